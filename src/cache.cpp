// cache.cpp - the start-up cache that a launcher stamped with cache=on keeps for
// each user: the runtime's dynamic class archive or, on Java 25 and later, its
// AOT cache, in %LOCALAPPDATA%\<program name>\jvmcache. The runtime's own checks
// miss a jar rebuilt with the same size and time (its AOT cache checks no jar at
// all), and a damaged file can crash it, so each file is named by a key over
// everything that could make it stale, written by the VM under a name of the
// writing process's own, and promoted and used only once its checksum holds.
#include "cachekey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Files ------------------------------------------------------------------------

// Opened with share mode 0: no other process can open it so while the handle
// lives, and the system closes it when the process ends, however it ends.
static HANDLE OpenExclusive(const char* path, DWORD creation) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What a cache is made of, in the order tried.
struct Mechanism {
    int least;              // the lowest Java version with it
    bool java;              // it needs the runtime's bin\java.exe, which assembles the cache
    const char* extension;  // the promoted file's
    std::uint32_t magic;    // a finished file's first four bytes, little-endian
    const char* create;     // the option that has the VM write the file, before its path
    const char* use;        // the option that has the VM map it, before its path
    const char* verify;     // an option that has the VM check it as it maps it, or null
    const char* quiet;      // the -Xlog tags whose warnings would reach standard output
};

constexpr Mechanism MECHANISMS[] = {
    {25, true,  ".aot", 0xF00BABA2u, "-XX:AOTCacheOutput=",       "-XX:AOTCache=",          nullptr,                  "aot cds"},
    {25, false, ".jsa", 0xF00BABA8u, "-XX:ArchiveClassesAtExit=", "-XX:SharedArchiveFile=", "-XX:+VerifySharedSpaces", "aot cds"},
    {17, false, ".jsa", 0xF00BABA8u, "-XX:ArchiveClassesAtExit=", "-XX:SharedArchiveFile=", "-XX:+VerifySharedSpaces", "cds"},
};

static const Mechanism* ChooseMechanism(const JRESettings* settings) {
    if (settings->javaHome == nullptr || settings->runtimeLib == nullptr)
        return nullptr;
    const int version = JRE_RuntimeVersion(settings);
    char* java = JRE_Join(settings->javaHome, "\\bin\\java.exe");
    const bool hasJava = JRE_Exists(java);
    std::free(java);
    for (const Mechanism& mechanism : MECHANISMS)
        if (version >= mechanism.least && (hasJava || !mechanism.java))
            return &mechanism;
    return nullptr;
}

// The VM library ----------------------------------------------------------------

// Whether the VM library holds each flag that `options` name ("-XX:+Name",
// "-XX:Name=value") as a text of its own, which is how HotSpot keeps its flag
// table: a runtime refuses to start on a flag it does not know. Read once, when
// a cache is to be made, since the key changes with the library.
static bool KnowsFlags(const char* library, const char* const* options) {
    char names[8][64] = {};
    std::size_t lengths[8] = {};
    int count = 0;
    for (; options[count] != nullptr && count < 8; count++) {
        const char* name = options[count] + 4;  // after "-XX:"
        if (*name == '+' || *name == '-')
            name++;
        const std::size_t length = std::strcspn(name, "=");
        if (length + 2 > sizeof names[0])
            return false;
        std::memcpy(names[count] + 1, name, length);  // between two NULs
        lengths[count] = length + 2;
    }
    HANDLE file = OpenForReading(library);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    constexpr DWORD CHUNK = 1 << 16, OVERLAP = 64;
    char* buffer = static_cast<char*>(JRE_Malloc(CHUNK + OVERLAP));
    unsigned found = 0;
    DWORD kept = 0, read = 0;
    while (ReadFile(file, buffer + kept, CHUNK, &read, nullptr) && read > 0) {
        const DWORD size = kept + read;
        for (DWORD at = 0; at + 2 < size; at++) {
            if (buffer[at] != '\0')
                continue;
            for (int n = 0; n < count; n++)
                if (buffer[at + 1] == names[n][1] && at + lengths[n] <= size &&
                    std::memcmp(buffer + at, names[n], lengths[n]) == 0)
                    found |= 1u << n;
        }
        kept = std::min<DWORD>(size, OVERLAP);
        std::memmove(buffer, buffer + size - kept, kept);
    }
    CloseHandle(file);
    std::free(buffer);
    return found == (1u << count) - 1;
}

// The folder -----------------------------------------------------------------------

// %LOCALAPPDATA%\<program name>\jvmcache, each folder made where it is missing
// (a host's cache folder may not exist yet); null when
// it cannot be had. Only a fully qualified LOCALAPPDATA is taken: the VM maps
// what lies there as code, so the current directory must not choose it.
static char* CacheFolder() {
    char* base = Variable("LOCALAPPDATA");
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    char* slash = std::strrchr(program, '\\');
    if (base == nullptr || !JRE_IsFullyQualified(base) || length == 0 || length >= MAX_PATH || slash == nullptr) {
        std::free(base);
        return nullptr;
    }
    char* dot = std::strrchr(slash, '.');
    if (dot != nullptr)
        *dot = '\0';
    const std::size_t size = std::strlen(base) + std::strlen(slash) + 12;
    char* folder = static_cast<char*>(JRE_Malloc(size));
    CreateDirectoryA(base, nullptr);
    std::snprintf(folder, size, "%s%s", base, slash);
    CreateDirectoryA(folder, nullptr);
    std::snprintf(folder, size, "%s%s\\jvmcache", base, slash);
    CreateDirectoryA(folder, nullptr);
    std::free(base);
    const DWORD attributes = GetFileAttributesA(folder);
    if (slash[1] == '\0' || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        std::free(folder);
        return nullptr;
    }
    return folder;
}

// The path of a file in the folder, as a new string.
static char* InFolder(const char* folder, const char* name) {
    const std::size_t size = std::strlen(folder) + std::strlen(name) + 2;
    char* path = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(path, size, "%s\\%s", folder, name);
    return path;
}

// A file of the folder removed, even one the VM wrote read-only.
static void Remove(const char* folder, const char* name) {
    char* path = InFolder(folder, name);
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
    std::free(path);
}

static bool IsHex(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; i++)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

// Whether the writer of `KEY-PID...` files still runs: it holds its marker
// KEY-PID.run open with share mode 0 for as long as it lives.
static bool WriterRuns(const char* folder, const char* name) {
    const std::size_t length = 17 + std::strspn(name + 17, "0123456789");
    char* marker = static_cast<char*>(JRE_Malloc(std::strlen(folder) + length + 6));
    std::snprintf(marker, std::strlen(folder) + length + 6, "%s\\%.*s.run", folder, static_cast<int>(length), name);
    HANDLE file = OpenExclusive(marker, OPEN_EXISTING);
    const bool runs = file == INVALID_HANDLE_VALUE && JRE_Exists(marker);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    std::free(marker);
    return runs;
}

// The checksum of a finished file: one of more than a page, whose first four
// bytes are the mechanism's magic (the VM writes its header last). False when it
// is not such a file.
static bool Checksum(const char* path, const Mechanism* mechanism, std::uint64_t* checksum) {
    WIN32_FILE_ATTRIBUTE_DATA status;
    if (!Stamp(path, &status) || status.nFileSizeHigh != 0 || status.nFileSizeLow <= 4096)
        return false;
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    constexpr DWORD CHUNK = 1 << 16;  // small enough to stay in the processor's cache while hashed
    unsigned char* buffer = static_cast<unsigned char*>(JRE_Malloc(CHUNK));
    Hash hash;
    HashStart(&hash);
    DWORD total = 0, read = 0;
    bool magic = false;
    while (ReadFile(file, buffer, CHUNK, &read, nullptr) && read > 0) {
        if (total == 0)
            magic = read >= 4 && JRE_Little32(buffer) == mechanism->magic;
        HashAdd(&hash, buffer, read);
        total += read;
    }
    CloseHandle(file);
    std::free(buffer);
    *checksum = HashEnd(&hash);
    return magic && total == status.nFileSizeLow;
}

// The options -------------------------------------------------------------------

// The name under which the VM takes the folder, its trailing separator kept, as
// a new string; null when it has none. Only the folder's: a file's short name
// would not survive the VM, which removes the file before it writes it anew.
static char* ShortFolder(const char* folder) {
    char* path = JRE_Join(folder, "\\");
    const DWORD size = GetShortPathNameA(path, nullptr, 0);
    char* name = size != 0 ? static_cast<char*>(JRE_Malloc(size)) : nullptr;
    if (name != nullptr && GetShortPathNameA(path, name, size) >= size) {
        std::free(name);
        name = nullptr;
    }
    std::free(path);
    return name;
}

// The options for the file `name` of the folder that the VM writes (`creating`)
// or maps: the one that names it, the check, and the -Xlog options that keep
// the archive's warnings off standard output and its errors on standard error.
// The AOT cache's making also prints lines of its own there, which only
// DisplayVMOutputToStderr moves. Null when the VM could not be given its name.
static char** Options(const Mechanism* mechanism, const char* folder, const char* name, bool creating) {
    char* shortFolder = ShortFolder(folder);
    if (shortFolder == nullptr)
        return nullptr;
    const char* option = creating ? mechanism->create : mechanism->use;
    char** list = static_cast<char**>(JRE_Malloc(10 * sizeof(char*)));
    int n = 0;
    const std::size_t size = std::strlen(option) + std::strlen(shortFolder) + std::strlen(name) + 1;
    list[n] = static_cast<char*>(JRE_Malloc(size));
    std::snprintf(list[n++], size, "%s%s%s", option, shortFolder, name);
    std::free(shortFolder);
    if (!creating && mechanism->verify != nullptr)
        list[n++] = const_cast<char*>(mechanism->verify);
    char tags[16];
    std::snprintf(tags, sizeof tags, "%s", mechanism->quiet);
    for (char* tag = std::strtok(tags, " "); tag != nullptr; tag = std::strtok(nullptr, " ")) {
        list[n++] = JRE_FormatString(32, "-Xlog:%s*=off", tag);
        list[n++] = JRE_FormatString(32, "-Xlog:%s*=error:stderr", tag);
    }
    if (creating && mechanism->java)
        list[n++] = const_cast<char*>("-XX:+DisplayVMOutputToStderr");
    return list;
}

// What the folder holds for this key.
struct Holding {
    char* finished;  // a promoted file
    char* written;   // a file whose writer is gone
    bool writing;    // a writer of this key still runs
};

// Goes through the folder: removes the files of other keys, the leftovers of
// writers that are gone, and every promoted file but one.
static Holding Survey(const char* folder, const char* key, const Mechanism* mechanism) {
    Holding holding = {};
    char* pattern = JRE_Join(folder, "\\*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    std::free(pattern);
    if (search == INVALID_HANDLE_VALUE)
        return holding;
    do {
        const char* name = found.cFileName;
        const std::size_t length = std::strlen(name);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || length < 18 || !IsHex(name, 16) ||
            name[16] != '-')
            continue;  // not one of the cache's names
        const char* rest = name + 17;
        const bool ours = std::strncmp(name, key, 16) == 0;
        const bool promoted = length == 17 + 16 + std::strlen(mechanism->extension) && IsHex(rest, 16) &&
                              std::strcmp(rest + 16, mechanism->extension) == 0;
        const std::size_t digits = std::strspn(rest, "0123456789");
        if (ours && promoted && holding.finished == nullptr) {
            holding.finished = JRE_CopyString(name, length);
        } else if (ours && !promoted && digits > 0 && WriterRuns(folder, name)) {
            holding.writing = true;
        } else if (ours && digits > 0 && std::strcmp(rest + digits, ".tmp") == 0 && holding.written == nullptr) {
            holding.written = JRE_CopyString(name, length);
        } else {
            Remove(folder, name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return holding;
}

// Names the written file by its checksum, or removes it when it is not a
// finished file of the mechanism. The promoted name, or null.
static char* Promote(const char* folder, const char* key, const Mechanism* mechanism, const char* written) {
    char* from = InFolder(folder, written);
    std::uint64_t checksum;
    char* name = nullptr;
    if (Checksum(from, mechanism, &checksum)) {
        name = static_cast<char*>(JRE_Malloc(40));
        char hex[17];
        Hex(checksum, hex);
        std::snprintf(name, 40, "%s-%s%s", key, hex, mechanism->extension);
        char* to = InFolder(folder, name);
        if (!MoveFileExA(from, to, 0)) {
            std::free(name);
            name = nullptr;
        }
        std::free(to);
    }
    if (name == nullptr)
        Remove(folder, written);
    std::free(from);
    return name;
}

// Whether a promoted file still holds what its name says; one that does not is
// removed.
static bool IsSound(const char* folder, const Mechanism* mechanism, const char* name) {
    char* path = InFolder(folder, name);
    std::uint64_t checksum;
    char expected[17];
    std::snprintf(expected, sizeof expected, "%.16s", name + 17);
    char actual[17] = {};
    if (Checksum(path, mechanism, &checksum))
        Hex(checksum, actual);
    std::free(path);
    const bool sound = std::strcmp(actual, expected) == 0;
    if (!sound)
        Remove(folder, name);
    return sound;
}

// This process becomes the writer of a new file, when its VM knows the options:
// its marker, held open until the process ends, tells later starts that it
// still runs. The file's name, or null.
static char* BecomeWriter(const char* folder, const char* key, const Mechanism* mechanism,
                          const char* library) {
    const char* const flags[] = {mechanism->create, mechanism->use, mechanism->verify,
                                 mechanism->java ? "-XX:+DisplayVMOutputToStderr" : nullptr, nullptr};
    if (!KnowsFlags(library, flags))
        return nullptr;
    char name[40];
    std::snprintf(name, sizeof name, "%s-%lu.run", key, static_cast<unsigned long>(GetCurrentProcessId()));
    char* marker = InFolder(folder, name);
    const bool written = OpenExclusive(marker, OPEN_ALWAYS) != INVALID_HANDLE_VALUE;  // the process's end closes it
    std::free(marker);
    std::snprintf(std::strrchr(name, '.'), 5, ".tmp");
    return written ? JRE_CopyString(name, std::strlen(name)) : nullptr;
}

char** JRE_CacheOptions(const JRESettings* settings, const JavaVMOption* options, int count) {
    if (!packager.cache)
        return nullptr;
    const Mechanism* mechanism = ChooseMechanism(settings);
    char key[17];
    if (mechanism == nullptr || !CacheKey(settings, mechanism->extension, options, count, key))
        return nullptr;
    char* folder = CacheFolder();
    if (folder == nullptr)
        return nullptr;
    // One start at a time looks after the folder; one that finds it busy, or
    // cannot write there, goes on without a cache.
    char* lockPath = JRE_Join(folder, "\\cache.lock");
    HANDLE lock = OpenExclusive(lockPath, OPEN_ALWAYS);
    std::free(lockPath);
    char** list = nullptr;
    if (lock != INVALID_HANDLE_VALUE) {
        Holding holding = Survey(folder, key, mechanism);
        char* name = nullptr;
        if (holding.finished != nullptr && IsSound(folder, mechanism, holding.finished))
            name = JRE_CopyString(holding.finished, std::strlen(holding.finished));
        else if (holding.finished == nullptr && holding.written != nullptr)
            name = Promote(folder, key, mechanism, holding.written);
        if (name != nullptr) {
            list = Options(mechanism, folder, name, false);
        } else if (holding.finished == nullptr && holding.written == nullptr && !holding.writing) {
            char* written = BecomeWriter(folder, key, mechanism, settings->runtimeLib);
            list = written != nullptr ? Options(mechanism, folder, written, true) : nullptr;
            std::free(written);
        }
        std::free(name);
        std::free(holding.finished);
        std::free(holding.written);
        CloseHandle(lock);
    }
    std::free(folder);
    return list;
}
