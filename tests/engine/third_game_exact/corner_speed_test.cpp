// Corner speeds, section targets, the place, the braking plan, the target point and the
// speed control against their plain transcription on seeded random cars and lines (both
// patterns of each release-bound constant, both sides of rule 45), and their cases.

#include "engine/third_game_exact/corner_speed.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_exact/race_course.h"
#include "tests/engine/third_game_exact/input_cars.h"
#include "tests/support/ee_plain.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace torv::sim::exact;
using namespace kelv::test::plain;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Rule;
namespace ee = torv::ee;

// --- plain forms, one console operation a line ---

bool later(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::soft_doubles)) >= 6; }
// These constants come in two bit patterns that differ by one or two units in the last place,
// chosen by later(). Results are compared bit for bit, so taking the wrong one can fail a test
// although both read as 0.2778, one km/h in metres a second.
F km1(const Car& c) { return F{later(c) ? 0x3E8E38E3u : 0x3E8E38E4u}; }
F km2(const Car& c) { return F{later(c) ? 0x3F0E38E3u : 0x3F0E38E4u}; }
// Takes the release choice as a bool rather than a car because plain_throttle is also tested
// without one.
F km10(bool l) { return F{l ? 0x4031C71Bu : 0x4031C71Du}; }
F km20(const Car& c) { return F{later(c) ? 0x40B1C71Bu : 0x40B1C71Du}; }
F point1(const Car& c) { return F{later(c) ? 0x3DCCCCCCu : 0x3DCCCCCDu}; }
F g98(const Car& c) { return F{later(c) ? 0x411CCCCCu : 0x411CCCCDu}; }
const F one{0x3F800000u}, half{0x3F000000u};

// Works out the speed the car can hold through section k: axle grip on the section's surface,
// times radius, corrected for slope and downforce, then scaled, offset and limited. Tyre records 0
// and 2 stand for the front and the rear axle.
F plain_corner(const Car& car, const AiCourse& course, const WearParams& wear, int k) {
    const AiPoint& sec = course.lines[car.ai.line][static_cast<std::size_t>(k)];
    const std::uint8_t s = sec.surface;
    const TireRecord& fr = tire_record(car.p, 0, s);
    const TireRecord& br = tire_record(car.p, 2, s);
    F gf = ee::mul(car.ai.front_weight, tyre_surface_word(fr, s));
    gf = ee::mul(gf, fr.grip);
    F rear_share = ee::sub(one, car.ai.front_weight);
    F gr = ee::mul(rear_share, tyre_surface_word(br, s));
    gr = ee::mul(gr, br.grip);
    F g;
    // Wear is left out when its scale is zero or when bit 0x10 is set on the car; either one is
    // enough. Otherwise each wheel's wear_grip scales its share.
    if (zero(wear.wear_scale) || (car.x535 & 0x10)) {
        g = ee::add(gf, gr);
    } else {
        g = F{};
        for (int i = 0; i < 4; ++i) {
            F a = i < 2 ? gf : gr;
            // Each wheel carries half of its axle's grip, wheels 0 and 1 the front, 2 and 3 the
            // rear. With gf 0.6, gr 0.4 and all four wear_grip values at 1 the sum is 0.3 + 0.3 +
            // 0.2 + 0.2 = 1, the same as the branch without wear.
            F t = ee::mul(car.w[static_cast<std::size_t>(i)].wear_grip, a);
            t = ee::mul(t, half);
            g = ee::add(g, t);
        }
    }
    F G;
    // The radius sign gives the direction of the turn and decides which sign of slope_b counts.
    // Only the slope that helps is used: radius 100 with slope_b -0.3 divides by 1 - 0.296 = 0.704
    // and raises G, while +0.3 leaves G alone.
    if (!negative(sec.radius)) {
        G = ee::mul(g, sec.radius);
        if (negative(sec.slope_b)) {
            F sn = ee::sin(sec.slope_b);
            F d = ee::add(one, sn);
            G = ee::div(G, d);
        }
    } else {
        G = ee::mul(g, absval(sec.radius));
        if (positive(sec.slope_b)) {
            F sn = ee::sin(sec.slope_b);
            F d = ee::sub(one, sn);
            G = ee::div(G, d);
        }
    }
    // Downforce adds grip with the square of the speed, and the speed depends on that grip, so the
    // two are solved by exactly three passes. With G 400 and downforce 0.001 the passes give 20,
    // then sqrt(400 * 1.4) = 23.7, then about 25. More passes would come closer to the limit but
    // would no longer match bit for bit.
    F m = one, v;
    for (int i = 0; i < 3; ++i) {
        F q = ee::mul(G, m);
        v = ee::sqrt(q);
        F dv = ee::mul(car.ai.downforce, v);
        dv = ee::mul(dv, v);
        m = ee::add(one, dv);
    }
    F T = ee::mul(car.ai.speed_scale, v);
    // One step of trim is worth 10 km/h, so a trim of 2 adds 20 * 0.2778 = 5.56 m/s. The product
    // by ten is made in integers, before the conversion to float.
    F trim = ee::from_int(car.ai.trim * 10);
    trim = ee::mul(trim, km1(car));
    F off = car.ai.trim == 0 ? car.ai.speed_offset : ee::add(car.ai.speed_offset, trim);
    // The section's third flag byte is signed and counts single km/h: 0xF6 is -10 and takes 2.78
    // m/s off the target.
    F adj = ee::from_int(static_cast<std::int8_t>(sec.flags[2]));
    adj = ee::mul(adj, km1(car));
    F add2 = static_cast<std::int8_t>(sec.flags[2]) == 0 ? off : ee::add(off, adj);
    T = ee::add(T, add2);
    // The top speed is tested before the 20 km/h floor. A result above the car's top speed
    // therefore returns that top speed even if it lies below the floor.
    if (lt(car.p.top_speed, T)) return car.p.top_speed;
    if (lt(T, km20(car))) return km20(car);
    return T;
}

// A proportional controller around `base`. The speed error is held to 10 km/h either way before
// the gain is applied, which bounds the correction: with base 0.75 and gain -0.2, a car 1 m/s too
// fast gets 0.55, and one far too fast gets 0.75 - 0.2 * 2.78 = 0.19.
F plain_throttle(F speed, F target, F base, F gain, bool l) {
    F e = ee::sub(speed, target);
    F h = e;
    if (lt(e, neg(km10(l)))) h = neg(km10(l));
    else if (gt(e, km10(l))) h = km10(l);
    F r = ee::mul(gain, h);
    r = ee::add(base, r);
    if (lt(r, F{})) r = F{};
    if (gt(r, one)) r = one;
    return r;
}

// Standing still or rolling backwards gives the shortest lookahead, so a negative speed can't
// carry the result below look_min.
F plain_lookahead(const Driver& d, F speed) {
    if (le(speed, F{})) return d.look_min;
    // look_speed acts as the reciprocal of the speed at which the lookahead reaches look_max: 0.05
    // means 20 m/s. From there on look_max is returned directly, without the interpolation.
    F q = ee::mul(d.look_speed, speed);
    if (ge(q, one)) return d.look_max;
    F span = ee::sub(d.look_max, d.look_min);
    F t = ee::mul(q, span);
    return ee::add(d.look_min, t);
}

// Step 5, the stop point: whether it applies, placing the zone's entry for the car.
bool plain_stop(Car& car, const AiCourse& course, StopZone* zone, const CourseQuery* query) {
    // The stop case needs both the zone and the query, because the car's entry holds a distance
    // that only the query can give. plain_brake_decision passes null for both by default, which
    // turns the case off.
    if (zone == nullptr || query == nullptr) return false;
    const int r45 = static_cast<int>(car.emulation.follows(Rule::ai_braking));
    if (r45 < 3) return false;
    if (zone->active != 1) return false;
    // ai.stop is set once braking for the stop has begun, so the same stop isn't planned again on
    // later calls.
    if (car.ai.stop != 0) return false;
    // Any one of the three makes it a computer car. A car with control 0 still counts if its
    // driver_kind is not zero.
    const bool computer = car.control == 1 || car.control == 2 || car.driver_kind != 0;
    if (!computer) return false;
    // The lap bytes wrap every 32 cars, so car 35 reads entry 3. The comparison below is strict: a
    // lap byte of 1 lets the car stop only from laps 2 on.
    const int lap_byte = zone->stops[car.index & 31];
    if (!(car.laps > lap_byte)) return false;
    const auto& secs = course.lines[car.ai.line];
    const int n = static_cast<int>(secs.size());
    if (n < 1) return false;
    const F shares[4] = {F{0x3F400000u}, F{0x3F000000u}, F{0x3E800000u}, F{}};
    // Ranks share a place in pairs and the four places repeat every eight ranks: 1 and 2 give 0, 3
    // gives 1, 9 gives 4 & 3 = 0. Division truncates toward zero, so rank 0 also gives 0, while
    // rank -1 gives -1 & 3 = 3. Without the mask a high or negative rank would index outside
    // `shares`.
    int q = (car.rank - 1) / 2;
    q = q & 3;
    // Better ranks stop further along. For a zone from 650 with length 400, rank 1 stops at 650 +
    // 0.75 * 400 = 950 and rank 7 at 650.
    F part = ee::mul(zone->length, shares[q]);
    F a = ee::add(zone->start, part);
    const int H = car.ai.next;
    const F first = secs[0].distance;
    bool applies = false;
    // Past the last section the place may still be ahead on this lap or lie before the first
    // section of the next one. The second case isn't compared with the car's distance, since
    // distances start again at the line: a car at 2990 does plan for a place at 50.
    if (H == n) {
        const F last = secs[static_cast<std::size_t>(n - 1)].distance;
        if (gt(a, last) && lt(car.f3e4, a)) applies = true;
        if (lt(a, first)) applies = true;
    } else if (H == 0) {
        // Before the first section only a place between the car and that section counts.
        applies = lt(a, first) && lt(car.f3e4, a);
    } else if (H < n) {
        const F lo = secs[static_cast<std::size_t>(H - 1)].distance;
        const F hi = secs[static_cast<std::size_t>(H)].distance;
        // Both section bounds are inclusive, so a place exactly on a section's distance belongs to
        // the stretch on either side of it. The car itself must be strictly short of the place; a
        // car standing on it gets no stop.
        applies = ge(a, lo) && le(a, hi) && lt(car.f3e4, a);
    }
    if (!applies) return false;
    F x{}, y{}, h{};
    course.evaluate(car.ai.line, H, a, x, y, h);
    // The query takes the plan's y with its sign turned, in third position, with the height
    // between the two plan coordinates.
    F back = neg(y);
    F d = query->progress(x, h, back, car.road_seg);
    // The entry is written only for an index below both the zone's count and the 32 entries of its
    // arrays. A car outside these limits still gets `true` and goes on to brake, but toward
    // another point; see where px and py are chosen.
    if (car.index < zone->cars && car.index < 32) {
        zone->x[car.index] = x;
        zone->y[car.index] = y;
        zone->distance[car.index] = d;
    }
    return true;
}

// The braking decision from step 4 on, for a car whose place is already kept.
F plain_brake_decision(Car& car, const AiCourse& course, StopZone* zone = nullptr, const CourseQuery* query = nullptr) {
    // Needs plain_place to have run first, because next, next_kind, v_next and mode are taken as
    // they stand. The result is a throttle factor; whether to brake or lift is told through
    // ai.status, 2 for braking and 1 for close to the braking point.
    const auto& secs = course.lines[car.ai.line];
    const int n = static_cast<int>(secs.size());
    F r = one;
    bool stop = false;
    // Modes 3 and 4 mean braking has already begun in this section. The plan is not worked out
    // again, so status stays 2 until plain_place moves to another section and overwrites the mode.
    if (car.ai.mode == 3 || car.ai.mode == 4) {
        car.ai.status = 2;
    } else if ((stop = plain_stop(car, course, zone, query)) || car.ai.next_kind != 0) {
        F t = stop ? F{} : car.ai.v_next;
        F v = car.speed;
        if (lt(t, v)) {
            // The difference of squares v² - t² is formed as (v + t)(v - t), and the order of
            // operations matters for the bits. From 30 down to 28.61 m/s it is 58.61 * 1.389 =
            // 81.4.
            F sum = ee::add(v, t);
            F dif = ee::sub(v, t);
            F M = ee::mul(sum, dif);
            // Past the last section the point ahead is the first section's, as the line closes on
            // itself. This differs from plain_place, which takes the kind and target from the last
            // section there.
            int k = car.ai.next == n ? 0 : car.ai.next;
            const AiPoint& sec = secs[static_cast<std::size_t>(k)];
            const TireRecord& F0 = tire_record(car.p, 0, sec.surface);
            // The braking grip rests on the front tyres alone: half the weight, divided by the
            // front width, is looked up in the front record's load curve.
            F l = ee::mul(car.p.weight, half);
            l = ee::div(l, car.p.width[0]);
            F lc = lookup_bisect(F0.load_curve.n, F0.load_curve.x.data(), F0.load_curve.y.data(), l);
            F P = ee::mul(tyre_surface_word(F0, sec.surface), lc);
            P = ee::mul(P, F0.brake_peak);
            P = ee::mul(P, car.p.cam_offset[0]);
            // Unlike the corner speed, braking looks only at the car's bit and not at wear_scale.
            // The average wear_grip of the two front wheels then scales the grip.
            if (!(car.x535 & 0x10)) {
                F wg = ee::add(car.w[0].wear_grip, car.w[1].wear_grip);
                P = ee::mul(P, wg);
                P = ee::mul(P, half);
            }
            // Doubling here puts the 2 of v² / 2a into the divisor. A tyre product of 1 becomes 2,
            // then 19.6 with gravity, so D is 0.051 m for each unit of M.
            P = ee::add(P, P);
            F Pg = ee::mul(P, g98(car));
            F D = ee::div(one, Pg);
            // brake_coef is a lower limit on D and so a limit on how hard the car can brake: a
            // larger D means a longer distance, whatever the tyres would allow.
            if (gt(car.p.brake_coef, D)) D = car.p.brake_coef;
            // A positive slope_a shortens the braking distance and a negative one lengthens it; at
            // 0.1 the factor is 1 - 0.0998 = 0.90.
            F sn = ee::sin(sec.slope_a);
            F R = ee::sub(one, sn);
            R = ee::mul(D, R);
            F W = ee::mul(M, R);
            const auto& b = car.emulation;
            // The section's second flag byte is a signed percentage on the distance, worked out in
            // doubles under the car's emulation rules and narrowed only at the end. 50 gives 1.5;
            // -95 gives 0.05, which the next test lifts to 0.1, so the distance can't reach zero
            // or turn negative.
            ee::D a = widen(b, ee::from_int(static_cast<std::int8_t>(sec.flags[1])));
            ee::D p = mul(b, a, ee::D{0x3F847AE147AE147Bull});
            ee::D q = add(b, ee::D{0x3FF0000000000000ull}, p);
            F j = narrow(b, q);
            if (lt(j, point1(car))) j = point1(car);
            W = ee::mul(W, j);
            // A factor below 1 shortens the distance. One above 1 must not lengthen it here; it
            // opens a stretch of reduced throttle ahead of the braking point further down.
            if (lt(car.ai.brake_factor, one)) W = ee::mul(W, car.ai.brake_factor);
            // While no cooldown runs, contact moves the braking point forward by 20 m for each
            // unit: 0.5 adds 10 m.
            if (car.ai.cooldown == 0 && gt(car.ai.contact, F{})) {
                F c = ee::mul(car.ai.contact, F{0x41A00000u});
                W = ee::add(W, c);
            }
            // The points lie in the x and z of the line, which match x and y of the car's
            // position. For a stop, the zone's own entry replaces the section point only if
            // plain_stop could write it, under the same limits on the index; reading it otherwise
            // would use a stale entry or run past the arrays.
            F px = sec.x, py = sec.z;
            if (stop && car.index < zone->cars && car.index < 32) {
                px = zone->x[car.index];
                py = zone->y[car.index];
            }
            F dx = ee::sub(px, car.pos.x);
            F dy = ee::sub(py, car.pos.y);
            F dx2 = ee::mul(dx, dx);
            F dy2 = ee::mul(dy, dy);
            // The gap is the straight distance from the car to the point, not the distance along
            // the course.
            F g = ee::sqrt(ee::add(dx2, dy2));
            if (lt(W, g)) {
                F b2 = F{};
                // The throttle fades over a stretch of W * (factor - 1) before the braking point.
                // With factor 1.5 and W 40 that is 20 m, and 10 m before the braking point r is 10
                // / 20 = 0.5.
                if (gt(car.ai.brake_factor, one)) {
                    F e = ee::sub(car.ai.brake_factor, one);
                    b2 = ee::mul(W, e);
                }
                F c = ee::sub(g, W);
                // Status 1 reaches 50 m further out than the fade, so it can be set while r is
                // still 1.
                F lim = ee::add(b2, F{0x42480000u});
                if (lt(c, lim)) car.ai.status = 1;
                if (gt(b2, F{}) && lt(c, b2)) r = ee::div(c, b2);
            } else {
                // Mode 3 records braking begun from mode 0 and 4 braking begun from any other
                // mode. Either one makes later calls in the same section take the short path at
                // the top.
                car.ai.mode = car.ai.mode != 0 ? 4 : 3;
                car.ai.status = 2;
                if (stop) car.ai.stop = 1;
            }
        }
    }
    if (car.ai.line == 3) return r;
    F s = car.ai.throttle_scale;
    F W0 = ee::add(car.torque_wot, car.torque_friction);
    int r45 = static_cast<int>(car.emulation.follows(Rule::ai_braking));
    // From release 3 of the rule the scale acts on engine torque before friction is taken off.
    // With 400 of torque, -40 of friction and scale 0.5 the factor is (200 - 40) / 360 = 0.44
    // instead of 0.5. A zero torque sum falls through to the plain product, which avoids the
    // division.
    if (r45 >= 3 && (lt(s, one) || zero(s)) && !zero(W0)) {
        F a = ee::mul(s, car.torque_wot);
        a = ee::add(a, car.torque_friction);
        a = ee::div(a, W0);
        return ee::mul(r, a);
    }
    return ee::mul(r, s);
}

F plain_target(const Car& car, const AiCourse& course, const WearParams& wear, int k, F keep) {
    const std::uint8_t kind = course.lines[car.ai.line][static_cast<std::size_t>(k)].flags[0];
    if (kind == 0) return car.p.top_speed;
    if (kind == 1 || kind == 2) return plain_corner(car, course, wear, k);
    // Other kinds set no speed of their own: the caller's earlier target goes on.
    return keep;
}

// Steps 2 and 3 of the braking: at most one section a call.
void plain_place(Car& car, const AiCourse& course, const WearParams& wear) {
    const auto& secs = course.lines[car.ai.line];
    const int n = static_cast<int>(secs.size());
    // Half the course length tells a car that has just crossed the line from one that is about to.
    // On 3000 m, a car at 2990 with next 0 is still finishing the lap and gets next n, while one
    // at 10 with next n has begun a new lap and gets next 0.
    F L2 = ee::mul(course.course_length, half);
    int H = car.ai.next;
    // The lap cases have to win over the plain step to the neighbouring section: with next 0 and
    // the car at 2990, the following branch would go to 1 instead of n.
    if (H == 0 && lt(L2, car.f3e4)) H = n;
    else if (H < n && ge(car.f3e4, secs[static_cast<std::size_t>(H)].distance)) H = H + 1;
    else if (H == n && lt(car.f3e4, L2)) H = 0;
    else if (H > 0 && lt(car.f3e4, secs[static_cast<std::size_t>(H - 1)].distance)) H = H - 1;
    else return;
    car.ai.next = static_cast<std::uint8_t>(H);
    // The old "next" values become the current ones, so both copies must come before next_kind and
    // v_next are overwritten. This also clears a mode of 3 or 4, which ends the braking of the
    // section left behind.
    car.ai.mode = car.ai.next_kind;
    car.ai.v_cur = car.ai.v_next;
    // With next at n there is no section n to read, so the last one supplies the kind and the
    // target.
    int k = H == n ? n - 1 : H;
    car.ai.next_kind = secs[static_cast<std::size_t>(k)].flags[0];
    // The old v_next goes in as `keep`, so a section of kind 3 or above carries the previous
    // target on.
    car.ai.v_next = plain_target(car, course, wear, k, car.ai.v_next);
}

// --- random cars and lines ---

struct Rig : kelv::test::InputRandom {
    using InputRandom::InputRandom;

    Car car() {
        Car c;
        // The tests compare whole cars with memcmp, so bytes that no line below sets also need a
        // known value.
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(u(8)));
        // Half the time a rule is overridden on its own, so the constants, the double arithmetic
        // and the braking rule also meet in mixes that no single program's behaviour would give.
        for (Rule r : {Rule::soft_doubles, Rule::ai_braking, Rule::float_to_double})
            if (u(2) == 0) c.emulation.overrides[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(u(8));
        c.emulation.steps_per_second = u(2) ? 60 : 50;
        for (auto& t : c.p.tire) {
            t.grip = f(0, 2);
            for (auto& m : t.mu) m = f(0, 1.5f);
            t.brake_peak = f(0, 2);
            table(t.load_curve, 0, 2);
            t.peak_slip = f(0, 1);
            table(t.curve_a, 0, 2);
        }
        for (auto& i : c.p.tire_index) i = static_cast<std::uint8_t>(u(6));
        c.p.top_speed = f(20, 90);
        c.p.weight = f(500, 2000);
        c.p.width = {f(0.1f, 0.4f), f(0.1f, 0.4f)};
        c.p.brake_coef = f(0, 0.05f);
        c.p.cam_offset = {f(0, 2), f(0, 2)};
        c.ai.front_weight = f(0, 1);
        c.ai.downforce = f(0, 0.002f);
        c.ai.speed_scale = f(0.5f, 1.5f);
        c.ai.speed_offset = f(-5, 5);
        // Two cars in three have no trim, which keeps the branch that skips the trim well covered;
        // the rest run from -5 to 5.
        c.ai.trim = static_cast<std::int8_t>(u(3) ? 0 : static_cast<int>(u(11)) - 5);
        // Reaches both sides of 1, since a factor below shortens the braking distance and one
        // above adds the throttle fade. throttle_scale goes past 1 for a similar reason.
        c.ai.brake_factor = f(0.5f, 2);
        c.ai.throttle_scale = f(0, 1.2f);
        c.ai.cooldown = static_cast<std::int16_t>(u(2));
        c.ai.contact = f(0, 3);
        c.ai.look_speed = f(0, 0.1f);
        c.ai.look_min = f(5, 20);
        c.ai.look_max = f(20, 80);
        c.x535 = static_cast<std::uint8_t>(u(2) ? 0x10 : 0);
        for (auto& w : c.w) w.wear_grip = f(0.5f, 1);
        c.speed = f(0, 90);
        c.torque_wot = f(0, 500);
        c.torque_friction = f(-50, 0);
        c.pos.x = f(-500, 500);
        c.pos.y = f(-500, 500);
        return c;
    }

    AiCourse course(int line) {
        AiCourse a;
        a.course_length = from_host(3000);
        const int n = 1 + static_cast<int>(u(12));
        float d = 0;
        for (int i = 0; i < n; ++i) {
            AiPoint p;
            // Kinds 0 to 4 include two that keep the earlier target.
            p.flags[0] = static_cast<std::uint8_t>(u(5));
            // -95 and -128 fall under the 0.1 floor of the braking adjustment, and 127 is the
            // largest lengthening a signed byte allows.
            p.flags[1] = static_cast<std::uint8_t>(pick({0, -95, -50, 30, 127, -128}));
            p.flags[2] = static_cast<std::uint8_t>(pick({0, 5, -10, 127, -128}));
            // The friction table ends at surface 15, so many of these reach into the words behind
            // it, where both forms must read the same thing.
            p.surface = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : u(24));
            // Steps of at least 1 m keep the distances strictly rising, as the section search
            // expects. Twelve long steps can pass the 3000 m course length, so some lines have
            // sections beyond the lap.
            d += static_cast<float>(1 + u(400));
            p.distance = from_host(d);
            p.x = f(-500, 500);
            p.z = f(-500, 500);
            p.radius = f(-300, 300);
            p.slope_a = f(-0.3f, 0.3f);
            p.slope_b = f(-0.3f, 0.3f);
            a.lines[static_cast<std::size_t>(line)].push_back(p);
        }
        return a;
    }
};

TEST(CornerSpeed, EqualsThePlainFormOnRandomCarsAndSections) {
    Rig rig(318);
    for (int round = 0; round < 4000; ++round) {
        const int line = 1 + static_cast<int>(rig.u(7));
        const AiCourse course = rig.course(line);
        Car car = rig.car();
        car.ai.line = static_cast<std::uint8_t>(line);
        WearParams wear{};
        wear.wear_scale = rig.u(2) ? F{} : from_host(10000);
        const int k = static_cast<int>(rig.u(static_cast<std::uint32_t>(course.lines[line].size())));
        // Comparing the bits rather than the values also catches a wrong last bit or a wrong sign
        // of zero.
        ASSERT_EQ(ai_corner_speed(car, course, wear, k).bits, plain_corner(car, course, wear, k).bits) << round;
    }
}

TEST(CornerSpeed, ThrottleAndLookaheadEqualThePlainForm) {
    Rig rig(3181);
    for (int round = 0; round < 20000; ++round) {
        // Negative speeds reach the standstill branch of the lookahead, and gains down to -3 push
        // the throttle against both of its limits.
        const F speed = rig.f(-5, 90), target = rig.f(-5, 90), base = rig.f(0, 1), gain = rig.f(-3, 0);
        const bool l = rig.u(2) != 0;
        ASSERT_EQ(ai_throttle_for(speed, target, base, gain, l).bits, plain_throttle(speed, target, base, gain, l).bits);
        Car car = rig.car();
        ASSERT_EQ(ai_lookahead(car.ai, speed).bits, plain_lookahead(car.ai, speed).bits);
    }
}

TEST(CornerSpeed, BrakingEqualsThePlainFormOnRandomCarsAndLines) {
    Rig rig(3182);
    int braking = 0, lifting = 0;
    for (int round = 0; round < 6000; ++round) {
        const int line = 1 + static_cast<int>(rig.u(7));
        const AiCourse course = rig.course(line);
        const int n = static_cast<int>(course.lines[line].size());
        Car car = rig.car();
        car.ai.line = static_cast<std::uint8_t>(rig.u(8) == 0 ? 4 : line);
        if (car.ai.line == 4 && course.lines[4].empty()) car.ai.line = static_cast<std::uint8_t>(line);
        car.ai.next = static_cast<std::uint8_t>(rig.u(static_cast<std::uint32_t>(n + 1)));
        car.ai.mode = static_cast<std::uint8_t>(rig.u(5));
        car.ai.next_kind = static_cast<std::uint8_t>(rig.u(3));
        car.ai.v_next = rig.f(0, 90);
        car.ai.v_cur = rig.f(0, 90);
        // Puts the car exactly on a section's distance, where moving on depends on "at least"
        // rather than "greater"; half the rounds then replace it with a free distance.
        car.f3e4 = course.lines[line][static_cast<std::size_t>(rig.u(static_cast<std::uint32_t>(n)))].distance;
        if (rig.u(2)) car.f3e4 = rig.f(0, 3000);
        WearParams wear{};
        wear.wear_scale = rig.u(2) ? F{} : from_host(10000);
        Car mine = car;
        const F got = ai_braking(mine, course, wear);
        Car plain = car;
        // ai_braking clears the status before anything else, so the plain side has to start from
        // zero as well.
        plain.ai.status = 0;
        if (car.ai.line == 4) {
            EXPECT_EQ(got.bits, one.bits);
            plain.ai.status = 0;
            EXPECT_EQ(std::memcmp(&plain, &mine, sizeof plain), 0);
            continue;
        }
        // The place has to be brought up to date first, because the decision reads the target and
        // kind that it sets.
        plain_place(plain, course, wear);
        const F want = plain_brake_decision(plain, course);
        ASSERT_EQ(got.bits, want.bits) << round;
        ASSERT_EQ(mine.ai.status, plain.ai.status) << round;
        ASSERT_EQ(std::memcmp(&mine, &plain, sizeof plain), 0) << round;
        braking += mine.ai.status == 2;
        lifting += mine.ai.status == 1;
    }
    // Without these counts the comparison could pass on cars that never brake or lift at all.
    EXPECT_GT(braking, 100);
    EXPECT_GT(lifting, 20);
}

// A strip road along the plan's -y whose gates count the course distance modulo 100.
const RaceCourse& strip() {
    // Loaded on the first call and shared by the later ones, which only query it.
    static const auto course = RaceCourse::load(kelv::test::lap_strip_course_file(40), kelv::test::minimal_race_program());
    return *course;
}

TEST(CornerSpeed, StopZoneBrakingEqualsThePlainFormOnRandomZones) {
    Rig rig(3185);
    const CourseQuery& query = *strip().query;
    int stops = 0, placed = 0, beyond = 0;
    for (int round = 0; round < 8000; ++round) {
        const int line = rig.pick({1, 2, 3, 5, 6, 7}); // line 4 never brakes
        AiCourse course = rig.course(line);
        const int n = static_cast<int>(course.lines[line].size());
        if (rig.u(2))
            for (auto& p : course.lines[line]) {
                // Lays the points along the strip with z equal to minus the distance, as the car
                // is placed below, so the straight gap is close to the course distance and stops
                // are really reached.
                p.x = rig.f(0, 10);
                p.z = neg(p.distance);
            }
        Car car = rig.car();
        car.ai.line = static_cast<std::uint8_t>(line);
        car.emulation.overrides[static_cast<std::size_t>(Rule::ai_braking)] = static_cast<std::uint8_t>(rig.pick({2, 3, 255}));
        car.ai.next = static_cast<std::uint8_t>(rig.u(static_cast<std::uint32_t>(n + 1)));
        car.ai.mode = static_cast<std::uint8_t>(rig.pick({0, 0, 1, 2, 3}));
        car.ai.next_kind = static_cast<std::uint8_t>(rig.u(3));
        car.ai.v_next = rig.f(0, 90);
        car.ai.stop = static_cast<std::int8_t>(rig.pick({0, 0, 0, 1}));
        car.control = static_cast<std::int8_t>(rig.u(3));
        car.driver_kind = static_cast<std::uint8_t>(rig.pick({0, 0, 5}));
        car.laps = static_cast<std::int16_t>(static_cast<int>(rig.u(5)) - 1);
        car.rank = static_cast<std::int8_t>(static_cast<int>(rig.u(24)) - 3);
        // Mostly 0 to 39, to cross the limit of 32 entries often; one round in four takes any
        // byte.
        car.index = static_cast<std::uint8_t>(rig.u(4) == 0 ? rig.u(256) : rig.u(40));
        car.road_seg = static_cast<std::int32_t>(rig.u(4)) - 1;
        car.f3e4 = rig.f(0, 3000);
        car.pos.x = rig.f(0, 10);
        car.pos.y = neg(car.f3e4);
        StopZone zone;
        zone.active = static_cast<std::uint8_t>(rig.pick({0, 1, 1, 1, 2}));
        for (auto& b : zone.stops) b = static_cast<std::uint8_t>(rig.u(3));
        zone.start = rig.f(-100, 3000);
        zone.length = rig.f(0, 600);
        if (rig.u(2)) {
            // The car placed by f3e4, its stop a little ahead.
            int next = n;
            // Finds the first section ahead of the car, so that plain_place has nothing to move
            // and the zone just ahead falls in the stretch being searched.
            for (int i = 0; i < n; ++i)
                if (gt(course.lines[line][static_cast<std::size_t>(i)].distance, car.f3e4)) {
                    next = i;
                    break;
                }
            car.ai.next = static_cast<std::uint8_t>(next);
            zone.start = ee::add(car.f3e4, rig.f(-20, 300));
            zone.length = rig.f(0, 100);
        }
        // Counts from -5 to 44 cover zones that take no car and counts above the 32 entries.
        zone.cars = static_cast<std::int32_t>(rig.u(50)) - 5;
        // The same marker in all entries makes a write to the wrong one show up when the zones are
        // compared.
        for (int i = 0; i < 32; ++i) zone.x[i] = zone.y[i] = zone.distance[i] = F{0x12345678u};
        WearParams wear{};
        Car mine = car;
        StopZone mine_zone = zone;
        const F got = ai_braking(mine, course, wear, &mine_zone, &query);
        Car plain = car;
        StopZone plain_zone = zone;
        plain.ai.status = 0;
        plain_place(plain, course, wear);
        const F want = plain_brake_decision(plain, course, &plain_zone, &query);
        ASSERT_EQ(got.bits, want.bits) << round;
        ASSERT_EQ(std::memcmp(&mine, &plain, sizeof plain), 0) << round;
        ASSERT_EQ(mine_zone, plain_zone) << round;
        stops += mine.ai.stop == 1 && car.ai.stop == 0;
        placed += !(mine_zone == zone);
        // Counts stops begun by cars at or beyond the zone's count, which brake without an entry
        // of their own.
        beyond += car.index >= zone.cars && mine.ai.stop == 1 && car.ai.stop == 0;
        // Without a query (or a zone) the stop case is off.
        Car bare = car;
        StopZone untouched = zone;
        Car none = car;
        ASSERT_EQ(ai_braking(bare, course, wear, &untouched, nullptr).bits, ai_braking(none, course, wear).bits) << round;
        ASSERT_EQ(std::memcmp(&bare, &none, sizeof none), 0) << round;
        ASSERT_EQ(untouched, zone);
    }
    EXPECT_GT(stops, 25);
    EXPECT_GT(placed, 40);
    EXPECT_GT(beyond, 3);
}

TEST(CornerSpeed, SpeedControlEqualsThePlainForm) {
    Rig rig(3183);
    for (int round = 0; round < 20000; ++round) {
        Car car = rig.car();
        car.ai.throttle = rig.f(0, 1);
        car.ai.brake = rig.f(0, 1);
        // A start value that the control never writes, so both setting the lock and leaving it
        // alone can be seen.
        car.ai.shift_lock = 3;
        const F target = rig.f(0, 90), gain = rig.f(-2, 0);
        Car mine = car;
        ai_speed_control(mine, target, gain);
        Car plain = car;
        // The throttle aims 2 km/h under the target, while the brake test below uses the target
        // itself. A car between the two can close the throttle without braking.
        F t2 = ee::sub(target, km2(car));
        plain.ai.throttle = plain_throttle(car.speed, t2, F{0x3F400000u}, gain, later(car));
        if (plain.ai.throttle.bits != one.bits) {
            // The lock lasts 0.2 s at either rate: 10 steps at 50 a second, 12 at 60. Full
            // throttle leaves both lock and brake untouched, and a closed throttle sets no lock.
            if (!zero(plain.ai.throttle)) plain.ai.shift_lock = car.emulation.steps_per_second == 50 ? 10 : 12;
            else if (lt(target, car.speed)) plain.ai.brake = one;
        }
        ASSERT_EQ(std::memcmp(&mine, &plain, sizeof plain), 0) << round;
    }
}

// A plain car whose braking grip is 2 g (wear ignored), on a straight line along x.
struct BrakeCase {
    Car car;
    AiCourse course;
    WearParams wear{};

    explicit BrakeCase(int release) {
        std::memset(static_cast<void*>(&car), 0, sizeof car);
        car.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(release));
        for (auto& t : car.p.tire) {
            t.grip = one;
            t.mu.fill(one);
            t.brake_peak = one;
            t.load_curve.n = 1;
            t.load_curve.y[0] = one;
        }
        car.p.weight = from_host(1000);
        car.p.width = {one, one};
        car.p.cam_offset = {one, one};
        car.p.top_speed = from_host(80);
        // The wheels' wear_grip is zero after the memset, so without this bit the braking grip
        // would come out as zero.
        car.x535 = 0x10;
        car.ai.brake_factor = one;
        car.ai.throttle_scale = one;
        car.ai.front_weight = half;
        car.ai.speed_scale = one;
        car.ai.line = 2;
        // Only the middle point is a corner. Its radius of 40 with a grip of 1 gives sqrt(40) =
        // 6.3 m/s, between the 20 km/h floor and the top speed of 80.
        for (float d : {0.0f, 1000.0f, 2000.0f}) {
            AiPoint p;
            p.flags[0] = d == 1000.0f ? 1 : 0;
            p.distance = from_host(d);
            p.x = from_host(d);
            p.radius = from_host(40);
            course.lines[2].push_back(p);
        }
        course.course_length = from_host(3000);
        car.ai.next = 1;
        car.ai.next_kind = 1;
        car.ai.mode = 0;
        car.speed = from_host(30);
        car.ai.v_next = ee::sub(car.speed, F{release >= 6 ? 0x3FB1C71Bu : 0x3FB1C71Du}); // 5 km/h slower
        // At 500 the car lies between sections 0 and 1, which agrees with next 1, so the braking
        // call doesn't move the place and the v_next set here stays in use.
        car.f3e4 = from_host(500);
    }

    // The braking from `gap` metres before the next point.
    F at(float gap, std::int8_t& status) {
        // Works on a copy because a call that starts braking leaves mode 3 behind, and the
        // following call would then report braking at any gap.
        Car c = car;
        c.pos.x = from_host(1000.0f - gap);
        const F r = ai_braking(c, course, wear);
        status = c.ai.status;
        return r;
    }

    // The gap at which braking starts, by halving.
    float start() {
        float lo = 0, hi = 1000;
        std::int8_t st = 0;
        // Braking holds for every gap up to the braking distance and for none beyond it, which the
        // halving relies on. Sixty halvings of 1000 m go below what a float can tell apart, so lo
        // ends on the last gap that still brakes.
        for (int i = 0; i < 60; ++i) {
            const float mid = (lo + hi) / 2;
            at(mid, st);
            (st == 2 ? lo : hi) = mid;
        }
        return lo;
    }
};

TEST(CornerSpeed, BrakesWhenTheBrakingDistanceReachesThePoint) {
    for (int release : {0, 6}) {
        BrakeCase b(release);
        const double v = ee::to_host(b.car.speed), t = ee::to_host(b.car.ai.v_next);
        // The expected distance is 81.4 / 19.6, about 4.15 m.
        const double w = (v + t) * (v - t) / (2.0 * 9.8);
        const float start = b.start();
        EXPECT_NEAR(start, w, 1e-3) << release;
        std::int8_t st = 0;
        // The returned factor stays 1 even under braking; the status alone carries that decision.
        EXPECT_EQ(b.at(start * 0.5f, st).bits, one.bits);
        EXPECT_EQ(st, 2);
        b.at(start + 49.0f, st);
        EXPECT_EQ(st, 1);
        EXPECT_EQ(b.at(start + 51.0f, st).bits, one.bits);
        EXPECT_EQ(st, 0);

        b.car.ai.brake_factor = from_host(1.5f);
        EXPECT_NEAR(b.start(), start, 1e-3) << "a factor above 1 keeps the braking point";
        for (double part : {0.1, 0.25, 0.4}) {
            const F r = b.at(static_cast<float>(start + part * start), st);
            EXPECT_NEAR(ee::to_host(r), part / 0.5, 1e-3) << part;
            EXPECT_EQ(st, 1);
        }
        // The fade covers half the braking distance beyond the point, so one metre outside it the
        // factor is 1 again, while status 1 goes on for 50 m from the braking point plus the fade.
        EXPECT_EQ(b.at(static_cast<float>(start * 1.5 + 1), st).bits, one.bits);
        b.at(static_cast<float>(start * 1.5 + 49), st);
        EXPECT_EQ(st, 1);
        b.at(static_cast<float>(start * 1.5 + 51), st);
        EXPECT_EQ(st, 0);
    }
}

TEST(CornerSpeed, BrakingAdjustmentBelowMinusNinetyIsAFactorOfATenth) {
    for (int release : {0, 6}) {
        BrakeCase b(release);
        const float plain = b.start();
        b.course.lines[2][1].flags[1] = static_cast<std::uint8_t>(-95);
        const float cut = b.start();
        b.course.lines[2][1].flags[1] = static_cast<std::uint8_t>(-128);
        EXPECT_FLOAT_EQ(b.start(), cut);
        EXPECT_NEAR(cut, plain * 0.1, 1e-3);
        b.course.lines[2][1].flags[1] = 50;
        EXPECT_NEAR(b.start(), plain * 1.5, 1e-2);
    }
}

TEST(CornerSpeed, WornTyresCountUnlessTheCarIgnoresWear) {
    BrakeCase b(0);
    b.wear.wear_scale = from_host(10000);
    // Only the front pair is worn. Braking uses the front average of 0.5 and doubles its distance,
    // while the corner grip drops from 1 to 0.25 + 0.5 = 0.75.
    b.car.w[0].wear_grip = b.car.w[1].wear_grip = half;
    b.car.w[2].wear_grip = b.car.w[3].wear_grip = one;
    const float ignored = b.start();
    const F corner_ignored = ai_corner_speed(b.car, b.course, b.wear, 1);
    b.car.x535 = 0;
    EXPECT_NEAR(b.start(), ignored * 2.0, 1e-2) << "half the braking grip doubles the distance";
    EXPECT_LT(ai_corner_speed(b.car, b.course, b.wear, 1), corner_ignored);
    b.wear.wear_scale = F{};
    EXPECT_EQ(ai_corner_speed(b.car, b.course, b.wear, 1).bits, corner_ignored.bits) << "wear off";
}

TEST(CornerSpeed, SectionTargetsByKindAndTheirLimits) {
    struct Row {
        std::uint8_t kind;
        float radius;
        const char* want; // "top", "min", "corner", "keep"
    };
    // With a grip of 1 the raw speed is the root of the radius: 1e6 gives 1000 and is cut to the
    // top speed, 0.5 gives 0.7 and is raised to the floor, and 40 passes through. Kind 0 ignores
    // the radius.
    const Row rows[] = {{0, 40, "top"}, {0, 1, "top"}, {1, 1e6f, "top"}, {2, -1e6f, "top"},
                        {1, 0, "min"},  {2, 0.5f, "min"}, {1, 40, "corner"}, {2, -40, "corner"},
                        {3, 40, "keep"}, {7, 40, "keep"}};
    for (int release : {0, 6}) {
        BrakeCase b(release);
        const F km20{release >= 6 ? 0x40B1C71Bu : 0x40B1C71Du};
        const F keep = from_host(12.5f);
        for (const Row& r : rows) {
            b.course.lines[2][1].flags[0] = r.kind;
            b.course.lines[2][1].radius = from_host(r.radius);
            const F got = ai_section_target(b.car, b.course, b.wear, 1, keep);
            const std::string want = r.want;
            if (want == "top") { EXPECT_EQ(got.bits, b.car.p.top_speed.bits) << int(r.kind) << " " << r.radius; }
            if (want == "min") { EXPECT_EQ(got.bits, km20.bits) << int(r.kind) << " " << r.radius; }
            if (want == "keep") { EXPECT_EQ(got.bits, keep.bits) << int(r.kind); }
            if (want == "corner") { EXPECT_NEAR(ee::to_host(got), std::sqrt(40.0), 1e-4) << "g 1, radius 40"; }
        }
    }
}

TEST(CornerSpeed, TargetMovesOnAMetreATryToFiveMetresOrTenTries) {
    BrakeCase b(0);
    b.car.f3e4 = F{};
    F x, y;
    std::uint8_t missing = 0;
    const F used = ai_target(b.car, b.course, 2, 0, from_host(2), x, y, &missing);
    EXPECT_GE(ee::to_host(used), 5.0f);
    EXPECT_LE(ee::to_host(used), 6.0f);
    EXPECT_GE(ee::to_host(x), 5.0f);
    // One metre less was still too close: that try moved on.
    EXPECT_EQ(ai_target(b.car, b.course, 2, 0, ee::sub(used, one), x, y, &missing).bits, used.bits);
    EXPECT_EQ(missing, 0);
    // A line whose points all sit on the car: ten tries.
    for (auto& p : b.course.lines[2]) p.x = F{};
    // Ten tries make nine moves of a metre between them: 2 + 9 = 11.
    EXPECT_FLOAT_EQ(ee::to_host(ai_target(b.car, b.course, 2, 0, from_host(2), x, y, &missing)), 11.0f);
    // No line: the point stays where the query left it and the flag is raised.
    EXPECT_FLOAT_EQ(ee::to_host(ai_target(b.car, b.course, 6, 0, from_host(2), x, y, &missing)), 11.0f);
    EXPECT_EQ(missing, 1);
}

TEST(CornerSpeed, LineRequestsBlendUnlessForcedAndRefuseEmptyLines) {
    BrakeCase b(0);
    b.course.present = true;
    b.course.lines[3] = b.course.lines[2];
    b.course.fallback.fill({0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    b.course.fallback[3] = {5, 3, 0xff, 0xff, 0xff, 0xff};
    b.course.fallback[5] = {5, 0xff, 0xff, 0xff, 0xff, 0xff};
    b.car.f3e4 = from_host(1500);
    Car c = b.car;
    ASSERT_TRUE(ai_request_line(c, b.course, b.wear, 3, false));
    EXPECT_EQ(c.ai.line, 3);
    EXPECT_EQ(c.ai.prev_line, 2);
    EXPECT_EQ(c.ai.blend.bits, one.bits);
    // At 1500 m the next section is 2, so mode comes from section 1 and next_kind from section 2,
    // whose kind 0 makes the target the top speed.
    EXPECT_EQ(c.ai.next, 2);
    EXPECT_EQ(c.ai.mode, 1);
    EXPECT_EQ(c.ai.next_kind, 0);
    EXPECT_EQ(c.ai.v_next.bits, c.p.top_speed.bits);
    ASSERT_TRUE(ai_request_line(c, b.course, b.wear, 3, true));
    // A forced request takes the new line as the previous one too and sets the blend to zero, so
    // there is nothing to blend from.
    EXPECT_EQ(c.ai.prev_line, 3);
    EXPECT_TRUE(ee::is_zero(c.ai.blend));
    const Car before = c;
    EXPECT_FALSE(ai_request_line(c, b.course, b.wear, 5, true));
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

TEST(CornerSpeed, EmptyLinesAndHostileSectionsGiveDefinedAnswers) {
    BrakeCase b(0);
    b.car.ai.line = 6;
    Car c = b.car;
    ai_replan(c, b.course, b.wear);
    ai_next_segment(c, b.course, b.wear);
    EXPECT_EQ(ai_braking(c, b.course, b.wear).bits, one.bits);
    // The status is the one field the braking call may write on an empty line; with it put back,
    // the rest of the car has to be unchanged.
    c.ai.status = b.car.ai.status;
    EXPECT_EQ(std::memcmp(&b.car, &c, sizeof c), 0);
    b.car.ai.line = 200;
    EXPECT_EQ(ai_braking(b.car, b.course, b.wear).bits, one.bits);
    // Surfaces past the tyre record read nothing; zero divisors saturate.
    for (int s : {15, 16, 23, 106, 107, 255}) {
        BrakeCase h(6);
        h.course.lines[2][1].surface = static_cast<std::uint8_t>(s);
        // A slope_b of -1, the highest positive bit pattern as radius and zero tyre widths go
        // through the corner and braking sums together. Nothing is asserted on the results; the
        // calls only have to come back.
        h.course.lines[2][1].slope_b = F{0xBF800000u};
        h.course.lines[2][1].radius = F{0x7FFFFFFFu};
        h.car.p.width = {F{}, F{}};
        ai_replan(h.car, h.course, h.wear);
        std::int8_t st = 0;
        h.at(10, st);
    }
    TireRecord t = b.car.p.tire[0];
    t.curve_a.n = 3;
    t.curve_a.x[0] = from_host(7);
    EXPECT_EQ(tyre_surface_word(t, 15).bits, t.mu[15].bits);
    // Surface numbers beyond the table index the record word by word, and the integer count is
    // returned as raw bits, hence 3u and not the float 3.
    EXPECT_EQ(tyre_surface_word(t, 16).bits, 3u) << "the first curve's count sits at the first word past mu";
    EXPECT_EQ(tyre_surface_word(t, 17).bits, 0u);
    EXPECT_EQ(tyre_surface_word(t, 19).bits, t.curve_a.x[0].bits);
    EXPECT_EQ(tyre_surface_word(t, 80).bits, t.brake_peak.bits);
    EXPECT_EQ(tyre_surface_word(t, 107).bits, 0u);
}

TEST(CornerSpeed, LookaheadAtStandstillIsTheMinimum) {
    Driver d;
    d.look_min = from_host(8);
    d.look_max = from_host(40);
    d.look_speed = from_host(0.05f);
    EXPECT_EQ(ai_lookahead(d, F{}).bits, d.look_min.bits);
    EXPECT_EQ(ai_lookahead(d, from_host(-3)).bits, d.look_min.bits);
    // 0.05 * 10 is 0.5, half of the way from 8 to 40, so 24. At 30 m/s the product is 1.5 and the
    // maximum applies.
    EXPECT_FLOAT_EQ(ee::to_host(ai_lookahead(d, from_host(10))), 24.0f);
    EXPECT_EQ(ai_lookahead(d, from_host(30)).bits, d.look_max.bits);
}

// A computer car on a straight line along -y (sections at 0, 1000 and 2000 m, the next one
// straight) that drives toward a zone from 600 m, 400 m long; braking grip 2 g.
struct StopCase {
    BrakeCase b{0};
    StopZone zone;

    StopCase() {
        for (AiPoint& p : b.course.lines[2]) {
            p.flags[0] = 0;
            // z has to take the old x before the next statement overwrites it.
            p.z = neg(p.x);
            p.x = from_host(5);
        }
        // With no corner ahead, any braking seen in these tests comes from the zone.
        b.car.ai.next_kind = 0;
        b.car.emulation.overrides[static_cast<std::size_t>(Rule::ai_braking)] = 3;
        b.car.control = 2;
        b.car.laps = 1;
        b.car.rank = 1;
        b.car.index = 3;
        b.car.pos.x = from_host(5);
        zone.active = 1;
        zone.start = from_host(650);
        zone.length = from_host(400);
        zone.cars = 4;
    }

    // The braking with the car `before` metres short of distance d.
    F at(float d, float before) {
        // Sets the course distance and the position together so that both measure the same gap.
        // The car member itself is changed, including mode and stop, so tests that call this twice
        // restore the car in between.
        b.car.f3e4 = from_host(d - before);
        b.car.pos.y = neg(b.car.f3e4);
        return ai_braking(b.car, b.course, b.wear, &zone, strip().query.get());
    }
};

TEST(CornerSpeed, AStopZoneBrakesTheCarToItsPlaceByRank) {
    const double w = 30.0 * 30.0 / (2.0 * 9.8);
    struct Row {
        int rank;
        float place;
    };
    for (const Row r : {Row{1, 950}, Row{2, 950}, Row{3, 850}, Row{5, 750}, Row{7, 650}, Row{9, 950}, Row{0, 950},
                        Row{-1, 650}}) {
        StopCase c;
        c.b.car.rank = static_cast<std::int8_t>(r.rank);
        Car start = c.b.car;
        // The entry is already written here, with braking still 60 m away: placing the car depends
        // on the zone and the lap, not on the braking distance.
        EXPECT_EQ(c.at(r.place, static_cast<float>(w + 60)).bits, one.bits) << r.rank;
        EXPECT_EQ(c.b.car.ai.status, 0) << r.rank;
        EXPECT_EQ(c.b.car.ai.stop, 0) << r.rank;
        EXPECT_FLOAT_EQ(ee::to_host(c.zone.x[3]), 5.0f) << r.rank;
        EXPECT_NEAR(ee::to_host(c.zone.y[3]), -r.place, 1e-3) << r.rank;
        EXPECT_NEAR(ee::to_host(c.zone.distance[3]), std::fmod(r.place, 100.0f), 1e-2) << "the query's distance";
        c.b.car = start;
        c.at(r.place, static_cast<float>(w + 40));
        EXPECT_EQ(c.b.car.ai.status, 1) << "within 50 m of the braking point";
        c.b.car = start;
        c.at(r.place, static_cast<float>(w - 1));
        EXPECT_EQ(c.b.car.ai.status, 2) << r.rank;
        EXPECT_EQ(c.b.car.ai.stop, 1) << r.rank;
        EXPECT_EQ(c.b.car.ai.mode, 3) << "braking from a straight";
    }
}

TEST(CornerSpeed, AStopZoneOnlyTakesComputerCarsPastTheirZoneLap) {
    struct Row {
        const char* what;
        void (*change)(StopCase&);
        bool stops;
        // At 30 m/s braking takes 45.9 m, so 20 m short the car must brake at once if the zone
        // takes it; -20 puts it behind the place.
        float before = 20; // metres short of the place at 950
    };
    const Row rows[] = {
        {"as set", [](StopCase&) {}, true},
        {"pad car", [](StopCase& c) { c.b.car.control = 0; }, false},
        {"pad car with a driver kind", [](StopCase& c) { c.b.car.control = 0, c.b.car.driver_kind = 5; }, true},
        {"computer with pad display", [](StopCase& c) { c.b.car.control = 1; }, true},
        {"lap not above the lap byte", [](StopCase& c) { c.zone.stops[3] = 1; }, false},
        {"lap byte of index & 31", [](StopCase& c) { c.b.car.index = 35, c.zone.stops[3] = 1; }, false},
        {"already stopping", [](StopCase& c) { c.b.car.ai.stop = 1; }, false},
        {"zone of another kind", [](StopCase& c) { c.zone.active = 2; }, false},
        {"rule 45 before release 3", [](StopCase& c) { c.b.car.emulation.overrides[static_cast<std::size_t>(Rule::ai_braking)] = 2; }, false},
        {"already past the point", [](StopCase&) {}, false, -20},
    };
    for (const Row& r : rows) {
        StopCase c;
        r.change(c);
        const StopZone before = c.zone;
        c.at(950, r.before);
        ASSERT_EQ(c.b.car.ai.next, 1) << r.what;
        EXPECT_EQ(!(c.zone == before), r.stops) << r.what;
        EXPECT_EQ(c.b.car.ai.status == 2, r.stops) << r.what;
        if (r.stops) {
            EXPECT_EQ(c.b.car.ai.stop, 1) << r.what;
        }
    }
}

TEST(CornerSpeed, AStopIndexBeyondTheZonesCountPlansToTheNextSectionsPoint) {
    // At 35 m/s the braking distance is 62.5 m: 20 m short of the place at 950 is 70 m from
    // the next section's point at 1000, 5 m short 55 m.
    for (int index : {3, 4, 31, 32, 200}) {
        // The zone counts four cars, so index 3 is the last with an entry of its own and 4 the
        // first without; 31, 32 and 200 lie further out, with 200 reading lap byte 8.
        const bool own = index == 3;
        StopCase c;
        c.b.car.speed = from_host(35);
        c.b.car.index = static_cast<std::uint8_t>(index);
        c.zone.stops[static_cast<std::size_t>(index & 31)] = 0;
        const StopZone before = c.zone;
        const Car start = c.b.car;
        c.at(950, 20);
        EXPECT_EQ(c.b.car.ai.stop, own ? 1 : 0) << index;
        EXPECT_EQ(c.zone == before, !own) << index;
        c.b.car = start;
        c.at(950, 5);
        EXPECT_EQ(c.b.car.ai.stop, 1) << index;
        EXPECT_EQ(c.b.car.ai.status, 2) << index;
    }
    StopCase counted;
    counted.zone.cars = 40;
    counted.b.car.speed = from_host(35);
    // Index 33 is under the count of 40 but over the 32 entries, and reads lap byte 1.
    counted.b.car.index = 33;
    counted.zone.stops[1] = 0;
    const StopZone before = counted.zone;
    counted.at(950, 5);
    EXPECT_EQ(counted.b.car.ai.stop, 1);
    EXPECT_EQ(counted.zone, before) << "a count above 32 still writes no entry past the 32nd";
}

TEST(CornerSpeed, StopPlacesAroundTheLapEndAndBeforeTheFirstSection) {
    struct Row {
        int next;
        float f3e4, place;
        bool applies;
    };
    // Sections start at 100, 1000 and 2000; the zone's length is 0, so the place is its start.
    const Row rows[] = {
        {3, 2500, 2800, true},  {3, 2900, 2800, false}, {3, 2500, 50, true}, {3, 2990, 50, true},
        {0, 20, 50, true},      {0, 60, 50, false},     {0, 20, 150, false}, {1, 150, 200, true},
        {1, 500, 1000, true},   {2, 1000, 1000, false}, {2, 1500, 900, false}, {2, 1500, 1800, true},
        {2, 1200, 2000, true},  {2, 1500, 2001, false},
    };
    for (const Row& r : rows) {
        StopCase c;
        c.b.course.lines[2][0].distance = from_host(100);
        c.zone.start = from_host(r.place);
        c.zone.length = F{};
        c.b.car.ai.next = static_cast<std::uint8_t>(r.next);
        c.b.car.f3e4 = from_host(r.f3e4);
        c.b.car.pos.y = neg(c.b.car.f3e4);
        const StopZone before = c.zone;
        ai_braking(c.b.car, c.b.course, c.b.wear, &c.zone, strip().query.get());
        // Confirms that the row's `next` survived the place step, so each row tests the branch it
        // was written for.
        ASSERT_EQ(c.b.car.ai.next, r.next) << "the place stays";
        EXPECT_EQ(!(c.zone == before), r.applies) << r.next << " " << r.f3e4 << " " << r.place;
    }
}

} // namespace
