// modules.h - test seams of the POSIX stand-in: the program file name that
// GetModuleFileNameA reports, so tests can place the program anywhere, and the
// count of files left open; and what the stand-in's files share.
#pragma once

#include "win32.h"

// From now on GetModuleFileNameA reports `windowsPath` as the program's own
// file name; null goes back to the real one.
void OverrideModuleFileName(const char* windowsPath);

// The number of files opened by CreateFileA and not yet closed.
int OpenFiles();

// What GetLastError reports next, for the stand-in's other calls.
void SetLastErrorCode(unsigned error);

// An open file descriptor as a handle that CloseHandle closes, counted by
// OpenFiles.
HANDLE FileHandle(int file);

// What GetProcAddress gives for a name of the stand-in's KERNEL32.DLL
// (instance.cpp), or null.
FARPROC KernelAddress(const char* name);

// A connection to the pipe of that name ("\\.\pipe\NAME"), as CreateFileA makes it;
// INVALID_HANDLE_VALUE for another name, or where nobody listens.
HANDLE ConnectPipe(const char* name);
