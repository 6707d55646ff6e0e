// arguments_posix.cpp - the tool's arguments on Linux, whose programs are handed
// UTF-8 text in the locales of today: taken as they are.
#include "arguments.h"

std::vector<std::string> TextArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}
