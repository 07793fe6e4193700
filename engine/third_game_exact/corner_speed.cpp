/*
 * Plans a computer car's speed along the sections of its AI line. ai_replan finds the car's place
 * from scratch after a line change, while ai_braking moves it on by at most one section a call and
 * refreshes the targets through ai_next_segment. Both get section speeds from ai_corner_speed,
 * which balances tyre grip, radius, bank and downforce. ai_braking then compares the distance
 * needed to slow down with the distance left and returns a throttle factor. The plan lives in
 * car.ai, where next may equal the section count, meaning the car is past the last section's
 * start.
 */
#include "engine/third_game_exact/corner_speed.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/tire_record.h"

#include <array>

namespace torv::sim::exact {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;

using ee::constants::kFifty;
using ee::constants::kFive;
using ee::constants::kHalf;
using ee::constants::kOne;
using ee::constants::kThreeQuarters;
using ee::constants::kTwenty;

namespace {


// Picks the later bit patterns for the helpers below, which end one or two units lower, such as 1B
// for 1D at 10 km/h. Speeds are in m/s.
bool late(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::soft_doubles)) > 5; }
F kmh1(bool l) { return F{l ? 0x3E8E38E3u : 0x3E8E38E4u}; }
F kmh2(bool l) { return F{l ? 0x3F0E38E3u : 0x3F0E38E4u}; }
F kmh10(bool l) { return F{l ? 0x4031C71Bu : 0x4031C71Du}; }
F kmh20(bool l) { return F{l ? 0x40B1C71Bu : 0x40B1C71Du}; }
F tenth(bool l) { return F{l ? 0x3DCCCCCCu : 0x3DCCCCCDu}; }
F gravity(bool l) { return F{l ? 0x411CCCCCu : 0x411CCCCDu}; }

F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
bool below(F a, F b) { return compare(a, b) < 0; }

// Keeps the count's bits instead of converting its value: a count of 8 gives the pattern
// 0x00000008.
F table_word(std::int16_t n) { return F{static_cast<std::uint32_t>(static_cast<std::uint16_t>(n))}; }

template <int N>
F table_part(const Table<N>& t, std::uint32_t at) {
    constexpr auto count = static_cast<std::uint32_t>(N);
    // n at 0, x from 12, y after the x values; the words between hold nothing.
    if (at == 0) return table_word(t.n);
    if (at < 12) return F{};
    // Word index past the 12-byte head. With N = 8, offset 44 gives k = 8, which is y[0].
    const std::uint32_t k = (at - 12) / 4;
    if (k < count) return t.x[k];
    if (k < 2 * count) return t.y[k - count];
    return F{};
}

} // namespace

std::span<const AiPoint> ai_sections(const AiCourse& course, int line) {
    if (line < 0 || line >= kAiCourseLines) return {};
    return course.lines[static_cast<std::size_t>(line)];
}

F tyre_surface_word(const TireRecord& t, std::uint8_t surface) {
    // The byte offset in the tyre record, so the tests below must stay in ascending order. Surface
    // 16 gives 72, the count of curve_a, and surface 35 gives 148, peak_slip.
    const std::uint32_t at = 8u + 4u * surface;
    if (at < 72) return t.mu[(at - 8) / 4];
    if (at < 148) return table_part(t.curve_a, at - 72);
    if (at == 148) return t.peak_slip;
    if (at < 212) return table_part(t.curve_b, at - 152);
    if (at < 320) return table_part(t.curve_c, at - 212);
    if (at == 320) return t.slip_drive;
    if (at == 324) return t.slip_brake;
    if (at == 328) return t.brake_peak;
    if (at < 344) return F{};
    if (at < 392) return t.curve_d[(at - 344) / 4];
    if (at < 436) return table_part(t.load_curve, at - 392);
    return F{};
}

F ai_corner_speed(const Car& car, const AiCourse& course, const WearParams& wear, int k) {
    const bool l = late(car);
    const AiPoint& sec = ai_sections(course, car.ai.line)[static_cast<std::size_t>(k)];
    const std::uint8_t s = sec.surface;
    const TireRecord& front = tire_record(car.p, 0, s);
    const TireRecord& back = tire_record(car.p, 2, s);
    const F gf = mul(mul(car.ai.front_weight, tyre_surface_word(front, s)), front.grip);
    const F gr = mul(mul(sub(kOne, car.ai.front_weight), tyre_surface_word(back, s)), back.grip);
    F g;
    // Without wear, or with bit 0x10 set, the axle grips are simply added. Otherwise each wheel
    // brings half its axle's grip times its own wear grip, so front wheels at 0.9 and 0.7 leave
    // 0.8 of gf.
    if (is_zero(wear.wear_scale) || (car.x535 & 0x10) != 0) {
        g = add(gf, gr);
    } else {
        for (int i = 0; i < 4; ++i)
            g = add(g, mul(mul(car.w[static_cast<std::size_t>(i)].wear_grip, i < 2 ? gf : gr), kHalf));
    }
    const F r = sec.radius, bank = sec.slope_b;
    F grip;
    // The radius carries the turn's direction in its sign. Bank counts only when its sign is
    // opposite, and then raises the grip: a sine of 0.1 in size divides it by 0.9.
    if (!below(r, F{})) {
        grip = mul(g, r);
        if (below(bank, F{})) grip = div(grip, add(kOne, torv::ee::sin(bank)));
    } else {
        grip = mul(g, magnitude(r));
        if (compare(bank, F{}) > 0) grip = div(grip, sub(kOne, torv::ee::sin(bank)));
    }
    // Downforce depends on the speed being sought, so three passes close in on it. With grip 900
    // and downforce 0.0001, v goes 30, 31.32, 31.44.
    F m = kOne, v;
    for (int pass = 0; pass < 3; ++pass) {
        v = torv::ee::sqrt(mul(grip, m));
        m = add(kOne, mul(mul(car.ai.downforce, v), v));
    }
    F offset = car.ai.speed_offset;
    if (car.ai.trim != 0) offset = add(offset, mul(torv::ee::from_int(car.ai.trim * 10), kmh1(l)));
    F t = mul(car.ai.speed_scale, v);
    // Read as signed whole km/h: a byte of 0xFB takes off 5. The trim above counts in steps of 10
    // km/h.
    const auto adjust = static_cast<std::int8_t>(sec.flags[2]);
    t = add(t, adjust != 0 ? add(offset, mul(torv::ee::from_int(adjust), kmh1(l))) : offset);
    // The cap is tested before the 20 km/h floor, so a top speed below the floor still wins.
    if (below(car.p.top_speed, t)) return car.p.top_speed;
    if (below(t, kmh20(l))) return kmh20(l);
    return t;
}

F ai_section_target(const Car& car, const AiCourse& course, const WearParams& wear, int k, F keep) {
    const std::uint8_t kind = ai_sections(course, car.ai.line)[static_cast<std::size_t>(k)].flags[0];
    if (kind == 0) return car.p.top_speed;
    if (kind <= 2) return ai_corner_speed(car, course, wear, k);
    return keep;
}

void ai_next_segment(Car& car, const AiCourse& course, const WearParams& wear) {
    const auto sections = ai_sections(course, car.ai.line);
    if (sections.empty()) return;
    // The old next values must move to the current ones before they are overwritten below.
    car.ai.mode = car.ai.next_kind;
    car.ai.v_cur = car.ai.v_next;
    const int n = static_cast<int>(sections.size());
    const int k = car.ai.next >= n ? n - 1 : car.ai.next;
    car.ai.next_kind = sections[static_cast<std::size_t>(k)].flags[0];
    car.ai.v_next = ai_section_target(car, course, wear, k, car.ai.v_next);
}

void ai_replan(Car& car, const AiCourse& course, const WearParams& wear) {
    const auto sections = ai_sections(course, car.ai.line);
    if (sections.empty()) return;
    const int n = static_cast<int>(sections.size());
    int next = n;
    for (int i = 0; i < n; ++i) {
        if (compare(sections[static_cast<std::size_t>(i)].distance, car.f3e4) > 0) {
            next = i;
            break;
        }
    }
    car.ai.next = static_cast<std::uint8_t>(next);
    // Before the first section's start the car is still in the last one. With starts at 100, 500
    // and 900, a place of 50 gives next 0 and prev 2, 600 gives 2 and 1, and 950 gives 3 and 2.
    const int prev = next == 0 ? n - 1 : next - 1;
    const std::uint8_t c = sections[static_cast<std::size_t>(prev)].flags[0];
    const F u = c != 0 ? ai_corner_speed(car, course, wear, prev) : car.p.top_speed;
    car.ai.v_next = u;
    car.ai.v_cur = u;
    car.ai.mode = c;
    const int k = next == n ? n - 1 : next;
    car.ai.next_kind = sections[static_cast<std::size_t>(k)].flags[0];
    car.ai.v_next = ai_section_target(car, course, wear, k, u);
}

void ai_set_line(Car& car, const AiCourse& course, const WearParams& wear, int line) {
    // The line changes even if it has no points; the place and speeds then stay as they were.
    car.ai.line = static_cast<std::uint8_t>(line);
    car.ai.prev_line = car.ai.line;
    car.ai.blend = F{};
    ai_replan(car, course, wear);
}

bool ai_request_line(Car& car, const AiCourse& course, const WearParams& wear, int line, bool force) {
    const std::int32_t used = course.resolve(line);
    if (used < 0) return false;
    if (force) {
        car.ai.line = static_cast<std::uint8_t>(used);
        car.ai.prev_line = car.ai.line;
        car.ai.blend = F{};
    } else {
        // The old line has to be saved before the resolved one, which may be a fallback, replaces
        // it.
        car.ai.prev_line = car.ai.line;
        car.ai.line = static_cast<std::uint8_t>(used);
        car.ai.blend = kOne;
    }
    ai_replan(car, course, wear);
    return true;
}

F ai_lookahead(const Driver& d, F speed) {
    if (compare(speed, F{}) <= 0) return d.look_min;
    // look_speed acts as the inverse of the speed at which look_max is reached. With 0.02, a speed
    // of 25 gives q = 0.5, halfway between look_min and look_max.
    const F q = mul(d.look_speed, speed);
    if (compare(q, kOne) >= 0) return d.look_max;
    return add(d.look_min, mul(q, sub(d.look_max, d.look_min)));
}

F ai_target(const Car& car, const AiCourse& course, int line, int k, F distance, F& x, F& y,
            std::uint8_t* missing) {
    F px, pz, ph;
    for (int tries = 1;; ++tries) {
        const F t = add(car.f3e4, distance);
        const bool found = line == 4 ? course.evaluate_stop(line, t, px, pz, ph) >= 0
                                     : course.evaluate(line, k, t, px, pz, ph);
        // Set but not cleared here, so a miss on an early try still shows when a later try finds a
        // point.
        if (!found && missing != nullptr) *missing = 1;
        x = sub(px, car.pos.x);
        y = sub(pz, car.pos.y);
        const F e = torv::ee::sqrt(add(mul(x, x), mul(y, y)));
        // The tenth try returns whatever it found, so the distance grows by 9 m at most.
        if ((is_zero(e) || below(e, kFive)) && tries < 10) {
            distance = add(distance, kOne);
            continue;
        }
        return distance;
    }
}

F ai_throttle_for(F speed, F target, F base, F gain, bool later) {
    const F e = sub(speed, target);
    const F limit = kmh10(later);
    // Setting the sign bit gives the exact negative of the limit. With base 0.75 and gain -0.2, a
    // car 2 m/s too fast gets 0.35.
    const F low{limit.bits | 0x80000000u};
    const F h = below(e, low) ? low : compare(e, limit) > 0 ? limit : e;
    const F r = add(base, mul(gain, h));
    if (below(r, F{})) return F{};
    if (compare(r, kOne) > 0) return kOne;
    return r;
}

void ai_speed_control(Car& car, F target, F gain) {
    const bool l = late(car);
    // Aims 2 km/h under the target, while the brake test below uses the target itself. Between the
    // two the car can coast without braking.
    car.ai.throttle = ai_throttle_for(car.speed, sub(target, kmh2(l)), kThreeQuarters, gain, l);
    if (car.ai.throttle.bits == kOne.bits) return;
    if (!is_zero(car.ai.throttle)) {
        // Follows the step rate: 10 at 50 steps a second and 12 at 60 both make 0.2 s.
        car.ai.shift_lock = car.emulation.steps_per_second == 50 ? 10 : 12;
    } else if (below(target, car.speed)) {
        car.ai.brake = kOne;
    }
}

namespace {

// The stop case of the braking plan: whether the car's place in the zone lies in the section
// it drives toward; when it does, its point (and for an index the zone holds, the zone's
// entry for it) is placed.
bool stop_point(Car& car, const AiCourse& course, std::span<const AiPoint> sections, StopZone* zone,
                const CourseQuery* query, int r45) {
    if (zone == nullptr || query == nullptr || r45 < 3 || zone->active != 1 || car.ai.stop != 0) return false;
    if (car.control != 1 && car.control != 2 && car.driver_kind == 0) return false;
    if (car.laps <= zone->stops[car.index & 31u]) return false;
    const int n = static_cast<int>(sections.size());
    if (n < 1) return false;
    static constexpr std::array<F, 4> kShare{F{0x3F400000u}, F{0x3F000000u}, F{0x3E800000u}, F{}};
    // Ranks share stop places in pairs, the front pair deepest: with start 1000 and length 80,
    // ranks 1 and 2 get 1060, 3 and 4 get 1040, and 7 and 8 get 1000. Rank 9 begins again at 1060.
    const F a = add(zone->start, mul(zone->length, kShare[static_cast<std::size_t>(((car.rank - 1) / 2) & 3)]));
    auto start = [&](int i) { return sections[static_cast<std::size_t>(i)].distance; };
    const int h = car.ai.next;
    bool applies;
    // Past the last start, the place may lie ahead on this lap or before the first section of the
    // next, hence the two cases.
    if (h == n) {
        applies = (below(start(n - 1), a) && below(car.f3e4, a)) || below(a, start(0));
    } else if (h == 0) {
        applies = below(a, start(0)) && below(car.f3e4, a);
    } else if (h < n) {
        applies = !below(a, start(h - 1)) && !below(start(h), a) && below(car.f3e4, a);
    } else {
        applies = false;
    }
    if (!applies) return false;
    F x, y, height;
    course.evaluate(car.ai.line, h, a, x, y, height);
    const F d = query->progress(x, height, -y, car.road_seg);
    if (car.index < zone->cars && car.index < kFlowCars) {
        zone->x[car.index] = x;
        zone->y[car.index] = y;
        zone->distance[car.index] = d;
    }
    return true;
}

} // namespace

F ai_braking(Car& car, const AiCourse& course, const WearParams& wear, StopZone* zone, const CourseQuery* query) {
    const bool l = late(car);
    const int r45 = static_cast<int>(car.emulation.follows(Rule::ai_braking));
    car.ai.status = 0;
    if (car.ai.line == 4) return kOne;
    const auto sections = ai_sections(course, car.ai.line);
    if (sections.empty()) return kOne;
    const int n = static_cast<int>(sections.size());
    const F lap_half = mul(course.course_length, kHalf);
    auto start = [&](int i) { return sections[static_cast<std::size_t>(i)].distance; };
    int h = car.ai.next;
    bool moved = true;
    // Half a lap tells a car still short of the lap line from one just past it. On a 4000 m
    // course, place 0 at 3990 becomes n, and place n at 10 becomes 0. This test must come first,
    // or 3990 would pass the next one and step to section 1.
    if (h == 0 && below(lap_half, car.f3e4)) {
        h = n;
    } else if (h < n && compare(car.f3e4, start(h)) >= 0) {
        h = h + 1;
    } else if (h == n && below(car.f3e4, lap_half)) {
        h = 0;
    } else if (h > 0 && h <= n && below(car.f3e4, start(h - 1))) {
        h = h - 1;
    } else {
        moved = false;
    }
    if (moved) {
        car.ai.next = static_cast<std::uint8_t>(h);
        ai_next_segment(car, course, wear);
    }
    F r = kOne;
    bool stop = false;
    const bool own_point = zone != nullptr && car.index < zone->cars && car.index < kFlowCars;
    // Braking once begun is held by the mode until a section change or replan overwrites it, and
    // no new stop point is sought meanwhile.
    if (car.ai.mode == 3 || car.ai.mode == 4) {
        car.ai.status = 2;
    } else if ((stop = stop_point(car, course, sections, zone, query, r45)) || car.ai.next_kind != 0) {
        const F t = stop ? F{} : car.ai.v_next;
        const F v = car.speed;
        if (below(t, v)) {
            // Equals v² − t², the speed term of the braking distance: 50 down to 30 gives 1600.
            const F big = mul(add(v, t), sub(v, t));
            const int k = car.ai.next >= n ? 0 : car.ai.next;
            const AiPoint& sec = sections[static_cast<std::size_t>(k)];
            const std::uint8_t s = sec.surface;
            const TireRecord& front = tire_record(car.p, 0, s);
            const F load = div(mul(car.p.weight, kHalf), car.p.width[0]);
            const F curve = lookup_bisect(front.load_curve.n, front.load_curve.x.data(), front.load_curve.y.data(), load);
            F peak = mul(mul(mul(tyre_surface_word(front, s), curve), front.brake_peak), car.p.cam_offset[0]);
            // Uses the mean wear grip of the front wheels, the only tyres this estimate looks at.
            if ((car.x535 & 0x10) == 0) peak = mul(mul(peak, add(car.w[0].wear_grip, car.w[1].wear_grip)), kHalf);
            peak = add(peak, peak);
            // With peak already doubled this is 1 / (2 × grip × gravity), so times the speed term
            // it gives a distance. The larger of it and brake_coef is kept, so the weaker of tyres
            // and brakes decides.
            F dinv = div(kOne, mul(peak, gravity(l)));
            if (compare(car.p.brake_coef, dinv) > 0) dinv = car.p.brake_coef;
            const F rr = mul(dinv, sub(kOne, torv::ee::sin(sec.slope_a)));
            F w = mul(big, rr);
            const Behaviour& b = car.emulation;
            const auto adjust = static_cast<std::int8_t>(sec.flags[1]);
            const torv::ee::D hundredth{0x3F847AE147AE147Bull};
            const torv::ee::D one{0x3FF0000000000000ull};
            // The section's signed percentage: -20 scales the distance by 0.8, and the floor below
            // stops it at a tenth.
            F j = narrow(b, add(b, one, mul(b, widen(b, torv::ee::from_int(adjust)), hundredth)));
            if (below(j, tenth(l))) j = tenth(l);
            w = mul(w, j);
            if (below(car.ai.brake_factor, kOne)) w = mul(w, car.ai.brake_factor);
            if (car.ai.cooldown == 0 && compare(car.ai.contact, F{}) > 0) w = add(w, mul(car.ai.contact, kTwenty));
            const bool to_zone = stop && own_point;
            const F px = to_zone ? zone->x[car.index] : sec.x;
            const F py = to_zone ? zone->y[car.index] : sec.z;
            const F dx = sub(px, car.pos.x), dy = sub(py, car.pos.y);
            const F g = torv::ee::sqrt(add(mul(dx, dx), mul(dy, dy)));
            if (below(w, g)) {
                // A brake factor above 1 adds a stretch of easing off before the braking point.
                // With w = 100 and factor 1.2 it is 20 m long, and 10 m before braking r is 0.5.
                const F lift = compare(car.ai.brake_factor, kOne) > 0 ? mul(w, sub(car.ai.brake_factor, kOne)) : F{};
                const F c = sub(g, w);
                if (below(c, add(lift, kFifty))) car.ai.status = 1;
                if (compare(lift, F{}) > 0 && below(c, lift)) r = div(c, lift);
            } else {
                car.ai.mode = car.ai.mode != 0 ? 4 : 3;
                car.ai.status = 2;
                // Keeps stop_point from choosing this stop again while the flag is set.
                if (stop) car.ai.stop = 1;
            }
        }
    }
    if (car.ai.line == 3) return r;
    const F s = car.ai.throttle_scale;
    const F w0 = add(car.torque_wot, car.torque_friction);
    // Scales only the full-throttle torque and leaves friction whole. Torques of 300 and -50 with
    // s = 0.8 give 190 / 250 = 0.76. A zero sum falls through to plain s, avoiding a zero divisor.
    if (r45 >= 3 && (below(s, kOne) || is_zero(s)) && !is_zero(w0))
        return mul(r, div(add(mul(s, car.torque_wot), car.torque_friction), w0));
    return mul(r, s);
}

} // namespace torv::sim::exact
