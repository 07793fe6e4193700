/*
 * Checks how CourseMap::parse turns the bytes of a map section into a picture and a placement, and
 * how map uses that placement to turn course coordinates into pixels. Damage is handled in two
 * stages: a bad header leaves the default values, while a bad scale or picture set loses the
 * picture but keeps the origin. The damaged inputs start from one small section and are changed by
 * one step each.
 */
#include "game/race/hud/course_map.h"

#include "tests/support/tex1_builder.h"
#include "tests/support/vxcm_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using kelv::race::CourseMap;
using namespace kelv::test;

// An outline of 16 x 8 whose texel tells its place: red x, green y, alpha opaque.
std::vector<std::uint8_t> outline() {
    // The sizes are powers of two, 2^4 by 2^3. x fills the low byte and y the next, so a swapped
    // axis or a wrong row length shows up in the texel.
    return outline_set(4, 3, [](std::uint32_t x, std::uint32_t y) { return x | y << 8 | 0x80000000u; });
}

TEST(CourseMap, OutlineAndHeader) {
    // The set starts at 64 instead of right after the 48-byte header, so parse has to follow the
    // stored offset.
    const auto bytes = vxcm_section({10, -20, 0.5f, 90, outline(), 64});
    const CourseMap map = CourseMap::parse(bytes);
    ASSERT_EQ(map.picture.width, 16u);
    ASSERT_EQ(map.picture.height, 8u);
    ASSERT_EQ(map.picture.pixels.size(), 128u);
    // Row 3, column 5 in row order. The check below masks off the upper half, so it does not
    // depend on how alpha is stored.
    const std::uint32_t texel = map.picture.pixels[3 * 16 + 5];
    EXPECT_EQ(texel & 0xFFFF, 5u | 3u << 8);
    EXPECT_EQ(map.origin_x, 10.0f);
    EXPECT_EQ(map.origin_y, -20.0f);
    EXPECT_EQ(map.scale, 0.5f);
    EXPECT_EQ(map.rotation, 90.0f);
    // A quarter turn: a point 4 units along the first axis lands 2 pixels down from the centre.
    float u = 0, v = 0;
    // Offset (4, 0) times scale 0.5 is (2, 0), a quarter turn makes it (0, 2), and the picture's
    // centre (8, 4) brings it to (8, 6). The second point turns (0, 2) into (-2, 0) and ends at
    // (6, 4).
    map.map(14, -20, u, v);
    EXPECT_NEAR(u, 8.0f, 1e-5f);
    EXPECT_NEAR(v, 6.0f, 1e-5f);
    map.map(10, -16, u, v);
    EXPECT_NEAR(u, 6.0f, 1e-5f);
    EXPECT_NEAR(v, 4.0f, 1e-5f);
}

struct MapCase {
    std::string name;
    // A function, so the bytes are built when the case runs.
    std::function<std::vector<std::uint8_t>()> bytes;
    bool header; // the header values are taken
};

class DamagedMap : public ::testing::TestWithParam<MapCase> {};

// Every case keeps the map usable: no picture, header values as told.
TEST_P(DamagedMap, NoPicture) {
    const CourseMap map = CourseMap::parse(GetParam().bytes());
    EXPECT_EQ(map.picture.width, 0u);
    EXPECT_TRUE(map.picture.pixels.empty());
    EXPECT_EQ(map.origin_x, GetParam().header ? 3.0f : 0.0f);
    if (!GetParam().header) {
        EXPECT_EQ(map.scale, 1.0f);
        EXPECT_EQ(map.rotation, 0.0f);
    }
}

// The section is taken by value, so a change never reaches kGood and the cases stay independent.
std::vector<std::uint8_t> with(VxcmSection s, const std::function<void(VxcmSection&)>& change) {
    change(s);
    return vxcm_section(s);
}

// Has no picture set. Cases that damage something else add outline() first, so that the lost
// picture comes from the named damage and not from a missing set.
const VxcmSection kGood{3, 4, 2, 0, {}, 48};

const MapCase kMapCases[] = {
    {"empty", [] { return std::vector<std::uint8_t>{}; }, false},
    {"short_header", [] { auto b = with(kGood, [](auto&) {}); b.resize(47); return b; }, false},
    {"foreign_magic", [] { auto b = with(kGood, [](auto& s) { s.set = outline(); }); b[0] = 'X'; return b; }, false},
    {"scale_zero", [] { return with(kGood, [](auto& s) { s.scale = 0; s.set = outline(); }); }, true},
    {"scale_negative", [] { return with(kGood, [](auto& s) { s.scale = -1; s.set = outline(); }); }, true},
    {"scale_nan", [] { return with(kGood, [](auto& s) { s.scale = std::nanf(""); s.set = outline(); }); }, true},
    {"no_set", [] { return with(kGood, [](auto&) {}); }, true},
    {"offset_below_48", [] {
         auto b = with(kGood, [](auto& s) { s.set = outline(); });
         // Bytes 40 to 43 hold the set's offset; 44 would place the set inside the header.
         poke_u32(b, 40, 44);
         return b;
     }, true},
    {"offset_near_2_32", [] {
         auto b = with(kGood, [](auto& s) { s.set = outline(); });
         // Added in 32 bits, this offset and the 64 bytes of a set header wrap round to 48, which
         // would look in range.
         poke_u32(b, 40, 0xFFFFFFF0u);
         return b;
     }, true},
    {"set_shorter_than_64", [] { auto b = with(kGood, [](auto& s) { s.set = outline(); }); b.resize(48 + 63); return b; }, true},
    {"set_cut", [] { auto b = with(kGood, [](auto& s) { s.set = outline(); }); b.resize(b.size() - 100); return b; }, true},
    {"foreign_set", [] {
         auto b = with(kGood, [](auto& s) { s.set = outline(); });
         // With the offset at 48 this is the first byte of the set, so the section header stays
         // valid.
         b[48] = 'X';
         return b;
     }, true},
    {"set_without_textures", [] {
         Tex1Builder empty;
         auto set = empty.build();
         // Padded to at least 64 bytes so that the missing texture, not a short set, is what costs
         // the picture.
         set.resize(std::max<std::size_t>(set.size(), 64), 0);
         return with(kGood, [&](auto& s) { s.set = set; });
     }, true},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedMap, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return info.param.name; });

TEST(CourseMap, HugePictureDecodesBounded) {
    // A texture of 2^10 x 2^10 whose data is cut: the decoder reads what is there or nothing.
    auto set = outline_set(10, 10, [](std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    set.resize(set.size() / 2);
    const CourseMap map = CourseMap::parse(vxcm_section({0, 0, 1, 0, set, 48}));
    EXPECT_LE(map.picture.pixels.size(), 1024u * 1024u);
    // A partial or an empty picture is accepted, but the pixel count has to match the size, or
    // code indexing by width and height would leave the buffer.
    EXPECT_EQ(map.picture.pixels.size(), std::size_t(map.picture.width) * map.picture.height);
}

TEST(CourseMap, MovedMapKeepsItsPicture) {
    CourseMap a = CourseMap::parse(vxcm_section({1, 2, 1, 0, outline(), 48}));
    CourseMap b;
    b = std::move(a);
    EXPECT_EQ(b.picture.width, 16u);
    EXPECT_EQ(b.picture.pixels.size(), 128u);
    EXPECT_EQ(b.origin_y, 2.0f);
}

} // namespace
