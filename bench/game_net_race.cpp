// Remote cars of an online race over turbo cars on the field ring: one snapshot received and
// applied (one re-simulated step), a Past saved (a snapshot and a copy of a car's saved
// state), and a frame of five remote cars each re-simulating 30 steps and predicting 24,
// each beside the physics steps it holds (one-car steps timed alone).

#include "engine/net/snapshot.h"
#include "game/net/car_snapshot.h"
#include "game/net/net_field.h"
#include "game/net/remote_car.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/net_ring.h"

#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <span>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using torv::net::CarSnapshot;

// Car `car` of a ring, stepped `every` steps between snapshots.
std::vector<CarSnapshot> snapshots(kelv::test::NetRing& ring, std::size_t car, int count, int every) {
    std::vector<CarSnapshot> out;
    const auto entry = kelv::net::car_entry(*ring.session, car, false, false);
    torv::net::PadInput input;
    input.throttle = 1500;
    for (int k = 1; k <= count; ++k) {
        ring.step(every);
        out.push_back(kelv::net::make_snapshot(*ring.session, car, entry, static_cast<std::uint32_t>(k),
                                               static_cast<std::int32_t>(k * every * 50), 0, &input, 1));
    }
    return out;
}

// Physics steps of a one-car copy driven as a remote car is, by a pad input of the stream's.
void one_car_steps(benchmark::State& state) {
    kelv::test::NetRing ring(2);
    std::unique_ptr<kelv::sim::Session> solo = ring.session->solo(1);
    solo->set_posed(0, false);
    torv::net::PadInput pad;
    pad.throttle = 1500;
    std::array<std::uint8_t, 32> record{};
    const kelv::race::CarInput input = kelv::net::driver_input(
        pad, kelv::net::car_entry(*solo, 0, false, false), kelv::net::car_motion(*solo, 0), record, false);
    const std::span<const kelv::race::CarInput> inputs(&input, 1);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (int k = 0; k < n; ++k) solo->step_once(inputs);
    if (solo->step_count == 0) throw std::runtime_error("no steps ran");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(one_car_steps)->Arg(2)->Arg(270)->Unit(benchmark::kMicrosecond);

// A snapshot one step after the confirmed state: the step predicted up to it, then restore,
// one step re-simulated, the motion forced and a Past saved (two physics steps).
void receive_snapshot(benchmark::State& state) {
    kelv::test::NetRing ring(2);
    const std::vector<CarSnapshot> stream = snapshots(ring, 1, 2000, 1);
    kelv::net::RemoteCar car;
    std::size_t next = 0;
    auto fresh = [&] {
        car = kelv::net::RemoteCar{};
        car.attach(ring.session->solo(1));
        car.receive(stream[0], stream[0].tick);
        next = 1;
    };
    fresh();
    for (auto _ : state) {
        if (next == stream.size()) {
            state.PauseTiming();
            fresh();
            state.ResumeTiming();
        }
        const CarSnapshot& s = stream[next++];
        car.receive(s, s.tick);
    }
    if (car.base_tick() != stream[next - 1].tick || car.received() != next) throw std::runtime_error("not applied");
}
BENCHMARK(receive_snapshot)->Unit(benchmark::kMicrosecond);

// What a Past holds: the snapshot and a shared copy of the car's saved state, the oldest of
// 180 dropped.
void save_past(benchmark::State& state) {
    kelv::test::NetRing ring(2);
    kelv::sim::Session::Memory memory;
    ring.session->save(1, memory);
    const CarSnapshot s = snapshots(ring, 1, 1, 1)[0];
    struct Past {
        CarSnapshot snapshot;
        std::shared_ptr<const kelv::sim::Session::Memory> memory;
    };
    std::deque<Past> pasts;
    for (auto _ : state) {
        pasts.push_back({s, std::make_shared<const kelv::sim::Session::Memory>(memory)});
        if (pasts.size() > 180) pasts.pop_front();
        benchmark::DoNotOptimize(pasts.back().memory.get());
    }
    if (pasts.empty() || pasts.back().memory->car.pos.x.bits != memory.car.pos.x.bits) throw std::runtime_error("no copy");
}
BENCHMARK(save_past)->Unit(benchmark::kNanosecond);

constexpr std::size_t kCars = 6;

// Car i's snapshots every 30 steps of the sender's ring, 60 of them.
std::vector<std::vector<CarSnapshot>> every_half_second() {
    kelv::test::NetRing sender(kCars);
    std::vector<std::vector<CarSnapshot>> streams(kCars);
    for (int round = 0; round < 60; ++round)
        for (std::size_t i = 1; i < kCars; ++i) {
            std::vector<CarSnapshot> one = snapshots(sender, i, 1, i == 1 ? 30 : 0);
            one[0].counter = static_cast<std::uint32_t>(round + 1);
            one[0].tick = (round + 1) * 1500;
            streams[i].push_back(one[0]);
        }
    return streams;
}

// The physics of a frame of five remote cars alone: each car's one-car copy forced onto its
// last snapshot, 30 steps with the new snapshot's input and 24 with it held.
void five_cars_physics_alone(benchmark::State& state) {
    const auto streams = every_half_second();
    kelv::test::NetRing ring(kCars);
    std::vector<std::unique_ptr<kelv::sim::Session>> solos(kCars);
    for (std::size_t i = 1; i < kCars; ++i) {
        solos[i] = ring.session->solo(i);
        solos[i]->set_posed(0, false);
    }
    std::size_t round = 1;
    std::array<std::uint8_t, 32> record{};
    for (auto _ : state) {
        if (round == streams[1].size()) round = 1;
        for (std::size_t i = 1; i < kCars; ++i) {
            const CarSnapshot& s = streams[i][round];
            kelv::net::put_motion(*solos[i], 0, streams[i][round - 1].motion);
            for (int k = 0; k < 54; ++k) {
                const kelv::race::CarInput in = kelv::net::driver_input(s.inputs[0], s.entry, s.motion, record, k == 29);
                solos[i]->step_once(std::span<const kelv::race::CarInput>(&in, 1));
            }
        }
        ++round;
    }
    if (solos[1]->step_count == 0) throw std::runtime_error("no steps ran");
}
BENCHMARK(five_cars_physics_alone)->Unit(benchmark::kMicrosecond);

// Five remote cars, each receiving a snapshot 30 steps after its confirmed state and then
// predicted 24 steps on: 270 physics steps a frame.
void five_remote_cars_frame(benchmark::State& state) {
    const auto streams = every_half_second();
    kelv::test::NetRing ring(kCars);
    std::unique_ptr<kelv::net::NetField> field;
    std::size_t round = 0;
    auto fresh = [&] {
        field = std::make_unique<kelv::net::NetField>(*ring.session, std::vector<kelv::net::NetField::CarInfo>(kCars));
        for (std::size_t i = 1; i < kCars; ++i) field->receive(i, streams[i][0], streams[i][0].tick);
        round = 1;
    };
    fresh();
    std::uint64_t steps = 0;
    for (auto _ : state) {
        if (round == streams[1].size()) {
            state.PauseTiming();
            fresh();
            state.ResumeTiming();
        }
        const std::int64_t tick = streams[1][round].tick;
        for (std::size_t i = 1; i < kCars; ++i) field->receive(i, streams[i][round], tick);
        field->before_step(tick + 1150);
        ++round;
        ++steps;
    }
    for (std::size_t i = 1; i < kCars; ++i)
        if (field->cars[i].remote.predicted_tick() != field->cars[i].remote.base_tick() + 1200)
            throw std::runtime_error("the prediction did not run 24 steps");
    state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}
BENCHMARK(five_remote_cars_frame)->Unit(benchmark::kMicrosecond);

} // namespace
