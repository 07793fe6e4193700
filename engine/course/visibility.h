#pragma once

// A course's visibility table ("Vls0"): a plan grid of cells, each listing sample points,
// each sample naming the set of scenery item numbers visible from it.
//
//   header 48: "Vls0"; u16 columns 16, u16 rows 18 (both non-zero); u32 cell table 20; f32 x
//   origin 24, z origin 28, x scale 40, z scale 44.
//   cell table: columns x rows u32 list offsets, row by row. list: u32 sample offsets ending
//   with a zero word. sample: u32 set offset, f32 x, y, z. set: u16 count, count u16 items.
//   Samples and sets are stored once and may be named many times.
//
// Never throws a format error: a bad or truncated block gives an empty table, whose
// `visible` answers null. Entries read in all (list words and set items) are bounded at 16
// per 4-byte word of the block; past that the table is empty too. A parsed table is
// immutable; any thread may query it.

#include <cstdint>
#include <span>
#include <vector>

namespace torv::course {

inline constexpr std::uint64_t kVisibilityHeaderBytes = 48;
inline constexpr std::uint64_t kVisibilityEntriesPerWord = 16;

struct Visibility {
    struct Sample {
        float x = 0, y = 0, z = 0;
        std::uint32_t set = 0;
    };

    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    float x0 = 0, z0 = 0;
    float sx = 0, sz = 0;
    std::vector<std::vector<std::uint32_t>> cells;  // sample indices, in table order
    std::vector<Sample> samples;
    std::vector<std::vector<std::uint16_t>> sets;

    Visibility() = default;
    Visibility(const Visibility&) = delete;
    Visibility& operator=(const Visibility&) = delete;
    Visibility(Visibility&&) noexcept = default;
    Visibility& operator=(Visibility&&) noexcept = default;
    ~Visibility() = default;

    static Visibility parse(std::span<const std::uint8_t> bytes);
    // The item set of the nearest sample in the point's cell; null when there is none.
    const std::vector<std::uint16_t>* visible(float x, float y, float z) const;
};

} // namespace torv::course
