// win32.h - the Win32 subset the launcher calls, and nothing more.
//
// On Windows this is <windows.h>. On other hosts the declarations below are our
// own, and platform/posix/ implements them over the host (see each block for the
// behaviour the launcher relies on). The launcher modules include only this.
#pragma once

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#else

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
typedef int (*FARPROC)();

#define WINAPI
#define MAX_PATH 260

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

#define KEY_READ 0x20019
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(0x80000002)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define MB_OK 0x00000000L
#define IDOK 1

#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))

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

// Modules (platform/posix/modules.cpp). Paths are Windows-shaped: every '\' the
// launcher passes in becomes '/' before the host sees it.

// With module null, stores the program's own absolute path with '/' shown as
// '\'. A path of `size` characters or more is cut to size - 1 characters and a
// NUL, and `size` is returned; otherwise the length is returned. 0 on failure.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Loads a shared library (dlopen, symbols bound now). Null on any failure, and
// for an empty path.
HMODULE WINAPI LoadLibraryA(LPCSTR path);

// Address of the export named exactly `name`, or null.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

// Releases a library from LoadLibraryA. Non-zero on success.
BOOL WINAPI FreeLibrary(HMODULE module);

// Attributes of a file or directory, or INVALID_FILE_ATTRIBUTES when the path
// names nothing.
DWORD WINAPI GetFileAttributesA(LPCSTR path);

// Message box (platform/posix/messagebox.cpp). Appends one JSON line
// {"caption":...,"text":...,"type":...} to the file named by
// JVMSTUB_MESSAGEBOX_LOG, or writes "caption: text" to standard error when that
// is unset. Returns IDOK.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The program's entry (platform/posix/entry.cpp calls it, as the C runtime
// does on Windows).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

#endif
