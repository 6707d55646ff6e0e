// registry.cpp - the POSIX stand-in for the three registry calls the launcher
// makes. HKEY_LOCAL_MACHINE is read, once, from the .reg file named by
// JVMSTUB_REGISTRY (REGEDIT4 or version 5.00 export format, ASCII or UTF-8).
#include "registry.h"

#include "win32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses .reg text into one global list of keys and their values, and answers the open, query and
// close calls from that list. Open and query first pass through EnsureLoaded, which reads the
// environment's file at most once until ResetRegistry; LoadRegistry fills the same store directly.
// Key paths and value names are folded to lower case both when stored and when looked up, so plain
// comparison is enough. A handle holds only a path, which is looked up afresh at each query, so
// handles do not point into the store and survive its replacement.
struct Value {
    std::string name;  // folded to lower case; "" is the default value
    DWORD type;
    std::string data;  // the stored bytes
};

struct Key {
    std::string path;  // below HKEY_LOCAL_MACHINE, folded to lower case
    std::vector<Value> values;
};

struct Store {
    bool tried = false;  // JVMSTUB_REGISTRY has been looked at
    bool loaded = false;
    std::vector<Key> keys;
};

Store store;
int openKeys = 0;

// An open key is a heap copy of its path; HKEY_LOCAL_MACHINE is the empty path.
struct OpenKey {
    std::string path;
};

std::string Fold(std::string text) {
    // ASCII letters only, whatever the locale: bytes of UTF-8 sequences stay as they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

Key* FindKey(const std::string& path) {
    for (Key& key : store.keys)
        if (key.path == path)
            return &key;
    return nullptr;
}

// A key exists when the file names it or any key below it, as regedit creates
// every key on the way to the one it imports.
bool KeyExists(const std::string& path) {
    // The empty path is the hive itself, which has no entry of its own unless the file names it;
    // it opens once a file has been accepted.
    if (path.empty())
        return store.loaded;
    // The added backslash keeps "soft" from matching "software", while "software" is found when
    // only "software\x" is listed.
    for (const Key& key : store.keys)
        if (key.path == path || StartsWith(key.path, path + "\\"))
            return true;
    return false;
}

void SkipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t')
        p++;
}

// A quoted string with \\ and \" escapes; p stands on the opening quote.
bool ParseQuoted(const char*& p, std::string* out) {
    if (*p != '"')
        return false;
    for (p++; *p != '"'; p++) {
        if (*p == '\0')
            return false;
        if (*p == '\\') {
            p++;
            if (*p == '\0')
                return false;
        }
        out->push_back(*p);
    }
    p++;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Comma-separated two-digit hex bytes, possibly none.
bool ParseHexBytes(const char* p, std::string* out) {
    SkipBlanks(p);
    // Only a wholly empty list may lack a byte: after a comma another one must follow, so "01,"
    // fails.
    if (*p == '\0')
        return true;
    for (;;) {
        SkipBlanks(p);
        const int high = HexDigit(p[0]);
        // p[1] is read only when p[0] is a digit, so the scan cannot step over the terminating
        // NUL.
        const int low = high < 0 ? -1 : HexDigit(p[1]);
        if (low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
        p += 2;
        SkipBlanks(p);
        if (*p == '\0')
            return true;
        if (*p++ != ',')
            return false;
    }
}

// The data after '=': "text", dword:, hex: or hex(N):.
bool ParseData(const char* p, Value* value) {
    SkipBlanks(p);
    if (*p == '"') {
        value->type = REG_SZ;
        if (!ParseQuoted(p, &value->data))
            return false;
        // So "ab" is stored as three bytes, and a query reports size 3.
        value->data.push_back('\0');  // regedit stores the terminator
        SkipBlanks(p);
        return *p == '\0';
    }
    if (std::strncmp(p, "dword:", 6) == 0) {
        p += 6;
        const char* digits = p;
        unsigned long number = 0;
        for (; HexDigit(*p) >= 0; p++)
            number = number * 16 + HexDigit(*p);
        const std::size_t count = static_cast<std::size_t>(p - digits);
        SkipBlanks(p);
        // The digit count is checked after the loop: a longer run may have wrapped `number`, but
        // it is rejected here before the number is used.
        if (count == 0 || count > 8 || *p != '\0')
            return false;
        value->type = REG_DWORD;
        // Lowest byte first, as Windows keeps a DWORD: dword:00000102 becomes 02 01 00 00 on any
        // host.
        for (int i = 0; i < 4; i++)
            value->data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
        return true;
    }
    if (std::strncmp(p, "hex:", 4) == 0) {
        value->type = REG_BINARY;
        return ParseHexBytes(p + 4, &value->data);
    }
    if (std::strncmp(p, "hex(", 4) == 0) {
        p += 4;
        unsigned long type = 0;
        const char* digits = p;
        for (; HexDigit(*p) >= 0; p++)
            type = type * 16 + HexDigit(*p);
        if (p == digits || p - digits > 8 || std::strncmp(p, "):", 2) != 0)
            return false;
        // The number in the brackets is hexadecimal and is stored as the type unchecked against
        // the REG_ constants; hex(2): gives type 2.
        value->type = static_cast<DWORD>(type);
        return ParseHexBytes(p + 2, &value->data);
    }
    return false;
}

const char LOCAL_MACHINE[] = "hkey_local_machine";

// One logical line of the file (continuations already joined). `key` is the
// section in force: null outside any section or in another hive.
bool ParseLine(const std::string& line, Key** key, bool* inSection) {
    const char* p = line.c_str();
    SkipBlanks(p);
    if (*p == '\0' || *p == ';')
        return true;
    if (*p == '[') {
        // The last ']' closes the section, so a key name may itself contain one; only blanks may
        // follow it.
        const std::size_t close = line.rfind(']');
        if (close == std::string::npos || close < static_cast<std::size_t>(p - line.c_str()))
            return false;
        for (std::size_t i = close + 1; i < line.size(); i++)
            if (line[i] != ' ' && line[i] != '\t')
                return false;
        std::string path = Fold(std::string(p + 1, line.c_str() + close));
        *inSection = true;
        *key = nullptr;
        // Under another hive *key stays null with *inSection set, so the values that follow are
        // still checked for syntax and then dropped.
        if (path != LOCAL_MACHINE && !StartsWith(path, std::string(LOCAL_MACHINE) + "\\"))
            return StartsWith(path, "hkey_");  // another hive: parsed, not kept
        // sizeof counts the terminating NUL, 19 for an 18-character name, which here covers the
        // backslash: "hkey_local_machine\software" leaves "software". The bare hive has only 18
        // characters, hence the min, and leaves "".
        path.erase(0, std::min(path.size(), sizeof LOCAL_MACHINE));  // the hive and the backslash after it
        *key = FindKey(path);
        if (*key == nullptr) {
            // Growing the vector may move every Key, so an older pointer into it would dangle.
            // *key is the one pointer kept between lines, and it is set anew right after this.
            store.keys.push_back(Key{path, {}});
            *key = &store.keys.back();
        }
        return true;
    }
    if (!*inSection)
        return false;
    Value value{"", REG_NONE, ""};
    if (*p == '@') {
        p++;
    } else if (!ParseQuoted(p, &value.name)) {
        return false;
    }
    SkipBlanks(p);
    if (*p++ != '=')
        return false;
    if (!ParseData(p, &value))
        return false;
    // Tested only after the data has been parsed, so a malformed line in another hive still counts
    // as bad.
    if (*key == nullptr)
        return true;
    // A value written again replaces the earlier one, as an import does.
    value.name = Fold(value.name);
    std::vector<Value>& values = (*key)->values;
    for (Value& earlier : values)
        if (earlier.name == value.name) {
            // Overwriting in place keeps value names unique within a key, so a query can match at
            // most one.
            earlier = value;
            return true;
        }
    values.push_back(value);
    return true;
}

// Version 5 files exported by regedit are UTF-16LE; the launcher reads ANSI
// text, so characters past 0xFF become '?'.
std::string Narrow(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::string narrow;
        // Takes low byte and high byte in turn; an odd byte at the end is ignored. U+00E9 becomes
        // the single byte E9, and a surrogate pair becomes two '?'.
        for (std::size_t i = 2; i + 1 < size; i += 2)
            narrow.push_back(bytes[i + 1] == 0 ? static_cast<char>(bytes[i]) : '?');
        return narrow;
    }
    // The UTF-8 byte order mark has to go, or the first line would not equal either header.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return std::string(text + 3, size - 3);
    return std::string(text, size);
}

void LoadFromEnvironment() {
    const char* name = std::getenv("JVMSTUB_REGISTRY");
    if (name == nullptr)
        return;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return;
    std::string text;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    LoadRegistry(text.data(), text.size(), name);
}

void EnsureLoaded() {
    if (!store.tried) {
        // Set before loading, so an unset variable or an unreadable file is not tried again at
        // each call.
        store.tried = true;
        LoadFromEnvironment();
    }
}

std::string PathOf(HKEY key) {
    // HKEY_LOCAL_MACHINE is a fixed number and not a pointer, so it must be recognised before the
    // cast.
    return key == HKEY_LOCAL_MACHINE ? std::string() : reinterpret_cast<OpenKey*>(key)->path;
}

}  // namespace

int LoadRegistry(const char* data, std::size_t size, const char* name) {
    store = Store{};
    // Keeps EnsureLoaded from replacing these keys with those of the environment's file.
    store.tried = true;
    const std::string text = Narrow(data, size);
    int bad = 0;
    int number = 0;
    bool headerSeen = false, inSection = false;
    Key* key = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        // A hex value may run on over lines that end in '\'.
        std::string line;
        number++;
        // `number` runs on over continuation lines; messages name the physical line on which the
        // logical one began.
        const int first = number;
        for (;;) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string part = text.substr(start, end - start);
            start = end + 1;
            if (!part.empty() && part.back() == '\r')
                part.pop_back();
            if (!line.empty()) {
                const char* rest = part.c_str();
                SkipBlanks(rest);
                part = rest;
            }
            line += part;
            // The "=hex" test keeps other lines, such as a plain comment ending in a backslash,
            // from swallowing the line after them. At the end of the text the backslash stays, and
            // the hex data then fails to parse.
            if (line.empty() || line.back() != '\\' || line.find("=hex") == std::string::npos ||
                start >= text.size())
                break;
            line.pop_back();
            number++;
        }
        if (!headerSeen) {
            // Blank lines may come before the header. Any other first line rejects the whole text,
            // leaving `loaded` false so that not even the hive opens.
            if (line.empty())
                continue;
            headerSeen = true;
            if (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00") {
                store.loaded = true;
                continue;
            }
            std::fprintf(stderr, "jvmstub: %s:%d: not a registry file\n", name, first);
            return 1;
        }
        if (!ParseLine(line, &key, &inSection)) {
            std::fprintf(stderr, "jvmstub: %s:%d: cannot parse registry line, skipped\n", name, first);
            bad++;
        }
    }
    // Reached without a header only when the text is empty or all blank lines, which counts as an
    // empty hive.
    store.loaded = true;
    return bad;
}

void ResetRegistry() {
    // Clears `tried` too, which is what makes the next call read the file again; openKeys is left
    // alone because handles live outside the store.
    store = Store{};
}

LONG WINAPI RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    EnsureLoaded();
    if (parent == nullptr || result == nullptr)
        return ERROR_INVALID_HANDLE;
    std::string path = PathOf(parent);
    if (subKey != nullptr && *subKey != '\0') {
        // The hive's path is empty and stored paths have no leading backslash, so one is added
        // only below another key.
        if (!path.empty())
            path += "\\";
        path += Fold(subKey);
    }
    if (!KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    *result = reinterpret_cast<HKEY>(new OpenKey{path});
    // Counted only on success; a failed open leaves *result untouched.
    openKeys++;
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY handle, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    EnsureLoaded();
    if (handle == nullptr)
        return ERROR_INVALID_HANDLE;
    const Key* key = FindKey(PathOf(handle));
    const std::string wanted = Fold(name != nullptr ? name : "");
    const Value* value = nullptr;
    // The key is null when the file names only keys below it: such a key opens but has no values.
    if (key != nullptr)
        for (const Value& v : key->values)
            if (v.name == wanted)
                value = &v;
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    if (type != nullptr)
        *type = value->type;
    const DWORD stored = static_cast<DWORD>(value->data.size());
    if (data != nullptr) {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        // *type has already been stored by now, so a caller can learn type and size from a buffer
        // that is too small.
        if (*size < stored) {
            *size = stored;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, value->data.data(), stored);
    }
    if (size != nullptr)
        *size = stored;
    return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY key) {
    // The predefined key was never allocated or counted, so closing it does nothing.
    if (key != HKEY_LOCAL_MACHINE) {
        delete reinterpret_cast<OpenKey*>(key);
        openKeys--;
    }
    return ERROR_SUCCESS;
}

int OpenRegistryKeys() {
    return openKeys;
}
