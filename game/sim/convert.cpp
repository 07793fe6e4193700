#include "game/sim/convert.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/convert_stages.h"
#include "game/program/program.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/condition_table.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <algorithm>
#include <array>
#include <span>

namespace kelv::sim {

namespace conversion {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

namespace {

F f(std::int32_t n) { return torv::ee::from_int(n); }
constexpr F neg(F a) { return a.bits ^ torv::ee::kSignBit; }
constexpr bool negative(F a) { return (a.bits & torv::ee::kSignBit) != 0; }

std::uint8_t P(const Program& program, std::uint32_t address) { return program.b(address); }
F P32(const Program& program, std::uint32_t address) {
    return F{static_cast<std::uint32_t>(program.b(address)) | static_cast<std::uint32_t>(program.b(address + 1)) << 8 |
             static_cast<std::uint32_t>(program.b(address + 2)) << 16 |
             static_cast<std::uint32_t>(program.b(address + 3)) << 24};
}

std::uint8_t b8(const ParamBlock& block, std::uint32_t at) { return block.get<std::uint8_t>(at); }
void set8(ParamBlock& block, std::uint32_t at, std::uint32_t v) { block.set(at, static_cast<std::uint8_t>(v)); }
void set16(ParamBlock& block, std::uint32_t at, std::uint32_t v) { block.set(at, static_cast<std::uint16_t>(v)); }

// A Spec length in millimetres, in metres.
F length(const Spec& spec, std::uint32_t at) { return mul(f(spec.i16(at)), k::thousandth); }

// The special-car table's row: special_index when below 3, else row 0.
std::uint32_t special_row(const Spec& spec) {
    const std::uint8_t i = spec.u8(35);
    return i < 3 ? i : 0;
}

// Curve slots of a tyre record and of the other tables.
constexpr std::uint8_t kCurveA = 8, kCurveB = 6, kCurveC = 12, kLoad = 4, kCamber = 4, kSteer = 6, kTorque = 24;

void limit_tire_record(Spec& spec, std::uint32_t r) {
    auto cut = [&](std::uint32_t at, std::uint8_t most) {
        const std::uint32_t o = Spec::tire(r, at);
        spec.set8(o, std::min(spec.u8(o), most));
    };
    cut(8, kCurveA);
    cut(12, kCurveB);
    cut(11, kLoad);
    const std::uint32_t nn_at = Spec::tire(r, 9), np_at = Spec::tire(r, 10);
    const std::uint8_t nn = std::clamp<std::uint8_t>(spec.u8(nn_at), 1, kCurveC);
    const std::uint8_t np = std::clamp<std::uint8_t>(spec.u8(np_at), 1, static_cast<std::uint8_t>(kCurveC + 1 - nn));
    spec.set8(nn_at, nn);
    spec.set8(np_at, np);
}

// div(F(code), d) for every byte code: the tyre records divide their codes by 200 and 255 some
// fifty times a record, and the console float's result cache keeps one slot for all of them
// (small integers share their low mantissa bits), so they are looked up here instead.
struct CodeQuotients {
    std::array<F, 256> over200, over255;
};
const CodeQuotients& code_quotients() {
    static const CodeQuotients table = [] {
        CodeQuotients t;
        for (std::int32_t c = 0; c < 256; ++c) {
            t.over200[static_cast<std::size_t>(c)] = div(f(c), k::two_hundred);
            t.over255[static_cast<std::size_t>(c)] = div(f(c), k::two_fifty_five);
        }
        return t;
    }();
    return table;
}

// The y of the largest value wins only when it is strictly larger (the first largest stays).
bool above(F a, F b) { return compare(a, b) > 0; }
bool below(F a, F b) { return compare(a, b) < 0; }

// The comparison key: 0 for a zero exponent field, else the magnitude, negated for a negative.
constexpr std::int32_t key(F v) {
    if (torv::ee::is_zero(v)) return 0;
    const auto magnitude = static_cast<std::int32_t>(v.bits & torv::ee::kMaxMagnitude);
    return (v.bits & torv::ee::kSignBit) ? -magnitude : magnitude;
}

// A console float at an offset that view() has already found inside the block.
F at_checked(const ParamBlock& block, std::uint32_t offset) {
    const std::uint8_t* p = block.bytes.data() + offset;
    return F{torv::ByteView(p, 4).u32(0)};
}

// A curve's arrays in the block, or nothing when they do not lie wholly inside it.
struct CurveView {
    const ParamBlock* block = nullptr;
    std::uint32_t n = 0;
    std::uint32_t x = 0, y = 0;
    F xs(std::uint32_t i) const { return at_checked(*block, x + 4 * i); }
    F ys(std::uint32_t i) const { return at_checked(*block, y + 4 * i); }
};
bool view(const ParamBlock& block, std::uint32_t at, CurveView& out) {
    if (std::uint64_t{at} + param::kDescriptorSize > param::kConsoleSize) return false;
    const std::int16_t count = torv::ByteView(block.bytes).i16(at);
    if (count < 1) return false;
    const std::uint32_t base = at_checked(block, param::address.offset).bits;
    const std::uint32_t xo = at_checked(block, at + param::kDescX).bits - base;
    const std::uint32_t yo = at_checked(block, at + param::kDescY).bits - base;
    const std::uint64_t span = std::uint64_t{4} * static_cast<std::uint32_t>(count);
    if (xo + span > param::kConsoleSize || yo + span > param::kConsoleSize) return false;
    out = CurveView{&block, static_cast<std::uint32_t>(count), xo, yo};
    return true;
}

} // namespace

std::span<const NamedConstant> constants() {
    static constexpr NamedConstant list[] = {
        {"thousandth", k::thousandth},
        {"hundredth", k::hundredth},
        {"twentieth", k::twentieth},
        {"tenth", k::tenth},
        {"fifth", k::fifth},
        {"quarter", k::quarter},
        {"point36", k::point36},
        {"half", k::half},
        {"point9", k::point9},
        {"one", k::one},
        {"gravity", k::gravity},
        {"twenty", k::twenty},
        {"sixty", k::sixty},
        {"ninety_eight", k::ninety_eight},
        {"hundred", k::hundred},
        {"two_hundred", k::two_hundred},
        {"two_fifty_five", k::two_fifty_five},
        {"hp_torque", k::hp_torque},
        {"default_mass", k::default_mass},
        {"nine_thousand_eight_hundred", k::nine_thousand_eight_hundred},
        {"rpm_to_rad", k::rpm_to_rad},
        {"degree", k::degree},
        {"four_degrees", k::four_degrees},
        {"thirty_second", k::thirty_second},
        {"two_pi", k::two_pi},
        {"kmh_to_ms", k::kmh_to_ms},
        {"inch", k::inch},
        {"half_inch", k::half_inch},
        {"quarter_turn", k::quarter_turn},
        {"right_angle", k::right_angle},
        {"lateral_limit", k::lateral_limit},
        {"hundred_kmh", k::hundred_kmh},
        {"five", k::five},
        {"ten", k::ten},
        {"three_hundred", k::three_hundred},
        {"spring", k::spring},
        {"two_thousand", k::two_thousand},
        {"four_thousand", k::four_thousand},
        {"six_thousand", k::six_thousand},
        {"ten_thousand", k::ten_thousand},
        {"ride_gap", k::ride_gap},
        {"top_speed_cap", k::top_speed_cap},
        {"kind3_top", k::kind3_top},
        {"kmh_per_ms", k::kmh_per_ms},
        {"three_quarters", k::three_quarters},
        {"two_and_half", k::two_and_half},
        {"metric_hp", k::metric_hp},
        {"class_four_hold", k::class_four_hold},
    };
    return list;
}

void limit_counts(Spec& spec) {
    for (std::uint32_t r = 0; r < 6; ++r) limit_tire_record(spec, r);
    for (std::uint32_t a = 0; a < 2; ++a)
        spec.set8(spec_at::tire_size_count + a, std::min(spec.u8(spec_at::tire_size_count + a), kCamber));
    for (std::uint32_t t = 0; t < 3; ++t)
        spec.set8(spec_at::steer_curve0_count + t, std::min(spec.u8(spec_at::steer_curve0_count + t), kSteer));
}

void identity(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    set8(b, param::x10d3.offset, s.u8(Spec::tire(0, 0)) >= 150 ? 1 : 0);
    set8(b, param::special_index.offset, s.u8(35));
    set8(b, param::car_category.offset, s.u8(spec_at::car_category));
    set8(b, param::wheel_layout.offset, s.u8(spec_at::wheel_layout));
    const std::uint8_t layout = s.u8(spec_at::drive_layout);
    std::uint8_t d2 = s.u8(3);
    if (d2 == 0) d2 = layout == 3 ? 2 : layout == 4 ? 3 : 1;
    set8(b, param::x10d2.offset, d2);
    set8(b, param::x1076.offset, s.u8(spec_at::susp_110));
    if (layout >= 5) c.spec.set8(spec_at::drive_layout, 0);
}

void mass(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    const std::int16_t w = s.i16(spec_at::weight);
    set16(b, param::weight_kg.offset, static_cast<std::uint16_t>(w));
    F m = w != 0 ? f(w) : k::default_mass;
    const std::uint8_t percent = s.u8(spec_at::weight_percent);
    if (percent != 0 && percent != 100) {
        m = mul(m, div(f(percent), k::hundred));
        set16(b, param::weight_kg.offset, static_cast<std::uint32_t>(percent * std::int32_t{w} / 100));
    }
    b.set_f(param::mass.offset, m);
    c.front_share = mul(f(s.u8(spec_at::front_weight)), k::hundredth);
}

void body(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    b.set_f(0, length(s, spec_at::body_front));
    b.set_f(4, length(s, spec_at::body_rear));
    b.set_f(24, length(s, spec_at::wheelbase));
    if (special_car(s)) b.set_f(24, P32(c.program, 0x62063C + 120 * special_row(s)));
}

void ballast(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    c.ballast_moment = F{};
    const std::uint8_t kg = s.u8(spec_at::ballast);
    if (kg == 0) return;
    const F m0 = b.f(param::mass.offset);
    const F bm = f(kg);
    const std::int8_t place = s.i8(spec_at::ballast_place);
    const F p = place == 50 ? F{} : mul(f(50 - place), k::hundredth);
    const F total = add(m0, bm);
    b.set_f(param::mass.offset, total);
    set16(b, param::weight_kg.offset, b.get<std::uint16_t>(param::weight_kg.offset) + kg);
    const F w = c.front_share;
    const F w2 = div(add(mul(m0, w), mul(bm, p)), total);
    const F wheelbase = b.f(24);
    const F d1 = mul(wheelbase, sub(w2, p));
    const F d2 = mul(wheelbase, sub(w, w2));
    c.ballast_moment = add(mul(mul(m0, d2), d2), mul(mul(bm, d1), d1));
    c.front_share = w2;
}

void axles(Context& c) {
    ParamBlock& b = c.block;
    const F w = c.front_share;
    const F wheelbase = b.f(24);
    const F rear = mul(wheelbase, w);
    b.set_f(20, rear);
    const F rear_weight = sub(k::one, w);
    b.set_f(param::rear_weight.offset, rear_weight);
    b.set_f(param::front_weight.offset, w);
    const F front = sub(wheelbase, rear);
    b.set_f(16, front);
    F x54 = mul(neg(sub(front, rear)), k::half);
    if (special_car(c.spec)) {
        const std::uint32_t row = 120 * special_row(c.spec);
        const F t1 = P32(c.program, 0x6205DC + row), t2 = P32(c.program, 0x620638 + row);
        x54 = neg(add(mul(t1, rear_weight), mul(t2, w)));
    }
    b.set_f(param::x54.offset, x54);
    b.set_f(0, sub(b.f(0), x54));
    b.set_f(4, add(b.f(4), x54));
}

void widths(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    b.set_f(8, length(s, spec_at::body_width));
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int32_t t = s.i16(spec_at::track_front + 2 * a) - 2 * s.i8(spec_at::track_offset_front + a);
        b.set_f(param::half_track.offset + 4 * a, mul(mul(f(t), k::thousandth), k::half));
    }
    b.set_f(12, length(s, spec_at::body_height));
}

void added_mass(Context& c) {
    std::int32_t n = P(c.program, 0x620CDB);
    if (b8(c.block, param::d_layout.offset) != 7) n += P(c.program, 0x620CDC);
    c.block.set_f(param::mass.offset, add(c.block.f(param::mass.offset), f(n)));
}

void engine_curve(Context& c) {
    Spec& s = c.spec;
    ParamBlock& b = c.block;
    const std::uint32_t n = std::min(s.u8(spec_at::curve_points), kTorque);
    set16(b, param::e_idle.offset, s.u8(spec_at::idle) * 10u);
    std::uint32_t r = s.u8(spec_at::rev_limit);
    if (r == 0) r = s.u8(spec_at::curve_points + n);
    std::uint16_t rev = static_cast<std::uint16_t>(r * 100);
    const auto power = static_cast<std::uint16_t>(s.u8(spec_at::power_rev) * 100 + 200);
    if (power > rev) rev = power;
    set16(b, param::e_rev_limit.offset, rev);
    if (s.u16(214 + 2 * n) == 0) s.set16(214 + 2 * n, s.u16(212 + 2 * n));

    const param::Curve& curve = param::e_torque;
    for (std::uint32_t i = 0; i < n; ++i)
        b.set_f(curve.x + 4 * i, mul(f(s.u8(spec_at::curve_rpm + i) * 100), k::rpm_to_rad));

    const std::uint8_t base = s.u8(spec_at::torque_scale_base);
    const F a = base ? mul(f(base), k::hundredth) : k::one;
    const std::uint16_t top = s.u16(spec_at::torque_scale_top);
    const F z = top ? mul(f(top), k::thousandth) : k::one;
    const std::uint16_t scale = s.u16(spec_at::torque_scale);
    const F q = scale ? mul(f(scale), k::thousandth) : k::one;
    F g = mul(q, k::hundredth);
    const std::uint8_t percent = s.u8(spec_at::power_percent);
    if (percent != 0 && percent != 100) g = mul(g, div(f(percent), k::hundred));
    if (n != 0) {
        const F x0 = b.f(curve.x);
        const F dz = sub(z, a);
        const F dx = sub(b.f(curve.x + 4 * (n - 1)), x0);
        for (std::uint32_t i = 0; i < n; ++i) {
            const F cf = add(div(mul(dz, sub(b.f(curve.x + 4 * i), x0)), dx), a);
            const F e = mul(g, cf);
            std::int32_t t = s.i16(spec_at::curve_torque + 2 * i);
            if (t < -1) t += 65536;
            b.set_f(curve.y + 4 * i, mul(mul(f(t), k::gravity), e));
        }
    }
    b.set_curve(curve, static_cast<std::int16_t>(n));
}

void friction(Context& c) {
    ParamBlock& b = c.block;
    const F x = mul(mul(f(c.spec.u16(spec_at::friction)), k::tenth), k::gravity);
    F v;
    if (P(c.program, 0x620E14) != 0) {
        v = mul(x, k::point9);
    } else {
        // With no points this reads the descriptor's y address word, as the console does.
        const std::int32_t n = std::clamp<std::int32_t>(b.get<std::int16_t>(param::e_torque.descriptor), 0, kTorque);
        v = div(x, b.f(316 + 4 * static_cast<std::uint32_t>(n)));
    }
    b.set_f(param::e_friction.offset, v);
}

void turbo(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    auto clear_stage = [&b](std::uint32_t t) {
        b.set_f(param::e_turbo_coef.offset + 4 * t, F{});
        set8(b, param::e_turbo_shape.offset + t, 0);
        b.set_f(param::e_turbo_peak.offset + 4 * t, F{});
        b.set_f(param::e_turbo_rate.offset + 4 * t, F{});
        set16(b, param::e_turbo_knee.offset + 2 * t, 0);
    };
    b.set_f(param::e_boost_max.offset, F{});
    const std::uint8_t max = s.u8(spec_at::turbo_9);
    if (max == 0 || s.u8(278) == 0 || s.u8(280) == 0 || s.u8(282) == 0) {
        clear_stage(0);
        clear_stage(1);
        return;
    }
    b.set_f(param::e_boost_max.offset, mul(f(max), k::tenth));
    auto stage = [&](std::uint32_t t, std::uint8_t shape, std::uint8_t knee, std::uint8_t peak, std::uint8_t rate) {
        set8(b, param::e_turbo_shape.offset + t, shape < 3 ? shape : 0);
        const F pk = mul(f(peak), k::tenth);
        b.set_f(param::e_turbo_peak.offset + 4 * t, pk);
        b.set_f(param::e_turbo_rate.offset + 4 * t, mul(f(rate), k::tenth));
        set16(b, param::e_turbo_knee.offset + 2 * t, knee * 100u);
        const F r = f(knee * 100);
        b.set_f(param::e_turbo_coef.offset + 4 * t, div(pk, mul(r, r)));
    };
    stage(0, s.u8(276), s.u8(278), s.u8(280), s.u8(282));
    clear_stage(1);
    if (s.u8(283) != 0 && s.u8(279) != 0 && s.u8(281) != 0) stage(1, s.u8(277), s.u8(279), s.u8(281), s.u8(283));
}

F boost_raw(const ParamBlock& block, int rpm) {
    const F r = f(rpm);
    F sum;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const F peak = block.f(param::e_turbo_peak.offset + 4 * t);
        if (is_zero(peak)) continue;
        const std::int32_t knee = block.get<std::int16_t>(param::e_turbo_knee.offset + 2 * t);
        const F kc = block.f(param::e_turbo_coef.offset + 4 * t);
        F v;
        if (rpm < knee) {
            switch (b8(block, param::e_turbo_shape.offset + t)) {
            case 0: {
                const F d = f(rpm - knee);
                v = sub(peak, mul(mul(kc, d), d));
                break;
            }
            case 1: v = mul(mul(kc, r), r); break;
            case 2: v = div(mul(peak, r), f(knee)); break;
            default: break;
            }
        } else if (static_cast<std::int64_t>(rpm) < 3 * static_cast<std::int64_t>(knee)) {
            const F d = f(rpm - knee);
            v = sub(peak, mul(mul(mul(kc, d), d), k::quarter));
        }
        sum = add(sum, v);
    }
    return add(sum, k::one);
}

void boost_cap(Context& c) {
    ParamBlock& b = c.block;
    const std::int32_t n = std::min<std::int32_t>(b.get<std::int16_t>(param::e_torque.descriptor), kTorque);
    for (std::int32_t i = 0; i < n; ++i) {
        const int rpm = c.spec.u8(spec_at::curve_rpm + static_cast<std::uint32_t>(i)) * 100;
        const F raw = boost_raw(b, rpm);
        const F cap = add(b.f(param::e_boost_max.offset), k::one);
        const F v = below(cap, raw) ? cap : raw;
        const std::uint32_t at = param::e_torque.y + 4 * static_cast<std::uint32_t>(i);
        b.set_f(at, mul(b.f(at), div(v, boost_raw(b, rpm))));
    }
}

void power_cap(Context& c) {
    ParamBlock& b = c.block;
    set8(b, param::e_power_cap_on.offset, 0);
    b.set_f(param::e_power_cap.offset, F{});
    const std::uint8_t cap = c.in.car_globals[3];
    if (cap == 0) return;
    set8(b, param::e_power_cap_on.offset, 1);
    const F soft = mul(f(P(c.program, 0x620CE0)), k::hundredth);
    b.set_f(param::e_power_cap_soft.offset, soft);
    const F h = div(mul(mul(mul(f(cap * 10), k::gravity), k::hp_torque), k::two_pi), k::sixty);
    b.set_f(param::e_power_cap.offset, div(h, sub(k::one, mul(soft, k::half))));
}

void drive(const Spec& spec, const Program& program, ParamBlock& block, ConvertGlobals* globals) {
    const std::uint8_t layout = spec.u8(spec_at::drive_layout);
    const std::uint8_t kind = spec.u8(spec_at::drive_layout + 1);
    const std::uint8_t split = spec.u8(spec_at::torque_split);
    block.set_f(param::d_awd_k.offset, F{});
    block.set_f(param::d_awd_capacity.offset, F{});
    if (layout > 4) return;
    auto capacity = [&](std::uint8_t fallback) {
        const std::uint8_t v = spec.u8(299) ? spec.u8(299) : fallback;
        block.set_f(param::d_awd_capacity.offset, mul(f(v * 10), k::gravity));
    };
    std::uint8_t d_layout = 0, driven = 1;
    if (layout == 1) {
        d_layout = 1;
        driven = 0;
    } else if (layout == 2) {
        F awd = mul(f(split), k::hundredth);
        switch (kind) {
        case 0:
            d_layout = 2;
            driven = 0;
            break;
        case 2:
            d_layout = 4;
            if (split > 49) awd = k::one;
            capacity(8);
            break;
        case 3: {
            d_layout = 5;
            const F g = mul(awd, k::point36);
            const std::uint8_t t = P(program, 0x620309);
            const F cap = mul(f(t * 10), k::gravity);
            awd = mul(g, div(f(P(program, 0x620308)), k::hundred));
            if (globals) {
                globals->awd_switch = 1;
                globals->awd_terms[0] = div(f(P(program, 0x620310)), k::hundred);
                globals->awd_terms[1] = div(f(P(program, 0x620318)), k::hundred);
            }
            block.set_f(param::d_awd_capacity.offset, cap);
            break;
        }
        case 4:
            d_layout = 6;
            if (!is_zero(awd)) awd = div(k::one, mul(mul(awd, k::hundred), k::degree));
            capacity(15);
            break;
        case 5: d_layout = 7; break;
        case 6:
            d_layout = 9;
            driven = 0;
            break;
        case 7: d_layout = 8; break;
        case 8: d_layout = 10; break;
        default: d_layout = 3; break;
        }
        block.set_f(param::d_awd_k.offset, awd);
    }
    set8(block, param::d_layout.offset, d_layout);
    set8(block, param::d_driven_axle.offset, driven);
}

void drive_layout(Context& c) { drive(c.spec, c.program, c.block, c.globals); }

void differentials(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint8_t code = s.u8(spec_at::diff_type_front + a);
        std::uint8_t type = code;
        for (std::uint8_t j = 0; j < 8; ++j) {
            if (P(c.program, 0x620300 + j) == code) {
                type = j;
                break;
            }
        }
        set8(b, param::d_diff_type.offset + a, type);
    }
    const std::uint32_t front = param::d_diff_type.offset, rear = front + 1;
    auto zero_to_two = [&](std::uint32_t at) {
        if (b8(b, at) == 0) set8(b, at, 2);
    };
    const std::uint8_t layout = b8(b, param::d_layout.offset);
    if (layout == 0 || layout == 7) {
        set8(b, front, 0);
        zero_to_two(rear);
    } else if (layout == 1) {
        zero_to_two(front);
        set8(b, rear, 0);
    } else if (layout <= 10) {
        zero_to_two(front);
        zero_to_two(rear);
    } else {
        set8(b, front, 0);
        set8(b, rear, 0);
    }
    // The index is a program byte: it addresses the block from the first differential type,
    // at most 255 bytes on, which stays inside the block.
    const std::uint32_t row = 84 * static_cast<std::uint32_t>(s.u8(spec_at::wheel_layout));
    const std::uint8_t count = P(c.program, 0x62047A + row);
    for (std::uint32_t j = 0; j < count; ++j) {
        if (P(c.program, 0x620480 + row + j) != 1) continue;
        const std::uint32_t at = front + P(c.program, 0x620488 + row + j);
        if (b8(b, at) != 0) set8(b, at, 1);
    }
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint8_t type = b8(b, front + a);
        if (type >= 8) continue;
        const F a1 = f(s.u8(spec_at::diff_settings + a));
        const F a2 = f(s.u8(spec_at::diff_settings + 2 + a));
        const F a3 = f(s.u8(spec_at::diff_settings + 4 + a));
        F initial, accel, decel;
        switch (type) {
        case 3:
        case 4:
        case 6:
            initial = mul(a1, k::gravity);
            accel = mul(a2, k::hundredth);
            decel = mul(a3, k::hundredth);
            break;
        case 5:
            initial = mul(a1, a1);
            accel = mul(mul(a2, k::tenth), k::gravity);
            break;
        case 7:
            initial = mul(a1, k::hundredth);
            accel = mul(a2, k::hundredth);
            decel = mul(a3, k::hundredth);
            break;
        default: break;
        }
        b.set_f(param::d_diff_initial.offset + 4 * a, initial);
        b.set_f(param::d_diff_accel.offset + 4 * a, accel);
        b.set_f(param::d_diff_decel.offset + 4 * a, decel);
    }
}

void gearbox(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    const std::uint8_t count = s.u8(spec_at::gear_count);
    const std::uint8_t box = s.u8(spec_at::gearbox_kind);
    std::uint32_t gears = count;
    std::uint8_t kind = box == 5 ? 2 : box == 6 ? 0 : box;
    if (count < 10) {
        if (kind == 3 && count != 1) {
            gears = 1;
        } else if (count < 2 && box == 1) {
            kind = 0;
        }
    } else {
        gears = 9;
    }
    set8(b, param::d_kind.offset, kind);
    auto word = [&](std::uint32_t j) -> std::int32_t { return s.i16(spec_at::gear_settings + 2 * j); };
    const std::int32_t final_word = word(12);
    const F x = mul(f(final_word <= 499 ? 4000 : final_word), k::thousandth);
    c.final_drive = x;
    auto ratio = [&](std::int32_t w) { return mul(mul(f(w), k::thousandth), x); };
    const std::uint32_t r = param::d_ratio.offset;
    const std::int32_t reverse = word(0);
    b.set_f(r, ratio(reverse < 100 ? 3500 : reverse));
    if (gears != 0) {
        const std::int32_t first = word(1);
        b.set_f(r + 4, ratio(first < 100 ? 4000 : first));
        for (std::uint32_t j = 2; j <= gears; ++j) {
            const std::int32_t g = word(j);
            if (g < 100) {
                gears = j - 1;
                break;
            }
            b.set_f(r + 4 * j, ratio(g));
        }
    }
    set8(b, param::d_gears.offset, gears);
    b.set_f(r, neg(b.f(r)));

    const std::uint8_t mode = s.u8(spec_at::second_final_mode);
    const std::int32_t second = s.i16(spec_at::second_final);
    if (mode < 1 || mode > 3 || second <= 499) return;
    const F y = mul(f(second), k::thousandth);
    auto scale = [&](std::uint32_t j, F by) { b.set_f(r + 4 * j, mul(b.f(r + 4 * j), by)); };
    if (mode == 3) {
        const F q = div(y, x);
        for (std::uint32_t j : {0u, 3u, 4u}) scale(j, q);
    } else if (mode == 2) {
        const F q = div(y, x);
        scale(0, q);
        for (std::uint32_t j = 5; j <= gears; ++j) scale(j, q);
    } else {
        for (std::uint32_t j = 0; j <= gears; ++j) scale(j, y);
    }
}

void tire(const Spec& spec, const Program& program, ParamBlock& block, int axle) {
    const auto a = static_cast<std::uint32_t>(axle & 1);
    const std::uint8_t w_code = spec.u8(spec_at::tire_size_3 + a);
    const std::uint8_t rim = spec.u8(spec_at::tire_size_2 + a);
    const std::uint8_t profile = spec.u8(spec_at::tire_size_0 + a);
    const std::int8_t offset = spec.i8(spec_at::chassis_32 + a);
    const std::uint8_t percent = spec.u8(spec_at::chassis_33 + a);
    const std::uint32_t width_at = param::width.offset + 4 * a, side_at = param::sidewall.offset + 4 * a,
                        radius_at = param::tire_radius.offset + 4 * a;

    const F width = mul(f(w_code ? 5 * w_code : 10), k::thousandth);
    block.set_f(width_at, width);
    F r;
    if (rim == 0) {
        r = F{};
    } else if (rim <= 60) {
        r = mul(mul(f(rim), k::inch), k::half);
    } else if (rim % 10 == 0) {
        r = mul(mul(f(rim / 10), k::inch), k::half);
    } else {
        r = mul(mul(f(rim), k::inch), k::twentieth);
    }
    const F h = mul(mul(width, f(profile)), k::twentieth);
    block.set_f(side_at, h);
    block.set_f(radius_at, add(r, h));
    if (offset != 0) {
        F d = mul(mul(f(offset), k::inch), k::half);
        const F rim_radius = add(r, d);
        if (negative(rim_radius) || is_zero(rim_radius) || below(rim_radius, k::inch)) d = sub(k::inch, r);
        const F side = sub(h, d);
        block.set_f(side_at, side);
        if (negative(side) || is_zero(side) || below(side, k::half_inch)) block.set_f(side_at, k::half_inch);
    }
    if (percent != 0 && percent != 100) block.set_f(width_at, mul(width, div(f(percent), k::hundred)));
    if (special_car(spec)) {
        const std::uint32_t base = 0x6205C8 + 120 * special_row(spec);
        block.set_f(width_at, P32(program, base + (a ? 12 : 4)));
        block.set_f(radius_at, P32(program, base + (a ? 8 : 0)));
        block.set_f(side_at, mul(block.f(width_at), k::half));
    }
}

void tire_dimensions(Context& c) {
    for (int a = 0; a < 2; ++a) {
        tire(c.spec, c.program, c.block, a);
        const F radius = c.block.f(param::tire_radius.offset + 4 * a);
        if (!is_zero(radius)) c.block.set_f(param::inv_tire_radius.offset + 4 * a, div(k::one, radius));
    }
}

void slip_speeds(Context& c) {
    std::uint8_t first = P(c.program, 0x620DF0), second = P(c.program, 0x620DF1);
    if (first == 0) first = 50;
    if (second == 0) second = 50;
    c.block.set_f(param::xfc8.offset + 4, div(k::right_angle, mul(f(first), k::kmh_to_ms)));
    c.block.set_f(param::xfc8.offset, div(k::one, mul(f(second), k::kmh_to_ms)));
}

void tire_records(Spec& spec, const Program& program, ParamBlock& block, int which) {
    std::array<std::uint8_t, 6> uses{};
    for (std::uint32_t i = 0; i < 24; ++i) {
        std::uint8_t kind = spec.u8(spec_at::surface_tires + i);
        if (kind >= 3) kind = 0;
        set8(block, param::tire_index_front.offset + i, kind);
        set8(block, param::tire_index_rear.offset + i, kind + 3);
        ++uses[kind];
        ++uses[kind + 3u];
    }
    const std::uint32_t first = which == 2 ? 3 : 0, last = which == 1 ? 3 : 6;
    namespace tr = param::tire_record;
    const CodeQuotients& q = code_quotients();
    for (std::uint32_t j = first; j < last; ++j) {
        if (uses[j] == 0) continue;
        const std::uint32_t J = param::tire(j);
        const std::uint32_t kind = j < 3 ? j : j - 3;
        const std::uint32_t rec = spec.u8(spec_at::tire_hdr_480) != 0 ? j : kind;
        limit_tire_record(spec, rec);
        auto R = [&](std::uint32_t o) { return spec.u8(Spec::tire(rec, o)); };
        set8(block, J + tr::x1d8.offset, R(3));
        set8(block, J + tr::x1d9.offset, R(4));
        set8(block, J + tr::x1da.offset, R(5));
        for (std::uint32_t o : {32u, 40u, 48u, 56u, 16u, 24u, 80u, 86u, 92u}) spec.set8(Spec::tire(rec, o), 0);
        spec.set8(Spec::tire(rec, 64), R(72));

        // curve_c and curve_d share the x array; the centre point is written by both sides.
        const std::uint32_t nn = R(9), np = R(10);
        const std::uint32_t cx = J + tr::curve_c.x, cy = J + tr::curve_c.y, dy = J + tr::curve_d_y.offset;
        block.set_f(J + tr::slip_drive.offset, F{});
        F best;
        for (std::uint32_t K = 0; K < nn; ++K) {
            const std::uint32_t p = nn - 1 - K;
            // The quotient's sign is the dividend's: -code / 255, -0 for code 0.
            const F x = F{q.over255[R(32 + K)].bits | torv::ee::kSignBit};
            block.set_f(cx + 4 * p, x);
            const F y = q.over200[R(48 + K)];
            block.set_f(cy + 4 * p, y);
            if (above(y, best)) {
                block.set_f(J + tr::slip_drive.offset, x);
                best = y;
            }
            block.set_f(dy + 4 * p, q.over200[R(64 + K)]);
        }
        block.set_f(J + tr::slip_brake.offset, F{});
        block.set_f(J + tr::brake_peak.offset, k::one);
        best = F{};
        for (std::uint32_t H = 0; H < np; ++H) {
            const std::uint32_t p = nn - 1 + H;
            const F x = q.over255[R(40 + H)];
            block.set_f(cx + 4 * p, x);
            const F y = q.over200[R(56 + H)];
            block.set_f(cy + 4 * p, y);
            if (above(y, best)) {
                block.set_f(J + tr::slip_brake.offset, x);
                block.set_f(J + tr::brake_peak.offset, y);
                best = y;
            }
            block.set_f(dy + 4 * p, q.over200[R(72 + H)]);
        }
        const auto points = static_cast<std::int16_t>(nn + np - 1);
        block.set_curve(tr::curve_c, points, J);
        const std::uint32_t base = block.address() + J;
        block.set_descriptor(J + tr::kCurveDDescriptor,
                             Descriptor{points, 0, base + tr::curve_c.x, base + tr::curve_d_y.offset});

        const std::uint8_t range = R(2) ? R(2) : 90;
        F v = mul(f(range), k::degree);
        if (!is_zero(v) && above(v, k::lateral_limit)) v = k::lateral_limit;
        const std::uint32_t na = R(8);
        for (std::uint32_t X = 0; X < na; ++X) {
            const std::uint8_t code = R(16 + X);
            const F t = code ? mul(f(code), v) : F{};
            block.set_f(J + tr::curve_a.x + 4 * X, div(t, k::two_fifty_five));
            block.set_f(J + tr::curve_a.y + 4 * X, q.over200[R(24 + X)]);
        }
        block.set_curve(tr::curve_a, static_cast<std::int16_t>(na), J);

        const std::uint32_t nb = R(12);
        for (std::uint32_t N = 0; N < nb; ++N) {
            const std::uint8_t code = R(80 + N);
            block.set_f(J + tr::curve_b.x + 4 * N, div(code ? mul(f(code), k::right_angle) : F{}, k::two_fifty_five));
            block.set_f(J + tr::curve_b.y + 4 * N, q.over200[R(86 + N)]);
        }
        block.set_curve(tr::curve_b, static_cast<std::int16_t>(nb), J);

        F h;
        if (R(4) != 0) {
            const std::int32_t n = std::min<std::int32_t>(block.get<std::int16_t>(J + tr::curve_a.descriptor), kCurveA);
            F top;
            for (std::int32_t i = 0; i < n; ++i) {
                const F y = block.f(J + tr::curve_a.y + 4 * static_cast<std::uint32_t>(i));
                if (below(top, y)) {
                    h = block.f(J + tr::curve_a.x + 4 * static_cast<std::uint32_t>(i));
                    top = y;
                }
            }
        } else {
            std::int32_t best_degree = 90;
            F most;
            for (std::int32_t O = 0; O <= 45; ++O) {
                const F angle = O ? mul(f(O), k::degree) : F{};
                const F o = mul(lookup_scan(block, J + tr::curve_a.descriptor, angle), k::one);
                if (below(most, o)) {
                    best_degree = O;
                    most = o;
                }
            }
            h = best_degree ? mul(f(best_degree), k::degree) : F{};
        }
        block.set_f(J + tr::peak_slip.offset, !is_zero(h) && above(h, k::quarter_turn) ? k::quarter_turn : h);

        const std::uint8_t t = P(program, 0x620D97 + kind);
        const F X = t ? mul(f(t), k::hundredth) : F{};
        const F G = mul(f(R(0) ? R(0) : 100), k::hundredth);
        for (std::uint32_t s = 0; s < 24; ++s) {
            const std::uint8_t code = R(100 + s);
            block.set_f(J + tr::mu.offset + 4 * s, code ? mul(mul(f(code), k::hundredth), G) : G);
        }
        F x68 = div(X, G);
        block.set_f(J + tr::wear_rate.offset, R(1) ? mul(f(R(1)), k::hundredth) : F{});
        if (!is_zero(x68) && above(x68, k::one)) x68 = k::one;
        block.set_f(J + tr::x68.offset, x68);

        const std::uint32_t nl = R(11);
        for (std::uint32_t L = 0; L < nl; ++L) {
            const std::uint8_t code = R(92 + L);
            block.set_f(J + tr::load_curve.x + 4 * L, code ? mul(mul(f(code), k::twenty), k::gravity) : F{});
            block.set_f(J + tr::load_curve.y + 4 * L, q.over200[R(96 + L)]);
        }
        block.set_curve(tr::load_curve, static_cast<std::int16_t>(nl), J);

        block.set_f(J + tr::grip.offset, mul(lookup_bisect(block, J + tr::kCurveDDescriptor, F{}), k::gravity));
    }
}

void camber_grips(Context& c) {
    const Spec& s = c.spec;
    for (std::uint32_t a = 0; a < 2; ++a) {
        const param::Curve& curve = a ? param::camber_grip_rear : param::camber_grip_front;
        const std::uint32_t n = std::min(s.u8(spec_at::tire_size_count + a), kCamber);
        const std::uint32_t xs = spec_at::susp_23 + 4 * a, ys = spec_at::susp_23 + 8 + 4 * a;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t p = n - 1 - i;
            const std::uint8_t code = s.u8(xs + i);
            const F x = code == 128 ? F{} : mul(mul(f(128 - code), k::four_degrees), k::thirty_second);
            c.block.set_f(curve.x + 4 * p, x);
            c.block.set_f(curve.y + 4 * p, code_quotients().over200[s.u8(ys + i)]);
        }
        c.block.set_curve(curve, static_cast<std::int16_t>(n));
    }
}

void wear_loads(Context& c) {
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint8_t l1 = P(c.program, 0x620D94), l2 = P(c.program, 0x620D95);
        const F u = l1 ? mul(f(l1), k::ninety_eight) : F{};
        const F w = l2 ? mul(f(l2), k::ninety_eight) : F{};
        const F e = sub(w, u);
        c.block.set_f(param::wear_load_offset.offset + 4 * a, sub(u, e));
        c.block.set_f(param::wear_load_gain.offset + 4 * a,
                      div(e, mul(c.block.f(param::width.offset + 4 * a), k::nine_thousand_eight_hundred)));
    }
}

void tire_stage(Context& c) {
    slip_speeds(c);
    tire_records(c.spec, c.program, c.block, 3);
    camber_grips(c);
    wear_loads(c);
}

void steer_table(Context& c, std::uint32_t descriptor, std::uint32_t x_offset, std::uint32_t y_offset,
                 std::uint8_t count, std::uint32_t x_source, std::uint32_t y_source) {
    const std::uint32_t n = std::min(count, kSteer);
    for (std::uint32_t i = 0; i < n; ++i) {
        c.block.set_f(x_offset + 4 * i, mul(f(c.spec.u8(x_source + i)), k::kmh_to_ms));
        c.block.set_f(y_offset + 4 * i, mul(mul(f(c.spec.u8(y_source + i)), k::fifth), k::degree));
    }
    const std::uint32_t base = c.block.address();
    c.block.set_descriptor(descriptor, Descriptor{static_cast<std::int16_t>(n), 0, base + x_offset, base + y_offset});
}

namespace {

// Interpolation between points i-1 and i; `scan` takes the product's operands the other way.
F interpolate(const CurveView& v, std::uint32_t i, F x, bool scan) {
    const F x0 = v.xs(i - 1), x1 = v.xs(i);
    const F y0 = v.ys(i - 1), y1 = v.ys(i);
    const F dy = sub(y1, y0), dx = sub(x, x0);
    const F product = scan ? mul(dx, dy) : mul(dy, dx);
    return add(y0, div(product, sub(x1, x0)));
}

} // namespace

F lookup_bisect(const ParamBlock& block, std::uint32_t at, F x) {
    CurveView v;
    if (!view(block, at, v)) return F{};
    return torv::sim::exact::lookup_bisect_by(
        static_cast<std::int16_t>(v.n), [&v](std::uint32_t i) { return v.xs(i); },
        [&v](std::uint32_t i) { return v.ys(i); }, x);
}

F lookup_scan(const ParamBlock& block, std::uint32_t at, F x) {
    CurveView v;
    if (!view(block, at, v)) return F{};
    const std::uint32_t n = v.n;
    const std::int32_t kx = key(x);
    if (kx <= key(v.xs(0))) return v.ys(0);
    if (key(v.xs(n - 1)) <= kx) return v.ys(n - 1);
    std::uint32_t i = n - 1;
    for (std::uint32_t j = 1; j + 1 < n; ++j) {
        if (kx < key(v.xs(j))) {
            i = j;
            break;
        }
    }
    return interpolate(v, i, x, true);
}

namespace {

using torv::ee::sqrt;

// add(x, x) as the console forms it: the exponent field raised by one.
constexpr F twice(F x) {
    const std::uint32_t field = torv::ee::exponent_field(x);
    if (field == 0) return x.bits & torv::ee::kSignBit;
    if (field == 255) return (x.bits & torv::ee::kSignBit) | torv::ee::kMaxMagnitude;
    return x.bits + (1u << 23);
}
// mul(float(n), c), +0 for n = 0 (no product is made).
F scaled(std::int32_t n, F c) { return n ? mul(f(n), c) : F{}; }
F scaled(std::int32_t n, F c1, F c2) { return n ? mul(mul(f(n), c1), c2) : F{}; }
F pct(std::int32_t n) { return scaled(n, k::hundredth); }
F tenths(std::int32_t n) { return scaled(n, k::tenth); }
bool at_most(F a, F b) { return compare(a, b) <= 0; }
bool positive(F a) { return !is_zero(a) && !negative(a); }

// The program's wheel-layout row of the block's layout byte.
std::uint32_t layout_row(const ParamBlock& block) {
    return rules::wheel_layout_row(b8(block, param::wheel_layout.offset));
}

} // namespace

void driveline(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    const std::uint8_t layout = b8(b, param::d_layout.offset);
    std::uint8_t unequal = 0;
    if (layout == 5 && key(b.f(708)) != key(b.f(712))) unequal = 1;
    if (s.u8(spec_at::second_final_mode) == 4) unequal = 1;
    set8(b, param::d_unequal.offset, unequal);

    std::array<F, 2> wheel{};
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int16_t term = s.i16(spec_at::drive_4 + 2 * a);
        wheel[a] = scaled(term, k::hundredth);
        if (is_zero(wheel[a])) continue;
        const F inv_radius = b.f(param::inv_tire_radius.offset + 4 * a);
        b.set_f(param::d_wheel_gain.offset + 4 * a, div(b.f(param::tire_radius.offset + 4 * a), wheel[a]));
        b.set_f(param::wheel_mass.offset + 4 * a, mul(mul(wheel[a], inv_radius), inv_radius));
    }

    const std::uint16_t engine = s.u16(spec_at::drive_0);
    b.set_f(param::d_engine_inertia.offset, scaled(engine, k::thousandth));
    if (engine != 0) b.set_f(param::d_inv_engine_inertia.offset, div(k::one, b.f(param::d_engine_inertia.offset)));

    // A driven-axle byte beyond the two radii reads further block words, as the console does.
    const std::uint32_t driven_radius = param::tire_radius.offset + 4u * b8(b, param::d_driven_axle.offset);
    for (std::uint32_t a = 0; a < 2; ++a) {
        F v = scaled(s.i16(spec_at::drive_8 + 2 * a), k::hundredth);
        if (unequal == 1 && b8(b, param::d_driven_axle.offset) != a)
            v = mul(v, div(b.f(driven_radius), b.f(param::tire_radius.offset + 4 * a)));
        b.set_f(param::d_axle_inertia.offset + 4 * a, add(mul(v, c.final_drive), twice(wheel[a])));
    }
    b.set_f(param::d_inv_axle_inertia.offset, div(k::one, add(b.f(752), b.f(756))));

    set16(b, param::d_launch_rpm.offset, s.u8(spec_at::engine_83) * 10u);
    set16(b, param::d_up_rpm.offset, s.u8(spec_at::power_rev) * 100u);
    // The clutch part's byte 7 is the torque (kgf·m) the clutch carries while a gear change slips.
    b.set_f(param::d_shift_clutch_torque.offset, scaled(s.u8(spec_at::clutch_7), k::gravity));

    const std::uint32_t gears = std::min<std::uint32_t>(b8(b, param::d_gears.offset), 9);
    for (std::uint32_t i = 0; i <= gears; ++i)
        b.set_f(param::d_gear_speed.offset + 4 * i, div(b.f(param::d_ratio.offset + 4 * i), b.f(driven_radius)));

    const std::uint8_t kind = b8(b, param::d_kind.offset);
    const std::int32_t idle = b.get<std::uint16_t>(param::e_idle.offset);
    if (kind == 1 || kind == 2) {
        set16(b, param::d_launch_rpm.offset, static_cast<std::uint32_t>(idle));
    } else if (std::int32_t{b.get<std::uint16_t>(param::d_launch_rpm.offset)} - 100 < idle) {
        set16(b, param::d_launch_rpm.offset, static_cast<std::uint32_t>(idle + 100));
    }

    const std::uint16_t up = b.get<std::uint16_t>(param::d_up_rpm.offset);
    const std::int32_t launch = b.get<std::uint16_t>(param::d_launch_rpm.offset);
    if (gears >= 2) {
        for (std::uint32_t g = 0; g + 2 <= gears; ++g) {
            const F w = scaled(up, k::rpm_to_rad);
            const F ratio_a = b.f(param::d_ratio.offset + 4 * (g + 1));
            const F ratio_b = b.f(param::d_ratio.offset + 4 * (g + 2));
            std::int32_t n = torv::ee::to_int(div(mul(div(mul(w, ratio_b), ratio_a), k::sixty), k::two_pi));
            if (g == 0 && P(c.program, 0x620DEA) != 0) n = static_cast<std::int32_t>((std::int64_t{launch} + n) / 2);
            const F speed = b.f(param::d_gear_speed.offset + 4 * (g + 2));
            const F z = div(mul(mul(speed, k::hundred_kmh), k::sixty), k::two_pi);
            const std::int32_t m = torv::ee::to_int(z);
            // The console's 32-bit difference, wrapping as its registers do.
            const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - static_cast<std::uint32_t>(m));
            set16(b, param::d_down_rpm.offset + 2 * g, static_cast<std::uint32_t>(std::max(diff, launch + 500)));
        }
        if (kind == 1 || kind == 2) {
            const F first = b.f(param::d_ratio.offset + 4);
            for (std::uint32_t i = 2; i <= gears; ++i)
                b.set_f(param::d_ratio.offset + 4 * i, div(b.f(param::d_ratio.offset + 4 * i), first));
        }
    }

    std::uint8_t rev_class = up / 4 < 1125 ? 1 : up / 8 < 625 ? 2 : 3;
    if (s.u8(spec_at::car_category) == 5) rev_class = 4;
    set8(b, param::d_x247.offset, rev_class);

    b.set_f(param::x104c.offset, s.u8(spec_at::default_274) ? f(s.u8(spec_at::default_274)) : F{});
    set8(b, param::x104b.offset, s.u8(spec_at::default_284));

    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int16_t body = s.i16(spec_at::chassis_18 + 2 * a);
        const std::uint8_t percent = s.u8(spec_at::chassis_33 + a);
        if (body == 0 || percent == 0 || percent == 100) continue;
        const std::uint32_t half_at = param::half_track.offset + 4 * a;
        const F edge = add(b.f(half_at), mul(b.f(param::width.offset + 4 * a), k::half));
        const F limit = mul(mul(f(body), k::thousandth), k::half);
        if (key(limit) < key(edge)) b.set_f(half_at, sub(b.f(half_at), sub(edge, limit)));
    }
    const F front = b.f(param::front_weight.offset);
    b.set_f(28, twice(add(mul(b.f(40), front), mul(b.f(44), sub(k::one, front)))));

    b.set_f(param::x10d4.offset, pct(s.u8(spec_at::nitro_setting)));
    const std::int16_t nitro = s.i16(spec_at::nitro_0);
    b.set_f(param::x10d8.offset, nitro ? f(std::int32_t{nitro} * 100) : F{});

    const std::uint8_t e0 = s.u8(spec_at::engine_109), e1 = s.u8(spec_at::engine_109 + 1);
    set8(b, param::x1074.offset, e0 ? e0 : up / 100u);
    set8(b, param::x1074.offset + 1,
         e1 ? e1 : (std::uint32_t{b.get<std::uint16_t>(param::e_rev_limit.offset)} + 900u) / 1000u);

    const std::uint8_t l0 = s.u8(spec_at::drive_layout), l1 = s.u8(spec_at::drive_layout + 1);
    std::uint8_t cls = 0;
    if (l0 == 1) cls = 1;
    if (l0 == 2) cls = l1 == 0 ? 1 : l1 == 3 ? 3 : l1 == 5 ? 0 : 2;
    set8(b, param::drive_class.offset, cls);
}

void aerodynamics(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    for (std::uint32_t a = 0; a < 2; ++a)
        b.set_f(param::axle_grip.offset + 4 * a, mul(f(s.u8(spec_at::chassis_14 + a) + 900), k::thousandth));
    if (c.in.mode == 2) {
        const std::uint32_t cls = b8(b, param::drive_class.offset);
        auto global = [&](std::uint32_t at) -> std::uint8_t {
            const std::uint8_t v = at < c.in.car_globals.size() ? c.in.car_globals[at] : 0;
            return v ? v : 100;
        };
        const std::uint8_t gf = global(4 + cls), gr = global(8 + cls);
        b.set_f(param::axle_grip.offset, mul(b.f(param::axle_grip.offset), mul(f(gf), k::hundredth)));
        b.set_f(param::axle_grip.offset + 4, mul(b.f(param::axle_grip.offset + 4), mul(f(gr), k::hundredth)));
    }
    const F air = c.tables.aero.reference;
    const std::int16_t given = s.i16(spec_at::variation_32);
    const F area = given != 0 ? mul(div(f(given), k::ten_thousand), mul(air, k::half))
                              : mul(mul(mul(b.f(8), b.f(12)), air), k::half);
    const F drag_share = pct(s.u8(spec_at::racing_12));
    b.set_f(param::x1064.offset, drag_share);
    b.set_f(param::drag_coef.offset, mul(area, drag_share));
    b.set_f(param::downforce_coef.offset, mul(area, pct(s.u8(spec_at::downforce_front))));
    b.set_f(param::downforce_coef.offset + 4, mul(area, pct(s.u8(spec_at::downforce_rear))));

    const std::uint8_t motor = s.u8(spec_at::racing_24);
    set8(b, param::x1077.offset, motor);
    rules::NearExtra part;
    rules::speed_part_params(part, s);
    for (std::uint32_t i = 0; i < 3; ++i) b.set_f(param::x1078.offset + 4 * i, part.x1078[i]);
    if (motor == 0) {
        for (std::uint32_t o = param::x1084.offset; o < param::x1084.end(); ++o) set8(b, o, 0);
    } else {
        const std::uint8_t share = s.u8(spec_at::racing_28);
        b.set_f(param::x1084.offset, mul(area, pct(share)));
        if (motor == 7 && c.program.release != Release::japan)
            b.set_f(param::x1084.offset, scaled(share, k::ninety_eight));
    }
    const F downforce = add(b.f(param::downforce_coef.offset), b.f(param::downforce_coef.offset + 4));
    const F keep = scaled(P(c.program, 0x620CE2), k::thousandth);
    b.set_f(param::drag_coef.offset, add(b.f(param::drag_coef.offset), mul(downforce, keep)));
}

void brakes(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    auto torque = [](std::uint8_t v) { return v ? mul(f(v * 10), k::gravity) : F{}; };
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint8_t v = s.u8(spec_at::brake_3 + a);
        b.set_f(param::brake_torque.offset + 4 * a, torque(v));
        b.set_f(param::abs_gain.offset + 4 * a, tenths(s.u8(spec_at::brake_level_front + a)));
        b.set_f(param::brake_slip_scale.offset + 4 * a, pct(s.u8(spec_at::spec_426 + a)));
        b.set_f(param::abs_peak_scale.offset + 4 * a,
                v ? div(b.f(param::tire_radius.offset + 4 * a), b.f(param::brake_torque.offset + 4 * a)) : F{});
    }
    b.set_f(param::handbrake_torque.offset, torque(s.u8(spec_at::brake_4 + 1)));
    set8(b, param::x10d0.offset, s.u8(44));
    b.set_f(param::x10cc.offset, pct(s.u8(45)));
}

void aids(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    namespace ai = param::aids;
    const std::uint32_t A = param::kAids;
    const std::uint8_t bits = s.u8(spec_at::asm_flags);
    // Channel j: gain, threshold (or none), wheel bits 2j and 2j + 1, on byte j.
    auto channel = [&](std::uint32_t j, std::uint32_t gain_at, std::uint8_t gain, std::uint32_t wheels_at) {
        const F g = pct(gain);
        b.set_f(A + gain_at, g);
        const std::uint8_t w0 = (bits >> (2 * j)) & 1, w1 = (bits >> (2 * j + 1)) & 1;
        set8(b, A + wheels_at, w0);
        set8(b, A + wheels_at + 1, w1);
        set8(b, A + ai::on.offset + j, (w0 || w1) && !is_zero(g) ? 1 : 0);
    };
    channel(0, ai::a_gain.offset, s.u8(spec_at::asm_level_1), ai::a_wheels.offset);
    b.set_f(A + ai::a_thr.offset, pct(s.u8(spec_at::ascc_8)));
    channel(1, ai::d_gain.offset, s.u8(spec_at::asm_level_2), ai::d_wheels.offset);
    channel(2, ai::c_gain.offset, s.u8(spec_at::asm_level_3), ai::c_wheels.offset);
    b.set_f(A + ai::c_thr.offset, pct(s.u8(spec_at::ascc_19)));
    channel(3, ai::e_gain.offset, s.u8(spec_at::asm_level_4), ai::e_wheels.offset);
    b.set_f(A + ai::tcs_lat_a.offset, tenths(s.u8(spec_at::tcs_3)));
    b.set_f(A + ai::tcs_lat_b.offset, pct(s.u8(spec_at::tcs_3 + 1)));
    b.set_f(A + ai::tcs_gain.offset, tenths(s.u8(spec_at::tcs_on)));
    const std::uint8_t level = s.u8(spec_at::tcs_level);
    b.set_f(A + ai::tcs_scale.offset, level == 0 || level == 100 ? k::one : mul(f(level), k::hundredth));
}

void steering(Context& c) {
    const Spec& s = c.spec;
    ParamBlock& b = c.block;
    b.set_f(param::max_lock.offset, scaled(s.u8(spec_at::max_lock), k::degree));
    steer_table(c, 88, 100, 124, s.u8(spec_at::steer_curve0_count), spec_at::steer_curve0, spec_at::steer_curve0 + 6);
    steer_table(c, 148, 160, 184, s.u8(spec_at::steer_curve2_count), spec_at::steer_curve2, spec_at::steer_curve2 + 6);
    steer_table(c, 208, 220, 244, s.u8(spec_at::steer_curve1_count), spec_at::steer_curve1, spec_at::steer_curve1 + 6);
    const torv::sim::Behaviour beh = rules::behaviour();
    const F wheelbase = b.f(24), half = b.f(param::half_track.offset);
    b.set_f(param::steer_ratio.offset,
            div(torv::sim::exact::atan2(beh, wheelbase, sub(wheelbase, half)), k::quarter_turn));
    b.set_f(param::steer_ratio.offset + 4,
            div(torv::sim::exact::atan2(beh, wheelbase, add(wheelbase, half)), k::quarter_turn));
    const std::uint8_t degrees = s.u8(41);
    if (degrees == 0) {
        b.set_f(param::steer_camber.offset, F{});
        return;
    }
    F angle = mul(f(degrees), k::degree);
    if (special_car(s)) {
        const std::uint8_t i = b8(b, param::special_index.offset);
        angle = P32(c.program, 0x6205F8 + 120 * (i < 3 ? i : 0u));
    }
    b.set_f(param::steer_camber.offset, torv::ee::sin(angle));
}

F europe_share(const Program& program, unsigned id, F x) {
    if (program.release != Release::europe) return x;
    const std::uint8_t v = P(program, 0x620CD8 + id);
    if (v == 0 || v == 100) return x;
    return mul(x, div(f(v), k::hundred));
}

void suspension(const Spec& spec, const Program& program, ParamBlock& block, unsigned record, unsigned pos,
                std::uint8_t share) {
    auto s = [&](unsigned i) { return spec.u8(pos + i); };
    const std::uint32_t R = record;
    const F c = scaled(share, k::hundredth);
    const F h = scaled(s(0), k::spring);
    block.set_f(R + 20, europe_share(program, 337, mul(h, c)));
    const F v = div(k::hundred, f(share));
    const std::uint8_t z = P(program, 0x620DD9);
    for (unsigned pass = 0; pass < 2; ++pass) {
        const unsigned e = pass ? 8 : 4;
        const std::uint32_t fields = R + (pass ? 36 : 24), second = R + (pass ? 76 : 72);
        const F L = europe_share(program, 338, scaled(s(e + 1), k::five, k::gravity));
        const F N = europe_share(program, 338, scaled(s(e + 3), k::five, k::gravity));
        const F K = mul(scaled(s(e), k::hundredth), v);
        const F M = mul(scaled(s(e + 2), k::hundredth), v);
        if (z != 0) {
            block.set_f(fields, K);
            block.set_f(fields + 4, L);
            block.set_f(fields + 8, M);
            block.set_f(second, N);
            continue;
        }
        F t, o, g;
        if (!is_zero(L) && !is_zero(N) && !is_zero(K) && !is_zero(M) && above(N, L) && above(M, K)) {
            const F D = sub(mul(L, M), mul(N, K));
            const F Q = sub(mul(mul(L, L), M), mul(mul(N, N), K));
            if (positive(D) && !positive(Q)) {
                const F B = div(Q, twice(D));
                const F X = div(mul(mul(L, N), sub(N, L)), D);
                const F S = sqrt(X);
                const F T = div(neg(mul(B, B)), X);
                const F U = sqrt(neg(T));
                t = T;
                o = mul(neg(S), U);
                g = S;
            }
        }
        block.set_f(fields, t);
        block.set_f(fields + 4, o);
        block.set_f(fields + 8, g);
    }
    block.set_f(R + 48, scaled(s(1), k::ten, k::gravity));
    block.set_f(R + 52, scaled(s(2), k::ten_thousand, k::gravity));
    block.set_f(R + 56, scaled(s(3), k::quarter));
    block.set_f(R + 60, scaled(s(3), k::quarter, k::gravity));
    block.set_f(R + 64, scaled(s(13), k::ten, k::gravity));
}

void base_grips(const Program& program, ParamBlock& block, unsigned which) {
    const std::uint32_t first = which == 2 ? 3 : 0, last = which == 1 ? 3 : 6;
    const std::uint32_t row = layout_row(block);
    for (std::uint32_t i = first; i < last; ++i) {
        const std::uint32_t T = param::tire(i);
        const F x = block.f(T);
        if (is_zero(x)) continue;
        const bool front = i < 3;
        const F s = add(mul(block.f(front ? param::xe54.offset : param::xe58.offset), k::half),
                        block.f(front ? param::kSuspFront + 60 : param::kSuspRear + 60));
        const std::uint8_t p = P(program, row + (front ? 12 : 13));
        const std::uint8_t n = P(program, row + 1);
        const std::uint32_t w = p < n ? P(program, row + 20 + p) : 0;
        // A width index from the program addresses the block at 724 + 4w, inside it for any byte.
        const F r = div(s, block.f(param::width.offset + 4 * w));
        block.set_f(T, mul(x, lookup_scan(block, T + param::tire_record::load_curve.descriptor, r)));
    }
    set8(block, param::grip_differs.offset, key(block.f(param::tire(0) + 8)) != key(block.f(param::tire(3) + 8)));
}

void travel(const Spec& spec, const Program& program, ParamBlock& block, unsigned axle) {
    const std::uint32_t a = axle & 1;
    const std::uint32_t R = param::kSuspFront + param::kSuspSize * a;
    const F rh = block.f(param::ride_height.offset + 4 * a);
    const F kx = block.f(R + 20);
    if (!is_zero(kx)) {
        const std::uint8_t n = P(program, layout_row(block) + 4 + a);
        const F r = div(k::one, f(n));
        const F w = block.f(a ? param::xe58.offset : param::xe54.offset);
        block.set_f(R + 16, div(mul(neg(w), r), kx));
    }
    const F y = block.f(R + 16);
    block.set_f(R + 12, add(sub(block.f(param::tire_radius.offset + 4 * a), rh), y));
    const F t = scaled(spec.u8(spec_at::susp_45 + a), k::thousandth);
    const F u = sub(y, rh);
    const F m1 = at_most(t, rh) ? t : rh;
    const F bump = add(u, m1);
    block.set_f(R + 4, bump);
    const std::int16_t d = spec.i16(102 + 24 * a);
    F knee = bump;
    if (d != 0) {
        const F q = mul(f(d), k::thousandth);
        const F m2 = at_most(q, rh) ? q : rh;
        if (below(m1, m2)) knee = add(m2, u);
    }
    block.set_f(R, knee);
    const F r2 = div(block.f(R + 60), kx);
    const F fv = add(scaled(spec.u8(spec_at::susp_49 + a), k::thousandth), y);
    block.set_f(R + 8, at_most(fv, r2) ? fv : r2);
}

void chassis(Context& c) {
    const Spec& s = c.spec;
    const Program& program = c.program;
    ParamBlock& b = c.block;
    const torv::sim::Behaviour beh = rules::behaviour();
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int32_t d = std::int32_t{s.u8(spec_at::toe_front + a)} - 128;
        const F t = d ? mul(mul(f(d), k::half), k::thousandth) : F{};
        b.set_f(param::toe.offset + 4 * a, torv::sim::exact::atan2(beh, t, b.f(param::tire_radius.offset + 4 * a)));
        const F camber = neg(scaled(s.u8(spec_at::camber_front + a), k::tenth, k::degree));
        b.set_f(param::camber.offset + 4 * a, camber);
        b.set_f(param::camber_gain.offset + 4 * a, scaled(s.i8(spec_at::susp_21 + a), k::degree));
        b.set_f(param::cam_offset.offset + 4 * a,
                lookup_bisect(b, a ? param::camber_grip_rear.descriptor : param::camber_grip_front.descriptor, camber));
        b.set_f(param::swing_arm.offset + 4 * a, scaled(s.u8(spec_at::racing_21 + a), k::hundredth));
    }

    auto inertia = [&](std::uint32_t at, unsigned id, F fallback) {
        const std::uint8_t v = s.u8(at);
        return v ? europe_share(program, id, mul(f(v), k::hundred)) : fallback;
    };
    const F Iy = inertia(spec_at::chassis_29, 334, k::six_thousand);
    b.set_f(param::yaw_inertia.offset, s.u8(spec_at::ballast) ? add(Iy, c.ballast_moment) : Iy);
    b.set_f(param::inv_yaw_inertia.offset, div(k::one, Iy));
    const F Ip = inertia(spec_at::chassis_29_a, 335, k::four_thousand);
    b.set_f(param::pitch_lever.offset, div(b.f(16), Ip));
    b.set_f(param::pitch_lever.offset + 4, div(b.f(20), Ip));
    const F Ir = inertia(spec_at::chassis_29_b, 336, k::two_thousand);
    b.set_f(param::roll_lever.offset, div(b.f(40), Ir));
    b.set_f(param::roll_lever.offset + 4, div(b.f(44), Ir));

    if (c.globals) {
        c.globals->body_switch = P(program, 0x620DDA) != 0 ? 1 : 0;
        if (c.globals->body_switch) {
            for (std::uint32_t i = 0; i < 8; ++i) {
                const std::uint8_t v = P(program, 0x620DDD + i);
                c.globals->body_terms[i] = (i & 2) ? div(f(v), k::hundred) : scaled(v, k::hundredth);
            }
        }
    }

    suspension(s, program, b, param::kSuspFront, spec_at::front_axle, s.u8(spec_at::susp_setting_front));
    suspension(s, program, b, param::kSuspRear, spec_at::rear_axle, s.u8(spec_at::susp_setting_rear));

    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::int16_t h = s.i16(spec_at::ride_height_front + 2 * a);
        b.set_f(param::ride_height.offset + 4 * a, h ? mul(f(h), k::thousandth) : scaled(s.u8(138 + a), k::thousandth));
    }
    const F rh0 = b.f(param::ride_height.offset), rh1 = b.f(param::ride_height.offset + 4);
    if (b8(b, param::x1077.offset) == 7 && program.release != Release::japan) {
        const F delta = sub(rh0, rh1);
        if (!is_zero(delta) && (delta.bits & torv::ee::kMaxMagnitude) >= k::ride_gap.bits) {
            b.set_f(param::x1084.offset, F{});
            set8(b, param::x1077.offset, 0);
        }
    }

    const F front = b.f(param::front_weight.offset), rear = b.f(param::rear_weight.offset);
    b.set_f(param::cog_height.offset, add(mul(rh0, front), mul(rh1, rear)));
    const F m = b.f(param::mass.offset);
    b.set_f(param::weight.offset, mul(m, k::gravity));
    b.set_f(param::x1060.offset, scaled(s.u8(spec_at::chassis_30), k::thousandth));
    const F H = mul(add(b.f(param::x1060.offset), b.f(param::cog_height.offset)), k::half);
    b.set_f(param::long_transfer.offset, div(H, b.f(24)));
    b.set_f(param::lat_transfer.offset, div(H, b.f(28)));

    const std::uint32_t row = layout_row(b);
    const std::uint8_t nf = P(program, row + 4), nr = P(program, row + 5);
    const F uf = b.f(param::kSuspFront + 56), ur = b.f(param::kSuspRear + 56);
    const F S = nf == 2 && nr == 2 ? twice(add(uf, ur)) : add(mul(uf, f(nf)), mul(ur, f(nr)));
    const F D = sub(m, S);
    if (positive(D)) {
        const F q = div(D, m);
        const F W = mul(D, k::gravity);
        b.set_f(param::sprung_mass.offset, D);
        b.set_f(param::xe58.offset, mul(W, rear));
        b.set_f(param::long_transfer.offset, mul(q, b.f(param::long_transfer.offset)));
        b.set_f(param::lat_transfer.offset, mul(D, b.f(param::lat_transfer.offset)));
        b.set_f(param::xe54.offset, mul(W, front));
        b.set_f(param::x1050.offset, s.u8(spec_at::chassis_34) ? f(s.u8(spec_at::chassis_34)) : F{});
        b.set_f(param::x1050.offset + 4, s.u8(spec_at::chassis_35) ? f(s.u8(spec_at::chassis_35)) : F{});
        F on_rear = b.f(param::xe58.offset), on_front = b.f(param::xe54.offset);
        const std::int16_t base = s.i16(spec_at::base_weight);
        if (base != 0) {
            const F V = mul(f(base), k::gravity);
            on_rear = mul(V, rear);
            on_front = mul(V, front);
        }
        b.set_f(param::x1050.offset + 8, div(f(nf), on_front));
        b.set_f(param::x1050.offset + 12, div(f(nr), on_rear));
    }

    const F kp = scaled(P(program, 0x620CDF), k::hundredth);
    const F df = b.f(16), dr = b.f(20);
    b.set_f(param::pitch_tire.offset, div(kp, add(Ip, mul(mul(m, df), df))));
    b.set_f(param::pitch_tire.offset + 4, div(kp, add(Ip, mul(mul(m, dr), dr))));

    base_grips(program, b, 3);
    travel(s, program, b, 0);
    travel(s, program, b, 1);

    const std::uint32_t F0 = param::kSuspFront, R0 = param::kSuspRear;
    const F droop_f = b.f(F0 + 8), droop_r = b.f(R0 + 8);
    const F rf = sub(b.f(F0 + 12), droop_f), rr = sub(b.f(R0 + 12), droop_r);
    b.set_f(F0 + 68, droop_f);
    b.set_f(R0 + 68, droop_r);
    if (below(rr, rf)) {
        b.set_f(R0 + 68, sub(droop_r, sub(rf, rr)));
    } else if (below(rf, rr)) {
        b.set_f(F0 + 68, sub(droop_f, sub(rr, rf)));
    }
    b.set_first_down_rpm(b.get<std::uint16_t>(param::d_down_rpm.offset));
}

F power_capped(const ParamBlock& block, F torque, F speed) {
    if (b8(block, param::e_power_cap_on.offset) == 0) return torque;
    const F cap = block.f(param::e_power_cap.offset), soft = block.f(param::e_power_cap_soft.offset);
    const F g = mul(torque, speed);
    if (at_most(g, mul(cap, sub(k::one, soft)))) return torque;
    F J = mul(cap, sub(k::one, mul(soft, k::half)));
    if (below(g, cap)) {
        const F gap = sub(cap, g);
        J = sub(J, div(mul(gap, gap), mul(twice(soft), cap)));
    }
    const F L = div(J, speed);
    return below(L, torque) ? L : torque;
}

F condition_factor(const ConditionTable& t, F y, F x) {
    F k1;
    if (below(y, t.engine_break_in)) {
        k1 = add(k::one, neg(t.engine_break_in_loss));
    } else if (below(y, F{})) {
        k1 = add(k::one, neg(div(mul(y, t.engine_break_in_loss), t.engine_break_in)));
    } else if (at_most(y, t.engine_wear_start)) {
        k1 = k::one;
    } else if (!below(y, t.engine_wear_end)) {
        k1 = add(k::one, neg(t.engine_wear_loss));
    } else {
        k1 = add(k::one, neg(div(mul(sub(y, t.engine_wear_start), t.engine_wear_loss),
                                 sub(t.engine_wear_end, t.engine_wear_start))));
    }
    F k2;
    if (below(x, t.oil_fresh)) {
        k2 = add(k::one, t.oil_effect);
    } else if (below(x, F{})) {
        k2 = add(k::one, div(mul(x, t.oil_effect), t.oil_fresh));
    } else if (t.oil_wear_off != 0 || at_most(x, t.oil_wear_start)) {
        k2 = k::one;
    } else {
        F r = div(sub(x, t.oil_wear_start), sub(t.oil_wear_end, t.oil_wear_start));
        if (!is_zero(r) && above(r, k::one)) r = k::one;
        k2 = add(k::one, neg(mul(t.oil_effect, r)));
    }
    return mul(k1, k2);
}

void top_and_hold(Context& c) {
    const Spec& s = c.spec;
    const Program& program = c.program;
    ParamBlock& b = c.block;
    const std::uint32_t gears = std::min<std::uint32_t>(b8(b, param::d_gears.offset), 9);
    const std::uint16_t rev_limit = b.get<std::uint16_t>(param::e_rev_limit.offset);

    const F d = div(scaled(rev_limit, k::rpm_to_rad), b.f(param::d_gear_speed.offset + 4 * gears));
    b.set_f(param::top_speed.offset, !is_zero(d) && above(d, k::top_speed_cap) ? k::top_speed_cap : d);

    const std::uint32_t row = layout_row(b);
    const F p = mul(b.f(param::brake_torque.offset), b.f(param::inv_tire_radius.offset));
    const F q = mul(p, f(P(program, row + 4)));
    b.set_f(param::x1020.offset, q);
    b.set_f(param::brake_coef.offset, div(b.f(param::mass.offset), twice(q)));

    F K = k::one;
    if (c.in.condition && (*c.in.condition)[20] == 0) {
        const torv::ByteView condition(*c.in.condition);
        K = condition_factor(condition_table(program), F{condition.u32(4)}, F{condition.u32(8)});
    }

    // Peak power and torque. The conversion's torque curve starts at 0 rpm or above; a block
    // made otherwise starts at 0 too, so the search keeps to its 656 passes.
    std::int64_t e0 = 0;
    if (b.get<std::int16_t>(param::e_torque.descriptor) >= 1) {
        const std::int32_t r = torv::ee::to_int(div(mul(b.f(param::e_torque.x), k::sixty), k::two_pi));
        e0 = std::max<std::int64_t>((std::int64_t{r} + 50) / 100 * 100, 0);
    }
    F peak_power, peak_torque;
    std::int64_t peak_rpm = 0;
    for (std::int64_t e = e0; e <= rev_limit; e += 100) {
        const auto rpm = static_cast<std::int32_t>(e);
        const F w = scaled(rpm, k::rpm_to_rad);
        const F t = mul(lookup_bisect(b, param::e_torque.descriptor, w), K);
        const F Z = div(power_capped(b, t, w), k::gravity);
        const F P = div(mul(Z, f(rpm)), k::hp_torque);
        if (above(P, peak_power)) {
            peak_power = P;
            peak_rpm = e;
        }
        if (above(Z, peak_torque)) peak_torque = Z;
    }

    const std::uint8_t kind = b8(b, param::d_kind.offset);
    const std::uint16_t up = b.get<std::uint16_t>(param::d_up_rpm.offset);
    if (kind == 3) {
        b.set_f(param::top_speed.offset, k::kind3_top);
    } else {
        if (kind == 1) {
            const std::int32_t shift = std::int32_t{up} - 500, at_peak = static_cast<std::int32_t>(peak_rpm & 0xFFFF);
            set16(b, param::d_down_rpm.offset, static_cast<std::uint32_t>(shift < at_peak ? shift : at_peak));
        }
        const std::int32_t A = torv::ee::to_int(mul(b.f(param::top_speed.offset), k::kmh_per_ms));
        if (A > 0) {
            const rules::RoadTables& road = c.tables.road;
            const auto points = static_cast<std::int16_t>(std::clamp<std::int16_t>(road.count, 1, 8));
            const F factor = road.surface_coef[0];
            const F weight = b.f(param::weight.offset), drag = b.f(param::drag_coef.offset);
            const F df0 = b.f(param::downforce_coef.offset), df1 = b.f(param::downforce_coef.offset + 4);
            const std::uint32_t step = static_cast<std::uint32_t>(A) / 500 + 1;
            std::uint32_t gear = 1;
            for (std::uint32_t v = 0; v < static_cast<std::uint32_t>(A); v += step) {
                const F X = scaled(static_cast<std::int32_t>(v), k::kmh_to_ms);
                const F ratio = b.f(param::d_gear_speed.offset + 4 * gear);
                const F omega = mul(X, ratio);
                const F R = is_zero(X) ? F{} : mul(X, X);
                F L = omega, M = k::one;
                if (kind == 1) {
                    const F h = scaled(b.get<std::uint16_t>(param::d_down_rpm.offset), k::rpm_to_rad);
                    if (!below(omega, h)) {
                        M = torv::ee::max(div(h, omega), b.f(param::d_ratio.offset + 4 * gears));
                        L = mul(M, omega);
                    }
                }
                const std::int32_t rpm = torv::ee::to_int(div(mul(L, k::sixty), k::two_pi));
                F force = mul(power_capped(b, mul(lookup_bisect(b, param::e_torque.descriptor, L), K), L), ratio);
                if (kind == 1) force = mul(force, M);
                const F mu = torv::sim::exact::lookup(points, road.curve_speed.data(), road.curve_factor.data(), X);
                const F a = mul(mu, factor);
                const F O = add(mul(a, add(add(weight, mul(df0, R)), mul(df1, R))), mul(drag, R));
                if (below(O, force)) b.set_f(param::top_speed.offset, X);
                if (kind != 1 && gear < gears && up < rpm) ++gear;
            }
        }
    }

    const std::uint32_t code = std::min<std::uint32_t>(s.u8(spec_at::car_drive_code), 3);
    const std::uint32_t x = 0x622320 + 4 * code + (positive(b.f(param::e_boost_max.offset)) ? 2 : 0);
    const std::uint8_t lo_byte = P(program, x), hi_byte = P(program, x + 1);
    const F lo = lo_byte ? f(lo_byte * 10) : F{}, hi = hi_byte ? f(hi_byte * 10) : F{};
    F power_class = k::three_quarters;
    if (below(peak_power, lo)) {
        power_class = F{};
    } else if (below(peak_power, hi) && !is_zero(hi)) {
        power_class = add(div(mul(sub(peak_power, lo), k::half), sub(hi, lo)), k::quarter);
    }
    b.set_f(param::x10dc.offset, power_class);

    F E;
    if (b8(b, param::d_layout.offset) == 7) {
        const std::uint8_t e1 = P(program, 0x62045A), e2 = P(program, 0x62045B);
        E = div(add(twice(e1 ? f(e1) : F{}), e2 ? f(e2) : F{}), k::metric_hp);
    } else if (b8(b, param::d_x247.offset) == 4) {
        E = k::class_four_hold;
    }
    const F V = add(peak_power, E);
    const F df0 = b.f(param::downforce_coef.offset), df1 = b.f(param::downforce_coef.offset + 4);
    const F a = add(k::one, sub(mul(add(df0, df1), k::half), b.f(param::drag_coef.offset)));
    F U = mul(add(b.f(param::axle_grip.offset), b.f(param::axle_grip.offset + 4)), k::half);
    if (b8(b, param::x1077.offset) == 7 && program.release != Release::japan)
        U = mul(U, add(k::one, div(b.f(param::x1084.offset), b.f(param::weight.offset))));
    const F mu0 = b.f(param::tire(0) + 8);
    const F Q = mul(mu0, mu0);
    const F m = b.f(param::mass.offset);
    const F Dm = mul(m, sqrt(m));
    const F T = sqrt(peak_torque);
    const F H = div(sqrt(sqrt(sqrt(mul(mul(div(mul(mul(mul(Q, V), V), T), Dm), a), U)))), k::two_and_half);
    F hold = H;
    if (!is_zero(H) && above(H, k::one)) hold = k::one;
    else if (!is_zero(H) && negative(H)) hold = k::hundredth;
    b.set_f(param::xfe0.offset, hold);
}

std::span<const NamedStage> stages() {
    static constexpr NamedStage list[] = {
        {"identity bytes", identity},
        {"mass", mass},
        {"body lengths and wheelbase", body},
        {"ballast", ballast},
        {"axle distances", axles},
        {"width, height and half tracks", widths},
        {"added mass", added_mass},
        {"engine speeds and torque curve", engine_curve},
        {"engine friction", friction},
        {"turbo", turbo},
        {"boost cap", boost_cap},
        {"power cap", power_cap},
        {"drive layout", drive_layout},
        {"differentials", differentials},
        {"gearbox", gearbox},
        {"tyre dimensions", tire_dimensions},
        {"wheels, driveline inertia and shift speeds", driveline},
        {"tyres", tire_stage},
        {"axle grips and aerodynamics", aerodynamics},
        {"brakes", brakes},
        {"aids", aids},
        {"steering", steering},
        {"suspension, grips and travel", chassis},
        {"top speed and hold", top_and_hold},
    };
    return list;
}

} // namespace conversion

bool special_car(const Spec& spec) {
    return spec.u8(spec_at::wheel_layout) == 1 || spec.u8(spec_at::car_category) == 6;
}

void convert(Spec spec, const Program& program, const rules::Tables& tables, const ConvertIn& in, ParamBlock& block,
             ConvertGlobals* globals) {
    conversion::Context c{spec, program, tables, in, block, globals, {}, {}, {}};
    conversion::limit_counts(c.spec);
    for (const conversion::NamedStage& stage : conversion::stages()) stage.run(c);
}

} // namespace kelv::sim
