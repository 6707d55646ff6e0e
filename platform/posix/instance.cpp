// instance.cpp - the POSIX stand-in for the calls of single-instance and
// instance-call: a named shared memory block is a file under the runtime folder,
// of the user's own, held with flock while the process lives, and mapped with mmap; a process is
// its /proc folder; a named pipe is a Unix socket of the abstract namespace; the
// token and security descriptor calls are placeholders (the socket checks its
// client's user itself). The host has no windows to bring forward.
#include "modules.h"
#include "hostpath.h"
#include "text.h"
#include "win32.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Lets one process claim a name, share a block of memory under it and serve later processes over a
// socket. CreateFileMappingA makes the claim and tells through the last error whether another
// process already holds it; MapViewOfFile then maps the same file in both. The serving side calls
// CreateNamedPipeA once, then ConnectNamedPipe and DisconnectNamedPipe in turn for each client,
// while the other side uses ConnectPipe. Process and pipe handles are bare descriptors, but a
// mapping handle points to a Mapping.
struct ACL {};

namespace {

// The flock belongs to the open file behind this descriptor, so the kernel drops the claim when
// the process ends, even after a crash.
struct Mapping {
    int file;
};

// The file that stands for a kernel object's name: "Local\jvmstub-x" becomes
// jvmstub-x in $XDG_RUNTIME_DIR, the user's own folder, else jvmstub-x-UID in /tmp.
std::string ObjectFile(const char* name) {
    std::string base(name);
    const std::size_t slash = base.rfind('\\');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/" + base;
    // /tmp is shared by all users, so the user id keeps their objects apart.
    return "/tmp/" + base + "-" + std::to_string(getuid());
}

// The descriptor number is the pointer value itself. A mapping handle is a real pointer and must
// not come through here.
int Descriptor(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// The abstract socket address of a pipe's name, "\\.\pipe\NAME"; false for any
// other name.
bool PipeAddress(const char* name, sockaddr_un* address, socklen_t* length) {
    static const char PREFIX[] = "\\\\.\\pipe\\";
    // For a name shorter than the prefix this wraps around, but the strncmp below then fails first
    // and the size is not used.
    const std::size_t size = std::strlen(name) - (sizeof PREFIX - 1);
    if (std::strncmp(name, PREFIX, sizeof PREFIX - 1) != 0 || size + 9 > sizeof address->sun_path)
        return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // sun_path[0] stays zero, which marks the abstract namespace. The tag fills bytes 1 to 8 and
    // the pipe's own name starts at byte 9. The length passed on must end exactly with the name,
    // because every byte of an abstract name counts, trailing zeros included.
    std::memcpy(address->sun_path + 1, "jvmstub:", 8);
    std::memcpy(address->sun_path + 9, name + sizeof PREFIX - 1, size);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 9 + size);
    return true;
}

// A server pipe: its handle, the socket it listens on (-1 while a client is
// connected) and the address it listens at.
struct Listening {
    int pipe;
    int listener;
    sockaddr_un address;
    socklen_t length;
};
std::vector<Listening> listeners;

Listening* Server(HANDLE pipe) {
    for (Listening& entry : listeners)
        if (entry.pipe == Descriptor(pipe))
            return &entry;
    return nullptr;
}

// A socket that listens at the address, or -1.
int Listen(const sockaddr_un& address, socklen_t length) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 && bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        listen(listener, 4) == 0)
        return listener;
    if (listener >= 0)
        close(listener);
    return -1;
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, DWORD* size) {
    char link[4096];
    const ssize_t length = flags == 0 ? readlinkat(Descriptor(process), "exe", link, sizeof link) : -1;
    // readlinkat adds no NUL and cuts a long target short without an error, so a completely filled
    // buffer is refused as possibly truncated.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link)
        return FALSE;
    const std::string path = WindowsPath(std::string(link, static_cast<std::size_t>(length)));
    const std::u16string wide = Widen(path.data(), path.size(), true);
    // On entry *size is the room in the buffer including the NUL, on success the length without
    // it.
    if (wide.size() >= *size)
        return FALSE;
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *size = static_cast<DWORD>(wide.size());
    return TRUE;
}

// Returns 1, 2 or 3 for less, equal or greater, not a signed difference. A negative length means a
// NUL-terminated string. Only ASCII letters are folded, and to upper case, so '_' sorts after
// every letter when case is ignored. "Jar" against "jab" gives 3, as 'R' follows 'B'; a string
// that is a prefix of the other is less.
int WINAPI CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase) {
    const std::u16string left = aLength < 0 ? std::u16string(a) : std::u16string(a, static_cast<std::size_t>(aLength));
    const std::u16string right = bLength < 0 ? std::u16string(b) : std::u16string(b, static_cast<std::size_t>(bLength));
    for (std::size_t i = 0; i < left.size() && i < right.size(); i++) {
        char16_t x = left[i], y = right[i];
        if (ignoreCase && x >= 'a' && x <= 'z')
            x = static_cast<char16_t>(x - 32);
        if (ignoreCase && y >= 'a' && y <= 'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return x < y ? 1 : 3;
    }
    return left.size() == right.size() ? CSTR_EQUAL : left.size() < right.size() ? 1 : 3;
}

BOOL WINAPI GetNamedPipeServerProcessId(HANDLE pipe, ULONG* process) {
    ucred peer = {};
    socklen_t size = sizeof peer;
    // On the client's end of a connection these are the credentials of the process that called
    // listen, which is the server.
    if (getsockopt(Descriptor(pipe), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return FALSE;
    *process = static_cast<ULONG>(peer.pid);
    return TRUE;
}

struct KernelExport {
    const char* name;
    void* function;
};

const KernelExport KERNEL_EXPORTS[] = {
    {"QueryFullProcessImageNameW",         reinterpret_cast<void*>(&QueryFullProcessImageNameW)},
    {"CompareStringOrdinal",               reinterpret_cast<void*>(&CompareStringOrdinal)},
    {"GetNamedPipeServerProcessId",        reinterpret_cast<void*>(&GetNamedPipeServerProcessId)},
    {"InitializeProcThreadAttributeList",  reinterpret_cast<void*>(&InitializeProcThreadAttributeList)},
    {"UpdateProcThreadAttribute",          reinterpret_cast<void*>(&UpdateProcThreadAttribute)},
};

}  // namespace

FARPROC KernelAddress(const char* name) {
    for (const KernelExport& entry : KERNEL_EXPORTS)
        if (std::strcmp(entry.name, name) == 0)
            return reinterpret_cast<FARPROC>(entry.function);
    return nullptr;
}

// The handle owns the connected socket. Any failure to reach a well-formed name is reported as
// ERROR_FILE_NOT_FOUND, as if no server had created the pipe.
HANDLE ConnectPipe(const char* name) {
    sockaddr_un address;
    socklen_t length;
    if (!PipeAddress(name, &address, &length))
        return INVALID_HANDLE_VALUE;
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0)
        return FileHandle(client);
    if (client >= 0)
        close(client);
    SetLastErrorCode(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPVOID, DWORD protect, DWORD high, DWORD low, LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || high != 0 || name == nullptr)
        return nullptr;
    const int fd = open(ObjectFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // In the shared /tmp another user may have made the file first: his is none
    // of this user's objects.
    struct stat status;
    const bool own = fstat(fd, &status) == 0 && status.st_uid == getuid();
    const bool taken = own && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!own || (taken && errno != EWOULDBLOCK) || (!taken && ftruncate(fd, low) != 0)) {
        close(fd);
        return nullptr;
    }
    SetLastErrorCode(taken ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return new Mapping{fd};
}

// As Windows maps no more than an existing object holds: a file another process
// holds that is shorter than the view has no view.
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD, DWORD, DWORD, SIZE_T size) {
    const int file = static_cast<Mapping*>(mapping)->file;
    struct stat status;
    // A process that finds the lock taken may arrive before the holder has sized the file.
    // Touching mapped pages beyond the end of the file would raise SIGBUS.
    if (fstat(file, &status) != 0 || static_cast<std::size_t>(status.st_size) < size) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    return memory != MAP_FAILED ? memory : nullptr;
}

LONG WINAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    // The builtin takes the expected value before the new one, the reverse of the Windows order.
    // It returns the value found, so the swap took place exactly when the result equals comparand.
    return __sync_val_compare_and_swap(target, comparand, exchange);
}

LONG WINAPI InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// The open /proc folder stays bound to this one process. If it ends and its id is given to
// another, lookups through the handle fail instead of reaching the newcomer. Failure gives null,
// not INVALID_HANDLE_VALUE.
HANDLE WINAPI OpenProcess(DWORD access, BOOL, DWORD id) {
    const std::string folder = "/proc/" + std::to_string(id);
    const int process = access == PROCESS_QUERY_LIMITED_INFORMATION
                            ? open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                            : -1;
    return process >= 0 ? FileHandle(process) : nullptr;
}

// Tells only running from ended: 0 stands for any ended process, whatever its real status, and an
// unreadable stat file counts as ended too. A zombie (Z) is still listed in /proc but has already
// exited.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD status) {
    char stat[512] = "";
    const int file = openat(Descriptor(process), "stat", O_RDONLY | O_CLOEXEC);
    const ssize_t length = file >= 0 ? read(file, stat, sizeof stat - 1) : -1;
    if (file >= 0)
        close(file);
    // The program name stands in parentheses and may itself contain ')' or spaces, so the last ')'
    // is the one to trust. In "812 (a) b) S 1" the state is the S two characters after it.
    const char* state = length > 0 ? std::strrchr(stat, ')') : nullptr;
    *status = state != nullptr && state[1] == ' ' && state[2] != 'Z' && state[2] != 'X' ? STILL_ACTIVE : 0;
    return TRUE;
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr)
        return 0;
    const std::string path = WindowsPath(folder);
    const std::u16string wide = Widen(path.data(), path.size(), true);
    // A missing or short buffer gets the size needed including the NUL: Z:\opt returns 7, and 6
    // once it fits.
    if (buffer == nullptr || wide.size() >= size)
        return static_cast<DWORD>(wide.size() + 1);
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(wide.size());
}

// Counts from an arbitrary start and wraps after about 49.7 days, so compare two readings only by
// their unsigned difference. Changes to the system clock do not affect it.
DWORD WINAPI GetTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void WINAPI Sleep(DWORD milliseconds) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

HANDLE WINAPI GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI OpenProcessToken(HANDLE, DWORD, HANDLE* token) {
    // Gives the caller a real handle to hold as the token; GetTokenInformation does not look at
    // it.
    const int self = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    *token = self >= 0 ? FileHandle(self) : nullptr;
    return self >= 0;
}

// Supports the usual two calls: one with too small a size fails but fills in *needed, the next one
// gets the data. The ACL is static so that the returned pointer stays valid.
BOOL WINAPI GetTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS kind, LPVOID data, DWORD size, LPDWORD needed) {
    static ACL placeholder;
    *needed = sizeof(TOKEN_DEFAULT_DACL);
    if (kind != TokenDefaultDacl || size < sizeof(TOKEN_DEFAULT_DACL))
        return FALSE;
    static_cast<TOKEN_DEFAULT_DACL*>(data)->DefaultDacl = &placeholder;
    return TRUE;
}

BOOL WINAPI InitializeSecurityDescriptor(SECURITY_DESCRIPTOR*, DWORD revision) {
    return revision == SECURITY_DESCRIPTOR_REVISION;
}

BOOL WINAPI SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR*, BOOL, PACL, BOOL) {
    return TRUE;
}

HANDLE WINAPI CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD, DWORD instances, DWORD, DWORD, DWORD,
                               SECURITY_ATTRIBUTES*) {
    sockaddr_un address;
    socklen_t length;
    if (openMode != (PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE) || instances != 1 ||
        !PipeAddress(name, &address, &length))
        return INVALID_HANDLE_VALUE;
    const int listener = Listen(address, length);
    const int pipe = listener >= 0 ? fcntl(listener, F_DUPFD_CLOEXEC, 0) : -1;
    if (pipe < 0) {
        if (listener >= 0)
            close(listener);
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    listeners.push_back({pipe, listener, address, length});
    return FileHandle(pipe);
}

// A connected client has the pipe to itself: the listening socket is closed,
// so that a later client is refused (and tries again), as Windows' one busy
// instance refuses it, instead of waiting unseen in the socket's backlog.
BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPVOID) {
    Listening* server = Server(pipe);
    const int listener = server != nullptr ? server->listener : -1;
    for (;;) {
        const int client = listener >= 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        if (client < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorCode(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        ucred peer = {};
        socklen_t size = sizeof peer;
        const bool same = getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
        if (same) {
            dup3(client, Descriptor(pipe), O_CLOEXEC);
            close(listener);
            server->listener = -1;
        }
        close(client);
        if (same)
            return TRUE;
    }
}

// Listens again at the pipe's address; where another process took it meanwhile
// the pipe is done.
BOOL WINAPI DisconnectNamedPipe(HANDLE pipe) {
    Listening* server = Server(pipe);
    if (server != nullptr && server->listener < 0)
        server->listener = Listen(server->address, server->length);
    return server != nullptr && server->listener >= 0 && dup3(server->listener, server->pipe, O_CLOEXEC) >= 0;
}

BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID, DWORD, LPDWORD, LPDWORD available, LPDWORD) {
    int count = 0;
    char byte;
    if (ioctl(Descriptor(pipe), FIONREAD, &count) != 0 ||
        (count == 0 && recv(Descriptor(pipe), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
        SetLastErrorCode(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    *available = static_cast<DWORD>(count);
    return TRUE;
}

// Repeats until everything is sent, since a socket may take only part of the data at once.
// *written is set on failure too, to the bytes that did go out.
BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD size, LPDWORD written, LPVOID) {
    const char* at = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < size) {
        // Not SIGPIPE where the other end has gone: the call fails.
        ssize_t count = send(Descriptor(file), at + done, size - done, MSG_NOSIGNAL);
        // send works only on sockets; plain files and ordinary pipes fall back to write.
        if (count < 0 && errno == ENOTSOCK)
            count = write(Descriptor(file), at + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<DWORD>(count);
    }
    *written = done;
    return done == size;
}

// Reports success without calling the callback: the enumeration is complete and found no windows.
BOOL WINAPI EnumWindows(WNDENUMPROC, LPARAM) {
    return TRUE;
}

// The process id behind the pointer is left unwritten, so a caller must check the result of 0
// first.
DWORD WINAPI GetWindowThreadProcessId(HWND, LPDWORD) {
    return 0;
}

BOOL WINAPI IsWindowVisible(HWND) {
    return FALSE;
}

HWND WINAPI GetWindow(HWND, UINT) {
    return nullptr;
}

BOOL WINAPI IsIconic(HWND) {
    return FALSE;
}

BOOL WINAPI ShowWindow(HWND, int) {
    return FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND) {
    return FALSE;
}
