/*
 * Advances a car's engine wear, oil and odometer by a distance and turns wear and oil into one
 * power factor. The state stays with the caller, and the odometer step hands back what it left
 * uncounted.
 */
#include "engine/third_game_exact/engine_condition.h"

#include "engine/base/saturate.h"

namespace torv::sim {

namespace {
constexpr std::uint32_t kOdometerCap = 3999999910U;
}

float engine_condition_factor(float engine, float oil) {
    float c = 1.0F;
    // Between the flat ends the factor is linear: engine 550,000 gives 0.99, and oil −50,000
    // multiplies that by 1.025.
    if (engine < -300000.0F) c = 0.97F;
    else if (engine < 0) c = ((engine * 0.03F) / 300000.0F) + 1.0F;
    else if (engine <= 500000.0F) c = 1.0F;
    else if (engine < 600000.0F) c = (((engine - 500000.0F) * -0.02F) / 100000.0F) + 1.0F;
    else if (engine >= 600000.0F) c = 0.98F;
    if (oil < -100000.0F) return c * 1.05F;
    if (oil < 0) return c * (((oil * -0.05F) / 100000.0F) + 1.0F);
    return c * 1.0F;
}

void engine_condition_step(float& engine, float& oil, float distance) {
    engine = engine + distance;
    if (engine > 600000.0F) engine = 600000.0F;
    float s = oil + distance;
    // Negative oil that reaches zero jumps to the cap: −10 plus 25 gives 300,000, not 15.
    if (oil < 0) oil = s >= 0 ? 300000.0F : s;
    else oil = s > 300000.0F ? 300000.0F : s;
}

float odometer_step(std::uint32_t& odometer, float distance) {
    if (!(distance > 0)) return 0;
    // Only whole pairs count: distance 7 adds 3 and returns 1.
    std::int64_t half = saturate_cast<std::int64_t>(distance) / 2;
    std::int64_t sum = static_cast<std::int64_t>(odometer) + half;
    if (sum <= kOdometerCap - 1) {
        odometer = static_cast<std::uint32_t>(sum);
        return distance - 2.0F * static_cast<float>(half);
    }
    odometer = kOdometerCap;
    return 0;
}

bool oil_worn(float oil) { return oil >= 300000.0F; }

} // namespace torv::sim
