// Cost of the console float operations: the multiplier's fast path, its exact products (which
// the truncation test cannot decide) and its bit-level model, the division and square-root
// caches on hits and misses, and the console sine and cosine with and without their caches (and
// evaluated operation by operation), and sincos. Host* beside them is the host operation on the
// same operands. The independent-operand loops (over_pairs) show throughput, where the loop's
// own cost (BM_LoopBaseline) hides the host operation; compare with the host on the *Chain
// benchmarks, which measure latency on both sides.
// FastPathShare reports how often each fast path decides on uniformly random operands of
// ordinary size, for division by whether the dividend's mantissa is the smaller.

#include "engine/base/ee_each.h"
#include "engine/base/ee_float.h"
#include "engine/base/ee_math.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace torv::ee;

constexpr std::size_t kPool = 1 << 16;

// Patterns with ordinary exponents (fields 64 to 191) and random signs and mantissas.
std::vector<F> random_operands(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<F> out(n);
    for (auto& f : out) f = static_cast<std::uint32_t>((rng() & 0x807FFFFFu) | (64 + rng() % 128) << 23);
    return out;
}

std::vector<F> random_angles(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> angle(-10.0f, 10.0f);
    std::vector<F> out(n);
    for (auto& f : out) f = from_host(angle(rng));
    return out;
}

// Angles that occupy distinct slots of the sine and cosine caches, so they all stay cached.
std::vector<F> cached_angles(std::size_t n, std::uint64_t seed) {
    std::vector<F> out;
    bool used[256] = {};
    for (F f : random_angles(64 * n, seed)) {
        const std::uint32_t slot = (f.bits * 0x9E3779B1u) >> 24;
        if (used[slot] || out.size() == n) continue;
        used[slot] = true;
        out.push_back(f);
    }
    return out;
}

template <typename Fn>
void over_pairs(benchmark::State& state, const std::vector<F>& a, const std::vector<F>& b, Fn fn) {
    std::size_t i = 0;
    const std::size_t mask = a.size() - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(a[i], b[i]));
        i = (i + 1) & mask;
    }
    state.SetItemsProcessed(state.iterations());
}

// The loop's own cost (two loads, an xor, the store that keeps the result), to read the
// figures below against.
void BM_LoopBaseline(benchmark::State& state) {
    const auto a = random_operands(kPool, 1), b = random_operands(kPool, 2);
    over_pairs(state, a, b, [](F p, F q) { return F(p.bits ^ q.bits); });
}
BENCHMARK(BM_LoopBaseline);

float host(F f) { return std::bit_cast<float>(f.bits); }
F bits(float f) { return std::bit_cast<std::uint32_t>(f); }

void BM_HostAdd(benchmark::State& state) {
    const auto a = random_operands(kPool, 7), b = random_operands(kPool, 8);
    over_pairs(state, a, b, [](F p, F q) { return bits(host(p) + host(q)); });
}
BENCHMARK(BM_HostAdd);

void BM_HostSub(benchmark::State& state) {
    const auto a = random_operands(kPool, 7), b = random_operands(kPool, 8);
    over_pairs(state, a, b, [](F p, F q) { return bits(host(p) - host(q)); });
}
BENCHMARK(BM_HostSub);

void BM_HostMul(benchmark::State& state) {
    const auto a = random_operands(kPool, 5), b = random_operands(kPool, 6);
    over_pairs(state, a, b, [](F p, F q) { return bits(host(p) * host(q)); });
}
BENCHMARK(BM_HostMul);

void BM_HostDiv(benchmark::State& state) {
    const auto a = random_operands(1 << 20, 11), b = random_operands(1 << 20, 12);
    over_pairs(state, a, b, [](F p, F q) { return bits(host(p) / host(q)); });
}
BENCHMARK(BM_HostDiv);

void BM_HostSqrt(benchmark::State& state) {
    const auto a = random_operands(1 << 20, 16);
    over_pairs(state, a, a, [](F p, F) { return bits(std::sqrt(std::fabs(host(p)))); });
}
BENCHMARK(BM_HostSqrt);

void BM_HostSinf(benchmark::State& state) {
    const auto a = random_angles(kPool, 18);
    over_pairs(state, a, a, [](F p, F) { return bits(std::sin(host(p))); });
}
BENCHMARK(BM_HostSinf);

// Latency: each result feeds the next operation, as in a formula. The next first operand is
// the last result with its mantissa mixed with a random one and its exponent set to 1's, so a
// chain never leaves the ordinary range and every step waits on the one before; the mixing
// costs the same on both sides, and BM_ChainLoop (the chain with an xor for the operation)
// shows it. Read the console operations against their Host*Chain beside them.
std::uint32_t mix(std::uint32_t last, std::uint32_t m) { return ((last ^ m) & 0x807FFFFFu) | 0x3F800000u; }

template <typename Fn>
void over_chain(benchmark::State& state, const std::vector<F>& b, Fn fn) {
    const auto m = random_operands(b.size(), 99);
    const std::size_t mask = b.size() - 1;
    std::uint32_t x = 0x3F800000u;
    std::size_t i = 0;
    for (auto _ : state) {
        x = F(fn(F(mix(x, m[i].bits)), b[i])).bits;
        i = (i + 1) & mask;
    }
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(state.iterations());
}

void BM_ChainLoop(benchmark::State& state) {
    over_chain(state, random_operands(4096, 28), [](F p, F q) { return F(p.bits ^ q.bits); });
}
BENCHMARK(BM_ChainLoop);

void BM_AddChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 28), [](F p, F q) { return add(p, q); });
}
BENCHMARK(BM_AddChain);

void BM_HostAddChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 28), [](F p, F q) { return bits(host(p) + host(q)); });
}
BENCHMARK(BM_HostAddChain);

void BM_SubChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 29), [](F p, F q) { return sub(p, q); });
}
BENCHMARK(BM_SubChain);

void BM_HostSubChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 29), [](F p, F q) { return bits(host(p) - host(q)); });
}
BENCHMARK(BM_HostSubChain);

void BM_MulChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 27), [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulChain);

void BM_HostMulChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 27), [](F p, F q) { return bits(host(p) * host(q)); });
}
BENCHMARK(BM_HostMulChain);

// Division and root with a cold cache: a fresh random mantissa each step.
void BM_DivChain(benchmark::State& state) {
    over_chain(state, random_operands(1 << 16, 30), [](F p, F q) { return div(p, q); });
}
BENCHMARK(BM_DivChain);

void BM_HostDivChain(benchmark::State& state) {
    over_chain(state, random_operands(1 << 16, 30), [](F p, F q) { return bits(host(p) / host(q)); });
}
BENCHMARK(BM_HostDivChain);

void BM_SqrtChain(benchmark::State& state) {
    over_chain(state, random_operands(1 << 16, 31), [](F p, F) { return sqrt(p); });
}
BENCHMARK(BM_SqrtChain);

void BM_HostSqrtChain(benchmark::State& state) {
    over_chain(state, random_operands(1 << 16, 31), [](F p, F) { return bits(std::sqrt(host(p))); });
}
BENCHMARK(BM_HostSqrtChain);

void BM_SinUncachedChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 32), [](F p, F) { return sin_uncached(p); });
}
BENCHMARK(BM_SinUncachedChain);

void BM_HostSinfChain(benchmark::State& state) {
    over_chain(state, random_operands(4096, 32), [](F p, F) { return bits(std::sin(host(p))); });
}
BENCHMARK(BM_HostSinfChain);

void BM_MulFastPath(benchmark::State& state) {
    std::vector<F> a, b;
    const auto x = random_operands(2 * kPool, 1), y = random_operands(2 * kPool, 2);
    for (std::size_t i = 0; i < x.size() && a.size() < kPool; ++i) {
        if (!model::mul_fast(x[i], y[i])) continue;
        a.push_back(x[i]);
        b.push_back(y[i]);
    }
    over_pairs(state, a, b, [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulFastPath);

void BM_MulBitLevelModel(benchmark::State& state) {
    const auto a = random_operands(kPool, 3), b = random_operands(kPool, 4);
    over_pairs(state, a, b, [](F p, F q) { return model::mul(p, q); });
}
BENCHMARK(BM_MulBitLevelModel);

// Exact products, which the truncation test cannot decide: a random first operand by a second
// with few mantissa bits (0.5, 0.75, 4, 3, 10 and the like), the same two the other way round,
// and whole numbers from 1 to 4096 on both sides, as vertex coordinates give.
std::vector<F> few_bit_operands(std::size_t n, std::uint64_t seed) {
    static const std::uint32_t kValues[] = {0x3F000000u, 0x3F400000u, 0x40800000u, 0x40400000u, 0x41200000u, 0xBF000000u, 0x3E800000u, 0x42C80000u};
    std::mt19937_64 rng(seed);
    std::vector<F> out(n);
    for (auto& f : out) f = kValues[rng() % 8];
    return out;
}

std::vector<F> whole_numbers(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<F> out(n);
    for (auto& f : out) f = from_int(static_cast<std::int32_t>(1 + rng() % 4096) * ((rng() & 1) ? 1 : -1));
    return out;
}

void BM_MulExactBySimpleSecond(benchmark::State& state) {
    const auto a = random_operands(kPool, 40), b = few_bit_operands(kPool, 41);
    over_pairs(state, a, b, [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulExactBySimpleSecond);

void BM_MulExactBySimpleFirst(benchmark::State& state) {
    const auto a = few_bit_operands(kPool, 42), b = random_operands(kPool, 43);
    over_pairs(state, a, b, [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulExactBySimpleFirst);

void BM_MulExactWholeNumbers(benchmark::State& state) {
    const auto a = whole_numbers(kPool, 44), b = whole_numbers(kPool, 45);
    over_pairs(state, a, b, [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulExactWholeNumbers);

// The operand pairs of mul that leave the fast path, random otherwise.
void BM_MulOffTheFastPath(benchmark::State& state) {
    std::vector<F> a, b;
    const auto x = random_operands(64 * kPool, 46), y = random_operands(64 * kPool, 47);
    for (std::size_t i = 0; i < x.size() && a.size() < 4096; ++i) {
        if (model::mul_fast(x[i], y[i])) continue;
        a.push_back(x[i]);
        b.push_back(y[i]);
    }
    over_pairs(state, a, b, [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulOffTheFastPath);

void BM_MulRandomOperands(benchmark::State& state) {
    const auto a = random_operands(kPool, 5), b = random_operands(kPool, 6);
    over_pairs(state, a, b, [](F p, F q) { return mul(p, q); });
}
BENCHMARK(BM_MulRandomOperands);

void BM_Add(benchmark::State& state) {
    const auto a = random_operands(kPool, 7), b = random_operands(kPool, 8);
    over_pairs(state, a, b, [](F p, F q) { return add(p, q); });
}
BENCHMARK(BM_Add);

void BM_Sub(benchmark::State& state) {
    const auto a = random_operands(kPool, 7), b = random_operands(kPool, 8);
    over_pairs(state, a, b, [](F p, F q) { return sub(p, q); });
}
BENCHMARK(BM_Sub);

// A few operand pairs in distinct cache slots, so they all stay cached.
void BM_DivCacheHit(benchmark::State& state) {
    const auto x = random_operands(4096, 9), y = random_operands(4096, 10);
    std::vector<F> a, b;
    bool used[1024] = {};
    for (std::size_t i = 0; i < x.size() && a.size() < 64; ++i) {
        const std::uint32_t slot = (((y[i].bits & 0x7FFFFFu) * 0x9E3779B1u) >> 22) ^ (x[i].bits & 0x3FFu);
        if (used[slot]) continue;
        used[slot] = true;
        a.push_back(x[i]);
        b.push_back(y[i]);
    }
    for (std::size_t i = 0; i < a.size(); ++i) benchmark::DoNotOptimize(div(a[i], b[i]));
    over_pairs(state, a, b, [](F p, F q) { return div(p, q); });
}
BENCHMARK(BM_DivCacheHit);

// Far more distinct mantissa pairs than cache entries: nearly every call misses.
void BM_DivCacheMiss(benchmark::State& state) {
    const auto a = random_operands(1 << 20, 11), b = random_operands(1 << 20, 12);
    over_pairs(state, a, b, [](F p, F q) { return div(p, q); });
}
BENCHMARK(BM_DivCacheMiss);

void BM_DivBitLevelModel(benchmark::State& state) {
    const auto a = random_operands(kPool, 13), b = random_operands(kPool, 14);
    over_pairs(state, a, b, [](F p, F q) { return model::div(p, q); });
}
BENCHMARK(BM_DivBitLevelModel);

void BM_SqrtCacheHit(benchmark::State& state) {
    std::vector<F> a;
    bool used[1024] = {};
    for (F x : random_operands(4096, 15)) {
        const std::uint32_t slot = (((x.bits & 0xFFFFFFu) ^ 0x800000u) * 0x9E3779B1u) >> 22;
        if (used[slot] || a.size() == 64) continue;
        used[slot] = true;
        a.push_back(x);
    }
    for (F x : a) benchmark::DoNotOptimize(sqrt(x));
    over_pairs(state, a, a, [](F p, F) { return sqrt(p); });
}
BENCHMARK(BM_SqrtCacheHit);

void BM_SqrtCacheMiss(benchmark::State& state) {
    const auto a = random_operands(1 << 20, 16);
    over_pairs(state, a, a, [](F p, F) { return sqrt(p); });
}
BENCHMARK(BM_SqrtCacheMiss);

void BM_SqrtBitLevelModel(benchmark::State& state) {
    const auto a = random_operands(kPool, 17);
    over_pairs(state, a, a, [](F p, F) { return model::sqrt(p); });
}
BENCHMARK(BM_SqrtBitLevelModel);

void BM_SinUncached(benchmark::State& state) {
    const auto a = random_angles(kPool, 18);
    over_pairs(state, a, a, [](F p, F) { return sin_uncached(p); });
}
BENCHMARK(BM_SinUncached);

void BM_CosUncached(benchmark::State& state) {
    const auto a = random_angles(kPool, 19);
    over_pairs(state, a, a, [](F p, F) { return cos_uncached(p); });
}
BENCHMARK(BM_CosUncached);

// The same angles operation by operation, without the shortcuts of the uncached forms.
void BM_SinStepwise(benchmark::State& state) {
    const auto a = random_angles(kPool, 18);
    over_pairs(state, a, a, [](F p, F) { return model::sin_uncached(p); });
}
BENCHMARK(BM_SinStepwise);

void BM_CosStepwise(benchmark::State& state) {
    const auto a = random_angles(kPool, 19);
    over_pairs(state, a, a, [](F p, F) { return model::cos_uncached(p); });
}
BENCHMARK(BM_CosStepwise);

// A few angles asked again and again, as a car's angles are within one step.
void BM_SinCached(benchmark::State& state) {
    const auto a = cached_angles(16, 20);
    over_pairs(state, a, a, [](F p, F) { return sin(p); });
}
BENCHMARK(BM_SinCached);

void BM_CosCached(benchmark::State& state) {
    const auto a = cached_angles(16, 21);
    over_pairs(state, a, a, [](F p, F) { return cos(p); });
}
BENCHMARK(BM_CosCached);

void BM_Sincos(benchmark::State& state) {
    const auto a = random_angles(kPool, 22);
    over_pairs(state, a, a, [](F p, F) {
        F s, c;
        sincos(p, s, c);
        return c;
    });
}
BENCHMARK(BM_Sincos);

void BM_Atan2(benchmark::State& state) {
    const auto a = random_angles(kPool, 23), b = random_angles(kPool, 24);
    over_pairs(state, a, b, [](F p, F q) { return atan2(p, q); });
}
BENCHMARK(BM_Atan2);

void BM_FastPathShare(benchmark::State& state) {
    const auto a = random_operands(1 << 20, 25), b = random_operands(1 << 20, 26);
    double mul_fast = 0, div_fast = 0, sqrt_fast = 0, div_lt = 0, div_lt_fast = 0;
    for (auto _ : state) {
        mul_fast = div_fast = sqrt_fast = div_lt = div_lt_fast = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            mul_fast += model::mul_fast(a[i], b[i]);
            const bool fast = model::div_fast(a[i], b[i]);
            div_fast += fast;
            const bool lt = (a[i].bits & 0x7FFFFFu) < (b[i].bits & 0x7FFFFFu);
            div_lt += lt;
            div_lt_fast += lt && fast;
            sqrt_fast += model::sqrt_fast(a[i]);
        }
    }
    const double n = static_cast<double>(a.size());
    state.counters["mul_fast_share"] = mul_fast / n;
    state.counters["div_fast_share"] = div_fast / n;
    state.counters["div_fast_share_x_lt_y"] = div_lt_fast / div_lt;
    state.counters["div_fast_share_x_ge_y"] = (div_fast - div_lt_fast) / (n - div_lt);
    state.counters["sqrt_fast_share"] = sqrt_fast / n;
}
BENCHMARK(BM_FastPathShare)->Iterations(1)->Unit(benchmark::kMillisecond);

// A car's four wheels' quotients of one formula, fresh every step (the pool's pairs miss the
// cache): one at a time, and as one batch of pairs.
void BM_DivFourWheels(benchmark::State& state) {
    const auto a = random_operands(kPool, 41), b = random_operands(kPool, 42);
    std::size_t i = 0;
    F out[4];
    for (auto _ : state) {
        for (std::size_t k = 0; k < 4; ++k) out[k] = div(a[i + k], b[i + k]);
        benchmark::DoNotOptimize(out);
        i = (i + 4) & (kPool - 1);
    }
    state.SetItemsProcessed(4 * state.iterations());
}
BENCHMARK(BM_DivFourWheels);

void BM_DivPairsFourWheels(benchmark::State& state) {
    const auto a = random_operands(kPool, 41), b = random_operands(kPool, 42);
    std::size_t i = 0;
    F out[4];
    for (auto _ : state) {
        div_pairs(a.data() + i, b.data() + i, out, 4);
        benchmark::DoNotOptimize(out);
        i = (i + 4) & (kPool - 1);
    }
    state.SetItemsProcessed(4 * state.iterations());
}
BENCHMARK(BM_DivPairsFourWheels);

} // namespace
