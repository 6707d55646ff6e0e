// cachekey.h - the start-up cache's key and its hash (cachekey.cpp), for cache.cpp:
// what a cache file is named by, so that a file made for other jars, another
// runtime or other options is never used.
#pragma once

#include "jre.h"

// A 64-bit hash over four lanes of 8-byte words: fast enough to check a cache
// file of tens of megabytes at every start, and no guard against a forger (whoever
// can write the user's own folders needs none).
struct Hash {
    std::uint64_t lane[4];
    unsigned char block[32];
    std::size_t fill;
    std::uint64_t length;
};

void HashStart(Hash* hash);
void HashAdd(Hash* hash, const void* data, std::size_t size);
void HashText(Hash* hash, const char* text);
std::uint64_t HashEnd(Hash* hash);
// The value as 16 lower-case hex digits and a NUL.
void Hex(std::uint64_t value, char text[17]);

// The file opened for reading, shared with other readers; INVALID_HANDLE_VALUE
// when it cannot be.
HANDLE OpenForReading(const char* path);
// Size and time of last change, or false when the path names nothing.
bool Stamp(const char* path, WIN32_FILE_ATTRIBUTE_DATA* status);
// An environment variable's value, as a new string; null when it is not set.
char* Variable(const char* name);

// The key of a start with the VM's own `options` (`count` of them) for a cache
// file of `extension`: 16 hex digits and a NUL in `key`. False when the start
// takes no cache: an option keeps it out, or the class path holds a folder.
bool CacheKey(const JRESettings* settings, const char* extension, const JavaVMOption* options, int count,
              char key[17]);
