// The race's views and the records of its live step, on a rail race of a synthetic disc: the
// view cycles, the car choices, the camera order and lens of the drawn pose (the lens checked
// by python3 against a plain 32-bit form), the focus on the car's nearest point, the replay
// captions and the replay view's start, the lens log's period, the listener's kind, the
// look-ahead over kept frames, and the records (g meter, lap leaders, wrong way, split
// points, sector times, the pit log).

#include "game/race/screen/race_records.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_views.h"

#include "engine/base/frame_clock.h"
#include "game/app/app.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace kelv {
namespace {

using test::two_cars;
using test::cars_of;
using test::rail_setup;

using test::DiscApp;

// Presses the view button n times from the given view and lists the view after each press. The cut
// mark is cleared before each press, so finding it set shows that this very press asked for the
// cut and not an earlier one.
std::vector<std::int32_t> presses(Race& race, std::int32_t from, int n) {
    race.view = from;
    std::vector<std::int32_t> seen;
    for (int k = 0; k < n; ++k) {
        race.cameras.set_view_cut(false);
        race.next_view();
        EXPECT_TRUE(race.cameras.view_cut());
        seen.push_back(race.view);
    }
    return seen;
}

// The short cycle is 0, 1, 6 and back to 0, and 100, which is not in it, leads to 0. With all
// views on, the order from 0 is 100, 5, 1, 101, 6, 0.
TEST(RaceViews, TheViewButtonFollowsTheCycleOfTheSetting) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    // The TV view, -1, joins the cycle only when the replay script has a record, so the script is
    // emptied first and given one blank record further down.
    race.cameras.edit_replay_script().records.clear();
    EXPECT_EQ(presses(race, 0, 3), (std::vector<std::int32_t>{1, 6, 0}));
    EXPECT_EQ(presses(race, 100, 1), (std::vector<std::int32_t>{0}));
    race.director.set_all_views(true);
    EXPECT_EQ(presses(race, 0, 6), (std::vector<std::int32_t>{100, 5, 1, 101, 6, 0}));
    race.cameras.edit_replay_script().records.emplace_back();
    EXPECT_EQ(presses(race, 6, 2), (std::vector<std::int32_t>{-1, 0}));
    // In this mode the press from 5 goes straight to the TV view, where the full cycle above went
    // on to 1.
    race.bvex_mode = true;
    EXPECT_EQ(presses(race, 5, 2), (std::vector<std::int32_t>{-1, 0}));
}

// Builds one state per car from distances alone. Everything else keeps its default, so an order
// made from these states can only come from the distance, the laps held in the race's flow and the
// car index.
std::vector<race::CarState> states_at(std::initializer_list<float> distances) {
    std::vector<race::CarState> states;
    for (const float d : distances) {
        race::CarState s;
        s.distance = d;
        states.push_back(s);
    }
    return states;
}

// With distances 10, 10 and 5 the order is car 0, car 1, car 2, the tie going to the lower index.
// One step on from car 0 is therefore car 1, and repeated presses cannot bounce between tied cars.
TEST(RaceViews, ReplayCarsGoByProgressAndEqualProgressKeepsIndexOrder) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(3), cars_of(disc.app));
    race.replaying = true;
    const auto states = states_at({10, 10, 5});
    race.director.set_focus_car(0);
    race.select_replay_car(states, 1);
    EXPECT_EQ(race.director.focus_car(), 1u);
    EXPECT_TRUE(race.cameras.view_cut());
    // Back from the leader wraps to the last car.
    race.director.set_focus_car(0);
    race.select_replay_car(states, -1);
    EXPECT_EQ(race.director.focus_car(), 2u);
    // Completed laps count before the distance.
    race.flow.cars[2].laps = 1;
    race.director.set_focus_car(2);
    race.select_replay_car(states, 1);
    EXPECT_EQ(race.director.focus_car(), 0u);
}

TEST(RaceViews, AnEmptyRunningOrderLeavesTheWatchedCarAndIndicesPastTheCarsAreCarZero) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(3), cars_of(disc.app));
    race.begin_run(true, false);
    race.bvex_recorder.set_focus(2);
    // With no running order there is no place to step from, so select_car must return without
    // touching anything. The result of 5 ms is a marker: a real change of car resets it to -1, as
    // the next selection shows.
    race.flow.order.clear();
    race.results.set_result_ms(5);
    race.select_car(1);
    EXPECT_EQ(race.bvex_recorder.focus(), 2u);
    EXPECT_EQ(race.results.result_ms(), 5);
    race.flow.order = {2, 0, 1};
    race.select_car(1);
    EXPECT_EQ(race.bvex_recorder.focus(), 0u);
    EXPECT_EQ(race.results.result_ms(), -1);
    // Zero does not mean staying put: from car 0 in the order 2, 0, 1 it moves the watched car to
    // car 2.
    race.select_car(0);
    EXPECT_EQ(race.bvex_recorder.focus(), 2u);
    // The two accessors differ on a bad index: focus() falls back to car 0 while display_car()
    // gives car 2 here, so one cannot stand in for the other.
    race.bvex_recorder.set_focus(99);
    EXPECT_EQ(race.focus(), 0u);
    EXPECT_EQ(race.display_car(), 2u);
    race.replaying = true;
    // During a replay the watched car comes from the director and not from the recorder, so its
    // index needs the same guard. A pose must also come out finite when the list of states is
    // empty, where there is no car 0 to read either.
    race.director.set_focus_car(7);
    EXPECT_EQ(race.focus(), 0u);
    const auto pose = race.current_pose(states_at({1, 2, 3}), false);
    EXPECT_TRUE(std::isfinite(pose.fov));
    EXPECT_TRUE(std::isfinite(race.current_pose({}, false).fov));
}

// Other tests here lean on these defaults: the lens tests start from a field of view of 1.2 and
// the Forelap orbit expects the near distance to stay at 0.1.
TEST(RaceViews, AFreshPoseHasTheDefaultLens) {
    const race::ViewPose pose;
    EXPECT_EQ(pose.fov, 1.2f);
    EXPECT_EQ(pose.near, 0.1f);
    EXPECT_EQ(pose.focus, 100.0f);
    EXPECT_EQ(pose.f_number, 8.0f);
    EXPECT_FALSE(pose.fixed_near || pose.inside || pose.haze || pose.depth_of_field);
}

float distance(torv::render::Vec3 a, const race::CarState::V3& b) {
    return std::hypot(a.x - b[0], a.y - b[1], a.z - b[2]);
}

// The height checks the angle: 4 m at 30 degrees gives 4 * sin 30 = 2 m above the car's position.
TEST(RaceViews, AFailedLicenceTestOrbitsFourMetresFromTheCarThirtyDegreesUp) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    // The orbit needs the licence sequence, a failed test and a finished car together. Taking back
    // the finish alone, at the end of this test, brings the drive camera back.
    race.setup.sequence = "license";
    race.license.set_test_failed(true);
    race.flow.cars[0].finished = true;
    // The angle round the car is set by hand so that the pose does not depend on how long the
    // orbit has been turning.
    race.cameras.set_orbit_degrees(90);
    const auto cars = race.world->simulation->cars();
    const race::ViewPose pose = race.current_pose(cars, false);
    EXPECT_NEAR(distance(pose.eye, cars[0].position), 4.0f, 1e-4f);
    EXPECT_NEAR(pose.eye.y - cars[0].position[1], 2.0f, 1e-4f);
    // The orbit's 65 degrees pass through the lens: near from the lens, widened by 1.4556166.
    EXPECT_FLOAT_EQ(pose.fov, convert_fov(1.1344640f, 1.4556166f));
    // The near distance follows from the lens before widening: tan of half of 1.134464 is about
    // 0.637, so near is about 0.07002083 / 0.637 = 0.11. Using the widened angle here would give
    // another value.
    EXPECT_FLOAT_EQ(pose.near, 0.07002083f / std::tan(1.1344640f / 2));
    // On a Forelap test course by 10/7, the near distance kept.
    race.license.set_forelap_test(true);
    const race::ViewPose forelap = race.current_pose(cars, false);
    EXPECT_FLOAT_EQ(forelap.fov, convert_fov(1.1344640f, 10.0f / 7.0f));
    EXPECT_EQ(forelap.near, 0.1f);
    // Not yet finished: the drive camera.
    race.license.set_forelap_test(false);
    race.flow.cars[0].finished = false;
    const race::ViewPose drive = race.current_pose(cars, false);
    EXPECT_GT(distance(drive.eye, cars[0].position) + 1.0f, 0.0f);
    EXPECT_NE(drive.fov, pose.fov);
}

// The expected angle is taken from the drive camera itself with the same body matrix and mounts,
// so that the widening done by current_pose is the only difference left to measure.
TEST(RaceViews, TheDriveCameraIsWidenedOnlyForMountViews) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    const auto cars = race.world->simulation->cars();
    const auto body = race.world->cars[0]->body_matrix(cars[0]);
    const auto mounts = race.world->cars[0]->camera_mounts;
    for (const std::int32_t kind : {0, 1, 100, 101, 5, 6, 3}) {
        race.view = kind;
        const race::ViewPose plain = race.cameras.drive_camera().pose(cars[0], body, mounts, kind, false);
        const race::ViewPose pose = race.current_pose(cars, false);
        // Kinds 0, 1, 100 and 101 keep the camera's own angle; 5, 6 and 3 are widened by
        // 1.4556166. On a Forelap test course no kind is widened, unlike the licence orbit, which
        // is then widened by 10/7.
        const bool widened = kind != 0 && kind != 1 && kind != 100 && kind != 101;
        EXPECT_FLOAT_EQ(pose.fov, widened ? convert_fov(plain.fov, 1.4556166f) : plain.fov) << kind;
        race.license.set_forelap_test(true);
        EXPECT_FLOAT_EQ(race.current_pose(cars, false).fov, plain.fov) << kind;
        race.license.set_forelap_test(false);
    }
}

TEST(RaceViews, AFixedEyeLooksAtItsTargetKeepingTheLens) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    const auto cars = race.world->simulation->cars();
    const float fov = race.current_pose(cars, false).fov;
    // The nine numbers are the eye, the point looked at and the up vector, three each. The fixed
    // eye replaces the position and the axes of the pose, while its lens stays that of the drive
    // camera.
    race.setup.eye = std::array<float, 9>{10, 5, 0, 10, 5, -20, 0, 1, 0};
    const race::ViewPose pose = race.current_pose(cars, false);
    EXPECT_EQ(pose.eye.x, 10.0f);
    EXPECT_EQ(pose.eye.y, 5.0f);
    EXPECT_EQ(pose.eye.z, 0.0f);
    EXPECT_EQ(pose.fov, fov);
    // Looking along -z: the view's backward row is +z.
    EXPECT_NEAR(pose.view.at(2, 2), 1.0f, 1e-6f);
    EXPECT_NEAR(pose.view.at(0, 0), 1.0f, 1e-6f);
    // An up vector along the view gives no frame: the eye still moves, the axes stay.
    race.setup.eye = std::array<float, 9>{10, 5, 0, 10, 15, 0, 0, 1, 0};
    // The expected axes are those of the drive camera, so the fixed eye is taken out for one pose
    // and then put back.
    const race::ViewPose drive = [&] {
        Race& r = race;
        auto saved = r.setup.eye;
        r.setup.eye.reset();
        const race::ViewPose p = r.current_pose(cars, false);
        r.setup.eye = saved;
        return p;
    }();
    const race::ViewPose upright = race.current_pose(cars, false);
    EXPECT_EQ(upright.eye.x, 10.0f);
    EXPECT_EQ(upright.eye.y, 5.0f);
    EXPECT_NEAR(upright.view.at(2, 2), drive.view.at(2, 2), 1e-6f);
    // The translation is built from the new eye and the kept axes, so it is checked through both
    // ways of reading the matrix for values that are not finite.
    EXPECT_TRUE(std::isfinite(upright.view.at(3, 0)) && std::isfinite(upright.view[12]));
}

// Each angle from 1 to 170 degrees gives two lines of text: angle, ratio, near distance and
// resulting angle. Python computes the lens again on its own, so a mistake in the C++ formula is
// not repeated in the expected values.
TEST(RaceViews, TheLensConversionMatchesAPlain32BitFormWithinTwoUlp) {
    ASSERT_TRUE(test::require_program("python3"));
    test::TempDir dir;
    const auto path = dir / "lens.txt";
    {
        // The stream lives in a block of its own so that it is closed, and its last lines written
        // out, before python opens the file.
        std::ofstream out(path);
        char line[160];
        for (int degrees = 1; degrees <= 170; ++degrees) {
            const float fov = static_cast<float>(degrees) * 0.017453292f;
            race::ViewPose pose;
            pose.fov = fov;
            adjust_lens(pose, false);
            // Nine significant digits are enough to read a 32-bit float back exactly. With fewer,
            // the rounding of the text would use up part of the two ulp allowed.
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g\n", static_cast<double>(fov), 1.4556166, static_cast<double>(pose.near),
                          static_cast<double>(pose.fov));
            out << line;
            race::ViewPose forelap;
            forelap.fov = fov;
            adjust_lens(forelap, true);
            // The near distance is written as -1 on the Forelap lines because that conversion
            // leaves it alone and there is nothing to compare.
            std::snprintf(line, sizeof line, "%.9g %.9g -1 %.9g\n", static_cast<double>(fov),
                          static_cast<double>(10.0f / 7.0f), static_cast<double>(forelap.fov));
            out << line;
        }
    }
    const auto said_path = dir / "said.txt";
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/lens_check.py";
    // The exit code and the output are both checked: a script that crashed or could not be found
    // fails here, and one that reports a difference fails on the text.
    ASSERT_EQ(test::run_command("python3 " + script + " " + path.string() + " > " + said_path.string()), 0);
    std::ifstream said_in(said_path);
    const std::string said((std::istreambuf_iterator<char>(said_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "ok\n");
}

// A fixed near distance holds back only the near plane; the angle is still widened as for other
// poses.
TEST(RaceViews, AFixedNearDistanceIsKept) {
    race::ViewPose pose;
    pose.fixed_near = true;
    pose.near = 0.5f;
    adjust_lens(pose, false);
    EXPECT_EQ(pose.near, 0.5f);
    EXPECT_FLOAT_EQ(pose.fov, convert_fov(1.2f, 1.4556166f));
}

// Zero means no logging, and it is also the answer for every value that is not wholly a positive
// number, such as "3x" with its trailing letter. The null case is what getenv returns for a
// variable that is not set.
TEST(RaceViews, TheLensLogPeriodIsAPositiveWholeNumber) {
    EXPECT_EQ(lens_log_period("3"), 3u);
    for (const char* junk : {"", "x", "0", "-3", "3x"}) EXPECT_EQ(lens_log_period(junk), 0u) << junk;
    EXPECT_EQ(lens_log_period(nullptr), 0u);
}

TEST(RaceViews, TwoSwitchesInOneStepLeaveTheLaterCaption) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    race.begin_run(false, false);
    race.replaying = true;
    const auto cars = race.world->simulation->cars();
    race.director.edit_replay_view().begin(race::ReplayStyle::normal_display, false);
    // Style and speed: the speed's caption.
    race::ReplayPad pad{};
    // Square changes the style, L3 the speed and circle the music. When several are pressed in one
    // step all of them act, but there is one caption and the order style, speed, music decides
    // which is left.
    pad.square = pad.l3 = true;
    race.step_view(cars);
    race.director.set_replay_pad(pad);
    race.step_view(cars);
    EXPECT_EQ(race.director.caption(), "ReplayModeAccelerate");
    EXPECT_EQ(race.director.caption_age(), 0.0f);
    EXPECT_TRUE(race.cameras.view_cut());
    // Style, speed and music: the music's.
    pad.circle = true;
    race.director.set_replay_pad(pad);
    race.step_view(cars);
    EXPECT_EQ(race.director.caption(), "ReplayModeBGMOff");
    // That style was dive: entering it turns the music on again and asks for a cut.
    EXPECT_FALSE(race.director.music_off());
    EXPECT_TRUE(race.director.dive_tried());
    EXPECT_EQ(race.director.replay_view().style, race::ReplayStyle::dive);
    EXPECT_TRUE(race.director.cut_request());
    // The style alone, round to the first.
    race.director.set_replay_pad({});
    race.director.edit_replay_pad().square = true;
    race.step_view(cars);
    EXPECT_EQ(race.director.caption(), "ReplayModeNormalDisplay");
    EXPECT_FALSE(race.director.cut_request());
    // The pad is taken once; the caption ages by the display step.
    race.step_view(cars);
    EXPECT_EQ(race.director.caption(), "ReplayModeNormalDisplay");
    EXPECT_GT(race.director.caption_age(), 0.0f);
}

// A length of zero means there is no song to wrap at, and taking it as a real length would wrap on
// every step. After 120 steps of 1/60 s the clock must simply read 2 s.
TEST(RaceViews, ASongOfLengthZeroNeverWrapsTheMusicClock) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    race.replaying = true;
    const auto cars = race.world->simulation->cars();
    race.director.set_music_length(0);
    for (int k = 0; k < 120; ++k) race.step_view(cars);
    EXPECT_NEAR(race.director.music_time(), 2.0f, 1e-3f);
    race.director.set_music_length(1.5f);
    race.director.set_music_time(1.49f);
    race.step_view(cars);
    // The wrap subtracts the length and does not reset to zero: 1.49 + 0.0167 - 1.5 leaves about
    // 0.0067 s, so the part of the step past the end is kept. The time before the step stays
    // unwrapped at 1.49.
    EXPECT_NEAR(race.director.music_time(), 1.49f + 1.0f / 60 - 1.5f, 1e-4f);
    EXPECT_NEAR(race.director.music_time_before(), 1.49f, 1e-6f);
}

// Each channel has a single key, so the camera stays at (0, 10, 0) looking at (20, 10, 0) for the
// whole shot. The start and end are course distances, and the transition is in seconds.
race::ReplayRecord still_shot(float start, float end, float transition) {
    race::ReplayRecord r;
    r.start = start;
    r.end = end;
    r.transition = transition;
    r.eye_x.points = {{0, 0.0f}};
    r.eye_y.points = {{0, 10.0f}};
    r.eye_z.points = {{0, 0.0f}};
    r.target_x.points = {{0, 20.0f}};
    r.target_y.points = {{0, 10.0f}};
    r.target_z.points = {{0, 0.0f}};
    return r;
}

// The position is always the point the still shots look at, 20 m from their eye. The distance only
// picks the shot, so moving along the course changes nothing else in the picture.
race::CarState car_at(float d) {
    race::CarState s;
    s.distance = d;
    s.position = {20, 10, 0};
    return s;
}

// Leaves gaps round the shots, so a distance of 250 has no pose at all, and starts with a new
// camera so that no earlier shot is remembered. Only the first shot has a transition, which
// belongs to the cut that leaves it.
void two_shots(Race& race) {
    race.cameras.set_replay_script({});
    race.cameras.edit_replay_script().lap = 1000;
    race.cameras.edit_replay_script().end = 2000;
    race.cameras.edit_replay_script().records = {still_shot(100, 200, 0.5f), still_shot(300, 400, 0)};
    race.cameras.set_replay_camera({});
}

// Half a second at 60 steps a second gives the 30 steps of the fade. The count must wait for the
// drawing to clear the pending mark, otherwise slow drawing would eat the fade before it had been
// seen.
TEST(RaceViews, ATvFadeCountsOnlyOnceTheDrawingHasClearedItsMark) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    two_shots(race);
    race.step_tv(car_at(150), 0);
    ASSERT_TRUE(race.cameras.view_shown());
    EXPECT_TRUE(race.cameras.view_cut());
    EXPECT_EQ(race.cameras.dissolve_steps(), 0);
    // The cut into the second shot asks for the first one's half second.
    race.cameras.set_view_shown_before(true);
    race.step_tv(car_at(350), 0);
    EXPECT_EQ(race.cameras.dissolve_steps(), 30);
    EXPECT_EQ(race.cameras.dissolve_left(), 30);
    EXPECT_TRUE(race.cameras.dissolve_pending());
    race.step_tv(car_at(351), 0);
    EXPECT_EQ(race.cameras.dissolve_left(), 30);
    race.cameras.set_dissolve_pending(false);
    // Of the 30 steps, 29 leave one, with the total still 30 so that a share of the fade can be
    // worked out. The last step clears the total as well.
    for (int k = 0; k < 29; ++k) race.step_tv(car_at(352), 0);
    EXPECT_EQ(race.cameras.dissolve_left(), 1);
    EXPECT_EQ(race.cameras.dissolve_steps(), 30);
    race.step_tv(car_at(352), 0);
    EXPECT_EQ(race.cameras.dissolve_left(), 0);
    EXPECT_EQ(race.cameras.dissolve_steps(), 0);
    // Between the shots: no pose, and the change is a cut.
    race.cameras.set_view_cut(false);
    race.cameras.set_view_shown_before(race.cameras.view_shown());
    race.step_tv(car_at(250), 0);
    EXPECT_FALSE(race.cameras.view_shown());
    EXPECT_TRUE(race.cameras.view_cut());
}

TEST(RaceViews, TheTvCameraFocusesOnTheCarsNearestPointNotItsOrigin) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    two_shots(race);
    // This copy is taken before the first step and then given the same 60 poses, so both cameras
    // have the same past and differ only in the point they focus on.
    race::ReplayCamera origin = race.cameras.replay_camera();
    const race::CarState car = car_at(150);
    race::ViewPose at_origin;
    torv::render::Mat4 body;
    // Elements 12 to 14 hold the translation. This plain matrix serves only when the world has no
    // model for the car; otherwise the car's own body matrix replaces it.
    body[12] = car.position[0];
    body[13] = car.position[1];
    body[14] = car.position[2];
    if (race.world->cars.size() > 0 && race.world->cars[0]) body = race.world->cars[0]->body_matrix(car);
    for (int k = 0; k < 60; ++k) {
        race.step_tv(car, 0);
        origin.pose(race.cameras.replay_script(), car, body, at_origin, {});
    }
    ASSERT_TRUE(race.cameras.view_shown());
    // The body's box comes nearer the eye than its origin, 20 m away.
    EXPECT_LT(race.cameras.view_pose().focus, at_origin.focus - 0.5f);
    EXPECT_GT(race.cameras.view_pose().focus, 0.0f);
}

TEST(RaceViews, TheLensLogWritesEveryNthStepWithATvPose) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    two_shots(race);
    // The race is already running when the variable changes, and the value 3 set below must still
    // take effect on it, so the period cannot be read once and kept.
    for (const char* value : {"x", "0", "-2"}) {
        test::ScopedEnv env("KELV_LENS_LOG", value);
        test::LogCapture log;
        for (int k = 0; k < 6; ++k) race.step_tv(car_at(150), 0);
        EXPECT_TRUE(log.starting("Drive: lens at").empty()) << value;
    }
    test::ScopedEnv env("KELV_LENS_LOG", "3");
    test::LogCapture log;
    // The junk values above also ran steps, so the counter is put back to zero to make the third
    // step the first one logged.
    race.cameras.set_tv_steps(0);
    for (int k = 0; k < 10; ++k) race.step_tv(car_at(150 + static_cast<float>(k)), 0);
    race.step_tv(car_at(250), 0); // no pose: not counted
    race.step_tv(car_at(160), 0);
    race.step_tv(car_at(161), 0);
    // Distances 150 to 159 count as steps 1 to 10 and log at 152, 155 and 158. The step at 250 has
    // no pose and does not count, so 160 is step 11 and 161 is step 12, the fourth line.
    const auto lines = log.starting("Drive: lens at");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text.rfind("Drive: lens at d 152.0: ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[1].text.rfind("Drive: lens at d 155.0: ", 0), 0u) << lines[1].text;
    EXPECT_EQ(lines[3].text.rfind("Drive: lens at d 161.0: ", 0), 0u) << lines[3].text;
    EXPECT_NE(lines[0].text.find(", car (20.0, 0.0), focus "), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find(", record 100.0"), std::string::npos) << lines[0].text;
}

// The step leaves its pose in the cameras and current_pose only picks it up, so writing an eye and
// a lens there by hand is enough to tell the TV pose from the chase camera.
TEST(RaceViews, TheTvPoseIsDrawnForTheTvViewAndWidened) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    race.cameras.set_view_shown(true);
    race.cameras.set_view_pose({});
    race.cameras.edit_view_pose().eye = {1, 2, 3};
    race.cameras.edit_view_pose().fov = 0.5f;
    race.view = -1;
    const auto cars = race.world->simulation->cars();
    const race::ViewPose pose = race.current_pose(cars, false);
    EXPECT_EQ(pose.eye.x, 1.0f);
    EXPECT_FLOAT_EQ(pose.fov, convert_fov(0.5f, 1.4556166f));
    EXPECT_FALSE(race.stereo_seat().has_value());
    // Without a pose of this step the TV view falls to the chase camera.
    race.cameras.set_view_shown(false);
    EXPECT_NE(race.current_pose(cars, false).eye.x, 1.0f);
    race.view = 0;
    // Seat 0 is a real seat, so callers must test for a value and not for zero. The TV view and
    // every view during a replay have no seat.
    EXPECT_EQ(race.stereo_seat(), 0);
    race.view = 101;
    EXPECT_EQ(race.stereo_seat(), 2);
    race.view = 5;
    EXPECT_EQ(race.stereo_seat(), 1);
    race.replaying = true;
    EXPECT_FALSE(race.stereo_seat().has_value());
}

TEST(RaceViews, EnteringDiveStyleSeedsTheDirectorFromTheFrameClockRepeatablyInItsFixedMode) {
    const auto seed_of_a_run = [] {
        DiscApp disc(two_cars());
        Race race(disc.app, rail_setup(2), cars_of(disc.app));
        race.begin_run(false, false);
        race.replaying = true;
        // The music is switched off beforehand so that finding it on shows that entering the dive
        // did it.
        race.director.set_music_off(true);
        race.begin_dive();
        EXPECT_TRUE(race.director.dive_tried());
        EXPECT_TRUE(race.director.cut_request());
        EXPECT_FALSE(race.director.music_off());
        EXPECT_EQ(race.director.dive_clock().seconds, 8.0f);
        // The director runs on what the world gives, tables or not.
        const auto cars = race.world->simulation->cars();
        for (int k = 0; k < 30; ++k) race.step_dive(cars);
        // The request for a cut made on entry must be used up by the dive's steps; left standing
        // it would cut again and again.
        EXPECT_FALSE(race.director.cut_request());
        if (race.cameras.view_shown()) {
            EXPECT_TRUE(std::isfinite(race.cameras.view_pose().fov));
        }
        return race.director.dive_seed();
    };
    // The fixed clock is a setting of the whole process, so it is tried in a child. The parent
    // keeps its running clock for the last check and for the tests after this one.
    test::in_child([&] {
        torv::frame_clock::set_fixed();
        // The seed is the clock in nanoseconds shifted right by 10 with bit 0 set, so it is never
        // zero. Two runs must give the same seed, which means that building and stepping a race
        // must not move the fixed clock.
        const std::uint32_t want = static_cast<std::uint32_t>((torv::frame_clock::now_ns() >> 10) | 1);
        EXPECT_EQ(seed_of_a_run(), want);
        EXPECT_EQ(seed_of_a_run(), want);
    });
    // Outside the fixed mode bit 0 is set.
    EXPECT_EQ(seed_of_a_run() & 1u, 1u);
}

// The conditions are taken in order: the cockpit gives 0 whatever else holds, then a start or a
// replay gives 2, and only after that does the view matter, with 1 and 101 giving 1 and the others
// 2.
TEST(RaceViews, TheListenerKindFollowsTheCockpitFlagTheStartAndTheViewKind) {
    struct Case {
        bool cockpit;
        bool start_or_replay;
        std::int32_t view;
        int kind;
    };
    const Case cases[] = {
        {true, false, 1, 0},  {true, true, 6, 0},    {false, true, 1, 2},  {false, true, 101, 2},
        {false, false, 1, 1}, {false, false, 101, 1}, {false, false, 0, 2}, {false, false, 100, 2},
        {false, false, 6, 2}, {false, false, -1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listener_kind(c.cockpit, c.start_or_replay, c.view), c.kind)
            << c.cockpit << " " << c.start_or_replay << " " << c.view;
}

TEST(RaceViews, TheDiveLookAheadReadsTheKeptFramesAhead) {
    std::vector<std::vector<race::CarState>> frames(5, std::vector<race::CarState>(2));
    // Each position carries its frame in x and its car in y, so an answer shows directly which
    // entry was read.
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::size_t c = 0; c < 2; ++c) frames[f][c].position = {static_cast<float>(f), static_cast<float>(c), 0};
    // The last frame has lost car 1, so a car present in the starting frame can still be missing
    // in the frame looked up.
    frames[4].resize(1);
    struct Case {
        std::size_t index, car;
        float seconds;
        std::optional<float> frame; // the x of the answer: its frame
    };
    const float nan = std::nanf("");
    // Seconds become whole frames rounded down: from frame 1, 2.9 frames ahead is frame 3.
    // Negative times stay at the starting frame. A NaN or 1e30 must be refused before it is turned
    // into an index, since such a conversion is undefined in C++.
    const Case cases[] = {
        {0, 1, 0.0f, 0.0f},           {0, 1, 1.0f / 60, 1.0f}, {1, 0, 2.9f / 60, 3.0f}, {2, 1, -5.0f, 2.0f},
        {3, 0, 1.0f / 60, 4.0f},      {3, 1, 1.0f / 60, {}},   {3, 0, 2.0f / 60, {}},   {0, 2, 0.0f, {}},
        {5, 0, 0.0f, {}},             {0, 0, nan, {}},         {0, 0, 1e30f, {}},
    };
    for (const Case& c : cases) {
        const std::optional<torv::render::Vec3> at = frame_position(frames, c.index, c.car, c.seconds);
        ASSERT_EQ(at.has_value(), c.frame.has_value()) << c.index << " " << c.car << " " << c.seconds;
        if (at) {
            EXPECT_EQ(at->x, *c.frame);
            EXPECT_EQ(at->y, static_cast<float>(c.car));
        }
    }
}

TEST(RaceViews, AReplayBeginsItsViewInItsStartingStyleWithItsSwitchesCleared) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    race.begin_run(false, false);
    const auto cars = race.world->simulation->cars();
    struct Case {
        std::int32_t mode;
        race::ReplayStyle style;
    };
    const Case cases[] = {{0, race::ReplayStyle::normal_display}, {1, race::ReplayStyle::normal}, {2, race::ReplayStyle::dive}};
    for (const Case& c : cases) {
        race.replaying = false;
        // The replay plays the frames kept from the run, so three copies of the present states are
        // supplied. Every switch below is then moved off its starting value, so that each check
        // after the start proves a reset.
        race.frames.assign(3, std::vector<race::CarState>(cars.begin(), cars.end()));
        race.director.set_replay_view_mode(c.mode);
        race.director.edit_replay_view().begin(race::ReplayStyle::normal, true);
        race.director.set_focus_car(1);
        race.director.set_music_off(true);
        race.director.set_caption_age(2.5f);
        race.director.set_replay_seconds(7);
        race.director.edit_replay_pad().circle = true;
        race.cameras.edit_replay_camera().zoom = 3;
        race.director.set_dive_tried(false);
        race.start_replay(false);
        ASSERT_TRUE(race.replaying) << c.mode;
        EXPECT_EQ(race.director.replay_view().style, c.style) << c.mode;
        EXPECT_FALSE(race.director.replay_view().onboard);
        // The dive mode must really enter its style and not just carry its name, which the tried
        // mark shows; in the other two modes the mark must stay clear.
        EXPECT_EQ(race.director.dive_tried(), c.style == race::ReplayStyle::dive);
        EXPECT_EQ(race.director.focus_car(), 0u);
        EXPECT_FALSE(race.director.music_off());
        EXPECT_EQ(race.director.caption_age(), -1.0f);
        EXPECT_EQ(race.director.replay_seconds(), 0.0f);
        EXPECT_FALSE(race.director.replay_pad().circle);
        EXPECT_EQ(race.cameras.replay_camera().zoom, 1.0f);
    }
    // A demonstration begins its view the same way.
    race.replaying = false;
    race.director.set_replay_view_mode(2);
    race.director.edit_replay_view().begin(race::ReplayStyle::normal, true);
    race.director.set_music_off(true);
    race.director.set_caption_age(1);
    race.cameras.edit_replay_camera().zoom = 3;
    race.director.set_dive_tried(false);
    race.demo.edit_run().emplace("demo", std::vector<replay::PadRecord>(60), 60);
    // Entering a demonstration needs a run in place. The switches were moved off their starting
    // values again, because the loop's last replay had already cleared them.
    race.enter_demo(false);
    EXPECT_EQ(race.director.replay_view().style, race::ReplayStyle::dive);
    EXPECT_FALSE(race.director.replay_view().onboard);
    EXPECT_TRUE(race.director.dive_tried());
    EXPECT_FALSE(race.director.music_off());
    EXPECT_EQ(race.director.caption_age(), -1.0f);
    EXPECT_EQ(race.cameras.replay_camera().zoom, 1.0f);
}

TEST(RaceViews, AScenicShotFocusesSevenTenthsOfAMetrePastTheCarsNearestPoint) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    race.begin_run(false, false);
    race::ReplayScript script;
    script.lap = 1000;
    script.end = 2000;
    race::ReplayRecord shot = still_shot(0, 10, 0);
    shot.depth_of_field = true;
    script.records = {shot};
    // The scenic camera is drawn while the race is standing and the licence page does not run on.
    // The script is handed over by address, so it has to outlive the pose taken below.
    race.standing = true;
    race.license.set_page_run_on(false);
    race.cameras.edit_scenic_camera().reset(&script);
    const std::vector<race::CarState> cars{car_at(5), car_at(5)};
    race::ViewPose raw;
    // The pose straight from the camera gives the view and the angle before widening, which are
    // what the expected focus is worked out from.
    ASSERT_TRUE(race.cameras.scenic_camera().pose(raw));
    const race::ViewPose pose = race.current_pose(cars, false);
    ASSERT_TRUE(pose.depth_of_field);
    // The eye stands 20 m from the body's origin; its box comes nearer.
    const float nearest = race.world->nearest_depth(0, cars[0], raw.view);
    ASSERT_GT(nearest, 10.0f);
    ASSERT_LT(nearest, 19.5f);
    // The focus has a lower limit that depends on the lens, given in degrees, hence the factor
    // from radians. The check that it lies below the nearest point makes sure that the 0.7 m is
    // being measured and not the limit.
    const float least = race::least_focus(raw.fov * 57.29578f);
    ASSERT_LT(least, nearest);
    EXPECT_FLOAT_EQ(pose.focus, nearest + 0.7f);
}

// ---- Records ----

TEST(RaceRecords, TheGMeterSmoothsTheSideAccelerationOrTakesTheReportedOne) {
    const std::array<float, 3> side{1, 0, 0};
    struct Case {
        float meter;
        std::array<float, 3> before, now;
        std::optional<float> reported;
        float want;
    };
    // A change of 9.81/60 m/s along the side in one step is -1 g.
    const float g_step = 9.81f / 60;
    const Case cases[] = {
        {0, {0, 0, 0}, {g_step, 0, 0}, {}, 0.2f * -1.0f},
        {0.5f, {0, 0, 0}, {-g_step, 0, 0}, {}, 0.5f + 0.2f * (1.0f - 0.5f)},
        {0, {0, 0, 0}, {0, 5, 9}, {}, 0},                 // along the other axes: nothing
        {0, {0, 0, 0}, {100, 0, 0}, {}, 0.2f * -4.0f},    // clamped at -4 g
        {0, {0, 0, 0}, {-100, 0, 0}, {}, 0.2f * 4.0f},    // and at 4 g
        {0.3f, {0, 0, 0}, {100, 0, 0}, 19.62f, -2.0f},    // reported: unsmoothed
        {0.3f, {0, 0, 0}, {0, 0, 0}, -58.86f, 6.0f},      // and unclamped
        {0.3f, {0, 0, 0}, {std::nanf(""), 0, 0}, {}, 0.3f}, // a value that is not finite leaves it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(next_g_meter(c.meter, c.before, c.now, side, c.reported), c.want, 1e-5f)
            << c.meter << " " << c.now[0] << " " << c.reported.value_or(-1);
}

// Both cars end lap 1 in the same step, and the first one handled takes the lead entry. The
// watched car 1 then gets its gap to that entry, 60250 - 60000 = 250 ms, along with the leader's
// index.
TEST(RaceRecords, TwoCarsCompletingALapInOneStepMakeTheLowerIndexTheLeader) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    race.begin_run(true, false);
    race.bvex_recorder.set_focus(1);
    race.flow.cars[0].laps = race.flow.cars[1].laps = 1;
    race.flow.cars[0].mark_ms = 60000;
    race.flow.cars[1].mark_ms = 60250;
    race::RaceFlow::Events events;
    events.lapped = {0, 1};
    race.keep_records(events, 1, false);
    // Leaders are kept by completed laps, and indexing a missing lap would create an entry, so its
    // presence is checked first.
    ASSERT_EQ(race.results.lap_leaders().count(1), 1u);
    EXPECT_EQ(race.results.edit_lap_leaders()[1].car, 0);
    EXPECT_EQ(race.results.edit_lap_leaders()[1].time, 60000);
    EXPECT_EQ(race.results.lap_gap_ms(), 250);
    EXPECT_EQ(race.results.lap_gap_car(), 0);
    // The watched car's lap popup.
    EXPECT_EQ(race.results.since_end(), 0);
    EXPECT_EQ(race.results.shown_laps(), 1);
    // A run start empties the leaders.
    race.begin_run(false, false);
    EXPECT_TRUE(race.results.lap_leaders().empty());
}

// Direction is the shorter way round the lap: from 2 to 997 on a 1000 m lap is 5 m back over the
// line, not 995 m forward.
TEST(RaceRecords, TheWrongWayFlagFollowsDirectionAndSpeed) {
    const float lap = 1000;
    EXPECT_TRUE(went_backwards(2, lap - 3, lap));
    EXPECT_FALSE(went_backwards(lap - 3, 2, lap));
    EXPECT_TRUE(went_backwards(50, 40, lap));
    EXPECT_FALSE(went_backwards(40, 50, lap));
    struct Case {
        bool before;
        float speed;
        bool keep;
        bool after;
    };
    // Every case moves backwards. The flag rises at 10 km/h, falls at 2 km/h and at 4 km/h stays
    // as it was, so it does not flicker near one threshold. With keep set, the old value stands at
    // any speed.
    const Case cases[] = {
        {false, 10 / 3.6f, false, true}, {true, 4 / 3.6f, false, true}, {true, 2 / 3.6f, false, false},
        {false, 4 / 3.6f, false, false}, {false, 10 / 3.6f, true, false}, {true, 10 / 3.6f, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_wrong_way(c.before, 2, lap - 3, lap, c.speed, c.keep), c.after) << c.speed << " " << c.keep;
    // Going forwards clears it whatever the speed.
    EXPECT_FALSE(next_wrong_way(true, 40, 50, lap, 30, false));
}

// Car 0 standing still at the states a test gives.
class HeldSimulation : public race::Simulation {
public:
    // The test writes these between calls. cars() gives a view into this vector and no copy, so a
    // span taken before a resize must not be used after it.
    std::vector<race::CarState> states;
    void step(std::span<const race::CarInput>, float) override {}
    std::span<const race::CarState> cars() const override { return states; }
};

// The wheel flag turns on the keep argument of the wrong way rule: the same backward move at 10
// km/h raises the flag for a car without it and leaves it down for a car with it.
TEST(RaceRecords, ACarFlaggedAfterItsDistanceKeepsTheWrongWayFlag) {
    for (const bool flagged : {false, true}) {
        SCOPED_TRACE(flagged);
        DiscApp disc(two_cars());
        Race race(disc.app, rail_setup(1), cars_of(disc.app));
        race.begin_run(false, false);
        race.flow.since_go = 10;
        const float lap = race.world->lap_length();
        ASSERT_GT(lap, 10.0f);
        HeldSimulation held;
        held.states.resize(1);
        held.states[0].distance = 2;
        race::Simulation* const own = race.world->simulation;
        race.world->simulation = &held;
        // This first call stores 2 m as the distance of the step before. Without it the next call
        // would have no known place to measure the backward move from.
        race.keep_records({}, 1, false);
        // Backwards over the line at 10 km/h.
        held.states[0].distance = lap - 3;
        held.states[0].velocity = {10 / 3.6f, 0, 0};
        held.states[0].speed = -10 / 3.6f;
        held.states[0].layout_wheels = flagged ? 1 : 0;
        race.keep_records({}, 1, false);
        race.world->simulation = own;
        EXPECT_EQ(race.results.wrong_way(), !flagged);
    }
}

// The last two rows differ only in the fourth argument: 3 is taken and 4 is not, with the second
// argument at 4. The plain laps mode takes even 50 and 40, so that limit belongs to the timed
// modes.
TEST(RaceRecords, SplitTimesAreTakenOnlyWhereTheirCountFits) {
    EXPECT_FALSE(takes_split_times(race::RunMode::kTimedLaps, 4, 3, 5, 2));
    EXPECT_TRUE(takes_split_times(race::RunMode::kTimedLaps, 4, 1, 3, 1));
    EXPECT_TRUE(takes_split_times(race::RunMode::kLaps, 8, 50, 40, 2));
    EXPECT_FALSE(takes_split_times(race::RunMode::kTimedCrossings, 4, 1, 1, 1));
    EXPECT_TRUE(takes_split_times(race::RunMode::kTimedCrossings, 1, 1, 1, 2));
    EXPECT_TRUE(takes_split_times(race::RunMode::kTimedLaps, 4, 0, 3, 2));
    EXPECT_FALSE(takes_split_times(race::RunMode::kTimedLaps, 4, 0, 4, 2));
}

// A move leaves out its starting point and includes its end: going from 100 to 200 passes only the
// second point. A step that ends exactly on a point and the step that starts there thus count it
// once between them. Moving backwards passes nothing.
TEST(RaceRecords, OneMovePassesEveryPointOnItsWayInOrder) {
    const std::vector<float> points{100, 200};
    EXPECT_EQ(passed_points(points, 90, 210), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(passed_points(points, 100, 200), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(passed_points(points, 210, 90).empty());
    EXPECT_TRUE(passed_points({}, 0, 1000).empty());
}

TEST(RaceRecords, APitChangeIsLoggedOnce) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    // The value -1 cannot match the car's mark or stage of 0, so the first call sees a change and
    // logs it. That call stores what it saw, which keeps the second one silent.
    race.results.set_pit_stage_seen(-1);
    race.results.set_pit_mark_seen(-1);
    test::LogCapture log;
    race.keep_records({}, 1, false);
    race.keep_records({}, 1, false);
    const auto lines = log.starting("Drive: the player's pit mark");
    ASSERT_EQ(lines.size(), 1u);
    char want[96];
    // The distance is formatted with the same single decimal as the log line, so the comparison
    // does not depend on where the rail puts the car at the start.
    std::snprintf(want, sizeof want, "Drive: the player's pit mark 0, pit stage 0 at %.1f m, 0.00 s",
                  static_cast<double>(race.world->simulation->cars()[0].distance));
    EXPECT_EQ(lines[0].text, want);
}

TEST(RaceRecords, ADemonstrationLogsItsEndOnceAndEveryLap) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(false, false);
    race.demo.set_run(sim::ai::DemoRun("lesson", std::vector<replay::PadRecord>(4), 60));
    // The log names the step before this counter, 7 here. Step 8 is also past the four recorded
    // pads, yet no end is logged until the car has finished.
    race.demo.set_step(8);
    race.flow.cars[0].laps = 2;
    race.flow.cars[0].last_lap_ms = 61500;
    test::LogCapture log;
    race::RaceFlow::Events lapped;
    lapped.lapped = {0};
    // Laps come from the step's events and not from comparing lap counts, so the second call, with
    // no events, adds no line.
    race.keep_records(lapped, 1, false);
    race.keep_records({}, 1, false);
    EXPECT_EQ(log.count("Drive: the demonstration lesson: lap 2 in 61500 ms, at step 7"), 1u);
    EXPECT_TRUE(log.starting("Drive: the demonstration lesson ended").empty());
    race.flow.cars[0].finished = true;
    // The failed mark turns up as the word in the end line. The end is logged from the car's
    // state, which stays finished, so the end_logged mark is what stops a line on every later
    // step.
    race.license.set_test_failed(true);
    race.keep_records({}, 1, false);
    race.keep_records({}, 1, false);
    const auto ended = log.starting("Drive: the demonstration lesson ended at step 7: failed ");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended[0].text.find(" ms (recorded 0 ms)"), std::string::npos) << ended[0].text;
    EXPECT_TRUE(race.demo.end_logged());
}

TEST(RaceRecords, ARailRaceKeepsItsRecordsStepByStep) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(3), cars_of(disc.app));
    test::round_lap(*race.world);
    // The split points are given before the run begins, so that the run starts with them and the
    // first lap can already pass both.
    race.results.set_split_points({50, 150});
    race.begin_run(false, false);
    // The limit makes a race that never completes a lap fail at the assertion below and not run
    // for ever. The cars are checked for being empty before car 0 is read.
    for (int k = 0; k < 3000 && (race.flow.cars.empty() || race.flow.cars[0].laps < 1); ++k)
        race.step(input::RaceInput{}, true);
    ASSERT_GE(race.flow.cars[0].laps, 1);
    // The lap and split records hold one entry per car, so they must match the three cars of the
    // setup.
    EXPECT_EQ(race.results.laps_seen().size(), 3u);
    ASSERT_FALSE(race.results.lap_leaders().empty());
    EXPECT_TRUE(std::isfinite(race.results.g_meter()));
    EXPECT_FALSE(race.results.wrong_way());
    EXPECT_EQ(race.results.split_last().size(), 3u);
    EXPECT_FALSE(race.results.split_leaders().empty());
    EXPECT_GT(race.results.distance_run(), 0.0f);
    // This run was not begun in the recorder's mode, so its distance must stay at zero while the
    // results' own distance grows.
    EXPECT_EQ(race.bvex_recorder.distance(), 0.0f);
}

} // namespace
} // namespace kelv
