// report.cpp - what the launcher tells its user beyond the bare messages, with
// the packager's settings: with report=on, what the VM printed (on standard
// output too, while it starts, where that goes nowhere), why a VM that ended the
// process while it started did so, the Java exception behind a failure, why a
// VM library did not load and what min-java passed over; with java-url, where
// Java is to be had; with caption, the title of every box.
#include "jre.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

static const char CAPTION[] = "Error launching application";

// What the VM printed: its last bytes, kept by the vfprintf hook. The VM's own
// threads print too, so one writer at a time.
static char vmOutput[4096];
static std::size_t vmLength;
static std::atomic_flag vmBusy = ATOMIC_FLAG_INIT;

// How much of the VM's output a box shows, from its start.
constexpr std::size_t BOX_OUTPUT = 1500;
// Stack lines a box shows of an exception thrown out of main, and causes named.
constexpr int STACK_LINES = 15;
constexpr int CAUSES = 5;

// Why the next message came about (a system reason, a Java exception); shown
// with it, then forgotten.
static char details[2048];

// The runtime that min-java passed over with the highest version.
static int passedVersion;
static char passedHome[MAX_PATH];

// The VM's output ---------------------------------------------------------------

static void Keep(const char* text, std::size_t length) {
    while (vmBusy.test_and_set(std::memory_order_acquire)) {
    }
    if (length >= sizeof vmOutput) {
        text += length - sizeof vmOutput;
        length = sizeof vmOutput;
    }
    if (vmLength + length > sizeof vmOutput) {
        const std::size_t dropped = vmLength + length - sizeof vmOutput;
        std::memmove(vmOutput, vmOutput + dropped, vmLength - dropped);
        vmLength -= dropped;
    }
    std::memcpy(vmOutput + vmLength, text, length);
    vmLength += length;
    vmBusy.clear(std::memory_order_release);
}

// Everything the VM prints still reaches standard error, the launcher's own. The
// stream the VM names is never written: it belongs to the VM's C runtime
// (jvm.dll's is not the launcher's msvcrt), whose FILE no other runtime may touch.
static jint JNICALL KeepOutput(FILE*, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char line[2048];
    char* text = line;
    const int length = std::vsnprintf(line, sizeof line, format, args);
    if (length >= static_cast<int>(sizeof line)) {
        // Not JRE_Malloc: a VM thread must not end the process over a message.
        text = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (text != nullptr)
            std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, again);
        else
            text = line;
    }
    va_end(again);
    if (length <= 0)
        return 0;
    // Standard error's handle, which log=FILE makes a pipe to the log.
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    if (packager.report)
        Keep(text, std::strlen(text));
    if (text != line)
        std::free(text);
    return length;
}

VMPrintHook ReportHook() {
    return packager.report || LogPath() != nullptr ? KeepOutput : nullptr;
}

// The VM's start-up ----------------------------------------------------------------

// Set while the VM is being created; a VM thread may read it.
static std::atomic<bool> startingUp;
// The reader of the pipe that stands in for a standard output that goes nowhere,
// the pipe's end that the VM writes to, and the handle it stands in for.
static HANDLE reader, pipeEnd, noOutput;

// Keeps what comes through the pipe until the NUL that EndStartUp writes, then
// closes its end: later writes then fail, as they did where the output went nowhere.
static DWORD WINAPI ReadOutput(LPVOID pipe) {
    char chunk[512];
    DWORD count = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        const void* end = std::memchr(chunk, '\0', count);
        Keep(chunk, end != nullptr ? static_cast<const char*>(end) - chunk : count);
        if (end != nullptr)
            break;
    }
    CloseHandle(pipe);
    return 0;
}

void BeginStartUp() {
    if (!packager.report)
        return;
    startingUp = true;
    // A GUI program started from the desktop has no standard output, and the VM
    // writes some of what it says there (the boot layer's failure): a pipe takes
    // it. Output the user redirected, to a file, pipe or console, stays theirs.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), read, write;
    if ((out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) ||
        !CreatePipe(&read, &write, nullptr, 0))
        return;
    // Read as it comes, so that a VM that writes much never waits on a full pipe.
    reader = CreateThread(nullptr, 64 * 1024, ReadOutput, read, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (reader == nullptr) {
        CloseHandle(read);
        CloseHandle(write);
        return;
    }
    noOutput = out;
    pipeEnd = write;
    SetStdHandle(STD_OUTPUT_HANDLE, write);
}

void EndStartUp() {
    startingUp = false;
    if (reader == nullptr)
        return;
    // The pipe's end stays open: the VM's System.out holds its handle, which must
    // not come to name another object.
    DWORD written;
    WriteFile(pipeEnd, "", 1, &written, nullptr);
    WaitForSingleObject(reader, INFINITE);
    reader = nullptr;
    SetStdHandle(STD_OUTPUT_HANDLE, noOutput);
}

void KeepStartUpOutput(const char* text, std::size_t length) {
    if (packager.report && startingUp)
        Keep(text, length);
}

// The VM's abort hook: a VM that ends the process while it starts calls it
// after saying why. After it returns the VM ends the process with its own
// status; a VM that fails later (a crash) ends as it would.
static void JNICALL OnAbort() {
    if (!startingUp)
        return;
    EndStartUp();
    PrintError("Could not create Java VM");
}

VMAbortHook ReportAbortHook() {
    return packager.report ? OnAbort : nullptr;
}

// Boxes -------------------------------------------------------------------------

// Text without the line ends and blanks it closes with, as a count.
static std::size_t Trimmed(const char* text, std::size_t length) {
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        length--;
    return length;
}

int ShowWideBox(const WCHAR* text, UINT type) {
    // The caption is UTF-8, whatever the code page.
    const char* caption = packager.caption != nullptr ? packager.caption : CAPTION;
    WCHAR wide[JRE_MAX_CAPTION + 1] = {};
    MultiByteToWideChar(CP_UTF8, 0, caption, -1, wide, JRE_MAX_CAPTION + 1);
    return MessageBoxW(nullptr, text, wide, type);
}

// Shows ANSI `text`: in a box of ANSI text where it and the caption are plain
// ASCII, else in one of wide text, so that the caption's letters show in any
// code page.
static int Box(const char* text, UINT type) {
    const char* caption = packager.caption != nullptr ? packager.caption : CAPTION;
    bool ascii = true;
    for (const char* c : {text, caption})
        for (; *c != '\0'; c++)
            ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
    if (ascii)
        return MessageBoxA(nullptr, text, caption, type);
    std::size_t length;
    WCHAR* wide = JRE_WidenText(text, std::strlen(text), &length);
    const int answer = ShowWideBox(wide, type);
    std::free(wide);
    return answer;
}

int ShowBox(const char* text, UINT type) {
    if (!packager.report) {
        LogText(text);
        return Box(text, type);
    }
    static char box[4096];
    box[0] = '\0';
    JRE_AppendText(box, sizeof box, "%s", text);
    if (details[0] != '\0')
        JRE_AppendText(box, sizeof box, "\n\n%s", details);
    while (vmBusy.test_and_set(std::memory_order_acquire)) {
    }
    const std::size_t length = Trimmed(vmOutput, vmLength);
    if (length > 0)
        JRE_AppendText(box, sizeof box, "\n\n%.*s%s", static_cast<int>(std::min(length, BOX_OUTPUT)), vmOutput,
                       length > BOX_OUTPUT ? "..." : "");
    vmLength = 0;
    vmBusy.clear(std::memory_order_release);
    details[0] = '\0';
    LogText(box);
    if (LogPath() != nullptr) {
        // Where the log is ends the box, however much stands above it.
        char where[MAX_PATH + 16] = "";
        JRE_AppendText(where, sizeof where, "\n\nThe log: %s", LogPath());
        box[std::min(std::strlen(box), sizeof box - 1 - std::strlen(where))] = '\0';
        JRE_AppendText(box, sizeof box, "%s", where);
    }
    return Box(box, type);
}

void PrintDetails() {
    if (details[0] != '\0') {
        std::fputs(details, stderr);
        std::fputs("\n", stderr);
    }
    details[0] = '\0';
}

// Why a VM library did not load --------------------------------------------------

void NoteLoadFailure(const char* path) {
    if (!packager.report)
        return;
    const DWORD error = GetLastError();
    details[0] = '\0';
    if (error == ERROR_BAD_EXE_FORMAT && JRE_MachineMisfit(details, sizeof details, JRE_ImageMachine(path)))
        return;
    char reason[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        reason, sizeof reason, nullptr);
    reason[Trimmed(reason, std::min<std::size_t>(length, sizeof reason - 1))] = '\0';
    // The system's texts name the file as %1.
    const char* insert = std::strstr(reason, "%1");
    if (insert != nullptr)
        JRE_AppendText(details, sizeof details, "%.*s%s%s", static_cast<int>(insert - reason), reason, path,
                       insert + 2);
    else
        JRE_AppendText(details, sizeof details, "%s", reason);
    JRE_AppendText(details, sizeof details, "%s(error %lu)", reason[0] != '\0' ? " " : "",
                   static_cast<unsigned long>(error));
}

void NoteMissingExport(const char* name) {
    if (!packager.report)
        return;
    details[0] = '\0';
    JRE_AppendText(details, sizeof details,
                   "The runtime's VM library has no %s export: it is no Java VM library, or a damaged one.", name);
}

// Java exceptions ------------------------------------------------------------------

// Clears a pending exception; true when there was one.
static bool Cleared(JNIEnv* env) {
    if (env->ExceptionOccurred() == nullptr)
        return false;
    env->ExceptionClear();
    return true;
}

// The result of an object method without arguments, or null; an exception it
// throws is cleared.
static jobject Call(JNIEnv* env, jobject object, const char* className, const char* name, const char* signature) {
    jclass type = env->FindClass(className);
    jmethodID method = type != nullptr ? env->GetMethodID(type, name, signature) : nullptr;
    // The table's own entry: the C++ wrapper would take the CallObjectMethodV one.
    jobject result = method != nullptr ? env->functions->CallObjectMethod(env, object, method) : nullptr;
    if (Cleared(env)) {
        result = nullptr;
    }
    if (type != nullptr)
        env->DeleteLocalRef(type);
    return result;
}

// Appends object.toString() in the ANSI code page.
static void AppendText(JNIEnv* env, jobject object, char* text, std::size_t size) {
    jstring string = static_cast<jstring>(Call(env, object, "java/lang/Object", "toString", "()Ljava/lang/String;"));
    if (string == nullptr)
        return;
    const std::size_t used = std::strlen(text);
    const int room = static_cast<int>(size - used - 1);
    const jsize length = env->GetStringLength(string);
    const jchar* chars = env->GetStringChars(string, nullptr);
    if (chars != nullptr && room > 0) {
        const WCHAR* wide = reinterpret_cast<const WCHAR*>(chars);
        // A character takes more than one byte in some code pages: what does not
        // fit is cut.
        int count = std::min(static_cast<int>(length), room);
        if (WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr) > room)
            count = room / 4;
        const int written = WideCharToMultiByte(CP_ACP, 0, wide, count, text + used, room, nullptr, nullptr);
        text[used + static_cast<std::size_t>(written > 0 ? written : 0)] = '\0';
    }
    if (chars != nullptr)
        env->ReleaseStringChars(string, chars);
    env->DeleteLocalRef(string);
}

void NotePendingException(JNIEnv* env) {
    if (!packager.report)
        return;
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr)
        return;
    env->ExceptionClear();
    details[0] = '\0';
    AppendText(env, thrown, details, sizeof details);
    env->DeleteLocalRef(thrown);
}

void ReportThrown(JNIEnv* env, jthrowable thrown) {
    if (!packager.report || consoleapp)
        return;
    static char text[3072];
    std::strcpy(text, "Exception in thread \"main\" ");
    AppendText(env, thrown, text, sizeof text);
    jobjectArray stack = static_cast<jobjectArray>(
        Call(env, thrown, "java/lang/Throwable", "getStackTrace", "()[Ljava/lang/StackTraceElement;"));
    const jsize lines = stack != nullptr ? env->GetArrayLength(stack) : 0;
    for (jsize i = 0; i < lines && i < STACK_LINES; i++) {
        jobject line = env->GetObjectArrayElement(stack, i);
        if (Cleared(env) || line == nullptr)
            break;
        JRE_AppendText(text, sizeof text, "\n    at ");
        AppendText(env, line, text, sizeof text);
        env->DeleteLocalRef(line);
    }
    if (lines > STACK_LINES)
        JRE_AppendText(text, sizeof text, "\n    ... %d more", static_cast<int>(lines - STACK_LINES));
    if (stack != nullptr)
        env->DeleteLocalRef(stack);
    jobject cause = Call(env, thrown, "java/lang/Throwable", "getCause", "()Ljava/lang/Throwable;");
    for (int i = 0; cause != nullptr && i < CAUSES; i++) {
        JRE_AppendText(text, sizeof text, "\nCaused by: ");
        AppendText(env, cause, text, sizeof text);
        jobject next = Call(env, cause, "java/lang/Throwable", "getCause", "()Ljava/lang/Throwable;");
        env->DeleteLocalRef(cause);
        cause = next;
    }
    if (cause != nullptr)
        env->DeleteLocalRef(cause);
    // The VM's own part of the description it just printed, the words before the
    // exception, is not repeated below it.
    static const char DESCRIBED[] = "Exception in thread \"main\" ";
    while (vmBusy.test_and_set(std::memory_order_acquire)) {
    }
    for (std::size_t at = vmLength; at-- > 0;)
        if (vmLength - at >= sizeof DESCRIBED - 1 && std::memcmp(vmOutput + at, DESCRIBED, sizeof DESCRIBED - 1) == 0) {
            vmLength = at;
            break;
        }
    vmBusy.clear(std::memory_order_release);
    ShowBox(text, MB_OK);
}

void NoteText(const char* text, std::size_t length) {
    if (!packager.report)
        return;
    details[0] = '\0';
    JRE_AppendText(details, sizeof details, "%.*s", static_cast<int>(Trimmed(text, length)), text);
}

// No runtime ------------------------------------------------------------------------

void NotePassedOver(int version, const char* home) {
    if (version <= passedVersion)
        return;
    passedVersion = version;
    passedHome[0] = '\0';
    JRE_AppendText(passedHome, sizeof passedHome, "%s", home);
}

typedef HINSTANCE(WINAPI* ShellExecuteFunction)(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                                LPCSTR folder, int show);

// Opens the URL in the user's browser.
static void OpenURL(const char* url) {
    auto open = reinterpret_cast<ShellExecuteFunction>(reinterpret_cast<void*>(JRE_ShellFunction("ShellExecuteA")));
    if (open != nullptr)
        open(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

void ReportNoRuntime(const char* message) {
    char text[1024] = "";
    // A runtime the program cannot load is named first: no other was found.
    if (!JRE_PassedMachine(text, sizeof text)) {
        if (packager.report && packager.minJava != 0) {
            JRE_AppendText(text, sizeof text, "This application needs Java %d or later.", packager.minJava);
            if (passedVersion != 0)
                JRE_AppendText(text, sizeof text, " Found: Java %d in %s", passedVersion, passedHome);
        } else {
            JRE_AppendText(text, sizeof text, "%s", message);
        }
    }
    if (packager.javaURL == nullptr || consoleapp) {
        PrintError(text);
        if (packager.javaURL != nullptr)
            std::fprintf(stderr, "Get Java from %s\n", packager.javaURL);
    } else {
        JRE_AppendText(text, sizeof text, "\n\nDo you want to open %s to get Java?", packager.javaURL);
        if (ShowBox(text, MB_YESNO) == IDYES)
            OpenURL(packager.javaURL);
    }
    std::exit(1);
}
