// settings.cpp - the packager's settings slot and the program's own arguments:
// what a stamped launcher does beyond its built-in command line.
#include "jre.h"

#include <cstdlib>
#include <cstring>

// The packager's settings, written by jvmstub-stamp; all zero, every one is off.
__attribute__((section(JRE_SETTINGS_SECTION), used)) char settingsSlot[JRE_SETTINGS_SIZE] = {};
PackagerSettings packager = {};

struct SettingRow {
    const char* name;
    char* PackagerSettings::*text;              // a text that `valid` takes
    bool (*valid)(const char*, unsigned long);  // its rule, shared with jvmstub-stamp (slots.h)
    int PackagerSettings::*version;             // 1 to 999
    bool PackagerSettings::*on;                 // "on", or the row's own word
    const char* word = nullptr;
};

constexpr SettingRow SETTINGS[] = {
    {"runtime",   &PackagerSettings::runtime, JRE_IsRuntimeFolder, nullptr,                    nullptr},
    {"min-java",  nullptr,                    nullptr,             &PackagerSettings::minJava, nullptr},
    {"chdir",     nullptr,                    nullptr,             nullptr,                    &PackagerSettings::chdir},
    {"pass-args", nullptr,                    nullptr,             nullptr,                    &PackagerSettings::passArgs},
    {"status",    nullptr,                    nullptr,             nullptr,                    &PackagerSettings::javaStatus, "java"},
    {"report",    nullptr,                    nullptr,             nullptr,                    &PackagerSettings::report},
    {"java-url",  &PackagerSettings::javaURL, JRE_IsJavaURL,       nullptr,                    nullptr},
    {"caption",   &PackagerSettings::caption, JRE_IsCaption,       nullptr,                    nullptr},
    {"cache",     nullptr,                    nullptr,             nullptr,                    &PackagerSettings::cache},
    {"java-main", nullptr,                    nullptr,             nullptr,                    &PackagerSettings::javaMain},
    {"options-file", nullptr,                 nullptr,             nullptr,                    &PackagerSettings::optionsFile},
    {"single-instance", &PackagerSettings::instance, JRE_IsInstanceName, nullptr,            nullptr},
};

// Sets one setting from its value's `length` bytes; a bad value turns it off.
static void SetSetting(PackagerSettings* settings, const SettingRow& row, const char* value, std::size_t length) {
    if (row.text != nullptr) {
        std::free(settings->*row.text);
        settings->*row.text = row.valid(value, length) ? JRE_CopyString(value, length) : nullptr;
    } else if (row.version != nullptr) {
        int number = 0;
        bool good = length > 0 && length <= 3 && value[0] != '0';
        for (std::size_t i = 0; good && i < length; i++) {
            good = value[i] >= '0' && value[i] <= '9';
            number = number * 10 + (value[i] - '0');
        }
        settings->*row.version = good ? number : 0;
    } else {
        const char* word = row.word != nullptr ? row.word : "on";
        settings->*row.on = length == std::strlen(word) && std::memcmp(value, word, length) == 0;
    }
}

void ParseSettings(const char* slot, PackagerSettings* settings) {
    *settings = PackagerSettings{};
    // Without its NUL the slot is damaged: every setting stays off.
    const void* nul = std::memchr(slot, '\0', JRE_SETTINGS_SIZE);
    if (nul == nullptr)
        return;
    const char* end = static_cast<const char*>(nul);
    for (const char* line = slot; line < end;) {
        const void* newline = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
        const char* stop = newline != nullptr ? static_cast<const char*>(newline) : end;
        const void* equals = std::memchr(line, '=', static_cast<std::size_t>(stop - line));
        if (equals != nullptr) {
            const char* value = static_cast<const char*>(equals) + 1;
            const std::size_t nameLength = static_cast<std::size_t>(value - 1 - line);
            for (const SettingRow& row : SETTINGS)
                if (std::strlen(row.name) == nameLength && std::memcmp(row.name, line, nameLength) == 0)
                    SetSetting(settings, row, value, static_cast<std::size_t>(stop - value));
        }
        line = stop + 1;
    }
}

void AddArguments(const char* line, int* argc, char*** argv) {
    // Each argument and its NUL take no more bytes than they came from.
    char* text = static_cast<char*>(JRE_Malloc(std::strlen(line) + 1));
    char* out = text;
    const char* p = line;
    // The program's name ends at a blank outside quotes; it knows no escapes.
    for (bool quoted = false; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); p++)
        if (*p == '"')
            quoted = !quoted;
    int added = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        bool quoted = false;
        for (;;) {
            // 2n backslashes and a quote are n backslashes and a quote that opens
            // or closes; 2n + 1 of them, n backslashes and a quote as it is.
            // Backslashes before anything else are themselves.
            std::size_t slashes = 0;
            for (; *p == '\\'; p++)
                slashes++;
            bool literal = true;
            if (*p == '"') {
                if (slashes % 2 == 0 && quoted && p[1] == '"') {
                    p++;  // "" inside quotes is one quote
                } else if (slashes % 2 == 0) {
                    literal = false;
                    quoted = !quoted;
                }
                slashes /= 2;
            }
            for (; slashes > 0; slashes--)
                *out++ = '\\';
            if (*p == '\0' || (!quoted && (*p == ' ' || *p == '\t')))
                break;
            if (literal)
                *out++ = *p;
            p++;
        }
        *out++ = '\0';
        added++;
    }
    char** vector = static_cast<char**>(JRE_Malloc((*argc + added + 1) * sizeof(char*)));
    std::memcpy(vector, *argv, *argc * sizeof(char*));
    for (int i = 0; i < added; i++, text += std::strlen(text) + 1)
        vector[*argc + i] = text;
    std::free(*argv);
    *argv = vector;
    *argc += added;
}
