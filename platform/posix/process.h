// process.h - the POSIX stand-in's record of the process's arguments, from which
// GetCommandLineW builds the command line a Windows program would get.
#pragma once

// Keeps argv (argc entries) as the program's arguments, argv[0] its name.
void RecordArguments(int argc, const char* const* argv);
