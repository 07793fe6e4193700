#pragma once

// The feel of a car of a running simulation session, for the race force feedback: the
// session's cars seen through input::FeelSession, each value taken from the simulation's
// field that plays its role:
//   state bytes          the car's driver kind and control byte (pad rumble's own test)
//   speed, pedals        the record's speed, throttle and brake pedals
//   motor pair           the rules' rumble output (level, on flag); else the record's motor byte
//   steering force byte  the record's steering force byte (128 no force)
//   wheel                contact: load above 0; W1 the slip ratio; side slip the slip angle;
//                        W2, W3 the tyre's two forces; W4 its peak force; W5 its wear grip;
//                        W6 the slip angle; W7 the slip gain; W8 the slip fade; its surface
//   tyre record t1..t3   the wheel's tyre record: drive slip, peak slip, brake slip
//   axle values k1, k2   the tyres' axle grip and the second axle figure
//   drive bytes          the driveline's layout and its gearbox kind; mode the throttle state
//   d                    the record's drive sum; shock divisor the car's mass
//   understeer, load loss the aids' understeer and oversteer indicators
//   strip                bit 0 of the presented state's bumps
//   collision            the presented state's contact force
//   contacts             each car's contact of the step (kind 1 wall, 2 another car)
//   wheel layout         one byte a wheel: its sign the wheel's end mark, its lowest bit its axle
//
// A car index past the session's cars gives a feel that is all zero. Lists the session keeps
// shorter than its cars give neutral values.
//
// Threads: reads the session; the session must not step meanwhile.

#include "game/input/race_feedback.h"

#include <cstddef>

namespace kelv::sim {
class Session;
}

namespace kelv {

input::CarFeel session_car_feel(const sim::Session& session, std::size_t car);

} // namespace kelv
