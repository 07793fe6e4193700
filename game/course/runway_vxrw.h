#pragma once

// A Runway converted from a course's VXRW road (section 28), for course files without an RNW4
// road, and the one choice between the two forms. The conversion keeps the parsed road in the
// Runway's `road` and builds the cluster tree itself: a leaf holds about 32 triangles (depth
// at most 14), each split a byte of axis x 64 + code that the cluster lookup reads back.
//
// Errors (torv::FormatError): "not a VXRW road", "VXRW: more vertices than a Runway holds",
// "VXRW: triangle vertex out of range", "VXRW: more triangles than a Runway's clusters name",
// and every error of the road reader. Converted Runways are immutable.

#include "engine/course/road.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelv::course {

inline constexpr std::uint64_t kRunwayMaxVertices = 65536;
inline constexpr std::uint64_t kRunwayMaxTriangles = 65536;
inline constexpr std::uint32_t kConvertedTreeMaxDepth = 14;
inline constexpr std::uint64_t kTrianglesPerLeaf = 32;

class TreeBuilder {
public:
    struct Box {
        std::array<float, 3> min{};
        std::array<float, 3> max{};
    };

    // Takes each triangle's box and centre.
    explicit TreeBuilder(const Runway& runway);

    // Appends the subtree over these triangles: its split bytes in pre-order, then 2^depth
    // clusters in the order of the lookup's bit paths.
    void build(std::uint32_t depth, const Box& box, std::vector<std::uint32_t> indices);

    std::vector<std::uint8_t> tree;
    std::vector<Runway::Cluster> clusters;

private:
    std::vector<Box> boxes_;
    std::vector<std::array<float, 3>> centres_;
};

Runway runway_from_vxrw(std::span<const std::uint8_t> bytes);
// The conversion of an already parsed road.
Runway runway_from_road(std::shared_ptr<const torv::course::Road> road);

// Section 55 when it is an RNW4 road of at least 160 bytes, else section 28 when it is a VXRW
// road of at least 96 bytes, else none. Reader errors pass out.
std::optional<Runway> course_road(const CourseFile& file, std::span<const std::uint8_t> bytes);

} // namespace kelv::course
