// embed.h - the jar a launcher carries after its image (jvmstub-stamp embed): a
// zip file read from its end, as the runtime reads a jar. A pure function over
// a byte buffer, so it can be tested and fuzzed without files.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

// Why b, a jar about to be carried, is no zip file; empty when it is one. The
// zip begins with an entry, its end record lies at its end (or before stray
// bytes, as the runtime finds it) and names a central directory that is there.
// Sets *entries to the count of its entries and *length to where it ends (its
// end record's comment), which may be before the buffer's end.
std::string ZipProblem(Bytes b, std::uint64_t* entries, std::uint64_t* length);
