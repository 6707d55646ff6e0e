// messagebox.cpp - the POSIX stand-in for MessageBoxA. Each box becomes one JSON
// line in the file named by JVMSTUB_MESSAGEBOX_LOG, so tests can read exactly
// what the user would have seen; without that variable it goes to stderr. A
// Yes/No box takes its answer from JVMSTUB_MESSAGEBOX_ANSWER.
#include "json.h"
#include "win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "Error";
    const char* answer = std::getenv("JVMSTUB_MESSAGEBOX_ANSWER");
    const bool yes = answer != nullptr && std::strcmp(answer, "yes") == 0;
    const int result = (type & 0xF) != MB_YESNO ? IDOK : yes ? IDYES : IDNO;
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
