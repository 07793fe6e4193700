#pragma once

// The Forelap HUD's hybrid monitor from the player's car under the Forelap model: shown for a
// car whose drive kind is 3. The energy-flow bits are the hybrid box's status byte, the
// battery its charge in eighths, the fuel used the burnt fuel in litres (740 a litre), and the
// mileage the meter's last figure or, in a licence test that grades mileage (its rule 1 or
// more), the figure of the whole run up to the meter's last update, both a tenth. A licence
// test's medal takes that whole-run figure too.
//
// Threads: a pure function of its arguments.

#include "game/race/hud/forelap_hud.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/session.h"

#include <cstdint>

namespace kelv::race {

// The player car's Forelap part when the session runs the Forelap car model; null otherwise.
const sim::forelap::CarPart* player_forelap_part(const sim::Session& session);

// The whole run's mileage in tenths up to the meter's last update; 0 unless the car's drive
// kind is 3.
std::int32_t run_mileage(const torv::sim::exact::Car& car, const sim::forelap::CarPart& part);

void put_hybrid(ForelapHud::Extra& extra, const torv::sim::exact::Car& car, const sim::forelap::CarPart& part,
                std::int32_t test_rule);

} // namespace kelv::race
