// text.cpp - UTF-8 and UTF-16 for the POSIX stand-in's wide calls (text.h).
#include "text.h"

namespace {

// Converts between UTF-8 and UTF-16 without failing: what cannot be converted is replaced. Widen
// has Decode check each non-ASCII sequence, and Narrow joins surrogate pairs and has Encode write
// the bytes. With `names`, a bad byte such as FF travels as the lone surrogate U+DCFF and comes
// back as FF; Decode refuses encoded surrogates, so valid text cannot produce one.
constexpr char16_t REPLACEMENT = 0xFFFD;

// The code point of a well-formed UTF-8 sequence at text[0..length), its length
// in *size; 0 in *size when there is none.
char32_t Decode(const unsigned char* text, std::size_t length, std::size_t* size) {
    const unsigned char c = text[0];
    const std::size_t tail = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
    *size = 0;
    // The sequence needs tail + 1 bytes, so one cut off by the end of the text is refused before
    // its tail is read.
    if (tail == 0 || tail >= length)
        return 0;
    // The mask keeps the lead byte's payload: 1F, 0F or 07 for a tail of 1, 2 or 3. E2 82 AC gives
    // 2, then 82, then 20AC.
    char32_t code = c & (0x3F >> tail);
    for (std::size_t i = 1; i <= tail; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[tail] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0;
    *size = tail + 1;
    return code;
}

void Encode(char32_t code, std::string* out) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
        return;
    }
    const int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
    *out += static_cast<char>(lead[tail] | (code >> 6 * tail));
    // Six bits at a time from the top: U+20AC has the lead E2 and then writes 82 and AC.
    for (int shift = 6 * (tail - 1); shift >= 0; shift -= 6)
        *out += static_cast<char>(0x80 | ((code >> shift) & 0x3F));
}

}  // namespace

std::u16string Widen(const char* text, std::size_t length, bool names) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::u16string wide;
    for (std::size_t i = 0; i < length;) {
        std::size_t size = 1;
        char32_t code = bytes[i];
        if (code >= 0x80)
            code = Decode(bytes + i, length - i, &size);
        // Only one byte is given up, so a valid sequence starting at the next byte is still found.
        if (size == 0) {
            wide += names ? static_cast<char16_t>(0xDC00 + bytes[i]) : REPLACEMENT;
            i++;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 less 10000 is F600, which splits into D83D and DE00.
            wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
        i += size;
    }
    return wide;
}

std::string Narrow(const char16_t* text, std::size_t length, bool names) {
    std::string bytes;
    for (std::size_t i = 0; i < length; i++) {
        const char16_t c = text[i];
        // Pairs are tested first, so a low surrogate that belongs to one is not taken for an
        // escaped byte.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            Encode(0x10000 + (static_cast<char32_t>(c - 0xD800) << 10) + (text[++i] - 0xDC00), &bytes);
        } else if (names && c >= 0xDC80 && c < 0xDD00) {
            bytes += static_cast<char>(c - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            Encode(REPLACEMENT, &bytes);
        } else {
            Encode(c, &bytes);
        }
    }
    return bytes;
}
