#include "engine/net/session.h"

#include <algorithm>

namespace torv::net {

void Session::load() {
    if (!hosting_) return;
    race_phase = 1;
    remotes.clear();
    race_start = 0.0;
    for (Player& p : players) p.loaded = false;
    const std::size_t cpu = settings.cpu_cars.size();
    const std::size_t ahead = std::min<std::size_t>(settings.cpu_ahead, cpu);
    grid.clear();
    for (std::size_t i = 0; i < ahead; ++i) grid.push_back(static_cast<std::uint8_t>(0x80 + i));
    for (const Player& p : players) grid.push_back(p.id);
    for (std::size_t i = ahead; i < cpu; ++i) grid.push_back(static_cast<std::uint8_t>(0x80 + i));
    roster_dirty = true;
    Event e;
    e.kind = Event::Load;
    e.text2 = settings.race;
    e.number = settings.laps;
    e.bytes = grid;
    push(std::move(e));
}

void Session::lobby() {
    if (!hosting_) return;
    race_phase = 0;
    remotes.clear();
    race_start = 0.0;
    for (Player& p : players) p.ready = p.loaded = false;
    roster_dirty = true;
    Event e;
    e.kind = Event::Lobby;
    push(std::move(e));
}

} // namespace torv::net
