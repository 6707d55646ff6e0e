// modules.cpp - the POSIX stand-in for the module and file calls: the program's
// own file name from /proc/self/exe, libraries over dlopen (and the system's
// words for why one did not load; the VM library's JNI_CreateJavaVM handed host
// paths), the system folder, file attributes over stat, opening and reading a
// file over open, flock and read, and the current directory over chdir. The
// launcher sees Windows paths: '\\' here is '/' on the host.
#include "modules.h"

#include "hostpath.h"
#include "text.h"

#include "win32.h"

#include <jni.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isOverridden = false;
std::string overridden;
int openFiles = 0;
DWORD lastError = 0;

// Why dlopen failed, in Windows' terms: a file that is there but is no ELF
// library of this process's width is no valid program, anything else a
// missing module.
DWORD LoadError(const std::string& path) {
    unsigned char head[5] = {};
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return ERROR_MOD_NOT_FOUND;
    const ssize_t count = read(file, head, sizeof head);
    close(file);
    const unsigned char width = sizeof(void*) == 8 ? 2 : 1;  // ELFCLASS64, ELFCLASS32
    const bool elf = count == sizeof head && std::memcmp(head, "\x7f" "ELF", 4) == 0 && head[4] == width;
    return elf ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT;
}

// The system's words for the errors LoadLibraryA sets.
struct SystemText {
    DWORD code;
    const char* text;
};

constexpr SystemText SYSTEM_TEXTS[] = {
    {ERROR_MOD_NOT_FOUND,  "The specified module could not be found.\r\n"},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n"},
};

// The program's own file name as the launcher sees it (bytes), or "".
std::string ProgramPath() {
    if (isOverridden)
        return overridden;
    char link[4096];
    const ssize_t length = readlink("/proc/self/exe", link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link)
        return "";
    return WindowsPath(std::string(link, static_cast<std::size_t>(length)));
}

// GetModuleFileName's buffer rules for either width.
template <typename Char>
DWORD StoreName(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
    if (path.empty() || size == 0)
        return 0;
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(Char));
        buffer[size - 1] = 0;
        return size;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(Char));
    return static_cast<DWORD>(path.size());
}

// A wide path the launcher passes in, as the host names it.
std::string WideHostPath(LPCWSTR path) {
    std::u16string wide(path);
    return HostPath(Narrow(wide.data(), wide.size(), true).c_str());
}

// A program's name ending in ".exe" that the host lacks names the host's program
// without it: host programs carry no extension.
DWORD Attributes(std::string host) {
    struct stat status;
    const std::size_t length = host.size();
    if (stat(host.c_str(), &status) != 0 &&
        (length < 5 || host.compare(length - 4, 4, ".exe") != 0 || stat(host.erase(length - 4).c_str(), &status) != 0))
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

typedef jint(JNICALL* CreateFunction)(JavaVM** vm, void** env, void* args);
CreateFunction hostCreate = nullptr;

jint JNICALL CreateWithHostPaths(JavaVM** vm, void** env, void* args) {
    const JavaVMInitArgs* given = static_cast<const JavaVMInitArgs*>(args);
    if (given->version == JNI_VERSION_1_1)
        return hostCreate(vm, env, args);
    std::vector<std::string> texts;
    std::vector<JavaVMOption> options(given->options, given->options + given->nOptions);
    texts.reserve(options.size());
    for (JavaVMOption& option : options) {
        texts.push_back(HostPaths(option.optionString));
        option.optionString = &texts.back()[0];
    }
    JavaVMInitArgs hosted = *given;
    hosted.options = options.data();
    return hostCreate(vm, env, &hosted);
}

}  // namespace

void OverrideModuleFileName(const char* windowsPath) {
    isOverridden = windowsPath != nullptr;
    overridden = isOverridden ? windowsPath : "";
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    return module == nullptr ? StoreName(ProgramPath(), buffer, size) : 0;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    const std::string path = ProgramPath();
    return module == nullptr ? StoreName(Widen(path.data(), path.size(), true), buffer, size) : 0;
}

DWORD WINAPI GetShortPathNameW(LPCWSTR path, LPWSTR shortPath, DWORD size) {
    struct stat status;
    const std::string host = path != nullptr ? WideHostPath(path) : "";
    if (path == nullptr || stat(host.c_str(), &status) != 0)
        return 0;
    const std::u16string name = Widen(host.data(), host.size(), true);
    if (shortPath == nullptr || name.size() >= size)
        return static_cast<DWORD>(name.size() + 1);
    std::memcpy(shortPath, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(name.size());
}

HMODULE WINAPI LoadLibraryA(LPCSTR path) {
    // dlopen("") hands back the program itself; Windows loads nothing for "".
    if (path == nullptr || *path == '\0') {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    std::string host = HostPath(path);
    // A runtime's bin\splashscreen.dll is its lib/libsplashscreen.so here.
    static const char SPLASH[] = "/bin/splashscreen.dll";
    const std::size_t splash = sizeof SPLASH - 1;
    if (host.size() >= splash && strcasecmp(host.c_str() + host.size() - splash, SPLASH) == 0)
        host.replace(host.size() - splash, splash, "/lib/libsplashscreen.so");
    void* library = dlopen(host.c_str(), RTLD_NOW);
    if (library == nullptr)
        lastError = LoadError(host);
    return static_cast<HMODULE>(library);
}

void SetLastErrorCode(unsigned error) {
    lastError = error;
}

DWORD WINAPI GetLastError() {
    return lastError;
}

DWORD WINAPI FormatMessageA(DWORD flags, const void*, DWORD code, DWORD, LPSTR buffer, DWORD size, va_list*) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || size == 0)
        return 0;
    for (const SystemText& entry : SYSTEM_TEXTS)
        if (entry.code == code) {
            const std::size_t length = std::min<std::size_t>(std::strlen(entry.text), size - 1);
            std::memcpy(buffer, entry.text, length);
            buffer[length] = '\0';
            return static_cast<DWORD>(length);
        }
    return 0;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    const std::string folder = WindowsPath(JVMSTUB_SYSTEM_FOLDER);
    if (folder.size() >= size)
        return static_cast<UINT>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

HMODULE WINAPI LoadLibraryExA(LPCSTR path, HANDLE, DWORD) {
    return LoadLibraryA(path);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR) {
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    void* found = dlsym(module, name);
    if (found == nullptr || std::strcmp(name, "JNI_CreateJavaVM") != 0)
        return reinterpret_cast<FARPROC>(found);
    hostCreate = reinterpret_cast<CreateFunction>(found);
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CreateWithHostPaths));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    return dlclose(module) == 0;
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
    return path != nullptr && chdir(WideHostPath(path).c_str()) == 0;
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    return path != nullptr ? Attributes(HostPath(path)) : INVALID_FILE_ATTRIBUTES;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
    return path != nullptr ? Attributes(WideHostPath(path)) : INVALID_FILE_ATTRIBUTES;
}

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPVOID, DWORD creation, DWORD, HANDLE) {
    const bool exclusive = access == (GENERIC_READ | GENERIC_WRITE) && share == 0 &&
                           (creation == OPEN_EXISTING || creation == OPEN_ALWAYS);
    if (path == nullptr || (!exclusive && (access != GENERIC_READ || creation != OPEN_EXISTING)))
        return INVALID_HANDLE_VALUE;
    const int flags = exclusive ? O_RDWR | (creation == OPEN_ALWAYS ? O_CREAT : 0) : O_RDONLY;
    const int file = open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
    if (file < 0)
        return INVALID_HANDLE_VALUE;
    if (exclusive && flock(file, LOCK_EX | LOCK_NB) != 0) {
        close(file);
        return INVALID_HANDLE_VALUE;
    }
    openFiles++;
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
    const std::int64_t offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(high != nullptr ? *high : 0) << 32 |
                                                          static_cast<DWORD>(distance));
    const off_t at = method == FILE_BEGIN && (high != nullptr || distance >= 0)
                         ? lseek(static_cast<int>(reinterpret_cast<std::intptr_t>(file)), offset, SEEK_SET)
                         : -1;
    if (at < 0)
        return INVALID_SET_FILE_POINTER;
    if (high != nullptr)
        *high = static_cast<LONG>(static_cast<std::uint64_t>(at) >> 32);
    return static_cast<DWORD>(at);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD count, LPVOID) {
    const ssize_t done = read(static_cast<int>(reinterpret_cast<std::intptr_t>(file)), buffer, size);
    *count = done > 0 ? static_cast<DWORD>(done) : 0;
    return done >= 0;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    const bool closed = close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle))) == 0;
    openFiles -= closed;
    return closed;
}

int OpenFiles() {
    return openFiles;
}
