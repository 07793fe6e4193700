/*
 * Updates the tint and facing power of the car's lamp records from separately kept base colours
 * and powers, so repeated calls do not compound. The strength and type setters cover the three
 * lamp groups, while animate rewrites only the glow lamps that have a flash pattern.
 */
#include "game/race/visuals/car_pose.h"
#include "game/race/visuals/car_visual.h"

#include <cmath>

namespace kelv::race {

namespace {

struct FlashPattern {
    float period;
    std::int32_t pulses;
    float spacing;
    float width;
};
// Pattern 1 gives one pulse per 0.4 period; pattern 2 gives five adjoining pulses over 0.25 and
// then stays dark until 0.9.
constexpr FlashPattern kFlashPatterns[2] = {{0.4f, 1, 0.5f, 0.25f}, {0.9f, 5, 0.05f, 0.05f}};

} // namespace

// Rounds halves up and limits the result to 0..32: power 10 with factor 0.25 gives 2.5 and so 3. A
// factor of 0 counts as 1; a negative or NaN product gives 0.
int lamp_power(float power, float factor) {
    const float q = (factor == 0.0f ? 1.0f : factor) * power;
    if (!(q >= 0.0f)) return 0;
    const float rounded = std::trunc(q + 0.5f);
    return rounded >= 32.0f ? 32 : static_cast<int>(rounded);
}

std::vector<torv::race::CarLampRecord>& CarVisual::lamp_group(std::size_t group) {
    return group == 0 ? lamps.glow_lamps : group == 1 ? lamps.halo_lamps : lamps.switched_lamps;
}

void CarVisual::set_lamp_strengths(float a, float b, float c) {
    // Groups 1 and 2 take the third and second argument respectively, so the order here is
    // deliberate to keep.
    const float factors[3] = {a, c, b};
    for (std::size_t g = 0; g < 3; ++g) {
        auto& records = lamp_group(g);
        const auto& colours = lamp_colours[g];
        for (std::size_t i = 0; i < records.size() && i < colours.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k) records[i].tint[k] = colours[i][k] * factors[g];
    }
}

void CarVisual::set_lamp_type_factor(float factor) {
    for (std::size_t g = 0; g < 3; ++g) {
        auto& records = lamp_group(g);
        const auto& powers = lamp_powers[g];
        for (std::size_t i = 0; i < records.size() && i < powers.size(); ++i)
            records[i].facing_power = lamp_power(powers[i], factor);
    }
}

void CarVisual::animate(float dt) {
    if (flashers.empty()) return;
    for (std::size_t p = 0; p < 2; ++p) {
        flash_clocks[p] += dt;
        // One subtraction wraps the clock only if dt is no longer than a period.
        if (flash_clocks[p] > kFlashPatterns[p].period) flash_clocks[p] -= kFlashPatterns[p].period;
    }
    auto& records = lamps.glow_lamps;
    const auto& colours = lamp_colours[0];
    for (std::size_t i = 0; i < flashers.size() && i < records.size() && i < colours.size(); ++i) {
        const std::int32_t pattern = flashers[i].first;
        if (pattern != 1 && pattern != 2) continue;
        const FlashPattern& f = kFlashPatterns[pattern - 1];
        float t = flashers[i].second + flash_clocks[static_cast<std::size_t>(pattern - 1)];
        if (t > f.period) t -= f.period;
        const float n = std::trunc(t / f.spacing);
        float brightness = 0.0f;
        if (n < static_cast<float>(f.pulses)) {
            const float r = std::fma(-n, f.spacing, t);
            if (r <= f.width) {
                // u runs from -1 to 1 across the pulse, so 1 - u * u rises from 0 to full
                // brightness and back. Pattern 1 at t = 0.125 has u = 0 and brightness 1; at t =
                // 0.3 it is past the width and dark.
                const float u = r / (f.width * 0.5f) - 1.0f;
                brightness = std::fma(-u, u, 1.0f);
            }
        }
        for (std::size_t k = 0; k < 3; ++k) records[i].tint[k] = brightness * colours[i][k];
    }
}

torv::render::Mat4 CarVisual::body_matrix(const CarState& state) const { return kelv::race::body_matrix(state, spec_); }

} // namespace kelv::race
