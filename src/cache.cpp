// cache.cpp - the start-up cache that a launcher stamped with cache=on keeps for
// each user: the runtime's dynamic class archive or, on Java 25 and later, its
// AOT cache, in %LOCALAPPDATA%\<program name>\jvmcache. The runtime's own checks
// miss a jar rebuilt with the same size and time (its AOT cache checks no jar at
// all), and a damaged file can crash it, so each file is named by a key over
// everything that could make it stale, written by the VM under a name of the
// writing process's own, and promoted and used only once its checksum holds.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Hashing ----------------------------------------------------------------------

// A 64-bit hash over four lanes of 8-byte words: fast enough to check a cache
// file of tens of megabytes at every start, and no guard against a forger (whoever
// can write the user's own folders needs none).
struct Hash {
    std::uint64_t lane[4];
    unsigned char block[32];
    std::size_t fill;
    std::uint64_t length;
};

constexpr std::uint64_t K1 = 0x9E3779B185EBCA87u, K2 = 0xC2B2AE3D27D4EB4Fu, K3 = 0x165667B19E3779F9u;

static std::uint64_t Rotate(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

static std::uint64_t Mix(std::uint64_t lane, std::uint64_t word) {
    return Rotate(lane + word * K2, 31) * K1;
}

static std::uint64_t Word(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

static void HashStart(Hash* hash) {
    *hash = Hash{{K1 + K2, K2, 0, 0 - K1}, {}, 0, 0};
}

static void HashBlock(Hash* hash, const unsigned char* block) {
    for (int i = 0; i < 4; i++)
        hash->lane[i] = Mix(hash->lane[i], Word(block + 8 * i));
}

static void HashAdd(Hash* hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    hash->length += size;
    while (size > 0) {
        if (hash->fill == 0 && size >= sizeof hash->block) {
            HashBlock(hash, bytes);
            bytes += sizeof hash->block;
            size -= sizeof hash->block;
            continue;
        }
        const std::size_t take = std::min(size, sizeof hash->block - hash->fill);
        std::memcpy(hash->block + hash->fill, bytes, take);
        hash->fill += take;
        bytes += take;
        size -= take;
        if (hash->fill == sizeof hash->block) {
            HashBlock(hash, hash->block);
            hash->fill = 0;
        }
    }
}

static std::uint64_t HashEnd(Hash* hash) {
    std::uint64_t value = hash->length * K3;
    for (int i = 0; i < 4; i++)
        value = Rotate(value ^ Mix(0, hash->lane[i]), 27) * K1 + K3;
    for (std::size_t i = 0; i < hash->fill; i++)
        value = Rotate(value ^ (hash->block[i] * K3), 11) * K1;
    value ^= value >> 33;
    value *= K2;
    value ^= value >> 29;
    value *= K3;
    return value ^ (value >> 32);
}

// 16 hex digits and a NUL (msvcrt's printf of old systems knows no %llx).
static void Hex(std::uint64_t value, char text[17]) {
    for (int i = 15; i >= 0; i--, value >>= 4)
        text[i] = "0123456789abcdef"[value & 15];
    text[16] = '\0';
}

// A text with its length, so that no two lists of texts hash alike.
static void HashText(Hash* hash, const char* text) {
    const std::uint64_t length = text != nullptr ? std::strlen(text) : ~std::uint64_t{0};
    HashAdd(hash, &length, sizeof length);
    if (text != nullptr)
        HashAdd(hash, text, static_cast<std::size_t>(length));
}

// Files ------------------------------------------------------------------------

static HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opened with share mode 0: no other process can open it so while the handle
// lives, and the system closes it when the process ends, however it ends.
static HANDLE OpenExclusive(const char* path, DWORD creation) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Size and time of last change, or false when the path names nothing.
static bool Stamp(const char* path, WIN32_FILE_ATTRIBUTE_DATA* status) {
    *status = WIN32_FILE_ATTRIBUTE_DATA{};
    return GetFileAttributesExA(path, GetFileExInfoStandard, status) != 0;
}

static void HashStamp(Hash* hash, const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA status;
    const bool found = Stamp(path, &status);
    const std::uint32_t fields[] = {found, status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, status.nFileSizeLow,
                                    status.nFileSizeHigh, status.ftLastWriteTime.dwLowDateTime,
                                    status.ftLastWriteTime.dwHighDateTime};
    HashAdd(hash, fields, sizeof fields);
}

// The first `size` bytes of a small file (a runtime's release file).
static void HashHead(Hash* hash, const char* path, DWORD size) {
    char* text = static_cast<char*>(JRE_Malloc(size));
    HANDLE file = OpenForReading(path);
    DWORD count = 0;
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, text, size, &count, nullptr);
        CloseHandle(file);
    }
    HashAdd(hash, &count, sizeof count);
    HashAdd(hash, text, count);
    std::free(text);
}

// The key -------------------------------------------------------------------------

// A walk over the class path's entries: the hash they go into, how many more
// may come in (manifests may name each other), and whether one is a folder. A
// runtime archives no class of a folder, and one that finds a folder that holds
// any fails to write its archive at every start.
struct Walk {
    Hash hash;
    int budget;
    bool folder;
};

static void HashEntry(Walk* walk, const char* entry);

static int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
}

// The entries a jar's manifest names in its Class-Path: URLs relative to the
// jar's folder, separated by blanks, with %XX escapes. The VM takes no others.
static void HashManifestEntries(Walk* walk, const char* jar, const char* classPath) {
    const std::size_t folder = static_cast<std::size_t>(std::strrchr(jar, '\\') + 1 - jar);
    char* path = static_cast<char*>(JRE_Malloc(folder + std::strlen(classPath) + 1));
    for (const char* url = classPath; *url != '\0';) {
        const std::size_t length = std::strcspn(url, " ");
        const bool relative = length > 0 && url[0] != '/' && std::memchr(url, ':', length) == nullptr;
        std::memcpy(path, jar, folder);
        char* out = path + folder;
        for (std::size_t i = 0; relative && i < length; i++) {
            const int high = i + 2 < length && url[i] == '%' ? HexValue(url[i + 1]) : -1;
            const int low = high >= 0 ? HexValue(url[i + 2]) : -1;
            if (low >= 0)
                *out++ = static_cast<char>(high * 16 + low), i += 2;
            else
                *out++ = url[i] == '/' ? '\\' : url[i];
        }
        *out = '\0';
        if (relative)
            HashEntry(walk, path);
        url += length + (url[length] == ' ' ? 1 : 0);
    }
    std::free(path);
}

// A class-path entry as the VM takes it: its full path, size, time and, for a
// jar, its central directory (each entry's name, size, time and CRC-32, so that
// a jar rebuilt with other content changes it even where its own size and time
// stay) and the entries its manifest names.
static void HashEntry(Walk* walk, const char* entry) {
    if (walk->budget-- <= 0)
        return;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(entry, sizeof full, full, nullptr);
    const char* path = length > 0 && length < sizeof full ? full : entry;
    HashText(&walk->hash, path);
    HashStamp(&walk->hash, path);
    WIN32_FILE_ATTRIBUTE_DATA status;
    const bool found = Stamp(path, &status);
    walk->folder = walk->folder || (found && (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    HANDLE file = found && !walk->folder ? OpenForReading(path) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::size_t size = 0;
    unsigned char* directory =
        JRE_ReadDirectory(file, static_cast<std::uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow, &size);
    HashAdd(&walk->hash, &size, sizeof size);
    char* classPath = nullptr;
    if (directory != nullptr) {
        HashAdd(&walk->hash, directory, size);
        classPath = JRE_ManifestClassPath(file, directory, size);
        std::free(directory);
    }
    CloseHandle(file);
    if (classPath != nullptr && std::strchr(path, '\\') != nullptr)
        HashManifestEntries(walk, path, classPath);
    std::free(classPath);
}

// The class path is the last one the options give. Its entries are separated
// by ';', and by a ':' that is no drive's: no Windows path holds another colon,
// and a runtime of the host's kind separates with one.
static void HashClassPath(Walk* walk, const JavaVMOption* options, int count) {
    static const char PREFIX[] = "-Djava.class.path=";
    const char* classPath = "";
    for (int i = 0; i < count; i++)
        if (std::strncmp(options[i].optionString, PREFIX, sizeof PREFIX - 1) == 0)
            classPath = options[i].optionString + sizeof PREFIX - 1;
    for (const char* start = classPath; *start != '\0';) {
        const char* end = start;
        while (*end != '\0' && *end != ';' && (*end != ':' || end == start + 1))
            end++;
        if (end > start) {
            char* entry = JRE_CopyString(start, static_cast<std::size_t>(end - start));
            HashEntry(walk, entry);
            std::free(entry);
        }
        start = *end != '\0' ? end + 1 : end;
    }
}

// An environment variable's value; null when it is not set.
static char* Variable(const char* name) {
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return nullptr;
    char* value = static_cast<char*>(JRE_Malloc(size));
    if (GetEnvironmentVariableA(name, value, size) >= size) {
        std::free(value);
        return nullptr;
    }
    return value;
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

// Options that keep the cache out: the packager's own for the VM's archive, and
// those that bring in modules, whose jars the key does not cover.
constexpr const char* NO_CACHE[] = {"-Xshare", "-XX:SharedArchiveFile", "-XX:ArchiveClassesAtExit", "-XX:AOT",
                                    "-XX:+AutoCreateSharedArchive", "--module-path", "--upgrade-module-path",
                                    "--patch-module", "-Djdk.module."};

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

static bool KeepsCacheOut(const JavaVMOption* options, int count) {
    for (int i = 0; i < count; i++)
        for (const char* prefix : NO_CACHE)
            if (std::strncmp(options[i].optionString, prefix, std::strlen(prefix)) == 0)
                return true;
    return false;
}

// The key: the program, its built-in texts and the options it gives the VM; the
// variables the VM reads options from; the runtime's home, release file, VM
// library and class library; the class path. 16 hex digits; false when the
// class path holds a folder.
static bool Key(const JRESettings* settings, const Mechanism* mechanism, const JavaVMOption* options, int count,
                char key[17]) {
    Walk walk = {{}, 256, false};
    Hash* hash = &walk.hash;
    HashStart(hash);
    HashText(hash, mechanism->extension);
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    HashText(hash, program);
    HashAdd(hash, commandLine, sizeof commandLine);
    HashAdd(hash, settingsSlot, sizeof settingsSlot);
    for (int i = 0; i < count; i++)
        HashText(hash, options[i].optionString);
    for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"}) {
        char* value = Variable(name);
        HashText(hash, value);
        std::free(value);
    }
    HashText(hash, settings->javaHome);
    HashText(hash, settings->runtimeLib);
    char* release = JRE_Join(settings->javaHome, "\\release");
    HashHead(hash, release, 1 << 16);
    std::free(release);
    HashStamp(hash, settings->runtimeLib);
    char* modules = JRE_Join(settings->javaHome, "\\lib\\modules");
    HashStamp(hash, modules);
    std::free(modules);
    HashClassPath(&walk, options, count);
    Hex(HashEnd(hash), key);
    return !walk.folder;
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
    if (mechanism == nullptr || KeepsCacheOut(options, count) || !Key(settings, mechanism, options, count, key))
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
