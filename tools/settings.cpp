// settings.cpp - reading, checking and writing the settings slot's text.
#include "settings.h"

#include <algorithm>
#include <iterator>

#include "slots.h"

namespace {

// Names match exactly, case included. The result points into kSettings itself, because callers
// subtract kSettings from it to index SettingValues; a pointer to a copy would break that.
const Setting* Find(std::string_view name) {
    const Setting* s = std::find_if(std::begin(kSettings), std::end(kSettings),
                                    [&](const Setting& s) { return name == s.name; });
    return s == std::end(kSettings) ? nullptr : s;
}

// The word that turns a switch on.
constexpr const char* Word(const Setting& s) {
    return s.word != nullptr ? s.word : "on";
}

// The longest value of each setting.
constexpr std::size_t Longest(const Setting& s) {
    switch (s.kind) {
    case SettingKind::Folder:
        return JRE_MAX_FOLDER;
    case SettingKind::Version:
        return 3;
    case SettingKind::Switch:
        return std::char_traits<char>::length(Word(s));
    case SettingKind::URL:
        return JRE_MAX_URL;
    case SettingKind::Caption:
        return JRE_MAX_CAPTION;
    case SettingKind::Name:
        return JRE_MAX_INSTANCE;
    case SettingKind::Call:
        return JRE_MAX_INSTANCE_CALL;
    case SettingKind::AppId:
        return JRE_MAX_APP_ID;
    case SettingKind::File:
        return JRE_MAX_FOLDER;
    case SettingKind::Codes:
        return JRE_MAX_RESTART;
    }
    return 0;
}

// Every setting on with its longest value, as WriteSettings writes them.
constexpr std::size_t LongestText() {
    std::size_t size = 0;
    // The two ones are '=' and '\n': min-java=999 takes 8 + 1 + 3 + 1 = 13 bytes.
    for (const Setting& s : kSettings)
        size += std::char_traits<char>::length(s.name) + 1 + Longest(s) + 1;
    return size;
}
// Strictly less, so at least one byte is left for the NUL that SlotText in stamp.cpp looks for;
// PutSlot there copies the text relying on this bound.
static_assert(LongestText() < JRE_SETTINGS_SIZE, "every valid text fits the settings slot");

// Why value, which is not off, cannot be the setting's value ("" when it can).
std::string Refusal(const Setting& s, std::string_view value) {
    switch (s.kind) {
    case SettingKind::Folder:
        if (value.size() > JRE_MAX_FOLDER)
            return "must be a folder name of at most " + std::to_string(JRE_MAX_FOLDER) + " characters";
        if (!JRE_IsRuntimeFolder(value.data(), value.size()))
            return "must be a folder relative to the program's folder, such as runtime or "
                   "..\\jre (no drive, no leading \\ or /, no control characters)";
        return "";
    case SettingKind::Version:
        if (value.size() > 3 || value[0] == '0' ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "must be a Java version from 1 to 999, such as 11";
        return "";
    case SettingKind::Switch:
        return value == Word(s) ? "" : std::string("must be ") + Word(s) + " or off";
    case SettingKind::URL:
        if (value.size() > JRE_MAX_URL)
            return "must be a URL of at most " + std::to_string(JRE_MAX_URL) + " characters";
        if (!JRE_IsJavaURL(value.data(), value.size()))
            return "must be an http:// or https:// URL with a host, such as https://example.com/java "
                   "(printable ASCII, no blanks, quotes, backslashes or <>^`{|})";
        return "";
    case SettingKind::Caption:
        if (!JRE_IsCaption(value.data(), value.size()))
            return "must be 1 to " + std::to_string(JRE_MAX_CAPTION) +
                   " bytes of UTF-8 without control characters (a Cyrillic letter takes two)";
        return "";
    case SettingKind::Name:
        if (!JRE_IsInstanceName(value.data(), value.size()))
            return "must be 1 to " + std::to_string(JRE_MAX_INSTANCE) + " letters, digits, '.', '-' or '_'";
        return "";
    case SettingKind::Call:
        if (!JRE_IsInstanceCall(value.data(), value.size()))
            return "must be a class and its method, such as com.example.Main.open, of at most " +
                   std::to_string(JRE_MAX_INSTANCE_CALL) + " bytes of UTF-8 (Java names between dots)";
        return "";
    case SettingKind::AppId:
        if (!JRE_IsAppId(value.data(), value.size()))
            return "must be an AppUserModelID such as Example.MyApp or Example.MyApp.Viewer.2: at most " +
                   std::to_string(JRE_MAX_APP_ID) +
                   " characters, two or more parts between dots, each of ASCII letters, digits, '-' and '_' "
                   "(no blanks)";
        return "";
    case SettingKind::File:
        if (!JRE_IsLogFile(value.data(), value.size()))
            return "must be a file's path of at most " + std::to_string(JRE_MAX_FOLDER) +
                   " characters without control characters, such as %LOCALAPPDATA%\\MyApp\\MyApp.log";
        return "";
    case SettingKind::Codes:
        if (!JRE_IsRestartCodes(value.data(), value.size()))
            return "must be one to eight exit statuses from 1 to 255 between commas, such as 23 or 23,24";
        return "";
    }
    return "";
}

}  // namespace

std::string AssignSetting(SettingValues* values, std::string_view assignment) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos)
        return "'" + std::string(assignment) + "' is not name=value";
    const std::string_view name = assignment.substr(0, equals);
    std::string_view value = assignment.substr(equals + 1);
    const Setting* s = Find(name);
    if (!s) {
        std::string known;
        for (const Setting& k : kSettings)
            known += std::string(known.empty() ? "" : ", ") + k.name;
        return "unknown setting '" + std::string(name) + "' (the settings are " + known + ")";
    }
    // Turned into the empty value before Refusal could see it, so off works for every kind, even
    // where it would pass as a folder name or a caption.
    if (value == "off")
        value = {};
    if (!value.empty()) {
        const std::string why = Refusal(*s, value);
        if (!why.empty())
            return std::string(s->name) + " " + why + ", not '" + std::string(value) + "'";
    }
    (*values)[s - kSettings] = value;
    return "";
}

SettingValues ReadSettings(std::string_view text, std::vector<std::string>* ignored) {
    SettingValues values;
    while (!text.empty()) {
        // A last line without '\n' ends at the end of the text. In "chdir=on\nmin-java=11" the
        // first round takes 8 characters and removes 9; the second takes 11 and the cap below
        // keeps the removal at 11.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // As in the launcher, a line for a setting turns it off unless its value is
        // valid; "off", which the tool takes but never writes, is none.
        const std::size_t equals = line.find('=');
        const Setting* s = equals == std::string_view::npos ? nullptr : Find(line.substr(0, equals));
        const std::string_view value = s ? line.substr(equals + 1) : std::string_view();
        const bool valid = s && !value.empty() && Refusal(*s, value).empty();
        // An invalid line also clears what an earlier one set: min-java=11 followed by min-java=08
        // leaves the setting off, and only the second line goes to *ignored.
        if (s)
            values[s - kSettings] = valid ? value : std::string_view();
        if (!valid)
            ignored->emplace_back(line);
    }
    return values;
}

std::string WriteSettings(const SettingValues& values) {
    std::string text;
    // Lines come out in table order whatever order they were read in. Values are not checked again
    // here, so they must come from ReadSettings or AssignSetting for the text to fit.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!values[i].empty())
            text += std::string(kSettings[i].name) + "=" + values[i] + "\n";
    return text;
}
