// helper.cpp - testvm_helper.dll, a DLL that the test VM variant testvm_helped
// imports, as a real jvm.dll imports the C runtime DLL its runtime keeps in the
// bin folder above it. It appends to $TESTVM_LOG, backslashes doubled as the test
// VM logs them, "Helper PATH" (where it was loaded from) and "Directory PATH" (the
// current directory then) when it is loaded, and "Library PATH" (where the VM
// library was loaded from) when that library calls it, so a test sees which
// copy of each the loader took and where the program stood. Windows only.
#include <windows.h>

namespace {

// Appends "<label> <text>" and a newline to the log, if there is one.
void LogLine(const char* label, const char* text, DWORD length) {
    char logName[MAX_PATH];
    const DWORD logLength = GetEnvironmentVariableA("TESTVM_LOG", logName, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || logLength == 0 || logLength >= MAX_PATH)
        return;
    char line[2 * MAX_PATH + 16];
    DWORD size = 0;
    for (const char* c = label; *c != '\0'; c++)
        line[size++] = *c;
    line[size++] = ' ';
    for (DWORD i = 0; i < length; i++) {
        if (text[i] == '\\')
            line[size++] = '\\';
        line[size++] = text[i];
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
    char path[MAX_PATH];
    LogLine(label, path, GetModuleFileNameA(module, path, MAX_PATH));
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
    char directory[MAX_PATH];
    LogLine("Directory", directory, GetCurrentDirectoryA(MAX_PATH, directory));
    return TRUE;
}
