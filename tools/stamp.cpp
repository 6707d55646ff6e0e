// stamp.cpp - jvmstub-stamp, the packager's tool: shows or replaces the command
// line built into a launcher executable (ELF or PE), in place or in a copy.
// Every refusal exits with status 2 and leaves the files as they were.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "slot.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] = "usage: jvmstub-stamp show FILE | jvmstub-stamp set [-o OUT] FILE TEXT";

// A refusal: its message goes to stderr and the tool exits with status 2.
struct Failure {
    std::string message;
};

Failure FileFailure(const std::string& path, const std::string& what, const std::string& why) {
    return {path + ": " + what + ": " + why};
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        throw FileFailure(path, "cannot read", error.message());
    if (!fs::is_regular_file(status))
        throw FileFailure(path, "cannot read", "not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw FileFailure(path, "cannot read", std::strerror(errno));
    std::vector<unsigned char> data;
    unsigned char chunk[1 << 16];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + count);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed)
        throw FileFailure(path, "cannot read", "read error");
    return data;
}

std::size_t SlotOf(const std::vector<unsigned char>& image, const std::string& path) {
    std::size_t offset;
    if (!FindSlot(image.data(), image.size(), &offset))
        throw Failure{path + ": no command-line slot: not an ELF or PE launcher with a " +
                      std::to_string(kSlotSize) + "-byte " + kSlotSection + " section"};
    return offset;
}

// A temporary file in the target's directory that disappears again unless it is
// renamed over the target, so a failed write never leaves it behind.
class TempFile {
public:
    explicit TempFile(const fs::path& target) {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        // Standard C++ has no exclusive create, so pick an unused random name; the
        // chance that another process takes it in between is negligible.
        std::random_device random;
        for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
            const std::string name = "." + target.filename().string() + ".stamp-" +
                                     std::to_string(random()) + std::to_string(random());
            const fs::path candidate = folder / name;
            std::error_code error;
            const bool taken = fs::exists(candidate, error);
            if (error)
                throw FileFailure(target.string(), "cannot write", error.message());
            if (taken)
                continue;
            file_ = std::fopen(candidate.string().c_str(), "wb");
            if (file_)
                path_ = candidate;
        }
        if (!file_)
            throw FileFailure(target.string(), "cannot write",
                              "cannot create a temporary file in " + folder.string() + ": " +
                                  std::strerror(errno));
    }
    ~TempFile() {
        if (file_)
            std::fclose(file_);
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Writes data, gives the file perms and renames it over target.
    void Commit(const std::vector<unsigned char>& data, fs::perms perms, const fs::path& target) {
        const bool written = std::fwrite(data.data(), 1, data.size(), file_) == data.size();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!written || !closed)
            throw FileFailure(target.string(), "cannot write", std::strerror(errno));
        std::error_code error;
        fs::permissions(path_, perms, error);
        if (!error)
            fs::rename(path_, target, error);
        if (error)
            throw FileFailure(target.string(), "cannot write", error.message());
        path_.clear();
    }

private:
    fs::path path_;
    std::FILE* file_ = nullptr;
};

// Splits at blanks, as the launcher does, and skips the leading options with the
// value that follows -cp or -classpath: what remains begins with the main class
// (or the jar after -jar). True when something remains.
bool NamesMainClass(const std::string& text) {
    bool skipValue = false;
    std::size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string element = text.substr(start, end - start);
        start = end;
        if (skipValue)
            skipValue = false;
        else if (element[0] == '-')
            skipValue = element == "-cp" || element == "-classpath";
        else
            return true;
    }
    return false;
}

int Show(const std::string& path) {
    const std::vector<unsigned char> image = ReadFile(path);
    const unsigned char* slot = image.data() + SlotOf(image, path);
    const void* end = std::memchr(slot, '\0', kSlotSize);
    if (!end)
        throw Failure{path + ": the command-line slot holds no NUL-terminated text"};
    std::fwrite(slot, 1, static_cast<const unsigned char*>(end) - slot, stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0)
        throw Failure{std::string("cannot write the standard output: ") + std::strerror(errno)};
    return 0;
}

int Set(const std::string& input, const std::string& output, const std::string& text) {
    if (text.size() >= kSlotSize)
        throw Failure{"the command line is " + std::to_string(text.size()) +
                      " bytes; the slot holds at most " + std::to_string(kSlotSize - 1)};
    std::vector<unsigned char> image = ReadFile(input);
    const std::size_t offset = SlotOf(image, input);
    std::fill_n(image.begin() + offset, kSlotSize, 0);
    std::copy(text.begin(), text.end(), image.begin() + offset);

    std::error_code error;
    const fs::perms perms = fs::status(input, error).permissions();
    if (error)
        throw FileFailure(input, "cannot read", error.message());
    TempFile temp(output);
    temp.Commit(image, perms, output);

    if (!NamesMainClass(text))
        std::fputs("jvmstub-stamp: warning: the command line names no main class after its options\n",
                   stderr);
    return 0;
}

// The arguments are taken by position: TEXT is the last and often begins with '-'.
int Run(const std::vector<std::string>& args) {
    const bool set = !args.empty() && args[0] == "set";
    if (args.size() == 2 && args[0] == "show")
        return Show(args[1]);
    if (set && args.size() == 3 && args[1] != "-o")
        return Set(args[1], args[1], args[2]);
    if (set && args.size() == 5 && args[1] == "-o")
        return Set(args[3], args[2], args[4]);
    throw Failure{kUsage};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "jvmstub-stamp: %s\n", failure.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jvmstub-stamp: %s\n", error.what());
    }
    return 2;
}
