// embed_test.cpp - the embedded jar's zip reader and the rewriting of its offsets
// as a runtime reads them in a program, over zip files built here: plain and
// zip64, alone, after a shell stub and after a program. The real runtimes read such a program
// in tests/e2e/onefile.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "embed.h"

namespace {

std::uint64_t Get(const std::vector<unsigned char>& bytes, std::size_t at, int width) {
    return Read({bytes.data(), bytes.size()}, at, width);
}

void Append(std::vector<unsigned char>* out, std::uint64_t value, int width) {
    out->resize(out->size() + width);
    Put(out, out->size() - width, value, width);
}

struct Built {
    std::vector<unsigned char> file;
    std::vector<std::size_t> locals;  // where each entry's local header is in file
    std::size_t end;                  // past the end record
};

// A zip of `count` empty stored entries after `stub`, its offsets counted from
// `base` (0: the file's first byte; stub.size(): the zip's own), then `tail`.
// A zip64 one gives each entry's offset in a zip64 extra field (the first
// entry's sizes there too) and its directory's place in the zip64 records alone.
Built MakeZip(std::size_t count, bool zip64, const std::string& stub = "", std::size_t base = 0,
              const std::string& tail = "") {
    constexpr std::uint64_t kAll = 0xFFFFFFFFu;
    Built z{{stub.begin(), stub.end()}, {}, 0};
    for (std::size_t i = 0; i < count; ++i) {
        z.locals.push_back(z.file.size());
        Append(&z.file, 0x04034b50u, 4);
        z.file.resize(z.file.size() + 22);
        Append(&z.file, 1, 2);  // the name's length
        Append(&z.file, 0, 2);
        z.file.push_back(static_cast<unsigned char>('a' + i % 26));
    }
    const std::size_t directory = z.file.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool sizes = zip64 && i == 0;
        const std::size_t at = z.file.size();
        z.file.resize(at + 46);
        Put(&z.file, at, 0x02014b50u, 4);
        Put(&z.file, at + 20, sizes ? kAll : 0, 4);
        Put(&z.file, at + 24, sizes ? kAll : 0, 4);
        Put(&z.file, at + 28, 1, 2);
        Put(&z.file, at + 30, zip64 ? 4 + 8 * (sizes ? 3 : 1) : 0, 2);
        Put(&z.file, at + 42, zip64 ? kAll : z.locals[i] - base, 4);
        z.file.push_back(static_cast<unsigned char>('a' + i % 26));
        if (!zip64)
            continue;
        Append(&z.file, 1, 2);
        Append(&z.file, 8 * (sizes ? 3 : 1), 2);
        if (sizes) {
            Append(&z.file, 0, 8);  // the sizes, which the tool leaves as they are
            Append(&z.file, 0, 8);
        }
        Append(&z.file, z.locals[i] - base, 8);
    }
    const std::size_t size = z.file.size() - directory;
    if (zip64) {
        const std::size_t record = z.file.size();
        Append(&z.file, 0x06064b50u, 4);
        Append(&z.file, 44, 8);
        Append(&z.file, 45, 2);
        Append(&z.file, 45, 2);
        Append(&z.file, 0, 8);
        Append(&z.file, count, 8);
        Append(&z.file, count, 8);
        Append(&z.file, size, 8);
        Append(&z.file, directory - base, 8);
        Append(&z.file, 0x07064b50u, 4);
        Append(&z.file, 0, 4);
        Append(&z.file, record - base, 8);
        Append(&z.file, 1, 4);
    }
    Append(&z.file, 0x06054b50u, 4);
    Append(&z.file, 0, 4);
    Append(&z.file, zip64 ? 0xFFFF : count, 2);
    Append(&z.file, zip64 ? 0xFFFF : count, 2);
    Append(&z.file, zip64 ? kAll : size, 4);
    Append(&z.file, zip64 ? kAll : directory - base, 4);
    Append(&z.file, 0, 2);
    z.end = z.file.size();
    z.file.insert(z.file.end(), tail.begin(), tail.end());
    return z;
}

std::string Problem(const std::vector<unsigned char>& file, Zip* zip, std::uint64_t start = 0) {
    return ZipProblem({file.data(), file.size()}, start, zip);
}

TEST(Embed, ZipFromItsEnd) {
    const std::string stub(300, '#');
    std::vector<unsigned char> unended = MakeZip(1, false).file, moved = unended, astray = unended;
    unended.resize(unended.size() - 22);
    Put(&moved, moved.size() - 22 + 12, 40, 4);  // a directory of 40 bytes: no entry where it would start
    Put(&astray, 31 + 42, 1, 4);                 // the entry's local header said to be a byte later
    std::vector<unsigned char> lost = MakeZip(2, true).file;
    Put(&lost, lost.size() - 22 - 12, 7, 8);  // the locator's zip64 end record elsewhere
    const struct {
        const char* what;
        std::vector<unsigned char> file;
        const char* why;  // empty: a zip
        std::uint64_t entries, shift, end;
    } cases[] = {
        {"a jar", MakeZip(1, false).file, "", 1, 0, MakeZip(1, false).end},
        {"a jar and a signature after it", MakeZip(1, false, "", 0, std::string(9000, '\x30')).file, "", 1, 0,
         MakeZip(1, false).end},
        {"a zip64 jar", MakeZip(3, true).file, "", 3, 0, MakeZip(3, true).end},
        {"after a stub, counted from the zip", MakeZip(2, false, stub, stub.size()).file, "", 2, stub.size(),
         MakeZip(2, false, stub).end},
        {"after a stub, counted from the file", MakeZip(2, false, stub).file, "", 2, 0, MakeZip(2, false, stub).end},
        {"zip64 after a stub, counted from the zip", MakeZip(2, true, stub, stub.size()).file, "", 2, stub.size(),
         MakeZip(2, true, stub).end},
        {"text", {'n', 'o', 't', 'e', 's'}, "no zip end record", 0, 0, 0},
        {"a zip entry and no end", unended, "no zip end record", 0, 0, 0},
        {"a directory that is not there", moved, "no zip end record", 0, 0, 0},
        {"an entry that is not where it is said", astray, "entry 1 is not where", 0, 0, 0},
        {"a zip64 locator astray", lost, "locator does not point", 0, 0, 0},
        {"no entries", MakeZip(0, false).file, "without entries", 0, 0, 0},
    };
    for (const auto& c : cases) {
        Zip zip;
        const std::string why = Problem(c.file, &zip);
        if (*c.why != '\0') {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
            continue;
        }
        EXPECT_EQ(why, "") << c.what;
        EXPECT_EQ(zip.entries, c.entries) << c.what;
        EXPECT_EQ(zip.shift, c.shift) << c.what;
        EXPECT_EQ(zip.end, c.end) << c.what;
    }
}

// A zip64 jar's offsets, and with `positions` any jar's, as positions in the
// program: each local header's, the directory's in each end record and the
// locator's, a 32-bit field the zip64 record stands for left all ones; another
// jar's counted from its first entry.
void ExpectPlaced(const Built& z, std::size_t at, const std::vector<unsigned char>& program, bool zip64,
                  bool positions) {
    Zip zip;
    ASSERT_EQ(Problem(program, &zip, at), "");
    const std::uint64_t origin = zip64 || positions ? 0 : at + z.locals[0];
    EXPECT_EQ(zip.shift, origin);
    EXPECT_EQ(zip.first, at + z.locals[0]);
    EXPECT_EQ(zip.entries, z.locals.size());
    std::size_t entry = zip.directory;
    for (std::size_t i = 0; i < z.locals.size(); ++i) {
        const std::size_t extra = Get(program, entry + 30, 2);
        const std::uint64_t local = zip64 ? Get(program, entry + 46 + 1 + extra - 8, 8) : Get(program, entry + 42, 4);
        EXPECT_EQ(local, at + z.locals[i] - origin) << "entry " << i;
        entry += 46 + 1 + extra;
    }
    EXPECT_EQ(Get(program, zip.record + 16, 4), zip64 ? 0xFFFFFFFFu : zip.directory - origin);
    if (zip64) {
        EXPECT_EQ(Get(program, zip.record64 + 48, 8), zip.directory);
        EXPECT_EQ(Get(program, zip.record - 20 + 8, 8), zip.record64);
    }
}

// A jar put after a program, then the program's sections grown and shrunk
// before it (as icon and version do), the offsets written again each time.
TEST(Embed, PlaceZipAfterAProgram) {
    const std::vector<unsigned char> image(0x1200, 0xCC);
    for (bool zip64 : {false, true})
        for (bool positions : {false, true})
            for (std::size_t base : {std::size_t{0}, std::size_t{5}}) {
                SCOPED_TRACE(std::string(zip64 ? "zip64" : "zip") + (positions ? ", positions" : "") +
                             (base ? ", after its own stub" : ""));
                const Built z = MakeZip(4, zip64, std::string(base, '#'), base, "\1");
                std::vector<unsigned char> program = image;
                program.insert(program.end(), z.file.begin(), z.file.end());
                ASSERT_EQ(PlaceZip(&program, image.size(), image.size() + z.end, positions), "");
                ExpectPlaced(z, image.size(), program, zip64, positions);
                EXPECT_EQ(program.back(), 1);  // what follows the end record is left alone
                for (std::size_t moved : {0x1400, 0x200}) {
                    std::vector<unsigned char> grown(moved, 0xCC);
                    grown.insert(grown.end(), program.begin() + image.size(), program.end());
                    ASSERT_EQ(PlaceZip(&grown, moved, moved + z.end, positions), "");
                    ExpectPlaced(z, moved, grown, zip64, positions);
                }
                const std::vector<unsigned char> placed = program;
                ASSERT_EQ(PlaceZip(&program, image.size(), image.size() + z.end, positions), "");
                EXPECT_EQ(program, placed);  // placed once, nothing more to do
            }
    std::vector<unsigned char> text = image;
    EXPECT_NE(PlaceZip(&text, 0x200, text.size(), false).find("no zip end record"), std::string::npos);
    EXPECT_EQ(text, image);
}

// Where a runtime reads a jar in a program: a zip64 one only by positions in the
// program and with nothing after it; another with bytes after it (a signature)
// only when its offsets count from its first entry.
TEST(Embed, WhereARuntimeReadsIt) {
    const std::string program(0x1200, 'M'), signature(100, '\x30'), stub = program + "#!/bin/sh\n";
    const struct {
        const char* what;
        Built z;
        const char* why;  // empty: it reads
    } cases[] = {
        {"from its first entry, signed", MakeZip(2, false, program, program.size(), signature), ""},
        {"positions, unsigned", MakeZip(2, false, program), ""},
        {"positions, signed", MakeZip(2, false, program, 0, signature), "do not count from its first entry"},
        {"from its stub, signed", MakeZip(2, false, stub, program.size(), signature), "do not count from"},
        {"zip64, positions, unsigned", MakeZip(2, true, program), ""},
        {"zip64, positions, signed", MakeZip(2, true, program, 0, signature), "at most 65,535 entries"},
        {"zip64, from the jar", MakeZip(2, true, program, program.size()), "no positions in the program"},
    };
    for (const auto& c : cases) {
        Zip zip;
        ASSERT_EQ(Problem(c.z.file, &zip, program.size()), "") << c.what;
        const std::string why = PlacementProblem({c.z.file.data(), c.z.file.size()}, zip);
        if (*c.why == '\0')
            EXPECT_EQ(why, "") << c.what;
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

}  // namespace
