// arguments.h - the tool's own arguments as UTF-8 text, for the values it writes
// as text of their own (the version strings), whatever the system's code page:
// arguments_posix.cpp takes them as the system gives them, arguments_win32.cpp
// reads the wide command line.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, UTF-8.
std::vector<std::string> TextArguments(int argc, char** argv);
