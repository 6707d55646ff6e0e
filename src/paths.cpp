// paths.cpp - which paths the launcher takes from outside and how it names its
// own folder: the rules that keep the current directory from choosing the VM.
#include "jre.h"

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

bool JRE_IsBin(const char* name) {
    return (name[0] | 0x20) == 'b' && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'n';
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

char* JRE_GetProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? JRE_CopyString(path, static_cast<std::size_t>(slash + 1 - path)) : nullptr;
}
