// embed.cpp - reads a zip file (a jar) from its end for jvmstub-stamp: where its
// end records and central directory lie, how many entries it holds and what its
// offsets count from; rewrites those offsets and says whether a runtime reads
// them where they lie. Nothing is read before its
// bounds are checked against the buffer.
#include "embed.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kEnd = 22, kLocator = 20, kEnd64 = 56, kEntry = 46, kMostComment = 0xFFFF;
constexpr std::uint64_t kLocalSignature = 0x04034b50u, kDirectorySignature = 0x02014b50u;
constexpr std::uint64_t kEndSignature = 0x06054b50u, kLocatorSignature = 0x07064b50u;
constexpr std::uint64_t kEnd64Signature = 0x06064b50u;
constexpr std::uint64_t kAllOnes = 0xFFFFFFFFu;  // a 32-bit field whose value the zip64 records hold
constexpr std::uint64_t kZip64Extra = 1;

// The local-header offset of the directory entry at `at` in d, which ends with
// the directory: its place and width (8 in a zip64 extra field); *next is the
// entry after it. False when the entry is damaged.
bool LocalField(Bytes d, std::uint64_t at, std::uint64_t* field, int* width, std::uint64_t* next) {
    if (!Holds(d, at, kEntry) || Read(d, at, 4) != kDirectorySignature)
        return false;
    const std::uint64_t name = Read(d, at + 28, 2), extra = Read(d, at + 30, 2), comment = Read(d, at + 32, 2);
    if (!Holds(d, at + kEntry, name + extra + comment))
        return false;
    *next = at + kEntry + name + extra + comment;
    *field = at + 42;
    *width = 4;
    if (Read(d, at + 42, 4) != kAllOnes)
        return true;
    // The zip64 field holds, in this order, the 64-bit form of each of the
    // uncompressed size, the compressed size and the offset that is all ones.
    const std::uint64_t skip = 8 * ((Read(d, at + 24, 4) == kAllOnes) + (Read(d, at + 20, 4) == kAllOnes));
    const std::uint64_t stop = at + kEntry + name + extra;
    for (std::uint64_t p = at + kEntry + name; p + 4 <= stop; p += 4 + Read(d, p + 2, 2)) {
        if (Read(d, p, 2) != kZip64Extra)
            continue;
        if (Read(d, p + 2, 2) < skip + 8 || p + 4 + skip + 8 > stop)
            return false;
        *field = p + 4 + skip;
        *width = 8;
        return true;
    }
    return false;
}

// Why the entries the directory names are not where it says; empty when each
// has its local header there, after start and before the directory, the first
// of them then in z->first.
std::string EntriesProblem(Bytes b, std::uint64_t start, Zip* z) {
    const Bytes d{b.data, static_cast<std::size_t>(z->directory + z->directorySize)};
    std::uint64_t at = z->directory, field, next;
    int width;
    z->first = z->directory;
    for (std::uint64_t i = 0; i < z->entries; ++i, at = next) {
        if (!LocalField(d, at, &field, &width, &next))
            return "its central directory is damaged at entry " + std::to_string(i + 1);
        const std::uint64_t local = Read(d, field, width) + z->shift;
        if (local < start || local >= z->directory || Read(b, local, 4) != kLocalSignature)
            return "its entry " + std::to_string(i + 1) + " is not where its central directory says";
        z->first = std::min(z->first, local);
    }
    return "";
}

}  // namespace

std::string ZipProblem(Bytes b, std::uint64_t start, Zip* zip) {
    std::string problem = "no zip end record in its last 64 KiB: not a zip file, or cut short";
    if (start > b.size || b.size - start < kEnd)
        return problem;
    const std::uint64_t earliest = b.size - start >= kEnd + kMostComment ? b.size - kEnd - kMostComment : start;
    for (std::uint64_t at = b.size - kEnd + 1; at-- > earliest;) {
        if (Read(b, at, 4) != kEndSignature)
            continue;
        Zip z;
        z.record = at;
        std::uint64_t end = at, size = Read(b, at + 12, 4), count = Read(b, at + 10, 2);
        std::uint64_t recorded = Read(b, at + 16, 4);
        // A zip64 file's own end record lies just before its locator.
        if (at - start >= kLocator + kEnd64 && Read(b, at - kLocator, 4) == kLocatorSignature) {
            end = at - kLocator - kEnd64;
            if (Read(b, end, 4) != kEnd64Signature)
                continue;
            z.record64 = end;
            count = Read(b, end + 32, 8);
            size = Read(b, end + 40, 8);
            recorded = Read(b, end + 48, 8);
        } else if (size == kAllOnes || recorded == kAllOnes) {
            continue;
        }
        if (size > end - start || (count > 0 && Read(b, end - size, 4) != kDirectorySignature))
            continue;
        if (count == 0)
            return "it is a zip file without entries";
        z.entries = count;
        z.directory = end - size;
        z.directorySize = size;
        z.shift = z.directory - recorded;
        z.end = std::min<std::uint64_t>(b.size, at + kEnd + Read(b, at + 20, 2));
        if (z.record64 && Read(b, at - kLocator + 8, 8) + z.shift != z.record64)
            problem = "its zip64 end locator does not point at its zip64 end record";
        else
            problem = EntriesProblem(b, start, &z);
        if (problem.empty()) {
            *zip = z;
            return "";
        }
    }
    return problem;
}

std::string PlaceZip(std::vector<unsigned char>* file, std::uint64_t start, std::uint64_t end, bool positions) {
    Zip z;
    const std::string problem =
        end <= file->size() ? ZipProblem({file->data(), static_cast<std::size_t>(end)}, start, &z) : "cut short";
    const std::uint64_t shift = positions || z.record64 ? 0 : z.first;  // what the offsets are to count from
    if (!problem.empty() || z.shift == shift)
        return problem;
    // Every offset moves to below the directory's place, so within 4 GiB no
    // 32-bit field can pass its limit.
    if (end >= kAllOnes)
        return "the program would be 4 GiB or more, past what a zip's 32-bit records hold";
    const Bytes b{file->data(), static_cast<std::size_t>(end)};
    const Bytes d{b.data, static_cast<std::size_t>(z.directory + z.directorySize)};
    auto move = [&](std::uint64_t at, int width) { Put(file, at, Read(b, at, width) + z.shift - shift, width); };
    std::uint64_t at = z.directory, field, next;
    int width;
    for (std::uint64_t i = 0; i < z.entries; ++i, at = next) {
        LocalField(d, at, &field, &width, &next);  // each read by ZipProblem before
        move(field, width);
    }
    // The 32-bit record's offset stands for itself unless the zip64 record holds it.
    if (Read(b, z.record + 16, 4) != kAllOnes)
        move(z.record + 16, 4);
    if (z.record64) {
        move(z.record64 + 48, 8);
        move(z.record - kLocator + 8, 8);
    }
    return "";
}

std::string PlacementProblem(Bytes b, const Zip& z) {
    const bool followed = z.end < b.size;
    if (z.record64 && z.shift != 0)
        return "its zip64 jar's offsets are no positions in the program, so a runtime finds no class in it: "
               "embed the jar again with this jvmstub-stamp";
    if (z.record64 && followed)
        return "other bytes (a signature) follow its zip64 jar, and a runtime then finds no class in it: a signed "
               "program can carry a jar of at most 65,535 entries";
    if (followed && (!Holds(b, z.shift, 4) || Read(b, z.shift, 4) != kLocalSignature))
        return "other bytes (a signature) follow its jar, whose offsets do not count from its first entry, so a "
               "runtime finds no class in it: embed the jar again with this jvmstub-stamp, without --positions, then "
               "sign";
    return "";
}
