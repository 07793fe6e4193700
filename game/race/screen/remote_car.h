#pragma once

// Another player's car record as it may reach the race: its label only when the database
// knows it, its parts only where their tables hold their ids, its choices within their
// ranges and its wing name only when it names no path.
//
// Threads: pure functions.

#include "game/db/spec_db.h"
#include "game/net/online_race.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kelv {

struct RemoteCarCheck {
    // The labels the database knows.
    std::span<const db::CarEntry> cars;
    // Whether the table of a part id (table number in the high 32 bits) holds its row.
    std::function<bool(std::int64_t id)> part_known;
};

// The check over a database: its car list (kept by the caller) and its part tables.
RemoteCarCheck remote_car_check(db::SpecDb& db, std::span<const db::CarEntry> cars);

// The record made safe: an unknown label becomes empty, an unknown part none (-1, every part
// without a check), the steering assist at most 2 and a wing name that names a path empty.
net::RaceCar checked_remote_car(const net::RaceCar& car, const RemoteCarCheck& check);

} // namespace kelv
