/*
 * Moves a camera on a sphere around a target point and derives the eye position and projection
 * from it. frame sets target, radius and distance from a bounding box; after that, update applies
 * pad input over time while handle_event applies mouse and touch input as it arrives. Both change
 * the same yaw, pitch and distance, and both reset the idle time that holds back the automatic
 * spin. The eye is computed on demand, so moving the target carries the camera along.
 */
#include "engine/render/orbit_camera.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

namespace {

// In radians, just under a quarter turn (about 1.571). The view never points straight up or down,
// where the cross product with the vertical axis in panning would vanish.
constexpr float kPitchLimit = 1.5f;
// Seconds without input before the automatic spin starts.
constexpr double kPadRecent = 3.0;

float clamp_pitch(float pitch) { return std::clamp(pitch, -kPitchLimit, kPitchLimit); }

// Maps 128 to 0 and 255 to 1, with a dead zone around the centre: 147 gives about 0.1496 and reads
// as 0, while 148 gives about 0.157 and passes.
float axis_value(const PadState& pad, PadAxis axis) {
    float v = (static_cast<float>(pad.axes[static_cast<std::size_t>(axis)]) - 128.0f) / 127.0f;
    return std::fabs(v) < 0.15f ? 0.0f : v;
}

// A zero vector comes back unchanged instead of being divided by zero.
Vec3 normalise(Vec3 v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f) return {v.x / length, v.y / length, v.z / length};
    return v;
}

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

} // namespace

void OrbitCamera::clamp_distance() {
    distance = std::clamp(distance, 0.2f * radius, 50.0f * radius);
}

void OrbitCamera::frame(const Vec3& min, const Vec3& max) {
    target = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const float dx = max.x - min.x;
    const float dy = max.y - min.y;
    const float dz = max.z - min.z;
    // The radius is half the box diagonal. The floor keeps it above zero for a box that is a
    // single point, since the distance limits and the near plane scale with it.
    radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 0.001f);
    // At this distance the bounding sphere just fits the vertical field of view, with 5% to spare:
    // a field of 60 degrees gives 2.1 radii.
    distance = radius / std::sin(fovy / 2.0f) * 1.05f;
}

// Factors below 1 move closer and factors above 1 move away.
void OrbitCamera::zoom(float factor) {
    distance *= factor;
    clamp_distance();
}

void OrbitCamera::update(const PadState& pad, double dt) {
    float turn = axis_value(pad, PadAxis::LX);
    float tilt = axis_value(pad, PadAxis::LY);
    float zoom_input = axis_value(pad, PadAxis::RY);
    // Direction buttons replace the stick value, and with opposite buttons held the later test
    // wins. The shoulder buttons below add to the stick instead, so L1 and R1 together cancel out.
    if (pad.is_down(PadButton::Left)) turn = -1.0f;
    if (pad.is_down(PadButton::Right)) turn = 1.0f;
    if (pad.is_down(PadButton::Up)) tilt = -1.0f;
    if (pad.is_down(PadButton::Down)) tilt = 1.0f;
    if (pad.is_down(PadButton::L1) || pad.is_down(PadButton::L2)) zoom_input -= 1.0f;
    if (pad.is_down(PadButton::R1) || pad.is_down(PadButton::R2)) zoom_input += 1.0f;

    if (turn == 0.0f && tilt == 0.0f && zoom_input == 0.0f) {
        idle += dt;
    } else {
        idle = 0.0;
    }
    const auto step = static_cast<float>(dt);
    yaw += 2.0f * turn * step;
    pitch = clamp_pitch(pitch - 1.5f * tilt * step);
    // The exponential makes zooming independent of the frame rate: two half steps multiply to the
    // same factor as one full step.
    if (zoom_input != 0.0f) zoom(std::exp(1.5f * zoom_input * step));
    // A held but motionless mouse button or finger sends no events and lets idle grow, so both are
    // tested here too.
    if (auto_spin && idle > kPadRecent && !dragging && finger_count == 0) yaw += spin_rate * step;
}

bool OrbitCamera::handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION:
        // SDL also reports touches as mouse events under this id; taking them would apply one
        // gesture twice.
        if (event.motion.which == SDL_TOUCH_MOUSEID) return false;
        if (dragging) {
            yaw += 0.01f * event.motion.xrel;
            pitch = clamp_pitch(pitch + 0.01f * event.motion.yrel);
        } else if (panning) {
            const Vec3 e = eye();
            const Vec3 forward = normalise({target.x - e.x, target.y - e.y, target.z - e.z});
            const Vec3 right = normalise(cross(forward, {0.0f, 1.0f, 0.0f}));
            // Already of unit length, because right and forward are perpendicular unit vectors.
            const Vec3 up = cross(right, forward);
            // Panning scales with distance: at distance 10, a 50 pixel move shifts the target by 1
            // unit.
            const float k = 0.002f * distance;
            const float rx = event.motion.xrel * k;
            const float uy = event.motion.yrel * k;
            // The target moves against the pointer, so the scene appears to follow it.
            target = {target.x - right.x * rx + up.x * uy, target.y - right.y * rx + up.y * uy,
                      target.z - right.z * rx + up.z * uy};
        } else {
            return false;
        }
        idle = 0.0;
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        if (event.button.which == SDL_TOUCH_MOUSEID) return false;
        const bool down = event.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        if (event.button.button == SDL_BUTTON_LEFT) {
            dragging = down;
        } else {
            panning = down;
        }
        if (down) idle = 0.0;
        return true;
    }
    case SDL_EVENT_MOUSE_WHEEL:
        zoom(std::exp(-0.1f * event.wheel.y));
        idle = 0.0;
        return true;
    case SDL_EVENT_FINGER_DOWN:
        // Further fingers are not stored, and their later motion events are returned as unhandled.
        if (finger_count < 2) {
            fingers[static_cast<std::size_t>(finger_count++)] = {event.tfinger.fingerID, event.tfinger.x, event.tfinger.y};
        }
        idle = 0.0;
        return true;
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
        for (std::int32_t i = 0; i < finger_count; ++i) {
            if (fingers[static_cast<std::size_t>(i)].id != event.tfinger.fingerID) continue;
            // Held fingers must fill the first finger_count slots, so the second moves down when
            // the first is lifted.
            if (i == 0 && finger_count == 2) fingers[0] = fingers[1];
            --finger_count;
            break;
        }
        return true;
    case SDL_EVENT_FINGER_MOTION: {
        std::int32_t held = -1;
        for (std::int32_t i = 0; i < finger_count; ++i) {
            if (fingers[static_cast<std::size_t>(i)].id == event.tfinger.fingerID) held = i;
        }
        if (held < 0) return false;
        Finger& finger = fingers[static_cast<std::size_t>(held)];
        if (finger_count == 1) {
            const float dx = event.tfinger.x - finger.x;
            const float dy = event.tfinger.y - finger.y;
            finger.x = event.tfinger.x;
            finger.y = event.tfinger.y;
            yaw += 0.012f * dx;
            pitch = clamp_pitch(pitch + 0.012f * dy);
        } else {
            auto spread = [&] { return std::hypot(fingers[0].x - fingers[1].x, fingers[0].y - fingers[1].y); };
            const float before = spread();
            finger.x = event.tfinger.x;
            finger.y = event.tfinger.y;
            const float after = spread();
            // Spreading the fingers from 0.2 to 0.4 gives a factor of 0.5 and halves the distance.
            // The thresholds avoid a division by zero when the fingers meet.
            if (before > 0.0001f && after > 0.0001f) zoom(before / after);
        }
        idle = 0.0;
        return true;
    }
    default: return false;
    }
}

// With yaw and pitch at 0 the eye sits on the +z side of the target; positive pitch raises it.
Vec3 OrbitCamera::eye() const {
    return {target.x + distance * std::cos(pitch) * std::sin(yaw), target.y + distance * std::sin(pitch),
            target.z + distance * std::cos(pitch) * std::cos(yaw)};
}

Mat4 OrbitCamera::projection(float ratio) const {
    // The near plane must stay above zero even when the eye is close. With radius 1, distance 2.1
    // gives 0.1, but distance 1.5 gives -0.5, which is raised to 0.015. Below a distance of one
    // radius the radius floor takes over.
    float near = distance - 2.0f * radius;
    near = std::max(near, 0.01f * distance);
    near = std::max(near, 0.01f * radius);
    return perspective(fovy, ratio, near, distance + 4.0f * radius);
}

} // namespace torv::render
