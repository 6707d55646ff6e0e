// settings.cpp - the packager's settings slot, the expansion of the built-in
// arguments and the program's own arguments: what a stamped launcher does
// beyond its built-in command line.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pathlists.h"

// The packager's settings, written by jvmstub-stamp; all zero, every one is off.
__attribute__((section(JRE_SETTINGS_SECTION), used)) char settingsSlot[JRE_SETTINGS_SIZE] = {};
PackagerSettings packager = {};

WCHAR** passedArgs = nullptr;
int numPassedArgs = 0;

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
    {"instance-call", &PackagerSettings::instanceCall, JRE_IsInstanceCall, nullptr,          nullptr},
    {"expand",    nullptr,                    nullptr,             nullptr,                    &PackagerSettings::expand},
    {"app-id",    &PackagerSettings::appId,   JRE_IsAppId,         nullptr,                    nullptr},
    {"log",       &PackagerSettings::log,     JRE_IsLogFile,       nullptr,                    nullptr},
    {"restart",   &PackagerSettings::restart, JRE_IsRestartCodes,  nullptr,                    nullptr},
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

// Expansion -----------------------------------------------------------------

// A text that grows as it is written, always terminated (JRE_Malloc clears it).
struct Text {
    char* data;
    std::size_t length, size;
};

static void Append(Text* text, const char* more, std::size_t length) {
    if (text->length + length + 1 > text->size) {
        const std::size_t size = std::max(2 * text->size, text->length + length + 1);
        char* data = static_cast<char*>(JRE_Malloc(size));
        if (text->data != nullptr)
            std::memcpy(data, text->data, text->length);
        std::free(text->data);
        text->data = data;
        text->size = size;
    }
    std::memcpy(text->data + text->length, more, length);
    text->length += length;
}

// The program's folder without its trailing separator ("C:" for a drive's
// root), as the VM can be handed it (in a path `list` too); null when its name
// cannot be read.
static char* ProgramFolderName(bool list) {
    char* folder = JRE_GetProgramFolderName(list);
    if (folder != nullptr)
        folder[std::strlen(folder) - 1] = '\0';  // the separator the name ends in
    return folder;
}

// The program's own file name, as the VM can be handed it (in a path `list`
// too); null when it cannot be read.
static char* ProgramFileName(bool list) {
    WCHAR name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    return length > 0 && length < MAX_PATH ? JRE_NamePath(name, length, list) : nullptr;
}

// The names between two '%' that the launcher itself gives a value, in any case
// of their ASCII letters.
struct OwnName {
    const char* name;
    char* (*value)(bool list);
};
constexpr OwnName OWN_NAMES[] = {
    {"exedir",  ProgramFolderName},
    {"exefile", ProgramFileName},
};
constexpr int OWN_COUNT = sizeof OWN_NAMES / sizeof OWN_NAMES[0];

// The row of OWN_NAMES the `length`-byte name is, or -1.
static int OwnNameIndex(const char* name, std::size_t length) {
    for (int row = 0; row < OWN_COUNT; row++) {
        std::size_t i = 0;
        while (i < length && (name[i] | 0x20) == OWN_NAMES[row].name[i])
            i++;
        if (i == length && OWN_NAMES[row].name[i] == '\0')
            return row;
    }
    return -1;
}

void ExpandArguments(int argc, char** argv) {
    char* own[OWN_COUNT][2] = {};  // each outside a path list and in one, looked up at first use
    char* previous = nullptr;      // the element before, as written
    for (int i = 0; i < argc; i++) {
        const bool list = JRE_IsPathList(previous, argv[i]);
        Text out = {};
        for (const char* p = argv[i]; *p != '\0';) {
            const char* end = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
            if (end == nullptr) {
                Append(&out, p++, 1);
                continue;
            }
            const char* name = p + 1;
            const std::size_t length = static_cast<std::size_t>(end - name);
            char* value = nullptr;
            const int row = OwnNameIndex(name, length);
            if (length == 0) {
                value = JRE_CopyString("%", 1);
            } else if (row >= 0) {
                char*& known = own[row][list];
                if (known == nullptr)
                    known = OWN_NAMES[row].value(list);
                value = known != nullptr ? JRE_CopyString(known, std::strlen(known)) : nullptr;
            } else {
                value = JRE_VariableValue(name, length, list, true);
            }
            // A name that is not set stays as written, both '%' with it.
            if (value != nullptr)
                Append(&out, value, std::strlen(value));
            else
                Append(&out, p, length + 2);
            std::free(value);
            p = end + 1;
        }
        std::free(previous);
        previous = argv[i];
        argv[i] = out.data != nullptr ? out.data : JRE_CopyString("", 0);
    }
    std::free(previous);
    for (auto& values : own)
        for (char* value : values)
            std::free(value);
}

// The program's own arguments ---------------------------------------------------

void AddArguments(const WCHAR* line, int* count, WCHAR*** arguments) {
    std::size_t length = 0;
    while (line[length] != 0)
        length++;
    // Each argument and its NUL take no more characters than they came from.
    WCHAR* text = static_cast<WCHAR*>(JRE_Malloc((length + 1) * sizeof(WCHAR)));
    WCHAR* out = text;
    const WCHAR* p = line;
    // The program's name ends at a blank outside quotes; it knows no escapes.
    for (bool quoted = false; *p != 0 && (quoted || (*p != ' ' && *p != '\t')); p++)
        if (*p == '"')
            quoted = !quoted;
    int added = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == 0)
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
            if (*p == 0 || (!quoted && (*p == ' ' || *p == '\t')))
                break;
            if (literal)
                *out++ = *p;
            p++;
        }
        *out++ = 0;
        added++;
    }
    WCHAR** vector = static_cast<WCHAR**>(JRE_Malloc((static_cast<std::size_t>(added) + 1) * sizeof(WCHAR*)));
    for (int i = 0; i < added; i++) {
        vector[i] = text;
        while (*text != 0)
            text++;
        text++;
    }
    *count = added;
    *arguments = vector;
}
