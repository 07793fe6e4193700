/*
 * Turns each wheel's slip, load and rim speed into skid sound, pitch and smoke, and smoke into
 * dirt on the car. tyre_effects runs the afterglow counter and calls wheel_effects, which picks
 * table entries by effect class and returns the smoke that tyre_effects sums for the dirt.
 * engine_sound blends new sound levels into the car's stored bytes, so its result depends on the
 * previous call. effects_reset and draw_mode depend on the car's ghost state.
 */
#include "engine/third_game_physics/tyre_effects.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

// The two sets agree to within two units in the last place; they are kept apart so that results
// stay bit exact.
inline constexpr EffectConstants kEffectsExact{0x45192000u, 0x3FB1C71Du, 0x3E1374BCu, 0x3A83126Fu, 0x3F4CCCCDu};
inline constexpr EffectConstants kEffectsLater{0x45191FFFu, 0x3FB1C71Bu, 0x3E1374BDu, 0x3A83126Eu, 0x3F4CCCCCu};

using torv::ee::constants::kQuarter;
using torv::ee::constants::kEight;
using torv::ee::constants::kThree;
inline constexpr F kThreeEighths = 0x3EC00000u;
inline constexpr F k32 = 0x42000000u;
inline constexpr F k127 = 0x42FE0000u;

// The table's own points, at most the 8 stored.
F lookup_held(std::uint16_t count, const std::array<F, 8>& xs, const std::array<F, 8>& ys, F x) {
    return lookup(static_cast<std::int16_t>(held_count(count, xs.size())), xs.data(), ys.data(), x);
}

F limited_to_unit(F x) {
    if (x < F{}) x = F{};
    if (x > kOne) x = kOne;
    return x;
}

// angle and side are magnitudes, but slip has a sign: it is positive when the rim turns slower
// than the ground passes, in either direction of travel. Roll 10 with rim 8 gives 2, and so does
// roll -10 with rim -8.
struct WheelInputs {
    F angle, side, slip, ratio, speed_ramp;
};

// block points into the race's tables, so an Effect must not outlive them.
struct Effect {
    F value;
    F ramp;
    const EffectEntry* block;
};

// Each effect has three entries in a row, one per class, so effect 2 in class 1 reads entry 7. The
// kinds and flags of that entry choose which input feeds each curve. The two readings combine as a
// root of squares: 0.3 and 0.4 give 0.5.
Effect effect(const EffectTables& t, int e, int k, const WheelInputs& in) {
    const std::size_t at = static_cast<std::size_t>(3 * e + k);
    const EffectEntry& b = t.entries[at];
    const F a = lookup_held(b.first_count, b.first_x, b.first_y, t.kinds[at] != 0 ? in.side : in.angle);
    const F s = lookup_held(b.second_count, b.second_x, b.second_y, t.flags[at] != 0 ? in.slip : in.ratio);
    return {ee::sqrt(add(mul(s, s), mul(a, a))), sub(in.speed_ramp, b.speed_share), &b};
}

// The effect with its rim-speed ramp added when the ramp is positive.
F ramped(F v, const Effect& e) { return is_positive(e.ramp) ? add(v, mul(e.ramp, e.block->ratio)) : v; }

// The sound on surfaces 1 and 13, from the load and the rim speed.
void hard_sound(Wheel& w, const EffectTables& t, const EffectConstants& c) {
    // A wheel carrying a quarter of tl or less makes no sound, and the load factor is full from
    // one and a quarter. At 0.75 tl it is 0.5.
    const F load = limited_to_unit(sub(div(w.load, c.tl), kQuarter));
    const F rim = magnitude(w.rim_speed);
    const F speed = limited_to_unit(mul(sub(rim, c.tr), c.ts));
    w.slip_intensity = mul(mul(speed, load), t.globals[0]);
    const F low_speed = t.globals[1], low = t.globals[2], high_speed = t.globals[3], high = t.globals[4];
    // Testing both ends first means the division is reached only when high_speed is above
    // low_speed. Halfway between them the pitch is the mean of low and high.
    if (rim <= low_speed)
        w.skid_pitch = low;
    else if (rim >= high_speed)
        w.skid_pitch = high;
    else
        w.skid_pitch = add(low, div(mul(sub(rim, low_speed), sub(high, low)), sub(high_speed, low_speed)));
}

// The effects of one wheel on the ground (or in its afterglow); the wheel's smoke.
F wheel_effects(Car& car, int i, const EffectTables& t, const EffectConstants& c) {
    Wheel& w = car.w[i];
    const std::uint8_t s = w.surface;
    const int k = effect_class(s);
    // The hub velocity is turned by the steer angle into the wheel's own frame: roll runs along
    // the wheel and the side speed across it.
    const F co = ee::cos(w.steer);
    const F si = ee::sin(w.steer);
    const F roll = sub(mul(co, w.hub_vx), mul(si, w.hub_vy));
    F slip = sub(roll, w.rim_speed);
    if (is_negative(roll)) slip = -slip;
    const WheelInputs in{magnitude(car.t[i].slip_angle), magnitude(add(mul(co, w.hub_vy), mul(si, w.hub_vx))), slip,
                         w.slip_ratio, w.speed_ramp};

    if (s == 1 || s == 13) {
        hard_sound(w, t, c);
    } else {
        const Effect e0 = effect(t, 0, k, in);
        F v = ramped(e0.value, e0);
        // The base amount joins only a nonzero effect, so a wheel with no effect stays silent. The
        // pitch below takes its base unconditionally.
        if (!ee::is_zero(v)) v = add(v, e0.block->hundredths);
        w.slip_intensity = v;
        const Effect e1 = effect(t, 1, k, in);
        w.skid_pitch = ramped(add(e1.block->hundredths, e1.value), e1);
    }

    const Effect e2 = effect(t, 2, k, in);
    F v = ramped(e2.value, e2);
    // Zeroing comes before the base amount is added, so the smoke ends at exactly 0.
    if (s == 8 && car.emulation.follows(Rule::tyre_effects) > Program::ntsc_j) v = F{};
    if (!ee::is_zero(v)) v = add(v, e2.block->hundredths);
    if (v > kOne) v = kOne;
    w.smoke_emit = v;
    return v;
}

std::int32_t capped(std::int32_t v) { return v >= 127 ? 127 : v; }

// (a + b) / 2 toward zero, as a byte.
std::uint8_t halved(std::int32_t a, std::int32_t b) {
    return static_cast<std::uint8_t>((static_cast<std::int64_t>(a) + b) / 2);
}

} // namespace

const EffectConstants& effect_constants(const Behaviour& b) { return late_constants(b) ? kEffectsLater : kEffectsExact; }

int effect_class(std::uint8_t s) {
    switch (s) {
    case 2: case 3: case 4: case 5: return 1;
    case 6: case 12: case 13: case 14: return 2;
    default: return 0;
    }
}

void tyre_effects(Car& car, const EffectTables& tables, unsigned char course_category) {
    const EffectConstants& c = effect_constants(car.emulation);
    // Five steps at 50 per second last a tenth of a second, as six do at 60.
    const std::uint8_t afterglow = car.emulation.steps_per_second == 50 ? 5 : 6;
    F total{};
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        if (!ee::is_zero(w.load)) {
            // Refilled on each loaded step. After a lift with 6 stored, five steps still run the
            // effects while the count falls to 1, and the sixth clears the outputs.
            w.smoke_count = afterglow;
        } else if (w.smoke_count <= 1) {
            w.smoke_count = 0;
            w.skid_pitch = kOne;
            w.smoke_emit = F{};
            w.slip_intensity = F{};
            continue;
        } else {
            --w.smoke_count;
        }
        const F smoke = wheel_effects(car, i, tables, c);
        // Class 0 surfaces can smoke but add no dirt.
        if (effect_class(w.surface) != 0) total = add(total, smoke);
    }
    if (course_category == 0 || course_category == 255) total = mul(total, kEight);
    car.dirt = add(car.dirt, mul(mul(total, c.td), car.dt));
    if (car.dirt > c.tm) car.dirt = c.tm;
}

void engine_sound(Car& car, const std::array<F, 4>& scales) {
    const F b = car.turbo_load > kOne ? kOne : car.turbo_load;
    const F f = mul(b, kThree);
    const F h = sub(b, kThreeEighths);
    const F v = mul(add(f, kOne), k32);
    // Averaging with the stored byte smooths the level: a steady target of 100 starting from 0
    // gives 50, 75, 87.
    car.x4e5 = halved(capped(ee::to_int(mul(v, scales[1]))), car.x4e5);
    // The load factor dips in the middle: 0.75 at load 0, 0.375 at three eighths, 1.0 at full
    // load. A clutch state other than 1 halves it.
    const F g = mul(mul(add(magnitude(h), kThreeEighths), car.clutch == 1 ? kOne : kHalf), k127);
    car.x4e4 = halved(car.x4e4, capped(ee::to_int(mul(g, scales[0]))));
    // turbo_spool and blowoff are scaled in place, so a second call in the same step would scale
    // them again.
    car.turbo_spool = static_cast<std::uint8_t>(capped(ee::to_int(mul(ee::from_int(car.turbo_spool), scales[2]))));
    car.blowoff = mul(car.blowoff, scales[3]);
}

void effects_reset(Car& car, unsigned, unsigned) {
    if (car.ghost == 0) return;
    for (Wheel& w : car.w) {
        w.smoke_emit = F{};
        w.slip_intensity = F{};
        w.skid_pitch = kOne;
    }
    car.x4e4 = 0;
    car.x4e5 = 0;
    car.turbo_spool = 0;
}

int draw_mode(const Car& car, unsigned first_flag, unsigned second_flag) {
    if (car.ghost == 0) return 3;
    if (first_flag == 0 && second_flag == 0) return 1;
    // Only under ntsc_j does the first flag alone still give 1; other programs go on to the
    // control test.
    if (first_flag != 0 && second_flag == 0 && car.emulation.follows(Rule::car_draw_mode) == Program::ntsc_j) return 1;
    return car.control == 1 || car.driver_kind == 1 ? 0 : 2;
}

} // namespace torv::sim::exact
