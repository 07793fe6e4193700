/*
 * Checks the Forelap driving laws bit for bit against slow transcriptions, then against worked
 * cases. Each plain_ function repeats a law with its console operations spelled out, which pins
 * their order and rounding. The random tests give the law and its transcription equal cars and
 * compare the returned bits and the stored car image. World owns the course, tables and car part
 * that a Step points to. Helpers such as begin, resolve, lane_left, lane_right and evaluate are
 * called by the transcriptions too, so these comparisons cover the logic around them. A hashed
 * four-car run closes the file.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/ai/forelap_laws.h"

#include "engine/base/ee_math.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_driver.h"
#include "game/sim/ai/forelap_step.h"
#include "game/sim/ai/shared_laws.h"
#include "game/sim/forelap/forelap.h"
#include "tests/support/case_name.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kelv::sim::ai::forelap {
namespace {

namespace ee = torv::ee;
namespace plain = kelv::test::plain;
using torv::sim::exact::AiCourse;
using torv::sim::exact::AiPoint;
using torv::sim::exact::Car;

F f(float v) { return ee::from_host(v); }
F n(int v) { return ee::from_int(v, ee::Round::toward_zero); }
using torv::ee::constants::kOne;
constexpr F kZero = 0u;

// A course of five lines along +z: line 6 the racing line at x 0, 1 and 2 the lanes at -3 and
// +3, 3 the pit lane at 6 and 4 the pit box at 8; every line has a point each 50 m of a
// 400 m lap, line 6's fourth point starting an arc.
AiCourse test_course() {
    AiCourse c;
    c.course_length = f(400.0f);
    c.present = true;
    for (auto& row : c.fallback) row.fill(255);
    for (std::size_t k = 0; k < 8; ++k) {
        c.fallback[k][0] = static_cast<std::uint8_t>(k);
        c.fallback[k][1] = 6;
    }
    const std::pair<int, float> lines[] = {{6, 0.0f}, {1, -3.0f}, {2, 3.0f}, {3, 6.0f}, {4, 8.0f}};
    for (auto [line, x] : lines) {
        for (int k = 0; k < 8; ++k) {
            AiPoint p;
            p.x = f(x);
            p.z = f(50.0f * static_cast<float>(k));
            // The pit box's distances run on past the lap, as the course measuring leaves them.
            p.distance = line == 4 ? f(400.0f + 50.0f * static_cast<float>(k)) : p.z;
            p.heading = kZero;
            if (line == 6 && k == 3) {
                p.flags[0] = 1;
                p.radius = f(60.0f);
                // The byte is read back as signed: -10 lowers the corner speed by 10 × 0.2778 =
                // 2.78 m/s.
                p.flags[2] = static_cast<std::uint8_t>(-10);
            }
            p.surface = static_cast<std::uint8_t>(k & 3);
            // At point 3, the arc, slope_a is zero and leaves the braking distance alone. slope_b
            // is -0.03 there, which against the positive radius divides the reach by about 0.97
            // and so raises the corner speed a little.
            p.slope_a = f(0.02f * static_cast<float>(k - 3));
            p.slope_b = f(-0.01f * static_cast<float>(k));
            c.lines[static_cast<std::size_t>(line)].push_back(p);
        }
    }
    return c;
}

// A car on line 6 at 40 m going 20 m/s along +z with plain driver figures.
Car test_car() {
    Car car{};
    car.dt = F{0x3C888889u};
    car.speed = f(20.0f);
    // The car's pos.y and vel.y correspond to the course's z, and pos.z is the height. The
    // course's x is pos.x.
    car.vel.y = f(20.0f);
    car.f3e4 = f(40.0f);
    car.pos.y = f(40.0f);
    car.p.top_speed = f(60.0f);
    car.p.weight = f(1200.0f);
    car.p.xe54 = f(600.0f);
    car.p.xe58 = f(650.0f);
    car.p.brake_coef = f(0.001f);
    car.p.cam_offset = {f(1.1f), f(0.9f)};
    car.torque_wot = f(300.0f);
    car.torque_friction = f(-40.0f);
    for (std::size_t t = 0; t < 6; ++t) {
        auto& b = car.p.tire[t];
        // Grip differs from block to block and mu from surface to surface, so reading the wrong
        // block or the wrong surface changes the result.
        b.grip = f(1.0f + 0.05f * static_cast<float>(t));
        for (std::size_t k = 0; k < 16; ++k) b.mu[k] = f(0.9f + 0.01f * static_cast<float>(k));
        b.peak_slip = f(0.12f);
        b.brake_peak = f(1.3f);
        b.load_curve.n = 3;
        b.load_curve.x = {f(0.5f), f(1.0f), f(1.5f), f(2.0f)};
        b.load_curve.y = {f(1.1f), f(1.0f), f(0.9f), f(0.8f)};
    }
    // The map repeats after six entries: index 19, which is surface 3 with axle code 1, gives
    // block 19 % 6 = 1.
    for (std::size_t k = 0; k < 32; ++k) car.p.tire_index[k] = static_cast<std::uint8_t>(k % 6);
    for (auto& w : car.w) w.wear_grip = f(0.95f);
    auto& ai = car.ai;
    ai.line = 6;
    ai.prev_line = 6;
    // Factors of 1 leave the results unscaled, so a test can change a single one and see its
    // effect alone.
    ai.brake_factor = kOne;
    ai.speed_scale = kOne;
    ai.throttle_scale = kOne;
    ai.front_weight = f(0.5f);
    ai.downforce = f(0.0004f);
    // With these figures 20 m/s gives 0.02 × 20 = 0.4 of the span, a look-ahead of 10 + 0.4 × 30 =
    // 22 m. The maximum of 40 m is reached at 50 m/s.
    ai.look_speed = f(0.02f);
    ai.look_min = f(10.0f);
    ai.look_max = f(40.0f);
    ai.steer_rate = f(2.0f);
    ai.yaw_gain = f(0.5f);
    ai.pit_speed = f(16.666666f);
    ai.v_cur = car.p.top_speed;
    ai.v_next = car.p.top_speed;
    return car;
}

struct World {
    AiCourse course = test_course();
    DriverTables tables;
    kelv::sim::forelap::CarPart part;
    // The Step holds pointers into this World, so the World must outlive it, and later edits to
    // the course, tables or part show through a Step already handed out. Clock, settings and the
    // blocked flags belong to the Step itself.
    Step step() const {
        Step s;
        s.course = &course;
        s.tables = &tables;
        s.part = &part;
        return s;
    }
};

// ---- Plain transcriptions, one console operation a line ----

const torv::sim::exact::TireRecord& plain_tire(const Car& car, const rules::WheelLayout& l, int wheel, int surface) {
    // The map index is the surface plus 16 times the wheel's axle code, and a wheel beyond the
    // count uses the surface alone. An index outside 0 to 31 gives compound 0, while a compound
    // above 5 is cut to 5. For example surface 12 with axle code 1 reads entry 28.
    int b = 0;
    if (wheel < l.wheel_count()) b = 16 * l.bytes[static_cast<std::size_t>(19 + wheel)];
    const int at = surface + b;
    int compound = 0;
    if (at >= 0 && at <= 31) compound = car.p.tire_index[static_cast<std::size_t>(at)];
    if (compound > 5) compound = 5;
    return car.p.tire[static_cast<std::size_t>(compound)];
}

// Gives the speed at which the tyres hold point p's radius, kept between 5.56 m/s and the car's
// top speed. An empty line answers the top speed. For a line with points p must be a valid index,
// as it is not checked here.
F plain_corner_speed(const Car& car, const Step& s, int p) {
    const auto& pts = s.course->lines[static_cast<std::size_t>(car.ai.line & 7)];
    if (pts.empty()) return car.p.top_speed;
    const AiPoint& pt = pts[static_cast<std::size_t>(p)];
    // The surface indexes the 16 mu values directly, so it has to lie within 0 to 15.
    // random_course draws it from that range.
    const int surface = static_cast<std::int8_t>(pt.surface);
    const auto& l = s.part->layout;
    const auto& front = plain_tire(car, l, l.bytes[11] & 3, surface);
    const auto& rear = plain_tire(car, l, l.bytes[12] & 3, surface);
    const F kf = front.mu[static_cast<std::size_t>(surface)];
    const F kr = rear.mu[static_cast<std::size_t>(surface)];
    const F w = car.ai.front_weight;
    // The grouping of these products is part of the law. Another grouping is equal in exact
    // arithmetic but can round to different bits.
    const F wk = ee::mul(w, kf);
    const F Fs = ee::mul(wk, front.grip);
    const F rw = ee::sub(kOne, w);
    const F rk = ee::mul(rw, kr);
    const F Rs = ee::mul(rear.grip, rk);
    F G = ee::add(Fs, Rs);
    // With wear on and bit 0x10 clear, the grip is rebuilt wheel by wheel as wear × axle share ×
    // 0.5. The low bit of the layout byte picks front or rear. Four wheels, two to an axle, with a
    // wear grip of 0.95 give 0.95 times the unworn sum.
    if (!plain::zero(F{s.settings[6]}) && (car.x535 & 0x10) == 0) {
        G = kZero;
        for (int i = 0; i < l.wheel_count(); ++i) {
            const F share = (l.bytes[static_cast<std::size_t>(19 + i)] & 1) == 0 ? Fs : Rs;
            const F g = ee::mul(car.w[static_cast<std::size_t>(i)].wear_grip, share);
            const F h = ee::mul(g, F{0x3F000000u});
            G = ee::add(G, h);
        }
    }
    const F r = pt.radius;
    const F b = pt.slope_b;
    F X;
    // Only a slope_b whose sign is opposite to the radius changes the reach. With a reach of 20
    // and a slope_b of -0.5 the divisor is 1 - 0.479 = 0.521, giving about 38.4. The other branch
    // mirrors this for negative radii.
    if (plain::ge(r, kZero)) {
        X = ee::mul(G, r);
        if (plain::lt(b, kZero)) {
            const F sb = ee::sin(b);
            const F q = ee::add(kOne, sb);
            X = ee::div(X, q);
        }
    } else {
        X = ee::mul(G, plain::absval(r));
        if (plain::gt(b, kZero)) {
            const F sb = ee::sin(b);
            const F q = ee::sub(kOne, sb);
            X = ee::div(X, q);
        }
    }
    // Downforce depends on the speed being sought, so the speed is refined in a fixed three
    // passes. For X = 60 and a downforce of 0.0004 the values are 7.746, 7.838 and 7.841. The
    // count is part of the result, since a fourth pass could change the last bits.
    F M = kOne;
    F v = kZero;
    for (int k = 0; k < 3; ++k) {
        const F xm = ee::mul(X, M);
        v = ee::sqrt(xm);
        const F dv = ee::mul(car.ai.downforce, v);
        const F dvv = ee::mul(dv, v);
        M = ee::add(kOne, dvv);
    }
    const F o1 = n(static_cast<std::int8_t>(pt.flags[2]));
    const F o2 = ee::mul(o1, F{0x3E8E38E3u});
    const F o = ee::add(car.ai.speed_offset, o2);
    const F vu = ee::mul(v, car.ai.speed_scale);
    const F sp = ee::add(vu, o);
    // The upper limit is tested before the lower one, and both limits replace the sum after the
    // scale and the two offsets have been applied.
    if (plain::lt(car.p.top_speed, sp)) return car.p.top_speed;
    if (plain::lt(sp, F{0x40B1C71Bu})) return F{0x40B1C71Bu};
    return sp;
}

// Moves the plan one segment on: what was ahead becomes current, then the point at next supplies
// the new kind and speed ahead. The two copies must come first, because next_kind and v_next are
// overwritten below.
void plain_next_segment(Car& car, const Step& s) {
    const auto& pts = s.course->lines[static_cast<std::size_t>(car.ai.line & 7)];
    const int cnt = static_cast<int>(pts.size());
    car.ai.mode = car.ai.next_kind;
    car.ai.v_cur = car.ai.v_next;
    int k = car.ai.next;
    // An index equal to the count means that the last point has been passed. The last point is
    // then read again, not the first one.
    if (k == cnt) k = cnt - 1;
    const int m = pts[static_cast<std::size_t>(k)].flags[0];
    car.ai.next_kind = static_cast<std::uint8_t>(m);
    // A kind other than 0, 1 or 2 leaves v_next as it was. random_course also draws kind 3, so
    // this is covered.
    if (m == 0) car.ai.v_next = car.p.top_speed;
    if (m == 1 || m == 2) car.ai.v_next = plain_corner_speed(car, s, k);
}

// Rebuilds the plan from the car's distance alone. It first loads the segment behind the car as if
// it were ahead, then lets plain_next_segment shift it into the current place. An empty line keeps
// the old plan.
void plain_replan(Car& car, const Step& s) {
    const auto& pts = s.course->lines[static_cast<std::size_t>(car.ai.line & 7)];
    if (pts.empty()) return;
    const int cnt = static_cast<int>(pts.size());
    // The count stands for no point ahead. The comparison is strict, so a car exactly at a point's
    // distance is past it: 150 m gives index 4, not 3.
    int i = cnt;
    for (int k = 0; k < cnt; ++k)
        if (plain::lt(car.f3e4, pts[static_cast<std::size_t>(k)].distance)) {
            i = k;
            break;
        }
    car.ai.next = static_cast<std::uint8_t>(i);
    int p = (i - 1) % cnt;
    // With index 0 the segment behind belongs to the last point. C++ gives -1 for -1 % 8, so the
    // wrap has to be done by hand.
    if (p < 0) p = cnt - 1;
    const int m = pts[static_cast<std::size_t>(p)].flags[0];
    car.ai.next_kind = static_cast<std::uint8_t>(m);
    // Here a corner speed is worked out for every kind except 0, while plain_next_segment does so
    // for kinds 1 and 2.
    if (m != 0)
        car.ai.v_next = plain_corner_speed(car, s, p);
    else
        car.ai.v_next = car.p.top_speed;
    plain_next_segment(car, s);
}

bool plain_request_line(Car& car, const Step& s, int line) {
    const int r = resolve(*s.course, line);
    if (r == -1) return false;
    // The old line has to be saved before it is replaced, and the plan rebuilt after, since
    // plain_replan reads ai.line. A blend of 1 means that the aim still lies wholly on the old
    // line. This also runs when the line found is the present one.
    car.ai.prev_line = car.ai.line;
    car.ai.line = static_cast<std::uint8_t>(r);
    car.ai.blend = kOne;
    plain_replan(car, s);
    return true;
}

// Cuts the throttle for contact and picks another line to get round cars. It works on the status,
// index and throttle that plain_decide has just set, so it must come after braking and speed
// control.
void plain_traffic(Car& car, const Step& s) {
    auto& ai = car.ai;
    std::int8_t z[5];
    // The zone bytes are read as signed, so 0xF8 is -8: not zero, but not above 1 either.
    for (int k = 0; k < 5; ++k) z[k] = static_cast<std::int8_t>(ai.zone[static_cast<std::size_t>(k)]);
    // The countdown comes before the returns, so it also runs in the pit box and while a line
    // change is barred.
    if (ai.cooldown > 0) ai.cooldown = static_cast<std::int16_t>(ai.cooldown - 1);
    if (ai.line == 4) return;
    if (ai.line == 3) {
        const bool left = z[3] != 0 && z[1] != 0;
        const bool right = z[4] != 0 && z[2] != 0;
        if (left || right) {
            // In the pit lane a fast car with others on one side halves its throttle. Below 8.33
            // m/s the cooldown is raised by one instead, which cancels the countdown above: 5
            // becomes 4 and then 5 again.
            if (plain::ge(car.speed, F{0x41055554u}))
                ai.throttle = ee::mul(ai.throttle, F{0x3F000000u});
            else
                ai.cooldown = static_cast<std::int16_t>(ai.cooldown + 1);
        }
    }
    // Contact counts only once the cooldown has run out, so the steps after a line change are
    // driven without this throttle cut.
    F fc = kZero;
    if (ai.cooldown <= 0) fc = ai.contact;
    bool may = ai.line != 3;
    // Statuses 1, 2 and 5 bar a line change: near braking, braking, and an arc taken below full
    // throttle. Statuses 3 and 4 pass here but rule out one side further down.
    if (!(ai.status <= 0 || (ai.status > 2 && ai.status != 5))) may = false;
    if (!plain::le(ai.blend, kZero)) may = false;
    if (!may) {
        const F q = ee::sub(kOne, fc);
        ai.throttle = ee::mul(ai.throttle, q);
        return;
    }
    if (plain::gt(fc, kZero)) {
        int a = -1, b = -1;
        if (!(z[1] > 1)) a = lane_left(*s.course, ai.line, ai.next, car.f3e4);
        if (!(z[2] > 1)) b = lane_right(*s.course, ai.line, ai.next, car.f3e4);
        // The right lane is dropped as second choice when the status is 4. The value -1 stands for
        // no lane, here and in the lane searches.
        int w = b;
        if (b < 0 || ai.status == 4) w = -1;
        int choice;
        // Ahead of a kind 1 segment the left lane comes first, and ahead of kind 2 the right one.
        // Otherwise left is tried first unless the status is 3.
        if (ai.next_kind == 1) {
            choice = a;
            if (a < 0) choice = w;
        } else if (ai.next_kind == 2 && b >= 0) {
            choice = b;
        } else {
            choice = a;
            if (a < 0 || ai.status == 3) choice = w;
        }
        if (choice >= 0) {
            plain_request_line(car, s, choice);
            // At a step of 1/60 s, 180 steps are three seconds. Clearing fc as well means that a
            // car which changes line keeps its throttle in this step.
            ai.cooldown = 180;
            fc = kZero;
        }
    }
    const F q = ee::sub(kOne, fc);
    ai.throttle = ee::mul(ai.throttle, q);
    if (z[0] + z[1] + z[2] + z[3] + z[4] == 0) {
        plain_request_line(car, s, 6);
        return;
    }
    const bool left = z[3] != 0;
    const bool right = z[4] != 0;
    // With cars on one side alone, the car moves to the other side. This sets no cooldown, unlike
    // the change made for contact.
    if (left && !right && ai.status != 4) {
        const int r = lane_right(*s.course, ai.line, ai.next, car.f3e4);
        if (r != -1) plain_request_line(car, s, r);
    } else if (right && !left && ai.status != 3) {
        const int r = lane_left(*s.course, ai.line, ai.next, car.f3e4);
        if (r != -1) plain_request_line(car, s, r);
    }
}

// Returns the share of throttle allowed on the way to the next segment and records the stage in
// status: 0 free, 1 close to the braking point, 2 braking. It also keeps next in step with the
// car, so it has to run before anything that uses the index.
F plain_braking(Car& car, const Step& s) {
    car.ai.status = 0;
    if (car.ai.line == 4) return kOne;
    const auto& pts = s.course->lines[static_cast<std::size_t>(car.ai.line & 7)];
    if (pts.empty()) return kOne;
    const int cnt = static_cast<int>(pts.size());
    const F sd = car.f3e4;
    const F half = ee::mul(s.course->course_length, F{0x3F000000u});
    const int h = car.ai.next;
    int to = -1;
    // The index moves by at most one place a call, and each move shifts the plan. Half a lap tells
    // a lap-line crossing from an ordinary step: with index 8 of 8 and the car at 10 m of 400, the
    // lap has turned and the index becomes 0.
    if (h == 0 && plain::lt(half, sd)) to = cnt;
    else if (h < cnt && plain::ge(sd, pts[static_cast<std::size_t>(h)].distance)) to = h + 1;
    else if (h == cnt && plain::lt(sd, half)) to = 0;
    else if (h != 0 && h <= cnt && plain::lt(sd, pts[static_cast<std::size_t>(h - 1)].distance)) to = h - 1;
    if (to >= 0) {
        car.ai.next = static_cast<std::uint8_t>(to);
        plain_next_segment(car, s);
    }
    // Past the last point the target is point 0, the first of the next lap.
    const int bp = car.ai.next >= cnt ? 0 : car.ai.next;
    const AiPoint& pt = pts[static_cast<std::size_t>(bp)];
    F result = kOne;
    // Once braking has begun, the mode stays 3 or 4 until the index shifts, and the distance is
    // not worked out again.
    if (car.ai.mode == 3 || car.ai.mode == 4) {
        car.ai.status = 2;
    } else if (car.ai.next_kind != 0 && plain::lt(car.ai.v_next, car.speed)) {
        const F fac = car.ai.brake_factor;
        const auto& l = s.part->layout;
        const int surface = static_cast<std::int8_t>(pt.surface);
        const auto& tb = plain_tire(car, l, l.bytes[11] & 3, surface);
        F g = tb.mu[static_cast<std::size_t>(surface & 15)];
        const F load = (l.bytes[15] & 1) == 0 ? car.p.xe54 : car.p.xe58;
        // The curve gives a grip factor for half the car's weight over the reference load. The
        // test car has 600 / 600 = 1, where its curve gives 1. A count of zero or less leaves the
        // grip alone.
        if (tb.load_curve.n > 0) {
            const F wh = ee::mul(car.p.weight, F{0x3F000000u});
            const F ratio = ee::div(wh, load);
            const auto used = static_cast<std::int16_t>(std::min<int>(tb.load_curve.n, 4));
            const F lf = torv::sim::exact::lookup_bisect(used, tb.load_curve.x.data(), tb.load_curve.y.data(), ratio);
            g = ee::mul(g, lf);
        }
        const F ge = ee::mul(g, tb.brake_peak);
        F D = ee::mul(ge, car.p.cam_offset[0]);
        // The average covers the wheels whose layout byte is above 0, and with no such wheel the
        // grip stays. Unlike the corner speed, this does not ask the wear setting.
        if ((car.x535 & 0x10) == 0) {
            F sum = kZero;
            int c = 0;
            for (int i = 0; i < l.wheel_count(); ++i) {
                if (static_cast<std::int8_t>(l.bytes[static_cast<std::size_t>(43 + i)]) > 0) {
                    sum = ee::add(sum, car.w[static_cast<std::size_t>(i)].wear_grip);
                    ++c;
                }
            }
            if (c != 0) {
                const F ds = ee::mul(D, sum);
                D = ee::div(ds, n(c));
            }
        }
        const F v = car.speed;
        const F E = car.ai.v_next;
        const F a1 = ee::mul(car.ai.downforce, v);
        const F a2 = ee::mul(a1, v);
        const F A = ee::add(kOne, a2);
        const F b1 = ee::mul(car.ai.downforce, E);
        const F b2 = ee::mul(b1, E);
        const F B = ee::add(kOne, b2);
        // This builds the distance (v² - E²) / 2a. The deceleration is the grip times 9.8 and the
        // mean of the downforce factors at both speeds. The halving forms that mean and the
        // doubling supplies the 2. From 30 to 20 m/s the upper part is 50 × 10 = 500.
        const F n1 = ee::mul(D, F{0x411CCCCCu});
        const F n2 = ee::add(A, B);
        const F n3 = ee::mul(n1, n2);
        const F n4 = ee::mul(n3, F{0x3F000000u});
        const F N = ee::mul(n4, F{0x40000000u});
        F k = ee::div(kOne, N);
        // brake_coef is the least value of 1 / 2a, so strong grip cannot shorten the distance
        // below it.
        if (plain::lt(k, car.p.brake_coef)) k = car.p.brake_coef;
        const F d1 = ee::add(v, E);
        const F d2 = ee::sub(v, E);
        const F d3 = ee::mul(d1, d2);
        const F sp = ee::sin(pt.slope_a);
        const F d4 = ee::sub(kOne, sp);
        const F d5 = ee::mul(k, d4);
        F d = ee::mul(d3, d5);
        if (plain::zero(d)) d = kZero;
        const auto& rb = car.emulation;
        // The point's percentage is applied in double precision and then narrowed, under the car's
        // own arithmetic rules. The byte is signed: 25 gives 1.25 and -50 gives 0.5.
        const auto w1 = torv::sim::exact::widen(rb, n(static_cast<std::int8_t>(pt.flags[1])));
        const auto w2 = torv::sim::exact::mul(rb, w1, ee::D{0x3F847AE147AE147Bull});
        const auto w3 = torv::sim::exact::add(rb, w2, ee::D{0x3FF0000000000000ull});
        F fb = torv::sim::exact::narrow(rb, w3);
        if (plain::le(fb, kZero) || plain::lt(fb, F{0x3DCCCCCCu})) fb = F{0x3DCCCCCCu};
        d = ee::mul(d, fb);
        // A factor below 1 shortens the distance. One above 1 leaves it as it is and acts through
        // the lift margin below.
        if (plain::lt(fac, kOne)) d = ee::mul(d, fac);
        // The contact margin is added after the factors, so it remains even when the factor has
        // made the distance zero. It needs a cooldown of exactly 0, whereas plain_traffic accepts
        // zero or less.
        if (car.ai.cooldown == 0 && plain::gt(car.ai.contact, kZero)) {
            const F c1 = ee::mul(car.ai.contact, F{0x41900000u});
            const F c2 = ee::add(c1, F{0x40000000u});
            d = ee::add(d, c2);
        }
        // The gap is the straight line from the car to the point, not the difference of distances
        // along the line, so a car beside its line sees a longer gap.
        const F dx = ee::sub(pt.x, car.pos.x);
        const F dz = ee::sub(pt.z, car.pos.y);
        const F dx2 = ee::mul(dx, dx);
        const F dz2 = ee::mul(dz, dz);
        const F t2 = ee::add(dx2, dz2);
        const F t = ee::sqrt(t2);
        if (plain::lt(d, t)) {
            // With d = 16 m, a factor of 2 and a gap of 25 m, the margin m is 16 m and r is 9 m,
            // so the throttle ceiling is 9 / 16 = 0.56. It falls towards zero as the braking point
            // nears.
            F m = kZero;
            if (plain::gt(fac, kOne)) {
                const F f1 = ee::sub(fac, kOne);
                m = ee::mul(d, f1);
            }
            const F r = ee::sub(t, d);
            const F m25 = ee::add(m, F{0x41C80000u});
            if (plain::lt(r, m25)) car.ai.status = 1;
            if (plain::gt(m, kZero) && plain::lt(r, m)) result = ee::div(r, m);
        } else {
            // Braking out of an arc becomes mode 4 and braking on a straight becomes mode 3.
            // plain_decide holds the speed more softly in mode 4, with a gain of -1 instead of -2.
            car.ai.mode = car.ai.mode != 0 ? 4 : 3;
            car.ai.status = 2;
        }
    }
    // The throttle scale below is not applied in the pit lane.
    if (car.ai.line == 3) return result;
    const F z = car.ai.throttle_scale;
    const F T = ee::add(car.torque_wot, car.torque_friction);
    // A scale below 1 is meant for the engine's torque, not for the friction, so the pedal share
    // is worked out from both. A zero torque sum would make the divisor zero and takes the plain
    // product instead.
    if (plain::lt(z, kOne) && !plain::zero(T)) {
        const F zw = ee::mul(z, car.torque_wot);
        const F zs = ee::add(zw, car.torque_friction);
        const F q = ee::div(zs, T);
        return ee::mul(result, q);
    }
    return ee::mul(result, z);
}

// A base throttle c plus a gain times the speed error, where u is the speed and v the target. The
// error is limited to 2.78 m/s either way before the gain, and the result to 0 to 1 after it.
F plain_throttle_for(F u, F v, F c, F k) {
    F e = ee::sub(u, v);
    if (plain::lt(e, F{0xC031C71Bu})) e = F{0xC031C71Bu};
    if (plain::gt(e, F{0x4031C71Bu})) e = F{0x4031C71Bu};
    const F ke = ee::mul(k, e);
    const F t = ee::add(c, ke);
    if (plain::zero(t)) return t;
    if (plain::lt(t, kZero)) return kZero;
    if (plain::gt(t, kOne)) return kOne;
    return t;
}

// The distance grows in proportion to speed between the two limits. Nothing requires look_max to
// be the larger: the random drivers also have it below look_min, and the distance then shrinks as
// speed rises.
F plain_lookahead(const torv::sim::exact::Driver& d, F v) {
    if (plain::le(v, kZero)) return d.look_min;
    const F q = ee::mul(d.look_speed, v);
    if (plain::ge(q, kOne)) return d.look_max;
    const F span = ee::sub(d.look_max, d.look_min);
    const F qs = ee::mul(q, span);
    return ee::add(d.look_min, qs);
}

F plain_speed_control(Car& car, F vt, F k) {
    // The aim is 0.56 m/s below the speed asked for, and the throttle is 0.75 when the car is
    // exactly at that aim.
    const F v = ee::sub(vt, F{0x3F0E38E3u});
    const F t = plain_throttle_for(car.speed, v, F{0x3F400000u}, k);
    car.ai.throttle = t;
    F c = vt;
    // While braking, the brake comes on above the target itself; otherwise the car may exceed it
    // by 5.56 m/s first. For a target of 20 m/s and a gain of -0.5 the throttle is zero from 20.94
    // m/s, and the car coasts up to 25.56.
    if (car.ai.mode != 3 && car.ai.mode != 4) c = ee::add(vt, F{0x40B1C71Bu});
    if (plain::eq(t, kOne)) return t;
    // A partial throttle sets the shift lock to 12, whereas full throttle has already returned and
    // leaves the lock alone. The brake is applied only when the throttle is zero.
    if (!plain::zero(t))
        car.ai.shift_lock = 12;
    else if (plain::lt(c, car.speed))
        car.ai.brake = kOne;
    return t;
}

int plain_place(const AiCourse& c, int line, int hint, F d, F& x, F& z, F& y) {
    if (line == 4) return evaluate_stop(c, d, x, z, y);
    return evaluate(c, line, hint, d, x, z, y);
}

// Finds the aim point on a line as an offset from the car and returns the look-ahead it ended
// with, so that the search on the previous line can start from the same distance.
F plain_target(const Car& car, const AiCourse& c, int line, int hint, F ahead, F& dx, F& dz) {
    F x = car.pos.x;
    F z = car.pos.y;
    F y = car.pos.z;
    for (int pass = 1; pass <= 10; ++pass) {
        const F d = ee::add(car.f3e4, ahead);
        plain_place(c, line, hint, d, x, z, y);
        dx = ee::sub(x, car.pos.x);
        dz = ee::sub(z, car.pos.y);
        const F xx = ee::mul(dx, dx);
        const F zz = ee::mul(dz, dz);
        const F rr = ee::add(xx, zz);
        const F r = ee::sqrt(rr);
        // A target closer than 5 m would make the angle jumpy, so the look-ahead grows by 1 m a
        // pass. The tenth pass takes what it has and adds nothing.
        if (plain::gt(r, F{0x409FFFFFu}) && !plain::zero(r)) break;
        if (pass == 10) break;
        ahead = ee::add(ahead, kOne);
    }
    return ahead;
}

// The line's direction at a distance, taken from two points on it. The second point moves on by
// 0.5 m a pass until it is more than 0.2 m from the first, for at most 5 m. The first point is
// handed back through x, z and y.
F plain_line_heading(const AiCourse& c, int line, int hint, F sd, F& x, F& z, F& y) {
    plain_place(c, line, hint, sd, x, z, y);
    F bx = x;
    F bz = z;
    F by = y;
    F d = sd;
    F cx = kZero;
    F cz = kZero;
    for (int pass = 1; pass <= 10; ++pass) {
        d = ee::add(d, F{0x3F000000u});
        plain_place(c, line, hint, d, bx, bz, by);
        cx = ee::sub(bx, x);
        cz = ee::sub(bz, z);
        const F xx = ee::mul(cx, cx);
        const F zz = ee::mul(cz, cz);
        const F rr = ee::add(xx, zz);
        const F r = ee::sqrt(rr);
        if (plain::gt(r, F{0x3E4CCCCBu}) && !plain::zero(r)) break;
    }
    // A heading of 0 points along +z and grows towards -x, hence the negated x difference. The aim
    // in plain_decide uses the same convention.
    return torv::sim::exact::atan2(c.behaviour, plain::neg(cx), cz);
}

void plain_steer(Car& car, F t) {
    const F step = ee::mul(car.ai.steer_rate, car.dt);
    if (plain::lt(car.ai.steer, t)) {
        const F up = ee::add(car.ai.steer, step);
        car.ai.steer = plain::lt(up, t) ? up : t;
    } else if (plain::lt(t, car.ai.steer)) {
        const F down = ee::sub(car.ai.steer, step);
        car.ai.steer = plain::gt(down, t) ? down : t;
    }
}

// Brings the car to rest: throttle off, wheels towards st, and the brake held until the car
// stands. It then marks the driver as kind 8.
void plain_stop(Car& car, F st) {
    begin(car);
    plain_steer(car, st);
    car.ai.throttle = kZero;
    const F vx = ee::mul(car.vel.x, car.vel.x);
    const F vy = ee::mul(car.vel.y, car.vel.y);
    const F vz = ee::mul(car.vel.z, car.vel.z);
    const F v = ee::sqrt(ee::add(ee::add(vx, vy), vz));
    const F wy = ee::mul(car.yaw_rate, car.yaw_rate);
    const F wr = ee::mul(car.roll_rate, car.roll_rate);
    const F wp = ee::mul(car.pitch_rate, car.pitch_rate);
    const F w = ee::sqrt(ee::add(ee::add(wy, wr), wp));
    // The car counts as standing when its velocity is at most 0.069 m/s and its turning at most
    // 0.052 rad/s, both taken over three axes. A car exactly at a limit stands. Kind 6 brakes at
    // 0.2, the others at 0.5.
    if (plain::gt(v, F{0x3D8E38E2u}) || plain::gt(w, F{0x3D56774Du})) {
        car.ai.brake = car.driver_kind == 6 ? F{0x3E4CCCCCu} : F{0x3F000000u};
    } else {
        car.ai.brake = kZero;
        car.driver_kind = 8;
    }
}

void plain_decide(Car& car, const Step& s) {
    auto& ai = car.ai;
    begin(car);
    // Kind 7 does not follow a line any more, so it stops with straight wheels before any plan or
    // state is touched. Kind 6 still needs the steering worked out and branches off later.
    if (car.driver_kind == 7) {
        plain_stop(car, kZero);
        return;
    }
    // Braking comes first because it corrects next and sets the status, which the aim point, the
    // speed law and the traffic step all read. Its ceiling is held back until the throttle has
    // been chosen.
    const F cb = plain_braking(car, s);
    const F sh = ee::sin(car.heading);
    const F ch = ee::cos(car.heading);
    const F v = car.speed;
    // The clock runs at three ticks a millisecond, so t / 3 is in milliseconds and 6000 ticks are
    // two seconds.
    const int t = static_cast<int>(s.clock);
    F L;
    // The order of these cases decides: the driver kinds 3 and 4 come before the turning states,
    // and only the last case gets the start extension.
    if (car.driver_kind == 3) {
        L = f(5.0f);
    } else if (car.driver_kind == 4 && ai.pit_limit != 0) {
        L = plain::ge(v, F{0x41055554u}) ? f(20.0f) : f(5.0f);
    } else if (ai.state == 1) {
        L = f(10.0f);
    } else if (ai.state == 2) {
        L = f(40.0f);
    } else {
        L = plain_lookahead(ai, v);
        if (car.control != 2 || s.kind2_course) {
            if (t < 6000) {
                const F a = n(2000 - t / 3);
                const F b = ee::mul(a, f(40.0f));
                const F c = ee::div(b, f(2000.0f));
                L = ee::add(L, c);
            }
        } else {
            // At the start the car looks further ahead, and the extra fades out linearly. With a
            // start_window below 30 it is 200 m over five seconds: after 7500 ticks, which is 2500
            // ms, 2500 × 200 / 5000 = 100 m remain.
            const int A = s.start_window < 30 ? 5000 : 2000;
            if (t / 3 < A) {
                const F a = n(A - t / 3);
                if (s.start_window < 30) {
                    const F b = ee::mul(a, f(200.0f));
                    const F c = ee::div(b, f(5000.0f));
                    L = ee::add(L, c);
                } else {
                    const F b = ee::mul(a, f(40.0f));
                    const F c = ee::div(b, f(2000.0f));
                    L = ee::add(L, c);
                }
            }
        }
    }
    F tx = kZero;
    F tz = kZero;
    const F r = plain_target(car, *s.course, ai.line, ai.next, L, tx, tz);
    if (plain::gt(ai.blend, kZero)) {
        F px = kZero;
        F pz = kZero;
        // The previous line is sampled at the distance that sufficed on the new one, so the two
        // targets lie about equally far along the course.
        plain_target(car, *s.course, ai.prev_line, ai.next, r, px, pz);
        const F ex = ee::sub(px, tx);
        // At a blend of 1 the aim is the old line's target, at 0 the new one's. With the old
        // target at 0 m, the new one at 3 m and a blend of 0.25, the aim is 2.25 m.
        const F bx = ee::mul(ex, ai.blend);
        tx = ee::add(tx, bx);
        const F ez = ee::sub(pz, tz);
        const F bz = ee::mul(ez, ai.blend);
        tz = ee::add(tz, bz);
    }
    const F aim = torv::sim::exact::atan2(car.emulation, plain::neg(tx), tz);
    const F err = torv::sim::exact::angle_diff(aim, car.heading, car.emulation.follows(torv::sim::Rule::angle_wrap));
    const F ae = plain::absval(err);
    // Beyond this angle, 60 degrees, the car stops following its line and turns round. State 1
    // uses a tighter limit that depends on the speed.
    F Q = F{0x3F860A90u};
    if (ai.state == 1) {
        if (plain::ge(v, kZero)) {
            Q = F{0x3E32B8C1u};
        } else if (plain::le(v, F{0xC1055554u})) {
            Q = F{0x3F860A90u};
        } else {
            // The limit widens from 10 degrees at rest to 60 at 8.33 m/s backwards, so a car
            // reversing quickly gives up sooner. At half that speed it is 10 + 25 = 35 degrees.
            const F a = ee::mul(v, F{0x3F5F66F1u});
            const F b = ee::div(a, F{0x41055554u});
            Q = ee::sub(F{0x3E32B8C1u}, b);
        }
    }
    const bool follow = ai.state == 2 || plain::lt(ae, Q);
    bool speed_law = false, reverse = false, brake = false;
    if (follow) {
        // A car that should go forwards but rolls back faster than 0.56 m/s has to brake first.
        // The other branch does the same for a car that must reverse while still moving forwards.
        if (plain::le(v, F{0xBF0E38E3u}))
            brake = true;
        else
            speed_law = true;
    } else {
        if (plain::lt(v, F{0x3F0E38E4u}))
            reverse = true;
        else
            brake = true;
    }
    // The old state is kept so that one decision makes at most one change. follow and the pedal
    // choice come from the old state, while the steering and the speed law below already read the
    // new one.
    const int was = ai.state;
    if (was == 0) {
        if (plain::gt(ae, F{0x3FB2B8C1u})) ai.state = 2;
        else if (plain::gt(ae, F{0x3F490FD9u}) && s.rear_blocked != 0) ai.state = 2;
    } else if (was == 1) {
        if (plain::lt(ae, Q)) {
            ai.state = plain::gt(v, F{0x3F555554u}) ? 0 : 2;
        } else if (s.rear_blocked == 1) {
            ai.state = 2;
        }
    } else if (was == 2) {
        if (plain::le(ae, F{0x3F32B8C0u}) && plain::gt(v, F{0x41055554u})) {
            ai.state = 0;
        } else if (s.front_blocked == 1) {
            // Leaving state 2 for state 1 takes a blocked front and a large angle, either to the
            // aim point or between the line's direction and the car.
            F x = car.pos.x;
            F z = car.pos.y;
            F y = car.pos.z;
            const F hd = plain_line_heading(*s.course, ai.line, ai.next, car.f3e4, x, z, y);
            const F e = ee::sub(hd, car.heading);
            if (plain::gt(ae, F{0x3F860A90u}) || plain::ge(plain::absval(e), F{0x3F860A91u})) ai.state = 1;
        }
    }
    F S = kZero;
    F X = kZero;
    // Up to 0.56 m/s no steering angle is asked for.
    if (plain::le(plain::absval(v), F{0x3F0E38E3u})) {
        S = kZero;
    } else if (!follow) {
        // While turning round, the wheels take 1.5 times the error up to 30 degrees. The pieces
        // meet, since 20 degrees × 1.5 is 30.
        if (plain::lt(err, F{0xBEB2B8C1u}))
            S = F{0xBF060A90u};
        else if (plain::gt(err, F{0x3EB2B8C1u}))
            S = F{0x3F060A90u};
        else
            S = ee::mul(err, F{0x3FBFFFFEu});
    } else {
        // P becomes the mean peak slip and D the mean slip direction of the steered wheels. With
        // no steered wheel both stay zero.
        const auto& l = s.part->layout;
        F P = kZero;
        F D = kZero;
        int cnt = 0;
        for (int j = 0; j < 4; ++j) {
            if (j >= l.wheel_count()) continue;
            if (static_cast<std::int8_t>(l.bytes[static_cast<std::size_t>(43 + j)]) < 1) continue;
            const auto& w = car.w[static_cast<std::size_t>(j)];
            const auto& tb = plain_tire(car, l, j, static_cast<std::int8_t>(w.surface));
            P = ee::add(P, tb.peak_slip);
            D = ee::add(D, w.slip_dir);
            ++cnt;
        }
        if (cnt != 0) {
            P = ee::div(P, n(cnt));
            D = ee::div(D, n(cnt));
        }
        F h = kZero;
        bool done = false;
        if (ai.state == 1 || ai.state == 2) {
            // More than 80 degrees off in a turning state, the car asks for the full peak slip to
            // that side. If P is zero this gives no command, and the pursuit below runs after all.
            if (plain::gt(err, F{0x3FB2B8C1u})) h = P;
            else if (plain::lt(err, F{0xBFB2B8C1u})) h = plain::neg(P);
            done = !plain::zero(h);
        }
        if (!done) {
            const F vx = ee::mul(car.vel.x, car.vel.x);
            const F vy = ee::mul(car.vel.y, car.vel.y);
            const F V = ee::sqrt(ee::add(vx, vy));
            F sn = sh;
            F cs = ch;
            // Below 1.39 m/s the direction of the velocity means little, so the car's heading is
            // used as the direction of travel.
            if (plain::ge(V, F{0x3FB1C71Bu})) {
                const F a = torv::sim::exact::atan2(car.emulation, plain::neg(car.vel.x), car.vel.y);
                sn = ee::sin(a);
                cs = ee::cos(a);
            }
            // This is the yaw rate that carries the car round an arc to the target, -2V × sideways
            // offset / distance². Heading along +z at 20 m/s with a target 3 m towards -x and 20 m
            // ahead, it is 120 / 409 = 0.29 rad/s.
            const F v2 = ee::mul(V, F{0xC0000000u});
            const F ct = ee::mul(cs, tx);
            const F st = ee::mul(sn, tz);
            const F dot = ee::add(ct, st);
            const F num = ee::mul(v2, dot);
            const F t2 = ee::mul(tx, tx);
            const F z2 = ee::mul(tz, tz);
            const F den = ee::add(t2, z2);
            F q = ee::div(num, den);
            if (plain::lt(v, kZero)) q = plain::neg(q);
            F G = ai.yaw_gain;
            if (s.tables->slip_gain_on != 0) {
                // The gain falls as the tyres near their peak: with P = 0.12 a mean slip of 0.06
                // halves it, and a mean slip above P turns it negative. The ratio is held within
                // -1 and 1.
                const F pm = ee::sub(P, s.part->tire.mean_slip);
                F rho = ee::div(pm, P);
                if (plain::lt(rho, f(-1.0f))) rho = f(-1.0f);
                if (plain::gt(rho, kOne)) rho = kOne;
                G = ee::mul(ai.yaw_gain, rho);
            }
            const F y = car.yaw_rate;
            h = kZero;
            // The command corrects a car that turns too little towards the wanted side. One that
            // already turns fast enough gets h = 0, so the wheels go to the mean slip direction.
            if (plain::lt(q, kZero) && plain::lt(q, y)) {
                const F e = ee::sub(y, q);
                h = plain::neg(ee::mul(e, G));
                if (plain::lt(h, plain::neg(P))) {
                    X = ee::div(plain::neg(h), P);
                    // The cut to the peak slip is left out on a kind 2 course, but X is recorded
                    // in both cases, so the pedals are eased there too.
                    if (!s.kind2_course) h = plain::neg(P);
                }
            } else if (plain::gt(q, kZero) && plain::lt(y, q)) {
                const F e = ee::sub(q, y);
                h = ee::mul(e, G);
                if (plain::gt(h, P)) {
                    X = ee::div(h, P);
                    if (!s.kind2_course) h = P;
                }
            }
        }
        S = ee::add(h, D);
        // The angle is limited to 45 degrees after the slip direction has been added, so the limit
        // holds for the sum.
        if (plain::gt(plain::absval(S), F{0x3F490FD9u})) S = plain::negative(S) ? F{0xBF490FD9u} : F{0x3F490FD9u};
    }
    // Going backwards, the wheels have to point the other way to turn the car to the same side.
    if (plain::lt(v, F{0x3F0E38E4u})) S = plain::neg(S);
    // Kind 6 takes the steering from the pursuit and leaves the pedals to plain_stop.
    if (car.driver_kind == 6) {
        plain_stop(car, S);
        return;
    }
    // With driver kind 0 and a control other than 1 or 2 the steering is left alone, while the
    // pedals are still worked out below.
    if (car.driver_kind != 0 || car.control == 1 || car.control == 2) plain_steer(car, S);
    if (speed_law) {
        // The limit flag is cleared here and set again below if the car is in the limited stretch.
        // The look-ahead above has already used the value of the previous decision.
        ai.pit_limit = 0;
        F v1 = ai.v_cur;
        F v2 = ai.v_next;
        int m = ai.mode;
        if (ai.line == 3) {
            F sd = car.f3e4;
            const F hl = ee::mul(s.course->course_length, F{0x3F000000u});
            if (plain::lt(sd, hl)) sd = ee::add(sd, s.course->course_length);
            const auto& bx = s.course->lines[4];
            const std::size_t nb = bx.size();
            if (nb >= 3) {
                // The speed control aims 0.56 m/s below its target, so the same amount is added
                // here to make the aim the pit speed itself.
                const F ps = ee::add(ai.pit_speed, F{0x3F0E38E3u});
                if (plain::le(bx[1].distance, sd) && plain::lt(sd, bx[2].distance)) {
                    v2 = ps;
                } else if (plain::le(bx[2].distance, sd) && plain::lt(sd, bx[nb - 3].distance)) {
                    // Inside the limited stretch the car drives as in an arc at constant speed.
                    // Just before it, only the speed ahead changes, and the car starts to slow if
                    // it is braking already.
                    v1 = ps;
                    v2 = ps;
                    m = 1;
                    ai.pit_limit = 1;
                }
            }
        } else if (ai.line == 4) {
            v1 = F{0x40B1C71Bu};
            v2 = F{0x40B1C71Bu};
            m = 3;
            ai.pit_limit = 1;
        }
        int ticks = ai.arc_ticks;
        if (ai.state == 2) {
            // While recovering, the car holds 13.9 m/s, except in the pit lane and the box, where
            // their own speed applies.
            const F T = ai.line == 3 || ai.line == 4 ? v1 : F{0x415E38E2u};
            plain_speed_control(car, T, f(-0.5f));
            ticks = 0;
        } else if (m == 0) {
            ai.throttle = kOne;
            ticks = 0;
        } else if (m == 3) {
            // The braking modes aim for the speed ahead, v2, and the arcs for the present one, v1.
            // The gain is steepest here, so the throttle closes over a smaller error.
            plain_speed_control(car, v2, f(-2.0f));
            ticks = 0;
        } else if (m == 4) {
            plain_speed_control(car, v2, f(-1.0f));
            ticks = ticks + 1;
        } else if (m == 1 || m == 2) {
            F T = v1;
            // The corner bonus comes only after bonus_ticks steps in the arc, and not with bit
            // 0x10 set.
            if ((car.x535 & 0x10) == 0 && ticks >= ai.bonus_ticks) {
                T = ee::add(T, ai.corner_bonus);
                if (s.tables->bonus_angle != 0 && s.tables->bonus_speed != 0) {
                    // The second bonus shrinks linearly with the aiming error. With an angle of 10
                    // degrees, a speed of 10 km/h and an error of 5 degrees, half of it remains,
                    // 1.39 m/s.
                    const F A = ee::mul(n(s.tables->bonus_angle), F{0x3C8EFA34u});
                    if (plain::lt(ae, A)) {
                        const F bs = ee::mul(n(s.tables->bonus_speed), F{0x3E8E38E3u});
                        const F gap = ee::sub(A, ae);
                        const F num = ee::mul(bs, gap);
                        const F add = ee::div(num, A);
                        T = ee::add(T, add);
                    }
                }
            }
            plain_speed_control(car, T, f(-0.5f));
            // These statuses are meant for plain_traffic, which runs further down. Full throttle
            // in the arc allows a line change to some sides, anything less gives 5 and bars it. A
            // status set by braking is kept.
            if (ai.status == 0) {
                if (plain::eq(ai.throttle, kOne))
                    ai.status = m == 1 ? 4 : 3;
                else
                    ai.status = 5;
            }
            ticks = ticks + 1;
        }
        // The cap keeps the count far inside its 16 bits, however long a car stays in an arc.
        if (ticks > 6000) ticks = 6000;
        ai.arc_ticks = static_cast<std::uint16_t>(ticks);
        ai.throttle = ee::mul(ai.throttle, cb);
        // Traffic begins five seconds after the start for rank 0 and a tenth of a second later for
        // each rank after it. The division is done first, so whole milliseconds are compared.
        if (car.rank * 100 + 5000 < t / 3) plain_traffic(car, s);
    } else {
        if (reverse) {
            // Reversing asks for throttle together with the reverse flag. This branch and the next
            // skip the speed law, so neither the braking ceiling nor the traffic step touches
            // their pedals.
            ai.reverse = 1;
            ai.xa9 = 0;
            ai.throttle = kOne;
            ai.brake = kZero;
        }
        if (brake) {
            ai.throttle = kZero;
            ai.brake = kOne;
        }
        ai.arc_ticks = 0;
    }
    if (plain::gt(X, kZero) && car.gear >= 2) {
        // X is the command over the peak slip, and the part above 1 eases the throttle and adds
        // brake. X = 1.5 with factors of 0.5 and 0.25 gives 0.75 of the throttle and 0.125 more
        // brake. Gears below 2 are exempt.
        const F x1 = ee::sub(X, kOne);
        const F x2 = ee::mul(x1, ai.sat_throttle);
        F cut = ee::sub(kOne, x2);
        if (plain::lt(cut, kZero)) cut = kZero;
        ai.throttle = ee::mul(ai.throttle, cut);
        const F x3 = ee::mul(x1, ai.sat_brake);
        F br = ee::add(ai.brake, x3);
        if (plain::gt(br, kOne)) br = kOne;
        ai.brake = br;
    }
}

// A random car around the test car: every figure the laws read drawn from the seeded source.
Car random_car(kelv::test::EeRandom& r) {
    Car car = test_car();
    car.speed = r.f(-10.0f, 80.0f);
    car.f3e4 = r.f(-20.0f, 420.0f);
    car.pos.x = r.f(-10.0f, 10.0f);
    car.pos.y = r.f(-20.0f, 420.0f);
    car.p.weight = r.f(500.0f, 2000.0f);
    car.p.xe54 = r.f(0.0f, 1000.0f);
    car.p.xe58 = r.f(0.0f, 1000.0f);
    car.p.brake_coef = r.f(0.0f, 0.01f);
    car.p.cam_offset[0] = r.f(0.5f, 1.5f);
    car.p.top_speed = r.f(20.0f, 90.0f);
    car.torque_wot = r.f(-10.0f, 400.0f);
    car.torque_friction = r.f(-100.0f, 10.0f);
    car.x535 = static_cast<std::uint8_t>(r.u(2) * 0x10);
    for (auto& w : car.w) w.wear_grip = r.f(0.5f, 1.0f);
    for (auto& b : car.p.tire) {
        b.grip = r.f(0.5f, 1.5f);
        for (auto& m : b.mu) m = r.f(0.5f, 1.5f);
        b.brake_peak = r.f(0.5f, 2.0f);
        // The count runs from -1 to 4, so a curve that is not used at all is covered as well as a
        // full one.
        b.load_curve.n = static_cast<std::int16_t>(static_cast<int>(r.u(6)) - 1);
    }
    // Values up to 8 are drawn although there are six tyre blocks, so that the cut to block 5 is
    // exercised.
    for (auto& t : car.p.tire_index) t = static_cast<std::uint8_t>(r.u(9));
    auto& ai = car.ai;
    ai.brake_factor = r.f(0.0f, 2.0f);
    ai.speed_scale = r.f(0.5f, 1.5f);
    ai.speed_offset = r.f(-3.0f, 3.0f);
    ai.throttle_scale = r.f(0.0f, 1.5f);
    ai.front_weight = r.f(0.0f, 1.0f);
    ai.downforce = r.f(0.0f, 0.001f);
    ai.contact = r.f(-0.5f, 1.0f);
    ai.cooldown = static_cast<std::int16_t>(r.u(3));
    // Up to 9 is drawn for lines of eight points. At 9 plain_braking moves nothing and looks at
    // point 0.
    ai.next = static_cast<std::uint8_t>(r.u(10));
    ai.mode = static_cast<std::uint8_t>(r.u(5));
    ai.next_kind = static_cast<std::uint8_t>(r.u(3));
    ai.v_next = r.f(5.0f, 60.0f);
    ai.v_cur = r.f(5.0f, 60.0f);
    ai.look_speed = r.f(0.0f, 0.05f);
    ai.look_min = r.f(0.0f, 20.0f);
    ai.look_max = r.f(10.0f, 60.0f);
    const int lines[] = {6, 1, 2, 3, 4, 0};
    ai.line = static_cast<std::uint8_t>(lines[r.u(6)]);
    return car;
}

void random_course(AiCourse& c, kelv::test::EeRandom& r) {
    // Only existing points are changed, so each line keeps its length, z positions and ascending
    // distances, which the index search depends on.
    for (auto& pts : c.lines)
        for (auto& p : pts) {
            p.flags[0] = static_cast<std::uint8_t>(r.u(4));
            p.flags[1] = static_cast<std::uint8_t>(r.u(256));
            p.flags[2] = static_cast<std::uint8_t>(r.u(256));
            p.surface = static_cast<std::uint8_t>(r.u(16));
            p.radius = r.f(-200.0f, 200.0f);
            p.slope_a = r.f(-0.3f, 0.3f);
            p.slope_b = r.f(-0.3f, 0.3f);
            p.x = r.f(-10.0f, 10.0f);
        }
}

std::vector<std::uint8_t> image(const Car& car) {
    // Cars are compared through their stored image, not through their memory, so padding does not
    // matter and a field that store_image does not write is not compared.
    std::vector<std::uint8_t> out(torv::sim::exact::kImageSize);
    torv::sim::exact::store_image(car, out);
    return out;
}

bool same(const Car& a, const Car& b) { return image(a) == image(b); }

TEST(ForelapLaws, BrakingCornerSpeedAndReplanEqualTheirPlainSteps) {
    // The seed is fixed, so a failure comes back under the same case number.
    kelv::test::EeRandom r(133);
    for (int k = 0; k < 3000; ++k) {
        World w;
        random_course(w.course, r);
        if (r.u(2) == 0) w.part.layout.bytes[19] = static_cast<std::uint8_t>(r.u(3));
        Step s = w.step();
        s.settings[6] = r.u(2) == 0 ? 0x3F800000u : 0u;
        Car car = random_car(r);
        Car expect = car;
        const F got = braking(car, s);
        const F want = plain_braking(expect, s);
        ASSERT_EQ(got.bits, want.bits) << "case " << k;
        ASSERT_TRUE(same(car, expect)) << "case " << k;
        // The corner speed and the new plan start from the car that braking has just moved on, so
        // the plans compared here include shifted ones.
        const int p = static_cast<int>(r.u(8));
        ASSERT_EQ(corner_speed(car, s, p).bits, plain_corner_speed(car, s, p).bits) << "case " << k;
        Car planned = car;
        Car plan_expect = car;
        replan(planned, s);
        plain_replan(plan_expect, s);
        ASSERT_TRUE(same(planned, plan_expect)) << "case " << k;
    }
}

TEST(ForelapLaws, TrafficEqualsItsPlainSteps) {
    kelv::test::EeRandom r(1331);
    for (int k = 0; k < 3000; ++k) {
        World w;
        random_course(w.course, r);
        for (auto& p : w.course.lines[5]) p.flags[0] = static_cast<std::uint8_t>(r.u(2));
        if (r.u(3) == 0) w.course.lines[5].clear();
        const Step s = w.step();
        Car car = random_car(r);
        auto& ai = car.ai;
        // One zone in four takes any byte, including those that are negative when read as signed.
        // The others are often zero, so that empty surroundings turn up too.
        for (std::size_t z = 0; z < 5; ++z) ai.zone[z] = static_cast<std::uint8_t>(r.u(4) == 0 ? r.u(256) : r.u(3) * (r.u(2)));
        ai.status = static_cast<std::int8_t>(static_cast<int>(r.u(8)) - 1);
        ai.cooldown = static_cast<std::int16_t>(static_cast<int>(r.u(5)) - 1);
        ai.blend = r.u(3) == 0 ? r.f(-1.0f, 1.0f) : kZero;
        ai.throttle = r.f(0.0f, 1.0f);
        const int lines[] = {6, 1, 2, 3, 4};
        ai.line = static_cast<std::uint8_t>(lines[r.u(5)]);
        Car expect = car;
        traffic(car, s);
        plain_traffic(expect, s);
        ASSERT_TRUE(same(car, expect)) << "case " << k << ": " << torv::sim::exact::first_difference(car, expect);
    }
}

TEST(ForelapLaws, DecideEqualsItsPlainSteps) {
    kelv::test::EeRandom r(1332);
    for (int k = 0; k < 4000; ++k) {
        World w;
        random_course(w.course, r);
        for (int j = 0; j < 4; ++j) {
            w.part.layout.bytes[static_cast<std::size_t>(43 + j)] = static_cast<std::uint8_t>(r.u(3));
            w.part.layout.bytes[static_cast<std::size_t>(19 + j)] = static_cast<std::uint8_t>(r.u(2));
        }
        w.part.tire.mean_slip = r.f(0.0f, 0.2f);
        w.tables.slip_gain_on = static_cast<std::uint8_t>(r.u(2));
        w.tables.bonus_angle = static_cast<std::uint8_t>(r.u(3) * 10);
        w.tables.bonus_speed = static_cast<std::uint8_t>(r.u(3) * 5);
        Step s = w.step();
        // One case in four is drawn from the first 20000 ticks, so that the start extension, which
        // ends by 15000, comes up more often than an even draw would give.
        s.clock = r.u(4) == 0 ? r.u(20000) : r.u(60000);
        s.front_blocked = static_cast<std::uint8_t>(r.u(2));
        s.rear_blocked = static_cast<std::uint8_t>(r.u(2));
        s.kind2_course = r.u(4) == 0;
        s.start_window = static_cast<std::uint8_t>(r.u(60));
        s.settings[6] = r.u(2) == 0 ? 0x3F800000u : 0u;
        Car car = random_car(r);
        auto& ai = car.ai;
        car.heading = r.f(-3.5f, 3.5f);
        car.yaw_rate = r.f(-2.0f, 2.0f);
        car.vel.x = r.f(-30.0f, 30.0f);
        car.vel.y = r.f(-30.0f, 30.0f);
        car.speed = r.f(-12.0f, 60.0f);
        car.gear = static_cast<std::uint8_t>(r.u(5));
        car.rank = static_cast<std::int8_t>(r.u(8));
        car.control = static_cast<std::int8_t>(r.u(3));
        // Kind 0 is listed three times, which makes ordinary driving more frequent than the
        // special kinds.
        const std::uint8_t kinds[] = {0, 0, 0, 1, 3, 4, 6, 7};
        car.driver_kind = kinds[r.u(8)];
        car.x535 = static_cast<std::uint8_t>(r.u(2) * 0x10);
        for (auto& wh : car.w) {
            wh.surface = static_cast<std::uint8_t>(r.u(20));
            wh.slip_dir = r.f(-0.1f, 0.1f);
        }
        ai.state = static_cast<std::uint8_t>(r.u(3));
        ai.prev_line = static_cast<std::uint8_t>(r.u(8));
        ai.blend = r.u(2) == 0 ? r.f(0.0f, 1.0f) : kZero;
        ai.pit_limit = static_cast<std::uint8_t>(r.u(2));
        // Starting some cases at 6000 makes the next step of an arc meet the cap.
        ai.arc_ticks = static_cast<std::uint16_t>(r.u(4) == 0 ? 6000 : r.u(40));
        ai.bonus_ticks = static_cast<std::int32_t>(r.u(30));
        ai.corner_bonus = r.f(0.0f, 3.0f);
        ai.yaw_gain = r.f(0.0f, 3.0f);
        ai.sat_throttle = r.f(0.0f, 1.0f);
        ai.sat_brake = r.f(0.0f, 1.0f);
        ai.pit_speed = r.f(10.0f, 25.0f);
        ai.steer = r.f(-0.5f, 0.5f);
        car.steer_cmd = r.f(-0.5f, 0.5f);
        ai.steer_rate = r.f(0.0f, 5.0f);
        for (std::size_t z = 0; z < 5; ++z) ai.zone[z] = static_cast<std::uint8_t>(r.u(3) * r.u(2));
        ai.status = static_cast<std::int8_t>(r.u(3));
        // The copy has to be taken after the last random figure is set, so that the law and its
        // transcription start from the same car.
        Car expect = car;
        decide(car, s);
        plain_decide(expect, s);
        ASSERT_TRUE(same(car, expect)) << "case " << k << ": " << torv::sim::exact::first_difference(car, expect);
    }
}

TEST(ForelapLaws, ThrottleAndLookaheadEqualTheirPlainSteps) {
    kelv::test::EeRandom r(1330);
    for (int k = 0; k < 5000; ++k) {
        const F u = r.f(-30.0f, 90.0f), v = r.f(-30.0f, 90.0f), c = r.f(-1.0f, 2.0f), g = r.f(-3.0f, 1.0f);
        ASSERT_EQ(throttle_for(u, v, c, g).bits, plain_throttle_for(u, v, c, g).bits) << k;
        torv::sim::exact::Driver d{};
        d.look_speed = r.f(0.0f, 0.1f);
        d.look_min = r.f(0.0f, 30.0f);
        d.look_max = r.f(0.0f, 80.0f);
        ASSERT_EQ(lookahead(d, u).bits, plain_lookahead(d, u).bits) << k;
    }
}

// ---- Law cases ----

struct BrakeCase {
    // The note becomes the name of the test case, so it has to be unique and usable as a name.
    const char* note;
    float brake_factor;
    int brake_percent;
    float contact;
    float throttle_scale;
    float torque_wot, torque_friction;
    std::uint32_t ceiling;
    std::int8_t status;
};

class ForelapBrakeCases : public testing::TestWithParam<BrakeCase> {};

// The car is 10 m before a 20 m/s corner at 30 m/s: far too late to brake unless the
// distance is zero; at 300 m a factor above 1 adds the lift margin.
TEST_P(ForelapBrakeCases, CeilingAndState) {
    const BrakeCase& c = GetParam();
    World w;
    auto& pts = w.course.lines[6];
    pts[3].flags[1] = static_cast<std::uint8_t>(c.brake_percent);
    Car car = test_car();
    car.ai.brake_factor = f(c.brake_factor);
    car.ai.contact = f(c.contact);
    car.ai.throttle_scale = f(c.throttle_scale);
    car.torque_wot = f(c.torque_wot);
    car.torque_friction = f(c.torque_friction);
    car.speed = f(30.0f);
    // The plan is set by hand so that the speed ahead is exactly 20 m/s. At 140 m the index 3 is
    // already right, between 100 and 150, so braking makes no shift that would replace it.
    car.ai.next = 3;
    car.ai.next_kind = 1;
    car.ai.v_next = f(20.0f);
    car.f3e4 = f(140.0f);
    car.pos.y = f(140.0f);
    const F got = braking(car, w.step());
    EXPECT_EQ(got.bits, c.ceiling);
    EXPECT_EQ(car.ai.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForelapBrakeCases,
    testing::Values(
        // Zero factor: distance 0 before the margin, so no braking starts and the mode stays.
        BrakeCase{"factor_zero_never_brakes", 0.0f, 0, 0.0f, 1.0f, 300.0f, -40.0f, 0x3F800000u, 1},
        // Same car with contact: the margin (0.5 x 18) + 2 = 11 m passes the 10 m gap.
        BrakeCase{"contact_margin_starts_braking", 0.0f, 0, 0.5f, 1.0f, 300.0f, -40.0f, 0x3F800000u, 2},
        BrakeCase{"full_factor_brakes", 1.0f, 0, 0.0f, 1.0f, 300.0f, -40.0f, 0x3F800000u, 2},
        BrakeCase{"throttle_scale_above_one_raises_the_ceiling", 0.0f, 0, 0.0f, 1.25f, 300.0f, -40.0f, 0x3FA00000u, 1},
        BrakeCase{"zero_torque_sum_any_scale_multiplies", 0.0f, 0, 0.0f, 0.5f, 40.0f, -40.0f, 0x3F000000u, 1},
        // 0.5 x 300 - 40 over 260 = 110/260, the quotient truncated.
        BrakeCase{"scale_below_one_by_torque", 0.0f, 0, 0.0f, 0.5f, 300.0f, -40.0f, 0x3ED89D89u, 1}),
    kelv::test::NoteName{});

TEST(ForelapLaws, BrakingPercentOfMinusHundredGivesTheLeastShare) {
    // f_b below 0.1 is raised to 0.099999994: with factor 1 the distance is d x 0.099999994,
    // read back as the state when the gap lies between d x 0.1 and d.
    World w;
    Car car = test_car();
    car.speed = f(30.0f);
    car.ai.next = 3;
    car.ai.next_kind = 1;
    car.ai.v_next = f(20.0f);
    const auto& rb = car.emulation;
    const auto w1 = torv::sim::exact::widen(rb, n(-100));
    const auto w2 = torv::sim::exact::mul(rb, w1, ee::D{0x3F847AE147AE147Bull});
    const auto w3 = torv::sim::exact::add(rb, w2, ee::D{0x3FF0000000000000ull});
    EXPECT_EQ(torv::sim::exact::narrow(rb, w3).bits & 0x7FFFFFFFu, 0u);
    // The three values give 0, -0.27 and 0.05, which are all below the least share of 0.1.
    for (int pct : {-100, -127, -95}) {
        w.course.lines[6][3].flags[1] = static_cast<std::uint8_t>(pct);
        Car a = car;
        a.f3e4 = f(140.0f);
        a.pos.y = f(140.0f);
        (void)braking(a, w.step());
        // 10 m away: the undiscounted distance (about 16 m) brakes; a tenth of it does not.
        EXPECT_NE(a.ai.status, 2) << pct;
    }
    // The same car without the percentage must brake. This shows that the cases above were decided
    // by the share and not by the distance.
    w.course.lines[6][3].flags[1] = 0;
    Car b = car;
    b.f3e4 = f(140.0f);
    b.pos.y = f(140.0f);
    (void)braking(b, w.step());
    EXPECT_EQ(b.ai.status, 2);
}

TEST(ForelapLaws, BrakingFactorAboveOneAddsTheLiftMarginWithoutLengthening) {
    World w;
    Car car = test_car();
    car.speed = f(30.0f);
    car.ai.next = 3;
    car.ai.next_kind = 1;
    car.ai.v_next = f(20.0f);
    car.f3e4 = f(125.0f);
    car.pos.y = f(125.0f);
    Car one = car;
    (void)braking(one, w.step());
    Car two = car;
    two.ai.brake_factor = f(2.0f);
    const F ceiling = braking(two, w.step());
    // 25 m to go and a distance of about 16 m: factor 1 has no margin and keeps full
    // throttle; factor 2 leaves d as it is (no braking yet) and lifts over d x 1 before it,
    // the ceiling being the gap over the margin.
    EXPECT_EQ(one.ai.status, 1);
    EXPECT_EQ(one.ai.mode, 0);
    EXPECT_EQ(two.ai.status, 1);
    EXPECT_EQ(two.ai.mode, 0);
    EXPECT_TRUE(ceiling < kOne && ceiling > F{0x3F000000u}) << ee::to_host(ceiling);
}

TEST(ForelapLaws, CrossingTheLapLineReturnsTheIndexToZeroWithAShift) {
    World w;
    Car car = test_car();
    // The index 8 equals the number of points: the car has passed the last one. At 10 m it is in
    // the first half of the lap, so the lap line must have been crossed.
    car.ai.next = 8;
    car.ai.next_kind = 1;
    car.ai.mode = 2;
    car.ai.v_next = f(33.0f);
    car.f3e4 = f(10.0f);
    car.pos.y = f(10.0f);
    (void)braking(car, w.step());
    // At 10 m point 0 is not passed yet: index 0, and the shift moved the kinds along.
    EXPECT_EQ(car.ai.next, 0);
    EXPECT_EQ(car.ai.mode, 1);
    EXPECT_EQ(car.ai.v_cur.bits, f(33.0f).bits);
    EXPECT_EQ(car.ai.next_kind, 0);
    EXPECT_EQ(car.ai.v_next.bits, car.p.top_speed.bits);
}

TEST(ForelapLaws, StopBrakesARollingCoasterAndIdlesAStandingCar) {
    struct Case {
        const char* note;
        std::uint8_t kind;
        float speed;
        std::uint32_t brake;
        std::uint8_t kind_after;
    };
    for (const Case& c : {Case{"coasting", 6, 5.0f, 0x3E4CCCCCu, 6}, Case{"braking", 7, 5.0f, 0x3F000000u, 7},
                          Case{"standing_coaster", 6, 0.0f, 0u, 8}, Case{"standing", 7, 0.0f, 0u, 8}}) {
        Car car = test_car();
        car.driver_kind = c.kind;
        // Only the velocity is changed. The car's speed figure stays at 20, and the standing cases
        // still pass because the test for rest does not read it.
        car.vel.y = f(c.speed);
        car.ai.throttle = kOne;
        stop(car, f(0.1f));
        EXPECT_EQ(car.ai.brake.bits, c.brake) << c.note;
        EXPECT_EQ(car.driver_kind, c.kind_after) << c.note;
        EXPECT_EQ(car.ai.throttle.bits, 0u) << c.note;
    }
}

TEST(ForelapLaws, TireTakesTheMapAtSurfacePlusSixteenTimesTheAxleCode) {
    Car car = test_car();
    // Each entry names its own index, so the block reached tells which entry was read. The checks
    // compare addresses, so two blocks with equal values could not be mixed up.
    for (std::size_t k = 0; k < 32; ++k) car.p.tire_index[k] = static_cast<std::uint8_t>(k);
    rules::WheelLayout l = rules::default_wheel_layout();
    l.bytes[19] = 0;
    l.bytes[21] = 1;
    l.bytes[22] = 2;
    // Surface 3 on the front: compound 3; on the rear, 16 + 3 = 19 reads compound 19: block 5.
    EXPECT_EQ(&tire(car.p, l, 0, 3), &car.p.tire[3]);
    EXPECT_EQ(&tire(car.p, l, 2, 3), &car.p.tire[5]);
    // Surface 20 (no core surface mapping, no limit to 5 before the block): index 20 = block 5.
    car.p.tire_index[20] = 2;
    EXPECT_EQ(&tire(car.p, l, 0, 20), &car.p.tire[2]);
    // Axle code 2 gives 32 + 3: outside the map, compound 0.
    EXPECT_EQ(&tire(car.p, l, 3, 3), &car.p.tire[0]);
    // A wheel beyond the count reads at the surface alone.
    l.bytes[1] = 2;
    // Wheel 2 has axle code 1. If the count were ignored, entry 20 would be read, which names
    // block 2 by now.
    EXPECT_EQ(&tire(car.p, l, 2, 4), &car.p.tire[4]);
    EXPECT_EQ(&tire(car.p, l, 0, -5), &car.p.tire[0]);
}

TEST(ForelapLaws, CornerSpeedHasNoGripBonusMarksOrTenthCut) {
    World w;
    Car car = test_car();
    car.x535 = 0x10;
    // G = 0.5 x 1.0 x grip + 1.0 x 0.5 x grip on surface 3 of block 3 (grip 1.15, mu 0.93).
    const F got = corner_speed(car, w.step(), 3);
    EXPECT_EQ(got.bits, plain_corner_speed(car, w.step(), 3).bits);
    const F X = ee::mul(ee::add(ee::mul(ee::mul(f(0.5f), f(0.93f)), f(1.15f)),
                                ee::mul(f(1.15f), ee::mul(f(0.5f), f(0.93f)))),
                        f(60.0f));
    // The bound is worked out without bank or downforce: X is 2 × 0.5 × 0.93 × 1.15 × 60 = 64.2,
    // and its root 8.01 less 2 gives 6.01. The point's offset of -10 takes off 2.78.
    EXPECT_GT(ee::to_host(got), 0.0f);
    EXPECT_LT(ee::to_host(got), std::sqrt(ee::to_host(X)) - 2.0f);
    // An empty line answers the top speed.
    car.ai.line = 7;
    EXPECT_EQ(corner_speed(car, w.step(), 0).bits, car.p.top_speed.bits);
}

TEST(ForelapLaws, ThrottleForReturnsAZeroTUnchanged) {
    // 0.75 + (-0.5 x 1.5) = 0 exactly: returned as computed, not clamped.
    EXPECT_EQ(throttle_for(f(11.5f), f(10.0f), f(0.75f), f(-0.5f)).bits, 0u);
    EXPECT_EQ(throttle_for(f(10.0f), f(11.5f), f(-0.75f), f(-0.5f)).bits, 0u);
    EXPECT_EQ(throttle_for(f(40.0f), f(10.0f), f(0.75f), f(-0.5f)).bits, 0u);  // -0.64 -> 0
    // The error of -10 is limited to -2.78, which gives 0.75 + 1.39 = 2.14, cut to 1.
    EXPECT_EQ(throttle_for(f(0.0f), f(10.0f), f(0.75f), f(-0.5f)).bits, kOne.bits);
}

TEST(ForelapLaws, SharedStepsGiveTheSameOnBothEditions) {
    // steer_toward moves by the step and never past the target; standing is the stop test.
    EXPECT_EQ(steer_toward(f(0.0f), f(1.0f), f(0.25f)).bits, f(0.25f).bits);
    EXPECT_EQ(steer_toward(f(0.9f), f(1.0f), f(0.25f)).bits, f(1.0f).bits);
    EXPECT_EQ(steer_toward(f(0.5f), f(-1.0f), f(0.25f)).bits, f(0.25f).bits);
    EXPECT_EQ(steer_toward(f(0.5f), f(0.5f), f(0.25f)).bits, f(0.5f).bits);
    Car car = test_car();
    car.ai.steer = f(0.0f);
    car.ai.steer_rate = f(6.0f);
    steer(car, f(1.0f));
    EXPECT_EQ(car.ai.steer.bits, ee::mul(f(6.0f), car.dt).bits);
    car.vel = {};
    EXPECT_TRUE(standing(car));
    // This is the limit itself. The comparison is strict, so the car still counts as standing.
    car.vel.z = F{0x3D8E38E2u};
    EXPECT_TRUE(standing(car));
    car.vel.z = f(0.08f);
    EXPECT_FALSE(standing(car));
    car.vel = {};
    // Turning alone is enough to count as moving: 0.06 rad/s is above the limit of 0.052 although
    // the velocity is zero.
    car.pitch_rate = f(0.06f);
    EXPECT_FALSE(standing(car));
    // radius_reach: G x r, eased by a bank against the turn, of either sign.
    EXPECT_EQ(radius_reach(f(2.0f), f(10.0f), f(0.1f)).bits, f(20.0f).bits);
    EXPECT_EQ(radius_reach(f(2.0f), f(-10.0f), f(-0.1f)).bits, f(20.0f).bits);
    EXPECT_EQ(radius_reach(f(2.0f), f(10.0f), f(-0.5f)).bits, ee::div(f(20.0f), ee::add(kOne, ee::sin(f(-0.5f)))).bits);
    EXPECT_EQ(radius_reach(f(2.0f), f(-10.0f), f(0.5f)).bits, ee::div(f(20.0f), ee::sub(kOne, ee::sin(f(0.5f)))).bits);
}

// ---- Decisions ----

Car racing_car() {
    // Control 2 selects the computer driver's start extension, and gear 3 lets the slip excess act
    // on the pedals.
    Car car = test_car();
    car.control = 2;
    car.driver_kind = 0;
    car.gear = 3;
    return car;
}

TEST(ForelapDecide, StartExtensionFadesOverTwoOrFiveSeconds) {
    // A standing car 30 m beside line 6 looks 10 m ahead: the target lies 71.6 degrees off,
    // beyond the 60-degree limit, so it turns round (reversing). A look-ahead of 17.4 m or
    // more brings the error under 60 degrees and it follows instead: the start extension
    // decides which, and so shows its size.
    World w;
    struct Case {
        int control;
        std::uint8_t window;
        bool kind2;
        std::uint32_t clock;
        bool turns;
    };
    const Case cases[] = {
        {0, 10, false, 0, false},     {0, 10, false, 4500, false},  // +40, then +10
        {0, 10, false, 5400, true},   {0, 10, false, 6000, true},   // +4, then none
        {2, 10, false, 0, false},     {2, 10, false, 13500, false}, // +200, then +20
        {2, 10, false, 14700, true},  {2, 10, false, 15000, true},  // +4, then none
        {2, 40, false, 4500, false},  {2, 40, false, 6000, true},   // +10, then none
        {2, 10, true, 4500, false},   {2, 10, true, 5400, true},    // kind 2: the 2 s fade
    };
    for (const Case& c : cases) {
        Step s = w.step();
        s.clock = c.clock;
        s.start_window = c.window;
        s.kind2_course = c.kind2;
        Car car = racing_car();
        car.control = static_cast<std::int8_t>(c.control);
        // At rest the look-ahead is look_min, 10 m, so whatever comes on top is the extension.
        // With 10 m more the error is atan(30 / 20) = 56 degrees and the car follows. With 4 m
        // more it is atan(30 / 14) = 65 and it turns.
        car.speed = kZero;
        car.vel = {};
        car.f3e4 = kZero;
        car.pos = {f(-30.0f), kZero, kZero};
        decide(car, s);
        EXPECT_EQ(car.ai.reverse, c.turns ? 1 : 0) << c.control << " " << int(c.window) << " " << c.clock;
        // The error is at most 71.6 degrees, below the 80 that lead to state 2, and nothing blocks
        // the rear.
        EXPECT_EQ(car.ai.state, 0);
    }
}

TEST(ForelapDecide, ReversingStatesAndPedals) {
    World w;
    // State 1, error below the limit, 2 km/h: goes to 2, not 0.
    {
        Car car = racing_car();
        car.ai.state = 1;
        // A car in state 1 must be faster than 0.83 m/s to go straight back to normal driving.
        // Here 0.6 falls short and the 1.0 of the next block passes.
        car.speed = f(0.6f);
        decide(car, w.step());
        EXPECT_EQ(car.ai.state, 2);
    }
    {
        Car car = racing_car();
        car.ai.state = 1;
        car.speed = f(1.0f);
        decide(car, w.step());
        EXPECT_EQ(car.ai.state, 0);
    }
    // Reversing at 3 km/h, aligned: full brake, no throttle.
    {
        Car car = racing_car();
        car.speed = f(-0.83f);
        decide(car, w.step());
        EXPECT_EQ(car.ai.brake.bits, kOne.bits);
        EXPECT_EQ(car.ai.throttle.bits, 0u);
    }
    // A car in state 1 facing 90 degrees off at the given speed, with no velocity, after one decision.
    const auto facing_off = [&](float speed) {
        Car car = racing_car();
        car.ai.state = 1;
        car.heading = f(1.5707963f);
        car.speed = f(speed);
        car.vel = {};
        decide(car, w.step());
        return car;
    };
    // Facing 90 degrees off at 1 km/h in state 1: reverses at full throttle with the flag.
    {
        const Car car = facing_off(0.2777f);
        EXPECT_EQ(car.ai.reverse, 1);
        EXPECT_EQ(car.ai.throttle.bits, kOne.bits);
        EXPECT_EQ(car.ai.brake.bits, 0u);
    }
    {
        // At 2.78 m/s the car is too fast to select reverse, whose limit is 0.56, so it has to
        // brake first.
        const Car car = facing_off(2.7777f);
        EXPECT_EQ(car.ai.reverse, 0);
        EXPECT_EQ(car.ai.throttle.bits, 0u);
        EXPECT_EQ(car.ai.brake.bits, kOne.bits);
    }
}

TEST(ForelapDecide, SlipCommandLimitedExceptOnCourseKindTwo) {
    World w;
    // Steered front wheels; a gain so high that the pursuit's command passes the peak slip of
    // 0.12: cut to it except on kind 2, and the excess cuts the throttle from gear 2.
    w.part.layout.bytes[43] = 1;
    w.part.layout.bytes[44] = 1;
    struct Case {
        bool kind2;
        std::uint8_t gear;
    };
    for (const Case& c : {Case{false, 2}, Case{true, 2}, Case{false, 1}}) {
        Step s = w.step();
        s.kind2_course = c.kind2;
        Car car = racing_car();
        car.gear = c.gear;
        car.pos.x = f(-3.0f);
        car.ai.yaw_gain = f(50.0f);
        car.ai.sat_throttle = f(0.5f);
        car.ai.sat_brake = f(0.25f);
        // At this rate the wheels can turn 16.7 rad in one step, so ai.steer reaches the command
        // at once and can be compared with the limit.
        car.ai.steer_rate = f(1000.0f);
        decide(car, s);
        const float steer = std::fabs(ee::to_host(car.ai.steer));
        if (!c.kind2)
            EXPECT_EQ(steer, 0.12f);
        else
            EXPECT_GT(steer, 0.12f);
        EXPECT_LE(steer, 0.78539807f);
        if (c.gear >= 2) {
            EXPECT_LT(ee::to_host(car.ai.throttle), 1.0f) << c.kind2;
            EXPECT_GT(ee::to_host(car.ai.brake), 0.0f) << c.kind2;
        } else {
            EXPECT_EQ(car.ai.throttle.bits, kOne.bits);
            EXPECT_EQ(car.ai.brake.bits, 0u);
        }
    }
}

TEST(ForelapDecide, PitLaneAndBoxSpeeds) {
    World w;
    // Line 3 between line 4's points 2 and n - 3 (100 m to 250 m): pit speed + 2 km/h.
    Car car = racing_car();
    car.ai.line = 3;
    car.ai.prev_line = 3;
    car.f3e4 = f(120.0f);
    car.pos.y = f(120.0f);
    car.pos.x = f(6.0f);
    car.speed = f(30.0f);
    car.vel.y = f(30.0f);
    replan(car, w.step());
    decide(car, w.step());
    EXPECT_EQ(car.ai.pit_limit, 1);
    EXPECT_EQ(car.ai.brake.bits, kOne.bits);  // 30 m/s is 20 km/h over 16.67 + 0.56
    Car slow = car;
    slow.speed = f(17.0f);
    slow.vel.y = f(17.0f);
    decide(slow, w.step());
    // Adding and subtracting the same 0.56 is not simplified, because each operation rounds and
    // the law goes through both.
    const F want = throttle_for(f(17.0f), ee::sub(ee::add(slow.ai.pit_speed, F{0x3F0E38E3u}), F{0x3F0E38E3u}),
                                F{0x3F400000u}, F{0xBF000000u});
    EXPECT_EQ(slow.ai.throttle.bits, want.bits);
    // In the box: 20 km/h.
    Car box = racing_car();
    box.ai.line = 4;
    box.ai.prev_line = 4;
    // The box counts its distance past the lap, so 520 m belongs to the same place as z = 120 m.
    box.f3e4 = f(520.0f);
    box.pos = {f(8.0f), f(120.0f), kZero};
    box.speed = f(5.0f);
    box.vel.y = f(5.0f);
    decide(box, w.step());
    EXPECT_EQ(box.ai.pit_limit, 1);
    const F in_box = throttle_for(f(5.0f), ee::sub(F{0x40B1C71Bu}, F{0x3F0E38E3u}), F{0x3F400000u}, F{0xC0000000u});
    EXPECT_EQ(box.ai.throttle.bits, in_box.bits);
}

TEST(ForelapDecide, TrafficStartsByRankAndPitLaneCooldownHolds) {
    World w;
    for (std::int8_t rank : {0, 3}) {
        for (std::uint32_t ms : {5000u + 100u * static_cast<std::uint32_t>(rank), 5001u + 100u * static_cast<std::uint32_t>(rank)}) {
            Step s = w.step();
            // The law divides the clock by 3 and compares strictly: at 5000 ms the car of rank 0
            // does not run the traffic step yet, at 5001 it does. The cooldown going from 5 to 4
            // shows that it ran.
            s.clock = ms * 3;
            Car car = racing_car();
            car.rank = rank;
            car.ai.cooldown = 5;
            decide(car, s);
            EXPECT_EQ(car.ai.cooldown, ms == 5000u + 100u * static_cast<std::uint32_t>(rank) ? 5 : 4) << int(rank) << " " << ms;
        }
    }
    // Pit lane, cars alongside on the left and ahead-left, below 30 km/h: 0 becomes 1.
    Car car = racing_car();
    car.ai.line = 3;
    car.ai.zone = {0, 1, 0, 1, 0, 0, 0, 0};
    car.speed = f(5.0f);
    car.ai.cooldown = 0;
    car.ai.contact = f(0.5f);
    car.ai.throttle = kOne;
    traffic(car, w.step());
    EXPECT_EQ(car.ai.cooldown, 1);
    EXPECT_EQ(car.ai.throttle.bits, kOne.bits);
    // Above 8.33 m/s the cooldown stays 0, so the contact counts in the same step: the throttle is
    // halved for the neighbours and cut by half again, which leaves 0.25.
    car.speed = f(10.0f);
    car.ai.cooldown = 0;
    traffic(car, w.step());
    EXPECT_EQ(car.ai.cooldown, 0);
    EXPECT_EQ(car.ai.throttle.bits, ee::mul(f(0.5f), ee::sub(kOne, f(0.5f))).bits);
}

TEST(ForelapDecide, EmptyZonesAskForLineSixBlendedEvenOnIt) {
    World w;
    Car car = racing_car();
    car.ai.blend = kZero;
    // A stale index and kind are set on purpose, so that the value 1 below can only come from the
    // new plan.
    car.ai.next = 7;
    car.ai.next_kind = 2;
    traffic(car, w.step());
    EXPECT_EQ(car.ai.line, 6);
    EXPECT_EQ(car.ai.prev_line, 6);
    EXPECT_EQ(car.ai.blend.bits, kOne.bits);
    EXPECT_EQ(car.ai.next, 1);  // replanned from 40 m
    // Line 6 missing: it resolves through the fallback row, here to nothing but 6: false.
    World none;
    none.course.lines[6].clear();
    Car lone = racing_car();
    lone.ai.line = 1;
    lone.ai.blend = kZero;
    traffic(lone, none.step());
    EXPECT_EQ(lone.ai.line, 1);
    EXPECT_EQ(lone.ai.blend.bits, 0u);
}

TEST(ForelapDecide, ReplanAtAPointsDistancePutsTheIndexPastIt) {
    World w;
    Car car = racing_car();
    car.f3e4 = f(150.0f);
    replan(car, w.step());
    EXPECT_EQ(car.ai.next, 4);
    // The segment behind is point 3's arc: its kind and corner speed became the current ones.
    EXPECT_EQ(car.ai.mode, 1);
    EXPECT_EQ(car.ai.v_cur.bits, corner_speed(car, w.step(), 3).bits);
    // The last point lies at 350 m, so no point is ahead and the index becomes the count, 8.
    car.f3e4 = f(500.0f);
    replan(car, w.step());
    EXPECT_EQ(car.ai.next, 8);
    // An empty line keeps the plan.
    car.ai.line = 7;
    car.f3e4 = kZero;
    replan(car, w.step());
    EXPECT_EQ(car.ai.next, 8);
}

// ---- The per-car step ----

TEST(ForelapStep, AHeldCarRevsOnTheHoldPhaseAndStraightensTheWheel) {
    World w;
    for (std::uint32_t phase : {5u, 20u}) {
        Step s = w.step();
        s.hold_phase = phase;
        Car car = racing_car();
        car.race_hold = 1;
        // The car's own hold count differs from both phases, so using the wrong one for the revs
        // would show.
        car.hold = 3;
        car.rank = 2;
        car.rpm = 5000;
        car.p.d.up_rpm = 6000;
        car.p.e.rev_limit = 7000;
        car.steer_cmd = f(0.3f);
        car.ai.throttle = f(0.5f);
        Car expect = car;
        hold(expect, static_cast<int>(phase));
        step(car, s);
        EXPECT_EQ(car.ai.throttle.bits, expect.ai.throttle.bits) << phase;
        EXPECT_EQ(car.steer_cmd.bits, 0u);
        EXPECT_EQ(car.clutch_req.bits, 0u);
    }
    // The car's own hold count when the race does not hold it.
    Step s = w.step();
    // The phase is set although the race does not hold the car. The result has to follow the car's
    // own count of 3 and ignore the 20.
    s.hold_phase = 20;
    Car car = racing_car();
    car.hold = 3;
    car.rpm = 5000;
    car.p.d.up_rpm = 6000;
    car.p.e.rev_limit = 7000;
    Car expect = car;
    hold(expect, 3);
    step(car, s);
    EXPECT_EQ(car.ai.throttle.bits, expect.ai.throttle.bits);
}

TEST(ForelapStep, AHybridCarDecidesEvenWhenHeldUnlessIdle) {
    World w;
    // Held on the grid, a hybrid still decides: its clutch request is released.
    Car held = racing_car();
    held.p.d.kind = 3;
    held.race_hold = 1;
    held.clutch_req = kOne;
    Car expect = held;
    // The clutch request is cleared before the decision in the expected car, and the comparison of
    // the whole image shows that step changes nothing else.
    expect.clutch_req = kZero;
    decide(expect, w.step());
    step(held, w.step());
    EXPECT_EQ(held.clutch_req.bits, 0u);
    EXPECT_TRUE(same(held, expect));
    EXPECT_EQ(held.ai.throttle.bits, expect.ai.throttle.bits);
    // Idle and released: no decision, no pedals, the wheels turned toward straight by one
    // step of the steering rate.
    Car idle = racing_car();
    idle.p.d.kind = 3;
    idle.driver_kind = 8;
    idle.ai.throttle = kOne;
    idle.ai.brake = kOne;
    idle.steer_cmd = f(0.2f);
    const F turn = ee::mul(idle.ai.steer_rate, idle.dt);
    // The turn of 2 / 60 = 0.033 rad must be above zero and below the 0.2 that is left. Otherwise
    // the expected angle would be no turn at all or would pass straight ahead.
    ASSERT_GT(ee::to_host(turn), 0.0f);
    ASSERT_LT(ee::to_host(turn), 0.2f);
    const F straighter = ee::sub(f(0.2f), turn);
    step(idle, w.step());
    EXPECT_EQ(idle.ai.throttle.bits, 0u);
    EXPECT_EQ(idle.ai.brake.bits, 0u);
    EXPECT_EQ(idle.ai.steer.bits, straighter.bits);
    EXPECT_EQ(idle.driver_kind, 8);
}

// ---- The four-car field ----

TEST(ForelapDecide, FourCarFieldDigest) {
    World w;
    w.part.layout = rules::default_wheel_layout();
    std::vector<Car> cars;
    for (int k = 0; k < 4; ++k) {
        Car car = racing_car();
        car.rank = static_cast<std::int8_t>(k);
        car.pos.x = f(static_cast<float>(k % 2 == 0 ? -1 : 1));
        car.f3e4 = f(10.0f * static_cast<float>(4 - k));
        car.pos.y = car.f3e4;
        car.speed = kZero;
        car.vel = {};
        car.ai.contact = f(0.25f * static_cast<float>(k));
        car.ai.zone = {static_cast<std::uint8_t>(k & 1), 0, 0, static_cast<std::uint8_t>(k == 2), 0, 0, 0, 0};
        car.ai.steer_rate = f(1.5f);
        car.ai.sat_throttle = f(0.3f);
        car.ai.sat_brake = f(0.2f);
        // The car has been moved since test_car made its plan, so the index and the speeds have to
        // be rebuilt from the new distance.
        replan(car, w.step());
        cars.push_back(car);
    }
    torv::Sha256 hash;
    for (int t = 0; t < 1200; ++t) {
        Step s = w.step();
        // At three ticks a millisecond, 50 ticks are one step of 1/60 s. The 1200 steps cover 20
        // seconds, enough for the start extension to end and for the traffic step to begin for the
        // four ranks.
        s.clock = static_cast<std::uint32_t>(t) * 50;
        for (auto& car : cars) {
            decide(car, s);
            // The kinematic stand-in: speed from the pedals, heading from the steering.
            const F accel = ee::sub(ee::mul(car.ai.throttle, f(4.0f)), ee::mul(car.ai.brake, f(8.0f)));
            car.speed = ee::add(car.speed, ee::mul(accel, car.dt));
            car.heading = ee::add(car.heading, ee::mul(ee::mul(car.ai.steer, car.speed), ee::mul(car.dt, f(0.2f))));
            car.yaw_rate = ee::mul(car.ai.steer, f(0.5f));
            const F vx = ee::mul(-ee::sin(car.heading), car.speed);
            const F vy = ee::mul(ee::cos(car.heading), car.speed);
            car.vel.x = vx;
            car.vel.y = vy;
            car.pos.x = ee::add(car.pos.x, ee::mul(vx, car.dt));
            car.pos.y = ee::add(car.pos.y, ee::mul(vy, car.dt));
            car.f3e4 = car.pos.y;
            // After one lap of 400 m the distance starts again, and the position goes back with
            // it, because the lines are straight and do not close.
            if (car.f3e4 > f(400.0f)) {
                car.f3e4 = ee::sub(car.f3e4, f(400.0f));
                car.pos.y = car.f3e4;
            }
            // The steering is fed back as the car's command, so the next decision continues from
            // this angle.
            car.steer_cmd = car.ai.steer;
            hash.update(image(car));
            // The outputs of the decision are hashed beside the image, with the narrow fields
            // widened to 32 bits so that the layout is fixed.
            const std::uint32_t in[] = {car.ai.steer.bits, car.ai.throttle.bits, car.ai.brake.bits,
                                        std::uint32_t{car.ai.reverse}, std::uint32_t(std::uint16_t(car.ai.shift_lock))};
            hash.update({reinterpret_cast<const std::uint8_t*>(in), sizeof in});
        }
    }
    const auto digest = hash.finish();
    std::string hex;
    for (std::uint8_t b : digest) {
        static const char* d = "0123456789abcdef";
        hex += d[b >> 4];
        hex += d[b & 15];
    }
    // The digest depends on every hashed bit of every step. A change in the order or rounding of
    // one operation can alter it, even if the driving looks the same.
    EXPECT_EQ(hex, "d9a252fc0c8a36121ffa2cff3bf461959a9daaca22a1dbb7e2947fe14f331f3c");
}

} // namespace
} // namespace kelv::sim::ai::forelap
