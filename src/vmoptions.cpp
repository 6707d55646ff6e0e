// vmoptions.cpp - the options file of options-file=on: MyApp.vmoptions beside
// the program, one VM option a line, which an administrator may change without
// touching the signed program; its options follow the built-in ones.
#include "jre.h"

#include <cstdlib>
#include <cstring>

#include "optionsfile.h"

// The options file beside the program: its long name (whatever name started
// it, an 8.3 one too) with ".vmoptions" for its extension, named as
// JRE_NamePath names it; null when there is no such file or the program's name
// cannot be read whole.
static char* OptionsFileName() {
    static const char EXTENSION[] = ".vmoptions";
    WCHAR started[MAX_PATH], path[MAX_PATH + sizeof EXTENSION];
    DWORD length = GetModuleFileNameW(nullptr, started, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    length = GetLongPathNameW(started, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::size_t stem = length;
    for (std::size_t i = length; i > 0 && path[i - 1] != '\\'; i--)
        if (path[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    for (std::size_t i = 0; i < sizeof EXTENSION; i++)
        path[stem + i] = static_cast<WCHAR>(EXTENSION[i]);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    return JRE_NamePath(path, stem + sizeof EXTENSION - 1);
}

[[noreturn]] static void Refuse(const char* message) {
    PrintError(message);
    std::exit(1);
}

void AddOptionsFile() {
    if (!packager.optionsFile)
        return;
    char* path = OptionsFileName();
    if (path == nullptr)
        return;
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
