// stamp.cpp - jvmstub-stamp, the packager's tool: shows, checks or replaces the
// command line and the settings built into a launcher executable (ELF or PE), in
// place or in a copy. Every refusal exits with status 2 and leaves the files as
// they were; a warning leaves the exit status 0.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "check.h"
#include "pe.h"
#include "settings.h"
#include "slot.h"
#include "slots.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: jvmstub-stamp show FILE\n"
    "       jvmstub-stamp check FILE\n"
    "       jvmstub-stamp set [-o OUT] [--unsign] FILE TEXT\n"
    "       jvmstub-stamp settings [-o OUT] [--unsign] FILE NAME=VALUE...";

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

// A launcher read from its file: the image and where its slots lie.
struct Launcher {
    std::string path;
    std::vector<unsigned char> image;
    std::size_t command = 0;
    std::size_t settings = 0;
    bool hasSettings = false;  // launchers built before the settings existed have none
    bool pe = false;
    PeHeaders headers{};
};

Launcher Load(const std::string& path) {
    Launcher l{path, ReadFile(path)};
    if (!FindSlot(l.image.data(), l.image.size(), JRE_COMMAND_SECTION, JRE_COMMAND_SIZE, &l.command))
        throw Failure{path + ": no command-line slot: not an ELF or PE launcher with a " +
                      std::to_string(JRE_COMMAND_SIZE) + "-byte " + JRE_COMMAND_SECTION + " section"};
    l.hasSettings = FindSlot(l.image.data(), l.image.size(), JRE_SETTINGS_SECTION,
                             JRE_SETTINGS_SIZE, &l.settings);
    l.pe = ReadPeHeaders(l.image.data(), l.image.size(), &l.headers);
    return l;
}

std::string SlotText(const Launcher& l, std::size_t offset, std::size_t size, const char* what) {
    const unsigned char* slot = l.image.data() + offset;
    const void* end = std::memchr(slot, '\0', size);
    if (!end)
        throw Failure{l.path + ": the " + what + " slot holds no NUL-terminated text"};
    return std::string(slot, static_cast<const unsigned char*>(end));
}

std::string CommandText(const Launcher& l) {
    return SlotText(l, l.command, JRE_COMMAND_SIZE, "command-line");
}

// The settings and, in *ignored, the slot's lines that set nothing.
SettingValues SettingsOf(const Launcher& l, std::vector<std::string>* ignored) {
    return ReadSettings(SlotText(l, l.settings, JRE_SETTINGS_SIZE, "settings"), ignored);
}

// The settings for the command line's warnings; none from a launcher without
// the slot or with a damaged one, which show and check report.
SettingValues SettingsIfAny(const Launcher& l) {
    if (!l.hasSettings || !std::memchr(l.image.data() + l.settings, '\0', JRE_SETTINGS_SIZE))
        return {};
    std::vector<std::string> ignored;
    return SettingsOf(l, &ignored);
}

void PutSlot(Launcher* l, std::size_t offset, std::size_t size, const std::string& text) {
    std::fill_n(l->image.begin() + offset, size, 0);
    std::copy(text.begin(), text.end(), l->image.begin() + offset);
}

void Warn(const std::string& text) {
    std::fprintf(stderr, "jvmstub-stamp: warning: %s\n", text.c_str());
}

void WarnIgnored(const Launcher& l, const std::vector<std::string>& ignored) {
    for (const std::string& line : ignored)
        Warn(l.path + ": the settings slot's line '" + line +
             "' sets nothing; the launcher ignores it");
}

// The command line's warnings, checked as the settings have the launcher read
// it, and those of the settings themselves.
void WarnLauncher(const Launcher& l, const std::string& text, const SettingValues& values) {
    const bool javaMain = !values[SettingIndex("java-main")].empty();
    const bool expand = !values[SettingIndex("expand")].empty();
    for (const std::string& warning : CheckCommandLine(text, l.pe ? ';' : ':', javaMain, expand))
        Warn(warning);
    for (const std::string& warning : CheckSettings(values))
        Warn(warning);
}

void Flush() {
    if (std::fflush(stdout) != 0)
        throw Failure{std::string("cannot write the standard output: ") + std::strerror(errno)};
}

// Where and how a changed launcher is written.
struct Output {
    std::string path;     // the input file itself when empty
    bool unsign = false;  // a signature may be removed
};

// An Authenticode signature covers the whole image, so any change breaks it:
// it is removed only when asked for. Then the checksum, when the header carries
// one, is made true again.
void KeepPeHeaders(Launcher* l, const Output& out) {
    if (!l->pe)
        return;
    const Bytes b{l->image.data(), l->image.size()};
    const std::uint64_t at = l->headers.checksum;
    const bool checksum = Read(b, at, 4) != 0;
    const std::uint64_t entry = l->headers.certificates;
    if (entry && (Read(b, entry, 4) || Read(b, entry + 4, 4))) {
        if (!out.unsign)
            throw Failure{l->path + ": the file is signed, and a change breaks its signature: "
                                    "stamp the unsigned launcher and sign afterwards, or give "
                                    "--unsign to remove the signature"};
        // The table is not part of any section; signing tools append it to the file.
        const std::uint64_t start = Read(b, entry, 4), size = Read(b, entry + 4, 4);
        std::fill_n(l->image.begin() + entry, 8, 0);
        if (start >= l->headers.dataEnd && start + size == l->image.size())
            l->image.resize(start);
    }
    if (!checksum)
        return;
    const std::uint32_t sum = PeChecksum(l->image.data(), l->image.size(), at);
    for (int i = 0; i < 4; ++i)
        l->image[at + i] = static_cast<unsigned char>(sum >> 8 * i);
}

void Save(Launcher* l, const Output& out) {
    const std::string target = out.path.empty() ? l->path : out.path;
    std::error_code error;
    const fs::file_status existing = fs::status(target, error);
    // A read-only file is one its owner may not write (on Windows: the attribute).
    if (!error && fs::is_regular_file(existing) &&
        (existing.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw FileFailure(target, "cannot write", "the file is read-only");
    KeepPeHeaders(l, out);
    const fs::perms perms = fs::status(l->path, error).permissions();
    if (error)
        throw FileFailure(l->path, "cannot read", error.message());
    TempFile temp(target);
    temp.Commit(l->image, perms, target);
}

int Show(const std::string& path) {
    const Launcher l = Load(path);
    const std::string command = CommandText(l);
    std::vector<std::string> ignored;
    const SettingValues values = l.hasSettings ? SettingsOf(l, &ignored) : SettingValues{};
    std::printf("%s\n", command.c_str());
    for (std::size_t i = 0; l.hasSettings && i < values.size(); ++i)
        std::printf("%s=%s\n", kSettings[i].name, values[i].empty() ? "off" : values[i].c_str());
    Flush();
    if (!l.hasSettings)
        std::fprintf(stderr, "jvmstub-stamp: %s: no settings slot (a launcher built before the "
                             "settings existed); every setting is off\n", path.c_str());
    WarnIgnored(l, ignored);
    return 0;
}

// The options file beside the launcher (MyApp.vmoptions for MyApp.exe), checked
// as the launcher reads it with options-file=on.
void WarnOptionsFile(const Launcher& l) {
    const std::string file = fs::path(l.path).replace_extension(".vmoptions").string();
    std::error_code error;
    if (!fs::exists(file, error))
        return;
    std::vector<std::string> ignored;
    const SettingValues values = l.hasSettings ? SettingsOf(l, &ignored) : SettingValues{};
    if (values[SettingIndex("options-file")].empty()) {
        Warn(file + ": options-file is off, so the launcher ignores this file");
        return;
    }
    std::vector<unsigned char> text;
    try {
        text = ReadFile(file);
    } catch (const Failure& failure) {
        Warn(failure.message + "; the launcher does not start");
        return;
    }
    for (const std::string& warning : CheckOptionsFile(std::string(text.begin(), text.end())))
        Warn(file + ", " + warning);
}

int Check(const std::string& path) {
    const Launcher l = Load(path);
    const std::string text = CommandText(l);
    // A launcher never stamped would show its users a class they do not have.
    if (text == JRE_SAMPLE_COMMAND)
        Warn(path + ": the command line is still the built-in sample's, which runs "
                    "com.zentrel.gui.ZentrelGUI from Zentrel.jar; stamp your application's with set");
    WarnLauncher(l, text, SettingsIfAny(l));
    WarnOptionsFile(l);
    for (const std::string& warning : CheckCacheRuntime(fs::path(l.path).parent_path().string(), SettingsIfAny(l)))
        Warn(path + ": " + warning);
    if (l.hasSettings) {
        std::vector<std::string> ignored;
        SettingsOf(l, &ignored);
        WarnIgnored(l, ignored);
    }
    return 0;
}

int Set(const std::string& input, const Output& out, const std::string& text) {
    if (text.size() >= JRE_COMMAND_SIZE)
        throw Failure{"the command line is " + std::to_string(text.size()) +
                      " bytes; the slot holds at most " + std::to_string(JRE_COMMAND_SIZE - 1)};
    Launcher l = Load(input);
    const SettingValues values = SettingsIfAny(l);
    PutSlot(&l, l.command, JRE_COMMAND_SIZE, text);
    Save(&l, out);
    WarnLauncher(l, text, values);
    return 0;
}

int Settings(const std::string& input, const Output& out, const std::vector<std::string>& assignments) {
    Launcher l = Load(input);
    if (!l.hasSettings)
        throw Failure{input + ": no settings slot: a launcher built before the settings existed "
                              "takes none; stamp a newer launcher"};
    std::vector<std::string> ignored;
    SettingValues values = SettingsOf(l, &ignored);
    for (const std::string& assignment : assignments) {
        const std::string why = AssignSetting(&values, assignment);
        if (!why.empty())
            throw Failure{why};
    }
    PutSlot(&l, l.settings, JRE_SETTINGS_SIZE, WriteSettings(values));
    Save(&l, out);
    for (const std::string& line : ignored)
        Warn(input + ": the settings slot's line '" + line + "' set nothing and is dropped");
    for (const std::string& warning : CheckSettings(values))
        Warn(warning);
    return 0;
}

// The arguments are taken by position: the options come before FILE, and TEXT,
// which often begins with '-', is the last.
int Run(const std::vector<std::string>& args) {
    const std::string command = args.empty() ? "" : args[0];
    if (args.size() == 2 && command == "show")
        return Show(args[1]);
    if (args.size() == 2 && command == "check")
        return Check(args[1]);
    if (command == "set" || command == "settings") {
        Output out;
        std::size_t i = 1;
        for (; i < args.size(); ++i) {
            if (args[i] == "--unsign")
                out.unsign = true;
            else if (args[i] == "-o" && i + 1 < args.size())
                out.path = args[++i];
            else
                break;
        }
        const std::vector<std::string> rest(args.begin() + i, args.end());
        if (command == "set" && rest.size() == 2)
            return Set(rest[0], out, rest[1]);
        if (command == "settings" && rest.size() >= 2)
            return Settings(rest[0], out, {rest.begin() + 1, rest.end()});
    }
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
