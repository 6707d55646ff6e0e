// modules.h - test seams of the POSIX stand-in: the program file name that
// GetModuleFileNameA reports, so tests can place the program anywhere, and the
// count of files left open.
#pragma once

// From now on GetModuleFileNameA reports `windowsPath` as the program's own
// file name; null goes back to the real one.
void OverrideModuleFileName(const char* windowsPath);

// The number of files opened by CreateFileA and not yet closed.
int OpenFiles();

// What GetLastError reports next, for the stand-in's other calls.
void SetLastErrorCode(unsigned error);
