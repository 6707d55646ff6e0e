// system_posix.cpp - jvmstub-stamp's system on POSIX hosts, where names are
// bytes: the arguments and names as they are, and the host build's ANSI code
// page is UTF-8 (its stand-in's), so text stays as it is.
#include "system.h"

#include <cstdlib>

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool ToAnsi(const std::string& text, std::string* ansi) {
    *ansi = text;
    return true;
}

std::filesystem::path FolderVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}
