/*
 * Lets the view trail the car with one damped spring toward its heading and another toward its
 * pitch. `view_start` has to run first: it puts both followers on the car's own angles, so the
 * first step sees no gap. Each `view_follow` then moves them by one step and writes the remaining
 * gaps to the car.
 */
#include "game/sim/rules/view_follow.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/angle.h"
#include "game/sim/rules/angle.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kStep;
using torv::ee::constants::kHalf;
using torv::ee::constants::kTwenty;
constexpr F kPitchSpring = kTwenty; // 20.0
using torv::ee::constants::kTen;
constexpr F kPitchDamping = kTen; // 10.0

F wrap(F x) { return torv::sim::exact::angle_wrap(x, torv::sim::Program::ombrel_third_asia); }

} // namespace

void view_start(const torv::sim::exact::Car& car, ViewState& s) {
    s = ViewState{};
    s.view_heading = car.heading;
    s.view_pitch = car.pitch;
}

void view_follow(torv::sim::exact::Car& car, ViewState& s, const FeelTables& t) {
    const F acc = sub(mul(angle_diff(car.heading, s.view_heading), t.follow_spring), mul(s.heading_rate, t.follow_damping));
    // Averages the previous step's acceleration with this one, so `heading_accel` may be
    // overwritten only after this line; the pitch below uses its new acceleration alone.
    const F inc = mul(mul(add(s.heading_accel, acc), kHalf), kStep);
    s.heading_accel = acc;
    s.heading_rate = add(s.heading_rate, inc);
    s.view_heading = wrap(add(s.view_heading, mul(s.heading_rate, kStep)));
    car.lag_heading_diff = angle_diff(car.heading, s.view_heading);
    const F pacc = sub(mul(angle_diff(car.pitch, s.view_pitch), kPitchSpring), mul(s.pitch_rate, kPitchDamping));
    s.pitch_rate = add(s.pitch_rate, mul(pacc, kStep));
    s.view_pitch = wrap(add(s.view_pitch, mul(s.pitch_rate, kStep)));
    car.lag_pitch_diff = angle_diff(car.pitch, s.view_pitch);
}

} // namespace kelv::sim::rules
