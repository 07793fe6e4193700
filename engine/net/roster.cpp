/*
 * Keeps the player list with the car blocks stored by player id, and turns the list into message
 * fields and back. write and read must keep the same field order, as the fields carry no tags.
 * read builds a separate list, so a bad message leaves the present roster untouched.
 */
#include "engine/net/roster.h"

#include "engine/net/relay.h"
#include "engine/net/socket.h"

#include <algorithm>

namespace torv::net {

bool numeric_endpoint(std::string_view text) {
    const bool has_port = !text.empty() && (text[0] == '[' ? text.find("]:") != std::string_view::npos : text.find(':') != std::string_view::npos);
    Address unused;
    return has_port && numeric_address(text, 0, unused);
}

const Player* Roster::player(std::uint8_t id) const {
    for (const auto& p : players_)
        if (p.id == id) return &p;
    return nullptr;
}

Player* Roster::find(std::uint8_t id) {
    for (auto& p : players_)
        if (p.id == id) return &p;
    return nullptr;
}

bool Roster::listed(int id) const { return id >= 0 && id < 256 && player(static_cast<std::uint8_t>(id)); }

const std::vector<std::uint8_t>* Roster::car_info(std::uint8_t id) const {
    const auto it = car_infos_.find(id);
    return it == car_infos_.end() ? nullptr : &it->second;
}

const std::vector<std::uint8_t>* Roster::car_extra(std::uint8_t id) const {
    const auto it = car_extras_.find(id);
    return it == car_extras_.end() ? nullptr : &it->second;
}

std::uint8_t Roster::free_id(const std::function<bool(int)>& held) const {
    // Ids stop at 127, which leaves 128 to 158 to the host's computer cars.
    for (unsigned id = 1; id < 128; ++id) {
        if (player(static_cast<std::uint8_t>(id)) || held(static_cast<int>(id))) continue;
        return static_cast<std::uint8_t>(id);
    }
    return 127;
}

void Roster::write(Writer& w) const {
    w.u8_(static_cast<std::uint8_t>(std::min<std::size_t>(players_.size(), 255)));
    for (std::size_t i = 0; i < players_.size() && i < 255; ++i) {
        const Player& p = players_[i];
        w.u8_(p.id);
        w.str(p.name);
        w.str(p.car);
        w.u8_(p.car_byte);
        w.u8_(static_cast<std::uint8_t>((p.ready ? 1 : 0) | (p.loaded ? 2 : 0)));
        // Clamped first, since converting a double outside the u16 range is undefined; 70000 ms is
        // sent as 65535.
        w.u16_(static_cast<std::uint16_t>(std::clamp(p.ping_ms, 0.0, 65535.0)));
        const std::size_t n = std::min<std::size_t>(p.addresses.size(), 5);
        w.u8_(static_cast<std::uint8_t>(n));
        for (std::size_t k = 0; k < n; ++k) w.str(p.addresses[k]);
    }
}

std::optional<std::vector<Player>> Roster::read(Reader& r) {
    const unsigned count = r.u8_();
    std::vector<Player> list;
    for (unsigned k = 0; k < count && r.ok; ++k) {
        Player p;
        p.id = r.u8_();
        p.name = r.str();
        p.car = r.str();
        p.car_byte = r.u8_();
        const std::uint8_t flags = r.u8_();
        p.ready = flags & 1;
        p.loaded = flags & 2;
        p.ping_ms = r.u16_();
        const unsigned n = r.u8_();
        for (unsigned a = 0; a < n && r.ok; ++a) {
            std::string text = r.str();
            // A refused text has already been read, so the following fields stay aligned.
            if (r.ok && numeric_endpoint(text)) p.addresses.push_back(std::move(text));
        }
        list.push_back(std::move(p));
    }
    if (!r.ok) return std::nullopt;
    return list;
}

void Roster::keep_listed_blocks() {
    // Computer cars, 128 to 158, have no roster entry, so listed() alone would erase their car
    // infos at each call.
    std::erase_if(car_infos_, [&](const auto& entry) { return !(entry.first >= 0x80 && entry.first <= 0x9E) && !listed(entry.first); });
    std::erase_if(car_extras_, [&](const auto& entry) { return !listed(entry.first); });
}

void Roster::reset_run() {
    car_infos_.clear();
    car_extras_.clear();
    own_id_ = -1;
    dirty_ = false;
    last_sent_ms_ = 0.0;
}

} // namespace torv::net
