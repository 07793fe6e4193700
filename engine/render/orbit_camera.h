#pragma once

#include "engine/input/pad_state.h"
#include "engine/render/render_math.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>

// The model viewer's inspection camera: circles a target, turns by itself when left alone,
// and follows the pad, the mouse (drag turns, another button pans, the wheel zooms) and touch
// (one finger turns, two pinch). Main thread only.
namespace torv::render {

class OrbitCamera {
public:
    struct Finger {
        SDL_FingerID id = 0;
        float x = 0.0f;
        float y = 0.0f;
    };

    float yaw = 0.6f;
    float pitch = 0.35f;  // kept in -1.5..1.5
    float distance = 5.0f;
    float fovy = 0.8f;
    bool auto_spin = true;
    float spin_rate = 0.35f;  // radians a second
    Vec3 target{};
    float radius = 1.0f;
    double idle = 10.0;  // seconds since the last pad input
    bool dragging = false;
    bool panning = false;
    std::array<Finger, 2> fingers{};
    std::int32_t finger_count = 0;

    // Frames the box: target its centre, radius half its diagonal (at least 0.001).
    void frame(const Vec3& min, const Vec3& max);
    // distance × factor within 0.2 to 50 radii.
    void zoom(float factor);
    void update(const PadState& pad, double dt);
    // True when the event was used.
    bool handle_event(const SDL_Event& event);
    Vec3 eye() const;
    Mat4 projection(float ratio) const;

private:
    void clamp_distance();
};

} // namespace torv::render
