#pragma once

// The VXRW road of a course (section 28 of an engine course file): segments of triangles,
// two cell grids that find the triangles under a point, wall polylines, checkpoints, grid
// slots, markers and the raw words the console reads beyond the grid slot table. Offsets are
// from the block's start; all numbers little-endian, floats IEEE single as stored.
//
//   header 96: "VXRW"; u32 base 4; i32 head_int 20; f32 head_real 24 (lap length); f32
//   head_real2 28; u16 closed 32; u16 marker count 34, u32 offset 36 (8-byte records); u32
//   grid slot count 40, offset 44 (16); u32 segment count 48, offset 52 (64); u32 wall point
//   count 56, offset 60 (16); u32 checkpoint count 64, offset 68 (32); u32 grid offsets 72
//   and 76 (0: none); u32 counts 80 and 88 with offsets 84 and 92 (pointer mask only).
//   segment 64: u16 vertices 0, u16 triangles 2, u32 vertex table 4, triangle table 8,
//   checkpoint list 16 (u16 entries, 0: none); u16 list count 20, link count 22; 20 u16 links 24.
//   vertex 16: x, y, z, u32 word. triangle 16: u16 i0, i1, i2, u32 surface 8, u32 flags 12.
//   wall point 16: x, y, z, u32 run (low 16 bits: points of the polyline it starts).
//   checkpoint 32: ax, az, bx, bz, distance, nx, nz, d.
//   cell grid at G: u32 cell table T, i16 nx 4, i16 nz 6, nx then nz float breakpoints from 8;
//   (nx - 1)(nz - 1) u32 list offsets at T; a list holds groups {u16 n, u16 segment, n u16
//   items}, ended by n = 0 or after 4096 groups. The first grid's items are triangles of their
//   segment, the second's wall point indexes; an item past those is out of range.
//   lead words: u16 count at S - 42 and u16 values from S - 40 (S the segment table).
//
// Errors (torv::FormatError): "VXRW: bad header"; "VXRW: <name> table out of range" for the
// marker, grid, segment, wall point, vertex, triangle and checkpoint tables; "VXRW: triangle
// index out of range"; "read past end of buffer". A bad cell grid never fails the parse: that
// grid is left empty. Out-of-range links are dropped, checkpoint lists that do not fit left
// empty.
//
// Budgets on what a hostile block may allocate (tables may overlap, so counts alone do not
// bound them): the vertex and triangle records of all segments together at most 16 per 16
// bytes of block; checkpoint words and lists of all segments together at most 16 per 2 bytes;
// each grid's references at most 16 per 2 bytes, past which that grid is empty.
//
// A parsed Road is immutable; any thread may query it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torv::course {

inline constexpr std::uint64_t kRoadHeaderBytes = 96;
inline constexpr std::uint32_t kRoadMaxLinks = 20;
inline constexpr std::uint32_t kRoadMaxGroupsPerCell = 4096;
inline constexpr std::uint64_t kRoadRecordsPer16Bytes = 16;
inline constexpr std::uint64_t kRoadWordsPer2Bytes = 16;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct RoadMarker {
    std::uint32_t code = 0;
    float distance = 0;
};

struct GridSlot {
    Vec3 position;
    float value = 0;
};

struct RoadTriangle {
    std::uint16_t i0 = 0, i1 = 0, i2 = 0;
    std::uint32_t surface = 0;
    std::uint32_t flags = 0;
    std::uint16_t surface16 = 0;
    std::uint16_t flags16 = 0;
};

struct RoadSegment {
    std::vector<Vec3> vertices;
    std::vector<RoadTriangle> triangles;
    std::uint16_t link_a = 0;
    std::uint16_t link_b = 0;
    std::uint16_t checkpoint_count = 0;
    std::uint16_t link_count = 0;
    std::vector<std::uint16_t> checkpoint_words;
    std::vector<std::uint16_t> checkpoints;  // indices into the road's checkpoints
    std::vector<std::uint32_t> vertex_words;
    std::vector<std::uint16_t> links;
    Vec3 min;
    Vec3 max;
};

struct WallPoint {
    Vec3 position;
    std::uint32_t run = 0;
};

struct Checkpoint {
    float ax = 0, az = 0, bx = 0, bz = 0;
    float distance = 0;
    float nx = 0, nz = 0, d = 0;
};

// One 32-bit word: segment in the low half, triangle in the high half.
struct RoadGridRef {
    std::uint16_t segment = 0;
    std::uint16_t triangle = 0;
};
static_assert(sizeof(RoadGridRef) == 4);

struct RoadGridGroup {
    std::uint16_t segment = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

struct RoadGrid {
    std::vector<float> xs;
    std::vector<float> zs;
    std::vector<std::uint32_t> cell_refs;    // first reference of each cell, then the total
    std::vector<RoadGridRef> refs;
    std::vector<std::uint32_t> cell_groups;  // first group of each cell, then the total
    std::vector<RoadGridGroup> groups;
};

struct Road {
    std::int32_t head_int = 0;
    float head_real = 0;
    std::vector<RoadMarker> markers;
    std::vector<GridSlot> grid_slots;
    std::vector<RoadSegment> segments;
    std::vector<WallPoint> wall_points;
    std::vector<std::vector<Vec3>> walls;
    std::vector<Checkpoint> checkpoints;
    float head_real2 = 0;
    std::uint16_t closed = 0;
    RoadGrid grid;        // the triangle grid: items are triangles of their segment
    RoadGrid second_grid; // the wall grid: items are wall point indexes
    std::vector<std::uint16_t> lead_words;
    std::array<std::uint32_t, 32> slot_words{};
    std::uint32_t slot_pointer_mask = 0;
    std::uint32_t base = 0;

    Road() = default;
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;
    Road(Road&&) noexcept = default;
    Road& operator=(Road&&) noexcept = default;
    ~Road() = default;

    static Road parse(std::span<const std::uint8_t> bytes);

    std::uint64_t triangle_count() const;
    // The highest surface at (x, z) not above the ceiling; the first of equal heights wins.
    // Writes the triangle's flags word through `flags` when it answers.
    std::optional<float> height_at(float x, float z, float ceiling, std::uint32_t* flags = nullptr) const;
    // Midpoints of the checkpoint lines by distance, set on the road (0 where there is none).
    std::vector<Vec3> centre_line() const;
};

} // namespace torv::course
