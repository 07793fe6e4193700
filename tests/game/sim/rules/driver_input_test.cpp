// The driver input's whole step: the mail gated by who drives, the nitrous button, the
// person's pad path against the computer's hooks, the aid mode's cut and the steering level,
// as short frame sequences on a car literal.

#include "game/sim/rules/driver_input.h"

#include "engine/base/fnv1a.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/pedal_curve.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/steer_command.h"
#include "game/sim/rules/steering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

// Drives the whole input step frame by frame and checks which path a frame takes: the pad's pedals
// for a person, the hooks for a computer, and the mail by who controls the car. Step holds one car
// with its tables, hooks and frame, and the tests change those before calling step(). Two wider
// checks follow: a hash over long scripted runs, and PlainPedals, a second model of the pedal
// rules, compared with pad_controls on random input. Floats pass through the console number type,
// so results are compared exactly, without tolerances.
F fl(float v) { return torv::ee::from_host(v); }

// The hooks set by recorded() capture this, so a Step must stay where it is once they are
// installed; moving it would leave them pointing at the old object.
struct Step {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    rules::PadTables t{};
    rules::SteerTables st{};
    rules::InputRace race{};
    rules::InputHooks hooks{};
    rules::PadFrame frame{};
    std::vector<std::string> calls;

    Step() {
        r->car.dt = fl(1.0f / 60.0f);
        r->car.p.max_lock = fl(0.5f);
        r->layout.bytes[1] = 4;
        // Three pairs of change per frame, rising then falling: throttle, brake, side brake. A
        // digital throttle press from 0 therefore gives 0.2380952 after one frame.
        t.ramps = {fl(0.2380952f), fl(0.3f), fl(0.25f), fl(0.5f), fl(0.5f), fl(0.25f)};
        t.pace_bytes = {100, 110, 120, 130, 140};
    }
    void recorded() {
        hooks.drive_clutch = [this](torv::sim::exact::Car&) { calls.push_back("drive_clutch"); };
        // Writes a throttle as well as its name, standing in for a computer driver that sets the
        // throttle without moving the pad's pedals.
        hooks.direct_drive = [this](torv::sim::exact::Car& c) {
            calls.push_back("direct_drive");
            c.throttle = fl(0.25f);
        };
    }
    void step() { rules::driver_input(r->car, r->extra, r->layout, t, st, race, hooks, frame); }
    torv::sim::exact::Car& car() { return r->car; }
};

TEST(DriverInput, NitrousNeedsABottleAndAPerson) {
    // The first row fires and each later row spoils one condition, so a failure names the
    // condition that was missed.
    struct Case {
        const char* name;
        float strength, left;
        std::uint8_t driver_kind, special;
        bool fires;
    } cases[] = {
        {"fires", 0.5f, 3.0f, 0, 1, true},
        {"empty_bottle", 0.5f, 0.0f, 0, 1, false},
        {"negative_left", 0.5f, -1.0f, 0, 1, false},
        {"no_strength", 0.0f, 3.0f, 0, 1, false},
        {"computer_driver", 0.5f, 3.0f, 2, 1, false},
        {"not_pressed", 0.5f, 3.0f, 0, 0, false},
    };
    for (const Case& c : cases) {
        Step s;
        s.car().driver_kind = c.driver_kind;
        s.car().torque_wot = fl(200.0f);
        s.r->extra.drive.fuel.nitrous_strength = fl(c.strength);
        s.r->extra.drive.fuel.nitrous_left = fl(c.left);
        s.frame.special = c.special;
        s.step();
        EXPECT_EQ(s.r->extra.drive.fuel.nitrous_timer, c.fires ? 6 : 0) << c.name;
        // For the row that fires, 200 x (0.5 + 1) = 300. The sum is built with console operations
        // so that its rounding matches the rule's.
        EXPECT_EQ(s.car().torque_wot, c.fires ? torv::ee::mul(fl(200.0f), torv::ee::add(fl(c.strength), fl(1.0f)))
                                              : fl(200.0f))
            << c.name;
    }
}

TEST(DriverInput, APersonsCarTakesThePadAndAComputersTheHooks) {
    // A new Step has control 0 and driver kind 0, which is the person's case.
    Step p;
    p.recorded();
    p.frame.accel = 1;
    p.frame.brake = 1;
    p.step();
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.car().throttle, p.car().throttle_pedal);
    EXPECT_EQ(p.car().throttle, fl(0.2380952f));
    // One frame of a digital brake press rises by ramps[2], 0.25, and must reach all four wheels.
    for (int w = 0; w < 4; ++w) EXPECT_EQ(p.car().w[w].brake, fl(0.25f)) << w;

    struct Case {
        std::int8_t control;
        std::uint8_t driver_kind;
        bool computer;
    } cases[] = {{0, 3, true}, {1, 0, true}, {2, 0, true}, {3, 0, false}, {-1, 0, false}};
    // Driver kind 3 makes even control 0 a computer's car. Controls 3 and -1 belong to neither
    // side: no pad pedals and no hooks.
    for (const Case& c : cases) {
        Step s;
        s.recorded();
        s.car().control = c.control;
        s.car().driver_kind = c.driver_kind;
        s.car().steer_cmd = fl(0.2f);
        // 9 is a marker: it must survive where the computer's path does not run, and be replaced
        // by the level where it does.
        s.r->extra.input.steer_level = fl(9.0f);
        s.car().full_throttle = 0;
        s.frame.accel = 1;
        s.step();
        const std::vector<std::string> want =
            c.computer ? std::vector<std::string>{"drive_clutch", "direct_drive"} : std::vector<std::string>{};
        // The int conversion makes the message print a number; a plain int8_t would print as a
        // character.
        EXPECT_EQ(s.calls, want) << int{c.control};
        EXPECT_EQ(s.car().throttle_pedal.bits, 0u) << "no pad pedals";
        const F level = torv::ee::mul(rules::steer_unit(fl(0.2f)), F{0x3F2AACD9u});
        EXPECT_EQ(s.r->extra.input.steer_level, c.computer ? level : fl(9.0f)) << int{c.control};
        // Starts from the 0 set above, so a 1 here can come only from the step itself.
        if (c.control != 0 && c.control != 1) {
            EXPECT_EQ(s.car().full_throttle, 1) << int{c.control};
        }
    }
    // Empty hooks are skipped.
    Step e;
    // Control 1 takes the hook path while both hooks are empty, so calling them unchecked would
    // throw std::bad_function_call.
    e.car().control = 1;
    e.step();
    EXPECT_EQ(e.car().throttle.bits, 0u);
}

TEST(DriverInput, MailReachesOnlyCarsAPersonOrTheComputerForThemDrives) {
    for (const std::int8_t control : {0, 1, 2, 5}) {
        Step s;
        s.car().control = control;
        // A positive tank copy is needed, since without fuel the pace command leaves the shift
        // scale at 128.
        s.r->extra.aid.capacity_copy = fl(60.0f);
        // Bytes 0 to 3 are the pit answer, here none. Bytes 4 and 5 are the command and its
        // argument: pace, level 3, which reads pace byte 130.
        s.frame.mail = {0, 0, 0, 0, 4, 3};
        s.step();
        const bool taken = control == 0 || control == 1;
        EXPECT_EQ(s.r->extra.aid.bvex_level, taken ? 3 : 0) << int{control};
        EXPECT_EQ(s.r->extra.drive.shift_scale, taken ? 130 : 128) << int{control};
    }
    // The pit answer is taken whoever drives.
    Step p;
    p.car().control = 2;
    p.car().hold = 40;
    // Waiting with the tyre question open. The answer takes no tyres and no stay, which clears the
    // flags and so drops the hold from 40 to 0.
    p.r->extra.phase.pit_flags = 0x0014;
    p.frame.mail = {1, 0xFF, 0xFF, 0, 0, 0};
    p.step();
    EXPECT_EQ(p.car().hold, 0);
}

TEST(DriverInput, AidModeFourWithClutchThreeCutsThePedalsAndWheelBrakes) {
    // With two wheels in the layout, wheels 2 and 3 must keep their 0.75, which shows that the cut
    // stops at the layout's count.
    for (const int wheels : {2, 4}) {
        Step s;
        s.r->layout.bytes[1] = static_cast<std::uint8_t>(wheels);
        s.r->extra.aid.car_category = 4;
        s.car().clutch = 3;
        for (auto& w : s.car().w) w.brake = fl(0.75f);
        s.frame.accel = 1;
        s.frame.brake = 1;
        s.step();
        EXPECT_EQ(s.car().throttle_pedal.bits, 0u);
        EXPECT_EQ(s.car().brake_pedal.bits, 0u);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(s.car().w[w].brake, w < wheels ? F{} : fl(0.75f)) << wheels << w;
    }
    // Same category but clutch 2, so one frame of braking still gives the usual 0.25.
    Step k;
    k.r->extra.aid.car_category = 4;
    k.car().clutch = 2;
    k.frame.brake = 1;
    k.step();
    EXPECT_EQ(k.car().brake_pedal, fl(0.25f)) << "another clutch keeps the pedals";
}

TEST(DriverInput, TheStepsFrameIsACopy) {
    Step s;
    s.t.settings[3] = 1;
    s.frame.steer = 30000;
    // Comparing the whole frame catches a change to any field that its equality covers, not just
    // to the steering.
    const rules::PadFrame before = s.frame;
    s.step();
    EXPECT_EQ(s.frame, before);
}

// 600 scripted steps of a person's car for each pedal style and drivetrain kind, the fuel
// burning by a torque that follows the throttle: a regression pin of the control fields, the
// input block and the fuel.
TEST(DriverInput, ScriptedStepsArePinned) {
    std::uint64_t hash = torv::kFnv1aBasis;
    // Each call goes on from the hash so far, so the order and the size of the mixed fields are
    // part of the pinned value.
    auto mix = [&hash](const void* p, std::size_t n) {
        hash = torv::fnv1a64(std::span(static_cast<const std::uint8_t*>(p), n), hash);
    };
    // Styles 0, 3, 6 and 7 reach the shared pedal rule, the middle group at both ends, and the
    // last group.
    for (const std::uint8_t style : {0, 3, 6, 7}) {
        for (const std::uint8_t kind : {1, 3, 4}) {
            Step s;
            auto& car = s.car();
            auto& fuel = s.r->extra.drive.fuel;
            car.pedal_style = style;
            car.p.d.kind = kind;
            car.p.e.idle = 800;
            car.torque_wot = fl(300.0f);
            car.torque_friction = fl(40.0f);
            car.omega = fl(400.0f);
            fuel.tank_litres = 50;
            fuel.consumption = fl(250.0f);
            fuel.nitrous_strength = fl(0.4f);
            fuel.nitrous_capacity = fl(2.0f);
            F mass, second;
            rules::fuel_start(car, fuel, 1, 3, mass, second);
            for (int n = 0; n < 600; ++n) {
                rules::PadFrame& f = s.frame;
                // Cleared on each step, so that no mail or button stays on from the step before.
                f = {};
                // Six phases of 40 steps, repeating after 240. Step 100 is in phase 2, the digital
                // brake; phases 3 to 5 are analog.
                const int phase = (n / 40) % 6;
                // 0x16 sets bits 2, 4 and 16, so accelerator, brake and side brake are analog
                // while reverse stays digital.
                f.analog = static_cast<std::uint8_t>(phase >= 3 ? 0x16 : 0);
                f.steer_source = static_cast<std::uint8_t>(phase == 5 ? 4 : 2);
                f.steer = static_cast<std::int16_t>((n * 97) % 8193 - 4096);
                f.accel = static_cast<std::uint16_t>(phase >= 3 ? (n * 53) % 4097 : (phase != 2 ? 1 : 0));
                f.brake = static_cast<std::uint16_t>(phase == 2 ? 1 : (phase == 4 ? (n * 31) % 4097 : 0));
                // On for the last nine steps of each 150, the same steps for which the gear below
                // is 0.
                f.reverse = static_cast<std::uint16_t>(n % 150 > 140 ? 1 : 0);
                f.side_brake = static_cast<std::uint16_t>(phase == 3 && n % 7 == 0 ? 2048 : 0);
                f.shift = static_cast<std::int8_t>(n % 90 == 0 ? 1 : (n % 90 == 45 ? -1 : 0));
                f.special = static_cast<std::uint8_t>(n % 200 == 100 ? 1 : 0);
                // Sweeps from -2 to 27.9 and starts again at step 300, so it passes the speed
                // above which reverse is ignored.
                car.speed = fl(static_cast<float>(n % 300) * 0.1f - 2.0f);
                car.rpm = 700 + (n * 13) % 6000;
                car.gear = static_cast<std::uint8_t>(n % 150 > 140 ? 0 : 1 + n / 150);
                car.clutch = static_cast<std::uint8_t>(n % 3 == 0 ? 1 : 0);
                car.hold = static_cast<std::uint16_t>(n >= 500 && n < 520 ? 5 : 0);
                s.step();
                rules::fuel_use(car, fuel, 1, torv::ee::mul(car.throttle, car.torque_wot));
                rules::fuel_economy(car, fuel, 0);
                // A nitrous shot multiplies this torque in place, so without the reset the gain
                // would pile up. It comes after fuel_use, which must burn by the raised torque.
                car.torque_wot = fl(300.0f);
                car.dist_total = torv::ee::add(car.dist_total, fl(0.4f));
            }
            for (const F* v : {&car.throttle, &car.throttle_pedal, &car.brake_pedal, &car.handbrake, &car.clutch_req,
                               &car.steer_cmd, &car.lock_lo, &car.lock_hi})
                mix(&v->bits, 4);
            for (const auto& w : car.w) mix(&w.brake.bits, 4);
            mix(&car.reverse_req, 1);
            mix(&car.shift_req, 1);
            mix(&car.full_throttle, 1);
            mix(&car.steer_pct, 1);
            // The input block and the fuel are hashed as raw memory, so a change in their layout
            // moves the pinned value even when the rules stay the same.
            mix(&s.r->extra.input, sizeof s.r->extra.input);
            mix(&fuel, sizeof fuel);
        }
    }
    EXPECT_EQ(hash, 0x7aa45522a95b88a5ull) << std::hex << "0x" << hash;
}

// The pedal channels of a person's car as the rules give them, one console operation a line:
// accelerator and reverse values, the channel by pedal style, the throttle, brake, shift and
// side brake.
struct PlainPedals {
    // Returns x + jump x (1 - x), which lifts light presses most and leaves a full press at 1.
    // With jump 0.25, an x of 0.5 gives 0.625.
    static F response(const rules::PadTables& t, F x) {
        const F back = torv::ee::add(F{0x3F800000u}, kelv::test::plain::neg(x));
        const F jump = torv::ee::mul(t.analog_jump, back);
        return torv::ee::add(x, jump);
    }
    // Moves the pedal towards t by at most one ramp a frame. Sizes decide the direction, so from
    // 0.2 towards 0.9 with up 0.25 the result is 0.45. Equal sizes keep the previous value.
    static F limit(F t, F prev, F up, F down) {
        namespace p = kelv::test::plain;
        const F mt = p::absval(t), mp = p::absval(prev);
        if (p::gt(mt, mp)) {
            const F cap = torv::ee::add(prev, up);
            return p::lt(cap, t) ? cap : t;
        }
        if (p::lt(mt, mp)) {
            const F floor = torv::ee::add(prev, p::neg(down));
            return p::gt(floor, t) ? floor : t;
        }
        return prev;
    }
    // A digital pedal: rises while pressed and stops at 1, falls while released and stops at 0.
    static F press(F v, bool on, F up, F down) {
        namespace p = kelv::test::plain;
        if (on) {
            const F u = torv::ee::add(v, up);
            return p::lt(F{0x3F800000u}, u) ? F{0x3F800000u} : u;
        }
        const F d = torv::ee::add(v, p::neg(down));
        return !p::zero(d) && p::lt(d, F{}) ? F{} : d;
    }
    static void run(torv::sim::exact::Car& car, kelv::sim::Extra& extra, const rules::PadTables& t,
                    const rules::PadFrame& f) {
        namespace p = kelv::test::plain;
        // Carried from frame to frame: 1 after a digital accelerator press, 2 after a digital
        // reverse press, 0 when no such ramp is running down.
        std::uint8_t& dir = extra.input.ramp_dir;
        const std::uint8_t style = car.control == 1 || car.driver_kind != 0 ? 0 : car.pedal_style;
        // A digital press of 1 becomes 4096, the analog full scale, so both kinds can be compared
        // below.
        std::uint16_t a = (f.analog & 2) ? f.accel : static_cast<std::uint16_t>((f.accel & 15) * 4096);
        std::uint16_t r = 0;
        // While the car is held, reverse stays 0 whatever the pad says.
        if (car.hold == 0) {
            r = (f.analog & 8) ? f.reverse : static_cast<std::uint16_t>((f.reverse & 15) * 4096);
            if (p::gt(car.speed, F{0x40B1C71Bu})) r = 0;
        }
        if (extra.aid.car_category == 4) {
            r = 0;
            // The brake is read as signed here, so a raw value of 0x8000 or more does not cut the
            // accelerator.
            if (static_cast<std::int16_t>(f.brake) > 0) a = 0;
        }
        std::uint16_t e = a;
        bool analog = (f.analog & 2) != 0;
        // These styles share one throttle channel and the larger press wins: a = 1000 and r = 3000
        // give e = 3000 with reverse asked. A tie goes to reverse, but two zeros ask for nothing.
        // The analog bit must follow the winner.
        if (style <= 2) {
            e = a > r ? a : r;
            const bool rev = r >= a;
            car.reverse_req = rev && r != 0 ? 1 : 0;
            if (rev) analog = (f.analog & 8) != 0;
        } else if (style <= 6) {
            car.reverse_req = r != 0 && style != 5 ? 1 : 0;
        } else {
            car.reverse_req = r != 0 ? 1 : 0;
        }
        const bool wheel = f.steer_source == 4 || f.steer_source == 6;
        if (!analog && e != 0) {
            const F u = torv::ee::add(car.throttle_pedal, t.ramps[0]);
            car.throttle_pedal = p::lt(F{0x3F800000u}, u) ? F{0x3F800000u} : u;
            dir = car.reverse_req != 0 ? 2 : 1;
        } else if (!analog) {
            F v = torv::ee::add(car.throttle_pedal, p::neg(t.ramps[1]));
            // Only a value below zero ends the ramp. One that lands exactly on zero keeps dir for
            // another frame.
            if (!p::zero(v) && p::lt(v, F{})) {
                v = F{};
                dir = 0;
            }
            if (dir == 0 && wheel && car.p.d.kind != 3) v = rules::pedal_curve(t.pedal_curves[1], v, nullptr);
            // Keeps reverse asked while the pedal runs down from a reverse press, so the remaining
            // throttle does not turn into forward drive.
            if (dir == 2) car.reverse_req = 1;
            car.throttle_pedal = v;
        } else if (e != 0) {
            const F x = torv::ee::mul(torv::ee::from_int(e), F{0x39800000u});
            F v = response(t, x);
            if (wheel && car.p.d.kind != 3) v = rules::pedal_curve(t.pedal_curves[1], v, nullptr);
            // Rate limiting is a setting for pads; a wheel gets its curve instead.
            if (!wheel && t.settings[0] != 0) v = limit(v, car.throttle_pedal, t.ramps[0], t.ramps[1]);
            dir = 0;
            car.throttle_pedal = v;
        } else if (dir == 0) {
            car.throttle_pedal = F{};
        } else {
            // An earlier digital press is still running down although the channel is now analog.
            // Here, unlike in the digital branch, landing exactly on zero ends the ramp too.
            const F v = torv::ee::add(car.throttle_pedal, p::neg(t.ramps[1]));
            if (!p::zero(v) && p::gt(v, F{})) {
                car.throttle_pedal = v;
                if (dir == 2) car.reverse_req = 1;
            } else {
                car.throttle_pedal = F{};
                dir = 0;
            }
        }
        if (f.analog & 4) {
            F b = torv::ee::mul(torv::ee::from_int(f.brake), F{0x39800000u});
            // A released pedal must skip the response, which would turn 0 into the jump value
            // itself.
            if (!p::zero(b)) b = response(t, b);
            // The wheel's brake curve applies to every drivetrain kind, while the throttle curve
            // leaves out kind 3.
            if (wheel) b = rules::pedal_curve(t.pedal_curves[2], b, nullptr);
            else if (t.settings[0] != 0) b = limit(b, car.brake_pedal, t.ramps[2], t.ramps[3]);
            car.brake_pedal = b;
        } else {
            car.brake_pedal = press(car.brake_pedal, f.brake != 0, t.ramps[2], t.ramps[3]);
        }
        car.shift_req = car.hold != 0 ? 0 : f.shift;
        if (f.analog & 16) {
            F h = torv::ee::mul(torv::ee::from_int(static_cast<std::int16_t>(f.side_brake)), F{0x39800000u});
            if (!p::zero(h)) h = response(t, h);
            car.handbrake = h;
        } else {
            car.handbrake = press(car.handbrake, f.side_brake != 0, t.ramps[4], t.ramps[5]);
        }
    }
};

TEST(PadPedals, AgreeWithTheirPlainFormOnRandomCarsAndFrames) {
    kelv::test::EeRandom rnd(210);
    const std::uint8_t styles[] = {0, 1, 2, 4, 5, 6, 7, 9};
    const std::uint8_t kinds[] = {0, 5, 6}; // the clutch steps leave these kinds' pedals alone
    for (int n = 0; n < 100000; ++n) {
        Step s;
        auto& car = s.car();
        // Some ramps come out negative, so the limits are also tried with steps that go the wrong
        // way.
        for (auto& v : s.t.ramps) v = rnd.f(-0.2f, 0.6f);
        s.t.analog_jump = rnd.f(-0.5f, 0.5f);
        s.t.settings[0] = static_cast<std::uint8_t>(rnd.u(2));
        for (auto& c : s.t.pedal_curves) {
            c.kind = rnd.u(4);
            c.shift = rnd.f(-0.2f, 0.2f);
            c.offset = rnd.f(-0.2f, 0.2f);
            c.gain = rnd.f(0.0f, 2.0f);
        }
        car.control = static_cast<std::int8_t>(rnd.u(2));
        car.driver_kind = static_cast<std::uint8_t>(rnd.u(4) == 0 ? 1 : 0);
        car.pedal_style = styles[rnd.u(8)];
        car.p.d.kind = kinds[rnd.u(3)];
        car.hold = static_cast<std::uint16_t>(rnd.u(5) == 0 ? 7 : 0);
        car.speed = rnd.f(-30.0f, 30.0f);
        car.throttle_pedal = rnd.f(-0.2f, 1.2f);
        car.brake_pedal = rnd.f(-0.2f, 1.2f);
        car.handbrake = rnd.f(-0.2f, 1.2f);
        s.r->extra.input.ramp_dir = static_cast<std::uint8_t>(rnd.u(3));
        s.r->extra.aid.car_category = static_cast<std::uint8_t>(rnd.u(4) == 0 ? 4 : 0);
        std::array<std::uint8_t, rules::PadFrame::kBytes> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rnd.u(256));
        // Leaves bits 2, 4, 8 and 16, the four that the model tests as analog flags.
        bytes[0] = static_cast<std::uint8_t>(bytes[0] & 0x1E);
        bytes[1] = static_cast<std::uint8_t>(bytes[1] % 8);
        // Two random bytes are both zero about once in 65536 draws, so released channels have to
        // be forced to be seen often enough.
        for (const int k : {8, 10, 12, 14})
            if (rnd.u(3) == 0) bytes[static_cast<std::size_t>(k) + 1] = bytes[static_cast<std::size_t>(k)] = 0;
        const rules::PadFrame frame = rules::PadFrame::from_bytes(bytes.data());
        // Copied after the state is filled and before pad_controls changes it, so both sides start
        // equal.
        auto want = std::make_unique<kelv::sim::Record>(*s.r);
        rules::pad_controls(car, s.r->extra, s.r->layout, s.t, s.st, s.race, frame);
        PlainPedals::run(want->car, want->extra, s.t, frame);
        // Compares bits, so +0 and -0 count as different. The six fields checked are the ones the
        // model writes; the steering that pad_controls also handles is left out.
        ASSERT_EQ(car.throttle_pedal.bits, want->car.throttle_pedal.bits) << n;
        ASSERT_EQ(car.brake_pedal.bits, want->car.brake_pedal.bits) << n;
        ASSERT_EQ(car.handbrake.bits, want->car.handbrake.bits) << n;
        ASSERT_EQ(car.reverse_req, want->car.reverse_req) << n;
        ASSERT_EQ(car.shift_req, want->car.shift_req) << n;
        ASSERT_EQ(s.r->extra.input.ramp_dir, want->extra.input.ramp_dir) << n;
    }
}

} // namespace
