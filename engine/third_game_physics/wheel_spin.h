#pragma once

// The end of the chassis step: the heading and each wheel's rotation angle kept within one
// turn (their previous-step copies moved with them), the wheels turned by their rim speeds,
// the drawn positions saved and set, and the steering wheel's view position; and the in-car
// view's lagging heading and pitch, each following the body's like a damped spring. A wheel's
// wrap ends when a turn no longer changes its angle (a huge angle from a snapshot), and the
// turns that keep an angle in one binade are taken together, with the same result as one at
// a time: any angle wraps in a bounded time. Pure functions of the car; any thread, one car
// at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

void wheel_spin(Car& car);
void view_follow(Car& car);

} // namespace torv::sim::exact
