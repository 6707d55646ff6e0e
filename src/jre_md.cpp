// jre_md.cpp - the Windows-dependent part of the launcher: runtime discovery in
// the registry, the install layout of a Java home and the fallback to the
// program's own location, the binding to the VM library, and WinMain.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool USING_JDK = false;

static const char JRE_KEY[] = "Software\\JavaSoft\\Java Runtime Environment";
static const char JDK_KEY[] = "Software\\JavaSoft\\Java Development Kit";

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

char* JRE_GetStringValue(HKEY key, const char* name) {
    return GetStringValue(key, name);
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

char* JRE_GetDefaultRuntimeLib(const char* home) {
    const std::size_t length = std::strlen(home);
    char* path = JRE_FormatString(length + 18, "%s\\bin\\javai.dll", home);
    if (JRE_Exists(path))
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
    // The wide name: the ANSI one shows '?' for what the code page lacks.
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0)
        return -1;
    // A name cut to fit is searched as far as it was stored.
    if (length >= MAX_PATH)
        length = MAX_PATH - 1;
    path[length] = 0;
    // The file's name begins after the last backslash, which must have four
    // characters before it.
    DWORD name = length;
    while (name > 0 && path[name - 1] != '\\')
        name--;
    if (name < 5)
        return -1;
    const WCHAR* bin = path + name - 5;
    if (bin[0] != '\\' || !JRE_IsBin(bin + 1))
        return -1;
    char* home = JRE_NamePath(path, static_cast<std::size_t>(bin - path));
    settings->javaHome = home;
    settings->runtimeLib = JRE_GetDefaultRuntimeLib(home);
    settings->classPath = JRE_GetDefaultClassPath(home);
    settings->compiler = nullptr;
    settings->majorVersion = nullptr;
    settings->minorVersion = nullptr;
    settings->microVersion = nullptr;
    return 0;
}

// The VM library ------------------------------------------------------------------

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
HMODULE JRE_LoadLibrary(const char* name) {
    if (name == nullptr || !JRE_IsFullyQualified(name))
        return LoadLibraryA(name);
    // The searches below take a folder only as a name with backslashes.
    char* path = JRE_BackslashPath(name);
    char* parent = FolderAbove(path);
    auto addDirectory = JRE_KernelCall<AddDllDirectoryFunction>("AddDllDirectory");
    auto setDirectory = JRE_KernelCall<SetDllDirectoryFunction>("SetDllDirectoryA");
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
    std::free(path);
    return library;
}

void JRE_UnloadLibrary(HMODULE library) {
    FreeLibrary(library);
}

typedef jint(JNICALL* GetDefaultArgsFunction)(void* initArgs);
typedef jint(JNICALL* CreateFunction)(JavaVM** vm, void** env, void* initArgs);
typedef int(JNICALL* HeapFunction)(HeapOptions* options);

// An export the launch cannot go on without: one that is missing is noted.
template <typename Function>
static Function Needed(HMODULE library, const char* name) {
    auto function = JRE_Export<Function>(library, name);
    if (function == nullptr)
        NoteMissingExport(name);
    return function;
}

int JRE_GetDefaultJavaVMInitArgs(HMODULE library, void* initArgs) {
    auto function = Needed<GetDefaultArgsFunction>(library, "JNI_GetDefaultJavaVMInitArgs");
    if (function == nullptr)
        return -1;
    // Its result is not looked at: current VMs answer a 1.1 record with an
    // error, yet fill in what they can.
    function(initArgs);
    return 0;
}

int JRE_CreateJavaVM(HMODULE library, JavaVM** vm, JNIEnv** env, void* initArgs) {
    auto function = Needed<CreateFunction>(library, "JNI_CreateJavaVM");
    if (function == nullptr)
        return -1;
    return function(vm, reinterpret_cast<void**>(env), initArgs);
}

static int CallHeapOptions(HMODULE library, const char* name, HeapOptions* options) {
    auto function = JRE_Export<HeapFunction>(library, name);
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
