// registry.h - the POSIX stand-in's registry store, for the stand-in itself and
// for tests and fuzz targets that feed it .reg text directly.
#pragma once

#include <cstddef>

// Replaces HKEY_LOCAL_MACHINE with the keys of `text`, a file in the registry
// editor's export format. Each line that does not parse is reported once on
// standard error with `name` and its line number, and skipped. Returns the
// number of such lines. After this call JVMSTUB_REGISTRY is no longer read.
int LoadRegistry(const char* text, std::size_t size, const char* name);

// Forgets every key; the next registry call reads JVMSTUB_REGISTRY again. Keys
// still open stay open.
void ResetRegistry();

// The number of keys opened by RegOpenKeyExA and not yet closed.
int OpenRegistryKeys();
