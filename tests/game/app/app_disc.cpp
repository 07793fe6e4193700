// Discs reaching a running App: the command line, dropped files, the dialog's answer.

#include "game/app/app.h"
#include "engine/vfs/mod_install.h"
#include "tests/support/running_app.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <filesystem>
#include <thread>

using kelv::App;
using kelv::test::LogCapture;
using kelv::test::RunningApp;
using kelv::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The content goes into data/a.bin, whose length or text later shows which disc, or which mod, a
// read was served from.
fs::path make_disc(const TempDir& dir, const std::string& name, const std::string& content = "hello") {
    return kelv::test::make_game_iso(dir / name, kelv::test::full_disc({{"data/a.bin", content}}));
}

// Points the App's settings and data at `data`.
constexpr const char* kNotAnImage =
    "This file is not a disc image. Choose an .iso or .chd image made from your Pistaro 4 disc.";

// The trailing slash is needed because paths are built by plain concatenation, as in data_dir() +
// "mods". Call this before open_disc(), which saves config.ini in the data directory.
void keep_data_in(App& app, const TempDir& data) { app.use_data_dir(data.path().string() + "/"); }

// A screen whose worker keeps reading the disc's files until the screen goes.
class ReadingScreen : public kelv::Screen {
public:
    // The thread starts in the constructor's body, when vfs_, reads_ and stop_ are already
    // initialised. Starting it in the initialiser list would tie it to the order in which the
    // members are declared.
    explicit ReadingScreen(App& app) : vfs_(app.vfs()) {
        worker_ = std::thread([this] {
            while (!stop_) reads_ += vfs_->read("data/a.bin") ? 1 : 0;
        });
    }
    // The join makes sure no read is still running once the screen is gone. Destroying a
    // std::thread that was not joined would end the program.
    ~ReadingScreen() override {
        stop_ = true;
        worker_.join();
    }
    void update(App&, double) override {}
    void render(App&, torv::Ui&) override {}
    std::atomic<int> reads_{0};

private:
    // Borrowed from the App, not owned. The worker uses it without a lock on its lifetime, so the
    // screen must be destroyed before the App replaces its file system.
    torv::Vfs* vfs_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace

TEST(AppDisc, OpeningRemembersTheDiscOnce) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    App app;
    TempDir data;
    keep_data_in(app, data);
    // open_disc() returns the error text, and an empty string means success.
    ASSERT_EQ(app.open_disc(iso.string()), "");
    ASSERT_TRUE(app.disc());
    ASSERT_TRUE(app.vfs());
    // value_or turns a failed read into size 0, so the check fails cleanly instead of reading an
    // empty optional. The 5 is the length of "hello".
    EXPECT_EQ(app.vfs()->read("data/a.bin").value_or(std::vector<std::uint8_t>{}).size(), 5u);
    EXPECT_EQ(app.settings().get("game", "disc"), iso.string());
    EXPECT_EQ(app.settings().get("game", "recent1"), iso.string());
    auto record = app.disc_record(iso.string());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->serial, "ABCD_123.45");
    EXPECT_EQ(record->key, "ABCD-12345");
    EXPECT_EQ(record->title, "Unverified Pistaro 4 disc");
    EXPECT_EQ(record->files_digest.size(), 16u);
    const std::string saved = kelv::test::read_file(data / "config.ini");
    EXPECT_NE(saved.find("[disc_library]\n"), std::string::npos);
    // The flags keep the edition: "f" for the full game.
    EXPECT_EQ(record->edition, torv::platform::DiscEdition::full);
    EXPECT_NE(saved.find("|ABCD-12345|f|Unverified Pistaro 4 disc\n"), std::string::npos) << saved;

    // The same disc again with the same settings writes nothing.
    fs::remove(data / "config.ini");
    ASSERT_EQ(app.open_disc(iso.string()), "");
    // config.ini was removed just before, so any save would have brought it back.
    EXPECT_FALSE(fs::exists(data / "config.ini"));
}

TEST(AppDisc, ARefusedImageKeepsTheOpenDisc) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    // At 70000 bytes the file reaches past sector 16 (byte 32768), where an ISO 9660 image has its
    // first volume descriptor. What is found there is just not a descriptor.
    kelv::test::write_file(discs / "junk.iso", std::string(70000, 'x'));
    App app;
    TempDir data;
    keep_data_in(app, data);
    ASSERT_EQ(app.open_disc(iso.string()), "");
    kelv::Disc* before = app.disc();
    // The message names the file it is about.
    EXPECT_EQ(app.open_disc((discs / "junk.iso").string()), std::string("junk.iso: ") + kNotAnImage);
    // Comparing pointers shows that the open Disc object was left alone, not closed and opened
    // again.
    EXPECT_EQ(app.disc(), before);
    EXPECT_EQ(app.open_disc((discs / "none.iso").string()),
              "This file is not there: " + (discs / "none.iso").string() +
                  ". It may have been moved or renamed, or be on a drive that is not connected.");
    EXPECT_EQ(app.settings().get("game", "disc"), iso.string());
}

TEST(AppDisc, PathsThatCouldBreakTheSettingsFileAreNotRemembered) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    // Written as it is, this path would split into several lines of the settings file: the value
    // would end after "a", and a new [video] section would set msaa to 1.
    const fs::path odd = discs / "a\n[video]\nmsaa = 1\n].iso";
    fs::copy_file(iso, odd);
    App app;
    TempDir data;
    keep_data_in(app, data);
    app.settings() = torv::IniDocument::parse("[video]\nmsaa = 8\n");
    ASSERT_EQ(app.open_disc(odd.string()), "");
    // The damage would show only when the text is read back, so the settings are serialised and
    // parsed again. msaa must still be 8, and the disc, though open, must have left no path
    // behind.
    auto reread = torv::IniDocument::parse(app.settings().serialize());
    EXPECT_EQ(reread.get("video", "msaa"), "8");
    EXPECT_FALSE(reread.get("game", "disc"));
    EXPECT_FALSE(reread.get("game", "recent1"));

    // A bracket without a line break cannot start a section from inside a value, so this path is
    // remembered and survives the round trip.
    const fs::path bracket = discs / "b].iso";
    fs::copy_file(iso, bracket);
    ASSERT_EQ(app.open_disc(bracket.string()), "");
    EXPECT_EQ(torv::IniDocument::parse(app.settings().serialize()).get("game", "disc"), bracket.string());
}

TEST(AppDisc, DatabaseFailureIsLoggedOnce) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    App app;
    TempDir data;
    keep_data_in(app, data);
    ASSERT_EQ(app.open_disc(iso.string()), "");
    // Capturing starts after the disc is open, so the count covers just the two db() calls. Both
    // return null, and the second must not log the failure again.
    LogCapture log;
    EXPECT_EQ(app.db(), nullptr);
    EXPECT_EQ(app.db(), nullptr);
    EXPECT_EQ(log.count("Car database: This disc has no car database (specdb/)."), 1);
}

TEST(AppDisc, ModChangesRaiseTheGeneration) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    App app;
    TempDir data;
    keep_data_in(app, data);
    ASSERT_EQ(app.open_disc(iso.string()), "");
    const unsigned g = app.mods_generation();
    app.rescan_mods();
    app.set_mod_enabled("nosuch", false);
    app.set_mod_enabled("nosuch", false); // also when the switch does not change
    // One step for the rescan and one for each of the two switches. The mod need not exist: the
    // switch for "nosuch" is stored as "off" all the same.
    EXPECT_EQ(app.mods_generation(), g + 3);
    EXPECT_EQ(app.settings().get(app.vfs()->mods_section(), "nosuch"), "off");
}

TEST(AppDisc, DroppedDiscOpensNextFrameAndReplacesTheStack) {
    TempDir discs;
    auto first = make_disc(discs, "first.iso", "one");
    auto second = make_disc(discs, "second.iso", "two!");
    RunningApp run({first.string()});
    ASSERT_TRUE(run.up);
    ASSERT_TRUE(run.app.disc());
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), 2u); // the hub and the game

    // A screen reading the disc on its own thread while another disc arrives: it must be
    // gone before the old disc and file system are.
    run.app.push(std::make_unique<ReadingScreen>(run.app));
    run.frames(1);
    // The pushed screen joins the stack during the frame, on top of the hub and the game.
    ASSERT_EQ(run.app.screen_count(), 3u);
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    // The event carries a bare pointer to the text, so the string has to stay alive while event()
    // runs.
    std::string path = second.string();
    drop.drop.data = path.c_str();
    run.app.event(drop);
    run.frames(1);
    EXPECT_EQ(run.app.disc_error(), "");
    // Three screens became two: the new disc cleared the stack, the reading screen included, and a
    // fresh hub and game were put up.
    EXPECT_EQ(run.app.screen_count(), 2u);
    // "two!" has 4 bytes and the first disc's "one" has 3, so the size tells which disc is being
    // read.
    EXPECT_EQ(run.app.vfs()->read("data/a.bin").value_or(std::vector<std::uint8_t>{}).size(), 4u);

    // A mod archive over the hub opens the settings' mods page next frame.
    run.app.pop(); // leave the hub on top
    // Carries out the queued pop at once, without running a frame.
    run.app.apply_screen_changes();
    // No such file is written. The page opens on the strength of the name alone, and the
    // upper-case extension counts as well.
    std::string zip = (discs / "car.ZIP").string();
    drop.drop.data = zip.c_str();
    run.app.event(drop);
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), 2u);
    // The settings screen takes every file dropped while it reads the archive: leaving it
    // waits for that.
    run.app.pop();
    run.app.apply_screen_changes();
    ASSERT_EQ(run.app.screen_count(), 1u);

    // A refused disc keeps the old one and the stack.
    kelv::test::write_file(discs / "junk.iso", std::string(70000, 'x'));
    std::string junk = (discs / "junk.iso").string();
    drop.drop.data = junk.c_str();
    run.app.event(drop);
    run.frames(1);
    EXPECT_EQ(run.app.disc_error(), std::string("junk.iso: ") + kNotAnImage);
    EXPECT_EQ(run.app.screen_count(), 1u);
    // Still the 4 bytes of the second disc, so the refused image replaced neither the disc nor the
    // file system.
    EXPECT_EQ(run.app.vfs()->read("data/a.bin").value_or(std::vector<std::uint8_t>{}).size(), 4u);
    run.app.shutdown();
}

TEST(AppDisc, TheDialogAnswersFromTheEnvironmentInScriptedRuns) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    RunningApp run;
    ASSERT_TRUE(run.up);
    EXPECT_FALSE(run.app.disc());
    EXPECT_EQ(run.app.screen_count(), 0u);
    run.frames(1);
    ASSERT_EQ(run.app.screen_count(), 1u); // the setup screen
    // In a scripted run the dialog takes its answer from this variable, so no window has to be
    // operated.
    SDL_setenv_unsafe("KELV_DIALOG", iso.c_str(), 1);
    run.app.show_open_dialog();
    // The answer was taken during the call above, so the variable can go before the frame that
    // opens the disc. Left set, it would also answer dialogs in later tests of the same process.
    SDL_unsetenv_unsafe("KELV_DIALOG");
    run.frames(1);
    ASSERT_TRUE(run.app.disc());
    EXPECT_EQ(run.app.screen_count(), 2u);
    run.app.shutdown();
}

TEST(AppDisc, InstalledModArchiveIsListedAfterARescan) {
    TempDir discs;
    auto iso = make_disc(discs, "game.iso");
    App app;
    TempDir data;
    keep_data_in(app, data);
    ASSERT_EQ(app.open_disc(iso.string()), "");
    const std::string text = "[mod]\nname = Dropped\n";
    // The top folder gives the mod its id, with the space turned into an underscore, while mod.ini
    // gives the name shown. What lies under files/ takes the place of the disc file with the same
    // path.
    const auto zip = torv::write_zip({{"Dropped Mod/mod.ini", std::vector<std::uint8_t>(text.begin(), text.end())},
                                      {"Dropped Mod/files/data/a.bin", {'m', 'o', 'd'}}});
    kelv::test::write_file(discs / "dropped.zip", std::string(zip.begin(), zip.end()));
    std::string error;
    auto archive = torv::ZipArchive::open((discs / "dropped.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    // Installing takes two steps: the plan is made from the archive and the mods folder, then
    // carried out with the same folder and a separate staging folder. Each step reports failure
    // through its result and puts the reason in error.
    auto plan = torv::plan_mod_install(*archive, "dropped.zip", app.data_dir() + "mods", &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_TRUE(torv::install_mod_archive(*archive, *plan, app.data_dir() + "mods", app.data_dir() + "mods-staging",
                                          nullptr, &error))
        << error;
    app.rescan_mods();
    const auto mods = app.vfs()->mods();
    ASSERT_EQ(mods->size(), 1u);
    EXPECT_EQ((*mods)[0].id, "Dropped_Mod");
    EXPECT_EQ((*mods)[0].name, "Dropped");
    // The read now gives the mod's "mod" and not the disc's "hello", so the rescan also renewed
    // what the file system serves.
    const auto bytes = app.vfs()->read("data/a.bin");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "mod");
}
