// The steering command's regimes on car literals: pads with the follower, the 900-degree and
// 200-degree wheels, active steering, the slip inputs and the steering level; the locks that
// open toward a slide against a plain form on random cars; 600-step traces pinned by digest.

#include "game/sim/rules/steer_command.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/steering.h"
#include "game/sim/record/wheel_layout.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::F;
using torv::ee::mul;

F fl(float v) { return torv::ee::from_host(v); }
using kelv::test::plain::neg;
using kelv::test::plain::negative;
using kelv::test::plain::positive;

// One Rig is a whole car with its tables, stepped at 60 Hz. The three lock curves are flat at
// different heights, b 0.5, c 0.4 and a 0.3, so the limit a test sees tells which curve was read.
// Settings start at zero, which leaves the aids off.
struct Rig {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    rules::PadTables t{};
    rules::SteerTables st{};
    rules::InputRace race{};
    rules::PadFrame frame{};

    Rig() {
        auto& car = r->car;
        car.dt = fl(1.0f / 60.0f);
        car.inv_dt = fl(60.0f);
        car.p.max_lock = fl(0.6f);
        car.p.dist_front = fl(1.3f);
        // Front wheels steer.
        r->layout.bytes[43] = 1;
        r->layout.bytes[44] = 1;
        r->layout.bytes[45] = 0xFF;
        r->layout.bytes[46] = 0xFF;
        auto flat = [](torv::sim::exact::Table<6>& c, float lock) {
            c.n = 1;
            c.x[0] = F{};
            c.y[0] = fl(lock);
        };
        flat(r->extra.input.steer_b, 0.5f);
        flat(r->extra.input.steer_c, 0.4f);
        flat(r->extra.input.steer_a, 0.3f);
        t.kind6_ratio = {F{0x39800000u}, F{0x39800000u}, F{0x39800000u}};
        t.wheel_slew = fl(1.2f);
        for (F& g : t.follower_gains) g = fl(30.0f);
        t.follower_gains[6] = t.follower_gains[7] = fl(1.0f);
        for (F& v : t.follower_rates) v = fl(2.0f);
        for (F& v : t.follower_fast_rates) v = fl(4.0f);
    }
    // Runs the command alone. The prefilter isn't called, so frame.steer reaches the command as
    // the test wrote it; the traces call the prefilter themselves.
    void step() { rules::steer_command(r->car, r->extra, r->layout, t, st, race, frame); }
    torv::sim::exact::Car& car() { return r->car; }
    rules::InputExtra& ix() { return r->extra.input; }
};

TEST(SteerCommand, DigitalPadPressTargetsTheUpperLimitAndTheFollowerStopsOnIt) {
    Rig g;
    g.frame.steer_source = 0;
    g.frame.steer = 4096;
    // A huge error gain and no damping keep the rate on its limit until arrival, so the travel of
    // a step is known. 0.5 rad at 2/60 a step takes 15 steps; the check asks for 14 to leave room
    // for rounding.
    g.t.follower_gains[0] = fl(1.0e6f);
    g.t.follower_gains[6] = F{};
    int steps = 0;
    F last = g.car().steer_cmd;
    while (g.car().steer_cmd.bits != fl(0.5f).bits && steps < 200) {
        g.step();
        ASSERT_EQ(g.car().lock_hi.bits, fl(0.5f).bits);
        ASSERT_EQ(g.car().lock_lo.bits, fl(-0.5f).bits);
        // Row 0, half 0 (buttons): the slow rate 2.0 rad/s.
        const float moved = torv::ee::to_host(g.car().steer_cmd) - torv::ee::to_host(last);
        ASSERT_GE(moved, 0.0f);
        ASSERT_LE(moved, 2.0f / 60.0f + 1e-6f) << steps;
        last = g.car().steer_cmd;
        ++steps;
    }
    EXPECT_EQ(g.car().steer_cmd.bits, fl(0.5f).bits);
    EXPECT_EQ(g.ix().follow_rate.bits, 0u);
    EXPECT_GE(steps, 14);
    EXPECT_EQ(g.ix().steer_class, 1);
    EXPECT_EQ(g.ix().steer_level.bits, rules::steer_unit(fl(0.5f)).bits);
    // A right press targets the lower limit; the stick sets class 2.
    g.frame.steer = -4096;
    g.frame.steer_source = 2;
    for (int i = 0; i < 200; ++i) g.step();
    EXPECT_EQ(g.car().steer_cmd.bits, fl(-0.5f).bits);
    EXPECT_EQ(g.ix().steer_class, 2);
}

TEST(SteerCommand, AnalogPadScalesEachLimit) {
    struct Case {
        std::int16_t steer;
        float want;
    } cases[] = {{2048, 0.25f}, {-1024, -0.125f}, {0, 0.0f}, {4096, 0.5f}};
    for (const Case& c : cases) {
        Rig g;
        g.frame.analog = 1;
        g.frame.steer_source = 2;
        g.frame.steer = c.steer;
        g.t.follower_gains[0] = g.t.follower_gains[1] = fl(1.0e6f);
        // At 1000 rad/s a step can cover over 16 rad, so the follower lands in one step and
        // steer_cmd shows the target itself. 2048 / 4096 of the upper limit 0.5 is 0.25, and
        // negative steer scales the lower limit: −1024 gives −0.125.
        for (F& v : g.t.follower_rates) v = fl(1000.0f);
        g.step();
        EXPECT_EQ(g.car().steer_cmd.bits, fl(c.want).bits) << c.steer;
    }
}

TEST(SteerCommand, NineHundredDegreeWheel) {
    struct Case {
        const char* name;
        std::uint8_t course_kind, wheel_row;
        std::int16_t steer;
        float want_cmd;
    } cases[] = {
        {"full_travel", 0, 0, 4096, 0.6f},
        {"half_travel_left", 0, 0, -2048, -0.3f},
        {"past_full_held", 0, 0, 8000, 0.6f},
        {"course_kind_2_ratio_2", 2, 0, 4096, 0.3f},
        {"course_kind_3_ratio_2_row_ignored", 3, 1, 4096, 0.3f},
    };
    for (const Case& c : cases) {
        Rig g;
        // The ratio is picked by course kind, and kinds 2 and 3 both take entry 2. 4096 / 8192 =
        // 0.5 of the maximum lock 0.6 gives 0.3, where the default 1/4096 gives the full 0.6.
        g.t.kind6_ratio[2] = F{0x39000000u}; // 1/8192
        g.frame.steer_source = 6;
        g.frame.analog = 1;
        g.frame.steer = c.steer;
        g.race.course_kind = c.course_kind;
        g.ix().wheel_row = c.wheel_row;
        g.step();
        EXPECT_EQ(g.car().steer_cmd.bits, fl(c.want_cmd).bits) << c.name;
        EXPECT_EQ(g.ix().steer_class, 3) << c.name;
        EXPECT_EQ(g.car().lock_hi.bits, fl(0.6f).bits) << c.name;
        EXPECT_EQ(g.car().lock_lo.bits, fl(-0.6f).bits) << c.name;
        // The level comes from the raw steer, without the ratio or the hold: 8000 gives 9.77
        // though the command stops at full lock, and 4096 gives 5 with either ratio.
        EXPECT_FLOAT_EQ(torv::ee::to_host(g.ix().steer_level), float(c.steer) * 5.0f / 4096.0f) << c.name;
    }
    // The second row passes the first pedal curve: a quadratic bends half travel down.
    Rig g;
    g.t.pedal_curves[0] = rules::pedal_curve_of(1, 100);
    g.frame.steer_source = 6;
    g.frame.steer = 2048;
    g.step();
    // This wheel sets the command directly, with no follower or slew, so two steps on one rig can
    // be compared when just wheel_row changes between them. Plain half travel is 0.5 × 0.6 = 0.3.
    const F plain = g.car().steer_cmd;
    g.ix().wheel_row = 1;
    g.step();
    const F curved = mul(fl(0.6f), rules::pedal_curve(g.t.pedal_curves[0], fl(0.5f), nullptr));
    EXPECT_EQ(g.car().steer_cmd.bits, curved.bits);
    EXPECT_NE(g.car().steer_cmd.bits, plain.bits);
}

TEST(SteerCommand, TwoHundredDegreeWheelKinds) {
    struct Case {
        const char* name;
        std::uint8_t kind, course_kind;
        float least_plain, least_kind2;
        float want_hi; // after one step from 0 with slew 1.2 × dt
        float want_cmd;
    } cases[] = {
        {"kind_5_no_steering", 5, 0, 0.0f, 0.0f, 0.02f, 0.0f},
        {"kind_0_slews_curve_1", 0, 0, 0.9f, 0.9f, 0.02f, 0.01f},
        {"kind_1_slews_toward_the_least_lock", 1, 0, 0.9f, 0.1f, 0.02f, 0.01f},
        {"kind_2_least_lock_row", 2, 0, 0.1f, 0.01f, 0.02f, 0.01f},
    };
    for (const Case& c : cases) {
        Rig g;
        g.ix().steer_kind = c.kind;
        g.t.least_lock = {{{fl(c.least_plain), fl(c.least_plain)}, {fl(c.least_kind2), fl(c.least_kind2)}}};
        g.frame.steer_source = 4;
        g.frame.analog = 1;
        g.frame.steer = 2048;
        g.race.course_kind = c.course_kind;
        g.step();
        EXPECT_EQ(g.ix().steer_class, 0) << c.name;
        EXPECT_EQ(g.ix().steer_level.bits, mul(fl(0.5f), F{0x3F8E38E3u}).bits) << c.name;
        if (c.kind <= 3) {
            // The limits start at 0 and open by 1.2 / 60 = 0.02 a step, whatever lock they are
            // heading for, so these kinds agree after one step. Half travel then commands 0.01.
            const F step = mul(fl(1.2f), fl(1.0f / 60.0f));
            EXPECT_EQ(g.car().lock_hi.bits, step.bits) << c.name;
            EXPECT_EQ(g.car().lock_lo.bits, neg(step).bits) << c.name;
            EXPECT_EQ(g.car().steer_cmd.bits, mul(step, fl(0.5f)).bits) << c.name;
        } else {
            EXPECT_EQ(g.car().steer_cmd.bits, 0u) << c.name;
            EXPECT_EQ(g.car().lock_hi.bits, 0u) << c.name;
        }
    }
    // The limits settle on the lock: curve 1 (0.4), raised to the least lock 0.55 for kinds 1-3.
    struct Settle {
        const char* name;
        std::uint8_t kind, course_kind;
        float want;
    } settles[] = {
        {"kind_0_curve_1", 0, 0, 0.4f},       {"kind_1_least_lock", 1, 0, 0.55f},
        {"kind_2_second_row", 2, 0, 0.45f},   {"kind_3_least_lock", 3, 0, 0.55f},
        {"course_kind_2_curve_2", 0, 2, 0.3f}, {"course_kind_3_least_lock_column", 1, 3, 0.58f},
        {"max_lock_holds_the_least_lock", 2, 3, 0.6f},
    };
    for (const Settle& s : settles) {
        Rig g;
        g.ix().steer_kind = s.kind;
        // The table is indexed by row, then column. Kind 2 reads row 1, kinds 1 and 3 read row 0,
        // and course kind 3 moves to column 1. Kind 0 isn't raised at all. Kind 2 on course kind 3
        // finds 0.7, which the maximum lock holds to 0.6.
        g.t.least_lock = {{{fl(0.55f), fl(0.58f)}, {fl(0.45f), fl(0.7f)}}};
        g.frame.steer_source = 4;
        g.frame.analog = 1;
        g.frame.steer = -4096;
        g.race.course_kind = s.course_kind;
        // The widest lock, 0.6, is 30 steps away at 0.02 a step, so 120 steps are enough to rest
        // on it. The bits match because the slew ends on the target itself.
        for (int i = 0; i < 120; ++i) g.step();
        EXPECT_EQ(g.car().lock_hi.bits, fl(s.want).bits) << s.name;
        EXPECT_EQ(g.car().lock_lo.bits, fl(-s.want).bits) << s.name;
        EXPECT_EQ(g.car().steer_cmd.bits, neg(fl(s.want)).bits) << s.name;
    }
    // Kind 4: the maximum lock at once.
    Rig g;
    g.ix().steer_kind = 4;
    g.frame.steer_source = 4;
    g.frame.steer = 1024;
    g.step();
    EXPECT_EQ(g.car().steer_cmd.bits, mul(fl(0.6f), fl(0.25f)).bits);
}

TEST(SteerCommand, LockCurveCountsBeyondSixReadSixPoints) {
    for (std::int16_t n : {std::int16_t{7}, std::int16_t{32767}, std::int16_t{0}, std::int16_t{-5}}) {
        Rig g;
        auto& c = g.ix().steer_b;
        // The curve has six points, so a count of 7 or 32767 must not read past them. Speed 80
        // lies beyond the last point at 50 and takes its 0.5; a count of zero or less yields a
        // lock of 0.
        c.n = n;
        for (int i = 0; i < 6; ++i) {
            c.x[i] = fl(10.0f * float(i));
            c.y[i] = fl(0.1f * float(i));
        }
        g.car().speed = fl(80.0f);
        g.frame.steer = 4096;
        g.step();
        const float want = n >= 1 ? 0.5f : 0.0f;
        EXPECT_EQ(g.car().lock_hi.bits, fl(want).bits) << n;
    }
}

struct ActiveCase {
    const char* name;
    float speed;
    std::uint8_t pit_phase, x535, analog, source, line_flag;
    std::uint32_t active_on;
    bool on;
};

TEST(SteerCommand, ActiveSteeringConditions) {
    // The speed bound is inclusive: 0x41055554 turns active steering on and the next lower pattern
    // does not. Of the analog frames tried, sources 2 and 3 allow it, and line_flag stops
    // active_on 1 but not 2.
    const ActiveCase cases[] = {
        {"on", 20.0f, 0, 0, 0, 0, 0, 2, true},
        {"at_thirty_kmh", torv::ee::to_host(F{0x41055554u}), 0, 0, 0, 0, 0, 2, true},
        {"below_thirty_kmh", torv::ee::to_host(F{0x41055553u}), 0, 0, 0, 0, 0, 2, false},
        {"pit_phase", 20.0f, 1, 0, 0, 0, 0, 2, false},
        {"x535_bit_0", 20.0f, 0, 1, 0, 0, 0, 2, false},
        {"x535_bit_1_only", 20.0f, 0, 2, 0, 0, 0, 2, true},
        {"analog_buttons", 20.0f, 0, 0, 1, 0, 0, 2, false},
        {"analog_wheel", 20.0f, 0, 0, 1, 4, 0, 2, false},
        {"analog_wheel_900", 20.0f, 0, 0, 1, 6, 0, 2, false},
        {"analog_stick", 20.0f, 0, 0, 1, 2, 0, 2, true},
        {"analog_pressure", 20.0f, 0, 0, 1, 3, 0, 2, true},
        {"active_on_1", 20.0f, 0, 0, 0, 0, 0, 1, true},
        {"active_on_1_line_flag", 20.0f, 0, 0, 0, 0, 1, 1, false},
        {"active_on_2_line_flag", 20.0f, 0, 0, 0, 0, 1, 2, true},
        {"active_off", 20.0f, 0, 0, 0, 0, 0, 0, false},
    };
    for (const ActiveCase& c : cases) {
        Rig g;
        g.car().speed = fl(c.speed);
        g.car().x535 = c.x535;
        g.r->extra.phase.pit_phase = c.pit_phase;
        g.frame.analog = c.analog;
        g.frame.steer_source = c.source;
        g.frame.steer = 0;
        g.ix().line_flag = c.line_flag;
        // The starting 0.05 differs from both outcomes, so the check tells three cases apart: an
        // active step stores the heading error 0.1, a step that is off clears it to 0, and an
        // untouched value would stay 0.05.
        g.ix().active_prev = fl(0.05f);
        g.t.active_on = c.active_on;
        g.t.active_window = fl(1.0f);
        g.t.active_max = fl(1.0f);
        g.car().heading = fl(0.1f);
        g.step();
        const F err = rules::angle_diff(fl(0.1f), F{});
        EXPECT_EQ(g.ix().active_prev.bits, c.on ? err.bits : 0u) << c.name;
    }
}

TEST(SteerCommand, ActiveSteeringCorrection) {
    struct Case {
        const char* name;
        float heading, prev, window, max;
        std::uint32_t mode;
        std::int16_t steer;
        bool corrected;
    } cases[] = {
        {"inside", 0.1f, 0.04f, 0.5f, 1.0f, 0, 0, true},
        {"held_to_max", 0.4f, 0.0f, 0.5f, 0.05f, 0, 0, true},
        {"beyond_window", 0.2f, 0.04f, 0.1f, 1.0f, 0, 0, false},
        {"beyond_window_right", -0.2f, 0.04f, 0.1f, 1.0f, 0, 0, false},
        {"mode_2_same_sign", 0.1f, 0.04f, 0.5f, 1.0f, 2, 4096, false},
        {"mode_2_opposite_sign", 0.1f, 0.04f, 0.5f, 1.0f, 2, -4096, true},
        {"mode_1_with_steer", 0.1f, 0.04f, 0.5f, 1.0f, 1, -4096, false},
    };
    for (const Case& c : cases) {
        Rig g;
        g.car().speed = fl(20.0f);
        g.car().heading = fl(c.heading);
        g.ix().active_prev = fl(c.prev);
        g.t.active_on = 2;
        // In mode 1 the case with steer gets no correction and its stored error is cleared. In
        // mode 2 steer with the sign of the heading error drops the correction but keeps the
        // stored error.
        g.t.active_mode = c.mode;
        g.t.active_window = fl(c.window);
        g.t.active_max = fl(c.max);
        g.t.active_gain = fl(2.0f);
        g.t.active_damping = fl(0.01f);
        g.frame.steer = c.steer;
        // A follower that lands on any target in one step shows the target.
        g.t.follower_gains[0] = g.t.follower_gains[1] = fl(1.0e9f);
        for (F& v : g.t.follower_rates) v = fl(1.0e6f);
        g.step();
        const float base = c.steer > 0 ? 0.5f : c.steer < 0 ? -0.5f : 0.0f;
        const double err = c.heading, k = c.heading - c.prev;
        // The correction is −error × gain − change of error × inv_dt × damping. For the first case
        // that is −0.1 × 2 − 0.06 × 60 × 0.01 = −0.236; the second reaches −1.04 and is held to
        // −0.05.
        double corr = -err * 2.0 - k * 60.0 * 0.01;
        corr = corr > c.max ? c.max : corr < -c.max ? -c.max : corr;
        // The wanted sum isn't held to the locks: with full right steer it is −0.5 − 0.236 =
        // −0.736, past the curve's limit and past the maximum lock 0.6.
        const float want = c.corrected ? float(base + corr) : base;
        EXPECT_NEAR(torv::ee::to_host(g.car().steer_cmd), want, 2e-6f) << c.name;
        if (c.corrected) {
            EXPECT_EQ(g.ix().active_prev.bits, rules::angle_diff(fl(c.heading), F{}).bits) << c.name;
        } else if (c.mode != 1) {
            // On but outside: the error is kept as it was.
            EXPECT_EQ(g.ix().active_prev.bits, fl(c.prev).bits) << c.name;
        } else {
            EXPECT_EQ(g.ix().active_prev.bits, 0u) << c.name;
        }
    }
}

TEST(SteerCommand, SurfaceClassSelectsTheRoughCurveAndFollowerRow) {
    struct Case {
        const char* name;
        std::uint8_t surface0, surface1;
        std::uint8_t class_a, class_b;
        float want_lock;
    } cases[] = {
        {"class_1", 3, 3, 1, 0, 0.3f},
        {"one_wheel_class_1", 3, 5, 1, 2, 0.3f},
        {"class_0_wins", 3, 5, 1, 0, 0.5f},
        {"class_2_counts_as_0", 3, 3, 2, 0, 0.5f},
        {"surface_24_is_class_0", 24, 3, 0, 1, 0.5f},
        {"surface_255_is_class_0", 255, 255, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        Rig g;
        g.st.offset_surface.fill(7);
        g.st.offset_surface[3] = c.class_a;
        g.st.offset_surface[5] = c.class_b;
        g.car().w[0].surface = c.surface0;
        // Both front wheels decide: a class 1 wheel brings the rough curve unless the other is
        // class 0, so 1 with 2 gives 0.3 and 1 with 0 gives 0.5. Two wheels of class 2 keep the
        // normal curve.
        g.car().w[1].surface = c.surface1;
        g.car().w[2].surface = 3; // rear wheels do not count
        g.car().w[3].surface = 3;
        g.st.offset_surface[3] = c.class_a;
        g.frame.steer = 4096;
        // Row 1 of the follower moves at 0.5 rad/s, row 0 at 2.
        for (std::size_t j = 0; j < 12; ++j) g.t.follower_rates[j] = fl(j == 2 || j == 3 ? 0.5f : 2.0f);
        g.t.follower_gains[0] = g.t.follower_gains[1] = fl(1.0e6f);
        g.step();
        EXPECT_EQ(g.car().lock_hi.bits, fl(c.want_lock).bits) << c.name;
        const bool row1 = c.want_lock == 0.3f;
        // The huge gain puts the first step on its rate limit, so its length shows the follower's
        // row: 0.5 / 60 for row 1, 2 / 60 for row 0. The row must change together with the curve.
        EXPECT_EQ(g.car().steer_cmd.bits, mul(fl(row1 ? 0.5f : 2.0f), fl(1.0f / 60.0f)).bits) << c.name;
    }
}

TEST(SteerCommand, NoSteeredWheelTakesTheZeroQuotient) {
    Rig g;
    g.r->layout.bytes[43] = g.r->layout.bytes[44] = 0;
    g.car().w[0].slip_dir = fl(0.2f);
    g.car().speed = fl(20.0f);
    g.car().yaw_rate = fl(0.3f);
    g.ix().steer_ref = fl(0.5f);
    // With the reference and yaw rate both positive, the slide aid has no case to act on, so the
    // upper limit takes the huge slip value and is then held to 0.6. The counter-steer aid can
    // replace just the lower limit here, and for a positive yaw rate it leaves that at −0.5.
    g.t.settings[1] = 2;
    g.t.settings[2] = 1;
    g.frame.steer = 4096;
    g.step();
    // 0 / 0 on the console is the largest magnitude: the upper limit opens to the maximum lock.
    EXPECT_EQ(torv::ee::div(F{}, F{}).bits, 0x7FFFFFFFu);
    EXPECT_EQ(g.car().lock_hi.bits, fl(0.6f).bits);
    EXPECT_EQ(g.car().lock_lo.bits, fl(-0.5f).bits);
    EXPECT_EQ(g.car().steer_cmd.bits, 0x3D088888u); // the follower's 2 rad/s for one step
    // More than four wheels: only the first four count.
    Rig h;
    h.r->layout.bytes[1] = 6;
    h.car().w[0].slip_dir = fl(0.02f);
    h.car().w[1].slip_dir = fl(0.04f);
    h.frame.steer = 4096;
    h.step();
    EXPECT_EQ(h.car().lock_hi.bits, fl(0.5f).bits);
}

TEST(SteerCommand, SteeringLevelByRegime) {
    struct Case {
        const char* name;
        std::uint8_t source, analog;
        std::int16_t steer;
        F want;
    } cases[] = {
        {"wheel_900", 6, 1, 1000, mul(mul(torv::ee::from_int(1000), F{0x40A00000u}), F{0x39800000u})},
        {"wheel_200", 4, 1, 1000, mul(mul(torv::ee::from_int(1000), F{0x39800000u}), F{0x3F8E38E3u})},
        {"buttons", 0, 0, 1000, rules::steer_unit(mul(fl(2.0f), fl(1.0f / 60.0f)))},
        {"stick", 2, 1, 4096, rules::steer_unit(mul(fl(2.0f), fl(1.0f / 60.0f)))},
    };
    for (const Case& c : cases) {
        Rig g;
        g.t.follower_gains[0] = fl(1.0e6f);
        g.frame.steer_source = c.source;
        g.frame.analog = c.analog;
        g.frame.steer = c.steer;
        g.step();
        // After one step the pads' command is 2 / 60 = 0.0333, whose unit is about 0.127. The
        // wheels' level comes from steer instead: 1000 gives 1.22 on the 900-degree wheel and
        // 0.271 on the other. The order of the multiplications can show in the last bit.
        EXPECT_EQ(g.ix().steer_level.bits, c.want.bits) << c.name;
    }
}

// ---- the counter-steer and slide locks, written out from the rules one operation a line

struct Locks {
    F upper, lower;
};

// l is the mean slip direction of the steered wheels and e the curve's lock, so the limits start
// at −e and e. settings[1] proposes replacements b and c, settings[2] a slide target w; where l
// lies against the limits then decides which of them are used, and the maximum lock comes last.
Locks plain_locks(const torv::sim::exact::Car& car, const rules::InputExtra& ix, const rules::PadTables& t, F l,
                  F e) {
    const torv::sim::Behaviour beh = rules::behaviour();
    F a = neg(e);
    F b = a;
    F c = e;
    const F ry = mul(ix.steer_ref, car.yaw_rate);
    // A positive product means the reference and the yaw rate share a sign. The aid also waits for
    // a speed above 10 / 3.6, about 2.78; exactly at that speed it stays off.
    if (t.settings[1] != 0 && compare(car.speed, F{0x4031C71Bu}) > 0 && positive(ry)) {
        const F o1 = mul(ix.steer_ref, t.gains[0]);
        const F o = add(car.yaw_rate, o1);
        const F q1 = mul(o, car.p.dist_front);
        const F q = add(car.lat_speed, neg(q1));
        const F at = torv::sim::exact::atan2(beh, neg(q), car.speed);
        const F tt = add(at, neg(l));
        if (positive(car.yaw_rate)) {
            // tt is how far the front axle's aim lies beyond the slip. With e 0.5, l 0.01 and an
            // aim of 0.11, tt is 0.1 and the upper limit falls to 0.4. A setting of 1 stops it at
            // zero; higher ones let it cross to the other side.
            c = add(e, neg(tt));
            if (t.settings[1] <= 1 && negative(c)) c = F{};
        } else if (negative(car.yaw_rate)) {
            b = add(a, neg(tt));
            if (t.settings[1] <= 1 && positive(b)) b = F{};
        }
    }
    F w = l;
    if (t.settings[2] != 0) {
        const F o1 = mul(ix.steer_ref, t.gains[1]);
        const F o = add(car.yaw_rate, o1);
        const F q1 = mul(o, car.p.dist_front);
        const F q = add(car.lat_speed, neg(q1));
        const F at = torv::sim::exact::atan2(beh, neg(q), car.speed);
        const F tt = add(at, neg(l));
        w = add(l, neg(tt));
    }
    const bool in_range = compare(l, a) >= 0 && compare(l, e) <= 0;
    if (in_range) {
        if (t.settings[1] != 0) {
            a = b;
            e = c;
        }
    } else if (compare(l, e) > 0) {
        const F old_e = e;
        e = l;
        if (t.settings[2] != 0 && positive(ix.steer_ref) && negative(car.yaw_rate)) {
            // With l 0.55 and an old limit of 0.5, setting 2 takes w outright but no lower than 0,
            // so a w of 0.3 narrows the limit to 0.3. Other nonzero settings take w only above the
            // old limit: 0.7 is used, while 0.3 falls back to 0.55.
            if (t.settings[2] == 2) e = negative(w) ? F{} : w;
            else e = compare(old_e, w) < 0 ? w : l;
        }
        if (t.settings[1] != 0) a = b;
    } else {
        if (t.settings[1] != 0) e = c;
        const F old_a = a;
        a = l;
        if (t.settings[2] != 0 && negative(ix.steer_ref) && positive(car.yaw_rate)) {
            if (t.settings[2] == 2) a = positive(w) ? F{} : w;
            else a = compare(w, old_a) < 0 ? w : l;
        }
    }
    Locks out;
    // The hold comes last so that neither a large slip nor an aid can open a limit past the
    // maximum lock.
    out.upper = compare(car.p.max_lock, e) < 0 ? car.p.max_lock : e;
    out.lower = compare(neg(car.p.max_lock), a) > 0 ? neg(car.p.max_lock) : a;
    return out;
}

TEST(SteerCommand, LocksAgreeWithTheirPlainFormOnRandomCars) {
    kelv::test::EeRandom rnd(2209114);
    for (int n = 0; n < 100000; ++n) {
        Rig g;
        auto& car = g.car();
        car.speed = rnd.f(-5.0f, 80.0f);
        car.yaw_rate = rnd.f(-2.0f, 2.0f);
        car.lat_speed = rnd.f(-10.0f, 10.0f);
        car.p.dist_front = rnd.f(0.5f, 2.0f);
        car.p.max_lock = rnd.f(0.1f, 1.0f);
        car.w[0].slip_dir = rnd.f(-0.8f, 0.8f);
        car.w[1].slip_dir = rnd.f(-0.8f, 0.8f);
        g.ix().steer_ref = rnd.f(-2.0f, 2.0f);
        g.ix().steer_b.y[0] = rnd.f(0.0f, 1.0f);
        // Settings go up to 3, so a value beyond those the rules single out is compared too: 3
        // acts like 2 in settings[1] and like 1 in settings[2].
        g.t.settings[1] = static_cast<std::uint8_t>(rnd.u(4));
        g.t.settings[2] = static_cast<std::uint8_t>(rnd.u(4));
        g.t.gains = {rnd.f(-2.0f, 2.0f), rnd.f(-2.0f, 2.0f), rnd.f(-2.0f, 2.0f)};
        g.frame.steer = static_cast<std::int16_t>(static_cast<int>(rnd.u(8193)) - 4096);
        const F l = torv::ee::div(add(car.w[0].slip_dir, car.w[1].slip_dir), torv::ee::from_int(2));
        // The curve is read at speed zero when the car rolls backward, while the aids work with
        // the signed speed.
        const F sp = negative(car.speed) ? F{} : car.speed;
        const F e = torv::sim::exact::lookup(1, g.ix().steer_b.x.data(), g.ix().steer_b.y.data(), sp);
        const Locks want = plain_locks(car, g.ix(), g.t, l, e);
        g.step();
        ASSERT_EQ(car.lock_hi.bits, want.upper.bits) << n;
        ASSERT_EQ(car.lock_lo.bits, want.lower.bits) << n;
    }
}

TEST(SteerCommand, SlideOpensTheLimitsTowardTheSlip) {
    // Sliding left (wheel slip 0.55 above the lock 0.5) while yawing right with a positive
    // reference: settings[2] 2 takes the slide target when it is not negative.
    struct Case {
        const char* name;
        std::uint8_t s1, s2;
        float yaw, ref, slip;
        float want_hi, want_lo;
    } cases[] = {
        {"no_aids_slip_opens", 0, 0, -0.1f, 0.5f, 0.55f, 0.55f, -0.5f},
        {"inside_keeps", 0, 0, -0.1f, 0.5f, 0.2f, 0.5f, -0.5f},
        {"below_opens_lower", 0, 0, 0.1f, 0.5f, -0.55f, 0.5f, -0.55f},
    };
    for (const Case& c : cases) {
        Rig g;
        g.t.settings[1] = c.s1;
        g.t.settings[2] = c.s2;
        g.car().speed = fl(20.0f);
        g.car().yaw_rate = fl(c.yaw);
        g.ix().steer_ref = fl(c.ref);
        // Equal slips make the mean exactly the case's value, so the opened limit can be checked
        // by bits. 0.55 passes 0.5 and becomes the upper limit; 0.2 lies inside and changes
        // nothing.
        g.car().w[0].slip_dir = fl(c.slip);
        g.car().w[1].slip_dir = fl(c.slip);
        g.step();
        EXPECT_EQ(g.car().lock_hi.bits, fl(c.want_hi).bits) << c.name;
        EXPECT_EQ(g.car().lock_lo.bits, fl(c.want_lo).bits) << c.name;
    }
}

TEST(SteerCommand, WheelSlipCorrection) {
    // Aid bit 3 on the 900-degree wheel: steer_cmd less (aim − l) × scale, held to the lock.
    struct Case {
        const char* name;
        std::uint8_t flags;
        float speed;
        bool applied;
    } cases[] = {
        {"on_full_scale", 0x08, 40.0f, true},   {"on_scaled_in", 0x08, 15.0f, true},
        {"below_first_speed", 0x08, 5.0f, false}, {"pad_bit_only", 0x10, 40.0f, false},
    };
    for (const Case& c : cases) {
        Rig g;
        g.r->extra.aid.aid_flags = c.flags;
        g.t.aid_speeds = {fl(10.0f), fl(30.0f)};
        g.t.gains[2] = fl(0.5f);
        g.ix().steer_ref = fl(0.2f);
        g.car().speed = fl(c.speed);
        g.car().yaw_rate = fl(0.4f);
        g.car().w[0].slip_dir = g.car().w[1].slip_dir = fl(0.01f);
        g.frame.steer_source = 6;
        g.frame.steer = 1024;
        g.step();
        // At speed 40 the aim is atan2(0.5 × 1.3, 40) = 0.01625; less the slip 0.01, that takes
        // 0.00625 off the plain command 0.15. The expected value is worked out in doubles, hence a
        // tolerance and not a bit check.
        const double aim = std::atan2(-(0.0 - (0.4 + 0.2 * 0.5) * 1.3), double(c.speed));
        const double scale = c.speed < 30.0f ? c.speed / 20.0 : 1.0;
        const double want = 0.15 - (c.applied ? (aim - 0.01) * scale : 0.0);
        const double held = want > 0.6 ? 0.6 : want < -0.6 ? -0.6 : want;
        EXPECT_NEAR(torv::ee::to_host(g.car().steer_cmd), held, 2e-5) << c.name;
    }
}

// ---- traces

std::uint64_t mix(std::uint64_t h, std::uint32_t v) {
    // FNV-1a over four bytes, lowest first. Taking the bytes by shifts keeps the digest
    // independent of the host's byte order.
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFFu;
        h *= 0x100000001B3ull;
    }
    return h;
}

// A scripted input: amp × sin(rate × t) at step i, in console operations.
F wave(float amp, int i, float rate) { return mul(fl(amp), torv::ee::sin(fl(rate * float(i) / 60.0f))); }

std::uint64_t trace(std::uint8_t source, std::uint8_t analog) {
    Rig g;
    auto& car = g.car();
    // The aids, active steering and the fast follower limits are switched on together so that one
    // run passes through many branches. The filter rows differ as well: their mode and gain pairs
    // are (2, 1), (1, 2) and (1, 1).
    g.t.settings = {0, 2, 1, 2, 1, 1, 2, 1, 1};
    g.t.gains = {fl(0.3f), fl(0.4f), fl(0.5f)};
    g.t.aid_speeds = {fl(8.0f), fl(25.0f)};
    g.t.active_on = 2;
    g.t.active_gain = fl(0.8f);
    g.t.active_damping = fl(0.05f);
    g.t.active_max = fl(0.1f);
    g.t.active_window = fl(0.5f);
    g.t.least_lock = {{{fl(0.45f), fl(0.5f)}, {fl(0.35f), fl(0.4f)}}};
    g.t.follower_fast = {1, 1};
    g.t.follower_speeds = {fl(10.0f), fl(10.0f), fl(40.0f), fl(40.0f)};
    g.r->extra.aid.aid_flags = 0x18;
    g.ix().steer_kind = 1;
    g.ix().steer_ref = fl(0.25f);
    g.st.offset_surface[4] = 1;
    auto& lock = g.ix().steer_b;
    lock.n = 3;
    lock.x = {fl(0.0f), fl(20.0f), fl(50.0f)};
    lock.y = {fl(0.55f), fl(0.35f), fl(0.15f)};
    g.ix().steer_c = lock;
    g.frame.steer_source = source;
    g.frame.analog = analog;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 600; ++i) {
        // Speed climbs from 0 to 59.9, crossing the 30 km/h start of active steering, the aid
        // speeds 8 and 25 and the follower speeds 10 and 40.
        car.speed = fl(float(i) / 10.0f);
        car.yaw_rate = wave(0.6f, i, 1.7f);
        car.lat_speed = wave(1.5f, i, 0.9f);
        car.heading = wave(0.2f, i, 0.5f);
        car.w[0].slip_dir = wave(0.1f, i, 2.3f);
        car.w[1].slip_dir = wave(0.1f, i, 2.1f);
        car.w[0].surface = car.w[1].surface = (i / 100) % 2 ? 4 : 0;
        const int phase = (i / 40) % 4;
        // The frame is written afresh in each step because the prefilter replaces frame.steer;
        // otherwise it would filter its own output. The prefilter then has to run before step(),
        // which reads the result.
        g.frame.steer = analog ? static_cast<std::int16_t>(torv::ee::to_int(wave(4096.0f, i, 1.3f)))
                               : static_cast<std::int16_t>(phase == 0 ? 4096 : phase == 2 ? -4096 : 0);
        rules::steer_prefilter(car, g.ix(), g.t, g.race, g.frame);
        g.step();
        // The order of these values is part of the pinned digests, and hashing bits makes a change
        // from zero to minus zero show.
        for (F v : {car.steer_cmd, car.lock_lo, car.lock_hi, g.ix().follow_rate, g.ix().active_prev,
                    g.ix().steer_level})
            h = mix(h, v.bits);
        h = mix(h, g.ix().steer_class);
    }
    return h;
}

// A digest covers 600 steps of seven values, so a mismatch says that something changed but not
// where; the tests above help to locate it. Each case starts from a new Rig, so the cases don't
// affect one another.
TEST(SteerCommand, TracesPinned) {
    struct Case {
        const char* name;
        std::uint8_t source, analog;
        std::uint64_t digest;
    } cases[] = {
        {"buttons", 0, 0, 0xA4D8AB89F61DE886ull},
        {"stick", 2, 1, 0xA60876C46A678C97ull},
        {"pressure", 3, 1, 0xF5A797057B2F6A68ull},
        {"wheel_200", 4, 1, 0x72DB7C3EA541DAEBull},
        {"wheel_900", 6, 1, 0x144DCBA6822D8A2Aull},
    };
    for (const Case& c : cases) EXPECT_EQ(trace(c.source, c.analog), c.digest) << c.name << std::hex;
}

} // namespace
