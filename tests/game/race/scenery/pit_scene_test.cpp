/*
 * Builds pit files and car files in memory and runs PitScene through the stages of a stop. A scene
 * is loaded, given the sizes of a car by set_car, put to its start by reset and then stepped with
 * car records; the tests read the crew, hoses, wheels and cameras back from the stops. One random
 * state is shared by the whole scene, so tests can tell from it how many draws were made. The
 * stage comes from the car record, while the phase, the crew's times and the camera phase are kept
 * in the stop between steps, so the order of the stages matters.
 */
#include "game/race/scenery/pit_scene.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/sim/state/simulation.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::race::PitScene;
using namespace kelv::test;
using Bytes = std::vector<std::uint8_t>;

// An empty string means that the file was accepted.
std::string error_of(const Bytes& bytes) {
    try {
        PitScene scene(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

// A car record standing still with its wheels at (+-0.8, 0.3, -+1.3) and a pit box.
PitScene::Car standing(std::int32_t stage, bool has_box = true) {
    // The body stands 0.5 and 1 away from the box in x and z, and their heights differ too, so a
    // test can tell which of the two a value was taken from. The wheels are in the order left
    // front, right front, left rear, right rear, with the nose towards negative z.
    PitScene::Car car;
    car.stage = stage;
    car.has_box = has_box;
    car.box_position = {10.0f, 0.5f, 20.0f};
    car.box_heading = 0.25f;
    car.body[12] = 10.5f;
    car.body[14] = 21.0f;
    car.wheel_local = {{{-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}, {-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}}};
    return car;
}

// The scene has a single stop, number 0, with the given sizes and everything else at its start.
PitScene one_stop(const PitScene::CarSizes& sizes = {}) {
    PitScene scene(sample_pit_file());
    scene.set_car(0, sizes);
    scene.reset();
    return scene;
}

TEST(PitScene, ConstructionErrorsFollowTheTable) {
    const Bytes good = sample_pit_file();
    // Built with the same sections as the sample file, to learn where the model set begins so that
    // its first bytes can be overwritten.
    const PitFile parts = pit_file({pit_crew_motions(pit_crew_object()), {}, MdlsSet().finish(), {}});
    Bytes past_crew = good;
    // An offset equal to the file size is out of range already. The model set's offset goes 100
    // bytes further, to cover the case past the end as well.
    put_u32(past_crew, 4, std::uint32_t(good.size()));
    Bytes past_set = good;
    put_u32(past_set, 12, std::uint32_t(good.size()) + 100);
    Bytes foreign_set = good;
    std::memcpy(foreign_set.data() + parts.set, "XXXX", 4);
    struct Case {
        Bytes bytes;
        std::string message;
    };
    const std::vector<Case> cases{
        {Bytes(19, 0), "pit file too short"},
        {past_crew, "pit file: section out of range"},
        {past_set, "pit file: section out of range"},
        {pit_file({pit_crew_motions(pit_crew_object(), 5), {}, MdlsSet().finish(), {}}).bytes,
         "pit file: a crew's motion is missing"},
        {foreign_set, "pit file without its crew"},
        {pit_file({{'X', 'X', 'X', 'X'}, {}, MdlsSet().finish(), {}}).bytes, "not a Mot1 motion"},
    };
    // The message is compared and not just the failure, so a file refused for another reason than
    // the intended one is noticed.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.message) << c.message;
    EXPECT_EQ(error_of(good), "");
}

TEST(PitScene, ACrewRowNamingAMissingMotionOrANegativeRowIsMissing) {
    // The file holds one motion, so index 1 is one past the list. A row of -1 is just as unusable,
    // and both must be refused at loading, before a step could use them as an index.
    for (const auto& [motion, row] : {std::pair<std::int16_t, std::int16_t>{1, 0}, {0, -1}}) {
        std::vector<Mot1NameRecord> names;
        for (int i = 0; i < 6; ++i) names.push_back({pit_crew_rows()[std::size_t(i)], 0, 0, std::int16_t(i)});
        // The last of the six men is changed, so a check that stops early would let it pass.
        names[5].motion = motion;
        names[5].row = row;
        const Bytes crew = mot1_file({pit_crew_object()}, names).bytes;
        EXPECT_EQ(error_of(pit_file({crew, {}, MdlsSet().finish(), {}}).bytes), "pit file: a crew's motion is missing");
    }
}

TEST(PitScene, CamerasAndShadowsAreOptional) {
    const Bytes crew = pit_crew_motions(pit_crew_object());
    const Bytes set = MdlsSet().finish();
    {
        // The crew motions serve as cameras and the crew's models as shadows. For this test it is
        // enough that the formats are right.
        PitScene scene(pit_file({crew, crew, set, set}).bytes);
        EXPECT_EQ(scene.camera_motions().size(), 1u);
        EXPECT_TRUE(scene.shadow_set().present);
    }
    // An offset of 0 and one of all ones both mean that the section is absent. For the crew's
    // sections a bad offset is an error.
    for (std::uint32_t bad : {0u, 0xFFFFFFFFu}) {
        Bytes file = pit_file({crew, {}, set, {}}).bytes;
        put_u32(file, 8, bad);
        put_u32(file, 16, bad);
        PitScene scene(file);
        EXPECT_TRUE(scene.camera_motions().empty());
        EXPECT_FALSE(scene.shadow_set().present);
    }
    // Bytes there that are neither Mot1 nor MDLS: no cameras, no shadows, no error.
    Bytes file = pit_file({crew, {}, set, {}}).bytes;
    put_u32(file, 8, 0);
    // Offsets 4 and 12 point into the file's own header, so there are bytes to read but none that
    // begin a motion or a model set.
    put_u32(file, 16, 4);
    put_u32(file, 8, 12);
    PitScene scene(file);
    EXPECT_TRUE(scene.camera_motions().empty());
    EXPECT_FALSE(scene.shadow_set().present);
    EXPECT_TRUE(scene.crew_set().present);
}

TEST(PitScene, ReleaseAndFixWindowsTakeTheirOffsetsAndTireReachTheNode) {
    PitScene scene(pit_file({pit_crew_motions(pit_crew_object(0.625f)), {}, MdlsSet().finish(), {}}).bytes);
    const std::array<float, 4> release{0.71666664f, 1.2666667f, 0.39999998f, 0.48333332f};
    const std::array<float, 4> fix{1.9f, 2.4333332f, 2.1666667f, 2.35f};
    for (std::size_t j = 0; j < 4; ++j) {
        const auto& w = scene.tyre_windows()[j];
        // The windows are times within the whole row, so the start of the step is added to the
        // man's offset. For man 0 the release runs from 1 + 0.7167 = 1.7167 to 1.8833. The sums
        // are made in the same order as in the scene because they are compared exactly.
        EXPECT_EQ(w.release_start, 1.0f + release[j]); // the "release" step starts at 1
        EXPECT_EQ(w.release_end, w.release_start + 0.16666666f);
        EXPECT_EQ(w.fix_start, 2.0f + fix[j]); // the "fix" step starts at 2
        EXPECT_EQ(w.fix_end, w.fix_start + 0.16666666f);
        EXPECT_EQ(w.tire_reach, 0.625f);
    }
}

TEST(PitScene, WithoutTireNodeTheReachStaysOne) {
    Mot1Object object = pit_crew_object();
    // The program ends at once, so the skeleton has no node to measure the reach from.
    object.program = Mot1Program().end();
    PitScene scene(pit_file({pit_crew_motions(object), {}, MdlsSet().finish(), {}}).bytes);
    EXPECT_EQ(scene.tyre_windows()[0].tire_reach, 1.0f);
}

// The body's model set at 64, the info block at 192 (88 bytes: pit flags at 0, parts offset
// at 80), the parts block at 280, the end of the file.
std::string car_with_parts(std::uint32_t parts_size, std::uint16_t flags = 0x1234) {
    // The 88 bytes of the info block come first, which puts the parts block at 192 + 88 = 280.
    std::string tail(88 + parts_size, '\0');
    std::memcpy(tail.data(), &flags, 2);
    const std::uint32_t parts = 280;
    std::memcpy(tail.data() + 80, &parts, 4);
    const auto f = [&](std::size_t at, float a, float b, float c) {
        for (float v : {a, b, c}) {
            std::memcpy(tail.data() + 88 + at, &v, 4);
            at += 4;
        }
    };
    // Shorter blocks are used for the refusals alone, so they stay zero. The full size of 196 is
    // where the last point ends: 184 + 12.
    if (parts_size >= 196) {
        f(172, 0.1f, 0.2f, 0.3f);
        f(184, 0.0f, 0.0f, 1.0f);
        f(52, 4.0f, 5.0f, 6.0f);
    }
    return car_file({{0, 192}, {2, 64}}, model_set(128) + tail);
}

Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PitScene, ReadCarFileTakesThePitFieldsAndLeavesTheRest) {
    PitScene::CarSizes sizes;
    // These three numbers do not come from the car file, so they must be unchanged after the call.
    sizes.sizes = {3.0f, 2.0f, 1.5f};
    PitScene::read_car_file(bytes_of(car_with_parts(196)), sizes);
    EXPECT_EQ(sizes.value, 0x1234);
    EXPECT_EQ(sizes.point_a, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(sizes.point_b, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(sizes.point_c, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(sizes.from_file);
    EXPECT_EQ(sizes.sizes, (std::array<float, 3>{3.0f, 2.0f, 1.5f}));
}

TEST(PitScene, ReadCarFileErrors) {
    const auto error = [](const std::string& file) -> std::string {
        PitScene::CarSizes sizes;
        try {
            PitScene::read_car_file(bytes_of(file), sizes);
        } catch (const torv::FormatError& e) {
            // A refused file must not be marked as read, or a caller would take the defaults for
            // the car's own points.
            EXPECT_FALSE(sizes.from_file);
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(error(car_file({{2, 64}}, model_set(200))), "car file without an info block");
    EXPECT_EQ(error(car_file({{2, 64}, {0, 192}}, model_set(128) + std::string(87, '\0'))), "car file without an info block");
    EXPECT_EQ(error(car_file({{2, 64}, {0, 192}}, model_set(128) + std::string(88, '\0'))), "car file without a parts block");
    // One byte short of the 196 that the points need.
    EXPECT_EQ(error(car_with_parts(195)), "car file without a parts block");
    EXPECT_EQ(error(car_with_parts(196)), "");
    std::string past = car_with_parts(196);
    // Near 2^32 an offset plus a length wraps round in 32 bits, so the check has to hold for such
    // values too.
    const std::uint32_t far = 0xFFFFFFF0u;
    std::memcpy(past.data() + 192 + 80, &far, 4);
    EXPECT_EQ(error(past), "car file without a parts block");
}

TEST(PitScene, RandomMatchesAnOutsideComputation) {
    if (!require_program("python3")) return;
    TempDir dir;
    const std::string out = (dir / "draws.txt").string();
    // The script works out the same draw with exact fractions: the state goes to state * 151048969
    // + 1 modulo 2^32, its upper 24 bits become a fraction from 0 up to but not including 1, and
    // low + (high - low) * fraction is rounded once to single precision. The first state after the
    // start value 1 is 151048970.
    const std::string script =
        "import struct\n"
        "from fractions import Fraction as F\n"
        "f=lambda x: struct.unpack('f',struct.pack('f',x))[0]\n"
        "a=f(0.1)\n"
        "d=f(f(0.25)-a)\n"
        "s=1\n"
        "for i in range(200):\n"
        "  s=(s*151048969+1)%(1<<32)\n"
        "  r=(s>>8)*2.0**-24\n"
        "  v=f(float(F(a)+F(d)*F(r)))\n"
        "  print('%08x %08x'%(s,struct.unpack('I',struct.pack('f',v))[0]))\n";
    {
        // The stream is a temporary and closes at the semicolon, so the script is complete on disk
        // before python3 reads it.
        std::ofstream(dir / "draws.py") << script;
    }
    ASSERT_EQ(run_command("python3 " + (dir / "draws.py").string() + " > " + out), 0);
    PitScene scene(sample_pit_file());
    std::ostringstream ours;
    char line[32];
    for (int i = 0; i < 200; ++i) {
        // The draw comes before the state is printed, as in the script, where a line shows the
        // state that made its value.
        const float v = scene.random(0.1f, 0.25f);
        std::snprintf(line, sizeof line, "%08x %08x\n", scene.random_state(), std::bit_cast<std::uint32_t>(v));
        ours << line;
    }
    EXPECT_EQ(ours.str(), read_file(dir / "draws.txt"));
}

// Going from the start straight to stage 3 skips the walk from the waiting places, so the men have
// to be set down where they work.
TEST(PitScene, AStageJumpPutsTheCrewAtItsWorkingPlaces) {
    PitScene scene = one_stop();
    const PitScene::Car car = standing(3);
    scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    const auto& stop = scene.stops()[0];
    EXPECT_EQ(stop.phase, 4);
    // A tyre man works 0.1 outside his wheel: -0.8 - 0.1 on the left and 0.8 + 0.1 on the right.
    EXPECT_EQ(stop.crew[0].place.x, -0.8f - 0.1f);
    EXPECT_EQ(stop.crew[1].place.x, 0.8f + 0.1f);
    EXPECT_EQ(stop.crew[0].heading, 1.57075f);
    EXPECT_EQ(stop.crew[3].heading, 4.7122498f);
    EXPECT_EQ(stop.crew[2].place.z, 1.3f);
    // The origin takes x and z from the car's body and the height from the box.
    EXPECT_EQ(stop.origin.x, 10.5f);
    EXPECT_EQ(stop.origin.y, 0.5f);
    EXPECT_EQ(stop.origin.z, 21.0f);
    // The default filler direction (-1, 0, 0): the fuel man works at +(width / 2 + 0.1).
    EXPECT_EQ(stop.crew[4].place.x, 1.75f * 0.5f + 0.1f);
    // Every man starts at his phase: tyre men phase 2 ("fix" at 2), the fuel man 0.
    EXPECT_GE(stop.crew[0].time, 2.0f);
    EXPECT_LT(stop.crew[4].time, 1.0f);
    // Draws: waiting (4), fuel waiting (1), fuel working (1).
    PitScene count(sample_pit_file());
    // A draw moves the state on by one whatever its range, so six draws of any kind must end at
    // the same state if the scene made exactly six.
    for (int i = 0; i < 6; ++i) count.random(0, 1);
    EXPECT_EQ(scene.random_state(), count.random_state());
}

// Without a box there is nowhere to work, so the stage has no effect on the phase. No draws are
// made either: the random state is still the 1 it began with.
TEST(PitScene, ACarWithoutABoxStaysInPhaseOne) {
    PitScene scene = one_stop();
    for (std::int32_t stage : {0, 1, 2, 3, 4, 5, 0}) {
        const PitScene::Car car = standing(stage, false);
        scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
        EXPECT_EQ(scene.stops()[0].phase, 1);
    }
    EXPECT_EQ(scene.stops()[0].crew[0].place.x, 0.0f);
    EXPECT_EQ(scene.random_state(), 1u);
}

// The larger part decides in these cases: a direction with an x part puts the man beside the car,
// on the side opposite to its sign, and one along z alone puts him behind the car or keeps him
// waiting. The diagonals go to the side, and a zero direction is treated like the default.
TEST(PitScene, FuelDirectionChoosesTheSide) {
    struct Case {
        std::array<float, 3> direction;
        float x; // the working x; NaN: at his waiting place before the nose
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{{-1, 0, 0}, 1.75f * 0.5f + 0.1f}, Case{{1, 0, 0}, 1.75f * -0.5f - 0.1f},
                          Case{{0, 0, -1}, 0.0f}, Case{{0, 0, 1}, nan}, Case{{1, 0, 1}, 1.75f * -0.5f - 0.1f},
                          Case{{-1, 0, -1}, 1.75f * 0.5f + 0.1f}, Case{{0, 0, 0}, 1.75f * 0.5f + 0.1f}}) {
        PitScene::CarSizes sizes;
        sizes.point_a = {0.0f, 0.6f, 1.5f};
        sizes.point_b = c.direction;
        PitScene scene = one_stop(sizes);
        const PitScene::Car car = standing(3);
        scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
        const auto& man = scene.stops()[0].crew[4];
        if (std::isnan(c.x)) {
            EXPECT_EQ(man.place.x, 0.0f);
            // This is an upper bound and not a value, because his waiting place includes a random
            // draw.
            EXPECT_LT(man.place.z, -0.1f - 2.2f - 1.0999f);
            EXPECT_EQ(man.heading, 0.0f);
        } else {
            EXPECT_EQ(man.place.x, c.x) << c.direction[0] << " " << c.direction[2];
        }
        if (c.direction == std::array<float, 3>{0, 0, -1}) {
            // He stands 0.1 behind the tail, half the car's default length of 4.4 away from its
            // middle.
            EXPECT_EQ(man.place.z, 2.2f + 0.1f);
            EXPECT_EQ(man.heading, 3.1415f);
        }
    }
}

TEST(PitScene, FuelManSidestepsTheTyreMen) {
    // The filler at z 1.4 lies within 0.45 of the rear tyre men (z 1.3): he moves to 1.3 + 0.5.
    PitScene::CarSizes sizes;
    sizes.point_a = {0.0f, 0.6f, 1.4f};
    PitScene scene = one_stop(sizes);
    const PitScene::Car car = standing(3);
    scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    const auto& man = scene.stops()[0].crew[4];
    EXPECT_EQ(man.place.z, 1.3f + 0.49999997f);
    // He turns towards the filler by atan2(0.4, 0.1) = 1.33, limited to 0.5235833, which is 30
    // degrees. His heading is therefore 4.7122 - 0.5236 = 4.1887.
    EXPECT_EQ(man.heading, 4.7122498f - std::clamp(std::atan2(man.place.z - 1.4f, 0.1f), -0.5235833f, 0.5235833f));
}

TEST(PitScene, PitFlagFourPutsTheLeftTyreMenOneMetreOut) {
    PitScene::CarSizes sizes;
    sizes.value = 0x10;
    PitScene scene = one_stop(sizes);
    // Stage 0 and then stage 1 is the ordinary arrival, which leaves the men at their waiting
    // places in phase 2.
    for (std::int32_t s : {0, 1}) {
        const PitScene::Car car = standing(s);
        scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    }
    const auto& stop = scene.stops()[0];
    EXPECT_EQ(stop.phase, 2);
    // The left men wait exactly 1 further out than they work. The right men, checked below, wait
    // at drawn distances, so there only a lower bound can be given.
    EXPECT_EQ(stop.crew[0].place.x, (-0.8f - 0.1f) - 1.0f);
    EXPECT_EQ(stop.crew[2].place.x, (-0.8f - 0.1f) - 1.0f);
    EXPECT_GT(stop.crew[1].place.x, 0.9f + 0.09f);
    EXPECT_GT(stop.crew[3].place.x, 0.9f + 0.59f);
    // Man 5 has a fixed waiting place ahead of the nose: 1 beyond half the car's length.
    EXPECT_EQ(stop.crew[5].place.x, 1.708f);
    EXPECT_EQ(stop.crew[5].place.z, -1.0f - 2.2f);
}

// Steps one car through the stages with `kind` and `service`, counting the callback's texts.
struct StopRun {
    std::map<std::string, int> events;
    PitScene scene = one_stop();
    // One step at stage 0 comes first, so that the next stage counts as a change and not as a jump
    // from nowhere.
    StopRun() { stage(0, 1); }
    void stage(std::int32_t s, int steps, std::uint8_t kind = 0, std::uint16_t service = 0, std::size_t player = 0,
               bool refuelling = false, float y = 0.0f) {
        // The record is made anew on each call, so nothing but the arguments carries over; what
        // lasts between calls is kept in the scene.
        PitScene::Car car = standing(s);
        car.kind = kind;
        car.service = service;
        car.refuelling = refuelling;
        car.position.y = y;
        for (int i = 0; i < steps; ++i)
            scene.step(std::span(&car, 1), player, 1.0f / 60.0f, [this](const char* e) { ++events[e]; });
    }
};

TEST(PitScene, ServiceAndKindDecideWhoTakesPart) {
    struct Case {
        std::uint8_t kind;
        std::uint16_t service;
        std::array<bool, 6> skip;
    };
    // Kind 0 keeps all six men whatever the service says here, and kind 4 skips all six. For kind
    // 2 the service decides: 0 leaves man 5 alone, 0x03 keeps everyone, and 0x05 drops the fuel
    // man but no tyre man. With kind 3, 0x40 keeps the front pair and man 5.
    for (const Case& c : {Case{2, 0x1C0, {false, false, false, false, false, false}},
                          Case{2, 0, {true, true, true, true, true, false}},
                          Case{4, 0, {true, true, true, true, true, true}},
                          Case{3, 0x40, {false, false, true, true, true, false}},
                          Case{2, 0x11, {true, true, true, true, true, false}},
                          Case{2, 0x03, {false, false, false, false, false, false}},
                          Case{2, 0x05, {false, false, false, false, true, false}},
                          Case{0, 0, {false, false, false, false, false, false}}}) {
        StopRun run;
        run.stage(1, 3, c.kind, c.service);
        run.stage(2, 1, c.kind, c.service);
        // The reference stays good over the later steps because the number of stops does not
        // change.
        const auto& stop = run.scene.stops()[0];
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(stop.crew[i].skip, c.skip[i]) << int(c.kind) << " " << c.service << " " << i;
        // A skipped man does not move.
        const float before = stop.crew[0].time;
        run.stage(2, 10, c.kind, c.service);
        // Both directions are tested: a skipped man's time stands still, and a working man's time
        // has to move within the ten steps.
        EXPECT_EQ(stop.crew[0].time == before, c.skip[0]);
    }
}

TEST(PitScene, SoundEventsReachOnlyThePlayersCallback) {
    // There is one car, number 0. With player 1 it is somebody else's car and must be silent,
    // though its crew works in the same way.
    for (std::size_t player : {0u, 1u}) {
        StopRun run;
        run.stage(1, 120, 0, 0, player);
        run.stage(2, 120, 0, 0, player);
        // Four seconds of refuelling and then two without it, so the fuel man goes through his
        // whole row, the setting down of the tank included.
        run.stage(3, 240, 0, 0, player, true);
        run.stage(3, 120, 0, 0, player);
        if (player == 0) {
            for (const char* e : {"wheelgun", "dropnut", "droptire", "jackup", "oiltank"}) EXPECT_GT(run.events[e], 0) << e;
        } else {
            EXPECT_TRUE(run.events.empty());
        }
    }
    StopRun quiet;
    PitScene::Car car = standing(1);
    // An empty callback is allowed, and the crew's time moves on without it.
    for (int i = 0; i < 60; ++i) quiet.scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    EXPECT_GT(quiet.scene.stops()[0].crew[0].time, 0.5f);
}

TEST(PitScene, TheFuelManHoldsByTheFillerHeight) {
    // The "refuel" step runs from 1 to 3: below 0.612 m he holds at 1.02, above 0.902 m at 2.98.
    for (const auto& [y, hold] : {std::pair{-0.5f, 1.0f + 2.0f * 0.01f}, std::pair{1.0f, 1.0f + 2.0f * 0.98999995f}}) {
        StopRun run;
        run.stage(1, 60);
        run.stage(2, 60);
        // 400 steps are 6.7 s, more than the row up to the holding point takes, so by then he is
        // holding and no longer on his way.
        run.stage(3, 400, 0, 0, 0, true, y);
        const auto& man = run.scene.stops()[0].crew[4];
        // The time may swing about the holding point, so two steps below it and one above it are
        // allowed.
        EXPECT_GT(man.time, hold - 1.0f / 30.0f);
        EXPECT_LE(man.time, hold + 1.0f / 60.0f);
        EXPECT_TRUE(run.scene.refuelling_player);
        // The same stop seen with another player index: the flag has to fall within one step, or
        // the player would go on hearing about a stranger's car.
        run.stage(3, 1, 0, 0, 1, true, y);
        EXPECT_FALSE(run.scene.refuelling_player);
    }
}

TEST(PitScene, HoseSwayStaysWithinOneAndSmallChannelsDoNotDriveIt) {
    // The second value lies just under the size at which a channel begins to count, and has to
    // leave the hoses at exactly 0, not merely close to it.
    for (const auto& [accel, moves] : {std::pair{500.0f, true}, std::pair{0.0099f, false}}) {
        PitScene scene(pit_file({pit_crew_motions(pit_crew_object(0.37f, accel)), {}, MdlsSet().finish(), {}}).bytes);
        scene.set_car(0, {});
        PitScene::Car car = standing(1);
        bool moved = false;
        for (int i = 0; i < 300; ++i) {
            scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
            for (const auto& c : scene.stops()[0].cable) {
                // Elements 0 and 2 of a hose's state are the sway in its two directions. A drive
                // of 500 would carry them far beyond 1 if they were not limited.
                EXPECT_LE(std::fabs(c[0]), 1.0f);
                EXPECT_LE(std::fabs(c[2]), 1.0f);
                moved = moved || c[0] != 0.0f || c[2] != 0.0f;
            }
        }
        EXPECT_EQ(moved, moves);
    }
}

TEST(PitScene, SetCarGrowsTheStopsAndResetKeepsSizes) {
    PitScene scene(sample_pit_file());
    PitScene::CarSizes sizes;
    sizes.sizes = {1.0f, 2.0f, 3.0f};
    // Number 5 on an empty scene makes six stops, and the five before it get default sizes.
    scene.set_car(5, sizes);
    ASSERT_EQ(scene.stops().size(), 6u);
    EXPECT_EQ(scene.stops()[0].sizes.sizes, PitScene::CarSizes{}.sizes);
    const PitScene::Car car = standing(3);
    std::vector<PitScene::Car> cars(6, car);
    scene.step(cars, 5, 1.0f / 60.0f, {});
    EXPECT_EQ(scene.stops()[5].phase, 4);
    // Reset clears what belongs to a stop in progress but not the car's sizes, so they need not be
    // set again for the next race. The old wheels go back to 1.
    scene.reset();
    EXPECT_EQ(scene.stops()[5].phase, 0);
    EXPECT_EQ(scene.stops()[5].stage, 0);
    EXPECT_EQ(scene.stops()[5].sizes.sizes, sizes.sizes);
    EXPECT_EQ(scene.stops()[5].old_wheel, (std::array<float, 4>{1, 1, 1, 1}));
}

// The input is deliberately senseless: a player index of 9 for four cars, four cars for one stop,
// positions that are not numbers, and stages at both ends of the integer range, where adding or
// subtracting 1 would overflow. Nothing may be called and no stop may be added.
TEST(PitScene, OddStagesIndicesAndNumbersDoNotBreakTheStep) {
    PitScene scene = one_stop();
    PitScene::Car car = standing(0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    car.position = {nan, nan, nan};
    car.wheel_spin = {nan, nan, nan, nan};
    car.wheel_local[0] = {nan, nan, nan};
    int events = 0;
    for (std::int32_t s : {7, -3, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 3, 1, 2}) {
        car.stage = s;
        std::vector<PitScene::Car> cars(4, car);
        scene.step(cars, 9, 1.0f / 60.0f, [&](const char*) { ++events; });
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(scene.stops().size(), 1u);
}

TEST(PitScene, PlaceCarTakesTheStateInTheBodyFrame) {
    kelv::race::CarState state;
    state.position = {1, 2, 3};
    state.forward = {0, 0, 1};
    state.velocity = {4, 5, 6};
    state.wheels[2].position = {2.0f, 2.5f, 1.0f};
    state.wheels[2].steer = 0.25f;
    state.wheels[2].spin_angle = 1.5f;
    torv::render::Mat4 body = torv::render::rotate_y(1.57075f);
    body[12] = 1.0f;
    body[13] = 2.0f;
    body[14] = 3.0f;
    PitScene::Car car;
    PitScene::place_car(car, body, state);
    // The car's z axis points backwards, so it is the state's forward direction with its sign
    // changed.
    EXPECT_EQ(car.axis_z.z, -1.0f);
    EXPECT_EQ(car.velocity.y, 5.0f);
    EXPECT_EQ(car.wheel_steer[2], 0.25f);
    EXPECT_EQ(car.wheel_spin[2], 1.5f);
    // Back through the body matrix, the local wheel lands where the state has it.
    const auto back = body.transform_point(car.wheel_local[2]);
    EXPECT_NEAR(back.x, 2.0f, 1e-5f);
    EXPECT_NEAR(back.y, 2.5f, 1e-5f);
    EXPECT_NEAR(back.z, 1.0f, 1e-5f);
}

} // namespace

namespace {

// The list gives the variants of the camera motions; the rest of the file is the same as in the
// sample.
PitScene camera_scene(std::vector<std::uint16_t> variants) {
    PitScene scene(pit_file({pit_crew_motions(pit_crew_object()), pit_camera_motions(variants), MdlsSet().finish(), {}}).bytes);
    scene.set_car(0, {});
    scene.reset();
    return scene;
}

TEST(PitSceneCamera, NumberFollowsItsTable) {
    PitScene scene = camera_scene({0});
    PitScene::Stop stop;
    // It starts as true so that the calls in the table have to clear it.
    bool restart = true;
    struct Case {
        std::int32_t stage, last;
        float distance;
        bool tyres_done;
        std::int32_t number;
    };
    // On arrival the number is 4, and 8 from 5 m to the box; once at 8 it stays there even at 50
    // m, so the view does not flip back. Work gives 12 and 14, and 16 when the four tyre men are
    // done. Driving off gives 20 up to 30 m and -1 beyond, and from -1 it does not come back at
    // that stage. An unknown stage keeps the last number.
    for (const Case& c : {Case{0, 8, 0, false, -1}, Case{1, -1, 0, false, 4}, Case{1, 4, 5, false, 8}, Case{1, 4, 5.01f, false, 4},
                          Case{1, 8, 50, false, 8}, Case{2, 8, 0, false, 12}, Case{2, 12, 0, true, 16}, Case{3, 12, 0, false, 14},
                          Case{4, 14, 0, true, 16}, Case{5, 16, 30, false, 20}, Case{5, 16, 30.01f, false, -1},
                          Case{5, -1, 1, false, -1}, Case{9, 20, 1, false, 20}}) {
        stop.stage = c.stage;
        stop.camera_phase = c.last;
        stop.car.position = {c.distance, 0.0f, 0.0f};
        for (std::size_t i = 0; i < 4; ++i) stop.crew[i].tire_done = c.tyres_done;
        EXPECT_EQ(scene.camera_number(stop, restart), c.number) << c.stage << " " << c.last << " " << c.distance;
        EXPECT_FALSE(restart);
    }
    // Every tyre man skipped and a new number: the phase starts over.
    stop.stage = 2;
    stop.camera_phase = 8;
    for (std::size_t i = 0; i < 4; ++i) stop.crew[i].skip = true;
    // Skipped men count as done, so the number goes from 8 straight to 16. No man's row sets the
    // time of that view, hence the restart.
    EXPECT_EQ(scene.camera_number(stop, restart), 16);
    EXPECT_TRUE(restart);
}

TEST(PitSceneCamera, AFarCarGivesNoShotWhileTheTimeRuns) {
    PitScene scene = camera_scene({0});
    PitScene::Car car = standing(0);
    scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    car.stage = 1;
    // About 120 m from the box, far outside the 5 m at which the second view begins.
    car.position = {100.0f, 0.0f, 100.0f};
    PitScene::CameraShot shot;
    for (int i = 0; i < 30; ++i) scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    EXPECT_EQ(scene.stops()[0].camera_phase, 4);
    // The 30 steps make 0.5 s. The camera's time must run on even though there is no picture to
    // show.
    EXPECT_GT(scene.stops()[0].camera_time, 0.4f);
    EXPECT_FALSE(scene.camera(0, shot, false));
    // Near the box the number turns 8 and a shot exists, 5 m behind the car.
    car.position = car.box_position;
    scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
    EXPECT_EQ(scene.stops()[0].camera_phase, 8);
    ASSERT_TRUE(scene.camera(0, shot, false));
    // With the flag set, camera gives the shot of the step before, and there was none while the
    // car was far off.
    EXPECT_FALSE(scene.camera(0, shot, true));
    EXPECT_FLOAT_EQ(shot.eye.z, car.position.z + 5.0f);
    EXPECT_EQ(shot.fov, 45.0f);
    // There is no stop for car 1, and asking for it is answered with false.
    EXPECT_FALSE(scene.camera(1, shot, false));
}

TEST(PitSceneCamera, OneVariantShowsTheFirstMoreNeverDo) {
    for (const std::vector<std::uint16_t>& variants : {std::vector<std::uint16_t>{2}, std::vector<std::uint16_t>{0, 1, 2, 3}}) {
        PitScene scene = camera_scene(variants);
        PitScene::Car car = standing(0);
        scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
        // At the box the distance is 0, which keeps the views of arrival and of driving off within
        // their limits.
        car.position = car.box_position;
        std::set<std::int32_t> shown;
        for (std::int32_t stage : {1, 2, 3, 4, 5}) {
            car.stage = stage;
            for (int i = 0; i < 30; ++i) {
                scene.step(std::span(&car, 1), 0, 1.0f / 60.0f, {});
                shown.insert(scene.stops()[0].camera_shot_id);
            }
        }
        if (variants.size() == 1) {
            // With a single variant there is nothing to choose, so its number is shown at all five
            // stages. With several, the first in the list is left out of the choice, and 0 must
            // not turn up.
            EXPECT_EQ(shown, (std::set<std::int32_t>{2}));
        } else {
            EXPECT_FALSE(shown.count(0));
            EXPECT_FALSE(shown.empty());
        }
    }
}

TEST(PitSceneCamera, PointsFollowTheirFrames) {
    PitScene scene = camera_scene({0});
    PitScene::Stop stop;
    stop.car.position = {1.0f, 2.0f, 3.0f};
    stop.car.box_position = {10.0f, 0.5f, 20.0f};
    stop.sizes.point_c = {0.0f, 0.3f, 0.0f};
    torv::render::Vec3 out;
    ASSERT_TRUE(scene.camera_point(stop, 6, {0.0f, 5.0f, 0.0f}, false, out));
    // In frame 6 the point is raised by point_c and 1 more: 5 + 1.3 = 6.3 is cut to 1.625, while
    // 0.1 + 1.3 = 1.4 in the next case stays as it is. The car's height of 2 is added afterwards.
    EXPECT_EQ(out.y, 2.0f + 1.625f); // never above 1.625 in the car's frame
    ASSERT_TRUE(scene.camera_point(stop, 6, {0.0f, 0.1f, 0.0f}, false, out));
    EXPECT_EQ(out.y, 2.0f + (0.1f + (0.3f + 1.0f)));
    ASSERT_TRUE(scene.camera_point(stop, 1, {0.0f, 0.0f, 2.0f}, true, out));
    // With the flag set the point is a direction: it is brought to length 1 and not moved to the
    // box.
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    ASSERT_TRUE(scene.camera_point(stop, 0, {0.0f, 0.005f, 0.0f}, true, out));
    EXPECT_EQ(out.y, 0.005f); // nearly zero: left as it is
    ASSERT_TRUE(scene.camera_point(stop, 1, {0.0f, 0.0f, 0.0f}, false, out));
    EXPECT_EQ(out.x, 10.0f);
    EXPECT_EQ(out.z, 20.0f);
    // The frames are numbered 0 to 7, so 8 is the first one past the end.
    for (std::int32_t bad : {-1, 8, 1000}) EXPECT_FALSE(scene.camera_point(stop, bad, {}, false, out));
}

} // namespace

namespace {

TEST(PitSceneWheels, ASkippedMansNewWheelExistsOnlyAtStageThree) {
    PitScene scene = one_stop();
    PitScene::Stop stop;
    stop.crew[0].skip = true;
    stop.car.body[12] = 3.0f;
    stop.car.wheel_local[0] = {-0.8f, 0.3f, -1.3f};
    stop.car.wheel_steer[0] = 0.5f;
    stop.car.wheel_spin[0] = 1.25f;
    // This spin belongs to the moment the car stopped. The value is far from the live 1.25, so
    // using it by mistake would be plain to see.
    stop.stop_spin[0] = 99.0f;
    torv::render::Mat4 m;
    for (std::int32_t s : {0, 1, 2, 4, 5}) {
        stop.stage = s;
        EXPECT_FALSE(scene.wheel_frame(stop, 0, 1, m)) << s;
        // The last number picks the wheel: 0 is the old one taken off, 1 the new one. A skipped
        // man changes nothing, so he has no old wheel at any stage.
        EXPECT_FALSE(scene.wheel_frame(stop, 0, 0, m)) << s;
    }
    stop.stage = 3;
    EXPECT_FALSE(scene.wheel_frame(stop, 0, 0, m));
    ASSERT_TRUE(scene.wheel_frame(stop, 0, 1, m));
    // Held 0.45999995 above the wheel base (p.y - 0.45999995 + 0.45999995) at the wheel's place.
    EXPECT_NEAR(m[13], (0.3f - 0.45999995f) + 0.45999995f, 1e-6f);
    EXPECT_NEAR(m[12], 3.0f - 0.8f, 1e-5f);
    // Full steering and the live spin: the same matrix with steer 0 and spin 0 differs by them.
    PitScene::Stop plain = stop;
    plain.car.wheel_steer[0] = 0.0f;
    plain.car.wheel_spin[0] = 0.0f;
    torv::render::Mat4 base;
    ASSERT_TRUE(scene.wheel_frame(plain, 0, 1, base));
    // Both angles go in with their signs changed, steering first and then the spin, so that the
    // wheel rolls about an axle that is already steered.
    const torv::render::Mat4 expect = base * torv::render::rotate_y(-0.5f) * torv::render::rotate_x(-1.25f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expect[i], 1e-5f) << i;
}

TEST(PitSceneWheels, AWorkingMansOldWheelStaysWhereTheCarStood) {
    // A crew whose skeleton names "tire0" and "tire1".
    Mot1Object object = pit_crew_object();
    Mot1Program p;
    // The second node is moved by 0.37, so the old and the new wheel do not hang at the same point
    // of the skeleton.
    p.push().node("tire0").pop().push().op(5, {mot1_constant(0), mot1_constant(0), mot1_constant(0.37f)}).node("tire1").pop();
    object.program = p.end();
    PitScene scene(pit_file({pit_crew_motions(object), {}, MdlsSet().finish(), {}}).bytes);
    PitScene::Stop stop;
    stop.car.wheel_local[1] = {0.8f, 0.3f, -1.3f};
    stop.stop_wheels[1] = {0.8f, 0.3f, -1.3f};
    torv::render::Mat4 m;
    stop.stage = 2;
    // At stage 2 the old wheel is still on the car and the man holds the new one. At stage 3 both
    // are in his care, and at stage 4 the new one is on the car, so the old one alone is left.
    EXPECT_FALSE(scene.wheel_frame(stop, 1, 0, m));
    EXPECT_TRUE(scene.wheel_frame(stop, 1, 1, m));
    stop.stage = 3;
    EXPECT_TRUE(scene.wheel_frame(stop, 1, 0, m));
    EXPECT_TRUE(scene.wheel_frame(stop, 1, 1, m));
    stop.stage = 4;
    EXPECT_FALSE(scene.wheel_frame(stop, 1, 1, m));
    ASSERT_TRUE(scene.wheel_frame(stop, 1, 0, m));
    // The car drives off: the old wheel keeps to stop_body.
    const torv::render::Mat4 stood = m;
    stop.car.body[12] = 50.0f;
    stop.car.body[14] = -20.0f;
    ASSERT_TRUE(scene.wheel_frame(stop, 1, 0, m));
    // The car has moved by 50 and -20, yet the matrix is the same to the last bit, because it is
    // built from the body and wheels noted at the stop.
    EXPECT_EQ(m.m, stood.m);
    stop.stop_body[12] = 1.0f;
    ASSERT_TRUE(scene.wheel_frame(stop, 1, 0, m));
    // Moving that noted body does move the wheel, which shows where its place comes from.
    EXPECT_NEAR(m[12], stood[12] + 1.0f, 1e-5f);
    // Without the node "tire0" no old wheel exists.
    PitScene bare(sample_pit_file());
    EXPECT_FALSE(bare.wheel_frame(stop, 1, 0, m));
}

} // namespace

namespace {

// The infinite and the undefined both fail here; in a mesh one such corner would spoil each
// triangle that uses it.
bool finite_mesh(const torv::scene::Mesh& mesh) {
    for (const auto& v : mesh.vertices)
        for (float c : v.position)
            if (!std::isfinite(c)) return false;
    return true;
}

TEST(PitSceneHoses, FourHosesMakeOneMeshOfAtMost384Vertices) {
    PitScene scene = one_stop();
    PitScene::Stop stop;
    const std::array<torv::render::Vec3, 4> guns{{{-1.0f, 0.5f, -1.3f}, {1.0f, 0.5f, -1.3f}, {-1.0f, 0.5f, 1.3f}, {1.0f, 0.5f, 1.3f}}};
    torv::scene::Mesh mesh;
    // With no hose to draw the call reports false, so the caller has no empty mesh to deal with.
    EXPECT_FALSE(scene.hose_mesh(stop, guns, {false, false, false, false}, mesh));
    ASSERT_TRUE(scene.hose_mesh(stop, guns, {true, true, true, true}, mesh));
    EXPECT_EQ(mesh.name, "hoses");
    // A hose takes 96 vertices and 276 indices, which is 92 triangles, so four come to 384 and
    // 1,104.
    ASSERT_EQ(mesh.vertices.size(), 384u);
    EXPECT_EQ(mesh.indices.size(), 1104u);
    ASSERT_EQ(mesh.primitives.size(), 1u);
    EXPECT_EQ(mesh.primitives[0].flags, 0x29u);
    EXPECT_EQ(mesh.primitives[0].index_count, 1104u);
    EXPECT_EQ(mesh.primitives[0].texture, -1);
    for (std::uint32_t i : mesh.indices) EXPECT_LT(i, 384u);
    // The hose starts at its anchor above the box and ends at the gun.
    EXPECT_NEAR(mesh.vertices[0].position[1], 2.125f, 0.011f);
    // Vertex 95 is the last one of the first hose. The margin allows for the hose's own thickness,
    // as vertices lie beside its middle line.
    EXPECT_NEAR(mesh.vertices[95].position[2], -1.3f, 0.011f);
    EXPECT_TRUE(finite_mesh(mesh));
}

TEST(PitSceneHoses, AGunAtItsAnchorGetsNoSwayAndTheSwayFadesIn) {
    PitScene scene = one_stop();
    PitScene::Stop swaying;
    swaying.cable[0] = {0.5f, 0.0f, 0.5f, 0.0f};
    PitScene::Stop still;
    const auto vertices = [&](const PitScene::Stop& stop, float dz) {
        torv::scene::Mesh mesh;
        // The first gun hangs below its anchor in x, so dz is its whole distance from it on the
        // ground. The other guns are switched off and their places do not matter.
        const std::array<torv::render::Vec3, 4> guns{{{-1.5f, 0.5f, dz}, {}, {}, {}}};
        EXPECT_TRUE(scene.hose_mesh(stop, guns, {true, false, false, false}, mesh));
        EXPECT_TRUE(finite_mesh(mesh)); // also where the ribbon's fallback frame has no length
        return mesh.vertices;
    };
    const auto same = [&](float dz) {
        const auto a = vertices(swaying, dz), b = vertices(still, dz);
        // The comparison is exact: where no sway is due, the swaying and the still hose must give
        // the very same vertices.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].position != b[i].position) return false;
        return true;
    };
    EXPECT_TRUE(same(0.0f));
    EXPECT_TRUE(same(0.005f));  // 0.005^2 is below 9.999999e-05: no sway
    EXPECT_FALSE(same(0.03f));  // fading in
    EXPECT_FALSE(same(1.0f));
    // The fade: half-way in the fade range the sway is smaller than at full length.
    const auto far = vertices(swaying, 1.0f), near = vertices(swaying, 0.03f);
    const auto base_far = vertices(still, 1.0f), base_near = vertices(still, 0.03f);
    // Vertex 40 lies part of the way along the hose. The still hose is subtracted at both
    // distances, so what is compared is the sway alone and not the different shapes.
    EXPECT_LT(std::fabs(near[40].position[0] - base_near[40].position[0]),
              std::fabs(far[40].position[0] - base_far[40].position[0]));
}

} // namespace
