#pragma once

// The round lap a rail line needs, for tests and benchmarks alike: no GoogleTest here.
// Callers link kelv_race.

#include "game/course/runway.h"
#include "game/race/world/race_world.h"

#include <cmath>
#include <cstddef>

namespace kelv::test {

// Gives the world's course a round lap of eight gates of radius 50 (so the rail line is
// usable) and drops the rail line built so far; the next run start or restart rebuilds it.
inline void round_lap(RaceWorld& world) {
    course::Runway& runway = world.scene->runway;
    const float radius = 50, lap = 2 * 3.14159265f * radius;
    runway.checkpoints.resize(8);
    for (std::size_t i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) / 8 * 2 * 3.14159265f;
        auto& c = runway.checkpoints[i];
        c.centre = {radius * std::cos(a), 0, radius * std::sin(a)};
        c.first_side = {(radius - 5) * std::cos(a), 0, (radius - 5) * std::sin(a)};
        c.second_side = {(radius + 5) * std::cos(a), 0, (radius + 5) * std::sin(a)};
        c.distance = static_cast<float>(i) / 8 * lap;
    }
    runway.lap_length = lap;
    world.rail_line.reset();
    world.rail_line_task = {};
}

} // namespace kelv::test
