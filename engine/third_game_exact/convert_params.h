#pragma once

// The parameter converter: a car's 994-byte exact spec into its 3,760-byte parameter image,
// the car-parameter part of the console car record (image byte o is record byte 16 + o) in
// console floats, bit for bit as the console game converted it. The caller clears the image
// first; fields no step writes stay zero. The converter edits a few spec bytes in place
// (byte 178 above 4, a last torque value of 0); pass a copy to keep the spec.
//
// Errors: nothing of its own. ProgramData::b's exception for a missing table (0 with a power
// limit, 13, 21 for the short edition's AWD system 3) passes through, the image partly
// written; physics_globals passes on the static physics record's exception for a point count
// outside 1..8. Out-of-range counts are clamped to the image's arrays (16 torque points,
// gears 0..7, six downshift speeds); zero divisors give the console's largest magnitude.
//
// Threads: a conversion writes only its spec and image and reads its inputs and program data.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_exact/exact_spec.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

using torv::ee::F;

inline constexpr std::size_t kParamImageSize = 3760;

using ParamImage = std::array<std::uint8_t, kParamImageSize>;

struct ConvertInputs {
    const ProgramData* program = nullptr;
    // Console address of the image, written into every curve's array addresses.
    std::uint32_t image_address = 0;
    // 2: the axle grips follow the drive-class grip percentages.
    std::int32_t entry_kind = 0;
    std::array<std::uint8_t, 3> unused{};
    // Tens of PS, 0 none.
    std::uint8_t power_limit = 0;
    std::array<std::uint8_t, 4> front_grip_percent{};
    std::array<std::uint8_t, 4> rear_grip_percent{};
    // Words 1 and 2: engine wear and oil, console floats.
    std::array<std::uint32_t, 8> condition_words{};
    F air_density;
    std::uint16_t resistance_count = 0;
    std::array<F, 8> resistance_speeds{};
    std::array<F, 8> resistance_coefs{};
    F resistance_scale;

    // Fills the air density and the rolling-resistance figures from the program data.
    void physics_globals();
};

void convert_params(ExactSpec& spec, const ConvertInputs& inputs, ParamImage& image);

} // namespace torv::sim::exact
