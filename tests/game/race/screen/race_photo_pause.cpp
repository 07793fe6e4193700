// The in-race photo pause against a fake race: synthetic menu inputs and pads drive it, a
// recording draw callback fills known colours on SDL's software renderer.
#include "game/race/screen/race_photo_pause.h"

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/hud/race_hud.h"
#include "game/session/game_state.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelv {
namespace {

using race::photo::ShotScene;
using torv::render::Mat4;
using torv::render::Vec3;
using Value = race::StrobePlayer::Value;

// Sets an environment variable for one scope and puts the former state back at its end, including
// the state of not being set. Two objects on the same name nest, since the inner one is destroyed
// first. name_ keeps the caller's pointer, so the name must outlive the object; the string
// literals used here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv runs, because setenv may invalidate
        // the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The arguments of one call to the fake race's draw. The lens arrives as a pointer and is copied
// here, with nullopt standing for null, so tests can read it after the call has returned.
struct DrawCall {
    SDL_FRect rect{};
    race::ViewPose pose;
    std::optional<RacePhotoPause::Lens> lens;
    RacePhotoPause::PostGrade grade;
    float time = 0;
};

class PhotoPause : public test::UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        // Clearing the output variable as well keeps a value inherited from the shell from making
        // the shutter tests write a photo file.
        ui = std::make_unique<torv::Ui>(renderer);
        unsetenv("KELV_PHOTO_OUT");
    }
    void TearDown() override {
        // The pause goes first and then the Ui, which was built on the base class's renderer, so
        // neither outlives the base's own teardown.
        pause.reset();
        ui.reset();
        UiCanvas::TearDown();
    }

    // The callbacks capture the fixture and read focus and motion when they are called, not when
    // the race is built. A test can therefore change either one after open() and the running pause
    // sees the new value.
    RacePhotoPause::Race fake() {
        RacePhotoPause::Race r;
        r.draw = [this](torv::Ui& u, const SDL_FRect& rect, const race::ViewPose& pose, const RacePhotoPause::Lens* lens,
                        const RacePhotoPause::PostGrade& grade, float time) {
            calls.push_back({rect, pose, lens ? std::optional(*lens) : std::nullopt, grade, time});
            // This flat colour is what the pixel checks look for: the photo's 0xFFD2781E is 210,
            // 120, 30 from the high bytes down, with red in the lowest byte.
            SDL_SetRenderDrawColor(u.renderer, 30, 120, 210, 255);
            SDL_RenderFillRect(u.renderer, &rect);
        };
        r.car_frame = [this](const Mat4&, float, float) { return focus; };
        r.motion = [this]() { return motion; };
        return r;
    }

    // The subject lies 10 units ahead along -z. Roadside cameras stand at x = 4, 7, 10 and so on,
    // and the pause ends up with one camera more than the number given, because the replay's own
    // comes first.
    ShotScene scene(std::size_t roadside) {
        ShotScene s;
        s.subject = {0, 0, -10};
        s.eye = {0, 1.5f, 0};
        s.fov = 0.8f;
        for (std::size_t i = 0; i < roadside; ++i)
            s.roadside.push_back({0, {static_cast<float>(i) * 3 + 4, 2, -5}});
        return s;
    }

    void open(std::size_t roadside = 0, const menu::GameState* game = nullptr) {
        // Replaces any earlier pause with a fresh one, so settings, carried time and held buttons
        // start over. The recorded calls, focus and motion belong to the fixture and stay as they
        // were.
        pause = std::make_unique<RacePhotoPause>(app, nullptr, fake(), scene(roadside), game);
    }

    // One update with the menu words and pad buttons given.
    void press(std::uint16_t held, std::uint16_t pressed, std::uint16_t buttons = 0, double dt = 1.0 / 60) {
        // held and pressed go in exactly as given: passing the same pressed bit in two calls makes
        // two presses. The pad's buttons are a plain state instead, from which the pause works out
        // new presses and repeats, so a test has to pass 0 between two steps in the same
        // direction.
        torv::MenuInput input;
        input.held = held;
        input.pressed = pressed;
        torv::PadState pad;
        pad.buttons = buttons;
        pause->update(input, pad, dt);
    }

    void expose_all() {
        // An exposure takes 32 renders. The limit of 40 lets a shutter that does not finish fail
        // the state check that follows instead of hanging the test.
        for (int i = 0; i < 40 && pause->state() == RacePhotoPause::kExposing; ++i) pause->render(*ui);
    }

    App app;
    std::unique_ptr<torv::Ui> ui;
    std::unique_ptr<RacePhotoPause> pause;
    std::vector<DrawCall> calls;
    std::optional<photo::JpegFocus> focus;
    std::optional<Mat4> motion;
};

// The tests pass these bits in three different arguments of press(): the names ending in Held go
// in held, the four directions go in the pad's buttons, and the others go in pressed.
constexpr std::uint16_t kLeave = 1u << 0;
constexpr std::uint16_t kTurn = 1u << 13;
constexpr std::uint16_t kFilter = 1u << 12;
constexpr std::uint16_t kFocus = 1u << 15;
constexpr std::uint16_t kShoot = 1u << 14;
constexpr std::uint16_t kExposureHeld = 1u << 10;
constexpr std::uint16_t kApertureHeld = 1u << 11;
constexpr std::uint16_t kWhiteHeld = 1u << 8;
constexpr std::uint16_t kUp = 1u << 4, kRight = 1u << 5, kDown = 1u << 6, kLeft = 1u << 7;

TEST_F(PhotoPause, ConstructionLogsTheCamerasAndOneShotStaysPut) {
    open(0);
    EXPECT_TRUE(logged_line("Photo pause: 1 cameras (0 roadside), the replay's first"));
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    EXPECT_FALSE(pause->has_menu());
    // The zeros are releases, so each direction counts as a new press. The index then stays at 0
    // because there is a single camera, not because a held button is waiting for its repeat.
    for (int b : std::initializer_list<int>{kRight, 0, kLeft, 0, kRight}) {
        press(0, 0, static_cast<std::uint16_t>(b));
        EXPECT_EQ(pause->shot_index(), 0u);
    }
    open(3);
    EXPECT_TRUE(logged_line("Photo pause: 4 cameras (3 roadside), the replay's first"));
    // Left from 1 goes to 0 and another left wraps to 3: a release between presses starts anew.
    press(0, 0, kRight);
    EXPECT_EQ(pause->shot_index(), 1u);
    press(0, 0, 0);
    press(0, 0, kLeft);
    EXPECT_EQ(pause->shot_index(), 0u);
    press(0, 0, 0);
    press(0, 0, kLeft);
    EXPECT_EQ(pause->shot_index(), 3u);
    press(0, 0, 0);
    press(0, 0, kRight);
    EXPECT_EQ(pause->shot_index(), 0u);
    // The camera follows the chosen shot.
    press(0, 0, 0);
    press(0, 0, kRight);
    // Compares addresses: the camera points at the entry in shots() itself rather than at a copy,
    // so a setting changed through the camera stays with that shot.
    EXPECT_EQ(pause->camera().shot, &pause->shots()[1]);
}

TEST_F(PhotoPause, AHeldDirectionRepeatsAfterFourTenthsThenEveryTenth) {
    open();
    // Up with the aperture button held raises the aperture index once per repeat step. At
    // 0.037 s a frame the held time reaches 0.4 s at frames 11, 14, 17, 19 and 22.
    std::vector<int> got;
    // The repeats fall due at 0.4, 0.5, 0.6, 0.7 and 0.8 s. Frame k has been held for 0.037 · k
    // seconds, so 0.4 s is first passed at k = 11 (0.407 s) and 0.5 s at k = 14 (0.518 s). The
    // next one, at 0.9 s, would come at k = 25, after the loop.
    for (int k = 0; k <= 23; ++k) {
        press(kApertureHeld, 0, kUp, 0.037);
        got.push_back(pause->camera().shot->aperture_index);
    }
    std::vector<int> want;
    // The shot opens at index 5, which is f/2.8. The first press and five repeats bring it to 11,
    // so the upper limit of 15 is not reached.
    int index = 5;
    for (int k = 0; k <= 23; ++k) {
        if (k == 0 || k == 11 || k == 14 || k == 17 || k == 19 || k == 22) index = std::min(index + 1, 15);
        want.push_back(index);
    }
    EXPECT_EQ(got, want);
    // Releasing ends the repeat; a new press steps at once.
    press(kApertureHeld, 0, 0, 0.037);
    press(kApertureHeld, 0, kDown, 0.037);
    EXPECT_EQ(pause->camera().shot->aperture_index, index - 1);
}

TEST_F(PhotoPause, FrameTimesRunAtMostFourStepsAndDropTheRest) {
    open();
    struct Case {
        const char* name;
        double dt;
        int steps;
    };
    // Zero, negative and NaN times run no step. Five steps' worth of time is cut to four, and so
    // are the 600 steps that ten seconds would make.
    for (const Case& c : {Case{"zero", 0.0, 0}, Case{"negative", -1.0, 0}, Case{"not a number", std::nan(""), 0},
                          Case{"one", 1.0 / 60, 1}, Case{"five", 5.0 / 60, 4}, Case{"ten seconds", 10.0, 4}}) {
        // A new pause for each case keeps time left over from the one before out of the count.
        open();
        press(0, 0, 0, c.dt);
        EXPECT_EQ(pause->steps_run(), c.steps) << c.name;
    }
    // After a capped frame nothing is carried: the next 1/60 s runs one step.
    open();
    // steps_run() counts the last update alone, not a running total. If the rest of the ten
    // seconds were carried over, the short frame that follows would run four steps again instead
    // of one.
    press(0, 0, 0, 10.0);
    press(0, 0, 0, 1.0 / 60);
    EXPECT_EQ(pause->steps_run(), 1);
    // Below the cap the remainder is kept: 1.5 steps twice make three.
    open();
    // The first frame runs one step and keeps half a step. The second adds 1.5 to that and has
    // exactly two to run.
    press(0, 0, 0, 1.5 / 60);
    EXPECT_EQ(pause->steps_run(), 1);
    press(0, 0, 0, 1.5 / 60);
    EXPECT_EQ(pause->steps_run(), 2);
}

TEST_F(PhotoPause, OnlyTheFirstStepOfAFrameSeesPressesAndRepeats) {
    open();
    // Four steps, one press of the filter: the filter moves once.
    press(0, kFilter, 0, 4.0 / 60);
    EXPECT_EQ(pause->steps_run(), 4);
    EXPECT_EQ(pause->filter(), 1);
    // Two more presses take the filter from 1 through 2 back to 0, so it wraps after three values.
    press(0, kFilter, 0, 1.0 / 60);
    press(0, kFilter, 0, 1.0 / 60);
    EXPECT_EQ(pause->filter(), 0);
}

TEST_F(PhotoPause, AxisBytesMapAroundTheCentre) {
    open();
    torv::MenuInput input;
    torv::PadState pad;
    // Both middle bytes, 127 and 128, count as centre. Below them the value is (byte - 127) / 127
    // and above them (byte - 128) / 127, so 0 and 255 reach exactly -1 and 1. In the second set
    // 200 gives 72 / 127.
    pad.axes = {0, 127, 128, 255};
    pause->update(input, pad, 1.0 / 60);
    const auto& sticks = pause->last_buttons().sticks;
    EXPECT_EQ(sticks[0], -1.0f);
    EXPECT_EQ(sticks[1], 0.0f);
    EXPECT_EQ(sticks[2], 0.0f);
    EXPECT_EQ(sticks[3], 1.0f);
    pad.axes = {1, 126, 129, 200};
    pause->update(input, pad, 1.0 / 60);
    EXPECT_EQ(pause->last_buttons().sticks[0], -126.0f / 127.0f);
    EXPECT_EQ(pause->last_buttons().sticks[1], -1.0f / 127.0f);
    EXPECT_EQ(pause->last_buttons().sticks[2], 1.0f / 127.0f);
    EXPECT_EQ(pause->last_buttons().sticks[3], 72.0f / 127.0f);
}

TEST_F(PhotoPause, LeavingTakesTwoSteps) {
    open();
    // The first step just notes the request, which leave_asked() reports, and the step after it
    // closes the pause. Code that waits for the end must look at the state, not at the request.
    press(0, kLeave);
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    press(0, 0);
    EXPECT_EQ(pause->state(), RacePhotoPause::kClosed);
    // Both steps in one frame.
    open();
    press(0, kLeave, 0, 2.0 / 60);
    EXPECT_EQ(pause->state(), RacePhotoPause::kClosed);
    // A request on a frame too short for a step waits for the next step.
    open();
    press(0, kLeave, 0, 0.5 / 60);
    EXPECT_FALSE(pause->leave_asked());
    // The two half frames add up to one step. That step takes the press kept from the first frame,
    // although this update passes none.
    press(0, 0, 0, 0.5 / 60);
    EXPECT_TRUE(pause->leave_asked());
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    press(0, 0, 0, 1.0 / 60);
    EXPECT_EQ(pause->state(), RacePhotoPause::kClosed);
}

// A press or a repeat step on a frame that runs no step (a display faster than 60 Hz) is
// taken by the next step, once.
TEST_F(PhotoPause, APressOnAFrameWithoutAStepIsTakenByTheNextStep) {
    open();
    press(0, kFilter, 0, 0.5 / 60);
    EXPECT_EQ(pause->steps_run(), 0);
    EXPECT_EQ(pause->filter(), 0);
    press(0, 0, 0, 0.5 / 60);
    EXPECT_EQ(pause->steps_run(), 1);
    EXPECT_EQ(pause->filter(), 1);
    press(0, 0, 0, 1.0 / 60);
    EXPECT_EQ(pause->filter(), 1);

    open(3);
    // The press is new on the first half frame, where no step runs. On the second the button is
    // merely held, yet the step that runs there still moves the camera, and by one shot.
    press(0, 0, kRight, 0.5 / 60);
    press(0, 0, kRight, 0.5 / 60);
    EXPECT_EQ(pause->shot_index(), 1u);
    press(0, 0, 0, 1.0 / 60);
    EXPECT_EQ(pause->shot_index(), 1u);

    open();
    press(0, kShoot, 0, 0.5 / 60);
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    press(0, 0, 0, 0.5 / 60);
    EXPECT_EQ(pause->state(), RacePhotoPause::kExposing);
}

TEST_F(PhotoPause, TheHostCallbackAnswersTheMovie) {
    menu::GameState game;
    game.options["wide_mode"] = std::int32_t{1};
    open(2, &game);
    EXPECT_TRUE(pause->wide());
    // kind decides which field is compared: text for a String and number for a Number. The other
    // field is a filler, and an Undefined answer is checked by its kind alone.
    struct Row {
        const char* name;
        Value::Kind kind;
        std::string text;
        double number;
    };
    // The first shot: the replay's 0.8 rad, so trunc(trunc(240 / (2 tan 0.4)) / 10 + 0.5) =
    // trunc(283 / 10 + 0.5) = 28 mm; f/2.8, 1/125 s, 0 EV, 5500 K.
    const std::string zoom = "f = " + std::to_string(pause->camera().focal_mm()) + "mm";
    // Lower-case getiris is answered too, so case does not matter in a name. GETCURCAM counts from
    // 1 while shot_index() counts from 0, and a name the pause does not know gives Undefined.
    // ISWIDE answers 0 here even though wide() is true.
    for (const Row& r : {Row{"GETZOOM", Value::Kind::String, zoom, 0}, Row{"getiris", Value::Kind::String, "F 2.8", 0},
                         Row{"GETSHUTTER", Value::Kind::String, "1/125''", 0},
                         Row{"GETEXPOSURE", Value::Kind::String, "+0.0 EV", 0},
                         Row{"GETNCAM", Value::Kind::String, "3", 0}, Row{"GETCURCAM", Value::Kind::String, "1", 0},
                         Row{"GETMF", Value::Kind::Number, "", 0}, Row{"ISPORTRAIT", Value::Kind::Number, "", 0},
                         Row{"ISWIDE", Value::Kind::Number, "", 0}, Row{"GETBLINK", Value::Kind::Number, "", -1},
                         Row{"GETFILTER", Value::Kind::Number, "", 1}, Row{"ISFOCUSTRIGGER", Value::Kind::Number, "", 0},
                         Row{"GETSOMETHING", Value::Kind::Undefined, "", 0}}) {
        const Value v = pause->host(r.name);
        EXPECT_EQ(v.kind, r.kind) << r.name;
        if (r.kind == Value::Kind::String) {
            EXPECT_EQ(v.text, r.text) << r.name;
        }
        if (r.kind == Value::Kind::Number) {
            EXPECT_EQ(v.number, r.number) << r.name;
        }
    }
    EXPECT_EQ(zoom, "f = 28mm");

    // Exposure down twice: "-0.2 EV"; the white balance table: 5000 K gives 0, 6000 K gives 2.
    press(kExposureHeld, 0, kDown);
    press(kExposureHeld, 0, 0);
    press(kExposureHeld, 0, kDown);
    EXPECT_EQ(pause->host("GETEXPOSURE").text, "-0.2 EV");
    EXPECT_EQ(pause->host("GETBLINK").number, 1);
    // The earlier press left Down held, so it has to be released before Down can count as new for
    // the white balance. Down then goes from 5500 K to 5000 K, and the two presses of Up go
    // through 5500 K to 6000 K.
    press(kWhiteHeld, 0, 0);
    press(kWhiteHeld, 0, kDown);
    EXPECT_EQ(pause->host("GETFILTER").number, 0);
    press(kWhiteHeld, 0, 0);
    press(kWhiteHeld, 0, kUp);
    press(kWhiteHeld, 0, 0);
    press(kWhiteHeld, 0, kUp);
    EXPECT_EQ(pause->host("GETFILTER").number, 2);
    // Changing straight from Up to Right without a release still counts as a new press.
    press(0, 0, kRight);
    EXPECT_EQ(pause->host("GETCURCAM").text, "2");

    // A focus press answers 1 once.
    press(0, kFocus);
    // Asking for ISFOCUSTRIGGER uses the trigger up, so the second call gets 0. An extra call
    // anywhere would take the answer away from the movie. GETMF is a lasting state and is not used
    // up by reading.
    EXPECT_EQ(pause->host("ISFOCUSTRIGGER").number, 1);
    EXPECT_EQ(pause->host("ISFOCUSTRIGGER").number, 0);
    EXPECT_EQ(pause->host("GETMF").number, 1);
}

TEST_F(PhotoPause, TheMenuMovieIsReadOnlyWhenItLooksLikeOne) {
    const std::vector<std::uint8_t> movie = test::strb_file(test::StrbMovie{});
    // Guards the copy of the first 191 bytes below, which would run past the end of a smaller
    // movie.
    ASSERT_GE(movie.size(), 192u);
    ASSERT_NE(read_photo_movie([&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                  EXPECT_EQ(path, "menu/common/racephoto.strb");
                  return movie;
              }),
              nullptr);
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    std::vector<std::uint8_t> short_one(movie.begin(), movie.begin() + 191);
    std::vector<std::uint8_t> other = movie;
    other[0] = 'X';
    for (const Case& c : {Case{"missing", std::nullopt}, Case{"short", short_one}, Case{"no tag", other},
                          Case{"empty", std::vector<std::uint8_t>{}}}) {
        logged.clear();
        // A missing file, one cut to 191 bytes, one without the STRB tag and an empty one all give
        // null without a log line. The failures further down give null as well, but each logs one
        // line.
        EXPECT_EQ(read_photo_movie([&](const std::string&) { return c.bytes; }), nullptr) << c.name;
        EXPECT_TRUE(logged.empty()) << c.name;
    }
    logged.clear();
    // An exception from the reader does not get past read_photo_movie: it becomes null and one log
    // line with the path and the exception's text.
    EXPECT_EQ(read_photo_movie([](const std::string&) -> std::optional<std::vector<std::uint8_t>> {
                  throw std::runtime_error("the disc went away");
              }),
              nullptr);
    EXPECT_EQ(logged, std::vector<std::string>{"Photo pause: menu/common/racephoto.strb: the disc went away"});
    // A file that claims to be a movie but does not parse.
    std::vector<std::uint8_t> broken(300, 0xEE);
    // With the tag in place and 300 bytes of length the data gets past the quiet checks, so the
    // parser itself has to fail. The wording after the path is the parser's and is left open here.
    std::copy_n("STRB", 4, broken.begin());
    logged.clear();
    EXPECT_EQ(read_photo_movie([&](const std::string&) { return broken; }), nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("Photo pause: menu/common/racephoto.strb: ")) << logged[0];
}

TEST_F(PhotoPause, TheShutterExposesThirtyTwoFramesAndWaitsForTheSave) {
    open();
    EXPECT_EQ(pause->quality(), 50);
    press(0, kShoot);
    ASSERT_EQ(pause->state(), RacePhotoPause::kExposing);
    EXPECT_EQ(pause->exposure().width(), 1280);
    EXPECT_EQ(pause->exposure().height(), 960);
    EXPECT_FALSE(pause->motion_start().has_value());
    // Updates are ignored while exposing.
    press(0, kLeave);
    EXPECT_EQ(pause->state(), RacePhotoPause::kExposing);
    calls.clear();
    // Set after the shutter was pressed and still found in the picture below, so the car frame is
    // asked for during the exposure and not at the press.
    focus = photo::JpegFocus{{9, 8, 7, 6, 5, 4}};
    expose_all();
    ASSERT_EQ(pause->state(), RacePhotoPause::kReady);
    // One exposure frame a render, then the live view of each render's own drawing.
    std::vector<const DrawCall*> frames;
    // A render during the exposure draws twice. The exposure frame is 1280 wide, which tells it
    // apart from the smaller live view.
    for (const DrawCall& c : calls)
        if (c.rect.w == 1280) frames.push_back(&c);
    ASSERT_EQ(frames.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        // 1/125 s: min(60/125, 1) · i / 32.
        EXPECT_FLOAT_EQ(frames[i]->time, 0.48f * static_cast<float>(i) / 32.0f) << i;
        ASSERT_TRUE(frames[i]->lens.has_value());
        EXPECT_FALSE(frames[i]->lens->dof_on);
        EXPECT_TRUE(frames[i]->lens->large_cube);
        EXPECT_EQ(frames[i]->grade.enabled, 0);
    }
    // The lens offset moves between exposure frames, whereas the live view keeps it at {0, 0}.
    EXPECT_NE(frames[0]->lens->offset, frames[1]->lens->offset);
    EXPECT_TRUE(logged_line("Photo pause: a photo of 1280 x 960, f = 28 mm, F2.8, 1/125 s, +0.0 EV, 5500 K, filter 0"));
    ASSERT_NE(pause->picture(), nullptr);
    EXPECT_EQ(pause->picture()->width, 1280);
    EXPECT_EQ(pause->picture()->height, 960);
    // All 32 frames have the same colour, so putting them together must give it back exactly,
    // without any rounding drift.
    EXPECT_EQ(pause->picture()->pixels[1000], 0xFFD2781Eu);
    EXPECT_EQ(pause->picture()->focus, focus);
    // Drops the picture and returns to composing. A pointer got from picture() must not be used
    // after this call.
    pause->back_from_saving();
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    EXPECT_EQ(pause->picture(), nullptr);
    // Saving again does nothing outside a ready picture.
    pause->back_from_saving();
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
}

TEST_F(PhotoPause, APortraitShotExposesUpright) {
    open();
    press(0, kTurn);
    press(0, kShoot);
    ASSERT_EQ(pause->state(), RacePhotoPause::kExposing);
    EXPECT_EQ(pause->exposure().width(), 960);
    EXPECT_EQ(pause->exposure().height(), 1280);
    calls.clear();
    // One render draws an exposure frame first and the live view second, so the last recorded call
    // is the live view.
    pause->render(*ui);
    ASSERT_FALSE(calls.empty());
    // The live view is upright too: 308 × 410 canvas units.
    EXPECT_FLOAT_EQ(calls.back().rect.w / calls.back().rect.h, 308.0f / 410.0f);
}

TEST_F(PhotoPause, AFrameThatCannotBeDrawnReturnsToComposing) {
    open();
    press(0, kShoot);
    ASSERT_EQ(pause->state(), RacePhotoPause::kExposing);
    SDL_Renderer* real = ui->renderer;
    // Without a renderer the exposure frame cannot be drawn. The real one goes back before
    // anything is checked, because the later use of the Ui and its teardown need it.
    ui->renderer = nullptr;
    pause->render(*ui);
    ui->renderer = real;
    EXPECT_EQ(pause->state(), RacePhotoPause::kComposing);
    // Composing works again.
    press(0, kShoot);
    EXPECT_EQ(pause->state(), RacePhotoPause::kExposing);
}

TEST_F(PhotoPause, ARecomposedShotStartsItsMotionBlurFromTheCameraBefore) {
    open();
    motion = Mat4{};
    // Taken before the shutter, because the start camera must match the view as it was before that
    // press.
    const Vec3 eye = pause->camera().position();
    const float yaw = pause->camera().yaw();
    press(kExposureHeld, kShoot);
    ASSERT_EQ(pause->state(), RacePhotoPause::kExposing);
    // Here the fake race gives a motion matrix; below, the same buttons with motion empty leave
    // the start camera unset.
    ASSERT_TRUE(pause->motion_start().has_value());
    EXPECT_EQ(pause->motion_start()->eye.z, eye.z);
    EXPECT_EQ(pause->motion_start()->yaw, yaw);
    // Without a view from the race there is no start camera.
    open();
    motion.reset();
    press(kExposureHeld, kShoot);
    EXPECT_FALSE(pause->motion_start().has_value());
}

TEST_F(PhotoPause, TheFilmOfThePhotoHoldsItsHeaderAndTwoCameras) {
    open(1);
    press(kExposureHeld, 0, kUp);
    focus = photo::JpegFocus{{0x3F800000u, 2, 3, 4, 5, 6}};
    motion = Mat4{};
    press(kExposureHeld, 0, 0);
    press(kExposureHeld, kShoot);
    expose_all();
    ASSERT_EQ(pause->state(), RacePhotoPause::kReady);
    const photo::film::Film f = pause->film();
    EXPECT_EQ(f.version, 1);
    // The film stores a base size and a scale: 640 x 480 times 2 is the 1280 x 960 of the
    // exposure.
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.scale_x, 2);
    EXPECT_EQ(f.scale_y, 2);
    EXPECT_EQ(f.aspect, 1.3333334f);
    EXPECT_EQ(f.sequence, "photo_drive");
    EXPECT_EQ(f.samples, 32);
    EXPECT_TRUE(f.option_flag);
    EXPECT_FLOAT_EQ(f.motion_blur, 0.48f);
    EXPECT_FLOAT_EQ(f.exposure, 0.1f);
    EXPECT_EQ(f.white_balance, 5500.0f);
    // The block starts with the 32-bit numbers 1 and 3, low byte first, and the focus values
    // follow from byte 8. The first value, 0x3F800000, therefore has 0x00 at byte 8 and 0x3F at
    // byte 11.
    const std::array<std::uint8_t, 8> head{1, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), f.focus_block.begin()));
    EXPECT_EQ(f.focus_block[8], 0x00);
    EXPECT_EQ(f.focus_block[11], 0x3F);
    ASSERT_EQ(f.frames.size(), 2u);
    EXPECT_EQ(f.frames[0].camera.aspect, 0.75f);
    EXPECT_EQ(f.frames[0].camera.focus_distance, 5000.0f);
    EXPECT_FLOAT_EQ(f.frames[0].camera.f_number, 2.8f);
    EXPECT_FLOAT_EQ(f.frames[0].camera.shutter, 1.0f / 125);

    // Back through the film conversion the shot comes out the same.
    std::string why;
    const std::optional<photo::FilmShot> back = photo::film_shot(f, &why);
    ASSERT_TRUE(back) << why;
    const race::photo::Shot& now = *pause->camera().shot;
    EXPECT_NEAR(back->shot.position.x, now.position.x, 1e-4);
    EXPECT_NEAR(back->shot.position.z, now.position.z, 1e-4);
    // A film camera holds a position and a target, so pan and tilt cannot be told apart from yaw
    // and pitch and come back added to them. Angles worked out from points are compared with a
    // tolerance, while the table indices must match exactly.
    EXPECT_NEAR(back->shot.yaw, now.yaw + now.pan, 1e-2);
    EXPECT_NEAR(back->shot.pitch, now.pitch + now.tilt, 1e-2);
    EXPECT_NEAR(back->shot.roll, now.roll, 1e-2);
    EXPECT_NEAR(back->shot.fov, now.fov, 1e-3);
    EXPECT_EQ(back->shot.aperture_index, now.aperture_index);
    EXPECT_EQ(back->shot.shutter_index, now.shutter_index);
    EXPECT_EQ(back->shot.exposure_index, now.exposure_index);
    EXPECT_EQ(back->shot.white_index, now.white_index);
    ASSERT_TRUE(back->focus);
    EXPECT_EQ(*back->focus, *focus);
    EXPECT_EQ(back->width, 1280);
    EXPECT_EQ(back->height, 960);
}

// A film with one frame and defaults for whatever is not set here. The camera looks from z = 3 to
// z = -7, and that distance of 10 becomes the shot's focus distance.
photo::film::Film film_of(float f_number, float shutter, float exposure, float kelvin) {
    photo::film::Film f;
    photo::film::Camera c;
    c.position = {1, 2, 3};
    c.target = {1, 2, -7};
    c.f_number = f_number;
    c.shutter = shutter;
    f.exposure = exposure;
    f.white_balance = kelvin;
    f.frames.push_back({c});
    return f;
}

TEST_F(PhotoPause, AFilmTakesTheNearestSettings) {
    struct Case {
        const char* name;
        float f_number, shutter, exposure, kelvin;
        int aperture, shutter_index, exposure_index, white;
    };
    // Values between entries take the nearest: 0.33 EV goes to index 13, which is +0.3. Values
    // beyond either end stop at the first or last index, and the shutter index rises as the time
    // gets shorter. 2750 K lies midway between the first two white balance entries and takes the
    // earlier one.
    for (const Case& c : {Case{"table values", 2.8f, 1.0f / 125, 0.0f, 5500, 5, 3, 10, 6},
                          Case{"between", 2.4f, 1.0f / 150, 0.33f, 6100, 4, 4, 13, 7},
                          Case{"below", 0.5f, 1.0f, -7.0f, 100, 0, 0, 0, 0},
                          Case{"above", 90.0f, 0.00001f, 3.0f, 90000, 15, 18, 20, 10},
                          Case{"white tie keeps the earlier", 2.8f, 1.0f / 125, 0.0f, 2750, 5, 3, 10, 0}}) {
        std::string why;
        const std::optional<photo::FilmShot> s = photo::film_shot(film_of(c.f_number, c.shutter, c.exposure, c.kelvin), &why);
        ASSERT_TRUE(s) << c.name << ": " << why;
        EXPECT_EQ(s->shot.aperture_index, c.aperture) << c.name;
        EXPECT_EQ(s->shot.shutter_index, c.shutter_index) << c.name;
        EXPECT_EQ(s->shot.exposure_index, c.exposure_index) << c.name;
        EXPECT_EQ(s->shot.white_index, c.white) << c.name;
        EXPECT_FLOAT_EQ(s->shot.focus_distance, 10.0f) << c.name;
        // A start camera needs a second frame, and these films have one.
        EXPECT_FALSE(s->start) << c.name;
    }
}

TEST_F(PhotoPause, BadFilmsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(photo::film::Film&)> edit;
        std::string why;
    };
    const std::string size = "the film's picture size is out of range";
    for (const Case& c :
         {Case{"no frames", [](photo::film::Film& f) { f.frames.clear(); }, "the film has no frames"},
          Case{"zero width", [](photo::film::Film& f) { f.width = 0; }, size},
          Case{"zero scale", [](photo::film::Film& f) { f.scale_y = 0; }, size},
          Case{"huge", [](photo::film::Film& f) { f.width = 65535, f.scale_x = 255; }, size},
          Case{"not finite", [](photo::film::Film& f) { f.frames[0].camera.fov = std::nanf(""); },
               "a camera of the film is not finite"}}) {
        // The film is good before the edit, so the one changed field is what gets it refused.
        photo::film::Film f = film_of(2.8f, 0.008f, 0, 5500);
        c.edit(f);
        std::string why;
        EXPECT_FALSE(photo::film_shot(f, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        logged.clear();
        // The constructor does not throw on a bad film: it logs the reason that film_shot gives
        // and leaves the pause closed. Rendering such a pause must still be harmless, which the
        // last call of the loop checks.
        RacePhotoPause p(app, nullptr, fake(), f, nullptr);
        EXPECT_EQ(p.state(), RacePhotoPause::kClosed) << c.name;
        EXPECT_EQ(logged, std::vector<std::string>{"Photo: a film cannot be developed: " + c.why}) << c.name;
        p.render(*ui);
    }
}

TEST_F(PhotoPause, AFilmDevelopsAtOnceWithItsOwnFocus) {
    photo::film::Film f = film_of(4.1f, 1.0f / 500, -0.5f, 3900);
    // The copy goes in front, so frame 0 is where the motion starts, at x = 0 after the next line,
    // and the last frame is the photo's own camera at x = 1.
    f.frames.insert(f.frames.begin(), f.frames[0]);
    f.frames[0].camera.position = {0, 2, 3};
    f.filter = 2;
    f.saturation = 1.3f;
    f.portrait = true;
    f.scale_x = 1;
    f.scale_y = 1;
    // The block opens with the numbers 1 and 3, which mark it as holding a focus. The 7 is the low
    // byte of the first value, and the bytes left out are zero.
    f.focus_block = {1, 0, 0, 0, 3, 0, 0, 0, 7};
    f.cars.push_back({"car_a", "", 1});
    pause = std::make_unique<RacePhotoPause>(app, nullptr, fake(), f, nullptr);
    // 60 degrees at 0.75: 2 atan(tan 30° · 0.75) = 46.83°, trunc(trunc(277.1) / 10 + 0.5) = 28.
    EXPECT_TRUE(logged_line("Photo: a film developed (photo_drive, 1 cars, 2 frames): f = 28 mm, F4.0, 1/500 s, "
                            "-0.5 EV, 4000 K, filter 2"));
    // The exposure starts in the constructor, with no update and no shutter press.
    ASSERT_EQ(pause->state(), RacePhotoPause::kExposing);
    EXPECT_TRUE(pause->developing_film());
    // 640 x 480 at scale 1, turned upright by the portrait flag.
    EXPECT_EQ(pause->exposure().width(), 480);
    EXPECT_EQ(pause->exposure().height(), 640);
    EXPECT_EQ(pause->saturation_step(), 3);
    EXPECT_EQ(pause->filter(), 2);
    ASSERT_TRUE(pause->motion_start());
    EXPECT_EQ(pause->motion_start()->eye.x, 0.0f);
    calls.clear();
    expose_all();
    ASSERT_EQ(pause->state(), RacePhotoPause::kReady);
    // Only exposure frames are drawn while a film develops.
    ASSERT_EQ(calls.size(), 32u);
    // Motion blur from the first camera: the eye moves from x = 0 towards 1.
    EXPECT_LT(calls[0].pose.eye.x, 0.05f);
    // At 1/500 s the shutter covers min(60 / 500, 1) = 0.12 of the motion, so frame 31 lies near
    // 0.12 · 31 / 32 = 0.116 on the way from 0 to 1. A bound much above 0.1 would fail.
    EXPECT_GT(calls[31].pose.eye.x, 0.1f);
    ASSERT_TRUE(pause->picture()->focus);
    EXPECT_EQ(pause->picture()->focus->values[0], 7u);
    // A block of another kind gives no focus.
    f.focus_block[4] = 2;
    pause = std::make_unique<RacePhotoPause>(app, nullptr, fake(), f, nullptr);
    // The race now offers a focus of its own, and the picture must still have none: a developed
    // film takes its focus from its own block or goes without.
    focus = photo::JpegFocus{};
    expose_all();
    EXPECT_FALSE(pause->picture()->focus);
}

TEST_F(PhotoPause, TheGradeIsOffForAPlainCorrection) {
    open();
    EXPECT_TRUE(pause->correction().plain());
    EXPECT_EQ(pause->grade().enabled, 0);
    EXPECT_EQ(pause->grade().table_enabled, 0);
    press(kExposureHeld, 0, kUp);
    const photo::Correction c = pause->correction();
    EXPECT_FALSE(c.plain());
    EXPECT_EQ(c.black, 0.0f);
    const RacePhotoPause::PostGrade g = pause->grade();
    EXPECT_EQ(g.enabled, 1);
    EXPECT_EQ(g.black, c.black);
    EXPECT_EQ(g.white, c.white);
    EXPECT_EQ(g.saturation, c.saturation);
    // The curve is 2 · 2^(-1 / gamma) - 0.5, limited to 0..1. A gamma of 1 gives 2 · 0.5 - 0.5 =
    // 0.5 and a gamma of 2 about 0.914.
    EXPECT_FLOAT_EQ(g.curve[0], std::clamp(2.0f * std::pow(2.0f, -1.0f / c.gamma_r) - 0.5f, 0.0f, 1.0f));
    // A gamma of 1 gives the middle of the curve.
    EXPECT_FLOAT_EQ(RacePhotoPause::PostGrade{}.curve[0], 0.5f);
}

TEST_F(PhotoPause, GuideArrowsPointOutAndTurnWithTheRoll) {
    open();
    auto* shot = pause->camera().shot;
    shot->edges = 1; // left
    const SDL_FRect view{100, 50, 220, 110};
    std::vector<SDL_Vertex> v = pause->guide_arrows(view);
    ASSERT_EQ(v.size(), 3u);
    // The view reaches 1.1 units from its centre (210, 105), so a unit is 100 pixels across and 50
    // down. The left arrow has its tip at 1.05 units, x = 105, and its base at 1 unit, x = 110,
    // which puts it inside the border.
    const float ux = 110 / 1.1f, uy = 55 / 1.1f;
    EXPECT_FLOAT_EQ(v[0].position.x, 210 - 1.05f * ux);
    EXPECT_FLOAT_EQ(v[0].position.y, 105);
    EXPECT_FLOAT_EQ(v[1].position.x, 210 - ux);
    EXPECT_FLOAT_EQ(v[1].position.y, 105 - 0.05f * uy);
    EXPECT_FLOAT_EQ(v[2].position.y, 105 + 0.05f * uy);
    for (const SDL_Vertex& p : v) {
        EXPECT_FLOAT_EQ(p.color.r, 0.8f);
        EXPECT_EQ(p.color.g, 0.0f);
        EXPECT_EQ(p.color.b, 0.0f);
        EXPECT_FLOAT_EQ(p.color.a, 0.5f);
    }
    // A quarter roll turns the left arrow downwards on the screen.
    shot->roll = 90;
    v = pause->guide_arrows(view);
    EXPECT_NEAR(v[0].position.x, 210, 1e-3);
    // The arrow is turned in units before it is scaled to pixels. Its tip therefore ends 1.05 · 50
    // = 52.5 pixels below the centre, not the 105 it had to the side.
    EXPECT_NEAR(v[0].position.y, 105 + 1.05f * uy, 1e-3);
    // Each edge bit adds one triangle of three vertices, so four bits give 12.
    shot->edges = 0x0F;
    EXPECT_EQ(pause->guide_arrows(view).size(), 12u);
    shot->edges = 0;
    EXPECT_TRUE(pause->guide_arrows(view).empty());

    // Drawn blended over the live view: half of 0.8 red over the fake race's colour.
    shot->roll = 0;
    shot->edges = 2; // right
    pause->render(*ui);
    ASSERT_FALSE(calls.empty());
    const SDL_FRect live = calls.back().rect;
    // 1.02 units lies between the arrow's base at 1 and its tip at 1.05, on its middle line, so
    // the pixel falls inside the triangle.
    const int x = static_cast<int>(live.x + live.w / 2 + live.w / 2 / 1.1f * 1.02f);
    const int y = static_cast<int>(live.y + live.h / 2);
    const test::Pixel p = at(x, y);
    // Red 0.8 is 204 of 255. At half opacity over the race's 30, 120, 210 that gives 117, 60, 105,
    // and the 2 allows for rounding.
    EXPECT_NEAR(p.r, (204 + 30) / 2, 2);
    EXPECT_NEAR(p.g, 120 / 2, 2);
    EXPECT_NEAR(p.b, 210 / 2, 2);
    // Outside the arrows the live view keeps its colour.
    EXPECT_EQ(at(static_cast<int>(live.x + 2), static_cast<int>(live.y + 2)), (test::Pixel{30, 120, 210, 255}));
}

TEST_F(PhotoPause, TheLiveViewAsksForThePreviewLens) {
    open();
    pause->render(*ui);
    ASSERT_EQ(calls.size(), 1u);
    const DrawCall& c = calls[0];
    ASSERT_TRUE(c.lens);
    EXPECT_TRUE(c.lens->dof_on);
    EXPECT_FALSE(c.lens->dof_console);
    // Slot 0 carries the f-number and slot 2 the camera's focus distance. Unlike the exposure
    // frames, the live view has depth of field on, the large cube off and no offset.
    EXPECT_FLOAT_EQ(c.lens->dof[0], 2.8f);
    EXPECT_EQ(c.lens->dof[1], 35.0f);
    EXPECT_EQ(c.lens->dof[2], pause->camera().focus_distance());
    EXPECT_EQ(c.lens->dof[3], 1000.0f);
    EXPECT_TRUE(c.lens->top_quality);
    EXPECT_FALSE(c.lens->large_cube);
    EXPECT_EQ(c.lens->offset, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(c.time, 0.0f);
    const race::DisplayRect canvas = RaceHud::canvas(0);
    // The layout is in units of 1/480 of the canvas height, so the view starts 20 units in and
    // measures 410 x 308.
    const float s = canvas.h / 480;
    EXPECT_FLOAT_EQ(c.rect.x, canvas.x + 20 * s);
    EXPECT_FLOAT_EQ(c.rect.w, 410 * s);
    EXPECT_FLOAT_EQ(c.rect.h, 308 * s);
}

void expect_written(const std::filesystem::path& path, const std::vector<std::uint8_t>& jpeg) {
    EXPECT_EQ(test::read_bytes(path), jpeg);
}

TEST_F(PhotoPause, ThePhotoOutputIsWrittenOnlyToAPlainFile) {
    const std::vector<std::uint8_t> bytes{0xFF, 0xD8, 1, 2, 3};
    test::TempDir dir;
    ASSERT_TRUE(write_photo_out((dir / "a.jpg").string(), bytes));
    expect_written(dir / "a.jpg", bytes);
    // Replaced whole.
    ASSERT_TRUE(write_photo_out((dir / "a.jpg").string(), {bytes.begin(), bytes.begin() + 2}));
    EXPECT_EQ(test::read_bytes(dir / "a.jpg").size(), 2u);

    test::write_file(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link.jpg");
    logged.clear();
    // The link is refused rather than followed, so the file behind it keeps its text. The message
    // names the link, not its target.
    EXPECT_FALSE(write_photo_out((dir / "link.jpg").string(), bytes));
    EXPECT_EQ(test::read_file(dir / "target"), "keep");
    EXPECT_EQ(logged, std::vector<std::string>{"Photo pause: the photo is not written to " + (dir / "link.jpg").string() +
                                               ": it is a symbolic link"});
    logged.clear();
    EXPECT_FALSE(write_photo_out(dir.path().string(), bytes));
    EXPECT_EQ(logged, std::vector<std::string>{"Photo pause: the photo is not written to " + dir.path().string() +
                                               ": it is not a regular file"});
    logged.clear();
    // A missing parent folder is an error and is not created. Such system failures log "Cannot
    // write" and a reason whose wording is left open, unlike the refusals above with their fixed
    // text.
    EXPECT_FALSE(write_photo_out((dir / "missing" / "a.jpg").string(), bytes));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("Cannot write " + (dir / "missing" / "a.jpg").string() + ": ")) << logged[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // A place no file can be written to (even by the superuser).
    logged.clear();
    EXPECT_FALSE(write_photo_out("/proc/kelv_photo.jpg", bytes));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("Cannot write /proc/kelv_photo.jpg: ")) << logged[0];
}

TEST_F(PhotoPause, WithThePhotoOutputSetTheJpegIsReadByOutsideTools) {
    if (!test::require_program("ffprobe") || !test::require_program("djpeg")) return;
    test::TempDir dir;
    // Declared after the folder, so the variable is put back before the folder goes away.
    const ScopedEnv out("KELV_PHOTO_OUT", (dir / "photo.jpg").string());
    open();
    press(0, kShoot);
    expose_all();
    ASSERT_EQ(pause->state(), RacePhotoPause::kReady);
    ASSERT_TRUE(std::filesystem::exists(dir / "photo.jpg"));
    expect_written(dir / "photo.jpg", pause->picture()->jpeg);
    ASSERT_EQ(test::run_command("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                (dir / "photo.jpg").string() + " > " + (dir / "size.txt").string()),
              0);
    EXPECT_EQ(test::read_file(dir / "size.txt"), "1280,960\n");
    ASSERT_EQ(test::run_command("djpeg -pnm -outfile " + (dir / "photo.ppm").string() + " " +
                                (dir / "photo.jpg").string()),
              0);
    const std::vector<std::uint8_t> ppm = test::read_bytes(dir / "photo.ppm");
    // A binary PPM is this short text header followed by three bytes per pixel, which gives the
    // exact size checked below.
    const std::string head = "P6\n1280 960\n255\n";
    ASSERT_GT(ppm.size(), head.size());
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    ASSERT_EQ(ppm.size(), head.size() + 1280u * 960u * 3u);
    int worst = 0;
    const auto& pixels = pause->picture()->pixels;
    // Every 97th pixel is compared, about 12,700 in all. 97 does not divide the width of 1280, so
    // the samples fall in different columns from row to row.
    for (std::size_t i = 0; i < pixels.size(); i += 97) {
        const std::uint8_t* p = ppm.data() + head.size() + i * 3;
        // The picture keeps red in its lowest byte and the PPM stores red first, so the shifts 0,
        // 8 and 16 line up with p[0], p[1] and p[2]. A difference of up to 3 is allowed because
        // JPEG loses detail.
        worst = std::max({worst, std::abs(p[0] - static_cast<int>(pixels[i] & 0xFF)),
                          std::abs(p[1] - static_cast<int>(pixels[i] >> 8 & 0xFF)),
                          std::abs(p[2] - static_cast<int>(pixels[i] >> 16 & 0xFF))});
    }
    EXPECT_LE(worst, 3);
    // An output path that is a folder is not written and the photo is still ready.
    const ScopedEnv folder("KELV_PHOTO_OUT", dir.path().string());
    // The shutter needs the composing state, so the finished picture has to be given up before the
    // second photo.
    pause->back_from_saving();
    press(0, kShoot);
    expose_all();
    EXPECT_EQ(pause->state(), RacePhotoPause::kReady);
    EXPECT_TRUE(logged_line("Photo pause: the photo is not written to " + dir.path().string() +
                            ": it is not a regular file"));
}

} // namespace
} // namespace kelv
