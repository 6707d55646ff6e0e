// embed.h - the jar a launcher carries after its image (jvmstub-stamp embed): a
// zip file read from its end, as the runtime reads a jar, and its offsets
// written as the runtime reads them in the program that holds it. Pure functions over byte buffers, so
// they can be tested and fuzzed without files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

// Where a zip file's records lie in the buffer that holds it.
struct Zip {
    std::uint64_t entries = 0;
    std::uint64_t end = 0;        // past its end record's comment
    std::uint64_t directory = 0;  // its central directory
    std::uint64_t directorySize = 0;
    std::uint64_t record = 0;    // its end record
    std::uint64_t record64 = 0;  // its zip64 end record, 0 without one
    std::uint64_t first = 0;     // its first entry's local header
    // What each offset the zip records lacks of a position in the buffer
    // (modulo 2^64): 0 when they are positions, as `zip -A` makes them.
    std::uint64_t shift = 0;
};

// Why the bytes [start, b.size) hold no zip file; empty when they hold one, and
// then *zip tells where. Bytes may precede the zip and follow its end record; its
// central directory lies just before its end records and names every entry
// where a local header is, after start.
std::string ZipProblem(Bytes b, std::uint64_t start, Zip* zip);

// Writes the offsets of the zip file in [start, end) of *file as a runtime finds
// them in a program: a zip64 file's, or with `positions` any, as positions in
// the file, as `zip -A` does (every central-directory entry's local-header
// offset, the end records' directory offsets and the zip64 locator's), for the
// runtime takes a zip64 locator so; another's counted from its first entry,
// where the runtime looks for one when bytes (a signature) follow the zip.
// Empty, or why not.
std::string PlaceZip(std::vector<unsigned char>* file, std::uint64_t start, std::uint64_t end, bool positions);

// Why a runtime cannot read the zip in b, the whole file, as it lies there;
// empty when it can.
std::string PlacementProblem(Bytes b, const Zip& zip);
