// stamp.cpp - jvmstub-stamp, the packager's tool: shows, checks or replaces the
// command line and the settings built into a launcher executable (ELF or PE), in
// place or in a copy. Every refusal exits with status 2 and leaves the files as
// they were; a warning leaves the exit status 0, except that of check --strict,
// which is then 1.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "check.h"
#include "embed.h"
#include "manifest.h"
#include "pe.h"
#include "resources.h"
#include "settings.h"
#include "slot.h"
#include "slots.h"
#include "system.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: jvmstub-stamp show FILE\n"
    "       jvmstub-stamp check [--strict] FILE\n"
    "       jvmstub-stamp set [-o OUT] [--unsign] FILE TEXT\n"
    "       jvmstub-stamp settings [-o OUT] [--unsign] FILE NAME=VALUE...\n"
    "       jvmstub-stamp icon [-o OUT] [--unsign] FILE ICON.ico\n"
    "       jvmstub-stamp version [-o OUT] [--unsign] FILE NAME=VALUE...\n"
    "       jvmstub-stamp embed [-o OUT] [--unsign] [--positions] FILE APP.jar\n"
    "       jvmstub-stamp manifest [-o OUT] [--unsign] FILE dpi=permonitorv2|system|unaware utf8=on|off\n"
    "                              elevation=asInvoker|highestAvailable|requireAdministrator...";

// A refusal: its message goes to stderr and the tool exits with status 2.
struct Failure {
    std::string message;
};

Failure FileFailure(const std::string& path, const std::string& what, const std::string& why) {
    return {path + ": " + what + ": " + why};
}

// A file's name given as UTF-8.
fs::path PathOf(const std::string& name) {
    return fs::u8path(name);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(PathOf(path), error);
    if (error)
        throw FileFailure(path, "cannot read", error.message());
    if (!fs::is_regular_file(status))
        throw FileFailure(path, "cannot read", "not a regular file");
    std::FILE* file = OpenFile(PathOf(path), "rb");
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
            const std::string name = "." + target.filename().u8string() + ".stamp-" +
                                     std::to_string(random()) + std::to_string(random());
            const fs::path candidate = folder / PathOf(name);
            std::error_code error;
            const bool taken = fs::exists(candidate, error);
            if (error)
                throw FileFailure(target.u8string(), "cannot write", error.message());
            if (taken)
                continue;
            file_ = OpenFile(candidate, "wb");
            if (file_)
                path_ = candidate;
        }
        if (!file_)
            throw FileFailure(target.u8string(), "cannot write",
                              "cannot create a temporary file in " + folder.u8string() + ": " +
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
            throw FileFailure(target.u8string(), "cannot write", std::strerror(errno));
        std::error_code error;
        fs::permissions(path_, perms, error);
        if (!error)
            fs::rename(path_, target, error);
        if (error)
            throw FileFailure(target.u8string(), "cannot write", error.message());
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

int warnings = 0;  // how many Warn has printed

void Warn(const std::string& text) {
    std::fprintf(stderr, "jvmstub-stamp: warning: %s\n", text.c_str());
    warnings++;
}

void WarnIgnored(const Launcher& l, const std::vector<std::string>& ignored) {
    for (const std::string& line : ignored)
        Warn(l.path + ": the settings slot's line '" + line +
             "' sets nothing; the launcher ignores it");
}

// The bytes after the launcher's image, which embed writes: [start, end), the
// signature that signing tools append after them not counted, nor the zeros
// (up to 7) they put before it to align it when nothing else is there.
struct Carried {
    std::size_t start, end;
};

Carried CarriedOf(const Launcher& l) {
    const std::size_t start = std::min(ImageEnd(l.image.data(), l.image.size()), l.image.size());
    std::size_t end = l.image.size();
    const Bytes b{l.image.data(), l.image.size()};
    const std::uint64_t signature = l.pe && l.headers.certificates ? Read(b, l.headers.certificates, 4) : 0;
    if (signature >= start && signature < end)
        end = static_cast<std::size_t>(signature);
    const bool padding = end - start < 8 && std::all_of(l.image.begin() + start, l.image.begin() + end,
                                                        [](unsigned char c) { return c == 0; });
    return {start, padding ? start : end};
}

// The jar the program carries, as ZipProblem finds it in the bytes after its image.
std::string CarriedZip(const Launcher& l, Zip* zip) {
    const Carried c = CarriedOf(l);
    return ZipProblem({l.image.data(), c.end}, c.start, zip);
}

// The command line's warnings, checked as the settings have the launcher read
// it in the folder of `path`, and those of the settings themselves.
void WarnLauncher(const Launcher& l, const std::string& path, const std::string& text, const SettingValues& values) {
    const bool javaMain = !values[SettingIndex("java-main")].empty();
    const bool expand = !values[SettingIndex("expand")].empty();
    std::error_code error;
    const std::string folder = fs::absolute(PathOf(path), error).parent_path().u8string();
    for (const std::string& warning : CheckCommandLine(text, l.pe ? ';' : ':', javaMain, expand, folder))
        Warn(warning);
    for (const std::string& warning : CheckSettings(values))
        Warn(warning);
}

void Flush() {
    if (std::fflush(stdout) != 0)
        throw Failure{std::string("cannot write the standard output: ") + std::strerror(errno)};
}

// What show says the launcher carries: its icons, version strings and jar.
void ShowCarried(const Launcher& l) {
    std::vector<Resource> resources;
    if (l.pe && ReadResources(l.image, &resources).empty()) {
        for (const auto& string : VersionStrings(resources))
            std::printf("version %s=%s\n", string.first.c_str(), string.second.c_str());
        std::string xml;
        if (ReadManifest(resources, &xml).empty())
            for (const auto& choice : ManifestChoices(xml))
                std::printf("manifest %s=%s\n", choice.first.c_str(), choice.second.c_str());
        if (IconCount(resources) > 0)
            std::printf("icon: %zu images\n", IconCount(resources));
    }
    const Carried c = CarriedOf(l);
    Zip zip;
    if (c.end == c.start)
        return;
    if (!CarriedZip(l, &zip).empty()) {
        std::printf("after the image: %zu bytes that are no jar\n", c.end - c.start);
        return;
    }
    std::printf("jar: %llu bytes, %llu entries\n", static_cast<unsigned long long>(zip.end - c.start),
                static_cast<unsigned long long>(zip.entries));
    const std::string why = PlacementProblem({l.image.data(), l.image.size()}, zip);
    if (!why.empty())
        Warn(l.path + ": " + why);
}

// Where and how a changed launcher is written.
struct Output {
    std::string path;        // the input file itself when empty
    bool unsign = false;     // a signature may be removed
    bool positions = false;  // embed: the jar's offsets as positions in the program
};

// An Authenticode signature covers the whole image, so any change breaks it:
// it is removed only when asked for, before the change.
void Unsign(Launcher* l, const Output& out) {
    if (!l->pe)
        return;
    const Bytes b{l->image.data(), l->image.size()};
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
}

// After a change the checksum, when the header carries one, is made true again.
void KeepPeHeaders(Launcher* l, const Output& out) {
    Unsign(l, out);
    if (!l->pe)
        return;
    const std::uint64_t at = l->headers.checksum;
    if (Read({l->image.data(), l->image.size()}, at, 4) == 0)
        return;
    const std::uint32_t sum = PeChecksum(l->image.data(), l->image.size(), at);
    for (int i = 0; i < 4; ++i)
        l->image[at + i] = static_cast<unsigned char>(sum >> 8 * i);
}

void Save(Launcher* l, const Output& out) {
    const std::string target = out.path.empty() ? l->path : out.path;
    std::error_code error;
    const fs::file_status existing = fs::status(PathOf(target), error);
    // A read-only file is one its owner may not write (on Windows: the attribute).
    if (!error && fs::is_regular_file(existing) &&
        (existing.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw FileFailure(target, "cannot write", "the file is read-only");
    KeepPeHeaders(l, out);
    const fs::perms perms = fs::status(PathOf(l->path), error).permissions();
    if (error)
        throw FileFailure(l->path, "cannot read", error.message());
    TempFile temp(PathOf(target));
    temp.Commit(l->image, perms, PathOf(target));
}

int Show(const std::string& path) {
    const Launcher l = Load(path);
    const std::string command = CommandText(l);
    std::vector<std::string> ignored;
    const SettingValues values = l.hasSettings ? SettingsOf(l, &ignored) : SettingValues{};
    std::printf("%s\n", command.c_str());
    for (std::size_t i = 0; l.hasSettings && i < values.size(); ++i)
        std::printf("%s=%s\n", kSettings[i].name, values[i].empty() ? "off" : values[i].c_str());
    ShowCarried(l);
    Flush();
    if (!l.hasSettings)
        std::fprintf(stderr, "jvmstub-stamp: %s: no settings slot (a launcher built before the "
                             "settings existed); every setting is off\n", path.c_str());
    WarnIgnored(l, ignored);
    return 0;
}

void Note(const std::string& text) {
    std::fprintf(stderr, "jvmstub-stamp: note: %s\n", text.c_str());
}

// The options file beside the launcher (MyApp.vmoptions for MyApp.exe) and this
// user's own (%APPDATA%\MyApp\MyApp.vmoptions), checked as the launcher reads
// them with options-file=on, which also names both places. Each program reads the file
// named after itself, so the other variant's (MyApp-console.vmoptions beside
// MyApp.exe, MyApp.vmoptions beside MyApp-console.exe) is mentioned: a warning
// where this program has none of its own.
void WarnOptionsFile(const Launcher& l) {
    const fs::path program = PathOf(l.path);
    const std::string file = fs::path(program).replace_extension(".vmoptions").u8string();
    std::error_code error;
    const bool exists = fs::exists(PathOf(file), error);
    const std::string stem = program.stem().u8string(), console = "-console";
    const bool isConsole =
        stem.size() > console.size() && stem.compare(stem.size() - console.size(), console.size(), console) == 0;
    const std::string otherStem = isConsole ? stem.substr(0, stem.size() - console.size()) : stem + console;
    const fs::path other = program.parent_path() / PathOf(otherStem + ".vmoptions");
    if (fs::exists(other, error)) {
        const std::string text = other.u8string() + ": the options file of " + otherStem +
                                 program.extension().u8string() + ", which this program does not read; it reads " +
                                 file + (exists ? "" : ", which is not there");
        exists ? Note(text) : Warn(text);
    }
    std::vector<std::string> ignored;
    const SettingValues values = l.hasSettings ? SettingsOf(l, &ignored) : SettingValues{};
    const bool on = !values[SettingIndex("options-file")].empty();
    if (on)
        Note("options-file=on: the launcher reads the VM options of " + file + ", then those of each user's " +
             "%APPDATA%\\" + stem + "\\" + stem + ".vmoptions");
    if (exists && !on)
        Warn(file + ": options-file is off, so the launcher ignores this file");
    // This user's own file too, where there is one.
    const fs::path appdata = FolderVariable("APPDATA");
    const fs::path user = appdata.empty() ? fs::path() : appdata / PathOf(stem) / PathOf(stem + ".vmoptions");
    for (const std::string& read : {exists && on ? file : "", on && fs::exists(user, error) ? user.u8string() : ""}) {
        if (read.empty())
            continue;
        std::vector<unsigned char> text;
        try {
            text = ReadFile(read);
        } catch (const Failure& failure) {
            Warn(failure.message + "; the launcher does not start");
            continue;
        }
        for (const std::string& warning : CheckOptionsFile(std::string(text.begin(), text.end())))
            Warn(read + ", " + warning);
    }
}

// The choices of the program's manifest; none for a program without one (an
// ELF program has none).
std::vector<std::pair<std::string, std::string>> ManifestChoicesOf(const Launcher& l) {
    std::vector<Resource> resources;
    std::string xml;
    if (!l.pe || !ReadResources(l.image, &resources).empty() || !ReadManifest(resources, &xml).empty())
        return {};
    return ManifestChoices(xml);
}

// The manifest's choices against the runtime beside the program.
void WarnManifest(const Launcher& l) {
    std::string folder;
    const int version = RuntimeBesideVersion(PathOf(l.path).parent_path(), SettingsIfAny(l), &folder);
    for (const std::string& warning : CheckManifest(ManifestChoicesOf(l), version, folder))
        Warn(l.path + ": " + warning);
    for (const std::string& warning : CheckElevatedOptions(ManifestChoicesOf(l), SettingsIfAny(l)))
        Warn(l.path + ": " + warning);
}

int Check(const std::string& path, bool strict) {
    const Launcher l = Load(path);
    const std::string text = CommandText(l);
    // A launcher never stamped would show its users a class they do not have.
    if (text == JRE_SAMPLE_COMMAND)
        Warn(path + ": the command line is still the built-in sample's, which runs "
                    "com.zentrel.gui.ZentrelGUI from Zentrel.jar; stamp your application's with set");
    WarnLauncher(l, path, text, SettingsIfAny(l));
    // Only check: the jar is embedded after the command line is set. The
    // launcher reads %EXEFILE% in any case of its letters.
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const Carried carried = CarriedOf(l);
    const bool own = upper.find("%EXEFILE%") != std::string::npos;
    const bool carries = carried.end > carried.start;
    Zip zip;
    const std::string why = carries ? CarriedZip(l, &zip) : "";
    const std::string placement = carries && why.empty() ? PlacementProblem({l.image.data(), l.image.size()}, zip) : "";
    if (own && !carries)
        Warn(path + ": the command line names %EXEFILE%, and the program carries no jar; embed "
                    "the application's with jvmstub-stamp embed " + path + " APP.jar");
    else if (own && !why.empty())
        Warn(path + ": the command line names %EXEFILE%, and the " + std::to_string(carried.end - carried.start) +
             " bytes after its image are no jar: " + why);
    if (!placement.empty())
        Warn(path + ": " + placement);
    WarnOptionsFile(l);
    for (const std::string& warning : CheckCacheRuntime(PathOf(l.path).parent_path(), SettingsIfAny(l)))
        Warn(path + ": " + warning);
    WarnManifest(l);
    std::error_code error;
    const std::string folder = fs::absolute(PathOf(path), error).parent_path().u8string();
    for (const std::string& warning : CheckLogFile(folder, SettingsIfAny(l)))
        Warn(path + ": " + warning);
    for (const std::string& warning : CheckRestart(SettingsIfAny(l)))
        Warn(path + ": " + warning);
    if (l.pe)
        for (const std::string& warning :
             CheckRuntimeMachine(PathOf(l.path).parent_path(), SettingsIfAny(l), l.headers.machine))
            Warn(path + ": " + warning);
    if (l.hasSettings) {
        std::vector<std::string> ignored;
        SettingsOf(l, &ignored);
        WarnIgnored(l, ignored);
    }
    return strict && warnings > 0 ? 1 : 0;
}

int Set(const std::string& input, const Output& out, const std::string& text) {
    if (text.size() >= JRE_COMMAND_SIZE)
        throw Failure{"the command line is " + std::to_string(text.size()) +
                      " bytes; the slot holds at most " + std::to_string(JRE_COMMAND_SIZE - 1)};
    Launcher l = Load(input);
    const SettingValues values = SettingsIfAny(l);
    PutSlot(&l, l.command, JRE_COMMAND_SIZE, text);
    Save(&l, out);
    WarnLauncher(l, out.path.empty() ? input : out.path, text, values);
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
    if (!l.pe && !values[SettingIndex("app-id")].empty())
        throw Failure{input + ": not a PE program: app-id is the identity the Windows taskbar knows a program by, "
                              "which a Linux program has none of"};
    PutSlot(&l, l.settings, JRE_SETTINGS_SIZE, WriteSettings(values));
    Save(&l, out);
    for (const std::string& line : ignored)
        Warn(input + ": the settings slot's line '" + line + "' set nothing and is dropped");
    for (const std::string& warning : CheckSettings(values))
        Warn(warning);
    return 0;
}

// Whether the program reads its text in UTF-8: a Windows program whose
// manifest sets the UTF-8 code page (utf8=on).
bool ReadsUtf8(const Launcher& l) {
    const auto choices = ManifestChoicesOf(l);
    return std::any_of(choices.begin(), choices.end(),
                       [](const auto& c) { return c.first == "utf8" && c.second == "on"; });
}

// The UTF-8 text of an argument as the launcher reads it: in the ANSI code
// page, which is UTF-8 itself where the program's manifest makes it so.
std::string Ansi(const std::string& text, const std::string& what, bool utf8) {
    std::string ansi;
    if (utf8)
        return text;
    if (!ToAnsi(text, &ansi))
        throw Failure{what + " '" + text + "' holds a character that the ANSI code page lacks, and the launcher "
                             "reads it in that code page (a Windows program reads UTF-8 after manifest utf8=on)"};
    return ansi;
}

// An assignment as the settings slot keeps it: a folder or a file in the ANSI
// code page, in which the launcher reads it; every other value as UTF-8 (a
// caption) or ASCII.
std::string SlotAssignment(const std::string& assignment, bool utf8) {
    const std::size_t equals = assignment.find('=');
    const std::size_t i = SettingIndex(std::string_view(assignment).substr(0, equals));
    if (equals == std::string::npos || i == std::size(kSettings) ||
        (kSettings[i].kind != SettingKind::Folder && kSettings[i].kind != SettingKind::File))
        return assignment;
    return assignment.substr(0, equals + 1) + Ansi(assignment.substr(equals + 1), kSettings[i].name, utf8);
}

// The launcher's resources, changed by `change` (which gives the whole message
// of a refusal) and written anew.
void ChangeResources(const std::string& input, const Output& out,
                     const std::function<std::string(std::vector<Resource>*)>& change,
                     const char* what = "icons and version strings are") {
    Launcher l = Load(input);
    if (!l.pe)
        throw Failure{input + ": not a PE program: " + what + " a Windows program's"};
    std::vector<Resource> resources;
    std::string why = ReadResources(l.image, &resources);
    if (!why.empty())
        throw Failure{input + ": " + why};
    why = change(&resources);
    if (!why.empty())
        throw Failure{why};
    Unsign(&l, out);
    Zip zip;
    const bool carries = CarriedZip(l, &zip).empty();
    why = WriteResources(&l.image, resources);
    if (!why.empty())
        throw Failure{input + ": " + why};
    // The jar after the image has moved with the sections before it; its
    // offsets are written again as they were, positions or not.
    const Carried moved = CarriedOf(l);
    why = carries ? PlaceZip(&l.image, moved.start, moved.end, zip.shift == 0) : "";
    if (!why.empty())
        throw Failure{input + ": its jar: " + why};
    Save(&l, out);
}

int Icon(const std::string& input, const Output& out, const std::string& icon) {
    const std::vector<unsigned char> ico = ReadFile(icon);
    ChangeResources(input, out, [&](std::vector<Resource>* r) {
        const std::string why = SetIcon(r, ico);
        return why.empty() ? why : icon + ": " + why;
    });
    return 0;
}

int Version(const std::string& input, const Output& out, const std::vector<std::string>& assignments) {
    ChangeResources(input, out, [&](std::vector<Resource>* r) {
        const std::string why = SetVersionStrings(r, assignments);
        return why.empty() ? why : input + ": " + why;
    });
    return 0;
}

// The manifest's choices, which Windows reads before the program runs, so that
// no setting in the slot could make them.
int Manifest(const std::string& input, const Output& out, const std::vector<std::string>& assignments) {
    ChangeResources(input, out, [&](std::vector<Resource>* r) {
        const std::string why = SetManifest(r, assignments);
        return why.empty() ? why : input + ": " + why;
    }, "the application manifest (DPI awareness, code page, elevation) is");
    const Launcher l = Load(out.path.empty() ? input : out.path);
    const std::string command = CommandText(l);
    const std::string runtime = SettingsIfAny(l)[SettingIndex("runtime")];
    if (ReadsUtf8(l) && (!JRE_IsUtf8(command.data(), command.size()) || !JRE_IsUtf8(runtime.data(), runtime.size())))
        Warn(l.path + ": the command line or the runtime folder holds text of the ANSI code page, which is not "
                      "UTF-8 and which the program now reads as UTF-8; stamp them again with set and settings");
    return 0;
}

// The jar follows the image, in place of the one it carried, its offsets written
// as a runtime reads them there: a jar is read from its end, so the program is
// still one. With --positions they are positions in the program, as unzip and a
// runtime that reads them from the file's first byte take them, and a signature
// after the jar then hides it from the runtime (check says so). A PE program is
// made of an even size, where the checksum's rules (Windows' and the signing
// tools') agree, by a zero byte before the jar, which its offsets take into
// account; after the jar it would stop a runtime finding a zip64 jar's records.
int Embed(const std::string& input, const Output& out, const std::string& jarPath) {
    Launcher l = Load(input);
    const std::vector<unsigned char> jar = ReadFile(jarPath);
    Zip zip;
    const std::string problem = ZipProblem({jar.data(), jar.size()}, 0, &zip);
    if (!problem.empty())
        throw Failure{jarPath + ": not a jar: " + problem};
    Unsign(&l, out);
    const Carried carried = CarriedOf(l);
    if (carried.end > carried.start && !CarriedZip(l, &zip).empty())
        throw Failure{input + ": " + std::to_string(carried.end - carried.start) +
                      " bytes after its image are no jar; the tool replaces only a jar it embedded"};
    const bool pad = l.pe && (carried.start + jar.size()) % 2 != 0;
    l.image.resize(carried.start + (pad ? 1 : 0));
    l.image.insert(l.image.end(), jar.begin(), jar.end());
    const std::string why = PlaceZip(&l.image, carried.start, l.image.size(), out.positions);
    if (!why.empty())
        throw Failure{jarPath + ": " + why};
    Save(&l, out);
    return 0;
}

// The arguments are taken by position: the options come before FILE, and TEXT,
// which often begins with '-', is the last.
int Run(const std::vector<std::string>& args) {
    const std::string command = args.empty() ? "" : args[0];
    if (args.size() == 2 && command == "show")
        return Show(args[1]);
    if (args.size() == 2 && command == "check")
        return Check(args[1], false);
    if (args.size() == 3 && command == "check" && args[1] == "--strict")
        return Check(args[2], true);
    if (command == "set" || command == "settings" || command == "icon" || command == "version" ||
        command == "embed" || command == "manifest") {
        Output out;
        std::size_t i = 1;
        for (; i < args.size(); ++i) {
            if (args[i] == "--unsign")
                out.unsign = true;
            else if (args[i] == "--positions" && command == "embed")
                out.positions = true;
            else if (args[i] == "-o" && i + 1 < args.size())
                out.path = args[++i];
            else
                break;
        }
        const std::vector<std::string> rest(args.begin() + i, args.end());
        if (command == "set" && rest.size() == 2)
            return Set(rest[0], out, Ansi(rest[1], "the command line", ReadsUtf8(Load(rest[0]))));
        if (command == "settings" && rest.size() >= 2) {
            const bool utf8 = ReadsUtf8(Load(rest[0]));
            std::vector<std::string> assignments;
            for (std::size_t j = 1; j < rest.size(); ++j)
                assignments.push_back(SlotAssignment(rest[j], utf8));
            return Settings(rest[0], out, assignments);
        }
        if (command == "icon" && rest.size() == 2)
            return Icon(rest[0], out, rest[1]);
        if (command == "version" && rest.size() >= 2)
            return Version(rest[0], out, {rest.begin() + 1, rest.end()});
        if (command == "embed" && rest.size() == 2)
            return Embed(rest[0], out, rest[1]);
        if (command == "manifest" && rest.size() >= 2)
            return Manifest(rest[0], out, {rest.begin() + 1, rest.end()});
    }
    throw Failure{kUsage};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(Arguments(argc, argv));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "jvmstub-stamp: %s\n", failure.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jvmstub-stamp: %s\n", error.what());
    }
    return 2;
}
