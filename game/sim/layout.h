#pragma once

// Where the quantities of the exact car's 5,852-byte image lie in the fourth game's own
// layouts: a fixed table of rows, each carrying one run of image bytes to one run of the car
// work area (the bytes that car snapshots hold) or of the parameter block, and `place`, the
// answer for a single image byte.
//
// No two rows share an image, work-area or block byte; every element of the exact car's
// field table that has a place lies wholly inside one run, so a reader moves the element's
// whole width at the place of its first byte.
//
// Threads: both tables are built once, on first use, under one-time initialisation (a build
// that fails by running out of memory keeps nothing and runs again on the next call); after
// that both are read-only and every call may run on any thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelv::sim::layout {

enum class Kind : std::uint8_t {
    none = 0,
    work_area = 1, // offset counts from the first byte of a car snapshot's work-area image
    params = 2,    // offset counts from the first byte of kelv::sim::ParamBlock
};

struct Row {
    std::uint32_t vx3_offset; // first byte of the run in the exact car's image
    std::uint32_t size;       // bytes, the same in both layouts
    Kind kind;                // work_area or params, never none
    std::uint32_t vx4_offset; // first byte of the run in the work area or the block
    std::string_view description;
};

struct Place {
    Kind kind = Kind::none;
    std::uint32_t offset = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

inline constexpr std::uint32_t kImageSize = 5852;
inline constexpr std::size_t kRowCount = 296;

// All rows in table order.
std::span<const Row> rows();

namespace detail {
// The built place table (kImageSize entries), null until the first call of `place`.
extern std::atomic<const Place*> places;
const Place* first_places();
} // namespace detail

// The place of one image byte: the empty Place for a byte no run covers and for any offset of
// kImageSize or more. Constant time: one bounds test and one table read.
inline Place place(std::uint32_t offset) {
    const Place* table = detail::places.load(std::memory_order_acquire);
    if (table == nullptr) [[unlikely]]
        table = detail::first_places();
    return offset < kImageSize ? table[offset] : Place{};
}

namespace detail {
// How many times each table has been built to completion in this process (for tests).
int row_builds();
int place_builds();
} // namespace detail

} // namespace kelv::sim::layout
