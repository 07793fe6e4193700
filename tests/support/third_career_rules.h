#pragma once

// Career data for the race, prize, arcade and ranking rules, over the career-mode fixture:
//   PODIUM      trophy kind 6, prizes 100, 60, 40, 30, 20, 10 hundred
//   NOPRIZE     trophy kind 6, no prizes
//   abc_0001..3 the rounds of the championship series "ABC Cup" (league "beginner",
//               championship abc_0000): prizes 100.., bonus 50 hundred, five opponents
//   AT01TEST    time trial 0, seed times 1:05.250, 1:06.000 and none
//   Xpts_0001   a mod event's round, its own points 25, 18, 15
// The arcade lists, prize sets and result codes are the test's to fill.

#include "engine/third_game_career/vx_data.h"
#include "tests/support/third_career_mode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline ThirdEventRecord career_rules_event(const std::string& label, std::uint8_t trophy_kind,
                                           const std::vector<std::uint16_t>& prizes, std::uint16_t bonus) {
    ThirdEventRecord e;
    e.label = label;
    e.regulation = "-";
    e.opponents = {"road", "rally", "turbo", "fixed", "pricy7"};
    e.field_size = 6;
    e.bytes.push_back({467, trophy_kind});
    for (std::size_t i = 0; i < prizes.size() && i < 6; ++i) {
        e.bytes.push_back({468 + 2 * i, static_cast<std::uint8_t>(prizes[i])});
        e.bytes.push_back({469 + 2 * i, static_cast<std::uint8_t>(prizes[i] >> 8)});
    }
    e.bytes.push_back({482, static_cast<std::uint8_t>(bonus)});
    e.bytes.push_back({483, static_cast<std::uint8_t>(bonus >> 8)});
    return e;
}

inline std::shared_ptr<torv::game::VxData> career_rules_data() {
    VxModeFixtureOptions options;
    options.events.push_back(career_rules_event("PODIUM", 6, {100, 60, 40, 30, 20, 10}, 0));
    options.events.push_back(career_rules_event("NOPRIZE", 6, {}, 0));
    for (const char* key : {"abc_0001", "abc_0002", "abc_0003"})
        options.events.push_back(career_rules_event(key, 0, {100, 60, 40, 30, 20, 10}, 50));
    ThirdEventRecord trial = career_rules_event("AT01TEST", 0, {}, 0);
    trial.medals = {1, 5, 250, 0, 1, 6, 0, 0, 0, 0, 0, 0};
    options.events.push_back(trial);
    std::shared_ptr<torv::game::VxData> data = vx_mode_data(options);

    torv::game::RaceSeries series;
    series.league = "beginner";
    series.page = "r/beginner/abc";
    series.title = "ABC Cup";
    series.events = {"abc_0001", "abc_0002", "abc_0003"};
    series.championship = "abc_0000";
    data->catalog.series.push_back(series);
    for (const std::string& e : series.events) data->catalog.series_index[e] = 0;

    torv::data::ModEvent mod;
    mod.key = "Xpts";
    mod.label = "Xpts_0500";
    mod.race_labels = {"Xpts_0001"};
    mod.def.points = {25, 18, 15};
    data->db.add_mod_event(mod);
    return data;
}

// n single-race courses "sr<i>" with the levels given, the last level repeated.
inline std::vector<torv::game::VxData::ArcadeCourse> single_race_courses(std::size_t n,
                                                                          const std::vector<std::int32_t>& levels) {
    std::vector<torv::game::VxData::ArcadeCourse> list;
    for (std::size_t i = 0; i < n; ++i) {
        torv::game::VxData::ArcadeCourse c;
        c.name = "sr" + std::to_string(i);
        c.level = levels.empty() ? 0 : levels[std::min(i, levels.size() - 1)];
        list.push_back(c);
    }
    return list;
}

} // namespace kelv::test
