#include "game/menu_game/game_natives.h"

#include "game/menu/object.h"

#include <map>
#include <mutex>

namespace kelv::menu {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<const Runtime*, std::weak_ptr<GameNatives>> entries;
};

// Never destroyed: a worker-thread Runtime still running at exit keeps a usable registry.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Registers (when `natives` is set), sweeps expired entries and looks up, under one lock.
std::weak_ptr<GameNatives> g_natives_of(const Runtime& runtime, const std::shared_ptr<GameNatives>& natives) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (natives) r.entries[&runtime] = natives;
    std::erase_if(r.entries, [](const auto& entry) { return entry.second.expired(); });
    const auto it = r.entries.find(&runtime);
    return it == r.entries.end() ? std::weak_ptr<GameNatives>() : it->second;
}

} // namespace

GameNatives::GameNatives(Runtime& owner, RuntimeConfig copy, std::shared_ptr<Database> db)
    : CarServices(owner, std::move(copy), std::move(db)) {}

std::shared_ptr<GameNatives> natives_of(Runtime& runtime) { return g_natives_of(runtime, nullptr).lock(); }

void register_natives(Runtime& runtime, const std::shared_ptr<GameNatives>& natives) {
    if (natives) g_natives_of(runtime, natives);
}

std::size_t registered_natives() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.entries.size();
}

} // namespace kelv::menu
