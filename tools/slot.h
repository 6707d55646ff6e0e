// slot.h - finds the launcher's built-in command line inside a built executable:
// the file bytes of its ".jvmcmd" section, in an ELF or a PE image. A pure function
// over a byte buffer, so it can be tested and fuzzed without files.
#pragma once

#include <cstddef>

// The launcher's commandLine array: its section and its size in bytes.
constexpr char kSlotSection[] = ".jvmcmd";
constexpr std::size_t kSlotSize = 2048;

// Looks for the command-line slot in an image of size bytes: an ELF file (32 or
// 64 bits, little-endian) or a PE image (PE32 or PE32+) with a section named
// ".jvmcmd". The first section of that name decides: it must hold at least
// kSlotSize bytes within the file (and in ELF be of type SHT_PROGBITS). On success
// sets *offset to where the slot starts and returns true; otherwise returns false
// and leaves *offset alone. Every header field is checked against size before use.
bool FindSlot(const unsigned char* data, std::size_t size, std::size_t* offset);
