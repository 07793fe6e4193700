#pragma once

// Byte builders for the engine layer's course data, written from the formats' layouts
// independently of the readers: VXRW road blocks, AI lines sections and "Vls0" visibility
// tables. Engine course files use course_file() of course_files.h with 48 entries. Pure code
// without GoogleTest, so benchmarks and the fuzz seed maker can use them too.

#include "tests/support/course_files.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

// A VXRW road block. bytes() lays out the header, markers, grid slots, the lead words (when
// any), the segment table, then per segment its vertices, triangles and checkpoint list, then
// the wall points, checkpoints and the two grids.
struct Vxrw {
    struct Vertex {
        float x = 0, y = 0, z = 0;
        std::uint32_t word = 0;
    };
    struct Triangle {
        std::uint16_t i0 = 0, i1 = 0, i2 = 0;
        std::uint32_t surface = 0, flags = 0;
    };
    struct Segment {
        std::vector<Vertex> vertices;
        std::vector<Triangle> triangles;
        std::vector<std::uint16_t> links;   // written up to 20; the link count is links.size()
        std::int32_t link_count = -1;        // overrides the written link count when not negative
        std::vector<std::uint16_t> checkpoint_list;  // written with its count; offset 0 when empty
    };
    struct Group {
        std::uint16_t segment = 0;
        std::vector<std::uint16_t> triangles;
    };
    struct Grid {
        std::vector<float> xs, zs;
        std::vector<std::vector<Group>> cells;  // (xs - 1) x (zs - 1) lists
    };
    struct Layout {
        std::size_t markers = 0, grid_slots = 0, segments = 0, wall_points = 0, checkpoints = 0;
        std::vector<std::size_t> vertex_tables, triangle_tables, checkpoint_lists;
        std::size_t grid = 0, second_grid = 0;  // 0: none
    };

    std::uint32_t base = 0;
    std::int32_t head_int = 0;
    float head_real = 0, head_real2 = 0;
    std::uint16_t closed = 0;
    std::vector<std::pair<std::uint32_t, float>> markers;
    std::vector<std::array<float, 4>> grid_slots;
    std::vector<Segment> segments;
    std::vector<std::pair<std::array<float, 3>, std::uint32_t>> wall_points;
    std::vector<std::array<float, 8>> checkpoints;  // ax, az, bx, bz, distance, nx, nz, d
    Grid grid, second_grid;                          // written when they have cells
    std::vector<std::uint16_t> lead_words;
    std::array<std::uint32_t, 4> counts_80{};        // the u32 words at 80, 84, 88, 92

    CourseBytes bytes(Layout* layout = nullptr) const;
};

// A road of `columns` x `rows` squares of `size` (two triangles each) from (x0, z0), cut into
// `segment_count` strips along x, with the height y = slope_x * x + slope_z * z + base_height
// and triangle flags counting up from 0.
Vxrw flat_vxrw(int columns, int rows, float size, int segment_count = 1, float x0 = 0, float z0 = 0, float slope_x = 0,
               float slope_z = 0, float base_height = 0);

// A closed road of `segments` linked strips of 10 x `depth` along x from 0, height `height`,
// surface 3; a checkpoint at each strip's start, the lap 10 per strip, and a grid of one cell
// per strip. The lap starts at the start of strip `start`: a checkpoint's distance is x less
// 10 x `start`, plus the lap below 0 (with `start` 0 the distance is x).
Vxrw strip_vxrw(int segments = 4, float depth = 10, float height = 2, int start = 0);
// The same road inside one closed wall along its four edges (course x 0..10 segments, z 0..depth),
// facing in: walls 0 to 3 run from (0, 0) to (0, depth), (end, depth), (end, 0) and back. Each
// strip holds its two triangles twice; the first grid names the first two, and the second grid
// (the wall grid, of the same cells) names all four walls in each cell. A car driven along x
// across the start of strip `start` gains a lap.
Vxrw walled_strip_vxrw(int segments = 4, float depth = 10, float height = 2, int start = 0);

// A closed road that loops in space: `segments` flat quads of height `height` and `width` m
// across round a circle about the origin, whose centre line is a polygon of 10 m sides, so the
// lap is 10 per segment. It runs with the angle growing from +x towards +z; a checkpoint at each
// segment's start (its ends ordered left, right across the way), the lap starting at segment
// `start`; every segment linked to both neighbours round the loop, and a grid of one cell
// listing every triangle. With `places`, that many grid slots behind the line, 8 m apart along
// the lap and 2 m either side of the centre line in turn, each heading along the way.
Vxrw ring_vxrw(int segments = 40, float width = 16, float height = 0, int start = 0, int places = 0);

// A flat_vxrw road of columns x rows squares of 4 m from (-300, -200) in `segments` strips,
// heights jittered, with a cell grid of 2 x 2 squares whose cells list their triangles grouped
// by segment and one gate a column: a large road with real mantissas for the timings.
CourseBytes gridded_road(int columns, int rows, int segments);

// One point of an AI line as stored: raw words.
struct AiLinePoint {
    std::uint32_t flags = 0;
    std::int32_t x = 0, z = 0;  // 1/4096; x with the opposite sign of the host x
    std::uint32_t aux = 0;
    std::int32_t radius = 0;    // 1/4096
    std::int32_t heading = 0;   // 4096 a turn
};
// A host point (x, z) and radius in the stored units.
AiLinePoint ai_point(float x, float z, float radius = 0, bool arc = false);
// An AI lines section of `version` 7 or 8 with up to seven lines (empty lines get offset 0);
// word 0 is the section's own length.
CourseBytes ai_lines_section(const std::vector<std::vector<AiLinePoint>>& lines, std::uint32_t version = 7,
                             const std::string& name = "");

// A "Vls0" visibility table; each sample and each set is written once.
struct VisibilityTable {
    struct Sample {
        float x = 0, y = 0, z = 0;
        std::uint32_t set = 0;  // index into sets
    };
    std::uint16_t columns = 1, rows = 1;
    float x0 = 0, z0 = 0, sx = 1, sz = 1;
    std::vector<std::vector<std::uint32_t>> cells;  // sample indices per cell, row by row
    std::vector<Sample> samples;
    std::vector<std::vector<std::uint16_t>> sets;

    CourseBytes bytes() const;
};

// Leaves out of `road` the triangles whose centre lies inside the box [x0, x1] x [z0, z1]
// (a hole in the ground); call before giving it a grid.
void cut_hole(Vxrw& road, float x0, float z0, float x1, float z1);

// Gives `road` a grid of breakpoints xs by zs whose every cell lists every triangle, one
// group a segment.
void cover_every_triangle(Vxrw& road, std::vector<float> xs, std::vector<float> zs);

} // namespace kelv::test
