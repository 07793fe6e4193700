/*
 * Works in PS between its functions: spec_power_peak divides host-float kilowatts by 0.73549875 to
 * get the PS figure that display_power takes and passes through the console's float format.
 */
#include "engine/third_game_career/vx_power.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_exact/car_params.h"

namespace torv::game {

std::int32_t display_power(float value, const Units& units) {
    return sim::exact::shown_power(ee::from_host(value), units.power_scaled);
}

std::string power_unit(const Units& units) { return units.power_label; }

float spec_power_peak(const sim::CarSpec& spec, float factor) {
    if (spec.curve_torques.empty()) return 0.0F;
    constexpr float kKwPerPs = 0.73549875F;
    return spec.peak_power_kw() / kKwPerPs * factor;
}

} // namespace torv::game
