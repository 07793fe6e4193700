// The seven replacements of the arcade pages on the LAN battle (a live lobby and the current
// game "LANBattle") with and without every car allowed, and off it; the split battle the
// disc's functions see; replacing missing pages.

#include "game/menu_online/lan_pages.h"

#include "engine/net/session.h"
#include "game/menu/live_widget.h"
#include "game/menu_online/lan_battle.h"
#include "game/net/lobby.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/lan_pages_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Arcade pages adapted over a host's lobby, on the LAN battle.
struct Lan : LanPages {
    // Must stay above host, which is initialised from it in order of declaration.
    LoopbackLan lan;
    net::Lobby& host = lan.host();

    // The order matters: the host's limits are set first, then the lobby is given to the runtime,
    // and only then does the arcade project start. Started without a lobby, the project would keep
    // its own functions. The game name comes last, once the pages are there.
    explicit Lan(bool any_car = true, bool garage_cars = true) {
        // A pick left by an earlier test would change the car list.
        menu::reset_lan_picks();
        host.change([&](net::Member& m) {
            m.limits.any_car = any_car;
            m.limits.garage_cars = garage_cars;
        });
        rt->set_lobby(&host);
        start_arcade();
        set_game("LANBattle");
    }
    std::string current_game() { return rt->vm().lookup("ArcadeProject::GameRoot::current_game").as_string(); }
    // Gives the newest sound call as "object.method argument", for example "sound.play cancel", or
    // empty text when nothing was played.
    std::string last_sound() {
        if (rt->sound_calls().empty()) return {};
        const auto& c = rt->sound_calls().back();
        return c.object + "." + c.method + " " + (c.args.empty() ? "" : c.args[0].as_string());
    }
    // Tells a replacement from the disc's function by its being native. A path that leads to no
    // function counts as not replaced.
    bool replaced(const std::string& path) {
        const Value f = rt->vm().lookup("ArcadeProject::" + path);
        const auto* fn = script::heap_as<script::Function>(f);
        return fn && fn->native;
    }
};

// Paths are relative to ArcadeProject, which both users of this table put in front.
const char* const kReplaced[] = {"GameRoot::isSkipMethod",        "MethodRoot::getCurrentCategory",
                                 "MethodRoot::getCurrentCarList", "MakerRoot::onInitialize",
                                 "MakerRoot::onCancel",           "CarRoot::CarScroll::SelectBox::onCancel",
                                 "SettingPopup::Pane::Button::OK::onActivate"};

TEST(LanPages, TheArcadeProjectIsAdaptedOnlyWithALobby) {
    Lan with;
    for (const char* path : kReplaced) EXPECT_TRUE(with.replaced(path)) << path;
    // A function outside the table serves as the control: starting with a lobby must not turn
    // everything native.
    EXPECT_FALSE(with.replaced("SettingPopup::apply_setting"));
    LanPages without;
    without.start_arcade();
    for (const char* path : kReplaced) {
        const auto* fn = script::heap_as<script::Function>(without.rt->vm().lookup(std::string("ArcadeProject::") + path));
        // Without this check a misspelt path would crash on the next line instead of being
        // reported by name.
        ASSERT_NE(fn, nullptr) << path;
        EXPECT_FALSE(fn->native) << path;
    }
}

TEST(LanPages, OnTheLanBattleWithEveryCarAllowed) {
    Lan p;
    EXPECT_TRUE(menu::on_lan(*p.rt));
    // The kit's disc function answers 5 and logs its call. The 0 and the empty log show that it
    // was not run.
    EXPECT_EQ(p.call("GameRoot", "isSkipMethod").integer, 0);
    EXPECT_TRUE(p.log.empty());

    // Each log line holds the function, the game it saw and its first argument. The disc's
    // function saw "SplitBattle", yet current_game reads "LANBattle" again right after the call.
    const Value category = p.call("MethodRoot", "getCurrentCategory", {Value::of_int(1)});
    EXPECT_EQ(category.as_string(), "category");
    EXPECT_EQ(p.log, std::vector<std::string>{"getCurrentCategory SplitBattle 1"});
    EXPECT_EQ(p.current_game(), "LANBattle");

    p.log.clear();
    const Value list = p.call("MethodRoot", "getCurrentCarList");
    ASSERT_EQ(list.kind, Kind::array);
    ASSERT_EQ(list.items()->size(), 2u); // the split battle's list, not an empty one
    EXPECT_EQ((*list.items())[0].as_string(), "split_a");
    EXPECT_EQ(p.log, std::vector<std::string>{"getCurrentCarList SplitBattle nil"});
    // With a pick the list is that one label, and the disc's function is not asked, hence the
    // empty log.
    menu::set_lan_pick(*p.rt, "picked");
    p.log.clear();
    const Value picked = p.call("MethodRoot", "getCurrentCarList");
    ASSERT_EQ(picked.kind, Kind::array);
    ASSERT_EQ(picked.items()->size(), 1u);
    EXPECT_EQ((*picked.items())[0].as_string(), "picked");
    EXPECT_TRUE(p.log.empty());

    p.log.clear();
    // Here the disc's function does run, as the split battle and with its argument, and its answer
    // 9 is passed on. The two garage slots are set visible because the host allows garage cars.
    EXPECT_EQ(p.call("MakerRoot", "onInitialize", {Value::of_int(4)}).integer, 9);
    EXPECT_EQ(p.log, std::vector<std::string>{"MakerRoot.onInitialize SplitBattle 4"});
    for (const char* slot : {"MakerRoot::Tab2p::Slot1", "MakerRoot::Tab2p::Slot2"})
        EXPECT_EQ(menu::live_widget_of(menu::page_value(*p.rt, slot))->get("visible").integer, 1) << slot;

    p.log.clear();
    // With a context argument the cancel is handled by the replacement: it plays the sound, starts
    // the maker page and answers 2. It needs the context for start_page, so without an argument
    // the disc's function runs, under the real game name.
    EXPECT_EQ(p.call("CarRoot::CarScroll::SelectBox", "onCancel", {Value::string("ctx")}).integer, 2);
    EXPECT_EQ(p.last_sound(), "sound.play cancel");
    EXPECT_EQ(p.log, std::vector<std::string>{"start_page <RootWindow ArcadeProject::MakerRoot>"});
    p.log.clear();
    EXPECT_EQ(p.call("CarRoot::CarScroll::SelectBox", "onCancel").integer, 4); // no argument: the disc's
    EXPECT_EQ(p.log, std::vector<std::string>{"SelectBox.onCancel LANBattle nil"});
}

TEST(LanPages, TheSplitBattleIsUndoneWhenTheDiscFunctionThrows) {
    Lan p;
    // Makes the kit's disc functions throw after they have written their log line, which is why
    // two lines are found at the end.
    p.rt->vm().root->define("fail_now", Value::of_int(1));
    EXPECT_THROW(p.call("MethodRoot", "getCurrentCategory"), std::exception);
    // The swap of the game name has to be undone on the error path too, or the pages would go on
    // as a split battle.
    EXPECT_EQ(p.current_game(), "LANBattle");
    EXPECT_THROW(p.call("MakerRoot", "onInitialize"), std::exception);
    EXPECT_EQ(p.current_game(), "LANBattle");
    ASSERT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.log[0], "getCurrentCategory SplitBattle nil");
}

TEST(LanPages, TheGarageSlotsFollowTheHostsGarageFlag) {
    // Every car is allowed but garage cars are not, so the same onInitialize leaves both slots
    // hidden.
    Lan p(true, false);
    p.call("MakerRoot", "onInitialize");
    for (const char* slot : {"MakerRoot::Tab2p::Slot1", "MakerRoot::Tab2p::Slot2"})
        EXPECT_EQ(menu::live_widget_of(menu::page_value(*p.rt, slot))->get("visible").integer, 0) << slot;
}

TEST(LanPages, TheMakerPageRefusesCancelOnTheLanBattleEvenWithFavourites) {
    // Unlike the other replacements, this one does not depend on the any_car limit. Cancel answers
    // 2 with the "disable" sound, and the disc's function, which would answer 3, is not reached.
    for (const bool any_car : {true, false}) {
        Lan p(any_car);
        EXPECT_EQ(p.call("MakerRoot", "onCancel", {Value::of_int(1)}).integer, 2);
        EXPECT_EQ(p.last_sound(), "sound.play disable");
        EXPECT_TRUE(p.log.empty());
    }
}

TEST(LanPages, WithTheFavouritesOnlyTheDiscFunctionsRun) {
    // The functions are still replaced, but with any_car off these five pass the call on
    // unchanged.
    Lan p(false);
    EXPECT_EQ(p.call("GameRoot", "isSkipMethod").integer, 5);
    EXPECT_EQ(p.call("MethodRoot", "getCurrentCategory").as_string(), "category");
    // The pick is ignored in this mode: the list has the disc's two cars, not the single picked
    // one.
    menu::set_lan_pick(*p.rt, "picked");
    EXPECT_EQ(p.call("MethodRoot", "getCurrentCarList").items()->size(), 2u);
    EXPECT_EQ(p.call("MakerRoot", "onInitialize").integer, 9);
    EXPECT_EQ(p.call("CarRoot::CarScroll::SelectBox", "onCancel", {Value::of_int(1)}).integer, 4);
    // The log names "LANBattle" throughout, so no call was disguised as a split battle. The
    // cancel's argument 1 arrived as well.
    EXPECT_EQ(p.log, (std::vector<std::string>{"isSkipMethod LANBattle nil", "getCurrentCategory LANBattle nil",
                                               "getCurrentCarList LANBattle nil", "MakerRoot.onInitialize LANBattle nil",
                                               "SelectBox.onCancel LANBattle 1"}));
}

TEST(LanPages, OffTheLanBattleEveryReplacementRunsTheDiscFunction) {
    // Another game and no game at all. The lobby is live in both rounds, so the name alone turns
    // the replacements off.
    for (const char* game : {"SplitBattle", ""}) {
        Lan p;
        p.set_game(game);
        EXPECT_FALSE(menu::on_lan(*p.rt));
        const std::string g = game;
        struct Case {
            const char* page;
            const char* name;
            std::int32_t answer;
            const char* logged;
        };
        for (const Case& c : {Case{"GameRoot", "isSkipMethod", 5, "isSkipMethod"},
                              Case{"MakerRoot", "onInitialize", 9, "MakerRoot.onInitialize"},
                              Case{"MakerRoot", "onCancel", 3, "MakerRoot.onCancel"},
                              Case{"CarRoot::CarScroll::SelectBox", "onCancel", 4, "SelectBox.onCancel"},
                              Case{"SettingPopup::Pane::Button::OK", "onActivate", 6, "OK.onActivate"}}) {
            p.log.clear();
            EXPECT_EQ(p.call(c.page, c.name, {Value::of_int(8)}).integer, c.answer) << c.page << " " << c.name;
            // The argument 8 and the real game name must reach the disc's function. For
            // "SplitBattle" the first line reads "isSkipMethod SplitBattle 8".
            EXPECT_EQ(p.log, std::vector<std::string>{std::string(c.logged) + " " + g + " 8"});
        }
        // The sounds belong to the replacements' own answers, so passing a call on must play none.
        EXPECT_TRUE(p.rt->sound_calls().empty());
    }
    // A lobby that is not live: the LAN battle's name alone is not enough.
    Lan p;
    p.host.end();
    EXPECT_FALSE(menu::on_lan(*p.rt));
    EXPECT_EQ(p.call("GameRoot", "isSkipMethod").integer, 5);
}

TEST(LanPages, TheSettingsOkShowsTheCarProblemInTheDiscsDialog) {
    Lan p;
    p.rt->state().race_request.car_code = "car_a";
    std::vector<std::string> asked;
    // The digest has to be filled in before the car is checked: the check below sees 77, where a
    // choice fresh from the pages holds 0.
    p.host.digest_hook = [](const net::CarChoice&) { return std::uint64_t{77}; };
    // Records what the check was given, so both the car and the host's limits are known to have
    // arrived.
    p.host.car_check = [&](const net::CarChoice& c, const net::LobbyLimits& limits) {
        asked.push_back(c.label + " " + std::to_string(c.digest) + " " + std::to_string(limits.any_car));
        return std::string("this disc has no car car_a");
    };
    // The settings are applied first, since the check is made on the car as they leave it. A
    // problem then opens the dialog, with a capital and a full stop added to the text, and the
    // disc's OK function is held back.
    EXPECT_EQ(p.call("SettingPopup::Pane::Button::OK", "onActivate", {Value::string("ctx")}).integer, 2);
    EXPECT_EQ(asked, std::vector<std::string>{"car_a 77 1"});
    EXPECT_EQ(p.last_sound(), "sound.play disable");
    EXPECT_EQ(p.log, (std::vector<std::string>{"apply_setting LANBattle nil",
                                               "openConfirmDialog 2 This disc has no car car_a."}));

    p.log.clear();
    // Empty text means that there is no problem, so the disc's function runs with the original
    // context and its answer 6 comes back.
    p.host.car_check = [](const net::CarChoice&, const net::LobbyLimits&) { return std::string(); };
    EXPECT_EQ(p.call("SettingPopup::Pane::Button::OK", "onActivate", {Value::string("ctx")}).integer, 6);
    EXPECT_EQ(p.log, (std::vector<std::string>{"apply_setting LANBattle nil", "OK.onActivate LANBattle ctx"}));

    // Without a car on the pages the disc's function runs at once after the settings.
    p.log.clear();
    // This check would object to any car, so the answer 6 shows that it was not consulted.
    p.host.car_check = [](const net::CarChoice&, const net::LobbyLimits&) { return std::string("never"); };
    p.rt->state().race_request.car_code.clear();
    EXPECT_EQ(p.call("SettingPopup::Pane::Button::OK", "onActivate", {Value::string("ctx")}).integer, 6);
    EXPECT_EQ(p.log.size(), 2u);
}

TEST(LanPages, ReplacingWhatIsMissingDoesNothing) {
    Lan p;
    int calls = 0;
    // Counts its runs in calls, which must still be 0 at the end: nothing below may install it.
    const menu::PageFunction count = [&](script::Vm&, const Value&, const Value&, std::span<const Value>) {
        ++calls;
        return Value();
    };
    menu::replace(*p.rt, "NoPage", "isSkipMethod", count);
    menu::replace(*p.rt, "GameRoot", "noFunction", count);
    menu::replace(*p.rt, "GameRoot", "current_game", count); // not a function
    menu::replace(*p.rt, "GameRoot::current_game", "x", count); // not a module
    const Value before = p.rt->vm().lookup("ArcadeProject::GameRoot::isSkipMethod");
    // A function that is already native is left alone, so adapting twice does not stack
    // replacements. The heap pointer taken before must be unchanged.
    menu::replace(*p.rt, "GameRoot", "isSkipMethod", count); // already a native
    EXPECT_EQ(p.rt->vm().lookup("ArcadeProject::GameRoot::isSkipMethod").heap, before.heap);
    EXPECT_EQ(p.current_game(), "LANBattle");
    EXPECT_EQ(calls, 0);
    EXPECT_NE(menu::page_value(*p.rt, "NoPage").kind, Kind::module); // whatever the machine gives
}

TEST(LanPages, AsSplitBattleWithoutAGamePageCallsAtOnce) {
    LanPages p;
    p.start_arcade();
    // Answers with the number of its arguments, so a result of 2 shows that both were passed
    // through.
    const Value f = p.rt->vm().native("f", [](script::Vm&, const Value&, std::span<const Value> a) {
        return Value::of_int(static_cast<std::int32_t>(a.size()));
    });
    const std::vector<Value> args{Value::of_int(1), Value::of_int(2)};
    EXPECT_EQ(menu::as_split_battle(*p.rt, p.rt->vm(), f, args).integer, 2);
    // This runtime was not given the arcade pages, so there is no game name to swap and the
    // function must simply be called.
    RuntimeKit bare_kit;
    auto bare = bare_kit.runtime();
    EXPECT_EQ(menu::as_split_battle(*bare, bare->vm(), f, args).integer, 2);
}

} // namespace
} // namespace kelv::test
