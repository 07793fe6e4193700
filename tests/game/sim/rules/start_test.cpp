/*
 * Checks how a car is put on the road at the start of a race and held, rolled or released from
 * there. The cases build a small car record, run the rules on a made-up flat road and compare
 * mostly by bit pattern, because the arithmetic must match the console's float rules to the last
 * bit. A second set of the same rules, written one operation to a line, is run on random records
 * against the real ones, and the snapshot bytes of both must agree. Digests then pin whole setups,
 * and python3 reads the constants' patterns back as decimals.
 */
#include "game/sim/rules/start.h"

#include "engine/base/ee_math.h"
#include "engine/base/fnv1a.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/chassis.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/snapshot.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::sim::rules {
namespace {

using namespace torv::ee;
using torv::sim::exact::Ground;

// Takes a host literal over into the emulated float type; expected values are built the same way,
// so comparing their bits is exact.
F f(float v) { return from_host(v); }

// A car of the full model on the flat road at height 0, with the sizes a start reads.
std::unique_ptr<Record> standing_car() {
    // The sizes fit together: 1.2 + 1.4 is the wheelbase of 2.6, and the weight shares 0.54 and
    // 0.46 add up to 1. The number of gears is not set here, and the turbo tests below rely on
    // that: with no forward gear the engine speed of a rolling start falls to the idle speed.
    auto r = std::make_unique<Record>();
    Car& c = r->car;
    c.emulation = behaviour();
    c.p.body_front = f(2.0f);
    c.p.body_rear = f(2.2f);
    c.p.cog_height = f(0.5f);
    c.p.ride_height = {f(0.12f), f(0.14f)};
    c.p.wheelbase = f(2.6f);
    c.p.dist_front = f(1.2f);
    c.p.dist_rear = f(1.4f);
    c.p.rear_weight = f(0.46f);
    c.p.top_speed = f(80.0f);
    c.p.max_lock = f(0.6f);
    c.p.susp[0].offset = f(0.1f);
    c.p.susp[0].x_static = f(0.05f);
    c.p.susp[1].x_static = f(0.06f);
    c.p.susp[0].preload = f(100.0f);
    c.p.susp[1].preload = f(120.0f);
    // This is 1/60 as a bit pattern, the partner of the 60.0 in inv_dt; the two must be changed
    // together.
    c.dt = F{0x3C888889u};
    c.inv_dt = f(60.0f);
    r->extra.steer.axle_weight = {f(4000.0f), f(3600.0f)};
    r->extra.body.front_weight = f(0.54f);
    r->extra.drive.d.ratio = {f(-3.0f), f(3.2f), f(2.1f), f(1.5f), f(1.1f),
                              f(0.9f),  f(0.8f), f(0.7f), f(0.6f), f(0.5f)};
    r->extra.drive.e.idle = 900;
    r->extra.drive.e.rev_limit = 8000;
    return r;
}

// The road hook of a flat road at height h: surface 3, the pit-lane flag where asked.
SetupHooks flat_hooks(F h = F{}, std::uint8_t flags = 0) {
    // Only the road hook is filled in. It captures its arguments by value, so the hooks may
    // outlive the call, and it leaves the segment alone, so a car keeps the segment it was set up
    // with.
    SetupHooks hooks;
    hooks.road = [h, flags](Ground& g) -> std::uint8_t {
        g.height = h;
        g.flags = flags;
        g.material = 3;
        g.miss = 0;
        return 3;
    };
    return hooks;
}

SetupArgs args_of(int kind, float kmh = 0) {
    SetupArgs a;
    a.car = 2;
    a.driver = 0;
    a.start_kind = kind;
    // The speed is in km/h and loses its fraction here, so a case between two whole numbers would
    // test the lower one. A start speed of zero means a standing start.
    a.start_speed = kmh == 0 ? F{} : from_int(static_cast<int>(kmh));
    a.x = f(10.0f);
    a.y = f(-50.0f);
    a.z = f(0.0f);
    a.heading = F{};
    return a;
}

void setup(Record& r, const SetupArgs& a, const SetupHooks& hooks = flat_hooks()) {
    // The record goes in as its parts, with default tables and wear rules, so a test varies only
    // the arguments, the hooks and what it wrote into the record beforehand.
    car_setup(r.car, r.extra, r.layout, StartTables{}, WearRules{}, a, hooks);
}

TEST(RollingStartDistance, WrapsInThirtyTwoBits) {
    struct Case {
        std::int32_t base, spacing, count, place, expected;
    };
    // The cases follow base + (count - place - 1) * spacing in wrapping 32-bit arithmetic: 10 + 5
    // * 8 = 50 for place 0, and 10 - 2 * 8 = -6 for place 7, which lies past the count. In the
    // fifth case 65536 * 65536 is 2^32 and wraps to 0; in the last, 0 - INT_MIN - 1 wraps to
    // INT_MAX before it is multiplied by 3.
    for (const Case c : {Case{10, 8, 6, 0, 50}, Case{10, 8, 6, 5, 10}, Case{10, 8, 6, 7, -6},
                         Case{INT_MAX, 1, 2, 0, INT_MIN}, Case{0, 65536, 65537, 0, 0}, Case{INT_MIN, -1, 2, 0, INT_MAX},
                         Case{0, 2, INT_MIN, 0, -2}, Case{5, 3, 0, INT_MIN, -2147483646}})
        EXPECT_EQ(rolling_start_distance(c.base, c.spacing, c.count, c.place), c.expected)
            << c.base << " " << c.spacing << " " << c.count << " " << c.place;
}

TEST(CarSetup, KindsZeroAndEightPutTheFrontOnThePoint) {
    for (int kind : {0, 1, 2, 5, 8}) {
        auto r = standing_car();
        setup(*r, args_of(kind));
        // At heading 0 the car faces along +y, so a front on the point at y = -50 puts the car's
        // own position body_front = 2.0 behind it, at -52. For the other kinds the position is the
        // point itself.
        const bool front = kind == 0 || kind == 8;
        EXPECT_EQ(r->car.pos.x.bits, f(10.0f).bits) << kind;
        EXPECT_EQ(r->car.pos.y.bits, (front ? f(-52.0f) : f(-50.0f)).bits) << kind;
    }
}

TEST(CarSetup, StartModeFollowsTheLineMode) {
    struct Case {
        int kind;
        std::uint8_t mode, expected;
    };
    // Kind 2 turns a non-zero mode into 1 but leaves 0 as it is; the other kinds listed pass the
    // mode through unchanged.
    for (const Case c : {Case{2, 5, 1}, Case{1, 5, 5}, Case{2, 0, 0}, Case{0, 0, 0}, Case{3, 9, 9}}) {
        auto r = standing_car();
        SetupArgs a = args_of(c.kind);
        a.mode = c.mode;
        setup(*r, a);
        EXPECT_EQ(r->extra.start.start_mode, c.expected) << c.kind << " " << int(c.mode);
    }
}

TEST(CarSetup, MovingStartsAtTheSpeedUnderTheTopSpeed) {
    struct Case {
        int kind;
        float kmh;
        std::uint32_t bits;
    };
    // 100 x 0.27777776 truncated (python3's fractions give 0x41DE38E2), the top speed, standing.
    for (const Case c : {Case{0, 100, 0x41DE38E2u}, Case{1, 400, 0x42A00000u}, Case{4, 100, 0}, Case{0, 0, 0}}) {
        // 400 km/h would be about 111, so it is cut to the car's top speed of 80, pattern
        // 0x42A00000. Kind 4 stands still even though a speed is asked for.
        auto r = standing_car();
        setup(*r, args_of(c.kind, c.kmh));
        EXPECT_EQ(r->car.speed.bits, c.bits) << c.kind << " " << c.kmh;
    }
    EXPECT_NEAR(to_host(F{0x41DE38E2u}), 27.777777f, 1e-5f);
    // A negative speed moves too; the least gear answer for it is 0.
    auto r = standing_car();
    setup(*r, args_of(1, -30));
    EXPECT_LT(to_host(r->car.speed), 0.0f);
    EXPECT_EQ(r->car.gear, 0);
}

TEST(CarSetup, RollingKindsHoldTheCarForItsRelease) {
    struct Case {
        int kind;
        std::int8_t control;
        std::uint8_t driver_kind, lockout;
        std::uint16_t hold, timer;
    };
    for (const Case c : {Case{2, 0, 1, 12, 0, 0}, Case{2, 4, 0, 12, 0, 0}, Case{3, 0, 1, 12, 0, 180},
                         Case{8, 0, 1, 12, 0, 300}, Case{4, 1, 1, 12, 0, 0}, Case{6, 3, 0, 0, 120, 0},
                         Case{7, 3, 0, 0, 120, 0}, Case{1, 3, 0, 0, 0, 0}, Case{1, 2, 0, 12, 0, 0}}) {
        auto r = standing_car();
        // Control 3 keeps the car's pedal style 1: no lockout of its own; control 2 sets 0.
        r->car.pedal_style = 1;
        // The case's control value travels in the driver argument. Among these cases it decides
        // two things: control 4 leaves a kind 2 car unheld (driver_kind 0), and control 3 keeps
        // the car's own pedal style, which gives the lockout of 0 in place of 12.
        SetupArgs a = args_of(c.kind);
        a.driver = static_cast<std::uint8_t>(c.control);
        a.pedal_style = 2;
        setup(*r, a);
        EXPECT_EQ(r->car.driver_kind, c.driver_kind) << c.kind << " " << int(c.control);
        EXPECT_EQ(r->car.shift_lockout, c.lockout) << c.kind << " " << int(c.control);
        EXPECT_EQ(r->car.hold, c.hold) << c.kind;
        EXPECT_EQ(r->extra.release_steps, c.timer) << c.kind;
        EXPECT_EQ(r->car.rank, 3);
        EXPECT_EQ(r->car.best_lap, kNoLap);
    }
}

TEST(Release, OnlyAHeldCarAndAPlayerOnlyByForce) {
    auto r = standing_car();
    setup(*r, args_of(3));
    ASSERT_EQ(r->extra.release_steps, 180);
    // Zeroed so that the checks below see only what release itself writes. An unforced release of
    // this car answers false and still clears release_steps; a forced one changes driver_kind from
    // 1 to 0 and sets the fade to 30. Repeating it then answers false, since the car is no longer
    // held. With control 1 no force is needed.
    r->extra.force_fade_steps = 0;
    EXPECT_FALSE(release(r->car, r->extra, false));
    EXPECT_EQ(r->car.driver_kind, 1);
    EXPECT_EQ(r->extra.release_steps, 0);
    EXPECT_EQ(r->extra.force_fade_steps, 0) << "a car left held is not faded in";
    EXPECT_TRUE(release(r->car, r->extra, true));
    EXPECT_EQ(r->car.driver_kind, 0);
    EXPECT_EQ(r->extra.force_fade_steps, 30);
    EXPECT_FALSE(release(r->car, r->extra, true));
    r->car.driver_kind = 1;
    r->car.control = 1;
    EXPECT_TRUE(release(r->car, r->extra, false));
}

// The first call passes true, which marks the hold and leaves the counter at 2. The calls with
// false then use the counter up: the first answers false, the second true, and the one after that
// only clears race_hold.
TEST(StartHold, CountsDownAndAnswersOnceAtZero) {
    Car car{};
    std::uint32_t counter = 2;
    car.race_hold = 0;
    EXPECT_FALSE(start_hold(car, true, counter));
    EXPECT_EQ(car.race_hold, 1);
    EXPECT_EQ(counter, 2u);
    EXPECT_FALSE(start_hold(car, false, counter));
    EXPECT_EQ(car.race_hold, 1);
    // An odd value, so that the checks show that the call answering true does not write race_hold,
    // while the next call resets it to 0.
    car.race_hold = 7;
    EXPECT_TRUE(start_hold(car, false, counter));
    EXPECT_EQ(car.race_hold, 7);
    EXPECT_FALSE(start_hold(car, false, counter));
    EXPECT_EQ(car.race_hold, 0);
}

TEST(HoldLift, ThreePhases) {
    // A lift whose product by 60 and quotient by 60 are exact, so that 660 gives the lift
    // itself through the falling phase's formula.
    const F lift = f(0.375f);
    struct Case {
        std::uint32_t t;
        std::uint32_t phase;
        std::uint32_t bits;
    };
    const F sixty = f(60.0f);
    // From 720 up the lift is 0. From 719 down to 660 it is lift * (720 - t) / 60, so t = 700
    // gives 0.375 * 20 / 60 = 0.125. From 659 to 60 it is the full lift, and below 60 it is 0
    // again with phase 0. The cases sit on both sides of each bound.
    for (const Case c : {Case{720, 0, 0}, Case{5000, 0, 0}, Case{719, 1, div(mul(lift, f(1.0f)), sixty).bits},
                         Case{700, 1, div(mul(lift, f(20.0f)), sixty).bits}, Case{660, 1, lift.bits},
                         Case{659, 2, lift.bits}, Case{60, 2, lift.bits}, Case{59, 0, 0}, Case{0, 0, 0}}) {
        // No phase has the number 9, so a path that forgot to write the output would fail the
        // check.
        std::uint32_t phase = 9;
        EXPECT_EQ(hold_lift(c.t, lift, phase).bits, c.bits) << c.t;
        EXPECT_EQ(phase, c.phase) << c.t;
    }
}

TEST(AttitudeHold, TurnsAtMostTheRateAndLandsOnTheTarget) {
    auto r = standing_car();
    Car& car = r->car;
    car.hold = 300;
    car.pos.z = f(-1.0f); // below the lift, so the body is lifted
    car.heading = F{};
    const F target = f(0.02f);
    const F step = mul(car.dt, F{0x3F060A90u});
    ASSERT_TRUE(attitude_hold(car, r->extra.body, target));
    EXPECT_EQ(car.heading.bits, step.bits);
    int calls = 1;
    while (car.heading.bits != target.bits && calls < 100) {
        // The call before has raised the body to about the lift. Without putting it back below,
        // neither end might count as low, and attitude_hold would answer false before it turned
        // the heading.
        car.pos.z = f(-1.0f);
        ASSERT_TRUE(attitude_hold(car, r->extra.body, target));
        ++calls;
    }
    EXPECT_EQ(car.heading.bits, target.bits);
    EXPECT_EQ(calls, 3); // 0.008726 a step: 0.0175 after two, the rest in the third
    // A hold of 0 ends the attitude hold before anything else is looked at, so the car would not
    // be turned towards the new target.
    car.hold = 0;
    EXPECT_FALSE(attitude_hold(car, r->extra.body, F{}));
}

TEST(Pose, AMissedWheelCountsForNothing) {
    auto r = standing_car();
    SetupHooks hooks;
    int call = 0;
    hooks.road = [&call](Ground& g) -> std::uint8_t {
        // Query 0 is the one for the body itself and 1 to 4 are the wheels, so k = 2 is w[1]. The
        // order of the road queries is thus part of what this test fixes.
        const int k = call++;
        if (k == 2) { // the second wheel
            g.miss = 1;
            return 0;
        }
        g.height = F{};
        g.flags = 1;
        g.material = 7;
        g.x32 = 5;
        g.miss = 0;
        return 9;
    };
    hooks.off_course = [](const Ground&) { return true; };
    pose(r->car, r->extra, r->layout, StartTables{}, hooks, -1, f(1.0f), f(2.0f), F{}, F{});
    EXPECT_EQ(r->car.w[1].surface, 0);
    EXPECT_EQ(r->car.w[1].surface_flags, 0);
    EXPECT_EQ(r->car.w[0].surface, 9);
    EXPECT_EQ(r->car.w[0].x25, 5);
    // Three and not four: the missed wheel is left out of both counts, and the body's own query is
    // not counted either, although its flags are set too.
    EXPECT_EQ(r->extra.phase.wheels_out[0], 3);
    EXPECT_EQ(r->extra.phase.wheels_out[1], 3);
    EXPECT_EQ(r->car.x535 & 0x10, 0x10);
    hooks.pit_lane = [] { return false; };
    // The hook captures the counter by reference, so it must start again at 0 for the second pose
    // to miss the same wheel. This time the wheels still report flag 1, but the pit_lane hook
    // answers false and the 0x10 bit goes.
    call = 0;
    pose(r->car, r->extra, r->layout, StartTables{}, hooks, -1, f(1.0f), f(2.0f), F{}, F{});
    EXPECT_EQ(r->car.x535 & 0x10, 0);
}

TEST(PoseWheels, SteerModeTwoKeepsTheSteerAsTheOffset) {
    auto r = standing_car();
    StartTables t;
    t.steer_mode = 2;
    r->extra.tire.steer_offset = {f(1.0f), f(1.0f), f(1.0f), f(1.0f)};
    pose_wheels(r->car, r->extra, r->layout, t);
    // The least wheel angle is 0, so the offset is the steer's 0, not the old 1.0.
    EXPECT_EQ(r->extra.tire.steer_offset[0].bits, r->car.w[0].steer.bits);
    // load = axle load / wheels on the axle + preload: 4000 / 2 + 100.
    EXPECT_EQ(r->car.w[0].load.bits, add(div(f(4000.0f), f(2.0f)), f(100.0f)).bits);
    // Wheel 2 is on the second axle and so takes the 0.06 of susp[1], not the 0.05 of susp[0].
    EXPECT_EQ(r->car.w[2].susp.bits, f(0.06f).bits);
}

// --- Plain forms, one console operation a line, operands in the rules' order ---

struct Plain {
    // Raises whichever end of the body is below its target height, and answers false without
    // touching the car when neither is. The calls to hold_lift go to the function under test,
    // because this struct has none of its own; the HoldLift test checks that one separately.
    static bool hold_lift_body(Car& car, const BodyExtra& body, F lift) {
        std::uint32_t phase = 0;
        const F a = hold_lift(car.hold, lift, phase);
        // The rear uses the lift of a hold 15 higher. With hold = 650 the front has the full lift
        // while the rear, at 665, has 55/60 of it; with hold = 50 the front has none and the rear,
        // at 65, still has all of it.
        const std::uint32_t later = std::uint32_t{car.hold} + 15u;
        const F b = hold_lift(later, lift, phase);
        const F f_target = add(car.ground_pos.z, a);
        const F r_target = add(car.ground_pos.z, b);
        const F fz_front = mul(car.fwd.z, car.p.dist_front);
        const F front = add(car.pos.z, fz_front);
        const F fz_rear = mul(car.fwd.z, car.p.dist_rear);
        const F rear = sub(car.pos.z, fz_rear);
        const bool front_low = front < f_target;
        const bool rear_low = rear < r_target;
        if (!front_low && !rear_low) return false;
        // An end that is already high enough keeps its own height, so lifting one end never lowers
        // the other one's target. The new height is the weighted mean of the two ends, and their
        // difference over the wheelbase gives the pitch, positive with the front higher.
        const F P = front_low ? f_target : front;
        const F R = rear_low ? r_target : rear;
        // Kept before pos.z is overwritten, because heave_acc is the distance moved in this step
        // times inv_dt.
        const F old = car.pos.z;
        const F p_share = mul(P, body.front_weight);
        const F r_share = mul(R, car.p.rear_weight);
        car.pos.z = add(p_share, r_share);
        const F rise = sub(P, R);
        car.pitch = torv::sim::exact::atan2(car.emulation, rise, car.p.wheelbase);
        const F moved = sub(car.pos.z, old);
        car.heave_acc = mul(moved, car.inv_dt);
        car.roll = F{};
        car.vel.z = F{};
        car.pitch_rate = F{};
        car.roll_rate = F{};
        return true;
    }

    // The lift is what is missing from the hold height of 0.46 after the suspension offset less
    // x1060: with an offset of 0.1 and x1060 at 0 it is 0.36. The heading turns only when the body
    // was really lifted.
    static bool attitude_hold(Car& car, const BodyExtra& body, F heading) {
        if (car.hold == 0) return false;
        const F level = sub(car.p.susp[0].offset, body.x1060);
        const F lift = sub(F{0x3EEB851Du}, level);
        if (!hold_lift_body(car, body, lift)) return false;
        const F d = angle_diff(heading, car.heading);
        if (!is_zero(d)) {
            const F m = mul(car.dt, F{0x3F060A90u});
            const F neg_m = -m;
            // A difference larger than one step moves the heading by exactly one step, in either
            // direction. Anything smaller copies the target itself, so the heading lands on its
            // exact bits and does not swing around it.
            if (m < d)
                car.heading = add(car.heading, m);
            else if (d < neg_m)
                car.heading = sub(car.heading, m);
            else
                car.heading = heading;
        }
        // Must come after both the new pitch and the new heading, or the axes would describe the
        // attitude of the step before.
        body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        return true;
    }

    static void pose(Car& car, Extra& extra, const WheelLayout& layout, const StartTables& tables,
                     const PoseHooks& hooks, std::int32_t segment, F x, F y, F z, F heading) {
        // Poses the car in two passes: first level above the road, to learn where its wheels
        // touch, then tilted to the ground those wheels found. The road query has height in h and
        // the negated y in z. Its miss flag is not looked at for the body, so a miss uses whatever
        // height the zeroed Ground was left with.
        Ground b{};
        b.x = x;
        b.h = z;
        const F minus_y = -y;
        b.z = minus_y;
        b.seg = segment;
        hooks.road(b);
        car.pos.x = x;
        car.pos.y = y;
        // Read after the query, since the hook may change the segment; the wheel queries then
        // start from the segment found for the body.
        car.road_seg = b.seg;
        car.pitch = F{};
        car.roll = F{};
        car.heading = heading;
        car.pos.z = add(b.height, car.p.cog_height);
        body_axes(F{}, F{}, heading, car.fwd, car.lat, car.up);
        hub_offsets_z(car, layout);
        hub_offsets_xy(car, layout);
        int off = 0;
        int pit = 0;
        const int n = layout.wheels() < 4 ? layout.wheels() : 4;
        for (int i = 0; i < n; ++i) {
            auto& w = car.w[static_cast<std::size_t>(i)];
            Ground& q = car.g[static_cast<std::size_t>(i)];
            q.x = add(car.pos.x, w.hub.x);
            q.h = add(car.pos.z, w.hub.z);
            const F ys = add(car.pos.y, w.hub.y);
            q.z = -ys;
            q.seg = car.road_seg;
            const std::uint8_t surface = hooks.road(q);
            // A missed wheel gets its height from the body's ground height plus its hub offset,
            // and the early continue keeps it out of the pit and off-course counts.
            if (q.miss != 0) {
                w.surface = 0;
                w.x25 = 0;
                w.surface_flags = 0;
                w.ground = add(b.height, w.hub.z);
                continue;
            }
            w.ground = q.height;
            w.surface = surface;
            w.x25 = q.x32;
            w.surface_flags = q.flags;
            pit = pit + (q.flags & 1);
            if (hooks.off_course && hooks.off_course(q)) off = off + 1;
        }
        // Clears the 0x10 bit first, so a car posed again away from the pit lane loses it; the
        // other bits of x535 stay as they were.
        car.x535 = static_cast<std::uint8_t>(car.x535 & 0xEF);
        if (pit != 0) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x10);
        extra.phase.wheels_out[0] = static_cast<std::uint8_t>(off);
        extra.phase.wheels_out[1] = static_cast<std::uint8_t>(pit);
        pose_wheels(car, extra, layout, tables);
        ground_frame(car, layout);
        car.pitch = car.ground_pitch;
        car.roll = car.ground_roll;
        // The difference in ride height tilts the body relative to the ground: 0.12 - 0.14 over a
        // wheelbase of 2.6 adds about -0.0077 rad, a slight nose-down pitch.
        const F ride = sub(car.p.ride_height[0], car.p.ride_height[1]);
        const F a = torv::sim::exact::atan2(car.emulation, ride, car.p.wheelbase);
        car.pitch = add(car.ground_pitch, a);
        body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        const F lift = mul(car.up.z, car.p.cog_height);
        // The height is taken again from the tilted up axis, and the hub offsets are worked out
        // again after it, because the first ones belong to the level pose.
        car.pos.z = add(car.ground_pos.z, lift);
        hub_offsets_z(car, layout);
        hub_offsets_xy(car, layout);
        car.f3e4 = hooks.course_distance(car);
        extra.input.line_point = {car.ground_pos.x, car.ground_pos.y, car.ground_pos.z};
        extra.input.line_cell = car.road_seg;
        extra.near.course_rate = F{};
    }

    // One turbo stage's boost at an engine speed.
    static F turbo_stage(const EngineCopy& e, std::int16_t rpm, int stage) {
        // Below the knee the shape picks the curve: 0 is peak - coef * d^2, 1 is coef * rpm^2, 2
        // is a straight line up to the peak, and other shapes give 0. From the knee up to three
        // times the knee they share one falloff, a quarter as steep as shape 0. With knee 4000,
        // peak 0.5 and coef 1e-8, 2000 rpm gives 0.46, 6000 gives 0.49 and 12000 gives 0.
        const int knee = e.turbo_knee[static_cast<std::size_t>(stage)];
        const F peak = e.turbo_peak[static_cast<std::size_t>(stage)];
        const F coef = e.turbo_coef[static_cast<std::size_t>(stage)];
        const F d = from_int(int{rpm} - knee);
        if (int{rpm} < knee) {
            const F x = from_int(rpm);
            switch (e.turbo_shape[static_cast<std::size_t>(stage)]) {
            case 0: {
                const F dq = mul(d, coef);
                const F dqd = mul(dq, d);
                return sub(peak, dqd);
            }
            case 1: {
                const F xq = mul(x, coef);
                return mul(xq, x);
            }
            case 2: {
                const F xp = mul(x, peak);
                const F k = from_int(knee);
                return div(xp, k);
            }
            default: return F{};
            }
        }
        if (int{rpm} >= 3 * knee) return F{};
        const F dq = mul(d, coef);
        const F dqd = mul(dq, d);
        const F quarter = mul(dqd, F{0x3E800000u});
        return sub(peak, quarter);
    }

    // The intake of a rolling start: the stages' boost at the engine speed plus 1.0, at most
    // the boost cap plus 1.0.
    static F start_intake(const EngineCopy& e, std::int16_t rpm) {
        // A stage is left out when its peak is zero, even for shape 1, whose curve below the knee
        // does not use the peak. The sum is capped before it is returned, so the second stage can
        // add less than its full boost.
        F q{};
        if (!is_zero(e.turbo_peak[0])) {
            q = turbo_stage(e, rpm, 0);
            if (is_zero(q)) q = F{};
        }
        if (!is_zero(e.turbo_peak[1])) {
            const F second = turbo_stage(e, rpm, 1);
            q = add(q, second);
        }
        const F intake = add(q, F{0x3F800000u});
        const F cap = add(e.boost_max, F{0x3F800000u});
        return cap < intake ? cap : intake;
    }

    static void moving_start(Car& car, DriveExtra& drive, F speed, bool full) {
        car.yaw_rate = F{};
        // Only the upper side is limited; a negative speed passes through and makes the velocity
        // point backwards along fwd.
        const F v = car.p.top_speed < speed ? car.p.top_speed : speed;
        car.vel.x = mul(car.fwd.x, v);
        car.vel.y = mul(car.fwd.y, v);
        car.vel.z = mul(car.fwd.z, v);
        car.speed_abs = v;
        car.speedo = v;
        if (car.max_speed < v) car.max_speed = v;
        car.gear = static_cast<std::uint8_t>(kelv::sim::rules::gear_for_speed(car, drive, v));
        drive.ratio_factor = F{0x3F800000u};
        // The tables have ten entries, 0 to 9, so a larger gear reads the last one instead of
        // running past the end.
        const int g = car.gear < 9 ? car.gear : 9;
        F e = mul(v, drive.d.gear_speed[static_cast<std::size_t>(g)]);
        // For kind 1 the factor brings an engine speed above the launch speed back down to it, but
        // never below the last gear's ratio. With 2000 rpm, about 209 rad/s, and e = 400 the
        // factor is 0.52; if the last ratio is 0.6, that is used and e becomes 240. Below the
        // launch speed the factor stays 1.0.
        if (drive.d.kind == 1) {
            const F rpm_min = from_int(drive.d.launch_rpm);
            const F m = mul(rpm_min, F{0x3DD6774Eu});
            if (e >= m) {
                F r = div(m, e);
                drive.ratio_factor = r;
                const int n = drive.d.gears < 9 ? drive.d.gears : 9;
                const F floor = drive.d.ratio[static_cast<std::size_t>(n)];
                if (r < floor) {
                    r = floor;
                    drive.ratio_factor = floor;
                }
                e = mul(r, e);
            }
        }
        car.omega = e;
        const F idle_rpm = from_int(drive.e.idle);
        const F idle = mul(idle_rpm, F{0x3DD6774Eu});
        // The rev limit is tested only when the speed was not below idle. Should the limit be
        // smaller than the idle speed, a slow engine still gets the idle speed, while a faster one
        // is cut to the limit.
        if (car.omega < idle) {
            car.omega = idle;
        } else {
            const F limit_rpm = from_int(drive.e.rev_limit);
            const F l = mul(limit_rpm, F{0x3DD6774Eu});
            if (l < car.omega) car.omega = l;
        }
        const F per_minute = mul(car.omega, F{0x42700000u});
        const F turns = div(per_minute, F{0x40C90FDAu});
        // The way to rad/s and back loses a little and the conversion truncates, so an idle of 900
        // is read back as 899, the figure the turbo tests expect. The casts keep the low 16 bits.
        car.rpm = static_cast<std::int16_t>(static_cast<std::uint16_t>(to_int(turns)));
        // A boost cap of zero means no turbo, and the turbo fields are left exactly as they were.
        // Inside, the second lag needs a peak above zero, whereas the intake uses the second stage
        // for any non-zero peak.
        if (!is_zero(drive.e.boost_max)) {
            car.turbo_lag[0] = car.rpm;
            if (drive.e.turbo_peak[1] > F{}) car.turbo_lag[1] = car.rpm;
            car.intake = start_intake(drive.e, car.rpm);
            car.turbo_pitch = static_cast<std::uint16_t>(car.rpm);
            car.blowoff = F{};
            car.turbo_load_prev = F{0x3F800000u};
            car.turbo_load = F{0x3F800000u};
            car.blowoff_state = 0;
        }
        if (full) {
            car.throttle = F{0x3F800000u};
            car.throttle_pedal = F{0x3F800000u};
        }
        car.clutch = 1;
        car.clutch_req = F{0x3F800000u};
        car.speed = v;
        car.lat_speed = F{};
        for (auto& w : car.w) {
            w.rim_speed = v;
            w.hub_vx = v;
        }
        const std::uint8_t s1 = drive.d.unequal;
        const std::uint8_t s3 = drive.d.driven_axle;
        const bool odd = (s3 & 1) != 0;
        // With unequal at 0 each axle uses its own radius. Otherwise both use one radius: index 1
        // when driven_axle is odd, index 0 when it is even.
        const std::size_t first = odd && s1 != 0 ? 1 : 0;
        const std::size_t second = s1 == 0 || odd ? 1 : 0;
        car.axle_speed[0] = mul(v, drive.inv_tire_radius[first]);
        car.axle_speed[1] = mul(v, drive.inv_tire_radius[second]);
    }
};

F random_float(std::mt19937& g, float lo, float hi) {
    // About one value in sixteen is a raw 32-bit pattern, which brings in huge, tiny and special
    // values that the range would not give. The sequence of draws comes from one generator, so
    // adding or reordering a draw changes all values after it.
    if (g() % 16 == 0) return F{static_cast<std::uint32_t>(g())}; // any pattern now and then
    return from_host(std::uniform_real_distribution<float>(lo, hi)(g));
}

// The ranges go past the ordinary ones on purpose of coverage: up to 11 gears reach the index
// limit of 9, shape 3 reaches the default curve, a hold up to 799 crosses all bounds of hold_lift,
// and a boost cap of zero turns up about half the time.
void randomise(std::mt19937& g, Record& r) {
    Car& c = r.car;
    c.pos = {random_float(g, -500, 500), random_float(g, -500, 500), random_float(g, -2, 3)};
    c.ground_pos.z = random_float(g, -2, 2);
    c.fwd = {random_float(g, -1, 1), random_float(g, -1, 1), random_float(g, -0.3f, 0.3f)};
    c.p.dist_front = random_float(g, 0.5f, 2);
    c.p.dist_rear = random_float(g, 0.5f, 2);
    c.p.rear_weight = random_float(g, 0, 1);
    c.p.wheelbase = random_float(g, 1, 4);
    c.p.top_speed = random_float(g, 10, 120);
    c.p.susp[0].offset = random_float(g, -0.2f, 0.3f);
    c.inv_dt = random_float(g, 30, 120);
    c.dt = random_float(g, 0.005f, 0.03f);
    c.hold = static_cast<std::uint16_t>(g() % 800);
    c.heading = random_float(g, -7, 7);
    c.max_speed = random_float(g, 0, 100);
    r.extra.body.front_weight = random_float(g, 0, 1);
    r.extra.body.x1060 = random_float(g, -0.2f, 0.2f);
    auto& d = r.extra.drive;
    for (auto& ratio : d.d.ratio) ratio = random_float(g, -4, 5);
    for (auto& speed : d.d.gear_speed) speed = random_float(g, -20, 40);
    d.inv_tire_radius = {random_float(g, 0, 5), random_float(g, 0, 5)};
    d.d.kind = static_cast<std::uint8_t>(g() % 3);
    d.d.gears = static_cast<std::uint8_t>(g() % 12);
    d.d.unequal = static_cast<std::uint8_t>(g() % 2);
    d.d.driven_axle = static_cast<std::uint8_t>(g() % 4);
    d.d.launch_rpm = static_cast<std::uint16_t>(g() % 4000);
    d.e.idle = static_cast<std::uint16_t>(g() % 1500);
    d.e.rev_limit = static_cast<std::uint16_t>(g() % 12000);
    d.e.boost_max = g() % 2 ? random_float(g, 0, 2) : F{};
    d.e.turbo_peak = {random_float(g, -1, 1), random_float(g, -1, 1)};
    for (std::size_t k = 0; k < 2; ++k) {
        d.e.turbo_knee[k] = static_cast<std::int16_t>(static_cast<int>(g() % 9000) - 500);
        d.e.turbo_shape[k] = static_cast<std::uint8_t>(g() % 4);
        d.e.turbo_coef[k] = random_float(g, -2e-7f, 2e-7f);
    }
}

std::vector<std::uint8_t> bytes_of(const Record& r) {
    std::vector<std::uint8_t> b(kSnapshotSize);
    store_car_record(r, b);
    return b;
}

TEST(StartTerms, EqualThePlainForms) {
    std::mt19937 g(95);
    for (int n = 0; n < 3000; ++n) {
        auto a = standing_car();
        randomise(g, *a);
        // Copied after the random values are in, so both sides start from the same record and
        // differ only through the code that is run on them.
        auto b = std::make_unique<Record>(*a);
        const F lift = random_float(g, -0.5f, 0.8f);
        const F target = random_float(g, -7, 7);
        const F speed = random_float(g, -20, 150);
        const F h = random_float(g, -3, 3);
        // One random word drives all five queries of a pose: bit k makes query k miss, and the
        // bits from 8 + k up become its flags, where bit 0 is the pit lane and bit 1 off course.
        const std::uint32_t misses = g();
        PoseHooks hooks;
        int call = 0;
        hooks.road = [&](Ground& q) -> std::uint8_t {
            const int k = call++;
            q.miss = (misses >> k & 1) != 0 ? 1 : 0;
            if (q.miss) return 0;
            q.height = add(h, from_int(k));
            q.flags = static_cast<std::uint8_t>(misses >> (8 + k));
            q.x32 = static_cast<std::uint8_t>(k);
            return static_cast<std::uint8_t>(k + 1);
        };
        hooks.off_course = [&](const Ground& q) { return (q.flags & 2) != 0; };
        hooks.course_distance = [](const Car& c) { return add(c.pos.x, c.pos.y); };
        // Every fourth round compares pose; the others take turns by n % 3, which gives 750 rounds
        // to each of the four functions.
        if (n % 4 == 3) {
            const F x = random_float(g, -500, 500), y = random_float(g, -500, 500), z = random_float(g, -5, 5);
            const auto seg = static_cast<std::int32_t>(g());
            pose(a->car, a->extra, a->layout, StartTables{}, hooks, seg, x, y, z, target);
            // Both poses share the hook and its counter, so without this the plain form would get
            // the answers of queries 5 and up.
            call = 0;
            Plain::pose(b->car, b->extra, b->layout, StartTables{}, hooks, seg, x, y, z, target);
            ASSERT_EQ(bytes_of(*a), bytes_of(*b)) << n;
            ASSERT_EQ(std::memcmp(&a->extra.start, &b->extra.start, sizeof(StartExtra)), 0) << n;
            continue;
        }
        switch (n % 3) {
        case 0:
            EXPECT_EQ(hold_lift_body(a->car, a->extra.body, lift), Plain::hold_lift_body(b->car, b->extra.body, lift));
            break;
        case 1:
            EXPECT_EQ(attitude_hold(a->car, a->extra.body, target),
                      Plain::attitude_hold(b->car, b->extra.body, target));
            break;
        default:
            moving_start(a->car, a->extra.drive, speed, n % 2 == 0);
            Plain::moving_start(b->car, b->extra.drive, speed, n % 2 == 0);
            break;
        }
        ASSERT_EQ(bytes_of(*a), bytes_of(*b)) << n;
        ASSERT_EQ(std::memcmp(&a->extra.drive, &b->extra.drive, sizeof(DriveExtra)), 0) << n;
    }
}

// A turbo engine: stage 0 of shape 0 with its knee at 4000 rpm, stage 1 of shape 2 at 3000.
EngineCopy turbo_engine(float second_peak, float boost_max) {
    // A second_peak of 0 switches stage 1 off although its other figures stay set, and a boost_max
    // of 0 makes the engine count as one without a turbo.
    EngineCopy e;
    e.idle = 900;
    e.rev_limit = 8000;
    e.turbo_knee = {4000, 3000};
    e.turbo_shape = {0, 2};
    e.turbo_peak = {f(0.5f), f(second_peak)};
    e.turbo_rate = {f(2.0f), f(4.0f)};
    e.turbo_coef = {f(1.0e-8f), f(2.0e-8f)};
    e.boost_max = f(boost_max);
    return e;
}

TEST(CarSetup, ATurboCarRollsWithTheBoostOfItsEngineSpeed) {
    struct Case {
        float second_peak, boost_max;
        float low, high; // where the intake lies; 0: at the cap
    } cases[] = {
        {0.0f, 0.6f, 1.35f, 1.45f},  // stage 0 alone: 0.5 less (899 - 4000)^2 x 1e-8
        {0.25f, 0.6f, 1.45f, 1.55f}, // and stage 1: 899 x 0.25 / 3000 more
        {0.25f, 0.2f, 0.0f, 0.0f},   // capped at 1.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second_peak);
        SCOPED_TRACE(c.boost_max);
        auto r = standing_car();
        r->extra.drive.e = turbo_engine(c.second_peak, c.boost_max);
        // 120 km/h is about 33.3, under the top speed. At 899 rpm stage 0 gives 0.5 - 3101^2 *
        // 1e-8 = 0.404 and stage 1 gives 0.075, so the intake is about 1.404 with one stage and
        // 1.479 with both.
        setup(*r, args_of(2, 120));
        const Car& car = r->car;
        ASSERT_EQ(car.driver_kind, 1) << "held for a rolling start";
        ASSERT_GT(to_host(car.speed), 30.0f) << "rolling";
        EXPECT_EQ(car.rpm, 899) << "the idle speed, truncated: the car has no forward gear";
        EXPECT_EQ(car.intake.bits, Plain::start_intake(r->extra.drive.e, car.rpm).bits);
        if (c.low == 0) {
            EXPECT_EQ(car.intake.bits, add(f(c.boost_max), F{0x3F800000u}).bits);
        } else {
            EXPECT_GE(to_host(car.intake), c.low);
            EXPECT_LE(to_host(car.intake), c.high);
        }
        EXPECT_EQ(car.turbo_lag[0], car.rpm);
        EXPECT_EQ(car.turbo_lag[1], c.second_peak > 0 ? car.rpm : 0);
        EXPECT_EQ(car.turbo_pitch, 899);
        EXPECT_EQ(car.turbo_load.bits, 0x3F800000u);
        EXPECT_EQ(car.turbo_load_prev.bits, 0x3F800000u);
    }
    // Stage 0 alone is exactly its boost at the speed plus 1.0.
    auto r = standing_car();
    r->extra.drive.e = turbo_engine(0.0f, 0.6f);
    setup(*r, args_of(2, 120));
    EXPECT_EQ(r->car.intake.bits, add(turbo_boost(r->extra.drive.e, r->car.rpm, 0), F{0x3F800000u}).bits);
}

TEST(CarSetup, ACarWithoutATurboRollsWithoutBoost) {
    // Stage figures without the boost cap are no turbo: the start leaves the turbo state as
    // the standing start set it, as for a car without the figures.
    auto plain = standing_car();
    auto figures = standing_car();
    figures->extra.drive.e = turbo_engine(0.25f, 0.0f);
    // Idle and rev limit are copied so that the turbo figures are the only difference between the
    // two engines, as the byte comparison at the end requires.
    plain->extra.drive.e.idle = figures->extra.drive.e.idle;
    plain->extra.drive.e.rev_limit = figures->extra.drive.e.rev_limit;
    for (auto* r : {plain.get(), figures.get()}) {
        // Filled with a non-zero value so that the zeros below prove a clearing and not merely an
        // untouched field.
        r->car.turbo_lag = {1234, 1234};
        setup(*r, args_of(2, 120));
        const Car& c = r->car;
        ASSERT_GT(to_host(c.speed), 30.0f);
        EXPECT_EQ(c.rpm, 899);
        EXPECT_EQ(c.intake.bits, 0u);
        EXPECT_EQ(c.turbo_lag[0], 0) << "cleared by the standing start";
        EXPECT_EQ(c.turbo_lag[1], 0);
        EXPECT_EQ(c.turbo_pitch, 0);
        EXPECT_EQ(c.turbo_load.bits, 0u);
        EXPECT_EQ(c.turbo_load_prev.bits, 0u);
    }
    EXPECT_EQ(bytes_of(*figures), bytes_of(*plain));
}

TEST(CarSetup, PinnedForEachStartKind) {
    // Digests of the snapshot bytes after a setup on a flat road at height 0.25, kinds -1 to 9,
    // pinned once each setup has shown that it placed, grounded and started the car as its
    // kind asks.
    const std::uint64_t pins[] = {
        0x5be7013caa1a3074ull, 0x5453893de7525308ull, 0x5be7013caa1a3074ull, 0x3d483ff935dd94b3ull,
        0xe5f128b3f9370b07ull, 0xe7450fa7485daed6ull, 0x5be7013caa1a3074ull, 0xdd72e53e00e7d73cull,
        0xdd72e53e00e7d73cull, 0xd1fd132bc7bc636cull, 0x5be7013caa1a3074ull,
    };
    const F heading = f(0.7f);
    // The start point of kinds 0 and 8: the front on the point, one console operation a line.
    const F front_x = add(f(10.0f), mul(f(2.0f), sin(heading)));
    const F front_y = sub(f(-50.0f), mul(f(2.0f), cos(heading)));
    const F moving = mul(from_int(120), F{0x3E8E38E3u}); // under the top speed of 80
    std::uint64_t digest[11] = {};
    // The kinds start at -1, so the pin and the digest of a kind are at index kind + 1; -1 and 9
    // lie outside the kinds that have an effect and serve as the neutral record.
    for (int kind = -1; kind <= 9; ++kind) {
        SCOPED_TRACE(kind);
        auto r = standing_car();
        SetupArgs a = args_of(kind, 120);
        a.mode = 3;
        a.segment = 17;
        a.heading = heading;
        setup(*r, a, flat_hooks(f(0.25f), 1));
        const Car& c = r->car;
        const bool front = kind == 0 || kind == 8;
        const bool rolling = kind == 2 || kind == 3 || kind == 4 || kind == 8;
        EXPECT_EQ(c.pos.x.bits, (front ? front_x : f(10.0f)).bits);
        EXPECT_EQ(c.pos.y.bits, (front ? front_y : f(-50.0f)).bits);
        EXPECT_EQ(c.heading.bits, heading.bits);
        EXPECT_EQ(c.road_seg, 17);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(c.w[w].ground.bits, f(0.25f).bits) << w;
        EXPECT_GT(to_host(c.pos.z), 0.25f + 0.3f) << "the body stands above its wheels";
        EXPECT_EQ(c.x535 & 0x10, 0x10) << "on the pit lane";
        EXPECT_EQ(c.speed.bits, kind == 4 ? 0u : moving.bits);
        EXPECT_EQ(c.speed_abs.bits, kind == 4 ? 0u : moving.bits);
        EXPECT_EQ(c.hold, kind == 6 || kind == 7 ? 120 : 0);
        EXPECT_EQ(c.driver_kind, rolling ? 1 : 0);
        EXPECT_EQ(r->extra.release_steps, kind == 3 ? 180 : kind == 8 ? 300 : 0);
        EXPECT_EQ(r->extra.start.start_mode, kind == 2 ? 1 : 3);
        EXPECT_EQ(c.rank, 3);
        EXPECT_EQ(c.best_lap, kNoLap);
        // Stops before the digest when a field check has failed, so a pin is compared only for a
        // setup that passed them. A wrong pin also counts as a failure, so the loop ends at the
        // next kind and reports one differing digest per run.
        if (HasFailure()) return;
        digest[kind + 1] = torv::fnv1a64(bytes_of(*r));
        EXPECT_EQ(digest[kind + 1], pins[kind + 1]) << std::hex << "0x" << digest[kind + 1];
    }
    // Kinds without an effect give one record; each effect changes it. The snapshot holds the
    // start-hold timer (3 against 2); 6 and 7 give one record.
    const auto of = [&](int kind) { return digest[kind + 1]; };
    for (int none : {1, 5, 9}) EXPECT_EQ(of(none), of(-1)) << none;
    EXPECT_NE(of(3), of(2)) << "the start-hold timer";
    EXPECT_EQ(of(7), of(6));
    for (int other : {0, 2, 4, 6, 8}) EXPECT_NE(of(other), of(-1)) << other;
    EXPECT_NE(of(4), of(2)) << "standing against moving";
    EXPECT_NE(of(8), of(0)) << "held against driving";
    EXPECT_NE(of(8), of(2)) << "on the point against behind it";
}

// python3's struct reads the constants' patterns as the decimals the rules name.
TEST(StartConstants, PatternsReadAsTheirDecimals) {
    // Without python3 the test returns here, and the comparisons with start_bits at the end are
    // not made either.
    if (!kelv::test::require_program("python3")) return;
    test::TempDir dir;
    const std::string script =
        "import struct\n"
        "for b, d in ((0x40490FDA, 3.1415925), (0x40490FDB, 3.1415927), (0x3E8E38E3, 0.27777776),\n"
        "             (0x3DCCCCCD, 0.1), (0x3F060A90, 0.52359867), (0x3EEB851D, 0.46)):\n"
        "    v = struct.unpack('<f', struct.pack('<I', b))[0]\n"
        "    print('%08X %s' % (b, 'ok' if abs(v - d) <= 1.2e-7 * d else repr(v)))\n";
    test::write_file(dir / "decode.py", script);
    const std::string command = "python3 '" + (dir / "decode.py").string() + "' > '" + (dir / "out.txt").string() + "'";
    ASSERT_EQ(test::run_command(command), 0);
    // The whole output is compared, so a constant outside the tolerance shows its decoded value in
    // place of ok.
    EXPECT_EQ(test::read_file(dir / "out.txt"),
              "40490FDA ok\n40490FDB ok\n3E8E38E3 ok\n3DCCCCCD ok\n3F060A90 ok\n3EEB851D ok\n");
    EXPECT_EQ(start_bits::pi_down, 0x40490FDAu);
    EXPECT_EQ(start_bits::pi_up, 0x40490FDBu);
    EXPECT_EQ(start_bits::per_kmh, 0x3E8E38E3u);
    EXPECT_EQ(start_bits::turn_rate, 0x3F060A90u);
    EXPECT_EQ(start_bits::hold_height, 0x3EEB851Du);
}

} // namespace
} // namespace kelv::sim::rules
