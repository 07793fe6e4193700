#pragma once

// The disc's still pictures in the console's IPU format, and the archives that hold them.
//
// "ipum" picture (little-endian): 0 "ipum"; 4 u32 data size; 8 u16 width; 10 u16 height
// (1..4096 each); 12 u32 unused; 16 the IPU data: a flags byte, then intra macroblocks in
// raster order without slices or start codes.
//
// "ipua" archive (little-endian): 0 "ipua"; 4 u32 entry count (at most 4096); 8 the entries,
// 32 bytes each: u32 offset of an "ipum" picture from the archive's start, then a 28-byte
// name ending at its first zero byte (or using all 28).
//
// Errors (FormatError): "not an IPU picture (ipum)", "IPU: bad size", "IPU: no picture
// decoded", "IPU: MPEG-1 style blocks are not supported", "IPU: bad macroblock address
// increment", "IPU: bad macroblock type", "IPU: picture data truncated", the block layer's
// "MPEG-2: ..." texts; "not an IPU archive (ipua)", "read past end of buffer", "ipua: bad
// entry count", "ipua: entry offset past end".
//
// Threads: stateless; any thread.

#include "engine/video/frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::video {

inline constexpr std::size_t kIpuHeaderBytes = 16;
inline constexpr std::uint32_t kIpuaMaxEntries = 4096;
inline constexpr std::size_t kIpuaEntryBytes = 32;
inline constexpr std::size_t kIpuaNameBytes = 28;

struct IpuHeader {
    std::uint32_t data_size = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t unused = 0;

    static IpuHeader parse(std::span<const std::uint8_t> bytes);
};

struct IpuArchiveEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0; // up to the next larger offset, or the archive's end
};

// The picture with pts 0; the data present are decoded when the header claims more.
Frame decode_ipum(std::span<const std::uint8_t> bytes);

// The entries in table order.
std::vector<IpuArchiveEntry> parse_ipua(std::span<const std::uint8_t> bytes);

} // namespace torv::video
