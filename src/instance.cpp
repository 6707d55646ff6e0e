// instance.cpp - single-instance=NAME: a second start of the program finds the
// first through a named kernel object, a small shared memory block that holds
// the first one's process id, brings that process's main window to the front and
// ends. The object lives while its first process does, so one that has ended,
// even by a crash, leaves nothing that blocks a later start.
#include "jre.h"

#include <cstdlib>

// Per session, so that each user on a shared machine has an instance of his own.
static const char PREFIX[] = "Local\\jvmstub-instance-";

struct WindowSearch {
    DWORD process;
    HWND window;
};

// The process's first visible top-level window without an owner: its main
// window, not a dialog's or a hidden helper window.
static BOOL CALLBACK FindMainWindow(HWND window, LPARAM data) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
        return TRUE;
    search->window = window;
    return FALSE;
}

void HandOverToFirstInstance() {
    if (packager.instance == nullptr)
        return;
    char* name = JRE_Join(PREFIX, packager.instance);
    HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
    std::free(name);
    if (block == nullptr)
        return;
    const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
    DWORD* shared = static_cast<DWORD*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DWORD)));
    // The first keeps the block open until it ends.
    if (first) {
        if (shared != nullptr)
            *shared = GetCurrentProcessId();
        return;
    }
    // A first one still starting has no window yet: nothing comes to the front.
    WindowSearch search = {shared != nullptr ? *shared : 0, nullptr};
    if (search.process != 0)
        EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    if (search.window != nullptr) {
        if (IsIconic(search.window))
            ShowWindow(search.window, SW_RESTORE);
        SetForegroundWindow(search.window);
    }
    std::exit(0);
}
