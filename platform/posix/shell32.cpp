// shell32.cpp - the POSIX stand-in for the one call the launcher looks up in the
// system folder's shell32.dll, built as a library of that name for
// GetSystemDirectoryA's folder. ShellExecuteA opens nothing: it appends one JSON
// line {"verb":...,"file":...,"show":...} to the file named by
// JVMSTUB_SHELL_LOG, or writes "ShellExecuteA: verb file" to standard error when
// that is unset, and reports success.
#include "json.h"
#include "win32.h"

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file,
                                                                                 LPCSTR, LPCSTR, int show) {
    const char* name = std::getenv("JVMSTUB_SHELL_LOG");
    FILE* log = name != nullptr ? std::fopen(name, "a") : nullptr;
    if (log == nullptr) {
        std::fprintf(stderr, "ShellExecuteA: %s %s\n", verb != nullptr ? verb : "(null)", file != nullptr ? file : "");
    } else {
        std::fputs("{\"verb\":", log);
        WriteJsonString(log, verb);
        std::fputs(",\"file\":", log);
        WriteJsonString(log, file);
        std::fprintf(log, ",\"show\":%d}\n", show);
        std::fclose(log);
    }
    // Above 32 is success.
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(42));
}
