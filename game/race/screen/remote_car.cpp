/*
 * Filters another player's car record before the race uses it. remote_car_check bundles a car list
 * with a part lookup, and checked_remote_car takes that bundle and returns a corrected copy,
 * leaving its input untouched. A bad value is replaced by a neutral one and the rest of the record
 * still goes through.
 */
#include "game/race/screen/remote_car.h"

#include "game/db/parts.h"
#include "game/race/flow/race_setup.h"
#include "game/sim/record/equipment.h"

#include <algorithm>

namespace kelv {

namespace {

// Byte places of the record's 64-bit part ids.
constexpr std::uint32_t kPartPlaces[] = {
    sim::place::car,     sim::place::opponent, sim::place::variation, 32,  40,  48,  56,  64,  72,  80,  88,
    96,  104, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232, 240, 248, 256, 264,
    sim::place::grip_front_tire, sim::place::grip_rear_tire};

} // namespace

RemoteCarCheck remote_car_check(db::SpecDb& db, std::span<const db::CarEntry> cars) {
    RemoteCarCheck check;
    check.cars = cars;
    check.part_known = [&db](std::int64_t id) {
        // The id splits into table and row: 0x0000000500000012 looks up row 18 of table 5. The
        // lambda holds db by reference, so the database must outlive the check.
        const auto bits = static_cast<std::uint64_t>(id);
        return !db::part_row(db, static_cast<unsigned>(bits >> 32), static_cast<std::uint32_t>(bits)).empty();
    };
    return check;
}

net::RaceCar checked_remote_car(const net::RaceCar& car, const RemoteCarCheck& check) {
    net::RaceCar out = car;
    // An empty label counts as unknown even if the list holds an empty entry.
    const bool known = std::any_of(check.cars.begin(), check.cars.end(),
                                   [&](const db::CarEntry& entry) { return !car.car.empty() && entry.label == car.car; });
    if (!known) out.car.clear();
    if (out.equipment)
        for (const std::uint32_t at : kPartPlaces) {
            const std::int64_t id = out.equipment->part(at);
            // An absent part is skipped, since its -1 would otherwise be looked up as a row of
            // table 0xFFFFFFFF.
            if (id == sim::kNoPart) continue;
            if (!check.part_known || !check.part_known(id)) out.equipment->set_part(at, sim::kNoPart);
        }
    out.steering_assist = std::min<std::uint8_t>(out.steering_assist, 2);
    if (names_a_path(out.wing)) out.wing.clear();
    return out;
}

} // namespace kelv
