// slot_test.cpp - the slot finder against small ELF and PE images built here:
// well-formed ones in both word sizes, every truncation of them, single-field
// corruptions of headers, offsets, sizes and names, and both slots' sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "slot.h"
#include "slots.h"

namespace {

constexpr std::size_t kSlotSize = JRE_COMMAND_SIZE;

struct Image {
    std::vector<unsigned char> bytes;
    std::size_t slot;  // where the .jvmcmd bytes start

    void Put(std::size_t at, std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            bytes.at(at + i) = static_cast<unsigned char>(value >> 8 * i);
    }
    void PutText(std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + at);
    }
};

// Runs the finder on an exact-size copy, so a read past the end is a read past
// the allocation for the sanitizers and valgrind.
bool Finds(const Image& image, std::size_t* offset) {
    const std::vector<unsigned char> copy(image.bytes);
    return FindSlot(copy.data(), copy.size(), JRE_COMMAND_SECTION, kSlotSize, offset);
}

// ELF ------------------------------------------------------------------------

struct ElfFormat {
    unsigned char fileClass;
    std::size_t header, word, shoff, shentsize, entry, shOffset, shSize;
};
constexpr ElfFormat kElf32{1, 52, 4, 0x20, 0x2E, 40, 16, 20};
constexpr ElfFormat kElf64{2, 64, 8, 0x28, 0x3A, 64, 24, 32};

constexpr std::uint32_t kProgbits = 1, kStrtab = 3, kNobits = 8;

// The file header, then the section table [null, .text, name, .shstrtab], the
// string table, and the 2048 bytes of the named section, which end the file.
// The third section's sh_name points nameSkip bytes into name.
Image Elf(const ElfFormat& f, const std::string& name = ".jvmcmd", std::size_t nameSkip = 0) {
    const std::string strings = std::string("\0.text\0.shstrtab\0", 17) + name + '\0';
    const std::size_t table = f.header, count = 4;
    const std::size_t stringsAt = table + count * f.entry;
    const std::size_t slot = stringsAt + strings.size();
    Image image{std::vector<unsigned char>(slot + kSlotSize), slot};
    image.PutText(0, "\x7f" "ELF");
    image.bytes[4] = f.fileClass;
    image.bytes[5] = 1;  // little-endian
    image.bytes[6] = 1;  // EV_CURRENT
    image.Put(f.shoff, table, f.word);
    image.Put(f.shentsize, f.entry, 2);
    image.Put(f.shentsize + 2, count, 2);
    image.Put(f.shentsize + 4, 3, 2);  // e_shstrndx

    struct Section { std::uint32_t name, type; std::size_t offset, size; };
    const Section sections[] = {
        {0, 0, 0, 0},
        {1, kProgbits, 0, 0},
        {static_cast<std::uint32_t>(17 + nameSkip), kProgbits, slot, kSlotSize},
        {7, kStrtab, stringsAt, strings.size()},
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = table + i * f.entry;
        image.Put(at, sections[i].name, 4);
        image.Put(at + 4, sections[i].type, 4);
        image.Put(at + f.shOffset, sections[i].offset, f.word);
        image.Put(at + f.shSize, sections[i].size, f.word);
    }
    image.PutText(stringsAt, strings);
    image.PutText(slot, " -cp app.jar Main ");
    return image;
}

// Where a field of section i of the ELF64 image above lies.
std::size_t Elf64Section(std::size_t i, std::size_t field) { return kElf64.header + i * 64 + field; }
constexpr std::size_t kSlotSection64 = 2, kNamesSection64 = 3;

// The ELF64 image with the slot's section header last in the table: headers 2
// and 3 swapped, e_shstrndx following the string table.
Image ElfSlotLast() {
    Image image = Elf(kElf64);
    auto header = [&](std::size_t i) { return image.bytes.begin() + Elf64Section(i, 0); };
    std::swap_ranges(header(kSlotSection64), header(kSlotSection64) + 64, header(kNamesSection64));
    image.Put(0x3E, kSlotSection64, 2);
    return image;
}

// PE -------------------------------------------------------------------------

constexpr std::size_t kPeAt = 0x40, kCoff = kPeAt + 4, kOptional = kCoff + 20;
constexpr std::uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;

// MS-DOS header, signature, COFF header, optional header, the section table
// [.text, name] and, at the next 0x200 boundary, the raw data of the named
// section (rawSize bytes, VirtualSize virtualSize), which ends the file.
Image Pe(std::uint16_t magic, const std::string& name = ".jvmcmd",
         std::uint32_t virtualSize = kSlotSize, std::uint32_t rawSize = kSlotSize) {
    const std::size_t optionalSize = magic == kPe32 ? 0xE0 : 0xF0;
    const std::size_t table = kOptional + optionalSize;
    const std::size_t slot = (table + 2 * 40 + 0x1FF) & ~std::size_t{0x1FF};
    Image image{std::vector<unsigned char>(slot + rawSize), slot};
    image.PutText(0, "MZ");
    image.Put(0x3C, kPeAt, 4);
    image.PutText(kPeAt, std::string("PE\0\0", 4));
    image.Put(kCoff, 0x8664, 2);  // Machine
    image.Put(kCoff + 2, 2, 2);   // NumberOfSections
    image.Put(kCoff + 16, optionalSize, 2);
    image.Put(kOptional, magic, 2);
    image.PutText(table, ".text");
    image.PutText(table + 40, name.substr(0, 8));
    image.Put(table + 40 + 8, virtualSize, 4);
    image.Put(table + 40 + 16, rawSize, 4);
    image.Put(table + 40 + 20, slot, 4);
    image.PutText(slot, " -cp app.jar Main ");
    return image;
}

constexpr std::size_t kSlotHeader = kOptional + 0xF0 + 40;  // in the PE32+ image

// Tests ----------------------------------------------------------------------

struct Good {
    const char* name;
    Image image;
};

std::vector<Good> GoodImages() {
    return {
        {"Elf32", Elf(kElf32)},
        {"Elf64", Elf(kElf64)},
        {"Pe32", Pe(kPe32)},
        {"Pe32Plus", Pe(kPe32Plus)},
        // Linkers share string-table tails: ".rel.jvmcmd" also names ".jvmcmd".
        {"ElfSharedNameTail", Elf(kElf64, ".rel.jvmcmd", 4)},
        {"ElfSlotLastSection", ElfSlotLast()},
        // Raw data padded past VirtualSize to the file alignment.
        {"PePaddedRawData", Pe(kPe32Plus, ".jvmcmd", kSlotSize, 0xA00)},
        // The loader zero-fills past SizeOfRawData; those bytes are not in the file.
        {"PeVirtualLargerThanRaw", Pe(kPe32Plus, ".jvmcmd", 0x1000, kSlotSize)},
    };
}

TEST(FindSlot, FindsTheSectionInEveryFormat) {
    for (const Good& good : GoodImages()) {
        SCOPED_TRACE(good.name);
        std::size_t offset = 0;
        ASSERT_TRUE(Finds(good.image, &offset));
        EXPECT_EQ(offset, good.image.slot);
    }
}

TEST(FindSlot, RejectsEveryTruncation) {
    for (const Good& good : GoodImages()) {
        SCOPED_TRACE(good.name);
        // The slot's section ends the file, so every shorter prefix lacks some of it.
        const std::size_t needed = good.image.slot + kSlotSize;
        for (std::size_t size = 0; size < needed; ++size) {
            Image cut = good.image;
            cut.bytes.resize(size);
            std::size_t offset = 12345;
            ASSERT_FALSE(Finds(cut, &offset)) << "size " << size;
            ASSERT_EQ(offset, 12345u);
        }
    }
}

TEST(FindSlot, RejectsNoImage) {
    std::size_t offset;
    EXPECT_FALSE(FindSlot(nullptr, 0, JRE_COMMAND_SECTION, kSlotSize, &offset));
    Image text{std::vector<unsigned char>(4096, 'x'), 0};
    EXPECT_FALSE(Finds(text, &offset));
}

struct Corruption {
    const char* name;
    std::function<void(Image&)> apply;
};

void ExpectAllRejected(const Image& good, const std::vector<Corruption>& corruptions) {
    std::size_t offset;
    ASSERT_TRUE(Finds(good, &offset));
    for (const Corruption& corruption : corruptions) {
        SCOPED_TRACE(corruption.name);
        Image image = good;
        corruption.apply(image);
        EXPECT_FALSE(Finds(image, &offset));
    }
}

TEST(FindSlot, RejectsCorruptElf) {
    const std::size_t end = Elf(kElf64).bytes.size();
    const std::uint64_t wraps = ~std::uint64_t{0} - 15;  // offset + size wraps around
    auto slotField = [](std::size_t field) { return Elf64Section(kSlotSection64, field); };
    auto namesField = [](std::size_t field) { return Elf64Section(kNamesSection64, field); };
    ExpectAllRejected(Elf(kElf64), {
        {"magic",              [](Image& i) { i.bytes[1] = 'e'; }},
        {"class",              [](Image& i) { i.bytes[4] = 3; }},
        {"bigEndian",          [](Image& i) { i.bytes[5] = 2; }},
        {"tablePastEnd",       [&](Image& i) { i.Put(0x28, end, 8); }},
        {"tableWraps",         [&](Image& i) { i.Put(0x28, wraps, 8); }},
        {"tableCut",           [&](Image& i) { i.Put(0x28, end - 4 * 64 + 1, 8); }},
        {"entrySmall",         [](Image& i) { i.Put(0x3A, 63, 2); }},
        {"noSections",         [](Image& i) { i.Put(0x3C, 0, 2); }},
        {"namesIndexPastTable",[](Image& i) { i.Put(0x3E, 4, 2); }},
        // e_shstrndx equal to e_shnum, where a valid header happens to follow.
        {"namesIndexAtCount",  [](Image& i) { i.Put(0x3C, 3, 2); i.Put(0x3E, 3, 2); }},
        {"namesPastEnd",       [&](Image& i) { i.Put(namesField(24), end + 1, 8); }},
        {"namesSizeWraps",     [&](Image& i) { i.Put(namesField(32), wraps, 8); }},
        {"nameUnterminated",   [&](Image& i) { i.Put(namesField(32), 17 + 7, 8); }},
        {"nameIndexPastNames", [&](Image& i) { i.Put(slotField(0), 1000, 4); }},
        {"nobits",             [&](Image& i) { i.Put(slotField(4), kNobits, 4); }},
        // The first section of the name decides, though a later one would do.
        {"firstOfNameNobits",  [](Image& i) { i.Put(Elf64Section(1, 0), 17, 4);
                                               i.Put(Elf64Section(1, 4), kNobits, 4); }},
        {"sectionSmall",       [&](Image& i) { i.Put(slotField(32), kSlotSize - 1, 8); }},
        {"sectionPastEnd",     [&](Image& i) { i.Put(slotField(24), i.slot + 1, 8); }},
        {"sectionSizePastEnd", [&](Image& i) { i.Put(slotField(32), kSlotSize + 1, 8); }},
        {"sectionWraps",       [&](Image& i) { i.Put(slotField(24), wraps, 8); }},
    });
}

TEST(FindSlot, RejectsCorruptPe) {
    const std::size_t end = Pe(kPe32Plus).bytes.size();
    ExpectAllRejected(Pe(kPe32Plus), {
        {"dosMagic",           [](Image& i) { i.bytes[0] = 'N'; }},
        {"signaturePastEnd",   [&](Image& i) { i.Put(0x3C, end, 4); }},
        {"signatureFar",       [](Image& i) { i.Put(0x3C, 0xFFFFFFFF, 4); }},
        {"signature",          [](Image& i) { i.bytes[kPeAt + 1] = 'X'; }},
        {"noOptionalHeader",   [](Image& i) { i.Put(kCoff + 16, 0, 2); }},
        {"optionalPastEnd",    [](Image& i) { i.Put(kCoff + 16, 0xFFFF, 2); }},
        {"romMagic",           [](Image& i) { i.Put(kOptional, 0x107, 2); }},
        {"tablePastEnd",       [](Image& i) { i.Put(kCoff + 2, 0xFFFF, 2); }},
        {"virtualSmall",       [](Image& i) { i.Put(kSlotHeader + 8, kSlotSize - 1, 4); }},
        {"rawSmall",           [](Image& i) { i.Put(kSlotHeader + 16, kSlotSize - 1, 4); }},
        {"rawPastEnd",         [](Image& i) { i.Put(kSlotHeader + 20, i.slot + 1, 4); }},
        {"rawFar",             [](Image& i) { i.Put(kSlotHeader + 20, 0xFFFFFFFF, 4); }},
    });
}

TEST(FindSlot, MatchesTheWholeName) {
    // In PE ".jvmcmd2" fills the 8-byte name field, with no NUL after ".jvmcmd".
    for (const char* name : {".jvmcm", ".jvmcmd2", ".JVMCMD", "jvmcmd", ".data"}) {
        SCOPED_TRACE(name);
        std::size_t offset;
        EXPECT_FALSE(Finds(Elf(kElf64, name), &offset));
        EXPECT_FALSE(Finds(Pe(kPe32Plus, name), &offset));
    }
}

// Either slot is found by its own name and size, in an image that holds both.
TEST(FindSlot, FindsEachSlotByName) {
    for (const bool pe : {false, true}) {
        SCOPED_TRACE(pe ? "Pe32Plus" : "Elf64");
        Image image = pe ? Pe(kPe32Plus, JRE_SETTINGS_SECTION) : Elf(kElf64, JRE_SETTINGS_SECTION);
        std::size_t offset = 0;
        EXPECT_FALSE(Finds(image, &offset));
        ASSERT_TRUE(FindSlot(image.bytes.data(), image.bytes.size(), JRE_SETTINGS_SECTION,
                             JRE_SETTINGS_SIZE, &offset));
        EXPECT_EQ(offset, image.slot);
        // A file that ends one byte before the settings slot does is refused.
        image.bytes.resize(image.slot + JRE_SETTINGS_SIZE - 1);
        EXPECT_FALSE(FindSlot(image.bytes.data(), image.bytes.size(), JRE_SETTINGS_SECTION,
                              JRE_SETTINGS_SIZE, &offset));
    }
}

}  // namespace
