// support.h - shared helpers of the unit tests: launcher state reset between
// tests, temporary folders, scoped environment changes, and a watch on the heap.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "jre.h"
#include "posix/hostpath.h"  // WindowsPath: a host path as the launcher sees it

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

// Makes `folder` the current directory for the scope, however the scope ends.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& folder);
    ~ScopedCurrentDir();

private:
    std::string old_;
};

std::string ReadFile(const std::string& path);


// Replaces the built-in command line for the scope; the slot is NUL-padded.
class ScopedCommandLine {
public:
    explicit ScopedCommandLine(const std::string& text);
    ~ScopedCommandLine();

private:
    char saved_[JRE_COMMAND_SIZE];
};

// calloc and free are replaced in the test program. They pass every call on and,
// while a HeapWatch exists, record what they see; calloc then also refuses
// (returns null for) every request of `refused` bytes, when that is not 0.
class HeapWatch {
public:
    explicit HeapWatch(std::size_t refused = 0);
    ~HeapWatch();
    // The sizes asked of calloc, in order.
    std::vector<std::size_t> Requests() const;
    // True when a block whose text was `text` has been released.
    bool Released(const std::string& text) const;
};
