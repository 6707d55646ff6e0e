// system.h - what jvmstub-stamp takes from its system: its arguments and file
// names as UTF-8, and the ANSI code page in which the launcher reads its
// command line. system_windows.cpp for Windows, system_posix.cpp elsewhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The program's arguments after its name, as UTF-8: on Windows read wide, so
// that every character arrives whatever the code page.
std::vector<std::string> Arguments(int argc, char** argv);

// std::fopen of the file of that name, however it is spelt.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// The UTF-8 text in the ANSI code page, in *ansi; false where a character of it
// has no place there. On Windows, the system's; elsewhere the launcher's
// stand-in takes UTF-8, and the text stays as it is.
bool ToAnsi(const std::string& text, std::string* ansi);

// The folder an environment variable names (read wide on Windows), or an empty
// path where it is not set.
std::filesystem::path FolderVariable(const char* name);
