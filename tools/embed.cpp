// embed.cpp - reads a zip file (a jar) from its end for jvmstub-stamp: where its
// end record and central directory lie, and how many entries it holds. Nothing
// is read before its bounds are checked against the buffer.
#include "embed.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kEnd = 22, kLocator = 20, kEnd64 = 56, kMostComment = 0xFFFF;
constexpr std::uint64_t kLocalSignature = 0x04034b50u, kDirectorySignature = 0x02014b50u;
constexpr std::uint64_t kEndSignature = 0x06054b50u, kLocatorSignature = 0x07064b50u;
constexpr std::uint64_t kEnd64Signature = 0x06064b50u;

}  // namespace

std::string ZipProblem(Bytes b, std::uint64_t* entries, std::uint64_t* length) {
    if (!Holds(b, 0, 4) || Read(b, 0, 4) != kLocalSignature)
        return "it does not begin with a zip entry (PK\\3\\4)";
    const std::uint64_t first = b.size >= kEnd + kMostComment ? b.size - kEnd - kMostComment : 0;
    for (std::uint64_t at = b.size >= kEnd ? b.size - kEnd + 1 : 0; at-- > first;) {
        if (Read(b, at, 4) != kEndSignature)
            continue;
        std::uint64_t end = at, size = Read(b, at + 12, 4), count = Read(b, at + 10, 2);
        // A zip64 file's own end record lies just before its locator.
        if (size == 0xFFFFFFFFu || count == 0xFFFF) {
            if (at < kLocator + kEnd64 || Read(b, at - kLocator, 4) != kLocatorSignature ||
                Read(b, at - kLocator - kEnd64, 4) != kEnd64Signature)
                continue;
            end = at - kLocator - kEnd64;
            size = Read(b, end + 40, 8);
            count = Read(b, end + 32, 8);
        }
        if (size > end || (count > 0 && Read(b, end - size, 4) != kDirectorySignature))
            continue;
        if (count == 0)
            return "it is a zip file without entries";
        *entries = count;
        *length = std::min<std::uint64_t>(b.size, at + kEnd + Read(b, at + 20, 2));
        return "";
    }
    return "no zip end record in its last 64 KiB: not a zip file, or cut short";
}
