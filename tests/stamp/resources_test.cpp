// resources_test.cpp - the resource writer over a small PE image built here (a
// code section, the resources, the base relocations and bytes appended after
// them): the tree read back as written, the relocations moved when the
// resources grow and shrink, the icon file's and the version strings' refusals.
// The real programs are checked under Wine by tests/package/brand.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "resources.h"
#include "slot.h"

namespace {

// The PE signature takes 4 bytes and the COFF header 20, so the optional header begins at 0x80 +
// 24 = 0x98. In PE32+ its data directories begin 112 bytes in, at 0x108.
constexpr std::size_t kPeAt = 0x80, kOptional = kPeAt + 24, kDirectories = kOptional + 112;
// Sixteen directories of 8 bytes bring the optional header to 112 + 128 = 240 bytes, so the
// section table starts at 0x188. Its three headers of 40 bytes end at 0x200, inside the 0x400
// bytes Image() declares for headers.
constexpr std::size_t kSections = kOptional + 240;

// Writes the low `width` bytes little-endian, as PE, ICO and ZIP store their fields: 0x8664 at
// width 2 becomes 64 86. The vector must already reach at + width, for nothing here grows it or
// checks the range.
void Put(std::vector<unsigned char>* bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        (*bytes)[at + i] = static_cast<unsigned char>(value >> 8 * i);
}

std::uint64_t Get(const std::vector<unsigned char>& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;)
        value = value << 8 | bytes[at + i];
    return value;
}

struct Section {
    const char* name;
    std::uint32_t va, size, raw, start;
};

// One relocation block: page 0x1000, block size 12, then the 16-bit entries 0xA010 and 0xA018,
// which are type 10 at offsets 0x10 and 0x18. The size includes the 8-byte header: 8 + 2 * 2 = 12.
const std::vector<unsigned char> kRelocations = {0, 0x10, 0, 0, 12, 0, 0, 0, 0x10, 0xA0, 0x18, 0xA0};
const std::string kAppended = "appended after the image";

// A PE32+ image: .text, .rsrc (an empty resource tree) and `after` after them
// (.reloc, the base relocations, by default), then kAppended.
std::vector<unsigned char> Image(const char* after = ".reloc") {
    // The raw data lie back to back, 0x200 bytes each, and the sections are one page apart in
    // memory, so .rsrc cannot outgrow either space without moving the section after it.
    const Section sections[] = {
        {".text", 0x1000, 0x10, 0x200, 0x400},
        {".rsrc", 0x2000, 16, 0x200, 0x600},
        {after,   0x3000, 12, 0x200, 0x800},
    };
    // The last section ends at 0x800 + 0x200 = 0xA00. The zeros left at 0x600 read as a 16-byte
    // resource directory that counts no entries, which is the empty tree.
    std::vector<unsigned char> bytes(0xA00);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put(&bytes, 0x3C, kPeAt, 4);
    Put(&bytes, kPeAt, 0x4550, 4);
    Put(&bytes, kPeAt + 4, 0x8664, 2);
    Put(&bytes, kPeAt + 6, 3, 2);
    Put(&bytes, kPeAt + 20, 240, 2);
    Put(&bytes, kOptional, 0x20B, 2);
    Put(&bytes, kOptional + 32, 0x1000, 4);  // SectionAlignment
    Put(&bytes, kOptional + 36, 0x200, 4);   // FileAlignment
    Put(&bytes, kOptional + 56, 0x4000, 4);  // SizeOfImage
    Put(&bytes, kOptional + 60, 0x400, 4);   // SizeOfHeaders
    Put(&bytes, kOptional + 108, 16, 4);
    // Directory 2 locates the resources and directory 5 the base relocations. Both repeat what the
    // section headers say, so moving a section means changing both places.
    Put(&bytes, kDirectories + 2 * 8, 0x2000, 4);
    Put(&bytes, kDirectories + 2 * 8 + 4, 16, 4);
    Put(&bytes, kDirectories + 5 * 8, 0x3000, 4);
    Put(&bytes, kDirectories + 5 * 8 + 4, 12, 4);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = kSections + 40 * i;
        std::copy_n(sections[i].name, std::strlen(sections[i].name), bytes.begin() + at);
        Put(&bytes, at + 8, sections[i].size, 4);
        Put(&bytes, at + 12, sections[i].va, 4);
        Put(&bytes, at + 16, sections[i].raw, 4);
        Put(&bytes, at + 20, sections[i].start, 4);
    }
    std::copy(kRelocations.begin(), kRelocations.end(), bytes.begin() + 0x800);
    bytes.insert(bytes.end(), kAppended.begin(), kAppended.end());
    return bytes;
}

// Only the signature is real and the rest is filler. `size` must be at least 8, or the copy runs
// past the vector.
std::vector<unsigned char> Png(std::size_t size) {
    std::vector<unsigned char> image(size, 7);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::copy(std::begin(signature), std::end(signature), image.begin());
    return image;
}

// An icon's bitmap of side x side pixels at `bits` bits, with a header of
// `header` bytes: the header (of twice the height, for the mask), the colour
// table, the pixels, then the mask.
std::vector<unsigned char> Bitmap(std::size_t side, std::size_t bits = 32, std::size_t header = 40) {
    const std::size_t colours = bits <= 8 ? std::size_t{1} << bits : 0;
    std::vector<unsigned char> image(header + 4 * colours + side * ((side * bits + 31) / 32 * 4 + (side + 31) / 32 * 4),
                                     3);
    std::fill_n(image.begin(), header, 0);
    Put(&image, 0, header, 4);
    Put(&image, 4, side, 4);
    Put(&image, 8, 2 * side, 4);
    Put(&image, 12, 1, 2);
    Put(&image, 14, bits, 2);
    return image;
}

std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, std::size_t less) {
    bytes.resize(bytes.size() - less);
    return bytes;
}

// An .ico file of the images, each 32x32 at 32 bits, after the list.
std::vector<unsigned char> Ico(const std::vector<std::vector<unsigned char>>& images) {
    std::vector<unsigned char> file(6 + 16 * images.size());
    Put(&file, 2, 1, 2);
    Put(&file, 4, images.size(), 2);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        file[entry] = file[entry + 1] = 32;
        Put(&file, entry + 4, 1, 2);
        Put(&file, entry + 6, 32, 2);
        Put(&file, entry + 8, images[i].size(), 4);
        // The file's length before the insert is where this image will start, so the offset has to
        // be stored first. With images of 5000 and 40 bytes the list ends at 6 + 2 * 16 = 38, and
        // the images start at 38 and 5038.
        Put(&file, entry + 12, file.size(), 4);
        file.insert(file.end(), images[i].begin(), images[i].end());
    }
    return file;
}

std::vector<Resource> Read(const std::vector<unsigned char>& image) {
    std::vector<Resource> resources;
    EXPECT_EQ(ReadResources(image, &resources), "");
    return resources;
}

// The header field of the section `index` at `field`.
std::uint64_t SectionField(const std::vector<unsigned char>& image, int index, int field) {
    return Get(image, kSections + 40 * index + field, 4);
}

// The icon's images are the first group's, the relocations follow the grown
// resources in memory and in the file (and come back when they shrink), and
// what was appended stays at the end.
TEST(Resources, IconMovesTheRelocations) {
    std::vector<unsigned char> image = Image();
    // The second round works on the first round's output, so it tests shrinking and also that a
    // new icon replaces the old one's images.
    for (std::size_t size : {5000, 100}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> big = Png(size), small = Png(40);
        std::vector<Resource> resources = Read(image);
        ASSERT_EQ(SetIcon(&resources, Ico({big, small})), "");
        ASSERT_EQ(WriteResources(&image, resources), "");
        const std::uint64_t rsrcSize = SectionField(image, 1, 8), rawSize = SectionField(image, 1, 16);
        // The relocations go to the first 0x1000 boundary after the resources: a size from 0x1001
        // to 0x2000 gives 0x4000, and one up to 0x1000 gives 0x3000.
        const std::uint64_t relocVa = 0x2000 + (rsrcSize + 0xFFF) / 0x1000 * 0x1000;
        const std::uint64_t relocStart = 0x600 + rawSize;
        EXPECT_GE(rsrcSize, size + 40);
        EXPECT_EQ(rawSize % 0x200, 0u);
        EXPECT_EQ(SectionField(image, 2, 12), relocVa);
        EXPECT_EQ(SectionField(image, 2, 20), relocStart);
        EXPECT_EQ(Get(image, kDirectories + 5 * 8, 4), relocVa);
        EXPECT_EQ(Get(image, kDirectories + 2 * 8 + 4, 4), rsrcSize);
        EXPECT_EQ(Get(image, kOptional + 56, 4), relocVa + 0x1000);
        EXPECT_TRUE(std::equal(kRelocations.begin(), kRelocations.end(), image.begin() + relocStart));
        EXPECT_EQ(std::string(image.end() - kAppended.size(), image.end()), kAppended);
        // The exact size shows that the shrinking round leaves no bytes of the larger layout
        // behind.
        EXPECT_EQ(image.size(), relocStart + 0x200 + kAppended.size());
        EXPECT_EQ(ImageEnd(image.data(), image.size()), relocStart + 0x200);

        const std::vector<Resource> back = Read(image);
        EXPECT_EQ(IconCount(back), 2u);
        ASSERT_EQ(back.size(), 3u);  // two icons (RT_ICON 3) sort before their group (14)
        EXPECT_EQ(back[0].data, big);
        EXPECT_EQ(back[1].data, small);
        EXPECT_EQ(back[2].type.number, 14);
    }
    EXPECT_EQ(SectionField(image, 2, 12), 0x3000u) << "the relocations back where they were";
}

TEST(Resources, VersionStringsReadBack) {
    std::vector<unsigned char> image = Image();
    std::vector<Resource> resources = Read(image);
    ASSERT_EQ(SetVersionStrings(&resources, {"FileVersion=2.1", "ProductName=Zentrel", "Comments=x",
                                             "LegalCopyright=\xc2\xa9 2026 \xf0\x9f\x98\x80 Ltd"}),
              "");
    // This call edits what the first one left: the empty value removes Comments, ProductName and
    // FileVersion are replaced where they stood, and LegalCopyright, not named here, stays. The
    // expected order is therefore the first call's.
    ASSERT_EQ(SetVersionStrings(&resources, {"Comments=", "ProductName=MyApp", "FileVersion=5.5.0.65535"}), "");
    ASSERT_EQ(WriteResources(&image, resources), "");
    const std::vector<Resource> back = Read(image);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FileVersion", "5.5.0.65535"}, {"ProductName", "MyApp"},
        {"LegalCopyright", "\xc2\xa9 2026 \xf0\x9f\x98\x80 Ltd"}};
    EXPECT_EQ(VersionStrings(back), expected);
    // The fixed part: after the key and its padding, the signature, then the
    // file's and the product's versions.
    const std::vector<unsigned char>& data = back.front().data;
    // Three 16-bit fields take 6 bytes and the key VS_VERSION_INFO with its NUL takes 32 in
    // UTF-16; 38 is then padded to a multiple of 4.
    EXPECT_EQ(Get(data, 40, 4), 0xFEEF04BDu);
    // Each version is two 32-bit words, the high one first: 5.5.0.65535 is 0x00050005, then
    // 0x0000FFFF. The product's numbers at 56 follow FileVersion too, as no ProductVersion is
    // given.
    for (std::size_t at : {48, 56}) {
        EXPECT_EQ(Get(data, at, 4), 5u << 16 | 5);
        EXPECT_EQ(Get(data, at + 4, 4), 65535u);
    }
    // An empty FileVersion removes the string, as any other; the numbers stay.
    std::vector<Resource> removed = back;
    ASSERT_EQ(SetVersionStrings(&removed, {"FileVersion="}), "");
    EXPECT_EQ(VersionStrings(removed), (std::vector<std::pair<std::string, std::string>>{
                                           {"ProductName", "MyApp"}, {"LegalCopyright", expected[2].second}}));
    EXPECT_EQ(Get(removed.front().data, 48, 4), 5u << 16 | 5);
}

// Bitmaps of each header (BITMAPINFOHEADER, V4, V5) and of a palette are
// taken as the icon's images, byte for byte.
TEST(Resources, IconBitmaps) {
    const std::vector<std::vector<unsigned char>> images = {Bitmap(16), Bitmap(32, 32, 108), Bitmap(48, 32, 124),
                                                            Bitmap(16, 8), Png(60)};
    std::vector<Resource> resources = Read(Image());
    ASSERT_EQ(SetIcon(&resources, Ico(images)), "");
    EXPECT_EQ(IconCount(resources), images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(resources[i].data, images[i]) << "image " << i + 1;
}

// A resource of no bytes that sorts last (type 300, as `7 300 { }` makes one;
// an emptied manifest) lies where the section ends: what the writer makes is
// read again, and stamped again.
TEST(Resources, EmptyLastResourceRoundTrips) {
    for (std::uint16_t type : {300, 24}) {
        SCOPED_TRACE(type);
        std::vector<unsigned char> image = Image();
        std::vector<Resource> resources = Read(image);
        resources.push_back({{type, {}}, {7, {}}, 0x409, 0, {}});
        ASSERT_EQ(SetVersionStrings(&resources, {"ProductName=MyApp"}), "");
        for (int time = 1; time <= 2; ++time) {
            ASSERT_EQ(SetIcon(&resources, Ico({Png(100)})), "") << "time " << time;
            ASSERT_EQ(WriteResources(&image, resources), "") << "time " << time;
            ASSERT_EQ(ReadResources(image, &resources), "") << "time " << time;
            ASSERT_EQ(resources.size(), 4u);
            EXPECT_EQ(resources.back().type.number, type);
            EXPECT_TRUE(resources.back().data.empty());
        }
    }
}

TEST(Resources, Refusals) {
    std::vector<unsigned char> cut = Ico({Png(100)});
    cut.resize(cut.size() - 10);
    std::vector<unsigned char> cursor = Ico({Png(100)}), plain = Ico({std::vector<unsigned char>(100, 1)});
    std::vector<unsigned char> listCut = Ico({Png(9)});
    listCut.resize(12);
    cursor[2] = 2;
    const struct {
        std::vector<unsigned char> ico;
        const char* why;
    } icons[] = {
        {{0, 0, 1}, "shorter than an icon file's header"},
        {cursor, "a cursor file"},
        {{'P', 'K', 3, 4, 0, 0}, "does not begin as an icon file does"},
        {Ico({}), "holds no image"},
        {listCut, "ends before their list"},
        {cut, "lies past the file's end: cut short?"},
        {plain, "neither a PNG image nor a bitmap"},
        {Ico({Cut(Bitmap(32), 1)}), "is said to be 4263 bytes, and its bitmap takes 4264"},
        {Ico({Cut(Bitmap(16, 4), 64)}), "its bitmap takes"},  // the colour table counts
        {Ico({Cut(Bitmap(16), Bitmap(16).size() - 30)}), "less than its bitmap's header"},
        {Ico({Bitmap(16, 7)}), "no size or colour depth an icon has"},
    };
    for (const auto& c : icons) {
        std::vector<Resource> resources = Read(Image());
        const std::string why = SetIcon(&resources, c.ico);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.why << ": " << why;
        EXPECT_TRUE(resources.empty());
    }
    const struct {
        const char* assignment;
        const char* why;
    } versions[] = {
        {"Colour=red", "sets no version string"},
        {"ProductName", "sets no version string"},
        {"productname=x", "sets no version string"},
        {"ProductName=a\nb", "one line"},
        {"ProductName=\xc3", "UTF-8"},
        {"ProductName=\xc0\xaf", "UTF-8"},
        {"FileVersion=5.5.0.1.2", "1 to 4 numbers"},
        {"FileVersion=65536", "1 to 4 numbers"},
        {"FileVersion=5..5", "1 to 4 numbers"},
        {"FileVersion=v5", "1 to 4 numbers"},
    };
    for (const auto& c : versions) {
        std::vector<Resource> resources = Read(Image());
        EXPECT_NE(SetVersionStrings(&resources, {"ProductName=ok", c.assignment}).find(c.why), std::string::npos)
            << c.assignment;
        EXPECT_TRUE(resources.empty()) << c.assignment;
    }
    // Only the base relocations may follow the resources: nothing else is moved.
    std::vector<unsigned char> data = Image(".data");
    Put(&data, kDirectories + 5 * 8, 0, 8);
    std::vector<Resource> resources = Read(data);
    ASSERT_EQ(SetIcon(&resources, Ico({Png(5000)})), "");
    EXPECT_NE(WriteResources(&data, resources).find("holds more than base relocations"), std::string::npos);
    Put(&data, kDirectories + 2 * 8, 0, 8);
    EXPECT_EQ(ReadResources(data, &resources), "it has no resources");
}

}  // namespace
