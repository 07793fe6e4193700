/*
 * Eases the view's pitch and roll offsets towards the body's angle against the ground. Each axis
 * keeps its rate and offset in the view state between calls, and an axis switched off leaves both
 * as they were.
 */
#include "game/sim/rules/sway.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/drawn.h"

#include <array>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::drawn;

using torv::ee::constants::kStep;

// `k` holds limit, gain, spring and damping, in that order. The rate is advanced before the
// offset, which then uses the new rate; every call advances by one fixed step, whatever the
// drawing fraction.
void follow(F x, const std::array<F, 4>& k, F& rate, F& offset) {
    // In the rules' order: with a negative limit both tests hold and the second wins.
    F y = x;
    if (x > k[0]) y = k[0];
    if (x < -k[0]) y = -k[0];
    const F a = sub(mul(k[2], sub(mul(y, k[1]), offset)), mul(k[3], rate));
    rate = add(rate, mul(a, kStep));
    offset = add(offset, mul(rate, kStep));
}

} // namespace

void sway(const torv::sim::exact::Car& car, ViewState& s, const FeelTables& t, F f) {
    const SwayConstants& c = t.sway;
    if (t.pitch_sway_on != 0) {
        const F x = sub(drawn(car.prev.pitch, car.pitch, f), drawn(car.prev.ground_pitch, car.ground_pitch, f));
        follow(x, {c.pitch_limit, c.pitch_gain, c.pitch_spring, c.pitch_damping}, s.pitch_sway_rate, s.pitch_sway);
    }
    if (t.roll_sway_on != 0) {
        const F x = sub(drawn(car.prev.roll, car.roll, f), drawn(car.prev.ground_roll, car.ground_roll, f));
        follow(x, {c.roll_limit, c.roll_gain, c.roll_spring, c.roll_damping}, s.roll_sway_rate, s.roll_sway);
    }
}

} // namespace kelv::sim::rules
