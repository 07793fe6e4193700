// A list page of a synthetic disc image, opened the way the program opens one and read
// through the file namespace, walked with the Runtime's keys.

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/game/menu_widgets/behaviour_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

// Builds a disc image with a start project, opens it, and lets the Runtime read its files through
// the Vfs. The start script's onLoad calls the native makeRows, which fills the list; three down
// keys then move the focus, and the recorder logs what the list passes to its callback.
TEST(WidgetsOverDisc, DownKeysWalkAListAndReportEachRow) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    LayoutWidget rows = rect_widget("ListBox", "Rows", 20, 20, 300, 200);
    rows.set("direction", 1.0).set("can_focus", 1.0);
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(rows);
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    // The rows come from a native of the test, called by the list's own onLoad.
    const std::string start_script =
        recording("StartRoot StartPage Rows", "rowFocus", "focus", 2) +
        "MODULE_DEFINE StartRoot StartPage Rows x\nFUNCTION_DEFINE onLoad(c)\n  VARIABLE_PUSH main makeRows 1\n"
        "  EVAL\n  CALL 0\n  POP\nend\nSET_STATE 0\n";
    // The application script assigns "start" to StartProject, which matches the folder and file
    // names of the project holding StartPage and its script.
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {"projects/start/start.adc", assemble_adch(start_script, "start"), true},
    };
    const std::filesystem::path iso = make_game_iso(dir / "game.iso", full_disc(files));
    // The Vfs takes a raw pointer to this disc's volume, and the Runtime's callbacks hold the Vfs
    // by reference. Declaring disc, vfs and rt in this order destroys them in the reverse one.
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    ASSERT_NE(disc, nullptr);
    torv::Vfs vfs(disc->volume.get());

    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    kelv::menu::install_menu_libraries();
    auto rt = std::make_unique<menu::Runtime>([&vfs](const std::string& path) { return vfs.read(path); },
                                              std::move(config));
    std::vector<std::string> log;
    define_recorder(*rt, "record", log);
    menu::Runtime* runtime = rt.get();
    rt->vm().root->define("makeRows", rt->vm().native("makeRows", [runtime](script::Vm&, const script::Value&,
                                                                           std::span<const script::Value>) {
        const auto list = runtime->root()->child("StartPage")->child("Rows");
        list->items.resize(20);
        list->set_property("focus_index", script::Value::of_int(0));
        // The callback is a new Variable holding the rowFocus function that the start script
        // defines ahead of onLoad; at() would throw if that definition had not run.
        list->stored["focus_callback"] = std::make_shared<script::Variable>(list->members.at("rowFocus")->value);
        return script::Value{};
    }));

    rt->start_project(rt->first_project(), "");
    ASSERT_EQ(rt->pages().size(), 1u);
    const auto list = rt->pages()[0]->child("Rows");
    ASSERT_EQ(rt->focused(), list.get());
    rt->update();
    for (int i = 0; i < 3; ++i) {
        rt->key(menu::Key::down, false);
        rt->update();
    }
    rt->update();
    // Each entry gives the new row and the one before it. The first has -1 because no row had the
    // focus, and the three keys then lead from row 0 to row 3.
    EXPECT_EQ(log, (std::vector<std::string>{"focus 0 -1", "focus 1 0", "focus 2 1", "focus 3 2"}));
    EXPECT_EQ(menu::prop_whole(*list, "focus_index"), 3);
    rt->vm().root->members.erase("makeRows");
}

} // namespace
} // namespace kelv::test
