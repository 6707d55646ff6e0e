// json.h - how the POSIX stand-in writes the JSON lines its test seams record
// (message boxes, shell calls).
#pragma once

#include <cstdio>

// A JSON string of the bytes of `text` (null as ""); bytes of 128 and above
// pass unchanged.
inline void WriteJsonString(FILE* out, const char* text) {
    std::fputc('"', out);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : ""); *p != '\0';
         p++) {
        if (*p == '"' || *p == '\\')
            std::fprintf(out, "\\%c", *p);
        else if (*p == '\n')
            std::fputs("\\n", out);
        else if (*p < 0x20)
            std::fprintf(out, "\\u%04x", *p);
        else
            std::fputc(*p, out);
    }
    std::fputc('"', out);
}
