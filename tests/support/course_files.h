#pragma once

// Byte builders for the fourth game's course data, written from the formats' layouts
// independently of the readers: course files with numbered sections, RNW4 road sections and
// drivers' files with both line layouts. Pure code without GoogleTest, so benchmarks and the
// fuzz seed maker can use them too.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

using CourseBytes = std::vector<std::uint8_t>;

void set_u32(CourseBytes& bytes, std::size_t at, std::uint32_t value);
void set_u16(CourseBytes& bytes, std::size_t at, std::uint16_t value);
void set_f32(CourseBytes& bytes, std::size_t at, float value);
std::uint32_t get_u32(const CourseBytes& bytes, std::size_t at);
CourseBytes bytes_of(const std::string& text);

// A course file: a table of `entries` words (48 or 64), then the sections in ascending number.
CourseBytes course_file(const std::map<int, CourseBytes>& sections, int entries = 48);
// An environment block of 64 bytes: "Env0", the colour scale at 56 and the multiply value at 60.
CourseBytes env0_block(float color_scale, float multiply);
// An environment block of any size: "Env0", the flags word at 0x10, then the given floats and
// words at their offsets (bytes past `size` are cut off); zeros elsewhere, but for a neutral
// multiply value (1.0 at 60) and no fog (fog factor 1.0 at 0x74) of the renderer's default
// clear colour (0.1, 0.11, 0.14 at 0x60, alpha 1.0 at 0x70) unless the floats set them.
struct Env0 {
    std::size_t size = 2540;
    std::uint32_t flags = 0;
    std::map<std::size_t, float> floats;
    std::map<std::size_t, std::uint32_t> words;
    CourseBytes bytes() const;
};

// An RNW4 section. bytes() lays the header out, then every table in header order.
struct Rnw4 {
    struct Vertex {
        float x = 0, y = 0, z = 0;
        std::int16_t lamp_start = -1;
        std::uint8_t light = 0, second_light = 0;
    };
    struct Triangle {
        std::uint16_t a = 0, b = 0, c = 0;
        std::uint8_t surface = 0, flags = 0;
        std::uint32_t wall_refs = 0;
    };
    struct Cluster {
        std::vector<std::uint16_t> triangles;
        std::uint16_t value_at_2 = 0, value_at_4 = 0;
    };
    struct Wall {
        float x = 0, y = 0, z = 0;
        std::int16_t link = -1;
        std::uint8_t kept0 = 0, kept1 = 0;
    };
    struct Lamp {
        std::uint32_t kind = 0;
        std::array<float, 3> direction{}, position{};
        float positional = 0;
    };

    std::array<std::uint32_t, 5> header{};
    std::array<float, 3> bounds_min{}, bounds_max{};
    std::vector<std::array<float, 4>> places, second_places;
    std::vector<std::array<float, 10>> checkpoints;
    std::vector<std::uint16_t> index_list_1;
    std::vector<Lamp> lamps;
    std::vector<std::int16_t> lamp_refs;
    std::uint16_t lamps_per_vertex = 0;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<Cluster> clusters;
    std::uint16_t depth = 0;
    std::vector<std::uint8_t> tree;  // written when not empty; its offset stays 0 otherwise
    std::vector<Wall> walls;
    std::vector<std::int16_t> wall_list;

    CourseBytes bytes() const;
};

// Header fields of an RNW4 section, for tests that damage one.
namespace rnw4 {
inline constexpr std::size_t kPlaceCount = 58, kCheckpointCount = 60, kIndexCount = 62, kLampCount = 64,
                             kLampRefCount = 66, kVertexCount = 70, kTriangleCount = 72, kClusterCount = 74,
                             kDepth = 76, kWallCount = 78, kLampsPerVertex = 80, kSecondPlaceCount = 82;
inline constexpr std::size_t kPlaces = 92, kCheckpoints = 96, kIndexList = 100, kLamps = 104, kLampRefs = 108,
                             kVertices = 116, kTriangles = 120, kClusters = 124, kTree = 128, kWalls = 132,
                             kWallListCount = 136, kWallList = 140, kSecondPlaces = 144;
} // namespace rnw4

// Marks the road's triangles that lie wholly inside the box (x and z from, x and z to) with
// the stop-box bit (flags bit 2); an empty box marks none.
void mark_stop_box(Rnw4& road, const std::array<float, 4>& box);

// A flat road: a grid of columns x rows squares of `size` (two triangles each) starting at
// (x0, z0), with the height y = slope_x * x + slope_z * z + base. No clusters, no tree.
Rnw4 flat_road(int columns, int rows, float size, float x0 = 0, float z0 = 0, float slope_x = 0, float slope_z = 0,
               float base = 0);

// flat_road winds its triangles so that (b - a) x (c - a) points down; this swaps b and c of
// every triangle, for queries that take only upward faces.
void face_up(Rnw4& road);

// Gives the road a balanced tree of `depth` levels that halves its box (code 31) along x and
// z in turn, and 2^depth clusters listing the triangles within half a unit of each leaf's box.
void add_clusters(Rnw4& road, int depth);

// A race road for simulation tests: a flat face-up road at height 0 over x 0 to 64 and z 0 to
// 320 (8-unit squares), clusters two levels deep, gates across it every 40 units along z
// (distance = z), and the given start places (x, y, z, heading).
Rnw4 start_road(const std::vector<std::array<float, 4>>& places);

// A road for racing-line tests, 64 wide (x 0 to 64) and 320 long (z 0 to 320) in 4-unit
// squares, gates every 40 units (distance = z): flat to z 80, a hill rising to 8.0 at its crest
// at z 160 and falling back to 0 at z 240, a bank (y = 0.1 (x - 32)) from z 240 to 280 on
// surface 3 with flags 3, and no road from z 296 to 304. Second places (pit places) at
// (56, 0, 200, 0.5) and (56, 0, 212, -0.5).
Rnw4 line_road();

// A ring course on a flat face-up road at height 0 (4-unit squares covering the ring): `gates`
// checkpoints evenly round a circle of `radius` about the origin, edges `half_width` inside and
// outside, distance = radius x angle from (radius, 0, 0), counter-clockwise seen from above.
// Its lap length is left 0, as an RNW4 road gives it.
Rnw4 ring_road(float radius, int gates, float half_width);

// A point of a stadium's middle line: its place (x, z) and the unit normal pointing out of the
// loop.
struct StadiumPoint {
    float x = 0, z = 0, out_x = 0, out_z = 0;
};
// The middle line of a stadium of half circles of `radius` joined by straights of `straight`,
// `along` metres from its start (radius, 0, 0), the way its gates run: down the straight
// x = radius towards -z, round the half circle about (0, 0, -straight / 2), back along
// x = -radius, round the other half circle and up to the start. Its lap is
// 2 straight + 2 pi radius; with straight 0 it is the ring of `radius`.
StadiumPoint stadium_point(float radius, float straight, double along);
// That stadium's lap: 2 straight + 2 pi radius.
double stadium_lap(float radius, float straight);
// How far (x, z) lies off that middle line, outwards above 0: along the straights (|z| up to
// straight / 2) from x = +-radius, round the bends from the circle about (0, +-straight / 2).
float off_stadium_line(float radius, float straight, float x, float z);
// A stadium course on a flat face-up road at height 0 (4-unit squares covering it): `gates`
// checkpoints evenly along its middle line, edges `half_width` inside and outside, distance =
// the way along the line from the start. Its lap length is left 0, as an RNW4 road gives it.
Rnw4 stadium_road(float radius, float straight, int gates, float half_width);

struct AiPoint {
    std::uint8_t flag0 = 0, flag1 = 0, flag2 = 0;
    float x = 0, z = 0, radius = 0, heading = 0;  // ADLN: as is; fixed-point: x 4096, heading in units
    std::uint32_t aux = 0;
};
// An "ADLN" lines section: `line_count` table entries, lines[i] at entry i; an empty line
// gets offset 0.
CourseBytes adln_lines(const std::vector<std::vector<AiPoint>>& lines, std::uint32_t line_count);
// A fixed-point lines section (word 1 is 8, word 0 its own length): up to eight lines; empty
// lines get offset 0. Headings are written as 16-bit units, coordinates as 1/4096.
CourseBytes fixed_lines(const std::vector<std::vector<AiPoint>>& lines);
// A drivers' file: the 128-byte table, then the sections in ascending number.
CourseBytes drivers_file(const std::map<int, CourseBytes>& sections);

} // namespace kelv::test
