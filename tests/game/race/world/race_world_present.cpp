// Presenting and drawing a race without a GPU: the pit stage table, the crew spot, the marker
// path rule, the drivers' lean in console floats, the smoke strength, the picture-ratio rule,
// the environment cube's faces, the road reflection value, and a built world's music markers,
// driver skeletons, pit camera and present on a synthetic disc.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/base/ee_float.h"
#include "game/app/app.h"
#include "game/race/scenery/course_env.h"
#include "game/db/parts.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

namespace kelv {
namespace {

namespace ee = torv::ee;

// Kind 3 is the one kind here whose stage depends on the timer and service. Kind 2 is stage 1 and
// kind 4 is stage 5 at both timers tried, and the kinds outside 2 to 4, a negative one included,
// give 0.
TEST(PitStage, TableOfKindTimerAndService) {
    struct Case {
        int kind;
        std::uint16_t timer, service;
        int stage;
    };
    // The kind 3 rows sit on both sides of its boundaries: 722 and 645 give stage 2, 644 and 60
    // stage 3, 59 and 1 stage 4. Timer 721 alone is stage 1 between two stretches of stage 2, so a
    // plain chain of "greater than" tests would lose it. Timer 0 is stage 5 unless service has
    // 0x40, which makes it stage 1.
    const Case cases[] = {
        {2, 0, 0, 1},     {2, 500, 0, 1},  {3, 721, 0, 1},   {3, 721, 0x40, 1}, {3, 722, 0, 2},
        {3, 700, 0, 2},   {3, 645, 0, 2},  {3, 644, 0, 3},   {3, 60, 0, 3},     {3, 59, 0, 4},
        {3, 1, 0, 4},     {3, 0, 0x40, 1}, {3, 0, 0, 5},     {4, 0, 0, 5},      {4, 700, 0x100, 5},
        {0, 700, 0, 0},   {1, 700, 0, 0},  {5, 700, 0, 0},   {-1, 0, 0, 0},     {3, 65535, 0, 2},
    };
    // The kind, timer and service are streamed with the expectation because the cases share one
    // line, and a failure could not otherwise be tied to its row.
    for (const Case& c : cases)
        EXPECT_EQ(pit_stage_of(c.kind, c.timer, c.service), c.stage)
            << "kind " << c.kind << " timer " << c.timer << " service " << c.service;
}

TEST(PitStage, NearestCrewSpotTakesTheFirstOfEqualOnes) {
    using Spot = race::CourseScene::CrewSpot;
    const std::vector<Spot> spots{{{5, 0, 0}, 0.5f}, {{0, 0, 3}, 1.0f}, {{-3, 0, 0}, 2.0f}, {{0, 0, -3}, 3.0f}};
    // From the origin the spots are 5, 3, 3 and 3 m away. Indices 1, 2 and 3 tie, and the lowest
    // index has to win, so the search may replace its best only on a strictly smaller distance.
    EXPECT_EQ(nearest_crew_spot(spots, {0, 0, 0}), 1);
    EXPECT_EQ(nearest_crew_spot(spots, {0, 0, -2.5f}), 3);
    EXPECT_EQ(nearest_crew_spot(spots, {6, 0, 0}), 0);
    // An empty list gives -1, so a caller has to test the result before using it as an index.
    EXPECT_EQ(nearest_crew_spot({}, {0, 0, 0}), -1);
    // Height counts too.
    const std::vector<Spot> high{{{0, 10, 0}, 0}, {{2, 0, 0}, 0}};
    // Spot 0 is 10 m straight up and spot 1 is 2 m to the side. A distance taken in the ground
    // plane alone would be 0 for the first and would pick it.
    EXPECT_EQ(nearest_crew_spot(high, {0, 0, 0}), 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN position makes every distance NaN, and no comparison with NaN holds. The answer is
    // still index 0 and not -1, since the list has spots.
    EXPECT_EQ(nearest_crew_spot(spots, {nan, 0, 0}), 0);
}

// The line points are in console floats and the box comes out in host floats with z negated: a
// point at z 5 gives a box at z -5. The spots below are already in the box's space, so the nearest
// one is looked for after that change of sign.
TEST(PitStage, BoxFromTheLinePointAndTheCrewAtTheNearestSpot) {
    std::vector<sim::ai::LinePoint> line(3);
    // Point i lies at x = 10 i with heading 0.25 i, so a box number can be read back from the
    // result: box 2 must give x 20 and heading 0.5.
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i].x = ee::from_host(10.0f * static_cast<float>(i));
        line[i].z = ee::from_host(5.0f);
        line[i].ground_y = ee::from_host(1.5f);
        line[i].heading = ee::from_host(0.25f * static_cast<float>(i));
    }
    using Spot = race::CourseScene::CrewSpot;
    const std::vector<Spot> spots{{{0, 1.5f, -8}, 0.5f}, {{22, 1.5f, -5}, 1.0f}, {{18, 1.5f, -5}, 2.0f}};
    struct Case {
        int box;
        bool has;
        float x, heading, crew_x, crew_heading;
    };
    // The box number is an index into the three line points. -1 and 3 are the first values outside
    // on each side, and 127 and -128 are the ends of a signed byte. With a spot found, the crew's
    // heading is the spot's plus 3.1415, compared exactly, so another rounding of pi would fail.
    const Case cases[] = {
        {-1, false, 0, 0, 0, 0},     {3, false, 0, 0, 0, 0},        {127, false, 0, 0, 0, 0},
        {-128, false, 0, 0, 0, 0},   {0, true, 0, 0, 0, 0.5f + 3.1415f},
        {2, true, 20, 0.5f, 22, 1.0f + 3.1415f}, // two spots 2 m away: the first
    };
    for (const Case& c : cases) {
        race::PitScene::Car car;
        // Set beforehand so that the rows without a box show place_pit_box clearing the flag, not
        // merely leaving a default alone.
        car.has_box = true;
        place_pit_box(car, c.box, line, spots);
        EXPECT_EQ(car.has_box, c.has) << c.box;
        if (!c.has) continue;
        EXPECT_EQ(car.box_position.x, c.x);
        EXPECT_EQ(car.box_position.y, 1.5f);
        EXPECT_EQ(car.box_position.z, -5.0f);
        EXPECT_EQ(car.box_heading, c.heading);
        EXPECT_EQ(car.stop_position.x, c.crew_x);
        EXPECT_EQ(car.stop_heading, c.crew_heading) << c.box;
    }
    // Without spots the crew stand at the box.
    race::PitScene::Car car;
    place_pit_box(car, 1, line, {});
    EXPECT_EQ(car.stop_position.x, 10.0f);
    // The half turn belongs to a spot's heading only. Falling back to the box keeps its own
    // heading, 0.25 for point 1, with nothing added.
    EXPECT_EQ(car.stop_heading, 0.25f);
}

TEST(MusicMarkers, PathRuleTakesTheLastDotOfTheLastComponent) {
    struct Case {
        const char* song;
        const char* markers; // null: none
    };
    // The dot is looked for after the last slash, which is why "music.v2/song" has no marker file
    // although its directory has a dot. A name that starts or ends with its only dot still counts:
    // "x." becomes "x.adm" and ".hidden" becomes ".adm".
    const Case cases[] = {
        {"a/b.song", "a/b.adm"},
        {"song", nullptr},
        {"music/song", nullptr},
        {"music.v2/song", nullptr},
        {"music.v2/song.ads", "music.v2/song.adm"},
        {"a/b.c.d", "a/b.c.adm"},
        {"x.", "x.adm"},
        {".hidden", ".adm"},
        {"", nullptr},
        {"dir/", nullptr},
    };
    for (const Case& c : cases) {
        const auto path = marker_file_path(c.song);
        if (!c.markers) {
            EXPECT_FALSE(path) << c.song;
        } else {
            ASSERT_TRUE(path) << c.song;
            EXPECT_EQ(*path, c.markers);
        }
    }
}

// One console operation a line, operands in the written order.
void plain_lean(ee::F s0, ee::F s1, ee::F& a, ee::F& r) {
    // Each operation rounds its result to a console float, so the grouping is part of the result.
    // Merging two steps or swapping their order can change the last bit and make the comparison
    // below fail.
    const ee::F sum = ee::add(s0, s1);
    // The target of the lean: with both wheels at 0.1 rad the sum is 0.2 and the target -1.125.
    const ee::F u = ee::mul(sum, ee::from_host(-5.625f));
    const ee::F gap = ee::sub(u, a);
    const ee::F spring = ee::mul(ee::from_host(200.0f), gap);
    const ee::F damp = ee::mul(ee::from_host(20.0f), r);
    const ee::F accel = ee::sub(spring, damp);
    const ee::F dt = ee::from_host(1.0f / 60.0f);
    const ee::F dr = ee::mul(accel, dt);
    // The rate is advanced first and the lean then moves by the new rate. Moving the lean by the
    // old rate would be another integration and would part from lean_step as soon as the rate
    // changes.
    r = ee::add(r, dr);
    const ee::F da = ee::mul(r, dt);
    a = ee::add(a, da);
}

TEST(DriverLean, StepEqualsThePlainFormBitForBit) {
    // A fixed seed repeats the same steers in each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(130);
    std::uniform_real_distribution<float> steer(-0.7f, 0.7f);
    // Both pairs start at zero and are carried through all 5000 steps. One differing bit would
    // feed into the later steps, so the ASSERTs stop at the first step that differs.
    ee::F a{}, r{}, pa{}, pr{};
    for (int i = 0; i < 5000; ++i) {
        const ee::F s0 = ee::from_host(steer(random)), s1 = ee::from_host(steer(random));
        lean_step(s0, s1, a, r);
        plain_lean(s0, s1, pa, pr);
        ASSERT_EQ(a.bits, pa.bits) << "step " << i;
        ASSERT_EQ(r.bits, pr.bits) << "step " << i;
    }
    // A held steer settles the lean at its target.
    ee::F sa{}, sr{};
    // 600 steps of 1/60 s are 10 s. The damping of 20 lets the swing die away at about e^(-10 t),
    // so by then nothing measurable is left of it.
    for (int i = 0; i < 600; ++i) lean_step(ee::from_host(0.1f), ee::from_host(0.1f), sa, sr);
    EXPECT_NEAR(ee::to_host(sa), -1.125f, 0.01f);
}

TEST(DriverGaze, SteerIsMinusHalfTheFrontWheelsSum) {
    // Both wheels at 0.2 rad: the gaze turns by -0.2, not by a quarter of the sum.
    EXPECT_EQ(gaze_steer(0.2f, 0.2f), -0.2f);
    std::mt19937 random(31);
    std::uniform_real_distribution<float> angle(-0.8f, 0.8f);
    for (int i = 0; i < 2000; ++i) {
        const float left = angle(random), right = angle(random);
        const float sum = left + right;
        const float steer = sum * -0.5f;
        // The bits are compared because == on floats takes 0.0 and -0.0 as equal. The expected
        // value rounds the sum first and then halves it, and gaze_steer must match that.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gaze_steer(left, right)), std::bit_cast<std::uint32_t>(steer))
            << left << " " << right;
    }
}

TEST(DriverGaze, TheProbesTargetUnlessItIsZero) {
    struct Case {
        const char* name;
        std::uint32_t x, y;
        bool on;
        std::array<float, 3> gaze;
    } cases[] = {
        {"no target", 0, 0, false, {9, 9, 9}},
        {"negative zeros are no target", 0x80000000u, 0x80000000u, false, {9, 9, 9}},
        {"x only", std::bit_cast<std::uint32_t>(12.5f), 0, true, {12.5f, 3, -0.0f}},
        {"y only", 0, std::bit_cast<std::uint32_t>(-40.0f), true, {0, 3, 40}},
        {"both", std::bit_cast<std::uint32_t>(-1.0f), std::bit_cast<std::uint32_t>(2.0f), true, {-1, 3, -2}},
    };
    for (const auto& c : cases) {
        sim::ai::Field::Probe probe;
        probe.target_x = ee::F{c.x};
        probe.target_y = ee::F{c.y};
        race::posture::MotionInput motion;
        // The nines stand for an earlier gaze. Without a target driver_gaze must leave them as
        // they are and only report gaze_on as false.
        motion.gaze = {9, 9, 9};
        // The target's x goes to x, the given height 3 to y and the negated target y to z: a
        // target y of -40 is looked at at z 40. One non-zero coordinate is enough to turn the gaze
        // on.
        driver_gaze(probe, 3.0f, motion);
        EXPECT_EQ(motion.gaze_on, c.on) << c.name;
        EXPECT_EQ(motion.gaze, c.gaze) << c.name;
    }
}

TEST(TyreSmoke, StrengthFromSlipAndSpin) {
    struct Case {
        float slip, radius, spin;
        bool front, surface;
        float strength;
    };
    // The strength is the larger of a slip term, which is zero up to a slip of 0.6, and a spin
    // term, which needs a smoking surface. The cap comes before the halving: radius 0.3 at spin
    // 1000 would be 2.5, is held to 0.25 and becomes 0.125 on a front wheel. Halving first would
    // give 0.25 there.
    const Case cases[] = {
        {0.6f, 0.3f, 0, false, false, 0.0f},
        {0.5f, 0.3f, 500, false, false, 0.0f},          // spin without a smoking surface
        {1.0f, 0.3f, 0, false, false, 0.5f},            // (1 - 0.6) x 1.25
        {0.0f, 0.3f, 40, false, true, 0.1f},            // 0.3 x 40 / 120
        {0.0f, 0.3f, -40, false, true, 0.1f},           // |spin|
        {0.0f, 0.3f, 40, true, true, 0.05f},            // halved on a front wheel
        {0.0f, 0.3f, 1000, false, true, 0.25f},         // capped
        {0.0f, 0.3f, 1000, true, true, 0.125f},         // capped, then halved
        {1.0f, 0.3f, 40, false, true, 0.5f},            // the slip term stays when larger
    };
    for (const Case& c : cases)
        EXPECT_NEAR(smoke_strength(c.slip, c.radius, c.spin, c.front, c.surface), c.strength, 1e-6f)
            << c.slip << " " << c.spin << " " << c.front << " " << c.surface;
}

TEST(TyreSmoke, KindOfTheRoadCell) {
    EXPECT_EQ(smoke_kind(0, 0), 0);
    EXPECT_EQ(smoke_kind(0, 0x02), 12);
    // 0xFD has every bit but 0x02 set, so no other bit of the second value may turn kind 0 into
    // 12.
    EXPECT_EQ(smoke_kind(0, 0xFD), 0);
    // The flag is a fallback for kind 0 only; a cell that names a kind keeps it.
    EXPECT_EQ(smoke_kind(3, 0x02), 3);
    EXPECT_EQ(smoke_kind(0x20, 0), 0);    // the high bits are not the kind
    EXPECT_EQ(smoke_kind(0x20, 0x02), 12);
    // The kind is the low five bits, so the largest one possible is 31. A table indexed by it
    // needs 32 entries.
    EXPECT_EQ(smoke_kind(0xFF, 0), 31);
}

TEST(ViewRatio, FactorFromFourThirdsOn) {
    EXPECT_EQ(view_ratio_factor(4.0f / 3.0f), 0.75f);
    // 1 / (16/9) would be 0.5625. The factor is held at 0.75 for pictures wider than 4:3.
    EXPECT_EQ(view_ratio_factor(16.0f / 9.0f), 0.75f);
    EXPECT_EQ(view_ratio_factor(1.0f), 1.0f);
    EXPECT_EQ(view_ratio_factor(1.25f), 0.8f);
    // This literal is the float just below 4.0f / 3.0f. It still takes the reciprocal, which shows
    // that the curve meets 0.75 without a jump.
    EXPECT_FLOAT_EQ(view_ratio_factor(1.3333333f), 1.0f / 1.3333333f);
    // 1 / 0.05 is 20 and is capped at 10. A ratio of zero or below gets the same cap, so no
    // division by zero and no negative factor can come out.
    EXPECT_EQ(view_ratio_factor(0.05f), 10.0f);
    EXPECT_EQ(view_ratio_factor(0.0f), 10.0f);
    EXPECT_EQ(view_ratio_factor(-3.0f), 10.0f);
}

TEST(EnvCube, OneFaceWhileCloseElseAllSix) {
    using V = torv::render::Vec3;
    // Thirteen counts go round the six faces twice and begin a third round: count 6 gives bit 0
    // again, as does count 12. A cube that stays close is thus refreshed completely every six
    // counts.
    for (std::uint64_t counter = 0; counter < 13; ++counter)
        EXPECT_EQ(env_cube_faces(true, {0, 0, 0}, 128, {19, 0, 0}, 128, counter), 1u << (counter % 6));
    // Exactly 20 m still counts as close, so the comparison includes its limit.
    EXPECT_EQ(env_cube_faces(true, {0, 0, 0}, 128, V{0, 20, 0}, 128, 3), 1u << 3);
    EXPECT_EQ(env_cube_faces(true, {0, 0, 0}, 128, V{0, 0, 20.01f}, 128, 3), 0x3Fu);
    EXPECT_EQ(env_cube_faces(true, {0, 0, 0}, 128, V{12, 12, 12}, 128, 3), 0x3Fu); // 20.8 m
    // At the same place, a differing last size (256 after 128) redraws all six faces, as does a
    // false first argument in the next line.
    EXPECT_EQ(env_cube_faces(true, {0, 0, 0}, 128, V{0, 0, 0}, 256, 3), 0x3Fu);
    EXPECT_EQ(env_cube_faces(false, {0, 0, 0}, 128, V{0, 0, 0}, 128, 3), 0x3Fu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN distance must fall on the side of redrawing everything. The test has to be written as
    // "close if at most 20", since "far if more than 20" would be false for NaN and keep five old
    // faces.
    EXPECT_EQ(env_cube_faces(true, {0, 0, 0}, 128, V{nan, 0, 0}, 128, 3), 0x3Fu);
}

std::vector<std::uint8_t> env_with(std::size_t size, std::size_t at, float value) {
    std::vector<std::uint8_t> env(size);
    // The value is written only if all four bytes fit, so the size 0 case gets an empty buffer and
    // nothing is copied past its end.
    if (at + 4 <= size) std::memcpy(env.data() + at, &value, 4);
    return env;
}

TEST(CourseEnvReflection, StrengthAtByte48ClampedAndSplitBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::size_t size;
        float value;
        float strength;
    };
    // At sizes 52 and 55 the value at byte 48 is complete, yet the default 0.8 is expected: the
    // reader uses it only from 56 bytes on. Finite values are clamped to 0 to 1, while NaN and
    // infinity give the default. A stored 0 is a real strength and must not be taken for "not
    // set".
    const Case cases[] = {{0, 0.3f, 0.8f},   {52, 0.3f, 0.8f},  {55, 0.3f, 0.8f}, {56, 0.3f, 0.3f},
                          {56, 2.0f, 1.0f},  {56, -1.0f, 0.0f}, {56, nan, 0.8f},  {56, inf, 0.8f},
                          {6052, 0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(race::read_course_env(env_with(c.size, 48, c.value)).reflection, c.strength) << c.size;
    // Sizes 0 to 63 cover the step at 20 bytes, the first size that contains byte 19. Shorter
    // buffers must read as false.
    for (std::size_t size = 0; size < 64; ++size) {
        std::vector<std::uint8_t> env(size, 0);
        if (size > 19) env[19] = 1;
        EXPECT_EQ(race::read_course_env(env).split_reflection, size >= 20) << size;
    }
    std::vector<std::uint8_t> other(20, 0);
    // 0xFE sets every bit except the lowest, so a test for "not zero" in place of the single bit
    // would fail here.
    other[19] = 0xFE;
    EXPECT_FALSE(race::read_course_env(other).split_reflection);
}

// ---- A built world ----

std::string u32le(std::uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// A ".adm" marker file: rate, loop length and the given lists of marks.
std::string marker_file(std::uint32_t rate, std::uint32_t length, const std::vector<std::vector<std::uint32_t>>& lists) {
    // The block opens with 16 bytes: the magic and three 32-bit words.
    std::string block = "BMRK" + u32le(0) + u32le(rate) + u32le(length);
    std::string counts, positions, marks;
    // File offset of the first mark: 16 bytes of header, then 32 counts and 32 positions of 4
    // bytes each, 272 in all. Positions count from the start of the file.
    std::uint32_t at = 4 + 268;
    // The tables have 32 entries whatever the number of lists given. An entry without a list gets
    // count 0 and position 0, while an empty list gets count 0 and the current offset.
    for (std::size_t i = 0; i < 32; ++i) {
        const auto* list = i < lists.size() ? &lists[i] : nullptr;
        counts += u32le(list ? static_cast<std::uint32_t>(list->size()) : 0);
        positions += u32le(list ? at : 0);
        if (list)
            for (std::uint32_t m : *list) marks += u32le(m);
        // Moves on by 4 bytes a mark. The lists {48000, 96000}, {} and {24000} get the positions
        // 272, 280 and 280.
        if (list) at += static_cast<std::uint32_t>(list->size() * 4);
    }
    return block + counts + positions + marks;
}

using WorldApp = test::DiscApp;

test::RaceDiscSpec disc_spec(std::vector<test::GameFile> extra = {}) {
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    spec.extra = std::move(extra);
    return spec;
}

WorldSetup one_car(std::size_t cars = 1) { return test::world_setup(cars); }

TEST(RaceWorldPresent, MusicMarkersFromTheSongsMarkerFile) {
    std::string cut = marker_file(48000, 96000, {{48000, 24000}});
    // The whole file would be 272 + 8 = 280 bytes. Cut at 200 it ends inside the position table,
    // which starts at byte 144, so the magic, rate and counts are there and the length check has
    // to catch it.
    cut.resize(200);
    WorldApp w(disc_spec({{"music/race.adm", marker_file(48000, 480000, {{48000, 96000}, {}, {24000}}), false},
                          {"music/still.adm", marker_file(0, 100, {{10}}), false},
                          {"music/cut.adm", cut, false},
                          {"music/wrong.adm", std::string(300, 'x'), false}}));
    RaceWorld world(kelv::world_sources(w.app), one_car());
    test::LogCapture log;

    const auto markers = world.music_markers("music/race.ads");
    // Marks are divided by the rate to give seconds: 48000, 96000 and 24000 at 48000 give 1, 2 and
    // 0.5. The lists are joined in file order and not sorted, so a caller can't rely on rising
    // times.
    EXPECT_EQ(markers.times, (std::vector<float>{1.0f, 2.0f, 0.5f}));
    EXPECT_EQ(markers.length, 10.0f);
    EXPECT_TRUE(world.music_markers("music/race").times.empty());
    EXPECT_TRUE(world.music_markers("music/missing.ads").times.empty());
    // A rate of 0 can't be divided by. The answer is no times and length 0, although the file has
    // a mark and a length of 100.
    const auto still = world.music_markers("music/still.ads");
    EXPECT_TRUE(still.times.empty());
    EXPECT_EQ(still.length, 0.0f);
    // Checked before the damaged files are read: a song without an extension, a missing marker
    // file and a rate of 0 are ordinary cases and must not warn.
    EXPECT_TRUE(log.starting("Markers of").empty());

    EXPECT_TRUE(world.music_markers("music/cut.ads").times.empty());
    // The 300 bytes are more than the 272 of the tables, so it is the magic that fails here and
    // not the length.
    EXPECT_TRUE(world.music_markers("music/wrong.song").times.empty());
    EXPECT_TRUE(log.has("Markers of music/cut.adm: markers: truncated")) << log.lines().size();
    EXPECT_TRUE(log.has("Markers of music/wrong.adm: BMRK: wrong magic"));
}

TEST(RaceWorldPresent, DriverSkeletonsAndThePitSideWithoutScenes) {
    WorldApp w(disc_spec());
    RaceWorld world(kelv::world_sources(w.app), one_car(2));
    EXPECT_FALSE(world.driver_skeleton(2, 0));
    // The largest index would wrap to 0 in a range check that adds one to it.
    EXPECT_FALSE(world.driver_skeleton(std::numeric_limits<std::size_t>::max(), 0));
    race::posture::Skeleton skeleton;
    // Three bones against the five of the figure below: the bone count tells which skeleton comes
    // back.
    skeleton.bones.resize(3);
    world.set_driver_skeleton(7, 0, skeleton); // no such car: nothing
    EXPECT_FALSE(world.driver_skeleton(1, 0)); // a car without a figure

    // A seated driver: its figure's base skeleton until one is stored, then the stored one,
    // for its own seat and car only.
    RaceWorld::Impl::MovingDriver driver;
    driver.car = 1;
    driver.visual = world.cars[1];
    driver.figure = std::make_unique<RaceWorld::Impl::MovingDriver::Figure>();
    driver.figure->data.bones.resize(5);
    world.impl->moving_drivers.push_back(std::move(driver));
    ASSERT_TRUE(world.driver_skeleton(1, 0));
    EXPECT_EQ(world.driver_skeleton(1, 0)->bones.size(), 5u);
    world.set_driver_skeleton(1, 1, skeleton); // the other seat: not this driver
    EXPECT_EQ(world.driver_skeleton(1, 0)->bones.size(), 5u);
    // Set by hand so that the next call can be seen to clear it. A stored skeleton has not been
    // applied to the figure yet, so a flag left from an earlier pose would be out of date.
    world.impl->moving_drivers[0].posed = true;
    world.set_driver_skeleton(1, 0, skeleton);
    EXPECT_FALSE(world.impl->moving_drivers[0].posed);
    ASSERT_TRUE(world.driver_skeleton(1, 0));
    EXPECT_EQ(world.driver_skeleton(1, 0)->bones.size(), 3u);
    EXPECT_FALSE(world.driver_skeleton(0, 0));

    // Headless: no pit scene, and every pit call leaves things as they are.
    world.open_pit_scene();
    EXPECT_FALSE(world.impl->pit_scene);
    world.step_pit_scene();
    race::ViewPose pose;
    pose.eye = {1, 2, 3};
    pose.fov = 0.7f;
    pose.near = 0.3f;
    EXPECT_FALSE(world.pit_camera(0, pose, false));
    EXPECT_EQ(pose.eye.x, 1.0f);
    EXPECT_EQ(pose.fov, 0.7f);
    EXPECT_EQ(pose.near, 0.3f);
}

TEST(RaceWorldPresent, RestartSettlesEveryDriversLeanAndForgetsTheGearLayout) {
    WorldApp w(disc_spec());
    RaceWorld world(kelv::world_sources(w.app), one_car(2));
    for (std::size_t car : {0u, 1u}) {
        RaceWorld::Impl::MovingDriver driver;
        driver.car = car;
        driver.visual = world.cars[car];
        world.impl->moving_drivers.push_back(std::move(driver));
    }
    // A few frames of steering lean both drivers over.
    std::vector<race::CarState> states(2);
    for (auto& s : states) s.wheels[0].steer = s.wheels[1].steer = 0.4f;
    for (int i = 0; i < 5; ++i) world.present(states, nullptr, 0, true, nullptr);
    for (auto& driver : world.impl->moving_drivers) {
        // The lean and its rate must be non-zero first, or the zeros after the restart would prove
        // nothing.
        ASSERT_NE(driver.lean.bits, 0u);
        ASSERT_NE(driver.lean_rate.bits, 0u);
        // This world has no session to read a gear layout from, so the flag is raised by hand to
        // see the restart drop it.
        driver.layout_loaded = true;
    }
    world.restart();
    for (const auto& driver : world.impl->moving_drivers) {
        EXPECT_EQ(driver.lean.bits, 0u) << driver.car;
        EXPECT_EQ(driver.lean_rate.bits, 0u) << driver.car;
        EXPECT_FALSE(driver.layout_loaded) << driver.car;
    }
}

TEST(RaceWorldPresent, PresentWithoutStatesAndOutOfRangeCars) {
    WorldApp w(disc_spec());
    RaceWorld world(kelv::world_sources(w.app), one_car(2));
    audio::SoundListener listener;
    // No states at all for a world of two cars: the loops must go by what was passed and not by
    // the number of cars. The 99 and -4 used below are car numbers outside the range on either
    // side.
    world.present({}, &listener, 0, true, nullptr);
    world.present({}, &listener, 99, false, nullptr);
    // The flag follows the latest call, false here after a true and true again after the next one.
    EXPECT_FALSE(world.impl->live);
    EXPECT_EQ(world.impl->tyre_smoke.live(), 0u);
    // Five states for two cars; the surplus must not lead past the world's own cars.
    std::vector<race::CarState> states(5);
    states[0].wheels[0].steer = 0.3f;
    world.present(states, nullptr, -4, true, nullptr);
    EXPECT_TRUE(world.impl->live);
    world.present(std::span<const race::CarState>(states), std::span<const audio::SoundListener>{}, true);
    EXPECT_TRUE(world.impl->pit_cues.empty());
}

TEST(RaceWorldPresent, CollectWithoutAGpuKeepsTheGuards) {
    WorldApp w(disc_spec());
    RaceWorld world(kelv::world_sources(w.app), one_car(2));
    std::vector<race::CarState> states(2);
    states[1].position = {4, 0, 0};
    race::ViewPose pose;
    struct Case {
        int hidden, kind;
        float ratio, height, fov;
    };
    // The rows pair hidden cars outside 0 to 1 with ratios, heights and fields of view that are
    // zero, negative or huge. Values that would divide by zero or blow up a tangent must still
    // give a scene.
    const Case cases[] = {{-1, -1, 4.0f / 3.0f, 360, 1.2f}, {0, -1, 1.0f, 0, 0.0f},       {1, 0, 0.0f, -5, 3.1415927f},
                          {5, 1, 2.0f, 720, 1.2f},          {-7, -1, -1.0f, 1e9f, 100.0f}};
    for (const Case& c : cases) {
        pose.fov = c.fov;
        const RaceWorld::Scene scene = world.collect(states, pose, 9, c.hidden, c.kind, c.ratio, c.height);
        EXPECT_EQ(scene.hidden_car, c.hidden);
        EXPECT_EQ(scene.split_view, c.kind >= 0);
        // A view kind of 0 or more means a split view, which halves the draw distance from 750 to
        // 375. The options' far plane must be the same number.
        EXPECT_EQ(scene.draw_distance, c.kind >= 0 ? 375.0f : 750.0f);
        EXPECT_LE(scene.course_items, world.impl->items.size());
        EXPECT_EQ(scene.options.far, scene.draw_distance);
    }
    // Fewer states than cars, and none.
    world.collect(std::span<const race::CarState>(states).first(1), pose, 0, -1, -1, 1.0f, 1.0f);
    // There is nothing to compare here: the call only has to return when there are fewer states
    // than cars.
    world.collect({}, pose, 0, -1, -1, 1.0f, 1.0f);
}

TEST(RaceWorldPresent, DrawOptionsTakeTheCoursesValues) {
    test::RaceDiscSpec spec = disc_spec();
    spec.env_floats[48] = 0.25f;
    WorldApp w(spec);
    RaceWorld world(kelv::world_sources(w.app), one_car());
    auto options = draw_options(*world.scene, 500.0f, true);
    EXPECT_EQ(options.far, 500.0f);
    EXPECT_EQ(options.reflection_amount, 0.25f);
    EXPECT_EQ(options.sheen_lift, 0.0f);
    // The disc's course has its fog factor at 1: fog of no strength, to the default distance.
    EXPECT_EQ(options.fog_on, 1);
    EXPECT_EQ(options.fog_amount, 0.0f);
    EXPECT_EQ(options.fog_end, 750.0f);
    // With the last argument false the lift is 2 instead of 0; the other inputs are the same as in
    // the first call.
    EXPECT_EQ(draw_options(*world.scene, 500.0f, false).sheen_lift, 2.0f);

    // Values outside their ranges on purpose. A factor of 1 already means no fog, so 1.5 must give
    // an amount of 0 and not -0.5. The colour (2, 0.5, -1) is clamped to (1, 0.5, 0) and the
    // fourth value, -3, to 0.
    world.scene->fog = race::CourseScene::Fog{1.5f, {2.0f, 0.5f, -1.0f, -3.0f}, {10.0f, 900.0f}, 400.0f};
    options = draw_options(*world.scene, 200.0f, false);
    EXPECT_EQ(options.fog_on, 1);
    EXPECT_EQ(options.fog_amount, 0.0f);
    EXPECT_EQ(options.fog_color, (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(options.clear_color[3], 0.0f);
    EXPECT_EQ(options.fog_start, 10.0f);
    EXPECT_EQ(options.fog_end, 900.0f);
    std::vector<race::CarState> states(1);
    EXPECT_EQ(world.collect(states, race::ViewPose{}, 0, -1, -1, 1.0f, 1.0f).draw_distance, 400.0f);
    // The fog's own 400 replaces the default distance of 750, and a split view halves it in the
    // same way, to 200.
    EXPECT_EQ(world.collect(states, race::ViewPose{}, 0, -1, 2, 1.0f, 1.0f).draw_distance, 200.0f);
}

// One seated driver for each of the world's cars, as the world's construction keeps them.
void seat_drivers(RaceWorld& world) {
    // These drivers have no figure, so present works out their lean, gear input and hands' state
    // but has no skeleton to move. The tests that look at bones use seat_moving_driver instead.
    for (std::size_t car = 0; car < world.cars.size(); ++car) {
        RaceWorld::Impl::MovingDriver driver;
        driver.car = car;
        driver.visual = world.cars[car];
        world.impl->moving_drivers.push_back(std::move(driver));
    }
}

TEST(RaceWorldPresent, DriversReadTheirGearLayoutOnceAndFollowTheShownRevCount) {
    test::SessionApp disc(test::stock_cars());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2), test::fake_tables());
    ASSERT_NE(world.session, nullptr);
    ASSERT_NE(world.field, nullptr);
    seat_drivers(world);
    sim::Session& session = *world.session;
    // The stock gearbox row the car is built from.
    const std::int64_t gear = session.equipments[0].part(sim::place::gear);
    ASSERT_NE(gear, sim::kNoPart);
    const auto row = db::part_row(*disc.app.db(), db::PartTable::Gear, static_cast<std::uint32_t>(gear));
    // Bytes 42 to 44 are read below, so the row must have at least 45.
    ASSERT_GE(row.size(), 45u);

    std::vector<race::CarState> states(2);
    torv::sim::exact::Car& car = session.sim_cars[0];
    car.gear = 3;
    car.rpm = 5000;
    world.present(states, nullptr, 0, true, nullptr);
    auto& driver = world.impl->moving_drivers[0];
    ASSERT_TRUE(driver.layout_loaded);
    // The stock gearbox row: six gears, the lever read from its bytes 42 to 44.
    EXPECT_EQ(driver.layout.gears, 6);
    EXPECT_EQ(driver.layout.lever_kind, row[44]);
    // The slots are signed bytes: a stored 0xFF means -1 and not 255.
    EXPECT_EQ(driver.layout.first_slot, static_cast<std::int8_t>(row[42]));
    EXPECT_EQ(driver.layout.rest_slot, static_cast<std::int8_t>(row[43]));
    // The state was reset once with that layout and gear: the lever sits in third's place.
    ee::F across, along;
    race::posture::gate_place(driver.layout, 3, across, along);
    EXPECT_EQ(driver.state.lever_gear, 3);
    EXPECT_EQ(driver.state.next_gear, 3);
    EXPECT_EQ(driver.state.record.swing_a.bits, across.bits);
    EXPECT_EQ(driver.state.record.swing_b.bits, along.bits);
    EXPECT_EQ(driver.gear_input.gear, 3);
    EXPECT_EQ(driver.gear_input.layout.gears, 6);
    EXPECT_FALSE(driver.gear_input.hold_clutch);
    // Started at the engine's count, a step at the same count leaves it there.
    EXPECT_EQ(driver.shown_rpm.shown.bits, 0x459C4000u); // 5000
    EXPECT_EQ(driver.shown_rpm.rate.bits, 0u);

    // Later frames step the spring from where it is; the layout and state are not read again.
    driver.layout = {};
    car.gear = 4;
    car.rpm = 6000;
    world.present(states, nullptr, 0, true, nullptr);
    // rate = (6000 - 5000) × 1000 × dt, shown = 5000 + rate × dt, in console floats.
    race::posture::ShownRpm expected;
    expected.start(5000);
    // 0x3C888889 is 1/60 as a float. The rate becomes 1000 x 1000 / 60, about 16667, and the count
    // 5000 + 16667 / 60, about 5277.8, which is why the whole number must lie between 5270 and
    // 5280.
    expected.step(6000, 0x3C888889u);
    EXPECT_EQ(driver.shown_rpm.rate.bits, expected.rate.bits);
    EXPECT_EQ(driver.shown_rpm.shown.bits, expected.shown.bits);
    EXPECT_GT(driver.shown_rpm.whole(), 5270);
    EXPECT_LT(driver.shown_rpm.whole(), 5280);
    EXPECT_EQ(driver.layout.gears, 0);
    // The lever stays in third because the state is set from the car's gear only together with the
    // layout. gear_input, in contrast, is filled anew each frame and already says 4.
    EXPECT_EQ(driver.state.lever_gear, 3);
    EXPECT_EQ(driver.state.record.swing_a.bits, across.bits);
    EXPECT_EQ(driver.state.record.swing_b.bits, along.bits);
    EXPECT_EQ(driver.gear_input.gear, 4);

    // The shift timing sees the shown count, not the engine's: an up-shift near only once the
    // shown count passes 300 below the shift point, at full throttle.
    car.p.d.up_rpm = 6500;
    const int up = 6500;
    car.throttle_pedal = 0x3F800000u;
    car.rpm = static_cast<std::int16_t>(std::min(up + 2000, 32000));
    world.present(states, nullptr, 0, true, nullptr);
    // The threshold is 6500 - 300 = 6200. The expectation is taken from the shown count because
    // the spring carries its rate over from the frame before.
    EXPECT_EQ(driver.gear_input.up_soon, driver.shown_rpm.whole() > up - 300);
    // Shown 500 above the shift point falls about 417 in a frame towards an engine 1000 below:
    // still near; shown 1500 below rises about 694 towards an engine 1000 above: not yet.
    driver.shown_rpm.start(up + 500);
    car.rpm = static_cast<std::int16_t>(up - 1000);
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_GT(driver.shown_rpm.whole(), up - 300);
    EXPECT_TRUE(driver.gear_input.up_soon);
    // The reverse: 5000 shown rises to about 5694 while the engine is at 7500, so the flag must
    // stay off.
    driver.shown_rpm.start(up - 1500);
    car.rpm = static_cast<std::int16_t>(up + 1000);
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_LT(driver.shown_rpm.whole(), up - 300);
    EXPECT_FALSE(driver.gear_input.up_soon);

    // Coasting: a down-shift is near below the car's shift-down point of its gear plus 500;
    // gears past the record's six points take the last one, first gear has none.
    car.throttle_pedal = 0u;
    car.brake_pedal = 0u;
    // Entry gear - 2 holds a gear's shift-down point. Second gear has 4000, so 4499 is near and
    // 4500 is not. Gear 7 uses the sixth entry, 3000, with its limit at 3500, and gear 9 is held
    // to the same entry.
    car.p.d.down_rpm = {4000, 3900, 3800, 3700, 3600, 3000};
    const struct {
        std::uint8_t gear;
        std::int16_t rpm;
        bool near;
    } downs[] = {{2, 4499, true}, {2, 4500, false}, {3, 4399, true}, {3, 4400, false},
                 {7, 3499, true}, {7, 3500, false}, {9, 3499, true}, {9, 3500, false}, {1, -30000, false}};
    for (const auto& d : downs) {
        SCOPED_TRACE(testing::Message() << "gear " << int{d.gear} << " rpm " << d.rpm);
        car.gear = d.gear;
        car.rpm = d.rpm;
        // Shown and engine counts start equal, so the step leaves the count alone and the limits
        // can be tested to one revolution.
        driver.shown_rpm.start(d.rpm);
        world.present(states, nullptr, 0, true, nullptr);
        EXPECT_EQ(driver.gear_input.down_soon, d.near);
        EXPECT_FALSE(driver.gear_input.skip_down);
    }

    // A computer-driven car brakes towards the gear of its aimed speed.
    const auto aim = world.field->least_target(1);
    ASSERT_TRUE(aim);
    torv::sim::exact::Car& other = session.sim_cars[1];
    const int wanted = session.gear_for_speed(1, *aim);
    // Two gears above the wanted one, so that shifting down by one is not enough and the driver
    // has a gear to skip. If no gear is wanted for the speed, the flag is expected to be off.
    other.gear = static_cast<std::uint8_t>(wanted + 2);
    other.throttle_pedal = 0u;
    other.brake_pedal = 0x3F800000u;
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_EQ(world.impl->moving_drivers[1].gear_input.skip_down, wanted > 0) << wanted;

    // A restart (which builds the session anew) reads the layout again with the gear of the
    // moment.
    world.restart();
    EXPECT_FALSE(world.impl->moving_drivers[0].layout_loaded);
    ASSERT_NE(world.session, nullptr);
    // The session is reached through the world again: the references taken above belong to the one
    // that the restart replaced.
    world.session->sim_cars[0].gear = 2;
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_TRUE(world.impl->moving_drivers[0].layout_loaded);
    EXPECT_EQ(world.impl->moving_drivers[0].state.lever_gear, 2);
    EXPECT_EQ(world.impl->moving_drivers[0].state.next_gear, 2);
    EXPECT_EQ(world.impl->moving_drivers[0].layout.gears, 6);
}

TEST(RaceWorldPresent, AGearChangeSendsTheDriversArmToTheLever) {
    test::SessionApp disc(test::stock_cars());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2), test::fake_tables());
    ASSERT_NE(world.session, nullptr);
    seat_drivers(world);
    std::vector<race::CarState> states(2);
    torv::sim::exact::Car& car = world.session->sim_cars[0];
    car.gear = 2;
    world.present(states, nullptr, 0, true, nullptr);
    auto& driver = world.impl->moving_drivers[0];
    ASSERT_TRUE(driver.layout_loaded);
    EXPECT_EQ(driver.state.shift_phase, 0);
    // The fixture's gearbox row moves no lever; give the entry an H gate of its six gears.
    ASSERT_EQ(driver.layout.gears, 6);
    driver.layout.lever_kind = 1;
    car.gear = 3;
    // Without the program's hand speeds no driver steps.
    world.driver_speeds_loaded = false;
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_EQ(driver.state.shift_phase, 0);
    world.driver_speeds = {0x3E85DE9Cu, 0x3EFA7631u, 0x3F527E95u, 0x3F9A2584u, 0x3FC260D4u, 0x3FD21522u,
                           0x3FC260D4u, 0x3F9A2584u, 0x3F527E95u, 0x3EFA7631u, 0x3E85DE9Cu};
    world.driver_speeds_loaded = true;
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_NE(driver.state.shift_phase, 0);
    EXPECT_GT(driver.state.record.lever_weight_0, ee::F{});
    // One frame into the shift the lever is still in the old gear and the new one is only its
    // goal. lever_gear changes later, so code that needs the car's gear can't take it from here.
    EXPECT_EQ(driver.state.lever_gear, 2);
    EXPECT_EQ(driver.state.next_gear, 3);
}

TEST(RaceWorldPresent, AComputerDriversLookPointMovesWithinTheFirstSecond) {
    test::SessionApp disc(test::stock_cars());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2), test::fake_tables());
    ASSERT_NE(world.session, nullptr);
    ASSERT_NE(world.field, nullptr);
    seat_drivers(world);
    world.driver_speeds = {0x3E85DE9Cu, 0x3EFA7631u, 0x3F527E95u, 0x3F9A2584u, 0x3FC260D4u, 0x3FD21522u,
                           0x3FC260D4u, 0x3F9A2584u, 0x3F527E95u, 0x3EFA7631u, 0x3E85DE9Cu};
    world.driver_speeds_loaded = true;
    ASSERT_NE(world.field->driver(1), nullptr);
    auto& driver = world.impl->moving_drivers[1];
    const race::posture::V3 seat = driver.cockpit.seat;
    // The look point at rest lies 6.25 in front of the seat along -z (0xC0C80000 is -6.25),
    // computed in console floats because it is compared bit by bit.
    const race::posture::V3 rest{seat.x, seat.y, ee::add(seat.z, ee::F{0xC0C80000u})};
    std::vector<race::CarState> states(2);
    bool moved = false, swayed = false;
    for (int frame = 0; frame < 60; ++frame) {
        // Half a metre a frame is 30 m/s at 60 frames a second, so the position agrees with the
        // velocity in the next line.
        states[1].position = {0.0f, 0.0f, -0.5f * frame};
        states[1].velocity = {0.0f, 0.0f, -30.0f};
        world.present(states, nullptr, 0, true, nullptr);
        const race::posture::V3 look = driver.state.record.look_point;
        // Gathered over all frames with |=, since the look may be back at rest in the last one.
        moved |= look.x.bits != rest.x.bits || look.y.bits != rest.y.bits || look.z.bits != rest.z.bits;
        swayed |= !ee::is_zero(driver.state.seat_pos.z);
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(swayed);
    EXPECT_FALSE(driver.state.first_frame);
}

TEST(RaceWorldPresent, DriversWithoutASessionKeepNoGearLayout) {
    WorldApp w(disc_spec());
    RaceWorld world(kelv::world_sources(w.app), one_car(2));
    ASSERT_EQ(world.session, nullptr);
    seat_drivers(world);
    std::vector<race::CarState> states(2);
    world.present(states, nullptr, 0, true, nullptr);
    for (const auto& driver : world.impl->moving_drivers) {
        EXPECT_FALSE(driver.layout_loaded) << driver.car;
        EXPECT_EQ(driver.shown_rpm.shown.bits, 0u) << driver.car;
    }

    // Outside the live race a given session drives the gear hands.
    test::SessionApp disc(test::stock_cars());
    RaceWorld other(kelv::world_sources(disc.app), test::world_setup(2), test::fake_tables());
    ASSERT_NE(other.session, nullptr);
    other.session->sim_cars[1].rpm = 3000;
    // The world has no session of its own; with the live flag false it takes the gears and revs
    // from the session passed in.
    world.present(states, nullptr, 0, false, other.session.get());
    EXPECT_TRUE(world.impl->moving_drivers[1].layout_loaded);
    EXPECT_EQ(world.impl->moving_drivers[1].shown_rpm.shown.bits, 0x453B8000u); // 3000
    // A session whose per-car tables are off gives none.
    world.restart();
    other.session->wear_on = false;
    world.present(states, nullptr, 0, false, other.session.get());
    EXPECT_FALSE(world.impl->moving_drivers[1].layout_loaded);
}

TEST(RaceWorldPresent, ScreenEffectOptionsFromTheWorldsMembers) {
    WorldApp w(disc_spec());
    RaceWorld world(kelv::world_sources(w.app), one_car());
    world.post_grade.enabled = 1;
    world.post_grade.black = 0.125f;
    world.post_grade.table_enabled = 1;
    world.post_grade.table[200] = {1, 2, 3};
    world.glow_filter = race::GlowFilter{0.5f, 0.0125f, 3, 9.0f, 1.5f, {0.25f, -0.25f}, false};

    // The kept pictures: every frame kept; the transition shifts the kept picture and lays it
    // over by its share; the further effect lays the previous picture over by its strength,
    // at most 0.8.
    struct Case {
        const char* name;
        bool glow, start, on;
        float share, strength;
        std::uint8_t shift;
        float older, previous;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The share is held to 0 to 1 and the strength to 0 to 0.8, with NaN counting as 0. The switch
    // alone lays nothing over, since the strength decides the amount, and 1e-30 must pass
    // unchanged, so there is no lower threshold.
    const Case cases[] = {
        {"all_off", false, false, false, 0.0f, 0.0f, 0, 0.0f, 0.0f},
        {"switch_alone", false, false, true, 0.0f, 0.0f, 0, 0.0f, 0.0f},
        {"strength_turns_it_on", true, true, false, 0.75f, 0.25f, 1, 0.75f, 0.25f},
        {"smallest_strength", true, false, false, 1.0f, 1e-30f, 0, 1.0f, 1e-30f},
        {"strength_capped", false, false, true, 0.5f, 1.0f, 0, 0.5f, 0.8f},
        {"negative_strength_stays_off", false, false, false, 0.5f, -0.5f, 0, 0.5f, 0.0f},
        {"switch_with_negative_strength", false, false, true, -0.5f, -0.5f, 0, 0.0f, 0.0f},
        {"share_above_one", false, true, false, 2.0f, 0.0f, 1, 1.0f, 0.0f},
        {"not_a_number", false, true, true, nan, nan, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.glow_filter.on = c.glow;
        world.transition_start = c.start;
        world.transition_share = c.share;
        world.effect_on = c.on;
        world.effect_strength = c.strength;
        // Fresh options for each case, so that a value from the case before can't pass for this
        // one's.
        torv::render::DrawOptions options;
        screen_effect_options(world, options);
        EXPECT_EQ(options.grade.enabled, 1);
        EXPECT_EQ(options.grade.black, 0.125f);
        EXPECT_EQ(options.grade.table_enabled, 1);
        EXPECT_EQ(options.grade.table[200], (std::array<std::uint8_t, 3>{1, 2, 3}));
        // With the filter off its numbers must stay at zero in the options, although the world's
        // filter still holds them.
        EXPECT_EQ(options.glow.enabled, c.glow ? 1 : 0);
        EXPECT_EQ(options.glow.a, c.glow ? 0.5f : 0.0f);
        EXPECT_EQ(options.glow.radius, c.glow ? 0.0125f : 0.0f);
        EXPECT_EQ(options.glow.points, c.glow ? 3 : 0);
        EXPECT_EQ(options.glow.sum, c.glow ? 9.0f : 0.0f);
        EXPECT_EQ(options.glow.gain, c.glow ? 1.5f : 0.0f);
        EXPECT_EQ(options.glow.steps, c.glow ? (std::array<float, 2>{0.25f, -0.25f}) : (std::array<float, 2>{}));
        EXPECT_EQ(options.trail_keep, 1);
        EXPECT_EQ(options.trail_shift, c.shift);
        EXPECT_EQ(options.trail_older, c.older);
        EXPECT_EQ(options.trail_previous, c.previous);
    }
}

TEST(RaceWorldPresent, LensOptionsTakeTheDepthOfFieldAndTheLastValueUnchanged) {
    RaceWorld::Lens lens;
    lens.dof_on = true;
    lens.dof_console = false;
    lens.dof = {2.8f, 24.0f, 7.5f, 300.0f};
    // Sixteen different hex digits: a cut to 32 bits, swapped halves or a detour through a
    // floating-point number would all show.
    lens.last = 0xFEDCBA9876543210ull;
    torv::render::DrawOptions options;
    // Set against the lens's value, so that the 0 below can only come from lens_options writing
    // it.
    options.dof.console_levels = 1;
    lens_options(lens, options);
    EXPECT_EQ(options.dof.enabled, 1);
    EXPECT_EQ(options.dof.console_levels, 0);
    EXPECT_EQ(options.dof.f_number, 2.8f);
    EXPECT_EQ(options.dof.film_height, 24.0f);
    EXPECT_EQ(options.dof.focus, 7.5f);
    EXPECT_EQ(options.dof.far, 300.0f);
    EXPECT_EQ(options.lens_value, 0xFEDCBA9876543210ull);
    lens.dof_on = false;
    lens.dof_console = true;
    lens.last = 0;
    // The same options are used again. What was switched on before must be actively switched off,
    // not just left unset.
    lens_options(lens, options);
    EXPECT_EQ(options.dof.enabled, 0);
    EXPECT_EQ(options.dof.console_levels, 1);
    EXPECT_EQ(options.lens_value, 0u);
}

// A moving driver of car 0 in the sample cockpit of figure 7 (whose class keeps the arms
// solving), on the rest skeleton of the figure sizes, with the hands' speed profile of the
// game program loaded.
race::posture::Cockpit seat_moving_driver(RaceWorld& world) {
    test::CarParts parts;
    parts.info = test::cockpit_info_block(7, false, test::sample_cockpit());
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    RaceWorld::Impl::MovingDriver driver;
    driver.car = 0;
    driver.visual = world.cars[0];
    driver.cockpit = race::posture::read_posture_cockpit(test::car_of(parts), false);
    // The state starts from this cockpit, so the cockpit has to be read first. An empty layout and
    // gear 0 serve until present reads the real ones from the session.
    driver.state.reset(driver.cockpit, {}, 0);
    race::posture::SkeletonSizes sizes;
    const auto bits = test::driver_skeleton_sizes();
    for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = bits[i];
    driver.figure = std::make_unique<RaceWorld::Impl::MovingDriver::Figure>();
    driver.figure->data = race::posture::build_skeleton(sizes);
    // Copied before the driver is moved into the world; after the move its members can't be relied
    // on.
    const race::posture::Cockpit cockpit = driver.cockpit;
    world.impl->moving_drivers.push_back(std::move(driver));
    world.driver_speeds = {0x3E85DE9Cu, 0x3EFA7631u, 0x3F527E95u, 0x3F9A2584u, 0x3FC260D4u, 0x3FD21522u,
                           0x3FC260D4u, 0x3F9A2584u, 0x3F527E95u, 0x3EFA7631u, 0x3E85DE9Cu};
    world.driver_speeds_loaded = true;
    return cockpit;
}

bool same_bone(const race::posture::Bone& a, const race::posture::Bone& b) {
    // Bits are compared and not values, so 0.0 and -0.0 differ and two equal NaN patterns match.
    for (std::size_t j = 0; j < race::posture::kBoneValues; ++j)
        if (a[j].bits != b[j].bits) return false;
    return true;
}

TEST(RaceWorldPresent, ADriversHandsFollowTheWheelIntoFullLock) {
    test::SessionApp disc(test::stock_cars());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2), test::fake_tables());
    ASSERT_NE(world.session, nullptr);
    seat_moving_driver(world);
    std::vector<race::CarState> states(2);
    // Ten frames with straight wheels give the hands a posture to compare with, taken from the
    // same chain of calls as the one in full lock.
    for (int i = 0; i < 10; ++i) world.present(states, nullptr, 0, true, nullptr);
    const auto straight = world.driver_skeleton(0, 0);
    ASSERT_TRUE(straight);
    const race::posture::F turn_straight = world.impl->moving_drivers[0].state.record.wheel_turn;
    for (auto& s : states) s.wheels[0].steer = s.wheels[1].steer = 0.6f;
    for (int i = 0; i < 60; ++i) world.present(states, nullptr, 0, true, nullptr);
    const auto lock = world.driver_skeleton(0, 0);
    ASSERT_TRUE(lock);
    // The wheel turned, and both hands went with it.
    EXPECT_NE(world.impl->moving_drivers[0].state.record.wheel_turn.bits, turn_straight.bits);
    using race::posture::bone::left_hand;
    using race::posture::bone::right_hand;
    EXPECT_FALSE(same_bone(straight->values[left_hand], lock->values[left_hand]));
    EXPECT_FALSE(same_bone(straight->values[right_hand], lock->values[right_hand]));
    // The skeleton is the frame's posture solved on the rest skeleton.
    race::posture::Skeleton expected = world.impl->moving_drivers[0].figure->data;
    const auto& driver = world.impl->moving_drivers[0];
    // Solves the frame's record on a copy of the rest skeleton. Equal bits show that present
    // solves from the rest pose each time and does not build on the previous frame's bones.
    race::solve_posture(race::posture::driving_posture(driver.cockpit, driver.state.record, {}, {}, false, true),
                        expected);
    for (std::size_t b = 0; b < race::posture::kSkeletonBones; ++b)
        EXPECT_TRUE(same_bone(expected.values[b], lock->values[b])) << b;
}

TEST(RaceWorldPresent, AStoredSkeletonRestoresTheDriversItems) {
    test::SessionApp disc(test::stock_cars());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2), test::fake_tables());
    ASSERT_NE(world.scene, nullptr);
    seat_moving_driver(world);
    // The car's figure: rigid hands and forearms on stand-in models.
    race::CarVisual& visual = *world.cars[0];
    const auto set = test::with_driver_sizes(test::with_symbols(
        test::box_model_set({-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f}, {200, 200, 200, 128}, 4),
        {{"LHAND_BONE", 0}, {"RHAND_BONE", 1}, {"LFOREARM_BONE", 2}, {"RFOREARM_BONE", 3}}));
    race::DriverModels::Pending pending;
    visual.driver_models = std::make_unique<race::DriverModels>(nullptr, set, "d", &pending);
    std::vector<const torv::render::GpuModel*> stand_ins;
    // Each slot waiting for a GPU model gets an empty one. Its address is all that is needed:
    // driver_items recognises the driver's parts in the scene by it.
    for (auto& [slot, model] : pending) {
        *slot = std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
        stand_ins.push_back(slot->get());
    }
    visual.drivers.clear();
    visual.drivers.push_back(std::make_unique<race::DriverFigure>(*visual.driver_models));

    std::vector<race::CarState> states(2);
    // The cars stand 50 m apart, so their copies of the shared figure have different transforms.
    states[1].position = {50, 0, 0};
    race::ViewPose pose;
    pose.eye = {0, 1, -5};
    pose.fov = 1.0f;
    const auto driver_items = [&] {
        // Items are gathered from the latest collect, so it runs anew for each reading. The filter
        // keeps only the figure's parts and leaves out the course and the cars.
        world.collect(states, pose, 0, -1, -1, 1.0f, 360.0f);
        std::vector<torv::render::Mat4> out;
        for (const auto& item : world.impl->items)
            if (std::find(stand_ins.begin(), stand_ins.end(), item.gpu_model) != stand_ins.end())
                out.push_back(item.transform);
        return out;
    };
    for (auto& s : states) s.wheels[0].steer = s.wheels[1].steer = 0.6f;
    for (int i = 0; i < 60; ++i) world.present(states, nullptr, 0, true, nullptr);
    // Both cars share the visual and its figure: its four parts, drawn once for each car.
    const auto turned = driver_items();
    ASSERT_EQ(turned.size(), 8u);
    const auto stored = world.driver_skeleton(0, 0);
    ASSERT_TRUE(stored);

    // Back to straight: the items move; the stored skeleton puts them back.
    for (auto& s : states) s.wheels[0].steer = s.wheels[1].steer = 0.0f;
    for (int i = 0; i < 60; ++i) world.present(states, nullptr, 0, true, nullptr);
    const auto straight = driver_items();
    // The sizes must agree before memcmp, which reads the length of the turned list from both.
    ASSERT_EQ(straight.size(), turned.size());
    EXPECT_NE(std::memcmp(straight.data(), turned.data(), turned.size() * sizeof(torv::render::Mat4)), 0);
    world.set_driver_skeleton(0, 0, *stored);
    // The wheels are still straight in these states, so the posture solved from them would give
    // the straight items again. Only the stored skeleton can bring the turned ones back, and
    // present has to apply it to the figure before collect reads it.
    world.present(states, nullptr, 0, true, nullptr);
    const auto restored = driver_items();
    ASSERT_EQ(restored.size(), turned.size());
    EXPECT_EQ(std::memcmp(restored.data(), turned.data(), turned.size() * sizeof(torv::render::Mat4)), 0);
}

} // namespace
} // namespace kelv
