#pragma once

// The rules of a two-player battle taken from the split-battle options.
//
// Threads: plain functions.

#include <cstdint>

namespace kelv::net {
struct Member;
}

namespace kelv::menu {

class GameState;

struct BattleRules {
    std::int32_t laps = 2;
    std::int32_t tire_damage = 0;
    std::int32_t handicap = 0;
    std::int32_t boost = 0;
    // 0 none, 1 speed limitation, 2 passing the pit lane.
    std::int32_t penalty = 0;
    std::int32_t heavy = 0;
    // The largest round trip in milliseconds at which cars still touch.
    std::int32_t ghost_ms = 150;
};

// Laps from "split_race_laps" (default 2) clamped to 1..99; tyre damage 0 or 1 from
// "split_tire_damage"; handicap, boost and heavy from "split_handicap", "split_boost_level"
// and "LAN_heavy"; the penalty from "penalty_type".
BattleRules rules_from_options(const GameState& state);

// Writes the rules into a lobby member's record; its round trip setting stays as it is.
void put_rules(net::Member& member, const BattleRules& rules);

} // namespace kelv::menu
