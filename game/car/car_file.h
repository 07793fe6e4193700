#pragma once

// CAR4 car files: one container of a car's parts, most of them MDLS model sets.
//
//   0   "CAR4"
//   16  ten u32 offsets: info, extra1, body, paint, wheel, extra2, extra3, front_tire,
//       rear_tire, driver (0: absent); the file is at least 64 bytes long
//
// Paint block ("Pat0", the car file's name with ".pat" or the part at `paint`):
//   16 u16 paint count P, 18 u16 patches per paint N, 32 4 x P x N u32 patch offsets
//   (paint-major, from the block's start); a patch is u32 target, u32 length L, L bytes
//   written into the body model set at the target.
//
// Errors are FormatError: "not a CAR4 car file", "CAR4: a part is not a model set",
// "CAR4: no body", "not an MDLS model set", "MDLS: bad size", "read past end of buffer",
// "Pat0: patch out of range". Pure functions; any thread.

#include "engine/base/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::car {

inline constexpr std::size_t kCarHeaderBytes = 64;
inline constexpr std::size_t kPaintHeaderBytes = 32;
inline constexpr std::size_t kModelSetHeaderBytes = 128;

struct CarFile {
    std::uint32_t info = 0;
    std::uint32_t extra1 = 0;
    std::uint32_t body = 0;
    std::uint32_t paint = 0;
    std::uint32_t wheel = 0;
    std::uint32_t extra2 = 0;
    std::uint32_t extra3 = 0;
    std::uint32_t front_tire = 0;
    std::uint32_t rear_tire = 0;
    std::uint32_t driver = 0;

    static CarFile parse(std::span<const std::uint8_t> bytes);
};

// The paint count of a paint block; 0 for anything shorter than 32 bytes or without "Pat0".
unsigned paint_count(std::span<const std::uint8_t> paints);

// The body model set (as many bytes as its header declares) with paint `index` written in;
// unchanged when the block holds no such paint.
std::vector<std::uint8_t> apply_paint(std::span<const std::uint8_t> body, std::span<const std::uint8_t> paints,
                                      unsigned index);

} // namespace kelv::car
