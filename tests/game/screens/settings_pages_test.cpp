// The settings screen's Display, Views & replays, Audio and Controls pages on a windowless App
// without a GPU, driven frame by frame by the screen harness: the rows read the live settings,
// their actions write through the App's setters, hand-edited values show as defaults, and the
// player's songs come from a folder of files made by sox and ffmpeg.

#include "game/screens/settings/settings_screen.h"

#include "engine/input/touch_config.h"
#include "game/app/app.h"
#include "game/screens/screens.h"
#include "game/sound/app_sound.h"
#include "game/sound/menu_sound.h"
#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/game_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using test::TempDir;
using torv::PadButton;
using torv::UiDraw;
namespace fs = std::filesystem;

// The table holds the single name "hub", which PagesRun passes with `--screen`, so the App has
// that screen at the bottom and the settings screen opens above it.
ScreenTable pages_table() {
    ScreenTable table;
    table["hub"] = [](App&, const ScreenArgs& args) { return make_hub_screen(args.flag); };
    return table;
}

// A disc App on the home screen whose data folder `before` fills; the disc holds the menus'
// sounds with the music group "arcade".
struct PagesRun {
    // Declared before `h`, so it is destroyed after it: the harness and its App are gone before
    // the folder with the disc image is removed.
    TempDir dir;
    std::unique_ptr<ScreenHarness> h;

    // Builds the disc image first, because the App takes its path as an argument, then starts the
    // harness with `before` and runs one frame. A test that passes no function starts from a data
    // folder without a config of its own.
    explicit PagesRun(const std::function<void(const fs::path&)>& before = {}) {
        std::vector<test::GameFile> files;
        for (const test::VolumeFile& f : test::menu_sound_files()) {
            std::string path = f.path;
            // The prefix "music/us/midi." is 14 characters long, so `substr(14)` keeps what
            // follows the dot: "music/us/midi.x" becomes "music/us/arcade.x". The other files keep
            // their paths.
            if (path.starts_with("music/us/midi.")) path = "music/us/arcade." + path.substr(14);
            files.push_back({path, f.bytes});
        }
        // The first field is the group. It has to be the name the files were given above, or the
        // index would list a group whose files are not on the disc.
        const auto record = [](const std::string& file, std::uint32_t n) {
            return test::StreamIndexRecord{"arcade", file, "", "", "", n, std::nullopt};
        };
        // Replaces the kit's index with one of two records, numbered 0 and 1, both in the group
        // "arcade". The preview test later expects exactly this name from the menu's music.
        for (test::GameFile& f : files)
            if (f.path == "music/us/mid.inf")
                f.bytes = test::as_text(test::stream_index("MSEQ", 2, {{record("", 0), record("", 1)}}));
        const fs::path iso = test::make_game_iso(dir / "game.iso", test::full_disc(files));
        h = std::make_unique<ScreenHarness>(std::vector<std::string>{iso.string(), "--screen", "hub"}, before,
                                            &pages_table);
        h->frame();
    }
    // With these two operators a run stands in for its harness: `*run` goes to the helpers that
    // take a ScreenHarness, and `run->` reaches its methods.
    ScreenHarness& operator*() { return *h; }
    ScreenHarness* operator->() { return h.get(); }
    // Pages go by index: 0 is Display, 1 Audio, 2 Controls and 3 Views & replays. The screen is
    // handed over to the harness, so the returned reference must not be used once the screen has
    // been closed.
    SettingsScreen& open(int page) { return h->open(std::make_unique<SettingsScreen>(h->app(), page, "")); }
};

void write_config(const fs::path& data, const std::string& text) { test::write_file(data / "config.ini", text); }

// Returns the first row with that label, as a pointer into the screen's own vector. The pointer is
// good only while that vector is unchanged, which is why the tests look a row up again after a
// frame instead of keeping it.
const PageRow* row(const SettingsScreen& s, std::string_view label) {
    for (const PageRow& r : s.rows().rows)
        if (r.label == label) return &r;
    return nullptr;
}

// A missing row gives "(no row)", which differs from a row whose value is empty and shows up
// readably in a failed comparison. A wait for a value to stop being some text also ends when the
// row is missing.
std::string value(const SettingsScreen& s, std::string_view label) {
    const PageRow* r = row(s, label);
    return r ? r->value : std::string("(no row)");
}

std::vector<std::string> labels(const SettingsScreen& s) {
    std::vector<std::string> out;
    for (const PageRow& r : s.rows().rows) out.push_back(r.label);
    return out;
}

// The focus is a signed index that may lie outside the rows. Both ends are checked before the cast
// to size_t, since -1 would turn into a huge index; outside the rows the answer is an empty
// string.
std::string focused(const SettingsScreen& s) {
    const int f = s.rows().focus;
    return f < 0 || f >= static_cast<int>(s.rows().rows.size()) ? std::string()
                                                                 : s.rows().rows[static_cast<std::size_t>(f)].label;
}

// Walks down first and then up, so it finds the row whether the focus wraps at the end or stops
// there. The label is compared before each press, so a row that already has the focus costs no
// frame. A label that never gets the focus gives false after 80 frames.
bool focus_on(ScreenHarness& h, SettingsScreen& s, std::string_view label) {
    for (int i = 0; i < 40 && focused(s) != label; ++i) h.frame(ScreenHarness::press(PadButton::Down));
    for (int i = 0; i < 40 && focused(s) != label; ++i) h.frame(ScreenHarness::press(PadButton::Up));
    return focused(s) == label;
}

// Every value a choice row shows, from the one shown now, stepping right round to it again.
std::vector<std::string> round_of(ScreenHarness& h, SettingsScreen& s, std::string_view label) {
    std::vector<std::string> seen;
    // The round ends when this text shows again, so the texts of a row's choices must differ. At
    // 120 Hz the frame rate row goes from "The display's, 120 fps" to "60 fps" and back: two
    // entries, two steps.
    const std::string start = value(s, label);
    // The bound ends the walk on a row that never returns to its first value; the list then has 30
    // entries and the caller's comparison fails instead of hanging.
    for (int i = 0; i < 30; ++i) {
        seen.push_back(value(s, label));
        const PageRow* r = row(s, label);
        // A row without a step action gives a list of just its present value.
        if (!r || !r->step) break;
        // Calls the row's action directly and not through the pad, so the choices of a disabled
        // row can be walked too. The frame after it lets the page show the new value before it is
        // read.
        r->step(1);
        h.frame();
        if (value(s, label) == start) break;
    }
    return seen;
}

// For results that arrive while frames go by, such as the song scan. The condition is tested
// before each frame, so one that already holds returns at once. With 2000 rounds of 5 ms the wait
// lasts at least ten seconds before it gives up, and the last frame is followed by one more test.
bool frames_until(ScreenHarness& h, const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// ---- Display

TEST(DisplayPage, TheFrameRateFollowsTheDisplaysRate) {
    struct Case {
        double hz;
        bool enabled;
        std::vector<std::string> choices;
    };
    // At 60 Hz there is nothing to limit, so the row is disabled with one choice, and 59.94 is
    // rounded to 60. Above that the limit is a whole fraction of the rate: 120 / 2 = 60 and 144 /
    // 2 = 72. A rate of 0 shows no number for the display, yet the row stays enabled and offers 60
    // fps.
    const Case cases[] = {
        {60.0, false, {"The display's, 60 fps"}},
        {59.94, false, {"The display's, 60 fps"}},
        {120.0, true, {"The display's, 120 fps", "60 fps"}},
        {144.0, true, {"The display's, 144 fps", "72 fps"}},
        {0.0, true, {"The display's", "60 fps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        // Each case has its own App and data folder, so a limit stored in one cannot reach the
        // next.
        PagesRun run;
        // Set before the page opens, so that its first rows already use this rate. The lambda
        // keeps a copy of the number.
        run->app().set_refresh_rate_source([hz = c.hz] { return hz; });
        SettingsScreen& s = run.open(0);
        ASSERT_NE(row(s, "Frame rate"), nullptr);
        EXPECT_EQ(row(s, "Frame rate")->enabled, c.enabled);
        EXPECT_EQ(value(s, "Frame rate"), c.choices.front());
        if (!c.enabled) continue;
        EXPECT_EQ(round_of(*run, s, "Frame rate"), c.choices);
        // Stepping twice came round: the limit was set once and cleared once.
        EXPECT_FALSE(run->app().video().limit_60fps);
    }
}

TEST(DisplayPage, WithoutAGpuTheGpuRowsAreDisabledAndTheSettingsRecordIsShown) {
    PagesRun run([](const fs::path& d) { write_config(d, "[video]\nmsaa = 2\nanisotropy = 8\n"); });
    // The rest of the test has a meaning only without a GPU, so it stops here if the App has one.
    ASSERT_EQ(run->app().gpu(), nullptr);
    SettingsScreen& s = run.open(0);
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Screen", "Aspect ratio", "VSync", "Frame rate",
                                                   "Frame rate counter", "Gamma", "Anti-aliasing",
                                                   "Anisotropic filtering", "3D resolution", "Dynamic resolution",
                                                   "Cars and prizes in menus", "Loading pages", "3D renderer",
                                                   "Graphics driver"}));
    for (const char* off : {"Gamma", "Anti-aliasing", "Anisotropic filtering", "3D resolution", "Dynamic resolution",
                            "Cars and prizes in menus"})
        EXPECT_FALSE(row(s, off)->enabled) << off;
    // "Frame rate" is in neither list, as its state depends on the display's rate and not on the
    // GPU.
    for (const char* on : {"Screen", "Aspect ratio", "VSync", "Frame rate counter", "Loading pages", "3D renderer"})
        EXPECT_TRUE(row(s, on)->enabled) << on;
    EXPECT_EQ(value(s, "Anti-aliasing"), "2x MSAA");
    EXPECT_EQ(value(s, "Anisotropic filtering"), "8x");
    EXPECT_EQ(value(s, "Gamma"), "1.00, unchanged");
    // The row is disabled, but `round_of` calls its step directly. The round starts at the stored
    // 2x, so "None" comes last, after 8x.
    EXPECT_EQ(round_of(*run, s, "Anti-aliasing"), (std::vector<std::string>{"2x MSAA", "4x MSAA", "8x MSAA", "None"}));
    // With no GPU context the driver row shows the name of SDL's renderer, so the expected text is
    // asked of SDL and not written here.
    const char* name = SDL_GetRendererName(run->app().renderer());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(value(s, "Graphics driver"), name);
}

TEST(DisplayPage, AspectChoicesMapToTheStoredShapes) {
    PagesRun run([](const fs::path& d) { write_config(d, "[video]\naspect = 4:3\n"); });
    SettingsScreen& s = run.open(0);
    EXPECT_EQ(value(s, "Aspect ratio"), "4:3");
    ASSERT_TRUE(focus_on(*run, s, "Aspect ratio"));
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Aspect ratio"), "Fill the screen");
    // The setting is compared as a number: "Fill the screen" is 2 and 16:9 is 0. From 4:3 one step
    // right gives 2, and the next wraps round to 0.
    EXPECT_EQ(static_cast<int>(run->app().video().aspect), 2);
    EXPECT_NE(run->config().find("aspect = fill"), std::string::npos) << run->config();
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(static_cast<int>(run->app().video().aspect), 0);
    EXPECT_EQ(value(s, "Aspect ratio"), "16:9");
}

TEST(DisplayPage, TheRendererNotesARestartAndStoresOnlyItsTwoModes) {
    PagesRun run;
    SettingsScreen& s = run.open(0);
    ASSERT_TRUE(focus_on(*run, s, "3D renderer"));
    EXPECT_EQ(value(s, "3D renderer"), "Automatic");
    EXPECT_EQ(row(s, "3D renderer")->tag, "");
    // The row steps between modes 0 and 3 alone, so the second press is back at 0. The tag
    // compares the stored mode with the one the App started with: it appears at 3 and goes again
    // at 0, where a restart would change nothing.
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "3D renderer"), "None: the 2D pages only");
    EXPECT_EQ(run->app().video().gpu_mode, 3);
    EXPECT_EQ(row(s, "3D renderer")->tag, "after a restart");
    EXPECT_NE(run->config().find("gpu = off"), std::string::npos);
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(run->app().video().gpu_mode, 0);
    EXPECT_EQ(row(s, "3D renderer")->tag, "");
}

TEST(DisplayPage, AStoredRendererOtherThanTheOneInUseIsNoted) {
    PagesRun run([](const fs::path& d) { write_config(d, "[video]\ngpu = gles\n"); });
    SettingsScreen& s = run.open(0);
    // Started with it: no note, and no choice of its own.
    EXPECT_EQ(row(s, "3D renderer")->tag, "");
    EXPECT_EQ(value(s, "3D renderer"), "Automatic");
    // `set_video` takes the whole record, so the current one is copied and a single field changed;
    // a fresh record would reset the other video settings as well. The row reads "Automatic"
    // before and after, and only the tag tells the two apart.
    settings::Video v = run->app().video();
    v.gpu_mode = 0;
    run->app().set_video(v);
    run->frame();
    EXPECT_EQ(row(s, "3D renderer")->tag, "after a restart");
}

TEST(DisplayPage, TheResolutionListFollowsTheWindow) {
    struct Case {
        const char* window;
        std::vector<std::string> list;
    };
    // The largest scales depend on the window's width. At 1280 even 400% is just 5120 pixels wide,
    // so the full list is there. At 6000 the list still has 200%, which is 12000, but no longer
    // 300%, which would be 18000. After the largest scale the round goes on at 50%.
    const Case cases[] = {
        {"1280x720",
         {"Automatic (100%)", "100%", "125%", "150%", "200%", "300%", "400%", "50%", "60%", "70%", "75%", "80%",
          "90%"}},
        {"6000x720",
         {"Automatic (100%)", "100%", "125%", "150%", "200%", "50%", "60%", "70%", "75%", "80%", "90%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Must be set before the run, whose App takes its window size at the start. Being declared
        // first, it also outlasts the run and is put back at the end of the case.
        test::ScopedEnv size("KELV_WINDOW", c.window);
        PagesRun run;
        SettingsScreen& s = run.open(0);
        EXPECT_EQ(round_of(*run, s, "3D resolution"), c.list);
        // The round ended on "Automatic", which is stored as no scale at all and not as 100%.
        EXPECT_FALSE(run->app().video().render_scale.has_value());
    }
}

TEST(DisplayPage, HandEditedVideoValuesShowAsDefaultsAndWriteNothing) {
    // Each value is a wrong word, not a number, or a number far out of range. The section [video]
    // comes twice, the second time with the depth of field key behind the cameras' keys.
    const std::string text = "[video]\nfullscreen = maybe\nvsync = 7\nmsaa = lots\nanisotropy = 1e99\n"
                             "render_scale = nan\ngamma = nan\naspect = wide-ish\ngpu = quantum\n"
                             "[cameras]\nrace_views = every\nin_car_shake = NaN\n"
                             "[video]\ndepth_of_field = 99999999999999999999\n";
    PagesRun run([&](const fs::path& d) { write_config(d, text); });
    // Taken from the file once the App has started, so the comparison at the end covers what
    // opening the screen, changing pages and moving the focus do to it.
    const std::string before = run->config();
    SettingsScreen& s = run.open(0);
    EXPECT_EQ(value(s, "Screen"), "Window");
    EXPECT_EQ(value(s, "VSync"), "No tearing");
    EXPECT_EQ(value(s, "Gamma"), "1.00, unchanged");
    EXPECT_EQ(value(s, "Aspect ratio"), "Fill the screen");
    EXPECT_EQ(value(s, "3D renderer"), "Automatic");
    // Three presses go from page 0 to 3 by way of Audio and Controls, so those pages are opened on
    // this config too and must not write to it either.
    for (int i = 0; i < 3; ++i) run->frame(ScreenHarness::press(PadButton::R1));
    ASSERT_EQ(s.page(), 3);
    EXPECT_EQ(value(s, "Views"), "The game's three");
    EXPECT_EQ(value(s, "In-car camera"), "Shakes as the game's");
    EXPECT_EQ(value(s, "Depth of field"), "High");
    for (int i = 0; i < 5; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(run->config(), before);
}

// ---- Views & replays

TEST(ViewsPage, ValuesAreLoweredBeforeMatchingAndEveryRowIsDisabledWithoutAGpu) {
    PagesRun run([](const fs::path& d) { write_config(d, "[cameras]\nrace_views = ALL\n[video]\nheat_haze = On\n"); });
    const std::string before = run->config();
    SettingsScreen& s = run.open(3);
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Races", "Views", "In-car camera", "Replays", "Heat haze",
                                                   "Vignette", "Motion trail", "Depth of field"}));
    EXPECT_EQ(value(s, "Views"), "All");
    EXPECT_EQ(value(s, "Heat haze"), "As the game draws it");
    EXPECT_EQ(value(s, "Vignette"), "As the game draws it");
    // The headings "Races" and "Replays" are rows in this list as well and are expected to be
    // disabled like the others.
    for (const PageRow& r : s.rows().rows) EXPECT_FALSE(r.enabled) << r.label;
    for (int i = 0; i < 4; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(run->config(), before);
    // The row's own action writes the picked key and saves.
    row(s, "Views")->step(1);
    // The step took "All" to the game's three views, and the key is in the file with no frame run
    // in between: the action itself saves.
    EXPECT_NE(run->config().find("race_views = original"), std::string::npos) << run->config();
}

// ---- Audio

TEST(MusicFolderText, TrailingSeparatorsGoAndOneCharacterStays) {
    // Both kinds of slash count as separators, also mixed: "/m/\/" loses three characters and
    // becomes "/m". Cutting stops at one character, so "//" becomes "/" and not an empty text,
    // while an empty folder stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/a/music//", "/home/a/music"}, {"/", "/"},      {"//", "/"},      {"C:\\Music\\", "C:\\Music"},
        {"/m/\\/", "/m"},                     {"music", "music"}, {"", ""},
    };
    for (const auto& [folder, shown] : cases) EXPECT_EQ(music_folder_text(folder), shown) << folder;
}

TEST(AudioPage, TheOutputDeviceListsTheSystemsAndAStoredDeviceThatIsNotConnected) {
    {
        PagesRun run;
        SettingsScreen& s = run.open(1);
        EXPECT_EQ(value(s, "Output device"), "The system's");
    }
    PagesRun run([](const fs::path& d) { write_config(d, "[audio]\ndevice = Gone Speakers\n"); });
    SettingsScreen& s = run.open(1);
    EXPECT_EQ(value(s, "Output device"), "Gone Speakers (not connected)");
    // The stored device ends the list: the next choice round is the system's.
    ASSERT_TRUE(focus_on(*run, s, "Output device"));
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Output device"), "The system's");
    // The system's device is stored as an empty name, and picking it also takes the old name out
    // of the file.
    EXPECT_EQ(run->app().sound_settings().device, "");
    EXPECT_EQ(run->config().find("Gone Speakers"), std::string::npos) << run->config();
    // Once another device is picked the stored one is gone from the list.
    const std::vector<std::string> after = round_of(*run, s, "Output device");
    EXPECT_EQ(std::count(after.begin(), after.end(), "Gone Speakers (not connected)"), 0);
    EXPECT_EQ(after.front(), "The system's");
}

TEST(AudioPage, HandEditedSoundAndMusicValuesShowWithinTheRowsAndWriteNothing) {
    PagesRun run([](const fs::path& d) {
        // Three kinds of bad input: numbers no volume can have, words that name no choice, and a
        // known word in capitals. "OFF" is understood, so the pause song reads "Not shown"; the
        // unknown words fall back to a choice.
        write_config(d, "[audio]\nmusic_volume = nan\neffects_volume = 1e30\nrear_cue = sideways\n"
                        "[music]\nsource = everything\nnext_race = 7\nshow_song = OFF\n");
    });
    const std::string before = run->config();
    SettingsScreen& s = run.open(1);
    // The exact percentage is left open; what counts is its form. Two to four characters ending in
    // % allow "0%" to "100%", the digits check rules out a sign, a point or "nan", and the last
    // check rejects 101 to 999.
    for (const char* slider : {"Music volume", "Effects volume"}) {
        const std::string v = value(s, slider);
        // A whole percentage from 0 to 100.
        ASSERT_TRUE(v.size() >= 2 && v.size() <= 4 && v.back() == '%') << slider << ": " << v;
        const std::string digits = v.substr(0, v.size() - 1);
        ASSERT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) << v;
        EXPECT_LE(std::stoi(digits), 100) << slider;
    }
    EXPECT_EQ(value(s, "Race songs"), "Your songs");
    EXPECT_EQ(value(s, "Next race starts with"), "The next song");
    EXPECT_EQ(value(s, "Song on the race's pause"), "Not shown");
    for (int i = 0; i < 10; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(run->config(), before);
}

TEST(AudioPage, TheMusicPreviewStartsOnceAndStopsWithThePageAndEffectsSoundEachChange) {
    PagesRun run;
    audio::AppSound* sound = run->app().sound();
    ASSERT_NE(sound, nullptr);
    SettingsScreen& s = run.open(1);
    EXPECT_EQ(value(s, "Music volume"), "100%");
    ASSERT_TRUE(focus_on(*run, s, "Music volume"));
    run->frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(value(s, "Music volume"), "95%");
    EXPECT_FLOAT_EQ(run->app().sound_settings().music_volume, 0.95f);
    EXPECT_TRUE(s.preview_playing());
    EXPECT_EQ(sound->menu().music(), "arcade");
    // The number identifies this start of the music. If a later change of the slider started the
    // tune again it would differ, though the group's name would still be "arcade".
    const int number = sound->menu().music_number();
    run->frame(ScreenHarness::press(PadButton::Left));
    run->frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(value(s, "Music volume"), "85%");
    EXPECT_EQ(sound->menu().music_number(), number) << "started again";

    ASSERT_TRUE(focus_on(*run, s, "Effects volume"));
    // Earlier presses may have made sounds of their own, so only the entries after this count are
    // examined. Three steps down and one up make four sounds, and 100 - 15 + 5 leaves the volume
    // at 90%.
    const std::size_t before = sound->menu().played().size();
    for (int i = 0; i < 3; ++i) run->frame(ScreenHarness::press(PadButton::Left));
    run->frame(ScreenHarness::press(PadButton::Right));
    const std::vector<std::string>& played = sound->menu().played();
    ASSERT_EQ(played.size(), before + 4);
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(before), played.end(),
                            [](const std::string& n) { return n == "ok"; }));
    EXPECT_FLOAT_EQ(run->app().sound_settings().effects_volume, 0.9f);
    EXPECT_NE(run->config().find("effects_volume = 0.90"), std::string::npos);

    // Leaving the page stops the preview. Coming back does not count as a change, so the test has
    // to move the slider again before it expects music.
    run->frame(ScreenHarness::press(PadButton::R1));
    EXPECT_FALSE(s.preview_playing());
    EXPECT_EQ(sound->menu().music(), "");
    // Back on the page a change starts it again, and closing the screen stops it.
    run->frame(ScreenHarness::press(PadButton::L1));
    ASSERT_TRUE(focus_on(*run, s, "Music volume"));
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(sound->menu().music(), "arcade");
    // This closes the settings screen, so `s` is not touched any more; the last check asks the
    // App's sound instead.
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(sound->menu().music(), "");
}

TEST(AudioPage, AChosenMusicFolderIsShownWithoutTrailingSlashesAndSquareReturnsToTheDefault) {
    TempDir music;
    // Two slashes are added to the stored path, and the row is expected to show it with neither.
    PagesRun run([&](const fs::path& d) { write_config(d, "[music]\nfolder = " + music.path().string() + "//\n"); });
    SettingsScreen& s = run.open(1);
    EXPECT_EQ(value(s, "Music folder"), music.path().string());
    ASSERT_TRUE(focus_on(*run, s, "Music folder"));
    EXPECT_EQ(row(s, "Music folder")->square_hint, "the game's music folder");
    run->frame(ScreenHarness::press(PadButton::Square));
    EXPECT_FALSE(run->app().music_folder_chosen());
    EXPECT_EQ(value(s, "Music folder"), "music, in the data folder");
    // With the default folder in use there is nothing to return to, so the row no longer has a
    // Square action.
    EXPECT_EQ(row(s, "Music folder")->on_square, nullptr);
}

TEST(AudioPage, InAScriptedRunTheMusicFolderComesFromTheDialogVariableOrNotAtAll) {
    PagesRun run;
    SettingsScreen& s = run.open(1);
    const std::string before = run->config();
    {
        // Removes the variable for this block alone, which stands for a dialog that gives no
        // folder. The page must then be as before: nothing chosen, no pick still pending, no
        // message and an unchanged file.
        test::ScopedEnv none("KELV_DIALOG", std::nullopt);
        ASSERT_TRUE(focus_on(*run, s, "Music folder"));
        run->frame(ScreenHarness::press(PadButton::Cross));
        run->frame();
        EXPECT_FALSE(run->app().music_folder_chosen());
        EXPECT_FALSE(s.picking_folder());
        EXPECT_EQ(s.message(), "");
        EXPECT_EQ(run->config(), before);
    }
    TempDir music;
    // Set while the App is already running, so this passes only if the variable is read when the
    // folder is asked for. The focus is still on "Music folder", and one press is enough.
    test::ScopedEnv answer("KELV_DIALOG", music.path().string());
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_TRUE(run->app().music_folder_chosen());
    EXPECT_EQ(value(s, "Music folder"), music_folder_text(music.path().string()));
}

TEST(AudioPage, AMissingFolderWithYourSongsSaysSoAndHasNoList) {
    PagesRun run([](const fs::path& d) { write_config(d, "[music]\nfolder = " + (d / "no" / "such").string() + "\n"); });
    SettingsScreen& s = run.open(1);
    // The folder is looked for by a scan that may still be going on when the page opens, so the
    // rows are checked after its interim text has gone.
    ASSERT_TRUE(frames_until(*run, [&] { return value(s, "Songs") != "looking for songs..."; }));
    EXPECT_EQ(value(s, "Race songs"), "Your songs");
    EXPECT_EQ(row(s, "Race songs")->tag, "");
    ASSERT_NE(row(s, "Until songs are found"), nullptr);
    EXPECT_EQ(value(s, "Until songs are found"), "the game's music plays");
    EXPECT_EQ(value(s, "Songs"), "folder not found");
    EXPECT_EQ(row(s, "Your songs' list"), nullptr);
    // The game's list needs no songs.
    ASSERT_TRUE(focus_on(*run, s, "Race songs"));
    run->frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(value(s, "Race songs"), "The game's music list");
    EXPECT_EQ(row(s, "Race songs")->tag, "");
    EXPECT_EQ(run->app().music().source, audio::SongSource::Game);
    EXPECT_NE(run->config().find("source = game"), std::string::npos);
}

// Four songs, one in each format the library plays, made by sox and ffmpeg.
bool make_songs(const fs::path& folder) {
    // Makes missing parents too and accepts a folder that exists, so callers can pass a new
    // subfolder or a TempDir's own path.
    fs::create_directories(folder);
    const std::string f = folder.string();
    const std::string commands[] = {
        "sox -n -r 44100 -c 2 '" + f + "/a.wav' synth 0.5 sine 440",
        "sox -n -r 44100 -c 2 '" + f + "/b.flac' synth 0.5 sine 550",
        "ffmpeg -v error -f lavfi -i sine=frequency=660:duration=0.5 -ac 2 -c:a libmp3lame -y '" + f + "/c.mp3'",
        "ffmpeg -v error -f lavfi -i sine=frequency=770:duration=0.5 -ac 2 -c:a libvorbis -y '" + f + "/d.ogg'",
    };
    // Stops at the first command that fails and records it, so the failure names the tool call
    // itself and not a wrong song count further on.
    for (const std::string& c : commands)
        if (test::run_command(c) != 0) {
            ADD_FAILURE() << c;
            return false;
        }
    return true;
}

// Two texts can show before the result, so both are waited out. A timeout is recorded but does not
// end the test, and the text shown at that moment is returned for the caller to compare.
std::string songs_after_scan(ScreenHarness& h, SettingsScreen& s) {
    EXPECT_TRUE(frames_until(h, [&] { return value(s, "Songs") != "looking for songs..." && value(s, "Songs") != "none yet"; }));
    return value(s, "Songs");
}

TEST(AudioPage, SongsCountTheMusicFilesAndSayWhatWasSkipped) {
    if (!test::require_program("sox") || !test::require_program("ffmpeg")) return;
    TempDir music;
    ASSERT_TRUE(make_songs(music.path()));
    PagesRun run([&](const fs::path& d) { write_config(d, "[music]\nfolder = " + music.path().string() + "\n"); });
    SettingsScreen& s = run.open(1);
    EXPECT_EQ(songs_after_scan(*run, s), "4 songs");
    EXPECT_EQ(value(s, "Your songs' list"), "4 of 4 on the list");
    EXPECT_EQ(row(s, "Race songs")->tag, "");

    // Files the scan passes over: a text file, and music of a kind the library does not play.
    test::write_file(music / "notes.txt", "not a song");
    ASSERT_EQ(test::run_command("ffmpeg -v error -f lavfi -i sine=frequency=880:duration=0.5 -c:a aac -y '" +
                                (music / "f.m4a").string() + "'"),
              0);
    ASSERT_TRUE(focus_on(*run, s, "Songs"));
    run->frame(ScreenHarness::press(PadButton::Cross));
    // Waits for the word "skipped", because "4 songs" from the first scan is still on the row at
    // first and would end a looser wait too early.
    ASSERT_TRUE(frames_until(*run, [&] { return value(s, "Songs").find("skipped") != std::string::npos; }));
    // Two files were added but one is counted: the .m4a is music in another format, while the text
    // file is left out without a mention.
    EXPECT_EQ(value(s, "Songs"), "4 songs, 1 file skipped (not MP3, FLAC, WAV or Ogg)");

    // A truncated MP3 among them.
    {
        // Copies the first 64 bytes of a good MP3 under a new name. The file has the right
        // extension but no complete song, so the count goes from one skipped file to two and the
        // reason now mentions damage.
        std::ifstream in(music / "c.mp3", std::ios::binary);
        std::string bytes(64, '\0');
        in.read(bytes.data(), 64);
        test::write_file(music / "e.mp3", bytes);
    }
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_TRUE(frames_until(*run, [&] { return value(s, "Songs").find("2 files") != std::string::npos; }));
    EXPECT_EQ(value(s, "Songs"), "4 songs, 2 files skipped (damaged, or not MP3, FLAC, WAV or Ogg)");
}

TEST(AudioPage, UncheckingASongShowsOffInRedInTheSameFrame) {
    if (!test::require_program("sox") || !test::require_program("ffmpeg")) return;
    TempDir music;
    ASSERT_TRUE(make_songs(music.path()));
    PagesRun run([&](const fs::path& d) { write_config(d, "[music]\nfolder = " + music.path().string() + "\n"); });
    SettingsScreen& s = run.open(1);
    // Called for the wait alone: the list row needs the finished scan.
    songs_after_scan(*run, s);
    ASSERT_TRUE(focus_on(*run, s, "Your songs' list"));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_TRUE(s.showing_songs());
    // A heading and the four songs. The focus starts at 1, as the heading at 0 cannot be picked.
    ASSERT_EQ(s.rows().rows.size(), 5u);
    EXPECT_EQ(s.rows().rows[0].kind, PageRow::Kind::Heading);
    EXPECT_EQ(s.rows().focus, 1);
    const std::string first = s.rows().rows[1].label;
    EXPECT_EQ(s.rows().rows[1].value, "on the list");
    EXPECT_FALSE(s.rows().rows[1].warn);
    // One press and one frame: the row's value, warning and hint, and the text drawn below, must
    // all have changed by the time this returns, with no second frame to catch up.
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(s.rows().rows[1].value, "off");
    EXPECT_TRUE(s.rows().rows[1].warn);
    EXPECT_EQ(s.rows().rows[1].cross_hint, "put it on");
    bool red = false;
    // The row's data alone would not show what was drawn, so the frame's drawing log is searched
    // for the word in the warning colour.
    for (const UiDraw& d : run->log)
        if (d.kind == UiDraw::Kind::Text && d.text == "off" && d.color == torv::colors::kBad) red = true;
    EXPECT_TRUE(red);
    // Triangle returns to the rows, which count the song off.
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_FALSE(s.showing_songs());
    EXPECT_EQ(value(s, "Your songs' list"), "3 of 4 on the list");
    // The home screen and the settings screen. Triangle left the song list and did not close the
    // screen that holds it.
    EXPECT_EQ(run->app().screen_count(), 2u);
}

TEST(AudioPage, AFolderThatVanishesIsNotFoundOnTheNextScan) {
    if (!test::require_program("sox") || !test::require_program("ffmpeg")) return;
    TempDir music;
    // The songs go into a subfolder, so the test can delete it during the run while the TempDir
    // itself remains for its own clean-up.
    ASSERT_TRUE(make_songs(music / "songs"));
    const fs::path folder = music / "songs";
    PagesRun run([&](const fs::path& d) { write_config(d, "[music]\nfolder = " + folder.string() + "\n"); });
    SettingsScreen& s = run.open(1);
    EXPECT_EQ(songs_after_scan(*run, s), "4 songs");
    fs::remove_all(folder);
    ASSERT_TRUE(focus_on(*run, s, "Songs"));
    run->frame(ScreenHarness::press(PadButton::Cross));
    // The old "4 songs" may stay for some frames, so the wait is for the exact new text, and a
    // timeout prints the one that was there.
    ASSERT_TRUE(frames_until(*run, [&] { return value(s, "Songs") == "folder not found"; })) << value(s, "Songs");
    EXPECT_EQ(row(s, "Your songs' list"), nullptr);
    EXPECT_EQ(row(s, "Race songs")->tag, "");
    ASSERT_NE(row(s, "Until songs are found"), nullptr);
    EXPECT_EQ(value(s, "Until songs are found"), "the game's music plays");
}

TEST(SongList, LongDamagedAndMissingTitlesAreCutToTheRowAndDrawn) {
    PagesRun run;
    SettingsScreen& s = run.open(1);
    // The first scan has to be over before the songs are replaced below, or its result could
    // overwrite them.
    ASSERT_TRUE(frames_until(*run, [&] { return value(s, "Songs") != "looking for songs..."; }));
    std::vector<torv::race::CustomSong>& songs = run->app().music().songs;
    const auto song = [](std::uint64_t id, std::string path, std::string title, std::string artist) {
        torv::race::CustomSong c;
        c.id = id;
        c.relative_path = std::move(path);
        c.title = std::move(title);
        c.artist = std::move(artist);
        return c;
    };
    // Four cases: a title far wider than the row, no title at all, bytes that are not valid UTF-8
    // with a long artist of the same kind, and an ordinary song for comparison. Their ids are on
    // no list, so the row counts 0 of 4.
    songs = {song(11, "a/long.mp3", std::string(10000, 'W'), ""),
             song(12, "b/untitled.flac", "", "Someone"),
             song(13, "c/bad.ogg", "\xff\xfe\xc3(\xe2\x28\xa1 broken", std::string(5000, '\x80')),
             song(14, "d/plain.wav", "Plain", "Player")};
    run->frame();
    ASSERT_NE(row(s, "Your songs' list"), nullptr);
    EXPECT_EQ(value(s, "Your songs' list"), "0 of 4 on the list");
    ASSERT_TRUE(focus_on(*run, s, "Your songs' list"));
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_TRUE(s.showing_songs());
    const std::vector<std::string> l = labels(s);
    ASSERT_EQ(l.size(), 5u);
    // Starts at 1 to pass over the heading. The limit is on the drawn width and not on the number
    // of characters, since what fits depends on the glyphs.
    for (std::size_t i = 1; i < l.size(); ++i) EXPECT_LE(torv::Ui::text_width(l[i], 1), 420.5f) << i;
    EXPECT_LT(l[1].size(), 1000u);
    // A song without a title goes by its path inside the music folder, followed by the artist like
    // any other.
    EXPECT_EQ(l[2], "b/untitled.flac / Someone");
    EXPECT_FALSE(l[3].empty());
    EXPECT_EQ(l[4], "Plain / Player");
    // Frames with the focus moving down the list, so the cut and the broken labels are really
    // drawn and not just stored in the rows.
    for (int i = 0; i < 4; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_NE(run->text("Plain / Player"), nullptr);
}

// ---- Controls

TEST(ControlsPage, WithoutTouchOrDevicesOnlyTheKeyboard) {
    PagesRun run;
    SettingsScreen& s = run.open(2);
    EXPECT_EQ(labels(s), (std::vector<std::string>{"Player 1's controls", "Player 2's controls",
                                                   "Another window in front", "Connected", "Only the keyboard"}));
    EXPECT_EQ(value(s, "Player 1's controls"), "Keyboard");
    ASSERT_TRUE(focus_on(*run, s, "Another window in front"));
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_TRUE(run->app().input()->reads_background());
    EXPECT_EQ(value(s, "Another window in front"), "Controllers keep driving");
    EXPECT_NE(run->config().find("background"), std::string::npos) << run->config();
    // Cross opens that player's controls screen.
    ASSERT_TRUE(focus_on(*run, s, "Player 2's controls"));
    run->frame(ScreenHarness::press(PadButton::Cross));
    // The press opens the other screen; a further frame lets it draw its title.
    run->frame();
    EXPECT_NE(run->text("PLAYER 2'S CONTROLS"), nullptr);
}

TEST(ControlsPage, ConnectedDevicesAreListedByName) {
    PagesRun run;
    test::VirtualDevice a = test::attach_virtual(test::gamepad("Page Pad One"));
    test::VirtualDevice b = test::attach_virtual(test::wheel("Page Wheel Two"));
    // The events are made here and given straight to the App, so it learns of the devices before
    // the page opens, whatever is waiting in SDL's queue.
    for (const test::VirtualDevice* d : {&a, &b}) {
        SDL_Event e{};
        e.type = SDL_EVENT_JOYSTICK_ADDED;
        e.jdevice.which = d->id;
        run->app().event(e);
    }
    SettingsScreen& s = run.open(2);
    const std::vector<std::string> l = labels(s);
    const auto connected = std::find(l.begin(), l.end(), "Connected");
    ASSERT_NE(connected, l.end());
    // The devices are the rows after the "Connected" heading, to the end of the page. A count of
    // exactly two also shows that "Only the keyboard" is gone.
    const std::vector<std::string> names(connected + 1, l.end());
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), "Page Pad One"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Page Wheel Two"), names.end());
    // Virtual devices belong to SDL and not to this run's App, so they would still be there for
    // later tests. The opened joystick is closed before its device is detached.
    for (test::VirtualDevice* d : {&a, &b}) {
        SDL_CloseJoystick(d->joystick);
        SDL_DetachVirtualJoystick(d->id);
    }
}

TEST(ControlsPage, ADeviceUnpluggedAfterTheRowsWereBuiltStillOpensTheControls) {
    PagesRun run;
    test::VirtualDevice pad = test::attach_virtual(test::gamepad("Leaving Pad"));
    SDL_Event e{};
    e.type = SDL_EVENT_JOYSTICK_ADDED;
    e.jdevice.which = pad.id;
    run->app().event(e);
    SettingsScreen& s = run.open(2);
    EXPECT_EQ(labels(s).back(), "Leaving Pad");
    // The pad goes away with no event sent to the App and no frame run, so the row called below is
    // still the one built while the pad was connected.
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(pad.id);
    const std::size_t screens = run->app().screen_count();
    ASSERT_NE(row(s, "Player 1's controls"), nullptr);
    row(s, "Player 1's controls")->on_cross();
    run->frame();
    EXPECT_EQ(run->app().screen_count(), screens + 1);
    EXPECT_NE(run->text("PLAYER 1'S CONTROLS"), nullptr);
}

TEST(ControlsPage, TouchRowsApplyAtOnceAndKeepTheEditorsPlacements) {
    // A placement that the settings page has no row for. It is written to the config as text and
    // must still be there after the page has saved its own values.
    torv::TouchPlacement placed;
    placed.anchor = torv::TouchPlacement::Right;
    placed.x = 40;
    placed.y = 30;
    placed.size = 1.25f;
    test::ScopedEnv touch("KELV_TOUCH", "1");
    // The two ranges start one step from an end of their sliders, at 4% and 89 degrees, so that a
    // few presses run into the limit.
    PagesRun run([&](const fs::path& d) {
        write_config(d, "[touch]\nsteering = drag\nsteer_range = 0.04\ntilt_range = 89\ndrive.gas = " +
                            placed.to_string() + "\n");
    });
    ASSERT_TRUE(run->app().touch_on());
    SettingsScreen& s = run.open(2);
    EXPECT_EQ(value(s, "Player 1's controls"), "Touch screen");
    EXPECT_EQ(labels(s).back(), "Only the touch screen");
    EXPECT_EQ(value(s, "Steering"), "Drag on the left half");
    EXPECT_EQ(value(s, "Steering drag for full lock"), "4 % of the screen");

    ASSERT_TRUE(focus_on(*run, s, "Steering drag for full lock"));
    // The first press reaches 3% and the other two must leave it there. The stored value is a
    // fraction of the screen, hence 0.03.
    for (int i = 0; i < 3; ++i) run->frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(value(s, "Steering drag for full lock"), "3 % of the screen");
    EXPECT_FLOAT_EQ(run->app().touch().controls.config.steer_range, 0.03f);
    // Dragged to the track's far end.
    row(s, "Steering drag for full lock")->drag(1.0f);
    run->frame();
    EXPECT_EQ(value(s, "Steering drag for full lock"), "50 % of the screen");

    ASSERT_TRUE(focus_on(*run, s, "Tilt for full lock"));
    // From 89 the first press gives 90 degrees, and the next two stay at that end.
    for (int i = 0; i < 3; ++i) run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Tilt for full lock"), "90 degrees");
    row(s, "Tilt for full lock")->drag(0.0f);
    run->frame();
    EXPECT_EQ(value(s, "Tilt for full lock"), "10 degrees");

    ASSERT_TRUE(focus_on(*run, s, "Controls' size"));
    EXPECT_EQ(value(s, "Controls' size"), "100 %");
    run->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Controls' size"), "105 %");
    EXPECT_FLOAT_EQ(run->app().touch().controls.config.size, 1.05f);
    // Reads the settings back with the same loader the touch code uses. The size and the tilt show
    // that the page's changes were stored, and the placement that saving them kept the editor's
    // key.
    const torv::TouchConfig saved = torv::TouchConfig::load(run->app().settings());
    EXPECT_FLOAT_EQ(saved.size, 1.05f);
    EXPECT_FLOAT_EQ(saved.tilt_range, 10.0f);
    EXPECT_EQ(saved.placement("drive.gas"), placed);
    EXPECT_NE(run->config().find("size = 1.05"), std::string::npos) << run->config();
    EXPECT_NE(run->config().find("drive.gas = " + placed.to_string()), std::string::npos) << run->config();

    // Layout opens the editor.
    ASSERT_TRUE(focus_on(*run, s, "Layout"));
    const std::size_t screens = run->app().screen_count();
    run->frame(ScreenHarness::press(PadButton::Cross));
    run->frame();
    EXPECT_EQ(run->app().screen_count(), screens + 1);
}

TEST(ControlsPage, HandEditedTouchValuesOpenWithinTheSlidersAndWriteNothing) {
    test::ScopedEnv touch("KELV_TOUCH", "1");
    PagesRun run([](const fs::path& d) {
        write_config(d, "[touch]\nmode = sometimes\nsteer_range = nan\ntilt_range = 1e30\nopacity = -4\nsize = huge\n");
    });
    const std::string before = run->config();
    SettingsScreen& s = run.open(2);
    EXPECT_EQ(value(s, "On-screen controls"), "Shown after a touch");
    // The exact values are left open. What must not appear is a minus sign, which the stored
    // opacity of -4 could bring, or the text "nan" from the steering range.
    for (const char* slider : {"Steering drag for full lock", "Tilt for full lock", "Controls' opacity", "Controls' size"}) {
        const std::string v = value(s, slider);
        EXPECT_EQ(v.find('-'), std::string::npos) << slider << ": " << v;
        EXPECT_EQ(v.find("nan"), std::string::npos) << slider << ": " << v;
    }
    // Moving over the rows must not save the corrected values: the file keeps its text until the
    // player changes something.
    for (int i = 0; i < 8; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(run->config(), before);
}

} // namespace
} // namespace kelv
