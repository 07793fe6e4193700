#pragma once

// The input shape of the memory-card harnesses: patches over a base image, each a u32
// little-endian offset (taken modulo the image size), a u16 length and that many bytes (cut
// to what the input holds).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::fuzz {

// The bare image of one with spare areas: every 528-byte page cut to its 512 data bytes.
inline std::vector<std::uint8_t> bare_of(const std::vector<std::uint8_t>& spare) {
    std::vector<std::uint8_t> out;
    out.reserve(spare.size() / 528 * 512);
    for (std::size_t p = 0; p + 528 <= spare.size(); p += 528) out.insert(out.end(), spare.begin() + p, spare.begin() + p + 512);
    return out;
}

// Applies the patches of data[at..size) to the image.
inline void apply_patches(std::vector<std::uint8_t>& image, const std::uint8_t* data, std::size_t size, std::size_t at) {
    while (at + 6 <= size) {
        const std::uint32_t offset = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::uint32_t{data[at + 3]} << 24;
        std::size_t length = data[at + 4] | data[at + 5] << 8;
        at += 6;
        if (length > size - at) length = size - at;
        for (std::size_t i = 0; i < length; ++i) image[(std::size_t{offset} + i) % image.size()] = data[at + i];
        at += length;
    }
}

} // namespace kelv::fuzz
