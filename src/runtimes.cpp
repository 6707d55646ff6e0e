// runtimes.cpp - the places current runtimes lie in, searched where the
// registry and the program's own location find nothing: a runtime folder beside
// the program, the Java 9+ registry keys, JAVA_HOME and PATH; their versions and
// release files, and the min-java rule over every runtime found.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool currentVM = false;

// Java 9 and later register under keys of their own.
static const char JRE9_KEY[] = "Software\\JavaSoft\\JRE";
static const char JDK9_KEY[] = "Software\\JavaSoft\\JDK";

// Reads the digits at *text (a million at most, 0 when there are none) and
// moves past them.
static long Number(const char** text, bool* found) {
    long value = 0;
    *found = false;
    for (; **text >= '0' && **text <= '9'; (*text)++) {
        value = std::min(value * 10 + (**text - '0'), 1000000L);
        *found = true;
    }
    return value;
}

int JRE_JavaVersion(const char* version) {
    bool found;
    const long major = Number(&version, &found);
    if (!found)
        return -1;
    if (major == 1 && *version == '.') {
        version++;
        const long minor = Number(&version, &found);
        if (found)
            return static_cast<int>(minor);
    }
    return static_cast<int>(major);
}

// Moves past the next dot: what follows a part's number does not count.
static void NextPart(const char** text) {
    while (**text != '\0' && **text != '.')
        (*text)++;
    if (**text == '.')
        (*text)++;
}

int JRE_CompareVersions(const char* a, const char* b) {
    while (*a != '\0' || *b != '\0') {
        bool found;
        const long x = Number(&a, &found), y = Number(&b, &found);
        if (x != y)
            return x < y ? -1 : 1;
        NextPart(&a);
        NextPart(&b);
    }
    return 0;
}

int JRE_ReleaseVersion(const char* text, std::size_t size) {
    static const char KEY[] = "JAVA_VERSION=\"";
    const std::size_t keyLength = sizeof KEY - 1;
    for (std::size_t line = 0; line < size;) {
        const void* newline = std::memchr(text + line, '\n', size - line);
        const std::size_t end = newline != nullptr ? static_cast<const char*>(newline) - text : size;
        if (end - line > keyLength && std::memcmp(text + line, KEY, keyLength) == 0) {
            char version[32] = {};
            const std::size_t start = line + keyLength;
            for (std::size_t i = 0; start + i < end && i < sizeof version - 1 && text[start + i] != '"'; i++)
                version[i] = text[start + i];
            return JRE_JavaVersion(version);
        }
        line = end + 1;
    }
    return -1;
}

// The version in a home's release file, or -1. Its version line comes early:
// the first 4 KiB are read.
static int HomeVersion(const char* home) {
    char* path = JRE_Join(home, "\\release");
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    std::free(path);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    char text[4096];
    DWORD size = 0, count = 0;
    while (size < sizeof text && ReadFile(file, text + size, sizeof text - size, &count, nullptr) && count > 0)
        size += count;
    CloseHandle(file);
    return JRE_ReleaseVersion(text, size);
}

// Whether min-java lets the runtime in `home` be taken; its version is `version`,
// else its release file's. A runtime that cannot tell its version is taken:
// refusing it could keep a working runtime from the application, and one too old
// fails at its first class.
static bool IsWanted(const char* version, const char* home) {
    if (packager.minJava == 0)
        return true;
    const int number = version != nullptr ? JRE_JavaVersion(version) : HomeVersion(home);
    if (number < 0 || number >= packager.minJava)
        return true;
    NotePassedOver(number, home);
    return false;
}

bool JRE_IsWantedVersion(const JRESettings* settings) {
    if (packager.minJava == 0)
        return true;
    char* version = JRE_MakeVersion(settings->majorVersion, settings->minorVersion, nullptr);
    const bool wanted = IsWanted(version, settings->javaHome);
    std::free(version);
    return wanted;
}

int JRE_RuntimeVersion(const JRESettings* settings) {
    char* version = JRE_MakeVersion(settings->majorVersion, settings->minorVersion, nullptr);
    const int number = version != nullptr ? JRE_JavaVersion(version) : HomeVersion(settings->javaHome);
    std::free(version);
    return number;
}

// A runtime folder's VM library, the server VM first; null when it has none.
static const char* const FOLDER_LIBRARIES[] = {"%s\\bin\\server\\jvm.dll", "%s\\bin\\client\\jvm.dll"};
constexpr std::size_t FOLDER_LIBRARY = sizeof "\\bin\\server\\jvm.dll" - 1;

static char* FolderRuntimeLib(const char* home) {
    for (const char* format : FOLDER_LIBRARIES) {
        char* path = JRE_FormatString(std::strlen(home) + 24, format, home);
        if (JRE_Exists(path))
            return path;
        std::free(path);
    }
    return nullptr;
}

// Takes the runtime in `home` when its VM library (`library`, else the folder's
// own) exists and is of the program's machine, and its version (`version`, else
// the release file's) is wanted.
static int UseRuntime(JRESettings* settings, const char* home, const char* library, const char* version) {
    char* runtimeLib = nullptr;
    if (library == nullptr)
        runtimeLib = FolderRuntimeLib(home);
    else if (JRE_IsFullyQualified(library) && JRE_Exists(library))
        runtimeLib = JRE_CopyString(library, std::strlen(library));
    if (runtimeLib == nullptr)
        return -1;
    if (!JRE_FitsProgram(runtimeLib) || !IsWanted(version, home)) {
        std::free(runtimeLib);
        return -1;
    }
    settings->javaHome = JRE_CopyString(home, std::strlen(home));
    settings->runtimeLib = runtimeLib;
    settings->classPath = JRE_CopyString("", 0);  // read by the 1.1 start-up only
    settings->compiler = nullptr;
    settings->majorVersion = nullptr;
    settings->minorVersion = nullptr;
    settings->microVersion = nullptr;
    currentVM = true;
    return 0;
}

// A runtime folder below the program's folder: sought by its wide name, and
// where it exists, taken by the name the VM can be handed, which in a deep
// folder is its short name.
static int GetBesideSettings(JRESettings* settings, const char* folder) {
    WCHAR program[MAX_PATH];
    const std::size_t length = JRE_GetProgramFolder(program);
    if (length == 0)
        return -1;
    std::size_t nameLength;
    WCHAR* name = JRE_WidenText(folder, std::strlen(folder), &nameLength);
    WCHAR* home = static_cast<WCHAR*>(JRE_Malloc((length + nameLength + 1) * sizeof(WCHAR)));
    std::memcpy(home, program, length * sizeof(WCHAR));
    std::memcpy(home + length, name, nameLength * sizeof(WCHAR));
    int result = -1;
    if (GetFileAttributesW(home) != INVALID_FILE_ATTRIBUTES) {
        char* named = JRE_NameDeepFolder(home, length + nameLength, FOLDER_LIBRARY);
        result = UseRuntime(settings, named, nullptr, nullptr);
        std::free(named);
    }
    std::free(name);
    std::free(home);
    return result;
}

// The packager's folder below the program's (settings take no other name).
int JRE_GetBundledSettings(JRESettings* settings) {
    return packager.runtime != nullptr ? GetBesideSettings(settings, packager.runtime) : -1;
}

// What a Java 9+ key names as current.
struct Registered {
    char* version;
    char* home;
    char* runtimeLib;
};

static Registered GetRegistered(const char* keyPath) {
    Registered found = {};
    HKEY key, versionKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return found;
    found.version = JRE_GetStringValue(key, "CurrentVersion");
    // Only a subkey of exactly that name: "" would open the key itself, and a
    // backslash would lead further down.
    if (found.version != nullptr && found.version[0] != '\0' && std::strchr(found.version, '\\') == nullptr &&
        RegOpenKeyExA(key, found.version, 0, KEY_READ, &versionKey) == ERROR_SUCCESS) {
        found.home = JRE_GetStringValue(versionKey, "JavaHome");
        found.runtimeLib = JRE_GetStringValue(versionKey, "RuntimeLib");
        RegCloseKey(versionKey);
    }
    RegCloseKey(key);
    return found;
}

// Of the two keys the higher version is tried first, the JRE key on a tie.
static int GetRegisteredSettings(JRESettings* settings) {
    Registered keys[2] = {GetRegistered(JRE9_KEY), GetRegistered(JDK9_KEY)};
    const bool jdkFirst = keys[0].home == nullptr ||
                          (keys[1].home != nullptr && JRE_CompareVersions(keys[1].version, keys[0].version) > 0);
    int result = -1;
    for (int i = 0; i < 2; i++) {
        const Registered& key = keys[jdkFirst ? 1 - i : i];
        if (result != 0 && key.home != nullptr && JRE_IsFullyQualified(key.home))
            result = UseRuntime(settings, key.home, key.runtimeLib, key.version);
    }
    for (Registered& key : keys) {
        std::free(key.version);
        std::free(key.home);
        std::free(key.runtimeLib);
    }
    return result;
}

// An environment variable as a new string, or null when it is unset or empty.
static char* GetVariable(const char* name) {
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return nullptr;
    char* value = static_cast<char*>(JRE_Malloc(size));
    const DWORD length = GetEnvironmentVariableA(name, value, size);
    if (length == 0 || length >= size) {
        std::free(value);
        return nullptr;
    }
    return value;
}

// A runtime folder named by `length` characters of an environment variable
// (with `bin`: the runtime's bin folder), quotes around it and a trailing
// separator dropped. Only a fully qualified name is taken: any other is relative
// to the current directory or its drive, and whoever chose that folder could
// put a VM library there.
static int GetNamedSettings(JRESettings* settings, const char* text, std::size_t length, bool bin) {
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        text++;
        length -= 2;
    }
    if (length > 1 && JRE_IsSeparator(text[length - 1]) && text[length - 2] != ':')
        length--;
    if (bin) {
        if (length < 4 || !JRE_IsSeparator(text[length - 4]) || !JRE_IsBin(text + length - 3))
            return -1;
        length -= 4;
    }
    char* home = JRE_CopyString(text, length);
    const int result = JRE_IsFullyQualified(home) ? UseRuntime(settings, home, nullptr, nullptr) : -1;
    std::free(home);
    return result;
}

int JRE_SearchSettings(JRESettings* settings) {
    if (GetBesideSettings(settings, "runtime") == 0 || GetBesideSettings(settings, "jre") == 0 ||
        GetRegisteredSettings(settings) == 0)
        return 0;
    char* home = GetVariable("JAVA_HOME");
    int result = home != nullptr ? GetNamedSettings(settings, home, std::strlen(home), false) : -1;
    std::free(home);
    char* path = result != 0 ? GetVariable("PATH") : nullptr;
    for (const char* entry = path; result != 0 && entry != nullptr;) {
        const char* end = std::strchr(entry, ';');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        result = GetNamedSettings(settings, entry, length, true);
        entry = end != nullptr ? end + 1 : nullptr;
    }
    std::free(path);
    return result;
}

// The packager's folder first, then the registry, the program's own location
// and the places current runtimes lie, each runtime passed over when min-java
// wants a later one.
int LocateRuntime(JRESettings* settings) {
    if (JRE_GetBundledSettings(settings) == 0)
        return 0;
    if (JRE_GetCurrentSettings(settings) == 0 && JRE_IsWantedVersion(settings))
        return 0;
    if (JRE_GetDefaultSettings(settings) == 0 && JRE_IsWantedVersion(settings))
        return 0;
    return JRE_SearchSettings(settings);
}
