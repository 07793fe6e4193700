#pragma once

// The chunk tree of a film's bytes. A chunk is four capital letters, a u32 size counting its 8
// header bytes, then a body that may hold chunks. The dump nests at most kMostChunkDepth
// levels; a deeper body prints as one raw line, so hostile nesting never grows the stack.
//
// Threads: independent calls.

#include <cstdint>
#include <cstdio>
#include <span>

namespace kelvtool {

inline constexpr int kMostChunkDepth = 64;

// A valid chunk at pos within [pos, end): its header fits, size at least 8, it ends by end.
// Throws torv::FormatError "read past end of buffer" when the size word lies past the data.
bool chunk_at(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end, std::uint32_t& size);

// The chunk tree of data[begin, end) (end clamped to the data), indented 2 spaces a level.
void dump_chunks(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end, int depth,
                 std::FILE* out = stdout);

} // namespace kelvtool
