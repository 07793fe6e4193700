/*
 * Checks a computer driver's decision for one step in two ways: ref_decide and ref_pedals work it
 * out operation by operation for comparison with Field::decide, and small scripted tests pin
 * single rules with worked inputs. A Rig builds the cars, the line and the field; a test changes
 * that state directly, calls a field operation and reads the result back from the Driver. The
 * reference borrows laws such as braking, target and speed_control from the field, so it proves
 * the choice and order of steps around them, not those laws. Console numbers are usually compared
 * as bits, which tells even +0 from -0.
 */
#include "game/sim/ai/field.h"

#include "engine/base/ee_math.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/steering.h"
#include "game/sim/core_model.h"
#include "game/program/program.h"
#include "tests/support/ee_random.h"
#include "game/sim/record/record.h"
#include "game/course/runway.h"
#include "game/sim/ground/road_ground.h"
#include "tests/support/course_files.h"
#include "tests/support/field_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

// The decision of one driver on scripted situations, and the driver operations around it.

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;
using test::FakeCars;

// Braces around an F take raw bits, not a value: F{1u} would be the number whose bit pattern is 1.
// Use h() for a host float and hex bits where the last bit of a constant matters.
constexpr F k0{0u};
constexpr F k1{0x3F800000u};
F h(float f) { return ee::from_host(f); }

// Cars on a straight 400 m loop along +pos.y at x = line_x, every car a computer driver.
struct Rig {
    FakeCars cars;
    course::AiData data;
    Program program;
    Pace pace;
    // Declared last so that it is destroyed first: the field is built on cars, data, program and
    // pace, and these must still exist while it goes away.
    std::unique_ptr<Field> field;
    explicit Rig(std::size_t n, float line_x = 0) : cars(n) {
        cars.lap = 400.0f;
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < n; ++i) all.push_back(i);
        field = std::make_unique<Field>(cars, data, program, all, pace);
        // The lap length is held twice, here and in the car view. Change both together, or the
        // distances of the cars and those of the line points no longer wrap at the same place.
        field->lines.lap = 400.0f;
        auto& pts = field->lines.lines[6];
        pts.assign(4, LinePoint{});
        for (std::size_t i = 0; i < 4; ++i) {
            pts[i].x = h(line_x);
            pts[i].z = h(100.0f * static_cast<float>(i));
            pts[i].distance = h(100.0f * static_cast<float>(i));
        }
        for (std::size_t i = 0; i < n; ++i) {
            Field::Driver& d = *field->drivers[i];
            d.line = d.prev_line = 6;
            d.params = Params{};
            // A rate this large takes the rate limit out of play: tests can expect the commanded
            // steering angle after a single decision.
            d.params.steer_rate = h(1000.0f);
            d.wheel_layout.wheels = rules::default_wheel_layout();
            d.wheel_layout.wheels.bytes[43] = d.wheel_layout.wheels.bytes[44] = 1; // steered fronts
            auto& c = cars.records[i];
            // dt and inv_dt must stay a matching pair: 1/60 s here, and 60.
            c.dt = F{0x3C888889u};
            c.inv_dt = h(60.0f);
            c.p.max_lock = h(0.6f);
            c.p.top_speed = h(80.0f);
            c.lat = {k1, k0, k0};
            for (auto& t : c.p.tire) t.peak_slip = h(0.1f);
        }
    }
    Field& f() { return *field; }
    Field::Driver& d(std::size_t i = 0) { return *field->drivers[i]; }
    torv::sim::exact::Car& car(std::size_t i = 0) { return cars.records[i]; }
    // Writes the same position into the car record, the car state and the driver, since the
    // decision reads more than one of them. The velocity is set along +y whatever the heading is,
    // so a car placed with a heading starts out moving at an angle to its nose.
    void place(std::size_t i, float y, float speed, float heading = 0) {
        car(i).pos.y = h(y);
        cars.states[i].distance = y;
        car(i).speed = h(speed);
        car(i).vel.y = h(speed);
        car(i).heading = h(heading);
        field->drivers[i]->position = h(y);
    }
};

// Ordering goes through ee::compare because patterns such as 0x7FFFFFFF are ordinary huge numbers
// on the console, while a host float comparison would treat them as NaN and answer false.
bool lt(F a, F b) { return ee::compare(a, b) < 0; }
bool gt(F a, F b) { return ee::compare(a, b) > 0; }
F mag(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// Flips the sign bit of zero too, so neg(k0) has the bits 0x80000000. It compares equal to k0 but
// fails a check on bits, which is why some steps below reset a zero to k0.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
// A value equal to a bound is returned with its own bits, so clamping -0 to the range 0 to 1 gives
// -0, not k0.
F clamp(F v, F lo, F hi) {
    if (lt(v, lo)) return lo;
    if (lt(hi, v)) return hi;
    return v;
}

// The pedal half written out, one console operation a line; speed_control, hold_speed,
// tire_view and traffic are the field's, each checked on its own.
void ref_pedals(Field& f, const FakeCars& cars, Field::Driver& d, bool N, bool R, bool K, F X, F c) {
    const std::size_t ci = static_cast<std::size_t>(d.car);
    const auto& car = cars.records[ci];
    const Params& pp = d.params;
    const F v = car.speed;
    // When not driving normally the pedals are all or nothing: R gives reverse with full throttle,
    // K gives the full brake. The ceiling c, the speed targets and the traffic decision are
    // skipped, but the two blocks after this branch still apply.
    if (!N) {
        d.throttle = k0;
        if (R) {
            d.reverse = 1;
            d.throttle = k1;
        }
        d.brake = K ? k1 : k0;
        d.corner_steps = 0;
    } else {
        // A light brake of 0.09 under normal driving. Without K the brake keeps what the caller
        // left, which is zero when ref_decide is the caller.
        if (K) d.brake = F{0x3DB851EBu};
        d.pit_limited = 0;
        // T is the target of the present segment and T2 that of the next one; k picks which of
        // them is used and how hard. The branches below may replace all three before speed_control
        // sees them.
        F T = d.last_speed;
        F T2 = d.next_speed;
        int k = d.last_kind;
        if (d.line == 3) {
            const F L = ee::from_host(cars.lap);
            F s = ee::from_host(cars.states[ci].distance);
            const F half = ee::mul(L, F{0x3F000000u});
            if (lt(s, half)) s = ee::add(s, L);
            const auto& pts = f.lines.lines[4];
            const std::size_t n = pts.size();
            // The limit holds from the later of points 1 and 2 up to, but not including, the third
            // point from the end. The size check must come first, since with fewer than three
            // points n - 3 would wrap to a huge index.
            if (n >= 4 && !lt(s, pts[1].distance) && !lt(s, pts[2].distance) && lt(s, pts[n - 3].distance)) {
                const F P = ee::add(pp.pit_speed, F{0x3F0E38E3u});
                d.pit_limited = 1;
                // A segment that is already slower than the limit keeps its own target and kind.
                // Otherwise the limit is treated as a corner of kind 1, which sends it through the
                // corner branch even on a straight.
                if (lt(d.last_speed, P)) {
                    d.pit_limited = 0;
                } else {
                    T = P;
                    k = 1;
                }
                T2 = lt(P, d.next_speed) ? P : d.next_speed;
            }
        } else if (d.line == 4) {
            d.pit_limited = 1;
            // Both targets are set because different branches read them: recovery 2 uses T, while
            // kind 3 uses T2. The value is 6.94 m/s, or 25 km/h.
            T = F{0x40DE38E2u};
            T2 = F{0x40DE38E2u};
            k = 3;
        } else {
            const int fo = f.near[ci].follow;
            if (fo >= 0 && d.cooldown <= 119) {
                const F u = cars.records[static_cast<std::size_t>(fo)].speed;
                F Fs;
                // The margin below the car ahead depends on the braking state. For a car ahead at
                // 20 m/s the target is about 14.4 in states 1 and 2, 15.8 in states 3 to 5 and
                // 18.6 otherwise.
                if (d.braking_state == 1 || d.braking_state == 2) {
                    Fs = ee::sub(u, F{0x40B1C71Bu});
                } else if (d.braking_state >= 3 && d.braking_state <= 5) {
                    // Two subtractions, not one of the summed margin: each console operation
                    // rounds by itself, and a single step could differ in the last bit.
                    const F u1 = ee::sub(u, F{0x4031C71Bu});
                    Fs = ee::sub(u1, F{0x3FB1C71Bu});
                } else {
                    Fs = ee::sub(u, F{0x3FB1C71Bu});
                }
                // The floor of 8.33 m/s, 30 km/h, keeps a driver from stopping behind a standing
                // car. The next segment's target is applied after it and can still pull the result
                // lower.
                if (lt(Fs, F{0x41055554u})) Fs = F{0x41055554u};
                T2 = lt(Fs, d.next_speed) ? Fs : d.next_speed;
                k = 4;
            }
        }
        if (d.recovery == 2) {
            f.speed_control(d, d.line == 3 || d.line == 4 ? T : F{0x415E38E2u}, F{0xBF000000u});
            d.corner_steps = 0;
        } else if (k == 4) {
            f.speed_control(d, T2, F{0xBF800000u});
            d.corner_steps += 1;
        } else if (k == 3) {
            f.speed_control(d, T2, F{0xC0000000u});
            d.corner_steps = 0;
        } else if (k == 0) {
            d.throttle = k1;
            d.corner_steps = 0;
        } else if (k == 1 || k == 2) {
            F Tc = T;
            // The bonus waits until the driver has spent bonus_ticks steps in corner_steps, which
            // the straight, kind 3, recovery and abnormal branches reset to zero.
            if ((car.x535 & 0x10) == 0 && static_cast<int>(d.corner_steps) >= pp.bonus_ticks) {
                Tc = ee::add(Tc, pp.corner_bonus);
                const F aB = ee::is_zero(d.target_bearing) ? k0 : mag(d.target_bearing);
                // The extra speed falls off linearly with the bearing to the target. With
                // aim_angle 0.5, aim_speed 4 and a bearing of 0.1 it is 4 * 0.4 / 0.5 = 3.2. The
                // strict comparison also guards the division: a bearing of zero or more can only
                // be below an angle greater than zero.
                if (pp.line_aim && lt(aB, pp.aim_angle)) {
                    const F room = ee::sub(pp.aim_angle, aB);
                    const F sped = ee::mul(pp.aim_speed, room);
                    const F bonus = ee::div(sped, pp.aim_angle);
                    Tc = ee::add(Tc, bonus);
                }
            }
            f.speed_control(d, Tc, F{0xBF000000u});
            // Only a braking state of 0 is classified here; one that is already set is left as it
            // is.
            if (d.braking_state == 0) {
                const auto& lay = d.wheel_layout.wheels;
                const int n = lay.wheel_count();
                F sum = k0;
                // The sum covers at most four wheels but is divided by the full count. A count of
                // zero gives 0 / 0, which must go through ee::div so that the console's result is
                // reproduced.
                for (int i = 0; i < n && i < 4; ++i) {
                    const TireView tv = tire_view(cars, f.tables.loaded, ci, lay, i, car.w[static_cast<std::size_t>(i)].surface);
                    sum = ee::add(sum, tv.base_grip);
                }
                const F g = ee::div(sum, ee::from_int(n));
                const F ratio = ee::div(f.lat_pos[ci], g);
                const F Q = mag(ratio);
                // Q is the share of the grip in use. Above 0.9 the state is 5 for either kind;
                // above 0.5 it is 4 for kind 1 and 3 for kind 2. Exactly 0.5 changes nothing.
                if (gt(Q, F{0x3F666666u}))
                    d.braking_state = 5;
                else if (gt(Q, F{0x3F000000u}))
                    d.braking_state = k == 1 ? 4 : 3;
            }
            d.corner_steps += 1;
        }
        // The cap keeps a long corner from wrapping the 16-bit counter back to zero, which would
        // take the corner bonus away.
        if (d.corner_steps > 6000) d.corner_steps = 6000;
        // The ceiling from braking scales whatever the branch above chose. It is applied before
        // the traffic decision and the over-limit cut, so those act on the scaled throttle.
        d.throttle = ee::mul(d.throttle, c);
        int r = f.places[ci];
        cars.rank(ci, r);
        // Passing is considered only after 5000 counts plus 100 for each place: place 1 waits for
        // 5100, which a clock of 15303 passes (5101) and 15300 does not. The product is taken
        // unsigned because a huge place number would overflow an int, and the wrapped result is
        // part of what is compared.
        const int when = static_cast<int>(static_cast<unsigned>(r) * 100u + 5000u);
        const int now = static_cast<int>(f.clock / 3u);
        if (when < now && (f.pace.no_passing & 1) == 0) f.traffic(d);
    }
    if (gt(X, k0) && car.gear > 1) {
        // X is a ratio that starts at 1 when the wanted slip just reaches the peak, so 1 is taken
        // off to leave the excess. With raw_excess set, the whole ratio counts.
        const F Xc = f.tables.raw_excess != 0 ? X : ee::sub(X, k1);
        const F cut = ee::mul(pp.sat_throttle, Xc);
        F m = ee::sub(k1, cut);
        // The factor must not go below zero, or a large excess would turn the throttle negative.
        // The brake is capped at 1 in the same way a few lines on.
        if (lt(m, k0)) m = k0;
        d.throttle = ee::mul(d.throttle, m);
        const F more = ee::mul(pp.sat_brake, Xc);
        d.brake = ee::add(d.brake, more);
        if (gt(d.brake, k1)) d.brake = k1;
    }
    if (d.kind == 5) {
        F V, hh;
        // After the countdown the driver holds 22.2 m/s, 80 km/h, at full strength. During it the
        // target is always 1 km/h below the present speed, so the car coasts down, and the
        // strength fades over the last 29 steps, from 29/30 to 1/30.
        if (d.countdown == 0) {
            V = F{0x41B1C71Bu};
            hh = k1;
        } else {
            V = ee::sub(v, F{0x3E8E38E3u});
            hh = d.countdown > 29 ? k1 : ee::mul(ee::from_int(d.countdown), F{0x3D088888u});
            d.countdown -= 1;
        }
        const F held = f.hold_speed(d, V);
        const F t = ee::mul(held, hh);
        // The finisher's throttle is an upper limit only: a lower throttle from the corner,
        // traffic or over-limit steps stands.
        if (lt(t, d.throttle)) d.throttle = t;
    }
    d.throttle = clamp(d.throttle, k0, k1);
    d.brake = clamp(d.brake, k0, k1);
}

// The decision written out, one console operation a line; the laws it calls (braking,
// target, the steering laws, stop, line heading) are the field's, each checked on its own.
void ref_decide(Field& f, const FakeCars& cars, Field::Driver& d) {
    const auto& c = cars.records[0];
    const Tuning& u = f.tables.tuning;
    const Params& pp = d.params;
    // A held car with control 1 or 2 keeps its earlier throttle through the reset below, so that
    // revving at the start is not wiped out. For control 0 the hold is handled only at the later
    // return.
    const bool held = c.race_hold != 0 && (d.control == 1 || d.control == 2);
    const F v = c.speed;
    const F hd = c.heading;
    const F kept = d.throttle;
    // The outputs are reset before the early returns, so a driver who leaves early has the car's
    // present steering and released pedals, not last step's commands.
    d.steer = c.steer_cmd;
    d.shift_lock = 0;
    d.throttle = k0;
    d.brake = k0;
    d.reverse = 0;
    if (held) d.throttle = kept;
    // With blend_hold 0 the change of line fades with time: line_change drops by dt each step, so
    // from 1 it takes about a second. With blend_hold 1 it is reduced further down, by distance.
    if (u.blend_hold == 0 && gt(d.line_change, k0)) {
        d.line_change = ee::sub(d.line_change, c.dt);
        if (lt(d.line_change, k0)) d.line_change = k0;
    }
    // Kinds 8 and 7 return before braking, the targets and the recovery logic, so none of that
    // state moves on for them.
    if (d.kind == 8) {
        f.steer_to(d, k0);
        d.throttle = k0;
        return;
    }
    if (d.kind == 7) {
        f.stop(d, k0);
        return;
    }
    if (d.line < 0) return;
    // Must run before the speed and target steps, and even for drivers who return further down,
    // because it works on the driver and is not only a source of the ceiling.
    const F ceiling = f.braking(d);
    const F sh = ee::sin(hd);
    const F ch = ee::cos(hd);
    F L;
    if (d.kind == 3) {
        // The fixed look-ahead distances come before the speed law and skip the start and
        // countdown bonuses.
        L = h(5.0f);
    } else if (d.kind == 4 && d.pit_limited != 0) {
        L = !lt(v, F{0x41055554u}) ? h(10.0f) : h(5.0f);
    } else if (d.recovery == 1) {
        L = h(10.0f);
    } else if (d.recovery != 0) {
        L = h(40.0f);
    } else {
        // Taken before start_phase can change below, so the step in which the car passes 30 km/h
        // still uses the start-phase numbers.
        const bool S = d.start_phase != 0;
        if (!gt(v, k0)) {
            L = pp.look_min;
        } else {
            const F q = ee::mul(v, pp.look_speed);
            if (lt(q, k1)) {
                const F span = ee::sub(pp.look_max, pp.look_min);
                const F part = ee::mul(q, span);
                L = ee::add(pp.look_min, part);
            } else {
                L = pp.look_max;
            }
            if (S && gt(v, F{0x41055553u})) d.start_phase = 1;
        }
        const std::int32_t delay = d.entry >= 0 && d.entry < 32 ? f.pace.start_delays[static_cast<std::size_t>(d.entry)] : 0;
        // Counts left of the start period, with clock / 3 as the unit. The subtraction is unsigned
        // and is read back as signed, so once the period is over the result is negative and gives
        // no bonus. A delay of 2 at clock 6000 leaves 2000 + 5000 - 2000 = 5000 outside the start
        // phase.
        const std::uint32_t raw = 1000u * static_cast<std::uint32_t>(delay) + (S ? 2000u : 5000u) - f.clock / 3u;
        const auto n = static_cast<std::int32_t>(raw);
        if (n > 0) {
            const F fn = ee::from_int(n);
            // The bonus shrinks in a straight line to zero: 40 m over 2000 counts in the start
            // phase, 200 m over 5000 otherwise. Multiplying before dividing keeps the rounding of
            // the original order of operations.
            const F top = ee::mul(fn, S ? h(40.0f) : h(200.0f));
            const F bonus = ee::div(top, S ? h(2000.0f) : h(5000.0f));
            L = ee::add(L, bonus);
        }
        if (d.countdown != 0 && !f.tables.japan) {
            const F fc = ee::from_int(d.countdown);
            const F bonus = ee::mul(fc, F{0x3EAAAAAAu});
            L = ee::add(L, bonus);
        }
    }
    d.look_ahead = ee::to_host(L);
    F x, y;
    const F r = f.target(d, d.line, L, x, y);
    if (gt(d.line_change, k0)) {
        F x2, y2;
        // The old line is asked with r, the distance that the first call returned, not with L, so
        // the two calls have to stay in this order.
        f.target(d, d.prev_line, r, x2, y2);
        if (u.blend_hold == 1) {
            const F ex = ee::sub(x, x2);
            const F ey = ee::sub(y, y2);
            const F ex2 = ee::mul(ex, ex);
            const F ey2 = ee::mul(ey, ey);
            const F D = ee::sqrt(ee::add(ex2, ey2));
            const F k = ee::mul(u.blend_rate, c.dt);
            // The blend moves the aim sideways by a fixed length k per step: with the two targets
            // 5 m apart and k = 0.05, line_change drops by 0.01. When the gap is already smaller
            // than k the change ends at once and no division by a tiny D takes place.
            if (lt(D, k)) {
                d.line_change = k0;
            } else {
                const F kd = ee::div(k, D);
                d.line_change = ee::sub(d.line_change, kd);
                if (lt(d.line_change, k0)) d.line_change = k0;
            }
        }
        // line_change is the weight of the old line: at 1 the aim is wholly on the old target, at
        // 0 on the new one.
        const F w = d.line_change;
        const F bx = ee::sub(x2, x);
        const F bxw = ee::mul(bx, w);
        x = ee::add(x, bxw);
        const F by = ee::sub(y2, y);
        const F byw = ee::mul(by, w);
        y = ee::add(y, byw);
    }
    // The sideways shift is left out while recovering, and side_shift then keeps its value for
    // when normal driving returns.
    if (u.aim_flags != 0 && d.recovery == 0) {
        F a = k0;
        if (u.aim_flags & 1) {
            F x0, y0;
            // A look-ahead of zero gives the point of the line beside the car. Its part along the
            // car's lateral direction is how far the car is off the line, and it needs the same
            // old and new line blend as the main target.
            f.target(d, d.line, k0, x0, y0);
            if (gt(d.line_change, k0)) {
                F x1, y1;
                f.target(d, d.prev_line, k0, x1, y1);
                const F w = d.line_change;
                x0 = ee::add(x0, ee::mul(ee::sub(x1, x0), w));
                y0 = ee::add(y0, ee::mul(ee::sub(y1, y0), w));
            }
            const F cx = ee::mul(ch, x0);
            const F sy = ee::mul(sh, y0);
            const F side = ee::add(cx, sy);
            a = ee::mul(side, u.aim_gain[d.line == 3 || d.line == 4 ? 1 : 0]);
            // Turns a -0 into k0, so that the sign of a zero offset does not reach the stored
            // bits.
            if (ee::is_zero(a)) a = k0;
        }
        if ((u.aim_flags & 2) && d.line != 4) {
            const auto& nr = f.near[0];
            // Only gaps below 2 m push: a gap of 0.5 on the left gives +1.5, and equal gaps on
            // both sides cancel out.
            const F pl = !gt(nr.left_gap, F{0x3FFFFFFFu}) ? ee::sub(h(2.0f), nr.left_gap) : k0;
            const F pr = !gt(nr.right_gap, F{0x3FFFFFFFu}) ? ee::sub(h(2.0f), nr.right_gap) : k0;
            a = ee::add(a, ee::sub(pl, pr));
        }
        if ((u.aim_flags & 4) && cars.loose_byte == 0 && (d.last_kind == 0 || d.braking_state == 0)) {
            int left = 0, right = 0;
            for (int i = 0; i < 4; ++i) {
                if (f.surface_avoid[c.g[static_cast<std::size_t>(i)].material & 31] == 0) continue;
                const int side = d.wheel_layout.wheels.wheel_side(i);
                if (side == 0) left = 1;
                if (side == 1) right = 1;
            }
            // Wheels on an avoided surface on one side only move the aim by 0.5 away from that
            // side. With both sides on it there is no better side, and the shift is left as it
            // was.
            if (left != right) a = ee::add(a, ee::mul(ee::from_int(left - right), h(0.5f)));
        }
        if (u.lat_limit_on) {
            const F sg = mag(c.lat_g);
            // M starts at zero and stays there from lat_high upwards. Between the bounds it falls
            // linearly: with bounds 0.5 and 0.8, a lat_g of 0.65 allows a shift of about 0.5.
            F M = k0;
            if (!gt(sg, u.lat_low))
                M = u.lat_limit;
            else if (lt(sg, u.lat_high))
                M = ee::div(ee::sub(u.lat_high, sg), ee::sub(u.lat_high, u.lat_low));
            a = clamp(a, neg(M), M);
        }
        // side_shift moves towards the wanted value by at most this much per step, and the
        // comparisons stop it exactly on that value instead of letting it swing around it.
        const F k = ee::mul(u.shift_rate, c.dt);
        if (lt(d.side_shift, a)) {
            const F up = ee::add(d.side_shift, k);
            d.side_shift = lt(a, up) ? a : up;
        } else if (lt(a, d.side_shift)) {
            const F down = ee::sub(d.side_shift, k);
            d.side_shift = gt(a, down) ? a : down;
        }
        x = ee::add(x, ee::mul(d.side_shift, c.lat.x));
        y = ee::add(y, ee::mul(d.side_shift, c.lat.y));
    }
    d.target_x = ee::add(c.pos.x, x);
    d.target_y = ee::add(c.pos.y, y);
    // The target point is stored before this return, but the bearing, the recovery state and the
    // pedals are not updated for a held car or for control 0 with kind 0.
    if (d.control == 0 ? (c.hold != 0 || d.kind == 0) : held) return;
    // Heading 0 points along +y and grows towards -x, hence the negated x.
    const F B = angle_between(ai::atan2(neg(x), y), hd);
    d.target_bearing = B;
    const F aB = mag(B);
    // A is the bearing below which reversing may end. It starts at 60 degrees and is narrowed only
    // in recovery 1: at -4.17 m/s it is 10 + 25 = 35 degrees.
    F A = F{0x3F860A90u};
    bool N = true, R = false, K = false;
    if (d.recovery == 1) {
        N = false;
        R = true;
        if (lt(v, k0)) {
            if (lt(v, F{0xC1055553u})) {
                A = F{0x3F860A90u};
            } else {
                const F vs = ee::mul(v, F{0x3F5F66F1u});
                const F share = ee::div(vs, F{0x41055554u});
                A = ee::sub(F{0x3E32B8C1u}, share);
            }
        } else {
            A = F{0x3E32B8C1u};
        }
    } else if (d.recovery != 2 && !ee::is_zero(B) && !lt(aB, F{0x3F860A90u})) {
        N = false;
        K = !ee::is_zero(v) && gt(v, F{0x3F0E38E3u});
        R = !K;
    } else if (lt(v, F{0xBF0E38E2u})) {
        N = false;
        K = true;
    } else {
        K = lt(v, k0) && c.clutch == 0;
    }
    // N, R and K above were chosen with the old recovery state, while the steering and speed steps
    // below read the new one. Moving this block up would change the step in which the state
    // switches. The hold of 180 steps, 3 s at 60 per second, keeps the state from flickering.
    if (d.recovery_hold != 0) {
        d.recovery_hold -= 1;
    } else {
        const F av = mag(v);
        int m = 0;
        if (d.recovery == 1) {
            if (lt(aB, A))
                m = gt(v, F{0x3F555555u}) ? 0 : 2;
            else
                m = d.rear_blocked ? 2 : 1;
        } else if (d.recovery == 2) {
            // Rejoining ends only when the target is within 40 degrees and the car is faster than
            // 30 km/h. Until then state 2 stays unless something blocks the front.
            if (!gt(aB, F{0x3F32B8C0u}) && gt(v, F{0x41055554u}))
                m = 0;
            else if (!d.front_blocked)
                m = 2;
            else {
                const F lh = f.line_heading(d, d.line, ee::from_host(cars.states[0].distance));
                // Blocked in front: a car turned more than 60 degrees from the line has to
                // reverse. One that is better aligned and still moving may stay in state 2 if its
                // target is not too far to the side.
                const F G = angle_between(lh, hd);
                if (gt(mag(G), F{0x3F860A90u}))
                    m = 1;
                else if (gt(av, F{0x3E8E38E2u}))
                    m = gt(aB, F{0x3F860A90u}) ? 1 : 2;
                else
                    m = 1;
            }
        } else {
            if (!lt(aB, A))
                m = 2;
            else if (d.front_blocked && !gt(av, F{0x3E8E38E2u}))
                m = 1;
            else if (gt(aB, F{0x3F490FD9u}) && d.rear_blocked)
                m = 2;
        }
        if (m != d.recovery) {
            d.recovery = m;
            d.recovery_hold = 180;
        }
    }
    F S = k0;
    F X = k0;
    if (!gt(mag(v), F{0x3F0E38E3u})) {
        S = k0;
    } else if (N) {
        F sp = k0, ss = k0;
        int count = 0;
        for (int i = 0; i < 4; ++i) {
            if (d.wheel_layout.wheels.wheel_end_mark(i) <= 0) continue;
            const auto& w = c.w[static_cast<std::size_t>(i)];
            // The table holds 16 surfaces for the front wheels followed by 16 for the rear ones,
            // which is where the offset of 16 comes from. The result is capped at 5 so that it
            // stays within the tire entries.
            const int m = c.p.tire_index[static_cast<std::size_t>((core_surface(w.surface) & 15) + (i >= 2 ? 16 : 0))];
            sp = ee::add(sp, c.p.tire[static_cast<std::size_t>(std::min(m, 5))].peak_slip);
            ss = ee::add(ss, w.slip_dir);
            ++count;
        }
        F P = k0, sigma = k0;
        if (count) {
            P = ee::div(sp, ee::from_int(count));
            sigma = ee::div(ss, ee::from_int(count));
            if (ee::is_zero(sigma)) sigma = k0;
        }
        F U = k0;
        // While recovering, a target more than 80 degrees to the side asks for the full peak slip
        // at once, and the yaw-rate law is then skipped.
        if (d.recovery != 0) {
            if (gt(B, F{0x3FB2B8C1u})) U = P;
            if (lt(B, F{0xBFB2B8C1u})) U = neg(P);
        }
        if (ee::is_zero(U)) {
            const F vx2 = ee::mul(c.vel.x, c.vel.x);
            const F vy2 = ee::mul(c.vel.y, c.vel.y);
            const F V = ee::sqrt(ee::add(vx2, vy2));
            const F th = gt(V, F{0x3FB1C71Au}) ? ai::atan2(neg(c.vel.x), c.vel.y) : hd;
            const F cx = ee::mul(ee::cos(th), x);
            const F sy = ee::mul(ee::sin(th), y);
            const F l = ee::add(cx, sy);
            const F x2 = ee::mul(x, x);
            const F y2 = ee::mul(y, y);
            const F q = ee::add(x2, y2);
            const F v2 = ee::mul(V, F{0xC0000000u});
            const F v2l = ee::mul(v2, l);
            // The yaw rate that leads along an arc through the target: -2 V l / q, where l is the
            // sideways offset and q the squared distance. At 20 m/s with a target 10 m to the side
            // and 15 m ahead this is -400 / 325, about -1.23.
            const F Psi = ee::div(v2l, q);
            const F psi = lt(v, k0) ? neg(Psi) : Psi;
            F G = pp.steer_gain;
            if (u.steer_law != 0) {
                const F pe = ee::sub(P, cars.extras[0].tire.mean_slip);
                // The gain shrinks as the tires use up their slip: with a peak of 0.1 and a mean
                // slip of 0.05 rho is 0.5, at the peak it is 0, and beyond it the gain turns
                // negative, down to -1.
                const F rho = clamp(ee::div(pe, P), h(-1.0f), k1);
                G = ee::mul(pp.steer_gain, rho);
            }
            // pd_steer sets the steering itself, and steer_to is skipped for this law further
            // down. The steps below still run because they produce X, which the pedals need.
            if (u.steer_law > 1 && d.recovery == 0) f.pd_steer(d, sigma, psi, c.yaw_rate, P, G);
            const F yr = c.yaw_rate;
            // A correction is made only when the car turns less than wanted in the wanted
            // direction. If it already turns fast enough, U stays zero and the wheels just follow
            // sigma.
            if (lt(psi, k0) && lt(psi, yr)) {
                U = ee::sub(U, ee::mul(G, ee::sub(yr, psi)));
                if (lt(U, neg(P))) {
                    // X has to be taken before U is cut to the peak, otherwise it would never
                    // exceed 1. With loose_byte set U is not cut, but X is still passed on to the
                    // pedals.
                    X = ee::div(neg(U), P);
                    if (cars.loose_byte == 0) U = neg(P);
                }
            } else if (gt(psi, k0) && lt(yr, psi)) {
                U = ee::add(U, ee::mul(G, ee::sub(psi, yr)));
                if (gt(U, P)) {
                    X = ee::div(U, P);
                    if (cars.loose_byte == 0) U = P;
                }
            }
        }
        S = clamp(ee::add(U, sigma), F{0xBF490FD9u}, F{0x3F490FD9u});
    } else {
        // Up to 20 degrees of bearing the angle is 1.5 times the bearing, and beyond that it stays
        // at 30 degrees, so the law has no jump at the bound.
        if (lt(B, F{0xBEB2B8C1u}))
            S = F{0xBF060A90u};
        else if (lt(B, F{0x3EB2B8C2u}))
            S = ee::mul(B, F{0x3FBFFFFEu});
        else
            S = F{0x3F060A90u};
        // Standing and creeping cars were given zero above, so this turns the wheels the other way
        // for a car that is truly rolling backwards.
        if (!gt(v, F{0x3F0E38E3u})) S = neg(S);
    }
    // With japan set, stop receives the angle before it is limited to max_lock; in the other case
    // it gets the limited one.
    if (d.kind == 6 && f.tables.japan) {
        f.stop(d, S);
        return;
    }
    const F S2 = clamp(S, neg(c.p.max_lock), c.p.max_lock);
    if (d.kind == 6) {
        f.stop(d, S2);
        return;
    }
    if (!(u.steer_law > 1 && d.recovery == 0) && (d.control == 1 || d.control == 2 || d.kind != 0)) f.steer_to(d, S2);
    ref_pedals(f, cars, d, N, R, K, X, ceiling);
}

// Runs the reference and the field on 20000 random situations. The driver is not rebuilt between
// rounds, so fields that are not drawn again carry over from earlier decisions, and ASSERT stops
// at the first difference. The fixed seed makes the printed index lead back to the same situation.
TEST(Decide, MatchesItsStepsOnRandomSituations) {
    Rig r(2, 3.0f);
    Field& f = r.f();
    f.lines.lines[1] = f.lines.lines[6];
    for (auto& p : f.lines.lines[1]) p.x = h(-2.0f);
    f.lines.lines[3] = f.lines.lines[1];
    f.lines.lines[4] = f.lines.lines[1];
    for (std::size_t k = 0; k < 4; ++k) f.lines.lines[4][k].distance = h(150.0f + 60.0f * static_cast<float>(k));
    f.lines.lines[4].push_back(f.lines.lines[4][3]);
    f.lines.lines[4].push_back(f.lines.lines[4][3]);
    f.lines.lines[4][4].distance = h(500.0f);
    f.lines.lines[4][5].distance = h(560.0f);
    f.surface_avoid[2] = f.surface_avoid[5] = 1;
    auto& c = r.car();
    auto& u = f.tables.tuning;
    test::EeRandom g(31337);
    for (int i = 0; i < 20000; ++i) {
        Field::Driver& d = r.d();
        r.place(0, static_cast<float>(g.u(400)), ee::to_host(g.f(-12.0f, 40.0f)), ee::to_host(g.f(-3.5f, 3.5f)));
        c.pos.x = g.f(-10.0f, 10.0f);
        c.vel.x = g.f(-10.0f, 10.0f);
        // The lateral vector must match the new heading, because the side shift uses it while the
        // offset from the line is found with the heading's sine and cosine.
        c.lat = {ee::cos(c.heading), ee::sin(c.heading), k0};
        c.lat_g = g.f(-1.0f, 1.0f);
        c.yaw_rate = g.f(-1.0f, 1.0f);
        c.clutch = static_cast<std::uint8_t>(g.u(2));
        c.race_hold = static_cast<std::uint8_t>(g.u(6) == 0);
        c.hold = static_cast<std::uint16_t>(g.u(6) == 0);
        c.steer_cmd = g.f(-0.5f, 0.5f);
        c.p.max_lock = g.f(0.2f, 0.8f);
        for (std::size_t k = 0; k < 4; ++k) {
            c.w[k].slip_dir = g.f(-0.1f, 0.1f);
            c.w[k].surface = static_cast<std::uint8_t>(g.u(24));
            c.g[k].material = static_cast<std::uint8_t>(g.u(8));
        }
        for (auto& t : c.p.tire) t.peak_slip = g.f(0.0f, 0.2f);
        for (auto& t : c.p.tire_index) t = static_cast<std::uint8_t>(g.u(7));
        r.cars.extras[0].tire.mean_slip = g.f(0.0f, 0.2f);
        r.cars.loose_byte = static_cast<std::uint8_t>(g.u(2));
        // Kind 0 is listed three times so that ordinary driving gets the larger share of the
        // rounds. Kind 8 is left to the idle test below.
        d.kind = std::array<int, 10>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7}[g.u(10)];
        d.control = static_cast<int>(g.u(3));
        d.recovery = static_cast<int>(g.u(3));
        d.recovery_hold = static_cast<int>(g.u(3) == 0);
        d.start_phase = static_cast<int>(g.u(3));
        d.countdown = static_cast<int>(g.u(3) == 0 ? g.u(120) : 0);
        d.line = g.u(8) == 0 ? -1 : std::array<int, 3>{6, 1, 3}[g.u(3)];
        d.prev_line = std::array<int, 3>{6, 1, 3}[g.u(3)];
        d.line_change = g.u(2) ? g.f(0.0f, 1.0f) : k0;
        d.side_shift = g.f(-1.0f, 1.0f);
        d.front_blocked = g.u(3) == 0;
        d.rear_blocked = g.u(3) == 0;
        d.pit_limited = static_cast<int>(g.u(2));
        d.throttle = g.f(0.0f, 1.0f);
        d.params.look_speed = g.f(0.0f, 0.05f);
        d.params.steer_gain = g.f(0.0f, 3.0f);
        d.last_kind = static_cast<int>(g.u(5));
        d.last_speed = g.f(0.0f, 40.0f);
        d.next_speed = g.f(0.0f, 40.0f);
        d.braking_state = static_cast<int>(g.u(6));
        d.cooldown = static_cast<std::int16_t>(g.u(200));
        // A third of the rounds start between 5990 and 6009, so that the cap at 6000 is reached
        // from both sides.
        d.corner_steps = static_cast<std::uint16_t>(g.u(3) == 0 ? 5990 + g.u(20) : g.u(40));
        d.params.bonus_ticks = static_cast<int>(g.u(40));
        d.params.corner_bonus = g.f(0.0f, 3.0f);
        d.params.line_aim = g.u(2) == 0;
        d.params.aim_angle = g.u(5) == 0 ? k0 : g.f(0.0f, 1.0f);
        d.params.aim_speed = g.f(0.0f, 4.0f);
        d.params.sat_throttle = g.f(0.0f, 2.0f);
        d.params.sat_brake = g.f(0.0f, 2.0f);
        d.params.pit_speed = g.f(5.0f, 25.0f);
        c.gear = static_cast<std::uint8_t>(g.u(5));
        c.x535 = static_cast<std::uint8_t>(g.u(2) ? 0x10 : 0);
        r.car(1).speed = g.f(0.0f, 40.0f);
        f.near[0].follow = static_cast<int>(g.u(3)) - 1;
        f.lat_pos[0] = g.f(-20.0f, 20.0f);
        f.tables.raw_excess = static_cast<std::uint8_t>(g.u(2));
        f.tables.loaded = false;
        // One round in twenty uses a place so large that 100 times it no longer fits 32 bits,
        // which exercises the wrapping sum of the traffic delay. The others run from -1 to 10.
        f.places[0] = g.u(20) == 0 ? static_cast<int>(0x05000001u + g.u(0x7FFFFFF)) : static_cast<int>(g.u(12)) - 1;
        f.pace.no_passing = static_cast<std::uint8_t>(g.u(2));
        f.pace.start_delays[0] = static_cast<std::int16_t>(g.u(3));
        f.clock = g.u(30000);
        f.tables.japan = g.u(4) == 0;
        f.near[0].left_gap = g.f(0.0f, 3.0f);
        f.near[0].right_gap = g.f(0.0f, 3.0f);
        u.steer_law = static_cast<std::uint8_t>(g.u(3));
        u.aim_flags = static_cast<std::uint8_t>(g.u(8));
        u.blend_hold = static_cast<std::uint8_t>(g.u(2));
        u.lat_limit_on = static_cast<std::uint8_t>(g.u(2));
        u.wheel_gain = g.f(0.0f, 2.0f);
        u.heading_gain = g.f(0.0f, 2.0f);
        u.offset_limit = h(2.0f);
        // Copied before either side runs, so both start from the same driver. The reference works
        // on the copy only.
        Field::Driver want = d;
        ref_decide(f, r.cars, want);
        f.decide(d);
        ASSERT_EQ(d.steer.bits, want.steer.bits) << i;
        ASSERT_EQ(d.throttle.bits, want.throttle.bits) << i;
        ASSERT_EQ(d.brake.bits, want.brake.bits) << i;
        ASSERT_EQ(d.recovery, want.recovery) << i;
        ASSERT_EQ(d.recovery_hold, want.recovery_hold) << i;
        ASSERT_EQ(d.side_shift.bits, want.side_shift.bits) << i;
        ASSERT_EQ(d.line_change.bits, want.line_change.bits) << i;
        ASSERT_EQ(d.target_x.bits, want.target_x.bits) << i;
        ASSERT_EQ(d.target_y.bits, want.target_y.bits) << i;
        ASSERT_EQ(d.target_bearing.bits, want.target_bearing.bits) << i;
        ASSERT_EQ(d.start_phase, want.start_phase) << i;
        ASSERT_EQ(d.look_ahead, want.look_ahead) << i;
        ASSERT_EQ(d.kind, want.kind) << i;
        ASSERT_EQ(d.steer_speed.bits, want.steer_speed.bits) << i;
        ASSERT_EQ(d.reverse, want.reverse) << i;
        ASSERT_EQ(d.corner_steps, want.corner_steps) << i;
        ASSERT_EQ(d.braking_state, want.braking_state) << i;
        ASSERT_EQ(d.pit_limited, want.pit_limited) << i;
        ASSERT_EQ(d.countdown, want.countdown) << i;
        ASSERT_EQ(d.shift_lock, want.shift_lock) << i;
        ASSERT_EQ(d.line, want.line) << i;
        ASSERT_EQ(d.cooldown, want.cooldown) << i;
    }
}

// 0.5 m/s lies below the 0.556 m/s under which the wanted angle is zero. Law 0 passes that zero to
// steer_to; law 2 calls neither pd_steer nor steer_to at this speed, so the car's own steering
// command of 0.3 remains.
TEST(Decide, StandingCarSteersStraightOrKeepsItsSteeringUnderTheDampedLaw) {
    Rig r(1);
    r.place(0, 50.0f, 0.5f);
    r.car().steer_cmd = h(0.3f);
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, 0u);
    r.f().tables.tuning.steer_law = 2;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, h(0.3f).bits);
}

// The gap of zero on the left would push the aim by 2 if its flag were set. With no flags neither
// the stored shift nor the target may change, although side_shift is not zero.
TEST(Decide, NoAimFlagsLeaveTheSideShiftAlone) {
    Rig r(1);
    r.place(0, 50.0f, 20.0f);
    r.f().near[0].left_gap = k0;
    r.d().side_shift = h(0.25f);
    r.f().decide(r.d());
    EXPECT_EQ(r.d().side_shift.bits, h(0.25f).bits);
    EXPECT_EQ(r.d().target_x.bits, 0u);
}

struct LatCase {
    float lat_g;
    std::uint32_t limit;
};

TEST(Decide, LateralAccelerationLimitsTheShift) {
    // The expected limit is worked out with the console's own subtraction and division, since the
    // host's rounding could differ in the last bit.
    const F over = ee::div(ee::sub(F{0x3F4CCCCDu}, F{0x3F000001u}), ee::sub(F{0x3F4CCCCDu}, F{0x3F000000u}));
    for (const LatCase c : {LatCase{0.0f, 0x3F000000u}, LatCase{-0.5f, 0x3F000000u},
                            LatCase{std::bit_cast<float>(0x3F000001u), over.bits}, LatCase{0.8f, 0u},
                            LatCase{-2.0f, 0u}}) {
        Rig r(1);
        r.place(0, 50.0f, 20.0f);
        auto& u = r.f().tables.tuning;
        u.aim_flags = 2;
        u.lat_limit_on = 1;
        // A rate this high lets side_shift reach its limit in a single decision, so the value read
        // back is the limit itself.
        u.shift_rate = h(1.0e6f);
        r.f().near[0].left_gap = k0; // a car touching on the left pushes right by 2
        r.car().lat_g = h(c.lat_g);
        r.f().decide(r.d());
        EXPECT_EQ(r.d().side_shift.bits, c.limit) << c.lat_g;
        EXPECT_EQ(r.d().target_x.bits, ee::mul(r.d().side_shift, k1).bits);
    }
    EXPECT_TRUE(ee::compare(over, F{0x3F7FFFF0u}) > 0); // just above 0.5 the limit is about 1.0
}

TEST(Decide, StartBonusOfTheLookAhead) {
    for (const bool phase : {true, false}) {
        Rig r(1);
        r.place(0, 50.0f, 0.0f);
        r.d().start_phase = phase ? 2 : 0;
        r.f().clock = 0;
        r.f().decide(r.d());
        EXPECT_EQ(r.d().look_ahead, 15.0f + (phase ? 40.0f : 200.0f));
        r.f().clock = phase ? 3000u : 7500u; // half way: 1 s or 2.5 s
        r.f().decide(r.d());
        EXPECT_EQ(r.d().look_ahead, 15.0f + (phase ? 20.0f : 100.0f));
        r.f().clock = phase ? 6000u : 15000u;
        r.f().decide(r.d());
        EXPECT_EQ(r.d().look_ahead, 15.0f);
    }
    Rig r(1);
    r.place(0, 50.0f, 10.0f);
    r.d().start_phase = 2;
    r.f().clock = 6000;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().start_phase, 1); // past 30 km/h the start flag settles to 1
    r.f().pace.start_delays[0] = 2; // two seconds of delay add 2000 counts
    r.d().start_phase = 0;
    r.car().speed = k0;
    r.f().decide(r.d());
    // 1000 * 2 + 5000 - 6000 / 3 leaves 5000 counts, the full 200 m, although the clock has
    // already moved on.
    EXPECT_EQ(r.d().look_ahead, 15.0f + ee::to_host(ee::div(ee::mul(h(5000.0f), h(200.0f)), h(5000.0f))));
}

TEST(Decide, SpinGoesToRejoiningAndAWallAheadToReversingAfterTheHold) {
    Rig r(1);
    r.place(0, 50.0f, 10.0f, 1.5f); // the line points 86 degrees away
    r.f().decide(r.d());
    EXPECT_EQ(r.d().recovery, 2);
    EXPECT_EQ(r.d().recovery_hold, 180);
    r.f().incidents_after(r.d());
    EXPECT_EQ(r.d().incidents.spins, 1u);
    // Standing with the nose on a wall: reversing, but only once the hold has run out.
    r.place(0, 50.0f, 0.0f, 1.5f);
    // The first decision set the hold to 180. These 180 calls count it down to zero without
    // judging the state again, and the call after the loop is the first that can switch to
    // reversing.
    for (int i = 0; i < 180; ++i) {
        r.d().front_blocked = true;
        r.f().decide(r.d());
        ASSERT_EQ(r.d().recovery, 2) << i;
    }
    r.d().front_blocked = true;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().recovery, 1);
    r.f().incidents_after(r.d());
    EXPECT_EQ(r.d().incidents.spins, 1u);
    // Reversing faster than walking pace: the steering is negated.
    r.d().recovery_hold = 5;
    r.place(0, 50.0f, -2.0f, 0.2f);
    r.f().decide(r.d());
    // The bearing is well inside 20 degrees, so the angle is 1.5 times it. The sign is flipped on
    // the bits, just as neg does.
    EXPECT_EQ(r.d().steer.bits, ee::mul(r.d().target_bearing, F{0x3FBFFFFEu}).bits ^ 0x80000000u);
}

// mode is the recovery state expected after one decision that starts in state 1: 1 goes on
// reversing, 2 rejoins and 0 returns to normal driving, which also needs more than 3 km/h
// forwards.
struct ReverseCase {
    float speed, bearing_deg;
    int mode;
};

TEST(Decide, ReversingLimitGrowsWithTheReversingSpeed) {
    // 10 degrees standing, 35 at 15 km/h backwards, 60 from 30 km/h backwards.
    for (const ReverseCase c : {ReverseCase{0.0f, 12.0f, 1}, ReverseCase{0.0f, 8.0f, 2},
                                ReverseCase{-4.1666665f, 30.0f, 2}, ReverseCase{-4.1666665f, 40.0f, 1},
                                ReverseCase{-9.0f, 55.0f, 2}, ReverseCase{-9.0f, 65.0f, 1},
                                ReverseCase{1.0f, 5.0f, 0}}) {
        Rig r(1);
        // The target lies straight ahead along the line, so a heading of minus the angle puts it
        // at plus that angle from the nose.
        const float heading = -c.bearing_deg * 0.017453292f;
        r.place(0, 50.0f, c.speed, heading);
        r.car().vel.y = k0;
        r.d().recovery = 1;
        r.f().decide(r.d());
        EXPECT_EQ(r.d().recovery, c.mode) << c.speed << " " << c.bearing_deg;
    }
}

TEST(Decide, SlipCommandClipsAtThePeakSlipUnlessLoose) {
    for (const bool loose : {false, true}) {
        Rig r(1, 10.0f);
        r.cars.loose_byte = loose ? 1 : 0;
        r.place(0, 50.0f, 20.0f);
        r.f().clock = 100000; // past the start bonus: a 15 m look-ahead
        r.f().decide(r.d());
        // Wanted yaw rate far beyond the car's: the command is cut to -0.1 on a tight course.
        EXPECT_EQ(r.d().steer.bits, loose ? h(-0.6f).bits : 0xBDCCCCCDu) << loose;
    }
}

TEST(Decide, IdleKindsAndNegativeLine) {
    Rig r(1);
    r.place(0, 50.0f, 20.0f);
    r.car().steer_cmd = h(0.2f);
    r.d().throttle = k1;
    r.d().kind = 8;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, 0u);
    EXPECT_EQ(r.d().throttle.bits, 0u);
    r.d().kind = 0;
    r.d().line = -1;
    r.d().brake = k1;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, h(0.2f).bits);
    EXPECT_EQ(r.d().brake.bits, 0u);
    // Held at the start: the revving throttle stays.
    r.d().line = 6;
    r.d().throttle = h(0.7f);
    r.car().race_hold = 1;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().throttle.bits, h(0.7f).bits);
}

// Going from kind 4 to 5 keeps a running countdown unless japan is set. Going from 0 to 5, or on
// to 6, starts it at 120, and kind 3 does not touch it.
TEST(SetKind, CountdownStartsOnTheFinishKinds) {
    Rig r(1);
    Field::Driver& d = r.d();
    d.kind = 4;
    d.countdown = 7;
    r.f().set_kind(d, 5);
    EXPECT_EQ(d.countdown, 7);
    d.kind = 4;
    r.f().tables.japan = true;
    r.f().set_kind(d, 5);
    EXPECT_EQ(d.countdown, 120);
    r.f().tables.japan = false;
    d.countdown = 0;
    d.kind = 0;
    r.f().set_kind(d, 5);
    EXPECT_EQ(d.countdown, 120);
    d.countdown = 0;
    r.f().set_kind(d, 6);
    EXPECT_EQ(d.countdown, 120);
    d.countdown = 0;
    r.f().set_kind(d, 3);
    EXPECT_EQ(d.countdown, 0);
    EXPECT_EQ(d.kind, 3);
}

// Reads a 16-bit counter stored low byte first. at is a byte offset, so counter n of a group lies
// at 2 * n.
std::uint16_t counter(const Field::Driver& d, std::size_t at) {
    return static_cast<std::uint16_t>(d.bvex_record[at] | d.bvex_record[at + 1] << 8);
}

// Each group of speed bins takes 16 bytes, eight counters of two bytes, so bin 7 of group 1 is at
// 16 + 14. The traffic counters start at byte 48.
TEST(BVexExperience, BinsAndTrafficCounters) {
    Rig r(2);
    Field::Driver& d = r.d();
    r.f().bvex_experience(d, 0, h(16.0f)); // 60 km/h or less: bin 0
    EXPECT_EQ(counter(d, 0), 64);
    r.f().bvex_experience(d, 0, h(70.0f)); // beyond 220 km/h: 32 to bin 7, the rest dropped
    EXPECT_EQ(counter(d, 14), 32);
    r.f().bvex_experience(d, 1, h(80.0f));
    EXPECT_EQ(counter(d, 16 + 14), 32);
    // Exactly 260 km/h: the truncated share gives G = 63, so bin 7 takes 40 points.
    r.f().bvex_experience(d, 1, F{0x429071C6u});
    EXPECT_EQ(counter(d, 16 + 14), 72);
    // Half-way between two bin centres: 32 each.
    const F mid = ee::add(h(16.666664f), ee::mul(ee::sub(F{0x429071C6u}, F{0x41855554u}), h(0.125f)));
    r.f().bvex_experience(d, 2, mid);
    EXPECT_EQ(counter(d, 32) + counter(d, 34), 64);
    // Saturation at 0xFFFF.
    d.bvex_record[0] = 0xF0;
    d.bvex_record[1] = 0xFF;
    r.f().bvex_experience(d, 0, k0);
    EXPECT_EQ(counter(d, 0), 0xFFFF);
    // Traffic: nobody around adds 0x1000 to counter K = class / 2.
    d.bvex_level = 5;
    // Read just before the call, because the earlier calls may have added to the traffic counters
    // as well.
    const std::uint16_t before = counter(d, 48 + 4);
    r.f().bvex_experience(d, 2, k0);
    EXPECT_EQ(counter(d, 48 + 4), before + 0x1000);
    r.f().near[0].zone[3] = 1;
    r.f().bvex_experience(d, 2, k0);
    // One car nearby splits the step's share: 0x555 goes here on top of the earlier 0x1000, and
    // 0xAAA goes to the counter 8 bytes further on.
    EXPECT_EQ(counter(d, 48 + 4), before + 0x1555);
    EXPECT_EQ(counter(d, 48 + 12), 0xAAA);
    d.bvex_record[52] = d.bvex_record[53] = 0xFF;
    r.f().bvex_experience(d, 2, k0);
    // The sum is 0xFFFF: a full counter stays full.
    EXPECT_EQ(counter(d, 52), 0xFAAA + 0x555);
    // A class beyond 7 leaves the traffic counters alone, and writes nothing past the record.
    const auto kept = d.bvex_record;
    d.bvex_level = 9;
    r.f().bvex_experience(d, 5, k0);
    EXPECT_EQ(d.bvex_record, kept);
    // A car beyond the proximity records is refused.
    r.f().near.resize(0);
    EXPECT_THROW(r.f().bvex_experience(d, 0, k0), std::out_of_range);
}

TEST(Blip, FollowsTheEngineSpeedThenPulses) {
    Rig r(1);
    Field::Driver& d = r.d();
    auto& c = r.car();
    auto& drive = r.cars.extras[0].drive;
    drive.d.launch_rpm = 4000;
    drive.e.rev_limit = 8000;
    drive.e.idle = 1000;
    c.rpm = 3000;
    r.f().blip(d, 0);
    // At 3000 rpm D is -1000 / 7000, about -0.143, so the throttle is 0.625 + 0.286 = 0.911. At
    // 9000 rpm the same law falls below zero and is cut to 0.
    const F D = ee::div(ee::from_int(-1000), ee::from_int(7000));
    const F base = ee::sub(F{0x3F200000u}, ee::mul(k0, F{0x3B03126Eu}));
    EXPECT_EQ(d.throttle.bits, ee::sub(base, ee::mul(F{0x40000000u}, D)).bits);
    EXPECT_TRUE(ee::compare(d.throttle, h(0.9f)) > 0);
    c.rpm = 9000;
    r.f().blip(d, 12);
    // This zero also shows that a second argument of 12 still follows the engine speed: the pulse
    // would only have released the throttle by a sixth.
    EXPECT_EQ(d.throttle.bits, 0u);
    // Pulse: press below 3/4 of the launch speed until 15/16, then release twice as fast.
    c.rpm = 2900;
    r.f().blip(d, 13);
    EXPECT_TRUE(d.revving);
    // 5 per second gives 1/12 for each step. The expected values are added up with console
    // operations so that the bits agree.
    const F press = ee::mul(h(5.0f), c.dt);
    EXPECT_EQ(d.throttle.bits, press.bits);
    c.rpm = 3700; // above 3/4 but below 15/16: still pressing
    r.f().blip(d, 14);
    EXPECT_EQ(d.throttle.bits, ee::add(press, press).bits);
    c.rpm = 3800; // 15/16 of 4000 is 3750
    r.f().blip(d, 15);
    EXPECT_FALSE(d.revving);
    EXPECT_EQ(d.throttle.bits, ee::sub(ee::add(press, press), ee::mul(h(10.0f), c.dt)).bits);
    r.f().blip(d, 16);
    EXPECT_EQ(d.throttle.bits, 0u);
    // A rank beyond 25 reverses both rates: the throttle still stays within 0 to 1.
    c.rank = 60;
    c.rpm = 2900;
    d.revving = false;
    r.f().blip(d, 13);
    // With the rates reversed, pressing lowers a throttle that is already 0 and releasing raises
    // one that is already 1, so both clamps are needed.
    EXPECT_EQ(d.throttle.bits, 0u);
    d.throttle = k1;
    c.rpm = 3900;
    r.f().blip(d, 14);
    EXPECT_EQ(d.throttle.bits, k1.bits);
}

// An incident is counted on the change from clear to touching, so a second call in the same place
// adds nothing. The car has to be moved away and back before a second hit counts.
TEST(Incidents, CountsOncePerEntryAndStuckTimeFromStep601) {
    Rig r(2);
    Field::Driver& d = r.d();
    r.cars.states[0].forward = {0, 0, 1};
    r.cars.states[1].position = {0, 0, 2.0f};
    for (auto& c : r.cars.records) {
        c.p.body_front = h(2.0f);
        c.p.body_rear = h(2.0f);
        c.p.body_width = h(1.8f);
    }
    // The fake view reports its own hit flags, which replace the geometric ones.
    r.f().incidents_after(d);
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.car_hits, 1u);
    EXPECT_FALSE(d.front_blocked);
    r.cars.states[1].position = {5.0f, 0, 0};
    r.f().incidents_after(d);
    r.cars.states[1].position = {0, 0, 2.0f};
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.car_hits, 2u);
    // Off road: every wheel in contact on an avoided surface.
    r.f().surface_avoid[3] = 1;
    for (auto& w : r.cars.states[0].wheels) w.surface = 3;
    r.f().incidents_after(d);
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.off_road, 1u);
    // One lifted wheel is enough to end the state, although the other three are still on the
    // avoided surface.
    r.cars.states[0].wheels[2].contact = 0;
    r.f().incidents_after(d);
    EXPECT_FALSE(d.all_wheels_off);
    // Stuck time only from step 601.
    r.f().steps = 600;
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.stuck_s, 0.0f);
    r.f().steps = 601;
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.stuck_s, std::bit_cast<float>(0x3C888889u));
    r.cars.states[0].speed = 1.4f;
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.stuck_s, std::bit_cast<float>(0x3C888889u));
}

TEST(Incidents, WallContactCountsOncePerTouch) {
    kelv::test::Rnw4 road = kelv::test::flat_road(2, 2, 10.0f);
    road.walls = {{0, 0, 10, 0}, {20, 0, 10, -1}}; // along x at z = 10
    const RoadGround ground(std::make_shared<const course::Runway>(course::Runway::parse(road.bytes())));
    Rig r(1);
    r.cars.road = &ground;
    Field::Driver& d = r.d();
    auto& c = r.car();
    c.p.body_front = c.p.body_rear = h(1.8f);
    c.p.body_width = h(1.8f);
    r.cars.states[0].forward = {1, 0, 0}; // along the wall
    // World z is minus pos.y, so this puts the car at z = 9.2 with the wall at z = 10. The limit
    // for the side is 0.9 + 0.2 = 1.1.
    c.pos = {h(5.0f), h(-9.2f), k0};      // 0.8 from it: within half the width plus 0.2
    r.f().incidents_after(d);
    r.f().incidents_after(d);
    EXPECT_TRUE(d.touching_wall);
    EXPECT_EQ(d.incidents.walls, 1u);
    c.pos.y = h(-8.5f); // 1.5 away: clear
    r.f().incidents_after(d);
    EXPECT_FALSE(d.touching_wall);
    r.cars.states[0].forward = {0, 0, 1}; // nose to the wall, 1.5 ahead: beyond the front less 0.4
    r.f().incidents_after(d);
    EXPECT_TRUE(d.touching_wall);
    EXPECT_EQ(d.incidents.walls, 2u);
}

// Four cars moved by a kinematic stand-in for 600 steps; every driver's outputs and state
// bits are hashed.
TEST(Decide, ScriptedRunDigest) {
    Rig r(4, 1.0f);
    auto& u = r.f().tables.tuning;
    // Turns on all three sources of the side shift, so the digest covers the line offset, the gaps
    // and the avoided surfaces together.
    u.aim_flags = 7;
    u.lat_limit_on = 1;
    for (std::size_t i = 0; i < 4; ++i) {
        r.place(i, 20.0f * static_cast<float>(i), 5.0f * static_cast<float>(i), 0.05f * static_cast<float>(i));
        r.car(i).pos.x = h(-1.0f + static_cast<float>(i));
        r.d(i).params.look_speed = h(0.02f);
        r.d(i).params.brake_factor = h(0.9f);
        r.f().lines.lines[6][2].mode = 1;
        r.f().lines.lines[6][2].radius = h(40.0f);
    }
    r.f().lines.lines[6][1].speed_offset = kMarkerOffset;
    r.f().surface_avoid[2] = 1;
    r.car(2).g[0].material = 2;
    torv::Sha256 sha;
    auto put = [&](const void* p, std::size_t n) { sha.update({static_cast<const std::uint8_t*>(p), n}); };
    for (int step = 0; step < 600; ++step) {
        r.f().steps = static_cast<std::uint64_t>(step);
        r.f().clock = static_cast<std::uint32_t>(50 * step);
        // Each car is moved straight after its own decision, so later cars already see the earlier
        // ones in their new places. Splitting this into two loops would change the digest.
        for (std::size_t i = 0; i < 4; ++i) {
            Field::Driver& d = r.d(i);
            auto& c = r.car(i);
            race::CarInput in;
            r.f().decide_car(i, in);
            // The stand-in: speed follows the steering and a fixed push, heading turns with steer.
            const F a = ee::mul(ee::sub(k1, d.brake), h(0.05f));
            c.speed = ee::add(c.speed, a);
            c.heading = ee::add(c.heading, ee::mul(d.steer, h(0.01f)));
            c.vel.x = ee::mul(ee::sub(k0, ee::sin(c.heading)), c.speed);
            c.vel.y = ee::mul(ee::cos(c.heading), c.speed);
            c.pos.x = ee::add(c.pos.x, ee::mul(c.vel.x, c.dt));
            c.pos.y = ee::add(c.pos.y, ee::mul(c.vel.y, c.dt));
            c.yaw_rate = ee::mul(d.steer, h(0.6f));
            c.lat_g = ee::mul(c.yaw_rate, c.speed);
            c.steer_cmd = d.steer;
            float dist = ee::to_host(c.pos.y);
            // Brings the distance into one lap: 850 becomes 50 here, while -10 stays negative and
            // becomes 390 in the next line.
            dist = dist - 400.0f * static_cast<float>(static_cast<int>(dist / 400.0f));
            r.cars.states[i].distance = dist < 0 ? dist + 400.0f : dist;
            r.cars.states[i].position = {ee::to_host(c.pos.x), 0, -ee::to_host(c.pos.y)};
            r.cars.states[i].speed = ee::to_host(c.speed);
            d.position = ee::from_host(r.cars.states[i].distance);
            // The values are hashed as raw memory in this order, so adding, removing or reordering
            // one of them changes the digest even if the driving stays the same.
            const std::int32_t ints[] = {d.segment, d.last_kind, d.next_kind, d.braking_state, d.recovery,
                                         d.recovery_hold, d.start_phase, d.random, d.shift_lock, d.reverse};
            const std::uint32_t fs[] = {d.steer.bits, d.throttle.bits, d.brake.bits, d.side_shift.bits,
                                        d.target_x.bits, d.target_y.bits, d.target_bearing.bits,
                                        d.next_speed.bits, d.last_speed.bits, d.line_change.bits};
            put(ints, sizeof ints);
            put(fs, sizeof fs);
            put(&in.steer, sizeof in.steer);
        }
    }
    const torv::Sha256Digest digest = sha.finish();
    std::string hex;
    for (std::uint8_t b : digest) {
        static const char* k = "0123456789abcdef";
        hex += k[b >> 4];
        hex += k[b & 15];
    }
    // Depends on every hashed bit of 2400 decisions. It shows that something changed but not
    // where; the comparison with ref_decide is the place to look for the step. Replace it only
    // when a change of behaviour is intended.
    EXPECT_EQ(hex, "04e2551e38c4d19d3ead6cc342fda69d5d43d5fcf4d9f02f8562500aa1d34078");
}

} // namespace
} // namespace kelv::sim::ai

namespace kelv::sim::ai {
namespace {

// Uses the console's ordering, so a huge pattern that is NaN to the host is still judged as a
// number outside the range. A -0 passes as 0.
bool within(F v, F lo, F hi) { return ee::compare(v, lo) >= 0 && ee::compare(v, hi) <= 0; }

struct BadCase {
    const char* name;
    void (*spoil)(Rig&);
};

// Zero divisors and largest magnitudes: the outputs stay in their clamps, nothing reads
// outside a line.
TEST(DecideBadInput, OutputsStayInTheirClamps) {
    const BadCase cases[] = {
        {"zero_peak_slip", [](Rig& r) { for (auto& t : r.car().p.tire) t.peak_slip = k0; }},
        {"target_on_the_car", [](Rig& r) { r.f().lines.lines[6].assign(1, LinePoint{}); r.car().pos = {}; }},
        {"zero_axle_load",
         [](Rig& r) {
             r.cars.extras[0].steer.axle_weight = {k0, k0};
             r.car().p.xe54 = r.car().p.xe58 = k0;
         }},
        {"zero_torque_sum", [](Rig& r) { r.car().torque_wot = h(50.0f); r.car().torque_friction = h(-50.0f); }},
        {"no_wheels", [](Rig& r) { r.d().wheel_layout.wheels.bytes[1] = 0; }},
        {"huge_speed", [](Rig& r) { r.car().speed = F{0x7FFFFFFFu}; r.car().vel.y = F{0xFFFFFFFFu}; }},
        {"huge_position", [](Rig& r) { r.car().pos.x = F{0xFFFFFFFFu}; r.car().pos.y = F{0x7FFFFFFFu}; }},
        {"huge_slip", [](Rig& r) { for (auto& w : r.car().w) w.slip_dir = F{0x7FFFFFFFu}; }},
        {"empty_lines", [](Rig& r) { for (auto& l : r.f().lines.lines) l.clear(); }},
        {"negative_line", [](Rig& r) { r.d().line = -3; }},
        {"line_beyond_seven", [](Rig& r) { r.d().line = 13; }}, // 13 AND 7 is 5, an empty line
        {"segment_beyond", [](Rig& r) { r.d().segment = 1000; r.d().next_kind = 1; }},
    };
    for (const BadCase& c : cases) {
        // Each case runs under all three steering laws with a fresh Rig, for 30 steps, so that a
        // bad value fed back through the driver's own state would show up as well.
        for (std::uint8_t law = 0; law < 3; ++law) {
            Rig r(2, 3.0f);
            r.place(0, 50.0f, 25.0f, 0.3f);
            r.f().tables.tuning.steer_law = law;
            r.f().tables.tuning.aim_flags = 7;
            r.f().tables.tuning.lat_limit_on = 1;
            r.d().next_kind = 1;
            r.d().next_speed = h(10.0f);
            // Called after the normal setup so that it overrides it; placed earlier, its values
            // would be overwritten.
            c.spoil(r);
            for (int step = 0; step < 30; ++step) {
                race::CarInput in;
                r.f().decide_car(0, in);
                Field::Driver& d = r.d();
                // The wider of the two steering limits: with the rig's lock of 0.6 it is 45
                // degrees, about 0.785.
                const F lock = ee::max(r.car().p.max_lock, F{0x3F490FD9u});
                EXPECT_TRUE(within(d.steer, -lock, lock)) << c.name << " " << std::hex << d.steer.bits;
                EXPECT_TRUE(within(d.throttle, k0, k1)) << c.name;
                EXPECT_TRUE(within(d.brake, k0, k1)) << c.name;
                // in.steer is a host float. A NaN fails both comparisons, so it would be reported
                // here.
                EXPECT_TRUE(in.steer >= -1.0f && in.steer <= 1.0f) << c.name;
                const F ceiling = r.f().braking(d);
                EXPECT_TRUE(within(ceiling, k0, k1)) << c.name;
            }
        }
    }
}

TEST(DecideBadInput, ZeroEngineSpeedSpanSaturatesTheRevving) {
    Rig r(1);
    auto& drive = r.cars.extras[0].drive;
    drive.d.launch_rpm = 4000;
    // Equal limits make the span zero. -1000 / 0 must act as a huge negative number and give full
    // throttle, and +1000 / 0 must give none.
    drive.e.rev_limit = drive.e.idle = 900;
    r.car().rpm = 3000;
    r.f().blip(r.d(), 0);
    EXPECT_EQ(r.d().throttle.bits, k1.bits);
    r.car().rpm = 5000;
    r.f().blip(r.d(), 0);
    EXPECT_EQ(r.d().throttle.bits, 0u);
}

} // namespace
} // namespace kelv::sim::ai

namespace kelv::sim::ai {
namespace {

F kmh(float v) { return ee::div(h(v), F{0x40666666u}); }

// The throttle and brake speed_control gives a copy of the driver for a target and gain.
std::pair<F, F> controlled(Field& f, const Field::Driver& d, F target, F gain) {
    Field::Driver copy = d;
    copy.throttle = k0;
    copy.brake = k0;
    f.speed_control(copy, target, gain);
    return {copy.throttle, copy.brake};
}

TEST(Pedals, StraightGivesTheCeilingItself) {
    Rig r(1);
    r.place(0, 50.0f, 20.0f);
    r.d().last_kind = 0;
    r.f().pedals(r.d(), true, false, false, k0, F{0x3F333333u});
    EXPECT_EQ(r.d().throttle.bits, ee::mul(k1, F{0x3F333333u}).bits);
    r.f().pedals(r.d(), true, false, false, k0, h(0.5f));
    EXPECT_EQ(r.d().throttle.bits, h(0.5f).bits);
    EXPECT_EQ(r.d().corner_steps, 0);
}

TEST(Pedals, FollowingAimsFiveKmhBelowWithAThirtyFloor) {
    struct Case {
        float ahead_kmh;
        int braking_state;
        int cooldown;
        F want;
    };
    const F forty = kmh(40.0f);
    const Case cases[] = {
        {40.0f, 0, 0, ee::sub(forty, F{0x3FB1C71Bu})},
        {40.0f, 1, 0, ee::sub(forty, F{0x40B1C71Bu})},
        {40.0f, 4, 0, ee::sub(ee::sub(forty, F{0x4031C71Bu}), F{0x3FB1C71Bu})},
        {35.0f, 0, 0, F{0x41055554u}},
        {20.0f, 0, 0, F{0x41055554u}},
        {0.0f, 2, 119, F{0x41055554u}},
    };
    for (const Case& c : cases) {
        Rig r(2);
        r.place(0, 50.0f, 10.0f);
        r.place(1, 60.0f, 0.0f);
        r.car(1).speed = kmh(c.ahead_kmh);
        Field::Driver& d = r.d();
        d.last_kind = 0;
        d.next_speed = h(40.0f);
        d.braking_state = c.braking_state;
        d.cooldown = static_cast<std::int16_t>(c.cooldown);
        r.f().near[0].follow = 1;
        const auto want = controlled(r.f(), d, c.want, F{0xBF800000u});
        r.f().pedals(d, true, false, false, k0, k1);
        EXPECT_EQ(d.throttle.bits, want.first.bits) << c.ahead_kmh << " " << c.braking_state;
        EXPECT_EQ(d.brake.bits, want.second.bits) << c.ahead_kmh;
        EXPECT_EQ(d.corner_steps, 1);
    }
    EXPECT_NEAR(ee::to_host(ee::sub(forty, F{0x3FB1C71Bu})) * 3.6f, 35.0f, 1e-4f);

    // Just after a line change the car ahead is not followed: a straight's full throttle.
    Rig r(2);
    r.place(0, 50.0f, 10.0f);
    r.car(1).speed = kmh(20.0f);
    r.d().cooldown = 120;
    r.d().next_speed = h(40.0f);
    r.f().near[0].follow = 1;
    r.f().pedals(r.d(), true, false, false, k0, k1);
    EXPECT_EQ(r.d().throttle.bits, k1.bits);
}

TEST(Pedals, PitLaneLimitAndPitBox) {
    // The rig is held by pointer, so handing it back does not move the members that its field was
    // built on.
    auto rig = [] {
        auto r = std::make_unique<Rig>(1);
        auto& pit = r->f().lines.lines[4];
        pit.assign(6, LinePoint{});
        // Points at 100 to 350 m put the limited stretch between 200 and 250 m.
        for (std::size_t i = 0; i < 6; ++i) pit[i].distance = h(100.0f + 50.0f * static_cast<float>(i));
        r->d().line = 3;
        r->d().params.pit_speed = h(16.0f);
        // Keeps the corner bonus out of the way: corner_steps stays below 1000, so the target that
        // reaches speed_control is exactly the limit.
        r->d().params.bonus_ticks = 1000;
        return r;
    };
    const F P = ee::add(h(16.0f), F{0x3F0E38E3u});
    {
        // A segment target below the limit keeps its kind (a straight here).
        auto r = rig();
        r->place(0, 210.0f, 15.0f);
        r->d().last_kind = 0;
        r->d().last_speed = h(15.0f);
        r->d().next_speed = h(30.0f);
        r->f().pedals(r->d(), true, false, false, k0, k1);
        EXPECT_EQ(r->d().pit_limited, 0);
        EXPECT_EQ(r->d().throttle.bits, k1.bits);
    }
    {
        // One above becomes the limit on the corner path.
        auto r = rig();
        r->place(0, 210.0f, 15.0f);
        r->d().last_kind = 0;
        r->d().last_speed = h(30.0f);
        const auto want = controlled(r->f(), r->d(), P, F{0xBF000000u});
        r->f().pedals(r->d(), true, false, false, k0, k1);
        EXPECT_EQ(r->d().pit_limited, 1);
        EXPECT_EQ(r->d().throttle.bits, want.first.bits);
        EXPECT_EQ(r->d().corner_steps, 1);
    }
    {
        // Before the second limit point nothing is limited.
        auto r = rig();
        // By ref_pedals, 190 m is in the first half of the 400 m lap and is compared as 590 m,
        // beyond the end of the stretch at 250 m.
        r->place(0, 190.0f, 15.0f);
        r->d().last_kind = 0;
        r->d().last_speed = h(30.0f);
        r->f().pedals(r->d(), true, false, false, k0, k1);
        EXPECT_EQ(r->d().pit_limited, 0);
        EXPECT_EQ(r->d().throttle.bits, k1.bits);
    }
    {
        auto r = rig();
        r->d().line = 4;
        r->place(0, 210.0f, 10.0f);
        const auto want = controlled(r->f(), r->d(), F{0x40DE38E2u}, F{0xC0000000u});
        r->f().pedals(r->d(), true, false, false, k0, k1);
        EXPECT_EQ(r->d().pit_limited, 1);
        EXPECT_EQ(r->d().throttle.bits, want.first.bits);
        EXPECT_EQ(r->d().brake.bits, want.second.bits);
        EXPECT_NEAR(ee::to_host(F{0x40DE38E2u}) * 3.6f, 25.0f, 1e-4f);
    }
}

// traffic shows itself by lowering the cooldown by one, so 49 means it was called and 50 that it
// was not. The clock values differ by 3 because the rule divides the clock by 3.
TEST(Pedals, TrafficWaitsFiveSecondsAndAPlaceTenth) {
    struct Case {
        int place;
        unsigned clock;
        bool decided;
    };
    const Case cases[] = {
        {1, 15300, false}, {1, 15303, true}, {10, 18000, false}, {10, 18003, true},
        {0, 15000, false}, {1, 14000, false},
        // A place below 1 (no rank) starts earlier by the same rule.
        {-5, 13503, true}, {-5, 13500, false},
    };
    for (const Case& c : cases) {
        Rig r(1);
        r.place(0, 50.0f, 10.0f);
        r.f().places[0] = c.place;
        r.f().clock = c.clock;
        r.d().cooldown = 50;
        r.f().pedals(r.d(), true, false, false, k0, k1);
        EXPECT_EQ(r.d().cooldown, c.decided ? 49 : 50) << c.place << " " << c.clock;
    }
    Rig r(1);
    r.f().places[0] = 1;
    r.f().clock = 30000;
    // The clock is far past the 5100 counts of place 1, so only this bit can be what holds the
    // traffic decision back.
    r.f().pace.no_passing = 1;
    r.d().cooldown = 50;
    r.f().pedals(r.d(), true, false, false, k0, k1);
    EXPECT_EQ(r.d().cooldown, 50);
}

TEST(Pedals, OverLimitCutHalvesTheThrottleAboveFirstGear) {
    struct Case {
        std::uint8_t gear, raw;
        std::uint32_t throttle, brake;
    };
    const Case cases[] = {
        {4, 0, 0x3F000000u, 0x3E800000u}, // X' = 0.5
        {1, 0, 0x3F800000u, 0u},
        {4, 1, 0u, 0x3F400000u}, // X' = 1.5: throttle 0, brake 0.75
    };
    for (const Case& c : cases) {
        Rig r(1);
        r.place(0, 50.0f, 20.0f);
        r.car().gear = c.gear;
        r.f().tables.raw_excess = c.raw;
        // The excess ratio passed below is 1.5. With raw 0 the throttle is 1 - 0.5 = 0.5 and the
        // brake 0.5 * 0.5 = 0.25; in gear 1 both stay untouched.
        r.d().params.sat_throttle = k1;
        r.d().params.sat_brake = h(0.5f);
        r.f().pedals(r.d(), true, false, false, h(1.5f), k1);
        EXPECT_EQ(r.d().throttle.bits, c.throttle) << int{c.gear};
        EXPECT_EQ(r.d().brake.bits, c.brake) << int{c.gear};
    }
}

TEST(Pedals, NotDrivingNormally) {
    Rig r(1);
    r.d().corner_steps = 9;
    r.f().pedals(r.d(), false, true, false, k0, h(0.5f));
    EXPECT_EQ(r.d().reverse, 1);
    EXPECT_EQ(r.d().throttle.bits, k1.bits);
    EXPECT_EQ(r.d().brake.bits, 0u);
    EXPECT_EQ(r.d().corner_steps, 0);
    r.d().reverse = 0;
    r.f().pedals(r.d(), false, false, true, k0, h(0.5f));
    EXPECT_EQ(r.d().reverse, 0);
    EXPECT_EQ(r.d().throttle.bits, 0u);
    EXPECT_EQ(r.d().brake.bits, k1.bits);
    // Rolling back with the clutch in: the light brake on top of normal driving.
    r.f().pedals(r.d(), true, false, true, k0, k1);
    EXPECT_EQ(r.d().brake.bits, 0x3DB851EBu);
}

TEST(Pedals, FinisherCoastsThenHoldsEighty) {
    Rig r(1);
    r.place(0, 50.0f, 30.0f);
    auto& c = r.car();
    c.gear = 3;
    c.torque_wot = h(400.0f);
    c.torque_friction = h(-40.0f);
    c.p.d.gear_speed[3] = h(0.05f);
    Field::Driver& d = r.d();
    d.kind = 5;
    d.countdown = 120;
    for (int step = 0; step < 130; ++step) {
        const int before = d.countdown;
        const F V = before == 0 ? F{0x41B1C71Bu} : ee::sub(c.speed, F{0x3E8E38E3u});
        const F fade = before == 0 || before > 29 ? k1 : ee::mul(ee::from_int(before), F{0x3D088888u});
        // Has to be worked out before pedals runs, because pedals lowers the countdown. The speed
        // is never changed here, so the target stays 1 km/h below 30 m/s until the countdown ends.
        const F t = ee::mul(r.f().hold_speed(d, V), fade);
        r.f().pedals(d, true, false, false, k0, k1);
        const F want = ee::compare(t, k1) < 0 ? t : k1;
        ASSERT_EQ(d.throttle.bits, want.bits) << step;
        ASSERT_EQ(d.countdown, before == 0 ? 0 : before - 1) << step;
    }
    EXPECT_NEAR(ee::to_host(F{0x41B1C71Bu}) * 3.6f, 80.0f, 1e-4f);
}

TEST(Pedals, CornerStepsStopAtSixThousandAndGripMarksTheBrakingState) {
    Rig r(1);
    r.place(0, 50.0f, 20.0f);
    Field::Driver& d = r.d();
    d.last_kind = 1;
    d.last_speed = h(20.0f);
    d.corner_steps = 6000;
    r.f().pedals(d, true, false, false, k0, k1);
    EXPECT_EQ(d.corner_steps, 6000);
    // g is the mean base grip of the wheels; Q = |lat_pos / g|.
    struct Case {
        float lat;
        int kind, want;
    };
    for (const Case c : {Case{0.0f, 1, 0}, Case{0.6f, 1, 4}, Case{-0.6f, 2, 3}, Case{0.95f, 2, 5}}) {
        // Reset for each case, since the classification only acts on a state of 0.
        d.braking_state = 0;
        d.last_kind = c.kind;
        const TireView tv = tire_view(r.cars, false, 0, d.wheel_layout.wheels, 0, 0);
        // Scaled by the base grip, so that lat is the share Q itself: 0.6 lies between the bounds
        // 0.5 and 0.9, and 0.95 lies above both.
        r.f().lat_pos[0] = ee::mul(h(c.lat), tv.base_grip);
        for (auto& w : r.car().w) w.surface = 0;
        r.f().pedals(d, true, false, false, k0, k1);
        EXPECT_EQ(d.braking_state, ee::is_zero(tv.base_grip) ? d.braking_state : c.want) << c.lat;
    }
    // Zero wheels make g a console 0 / 0: no fault.
    d.braking_state = 0;
    d.wheel_layout.wheels.bytes[1] = 0;
    r.f().pedals(d, true, false, false, k0, k1);
    EXPECT_TRUE(d.braking_state == 0 || d.braking_state == 5 || d.braking_state == 3 || d.braking_state == 4);
}

TEST(Suggest, SlowerSegmentWhenBrakingBehindACar) {
    Rig r(1);
    Field::Driver& d = r.d();
    d.next_speed = h(20.0f);
    d.last_speed = h(15.0f);
    d.last_kind = 4;
    r.car().speed = h(16.0f);
    r.f().suggest(d);
    EXPECT_TRUE(d.suggestion.present);
    EXPECT_EQ(d.suggestion.speed.bits, h(15.0f).bits);
    EXPECT_TRUE(d.suggestion.braking);
    // With last_kind 0 the same 16 m/s gives no suggestion. One appears at 20 m/s, equal to
    // next_speed, and it is not marked as braking.
    d.last_kind = 0;
    r.f().suggest(d);
    EXPECT_FALSE(d.suggestion.present);
    r.car().speed = h(20.0f);
    r.f().suggest(d);
    EXPECT_TRUE(d.suggestion.present);
    EXPECT_FALSE(d.suggestion.braking);
}

} // namespace
} // namespace kelv::sim::ai
