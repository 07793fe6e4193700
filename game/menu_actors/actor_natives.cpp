/*
 * Registers the menu's native script classes in one module by passing it to three installers,
 * actors first and watcher last.
 */
#include "game/menu_actors/actor_natives.h"

#include "game/menu_actors/actor.h"
#include "game/menu_actors/transition.h"

namespace kelv::menu {

void install_actor_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    install_actor_classes(runtime, module);
    install_transition_classes(runtime, module);
    install_watcher_class(runtime, module);
}

} // namespace kelv::menu
