#pragma once

// Mod cars between players: the lobby's three package hooks. Preparing builds this player's
// mod car's package once a run (cached by the car file's path), offers it through the session
// and names it in the car choice; wanted says whether to fetch another member's car (only
// while the player accepts cars from other players); install reads, checks and installs a
// received package as a downloaded mod, then rescans the mods.
//
// Logs: WARN "Online: mod car %s: no package: %s" (tried again at the next change),
// WARN "Online: %s's package for %s refused: %s", INFO "Online: %s's car %s installed in %s".
// Install answers "" when installed, else "no car database", "cars from other players are
// turned off", "its files were refused: " + reason or "its files were not written: " + reason.
//
// Threads: the main thread only (the lobby's per-frame work); the cache has no lock.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelv {

class App;

namespace db {
class SpecDb;
}
namespace net {
class Lobby;
}

// What the hooks use, handed in so that they need no App.
struct ModCarServices {
    std::function<db::SpecDb*()> db;
    std::function<std::string()> mods_folder;
    std::function<bool()> accepts_cars;
    std::function<void(const std::string& name, std::vector<std::uint8_t> bytes)> offer;
    std::function<void()> installed; // after an install: rescan the mods, set online play up again
};

// Sets each of the lobby's package hooks that is still empty.
void set_mod_car_hooks(net::Lobby& lobby, ModCarServices services);

// The hooks over the App: its database, its mods folder, "accept_cars" of its settings and the
// lobby's session; after an install the mods are rescanned and `set_up_again` runs.
void online_mod_cars(App& app, net::Lobby& lobby, std::function<void(App&)> set_up_again = {});

struct CachedPackage {
    std::string name; // SHA-256 of the bytes, lower-case hex
    std::uint32_t size = 0;
};
// The packages built this run, by car file path; `forget` empties it (for tests).
const CachedPackage* cached_package(const std::string& car_path);
void forget_cached_packages();

} // namespace kelv
