// restart.cpp - how a run ends, with restart=CODE[,CODE...]: an application
// that ends with one of those statuses (a self-updating one that has replaced
// its jars) is started again in a new process, since a VM cannot be made twice
// in one; and the VM's exit hook that brings System.exit back through the
// launcher's own end, which log=FILE needs too.
#include "jre.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// At most this many restarts within the window; the count goes from each start
// to the next in the environment variable, as the tick counts of the restarts.
constexpr int MAX_RESTARTS = 5;
constexpr DWORD RESTART_WINDOW = 60 * 1000;
static const char RESTARTS[] = "JVMSTUB_RESTARTS";

typedef void(JNICALL* VMExitHook)(jint status);

static WCHAR* startFolder;  // the current folder the program was started in
static std::atomic<bool> mainStarted;
static VMExitHook previousExit;  // the exit hook another room gave the VM
static VMAbortHook previousAbort;

void PrepareRestart() {
    if (packager.restart == nullptr)
        return;
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    startFolder = static_cast<WCHAR*>(JRE_Malloc((size + 1) * sizeof(WCHAR)));
    if (size == 0 || GetCurrentDirectoryW(size + 1, startFolder) > size) {
        std::free(startFolder);
        startFolder = nullptr;
    }
}

void NoteMainStarted() {
    mainStarted = true;
}

static bool IsRestartCode(int status) {
    for (const char* code = packager.restart; code != nullptr; code = std::strchr(code, ',')) {
        if (*code == ',')
            code++;
        if (std::atoi(code) == status)
            return true;
    }
    return false;
}

// The tick counts of the restarts within the window before `now`, from the
// variable, in `ticks`; their number.
static int RecentRestarts(DWORD now, DWORD (&ticks)[MAX_RESTARTS]) {
    char value[MAX_RESTARTS * 11 + 1] = "";
    const DWORD length = GetEnvironmentVariableA(RESTARTS, value, sizeof value);
    if (length == 0 || length >= sizeof value)
        return 0;
    int count = 0;
    for (char* tick = std::strtok(value, ","); tick != nullptr; tick = std::strtok(nullptr, ",")) {
        const DWORD then = static_cast<DWORD>(std::strtoul(tick, nullptr, 10));
        if (now - then < RESTART_WINDOW && count < MAX_RESTARTS)
            ticks[count++] = then;
    }
    return count;
}

// Starts the program again with its own command line from the folder it was
// started in; false, said with report on, where it is not.
static bool Restart() {
    DWORD ticks[MAX_RESTARTS];
    const DWORD now = GetTickCount();
    const int count = RecentRestarts(now, ticks);
    char message[512] = "";
    if (count >= MAX_RESTARTS) {
        JRE_AppendText(message, sizeof message,
                       "The application asked to be started again %d times within a minute; it is not started "
                       "again.",
                       MAX_RESTARTS + 1);
    } else {
        char value[MAX_RESTARTS * 11 + 1] = "";
        for (int i = 0; i < count; i++)
            JRE_AppendText(value, sizeof value, "%lu,", static_cast<unsigned long>(ticks[i]));
        JRE_AppendText(value, sizeof value, "%lu", static_cast<unsigned long>(now));
        SetEnvironmentVariableA(RESTARTS, value);
        if (startFolder != nullptr)
            SetCurrentDirectoryW(startFolder);
        WCHAR program[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
        // CreateProcessW may write to the command line it is given: a copy.
        const WCHAR* own = GetCommandLineW();
        std::size_t size = 0;
        while (own[size] != 0)
            size++;
        WCHAR* line = static_cast<WCHAR*>(JRE_Malloc((size + 1) * sizeof(WCHAR)));
        std::memcpy(line, own, size * sizeof(WCHAR));
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        if (length > 0 && length < MAX_PATH &&
            CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return true;
        }
        JRE_AppendText(message, sizeof message, "The application asked to be started again, and it could not be.");
    }
    if (packager.report)
        PrintError(message);
    return false;
}

int EndRun(int status) {
    if (packager.restart == nullptr || !mainStarted || !IsRestartCode(status))
        return status;
    // This start's last lines come before the next start's first.
    EndLog();
    return Restart() ? 0 : status;
}

// The VM's exit hook: System.exit's status, after the VM's end (its shutdown
// hooks, its archive written), decides on a restart; then the hook the VM was
// given before, else the launcher's own end, whose exit handlers (the log's)
// would otherwise be left to the VM library's C runtime.
static void JNICALL OnExit(jint status) {
    status = EndRun(status);
    if (previousExit != nullptr)
        previousExit(status);
    std::exit(status);
}

// The VM's abort hook, with a log: a VM that ends the process while it starts
// leaves the launcher's exit handlers to its own C runtime, and the log would
// lose what it said last, the reason among it.
static void JNICALL OnAbort() {
    if (previousAbort != nullptr)
        previousAbort();
    EndLog();
}

// The extraInfo of the last option `name`, or null.
static void* LastHook(const char* name) {
    for (int i = numOptions; i-- > 0;)
        if (std::strcmp(options[i].optionString, name) == 0)
            return options[i].extraInfo;
    return nullptr;
}

void AddExitHook() {
    if (packager.restart == nullptr && LogPath() == nullptr)
        return;
    // The VM takes the last hook of each kind it is given: these, which call those.
    previousExit = reinterpret_cast<VMExitHook>(LastHook("exit"));
    AddOption(const_cast<char*>("exit"), reinterpret_cast<void*>(&OnExit));
    if (LogPath() != nullptr) {
        previousAbort = reinterpret_cast<VMAbortHook>(LastHook("abort"));
        AddOption(const_cast<char*>("abort"), reinterpret_cast<void*>(&OnAbort));
    }
}
