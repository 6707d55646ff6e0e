// pe.cpp - reads the headers of a PE image from an untrusted byte buffer and
// computes its checksum; used by the slot finder and by jvmstub-stamp.
#include "pe.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "bytes.h"

namespace {

constexpr std::uint64_t kSignatureAt = 0x3C;  // e_lfanew in the MS-DOS header
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint64_t kChecksumField = 64;  // the same in PE32 and PE32+
constexpr std::uint64_t kCertificateEntry = 4;

// Where the two optional-header formats keep NumberOfRvaAndSizes; the data
// directory of 8-byte entries follows it.
struct OptionalLayout {
    std::uint64_t magic;
    std::uint64_t directoryCount;
};
constexpr OptionalLayout kLayouts[] = {
    {0x10B, 92},   // PE32
    {0x20B, 108},  // PE32+
};

}  // namespace

bool ReadPeHeaders(const unsigned char* data, std::size_t size, PeHeaders* headers) {
    const Bytes b{data, size};
    if (!Holds(b, 0, kSignatureAt + 4) || b.data[0] != 'M' || b.data[1] != 'Z')
        return false;
    const std::uint64_t signature = Read(b, kSignatureAt, 4);
    if (!Holds(b, signature, 4 + kCoffHeaderSize) ||
        std::memcmp(b.data + signature, "PE\0\0", 4) != 0)
        return false;
    const std::uint64_t coff = signature + 4;
    PeHeaders h{};
    h.machine = Read(b, coff, 2);
    h.count = Read(b, coff + 2, 2);
    h.optional = coff + kCoffHeaderSize;
    h.optionalSize = Read(b, coff + 16, 2);
    if (h.optionalSize < 2 || !Holds(b, h.optional, h.optionalSize))
        return false;
    const std::uint64_t magic = Read(b, h.optional, 2);
    const OptionalLayout* layout =
        std::find_if(std::begin(kLayouts), std::end(kLayouts),
                     [&](const OptionalLayout& l) { return l.magic == magic; });
    if (layout == std::end(kLayouts) || h.optionalSize < kChecksumField + 4)
        return false;
    h.sections = h.optional + h.optionalSize;
    if (!Holds(b, h.sections, h.count * kPeSectionHeaderSize))
        return false;
    h.checksum = h.optional + kChecksumField;
    if (h.optionalSize >= layout->directoryCount + 4) {
        const std::uint64_t entries = Read(b, h.optional + layout->directoryCount, 4);
        h.directories = h.optional + layout->directoryCount + 4;
        h.directoryCount = std::min(entries, (h.optionalSize - layout->directoryCount - 4) / 8);
        if (h.directoryCount > kCertificateEntry)
            h.certificates = h.directories + kCertificateEntry * 8;
    }
    for (std::uint64_t i = 0; i < h.count; ++i) {
        const std::uint64_t header = h.sections + i * kPeSectionHeaderSize;
        h.dataEnd = std::max(h.dataEnd, Read(b, header + 20, 4) + Read(b, header + 16, 4));
    }
    // The symbols (18 bytes each) and the string table after them, whose size
    // its first 4 bytes give.
    h.imageEnd = h.dataEnd;
    const std::uint64_t symbols = Read(b, coff + 8, 4), strings = symbols + Read(b, coff + 12, 4) * 18;
    if (symbols != 0 && Holds(b, strings, 4))
        h.imageEnd = std::max(h.imageEnd, strings + Read(b, strings, 4));
    *headers = h;
    return true;
}

std::uint32_t PeChecksum(const unsigned char* data, std::size_t size, std::uint64_t checksumAt) {
    auto byte = [&](std::size_t i) -> std::uint64_t {
        return i >= size || (i >= checksumAt && i - checksumAt < 4) ? 0 : data[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) {
        sum += byte(i) | byte(i + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint32_t>(sum + size);
}
