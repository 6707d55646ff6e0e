// testvm.cpp - a recording stand-in for a Java VM library, loaded by the launcher
// at run time in place of jvm.dll / libjvm.so. It logs every call and every field
// it receives to $TESTVM_LOG and is steered by TESTVM_* environment variables.
//
// One source builds the ELF .so and the PE .dll; the variants that lack entry
// points are this file built with TESTVM_WITHOUT_HEAP_OPTIONS,
// TESTVM_WITHOUT_DEFAULT_ARGS or TESTVM_WITHOUT_CREATE; the one that keeps no
// class archives, with TESTVM_WITHOUT_ARCHIVES.
//
// It keeps the JNI contract strictly so that launcher faults show: a call through
// a JNIEnv or JavaVM slot it does not serve, a reference it never handed out or
// one already deleted, or a call other than the exception-safe ones while an
// exception is pending, prints "testvm: ..." on standard error and aborts.
// FatalError ends the process at once with status 70 (std::_Exit; on Windows
// TerminateProcess), as a VM's fatal error does: no exit handlers or DLL detach
// run, so no "Exit" line follows it in the log.
//
// What a VM prints comes through the launcher's vfprintf hook when it hands one
// over (TESTVM_PRINT, at creation), and every exception it raises reads as
// TESTVM_EXCEPTION (UTF-8) through toString, with the stack lines of
// TESTVM_STACK (separated by ';') and the cause TESTVM_CAUSE.
//
// A VM that ends the process while it starts: with TESTVM_ABORT set to a
// status, creation prints TESTVM_PRINT as ever, writes TESTVM_STDOUT on standard
// output (on Windows to the handle GetStdHandle gives then, as Java's System.out
// does), calls the abort hook it was handed (a 1.1 record's abort field, else
// the extraInfo of a 1.2 "abort" option; logged as "Abort other" or "Abort
// null") and, where the hook returns, ends the process with that status.
// TESTVM_MAIN_ABORT does the same in main, as a VM that fails after it started.
//
// An application that prints and ends: main writes TESTVM_MAIN_OUT and
// TESTVM_MAIN_ERR, each with a line end, TESTVM_MAIN_REPEAT times (else once), on
// standard output and error (on Windows to the handles GetStdHandle gives, as
// System.out and System.err do), and with TESTVM_MAIN_EXIT set to a status ends
// as System.exit does: through the exit hook it was handed (the extraInfo of the
// last 1.2 "exit" option; logged as "Exit hook other" or "Exit hook null"), else
// by exit(3), with that status. TESTVM_OWN_EXIT ends the process without the
// launcher's exit handlers, as a VM library with a C runtime of its own does.
//
// With TESTVM_CHECK_PATHS set, it also logs whether each entry of every
// -Djava.class.path= option (';' between entries on Windows, ':' elsewhere) and
// the java.home property names something that exists, so a test can tell that a
// path it cannot spell out (a short name) leads where it should.
//
// What the launcher adds with single-instance: a class of its own (DefineClass,
// RegisterNatives of a Runnable's run, NewObject of its no-argument constructor,
// which TESTVM_NO_CONSTRUCTOR takes away) in a Thread given to
// Runtime.addShutdownHook, whose run DestroyJavaVM calls before it writes its
// archive and waits TESTVM_EXIT_SECONDS, as a VM writing its cache; threads it
// attaches (AttachCurrentThread) share the one JNIEnv; and each application
// class has a static method TESTVM_INSTANCE_METHOD (else "open") taking
// (String, String[]), which logs what it gets (and takes TESTVM_CALL_SECONDS
// over it). TESTVM_CREATE_SECONDS keeps
// JNI_CreateJavaVM that long, as a VM that starts slowly.
//
// Java strings hold UTF-16 text and are logged as UTF-8. String(byte[]) decodes
// its bytes as Latin-1 (each byte the character of that code), or, with
// TESTVM_CHARSET=UTF-8, as UTF-8 the way Java 18 and later do, every malformed
// byte becoming U+FFFD.

#define _JNI_IMPLEMENTATION_  // jni.h then declares the JNI_ entry points as exports
#include "jre.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// Log ---------------------------------------------------------------------------

// Printable ASCII as it is (a backslash doubled), every other byte as \xHH.
std::string esc(const char* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c <= 0x7e) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

std::string esc(const char* text) {
    return text ? esc(text, std::strlen(text)) : "(null)";
}

// One line per call, the file opened and closed each time: the launcher may end
// the process through exit() or _exit() between any two calls.
[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...) {
    const char* path = std::getenv("TESTVM_LOG");
    if (!path) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? length : 0, '\0');
    std::vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    line += '\n';
    if (FILE* file = std::fopen(path, "ab")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

[[noreturn]] void trap(const char* call, const char* problem) {
    std::fprintf(stderr, "testvm: %s: %s\n", call, problem);
    std::abort();
}

// UTF-16 text as UTF-8; an unpaired surrogate is encoded as itself (three bytes).
std::string utf8(const jchar* text, std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned long c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        const unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
        bytes += static_cast<char>(lead[tail] | (c >> 6 * tail));
        for (int shift = 6 * (tail - 1); shift >= 0; shift -= 6)
            bytes += static_cast<char>(0x80 | ((c >> shift) & 0x3F));
    }
    return bytes;
}

// Steering ----------------------------------------------------------------------

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<int>(std::strtol(value, nullptr, 0)) : fallback;
}

bool envFlag(const char* name) { return envInt(name, 0) != 0; }

// Waits as many seconds as the variable says.
void pauseFor(const char* name) {
    if (const int seconds = envInt(name, 0)) {
#ifdef _WIN32
        Sleep(static_cast<DWORD>(seconds) * 1000);
#else
        sleep(static_cast<unsigned>(seconds));
#endif
    }
}

using AbortHook = void(JNICALL*)();

// The abort hook the launcher handed over at creation, or null.
AbortHook givenAbort = nullptr;

// Ends the process with `status`: by exit(3), or with TESTVM_OWN_EXIT set as a
// VM with a C runtime of its own does, where the launcher's exit handlers do
// not run.
[[noreturn]] void endProcess(int status) {
    if (envFlag("TESTVM_OWN_EXIT")) std::_Exit(status);
    std::exit(status);
}

using ExitHook = void(JNICALL*)(jint);
ExitHook givenExit = nullptr;

// Writes `text` and a line end on standard output (1) or error (2).
void writeStandard(int stream, const char* text) {
    const std::string line = std::string(text) + "\n";
#ifdef _WIN32
    DWORD written;
    WriteFile(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), line.data(),
              static_cast<DWORD>(line.size()), &written, nullptr);
#else
    [[maybe_unused]] const ssize_t written = write(stream, line.data(), line.size());
#endif
}

// What main prints and how it ends, as TESTVM_MAIN_OUT, _ERR, _REPEAT and _EXIT say.
void mainPrintsAndEnds() {
    const int repeat = std::max(envInt("TESTVM_MAIN_REPEAT", 1), 1);
    for (int i = 0; i < repeat; ++i) {
        if (const char* text = std::getenv("TESTVM_MAIN_OUT")) writeStandard(1, text);
        if (const char* text = std::getenv("TESTVM_MAIN_ERR")) writeStandard(2, text);
    }
    if (std::getenv("TESTVM_MAIN_EXIT") == nullptr) return;
    const int status = envInt("TESTVM_MAIN_EXIT", 0);
    logLine("Exit hook %s", givenExit ? "other" : "null");
    if (givenExit) givenExit(status);
    endProcess(status);
}

// Writes TESTVM_STDOUT on standard output, calls the abort hook and, where it
// returns, ends the process with `status`.
[[noreturn]] void abortVM(int status) {
    if (const char* text = std::getenv("TESTVM_STDOUT")) {
        const std::string line = std::string(text) + "\n";
#ifdef _WIN32
        DWORD written;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
#else
        [[maybe_unused]] const ssize_t written = write(1, line.data(), line.size());
#endif
    }
    logLine("Abort %s", givenAbort ? "other" : "null");
    if (givenAbort) givenAbort();
    endProcess(status);
}

// TESTVM_CLASSES is a comma-separated list of class names; set but empty, no
// application class exists.
bool isListedClass(const char* name) {
    const char* list = std::getenv("TESTVM_CLASSES");
    if (!list) list = "com/zentrel/gui/ZentrelGUI";
    const std::size_t length = std::strlen(name);
    for (const char* entry = list;; ++entry) {
        const char* end = std::strchr(entry, ',');
        const std::size_t size = end ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (size == length && std::strncmp(entry, name, length) == 0) return true;
        if (!end) return false;
        entry = end;
    }
}

// Objects -----------------------------------------------------------------------

enum class Kind { Class, Bytes, String, Array, Throwable, Element, Instance };

constexpr const char* kindNames[] = {"class", "bytes", "string", "array", "throwable", "element", "instance"};

struct Object {
    Kind kind;
    bool deleted = false;
    bool hasMain = false;          // Class: an application class, not String
    bool defined = false;          // Class: one DefineClass made
    std::string text;              // Class: its name; Bytes: the bytes; String, Throwable,
                                   // Element: the text (toString), UTF-8
    std::vector<Object*> elements; // Array; Throwable: its stack
    Object* cause = nullptr;       // Throwable
    Object* type = nullptr;        // Instance: its class; a Thread's, its Runnable
    void* native = nullptr;        // Class: the run() that RegisterNatives bound
};

// Every object lives until the library is unloaded; a deleted local reference is
// only marked, so a later use of it is caught rather than reading freed memory.
std::vector<std::unique_ptr<Object>> heap;

Object* make(Kind kind, std::string text = std::string()) {
    heap.push_back(std::make_unique<Object>());
    Object* object = heap.back().get();
    object->kind = kind;
    object->text = std::move(text);
    return object;
}

template <typename Ref>
Ref ref(Object* object) {
    return reinterpret_cast<Ref>(object);
}

// The object behind a reference handed out by this library; anything else traps.
// The reference is compared, never followed, before it is known to be ours.
Object* lookup(jobject handle, const char* call) {
    const Object* wanted = reinterpret_cast<const Object*>(handle);
    for (const auto& object : heap) {
        if (object.get() != wanted) continue;
        if (object->deleted) trap(call, "use of a deleted local reference");
        return object.get();
    }
    trap(call, handle ? "not a reference of this VM" : "null reference");
}

Object* lookup(jobject handle, Kind kind, const char* call) {
    Object* object = lookup(handle, call);
    if (object->kind != kind) trap(call, "reference of the wrong kind");
    return object;
}

struct Method {
    const char* name;
    const char* signature;
};

constexpr Method mainMethod = {"main", "([Ljava/lang/String;)V"};
constexpr Method stringFromBytes = {"<init>", "([B)V"};
constexpr Method toStringMethod = {"toString", "()Ljava/lang/String;"};
constexpr Method stackMethod = {"getStackTrace", "()[Ljava/lang/StackTraceElement;"};
constexpr Method causeMethod = {"getCause", "()Ljava/lang/Throwable;"};
constexpr Method threadInit = {"<init>", "(Ljava/lang/Runnable;)V"};
constexpr Method definedInit = {"<init>", "()V"};  // of a class DefineClass made
constexpr Method getRuntime = {"getRuntime", "()Ljava/lang/Runtime;"};
constexpr Method addShutdownHook = {"addShutdownHook", "(Ljava/lang/Thread;)V"};
// Any static method of an application class with this signature: what
// instance-call names.
constexpr Method instanceMethod = {"(instance-call)", "(Ljava/lang/String;[Ljava/lang/String;)V"};

// The classes every VM has that the launcher may ask for besides String, with
// the methods it may call on them.
struct SystemClass {
    const char* name;
    const Method* methods[2];
};

constexpr SystemClass systemClasses[] = {
    {"java/lang/Object", {&toStringMethod, nullptr}},
    {"java/lang/Throwable", {&stackMethod, &causeMethod}},
    {"java/lang/Thread", {&threadInit, nullptr}},
    {"java/lang/Runtime", {&addShutdownHook, nullptr}},
};

// The threads given to Runtime.addShutdownHook, run by DestroyJavaVM.
std::vector<Object*> shutdownHooks;

const SystemClass* systemClass(const char* name) {
    for (const SystemClass& type : systemClasses)
        if (std::strcmp(type.name, name) == 0) return &type;
    return nullptr;
}

jmethodID methodRef(const Method& method) {
    return reinterpret_cast<jmethodID>(const_cast<Method*>(&method));
}

bool matches(const Method& method, const char* name, const char* signature) {
    return std::strcmp(method.name, name) == 0 && std::strcmp(method.signature, signature) == 0;
}

// The Java exception state: one pending exception or none.
bool pending = false;
// Strings NewObject and NewString were asked for so far; TESTVM_FAIL_ELEMENT
// picks one by number.
int stringsBuilt = 0;

bool failsThisString() {
    return stringsBuilt++ == envInt("TESTVM_FAIL_ELEMENT", -1);
}

// What String(byte[]) makes of its bytes (see the head of this file).
std::string decode(const std::string& bytes) {
    const char* charset = std::getenv("TESTVM_CHARSET");
    std::vector<jchar> text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!charset || std::strcmp(charset, "UTF-8") != 0 || c < 0x80) {
            text.push_back(c);
            continue;
        }
        // A well-formed sequence of two to four bytes, else U+FFFD for this byte.
        const int tail = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
        unsigned long code = c & (0x3F >> tail);
        int taken = 0;
        while (taken < tail && i + 1 + taken < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + 1 + taken]) & 0xC0) == 0x80)
            code = code << 6 | (static_cast<unsigned char>(bytes[i + 1 + taken++]) & 0x3F);
        const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (tail == 0 || taken < tail || code < least[tail] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            text.push_back(0xFFFD);
            continue;
        }
        i += tail;
        if (code >= 0x10000) {
            text.push_back(static_cast<jchar>(0xD800 + ((code - 0x10000) >> 10)));
            text.push_back(static_cast<jchar>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<jchar>(code));
        }
    }
    return utf8(text.data(), text.size());
}

std::nullptr_t raiseException() {
    pending = true;
    return nullptr;
}

// JNI forbids all but the exception-handling calls while an exception is pending.
void requireNoPending(const char* call) {
    if (pending) trap(call, "called with an exception pending");
}

std::string envText(const char* name, const char* fallback);

// JNIEnv ------------------------------------------------------------------------

jclass JNICALL findClass(JNIEnv*, const char* name) {
    logLine("FindClass %s", esc(name).c_str());
    requireNoPending("FindClass");
    const bool application = isListedClass(name);
    const bool string = std::strcmp(name, "java/lang/String") == 0 && !envFlag("TESTVM_FAIL_STRING");
    if (!application && !string && !systemClass(name)) return raiseException();
    Object* type = make(Kind::Class, name);
    type->hasMain = application;
    return ref<jclass>(type);
}

jmethodID JNICALL getStaticMethodID(JNIEnv*, jclass type, const char* name, const char* signature) {
    logLine("GetStaticMethodID %s %s", esc(name).c_str(), esc(signature).c_str());
    requireNoPending("GetStaticMethodID");
    const Object* object = lookup(type, Kind::Class, "GetStaticMethodID");
    if (object->text == "java/lang/Runtime" && matches(getRuntime, name, signature)) return methodRef(getRuntime);
    if (object->hasMain && std::strcmp(signature, instanceMethod.signature) == 0 &&
        std::strcmp(name, envText("TESTVM_INSTANCE_METHOD", "open").c_str()) == 0)
        return methodRef(instanceMethod);
    if (!object->hasMain || envFlag("TESTVM_NO_MAIN") || !matches(mainMethod, name, signature))
        return raiseException();
    return methodRef(mainMethod);
}

jmethodID JNICALL getMethodID(JNIEnv*, jclass type, const char* name, const char* signature) {
    logLine("GetMethodID %s %s", esc(name).c_str(), esc(signature).c_str());
    requireNoPending("GetMethodID");
    const Object* object = lookup(type, Kind::Class, "GetMethodID");
    if (object->text == "java/lang/String" && matches(stringFromBytes, name, signature))
        return methodRef(stringFromBytes);
    if (object->defined && matches(definedInit, name, signature) && !envFlag("TESTVM_NO_CONSTRUCTOR"))
        return methodRef(definedInit);
    if (const SystemClass* known = systemClass(object->text.c_str()))
        for (const Method* method : known->methods)
            if (method && matches(*method, name, signature)) return methodRef(*method);
    return raiseException();
}

jobjectArray JNICALL newObjectArray(JNIEnv*, jsize length, jclass type, jobject initial) {
    logLine("NewObjectArray %d", static_cast<int>(length));
    requireNoPending("NewObjectArray");
    lookup(type, Kind::Class, "NewObjectArray");
    if (length < 0) return raiseException();
    Object* first = initial ? lookup(initial, Kind::String, "NewObjectArray") : nullptr;
    Object* array = make(Kind::Array);
    array->elements.assign(static_cast<std::size_t>(length), first);
    return ref<jobjectArray>(array);
}

jbyteArray JNICALL newByteArray(JNIEnv*, jsize length) {
    logLine("NewByteArray %d", static_cast<int>(length));
    requireNoPending("NewByteArray");
    if (length < 0) return raiseException();
    return ref<jbyteArray>(make(Kind::Bytes, std::string(static_cast<std::size_t>(length), '\0')));
}

void JNICALL setByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length,
                                const jbyte* bytes) {
    const char* data = reinterpret_cast<const char*>(bytes);
    logLine("SetByteArrayRegion %d %d %s", static_cast<int>(start), static_cast<int>(length),
            esc(data, length > 0 ? static_cast<std::size_t>(length) : 0).c_str());
    requireNoPending("SetByteArrayRegion");
    Object* object = lookup(array, Kind::Bytes, "SetByteArrayRegion");
    if (start < 0 || length < 0 || static_cast<std::size_t>(start) + length > object->text.size()) {
        raiseException();
        return;
    }
    object->text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), data,
                         static_cast<std::size_t>(length));
}

std::string envText(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// The exception the VM raised, as TESTVM_EXCEPTION, TESTVM_STACK and TESTVM_CAUSE
// describe it.
Object* makeThrowable() {
    Object* thrown = make(Kind::Throwable,
                          envText("TESTVM_EXCEPTION", "java.lang.RuntimeException: thrown by the test VM"));
    const std::string stack = envText("TESTVM_STACK", "");
    for (std::size_t start = 0; start < stack.size();) {
        const std::size_t end = std::min(stack.find(';', start), stack.size());
        thrown->elements.push_back(make(Kind::Element, stack.substr(start, end - start)));
        start = end + 1;
    }
    if (const char* cause = std::getenv("TESTVM_CAUSE")) thrown->cause = make(Kind::Throwable, cause);
    return thrown;
}

jthrowable JNICALL exceptionOccurred(JNIEnv*) {
    logLine("ExceptionOccurred %d", pending ? 1 : 0);
    return pending ? ref<jthrowable>(makeThrowable()) : nullptr;
}

void JNICALL exceptionClear(JNIEnv*) {
    logLine("ExceptionClear");
    pending = false;
}

void JNICALL exceptionDescribe(JNIEnv*) {
    logLine("ExceptionDescribe");
    if (!pending) return;
    const Object* thrown = makeThrowable();
    std::string text = "Exception in thread \"main\" " + thrown->text + "\n";
    for (const Object* line : thrown->elements) text += "\tat " + line->text + "\n";
    std::fputs(text.c_str(), stderr);
    pending = false;
}

// toString, getStackTrace and getCause. Nothing the launcher calls this way takes
// arguments.
jobject JNICALL callObjectMethod(JNIEnv*, jobject handle, jmethodID method, ...) {
    const Method* called = reinterpret_cast<const Method*>(method);
    if (called != &toStringMethod && called != &stackMethod && called != &causeMethod)
        trap("CallObjectMethod", "not a method of this VM");
    logLine("CallObjectMethod %s", called->name);
    requireNoPending("CallObjectMethod");
    Object* object = lookup(handle, "CallObjectMethod");
    if (called == &toStringMethod)
        return ref<jobject>(make(Kind::String, object->text));
    if (object->kind != Kind::Throwable) trap("CallObjectMethod", "not a throwable");
    if (called == &causeMethod) return ref<jobject>(object->cause);
    Object* array = make(Kind::Array);
    array->elements = object->elements;
    return ref<jobject>(array);
}

jsize JNICALL getArrayLength(JNIEnv*, jarray array) {
    requireNoPending("GetArrayLength");
    const jsize length = static_cast<jsize>(lookup(array, Kind::Array, "GetArrayLength")->elements.size());
    logLine("GetArrayLength %d", static_cast<int>(length));
    return length;
}

jobject JNICALL getObjectArrayElement(JNIEnv*, jobjectArray array, jsize index) {
    logLine("GetObjectArrayElement %d", static_cast<int>(index));
    requireNoPending("GetObjectArrayElement");
    const Object* object = lookup(array, Kind::Array, "GetObjectArrayElement");
    if (index < 0 || static_cast<std::size_t>(index) >= object->elements.size()) return raiseException();
    return ref<jobject>(object->elements[static_cast<std::size_t>(index)]);
}

// A string's UTF-16 characters, from its text read as UTF-8.
std::vector<jchar> utf16(const std::string& text) {
    std::vector<jchar> chars;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t extra = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned code = extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        chars.push_back(static_cast<jchar>(code));
        i += extra + 1;
    }
    return chars;
}

// The character copies GetStringChars handed out and not yet released.
std::vector<std::unique_ptr<std::vector<jchar>>> lentChars;

jsize JNICALL getStringLength(JNIEnv*, jstring string) {
    requireNoPending("GetStringLength");
    const jsize length = static_cast<jsize>(utf16(lookup(string, Kind::String, "GetStringLength")->text).size());
    logLine("GetStringLength %d", static_cast<int>(length));
    return length;
}

const jchar* JNICALL getStringChars(JNIEnv*, jstring string, jboolean* isCopy) {
    const Object* object = lookup(string, Kind::String, "GetStringChars");
    logLine("GetStringChars %s", esc(object->text.data(), object->text.size()).c_str());
    requireNoPending("GetStringChars");
    if (isCopy) *isCopy = JNI_TRUE;
    lentChars.push_back(std::make_unique<std::vector<jchar>>(utf16(object->text)));
    return lentChars.back()->data();
}

void JNICALL releaseStringChars(JNIEnv*, jstring string, const jchar* chars) {
    logLine("ReleaseStringChars");
    lookup(string, Kind::String, "ReleaseStringChars");
    for (auto it = lentChars.begin(); it != lentChars.end(); ++it)
        if ((*it)->data() == chars) {
            lentChars.erase(it);
            return;
        }
    trap("ReleaseStringChars", "characters this VM did not hand out");
}

// The constructors of String(byte[]), Thread(Runnable) and a defined class. The
// String call is logged before the steered failure, which then logs "NewObject failed".
jobject JNICALL newObject(JNIEnv*, jclass type, jmethodID constructor, ...) {
    if (constructor == methodRef(definedInit)) {
        requireNoPending("NewObject");
        Object* object = lookup(type, Kind::Class, "NewObject");
        if (!object->defined) trap("NewObject", "constructor of another class");
        logLine("NewObject %s", esc(object->text.c_str()).c_str());
        Object* instance = make(Kind::Instance, object->text);
        instance->type = object;
        return ref<jobject>(instance);
    }
    va_list args;
    va_start(args, constructor);
    const jobject argument = va_arg(args, jobject);
    va_end(args);
    if (constructor == methodRef(threadInit)) {
        requireNoPending("NewObject");
        Object* runnable = lookup(argument, Kind::Instance, "NewObject");
        logLine("NewObject java/lang/Thread runnable=%s", esc(runnable->type->text.c_str()).c_str());
        Object* thread = make(Kind::Instance, "java/lang/Thread");
        thread->type = runnable;
        return ref<jobject>(thread);
    }
    if (constructor != methodRef(stringFromBytes)) trap("NewObject", "not a constructor of this VM");
    const Object* bytes = lookup(argument, Kind::Bytes, "NewObject");
    logLine("NewObject %s", esc(bytes->text.data(), bytes->text.size()).c_str());
    requireNoPending("NewObject");
    if (lookup(type, Kind::Class, "NewObject")->text != "java/lang/String")
        trap("NewObject", "constructor of another class");
    if (failsThisString()) {
        logLine("NewObject failed");
        return raiseException();
    }
    return ref<jobject>(make(Kind::String, decode(bytes->text)));
}

// Logged before the steered failure, as NewObject.
jstring JNICALL newString(JNIEnv*, const jchar* text, jsize length) {
    if (length < 0 || (length > 0 && !text)) trap("NewString", "no characters");
    const std::string string = utf8(text, static_cast<std::size_t>(length));
    logLine("NewString %s", esc(string.data(), string.size()).c_str());
    requireNoPending("NewString");
    if (failsThisString()) {
        logLine("NewString failed");
        return raiseException();
    }
    return ref<jstring>(make(Kind::String, string));
}

void JNICALL setObjectArrayElement(JNIEnv*, jobjectArray array, jsize index, jobject value) {
    logLine("SetObjectArrayElement %d", static_cast<int>(index));
    requireNoPending("SetObjectArrayElement");
    Object* object = lookup(array, Kind::Array, "SetObjectArrayElement");
    Object* element = value ? lookup(value, Kind::String, "SetObjectArrayElement") : nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= object->elements.size()) {
        raiseException();
        return;
    }
    object->elements[static_cast<std::size_t>(index)] = element;
}

void JNICALL deleteLocalRef(JNIEnv*, jobject value) {
    if (!value) {
        logLine("DeleteLocalRef null");
        return;
    }
    Object* object = lookup(value, "DeleteLocalRef");
    logLine("DeleteLocalRef %s", kindNames[static_cast<int>(object->kind)]);
    object->deleted = true;
}

void JNICALL callStaticVoidMethod(JNIEnv*, jclass type, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    const jobject argument = va_arg(args, jobject);
    const jobject second = method == methodRef(instanceMethod) ? va_arg(args, jobject) : nullptr;
    va_end(args);
    if (method == methodRef(instanceMethod)) {
        requireNoPending("CallStaticVoidMethod");
        lookup(type, Kind::Class, "CallStaticVoidMethod");
        const Object* folder = lookup(argument, Kind::String, "CallStaticVoidMethod");
        const Object* array = lookup(second, Kind::Array, "CallStaticVoidMethod");
        logLine("CallStaticVoidMethod %s folder=%s args=%d", envText("TESTVM_INSTANCE_METHOD", "open").c_str(),
                esc(folder->text.data(), folder->text.size()).c_str(), static_cast<int>(array->elements.size()));
        for (std::size_t i = 0; i < array->elements.size(); ++i) {
            const Object* element = array->elements[i];
            logLine("call arg[%d]=%s", static_cast<int>(i),
                    element ? esc(element->text.data(), element->text.size()).c_str() : "(null)");
        }
        // TESTVM_CALL_SECONDS keeps the method that long, as one that opens a document.
        pauseFor("TESTVM_CALL_SECONDS");
        return;
    }
    if (method != methodRef(mainMethod)) trap("CallStaticVoidMethod", "not a method of this VM");
    lookup(type, Kind::Class, "CallStaticVoidMethod");
    const Object* array = lookup(argument, Kind::Array, "CallStaticVoidMethod");
    logLine("CallStaticVoidMethod main args=%d", static_cast<int>(array->elements.size()));
    for (std::size_t i = 0; i < array->elements.size(); ++i) {
        const Object* element = array->elements[i];
        logLine("arg[%d]=%s", static_cast<int>(i),
                element ? esc(element->text.data(), element->text.size()).c_str() : "(null)");
    }
    requireNoPending("CallStaticVoidMethod");
    // TESTVM_MAIN_SECONDS keeps main running that long, as an application would.
    pauseFor("TESTVM_MAIN_SECONDS");
    if (const int status = envInt("TESTVM_MAIN_ABORT", 0)) abortVM(status);
    mainPrintsAndEnds();
    if (envFlag("TESTVM_MAIN_THROWS")) raiseException();
}

// The JNI version of the start-up record the VM was made with.
jint createdVersion = 0;

jint JNICALL getVersion(JNIEnv*) {
    logLine("GetVersion");
    return createdVersion;
}

// A class of the launcher's own: DefineClass takes the name, RegisterNatives the
// run() of a Runnable, NewObject (or AllocObject) makes one.
jclass JNICALL defineClass(JNIEnv*, const char* name, jobject loader, const jbyte*, jsize length) {
    logLine("DefineClass %s bytes=%d loader=%s", esc(name).c_str(), static_cast<int>(length), loader ? "set" : "null");
    requireNoPending("DefineClass");
    Object* type = make(Kind::Class, name ? name : "");
    type->defined = true;
    return ref<jclass>(type);
}

jint JNICALL registerNatives(JNIEnv*, jclass type, const JNINativeMethod* methods, jint count) {
    requireNoPending("RegisterNatives");
    Object* object = lookup(type, Kind::Class, "RegisterNatives");
    for (jint i = 0; i < count; ++i) {
        logLine("RegisterNatives %s %s %s", esc(object->text.c_str()).c_str(), esc(methods[i].name).c_str(),
                esc(methods[i].signature).c_str());
        if (std::strcmp(methods[i].name, "run") == 0 && std::strcmp(methods[i].signature, "()V") == 0)
            object->native = methods[i].fnPtr;
    }
    return 0;
}

jobject JNICALL allocObject(JNIEnv*, jclass type) {
    requireNoPending("AllocObject");
    Object* object = lookup(type, Kind::Class, "AllocObject");
    logLine("AllocObject %s", esc(object->text.c_str()).c_str());
    Object* instance = make(Kind::Instance, object->text);
    instance->type = object;
    return ref<jobject>(instance);
}

// Runtime.getRuntime(), which takes no arguments: the same whether they come as
// `...` or, through a table that forwards the call, as a va_list.
jobject JNICALL callStaticObjectMethodV(JNIEnv*, jclass type, jmethodID method, va_list) {
    if (method != methodRef(getRuntime)) trap("CallStaticObjectMethod", "not a method of this VM");
    requireNoPending("CallStaticObjectMethod");
    lookup(type, Kind::Class, "CallStaticObjectMethod");
    logLine("CallStaticObjectMethod getRuntime");
    return ref<jobject>(make(Kind::Instance, "java/lang/Runtime"));
}

jobject JNICALL callStaticObjectMethod(JNIEnv* env, jclass type, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    const jobject result = callStaticObjectMethodV(env, type, method, args);
    va_end(args);
    return result;
}

// Runtime.addShutdownHook(Thread): the hook's Runnable runs in DestroyJavaVM.
void JNICALL callVoidMethod(JNIEnv*, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    const jobject argument = va_arg(args, jobject);
    va_end(args);
    if (method != methodRef(addShutdownHook)) trap("CallVoidMethod", "not a method of this VM");
    requireNoPending("CallVoidMethod");
    if (lookup(object, Kind::Instance, "CallVoidMethod")->text != "java/lang/Runtime")
        trap("CallVoidMethod", "addShutdownHook of something not a Runtime");
    Object* thread = lookup(argument, Kind::Instance, "CallVoidMethod");
    if (thread->text != "java/lang/Thread") trap("CallVoidMethod", "a hook that is no Thread");
    logLine("CallVoidMethod addShutdownHook");
    shutdownHooks.push_back(thread);
}

// Ends the process at once, as a VM's fatal error does: no exit handlers run and,
// on Windows, no DLL is told of the process detaching.
[[noreturn]] void endAtOnce(int status) {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}

void JNICALL fatalError(JNIEnv*, const char* message) {
    logLine("FatalError %s", esc(message).c_str());
    std::fprintf(stderr, "FATAL ERROR in native method: %s\n", message ? message : "(null)");
    std::fflush(stderr);
    endAtOnce(70);
}

// JavaVM ------------------------------------------------------------------------

// Archives ------------------------------------------------------------------------

// A VM that keeps class archives knows these flags, each kept as a text of its
// own as HotSpot keeps its flag table; the launcher looks for them in the
// library before it gives any of them. The variant built with
// TESTVM_WITHOUT_ARCHIVES has none, and refuses every -XX: option, as a VM does
// a flag it does not know.
#ifndef TESTVM_WITHOUT_ARCHIVES
struct ArchiveFlag {
    const char* name;
    std::uint32_t magic;  // of the file it writes at exit; 0: it writes none
};

constexpr ArchiveFlag archiveFlags[] = {
    {"ArchiveClassesAtExit", 0xF00BABA8u}, {"AOTConfiguration", 0xF00BABA2u}, {"AOTMode", 0},
    {"SharedArchiveFile", 0},              {"AOTCache", 0},                   {"VerifySharedSpaces", 0},
    {"DisplayVMOutputToStderr", 0},
};
#endif

// The file the VM was asked to write at exit, and the magic it begins with.
std::string archivePath;
std::uint32_t archiveMagic = 0;
bool archiveRecords = false;  // it is the AOT cache's configuration, which the VM names once written
void (*recorded)() = nullptr;  // then prints that it has

// Whether the VM takes option `text`; remembers a file to write at exit.
[[maybe_unused]] bool takesOption(const char* text) {
    if (std::strncmp(text, "-XX:", 4) != 0) return true;
#ifdef TESTVM_WITHOUT_ARCHIVES
    return false;
#else
    const char* flag = text + 4;
    if (*flag == '+' || *flag == '-') ++flag;
    const std::size_t length = std::strcspn(flag, "=");
    for (const ArchiveFlag& known : archiveFlags) {
        if (std::strlen(known.name) != length || std::strncmp(known.name, flag, length) != 0) continue;
        if (known.magic != 0 && flag[length] == '=') {
            archivePath = flag + length + 1;
            archiveMagic = known.magic;
            archiveRecords = std::strcmp(known.name, "AOTConfiguration") == 0;
        }
        return true;
    }
    return false;
#endif
}

// Writes the archive as a VM does at exit: 64 KiB and a page of content, then
// the header's magic last. With TESTVM_ARCHIVE_CUT set the process ends before
// the header, as when it is killed in mid-write.
void writeArchive() {
    if (archivePath.empty()) return;
    FILE* file = std::fopen(archivePath.c_str(), "wb");
    if (!file) {
        logLine("Archive not written %s", esc(archivePath.c_str()).c_str());
        return;
    }
    std::vector<unsigned char> content(65536 + 4096);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memset(content.data(), 0, 4);
    std::fwrite(content.data(), 1, content.size(), file);
    if (envFlag("TESTVM_ARCHIVE_CUT")) {
        std::fclose(file);
        logLine("Archive cut %s", esc(archivePath.c_str()).c_str());
        std::_Exit(9);
    }
    const unsigned char magic[] = {static_cast<unsigned char>(archiveMagic), static_cast<unsigned char>(archiveMagic >> 8),
                                   static_cast<unsigned char>(archiveMagic >> 16),
                                   static_cast<unsigned char>(archiveMagic >> 24)};
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(magic, 1, sizeof magic, file);
    std::fclose(file);
    logLine("Archive written %s", esc(archivePath.c_str()).c_str());
    if (archiveRecords && recorded) recorded();
}

// The one JNIEnv, once JNI_CreateJavaVM has made it.
JNIEnv* createdEnv = nullptr;

// Attached threads share the one JNIEnv: the launcher's calls from them are
// logged, and a test lets no two threads call at once.
jint JNICALL attachCurrentThread(JavaVM*, void** env, void*) {
    logLine("AttachCurrentThread");
    *env = createdEnv;
    return 0;
}

jint JNICALL detachCurrentThread(JavaVM*) {
    logLine("DetachCurrentThread");
    return 0;
}

// A VM's DestroyJavaVM runs the shutdown hooks before it writes its archive;
// TESTVM_EXIT_SECONDS keeps it that much longer, as a VM writing its cache.
jint JNICALL destroyJavaVM(JavaVM*) {
    logLine("DestroyJavaVM");
    for (Object* hook : shutdownHooks) {
        logLine("Shutdown hook %s", esc(hook->type->text.c_str()).c_str());
        if (void* run = hook->type->type->native)
            reinterpret_cast<void(JNICALL*)(JNIEnv*, jobject)>(run)(createdEnv, ref<jobject>(hook->type));
    }
    pauseFor("TESTVM_EXIT_SECONDS");
    if (!lentChars.empty()) logLine("Characters not released %d", static_cast<int>(lentChars.size()));
    writeArchive();
    return 0;
}

// Function tables ---------------------------------------------------------------

// Every slot of both tables starts as a trap that names its table and index; the
// calls a VM library must serve the launcher are then filled in by name: the
// fourteen JNIEnv entries, ExceptionClear and DestroyJavaVM. Their V and A twins stay traps, so a
// launcher that reaches NewObject or CallStaticVoidMethod through one of them
// (as jni.h's C++ members do) aborts.
using Slot = void(JNICALL*)();

constexpr const char* tableNames[] = {"JNIEnv", "JavaVM"};

template <int Table, std::size_t Index>
void JNICALL unexpectedCall() {
    std::fprintf(stderr, "testvm: unexpected JNI call: %s slot %u\n", tableNames[Table],
                 static_cast<unsigned>(Index));
    std::abort();
}

template <typename Interface, int Table, std::size_t... Index>
Interface trapTable(std::index_sequence<Index...>) {
    const Slot slots[] = {&unexpectedCall<Table, Index>...};
    static_assert(sizeof slots == sizeof(Interface), "one trap for every slot");
    Interface table;
    std::memcpy(&table, slots, sizeof table);
    return table;
}

template <typename Interface, int Table>
Interface trapTable() {
    static_assert(sizeof(Interface) % sizeof(Slot) == 0, "a table of pointers");
    return trapTable<Interface, Table>(std::make_index_sequence<sizeof(Interface) / sizeof(Slot)>());
}

JNINativeInterface_ makeEnvTable() {
    JNINativeInterface_ table = trapTable<JNINativeInterface_, 0>();
    table.FindClass = findClass;
    table.GetStaticMethodID = getStaticMethodID;
    table.GetMethodID = getMethodID;
    table.NewObjectArray = newObjectArray;
    table.NewByteArray = newByteArray;
    table.SetByteArrayRegion = setByteArrayRegion;
    table.ExceptionOccurred = exceptionOccurred;
    table.ExceptionDescribe = exceptionDescribe;
    table.ExceptionClear = exceptionClear;
    table.NewObject = newObject;
    table.NewString = newString;
    table.SetObjectArrayElement = setObjectArrayElement;
    table.DeleteLocalRef = deleteLocalRef;
    table.CallStaticVoidMethod = callStaticVoidMethod;
    table.FatalError = fatalError;
    table.CallObjectMethod = callObjectMethod;
    table.GetArrayLength = getArrayLength;
    table.GetObjectArrayElement = getObjectArrayElement;
    table.GetStringLength = getStringLength;
    table.GetStringChars = getStringChars;
    table.ReleaseStringChars = releaseStringChars;
    table.GetVersion = getVersion;
    table.DefineClass = defineClass;
    table.RegisterNatives = registerNatives;
    table.AllocObject = allocObject;
    table.CallStaticObjectMethod = callStaticObjectMethod;
    table.CallStaticObjectMethodV = callStaticObjectMethodV;
    table.CallVoidMethod = callVoidMethod;
    return table;
}

JNIInvokeInterface_ makeVMTable() {
    JNIInvokeInterface_ table = trapTable<JNIInvokeInterface_, 1>();
    table.DestroyJavaVM = destroyJavaVM;
    table.AttachCurrentThread = attachCurrentThread;
    table.DetachCurrentThread = detachCurrentThread;
    return table;
}

// TESTVM_LACKS: the JNIEnv calls (of AllocObject and NewObject) the table
// leaves null, as a VM that has no such entry.
JNINativeInterface_ envTable = makeEnvTable();

[[maybe_unused]] void leaveOut() {
    const std::string lacks = "," + envText("TESTVM_LACKS", "") + ",";
    auto lacking = [&](const char* call) { return lacks.find("," + std::string(call) + ",") != std::string::npos; };
    if (lacking("AllocObject")) envTable.AllocObject = nullptr;
    if (lacking("NewObject")) envTable.NewObject = nullptr;
}
const JNIInvokeInterface_ vmTable = makeVMTable();

// Start-up records --------------------------------------------------------------

// The hooks that a 1.1 record receives by default: working ones, recognised
// again when the record comes back.
jint JNICALL defaultVfprintf(FILE* stream, const char* format, va_list args) {
    return std::vfprintf(stream, format, args);
}
void JNICALL defaultExit(jint code) { std::exit(code); }
void JNICALL defaultAbort() { std::abort(); }

jint versionOf(const void* record) { return *static_cast<const jint*>(record); }

}  // namespace

// Exports -----------------------------------------------------------------------
// Each variant leaves out its own entry points, with the helpers only they use.

#ifndef TESTVM_WITHOUT_DEFAULT_ARGS
// A 1.1 record receives this library's own defaults, so that what the launcher
// keeps and what it changes can be told apart; a 1.2 record is left as it is.
// With TESTVM_FEW_DEFAULTS set, a 1.1 record gets only javaStackSize, as from a
// current VM, and every other field stays as the launcher handed it over. (Such
// a VM also rewrites version to 1.2; this one keeps it, so that the record is
// logged whole.)
extern "C" JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    static char property[] = "testvm.default=1";
    static char* properties[] = {property, nullptr};
    static char classPath[] = "testvm-default-classpath";
    logLine("GetDefaultJavaVMInitArgs version=0x%08x", static_cast<unsigned>(versionOf(args)));
    if (versionOf(args) == JNI_VERSION_1_1 && envFlag("TESTVM_FEW_DEFAULTS")) {
        static_cast<JDK1_1InitArgs*>(args)->javaStackSize = 1048576;
    } else if (versionOf(args) == JNI_VERSION_1_1) {
        JDK1_1InitArgs& a = *static_cast<JDK1_1InitArgs*>(args);
        a.properties = properties;
        a.checkSource = 0;
        a.nativeStackSize = 131072;
        a.javaStackSize = 409600;
        a.minHeapSize = 1048576;
        a.maxHeapSize = 16777216;
        a.verifyMode = 1;
        a.classpath = classPath;
        a.vfprintf = defaultVfprintf;
        a.exit = defaultExit;
        a.abort = defaultAbort;
        a.enableClassGC = 1;
        a.enableVerboseGC = 0;
        a.disableAsyncGC = 0;
        a.verbose = 0;
        a.debugging = 0;
        a.debugPort = 0;
    }
    return envInt("TESTVM_DEFAULT_RESULT", 0);
}
#endif

#ifndef TESTVM_WITHOUT_CREATE
namespace {

// The thread that loaded the library: the process's first one, where a launcher
// loads it before starting any thread.
#ifdef _WIN32
const DWORD loader = GetCurrentThreadId();
#else
const pthread_t loader = pthread_self();
#endif

// Whether the calling thread is the one that loaded the library, and how many
// bytes its stack reserves.
void logThread() {
#ifdef _WIN32
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    logLine("Thread %s stack=%lu", GetCurrentThreadId() == loader ? "first" : "other",
            static_cast<unsigned long>(high - low));
#else
    std::size_t size = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    logLine("Thread %s stack=%lu", pthread_equal(pthread_self(), loader) ? "first" : "other",
            static_cast<unsigned long>(size));
#endif
}

template <typename Function>
const char* which(Function given, Function own) {
    return !given ? "null" : given == own ? "default" : "other";
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// With TESTVM_CHECK_PATHS: "<what>[<index>] entry[j] found" or "missing" for
// each entry of the path list `list` (all of it when `separator` is 0). Written
// without std::to_string, whose table of digits is a unique symbol that would
// keep this library from ever being unloaded.
void checkPaths(const char* what, int index, const char* list, char separator) {
    if (!envFlag("TESTVM_CHECK_PATHS")) return;
    for (int entry = 0;; ++entry) {
        const char* end = separator ? std::strchr(list, separator) : nullptr;
        const std::string path = end ? std::string(list, end) : std::string(list);
        logLine("%s[%d] entry[%d] %s", what, index, entry, exists(path) ? "found" : "missing");
        if (!end) return;
        list = end + 1;
    }
}

#ifdef _WIN32
constexpr char pathSeparator = ';';
#else
constexpr char pathSeparator = ':';
#endif

void logRecord(const JDK1_1InitArgs& a) {
    if (a.properties) {
        int count = 0;
        for (; a.properties[count]; ++count) {
            logLine("property[%d]=%s", count, esc(a.properties[count]).c_str());
            if (std::strncmp(a.properties[count], "java.home=", 10) == 0)
                checkPaths("property", count, a.properties[count] + 10, 0);
        }
        logLine("properties=%d", count);
    } else {
        logLine("properties=(null)");
    }
    logLine("checkSource=%d", static_cast<int>(a.checkSource));
    logLine("nativeStackSize=%d", static_cast<int>(a.nativeStackSize));
    logLine("javaStackSize=%d", static_cast<int>(a.javaStackSize));
    logLine("minHeapSize=%d", static_cast<int>(a.minHeapSize));
    logLine("maxHeapSize=%d", static_cast<int>(a.maxHeapSize));
    logLine("verifyMode=%d", static_cast<int>(a.verifyMode));
    logLine("classpath=%s", esc(a.classpath).c_str());
    logLine("vfprintf=%s", which(a.vfprintf, &defaultVfprintf));
    logLine("exit=%s", which(a.exit, &defaultExit));
    logLine("abort=%s", which(a.abort, &defaultAbort));
    logLine("enableClassGC=%d", static_cast<int>(a.enableClassGC));
    logLine("enableVerboseGC=%d", static_cast<int>(a.enableVerboseGC));
    logLine("disableAsyncGC=%d", static_cast<int>(a.disableAsyncGC));
    logLine("verbose=%d", static_cast<int>(a.verbose));
    logLine("debugging=%d", static_cast<int>(a.debugging));
    logLine("debugPort=%d", static_cast<int>(a.debugPort));
}

#ifdef _WIN32
// With TESTVM_LOG_PROCESS: how Windows sees the process the VM runs in, its
// ANSI code page and its explicit AppUserModelID ("none" where the system has
// no such call, the failed call's result where it gives none), as
// "Process acp=65001 app-id=Example.MyApp".
void logProcess() {
    using GetAppId = long(WINAPI*)(WCHAR**);
    HMODULE shell = LoadLibraryA("shell32.dll");
    auto get = shell ? reinterpret_cast<GetAppId>(reinterpret_cast<void*>(
                           GetProcAddress(shell, "GetCurrentProcessExplicitAppUserModelID")))
                     : nullptr;
    WCHAR* id = nullptr;
    char text[256] = "none";
    const long result = get ? get(&id) : 0;
    if (result == 0 && id)
        WideCharToMultiByte(CP_UTF8, 0, id, -1, text, sizeof text, nullptr, nullptr);
    else if (result != 0)
        std::snprintf(text, sizeof text, "(0x%08lx)", static_cast<unsigned long>(result));
    logLine("Process acp=%u app-id=%s", static_cast<unsigned>(GetACP()), text);
}
#endif

using PrintHook = jint(JNICALL*)(FILE*, const char*, va_list);

// The extraInfo of the last 1.2 option `name` (a hook), or null.
void* optionInfo(const void* args, const char* name) {
    const JavaVMInitArgs& a = *static_cast<const JavaVMInitArgs*>(args);
    void* info = nullptr;
    for (int i = 0; i < a.nOptions; ++i)
        if (std::strcmp(a.options[i].optionString, name) == 0) info = a.options[i].extraInfo;
    return info;
}

// The hook a VM prints through: a 1.1 record's vfprintf field, or the extraInfo
// of a 1.2 "vfprintf" option; null when the launcher gave none.
PrintHook printHook(const void* args) {
    if (versionOf(args) == JNI_VERSION_1_1) return static_cast<const JDK1_1InitArgs*>(args)->vfprintf;
    return reinterpret_cast<PrintHook>(optionInfo(args, "vfprintf"));
}

// Prints to standard error as a VM does: through the hook when there is one
// (logged as the launcher's, or as this library's own default of a 1.1 record).
void print(PrintHook hook, const char* format, ...) {
    logLine("Print %s", which(hook, &defaultVfprintf));
    va_list args;
    va_start(args, format);
    if (hook)
        hook(stderr, format, args);
    else
        std::vfprintf(stderr, format, args);
    va_end(args);
}

PrintHook givenPrint = nullptr;

// The line a Java 25 VM prints once it has written the AOT configuration, in
// one piece, as it prints all its own output (through "%.*s").
void printRecorded() {
    const std::string line = " AOTConfiguration recorded: " + archivePath + "\n";
    print(givenPrint, "%.*s", static_cast<int>(line.size()), line.c_str());
}

// The abort hook the launcher handed over (not this library's own default of a
// 1.1 record), or null.
AbortHook abortHook(const void* args) {
    if (versionOf(args) != JNI_VERSION_1_1) return reinterpret_cast<AbortHook>(optionInfo(args, "abort"));
    const AbortHook hook = static_cast<const JDK1_1InitArgs*>(args)->abort;
    return hook == &defaultAbort ? nullptr : hook;
}

void logRecord(const JavaVMInitArgs& a) {
    logLine("nOptions=%d ignoreUnrecognized=%d", static_cast<int>(a.nOptions),
            static_cast<int>(a.ignoreUnrecognized));
    static const char classPath[] = "-Djava.class.path=";
    for (int i = 0; i < a.nOptions; ++i) {
        const char* option = a.options[i].optionString;
        logLine("option[%d]=%s%s", i, esc(option).c_str(), a.options[i].extraInfo ? " extraInfo=set" : "");
        if (std::strncmp(option, classPath, sizeof classPath - 1) == 0)
            checkPaths("option", i, option + sizeof classPath - 1, pathSeparator);
    }
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
    static JavaVM theVM = {&vmTable};
    static JNIEnv theEnv = {&envTable};
    logLine("CreateJavaVM version=0x%08x", static_cast<unsigned>(versionOf(args)));
    leaveOut();
    if (envFlag("TESTVM_LOG_THREAD"))
        logThread();
#ifdef _WIN32
    if (envFlag("TESTVM_LOG_PROCESS"))
        logProcess();
#endif
    if (versionOf(args) == JNI_VERSION_1_1)
        logRecord(*static_cast<const JDK1_1InitArgs*>(args));
    else
        logRecord(*static_cast<const JavaVMInitArgs*>(args));
    if (const char* text = std::getenv("TESTVM_PRINT")) print(printHook(args), "%s\n", text);
    givenAbort = abortHook(args);
    givenPrint = printHook(args);
    recorded = &printRecorded;
    givenExit = versionOf(args) == JNI_VERSION_1_2 ? reinterpret_cast<ExitHook>(optionInfo(args, "exit")) : nullptr;
    if (const int status = envInt("TESTVM_ABORT", 0)) abortVM(status);
    // TESTVM_CREATE_SECONDS: a VM that takes that long to start.
    pauseFor("TESTVM_CREATE_SECONDS");
    if (const int result = envInt("TESTVM_CREATE_RESULT", 0)) return result;
    if (versionOf(args) == JNI_VERSION_1_2) {
        const JavaVMInitArgs& a = *static_cast<const JavaVMInitArgs*>(args);
        for (int i = 0; i < a.nOptions; ++i)
            if (!takesOption(a.options[i].optionString)) {
                logLine("Unrecognized option %s", esc(a.options[i].optionString).c_str());
                return JNI_ERR;
            }
    }
    *vm = &theVM;
    createdVersion = versionOf(args);
    *env = createdEnv = &theEnv;
    return 0;
}
#endif

#ifndef TESTVM_WITHOUT_HEAP_OPTIONS
namespace {

void logHeapOptions(const char* call, const HeapOptions* o) {
    logLine("%s minf=%g maxf=%g mine=%d maxe=%d", call, static_cast<double>(o->minf),
            static_cast<double>(o->maxf), static_cast<int>(o->mine), static_cast<int>(o->maxe));
}

}  // namespace

extern "C" JNIEXPORT int JNICALL Opt_InitHeapOptions(HeapOptions* options) {
    logHeapOptions("InitHeapOptions", options);
    options->minf = 0.35f;
    options->maxf = 0.6f;
    options->mine = 1048576;
    options->maxe = 4194304;
    return 0;
}

extern "C" JNIEXPORT int JNICALL Opt_SetHeapOptions(HeapOptions* options) {
    logHeapOptions("SetHeapOptions", options);
    return 0;
}
#endif

// Unloading ---------------------------------------------------------------------

#ifdef _WIN32

// lpReserved is null when FreeLibrary unloads the library and non-null when the
// process is ending with the library still loaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) logLine("%s", reserved ? "Exit" : "Unload");
    return TRUE;
}

#else

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);

namespace {

// The library's destructor runs both at dlclose and at exit. At load a marker is
// set in the environment and exit() is asked to remove it: a handler registered
// with no DSO handle is not run by dlclose, and exit() runs it before any library
// destructor. Handler and argument must outlive this library once it is
// unloaded: the handler is libc's unsetenv, and the name it gets is the marker's
// own value, which lies in the environment string that glibc's setenv allocates
// and never frees (a heap copy would show as a leak in every valgrind run).
constexpr const char* loadedMarker = "TESTVM_LOADED";

__attribute__((constructor)) void onLoad() {
    setenv(loadedMarker, loadedMarker, 1);
    // void (*)() converts to and from every function type without a warning.
    const auto handler = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&unsetenv));
    __cxa_atexit(handler, std::getenv(loadedMarker), nullptr);
}

__attribute__((destructor)) void onUnload() {
    logLine("%s", std::getenv(loadedMarker) ? "Unload" : "Exit");
}

}  // namespace

#endif
