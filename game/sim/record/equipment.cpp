/*
 * Builds a blank record by zeroing it, then overwriting the places whose starting value is not
 * zero.
 */
#include "game/sim/record/equipment.h"

namespace kelv::sim {

Equipment::Equipment() {
    bytes.fill(0);
    for (std::uint32_t at : {place::car, place::opponent, place::variation}) set_part(at, kNoPart);
    // Steps through 30 adjacent part slots, 32 to 264 inclusive.
    for (std::uint32_t at = place::brake; at <= place::supercharger; at += 8) set_part(at, kNoPart);
    set_part(place::grip_front_tire, kNoPart);
    set_part(place::grip_rear_tire, kNoPart);
    bytes[place::paint] = 255;
    bytes[place::front_tire_kind] = 255;
    bytes[place::rear_tire_kind] = 255;
    bytes[354] = bytes[355] = bytes[356] = 100;
    bytes[358] = 1;
}

} // namespace kelv::sim
