// fuzz_slot.cpp - the slot finder of jvmstub-stamp on arbitrary files. The
// fuzzer hands over a block of exactly the input's size, so any read past the
// end is caught; a slot found lies wholly inside the file.
#include <cstddef>

#include "slot.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::size_t offset = kUnset;
    if (FindSlot(data, size, &offset))
        FUZZ_CHECK(offset <= size && size - offset >= kSlotSize);
    else
        FUZZ_CHECK(offset == kUnset);
    return 0;
}
