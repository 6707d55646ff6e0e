// fuzz_atoml.cpp - atoml on arbitrary text. Every input must be free of
// undefined behaviour (the sanitizers watch the arithmetic); plain sizes, a
// sign, digits and at most one unit letter, are checked against exact arithmetic.
#include <cstdint>
#include <string>

#include "jre.h"
#include "support.h"

namespace {

// The size that text of the form [+-]digits[kKmM] denotes, or -1 when it is
// outside the signed 32-bit range; false for text of any other form.
bool PlainSize(const std::string& text, std::int64_t* size) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        at++;
    const std::size_t digits = at;
    __int128 value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++)
        if (value < (__int128{1} << 64))
            value = value * 10 + (text[at] - '0');
    if (at == digits)
        return false;
    if (at + 1 == text.size()) {
        const char unit = text[at] | 0x20;
        if (unit != 'k' && unit != 'm')
            return false;
        value *= unit == 'k' ? 1024 : 1024 * 1024;
    } else if (at != text.size()) {
        return false;
    }
    if (negative)
        value = -value;
    *size = value < INT32_MIN || value > INT32_MAX ? -1 : static_cast<std::int64_t>(value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::int32_t size32 = atoml(input.c_str());
    std::int64_t expected;
    if (input.find('\0') == std::string::npos && PlainSize(input, &expected))
        FUZZ_CHECK(size32 == expected);
    return 0;
}
