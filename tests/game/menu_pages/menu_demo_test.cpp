/*
 * Runs demonstration_check on a menu runtime whose setNextDemo script calls a native planted by
 * the fixture. The native writes the next step into the state's demo record, and the check turns
 * it into either a replay request in held or the next menu project. Held is both input and output,
 * so the tests look at it after each call.
 */
#include "game/menu_pages/menu_demo.h"

#include "engine/base/frame_clock.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/script_listing.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using script::Value;

// setNextDemo asks "choose", which gives a replay and then a menu.
struct DemoRuntime {
    DemoRuntime() {
        torv::frame_clock::set_fixed();
        kit.files.add("replay/d1/d1", std::string("recording"));
        rt = kit.runtime();
        rt->vm().require("menu");
        rt->vm().call(rt->vm().lookup("MGame"));
        // The native keeps this, so a DemoRuntime must not be moved. The first call answers type
        // 3, a replay named "d1", and later calls type 2, a menu.
        rt->vm().root->define("choose", rt->vm().native("choose", [this](script::Vm&, const Value&, std::span<const Value>) {
            menu::DemoState& demo = rt->state().demo;
            demo.type = calls++ == 0 ? 3 : 2;
            demo.name = demo.type == 3 ? "d1" : "attract";
            demo.arg = "Top";
            return Value::of_int(1);
        }));
        run_listing(rt->vm(), "FUNCTION_DEFINE setNextDemo(i)\nVARIABLE_PUSH main choose 1\nEVAL\nVARIABLE_PUSH i 0\n"
                             "EVAL\nCALL 1\nPOP\nend\n",
                    "demo");
        rt->state().options["demo_movie_interval"] = 0;
        rt->state().demo.repeat_time = 9;
    }
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    int calls = 0;
};

TEST(MenuDemo, AnAutodemoRequestStartsARunOfReplaysAndMenus) {
    DemoRuntime d;
    menu::GameState& game = d.rt->state();
    d.rt->set_project_name("arcade_top");
    game.menu_result = "terminate";
    std::optional<menu::RaceRequest> held = menu::RaceRequest{};
    held->sequence = "autodemo";
    // True means held now carries a request to run. The "autodemo" request is rewritten in place,
    // and the name "d1" becomes the path "replay/d1/d1".
    EXPECT_TRUE(demonstration_check(*d.rt, held));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->sequence, "replay");
    EXPECT_EQ(held->replay_path, "replay/d1/d1");
    ASSERT_NE(game.pending_replay, nullptr);
    EXPECT_EQ(game.pending_replay->path, "replay/d1/d1");
    EXPECT_EQ(game.menu_result, "");
    EXPECT_EQ(game.last_menu_project, "arcade_top");
    EXPECT_EQ(game.next_menu_project, "arcade_top");

    // After the replay: the next step is a menu, which becomes the next project.
    held.reset();
    EXPECT_FALSE(demonstration_check(*d.rt, held));
    EXPECT_FALSE(held.has_value());
    EXPECT_EQ(game.next_menu_project, "attract");
    EXPECT_EQ(game.next_menu_arg, "Top");

    // A terminate marker ends the run; the check then does nothing.
    game.menu_result = "terminate";
    // Put back by hand, so that the check below can show that ending a run leaves the next project
    // alone.
    game.next_menu_project = "arcade_top";
    d.rt->set_frame(5000);
    d.rt->set_last_key_frame(100);
    EXPECT_FALSE(demonstration_check(*d.rt, held));
    EXPECT_EQ(game.demo.active, 0);
    // Ending the run moves the last key frame from 100 up to the current frame, 5000, so the idle
    // time counts from here.
    EXPECT_EQ(d.rt->last_key_frame(), 5000u);
    EXPECT_EQ(game.next_menu_project, "arcade_top");
    EXPECT_EQ(d.calls, 2);
}

// A request with another sequence must pass through unchanged, without the script being asked for
// a step.
TEST(MenuDemo, OtherRequestsAreLeftAlone) {
    DemoRuntime d;
    std::optional<menu::RaceRequest> held = menu::RaceRequest{};
    held->sequence = "race_view";
    EXPECT_FALSE(demonstration_check(*d.rt, held));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->sequence, "race_view");
    EXPECT_EQ(d.calls, 0);
}

} // namespace
} // namespace kelv::test
