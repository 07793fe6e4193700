/*
 * Narrows the services registry shared with the car objects to GameNatives, so both sides find the
 * same object for a Runtime.
 */
#include "game/menu_game/game_natives.h"

#include "game/menu/object.h"
#include "game/menu_cars/services_registry.h"

namespace kelv::menu {

GameNatives::GameNatives(Runtime& owner, RuntimeConfig copy, std::shared_ptr<Database> db)
    : CarServices(owner, std::move(copy), std::move(db)) {}

std::shared_ptr<GameNatives> natives_of(Runtime& runtime) {
    // Empty also when the registered services are not a GameNatives.
    return std::dynamic_pointer_cast<GameNatives>(services_of(runtime));
}

void register_natives(Runtime& runtime, const std::shared_ptr<GameNatives>& natives) {
    register_services(runtime, natives);
}

std::size_t registered_natives() { return registered_services(); }

} // namespace kelv::menu
