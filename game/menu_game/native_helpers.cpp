/*
 * Supplies small services to the natives and the fallback globals for scripts. The car and world
 * helpers work through the Runtime they are given, and script errors met while the world is built
 * are swallowed so that the remaining objects still get their turn.
 */
#include "game/menu_game/native_helpers.h"

#include "engine/base/text.h"

#include "game/menu_cars/car_object.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"

namespace kelv::menu {

std::string money_text(std::int64_t amount) {
    return amount <= 0 ? "--" : torv::grouped_digits(amount);
}

script::Value make_car_object(Runtime& runtime, const std::string& label, std::int32_t paint) {
    const auto natives = natives_of(runtime);
    if (!natives) return {};
    auto handle = std::make_shared<CarHandle>();
    handle->game = &runtime.state();
    handle->index = -1;
    handle->kind = 0;
    handle->label = label;
    natives->database->get(natives->config);
    set_car(*natives->database, handle->own_record, label, paint);
    return make_car_value(*natives, std::move(handle));
}

void install_fallback_world(Runtime& runtime) {
    script::Vm& vm = runtime.vm();
    std::shared_ptr<script::Module> menu;
    if (const auto found = vm.root->find("menu"))
        if (auto* m = script::heap_as<script::Module>(found->value)) menu = m->shared();
    if (!menu) {
        // The module is defined in the root before require runs, so the name "menu" already
        // resolves during loading and stays defined if loading throws.
        menu = std::make_shared<script::Module>("menu", vm.root);
        vm.root->define("menu", menu->as_value());
        try {
            vm.require("menu", menu);
        } catch (const script::ScriptError&) {
        }
    }
    static constexpr std::pair<const char*, const char*> kWorld[] = {
        {"sound", "MSound"}, {"game", "MGame"}, {"network", "MNetwork"}, {"shell", "MShell"}};
    for (const auto& [name, cls] : kWorld) {
        // A name that already holds a native object is kept, so a repeated call does not replace
        // live objects.
        if (const auto v = vm.root->find(name); v && object_of(v->value)) continue;
        try {
            const script::Value maker = vm.attribute(menu->as_value(), cls);
            if (!maker.heap || !maker.heap->callable()) continue;
            vm.root->define(name, vm.call(maker));
        } catch (const script::ScriptError&) {
        }
    }
}

} // namespace kelv::menu
