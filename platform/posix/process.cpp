// process.cpp - the POSIX stand-in for the process calls: the command line
// rebuilt from the recorded arguments, standard output's handle, environment
// variables, the process id, the conversions between the ANSI code page (UTF-8
// here) and UTF-16, and programs started that nothing waits for.
#include "process.h"

#include "hostpath.h"
#include "modules.h"
#include "text.h"

#include "win32.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::u16string commandLine;

// One argument as a Windows command line carries it, for the C runtime's rules:
// quoted when it is empty or holds blanks or quotes; inside the quotes a quote
// is escaped, and backslashes are doubled where a quote follows them.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t slashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        quoted.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        quoted += c;
    }
    quoted.append(2 * slashes, '\\');
    return quoted + "\"";
}

// Variable `name` as the launcher sees it in *value; false when it is not set.
bool Variable(const char* name, std::string* value) {
    const char* found = std::getenv(name);
    std::string cache;
    if (found == nullptr && std::strcmp(name, "LOCALAPPDATA") == 0) {
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        if (xdg != nullptr && xdg[0] == '/')
            cache = xdg;
        else if (home != nullptr && home[0] == '/')
            cache = std::string(home) + "/.cache";
        found = cache.empty() ? nullptr : cache.c_str();
    }
    if (found == nullptr)
        return false;
    // Host paths show as Windows paths: each PATH entry, or a value that is one.
    value->clear();
    if (std::strcmp(name, "PATH") == 0) {
        for (const char* entry = found;; entry++) {
            const char* end = std::strchr(entry, ':');
            *value += WindowsPath(end != nullptr ? std::string(entry, end) : std::string(entry));
            if (end == nullptr)
                break;
            *value += ';';
            entry = end;
        }
    } else {
        const bool path = found[0] == '/' || (found[0] == '"' && found[1] == '/');
        *value = path ? WindowsPath(found) : found;
    }
    return true;
}

// GetEnvironmentVariable's buffer rules for either width.
template <typename Char>
DWORD StoreValue(const std::basic_string<Char>& value, Char* buffer, DWORD size) {
    if (buffer == nullptr || value.size() >= size)
        return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(Char));
    return static_cast<DWORD>(value.size());
}

// A converted text of `count` units into a buffer of `size`: the count, or 0
// when it does not fit; the count needed when `size` is 0.
template <typename Char>
int StoreText(const std::basic_string<Char>& text, Char* buffer, int size) {
    const int count = static_cast<int>(text.size());
    if (size == 0)
        return count;
    if (size < count)
        return 0;
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    return count;
}

// A command line split as the C runtime splits one: blanks separate, "..."
// groups, \" is a quote, and 2n backslashes before a quote are n.
std::vector<std::string> Split(const char* line) {
    std::vector<std::string> arguments;
    for (const char* p = line;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            return arguments;
        std::string argument;
        bool quoted = false;
        for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); p++) {
            std::size_t slashes = 0;
            while (p[slashes] == '\\')
                slashes++;
            if (p[slashes] == '"') {
                argument.append(slashes / 2, '\\');
                p += slashes;
                if (slashes % 2 == 1)
                    argument += '"';
                else
                    quoted = !quoted;
            } else if (slashes > 0) {
                argument.append(slashes, '\\');
                p += slashes - 1;
            } else {
                argument += *p;
            }
        }
        arguments.push_back(argument);
    }
}

bool IsAnsi(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

// Closes the descriptors from `first` to `last`: at once where the system can,
// else one by one up to the process's limit (or 65536, where it has none).
void CloseRange(unsigned first, unsigned last) {
    if (first > last || close_range(first, last, 0) == 0)
        return;
    rlimit limit;
    const rlim_t bound = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (unsigned file = first; file <= last && file < bound; file++)
        close(static_cast<int>(file));
}

// Closes every descriptor above the standard ones but the `count` of `kept`
// (sorted). In a child between fork and exec: system calls only.
void CloseAllBut(const int* kept, std::size_t count) {
    unsigned next = 3;
    for (std::size_t i = 0; i < count; i++) {
        if (kept[i] < static_cast<int>(next))
            continue;
        CloseRange(next, static_cast<unsigned>(kept[i]) - 1);
        next = static_cast<unsigned>(kept[i]) + 1;
    }
    CloseRange(next, ~0u);
}

// Standard output and error: the handle GetStdHandle gives once SetStdHandle
// has set one, and a copy of the descriptor as it was at first, to go back to.
struct Standard {
    bool set;
    HANDLE handle;
    int first;  // -1 until it is needed
};
Standard standard[2] = {{false, nullptr, -1}, {false, nullptr, -1}};

// The record of STD_OUTPUT_HANDLE or STD_ERROR_HANDLE, else null.
Standard* StandardOf(DWORD which) {
    return which == STD_OUTPUT_HANDLE ? &standard[0] : which == STD_ERROR_HANDLE ? &standard[1] : nullptr;
}

int First(Standard* stream) {
    if (stream->first < 0)
        stream->first = fcntl(stream == &standard[0] ? 1 : 2, F_DUPFD_CLOEXEC, 3);
    return stream->first;
}

}  // namespace

void RecordArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; i++) {
        const std::string argument = argv[i];
        if (i > 0)
            line += ' ';
        // The program's name knows no escapes: it is only quoted.
        line += i > 0 ? Quote(argument)
                      : argument.find_first_of(" \t") == std::string::npos ? argument : '"' + argument + '"';
    }
    commandLine = Widen(line.data(), line.size(), false);
}

HANDLE WINAPI GetStdHandle(DWORD which) {
    Standard* stream = StandardOf(which);
    if (stream == nullptr)
        return INVALID_HANDLE_VALUE;
    if (stream->set)
        return stream->handle;
    if (stream == &standard[0] && std::getenv("JVMSTUB_NO_STDOUT") != nullptr)
        return nullptr;
    const int first = First(stream);
    return first >= 0 ? reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(first)) : nullptr;
}

BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle) {
    Standard* stream = StandardOf(which);
    if (stream == nullptr || First(stream) < 0)
        return FALSE;
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    if (dup2(GetFileType(handle) == FILE_TYPE_PIPE ? fd : stream->first, stream == &standard[0] ? 1 : 2) < 0)
        return FALSE;
    stream->set = true;
    stream->handle = handle;
    return TRUE;
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

LPWSTR WINAPI GetCommandLineW() {
    return &commandLine[0];
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    std::string value;
    return Variable(name, &value) ? StoreValue(value, buffer, size) : 0;
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    const std::u16string wide(name);
    std::string value;
    if (!Variable(Narrow(wide.data(), wide.size(), true).c_str(), &value))
        return 0;
    return StoreValue(Widen(value.data(), value.size(), true), buffer, size);
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR wide, int size) {
    if (!IsAnsi(codePage) || text == nullptr)
        return 0;
    const std::size_t count = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    return StoreText(Widen(text, count, false), wide, size);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                               LPCSTR defaultChar, BOOL* usedDefault) {
    if (!IsAnsi(codePage) || wide == nullptr || flags != 0 || defaultChar != nullptr || usedDefault != nullptr)
        return 0;
    const std::size_t count = length < 0 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<std::size_t>(length);
    return StoreText(Narrow(wide, count, false), text, size);
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

BOOL WINAPI SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
    const int file = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    if (handle == nullptr || (mask & HANDLE_FLAG_INHERIT) == 0)
        return FALSE;
    return fcntl(file, F_SETFD, (flags & HANDLE_FLAG_INHERIT) != 0 ? 0 : FD_CLOEXEC) == 0;
}

// One attribute: the handles a program is started with.
struct PROC_THREAD_ATTRIBUTE_LIST {
    const HANDLE* handles;
    std::size_t count;
};

BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags,
                                              SIZE_T* size) {
    if (count != 1 || flags != 0 || size == nullptr)
        return FALSE;
    if (list == nullptr || *size < sizeof *list) {
        *size = sizeof *list;
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *list = PROC_THREAD_ATTRIBUTE_LIST{nullptr, 0};
    return TRUE;
}

BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, std::uintptr_t attribute,
                                      LPVOID value, SIZE_T size, LPVOID previous, SIZE_T* returned) {
    if (list == nullptr || flags != 0 || attribute != PROC_THREAD_ATTRIBUTE_HANDLE_LIST || value == nullptr ||
        size == 0 || size % sizeof(HANDLE) != 0 || previous != nullptr || returned != nullptr)
        return FALSE;
    *list = PROC_THREAD_ATTRIBUTE_LIST{static_cast<const HANDLE*>(value), size / sizeof(HANDLE)};
    return TRUE;
}

BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine, LPVOID, LPVOID, BOOL inherit, DWORD flags,
                           LPVOID environment, LPCSTR directory, STARTUPINFOA* startup,
                           PROCESS_INFORMATION* information) {
    if (application == nullptr || commandLine == nullptr || environment != nullptr || directory != nullptr)
        return FALSE;
    // The files that stay open in the program: with a handle list those of the
    // list, which must be inheritable; else, with `inherit`, every inheritable one.
    const PROC_THREAD_ATTRIBUTE_LIST* attributes =
        (flags & EXTENDED_STARTUPINFO_PRESENT) != 0 && startup != nullptr
            ? reinterpret_cast<STARTUPINFOEXA*>(startup)->lpAttributeList
            : nullptr;
    const bool listed = attributes != nullptr && attributes->handles != nullptr;
    std::vector<int> kept;
    for (std::size_t i = 0; inherit && listed && i < attributes->count; i++) {
        const int file = static_cast<int>(reinterpret_cast<std::intptr_t>(attributes->handles[i]));
        const int descriptor = fcntl(file, F_GETFD);
        if (descriptor < 0 || (descriptor & FD_CLOEXEC) != 0)
            return FALSE;
        kept.push_back(file);
    }
    std::string program = HostPath(application);
    struct stat status;
    if (stat(program.c_str(), &status) != 0 && program.size() > 4 &&
        program.compare(program.size() - 4, 4, ".exe") == 0)
        program.erase(program.size() - 4);
    std::vector<std::string> arguments = Split(commandLine);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argument = HostPaths(argument.c_str());
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    // The program's start is told through a pipe that its exec closes.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0)
        return FALSE;
    kept.push_back(started[1]);
    std::sort(kept.begin(), kept.end());
    const pid_t child = fork();
    if (child == 0) {
        close(started[0]);
        if (fork() != 0)
            _exit(0);
        setsid();
        if ((flags & BELOW_NORMAL_PRIORITY_CLASS) != 0)
            setpriority(PRIO_PROCESS, 0, 5);
        const int null = open("/dev/null", O_RDWR);
        for (int stream = 0; stream < 3; stream++)
            dup2(null, stream);
        if (null > 2)
            close(null);
        if (!inherit || listed)
            CloseAllBut(kept.data(), kept.size());
        execv(program.c_str(), argv.data());
        const char failed = 1;
        _exit(write(started[1], &failed, 1) == 1 ? 127 : 126);
    }
    close(started[1]);
    char failed = 0;
    const bool ran = child > 0 && read(started[0], &failed, 1) == 0;
    close(started[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    if (ran && information != nullptr)
        *information = PROCESS_INFORMATION{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, 0, 0};
    return ran;
}

BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPVOID, LPVOID, BOOL inherit, DWORD flags,
                           LPVOID environment, LPCWSTR directory, STARTUPINFOW*, PROCESS_INFORMATION* information) {
    if (application == nullptr || commandLine == nullptr || directory != nullptr)
        return FALSE;
    const std::u16string program(application), line(commandLine);
    std::string narrowLine = Narrow(line.data(), line.size(), false);
    return CreateProcessA(Narrow(program.data(), program.size(), true).c_str(), &narrowLine[0], nullptr, nullptr,
                          inherit, flags, environment, nullptr, nullptr, information);
}
