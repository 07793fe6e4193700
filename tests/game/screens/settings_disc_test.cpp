// The settings screen's Disc & saves page on a windowless scripted App without a GPU, over a
// synthetic disc image: the disc's facts, the images opened before, the internet server, the
// update and presence rows, and the app's own rows and copied logs.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/log.h"
#include "engine/platform/discord_presence.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/app/updates.h"
#include "game/screens/screens.h"
#include "tests/support/game_disc.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using test::TempDir;
using torv::PadButton;
namespace fs = std::filesystem;

// Runs the app on a made-up image, puts the settings screen over the home screen and checks its
// rows by label. Stored state goes in as config text written before the app starts. Actions go
// through a row's own callbacks (on_cross, on_square, step) or through pad presses. A frame is run
// before the tests look at what was redrawn or saved. The last tests call the static log functions
// on plain files, with no app at all. The table here gives the harness the "hub" screen that its
// launch arguments name.
ScreenTable pages_table() {
    ScreenTable table;
    table["hub"] = [](App&, const ScreenArgs& args) { return make_hub_screen(args.flag); };
    return table;
}

// A disc App on the home screen; `config` is written as config.ini first.
struct DiscRun {
    // Declared before the harness, so it is destroyed after it: the app is gone before the folder
    // that holds its image.
    TempDir dir;
    fs::path iso;
    std::unique_ptr<ScreenHarness> h;

    // The image is built even when with_disc is false; it is then just left out of the launch
    // arguments.
    explicit DiscRun(const std::string& config = {}, bool with_disc = true) {
        iso = test::make_game_iso(dir / "game.iso", test::full_disc({{"data/a.bin", "x"}}));
        std::vector<std::string> args = {"--screen", "hub"};
        // The image path goes in front, giving {iso, "--screen", "hub"}.
        if (with_disc) args.insert(args.begin(), iso.string());
        h = std::make_unique<ScreenHarness>(
            args, [&config](const fs::path& data) {
                // With an empty config no file is written, so the app starts on its defaults.
                if (!config.empty()) test::write_file(data / "config.ini", config);
            },
            &pages_table);
        h->frame();
    }
    ScreenHarness* operator->() { return h.get(); }
    // The harness takes the screen over; the reference is good for as long as the screen stays
    // open.
    SettingsScreen& open() {
        return h->open(std::make_unique<SettingsScreen>(h->app(), SettingsScreen::kDiscPage, ""));
    }
};

// Returns the first match, which matters for "Discord", a label used by two rows. The pointer goes
// into the screen's own row list, so look the row up again after a frame or anything else that may
// rebuild it.
const PageRow* row(const SettingsScreen& s, std::string_view label) {
    for (const PageRow& r : s.rows().rows)
        if (r.label == label) return &r;
    return nullptr;
}

// The "(no row)" text tells a missing row apart from one whose value is empty, as that of
// "other.iso" is below.
std::string value(const SettingsScreen& s, std::string_view label) {
    const PageRow* r = row(s, label);
    return r ? r->value : std::string("(no row)");
}

// ---- Update rows

TEST(UpdateRows, NeverCheckedAndNothingStored) {
    DiscRun run;
    ASSERT_TRUE(run->up());
    SettingsScreen& s = run.open();
    EXPECT_EQ(value(s, "Latest release"), "unknown");
    EXPECT_EQ(value(s, "Online play needs"), "any version");
    EXPECT_EQ(value(s, "Download update"), "no release known");
    EXPECT_FALSE(row(s, "Download update")->enabled);
    EXPECT_EQ(value(s, "Release notes"), "not known yet");
    EXPECT_FALSE(row(s, "Release notes")->enabled);
    EXPECT_EQ(value(s, "Check now"), "not checked yet");
    // No server is configured here, so the hint depends on the built-in kVersionServer. Both
    // outcomes are spelled out, and the test holds whether or not that constant is empty.
    EXPECT_EQ(row(s, "Check now")->cross_hint, std::string(kVersionServer).empty()
                                                   ? std::string("set an internet server to check for updates")
                                                   : std::string("ask ") + kVersionServer);
    EXPECT_EQ(value(s, "This version"), "0.1.0");
    EXPECT_EQ(value(s, "Check for updates"), "At startup");
}

TEST(UpdateRows, AStoredMinimumEqualToThisVersion) {
    // A minimum is stored but no latest release. Being equal to this version, 0.1.0, it counts as
    // met, so the rows say "up to date" although the latest stays unknown.
    DiscRun run("[online]\nupdate_min_online = 0.1.0\nupdate_checked = 2026-12-01 10:00 UTC\nserver = srv\n");
    SettingsScreen& s = run.open();
    EXPECT_EQ(value(s, "Latest release"), "unknown  (as of 2026-12-01 10:00 UTC)");
    EXPECT_EQ(value(s, "Online play needs"), "version 0.1.0 or later");
    EXPECT_EQ(value(s, "Download update"), "up to date");
    EXPECT_FALSE(row(s, "Download update")->enabled);
    EXPECT_EQ(value(s, "Check now"), "up to date");
    EXPECT_EQ(row(s, "Check now")->cross_hint, "ask srv");
}

TEST(UpdateRows, ANewerLatestEnablesTheDownloadWhichOpensTheDialog) {
    // The newer version is also the dismissed one. Dismissing it must not take the download away
    // from this page.
    DiscRun run("[online]\nupdate_latest = 0.2.0\nupdate_dismissed = 0.2.0\n");
    SettingsScreen& s = run.open();
    EXPECT_EQ(value(s, "Download update"), "version 0.2.0");
    ASSERT_TRUE(row(s, "Download update")->enabled);
    EXPECT_FALSE(updates().is_open());
    row(s, "Download update")->on_cross();
    EXPECT_TRUE(updates().is_open());
    // The dialog's text can be looked up once a frame has drawn it.
    run->frame();
    EXPECT_NE(run->text("Update available"), nullptr);
    run->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_FALSE(updates().is_open());
}

TEST(UpdateRows, TheLaunchSwitchWritesOffAndOn) {
    DiscRun run;
    SettingsScreen& s = run.open();
    // The choice starts at "At startup"; one step back gives "Only when asked". The row is looked
    // up afresh for the step forward, because a frame has run in between.
    row(s, "Check for updates")->step(-1);
    run->frame();
    EXPECT_EQ(value(s, "Check for updates"), "Only when asked");
    EXPECT_NE(run->config().find("update_check = off"), std::string::npos);
    row(s, "Check for updates")->step(1);
    run->frame();
    EXPECT_EQ(value(s, "Check for updates"), "At startup");
    EXPECT_NE(run->config().find("update_check = on"), std::string::npos);
}

// "Check now" against a server text that cannot be resolved (no datagram leaves the
// machine): the row gives the resolver's reason; a long one is shortened to fit the row.
TEST(UpdateRows, AFailedCheckShowsItsReasonOnTheRow) {
    // An opening bracket with no closing one fails while the text is being read, and the 300
    // letters make the reason far too long for a row.
    const std::string far = "[" + std::string(300, 'h');
    DiscRun run("[online]\nserver = " + far + "\n");
    SettingsScreen& s = run.open();
    row(s, "Check now")->on_cross();
    run->frame();
    // The check ends some frames later, so frames are run until the row changes. The limit of 1000
    // rounds of 5 ms gives up after roughly five seconds instead of hanging.
    for (int i = 0; i < 1000 && value(s, "Check now") == "checking..."; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run->frame();
    }
    const std::string reason = "could not check (missing ']' in " + far + ")";
    // The row's value keeps the whole reason, 334 characters here: 32 before the server text, 301
    // of it and the closing bracket. The shortening is done when the row is drawn.
    EXPECT_EQ(value(s, "Check now"), reason);
    run->frame();
    const torv::UiDraw* shown = nullptr;
    for (const torv::UiDraw& d : run->log)
        if (d.kind == torv::UiDraw::Kind::Text && d.text.starts_with("could not check (")) shown = &d;
    ASSERT_NE(shown, nullptr);
    // The drawn text still has the start of the reason and its last letters with the bracket, so
    // the cut falls in the middle.
    EXPECT_TRUE(shown->text.ends_with("hhh)")) << shown->text;
    EXPECT_LT(shown->text.size(), reason.size());
    // The shortened text must end inside the screen's width, and, by the next check, begin to the
    // right of the row's label.
    EXPECT_LE(shown->x + shown->w, run->app().ui()->width);
    EXPECT_GT(shown->x, run->text("Check now")->x + torv::Ui::text_width("Check now", 1));
}

TEST(UpdateRows, ThePresenceRowsNeedAnApplicationId) {
    {
        // The status is switched on but no app_id is given, so neither row may appear. The block
        // ends this app before the next one is made.
        DiscRun run("[discord]\nstatus = on\n");
        SettingsScreen& s = run.open();
        EXPECT_EQ(row(s, "Discord"), nullptr);
        EXPECT_EQ(row(s, "Show what you're playing"), nullptr);
    }
    // Where presence is not supported there is nothing more to check, and the test ends as passed.
    if (!torv::platform::DiscordPresence::supported()) return;
    DiscRun run("[discord]\napp_id = 42\n");
    SettingsScreen& s = run.open();
    ASSERT_NE(row(s, "Show what you're playing"), nullptr);
    // An application id alone does not switch the status on.
    EXPECT_EQ(value(s, "Show what you're playing"), "No");
    // Two rows carry this label; row() finds the heading because it comes first.
    EXPECT_EQ(row(s, "Discord")->kind, PageRow::Kind::Heading);
    // The heading comes first, then the choice, then the status.
    std::vector<std::string> order;
    for (const PageRow& r : s.rows().rows)
        if (r.label == "Discord" || r.label == "Show what you're playing") order.push_back(r.label);
    EXPECT_EQ(order, (std::vector<std::string>{"Discord", "Show what you're playing", "Discord"}));
}

// ---- The disc and the images opened before

TEST(DiscPage, TheOpenDiscsFacts) {
    DiscRun run;
    SettingsScreen& s = run.open();
    const Disc* disc = run->app().disc();
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(value(s, "Disc"), disc->disc_info.title + ", ABCD-12345 v1.01");
    EXPECT_EQ(value(s, "Its files"), "not a tested release");
    EXPECT_EQ(value(s, "The image"), "complete");
    EXPECT_FALSE(row(s, "The image")->warn);
    EXPECT_EQ(value(s, "Version"), "Kelvara 0.1.0, engine 0.9.0");
    // The file name is appended directly, so data_dir() has to end in a separator.
    EXPECT_EQ(value(s, "Settings file"), run->app().data_dir() + "config.ini");
    EXPECT_EQ(row(s, "The last one could not be opened"), nullptr);
}

TEST(DiscPage, WithoutADiscOrRememberedImages) {
    DiscRun run({}, false);
    SettingsScreen& s = run.open();
    EXPECT_EQ(row(s, "Disc"), nullptr);
    EXPECT_EQ(row(s, "Discs opened before"), nullptr);
    EXPECT_NE(row(s, "Open a disc image"), nullptr);
    EXPECT_TRUE(s.known().empty());
}

TEST(DiscPage, TheImageInUseIsMarkedAndCrossDoesNothing) {
    DiscRun run;
    SettingsScreen& s = run.open();
    ASSERT_NE(row(s, "Discs opened before"), nullptr);
    // The config named no images: opening this one at launch was enough to put it on the list.
    const PageRow* r = row(s, "game.iso");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, "in use");
    EXPECT_EQ(r->cross_hint, "");
    EXPECT_FALSE(r->warn);
    r->on_cross();
    // Pressing Cross on the image in use must not ask for it to be opened again.
    EXPECT_EQ(run->app().pending_disc(), "");
}

TEST(DiscPage, MissingAddressedAndRecordLessImages) {
    TempDir other;
    const fs::path present = other / "other.iso";
    test::write_file(present, "not read");
    // Three kinds of remembered image: a path that does not exist, an address with "://", and a
    // file that exists but has no facts stored about it.
    DiscRun run("[game]\nrecent1 = /nowhere/gone.iso\nrecent2 = content://provider/doc.iso\nrecent3 = " +
                present.string() + "\n");
    std::vector<std::string> tested;
    SettingsScreen& s = run.open();
    // Filled once already on the first build; refill through the counting seam.
    s.set_path_exists([&tested](const std::string& path) {
        tested.push_back(path);
        return std::filesystem::exists(path);
    });
    ASSERT_TRUE(run->config().size() > 0);
    // Leaving the page and coming back refills the list.
    run->frame(ScreenHarness::press(PadButton::R1));
    run->frame(ScreenHarness::press(PadButton::L1));
    // The page refills in the frame it is entered and once more in the next, then never.
    run->frame();
    EXPECT_EQ(s.page(), SettingsScreen::kDiscPage);
    // An address is not a file path, so it must never reach the file test.
    for (const std::string& path : tested) EXPECT_EQ(path.find("://"), std::string::npos) << path;
    EXPECT_FALSE(tested.empty());
    // From here the count must stand still: the files are tested when the list is filled, not on
    // each drawn frame.
    const std::size_t tests_after_fill = tested.size();
    for (int i = 0; i < 5; ++i) run->frame();
    EXPECT_EQ(tested.size(), tests_after_fill) << "a frame tested the files again";

    const PageRow* gone = row(s, "gone.iso");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->value, "not found");
    EXPECT_TRUE(gone->warn);
    EXPECT_EQ(gone->cross_hint, "");
    gone->on_cross();
    EXPECT_EQ(run->app().pending_disc(), "");

    const PageRow* addressed = row(s, "doc.iso");
    ASSERT_NE(addressed, nullptr);
    EXPECT_FALSE(addressed->warn);
    EXPECT_EQ(addressed->cross_hint, "open");

    const PageRow* bare = row(s, "other.iso");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->value, "");
    EXPECT_EQ(bare->cross_hint, "open");
    bare->on_cross();
    EXPECT_EQ(run->app().pending_disc(), present.string());
    // Withdraws the request just made, so that the frame below does not act on it; other.iso holds
    // no disc image.
    run->app().request_disc("");

    // "off the list" still works on the missing one.
    ASSERT_TRUE(gone->on_square);
    // No frame has run since gone was looked up, so the pointer still holds. After the next frame
    // the row is looked up again.
    gone->on_square();
    run->frame();
    EXPECT_EQ(row(s, "gone.iso"), nullptr);
    EXPECT_EQ(run->config().find("/nowhere/gone.iso"), std::string::npos);
}

TEST(DiscPage, AThousandRememberedImagesOfMalformedTextAreDrawnWithoutHarm) {
    std::string config = "[game]\n";
    // Each name mixes several kinds of broken UTF-8: a byte that can never occur, a lead byte
    // followed by "(", and three-byte and four-byte sequences cut short.
    for (int i = 1; i <= 1000; ++i)
        config += "recent" + std::to_string(i) + " = /d/\xff\xc3(\xe2\x82 " + std::to_string(i) + "\xf0\x9f.iso\n";
    DiscRun run(config);
    SettingsScreen& s = run.open();
    EXPECT_FALSE(s.known().empty());
    std::size_t missing = 0;
    // Adds one for each image that does not exist, as the negated flag converts to 1 or 0.
    for (const SettingsScreen::Known& k : s.known()) missing += !k.exists;
    EXPECT_EQ(missing, s.known().size() - 1); // all but the image in use
    for (int i = 0; i < 40; ++i) run->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_FALSE(run->log.empty());
}

TEST(DiscPage, ATypedServerIsListedAndCurrentAndStartsInReadsHubOnly) {
    // The capital H in "Hub" is deliberate: only the lower-case word selects the home screen, so
    // this start value reads as "The game".
    DiscRun run("[online]\nserver = own-server\n[game]\nstart = Hub\n");
    SettingsScreen& s = run.open();
    EXPECT_EQ(value(s, "Internet server"), "own-server");
    EXPECT_EQ(value(s, "Starts in"), "The game");
    row(s, "Internet server")->step(1);
    run->frame();
    // Round the list back to "none".
    for (int i = 0; i < 3 && value(s, "Internet server") != "none"; ++i) {
        row(s, "Internet server")->step(1);
        run->frame();
    }
    EXPECT_EQ(value(s, "Internet server"), "none");
    EXPECT_EQ(run->app().settings().get("online", "server").value_or("<none>"), "");
    row(s, "Starts in")->step(1);
    run->frame();
    EXPECT_EQ(value(s, "Starts in"), "The home screen");
    EXPECT_NE(run->config().find("start = hub"), std::string::npos);
}

TEST(DiscPage, NoServerMeansNone) {
    DiscRun run;
    SettingsScreen& s = run.open();
    EXPECT_EQ(value(s, "Internet server"), "none");
}

// ---- Logs

TEST(DiscPage, WithoutAPreviousLogOnlyTheCurrentOneIsListedAndCopied) {
    DiscRun run;
    SettingsScreen& s = run.open();
    // The log rows need an open log file, so this is checked before looking for them.
    ASSERT_FALSE(torv::log_file::path().empty());
    EXPECT_NE(row(s, "Log of this session"), nullptr);
    EXPECT_EQ(row(s, "Log of the session before"), nullptr);
    ASSERT_NE(row(s, "Copy both logs"), nullptr);
    row(s, "Copy both logs")->on_cross();
    EXPECT_EQ(s.message().rfind("Copied (", 0), 0u) << s.message();
    EXPECT_FALSE(s.message_is_error());
}

TEST(CopiedLogs, SizeInWholeKilobytesPlusOne) {
    EXPECT_EQ(SettingsScreen::copied_note(0), "Copied (1 KB).");
    EXPECT_EQ(SettingsScreen::copied_note(1023), "Copied (1 KB).");
    // The size is divided by 1024, rounded down, and one is added: 1023 bytes give 0 + 1, 1024
    // give 1 + 1, and 4 MB give 4096 + 1.
    EXPECT_EQ(SettingsScreen::copied_note(1024), "Copied (2 KB).");
    EXPECT_EQ(SettingsScreen::copied_note(4u << 20), "Copied (4097 KB).");
}

TEST(CopiedLogs, EachReadableLogUnderItsName) {
    TempDir dir;
    test::write_file(dir / "kelv.log", "now\n");
    test::write_file(dir / "kelv.prev.log", "before");
    // Each log becomes a "--- name" line, its content and one more newline. "now" already ends in
    // a newline, hence the blank line after it; "before" does not, so it gets none.
    EXPECT_EQ(SettingsScreen::both_logs((dir / "kelv.log").string(), (dir / "kelv.prev.log").string()),
              "--- kelv.log\nnow\n\n--- kelv.prev.log\nbefore\n");
    // A log that cannot be read leaves nothing behind, not even its name line.
    EXPECT_EQ(SettingsScreen::both_logs((dir / "kelv.log").string(), (dir / "none.log").string()),
              "--- kelv.log\nnow\n\n");
    EXPECT_EQ(SettingsScreen::both_logs((dir / "a").string(), (dir / "b").string()), "");
    // Logs at their cap are copied whole.
    const std::string big(4u << 20, 'x');
    test::write_file(dir / "big.log", big);
    // The 13 extra bytes are the 12 of "--- big.log" with its newline, plus the newline after the
    // content. The empty second path adds nothing.
    EXPECT_EQ(SettingsScreen::both_logs((dir / "big.log").string(), "").size(), big.size() + 13);
}

} // namespace
} // namespace kelv
