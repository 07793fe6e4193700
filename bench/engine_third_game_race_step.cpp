// The exact field's player step for 32 cars with the race's own step seamed out: the pad
// frames, the recording, the before-step notes, impulses, every car's presented state and
// telemetry, and the crossings of a step in which every car crosses a timing line. The
// "allocations" counter is what the timed steps allocated in all.

#include "tests/support/exact_step_field.h"
#include "bench/allocation_count.h"
#include "engine/base/log.h"

#include <benchmark/benchmark.h>

namespace {

using torv::ee::from_host;

constexpr int kSteps = 20000;

void BM_ExactPlayerStep32(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn); // the step's timing line every 600 steps
    kelv::test::StepField s(32);
    for (int i = 0; i < 32; ++i) s.car(i).laps = 1;
    s.script([](torv::sim::exact::ExactRace& r) {
        r.hits.assign({{0, 0, 0, from_host(0.1f)}, {5, 1, 0, from_host(0.01f)}});
        r.events.clear();
        for (int i = 0; i < 32; ++i) {
            torv::sim::exact::RaceEvent e;
            e.kind = 12;
            e.car = i;
            r.events.push_back(e);
        }
        r.flow.clock += 50;
    });
    torv::sim::ControlInputs inputs;
    inputs.throttle = 0.8f;
    for (int k = 0; k < 10; ++k) s.step(inputs);
    for (auto& list : s.field->record->pads) list.reserve(list.size() + kSteps + 1); // the recording's own growth
    const long long before = allocation_count();
    for (auto _ : state) {
        s.step(inputs);
        benchmark::DoNotOptimize(s.field->crossings.data());
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    if (s.field->crossings.size() != 32) state.SkipWithError("every car should cross a timing line");
}
BENCHMARK(BM_ExactPlayerStep32)->Unit(benchmark::kMicrosecond)->Iterations(kSteps);

} // namespace
