/*
 * Checks how a menu set ties a flow file to its numbered page files and resolves a page name to a
 * flow page, a scene and a page index. Files come from a reader function; MapFiles supplies one
 * that counts reads, which is how the tests show that a scene is loaded once and that a failure is
 * remembered. Hooks live in a table shared by the whole process, so tests that change it hold a
 * HookGuard.
 */
#include "engine/third_game_menus/menu_set.h"

#include "engine/base/error.h"
#include "engine/third_game_menus/menu_patches.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/third_game_menus/menu_page_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using namespace kelv::test;
using torv::menu::MenuScene;
using torv::menu::flow::MenuSet;
using torv::menu::flow::menu_patches;

// A reader over a map of files that counts the calls for each path.
struct MapFiles {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::map<std::string, int> calls;
    // The returned function keeps a pointer to this object, so the MapFiles must stay in place and
    // outlive any set using the reader. Files added later are visible through it.
    torv::VfsReadFn reader() {
        return [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // Counted before the lookup, so reads of absent files show up as well.
            ++calls[path];
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Flow pages: "home" in scene 0, "back" in scene 0xFFFF (-1), "deep" in scene 3, "lost" in 9.
std::vector<std::uint8_t> flow_file() {
    MblWriter w(kMblFull, 4);
    // The item comes first because the page refers to it by the returned value.
    const std::uint32_t item = w.item("go", {"", "", "", "deep"}, 0, 0, {});
    w.page(0, "home", 0, {}, {item});
    w.page(1, "back", 0xFFFF, {}, {});
    w.page(2, "deep", 3, {}, {});
    // quick_files has no page file for scene 9, which makes "lost" a flow page whose scene cannot
    // be loaded.
    w.page(3, "lost", 9, {}, {});
    return w.finish();
}

// In quick1 "home" comes second, so its expected index 1 cannot be confused with its flow index 0.
// "title" has no flow page, and "back" is in no page file.
MapFiles quick_files() {
    MapFiles f;
    f.files["menu/quick.mbl"] = flow_file();
    f.files["menu/us/quick1.pmb"] = pmb_file({{"title", {FixElement{"t"}}, {}}, {"home", {FixElement{"h"}}, {}}});
    f.files["menu/us/quick3.pmb"] = pmb_file({{"deep", {FixElement{"d"}}, {}}});
    return f;
}

// Puts the table's hooks back when the test ends.
struct HookGuard {
    // Copied on construction, so the guard must be declared before a test touches the table.
    // Restoring also matters for lifetime: hooks that capture a test's locals by reference would
    // otherwise dangle after it returns.
    torv::menu::flow::MenuPatches saved = menu_patches();
    ~HookGuard() { menu_patches() = saved; }
};

TEST(MenuSet, MissingFlowFileThrows) {
    MapFiles f;
    try {
        MenuSet set(f.reader(), "quick", "us");
        ADD_FAILURE() << "no throw";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "cannot read menu/quick.mbl");
    }
    // The file now exists but is too short to parse; that is the same exception type as a missing
    // one.
    f.files["menu/quick.mbl"] = {1, 2, 3};
    EXPECT_THROW(MenuSet(f.reader(), "quick", "us"), torv::FormatError);
}

TEST(MenuSet, PathsAndPageLookups) {
    MapFiles f = quick_files();
    MenuSet set(f.reader(), "quick", "us");
    EXPECT_EQ(set.pmb_path(1), "menu/us/quick1.pmb");
    // Path building puts the number in as it is. Replacing scenes 0 and -1 by 1 happens in the
    // page lookup, not here.
    EXPECT_EQ(set.pmb_path(-2), "menu/us/quick-2.pmb");
    EXPECT_EQ(set.flow.pages.size(), 4u);

    const MenuSet::PageRef home = set.page("home"); // scene 0 uses scene 1
    ASSERT_NE(home.flow_page, nullptr);
    EXPECT_EQ(home.flow_page->name, "home");
    // Comparing pointers shows that both calls return the same loaded scene.
    EXPECT_EQ(home.scene, set.scene(1));
    EXPECT_EQ(home.page, 1);

    const MenuSet::PageRef back = set.page("back"); // scene -1 uses scene 1, not in it
    ASSERT_NE(back.flow_page, nullptr);
    EXPECT_EQ(back.scene, set.scene(1));
    EXPECT_EQ(back.page, -1);

    // A name without a flow page is still searched for in scene 1, so it can have a scene and an
    // index while flow_page is null.
    const MenuSet::PageRef title = set.page("title"); // only in scene 1
    EXPECT_EQ(title.flow_page, nullptr);
    ASSERT_NE(title.scene, nullptr);
    EXPECT_EQ(title.scene->name, "menu/us/quick1.pmb");
    EXPECT_EQ(title.page, 0);

    const MenuSet::PageRef deep = set.page("deep");
    ASSERT_NE(deep.scene, nullptr);
    EXPECT_EQ(deep.scene->name, "menu/us/quick3.pmb");
    EXPECT_EQ(deep.page, 0);

    const MenuSet::PageRef nothing = set.page("nothing");
    EXPECT_EQ(nothing.flow_page, nullptr);
    EXPECT_EQ(nothing.page, -1);
    // One read serves the lookups of "home", "back" and "title" and the direct scene(1) calls.
    EXPECT_EQ(f.calls["menu/us/quick1.pmb"], 1);
    EXPECT_EQ(f.calls["menu/quick.mbl"], 1);
}

TEST(MenuSet, MissingAndBadPageFilesAreRemembered) {
    LogCapture log;
    MapFiles f = quick_files();
    std::vector<std::uint8_t> bad = pmb_file({{"x", {FixElement{"x"}}, {}}});
    bad.resize(24);
    f.files["menu/us/quick4.pmb"] = bad;
    MenuSet set(f.reader(), "quick", "us");
    // The second lookup must neither read nor log again, as the counts of 1 below show.
    EXPECT_EQ(set.page("lost").scene, nullptr);
    EXPECT_EQ(set.page("lost").page, -1);
    EXPECT_EQ(f.calls["menu/us/quick9.pmb"], 1);
    EXPECT_EQ(log.count("menu: cannot load [menu/us/quick9.pmb]"), 1u);

    // A file that exists but does not parse is also remembered as null. Its message has the path
    // and then the reason, unlike the "cannot load" form for an absent file.
    EXPECT_EQ(set.scene(4), nullptr);
    EXPECT_EQ(set.scene(4), nullptr);
    EXPECT_EQ(f.calls["menu/us/quick4.pmb"], 1);
    EXPECT_EQ(log.count_containing("menu: menu/us/quick4.pmb: "), 1);
}

TEST(MenuSet, HooksSeeTheSetAndAThrowingSceneHookKeepsTheScene) {
    HookGuard guard;
    LogCapture log;
    std::vector<std::string> seen;
    // Receives the parsed flow file and may edit it. Its own read goes through the same counting
    // reader, which explains one of the two quick1 reads expected below.
    menu_patches().mbl_patch = [&](const std::string& name, const torv::VfsReadFn& read, torv::menu::MblFile& file) {
        seen.push_back("flow " + name);
        EXPECT_TRUE(read("menu/us/quick1.pmb").has_value());
        file.pages[0].name = "renamed";
    };
    menu_patches().scene_patch = [&](const std::string& name, std::int32_t n, const MenuSet& set, MenuScene* scene) {
        seen.push_back("scene " + name + " " + std::to_string(n) + " " + set.language);
        scene->file.pages[0].name = "patched";
        // Thrown after the edit, so the test can tell that the changed scene is kept and the error
        // merely logged.
        throw std::runtime_error("hook failed");
    };
    MapFiles f = quick_files();
    // Built after both hooks are in the table, since the constructor already reads the flow file.
    MenuSet set(f.reader(), "quick", "us");
    EXPECT_EQ(set.page("home").flow_page, nullptr); // renamed by the flow hook
    EXPECT_NE(set.page("renamed").flow_page, nullptr);
    MenuScene* one = set.scene(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->file.pages[0].name, "patched");
    EXPECT_EQ(set.scene(1), one);
    EXPECT_EQ(f.calls["menu/us/quick1.pmb"], 2); // the flow hook's read and one load
    // The scene hook ran once, although lookups and direct calls both reach scene 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"flow quick", "scene quick 1 us"}));
    EXPECT_EQ(log.count("menu: menu/us/quick1.pmb: hook failed"), 1u);
}

TEST(MenuSet, WithoutHooksOnlyTheReaderRuns) {
    HookGuard guard;
    menu_patches() = {};
    MapFiles f = quick_files();
    MenuSet set(f.reader(), "quick", "us");
    ASSERT_NE(set.scene(1), nullptr);
    ASSERT_NE(set.scene(3), nullptr);
    // Comparing the whole map also proves that no other path was requested.
    EXPECT_EQ(f.calls, (std::map<std::string, int>{{"menu/quick.mbl", 1}, {"menu/us/quick1.pmb", 1}, {"menu/us/quick3.pmb", 1}}));
}

TEST(MenuSet, VfsReaderReadsTheFileSystem) {
    MemoryVolume volume({{"menu/quick.mbl", bytes_text(flow_file())},
                         {"menu/us/quick1.pmb", bytes_text(pmb_file({{"home", {FixElement{"h"}}, {}}}))}});
    torv::Vfs vfs(volume.volume.get());
    MenuSet set(torv::menu::flow::vfs_reader(vfs), "quick", "us");
    EXPECT_EQ(set.page("home").page, 0);
    // An absent file gives an empty optional instead of an exception, the same answer MapFiles
    // gives.
    EXPECT_FALSE(torv::menu::flow::vfs_reader(vfs)("menu/none.mbl").has_value());
}

} // namespace
