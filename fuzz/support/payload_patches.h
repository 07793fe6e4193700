#pragma once

// The input shape of the saved-game payload harnesses: patches over a made payload, each three
// bytes of an offset (high first, taken modulo the payload's size), a length byte and that
// many bytes (cut to what the input and the payload hold).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::fuzz {

inline void patch_payload(std::vector<std::uint8_t>& b, std::span<const std::uint8_t> patches) {
    std::size_t at = 0;
    while (at + 4 <= patches.size() && !b.empty()) {
        const std::size_t offset =
            (std::size_t{patches[at]} << 16 | std::size_t{patches[at + 1]} << 8 | patches[at + 2]) % b.size();
        std::size_t length = patches[at + 3];
        at += 4;
        if (length > patches.size() - at) length = patches.size() - at;
        for (std::size_t k = 0; k < length && offset + k < b.size(); ++k) b[offset + k] = patches[at + k];
        at += length;
    }
}

} // namespace kelv::fuzz
