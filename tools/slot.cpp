// slot.cpp - the slot finder of jvmstub-stamp: reads the section table of an ELF
// or PE image from an untrusted byte buffer and locates a named section's file
// bytes. Nothing is read before its bounds are checked against the buffer.
#include "slot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "bytes.h"
#include "pe.h"

namespace {

// The section looked for: its name with the terminating NUL, and its least size.
struct Wanted {
    const char* name;
    std::size_t nameSize;
    std::size_t length;
};

// The slot is the start of a section's file bytes, which must lie in the file.
bool Claim(Bytes b, const Wanted& w, std::uint64_t start, std::uint64_t length,
           std::size_t* offset) {
    if (length < w.length || !Holds(b, start, length))
        return false;
    *offset = static_cast<std::size_t>(start);
    return true;
}

// Where the two ELF classes keep the fields we read. Section headers start with
// sh_name and sh_type (4 bytes each) in both; e_shnum and e_shstrndx follow
// e_shentsize.
struct ElfLayout {
    unsigned char fileClass;  // e_ident[EI_CLASS]
    std::size_t headerSize;   // the file header
    std::size_t word;         // width of e_shoff, sh_offset and sh_size
    std::size_t shoff;        // e_shoff
    std::size_t shentsize;    // e_shentsize
    std::size_t entrySize;    // the smallest valid e_shentsize
    std::size_t shOffset;     // sh_offset within a section header
    std::size_t shSize;       // sh_size within a section header
};

constexpr ElfLayout kElfLayouts[] = {
    // class  header  word  shoff  shentsize  entry  sh_offset  sh_size
    {1,       52,     4,    0x20,  0x2E,      40,    16,        20},  // ELFCLASS32
    {2,       64,     8,    0x28,  0x3A,      64,    24,        32},  // ELFCLASS64
};

constexpr unsigned char kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr unsigned char kElfLittleEndian = 1;
constexpr std::uint64_t kShtProgbits = 1;

constexpr std::uint64_t kShtNobits = 8;

// The layout of an ELF image, or null when b holds none.
const ElfLayout* ElfLayoutOf(Bytes b) {
    if (!Holds(b, 0, 16) || std::memcmp(b.data, kElfMagic, sizeof kElfMagic) != 0 ||
        b.data[5] != kElfLittleEndian)
        return nullptr;
    const ElfLayout* layout = std::find_if(
        std::begin(kElfLayouts), std::end(kElfLayouts),
        [&](const ElfLayout& l) { return l.fileClass == b.data[4]; });
    return layout == std::end(kElfLayouts) || !Holds(b, 0, layout->headerSize) ? nullptr : layout;
}

bool FindElfSlot(Bytes b, const Wanted& w, std::size_t* offset) {
    const ElfLayout* layout = ElfLayoutOf(b);
    if (layout == nullptr)
        return false;
    const ElfLayout& l = *layout;

    const std::uint64_t table = Read(b, l.shoff, l.word);
    const std::uint64_t entry = Read(b, l.shentsize, 2);
    const std::uint64_t count = Read(b, l.shentsize + 2, 2);
    const std::uint64_t names = Read(b, l.shentsize + 4, 2);
    // Both factors are 16-bit, so the product cannot overflow.
    if (entry < l.entrySize || names >= count || !Holds(b, table, count * entry))
        return false;

    const std::uint64_t namesHeader = table + names * entry;
    const std::uint64_t namesStart = Read(b, namesHeader + l.shOffset, l.word);
    const std::uint64_t namesSize = Read(b, namesHeader + l.shSize, l.word);
    if (!Holds(b, namesStart, namesSize))
        return false;

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t header = table + i * entry;
        const std::uint64_t name = Read(b, header, 4);
        // The name, with its NUL, must lie inside the string table.
        if (name > namesSize || namesSize - name < w.nameSize ||
            std::memcmp(b.data + namesStart + name, w.name, w.nameSize) != 0)
            continue;
        if (Read(b, header + 4, 4) != kShtProgbits)
            return false;
        return Claim(b, w, Read(b, header + l.shOffset, l.word), Read(b, header + l.shSize, l.word),
                     offset);
    }
    return false;
}

constexpr std::size_t kPeNameField = 8;  // NUL-padded, no NUL when the name fills it

bool FindPeSlot(Bytes b, const Wanted& w, std::size_t* offset) {
    PeHeaders pe;
    if (w.nameSize > kPeNameField || !ReadPeHeaders(b.data, b.size, &pe))
        return false;
    for (std::uint64_t i = 0; i < pe.count; ++i) {
        const std::uint64_t header = pe.sections + i * kPeSectionHeaderSize;
        if (std::memcmp(b.data + header, w.name, w.nameSize) != 0)
            continue;
        // Past VirtualSize the raw data is only file-alignment padding; past
        // SizeOfRawData the loader supplies zeros that are not in the file.
        const std::uint64_t virtualSize = Read(b, header + 8, 4);
        const std::uint64_t rawSize = Read(b, header + 16, 4);
        const std::uint64_t rawStart = Read(b, header + 20, 4);
        return Claim(b, w, rawStart, std::min(virtualSize, rawSize), offset);
    }
    return false;
}

}  // namespace

bool FindSlot(const unsigned char* data, std::size_t size, const char* name, std::size_t length,
              std::size_t* offset) {
    const Bytes b{data, size};
    const Wanted w{name, std::strlen(name) + 1, length};
    return FindElfSlot(b, w, offset) || FindPeSlot(b, w, offset);
}

std::size_t ImageEnd(const unsigned char* data, std::size_t size) {
    const Bytes b{data, size};
    PeHeaders pe;
    if (ReadPeHeaders(data, size, &pe))
        return pe.imageEnd <= size ? static_cast<std::size_t>(pe.imageEnd) : 0;
    const ElfLayout* l = ElfLayoutOf(b);
    if (l == nullptr)
        return 0;
    const std::uint64_t table = Read(b, l->shoff, l->word);
    const std::uint64_t entry = Read(b, l->shentsize, 2), count = Read(b, l->shentsize + 2, 2);
    if (entry < l->entrySize || !Holds(b, table, count * entry))
        return 0;
    std::uint64_t end = std::max<std::uint64_t>(l->headerSize, table + count * entry);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t header = table + i * entry;
        const std::uint64_t start = Read(b, header + l->shOffset, l->word), length = Read(b, header + l->shSize, l->word);
        if (Read(b, header + 4, 4) != kShtNobits && Holds(b, start, length))
            end = std::max(end, start + length);
    }
    return static_cast<std::size_t>(end);
}
