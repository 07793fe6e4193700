#pragma once

// The RNW4 road of a course (section 55): road triangles grouped into clusters that a binary
// space tree finds by position, a uniform grid of triangles as a second index, and the
// course's checkpoints, start places, lamps and wall polylines. Offsets are from the
// section's start; all numbers little-endian.
//
//   header (160 bytes or more): "RNW4"; u32 header words 0-4 at 12; f32 box min at 32, max at
//   44; u16 counts: start places 58, checkpoints 60, index list 1 62, lamps 64, lamp refs 66,
//   vertices 70, triangles 72, clusters 74, tree depth 76, wall vertices 78, lamps per vertex
//   80, second places 82; u32 offsets: start places 92, checkpoints 96, index list 1 100,
//   lamps 104, lamp refs 108, vertices 116, triangles 120, clusters 124, tree 128 (0: none),
//   wall vertices 132; u32 wall list count 136 and offset 140; u32 second places 144.
//   place 16: x, y, z, heading (x = sin h, z = cos h). checkpoint 40: three points, distance.
//   lamp 32: u32 kind, direction, position, f32 positional flag. vertex 16: x, y, z, i16 lamp
//   start, u8 light, u8 second light. triangle 12: u16 a, b, c, u8 surface, u8 flags, u32 wall
//   refs. cluster 16: u16 count, u16 at 2 and 4, u32 list offset at 8. tree: 2^depth - 1 split
//   codes in pre-order. wall vertex 16: x, y, z, i16 link, 2 bytes kept.
//
// Errors (torv::FormatError): "not an RNW4 road", "RNW4: table out of range", "RNW4: triangle
// vertex out of range", "RNW4: cluster triangle out of range", "RNW4: cluster lists longer than
// the section" (clusters sharing list bytes may name at most one entry per byte of the section),
// "RNW4: tree too deep", "read past end of buffer". A built Runway is immutable and its queries may run on any thread.

#include "engine/course/road.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kelv::course {

using Vec3 = torv::course::Vec3;

inline constexpr std::uint64_t kRunwayHeaderBytes = 160;
inline constexpr std::uint32_t kMaxTreeDepth = 16;
inline constexpr int kMaxLampsPerVertex = 9;
inline constexpr std::size_t kMaxGridTriangles = 65535;
// A triangle's cells come from its extent, so a few large triangles could ask for billions of
// grid entries; past this many per triangle on average (or the floor) the grid stays empty
// and the queries test every triangle.
inline constexpr std::uint64_t kGridEntriesPerTriangle = 64;
inline constexpr std::uint64_t kGridEntriesFloor = 65536;

struct Runway {
    struct Vertex {
        float x = 0, y = 0, z = 0;
        std::int16_t lamp_start = -1;
        std::uint8_t light = 0;
        std::uint8_t second_light = 0;  // bits 0-6 a value 0 to 127
    };
    struct Triangle {
        std::uint16_t a = 0, b = 0, c = 0;
        std::uint8_t surface = 0;
        std::uint8_t flags = 0;
        std::uint32_t wall_refs = 0;  // low 24 bits first wall list entry, high 8 bits the run length
    };
    struct Checkpoint {
        std::array<float, 3> first_side{};
        std::array<float, 3> centre{};
        std::array<float, 3> second_side{};
        float distance = 0;
    };
    struct Place {
        float x = 0, y = 0, z = 0, heading = 0;
    };
    struct Lamp {
        std::uint32_t kind = 0;
        std::array<float, 3> direction{};
        std::array<float, 3> position{};
        bool positional = false;
    };
    struct WallVertex {
        float x = 0, y = 0, z = 0;
        std::int16_t link = -1;
        std::array<std::uint8_t, 2> kept{};
    };
    struct Cluster {
        std::vector<std::uint16_t> triangles;
        std::uint16_t value_at_4 = 0;
        std::uint16_t value_at_2 = 0;
    };
    // Triangles by square cells over x and z; each cell's run and `always` ascend.
    struct Cells {
        float origin_x = 0, origin_z = 0;
        float cell_size = 0;
        std::int32_t columns = 0, rows = 0;
        std::vector<std::uint32_t> starts;  // columns x rows + 1 prefix offsets
        std::vector<std::uint16_t> cell_triangles;
        std::vector<std::uint16_t> always;  // steep or degenerate seen from above
        std::uint64_t triangle_count = 0;   // 0: no grid
    };

    std::array<std::uint32_t, 5> header{};
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};
    // One lap in the unit of the checkpoints' distances; 0 where the road does not give it
    // (an RNW4 road holds no such field that is known).
    float lap_length = 0;
    // The start line's and the racing line's start distances along the lap; 0 until a road
    // gives them (no known RNW4 field holds them).
    float start_distance = 0;
    float line_distance = 0;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<Checkpoint> checkpoints;
    std::vector<std::uint16_t> index_list_1;
    std::vector<Place> places;
    std::vector<Place> second_places;
    std::vector<Lamp> lamps;
    std::vector<std::int16_t> lamp_refs;
    int lamps_per_vertex = 0;
    std::vector<WallVertex> walls;
    std::vector<std::int16_t> wall_list;
    std::vector<Cluster> clusters;
    std::vector<std::uint8_t> tree;
    std::uint32_t depth = 0;
    std::shared_ptr<const torv::course::Road> road;  // the VXRW road it was converted from; null for RNW4
    Cells cells;

    static Runway parse(std::span<const std::uint8_t> bytes);
    // Rebuilds `cells` from the vertices and triangles; leaves it empty when it cannot.
    void index_triangles();

    // The cluster under (x, z), or -1.
    int cluster_at(float x, float z) const;
    // The highest road height at or below `ceiling` under (x, z), and its triangle. Writes the
    // outputs only when it answers true.
    bool height_at(float x, float z, float ceiling, float& height, int* triangle = nullptr) const;
    // The road's baked light and second light at (x, z), each 0 to 1; both 1.0 when it answers
    // false (no road there, or a converted road).
    bool light_at(float x, float z, float ceiling, float& light, float& second) const;
    // Pairs of wall vertex indices, in vertex order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wall_segments() const;
};

// The course's lap length: `lap_length` where the road gives it (a converted VXRW road's
// head_real, when positive and finite); otherwise, on a road whose gate distances fall back
// once (a closed road), the distance at which they wrap: the last distance before the fall,
// plus the way from that gate's centre to the next one, less the next one's distance. 0 for a
// road without such a fall.
float course_length(const Runway& runway);

} // namespace kelv::course
