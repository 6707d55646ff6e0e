// entry.cpp - the process entry of the POSIX host build. It plays the part of
// the Windows C runtime's GUI start-up: the arguments are kept for
// GetCommandLineW, as Windows keeps a program's command line, and WinMain is
// given none of them.
#include "process.h"
#include "win32.h"

int main(int argc, char** argv) {
    RecordArguments(argc, argv);
    char noCommandLine[] = "";
    return WinMain(nullptr, nullptr, noCommandLine, 1);
}
