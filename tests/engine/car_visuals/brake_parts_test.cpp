/*
 * Parses built VXBR brake files and VXCI blocks, then checks the quads made from them for disc,
 * caliper and glow. BrakeParts holds the tables and textures, while a BrakeRecord picks a disc and
 * a caliper by index and gives radius, offset and angle. Both go into build_brake_parts and
 * build_brake_glow, and into brake_record_behind_rim, which returns a record with its offset
 * adjusted to a rim. An index of -1 means no such part.
 */
#include "engine/car_visuals/brake_parts.h"

#include "engine/car_visuals/tyre.h"
#include "tests/support/car_model_files.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace torv;
using kelv::test::Bytes;
using kelv::test::error_of;
using kelv::test::poke_u32;

// Discs 0 and 1 (textures 0, 1; disc 0 glows), calipers 0 and 1 (textures 2, 3), glow texture 4.
kelv::test::BrakeFileSpec spec() {
    kelv::test::BrakeFileSpec s;
    s.disc_base = 0;
    s.caliper_base = 2;
    s.glow = 4;
    s.discs = {1, 0};
    // Each caliper is half-sizes a, b and centre c, d, in units of the disc radius. Caliper 1 thus
    // spans 0.5 - 0.1 to 0.5 + 0.1, that is 0.4 to 0.6, in its first direction.
    s.calipers = {{0.2f, 0.3f, 0.6f, 0.1f}, {0.1f, 0.1f, 0.5f, 0}};
    s.texture_set = kelv::test::plain_texture_set(5);
    return s;
}

TEST(BrakeParts, ReadsTablesIndicesAndTextures) {
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(spec()));
    EXPECT_EQ(parts.disc_flags, (std::vector<std::uint32_t>{1, 0}));
    ASSERT_EQ(parts.calipers.size(), 2u);
    EXPECT_EQ(parts.calipers[0], (std::array<float, 4>{0.2f, 0.3f, 0.6f, 0.1f}));
    EXPECT_EQ(parts.caliper_texture_base, 2);
    EXPECT_EQ(parts.glow_texture, 4);
    ASSERT_EQ(parts.textures.size(), 5u);
    EXPECT_EQ(parts.textures[3].name, "brake_3");
    for (const auto& t : parts.textures) {
        EXPECT_EQ(t.clamp_u, 1);
        EXPECT_EQ(t.clamp_v, 1);
        EXPECT_EQ(t.base_level_only, 1);
    }
}

TEST(BrakeParts, PartialDiscEntryIsIgnored) {
    kelv::test::BrakeFileSpec s = spec();
    // The leftover bytes must neither add a third disc nor disturb the calipers.
    s.disc_tail = 8;
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(s));
    EXPECT_EQ(parts.disc_flags.size(), 2u);
    EXPECT_EQ(parts.calipers.size(), 2u);
}

TEST(BrakeParts, Refusals) {
    const Bytes good = kelv::test::vxbr_file(spec());
    Bytes magic = good;
    magic[0] = 'W';
    Bytes calipers_first = good;
    // The word at 36 places the calipers and the word at 16 the texture set. Each copy changes one
    // word, so nothing else can cause the refusal.
    poke_u32(calipers_first, 36, 36);
    Bytes set_before_calipers = good;
    poke_u32(set_before_calipers, 16, 60);
    Bytes set_at_end = good;
    poke_u32(set_at_end, 16, static_cast<std::uint32_t>(good.size()));
    Bytes set_near_wrap = good;
    // Close to 2^32 a 32-bit sum wraps: 0xFFFFFFF0 + 0x20 is 0x10, which would pass a check
    // against the file size.
    poke_u32(set_near_wrap, 16, 0xFFFFFFF0u);
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    // The short file has a good magic but still gets the magic's message, since 39 bytes cannot
    // hold the header.
    const Case cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 39), "not a VXBR brake file"},
        {"magic", magic, "not a VXBR brake file"},
        {"calipers_before_discs", calipers_first, "VXBR tables out of order"},
        {"set_before_calipers", set_before_calipers, "VXBR tables out of order"},
        {"set_at_end", set_at_end, "VXBR tables out of order"},
        {"set_near_2_32", set_near_wrap, "VXBR tables out of order"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { BrakeParts::parse(c.file); }), c.message) << c.name;
}

TEST(BrakeRecords, StoredNumbersShiftAndDegreesTurnToRadians) {
    kelv::test::CarInfoSpec info;
    // The two stored numbers shift by different amounts: 3 - 2 and 2 - 1 both give 1, while 1 - 2
    // and 0 - 1 both give -1.
    info.front = {1, 0, 0.15f, 0.05f, 90};
    info.rear = {3, 2, 0.12f, 0.04f, 45};
    const auto [front, rear] = parse_brake_records(kelv::test::vxci_block(info));
    EXPECT_EQ(front.caliper, -1);
    EXPECT_EQ(front.disc, -1);
    EXPECT_EQ(front.radius, 0.15f);
    EXPECT_FLOAT_EQ(front.caliper_angle, 1.5707963f);
    EXPECT_EQ(rear.caliper, 1);
    EXPECT_EQ(rear.disc, 1);
    EXPECT_EQ(rear.offset, 0.04f);

    // Numbers below the shift stop at -1, so a caller has one value to test for.
    info.front = {-5, -7, 1, 1, 1};
    EXPECT_EQ(parse_brake_records(kelv::test::vxci_block(info)).first.disc, -1);
    EXPECT_EQ(parse_brake_records(kelv::test::vxci_block(info)).first.caliper, -1);

    // 60 bytes is the least that holds both records. One byte less gives two empty records rather
    // than an error, and the front one is not kept on its own.
    info.size = 60;
    Bytes block = kelv::test::vxci_block(info);
    block.resize(60);
    EXPECT_EQ(parse_brake_records(block).second.disc, 1);
    block.pop_back();
    const auto [f, r] = parse_brake_records(block);
    for (const BrakeRecord& x : {f, r}) {
        EXPECT_EQ(x.caliper, -1);
        EXPECT_EQ(x.disc, -1);
        EXPECT_EQ(x.radius, 0);
        EXPECT_EQ(x.offset, 0);
        EXPECT_EQ(x.caliper_angle, 0);
    }
}

TEST(BrakeModels, DiscFacesOutwardOnEachSide) {
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(spec()));
    const BrakeRecord record{-1, 1, 0.2f, 0.05f, 0};
    for (bool right : {true, false}) {
        const scene::Model m = build_brake_parts(parts, record, right, 7.0f);
        EXPECT_EQ(m.name, "brake");
        ASSERT_EQ(m.meshes.size(), 1u);
        EXPECT_EQ(m.meshes[0].name, "brake");
        ASSERT_EQ(m.meshes[0].vertices.size(), 4u);
        for (const auto& v : m.meshes[0].vertices) {
            // The offset and the normal have opposite signs on both sides, so swapping the side
            // must flip both together.
            EXPECT_FLOAT_EQ(v.position[0], right ? -0.05f : 0.05f);
            EXPECT_EQ(v.normal, (std::array<float, 3>{right ? 1.0f : -1.0f, 0, 0}));
            EXPECT_EQ(v.color, 0xFFFFFFFFu);
        }
        EXPECT_EQ(m.meshes[0].vertices[0].position, (std::array<float, 3>{right ? -0.05f : 0.05f, 0.2f, 0.2f}));
        EXPECT_EQ(m.meshes[0].vertices[3].uv, (std::array<float, 2>{0, 1}));
        EXPECT_EQ(m.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
        ASSERT_EQ(m.meshes[0].primitives.size(), 1u);
        const scene::Primitive& p = m.meshes[0].primitives[0];
        EXPECT_EQ(p.flags, 0x4u | 0x8u);
        // A fraction over 256 is exact in a float, so plain equality works here.
        EXPECT_EQ(p.alpha_ref, 129.0f / 256.0f);
        EXPECT_EQ(p.material.shininess, 7.0f);
        EXPECT_EQ(p.material.specular, tyre_material(7).specular);
        // Only the textures in use are copied from the set of five, and the primitive's index
        // counts in the model's own list: brake_1 becomes texture 0.
        ASSERT_EQ(m.textures.size(), 1u);
        EXPECT_EQ(m.textures[0].name, "brake_1");
        EXPECT_EQ(p.texture, 0);
        EXPECT_FLOAT_EQ(m.bounds_max[1], 0.2f);
    }
}

TEST(BrakeModels, CaliperTurnsByItsAngle) {
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(spec()));
    const float r = 0.2f;
    const BrakeRecord record{0, 0, r, 0.05f, 1.5707963f};
    const scene::Model m = build_brake_parts(parts, record, false, 8);
    ASSERT_EQ(m.meshes.size(), 1u);
    ASSERT_EQ(m.meshes[0].primitives.size(), 2u);
    const scene::Primitive& p = m.meshes[0].primitives[1];
    EXPECT_EQ(p.flags, 0x105u | 0x8u);
    EXPECT_EQ(p.alpha_ref, 255.0f / 256.0f);
    // The disc comes first with 6 indices and 4 vertices, so the caliper's quad starts at index 6
    // and vertex 4.
    EXPECT_EQ(p.first_index, 6u);
    EXPECT_EQ(m.textures[static_cast<std::size_t>(p.texture)].name, "brake_2");
    // Corners (c + a, d + b), (c - a, d + b), (c + a, d - b), (c - a, d - b) with
    // a 0.2, b 0.3, c 0.6, d 0.1: at 90 degrees y = -r p and z = r q.
    const float corners[4][2] = {{0.8f, 0.4f}, {0.4f, 0.4f}, {0.8f, -0.2f}, {0.4f, -0.2f}};
    const float uvs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const auto& v = m.meshes[0].vertices[4 + static_cast<std::size_t>(i)];
        // The caliper lies 5 mm in front of the disc, on the side its normal points to: 0.05 -
        // 0.005.
        EXPECT_NEAR(v.position[0], 0.045f, 1e-7f);
        // For corner 0, p = 0.8 and q = 0.4, so with r = 0.2 y is -0.16 and z is 0.08.
        EXPECT_NEAR(v.position[1], -r * corners[i][0], 1e-6f) << i;
        EXPECT_NEAR(v.position[2], r * corners[i][1], 1e-6f) << i;
        EXPECT_EQ(v.uv[0], uvs[i][0]);
        EXPECT_EQ(v.uv[1], uvs[i][1]);
    }
}

TEST(BrakeModels, UnusableRecordsGiveFewerParts) {
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(spec()));
    struct Case {
        const char* name;
        BrakeRecord record;
        std::size_t primitives;  // in the one mesh; 0: no mesh
    };
    // Both tables hold two entries, so index 2 is the first one past the end. Without a usable
    // disc the caliper is dropped too, but a disc is drawn without a caliper.
    const Case cases[] = {
        {"no_disc", {0, -1, 0.2f, 0, 0}, 0},
        {"disc_past_table", {0, 2, 0.2f, 0, 0}, 0},
        {"no_caliper", {-1, 0, 0.2f, 0, 0}, 1},
        {"caliper_past_table", {2, 0, 0.2f, 0, 0}, 1},
        {"both", {1, 1, 0.2f, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        const scene::Model m = build_brake_parts(parts, c.record, true, 8);
        if (c.primitives == 0) {
            EXPECT_TRUE(m.meshes.empty()) << c.name;
        } else {
            ASSERT_EQ(m.meshes.size(), 1u) << c.name;
            EXPECT_EQ(m.meshes[0].primitives.size(), c.primitives) << c.name;
        }
    }
    // Texture indices past the set, and bases that would overflow a 32-bit sum.
    kelv::test::BrakeFileSpec s = spec();
    // Disc 0 gets texture 4, the last of the five, and disc 1 gets 5, which does not exist.
    // Caliper 0 lands far past the set, so the first model keeps only its disc. Glow texture 5 is
    // also one too far.
    s.disc_base = 4;
    s.caliper_base = 0x7FFFFFFF;
    s.glow = 5;
    const BrakeParts shifted = BrakeParts::parse(kelv::test::vxbr_file(s));
    EXPECT_EQ(build_brake_parts(shifted, {0, 0, 0.2f, 0, 0}, true, 8).meshes[0].primitives.size(), 1u);
    EXPECT_TRUE(build_brake_parts(shifted, {0, 1, 0.2f, 0, 0}, true, 8).meshes.empty());
    EXPECT_TRUE(build_brake_glow(shifted, {0, 0, 0.2f, 0, 0}, true).meshes.empty());
}

TEST(BrakeModels, GlowOnlyForGlowingDiscs) {
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(spec()));
    // Disc 1 has flag 0, so it gives no glow although the glow texture is there.
    EXPECT_TRUE(build_brake_glow(parts, {-1, 1, 0.2f, 0.05f, 0}, true).meshes.empty());
    for (bool right : {true, false}) {
        const scene::Model m = build_brake_glow(parts, {-1, 0, 0.2f, 0.05f, 0}, right);
        EXPECT_EQ(m.name, "brake_glow");
        ASSERT_EQ(m.meshes.size(), 1u);
        EXPECT_EQ(m.meshes[0].name, "brake_glow");
        const float s = right ? -1.0f : 1.0f;
        const auto& v = m.meshes[0].vertices;
        ASSERT_EQ(v.size(), 4u);
        // The glow lies 1 mm in front of the disc, 0.05 - 0.001, so the two planes do not
        // coincide, and it stays behind the caliper at 5 mm.
        EXPECT_NEAR(v[0].position[0], s * 0.049f, 1e-7f);
        // Here z changes sign with the side, whereas the disc's first corner is at z +0.2 on both
        // sides.
        EXPECT_EQ(v[0].position[2], s * 0.2f);
        EXPECT_EQ(v[1].position[2], -s * 0.2f);
        EXPECT_EQ(v[0].normal[0], -s);
        const scene::Primitive& p = m.meshes[0].primitives[0];
        EXPECT_EQ(p.flags, 0x62u | 0x8u);
        EXPECT_EQ(p.alpha_ref, -1.0f);
        EXPECT_EQ(p.material.material_lighting, 0);
        EXPECT_EQ(p.material.shininess, 0.0f);
        EXPECT_EQ(p.material.specular, (std::array<float, 3>{}));
        EXPECT_EQ(m.textures.at(static_cast<std::size_t>(p.texture)).name, "brake_4");
    }
}

TEST(BrakeGlow, FixFactor) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float glow, scale, expected;
    };
    // The results follow glow squared times scale, cut down to whole 128ths and held between 0 and
    // 255 / 128. A glow of 0.1 gives 0.01 x 128 = 1.28, so 1; 0.088 gives 0.99, so 0, where
    // rounding would give 1. A negative glow squares to a positive one. NaN gives 0, and so does 0
    // times infinity, which is NaN as well.
    const Case cases[] = {{1, 1, 1.0f}, {1, 2, 255.0f / 128}, {0.5f, 1, 0.25f}, {1, -1, 0}, {0, 5, 0},
                          {0.1f, 1, 1.0f / 128}, {nan, 1, 0}, {1, std::numeric_limits<float>::infinity(), 255.0f / 128},
                          {-0.5f, 1, 0.25f}, {0.088f, 1, 0}, {0, std::numeric_limits<float>::infinity(), 0}};
    for (const Case& c : cases) EXPECT_EQ(brake_glow_fix(c.glow, c.scale), c.expected) << c.glow << " " << c.scale;
}

TEST(BrakeClearance, DiscMovesOutToClearTheNewRim) {
    const BrakeParts parts = BrakeParts::parse(kelv::test::vxbr_file(spec()));
    // Rim A has a face across the axle at x 0.05, inside the disc's radius; rim B none.
    scene::Model a;
    a.meshes.emplace_back();
    for (const auto& p : {std::array<float, 3>{0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, -0.05f}, {0.05f, 0, 0.05f}}) {
        scene::Vertex v;
        v.position = p;
        a.meshes[0].vertices.push_back(v);
    }
    a.meshes[0].indices = {0, 1, 2};
    const scene::Model b;
    const BrakeRecord record{-1, 0, 0.2f, 0.02f, 0};
    // The disc must stay 3 mm clear of the face: 0.05 + 0.003. The last argument is the upper
    // limit for the offset, so with 0.04 the disc stops there, short of the face.
    EXPECT_NEAR(brake_record_behind_rim(parts, record, a, b, false, 0.1f).offset, 0.053f, 1e-6f);
    EXPECT_NEAR(brake_record_behind_rim(parts, record, a, b, false, 0.04f).offset, 0.04f, 1e-6f);
    // On the right side the face lies inward: nothing to clear.
    EXPECT_EQ(brake_record_behind_rim(parts, record, a, b, true, 0.1f).offset, 0.02f);
    // With the rims swapped the face belongs to the other model, and the offset stays as it was.
    EXPECT_EQ(brake_record_behind_rim(parts, record, b, a, false, 0.1f).offset, 0.02f);
    // Within the caliper's rectangle the gap is 8 mm: caliper 1 spans p 0.4..0.6, q -0.1..0.1
    // in radii, at angle 0 p along z.
    scene::Model c = a;
    // Shrinks the face and moves it to z 0.09..0.11 and y within 0.01. At radius 0.2 the caliper
    // covers z 0.08..0.12 and y within 0.02, so all corners fall inside it.
    for (auto& v : c.meshes[0].vertices) v.position = {0.05f, v.position[1] * 0.2f, 0.1f + v.position[2] * 0.2f};
    const BrakeRecord with_caliper{1, 0, 0.2f, 0.02f, 0};
    // The caliper sits 5 mm in front of the disc and needs the same 3 mm: 0.05 + 0.003 + 0.005.
    EXPECT_NEAR(brake_record_behind_rim(parts, with_caliper, c, b, false, 0.1f).offset, 0.058f, 1e-6f);
}

} // namespace
