/*
 * Maps speed, load, throttle and boost to sound levels and pitches. The wind, rumble and whine
 * rules keep no state, while Turbo carries a latch, a charge and a pending blow-off between calls.
 * Its step sets level and charge from the car, then tick scales the level down and hands the
 * charge over to blow_off, so tick belongs after step.
 */
#include "engine/third_game_sound/car_sound.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

namespace torv::car_sound {

Wind wind(float speed, float damping, float gain) {
    const float s = std::fabs(speed);
    Wind out;
    // The negated test also catches a NaN speed, so the cast below never sees one. Midway, 63.89
    // m/s gives 5000.
    if (!(s >= 2.7777779f))
        out.rate = 2500;
    else if (s > 125.0f)
        out.rate = 7500;
    else
        out.rate = saturate_cast<int>((s - 2.7777779f) * 5000.0f / 122.22222f + 2500.0f);
    const float level = (1 - damping) * gain * 0.001f * (speed * speed);
    // NaN is tested first because std::min would pass it through. With damping 0 and gain 1 the
    // cap is reached near 22.4 m/s.
    out.level = std::isnan(level) ? 0.0f : std::min(level, 0.5f);
    return out;
}

InCar in_car(float speed, float damping, float gain) {
    const float s = std::fabs(speed);
    InCar out;
    if (!(s >= 2.7777779f))
        out.pitch = 0.9f;
    else if (s > 88.88889f)
        out.pitch = 1.5f;
    else
        out.pitch = (s - 2.7777779f) * 0.6f / 86.111115f + 0.9f;
    const float level = (1 - damping) * gain * 0.004f * (speed * speed);
    out.level = std::isnan(level) ? 0.0f : std::min(level, 2.0f);
    return out;
}

Whine whine(bool on, int active, float load, float factor, float load_scale, float spin) {
    if (!on || active == 0) return {0, 1};
    const float scale = load_scale * 490.0f;
    // With factor and load_scale at 1, a load of 245 gives 0.5 and so a level of 0.65; a zero
    // scale leaves the 0.3 floor.
    const float t = scale == 0 ? 0.0f : std::min(std::fabs(load), 490.0f) * factor / scale;
    Whine out;
    out.level = t * 0.7f + 0.3f;
    out.pitch = std::fabs(spin) * 3.2f / 1047.1976f + 0.3f;
    if (std::isnan(out.level)) out.level = 0;
    if (std::isnan(out.pitch)) out.pitch = 1;
    return out;
}

void Turbo::step(bool fitted, float throttle, float boost, float, float spin, int pitch_a, int pitch_b) {
    if (!fitted) {
        level = 0;
        return;
    }
    // The gap between 0.75 and 0.9 keeps a throttle hovering near one threshold from taking a
    // blow-off on every step.
    if (released) {
        if (throttle > 0.9f) released = false;
    } else if (throttle < 0.75f) {
        const float strength = std::max(boost - 0.8f, 0.0f) / 256.0f;
        if (strength > charge) charge = strength;
        released = true;
    }
    const int a = static_cast<std::uint16_t>(pitch_a);
    pitch = static_cast<std::uint16_t>(std::clamp(std::max(a, pitch_b), 0, 0xffff));
    const float d = boost - 0.75f;
    if (!(d > 0) || !(spin > 0)) {
        level = 1;
        return;
    }
    // The spin factor reaches 1 at 588, so the two cases meet there. A boost of 1.25 at that spin
    // gives 0.5 squared times 128, or 32.
    const float v = spin < 588.0f ? d * spin * 0.0017006802f : d;
    level = static_cast<std::uint8_t>(std::clamp(saturate_cast<int>(v * v * 128.0f), 1, 127));
}

void Turbo::tick() {
    level = static_cast<std::uint8_t>(std::min(saturate_cast<int>(static_cast<float>(level) * 0.2f), 127));
    const float strength = charge * 2.5f;
    // The strongest release waits here until the reader clears it; charge restarts at 0 so that it
    // is not counted twice.
    if (strength > blow_off) blow_off = strength;
    charge = 0;
}

} // namespace torv::car_sound
