// jre_main.cpp - the launch sequence and everything it hands the VM: the
// built-in command line, error reporting, the property and option lists, Java
// strings for main, and the option parser and start-up path of each generation.
#include "jre.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

bool consoleapp = true;

// Rewritten in built launchers by jvmstub-stamp, which finds it by its section.
__attribute__((section(JRE_COMMAND_SECTION), used)) char commandLine[JRE_COMMAND_SIZE] = JRE_SAMPLE_COMMAND;

HeapOptions heapoptsJre;

char** props = nullptr;
int numProps = 0, maxProps = 0;
JavaVMOption* options = nullptr;
int numOptions = 0, maxOptions = 0;

// Errors --------------------------------------------------------------------

void PrintError(const char* message) {
    if (consoleapp) {
        std::fputs(message, stderr);
        std::fputs("\n", stderr);
        LogText(message);
        PrintDetails();
    } else {
        ShowBox(message, MB_OK);
    }
}

// Every message with a variable part: cut to 511 characters, always terminated.
static void PrintErrorWith(const char* format, const char* value) {
    char message[512] = "";
    JRE_AppendText(message, sizeof message, format, value);
    PrintError(message);
}

[[noreturn]] static void Fail(const char* message) {
    PrintError(message);
    std::exit(1);
}

[[noreturn]] static void FailWith(const char* format, const char* value) {
    PrintErrorWith(format, value);
    std::exit(1);
}

// The command line ------------------------------------------------------------

void BuildArgv(int* argc, char*** argv) {
    *argc = 0;
    *argv = nullptr;
    // The slot's last byte ends the text even in a slot stamped without a NUL.
    const void* nul = std::memchr(commandLine, '\0', sizeof commandLine - 1);
    const std::size_t length = nul != nullptr ? static_cast<const char*>(nul) - commandLine
                                              : sizeof commandLine - 1;
    char* scratch = JRE_CopyString(commandLine, length);
    int count = 0;
    for (char* token = std::strtok(scratch, " "); token != nullptr; token = std::strtok(nullptr, " "))
        count++;
    char** vector = static_cast<char**>(JRE_Malloc((count + 1) * sizeof(char*)));
    std::memcpy(scratch, commandLine, length);  // strtok has cut the first copy up
    int i = 0;
    for (char* token = std::strtok(scratch, " "); token != nullptr; token = std::strtok(nullptr, " "))
        vector[i++] = JRE_CopyString(token, std::strlen(token));
    *argc = count;
    *argv = vector;
    std::free(scratch);
}

static bool IsHelp(const char* option) {
    return std::strcmp(option, "?") == 0 || std::strcmp(option, "h") == 0 ||
           std::strcmp(option, "help") == 0;
}

// Lists ------------------------------------------------------------------------

// Makes room for one more entry: 4 entries at first, then twice as many.
template <typename Entry>
static void Grow(Entry** array, int count, int* capacity) {
    if (count < *capacity)
        return;
    const int grown = *array == nullptr ? 4 : *capacity * 2;
    Entry* entries = static_cast<Entry*>(JRE_Malloc(grown * sizeof(Entry)));
    if (*array != nullptr) {
        std::memcpy(entries, *array, count * sizeof(Entry));
        std::free(*array);
    }
    *array = entries;
    *capacity = grown;
}

void AddProperty(char* property) {
    Grow(&props, numProps, &maxProps);
    props[numProps++] = property;
}

void AddOption(char* text, void* extraInfo) {
    Grow(&options, numOptions, &maxOptions);
    options[numOptions].optionString = text;
    options[numOptions].extraInfo = extraInfo;
    numOptions++;
}

void AddClassPath(const char* path) {
    AddOption(JRE_FormatString(std::strlen(path) + 40, "-Djava.class.path=%s", path), nullptr);
}

// Java strings -------------------------------------------------------------------

static_assert(sizeof(WCHAR) == sizeof(jchar), "wide text is UTF-16, as Java's");

// A java.lang.String of the wide text. Through the table's own entry: the C++
// wrappers of some entries take V entries that a VM library need not fill.
static jstring NewWideString(JNIEnv* env, const WCHAR* text) {
    jsize length = 0;
    while (text[length] != 0)
        length++;
    return env->functions->NewString(env, reinterpret_cast<const jchar*>(text), length);
}

// A java.lang.String of `text`, which is in the ANSI code page: decoded here,
// as the java program decodes its arguments. String(byte[]) would decode it in
// the VM's default charset, which is UTF-8 from Java 18 on.
jstring NewPlatformString(JNIEnv* env, const char* text) {
    std::size_t length;
    WCHAR* wide = JRE_WidenText(text, std::strlen(text), &length);
    jstring string = NewWideString(env, wide);
    std::free(wide);
    return string;
}

// The array holds the `count` strings, then the program's own arguments.
jobjectArray NewStringArray(JNIEnv* env, char** strings, int count) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr)
        return nullptr;
    const int total = count + numPassedArgs;
    jobjectArray array = env->NewObjectArray(total, stringClass, nullptr);
    if (array == nullptr)
        return nullptr;
    for (int i = 0; i < total; i++) {
        jstring element = i < count ? NewPlatformString(env, strings[i]) : NewWideString(env, passedArgs[i - count]);
        if (element == nullptr)
            return nullptr;
        env->SetObjectArrayElement(array, i, element);
        env->DeleteLocalRef(element);
    }
    return array;
}

// Option tables ------------------------------------------------------------------

enum class Match { Exact, Prefix };

template <typename Row, std::size_t N>
static const Row* FindRow(const Row (&table)[N], const char* text) {
    for (const Row& row : table) {
        const bool matches = row.match == Match::Prefix
                                 ? std::strncmp(text, row.name, std::strlen(row.name)) == 0
                                 : std::strcmp(text, row.name) == 0;
        if (matches)
            return &row;
    }
    return nullptr;
}

// The 1.1 generation -------------------------------------------------------------

std::int32_t atoml(const char* text) {
    char* end;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // A long is 32 bits on Windows and 64 elsewhere: sizes beyond 32 bits are no
    // sizes on either.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return -1;
    long long multiplier = 1;
    switch (*end) {
    case 'M':
    case 'm':
        multiplier = 1024 * 1024;
        end++;
        break;
    case 'K':
    case 'k':
        multiplier = 1024;
        end++;
        break;
    case '\0':
        break;
    default:
        return -1;
    }
    if (*end != '\0')
        return -1;
    const long long size = value * multiplier;
    if (size < INT32_MIN || size > INT32_MAX)
        return -1;
    return static_cast<std::int32_t>(size);
}

enum class Action_1_1 { ClassPath, PrependClassPath, Property, Size, Fraction, HeapSize, Set, NoJit, Help };

struct Option_1_1 {
    const char* name;  // the text after '-'
    Match match;
    Action_1_1 action;
    jint JDK1_1InitArgs::*field;  // Size, Set
    jint value;                   // Set: the value stored; Size, HeapSize: the least size taken
    float HeapOptions::*fraction;
    std::int32_t HeapOptions::*heapSize;
};

constexpr Option_1_1 OPTIONS_1_1[] = {
    {"classpath",    Match::Exact,  Action_1_1::ClassPath,        nullptr,                          0,    nullptr,            nullptr},
    {"cp",           Match::Exact,  Action_1_1::PrependClassPath, nullptr,                          0,    nullptr,            nullptr},
    {"D",            Match::Prefix, Action_1_1::Property,         nullptr,                          0,    nullptr,            nullptr},
    {"ss",           Match::Prefix, Action_1_1::Size,             &JDK1_1InitArgs::nativeStackSize, 1000, nullptr,            nullptr},
    {"oss",          Match::Prefix, Action_1_1::Size,             &JDK1_1InitArgs::javaStackSize,   1000, nullptr,            nullptr},
    {"ms",           Match::Prefix, Action_1_1::Size,             &JDK1_1InitArgs::minHeapSize,     1000, nullptr,            nullptr},
    {"mx",           Match::Prefix, Action_1_1::Size,             &JDK1_1InitArgs::maxHeapSize,     1000, nullptr,            nullptr},
    {"maxf",         Match::Prefix, Action_1_1::Fraction,         nullptr,                          0,    &HeapOptions::maxf, nullptr},
    {"minf",         Match::Prefix, Action_1_1::Fraction,         nullptr,                          0,    &HeapOptions::minf, nullptr},
    {"maxe",         Match::Prefix, Action_1_1::HeapSize,         nullptr,                          0,    nullptr,            &HeapOptions::maxe},
    {"mine",         Match::Prefix, Action_1_1::HeapSize,         nullptr,                          0,    nullptr,            &HeapOptions::mine},
    {"noasyncgc",    Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::disableAsyncGC,  1,    nullptr,            nullptr},
    {"noclassgc",    Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::enableClassGC,   0,    nullptr,            nullptr},
    {"verify",       Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::verifyMode,      2,    nullptr,            nullptr},
    {"verifyremote", Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::verifyMode,      1,    nullptr,            nullptr},
    {"noverify",     Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::verifyMode,      0,    nullptr,            nullptr},
    {"nojit",        Match::Exact,  Action_1_1::NoJit,            nullptr,                          0,    nullptr,            nullptr},
    {"v",            Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::verbose,         1,    nullptr,            nullptr},
    {"verbose",      Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::verbose,         1,    nullptr,            nullptr},
    {"verbosegc",    Match::Exact,  Action_1_1::Set,              &JDK1_1InitArgs::enableVerboseGC, 1,    nullptr,            nullptr},
    {"?",            Match::Exact,  Action_1_1::Help,             nullptr,                          0,    nullptr,            nullptr},
    {"h",            Match::Exact,  Action_1_1::Help,             nullptr,                          0,    nullptr,            nullptr},
    {"help",         Match::Exact,  Action_1_1::Help,             nullptr,                          0,    nullptr,            nullptr},
};

// Puts `path` in front of the current class path, in a block of its own.
static char* PrependClassPath(const char* path, const char* current) {
    const std::size_t size = std::strlen(path) + std::strlen(current) + 2;
    char* joined = static_cast<char*>(std::malloc(size));
    if (joined == nullptr) {
        std::perror("malloc");
        std::exit(1);
    }
    std::snprintf(joined, size, "%s%c%s", path, ';', current);
    return joined;
}

unsigned char ParseOptions_1_1(int* argc, char*** argv, JDK1_1InitArgs* initArgs) {
    int left = *argc;
    char** arg = *argv;
    while (left > 0 && *arg != nullptr && (*arg)[0] == '-') {
        const char* text = *arg + 1;
        const Option_1_1* row = FindRow(OPTIONS_1_1, text);
        arg++;
        left--;
        if (row == nullptr) {
            PrintErrorWith("Illegal option: -%s", text);
            return 0xFF;
        }
        const char* value = text + std::strlen(row->name);
        switch (row->action) {
        case Action_1_1::ClassPath:
        case Action_1_1::PrependClassPath:
            if (left == 0 || *arg == nullptr) {
                PrintErrorWith("No class path given for %s option", row->name);
                return 0xFF;
            }
            initArgs->classpath = row->action == Action_1_1::ClassPath
                                      ? *arg
                                      : PrependClassPath(*arg, initArgs->classpath != nullptr ? initArgs->classpath : "");
            arg++;
            left--;
            break;
        case Action_1_1::Property:
            AddProperty(const_cast<char*>(value));
            break;
        case Action_1_1::Size: {
            const std::int32_t size = atoml(value);
            if (size >= row->value)
                initArgs->*row->field = size;
            break;
        }
        case Action_1_1::HeapSize: {
            const std::int32_t size = atoml(value);
            if (size >= row->value)
                heapoptsJre.*row->heapSize = size;
            break;
        }
        case Action_1_1::Fraction: {
            const float fraction = static_cast<float>(std::atof(value));
            if (fraction >= 0.0f && fraction <= 1.0f)  // false for a NaN
                heapoptsJre.*row->fraction = fraction;
            break;
        }
        case Action_1_1::Set:
            initArgs->*row->field = row->value;
            break;
        case Action_1_1::NoJit:
            AddProperty(const_cast<char*>("java.compiler="));
            break;
        case Action_1_1::Help:
            return 0xFF;
        }
    }
    *argc = left;
    *argv = arg;
    return 0;
}

// The 1.2 generation -------------------------------------------------------------

enum class Action_1_2 { ClassPath, Jar, Fail, Version, Accept, FullVersion, Add, Profile, Size, Retired };

struct Option_1_2 {
    const char* name;  // the whole argument
    Match match;
    Action_1_2 action;
    const char* translation;  // Add: the option the VM gets
};

constexpr Option_1_2 OPTIONS_1_2[] = {
    {"-classpath",    Match::Exact,  Action_1_2::ClassPath,   nullptr},
    {"-cp",           Match::Exact,  Action_1_2::ClassPath,   nullptr},
    {"-jar",          Match::Exact,  Action_1_2::Jar,         nullptr},
    {"-help",         Match::Exact,  Action_1_2::Fail,        nullptr},
    {"-h",            Match::Exact,  Action_1_2::Fail,        nullptr},
    {"-?",            Match::Exact,  Action_1_2::Fail,        nullptr},
    {"-version",      Match::Exact,  Action_1_2::Version,     nullptr},
    {"-showversion",  Match::Exact,  Action_1_2::Accept,      nullptr},
    {"-X",            Match::Exact,  Action_1_2::Fail,        nullptr},
    {"-fullversion",  Match::Exact,  Action_1_2::FullVersion, nullptr},
    {"-verbosegc",    Match::Exact,  Action_1_2::Add,         "-verbose:gc"},
    {"-t",            Match::Exact,  Action_1_2::Add,         "-Xt"},
    {"-tm",           Match::Exact,  Action_1_2::Add,         "-Xtm"},
    {"-debug",        Match::Exact,  Action_1_2::Add,         "-Xdebug"},
    {"-noclassgc",    Match::Exact,  Action_1_2::Add,         "-Xnoclassgc"},
    {"-Xfuture",      Match::Exact,  Action_1_2::Add,         "-Xverify:all"},
    {"-verify",       Match::Exact,  Action_1_2::Add,         "-Xverify:all"},
    {"-verifyremote", Match::Exact,  Action_1_2::Add,         "-Xverify:remote"},
    {"-noverify",     Match::Exact,  Action_1_2::Add,         "-Xverify:none"},
    {"-prof",         Match::Prefix, Action_1_2::Profile,     nullptr},
    {"-ss",           Match::Prefix, Action_1_2::Size,        nullptr},
    {"-oss",          Match::Prefix, Action_1_2::Size,        nullptr},
    {"-ms",           Match::Prefix, Action_1_2::Size,        nullptr},
    {"-mx",           Match::Prefix, Action_1_2::Size,        nullptr},
    {"-checksource",  Match::Exact,  Action_1_2::Retired,     nullptr},
    {"-cs",           Match::Exact,  Action_1_2::Retired,     nullptr},
    {"-noasyncgc",    Match::Exact,  Action_1_2::Retired,     nullptr},
};

// The program's own file name without folder and extension.
static void ProgramName(char* name, DWORD size) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length >= MAX_PATH)
        length = MAX_PATH - 1;
    path[length] = '\0';
    const char* slash = std::strrchr(path, '\\');
    const char* base = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    const int baseLength = static_cast<int>(dot != nullptr ? dot - base : std::strlen(base));
    std::snprintf(name, size, "%.*s", baseLength, base);
}

bool ParseOptions_1_2(int* argc, char*** argv, char** jarName, char** className) {
    int left = *argc;
    char** arg = *argv;
    bool jarMode = false;
    while (left > 0 && *arg != nullptr && (*arg)[0] == '-') {
        char* option = *arg++;
        left--;
        const Option_1_2* row = FindRow(OPTIONS_1_2, option);
        if (row == nullptr) {
            AddOption(option, nullptr);
            continue;
        }
        switch (row->action) {
        case Action_1_2::ClassPath:
            if (left < 1 || *arg == nullptr) {
                PrintErrorWith("%s requires class path specification", option);
                return false;
            }
            AddClassPath(*arg++);
            left--;
            break;
        case Action_1_2::Jar:
            jarMode = true;
            break;
        case Action_1_2::Fail:
            return false;
        case Action_1_2::Version:
            return true;
        case Action_1_2::Accept:
            break;
        case Action_1_2::FullVersion: {
            char name[MAX_PATH];
            ProgramName(name, sizeof name);
            std::fprintf(stderr, "%s full version \"%s\"\n", name, "1.2");
            return false;
        }
        case Action_1_2::Add:
            AddOption(const_cast<char*>(row->translation), nullptr);
            break;
        case Action_1_2::Profile: {
            // -prof alone profiles into java.prof; -prof:name skips the ':'.
            const char* file = option[5] == '\0' ? "java.prof" : option + 6;
            AddOption(JRE_FormatString(std::strlen(option) + 50, "-Xrunhprof:cpu=old,file=%s", file), nullptr);
            break;
        }
        case Action_1_2::Size:
            AddOption(JRE_FormatString(std::strlen(option) + 6, "-X%s", option + 1), nullptr);
            break;
        case Action_1_2::Retired:
            PrintErrorWith("Warning: %s option is no longer supported.", option);
            break;
        }
    }
    if (left - 1 < 0 || *arg == nullptr)
        return true;
    *jarName = jarMode ? *arg : nullptr;
    *className = jarMode ? nullptr : *arg;
    *argv = arg + 1;
    *argc = left - 1;
    return true;
}

// Start-up ------------------------------------------------------------------------

// The class name as JNI names classes, with '/' for '.'; messages keep showing
// the name as the user wrote it.
static char* VMClassName(const char* className) {
    char* vmName = JRE_CopyString(className, std::strlen(className));
    for (char* c = vmName; *c != '\0'; c++)
        if (*c == '.')
            *c = '/';
    return vmName;
}

// Runs the class's public static void main(String[]) with the arguments left in
// the vector.
static void CallStaticMain(JNIEnv* env, jclass mainClass, const char* className, int argc, char** argv) {
    jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (mainMethod == nullptr) {
        NotePendingException(env);
        FailWith("In class %s: public static void main(String args[]) is not defined", className);
    }
    jobjectArray args = NewStringArray(env, argv, argc);
    if (args == nullptr)
        JRE_FatalError(env, "Couldn't build argument list for main\n");
    // The table's own entry, as for NewObject.
    env->functions->CallStaticVoidMethod(env, mainClass, mainMethod, args);
}

// Finds the main class and runs its main with the arguments left in the vector,
// then shuts the VM down and unloads its library.
static void RunMain(JavaVM* vm, JNIEnv* env, HMODULE library, const char* vmName, const char* className,
                    int argc, char** argv) {
    // With java-main the runtime's launcher helper finds, loads and checks the
    // class; the instance and no-argument mains it may find are its room's to call.
    jclass mainClass = JavaMainClass(env);
    if (mainClass == nullptr)
        mainClass = env->FindClass(vmName);
    if (mainClass == nullptr) {
        NotePendingException(env);
        FailWith("Class not found: %s", className);
    }
    // With single-instance the application's end gives up the claim, and
    // instance-call takes later starts' arguments from now on.
    FirstInstanceStarted(vm, env);
    JRE_CacheMainReached(env, library);
    NoteMainStarted();
    if (!JavaMainCall(env, mainClass, argc, argv))
        CallStaticMain(env, mainClass, className, argc, argv);
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown != nullptr) {
        env->ExceptionDescribe();
        ReportThrown(env, thrown);
    }
    EndOfMain(thrown != nullptr);
    vm->DestroyJavaVM();
    JRE_UnloadLibrary(library);
}

// Creates the VM, or ends the launch with a message.
static void CreateVM(HMODULE library, JavaVM** vm, JNIEnv** env, void* initArgs) {
    BeginStartUp();
    const int created = JRE_CreateJavaVM(library, vm, env, initArgs);
    EndStartUp();
    if (created != 0)
        Fail("Could not create Java VM");
}

int InitializeJVM_1_1(int* pargc, char*** pargv, JRESettings* settings, HMODULE* plibrary) {
    int argc = *pargc;
    char** argv = *pargv;
    HMODULE library = *plibrary;

    // The record is cleared first: a VM fills only the defaults it knows.
    JDK1_1InitArgs initArgs;
    std::memset(&initArgs, 0, sizeof initArgs);
    initArgs.version = JNI_VERSION_1_1;
    if (JRE_GetDefaultJavaVMInitArgs(library, &initArgs) != 0)
        Fail("Could not initialize Java VM");
    initArgs.classpath = settings->classPath;
    if (VMPrintHook hook = ReportHook())
        initArgs.vfprintf = hook;
    if (VMAbortHook hook = ReportAbortHook())
        initArgs.abort = hook;

    JRE_InitHeapOptions(library, &heapoptsJre);
    if (ParseOptions_1_1(&argc, &argv, &initArgs) != 0)
        std::exit(1);
    JRE_SetHeapOptions(library, &heapoptsJre);

    if (argc <= 0 || *argv == nullptr)
        std::exit(1);
    const char* className = *argv++;
    argc--;
    char* vmName = VMClassName(className);

    // The VM takes the properties as one null-terminated array.
    if (props != nullptr) {
        if (numProps == maxProps) {
            char** ended = static_cast<char**>(JRE_Malloc((numProps + 1) * sizeof(char*)));
            std::memcpy(ended, props, numProps * sizeof(char*));
            std::free(props);
            props = ended;
            maxProps = numProps + 1;
        }
        props[numProps] = nullptr;
        initArgs.properties = props;
    }

    JavaVM* vm;
    JNIEnv* env;
    CreateVM(library, &vm, &env, &initArgs);
    std::free(props);
    props = nullptr;
    numProps = maxProps = 0;

    RunMain(vm, env, library, vmName, className, argc, argv);
    return 0;
}

// What the 1.2 start-up hands the thread that creates the VM and runs main.
struct Start_1_2 {
    HMODULE library;
    JavaVMInitArgs* initArgs;
    char* vmName;
    const char* className;
    int argc;
    char** argv;
};

static void StartVM_1_2(void* data) {
    const Start_1_2* start = static_cast<const Start_1_2*>(data);
    JavaVM* vm;
    JNIEnv* env;
    CreateVM(start->library, &vm, &env, start->initArgs);
    std::free(options);
    options = nullptr;
    numOptions = maxOptions = 0;

    RunMain(vm, env, start->library, start->vmName, start->className, start->argc, start->argv);
}

int InitializeJVM_1_2(int* pargc, char*** pargv, JRESettings* settings, HMODULE* plibrary) {
    int argc = *pargc;
    char** argv = *pargv;
    char* jarName = nullptr;
    char* className = nullptr;
    HMODULE library = *plibrary;

    // The VM takes each option in turn: a hook that is to hear of the others comes first.
    if (VMPrintHook hook = ReportHook())
        AddOption(const_cast<char*>("vfprintf"), reinterpret_cast<void*>(hook));
    if (VMAbortHook hook = ReportAbortHook())
        AddOption(const_cast<char*>("abort"), reinterpret_cast<void*>(hook));
    AddClassPath(".");
    JavaMainArguments(&argc, &argv);
    if (!ParseOptions_1_2(&argc, &argv, &jarName, &className))
        Fail("Could not parse arguments");
    // Without a class there is nothing to run: no VM is made for it. After -jar
    // the jar name stands where the class was expected; with java-main the
    // runtime's launcher helper runs the jar.
    const char* name = JavaMainTarget(jarName, className, argc, argv);
    if (name == nullptr) {
        if (jarName != nullptr)
            FailWith("Class not found: %s", jarName);
        std::exit(1);
    }
    // With options-file=on the options file's options follow the built-in ones.
    AddOptionsFile();
    // With cache=on the VM also gets the options of its start-up cache.
    JavaVMOption* cache = JRE_CacheOptions(settings, options, numOptions);
    for (JavaVMOption* option = cache; option != nullptr && option->optionString != nullptr; option++)
        AddOption(option->optionString, option->extraInfo);
    std::free(cache);
    // With restart or log the VM's System.exit ends through the launcher's end.
    AddExitHook();

    JavaVMInitArgs initArgs;
    std::memset(&initArgs, 0, sizeof initArgs);
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = numOptions;
    initArgs.options = options;
    initArgs.ignoreUnrecognized = JNI_FALSE;
    if (JRE_GetDefaultJavaVMInitArgs(library, &initArgs) != 0)
        Fail("Could not initialize Java VM");

    // With java-main the splash screen of -splash: shows before the VM starts,
    // and the VM is made, and main runs, on a thread of main's own.
    ShowSplash(settings->javaHome);
    Start_1_2 start = {library, &initArgs, VMClassName(name), name, argc, argv};
    RunOnMainThread(library, StartVM_1_2, &start);
    return 0;
}

// The launch sequence -----------------------------------------------------------

static void AddSetting(const char* format, const char* value) {
    AddProperty(JRE_FormatString(std::strlen(value) + 16, format, value));
}

// 1.0 to 1.2 and the classic VMs take the 1.1 record. With no version known
// (found by the program's location) the default libraries are both of that kind.
// A runtime found where only current ones lie takes 1.2 options, whatever it says.
bool UsesGeneration_1_1(const JRESettings* settings) {
    if (currentVM)
        return false;
    if (settings->majorVersion == nullptr || settings->minorVersion == nullptr)
        return true;
    if (settings->majorVersion[0] == '1' && settings->minorVersion[0] < '3')
        return true;
    return std::strstr(settings->runtimeLib, "classic") != nullptr;
}

int LauncherMain(int, char**) {
    int argc;
    char** argv;
    JRESettings settings = {};

    // 1. The arguments come from the built-in command line, expanded when the
    //    packager asks for it; the program's own, when asked for, follow main's
    //    as they are. With chdir the program's folder becomes the current
    //    directory, by its full name. With single-instance a second start
    //    first hands over to the first, from the folder it was started in.
    //    With app-id the process takes its identity before any window.
    ParseSettings(settingsSlot, &packager);
    SetAppId();
    PrepareRestart();
    HandOverToFirstInstance();
    BuildArgv(&argc, &argv);
    if (packager.expand)
        ExpandArguments(argc, argv);
    if (packager.passArgs)
        AddArguments(GetCommandLineW(), &numPassedArgs, &passedArgs);
    WCHAR folder[MAX_PATH];
    if (packager.chdir && JRE_GetProgramFolder(folder) > 0)
        SetCurrentDirectoryW(folder);
    // With log=FILE the VM's output is kept there from now on.
    StartLog(&settings);

    // 2. A help option among the leading options ends the launch, silently.
    for (char** arg = argv; *arg != nullptr && (*arg)[0] == '-'; arg++)
        if (IsHelp(*arg + 1))
            std::exit(1);

    // 3. Locate a runtime: the registry first, then the program's own location;
    //    where both find nothing, the places current runtimes lie.
    if (LocateRuntime(&settings) != 0)
        ReportNoRuntime("Could not locate Java runtime");

    // 4. Load its VM library.
    HMODULE library = JRE_LoadLibrary(settings.runtimeLib);
    if (library == nullptr) {
        NoteLoadFailure(settings.runtimeLib);
        FailWith("Could not load runtime library: %s", settings.runtimeLib);
    }

    // 5. Seed the system properties with the runtime's home and compiler.
    if (settings.javaHome != nullptr)
        AddSetting("java.home=%s", settings.javaHome);
    if (settings.compiler != nullptr)
        AddSetting("java.compiler=%s", settings.compiler);

    // 6. Start the VM of the runtime's generation; it runs the application.
    if (UsesGeneration_1_1(&settings))
        InitializeJVM_1_1(&argc, &argv, &settings, &library);
    else
        InitializeJVM_1_2(&argc, &argv, &settings, &library);

    // 7. A finished run ends like every other launch, or as java ends it; with
    //    restart, one of its codes starts the program again.
    std::exit(EndRun(RunStatus()));
}
