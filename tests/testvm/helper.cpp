// helper.cpp - testvm_helper.dll, a DLL that the test VM variant testvm_helped
// imports, as a real jvm.dll imports the C runtime DLL its runtime keeps in the
// bin folder above it. It appends to $TESTVM_LOG "Helper PATH" (where it was
// loaded from) and "Directory PATH" (the current directory then) when it is
// loaded, and "Library PATH" (where the VM library was loaded from) when that
// library calls it, so a test sees which copy of each the loader took and where
// the program stood. The paths are their full names in UTF-8, written as the
// test VM writes text: a backslash doubled, a byte outside printable ASCII as
// \xHH. Windows only.
#include <windows.h>

namespace {

// Appends "<label> <wide text>" and a newline to the log, if there is one.
void LogLine(const char* label, const WCHAR* wide, DWORD length) {
    char logName[MAX_PATH];
    const DWORD logLength = GetEnvironmentVariableA("TESTVM_LOG", logName, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || logLength == 0 || logLength >= MAX_PATH)
        return;
    char text[3 * MAX_PATH];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text, sizeof text, nullptr,
                                          nullptr);
    char line[4 * sizeof text + 16];
    DWORD size = 0;
    for (const char* c = label; *c != '\0'; c++)
        line[size++] = *c;
    line[size++] = ' ';
    for (int i = 0; i < bytes; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c <= 0x7e) {
            if (c == '\\')
                line[size++] = '\\';
            line[size++] = static_cast<char>(c);
        } else {
            static const char HEX[] = "0123456789abcdef";
            line[size++] = '\\';
            line[size++] = 'x';
            line[size++] = HEX[c >> 4];
            line[size++] = HEX[c & 15];
        }
    }
    line[size++] = '\n';
    HANDLE log = CreateFileA(logName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(log, line, size, &written, nullptr);
    CloseHandle(log);
}

void LogModule(const char* label, HMODULE module) {
    WCHAR path[MAX_PATH];
    LogLine(label, path, GetModuleFileNameW(module, path, MAX_PATH));
}

}  // namespace

extern "C" __declspec(dllexport) int testvm_helper(HMODULE library) {
    LogModule("Library", library);
    return 1;
}

// Only KERNEL32 here: the loader lock is held while this runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    LogModule("Helper", self);
    WCHAR directory[MAX_PATH];
    LogLine("Directory", directory, GetCurrentDirectoryW(MAX_PATH, directory));
    return TRUE;
}
