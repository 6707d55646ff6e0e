// resources.cpp - the resource writer of jvmstub-stamp: reads a PE image's
// resource tree from an untrusted byte buffer, changes its icon group and its
// version information, and writes the resource section anew, moving what lies
// after it. Nothing is read before its bounds are checked against the buffer.
#include "resources.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "bytes.h"
#include "pe.h"

namespace {

// Resource types are numbers in the tree's top directory: 3 for an icon image, 14 for the group
// that lists an icon's images, 16 for version information.
constexpr std::uint16_t kIcon = 3, kGroupIcon = 14, kVersion = 16;
constexpr std::uint16_t kEnglish = 0x409;  // for a program that has no resource to follow
// Indexes into the header's data directory, whose entries are 8 bytes each: an address and a size.
// The certificate entry is the odd one out, as its first field is a file offset and not an
// address, so WriteResources must not look it up among the sections.
constexpr std::uint64_t kResourceEntry = 2, kCertificateEntry = 4, kRelocationEntry = 5;
constexpr std::size_t kMostResources = 1 << 16;
// In a directory entry's first field this bit marks the offset of a name, in its second the offset
// of a subdirectory; clear, they are a number and the offset of a data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;

void Append(std::vector<unsigned char>* out, std::uint64_t value, int width) {
    out->resize(out->size() + width);
    Put(out, out->size() - width, value, width);
}

// Rounds up to a multiple: AlignUp(13, 8) is 16 and AlignUp(16, 8) stays 16. The alignment need
// not be a power of two but must not be zero, which would divide by zero.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Text ---------------------------------------------------------------------------

// The UTF-16 form of UTF-8 text; false when it is not UTF-8 (overlong forms and
// surrogates included) or holds a control character.
bool Widen(const std::string& text, std::u16string* wide) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length. C0 and C1 could only begin overlong forms and F5
        // upwards only values past U+10FFFF, so they get 0, as does a continuation byte (80 to BF)
        // found where a character should begin.
        const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                         : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. E2 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
        std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = c << 6 | (next & 0x3F);
        }
        // The least value that needs each length, indexed by the length; a smaller one is an
        // overlong form.
        constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) || c < 0x20 || c == 0x7F)
            return false;
        // Past U+FFFF a character takes a surrogate pair: for U+1F600 the rest is 0xF600, whose
        // upper bits give D83D and whose lower ten give DE00.
        if (c >= 0x10000)
            *wide += {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                      static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        else
            *wide += static_cast<char16_t>(c);
        i += length;
    }
    return true;
}

// UTF-8 text of UTF-16 units; a lone surrogate becomes U+FFFD.
std::string Narrow(const std::u16string& wide) {
    std::string text;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = wide[i];
        // A high surrogate counts as half of a pair only when a low one follows; the ++i then
        // consumes that second unit, so the loop does not meet it again as a lone one.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            text += static_cast<char>(c);
            continue;
        }
        const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // 0xF00 shifted by the length leaves the lead byte's marker in the low 8 bits: C0 for two
        // bytes, E0 for three, F0 for four. The cast drops the bits above.
        text += static_cast<char>((0xF00 >> length) | c >> 6 * (length - 1));
        for (int k = length - 2; k >= 0; --k)
            text += static_cast<char>(0x80 | (c >> 6 * k & 0x3F));
    }
    return text;
}

// The resource tree ------------------------------------------------------------

// Names come before numbers, names in the order of their units with ASCII
// letters as capitals, numbers ascending: the order the loader searches in.
bool Before(const ResourceId& a, const ResourceId& b) {
    // An empty name means that the id is a number, so exactly one empty name decides the order at
    // once.
    if (a.name.empty() != b.name.empty())
        return !a.name.empty();
    if (a.name.empty())
        return a.number < b.number;
    // Capitals serve the comparison only; the names themselves keep their case when WriteTree
    // writes them.
    auto upper = [](char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c; };
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

// Equality by the same rule as the order, so two names that differ only in the case of ASCII
// letters are one. Comparing the fields directly would let WriteTree make two entries that a
// search cannot tell apart.
bool Same(const ResourceId& a, const ResourceId& b) {
    return !Before(a, b) && !Before(b, a);
}

// The sort key is type, then name, then language. WriteTree needs its input in this order, and
// FirstGroup uses it to choose among several groups.
bool Ordered(const Resource& a, const Resource& b) {
    if (!Same(a.type, b.type))
        return Before(a.type, b.type);
    if (!Same(a.name, b.name))
        return Before(a.name, b.name);
    return a.language < b.language;
}

// The bytes a section takes in memory, as the loader counts them.
std::uint64_t Span(Bytes b, std::uint64_t header) {
    // Header offset 8 is the size in memory, 16 the size of the raw data, which stands in when the
    // first is zero.
    const std::uint64_t size = Read(b, header + 8, 4);
    return size != 0 ? size : Read(b, header + 16, 4);
}

// The section whose memory holds rva, or h.count.
std::uint64_t SectionOf(Bytes b, const PeHeaders& h, std::uint64_t rva) {
    for (std::uint64_t i = 0; i < h.count; ++i) {
        const std::uint64_t header = h.sections + i * kPeSectionHeaderSize;
        const std::uint64_t va = Read(b, header + 12, 4);
        // Comparing before subtracting keeps the unsigned difference from wrapping for an address
        // below the section.
        if (rva >= va && rva - va < Span(b, header))
            return i;
    }
    return h.count;
}

// The file offset of `size` bytes at `rva`, which must lie in the file bytes of
// the section whose memory holds it.
bool FileOffset(Bytes b, const PeHeaders& h, std::uint64_t rva, std::uint64_t size, std::uint64_t* offset) {
    const std::uint64_t section = SectionOf(b, h, rva);
    if (section == h.count)
        return false;
    const std::uint64_t header = h.sections + section * kPeSectionHeaderSize;
    const std::uint64_t at = rva - Read(b, header + 12, 4), raw = Read(b, header + 16, 4);
    const std::uint64_t start = Read(b, header + 20, 4);
    // A section may be larger in memory than in the file, and addresses past its raw data have no
    // bytes to read. With 0x200 raw bytes, an address 0x1F0 into the section can give at most
    // 0x10. Testing size against raw - at, not a sum against raw, leaves nothing to overflow.
    if (at >= raw || size > raw - at || !Holds(b, start + at, size))
        return false;
    *offset = start + at;
    return true;
}

// What stays the same through the whole recursion of ReadTree. Offsets inside the tree count from
// start and must stay below size, whereas a resource's bytes are found by address through the
// section table in h. The struct is passed as const, so the running total is reached through a
// pointer.
struct TreeReader {
    Bytes b;
    const PeHeaders& h;
    std::uint64_t start, size;  // the tree's bytes in the file
    std::vector<Resource>* out;
    std::uint64_t* taken;  // the resources' bytes so far, at most the file's size
};

const char kDamaged[] = "its resource tree is damaged";

bool ReadId(const TreeReader& r, std::uint64_t field, ResourceId* id) {
    // Without the high bit the field is the number itself, and one that does not fit in 16 bits is
    // refused.
    if (!(field & kHighBit)) {
        id->number = static_cast<std::uint16_t>(field);
        return field <= 0xFFFF;
    }
    const std::uint64_t at = field & ~kHighBit;
    // The name is a 16-bit count of units followed by the units. The count may be read only once
    // its own two bytes are known to be inside the tree, hence the order of the tests. A count of
    // zero is refused because an empty name would turn the id into a number.
    if (at + 2 > r.size || Read(r.b, r.start + at, 2) == 0 || at + 2 + 2 * Read(r.b, r.start + at, 2) > r.size)
        return false;
    // Units are appended, so the caller must pass an id whose name is still empty.
    for (std::uint64_t i = 0; i < Read(r.b, r.start + at, 2); ++i)
        id->name += static_cast<char16_t>(Read(r.b, r.start + at + 2 + 2 * i, 2));
    return true;
}

// One directory of the tree: types (level 0), names (1) or languages (2).
bool ReadTree(const TreeReader& r, std::uint64_t at, int level, Resource* partial) {
    if (at + 16 > r.size)
        return false;
    const std::uint64_t count = Read(r.b, r.start + at + 12, 2) + Read(r.b, r.start + at + 14, 2);
    if (at + 16 + 8 * count > r.size)
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = r.start + at + 16 + 8 * i;
        const std::uint64_t field = Read(r.b, entry, 4), target = Read(r.b, entry + 4, 4);
        ResourceId id;
        if (!ReadId(r, field, &id) || (level < 2) != ((target & kHighBit) != 0))
            return false;
        if (level == 0)
            partial->type = id;
        else if (level == 1)
            partial->name = id;
        else if (!id.name.empty())
            return false;
        else
            partial->language = id.number;
        if (level < 2) {
            if (!ReadTree(r, target & ~kHighBit, level + 1, partial))
                return false;
            continue;
        }
        if (target + 16 > r.size || r.out->size() == kMostResources)
            return false;
        const std::uint64_t rva = Read(r.b, r.start + target, 4), size = Read(r.b, r.start + target + 4, 4);
        // A resource of no bytes has none to read, and may lie where its section
        // ends: the writer puts the last one there.
        std::uint64_t data = 0;
        if (size > 0 && !FileOffset(r.b, r.h, rva, size, &data))
            return false;
        // A tree whose entries share data could otherwise read the file many times over.
        *r.taken += size;
        if (*r.taken > r.b.size)
            return false;
        partial->codePage = static_cast<std::uint32_t>(Read(r.b, r.start + target + 8, 4));
        partial->data.assign(r.b.data + data, r.b.data + data + size);
        r.out->push_back(*partial);
    }
    return true;
}

// The place of the resource directory, from its entry in the data directory.
bool ResourceDirectory(Bytes b, const PeHeaders& h, std::uint64_t* rva) {
    // The data directory may be shorter than usual; without this test the entry would be read from
    // whatever follows it.
    if (h.directoryCount <= kResourceEntry)
        return false;
    *rva = Read(b, h.directories + kResourceEntry * 8, 4);
    return *rva != 0;
}

// The tree of `resources` (in order) for a section at `va`: the directories,
// their entries' names, the data entries, then each resource's bytes 8-aligned.
std::vector<unsigned char> WriteTree(const std::vector<Resource>& resources, std::uint64_t va) {
    // One name of a type with the resources that differ only in language. The pointers lead into
    // the caller's vector, which must stay unchanged until the tree is written.
    struct Name {
        const ResourceId* id;
        std::vector<const Resource*> leaves;
    };
    struct Type {
        const ResourceId* id;
        std::vector<Name> names;
    };
    // Grouping compares each resource only with the last group, which is why the input must be
    // sorted: a type met again after another would get a second entry in the root directory.
    std::vector<Type> types;
    for (const Resource& r : resources) {
        if (types.empty() || !Same(*types.back().id, r.type))
            types.push_back({&r.type, {}});
        if (types.back().names.empty() || !Same(*types.back().names.back().id, r.name))
            types.back().names.push_back({&r.name, {}});
        types.back().names.back().leaves.push_back(&r);
    }
    // The first pass measures, so that offsets to later parts are known before anything is
    // written. After this loop, at is the end of the root and the type directories, where the
    // language directories begin, and strings is the room for names, each with its 2-byte length.
    std::size_t at = 16 + 8 * types.size(), strings = 0;
    for (const Type& t : types) {
        at += 16 + 8 * t.names.size();
        strings += t.id->name.empty() ? 0 : 2 + 2 * t.id->name.size();
        for (const Name& n : t.names)
            strings += n.id->name.empty() ? 0 : 2 + 2 * n.id->name.size();
    }
    std::size_t names = at;
    for (const Type& t : types)
        for (const Name& n : t.names)
            names += 16 + 8 * n.leaves.size();
    // Data entries follow the directories, then the names, then the aligned data. For one resource
    // with numbers only: the root takes 0 to 24, its type directory ends at 48, the language
    // directory at 72, the data entry at 88, and the data begins at 88.
    std::size_t entry = names, text = entry + 16 * resources.size(), data = AlignUp(text + strings, 8);
    std::size_t end = data;
    for (const Resource& r : resources)
        end = AlignUp(end + r.data.size(), 8);
    // The vector starts as zeros, so padding and the header fields that are not written below need
    // no further care.
    std::vector<unsigned char> out(end);

    std::size_t directory = 0;
    auto header = [&](std::size_t place, const std::vector<const ResourceId*>& ids) {
        // The two counts describe the array by position, the named entries first. That holds
        // because Before sorts names ahead of numbers.
        const auto named = std::count_if(ids.begin(), ids.end(), [](const ResourceId* id) { return !id->name.empty(); });
        Put(&out, place + 12, static_cast<std::uint64_t>(named), 2);
        Put(&out, place + 14, ids.size() - static_cast<std::size_t>(named), 2);
    };
    // Writes the first field of an entry; for a name it also stores the string at text and moves
    // that cursor on, staying within the room measured in strings.
    auto id = [&](std::size_t place, const ResourceId& i) {
        if (i.name.empty()) {
            Put(&out, place, i.number, 4);
            return;
        }
        Put(&out, place, kHighBit | text, 4);
        Put(&out, text, i.name.size(), 2);
        for (std::size_t k = 0; k < i.name.size(); ++k)
            Put(&out, text + 2 + 2 * k, i.name[k], 2);
        text += 2 + 2 * i.name.size();
    };
    std::vector<const ResourceId*> ids;
    for (const Type& t : types)
        ids.push_back(t.id);
    header(directory, ids);
    // Two cursors for the second pass, one through the type directories and one through the
    // language directories. They advance by the same sizes as the measuring loops added up; a
    // change to one pass needs the same change in the other.
    std::size_t typeAt = 16 + 8 * types.size(), nameAt = at;
    for (std::size_t i = 0; i < types.size(); ++i) {
        id(directory + 16 + 8 * i, *types[i].id);
        // The entry's second field, 4 bytes after the first (16 + 4 = 20), with the bit that marks
        // a directory.
        Put(&out, directory + 20 + 8 * i, kHighBit | typeAt, 4);
        ids.clear();
        for (const Name& n : types[i].names)
            ids.push_back(n.id);
        header(typeAt, ids);
        for (std::size_t k = 0; k < types[i].names.size(); ++k) {
            const Name& n = types[i].names[k];
            id(typeAt + 16 + 8 * k, *n.id);
            Put(&out, typeAt + 20 + 8 * k, kHighBit | nameAt, 4);
            // Languages are numbers, so only the count of numbered entries is set and the one at
            // offset 12 stays zero.
            Put(&out, nameAt + 14, n.leaves.size(), 2);
            for (std::size_t l = 0; l < n.leaves.size(); ++l) {
                Put(&out, nameAt + 16 + 8 * l, n.leaves[l]->language, 4);
                Put(&out, nameAt + 20 + 8 * l, entry, 4);
                // This is the only address in the tree; the other references are offsets from its
                // start. It is why the section's address must be known here, and why a tree cannot
                // be moved to another one without being rewritten.
                Put(&out, entry, va + data, 4);
                Put(&out, entry + 4, n.leaves[l]->data.size(), 4);
                Put(&out, entry + 8, n.leaves[l]->codePage, 4);
                std::copy(n.leaves[l]->data.begin(), n.leaves[l]->data.end(), out.begin() + data);
                data = AlignUp(data + n.leaves[l]->data.size(), 8);
                entry += 16;
            }
            nameAt += 16 + 8 * n.leaves.size();
        }
        typeAt += 16 + 8 * types[i].names.size();
    }
    return out;
}

// The language new resources take: that of the program's first one.
std::uint16_t LanguageOf(const std::vector<Resource>& resources) {
    return resources.empty() ? kEnglish : resources.front().language;
}

// Icons ------------------------------------------------------------------------

constexpr std::size_t kIconHeader = 6, kIconEntry = 16, kGroupEntry = 14;
// The sizes of the bitmap headers (BITMAPINFOHEADER, V4, V5), the depths a
// bitmap has, and the compression whose three colour masks follow the first.
constexpr std::uint64_t kBitmapHeaders[] = {40, 108, 124}, kBitCounts[] = {1, 4, 8, 16, 24, 32};
constexpr std::uint64_t kBitFields = 3, kMostSide = 1 << 16;

// The first icon group, or resources.end().
std::vector<Resource>::const_iterator FirstGroup(const std::vector<Resource>& resources) {
    // Takes the least group by Ordered, not the first in the vector, since SetIcon appends its
    // group at the end and the vector need not be sorted. Among equals the earlier one stays.
    std::vector<Resource>::const_iterator first = resources.end();
    for (auto r = resources.begin(); r != resources.end(); ++r)
        if (r->type.name.empty() && r->type.number == kGroupIcon && (first == resources.end() || Ordered(*r, *first)))
            first = r;
    return first;
}

// The icons a group's data names.
std::vector<std::uint16_t> GroupIcons(const Resource& group) {
    const Bytes b{group.data.data(), group.data.size()};
    std::vector<std::uint16_t> ids;
    if (!Holds(b, 0, kIconHeader))
        return ids;
    // The count in the data is not trusted: the loop also stops where the entries do, so a group
    // cut short yields the icons it still names. An entry's last two bytes, at offset 12, are the
    // icon's number.
    for (std::uint64_t i = 0; i < Read(b, 4, 2) && Holds(b, kIconHeader + i * kGroupEntry, kGroupEntry); ++i)
        ids.push_back(static_cast<std::uint16_t>(Read(b, kIconHeader + i * kGroupEntry + 12, 2)));
    return ids;
}

// Why the bytes of an .ico file are no icon; empty when they are one.
std::string IconProblem(Bytes b) {
    if (!Holds(b, 0, kIconHeader))
        return "it is " + std::to_string(b.size) + " bytes, shorter than an icon file's header";
    if (Read(b, 0, 2) != 0 || (Read(b, 2, 2) != 1 && Read(b, 2, 2) != 2))
        return "it does not begin as an icon file does (00 00 01 00)";
    if (Read(b, 2, 2) == 2)
        return "it is a cursor file, not an icon file";
    const std::uint64_t count = Read(b, 4, 2);
    if (count == 0)
        return "it holds no image";
    if (!Holds(b, kIconHeader, count * kIconEntry))
        return "it names " + std::to_string(count) + " images, and ends before their list does: cut short?";
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = kIconHeader + i * kIconEntry;
        const std::uint64_t size = Read(b, entry + 8, 4), at = Read(b, entry + 12, 4);
        const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (size < 8 || !Holds(b, at, size))
            return which + " (" + std::to_string(size) + " bytes at " + std::to_string(at) +
                   ") lies past the file's end: cut short?";
        if (std::memcmp(b.data + at, "\x89PNG\r\n\x1a\n", 8) == 0)
            continue;
        const std::uint64_t header = Read(b, at, 4);
        if (std::find(std::begin(kBitmapHeaders), std::end(kBitmapHeaders), header) == std::end(kBitmapHeaders))
            return which + " is neither a PNG image nor a bitmap";
        if (size < header)
            return which + " is " + std::to_string(size) + " bytes, less than its bitmap's header";
        // The header, the colour table (after the three masks of a bit-fields
        // bitmap with the first header), then the colours and the mask each a
        // row of 32-bit words per line; the bitmap is twice the image's height.
        const std::uint64_t width = Read(b, at + 4, 4), height = Read(b, at + 8, 4) / 2;
        const std::uint64_t bits = Read(b, at + 14, 2), used = Read(b, at + 32, 4);
        if (width == 0 || width > kMostSide || height == 0 || height > kMostSide ||
            std::find(std::begin(kBitCounts), std::end(kBitCounts), bits) == std::end(kBitCounts))
            return which + " is a bitmap of no size or colour depth an icon has";
        const std::uint64_t colours = used != 0 ? used : bits <= 8 ? 1u << bits : 0;
        const std::uint64_t masks = header == kBitmapHeaders[0] && Read(b, at + 16, 4) == kBitFields ? 12 : 0;
        const std::uint64_t need = header + masks + 4 * colours +
                                   height * ((width * bits + 31) / 32 * 4 + (width + 31) / 32 * 4);
        if (size < need)
            return which + " is said to be " + std::to_string(size) + " bytes, and its bitmap takes " +
                   std::to_string(need);
    }
    return "";
}

// Version information ------------------------------------------------------------

// A node of the version information: a key, a value and the nodes below it.
struct VersionNode {
    // Held without the terminating zero, which ReadNode drops and WriteNode adds.
    std::u16string key;
    std::uint16_t type = 0;         // 1: the value is text
    // Kept as read and written back unchanged, even if ReadNode had to cut the value short, so it
    // need not match the size of value.
    std::uint16_t valueLength = 0;  // in units of text, else in bytes
    std::vector<unsigned char> value;
    std::vector<VersionNode> children;
};

// A node is three 16-bit fields (total length, value length, type), a zero-terminated key, the
// value and the children, the last two aligned to 4 bytes. The length must cover at least the
// three fields, so a child moves the parent's loop forward, and the depth limit bounds the
// recursion. node must come in empty, as key and children are appended to. *end is the node's end
// without padding.
bool ReadNode(Bytes b, std::uint64_t at, int depth, VersionNode* node, std::uint64_t* end) {
    if (depth > 4 || !Holds(b, at, 6) || Read(b, at, 2) < 6 || !Holds(b, at, Read(b, at, 2)))
        return false;
    *end = at + Read(b, at, 2);
    node->valueLength = static_cast<std::uint16_t>(Read(b, at + 2, 2));
    node->type = static_cast<std::uint16_t>(Read(b, at + 4, 2));
    std::uint64_t p = at + 6;
    for (; p + 2 <= *end && Read(b, p, 2) != 0; p += 2)
        node->key += static_cast<char16_t>(Read(b, p, 2));
    // The loop also stops at the node's end; then no terminator was found and the node is refused.
    if (p + 2 > *end)
        return false;
    // Alignment counts from the start of the buffer, which is also the start of the root node.
    p = AlignUp(p + 2, 4);
    // Text lengths are in 16-bit units: a type 1 node with length 4 has 8 bytes of value.
    const std::uint64_t size = node->type == 1 ? 2 * node->valueLength : node->valueLength;
    if (p < *end) {
        // A value that claims more than the node holds is cut at the node's end and not refused,
        // so the rest of the tree can still be read.
        const std::uint64_t taken = std::min(size, *end - p);
        node->value.assign(b.data + p, b.data + p + taken);
        p = AlignUp(p + taken, 4);
    }
    while (p < *end) {
        VersionNode child;
        std::uint64_t next;
        // A child that reaches past its parent is damage, even when its bytes are inside the
        // buffer.
        if (!ReadNode(b, p, depth + 1, &child, &next) || next > *end)
            return false;
        node->children.push_back(child);
        p = AlignUp(next, 4);
    }
    return true;
}

// The length is known only when the children are written, so a zero holds its place until the last
// line. Padding is relative to the start of out, so the root must be written into an empty vector.
void WriteNode(const VersionNode& node, std::vector<unsigned char>* out) {
    const std::size_t start = out->size();
    Append(out, 0, 2);
    Append(out, node.valueLength, 2);
    Append(out, node.type, 2);
    for (char16_t c : node.key + u'\0')
        Append(out, c, 2);
    out->resize(AlignUp(out->size(), 4));
    out->insert(out->end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        // Padding goes before a child, not after it: it counts in the parent's length but not in
        // the previous child's, and the last child leaves none behind.
        out->resize(AlignUp(out->size(), 4));
        WriteNode(child, out);
    }
    // Only 16 bits are stored. SetVersionStrings refuses a result above 0xFFFF bytes, and no inner
    // node is longer than the root.
    Put(out, start, out->size() - start, 2);
}

// The length counts the terminating zero: "2.1" gives length 4 and 8 bytes of value. A text too
// long for the 16-bit length also makes the whole too large, which SetVersionStrings refuses.
VersionNode TextNode(const std::u16string& key, const std::u16string& text) {
    VersionNode node{key, 1, static_cast<std::uint16_t>(text.size() + 1), {}, {}};
    for (char16_t c : text + u'\0')
        Append(&node.value, c, 2);
    return node;
}

constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedSize = 52;

// The version information of a program that had none: an application for
// Windows NT, its strings in U.S. English and Unicode (040904b0).
VersionNode NewVersion() {
    VersionNode root{u"VS_VERSION_INFO", 0, kFixedSize, std::vector<unsigned char>(kFixedSize), {}};
    Put(&root.value, 0, kFixedSignature, 4);
    Put(&root.value, 4, 0x10000, 4);   // the structure's version, 1.0
    Put(&root.value, 24, 0x3F, 4);     // VS_FFI_FILEFLAGSMASK
    Put(&root.value, 32, 0x40004, 4);  // VOS_NT_WINDOWS32
    Put(&root.value, 36, 1, 4);        // VFT_APP
    // The language and code page once more, as two 16-bit words: 0x0409 and 0x04B0, stored as 09
    // 04 B0 04. They must agree with the key of the string table below.
    VersionNode translation{u"Translation", 0, 4, std::vector<unsigned char>(4), {}};
    Put(&translation.value, 0, 0x04B00409u, 4);
    // StringFileInfo has to stay the first child, because SetVersionStrings takes children[0] when
    // it needs an empty one.
    root.children = {VersionNode{u"StringFileInfo", 1, 0, {}, {VersionNode{u"040904b0", 1, 0, {}, {}}}},
                     VersionNode{u"VarFileInfo", 1, 0, {}, {translation}}};
    return root;
}

// The first version resource, or resources.end().
std::vector<Resource>::const_iterator FirstVersion(const std::vector<Resource>& resources) {
    return std::find_if(resources.begin(), resources.end(),
                        [](const Resource& r) { return r.type.name.empty() && r.type.number == kVersion; });
}

bool ReadVersion(const Resource& resource, VersionNode* root) {
    const Bytes b{resource.data.data(), resource.data.size()};
    std::uint64_t end;
    *root = VersionNode{};
    // The exact size of the fixed part is a condition for SetVersionStrings, which writes the
    // version numbers into it at offsets 8 to 23 without a check. After a failure *root may be
    // partly filled.
    return ReadNode(b, 0, 0, root, &end) && root->key == u"VS_VERSION_INFO" && root->value.size() == kFixedSize &&
           Read({root->value.data(), kFixedSize}, 0, 4) == kFixedSignature;
}

// The names an assignment may set, compared with case; the error message lists them in this order.
constexpr const char* kVersionNames[] = {
    "Comments",         "CompanyName",      "FileDescription", "FileVersion",
    "InternalName",     "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
    "PrivateBuild",     "ProductName",      "ProductVersion",  "SpecialBuild",
};

// The four numbers of a version of 1 to 4 numbers from 0 to 65535.
bool VersionNumbers(const std::string& text, std::uint16_t numbers[4]) {
    // Numbers that the text leaves out stay zero: "2.1" gives 2, 1, 0, 0.
    std::fill_n(numbers, 4, 0);
    std::size_t part = 0, digits = 0;
    std::uint32_t value = 0;
    // The loop runs one step past the text, so that its end closes the last number just as a dot
    // closes the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            // No digits means an empty text, a leading or trailing dot, or two in a row. part is 4
            // when a fifth number ends, which must not be stored.
            if (digits == 0 || part == 4)
                return false;
            numbers[part++] = static_cast<std::uint16_t>(value);
            value = 0;
            digits = 0;
        } else if (text[i] >= '0' && text[i] <= '9' && digits < 5) {
            // At most five digits get here, so value cannot overflow before the test: "65535"
            // passes, "65536" is refused, and so is "000001" for its sixth digit.
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            if (value > 0xFFFF)
                return false;
            ++digits;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns an empty string on success, else the reason. The steps are: headers, the directory's
// address, the section that holds it, then the tree up to the end of that section's bytes.
std::string ReadResources(const std::vector<unsigned char>& image, std::vector<Resource>* resources) {
    const Bytes b{image.data(), image.size()};
    PeHeaders h;
    std::uint64_t rva, start;
    if (!ReadPeHeaders(b.data, b.size, &h))
        return "not a PE image";
    if (!ResourceDirectory(b, h, &rva))
        return "it has no resources";
    const std::uint64_t section = SectionOf(b, h, rva);
    if (section == h.count)
        return kDamaged;
    const std::uint64_t header = h.sections + section * kPeSectionHeaderSize;
    const std::uint64_t va = Read(b, header + 12, 4);
    // Raw data is padded to the file alignment, so the smaller of the two sizes bounds the tree.
    // The size in the data directory is not consulted.
    const std::uint64_t raw = std::min(Read(b, header + 8, 4), Read(b, header + 16, 4));
    if (rva - va >= raw || !FileOffset(b, h, rva, raw - (rva - va), &start))
        return kDamaged;
    // Failures above leave *resources as it was; one in ReadTree leaves the resources read up to
    // the damage.
    resources->clear();
    Resource partial;
    std::uint64_t taken = 0;
    return ReadTree({b, h, start, raw - (rva - va), resources, &taken}, 0, 0, &partial) ? "" : kDamaged;
}

// First come the checks that the section can change size without breaking anything that refers to
// what follows it, and then the new image is built beside the old. b keeps viewing the old bytes
// until the final assignment, so a refusal leaves *image unchanged.
std::string WriteResources(std::vector<unsigned char>* image, const std::vector<Resource>& resources) {
    const Bytes b{image->data(), image->size()};
    PeHeaders h;
    std::uint64_t rva;
    if (!ReadPeHeaders(b.data, b.size, &h))
        return "not a PE image";
    if (!ResourceDirectory(b, h, &rva))
        return "it has no resources";
    const std::uint64_t s = SectionOf(b, h, rva);
    const std::uint64_t header = h.sections + s * kPeSectionHeaderSize;
    // The section is replaced whole, so the directory must begin exactly at its address; anything
    // before it would be lost.
    if (s == h.count || Read(b, header + 12, 4) != rva)
        return "its resources do not begin a section of their own";
    // These offsets, like 8 and 56 below, are the same in PE32 and PE32+, so the two formats need
    // no separate cases.
    const std::uint64_t sectionAlignment = Read(b, h.optional + 32, 4), fileAlignment = Read(b, h.optional + 36, 4);
    const std::uint64_t oldRaw = Read(b, header + 16, 4);
    const std::uint64_t oldStart = Read(b, header + 20, 4);
    // The file alignment is a power of two from 512 to 64 KiB, the sections' no smaller.
    const bool aligned = fileAlignment >= 512 && fileAlignment <= 0x10000 &&
                         (fileAlignment & (fileAlignment - 1)) == 0 && sectionAlignment >= fileAlignment &&
                         (sectionAlignment & (sectionAlignment - 1)) == 0;
    if (!aligned || !Holds(b, oldStart, oldRaw) || oldStart < h.sections)
        return "its headers are damaged";
    // Each directory entry but the resources' own lies outside their section,
    // and after it only the base relocations, which nothing but the loader reads.
    for (std::uint64_t i = 0; i < h.directoryCount; ++i) {
        const std::uint64_t at = Read(b, h.directories + i * 8, 4), length = Read(b, h.directories + i * 8 + 4, 4);
        const std::uint64_t in = SectionOf(b, h, at);
        // Left out are entries that are empty, whose section comes earlier and does not move, or
        // whose address is in no section. The certificate entry is no address at all.
        if (i == kResourceEntry || i == kCertificateEntry || length == 0 || in < s || in == h.count)
            continue;
        if (in == s)
            return "its resource section holds other data too";
        if (i != kRelocationEntry)
            return "a section after its resources holds data the program finds by its address";
    }
    const std::uint64_t relocations =
        h.directoryCount > kRelocationEntry ? Read(b, h.directories + kRelocationEntry * 8, 4) : 0;
    // SectionOf gives a single index, so at most one section can follow the resources: the one
    // with the base relocations.
    for (std::uint64_t i = s + 1; i < h.count; ++i) {
        // A section name fills 8 bytes and has no terminator when it uses them all, so the search
        // for a zero ends there.
        const char* name = reinterpret_cast<const char*>(b.data + h.sections + i * kPeSectionHeaderSize);
        if (relocations == 0 || SectionOf(b, h, relocations) != i)
            return "the section " + std::string(name, std::find(name, name + 8, '\0')) +
                   " after its resources holds more than base relocations";
    }
    std::vector<Resource> sorted = resources;
    // Resources that compare equal keep the order in which the caller gave them.
    std::stable_sort(sorted.begin(), sorted.end(), Ordered);
    std::vector<unsigned char> tree = WriteTree(sorted, rva);
    // The section header takes both sizes: the exact one for memory and the one rounded to the
    // file alignment for the raw data. A tree of 0x1234 bytes with alignment 0x200 has 0x1400 raw
    // bytes.
    const std::uint64_t newSize = tree.size(), newRaw = AlignUp(newSize, fileAlignment);
    // The room the section has in the address space: up to the next section's address, or its own
    // aligned size when it is the last.
    const std::uint64_t oldSpan = s + 1 < h.count ? Read(b, header + kPeSectionHeaderSize + 12, 4) - rva
                                                  : AlignUp(Span(b, header), sectionAlignment);
    const std::uint64_t newSpan = AlignUp(newSize, sectionAlignment);
    tree.resize(newRaw);

    // Headers and earlier sections keep their offsets, so positions found in the old image up to
    // oldStart serve for out as well. After the new tree comes whatever followed the old raw data,
    // including bytes that belong to no section.
    std::vector<unsigned char> out(image->begin(), image->begin() + oldStart);
    out.insert(out.end(), tree.begin(), tree.end());
    out.insert(out.end(), image->begin() + oldStart + oldRaw, image->end());
    // Offsets move by the difference, which may be negative: unsigned sums wrap.
    const std::uint64_t moveVa = newSpan - oldSpan, moveRaw = newRaw - oldRaw;
    Put(&out, header + 8, newSize, 4);
    Put(&out, header + 16, newRaw, 4);
    std::uint64_t imageSize = rva + newSpan;
    // Old values are read from b and new ones written to out, so no field is moved twice. If the
    // raw data shrinks from 0x1000 to 0x600 bytes, moveRaw wraps, and 0x5000 + moveRaw has 0x4600
    // in the 4 bytes that Put stores.
    for (std::uint64_t i = s + 1; i < h.count; ++i) {
        const std::uint64_t at = h.sections + i * kPeSectionHeaderSize;
        Put(&out, at + 12, Read(b, at + 12, 4) + moveVa, 4);
        // A section without raw data may have a zero offset, which means none and must stay zero.
        if (Read(b, at + 20, 4) != 0)
            Put(&out, at + 20, Read(b, at + 20, 4) + moveRaw, 4);
        // The last section's end is the one that remains, as the image size reaches to it; the
        // value set before the loop serves when the resources are last.
        imageSize = AlignUp(Read(b, at + 12, 4) + moveVa + Span(b, at), sectionAlignment);
    }
    for (std::uint64_t i = 0; i < h.directoryCount; ++i) {
        // The lookup uses the old addresses and the old section table together; with the moved
        // table in out it could pick the wrong section.
        const std::uint64_t at = h.directories + i * 8, in = SectionOf(b, h, Read(b, at, 4));
        if (i == kResourceEntry)
            Put(&out, at + 4, newSize, 4);
        else if (i != kCertificateEntry && Read(b, at + 4, 4) != 0 && in > s && in < h.count)
            Put(&out, at, Read(b, at, 4) + moveVa, 4);
    }
    Put(&out, h.optional + 56, imageSize, 4);                      // SizeOfImage
    Put(&out, h.optional + 8, Read(b, h.optional + 8, 4) + moveRaw, 4);  // SizeOfInitializedData
    // The COFF header is the 20 bytes before the optional header, and its symbol table offset is
    // at 8. A zero, for no table, is below the bound in the next test and stays as it is.
    const std::uint64_t symbols = h.optional - 20 + 8;
    if (Read(b, symbols, 4) >= oldStart + oldRaw)
        Put(&out, symbols, Read(b, symbols, 4) + moveRaw, 4);
    *image = std::move(out);
    return "";
}

// Replaces the first icon group and its images, or adds a group when there is none. The file is
// judged before anything changes, so a refusal leaves *resources as it was.
std::string SetIcon(std::vector<Resource>* resources, const std::vector<unsigned char>& ico) {
    const Bytes b{ico.data(), ico.size()};
    const std::string problem = IconProblem(b);
    if (!problem.empty())
        return "not an icon: " + problem;
    // The new group takes the place of the old: same name and language, so code that loads the
    // icon by its name still finds it. Both are copied because the erase below makes first
    // invalid.
    std::uint16_t language = LanguageOf(*resources);
    ResourceId groupName{1, {}};
    const auto first = FirstGroup(*resources);
    if (first != resources->end()) {
        language = first->language;
        groupName = first->name;
        // The old group's icons go, unless another group shows them too.
        std::vector<std::uint16_t> old = GroupIcons(*first), kept;
        for (const Resource& r : *resources)
            if (r.type.name.empty() && r.type.number == kGroupIcon && !Same(r.name, groupName))
                for (std::uint16_t id : GroupIcons(r))
                    kept.push_back(id);
        // The group goes in each of its languages, as only its name is compared. An icon goes when
        // the old group names its number and no remaining group does.
        resources->erase(std::remove_if(resources->begin(), resources->end(),
                                        [&](const Resource& r) {
                                            const bool icon = r.type.name.empty() && r.type.number == kIcon &&
                                                              r.name.name.empty();
                                            const bool group = r.type.name.empty() && r.type.number == kGroupIcon &&
                                                               Same(r.name, groupName);
                                            return group || (icon &&
                                                             std::count(old.begin(), old.end(), r.name.number) &&
                                                             !std::count(kept.begin(), kept.end(), r.name.number));
                                        }),
                         resources->end());
    }
    const std::uint64_t count = Read(b, 4, 2);
    // The group's header: a zero word, the type 1 for icons, and the number of images.
    Resource group{{kGroupIcon, {}}, groupName, language, 0, std::vector<unsigned char>(kIconHeader)};
    Put(&group.data, 2, 1, 2);
    Put(&group.data, 4, count, 2);
    // The counter is not reset between images, and the icons just added are searched too. If
    // another group keeps icons 1 and 3, three new images get 2, 4 and 5. Numbers must be unique,
    // since the group refers to its images by them alone.
    std::uint16_t id = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = kIconHeader + i * kIconEntry;
        // The next number no icon has.
        do
            ++id;
        while (std::any_of(resources->begin(), resources->end(), [&](const Resource& r) {
            return r.type.name.empty() && r.type.number == kIcon && r.name.name.empty() && r.name.number == id;
        }));
        const std::uint64_t size = Read(b, entry + 8, 4), at = Read(b, entry + 12, 4);
        resources->push_back({{kIcon, {}}, {id, {}}, language, 0, {ico.begin() + at, ico.begin() + at + size}});
        // A group entry is the file's entry with the last field changed: the first 12 bytes, with
        // dimensions, colours and size, are the same, and the 4-byte file offset gives way to the
        // 2-byte icon number, making 14.
        group.data.insert(group.data.end(), ico.begin() + entry, ico.begin() + entry + 12);
        Append(&group.data, id, 2);
    }
    // The additions stand at the end, out of order; WriteResources sorts a copy before it writes.
    resources->push_back(group);
    return "";
}

// Counts the entries in the group's list; whether an icon resource exists for each is not looked
// up.
std::size_t IconCount(const std::vector<Resource>& resources) {
    const auto first = FirstGroup(resources);
    return first == resources.end() ? 0 : GroupIcons(*first).size();
}

// Works in three stages: check all assignments, change a copy of the version tree, and store the
// bytes at the end. An error on the way therefore leaves *resources untouched, even if earlier
// assignments were good.
std::string SetVersionStrings(std::vector<Resource>* resources, const std::vector<std::string>& assignments) {
    std::vector<std::pair<std::u16string, std::u16string>> changes;
    std::uint16_t numbers[4];
    bool numbered = false;
    for (const std::string& assignment : assignments) {
        // The first equals sign separates, so a value may contain others: "Comments=a=b" sets
        // "a=b".
        const std::size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        if (equals == std::string::npos ||
            std::find(std::begin(kVersionNames), std::end(kVersionNames), name) == std::end(kVersionNames)) {
            std::string known;
            for (const char* k : kVersionNames)
                known += std::string(known.empty() ? "" : ", ") + k;
            return "'" + assignment + "' sets no version string; the names are " + known;
        }
        const std::string value = assignment.substr(equals + 1);
        // Widening the name byte by byte is enough, because it has just matched one of the ASCII
        // names.
        std::u16string wideName(name.begin(), name.end()), wide;
        if (!Widen(value, &wide))
            return name + ": the value must be UTF-8 text of one line, without control characters";
        // An empty FileVersion removes the string; the fixed part keeps its numbers.
        if (name == "FileVersion" && !value.empty()) {
            if (!VersionNumbers(value, numbers))
                return "FileVersion must be 1 to 4 numbers from 0 to 65535, separated by dots (2.1, 5.5.0.1), not '" +
                       value + "'";
            numbered = true;
        }
        changes.emplace_back(wideName, wide);
    }
    // The starting point for a program without version information; ReadVersion clears it before
    // it reads an existing one.
    VersionNode root = NewVersion();
    const auto existing = FirstVersion(*resources);
    if (existing != resources->end() && !ReadVersion(*existing, &root))
        return "its version information is damaged";
    if (numbered) {
        const std::uint64_t high = static_cast<std::uint64_t>(numbers[0]) << 16 | numbers[1];
        const std::uint64_t low = static_cast<std::uint64_t>(numbers[2]) << 16 | numbers[3];
        // The product's numbers follow FileVersion too. An assignment to ProductVersion changes
        // only its string.
        for (std::size_t at : {8, 16}) {  // the file's version, then the product's
            Put(&root.value, at, high, 4);
            Put(&root.value, at + 4, low, 4);
        }
    }
    auto info = std::find_if(root.children.begin(), root.children.end(),
                             [](const VersionNode& n) { return n.key == u"StringFileInfo"; });
    // insert returns the place of the new node; the old iterator is no longer valid after it.
    if (info == root.children.end())
        info = root.children.insert(root.children.begin(), NewVersion().children[0]);
    if (info->children.empty())
        info->children = NewVersion().children[0].children;
    // A program may have a table for each of several languages. The change is made in all of them,
    // so none goes on showing the old text. Assignments apply in order, and for a repeated name
    // the last one stands.
    for (VersionNode& table : info->children)
        for (const auto& change : changes) {
            auto& strings = table.children;
            const auto at = std::find_if(strings.begin(), strings.end(),
                                         [&](const VersionNode& n) { return n.key == change.first; });
            // An empty value removes the string, and does nothing when the table has none by that
            // name.
            if (change.second.empty() && at != strings.end())
                strings.erase(at);
            else if (!change.second.empty() && at != strings.end())
                *at = TextNode(change.first, change.second);
            else if (!change.second.empty())
                strings.push_back(TextNode(change.first, change.second));
        }
    std::vector<unsigned char> data;
    WriteNode(root, &data);
    // The root's length field has 16 bits, so a larger tree could not state its own size.
    if (data.size() > 0xFFFF)
        return "the version strings would take more than 64 KiB";
    // Only the data is replaced; the resource keeps its name, language and code page. The iterator
    // is read-only, hence the way through its index.
    if (existing != resources->end()) {
        (*resources)[static_cast<std::size_t>(existing - resources->begin())].data = data;
        return "";
    }
    resources->push_back({{kVersion, {}}, {1, {}}, LanguageOf(*resources), 0, data});
    return "";
}

// Gives the names and values in the order of the table. The list is empty both when there is no
// version information and when it cannot be read.
std::vector<std::pair<std::string, std::string>> VersionStrings(const std::vector<Resource>& resources) {
    std::vector<std::pair<std::string, std::string>> strings;
    VersionNode root;
    const auto existing = FirstVersion(resources);
    if (existing == resources.end() || !ReadVersion(*existing, &root))
        return strings;
    // Only the first table of a StringFileInfo is used, so a program with several languages shows
    // one. Once strings has been filled, later nodes are passed over.
    for (const VersionNode& info : root.children)
        if (info.key == u"StringFileInfo" && !info.children.empty() && strings.empty())
            for (const VersionNode& s : info.children.front().children) {
                std::u16string text;
                // The value is raw bytes, low byte first; the bound drops an odd last byte instead
                // of reading past it.
                for (std::size_t i = 0; i + 1 < s.value.size(); i += 2)
                    text += static_cast<char16_t>(s.value[i] | s.value[i + 1] << 8);
                // The text ends at its first zero, which removes the terminator and any padding
                // counted in the value. Without a zero, find gives npos and the whole text is
                // taken.
                strings.emplace_back(Narrow(s.key), Narrow(text.substr(0, text.find(u'\0'))));
            }
    return strings;
}
