/*
 * Turns rule bytes into breakpoints and uses them to age and heat tyres and to scale their grip.
 * `event_wear_bytes` fills the race's rule bytes, `wear_rules_block` decodes them with the
 * program's heat table, and `wear_rules` doubles the block. From then on `new_tire` sets a wheel's
 * starting state, `tire_wear` advances wear and heat, and `wear_grip` converts both to a grip
 * factor and a level. The event part and the heat part switch on separately; where both are on,
 * their grip factors multiply and the heat part sets the level.
 */
#include "game/sim/rules/wear.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"
#include "game/sim/rules/tire.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kOne;
constexpr F kTenThousand{0x461C4000u};
using torv::ee::constants::kHundredth;
constexpr F kMinusHundredth{0xBC23D70Au};
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousandth;
constexpr F kWidthScale{0x38D5FEC0u};    // 0.00010204082
constexpr F kUpperSteps{0x427F9999u};    // 63.899998
constexpr F kLowerSteps{0x41FF3333u};    // 31.9
constexpr F kMarkScale{0x437F0000u};     // 255.0
constexpr std::int8_t kNewLevel = -63;

bool positive(F a) { return compare(a, F{}) > 0; }
bool negative(F a) { return compare(a, F{}) < 0; }
bool below(F a, F b) { return compare(a, b) < 0; }

std::uint8_t at(std::span<const std::uint8_t> bytes, std::size_t k) { return k < bytes.size() ? bytes[k] : 0; }

// The low byte of a level computed in integers, as the console stores it.
std::int8_t level(std::int64_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// Low byte first, and the sign is kept: bytes FF FF read as -1.
std::int16_t half_word(const Program& p, std::uint32_t a) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p.b(a) | p.b(a + 1) << 8));
}

} // namespace

void event_wear_bytes(std::span<const std::uint8_t> e, std::span<std::uint8_t> r) {
    const auto put = [&](std::size_t k, std::uint8_t v) {
        if (k < r.size()) r[k] = v;
    };
    put(44, at(e, 107));
    put(45, at(e, 108));
    put(46, at(e, 109));
    put(47, at(e, 110));
    put(48, at(e, 111));
    put(51, at(e, 112));
    put(52, at(e, 113));
    put(49, at(e, 114));
    put(50, at(e, 115));
    // Has to follow the plain copy of byte 114, which would put the 0 back. The 4 stands for a
    // first breakpoint of 40000 and still has to be below rule byte 51, or `wear_rules_block`
    // leaves the event part off.
    if (at(e, 107) != 0 && at(e, 114) == 0) put(49, 4);
}

// Decodes the heat part first, because the event part looks at `heat_on` to decide whether a new
// tyre has a running-in phase of its own. Either part can be missing: the early return keeps heat
// figures already taken.
WearBlock wear_rules_block(std::span<const std::uint8_t> r, bool heat, const Program& program) {
    WearBlock w{};
    const auto byte = [](std::uint8_t v) { return from_int(v); };
    if (heat && program.full_game && program.b(0x620B60) != 0) {
        // The order of these pointers is the order of the half words in the program's table, so it
        // can't be changed freely. Each is in thousandths: 1500 becomes 1.5.
        F* fields[] = {&w.heat_rate, &w.heat_drive, &w.heat_brake, &w.heat_lateral, &w.heat_slide, &w.cool_hot, &w.cool_cold};
        for (std::uint32_t k = 0; k < 7; ++k) *fields[k] = mul(from_int(half_word(program, 0x620B62 + 2 * k)), kThousandth);
        w.heat_width = mul(mul(from_int(half_word(program, 0x620B70)), kThousandth), kWidthScale);
        // Stored as a positive byte but used as a negative heat: 40 becomes -0.40, the coldest a
        // tyre gets.
        w.heat_min = mul(byte(program.b(0x620B72)), kMinusHundredth);
        w.cold_loss = mul(byte(program.b(0x620B73)), kHundredth);
        w.heat_knee = mul(byte(program.b(0x620B74)), kHundredth);
        w.warm_loss = mul(byte(program.b(0x620B75)), kHundredth);
        w.heat_max = kOne;
        w.hot_loss = mul(byte(program.b(0x620B76)), kHundredth);
        w.heat_on = 1;
    }
    const std::uint8_t a = at(r, 44), b = at(r, 51), c = at(r, 45), e = at(r, 52), f = at(r, 49), g = at(r, 50),
                       s = at(r, 46);
    // Wear breakpoints must rise strictly (f < b < a) and so must their losses (g < e < c), so the
    // spans that `wear_grip` divides by aren't 0. Bytes f 4, b 20 and a 30 give breakpoints at
    // 40000, 200000 and 300000; g 4, e 10 and c 20 give losses of 0.04, 0.10 and 0.20.
    if (a == 0 || !(b < a) || !(e < c) || !(f < b) || !(g < e) || !(s < c)) return w;
    w.wear_3 = mul(byte(a), kTenThousand);
    w.loss_3 = mul(byte(c), kHundredth);
    w.start_factor = mul(from_int(100 - s), kHundredth);
    // With heat on, both stay 0: a new tyre then starts at wear 0 and its early loss comes from
    // being cold.
    if (w.heat_on == 0) {
        w.new_wear = -mul(byte(at(r, 47)), kTenThousand);
        w.new_loss = mul(byte(at(r, 48)), kHundredth);
    }
    w.wear_1 = mul(byte(f), kTenThousand);
    w.loss_1 = mul(byte(g), kHundredth);
    w.wear_2 = mul(byte(b), kTenThousand);
    w.loss_2 = mul(byte(e), kHundredth);
    w.wear_cap = div(byte(program.b(0x620D96)), kHundred);
    w.spin_wear = div(byte(program.b(0x620D9A)), kHundred);
    w.spin_slip = div(-byte(program.b(0x620D9B)), kHundred);
    w.event_on = 1;
    return w;
}

WearRules wear_rules(const WearBlock& block) { return WearRules{block, block}; }

// Clears the wheel, applies the event part, then multiplies the heat part into the grip. A tyre
// fitted under heat rules starts at `heat_min`, so a `cold_loss` of 0.10 leaves 0.9 of the event
// grip.
void new_tire(Car& car, WearExtra& wear, int i, const WearRules& rules) {
    if (i < 0 || i > 3) return;
    const WearBlock& r = rules.copy;
    auto& w = car.w[i];
    w.wear_grip = kOne;
    w.wear = F{};
    w.wear_level = 0;
    w.brake_heat = F{};
    wear.wear[i] = F{};
    wear.wear_level[i] = 0;
    if (r.event_on != 0) {
        w.wear = r.new_wear;
        if (r.heat_on == 0) w.wear_level = negative(r.new_wear) ? kNewLevel : 0;
        w.wear_grip = sub(kOne, r.new_loss);
    }
    if (r.heat_on != 0) {
        wear.wear[i] = r.heat_min;
        w.wear_level = negative(r.heat_min) ? kNewLevel : 0;
        w.wear_grip = mul(w.wear_grip, sub(kOne, r.cold_loss));
    }
    // Comes last to undo both parts: this category runs on full grip, and `tire_wear` returns at
    // once for it.
    if (wear.car_category == 4) {
        w.wear_grip = kOne;
        w.wear = F{};
        wear.wear[i] = F{};
        w.wear_level = 0;
    }
}

// Looks each wheel's wear and heat up on piecewise straight lines. The event part writes the grip,
// the heat part multiplies into it, and a last pass applies the surface's floor. The event levels
// run from -63 for a new tyre through 0, 32 and 64 at the breakpoints to 127 when worn out.
bool wear_grip(Car& car, WearExtra& wear, const TireExtra& tire, const WheelLayout& layout, const WearRules& rules) {
    const WearBlock& r = rules.copy;
    if ((r.event_on == 0 && r.heat_on == 0) || (car.x535 & 0x10) != 0) return false;
    const int wheels = layout.wheel_count();
    for (int i = 0; i < wheels; ++i) {
        auto& w = car.w[i];
        if (r.event_on != 0) {
            const F x = w.wear;
            F grip;
            std::int64_t v;
            if (compare(x, r.wear_3) >= 0) {
                grip = sub(kOne, r.loss_3);
                // Wear past the last breakpoint is cut back to it, so this function changes the
                // wear as well as reading it.
                w.wear = r.wear_3;
                v = 127;
            } else if (compare(x, r.wear_2) >= 0) {
                const F t = div(sub(x, r.wear_2), sub(r.wear_3, r.wear_2));
                // Halfway between breakpoints with losses 0.10 and 0.20, t is 0.5 and the grip
                // 0.85.
                grip = sub(sub(kOne, r.loss_2), mul(t, sub(r.loss_3, r.loss_2)));
                v = compare(t, kOne) >= 0 ? 127 : 64 + std::int64_t{torv::ee::to_int(mul(t, kUpperSteps))};
            } else if (compare(x, r.wear_1) >= 0) {
                const F t = div(sub(x, r.wear_1), sub(r.wear_2, r.wear_1));
                grip = sub(sub(kOne, r.loss_1), mul(t, sub(r.loss_2, r.loss_1)));
                v = compare(t, kOne) >= 0 ? 64 : 32 + std::int64_t{torv::ee::to_int(mul(t, kLowerSteps))};
            } else if (!negative(x)) {
                const F q = div(x, r.wear_1);
                grip = sub(kOne, mul(r.loss_1, q));
                v = compare(q, kOne) >= 0 ? 32 : torv::ee::to_int(mul(q, kLowerSteps));
            } else if (below(x, r.new_wear)) {
                grip = kOne;
                v = -128;
            } else {
                // Negative wear is the running-in phase, from `new_wear` up to 0. With `new_wear`
                // -50000 and `new_loss` 0.04, a wear of -25000 gives q 0.5 and grip 0.98.
                const F q = div(x, r.new_wear);
                grip = r.heat_on != 0 ? kOne : sub(kOne, mul(r.new_loss, q));
                v = compare(q, kOne) >= 0 ? -63 : -std::int64_t{torv::ee::to_int(mul(q, kUpperSteps))};
            }
            w.wear_grip = grip;
            if (r.heat_on == 0) w.wear_level = level(v);
        }
        if (r.heat_on != 0) {
            const F t = wear.wear[i];
            F g;
            std::int64_t v;
            // Grip peaks at heat 0. It falls by up to `cold_loss` toward `heat_min`, by up to
            // `warm_loss` toward the knee, and on to `hot_loss` at `heat_max`. With `heat_min`
            // -0.4 and `cold_loss` 0.10, a heat of -0.2 gives 0.95.
            if (compare(t, r.heat_knee) > 0) {
                F x = div(sub(t, r.heat_knee), sub(r.heat_max, r.heat_knee));
                if (compare(x, kOne) > 0) x = kOne;
                g = sub(sub(kOne, r.warm_loss), mul(sub(r.hot_loss, r.warm_loss), x));
                v = 64 + std::int64_t{torv::ee::to_int(mul(x, kUpperSteps))};
            } else if (negative(t) && below(t, r.heat_min)) {
                g = kOne;
                v = -128;
            } else if (negative(t)) {
                const F h = div(t, r.heat_min);
                g = sub(kOne, mul(r.cold_loss, h));
                v = -std::int64_t{torv::ee::to_int(mul(h, kUpperSteps))};
            } else {
                const F h = div(t, r.heat_knee);
                g = sub(kOne, mul(r.warm_loss, h));
                v = torv::ee::to_int(mul(h, kUpperSteps));
            }
            w.wear_level = level(v);
            w.wear_grip = r.event_on != 0 ? mul(w.wear_grip, g) : g;
        }
    }
    // Runs after both factors are in, so that their product can't end below the floor for the
    // surface under the wheel.
    for (int i = 0; i < wheels; ++i) {
        const F floor = tire_record(tire, layout, i, car.w[i].surface).x68;
        if (below(car.w[i].wear_grip, floor)) car.w[i].wear_grip = floor;
    }
    return true;
}

void tire_wear(Car& car, WearExtra& wear, const TireExtra& tire, const WheelLayout& layout, const WearRules& rules) {
    if (wear.car_category == 4) return;
    const WearBlock& r = rules.copy;
    const int wheels = layout.wheel_count();
    const F dt = car.dt;
    if (r.heat_on != 0) {
        for (int i = 0; i < wheels; ++i) {
            const auto& w = car.w[i];
            const int axle = layout.wheel_axle(i) & 1;
            const F p = add(mul(r.heat_drive, w.fx_drive), mul(r.heat_brake, w.fx_brake));
            const F l = mul(w.force_a, r.heat_lateral);
            // Dividing by the width makes the same forces heat a wide tyre less.
            const F k = div(r.heat_width, tire.width[axle]);
            F heat = mul(torv::ee::sqrt(add(mul(p, p), mul(l, l))), k);
            if (w.surface == 0) heat = add(mul(r.heat_slide, w.slip_intensity), heat);
            const F t = wear.wear[i];
            // Cooling runs in a straight line from `cool_cold` at `heat_min` to `cool_hot` at
            // `heat_max`.
            const F cool =
                add(div(mul(sub(r.cool_hot, r.cool_cold), sub(t, r.heat_min)), sub(r.heat_max, r.heat_min)), r.cool_cold);
            const F next = add(t, mul(mul(sub(heat, cool), dt), r.heat_rate));
            wear.wear[i] = below(next, r.heat_min) ? r.heat_min : (compare(next, r.heat_max) > 0 ? r.heat_max : next);
        }
    }
    if (r.event_on == 0 || wheels == 0) return;
    // Cleared ahead of the exits below, so a wheel that is skipped shows no mark from an earlier
    // step. Bit 0x10 of `x535` stops wear but not the heating above.
    for (int i = 0; i < wheels; ++i) wear.wear_level[i] = 0;
    if ((car.x535 & 0x10) != 0) return;
    for (int i = 0; i < wheels; ++i) {
        auto& w = car.w[i];
        if (w.surface == 1 || is_zero(w.load)) continue;
        const int axle = layout.wheel_axle(i) & 1;
        F v = add(mul(car.p.wear_load_gain[axle], w.load), car.p.wear_load_offset[axle]);
        if (negative(v)) v = F{};
        F h = w.slip_intensity;
        // Slip at or beyond `spin_slip` raises wear by the whole factor. Between there and 0 the
        // factor shrinks with the slip: with `spin_wear` 0.5 and `spin_slip` -0.4, a slip of -0.2
        // gives 1.5 * 0.5 = 0.75. The division isn't reached with a `spin_slip` of 0, as the first
        // test takes negative slips then.
        if (positive(r.spin_wear) && (w.flags & 0x0C) != 0) {
            const F j = w.slip_ratio;
            const F m = add(kOne, r.spin_wear);
            if (compare(j, r.spin_slip) <= 0) {
                h = mul(h, m);
            } else if (negative(j)) {
                h = mul(h, div(mul(m, j), r.spin_slip));
            }
        }
        const F rate = mul(below(r.wear_cap, h) ? r.wear_cap : h, tire_record(tire, layout, i, w.surface).wear_rate);
        w.wear = add(mul(mul(rate, v), dt), w.wear);
        // The mark shows the rate before load and step length come in; a rate of 1 or more gives
        // 255.
        F mark = mul(rate, kMarkScale);
        if (compare(mark, kMarkScale) > 0) mark = kMarkScale;
        wear.wear_level[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(torv::ee::to_int(mark)) & 0xFFu);
    }
}

} // namespace kelv::sim::rules
