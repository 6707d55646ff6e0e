// win32.h - the Win32 subset the launcher calls, and nothing more.
//
// On Windows this is <windows.h>. On other hosts the declarations below are our
// own, and platform/posix/ implements them over the host (see each block for the
// behaviour the launcher relies on). The launcher modules include only this.
#pragma once

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The separator between the paths of the VM's path lists (the class path, the
// module path, the library path).
constexpr char PATH_LIST_SEPARATOR = ';';

#else

#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned char BYTE;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef int BOOL;
typedef unsigned int UINT;
typedef DWORD REGSAM;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
typedef void* HANDLE;
typedef void* LPVOID;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef int (*FARPROC)();
typedef std::size_t SIZE_T;
typedef std::uint32_t ULONG;

// 100-nanosecond intervals since 1601, in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};

// A 64-bit count, of which the launcher reads only the whole.
struct ULARGE_INTEGER {
    std::uint64_t QuadPart;
};

// What CreateProcessA starts the program with: the size of the record, and
// with STARTF_USESTDHANDLES its standard handles (null: none).
struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    unsigned short wShowWindow, cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

// STARTUPINFOA and the attributes of the program to start, made by
// InitializeProcThreadAttributeList and UpdateProcThreadAttribute (of the
// stand-in's KERNEL32, below), for CreateProcessA with EXTENDED_STARTUPINFO_PRESENT.
struct PROC_THREAD_ATTRIBUTE_LIST;
typedef PROC_THREAD_ATTRIBUTE_LIST* LPPROC_THREAD_ATTRIBUTE_LIST;
struct STARTUPINFOEXA {
    STARTUPINFOA StartupInfo;
    LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList;
};

// The same for CreateProcessW.
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    unsigned short wShowWindow, cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef std::intptr_t LPARAM;
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND window, LPARAM data);
#define FALSE 0
#define TRUE 1
#define MAX_PATH 260

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_ALREADY_EXISTS 183L
#define PAGE_READWRITE 0x04
#define FILE_MAP_ALL_ACCESS 0x000F001F
#define ERROR_ACCESS_DENIED 5L
#define ERROR_PIPE_BUSY 231L
#define ERROR_NO_DATA 232L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_PIPE_CONNECTED 535L
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define STILL_ACTIVE 259
#define CSTR_EQUAL 2
#define PIPE_ACCESS_DUPLEX 0x00000003
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000
#define PIPE_TYPE_BYTE 0x00000000
#define PIPE_WAIT 0x00000000
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#define SECURITY_SQOS_PRESENT 0x00100000
#define SECURITY_IDENTIFICATION 0x00010000
#define TOKEN_QUERY 0x0008
#define SECURITY_DESCRIPTOR_REVISION 1
#define GW_OWNER 4
#define SW_RESTORE 9

#define KEY_READ 0x20019
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(0x80000002)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

#define MB_OK 0x00000000L
#define MB_YESNO 0x00000004L
#define IDOK 1
#define IDYES 6
#define IDNO 7
#define SW_SHOWNORMAL 1
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define FILE_APPEND_DATA 0x00000004
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_BEGIN 0
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#define CP_ACP 0
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0
#define CP_UTF8 65001
#define HANDLE_FLAG_INHERIT 0x00000001
#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))
#define STARTF_USESTDHANDLES 0x00000100
#define DETACHED_PROCESS 0x00000008
#define EXTENDED_STARTUPINFO_PRESENT 0x00080000
#define PROC_THREAD_ATTRIBUTE_HANDLE_LIST 0x00020002
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define CREATE_NO_WINDOW 0x08000000
#define FILE_TYPE_UNKNOWN 0
#define FILE_TYPE_DISK 1
#define FILE_TYPE_CHAR 2
#define FILE_TYPE_PIPE 3

// The separator between the paths of the VM's path lists: the host's VM takes
// ':' (a path on drive Z: reaches it as a host path, without the drive's colon).
constexpr char PATH_LIST_SEPARATOR = ':';

// Registry (platform/posix/registry.cpp). HKEY_LOCAL_MACHINE is the .reg file
// named by JVMSTUB_REGISTRY; with that unset or unreadable no key opens.

// Opens `subKey` below `key`. Returns ERROR_SUCCESS and stores the new key, or
// ERROR_FILE_NOT_FOUND when there is no such key. Names compare without regard
// to ASCII case; a key exists when the file names it or any key below it.
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Reads value `name` of `key` (null or "" is the default value). Stores its type
// in *type when type is not null. With data null, stores the stored size in
// *size; with *size too small for the stored bytes, returns ERROR_MORE_DATA and
// stores the size; otherwise copies the stored bytes exactly (never adding a
// NUL) and stores their count. ERROR_FILE_NOT_FOUND for a missing value.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size);

// Closes a key from RegOpenKeyExA. ERROR_SUCCESS.
LONG WINAPI RegCloseKey(HKEY key);

// Modules (platform/posix/modules.cpp). Paths are Windows-shaped, the host's root
// being drive Z: (hostpath.h): a leading "Z:" of a path the launcher passes in is
// dropped and every '\' becomes '/' before the host sees it.

// With module null, stores the program's own absolute path on drive Z:, '/'
// shown as '\'. A path of `size` characters or more is cut to size - 1 characters and a
// NUL, and `size` is returned; otherwise the length is returned. 0 on failure.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// GetModuleFileNameA in UTF-16, `size` and the count in WCHARs. The host's names
// are bytes: a byte that is not part of UTF-8 becomes the lone surrogate
// U+DC80 + byte, which the wide calls below turn back into that byte, so every
// host name comes back whole (as Windows names may hold any 16-bit units).
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// GetShortPathNameA (below) in UTF-16, widened as GetModuleFileNameW widens
// names: the host path, which keeps bytes that are not UTF-8 as they are. So a
// folder whose name is not UTF-8 is one that the ANSI code page cannot hold and
// that has no short name the code page holds either.
DWORD WINAPI GetShortPathNameW(LPCWSTR path, LPWSTR shortPath, DWORD size);

// The long name of an existing path, every component of it (Windows gives an
// 8.3 name's long one). The host has no short names: the path as it is. Returns
// its length, or the size needed (NUL included) when `size` is too small; 0
// when the path names nothing.
DWORD WINAPI GetLongPathNameW(LPCWSTR path, LPWSTR longPath, DWORD size);

// Loads a shared library (dlopen, symbols bound now); a runtime's
// bin\splashscreen.dll is its lib/libsplashscreen.so. Null on any failure, and
// for an empty path; the thread's last error then says why: ERROR_BAD_EXE_FORMAT
// for a file that is there but no library of the host's kind (not ELF, or of
// the other width), else ERROR_MOD_NOT_FOUND (the file, or a library it needs,
// is missing), as Windows says for each.
HMODULE WINAPI LoadLibraryA(LPCSTR path);

// The last error a call of this stand-in set (LoadLibraryA's), 0 when none did.
DWORD WINAPI GetLastError();

// With FORMAT_MESSAGE_FROM_SYSTEM, the system's text for error `code`, as
// Windows words it and ending in "\r\n": stores it, cut to `size` - 1
// characters, and returns its length; 0 for a code it has no text for. The
// text may hold "%1" for the file it concerns (FORMAT_MESSAGE_IGNORE_INSERTS
// leaves it so); `source`, `language` and `arguments` are not used.
DWORD WINAPI FormatMessageA(DWORD flags, const void* source, DWORD code, DWORD language, LPSTR buffer,
                            DWORD size, va_list* arguments);

// The system folder, where the system's own libraries lie: the folder the build
// put the stand-in shell32.dll in (platform/posix/shell32.cpp), on drive Z:.
// Returns its length, or, when `size` is too small, the size it needs.
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);

// Address of the export named exactly `name`, or null. The host's VM library
// takes host paths, so JNI_CreateJavaVM is handed out as a wrapper that passes a
// 1.2 start-up record on with each path on drive Z: in its option strings (from
// "Z:\" to the next ';' or ':' or the end) as the host path; a 1.1 record passes
// unchanged.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

// Releases a library from LoadLibraryA. Non-zero on success.
BOOL WINAPI FreeLibrary(HMODULE module);

// Null, but for KERNEL32.DLL (any case): the stand-in's own, where the calls
// for loading libraries the launcher looks up (AddDllDirectory,
// SetDllDirectoryA) are missing, as on the oldest Windows, and libraries load
// through LoadLibraryA; what it does have is listed with the instance calls.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);

// LoadLibraryA with search flags. dlopen knows no such flags: the library's own
// imports are found by the host's loader rules whatever `flags` says.
HMODULE WINAPI LoadLibraryExA(LPCSTR path, HANDLE reserved, DWORD flags);

// Attributes of a file or directory, or INVALID_FILE_ATTRIBUTES when the path
// names nothing. A program's name ending in ".exe" that the host lacks names the
// host's program without it (bin\java.exe is bin/java): host programs carry no
// extension.
DWORD WINAPI GetFileAttributesA(LPCSTR path);
DWORD WINAPI GetFileAttributesW(LPCWSTR path);

// Opens a file (open(2)). GENERIC_READ opens an existing file for reading.
// GENERIC_READ | GENERIC_WRITE with share mode 0 and OPEN_EXISTING or
// OPEN_ALWAYS (which creates it) opens it exclusively, as Windows does for
// share mode 0: while the handle is open, no other such open of the file
// succeeds, in this process or another (an flock(2) lock, released when the
// handle closes or the process ends). FILE_APPEND_DATA with OPEN_ALWAYS opens
// it, made where it is missing, for writes that each go to its end (O_APPEND),
// whatever the share mode. Any other use returns INVALID_HANDLE_VALUE.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPVOID security, DWORD creation,
                          DWORD flags, HANDLE templateFile);

// Moves the file position to `distance` (the low half; *high, when not null,
// the high half) from the start with FILE_BEGIN. The new position's low half,
// its high half in *high; INVALID_SET_FILE_POINTER on failure.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);

// Reads up to `size` bytes of a file from CreateFileA and stores the count read
// (0 at its end). Non-zero on success.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPVOID overlapped);

// Closes a file from CreateFileA or an end of a pipe. Non-zero on success.
BOOL WINAPI CloseHandle(HANDLE handle);

// An anonymous pipe (pipe(2)): its end to read in *read, the one to write in
// *write; no security attributes, `size` is not used. A write to a pipe whose
// reading end is closed fails (SIGPIPE is ignored from here on, as Windows has
// none). Non-zero on success.
BOOL WINAPI CreatePipe(HANDLE* read, HANDLE* write, LPVOID security, DWORD size);

// What a handle is: FILE_TYPE_DISK for a file, FILE_TYPE_CHAR for a terminal or
// other device, FILE_TYPE_PIPE for a pipe or socket, FILE_TYPE_UNKNOWN for
// anything else, null and INVALID_HANDLE_VALUE among them.
DWORD WINAPI GetFileType(HANDLE file);

// chdir(2) to the path. Non-zero on success.
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path);

// Files and folders (platform/posix/files.cpp), paths as for the module calls.

// stat(2) of the path (GetFileExInfoStandard only): attributes as
// GetFileAttributesA gives them (FILE_ATTRIBUTE_READONLY for a file nobody may
// write), size, and the times of last change, of last access, and of the last
// status change as the creation time. Non-zero on success.
BOOL WINAPI GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data);

// fstat(2) of an open file: what GetFileAttributesExA gives of it, its
// device folded into 32 bits as the volume's serial number, its inode as the
// file index and its count of links. Non-zero on success.
BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);

// With FILE_ATTRIBUTE_READONLY, takes every write permission away; otherwise
// gives the owner write permission. Non-zero on success.
BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes);

// mkdir(2) with mode 0777 (less the umask). 0 on failure, also when the path
// exists already.
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID security);

// unlink(2). Non-zero on success.
BOOL WINAPI DeleteFileA(LPCSTR path);

// Renames a file. With flags 0 the rename fails when `to` exists (link(2) and
// unlink(2), both in one filesystem); with MOVEFILE_REPLACE_EXISTING it
// replaces `to` (rename(2)). Non-zero on success.
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// The entries of a folder; `pattern` is the folder, a separator and "*" (no
// other pattern is served). The first entry ("." and ".." among them, as on
// Windows) in *found with its name, attributes, size and times, and a handle
// for FindNextFileA; INVALID_HANDLE_VALUE when the folder cannot be read.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found);
// The next entry in *found. 0 when there is none left.
BOOL WINAPI FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);
// Ends a search. Non-zero on success.
BOOL WINAPI FindClose(HANDLE search);

// The full path of `path`: a host path on drive Z:, a relative one joined to the
// current directory, with "." and ".." components resolved. Returns
// the length stored, or the size needed (NUL included) when `size` is too
// small; 0 on failure. *name, when not null, gets the last component.
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* name);

// The name under which other programs take an existing path. The host has no
// short names: it is the path as the host names it (hostpath.h), which is what
// its programs, the runtime's VM among them, take. Returns the length stored,
// or the size needed (NUL included) when `size` is too small; 0 when the path
// names nothing.
DWORD WINAPI GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size);

// The process's id.
DWORD WINAPI GetCurrentProcessId();

// statvfs(2) of the folder: the bytes its volume still takes from this user in
// *available (the other two counts are not served and must be null). Non-zero
// on success.
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                                ULARGE_INTEGER* free);

// The time now, as file times are kept (100-nanosecond intervals since 1601).
void WINAPI GetSystemTimeAsFileTime(FILETIME* time);

// The time now in UTC, by the calendar (gmtime_r(3)).
struct SYSTEMTIME {
    unsigned short wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
void WINAPI GetSystemTime(SYSTEMTIME* time);

// The process (platform/posix/process.cpp).

// The program's command line as Windows gives it, in UTF-16: the process's
// arguments, recorded by the entry, each quoted where it holds blanks or quotes,
// with backslashes before a quote doubled, so that the C runtime's splitting
// gives them back. Bytes that are not UTF-8 become U+FFFD. "" before the entry
// has recorded them.
LPWSTR WINAPI GetCommandLineW();

// STD_OUTPUT_HANDLE and STD_ERROR_HANDLE only: standard output or error (file
// descriptor 1 or 2) as it was at first, as a handle of its own that stays so
// when SetStdHandle changes the descriptor, or null where it is closed, and
// for standard output where JVMSTUB_NO_STDOUT is set (a test seam: a GUI
// program started from the desktop has none); once SetStdHandle has set one,
// that.
HANDLE WINAPI GetStdHandle(DWORD which);
// STD_OUTPUT_HANDLE and STD_ERROR_HANDLE only: from now on GetStdHandle gives
// `handle`, and file descriptor 1 or 2, which the host's VM writes to, is that
// pipe's end (dup2), or for any other handle what it was at first. Non-zero on
// success.
BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle);

// setenv(3), or unsetenv(3) for a null value. Non-zero on success.
BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// Copies variable `name` with its NUL and returns its length, or returns the
// size it needs, NUL included, when `size` is too small; 0 when it is not set.
// PATH shows ';' between its entries, as on Windows; each PATH entry, and a value,
// that is a host path (quoted or not) is shown on drive Z:. LOCALAPPDATA, which
// the host does not set, is the host's folder for each user's caches:
// $XDG_CACHE_HOME, else $HOME/.cache (a set LOCALAPPDATA is taken as it is).
// The W call counts in WCHARs and widens the value as GetModuleFileNameW widens
// names.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

// The host's ANSI code page is UTF-8: CP_ACP and CP_UTF8 alike are UTF-8; any
// other code page fails (0). Each byte
// that is not part of a well-formed sequence becomes U+FFFD; flags are ignored.
// `length` -1 takes the text with its NUL. With `size` 0 returns the count of
// characters needed; otherwise converts and returns the count, or 0 when the
// buffer is too small.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                               int size);

// UTF-16 to UTF-8 (CP_ACP and CP_UTF8), with the rules Windows keeps for UTF-8:
// flags, a default character or a used-default flag fail (0); a lone surrogate
// becomes U+FFFD. `length` and `size` as for MultiByteToWideChar, in bytes.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                               LPCSTR defaultChar, BOOL* usedDefault);

// With HANDLE_FLAG_INHERIT in `mask`, whether a file from CreateFileA stays
// open in the programs CreateProcessA starts with handles inherited (the flag
// in `flags`) or not (FD_CLOEXEC); a file's lock goes with it. Non-zero on
// success; FALSE for a null handle.
BOOL WINAPI SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);

// Starts the program `application` (a ".exe" name that the host lacks is the
// host's program without it) with the arguments of `commandLine`, split as
// the C runtime splits one (its first element is the program's name), each
// path on drive Z: in them as the host names it; environment and current
// directory are this process's (`environment` and `directory` null). The
// program runs in a session of its own (setsid), not as this process's child
// (it is started from a child that ends at once, so nothing waits for it),
// with its standard streams on /dev/null, niced with
// BELOW_NORMAL_PRIORITY_CLASS; DETACHED_PROCESS and CREATE_NO_WINDOW change
// nothing more on the host. Files marked inheritable stay open in it when
// `inherit` is TRUE, and no other; with EXTENDED_STARTUPINFO_PRESENT `startup`
// is a STARTUPINFOEXA, and where its attributes hold a handle list, only the
// files of that list stay open (each must be marked inheritable, or the call
// fails, as on Windows). Its handles in *information are INVALID_HANDLE_VALUE,
// which CloseHandle closes as nothing, and its ids 0. Non-zero once the
// program is started; FALSE when it cannot be.
BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR commandLine, LPVOID processSecurity, LPVOID threadSecurity,
                           BOOL inherit, DWORD flags, LPVOID environment, LPCSTR directory, STARTUPINFOA* startup,
                           PROCESS_INFORMATION* information);

// CreateProcessA of the UTF-8 forms of `application` and `commandLine`, with
// its rules; `startup` is not used.
BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPVOID processSecurity, LPVOID threadSecurity,
                           BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR directory, STARTUPINFOW* startup,
                           PROCESS_INFORMATION* information);

// Threads (platform/posix/threads.cpp).

// Runs start(parameter) on a new thread whose stack holds `stackSize` bytes (0:
// the host's default size; a size below the host's least, that least; flags 0
// or STACK_SIZE_PARAM_IS_A_RESERVATION mean the same), with no security
// attributes; the thread's id is not stored. Its handle, or null when no such
// thread can be made.
HANDLE WINAPI CreateThread(LPVOID security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD flags, LPDWORD id);

// Waits for a thread from CreateThread to end; INFINITE is the only timeout
// served. WAIT_OBJECT_0 once it has ended.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// One instance (platform/posix/instance.cpp). Named kernel objects are files
// under $XDG_RUNTIME_DIR (else /tmp, with the user's id in the name) that the
// process holds an flock on: the host removes a lock with the process that took
// it, however it ends, as Windows closes a process's handles. The host has no
// windows.

// With `file` INVALID_HANDLE_VALUE and PAGE_READWRITE: shared memory of `low`
// bytes (`high` 0) under `name` ("Local\..."), no security attributes. Its
// handle; GetLastError then says ERROR_ALREADY_EXISTS where another process
// holds the name, else ERROR_SUCCESS. Null when it cannot be made.
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPVOID security, DWORD protect, DWORD high, DWORD low,
                                 LPCSTR name);

// The memory of a handle from CreateFileMappingA, `size` bytes from offset 0,
// for reading and writing (FILE_MAP_ALL_ACCESS); null on failure.
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T size);

// Calls `callback` for each top-level window until it returns FALSE; the host
// has none. TRUE.
BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM data);

// Where windows exist, what these say of one (the id of the process that made it,
// whether it shows, its owner, whether it is minimized) and do to it (restore it
// with SW_RESTORE, bring it to the front); the host's stand-in never has one to
// hand them, and says no (0, FALSE, null) to each.
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process);
BOOL WINAPI IsWindowVisible(HWND window);
HWND WINAPI GetWindow(HWND window, UINT relation);
BOOL WINAPI IsIconic(HWND window);
BOOL WINAPI ShowWindow(HWND window, int show);
BOOL WINAPI SetForegroundWindow(HWND window);

// The block's claim and the pipe of instance-call (platform/posix/instance.cpp).

// Atomic exchanges of a shared 32-bit value: the value it held before.
LONG WINAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
LONG WINAPI InterlockedExchange(volatile LONG* target, LONG value);

// A handle for process `id` (PROCESS_QUERY_LIMITED_INFORMATION only), or null
// when no such process exists; CloseHandle closes it. Its exit status while it
// runs is STILL_ACTIVE; a process that has ended (a zombie on the host) gives 0.
HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD id);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD status);

// GetModuleHandleA("KERNEL32.DLL") is a module of the stand-in's own whose
// GetProcAddress gives the Vista calls the launcher looks up there and nothing
// else: QueryFullProcessImageNameW (flags 0: a process's image, named as
// GetModuleFileNameW names the program), CompareStringOrdinal (ignoring case
// for ASCII letters only: the host's names are bytes) and
// GetNamedPipeServerProcessId (the id of the process that made the pipe a
// handle from CreateFileA is connected to), InitializeProcThreadAttributeList
// (a list of one attribute, flags 0: with a null list or too small a size, the
// size it needs, and FALSE) and UpdateProcThreadAttribute
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST only, flags 0; the handles are read when
// CreateProcessA runs).
BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags,
                                              SIZE_T* size);
BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, std::uintptr_t attribute,
                                      LPVOID value, SIZE_T size, LPVOID previous, SIZE_T* returned);

// The current directory, as GetModuleFileNameW names files: with `size` large
// enough the length stored, else the size it needs, NUL included; 0 on failure.
DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer);

// Milliseconds since some fixed time, and a pause of that many.
DWORD WINAPI GetTickCount();
void WINAPI Sleep(DWORD milliseconds);

// The process's own token and its default DACL, for the pipe's security. The
// host has neither: the pseudo handle and token open, TokenDefaultDacl gives a
// TOKEN_DEFAULT_DACL whose DACL is a placeholder, and the descriptor calls
// succeed; CreateNamedPipeA does not look at the result (below).
struct ACL;
typedef ACL* PACL;
struct TOKEN_DEFAULT_DACL {
    PACL DefaultDacl;
};
enum TOKEN_INFORMATION_CLASS { TokenDefaultDacl = 6 };
struct SECURITY_DESCRIPTOR {
    BYTE reserved[40];
};
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
HANDLE WINAPI GetCurrentProcess();
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID data, DWORD size, LPDWORD needed);
BOOL WINAPI InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* descriptor, DWORD revision);
BOOL WINAPI SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* descriptor, BOOL present, PACL dacl, BOOL defaulted);

// A named pipe "\\.\pipe\NAME" is a Unix socket of the abstract namespace,
// which goes with its process: CreateNamedPipeA with the flags the launcher
// gives (one instance, first instance only: INVALID_HANDLE_VALUE when the name
// is taken) listens on it; ConnectNamedPipe waits for a client, and takes only
// one of the same user (where Windows asks the pipe's DACL); ReadFile and
// WriteFile then reach that client until DisconnectNamedPipe drops it. While
// a client is connected nobody else can connect, as to Windows' one instance,
// which answers busy. CreateFileA of such a name (GENERIC_READ |
// GENERIC_WRITE, OPEN_EXISTING) connects to it, INVALID_HANDLE_VALUE when
// nobody listens. PeekNamedPipe tells only the bytes waiting (in *available),
// and fails once the other end has gone.
HANDLE WINAPI CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD instances, DWORD outSize,
                               DWORD inSize, DWORD timeout, SECURITY_ATTRIBUTES* security);
BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPVOID overlapped);
BOOL WINAPI DisconnectNamedPipe(HANDLE pipe);
BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available, LPDWORD left);
// Writes all `size` bytes to a pipe's end (an anonymous pipe's, a named pipe's
// or a file) and stores the count. Non-zero on success.
BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD size, LPDWORD written, LPVOID overlapped);

// Message box (platform/posix/messagebox.cpp). Appends one JSON line
// {"caption":...,"text":...,"type":...} to the file named by
// JVMSTUB_MESSAGEBOX_LOG, or writes "caption: text" to standard error when that
// is unset. Returns IDOK for an MB_OK box. A Yes/No box (MB_YESNO) is answered
// by JVMSTUB_MESSAGEBOX_ANSWER: IDYES for "yes", else IDNO.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The same line, the texts' characters beyond ASCII written as JSON's \uXXXX;
// on standard error as UTF-8.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The program's entry (platform/posix/entry.cpp calls it, as the C runtime
// does on Windows).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

#endif
