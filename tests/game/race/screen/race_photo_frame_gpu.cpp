// The race screen's photo situation over the race its start made: a photo pause shot on SDL's
// software renderer waits with its picture, the screen hands the save to the recording menus'
// "photo_save" project and resumes the pause once the project has finished; a closed pause goes.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/photo/film.h"
#include "game/race/screen/race_photo_frame.h"
#include "game/race/screen/race_photo_pause.h"
#include "game/race/movie/strobe_player.h"
#include "game/sound/app_sound.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_session.h"
#include "game/race/world/race_world.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

// The bits are those of MenuInput::pressed. Bit 0 has two effects in these tests: it closes a
// composing photo pause, and in a watched replay the same bit, written 0x0001 there, can open one.
constexpr std::uint16_t kLeave = 1u << 0;
constexpr std::uint16_t kShoot = 1u << 14;

// A frame's input with only the pressed bits set. The other fields keep their defaults, so a test
// drives one button edge at a time, and a following frame() without arguments counts as nothing
// pressed.
torv::MenuInput press(std::uint16_t buttons) {
    torv::MenuInput input;
    input.pressed = buttons;
    return input;
}

// An App with its window and GPU context on the test's private X server, on a disc with the
// course "c1" and the cars "car_a" and "car_b"; the photo pause draws on SDL's software
// renderer.
class RacePhotoFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // `up` is read before the app is touched. If the window did not come up, the fatal
        // assertion ends SetUp here and gtest skips the test body.
        ASSERT_TRUE(up);
        test::RaceDiscSpec spec;
        spec.course = "c1";
        // Two cars are on the disc although the races here run with "car_a", so that a test can
        // name "car_b" as a car other than the race's.
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        // open() answers with an error text, and the empty string means success. Comparing with ""
        // prints the text when it fails.
        ASSERT_EQ(window.open(test::full_disc(test::race_disc_files(spec))), "");
        ASSERT_NE(app.gpu(), nullptr);
        surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(surface);
        // This also covers the surface, because SDL makes no software renderer for a null one.
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        ui = std::make_unique<torv::Ui>(renderer);
    }
    void TearDown() override {
        // The order matters: the Ui holds the raw renderer pointer and the software renderer draws
        // into the surface, so each goes before what it uses. gtest runs TearDown even after a
        // fatal failure in SetUp, hence the null checks for a renderer or surface that was not
        // made.
        screen.reset();
        ui.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }

    // A screen whose race its start made, with the recording menus or none.
    void make_screen(bool with_menus, const std::string& sequence = "time_trial") {
        // The one-car, two-lap race that the film checks rely on: expect_race_film wants exactly
        // one car, and wants it to be "car_a" on "c1".
        RaceStart start;
        start.course = "c1";
        start.car = "car_a";
        start.cars = 1;
        start.laps = 2;
        start.sequence = sequence;
        menus.reset();
        if (with_menus) {
            // The fixture and the start share one recorder, so a test can read the calls and also
            // steer the fake (project_done, frame_error, start_error) while the screen uses it.
            menus = std::make_shared<test::RecordingRaceMenus>();
            start.menus = menus;
        }
        // On a second call in the same test the new screen is built before the old one is
        // destroyed. Pointers and references taken from the old screen must not be used
        // afterwards.
        screen = std::make_unique<RaceScreen>(app, &start);
        ASSERT_NE(screen->race(), nullptr) << screen->start_note();
        ASSERT_FALSE(screen->leaving());
        // The run starts as from the quick menu that opened over the new race.
        if (screen->menus_run()) screen->start_run(false, false);
        // Drops whatever the start itself called, so a test's list begins with its own first
        // frame.
        if (menus) menus->calls.clear();
    }

    // A photo pause over a fake race view, composing.
    std::shared_ptr<RacePhotoPause> photo_pause() {
        // Only the draw callback is set. That is enough for composing and exposing, and it keeps
        // the picture independent of the GPU and of the race view.
        RacePhotoPause::Race r;
        r.draw = [](torv::Ui& u, const SDL_FRect& rect, const race::ViewPose&, const RacePhotoPause::Lens*,
                    const RacePhotoPause::PostGrade&, float) {
            SDL_SetRenderDrawColor(u.renderer, 30, 120, 210, 255);
            SDL_RenderFillRect(u.renderer, &rect);
        };
        race::photo::ShotScene scene;
        scene.subject = {0, 0, -10};
        scene.eye = {0, 1.5f, 0};
        scene.fov = 0.8f;
        return std::make_shared<RacePhotoPause>(app, nullptr, std::move(r), scene, nullptr);
    }

    // The screen's photo pause shot and developed: the next frame asks for its save.
    RacePhotoPause* shot() {
        // Returns a raw pointer, since the local share ends with this method. The pointer is good
        // only while the screen keeps its photo, so it must not be used after a frame that drops
        // the pause.
        auto pause = photo_pause();
        screen->take_photo(pause);
        frame(press(kShoot));
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(pause->state(), RacePhotoPause::kExposing);
        // Exposure advances with render() calls. The limit of 40 turns a pause that never finishes
        // into a failed check below, not an endless loop. The screen's own frame() is not called
        // here, as it would already start the save.
        for (int i = 0; i < 40 && pause->state() == RacePhotoPause::kExposing; ++i) pause->render(*ui);
        EXPECT_EQ(pause->state(), RacePhotoPause::kReady);
        return pause.get();
    }

    void frame(const torv::MenuInput& input = torv::MenuInput{}) {
        // Runs one screen frame of 1/60 s with an idle pad, so the menu input is the only thing
        // that differs between calls.
        screen->frame(app, input, torv::PadState{}, 1.0 / 60);
    }

    // The saved film: the pause's cameras with the race's course, cars and car records.
    void expect_race_film(const std::vector<std::uint8_t>& bytes) {
        const auto film = photo::film::Film::decode(bytes);
        // Fatal, because the checks below read through the decoded film.
        ASSERT_TRUE(film);
        EXPECT_EQ(film->course, "c1");
        EXPECT_EQ(film->sequence, "time_trial");
        const Race& race = *screen->race();
        // Compared with the race's setup first and then with 1, so that indexing entry 0 on both
        // sides is valid.
        ASSERT_EQ(film->cars.size(), race.world->setup.entries.size());
        ASSERT_EQ(film->cars.size(), 1u);
        EXPECT_EQ(film->cars[0].label, "car_a");
        // The variation label "ma_01" up to its last "_".
        EXPECT_EQ(film->cars[0].variation, "ma");
        EXPECT_EQ(film->cars[0].color, race.world->setup.entries[0].colour);
        EXPECT_EQ(film->cars[0].details, (std::array<std::string, 4>{"", "", "default", "default"}));
        ASSERT_EQ(film->frames.size(), 2u);
        const auto live = race.world->simulation->cars();
        for (std::size_t f = 0; f < 2; ++f) {
            ASSERT_EQ(film->frames[f].cars.size(), 1u) << f;
            const auto& car = film->frames[f].cars[0];
            // Both film frames hold the live car's position: the race is not stepped while the
            // photo pause is up, so the two cannot differ.
            EXPECT_EQ(car.params.position, live[0].position) << f;
            // The film's two frames are not alike: smoke, and the gadgets checked below, are on
            // the second frame and absent from the first.
            EXPECT_EQ(car.smoke.has_value(), f == 1) << f;
            if (car.smoke) {
                EXPECT_EQ(*car.smoke, std::vector<std::uint8_t>(3, 0));
            }
        }
        EXPECT_FALSE(film->frames[0].gadgets);
        ASSERT_TRUE(film->frames[1].gadgets);
        // 160 slots, the course's gadgets first.
        const auto& g = *film->frames[1].gadgets;
        // Bytes 1 and 2 are read next, so at least three must be there.
        ASSERT_GE(g.size(), 3u);
        // A little-endian 16-bit count after the first byte. The shift binds tighter than the or,
        // so 160 is stored as g[1] = 160 and g[2] = 0, giving 160 | 0 << 8.
        EXPECT_EQ(g[1] | g[2] << 8, 160);
        EXPECT_EQ(film->frames[1].particles, (std::vector<std::uint8_t>{0, 0}));
    }

    // Neither KELV_RACE nor KELV_PHOTO_OUT when the App starts.
    struct NoRaceEnv {
        // Members are built in declaration order, so this one has to stay above `window`, whose
        // construction starts the App. `app` and `up` are taken from `window` and so have to stay
        // below it.
        NoRaceEnv() {
            SDL_unsetenv_unsafe("KELV_RACE");
            SDL_unsetenv_unsafe("KELV_PHOTO_OUT");
        }
    } no_race;
    test::WindowApp window;
    App& app = window.app;
    bool up = window.up;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<torv::Ui> ui;
    std::shared_ptr<test::RecordingRaceMenus> menus;
    std::unique_ptr<RaceScreen> screen;
};

// The whole round trip: one frame hands over the film and starts the project, later frames go to
// the menus, and the frame in which the project is done returns the pause to composing.
TEST_F(RacePhotoFrame, AReadyPhotoIsSavedThroughTheMenusThenThePauseResumes) {
    make_screen(true);
    RacePhotoPause* pause = shot();
    // Kept from before the save to show at the end that none of the frames in between stepped the
    // race.
    const std::int32_t steps = screen->race()->step_count;
    menus->calls.clear();
    frame();
    // The order is part of the check: the request is set before the project that uses it starts.
    EXPECT_EQ(menus->calls, (std::vector<std::string>{"set_film_request", "start_project photo_save"}));
    ASSERT_NE(menus->film, nullptr);
    EXPECT_EQ(menus->film->course, "c1");
    EXPECT_EQ(menus->film->car, "car_a");
    EXPECT_EQ(menus->film->race_mode, 2);
    EXPECT_EQ(menus->game.next_menu_arg, "filmphoto");
    EXPECT_TRUE(screen->photo_saving());
    expect_race_film(menus->film->film);

    // The project runs: the menus take the frame's input, the race stays frozen.
    menus->calls.clear();
    // The recorder writes the pressed bits in decimal, so 0x0040 appears as "frame 64".
    frame(press(0x0040));
    EXPECT_EQ(menus->calls, std::vector<std::string>{"frame 64"});
    EXPECT_TRUE(screen->photo_saving());
    EXPECT_EQ(pause->state(), RacePhotoPause::kReady);

    // The menus still get this frame ("frame 0") and the request is dropped after it. There is no
    // "finish" call here, unlike when the menus fail during the save.
    menus->project_done = true;
    menus->calls.clear();
    frame();
    EXPECT_EQ(menus->calls, (std::vector<std::string>{"frame 0", "drop_film_request"}));
    EXPECT_FALSE(screen->photo_saving());
    // The same pause object comes back, not a new one, so the player's composition can go on.
    EXPECT_EQ(screen->photo(), pause);
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    EXPECT_FALSE(screen->leaving());
    EXPECT_EQ(screen->race()->step_count, steps) << "no race step runs under the photo pause";
}

TEST_F(RacePhotoFrame, AMenusErrorDuringTheSaveIsNotedAndFinishesThem) {
    make_screen(true);
    RacePhotoPause* pause = shot();
    frame();
    ASSERT_TRUE(screen->photo_saving());
    // Set after the save has started, so the failure falls in a running project and not in its
    // start.
    menus->frame_error = "the page broke";
    menus->calls.clear();
    frame();
    // The error is noted first, then the menus are finished and the request dropped. The pause
    // then resumes as after a good save, so an error does not leave the race stuck in kReady.
    EXPECT_EQ(menus->calls,
              (std::vector<std::string>{"frame 0", "note stopped: the page broke", "finish", "drop_film_request"}));
    EXPECT_FALSE(screen->photo_saving());
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
}

TEST_F(RacePhotoFrame, ASaveThatCannotStartResumesThePause) {
    make_screen(true);
    RacePhotoPause* pause = shot();
    // Makes start_project fail. The call is still recorded, followed by the note. As no project
    // ran, no "frame" or "finish" follows, and the pause resumes within the same frame.
    menus->start_error = "no such project";
    menus->calls.clear();
    frame();
    EXPECT_EQ(menus->calls, (std::vector<std::string>{"set_film_request", "start_project photo_save",
                                                      "note stopped: no such project"}));
    EXPECT_FALSE(screen->photo_saving());
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
}

TEST_F(RacePhotoFrame, TheRaceModeByteFollowsTheSequence) {
    // With "time_trial" giving 2 in the first test, these are the pairs covered. Each turn makes a
    // new screen and a new recorder, so the film that is read belongs to that turn's sequence.
    for (const auto& [sequence, mode] : {std::pair{"photo_drive", 13}, std::pair{"championship", 14},
                                         std::pair{"single_race", 1}, std::pair{"mission", 0}}) {
        make_screen(true, sequence);
        shot();
        frame();
        ASSERT_NE(menus->film, nullptr) << sequence;
        EXPECT_EQ(menus->film->race_mode, mode) << sequence;
    }
}

// With no menus there is nobody to hand the picture to. The pause must go back to composing in
// that one frame, since nothing would later end a save.
TEST_F(RacePhotoFrame, WithoutMenusAReadyPhotoResumesAtOnce) {
    make_screen(false);
    RacePhotoPause* pause = shot();
    frame();
    EXPECT_FALSE(screen->photo_saving());
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
}

TEST_F(RacePhotoFrame, AClosedPauseGoesAndTheRaceFrameComesBack) {
    make_screen(true);
    screen->take_photo(photo_pause());
    // Closing takes two frames: in this one the pause handles the button and the screen still
    // holds it, and the next one lets it go. A pause left without a shot asks the menus for
    // nothing.
    frame(press(kLeave));
    ASSERT_NE(screen->photo(), nullptr);
    frame();
    EXPECT_EQ(screen->photo(), nullptr);
    EXPECT_TRUE(menus->calls.empty());
    // The next frame is the race's again: Start opens the pause menu.
    frame(press(0x0008));
    EXPECT_TRUE(screen->paused());
}

// ---- Developed films and the watched replay's Select ----

TEST_F(RacePhotoFrame, ADevelopedFilmsSaveNamesTheFilmsCourseAndCarAndWritesNoFilm) {
    make_screen(true);
    // A composing pause supplies a film with valid frames. Its course and car are then replaced by
    // ones the running race does not have ("c1" and "car_a"), so the request shows which side the
    // names came from.
    photo::film::Film film = photo_pause()->film();
    film.course = "c7";
    film.cars = {{"car_b", "", 2}};
    screen->film = film;
    RacePhotoPause::Race r;
    r.draw = [](torv::Ui&, const SDL_FRect&, const race::ViewPose&, const RacePhotoPause::Lens*,
                const RacePhotoPause::PostGrade&, float) {};
    auto pause = std::make_shared<RacePhotoPause>(app, nullptr, std::move(r), film, nullptr);
    ASSERT_TRUE(pause->developing_film());
    // No shutter press follows: a pause over a film gets to kReady by rendering alone.
    screen->take_photo(pause);
    for (int i = 0; i < 40 && pause->state() == RacePhotoPause::kExposing; ++i) pause->render(*ui);
    ASSERT_EQ(pause->state(), RacePhotoPause::kReady);
    menus->calls.clear();
    frame();
    EXPECT_EQ(menus->calls, (std::vector<std::string>{"set_film_request", "start_project photo_save"}));
    ASSERT_NE(menus->film, nullptr);
    EXPECT_EQ(menus->film->course, "c7");
    EXPECT_EQ(menus->film->car, "car_b");
    EXPECT_TRUE(menus->film->film.empty()) << "a developed film is not built again";
    // A freshly shot photo passes "filmphoto" here. For a developed film the argument stays empty,
    // matching the empty film bytes.
    EXPECT_EQ(menus->game.next_menu_arg, "");
}

TEST_F(RacePhotoFrame, APhotoDevelopStartOpensTheFilmInThePhotoPause) {
    make_screen(true);
    photo::film::Film film = photo_pause()->film();
    film.course = "c1";
    film.cars = {{"car_a", "", 3}};
    // The first screen served only to supply a film; it goes before the start under test is built.
    screen.reset();
    RaceStart start;
    start.course = "c1";
    start.car = "car_a";
    start.sequence = "photo_develop";
    menus = std::make_shared<test::RecordingRaceMenus>();
    // The encoded film must be in the menus' game before the screen is made, because the photo is
    // expected right after construction, without a frame having run.
    menus->game.film = film.encode();
    start.menus = menus;
    screen = std::make_unique<RaceScreen>(app, &start);
    ASSERT_NE(screen->race(), nullptr) << screen->start_note();
    EXPECT_FALSE(screen->leaving());
    ASSERT_NE(screen->photo(), nullptr);
    EXPECT_TRUE(screen->photo()->developing_film());
    EXPECT_TRUE(screen->race()->replaying) << "the film's frames are the moment";
    EXPECT_EQ(screen->race()->frames.size(), film.frames.size());
    // The third value of the film's car, 3, comes back as the paint of the setup.
    EXPECT_EQ(screen->setup().paint, 3);
}

// The same button is pressed in two replays that differ in their sequence: "photo_drive" opens the
// photo pause, while "time_trial" pauses the replay.
TEST_F(RacePhotoFrame, SelectInAWatchedReplayOpensThePhotoPauseUnlessTheReplayIsPaused) {
    make_screen(true, "photo_drive");
    // The screen gives out its race as const. The cast lets the test step the race and set its
    // state directly, without going through screen frames.
    Race& race = *const_cast<Race*>(screen->race());
    for (int i = 0; i < 8; ++i) race.step(input::RaceInput{}, false);
    race.start_replay(false);
    ASSERT_TRUE(race.replaying);
    frame(press(0x0001));
    ASSERT_NE(screen->photo(), nullptr);
    EXPECT_FALSE(screen->replay_paused());

    make_screen(true, "time_trial");
    // A new reference for the new screen's race; `race` above belonged to the screen that
    // make_screen has just replaced.
    Race& plain = *const_cast<Race*>(screen->race());
    for (int i = 0; i < 8; ++i) plain.step(input::RaceInput{}, false);
    plain.start_replay(false);
    frame(press(0x0001));
    EXPECT_EQ(screen->photo(), nullptr) << "no photo pause for a time trial";
    EXPECT_TRUE(screen->replay_paused());
}

// ---- Opening the photo pause on the race ----

TEST_F(RacePhotoFrame, TheSceneIsTheFocusCarsBoxAxesAndTheDrawnView) {
    make_screen(true);
    Race& race = *const_cast<Race*>(screen->race());
    // The drawn view: the cameras' pose of the moment.
    const race::ViewPose drawn = race.current_pose(race.world->simulation->cars(), false);
    // The second argument reappears as the seed checked below: 5 << 10 is 5120, and the scene's
    // seed for it is 5. The `| 1u` there leaves 5 as it is, because 5 is already odd.
    const auto scene = photo_scene_of(race, 5u << 10);
    ASSERT_TRUE(scene);
    const race::CarState& car = race.world->simulation->cars()[0];
    EXPECT_EQ(scene->subject.x, car.position[0]);
    EXPECT_EQ(scene->subject.z, car.position[2]);
    const auto& box = race.world->cars[0]->box;
    // The box holds its three minima and then its three maxima. Forward is toward negative z, so
    // the front reach is the negated minimum: z from -2.1 to 1.9 gives front 2.1 and rear 1.9.
    EXPECT_EQ(scene->half_width, (box[3] - box[0]) / 2);
    EXPECT_EQ(scene->front, -box[2]);
    EXPECT_EQ(scene->rear, box[5]);
    // The flat axes are unit and square to each other.
    EXPECT_EQ(scene->side.y, 0);
    EXPECT_NEAR(scene->side.x * scene->side.x + scene->side.z * scene->side.z, 1, 1e-5f);
    EXPECT_NEAR(scene->side.x * scene->forward.x + scene->side.z * scene->forward.z, 0, 1e-5f);
    // The body's third column.
    const auto body = race.world->cars[0]->body_matrix(car);
    // The flat cross product of the two directions. It is zero when they are parallel, whether
    // they point the same way or opposite ways, so this checks the line and not the sign.
    EXPECT_NEAR(scene->forward.x * body.at(2, 2) - scene->forward.z * body.at(0, 2), 0, 1e-5f);
    EXPECT_EQ(scene->eye.y, drawn.eye.y);
    // The factor applies to the tangent of the half angle, not to the angle. For a drawn view of
    // 0.8 rad, tan(0.4) = 0.4228 becomes 0.2905 and the result is about 0.565 rad, where scaling
    // the angle itself would give 0.550.
    EXPECT_FLOAT_EQ(scene->fov, 2 * std::atan(std::tan(drawn.fov / 2) * 0.6869941f));
    EXPECT_EQ(scene->seed, 5u | 1u);
    ASSERT_TRUE(scene->sight);
    ASSERT_TRUE(scene->ground);

    screen->open_photo(app);
    ASSERT_NE(screen->photo(), nullptr);
    EXPECT_EQ(screen->photo()->state(), RacePhotoPause::kComposing);
    EXPECT_FALSE(screen->photo_saving());
}

TEST_F(RacePhotoFrame, BvexModeWithTheMonitorUpAsksDisableAndOpensNothing) {
    make_screen(true);
    ASSERT_NE(app.sound(), nullptr);
    Race& race = *const_cast<Race*>(screen->race());
    race.bvex_mode = true;
    // A player over an empty movie is enough, as what counts is that the screen has a monitor
    // player while bvex_mode is set.
    screen->monitor_player =
        std::make_unique<race::StrobePlayer>(std::make_shared<const race::StrobeMovie>(), race::StrobePlayer::Host{});
    // Counted beforehand, so the check proves exactly one new sound and not just that "disable"
    // was played at some time.
    const std::size_t before = app.sound()->menu().played().size();
    screen->open_photo(app);
    EXPECT_EQ(screen->photo(), nullptr);
    ASSERT_EQ(app.sound()->menu().played().size(), before + 1);
    EXPECT_EQ(app.sound()->menu().played().back(), "disable");
    screen->monitor_player.reset();
}

TEST_F(RacePhotoFrame, AFocusCarInThePitsOpensNothing) {
    make_screen(true);
    Race& race = *const_cast<Race*>(screen->race());
    const auto live = race.world->simulation->cars();
    race.frames = {{live.begin(), live.end()}};
    // One pit value for the one car of the one frame. With replaying set and frame_index 0, this
    // entry is the one that applies; 3 stands for any value other than the 0 used below.
    race.pit_frames = {{3}};
    race.frame_index = 0;
    race.replaying = true;
    // A marker to tell the two outcomes apart: the notice sets the time to 0, and without a ready
    // HUD the -1 stays.
    race.hud_facts.set_hud_time(-1);
    screen->open_photo(app);
    EXPECT_EQ(screen->photo(), nullptr);
    // The notice shows only on a ready HUD.
    if (screen->hud() && screen->hud()->ready()) {
        EXPECT_EQ(race.hud_facts.hud_text(), screen->hud()->word("CantCaptureWhenPitSequence"));
        EXPECT_EQ(race.hud_facts.hud_time(), 0);
    } else {
        EXPECT_EQ(race.hud_facts.hud_text(), "");
        EXPECT_EQ(race.hud_facts.hud_time(), -1);
    }
    // Out of the pits the pause opens.
    race.pit_frames = {{0}};
    // Nothing but the pit value has changed since the refused call, so that value alone decided
    // it.
    screen->open_photo(app);
    EXPECT_NE(screen->photo(), nullptr);
}

TEST_F(RacePhotoFrame, MotionIsTheFocusCarsMoveOverOneReplayFrameAndNoneAtTheEnd) {
    make_screen(true);
    Race& race = *const_cast<Race*>(screen->race());
    // The callbacks keep the race's address and look at it at each call. That is why the same `r`
    // answers differently below as the race's state changes, and why the race has to outlive it.
    RacePhotoPause::Race r = photo_callbacks(&race);
    // Outside a replay there is no next frame to measure against, so there is no motion.
    EXPECT_FALSE(r.motion());
    // A copy, so that `next` can be moved without touching the simulation's own cars.
    std::vector<race::CarState> now(race.world->simulation->cars().begin(), race.world->simulation->cars().end());
    std::vector<race::CarState> next = now;
    next[0].position[0] += 2;
    race.frames = {now, next};
    race.replaying = true;
    race.frame_index = 0;
    const auto moved = r.motion();
    ASSERT_TRUE(moved);
    // Column 3 holds the translation: the car moved 2 along x between frames 0 and 1, and not at
    // all along y.
    EXPECT_NEAR(moved->at(0, 3), 2, 1e-4f);
    EXPECT_NEAR(moved->at(1, 3), 0, 1e-4f);
    // Frame 1 is the last of the two, so no following frame exists and the motion is empty again.
    race.frame_index = 1;
    EXPECT_FALSE(r.motion());
}

TEST_F(RacePhotoFrame, FocusWithoutOccluderShapesMissingTheCarIsFiveHundredMetres) {
    make_screen(true);
    Race& race = *const_cast<Race*>(screen->race());
    RacePhotoPause::Race r = photo_callbacks(&race);
    const race::CarState& car = race.world->simulation->cars()[0];
    // An eye 100 m above the car looking up.
    const torv::render::Vec3 eye{car.position[0], car.position[1] + 100, car.position[2]};
    // The up vector is z because the view is vertical; the usual y would be parallel to the view
    // direction and leave look_at without a defined side axis.
    const auto view = torv::render::look_at(eye, {eye.x, eye.y + 1, eye.z}, {0, 0, 1});
    // The 500 is what a ray that meets nothing gives. A course with occluder shapes could be hit
    // from here, so the value is checked only without them.
    if (race.world->scene->occluder.nodes().empty()) {
        EXPECT_EQ(r.focus_at(eye, view), 500.0f);
    }
    // Looking down at it meets its roof, just under 100 m away.
    const auto down = torv::render::look_at(eye, {eye.x, eye.y - 1, eye.z}, {0, 0, 1});
    EXPECT_LT(r.focus_at(eye, down), 100.0f);
    // The eye is 100 above the car's position, which lies below the roof. A roof 1.2 above it
    // gives a distance of 98.8; the lower bound allows up to 3.
    EXPECT_GT(r.focus_at(eye, down), 97.0f);
    EXPECT_FALSE(r.eye_blocked(eye, 0.1f));
    // Half a metre above the car's position is inside its body, so the eye is blocked there, while
    // 100 above it is not.
    EXPECT_TRUE(r.eye_blocked({car.position[0], car.position[1] + 0.5f, car.position[2]}, 0.1f));
}

TEST_F(RacePhotoFrame, TheDrawnMomentBlendsTowardTheNextFrame) {
    make_screen(true);
    Race& race = *const_cast<Race*>(screen->race());
    std::vector<race::CarState> now(race.world->simulation->cars().begin(), race.world->simulation->cars().end());
    std::vector<race::CarState> next = now;
    next[0].position[0] += 4;
    race.frames = {now, next};
    race.replaying = true;
    race.frame_index = 0;
    const SDL_FRect rect{0, 0, 64, 48};
    // Emptied first, so that the check after the next call shows whether that call wrote any cars.
    race.drawing.edit_photo_cars().clear();
    // With a share of 0 the moment is the current frame itself, and no blended cars are made.
    race.draw_photo(*ui, rect, race.cameras.view_pose(), nullptr, {}, 0);
    EXPECT_TRUE(race.drawing.photo_cars().empty());
    race.draw_photo(*ui, rect, race.cameras.view_pose(), nullptr, {}, 0.5f);
    ASSERT_EQ(race.drawing.photo_cars().size(), 1u);
    // Half of the 4 between the two frames: the car is drawn 2 further along x.
    EXPECT_NEAR(race.drawing.photo_cars()[0].position[0], now[0].position[0] + 2, 1e-4f);
    // A share above 1 is held at the next frame. Unclamped, 3 would put the car 12 ahead instead
    // of 4.
    race.draw_photo(*ui, rect, race.cameras.view_pose(), nullptr, {}, 3);
    EXPECT_NEAR(race.drawing.photo_cars()[0].position[0], next[0].position[0], 1e-4f);
    // The world is shared with the race's own drawing, so no lens may remain on it after a photo.
    EXPECT_FALSE(race.world->lens);
}

TEST_F(RacePhotoFrame, APhotoIsDrawnWithoutTheDissolveOrTheTrailTheRaceLeftOn) {
    make_screen(true);
    Race& race = *const_cast<Race*>(screen->race());
    // The pause opened in the middle of a dissolve, in a music cut with its trail.
    race.world->transition_start = true;
    race.world->transition_share = 0.5f;
    race.world->effect_on = true;
    race.world->effect_strength = 0.8f;
    race.draw_photo(*ui, SDL_FRect{0, 0, 64, 48}, race.cameras.view_pose(), nullptr, {}, 0);
    torv::render::DrawOptions options;
    // The options are filled from the world after the drawing. The zeros therefore show that the
    // dissolve and trail set above no longer count in the state draw_photo leaves behind.
    screen_effect_options(*race.world, options);
    EXPECT_EQ(options.trail_shift, 0);
    EXPECT_EQ(options.trail_older, 0.0f);
    EXPECT_EQ(options.trail_previous, 0.0f);
}

} // namespace
} // namespace kelv
