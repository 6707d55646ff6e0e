// files.cpp - the POSIX stand-in for the calls on files and folders that the
// start-up cache makes: status, permissions, folders, renames, folder listings,
// full and short paths, room on a volume and the time, over stat, fstat, chmod, mkdir,
// link, unlink, opendir, getcwd, statvfs and clock_gettime.
// Paths are Windows-shaped, the host's root being drive Z: (hostpath.h).
#include "hostpath.h"

#include "win32.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Seconds from 1601, where FILETIME counts from, to 1970.
constexpr std::uint64_t kEpochSeconds = 11644473600u;

// Counts 100-nanosecond ticks, dropping the remainder: one second and 250 ns after 1970 gives
// 11644473601 * 10000000 + 2. A time before 1970 has a negative tv_sec, which wraps in the
// unsigned cast and comes right again when kEpochSeconds is added.
FILETIME FileTime(const struct timespec& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.tv_sec) + kEpochSeconds) * 10000000u +
                                static_cast<std::uint64_t>(time.tv_nsec) / 100u;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The folder test comes first, so a folder without write bits is still reported as a folder only.
// For the rest, the mode bits alone decide, not the caller's own rights: 0444 is read-only, 0644
// is normal.
DWORD Attributes(const struct stat& status) {
    if (S_ISDIR(status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return (status.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// The fields that a find record and an attribute record share.
template <typename Record>
void Describe(const struct stat& status, Record* record) {
    record->dwFileAttributes = Attributes(status);
    // st_ctim is the last change of the inode, so a chmod or a new link moves this time forward.
    record->ftCreationTime = FileTime(status.st_ctim);
    record->ftLastAccessTime = FileTime(status.st_atim);
    record->ftLastWriteTime = FileTime(status.st_mtim);
    // The size is split into two 32-bit halves: 5 GiB, 0x140000000, gives high 1 and low
    // 0x40000000.
    record->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(status.st_size) >> 32);
    record->nFileSizeLow = static_cast<DWORD>(status.st_size);
}

// What a find handle points to. FindFirstFileA allocates it and FindClose releases both the stream
// and the object.
struct Search {
    DIR* folder;
    std::string path;  // the folder as the host names it, with a trailing '/'
};

// Fills *found from the next entry of the search; false at its end.
bool Next(Search* search, WIN32_FIND_DATAA* found) {
    for (;;) {
        const struct dirent* entry = readdir(search->folder);
        if (entry == nullptr)
            return false;
        const std::size_t length = std::strlen(entry->d_name);
        struct stat status;
        // lstat describes a symbolic link itself, where GetFileAttributesExA follows it. The >=
        // keeps a byte of cFileName for the terminating NUL.
        if (length >= sizeof found->cFileName || lstat((search->path + entry->d_name).c_str(), &status) != 0)
            continue;  // a name Windows could not hand over, or gone meanwhile
        *found = WIN32_FIND_DATAA{};
        Describe(status, found);
        std::memcpy(found->cFileName, entry->d_name, length + 1);
        return true;
    }
}

}  // namespace

BOOL WINAPI GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
    struct stat status;
    if (path == nullptr || level != GetFileExInfoStandard || stat(HostPath(path).c_str(), &status) != 0)
        return 0;
    Describe(status, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data));
    return 1;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    struct stat status;
    // A handle is a file descriptor cast to a pointer, so a null handle would otherwise be read as
    // descriptor 0.
    if (file == nullptr || file == INVALID_HANDLE_VALUE ||
        fstat(static_cast<int>(reinterpret_cast<std::intptr_t>(file)), &status) != 0)
        return 0;
    *information = BY_HANDLE_FILE_INFORMATION{};
    Describe(status, information);
    const std::uint64_t device = status.st_dev, inode = status.st_ino;
    // Folds a 64-bit device number into 32 bits: 0x100000002 becomes 3. Different devices can
    // therefore share a serial number, while the inode below keeps all its bits.
    information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    information->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    information->nFileIndexLow = static_cast<DWORD>(inode);
    information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    return 1;
}

BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes) {
    struct stat status;
    if (path == nullptr || stat(HostPath(path).c_str(), &status) != 0)
        return 0;
    // Setting read-only clears every write bit, but lifting it gives back the owner's alone: 0664
    // becomes 0444, then 0644. Other attributes are ignored.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? status.st_mode & ~0222 : status.st_mode | 0200;
    return chmod(HostPath(path).c_str(), mode & 07777) == 0;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID) {
    return path != nullptr && mkdir(HostPath(path).c_str(), 0777) == 0;
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    return path != nullptr && unlink(HostPath(path).c_str()) == 0;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (from == nullptr || to == nullptr || (flags != 0 && flags != MOVEFILE_REPLACE_EXISTING))
        return 0;
    const std::string source = HostPath(from);
    if (flags == MOVEFILE_REPLACE_EXISTING)
        return rename(source.c_str(), HostPath(to).c_str()) == 0;
    // rename would silently replace an existing target. link fails if the name is taken, so of
    // several processes moving to one name only one succeeds.
    return link(source.c_str(), HostPath(to).c_str()) == 0 && unlink(source.c_str()) == 0;
}

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found) {
    std::string path = pattern != nullptr ? HostPath(pattern) : "";
    if (path.size() < 2 || path.compare(path.size() - 2, 2, "/*") != 0)
        return INVALID_HANDLE_VALUE;
    path.pop_back();
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return INVALID_HANDLE_VALUE;
    auto* search = new Search{folder, path};
    if (!Next(search, found)) {
        FindClose(search);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

// The handle must come from a successful FindFirstFileA and not yet be closed, as it is used
// unchecked.
BOOL WINAPI FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
    return Next(static_cast<Search*>(search), found);
}

BOOL WINAPI FindClose(HANDLE handle) {
    auto* search = static_cast<Search*>(handle);
    closedir(search->folder);
    delete search;
    return 1;
}

// Works on the text alone: the path need not exist and links are not resolved. In /opt/app,
// "..\lib\.\x.jar" becomes "Z:\opt\lib\x.jar".
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* name) {
    if (path == nullptr || *path == '\0')
        return 0;
    std::string host = HostPath(path);
    if (host[0] != '/') {
        char folder[4096];
        if (getcwd(folder, sizeof folder) == nullptr)
            return 0;
        host = std::string(folder) + "/" + host;
    }
    // The components left once "." and ".." have been taken out.
    std::vector<std::string> parts;
    // Starts after the leading '/'. Doubled or trailing slashes yield empty parts, which are
    // dropped; the last part ends at host.size(), so the next start ends the loop.
    for (std::size_t start = 1; start <= host.size();) {
        const std::size_t end = std::min(host.find('/', start), host.size());
        const std::string part = host.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root stays at the root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string& part : parts)
        full += "/" + part;
    const std::string shown = WindowsPath(full.empty() ? "/" : full);
    // A buffer that is too small is left untouched and the size needed, with the NUL, is returned;
    // success returns the length without it. For 16 characters, size 16 returns 17 and size 17
    // returns 16.
    if (shown.size() >= size)
        return static_cast<DWORD>(shown.size() + 1);
    std::memcpy(buffer, shown.c_str(), shown.size() + 1);
    // The path is absolute, so a backslash is always found. For "Z:\" the name is the empty string
    // at the end.
    if (name != nullptr)
        *name = buffer + shown.rfind('\\') + 1;
    return static_cast<DWORD>(shown.size());
}

// The path must exist. The result is its host form, with '/' and no drive, under the same size
// rule as GetFullPathNameA.
DWORD WINAPI GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size) {
    struct stat status;
    if (path == nullptr || stat(HostPath(path).c_str(), &status) != 0)
        return 0;
    const std::string host = HostPath(path);
    if (host.size() >= size)
        return static_cast<DWORD>(host.size() + 1);
    std::memcpy(buffer, host.c_str(), host.size() + 1);
    return static_cast<DWORD>(host.size());
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* available, ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
    struct statvfs volume;
    // total and free are never filled in, so a call that asks for either is refused.
    if (folder == nullptr || available == nullptr || total != nullptr || free != nullptr ||
        statvfs(HostPath(folder).c_str(), &volume) != 0)
        return FALSE;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. The cast makes the product 64-bit.
    available->QuadPart = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    return TRUE;
}

// Goes through FileTime, so the result can be compared directly with the file times reported
// above.
void WINAPI GetSystemTimeAsFileTime(FILETIME* time) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    *time = FileTime(now);
}

void WINAPI GetSystemTime(SYSTEMTIME* time) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts;
    // The time is UTC. struct tm counts years from 1900 and months from 0, so 100 and 0 become
    // 2000 and 1; SYSTEMTIME takes the weekday before the day of the month.
    gmtime_r(&now.tv_sec, &parts);
    *time = SYSTEMTIME{static_cast<unsigned short>(parts.tm_year + 1900), static_cast<unsigned short>(parts.tm_mon + 1),
                       static_cast<unsigned short>(parts.tm_wday), static_cast<unsigned short>(parts.tm_mday),
                       static_cast<unsigned short>(parts.tm_hour), static_cast<unsigned short>(parts.tm_min),
                       static_cast<unsigned short>(parts.tm_sec), static_cast<unsigned short>(now.tv_nsec / 1000000)};
}
