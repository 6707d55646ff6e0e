// cachekey.cpp - the start-up cache's key: a hash over the program, its texts,
// the runtime and every jar the class path and its manifests name, each jar by
// its path, size, time and central directory, so that a jar rebuilt with the
// same size and time still changes it.
#include "cachekey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Hashing ----------------------------------------------------------------------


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

void HashStart(Hash* hash) {
    *hash = Hash{{K1 + K2, K2, 0, 0 - K1}, {}, 0, 0};
}

static void HashBlock(Hash* hash, const unsigned char* block) {
    for (int i = 0; i < 4; i++)
        hash->lane[i] = Mix(hash->lane[i], Word(block + 8 * i));
}

void HashAdd(Hash* hash, const void* data, std::size_t size) {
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

std::uint64_t HashEnd(Hash* hash) {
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
void Hex(std::uint64_t value, char text[17]) {
    for (int i = 15; i >= 0; i--, value >>= 4)
        text[i] = "0123456789abcdef"[value & 15];
    text[16] = '\0';
}

// A text with its length, so that no two lists of texts hash alike.
void HashText(Hash* hash, const char* text) {
    const std::uint64_t length = text != nullptr ? std::strlen(text) : ~std::uint64_t{0};
    HashAdd(hash, &length, sizeof length);
    if (text != nullptr)
        HashAdd(hash, text, static_cast<std::size_t>(length));
}

// Files ------------------------------------------------------------------------

HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Stamp(const char* path, WIN32_FILE_ATTRIBUTE_DATA* status) {
    *status = WIN32_FILE_ATTRIBUTE_DATA{};
    return GetFileAttributesExA(path, GetFileExInfoStandard, status) != 0;
}

char* Variable(const char* name) {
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

// Options that keep the cache out: the packager's own for the VM's archive, and
// those that bring in modules, whose jars the key does not cover.
constexpr const char* NO_CACHE[] = {"-Xshare", "-XX:SharedArchiveFile", "-XX:ArchiveClassesAtExit", "-XX:AOT",
                                    "-XX:+AutoCreateSharedArchive", "--module-path", "--upgrade-module-path",
                                    "--patch-module", "-Djdk.module."};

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
// options keep the cache out or the class path holds a folder.
bool CacheKey(const JRESettings* settings, const char* extension, const JavaVMOption* options, int count,
              char key[17]) {
    if (KeepsCacheOut(options, count))
        return false;
    Walk walk = {{}, 256, false};
    Hash* hash = &walk.hash;
    HashStart(hash);
    HashText(hash, extension);
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    HashText(hash, program);
    HashAdd(hash, commandLine, sizeof commandLine);
    HashAdd(hash, settingsSlot, sizeof settingsSlot);
    // sun.java.command holds the program's own arguments, which change from start
    // to start; what else it holds is the command line's.
    static const char COMMAND[] = "-Dsun.java.command=";
    for (int i = 0; i < count; i++)
        if (std::strncmp(options[i].optionString, COMMAND, sizeof COMMAND - 1) != 0)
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
