// Cost of the earlier game's program tables at a race start: every typed reader as the
// session's race inputs call them (the division caches warm after the first iteration), and
// copying a ProgramData. The exact car's image copies and comparison, and the float rules'
// selection against the console float calls they select, over the same operands.

#include "engine/base/bytes.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/code_index.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/table_sites.h"

#include "engine/base/ee_math.h"
#include "engine/base/log.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

using namespace torv::sim::exact;
using Table = ProgramData::Table;

// A synthetic set as a race session fills it: the common tables poked with varied bytes and
// the optional tables of the short edition present.
ProgramData race_data() {
    // Starts from the synthetic set, then gives each table its full size, so no reader meets an
    // absent or short table. The seed and the formula are fixed, so repeated runs measure the same
    // bytes.
    ProgramData pd = ProgramData::synthetic(torv::sim::Program::ombrel_third_asia);
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        pd.tables[t].bytes.resize(ProgramData::size_of(static_cast<Table>(t)));
        // Values run from 1 to 251 and are never zero. For table 2, byte 10: 370 + 22 = 392, 392 %
        // 251 = 141, stored as 142.
        for (std::size_t i = 0; i < pd.tables[t].bytes.size(); ++i)
            pd.tables[t].bytes[i] = static_cast<std::uint8_t>(1 + (i * 37 + t * 11) % 251);
    }
    // Has to follow the loop, which overwrites every byte of every table.
    pd.poke(Table::static_block, 11, 8);
    return pd;
}

// One iteration is a single call of each of the eleven readers, so the reported time is their sum.
// The tables are built outside the timed loop.
void RaceReaders(benchmark::State& state) {
    const ProgramData pd = race_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(statics(pd));
        benchmark::DoNotOptimize(surface_bumps(pd));
        benchmark::DoNotOptimize(slipstream(pd));
        benchmark::DoNotOptimize(condition(pd));
        benchmark::DoNotOptimize(aid_tunables(pd, 2));
        benchmark::DoNotOptimize(brake_heat_consts(pd));
        benchmark::DoNotOptimize(steer_feel(pd));
        benchmark::DoNotOptimize(effect_tables(pd));
        benchmark::DoNotOptimize(sound_scales(pd));
        benchmark::DoNotOptimize(kind7_ride(pd));
        benchmark::DoNotOptimize(pad_constants(pd));
    }
}
BENCHMARK(RaceReaders);

// Isolates the share that effect_tables has in RaceReaders, over the same bytes.
void EffectTablesAlone(benchmark::State& state) {
    const ProgramData pd = race_data();
    for (auto _ : state) benchmark::DoNotOptimize(effect_tables(pd));
}
BENCHMARK(EffectTablesAlone);

void CopyProgramData(benchmark::State& state) {
    const ProgramData pd = race_data();
    for (auto _ : state) {
        // The copy is constructed and destroyed inside the loop, so freeing its tables is timed
        // along with allocating and filling them.
        ProgramData copy = pd;
        benchmark::DoNotOptimize(copy.tables[0].bytes.data());
    }
}
BENCHMARK(CopyProgramData);

// A 4 MiB image of code-like words: a return every 64 words through 3 MiB, loads from
// program addresses, then 1 MiB of data.
std::vector<std::uint8_t> code_image() {
    std::vector<std::uint8_t> image(4u << 20);
    // A fixed start value makes the image identical on each call. The generator wraps modulo 2^32
    // and steps once per word, even where the word is then replaced by an instruction.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < image.size() / 4; ++i) {
        x = x * 1103515245u + 12345u;
        std::uint32_t w = x;
        if (i < (3u << 18)) {
            // Index 63 of each 64 is 7 modulo 8, so a return never displaces a lui or lw, and each
            // lw directly follows the lui that sets its base register.
            if (i % 64 == 63) w = CodeIndex::kReturn;
            else if (i % 8 == 0) w = 0x3C020000u | (0x10 + (x >> 28)); // lui $2, program page
            else if (i % 8 == 1) w = 0x8C430000u | (x >> 16);          // lw $3, off($2)
        }
        torv::put_le32_at(image, 4 * i, w);
    }
    return image;
}

void CodeIndex4MiB(benchmark::State& state) {
    const auto image = code_image();
    for (auto _ : state) {
        const CodeIndex index(image, 0x100000, 0x100000, {.mix_loaded_data = true});
        benchmark::DoNotOptimize(index.words.data());
    }
}
BENCHMARK(CodeIndex4MiB)->Unit(benchmark::kMillisecond);

// 94 table sites and 264 rule sites, as many as the programs' own lists, over the image.
void Load4MiB(benchmark::State& state) {
    const auto image = code_image();
    // Needed only to compute the signatures below. The timed call receives the raw image, not this
    // index.
    const CodeIndex index(image, 0x100000, 0x100000, {.mix_loaded_data = true});
    std::vector<TableSite> tables;
    std::vector<RuleSite> rules;
    for (int i = 0; i < 94; ++i) {
        // Multiplication comes before the remainder, and the 128 words held back leave room for
        // the longest window, 40 words. Site 0 starts at word 6208, a multiple of 64, which is
        // just after a return.
        const std::uint32_t at = 64u * 97 * static_cast<std::uint32_t>(i + 1) % static_cast<std::uint32_t>(index.words.size() - 128);
        const auto sig = code_signature(std::span(index.words).subspan(at, 40));
        tables.push_back({static_cast<std::uint8_t>(i % 29), sig, 40, 0, 1, 0x07, 0});
    }
    for (int i = 0; i < 264; ++i) {
        const std::uint32_t at = 64u * 89 * static_cast<std::uint32_t>(i + 1) % static_cast<std::uint32_t>(index.words.size() - 128);
        // The count 30 must equal the length the signature was taken over, as 40 does for the
        // table sites.
        rules.push_back({static_cast<std::uint8_t>(i % 70), code_signature(std::span(index.words).subspan(at, 30)), 30,
                         0x07, 255});
    }
    torv::log_set_level(torv::LogLevel::Error);
    for (auto _ : state) benchmark::DoNotOptimize(load_tables(image, 0x100000, 0x100000, tables, rules).known);
}
BENCHMARK(Load4MiB)->Unit(benchmark::kMillisecond);

// The fixed seed gives every car benchmark the same bytes, and fields can receive arbitrary bit
// patterns.
std::vector<std::uint8_t> car_image() {
    std::mt19937 rng(45);
    std::vector<std::uint8_t> image(kImageSize);
    for (auto& b : image) b = static_cast<std::uint8_t>(rng());
    return image;
}

void LoadImage(benchmark::State& state) {
    const auto image = car_image();
    Car car{};
    for (auto _ : state) {
        // The same car is overwritten each time. Exposing its address and then clobbering memory
        // stops the compiler from dropping the stores as dead.
        load_image(car, image);
        benchmark::DoNotOptimize(&car);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LoadImage);

void StoreImage(benchmark::State& state) {
    Car car{};
    load_image(car, car_image());
    std::vector<std::uint8_t> image(kImageSize);
    for (auto _ : state) {
        // The destination is sized before the loop, so its allocation is not timed.
        store_image(car, image);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StoreImage);

void FirstDifferenceEqual(benchmark::State& state) {
    Car a{};
    load_image(a, car_image());
    // An identical copy gives the comparison no difference to stop at, so this is its longest
    // path.
    const Car b = a;
    for (auto _ : state) benchmark::DoNotOptimize(first_difference(a, b));
}
BENCHMARK(FirstDifferenceEqual);

// 1,024 ordinary operands: fields 100 to 154, both signs.
std::vector<torv::ee::F> float_operands(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<torv::ee::F> out(1024);
    // The mask keeps the sign and the 23 fraction bits, and the field is then put in between.
    // Field 100 means a magnitude from 2^-27 and 154 one below 2^28, so zeros, denormals and the
    // top exponent never occur.
    for (auto& f : out) f = (rng() & 0x807FFFFFu) | (100u + rng() % 55) << 23;
    return out;
}

std::vector<torv::ee::D> double_operands(unsigned seed) {
    std::vector<torv::ee::D> out;
    for (torv::ee::F f : float_operands(seed)) out.push_back(torv::ee::widen(f));
    return out;
}

// Shared by the Rule benchmarks and Atan2Release7, and taken from the same program that race_data
// uses.
const torv::sim::Behaviour kFourth = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);

// Taking the operation as a template parameter lets it be inlined, so both halves of a Rule and
// Direct pair run in the same loop over the same operands.
template <class Op>
void over_pairs(benchmark::State& state, Op op) {
    const auto xs = double_operands(1), ys = double_operands(2);
    for (auto _ : state)
        for (std::size_t i = 0; i < xs.size(); ++i) benchmark::DoNotOptimize(op(xs[i], ys[i]));
    // One iteration covers 1,024 operations, so the time per iteration is for the whole batch; the
    // item rate is the figure per operation.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * xs.size()));
}

// Each Rule benchmark picks its arithmetic through kFourth, while its Direct partner names
// finite_chop outright. The gap between the two is the cost of selection.
void MulRule(benchmark::State& s) { over_pairs(s, [](auto x, auto y) { return mul(kFourth, x, y); }); }
void MulDirect(benchmark::State& s) { over_pairs(s, [](auto x, auto y) { return torv::ee::mul(x, y, torv::ee::Fp::finite_chop); }); }
void AddRule(benchmark::State& s) { over_pairs(s, [](auto x, auto y) { return add(kFourth, x, y); }); }
void AddDirect(benchmark::State& s) { over_pairs(s, [](auto x, auto y) { return torv::ee::add(x, y, torv::ee::Fp::finite_chop); }); }
void NarrowRule(benchmark::State& s) { over_pairs(s, [](auto x, auto) { return narrow(kFourth, x); }); }
void NarrowDirect(benchmark::State& s) { over_pairs(s, [](auto x, auto) { return torv::ee::narrow(x, torv::ee::Fp::finite_chop); }); }
BENCHMARK(MulRule);
BENCHMARK(MulDirect);
BENCHMARK(AddRule);
BENCHMARK(AddDirect);
BENCHMARK(NarrowRule);
BENCHMARK(NarrowDirect);

// Works on single floats rather than widened ones, and passes y before x, the argument order of
// atan2.
template <class Op>
void over_angles(benchmark::State& state, Op op) {
    const auto ys = float_operands(3), xs = float_operands(4);
    for (auto _ : state)
        for (std::size_t i = 0; i < xs.size(); ++i) benchmark::DoNotOptimize(op(ys[i], xs[i]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * xs.size()));
}

void Atan2Release7(benchmark::State& s) { over_angles(s, [](auto y, auto x) { return atan2(kFourth, y, x); }); }
// A baseline for cost, not for equal results: the quotient loses the quadrant, since -1 / -1 and 1
// / 1 are both 1. The operands are never zero, so the division is always by a nonzero x.
void AtanOfQuotient(benchmark::State& s) {
    over_angles(s, [](auto y, auto x) { return torv::ee::atan(torv::ee::div(y, x)); });
}
BENCHMARK(Atan2Release7);
BENCHMARK(AtanOfQuotient);

} // namespace

// The bisection lookup on a 24-point curve: one x again and again, then 1,024 distinct xs
// (the console division's cache misses).
namespace {

void LookupBisect24(benchmark::State& state) {
    std::array<torv::ee::F, 24> xs{}, ys{};
    for (int k = 0; k < 24; ++k) {
        // Knots rise evenly from 0 to 8050, giving the bisection a sorted axis.
        xs[k] = torv::ee::from_host(static_cast<float>(k * 350));
        // The heights go up and down between 100 and 259.5. For k = 1, 37 % 23 = 14, so the height
        // is 201.5.
        ys[k] = torv::ee::from_host(100.0f + static_cast<float>((k * 37) % 23) * 7.25f);
    }
    const int distinct = static_cast<int>(state.range(0));
    std::vector<torv::ee::F> probes(distinct);
    std::mt19937 rng(24);
    // Probes lie from 0 to just under 8000, below the last knot at 8050, so each lookup falls
    // within the curve.
    for (auto& p : probes) p = torv::ee::from_host(static_cast<float>(rng() % 8000000) / 1000.0f);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(torv::sim::exact::lookup_bisect(24, xs.data(), ys.data(), probes[i]));
        // Cycles through the probes without a division in the timed loop. With a single probe, i
        // returns to 0 every time.
        if (++i == probes.size()) i = 0;
    }
}
BENCHMARK(LookupBisect24)->Arg(1)->Arg(1024);

} // namespace
