#pragma once

// Device tilt for steering: the display's rotation, accelerometer axes in display terms,
// the roll angle and its adaptive smoothing. Main thread only.

#include <SDL3/SDL_video.h>

namespace torv::platform {

// How far the primary display is turned from its natural orientation: 0, 90, 180 or 270
// (0 without a primary display or when either orientation is unknown).
int display_rotation_degrees();
// The same rule for given orientations.
int rotation_degrees(SDL_DisplayOrientation current, SDL_DisplayOrientation natural);

// Turns an accelerometer vector into display axes for a display turned by `degrees`.
void accel_to_display(const float in[3], float out[3], int degrees);

// The roll angle in radians: atan2(-x, sqrt(y² + z²)).
float steering_roll(const float v[3]);

// A low-pass filter whose cut-off rises with the speed of the motion (1 + 2 |rate| Hz).
struct RollFilter {
    float value = 0.0f; // the smoothed angle
    float rate = 0.0f;  // the smoothed rate of change per second
    bool primed = false;

    // The filtered angle; dt <= 0 returns the angle and changes nothing.
    float filter(float angle, float dt);
};

} // namespace torv::platform
