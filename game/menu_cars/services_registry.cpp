/*
 * Maps a Runtime's address to a weak pointer to its services. Registering and looking up both go
 * through `look_up`, so either one clears out expired entries, while `registered_services` takes
 * the same lock but only reads the size.
 */
#include "game/menu_cars/services_registry.h"

#include "game/menu_cars/car_object.h"

#include <map>
#include <mutex>

namespace kelv::menu {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<const Runtime*, std::weak_ptr<CarServices>> entries;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Registers (when `services` is set), sweeps expired entries and looks up, under one lock.
std::shared_ptr<CarServices> look_up(const Runtime& runtime, const std::shared_ptr<CarServices>& services) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (services) r.entries[&runtime] = services;
    std::erase_if(r.entries, [](const auto& entry) { return entry.second.expired(); });
    const auto it = r.entries.find(&runtime);
    // The pointer can still come back empty here, when the last owner lets go on another thread
    // after the sweep.
    return it == r.entries.end() ? nullptr : it->second.lock();
}

} // namespace

std::shared_ptr<CarServices> services_of(const Runtime& runtime) { return look_up(runtime, nullptr); }

void register_services(const Runtime& runtime, const std::shared_ptr<CarServices>& services) {
    if (services) look_up(runtime, services);
}

std::size_t registered_services() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.entries.size();
}

} // namespace kelv::menu
