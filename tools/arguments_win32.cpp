// arguments_win32.cpp - the tool's arguments on Windows, where argv holds them in
// the ANSI code page (a '©' typed at a prompt is one byte there): read from the
// wide command line and written as UTF-8.
#include "arguments.h"

#include <windows.h>
#include <shellapi.h>

std::vector<std::string> TextArguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> texts;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? size : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], size, nullptr, nullptr);
        text.resize(text.size() - 1);
        texts.push_back(text);
    }
    LocalFree(wide);
    return texts;
}
