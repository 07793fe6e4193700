// Cost of the hybrid drive's steps on one car per call: the front motors' whole step, the
// rear motor's torque with the demand it starts from, and one charge of the store. Each
// iteration puts back the few fields the steps write, so that every call does the same work;
// the result is checked before timing.
//
// The body steps: the body axes on angles never seen before (cold sine caches), alone and
// from two threads at once (the caches are shared words), and the attitude, bump nudge and
// ground frame of one car together.
//
// The car step's first operations over 1,024 varied cars, one car a call: all of the
// driveline, steering, hub, bookkeeping and slip operations, and the brakes and clutch with
// the wheel steering alone. The cars run on from step to step (their totals and clutch states
// move on), as in a race.
//
// The wheel net torques with the torque vectoring of cars without the hybrid drive, over
// 1,024 cars with an active rear differential inside the vectoring window.

#include "engine/base/ee_math.h"
#include "engine/third_game_physics/attitude.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_front_motors.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/wheel_torques.h"

#include "tests/support/body_cars.h"
#include "tests/support/hybrid_cars.h"
#include "tests/support/step_cars.h"

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace torv::sim::exact;
using torv::sim::Program;

struct Setup {
    Hybrid h = kelv::test::hybrid_settings_of(Program::ombrel_second_v200);
    Car car = kelv::test::hybrid_car_driving(Program::ombrel_second_v200, h);
    EngineStandIn engine;

    Setup() {
        engine.count = 2;
        engine.throttle = {0u, 0x3F800000u};
        engine.torque = {0u, torv::ee::from_host(300.0f)};
        use_engine_stand_in(&engine);
    }
    ~Setup() { use_engine_stand_in(nullptr); }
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
// the axes' time that the console sine and its shared caches take.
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
    SuspensionStandIn suspension;
    use_suspension_stand_in(&suspension);
    Car start = kelv::test::body_car_on_slope(Program::ombrel_second_v200, 60, suspension);
    body_axes(start);
    ground_frame(start);
    const torv::ee::F target = torv::ee::from_host(1.25f);
    Car check = start;
    attitude(check, target);
    bump_nudge(check);
    ground_frame(check);
    if (check.pos.z.bits == start.pos.z.bits || check.roll.bits == start.roll.bits || check.bump_mask != 0x55) {
        state.SkipWithError("the bump nudge did not lift and roll the body");
        use_suspension_stand_in(nullptr);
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
    use_suspension_stand_in(nullptr);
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

} // namespace
