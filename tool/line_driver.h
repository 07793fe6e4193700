#pragma once

// The tool's scripted driver of one session car: it steers along the middle of the road with
// an aim point that looks further ahead the faster the car goes, and in its careful form caps
// the speed from the curvature of the road ahead (a lateral acceleration of 9 m/s^2). It reads
// the car's presented state and the session's road ground only and writes nothing into the
// session. Part of the tool; the game never links it.
//
// Nothing fails: a car off the road still gets a steering answer from the gate middle, and a
// car with no ground under it at construction keeps to surface 0.
//
// Threads: used on the thread that steps its session.

#include "game/course/runway.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"

#include <cstddef>
#include <cstdint>

namespace kelv::sim {

class LineDriver {
public:
    // The session must outlive the driver; the car index must be valid and the session's road
    // ground built.
    LineDriver(const Session& session, std::size_t car);

    // The input for the car's next step: throttle passed through (capped in the careful form),
    // brake 0 unless the careful form brakes.
    race::CarInput drive(float throttle, bool careful);

    std::int32_t surface() const { return surface_; }
    bool has_aim() const { return has_aim_; }
    const course::Vec3& aim() const { return aim_; }

    // How far ahead the aim point lies at a speed (m/s): 0.7 x |speed| + 10 metres.
    static float look_ahead(float speed);
    // Steering towards a point `lateral` metres to the side and `forward` metres ahead.
    static float steering(float lateral, float forward);
    // The speed limit (m/s) of the circle tangent to the heading through a point `length`
    // metres away at `angle` radians off the heading.
    static float corner_speed(float length, float angle);
    // Holds the input to the limit: no throttle and braking above 1.05 x vmax, throttle at
    // most 0.3 above 0.95 x vmax.
    static void cap(float speed, float vmax, race::CarInput& input);

private:
    const Session& session_;
    std::size_t car_;
    std::int32_t surface_ = 0;
    course::Vec3 aim_{};
    bool has_aim_ = false;
};

} // namespace kelv::sim
