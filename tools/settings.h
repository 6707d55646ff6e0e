// settings.h - the packager's settings as jvmstub-stamp reads, checks and writes
// them: the text of the launcher's settings slot, one "name=value" line for each
// setting that is on (slots.h describes the format).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What values a setting takes.
enum class SettingKind {
    Folder,   // a folder relative to the program's own folder
    Version,  // a Java version, 1 to 999
    Switch,   // on, or the setting's own word
    URL,      // an http:// or https:// URL
    Caption,  // a box caption
    Name,     // a single-instance name
    Call,     // a Java class and method, CLASS.METHOD
    AppId,    // an AppUserModelID, Company.Product
    File,     // a file's path, expanded as the command line is
    Codes,    // exit statuses, CODE[,CODE...]
};

struct Setting {
    const char* name;
    SettingKind kind;
    const char* word = nullptr;  // Switch: the value that turns it on, when not "on"
};

// In the order they are shown and written.
constexpr Setting kSettings[] = {
    {"runtime",   SettingKind::Folder},
    {"min-java",  SettingKind::Version},
    {"chdir",     SettingKind::Switch},
    {"pass-args", SettingKind::Switch},
    {"status",    SettingKind::Switch, "java"},
    {"report",    SettingKind::Switch},
    {"java-url",  SettingKind::URL},
    {"caption",   SettingKind::Caption},
    {"cache",     SettingKind::Switch},
    {"java-main", SettingKind::Switch},
    {"options-file", SettingKind::Switch},
    {"single-instance", SettingKind::Name},
    {"instance-call", SettingKind::Call},
    {"expand",    SettingKind::Switch},
    {"app-id",    SettingKind::AppId},
    {"log",       SettingKind::File},
    {"restart",   SettingKind::Codes},
};

// The value of each setting of kSettings, in that order; empty when it is off.
using SettingValues = std::array<std::string, std::size(kSettings)>;

// The place of the setting `name` in kSettings (for names the table holds).
constexpr std::size_t SettingIndex(std::string_view name) {
    std::size_t i = 0;
    while (i < std::size(kSettings) && name != kSettings[i].name)
        ++i;
    return i;
}

// Reads a slot's text. A line that is not a known setting with a valid value
// leaves that setting off, as in the launcher, and is added to *ignored; of two
// lines for one setting the later one counts.
SettingValues ReadSettings(std::string_view text, std::vector<std::string>* ignored);

// The slot's text for values: one line, ended by '\n', per setting that is on;
// empty when every one is off. Any such text fits the settings slot.
std::string WriteSettings(const SettingValues& values);

// Applies one "name=value" assignment; an empty value or "off" turns the setting
// off. Returns "" on success, else why it is refused (values unchanged).
std::string AssignSetting(SettingValues* values, std::string_view assignment);
