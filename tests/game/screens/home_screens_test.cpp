// The home screen, its developer-tools page and the first-run setup page, on a windowless
// App over synthetic disc images, driven frame by frame by the screen harness.

#include "engine/base/ini.h"
#include "engine/base/region.h"
#include "engine/platform/disc_library.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/screens/screens.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/home_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_devices.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using test::ScopedEnv;
using test::TempDir;
using torv::PadButton;
using torv::UiDraw;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;
namespace fs = std::filesystem;

// In drawing order, and several tests count on the positions: index 2 is the entry Forelap leaves
// out, index 4 is Settings, index 10 is Developer tools and the last is Quit. Adding or moving an
// entry changes the number of Down presses those tests need.
const std::vector<std::string> kFullEntries = {
    "Play",         "Quick race",  "Online battle", "Saved games",     "Settings", "Controls",
    "Mods",         "Car database", "Save editor",  "Discs...",        "Developer tools", "Quit",
};

// The screens that the App makes by name in these runs: the home and setup pages, and
// stand-ins for the ones other libraries make, each noting its name here when made.
std::vector<std::string>& made_stand_ins() {
    // One list for the whole process, shared by all runs. HomeRun empties it before its App
    // starts; a test that makes a ScreenHarness directly sees what earlier tests left.
    static std::vector<std::string> made;
    return made;
}

ScreenTable home_table() {
    ScreenTable table;
    // The flag picks between the two pages of the hub: false is the home screen, true the
    // developer page.
    table["hub"] = [](App&, const ScreenArgs& args) { return make_hub_screen(args.flag); };
    table["setup"] = [](App&, const ScreenArgs&) { return make_setup_screen(); };
    // The lambdas capture the pointer by value. It points at a string literal, which lives as long
    // as the program, so they can be called long after this loop has ended.
    for (const char* name : {"game", "menus", "quickrace", "online_game", "race"})
        table[name] = [name](App&, const ScreenArgs& args) -> ScreenPtr {
            // The suffix lets a test check the argument as well as the name: "race" opened with
            // its flag set is noted as "race+flag".
            made_stand_ins().push_back(std::string(name) + (args.flag ? "+flag" : ""));
            auto screen = std::make_unique<test::CallScreen>();
            screen->on_update = [](App& app) {
                if (app.menu_input().pressed & torv::pad_bit(PadButton::Triangle)) app.pop();
            };
            screen->on_render = [name](App&, torv::Ui& ui) { ui.text(0, 0, std::string("stand-in ") + name, 0); };
            return screen;
        };
    return table;
}

// A disc image in its own folder, and a harness whose App opened it showing the home screen only.
struct HomeRun {
    // Members are destroyed in reverse order, so the harness and its App, declared last, are gone
    // before the folder that holds their image.
    TempDir dir;
    fs::path iso;
    std::unique_ptr<ScreenHarness> h;

    // The function in before is handed the data folder, which lets a test put mods or settings
    // there for the App to find. With chd set, the App opens a CHD made from the ISO, while iso
    // still names the ISO.
    explicit HomeRun(const test::GameDiscSpec& disc, bool chd = false,
                     const std::function<void(const fs::path&)>& before = {}, bool gpu = false) {
        iso = test::make_game_iso(dir / "game.iso", disc);
        const fs::path image = chd ? test::make_game_chd(dir / "game.chd", iso) : iso;
        // This must come before the harness is made, so that the list holds just the screens of
        // this run.
        made_stand_ins().clear();
        h = std::make_unique<ScreenHarness>(std::vector<std::string>{image.string(), "--screen", "hub"}, before,
                                            &home_table, gpu);
        // The log holds the draws of the latest frame, so one frame is run here and a test can
        // read the page straight after construction.
        h->frame();
    }
    ScreenHarness& operator*() { return *h; }
    ScreenHarness* operator->() { return h.get(); }
};

// The labels of the entries drawn (texts at x 30), in order.
std::vector<std::string> entry_labels(const ScreenHarness& h) {
    std::vector<std::string> out;
    // The x position alone tells entries from the rest: the title is at x 24, values end at x 312,
    // and descriptions, hints and failure messages start at x 340.
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.x == 30) out.push_back(d.text);
    return out;
}

// The entry boxes: rounded fills at x 20 and 300 wide.
std::vector<UiDraw> entry_boxes(const ScreenHarness& h) {
    std::vector<UiDraw> out;
    // The width is part of the test as well as the x, so that other fills on the page are not
    // counted as rows. The position in the result is the entry's index.
    for (const UiDraw& d : h.drawn(Kind::Fill))
        if (d.x == 20 && d.w == 300) out.push_back(d);
    return out;
}

// The value drawn right-aligned at x 312 on the row of the entry, or empty.
std::string entry_value(const ScreenHarness& h, const std::string& label) {
    // The label gives the row, then a second text on the same y whose right edge is at 312 is the
    // value: one 12 wide is found at x 300. A label that is not drawn gives an empty string too,
    // so comparing with "" does not show that the entry exists.
    const UiDraw* row = h.text(label);
    if (!row || row->x != 30) return {};
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.y == row->y && d.x != 30 && d.x + d.w == 312 && d.x > 30) return d.text;
    return {};
}

// The index of the first box in the highlight colour, counted from 0, or -1 when no entry box is
// highlighted.
int selected_entry(const ScreenHarness& h) {
    const std::vector<UiDraw> boxes = entry_boxes(h);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].color == colors::kHighlight) return static_cast<int>(i);
    return -1;
}

// If a frame draws more than one footer, the last one drawn counts. No footer gives an empty
// string.
std::string footer(const ScreenHarness& h) {
    const std::vector<UiDraw> f = h.drawn(Kind::Footer);
    return f.empty() ? std::string() : f.back().text;
}

// Checks the geometry and colours that the other tests lean on, then the serial line in its three
// forms, then the description and footer.
TEST(HomeScreen, TheFullEditionListsTwelveEntriesTwentyHigh) {
    HomeRun run(test::full_disc({}));
    ASSERT_TRUE(run->up());
    ASSERT_NE(run->app().disc(), nullptr);
    EXPECT_EQ(entry_labels(*run), kFullEntries);
    const std::vector<UiDraw> boxes = entry_boxes(*run);
    ASSERT_EQ(boxes.size(), 12u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Row 0 has its box at y 74 and row 11 at 78 + 220 - 4 = 294. With boxes 17 high on a step
        // of 20, a gap of 3 stays between neighbours.
        EXPECT_EQ(boxes[i].y, 78 + 20.0f * static_cast<float>(i) - 4) << i;
        EXPECT_EQ(boxes[i].h, 17) << i;
        EXPECT_EQ(boxes[i].value, 4);
        EXPECT_EQ(boxes[i].color, i == 0 ? colors::kHighlight : colors::kPanel) << i;
    }
    // The selected entry's label is in the bright text colour and the others are dim.
    EXPECT_EQ(run->drawn_text("Play").color, colors::kText);
    EXPECT_EQ(run->drawn_text("Quit").color, colors::kDim);
    EXPECT_EQ(run->drawn_text("Play").y, 79);

    // A reference into the App's disc, so it follows the changes made to the flags further down.
    const DiscInfo& info = run->app().disc()->disc_info;
    const UiDraw& title = run->drawn_text(info.title);
    EXPECT_EQ(title.x, 24);
    EXPECT_EQ(title.y, 34);
    EXPECT_EQ(title.color, colors::kAccent);
    // The sample disc is no release the program knows.
    EXPECT_FALSE(info.verified);
    EXPECT_EQ(info.key, torv::short_serial(info.serial));
    const std::string serial = info.key + "  v1.01";
    EXPECT_EQ(run->drawn_text(serial + "  (not a tested release: some things may not work)").y, 46);
    // The page reads these flags again on each frame, so no new screen is needed. At this point
    // the disc is both modified and not verified, and the line expected is the one for a modified
    // copy: that note wins over the one for an untested release.
    run->app().disc()->disc_info.modified = true;
    run->frame();
    EXPECT_EQ(run->drawn_text(serial + "  (a modified copy)").color, colors::kDim);
    // Verified and not modified: the serial and version stand alone, with no note after them.
    run->app().disc()->disc_info.verified = true;
    run->app().disc()->disc_info.modified = false;
    run->frame();
    EXPECT_NE(run->text(serial), nullptr);

    // The description of the selected entry, then the hint for a keyboard or pad.
    EXPECT_EQ(run->drawn_text("Pistaro 4 from the start: the opening movie, then the title.").x, 340);
    // The log keeps a footer's prompts in their braces. Body texts are logged with the prompts
    // already expanded, which is why the hint checks in other tests call expand_prompts.
    EXPECT_EQ(footer(*run), "{Up/Down}: select  {Cross}: open");
    // The setup page answers false to this one and true to the next; see the first SetupScreen
    // test.
    EXPECT_TRUE(run->app().top()->update_prompts());
    EXPECT_TRUE(run->app().top()->menu_input_any_device());
}

TEST(HomeScreen, ADiscWithoutABootSerialShowsNoSerialLine) {
    test::GameDiscSpec disc = test::full_disc({});
    disc.system_cnf = "";
    HomeRun run(disc);
    ASSERT_NE(run->app().disc(), nullptr);
    const DiscInfo& info = run->app().disc()->disc_info;
    // With no serial to shorten, the key is made from the files instead: "disc-" and the first
    // eight characters of their digest.
    EXPECT_EQ(info.key, "disc-" + info.files_digest.substr(0, 8));
    // The serial line is known by the two spaces before its version, as in "  v1.01", so no text
    // on the page may contain them followed by a v.
    for (const std::string& text : run->texts()) EXPECT_EQ(text.find("  v"), std::string::npos) << text;
}

TEST(HomeScreen, AForelapDiscHasNoOnlineBattleAndItsOwnTexts) {
    HomeRun run(test::forelap_disc({}));
    ASSERT_NE(run->app().disc(), nullptr);
    ASSERT_EQ(run->app().disc()->disc_info.game, Game::forelap);
    // Index 2 is "Online battle". The other eleven entries keep their order.
    std::vector<std::string> expected = kFullEntries;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(entry_labels(*run), expected);
    const std::vector<UiDraw> boxes = entry_boxes(*run);
    ASSERT_EQ(boxes.size(), 11u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Eleven entries get a step of 22 instead of 20. The last box still starts at 78 + 22 × 10
        // - 4 = 294, the same y as the last of twelve rows.
        EXPECT_EQ(boxes[i].y, 78 + 22.0f * static_cast<float>(i) - 4) << i;
        EXPECT_EQ(boxes[i].h, 19) << i;
    }
    const std::string play = "Pistaro 4 Forelap from the start: the opening movie, then the title.";
    std::string drawn;
    // The description is wrapped and logged as one text for each line. Joining the pieces with a
    // space gives the sentence back, and the colour keeps out the dim hint that shares the same x.
    for (const UiDraw& d : run->log)
        if (d.kind == Kind::Text && d.x == 340 && d.color == colors::kText) drawn += (drawn.empty() ? "" : " ") + d.text;
    EXPECT_EQ(drawn, play);
    // Moves to "Quick race", whose description on this edition speaks of Arcade and not of an
    // event list elsewhere.
    run->frame(ScreenHarness::press(PadButton::Down));
    drawn.clear();
    for (const UiDraw& d : run->log)
        if (d.kind == Kind::Text && d.x == 340 && d.color == colors::kText) drawn += (drawn.empty() ? "" : " ") + d.text;
    EXPECT_EQ(drawn, "Arcade's single race on any of its courses with any of its cars. Nothing is saved to your game.");
    std::string hint;
    for (const UiDraw& d : run->log)
        if (d.kind == Kind::Text && d.x == 340 && d.color == colors::kDim) hint += (hint.empty() ? "" : " ") + d.text;
    // The hint is drawn with {Select} replaced by its prompt, so the expected text goes through
    // the same expansion. This edition's hint has no mention of Pistaro mode's map.
    EXPECT_EQ(torv::Ui::expand_prompts(
                  "In the game, press {Select} on the title, or click KELV menu beside it, to come back here."),
              hint);
}

TEST(HomeScreen, TheChdOfTheDiscDrawsTheSamePage) {
    // One App at a time: the ISO's page is kept, then the CHD's drawn.
    std::vector<UiDraw> from_iso;
    {
        HomeRun iso(test::full_disc({}));
        ASSERT_NE(iso->app().disc(), nullptr);
        // A copy, because the log belongs to the harness, which ends with this block.
        from_iso = iso->log;
    }
    HomeRun chd(test::full_disc({}), true);
    ASSERT_NE(chd->app().disc(), nullptr);
    ASSERT_EQ(entry_labels(*chd).size(), 12u);
    // The sizes are compared with an ASSERT because the loop below reads the second log by the
    // first one's index.
    ASSERT_EQ(from_iso.size(), chd->log.size());
    for (std::size_t i = 0; i < from_iso.size(); ++i) {
        const UiDraw& a = from_iso[i];
        const UiDraw& b = chd->log[i];
        EXPECT_EQ(a.text, b.text) << i;
        EXPECT_EQ(a.x, b.x) << i;
        EXPECT_EQ(a.y, b.y) << i;
        EXPECT_EQ(a.color, b.color) << i;
    }
}

TEST(HomeScreen, ControlsShowsTheTouchScreenForTheKeyboardOnATouchDevice) {
    std::string plain;
    {
        HomeRun run(test::full_disc({}));
        // The name is asked for and not written out, so this half of the test also holds on a
        // machine where device 0 is a pad.
        plain = run->app().input()->device_name(0);
        EXPECT_EQ(entry_value(*run, "Controls"), plain);
        const std::string hint = "In the game, press {Select} on the title, or click KELV menu beside it or beside "
                                 "Pistaro mode's map, to come back here.";
        std::string drawn;
        for (const UiDraw& d : run->log)
            if (d.kind == Kind::Text && d.x == 340 && d.color == colors::kDim) drawn += (drawn.empty() ? "" : " ") + d.text;
        EXPECT_EQ(drawn, torv::Ui::expand_prompts(hint));
    }
    // Set after the first App has ended and before the second is made, so just the second run sees
    // a touch device.
    ScopedEnv touch("KELV_TOUCH", "1");
    HomeRun run(test::full_disc({}));
    ASSERT_TRUE(run->app().touch_on());
    // The swap to "Touch screen" is for the keyboard, so the test needs the keyboard as device 0
    // before it looks at the entry.
    ASSERT_EQ(run->app().input()->device_name(0), "Keyboard");
    EXPECT_EQ(entry_value(*run, "Controls"), "Touch screen");
    std::string drawn;
    for (const UiDraw& d : run->log)
        if (d.kind == Kind::Text && d.x == 340 && d.color == colors::kDim) drawn += (drawn.empty() ? "" : " ") + d.text;
    // The touch wording names no button, so there is nothing to expand here, unlike the hint
    // above.
    EXPECT_EQ(drawn, "In the game, tap KELV menu beside the title or Pistaro mode's map to come back here.");
}

TEST(HomeScreen, AJoystickShowsOnceTheListIsBuiltAgainAfterAScreenCloses) {
    HomeRun run(test::full_disc({}));
    ASSERT_NE(run->app().input(), nullptr);
    // Kept so that the value can be shown to be unchanged after the pad arrives but before the
    // list is rebuilt.
    const std::string before = entry_value(*run, "Controls");
    test::VirtualDevice pad = test::attach_virtual(test::gamepad("Home Test Pad"));
    // A scripted run filters out the devices' own events: the arrival is handed over as SDL
    // reports it.
    for (const SDL_EventType type : {SDL_EVENT_JOYSTICK_ADDED, SDL_EVENT_GAMEPAD_ADDED}) {
        SDL_Event e{};
        e.type = type;
        // The joystick and gamepad device events in SDL have the same layout, so setting
        // jdevice.which serves both event types.
        e.jdevice.which = pad.id;
        run->app().event(e);
    }
    run->frame();
    // The entries are kept until one is opened.
    EXPECT_EQ(entry_value(*run, "Controls"), before);
    // Four steps from "Play" at index 0 reach "Settings" at index 4. Opening and closing a screen
    // is what makes the home screen build its entries again.
    for (int i = 0; i < 4; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    run->frame(ScreenHarness::press(PadButton::Cross)); // Settings
    EXPECT_EQ(run->app().screen_count(), 2u);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->app().screen_count(), 1u);
    run->frame();
    EXPECT_EQ(run->app().input()->device_name(0), "Home Test Pad");
    EXPECT_EQ(entry_value(*run, "Controls"), "Home Test Pad");
    // The joystick is closed before its device is detached. Between the attachment and these calls
    // the checks are all EXPECT: a failed ASSERT would return from the test and skip the two
    // calls, and the pad could then show up in later tests.
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(pad.id);
}

TEST(HomeScreen, ModsCountsTheInstalledMods) {
    {
        HomeRun run(test::full_disc({}));
        EXPECT_EQ(entry_value(*run, "Mods"), "");
    }
    // Writes three mod folders into the data folder, each with its own mod.ini, before the page is
    // built.
    HomeRun run(test::full_disc({}), false, [](const fs::path& data) {
        for (const char* id : {"first", "second", "third"})
            test::write_file(data / "mods" / id / "mod.ini", std::string("[mod]\nname = ") + id + "\n");
    });
    ASSERT_NE(run->app().vfs(), nullptr);
    // Makes sure the App found all three, so that a wrong value below points at the page and not
    // at the mods.
    ASSERT_EQ(run->app().vfs()->mods()->size(), 3u);
    EXPECT_EQ(entry_value(*run, "Mods"), "3");
}

TEST(HomeScreen, TriangleDoesNothingOnTheHomeScreen) {
    HomeRun run(test::full_disc({}));
    for (int i = 0; i < 3; ++i) run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->app().screen_count(), 1u);
    // The home screen is the bottom of the stack, and Triangle neither pops it nor ends the run.
    // On the setup page the same button quits.
    EXPECT_EQ(run->result, SDL_APP_CONTINUE);
    EXPECT_EQ(entry_labels(*run), kFullEntries);
}

TEST(HomeScreen, TheSelectionStopsAtBothEnds) {
    HomeRun run(test::full_disc({}));
    run->frame(ScreenHarness::press(PadButton::Up));
    EXPECT_EQ(selected_entry(*run), 0);
    // Twenty presses where eleven reach the end: the nine left over must not wrap round to the
    // top.
    for (int i = 0; i < 20; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(selected_entry(*run), 11);
    EXPECT_EQ(run->drawn_text("Leave Kelvara.").color, colors::kText);
}

TEST(HomeScreen, EveryEntryOpensItsScreenAndQuitEndsTheRun) {
    HomeRun run(test::full_disc({}));
    const std::vector<std::string>& made = made_stand_ins();
    // The bound leaves out the last entry, "Quit", which opens no screen and is pressed after the
    // loop.
    for (std::size_t i = 0; i + 1 < kFullEntries.size(); ++i) {
        SCOPED_TRACE(kFullEntries[i]);
        // The home screen stays on the stack under the one it opens, so the pointer can be
        // compared again after the return: it must be the same object, not a new one.
        Screen* home = run->app().top();
        run->frame(ScreenHarness::press(PadButton::Cross));
        ASSERT_EQ(run->app().screen_count(), 2u);
        EXPECT_NE(run->app().top(), home);
        // The developer page draws entries at x 30 as well, so the whole list is compared and not
        // just whether there is one.
        EXPECT_EQ(entry_labels(*run) == kFullEntries, false);
        run->frame(ScreenHarness::press(PadButton::Triangle));
        ASSERT_EQ(run->app().screen_count(), 1u);
        EXPECT_EQ(run->app().top(), home);
        // The selection outlives the opened screen. The Down at the end of each round counts on
        // this to reach the next entry, and after the last round it lands on "Quit".
        EXPECT_EQ(selected_entry(*run), static_cast<int>(i));
        run->frame(ScreenHarness::press(PadButton::Down));
    }
    EXPECT_EQ(made, (std::vector<std::string>{"game", "quickrace", "online_game"}));
    EXPECT_FALSE(run->app().quit_requested());
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_TRUE(run->app().quit_requested());
    EXPECT_EQ(run->result, SDL_APP_SUCCESS);
}

TEST(HomeScreen, APointerTapOpensTheRowAndAHoverSelectsIt) {
    HomeRun run(test::full_disc({}));
    const std::vector<std::string>& made = made_stand_ins();
    // Row 3 spans y 74 + 3 × 20 to 74 + 4 × 20.
    run->frame(ScreenHarness::pointer({ScreenHarness::hover(100, 74 + 3 * 20 + 5)}));
    EXPECT_EQ(selected_entry(*run), 3);
    // A hover moves the selection and opens nothing.
    EXPECT_EQ(run->app().screen_count(), 1u);
    // y 99 lies in row 1, which spans 94 to 114. The tap opens the row under it, "Quick race",
    // although the hover had left the selection on row 3.
    run->frame(ScreenHarness::pointer({ScreenHarness::tap(100, 74 + 1 * 20 + 5)}));
    EXPECT_EQ(made, std::vector<std::string>{"quickrace"});
    EXPECT_EQ(run->app().screen_count(), 2u);
}

TEST(HomeScreen, AFactoryThatThrowsShowsItsTextAndKeepsTheSelection) {
    HomeRun run(test::full_disc({}));
    ScreenTable table;
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit the table.
    table["quickrace"] = [](App&, const ScreenArgs&) -> ScreenPtr { throw std::runtime_error("no events on this disc"); };
    // Replaces the table while the home screen is already up: the next Cross looks its screen up
    // in the new one.
    run->app().set_screens(std::move(table));
    test::LogCapture logs;
    run->frame(ScreenHarness::press(PadButton::Down));
    run->frame(ScreenHarness::press(PadButton::Cross));
    // The exception stops at the home screen. It opens nothing, stays in place with the same row
    // selected, and shows the text in red where the description goes as well as logging it.
    EXPECT_EQ(run->app().screen_count(), 1u);
    EXPECT_EQ(selected_entry(*run), 1);
    EXPECT_EQ(run->drawn_text("no events on this disc").color, colors::kBad);
    EXPECT_EQ(run->drawn_text("no events on this disc").x, 340);
    const auto warned = logs.starting("Home screen: ");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].text, "Home screen: no events on this disc");
    EXPECT_EQ(warned[0].priority, SDL_LOG_PRIORITY_WARN);
    // A table without the screen is a failure too, not a silent nothing.
    run->app().set_screens({});
    // Back to "Play", whose screen the empty table cannot make.
    run->frame(ScreenHarness::press(PadButton::Up));
    run->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(run->app().screen_count(), 1u);
    EXPECT_EQ(logs.starting("Home screen: ").size(), 2u);
    // A success clears the message.
    for (int i = 0; i < 4; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    // "Settings", four rows below "Play", opens although the table is empty, since it is not made
    // by name.
    run->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_EQ(run->app().screen_count(), 2u);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(run->text("no events on this disc"), nullptr);
}

// The developer page over the race data's database: the page made on top of the home screen.
struct ToolsRun {
    // The home run stays available as a member: *tools.run is its harness, and tools.run.iso the
    // path of its image.
    HomeRun run;
    explicit ToolsRun(const test::GameDiscSpec& disc, bool gpu = false) : run(disc, false, {}, gpu) {
        // Ten steps from "Play" reach "Developer tools" at index 10. The last frame draws the
        // page, so a test finds it in the log, with its first entry selected.
        for (int i = 0; i < 10; ++i) run->frame(ScreenHarness::press(PadButton::Down));
        run->frame(ScreenHarness::press(PadButton::Cross));
        run->frame();
    }
};

TEST(DeveloperPage, CountsCarsCoursesWithTheirFilesProjectsAndFiles) {
    std::vector<test::GameFile> files = test::home_disc_files({"course_dry", "course_wet"});
    files.push_back({"projects/title/title.mproject", "name=title\n", false});
    files.push_back({"projects/garage/garage.mproject", "name=garage\n", false});
    // A folder under projects with no .mproject file. It must not count, so three folders give "2
    // projects".
    files.push_back({"projects/empty/readme.txt", "no layout\n", false});
    ToolsRun tools(test::full_disc(files));
    ScreenHarness& h = *tools.run;
    ASSERT_EQ(h.app().screen_count(), 2u);
    db::SpecDb* db = h.app().db();
    ASSERT_NE(db, nullptr);
    // The database lists four courses while the disc has files for two, which is why the entry
    // below says 2.
    ASSERT_EQ(db->courses().size(), 4u);
    EXPECT_EQ(entry_labels(h), (std::vector<std::string>{"Cars", "Courses", "Menu pages", "Asset browser", "Back"}));
    // Compared with the database first and then with the number itself, so that a database read as
    // empty cannot pass as a match.
    EXPECT_EQ(entry_value(h, "Cars"), std::to_string(db->cars().size()));
    EXPECT_EQ(entry_value(h, "Cars"), "3");
    EXPECT_EQ(entry_value(h, "Courses"), "2");
    EXPECT_EQ(entry_value(h, "Menu pages"), "2 projects");
    // This counts all files of the archive, not just those that the other entries use.
    EXPECT_EQ(entry_value(h, "Asset browser"), std::to_string(h.app().disc()->archive->files().size()) + " files");
    EXPECT_EQ(footer(h), "{Up/Down}: select  {Cross}: open  {Triangle}: back");
    EXPECT_EQ(h.drawn_text("DEVELOPER TOOLS").color, colors::kAccent);
    // Five entries: rows 22 high.
    EXPECT_EQ(entry_boxes(h)[1].y, 78 + 22 - 4);
    // No hint on this page.
    for (const std::string& text : h.texts()) EXPECT_EQ(text.find("come back here"), std::string::npos) << text;

    h.frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(h.app().screen_count(), 1u);
    EXPECT_EQ(entry_labels(h), kFullEntries);
}

TEST(DeveloperPage, OneProjectIsOneProject) {
    std::vector<test::GameFile> files = test::home_disc_files({"course_dry", "course_wet"});
    // One project file, for the singular form: "1 project" against "2 projects" in the test above.
    files.push_back({"projects/title/title.mproject", "name=title\n", false});
    ToolsRun tools(test::full_disc(files));
    EXPECT_EQ(entry_value(*tools.run, "Menu pages"), "1 project");
}

// The viewers over the race data's database: its cars have no model files, its course files
// are no courses.
TEST(DeveloperPage, CarsAndCoursesOpenTheViewerWithEachLoadsFailure) {
    ToolsRun tools(test::full_disc(test::home_disc_files({"course_dry", "course_wet"})));
    ScreenHarness& h = *tools.run;
    db::SpecDb* db = h.app().db();
    ASSERT_NE(db, nullptr);
    const std::vector<db::CarEntry> cars = db->cars();
    ASSERT_FALSE(cars.empty());
    test::LogCapture logs;
    // "Cars" is the first entry, so no Down is needed. The viewer tries to load its first car at
    // once, which is where the failure below comes from.
    h.frame(ScreenHarness::press(PadButton::Cross));
    h.frame();
    // Home screen, developer page and viewer.
    ASSERT_EQ(h.app().screen_count(), 3u);
    EXPECT_NE(h.text("3D VIEWER: Cars"), nullptr);
    const std::string missing = "This car has no model on the disc (" + cars[0].model + ").";
    EXPECT_EQ(h.drawn_text(missing).color, colors::kBad);
    // The viewer calls a car by its name, or by its label when the name is empty.
    const std::string name = cars[0].name.empty() ? cars[0].label : cars[0].name;
    const auto warned = logs.starting("Viewer: could not load '");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].text, "Viewer: could not load '" + name + "': " + missing);
    EXPECT_EQ(warned[0].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_TRUE(h.text("3D drawing is not available on this system") == nullptr);  // the message takes its place

    // Closing the viewer returns to the page with "Cars" still selected, so one Down reaches
    // "Courses".
    h.frame(ScreenHarness::press(PadButton::Triangle));
    h.frame(ScreenHarness::press(PadButton::Down));
    h.frame(ScreenHarness::press(PadButton::Cross));
    h.frame();
    EXPECT_NE(h.text("3D VIEWER: Courses"), nullptr);
    std::vector<std::string> rows;
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.x == 8) rows.push_back(d.text);
    ASSERT_EQ(rows.size(), 2u);
    // Goes over the database's four courses and skips the two with no files. The order of the rows
    // is not checked.
    for (const db::CourseEntry& c : db->courses()) {
        if (c.label != "course_dry" && c.label != "course_wet") continue;
        // A course with its own name shows both, as in "name  (label)". With an empty name, or one
        // equal to the label, the label stands alone.
        const std::string shown = c.name.empty() || c.name == c.label ? c.label : c.name + "  (" + c.label + ")";
        EXPECT_NE(std::find(rows.begin(), rows.end(), shown), rows.end()) << shown;
    }
    // One failure from the car viewer and one from the course viewer: each had tried just its
    // first entry by then.
    EXPECT_EQ(logs.starting("Viewer: could not load '").size(), 2u);
}

// The car viewer takes "car/menu/" unless that file is missing, 63 bytes or no CAR4, then
// "car/lod/": told apart by the body, a box in the lod file and a folded sheet in the menu one.
TEST(DeveloperPage, TheCarViewerFallsBackFromTheMenuModelToTheLodOne) {
    const std::vector<std::uint8_t> lod = test::box_car();
    test::CarParts sheet;
    sheet.body = test::sheet_model_set(2, test::level_switch_program(1));
    const std::vector<std::uint8_t> menu = test::car_of(sheet);
    std::string no_car4(menu.begin(), menu.end());
    // Changes the four leading bytes and nothing else, so the mark alone decides this case.
    no_car4.replace(0, 4, "CAR3");
    struct Case {
        const char* what;
        std::optional<std::string> menu_file;
        bool from_menu;
    };
    // The two cut files stand on either side of the limit: 63 bytes is too short and falls back,
    // 64 is enough to be taken as the menu model.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"63 bytes", std::string(menu.begin(), menu.begin() + 63), false},
        {"not CAR4", no_car4, false},
        {"64 bytes of CAR4", std::string(menu.begin(), menu.begin() + 64), true},
        {"whole", std::string(menu.begin(), menu.end()), true},
    };
    // The log line of the first load from each source, keyed by whether it came from the menu
    // file. Later cases from the same source must log the same line.
    std::map<bool, std::string> loaded;
    for (const Case& c : cases) {
        std::vector<test::GameFile> files = test::home_disc_files({});
        files.push_back(test::car_model_labels());
        for (const char* model : {"car_a", "car_b", "car_hidden"}) {
            // The lod model is on the disc in all cases, so a fallback has something to load. The
            // menu one is added when the case has one.
            files.push_back({std::string("car/lod/") + model, std::string(lod.begin(), lod.end()), false});
            if (c.menu_file) files.push_back({std::string("car/menu/") + model, *c.menu_file, false});
        }
        ToolsRun tools(test::full_disc(files));
        ScreenHarness& h = *tools.run;
        ASSERT_NE(h.app().db(), nullptr);
        ASSERT_EQ(h.app().db()->cars()[0].model, "car_a");
        test::LogCapture logs;
        h.frame(ScreenHarness::press(PadButton::Cross));
        h.frame();
        ASSERT_NE(h.text("3D VIEWER: Cars"), nullptr) << c.what;
        const auto lines = logs.starting("Viewer: ");
        ASSERT_EQ(lines.size(), 1u) << c.what;
        if (std::string(c.what) == "64 bytes of CAR4") {
            // A CAR4 header alone is taken, names parts past its end and fails: no fallback.
            EXPECT_TRUE(lines[0].text.starts_with("Viewer: could not load '")) << lines[0].text;
            // This case loads nothing and must not put a line in the map.
            continue;
        }
        EXPECT_TRUE(lines[0].text.starts_with("Viewer: loaded '")) << c.what << ": " << lines[0].text;
        // emplace leaves an existing entry alone and returns false for it. "missing" fills the
        // false key, then "63 bytes" and "not CAR4" are compared with it; "whole" fills the true
        // key.
        auto [at, first] = loaded.emplace(c.from_menu, lines[0].text);
        if (!first) {
            EXPECT_EQ(lines[0].text, at->second) << c.what;
        }
    }
    ASSERT_EQ(loaded.size(), 2u);
    // The two models must log different lines. If they did not, the comparisons above could not
    // tell which file had been loaded.
    EXPECT_NE(loaded[false], loaded[true]);
}

TEST(DeveloperPage, CoursesWithoutTheirFilesAreLeftOut) {
    ToolsRun tools(test::full_disc(test::home_disc_files({})));
    ScreenHarness& h = *tools.run;
    // The "Courses" entry itself goes away when no course has its files; it does not stay with a
    // count of 0.
    EXPECT_EQ(entry_labels(h), (std::vector<std::string>{"Cars", "Asset browser", "Back"}));
    EXPECT_EQ(entry_value(h, "Cars"), "3");
}

TEST(DeveloperPage, ADiscWithoutADatabaseShowsTheBrowserAndBack) {
    ToolsRun tools(test::full_disc({{"misc/readme.txt", "text", false}}));
    ScreenHarness& h = *tools.run;
    EXPECT_EQ(entry_labels(h), (std::vector<std::string>{"Asset browser", "Back"}));
    // One file is one file.
    ASSERT_EQ(h.app().disc()->archive->files().size(), 1u);
    EXPECT_EQ(entry_value(h, "Asset browser"), "1 file");
    // Back pops the page.
    h.frame(ScreenHarness::press(PadButton::Down));
    // "Back" is the second and last entry here, so the single Down before this reaches it.
    h.frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(h.app().screen_count(), 1u);
}

TEST(DeveloperPage, EachEntryOpensItsScreen) {
    ToolsRun tools(test::full_disc(test::home_disc_files({"course_dry"})));
    ScreenHarness& h = *tools.run;
    ASSERT_EQ(entry_labels(h).size(), 4u);
    // Three of the four entries: "Cars", "Courses" and "Asset browser". "Back" would pop the page
    // instead of adding a screen to it.
    for (int i = 0; i < 3; ++i) {
        h.frame(ScreenHarness::press(PadButton::Cross));
        EXPECT_EQ(h.app().screen_count(), 3u) << i;
        h.frame(ScreenHarness::press(PadButton::Triangle));
        ASSERT_EQ(h.app().screen_count(), 2u) << i;
        h.frame(ScreenHarness::press(PadButton::Down));
    }
}

// The page counts the cars the developer tool lists.
TEST(DeveloperPage, CarsCountsTheCarsTheToolLists) {
    ToolsRun tools(test::full_disc(test::home_disc_files({"course_dry"})));
    // The quotes keep a path with spaces as one argument. Error output is dropped, so what is read
    // from the pipe is the listing alone.
    const std::string command = std::string(KELVTOOL) + " db '" + tools.run.iso.string() + "' cars 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::size_t lines = 0;
    // c is an int so that EOF stays different from every byte value. Each newline counts as one
    // car.
    for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
    // The exit status is checked before the count is used, since a tool that failed halfway could
    // still have printed some lines.
    ASSERT_EQ(pclose(pipe), 0) << command;
    ASSERT_GT(lines, 0u);
    EXPECT_EQ(entry_value(*tools.run, "Cars"), std::to_string(lines));
}

// "Drive" needs the GPU: drawn on the X server, the page offers it and opens the race by name,
// asking for its failures.
TEST(DeveloperPage, WithAGpuDriveOpensTheRaceAskingForItsFailures) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Must be set before the App is made, so that its window opens on this server. The server
    // object is declared outside the block below and so outlives the App.
    SDL_setenv_unsafe("DISPLAY", x.display().c_str(), 1);
    {
        ToolsRun tools(test::full_disc(test::home_disc_files({"course_dry"})), true);
        ScreenHarness& h = *tools.run;
        ASSERT_NE(h.app().gpu(), nullptr) << "no GPU context on the X server";
        ASSERT_EQ(entry_labels(h), (std::vector<std::string>{"Cars", "Courses", "Drive", "Asset browser", "Back"}));
        EXPECT_EQ(entry_value(h, "Drive"), "");
        // Two steps, from "Cars" past "Courses" to "Drive".
        h.frame(ScreenHarness::press(PadButton::Down));
        h.frame(ScreenHarness::press(PadButton::Down));
        h.frame(ScreenHarness::press(PadButton::Cross));
        EXPECT_EQ(h.app().screen_count(), 3u);
        EXPECT_EQ(made_stand_ins(), (std::vector<std::string>{"race+flag"}));
        h.frame(ScreenHarness::press(PadButton::Triangle));
        EXPECT_EQ(h.app().screen_count(), 2u);
    }
    // Set once the App on the X server is gone, so that Apps made later in this process use the
    // offscreen driver.
    SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1);
}

TEST(DeveloperPage, OverAThousandCoursesOnlyThoseOnTheDiscCount) {
    ToolsRun tools(test::full_disc(test::many_courses_files(1000, 4)));
    // 1000 / 4 = 250: the entry counts the courses whose files are on the disc, not the thousand
    // in the database.
    EXPECT_EQ(entry_value(*tools.run, "Courses"), "250");
}

// ---- The setup page ----

std::string setup_config(const std::vector<std::string>& recent,
                         const std::vector<std::pair<std::string, std::string>>& titles = {}) {
    // The text of a config.ini with the given images as recent discs and a record for each titled
    // one. It is written by the platform's own save functions, so the tests do not repeat the
    // names of the keys.
    torv::IniDocument doc;
    torv::platform::save_recent_discs(doc, recent);
    for (const auto& [path, title] : titles) {
        torv::platform::DiscRecord record;
        record.serial = "ABCD_123.45";
        record.title = title;
        torv::platform::save_disc_record(doc, path, record);
    }
    // Makes a disc that opens lead to the home screen, which the test that chooses a disc relies
    // on.
    doc.set("game", "start", "hub");
    return doc.serialize();
}

// The file rows of the setup page in order, with "Choose a disc image" first. They start at y 132
// or lower, so the y limit keeps out anything drawn above them.
std::vector<std::string> row_labels(const ScreenHarness& h) {
    std::vector<std::string> out;
    for (const UiDraw& d : h.log)
        if (d.kind == Kind::Text && d.x == 130 && d.y >= 132) out.push_back(d.text);
    return out;
}

TEST(SetupScreen, WithoutADiscItAsksForOneAndTriangleQuits) {
    ScreenHarness h({}, {}, &home_table);
    ASSERT_TRUE(h.up());
    h.frame();
    const UiDraw& ask = h.drawn_text("Choose your Pistaro 4 disc image (.iso or .chd).");
    EXPECT_EQ(ask.y, 62);
    // The text is centred: its middle may be at most one unit from the middle of the page.
    EXPECT_NEAR(ask.x + ask.w / 2, h.app().ui()->width / 2, 1);
    EXPECT_EQ(ask.color, colors::kText);
    EXPECT_EQ(h.drawn_text("You can also drop the file on this window.").y, 76);
    EXPECT_NE(h.text("Choose a disc image"), nullptr);
    EXPECT_GE(h.drawn_text("Choose a disc image").y, 132);
    EXPECT_EQ(footer(h), "{Cross}: choose  {Triangle}: quit");
    EXPECT_FALSE(h.app().top()->update_prompts());
    EXPECT_TRUE(h.app().top()->menu_input_any_device());
    EXPECT_EQ(h.result, SDL_APP_CONTINUE);
    // No screen lies under the setup page, so Triangle ends the run here.
    h.frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_TRUE(h.app().quit_requested());
    EXPECT_EQ(h.result, SDL_APP_SUCCESS);
}

TEST(SetupScreen, AMissingFileShowsTheDiscMessageWrappedAboveTheRows) {
    TempDir dir;
    // The long folder name makes the path, and with it the message, too wide for a single line.
    const std::string missing = (dir / std::string(120, 'm')).string() + "/nowhere/disc.iso";
    // The path here stands in for the user's choice in the file dialog, so Cross gets this answer
    // without a window.
    ScopedEnv dialog("KELV_DIALOG", missing);
    ScreenHarness h({}, {}, &home_table);
    h.frame();
    const float row_before = h.drawn_text("Choose a disc image").y;
    h.frame(ScreenHarness::press(PadButton::Cross));
    h.frame();
    const std::string message = h.app().disc_error();
    ASSERT_FALSE(message.empty());
    // The same wrapping at the same width as the page uses, so the lines expected follow the
    // message whatever its wording.
    const std::vector<std::string> lines = torv::Ui::wrap(message, 400);
    std::vector<UiDraw> red;
    for (const UiDraw& d : h.drawn(Kind::Text))
        if (d.color == colors::kBad) red.push_back(d);
    ASSERT_EQ(red.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(red[i].text, lines[i]);
        // The first line is at y 122 and the next ones 12 apart: 122, 134, 146.
        EXPECT_EQ(red[i].y, 122 + 12.0f * static_cast<float>(i));
        EXPECT_NEAR(red[i].x + red[i].w / 2, h.app().ui()->width / 2, 1);
    }
    // The rows move down by the height of the message, so a message of three lines moves them by
    // 36 and does not cover them.
    EXPECT_EQ(h.drawn_text("Choose a disc image").y, row_before + 12.0f * static_cast<float>(lines.size()));
}

TEST(SetupScreen, ChoosingAMadeDiscOpensTheHomeScreen) {
    TempDir dir;
    const fs::path iso = test::make_game_iso(dir / "game.iso", test::full_disc({}));
    ScopedEnv dialog("KELV_DIALOG", iso.string());
    ScreenHarness h({}, [](const fs::path& data) { test::write_file(data / "config.ini", setup_config({})); },
                    &home_table);
    h.frame();
    ASSERT_EQ(h.app().disc(), nullptr);
    h.frame(ScreenHarness::press(PadButton::Cross));
    h.frame();
    ASSERT_NE(h.app().disc(), nullptr);
    EXPECT_EQ(entry_labels(h), kFullEntries);
    // The home screen has taken the setup page's place; it does not lie on top of it.
    EXPECT_EQ(h.app().screen_count(), 1u);
    // An image that opened is remembered: its path is in the saved configuration.
    EXPECT_NE(h.config().find(iso.string()), std::string::npos);
}

TEST(SetupScreen, RemembersDiscsThatStillExistAndDocumentAddresses) {
    TempDir dir;
    const fs::path kept = dir / "kept.iso";
    const fs::path titled = dir / "titled.iso";
    test::write_file(kept, "not a disc");
    test::write_file(titled, "not a disc either");
    // A document address is no path that the file system could look up, so it is kept unchecked.
    // Its row shows the last part after decoding: "a%2Fb%2Fremote.iso" is a/b/remote.iso, hence
    // "remote.iso".
    const std::string address = "content://provider/tree/a%2Fb%2Fremote.iso";
    const std::string vanished = (dir / "vanished.iso").string();
    const std::string config = setup_config({kept.string(), vanished, address, titled.string()},
                                            {{titled.string(), "Pistaro 4 (the test)"}});
    ScreenHarness h({}, [&](const fs::path& data) { test::write_file(data / "config.ini", config); }, &home_table);
    h.frame();
    // The rows keep the order of the configuration, and the vanished file leaves no gap.
    EXPECT_EQ(row_labels(h), (std::vector<std::string>{"Choose a disc image", "kept.iso", "remote.iso", "titled.iso"}));
    // The record's title is the value of its row; the others have none.
    EXPECT_EQ(h.drawn_text("Pistaro 4 (the test)").y, h.drawn_text("titled.iso").y);
    for (const UiDraw& d : h.drawn(Kind::Text))
        if (d.y == h.drawn_text("kept.iso").y && !d.text.empty()) { EXPECT_EQ(d.text, "kept.iso"); }
    EXPECT_EQ(h.text("vanished.iso"), nullptr);
    // A file that appears later does not join the rows.
    test::write_file(vanished, "late");
    h.frame();
    EXPECT_EQ(h.text("vanished.iso"), nullptr);
    // Choosing the kept image tries it: it is no disc, so its reason shows.
    h.frame(ScreenHarness::press(PadButton::Down));
    // The Down before this moved from "Choose a disc image" to "kept.iso", the first remembered
    // row.
    h.frame(ScreenHarness::press(PadButton::Cross));
    h.frame();
    EXPECT_FALSE(h.app().disc_error().empty());
    EXPECT_EQ(h.app().disc(), nullptr);
}

TEST(SetupScreen, AThousandRememberedDiscsAndOddTitles) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> titles;
    torv::IniDocument doc;
    for (int i = 1; i <= 1000; ++i) {
        const fs::path file = dir / ("d" + std::to_string(i) + ".iso");
        test::write_file(file, "x");
        // The keys are numbered from 1, so d1.iso is the first remembered disc and the one whose
        // row is looked for below.
        doc.set("game", "recent" + std::to_string(i), file.string());
    }
    // Broken UTF-8 in two ways: a lead byte with no continuation byte after it, and a three-byte
    // sequence cut after two. The space before "broken" must stay, since it ends the hex escape:
    // the b would otherwise be read as one more digit.
    const std::string odd = std::string("\xC3\x28\xE2\x82 broken ") + std::string(10000, 'T');
    torv::platform::DiscRecord record;
    record.title = odd;
    torv::platform::save_disc_record(doc, (dir / "d1.iso").string(), record);
    const std::string text = doc.serialize();
    ScreenHarness h({}, [&](const fs::path& data) { test::write_file(data / "config.ini", text); }, &home_table);
    ASSERT_TRUE(h.up());
    for (int i = 0; i < 3; ++i) h.frame(ScreenHarness::press(PadButton::Down));
    EXPECT_NE(h.text("d1.iso"), nullptr);
    EXPECT_EQ(h.app().screen_count(), 1u);
}

TEST(SetupScreen, BrokenImagesGiveTheDiscMessage) {
    TempDir dir;
    const fs::path iso = test::make_game_iso(dir / "game.iso", test::full_disc({}));
    const std::string whole = test::read_file(iso);
    struct Case {
        std::string name, bytes;
    };
    std::string random(200000, '\0');
    // Noise that is the same on each run, so a failure can be repeated. The byte is the low eight
    // bits after the shift: index 0 gives 0 and index 1 gives 187.
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The same noise is tried under both extensions. The cut ISO keeps its first 40000 bytes,
    // which takes in the volume descriptor at byte 32768 and ends in sector 19.
    const Case cases[] = {
        {"empty.iso", ""},
        {"head.iso", whole.substr(0, 40000)},
        {"random.iso", random},
        {"random.chd", random},
        {"empty.chd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        test::write_file(path, c.bytes);
        ScopedEnv dialog("KELV_DIALOG", path.string());
        // A new App for each image, so that the error read below cannot be left over from the case
        // before.
        ScreenHarness h({}, {}, &home_table);
        h.frame(ScreenHarness::press(PadButton::Cross));
        h.frame();
        EXPECT_EQ(h.app().disc(), nullptr);
        EXPECT_FALSE(h.app().disc_error().empty());
        bool red = false;
        for (const UiDraw& d : h.drawn(Kind::Text)) red = red || d.color == colors::kBad;
        EXPECT_TRUE(red);
    }
    const fs::path chd = test::make_game_chd(dir / "game.chd", iso);
    const std::string chd_bytes = test::read_file(chd);
    // Half of a real CHD: its beginning is intact, unlike the noise and the empty file above.
    test::write_file(dir / "cut.chd", chd_bytes.substr(0, chd_bytes.size() / 2));
    ScopedEnv dialog("KELV_DIALOG", (dir / "cut.chd").string());
    ScreenHarness h({}, {}, &home_table);
    h.frame(ScreenHarness::press(PadButton::Cross));
    h.frame();
    EXPECT_EQ(h.app().disc(), nullptr);
    EXPECT_FALSE(h.app().disc_error().empty());
}

// The course viewers build with the texture pack in use: the mods' pack while texture packs
// are on, none once they are off; the parts asked for are kept.
TEST(CourseViewers, BuildWithTheTexturePackOfTheSetting) {
    TempDir dir;
    // The contents are no real PNG. The pack exists because the file is there, as the ASSERT on
    // texture_pack below shows.
    test::write_file(dir / "data" / "mods" / "pics" / "textures" / "0000000000000001.png", "picture");
    App app;
    app.use_data_dir((dir / "data").string() + "/");
    ASSERT_EQ(app.open_disc(test::make_game_iso(dir / "game.iso", test::full_disc(test::home_disc_files({"c1"}))).string()),
              "");
    ASSERT_NE(app.texture_pack(), nullptr);
    course::ModelOptions parts;
    // World and sky are asked for and after is not, so the check below can see that both the set
    // and the unset parts come through.
    parts.world = parts.sky = true;
    parts.build_byte = 1;
    const course::ModelOptions on = viewer_course_options(app, parts);
    // The options hold a plain pointer to the App's pack, so it is compared with the very object
    // that the App hands out.
    EXPECT_EQ(on.texture_pack, app.texture_pack().get());
    EXPECT_TRUE(on.world && on.sky && !on.after && on.build_byte == 1);
    settings::Video video = app.video();
    video.texture_packs = false;
    app.set_video(video);
    // The same parts as before, now with packs off: the setting is looked at on each call, with no
    // need to open the disc again.
    EXPECT_EQ(viewer_course_options(app, parts).texture_pack, nullptr);
}

} // namespace
} // namespace kelv
