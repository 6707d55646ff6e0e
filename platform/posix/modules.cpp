// modules.cpp - the POSIX stand-in for the module and file calls: the program's
// own file name from /proc/self/exe, libraries over dlopen (and the system's
// words for why one did not load; the VM library's JNI_CreateJavaVM handed host
// paths, and so is the launcher helper's jar), the system folder, file
// attributes over stat, opening and reading a file over open, flock and read,
// pipes, and the current directory over chdir. The launcher sees Windows paths:
// '\\' here is '/' on the host.
#include "modules.h"

#include "hostpath.h"
#include "text.h"

#include "win32.h"

#include <jni.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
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

// The launcher hands the runtime's launcher helper what runs as a Java string
// (checkAndLoadMain's third argument), past the options: a jar's Z:\ name is
// turned into the host's here, in a copy of the VM thread's JNI function table
// that notes the helper's method and converts that one call's string.
JNINativeInterface_ hostTable;
const JNINativeInterface_* vmTable = nullptr;
jmethodID helperCheck = nullptr;

jmethodID JNICALL NoteHelperCheck(JNIEnv* env, jclass type, const char* name, const char* signature) {
    const jmethodID method = vmTable->GetStaticMethodID(env, type, name, signature);
    if (std::strcmp(name, "checkAndLoadMain") == 0 && method != nullptr)
        helperCheck = method;
    return method;
}

jstring HostPathString(JNIEnv* env, jstring text) {
    const jsize length = vmTable->GetStringLength(env, text);
    const jchar* chars = vmTable->GetStringChars(env, text, nullptr);
    if (chars == nullptr)
        return text;
    const std::string given = Narrow(reinterpret_cast<const char16_t*>(chars), static_cast<std::size_t>(length), true);
    vmTable->ReleaseStringChars(env, text, chars);
    const bool onDriveZ = given.size() >= 3 && (given[0] | 0x20) == 'z' && given[1] == ':' &&
                          (given[2] == '\\' || given[2] == '/');
    if (!onDriveZ)
        return text;
    const std::string host = HostPath(given.c_str());
    const std::u16string wide = Widen(host.data(), host.size(), true);
    jstring hosted = vmTable->NewString(env, reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
    return hosted != nullptr ? hosted : text;
}

jobject JNICALL CallWithHostPath(JNIEnv* env, jclass type, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result;
    if (method != helperCheck) {
        result = vmTable->CallStaticObjectMethodV(env, type, method, args);
    } else {
        jvalue values[3];
        values[0].z = static_cast<jboolean>(va_arg(args, int));
        values[1].i = va_arg(args, jint);
        values[2].l = HostPathString(env, static_cast<jstring>(va_arg(args, jobject)));
        result = vmTable->CallStaticObjectMethodA(env, type, method, values);
    }
    va_end(args);
    return result;
}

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
    const jint created = hostCreate(vm, env, &hosted);
    if (created == JNI_OK) {
        JNIEnv* thread = static_cast<JNIEnv*>(*env);
        vmTable = thread->functions;
        hostTable = *vmTable;
        hostTable.GetStaticMethodID = NoteHelperCheck;
        hostTable.CallStaticObjectMethod = CallWithHostPath;
        thread->functions = &hostTable;
    }
    return created;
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

DWORD WINAPI GetLongPathNameW(LPCWSTR path, LPWSTR longPath, DWORD size) {
    struct stat status;
    if (path == nullptr || stat(WideHostPath(path).c_str(), &status) != 0)
        return 0;
    std::size_t length = 0;
    while (path[length] != 0)
        length++;
    if (longPath == nullptr || length >= size)
        return static_cast<DWORD>(length + 1);
    std::memmove(longPath, path, (length + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(length);
}

HMODULE WINAPI LoadLibraryA(LPCSTR path) {
    // dlopen("") hands back the program itself; Windows loads nothing for "".
    if (path == nullptr || *path == '\0') {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    std::string host = HostPath(path);
    // A runtime's bin\splashscreen.dll is its lib/libsplashscreen.so here. Its
    // names are made global, as java makes them: the runtime's AWT finds the
    // splash screen's SplashClose by name alone, to close it with the first
    // window (a Windows process has one name space of modules, where awt.dll
    // finds the splashscreen.dll already loaded by its name).
    static const char SPLASH[] = "/bin/splashscreen.dll";
    const std::size_t splash = sizeof SPLASH - 1;
    const bool isSplash = host.size() >= splash && strcasecmp(host.c_str() + host.size() - splash, SPLASH) == 0;
    if (isSplash)
        host.replace(host.size() - splash, splash, "/lib/libsplashscreen.so");
    void* library = dlopen(host.c_str(), isSplash ? RTLD_NOW | RTLD_GLOBAL : RTLD_NOW);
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

// The stand-in's KERNEL32.DLL, which no dlopen handle can be.
static char kernel;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    return name != nullptr && strcasecmp(name, "KERNEL32.DLL") == 0 ? reinterpret_cast<HMODULE>(&kernel) : nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == reinterpret_cast<HMODULE>(&kernel))
        return KernelAddress(name);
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

HANDLE FileHandle(int file) {
    openFiles++;
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPVOID, DWORD creation, DWORD, HANDLE) {
    if (path != nullptr && std::strncmp(path, "\\\\.\\pipe\\", 9) == 0)
        return access == (GENERIC_READ | GENERIC_WRITE) && creation == OPEN_EXISTING ? ConnectPipe(path)
                                                                                     : INVALID_HANDLE_VALUE;
    if (path != nullptr && access == FILE_APPEND_DATA && creation == OPEN_ALWAYS) {
        const int file = open(HostPath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        return file >= 0 ? FileHandle(file) : INVALID_HANDLE_VALUE;
    }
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
    return FileHandle(file);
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

BOOL WINAPI CreatePipe(HANDLE* read, HANDLE* write, LPVOID, DWORD) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return FALSE;
    signal(SIGPIPE, SIG_IGN);
    openFiles += 2;
    *read = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(ends[0]));
    *write = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(ends[1]));
    return TRUE;
}

DWORD WINAPI GetFileType(HANDLE file) {
    struct stat status;
    if (file == nullptr || file == INVALID_HANDLE_VALUE ||
        fstat(static_cast<int>(reinterpret_cast<std::intptr_t>(file)), &status) != 0)
        return FILE_TYPE_UNKNOWN;
    if (S_ISREG(status.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(status.st_mode))
        return FILE_TYPE_CHAR;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ? FILE_TYPE_PIPE : FILE_TYPE_UNKNOWN;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    const bool closed = close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle))) == 0;
    openFiles -= closed;
    return closed;
}

int OpenFiles() {
    return openFiles;
}
