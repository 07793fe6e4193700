/*
 * Reads the split-battle options into a BattleRules value and copies such a value into a lobby
 * member's record, with no state kept between the two steps.
 */
#include "game/menu_online/battle_rules.h"

#include "game/net/member.h"
#include "game/session/game_state.h"

#include <algorithm>

namespace kelv::menu {

BattleRules rules_from_options(const GameState& state) {
    BattleRules rules;
    // The clamp bounds whatever was stored: 0 becomes 1 lap and 250 becomes 99.
    rules.laps = std::clamp(state.option_int("split_race_laps", 2), 1, 99);
    rules.tire_damage = state.option_int("split_tire_damage", 0) != 0 ? 1 : 0;
    rules.handicap = state.option_int("split_handicap", 0);
    rules.boost = state.option_int("split_boost_level", 0);
    rules.heavy = state.option_int("LAN_heavy", 0);
    const std::string penalty = state.option_text("penalty_type");
    // The text has to match exactly; anything else, an empty text included, gives 0.
    rules.penalty = penalty == "PASSING_PITLANE" ? 2 : penalty == "SPEED_LIMITATION" ? 1 : 0;
    rules.ghost_ms = 150;
    return rules;
}

void put_rules(net::Member& member, const BattleRules& rules) {
    member.laps = rules.laps;
    member.tire_damage = rules.tire_damage != 0;
    member.handicap = rules.handicap;
    member.boost = rules.boost;
    member.penalty = rules.penalty;
    member.heavy = rules.heavy;
}

} // namespace kelv::menu
