// support.h - shared helpers of the unit tests: launcher state reset between
// tests, temporary folders, and scoped environment changes.
#pragma once

#include <cstdlib>
#include <string>

#include "jre.h"

// Puts every process-wide value of the launcher back to its state at start.
void ResetLauncher();

// A fresh folder under /tmp, removed with everything in it at scope end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // Writes `text` to `name` inside the folder (parents made) and returns its path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

// Sets (or, with null, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_;
};

std::string ReadFile(const std::string& path);

// A host path as the launcher sees it through the stand-in: '/' shown as '\'.
std::string WindowsPath(std::string path);

// Replaces the built-in command line for the scope; the slot is NUL-padded.
class ScopedCommandLine {
public:
    explicit ScopedCommandLine(const std::string& text);
    ~ScopedCommandLine();

private:
    char saved_[JRE_COMMAND_SIZE];
};
