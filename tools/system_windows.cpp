// system_windows.cpp - jvmstub-stamp's system on Windows: the arguments from
// the wide command line, files opened by their wide names, and text turned into
// the ANSI code page as the launcher reads its command line.
#include "system.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

namespace {

std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The text in the code page; *lost, where given, tells whether a character had
// no place there (UTF-8 has one for every character and takes no such flag).
std::string Narrow(const wchar_t* text, UINT codePage, BOOL* lost) {
    const bool utf8 = codePage == CP_UTF8 || GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size = WideCharToMultiByte(codePage, flags, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(codePage, flags, text, -1, narrow.data(), size, nullptr, utf8 ? nullptr : lost);
    narrow.pop_back();  // its NUL
    return narrow;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back(Narrow(wide[i], CP_UTF8, nullptr));
    LocalFree(wide);
    return arguments;
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    return _wfopen(path.c_str(), Wide(mode).c_str());
}

bool ToAnsi(const std::string& text, std::string* ansi) {
    BOOL lost = FALSE;
    *ansi = Narrow(Wide(text).c_str(), CP_ACP, &lost);
    return !lost;
}

std::filesystem::path FolderVariable(const char* name) {
    const wchar_t* value = _wgetenv(Wide(name).c_str());
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}
