/*
 * Puts a race's rule block into the session, where the collision pass and the drive stage read it.
 */
#include "game/sim/session_rules.h"

#include "game/sim/session.h"

namespace kelv::sim {

void take_race_rules(Session& session, const RaceRules& rules) {
    const auto& b = rules.bytes;
    session.race_rule_bytes = b;
    session.rule_state.hit_rules = {b[0], b[1], b[2], b[3]};
    session.rule_state.aid_race.penalty_limit = b[6];
}

} // namespace kelv::sim
