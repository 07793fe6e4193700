#pragma once

// The wrapped rim file that carries a mod wheel's shape (RimShape, read with the wheel's
// definition): the 8-byte magic "VX3RIM1" with its zero byte, depth, dish and lip as
// little-endian 32-bit floats, then the rim model file unchanged. The file system serves a
// shaped rim through wrap_shaped_rim once it is registered (Vfs::set_rim_wrapper). Pure
// functions; any thread.

#include "engine/vfs/mod_wheel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv {

inline constexpr char kRimShapeMagic[8] = {'V', 'X', '3', 'R', 'I', 'M', '1', '\0'};
inline constexpr std::size_t kRimShapeHeaderBytes = 20;

// The rim file with the shape header in front; 20 bytes longer than the input.
std::vector<std::uint8_t> wrap_shaped_rim(std::span<const std::uint8_t> rim, const RimShape& shape);

} // namespace torv
