// process.cpp - the POSIX stand-in for the process calls: the command line
// rebuilt from the recorded arguments, standard output's handle, environment
// variables, the process id, and the conversions between the ANSI code page
// (UTF-8 here) and UTF-16.
#include "process.h"

#include "hostpath.h"
#include "text.h"

#include "win32.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

bool IsAnsi(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

// The handle GetStdHandle gives, once SetStdHandle has set one, and standard
// output as it was before, to go back to.
bool outputSet = false;
HANDLE output = nullptr;
int firstOutput = -1;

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
    if (which != STD_OUTPUT_HANDLE)
        return INVALID_HANDLE_VALUE;
    if (outputSet)
        return output;
    return std::getenv("JVMSTUB_NO_STDOUT") != nullptr ? nullptr : reinterpret_cast<HANDLE>(1);
}

BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle) {
    if (which != STD_OUTPUT_HANDLE)
        return FALSE;
    if (firstOutput < 0 && (firstOutput = fcntl(1, F_DUPFD_CLOEXEC, 3)) < 0)
        return FALSE;
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
    if (dup2(GetFileType(handle) == FILE_TYPE_PIPE ? fd : firstOutput, 1) < 0)
        return FALSE;
    outputSet = true;
    output = handle;
    return TRUE;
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
