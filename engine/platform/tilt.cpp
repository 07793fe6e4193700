/*
 * Turns accelerometer readings into a smoothed steering angle. The display's rotation selects how
 * accel_to_display swaps the axes, steering_roll makes an angle of the result, and RollFilter
 * smooths it over time. Only the filter keeps state, so each input stream needs its own.
 */
#include "engine/platform/tilt.h"

#include <cmath>

namespace torv::platform {
namespace {

int orientation_degrees(SDL_DisplayOrientation orientation) {
    switch (orientation) {
    case SDL_ORIENTATION_LANDSCAPE: return 90;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED: return 270;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED: return 180;
    default: return 0;
    }
}

} // namespace

int rotation_degrees(SDL_DisplayOrientation current, SDL_DisplayOrientation natural) {
    if (current == SDL_ORIENTATION_UNKNOWN || natural == SDL_ORIENTATION_UNKNOWN) return 0;
    const int degrees = orientation_degrees(current) - orientation_degrees(natural);
    // Portrait (0) on a naturally landscape display (90) gives -90, so 270.
    return degrees < 0 ? degrees + 360 : degrees;
}

int display_rotation_degrees() {
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (display == 0) return 0;
    return rotation_degrees(SDL_GetCurrentDisplayOrientation(display), SDL_GetNaturalDisplayOrientation(display));
}

void accel_to_display(const float in[3], float out[3], int degrees) {
    // The second modulo brings negative angles into range: -90 becomes 270.
    const int r = (degrees % 360 + 360) % 360;
    // Read before any write, so in and out may be the same array.
    const float x = in[0], y = in[1], z = in[2];
    switch (r) {
    case 90: out[0] = -y; out[1] = x; break;
    case 180: out[0] = -x; out[1] = -y; break;
    case 270: out[0] = y; out[1] = -x; break;
    default: out[0] = x; out[1] = y; break;
    }
    out[2] = z;
}

float steering_roll(const float v[3]) { return std::atan2(-v[0], std::sqrt(v[1] * v[1] + v[2] * v[2])); }

float RollFilter::filter(float angle, float dt) {
    if (!(dt > 0.0f)) return angle;
    // The first sample is taken as it is, so the filter doesn't sweep up from zero.
    if (!primed) {
        value = angle;
        rate = 0.0f;
        primed = true;
        return angle;
    }
    constexpr float kTwoPi = 6.2831855f;
    const float delta = angle - value;
    // The rate itself is smoothed with a fixed 1 Hz cut-off.
    const float a = 1.0f / (1.0f + (1.0f / kTwoPi) / dt);
    rate += a * (delta / dt - rate);
    // At 60 frames a second b is about 0.09 at rest, and about 0.34 at a rate of 2, where the
    // cut-off is 5 Hz.
    const float cutoff = 1.0f + 2.0f * std::fabs(rate);
    const float b = 1.0f / (1.0f + (1.0f / (kTwoPi * cutoff)) / dt);
    value += b * delta;
    return value;
}

} // namespace torv::platform
