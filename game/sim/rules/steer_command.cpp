#include "game/sim/rules/steer_command.h"

#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/extra.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"

#include <algorithm>
#include <cstdint>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::mul;
using torv::ee::sub;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
bool negative(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) != 0; }
bool positive(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) == 0; }
bool below(F a, F b) { return compare(a, b) < 0; }
bool above(F a, F b) { return compare(a, b) > 0; }

const torv::sim::Behaviour& rules_behaviour() {
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

} // namespace

void slew(F& value, F target, F step) {
    // A tie (two values that both count as zero among them) lands on the target's bits.
    const int order = compare(value, target);
    if (order < 0) {
        const F up = add(value, step);
        value = compare(up, target) < 0 ? up : target;
    } else if (order > 0) {
        const F down = sub(value, step);
        value = compare(down, target) > 0 ? down : target;
    }
}

void steer_prefilter(Car&, InputExtra& ix, const PadTables& tables, const InputRace&, PadFrame& frame) {
    const int r = frame.steer_source != 6 ? 0 : ix.wheel_row == 0 ? 1 : 2;
    const std::uint8_t mode = tables.settings[3 + 2 * r];
    const std::uint32_t gain = tables.settings[4 + 2 * r];
    const std::int16_t c = frame.steer;
    const std::int16_t h = ix.steer_prev2;
    const std::int16_t v = ix.steer_prev;
    ix.steer_prev2 = v;
    ix.steer_prev = c;
    if (mode == 0) return;
    // Unsigned, so a hostile frame wraps at 32 bits as the console's integer unit does.
    const auto uc = static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
    const auto uh = static_cast<std::uint32_t>(static_cast<std::int32_t>(h));
    const auto uv = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    const std::uint32_t d = uc - uv;
    std::uint32_t s = uc + gain * d;
    if (mode != 1) s += gain * gain * (uc + uh - 2u * uv);
    const auto signed_s = static_cast<std::int32_t>(s);
    frame.steer = static_cast<std::int16_t>(std::clamp<std::int32_t>(signed_s, -4096, 4096));
}

F steer_follow(Car& car, InputExtra& ix, const PadTables& t, int row, int half, F target, F slip) {
    const auto i = static_cast<std::size_t>(row & 1);
    const auto j = static_cast<std::size_t>((half & 1) + 2 * (row & 1));
    const F cmd = car.steer_cmd;
    const F n = add(target, neg(cmd));
    F q = add(mul(n, t.follower_gains[i]), neg(mul(ix.follow_rate, t.follower_gains[6 + i])));
    F slow = t.follower_rates[j];
    F fast = t.follower_fast_rates[j];
    const bool beyond = (below(cmd, target) && below(cmd, slip)) || (above(cmd, target) && above(cmd, slip));
    if (!torv::ee::is_zero(t.follower_gains[4 + i]) && beyond) {
        q = add(q, mul(add(slip, neg(cmd)), t.follower_gains[4 + i]));
        slow = t.follower_rates[8 + j];
        fast = t.follower_fast_rates[8 + j];
    } else if ((negative(cmd) && below(cmd, target)) || (positive(cmd) && above(cmd, target))) {
        q = add(q, neg(mul(cmd, t.follower_gains[2 + i])));
        slow = t.follower_rates[4 + j];
        fast = t.follower_fast_rates[4 + j];
    }
    F g = add(ix.follow_rate, mul(q, car.dt));
    F lim = slow;
    if (t.follower_fast[i] != 0 && above(car.speed, t.follower_speeds[i])) {
        if (below(car.speed, t.follower_speeds[2 + i])) {
            const F span = add(fast, neg(slow));
            const F into = add(car.speed, neg(t.follower_speeds[i]));
            const F width = add(t.follower_speeds[2 + i], neg(t.follower_speeds[i]));
            lim = add(slow, torv::ee::div(mul(span, into), width));
        } else {
            lim = fast;
        }
    }
    // The upper bound first: a negative limit (hostile tables) leaves -lim.
    if (above(g, lim)) g = lim;
    if (below(g, neg(lim))) g = neg(lim);
    const F s = add(cmd, mul(g, car.dt));
    const bool reached = below(cmd, target) ? !below(s, target) : above(cmd, target) ? !above(s, target) : true;
    if (reached) {
        car.steer_cmd = target;
        ix.follow_rate = F{};
    } else {
        car.steer_cmd = s;
        ix.follow_rate = g;
    }
    return car.steer_cmd;
}

F slip_aim(const Car& car, F a, F b) {
    const F f = mul(a, b);
    const F r = add(car.yaw_rate, f);
    const F p = mul(r, car.p.dist_front);
    const F m = add(car.lat_speed, neg(p));
    return torv::sim::exact::atan2(rules_behaviour(), neg(m), car.speed);
}

} // namespace kelv::sim::rules
