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

// The path's size and time; false when it names nothing.
static bool HashStamp(Hash* hash, const char* path, WIN32_FILE_ATTRIBUTE_DATA* status) {
    const bool found = Stamp(path, status);
    const std::uint32_t fields[] = {found, status->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, status->nFileSizeLow,
                                    status->nFileSizeHigh, status->ftLastWriteTime.dwLowDateTime,
                                    status->ftLastWriteTime.dwHighDateTime};
    HashAdd(hash, fields, sizeof fields);
    return found;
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

// The most class-path entries a key covers, those the manifests name included.
constexpr int MOST_ENTRIES = 1024;

// A walk over the entries the VM reads: the hash they go into, each entry's full
// path and the text that named it, and whether the key still covers them all:
// not once an entry is a folder (a runtime archives no class of a folder, and
// one that finds a folder that holds any fails to write its archive at every
// start), a jar cannot be read, a manifest names a form this walk does not
// know, or there are more than MOST_ENTRIES.
struct Walk {
    Hash hash;
    char* path[MOST_ENTRIES];
    char* text[MOST_ENTRIES];
    int count;
    bool whole;
};

static void HashEntry(Walk* walk, const char* entry, const char* text);

static int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
}

// The length of the folder part of a path, its last separator included.
static std::size_t FolderLength(const char* path) {
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; i++)
        if (path[i] == '\\' || path[i] == '/')
            length = i + 1;
    return length;
}

// Into `path`, the file a Class-Path URL of `length` bytes names for the jar at
// `jar` (a full path), as the runtime reads it: a relative URL against the jar's
// folder, `/PATH`, `file:/PATH` and `file:///PATH` as they stand (`/C:/...` with
// its drive), %XX escapes decoded. False for a form the runtime may read some
// other way (another scheme, a host, a query, a fragment) or a byte that is no
// printable ASCII, whose path a Windows program would spell otherwise.
static bool UrlPath(const char* jar, const char* url, std::size_t length, char* path) {
    bool file = length > 5 && url[4] == ':';
    for (std::size_t i = 0; file && i < 4; i++)
        file = (url[i] | 0x20) == "file"[i];
    std::size_t at = file ? 5 : 0;
    if (at + 1 < length && url[at] == '/' && url[at + 1] == '/') {
        if (at + 2 == length || url[at + 2] != '/')
            return false;  // a host
        at += 2;
    }
    std::size_t stop = at;
    while (stop < length && url[stop] != ':' && url[stop] != '/')
        stop++;
    const bool absolute = url[at] == '/';
    if ((file && !absolute) || (stop < length && url[stop] == ':'))
        return false;  // a scheme: to the runtime, a drive is one too
    if (absolute && at + 2 < length && (url[at + 1] | 0x20) >= 'a' && (url[at + 1] | 0x20) <= 'z' &&
        url[at + 2] == ':')
        at++;
    const std::size_t folder = absolute ? 0 : FolderLength(jar);
    std::memcpy(path, jar, folder);
    char* out = path + folder;
    for (std::size_t i = at; i < length; i++) {
        int c = static_cast<unsigned char>(url[i]);
        if (c == '?' || c == '#' || c == '|')
            return false;
        if (c == '%') {
            const int high = i + 2 < length ? HexValue(url[i + 1]) : -1, low = high >= 0 ? HexValue(url[i + 2]) : -1;
            if (low < 0)
                return false;
            c = high * 16 + low;
            i += 2;
        }
        if (c < 0x20 || c >= 0x7F)
            return false;
        *out++ = c == '/' ? '\\' : static_cast<char>(c);
    }
    *out = '\0';
    return true;
}

// The entries a manifest of the jar at `jar`, named by `text`, names in its
// Class-Path values: URLs separated by blanks. The text that names each is the
// one the runtime forms: the folder of the jar's own text and the URL.
static void HashManifestEntries(Walk* walk, const char* jar, const char* text, const char* classPath) {
    const std::size_t size = std::strlen(classPath), folder = FolderLength(text);
    char* path = static_cast<char*>(JRE_Malloc(FolderLength(jar) + size + 1));
    char* named = static_cast<char*>(JRE_Malloc(folder + size + 1));
    std::memcpy(named, text, folder);
    for (const char* url = classPath; walk->whole && *url != '\0';) {
        const std::size_t length = std::strcspn(url, " ");
        if (length > 0) {
            walk->whole = UrlPath(jar, url, length, path);
            const bool absolute = url[0] == '/' || (length > 4 && url[4] == ':');
            const std::size_t from = absolute ? 0 : folder;
            std::memcpy(named + from, url, length);
            named[from + length] = '\0';
            if (walk->whole)
                HashEntry(walk, path, absolute ? named + from : named);
        }
        url += length + (url[length] == ' ' ? 1 : 0);
    }
    std::free(named);
    std::free(path);
}

// A class-path entry as the VM takes it, `text` being what named it: its full
// path, size, time and, for a jar, its central directory (each entry's name,
// size, time and CRC-32, so that a jar rebuilt with other content changes it
// even where its own size and time stay) and the entries its manifests name;
// each jar once. A jar named again by another text keeps the cache out: the
// runtimes form each named jar's path from the text that named the jar before
// it, and follow a jar named again by another text again, without end (17 then
// ends with a crash as it writes its archive, 25 fails to start).
static void HashEntry(Walk* walk, const char* entry, const char* text) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(entry, sizeof full, full, nullptr);
    walk->whole = walk->whole && length > 0 && length < sizeof full;
    for (int i = 0; walk->whole && i < walk->count; i++)
        if (std::strcmp(walk->path[i], full) == 0) {
            walk->whole = std::strcmp(walk->text[i], text) == 0;
            return;
        }
    walk->whole = walk->whole && walk->count < MOST_ENTRIES;
    if (!walk->whole)
        return;
    walk->path[walk->count] = JRE_CopyString(full, length);
    walk->text[walk->count++] = JRE_CopyString(text, std::strlen(text));
    HashText(&walk->hash, full);
    WIN32_FILE_ATTRIBUTE_DATA status;
    if (!HashStamp(&walk->hash, full, &status))
        return;
    HANDLE file = (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? OpenForReading(full) : INVALID_HANDLE_VALUE;
    std::size_t size = 0;
    unsigned char* directory =
        file != INVALID_HANDLE_VALUE
            ? JRE_ReadDirectory(file, static_cast<std::uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow, &size)
            : nullptr;
    char* classPath = directory != nullptr ? JRE_ManifestClassPath(file, directory, size) : nullptr;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    walk->whole = classPath != nullptr;
    if (classPath != nullptr) {
        HashAdd(&walk->hash, &size, sizeof size);
        HashAdd(&walk->hash, directory, size);
        HashManifestEntries(walk, full, text, classPath);
    }
    std::free(classPath);
    std::free(directory);
}

// The entries of a list of paths, separated by ';', and by a ':' that is no
// drive's: no Windows path holds another colon, and a runtime of the host's kind
// separates with one.
static void HashList(Walk* walk, const char* list) {
    for (const char* start = list; *start != '\0';) {
        const char* end = start;
        while (*end != '\0' && *end != ';' && (*end != ':' || end == start + 1))
            end++;
        if (end > start) {
            char* entry = JRE_CopyString(start, static_cast<std::size_t>(end - start));
            HashEntry(walk, entry, entry);
            std::free(entry);
        }
        start = *end != '\0' ? end + 1 : end;
    }
}

// The jars the VM reads: those of each -Xbootclasspath/a: and of the class path,
// the last one the options give.
static void HashClassPath(Walk* walk, const JavaVMOption* options, int count) {
    static const char CLASS_PATH[] = "-Djava.class.path=", BOOT[] = "-Xbootclasspath/a:";
    const char* classPath = "";
    for (int i = 0; i < count; i++) {
        const char* option = options[i].optionString;
        if (std::strncmp(option, CLASS_PATH, sizeof CLASS_PATH - 1) == 0)
            classPath = option + sizeof CLASS_PATH - 1;
        if (std::strncmp(option, BOOT, sizeof BOOT - 1) == 0)
            HashList(walk, option + sizeof BOOT - 1);
    }
    HashList(walk, classPath);
}

// Options that keep the cache out: the packager's own for the VM's archive,
// those that bring in modules from outside the runtime's image, whose jars the
// key does not cover, and files of options, whose options it does not see.
// -m from the image is in: the image's lib\modules, in the key, holds them all.
constexpr const char* NO_CACHE[] = {"-Xshare", "-XX:SharedArchiveFile", "-XX:ArchiveClassesAtExit", "-XX:AOT",
                                    "-XX:+AutoCreateSharedArchive", "--module-path", "--upgrade-module-path",
                                    "--patch-module", "-XX:Flags=", "-XX:VMOptionsFile="};

static bool KeepsCacheOut(const JavaVMOption* options, int count) {
    for (int i = 0; i < count; i++)
        for (const char* prefix : NO_CACHE)
            if (std::strncmp(options[i].optionString, prefix, std::strlen(prefix)) == 0)
                return true;
    return false;
}

// A variable the VM reads options from, where it names what keeps the cache out
// or jars, which the key walks for the options alone.
static bool VariableKeepsCacheOut(const char* value) {
    bool names = value != nullptr && (std::strstr(value, "-Djava.class.path") != nullptr ||
                                      std::strstr(value, "-Xbootclasspath") != nullptr);
    for (const char* prefix : NO_CACHE)
        names = names || (value != nullptr && std::strstr(value, prefix) != nullptr);
    return names;
}

// The key: the program, its built-in texts and the options it gives the VM; the
// variables the VM reads options from; the runtime's home, release file, VM
// library and class library; the jars the VM reads. 16 hex digits; false when
// the options keep the cache out or the key cannot cover every jar.
bool CacheKey(const JRESettings* settings, const char* extension, const JavaVMOption* options, int count,
              char key[17]) {
    if (KeepsCacheOut(options, count))
        return false;
    Walk walk = {};
    walk.whole = true;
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
        walk.whole = walk.whole && !VariableKeepsCacheOut(value);
        std::free(value);
    }
    HashText(hash, settings->javaHome);
    HashText(hash, settings->runtimeLib);
    char* release = JRE_Join(settings->javaHome, "\\release");
    HashHead(hash, release, 1 << 16);
    std::free(release);
    WIN32_FILE_ATTRIBUTE_DATA status;
    HashStamp(hash, settings->runtimeLib, &status);
    char* modules = JRE_Join(settings->javaHome, "\\lib\\modules");
    HashStamp(hash, modules, &status);
    std::free(modules);
    HashClassPath(&walk, options, count);
    for (int i = 0; i < walk.count; i++) {
        std::free(walk.path[i]);
        std::free(walk.text[i]);
    }
    Hex(HashEnd(hash), key);
    return walk.whole;
}
