/*
 * Pushes the body out of the road where wheels pass their bump limits, and derives the ground
 * plane beneath the car. The nudge recomputes the suspension before measuring depths and rebuilds
 * the body axes after tilting. Its sink limit reads the ground axes that ground_frame stores, so
 * those must already be filled.
 */
#include "engine/third_game_physics/bump_nudge.h"

#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/suspension_coords.h"

#include <array>

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::mul;
using ee::sub;

// a + (b - a) x share: the blend from a front value to its rear one.
F blend(F front, F rear, F share) { return add(front, mul(sub(rear, front), share)); }

// The body's lift and tilt out of the wheels' bump depths.
void nudge(Car& car) {
    std::array<F, 4> d;
    for (int i = 0; i < 4; ++i) {
        d[i] = sub(car.p.susp[i / 2].bump_limit, car.susp_x[i]);
        // A wheel short of its limit counts as depth 0 and cannot pull the body down.
        if (is_negative(d[i])) d[i] = F{};
    }
    const F left = blend(d[0], d[2], car.p.rear_weight);
    const F right = blend(d[1], d[3], car.p.rear_weight);
    const F front = mul(add(d[0], d[1]), kHalf);
    const F rear = mul(add(d[2], d[3]), kHalf);

    F lift{};
    if (!ee::is_zero(left) || !ee::is_zero(right)) {
        const F diff = sub(left, right);
        if (right < left) {
            // The tilt takes up the difference between the sides, so only half the shallower depth
            // is lifted here. The front and rear pair adds its own half: four depths of 0.02 lift
            // 0.01 + 0.01 = 0.02.
            lift = mul(right, kHalf);
            car.roll = add(car.roll, atan2(car.emulation, diff, car.p.track));
        } else {
            lift = mul(left, kHalf);
            if (left < right) car.roll = add(car.roll, atan2(car.emulation, diff, car.p.track));
        }
    }
    if (!ee::is_zero(front) || !ee::is_zero(rear)) {
        const F diff = sub(front, rear);
        F o;
        if (rear < front) {
            car.pitch = add(car.pitch, atan2(car.emulation, diff, car.p.wheelbase));
            o = mul(rear, kHalf);
        } else {
            // Equal depths: half of either, the pitch unchanged.
            if (front < rear) car.pitch = add(car.pitch, atan2(car.emulation, diff, car.p.wheelbase));
            o = mul(front, kHalf);
        }
        lift = add(lift, o);
    }
    car.pos.z = add(car.pos.z, lift);
}

} // namespace

void bump_nudge(Car& car) {
    if (car.bump_mask == 0) return;
    hub_offsets_z(car);
    suspension_coords(car, car.terrain);
    // The old mask goes in above the low four bits, 0x3 as 0x30, and only the low bits of the
    // result call for a nudge.
    const unsigned m = bump_mask(car, static_cast<unsigned>(car.bump_mask) * 16u);
    car.bump_mask = static_cast<std::uint8_t>(m);
    if ((m & 0xFu) != 0) nudge(car);
    body_axes(car);

    const F a = along(car.ground_fwd, car.vel);
    const F b = along(car.ground_lat, car.vel);
    // The vertical speed of sliding along the ground plane. Downhill at -1, a fall of -3 becomes
    // -1; uphill the limit is 0, so the body is stopped but not thrown upwards.
    F limit = add(mul(a, car.ground_fwd.z), mul(b, car.ground_lat.z));
    if (is_positive(limit)) limit = F{};
    if (car.vel.z < limit) car.vel.z = limit;
}

void ground_frame(Car& car) {
    const auto ground = [&car](int i) { return car.w[i].ground; };
    car.ground_pos.x = car.pos.x;
    car.ground_pos.y = car.pos.y;
    const F front = add(ground(0), ground(1));
    const F rear = add(ground(2), ground(3));
    const F slope = mul(sub(front, rear), kHalf);
    // Each side's height is taken at the rear_weight point between its axles, so ground_pos.z need
    // not be the plain mean of the four wheels.
    const F left = blend(ground(0), ground(2), car.p.rear_weight);
    const F right = blend(ground(1), ground(3), car.p.rear_weight);
    car.ground_pos.z = mul(add(left, right), kHalf);
    car.ground_pitch = atan2(car.emulation, slope, car.p.wheelbase);
    car.ground_roll = atan2(car.emulation, sub(left, right), car.p.track);
    euler_axes(car.ground_pitch, car.ground_roll, car.heading, car.ground_fwd, car.ground_lat, car.ground_up);
}

} // namespace torv::sim::exact
