// messagebox.cpp - the POSIX stand-in for MessageBoxA and MessageBoxW. Each box
// becomes one JSON line in the file named by JVMSTUB_MESSAGEBOX_LOG, so tests can
// read exactly what the user would have seen; without that variable it goes to
// stderr. A Yes/No box takes its answer from JVMSTUB_MESSAGEBOX_ANSWER.
#include "json.h"
#include "text.h"
#include "win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Records a box of either width; `plain` is its line for standard error.
template <typename Char>
int Show(const Char* text, const Char* caption, UINT type, const std::string& plain) {
    const char* answer = std::getenv("JVMSTUB_MESSAGEBOX_ANSWER");
    const bool yes = answer != nullptr && std::strcmp(answer, "yes") == 0;
    const int result = (type & 0xF) != MB_YESNO ? IDOK : yes ? IDYES : IDNO;
    const char* name = std::getenv("JVMSTUB_MESSAGEBOX_LOG");
    FILE* log = name != nullptr ? std::fopen(name, "a") : nullptr;
    if (log == nullptr) {
        std::fprintf(stderr, "%s\n", plain.c_str());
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

std::string Utf8(const WCHAR* text) {
    const std::u16string wide(text);
    return Narrow(wide.data(), wide.size(), false);
}

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "Error";
    return Show(text, caption, type, std::string(caption) + ": " + text);
}

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (text == nullptr)
        text = u"";
    if (caption == nullptr)
        caption = u"Error";
    return Show(text, caption, type, Utf8(caption) + ": " + Utf8(text));
}
