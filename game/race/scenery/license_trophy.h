#pragma once

// The trophy the race screen shows after a licence test that earned a prize: nine gliding
// values (position, three angles in degrees and their speeds) that each prize starts
// differently. Plain arithmetic; any thread, one owner.

#include "engine/render/render_math.h"

#include <cstdint>

namespace kelv::race {

struct LicenseTrophy {
    struct Spring {
        float value = 0.0f;
        float target = 0.0f;
        float rate = 0.0f;  // per second
        float drive = 0.0f; // a constant rate added per second
    };

    Spring x, y, z;
    Spring pitch, yaw, roll;
    Spring pitch_speed, yaw_speed, roll_speed;

    // Prize level 0 gold, 1 silver, 2 bronze give kinds 1, 3, 4; any other level 0 (none).
    static std::int32_t kind_for(std::int32_t level);
    // The material index of a kind in a model of `count` materials.
    static std::int32_t material_for(std::int32_t kind, std::int32_t count);

    void start(std::int32_t kind);
    void step(float dt);
    torv::render::Mat4 matrix() const;
};

} // namespace kelv::race
