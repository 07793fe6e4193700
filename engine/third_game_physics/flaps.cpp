/*
 * Swings each wheel's flap one step as a damped spring pushed by acceleration and random kicks.
 * The random unit is shared, so the number and order of draws are part of the result.
 */
#include "engine/third_game_physics/flaps.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/vu0_random.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::mul;
using ee::sub;

using ee::constants::kFive;
using ee::constants::kHundred;
using ee::constants::kTwenty;
constexpr F kFirstChance = 0x3CA3D70Au;
constexpr F kSecondChance = 0x3D23D70Au;

} // namespace

std::uint8_t tire_record_index(const Params& p, int wheel, std::uint8_t kind) {
    // Wheel 2 with kind 19 reads entry 16 + 3 = 19.
    return p.tire_index[16u * ((static_cast<unsigned>(wheel) >> 1) & 1u) + (kind & 15u)];
}

void flaps(Car& car, Vu0Random& random) {
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const F g = w.flap, v = w.flap_v;
        const F up = sub(kOne, g);
        F x = mul(car.a_x, kFive);
        const F d = is_negative(w.hub_vx) ? add(g, kOne) : up;
        if (compare(mul(vu0_random(random), d), kFirstChance) < 0) x = add(x, mul(mul(up, kFive), w.hub_vx));
        // The draw stands last in the condition so that it is taken only when the other tests
        // hold; moving it would shift every later draw.
        if (tire_record_index(car.p, i, w.surface) != 0 && is_positive(w.hub_vx) && is_positive(w.load) &&
            compare(mul(vu0_random(random), up), kSecondChance) < 0)
            x = add(x, mul(mul(up, kTwenty), w.rim_speed));
        const F a = sub(sub(x, mul(g, kHundred)), mul(v, kFive));
        // The new speed moves the flap in the same step, and hitting either stop clears it so the
        // flap does not keep pushing outwards.
        F vn = add(v, mul(a, car.dt));
        F f = add(g, mul(vn, car.dt));
        if (compare(f, kMinusOne) < 0) {
            f = kMinusOne;
            vn = F{};
        } else if (compare(f, kOne) > 0) {
            f = kOne;
            vn = F{};
        }
        w.flap = f;
        w.flap_v = vn;
    }
}

} // namespace torv::sim::exact
