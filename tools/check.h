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
#include <utility>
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

// The runtime beside the program as the launcher first looks for it (the
// runtime setting's folder, else runtime or jre, in `programFolder`, holding
// bin\server\jvm.dll or bin\client\jvm.dll): its Java version from its
// release file ("1.8.0_292" is 8), and its folder as stamped in *folder. 0
// where there is none, or its version is not known.
int RuntimeBesideVersion(const std::filesystem::path& programFolder, const SettingValues& values,
                         std::string* folder);

// The warnings for the manifest's choices (as ManifestChoices gives them) with
// the runtime of Java `version` in `folder` beside the program (0: none known):
// per-monitor DPI awareness with Java 8 or older, which does not scale its
// windows, and the UTF-8 code page with a runtime that does not take it (Java
// 8 or older, docs/windows.md says why); and, for elevation, what users see at
// each start.
std::vector<std::string> CheckManifest(const std::vector<std::pair<std::string, std::string>>& choices, int version,
                                       const std::string& folder);

// A warning where the manifest asks for an administrator's rights and
// options-file is on: the elevated program also reads the user's own options
// file, which any of the user's programs may write.
std::vector<std::string> CheckElevatedOptions(const std::vector<std::pair<std::string, std::string>>& choices,
                                              const SettingValues& values);

// With log=FILE, a warning where the launcher keeps no log: %NAME% without
// expand=on, a path that is not fully qualified, or a folder that a user cannot
// write (below Program Files or Windows; the program's own, %EXEDIR%, as
// `programFolder` names it, and in any case once installed there).
std::vector<std::string> CheckLogFile(const std::string& programFolder, const SettingValues& values);

// With restart=CODE[,...] holding 1 and status not java: a run that ends
// without System.exit ends with status 1, which then starts it again.
std::vector<std::string> CheckRestart(const SettingValues& values);

// A warning where the runtime beside the program (found as for CheckCacheRuntime)
// is built for another processor than the program's (`program`, its PE header's
// machine field): the launcher cannot load it and passes over it.
std::vector<std::string> CheckRuntimeMachine(const std::filesystem::path& programFolder, const SettingValues& values,
                                             std::uint64_t program);
