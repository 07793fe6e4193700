#pragma once

// The short edition's career data over the career-mode fixture (third_career_mode.h):
//   courses     "SINGLE_RACE" sr0..sr9 (`courses` of them), "TIME_ATTACK" ta0..ta3
//   licences    "CLASS_LICENSE" race codes LC00..LC09
//   CLASS_C     0 vxo_road (race R_road_0001, events at levels 0 and 2 only), 1 vxomd_rally
//               (dirt, race D_rally_0001), 2 vxo_car1 (race X_car1_0001, no event; A_car1_0001 is)
//   CLASS_A     0 vxo_turbo (not offered, race R_turbo_0001); CLASS_A_UK the same car
//   records     arcade records vxo_road, _vxomd_rally, vxo_car1, vxo_turbo over the cars road,
//               rally, car1, turbo; events AD_ghost_0001, A_ghost2_0001 and AD_ghost2_0001
//   prize sets  C00N0 and C00H0 (CLASS_C #2), C01L1 (CLASS_A #0), C01L0 (CLASS_C #1), C02N0
//               (no car), NOTAKEY (CLASS_C #0); section 15 names them in this order
// Course records: tarmac (0), plain (1), dirt (2), dup (1, then 2).

#include "engine/third_game_career/ombrel_rules.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_data/gcf.h"
#include "tests/support/third_career_mode.h"
#include "tests/support/third_gcf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline ThirdEventRecord ombrel_event(const std::string& label) {
    ThirdEventRecord e;
    e.label = label;
    e.regulation = "-";
    e.field_size = 4;
    return e;
}

inline std::shared_ptr<torv::game::VxData> ombrel_data(std::size_t courses = 10,
                                                       torv::text::Language language = torv::text::Language::EnglishUs) {
    using torv::game::PrizeCar;
    using torv::game::PrizeSet;
    using torv::game::VxData;
    VxModeFixtureOptions options;
    options.edition = 1;
    options.language = language;
    options.arcade_records = {{"vxo_road", "road"}, {"_vxomd_rally", "rally"}, {"vxo_car1", "car1"}, {"vxo_turbo", "turbo"}};
    for (const char* e : {"R_road_0001", "R_road_0003", "D_rally_0001", "R_turbo_0001", "A_car1_0001", "AD_ghost_0001",
                          "A_ghost2_0001", "AD_ghost2_0001"})
        options.events.push_back(ombrel_event(e));
    options.courses = {{"tarmac", 0}, {"plain", 1}, {"dirt", 2}, {"dup", 1}, {"dup", 2}};
    std::shared_ptr<VxData> data = vx_mode_data(options);

    for (std::size_t i = 0; i < courses; ++i) data->arcade_courses["SINGLE_RACE"].push_back({"sr" + std::to_string(i), 0, 0});
    for (int i = 0; i < 4; ++i) data->arcade_courses["TIME_ATTACK"].push_back({"ta" + std::to_string(i), 0, 0});
    for (int i = 0; i < 10; ++i) data->arcade_cars["CLASS_LICENSE"].push_back({"lic", "LC0" + std::to_string(i), 0, 0, true});
    data->arcade_cars["CLASS_C"] = {{"vxo_road", "R_road_0001", 0, 0, true},
                                    {"vxomd_rally", "D_rally_0001", 0, 0, true},
                                    {"vxo_car1", "X_car1_0001", 0, 0, true}};
    data->arcade_cars["CLASS_A"] = {{"vxo_turbo", "R_turbo_0001", 0, 0, false}};
    data->arcade_cars["CLASS_A_UK"] = {{"vxo_turbo", "R_turbo_0001", 0, 0, false}};

    const auto prize = [](const std::string& name, const std::string& cls, std::int32_t slot) {
        PrizeSet set;
        set.name = name;
        if (!cls.empty()) {
            PrizeCar car;
            car.arcade_class = cls;
            car.arcade_index = slot;
            set.cars.push_back(car);
        }
        return set;
    };
    data->prize_sets = {prize("C00N0", "CLASS_C", 2), prize("C00H0", "CLASS_C", 2), prize("C01L1", "CLASS_A", 0),
                        prize("C01L0", "CLASS_C", 1), prize("C02N0", "", 0),        prize("NOTAKEY", "CLASS_C", 0)};
    std::vector<GcfEntrySpec> entries;
    for (const PrizeSet& set : data->prize_sets) entries.push_back({set.name, {0, 0, 0, 0}});
    data->gcf = torv::data::Gcf::parse(gcf_file({{15, entries, {}}}));
    data->gcf_path = "gameconf/ombrel.gcf";
    data->ombrel_rules = torv::game::ombrel_rules(*data);
    return data;
}

} // namespace kelv::test
