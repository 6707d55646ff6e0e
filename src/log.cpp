// log.cpp - the log of log=FILE: what the VM writes on standard output and
// error, and through its print hook, kept in a file that a user can send, for a
// program started from the desktop too, where those go nowhere.
//
// Both standard handles become pipes before the VM library is loaded, so that
// Java's System.out and System.err and the VM's own C runtime all write there; a
// reader thread for each passes what comes on to where the handle went before
// (a console, a file) and appends it to the log in whole lines. The file is
// opened for each write in append mode, each write whole lines, so that two
// starts at once never split each other's lines and never wait on each other;
// it is made by the first write, so that a quiet start leaves none.
#include "jre.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Past this size the log becomes FILE.1 and begins again: with the one old
// generation it never holds more than about twice as much.
constexpr std::uint64_t LOG_LIMIT = 1024 * 1024;
// A line longer than this goes to the log in pieces of this size.
constexpr std::size_t LOG_LINE = 4096;

struct Stream {
    HANDLE original;     // where it went before; null where that was nowhere
    HANDLE read, write;  // the pipe's ends: the reader's and the VM's
    HANDLE reader;
    char line[LOG_LINE];  // a line begun and not yet ended
    std::size_t length;
};

// Standard output, then standard error.
static Stream streams[2];
static const DWORD STANDARD[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
static char* logPath;     // null without a log
static char* oldPath;     // FILE.1
static const JRESettings* runtime;
static bool begun;        // this start's first line has been written
static std::atomic<bool> ending;
// One writer at a time in this process: the readers, VM threads, the launcher.
static std::atomic_flag writing = ATOMIC_FLAG_INIT;

// The file ----------------------------------------------------------------------

// The log, opened to append; its folder is made where it is missing (the
// program's own folder in %LOCALAPPDATA%, say).
static HANDLE OpenLog() {
    for (int tries = 0;; tries++) {
        HANDLE file = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        char* slash = std::strrchr(logPath, '\\');
        if (file != INVALID_HANDLE_VALUE || tries > 0 || slash == nullptr)
            return file;
        *slash = '\0';
        CreateDirectoryA(logPath, nullptr);
        *slash = '\\';
    }
}

static void Write(HANDLE file, const char* text, std::size_t length) {
    DWORD written;
    WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
}

// Appends `length` bytes of whole lines; the start's first write begins with
// the time, the program and the runtime. Where the folder cannot be written,
// nothing.
static void Append(const char* text, std::size_t length) {
    while (writing.test_and_set(std::memory_order_acquire)) {
    }
    char head[2 * MAX_PATH + 64] = "";
    if (!begun) {
        char program[MAX_PATH] = "";
        const DWORD size = GetModuleFileNameA(nullptr, program, MAX_PATH);
        program[size < MAX_PATH ? size : MAX_PATH - 1] = '\0';
        SYSTEMTIME now;
        GetSystemTime(&now);
        const char* lib = runtime != nullptr ? runtime->runtimeLib : nullptr;
        JRE_AppendText(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u UTC %s: %s%s\n", now.wYear, now.wMonth,
                       now.wDay, now.wHour, now.wMinute, now.wSecond, program, lib != nullptr ? "started " : "",
                       lib != nullptr ? lib : "no Java runtime found");
    }
    const std::size_t headLength = std::strlen(head);
    WIN32_FILE_ATTRIBUTE_DATA status;
    if (GetFileAttributesExA(logPath, GetFileExInfoStandard, &status) &&
        ((static_cast<std::uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow) + headLength + length >
         LOG_LIMIT))
        MoveFileExA(logPath, oldPath, MOVEFILE_REPLACE_EXISTING);
    HANDLE file = OpenLog();
    if (file != INVALID_HANDLE_VALUE) {
        if (headLength > 0)
            Write(file, head, headLength);
        Write(file, text, length);
        CloseHandle(file);
        begun = true;
    }
    writing.clear(std::memory_order_release);
}

// The pipes ----------------------------------------------------------------------

// Adds text to the stream's line and writes what it ends.
static void Lines(Stream* stream, const char* text, std::size_t length) {
    while (length > 0) {
        const std::size_t take = std::min(length, sizeof stream->line - stream->length);
        std::memcpy(stream->line + stream->length, text, take);
        stream->length += take;
        text += take;
        length -= take;
        std::size_t whole = stream->length;
        while (whole > 0 && stream->line[whole - 1] != '\n')
            whole--;
        if (whole == 0 && stream->length < sizeof stream->line)
            return;
        if (whole == 0)
            whole = stream->length;
        Append(stream->line, whole);
        std::memmove(stream->line, stream->line + whole, stream->length - whole);
        stream->length -= whole;
    }
}

// Passes on what comes through the pipe until the NUL that the end of the
// process writes, then the rest of its last line, ended.
static DWORD WINAPI ReadStream(LPVOID data) {
    Stream* stream = static_cast<Stream*>(data);
    HANDLE pipe = stream->read;
    char chunk[LOG_LINE];
    DWORD count = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        const void* end = ending ? std::memchr(chunk, '\0', count) : nullptr;
        const std::size_t length = end != nullptr ? static_cast<const char*>(end) - chunk : count;
        if (stream->original != nullptr)
            Write(stream->original, chunk, length);
        else if (stream == &streams[0])
            KeepStartUpOutput(chunk, length);
        Lines(stream, chunk, length);
        if (end != nullptr)
            break;
    }
    // The next start's first line begins a line of its own.
    if (stream->length > 0) {
        stream->line[stream->length++] = '\n';
        Append(stream->line, stream->length);
    }
    stream->length = 0;
    return 0;
}

// At the process's end: each reader takes what is still in its pipe.
void EndLog() {
    if (ending.exchange(true))
        return;
    for (Stream& stream : streams) {
        if (stream.reader == nullptr)
            continue;
        DWORD written;
        WriteFile(stream.write, "", 1, &written, nullptr);
        WaitForSingleObject(stream.reader, INFINITE);
    }
}

// Where `path`, expanded as the built-in arguments are, names a fully qualified
// file, that file as a new string; else null.
static char* LogFile(const char* path) {
    char* expanded = JRE_CopyString(path, std::strlen(path));
    if (packager.expand)
        ExpandArguments(1, &expanded);
    if (JRE_IsFullyQualified(expanded))
        return expanded;
    std::free(expanded);
    return nullptr;
}

void StartLog(const JRESettings* settings) {
    if (packager.log == nullptr || (logPath = LogFile(packager.log)) == nullptr)
        return;
    runtime = settings;
    oldPath = JRE_Join(logPath, ".1");
    for (Stream& stream : streams) {
        const DWORD which = STANDARD[&stream - streams];
        HANDLE out = GetStdHandle(which), read, write;
        if (!CreatePipe(&read, &write, nullptr, 0))
            continue;
        stream.original = out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN ? out : nullptr;
        stream.read = read;
        stream.write = write;
        stream.reader = CreateThread(nullptr, 64 * 1024, ReadStream, &stream, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                     nullptr);
        if (stream.reader == nullptr) {
            CloseHandle(read);
            CloseHandle(write);
            continue;
        }
        SetStdHandle(which, write);
    }
    std::atexit(EndLog);
}

void LogText(const char* text) {
    if (logPath == nullptr)
        return;
    const std::size_t length = std::strlen(text);
    char* line = static_cast<char*>(std::malloc(length + 2));
    if (line == nullptr)
        return;
    std::memcpy(line, text, length);
    line[length] = '\n';
    Append(line, length + 1);
    std::free(line);
}

const char* LogPath() {
    return logPath;
}
