// instance.cpp - single-instance=NAME: a second start of the program finds the
// first through a named kernel object, a small shared memory block that holds
// the claimant's process id, brings that process's main window to the front and
// ends. The claim counts only while its process runs this program's own file,
// and the first gives it up once its application is over. With instance-call
// the second first hands its folder and arguments to the first, through a pipe
// the first serves on a thread of its own.
#include "jre.h"

#include <cstdlib>
#include <cstring>

// Per session, so that each user on a shared machine has an instance of his own.
static const char PREFIX[] = "Local\\jvmstub-instance-";

// The block: the id of the process that holds the claim (0: none), and the
// number its pipe is named by once it takes arguments (0: not yet).
struct Claim {
    volatile LONG holder;
    volatile LONG pipe;
};

// How long a second start waits for a first one still starting, and the longest
// message it sends (a command line and a folder, each at most 32767 characters).
constexpr DWORD WAIT_MS = 10000;
constexpr DWORD MESSAGE_UNITS = 65536;
// How long the first gives one client to send its message, and then to take the
// answer: a client that stays silent must not keep the pipe from every later start.
constexpr DWORD CLIENT_MS = 3000;
static const char INSTANCE_SIGNATURE[] = "(Ljava/lang/String;[Ljava/lang/String;)V";

static Claim* claim;  // the block, once this process has taken the claim
static JavaVM* firstVM;

static std::size_t WideLength(const WCHAR* text) {
    std::size_t length = 0;
    while (text[length] != 0)
        length++;
    return length;
}

typedef BOOL(WINAPI* QueryImageFunction)(HANDLE process, DWORD flags, LPWSTR name, DWORD* size);
typedef int(WINAPI* CompareOrdinalFunction)(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase);
typedef BOOL(WINAPI* PipeProcessFunction)(HANDLE pipe, ULONG* process);

// Whether process `id` is another one running this program's own file, by the
// full names of both images, compared as Windows compares file names. A process
// that has ended, any other program, and a system that cannot tell (before
// Vista) are not.
static bool IsThisProgram(DWORD id) {
    auto query = JRE_KernelCall<QueryImageFunction>("QueryFullProcessImageNameW");
    auto compare = JRE_KernelCall<CompareOrdinalFunction>("CompareStringOrdinal");
    const DWORD ids[2] = {id, GetCurrentProcessId()};
    if (id == 0 || id == ids[1] || query == nullptr || compare == nullptr)
        return false;
    WCHAR names[2][1024];
    DWORD lengths[2];
    for (int i = 0; i < 2; i++) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]);
        DWORD status = 0;
        lengths[i] = 1024;
        const bool named = process != nullptr && GetExitCodeProcess(process, &status) && status == STILL_ACTIVE &&
                           query(process, 0, names[i], &lengths[i]);
        if (process != nullptr)
            CloseHandle(process);
        if (!named)
            return false;
    }
    return compare(names[0], static_cast<int>(lengths[0]), names[1], static_cast<int>(lengths[1]), TRUE) == CSTR_EQUAL;
}

// Takes the claim unless a running first instance of this program holds it: a
// squatter's block, or one left by a first that is gone or over, is taken over.
// 0 once this start holds it, else the first one's id.
static DWORD TakeClaim(Claim* block) {
    for (;;) {
        const LONG holder = block->holder;
        if (IsThisProgram(static_cast<DWORD>(holder)))
            return static_cast<DWORD>(holder);
        if (InterlockedCompareExchange(&block->holder, static_cast<LONG>(GetCurrentProcessId()), holder) == holder) {
            InterlockedExchange(&block->pipe, 0);
            return 0;
        }
    }
}

static bool Holding() {
    return claim != nullptr && claim->holder == static_cast<LONG>(GetCurrentProcessId());
}

// The application is over: a later start runs as the first.
static void GiveUp() {
    if (!Holding())
        return;
    InterlockedExchange(&claim->pipe, 0);
    InterlockedCompareExchange(&claim->holder, 0, static_cast<LONG>(GetCurrentProcessId()));
}

static void PipeName(char (&name)[64], DWORD holder, LONG pipe) {
    name[0] = '\0';
    JRE_AppendText(name, sizeof name, "\\\\.\\pipe\\jvmstub-instance-%lu-%lu", static_cast<unsigned long>(holder),
                   static_cast<unsigned long>(pipe));
}

// The second start's side --------------------------------------------------------

struct WindowSearch {
    DWORD process;
    HWND window;
};

// The process's first visible top-level window without an owner: its main
// window, not a dialog's or a hidden helper window.
static BOOL CALLBACK FindMainWindow(HWND window, LPARAM data) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
        return TRUE;
    search->window = window;
    return FALSE;
}

// Brings the first one's main window to the front and ends: a first still
// starting has no window yet, and nothing comes to the front.
[[noreturn]] static void HandOver(DWORD first) {
    WindowSearch search = {first, nullptr};
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    if (search.window != nullptr) {
        if (IsIconic(search.window))
            ShowWindow(search.window, SW_RESTORE);
        SetForegroundWindow(search.window);
    }
    std::exit(0);
}

// The message: its length in characters, then the current folder and each of
// the program's own arguments, every one ended by a NUL. Null when too long.
static WCHAR* Message(DWORD* bytes) {
    int count;
    WCHAR** args;
    AddArguments(GetCommandLineW(), &count, &args);
    const DWORD folder = GetCurrentDirectoryW(0, nullptr);
    std::size_t units = folder + 2;
    for (int i = 0; i < count; i++)
        units += WideLength(args[i]) + 1;
    if (folder == 0 || units > MESSAGE_UNITS)
        return nullptr;
    WCHAR* message = static_cast<WCHAR*>(JRE_Malloc(units * sizeof(WCHAR)));
    WCHAR* out = message + 2;
    out += GetCurrentDirectoryW(folder, out) + 1;
    for (int i = 0; i < count; i++) {
        const std::size_t length = WideLength(args[i]) + 1;
        std::memcpy(out, args[i], length * sizeof(WCHAR));
        out += length;
    }
    const DWORD length = static_cast<DWORD>(out - message - 2);
    std::memcpy(message, &length, sizeof length);
    *bytes = static_cast<DWORD>(out - message) * sizeof(WCHAR);
    return message;
}

// Sends the message through the pipe of the first, once its server is known to
// be that process: its answer ('T' taken, 'N' it cannot take any), or 0.
static char Send(DWORD holder, LONG pipe, const WCHAR* message, DWORD bytes) {
    char name[64];
    PipeName(name, holder, pipe);
    // The first may know who sent, never act as this process.
    HANDLE connection = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (connection == INVALID_HANDLE_VALUE)
        return 0;
    auto server = JRE_KernelCall<PipeProcessFunction>("GetNamedPipeServerProcessId");
    ULONG id = 0;
    DWORD done = 0;
    char answer = 0;
    const bool sent = server != nullptr && server(connection, &id) && id == holder &&
                      WriteFile(connection, message, bytes, &done, nullptr) && done == bytes;
    if (!sent || !ReadFile(connection, &answer, 1, &done, nullptr) || done != 1)
        answer = 0;
    CloseHandle(connection);
    return answer;
}

// With instance-call: hands the folder and arguments to the first, waiting for
// it while it starts, and ends; returns where the first ended meanwhile and
// this start is now the first.
static void SendArguments(Claim* block) {
    DWORD bytes = 0;
    WCHAR* message = Message(&bytes);
    const DWORD start = GetTickCount();
    while (message != nullptr && GetTickCount() - start < WAIT_MS) {
        const DWORD first = TakeClaim(block);
        if (first == 0)
            return;
        const LONG pipe = block->pipe;
        const char answer = pipe != 0 ? Send(first, pipe, message, bytes) : 0;
        if (answer == 'T')
            HandOver(first);
        if (answer == 'N')
            break;
        Sleep(50);
    }
    PrintError("Could not pass the arguments to the running application");
    std::exit(1);
}

static bool HasArguments() {
    int count;
    WCHAR** args;
    AddArguments(GetCommandLineW(), &count, &args);
    return count > 0;
}

void HandOverToFirstInstance() {
    if (packager.instance == nullptr)
        return;
    char* name = JRE_Join(PREFIX, packager.instance);
    HANDLE object = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Claim), name);
    std::free(name);
    // Where the name holds no block of this size, there is no claim to take:
    // the program runs.
    Claim* block = object != nullptr
                       ? static_cast<Claim*>(MapViewOfFile(object, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Claim)))
                       : nullptr;
    if (block == nullptr)
        return;
    if (const DWORD first = TakeClaim(block)) {
        // Without instance-call nothing in the first takes a document this start
        // names: with pass-args such a start runs as one of its own.
        if (packager.instanceCall == nullptr && packager.passArgs && HasArguments())
            return;
        if (packager.instanceCall == nullptr)
            HandOver(first);
        SendArguments(block);
    }
    // The first keeps the object open until it ends, and the claim until its
    // application is over (a shutdown hook), or else until the launcher ends.
    claim = block;
    std::atexit(GiveUp);
}

// The first start's side ----------------------------------------------------------

// The bytes the client has sent and this end not read, once there are any,
// within CLIENT_MS of `start`; 0 where the client has gone or its time is up.
static DWORD Waiting(HANDLE pipe, DWORD start) {
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0 &&
           GetTickCount() - start < CLIENT_MS)
        Sleep(10);
    return waiting;
}

// Reads `size` bytes of the pipe as they come, without ever waiting on a read;
// false where the client ends or its time is up first.
static bool ReadAll(HANDLE pipe, void* buffer, DWORD size, DWORD start) {
    char* at = static_cast<char*>(buffer);
    for (DWORD got = 0; size > 0; size -= got, at += got) {
        const DWORD waiting = Waiting(pipe, start);
        if (waiting == 0 || !ReadFile(pipe, at, waiting < size ? waiting : size, &got, nullptr) || got == 0)
            return false;
    }
    return true;
}

// A java.lang.String of `length` characters of `text`.
static jstring WideString(JNIEnv* env, const WCHAR* text, std::size_t length) {
    return env->functions->NewString(env, reinterpret_cast<const jchar*>(text), static_cast<jsize>(length));
}

// Takes one second start's message and calls the method of instance-call with
// it: the answer is written once the call is ready to be made.
static void Take(HANDLE pipe) {
    const DWORD start = GetTickCount();
    DWORD units = 0;
    if (!ReadAll(pipe, &units, sizeof units, start) || units == 0 || units > MESSAGE_UNITS)
        return;
    // Not JRE_Malloc: a message must not end the application.
    WCHAR* text = static_cast<WCHAR*>(std::malloc(units * sizeof(WCHAR)));
    JNIEnv* env = nullptr;
    if (text == nullptr || !ReadAll(pipe, text, units * sizeof(WCHAR), start) || text[units - 1] != 0 || !Holding() ||
        firstVM->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != 0) {
        std::free(text);
        return;
    }
    // CLASS.METHOD: the class as JNI names it, and the name after its last dot.
    const char* setting = packager.instanceCall;
    const char* dot = std::strrchr(setting, '.');
    char* className = JRE_CopyString(setting, static_cast<std::size_t>(dot - setting));
    for (char* c = className; *c != '\0'; c++)
        if (*c == '.')
            *c = '/';
    jclass type = env->FindClass(className);
    std::free(className);
    jmethodID method = type != nullptr ? env->GetStaticMethodID(type, dot + 1, INSTANCE_SIGNATURE) : nullptr;
    jclass stringClass = method != nullptr ? env->FindClass("java/lang/String") : nullptr;
    jstring folder = stringClass != nullptr ? WideString(env, text, WideLength(text)) : nullptr;
    jsize count = 0;
    for (DWORD i = 0; i < units; i++)
        count += text[i] == 0;
    jobjectArray args = folder != nullptr ? env->NewObjectArray(count - 1, stringClass, nullptr) : nullptr;
    const WCHAR* arg = text + WideLength(text) + 1;
    for (jsize i = 0; args != nullptr && i < count - 1; i++) {
        const std::size_t length = WideLength(arg);
        jstring element = WideString(env, arg, length);
        if (element == nullptr)
            args = nullptr;
        else
            env->SetObjectArrayElement(args, i, element);
        arg += length + 1;
    }
    const char answer = args != nullptr ? 'T' : 'N';
    if (answer == 'N')
        env->ExceptionClear();
    DWORD done;
    // Once the second has the answer it closes its end: the pipe is not dropped
    // before, which would take the answer with it.
    WriteFile(pipe, &answer, 1, &done, nullptr);
    Waiting(pipe, GetTickCount());
    std::free(text);
    if (answer == 'T') {
        env->functions->CallStaticVoidMethod(env, type, method, folder, args);
        if (env->ExceptionOccurred() != nullptr)
            env->ExceptionDescribe();
    }
    firstVM->DetachCurrentThread();
}

// The pipe, open to this user's processes on this machine alone (the session's
// default DACL), made as its name's first instance so that it is never one
// another process made; its number is published once it listens.
static DWORD WINAPI Serve(LPVOID) {
    HANDLE token = nullptr;
    DWORD size = 0;
    // The token's default DACL and the ACL it points to, which follows it.
    alignas(TOKEN_DEFAULT_DACL) static char defaults[1024];
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES security = {sizeof security, &descriptor, FALSE};
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    const bool read = GetTokenInformation(token, TokenDefaultDacl, defaults, sizeof defaults, &size);
    CloseHandle(token);
    const PACL dacl = read ? reinterpret_cast<TOKEN_DEFAULT_DACL*>(defaults)->DefaultDacl : nullptr;
    const bool secured = dacl != nullptr && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                         SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
    // A name that is taken already is tried again with another number.
    HANDLE pipe = INVALID_HANDLE_VALUE;
    LONG number = static_cast<LONG>(GetTickCount() | 1);
    for (int tries = 0; secured && tries < 4; tries++) {
        char name[64];
        PipeName(name, GetCurrentProcessId(), number);
        pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, &security);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        number += 2;
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return 0;
    if (Holding())
        InterlockedCompareExchange(&claim->pipe, number, 0);
    // A client that came, or came and went, before the call is no failure.
    for (;;) {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            Take(pipe);
        else if (GetLastError() != ERROR_NO_DATA)
            return 0;
        DisconnectNamedPipe(pipe);
    }
}

// The native run of the shutdown hook's Runnable.
static void JNICALL ApplicationOver(JNIEnv*, jobject) {
    GiveUp();
}

// final class JvmstubInstanceEnd implements java.lang.Runnable, whose
// constructor is Object's and whose one method, public native void run(), is
// ApplicationOver.
static const jbyte INSTANCE_END_CLASS[] = {
    -54, -2, -70, -66, 0, 0, 0, 51, 0, 13,                       // magic, version 51 (Java 7), 12 constants
    7, 0, 2,                                                     // #1 class #2
    1, 0, 18, 'J', 'v', 'm', 's', 't', 'u', 'b', 'I', 'n', 's', 't', 'a', 'n', 'c', 'e', 'E', 'n', 'd',
    7, 0, 4,                                                     // #3 class #4
    1, 0, 16, 'j', 'a', 'v', 'a', '/', 'l', 'a', 'n', 'g', '/', 'O', 'b', 'j', 'e', 'c', 't',
    7, 0, 6,                                                     // #5 class #6
    1, 0, 18, 'j', 'a', 'v', 'a', '/', 'l', 'a', 'n', 'g', '/', 'R', 'u', 'n', 'n', 'a', 'b', 'l', 'e',
    1, 0, 3, 'r', 'u', 'n',                                      // #7
    1, 0, 3, '(', ')', 'V',                                      // #8
    1, 0, 6, '<', 'i', 'n', 'i', 't', '>',                       // #9
    1, 0, 4, 'C', 'o', 'd', 'e',                                 // #10
    10, 0, 3, 0, 12,                                             // #11 method #3.#12
    12, 0, 9, 0, 8,                                              // #12 name #9, type #8
    0, 0x30, 0, 1, 0, 3, 0, 1, 0, 5, 0, 0,                       // final super, this #1, super #3, implements #5, no fields
    0, 2,                                                        // two methods:
    0, 0x01, 0, 9, 0, 8, 0, 1,                                   // public <init> ()V, one attribute:
    0, 10, 0, 0, 0, 17, 0, 1, 0, 1, 0, 0, 0, 5,                  // Code, 17 bytes: stack 1, locals 1, 5 bytes of code:
    42, -73, 0, 11, -79,                                         // aload_0, invokespecial #11, return
    0, 0, 0, 0,                                                  // no exception handlers, no attributes
    0x01, 0x01, 0, 7, 0, 8, 0, 0,                                // public native run ()V
    0, 0,                                                        // no attributes
};

// Runtime.getRuntime().addShutdownHook(new Thread(new JvmstubInstanceEnd())):
// the hook runs when System.exit is called or the last thread ends, before the
// runtime writes its start-up cache. Where a step fails, or the VM's table
// lacks a call it makes, the claim is given up when the launcher ends.
static void AddShutdownHook(JNIEnv* env) {
    const JNINativeInterface_* calls = env->functions;
    if (calls->DefineClass == nullptr || calls->RegisterNatives == nullptr || calls->NewObject == nullptr ||
        calls->CallStaticObjectMethod == nullptr || calls->CallVoidMethod == nullptr)
        return;
    JNINativeMethod run = {const_cast<char*>("run"), const_cast<char*>("()V"),
                           reinterpret_cast<void*>(&ApplicationOver)};
    jclass end = env->DefineClass("JvmstubInstanceEnd", nullptr, INSTANCE_END_CLASS, sizeof INSTANCE_END_CLASS);
    jmethodID make = end != nullptr && env->RegisterNatives(end, &run, 1) == 0
                         ? env->GetMethodID(end, "<init>", "()V")
                         : nullptr;
    jobject runnable = make != nullptr ? env->functions->NewObject(env, end, make) : nullptr;
    jclass thread = runnable != nullptr ? env->FindClass("java/lang/Thread") : nullptr;
    jmethodID init = thread != nullptr ? env->GetMethodID(thread, "<init>", "(Ljava/lang/Runnable;)V") : nullptr;
    jobject hook = init != nullptr ? env->functions->NewObject(env, thread, init, runnable) : nullptr;
    jclass runtimeClass = hook != nullptr ? env->FindClass("java/lang/Runtime") : nullptr;
    jmethodID get = runtimeClass != nullptr
                        ? env->GetStaticMethodID(runtimeClass, "getRuntime", "()Ljava/lang/Runtime;")
                        : nullptr;
    jobject runtime = get != nullptr ? env->functions->CallStaticObjectMethod(env, runtimeClass, get) : nullptr;
    jmethodID add = runtime != nullptr ? env->GetMethodID(runtimeClass, "addShutdownHook", "(Ljava/lang/Thread;)V")
                                       : nullptr;
    if (add != nullptr)
        env->functions->CallVoidMethod(env, runtime, add, hook);
    env->ExceptionClear();
}

void FirstInstanceStarted(JavaVM* vm, JNIEnv* env) {
    if (claim == nullptr)
        return;
    // A 1.1 VM's DefineClass takes no name, and it has no shutdown hooks.
    if (env->GetVersion() >= JNI_VERSION_1_2)
        AddShutdownHook(env);
    firstVM = vm;
    if (packager.instanceCall != nullptr)
        CreateThread(nullptr, 0, Serve, nullptr, 0, nullptr);
}
