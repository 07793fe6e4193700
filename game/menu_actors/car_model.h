#pragma once

// The script object of a 3D car face: the car it was last set up for and how the car moves
// on the showroom stage.
//
// Threads: the Runtime's thread.

#include "game/menu/motion_clock.h"
#include "game/menu_actors/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

struct CarMotion {
    struct ModelMotion {
        std::string motion;
        std::int32_t model_set = 0;
        std::int32_t anchor = 0;
        bool flat = false;
        float extra_yaw = 0; // degrees
    };

    std::int32_t mode = 0; // 0 still, 1 turntable spin, 2 yaw easing
    float target_x = 0;
    float target_y = 0;
    float target_z = 0;
    float target_rotate_x = 0;
    float target_yaw = 0;
    float target_rotate_z = 0;
    float x = 0;
    float y = 0;
    float z = 0;
    float rotate_x = 0;
    float rotate_z = 0;
    float yaw = 0;
    float spin_input = 0;
    float spin_speed = 0;
    float alpha_target = 0;
    float alpha = 0;
    float alpha_rate = 0;
    float alpha_step = 0;
    float position_easing = 0.1f;
    float rotation_easing = 0.1f;
    float scale = 1;
    std::vector<ModelMotion> model_motions;
    MotionClock model_clock;
    bool option_motion = false;
    float option_length = 0;
    float option_loop = 0;
};

class CarModelObject final : public Object {
public:
    explicit CarModelObject(std::function<std::uint64_t()> clock) : Object("MCarModel"), clock(std::move(clock)) {}

    std::string car_code;
    CarMotion motion;
    // The Runtime's frame count.
    std::function<std::uint64_t()> clock;
};

std::shared_ptr<CarModelObject> make_car_model_object(std::function<std::uint64_t()> clock);

} // namespace kelv::menu
