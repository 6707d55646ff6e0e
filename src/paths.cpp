// paths.cpp - which paths the launcher takes from outside and how it names its
// own folder: the rules that keep the current directory from choosing the VM,
// and the names beyond the ANSI code page, handed on as their short names.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool JRE_IsSeparator(char c) {
    return c == '\\' || c == '/';
}

static bool HasDrive(const char* path) {
    return (path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z' && path[1] == ':';
}

// A name of at least one character that ends at a separator or the text's end;
// the length, or 0.
static std::size_t Component(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0' && !JRE_IsSeparator(text[length]))
        length++;
    return length;
}

bool JRE_IsFullyQualified(const char* path) {
    if (HasDrive(path))
        return JRE_IsSeparator(path[2]);
    if (!JRE_IsSeparator(path[0]) || !JRE_IsSeparator(path[1]))
        return false;
    // \\server\share: both named, so that no path is left to the current drive
    // and a root alone names no host.
    const std::size_t server = Component(path + 2);
    return server > 0 && JRE_IsSeparator(path[2 + server]) && Component(path + 3 + server) > 0;
}

char* JRE_BackslashPath(const char* path) {
    char* copy = JRE_CopyString(path, std::strlen(path));
    for (char* c = copy; *c != '\0'; c++)
        if (*c == '/')
            *c = '\\';
    return copy;
}

bool JRE_Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

char* JRE_Join(const char* first, const char* second) {
    const std::size_t size = std::strlen(first) + std::strlen(second) + 1;
    char* joined = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(joined, size, "%s%s", first, second);
    return joined;
}

std::size_t JRE_GetProgramFolder(WCHAR (&folder)[MAX_PATH]) {
    const DWORD length = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    std::size_t end = length;
    while (end > 0 && folder[end - 1] != '\\')
        end--;
    folder[end] = 0;
    return end;
}

WCHAR* JRE_WidenText(const char* text, std::size_t length, std::size_t* wideLength) {
    const int count = static_cast<int>(length);
    const int size = count > 0 ? MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0) : 0;
    WCHAR* wide = static_cast<WCHAR*>(JRE_Malloc((static_cast<std::size_t>(size) + 1) * sizeof(WCHAR)));
    *wideLength = size > 0 ? static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text, count, wide, size)) : 0;
    return wide;
}

char* JRE_NarrowText(const WCHAR* text, std::size_t length, bool* held) {
    // Held when it comes back from the code page as it was: what the code page
    // lacks becomes its default character or a look-alike ('l' for U+0142),
    // which names another file.
    // No code page takes more than three bytes for a UTF-16 unit.
    const int count = static_cast<int>(length);
    char* narrow = static_cast<char*>(JRE_Malloc(3 * length + 1));
    const int size = count > 0 ? WideCharToMultiByte(CP_ACP, 0, text, count, narrow, 3 * count, nullptr, nullptr) : 0;
    std::size_t back;
    WCHAR* wide = JRE_WidenText(narrow, static_cast<std::size_t>(size), &back);
    *held = back == length && std::memcmp(wide, text, length * sizeof(WCHAR)) == 0;
    std::free(wide);
    return narrow;
}

// Ends the launch: the name at `path` cannot be handed on, for the reason
// `text` gives. The message shows it in full, so in a box of wide text (with
// the packager's caption, as every box), or on the console in UTF-8; like every
// message, it is cut to 511 characters.
[[noreturn]] static void FailName(const char* text, const WCHAR* path, std::size_t length) {
    const std::size_t prefix = std::strlen(text);
    length = std::min(length, 511 - prefix);
    WCHAR* message = static_cast<WCHAR*>(JRE_Malloc((prefix + length + 1) * sizeof(WCHAR)));
    for (std::size_t i = 0; i < prefix; i++)
        message[i] = static_cast<WCHAR>(text[i]);
    std::memcpy(message + prefix, path, length * sizeof(WCHAR));
    if (consoleapp) {
        char shown[4 * 512];
        std::fputs(WideCharToMultiByte(CP_UTF8, 0, message, -1, shown, sizeof shown, nullptr, nullptr) > 0 ? shown : "",
                   stderr);
        std::fputs("\n", stderr);
    } else {
        ShowWideBox(message, MB_OK);
    }
    std::exit(1);
}

// Whether a name would be more than one path in a path list: it holds the
// list's separator (a drive's colon aside).
static bool SplitsList(const char* name, bool list) {
    return list && std::strchr(name + (HasDrive(name) ? 2 : 0), PATH_LIST_SEPARATOR) != nullptr;
}

// The short name of the `length` characters at `path`: its length, or 0 where
// it has none that fits.
static DWORD WideShortName(const WCHAR* path, std::size_t length, WCHAR (&shortName)[2 * MAX_PATH]) {
    WCHAR* full = static_cast<WCHAR*>(JRE_Malloc((length + 1) * sizeof(WCHAR)));
    std::memcpy(full, path, length * sizeof(WCHAR));
    const DWORD shortLength = GetShortPathNameW(full, shortName, 2 * MAX_PATH);
    std::free(full);
    return shortLength < 2 * MAX_PATH ? shortLength : 0;
}

char* JRE_ShortName(const WCHAR* path, std::size_t length, bool list) {
    bool held;
    char* name = JRE_NarrowText(path, length, &held);
    if (held && !SplitsList(name, list))
        return name;
    std::free(name);
    WCHAR shortName[2 * MAX_PATH];
    const DWORD shortLength = WideShortName(path, length, shortName);
    if (shortLength == 0)
        return nullptr;
    name = JRE_NarrowText(shortName, shortLength, &held);
    if (held && !SplitsList(name, list))
        return name;
    std::free(name);
    return nullptr;
}

char* JRE_ShortPath(const char* path) {
    const DWORD size = GetShortPathNameA(path, nullptr, 0);
    char* name = size != 0 ? static_cast<char*>(JRE_Malloc(size)) : nullptr;
    if (name != nullptr && GetShortPathNameA(path, name, size) >= size) {
        std::free(name);
        return nullptr;
    }
    return name;
}

char* JRE_NamePath(const WCHAR* path, std::size_t length, bool list) {
    char* name = JRE_ShortName(path, length, list);
    if (name != nullptr)
        return name;
    bool held;
    name = JRE_NarrowText(path, length, &held);
    const bool split = held && SplitsList(name, list);
    std::free(name);
    char text[96] = "";
    if (split)
        JRE_AppendText(text, sizeof text, "Folder name holding the path list separator '%c', with no short name: ",
                       PATH_LIST_SEPARATOR);
    else
        JRE_AppendText(text, sizeof text, "Folder name beyond the system's code page, with no short name: ");
    FailName(text, path, length);
}

char* JRE_NameDeepFolder(const WCHAR* path, std::size_t length, std::size_t below) {
    char* name = JRE_NamePath(path, length);
    if (std::strlen(name) + below < MAX_PATH)
        return name;
    std::free(name);
    WCHAR shortName[2 * MAX_PATH];
    const DWORD shortLength = WideShortName(path, length, shortName);
    bool held = false;
    name = shortLength > 0 && shortLength + below < MAX_PATH ? JRE_NarrowText(shortName, shortLength, &held) : nullptr;
    if (held)
        return name;
    std::free(name);
    FailName("Folder name too long for the files in it, with no short name: ", path, length);
}

char* JRE_NameValue(const WCHAR* value, std::size_t length, bool list) {
    bool held;
    char* text = JRE_NarrowText(value, length, &held);
    if ((held && !SplitsList(text, list)) || GetFileAttributesW(value) == INVALID_FILE_ATTRIBUTES)
        return text;
    std::free(text);
    return JRE_NamePath(value, length, list);
}

char* JRE_GetProgramFolderName(bool list) {
    WCHAR folder[MAX_PATH];
    const std::size_t length = JRE_GetProgramFolder(folder);
    return length > 0 ? JRE_NamePath(folder, length, list) : nullptr;
}

char* JRE_VariableValue(const char* name, std::size_t length, bool list, bool needed) {
    const DWORD size = 32767;  // the longest value Windows keeps
    std::size_t wideLength;
    WCHAR* wideName = JRE_WidenText(name, length, &wideLength);
    WCHAR* value = static_cast<WCHAR*>(JRE_Malloc(size * sizeof(WCHAR)));
    const DWORD got = GetEnvironmentVariableW(wideName, value, size);
    char* text = nullptr;
    if (got > 0 && got < size)
        text = needed ? JRE_NameValue(value, got, list) : JRE_ShortName(value, got, list);
    std::free(value);
    std::free(wideName);
    return text;
}
