#pragma once

// Byte builders for a course's gadgets and the road's extra tables, written from the layouts
// independently of the readers: the GDGT block of gadget kinds (with an embedded model set),
// and on top of an RNW4 section built by `Rnw4`, its gadget placements, road sections (which
// double as the gadget layouts) and numbered value lists; a bare VXRW header with its
// placements and list entries. Pure code without GoogleTest.

#include "tests/support/course_files.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

struct GadgetKindRecord {
    std::uint8_t type = 0, flags = 0;
    std::uint8_t part_count = 0;  // written as is; at most 8 points are stored
    std::array<float, 3> inertia{1, 1, 1};
    std::vector<std::array<float, 3>> parts;
    float radius = 0.5f, mass = 1;
};

// "GDGT", the kinds from 32, then `models` (when not empty) with its offset at 16.
struct Gdgt {
    std::vector<GadgetKindRecord> kinds;
    CourseBytes models;
    // When set: written as the kind count in place of the number of kinds.
    std::int64_t kind_count = -1;
    // When set: written as the model offset in place of the models' own.
    std::int64_t models_offset = -1;
    CourseBytes bytes() const;
};

struct GadgetPlacementRecord {
    std::int32_t kind = 0;
    std::array<float, 3> position{}, angles{};
};

struct RoadSectionRecord {
    float first = 0, second = 0;
    std::vector<std::array<float, 4>> first_places, second_places;
    std::vector<GadgetPlacementRecord> gadgets;  // the section's layout of gadgets
    // When set: written as the place counts in place of the lists' sizes.
    std::int32_t first_count = -1, second_count = -1;
};

struct Rnw4Tables {
    std::vector<GadgetPlacementRecord> placements;
    std::vector<RoadSectionRecord> sections;
    std::vector<std::vector<std::uint32_t>> lists;
};

// The RNW4 section of `road` with the tables appended and their header fields set (placement
// count 68 and offset 112, section count 84 and table 156, list count 56 and table 88).
CourseBytes rnw4_with_tables(const Rnw4& road, const Rnw4Tables& tables);

struct VxrwListEntry {
    std::uint16_t kind = 2, list = 0;
    std::uint32_t value = 0;
};
// A 96-byte "VXRW" header followed by the list entries (count 34, table 36) and the
// placements (count 80, offset 84); the road's own tables are empty.
CourseBytes vxrw_with_tables(const std::vector<GadgetPlacementRecord>& placements,
                             const std::vector<VxrwListEntry>& entries);

// A course file whose road section 0 holds two stand places (the licence staff's) in its second
// list and the same two the other way round in its first, over a short start road with a sample
// model set and an environment section, with its shadow rows when `shadow` is set.
std::string licence_stand_course(bool shadow = false);

} // namespace kelv::test
