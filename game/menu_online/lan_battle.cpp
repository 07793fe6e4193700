/*
 * Turns the car state held by the arcade pages into a lobby car choice, remembers one picked label
 * for each Runtime, and routes the menus into and out of the LAN battle. The car is read afresh on
 * each request, with the garage car tried before the arcade one. Routing works by filling the menu
 * fields of GameState and then finishing the Runtime, so the fields have to be complete before
 * finish is called.
 */
#include "game/menu_online/lan_battle.h"

#include "game/menu/card.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_online/lan_pages.h"
#include "game/net/lobby.h"
#include "game/script/module.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <map>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;

// The key is the Runtime's address, so an entry stays until an empty label or reset_lan_picks
// removes it.
std::map<const Runtime*, std::string>& picks() {
    static auto* table = new std::map<const Runtime*, std::string>();
    return *table;
}

// The garage car's label, sheet in force, paint and condition block.
bool garage_choice(CarHandle& car, net::CarChoice& choice) {
    const CarRecord* record = car.record();
    // This test comes before the first write to the choice, so after a refusal the caller can fill
    // the same object from the arcade pages.
    if (car.label.empty() || !record) return false;
    choice.label = car.label;
    choice.tuned = true;
    choice.equipment = record_equipment(*record);
    choice.garage_tail = record->condition_block;
    // The paint byte is read as signed, so 0x80 to 0xFF count as negative and become 0; a byte of
    // 5 stays 5. The result lies in 0..127.
    const auto paint = static_cast<std::int8_t>(record->sheets[record->active()][sim::place::paint]);
    choice.paint = static_cast<std::uint8_t>(std::max<std::int8_t>(paint, 0));
    return true;
}

void arcade_choice(Runtime& runtime, net::CarChoice& choice) {
    const RaceRequest& request = runtime.state().race_request;
    const Value car = page_value(runtime, "CarRoot::current_car");
    // The page's current car wins when it is a non-empty text; otherwise the label comes from the
    // race request.
    choice.label = car.kind == Kind::text && !car.as_string().empty() ? car.as_string() : request.car_code;
    const Value colour = page_value(runtime, "CarRoot::current_col");
    const std::int32_t paint = colour.kind == Kind::integer ? colour.integer : request.car_color;
    // Clamping comes before the narrowing cast: 300 becomes 127, where the cast alone would give
    // 44.
    choice.paint = static_cast<std::uint8_t>(std::clamp(paint, 0, 127));
    choice.tires = std::clamp(request.tire_idx, 0, net::kMaxTires);
    choice.asm_on = request.assist_asm != 0;
    choice.tcs_on = request.assist_tcs != 0;
}

} // namespace

std::optional<net::CarChoice> choice_of_pages(Runtime& runtime) {
    if (!menu_services_installed()) return std::nullopt;
    const Value game = menu_services().game_object(runtime);
    const Object* object = object_of(game);
    if (!object) return std::nullopt;
    net::CarChoice choice;
    choice.automatic = runtime.state().race_request.manual == 0;
    CarHandle* garage = car_handle(object->get("car_garage"));
    // The arcade values are a fallback for a missing garage handle as well as for a garage car
    // without a label or record.
    if (!garage || !garage_choice(*garage, choice)) arcade_choice(runtime, choice);
    if (choice.label.empty()) return std::nullopt;
    const GameSettings settings = settings_from(runtime.state().options);
    choice.steering_assist = settings.steering_assist == "SIMULATION"     ? 2
                             : settings.steering_assist == "PROFESSIONAL" ? 1
                                                                          : 0;
    choice.active_steering = settings.active_steering;
    return choice;
}

void set_lan_pick(const Runtime& runtime, const std::string& label) {
    if (label.empty()) picks().erase(&runtime);
    else picks()[&runtime] = label;
}

std::string lan_pick(const Runtime& runtime) {
    const auto it = picks().find(&runtime);
    return it == picks().end() ? std::string() : it->second;
}

void reset_lan_picks() { picks().clear(); }

bool pick_lan_car(Runtime& runtime, const std::string& label, const std::string& name) {
    if (runtime.pages().empty() || runtime.pages().back()->name != "MakerRoot") return false;
    const Value maker = page_value(runtime, "MakerRoot");
    if (maker.kind == Kind::module)
        if (auto* module = script::heap_as<script::Module>(maker)) module->define("selected_name", Value::string(name));
    // The pick is stored before the page change is queued, because the getCurrentCarList
    // replacement looks it up to answer with this one car.
    set_lan_pick(runtime, label);
    runtime.queue_function(page_value(runtime, "start_page"), {runtime.render_context(), page_value(runtime, "CarRoot")},
                           "the app's car picker");
    return true;
}

void leave_lan_pages(Runtime& runtime) {
    if (net::Lobby* lobby = runtime.lobby()) lobby->end();
    GameState& game = runtime.state();
    // Only the top entry is examined; a "LANBattle" further down the stack stays.
    if (!game.menu_stack.empty() && game.menu_stack.back() == "LANBattle") game.menu_stack.pop_back();
    game.major_menu_page.clear();
    game.next_sequence.clear();
    game.next_menu_project = "arcade";
    runtime.finish();
}

void ask_for_lan_battle(Runtime& runtime) {
    runtime.start_project(runtime.first_project(), "");
    if (!runtime.config().console_card_flow) load_saved_game(runtime);
    GameState& game = runtime.state();
    // The whole stack is replaced, which leaves "LANBattle" on top, where leave_lan_pages looks
    // for it. The menu fields are written after the project start and the load, so these values
    // are the ones in place when finish runs.
    game.menu_stack = {"LANBattle"};
    game.major_menu_project = "arcade";
    game.major_menu_page = "MatchingRoot";
    game.major_menu_widget.clear();
    game.next_sequence.clear();
    game.next_menu_project = "network";
    game.next_menu_arg = "LAN";
    runtime.finish();
}

} // namespace kelv::menu
