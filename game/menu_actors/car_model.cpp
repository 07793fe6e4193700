#include "game/menu_actors/car_model.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

void CarMotion::set_car(const float p[3], const float r[3]) {
    position = {p[0], p[1], p[2]};
    rotation_x = r[0];
    yaw = r[1];
    rotation_z = r[2];
    spin_push = spin_speed = 0;
    alpha_target = 1;
    alpha = 0;
    alpha_ease = 0;
    alpha_step = 1.0f / 120.0f;
}

void CarMotion::warp() {
    position = target_position;
    rotation_x = target_rotation[0];
    yaw = target_rotation[1];
    rotation_z = target_rotation[2];
    spin_push = spin_speed = 0;
}

void CarMotion::fadein(bool on) {
    alpha_target = on ? 1.0f : 0.0f;
    alpha_step = on ? 1.0f / 120.0f : -1.0f / 120.0f;
    alpha_ease = 0;
}

void CarMotion::transparent_ratio(float ratio) { alpha_target = alpha = ratio; }

void CarMotion::step() {
    const float next = alpha + (alpha_target - alpha) * alpha_ease + alpha_step;
    alpha = std::isnan(next) ? 0.0f : std::clamp(next, 0.0f, 1.0f);
    if (mode == 0) return;
    if (mode == 2) yaw += (target_rotation[1] - yaw) * 0.2f;
    if (mode == 1) {
        spin_speed += (spin_push + 80.0f) / 60.0f;
        spin_push = 0;
        spin_speed -= spin_speed * 4.0f / 60.0f;
        yaw = std::fmod(yaw + spin_speed / 60.0f, 360.0f);
        if (yaw < 0) yaw += 360.0f;
    }
    for (int i = 0; i < 3; ++i) position[i] += (target_position[i] - position[i]) * position_ease;
    rotation_x += (target_rotation[0] - rotation_x) * rotation_ease;
    rotation_z += (target_rotation[2] - rotation_z) * rotation_ease;
}

std::shared_ptr<CarModelObject> make_car_model_object(std::function<std::uint64_t()> clock) {
    return std::make_shared<CarModelObject>(std::move(clock));
}

} // namespace kelv::menu
