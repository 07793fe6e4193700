// The car database screen's read on its task of its own while a mod archive dropped on the
// window installs through the settings screen and the mods are rescanned on the main thread.
// Also run under ThreadSanitizer (scripts/tsan.sh), where a race between the two fails it.

#include "engine/vfs/vfs.h"
#include "game/menu_catalogue/car_database.h"
#include "game/screens/car_catalog.h"
#include "game/screens/database_screen.h"
#include "game/screens/screens.h"
#include "game/screens/settings/settings_screen.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/screen_harness.h"
#include "tests/support/zip_builder.h"
#include "tests/tool/fixture_discs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace kelv {
namespace {

using test::ScreenHarness;

ScreenTable screens() {
    return {{"setup", [](App&, const ScreenArgs&) -> ScreenPtr { return std::make_unique<test::CallScreen>(); }},
            {"settings", [](App& app, const ScreenArgs& a) { return make_settings_screen(app, a.page, a.path); }}};
}

TEST(DatabaseScreenThreads, AZipDroppedDuringTheReadInstallsAndRescansBesideIt) {
    if (!test::require_program("xorriso")) GTEST_SKIP();
    // Declared before the App, whose end waits for the task; the task ends once `installed`
    // is set, also when an assertion leaves early.
    std::atomic<bool> installed{false};
    std::atomic<long> reads{0}, saw_mod{0};
    ScreenHarness h{{}, {}, &screens};
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{installed};
    const std::string disc = test::named_disc("catalogue", test::game_files(test::CatalogueDisc{}.files())).string();
    ASSERT_EQ(h.app().open_disc(disc), "");
    torv::Vfs* vfs = h.app().vfs();
    ASSERT_NE(vfs, nullptr);

    // The disc's own catalogue, read after the task has read through the file system for as
    // long as the install and the rescan take.
    DatabaseSource source;
    source.build = [vfs, config = disc_menus_config(h.app(), "boot"), &installed, &reads, &saw_mod] {
        while (!installed.load()) {
            (void)vfs->read("projects/vxmode/vxmode.adc");
            (void)vfs->list_dir("projects");
            if (vfs->read("dropped/extra.txt")) ++saw_mod;
            // Held while walked: the snapshot may be replaced meanwhile.
            const auto mods = vfs->mods();
            for (const torv::ModInfo& m : *mods) (void)m.id.size();
            ++reads;
        }
        return std::make_unique<menu::CarDatabase>([vfs](const std::string& path) { return vfs->read(path); }, config);
    };
    Screen* database = &h.open(make_database_screen(h.app(), std::move(source)));
    ASSERT_TRUE(h.text("Reading the car database..."));
    while (reads.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(saw_mod.load(), 0);

    test::TempDir dir;
    const std::filesystem::path archive = dir / "dropped.zip";
    test::write_file(archive, test::build_zip({.entries = {{.name = "dropped/mod.ini", .data = "[mod]\nname = Dropped\n"},
                                                          {.name = "dropped/files/dropped/extra.txt", .data = "extra"}}}));
    h.drop(archive.string());
    SettingsScreen* settings = nullptr;
    bool done = false;
    for (int i = 0; i < 4000 && !done; ++i) {
        h.frame();
        if (!settings) settings = dynamic_cast<SettingsScreen*>(h.app().top());
        done = settings && !settings->job() && !settings->message().empty();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done) << "the archive was not installed";
    EXPECT_FALSE(settings->message_is_error()) << settings->message();
    EXPECT_TRUE(std::filesystem::is_regular_file(h.data_dir() / "mods" / "dropped" / "mod.ini"));
    bool listed = false;
    const auto mods = vfs->mods();
    for (const torv::ModInfo& m : *mods) listed = listed || m.id == "dropped";
    EXPECT_TRUE(listed);
    // The task is still reading, and a pass begun after the rescan finds the mod's file.
    const long before = reads.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reads.load() < before + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(reads.load(), before + 2);
    EXPECT_GT(saw_mod.load(), 0);
    installed = true;

    // Back on the database screen, its catalogue read over the new file set.
    for (int i = 0; i < 5 && h.app().top() != database; ++i) h.frame(ScreenHarness::press(torv::PadButton::Triangle));
    ASSERT_EQ(h.app().top(), database);
    for (int i = 0; i < 6000 && h.text("Reading the car database..."); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
    EXPECT_TRUE(h.text("Alpha Turbo")) << "the catalogue did not arrive";
}

} // namespace
} // namespace kelv
