// pe_test.cpp - the PE header reader and the image checksum: the fields' places
// in both optional-header formats, as the PE format defines them, and checksums
// worked by hand from the published algorithm (the real images are checked
// against osslsigncode and an independent implementation in the CLI test).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pe.h"

namespace {

constexpr std::size_t kPeAt = 0x80, kOptional = kPeAt + 24;

// A PE image without sections: MS-DOS header, signature, COFF header and an
// optional header of optionalSize bytes with the given NumberOfRvaAndSizes.
std::vector<unsigned char> Image(std::uint16_t magic, std::size_t optionalSize,
                                 std::uint32_t directories) {
    std::vector<unsigned char> bytes(kOptional + optionalSize + 64);
    auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<unsigned char>(value >> 8 * i);
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put(0x3C, kPeAt, 4);
    put(kPeAt, 0x4550, 4);  // "PE\0\0"
    put(kPeAt + 4 + 16, optionalSize, 2);
    put(kOptional, magic, 2);
    const std::size_t count = magic == 0x10B ? 92 : 108;
    if (optionalSize >= count + 4)
        put(kOptional + count, directories, 4);
    return bytes;
}

TEST(PeHeaders, FindsChecksumAndCertificateEntry) {
    struct Row {
        const char* name;
        std::uint16_t magic;
        std::size_t optionalSize;
        std::uint32_t directories;
        std::size_t certificates;  // offset within the optional header, 0: none
    };
    const Row rows[] = {
        {"Pe32",                 0x10B, 224, 16, 128},
        {"Pe32Plus",             0x20B, 240, 16, 144},
        {"Pe32PlusFiveEntries",  0x20B, 152, 5,  144},
        {"FourEntries",          0x20B, 240, 4,  0},
        {"HeaderEndsBeforeIt",   0x20B, 151, 16, 0},
        {"HeaderWithoutEntries", 0x10B, 96,  16, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<unsigned char> image = Image(row.magic, row.optionalSize, row.directories);
        PeHeaders h;
        ASSERT_TRUE(ReadPeHeaders(image.data(), image.size(), &h));
        EXPECT_EQ(h.checksum, kOptional + 64);
        EXPECT_EQ(h.certificates, row.certificates ? kOptional + row.certificates : 0);
    }
}

TEST(PeHeaders, RejectsWhatIsNoImage) {
    PeHeaders h;
    std::vector<unsigned char> image = Image(0x20B, 240, 16);
    image[kOptional] = 0x07;  // a ROM image
    EXPECT_FALSE(ReadPeHeaders(image.data(), image.size(), &h));
    image = Image(0x20B, 67, 16);  // cut inside CheckSum
    EXPECT_FALSE(ReadPeHeaders(image.data(), image.size(), &h));
    image = Image(0x20B, 240, 16);
    EXPECT_FALSE(ReadPeHeaders(image.data(), kOptional + 239, &h));
    image = Image(0x20B, 0, 16);  // no optional header: the file ends where it would begin
    image = std::vector<unsigned char>(image.begin(), image.begin() + kOptional);
    EXPECT_FALSE(ReadPeHeaders(image.data(), image.size(), &h));
}

// The end of the raw data is the furthest SizeOfRawData from its PointerToRawData,
// whichever section holds it and however small its VirtualSize.
TEST(PeHeaders, DataEndIsTheFurthestRawData) {
    std::vector<unsigned char> image = Image(0x20B, 240, 16);
    const std::size_t table = kOptional + 240;
    image.resize(table + 2 * 40);
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<unsigned char>(value >> 8 * i);
    };
    image[kPeAt + 4 + 2] = 2;  // NumberOfSections
    // VirtualSize, SizeOfRawData, PointerToRawData of each section.
    put(table + 8, 0x100);
    put(table + 16, 0x200);
    put(table + 20, 0x400);
    put(table + 40 + 8, 0x10);
    put(table + 40 + 16, 0x200);
    put(table + 40 + 20, 0x200);
    PeHeaders h;
    ASSERT_TRUE(ReadPeHeaders(image.data(), image.size(), &h));
    EXPECT_EQ(h.dataEnd, 0x600u);
}

TEST(PeChecksum, FollowsThePublishedAlgorithm) {
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
        std::uint64_t checksumAt;
        std::uint32_t sum;
    };
    const Row rows[] = {
        {"ZerosGiveTheSize",     std::vector<unsigned char>(8),       100, 8},
        {"CarryWrapsAround",     {0xFF, 0xFF, 0x01, 0x00},            100, 0x0001 + 4},
        {"ManyCarries",          std::vector<unsigned char>(6, 0xFF), 100, 0xFFFF + 6},
        {"OddLastByteIsLowHalf", {0x34, 0x12, 0x78},                  100, 0x12AC + 3},
        {"FieldCountsAsZero",    {1, 0, 2, 0, 3, 0, 4, 0, 5, 0},      2,   1 + 4 + 5 + 10},
        {"OddFieldPlace",        {1, 2, 3, 4, 5, 6},                  1,   0x0601 + 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PeChecksum(row.bytes.data(), row.bytes.size(), row.checksumAt), row.sum);
    }
}

}  // namespace
