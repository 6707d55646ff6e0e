// vmoptions.cpp - the options files of options-file=on: MyApp.vmoptions beside
// the program, one VM option a line, which an administrator may change without
// touching the signed program, and then %APPDATA%\MyApp\MyApp.vmoptions, which
// a user may change without the rights to the install folder; their options
// follow the built-in ones.
#include "jre.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "optionsfile.h"

static const char EXTENSION[] = ".vmoptions";

// The program's long name (whatever name started it, an 8.3 one too) in the
// MAX_PATH characters at `path`: its length, and in *stem the length of it
// without the extension; 0 where it cannot be read whole.
static std::size_t ProgramName(WCHAR* path, std::size_t* stem) {
    WCHAR started[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, started, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    length = GetLongPathNameW(started, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    *stem = length;
    for (std::size_t i = length; i > 0 && path[i - 1] != '\\'; i--)
        if (path[i - 1] == '.') {
            *stem = i - 1;
            break;
        }
    return length;
}

// The `length` characters at `path` with ".vmoptions" after them, named as
// JRE_NamePath names them; null when there is no such file.
static char* OptionsFile(WCHAR* path, std::size_t length) {
    for (std::size_t i = 0; i < sizeof EXTENSION; i++)
        path[length + i] = static_cast<WCHAR>(EXTENSION[i]);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    return JRE_NamePath(path, length + sizeof EXTENSION - 1);
}

// The options file beside the program, named like it with ".vmoptions" for
// its extension; null when there is none or the program's name cannot be read.
static char* OptionsFileName() {
    WCHAR path[MAX_PATH + sizeof EXTENSION];
    std::size_t stem;
    if (ProgramName(path, &stem) == 0)
        return nullptr;
    return OptionsFile(path, stem);
}

// The user's own options file, %APPDATA%\NAME\NAME.vmoptions, NAME being the
// program's; null when there is none. Only a fully qualified APPDATA is taken.
static char* UserOptionsFileName() {
    WCHAR program[MAX_PATH], path[3 * MAX_PATH + sizeof EXTENSION];
    std::size_t stem;
    static const WCHAR APPDATA[] = {'A', 'P', 'P', 'D', 'A', 'T', 'A', 0};
    const DWORD base = GetEnvironmentVariableW(APPDATA, path, MAX_PATH);
    const bool qualified = base >= 3 && ((path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\'));
    if (ProgramName(program, &stem) == 0 || !qualified || base >= MAX_PATH)
        return nullptr;
    std::size_t name = stem;
    while (name > 0 && program[name - 1] != '\\')
        name--;
    std::size_t length = base;
    for (int twice = 0; twice < 2; twice++) {
        path[length++] = '\\';
        for (std::size_t i = name; i < stem; i++)
            path[length++] = program[i];
    }
    return OptionsFile(path, length);
}

[[noreturn]] static void Refuse(const char* message) {
    PrintError(message);
    std::exit(1);
}

// Adds the VM options of the file at `path`, or ends the launch with a message.
static void AddOptionsOf(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    // One byte more than the file may hold tells a file that is too long.
    char* text = static_cast<char*>(JRE_Malloc(JRE_OPTIONS_FILE_SIZE + 1));
    DWORD size = 0, count = 0;
    bool read = file != INVALID_HANDLE_VALUE;
    while (read && size <= JRE_OPTIONS_FILE_SIZE &&
           (read = ReadFile(file, text + size, JRE_OPTIONS_FILE_SIZE + 1 - size, &count, nullptr) != 0) && count > 0)
        size += count;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    char message[512] = "";
    if (!read) {
        JRE_AppendText(message, sizeof message, "Could not read the options file %s", path);
        Refuse(message);
    }
    if (size > JRE_OPTIONS_FILE_SIZE) {
        JRE_AppendText(message, sizeof message, "The options file %s holds more than %lu bytes", path,
                       JRE_OPTIONS_FILE_SIZE);
        Refuse(message);
    }
    int number = 1;
    for (unsigned long line = JRE_OptionsFileMark(text, size); line < size; number++) {
        const void* newline = std::memchr(text + line, '\n', size - line);
        const unsigned long end = newline != nullptr ? static_cast<const char*>(newline) - text : size;
        unsigned long first = 0, last = 0;
        switch (JRE_OptionsLine(text + line, end - line, &first, &last)) {
        case OptionsLine::Skipped:
            break;
        case OptionsLine::Option:
            AddOption(JRE_CopyString(text + line + first, last - first), nullptr);
            break;
        case OptionsLine::Refused:
            JRE_AppendText(message, sizeof message, "%s, line %d: not a VM option: %.*s", path, number,
                           static_cast<int>(last - first), text + line + first);
            Refuse(message);
        }
        line = end + 1;
    }
}

void AddOptionsFile() {
    if (!packager.optionsFile)
        return;
    // The user's own file comes after the program's, so that its options win.
    for (char* path : {OptionsFileName(), UserOptionsFileName()})
        if (path != nullptr)
            AddOptionsOf(path);
}
