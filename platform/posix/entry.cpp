// entry.cpp - the process entry of the POSIX host build. It plays the part of
// the Windows C runtime's GUI start-up: the program's own arguments are
// ignored, as the Windows program ignores its command line.
#include "win32.h"

int main() {
    char noCommandLine[] = "";
    return WinMain(nullptr, nullptr, noCommandLine, 1);
}
