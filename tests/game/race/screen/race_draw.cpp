// Drawing a race between two steps: online car labels, a race on a windowless App that draws
// nothing and smooths only off a step, and the HUD values it fills.

#include "game/race/screen/race_draw.h"

#include "game/app/app.h"
#include "game/race/hud/hud_state.h"
#include "game/race/hud/race_hud.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/race_setup.h"
#include "game/net/net_race.h"
#include "engine/ui/ui.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace kelv {
namespace {

using test::two_cars;

// Builds a car for a recorded frame with fixed heights, 0.5 for the body and 0.3 for the wheels.
// The wheels sit at the car's own x and z, so a test only has to choose one point on the ground.
race::CarState car_at(float x, float z, float speed) {
    race::CarState s;
    s.position = {x, 0.5f, z};
    s.speed = speed;
    s.gear = 3;
    for (auto& w : s.wheels) w.position = {x, 0.3f, z};
    return s;
}

TEST(CarLabels, VisibleInFrontOnlyWithTheirScreenPoint) {
    race::ViewPose pose;
    // The eye is at the origin and looks along negative z, so a car at z = -20 is 20 m ahead and
    // one at z = 20 is behind.
    race::set_view(pose, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    pose.fov = 1.2f;
    // The rectangle does not start at 0, 0, so a label that forgot the offset would fail: the
    // centre is 10 + 320 = 330 across and 20 + 240 = 260 down.
    const SDL_FRect rect{10, 20, 640, 480};
    // Straight ahead 20 m, 1.6 m below the eye's height minus the label's lift: the centre column.
    const race::CarLabel ahead = race::car_label(3, {0, -1.6f, -20}, pose, rect);
    EXPECT_TRUE(ahead.visible);
    EXPECT_EQ(ahead.car, 3u);
    EXPECT_FLOAT_EQ(ahead.depth, 20.0f);
    EXPECT_FLOAT_EQ(ahead.x, 10 + 320);
    EXPECT_FLOAT_EQ(ahead.y, 20 + 240);
    struct Case {
        race::CarState::V3 position;
        const char* what;
    };
    // The limit is strict: a depth of exactly 1 m is still hidden. A NaN position must end up
    // hidden as well, although comparisons with NaN are false.
    const Case hidden[] = {{{0, -1.6f, 20}, "behind"},
                           {{0, -1.6f, -0.9f}, "within a metre"},
                           {{0, -1.6f, -1.0f}, "exactly a metre"},
                           {{200, -1.6f, -20}, "far aside"},
                           {{std::numeric_limits<float>::quiet_NaN(), 0, -20}, "NaN"}};
    for (const Case& c : hidden) {
        const race::CarLabel label = race::car_label(0, c.position, pose, rect);
        EXPECT_FALSE(label.visible) << c.what;
        // A hidden label keeps the point 0, 0, so no half-computed or NaN coordinate gets out.
        EXPECT_EQ(label.x, 0.0f) << c.what;
        EXPECT_EQ(label.y, 0.0f) << c.what;
    }
    // A zero-height rectangle counts as one pixel high.
    EXPECT_NO_FATAL_FAILURE(race::car_label(0, {0, 0, -20}, pose, {0, 0, 0, 0}));
}

// The smallest race with an opponent: two cars, one lap and a countdown of 1. The opponents list
// holds one name fewer than cars, a relation the four-car test below keeps when it changes both.
Setup rail_setup() {
    Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.countdown = 1;
    setup.laps = 1;
    return setup;
}

// A rail race on two_cars, its run begun and `steps` steps taken.
struct RailRace {
    test::DiscApp disc{two_cars()};
    // Must stay declared after disc: members are built in order and destroyed in reverse, so the
    // app exists before the race that uses it and outlives it.
    Race race{disc.app, rail_setup(), disc.app.db()->cars()};
    explicit RailRace(int steps) {
        // The run has to begin before the first step. The constructor leaves the race exactly on a
        // step, with the cars of the step before kept by the cameras.
        race.begin_run(false, false);
        for (int i = 0; i < steps; ++i) race.step({}, false);
    }
};

TEST(RaceRender, SmoothsOnlyOffAStepAndWithoutAGpuDrawsNothing) {
    RailRace rail(3);
    Race& race = rail.race;
    torv::Ui ui(nullptr);
    const SDL_FRect rect{0, 0, 640, 480};
    // A fraction of 1 stands exactly on the latest step, so there is nothing to blend and the list
    // of smoothed cars stays empty.
    race.drawing.set_step_fraction(1.0f);
    race.render(ui, rect, false, true);
    EXPECT_TRUE(race.drawing.photo_cars().empty());
    ASSERT_EQ(race.cameras.cars_before().size(), 2u);
    // Moves the car's earlier position 2 m along x, which gives the blend a known distance to
    // cover.
    race.cameras.edit_cars_before()[0].position[0] += 2.0f;
    race.drawing.set_step_fraction(0.25f);
    race.render(ui, rect, false, true);
    ASSERT_EQ(race.drawing.photo_cars().size(), 2u);
    const auto now = race.world->simulation->cars();
    // At a fraction of 0.25 the earlier position still weighs 0.75, so the car is drawn 2 * 0.75 =
    // 1.5 m from its present x. This counts on the last step not having changed x itself.
    EXPECT_FLOAT_EQ(race.drawing.photo_cars()[0].position[0], now[0].position[0] + 2.0f * 0.75f);
    // A changed car count or an empty list before: no smoothing.
    race.drawing.edit_photo_cars().clear();
    race.cameras.edit_cars_before().clear();
    race.render(ui, rect, false, true);
    EXPECT_TRUE(race.drawing.photo_cars().empty());
    // Zero and negative rectangles, a NaN fraction, odd views and cars: no fault.
    race.drawing.set_step_fraction(std::numeric_limits<float>::quiet_NaN());
    race.view = 0;
    race.bvex_recorder.set_focus(99);
    for (const SDL_FRect bad : {SDL_FRect{0, 0, 0, 0}, SDL_FRect{0, 0, -5, -5}}) race.render(ui, bad, true, false);
    EXPECT_TRUE(race.world->impl->mirror_items.empty());
}

TEST(RaceRender, AReplayDrawsItsRecordedFrame) {
    RailRace rail(3);
    Race& race = rail.race;
    // Two frames of two cars each. Index 1 selects the second, with car 0 at x = 10 and car 1 at z
    // = 40.
    race.frames = {{car_at(1, 2, 0), car_at(3, 4, 0)}, {car_at(10, 20, 0), car_at(30, 40, 0)}};
    race.frame_index = 1;
    race.replaying = true;
    // The earlier cars stand at the origin, so at a fraction of 0.5 the drawn values are half of
    // the recorded ones: 10 becomes 5 and 40 becomes 20.
    race.cameras.set_cars_before({car_at(0, 0, 0), car_at(0, 0, 0)});
    race.drawing.set_step_fraction(0.5f);
    torv::Ui ui(nullptr);
    race.render(ui, {0, 0, 640, 480}, false, true);
    ASSERT_EQ(race.drawing.photo_cars().size(), 2u);
    EXPECT_FLOAT_EQ(race.drawing.photo_cars()[0].position[0], 5.0f);
    EXPECT_FLOAT_EQ(race.drawing.photo_cars()[1].position[2], 20.0f);
    // A frame index past the frames draws the world's cars.
    race.frame_index = 2;
    race.render(ui, {0, 0, 640, 480}, false, true);
    const auto now = race.world->simulation->cars();
    // The earlier x is still 0, so the blend gives half of the simulation's x.
    EXPECT_FLOAT_EQ(race.drawing.photo_cars()[0].position[0], now[0].position[0] / 2);
}

TEST(RaceRender, APoseIsNotBlendedAcrossAStartShotsBeginningOrEnd) {
    RailRace rail(3);
    Race& race = rail.race;
    net::NetRace online(nullptr);
    // The test reads the drawn pose back through the labels of an online race, so a session is
    // attached even though it has no connection behind it.
    race.online = &online;
    race.view = 1;
    race.drawing.set_step_fraction(0.5f);
    race.cameras.edit_cars_before().assign(race.world->simulation->cars().begin(),
                                           race.world->simulation->cars().end());
    // Earlier cars 4 m away and an earlier camera turned by 0.5 make the blended pose clearly
    // different from the present one.
    for (race::CarState& car : race.cameras.edit_cars_before()) car.position[0] -= 4.0f;
    race.cameras.set_drive_camera_before(race.cameras.drive_camera());
    race.cameras.edit_drive_camera_before().yaw += 0.5f; // the chase camera swung at the step's start
    race.cameras.set_start_camera_before(race.cameras.start_camera());
    // Both start cameras are equal, with no frames left, so in the cases below only the active
    // flag and the countdown differ between before and now.
    race.cameras.edit_start_camera().frames_left = race.cameras.edit_start_camera_before().frames_left = 0;
    torv::Ui ui(nullptr);
    const SDL_FRect rect{0, 0, 640, 480};
    // The label of car 1 tells which pose was drawn.
    const auto label_x = [&] {
        race.render(ui, rect, false, true);
        EXPECT_EQ(race.drawing.labels().size(), 2u);
        return race.drawing.labels().size() == 2 ? race.drawing.labels()[1].x : 0.0f;
    };
    const auto running = [](race::StartCamera& c, bool on) {
        c.camera.active = on;
        c.camera.countdown = on ? 30 : 0;
    };
    const float blended = label_x();
    // The view cut switches the blending off, which gives the reference for an unblended pose.
    race.cameras.set_view_cut(true);
    const float unblended = label_x();
    race.cameras.set_view_cut(false);
    // If the two poses gave the same x, the comparisons in the loop would prove nothing, so the
    // test stops here.
    ASSERT_NE(blended, unblended);
    struct Case {
        const char* what;
        bool now, before, blend;
    };
    // The pose is blended when the start shot is active both before and now, or in neither. When
    // the two differ, a blend would sweep the camera between two unrelated places.
    for (const Case c : {Case{"a shot begins", true, false, false}, Case{"a shot ends", false, true, false},
                         Case{"a shot goes on", true, true, true}, Case{"no shot", false, false, true}}) {
        running(race.cameras.edit_start_camera(), c.now);
        running(race.cameras.edit_start_camera_before(), c.before);
        const float x = label_x();
        // The reference is taken again for each case, because an active start camera may itself
        // change the pose.
        race.cameras.set_view_cut(true);
        const float cut = label_x();
        race.cameras.set_view_cut(false);
        if (c.blend) EXPECT_NE(x, cut) << c.what;
        else EXPECT_EQ(x, cut) << c.what;
    }
}

// Compares the grades exactly, without a tolerance. That works because both sides come from the
// same calculation on the same inputs; a grade holding a NaN would not equal even itself.
bool same_grade(const race::PostGrade& a, const race::PostGrade& b) {
    return a.enabled == b.enabled && a.black == b.black && a.white == b.white && a.curve == b.curve &&
           a.saturation == b.saturation && a.table_enabled == b.table_enabled && a.table == b.table;
}

// Restores both picture settings when a test has changed them.
struct KeptPictures {
    // The copies are taken at construction, so the object must be declared before the test changes
    // a setting. Unlike a reset to neutral, this gives back whatever was there before.
    race::PictureSettings race = picture_settings(false), replay = picture_settings(true);
    ~KeptPictures() {
        picture_settings(false) = race;
        picture_settings(true) = replay;
    }
};

TEST(RaceRender, TheGradeComesFromTheViewsPictureSettingsOrTheCoursesOwnCorrection) {
    RailRace rail(1);
    Race& race = rail.race;
    const KeptPictures kept;
    // Each record gets a change in a different field, so the two grades differ and a grade taken
    // from the wrong record is noticed.
    picture_settings(false).brightness = 3;
    picture_settings(true).saturation = -4;
    const race::PostGrade live = picture_settings(false).grade(), replay = picture_settings(true).grade();
    ASSERT_FALSE(same_grade(live, replay));
    RaceWorld::CourseCorrection own;
    own.on = own.on_too = true;
    own.gammas = {1.2f, 1.0f, 0.9f};
    own.black = 0.05f;
    own.white = 0.95f;
    own.saturation = 1.1f;
    race::PostGrade course = race::correction_grade(own.gammas, 0.05f, 0.95f, 1.1f, 235.0f);
    // The expected grade is switched on by hand, since a course's own correction must reach the
    // world enabled.
    course.enabled = 1;
    struct Case {
        const char* what;
        bool replaying, bvex, own_on, own_on_too;
        const race::PostGrade& want;
    };
    // Replay and B-Vex both take the replay record. The course's own correction wins over it, but
    // only with both switches on; with either one alone the race record still applies.
    const Case cases[] = {{"race view", false, false, false, false, live},
                          {"replay", true, false, false, false, replay},
                          {"B-Vex", false, true, false, false, replay},
                          {"the course's own", true, false, true, true, course},
                          {"one switch only", false, false, true, false, live},
                          {"the other only", false, false, false, true, live}};
    torv::Ui ui(nullptr);
    for (const Case& c : cases) {
        race.replaying = c.replaying;
        race.bvex_mode = c.bvex;
        own.on = c.own_on;
        own.on_too = c.own_on_too;
        race.world->course_correction = own;
        race.render(ui, {0, 0, 640, 480}, false, true);
        EXPECT_TRUE(same_grade(race.world->post_grade, c.want)) << c.what;
        EXPECT_EQ(race.world->effect_strength, 0.0f) << c.what;
    }
    // Without a dive shot the music-cut director's grade and strength stay out, even in its style.
    race.replaying = true;
    // The last case left one switch on, so the correction is cleared before the director is tried.
    race.world->course_correction = {};
    race.director.edit_replay_view().style = race::ReplayStyle::dive;
    // The style and the shown pose would let the director in; the missing tables alone must keep
    // it out.
    race.director.set_dive_loaded(false);
    race.cameras.set_view_shown(true);
    race.render(ui, {0, 0, 640, 480}, false, true);
    EXPECT_TRUE(same_grade(race.world->post_grade, replay));
    EXPECT_EQ(race.world->effect_strength, 0.0f);
}

// The music-cut director's tables in a program image: 21 common and 12 rare grades, the pick
// thresholds and weight rows that sum to 1.
std::shared_ptr<const torv::CoreImage> dive_tables() {
    // Floats are stored by their bit pattern, because the fake program is written in 32-bit words.
    test::FakeProgram p;
    const auto put = [&](std::uint32_t address, float value) { p.put32(address, std::bit_cast<std::uint32_t>(value)); };
    for (std::uint32_t r = 0; r < 33; ++r) {
        // A row is six floats, 24 bytes. Rows 0 to 20 fill the first table, and since 21 * 24 =
        // 504 = 0x1F8, the second begins right where the first ends. Row 22 lands at 0x6228F8 + 24
        // = 0x622910.
        const std::uint32_t at = r < 21 ? 0x622700 + 24 * r : 0x6228F8 + 24 * (r - 21);
        const float stored[6] = {1.3f, 0.9f, 0.7f, 0.6f, 0.1f, 1.2f}; // tint, saturation, brightness, contrast
        for (std::uint32_t i = 0; i < 6; ++i) put(at + 4 * i, stored[i]);
    }
    for (std::uint32_t i = 0; i < 3; ++i) put(0x6210A8 + 4 * i, std::array{0.5f, 0.8f, 1.5f}[i]);
    for (const std::uint32_t row : {0x6210B8u, 0x6210E0u, 0x621108u})
        for (std::uint32_t i = 0; i < 9; ++i) put(row + 4 * i, i == 1 ? 0.5f : 0.0625f);
    // The range has to enclose every address written above; the last grade row ends at 0x622A18.
    return p.image(0x620000, 0x623000);
}

TEST(RaceRender, AMusicCutReplayDrawsWithTheDirectorsGrade) {
    RailRace rail(1);
    Race& race = rail.race;
    const KeptPictures kept;
    picture_settings(true).brightness = 2;
    // Taken before the director is involved: it is both the base for the director's grade and what
    // must differ from it.
    const race::PostGrade replay = picture_settings(true).grade();
    const auto image = dive_tables();
    ASSERT_TRUE(race.director.edit_dive_director().load(image->memory, image->load));
    const auto states = race.world->simulation->cars();
    const race::DiveDirector::World world = race.world->dive_world(states, race.cameras.replay_script());
    const auto strength = [&] {
        const race::DiveDirector& d = race.director.dive_director();
        return race::dive_strength(d.kind(), d.trail(), d.pull());
    };
    // A seed whose first shot has a trail.
    for (std::uint32_t seed = 2; seed < 500 && !(strength() > 0.0f); ++seed) {
        race.director.edit_dive_director().reset(seed, 0);
        race::ViewPose shot;
        // One step after the reset picks the shot. The pose it writes is not needed here.
        race.director.edit_dive_director().step(world, true, 1.0f, shot);
    }
    // The loop may also end without a match, so the result is checked before the rest of the test
    // relies on it.
    ASSERT_GT(strength(), 0.0f);
    ASSERT_TRUE(race.director.dive_director().grading());
    // The director works from the replay's grade, so the expected value is computed from that same
    // base.
    const race::PostGrade dive = race.director.dive_director().grade(replay);
    ASSERT_FALSE(same_grade(dive, replay));
    race.replaying = true;
    race.director.edit_replay_view().style = race::ReplayStyle::dive;
    race.director.set_dive_loaded(true);
    race.cameras.set_view_shown(true);
    torv::Ui ui(nullptr);
    race.render(ui, {0, 0, 640, 480}, false, true);
    EXPECT_TRUE(same_grade(race.world->post_grade, dive));
    // Each missing condition keeps the picture settings' grade.
    const auto without = [&](auto&& change, auto&& undo, const char* what) {
        change();
        race.render(ui, {0, 0, 640, 480}, false, true);
        // Looks up the settings after the change, so the live case is compared with the race
        // record and the others with the replay record. Undoing each change afterwards leaves just
        // one condition missing at a time.
        EXPECT_TRUE(same_grade(race.world->post_grade, picture_settings(race.replaying).grade())) << what;
        undo();
    };
    without([&] { race.director.edit_replay_view().style = race::ReplayStyle::normal; },
            [&] { race.director.edit_replay_view().style = race::ReplayStyle::dive; }, "normal style");
    without([&] { race.director.set_dive_loaded(false); }, [&] { race.director.set_dive_loaded(true); }, "no tables");
    without([&] { race.cameras.set_view_shown(false); }, [&] { race.cameras.set_view_shown(true); }, "no pose shown");
    without([&] { race.replaying = false; }, [&] { race.replaying = true; }, "live");
    without(
        [&] {
            race.cameras.edit_start_camera().camera.active = true,
            race.cameras.edit_start_camera().camera.countdown = 5;
        },
        [&] { race.cameras.edit_start_camera().camera.active = false; }, "the start camera");
    // The trail setting lets the director's strength through.
    race.world->effect_settings.trail = false;
    race.render(ui, {0, 0, 640, 480}, false, true);
    EXPECT_EQ(race.world->effect_strength, 0.0f);
    race.world->effect_settings.trail = true;
    race.render(ui, {0, 0, 640, 480}, false, true);
    // Exact equality holds because nothing has stepped the director since, so both sides are
    // computed from the same shot.
    EXPECT_EQ(race.world->effect_strength, strength());
}

TEST(RaceRender, TheMusicCutStrengthTakesThePullOfRoundAndAboveShots) {
    using race::ShotKind;
    struct Case {
        ShotKind kind;
        float trail, pull, want;
    };
    // The strength is the larger of trail and pull for round and above shots, and the trail alone
    // for others, capped at 0.8. So 0.5 with pull 1.4 gives 0.8, 0.6 with 0.7 gives 0.7, and a
    // point shot ignores its pull of 1.4. A NaN trail counts as 0.
    const Case cases[] = {{ShotKind::round, 0.5f, 1.4f, 0.8f},  {ShotKind::above, 0.6f, 0.7f, 0.7f},
                          {ShotKind::round, 0.6f, 0.0f, 0.6f},  {ShotKind::point, 0.6f, 1.4f, 0.6f},
                          {ShotKind::on_board, 1.0f, 0.0f, 0.8f}, {ShotKind::fixed, 0.0f, 0.0f, 0.0f},
                          {ShotKind::round, std::nanf(""), 0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(race::dive_strength(c.kind, c.trail, c.pull), c.want) << int(c.kind) << " " << c.trail;
}

TEST(RaceRender, TheTransitionSwitchesFollowTheDissolveAndWhatTheViewShows) {
    RailRace rail(3);
    Race& race = rail.race;
    torv::Ui ui(nullptr);
    const SDL_FRect rect{0, 0, 640, 480};
    // The dissolve: its start shows for one frame, then its count runs.
    race.cameras.set_dissolve_pending(true);
    // With 6 of 8 steps left the share is 6 / 8 = 0.75.
    race.cameras.set_dissolve_steps(8);
    race.cameras.set_dissolve_left(6);
    race.render(ui, rect, false, true);
    EXPECT_TRUE(race.world->transition_start);
    // Rendering uses up the pending mark, so the start is reported for one frame and the next
    // render finds it gone.
    EXPECT_FALSE(race.cameras.dissolve_pending());
    EXPECT_EQ(race.world->transition_share, 0.75f);
    // The race is live here, yet the effects treat the view as a replay while a dissolve runs.
    EXPECT_TRUE(race.world->effect_view.replay);
    race.render(ui, rect, false, true);
    EXPECT_FALSE(race.world->transition_start);
    // Zero steps with 3 left would divide by zero; the share must come out as 0 in the cases
    // below.
    race.cameras.set_dissolve_steps(0);
    race.cameras.set_dissolve_left(3);
    struct Case {
        const char* what;
        bool replaying, standing, bvex;
        std::int32_t view, page_state;
        bool shot, plain;
        std::uint16_t spectator;
    };
    // The TV cameras count as a shot but not as a spectator's view. The plain view needs both
    // standing and open pages, so pages while driving change nothing.
    const Case cases[] = {{"driving", false, false, false, 1, 0, false, false, 0},
                          {"TV cameras", false, false, false, -1, 0, true, false, 0},
                          {"replay", true, false, false, 1, 0, true, false, 1},
                          {"standing", false, true, false, 1, 0, true, false, 1},
                          {"standing pages", false, true, false, 1, 1, true, true, 1},
                          {"pages while driving", false, false, false, 1, 1, false, false, 0},
                          {"B-Vex", false, false, true, 1, 0, false, false, 1}};
    for (const Case& c : cases) {
        // Each case sets every switch again, so none carries over from the row before.
        race.replaying = c.replaying;
        race.standing = c.standing;
        race.bvex_mode = c.bvex;
        race.view = c.view;
        race.license.set_page_state(c.page_state);
        race.render(ui, rect, false, true);
        EXPECT_EQ(race.world->transition_share, 0.0f) << c.what;
        EXPECT_EQ(race.world->effect_view.replay, c.shot) << c.what;
        EXPECT_EQ(race.world->effect_view.plain, c.plain) << c.what;
        EXPECT_EQ(race.world->spectator, c.spectator) << c.what;
    }
}

TEST(RaceFill, TheWatchedCarsValuesMarksCountdownAndFinish) {
    test::DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup();
    setup.cars = 4;
    // Four cars need three opponents, so the list grows together with the count.
    setup.opponents = {"b", "b", "b"};
    Race race(disc.app, setup, disc.app.db()->cars());
    race.begin_run(false, false);
    race.step({}, false);
    RaceHud hud(RaceHud::Sources{}, {});
    const auto cars = race.world->simulation->cars();
    ASSERT_EQ(cars.size(), 4u);
    // Cars 0 and 3 must stand apart, or the exchange of their map marks below could not be seen.
    ASSERT_NE(cars[0].position, cars[3].position);
    HudState state;
    race.fill(state, hud);
    ASSERT_EQ(state.map_points.size(), 4u);
    EXPECT_EQ(state.map_points[0].x, cars[0].position[0]);
    EXPECT_EQ(state.map_points[0].z, cars[0].position[2]);
    EXPECT_EQ(state.place, race.flow.place(0));
    EXPECT_EQ(state.speed, cars[0].speed);
    EXPECT_EQ(state.laps, 1);
    // A B-Vex race watching car 3: its mark first, car 0's at index 3, its place and values.
    race.bvex_mode = true;
    // Watching car 3 exchanges marks 0 and 3: the watched car is drawn from index 0 and car 0
    // takes the place it left.
    race.bvex_recorder.set_focus(3);
    race.fill(state, hud);
    EXPECT_EQ(state.map_points[0].x, cars[3].position[0]);
    EXPECT_EQ(state.map_points[0].z, cars[3].position[2]);
    EXPECT_EQ(state.map_points[3].x, cars[0].position[0]);
    EXPECT_EQ(state.place, race.flow.place(3));
    EXPECT_EQ(state.speed, cars[3].speed);
    // A watched car past the world's cars counts as car 0.
    race.bvex_recorder.set_focus(99);
    race.fill(state, hud);
    EXPECT_EQ(state.map_points[0].x, cars[0].position[0]);
    race.bvex_mode = false;
    // The countdown: 7 first of an eight-second hold; nothing shown in a replay.
    race.flow.hold_steps = 480;
    race.flow.hold_left = 421;
    race.flow.since_go = -1;
    race.fill(state, hud);
    EXPECT_EQ(state.center_text, "7");
    EXPECT_EQ(state.center_alpha, 1.0f);
    // The same state object is filled again, so the "7" from the call before must be cleared and
    // not merely left unwritten.
    race.replaying = true;
    race.fill(state, hud);
    EXPECT_TRUE(state.center_text.empty());
    EXPECT_EQ(state.suggested_gear, -1);
    race.replaying = false;
    // The finish: the HUD's word of "RaceFinish", none after a licence test.
    ASSERT_FALSE(race.flow.cars.empty());
    race.flow.cars[0].finished = true;
    race.flow.player_finished_steps = 30;
    race.fill(state, hud);
    // The HUD was built with empty sources, and the word comes back as its own key.
    EXPECT_EQ(state.center_text, "RaceFinish");
    // The sequence is read at each fill, so changing it on a finished race is enough to take the
    // text away.
    race.setup.sequence = "license";
    race.fill(state, hud);
    EXPECT_TRUE(state.center_text.empty());
}

} // namespace
} // namespace kelv
