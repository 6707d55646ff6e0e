// support.cpp - the shared helpers of the unit tests (see support.h).
#include "support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules.h"
#include "registry.h"

void ResetLauncher() {
    consoleapp = true;
    USING_JDK = false;
    heapoptsJre = HeapOptions{};
    std::free(props);
    props = nullptr;
    numProps = maxProps = 0;
    std::free(options);
    options = nullptr;
    numOptions = maxOptions = 0;
    ResetRegistry();
    OverrideModuleFileName(nullptr);
}

TempDir::TempDir() {
    char pattern[] = "/tmp/jvmstub-test-XXXXXX";
    path_ = mkdtemp(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

ScopedCommandLine::ScopedCommandLine(const std::string& text) {
    std::memcpy(saved_, commandLine, sizeof saved_);
    std::memset(commandLine, 0, sizeof commandLine);
    std::memcpy(commandLine, text.data(), std::min(text.size(), sizeof commandLine - 1));
}

ScopedCommandLine::~ScopedCommandLine() {
    std::memcpy(commandLine, saved_, sizeof saved_);
}
