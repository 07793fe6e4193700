/*
 * Runs user_data_dir, write_save and set_aside_save against real files in a temporary folder. The
 * fixture fixes the environment for each test, and two seam functions answer for the host's base
 * and preference folders through the file-level strings g_base and g_pref_asked. Failures are made
 * by locking: a locked file cannot be renamed or replaced but leaves room for new files beside it,
 * while a locked folder refuses those as well. Results are judged by what is on disk afterwards
 * and by the error string, which has to keep its old text on success.
 */
#include "engine/third_game_saves/host_saves.h"

#include "engine/third_game_saves/text_save.h"
#include "tests/support/immutable_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL_error.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <time.h>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using torv::game::FolderSources;
using torv::game::GameState;

// FolderSources takes plain function addresses, which cannot carry state, so the seams share these
// strings with the tests.
std::string g_base;
std::string g_pref_asked;
std::string base_seam() { return g_base; }
std::string pref_seam(const char* org, const char* app) {
    g_pref_asked = std::string(org) + "/" + app;
    return "/pref/folder/";
}
const FolderSources kSeam{&base_seam, &pref_seam};

class HostSaves : public ::testing::Test {
protected:
    // The strings outlive a test, so they are cleared before the next one. tz_ is already
    // constructed when SetUp runs, so tzset picks up the TZ value it has set.
    void SetUp() override {
        g_base.clear();
        g_pref_asked.clear();
        tzset(); // the stamps are read in UTC
    }
    std::string at(const std::string& name) const { return (dir_.path() / name).string(); }

    // Declared first because the initialisers of data_, home_ and xdg_ call dir_.path(); members
    // are built in declaration order.
    kelv::test::TempDir dir_;
    kelv::test::ScopedEnv data_{"TORV_DATA_DIR", (dir_.path() / "data").string()};
    kelv::test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    kelv::test::ScopedEnv xdg_{"XDG_DATA_HOME", (dir_.path() / "xdg").string()};
    kelv::test::ScopedEnv tz_{"TZ", "UTC"};
};

GameState some_state(std::int64_t credits) {
    GameState state;
    state.credits = credits;
    state.player = "Ann";
    return state;
}

// A missing end separator is added, and a backslash counts as one, so "C:\saves\" gets no slash. A
// relative value stays relative: "rel" becomes "rel/".
TEST_F(HostSaves, TheVariableNamesTheFolder) {
    struct Case {
        const char* value;
        const char* folder;
    };
    const Case cases[] = {
        {"/data/saves", "/data/saves/"},
        {"/data/saves/", "/data/saves/"},
        {"C:\\saves\\", "C:\\saves\\"},
        {"rel", "rel/"},
    };
    for (const Case& c : cases) {
        kelv::test::ScopedEnv env("TORV_DATA_DIR", c.value);
        EXPECT_EQ(torv::game::user_data_dir(kSeam), c.folder);
    }
    // Shows that the preference folder was not even asked for while the variable gave an answer.
    EXPECT_TRUE(g_pref_asked.empty());
}

TEST_F(HostSaves, WithoutTheVariableAPortableFolderOrThePreferenceFolder) {
    // Overrides the value the fixture gave the variable, so that the fallbacks below are reached.
    kelv::test::ScopedEnv empty("TORV_DATA_DIR", "");
    const std::string apps = at("Applications") + "/";
    const std::string resources = apps + "Torvane.app/Contents/Resources/";
    fs::create_directories(resources);
    g_base = resources;

    EXPECT_EQ(torv::game::user_data_dir(kSeam), "/pref/folder/");
    EXPECT_EQ(g_pref_asked, "Torvane/Torvane");

    kelv::test::write_file(resources + "portable.ini", "");
    EXPECT_EQ(torv::game::user_data_dir(kSeam), resources); // the base folder itself
    kelv::test::write_file(apps + "portable.ini", "");
    // Both marker files exist by now, so this checks the order of the search: the folder holding
    // Torvane.app is preferred to Resources inside it.
    EXPECT_EQ(torv::game::user_data_dir(kSeam), apps); // beside the bundle wins

    const std::string plain = at("plain") + "/";
    kelv::test::write_file(plain + "portable.ini", "");
    g_base = plain;
    EXPECT_EQ(torv::game::user_data_dir(kSeam), plain);
    g_base.clear();
    EXPECT_EQ(torv::game::user_data_dir(kSeam), "/pref/folder/");
    // A source may come without a preference function; the null pointer must not be called.
    const FolderSources none{&base_seam, nullptr};
    EXPECT_EQ(torv::game::user_data_dir(none), "");
}

TEST_F(HostSaves, AnEmptyPathIsNoSaveFile) {
    std::string error;
    EXPECT_FALSE(torv::game::write_save("", some_state(1), &error));
    EXPECT_EQ(error, "no save file");
    // The error pointer is optional, so a failure has to check it before writing the message.
    EXPECT_FALSE(torv::game::write_save("", some_state(1), nullptr));
}

TEST_F(HostSaves, ASaveGoesThroughItsTemporaryFile) {
    fs::create_directories(at("saves"));
    const std::string path = at("saves/a.sav");
    // A leftover from an interrupted save must be replaced; appending to it or refusing because it
    // exists would fail the content check below.
    kelv::test::write_file(at("saves/a.sav.tmp"), "stale");
    std::string error = "untouched";
    ASSERT_TRUE(torv::game::write_save(path, some_state(5), &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(kelv::test::read_file(path), torv::game::save_to_text(some_state(5)));
    EXPECT_FALSE(fs::exists(at("saves/a.sav.tmp")));
    EXPECT_EQ(torv::game::load_from_text(kelv::test::read_file(path)).credits, 5);
}

// Locking the file and not its folder lets the temporary file be written and makes just the last
// step, the rename, fail. The player is left with the old save and the full new text in a.sav.tmp.
TEST_F(HostSaves, AFailedRenameLeavesTheOldSaveAndTheNewText) {
    const std::string path = at("a.sav");
    kelv::test::write_file(path, "old save");
    kelv::test::Immutable locked(path);
    ASSERT_TRUE(locked.ok());
    std::string error;
    EXPECT_FALSE(torv::game::write_save(path, some_state(6), &error));
    EXPECT_EQ(error, "cannot rename to " + path + ": " + SDL_GetError());
    // Without this, the comparison above would also pass if SDL had given no reason at all.
    EXPECT_NE(error, "cannot rename to " + path + ": ");
    EXPECT_EQ(kelv::test::read_file(path), "old save");
    EXPECT_EQ(kelv::test::read_file(path + ".tmp"), torv::game::save_to_text(some_state(6)));
}

TEST_F(HostSaves, AnUnwritableFolderKeepsTheOldSave) {
    fs::create_directories(at("locked"));
    const std::string path = at("locked/a.sav");
    kelv::test::write_file(path, "old save");
    {
        kelv::test::Immutable locked(at("locked"));
        ASSERT_TRUE(locked.ok());
        std::string error;
        EXPECT_FALSE(torv::game::write_save(path, some_state(7), &error));
        EXPECT_EQ(error, "cannot write " + path + ".tmp");
    }
    EXPECT_EQ(kelv::test::read_file(path), "old save");
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    std::string error;
    // write_save does not create a missing parent folder; it reports the temporary file it could
    // not open.
    EXPECT_FALSE(torv::game::write_save(at("missing/a.sav"), some_state(7), &error));
    EXPECT_EQ(error, "cannot write " + at("missing/a.sav") + ".tmp");
}

// 2024-01-31 23:59:59 UTC.
constexpr std::time_t kLastOfJanuary = 1706745599;

// The chosen second makes a wrong zone or month visible: one hour east of UTC the stamp would read
// 20240201-005959, and a month counted from zero would give 00.
TEST_F(HostSaves, AnUnreadableSaveMovesToAFreeStampedName) {
    const std::string path = at("a.sav");
    const std::string base = path + ".unreadable-20240131-235959";
    kelv::test::write_file(path, "broken 1");
    std::string error = "untouched";
    EXPECT_EQ(torv::game::set_aside_save(path, kLastOfJanuary, &error), base);
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(kelv::test::read_file(base), "broken 1");

    // A second bad save in the same second must not replace the first, so the name gets a number,
    // starting at 2.
    kelv::test::write_file(path, "broken 2");
    EXPECT_EQ(torv::game::set_aside_save(path, kLastOfJanuary, &error), base + "-2");
    EXPECT_EQ(kelv::test::read_file(base + "-2"), "broken 2");
    EXPECT_EQ(kelv::test::read_file(base), "broken 1");
}

TEST_F(HostSaves, WithEveryNameTakenNothingMoves) {
    const std::string path = at("a.sav");
    const std::string base = path + ".unreadable-20240131-235959";
    kelv::test::write_file(path, "broken");
    fs::create_directories(base); // a folder takes a name too
    // The plain name and the suffixes 2 to 999 make 999 candidates, all of them taken here.
    for (int n = 2; n <= 999; ++n) kelv::test::write_file(base + "-" + std::to_string(n), "");
    std::string error;
    EXPECT_EQ(torv::game::set_aside_save(path, kLastOfJanuary, &error), "");
    EXPECT_EQ(error, "no free name for " + base);
    EXPECT_EQ(kelv::test::read_file(path), "broken");

    // Freeing the highest number shows that 999 itself is still tried.
    fs::remove(base + "-999");
    EXPECT_EQ(torv::game::set_aside_save(path, kLastOfJanuary, &error), base + "-999");
}

// The locked file cannot be renamed, but its folder accepts a new one, so the content is copied to
// the stamped name. That counts as success: the name is returned, error is left alone and the
// original stays in place.
TEST_F(HostSaves, AFileThatCannotMoveIsCopied) {
    const std::string path = at("a.sav");
    kelv::test::write_file(path, "broken");
    kelv::test::Immutable locked(path);
    ASSERT_TRUE(locked.ok());
    std::string error = "untouched";
    const std::string moved = torv::game::set_aside_save(path, kLastOfJanuary, &error);
    EXPECT_EQ(moved, path + ".unreadable-20240131-235959");
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(kelv::test::read_file(moved), "broken");
    EXPECT_EQ(kelv::test::read_file(path), "broken");
}

// With the folder locked, the copy has nowhere to go either, so the caller gets a message with
// both paths and the original is still readable.
TEST_F(HostSaves, AFileThatCanNeitherMoveNorCopySaysWhy) {
    fs::create_directories(at("locked"));
    const std::string path = at("locked/a.sav");
    kelv::test::write_file(path, "broken");
    kelv::test::Immutable locked(at("locked"));
    ASSERT_TRUE(locked.ok());
    std::string error;
    EXPECT_EQ(torv::game::set_aside_save(path, kLastOfJanuary, &error), "");
    const std::string candidate = path + ".unreadable-20240131-235959";
    EXPECT_EQ(error, "cannot move " + path + " to " + candidate + ": " + SDL_GetError());
    EXPECT_NE(std::string(SDL_GetError()), "");
    EXPECT_EQ(kelv::test::read_file(path), "broken");
}

} // namespace
