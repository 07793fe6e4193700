#pragma once

// The legality check of a third-game car's whole equipment, such as a car another player
// brings into an online lobby: every fitted part must be fittable in its slot, an NA tune and
// a turbo kit may not both be changed, every settings value must be the stock value or lie
// inside a slider's range on the fitted parts, and the gear ratios must lie inside what the
// gear generator gives over the car's power, drivetrain and tyre variants and the final gear's
// range. The first problem comes back as a short English text; a legal car gives an empty one.
// Missing or short records read as zeros; part ids that name no row simply do not fit;
// nothing is thrown and nothing changed.
//
// Threads: reads the database only; any thread.

#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/gear_generator.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace torv::game {

std::string garage_setup_problem(const data::CarDatabase& db, const std::string& car_label, const data::Parts& parts,
                                 const sim::CarSettings& settings);

// The gear generator the check builds on each variant of the parts and the ratios it
// generates (out[0] reverse, out[1..] the gears, handed over cleared), tried once for each
// distinct generator, so both must depend on their arguments only; the overload
// above uses the exact car description's.
struct GearFunctions {
    std::function<std::optional<sim::GearGenerator>(const data::Parts&)> make;
    std::function<void(const sim::GearGenerator&, std::int32_t final_drive, std::int32_t level, short* out)> generate;
};
std::string garage_setup_problem(const data::CarDatabase& db, const std::string& car_label, const data::Parts& parts,
                                 const sim::CarSettings& settings, const GearFunctions& gears);

} // namespace torv::game
