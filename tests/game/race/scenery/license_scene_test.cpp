/*
 * Builds license scene files in memory, damages one part at a time and checks which damage the
 * constructor refuses and which it tolerates. The later tests drive a loaded scene in the order it
 * needs: start places the stand and the three men, set_result begins the timed sequence, and step
 * moves it on until the men come out. Brightness, camera shots and the men's motion rows are read
 * back between steps. The null context passed throughout lets the logic run without drawing. The
 * last tests cover reading seat and side positions from a car file.
 */
#include "game/race/scenery/license_scene.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelv::race::LicenseScene;
using namespace kelv::test;
using Bytes = std::vector<std::uint8_t>;
using Place = LicenseScene::Place;
using Vec3 = torv::render::Vec3;

// One sixtieth of a second in single precision. The step counts below rest on it: 120 steps are
// about 2 s.
constexpr float kDt = 0.016666668f;

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void put_i16(Bytes& b, std::size_t at, std::int16_t v) { torv::put_le16_at(b, at, v); }
std::uint32_t u32_at(const Bytes& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// An empty string means the file was accepted. Exceptions other than FormatError pass through and
// fail the test that called this.
std::string error_of(const Bytes& bytes) {
    try {
        LicenseScene scene(nullptr, bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

// Staff motions whose name record `record` (in license_staff_rows order) has its row or motion
// changed.
Bytes staff_with(std::size_t record, std::int16_t motion, std::int16_t row) {
    Bytes staff = license_staff_motions();
    // The file keeps the offset of its name records at byte 28. A record is 16 bytes long, with
    // the motion index at 4 and the row at 8, both signed 16-bit, so -1 can be written to either.
    const std::uint32_t names = u32_at(staff, 28);
    put_i16(staff, names + 16 * record + 4, motion);
    put_i16(staff, names + 16 * record + 8, row);
    return staff;
}

// The sections go in as staff, cameras, model set, shadow. The defaults form a good file without a
// shadow set, so a test replaces just the section it is about.
Bytes file_of(const Bytes& staff, const Bytes& cameras = license_camera_motions(), const Bytes& set = MdlsSet().finish(),
              const Bytes& shadow = {}) {
    return pit_file({staff, cameras, set, shadow}).bytes;
}

struct Refusal {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to, so a file is built when
    // its test runs and not while the static table is set up.
    Bytes (*bytes)();
    const char* message;
};

// The section offsets sit at bytes 4, 8 and 12 of the header. An offset equal to the file size is
// already out of range, since no byte is left to read there. The last row expects an empty
// message: it shows that the builders make a good file, so the refusals above come from the
// changes alone.
const Refusal kRefusals[] = {
    {"nineteen_bytes", [] { return Bytes(19, 0); }, "license scene file too short"},
    {"cameras_at_the_end",
     [] {
         Bytes b = sample_license_file();
         put_u32(b, 8, std::uint32_t(b.size()));
         return b;
     },
     "license scene file: section out of range"},
    {"staff_at_the_end",
     [] {
         Bytes b = sample_license_file();
         put_u32(b, 4, std::uint32_t(b.size()));
         return b;
     },
     "license scene file: section out of range"},
    {"set_past_the_end",
     [] {
         Bytes b = sample_license_file();
         // This offset is 16 below 2^32, so adding a length to it in 32 bits would wrap round to a
         // small number and slip past a bounds check written as a sum.
         put_u32(b, 12, 0xFFFFFFF0u);
         return b;
     },
     "license scene file: section out of range"},
    {"stand_row_missing", [] { return file_of(license_staff_motions("license_stand_staff_2")); },
     "license scene file: a man's motion is missing"},
    {"failed_row_missing", [] { return file_of(license_staff_motions("license_failed_master")); },
     "license scene file: a man's motion is missing"},
    {"success_row_negative", [] { return file_of(staff_with(4, 0, -1)); },
     "license scene file: a man's motion is missing"},
    {"motion_past_the_list", [] { return file_of(staff_with(7, 1, 7)); },
     "license scene file: a man's motion is missing"},
    {"negative_motion", [] { return file_of(staff_with(0, -1, 0)); }, "license scene file: a man's motion is missing"},
    {"staff_set_not_mdls", [] { return file_of(license_staff_motions(), license_camera_motions(), Bytes(64, 'x')); },
     "license scene file without its men"},
    {"staff_not_mot1", [] { return file_of(Bytes(64, 'x')); }, "not a Mot1 motion"},
    {"a_whole_file", [] { return sample_license_file(); }, ""},
};

class LicenseRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(LicenseRefusals, SayWhatIsWrong) { EXPECT_EQ(error_of(GetParam().bytes()), GetParam().message); }

// The names become part of the test names, where GoogleTest accepts letters, digits and
// underscores, hence the spelling in the table.
INSTANTIATE_TEST_SUITE_P(Files, LicenseRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The shadow set is optional where the staff set is not: 64 bytes that are no model set leave it
// absent without an error, while the same kind of bytes in the staff section refuse the file.
TEST(LicenseScene, ShadowSetOnlyWhenItIsOne) {
    const Bytes set = MdlsSet().finish();
    EXPECT_TRUE(LicenseScene(nullptr, file_of(license_staff_motions(), license_camera_motions(), set, set))
                    .shadow_set()
                    .present);
    EXPECT_FALSE(LicenseScene(nullptr, file_of(license_staff_motions(), license_camera_motions(), set, Bytes(64, 'q')))
                     .shadow_set()
                     .present);
    const LicenseScene plain(nullptr, sample_license_file());
    EXPECT_FALSE(plain.shadow_set().present);
    EXPECT_TRUE(plain.staff_set().present);
    EXPECT_EQ(plain.camera_motions().size(), 1u);
}

// Two places: the test's stand first, then where the men wait.
std::vector<Place> two_places() { return {{10.0f, 0.5f, 20.0f, 0.0f}, {-4.0f, 1.5f, 8.0f, 1.0f}}; }

// Steps until the men come out (at most 1,000 steps); the step number, -1 when they never do.
int step_until_out(LicenseScene& scene) {
    // The limit is about 16.7 s of scene time. The men are due 4 s after the result, so running
    // into it means the sequence is not moving at all.
    for (int i = 0; i < 1000; ++i)
        if (scene.step(kDt)) return i;
    return -1;
}

// The timed sequence must not depend on the cameras. Without any shots the row stays at -1 and
// camera returns false for both values of its flag, but the men still come out and take their
// result rows.
TEST(LicenseScene, CamerasThatAreNotMot1LeaveNoShotsButTheMenComeOut) {
    LicenseScene scene(nullptr, file_of(license_staff_motions(), Bytes(64, 'c')));
    EXPECT_TRUE(scene.camera_motions().empty());
    scene.start(two_places(), {}, {});
    scene.set_result(true);
    EXPECT_GE(step_until_out(scene), 0);
    EXPECT_EQ(scene.state(), 2);
    EXPECT_EQ(scene.camera_row(), -1);
    LicenseScene::CameraShot shot;
    for (int i = 0; i < 100; ++i) {
        scene.step(kDt);
        EXPECT_FALSE(scene.camera(shot, false));
        EXPECT_FALSE(scene.camera(shot, true));
    }
    EXPECT_EQ(scene.men()[0].row, 3); // the success rows
    EXPECT_EQ(scene.men()[2].row, 5);
}

// An empty list of places is no error. The scene stays inactive, the result is ignored and the men
// keep row -1, so a caller can go on stepping it without harm.
TEST(LicenseScene, StartWithoutPlacesLeavesTheSceneAsleep) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.start({}, {}, {});
    scene.set_result(true);
    EXPECT_FALSE(scene.active());
    // 400 steps are 6.7 s, longer than the whole sequence of about 5 s, so a scene that had
    // started by mistake would show it here.
    for (int i = 0; i < 400; ++i) EXPECT_FALSE(scene.step(kDt));
    EXPECT_EQ(scene.state(), 0);
    EXPECT_EQ(scene.result(), 0);
    EXPECT_EQ(scene.brightness(), 1.0f);
    EXPECT_EQ(scene.men()[0].time, 0.0f);
    EXPECT_EQ(scene.men()[0].row, -1);
    std::vector<torv::render::DrawItem> items;
    scene.add_items(items);
    EXPECT_TRUE(items.empty());
    LicenseScene::CameraShot shot;
    EXPECT_FALSE(scene.camera(shot, false));
}

// A single place is where the men come out, so until then they have nowhere to wait. They have
// their standing rows already, but men_placed stays false.
TEST(LicenseScene, OnePlaceHidesTheMenUntilTheyComeOut) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.start({{10.0f, 0.5f, 20.0f, 0.0f}}, {}, {});
    EXPECT_TRUE(scene.active());
    EXPECT_FALSE(scene.men_placed());
    EXPECT_EQ(scene.men()[1].row, 1); // standing rows
    scene.set_result(false);
    // 200 steps are 3.3 s, which is before the 4 s mark at which the men appear.
    for (int i = 0; i < 200; ++i) {
        scene.step(kDt);
        ASSERT_FALSE(scene.men_placed()) << i;
    }
    EXPECT_GE(step_until_out(scene), 0);
    EXPECT_TRUE(scene.men_placed());
    EXPECT_EQ(scene.men()[0].row, 6); // the failed rows
    EXPECT_EQ(scene.stand().x, 10.0f);
}

TEST(LicenseScene, TwoPlacesStandAtTheSecondAndComeOutAtTheFirst) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.start(two_places(), {}, {});
    EXPECT_TRUE(scene.men_placed());
    EXPECT_EQ(scene.stand().x, -4.0f);
    EXPECT_EQ(scene.stand().z, 8.0f);
    // The stand faces the other way by adding 3.14, not pi. The comparison is exact, so a finer
    // value for the half turn would fail it.
    EXPECT_EQ(scene.stand_heading(), 1.0f + 3.14f);
    scene.set_result(true);
    step_until_out(scene);
    EXPECT_EQ(scene.stand().x, 10.0f);
    EXPECT_EQ(scene.stand().y, 0.5f);
    EXPECT_EQ(scene.stand_heading(), 0.0f + 3.14f);
}

// The results are 0 for none, 1 for success and 2 for failure. The first one after start is kept
// because the rows and the timing follow from it; one given before start must not leak into the
// next test.
TEST(LicenseScene, OnlyTheFirstResultAfterStartStands) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.set_result(true); // before start
    scene.start(two_places(), {}, {});
    EXPECT_EQ(scene.result(), 0);
    scene.set_result(false);
    scene.set_result(true);
    EXPECT_EQ(scene.result(), 2);
    step_until_out(scene);
    EXPECT_EQ(scene.men()[1].row, 7); // failed, not success
    // A new start clears it for the next test.
    scene.start(two_places(), {}, {});
    EXPECT_EQ(scene.result(), 0);
    scene.set_result(true);
    EXPECT_EQ(scene.result(), 1);
}

// The spots in the car's frame, turned by the stand heading h (x' = x cos h + z sin h,
// z' = z cos h - x sin h) and moved to the stand; headings from the spot towards the seat.
struct Spot {
    double x, z;
};
// The spots and headings are given in the car's frame and turned here in double precision, apart
// from the scene's own arithmetic, which is why the comparisons allow 1e-5.
void expect_men_at(const LicenseScene& scene, const Place& p, const LicenseScene::CarSizes& s,
                   const std::array<Spot, 3>& spots, const std::array<double, 3>& headings) {
    // The sum is made in single precision before it is widened, so h carries the same rounding as
    // the scene's stand heading.
    const double h = double(p.heading + 3.14f);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& man = scene.men()[i];
        EXPECT_NEAR(man.position.x, p.x + spots[i].x * std::cos(h) + spots[i].z * std::sin(h), 1e-5) << i;
        EXPECT_NEAR(man.position.z, p.z + spots[i].z * std::cos(h) - spots[i].x * std::sin(h), 1e-5) << i;
        // The heading is the plain sum of the two angles, not brought back into the range of -pi
        // to pi.
        EXPECT_NEAR(man.heading, headings[i] + h, 1e-5) << i;
    }
    (void)s;
}

TEST(LicenseScene, MenStandBesideTheNearFrontWheel) {
    LicenseScene scene(nullptr, sample_license_file());
    const Place p{10.0f, 0.5f, 20.0f, 0.5f};
    // seat_x equal to side_x: the right front wheel's side (s = 1); W 0.7, O -0.7, far z -1.2.
    LicenseScene::CarSizes right;
    right.seat_x = right.side_x = 0.25f;
    scene.start({p}, right, {});
    // The master stands 0.5 outside the near wheel (0.7 + 0.5 = 1.2) level with the seat. The
    // second man stands 0.75 outside it (1.45) and 1 further along z, and the third 0.75 outside
    // the far wheel (-0.7 - 0.75 = -1.45) at that wheel's z. The headings are atan2(seat x - spot
    // x, seat z - spot z): for the second man 0.25 - 1.45 = -1.2 and 0 - 1 = -1.
    expect_men_at(scene, p, right, {{{1.2, 0.0}, {1.45, 1.0}, {-1.45, -1.2}}},
                  {std::atan2(-0.95, -0.0), std::atan2(-1.2, -1.0), std::atan2(1.7, 1.2)});
    // seat_x below side_x: the left side (s = -1); W -0.8, O 0.9, far z -1.4 (the right wheel's).
    LicenseScene::CarSizes left;
    left.seat_x = -0.3f;
    left.seat_z = 0.2f;
    left.side_x = 0.0f;
    left.left_front_x = -0.8f;
    left.right_front_x = 0.9f;
    left.left_front_z = -1.0f;
    left.right_front_z = -1.4f;
    scene.start({p}, left, {});
    // The same rules with the signs turned: -0.8 - 0.5 = -1.3, -0.8 - 0.75 = -1.55, and 0.9 + 0.75
    // = 1.65 on the far side. The seat's z of 0.2 shifts the first two men but not the third, who
    // keeps to the wheel's -1.4.
    expect_men_at(scene, p, left, {{{-1.3, 0.2}, {-1.55, 1.2}, {1.65, -1.4}}},
                  {std::atan2(1.0, -0.0), std::atan2(1.25, -1.0), std::atan2(-1.95, 1.6)});
}

TEST(LicenseScene, MasterFacingTheSeatStraightOnTakesTheNegativeZero) {
    // The master's spot x equals seat_x: atan2(-0, -0) is -pi, not 0.
    LicenseScene scene(nullptr, sample_license_file());
    LicenseScene::CarSizes s;
    s.seat_x = 1.2f; // W 0.7 + 0.5
    const Place p{0.0f, 0.0f, 0.0f, 0.0f};
    scene.start({p}, s, {});
    // With the negative zeros the heading is about -0.0016. Positive zeros would give 3.14, which
    // turns the man right round.
    EXPECT_FLOAT_EQ(scene.men()[0].heading, -3.14159265f + 3.14f);
}

TEST(LicenseScene, GroundGivesHeightsAndNormalsAndAFailingOnePutsMenAtZero) {
    LicenseScene scene(nullptr, sample_license_file());
    const Place p{10.0f, 0.5f, 20.0f, 0.0f};
    const Vec3 tilted{0.0f, 0.8f, 0.6f};
    // The ground is a sloping plane, so a height tells which x and z were asked for. The normal
    // pointer may be null and has to be tested before it is written.
    scene.start({p, p}, {}, [&](float x, float z, float& height, Vec3* normal) {
        height = 0.1f * x + 0.01f * z;
        if (normal) *normal = tilted;
        return true;
    });
    EXPECT_EQ(scene.stand().y, 0.1f * 10.0f + 0.01f * 20.0f);
    for (const auto& man : scene.men()) {
        EXPECT_EQ(man.position.y, 0.1f * man.position.x + 0.01f * man.position.z);
        EXPECT_EQ(man.normal.z, 0.6f);
    }
    int asked = 0;
    scene.start({p, p}, {}, [&](float, float, float& height, Vec3* normal) {
        ++asked;
        // Height and normal are filled in although the call reports failure. The scene must ignore
        // both: the stand falls back to its place's own y, the men to height 0 and an upright
        // normal.
        height = 99.0f;
        if (normal) *normal = tilted;
        return false;
    });
    // One question for the stand and one for each of the three men.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(scene.stand().y, 0.5f);
    for (const auto& man : scene.men()) {
        EXPECT_EQ(man.position.y, 0.0f);
        EXPECT_EQ(man.normal.y, 1.0f);
        EXPECT_EQ(man.normal.z, 0.0f);
    }
    // No ground function at all has the same outcome as one that fails.
    scene.start({p}, {}, {});
    EXPECT_EQ(scene.stand().y, 0.5f);
    EXPECT_EQ(scene.men()[2].position.y, 0.0f);
}

TEST(LicenseScene, BrightnessFadesOutAndInAroundTheMenComingOut) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.start(two_places(), {}, {});
    for (int i = 0; i < 30; ++i) scene.step(kDt);
    EXPECT_EQ(scene.brightness(), 1.0f); // no result yet
    scene.set_result(true);
    int outs = 0, out_at = -1;
    std::vector<float> b;
    // 400 steps run past the end of the fade at 5 s, so a second coming out would be counted too.
    for (int i = 0; i < 400; ++i) {
        if (scene.step(kDt)) {
            ++outs;
            out_at = i;
        }
        b.push_back(scene.brightness());
    }
    EXPECT_EQ(outs, 1);
    // Step i ends (i + 1) / 60 s after the result: 2 s at step 119, 4 s at 239, 5 s at 299.
    // Summed in single precision 2 s of steps come to 1.9999 after 120 steps, so each state
    // lasts one step more; each value still lies within about one step's change of its mark.
    for (int i = 0; i < 119; ++i) ASSERT_EQ(b[std::size_t(i)], 1.0f) << i;
    // Fading out takes 2 s, so one step changes the brightness by 0.5 * kDt, about 0.008. Fading
    // in takes 1 s and changes it by a whole kDt per step, which is why the mark at 5 s gets the
    // wider margin.
    EXPECT_GE(b[119], 1.0f - 0.5f * kDt);
    EXPECT_LE(b[239], 0.5f * kDt);
    EXPECT_NEAR(b[299], 1.0f, 1.5f * kDt);
    EXPECT_EQ(b[320], 1.0f);
    EXPECT_GE(out_at, 238);
    EXPECT_LE(out_at, 241);
    EXPECT_EQ(scene.state(), 3);
}

TEST(LicenseScene, StatesAndBrightnessMatchAnOutsideTranscription) {
    ASSERT_TRUE(require_program("python3"));
    TempDir dir;
    const std::string out = (dir / "states.txt").string();
    // The arguments are the number of steps and the step at which the result arrives. They have to
    // match the loop below.
    ASSERT_EQ(run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/license_states.py 330 30 > " + out), 0);
    LicenseScene scene(nullptr, sample_license_file());
    scene.start(two_places(), {}, {});
    std::ostringstream ours;
    char line[32];
    for (int i = 0; i < 330; ++i) {
        if (i == 30) scene.set_result(true);
        scene.step(kDt);
        // The brightness is printed as its bit pattern, so a difference in the last bit shows,
        // where decimal text could round it away.
        std::snprintf(line, sizeof line, "%d %08x\n", scene.state(), std::bit_cast<std::uint32_t>(scene.brightness()));
        ours << line;
    }
    EXPECT_EQ(ours.str(), read_file(dir / "states.txt"));
}

// The eye's height above the stand in the camera rows is 2 + row; the names map cam01 to row
// 2, cam02 to 1 and cam03 to 0, so the order is the names', not the rows'.
TEST(LicenseScene, SuccessiveTestsTakeTheThreeCamerasInTurn) {
    LicenseScene scene(nullptr, file_of(license_staff_motions(), license_camera_motions(true)));
    std::vector<float> heights;
    // The fourth test is there to show that the order starts over. Success and failure alternate
    // to show that the turn does not depend on the result.
    for (int test = 0; test < 4; ++test) {
        scene.start(two_places(), {}, {});
        scene.set_result(test % 2 == 0);
        step_until_out(scene);
        scene.step(kDt);
        LicenseScene::CameraShot shot;
        ASSERT_TRUE(scene.camera(shot, false)) << test;
        heights.push_back(shot.eye.y - scene.stand().y);
        EXPECT_EQ(shot.fov, 40.0f);
        ASSERT_TRUE(scene.camera(shot, true)); // the step the men came out made the first shot
    }
    ASSERT_EQ(heights.size(), 4u);
    const float expected[] = {4.0f, 3.0f, 2.0f, 4.0f};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(heights[i], expected[i], 1e-5f) << i;
}

TEST(LicenseScene, CameraLooksFromItsEyeInTheStandsFrame) {
    LicenseScene scene(nullptr, sample_license_file());
    // The heading is a quarter turn less 3.14, so that the 3.14 added by the scene leaves the
    // stand turned by exactly the quarter.
    scene.start({{10.0f, 0.5f, 20.0f, 1.5707964f - 3.14f}}, {}, {});
    scene.set_result(true);
    step_until_out(scene);
    LicenseScene::CameraShot shot;
    ASSERT_TRUE(scene.camera(shot, false));
    // Stand heading a quarter turn: (0, 2, 5) turns to (5, 2, 0).
    EXPECT_NEAR(shot.eye.x, 15.0f, 1e-5f);
    EXPECT_NEAR(shot.eye.y, 2.5f, 1e-6f);
    EXPECT_NEAR(shot.eye.z, 20.0f, 1e-5f);
    // The target (0, 1, 0) turns to itself: the view looks along -x and down.
    const Vec3 at = shot.view.transform_point({10.0f, 1.5f, 20.0f});
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    // The eye is 5 away and 1 above the target, so the target lies sqrt(26) = 5.1 in front, and in
    // front means negative z in the view.
    EXPECT_LT(at.z, -4.0f);
}

TEST(LicenseScene, AdvanceLoopsTheLastStepForEver) {
    const LicenseScene scene(nullptr, sample_license_file());
    kelv::race::SkeletonMotion::Sequence empty;
    // Without entries, or with a length of 0 as below, there is no step to loop, and the time just
    // runs on.
    EXPECT_EQ(scene.advance(empty, 5.0f, 0.25f), 5.25f);
    kelv::race::SkeletonMotion::Sequence flat;
    flat.entries.resize(1);
    flat.length = 0.0f;
    EXPECT_EQ(scene.advance(flat, 5.0f, 0.25f), 5.25f);
    kelv::race::SkeletonMotion::Sequence row;
    row.entries.resize(2);
    row.entries[1].start = 1.0f;
    row.entries[1].duration = 2.0f;
    row.length = 3.0f;
    // 2.875 + 0.25 = 3.125 is past the row's end at 3. The last step starts at 1 and lasts 2, so
    // the time goes back to 1 + (2.125 mod 2) = 1.125.
    EXPECT_EQ(scene.advance(row, 2.875f, 0.25f), 1.0f + std::fmod(3.125f - 1.0f, 2.0f));
    const float far = scene.advance(row, 1e30f, 1.0f);
    EXPECT_GE(far, 1.0f);
    EXPECT_LT(far, 3.0f);
    row.entries[1].duration = 0.0f;
    // A remainder by 0 or by NaN would be NaN and would stay in the man's time for good, so such a
    // step holds at its start.
    EXPECT_EQ(scene.advance(row, 7.0f, 0.5f), 1.0f);
    row.entries[1].duration = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(scene.advance(row, 7.0f, 0.5f), 1.0f);
}

TEST(LicenseScene, MenKeepPlayingTheirLastStep) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.start(two_places(), {}, {});
    // More than five minutes of stepping, so the loop is taken many times and rounding has time to
    // add up.
    for (int i = 0; i < 20000; ++i) scene.step(kDt);
    for (const auto& man : scene.men()) {
        EXPECT_GE(man.time, 1.0f); // the "loop" step runs from 1 to 3
        EXPECT_LT(man.time, 3.0f);
    }
}

// The rise is -(n.x * dx + n.z * dz) / n.y, here -(0.6 * 1) / 0.8 = -0.75 and -(0.6 * 2) / 0.8 =
// -1.5. An upright plane has n.y = 0 and gives 0 in place of a division by zero.
TEST(LicenseScene, ShadowRiseAcrossAPlane) {
    EXPECT_EQ(LicenseScene::shadow_rise({0.5f, 0.0f, 0.5f}, {1.0f, 0.0f, 1.0f}), 0.0f);
    EXPECT_FLOAT_EQ(LicenseScene::shadow_rise({0.6f, 0.8f, 0.0f}, {1.0f, 0.0f, 0.0f}), -0.75f);
    EXPECT_FLOAT_EQ(LicenseScene::shadow_rise({0.0f, 0.8f, 0.6f}, {0.0f, 0.0f, 2.0f}), -1.5f);
    EXPECT_FLOAT_EQ(LicenseScene::shadow_rise({0.0f, 1.0f, 0.0f}, {3.0f, 0.0f, 4.0f}), 0.0f);
}

TEST(LicenseScene, WithoutAContextNothingIsDrawn) {
    LicenseScene scene(nullptr, sample_license_file());
    scene.start(two_places(), {}, {});
    scene.set_shadow_shift({1.0f, 0.0f, 0.0f});
    std::vector<torv::render::DrawItem> items;
    scene.add_items(items);
    EXPECT_TRUE(items.empty());
}

// The body's model set at 64, the info block at 192 (parts offset at 80), the parts block at
// 280 with the seat at 52 and 60 and the side at 76.
std::string car_with_parts(std::uint32_t parts_size) {
    std::string tail(88 + parts_size, '\0');
    const std::uint32_t parts = 280;
    std::memcpy(tail.data() + 80, &parts, 4);
    const auto f = [&](std::size_t at, float v) {
        // Fields that do not fit are left out, so the same builder can make a parts block that is
        // too short without writing past the string.
        if (at + 4 <= parts_size) std::memcpy(tail.data() + 88 + at, &v, 4);
    };
    f(52, 0.45f);
    // The 9 lies between the seat's x and z. Reading the wrong offset would bring it into the
    // result.
    f(56, 9.0f);
    f(60, -0.25f);
    f(76, 0.125f);
    return car_file({{0, 192}, {2, 64}}, model_set(128) + tail);
}

Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LicenseScene, ReadCarFileTakesTheSeatAndTheSide) {
    LicenseScene::CarSizes sizes;
    sizes.left_front_x = -3.0f;
    LicenseScene::read_car_file(bytes_of(car_with_parts(88)), sizes);
    EXPECT_EQ(sizes.seat_x, 0.45f);
    EXPECT_EQ(sizes.seat_z, -0.25f);
    EXPECT_EQ(sizes.side_x, 0.125f);
    // The wheel positions are not taken from the car file. What the caller has set, and the
    // default of 0.7, must both survive the call.
    EXPECT_EQ(sizes.left_front_x, -3.0f);
    EXPECT_EQ(sizes.right_front_x, 0.7f);
}

TEST(LicenseScene, ReadCarFileErrors) {
    const auto error = [](const std::string& file) -> std::string {
        LicenseScene::CarSizes sizes;
        try {
            LicenseScene::read_car_file(bytes_of(file), sizes);
        } catch (const torv::FormatError& e) {
            // A refused file must leave the sizes as they were; 0.35 is the default for the seat.
            EXPECT_EQ(sizes.seat_x, 0.35f);
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(error(car_file({{2, 64}}, model_set(200))), "car file without an info block");
    // An info block needs 88 bytes, so 87 count as none. With 88 zero bytes in the next case the
    // block is there, but its parts offset is 0.
    EXPECT_EQ(error(car_file({{2, 64}, {0, 192}}, model_set(128) + std::string(87, '\0'))), "car file without an info block");
    EXPECT_EQ(error(car_file({{2, 64}, {0, 192}}, model_set(128) + std::string(88, '\0'))), "car file without a parts block");
    EXPECT_EQ(error(car_with_parts(87)), "car file without a parts block");
    EXPECT_EQ(error(car_with_parts(88)), "");
    std::string past = car_with_parts(88);
    const std::uint32_t far = 0xFFFFFFF0u;
    std::memcpy(past.data() + 192 + 80, &far, 4);
    EXPECT_EQ(error(past), "car file without a parts block");
    EXPECT_EQ(error("CAR4"), "not a CAR4 car file");
}

} // namespace
