// Speed of the car step's rules: the seven tyre operations of one four-wheeled car over
// varied states and on one repeated state (console divisions then hit their cache), the
// aerodynamics, the lateral and yaw step and the forward motion with the stop hold over
// varied states, the drivetrain's four wheel steps and the engine over varied states, the
// angle wrap and difference, the driveline step, the engine speed with the gear step and the
// whole drivetrain of one car, the whole force and motion step, the tyre wear, the brake heat
// with the flaps, the random draw, and the rule tables' build. None allocates.

#include "bench/allocation_count.h"
#include "engine/base/log.h"
#include "engine/sim/exact/angle.h"
#include "game/program/program.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/aids.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/steering.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/tire_prep.h"
#include "game/sim/rules/wear.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;

// Host floats enter the benchmarks through from_host, so the rules get their operands in the
// console float type F from the start. Values written as F{0x...} skip the conversion and give the
// bit pattern itself.
F fl(float f) { return torv::ee::from_host(f); }

// The heap allocations made between start and stop, over all the timed loop's turns, reported
// as the benchmark's "allocations" counter.
class AllocationTally {
public:
    // start overwrites before_, so a second start without a stop between them drops the
    // allocations counted since the first. Calls have to come in start, stop pairs inside the
    // timed loop.
    void start() { before_ = allocation_count(); }
    // The difference is added to total_ rather than stored, so the tally grows over the loop's
    // turns: two turns that allocate 3 times each report 6, not 3. Allocations outside the pair,
    // such as those made while loading a state, do not count.
    void stop() { total_ += allocation_count() - before_; }
    // The counter is the plain total and is not divided by the iterations, so zero means that no
    // bracketed call allocated in the whole run. Call it after the loop, when the last stop has
    // been made.
    void report(benchmark::State& state) const { state.counters["allocations"] = static_cast<double>(total_); }

private:
    long long before_ = 0;
    long long total_ = 0;
};

// The program is converted on the first call and kept for the life of the process, so the
// benchmarks share one instance and hand it out by const reference. The callers reach it during
// setup or before their loop, which keeps the conversion out of the timed turns.
const kelv::sim::Program& program() {
    static const kelv::sim::Program p = [] {
        // The level is set before the conversion starts, so that messages below an error do not
        // mix with the benchmark output. It is never put back, so it also holds for what runs
        // later in the process.
        torv::log_set_level(torv::LogLevel::Error);
        return kelv::test::spec_program(kelv::test::convert_program_bytes());
    }();
    return p;
}

// The record sits behind a unique_ptr, so a Car can be moved and returned by value while the
// Record keeps its address. The benchmarks rely on this when they hold references such as
// c.record->car through the loop. A Car cannot be copied.
struct Car {
    std::unique_ptr<kelv::sim::Record> record = std::make_unique<kelv::sim::Record>();
    rules::Tables tables;
};

// The test car built from its Spec, with the program's tables.
Car built_car() {
    Car c;
    c.tables = rules::tables(program(), torv::sim::exact::Statics{});
    // These slip figures replace the ones read from the program. They are set before build_record,
    // which takes c.tables as an argument, so the record's build and the later steps see the same
    // slip table. Tables changed by motion_car, body_car and the like after this function returns
    // do not take part in the build.
    c.tables.slip.gain_mode = {2, 1};
    c.tables.slip.gain_floor = {50, 30};
    c.tables.slip.gain_speed = {20, 40};
    c.tables.slip.fade_speed = {10, 5};
    kelv::sim::build_record(kelv::test::turbo_car(), program(), c.tables, kelv::sim::ConvertIn{}, *c.record, nullptr,
                            nullptr);
    return c;
}

// Wheel states of a car in motion: speeds, slips, loads, steer and surfaces varied.
std::vector<std::array<torv::sim::exact::Wheel, 4>> states(int n) {
    // The fixed seed gives the same states on each run with the same standard library, so timings
    // can be compared. The draws follow each other in one sequence: adding, removing or reordering
    // one shifts the values of everything after it.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::array<torv::sim::exact::Wheel, 4>> out(n);
    for (auto& s : out) {
        // The speed runs from -25 to 35, so some cars roll backwards. Hub speeds stay within 0.5
        // of it and rim speeds within a fifth: a draw of 0.5 gives a speed of 20, hubs between
        // 19.5 and 20.5 and rims between 16 and 24.
        const float speed = 30.0f * u(random) + 5.0f;
        for (int i = 0; i < 4; ++i) {
            auto& w = s[i];
            w.load = fl(3500.0f + 1000.0f * u(random));
            w.hub_vx = fl(speed + 0.5f * u(random));
            w.hub_vy = fl(3.0f * u(random));
            w.rim_speed = fl(speed * (1.0f + 0.2f * u(random)));
            // Wheels 0 and 1 are the steered pair; wheels 2 and 3 get exactly zero. The random
            // draw is skipped for them, so it uses up no number of the sequence.
            w.steer = fl(i < 2 ? 0.3f * u(random) : 0.0f);
            w.camber = fl(0.02f * u(random));
            w.wear_grip = fl(1.0f);
            // The remainder keeps the surface within 0 to 23, the same range of indices that
            // chassis_car fills in the bump tables.
            w.surface = static_cast<std::uint8_t>(random() % 24);
        }
    }
    return out;
}

// The seven rules work on one shared car record, several of them with the tire data beside it, so
// a later call sees what an earlier one left there. Keep the order: moving a call changes its
// inputs, and with them the branches and divisions being timed.
void run_step(Car& c) {
    auto& car = c.record->car;
    auto& tire = c.record->extra.tire;
    const auto& layout = c.record->layout;
    rules::slip_angles(car, layout);
    rules::peak_force(car, tire, layout, true, nullptr);
    rules::slip_ratios(car, tire, layout, c.tables.slip);
    rules::rolling_resistance(car, layout, c.tables.road);
    rules::tire_curves(car, tire, layout);
    rules::tire_long_force(car, layout, c.tables.slip);
    rules::tire_slip_force(car, tire, layout, c.tables.slip_force);
}

// Loads a state, runs the tyre rules on it and moves on, for a set of count states. The timer
// covers the copy of the four wheels as well as the rules, while the allocation tally brackets
// run_step alone.
void tyre_step(benchmark::State& state, int count) {
    Car c = built_car();
    const auto s = states(count);
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        // run_step leaves its results in these wheels, so they are copied in afresh on each turn;
        // without that, the next turn would start from the last one's output. The car's speed is
        // taken from the hub of wheel 0 so that it agrees with the wheels.
        c.record->car.w = s[k];
        c.record->car.speed = s[k][0].hub_vx;
        k = (k + 1) % s.size();
        allocations.start();
        run_step(c);
        allocations.stop();
        benchmark::DoNotOptimize(c.record->car.w[3].force_b);
    }
    allocations.report(state);
}

void BM_TyreStepVaried(benchmark::State& state) { tyre_step(state, 1024); }
BENCHMARK(BM_TyreStepVaried);

// With one state the index stays at zero, since (0 + 1) % 1 is 0, so the same wheels are reloaded
// and the same operands come round. The difference from BM_TyreStepVaried shows what varied
// operands cost.
void BM_TyreStepRepeated(benchmark::State& state) { tyre_step(state, 1); }
BENCHMARK(BM_TyreStepRepeated);

// Car states in motion for the motion steps: speeds both ways, flow angles, slipstreams,
// wheel forces and pedals varied.
struct MotionState {
    // set_state copies the whole state into the car, whereas BM_Aero and BM_LateralYaw load just
    // the fields they vary and so spend less time on copying.
    F speed, vz, slip_target, yaw_rate, brake;
    std::array<torv::sim::exact::Wheel, 4> w;
};

std::vector<MotionState> motion_states() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<MotionState> out(1024);
    for (auto& s : out) {
        const float speed = 40.0f * u(random);
        s.speed = fl(speed);
        s.vz = fl(3.0f * u(random));
        // One draw decides whether there is a slipstream and a second gives its strength, so about
        // half the states have zero and the others lie between 0 and 1. Draws of 0.4 and then -0.5
        // give 0.25.
        s.slip_target = fl(u(random) > 0.0f ? 0.5f + 0.5f * u(random) : 0.0f);
        s.yaw_rate = fl(u(random));
        // The draw exceeds 0.5 in about a quarter of the states; those get the pedal at half, and
        // the others have it released.
        s.brake = fl(u(random) > 0.5f ? 0.5f : 0.0f);
        for (int i = 0; i < 4; ++i) {
            auto& w = s.w[i];
            w.load = fl(3500.0f + 1000.0f * u(random));
            w.steer = fl(i < 2 ? 0.3f * u(random) : 0.0f);
            w.slip_dir = fl(0.2f * u(random));
            w.force_a = fl(3000.0f * u(random));
            w.force_b = fl(800.0f * u(random));
            // Drive force goes to wheels 2 and 3 alone, as in a rear-driven car. The brake force
            // on the next line is never positive: a draw of 0.5 gives -1500, and the range is
            // -2000 to 0.
            w.fx_drive = fl(i < 2 ? 0.0f : 2000.0f * u(random));
            w.fx_brake = fl(-1000.0f * (u(random) + 1.0f));
            // About a quarter of the wheels get a hub speed within 1 of standstill whatever the
            // car's speed, and the others get the car's speed itself. This mixes near-stopped
            // wheels into states that are otherwise in motion.
            w.hub_vx = fl(u(random) > 0.5f ? u(random) : speed);
            w.rim_speed = fl(speed * (1.0f + 0.1f * u(random)));
            w.hub_vy = fl(u(random));
            w.peak_force = fl(4000.0f);
            w.slip_fade = fl(u(random) > 0.0f ? 1.0f : 0.0f);
            w.surface = static_cast<std::uint8_t>(random() % 24);
        }
    }
    return out;
}

// Adds to the built car what the motion rules need and the states do not carry: the time step, the
// body axes, the mass with fuel and the aerodynamic figures. These are set once, outside the timed
// loop.
Car motion_car() {
    Car c = built_car();
    auto& car = c.record->car;
    // The time step and its inverse are given as raw bit patterns, so no host rounding comes into
    // them. They are a reciprocal pair and have to be changed together.
    car.dt = F{0x3C888888u};
    car.inv_dt = F{0x42700000u};
    // The axes form a level car pointing along x. set_state counts on this when it puts the speed
    // straight into the x component of the velocity; with other axes, speed and velocity would
    // disagree.
    car.up = {F{}, F{}, fl(1.0f)};
    car.fwd = {fl(1.0f), F{}, F{}};
    car.lat = {F{}, fl(1.0f), F{}};
    c.record->extra.chassis.mass_with_fuel = fl(1300.0f);
    c.tables.aero = {fl(1.2f), fl(0.75f), fl(0.5f), fl(2.5f), fl(0.5f)};
    return c;
}

void set_state(Car& c, const MotionState& s) {
    auto& car = c.record->car;
    car.speed = s.speed;
    car.vel = {s.speed, F{}, s.vz};
    car.slip_target = s.slip_target;
    car.yaw_rate = s.yaw_rate;
    car.brake_pedal = s.brake;
    // The drive sum and the acceleration go back to zero because they are not part of a
    // MotionState. Otherwise they would carry the last turn's figures into this one.
    car.drive_sum = F{};
    car.a_x = F{};
    car.w = s.w;
}

void BM_Aero(benchmark::State& state) {
    Car c = motion_car();
    const auto s = motion_states();
    std::size_t k = 0;
    auto& car = c.record->car;
    auto& x = c.record->extra;
    for (auto _ : state) {
        car.speed = s[k].speed;
        car.vel.x = s[k].speed;
        car.vel.z = s[k].vz;
        car.slip_target = s[k].slip_target;
        // Masking with 1023 works as a wrap only because motion_states returns 1,024 states, a
        // power of two: 1022 goes to 1023, and 1024 & 1023 is 0. A change of that count has to
        // change the mask too, here and in the other loops written this way.
        k = (k + 1) & 1023;
        rules::aero(car, x.chassis, 1, fl(0.3f), c.tables.aero);
        benchmark::DoNotOptimize(car.downforce[1]);
    }
}
BENCHMARK(BM_Aero);

void BM_LateralYaw(benchmark::State& state) {
    Car c = motion_car();
    const auto s = motion_states();
    std::size_t k = 0;
    auto& car = c.record->car;
    auto& x = c.record->extra;
    AllocationTally allocations;
    for (auto _ : state) {
        // Just the wheels and the yaw rate are reloaded. The rest of the car keeps what the setup
        // or earlier turns left in it.
        car.w = s[k].w;
        car.yaw_rate = s[k].yaw_rate;
        k = (k + 1) & 1023;
        allocations.start();
        rules::lateral_yaw(car, x.chassis, x.tire, c.record->layout, false, c.tables.slip_force, nullptr);
        allocations.stop();
        benchmark::DoNotOptimize(car.lat_g);
    }
    allocations.report(state);
}
BENCHMARK(BM_LateralYaw);

// forward_step, airborne and stop_hold together, as the force step runs them; the state's copy
// (some 600 bytes) is timed with them.
void BM_ForwardAndStopHold(benchmark::State& state) {
    Car c = motion_car();
    const auto s = motion_states();
    std::size_t k = 0;
    auto& car = c.record->car;
    auto& x = c.record->extra;
    for (auto _ : state) {
        set_state(c, s[k]);
        k = (k + 1) & 1023;
        rules::forward_step(car, x.chassis, x.tire, c.record->layout);
        // The airborne test comes after forward_step and its answer goes straight into stop_hold,
        // so the three calls have to stay in this order.
        const bool up = rules::airborne(car, c.record->layout);
        rules::stop_hold(car, c.record->layout, up);
        benchmark::DoNotOptimize(car.vel.x);
    }
}
BENCHMARK(BM_ForwardAndStopHold);

// Drivetrain and engine inputs of a car in motion: pedals, clutch, gear, speeds, torques.
struct DriveState {
    // Inputs for the drivetrain rules, copied into the car by put_state. Some benchmarks also use
    // these figures as plain varied operands for other fields, so a change of range here reaches
    // the engine, wear and brake heat timings as well.
    std::uint8_t clutch = 0, gear = 1, lock = 0;
    F clutch_req, throttle, speed, steer, handbrake, omega;
    std::int16_t rpm = 0;
    std::array<F, 2> axle, drive;
    std::array<F, 4> brake, rim, react, torque;
    F load;
};

std::vector<DriveState> drive_states(int n) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<DriveState> out(n);
    for (auto& s : out) {
        // The remainders set the spread: clutch 0 to 3, gear 0 to 6 and lock 0 or 1. The requested
        // clutch below is zero in about a quarter of the states, and the handbrake is on in about
        // one of eight.
        s.clutch = static_cast<std::uint8_t>(random() % 4);
        s.gear = static_cast<std::uint8_t>(random() % 7);
        s.lock = static_cast<std::uint8_t>(random() % 2);
        s.clutch_req = fl(random() % 4 == 0 ? 0.0f : 1.0f);
        s.throttle = fl(0.5f + 0.5f * u(random));
        s.speed = fl(25.0f + 25.0f * u(random));
        s.steer = fl(0.4f * u(random));
        s.handbrake = fl(random() % 8 == 0 ? 1.0f : 0.0f);
        // The speed lies between 500 and 8500 rpm, well inside the 16-bit range. The cast drops
        // the fraction, so a draw of 0.1234 gives 5053.
        s.rpm = static_cast<std::int16_t>(4500 + 4000 * u(random));
        // omega is worked out from the rpm already cut to a whole number, so the two fields agree.
        // The factor is 2π/60, which turns 3000 rpm into about 314.16 radians a second.
        s.omega = fl(0.10471976f * static_cast<float>(s.rpm));
        s.axle = {fl(60.0f + 50.0f * u(random)), fl(60.0f + 50.0f * u(random))};
        s.drive = {fl(300.0f * u(random)), fl(300.0f * u(random))};
        for (int i = 0; i < 4; ++i) {
            // About a third of the wheels brake, with a strength between 0 and 1, and each wheel
            // draws for itself, so a state can mix braked and free wheels.
            s.brake[i] = fl(random() % 3 == 0 ? 0.5f + 0.5f * u(random) : 0.0f);
            s.rim[i] = fl(20.0f + 15.0f * u(random));
            s.react[i] = fl(400.0f * u(random));
            s.torque[i] = fl(200.0f * u(random));
        }
        s.load = fl(3500.0f + 500.0f * u(random));
    }
    return out;
}

// Writes the fields a DriveState holds and leaves the others alone. Callers that need a pedal
// style, a turbo lag, a brake pedal or hub speeds set them after this call. Both differentials get
// the same lock value and the four wheels the same load.
void put_state(torv::sim::exact::Car& car, const DriveState& s) {
    car.clutch = s.clutch;
    car.gear = s.gear;
    car.diff_lock = {s.lock, s.lock};
    car.clutch_req = s.clutch_req;
    car.throttle = s.throttle;
    car.speed = s.speed;
    car.steer_cmd = s.steer;
    car.handbrake = s.handbrake;
    car.rpm = s.rpm;
    car.omega = s.omega;
    car.axle_speed = s.axle;
    car.drive_torque = s.drive;
    for (int i = 0; i < 4; ++i) {
        car.w[i].brake = s.brake[i];
        car.w[i].rim_speed = s.rim[i];
        car.w[i].load = s.load;
        car.t[i].react_drive = s.react[i];
        car.t[i].torque = s.torque[i];
    }
}

// A car whose front pair vectors and rear pair slips limitedly, so every branch is reached.
Car drive_car() {
    Car c = built_car();
    // The layout is taken from the program by a value of the test car's Spec. The drivetrain and
    // engine benchmarks keep it, while BM_ForceStep, BM_TireWear and BM_BrakeHeatAndFlaps put the
    // default layout in its place.
    c.record->layout = rules::wheel_layout(program(), kelv::test::turbo_car().u8(2));
    c.record->extra.drive.d.diff_type = {6, 3};
    c.record->car.dt = F{0x3C888888u};
    return c;
}

void BM_DrivetrainWheelSteps(benchmark::State& state) {
    Car c = drive_car();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    auto& drive = c.record->extra.drive;
    const auto& layout = c.record->layout;
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        put_state(car, s[k]);
        k = (k + 1) & 1023;
        allocations.start();
        // The axle step is missing from this group, so wheel_speeds works with the axle speeds
        // that put_state loaded. In BM_WholeDrivetrain, axle_step runs between vectoring and
        // wheel_speeds, and the two timings therefore differ by more than the engine and gear
        // steps.
        rules::brakes_and_clutch(car, drive, layout);
        rules::wheel_torques(car, drive, layout);
        rules::vectoring(car, drive, layout);
        rules::wheel_speeds(car, drive, layout);
        allocations.stop();
        benchmark::DoNotOptimize(car.w[3].rim_speed);
    }
    allocations.report(state);
}
BENCHMARK(BM_DrivetrainWheelSteps);

void BM_EngineTorqueTwoStages(benchmark::State& state) {
    Car c = drive_car();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    auto& drive = c.record->extra.drive;
    // The limits depend on the condition table alone, which does not change during the run, so
    // they are derived once and their cost stays out of the timing.
    const auto limits = rules::condition_figures(c.tables.condition);
    std::size_t k = 0;
    for (auto _ : state) {
        put_state(car, s[k]);
        // The lag values follow the state index before it advances, so a state meets the same pair
        // on each pass. The largest are 1023 * 7 = 7161 and 1023 * 5 = 5115, which fit in 16 bits.
        car.turbo_lag = {static_cast<std::int16_t>(k * 7), static_cast<std::int16_t>(k * 5)};
        rules::engine_torques(car, drive, limits, false);
        k = (k + 1) & 1023;
        // engine_torque is called after engine_torques has worked on the same car, and its return
        // value is what keeps the second stage from being optimised away.
        benchmark::DoNotOptimize(rules::engine_torque(car, drive, car.throttle));
    }
}
BENCHMARK(BM_EngineTorqueTwoStages);

void BM_EngineTorques(benchmark::State& state) {
    Car c = drive_car();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    auto& drive = c.record->extra.drive;
    const auto limits = rules::condition_figures(c.tables.condition);
    std::size_t k = 0;
    for (auto _ : state) {
        car.omega = s[k].omega;
        // The wheel torque draws, between -200 and 200, serve here as varied wear and oil figures.
        // They are operands for the timing, not a realistic engine condition.
        car.engine_wear = s[k].torque[0];
        car.oil = s[k].torque[1];
        k = (k + 1) & 1023;
        rules::engine_torques(car, drive, limits, false);
        benchmark::DoNotOptimize(car.torque_wot);
    }
}
BENCHMARK(BM_EngineTorques);

// Angles within ±span: the car step's angles stay within two turns (±2π); ±12 also reaches
// the turn wrap beyond ±3π.
std::vector<F> angles(float span) {
    // The angles are drawn once before the loop and span is the argument of the benchmark, so the
    // three runs differ in their range alone. The generator starts from the same seed each time,
    // so the runs also see the same pattern of signs and relative sizes.
    std::mt19937 random(9);
    std::uniform_real_distribution<float> u(-span, span);
    std::vector<F> out(1024);
    for (F& a : out) a = fl(u(random));
    return out;
}

void BM_AngleWrap(benchmark::State& state) {
    const auto a = angles(static_cast<float>(state.range(0)));
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(torv::sim::exact::angle_wrap(a[k], torv::sim::Program::ombrel_third_asia));
        k = (k + 1) & 1023;
    }
}
BENCHMARK(BM_AngleWrap)->Arg(3)->Arg(6)->Arg(12);

void BM_AngleDiff(benchmark::State& state) {
    const auto a = angles(static_cast<float>(state.range(0)));
    std::size_t k = 0;
    for (auto _ : state) {
        // Each angle is paired with the one seven places on, and the mask wraps the partner's
        // index: for k = 1020 it is 1027 & 1023 = 3. The raw difference can reach almost twice the
        // span, so this benchmark covers wider values than BM_AngleWrap does for the same
        // argument.
        benchmark::DoNotOptimize(torv::sim::exact::angle_diff(a[k], a[(k + 7) & 1023], torv::sim::Program::ombrel_third_asia));
        k = (k + 1) & 1023;
    }
}
BENCHMARK(BM_AngleDiff)->Arg(3)->Arg(6)->Arg(12);

void BM_Tables(benchmark::State& state) {
    const kelv::sim::Program& p = program();
    AllocationTally allocations;
    for (auto _ : state) {
        allocations.start();
        // The tables are built and destroyed on each turn. The tally closes right after the build,
        // but the timer runs on through the sink and the end of t's life.
        const rules::Tables t = rules::tables(p, torv::sim::exact::Statics{});
        allocations.stop();
        benchmark::DoNotOptimize(t.heat_consts);
    }
    allocations.report(state);
}
BENCHMARK(BM_Tables);

// The driveline step over varied states and drive kinds 0 to 10.
void BM_AxleStep(benchmark::State& state) {
    Car c = drive_car();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    auto& drive = c.record->extra.drive;
    drive.d.awd_k = fl(0.3f);
    drive.d.awd_capacity = fl(200.0f);
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        put_state(car, s[k]);
        // The kind has a period of 11 and the centre lock one of 2, so within 22 turns each kind
        // meets both lock values: kind 0 comes with the lock on at k = 11 and off at k = 22.
        drive.d.layout = static_cast<std::uint8_t>(k % 11);
        car.centre_locked = static_cast<std::uint8_t>(k & 1);
        k = (k + 1) & 1023;
        allocations.start();
        rules::axle_step(car, drive, c.record->layout, c.tables.drive);
        allocations.stop();
        benchmark::DoNotOptimize(car.axle_speed[1]);
    }
    allocations.report(state);
}
BENCHMARK(BM_AxleStep);

void BM_EngineSpeedAndGearStep(benchmark::State& state) {
    Car c = drive_car();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    auto& drive = c.record->extra.drive;
    std::size_t k = 0;
    for (auto _ : state) {
        put_state(car, s[k]);
        car.pedal_style = static_cast<std::uint8_t>(k % 7);
        // The request steps through -1, 0 and 1. The cast to int comes before the subtraction
        // because k is unsigned, and 0 - 1 would otherwise wrap to a huge value.
        car.shift_req = static_cast<std::int8_t>(static_cast<int>(k % 3) - 1);
        k = (k + 1) & 1023;
        rules::engine_speed(car, drive, c.record->layout, &c.tables.drive);
        rules::gear_step(car, drive, c.record->layout, c.record->extra.tire, c.tables.drive);
        benchmark::DoNotOptimize(car.gear);
    }
}
BENCHMARK(BM_EngineSpeedAndGearStep);

// One car's drivetrain of a step, from the brakes and clutch to the gear step.
void BM_WholeDrivetrain(benchmark::State& state) {
    Car c = drive_car();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    auto& drive = c.record->extra.drive;
    const auto& layout = c.record->layout;
    std::size_t k = 0;
    for (auto _ : state) {
        put_state(car, s[k]);
        k = (k + 1) & 1023;
        rules::brakes_and_clutch(car, drive, layout);
        rules::wheel_torques(car, drive, layout);
        rules::vectoring(car, drive, layout);
        // axle_step has to come before wheel_speeds and engine_speed: it works on the axle speeds
        // in the shared car, and running it later would leave those two with the loaded figures of
        // the state instead.
        rules::axle_step(car, drive, layout, c.tables.drive);
        rules::wheel_speeds(car, drive, layout);
        rules::engine_speed(car, drive, layout, &c.tables.drive);
        rules::gear_step(car, drive, layout, c.record->extra.tire, c.tables.drive);
        benchmark::DoNotOptimize(car.rpm);
    }
}
BENCHMARK(BM_WholeDrivetrain);

// Wear rules with both rule sets on.
rules::WearRules bench_wear() {
    // The block starts zeroed, so a field not named below stays at zero.
    rules::WearBlock b{};
    b.event_on = 1;
    b.heat_on = 1;
    // The three wear points rise, and their losses on the next line rise with them: 100000 goes
    // with 0.1, 200000 with 0.3 and 500000 with 0.6. Likewise the heat figures further down run
    // upwards from heat_min at -0.4 through heat_knee at 0.3 to heat_max at 1.
    b.wear_1 = fl(100000.0f), b.wear_2 = fl(200000.0f), b.wear_3 = fl(500000.0f), b.new_wear = fl(-300000.0f);
    b.loss_1 = fl(0.1f), b.loss_2 = fl(0.3f), b.loss_3 = fl(0.6f), b.new_loss = fl(0.2f);
    b.wear_cap = fl(0.9f), b.spin_wear = fl(0.5f), b.spin_slip = fl(-0.2f);
    b.heat_rate = fl(1.0f), b.heat_drive = fl(0.001f), b.heat_brake = fl(0.001f), b.heat_lateral = fl(0.002f);
    b.heat_slide = fl(0.05f), b.cool_hot = fl(0.8f), b.cool_cold = fl(0.01f), b.heat_width = fl(0.001f);
    b.heat_min = fl(-0.4f), b.cold_loss = fl(0.1f), b.heat_knee = fl(0.3f), b.warm_loss = fl(0.05f);
    b.heat_max = fl(1.0f), b.hot_loss = fl(0.25f);
    return rules::wear_rules(b);
}

// One four-wheeled car's prep_tires and dynamics over varied states.
void BM_ForceStep(benchmark::State& state) {
    Car c = drive_car();
    c.record->layout = rules::default_wheel_layout();
    // The wear rules and the class grip are set after drive_car has built the record, so they
    // reach prep_tires and dynamics through c.tables and have no part in the record's build.
    c.tables.wear = bench_wear();
    c.tables.class_grip = {20, 20, 20, 20};
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    car.control = 1;
    car.fwd = {fl(1.0f), F{}, F{}};
    car.ground_fwd = car.fwd;
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        put_state(car, s[k]);
        // put_state sets neither hub speeds nor slip ratios, so they are filled in here: the four
        // hubs move at the car's speed, and the slip ratio starts from 0.05 again on each turn.
        for (auto& w : car.w) {
            w.hub_vx = s[k].speed;
            w.slip_ratio = fl(0.05f);
        }
        k = (k + 1) & 1023;
        allocations.start();
        // prep_tires goes first because dynamics takes the same car and extra data after it. The
        // tally covers both calls, so an allocation in either shows in the one counter.
        rules::prep_tires(car, c.record->extra, c.record->layout, c.tables, nullptr);
        rules::dynamics(car, c.record->extra, c.record->layout, c.tables, nullptr);
        allocations.stop();
        benchmark::DoNotOptimize(car.vel.x);
    }
    allocations.report(state);
}
BENCHMARK(BM_ForceStep);

void BM_TireWear(benchmark::State& state) {
    Car c = drive_car();
    c.record->layout = rules::default_wheel_layout();
    const rules::WearRules wear = bench_wear();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    std::size_t k = 0;
    for (auto _ : state) {
        put_state(car, s[k]);
        for (int i = 0; i < 4; ++i) {
            // Drivetrain figures are reused as varied tyre inputs: forces up to 400 and 200 in
            // size, a slip intensity between 0 and 1, and a slip ratio within 0.4 that the four
            // wheels share.
            car.w[i].fx_drive = s[k].react[i];
            car.w[i].force_a = s[k].torque[i];
            car.w[i].slip_intensity = s[k].brake[i];
            car.w[i].slip_ratio = s[k].steer;
            // The mask keeps two bits of the index, so the flags go through 0, 4, 8 and 12, each
            // held for four states in a row: k = 5 gives 4 and k = 13 gives 12.
            car.w[i].flags = static_cast<std::uint8_t>(k & 0x0C);
        }
        k = (k + 1) & 1023;
        rules::tire_wear(car, c.record->extra.wear, c.record->extra.tire, c.record->layout, wear);
        benchmark::DoNotOptimize(car.w[3].wear);
    }
}
BENCHMARK(BM_TireWear);

void BM_BrakeHeatAndFlaps(benchmark::State& state) {
    Car c = drive_car();
    c.record->layout = rules::default_wheel_layout();
    const auto s = drive_states(1024);
    auto& car = c.record->car;
    const std::array<F, 2> factors{fl(1.0f), fl(0.8f)};
    // The random word is declared outside the loop, so what flaps leaves in it goes on into the
    // next turn instead of starting again from zero.
    std::uint32_t random = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        put_state(car, s[k]);
        // Neither the brake pedal nor the hub speeds are among the fields put_state writes.
        // Without these two lines they would stay the same on all turns, and the heat would be
        // timed on one speed.
        car.brake_pedal = s[k].brake[0];
        for (auto& w : car.w) w.hub_vx = s[k].speed;
        k = (k + 1) & 1023;
        rules::brake_heat(car, c.record->layout, c.tables.heat_consts, factors);
        rules::flaps(car, c.record->layout, random);
        benchmark::DoNotOptimize(car.w[3].flap);
    }
}
BENCHMARK(BM_BrakeHeatAndFlaps);

void BM_RandomFloat(benchmark::State& state) {
    std::uint32_t random = 0;
    const F scale = fl(1.0f);
    for (auto _ : state) benchmark::DoNotOptimize(rules::random_float(random, scale));
}
BENCHMARK(BM_RandomFloat);

} // namespace

// The benchmarks further down still run, although main is defined here: each BENCHMARK registers
// itself while the file's globals are initialised, before main starts. Code below this point needs
// no second main.
BENCHMARK_MAIN();

// The damper in both models, the suspension of four wheels, the body axes and the query
// points with the ground frame, each over 1,024 varied states.
namespace {

// Inputs of the suspension and attitude rules, also used as the body part of a ChassisState. The
// speed is the one handed to the damper, within 1.2 either way, and not the car's road speed;
// load_state does not copy it.
struct BodyState {
    std::array<F, 4> susp_x, susp, damper_v, spring_f, damper_f, load, ground;
    F pos_z, roll, pitch, heading, roll_rate, pitch_rate, speed;
};

std::vector<BodyState> body_states(int n) {
    std::mt19937 random(108);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<BodyState> out(n);
    for (auto& s : out) {
        for (int i = 0; i < 4; ++i) {
            s.susp_x[i] = fl(0.08f * u(random));
            s.susp[i] = fl(0.05f * u(random));
            s.damper_v[i] = fl(0.8f * u(random));
            s.spring_f[i] = fl(2000.0f + 1500.0f * u(random));
            s.damper_f[i] = fl(500.0f * u(random));
            // A draw below -0.6 gives a wheel without load, about one in five, and the others
            // carry between 2200 and 3800. The second draw is made for loaded wheels only, so the
            // numbers that follow depend on which wheels were unloaded.
            s.load[i] = fl(u(random) < -0.6f ? 0.0f : 3000.0f + 800.0f * u(random));
            s.ground[i] = fl(0.1f * u(random));
        }
        s.pos_z = fl(0.45f + 0.05f * u(random));
        s.roll = fl(0.05f * u(random));
        s.pitch = fl(0.04f * u(random));
        // The heading stays just inside ±π, so no state starts with an angle that needs wrapping.
        s.heading = fl(3.1f * u(random));
        s.roll_rate = fl(0.5f * u(random));
        s.pitch_rate = fl(0.5f * u(random));
        s.speed = fl(1.2f * u(random));
    }
    return out;
}

Car body_car() {
    Car c = built_car();
    auto& car = c.record->car;
    car.dt = F{0x3C888888u};
    car.inv_dt = F{0x42700000u};
    car.up = {F{}, F{}, fl(1.0f)};
    car.ground_up = {F{}, F{}, fl(1.0f)};
    c.record->layout = rules::default_wheel_layout();
    for (int i = 0; i < 4; ++i) {
        // The ground under each wheel is level. A wheel's ground normal has its upright part in y,
        // unlike car.up and car.ground_up above, which have it in z. SteerStates follows the same
        // convention, with y drawn between 0.9 and 1.
        car.g[i].normal = {F{}, fl(1.0f), F{}};
        c.record->extra.body.terrain[i] = fl(1.0f);
    }
    // Blending is switched on with the same speed and weight for compression and rebound on both
    // axles. The damper speeds drawn by body_states reach 1.2 either way, so states fall on both
    // sides of the 0.2 blend speed.
    c.tables.body.blend_on = 1;
    c.tables.body.comp_blend_speed = {fl(0.2f), fl(0.2f)};
    c.tables.body.reb_blend_speed = {fl(0.2f), fl(0.2f)};
    c.tables.body.comp_blend_weight = {fl(0.3f), fl(0.3f)};
    c.tables.body.reb_blend_weight = {fl(0.3f), fl(0.3f)};
    return c;
}

void BM_Damper(benchmark::State& state) {
    Car c = body_car();
    c.tables.body.damper_model = static_cast<std::uint8_t>(state.range(0));
    const auto s = body_states(1024);
    const auto& car = c.record->car;
    std::size_t k = 0;
    for (auto _ : state) {
        // The axle follows the lowest bit of the index, so even states go to axle 0 and odd ones
        // to axle 1. The number of states is even, so this pairing stays the same on each pass.
        const std::uint32_t axle = static_cast<std::uint32_t>(k & 1);
        benchmark::DoNotOptimize(rules::damper(car.p.susp[axle], c.record->extra.body.susp[axle], c.tables.body, s[k].speed, axle));
        k = (k + 1) % s.size();
    }
}
BENCHMARK(BM_Damper)->Arg(0)->Arg(1);

void BM_SuspensionFourWheels(benchmark::State& state) {
    Car c = body_car();
    const auto s = body_states(1024);
    auto& car = c.record->car;
    auto& extra = c.record->extra;
    const rules::SuspensionCar pack{{fl(0.5f), fl(0.5f)}, 0, 0};
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        // The wheel figures are put back before the tally starts, so a turn begins from the drawn
        // state and not from what suspension left. The position, roll and pitch of the BodyState
        // are not loaded here; only the two rates are.
        const BodyState& b = s[k];
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            car.susp_x[i] = b.susp_x[i];
            w.susp = b.susp[i];
            w.damper_v = b.damper_v[i];
            w.spring_f = b.spring_f[i];
            w.damper_f = b.damper_f[i];
            w.load = b.load[i];
        }
        car.roll_rate = b.roll_rate;
        car.pitch_rate = b.pitch_rate;
        k = (k + 1) % s.size();
        allocations.start();
        rules::suspension(car, extra.body, extra.chassis, c.record->layout, c.tables.body, pack);
        allocations.stop();
        benchmark::DoNotOptimize(car.body_force[3]);
    }
    allocations.report(state);
}
BENCHMARK(BM_SuspensionFourWheels);

void BM_BodyAxes(benchmark::State& state) {
    const auto s = body_states(1024);
    torv::sim::exact::Vec3 fwd, lat, up;
    std::size_t k = 0;
    for (auto _ : state) {
        // The angles go in as pitch, roll, heading, while BodyState declares roll before pitch, so
        // take care not to swap them. The three axes come back through the last arguments.
        rules::body_axes(s[k].pitch, s[k].roll, s[k].heading, fwd, lat, up);
        benchmark::DoNotOptimize(up.z);
        k = (k + 1) % s.size();
    }
}
BENCHMARK(BM_BodyAxes);

void BM_QueryPointsAndGroundFrame(benchmark::State& state) {
    Car c = body_car();
    const auto s = body_states(1024);
    auto& car = c.record->car;
    std::size_t k = 0;
    for (auto _ : state) {
        const BodyState& b = s[k];
        car.pos.z = b.pos_z;
        car.pitch = b.pitch;
        car.roll = b.roll;
        car.heading = b.heading;
        // The ground heights come from the state, so query_points and ground_frame run without a
        // road lookup in the timing. The pose has to be loaded as well, because the setup leaves
        // it as the record's build made it.
        for (int i = 0; i < 4; ++i) car.w[i].ground = b.ground[i];
        k = (k + 1) % s.size();
        rules::query_points(car, c.record->extra.body, c.record->layout);
        rules::ground_frame(car, c.record->layout);
        benchmark::DoNotOptimize(car.ground_up.z);
    }
}
BENCHMARK(BM_QueryPointsAndGroundFrame);

} // namespace

// The hub speeds with the wheel spin, the body attitude, the bumps with terrain and bump
// nudge, and the chassis pass of one car without road queries, each over 1,024 varied states.
#include "game/sim/rules/attitude.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/hub_speeds.h"

namespace {

// Wraps a BodyState and adds the motion and forces that the chassis rules read. The same body
// figures thus serve the suspension benchmarks and the chassis pass.
struct ChassisState {
    BodyState body;
    torv::sim::exact::Vec3 vel;
    std::array<F, 4> rim_speed, fx_drive, body_force, bump_x;
    F yaw_rate;
};

std::vector<ChassisState> chassis_states(int n) {
    std::mt19937 random(109);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // body_states has a generator of its own, so the body part is the same as in the suspension
    // benchmarks, and a change to the draws below does not disturb it.
    const auto bodies = body_states(n);
    std::vector<ChassisState> out(n);
    for (int k = 0; k < n; ++k) {
        auto& s = out[k];
        s.body = bodies[k];
        // The velocity lies mostly along y, between 10 and 50, and is drawn without regard to the
        // heading. The car's forward and sideways parts therefore vary widely from state to state.
        s.vel = {fl(2.0f * u(random)), fl(30.0f + 20.0f * u(random)), fl(0.5f * u(random))};
        for (int i = 0; i < 4; ++i) {
            s.rim_speed[i] = fl(30.0f + 20.0f * u(random));
            s.fx_drive[i] = fl(2000.0f * u(random));
            s.body_force[i] = fl(3000.0f + 500.0f * u(random));
            s.bump_x[i] = fl(500.0f * u(random));
        }
        s.yaw_rate = fl(0.5f * u(random));
    }
    return out;
}

Car chassis_car() {
    Car c = body_car();
    // The 24 surfaces share one amplitude and differ in the rest: wave numbers go from 0.5 to 2.8,
    // the ramp is set for odd entries and the shape for multiples of three. Entry 3, for one, has
    // wave number 0.8 with both ramp and shape set.
    for (std::uint32_t e = 0; e < 24; ++e) {
        c.tables.bump.amplitude[e] = fl(0.004f);
        c.tables.bump.wave_number[e] = fl(0.5f + 0.1f * static_cast<float>(e));
        c.tables.bump.ramp[e] = static_cast<std::uint8_t>(e & 1);
        c.tables.bump.shape[e] = static_cast<std::int8_t>(e % 3 == 0);
    }
    // Entry 3 is the surface under the first two wheels in the benchmarks below, so the flagged
    // case is met on each turn.
    c.tables.bump.surface_flag[3] = 1;
    return c;
}

void load_state(torv::sim::exact::Car& car, const ChassisState& s) {
    car.pos.z = s.body.pos_z;
    car.pitch = s.body.pitch;
    car.roll = s.body.roll;
    car.heading = s.body.heading;
    car.pitch_rate = s.body.pitch_rate;
    car.roll_rate = s.body.roll_rate;
    car.yaw_rate = s.yaw_rate;
    car.vel = s.vel;
    // The axes are derived from the three angles, so this has to come after the angles are loaded,
    // and the two ground axes are copied after it. Otherwise the car would keep the axes of the
    // state before.
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    car.ground_fwd = car.fwd;
    car.ground_lat = car.lat;
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        w.rim_speed = s.rim_speed[i];
        w.fx_drive = s.fx_drive[i];
        w.load = s.body.load[i];
        w.damper_f = s.body.damper_f[i];
        w.ground = s.body.ground[i];
        car.body_force[i] = s.body_force[i];
        car.susp_x[i] = s.body.susp_x[i];
        car.g[i].x = s.bump_x[i];
        // The z part takes the same four draws in reverse order, so wheel 0 gets the draw of wheel
        // 3. That gives x and z different values without a further array in the state.
        car.g[i].z = s.bump_x[3 - i];
    }
}

void BM_SpeedsAndWheelSpin(benchmark::State& state) {
    Car c = chassis_car();
    const auto s = chassis_states(1024);
    auto& car = c.record->car;
    auto& extra = c.record->extra;
    rules::SpeedTables tables{};
    // The condition limits and the wear distance cap are raised to 1e7 in place of the defaults
    // the table starts with. BM_ChassisPassWithoutRoadQueries sets the same limits but leaves the
    // roll switch and the two follow factors at their defaults.
    for (auto& x : tables.condition) x = fl(1e7f);
    tables.wear_distance_cap = fl(1e7f);
    tables.roll_on = 1;
    tables.throttle_follow = fl(0.2f);
    tables.brake_follow = fl(0.3f);
    std::size_t k = 0;
    for (auto _ : state) {
        load_state(car, s[k]);
        k = (k + 1) % s.size();
        rules::speeds(car, extra.speed, c.record->layout, tables, fl(0.5f));
        rules::wheel_spin(car, extra.tail_words, c.record->layout, tables.pose_lift, 0, F{}, tables.throttle_follow,
                          tables.brake_follow);
        benchmark::DoNotOptimize(car.w[3].spin);
    }
}
BENCHMARK(BM_SpeedsAndWheelSpin);

void BM_Attitude(benchmark::State& state) {
    Car c = chassis_car();
    const auto s = chassis_states(1024);
    auto& car = c.record->car;
    auto& extra = c.record->extra;
    extra.body.body_mass_with_fuel = fl(1250.0f);
    std::size_t k = 0;
    for (auto _ : state) {
        load_state(car, s[k]);
        // The mode cycles through 0, 1 and 2 with the state index, before that advances, so a
        // state always meets the same mode: state 4 runs in mode 1. One figure thus averages the
        // three modes.
        c.tables.body.attitude_mode = static_cast<std::uint8_t>(k % 3);
        k = (k + 1) % s.size();
        rules::attitude(car, extra.body, extra.chassis, extra.tire, c.record->layout, c.tables.body);
        benchmark::DoNotOptimize(car.heave_acc);
    }
}
BENCHMARK(BM_Attitude);

void BM_BumpsTerrainAndNudge(benchmark::State& state) {
    Car c = chassis_car();
    const auto s = chassis_states(1024);
    auto& car = c.record->car;
    auto& extra = c.record->extra;
    const std::array<std::uint8_t, 4> surface{3, 3, 5, 7}, material{3, 3, 3, 0};
    std::size_t k = 0;
    for (auto _ : state) {
        load_state(car, s[k]);
        k = (k + 1) % s.size();
        rules::road_bumps(car, c.record->layout, c.tables.bump, surface, material);
        rules::terrain(car, extra.body, c.record->layout);
        // The bit is added after road_bumps and terrain and just before bump_nudge, and the OR
        // keeps what they left in the mask. The index has already advanced here, so the bit goes
        // with even states: state 0 runs with k = 1.
        car.bump_mask = static_cast<std::uint8_t>(car.bump_mask | (k & 1)); // half the states nudge
        rules::bump_nudge(car, extra.body, c.record->layout);
        benchmark::DoNotOptimize(car.vel.z);
    }
}
BENCHMARK(BM_BumpsTerrainAndNudge);

void BM_ChassisPassWithoutRoadQueries(benchmark::State& state) {
    Car c = chassis_car();
    const auto s = chassis_states(1024);
    auto& car = c.record->car;
    auto& extra = c.record->extra;
    const auto& layout = c.record->layout;
    extra.body.body_mass_with_fuel = fl(1250.0f);
    rules::SpeedTables tables{};
    for (auto& x : tables.condition) x = fl(1e7f);
    tables.wear_distance_cap = fl(1e7f);
    const rules::SuspensionCar pack{{fl(0.5f), fl(0.5f)}, 0, 0};
    const std::array<std::uint8_t, 4> surface{3, 3, 5, 7}, material{3, 3, 3, 0};
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        load_state(car, s[k]);
        k = (k + 1) % s.size();
        allocations.start();
        // The horizontal hub offsets are worked out twice, here for the query points and once more
        // after attitude, because the body's pose may have changed in between.
        rules::hub_offsets_xy(car, layout);
        rules::speed_ramp(car, layout);
        rules::query_points(car, extra.body, layout);
        rules::road_bumps(car, layout, c.tables.bump, surface, material);
        rules::terrain(car, extra.body, layout);
        rules::suspension(car, extra.body, extra.chassis, layout, c.tables.body, pack);
        rules::attitude(car, extra.body, extra.chassis, extra.tire, layout, c.tables.body);
        rules::bump_nudge(car, extra.body, layout);
        rules::hub_offsets_z(car, layout);
        rules::hub_offsets_xy(car, layout);
        // The axes are rebuilt from pitch, roll and heading after attitude, so that ground_frame
        // and the speeds below use axes that match the new angles. Moving this line up would leave
        // them with those made in load_state.
        rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        rules::ground_frame(car, layout);
        rules::speeds(car, extra.speed, layout, tables, F{});
        rules::wheel_spin(car, extra.tail_words, layout, tables.pose_lift, 0, F{}, tables.throttle_follow,
                          tables.brake_follow);
        allocations.stop();
        benchmark::DoNotOptimize(car.w[0].spin);
    }
    allocations.report(state);
}
BENCHMARK(BM_ChassisPassWithoutRoadQueries);

} // namespace

// The driving aids of one four-wheeled car with every aid on: the whole aid pass, the traction
// control alone and the brake aid with its stability control, each over 1,024 varied states.
#include "game/sim/rules/aids.h"

namespace {

// The slip angles are kept apart from the wheels because the car holds them in its t array, not in
// w. load_aid_state writes understeer and oversteer to the record's indicators a and b.
struct AidState {
    F speed, lat_speed, steer, yaw_rate, yaw_accel, a_y, lat_g, brake_pedal, throttle_pedal, understeer, oversteer;
    std::array<torv::sim::exact::Wheel, 4> w;
    std::array<F, 4> slip_angle;
};

std::vector<AidState> aid_states() {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<AidState> out(1024);
    for (auto& s : out) {
        s.speed = fl(25.0f + 20.0f * u(random));
        s.lat_speed = fl(2.0f * u(random));
        s.steer = fl(0.3f * u(random));
        s.yaw_rate = fl(0.8f * u(random));
        s.yaw_accel = fl(2.0f * u(random));
        s.a_y = fl(8.0f * u(random));
        s.lat_g = fl(0.8f * u(random));
        // The two pedals are drawn independently, each released in about half the states and
        // between 0 and 1 otherwise. About a quarter of the states therefore have both pedals down
        // at once.
        s.brake_pedal = fl(u(random) > 0.0f ? 0.5f + 0.5f * u(random) : 0.0f);
        s.throttle_pedal = fl(u(random) > 0.0f ? 0.5f + 0.5f * u(random) : 0.0f);
        s.understeer = fl(0.5f + 0.5f * u(random));
        s.oversteer = fl(0.5f + 0.5f * u(random));
        for (int i = 0; i < 4; ++i) {
            auto& w = s.w[i];
            w.load = fl(3500.0f + 1000.0f * u(random));
            w.slip_ratio = fl(0.5f * u(random));
            w.slip_gain = fl(1.0f);
            w.peak_force = fl(0.9f + 0.1f * u(random));
            w.brake = fl(u(random) > 0.0f ? 0.5f : 0.0f);
            w.surface = static_cast<std::uint8_t>(random() % 24);
            s.slip_angle[i] = fl(0.2f * u(random));
        }
    }
    return out;
}

Car aid_car() {
    Car c = built_car();
    auto& car = c.record->car;
    car.dt = F{0x3C888888u};
    // The clutch, the gear and the engine torques are set once here, because load_aid_state does
    // not touch them.
    car.clutch = 1;
    car.gear = 3;
    car.torque_wot = fl(250.0f);
    car.torque_friction = fl(-20.0f);
    car.p.wheelbase = fl(2.6f);
    auto& layout = c.record->layout;
    // The default layout replaces the whole layout, so it has to be assigned before the four bytes
    // on the next line are changed; the other way round would undo them.
    layout = rules::default_wheel_layout();
    layout.bytes[43] = 1, layout.bytes[44] = 1, layout.bytes[45] = 0xFF, layout.bytes[46] = 0xFF;
    auto& aid = c.record->extra.aid;
    aid.aids = rules::aid_block({40, 10, 30, 0xFF, 40, 10, 30, 5, 20, 8, 90});
    aid.abs_gain = {fl(2.0f), fl(2.0f)};
    aid.brake_slip_scale = {fl(1.0f), fl(0.9f)};
    aid.abs_peak_scale = {fl(1.0f), fl(1.0f)};
    aid.car_category = 2;
    aid.aid_flags = 2;
    aid.indicators_on = 1;
    aid.capacity_copy = fl(60.0f);
    aid.amount_copy = fl(30.0f);
    auto& t = c.tables.aid;
    t.oversteer_angle_low = 4, t.oversteer_angle_high = 8, t.oversteer_gain_low = 10, t.oversteer_gain_high = 20;
    t.steer_relief_angle = 30, t.steer_relief_front = 20, t.steer_relief_rear = 10;
    t.brake_curve_front = 50, t.brake_curve_rear = 40, t.tcs_mode = 1;
    t.understeer_scaled = t.oversteer_scaled = t.understeer_filtered = t.oversteer_filtered = 1;
    t.ascc_throttle_cut = 1, t.tcs_speed_ramp = 1, t.tcs_ramp_low = 4, t.tcs_ramp_high = 12, t.tcs_ramp_boost = 30;
    t.ascc_throttle_gain = fl(0.5f), t.understeer_scale = fl(1.2f), t.oversteer_scale = fl(1.1f);
    t.ascc_understeer_counts = 1;
    for (auto& tire : c.record->extra.tire.tire) {
        tire.x1d8 = 1;
        tire.curve_c.n = 12;
    }
    return c;
}

void load_aid_state(Car& c, const AidState& s) {
    auto& car = c.record->car;
    car.speed = s.speed;
    car.lat_speed = s.lat_speed;
    car.steer_cmd = s.steer;
    car.yaw_rate = s.yaw_rate;
    car.yaw_accel = s.yaw_accel;
    car.a_y = s.a_y;
    car.lat_g = s.lat_g;
    car.brake_pedal = s.brake_pedal;
    car.throttle_pedal = s.throttle_pedal;
    // The throttle is set back from the pedal on each turn. The aids work on car.throttle, and
    // without this line one turn's cut would carry over into the next.
    car.throttle = s.throttle_pedal;
    car.w = s.w;
    for (int i = 0; i < 4; ++i) car.t[i].slip_angle = s.slip_angle[i];
    // Just the two indicators are reset in the aid data. The rest of it carries on from turn to
    // turn, as it would from one step to the next in a race.
    c.record->extra.aid.indicator_a = s.understeer;
    c.record->extra.aid.indicator_b = s.oversteer;
}

void BM_AidPass(benchmark::State& state) {
    Car c = aid_car();
    const auto s = aid_states();
    rules::AidRace race;
    race.steer_relief = 1;
    // The limits are given for this benchmark alone; BM_BrakesWithAscc builds its AidRace with the
    // same steering relief and leaves them at their defaults.
    race.speed_limit = {150, 150};
    std::size_t k = 0;
    AllocationTally allocations;
    auto& x = c.record->extra;
    for (auto _ : state) {
        load_aid_state(c, s[k]);
        k = (k + 1) % s.size();
        allocations.start();
        rules::aids(c.record->car, x.aid, x.tire, x.drive, c.record->layout, c.tables.aid, race, nullptr);
        allocations.stop();
        benchmark::DoNotOptimize(c.record->car.throttle);
    }
    allocations.report(state);
}
BENCHMARK(BM_AidPass);

void BM_Tcs(benchmark::State& state) {
    Car c = aid_car();
    const auto s = aid_states();
    std::size_t k = 0;
    auto& x = c.record->extra;
    for (auto _ : state) {
        load_aid_state(c, s[k]);
        k = (k + 1) % s.size();
        rules::tcs(c.record->car, x.aid, x.tire, x.drive, c.record->layout, c.tables.aid, x.aid.aids);
        benchmark::DoNotOptimize(c.record->car.throttle);
    }
}
BENCHMARK(BM_Tcs);

void BM_BrakesWithAscc(benchmark::State& state) {
    Car c = aid_car();
    const auto s = aid_states();
    rules::AidRace race;
    race.steer_relief = 1;
    std::size_t k = 0;
    auto& x = c.record->extra;
    for (auto _ : state) {
        load_aid_state(c, s[k]);
        k = (k + 1) % s.size();
        rules::brakes(c.record->car, x.aid, x.tire, c.record->layout, c.tables.aid, race, x.aid.aids, true);
        benchmark::DoNotOptimize(c.record->car.w[0].brake);
    }
}
BENCHMARK(BM_BrakesWithAscc);

} // namespace

// Wheel steering for four wheels and the steering force, each over 1,024 varied states
// (commands, slips, offsets, forces and speeds) with every offset and compliance term on.
namespace {

// Holds one full record for each state instead of copying states into a single car, so the
// steering loops time the rule without a copy. In return, a record keeps what the rule wrote, and
// the next pass over the 1,024 starts from that.
struct SteerStates {
    std::vector<kelv::sim::Record> records;
    kelv::sim::rules::SteerTables steer;
    kelv::sim::rules::ForceTables force;

    SteerStates() : records(1024) {
        std::mt19937 rng(110);
        // Draws from lo to hi with both ends included, in steps of a hundred-thousandth of the
        // range: a remainder of 75000 between -0.3 and 0.3 gives 0.15. It uses the generator's raw
        // numbers, whose sequence the C++ standard fixes, and no library distribution.
        const auto f = [&rng](float lo, float hi) {
            return torv::ee::from_host(lo + (hi - lo) * static_cast<float>(rng() % 100001) / 100000.0f);
        };
        steer.offset_mode = 2;
        steer.offset_scale = 3;
        steer.offset_limit = {f(0.02f, 0.05f), f(0.02f, 0.05f)};
        steer.offset_gain = {f(50, 100), f(50, 100)};
        steer.offset_damping = {f(5, 10), f(5, 10)};
        steer.compliance_on = 1;
        steer.compliance_limit = f(0.01f, 0.02f);
        steer.compliance_gain = f(100, 200);
        steer.compliance_damping = f(10, 20);
        // The first pair of numbers comes from ranges on either side of zero, so the lower one
        // stands first whatever is drawn.
        steer.compliance_input = {2, {f(-2000, -1000), f(1000, 3000)}, {torv::ee::F{}, torv::ee::F{0x40000000u}}};
        steer.compliance_dead = {2, {torv::ee::F{}, torv::ee::F{0x40C00000u}}, {f(0.1f, 0.5f), f(0.5f, 1)}};
        steer.compliance_slope = {2, {torv::ee::F{}, torv::ee::F{0x40C00000u}}, {f(0.001f, 0.01f), f(0.001f, 0.01f)}};
        std::array<std::uint8_t, 224> bytes{};
        // The random fill, between 40 and 139, comes first, and the loop below then writes its
        // chosen bytes over it. Swapping the two would lose them.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(40 + rng() % 100);
        for (int m = 0; m < 3; ++m) {
            // The modes' bytes lie 32 apart. The highest index written is 32 * 2 + 147 = 211,
            // inside the 224 bytes, and no mode writes over another's; a fourth mode would reach
            // 243 and run past the end.
            bytes[32 * m + 125] = 1;
            bytes[32 * m + 142] = 2;
            bytes[32 * m + 147] = static_cast<std::uint8_t>(m);
            force.modes[m] = kelv::sim::rules::force_mode(bytes.data(), f(0.0005f, 0.001f), f(0.0005f, 0.001f), m);
        }
        force.offset_switch = 2;
        int k = 0;
        for (auto& r : records) {
            auto& c = r.car;
            c.dt = torv::ee::F{0x3C888888u};
            c.steer_cmd = f(-0.3f, 0.3f);
            c.p.steer_ratio = {f(0.8f, 1.0f), f(0.8f, 1.0f)};
            c.p.xe54 = f(3000, 6000);
            c.p.susp[0].k = f(20000, 60000);
            c.vel = {f(-40, 40), f(-40, 40), torv::ee::F{}};
            // The axes are drawn component by component and are neither of unit length nor at
            // right angles, so they serve as varied operands and not as the pose of a real car.
            c.fwd = {f(-1, 1), f(-1, 1), f(-0.1f, 0.1f)};
            c.lat = {f(-1, 1), f(-1, 1), f(-0.1f, 0.1f)};
            c.x408[0] = f(-1000, 1000);
            for (int i = 0; i < 4; ++i) {
                auto& w = c.w[i];
                // A wheel gets zero when k + i is a multiple of three, so each record has at least
                // one such wheel and its place moves: wheels 0 and 3 for k = 0, wheel 2 for k = 1
                // and wheel 1 for k = 2.
                w.slip_fade = (k + i) % 3 ? f(0.1f, 1) : torv::ee::F{};
                w.slip_dir = f(-0.5f, 0.5f);
                w.hub_vx = f(-5, 40);
                w.peak_force = f(1000, 5000);
                w.force_a = f(-4000, 4000);
                w.fx_drive = f(-2000, 2000);
                w.load = f(2000, 4000);
                w.surface = static_cast<std::uint8_t>(rng() % 24);
                c.t[i].slip_angle = f(-0.2f, 0.2f);
                c.g[i].normal = {f(-0.1f, 0.1f), f(0.9f, 1), f(-0.1f, 0.1f)};
                r.extra.tire.steer_offset[i] = f(-0.02f, 0.02f);
            }
            r.extra.steer.toe = {f(-0.002f, 0.002f), f(-0.002f, 0.002f)};
            r.extra.steer.axle_weight = {f(5000, 8000), f(5000, 8000)};
            r.extra.steer.inv_axle_load = {f(0.0001f, 0.0003f), f(0.0001f, 0.0003f)};
            r.extra.input.steer_kind = static_cast<std::uint8_t>(k % 2 ? 3 : 0);
            // The range is -4096 to 4096 with both ends included. The cast to int is needed
            // because the generator returns an unsigned number, and subtracting from it directly
            // would wrap below zero.
            r.extra.input.steer_prev = static_cast<std::int16_t>(static_cast<int>(rng() % 8193) - 4096);
            r.extra.input.steer_prev2 = static_cast<std::int16_t>(static_cast<int>(rng() % 8193) - 4096);
            auto& l = r.layout.bytes;
            l[43] = l[44] = 1;
            l[45] = l[46] = 0xFF;
            ++k;
        }
    }
};

void BM_WheelSteerFourWheels(benchmark::State& state) {
    SteerStates s;
    std::size_t i = 0;
    for (auto _ : state) {
        auto& r = s.records[i];
        rules::wheel_steer(r.car, r.extra.steer, r.extra.tire, r.layout, s.steer);
        benchmark::DoNotOptimize(r.car.w[3].steer);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_WheelSteerFourWheels);

void BM_SteerForce(benchmark::State& state) {
    SteerStates s;
    const rules::ForceRace race{};
    std::size_t i = 0;
    for (auto _ : state) {
        auto& r = s.records[i];
        // The steering force also takes the steering tables, not just its own. wheel_steer is not
        // run first here, so the wheels keep the steer angle their record started with.
        rules::steer_force(r.car, r.extra, r.layout, s.force, s.steer, race);
        benchmark::DoNotOptimize(r.extra.steer_force);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_SteerForce);

} // namespace

// The feel outputs over 1,024 varied states: the slide effects with the tyre emits, the view
// follower with the sway and the engine sound, and the pad rumble.
#include "game/sim/rules/feel.h"
#include "game/sim/rules/pad_rumble.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/sway.h"
#include "game/sim/rules/view_follow.h"

namespace {

struct FeelStates {
    // Members are initialised in the order of declaration, so the car and the 1,024 wheel sets
    // exist before the constructor's body runs and loops over them.
    Car c = built_car();
    std::vector<std::array<torv::sim::exact::Wheel, 4>> wheels = states(1024);
    std::vector<std::array<F, 4>> slip_angles;
    std::vector<std::array<F, 6>> body; // heading, pitch, roll, ground pitch, ground roll, omega
    rules::SlideTables slide;
    rules::FeelTables feel;
    FeelStates() {
        std::array<std::uint8_t, rules::kSlideBlockSize> block{};
        // Fills the block with a fixed pattern of values from 0 to 250: entry 0 is 11, entry 1 is
        // 48 and entry 7 is 270 % 251 = 19. No generator is involved, so the tables made from it
        // are the same on each run.
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>((k * 37 + 11) % 251);
        slide = rules::slide_tables(block.data());
        feel.follow_spring = fl(12.0f);
        feel.follow_damping = fl(5.0f);
        feel.pitch_sway_on = feel.roll_sway_on = 1;
        const std::uint8_t sway[10] = {1, 100, 25, 30, 4, 1, 50, 10, 200, 7};
        feel.sway = rules::sway_constants(sway);
        feel.cues = rules::cue_table(rules::effect_bytes(block.data()).data() + rules::kCueBytesAt);
        std::mt19937 random(112);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // Completes the wheel sets that states() made, adding the forces, damper figures and smoke
        // counts it leaves out. The slip angles and body rows are appended in step with them, so
        // index k means the same state in the three lists.
        for (std::size_t k = 0; k < wheels.size(); ++k) {
            std::array<F, 4> a;
            for (int i = 0; i < 4; ++i) {
                a[i] = fl(0.2f * u(random));
                wheels[k][i].speed_ramp = fl(0.5f + 0.5f * u(random));
                wheels[k][i].smoke_count = 6;
                wheels[k][i].fx_drive = fl(3000.0f * u(random));
                wheels[k][i].fx_brake = fl(2000.0f * u(random));
                wheels[k][i].slip_ratio = fl(0.2f * u(random));
                wheels[k][i].damper_f = fl(3000.0f * u(random));
            }
            slip_angles.push_back(a);
            body.push_back({fl(3.0f * u(random)), fl(0.05f * u(random)), fl(0.05f * u(random)), fl(0.02f * u(random)),
                            fl(0.02f * u(random)), fl(500.0f + 300.0f * u(random))});
        }
        c.record->layout = rules::default_wheel_layout();
        c.record->layout.bytes[43] = c.record->layout.bytes[44] = 1;
        c.record->layout.bytes[45] = c.record->layout.bytes[46] = 0xFF;
        // These figures are the same for all states, and load() does not set them again.
        auto& car = c.record->car;
        car.dt = F{0x3C888888u};
        car.turbo_load = fl(0.7f);
        car.torque_wot = fl(300.0f);
        car.torque_friction = fl(30.0f);
        car.clutch = 1;
        car.speed = fl(30.0f);
    }
    // Copies the whole of each wheel, which also clears what the last turn wrote there. The row
    // numbers below must match the order in which the constructor pushes the body figures; a swap
    // would compile and silently mix up the angles.
    void load(std::size_t k) {
        auto& car = c.record->car;
        for (int i = 0; i < 4; ++i) {
            car.w[i] = wheels[k][i];
            car.t[i].slip_angle = slip_angles[k][i];
        }
        car.heading = body[k][0];
        car.pitch = body[k][1];
        car.roll = body[k][2];
        car.ground_pitch = body[k][3];
        car.ground_roll = body[k][4];
        car.omega = body[k][5];
    }
};

void BM_SlideEffectsAndTireEmits(benchmark::State& state) {
    FeelStates s;
    auto& car = s.c.record->car;
    const auto& layout = s.c.record->layout;
    std::array<rules::TireEmit, 4> out{};
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        s.load(k);
        k = (k + 1) & 1023;
        allocations.start();
        // slide_effects works on the car before tire_emits reads it, so the two are timed in that
        // order. The output array is reused over the turns and is not cleared between them.
        rules::slide_effects(car, layout, s.slide, 1);
        benchmark::DoNotOptimize(rules::tire_emits(car, layout, 0, out));
        allocations.stop();
        benchmark::DoNotOptimize(out[0].smoke);
    }
    allocations.report(state);
}
BENCHMARK(BM_SlideEffectsAndTireEmits);

void BM_ViewFollowSwayAndEngineSound(benchmark::State& state) {
    FeelStates s;
    auto& car = s.c.record->car;
    auto& view = s.c.record->extra.view;
    std::size_t k = 0;
    AllocationTally allocations;
    for (auto _ : state) {
        s.load(k);
        k = (k + 1) & 1023;
        allocations.start();
        rules::engine_sound(car, s.feel, 0, 3);
        // The view is not part of the loaded state, so the follower and the sway go on from where
        // the last turn left them while the car's angles jump to a new state.
        rules::view_follow(car, view, s.feel);
        rules::sway(car, view, s.feel, fl(0.5f));
        allocations.stop();
        benchmark::DoNotOptimize(view.pitch_sway);
    }
    allocations.report(state);
}
BENCHMARK(BM_ViewFollowSwayAndEngineSound);

void BM_PadRumble(benchmark::State& state) {
    FeelStates s;
    auto& car = s.c.record->car;
    const auto& layout = s.c.record->layout;
    std::size_t k = 0;
    for (auto _ : state) {
        s.load(k);
        k = (k + 1) & 1023;
        // As with the view, the rumble data stays in the record and load() does not reset it, so
        // one turn's values are the next one's starting point.
        rules::pad_rumble(car, layout, s.c.record->extra.rumble);
        benchmark::DoNotOptimize(s.c.record->extra.rumble);
    }
}
BENCHMARK(BM_PadRumble);

} // namespace
