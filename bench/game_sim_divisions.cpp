// The race step's fresh divisions: how many one car's step makes, how the divider resolves
// them, and what the step's own quotients cost one at a time against the batch entries' lanes
// (batches of 4 and 8, as the four wheels of one or two cars would give them). The operands
// are recorded from the running race: this program's link sends the game libraries' calls of
// the divider's miss path and of rsqrt through the recorders below (game_sim_divisions.cmake).
// Every timed quotient starts with its result-cache entry cleared, as a fresh one finds it;
// BM_StepDivisionsClearOnly times the clearing alone.

#include "bench/sim_race_fixture.h"
#include "engine/base/ee_each.h"
#include "engine/base/ee_float.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using torv::ee::F;

struct Division {
    F a, b;
};

// Set while a step is recorded.
std::vector<Division>* g_recording = nullptr;

// Whether div(a, b) finds neither a special case nor its cached result, as a miss does.
bool fresh(F a, F b) {
    const std::uint32_t ea = torv::ee::exponent_field(a), eb = torv::ee::exponent_field(b);
    const std::uint32_t ma = a.bits & 0x7FFFFFu, mb = b.bits & 0x7FFFFFu;
    const int e = static_cast<int>(ea) - static_cast<int>(eb) + 127 - (ma < mb ? 1 : 0);
    if (ea == 0 || eb == 0 || static_cast<unsigned>(e - 1) >= 255u) return false;
    const std::uint64_t key = mb | static_cast<std::uint64_t>(ma >> 10) << 23 | torv::ee::detail::kCacheKeyMark;
    return (torv::ee::detail::div_entry(ma, mb).load(std::memory_order_relaxed) >> 23) != key;
}

void clear_entry(F a, F b) {
    torv::ee::detail::div_entry(a.bits & 0x7FFFFFu, b.bits & 0x7FFFFFu).store(0, std::memory_order_relaxed);
}

} // namespace

std::uint32_t real_div_miss(F a, F b, std::atomic<std::uint64_t>& entry, std::uint64_t key) __asm__(
    "__real__ZN4torv2ee6detail8div_missENS0_1FES2_RSt6atomicImEm");
std::uint32_t recorded_div_miss(F a, F b, std::atomic<std::uint64_t>& entry, std::uint64_t key) __asm__(
    "__wrap__ZN4torv2ee6detail8div_missENS0_1FES2_RSt6atomicImEm");
F real_rsqrt(F a, F b, torv::ee::Flags* flags) __asm__("__real__ZN4torv2ee5rsqrtENS0_1FES1_PNS0_5FlagsE");
F recorded_rsqrt(F a, F b, torv::ee::Flags* flags) __asm__("__wrap__ZN4torv2ee5rsqrtENS0_1FES1_PNS0_5FlagsE");

std::uint32_t recorded_div_miss(F a, F b, std::atomic<std::uint64_t>& entry, std::uint64_t key) {
    if (g_recording) g_recording->push_back({a, b});
    return real_div_miss(a, b, entry, key);
}

// rsqrt divides inside the float library, past the miss path's wrapper.
F recorded_rsqrt(F a, F b, torv::ee::Flags* flags) {
    if (g_recording) {
        const F root = torv::ee::sqrt(b);
        if (fresh(a, root)) g_recording->push_back({a, root});
    }
    return real_rsqrt(a, b, flags);
}

namespace {

constexpr int kSteps = kelv::bench::DrivingSession::kRestart;

struct Recording {
    std::vector<Division> divisions;
    std::size_t car_steps = 0;
    std::string failure;
};

// One restart period of a field race of `cars` cars after one period of warming up (the
// progress check), every fresh division in step order.
const Recording& recording(std::size_t cars) {
    static std::map<std::size_t, Recording> made;
    auto [at, added] = made.try_emplace(cars);
    Recording& r = at->second;
    if (!added) return r;
    kelv::bench::FieldDrivingRace race(cars);
    r.failure = race.check();
    if (!r.failure.empty()) return r;
    r.divisions.reserve(static_cast<std::size_t>(kSteps) * cars * 256);
    g_recording = &r.divisions;
    for (int k = 0; k < kSteps; ++k) race.step();
    g_recording = nullptr;
    r.car_steps = static_cast<std::size_t>(kSteps) * cars;
    if (r.divisions.empty()) r.failure = "no division recorded: with shared libraries the divider's calls pass by the recorders";
    return r;
}

// The recorded step's figures: fresh divisions a car-step, the shares integer division decides
// at once (the rest go through the windowed divider model, which the lanes run), and the
// share with the dividend's mantissa below the divisor's.
void BM_StepFreshDivisions(benchmark::State& state) {
    const Recording& r = recording(static_cast<std::size_t>(state.range(0)));
    if (!r.failure.empty()) return state.SkipWithError(r.failure.c_str());
    double decided = 0, below = 0;
    for (auto _ : state) {
        decided = below = 0;
        for (const Division& d : r.divisions) {
            decided += torv::ee::model::div_fast(d.a, d.b) ? 1 : 0;
            below += (d.a.bits & 0x7FFFFFu) < (d.b.bits & 0x7FFFFFu) ? 1 : 0;
        }
    }
    const double n = static_cast<double>(r.divisions.size());
    state.counters["per_car_step"] = n / static_cast<double>(r.car_steps);
    state.counters["windowed_per_car_step"] = (n - decided) / static_cast<double>(r.car_steps);
    state.counters["integer_share"] = decided / n;
    state.counters["ma_below_mb_share"] = below / n;
}
BENCHMARK(BM_StepFreshDivisions)->Arg(1)->Arg(16)->Iterations(1);

// The recorded quotients one at a time through div, the step's own scalar path.
void BM_StepDivisionsScalar(benchmark::State& state) {
    const Recording& r = recording(static_cast<std::size_t>(state.range(0)));
    if (!r.failure.empty()) return state.SkipWithError(r.failure.c_str());
    for (auto _ : state) {
        for (const Division& d : r.divisions) {
            clear_entry(d.a, d.b);
            benchmark::DoNotOptimize(torv::ee::div(d.a, d.b));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.divisions.size()));
}
BENCHMARK(BM_StepDivisionsScalar)->Arg(1)->Arg(16);

// The same quotients in step order, `batch` at a time through div_pairs (the family's entry
// with a divisor for each lane).
void BM_StepDivisionsPairs(benchmark::State& state) {
    const Recording& r = recording(static_cast<std::size_t>(state.range(0)));
    if (!r.failure.empty()) return state.SkipWithError(r.failure.c_str());
    const auto batch = static_cast<std::size_t>(state.range(1));
    const std::size_t n = r.divisions.size() / batch * batch;
    std::vector<F> a(n), b(n), out(batch);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = r.divisions[i].a;
        b[i] = r.divisions[i].b;
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; i += batch) {
            for (std::size_t j = i; j < i + batch; ++j) clear_entry(a[j], b[j]);
            torv::ee::div_pairs(&a[i], &b[i], out.data(), batch);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_StepDivisionsPairs)->Args({1, 4})->Args({1, 8})->Args({16, 4})->Args({16, 8});

// The recorded dividends `batch` at a time through div_each, each batch over the divisor of its
// first quotient (the step's divisors differ from lane to lane, so these are other quotients
// of the same operand mix).
void BM_StepDivisionsEach(benchmark::State& state) {
    const Recording& r = recording(static_cast<std::size_t>(state.range(0)));
    if (!r.failure.empty()) return state.SkipWithError(r.failure.c_str());
    const auto batch = static_cast<std::size_t>(state.range(1));
    const std::size_t n = r.divisions.size() / batch * batch;
    std::vector<F> a(n), b(n), out(batch);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = r.divisions[i].a;
        b[i] = r.divisions[i / batch * batch].b;
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; i += batch) {
            for (std::size_t j = i; j < i + batch; ++j) clear_entry(a[j], b[j]);
            torv::ee::div_each(&a[i], b[i], out.data(), batch);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_StepDivisionsEach)->Args({1, 4})->Args({1, 8})->Args({16, 4})->Args({16, 8});

void BM_StepDivisionsClearOnly(benchmark::State& state) {
    const Recording& r = recording(static_cast<std::size_t>(state.range(0)));
    if (!r.failure.empty()) return state.SkipWithError(r.failure.c_str());
    for (auto _ : state) {
        for (const Division& d : r.divisions) clear_entry(d.a, d.b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.divisions.size()));
}
BENCHMARK(BM_StepDivisionsClearOnly)->Arg(1)->Arg(16);

} // namespace
