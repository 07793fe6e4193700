#pragma once

// The script object of a 3D car face: the car it was last set up for and how the car moves
// on the showroom stage.
//
// Threads: the Runtime's thread.

#include "game/menu/motion_clock.h"
#include "game/menu/object.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

struct CarMotion {
    struct ModelMotion {
        std::string name;
        std::int32_t model_set = 0; // index into the face's model sets
        std::int32_t anchor = 0;
        bool flat = false;
        float yaw = 0; // extra yaw, degrees
    };

    std::int32_t mode = 0; // 0 still, 1 spin, 2 turn toward the target yaw
    std::array<float, 3> target_position{};
    std::array<float, 3> target_rotation{}; // about x, y (yaw) and z, degrees
    std::array<float, 3> position{};
    float rotation_x = 0;
    float rotation_z = 0;
    float yaw = 0;
    float spin_push = 0;  // degrees per second squared, for the next step
    float spin_speed = 0; // degrees per second
    float alpha_target = 1;
    float alpha = 0;
    float alpha_ease = 0;
    float alpha_step = 1.0f / 120.0f;
    float position_ease = 0.1f;
    float rotation_ease = 0.1f;
    float model_scale = 1;
    bool independent = false;
    std::string car_code;
    std::vector<ModelMotion> model_motions;
    MotionClock motion_clock{false, true};
    bool has_model_motion = false;
    float motion_end = 0;        // seconds
    float motion_loop_start = 0; // seconds

    // Puts the car at a position and rotation (x, yaw, z) and fades it in over 120 steps;
    // the targets, mode and easing stay.
    void set_car(const float position[3], const float rotation[3]);
    // Jumps to the targets.
    void warp();
    void fadein(bool on);
    void transparent_ratio(float ratio);
    // One menu frame (60 a second).
    void step();
};

class CarModelObject final : public Object {
public:
    explicit CarModelObject(std::function<std::uint64_t()> clock) : Object("MCarModel"), clock(std::move(clock)) {}

    CarMotion motion; // holds the car code it was last set up for
    // The Runtime's frame count.
    std::function<std::uint64_t()> clock;
};

std::shared_ptr<CarModelObject> make_car_model_object(std::function<std::uint64_t()> clock);

} // namespace kelv::menu
