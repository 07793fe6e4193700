#pragma once

// The shape of a mod wheel rim and the wrapped rim file that carries it: the 8-byte magic
// "VX3RIM1" with its zero byte, depth, dish and lip as little-endian 32-bit floats, then
// the rim model file unchanged. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv {

inline constexpr char kRimShapeMagic[8] = {'V', 'X', '3', 'R', 'I', 'M', '1', '\0'};
inline constexpr std::size_t kRimShapeHeaderBytes = 20;

struct RimShape {
    float depth = 1.0f;
    float dish = 0.0f;
    float lip = 1.0f;
};

// Exactly the neutral shape 1, 0, 1.
bool is_identity(const RimShape& shape);

// All finite, 0.25 <= depth <= 4, -0.5 <= dish <= 0.5, 0.25 <= lip <= 4.
bool valid_rim_shape(const RimShape& shape);

// The rim file with the shape header in front; 20 bytes longer than the input.
std::vector<std::uint8_t> wrap_shaped_rim(std::span<const std::uint8_t> rim, const RimShape& shape);

} // namespace torv
