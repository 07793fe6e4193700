/*
 * Wraps script functions of the arcade pages in native ones that change their behaviour during a
 * LAN battle. adapt_lan_pages hands each wrapper to replace, which keeps the disc's function
 * inside the new native and passes it along on every call. A wrapper then answers by itself, runs
 * the disc's function at once, or leaves it to the machine through then_call. The host's limits
 * are read from lobby member 0 at call time, so the wrappers hold no copy of them.
 */
#include "game/menu_online/lan_pages.h"

#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu_online/lan_battle.h"
#include "game/net/lobby.h"
#include "game/script/module.h"
#include "game/script/vm.h"

#include <cctype>
#include <vector>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

script::Module* module_of(const Value& value) {
    return value.kind == Kind::module ? script::heap_as<script::Module>(value) : nullptr;
}

// The arguments arrive as a span, which owns nothing; a scheduled call needs values of its own.
std::vector<Value> copy(Args a) { return {a.begin(), a.end()}; }

// Schedules the disc's function and answers nil.
Value schedule(script::Vm& vm, const Value& replaced, Args a) {
    vm.then_call(replaced, copy(a));
    return Value();
}

// Used as the follow-up of then_call: it ignores the value it is given and answers 2.
Value answer_two(script::Vm&, const Value&) { return Value::of_int(2); }

// Reads record 0 whichever player is local; null without a lobby, which any_car treats as not
// allowed.
const net::LobbyLimits* host_limits(Runtime& runtime) {
    const net::Lobby* lobby = runtime.lobby();
    return lobby ? &lobby->member(0).limits : nullptr;
}

bool any_car(Runtime& runtime) {
    const net::LobbyLimits* limits = host_limits(runtime);
    return limits && limits->any_car;
}

void play(Runtime& runtime, const char* sound) { runtime.sound("sound", "play", {Value::string(sound)}); }

// The shared body of `getCurrentCategory` (false) and `getCurrentCarList` (true).
PageFunction method_list(Runtime& runtime, bool car_list) {
    // The returned function outlives this call and keeps a plain pointer, so the Runtime must
    // outlive the replaced script functions.
    Runtime* rt = &runtime;
    return [rt, car_list](script::Vm& vm, const Value& replaced, const Value&, Args a) {
        if (!(on_lan(*rt) && any_car(*rt))) return vm.call(replaced, a);
        if (car_list) {
            // A pick makes the list a single label and the disc's function is not run. Without
            // one, the list is built by the disc's function as for a split battle, as the category
            // always is here.
            const std::string pick = lan_pick(*rt);
            if (!pick.empty()) return Value::array({Value::string(pick)});
        }
        return as_split_battle(*rt, vm, replaced, a);
    };
}

Value maker_initialize(Runtime& rt, script::Vm& vm, const Value& replaced, Args a) {
    if (!(on_lan(rt) && any_car(rt))) return schedule(vm, replaced, a);
    // The disc's function runs to its end here, because the slot visibility set below must come
    // after its own set-up. If it were scheduled instead, it would run later and could overwrite
    // that visibility.
    const Value result = as_split_battle(rt, vm, replaced, a);
    const net::LobbyLimits* limits = host_limits(rt);
    const Value visible = Value::of_int(limits && limits->garage_cars ? 1 : 0);
    for (const char* slot : {"MakerRoot::Tab2p::Slot1", "MakerRoot::Tab2p::Slot2"})
        if (LiveWidget* widget = live_widget_of(page_value(rt, slot))) widget->set("visible", visible);
    return result;
}

// Turns "car not allowed" into "Car not allowed."; an empty text would give just ".", so the
// caller tests for that first. The cast to unsigned char is needed because toupper is undefined
// for negative char values.
std::string sentence(std::string problem) {
    if (!problem.empty()) problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
    return problem + ".";
}

Value setting_ok(Runtime& rt, script::Vm& vm, const Value& replaced, Args a) {
    if (!on_lan(rt) || a.empty()) return schedule(vm, replaced, a);
    // The popup's settings are applied before the choice is read, so the check sees the values the
    // player has just confirmed.
    vm.call(page_value(rt, "SettingPopup::apply_setting"));
    std::optional<net::CarChoice> choice = choice_of_pages(rt);
    net::Lobby* lobby = rt.lobby();
    if (choice && lobby) {
        // The digest is filled in first because car_check receives the whole choice.
        if (lobby->digest_hook) choice->digest = lobby->digest_hook(*choice);
        // Without a car_check hook there is no problem text, and the disc's function goes ahead.
        const std::string problem = lobby->car_check ? lobby->car_check(*choice, lobby->member(0).limits) : "";
        if (!problem.empty()) {
            play(rt, "disable");
            // A refused car opens the dialog in place of the disc's OK handler, which is not run
            // at all on this path.
            vm.then_call(page_value(rt, "openConfirmDialog"), {a[0], Value::of_int(2), Value::string(sentence(problem))},
                         answer_two);
            return Value();
        }
    }
    return schedule(vm, replaced, a);
}

} // namespace

Value page_value(Runtime& runtime, const std::string& name) { return runtime.vm().lookup("ArcadeProject::" + name); }

void replace(Runtime& runtime, const std::string& page, const std::string& name, PageFunction function) {
    script::Module* module = module_of(page_value(runtime, page));
    if (!module) return;
    const auto variable = module->find(name);
    if (!variable || variable->value.kind != Kind::function) return;
    const auto* disc = script::heap_as<script::Function>(variable->value);
    // Only script functions are wrapped; one that is already native stays as it is, so a repeated
    // installation does not stack wrappers.
    if (!disc || disc->native) return;
    // Copied before the variable is overwritten; from then on the wrapper's capture is what hands
    // the disc's function back.
    const Value replaced = variable->value;
    variable->value = runtime.vm().native(
        page + "::" + name, [replaced, function = std::move(function)](script::Vm& vm, const Value& self, Args a) {
            return function(vm, replaced, self, a);
        });
}

bool on_lan(Runtime& runtime) {
    const net::Lobby* lobby = runtime.lobby();
    if (!lobby || !lobby->in_session()) return false;
    const Value game = page_value(runtime, "GameRoot::current_game");
    return game.kind == Kind::text && game.as_string() == "LANBattle";
}

Value as_split_battle(Runtime& runtime, script::Vm& vm, const Value& function, Args args) {
    script::Module* root = module_of(page_value(runtime, "GameRoot"));
    if (!root) return vm.call(function, args);
    // define is given the value the name already has, so this step only obtains the variable to
    // change.
    const auto current = root->define("current_game", page_value(runtime, "GameRoot::current_game"));
    const Value kept = current->value;
    current->value = Value::string("SplitBattle");
    struct Restore {
        std::shared_ptr<script::Variable> variable;
        Value value;
        ~Restore() { variable->value = value; }
    } restore{current, kept};
    // This has to be a direct call: a function scheduled with then_call would run after restore
    // had already put the old game name back.
    return vm.call(function, args);
}

void adapt_lan_pages(Runtime& runtime) {
    if (!runtime.lobby()) return;
    Runtime* rt = &runtime;
    replace(runtime, "GameRoot", "isSkipMethod", [rt](script::Vm& vm, const Value& replaced, const Value&, Args a) {
        if (on_lan(*rt) && any_car(*rt)) return Value::of_int(0);
        return schedule(vm, replaced, a);
    });
    replace(runtime, "MethodRoot", "getCurrentCategory", method_list(runtime, false));
    replace(runtime, "MethodRoot", "getCurrentCarList", method_list(runtime, true));
    replace(runtime, "MakerRoot", "onInitialize", [rt](script::Vm& vm, const Value& replaced, const Value&, Args a) {
        return maker_initialize(*rt, vm, replaced, a);
    });
    replace(runtime, "MakerRoot", "onCancel", [rt](script::Vm& vm, const Value& replaced, const Value&, Args a) {
        // This needs only the LAN battle, not the host's any_car limit: cancelling plays the
        // "disable" sound and answers 2 without running the disc's handler.
        if (!on_lan(*rt)) return schedule(vm, replaced, a);
        play(*rt, "disable");
        return Value::of_int(2);
    });
    replace(runtime, "CarRoot::CarScroll::SelectBox", "onCancel",
            [rt](script::Vm& vm, const Value& replaced, const Value&, Args a) {
                // The empty test protects a[0], which is passed on to start_page below.
                if (!(on_lan(*rt) && any_car(*rt)) || a.empty()) return schedule(vm, replaced, a);
                play(*rt, "cancel");
                vm.then_call(page_value(*rt, "start_page"), {a[0], page_value(*rt, "MakerRoot")}, answer_two);
                return Value();
            });
    replace(runtime, "SettingPopup::Pane::Button::OK", "onActivate",
            [rt](script::Vm& vm, const Value& replaced, const Value&, Args a) { return setting_ok(*rt, vm, replaced, a); });
}

} // namespace kelv::menu
