// javamain.cpp - what the java program does for a run beyond the Invocation API,
// each part behind a setting. java-main=on: the java program's options for jars
// and modules become the VM's, the runtime's own launcher helper finds, loads
// and checks the main class (a jar's manifest, a module's main class, instance
// main methods), main runs on a thread whose stack is the -Xss size, and
// sun.java.command names the application. status=java: the exit status java
// gives a finished run.
#include "jre.h"

#include <cstdlib>
#include <cstring>

// The launcher helper's modes: what its third argument names.
enum Mode { LM_CLASS = 1, LM_JAR = 2, LM_MODULE = 3 };

// The java program's options that take their value after a blank; the VM takes
// the same options only joined to their value by '='.
struct SpacedOption {
    const char* name;
    const char* joined;
};

constexpr SpacedOption SPACED[] = {
    {"-p",                     "--module-path="},
    {"--module-path",          "--module-path="},
    {"--upgrade-module-path",  "--upgrade-module-path="},
    {"--add-modules",          "--add-modules="},
    {"--limit-modules",        "--limit-modules="},
    {"--add-exports",          "--add-exports="},
    {"--add-opens",            "--add-opens="},
    {"--add-reads",            "--add-reads="},
    {"--patch-module",         "--patch-module="},
    {"--enable-native-access", "--enable-native-access="},
};

static Mode mode = LM_CLASS;
// What the helper loads (a class, a jar, MODULE[/CLASS]); null until a 1.2
// start-up with java-main=on has named one.
static const char* target = nullptr;
// Set while the helper runs: it ends the process itself when it fails.
static bool checking = false;
static int runStatus = 1;

static bool Is(const char* text, const char* name) {
    return std::strcmp(text, name) == 0;
}

static bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Reports `format` with the target in its %s.
static void Report(const char* format) {
    char message[512] = "";
    JRE_AppendText(message, sizeof message, format, target);
    PrintError(message);
}

void JavaMainArguments(int* argc, char*** argv) {
    if (!packager.javaMain)
        return;
    // No option grows into more than two elements, but for the one module option
    // (three, from what may be one); and the list ends with a null.
    char** in = *argv;
    char** out = static_cast<char**>(JRE_Malloc((2 * static_cast<std::size_t>(*argc) + 2) * sizeof(char*)));
    int n = 0, i = 0;
    bool classPath = false;
    for (; i < *argc && in[i][0] == '-'; i++) {
        const char* option = in[i];
        const bool valued = i + 1 < *argc;
        const char* module = StartsWith(option, "--module=") ? option + 9 : nullptr;
        if ((Is(option, "-m") || Is(option, "--module")) && valued)
            module = in[++i];
        if (module != nullptr && *module != '\0') {
            // The module (what comes before a '/') is the boot layer's root; what
            // follows it is the name of what runs, and then main's arguments.
            const char* slash = std::strchr(module, '/');
            const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - module) : std::strlen(module);
            char* root = JRE_CopyString(module, length);
            // As java's, a module's class path is empty unless one is given.
            if (!classPath)
                out[n++] = const_cast<char*>("-Djava.class.path=");
            out[n++] = JRE_Join("-Djdk.module.main=", root);
            std::free(root);
            out[n++] = const_cast<char*>(module);
            mode = LM_MODULE;
            i++;
            break;
        }
        // The splash screen is the launcher's to show; the VM knows no such option.
        if (StartsWith(option, "-splash:")) {
            NoteSplashImage(option + 8);
            continue;
        }
        out[n++] = in[i];
        classPath = classPath || Is(option, "-cp") || Is(option, "-classpath") || StartsWith(option, "--class-path");
        if ((Is(option, "-cp") || Is(option, "-classpath")) && valued) {
            out[n++] = in[++i];
        } else if ((Is(option, "--class-path") && valued) || StartsWith(option, "--class-path=")) {
            out[n - 1] = const_cast<char*>("-cp");
            out[n++] = option[12] == '=' ? const_cast<char*>(option + 13) : in[++i];
        } else if (valued) {
            for (const SpacedOption& spaced : SPACED)
                if (Is(option, spaced.name)) {
                    out[n - 1] = JRE_Join(spaced.joined, in[++i]);
                    break;
                }
        }
    }
    for (; i < *argc; i++)
        out[n++] = in[i];
    *argv = out;
    *argc = n;
}

// What the helper printed while it ran, with report on.
static char helperText[2048];
static std::size_t helperLength;

// The VM's exit hook: a helper that cannot load the class says why on System.err
// and ends the process itself; the launcher's own message then follows, with
// the helper's words below it where report on caught them.
static void JNICALL OnExit(jint status) {
    if (checking) {
        NoteText(helperText, helperLength);
        Report("Class not found: %s");
    }
    std::exit(status);
}

const char* JavaMainTarget(const char* jarName, const char* className, int argc, char** argv) {
    if (!packager.javaMain || (jarName == nullptr && className == nullptr))
        return className;
    target = jarName != nullptr ? jarName : className;
    if (jarName != nullptr) {
        mode = LM_JAR;
        AddClassPath(jarName);
        NoteSplashJar(jarName);
    }
    // What jps and jcmd show: the target and main's arguments, the program's own
    // ones too (in the ANSI code page, as java has them), as java gives them.
    static const char PROPERTY[] = "-Dsun.java.command=";
    std::size_t size = sizeof PROPERTY + std::strlen(target);
    for (int i = 0; i < argc; i++)
        size += std::strlen(argv[i]) + 1;
    for (int i = 0; i < numPassedArgs; i++)
        size += static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, passedArgs[i], -1, nullptr, 0, nullptr, nullptr));
    char* command = static_cast<char*>(JRE_Malloc(size));
    char* end = command + std::snprintf(command, size, "%s%s", PROPERTY, target);
    for (int i = 0; i < argc; i++)
        end += std::snprintf(end, size - static_cast<std::size_t>(end - command), " %s", argv[i]);
    for (int i = 0; i < numPassedArgs; i++) {
        // Each with its NUL, after the blank that stands before it.
        const int room = static_cast<int>(size - static_cast<std::size_t>(end - command)) - 1;
        const int count = WideCharToMultiByte(CP_ACP, 0, passedArgs[i], -1, end + 1, room, nullptr, nullptr);
        if (count > 0) {
            *end = ' ';
            end += count;
        }
    }
    AddOption(command, nullptr);
    AddOption(const_cast<char*>("exit"), reinterpret_cast<void*>(&OnExit));
    return target;
}

std::size_t JRE_SizeValue(const char* text) {
    char* end;
    const unsigned long long value = std::strtoull(text, &end, 10);
    unsigned shift = 0;
    switch (*end | 0x20) {
    case 'k': shift = 10; break;
    case 'm': shift = 20; break;
    case 'g': shift = 30; break;
    default: break;
    }
    if (end == text || end[shift != 0] != '\0' || value > (static_cast<std::size_t>(-1) >> shift))
        return 0;
    return static_cast<std::size_t>(value << shift);
}

struct ThreadStart {
    void (*run)(void*);
    void* data;
};

static DWORD WINAPI MainThread(LPVOID start) {
    const ThreadStart* thread = static_cast<const ThreadStart*>(start);
    thread->run(thread->data);
    return 0;
}

void RunOnMainThread(HMODULE library, void (*run)(void*), void* data) {
    if (target == nullptr) {
        run(data);
        return;
    }
    // As java does: the last -Xss option's size, else the VM's default stack,
    // which a current VM gives for a 1.1 record only (0: the system's default).
    std::size_t size = 0;
    for (int i = 0; i < numOptions; i++)
        if (StartsWith(options[i].optionString, "-Xss"))
            size = JRE_SizeValue(options[i].optionString + 4);
    if (size == 0) {
        JDK1_1InitArgs defaults;
        std::memset(&defaults, 0, sizeof defaults);
        defaults.version = JNI_VERSION_1_1;
        JRE_GetDefaultJavaVMInitArgs(library, &defaults);
        size = defaults.javaStackSize > 0 ? static_cast<std::size_t>(defaults.javaStackSize) : 0;
    }
    ThreadStart start = {run, data};
    HANDLE thread = CreateThread(nullptr, size, MainThread, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Where no thread of that size can be had, main runs here, as with java.
    if (thread == nullptr)
        run(data);
    else
        WaitForSingleObject(thread, INFINITE);
}

// The helper's answer to how main is declared, on runtimes that tell it (Java 25
// and later); false where the field does not exist.
static bool HelperFlag(JNIEnv* env, jclass helper, const char* name, bool* value) {
    jfieldID field = env->GetStaticFieldID(helper, name, "Z");
    if (field == nullptr) {
        env->ExceptionClear();
        return false;
    }
    *value = env->GetStaticBooleanField(helper, field) != JNI_FALSE;
    return true;
}

static bool staticMain = true, noArgMain = false;

// An OutputStream of the launcher's own, in the class file format: final class
// JvmstubHelperText extends java.io.OutputStream, whose one method, public native
// void write(int), is KeepHelperByte. It needs no constructor: AllocObject makes it.
static const jbyte HELPER_TEXT_CLASS[] = {
    -54, -2, -70, -66, 0, 0, 0, 51, 0, 7,                        // magic, version 51 (Java 7), 6 constants
    7, 0, 2,                                                     // #1 class #2
    1, 0, 17, 'J', 'v', 'm', 's', 't', 'u', 'b', 'H', 'e', 'l', 'p', 'e', 'r', 'T', 'e', 'x', 't',
    7, 0, 4,                                                     // #3 class #4
    1, 0, 20, 'j', 'a', 'v', 'a', '/', 'i', 'o', '/', 'O', 'u', 't', 'p', 'u', 't', 'S', 't', 'r', 'e', 'a', 'm',
    1, 0, 5, 'w', 'r', 'i', 't', 'e',                            // #5
    1, 0, 4, '(', 'I', ')', 'V',                                 // #6
    0, 0x30, 0, 1, 0, 3, 0, 0, 0, 0,                             // final super, this #1, super #3, no interfaces or fields
    0, 1, 0x01, 0x01, 0, 5, 0, 6, 0, 0,                          // one method: public native write (I)V
    0, 0,                                                        // no attributes
};

static void JNICALL KeepHelperByte(JNIEnv*, jobject, jint byte) {
    if (helperLength < sizeof helperText)
        helperText[helperLength++] = static_cast<char>(byte);
}

// System.err, while the helper runs with report on.
struct ErrorStream {
    jclass system;
    jmethodID setErr;
    jobject saved;
};

// Points System.err at a stream whose bytes reach helperText; false, with
// System.err as it was, where any step fails.
static bool CaptureErrors(JNIEnv* env, ErrorStream* stream) {
    JNINativeMethod write = {const_cast<char*>("write"), const_cast<char*>("(I)V"),
                             reinterpret_cast<void*>(&KeepHelperByte)};
    jclass sink = env->DefineClass("JvmstubHelperText", nullptr, HELPER_TEXT_CLASS, sizeof HELPER_TEXT_CLASS);
    jobject out = sink != nullptr && env->RegisterNatives(sink, &write, 1) == 0 ? env->AllocObject(sink) : nullptr;
    jclass printStream = out != nullptr ? env->FindClass("java/io/PrintStream") : nullptr;
    jmethodID init = printStream != nullptr ? env->GetMethodID(printStream, "<init>", "(Ljava/io/OutputStream;Z)V")
                                            : nullptr;
    jobject print = init != nullptr ? env->functions->NewObject(env, printStream, init, out, JNI_TRUE) : nullptr;
    stream->system = print != nullptr ? env->FindClass("java/lang/System") : nullptr;
    jfieldID err = stream->system != nullptr
                       ? env->GetStaticFieldID(stream->system, "err", "Ljava/io/PrintStream;")
                       : nullptr;
    stream->setErr = err != nullptr
                         ? env->GetStaticMethodID(stream->system, "setErr", "(Ljava/io/PrintStream;)V")
                         : nullptr;
    if (stream->setErr == nullptr) {
        env->ExceptionClear();
        return false;
    }
    stream->saved = env->GetStaticObjectField(stream->system, err);
    env->functions->CallStaticVoidMethod(env, stream->system, stream->setErr, print);
    return true;
}

jclass JavaMainClass(JNIEnv* env) {
    if (target == nullptr)
        return nullptr;
    jclass helper = env->FindClass("sun/launcher/LauncherHelper");
    jmethodID check = helper != nullptr ? env->GetStaticMethodID(helper, "checkAndLoadMain",
                                                                 "(ZILjava/lang/String;)Ljava/lang/Class;")
                                        : nullptr;
    // A runtime without the helper looks for the class the specified way.
    if (check == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    jstring what = NewPlatformString(env, target);
    if (what == nullptr)
        JRE_FatalError(env, "Couldn't build argument list for main\n");
    ErrorStream stream;
    const bool captured = packager.report && CaptureErrors(env, &stream);
    checking = true;
    jclass mainClass = static_cast<jclass>(
        env->functions->CallStaticObjectMethod(env, helper, check, JNI_TRUE, static_cast<jint>(mode), what));
    checking = false;
    if (mainClass == nullptr) {
        NotePendingException(env);
        Report("Class not found: %s");
        std::exit(1);
    }
    if (captured)
        env->functions->CallStaticVoidMethod(env, stream.system, stream.setErr, stream.saved);
    if (HelperFlag(env, helper, "isStaticMain", &staticMain))
        HelperFlag(env, helper, "noArgMain", &noArgMain);
    return mainClass;
}

bool JavaMainCall(JNIEnv* env, jclass mainClass, int argc, char** argv) {
    if (staticMain && !noArgMain)
        return false;
    const char* signature = noArgMain ? "()V" : "([Ljava/lang/String;)V";
    jobject instance = nullptr;
    jmethodID method;
    if (staticMain) {
        method = env->GetStaticMethodID(mainClass, "main", signature);
    } else {
        jmethodID init = env->GetMethodID(mainClass, "<init>", "()V");
        instance = init != nullptr ? env->functions->NewObject(env, mainClass, init) : nullptr;
        method = instance != nullptr ? env->GetMethodID(mainClass, "main", signature) : nullptr;
    }
    if (method == nullptr) {
        NotePendingException(env);
        Report("In class %s: public static void main(String args[]) is not defined");
        std::exit(1);
    }
    jobjectArray args = noArgMain ? nullptr : NewStringArray(env, argv, argc);
    if (!noArgMain && args == nullptr)
        JRE_FatalError(env, "Couldn't build argument list for main\n");
    // The tables' own entries, as for the static main.
    if (instance != nullptr)
        env->functions->CallVoidMethod(env, instance, method, args);
    else
        env->functions->CallStaticVoidMethod(env, mainClass, method, args);
    return true;
}

void EndOfMain(bool threw) {
    if (packager.javaStatus)
        runStatus = threw ? 1 : 0;
}

int RunStatus() {
    return runStatus;
}
