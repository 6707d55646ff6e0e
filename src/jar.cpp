// jar.cpp - what the launcher reads of a jar: its central directory, which holds
// every entry's name, size and CRC-32, and its members: the manifests, whose class
// paths the start-up cache follows and whose splash image the splash screen
// shows, and that image. A member is stored or deflated, so this holds an
// inflater of its own.
#include "jre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::uint32_t JRE_Little32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

static std::uint64_t Little64(const unsigned char* bytes) {
    return JRE_Little32(bytes) | static_cast<std::uint64_t>(JRE_Little32(bytes + 4)) << 32;
}

static unsigned Little16(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8;
}

bool JRE_ReadAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD size) {
    LONG high = static_cast<LONG>(offset >> 32);
    // A position whose low half is all ones looks like the failure value.
    if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        (offset & 0xFFFFFFFFu) != 0xFFFFFFFFu)
        return false;
    DWORD done = 0, count = 0;
    while (done < size && ReadFile(file, static_cast<char*>(buffer) + done, size - done, &count, nullptr) && count > 0)
        done += count;
    return done == size;
}

// The end record is the last 22 bytes but for a comment of up to 64 KiB, or for
// other bytes after it (a signature appended to a program that holds the jar);
// a zip64 file's own end record, just before its locator, holds the 64-bit size
// of the directory. The directory lies just before the end record, and the
// offsets the records hold count from the jar's first byte, which other bytes
// (the program) may precede: *shift is their count, where the directory lies
// less where it says it lies. Where the comment does not reach the file's end,
// a directory and a first entry found there tell an end record from stray bytes.
static bool FindDirectory(HANDLE file, std::uint64_t fileSize, std::uint64_t* offset, std::uint64_t* size,
                          std::uint64_t* shift) {
    constexpr DWORD END = 22, LOCATOR = 20, END64 = 56;
    const DWORD tail = static_cast<DWORD>(std::min<std::uint64_t>(fileSize, 0xFFFF + END));
    if (tail < END)
        return false;
    unsigned char* bytes = static_cast<unsigned char*>(JRE_Malloc(tail));
    bool found = false;
    const bool read = JRE_ReadAt(file, fileSize - tail, bytes, tail);
    for (DWORD at = tail - END + 1; read && !found && at-- > 0;) {
        if (JRE_Little32(bytes + at) != 0x06054b50u)
            continue;
        std::uint64_t end = fileSize - tail + at, recorded = JRE_Little32(bytes + at + 16);
        *size = JRE_Little32(bytes + at + 12);
        unsigned char end64[END64];
        if ((*size == 0xFFFFFFFFu || recorded == 0xFFFFFFFFu) && at >= LOCATOR &&
            JRE_Little32(bytes + at - LOCATOR) == 0x07064b50u) {
            end -= LOCATOR + END64;
            if (end > fileSize || !JRE_ReadAt(file, end, end64, END64) || JRE_Little32(end64) != 0x06064b50u)
                continue;
            *size = Little64(end64 + 40);
            recorded = Little64(end64 + 48);
        }
        if (*size > end || recorded > end - *size)
            continue;
        *offset = end - *size;
        *shift = *offset - recorded;
        unsigned char directory[4], entry[4];
        found = at + END + Little16(bytes + at + 20) == tail ||
                (JRE_ReadAt(file, *offset, directory, 4) && JRE_Little32(directory) == 0x02014b50u &&
                 JRE_ReadAt(file, *shift, entry, 4) && JRE_Little32(entry) == 0x04034b50u);
    }
    std::free(bytes);
    return found;
}

unsigned char* JRE_ReadDirectory(HANDLE file, std::uint64_t fileSize, std::size_t* size) {
    constexpr std::size_t ENTRY = 46;
    std::uint64_t offset = 0, length = 0, shift = 0;
    *size = 0;
    if (!FindDirectory(file, fileSize, &offset, &length, &shift) || length == 0 || length > (64u << 20))
        return nullptr;
    unsigned char* directory = static_cast<unsigned char*>(JRE_Malloc(static_cast<std::size_t>(length)));
    bool good = JRE_ReadAt(file, offset, directory, static_cast<DWORD>(length));
    // Each entry's offset made one in the file, as the readers of entries take it.
    for (std::size_t at = 0; good && shift != 0 && at + ENTRY <= length && JRE_Little32(directory + at) == 0x02014b50u;
         at += ENTRY + Little16(directory + at + 28) + Little16(directory + at + 30) + Little16(directory + at + 32)) {
        const std::uint64_t local = JRE_Little32(directory + at + 42) + shift;
        good = local < 0xFFFFFFFFu;
        for (int i = 0; i < 4; i++)
            directory[at + 42 + i] = static_cast<unsigned char>(local >> 8 * i);
    }
    if (!good) {
        std::free(directory);
        return nullptr;
    }
    *size = static_cast<std::size_t>(length);
    return directory;
}

// Inflating ----------------------------------------------------------------------

// A raw deflate stream being read, and the buffer it is written to.
struct Inflating {
    const unsigned char* in;
    std::size_t inSize, inAt;
    std::uint32_t bits;  // read but not yet used, the next one lowest
    int bitCount;
    unsigned char* out;
    std::size_t outSize, outAt;
    bool bad;
};

// The next `count` bits (16 at most), the first lowest; 0, and bad, past the end.
static int Bits(Inflating* s, int count) {
    while (s->bitCount < count) {
        if (s->inAt == s->inSize) {
            s->bad = true;
            return 0;
        }
        s->bits |= static_cast<std::uint32_t>(s->in[s->inAt++]) << s->bitCount;
        s->bitCount += 8;
    }
    const int value = static_cast<int>(s->bits & ((1u << count) - 1));
    s->bits >>= count;
    s->bitCount -= count;
    return value;
}

// A canonical Huffman code: the number of codes of each length, and the symbols
// in the order of their codes.
struct Code {
    short count[16];
    short symbol[288];
};

// The code of `symbols` symbols from each one's length (0: not used); false when
// the lengths ask for more codes than there are.
static bool Build(Code* code, const unsigned char* lengths, int symbols) {
    std::memset(code->count, 0, sizeof code->count);
    for (int i = 0; i < symbols; i++)
        code->count[lengths[i]]++;
    int left = 1;
    for (int length = 1; length < 16; length++) {
        left = left * 2 - code->count[length];
        if (left < 0)
            return false;
    }
    short offset[16] = {};
    for (int length = 1; length < 15; length++)
        offset[length + 1] = static_cast<short>(offset[length] + code->count[length]);
    for (int i = 0; i < symbols; i++)
        if (lengths[i] != 0)
            code->symbol[offset[lengths[i]]++] = static_cast<short>(i);
    return true;
}

// The next symbol, read a bit at a time: the codes of one length are the numbers
// that follow those of the length before, doubled.
static int Decode(Inflating* s, const Code* code) {
    int value = 0, first = 0, index = 0;
    for (int length = 1; length < 16; length++) {
        value |= Bits(s, 1);
        const int count = code->count[length];
        if (value - first < count)
            return code->symbol[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    s->bad = true;
    return -1;
}

constexpr short LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned char LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned short DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                              33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr unsigned char DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A block's literals and copies, up to its end symbol.
static void Copy(Inflating* s, const Code* literals, const Code* distances) {
    for (;;) {
        const int symbol = Decode(s, literals);
        if (s->bad || symbol == 256)
            return;
        if (symbol < 256 && s->outAt < s->outSize) {
            s->out[s->outAt++] = static_cast<unsigned char>(symbol);
            continue;
        }
        if (symbol < 256 || symbol > 285) {
            s->bad = true;
            return;
        }
        const std::size_t length = LENGTH_BASE[symbol - 257] + Bits(s, LENGTH_EXTRA[symbol - 257]);
        const int code = Decode(s, distances);
        if (s->bad || code > 29) {
            s->bad = true;
            return;
        }
        const std::size_t distance = DISTANCE_BASE[code] + Bits(s, DISTANCE_EXTRA[code]);
        if (distance > s->outAt || length > s->outSize - s->outAt) {
            s->bad = true;
            return;
        }
        for (std::size_t i = 0; i < length; i++, s->outAt++)
            s->out[s->outAt] = s->out[s->outAt - distance];
    }
}

// A block with codes of its own: the lengths of a code for code lengths, then
// in that code the literal and distance code lengths, with runs of them.
static void Dynamic(Inflating* s) {
    static const unsigned char ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int literals = Bits(s, 5) + 257, distances = Bits(s, 5) + 1, lengthCodes = Bits(s, 4) + 4;
    unsigned char lengths[320] = {};
    for (int i = 0; i < lengthCodes; i++)
        lengths[ORDER[i]] = static_cast<unsigned char>(Bits(s, 3));
    Code code, literalCode, distanceCode;
    if (s->bad || literals > 286 || distances > 30 || !Build(&code, lengths, 19)) {
        s->bad = true;
        return;
    }
    for (int i = 0; i < literals + distances && !s->bad;) {
        const int symbol = Decode(s, &code);
        if (symbol < 16) {
            lengths[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        const int times = symbol == 16 ? 3 + Bits(s, 2) : symbol == 17 ? 3 + Bits(s, 3) : 11 + Bits(s, 7);
        if ((symbol == 16 && i == 0) || i + times > literals + distances) {
            s->bad = true;
            return;
        }
        const unsigned char repeated = symbol == 16 ? lengths[i - 1] : 0;
        for (int k = 0; k < times; k++)
            lengths[i++] = repeated;
    }
    if (s->bad || lengths[256] == 0 || !Build(&literalCode, lengths, literals) ||
        !Build(&distanceCode, lengths + literals, distances)) {
        s->bad = true;
        return;
    }
    Copy(s, &literalCode, &distanceCode);
}

// A block in the fixed codes.
static void Fixed(Inflating* s) {
    unsigned char lengths[318];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 30);
    Code literalCode, distanceCode;
    Build(&literalCode, lengths, 288);
    Build(&distanceCode, lengths + 288, 30);
    Copy(s, &literalCode, &distanceCode);
}

// A stored block: from the next byte, its length, that length's complement and
// the bytes themselves.
static void Stored(Inflating* s) {
    s->bits = 0;
    s->bitCount = 0;
    if (s->inSize - s->inAt < 4) {
        s->bad = true;
        return;
    }
    const std::size_t length = Little16(s->in + s->inAt), check = Little16(s->in + s->inAt + 2);
    s->inAt += 4;
    if ((length ^ 0xFFFF) != check || length > s->inSize - s->inAt || length > s->outSize - s->outAt) {
        s->bad = true;
        return;
    }
    std::memcpy(s->out + s->outAt, s->in + s->inAt, length);
    s->inAt += length;
    s->outAt += length;
}

long JRE_Inflate(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t space) {
    Inflating s = {in, size, 0, 0, 0, out, space, 0, false};
    for (bool last = false; !last && !s.bad;) {
        last = Bits(&s, 1) == 1;
        switch (Bits(&s, 2)) {
        case 0:
            Stored(&s);
            break;
        case 1:
            Fixed(&s);
            break;
        case 2:
            Dynamic(&s);
            break;
        default:
            s.bad = true;
        }
    }
    return s.bad ? -1 : static_cast<long>(s.outAt);
}

// Members -----------------------------------------------------------------------

constexpr std::size_t ENTRY = 46;  // a central directory entry's fixed part

// The directory entry at *at, which then moves past it; null at the directory's
// end or where an entry does not fit in it.
static const unsigned char* NextEntry(const unsigned char* directory, std::size_t size, std::size_t* at) {
    if (*at + ENTRY > size || JRE_Little32(directory + *at) != 0x02014b50u)
        return nullptr;
    const unsigned char* entry = directory + *at;
    const std::size_t next = *at + ENTRY + Little16(entry + 28) + Little16(entry + 30) + Little16(entry + 32);
    if (next > size)
        return nullptr;
    *at = next;
    return entry;
}

// Whether the entry is named `name`: a jar's names are read without regard to
// the case of their letters.
static bool Named(const unsigned char* entry, const char* name) {
    const std::size_t length = std::strlen(name);
    if (Little16(entry + 28) != length)
        return false;
    for (std::size_t i = 0; i < length; i++) {
        const unsigned char c = entry[ENTRY + i], wanted = static_cast<unsigned char>(name[i]);
        if (c != wanted && !((c | 0x20) == (wanted | 0x20) && (c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            return false;
    }
    return true;
}

// The member of the entry, stored or deflated and of at most `limit` bytes, as a
// new block with a NUL after its *length bytes; null when it cannot be read whole.
static unsigned char* ReadEntry(HANDLE file, const unsigned char* entry, std::uint32_t limit, std::size_t* length) {
    constexpr std::size_t LOCAL = 30;
    const unsigned method = Little16(entry + 10);
    const std::uint32_t packed = JRE_Little32(entry + 20), unpacked = JRE_Little32(entry + 24);
    if ((method != 0 && method != 8) || unpacked > limit || packed / 2 > limit || (method == 0 && packed != unpacked))
        return nullptr;
    unsigned char local[LOCAL];
    const std::uint64_t offset = JRE_Little32(entry + 42);
    if (!JRE_ReadAt(file, offset, local, LOCAL) || JRE_Little32(local) != 0x04034b50u)
        return nullptr;
    unsigned char* data = static_cast<unsigned char*>(JRE_Malloc(packed + 1));
    unsigned char* bytes = static_cast<unsigned char*>(JRE_Malloc(unpacked + 1));
    const bool read = JRE_ReadAt(file, offset + LOCAL + Little16(local + 26) + Little16(local + 28), data, packed);
    const bool whole = read && (method == 0 ? (std::memcpy(bytes, data, unpacked), true)
                                            : JRE_Inflate(data, packed, bytes, unpacked) == static_cast<long>(unpacked));
    std::free(data);
    if (!whole) {
        std::free(bytes);
        return nullptr;
    }
    bytes[unpacked] = '\0';
    *length = unpacked;
    return bytes;
}

unsigned char* JRE_ReadMember(HANDLE file, const unsigned char* directory, std::size_t size, const char* name,
                              std::uint32_t limit, std::size_t* length) {
    std::size_t at = 0;
    while (const unsigned char* entry = NextEntry(directory, size, &at))
        if (Named(entry, name))
            return ReadEntry(file, entry, limit, length);
    return nullptr;
}

// The manifest -----------------------------------------------------------------

static const char MANIFEST[] = "META-INF/MANIFEST.MF";
constexpr std::uint32_t MANIFEST_LIMIT = 1u << 20;

// Appends to `value` (at *length, which moves on) the values of `header` (in
// lower case, with its ':') in the manifest's main section, its lines up to the
// first empty one: every one, each after a blank, or only the first, as it
// stands. A line that begins with a blank goes on with the one before. `value`
// has room for the manifest's length more: no header adds more than its own
// line. Whether the header was found.
static bool AddValues(const char* manifest, const char* header, bool every, char* value, std::size_t* at) {
    const std::size_t name = std::strlen(header);
    std::size_t length = *at;
    bool inValue = false, found = false;
    for (const char* line = manifest; *line != '\0' && *line != '\r' && *line != '\n';) {
        const std::size_t end = std::strcspn(line, "\r\n");
        if (inValue && line[0] == ' ') {
            std::memcpy(value + length, line + 1, end - 1);
            length += end - 1;
        } else {
            inValue = end >= name && (every || !found);
            for (std::size_t i = 0; inValue && i < name; i++)
                inValue = (line[i] | 0x20) == header[i];
            if (inValue) {
                found = true;
                if (every)
                    value[length++] = ' ';
                std::memcpy(value + length, line + name, end - name);
                length += end - name;
            }
        }
        line += end;
        line += line[0] == '\r' && line[1] == '\n' ? 2 : line[0] != '\0' ? 1 : 0;
    }
    *at = length;
    return found;
}

// A manifest's text, as ReadEntry gives it; null where it holds a NUL, which
// would hide what follows it.
static char* ReadManifest(HANDLE file, const unsigned char* entry) {
    std::size_t length = 0;
    char* text = reinterpret_cast<char*>(ReadEntry(file, entry, MANIFEST_LIMIT, &length));
    if (text != nullptr && std::memchr(text, '\0', length) != nullptr) {
        std::free(text);
        return nullptr;
    }
    return text;
}

char* JRE_ManifestClassPath(HANDLE file, const unsigned char* directory, std::size_t size) {
    char* value = JRE_CopyString("", 0);
    std::size_t length = 0, at = 0;
    while (const unsigned char* entry = value != nullptr ? NextEntry(directory, size, &at) : nullptr) {
        if (!Named(entry, MANIFEST))
            continue;
        char* manifest = ReadManifest(file, entry);
        char* more = manifest != nullptr ? static_cast<char*>(JRE_Malloc(length + std::strlen(manifest) + 1)) : nullptr;
        if (more != nullptr) {
            std::memcpy(more, value, length);
            AddValues(manifest, "class-path:", true, more, &length);
            more[length] = '\0';
        }
        std::free(manifest);
        std::free(value);
        value = more;
    }
    // Entries that end before the directory does leave unknown what the runtime reads.
    if (value != nullptr && at != size) {
        std::free(value);
        return nullptr;
    }
    return value;
}

char* JRE_ManifestValue(HANDLE file, const unsigned char* directory, std::size_t size, const char* header) {
    std::size_t at = 0;
    const unsigned char* entry = NextEntry(directory, size, &at);
    while (entry != nullptr && !Named(entry, MANIFEST))
        entry = NextEntry(directory, size, &at);
    char* manifest = entry != nullptr ? ReadManifest(file, entry) : nullptr;
    if (manifest == nullptr)
        return nullptr;
    char* value = static_cast<char*>(JRE_Malloc(std::strlen(manifest) + 1));
    std::size_t length = 0;
    if (!AddValues(manifest, header, false, value, &length)) {
        std::free(value);
        value = nullptr;
    } else {
        value[length] = '\0';
    }
    std::free(manifest);
    return value;
}
