/*
 * Runs the save library against real files in temporary folders. A SaveLibrary is built from a
 * folder and a flag; list() returns the saves newest first with a name, time, and either a state
 * or an error, and current() follows the marker file current.txt when the flag is true. Nearly all
 * file contents come from save_with_comment, and set_time fixes the order that list() must give.
 * The free functions read_save, same_save_file and base_name are tested on their own at the end.
 */
#include "engine/saves/save_library.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace torv::game {
namespace {

namespace fs = std::filesystem;

// The comment goes in as a raw token, so callers must encode spaces themselves, as in
// "Second%20career". A "-" stands for an empty comment.
std::string save_with_comment(const std::string& comment) {
    return "TORV-VXMODE 1\ncredits 10\nfcomment " + comment + "\nend\n";
}

// A larger seconds_ago makes an older file, counted back from a day before now. The cast returns
// the result to the file clock's own duration, which last_write_time takes.
void set_time(const fs::path& path, int seconds_ago) {
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(path, std::chrono::time_point_cast<fs::file_time_type::duration>(base - std::chrono::seconds(seconds_ago)));
}

std::string folder_of(const kelv::test::TempDir& dir) { return dir.path().string(); }

// Either kind of final slash is kept as it is. An empty folder must stay empty, since adding a
// slash would turn it into the root directory.
TEST(SaveLibrary, AFolderWithoutFinalSlashGetsOne) {
    EXPECT_EQ(SaveLibrary("/a/saves", true).folder(), "/a/saves/");
    EXPECT_EQ(SaveLibrary("/a/saves/", true).folder(), "/a/saves/");
    EXPECT_EQ(SaveLibrary("C:\\saves\\", true).folder(), "C:\\saves\\");
    EXPECT_EQ(SaveLibrary("", true).folder(), "");

    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "one.sav", save_with_comment("-"));
    const auto saves = SaveLibrary(folder_of(dir), false).list();
    ASSERT_EQ(saves.size(), 1u);
    // The path is the folder, the added slash and the file name, so this holds as long as the
    // temporary path itself doesn't end in a slash.
    EXPECT_EQ(saves[0].path, folder_of(dir) + "/one.sav");
}

TEST(SaveLibrary, TheMarkerNamesAFileOfTheFolder) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "career.sav", save_with_comment("-"));
    const SaveLibrary library(folder_of(dir), true);
    struct Case {
        const char* marker;
        std::string current;
    };
    // Spaces, carriage returns and newlines at the end are dropped, but a tab is not:
    // "career.sav\t" then names a file that doesn't exist. Markers with a folder part, blank
    // markers and markers for absent files give an empty path instead of an error.
    const Case cases[] = {
        {"career.sav\r\n", folder_of(dir) + "/career.sav"},
        {"career.sav  \n\n", folder_of(dir) + "/career.sav"},
        {"career.sav\t", ""},
        {"sub/career.sav", ""},
        {"..\\career.sav", ""},
        {"", ""},
        {"\r\n", ""},
        {"missing.sav", ""},
    };
    for (const auto& c : cases) {
        // The library object was made before this loop, so current() must read the marker again on
        // each call; a value kept from the constructor would fail here.
        kelv::test::write_file(dir / "current.txt", c.marker);
        EXPECT_EQ(library.current(), c.current) << c.marker;
    }
    kelv::test::write_file(dir / "current.txt", "career.sav\n");
    // The marker is valid at this point, so the empty result comes from the false flag alone.
    EXPECT_EQ(SaveLibrary(folder_of(dir), false).current(), "");
    fs::remove(dir / "current.txt");
    EXPECT_EQ(library.current(), "");
}

TEST(SaveLibrary, ListsSaveFilesNewestFirstWithTheirNames) {
    kelv::test::TempDir dir;
    // Six names test the filter. The extension matches in either letter case, and a bare ".sav"
    // counts; "longer.savx", "sav" without a dot and the directory "folder.sav" must be left out,
    // which leaves three.
    kelv::test::write_file(dir / "UPPER.SAV", save_with_comment("-"));
    kelv::test::write_file(dir / "lower.sav", save_with_comment("Second%20career"));
    kelv::test::write_file(dir / "longer.savx", save_with_comment("x"));
    kelv::test::write_file(dir / ".sav", save_with_comment("-"));
    kelv::test::write_file(dir / "sav", save_with_comment("-"));
    fs::create_directory(dir / "folder.sav");
    set_time(dir / "UPPER.SAV", 0);
    set_time(dir / "lower.sav", 100);
    set_time(dir / ".sav", 200);
    const auto saves = SaveLibrary(folder_of(dir), false).list();
    ASSERT_EQ(saves.size(), 3u);
    // An empty comment falls back to the file name without its extension, while "Second%20career"
    // is shown decoded. For ".sav" nothing would remain before the dot, so the whole name is used.
    EXPECT_EQ(saves[0].name, "UPPER");
    EXPECT_EQ(saves[1].name, "Second career");
    EXPECT_EQ(saves[2].name, ".sav");
    EXPECT_GT(saves[0].time, saves[1].time);
    EXPECT_GT(saves[1].time, saves[2].time);
    ASSERT_TRUE(saves[1].state);
    EXPECT_EQ(saves[1].state->credits, 10);
    EXPECT_EQ(saves[1].error, "");
}

// A save that can't be parsed keeps its place in the list with no state, an error text and a name
// taken from its file. Just the last extension is removed, so "a.sav.sav" is shown as "a.sav". In
// path order "a.sav" precedes it as the shorter prefix.
TEST(SaveLibrary, EqualTimesListInPathOrderAndUnreadableSavesStay) {
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "b.sav", save_with_comment("-"));
    kelv::test::write_file(dir / "a.sav", "TORV-VXMODE 2\nend\n");
    kelv::test::write_file(dir / "a.sav.sav", "not a save");
    for (const char* name : {"a.sav", "b.sav", "a.sav.sav"}) set_time(dir / name, 50);
    const auto saves = SaveLibrary(folder_of(dir), false).list();
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].path, folder_of(dir) + "/a.sav");
    EXPECT_EQ(saves[1].path, folder_of(dir) + "/a.sav.sav");
    EXPECT_EQ(saves[2].path, folder_of(dir) + "/b.sav");
    EXPECT_FALSE(saves[0].state);
    EXPECT_EQ(saves[0].error, "vxmode save: from a newer version (2)");
    EXPECT_EQ(saves[0].name, "a");
    EXPECT_EQ(saves[1].error, "vxmode save: not a VX mode save");
    EXPECT_EQ(saves[1].name, "a.sav");
    EXPECT_TRUE(saves[2].state);
}

TEST(SaveLibrary, AnUnlistableFolderListsNothing) {
    kelv::test::TempDir dir;
    EXPECT_TRUE(SaveLibrary(folder_of(dir) + "/absent", true).list().empty());
    EXPECT_EQ(SaveLibrary(folder_of(dir) + "/absent", true).current(), "");
}

// The error text is replaced on failure and left untouched on success, so callers must test the
// returned state and not the text. A null pointer is accepted when the reason isn't wanted.
TEST(ReadSave, GivesTheReasonAndLeavesTheErrorOnSuccess) {
    kelv::test::TempDir dir;
    std::string error = "kept";
    const std::string missing = folder_of(dir) + "/none.sav";
    EXPECT_FALSE(read_save(missing, &error));
    EXPECT_EQ(error, "no save at " + missing);
    EXPECT_FALSE(read_save(missing, nullptr));

    // "zz" has no hex digit, which makes the parser throw std::invalid_argument instead of a
    // FormatError. read_save must turn that into a missing state too. The text is checked only for
    // being non-empty because its wording belongs to the standard library. The car line has to
    // come first, or "owned" would be refused for lack of a car.
    kelv::test::write_file(dir / "hex.sav", "TORV-VXMODE 1\ncar 1 A 0 - -\nowned zz\nend\n");
    EXPECT_FALSE(read_save(folder_of(dir) + "/hex.sav", &error));
    EXPECT_FALSE(error.empty());

    kelv::test::write_file(dir / "good.sav", save_with_comment("ok"));
    error = "kept";
    const auto state = read_save(folder_of(dir) + "/good.sav", &error);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->comment, "ok");
    EXPECT_EQ(error, "kept");
}

// Compares the texts with backslashes read as slashes and does no other path clean-up:
// "/s/./a.sav" differs from "/s/a.sav". Two empty paths are not the same file, so "no save" never
// matches "no save".
TEST(SameSaveFile, EquatesSlashesNotLetterCases) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"C:\\saves\\a.sav", "C:/saves/a.sav", true},
        {"/s/a.sav", "/s/a.sav", true},
        {"/s/a.sav", "/s/A.sav", false},
        {"/s/./a.sav", "/s/a.sav", false},
        {"/s/a.sav", "/s/a.sav/", false},
        {"", "", false},
        {"", "/s/a.sav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_save_file(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Whichever separator comes last decides, even when both kinds are mixed. Without a separator the
// whole text is the name, and a final one leaves an empty name.
TEST(BaseName, TakesThePartAfterTheLastSlashOrBackslash) {
    EXPECT_EQ(base_name("/a/b/c.sav"), "c.sav");
    EXPECT_EQ(base_name("C:\\a\\c.sav"), "c.sav");
    EXPECT_EQ(base_name("a\\b/c"), "c");
    EXPECT_EQ(base_name("a/b\\c"), "c");
    EXPECT_EQ(base_name("plain"), "plain");
    EXPECT_EQ(base_name("dir/"), "");
}

} // namespace
} // namespace torv::game
