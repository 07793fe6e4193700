#pragma once

// Writers of car model files of the third game's format and their pieces for tests, benchmarks
// and fuzz seeds: info blocks ("VXCI"), tyre blocks ("VXTR"), wheel model files ("VXTW"), the
// whole file with its 64-byte header, shaped rims and brake parts files ("VXBR"). Models and
// texture sets come from Vxm1Builder and Tex1Builder. Pure code (no test framework).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelv::test {

using Bytes = std::vector<std::uint8_t>;

// One brake record as stored: caliper number, disc number, radius, offset, angle in degrees.
struct StoredBrake {
    std::int32_t caliper = 0;
    std::int32_t disc = 0;
    float radius = 0;
    float offset = 0;
    float degrees = 0;
};

struct CarInfoSpec {
    std::vector<std::array<float, 3>> sparks;
    std::optional<std::uint32_t> spark_count;  // written instead of sparks.size()
    std::optional<std::uint32_t> spark_offset; // written instead of where the entries go
    StoredBrake front;
    StoredBrake rear;
    std::uint32_t size = 112;                  // at least; the spark entries follow
};
Bytes vxci_block(const CarInfoSpec& spec);

// "VXTR", tread count at 16, flags at 20, exponent at 24, the texture set's offset at 28 (the
// set follows at 32; no set writes offset 0).
Bytes vxtr_block(std::uint32_t tread_count, std::uint32_t flags, float exponent, const Bytes& texture_set = {});

// "VXTW" with the model block at 32 and its end word.
Bytes vxtw_file(const Bytes& vxm1, std::uint32_t header = 0);

struct CarModelLayout {
    std::uint32_t info = 0, model = 0, tyre = 0, wheel = 0, end = 0;
};
// Header, then the four blocks in order; `end_word` 0 leaves the header's end 0.
Bytes car_model_file(const Bytes& info, const Bytes& model, const Bytes& tyre, const Bytes& wheel, bool end_word = true,
                     CarModelLayout* layout = nullptr);

// A single-node VXM1 model drawing the triangles of `strips` (each a strip of positions) with
// normals along +x and texture coordinates; with a texture set, every strip draws its texture
// `texture` (0 unless given).
struct StripMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;  // empty: all 0
    std::uint16_t texture = 0;              // the picture of the set it draws
};
Bytes strip_model(const std::vector<StripMesh>& strips, const Bytes& texture_set = {});

// A VXM1 model whose node i draws the strips of nodes[i], one chunk each; with a texture set,
// every strip draws its own texture of the set.
Bytes node_model(const std::vector<std::vector<StripMesh>>& nodes, const Bytes& texture_set = {});

// A single-node VXM1 model whose level-of-detail switch draws levels[i] at level i.
Bytes level_model(const std::vector<StripMesh>& levels, const Bytes& texture_set = {});
// The same with level i drawing every strip of levels[i], one chunk each.
Bytes level_model(const std::vector<std::vector<StripMesh>>& levels, const Bytes& texture_set = {});

// The rim file with a shape header.
Bytes shaped_rim(const Bytes& rim, float depth, float dish, float lip);

struct BrakeFileSpec {
    std::int32_t disc_base = 0;
    std::int32_t caliper_base = 0;
    std::int32_t glow = 0;
    std::vector<std::uint32_t> discs;                  // flags per disc
    std::vector<std::array<float, 4>> calipers;        // a, b, c, d
    std::uint32_t disc_tail = 0;                       // extra bytes after the disc entries
    Bytes texture_set;
};
Bytes vxbr_file(const BrakeFileSpec& spec);

// Five brake pictures (plain_texture_set(5)): discs 0 and 1 (the first flagged 1), calipers 2
// and 3, the glow 4.
BrakeFileSpec five_picture_brakes();

// A Tex1 set of `count` 4 x 4 opaque pictures, picture i of the colour 0x80000000 | colour(i).
Bytes plain_texture_set(std::uint32_t count);

// A Tex1 set of two 8 x 8 4-bit textures over one colour table, with a paint table of one
// variant per colour (at most 15): texture `body` shows colour k in shades (colour-table row
// k + 1) in variant k, the other texture keeps its grey shades (row 0) in every variant.
// Variant 0 is the set as stored; the header is 40 bytes.
Bytes painted_texture_set(const std::vector<std::uint32_t>& colours, std::uint16_t body = 0);

// A car file whose body draws texture 0 of `texture_set` under a triangle across the whole
// picture and texture 1 under the corner triangle (0, 0) (0.5, 0) (0, 0.5), normals along +x.
Bytes two_texture_car(const Bytes& texture_set);

} // namespace kelv::test
