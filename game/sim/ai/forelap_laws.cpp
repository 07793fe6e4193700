/*
 * Works out how fast a car may take a point, when it must brake for it, and which pedal and
 * steering commands follow. braking keeps the current and next segment up to date and returns a
 * throttle ceiling; speed_control turns a target speed into pedals, and target and line_heading
 * turn a line into a point or a direction. The plan passes between them in car.ai, so braking has
 * to run before its modes and speeds are read.
 */
#include "game/sim/ai/forelap_laws.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_driver.h"
#include "game/sim/ai/shared_laws.h"
#include "game/sim/forelap/forelap.h"

#include <algorithm>

namespace kelv::sim::ai::forelap {

namespace {

using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::sqrt;
using torv::sim::exact::AiCourse;
using torv::sim::exact::AiPoint;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kTwo;
using torv::ee::constants::kKmh;
constexpr F kTwoKmh = 0x3F0E38E3u;
using torv::ee::constants::kTenKmh;
using torv::ee::constants::kTwentyKmh;
constexpr F kLeast = kTwentyKmh; // 20 km/h
using torv::ee::constants::kThreeQuarters;
using torv::ee::constants::kGravity;
using torv::ee::constants::kTenth;
constexpr F kLeastShare = kTenth;
constexpr F kEighteen = 0x41900000u;
constexpr F kTwentyFive = 0x41C80000u;
constexpr F kTargetNear = 0x409FFFFFu;
constexpr F kHeadingNear = 0x3E4CCCCBu;
constexpr F kCoastBrake = 0x3E4CCCCCu;
constexpr torv::ee::D kPercentWide{0x3F847AE147AE147Bull};
constexpr torv::ee::D kOneWide{0x3FF0000000000000ull};

const std::vector<AiPoint>* points_of(const Step& s, int line) {
    if (!s.course) return nullptr;
    const auto& pts = s.course->lines[static_cast<std::size_t>(line & 7)];
    return pts.empty() ? nullptr : &pts;
}

F wear_figure(const Step& s) { return F{s.settings[6]}; }

int place(const AiCourse& course, int line, int hint, F s, F& x, F& z, F& y) {
    if (line == 4) return evaluate_stop(course, s, x, z, y);
    return evaluate(course, line, hint, s, x, z, y);
}

} // namespace

const rules::WheelLayout& step_layout(const Step& step) {
    static const rules::WheelLayout fallback = rules::default_wheel_layout();
    return step.part ? step.part->layout : fallback;
}

const torv::sim::exact::TireRecord& tire(const torv::sim::exact::Params& p, const rules::WheelLayout& layout, int wheel,
                                         signed char surface) {
    // The map holds sixteen surfaces per axle: surface 3 on axle 1 reads entry 19, and a wheel
    // outside the layout reads as axle 0.
    const int b = wheel >= 0 && wheel < layout.wheel_count() ? 16 * layout.wheel_axle(wheel) : 0;
    const int at = surface + b;
    const std::uint8_t compound = at >= 0 && at < 32 ? p.tire_index[static_cast<std::size_t>(at)] : 0;
    return p.tire[std::min<std::size_t>(compound, 5)];
}

F tire_grip(const torv::sim::exact::TireRecord& t, int surface) {
    if (surface >= 0 && surface < 16) return t.mu[static_cast<std::size_t>(surface)];
    // The words that follow the grips in the console's 436-byte block.
    const int at = 8 + 4 * surface;
    // A curve is a count, then its x values, then its y values; the words between the count and
    // the first x read as zero.
    auto table = [](auto& tab, int start, int x_at, int y_at, int a) -> F {
        if (a == start) return F{static_cast<std::uint16_t>(tab.n)};
        const int n = static_cast<int>(tab.x.size());
        if (a >= x_at && a < x_at + 4 * n) return tab.x[static_cast<std::size_t>((a - x_at) / 4)];
        if (a >= y_at && a < y_at + 4 * n) return tab.y[static_cast<std::size_t>((a - y_at) / 4)];
        return kZero;
    };
    // The grips start 8 bytes in, so surface -2 lands here on grip, -1 on wear_rate, and 16 at
    // byte 72, the count of the first curve.
    if (at == 0) return t.grip;
    if (at == 4) return t.wear_rate;
    if (at >= 72 && at < 148) return table(t.curve_a, 72, 84, 116, at);
    if (at == 148) return t.peak_slip;
    if (at >= 152 && at < 212) return table(t.curve_b, 152, 164, 188, at);
    if (at >= 212 && at < 320) return table(t.curve_c, 212, 224, 272, at);
    if (at == 320) return t.slip_drive;
    if (at == 324) return t.slip_brake;
    if (at == 328) return t.brake_peak;
    if (at >= 344 && at < 392) return t.curve_d[static_cast<std::size_t>((at - 344) / 4)];
    if (at >= 392 && at < 436) return table(t.load_curve, 392, 404, 420, at);
    return kZero;
}

F corner_speed(const Car& car, const Step& step, int point) {
    const auto* pts = points_of(step, car.ai.line);
    if (!pts) return car.p.top_speed;
    const int n = static_cast<int>(pts->size());
    // Wraps both ways: with 10 points, -1 reads point 9 and 10 reads point 0.
    const AiPoint& pt = (*pts)[static_cast<std::size_t>(((point % n) + n) % n)];
    const auto surface = static_cast<signed char>(pt.surface);
    const rules::WheelLayout& layout = step_layout(step);
    const auto& front = tire(car.p, layout, layout.axle_first(0) & 3, surface);
    const auto& rear = tire(car.p, layout, layout.axle_first(1) & 3, surface);
    const F kf = tire_grip(front, surface), kr = tire_grip(rear, surface);
    const F bf = front.grip, br = rear.grip;

    const F w = car.ai.front_weight;
    const F front_share = (w * kf) * bf;
    const F rear_share = br * ((kOne - w) * kr);
    F G = front_share + rear_share;
    // With wear on, half of an axle's share is counted per wheel; two wheels per axle at wear_grip
    // 1.0 add up to the unworn G again.
    if (!is_zero(wear_figure(step)) && (car.x535 & 0x10) == 0) {
        G = kZero;
        for (int i = 0; i < layout.wheel_count(); ++i) {
            const F share = (layout.wheel_axle(i) & 1) == 0 ? front_share : rear_share;
            G = G + ((car.w[static_cast<std::size_t>(i)].wear_grip * share) * kHalf);
        }
    }
    const F X = radius_reach(G, pt.radius, pt.slope_b);
    F M = kOne;
    F v = kZero;
    // Grip rises with downforce and so with the speed being sought, hence the repeated passes.
    // With X 900 and downforce 0.0001, v goes 30, 31.32, 31.44, already close to settled.
    for (int pass = 0; pass < 3; ++pass) {
        v = sqrt(X * M);
        M = kOne + ((car.ai.downforce * v) * v);
    }
    const F U = car.ai.speed_scale;
    // A signed byte of the point shifts its speed in whole km/h: 0xFB takes off 5.
    const F o = car.ai.speed_offset + (int_f(static_cast<std::int8_t>(pt.flags[2])) * kKmh);
    const F s = (v * U) + o;
    if (car.p.top_speed < s) return car.p.top_speed;
    if (s < kLeast) return kLeast;
    return s;
}

F braking(Car& car, const Step& step) {
    auto& ai = car.ai;
    ai.status = 0;
    if (ai.line == 4) return kOne;
    const auto* pts = points_of(step, ai.line);
    if (!pts) return kOne;
    const int n = static_cast<int>(pts->size());

    const F s = car.f3e4;
    const F half = step.course->course_length * kHalf;
    const int h = ai.next;
    int next = h;
    bool shift = false;
    // Half a lap tells a wrap from an ordinary step: on a 4000 lap with next 0, a car at 3990 is
    // still before the finish and belongs to index n. Away from the finish the index moves by at
    // most one per call, forward or back.
    if (h == 0 && half < s) {
        next = n;
        shift = true;
    } else if (h < n && !(s < (*pts)[static_cast<std::size_t>(h)].distance)) {
        next = h + 1;
        shift = true;
    } else if (h == n && s < half) {
        next = 0;
        shift = true;
    } else if (h != 0 && h <= n && s < (*pts)[static_cast<std::size_t>(h - 1)].distance) {
        next = h - 1;
        shift = true;
    }
    if (shift) {
        ai.next = static_cast<std::uint8_t>(next);
        next_segment(car, step);
    }

    const AiPoint& pt = (*pts)[ai.next < n ? ai.next : 0];
    F result = kOne;
    // Once braking has begun the distance isn't worked out again; next_segment ends it by
    // replacing the mode.
    if (ai.mode == 3 || ai.mode == 4) {
        ai.status = 2;
    } else if (ai.next_kind != 0 && ai.v_next < car.speed) {
        const F f = ai.brake_factor;
        const rules::WheelLayout& layout = step_layout(step);
        const auto surface = static_cast<signed char>(pt.surface);
        const auto& tb = tire(car.p, layout, layout.axle_first(0) & 3, surface);
        F g = tb.mu[static_cast<std::size_t>(surface & 15)];
        const F load = (layout.axle_end(0) & 1) == 0 ? car.p.xe54 : car.p.xe58;
        const std::int16_t count = tb.load_curve.n;
        if (count > 0)
            g = g * torv::sim::exact::lookup_bisect(std::min<std::int16_t>(count, 4), tb.load_curve.x.data(),
                                                    tb.load_curve.y.data(), div(car.p.weight * kHalf, load));
        F D = (g * tb.brake_peak) * car.p.cam_offset[0];
        if ((car.x535 & 0x10) == 0) {
            const int m = layout.wheel_count();
            F sum = kZero;
            int steered = 0;
            for (int i = 0; i < m; ++i)
                if (layout.wheel_end_mark(i) > 0) {
                    sum = sum + car.w[static_cast<std::size_t>(i)].wear_grip;
                    ++steered;
                }
            if (steered != 0) D = div(D * sum, int_f(steered));
        }
        const F v = car.speed;
        const F E = ai.v_next;
        // Downforce adds grip with the square of speed, so the factors at both speeds are
        // averaged. N is twice the deceleration, and k times the difference of squares is the
        // distance: at deceleration 10, k is 0.05 and slowing from 50 to 30 on the flat takes 80.
        const F A = kOne + ((ai.downforce * v) * v);
        const F B = kOne + ((ai.downforce * E) * E);
        F N = ((D * kGravity) * (A + B)) * kHalf;
        N = N * kTwo;
        F k = div(kOne, N);
        if (k < car.p.brake_coef) k = car.p.brake_coef;
        F d = ((v + E) * (v - E)) * (k * (kOne - torv::ee::sin(pt.slope_a)));
        if (is_zero(d)) d = kZero;

        const auto& b = car.emulation;
        const torv::ee::D wide = torv::sim::exact::widen(b, int_f(static_cast<std::int8_t>(pt.flags[1])));
        F fb = torv::sim::exact::narrow(
            b, torv::sim::exact::add(b, torv::sim::exact::mul(b, wide, kPercentWide), kOneWide));
        // The point's percentage can shorten or lengthen the distance: -20 gives 0.8, and below
        // -90 the factor stays at a tenth.
        if (fb <= kZero || fb < kLeastShare) fb = kLeastShare;
        d = d * fb;
        if (f < kOne) d = d * f;
        // A contact of 0.5 adds 11 to the distance, so the car brakes earlier; a running cooldown
        // switches this off.
        if (ai.cooldown == 0 && ai.contact > kZero) d = d + ((ai.contact * kEighteen) + kTwo);

        const F dx = pt.x - car.pos.x;
        const F dz = pt.z - car.pos.y;
        const F t = sqrt((dx * dx) + (dz * dz));
        if (d < t) {
            // A brake_factor above one eases off before the braking point: at 1.25 and d 80 the
            // margin is 20, and a gap of 10 halves the ceiling.
            const F margin = f > kOne ? d * (f - kOne) : kZero;
            const F gap = t - d;
            if (gap < margin + kTwentyFive) ai.status = 1;
            if (margin > kZero && gap < margin) result = div(gap, margin);
        } else {
            // Mode 3 is braking from a straight and 4 from a corner; decide gives 3 the steeper
            // speed law.
            ai.mode = ai.mode != 0 ? 4 : 3;
            ai.status = 2;
        }
    }

    if (ai.line == 3) return result;
    const F z = ai.throttle_scale;
    const F T = car.torque_wot + car.torque_friction;
    // The scale applies to engine torque before friction: with 400, -50 and a scale of 0.8 the
    // ceiling is 270/350, about 0.77.
    if (z < kOne && !is_zero(T)) return result * div((z * car.torque_wot) + car.torque_friction, T);
    return result * z;
}

F throttle_for(F u, F v, F c, F k) {
    F e = u - v;
    if (e < -kTenKmh) e = -kTenKmh;
    if (kTenKmh < e) e = kTenKmh;
    // A negative gain adds throttle below the target: base 0.75, gain -0.5 and 0.5 m/s short give
    // 1.0.
    const F t = c + (k * e);
    if (is_zero(t)) return t;
    if (t < kZero) return kZero;
    if (t > kOne) return kOne;
    return t;
}

F speed_control(Car& car, F v_t, F k) {
    auto& ai = car.ai;
    const F t = throttle_for(car.speed, v_t - kTwoKmh, kThreeQuarters, k);
    ai.throttle = t;
    // Outside braking the brake waits until 20 km/h over the target; in modes 3 and 4 it comes as
    // soon as throttle is zero and the target is passed.
    const F c = ai.mode != 3 && ai.mode != 4 ? v_t + kLeast : v_t;
    if (t == kOne) return t;
    if (!is_zero(t))
        ai.shift_lock = 12;
    else if (c < car.speed)
        ai.brake = kOne;
    return t;
}

F lookahead(const torv::sim::exact::Driver& d, F v) {
    if (v <= kZero) return d.look_min;
    const F q = d.look_speed * v;
    if (q >= kOne) return d.look_max;
    return d.look_min + (q * (d.look_max - d.look_min));
}

F target(const Car& car, const AiCourse& course, int line, int hint, F ahead, F& dx, F& dz) {
    F x = car.pos.x, z = car.pos.y, y = car.pos.z;
    for (int pass = 0; pass < 10; ++pass) {
        (void)place(course, line, hint, car.f3e4 + ahead, x, z, y);
        dx = x - car.pos.x;
        dz = z - car.pos.y;
        const F r = sqrt((dx * dx) + (dz * dz));
        // Steps one further until the point is about 5 away, at most ten tries. The distance used
        // is returned so that decide can start the other line's search from it.
        if ((r > kTargetNear && !is_zero(r)) || pass == 9) break;
        ahead = ahead + kOne;
    }
    return ahead;
}

F line_heading(const AiCourse& course, int line, int hint, F s, F& x, F& z, F& y) {
    (void)place(course, line, hint, s, x, z, y);
    F bx = x, bz = z, by = y;
    F d = s;
    F c = kZero, b = kZero;
    for (int pass = 0; pass < 10; ++pass) {
        d = d + kHalf;
        (void)place(course, line, hint, d, bx, bz, by);
        c = bx - x;
        b = bz - z;
        const F r = sqrt((c * c) + (b * b));
        if (r > kHeadingNear && !is_zero(r)) break;
    }
    return torv::sim::exact::atan2(course.behaviour, -c, b);
}

void steer(Car& car, F t) { car.ai.steer = steer_toward(car.ai.steer, t, car.ai.steer_rate * car.dt); }

void stop(Car& car, F steer_target) {
    begin(car);
    // begin reset ai.steer to steer_cmd, so steering has to come after it.
    steer(car, steer_target);
    car.ai.throttle = kZero;
    if (!standing(car)) {
        car.ai.brake = car.driver_kind == 6 ? kCoastBrake : kHalf;
    } else {
        car.ai.brake = kZero;
        // Kind 8 marks a car at rest; step then stops calling decide for it outside the hybrid
        // branch.
        car.driver_kind = 8;
    }
}

} // namespace kelv::sim::ai::forelap
