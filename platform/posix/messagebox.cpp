// messagebox.cpp - the POSIX stand-in for MessageBoxA. Each box becomes one JSON
// line in the file named by JVMSTUB_MESSAGEBOX_LOG, so tests can read exactly
// what the user would have seen; without that variable it goes to stderr. A
// Yes/No box takes its answer from JVMSTUB_MESSAGEBOX_ANSWER.
#include "win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A JSON string of the bytes of `text`; bytes of 128 and above pass unchanged.
void WriteJsonString(FILE* out, const char* text) {
    std::fputc('"', out);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; p++) {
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

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "Error";
    const char* answer = std::getenv("JVMSTUB_MESSAGEBOX_ANSWER");
    const int result = (type & 0xF) != MB_YESNO ? IDOK : answer != nullptr && std::strcmp(answer, "yes") == 0 ? IDYES : IDNO;
    const char* name = std::getenv("JVMSTUB_MESSAGEBOX_LOG");
    FILE* log = name != nullptr ? std::fopen(name, "a") : nullptr;
    if (log == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return result;
    }
    std::fputs("{\"caption\":", log);
    WriteJsonString(log, caption);
    std::fputs(",\"text\":", log);
    WriteJsonString(log, text);
    std::fprintf(log, ",\"type\":%u}\n", type);
    std::fclose(log);
    return result;
}
