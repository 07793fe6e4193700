/*
 * Checks how sun, fog and light settings are decoded from a binary Env0 block and then turned into
 * lighting values. Decoding depends on size: a block needs the right magic and at least 2540 bytes
 * to count at all, and later rows are read only when the block is long enough to hold them, with
 * defaults standing in otherwise. The remaining tests fill SunParams by hand and check the light
 * scale, the sun's direction and the lights handed to car and course drawing. Many comparisons are
 * exact or bit for bit, so a change in rounding or in evaluation order can fail them.
 */
#include "engine/race/sun_params.h"

#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using torv::race::SunParams;
using kelv::test::Env0;

// The bytes are held in a local because the parser is given a view of them, and only the parsed
// result leaves the function.
SunParams read(const Env0& e) {
    const auto bytes = e.bytes();
    return SunParams::from_env0(bytes);
}

// The values a rejected block must leave behind. Several are not zero, so a parser that merely
// cleared the structure would fail here.
void expect_defaults(const SunParams& s) {
    EXPECT_FALSE(s.valid);
    EXPECT_FALSE(s.shadow_valid);
    EXPECT_EQ(s.glare_intensity, 0.5f);
    EXPECT_EQ(s.fog_factor, 1.0f);
    EXPECT_EQ(s.first_light_direction.x, 0.3f);
    EXPECT_EQ(s.first_light_direction.y, 0.85f);
    EXPECT_EQ(s.first_light_direction.z, 0.35f);
    EXPECT_EQ(s.view_pair[0], 4.0f);
    EXPECT_EQ(s.view_pair[1], 0.25f);
    for (std::int32_t f : s.billboard_flags) EXPECT_EQ(f, -1);
    for (const auto& p : s.light_scale_pairs) {
        EXPECT_EQ(p[0], 1.0f);
        EXPECT_EQ(p[1], 1.0f);
    }
    EXPECT_EQ(s.view_distance, 1000.0f);
    EXPECT_EQ(s.car_lights[0].tail[1], 180.0f);
    EXPECT_EQ(s.car_lights[0].tail[2], 1.0f);
    EXPECT_EQ(s.car_lights[0].tail[8], 1.0f);
    EXPECT_EQ(s.car_light_mask, 0u);
}

// A block with a marker value in every sized row, so each size shows which rows it read.
Env0 marked(std::size_t size, std::uint32_t flags = 0) {
    Env0 e;
    e.size = size;
    e.flags = flags;
    e.floats = {{0x9CC, 2.0f},  {0x74, 3.0f},   {0xAA4, 5.0f},  {0xA78, 6.0f},
                {0xAC8, 0.25f}, {0xACC, 0.75f}, {0xAD0, 7.0f},  {0xAF0, 8.0f},
                {0xB40, 9.0f},  {0xB90, 10.0f}, {0xBE0, 11.0f}, {0xEF0, 12.0f},
                {0xEC0, 13.0f}, {0xD0, 14.0f}};
    e.words = {{0xF30, 5u}};
    return e;
}

// 2539 is one byte short of the smallest accepted block. The second block is long enough but has
// its fourth magic byte changed from 0 to 1, and the third is empty.
TEST(SunParams, ShortOrForeignBlocksGiveTheDefaults) {
    expect_defaults(read(marked(2539)));
    auto foreign = marked(2540).bytes();
    foreign[3] = '1';
    expect_defaults(SunParams::from_env0(foreign));
    expect_defaults(SunParams::from_env0({}));
}

// Sizes mark the end of a row, not its start: the mirror fog at 0xAA4 takes four bytes and so
// needs 2728, and the view pair at 0xEC0 takes eight and needs 3784. The pairs 3071 and 3072, and
// 3899 and 3900, show that a row lacking its last byte is not read in part.
TEST(SunParams, EachSizeReadsOnlyTheRowsItHolds) {
    struct Case {
        std::size_t size;
        bool shadow, mirror, scales, first_course;
        int course_lights;
        bool ambient, view_pair, billboards;
    };
    const Case cases[] = {
        {2540, false, false, false, false, 0, false, false, false},
        {2728, false, true, false, false, 0, false, false, false},
        {2748, true, true, false, false, 0, false, false, false},
        {2768, true, true, true, false, 0, false, false, false},
        {2780, true, true, true, true, 0, false, false, false},
        {2832, true, true, true, true, 1, false, false, false},
        {2912, true, true, true, true, 2, false, false, false},
        {3071, true, true, true, true, 3, false, false, false},
        {3072, true, true, true, true, 4, false, false, false},
        {3784, true, true, true, true, 4, false, true, false},
        {3836, true, true, true, true, 4, true, true, false},
        {3899, true, true, true, true, 4, true, true, false},
        {3900, true, true, true, true, 4, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const SunParams s = read(marked(c.size));
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.glare_intensity, 2.0f);
        EXPECT_EQ(s.fog_factor, 3.0f);
        // Offset 0xD0 feeds both the first light's direction and that of car light 0, and the 14
        // arrives without being normalised.
        EXPECT_EQ(s.first_light_direction.x, 14.0f);
        EXPECT_EQ(s.car_light_directions[0].x, 14.0f);
        EXPECT_EQ(s.mirror_fog_factor, c.mirror ? 5.0f : 1.0f);
        EXPECT_EQ(s.shadow_valid, c.shadow);
        EXPECT_EQ(s.shadow_length, c.shadow ? 6.0f : 1.0f);
        EXPECT_EQ(s.light_scale_pairs[0][0], c.scales ? 0.25f : 1.0f);
        EXPECT_EQ(s.light_scale_pairs[0][1], c.scales ? 0.75f : 1.0f);
        // The second pair has no marker, so 0 means it was read from the block and 1 means the
        // default stayed.
        EXPECT_EQ(s.light_scale_pairs[1][0], c.scales ? 0.0f : 1.0f);
        // The default direction is (0, 1, 0). Once the row is present all of it is replaced, so y
        // drops from 1 to 0.
        EXPECT_EQ(s.first_course_light_direction.x, c.first_course ? 7.0f : 0.0f);
        EXPECT_EQ(s.first_course_light_direction.y, c.first_course ? 0.0f : 1.0f);
        // These marks lie at 0xAF0, 0xB40, 0xB90 and 0xBE0, one record stride of 80 bytes apart.
        const float course_marks[] = {8.0f, 9.0f, 10.0f, 11.0f};
        for (int g = 0; g < 4; ++g) {
            // light g's ambient sits at 0xAE0 + 80 g; the marks are at +0x20, its diffuse
            const float want = g < c.course_lights ? course_marks[g] : 0.0f;
            EXPECT_EQ(s.course_light_records[static_cast<std::size_t>(g)].diffuse.x, want) << g;
        }
        // The same word at 0xAD0 also feeds first_course_light_direction, but that needs 2780
        // bytes and this record needs 2832. At 2780 the one holds 7 and the other still 0.
        EXPECT_EQ(s.course_light_records[0].direction.x, c.course_lights > 0 ? 7.0f : 0.0f);
        EXPECT_EQ(s.car_ambient.x, c.ambient ? 12.0f : 0.0f);
        EXPECT_EQ(s.view_pair[0], c.view_pair ? 13.0f : 4.0f);
        EXPECT_EQ(s.billboard_flags[0], c.billboards ? 5 : -1);
        EXPECT_EQ(s.billboard_flags[1], c.billboards ? 0 : -1);
    }
}

// Bits 0 to 3 are the car light mask, bit 10 is the sun and bits 11 to 14 are the course light
// mask, so 0x7800 shifted down by 11 gives 15.
TEST(SunParams, FlagBitsSetTheirFieldsOnly) {
    const SunParams sun = read(marked(2540, 0x0000400));
    EXPECT_TRUE(sun.sun_on);
    EXPECT_FALSE(sun.haze_on || sun.vignette_on || sun.flag7 || sun.flag8 || sun.first_light_on);
    EXPECT_EQ(sun.car_light_mask, 0u);
    EXPECT_EQ(sun.course_light_mask, 0u);

    const SunParams course = read(marked(2540, 0x7800));
    EXPECT_EQ(course.course_light_mask, 15u);
    EXPECT_FALSE(course.sun_on);
    EXPECT_EQ(course.car_light_mask, 0u);

    const SunParams car = read(marked(2540, 0x000F));
    EXPECT_EQ(car.car_light_mask, 15u);
    EXPECT_TRUE(car.first_light_on);
    EXPECT_EQ(car.course_light_mask, 0u);

    // With every bit set, both masks must still be cut to four bits.
    const SunParams all = read(marked(2540, 0xFFFFFFFFu));
    EXPECT_TRUE(all.haze_on && all.vignette_on && all.flag7 && all.flag8 && all.sun_on);
    EXPECT_EQ(all.car_light_mask, 15u);
    EXPECT_EQ(all.course_light_mask, 15u);
}

TEST(SunParams, CarLightTailsComeFromTheirOwnOffsets) {
    Env0 e;
    // Car light records start at 0xD0 and are 128 bytes apart, so light 2 starts at 0x1D0.
    const std::size_t r = 0xD0 + 128 * 2;
    // The order is not plain ascending: tail[9] comes from 0x40, ahead of all the others, so a
    // straight copy of the record's end would misplace it.
    const std::size_t offsets[14] = {0x4C, 0x50, 0x54, 0x58, 0x5C, 0x60, 0x64, 0x68, 0x6C, 0x40, 0x70, 0x74, 0x78, 0x7C};
    for (std::size_t k = 0; k < 14; ++k) e.floats[r + offsets[k]] = 100.0f + static_cast<float>(k);
    // Ambient, diffuse and specular start at 0x10, 0x20 and 0x30 in the record; checking x, y and
    // z in turn covers a different component of each.
    e.floats[r + 0x10] = 1.5f;
    e.floats[r + 0x24] = 2.5f;
    e.floats[r + 0x38] = 3.5f;
    e.words[0x9E4] = 0x7FC00001u; // a signalling-looking word copied bit for bit
    const SunParams s = read(e);
    for (std::size_t k = 0; k < 14; ++k) EXPECT_EQ(s.car_lights[2].tail[k], 100.0f + static_cast<float>(k)) << k;
    EXPECT_EQ(s.car_lights[2].ambient.x, 1.5f);
    EXPECT_EQ(s.car_lights[2].diffuse.y, 2.5f);
    EXPECT_EQ(s.car_lights[2].specular.z, 3.5f);
    EXPECT_EQ(s.env_9e4, 0x7FC00001u);
}

// Every size from empty to past the last row: no throw, and each row is read exactly from the
// size that holds it (every byte 0x41, so a read field holds the word 0x41414141).
TEST(SunParams, NoSizeThrows) {
    constexpr std::uint32_t kWord = 0x41414141u;
    // Comparing bit patterns makes the check exact, with no float tolerance or rounding involved.
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const auto field = [&](std::size_t n, std::size_t from, float fallback) { return n >= from ? kWord : bits(fallback); };
    for (std::size_t n = 0; n <= 6100; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> b(n, 0x41);
        // Sizes below four hold only part of the magic, so the loop stops at the block's end.
        for (std::size_t i = 0; i < 4 && i < n; ++i) b[i] = static_cast<std::uint8_t>("Env0"[i]);
        SunParams s;
        ASSERT_NO_THROW(s = SunParams::from_env0(b));
        const std::size_t base = 2540;
        EXPECT_EQ(s.valid, n >= base);
        EXPECT_EQ(bits(s.glare_intensity), field(n, base, 0.5f));
        EXPECT_EQ(bits(s.fog_factor), field(n, base, 1.0f));
        EXPECT_EQ(bits(s.view_distance), field(n, base, 1000.0f));
        EXPECT_EQ(s.env_9e4, n >= base ? kWord : 0u);
        EXPECT_EQ(bits(s.vignette[9]), field(n, base, 0.0f));
        EXPECT_EQ(bits(s.car_lights[3].tail[13]), field(n, base, 0.0f));
        // The filler word gives distinct masks: its low four bits are 1, and bits 11 to 14 give 8.
        EXPECT_EQ(s.car_light_mask, n >= base ? (kWord & 0xFu) : 0u);
        EXPECT_EQ(s.course_light_mask, n >= base ? ((kWord >> 11) & 0xFu) : 0u);
        EXPECT_EQ(bits(s.mirror_fog_factor), field(n, 2728, 1.0f));
        EXPECT_EQ(s.shadow_valid, n >= 2748);
        EXPECT_EQ(bits(s.shadow_level_0), field(n, 2748, 1.0f));
        EXPECT_EQ(bits(s.light_scale_pairs[2][1]), field(n, 2768, 1.0f));
        EXPECT_EQ(bits(s.first_course_light_direction.y), field(n, 2780, 1.0f));
        // The four records end at 2832, 2912, 2992 and 3072. The z of the specular colour is the
        // last component in each.
        for (std::size_t g = 0; g < 4; ++g)
            EXPECT_EQ(bits(s.course_light_records[g].specular.z), field(n, 2832 + 80 * g, 0.0f)) << g;
        EXPECT_EQ(bits(s.view_pair[1]), field(n, 3784, 0.25f));
        EXPECT_EQ(bits(s.car_ambient.z), field(n, 3836, 0.0f));
        EXPECT_EQ(static_cast<std::uint32_t>(s.billboard_flags[2]), n >= 3900 ? kWord : 0xFFFFFFFFu);
        // Stops at the first size that fails, since a wrong threshold would otherwise repeat its
        // failure over many sizes.
        if (HasFailure()) return;
    }
}

// The scale is base + (1 - base) b (1 - (1 - shade)(1 - a)) for each colour channel. With shade
// 0.2, base 0.6, a 0.3 and b 0.7 the last factor is 0.44 and the result about 0.723. Default pairs
// have base 1, which cancels the second term and gives 1 for any finite input.
TEST(SunParams, LightScaleIsTheFusedPlainForm) {
    SunParams s;
    EXPECT_EQ(s.light_scale(0.3f, 0.7f), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    s.light_scale_pairs = {{{0.2f, 0.6f}, {0.45f, 0.1f}, {0.9f, 0.33f}}};
    // The last case lies outside 0 to 1 to show that inputs are not clamped: for the first channel
    // it gives 0.6 + 0.8 x -0.2, about 0.44.
    const float cases[][2] = {{0.0f, 0.0f}, {0.3f, 0.7f}, {1.0f, 1.0f}, {0.123f, 0.987f}, {-0.5f, 2.0f}};
    for (const auto& ab : cases) {
        const auto got = s.light_scale(ab[0], ab[1]);
        for (std::size_t c = 0; c < 3; ++c) {
            const float shade = s.light_scale_pairs[c][0];
            const float base = s.light_scale_pairs[c][1];
            const float one_minus_s = 1.0f - shade;
            const float one_minus_a = 1.0f - ab[0];
            // std::fma rounds once where a separate multiply and add round twice. The last bit can
            // differ, so light_scale has to use the same steps in the same order to match.
            const float t = std::fma(-one_minus_s, one_minus_a, 1.0f);
            const float one_minus_p = 1.0f - base;
            const float k = one_minus_p * ab[1];
            const float want = std::fma(k, t, base);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want));
        }
    }
}

// Elevation lifts the direction toward +y, and azimuth turns it from +z toward -x, both in
// degrees.
TEST(SunParams, DirectionPointsTowardTheSun) {
    SunParams s;
    auto at = [&](float e, float a) {
        s.sun_elevation = e;
        s.sun_azimuth = a;
        return s.direction();
    };
    const auto up = at(90, 0);
    EXPECT_NEAR(up.x, 0, 1e-6);
    EXPECT_NEAR(up.y, 1, 1e-6);
    EXPECT_NEAR(up.z, 0, 1e-6);
    const auto ahead = at(0, 0);
    // Exact equality works at zero angles, and a negative zero also compares equal to 0. The other
    // angles need a tolerance because their radians are rounded.
    EXPECT_EQ(ahead.x, 0.0f);
    EXPECT_EQ(ahead.y, 0.0f);
    EXPECT_EQ(ahead.z, 1.0f);
    const auto side = at(0, 90);
    EXPECT_NEAR(side.x, -1, 1e-6);
    EXPECT_NEAR(side.y, 0, 1e-6);
    EXPECT_NEAR(side.z, 0, 1e-6);
    // Values of python3's math module: cos(-e) sin(-a), -sin(-e), cos(-e) cos(-a), in radians.
    struct Case { float e, a; double x, y, z; };
    const Case cases[] = {
        {30, 45, -0.6123724356957945, 0.49999999999999994, 0.6123724356957946},
        {10, 200, 0.3368240888334651, 0.17364817766693033, -0.9254165783983234},
        {-20, -75, 0.9076733711903687, -0.3420201433256687, 0.24321034680169396},
        {60, 330, 0.2500000000000003, 0.8660254037844386, 0.4330127018922193},
    };
    for (const Case& c : cases) {
        const auto d = at(c.e, c.a);
        EXPECT_NEAR(d.x, c.x, 2e-6) << c.e << " " << c.a;
        EXPECT_NEAR(d.y, c.y, 2e-6);
        EXPECT_NEAR(d.z, c.z, 2e-6);
    }
}

// Light 0 is on but has no direction, so it gives its ambient and nothing else, and light 2 moves
// up to be the main light. Red ambient is 0.1 + 0.01 + 0.5 = 0.61; the 5 of light 1 stays out
// because its mask bit is clear.
TEST(SunParams, DayCarLightsSkipADirectionlessLight) {
    SunParams s;
    s.car_ambient = {0.1f, 0.2f, 0.3f};
    s.car_light_mask = 0b0101;
    s.car_lights[0].ambient = {0.01f, 0.02f, 0.03f};
    s.car_lights[0].diffuse = {9, 9, 9};
    s.car_lights[2].ambient = {0.5f, 0.5f, 0.5f};
    s.car_lights[2].diffuse = {0.4f, 0.5f, 0.6f};
    s.car_lights[2].specular = {0.7f, 0.8f, 0.9f};
    s.car_light_directions[2] = {0, 0, 2};
    s.car_light_directions[1] = {1, 0, 0}; // off by the mask
    s.car_lights[1].ambient = {5, 5, 5};
    torv::render::DrawOptions o;
    // A stale count from an earlier draw, which must be reset to 0 and not added to.
    o.extra_lights = 2;
    s.day_car_lights(o);
    EXPECT_EQ(o.lighting, 1);
    EXPECT_FLOAT_EQ(o.ambient[0], 0.1f + 0.01f + 0.5f);
    EXPECT_FLOAT_EQ(o.ambient[2], 0.3f + 0.03f + 0.5f);
    // The direction (0, 0, 2) comes out at unit length.
    EXPECT_EQ(o.light_dir, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(o.diffuse, (std::array<float, 3>{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(o.specular, (std::array<float, 3>{0.7f, 0.8f, 0.9f}));
    EXPECT_EQ(o.extra_lights, 0);
}

TEST(SunParams, DayCarLightsPlaceAtMostThreeExtrasAndZeroAMissingMain) {
    SunParams s;
    s.car_light_mask = 15;
    for (std::size_t i = 0; i < 4; ++i) {
        s.car_light_directions[i] = {static_cast<float>(i + 1), 0, 0};
        s.car_lights[i].diffuse = {static_cast<float>(i), 0, 0};
    }
    torv::render::DrawOptions o;
    s.day_car_lights(o);
    // Light 0 has a direction but a black diffuse colour, and it still takes the main slot. Were
    // it skipped, light 1 would be the main light with diffuse 1 and only two extras would remain.
    EXPECT_EQ(o.diffuse[0], 0.0f);
    EXPECT_EQ(o.extra_lights, 3);
    // Extra slot 2 holds light 3, since the main light takes no extra slot; its direction (4, 0,
    // 0) is normalised.
    EXPECT_EQ(o.extra_dir[2], (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(o.extra_diffuse[2][0], 3.0f);

    SunParams none;
    none.car_light_mask = 1;
    // A direction that is not a number counts as no direction. With no light left for the main
    // slot, its colours are zeroed while light_dir keeps its earlier value.
    none.car_light_directions[0] = {std::nanf(""), 0, 0};
    torv::render::DrawOptions n;
    const auto dir = n.light_dir;
    none.day_car_lights(n);
    EXPECT_EQ(n.diffuse, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(n.specular, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(n.light_dir, dir);
}

// A course light needs both a direction and some diffuse or specular colour to take a slot. Light
// 0 lacks the colour and light 1 the direction, so only light 3 is placed, in slot 0, although its
// specular is its sole colour. Ambient is summed over all three enabled lights: red 0.1 + 0.2,
// blue 0.1 + 0.3.
TEST(SunParams, CourseLightsSkipAColourlessLightButAddItsAmbient) {
    SunParams s;
    s.course_light_mask = 0b1011;
    s.course_light_records[0] = {{0, 3, 0}, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, {0, 0, 0}};
    s.course_light_records[1] = {{0, 0, 0}, {0.2f, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    s.course_light_records[2] = {{1, 0, 0}, {5, 5, 5}, {1, 1, 1}, {1, 1, 1}}; // off
    s.course_light_records[3] = {{0, 0, -4}, {0, 0, 0.3f}, {0, 0, 0}, {0, 0.5f, 0}};
    torv::render::ItemLights l;
    // The old count and the colour in slot 3 stand for a reused structure: the count must be
    // replaced, and slots beyond it must be cleared.
    l.count = 3;
    l.diffuse[3] = {7, 7, 7};
    s.course_lights(l);
    EXPECT_EQ(l.count, 1);
    EXPECT_FLOAT_EQ(l.ambient[0], 0.3f);
    EXPECT_FLOAT_EQ(l.ambient[2], 0.4f);
    EXPECT_EQ(l.dir[0], (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(l.specular[0], (std::array<float, 3>{0, 0.5f, 0}));
    EXPECT_EQ(l.diffuse[3], (std::array<float, 3>{0, 0, 0}));
}

} // namespace
