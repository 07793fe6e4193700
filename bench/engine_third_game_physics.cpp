// Cost of the hybrid drive's steps on one car per call: the front motors' whole step, the
// rear motor's torque with the demand it starts from, and one charge of the store. Each
// iteration puts back the few fields the steps write, so that every call does the same work;
// the result is checked before timing.

#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_front_motors.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"

#include "tests/support/hybrid_cars.h"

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

} // namespace
