// A menu runtime over a whole synthetic disc image opened the way the program opens one,
// read through the file namespace with a mod folder laid over it.

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

// Assembles a start script whose StartRoot onLoad records `tag`. Two scripts that differ only in
// the tag let a test tell from the log which file was loaded.
std::string recording_script(const std::string& name, const std::string& tag) {
    return assemble_adch("MODULE_DEFINE StartRoot x\nFUNCTION_DEFINE onLoad(c)\n  VARIABLE_PUSH main record 1\n  EVAL\n"
                         "  STRING_CONST \"" + tag + "\"\n  CALL 1\n  POP\nend\nSET_STATE 0\n",
                         name);
}

// Both callbacks hold a reference to `vfs`, so it must outlive the runtime. Reads and listings go
// through the same namespace, which makes a mod's files visible to both.
std::unique_ptr<menu::Runtime> runtime_over(const torv::Vfs& vfs) {
    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    kelv::menu::install_menu_libraries();
    return std::make_unique<menu::Runtime>([&vfs](const std::string& path) { return vfs.read(path); },
                                           std::move(config));
}

// Runs the same start project twice, first from the disc alone and then with a mod that replaces
// its script.
TEST(MenuRuntimeOverDisc, BootsTheDiscsMenusAndRunsAModsScript) {
    // The test ends here when xorriso is not there.
    if (!require_program("xorriso")) return;
    TempDir dir;
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(layout_button("Go", 10, 10, 40, 20));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {LayoutWidget("Window"), start_page}).text(), false},
        {"projects/start/start.adc", recording_script("start", "disc"), true},
    };
    const std::filesystem::path iso = make_game_iso(dir / "game.iso", full_disc(files));
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    ASSERT_NE(disc, nullptr);
    // The namespace takes a plain pointer to the volume, so `disc` has to stay alive as long as
    // `vfs` does.
    torv::Vfs vfs(disc->volume.get());

    std::vector<std::string> log;
    {
        auto rt = runtime_over(vfs);
        // Must come before the project starts, because the script calls record from onLoad.
        define_recorder(*rt, "record", log);
        // Asking for the first project also boots the runtime: the common project is there
        // afterwards without a call to boot().
        const std::string first = rt->first_project();
        EXPECT_EQ(first, "start");
        ASSERT_NE(rt->common_project(), nullptr);
        EXPECT_NE(rt->common_page("Cursor"), nullptr);
        rt->start_project(first, "");
        // StartRoot holds a plain Window and a RootWindow, and just the RootWindow is opened as a
        // page.
        ASSERT_EQ(rt->pages().size(), 1u);
        EXPECT_EQ(rt->pages()[0]->name, "StartPage");
        EXPECT_EQ(rt->focused(), rt->pages()[0]->child("Go").get());
        EXPECT_EQ(log, std::vector<std::string>{"disc"});
    }

    // What lies under the mod's "files" folder takes the same path in the namespace, so this file
    // hides projects/start/start.adc of the disc.
    make_mod(dir / "mods", "menus", "", {{"files/projects/start/start.adc", recording_script("start", "mod")}});
    vfs.scan_mods((dir / "mods").string(), nullptr);
    // Drops the "disc" entry, so that the final check sees the second runtime's script alone.
    log.clear();
    auto rt = runtime_over(vfs);
    define_recorder(*rt, "record", log);
    rt->start_project(rt->first_project(), "");
    EXPECT_EQ(log, std::vector<std::string>{"mod"});
}

// A module name is looked up in the disc and the mods, not in the host's file system.
TEST(MenuRuntimeOverDisc, ModuleNamesReachOnlyTheNamespace) {
    TempDir dir;
    // A real script at this place makes the test meaningful: a name that got out of the namespace
    // would find it and load it.
    write_file(dir / "outside.adc", assemble_adch("NIL_CONST\nPOP\n", "outside"));
    write_file(dir / "mods" / "m" / "files" / "menus" / "inside.adc", assemble_adch("NIL_CONST\nPOP\n", "inside"));
    MemoryVolume disc(std::vector<VolumeFile>{{"projects/a/a.adc", "disc script"}});
    torv::Vfs vfs(disc.volume.get());
    vfs.scan_mods((dir / "mods").string(), nullptr);
    auto rt = runtime_over(vfs);
    EXPECT_EQ(rt->load_module("///projects/a/a"), "disc script");
    EXPECT_TRUE(rt->load_module("menus/inside").has_value());
    const std::string outside = (dir / "outside").string();
    // Tries the absolute path, climbing with "..", and the mod's own host path. Of the mod, only
    // the part after "files" is a name, as "menus/inside" shows.
    for (const std::string& name : {outside, "/" + outside, std::string("../outside"), std::string("menus/../../outside"),
                                    std::string("projects/a/../../../outside"), std::string("mods/m/files/menus/inside"),
                                    std::string("..")}) {
        EXPECT_EQ(rt->load_module(name), std::nullopt) << name;
    }
    rt->boot();
    // Requiring a name that cannot be found must not throw, and must leave no module of that name
    // in the root.
    EXPECT_NO_THROW(rt->vm().require(outside));
    EXPECT_EQ(rt->vm().root->find("outside"), nullptr);
}

} // namespace
} // namespace kelv::test
