/*
 * Glides the trophy into view: start() sets the opening pose and spin for a kind, step() lets the
 * speeds settle and feeds them to the angles, and matrix() builds the transform from the current
 * values.
 */
#include "game/race/scenery/license_trophy.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelv::race {

namespace {

constexpr float kDegrees = 0.017453292f;

// One Euler step towards target plus a steady drive; with a rate above 0 the value settles at
// target + drive / rate.
void glide(LicenseTrophy::Spring& s, float dt) {
    s.value = std::fma(dt, std::fma(s.target - s.value, s.rate, s.drive), s.value);
}

} // namespace

std::int32_t LicenseTrophy::kind_for(std::int32_t level) {
    switch (level) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 4;
    default:
        return 0;
    }
}

std::int32_t LicenseTrophy::material_for(std::int32_t kind, std::int32_t count) {
    constexpr std::array<std::int32_t, 6> kMaterials{0, 0, 0, 1, 2, 2};
    if (kind < 0 || kind > 5 || count <= 0) return 0;
    // A model with fewer materials falls back to its last one: kind 4 wants 2, but with a count of
    // 2 gets 1.
    return std::min(kMaterials[std::size_t(kind)], count - 1);
}

void LicenseTrophy::start(std::int32_t kind) {
    *this = LicenseTrophy{};
    z = {-0.5f, -2.5f, 0.5f, 0.0f};
    yaw_speed = {0.0f, 60.0f, 0.5f, 0.0f};
    if (kind <= 0) return;
    if (kind <= 2) {
        yaw.value = -22.5f;
        z.rate = 0.35f;
    } else if (kind == 3) {
        yaw.value = 180.0f;
        yaw_speed.value = 1000.0f;
        yaw_speed.rate = 1.2f;
    } else {
        yaw.value = 270.0f;
        pitch = {-180.0f, 0.0f, 1.5f, 0.0f};
        yaw_speed.rate = 3.0f;
    }
}

void LicenseTrophy::step(float dt) {
    for (Spring* s : {&x, &y, &z}) glide(*s, dt);
    const std::array<std::pair<Spring*, Spring*>, 3> angles{
        {{&pitch_speed, &pitch}, {&yaw_speed, &yaw}, {&roll_speed, &roll}}};
    for (const auto& [speed, angle] : angles) {
        // The speed glides first, then becomes the angle's drive; yaw, whose rate stays 0, thus
        // integrates a speed that settles at 60 degrees per second.
        glide(*speed, dt);
        angle->drive = speed->value;
        glide(*angle, dt);
    }
}

torv::render::Mat4 LicenseTrophy::matrix() const {
    return torv::render::translate({x.value, y.value, z.value}) * torv::render::rotate_y(yaw.value * kDegrees) *
           torv::render::rotate_x(pitch.value * kDegrees) * torv::render::rotate_z(roll.value * kDegrees);
}

} // namespace kelv::race
