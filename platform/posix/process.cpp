// process.cpp - the POSIX stand-in for the process calls: the command line
// rebuilt from the recorded arguments, environment variables, the process id
// and the ANSI-to-wide conversion.
#include "process.h"

#include "hostpath.h"

#include "win32.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string commandLine;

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

}  // namespace

void RecordArguments(int argc, const char* const* argv) {
    commandLine.clear();
    for (int i = 0; i < argc; i++) {
        const std::string argument = argv[i];
        if (i > 0)
            commandLine += ' ';
        // The program's name knows no escapes: it is only quoted.
        commandLine += i > 0 ? Quote(argument)
                             : argument.find_first_of(" \t") == std::string::npos ? argument : '"' + argument + '"';
    }
}

LPSTR WINAPI GetCommandLineA() {
    return &commandLine[0];
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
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
        return 0;
    // Host paths show as Windows paths: each PATH entry, or a value that is one.
    std::string value;
    if (std::strcmp(name, "PATH") == 0) {
        for (const char* entry = found;; entry++) {
            const char* end = std::strchr(entry, ':');
            value += WindowsPath(end != nullptr ? std::string(entry, end) : std::string(entry));
            if (end == nullptr)
                break;
            value += ';';
            entry = end;
        }
    } else {
        const bool path = found[0] == '/' || (found[0] == '"' && found[1] == '/');
        value = path ? WindowsPath(found) : found;
    }
    if (buffer == nullptr || value.size() >= size)
        return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR wide, int size) {
    if (codePage != CP_ACP || text == nullptr)
        return 0;
    const int count = length < 0 ? static_cast<int>(std::strlen(text)) + 1 : length;
    if (size == 0)
        return count;
    if (size < count)
        return 0;
    for (int i = 0; i < count; i++)
        wide[i] = static_cast<unsigned char>(text[i]);
    return count;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int length, LPSTR text, int size, LPCSTR,
                               BOOL*) {
    if (codePage != CP_ACP || wide == nullptr)
        return 0;
    int count = length;
    if (length < 0)
        for (count = 1; wide[count - 1] != 0; count++) {
        }
    if (size == 0)
        return count;
    if (size < count)
        return 0;
    for (int i = 0; i < count; i++)
        text[i] = wide[i] <= 0xFF ? static_cast<char>(wide[i]) : '?';
    return count;
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
