#pragma once

// The hubs' slip: the direction of each hub's ground velocity with the fade that takes the
// side force in between 1 and 10 km/h, the fold of an angle into the first quarter turn with
// a sign, and each wheel's longitudinal slip ratio with its state (-1 taken against the ground
// speed, +1 against the rim speed), sign and gain. Pure; any thread, one car per thread.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// Direction of (vx, vy) and its fade, as the car's rule "the slip angle's direction" does it.
F slip_angle(const Behaviour& behaviour, F vx, F vy, F& fade);
// The first releases' form: the early constants and torv::ee::atan2.
F slip_angle(F vx, F vy, F& fade);
// w.slip_dir and w.slip_fade of wheels 0..3 from w.hub_vx and w.hub_vy.
void slip_angles(Car& car);
// The angle folded into [0, pi/2]; sign +1 in the first and third quarter turns, else -1.
F slip_angle_fold(const Behaviour& behaviour, F angle, F& sign);

// The slip ratios' speeds: 1 km/h in metres a second and the rim speed's dead band.
struct SlipK {
    F reference;
    F upper;
    F lower;
};
inline constexpr SlipK kSlip{0x3E8E38E4u, 0x3C8E38E4u, 0xBC8E38E4u};
inline constexpr SlipK kSlipLate{0x3E8E38E3u, 0x3C8E38E3u, 0xBC8E38E3u};

// The slip gain of kind 0 (braking) or 1 (driving) at forward hub speed vx from the slip
// bytes s0..s7 (Statics::copied); only K's reference speed is read.
F slip_gain(const Statics& statics, int kind, F vx, const SlipK& k);
// t.slip_state, t.slip_sign, w.slip_gain and w.slip_ratio of wheels 0..3.
void slip_ratios(Car& car, const Statics& statics);

} // namespace torv::sim::exact
