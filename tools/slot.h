// slot.h - finds a text slot of the launcher inside a built executable: the file
// bytes of a section found by its name, in an ELF or a PE image. A pure function
// over a byte buffer, so it can be tested and fuzzed without files.
#pragma once

#include <cstddef>

// Looks in an image of size bytes, an ELF file (32 or 64 bits, little-endian) or
// a PE image (PE32 or PE32+), for the section called name (at most 7
// characters). The first section of that name decides: it must hold at least
// length bytes within the file (and in ELF be of type SHT_PROGBITS). On success
// sets *offset to where the slot starts and returns true; otherwise returns
// false and leaves *offset alone. Every header field is checked against size
// before use.
bool FindSlot(const unsigned char* data, std::size_t size, const char* name, std::size_t length,
              std::size_t* offset);

// The end of what an ELF or PE image holds itself (its sections' file bytes, its
// section table or symbols), where bytes appended to it begin; 0 when data is
// neither. Every header field is checked against size before use.
std::size_t ImageEnd(const unsigned char* data, std::size_t size);
