#pragma once

// A car's gear chart for menus: the road speed at the bottom and the top of each gear's
// engine-speed band, from the exact spec and the converter's engine and driveline blocks,
// always with the first release's tables and rules.
//
// Threads: the shared chart data is made once under one-time initialisation and only read
// afterwards; any thread may call gear_chart.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/equipment.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace torv::sim::exact {

struct GearChart {
    std::int32_t gears = 0; // forward gears of the converted image
    // Per gear index (0 reverse, 1.. forward); entries after the last gear stay zero.
    std::array<std::uint16_t, 8> low_rpm{};
    std::array<std::uint16_t, 8> high_rpm{};
    std::array<ee::F, 8> low_speed{};
    std::array<ee::F, 8> high_speed{};
};

// Program data made by `make` on the first `get` only, whichever thread asks first.
class OnceProgramData {
public:
    explicit OnceProgramData(std::function<ProgramData()> make) : make_(std::move(make)) {}
    const ProgramData& get();

private:
    std::function<ProgramData()> make_;
    std::once_flag once_;
    std::optional<ProgramData> data_;
};

// The chart data: the first release's synthetic set with tables 0 to 19 holding their
// built-in values.
ProgramData gear_chart_data();

GearChart gear_chart(const data::CarDatabase& db, Equipment equipment);
// The chart on other program data, for tests.
GearChart gear_chart(const data::CarDatabase& db, Equipment equipment, const ProgramData& data);

} // namespace torv::sim::exact
