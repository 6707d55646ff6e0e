// json.h - how the POSIX stand-in writes the JSON lines its test seams record
// (message boxes, shell calls).
#pragma once

#include <cstdio>
#include <type_traits>

// A JSON string of `text` (null as ""): of narrow text, bytes of 128 and above
// pass unchanged; of wide text (UTF-16), every unit beyond ASCII is written as
// \uXXXX.
template <typename Char>
void WriteJsonString(FILE* out, const Char* text) {
    std::fputc('"', out);
    for (; text != nullptr && *text != 0; text++) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(*text);
        if (c == '"' || c == '\\')
            std::fprintf(out, "\\%c", static_cast<char>(c));
        else if (c == '\n')
            std::fputs("\\n", out);
        else if (c < 0x20 || (sizeof(Char) > 1 && c >= 0x7f))
            std::fprintf(out, "\\u%04x", static_cast<unsigned>(c));
        else
            std::fputc(static_cast<int>(c), out);
    }
    std::fputc('"', out);
}
