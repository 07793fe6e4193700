/*
 * Exercises the choice of save folder, the copying of one save folder to another, and a library of
 * saves with its names, files and current.txt marker. Each fixture test works in its own temporary
 * folder, with the environment and the chosen folder pointed into it. Most tests lay out files,
 * run one library call and compare the resulting tree, marker and error text. The last part checks
 * how a file of unknown kind finds its reader.
 */
#include "engine/third_game_saves/save_folder.h"

#include "engine/third_game_saves/host_saves.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "engine/third_game_saves/writable_save_library.h"
#include "tests/support/immutable_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sha256sum.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_console_saves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace torv::game {
namespace {

namespace fs = std::filesystem;
using kelv::test::read_file;
using kelv::test::write_file;

// Every test keeps the data folder and the save folder inside its own temporary folder; the
// guard fails a test that left them pointing anywhere else.
class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override { set_save_folder(root() + "chosen"); }
    void TearDown() override {
        // Searching back from position 0 can match only at the start, so this asks whether the
        // path begins with the temporary root.
        EXPECT_EQ(user_data_dir().rfind(root(), 0), 0u) << user_data_dir();
        EXPECT_EQ(save_folder().rfind(root(), 0), 0u) << save_folder();
        // The choice outlives the fixture, so it is cleared here or the next test in the process
        // would inherit it.
        set_save_folder("");
    }
    std::string root() const { return dir_.path().string() + "/"; }
    std::string at(const std::string& name) const { return root() + name; }

    // Must come first: the environment values below are built from its path. Members are destroyed
    // in reverse order, so the folder also outlasts them.
    kelv::test::TempDir dir_;
    kelv::test::ScopedEnv data_{"TORV_DATA_DIR", (dir_.path() / "data").string()};
    kelv::test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    kelv::test::ScopedEnv xdg_{"XDG_DATA_HOME", (dir_.path() / "xdg").string()};
};

GameState state_named(const std::string& comment, std::int64_t credits = 100) {
    GameState state;
    state.credits = credits;
    state.comment = comment;
    return state;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the test goes on and
// fails again at its own checks.
void write_state(const std::string& path, const GameState& state) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(write_save(path, state));
}

// Every path under a folder, relative to it.
std::set<std::string> tree_of(const fs::path& folder) {
    std::set<std::string> paths;
    // The iterator throws on a folder that does not exist, so a missing folder counts as an empty
    // tree.
    if (!fs::exists(folder)) return paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.insert(fs::relative(entry.path(), folder).string());
    return paths;
}

// --- Folder choice ---

TEST_F(SaveFolderTest, TheChoiceGetsASeparatorAndAnEmptyTextClearsIt) {
    set_save_folder("/data/vx");
    EXPECT_EQ(save_folder(), "/data/vx/");
    EXPECT_TRUE(save_folder_chosen());
    // A closing backslash already counts as a separator, so no slash is added.
    set_save_folder("D:\\vx\\");
    EXPECT_EQ(save_folder(), "D:\\vx\\");
    set_save_folder("");
    EXPECT_FALSE(save_folder_chosen());
    // Without a choice the save folder falls back to the data folder.
    EXPECT_EQ(save_folder(), at("data") + "/");
    EXPECT_EQ(save_folder(), user_data_dir());
}

// --- Copying ---

class CopyTest : public SaveFolderTest {
protected:
    void SetUp() override {
        // The base version must run first, as it points the save folder into the temporary root.
        SaveFolderTest::SetUp();
        // The set mixes what a copy must tell apart: extensions in both cases, a file that is no
        // save, one folder that is still within reach and, in old/x, one that is too deep.
        write_file(dir_ / "src/saves/a.sav", "A");
        write_file(dir_ / "src/saves/B.SAV", "BB");
        write_file(dir_ / "src/saves/notes.txt", "notes");
        write_file(dir_ / "src/saves/old/c.sav", "CCC");
        write_file(dir_ / "src/saves/old/x/d.sav", "D");
        write_file(dir_ / "src/replays/one.vx3replay", "r1");
        write_file(dir_ / "src/replays/two.VX3REPLAY", "r2");
        write_file(dir_ / "src/replays/three.vx3replay", "r3");
    }
};

TEST_F(CopyTest, AnEmptyFolderTextCopiesNothing) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"", at("dst")}, {at("src"), ""}, {"", ""}}) {
        const auto copy = copy_save_folder(from, to);
        EXPECT_EQ(copy.saves, 0);
        EXPECT_EQ(copy.replays, 0);
        // Having nothing to copy is a success, not a failure.
        EXPECT_TRUE(copy.ok);
    }
    EXPECT_FALSE(fs::exists(dir_ / "dst"));
    EXPECT_EQ(tree_of(dir_.path()).count("saves"), 0u);
}

TEST_F(CopyTest, CopiesTwoLevelsAndCountsByExtension) {
    const auto copy = copy_save_folder(at("src"), at("dst"));
    EXPECT_TRUE(copy.ok);
    // The three are a.sav, B.SAV and old/c.sav. notes.txt is copied but not counted, and
    // old/x/d.sav lies a level too deep.
    EXPECT_EQ(copy.saves, 3);
    EXPECT_EQ(copy.replays, 3);
    const std::set<std::string> expected = {"saves",
                                            "saves/a.sav",
                                            "saves/B.SAV",
                                            "saves/notes.txt",
                                            "saves/old",
                                            "saves/old/c.sav",
                                            "replays",
                                            "replays/one.vx3replay",
                                            "replays/two.VX3REPLAY",
                                            "replays/three.vx3replay"};
    // Even the folder old/x is absent, so the depth limit leaves no empty folder behind.
    EXPECT_EQ(tree_of(dir_ / "dst"), expected);
    // Without the program only the content check is dropped; the counts and the tree have been
    // checked by now.
    if (!kelv::test::require_program("sha256sum")) return;
    for (const auto& name : expected) {
        if (fs::is_directory(dir_ / "dst" / name)) continue;
        const auto digest = kelv::test::sha256sum_of(dir_ / "dst" / name);
        // Guards the comparison below: two failed runs that both gave an empty text would
        // otherwise pass as equal.
        ASSERT_EQ(digest.size(), 64u) << name;
        EXPECT_EQ(digest, kelv::test::sha256sum_of(dir_ / "src" / name)) << name;
    }
}

TEST_F(CopyTest, AKindTheDestinationHasIsSkippedWhole) {
    // One file is enough to make the saves folder exist, and then none of the source's saves is
    // merged in. Replays are judged on their own and still copied.
    write_file(dir_ / "dst/saves/mine.sav", "mine");
    // The closing slashes must make no difference to the result.
    const auto copy = copy_save_folder(at("src/"), at("dst/"));
    EXPECT_TRUE(copy.ok);
    EXPECT_EQ(copy.saves, 0);
    EXPECT_EQ(copy.replays, 3);
    EXPECT_EQ(tree_of(dir_ / "dst/saves"), std::set<std::string>{"mine.sav"});
    EXPECT_EQ(read_file(dir_ / "dst/replays/two.VX3REPLAY"), "r2");
}

TEST_F(CopyTest, AFileOfTheKindsNameCountsAsTaken) {
    // A plain file where the replays folder would go blocks that kind too, and it must not be
    // replaced.
    write_file(dir_ / "dst/replays", "a file");
    const auto copy = copy_save_folder(at("src"), at("dst"));
    EXPECT_TRUE(copy.ok);
    EXPECT_EQ(copy.saves, 3);
    EXPECT_EQ(copy.replays, 0);
    EXPECT_EQ(read_file(dir_ / "dst/replays"), "a file");
}

TEST_F(CopyTest, AFailureInTheMiddleRemovesEverythingItMade) {
    write_file(dir_ / "dst/keep.txt", "keep");
    // Taken over the whole temporary root, so parents left behind outside dst would show up as
    // well.
    const auto before = tree_of(dir_.path());
    // The destination's own parent is missing too: the copy makes it and must take it away.
    for (const std::string& to : {at("dst"), at("new/deeper/dst")}) {
        int copies = 0;
        // Stands in for the copying of one file. It works normally until the second replay, where
        // it leaves a half-written file and reports failure, so the clean-up must also remove a
        // target that was never finished.
        const auto copy = copy_save_folder(at("src"), to, [&](const std::string& from, const std::string& target) {
            // The counter moves only for replay sources, because the right side of the condition
            // is skipped for others.
            if (from.find("/replays/") != std::string::npos && ++copies == 2) {
                write_file(target, "half");
                return false;
            }
            return host_copy_file(from, target);
        });
        EXPECT_FALSE(copy.ok) << to;
        EXPECT_EQ(copy.saves, 0) << to;
        EXPECT_EQ(copy.replays, 0) << to;
        // Two calls out of three replays: the copy gives up at the first failure.
        EXPECT_EQ(copies, 2) << to;
        EXPECT_EQ(tree_of(dir_.path()), before) << to;
    }
}

TEST_F(CopyTest, AnUnwritableDestinationFailsAndLeavesItAlone) {
    fs::create_directories(dir_ / "dst");
    kelv::test::Immutable lock(dir_ / "dst");
    // If the lock did not take hold, the copy would succeed and the test would prove nothing about
    // failures.
    ASSERT_TRUE(lock.ok());
    const auto copy = copy_save_folder(at("src"), at("dst"));
    EXPECT_FALSE(copy.ok);
    EXPECT_EQ(copy.saves + copy.replays, 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "dst"));
}

TEST_F(CopyTest, ADestinationInsideTheSourceStopsAtTheDepthLimit) {
    // The destination lies within the source's saves, so the copy can meet its own output, and the
    // depth limit is what ends it. The number of saves is left unchecked; the replays lie outside
    // and stay three.
    const auto copy = copy_save_folder(at("src"), at("src/saves/inner"));
    EXPECT_TRUE(copy.ok);
    EXPECT_EQ(copy.replays, 3);
    EXPECT_TRUE(fs::exists(dir_ / "src/saves/inner/saves/a.sav"));
    EXPECT_TRUE(fs::exists(dir_ / "src/saves/inner/replays/one.vx3replay"));
}

// --- Same folder ---

TEST_F(SaveFolderTest, SameFolderByTextLinkAndDocumentTree) {
    fs::create_directories(dir_ / "real");
    // The two names differ as text, so only looking at the folder behind the link can show that
    // they are the same.
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    fs::create_directories(dir_ / "other");
    const std::string tree = "content://com.android.externalstorage.documents/tree/primary%3AVX";
    std::string tree_back = tree;
    // Turns the slash before "tree" into a backslash. In an ordinary path the two are equal, but
    // in a document tree text they are not.
    tree_back[tree_back.find("/tree/")] = '\\';
    // A closing separator is ignored, while letter case counts. An empty text names no folder, so
    // it is not even the same as another empty text.
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"/a/b", "/a/b/", true},
        {"D:\\x", "D:/x/", true},
        {"D:\\x", "D:/y/", false},
        {"/a/B", "/a/b", false},
        {at("real"), at("link/"), true},
        {at("real"), at("other"), false},
        {tree, tree + "/", true},
        {tree, tree_back, false},
        {"", "", false},
        {"", "/a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_save_folder(c.a, c.b), c.same) << c.a << " | " << c.b;
}

// --- Library folders ---

TEST_F(SaveFolderTest, RegionFoldersUnderTheSaveFolder) {
    set_save_folder(at("s"));
    // America has no folder of its own and uses saves directly; the other two regions tested get a
    // subfolder.
    EXPECT_EQ(WritableSaveLibrary::user_dir("us"), at("s/saves/"));
    EXPECT_EQ(WritableSaveLibrary::user_dir("jp"), at("s/saves/jp/"));
    EXPECT_EQ(WritableSaveLibrary::user_dir(Region::Europe), at("s/saves/eu/"));
    // A value outside the enumeration is treated as America.
    EXPECT_EQ(WritableSaveLibrary::user_dir(static_cast<Region>(7)), WritableSaveLibrary::user_dir(Region::America));
    EXPECT_EQ(SaveLibrary("/x", true).folder(), "/x/");
    // The old save is looked for in the data folder, even though another save folder is chosen
    // here.
    EXPECT_EQ(WritableSaveLibrary::legacy_path(), at("data") + "/vxmode.sav");
}

TEST_F(SaveFolderTest, MigrationCopiesTheLegacySaveAndItsTwin) {
    const std::string legacy = WritableSaveLibrary::legacy_path();
    // A library folder that already exists stops the migration. Otherwise the files found are
    // copied, and the marker names the old save, or its twin if that is the only one.
    const struct {
        bool legacy, twin, folder_exists;
        int count;
        const char* marker;
    } cases[] = {
        {true, true, true, 0, nullptr},
        {true, true, false, 2, "vxmode.sav\n"},
        {false, true, false, 1, "vxmode_2.sav\n"},
        {true, false, false, 1, "vxmode.sav\n"},
        {false, false, false, 0, nullptr},
    };
    int round = 0;
    for (const auto& c : cases) {
        // Clears the files of the round before, which would otherwise count in this one.
        fs::remove_all(at("data"));
        if (c.legacy) write_state(legacy, state_named("first"));
        if (c.twin) write_state(at("data/vxmode_2.sav"), state_named("second"));
        // A fresh name for each round (lib0, lib1 and so on), because an existing folder changes
        // the outcome.
        const std::string folder = at("lib" + std::to_string(round++));
        if (c.folder_exists) fs::create_directories(folder);
        WritableSaveLibrary library(folder, true);
        EXPECT_EQ(library.migrate(legacy), c.count) << folder;
        if (c.marker) {
            EXPECT_EQ(read_file(folder + "/current.txt"), c.marker);
        } else {
            EXPECT_FALSE(fs::exists(folder + "/current.txt"));
        }
        // Copied files plus the marker, if there is one: two saves give three entries. A folder
        // that was never made gives zero.
        EXPECT_EQ(tree_of(folder).size(), static_cast<std::size_t>(c.count + (c.marker ? 1 : 0))) << folder;
    }
}

TEST_F(SaveFolderTest, TheTwinOfANameWithoutADotEndsInTwo) {
    // The only dot is in the folder's name, which must not be taken for an extension. So the
    // suffix goes at the end of the file name: career becomes career_2. The contents are no real
    // saves, which shows that migrating does not parse them.
    write_file(dir_ / "old.d/career", "one");
    write_file(dir_ / "old.d/career_2", "two");
    write_file(dir_ / "old.d/career.d_2", "wrong twin");
    WritableSaveLibrary library(at("lib"), true);
    EXPECT_EQ(library.migrate(at("old.d/career")), 2);
    EXPECT_EQ(read_file(dir_ / "lib/career_2"), "two");
    EXPECT_FALSE(fs::exists(dir_ / "lib/career.d_2"));
}

TEST_F(SaveFolderTest, MigrationSkipsFoldersNamedLikeSaves) {
    // A directory with the old save's name is not a save. The twin is then the only file copied
    // and becomes the current one.
    fs::create_directories(at("data/vxmode.sav"));
    write_state(at("data/vxmode_2.sav"), state_named("second"));
    WritableSaveLibrary library(at("lib"), true);
    EXPECT_EQ(library.migrate(WritableSaveLibrary::legacy_path()), 1);
    EXPECT_EQ(library.current(), at("lib/vxmode_2.sav"));
}

TEST_F(SaveFolderTest, ALibraryCopyCarriesTheMarkerOver) {
    write_state(at("other/one.sav"), state_named("one"));
    write_state(at("other/Two.SAV"), state_named("two"));
    write_file(dir_ / "other/notes.txt", "notes");
    // Neither this folder nor the text file above may be counted or copied, although the folder
    // has a save's extension.
    fs::create_directories(dir_ / "other/folder.sav");
    write_file(dir_ / "other/current.txt", "Two.SAV\n");
    WritableSaveLibrary library(at("mine"), true);
    EXPECT_EQ(library.copy_library(at("other")), 2u);
    EXPECT_EQ(tree_of(dir_ / "mine"), (std::set<std::string>{"one.sav", "Two.SAV", "current.txt"}));
    EXPECT_EQ(library.current(), at("mine/Two.SAV"));
    // The second run finds the library already filled and copies nothing.
    EXPECT_EQ(library.copy_library(at("other")), 0u);

    WritableSaveLibrary untracked(at("plain"), false);
    EXPECT_EQ(untracked.copy_library(at("other/")), 2u);
    // The saves arrive, but a library made with false does not take the marker over.
    EXPECT_FALSE(fs::exists(dir_ / "plain/current.txt"));
}

// --- Names ---

TEST(SaveNames, FileStems) {
    // Characters unfit for a file name become underscores one for one, then dots and spaces are
    // trimmed from both ends. "../up" first turns into ".._up" and then into "_up". If nothing is
    // left, the stem is "save". Bytes of UTF-8 text pass unchanged. The explicit length 7 keeps
    // the zero byte in the string, and "\x7f" is a literal of its own because the d and e after it
    // would be read as hex digits.
    const struct {
        std::string name, stem;
    } cases[] = {
        {"Career", "Career"},
        {". . ..", "save"},
        {"", "save"},
        {"..", "save"},
        {"a:b?c", "a_b_c"},
        {"tab\there", "tab_here"},
        {"x/y\\z*\"<>|", "x_y_z_____"},
        {std::string("nul\0end", 7), "nul_end"},
        {"\x7f" "del", "\x7f" "del"},
        {"  .hidden. ", "hidden"},
        {"caf\xc3\xa9 \xe3\x81\x82", "caf\xc3\xa9 \xe3\x81\x82"},
        {"../up", "_up"},
    };
    for (const auto& c : cases) EXPECT_EQ(WritableSaveLibrary::file_stem(c.name), c.stem) << c.name;
}

TEST_F(SaveFolderTest, APathKeepsTheSavesOwnFile) {
    WritableSaveLibrary library(at("lib"), true);
    write_state(at("lib/Run.sav"), state_named("Run"));
    // Run.sav is taken, and numbering starts at 2.
    EXPECT_EQ(library.path_for("Run", ""), at("lib/Run 2.sav"));
    // The second argument is the save's present file, which does not count as taken by another
    // save.
    EXPECT_EQ(library.path_for("Run", at("lib/Run.sav")), at("lib/Run.sav"));
    // Other.sav is not what blocks the name, so Run.sav still counts as taken.
    EXPECT_EQ(library.path_for("Run", at("lib/Other.sav")), at("lib/Run 2.sav"));
    EXPECT_EQ(library.path_for("New", ""), at("lib/New.sav"));
}

TEST_F(SaveFolderTest, AStemWithAllNumbersTakenHasNoPath) {
    WritableSaveLibrary library(at("lib"), true);
    write_file(dir_ / "lib/Full.sav", "");
    // Together with Full.sav this makes 999 files, which uses up the numbers 2 to 999.
    for (int n = 2; n <= 999; ++n) write_file(dir_ / ("lib/Full " + std::to_string(n) + ".sav"), "");
    EXPECT_EQ(library.path_for("Full", ""), "");
    // The save's own file is still found at the very last number.
    EXPECT_EQ(library.path_for("Full", at("lib/Full 999.sav")), at("lib/Full 999.sav"));
    std::string error;
    EXPECT_FALSE(library.create(state_named(""), "Full", nullptr, &error));
    EXPECT_EQ(error, "no free name for Full");
    // The failed create left no file behind, not even a partial one.
    EXPECT_EQ(tree_of(dir_ / "lib").size(), 999u);
}

TEST_F(SaveFolderTest, UniqueNamesFitTheLimit) {
    WritableSaveLibrary library(at("lib"), true);
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    // A free name is just cut to the limit, here from 20 bytes to 16.
    EXPECT_EQ(library.unique_name(twenty, 16, ""), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(library.unique_name("", 16, ""), "GAME");
    write_state(at("lib/one.sav"), state_named("ABCDEFGHIJKLMNOP"));
    write_state(at("lib/two.sav"), state_named("GAME"));
    // "é" is two bytes: at 13-14 a cut to 14 bytes ends right after it, at 15-16 a cut to 16
    // ends inside it.
    const std::string accent_late = "ABCDEFGHIJKLMNO\xc3\xa9XY";
    const std::string accent_mid = "ABCDEFGHIJKLM\xc3\xa9XYZW";
    // This comment is exactly 16 bytes (13 letters, two for the accent, one X), so it takes the
    // name that accent_mid gives when cut.
    write_state(at("lib/three.sav"), state_named("ABCDEFGHIJKLM\xc3\xa9X"));
    // A number must fit within the limit as well, so the name is cut to 14 bytes before " 2" is
    // added. A cut inside the accent drops the whole character: accent_late keeps 15 letters, and
    // accent_mid keeps 13 and gets " 2". Leaving out one.sav makes its own name free again.
    const struct {
        std::string name, leave_out, result;
    } cases[] = {
        {twenty, "", "ABCDEFGHIJKLMN 2"},
        {twenty, at("lib/one.sav"), "ABCDEFGHIJKLMNOP"},
        {"", "", "GAME 2"},
        {"Free", "", "Free"},
        {accent_late, "", "ABCDEFGHIJKLMNO"},
        {accent_mid, "", "ABCDEFGHIJKLM 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(library.unique_name(c.name, 16, c.leave_out), c.result) << c.name;
    // With GAME and GAME 2 both taken, the search goes on to the next number.
    write_state(at("lib/four.sav"), state_named("GAME 2"));
    EXPECT_EQ(library.unique_name("", 16, ""), "GAME 3");
    // No " N" fits a limit of one byte: the name itself comes back within the limit.
    EXPECT_EQ(library.unique_name("", 1, ""), "G");
}

TEST_F(SaveFolderTest, AllNumberedNamesTakenGivesTheNameBack) {
    WritableSaveLibrary library(at("lib"), false);
    write_state(at("lib/0.sav"), state_named("Full"));
    // The names compared are the comments stored in the saves; the files themselves are called
    // 2.sav, 3.sav and so on.
    for (int n = 2; n <= 999; ++n) write_state(at("lib/" + std::to_string(n) + ".sav"), state_named("Full " + std::to_string(n)));
    // Where path_for gives an empty text, this returns the wanted name although it is a duplicate.
    EXPECT_EQ(library.unique_name("Full", 16, ""), "Full");
    // Leaving out one save frees its number, and the search finds that gap.
    EXPECT_EQ(library.unique_name("Full", 16, at("lib/500.sav")), "Full 500");
}

// --- Saves in a library ---

TEST_F(SaveFolderTest, ACreatedSaveListsAndLoads) {
    WritableSaveLibrary library(WritableSaveLibrary::user_dir("us"), true);
    std::string path;
    // The name passed in replaces the state's own comment. The file name must do without the
    // colon, but the stored name keeps it.
    ASSERT_TRUE(library.create(state_named("ignored", 777), "My: Career", &path));
    EXPECT_EQ(path, at("chosen/saves/My_ Career.sav"));
    const auto saves = library.list();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].path, path);
    EXPECT_EQ(saves[0].name, "My: Career");
    ASSERT_TRUE(saves[0].state);
    EXPECT_EQ(saves[0].state->credits, 777);
    EXPECT_EQ(WritableSaveLibrary::display_name(*saves[0].state, path), "My: Career");
    // A save without a comment is shown by its file name, less the extension.
    EXPECT_EQ(WritableSaveLibrary::display_name(state_named(""), path), "My_ Career");
}

TEST_F(SaveFolderTest, ACopyInsideTheLibraryGetsANumber) {
    WritableSaveLibrary library(at("lib"), true);
    std::string first;
    ASSERT_TRUE(library.create(state_named("", 5), "Weekend run", &first));
    std::string second;
    ASSERT_TRUE(library.copy(first, &second));
    EXPECT_EQ(second, at("lib/Weekend run 2.sav"));
    const auto copied = read_save(second, nullptr);
    ASSERT_TRUE(copied);
    // The number goes into the stored name as well as the file name, so the two saves can be told
    // apart in a list.
    EXPECT_EQ(copied->comment, "Weekend run 2");
    EXPECT_EQ(copied->credits, 5);

    std::string error;
    EXPECT_FALSE(library.copy(at("lib/missing.sav"), nullptr, &error));
    EXPECT_EQ(error, "no save at " + at("lib/missing.sav"));
}

TEST_F(SaveFolderTest, RenamingMovesTheFileAndTheMarker) {
    WritableSaveLibrary library(at("lib"), true);
    std::string path;
    ASSERT_TRUE(library.create(state_named("", 9), "Old", &path));
    ASSERT_TRUE(library.set_current(path));
    std::string moved;
    ASSERT_TRUE(library.rename(path, "New", &moved));
    EXPECT_EQ(moved, at("lib/New.sav"));
    EXPECT_FALSE(fs::exists(path));
    // The marker holds a bare file name and a line end, not a path, and follows the save to its
    // new name.
    EXPECT_EQ(read_file(dir_ / "lib/current.txt"), "New.sav\n");
    EXPECT_EQ(library.current(), moved);
    EXPECT_EQ(read_save(moved, nullptr)->credits, 9);

    // "New." and "New" lead to the save's own file: it stays, nothing is removed.
    std::string same;
    ASSERT_TRUE(library.rename(moved, "New.", &same));
    EXPECT_EQ(same, moved);
    EXPECT_TRUE(fs::exists(moved));
    // The file name is unchanged, yet the new name with its dot is stored, so the file was
    // rewritten in place.
    EXPECT_EQ(read_save(moved, nullptr)->comment, "New.");
    EXPECT_EQ(tree_of(dir_ / "lib"), (std::set<std::string>{"New.sav", "current.txt"}));

    // A given state is stored instead of the file's.
    const GameState other = state_named("x", 42);
    // Only the credits come from the given state; its comment "x" gives way to the new name.
    ASSERT_TRUE(library.rename(moved, "Given", &same, &other));
    EXPECT_EQ(read_save(same, nullptr)->credits, 42);
    EXPECT_EQ(read_save(same, nullptr)->comment, "Given");
}

TEST_F(SaveFolderTest, AFailedRenameLeavesTheFileAndTheMarker) {
    WritableSaveLibrary library(at("lib"), true);
    std::string path;
    ASSERT_TRUE(library.create(state_named("", 3), "Kept", &path));
    ASSERT_TRUE(library.set_current(path));
    const std::string before = read_file(path);
    std::string error;
    {
        // With the folder locked the new file cannot be created. The braces end the lock before
        // the test makes another folder there.
        kelv::test::Immutable lock(dir_ / "lib");
        ASSERT_TRUE(lock.ok());
        EXPECT_FALSE(library.rename(path, "Elsewhere", nullptr, nullptr, &error));
    }
    // The failing path ends in .tmp, so a save is first written under a temporary name beside its
    // target.
    EXPECT_EQ(error, "cannot write " + at("lib/Elsewhere.sav") + ".tmp");
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(library.current(), path);

    // A directory named like a save must be refused as no save, and must still be there
    // afterwards.
    fs::create_directories(dir_ / "lib/folder.sav");
    error.clear();
    EXPECT_FALSE(library.rename(at("lib/folder.sav"), "F", nullptr, nullptr, &error));
    EXPECT_EQ(error, "no save at " + at("lib/folder.sav"));
    EXPECT_TRUE(fs::is_directory(dir_ / "lib/folder.sav"));
}

TEST_F(SaveFolderTest, RemoveDeletesTheFile) {
    WritableSaveLibrary library(at("lib"), true);
    std::string path;
    ASSERT_TRUE(library.create(state_named(""), "Gone", &path));
    EXPECT_TRUE(library.remove(path));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SaveFolderTest, MarkersThatAreEmptyHugeOrOutsideAreIgnored) {
    WritableSaveLibrary library(at("lib"), true);
    write_state(at("lib/real.sav"), state_named(""));
    // This save really exists, so the markers that point to it are turned down for leading out of
    // the library, not because the file is absent.
    write_state(at("outside.sav"), state_named(""));
    // The third marker is 1,048,576 letters without a line end. The outside paths come relative,
    // absolute and with a backslash.
    const std::string cases[] = {"", "\n", std::string(1 << 20, 'a'), "../outside.sav\n", at("outside.sav"),
                                 "..\\outside.sav"};
    for (const auto& marker : cases) {
        write_file(dir_ / "lib/current.txt", marker);
        EXPECT_EQ(library.current(), "") << marker.substr(0, 40);
    }
}

TEST_F(SaveFolderTest, AnUntrackedLibraryWritesNoMarker) {
    WritableSaveLibrary library(at("lib"), false);
    write_state(at("lib/real.sav"), state_named(""));
    // Reports success although nothing is written, so callers need not ask whether the library
    // keeps a marker.
    EXPECT_TRUE(library.set_current(at("lib/real.sav")));
    EXPECT_FALSE(fs::exists(dir_ / "lib/current.txt"));
    // A marker that is already there is not read either.
    write_file(dir_ / "lib/current.txt", "real.sav\n");
    EXPECT_EQ(library.current(), "");
}

// --- Reading any save ---

class ReadAnySave : public SaveFolderTest {
protected:
    std::shared_ptr<VxData> data_ = kelv::test::console_save_data(1);
};

// Returns a fixed text when no FormatError comes, so a test that expects an error cannot pass on a
// call that went through.
std::string thrown(const std::function<void()>& run) {
    try {
        run();
    } catch (const FormatError& e) {
        return e.what();
    }
    return "nothing thrown";
}

TEST_F(ReadAnySave, TextSavesGoToTheTextReaderAndTheRestToTheImport) {
    EXPECT_EQ(thrown([&] { read_any_save(at("missing.sav"), *data_); }), "cannot read " + at("missing.sav"));
    // All eleven characters are needed to reach the text reader, whose errors begin with "vxmode
    // save: ". With the last letter missing, the file goes to the console import and fails there
    // with another message.
    write_file(dir_ / "eleven", "TORV-VXMODE");
    write_file(dir_ / "ten", "TORV-VXMOD");
    EXPECT_EQ(thrown([&] { read_any_save(at("eleven"), *data_); }).rfind("vxmode save: ", 0), 0u);
    const std::string console = thrown([&] { read_any_save(at("ten"), *data_); });
    EXPECT_NE(console, "nothing thrown");
    EXPECT_NE(console.rfind("vxmode save: ", 0), 0u) << console;

    write_state(at("text.sav"), state_named("text", 1234));
    EXPECT_EQ(read_any_save(at("text.sav"), *data_).credits, 1234);

    const GameState state = kelv::test::console_vx_state(data_, 3);
    const auto payload = export_ps2_save(state, *data_);
    // A bare payload has no container and an extension that says nothing, yet it must still be
    // recognised and read.
    write_file(dir_ / "bare.bin", std::string(payload.begin(), payload.end()));
    EXPECT_EQ(read_any_save(at("bare.bin"), *data_).credits, state.credits);

    fs::create_directories(dir_ / "folder.sav");
    // A folder is accepted as a path, but without a console save in it the read must end in an
    // error and not return an empty state.
    EXPECT_NE(thrown([&] { read_any_save(at("folder.sav"), *data_); }), "nothing thrown");
}

} // namespace
} // namespace torv::game
