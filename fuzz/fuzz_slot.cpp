// fuzz_slot.cpp - the stamp tool's readers of executable images on arbitrary
// files: the slot finder for both slots and the PE header reader. The fuzzer
// hands over a block of exactly the input's size, so any read past the end is
// caught; a slot found lies wholly inside the file, and so do the PE fields.
#include <cstddef>

#include "pe.h"
#include "slot.h"
#include "slots.h"
#include "support.h"

namespace {

void CheckSlot(const unsigned char* data, std::size_t size, const char* name, std::size_t length) {
    constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::size_t offset = kUnset;
    if (FindSlot(data, size, name, length, &offset))
        FUZZ_CHECK(offset <= size && size - offset >= length);
    else
        FUZZ_CHECK(offset == kUnset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    CheckSlot(data, size, JRE_COMMAND_SECTION, JRE_COMMAND_SIZE);
    CheckSlot(data, size, JRE_SETTINGS_SECTION, JRE_SETTINGS_SIZE);
    PeHeaders pe;
    if (ReadPeHeaders(data, size, &pe)) {
        FUZZ_CHECK(pe.checksum + 4 <= size);
        FUZZ_CHECK(pe.certificates == 0 || pe.certificates + 8 <= size);
        PeChecksum(data, size, pe.checksum);
    }
    return 0;
}
