#pragma once

// The size of a JPEG picture read from its first frame header, without decoding it, so that
// pictures from outside can be refused by size first.
//
// Threads: any.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace kelv::menu {

// Width and height of the first frame header met before the first scan, or nothing.
std::optional<std::pair<std::int32_t, std::int32_t>> jpeg_frame_size(std::span<const std::uint8_t> file);

} // namespace kelv::menu
