// jre_md.cpp - the Windows-dependent part of the launcher: runtime discovery in
// the registry, the install layout of a Java home and the fallback to the
// program's own location, the places current runtimes lie in, the binding to
// the VM library, and WinMain.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool USING_JDK = false;
bool currentVM = false;

static const char JRE_KEY[] = "Software\\JavaSoft\\Java Runtime Environment";
static const char JDK_KEY[] = "Software\\JavaSoft\\Java Development Kit";
// Java 9 and later register under keys of their own.
static const char JRE9_KEY[] = "Software\\JavaSoft\\JRE";
static const char JDK9_KEY[] = "Software\\JavaSoft\\JDK";

// A REG_SZ value as a new string, or null when it is absent, of another type or
// cannot be read. One byte more than the stored size keeps the text terminated
// even when the data holds no NUL, and makes an empty value an empty string.
static char* GetStringValue(HKEY key, const char* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return nullptr;
    char* value = static_cast<char*>(JRE_Malloc(static_cast<std::size_t>(size) + 1));
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size) !=
        ERROR_SUCCESS) {
        std::free(value);
        return nullptr;
    }
    return value;
}

static int GetKeySettings(JRESettings* settings, HKEY key) {
    settings->javaHome = GetStringValue(key, "JavaHome");
    if (settings->javaHome == nullptr)
        return -1;
    settings->runtimeLib = GetStringValue(key, "RuntimeLib");
    if (settings->runtimeLib == nullptr)
        settings->runtimeLib = JRE_GetDefaultRuntimeLib(settings->javaHome);
    settings->classPath = GetStringValue(key, "ClassPath");
    if (settings->classPath == nullptr)
        settings->classPath = JRE_GetDefaultClassPath(settings->javaHome);
    settings->compiler = GetStringValue(key, "Compiler");
    settings->microVersion = GetStringValue(key, "MicroVersion");
    return 0;
}

int JRE_GetCurrentSettings(JRESettings* settings) {
    int result = -1;
    char* version = nullptr;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, JRE_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // A JRE key without a usable CurrentVersion ends the search here.
        version = GetStringValue(key, "CurrentVersion");
    } else if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, JDK_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        version = GetStringValue(key, "CurrentVersion");
        USING_JDK = true;
    } else {
        return -1;
    }
    if (version != nullptr)
        result = JRE_GetSettings(settings, version);
    std::free(version);
    RegCloseKey(key);
    return result;
}

int JRE_GetSettings(JRESettings* settings, const char* version) {
    if (GetSettings(settings, version, JRE_KEY) == 0)
        return 0;
    USING_JDK = true;
    return GetSettings(settings, version, JDK_KEY);
}

int GetSettings(JRESettings* settings, const char* version, const char* keyPath) {
    HKEY key, versionKey;
    char *major, *minor, *micro = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    if (JRE_ParseVersion(version, &major, &minor, &micro) != 0) {
        RegCloseKey(key);
        return -1;
    }
    // The version key is named major.minor; a micro part is checked against the
    // key's MicroVersion instead.
    char* keyName = JRE_MakeVersion(major, minor, nullptr);
    settings->majorVersion = major;
    settings->minorVersion = minor;
    int result = -1;
    if (RegOpenKeyExA(key, keyName, 0, KEY_READ, &versionKey) == ERROR_SUCCESS) {
        result = GetKeySettings(settings, versionKey);
        if (result == 0 && micro != nullptr &&
            (settings->microVersion == nullptr || std::strcmp(settings->microVersion, micro) != 0))
            result = -1;
        RegCloseKey(versionKey);
    }
    std::free(keyName);
    RegCloseKey(key);
    return result;
}

// "bin" in any case of its three ASCII letters.
static bool IsBin(const char* name) {
    return (name[0] | 0x20) == 'b' && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'n';
}

static bool Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

char* JRE_GetDefaultRuntimeLib(const char* home) {
    const std::size_t length = std::strlen(home);
    char* path = JRE_FormatString(length + 18, "%s\\bin\\javai.dll", home);
    if (Exists(path))
        return path;
    std::free(path);
    return JRE_FormatString(length + 30, "%s\\jre\\bin\\classic\\jvm.dll", home);
}

char* JRE_GetDefaultClassPath(const char* home) {
    const std::size_t length = std::strlen(home);
    if (USING_JDK)
        return JRE_FormatString(4 * length + 79,
                          "%s\\jre\\lib\\rt.jar;%s\\jre\\lib\\i18n.jar;%s\\jre\\lib\\classes.zip;%s\\classes",
                          home);
    return JRE_FormatString(4 * length + 64,
                      "%s\\lib\\rt.jar;%s\\lib\\i18n.jar;%s\\lib\\classes.zip;%s\\classes", home);
}

int JRE_GetDefaultSettings(JRESettings* settings) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0)
        return -1;
    // A name cut to fit is searched as far as it was stored.
    if (length >= MAX_PATH)
        length = MAX_PATH - 1;
    path[length] = '\0';
    char* slash = std::strrchr(path, '\\');
    if (slash == nullptr || slash - path < 4)
        return -1;
    char* bin = slash - 4;
    if (bin[0] != '\\' || !IsBin(bin + 1))
        return -1;
    char* home = JRE_CopyString(path, static_cast<std::size_t>(bin - path));
    settings->javaHome = home;
    settings->runtimeLib = JRE_GetDefaultRuntimeLib(home);
    settings->classPath = JRE_GetDefaultClassPath(home);
    settings->compiler = nullptr;
    settings->majorVersion = nullptr;
    settings->minorVersion = nullptr;
    settings->microVersion = nullptr;
    return 0;
}

// Current runtimes ------------------------------------------------------------

static bool HasDrive(const char* path) {
    return (path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z' && path[1] == ':';
}

// Fully qualified: "X:\..." or "\\server\...".
static bool IsAbsolute(const char* path) {
    return (HasDrive(path) && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\');
}

// Not relative to the current directory: absolute, or rooted ("\..." or "/...").
static bool IsRooted(const char* path) {
    return IsAbsolute(path) || path[0] == '\\' || path[0] == '/' || (HasDrive(path) && path[2] == '/');
}

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

static char* Join(const char* first, const char* second) {
    const std::size_t size = std::strlen(first) + std::strlen(second) + 1;
    char* joined = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(joined, size, "%s%s", first, second);
    return joined;
}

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
    char* path = Join(home, "\\release");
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
    return number < 0 || number >= packager.minJava;
}

bool JRE_IsWantedVersion(const JRESettings* settings) {
    if (packager.minJava == 0)
        return true;
    char* version = JRE_MakeVersion(settings->majorVersion, settings->minorVersion, nullptr);
    const bool wanted = IsWanted(version, settings->javaHome);
    std::free(version);
    return wanted;
}

char* JRE_GetProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? JRE_CopyString(path, static_cast<std::size_t>(slash + 1 - path)) : nullptr;
}

// A runtime folder's VM library, the server VM first; null when it has none.
static char* FolderRuntimeLib(const char* home) {
    static const char* const LIBRARIES[] = {"%s\\bin\\server\\jvm.dll", "%s\\bin\\client\\jvm.dll"};
    for (const char* format : LIBRARIES) {
        char* path = JRE_FormatString(std::strlen(home) + 24, format, home);
        if (Exists(path))
            return path;
        std::free(path);
    }
    return nullptr;
}

// Takes the runtime in `home` when its VM library (`library`, else the folder's
// own) exists and its version (`version`, else the release file's) is wanted.
static int UseRuntime(JRESettings* settings, const char* home, const char* library, const char* version) {
    char* runtimeLib = nullptr;
    if (library == nullptr)
        runtimeLib = FolderRuntimeLib(home);
    else if (Exists(library))
        runtimeLib = JRE_CopyString(library, std::strlen(library));
    if (runtimeLib == nullptr)
        return -1;
    if (!IsWanted(version, home)) {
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

// A runtime folder below the program's folder.
static int GetBesideSettings(JRESettings* settings, const char* folder) {
    char* program = JRE_GetProgramFolder();
    if (program == nullptr)
        return -1;
    char* home = Join(program, folder);
    const int result = UseRuntime(settings, home, nullptr, nullptr);
    std::free(home);
    std::free(program);
    return result;
}

// The packager names a folder below the program's; any other name is not taken.
int JRE_GetBundledSettings(JRESettings* settings) {
    const char* folder = packager.runtime;
    if (folder == nullptr || IsRooted(folder) || HasDrive(folder))
        return -1;
    return GetBesideSettings(settings, folder);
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
    found.version = GetStringValue(key, "CurrentVersion");
    // Only a subkey of exactly that name: "" would open the key itself, and a
    // backslash would lead further down.
    if (found.version != nullptr && found.version[0] != '\0' && std::strchr(found.version, '\\') == nullptr &&
        RegOpenKeyExA(key, found.version, 0, KEY_READ, &versionKey) == ERROR_SUCCESS) {
        found.home = GetStringValue(versionKey, "JavaHome");
        found.runtimeLib = GetStringValue(versionKey, "RuntimeLib");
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
        if (result != 0 && key.home != nullptr)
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
// separator dropped. A name relative to the current directory is not taken:
// whoever chose that folder could put a VM library there.
static int GetNamedSettings(JRESettings* settings, const char* text, std::size_t length, bool bin) {
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        text++;
        length -= 2;
    }
    if (length > 1 && IsSeparator(text[length - 1]) && text[length - 2] != ':')
        length--;
    if (bin) {
        if (length < 4 || !IsSeparator(text[length - 4]) || !IsBin(text + length - 3))
            return -1;
        length -= 4;
    }
    char* home = JRE_CopyString(text, length);
    const int result = IsRooted(home) ? UseRuntime(settings, home, nullptr, nullptr) : -1;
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

// The VM library ------------------------------------------------------------------

// The VM library's exports, looked up by name on every call.
template <typename Function>
static Function Export(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The folder above an absolute library path's folder ("X:\" for a root), or
// the library's own folder when there is none above it.
static char* FolderAbove(const char* path) {
    const char* name = std::strrchr(path, '\\');
    const char* folder = name;
    while (folder > path && folder[-1] != '\\')
        folder--;
    std::size_t length = static_cast<std::size_t>((folder > path ? folder - 1 : name) - path);
    if (length == 2 && path[1] == ':')
        length++;
    return JRE_CopyString(path, length);
}

typedef void*(WINAPI* AddDllDirectoryFunction)(const WCHAR* folder);
typedef BOOL(WINAPI* SetDllDirectoryFunction)(LPCSTR folder);

// A VM library's own imports (jvm.dll takes its C runtime from the bin folder
// above it) come from its folder, the program's folder, the folder above and
// the system folders, never from the current directory, where anyone may have
// left a DLL of that name. Old systems lack AddDllDirectory, where
// SetDllDirectoryA still keeps the current directory out, and the oldest lack
// both; there the system's own search applies.
HMODULE JRE_LoadLibrary(const char* path) {
    if (path == nullptr || !IsAbsolute(path))
        return LoadLibraryA(path);
    char* parent = FolderAbove(path);
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    auto addDirectory = kernel != nullptr ? Export<AddDllDirectoryFunction>(kernel, "AddDllDirectory") : nullptr;
    auto setDirectory = kernel != nullptr ? Export<SetDllDirectoryFunction>(kernel, "SetDllDirectoryA") : nullptr;
    HMODULE library;
    if (addDirectory != nullptr) {
        const int count = MultiByteToWideChar(CP_ACP, 0, parent, -1, nullptr, 0);
        if (count > 0) {
            WCHAR* wide = static_cast<WCHAR*>(JRE_Malloc(static_cast<std::size_t>(count) * sizeof(WCHAR)));
            if (MultiByteToWideChar(CP_ACP, 0, parent, -1, wide, count) == count)
                addDirectory(wide);
            std::free(wide);
        }
        library = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    } else {
        if (setDirectory != nullptr)
            setDirectory(parent);
        library = LoadLibraryA(path);
    }
    std::free(parent);
    return library;
}

void JRE_UnloadLibrary(HMODULE library) {
    FreeLibrary(library);
}

typedef jint(JNICALL* GetDefaultArgsFunction)(void* initArgs);
typedef jint(JNICALL* CreateFunction)(JavaVM** vm, void** env, void* initArgs);
typedef int(JNICALL* HeapFunction)(HeapOptions* options);

int JRE_GetDefaultJavaVMInitArgs(HMODULE library, void* initArgs) {
    auto function = Export<GetDefaultArgsFunction>(library, "JNI_GetDefaultJavaVMInitArgs");
    if (function == nullptr)
        return -1;
    // Its result is not looked at: current VMs answer a 1.1 record with an
    // error, yet fill in what they can.
    function(initArgs);
    return 0;
}

int JRE_CreateJavaVM(HMODULE library, JavaVM** vm, JNIEnv** env, void* initArgs) {
    auto function = Export<CreateFunction>(library, "JNI_CreateJavaVM");
    if (function == nullptr)
        return -1;
    return function(vm, reinterpret_cast<void**>(env), initArgs);
}

static int CallHeapOptions(HMODULE library, const char* name, HeapOptions* options) {
    auto function = Export<HeapFunction>(library, name);
    return function != nullptr ? function(options) : -1;
}

int JRE_InitHeapOptions(HMODULE library, HeapOptions* options) {
    return CallHeapOptions(library, "Opt_InitHeapOptions", options);
}

int JRE_SetHeapOptions(HMODULE library, HeapOptions* options) {
    return CallHeapOptions(library, "Opt_SetHeapOptions", options);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    consoleapp = false;
    std::exit(LauncherMain(0, nullptr));
}
