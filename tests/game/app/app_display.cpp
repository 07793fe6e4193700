// The App's display members in a windowless scripted run (no GPU context), and F11 on a real
// window under Xvfb.

#include "engine/base/ini.h"
#include "game/display/game_area.h"
#include "game/app/game_options.h"
#include "tests/support/player_app.h"
#include "tests/support/running_app.h"
#include "tests/support/game_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <limits>
#include <string>

namespace kelv {
namespace {

using test::RunningApp;

// SDL returns null for a hint that is not set, and a std::string must not be built from null. The
// placeholder also makes the unset state easy to compare.
std::string hint() {
    const char* h = SDL_GetHint(SDL_HINT_MAIN_CALLBACK_RATE);
    return h ? h : "(none)";
}

// The layout is 360 units high, so a 4:3 picture is 360 * 4 / 3 = 480 wide and a 16:9 one 640. The
// UI, the global game_area::g_width and the renderer's logical size all have to agree on that
// width.
TEST(AppDisplay, LayoutFollowsTheAspectOnlyWhenAsked) {
    RunningApp t;
    ASSERT_TRUE(t.up);
    settings::Video v = t.app.video();
    v.aspect = torv::platform::Aspect::Classic;
    t.app.set_video(v);

    t.app.layout_ui(true, false);
    EXPECT_EQ(t.app.ui()->width, 480.0f);
    EXPECT_EQ(game_area::g_width, 480.0f);
    EXPECT_EQ(t.app.wide_push(), 0.0f);
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode{};
    SDL_GetRenderLogicalPresentation(t.app.renderer(), &lw, &lh, &mode);
    EXPECT_EQ(lw, 480);
    EXPECT_EQ(lh, 360);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);

    // A screen that does not follow the aspect gets 640 in any window.
    SDL_SetRenderLogicalPresentation(t.app.renderer(), 640, 360, SDL_LOGICAL_PRESENTATION_STRETCH);
    t.app.layout_ui(false, false);
    EXPECT_EQ(t.app.ui()->width, 640.0f);
    EXPECT_EQ(game_area::g_width, 640.0f);
    EXPECT_EQ(t.app.wide_push(), 96.0f);
    SDL_GetRenderLogicalPresentation(t.app.renderer(), &lw, &lh, &mode);
    EXPECT_EQ(lw, 640);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

TEST(AppDisplay, FrameLimitFollowsTheDisplay) {
    // The hint belongs to the whole process, so it is cleared here and again at the end. Otherwise
    // a value left by one test would show up in another.
    SDL_ResetHint(SDL_HINT_MAIN_CALLBACK_RATE);
    RunningApp t;
    ASSERT_TRUE(t.up);
    double hz = 60;
    // The lambda holds hz by reference, so the test can change the display's rate later just by
    // assigning to it.
    t.app.set_refresh_rate_source([&] { return hz; });
    settings::Video v = t.app.video();
    v.limit_60fps = true;
    // At 60 Hz the limit holds no lower rate: nothing is set.
    t.app.set_video(v);
    EXPECT_EQ(t.app.frame_limit(), 0.0);
    EXPECT_EQ(hint(), "(none)");

    // A changed rate takes effect when apply_frame_limit() runs. The limit is the refresh rate
    // divided by a whole number, 144 / 2 = 72, so each frame stays up for the same number of
    // refreshes. A flat 60 would not fit evenly into 144.
    hz = 144;
    t.app.apply_frame_limit();
    EXPECT_EQ(hint(), "72.000000");
    EXPECT_EQ(t.app.frame_limit(), 72.0);

    hz = 60;
    t.app.apply_frame_limit();
    EXPECT_EQ(hint(), "(none)");
    EXPECT_EQ(t.app.frame_limit(), 0.0);

    // Turning the limit on at 144 Hz, and off again.
    v.limit_60fps = false;
    t.app.set_video(v);
    // The limit is off while the rate changes, so this time set_video() alone has to work out the
    // 72 and set the hint.
    hz = 144;
    v.limit_60fps = true;
    t.app.set_video(v);
    EXPECT_EQ(hint(), "72.000000");
    v.limit_60fps = false;
    t.app.set_video(v);
    EXPECT_EQ(hint(), "(none)");

    // Nonsense rates count as none.
    v.limit_60fps = true;
    // NaN compares false with everything and infinity passes a plain check for a positive number,
    // so both need handling of their own. All four rates have to read as 0, which leaves the hint
    // unset.
    for (double bad : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        hz = bad;
        EXPECT_EQ(t.app.refresh_rate(), 0.0);
        t.app.set_video(v);
        t.app.apply_frame_limit();
        EXPECT_EQ(hint(), "(none)");
    }
    // A huge but finite rate counts as real. 1e12 / 60 is about 1.7e10, more than a 32-bit int
    // holds, so the divisor must not be squeezed into one. The result only has to stay positive.
    hz = 1e12;
    t.app.apply_frame_limit();
    EXPECT_GT(t.app.frame_limit(), 0.0);
    SDL_ResetHint(SDL_HINT_MAIN_CALLBACK_RATE);
}

// An unattended run stores the player's wish but leaves the window as it is, so fullscreen() and
// the stored setting differ on purpose.
TEST(AppDisplay, UnattendedRunKeepsItsWindowButStoresTheSetting) {
    RunningApp t;
    ASSERT_TRUE(t.up);
    settings::Video v = t.app.video();
    v.fullscreen = true;
    v.vsync = !v.vsync;
    v.dynamic_resolution = true;
    t.app.set_video(v);
    EXPECT_FALSE(t.app.fullscreen());
    EXPECT_FALSE(t.app.dynamic_on()); // no GPU context, and unattended
    EXPECT_EQ(t.app.settings().get("video", "fullscreen"), "on");
    // Reading the file back from disk shows that set_video() saves at once and does not wait for
    // shutdown.
    auto saved = torv::IniDocument::load((t.dir.path() / "config.ini").string());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->get("video", "fullscreen"), "on");
}

TEST(AppDisplay, F11TogglesTheSetting) {
    RunningApp t;
    ASSERT_TRUE(t.up);
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_F11;
    t.app.event(e);
    EXPECT_TRUE(t.app.video().fullscreen);
    EXPECT_EQ(t.app.settings().get("video", "fullscreen"), "on");
    // Held keys repeat: nothing changes.
    e.key.repeat = true;
    t.app.event(e);
    // A second toggle would have turned the setting off again, so true here means the repeat was
    // ignored.
    EXPECT_TRUE(t.app.video().fullscreen);
    // The window reports it left full screen: the setting follows.
    SDL_Event left{};
    left.type = SDL_EVENT_WINDOW_LEAVE_FULLSCREEN;
    t.app.event(left);
    EXPECT_TRUE(t.app.video().fullscreen); // unattended runs ignore the window's own changes
}

// Changes to full screen may finish after the call that asks for them. Waiting for the window to
// settle keeps the checks that follow from seeing the old state.
void press_f11(App& app) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_F11;
    app.event(e);
    SDL_SyncWindow(app.window());
}

// The window changed behind the App's back (its own events are not handed on here).
void set_window(App& app, bool full) {
    SDL_SetWindowFullscreen(app.window(), full);
    SDL_SyncWindow(app.window());
}

// F11 has to go by the window's real state and then bring the stored flag into line. The test
// makes the two disagree in both directions, since toggling the flag alone would pass while they
// agree.
TEST(AppDisplay, F11TogglesTheWindowWhateverTheStoredFlagSays) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Declared after the Xvfb server, so it is destroyed first and the display outlives the App's
    // window.
    test::PlayerApp t(x.display());
    ASSERT_TRUE(t.up);
    ASSERT_FALSE(t.app.unattended());
    // Xvfb runs no window manager to answer a mapped window's full-screen request; an
    // unmapped window changes its state at once.
    SDL_HideWindow(t.app.window());
    ASSERT_FALSE(t.app.fullscreen());
    press_f11(t.app);
    EXPECT_TRUE(t.app.fullscreen());
    EXPECT_TRUE(t.app.video().fullscreen);

    // Stored on, the window left full screen: F11 makes it full screen again.
    set_window(t.app, false);
    ASSERT_FALSE(t.app.fullscreen());
    ASSERT_TRUE(t.app.video().fullscreen);
    // Flipping the stored flag would give off here. Going by the window gives full screen, with
    // the flag staying on.
    press_f11(t.app);
    EXPECT_TRUE(t.app.fullscreen());
    EXPECT_TRUE(t.app.video().fullscreen);
    EXPECT_EQ(t.app.settings().get("video", "fullscreen"), "on");

    // Stored off, the window full screen: F11 brings the window back.
    press_f11(t.app);
    ASSERT_FALSE(t.app.fullscreen());
    set_window(t.app, true);
    // The opposite mismatch: the window is full screen while the flag is off. The key press must
    // end with both off.
    ASSERT_FALSE(t.app.video().fullscreen);
    press_f11(t.app);
    EXPECT_FALSE(t.app.fullscreen());
    EXPECT_FALSE(t.app.video().fullscreen);
    EXPECT_EQ(t.app.settings().get("video", "fullscreen"), "off");
}

TEST(AppDisplay, SafeAreaAndModelSize) {
    RunningApp t;
    ASSERT_TRUE(t.up);
    SDL_SetWindowSize(t.app.window(), 1000, 600);
    SDL_SyncWindow(t.app.window());
    const SDL_FRect r = t.app.safe_area_window();
    // The margin is 18 on every side, whatever the window's proportions: 1000 - 2 * 18 = 964 and
    // 600 - 2 * 18 = 564.
    EXPECT_FLOAT_EQ(r.x, 18);
    EXPECT_FLOAT_EQ(r.y, 18);
    EXPECT_FLOAT_EQ(r.w, 964);
    EXPECT_FLOAT_EQ(r.h, 564);
    EXPECT_TRUE(t.app.touch_control_bounds().empty());

    // With screen_models on the call gives the default, empty size. With it off, stored as
    // "console", the same area gives a fixed 320x224, but an area of zero width still gives the
    // empty size.
    EXPECT_EQ(t.app.menu_model_size({0, 0, 240, 180}), (settings::PixelSize{}));
    settings::Video v = t.app.video();
    v.screen_models = false;
    t.app.set_video(v);
    EXPECT_EQ(t.app.settings().get("video", "menu_models"), "console");
    EXPECT_EQ(t.app.menu_model_size({0, 0, 240, 180}), (settings::PixelSize{320, 224}));
    EXPECT_EQ(t.app.menu_model_size({0, 0, 0, 180}), (settings::PixelSize{}));
}


// Goes through the reasons why a saved game's options cannot be shown. In every case state() is
// null and why() holds the text for the player. The options are fetched again after each change,
// because an object reports what it found when it was made.
TEST(AppGameOptions, SavedGameReasons) {
    test::TempDir discs, data;
    App app;
    app.use_data_dir(data.path().string() + "/");
    const auto full = test::make_game_iso(discs / "full.iso", test::full_disc({{"data/a.bin", "x"}}));
    const auto forelap = test::make_game_iso(discs / "forelap.iso", test::forelap_disc({{"data/a.bin", "x"}}));
    const test::DbBytes labels = test::label_list({});
    // The label list is enough for db() to return a database, which gets this disc past the first
    // reason and on to looking for a save.
    const auto with_db = test::make_game_iso(
        discs / "db.iso", test::full_disc({{"data/a.bin", "x"}, {"specdb/DB/GENERIC_CAR.idi", {labels.begin(), labels.end()}}}));

    ASSERT_EQ(app.open_disc(full.string()), "");
    auto options = saved_game_options(app);
    EXPECT_EQ(options->state(), nullptr);
    EXPECT_EQ(options->why(), "This disc has no game to hold them.");
    EXPECT_EQ(options->close(), "");

    ASSERT_EQ(app.open_disc(with_db.string()), "");
    ASSERT_NE(app.db(), nullptr);
    options = saved_game_options(app);
    EXPECT_EQ(options->state(), nullptr);
    EXPECT_EQ(options->why(), "No game is saved yet: these are the game's own and come with its first save.");

    // A game saved on the default card, whose garage file is missing.
    const std::string folder = app.disc()->disc_info.save_code + "GAMEDATA";
    const auto save = data / "memorycard" / folder;
    test::write_file(save / folder, "payload");
    options = saved_game_options(app);
    EXPECT_EQ(options->state(), nullptr);
    EXPECT_EQ(options->why(), "The saved game could not be read: The save's garage file cannot be read.");
    // The garage file now exists, but neither file holds real save data, so the reason moves on
    // from a missing file to a failed checksum.
    test::write_file(save / "garage", "garage");
    options = saved_game_options(app);
    EXPECT_EQ(options->state(), nullptr);
    EXPECT_EQ(options->why(), "The saved game could not be read: The save's checksum is wrong: the file is damaged.");
    // With no state loaded, a change must be ignored. close() then has nothing to write, reports
    // no error and leaves the damaged file as it was.
    options->set_active_steering(0, true);
    EXPECT_EQ(options->close(), "");
    EXPECT_EQ(test::read_file(save / folder), "payload");

    ASSERT_EQ(app.open_disc(forelap.string()), "");
    options = saved_game_options(app);
    EXPECT_EQ(options->state(), nullptr);
    EXPECT_EQ(options->why(), "Pistaro 4 Forelap keeps these in its own Options.");
}

} // namespace
} // namespace kelv
