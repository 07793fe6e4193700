#pragma once

// The event's race rules handed to a session: the rule block is kept whole, bytes 0 to 3 become
// the hit rules (cone rule, car-hit limit, wall-hit limit, penalty seconds) and byte 6, the
// speed cap in km/h, the speed a car keeps to while its penalty runs. No rule byte gives the
// aid race's speed limits or its empty-tank limit; they stay 0 (none).

#include "game/sim/fittings.h"

namespace kelv::sim {

class Session;

void take_race_rules(Session& session, const RaceRules& rules);

} // namespace kelv::sim
