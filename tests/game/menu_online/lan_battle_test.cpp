// The car the arcade pages hold as a lobby car choice, the app's pick handed to the pages,
// and the ways into and out of the LAN battle's matching page.

#include "game/menu_online/lan_battle.h"

#include "engine/net/session.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_online/lan_pages.h"
#include "game/net/lobby.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"
#include "tests/support/lan_pages_kit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Sets up page variables, the race request and garage cars on a runtime with the arcade pages,
// then checks the car choice that is built from them. The choice is computed anew at each call, so
// a test can change one source and ask again. The later tests cover the app's pick, which is kept
// per runtime and read back with lan_pick, and the menu fields that are rewritten on the way into
// and out of the matching page. Expected values show which source wins when several of them name a
// car.
struct Pages : LanPages {
    Pages() { start_arcade(); }

    // Writes straight into the page's module, so the next choice_of_pages sees the value. The page
    // has to exist as a module already.
    void define(const std::string& page, const std::string& name, Value value) {
        script::heap_as<script::Module>(menu::page_value(*rt, page))->define(name, std::move(value));
    }
    menu::RaceRequest& request() { return rt->state().race_request; }
    // A car object of no garage slot in the game object's `car_garage`.
    menu::CarHandle& garage_car(const std::string& label) {
        const Value car = menu::menu_services().make_car_object(*rt, label, 0);
        menu::object_of(menu::menu_services().game_object(*rt))->set("car_garage", car);
        return *menu::car_handle(car);
    }
    // The cast is unchecked, so the name must be that of a page which is a live widget.
    void open(const std::string& page) {
        rt->open_page(std::static_pointer_cast<menu::LiveWidget>(menu::page_value(*rt, page).heap), false);
    }
};

TEST(ChoiceOfPages, AnArcadeCarFromTheCarPageAndTheRequest) {
    Pages p;
    p.request().car_code = "request_car";
    p.request().car_color = 5;
    // Tire indices are held to 0..12: 20 becomes 12 here, and -4 becomes 0 further down.
    p.request().tire_idx = 20;
    p.request().assist_asm = 1;
    p.request().assist_tcs = 0;
    p.request().manual = 1;
    auto c = menu::choice_of_pages(*p.rt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, "request_car");
    EXPECT_EQ(c->paint, 5);
    EXPECT_EQ(c->tires, 12);
    EXPECT_TRUE(c->asm_on);
    EXPECT_FALSE(c->tcs_on);
    EXPECT_FALSE(c->automatic);
    EXPECT_FALSE(c->tuned);
    EXPECT_EQ(c->digest, 0u);
    EXPECT_TRUE(c->package_digest.empty());

    // Once the car page names a car, its label and colour win over car_code and car_color. The
    // colour is clamped, so 200 gives 127. Assists, gearbox and tires still come from the request.
    p.define("CarRoot", "current_car", Value::string("page_car"));
    p.define("CarRoot", "current_col", Value::of_int(200));
    p.request().assist_asm = 0;
    p.request().assist_tcs = 1;
    p.request().manual = 0;
    p.request().tire_idx = -4;
    c = menu::choice_of_pages(*p.rt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, "page_car");
    EXPECT_EQ(c->paint, 127);
    EXPECT_EQ(c->tires, 0);
    EXPECT_FALSE(c->asm_on);
    EXPECT_TRUE(c->tcs_on);
    EXPECT_TRUE(c->automatic);

    // A colour held as text is not parsed and an empty label is no car, so each falls back to the
    // request: paint 5, not 3.
    p.define("CarRoot", "current_col", Value::string("3"));
    p.define("CarRoot", "current_car", Value::string(""));
    c = menu::choice_of_pages(*p.rt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, "request_car");
    EXPECT_EQ(c->paint, 5); // car_color

    // With the page's label empty as well, no source names a car and there is no choice at all.
    p.request().car_code.clear();
    EXPECT_FALSE(menu::choice_of_pages(*p.rt));
}

TEST(ChoiceOfPages, TheSteeringAssistAndActiveSteeringFromTheOptions) {
    Pages p;
    p.request().car_code = "car";
    // The level is found by exact, case-sensitive text. Lower case "simulation" and empty text
    // both fall to level 0, the same as "AMATEUR".
    const std::vector<std::pair<std::string, std::uint8_t>> cases = {
        {"AMATEUR", 0}, {"PROFESSIONAL", 1}, {"SIMULATION", 2}, {"simulation", 0}, {"", 0}};
    for (const auto& [text, level] : cases) {
        p.rt->state().options["steering_assist_1p"] = text;
        EXPECT_EQ(menu::choice_of_pages(*p.rt)->steering_assist, level) << text;
    }
    EXPECT_FALSE(menu::choice_of_pages(*p.rt)->active_steering);
    p.rt->state().options["active_steering_1p"] = 1;
    EXPECT_TRUE(menu::choice_of_pages(*p.rt)->active_steering);
}

// The page's car is set too, so a wrong order of precedence would show up as the label "page_car".
TEST(ChoiceOfPages, AGarageCarWinsAndBringsItsSheetInForce) {
    Pages p;
    p.define("CarRoot", "current_car", Value::string("page_car"));
    p.request().tire_idx = 4;
    p.request().assist_asm = 0;
    menu::CarHandle& car = p.garage_car("garage_car");
    menu::CarRecord& record = car.own_record;
    for (std::size_t i = 0; i < 3; ++i) {
        // Every sheet gets its own fill byte (0x10, 0x11, 0x12) and its own paint (20, 21, 22), so
        // the comparisons below tell which sheet was copied.
        record.sheets[i].fill(static_cast<std::uint8_t>(0x10 + i));
        record.sheets[i][sim::place::paint] = static_cast<std::uint8_t>(20 + i);
    }
    record.condition_block.fill(0xAB);
    struct Case {
        std::int32_t selector;
        std::size_t sheet;
    };
    // The selector is clamped to the three sheets: 5 picks sheet 2 and -1 picks sheet 0.
    for (const Case c : {Case{5, 2}, Case{-1, 0}, Case{1, 1}}) {
        record.selector = c.selector;
        const auto choice = menu::choice_of_pages(*p.rt);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->label, "garage_car");
        EXPECT_TRUE(choice->tuned);
        EXPECT_EQ(choice->paint, 20 + c.sheet) << c.selector;
        EXPECT_EQ(std::memcmp(choice->equipment.bytes.data(), record.sheets[c.sheet].data(), 376), 0) << c.selector;
        EXPECT_EQ(choice->garage_tail, record.condition_block);
        // The request's tire index 4 and its switched-off assist are ignored for a garage car. It
        // reports tires -1 and both assists on, since its own sheet travels with it.
        EXPECT_EQ(choice->tires, -1);
        EXPECT_TRUE(choice->asm_on);
        EXPECT_TRUE(choice->tcs_on);
    }
    record.selector = 0;
    // Read as a signed byte 0xF0 is -16, which is clamped to 0.
    record.sheets[0][sim::place::paint] = 0xF0; // negative
    EXPECT_EQ(menu::choice_of_pages(*p.rt)->paint, 0);

    car.label.clear(); // a vacant car: the page's car
    EXPECT_EQ(menu::choice_of_pages(*p.rt)->label, "page_car");
    EXPECT_FALSE(menu::choice_of_pages(*p.rt)->tuned);
}

TEST(ChoiceOfPages, ARuntimeWithoutGameNativesHasNoChoice) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    // The request names a car, so the missing natives are the only reason for having no choice.
    rt->state().race_request.car_code = "car";
    EXPECT_FALSE(menu::choice_of_pages(*rt));
}

TEST(LanPick, PickingOnTheMakerPageQueuesTheCarList) {
    // Picks are shared state outside the runtimes, so an earlier test could leave some behind.
    menu::reset_lan_picks();
    Pages p;
    // The queued event must carry this context as its first argument, which is checked below.
    give_render_context(*p.rt);
    menu::set_lan_pick(*p.rt, "old");
    EXPECT_FALSE(menu::pick_lan_car(*p.rt, "new", "New")); // no page open
    // A page other than the maker page is open now. The pick is refused again and the old one
    // stays.
    p.open("CarRoot");
    EXPECT_FALSE(menu::pick_lan_car(*p.rt, "new", "New"));
    EXPECT_EQ(menu::lan_pick(*p.rt), "old");

    p.open("MakerRoot");
    // Cleared after opening the page, so that what follows comes from the pick alone.
    p.rt->clear_events();
    p.log.clear();
    EXPECT_TRUE(menu::pick_lan_car(*p.rt, "new", "New Car"));
    EXPECT_EQ(menu::lan_pick(*p.rt), "new");
    EXPECT_EQ(p.rt->vm().lookup("ArcadeProject::MakerRoot::selected_name").as_string(), "New Car");
    ASSERT_FALSE(p.rt->events().empty());
    const auto& e = p.rt->events().back();
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.name, "the app's car picker");
    ASSERT_EQ(menu::page_value(*p.rt, "start_page").kind, Kind::function);
    // Heap pointers are compared, so the event must hold the very same function object and not
    // just an equal one.
    EXPECT_EQ(e.function.heap, menu::page_value(*p.rt, "start_page").heap);
    ASSERT_EQ(e.args.size(), 2u);
    EXPECT_EQ(e.args[0].heap, p.rt->render_context().heap);
    EXPECT_EQ(e.args[1].heap, menu::page_value(*p.rt, "CarRoot").heap);
    // Picking only queues the event. Calling its function by hand shows where it leads: start_page
    // with the car page.
    p.rt->vm().call(e.function, e.args);
    EXPECT_EQ(p.log, std::vector<std::string>{"start_page <RootWindow ArcadeProject::CarRoot>"});

    menu::set_lan_pick(*p.rt, "");
    EXPECT_EQ(menu::lan_pick(*p.rt), "");
    // A second runtime has a pick of its own, which must not show through in the first. The reset
    // then clears that one too, though it is given no runtime.
    Pages other;
    menu::set_lan_pick(*other.rt, "theirs");
    EXPECT_EQ(menu::lan_pick(*p.rt), "");
    menu::reset_lan_picks();
    EXPECT_EQ(menu::lan_pick(*other.rt), "");
}

// Counts the saved-game loads while it lives.
struct LoadCounter {
    // Static, so that the replacement lambda can count without capturing this object.
    static inline int loads = 0;
    // Copied before the constructor body installs the replacement. The destructor puts this copy
    // back, so the counting ends with the scope even when a test returns early.
    menu::MenuServices saved = menu::menu_services();
    LoadCounter() {
        loads = 0;
        menu::MenuServices s = saved;
        s.load_saved_game = [](menu::Runtime&) {
            ++loads;
            return false;
        };
        menu::install_menu_services(s);
    }
    ~LoadCounter() { menu::install_menu_services(saved); }
};

TEST(LanBattle, AskingForItSendsTheMenusToTheMatchingPage) {
    // The saved game is loaded once without the console card flow and not at all with it. The
    // fields set afterwards are the same either way.
    for (const bool console_card_flow : {false, true}) {
        RuntimeKit kit;
        add_lan_pages(kit);
        kit.add_project("boot", layout_root("BootProject", {}));
        menu::RuntimeConfig config = kit.config();
        config.console_card_flow = console_card_flow;
        auto rt = kit.runtime(config);
        // Leftovers of an earlier menu: the stack must be replaced, not added to, and the widget
        // and sequence emptied.
        rt->state().menu_stack = {"a", "b"};
        rt->state().major_menu_widget = "w";
        rt->state().next_sequence = "s";
        // Made after the runtime, so loads during its start are not counted.
        LoadCounter counter;
        menu::ask_for_lan_battle(*rt);
        EXPECT_EQ(LoadCounter::loads, console_card_flow ? 0 : 1);
        const menu::GameState& g = rt->state();
        // The project is not switched here. The request only fills in the next project and
        // finishes the runtime, so "boot" is still the current one.
        EXPECT_EQ(rt->project_name(), "boot");
        EXPECT_EQ(g.menu_stack, std::vector<std::string>{"LANBattle"});
        EXPECT_EQ(g.major_menu_project, "arcade");
        EXPECT_EQ(g.major_menu_page, "MatchingRoot");
        EXPECT_EQ(g.major_menu_widget, "");
        EXPECT_EQ(g.next_sequence, "");
        EXPECT_EQ(g.next_menu_project, "network");
        EXPECT_EQ(g.next_menu_arg, "LAN");
        EXPECT_TRUE(rt->finished());
    }
}

TEST(LanBattle, LeavingEndsTheLobbyAndGoesBackToTheArcade) {
    struct Case {
        std::vector<std::string> stack, left;
    };
    // Only an entry on top of the stack is popped. {"x", "LANBattle"} becomes {"x"}, a "LANBattle"
    // lower down stays, and an empty stack is accepted.
    for (const Case& c : {Case{{"x", "LANBattle"}, {"x"}}, Case{{"LANBattle", "x"}, {"LANBattle", "x"}}, Case{{}, {}}}) {
        // Declared before the pages, so the lobby outlives the runtime that is given a pointer to
        // it.
        LoopbackLan lan;
        net::Lobby& host = lan.host();
        Pages p;
        p.rt->set_lobby(&host);
        menu::GameState& g = p.rt->state();
        g.menu_stack = c.stack;
        g.major_menu_page = "MatchingRoot";
        g.next_sequence = "lan_race";
        menu::leave_lan_pages(*p.rt);
        EXPECT_FALSE(host.in_session());
        EXPECT_EQ(g.menu_stack, c.left);
        EXPECT_EQ(g.major_menu_page, "");
        EXPECT_EQ(g.next_sequence, "");
        EXPECT_EQ(g.next_menu_project, "arcade");
        EXPECT_TRUE(p.rt->finished());
    }
    // With no lobby to end, leaving must still lead back to the arcade.
    Pages without_lobby;
    menu::leave_lan_pages(*without_lobby.rt);
    EXPECT_EQ(without_lobby.rt->state().next_menu_project, "arcade");
}

} // namespace
} // namespace kelv::test
