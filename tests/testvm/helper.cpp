// helper.cpp - testvm_helper.dll, a DLL that the test VM variant testvm_helped
// imports, as a real jvm.dll imports the C runtime DLL its runtime keeps in the
// bin folder above it. When it is loaded it appends to $TESTVM_LOG the lines
// "Helper PATH", where it was loaded from, and "Directory PATH", the current
// directory then (backslashes doubled, as the test VM logs them), so a test sees
// which copy the loader took and where the program stood. Windows only.
#include <windows.h>

extern "C" __declspec(dllexport) int testvm_helper() {
    return 1;
}

namespace {

// Appends "<label> <text>" and a newline to the open log.
void LogLine(HANDLE log, const char* label, const char* text, DWORD length) {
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
    DWORD written;
    WriteFile(log, line, size, &written, nullptr);
}

}  // namespace

// Only KERNEL32 here: the loader lock is held while this runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH], directory[MAX_PATH], logName[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    const DWORD directoryLength = GetCurrentDirectoryA(MAX_PATH, directory);
    const DWORD logLength = GetEnvironmentVariableA("TESTVM_LOG", logName, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || directoryLength == 0 || directoryLength >= MAX_PATH ||
        logLength == 0 || logLength >= MAX_PATH)
        return TRUE;
    HANDLE log = CreateFileA(logName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        LogLine(log, "Helper", path, length);
        LogLine(log, "Directory", directory, directoryLength);
        CloseHandle(log);
    }
    return TRUE;
}
