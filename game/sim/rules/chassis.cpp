/*
 * Gives a wheel angle of zero whatever arguments are passed.
 */
#include "game/sim/rules/chassis.h"

namespace kelv::sim::rules {

F wheel_angle(const Car&, const SteerExtra&, const WheelLayout&, int, F) { return F{}; }

} // namespace kelv::sim::rules
