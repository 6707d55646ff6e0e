// check.h - what jvmstub-stamp warns about in a command line: text that the
// launcher accepts but that cannot work as meant with a current VM (the 1.2
// option language): quotes, options of the java program that the VM refuses,
// -jar, argument files, class-path wildcards, the other system's class-path
// separator and, on Linux, backslashes in it, a main class that looks like a
// path split at a blank, a missing main class, %EXEDIR% or %EXEFILE% where
// nothing expands them, and where the program's folder would split a path list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings.h"

// The warnings for text, one line each, each naming the element and saying what
// to write instead; none when the text is fine. separator is the class-path
// separator of the program's system (';' for Windows, ':' for Linux). With
// javaMain (the java-main setting on) -jar, -m and --module, -splash:, and the
// java program's spaced forms of the module options and --class-path, are fine;
// expand tells whether the launcher replaces %NAME% in the text (expand=on);
// folder is the program's folder, which must not hold the separator where
// %EXEDIR% stands in a path list (pathlists.h).
std::vector<std::string> CheckCommandLine(const std::string& text, char separator, bool javaMain = false,
                                          bool expand = false, const std::string& folder = "");

// The warnings for the text of an options file (optionsfile.h), each naming its
// line: a line the launcher refuses (and with it the whole file), and a VM
// option the VM refuses.
std::vector<std::string> CheckOptionsFile(const std::string& text);

// The warnings for settings that work against each other: chdir=on with
// pass-args=on, which makes the program's own arguments name files beside the
// program instead of where it was started.
std::vector<std::string> CheckSettings(const SettingValues& values);

// With cache=on, a warning where the runtime beside the program (the runtime
// setting's folder, else runtime or jre, in `programFolder`) has no base class
// archive beside its VM library, so that Java 17 to 24 (and 25 without
// bin\java.exe) take no cache there.
std::vector<std::string> CheckCacheRuntime(const std::filesystem::path& programFolder, const SettingValues& values);

// A warning where the runtime beside the program (found as for CheckCacheRuntime)
// is built for another processor than the program's (`program`, its PE header's
// machine field): the launcher cannot load it and passes over it.
std::vector<std::string> CheckRuntimeMachine(const std::filesystem::path& programFolder, const SettingValues& values,
                                             std::uint64_t program);
