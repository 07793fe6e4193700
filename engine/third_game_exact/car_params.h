#pragma once

// Ways into the parameter converter outside a race: a car's parameter image as a race builds
// it, the showroom build with its peak power and torque, the engine peak of an image, and a
// power figure rounded for display.
//
// Errors: none of their own; the spec builder's and the program data's exceptions pass
// through unchanged.
//
// Threads: nothing is kept between calls; the database and the program data are only read.

#include "engine/sim/exact/program_data.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/exact_spec.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

// All zero when the image has no torque curve.
struct EnginePeak {
    F torque;  // kgf m
    F power;   // PS
    std::int32_t power_rpm = 0;
    std::int32_t torque_rpm = 0;
};

struct ShowroomBuild {
    ExactSpec spec{};  // as built, after the converter's edits
    ParamImage image{};
    F peak_power;      // PS, the layout-7 motor power included
    F peak_torque;     // kgf m
    std::int32_t peak_power_rpm = 0;
    std::int32_t peak_torque_rpm = 0;
};

// The image of a car as a race builds it; `spec_choice` is the spec builder's category.
// Without keep_aids the aid bits go (the stop-zone switches may keep bits 6 and 7), without
// keep_tcs the TCS gain.
ParamImage race_params(const data::CarDatabase& db, const ProgramData& data, Equipment equipment, int spec_choice,
                       bool keep_aids, bool keep_tcs, ConvertInputs inputs);

ShowroomBuild showroom_build(const data::CarDatabase& db, const ProgramData& data, Equipment equipment,
                             const std::array<std::uint32_t, 8>& condition_words);

EnginePeak engine_peak(const ParamImage& image, const ConvertInputs& inputs);

// Truncated to an integer; the alternative unit first multiplies by 0.98619.
std::int32_t shown_power(F power, bool alternative_unit);

} // namespace torv::sim::exact
