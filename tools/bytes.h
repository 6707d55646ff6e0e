// bytes.h - bounded little-endian reads over an untrusted byte buffer, shared by
// the readers of executable images in jvmstub-stamp, and the matching write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Bytes {
    const unsigned char* data;
    std::size_t size;
};

// True when [offset, offset + length) lies inside the buffer; no sum can wrap.
inline bool Holds(Bytes b, std::uint64_t offset, std::uint64_t length) {
    return offset <= b.size && length <= b.size - offset;
}

// The little-endian unsigned integer of width bytes at offset (bounds checked by
// the caller).
inline std::uint64_t Read(Bytes b, std::uint64_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | b.data[offset + i];
    return value;
}

// Writes the low width bytes of value at offset, little-endian (bounds checked by
// the caller).
inline void Put(std::vector<unsigned char>* out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        (*out)[at + i] = static_cast<unsigned char>(value >> 8 * i);
}
