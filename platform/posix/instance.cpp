// instance.cpp - the POSIX stand-in for the calls of single-instance: a named
// shared memory block is a file under the runtime folder, held with flock while
// the process lives, and mapped with mmap; the host has no windows to bring
// forward.
#include "modules.h"
#include "win32.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

struct Mapping {
    int file;
};

// The file that stands for a kernel object's name: "Local\jvmstub-x" becomes
// jvmstub-x in $XDG_RUNTIME_DIR, the user's own folder, else jvmstub-x-UID in /tmp.
std::string ObjectFile(const char* name) {
    std::string base(name);
    const std::size_t slash = base.rfind('\\');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/" + base;
    return "/tmp/" + base + "-" + std::to_string(getuid());
}

}  // namespace

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPVOID, DWORD protect, DWORD high, DWORD low, LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || high != 0 || name == nullptr)
        return nullptr;
    const int fd = open(ObjectFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if ((taken && errno != EWOULDBLOCK) || (!taken && ftruncate(fd, low) != 0)) {
        close(fd);
        return nullptr;
    }
    SetLastErrorCode(taken ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return new Mapping{fd};
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD, DWORD, DWORD, SIZE_T size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<Mapping*>(mapping)->file, 0);
    return memory != MAP_FAILED ? memory : nullptr;
}

BOOL WINAPI EnumWindows(WNDENUMPROC, LPARAM) {
    return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND, LPDWORD) {
    return 0;
}

BOOL WINAPI IsWindowVisible(HWND) {
    return FALSE;
}

HWND WINAPI GetWindow(HWND, UINT) {
    return nullptr;
}

BOOL WINAPI IsIconic(HWND) {
    return FALSE;
}

BOOL WINAPI ShowWindow(HWND, int) {
    return FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND) {
    return FALSE;
}
