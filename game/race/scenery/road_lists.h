#pragma once

// The extra tables of a course's road section (28, a VXRW road, or 55, an RNW4 road):
// numbered lists of 32-bit values and the RNW4 road sections with their place lists.
// Little-endian; offsets from the section's start.
//
//   VXRW lists: u16 entry count at 34, u32 table at 36; 8-byte entries: u16 kind, u16 list
//   number, u32 value; a list is the values of its kind-2 entries in table order.
//   RNW4 lists: u16 list count at 56, u32 table at 88; 8-byte entries: u32 value count (1 to
//   256, else the list is empty), u32 offset of the u32 values.
//   RNW4 sections: u16 count at 84 (1 to 64, else none), u32 table at 156; 32-byte entries:
//   f32 first value 0, f32 second value 4, u16 places of the first list 10, u16 places of the
//   second list 14, u32 second list 16, u32 first list 24. A place list holds at most 16
//   places and ends before the first place that does not lie whole inside the section.
//
// A table that does not fit gives an empty result; neither function throws on a bad section.
// Pure; any thread.

#include "game/course/runway.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelv::race {

inline constexpr std::uint32_t kMaxRoadListValues = 256;
inline constexpr std::uint32_t kMaxRoadSections = 64;
inline constexpr std::uint32_t kMaxSectionPlaces = 16;

struct RoadSection {
    float first = 0;
    float second = 0;  // a distance along the road for the start course
    std::vector<kelv::course::Runway::Place> first_places;
    std::vector<kelv::course::Runway::Place> second_places;
};

// List `number` of the road; empty when it has none.
std::vector<std::uint32_t> road_list(std::span<const std::uint8_t> road, std::size_t number);
// The sections of an RNW4 road; empty for any other road.
std::vector<RoadSection> road_sections(std::span<const std::uint8_t> road);

} // namespace kelv::race
