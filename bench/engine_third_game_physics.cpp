// Cost of the hybrid drive's steps on one car per call: the front motors' whole step, the
// rear motor's torque with the demand it starts from, and one charge of the store. Each
// iteration puts back the few fields the steps write, so that every call does the same work;
// the result is checked before timing.
//
// The body steps: the body axes on angles never seen before (cold sine caches), alone and
// from two threads at once (each thread with sine caches of its own), and the attitude, bump
// nudge and ground frame of one car together.
//
// The car step's first operations over 1,024 varied cars, one car a call: all of the
// driveline, steering, hub, bookkeeping and slip operations, and the brakes and clutch with
// the wheel steering alone. The cars run on from step to step (their totals and clutch states
// move on), as in a race.
//
// The wheel net torques with the torque vectoring of cars without the hybrid drive, over
// 1,024 cars with an active rear differential inside the vectoring window.
//
// The engine and gearbox over 1,024 varied cars, one car a call: the turbo torque with its
// output and cap, the engine speed and the gear step (the kickdown automatic, whose gear
// choice divides most); and the turbo torque of a two-stage engine alone. The cars run on.
//
// The feel outputs over 64 driving cars (a race's field, held in the caches as a race's is)
// of varied steering, slips and surfaces, one car a call: the tyre effects of its four
// wheels; the pad rumble with the steering force (peak hold filter); the engine sound with
// the draw mode. The cars run on from step to step.

#include "engine/base/ee_math.h"
#include "engine/third_game_physics/attitude.h"
#include "engine/third_game_physics/axle_step.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/grip_prep.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_forces.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/hybrid_front_motors.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_physics/pad_feel.h"
#include "engine/third_game_physics/tyre_effects.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/wheel_torques.h"
#include "engine/third_game_physics/wheel_speeds.h"
#include "engine/third_game_physics/brake_wear.h"
#include "engine/third_game_physics/flaps.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/wheel_spin.h"
#include "engine/course/road.h"
#include "tests/support/phase_road.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/phase_road_drive.h"

#include "tests/support/body_cars.h"
#include "tests/support/feel_cars.h"
#include "tests/support/hybrid_cars.h"
#include "tests/support/step_cars.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace torv::sim::exact;
using torv::sim::Program;

struct Setup {
    Hybrid h = kelv::test::hybrid_settings_of(Program::ombrel_second_v200);
    Car car = kelv::test::hybrid_car_driving(Program::ombrel_second_v200, h);

    // An engine of 0 at closed throttle to 300 at full.
    Setup() { kelv::test::linear_engine(car, torv::ee::F{}, torv::ee::from_host(300.0f)); }
};

// The fields the hybrid steps write: the store's bytes, the throttle, the front torques and
// the clutch torque.
void restore(Car& car, const Car& start) {
    car.later = start.later;
    car.throttle = start.throttle;
    car.clutch_torque = start.clutch_torque;
    car.t[0].torque = start.t[0].torque;
    car.t[1].torque = start.t[1].torque;
}

void FrontMotors(benchmark::State& state) {
    Setup s;
    Car check = s.car;
    hybrid_front_motors(check, s.h);
    if (check.t[0].torque.bits == s.car.t[0].torque.bits) {
        state.SkipWithError("the front motors added no torque");
        return;
    }
    Car car = s.car;
    for (auto _ : state) {
        restore(car, s.car);
        hybrid_front_motors(car, s.h);
        benchmark::DoNotOptimize(car.t[0].torque);
        benchmark::DoNotOptimize(car.t[1].torque);
    }
}
BENCHMARK(FrontMotors);

void RearTorqueAndDemand(benchmark::State& state) {
    Setup s;
    Car check = s.car;
    if (torv::ee::is_zero(hybrid_rear_torque(check, s.h))) {
        state.SkipWithError("the rear motor gave no torque");
        return;
    }
    Car car = s.car;
    for (auto _ : state) {
        restore(car, s.car);
        benchmark::DoNotOptimize(hybrid_demand(car, s.h));
        benchmark::DoNotOptimize(hybrid_rear_torque(car, s.h));
    }
}
BENCHMARK(RearTorqueAndDemand);

void Charge(benchmark::State& state) {
    Setup s;
    const torv::ee::F amount = torv::ee::from_host(12.5f);
    Car check = s.car;
    if (hybrid_charge(check, s.h, amount).bits != amount.bits || hybrid_flow(check) == 0) {
        state.SkipWithError("the charge did not take the whole amount");
        return;
    }
    Car car = s.car;
    for (auto _ : state) {
        restore(car, s.car);
        benchmark::DoNotOptimize(hybrid_charge(car, s.h, amount));
    }
}
BENCHMARK(Charge);

// Angles a small step apart from a start of the thread's own: every call reads three angles
// no earlier call read.
void BodyAxesFreshAngles(benchmark::State& state) {
    Car car{};
    std::uint32_t bits = 0x3E000000u + static_cast<std::uint32_t>(state.thread_index()) * 0x00400000u;
    car.pitch = bits;
    car.roll = bits + 1;
    car.heading = bits + 2;
    body_axes(car);
    if (car.up.z.bits == 0 || car.lat.z.bits != (torv::ee::sin(car.roll).bits ^ 0x80000000u)) {
        state.SkipWithError("the body axes are not those of the angles");
        return;
    }
    for (auto _ : state) {
        bits += 3;
        car.pitch = bits;
        car.roll = bits + 1;
        car.heading = bits + 2;
        body_axes(car);
        benchmark::DoNotOptimize(car.fwd);
    }
}
// With two threads the CPU time shown is that of one call on one thread, as with one.
BENCHMARK(BodyAxesFreshAngles)->Threads(1)->Threads(2);

// The six sine and cosine calls of the body axes alone on the same fresh angles: the share of
// the axes' time that the console sine and its caches take.
void SixFreshSines(benchmark::State& state) {
    std::uint32_t bits = 0x3E000000u + static_cast<std::uint32_t>(state.thread_index()) * 0x00400000u;
    for (auto _ : state) {
        bits += 3;
        benchmark::DoNotOptimize(torv::ee::sin(bits));
        benchmark::DoNotOptimize(torv::ee::cos(bits));
        benchmark::DoNotOptimize(torv::ee::sin(bits + 1));
        benchmark::DoNotOptimize(torv::ee::cos(bits + 1));
        benchmark::DoNotOptimize(torv::ee::sin(bits + 2));
        benchmark::DoNotOptimize(torv::ee::cos(bits + 2));
    }
}
BENCHMARK(SixFreshSines)->Threads(1)->Threads(2);

// The fields the attitude, bump nudge and ground frame write.
void restore_body(Car& car, const Car& start) {
    car.pitch = start.pitch;
    car.roll = start.roll;
    car.heading = start.heading;
    car.pitch_rate = start.pitch_rate;
    car.roll_rate = start.roll_rate;
    car.pos = start.pos;
    car.vel = start.vel;
    car.fwd = start.fwd;
    car.lat = start.lat;
    car.up = start.up;
    car.heave_acc = start.heave_acc;
    car.bump_mask = start.bump_mask;
    car.susp_x = start.susp_x;
    for (int i = 0; i < 4; ++i) car.w[i].hub = start.w[i].hub;
    car.ground_pos = start.ground_pos;
    car.ground_fwd = start.ground_fwd;
    car.ground_lat = start.ground_lat;
    car.ground_up = start.ground_up;
    car.ground_pitch = start.ground_pitch;
    car.ground_roll = start.ground_roll;
}

void BodyStep(benchmark::State& state) {
    Car start = kelv::test::body_car_on_slope(Program::ombrel_second_v200, 60);
    body_axes(start);
    ground_frame(start);
    const torv::ee::F target = torv::ee::from_host(1.25f);
    Car check = start;
    attitude(check, target);
    bump_nudge(check);
    ground_frame(check);
    if (check.pos.z.bits == start.pos.z.bits || check.roll.bits == start.roll.bits || check.bump_mask != 0x55) {
        state.SkipWithError("the bump nudge did not lift and roll the body");
        return;
    }
    Car car = start;
    for (auto _ : state) {
        restore_body(car, start);
        attitude(car, target);
        bump_nudge(car);
        ground_frame(car);
        benchmark::DoNotOptimize(car.pos);
        benchmark::DoNotOptimize(car.ground_up);
    }
}
BENCHMARK(BodyStep);

struct StepCars {
    std::vector<Car> cars;
    Statics statics;
    Condition condition;
    StepCars() {
        kelv::test::StepRandom random(2870u);
        // Random state, but steering as a driven car has it: ordinary commands, ratios and toe
        // (the edge patterns' huge angles would time the sine's reduction instead).
        for (int n = 0; n < 1024; ++n) {
            Car car = random.step_car(static_cast<Program>(n % 8));
            const float t = static_cast<float>(n) / 1024.0f;
            car.steer_cmd = torv::ee::from_host(t - 0.5f);
            car.p.steer_ratio = {torv::ee::from_host(0.3f + 0.1f * t), torv::ee::from_host(0.35f - 0.1f * t)};
            car.p.toe = {torv::ee::from_host(0.002f * t), torv::ee::from_host(-0.003f * t)};
            cars.push_back(car);
        }
        statics = random.statics();
        statics.copied = {5, 5, 1, 1, 40, 60, 30, 20};
        condition = random.condition();
    }
};

void car_step(Car& car, const StepCars& s) {
    brakes_and_clutch(car);
    engine_rpm(car);
    wheel_steer(car);
    slip_ratios(car, s.statics);
    hub_offsets(car);
    speed_ramp(car);
    speed_bookkeeping(car, s.condition);
    slip_angles(car);
}

// True when the step wrote what it stands for on most cars (the edge patterns of the others,
// such as the largest engine speed, wrap the 16-bit rpm): steered wheels, rpm at or above
// idle - 1 and a slip ratio of at most 1.
bool stepped(const StepCars& s) {
    int good = 0;
    for (const Car& start : s.cars) {
        Car car = start;
        car_step(car, s);
        const bool rpm_ok = car.rpm == static_cast<std::int16_t>(std::max<int>(car.rpm, car.p.e.idle - 1));
        const bool ratio_ok = torv::ee::compare(car.w[0].slip_ratio, F{0x3F800000u}) <= 0;
        const bool steered = car.w[0].steer.bits == wheel_steer_angle(car.p, 0, car.steer_cmd).bits;
        good += rpm_ok && ratio_ok && steered;
    }
    return good > 768;
}

// Runs step on the checked cars in turn, one car a timed call; skips the run when the step
// does not do what it stands for.
template <class Step>
void over_cars(benchmark::State& state, Step step) {
    StepCars s;
    if (!stepped(s)) {
        state.SkipWithError("the car step did not steer, rev and slip the cars");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = s.cars[n++ & 1023u];
        step(car, s);
        benchmark::DoNotOptimize(car.t[3]);
        benchmark::DoNotOptimize(car.w[3]);
    }
}

void CarStepBasics(benchmark::State& state) { over_cars(state, car_step); }
BENCHMARK(CarStepBasics);

void BrakesClutchAndSteer(benchmark::State& state) {
    over_cars(state, [](Car& car, const StepCars&) {
        brakes_and_clutch(car);
        wheel_steer(car);
    });
}
BENCHMARK(BrakesClutchAndSteer);

// Cars with an active rear differential (type 6 or 7) driving inside the vectoring window
// with the steering turned, their tyre reactions, brakes and rim speeds varied.
std::vector<Car> vectoring_cars() {
    kelv::test::StepRandom random(2810u);
    std::vector<Car> cars;
    for (int n = 0; n < 1024; ++n) {
        Car car = random.step_car(static_cast<Program>(n % 8));
        const float t = static_cast<float>(n) / 1024.0f;
        car.p.d.diff_type = {0, static_cast<std::uint8_t>(6 + n % 2)};
        car.p.d.diff_initial = {F{}, torv::ee::from_host(100.0f + 200.0f * t)};
        car.p.tire_radius = {torv::ee::from_host(0.3f), torv::ee::from_host(0.32f)};
        car.speed = torv::ee::from_host(5.0f + 40.0f * t);
        car.steer_cmd = torv::ee::from_host(t - 0.5f);
        for (int i = 0; i < 4; ++i) {
            car.t[i].react_drive = torv::ee::from_host(1000.0f * (t - 0.3f));
            car.t[i].react_brake = torv::ee::from_host(-200.0f * t);
            car.t[i].brake_torque = torv::ee::from_host(300.0f * t);
            car.w[i].rim_speed = torv::ee::from_host(10.0f + 100.0f * t + static_cast<float>(i));
        }
        cars.push_back(car);
    }
    return cars;
}

void WheelTorquesAndVectoring(benchmark::State& state) {
    std::vector<Car> cars = vectoring_cars();
    const Hybrid none{};
    int moved = 0;
    for (const Car& start : cars) {
        Car plain = start, vectored = start;
        wheel_net_torque(plain);
        wheel_net_torque(vectored);
        torque_vectoring(vectored, none);
        moved += vectored.t[3].torque.bits != plain.t[3].torque.bits;
    }
    if (moved < 900) {
        state.SkipWithError("the vectoring moved no torque on most cars");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = cars[n++ & 1023u];
        wheel_net_torque(car);
        torque_vectoring(car, none);
        benchmark::DoNotOptimize(car.t);
    }
}
BENCHMARK(WheelTorquesAndVectoring);

std::vector<Car> feel_cars() {
    std::vector<Car> cars;
    static constexpr std::uint8_t surfaces[] = {0, 1, 2, 6, 13, 3, 0, 8};
    for (int n = 0; n < 64; ++n) {
        Car car = kelv::test::feel_car_driving(static_cast<Program>(n % 8), n % 3 == 0 ? 50 : 60);
        const float t = static_cast<float>(n) / 64.0f;
        car.steer_cmd = torv::ee::from_host(0.3f * t - 0.15f);
        car.ghost = static_cast<std::uint8_t>(n % 5 == 0);
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            w.surface = surfaces[(n + i) % 8];
            w.steer = i < 2 ? car.steer_cmd : torv::ee::F{};
            w.rim_speed = torv::ee::from_host(10.0f + 40.0f * t + static_cast<float>(i));
            w.slip_ratio = torv::ee::from_host(0.2f * t - 0.05f);
            w.speed_ramp = torv::ee::from_host(5.0f + 50.0f * t);
            car.t[i].slip_angle = torv::ee::from_host(0.1f - 0.2f * t);
        }
        cars.push_back(car);
    }
    return cars;
}

// Runs step on the feel cars in turn, one car a timed call, once each untimed first; skips
// the run when `did` holds for fewer than 50 of them.
template <class Step, class Did>
void over_feel_cars(benchmark::State& state, Step step, Did did, const char* failure) {
    std::vector<Car> cars = feel_cars();
    int good = 0;
    for (Car car : cars) {
        step(car);
        good += did(car);
    }
    if (good < 50) {
        state.SkipWithError(failure);
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = cars[n++ & 63u];
        step(car);
        benchmark::DoNotOptimize(car);
    }
}

void TyreEffectsFourWheels(benchmark::State& state) {
    const EffectTables tables = kelv::test::effect_tables_by_hand();
    over_feel_cars(
        state, [&](Car& car) { tyre_effects(car, tables, 1); },
        [](const Car& car) { return !torv::ee::is_zero(car.w[0].smoke_emit) && !torv::ee::is_zero(car.w[0].slip_intensity); },
        "most cars' tyres made no sound or smoke");
}
BENCHMARK(TyreEffectsFourWheels);

void RumbleAndSteerForce(benchmark::State& state) {
    SteerFeel feel = kelv::test::feel_record();
    feel.b57 = 3;
    over_feel_cars(
        state,
        [&](Car& car) {
            pad_rumble(car);
            steer_force(car, feel);
        },
        [](const Car& car) { return car.rumble != 0 && car.steer_force != 128; }, "most cars had no rumble or no force");
}
BENCHMARK(RumbleAndSteerForce);

void EngineSoundAndDrawMode(benchmark::State& state) {
    const std::array<torv::ee::F, 4> scales{torv::ee::from_host(0.8f), torv::ee::from_host(0.9f),
                                            torv::ee::from_host(0.95f), torv::ee::from_host(0.7f)};
    int modes = 0;
    over_feel_cars(
        state,
        [&](Car& car) {
            engine_sound(car, scales);
            modes += draw_mode(car, 1, 0);
        },
        [](const Car& car) { return car.x4e4 != 0 && car.x4e5 != 0 && car.turbo_spool != 0; },
        "the engines made no sound");
    benchmark::DoNotOptimize(modes);
}
BENCHMARK(EngineSoundAndDrawMode);

// Cars of every drive layout driving in gears 1 to 4, the clutch slipping on one in four,
// the coupled layouts' centres locked on one in three, every differential type 0 to 5 and
// an open one; axle rule of the regional releases or the short editions.
std::vector<Car> axle_cars(bool later) {
    kelv::test::StepRandom random(later ? 2832u : 2831u);
    std::vector<Car> cars;
    for (int n = 0; n < 1024; ++n) {
        Car car = random.step_car(static_cast<Program>(later ? 3 + n % 5 : n % 3));
        const float t = static_cast<float>(n) / 1024.0f;
        auto& d = car.p.d;
        d.layout = static_cast<std::uint8_t>(n % 9);
        d.kind = static_cast<std::uint8_t>(later ? n % 3 : 0);
        d.gears = 5;
        d.awd_k = torv::ee::from_host(0.3f + 0.4f * t);
        d.awd_capacity = torv::ee::from_host(800.0f);
        d.engine_inertia = torv::ee::from_host(0.2f);
        for (int g = 1; g < 8; ++g) d.ratio[g] = torv::ee::from_host(16.0f / static_cast<float>(g + 1));
        d.diff_type = {static_cast<std::uint8_t>(n % 7), static_cast<std::uint8_t>((n + 3) % 7)};
        d.axle_inertia = {torv::ee::from_host(1.2f), torv::ee::from_host(1.4f)};
        d.inv_axle_inertia = torv::ee::from_host(0.4f);
        d.inv_engine_inertia = torv::ee::from_host(5.0f);
        d.shift_clutch_torque = torv::ee::from_host(300.0f);
        d.wheel_gain = {torv::ee::from_host(0.05f), torv::ee::from_host(0.05f)};
        d.diff_initial = {torv::ee::from_host(40.0f), torv::ee::from_host(60.0f)};
        d.diff_accel = {torv::ee::from_host(0.3f), torv::ee::from_host(0.3f)};
        d.diff_decel = {torv::ee::from_host(0.2f), torv::ee::from_host(0.2f)};
        d.down_rpm[0] = 6000;
        car.gear = static_cast<std::uint8_t>(1 + n % 4);
        car.clutch = static_cast<std::uint8_t>(n % 4 == 0 ? 2 : 1);
        car.throttle = torv::ee::from_host(0.2f + 0.8f * t);
        kelv::test::linear_engine(car, torv::ee::from_host(20.0f), torv::ee::from_host(380.0f));
        car.omega = torv::ee::from_host(200.0f + 400.0f * t);
        car.clutch_engine = car.omega;
        car.clutch_wheel = torv::ee::from_host(190.0f + 400.0f * t);
        car.handbrake = torv::ee::F{};
        car.centre_locked = static_cast<std::uint8_t>(n % 3 == 0);
        car.later.ratio = torv::ee::from_host(1.0f);
        car.p.tire_radius = {torv::ee::from_host(0.3f), torv::ee::from_host(0.32f)};
        car.axle_speed = {torv::ee::from_host(20.0f + 60.0f * t), torv::ee::from_host(20.5f + 60.0f * t)};
        for (int i = 0; i < 4; ++i) {
            car.t[i].torque = torv::ee::from_host(-40.0f - 10.0f * static_cast<float>(i));
            car.t[i].brake_torque = torv::ee::F{};
            car.w[i].rim_speed = torv::ee::from_host(6.0f + 18.0f * t + 0.1f * static_cast<float>(i));
        }
        cars.push_back(car);
    }
    return cars;
}

// One axle step a timed call over the cars in turn; skips when the axles moved on fewer
// than 900 of them.
void axle_steps(benchmark::State& state, bool later) {
    std::vector<Car> cars = axle_cars(later);
    const Awd3 awd{};
    Stepless rates;
    rates.values = {torv::ee::from_host(2.0f), torv::ee::from_host(1.0f), torv::ee::from_host(0.5f), torv::ee::from_host(0.5f)};
    const Hybrid none{};
    int moved = 0;
    for (Car car : cars) {
        const auto before = car.axle_speed;
        axle_step(car, awd, rates, none);
        moved += car.axle_speed[0].bits != before[0].bits || car.axle_speed[1].bits != before[1].bits || car.p.d.layout >= 8;
    }
    if (moved < 900) {
        state.SkipWithError(("the axles moved on " + std::to_string(moved) + " cars only").c_str());
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = cars[n++ & 1023u];
        axle_step(car, awd, rates, none);
        benchmark::DoNotOptimize(car.axle_speed);
    }
}

void AxleStepRegional(benchmark::State& state) { axle_steps(state, false); }
BENCHMARK(AxleStepRegional);

void AxleStepLater(benchmark::State& state) { axle_steps(state, true); }
BENCHMARK(AxleStepLater);

void WheelSpeedsFourWheels(benchmark::State& state) {
    std::vector<Car> cars = axle_cars(false);
    int moved = 0;
    for (Car car : cars) {
        const F before = car.w[2].rim_speed;
        wheel_speeds(car);
        moved += car.w[2].rim_speed.bits != before.bits;
    }
    if (moved < 900) {
        state.SkipWithError("the wheels did not move on most cars");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = cars[n++ & 1023u];
        wheel_speeds(car);
        benchmark::DoNotOptimize(car.w);
    }
}
BENCHMARK(WheelSpeedsFourWheels);

// Cars between 1500 and 7000 rpm in gears 1 to 5 of six, half of them turbocharged (one car
// in four with two stages), every tenth with the power cap, their clutches engaged or open,
// driving with the kickdown automatic at varied throttle.
std::vector<Car> engine_cars() {
    using torv::ee::from_host;
    using torv::ee::from_int;
    kelv::test::StepRandom random(4606u);
    std::vector<Car> cars;
    for (int n = 0; n < 1024; ++n) {
        const float t = static_cast<float>(n) / 1024.0f;
        Car car = random.step_car(static_cast<Program>(n % 8));
        car.electric.on = 0;
        auto& e = car.p.e;
        e.rev_limit = 7500;
        e.idle = 800;
        e.torque.n = 8;
        for (int i = 0; i < 8; ++i) {
            e.torque.x[i] = from_int(100 * i);
            e.torque.y[i] = from_int(200 + 20 * i);
        }
        e.power_cap_on = static_cast<std::uint8_t>(n % 10 == 0);
        e.power_cap = from_int(150000);
        e.power_cap_soft = from_host(0.2f);
        const bool turbo = n % 2 == 0;
        e.boost_max = turbo ? from_host(0.9f) : torv::ee::F{};
        e.turbo_peak = {from_host(0.6f), n % 4 == 0 ? from_host(0.3f) : torv::ee::F{}};
        e.turbo_rate = {from_host(6.0f), from_host(3.0f)};
        e.turbo_knee = {4000, 2500};
        e.turbo_shape = {static_cast<std::uint8_t>(n % 3), 1};
        e.turbo_coef = {from_host(1e-7f), from_host(4e-8f)};
        car.turbo_lag = {static_cast<std::int16_t>(1000 + n % 3000), static_cast<std::int16_t>(n % 2000)};
        car.turbo_load = from_host(0.5f + t);
        auto& d = car.p.d;
        d.layout = static_cast<std::uint8_t>(n % 9);
        d.kind = 0;
        d.gears = 6;
        d.up_rpm = 6800;
        d.down_rpm = {2500, 2800, 3000, 3200, 3400, 3600};
        for (int g = 1; g < 8; ++g) {
            d.ratio[g] = from_host(16.0f / static_cast<float>(g + 1));
            d.gear_speed[g] = torv::ee::mul(d.ratio[g], from_host(3.1f));
        }
        d.inv_engine_inertia = from_host(5.0f);
        car.torque_wot = from_host(250.0f + 100.0f * t);
        car.torque_friction = from_host(30.0f);
        car.rpm = static_cast<std::int16_t>(1500 + (n * 37) % 5500);
        car.omega = torv::ee::mul(from_int(car.rpm), from_host(0.10471976f));
        car.gear = static_cast<std::uint8_t>(1 + n % 5);
        car.clutch = static_cast<std::uint8_t>(n % 3 == 0 ? 0 : 1);
        car.throttle = from_host(n % 5 == 0 ? 0.0f : 0.2f + 0.8f * t);
        car.throttle_pedal = car.throttle;
        car.brake_pedal = torv::ee::F{};
        car.speed = from_host(5.0f + 50.0f * t);
        car.control = 0;
        car.driver_kind = 0;
        car.pedal_style = 2;
        car.hold = 0;
        car.shift_lockout = 0;
        car.reverse_req = 0;
        car.shift_req = 0;
        car.later.ratio = from_host(1.0f);
        car.axle_speed = {from_host(10.0f + 60.0f * t), from_host(10.0f + 60.0f * t)};
        cars.push_back(car);
    }
    return cars;
}

void engine_and_gears(Car& car, const Hybrid& none, const GearSettings& settings) {
    benchmark::DoNotOptimize(engine_torque(car, car.throttle));
    engine_speed(car, none);
    gear_step(car, settings);
}

void EngineAndGearsOneCar(benchmark::State& state) {
    std::vector<Car> cars = engine_cars();
    const Hybrid none{};
    const GearSettings settings{0, 5, 5, 5};
    int moved = 0;
    for (Car car : cars) {
        const Car before = car;
        engine_and_gears(car, none, settings);
        moved += car.omega.bits != before.omega.bits || car.gear != before.gear || car.turbo_lag != before.turbo_lag;
    }
    if (moved < 900) {
        state.SkipWithError(("the engine or gear moved on " + std::to_string(moved) + " cars only").c_str());
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = cars[n++ & 1023u];
        engine_and_gears(car, none, settings);
        benchmark::DoNotOptimize(car.omega);
    }
}
BENCHMARK(EngineAndGearsOneCar);

void EngineTorqueTwoStageTurbo(benchmark::State& state) {
    std::vector<Car> cars;
    for (Car& car : engine_cars())
        if (car.p.e.boost_max.bits != 0 && car.p.e.turbo_peak[1].bits != 0) cars.push_back(car);
    int spooled = 0;
    for (Car car : cars) {
        const auto lag = car.turbo_lag;
        engine_torque(car, car.throttle);
        spooled += car.turbo_lag != lag;
    }
    if (cars.size() != 256 || spooled < 200) {
        state.SkipWithError(("the lag moved on " + std::to_string(spooled) + " cars only").c_str());
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = cars[n++ & 255u];
        benchmark::DoNotOptimize(engine_torque(car, car.throttle));
    }
}
BENCHMARK(EngineTorqueTwoStageTurbo);

// Cars driving at 5 to 60 m/s on four loaded wheels with their wear spread over the bands,
// slipping a little forward and sideways, their tyre curves full: four-point load and camber
// curves, eight side-force points, six second-force points, twelve slip points.
struct ChassisCars {
    std::vector<Car> cars;
    PrepInput input;
    Statics statics;
    ChassisCars() {
        using torv::ee::from_host;
        using torv::ee::from_int;
        kelv::test::StepRandom random(30711u);
        auto& wear = input.wear;
        wear = {from_host(-20000.0f), from_host(0.05f), from_host(40000.0f),  from_host(0.1f), from_host(120000.0f),
                from_host(0.3f),      from_host(240000.0f), from_host(0.6f), from_host(0.2f),  from_host(1.0f)};
        input.slipstream.values = {from_host(0.7f), from_host(0.8f), from_host(2.0f), from_host(0.5f)};
        for (int i = 0; i < 9; ++i) input.condition.values[i] = from_host(i == 0 || i == 5 ? -10000.0f : 20000.0f * static_cast<float>(i));
        statics.copied = {5, 5, 2, 2, 40, 60, 30, 20};
        statics.point_count = 8;
        for (int i = 0; i < 8; ++i) {
            statics.speed_points[i] = from_int(10 * i);
            statics.resistance_points[i] = from_host(0.01f + 0.004f * static_cast<float>(i));
        }
        statics.surface_factors.fill(from_host(0.015f));
        for (int n = 0; n < 1024; ++n) {
            const float t = static_cast<float>(n) / 1024.0f;
            Car car = random.step_car(static_cast<Program>(n % 8));
            car.time_scale = from_host(1.0f);
            car.hold = 0;
            car.race_hold = 0;
            car.driver_kind = 0;
            car.x51d = static_cast<std::uint8_t>(n % 3 == 0 ? 200 : 255);
            car.x535 = 0;
            car.speed = from_host(5.0f + 55.0f * t);
            car.slip_target = n % 2 == 0 ? from_host(0.6f) : torv::ee::F{};
            car.slip_filter = from_host(0.3f);
            auto& p = car.p;
            p.drag_coef = from_host(0.35f);
            p.downforce_coef = {from_host(0.1f), from_host(0.15f)};
            p.e.torque.n = 8;
            for (int i = 0; i < 8; ++i) {
                p.e.torque.x[i] = from_int(100 * i);
                p.e.torque.y[i] = from_int(200 + 20 * i);
            }
            p.e.friction = from_host(0.04f);
            car.omega = from_host(100.0f + 600.0f * t);
            car.engine_wear = from_host(30000.0f * t);
            car.oil = from_host(-5000.0f * t);
            p.mass = from_host(1100.0f + 500.0f * t);
            p.inv_mass = torv::ee::div(from_host(1.0f), p.mass);
            p.inv_yaw_inertia = from_host(1.0f / (1500.0f + 1000.0f * t));
            p.wheel_mass = {from_host(18.0f), from_host(22.0f)};
            for (int a = 0; a < 2; ++a) {
                p.width[a] = from_host(0.22f + 0.05f * t);
                p.camber[a] = from_host(-0.01f * static_cast<float>(a + 1));
                p.axle_grip[a] = from_host(1.0f);
                auto& cg = p.camber_grip[a];
                cg.n = 4;
                for (int k = 0; k < 4; ++k) {
                    cg.x[k] = from_host(-0.06f + 0.04f * static_cast<float>(k));
                    cg.y[k] = from_host(0.9f + 0.03f * static_cast<float>(k));
                }
            }
            for (int r = 0; r < 6; ++r) {
                auto& tr = p.tire[r];
                tr.grip = from_host(1.0f + 0.05f * static_cast<float>(r));
                for (int k = 0; k < 16; ++k) tr.mu[k] = from_host(0.8f + 0.01f * static_cast<float>(k));
                tr.mu[11] = from_host(0.5f);
                tr.load_curve.n = 4;
                for (int k = 0; k < 4; ++k) {
                    tr.load_curve.x[k] = from_host(5000.0f * static_cast<float>(k));
                    tr.load_curve.y[k] = from_host(1.2f - 0.1f * static_cast<float>(k));
                }
                tr.curve_a.n = 8;
                for (int k = 0; k < 8; ++k) {
                    tr.curve_a.x[k] = from_host(0.05f * static_cast<float>(k));
                    tr.curve_a.y[k] = from_host(k < 4 ? 0.3f * static_cast<float>(k) : 1.0f - 0.02f * static_cast<float>(k));
                }
                tr.curve_b.n = 6;
                for (int k = 0; k < 6; ++k) {
                    tr.curve_b.x[k] = from_host(0.06f * static_cast<float>(k));
                    tr.curve_b.y[k] = from_host(0.1f * static_cast<float>(k));
                }
                tr.curve_c.n = 12;
                for (int k = 0; k < 12; ++k) {
                    tr.curve_c.x[k] = from_host(-1.0f + 0.18f * static_cast<float>(k));
                    tr.curve_c.y[k] = from_host(std::sin(-1.0f + 0.18f * static_cast<float>(k)));
                    tr.curve_d[k] = from_host(1.1f + 0.01f * static_cast<float>(k));
                }
            }
            for (std::size_t k = 0; k < p.tire_index.size(); ++k) p.tire_index[k] = static_cast<std::uint8_t>((k + n) % 6);
            car.roll = from_host(0.02f * (t - 0.5f));
            car.ground_roll = from_host(0.005f);
            for (int i = 0; i < 4; ++i) {
                auto& w = car.w[i];
                auto& tf = car.t[i];
                w.surface = static_cast<std::uint8_t>((n + i) % 16);
                w.load = from_host(2000.0f + 2500.0f * t + 100.0f * static_cast<float>(i));
                w.wear = from_host(-15000.0f + 250000.0f * t + 3000.0f * static_cast<float>(i));
                w.hub_vx = torv::ee::add(car.speed, from_host(0.3f * static_cast<float>(i)));
                w.hub_vy = from_host(0.5f + 2.0f * (t - 0.5f) + 0.1f * static_cast<float>(i));
                w.steer = from_host(i < 2 ? 0.1f * (t - 0.5f) : 0.0f);
                w.slip_ratio = from_host(0.3f * (t - 0.5f) + 0.01f * static_cast<float>(i));
                w.slip_gain = from_host(0.9f);
                w.flags = static_cast<std::uint8_t>(n % 4 == 0 ? 2 : 0);
                w.rim_speed = torv::ee::add(car.speed, from_host(-0.2f));
                tf.slip_state = static_cast<std::int8_t>(i % 2 == 0 ? 1 : -1);
                tf.slip_sign = 1;
                torv::ee::sin_and_cos(w.steer, tf.steer_sin, tf.steer_cos);
            }
            cars.push_back(car);
        }
    }
};

void chassis_motion(Car& car, const ChassisCars& s) {
    prep(car, s.input);
    rolling_resistance(car, s.statics);
    tyre_curves(car);
    tyre_long_force(car, s.statics);
    tyre_slip_force(car);
    forward_step(car);
    const bool in_air = airborne(car);
    lateral_yaw(car, in_air);
    stop_hold(car, in_air);
}

// Cars whose peak forces, side forces or speed the step changed; the run is skipped below
// 1,000 of 1,024.
template <class Step>
bool moved_most(const ChassisCars& s, Step step) {
    int moved = 0;
    for (const Car& start : s.cars) {
        Car car = start;
        step(car, s);
        bool changed = car.speed.bits != start.speed.bits;
        for (int i = 0; i < 4; ++i)
            changed = changed || car.w[i].peak_force.bits != start.w[i].peak_force.bits ||
                      car.w[i].force_a.bits != start.w[i].force_a.bits;
        moved += changed && !torv::ee::is_zero(car.w[0].peak_force) && !torv::ee::is_zero(car.w[3].slip_dir);
    }
    return moved >= 1000;
}

template <class Step>
void over_chassis_cars(benchmark::State& state, Step step) {
    ChassisCars s;
    if (!moved_most(s, step)) {
        state.SkipWithError("the step did not change the cars' forces or speeds");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = s.cars[n++ & 1023u];
        step(car, s);
        benchmark::DoNotOptimize(car.w[3]);
        benchmark::DoNotOptimize(car.speed);
    }
}

void GripPrepOneCar(benchmark::State& state) {
    over_chassis_cars(state, [](Car& car, const ChassisCars& s) { prep(car, s.input); });
}
BENCHMARK(GripPrepOneCar);

void GripPrepAndChassisMotionOneCar(benchmark::State& state) { over_chassis_cars(state, chassis_motion); }
BENCHMARK(GripPrepAndChassisMotionOneCar);

} // namespace

// The driving cars placed level on the synthetic phase road, spread along and across it,
// with springs, dampers, swing arms, brakes and wear figures of a road car, surface bumps on
// every material, the race's brake heat constants and one random unit for the flaps.
struct PhaseCars {
    ChassisCars chassis;
    torv::course::Road road = torv::course::Road::parse(kelv::test::phase_road());
    CourseGround ground{road};
    SurfaceBumps bumps;
    BrakeHeatConsts heat;
    PitMode mode{1, 0, 0};
    torv::Vu0Random random;
    PhaseCars() {
        using torv::ee::from_host;
        random.init(0.1f);
        for (int s = 0; s < 16; ++s) {
            bumps.scales[s] = from_host(0.004f + 0.0005f * static_cast<float>(s));
            bumps.rates[s] = from_host(0.8f + 0.1f * static_cast<float>(s));
            bumps.bytes_a[s] = static_cast<std::uint8_t>(s % 2);
            bumps.bytes_b[s] = static_cast<std::uint8_t>(s % 3 == 0 ? 1 : 0);
            bumps.soft[s] = s % 4 == 3 ? 1u : 0u;
        }
        heat.values = {from_host(0.0002f), from_host(0.02f), from_host(5.0f), from_host(0.1f)};
        for (std::size_t n = 0; n < chassis.cars.size(); ++n) {
            Car& car = chassis.cars[n];
            const float t = static_cast<float>(n) / 1024.0f;
            const float x = -40.0f + 280.0f * t;
            // Half a metre above the road, which rises by 1 in 100 from a height of 1.5 at x 50.
            car.pos = {from_host(x), from_host(-8.0f + 16.0f * t), from_host(1.5f + 0.01f * x)};
            car.heading = from_host(6.0f * t - 3.0f);
            car.pitch = from_host(0.01f * (t - 0.5f));
            body_axes(car);
            car.ground_up = car.up;
            car.ground_up.z = from_host(0.999f);
            car.inv_dt = from_host(static_cast<float>(car.emulation.steps_per_second));
            car.steer_cmd = from_host(0.3f * (t - 0.5f));
            car.lag_heading = torv::ee::add(car.heading, from_host(0.05f));
            car.lag_pitch = from_host(0.0f);
            car.lag_heading_rate = from_host(0.1f);
            car.lag_heading_acc = car.lag_pitch_rate = torv::ee::F{};
            auto& p = car.p;
            p.dist_front = from_host(1.2f);
            p.dist_rear = from_host(1.4f);
            p.half_track = {from_host(0.75f), from_host(0.74f)};
            p.max_lock = from_host(0.6f);
            p.x54 = from_host(0.3f);
            p.steer_camber = from_host(0.1f);
            p.steer_ratio = {from_host(0.3f), from_host(0.2f)};
            p.long_transfer = from_host(0.1f);
            p.lat_transfer = from_host(200.0f);
            p.xe54 = p.xe58 = from_host(1.0f);
            for (int a = 0; a < 2; ++a) {
                auto& su = p.susp[a];
                su.knee = from_host(0.02f);
                su.bump_limit = from_host(-0.06f);
                su.droop = from_host(0.2f);
                su.offset = from_host(-0.14f);  // the body half a metre up leaves 5 cm of travel
                su.x_static = from_host(0.05f);
                su.k = from_host(30000.0f);
                su.k2 = from_host(500000.0f);
                su.preload = from_host(5000.0f);
                su.bump_t = from_host(0.01f);
                su.bump_o = from_host(50.0f);
                su.bump_g = from_host(3000.0f);
                su.reb_t = from_host(0.02f);
                su.reb_o = from_host(80.0f);
                su.reb_g = from_host(4000.0f);
                su.anti_roll = from_host(200000.0f);
                su.bump_damping = from_host(1000.0f);
                p.tire_radius[a] = from_host(0.31f);
                p.inv_tire_radius[a] = from_host(1.0f / 0.31f);
                p.camber_gain[a] = from_host(-0.5f);
                p.swing_arm[a] = from_host(0.6f);
                p.brake_torque[a] = from_host(3000.0f);
                p.wear_load_offset[a] = from_host(200.0f);
                p.wear_load_gain[a] = from_host(0.5f);
            }
            for (auto& tr : p.tire) tr.wear_rate = from_host(0.001f);
            hub_offsets(car);
            // No segment yet: the first query may answer from any.
            for (auto& g : car.g) g.seg = -1;
            for (int i = 0; i < 4; ++i) {
                auto& w = car.w[i];
                w.speed_ramp = from_host(t);
                w.susp = from_host(0.05f);
                w.brake = from_host(n % 3 == 0 ? 0.6f : 0.0f);
                w.brake_heat = from_host(0.3f * t);
                w.slip_intensity = from_host(0.4f);
                w.flap = from_host(0.1f * static_cast<float>(i) - 0.15f);
                w.spin = car.prev.spin[i] = from_host(static_cast<float>(i));
            }
            // Settled: the dampers start from the coordinates on the road.
            ground_contact(car, ground, bumps, true);
            terrain_factor(car);
            for (int i = 0; i < 4; ++i) car.w[i].susp = car.susp_x[i];
        }
    }
};

void chassis_phase(Car& car, PhaseCars& s) {
    ground_contact(car, s.ground, s.bumps, true);
    terrain_factor(car);
    suspension(car, nullptr);
    view_follow(car);
    wheel_spin(car);
    brake_heat(car, s.heat);
    tire_wear(car, s.chassis.input.wear);
    wear_flags(car, s.chassis.input.wear, s.mode);
    flaps(car, s.random);
}

// The chassis motion, then the body's hub offsets, ground, suspension, attitude, bump nudge
// and ground frame, and the rest of this phase.
void whole_sequence(Car& car, PhaseCars& s) {
    chassis_motion(car, s.chassis);
    brake_heat(car, s.heat);
    hub_offsets(car);
    ground_contact(car, s.ground, s.bumps, true);
    terrain_factor(car);
    suspension(car, nullptr);
    attitude(car, car.heading);
    bump_nudge(car);
    ground_frame(car);
    view_follow(car);
    wheel_spin(car);
    tire_wear(car, s.chassis.input.wear);
    wear_flags(car, s.chassis.input.wear, s.mode);
    flaps(car, s.random);
}

// Runs step on the phase cars in turn after checking that on 960 of the 1,024 every wheel
// finds ground, bears load and turns.
template <class Step>
void over_phase_cars(benchmark::State& state, Step step) {
    PhaseCars s;
    int good = 0;
    for (const Car& start : s.chassis.cars) {
        Car car = start;
        step(car, s);
        bool ok = true;
        for (int i = 0; i < 4; ++i)
            ok = ok && car.g[i].miss == 0 && torv::ee::compare(car.w[i].load, torv::ee::F{}) > 0 &&
                 car.w[i].spin.bits != start.w[i].spin.bits;
        good += ok;
    }
    if (good < 960) {
        state.SkipWithError("the cars did not stand on the road with loaded, turning wheels");
        return;
    }
    // Each timed call starts from a copy of its car (about 6 KB), so that the cars stay on the
    // road however long the run.
    std::size_t n = 0;
    Car car;
    for (auto _ : state) {
        car = s.chassis.cars[n++ & 1023u];
        step(car, s);
        benchmark::DoNotOptimize(car.w);
        benchmark::DoNotOptimize(car.body_force);
    }
}

void CarCopy(benchmark::State& state) {
    PhaseCars s;
    std::size_t n = 0;
    Car car;
    for (auto _ : state) {
        car = s.chassis.cars[n++ & 1023u];
        benchmark::DoNotOptimize(car);
    }
}
BENCHMARK(CarCopy);

void GroundContactOneCar(benchmark::State& state) {
    PhaseCars s;
    int answered = 0;
    for (Car car : s.chassis.cars) {
        ground_contact(car, s.ground, s.bumps, true);
        answered += car.g[0].miss == 0 && car.g[3].miss == 0 && !torv::ee::is_zero(car.w[2].bump);
    }
    if (answered < 1000) {
        state.SkipWithError("the road did not answer the wheels");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        Car& car = s.chassis.cars[n++ & 1023u];
        benchmark::DoNotOptimize(ground_contact(car, s.ground, s.bumps, true));
        benchmark::DoNotOptimize(car.w);
    }
}
BENCHMARK(GroundContactOneCar);

void ChassisPhaseOneCar(benchmark::State& state) {
    over_phase_cars(state, [](Car& car, PhaseCars& s) {
        // The wheels' rim speeds from the car's speed, as the dynamics phase leaves them.
        for (auto& w : car.w) w.rim_speed = car.speed;
        chassis_phase(car, s);
    });
}
BENCHMARK(ChassisPhaseOneCar);

void ChassisMotionBodyAndPhaseOneCar(benchmark::State& state) {
    over_phase_cars(state, [](Car& car, PhaseCars& s) { whole_sequence(car, s); });
}
BENCHMARK(ChassisMotionBodyAndPhaseOneCar);

// The whole per-car tick of a race (the first half with the dynamics and brake heat, the
// race's collision step, the chassis step, tyre wear, pit flags and flaps) over 1,024 cars
// made by the parameter converter, 128 of each release, spread along and across the phase
// road and driven at varied throttles and steering; each has already driven 60 to 119 ticks
// from its launch at 0.3 throttle (so they run at varied speeds) and is checked to have moved
// on the road with every wheel on the ground. One car a timed call; the cars run on, and one that nears the road's end or
// edge starts again from its place.
struct TickCars {
    static constexpr int kPerRelease = 128;
    std::vector<std::unique_ptr<kelv::test::PhaseRoadRace>> races;
    std::vector<Car> cars, starts;
    std::vector<kelv::test::PhaseControls> controls;
    int moved = 0;
    TickCars() {
        using torv::ee::from_host;
        for (int r = 0; r < 8; ++r) {
            kelv::test::DriveCar made = kelv::test::drive_car(static_cast<Program>(r), true);
            kelv::test::phase_road_tables(made.inputs);
            races.push_back(std::make_unique<kelv::test::PhaseRoadRace>(made.inputs));
            for (int k = 0; k < kPerRelease; ++k) {
                const float t = static_cast<float>(k) / static_cast<float>(kPerRelease);
                Car car = made.car;
                kelv::test::place_on_phase_road(car, -40.0f + 160.0f * t, -8.0f + 16.0f * static_cast<float>((k * 37) % 128) / 128.0f);
                races.back()->enter(car, k);
                const kelv::test::PhaseControls c{from_host(0.2f + 0.1f * t), F{}, from_host(0.02f * (t - 0.5f))};
                const kelv::test::PhaseControls launch{from_host(0.3f), F{}, c.steer};
                const F x0 = car.pos.x;
                for (int n = 0; n < 60 + k % 60; ++n) races.back()->tick(car, launch, k);
                bool ok = torv::ee::compare(car.pos.x, torv::ee::add(x0, from_host(0.05f))) > 0;
                for (const auto& g : car.g) ok = ok && g.miss == 0;
                moved += ok;
                cars.push_back(car);
                starts.push_back(car);
                controls.push_back(c);
            }
        }
    }
};

void WholeTickOneCar(benchmark::State& state) {
    TickCars s;
    if (s.moved != 1024) {
        state.SkipWithError(("only " + std::to_string(s.moved) + " of 1,024 cars moved on the road").c_str());
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t i = n++ & 1023u;
        Car& car = s.cars[i];
        const int slot = static_cast<int>(i % TickCars::kPerRelease);
        s.races[i / TickCars::kPerRelease]->tick(car, s.controls[i], slot);
        benchmark::DoNotOptimize(car.w);
        benchmark::DoNotOptimize(car.pos);
        if (torv::ee::to_host(car.pos.x) > kelv::test::kPhaseRoadX1 - 20.0f ||
            std::fabs(torv::ee::to_host(car.pos.y)) > kelv::test::kPhaseRoadZ1 - 2.0f) {
            state.PauseTiming();
            car = s.starts[i];
            state.ResumeTiming();
        }
    }
}
BENCHMARK(WholeTickOneCar);
