/*
 * Builds small VXM1 containers in memory, decodes their single packet and compares the vertices,
 * strips and flags, or the error text, with expected values. A VifWriter gathers the packet's VIF
 * commands, packet_model wraps them in a container and parses it, and Model::decode or
 * decode_error runs the decoder on the result. Bytes placed after the packet stand for a skin
 * block, which supplies the vertices when the packet holds only strip lengths.
 */
#include "engine/gs/vxm1.h"

#include "tests/support/format_error.h"
#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace torv::vxm1;
using kelv::test::error_of;
using kelv::test::unpack_code;
using kelv::test::VifWriter;
using kelv::test::Vxm1Builder;
using Bytes = std::vector<std::uint8_t>;
using V3 = std::array<float, 3>;
using C4 = std::array<std::uint8_t, 4>;

struct Model {
    Bytes bytes;
    Vxm1 vxm1;
    DecodedPacket decode(bool raw_untextured = false) const { return vxm1.decode_packet(vxm1.chunks[0].packets[0], raw_untextured); }
};

// A model of one chunk of one packet; `after` follows the packet and ends the container.
std::unique_ptr<Model> packet_model(const VifWriter& vif, const Bytes& after = {}) {
    Vxm1Builder b;
    Vxm1Builder::Chunk c;
    c.packets.push_back({vif.packet(), 0, after});
    b.chunks.push_back(c);
    Vxm1Builder::Layout l;
    auto m = std::make_unique<Model>();
    m->bytes = b.build(&l);
    // The container is cut to end right behind `after`, dropping whatever the builder laid out
    // further on. The out-of-range skin tests depend on this: with trailing bytes left in place, a
    // read past the block would still land inside the container.
    m->bytes.resize(l.packet_at[0][0] + vif.packet().size() + after.size());
    m->vxm1 = Vxm1::parse(m->bytes);
    return m;
}

std::string decode_error(const VifWriter& vif, const Bytes& after = {}, bool raw_untextured = false) {
    const auto m = packet_model(vif, after);
    return error_of([&] { m->decode(raw_untextured); });
}

const V3 kTriangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Red goes in the lowest byte and alpha in the highest: rgba(255, 128, 0, 255) is 0xFF0080FF.
// Arguments above 255 would spill into the next channel.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

TEST(Vxm1Packet, NoUnpacksGiveNothing) {
    VifWriter w;
    w.word(0x14000000u).word(0x01000404u);
    const auto d = packet_model(w)->decode();
    EXPECT_TRUE(d.vertices.empty());
    EXPECT_TRUE(d.strips.empty());
    EXPECT_EQ(d.has_colours + d.has_normals + d.has_uvs + d.has_morph + d.env_mapped, 0);
    EXPECT_EQ(d.gif_tag.prim, 0u);
    EXPECT_TRUE(packet_model(VifWriter{})->decode().vertices.empty());
}

TEST(Vxm1Packet, PositionsNeedStrips) {
    VifWriter w;
    w.positions(kTriangle);
    EXPECT_EQ(decode_error(w), "VXM1 packet strip lengths do not match vertex count");
}

TEST(Vxm1Packet, StripBlocks) {
    VifWriter w;
    const V3 seven[7] = {};
    // The first byte is the number of strips and each later byte v gives a strip of v / 3 + 2
    // vertices: 3 becomes 3 and 6 becomes 4, which together cover the seven positions.
    w.positions(seven).command(unpack_code(0, 2, 0x40, 3, true), Bytes{2, 3, 6});
    const auto d = packet_model(w)->decode();
    EXPECT_EQ(d.strips, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(d.vertices.size(), 7u);
    // A count beyond the block's vectors yields the strips it has; blocks add up.
    VifWriter more;
    const V3 eight[8] = {};
    // The first block announces nine strips but has room for one, 3 / 3 + 2 = 3 vertices. The
    // second adds 9 / 3 + 2 = 5, and 3 + 5 matches the eight positions.
    more.positions(eight).command(unpack_code(0, 2, 0x40, 2, true), Bytes{9, 3}).command(unpack_code(0, 2, 0x40, 2, true), Bytes{1, 9});
    EXPECT_EQ(packet_model(more)->decode().strips, (std::vector<std::uint32_t>{3, 5}));
}

// Three sign-extended strip values wrap a 32-bit sum to 5; five positions still do not match.
TEST(Vxm1Packet, StripSumDoesNotWrap) {
    VifWriter w;
    const V3 five[5] = {};
    // Without the fifth argument used above, 0xFF widens to 0xFFFFFFFF and gives 0xFFFFFFFF / 3 +
    // 2 = 0x55555557. Three of those make 0x100000005, whose low 32 bits are 5, so the sum must
    // not be kept in 32 bits.
    w.positions(five).command(unpack_code(0, 2, 0x40, 4), Bytes{3, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(decode_error(w), "VXM1 packet strip lengths do not match vertex count");
}

TEST(Vxm1Packet, AttributesFillTheVertices) {
    VifWriter w;
    const V3 normals[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const std::array<float, 2> uvs[3] = {{0.25f, 0.5f}, {1, 0}, {0, 1}};
    const C4 colours[3] = {{128, 64, 0, 128}, {0, 0, 0, 0}, {255, 255, 255, 255}};
    // The tag's 0x14 splits into primitive type 4 in the low three bits and the texture bit, 0x10,
    // which is what d.prim reports below.
    w.gif_tag(0x14, 3).positions(kTriangle).normals(normals).uvs(uvs).colours(colours).strips(std::vector<std::uint32_t>{3});
    const auto d = packet_model(w)->decode();
    ASSERT_EQ(d.vertices.size(), 3u);
    EXPECT_EQ(d.vertices[1].position, kTriangle[1]);
    EXPECT_EQ(d.vertices[1].normal, normals[1]);
    EXPECT_EQ(d.vertices[0].uv, uvs[0]);
    EXPECT_EQ(d.has_normals, 1);
    EXPECT_EQ(d.has_uvs, 1);
    EXPECT_EQ(d.has_colours, 1);
    EXPECT_EQ(d.env_mapped, 0);
    EXPECT_EQ(d.gif_tag.nloop, 3u);
    EXPECT_TRUE(d.gif_tag.eop);
    EXPECT_EQ(d.gif_tag.prim, 0x14u);
    EXPECT_EQ(d.prim.prim, 4u);
    EXPECT_TRUE(d.prim.tme);
    EXPECT_EQ(d.max_colour, 255u);
    EXPECT_TRUE(d.skin_weights.empty());
    EXPECT_TRUE(d.morph_vertices.empty());
}

// One set of input colours with the packed values expected back. The test body has two positions
// to share out, so a case may list at most two colours.
struct ColourCase {
    const char* name;
    std::vector<C4> colours;
    bool textured;
    bool raw_untextured;
    std::vector<std::uint32_t> expected;
    std::uint8_t full_range;
};

class Vxm1Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Vxm1Colours, FollowTheColourRule) {
    const ColourCase& c = GetParam();
    VifWriter w;
    const V3 positions[2] = {};
    w.gif_tag(c.textured ? 0x14 : 0x04).positions(std::span(positions, c.colours.size())).colours(c.colours);
    w.strips(std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.colours.size())});
    const auto d = packet_model(w)->decode(c.raw_untextured);
    ASSERT_EQ(d.vertices.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(d.vertices[i].color, c.expected[i]) << i;
    EXPECT_EQ(d.full_range_colours, c.full_range);
}

// Console-range colours are doubled with a cap at 255: 64 becomes 128 and 128 becomes 255. A
// single red of 200 leaves red, green and blue of the whole packet as stored, while alpha is still
// doubled. raw_untextured keeps the stored colour too, but just for an untextured primitive and
// without setting full_range_colours.
INSTANTIATE_TEST_SUITE_P(
    Colours, Vxm1Colours,
    ::testing::Values(ColourCase{"console_range_scaled", {{128, 64, 0, 128}, {0, 1, 2, 3}}, true, false,
                                 {rgba(255, 128, 0, 255), rgba(0, 2, 4, 6)}, 0},
                      ColourCase{"one_bright_colour_makes_all_raw", {{200, 64, 0, 128}, {128, 64, 0, 128}}, true, false,
                                 {rgba(200, 64, 0, 255), rgba(128, 64, 0, 255)}, 1},
                      ColourCase{"raw_untextured", {{128, 128, 128, 64}, {1, 2, 3, 0}}, false, true,
                                 {rgba(128, 128, 128, 128), rgba(1, 2, 3, 0)}, 0},
                      ColourCase{"raw_untextured_but_textured", {{128, 128, 128, 64}, {1, 2, 3, 0}}, true, true,
                                 {rgba(255, 255, 255, 128), rgba(2, 4, 6, 0)}, 0},
                      ColourCase{"untextured_not_raw", {{128, 128, 128, 64}, {255, 0, 0, 255}}, false, false,
                                 {rgba(128, 128, 128, 128), rgba(255, 0, 0, 255)}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vxm1Packet, NormalsInTheTexturePlaceAreEnvironmentMapped) {
    VifWriter w;
    const V3 normals[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    w.positions(kTriangle).normals(normals, 0x40).strips(std::vector<std::uint32_t>{3});
    const auto d = packet_model(w)->decode();
    EXPECT_EQ(d.env_mapped, 1);
    // The normals are filled in below although this flag stays 0, so code that wants them has to
    // look at env_mapped as well.
    EXPECT_EQ(d.has_normals, 0);
    EXPECT_EQ(d.has_uvs, 0);
    EXPECT_EQ(d.vertices[2].normal, normals[2]);
    EXPECT_EQ(d.vertices[2].uv, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(d.vertices[2].color, 0xFFFFFFFFu);
}

TEST(Vxm1Packet, SecondSetWithPositionsOnly) {
    VifWriter w;
    const V3 moved[3] = {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}};
    const C4 colours[3] = {{128, 0, 0, 128}, {0, 128, 0, 128}, {0, 0, 128, 128}};
    const std::array<float, 2> uvs[3] = {{0.5f, 0.5f}, {1, 0}, {0, 1}};
    // Address 0x20 makes this a second position set. The other attributes have no second block, so
    // each morph vertex takes them from the base vertex of the same index.
    w.positions(kTriangle).colours(colours).uvs(uvs).positions(moved, 0x20).strips(std::vector<std::uint32_t>{3});
    const auto d = packet_model(w)->decode();
    ASSERT_EQ(d.morph_vertices.size(), 3u);
    EXPECT_EQ(d.has_morph, 1);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.morph_vertices[i].position, moved[i]);
        EXPECT_EQ(d.morph_vertices[i].normal, d.vertices[i].normal);
        EXPECT_EQ(d.morph_vertices[i].uv, d.vertices[i].uv);
        EXPECT_EQ(d.morph_vertices[i].color, d.vertices[i].color);
    }
    // A full second set replaces every attribute; other formats at its places only mark it.
    VifWriter full = w;
    const C4 grey[3] = {{64, 64, 64, 128}, {64, 64, 64, 128}, {64, 64, 64, 128}};
    // Colours and normals both go to 0xA0 and both arrive, so the decoder tells blocks at one
    // address apart by their format.
    full.colours(grey, 0xA0).uvs(uvs, 0x60).normals(moved, 0xA0);
    const auto f = packet_model(full)->decode();
    EXPECT_EQ(f.morph_vertices[1].color, rgba(128, 128, 128, 255));
    EXPECT_EQ(f.morph_vertices[1].normal, moved[1]);
    VifWriter marked;
    // One four-byte value at 0x60 sets has_morph but supplies no second positions, and without
    // those no morph vertices are made.
    marked.positions(kTriangle).strips(std::vector<std::uint32_t>{3}).command(unpack_code(0, 0, 0x60, 1), Bytes(4, 0));
    const auto m = packet_model(marked)->decode();
    EXPECT_EQ(m.has_morph, 1);
    EXPECT_TRUE(m.morph_vertices.empty());
}

TEST(Vxm1Packet, AttributeCountsMustMatch) {
    VifWriter w;
    const std::array<float, 2> uvs[2] = {};
    w.positions(kTriangle).uvs(uvs).strips(std::vector<std::uint32_t>{3});
    EXPECT_EQ(decode_error(w), "VXM1 packet attribute count mismatch");
    VifWriter second;
    const V3 two[2] = {};
    second.positions(kTriangle).positions(two, 0x20).strips(std::vector<std::uint32_t>{3});
    EXPECT_EQ(decode_error(second), "VXM1 packet attribute count mismatch");
}

// Spreads two seeds over a vertex so its fields can be recognised: skin_vertex(3, 30) has position
// 3, 4, 5, normal 0, 0, 3 and weights 30 to 33.
Vxm1Builder::SkinVertex skin_vertex(float x, std::uint32_t w) { return {{x, x + 1, x + 2}, {0, 0, x}, {w, w + 1, w + 2, w + 3}}; }

// A packet with strip lengths and no positions sends the decoder to the bytes behind the packet
// for its vertices.
VifWriter strips_only(std::uint32_t n) {
    VifWriter w;
    w.strips(std::vector<std::uint32_t>{n});
    return w;
}

TEST(Vxm1Packet, SkinnedVerticesFollowThePacket) {
    // The block states three vertices in total, and the flag closing each group says whether
    // another follows. Group 7 brings one vertex and group 9 two, so the weights repeat the group
    // per vertex: 7, 9, 9. Place 0x80 makes these ordinary normals.
    const Bytes block = Vxm1Builder::skin_block(3, 0x80, {{7, {skin_vertex(1, 10)}, true}, {9, {skin_vertex(2, 20), skin_vertex(3, 30)}, false}});
    const auto d = packet_model(strips_only(3), block)->decode();
    ASSERT_EQ(d.vertices.size(), 3u);
    EXPECT_EQ(d.vertices[2].position, (V3{3, 4, 5}));
    EXPECT_EQ(d.vertices[2].normal, (V3{0, 0, 3}));
    EXPECT_EQ(d.has_normals, 1);
    ASSERT_EQ(d.skin_weights.size(), 3u);
    EXPECT_EQ(d.skin_weights[0].group, 7u);
    EXPECT_EQ(d.skin_weights[1].group, 9u);
    EXPECT_EQ(d.skin_weights[2].weights, (std::array<std::uint32_t, 4>{30, 31, 32, 33}));
    // Normals to the texture-coordinate place.
    const Bytes env = Vxm1Builder::skin_block(3, 0x40, {{7, {skin_vertex(1, 0), skin_vertex(2, 0), skin_vertex(3, 0)}, false}});
    EXPECT_EQ(packet_model(strips_only(3), env)->decode().env_mapped, 1);
}

TEST(Vxm1Packet, SkinBlockErrors) {
    const std::vector<Vxm1Builder::SkinVertex> two = {skin_vertex(1, 0), skin_vertex(2, 0)};
    const std::vector<Vxm1Builder::SkinVertex> three = {skin_vertex(1, 0), skin_vertex(2, 0), skin_vertex(3, 0)};
    Bytes cut_last = Vxm1Builder::skin_block(3, 0x80, {{1, three, false}});
    cut_last.pop_back();
    // The first four blocks end in the strip-length error. The others fail as skin data: a
    // continuation flag with nothing behind it, a group of kind 5, two vertices offered where one
    // is still missing, and a last record one byte short.
    struct Case {
        const char* name;
        Bytes block;
        const char* text;
    } cases[] = {
        {"groups end early", Vxm1Builder::skin_block(3, 0x80, {{1, two, false}}), "VXM1 packet strip lengths do not match vertex count"},
        {"count differs", Vxm1Builder::skin_block(4, 0x80, {{1, three, false}}), "VXM1 packet strip lengths do not match vertex count"},
        {"unknown place", Vxm1Builder::skin_block(3, 0x60, {{1, three, false}}), "VXM1 packet strip lengths do not match vertex count"},
        {"no block", Bytes{3, 0}, "VXM1 packet strip lengths do not match vertex count"},
        {"header past the end", Vxm1Builder::skin_block(3, 0x80, {{1, two, true}}), "VXM1 skin block out of range"},
        {"wrong kind", Vxm1Builder::skin_block(3, 0x80, {{1, three, false, 5}}), "VXM1 skin group out of range"},
        {"more than missing", Vxm1Builder::skin_block(3, 0x80, {{1, two, true}, {1, two, false}}), "VXM1 skin group out of range"},
        {"records past the end", cut_last, "VXM1 skin group out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(strips_only(3), c.block), c.text) << c.name;
}

TEST(Vxm1Packet, VifErrorsPassThrough) {
    VifWriter w;
    w.word(0x12000000u);
    EXPECT_EQ(decode_error(w), "unknown VIF command 0x12");
    VifWriter direct;
    // The packet ends with this word. Its low bits are zero, yet a payload is expected, so zero
    // there does not mean that no data follows.
    direct.word(0x50000000u);
    EXPECT_EQ(decode_error(direct), "VIF payload past end of packet");
}

} // namespace
