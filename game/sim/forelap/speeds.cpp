/*
 * Advances the car's running totals by speed times dt and works the part that adds downforce with
 * speed. speeds() runs the hub velocities first and the free wheels last, with the totals between
 * them. The part's share lives in FeelPart: part_start sets it, part_step hands it to the speed
 * rules and part_downforce scales the load by it.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/speed_part.h"

#include <cstdint>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
using torv::ee::constants::kOne;
using torv::ee::constants::kZero;

constexpr F kDistanceWrap{0x4AF42400u}; // 8,000,000
// The odometer is a plain integer held in the bits of a console float; a sum from the cap upward
// is stored as the cap.
constexpr std::uint64_t kOdometerTop = 3999999909u;
constexpr std::uint32_t kOdometerCap = 3999999910u;

bool negative(F v) { return v < kZero; }

} // namespace

void speeds(Car& car, FeelPart&, const rules::WheelLayout& layout, const rules::SpeedTables& tables,
            const torv::sim::exact::Condition& condition) {
    const F wear_end = condition.values[3], used_oil = condition.values[7];
    rules::hub_velocities(car, layout, tables, kZero);
    car.speed_abs = car.speed;
    if (!negative(car.speed)) {
        const F c = mul(car.speed, car.dt);
        F o = add(car.odo_carry, c);
        if (is_zero(o)) o = kZero;
        if (o <= kZero) {
            car.odo_carry = kZero;
        } else {
            // One odometer count is two units of distance, and the rest is carried: o at 5.25
            // gives half 2 and leaves 1.25.
            const std::int32_t half = to_int(o) / 2;
            // In 64 bits, so that a saturated distance cannot wrap past the cap.
            const std::uint64_t sum = std::uint64_t{car.odometer.bits} + static_cast<std::uint64_t>(half);
            if (sum > kOdometerTop) {
                car.odometer = kOdometerCap;
                car.odo_carry = kZero;
            } else {
                car.odometer = static_cast<std::uint32_t>(sum);
                car.odo_carry = add(o, -from_int(2 * half));
            }
        }
        const F d = add(car.dist_total, c);
        if (d == kZero) {
            car.dist_total = kZero;
        } else {
            car.dist_total = d;
            // The total wraps, 8,000,003 becoming 3, so the difference of two readings can be
            // negative.
            if (!negative(d) && d >= kDistanceWrap) car.dist_total = sub(d, kDistanceWrap);
        }
    }
    if (negative(car.speed_abs)) car.speed_abs = car.speed_abs.bits & torv::ee::kMaxMagnitude;
    // Reversing adds to wear and oil, though it leaves the odometer and dist_total alone.
    const F e = mul(car.speed_abs, car.dt);
    car.engine_wear = add(car.engine_wear, e);
    if (car.engine_wear > wear_end) car.engine_wear = wear_end;
    const F old = car.oil;
    car.oil = add(old, e);
    // A negative oil value jumps to used_oil on reaching zero: -10 plus 15 gives used_oil, while
    // -10 plus 4 stays at -6.
    if (negative(old) && !negative(car.oil)) car.oil = used_oil;
    if (car.oil > used_oil) car.oil = used_oil;
    if (car.finished == 0 && car.max_speed < car.speed_abs) car.max_speed = car.speed_abs;
    rules::free_wheels(car, layout);
}

void part_start(const Car& car, const CarPart& part, FeelPart& feel) {
    rules::NearExtra& near = feel.near;
    near.level2 = kZero;
    feel.share = kZero;
    near.speed_part_state = {0, 0};
    near.x1078 = {part.part_low, part.part_high, part.part_rate};
    // Both kinds read car.speed, so the starting speed must be set before this call.
    if (part.part_kind == 2) {
        feel.share = rules::speed_part_share(near, car.speed);
    } else if (part.part_kind == 1 && car.speed >= part.part_high) {
        feel.share = kOne;
        near.speed_part_state[0] = 1;
    }
}

void part_step(Car& car, const CarPart& part, FeelPart& feel) {
    if (part.part_kind == 0) return;
    feel.near.x1078 = {part.part_low, part.part_high, part.part_rate};
    // Kinds 1, 2 and 4 keep their number; 3 and those above 4 run as mode 3.
    const std::uint8_t mode = part.part_kind == 4 ? 4 : part.part_kind <= 2 ? part.part_kind : 3;
    rules::speed_part(car, feel.near, mode, feel.share);
}

void part_downforce(Car& car, const CarPart& part, const FeelPart& feel,
                    const torv::sim::exact::Slipstream& slipstream) {
    if (part.part_kind != 1 && part.part_kind != 2) return;
    const F down_floor = slipstream.values[1];
    // With down_floor 0.6 and slip_filter 0.5, k is 0.6 + 0.4 x 0.5 = 0.8; a slip_filter of 0
    // gives 1.
    const F k = add(down_floor, mul(sub(kOne, down_floor), sub(kOne, car.slip_filter)));
    const F add_down = mul(mul(part.part_down_coef, mul(k, mul(car.speed, car.speed))), feel.share);
    car.downforce[1] = add(car.downforce[1], add_down);
}

} // namespace kelv::sim::forelap
