// The course scene's headless parts: the road-reflection course file (read back by python3's
// struct module), the reflection strength, the sky and scenery colours, the course lights and
// the environment values the constructor takes.

#include "game/race/scenery/course_scene.h"

#include "tests/support/course_files.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/gadget_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace kelv::race {
namespace {

using test::CourseBytes;

// Builds small course files in memory, hands them to the course scene code and checks what comes
// out: the free functions for reflection, sky, scenery colour and lights first, then whole scenes
// made by the constructor. Sections are keyed by number, so a test picks a behaviour by the
// sections it puts in. Scenes get a null first argument and run headless, so results are read from
// public fields and from log lines. A log capture has to exist before the scene whose lines it
// checks, because the constructor does the logging.
CourseBytes runway_section() { return test::Rnw4{}.bytes(); }

// Reads the output with Python's struct module instead of the project's own reader, so a mistake
// shared by writer and reader cannot hide. Sections 9 and 13 go in as MDLS and come out as VXM1,
// while 10 and 14 are copied byte for byte. Section 1 is present in the input and must not appear
// in the table.
TEST(RoadReflectionFile, SectionsAtTheirEntriesAndAnOutsideReaderAgrees) {
    // Without python3 the test returns early and counts as passed, having checked nothing.
    if (!test::require_program("python3")) return;
    const CourseBytes road = test::sample_model_set(0);
    const CourseBytes ten = {1, 2, 3, 4, 5};
    const CourseBytes fourteen = {9, 9, 9};
    const CourseBytes file = test::course_file({{1, test::bytes_of("MDLS")}, {9, road}, {10, ten}, {13, road}, {14, fourteen}});
    const auto parsed = course::CourseFile::parse(file);
    const auto out = road_reflection_file(parsed, file);
    // The table alone is 48 offsets of 4 bytes, 192 in all, so a longer file must also hold
    // section data. This is an assert because the script below unpacks those first 192 bytes.
    ASSERT_GT(out.size(), 192u);

    test::TempDir dir;
    const auto path = dir / "reflection.bin";
    test::write_file(path, std::string(out.begin(), out.end()));
    const auto report = dir / "report.txt";
    // The program sits in shell double quotes, so its Python strings use single quotes, and the \n
    // escapes become real newlines between its statements. '<48I' reads little-endian words
    // without padding on any host.
    const std::string command =
        "python3 -c \"import struct\nb = open('" + path.string() +
        "', 'rb').read()\nt = struct.unpack('<48I', b[:192])\n"
        "print(' '.join(str(n) for n in range(48) if t[n]))\n"
        "print(all(t[n] % 16 == 0 for n in range(48)))\n"
        "print(b[t[9]:t[9]+4].decode(), b[t[13]:t[13]+4].decode())\n"
        "print(list(b[t[10]:t[10]+5]), list(b[t[14]:]))\" > '" +
        report.string() + "'";
    ASSERT_EQ(test::run_command(command), 0);
    // The first line lists the table entries that are not zero. Empty entries pass the
    // multiple-of-16 test too, as 0 % 16 is 0. Section 14 is read to the end of the file, so its
    // exact [9, 9, 9] also shows that nothing, not even padding, follows the last section.
    EXPECT_EQ(test::read_file(report), "9 10 13 14\nTrue\nVXM1 VXM1\n[1, 2, 3, 4, 5] [9, 9, 9]\n");
}

// Section 9 decides whether there is a file at all: the usable section 10 in the first block does
// not rescue a section 9 of the wrong kind. The other sections are optional, and a missing one
// leaves a zero in its table entry.
TEST(RoadReflectionFile, SectionsLeftOut) {
    const CourseBytes road = test::sample_model_set(0);
    {
        // Section 9 not an MDLS set: no file.
        const CourseBytes file = test::course_file({{1, test::bytes_of("MDLS")}, {9, test::bytes_of("VXM1xxxx")}, {10, {1, 2}}});
        EXPECT_TRUE(road_reflection_file(course::CourseFile::parse(file), file).empty());
    }
    {
        // Section 13 that is not MDLS and an empty 14 are left out; 10 follows 9 at a boundary.
        const CourseBytes file = test::course_file({{1, test::bytes_of("MDLS")}, {9, road}, {10, {7}}, {13, {1, 2, 3}}});
        const auto out = road_reflection_file(course::CourseFile::parse(file), file);
        ASSERT_GT(out.size(), 192u);
        // Entry n lies at byte 4 * n, so 36 is section 9, 40 is section 10, 52 is section 13 and
        // 56 is section 14. Section 9 starts right after the table, at 192, which is already a
        // multiple of 16.
        EXPECT_EQ(test::get_u32(out, 36), 192u);
        EXPECT_EQ(test::get_u32(out, 40) % 16, 0u);
        EXPECT_EQ(out[test::get_u32(out, 40)], 7);
        EXPECT_EQ(test::get_u32(out, 52), 0u);
        EXPECT_EQ(test::get_u32(out, 56), 0u);
    }
}

// The strength falls back to 1.0 when the block is too short or the scale is out of range. The
// scale must be above 0 and at most 4: 4.0 is accepted, while 0, -1, 4.5 and NaN are refused. In
// the first row a, b and c average 1.0, so the wanted 2.0 equals the scale times their mean, where
// the largest of them would give 3.0.
TEST(RoadReflectionStrength, ValuesAndLengths) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::size_t size;
        float scale, a, b, c;
        float want;
    } cases[] = {
        {3104, 2.0f, 1.0f, 0.5f, 1.5f, 2.0f}, {3103, 2.0f, 1.0f, 0.5f, 1.5f, 1.0f}, {3104, 0.0f, 1, 1, 1, 1.0f},
        {3104, -1.0f, 1, 1, 1, 1.0f},         {3104, 4.0f, 1, 1, 1, 4.0f},          {3104, 4.5f, 1, 1, 1, 1.0f},
        {3104, nan, 1, 1, 1, 1.0f},
    };
    for (const auto& c : cases) {
        test::Env0 e;
        e.size = c.size;
        // The last float starts at byte 3100 and ends at 3104, so a block of 3103 bytes cannot
        // hold it. The floats are set only when the block has room for them.
        if (c.size >= 3104) e.floats = {{3100, c.scale}, {3088, c.a}, {3092, c.b}, {3096, c.c}};
        EXPECT_EQ(road_reflection_strength(e.bytes()), c.want) << c.size << " " << c.scale;
    }
}

// Fills the rows above h / 2 with one colour and the rest with the other, row by row from the top.
// The division is in integers: with h = 1 it gives 0, so a texture of one row is all bottom
// colour.
torv::scene::Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t top, std::uint32_t bottom) {
    torv::scene::Texture t;
    t.width = w;
    t.height = h;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) t.texels.push_back(y < h / 2 ? top : bottom);
    return t;
}

// Texels carry red in the low byte, so 0xFF0000FF is red, 0xFFFF0000 blue and 0xFF00FF00 green.
// Both averages run over the texels of all textures together, so a larger texture weighs more.
TEST(CourseSceneColours, SkyHalves) {
    torv::scene::Model sky;
    sky.textures = {texture(2, 2, 0xFF0000FFu, 0xFFFF0000u), texture(4, 1, 0xFF00FF00u, 0xFF00FF00u)};
    // Starting from -1 shows that a wanted 0.0 was really written and not just left from the
    // start.
    std::array<float, 3> lower{-1, -1, -1}, upper{-1, -1, -1};
    measure_sky(sky, lower, upper);
    // Lower: 2 blue texels and 4 green ones (the height-1 texture counts only here).
    EXPECT_FLOAT_EQ(lower[0], 0.0f);
    EXPECT_FLOAT_EQ(lower[1], 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(lower[2], 2.0f / 6.0f);
    // Only the two red texels of the 2 by 2 texture count here. Had the four green ones been
    // counted too, red would be 2 / 6.
    EXPECT_FLOAT_EQ(upper[0], 1.0f);
    EXPECT_FLOAT_EQ(upper[1], 0.0f);

    torv::scene::Model none;
    // A single texture of one row has no upper half, so there is nothing to average and the
    // caller's upper colour must stay as it was. The lower colour is still measured.
    none.textures = {texture(3, 1, 0, 0xFFFFFFFFu)};
    std::array<float, 3> keep{0.35f, 0.55f, 0.85f};
    std::array<float, 3> low{};
    measure_sky(none, low, keep);
    EXPECT_EQ(keep, (std::array<float, 3>{0.35f, 0.55f, 0.85f}));
    EXPECT_FLOAT_EQ(low[0], 1.0f);
}

// Each textured primitive adds texel times vertex colour, weighted by its index count, and the sum
// is divided by the total count. Red is 0.502 for both, so it averages 0.502. Green is 0.502 *
// 0.502 = 0.252 for the plain one and 0.502 for the other, so it averages 0.377.
TEST(CourseSceneColours, SceneryWeightsByIndexCount) {
    torv::scene::Model m;
    m.textures = {texture(1, 2, 0xFFFFFFFFu, 0xFF808080u)}; // middle texel: the second, grey
    torv::scene::Mesh mesh;
    torv::scene::Vertex v;
    v.color = 0xFF8080FFu; // red 255, green 128, blue 128
    mesh.vertices = {v};
    mesh.indices = {0, 0, 0, 0, 0, 0};
    torv::scene::Primitive lit;
    lit.texture = 0;
    lit.index_count = 3;
    // With the factor 1/128, green 128 becomes exactly 1.0, while red 255 would become 1.99. The
    // wanted red uses 1.0, so the scaled vertex colour is limited to 1 before it meets the texel.
    torv::scene::Primitive high = lit; // bit 13: factor 1/128
    high.flags = 1u << 13;
    high.first_index = 3;
    // This one must drop out of both the sum and the divisor. If its 30 indices counted, the
    // divisor would be 36 and not 6. The mesh itself holds only six indices.
    torv::scene::Primitive untextured;
    untextured.index_count = 30;
    mesh.primitives = {lit, high, untextured};
    m.meshes = {mesh};
    std::array<float, 3> c{};
    measure_scenery(m, c);
    const float g = 128.0f / 255.0f;
    EXPECT_FLOAT_EQ(c[0], (g * 1.0f * 3 + g * 1.0f * 3) / 6);
    EXPECT_FLOAT_EQ(c[1], (g * (128.0f / 255.0f) * 3 + g * 1.0f * 3) / 6);

    // With no primitives the total weight is zero, so the caller's colour has to survive
    // unchanged.
    torv::scene::Model empty;
    std::array<float, 3> keep{0.18f, 0.17f, 0.16f};
    measure_scenery(empty, keep);
    EXPECT_EQ(keep, (std::array<float, 3>{0.18f, 0.17f, 0.16f}));
}

// Only values strictly between -0.001 and 0 are cleared: -0.0005 becomes 0, but -0.001 itself
// stays. Small positive values and larger negative ones pass through untouched.
TEST(CourseSceneLights, TinyNegativeSpecularsBecomeZero) {
    torv::render::ItemLights l;
    l.specular[0] = {-0.0005f, -0.001f, 0.0f};
    l.specular[3] = {-0.0f, 0.0004f, -0.5f};
    clear_tiny_speculars(l);
    EXPECT_EQ(l.specular[0][0], 0.0f);
    EXPECT_EQ(l.specular[0][1], -0.001f);
    EXPECT_EQ(l.specular[3][1], 0.0004f);
    EXPECT_EQ(l.specular[3][2], -0.5f);
}

// The constructor takes these values from section 32: the float at byte 56 arrives as the colour
// scale, and the reflection strength is 3.0 because the scale at 3100 is 3.0 and the three floats
// it is combined with are all 1.
TEST(CourseScene, EnvironmentValuesAndReflection) {
    test::Env0 env;
    env.size = 3200;
    env.floats = {{56, 2.0f}, {60, 0.5f}, {3100, 3.0f}, {3088, 1.0f}, {3092, 1.0f}, {3096, 1.0f}};
    const CourseBytes file =
        test::course_file({{1, test::sample_model_set(0)}, {9, test::sample_model_set(0)}, {32, env.bytes()}, {55, runway_section()}}, 64);
    const CourseScene scene(nullptr, file, "course", -1);
    EXPECT_EQ(scene.color_scale, 2.0f);
    EXPECT_EQ(scene.multiply_fix, 64u);
    EXPECT_FALSE(scene.reflection.empty());
    EXPECT_EQ(scene.reflection_data.size(), scene.reflection.size());
    EXPECT_EQ(scene.reflection_strength, 3.0f);
    EXPECT_EQ(scene.lit, scene.sun.valid);

    // A section 9 that fails to convert logs and leaves no reflection and strength 1.
    CourseBytes broken = test::sample_model_set(0);
    broken.resize(140);
    // The header's size word at byte 16 is set to the shortened length, so the set agrees with its
    // own size and the failure has to come from the missing contents.
    test::set_u32(broken, 16, 140);
    test::LogCapture log;
    const CourseScene bad(nullptr, test::course_file({{1, test::sample_model_set(0)}, {9, broken}, {32, env.bytes()}}), "course", -1);
    EXPECT_TRUE(bad.reflection.empty());
    // The environment block still holds the 3.0 scale here. The strength is 1.0 only because there
    // is no reflection to apply it to.
    EXPECT_EQ(bad.reflection_strength, 1.0f);
    EXPECT_EQ(log.starting("Course course: no road reflection (").size(), 1u);
}

// A Forelap course carries its road as a VXRW road alone: the scene's runway is that road,
// kept for the race's ground, with the lap its gates make; with an RNW4 road too, that one.
TEST(CourseScene, TheRunwayIsTheCoursesRoadInEitherForm) {
    const CourseBytes vxrw = test::walled_strip_vxrw(6).bytes();
    const CourseScene forelap(nullptr, test::course_file({{1, test::sample_model_set(0)}, {28, vxrw}}, 64), "fl", -1);
    ASSERT_NE(forelap.runway.road, nullptr);
    EXPECT_EQ(forelap.runway.checkpoints.size(), 6u);
    // Six gates make a lap of 60, so each gate accounts for 10 units of it.
    EXPECT_FLOAT_EQ(course::course_length(forelap.runway), 60.0f);
    EXPECT_FALSE(forelap.runway.triangles.empty());

    const CourseScene both(nullptr, test::course_file({{1, test::sample_model_set(0)}, {28, vxrw}, {55, runway_section()}}, 64),
                           "both", -1);
    EXPECT_EQ(both.runway.road, nullptr);
    // The null pointer above would also fit a scene with no road, so the checkpoint count is
    // compared with a direct parse of the same RNW4 bytes.
    EXPECT_EQ(both.runway.checkpoints.size(), course::Runway::parse(runway_section()).checkpoints.size());

    // A course without any road still builds; it just ends up with an empty runway.
    const CourseScene none(nullptr, test::course_file({{1, test::sample_model_set(0)}}, 64), "none", -1);
    EXPECT_TRUE(none.runway.checkpoints.empty());
    EXPECT_EQ(none.runway.road, nullptr);
}

// The environment block's fog, view distance, environment turn and shadow reach the scene;
// the road's second places are its pit places.
TEST(CourseScene, FogTurnShadowAndPitPlacesFromTheCourse) {
    test::Env0 env;
    env.size = 2748;
    env.floats = {{0x60, 0.2f},  {0x64, 0.3f},  {0x68, 0.4f},   {0x70, -0.5f},  {0x74, 0.4f},
                  {0x20, 420.0f}, {0x28, 90.0f}, {0x48, 30.0f},  {0xA60, 0.1f},  {0xA64, 0.2f},
                  {0xA68, 0.3f}, {0xA6C, 0.7f}, {0xA70, 50.0f}, {0xA74, 120.0f}, {0xA78, 2.0f}};
    test::Rnw4 road;
    road.second_places = {{56, 0, 200, 0.5f}, {60, 1, 212, -0.5f}};
    const CourseScene scene(nullptr, test::course_file({{1, test::sample_model_set(0)}, {32, env.bytes()}, {55, road.bytes()}}, 64),
                            "course", -1);
    ASSERT_TRUE(scene.fog);
    EXPECT_EQ(scene.fog->value, 0.4f);
    EXPECT_EQ(scene.fog->colour, (std::array<float, 4>{0.2f, 0.3f, 0.4f, -0.5f}));
    EXPECT_EQ(scene.fog->draw_distance, 420.0f);
    // The fog range runs from 0 to the view distance, so one float at 0x20 decides both fields.
    EXPECT_EQ(scene.fog->range, (std::array<float, 2>{0.0f, 420.0f}));
    EXPECT_EQ(scene.env_angles, (std::array<float, 2>{30.0f, 90.0f})) << "about x, then y";
    ASSERT_TRUE(scene.shadow);
    EXPECT_TRUE(scene.shadow->on);
    EXPECT_EQ(scene.shadow->colour, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(scene.shadow->fourth, 0.7f);
    EXPECT_EQ(scene.shadow->sun_degrees, (std::array<float, 2>{50.0f, 120.0f}));
    EXPECT_EQ(scene.shadow->length, 2.0f);
    EXPECT_EQ(scene.shadow->size, 0.0f);
    EXPECT_EQ(scene.shadow->lamp, 0.0f);
    ASSERT_EQ(scene.crew_spots.size(), 2u);
    EXPECT_EQ(scene.crew_spots[1].position, (std::array<float, 3>{60, 1, 212}));
    EXPECT_EQ(scene.crew_spots[1].heading, -0.5f);
}

// Short blocks keep the defaults; values that are not numbers, or a view distance of 0 or
// below, fall back to them.
TEST(CourseScene, ShortOrBadEnvironmentValuesKeepTheDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::size_t size;
        std::map<std::size_t, float> floats;
        bool fog, shadow;
        // These are the wanted results: far_end is the second value of the fog range and alpha the
        // fourth of the fog colour. A value that is not a number need not end up like one the row
        // leaves unset: for alpha NaN gives 0 against 1, and for the shadow length it gives 1
        // against 0.
        float value, distance, far_end, alpha, length;
        std::array<float, 2> angles;
    } cases[] = {
        {"shorter than the rows", 2539, {{0x74, 0.3f}, {0x20, 300.0f}}, false, false, 0, 0, 0, 0, 0, {0, 0}},
        {"the base rows, no shadow rows", 2540, {{0x74, 0.3f}}, true, false, 0.3f, 0, 750, 1, 0, {0, 0}},
        {"a view distance of 0", 2748, {{0x20, 0.0f}}, true, true, 1, 0, 750, 1, 0, {0, 0}},
        {"a negative view distance", 2748, {{0x20, -5.0f}}, true, true, 1, 0, 750, 1, 0, {0, 0}},
        {"a view distance", 2748, {{0x20, 900.0f}}, true, true, 1, 900, 900, 1, 0, {0, 0}},
        {"not numbers", 2748, {{0x74, nan}, {0x70, nan}, {0x20, inf}, {0x28, nan}, {0x48, inf}, {0xA78, nan}},
         true, true, 1, 0, 750, 0, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        test::Env0 env;
        env.size = c.size;
        env.floats = c.floats;
        const CourseScene scene(nullptr, test::course_file({{1, test::sample_model_set(0)}, {32, env.bytes()}}, 64),
                                "course", -1);
        // An assert, so a wrong presence of fog ends the whole test at that row and the later rows
        // do not run.
        ASSERT_EQ(scene.fog.has_value(), c.fog) << c.name;
        EXPECT_EQ(scene.shadow.has_value(), c.shadow) << c.name;
        EXPECT_EQ(scene.env_angles, c.angles) << c.name;
        if (scene.fog) {
            EXPECT_EQ(scene.fog->value, c.value) << c.name;
            EXPECT_EQ(scene.fog->draw_distance, c.distance) << c.name;
            EXPECT_EQ(scene.fog->range[1], c.far_end) << c.name;
            EXPECT_EQ(scene.fog->colour[3], c.alpha) << c.name;
        }
        if (scene.shadow) EXPECT_EQ(scene.shadow->length, c.length) << c.name;
    }
}

// Empty bytes and an unknown tag give no model and do not throw, so the caller has to test the
// result. The third argument becomes the model's name.
TEST(CourseSceneSection, KindsOfSection) {
    const CourseBytes env = test::Env0{}.bytes();
    EXPECT_FALSE(CourseScene::section_model({}, env, "c/scenery", "c", true, nullptr));
    EXPECT_FALSE(CourseScene::section_model(test::bytes_of("RNW4....."), env, "c/scenery", "c", true, nullptr));
    AnimatedModels set;
    const auto built = CourseScene::section_model(test::sample_model_set(0), env, "c/scenery", "c", true, &set);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->name, "c/scenery");
    EXPECT_FALSE(built->meshes.empty());
    EXPECT_TRUE(set.models().empty()); // no script: nothing animated, nothing removed
}

// The switches are bools, so adding them counts how many are on: 3 means all of them and 0 means
// none.
TEST(CourseSceneSection, BuildSwitches) {
    const auto on = CourseScene::build_options(true);
    const auto off = CourseScene::build_options(false);
    EXPECT_EQ(on.reflections + on.opaque_alpha + on.keep_masked_draws, 3);
    EXPECT_EQ(off.reflections + off.opaque_alpha + off.keep_masked_draws, 0);
    EXPECT_EQ(on.node, -1);
}

} // namespace
} // namespace kelv::race

namespace kelv::race {
namespace {

// Returns the text of the format error, or an empty string when the scene builds. Only
// torv::FormatError is caught; any other exception leaves the helper and fails the test that
// called it.
std::string no_scenery_error(const CourseBytes& file) {
    try {
        const CourseScene scene(nullptr, file, "c", -1);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

// A missing section and one of an unknown kind end in the same message, while a section tagged
// MDLS that cannot be read keeps its reader's own message. The bare header is 128 bytes long, but
// its size word is zero, hence the bad size.
TEST(CourseSceneBuild, WithoutSceneryThrows) {
    const struct {
        const char* name;
        std::map<int, CourseBytes> sections;
        const char* error;
    } cases[] = {
        {"no section 1", {{32, test::Env0{}.bytes()}}, "The course has no scenery."},
        // A header alone is a broken set: its reader's error ends the build.
        {"a bare MDLS header", {{1, [] { auto b = test::bytes_of("MDLS"); b.resize(128, 0); return b; }()}}, "MDLS: bad size"},
        {"neither VXM1 nor MDLS", {{1, test::bytes_of("RNW4....")}}, "The course has no scenery."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(no_scenery_error(test::course_file(c.sections, 64)), c.error) << c.name;
    }
    // The same helper on a usable set gives no error, which shows that the rows above fail because
    // of their scenery and not because of how the file is put together.
    EXPECT_EQ(no_scenery_error(test::course_file({{1, test::sample_model_set(0)}}, 64)), "");
}

// The wanted counts come from building section 1 a second time on its own, with the same
// environment bytes and switches as the scene. If the constructor starts to build its scenery with
// other arguments, this call has to follow.
TEST(CourseSceneBuild, CountsOccluderAndSummaryLine) {
    test::LogCapture log;
    test::Env0 env;
    env.size = 3200;
    env.floats = {{56, 1.5f}};
    const CourseBytes file = test::course_file({{1, test::sample_model_set(0)}, {32, env.bytes()}}, 64);
    const CourseScene scene(nullptr, file, "c9", -1);
    const auto model = CourseScene::section_model(test::sample_model_set(0), env.bytes(), "c9/scenery", "c9", true, nullptr);
    ASSERT_TRUE(model);
    std::size_t triangles = 0;
    for (const auto& m : model->meshes)
        for (const auto& p : m.primitives) triangles += p.index_count / 3;
    // Guards against a model without triangles, for which the equal counts below would prove
    // nothing.
    ASSERT_GT(triangles, 0u);
    EXPECT_EQ(scene.scenery_meshes, model->meshes.size());
    EXPECT_EQ(scene.scenery_triangles, triangles);
    EXPECT_EQ(scene.scenery_textures, model->textures.size());
    EXPECT_FALSE(scene.occluder.nodes().empty());
    EXPECT_EQ(scene.scenery, nullptr); // headless: nothing uploaded
    char line[256];
    // This repeats the log's wording and number formats exactly, so a change to that message has
    // to be made here as well. The sun values are read back from the scene, while the 1.5 is the
    // float put at byte 56.
    std::snprintf(line, sizeof line, "Course c9: %zu scenery models, %zu triangles, %zu textures; far %.0f m, fog %.0f / %.2f, color scale %.2f",
                  model->meshes.size(), triangles, model->textures.size(), double(scene.sun.view_distance),
                  double(scene.sun.fog_alpha), double(scene.sun.fog_factor), 1.5);
    const auto lines = log.starting("Course c9: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, line);
    // No sky section: the sky colours keep their defaults.
    EXPECT_EQ(scene.sky_lower_color, (std::array<float, 3>{0.62f, 0.70f, 0.80f}));
}

// The scenery is section 1 and the sky section 21, both given directly as VXM1. Each texture has a
// single colour, so the upper and lower sky must agree, and mixing up the two sections would swap
// red and green.
TEST(CourseSceneBuild, TheSkyAndSceneryColoursComeFromVxm1SectionsTextures) {
    // Sky: opaque red texels; scenery: opaque green ones, each over full white vertex colours.
    const CourseBytes file = test::course_file(
        {{1, test::textured_quad_model(0x8000FF00u)}, {21, test::textured_quad_model(0x800000FFu)}}, 64);
    const CourseScene scene(nullptr, file, "c", -1);
    EXPECT_EQ(scene.scenery_textures, 1u);
    EXPECT_EQ(scene.sky_lower_color, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(scene.sky_upper_color, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(scene.scenery_color, (std::array<float, 3>{0, 1, 0}));
}

// Each table names one item, ten times its section number, so the value read back tells which
// section a view came from. Views 0 to 4 take sections 2, 3, 4, 7 and 8, and the environment takes
// section 6. Without sections 4 and 7, view 2 uses section 2 and view 3 uses section 3.
TEST(CourseSceneBuild, ViewsTwoAndThreeFallBack) {
    const auto table = [](std::uint16_t item) {
        test::VisibilityTable t;
        t.cells = {{0}};
        t.samples = {{0.5f, 0, 0.5f, 0}};
        t.sets = {{item}};
        return t.bytes();
    };
    // Looks up the single sample point that the table above holds and returns its first item, or
    // -1 when there is no set there or the set is empty.
    const auto first = [](const torv::course::Visibility& v) {
        const auto* set = v.visible(0.5f, 0, 0.5f);
        return set && !set->empty() ? int((*set)[0]) : -1;
    };
    const CourseScene fallback(nullptr, test::course_file({{1, test::sample_model_set(0)}, {2, table(20)}, {3, table(30)},
                                                           {8, table(80)}, {6, table(60)}}, 64), "c", -1);
    EXPECT_EQ(first(fallback.visibility[0]), 20);
    EXPECT_EQ(first(fallback.visibility[1]), 30);
    EXPECT_EQ(first(fallback.visibility[2]), 20);
    EXPECT_EQ(first(fallback.visibility[3]), 30);
    EXPECT_EQ(first(fallback.visibility[4]), 80);
    EXPECT_EQ(first(fallback.env_visibility), 60);
    const CourseScene own(nullptr, test::course_file({{1, test::sample_model_set(0)}, {2, table(20)}, {3, table(30)},
                                                      {4, table(40)}, {7, table(70)}}, 64), "c", -1);
    EXPECT_EQ(first(own.visibility[2]), 40);
    EXPECT_EQ(first(own.visibility[3]), 70);
}

// The kinds come from section 47 and the placements from the road's tables, which name a kind by
// its index. The three blocks cover kinds with models, kinds without models, and a section that
// cannot be read. Each has its own log capture, so that lines are counted for one scene only.
TEST(CourseSceneBuild, ConesAndBoards) {
    test::GadgetKindRecord cone;
    cone.type = 3;
    test::GadgetKindRecord board;
    board.type = 1;
    test::Rnw4Tables tables;
    tables.placements = {{0, {1, 0, 1}, {}}, {1, {2, 0, 2}, {}}};
    const CourseBytes road = test::rnw4_with_tables(test::Rnw4{}, tables);
    {
        test::LogCapture log;
        test::Gdgt g;
        g.kinds = {cone, board};
        g.models = test::sample_model_set(0);
        const CourseScene scene(nullptr, test::course_file({{1, test::sample_model_set(0)}, {47, g.bytes()}, {55, road}}, 64),
                                "c", -1);
        EXPECT_EQ(scene.gadgets.placements.size(), 2u);
        // Both lists are indexed by kind, the cone first. The mesh number is twice the kind's type
        // and the shadow is the next one: type 3 gives 6 and 7, type 1 gives 2 and 3.
        EXPECT_EQ(scene.gadget_meshes, (std::vector<std::vector<std::uint16_t>>{{6}, {2}}));
        EXPECT_EQ(scene.gadget_shadows, (std::vector<std::vector<std::uint16_t>>{{7}, {3}}));
        const auto lines = log.starting("Course c: 2 cones and boards of 2 kinds (0 the section's); shapes of models");
        ASSERT_EQ(lines.size(), 1u);
        // The shape list follows the word "models" with nothing between, so any separator has to
        // be part of gadget_shapes itself.
        EXPECT_EQ(lines[0].text, "Course c: 2 cones and boards of 2 kinds (0 the section's); shapes of models" + scene.gadget_shapes);
        EXPECT_FALSE(scene.gadget_shapes.empty());
    }
    {
        test::LogCapture log;
        test::Gdgt g;
        g.kinds = {cone, board};
        const CourseScene scene(nullptr, test::course_file({{1, test::sample_model_set(0)}, {47, g.bytes()}, {55, road}}, 64),
                                "c", -1);
        // Without models the placements are still kept; only the meshes and the summary line are
        // missing.
        EXPECT_EQ(scene.gadgets.placements.size(), 2u);
        EXPECT_TRUE(scene.gadget_meshes.empty());
        EXPECT_TRUE(log.starting("Course c: 2 cones").empty());
    }
    {
        test::LogCapture log;
        test::Gdgt g;
        g.kinds = {cone};
        // The count claims 1000 kinds while one record is present. The scene still builds, but it
        // drops all placements and logs the reason once.
        g.kind_count = 1000;
        const CourseScene scene(nullptr, test::course_file({{1, test::sample_model_set(0)}, {47, g.bytes()}, {55, road}}, 64),
                                "c", -1);
        EXPECT_TRUE(scene.gadgets.placements.empty());
        EXPECT_EQ(log.starting("Course c: no cones and boards (").size(), 1u);
    }
}


// An MDLS set with geometry and a script: one triangle shape; model j draws it, behind a
// two-way switch on register 0 when `animated[j]` (the script's draw entry runs for it).
std::vector<std::uint8_t> scripted_set(const std::vector<bool>& animated) {
    const std::array<std::array<float, 3>, 3> p{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const std::array<std::array<std::uint8_t, 4>, 3> c{{{200, 100, 1, 255}, {1, 2, 3, 4}, {5, 6, 7, 8}}};
    const std::array<std::array<float, 2>, 3> uv{{{0, 0}, {1, 0}, {0, 1}}};
    test::VifWriter plain;
    plain.command(test::unpack_code(2, 0, 192, 1), std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        .positions(p)
        .uvs(uv)
        .colours(c)
        .strips(std::array<std::uint32_t, 1>{3});
    test::MdlsSet set;
    set.shape_table({set.shape(0, 1.0f, {{plain.packet(), 512, {}}})});
    set.materials({2.5f});
    std::vector<std::vector<std::uint8_t>> programs;
    for (const bool a : animated) {
        std::vector<std::uint8_t> program;
        // Each branch offset counts from its own position: the first, 4 at byte 4, and the second,
        // 2 at byte 6, both lead to byte 8, where the draw starts. The model therefore draws the
        // same shape whichever way the switch goes.
        if (a) program = {0x4D, 0, 0, 2, 4, 0, 2, 0}; // both branches continue after the list
        program.insert(program.end(), {4, 0, 0});       // draw shape 0, end
        programs.push_back(program);
    }
    set.models(programs);
    set.put_u16(30, 1);
    const std::uint32_t list = set.append({0, 0, 0, 0});
    // The entry stores the list's offset as two little-endian bytes, so the list must lie below
    // 65536 in the set.
    const std::uint32_t lists = set.append({std::uint8_t(list), std::uint8_t(list >> 8), 0, 0});
    set.put_u32(68, lists);
    test::ScriptCode code;
    // The script is a single return, so an animated model has an entry to run but the run changes
    // nothing.
    code.ret();
    // Reads the offset of the model records from the header at byte 56, which is why it comes
    // after the models are written. The top byte is widened before the shift so that it cannot
    // overflow a signed int.
    const auto records = [&set] {
        const auto& b = set.bytes();
        return std::uint32_t(b[56] | b[57] << 8 | b[58] << 16 | std::uint32_t(b[59]) << 24);
    }();
    for (std::size_t j = 0; j < animated.size(); ++j) {
        set.put_u32(records + 40 * j + 28, 0xFFFFFFFFu);
        set.put_u32(records + 40 * j + 32, 0xFFFFFFFFu);
        // Records are 40 bytes apart. An animated model gets entry 0, the start of the script
        // code, and the others get all ones, meaning no entry. The two words before it are all
        // ones for every model.
        set.put_u32(records + 40 * j + 36, animated[j] ? 0u : 0xFFFFFFFFu);
    }
    set.put_u16(0x20, 4);
    set.put_u32(0x5C, set.append(code.bytes));
    return set.finish();
}

// Model 0 is static and model 1 is animated, and a mesh's node is the index of its model. The
// animated model must move to the set and leave the static result, so that it is not drawn twice.
// The empty environment block is accepted here.
TEST(CourseSceneSection, AnimatedModelsLeaveTheStaticModel) {
    AnimatedModels set;
    const auto model = CourseScene::section_model(scripted_set({false, true}), {}, "c/scenery", "c", true, &set);
    ASSERT_TRUE(model);
    ASSERT_EQ(set.models(), (std::vector<std::uint32_t>{1}));
    const auto posed = set.meshes({});
    // A loop over no meshes would pass without checking anything, so both lists must first be
    // shown to hold some.
    ASSERT_FALSE(posed.empty());
    for (const auto& m : posed) EXPECT_EQ(m.node, 1);
    ASSERT_FALSE(model->meshes.empty());
    for (const auto& m : model->meshes) EXPECT_NE(m.node, 1) << m.name;
    // Without a set to receive them the animated model stays in the static one.
    const auto whole = CourseScene::section_model(scripted_set({false, true}), {}, "c/scenery", "c", true, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::any_of(whole->meshes.begin(), whole->meshes.end(), [](const auto& m) { return m.node == 1; }));
}

// The check for scenery looks at what is left after the animated models are taken out. With both
// animated nothing static remains and the build throws, while one static model is enough.
TEST(CourseSceneSection, SceneryWhollyAnimatedIsNoScenery) {
    EXPECT_EQ(no_scenery_error(test::course_file({{1, scripted_set({true, true})}}, 64)), "The course has no scenery.");
    EXPECT_EQ(no_scenery_error(test::course_file({{1, scripted_set({true, false})}}, 64)), "");
}

} // namespace
} // namespace kelv::race
