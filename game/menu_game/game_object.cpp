/*
 * Builds the script's "MGame" object once per set of natives and ties its properties and methods
 * to the Runtime's GameState. Most simple fields are bound by address, so a script write changes
 * the game state or the pending race request at once, with no copying step. That state must
 * therefore outlive the object. The remaining members come from binders in other units, called in
 * turn while the object is built.
 */
#include "game/menu_game/game_object.h"

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/demonstration.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_race/records.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// The text form of a value; nil gives the empty text.
std::string text_of(const Value& v) { return v.kind == Kind::nil ? std::string() : v.to_string(); }

void read_only(Object& game, const std::string& name, const std::string* value) {
    // With no setter given, the property offers scripts only a read.
    game.property(name, [value] { return Value::string(*value); });
}

// Reads give the integer; writes store its truth as 1 or 0.
void truth_field(Object& game, const std::string& name, std::int32_t* value) {
    game.property(
        name, [value] { return Value::of_int(*value); }, [value](const Value& v) { *value = v.truthy() ? 1 : 0; });
}

// The code argument of the availability natives: only a text value counts.
const std::string& code_arg(Args args) {
    // Static because the function returns a reference, which must stay valid after the call. A
    // missing or non-text argument yields this empty text.
    static const std::string empty;
    return args.empty() || args[0].kind != Kind::text ? empty : args[0].as_string();
}

// With two or more arguments the switch is off only for an integer 0 or a float truncating
// to 0.
bool switch_on(Args args) {
    if (args.size() < 2) return true;
    const Value& v = args[1];
    // 0.5 truncates to 0 and switches off, as does a number without an integer form. A second
    // argument of another kind, nil included, leaves the switch on.
    if (v.kind == Kind::integer || v.kind == Kind::floating) return args::integer_of(v).value_or(0) != 0;
    return true;
}

void set_member(std::set<std::string, std::less<>>& set, Args args) {
    const std::string& code = code_arg(args);
    // Adding a code already in the set or removing an absent one changes nothing.
    if (switch_on(args)) set.insert(code);
    else if (const auto it = set.find(code); it != set.end()) set.erase(it);
}

Value flag(bool on) { return Value::of_int(on ? 1 : 0); }

} // namespace

void bind_flow_fields(GameNatives& natives, Object& game) {
    GameState& s = natives.runtime->state();
    RaceRequest& r = s.race_request;
    field(game, "major_menu_project", &s.major_menu_project);
    field(game, "major_menu_page", &s.major_menu_page);
    field(game, "major_menu_widget", &s.major_menu_widget);
    read_only(game, "last_sequence", &s.last_sequence);
    GameState* state = &s;
    game.property(
        "next_sequence", [state] { return Value::string(state->next_sequence); },
        [state](const Value& v) {
            state->next_sequence = text_of(v);
            // Set on every write, even of nil or the empty text, so an explicit empty sequence can
            // be told from one never written.
            state->next_sequence_set = 1;
        });
    read_only(game, "last_menu_project", &s.last_menu_project);
    field(game, "next_menu_project", &s.next_menu_project);
    read_only(game, "last_menu_arg", &s.last_menu_arg);
    field(game, "next_menu_arg", &s.next_menu_arg);
    field(game, "menu_result", &s.menu_result);
    field(game, "course_code", &r.course_code);
    field(game, "race_code", &r.race_code);
    field(game, "game_code", &r.game_code);
    field(game, "max_entry", &r.max_entry);
    field(game, "laps", &r.laps);
    field(game, "difficulty", &r.difficulty);
    field(game, "enemy_level", &r.enemy_level);
    field(game, "overwrite_enemy_num", &r.overwrite_enemy_num);
    game.property(
        "car_code", [&r] { return Value::string(r.car_code); },
        [&r](const Value& v) {
            r.car_code = text_of(v);
            // The enemy data belongs to the previous car, so every write drops it, even one with
            // the same code. The first entry's list is cleared only when there is one, as front()
            // needs an element. The second player's car code below is a plain field and clears
            // nothing.
            r.car_enemy.clear();
            if (!r.entry_enemies.empty()) r.entry_enemies.front().clear();
        });
    field(game, "car_color", &r.car_color);
    field(game, "assist_type", &r.assist_type);
    field(game, "assist_asm", &r.assist_asm);
    field(game, "assist_tcs", &r.assist_tcs);
    field(game, "manual", &r.manual);
    field(game, "vibration", &r.vibration);
    field(game, "tire_idx", &r.tire_idx);
    field(game, "car_code_2p", &r.car_code_2p);
    field(game, "car_color_2p", &r.car_color_2p);
    field(game, "assist_type_2p", &r.assist_type_2p);
    field(game, "assist_asm_2p", &r.assist_asm_2p);
    field(game, "assist_tcs_2p", &r.assist_tcs_2p);
    field(game, "manual_2p", &r.manual_2p);
    field(game, "vibration_2p", &r.vibration_2p);
    field(game, "tire_idx_2p", &r.tire_idx_2p);
    field(game, "tire_type", &r.tire_type);
}

void bind_player_flags(GameNatives& natives, Object& game) {
    GameState& s = natives.runtime->state();
    GameState* state = &s;
    Database* database = natives.database.get();
    field(game, "username", &s.username);
    field(game, "password", &s.password);
    field(game, "last_entry_name", &s.last_entry_name);
    // Unlike the plain integer fields, these two hold only 1 or 0 after a script write.
    truth_field(game, "withdrawn", &s.withdrawn);
    truth_field(game, "withdrawnVX4p", &s.withdrawn_forelap);
    field(game, "met_type", &s.met_type);
    game.method("isSuspended", [state](script::Vm&, const Value&, Args) { return flag(state->suspended != 0); });
    field(game, "suspended_racecode", &s.suspended_racecode);
    game.property(
        "suspended_session", [state] { return Value::of_int(state->suspended_session); },
        [state](const Value& v) { state->suspended_session = args::integer_of(v).value_or(0); });
    game.method("abandonRace", [state](script::Vm&, const Value&, Args) {
        // Clears only the flag; the suspended race code and session keep their values.
        state->suspended = 0;
        return Value();
    });
    game.method("isCarAvailable", [state, database](script::Vm&, const Value&, Args a) {
        const std::string& code = code_arg(a);
        // The database is not loaded here: a failed load leaves no mod cars.
        if (database && database->db)
            if (const db::ModCars* mods = database->db->mod_cars(); mods && mods->def(code)) return flag(true);
        if (state->all_available) return flag(true);
        return flag(state->available_cars.find(code) != state->available_cars.end());
    });
    game.method("setCarAvailable", [state](script::Vm&, const Value&, Args a) {
        set_member(state->available_cars, a);
        return Value();
    });
    game.method("isCourseAvailable", [state](script::Vm&, const Value&, Args a) {
        // The same flag opens cars and courses. It leaves both sets untouched, so turning it off
        // brings back the answers they give.
        if (state->all_available) return flag(true);
        const std::string& code = code_arg(a);
        return flag(state->available_courses.find(code) != state->available_courses.end());
    });
    game.method("setCourseAvailable", [state](script::Vm&, const Value&, Args a) {
        set_member(state->available_courses, a);
        return Value();
    });
    game.method("setAllAvailable", [state](script::Vm&, const Value&, Args a) {
        state->all_available = args::truth(a, 0, true) ? 1 : 0;
        return Value();
    });
    game.method("isNeedSave", [state](script::Vm&, const Value&, Args) {
        const bool need = state->need_save != 0;
        // Reading consumes the request: after one setNeedSave the first call answers 1 and the
        // next 0.
        state->need_save = 0;
        return flag(need);
    });
    game.method("setNeedSave", [state](script::Vm&, const Value&, Args) {
        state->need_save = 1;
        return Value();
    });
    game.method("isDuringQuickMenu",
                [state](script::Vm&, const Value&, Args) { return flag(state->during_quick_menu != 0); });
    game.method("setDuringQuickMenu", [state](script::Vm&, const Value&, Args a) {
        state->during_quick_menu = args::truth(a, 0, true) ? 1 : 0;
        return Value();
    });
}

Value GameNatives::make_game() {
    // Every construction of the class gets this one object, so values a script sets on it are seen
    // by later scripts.
    if (game) return game->as_value();
    game = std::make_shared<Object>("MGame");
    Object& g = *game;
    bind_flow_fields(*this, g);
    // The shorter edition starts with assist type 1. This runs only while the object is first
    // built, so a later script choice is not reset.
    if (runtime->is_forelap()) runtime->state().race_request.assist_type = 1;
    for (const char* name : {"selected_course", "selected_car", "car_garage", "car_garage_2p", "last_record"})
        g.set(name, Value());
    g.set("labo_folder", Value::of_int(-1));
    g.set("labo_list_index", Value::of_int(-1));
    // Loads the database before the remaining binders run; isCarAvailable does not load it and
    // only looks at what is there.
    database->get(config);
    bind_entry_cars(*this, g);
    bind_menu_stack(*this, g);
    bind_credits(*this, g);
    bind_player_flags(*this, g);
    bind_music_and_options(*this, g);
    g.set("garage", make_garage(&runtime->state())->as_value());
    install_demonstration(*this, g);
    const Value menu = runtime->vm().lookup("menu");
    // The cast is valid only for a module value, so the kind is tested first; without a loaded
    // "menu" module the records get a null module.
    install_records(*runtime, g, menu.kind == Kind::module ? std::static_pointer_cast<script::Module>(menu.heap) : nullptr);
    install_forelap_license(g, config);
    return g.as_value();
}

} // namespace kelv::menu
