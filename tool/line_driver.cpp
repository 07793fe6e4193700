/*
 * Steers one car along the middle of the road. The constructor finds the road surface under the
 * car; each drive() call then picks an aim point ahead, turns it into steering, and in the careful
 * form looks further on to limit the speed. The last aim point is kept between calls as the
 * reference for the next.
 */
#include "tool/line_driver.h"

#include "game/sim/ground/road_ground.h"

#include <algorithm>
#include <cmath>

namespace kelv::sim {

namespace {

course::Vec3 position_of(const race::CarState& car) { return {car.position[0], car.position[1], car.position[2]}; }

} // namespace

LineDriver::LineDriver(const Session& session, std::size_t car) : session_(session), car_(car) {
    const race::CarState& state = session_.cars()[car_];
    course::Vec3 from = position_of(state);
    // Starts the downward cast 5 m above the car, so that it begins over the road and not at or
    // below its surface.
    from.y += 5.0f;
    GroundHit hit;
    if (session_.road && session_.road->cast_down(from, hit)) surface_ = hit.surface;
}

float LineDriver::look_ahead(float speed) { return 0.7f * std::fabs(speed) + 10.0f; }

float LineDriver::steering(float lateral, float forward) {
    // The floor of 1 m keeps a point beside or behind the car from giving an angle past a quarter
    // turn. Full lock is reached at 0.4 rad.
    return std::clamp(2.5f * std::atan2(lateral, std::max(forward, 1.0f)), -1.0f, 1.0f);
}

float LineDriver::corner_speed(float length, float angle) {
    // The value for a nearly straight road: its root is 3000 m/s, in effect no limit. It also
    // avoids dividing by a sine near 0.
    float squared = 9'000'000.0f;
    if (angle > 0.02f) {
        // Chord length over twice the sine of the angle. 50 m at 0.5 rad gives a radius of about
        // 52 m and a limit near 21.7 m/s.
        const float radius = length / (2.0f * std::sin(angle));
        squared = 9.0f * radius;
    }
    return std::sqrt(squared);
}

void LineDriver::cap(float speed, float vmax, race::CarInput& input) {
    if (speed > 1.05f * vmax) {
        input.throttle = 0;
        // With vmax 20, a speed of 25 brakes at 0.5, and 21.5 is raised from 0.15 to 0.2.
        input.brake = std::clamp((speed - vmax) / 10.0f, 0.2f, 1.0f);
    } else if (speed > 0.95f * vmax) {
        input.throttle = std::min(input.throttle, 0.3f);
    }
}

race::CarInput LineDriver::drive(float throttle, bool careful) {
    const race::CarState& car = session_.cars()[car_];
    const RoadGround& road = *session_.road;
    const course::Vec3 here = position_of(car);
    const float speed = std::fabs(car.speed);
    const float look = look_ahead(speed);

    const course::Vec3 reference = has_aim_ ? aim_ : here;
    course::Vec3 aim;
    if (!road.road_middle(car.distance + look, surface_, reference, aim, nullptr)) {
        course::Vec3 direction;
        road.middle_at(car.distance + look, aim, direction);
    }
    aim_ = aim;
    has_aim_ = true;

    // The side and forward axes in plan.
    const float sx = car.side[0], sz = car.side[2];
    const float fx = car.forward[0], fz = car.forward[2];
    const float dx = aim.x - here.x, dz = aim.z - here.z;
    race::CarInput input;
    // Dot products with the car's axes turn the offset into metres to the side and ahead; height
    // is left out.
    input.steer = steering(dx * sx + dz * sz, dx * fx + dz * fz);
    input.throttle = throttle;
    input.brake = 0;
    if (!careful) return input;

    course::Vec3 far;
    // With no road middle found that far ahead, the throttle passes uncapped.
    if (!road.road_middle(car.distance + 2.5f * look, surface_, aim, far, nullptr)) return input;
    const float gx = far.x - here.x, gz = far.z - here.z;
    const float angle = std::fabs(std::atan2(gx * sx + gz * sz, std::max(gx * fx + gz * fz, 1.0f)));
    cap(speed, corner_speed(std::sqrt(gx * gx + gz * gz), angle), input);
    return input;
}

} // namespace kelv::sim
