// pe.h - the fields of a PE image's headers that a change to its bytes must keep
// true: the checksum and the certificate table that holds an Authenticode
// signature. Pure functions over a byte buffer, every field checked before use.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t kPeSectionHeaderSize = 40;

struct PeHeaders {
    std::uint64_t machine;       // the COFF header's machine (0x14C x86, 0x8664 x64, 0xAA64 ARM64)
    std::uint64_t optional;      // file offset of the optional header
    std::uint64_t optionalSize;  // its size as the COFF header gives it
    std::uint64_t sections;      // file offset of the section table
    std::uint64_t count;         // number of section headers, all within the file
    std::uint64_t checksum;      // file offset of the CheckSum field
    std::uint64_t certificates;  // file offset of the certificate table's data
                                 // directory entry, 0 when the header has none
    std::uint64_t dataEnd;       // end of the last section's raw data in the file
    std::uint64_t directories;   // file offset of the data directory
    std::uint64_t directoryCount;  // its entries, all within the optional header
    std::uint64_t imageEnd;      // end of what the image itself holds: its sections'
                                 // raw data and a COFF symbol table after them
};

// True when data holds a PE32 or PE32+ image whose headers, up to the end of the
// section table, lie inside it; fills *headers.
bool ReadPeHeaders(const unsigned char* data, std::size_t size, PeHeaders* headers);

// The image checksum the loader and the signing tools compute: the file's 16-bit
// little-endian words (an odd last byte as the low half of one) added with end-
// around carry, the 4 bytes at checksumAt counting as zero, plus the file's size.
std::uint32_t PeChecksum(const unsigned char* data, std::size_t size, std::uint64_t checksumAt);
