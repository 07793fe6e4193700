#pragma once

// The game program on the disc (CORE.VX3 / CORE.VX4): a raw-deflated image of console
// main memory stored as a list of segments. decode lays the segments into one block so
// table readers can look values up by console address.
//
// File: u16 0x0101, u32 unpacked size, raw deflate stream.
// Unpacked: 260 unread bytes, u32 segment count (1..64), u32 entry address, then per
// segment u32 address, u32 size and the contents. Bytes after the last segment are ignored.

#include <cstdint>
#include <span>
#include <vector>

namespace torv {

struct CoreImage {
    static constexpr std::uint32_t kMaxSegments = 64;
    static constexpr std::uint64_t kMaxSpan = 32ull * 1024 * 1024;
    // Cap on the stated unpacked size, checked before inflating.
    static constexpr std::uint64_t kMaxUnpacked = 2 * kMaxSpan;

    std::uint32_t entry = 0;
    std::uint32_t load = 0; // console address of memory[0]
    std::uint32_t size = 0; // memory.size(); address A is inside when A >= load && A - load < size
    std::vector<std::uint8_t> memory; // bytes no segment covers are zero

    // Throws FormatError ("CORE.VX3: ..." or "inflate failed or size mismatch"). Pure;
    // any thread. A decoded image is never changed and may be shared read-only.
    static CoreImage decode(std::span<const std::uint8_t> bytes);
};

} // namespace torv
