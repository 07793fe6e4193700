// The battle rules from the split-battle options: laps clamped, the penalty by exact text.

#include "game/menu_online/battle_rules.h"

#include "game/session/game_state.h"

#include <gtest/gtest.h>

namespace kelv::menu {
namespace {

// Runs a table of option sets through rules_from_options and compares the resulting rules with the
// expected numbers. A row names only the options it is about; with the others absent the defaults
// show through, which are two laps and zero for damage, handicap, boost, penalty and heavy.
TEST(BattleRules, FromTheSplitBattleOptions) {
    struct Case {
        std::vector<std::pair<std::string, OptionValue>> options;
        std::int32_t laps, tire_damage, handicap, boost, penalty, heavy;
    };
    // Laps are held to 1..99 and a float is cut, not rounded, so 7.9 gives 7. Tire damage 5 comes
    // out as 1, while handicap and boost pass unchanged.
    const std::vector<Case> cases = {
        {{}, 2, 0, 0, 0, 0, 0},
        {{{"split_race_laps", 0}}, 1, 0, 0, 0, 0, 0},
        {{{"split_race_laps", 150}}, 99, 0, 0, 0, 0, 0},
        {{{"split_race_laps", 7.9f}}, 7, 0, 0, 0, 0, 0},
        {{{"split_tire_damage", 5}, {"split_handicap", -4}, {"split_boost_level", 12}, {"LAN_heavy", 300}},
         2, 1, -4, 12, 0, 300},
        {{{"penalty_type", std::string("PASSING_PITLANE")}}, 2, 0, 0, 0, 2, 0},
        {{{"penalty_type", std::string("SPEED_LIMITATION")}}, 2, 0, 0, 0, 1, 0},
        {{{"penalty_type", std::string("passing_pitlane")}}, 2, 0, 0, 0, 0, 0},
        {{{"penalty_type", 2}}, 2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GameState state;
        // Emptied first so that the row is the only input, whatever a new GameState holds.
        state.options.clear();
        for (const auto& [k, v] : c.options) state.options[k] = v;
        const BattleRules r = rules_from_options(state);
        SCOPED_TRACE(testing::Message() << "case with " << c.options.size() << " options, laps " << c.laps);
        EXPECT_EQ(r.laps, c.laps);
        EXPECT_EQ(r.tire_damage, c.tire_damage);
        EXPECT_EQ(r.handicap, c.handicap);
        EXPECT_EQ(r.boost, c.boost);
        EXPECT_EQ(r.penalty, c.penalty);
        EXPECT_EQ(r.heavy, c.heavy);
        // No option in the table moves this value.
        EXPECT_EQ(r.ghost_ms, 150);
    }
}

} // namespace
} // namespace kelv::menu
