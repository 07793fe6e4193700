#pragma once

// Thin wrappers over zlib for the compressed data of the disc, the host and PNG files.
// All functions are pure and may run concurrently.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv {

// Deflate codes at most 258 bytes in 2 bits, so n bytes of stream never give more than
// kMaxInflateRatio × n bytes; inflaters refuse larger sizes before allocating.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// Exactly `size` bytes inflated from a raw deflate stream (window bits -15), or
// FormatError("inflate failed or size mismatch"). Input after the stream's end is ignored.
std::vector<std::uint8_t> inflate_raw(std::span<const std::uint8_t> bytes, std::size_t size);

// The first `size` bytes a raw deflate stream gives (it may go on, or end, after them), or
// FormatError("inflate failed or stream too short").
std::vector<std::uint8_t> inflate_raw_prefix(std::span<const std::uint8_t> bytes, std::size_t size);

// The same as inflate_raw for a gzip stream (window bits 31); bytes after the first member are ignored.
std::vector<std::uint8_t> inflate_gzip(std::span<const std::uint8_t> bytes, std::size_t size);

// The common body: inflateInit2 with `window_bits` (so 15 reads a zlib stream). A `size`
// that no deflate stream of this length can reach fails before anything is allocated.
std::vector<std::uint8_t> inflate_with(std::span<const std::uint8_t> bytes, std::size_t size, int window_bits);

// A zlib stream of the bytes at compression level 6; FormatError("deflate failed").
std::vector<std::uint8_t> deflate_zlib(std::span<const std::uint8_t> bytes);

// The standard CRC-32 (zlib's crc32); 0 for an empty span.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

} // namespace torv
