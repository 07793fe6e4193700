// Speed of the program tables: Program::b on table bytes (no lock, no allocation), the code
// index over 4 MiB of code, and the table check by code signatures over it.

#include "bench/allocation_count.h"
#include "bench/sim_race_fixture.h"
#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "game/program/program.h"
#include "game/program/program_code.h"
#include "tests/support/program_fixtures.h"

#include "game/program/program_tables_forelap.h"
#include "game/sim/record/spec.h"
#include "game/sim/layout.h"
#include "game/sim/snapshot.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/convert_fixtures.h"
#include "game/sim/convert.h"
#include "game/sim/convert_stages.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/steer_command.h"
#include "game/sim/rules/steering.h"
#include "game/sim/rules/input_records.h"
#include "engine/sim/exact/lookup.h"
#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/record_build.h"
#include "game/sim/session.h"
#include "game/sim/engine_figures.h"
#include "game/sim/showroom.h"
#include "game/sim/ai/opponent_equipment.h"
#include "game/sim/stock.h"
#include "tests/support/course_files.h"
#include "tests/support/pad_tables_fixtures.h"
#include "tests/support/driving_car.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/race_progress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <random>
#include <vector>

namespace {

using kelv::sim::ForelapProgram;
using kelv::sim::Program;
using kelv::sim::ProgramCode;

// Times the race simulation from single table reads and lookups up to whole sessions of many cars.
// A fixture or rig struct prepares the state, the work is often run once to load tables or to
// prove that it takes the intended path, and the loop then repeats the call on varied or restored
// input. Costly worlds such as the code image and the large road are function-local statics, built
// on first use and shared by later benchmarks through const references. Allocation figures are
// differences of allocation_count() taken around the work, reported either as a total or as an
// average per round. Several benchmarks have a twin in host floats or plain copies, so the two
// times are meant to be read as a ratio.
constexpr std::uint32_t kBase = 0x100000;

// 4 MiB of code: routines of varied instructions, each ending in a return, so that the
// whole image is indexed.
const std::vector<std::uint8_t>& code_image() {
    // The lambda runs on the first call and its result is kept for the rest of the process. The
    // fixed seed matters: mt19937 gives the same sequence everywhere, so runs on different
    // machines index the same image.
    static const std::vector<std::uint8_t> image = [] {
        std::mt19937 random(17);
        std::vector<std::uint8_t> out;
        out.reserve(4 << 20);
        auto put = [&](std::uint32_t w) {
            torv::put_u32(out, w);
        };
        // A round writes nine words, 36 bytes. The loop stops once 4 MiB less 64 bytes is reached,
        // so the last routine ends at most 35 bytes past that mark and the image stays inside the
        // reserved 4 MiB without a reallocation.
        while (out.size() < (4u << 20) - 64) {
            // One draw supplies all the varied fields of a routine. Both register numbers come out
            // between 4 and 7, from different bits of the draw, so they vary independently of each
            // other.
            const std::uint32_t r = random();
            const std::uint32_t rt = 4 + r % 4, rs = 4 + (r >> 4) % 4;
            put(15u << 26 | rt << 16 | (0x20 + (r >> 8) % 0x60));       // lui of main memory
            // The opcode sits in the top six bits, then the base register and the target register,
            // here 2. Masking with 0xFFFC clears the low two bits, which keeps the load's offset a
            // multiple of four.
            put(35u << 26 | rs << 21 | 2u << 16 | ((r >> 12) & 0xFFFC)); // lw
            put(9u << 26 | rt << 21 | rt << 16 | (r & 0xFFFF));           // addiu
            put(rs << 21 | rt << 16 | 5u << 11 | 0x21);                   // addu
            put(3u << 26 | (r & 0x3FFFFFF));                              // jal
            // An empty word for the delay slot, which the processor executes before the jump above
            // it takes effect. The return below has one too.
            put(0);
            // An arbitrary word in the middle of a routine, so the index also meets bit patterns
            // that the fixed templates above do not produce.
            put(random());
            put(0x03E00008);
            put(0);
        }
        return out;
    }();
    return image;
}

void BM_ProgramReadTableByte(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    const Program program =
        Program::from_core(kelv::test::fake_release_image(kelv::sim::Release::us, 0, 1), false, kelv::test::fake_spec());
    // The addresses are drawn before timing. A table is picked first and a byte within it second,
    // so a byte of a short table comes up more often than one of a long table. The remainder by
    // the table's size needs tables that are not empty.
    std::vector<std::uint32_t> addresses;
    std::mt19937 random(3);
    for (int i = 0; i < 1024; ++i) {
        const auto& t = program.store().tables[random() % program.store().tables.size()];
        addresses.push_back(static_cast<std::uint32_t>(t.address + random() % t.bytes.size()));
    }
    long long allocations = 0;
    unsigned sum = 0;
    for (auto _ : state) {
        // The counter is read around the whole batch of 1,024 reads, not around one read, so its
        // own cost is spread thin enough to leave the time per read meaningful.
        const long long before = allocation_count();
        for (std::uint32_t a : addresses) sum += program.b(a);
        allocations += allocation_count() - before;
    }
    // The sum is handed to the library after the loop; without a use of it the compiler could drop
    // the reads altogether.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(addresses.size()));
    // A rate turned upside down is time per read: the total number of reads is divided by the
    // seconds and then inverted. The library prints the result in seconds with a unit prefix, so a
    // few nanoseconds show as a small number followed by n.
    state.counters["ns_per_read"] = benchmark::Counter(
        static_cast<double>(state.iterations() * addresses.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ProgramReadTableByte);

void BM_ProgramCode4MiB(benchmark::State& state) {
    const auto& image = code_image();
    for (auto _ : state) {
        // The index is built in the constructor, so a new object is made in each round. Taking the
        // last prefix entry gives the optimizer a use of the finished index.
        const ProgramCode code(image, kBase);
        benchmark::DoNotOptimize(code.prefix.back());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(image.size()));
}
BENCHMARK(BM_ProgramCode4MiB)->Unit(benchmark::kMillisecond);

// Runs the table check over the same image as the index benchmark, so the two times can be set
// against each other: the check has the indexed code to go through and the tables to look for.
void BM_CheckTablesByRoutines4MiB(benchmark::State& state) {
    const auto& image = code_image();
    for (auto _ : state) {
        const auto check = kelv::sim::check_tables(image, kBase, true);
        benchmark::DoNotOptimize(check.rows.size());
    }
}
BENCHMARK(BM_CheckTablesByRoutines4MiB)->Unit(benchmark::kMillisecond);

void BM_ForelapLocate4MiB(benchmark::State& state) {
    std::vector<std::uint8_t> image(4u << 20);
    // A small generator in 32-bit unsigned arithmetic, which wraps without harm, fills the image
    // with the same words on each run.
    std::uint32_t x = 99;
    for (std::size_t i = 0; i < image.size() / 4; ++i) {
        x = x * 1103515245u + 12345u;
        // The last word of each 64 is a return, so the 1,048,576 words fall into 16,384 stretches
        // of 256 bytes. Without returns the image would hold no routine ends for the search to
        // work from.
        const std::uint32_t w = i % 64 == 63 ? 0x03E00008u : x;
        torv::put_le32_at(image, 4 * i, w);
    }
    for (auto _ : state) benchmark::DoNotOptimize(ForelapProgram::locate(image, 0x100000).recognized);
}
BENCHMARK(BM_ForelapLocate4MiB)->Unit(benchmark::kMillisecond);

// The fully equipped test car over the in-memory database, its tables loaded by a first
// build: about 35 row lookups, the rest integer work on 1,536 bytes.
void BM_BuildSpecFullCar(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    kelv::test::PartDb db;
    const kelv::sim::Equipment car = kelv::test::full_car(db);
    const Program program = kelv::test::spec_program(kelv::test::full_car_program_bytes(),
                                                     {true, false, kelv::sim::Release::europe});
    kelv::sim::Spec spec;
    // This first build is outside the timing and has the same arguments as the timed ones, so what
    // the database loads on first use is not charged to the loop.
    kelv::sim::build_spec(db.db(), program, car, 0, spec);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        kelv::sim::build_spec(db.db(), program, car, 0, spec);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(spec.bytes.data());
    }
    // kAvgIterations divides the sum by the number of rounds, so the figure reads as allocations
    // per build whatever the length of the run.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuildSpecFullCar)->Unit(benchmark::kMicrosecond);

void BM_AidSwitches(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    const Program program = kelv::test::spec_program({{0x620E09, 2}, {0x620E0B, 1}, {0x6224A8, 1}});
    kelv::sim::Spec spec;
    spec.set8(kelv::sim::spec_at::asm_flags, 0x79);
    spec.set8(kelv::sim::spec_at::tcs_on, 1);
    unsigned bits = 0;
    // With both aids wanted the call changes nothing, so one Spec serves every round.
    for (auto _ : state) {
        bits += kelv::sim::aid_switches(spec, program, true, true, false, false);
        benchmark::DoNotOptimize(spec.bytes.data());
    }
    // The returned bits are summed and used once here, which keeps the calls alive without a
    // second sink inside so short a loop.
    benchmark::DoNotOptimize(bits);
}
BENCHMARK(BM_AidSwitches);

// One image byte's place: a bounds test and one read of the built table.
void BM_LayoutPlace(benchmark::State& state) {
    std::uint32_t offset = 0;
    std::uint32_t sum = 0;
    (void)kelv::sim::layout::place(0);
    for (auto _ : state) {
        const kelv::sim::layout::Place at = kelv::sim::layout::place(offset);
        sum += at.offset;
        // The mask works because 8,192 is a power of two: offset 8,191 is followed by 0 without a
        // division or a branch in the timed loop.
        offset = (offset + 1) & 8191; // past the image's end too
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LayoutPlace);

// A whole 4,256-byte snapshot: 1,519 element visits and 195 members, with no allocation.
void BM_LoadCarRecord(benchmark::State& state) {
    // The record is placed on the heap, being large for a stack frame, and is loaded over again in
    // each round.
    auto record = std::make_unique<kelv::sim::Record>();
    std::vector<std::uint8_t> image(kelv::sim::kSnapshotSize);
    // As 37 is odd, the bytes pass through all 256 values before they repeat: 0, 37, 74, 111, 148,
    // 185, 222, then 3 after wrapping. The loader thus sees varied fields and not a blank image.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        kelv::sim::load_car_record(*record, image);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(record.get());
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadCarRecord)->Unit(benchmark::kMicrosecond);

// The reverse direction of the benchmark above, from a freshly made record into an image sized by
// the same constant. The image is made once and overwritten, so the counted allocations are those
// of the store itself.
void BM_StoreCarRecord(benchmark::State& state) {
    const auto record = std::make_unique<kelv::sim::Record>();
    std::vector<std::uint8_t> image(kelv::sim::kSnapshotSize);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        kelv::sim::store_car_record(*record, image);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoreCarRecord)->Unit(benchmark::kMicrosecond);

// Conversion: the block's lookups on a 12-point curve, with one x (its divisions hit the
// result cache) and over 1,024 distinct x values (they miss); tyre records for six records.
kelv::sim::ParamBlock twelve_point_curve() {
    kelv::sim::ParamBlock block;
    block.set_address(kelv::sim::param::kAddress);
    // Speeds and torques as the engine stage forms them (rpm x pi/30, newton metres x 9.8).
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Engine speeds run from 1,000 to 6,500 rpm in steps of 500. Twelve four-byte values fill
        // bytes 320 to 367 here and 416 to 463 on the next line, so the two lists do not overlap.
        block.set_f(320 + 4 * i, torv::ee::from_int(static_cast<std::int32_t>(1000 + 500 * i)) * torv::ee::F{0x3DD6774Eu});
        // The torque rises and falls again: 150 at the first point, 192 at the seventh and eighth,
        // 172 at the last. The unsigned subtraction does not wrap, because 13 times i stays above
        // i squared for i below 13.
        block.set_f(416 + 4 * i, torv::ee::from_int(static_cast<std::int32_t>(150 + 13 * i - i * i)) * torv::ee::F{0x411CCCCCu});
    }
    // Records how many points the curve has. The number must agree with the loop above, since a
    // larger one would make a lookup read slots that were not filled.
    block.set_curve(kelv::sim::param::e_torque, 12);
    return block;
}

// The search is a template argument, so both benchmarks share one loop and one set of inputs, and
// the compiler knows the called function in each of them. A further search can be added by
// registering it, provided its signature is the same.
template <torv::ee::F (*Lookup)(const kelv::sim::ParamBlock&, std::uint32_t, torv::ee::F)>
void BM_Lookup(benchmark::State& state) {
    const kelv::sim::ParamBlock block = twelve_point_curve();
    std::vector<torv::ee::F> xs(state.range(0));
    std::mt19937 random(5);
    // Speeds are drawn from 1,000 to 6,999 rpm while the curve ends at 6,500, so about one draw in
    // twelve lies beyond the last point and the searches meet that case as well. The fixed seed
    // gives both searches the same list.
    for (auto& x : xs) x = torv::ee::from_int(static_cast<std::int32_t>(random() % 6000 + 1000)) * torv::ee::F{0x3DD6774Eu};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Lookup(block, 308, xs[i]));
        // The wrap is a comparison and not a remainder, which would add an integer division to a
        // loop that times a very short call.
        if (++i == xs.size()) i = 0;
    }
}
BENCHMARK(BM_Lookup<kelv::sim::conversion::lookup_bisect>)->Name("BM_LookupBisect")->Arg(1)->Arg(1024);
BENCHMARK(BM_Lookup<kelv::sim::conversion::lookup_scan>)->Name("BM_LookupScan")->Arg(1)->Arg(1024);

void BM_TireRecordsSix(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    const Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    kelv::sim::ParamBlock block;
    block.set_address(kelv::sim::param::kAddress);
    for (auto _ : state) {
        // The call takes the Spec as something it may write to, so each round starts from a fresh
        // copy and cannot inherit changes. The copy is part of the measured time.
        kelv::sim::Spec copy = spec;
        kelv::sim::conversion::tire_records(copy, program, block, 3);
        benchmark::DoNotOptimize(block.bytes.data());
    }
}
BENCHMARK(BM_TireRecordsSix)->Unit(benchmark::kMicrosecond);

void BM_ConvertTurboCar(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    const Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    // A three-point speed table and a worn engine, so both searches and the condition run.
    kelv::sim::rules::Tables tables{};
    tables.aero.reference = torv::ee::F{0x3F99999Au};
    tables.road.count = 3;
    tables.road.curve_speed = {torv::ee::F{}, torv::ee::F{0x41A00000u}, torv::ee::F{0x42C80000u}};
    tables.road.curve_factor = {torv::ee::F{0x3C23D70Au}, torv::ee::F{0x3C75C28Fu}, torv::ee::F{0x3D4CCCCDu}};
    tables.road.surface_coef[0] = torv::ee::F{0x3F800000u};
    const std::array<std::uint8_t, 32> condition = {0, 0, 0, 0, 0x00, 0x24, 0x74, 0x49, 0x00, 0x24, 0x74, 0x4A};
    kelv::sim::ConvertIn in{};
    in.car_globals[3] = 30;
    // The conversion is given a pointer to this local array, so the array has to stay in scope for
    // the whole loop. Its unnamed bytes are zero by aggregate initialization.
    in.condition = &condition;
    long long allocations = 0;
    for (auto _ : state) {
        // A fresh block in each round keeps one conversion from reading what the last one left. It
        // is made before the allocation count is read, so it weighs on the time but not on the
        // allocation figure.
        kelv::sim::ParamBlock block;
        block.set_address(kelv::sim::param::kAddress);
        const long long before = allocation_count();
        kelv::sim::convert(spec, program, tables, in, block, nullptr);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(block.bytes.data());
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConvertTurboCar)->Unit(benchmark::kMicrosecond);

// The soft power limit as the searches call it: the turbo car's converted block with a power
// cap, torques from its curve at 1,024 distinct engine speeds, scaled so that 0 keeps below
// the bend, 1 reaches into it and 2 passes the cap.
void BM_PowerCapped(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    const Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    kelv::sim::ConvertIn in{};
    in.car_globals[3] = 30;
    kelv::sim::ParamBlock block;
    block.set_address(kelv::sim::param::kAddress);
    // The block comes from a real conversion, so the curve and the cap the limiter reads are of
    // the form it meets in a session.
    kelv::sim::convert(kelv::test::turbo_car(), program, kelv::sim::rules::Tables{}, in, block, nullptr);
    const torv::ee::F scale[] = {torv::ee::F{0x3F800000u}, torv::ee::F{0x42480000u}, torv::ee::F{0x447A0000u}};
    // Each pair is a torque and the engine speed it belongs to, in the order in which the limiter
    // takes them.
    std::vector<std::pair<torv::ee::F, torv::ee::F>> calls(1024);
    std::mt19937 random(7);
    for (auto& [t, w] : calls) {
        // The speed has to be set first, because the next line looks the torque up at this very
        // speed. Doing both before the loop leaves the limiter alone in the timing.
        w = torv::ee::from_int(static_cast<std::int32_t>(random() % 7000 + 1000)) * torv::ee::F{0x3DD6774Eu};
        t = kelv::sim::conversion::lookup_bisect(block, 308, w) * scale[state.range(0)];
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::sim::conversion::power_capped(block, calls[i].first, calls[i].second));
        if (++i == calls.size()) i = 0;
    }
}
BENCHMARK(BM_PowerCapped)->Arg(0)->Arg(1)->Arg(2);

void BM_ConditionTable(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    const Program program = kelv::test::spec_program(kelv::test::convert_program_bytes());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::condition_table(program));
}
BENCHMARK(BM_ConditionTable);

// The exact lookup on an eight-point table with 1,024 distinct x (their divisions miss the cache).
void BM_ExactLookupEight(benchmark::State& state) {
    std::array<torv::ee::F, 8> xs, ys;
    // The eight x values are 0 to 70 in steps of 10. The y values climb from 100 to 112 at the
    // fourth and fifth point and return to 100, so the interpolation sees rising, level and
    // falling segments.
    for (std::uint32_t i = 0; i < 8; ++i) {
        xs[i] = torv::ee::from_int(static_cast<std::int32_t>(10 * i));
        ys[i] = torv::ee::from_int(static_cast<std::int32_t>(100 + 7 * i - i * i));
    }
    std::vector<torv::ee::F> at(1024);
    std::mt19937 random(9);
    for (auto& x : at)
        x = torv::ee::div(torv::ee::from_int(static_cast<std::int32_t>(random() % 70000)), torv::ee::F{0x447A0000u});
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(torv::sim::exact::lookup(8, xs.data(), ys.data(), at[i]));
        if (++i == at.size()) i = 0;
    }
}
BENCHMARK(BM_ExactLookupEight);

} // namespace

// --- Record build, parameter load, gears and figures ---

#include "game/sim/gears.h"
#include "game/sim/record_build.h"

namespace {

// Built on the first call and shared by the benchmarks of this group. Being const it cannot be
// altered by one of them for the next, and the build falls outside the loops wherever it was
// called before timing.
const kelv::sim::Program& record_program() {
    static const kelv::sim::Program p = kelv::test::spec_program(kelv::test::convert_program_bytes());
    return p;
}

// Builds into one heap record over and over, with blank rule tables and conversion inputs, so the
// time covers the build and not the making of the record.
void BM_BuildRecord(benchmark::State& state) {
    const kelv::sim::Spec spec = kelv::test::turbo_car();
    const kelv::sim::rules::Tables tables{};
    const kelv::sim::ConvertIn in{};
    auto record = std::make_unique<kelv::sim::Record>();
    for (auto _ : state) {
        kelv::sim::build_record(spec, record_program(), tables, in, *record, nullptr, nullptr);
        benchmark::DoNotOptimize(record->car.p.inv_mass);
    }
}
BENCHMARK(BM_BuildRecord)->Unit(benchmark::kMicrosecond);

void BM_LoadParams(benchmark::State& state) {
    kelv::sim::ParamBlock block;
    block.set_address(kelv::sim::param::kAddress);
    // The conversion fills the whole block first; the torque list is then overwritten below. The
    // other way round, the conversion would replace the 24 points.
    kelv::sim::convert(kelv::test::turbo_car(), record_program(), kelv::sim::rules::Tables{}, kelv::sim::ConvertIn{}, block,
                       nullptr);
    // A full torque list, so the reduction runs its eight removals.
    block.set<std::int16_t>(kelv::sim::param::e_torque.descriptor, 24);
    for (std::uint32_t i = 0; i < 24; ++i) {
        // The values are formed by adding to the bit pattern. For positive floats a larger pattern
        // is a larger number, so x rises strictly from point to point, as an interpolated list
        // requires; y rises by the same reasoning.
        block.set(kelv::sim::param::e_torque.x + 4 * i, torv::ee::F{0x44000000u + 0x10000u * i});
        block.set(kelv::sim::param::e_torque.y + 4 * i, torv::ee::F{0x42000000u + 0x1234u * i * i});
    }
    auto record = std::make_unique<kelv::sim::Record>();
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        kelv::sim::load_params(block, record_program(), *record);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(record->car.p.e.torque.n);
    }
    // This is the total over the run and not an average, so a single allocation anywhere in the
    // loop shows up as 1 and is not rounded away by many rounds.
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_LoadParams)->Unit(benchmark::kMicrosecond);

void BM_GearRatios(benchmark::State& state) {
    kelv::sim::Spec spec = kelv::test::turbo_car();
    // The rev limit and one gear setting are replaced before the loop so that the routine works
    // from set figures and not from the fixture's defaults. It fills an array of eight values that
    // the caller owns, cleared in each round.
    spec.set8(kelv::sim::spec_at::rev_limit, 80);
    spec.set16(kelv::sim::spec_at::gear_settings + 24, 4100);
    for (auto _ : state) {
        std::array<std::int16_t, 8> out{};
        kelv::sim::gear_ratios(spec, record_program(), 280, out.data());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GearRatios);

void BM_SpecFigures(benchmark::State& state) {
    kelv::sim::Spec spec = kelv::test::turbo_car();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::spec_figures(spec));
}
BENCHMARK(BM_SpecFigures);

// The road ground on a road of 65,536 triangles in 2,048 clusters (11 levels), 2,048 x 4,096
// units, with 10,000 walls and 64 gates; queries on 4,096 points above the road.
struct BigRoad {
    // The runway is shared with the ground made from it, so other benchmarks can copy the runway
    // or build another ground from it while this one lives.
    std::shared_ptr<const kelv::course::Runway> runway;
    std::unique_ptr<kelv::sim::RoadGround> ground;
    // Three lists run in parallel: entry i of the hints is the ground reference found under point
    // i, and entry i of the gates the quad it lies in. Whoever changes one list must keep the
    // others in step.
    std::vector<kelv::course::Vec3> points;
    std::vector<int> hints, gates;
};

// Returns one road shared by the benchmarks below. A single generator feeds the vertices, the
// walls and the query points in that order, so a draw added in one place shifts all that follow
// it. The seed is fixed, but uniform_real_distribution may turn the same draws into different
// numbers in another standard library.
const BigRoad& big_road() {
    static const BigRoad road = [] {
        BigRoad b;
        // 128 by 256 squares of 16 units give 2,048 by 4,096 units, and two triangles to a square
        // give 65,536.
        kelv::test::Rnw4 rnw4 = kelv::test::flat_road(128, 256, 16.0f, 0, 0, 0.002f, 0.001f, 1.0f);
        kelv::test::face_up(rnw4);
        std::mt19937 random(3);
        // Off the 16-unit lattice, as course data is: products of short mantissas are exact,
        // and exact products take the console multiplier's slow model.
        const bool lattice = std::getenv("KELV_BENCH_LATTICE") != nullptr;
        // A vertex moves by at most 3 units in x and z against a spacing of 16. At worst the sides
        // of a square's triangle leave 10 x 10 less 6 x 6, still above zero, so a triangle is not
        // turned over in plan and the upward facing set before still holds.
        for (auto& v : rnw4.vertices) {
            v.y += std::uniform_real_distribution<float>(0, 0.5f)(random);
            // With the environment variable set, the height is still varied but x and z stay on
            // the grid. The skipped draws also change the walls and points that come later from
            // the same generator, so the two modes differ in more than the vertices.
            if (lattice) continue;
            v.x += std::uniform_real_distribution<float>(-3, 3)(random);
            v.z += std::uniform_real_distribution<float>(-3, 3)(random);
        }
        rnw4.bounds_min = {0, 0, 0};
        rnw4.bounds_max = {2048, 12, 4096};
        // Gates across the road along z, quads listed by every cluster over its rows.
        for (int k = 0; k < 64; ++k) {
            const float z = static_cast<float>(k) * 64;
            rnw4.checkpoints.push_back({2048, 6, z, 1024, 6, z, 0, 6, z, z});
        }
        for (int k = 0; k < 10000; ++k) {
            const float x = std::uniform_real_distribution<float>(0, 2048)(random);
            const float z = std::uniform_real_distribution<float>(0, 4096)(random);
            // A wall takes two entries, the second 3 units on in x and 2 in z, so a wall is about
            // 3.6 units long and the list ends up with 20,000 entries.
            rnw4.walls.push_back({x, 3, z, 0});
            rnw4.walls.push_back({x + 3, 3, z + 2, -1});
        }
        // 65,536 triangles are one more than an RNW4 section counts, so the runway is built here.
        kelv::course::Runway runway;
        runway.bounds_min = rnw4.bounds_min;
        runway.bounds_max = rnw4.bounds_max;
        // Vertices and triangles are copied field by field into the runway's own types. The
        // highest triangle number is 65,535, which still fits the 16-bit numbers that the clusters
        // store.
        for (const auto& v : rnw4.vertices) runway.vertices.push_back({v.x, v.y, v.z, v.lamp_start, v.light, v.second_light});
        for (const auto& t : rnw4.triangles) runway.triangles.push_back({t.a, t.b, t.c, t.surface, t.flags, t.wall_refs});
        // The tree as the converter builds it: each triangle in one leaf, 32 to a leaf.
        kelv::course::TreeBuilder builder(runway);
        // Building starts from a list of all triangle numbers, which the builder divides among the
        // leaves. Eleven levels of halving give 2,048 leaves, and 65,536 triangles over them are
        // 32 each.
        std::vector<std::uint32_t> all(runway.triangles.size());
        for (std::uint32_t t = 0; t < all.size(); ++t) all[t] = t;
        builder.build(11, {runway.bounds_min, runway.bounds_max}, std::move(all));
        // The builder works on the runway's triangles, so its results are moved in after it has
        // finished. The depth must be the one it was built with, or a walk down the tree would
        // stop at the wrong level.
        runway.tree = std::move(builder.tree);
        runway.clusters = std::move(builder.clusters);
        runway.depth = 11;
        for (const auto& c : rnw4.checkpoints)
            runway.checkpoints.push_back({{c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}, c[9]});
        // Each cluster lists the quads over its triangles' rows.
        for (auto& c : runway.clusters) {
            // The span starts inside out, with the low end above the high end, so the first vertex
            // sets both. It is taken from the moved vertices and not from the grid, because a
            // cluster can reach past its own rows.
            float lo = 1e30f, hi = -1e30f;
            for (std::uint16_t t : c.triangles)
                for (std::uint16_t v : {runway.triangles[t].a, runway.triangles[t].b, runway.triangles[t].c}) {
                    lo = std::min(lo, runway.vertices[v].z);
                    hi = std::max(hi, runway.vertices[v].z);
                }
            // A cluster stores where its stretch of the shared list begins, and below how long it
            // is. Both are 16-bit, so the whole list has to stay below 65,536 entries, which
            // allows an average of 32 for each of the 2,048 clusters.
            c.value_at_4 = static_cast<std::uint16_t>(runway.index_list_1.size());
            // Quad k covers z from 64k to 64(k + 1), and touching counts as overlap. A cluster
            // from 60 to 130 lists quads 0, 1 and 2: quad 0 ends at 64, quad 2 begins at 128, and
            // quad 3 at 192 is out of reach.
            for (std::uint16_t k = 0; k < 64; ++k)
                if (static_cast<float>(k) * 64 <= hi && static_cast<float>(k + 1) * 64 >= lo) runway.index_list_1.push_back(k);
            c.value_at_2 = static_cast<std::uint16_t>(runway.index_list_1.size() - c.value_at_4);
        }
        for (const auto& w : rnw4.walls) runway.walls.push_back({w.x, w.y, w.z, w.link, {}});
        // Runs once the triangles, tree and clusters are in place, and before the runway is frozen
        // as const and handed to the ground.
        runway.index_triangles();
        b.runway = std::make_shared<const kelv::course::Runway>(std::move(runway));
        b.ground = std::make_unique<kelv::sim::RoadGround>(b.runway);
        for (int i = 0; i < 4096; ++i) {
            // Points are drawn 1 unit inside the road's sides and at heights between 10 and 11.9.
            const kelv::course::Vec3 p{std::uniform_real_distribution<float>(1, 2047)(random), std::uniform_real_distribution<float>(10, 11.9f)(random),
                                       std::uniform_real_distribution<float>(1, 4000)(random)};
            b.points.push_back(p);
            kelv::sim::GroundHit hit;
            b.ground->cast_down(p, hit);
            // The reference comes from a cast at the point itself, so the hinted benchmarks start
            // from the right answer. They measure the best case of a hint and not a search from a
            // stale one.
            b.hints.push_back(kelv::sim::ground_ref(hit));
            float d = 0;
            // Starting at -1 asks for a quad without a hint, and the call writes the one it found
            // back into the variable. That value becomes the hint for the timed calls.
            int gate = -1;
            b.ground->distance_along(p, d, &gate);
            b.gates.push_back(gate);
        }
        return b;
    }();
    return road;
}

void BM_RoadGroundQuery(benchmark::State& state) {
    const BigRoad& road = big_road();
    std::vector<std::array<torv::ee::F, 3>> points;
    // Converted once up front, so the loop times the console-arithmetic query without the change
    // of number format.
    for (const auto& p : road.points) points.push_back({torv::ee::from_host(p.x), torv::ee::from_host(p.y), torv::ee::from_host(p.z)});
    std::size_t i = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        kelv::sim::GroundHit hit;
        benchmark::DoNotOptimize(road.ground->query(points[i].data(), hit));
        benchmark::DoNotOptimize(hit);
        if (++i == points.size()) i = 0;
    }
    // Counts what was allocated over the whole loop. A query is expected to need none, so a total
    // shows a lapse that an average could hide.
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(BM_RoadGroundQuery);

// Cars driving: four wheels' tracks along the big road, half a unit a step, each query
// starting from the track's last answer (Arg 1) or from nothing (Arg 0).
void BM_RoadGroundQueryWalk(benchmark::State& state) {
    const BigRoad& road = big_road();
    std::mt19937 random(5);
    // The four tracks lie one after another in a single list of 4,096 points. The number of a
    // point divided by 1,024 is therefore its track, which the loop uses to find the right hint.
    std::vector<std::array<torv::ee::F, 3>> points;
    for (int track = 0; track < 4; ++track) {
        float x = std::uniform_real_distribution<float>(20, 2028)(random), z = 10;
        const float y = std::uniform_real_distribution<float>(10, 11.9f)(random);
        // A track moves half a unit in z and a sixteenth in x at each step, so 1,024 points cover
        // about 512 units of z and drift about 64 in x.
        for (int k = 0; k < 1024; ++k, z += 0.5f, x += 0.0625f)
            points.push_back({torv::ee::from_host(x), torv::ee::from_host(y), torv::ee::from_host(z)});
    }
    const bool from_last = state.range(0) != 0;
    // One remembered reference for each track, with -1 meaning none yet. Sharing one among the
    // tracks would hand a wheel the triangle of another whenever the list passes from track to
    // track.
    std::array<int, 4> last{-1, -1, -1, -1};
    std::size_t i = 0;
    long long found = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        kelv::sim::GroundHit hit;
        int& hint = last[i / 1024];
        const bool on = from_last ? road.ground->query(points[i].data(), hit, hint) : road.ground->query(points[i].data(), hit);
        // A miss leaves the last good reference standing, so the next query of the track still
        // starts near the road. The update runs for both arguments, which keeps the bookkeeping in
        // the two timings alike.
        if (on) hint = kelv::sim::ground_ref(hit);
        found += on;
        benchmark::DoNotOptimize(hit);
        if (++i == points.size()) i = 0;
    }
    // Without this test a road that no track touches would give a short time for queries that find
    // nothing.
    if (found == 0) state.SkipWithError("no query found the road");
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(BM_RoadGroundQueryWalk)->Arg(0)->Arg(1);

// A car's middle driving the field disc's ring (radius 60, 32 gates, every cluster listing
// every gate's quad) at half a unit a step: the course distance from the last step's ground
// reference and quad (Arg 1) or trying every quad (Arg 0).
void BM_RoadGroundCourseDistanceRingWalk(benchmark::State& state) {
    kelv::test::Rnw4 rnw4 = kelv::test::ring_road(60, 32, 5);
    kelv::test::add_clusters(rnw4, 8);
    // All 32 quads go into one list, and the count set below makes each cluster offer all of them.
    // That is the expensive case for a search without a remembered quad.
    for (int k = 0; k < 32; ++k) rnw4.index_list_1.push_back(static_cast<std::uint16_t>(k));
    for (auto& c : rnw4.clusters) c.value_at_2 = 32;
    const kelv::sim::RoadGround ground(std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(rnw4.bytes())));
    std::vector<std::array<torv::ee::F, 3>> points;
    std::vector<int> refs;
    for (int k = 0; k < 754; ++k) {
        // Half a unit of arc at radius 61.5, turned into an angle. The 754 points span 376.5 of
        // about 386.4 units, so stepping from the last point back to the first is a jump of some
        // 10 units; the remembered quad is stale there once a lap.
        const float a = static_cast<float>(k) * 0.5f / 61.5f;
        const float x = 61.5f * std::cos(a), z = -61.5f * std::sin(a);
        points.push_back({torv::ee::from_host(x), torv::ee::from_host(0.5f), torv::ee::from_host(z)});
        kelv::sim::GroundHit hit;
        // The ground references are found before timing, so the loop measures the course distance
        // alone, with the reference it would have from the wheel step.
        ground.query(points.back().data(), hit);
        refs.push_back(kelv::sim::ground_ref(hit));
    }
    const bool from_last = state.range(0) != 0;
    // Carried from round to round when the argument is 1. The call reads it as the quad to try
    // first and leaves the found one in it, so it must not be reset inside the loop.
    int quad = -1;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        bool on = false;
        benchmark::DoNotOptimize(from_last ? ground.course_distance(points[i].data(), refs[i], &on, &quad)
                                           : ground.course_distance(points[i].data(), refs[i], &on));
        found += on;
        if (++i == points.size()) i = 0;
    }
    if (found == 0) state.SkipWithError("no point lay in a quad");
}
BENCHMARK(BM_RoadGroundCourseDistanceRingWalk)->Arg(0)->Arg(1);

// The host-float height lookup of the runway on the same points, for the ratio.
void BM_RunwayHeightAtSamePoints(benchmark::State& state) {
    // Reads the same 4,096 points as the console-arithmetic query but leaves them in host floats
    // and uses the runway's own lookup, so the difference in time is that of the arithmetic and of
    // the two searches together.
    const BigRoad& road = big_road();
    std::size_t i = 0;
    for (auto _ : state) {
        float h = 0;
        benchmark::DoNotOptimize(road.runway->height_at(road.points[i].x, road.points[i].z, road.points[i].y, h));
        benchmark::DoNotOptimize(h);
        if (++i == road.points.size()) i = 0;
    }
}
BENCHMARK(BM_RunwayHeightAtSamePoints);

void BM_RoadGroundCourseDistanceHinted(benchmark::State& state) {
    const BigRoad& road = big_road();
    std::size_t i = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const auto& p = road.points[i];
        // The three conversions happen inside the loop here, unlike in the plain query above, and
        // are part of the measured time.
        const torv::ee::F f[3] = {torv::ee::from_host(p.x), torv::ee::from_host(p.y), torv::ee::from_host(p.z)};
        bool found = false;
        benchmark::DoNotOptimize(road.ground->course_distance(f, road.hints[i], &found));
        if (++i == road.points.size()) i = 0;
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(BM_RoadGroundCourseDistanceHinted);

void BM_RoadGroundDistanceAlongHinted(benchmark::State& state) {
    const BigRoad& road = big_road();
    std::size_t i = 0;
    for (auto _ : state) {
        float d = 0;
        // A copy is passed because the call writes the quad back. Giving it the stored entry is
        // not possible through the const road, and the copy makes each round start from the same
        // hint.
        int gate = road.gates[i];
        benchmark::DoNotOptimize(road.ground->distance_along(road.points[i], d, &gate));
        benchmark::DoNotOptimize(d);
        if (++i == road.points.size()) i = 0;
    }
}
BENCHMARK(BM_RoadGroundDistanceAlongHinted);

void BM_RoadGroundNearestWall(benchmark::State& state) {
    const BigRoad& road = big_road();
    std::size_t i = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        kelv::sim::RoadGround::WallHit hit;
        benchmark::DoNotOptimize(road.ground->nearest_wall(road.points[i], 5.0f, hit));
        benchmark::DoNotOptimize(hit);
        if (++i == road.points.size()) i = 0;
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(BM_RoadGroundNearestWall);

// Across a line 20 wide: the gates of a straight road of that width over the big road.
void BM_RoadGroundRoadMiddle20(benchmark::State& state) {
    const BigRoad& road = big_road();
    // The shared road is const, so the narrow one is a full copy with other gates. The clusters
    // still list quads by number; this holds because the new gates are again 64 and stand at the
    // same z values.
    kelv::course::Runway narrow = *road.runway;
    narrow.checkpoints.clear();
    for (int k = 0; k < 64; ++k) {
        const float z = static_cast<float>(k) * 64;
        narrow.checkpoints.push_back({{1010, 6, z}, {1000, 6, z}, {990, 6, z}, z});
    }
    const kelv::sim::RoadGround ground(std::make_shared<const kelv::course::Runway>(std::move(narrow)));
    // Despite its name this runs along the road: it is passed both as the distance and as the z
    // coordinate of the starting place.
    float x = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        kelv::course::Vec3 out;
        float width = 0;
        benchmark::DoNotOptimize(ground.road_middle(x, 0, {1000, 6, x}, out, &width));
        benchmark::DoNotOptimize(out);
        // A stride of 61 against gates 64 apart lands at a different place between gates each
        // time. From 0 it reaches 3,965 and the next step passes 4,000, so the loop repeats after
        // 66 places.
        x += 61.0f;
        if (x > 4000) x = 0;
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(BM_RoadGroundRoadMiddle20)->Unit(benchmark::kMicrosecond);

void BM_RoadGroundBuild(benchmark::State& state) {
    const BigRoad& road = big_road();
    for (auto _ : state) {
        // A ground is made and destroyed in each round, so giving its memory back is timed as
        // well.
        kelv::sim::RoadGround ground(road.runway);
        benchmark::DoNotOptimize(ground.cells_x());
    }
}
BENCHMARK(BM_RoadGroundBuild)->Unit(benchmark::kMillisecond);

// A road whose ground plane spans 2,000 x 2,000 cells, the most the grid keeps, with the big
// road's 10,000 walls.
void BM_RoadGroundWallGridAtLimit(benchmark::State& state) {
    kelv::course::Runway wide = *big_road().runway;
    // Only the bounds are widened, not the triangles or walls. 31,999 units over 2,000 cells is
    // just under 16 units a cell, so the grid grows to its largest while the walls stay in one
    // corner of it.
    wide.bounds_max = {31999, 12, 31999};
    const auto runway = std::make_shared<const kelv::course::Runway>(std::move(wide));
    std::size_t bytes = 0;
    for (auto _ : state) {
        kelv::sim::RoadGround ground(runway);
        // The size is read from the ground itself and reported once after the loop, in MiB, since
        // it is the same for each round.
        bytes = ground.wall_grid_bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["grid_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_RoadGroundWallGridAtLimit)->Unit(benchmark::kMillisecond);

} // namespace

#include "engine/sim/exact/race_inputs.h"
#include "game/db/parts.h"
#include "game/sim/core_model.h"
#include "game/sim/fittings.h"
#include "game/sim/stock.h"

namespace {

// The stock equipment of the fully equipped car: 26 part places, the variation lookup and
// the settings of nine part rows.
void BM_PartsEquipmentFullCar(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    kelv::test::PartDb db;
    const kelv::sim::Equipment car = kelv::test::full_car(db);
    kelv::db::CarParts parts;
    parts.id = 1;
    const std::uint32_t places[26] = {32, 40, 80, 224, 232, 48, 128, 120, 112, 64, 72, 56, 168,
                                      176, 136, 144, 152, 160, 216, 208, 192, 184, 200, 88, 96, 104};
    // Slot k of the parts is filled from the place that stands at position k, so the order of the
    // list above is what ties a slot to an equipment place. A place without a part is skipped and
    // its slot keeps its default.
    for (unsigned k = 0; k < 26; ++k)
        if (const std::int64_t id = car.part(places[k]); id != kelv::sim::kNoPart)
            parts.parts[k] = {static_cast<std::uint32_t>(id), k + 1};
    kelv::sim::Equipment out;
    // Run once before timing with the same arguments, so tables loaded on first use are already in
    // memory when the loop begins.
    kelv::sim::parts_equipment(db.db(), parts, out);
    for (auto _ : state) {
        kelv::sim::parts_equipment(db.db(), parts, out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
}
BENCHMARK(BM_PartsEquipmentFullCar);

// A Spec with a 24-point torque curve (eight points removed) and scaled gears.
void BM_CoreSpec24Points(benchmark::State& state) {
    kelv::sim::Spec spec = kelv::test::turbo_car();
    spec.set8(191, 24);
    for (unsigned i = 0; i < 24; ++i) {
        // Twenty-four single bytes fill 192 to 215, and the 16-bit values follow at 216. The
        // largest are 10 + 9 x 23 = 217 and 1,000 + 37 x 529 = 20,573, so neither overflows its
        // field.
        spec.set8(192 + i, 10 + 9 * i);
        spec.set16(216 + 2 * i, 1000 + 37 * i * i);
    }
    spec.set16(338, 1500);
    spec.set8(340, 1);
    std::array<std::uint8_t, 994> out;
    for (auto _ : state) {
        kelv::sim::core_spec(spec, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CoreSpec24Points);

// A part record of 200 entries through the reader (which copies the file, as a disc read does).
void BM_FittingParts200(benchmark::State& state) {
    kelv::test::PartDb db;
    db.db();
    // An 8-byte head and 16 bytes an entry make 3,208 bytes. The count of 200 fits in the first
    // byte, so the rest of the head can stay zero.
    std::vector<std::uint8_t> file(8 + 16 * 200, 0);
    file[0] = 200;
    for (std::size_t k = 0; k < 200; ++k) {
        // Eight entries in a row share the first number and all have different second ones, so the
        // 200 ids fall into 25 groups.
        const std::int64_t id = kelv::sim::part_id(static_cast<std::uint32_t>(k / 8), static_cast<std::uint32_t>(k));
        // The id is written as eight bytes, lowest first, by shifting an unsigned copy; shifting
        // the signed value would drag the sign along for a negative id.
        for (int b = 0; b < 8; ++b) file[8 + 16 * k + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * b));
        // Entry k starts at 8 + 16k, so this is its ninth byte, the first after the id. The values
        // cycle through 0 to 12.
        file[16 + 16 * k] = static_cast<std::uint8_t>(k % 13);
    }
    const kelv::sim::FileRead read = [&](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return file; };
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::fitting_parts(read, db.db(), 1));
}
BENCHMARK(BM_FittingParts200);

// The session's race inputs over seeded tables.
void BM_RaceInputs(benchmark::State& state) {
    using Table = torv::sim::exact::ProgramData::Table;
    auto pd = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    std::mt19937 random(93);
    for (int t = 0; t < torv::sim::exact::ProgramData::kCommonTables; ++t)
        for (auto& b : pd.tables[static_cast<std::size_t>(t)].bytes) b = static_cast<std::uint8_t>(random());
    // The fixed values are put in after the random fill, which would otherwise overwrite them.
    // Random bytes alone would leave these two tables to chance.
    pd.poke(Table::static_block, 11, 4);
    pd.tables[static_cast<std::size_t>(Table::special1_moods)].bytes.assign(48, 7);
    const torv::sim::exact::RaceConfig config{};
    for (auto _ : state)
        benchmark::DoNotOptimize(torv::sim::exact::race_inputs(pd, torv::sim::exact::Conductor::none, config, false, 0));
}
BENCHMARK(BM_RaceInputs)->Unit(benchmark::kMicrosecond);

} // namespace

// --- Race rules: proximity, speed part, moods, step preparation ---

#include "game/sim/rules/moods.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/proximity.h"
#include "game/sim/rules/speed_part.h"

namespace {

// Six cars in a pack about 8 m apart on a heading of 0.3 rad, closing on each other at speed,
// so that every pair is judged; positions and sizes carry ordinary fractions, as on a course.
struct Pack {
    // The records are held by pointer, so their addresses stay the same while the list grows. The
    // entries of near point into them and depend on that.
    std::vector<std::unique_ptr<kelv::sim::Record>> cars;
    std::vector<kelv::sim::rules::NearCar> near;
    kelv::sim::rules::NearPairs pairs;
    Pack() {
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        auto f = [](float v) { return torv::ee::from_host(v); };
        for (int i = 0; i < 6; ++i) {
            auto r = std::make_unique<kelv::sim::Record>();
            auto& car = r->car;
            // Going back by car, the distance falls by 8.13, and the sideways place cycles through
            // -0.57, 0.04 and 0.65. No two neighbours in the row are exactly in line.
            const float back = -8.13f * static_cast<float>(i), side = 0.61f * static_cast<float>(i % 3) - 0.57f;
            car.index = static_cast<std::uint8_t>(i);
            car.fwd = {f(c), f(s), f(0.0123f)};
            car.lat = {f(-s), f(c), f(0.0071f)};
            // Turns the place in the pack, lengthwise and sideways, into course coordinates with
            // the same cosine and sine that form the car's forward and sideways axes. Positions
            // and axes must share the angle, or the cars would stand askew to their own row.
            car.pos = {f(1234.567f + back * c - side * s), f(-345.678f + back * s + side * c), f(12.345f + 0.01f * static_cast<float>(i))};
            car.p.body_front = f(2.137f);
            car.p.body_rear = f(2.291f);
            car.p.body_width = f(1.793f);
            car.p.body_height = f(1.317f);
            // Cars further back are faster by 0.7 each, so each one closes on the car ahead.
            car.speed = f(40.3f + 0.7f * static_cast<float>(i));
            car.f3e4 = f(2500.31f + back);
            r->extra.near.course_rate = car.speed;
            cars.push_back(std::move(r));
        }
        // Filled after the cars are complete. Each entry pairs a car with the survey data of the
        // same record.
        for (auto& r : cars) near.push_back({&r->car, &r->extra.near});
    }
};

// The pack is not reset between rounds, and the positions are not moved here, so each round judges
// the same pairs.
void BM_Proximity(benchmark::State& state) {
    Pack pack;
    for (auto _ : state) {
        kelv::sim::rules::proximity(pack.near, pack.pairs, torv::ee::from_host(3000.0f), 0, false);
        benchmark::DoNotOptimize(pack.cars[5]->car.slip_target);
    }
}
BENCHMARK(BM_Proximity);

void BM_SpeedPart(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    r->extra.near.x1078 = {torv::ee::from_host(10.0f), torv::ee::from_host(20.0f), torv::ee::from_host(0.5f)};
    r->car.dt = torv::ee::F{0x3C888888u};
    r->car.brake_pedal = torv::ee::from_host(0.6f);
    r->car.a_y = torv::ee::from_host(4.0f);
    int n = 0;
    for (auto _ : state) {
        // The speed steps through 0 to 31 and wraps by mask, so standing still is among the cases.
        // The conversion from a host float is part of the time.
        r->car.speed = torv::ee::from_host(static_cast<float>(n++ & 31));
        kelv::sim::rules::speed_part(r->car, r->extra.near, 4, r->extra.chassis.aero_term);
        benchmark::DoNotOptimize(r->extra.chassis.aero_term);
    }
}
BENCHMARK(BM_SpeedPart);

// Runs the two rules in the order moods, then stop count, on one record that keeps its state. The
// timers therefore go on from round to round, as they would in a race.
void BM_MoodsAndStopCount(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    r->extra.aid.car_category = 1;
    r->car.handbrake = torv::ee::from_host(1.0f);
    kelv::sim::rules::MoodTables tables;
    tables.mood_timers.fill(20);
    tables.mood_kinds = {2, -1, 1, 2, -1, 1, 2, 0, 0, 1, -1, 2, 0, 0, 0, 0};
    tables.delay_flags[3] = 1;
    kelv::sim::rules::Surfaces surfaces{};
    surfaces[3] = 1;
    for (auto _ : state) {
        kelv::sim::rules::moods(r->car, r->extra, tables, r->layout, surfaces, 0);
        kelv::sim::rules::stop_count(r->car, r->extra);
        benchmark::DoNotOptimize(r->extra.phase.mood);
    }
}
BENCHMARK(BM_MoodsAndStopCount);

void BM_Prep(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    const kelv::sim::rules::Tables tables{};
    r->car.time_scale = torv::ee::from_host(1.0f);
    r->extra.drive.fuel.fuel = torv::ee::from_host(40.0f);
    r->extra.phase.pit_flags = 0xC0;
    int n = 0;
    for (auto _ : state) {
        // The hold is written anew in each round, so it follows the counter from 0 to 799 and not
        // what the step made of it.
        r->car.hold = static_cast<std::uint16_t>(n++ % 800); // a pit stop on most steps
        kelv::sim::rules::prep(r->car, r->extra, r->layout, tables, nullptr, nullptr);
        benchmark::DoNotOptimize(r->car.dt);
    }
}
BENCHMARK(BM_Prep);

using kelv::bench::DrivingSession;
using kelv::bench::FieldDrivingRace;
using kelv::bench::SessionField;
using kelv::bench::session_field;

// A race session of six cars of the spec fixtures without settling, against six record builds
// of the same cars (what construction adds is the difference), and one car's start setup.
void BM_SessionSixCars(benchmark::State& state) {
    // The fixture is shared with other session benchmarks. It supplies the database, program,
    // runway and car, so what is timed below is the session on top of them.
    SessionField& f = session_field();
    std::vector<kelv::sim::Entry> entries(6);
    for (auto& e : entries) e.equipment = f.car;
    kelv::sim::Session::Options options;
    // With settling left on, construction would also run simulation steps, and the difference to
    // the six record builds would no longer be the cost of setting the session up.
    options.settle_steps = 0;
    for (auto _ : state) {
        kelv::sim::Session s(f.db.db(), f.program, f.runway, entries, std::nullopt, &options);
        benchmark::DoNotOptimize(s.sim_cars.data());
    }
}
BENCHMARK(BM_SessionSixCars)->Unit(benchmark::kMillisecond);

void BM_SixRecordBuilds(benchmark::State& state) {
    SessionField& f = session_field();
    const kelv::sim::rules::Tables tables =
        kelv::sim::rules::tables(f.program, torv::sim::exact::Statics{});
    kelv::sim::Spec spec;
    // Loads what the Spec build needs from the database before timing. The loop builds the Spec
    // again for each car, as a session has to.
    kelv::sim::build_spec(f.db.db(), f.program, f.car, 0, spec);
    auto record = std::make_unique<kelv::sim::Record>();
    auto block = std::make_unique<kelv::sim::ParamBlock>();
    const kelv::sim::ConvertIn in;
    // One round is six full builds, each from the equipment up, so its time can be subtracted
    // directly from that of the six-car session.
    for (auto _ : state)
        for (int k = 0; k < 6; ++k) {
            kelv::sim::build_spec(f.db.db(), f.program, f.car, 0, spec);
            kelv::sim::build_record(spec, f.program, tables, in, *record, block.get(), nullptr);
            benchmark::DoNotOptimize(record.get());
        }
}
BENCHMARK(BM_SixRecordBuilds)->Unit(benchmark::kMillisecond);

void BM_CarSetup(benchmark::State& state) {
    SessionField& f = session_field();
    kelv::sim::Session::Options options;
    options.settle_steps = 0;
    std::vector<kelv::sim::Entry> entries(1);
    entries[0].equipment = f.car;
    kelv::sim::Session s(f.db.db(), f.program, f.runway, entries, std::nullopt, &options);
    // A copy of the place, so the shift below does not alter what the session keeps.
    kelv::course::Runway::Place place = s.kept_places()[0];
    // Arg 1: off the mesh's grid lines. The kept place lies on a corner of six triangles, where
    // every plan test is unsure and takes the whole console test.
    if (state.range(0) == 1) {
        place.x += 0.37f;
        place.z += 0.61f;
    }
    // Four wheels, as a car has (the fixture's program holds no layout rows): five road queries.
    s.wheel_layouts[0] = kelv::sim::rules::default_wheel_layout();
    for (auto _ : state) {
        s.setup(0, place, 0, 0, false, nullptr, 0, 0, {});
        benchmark::DoNotOptimize(s.sim_cars[0].pos);
    }
}
BENCHMARK(BM_CarSetup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Builds a driving session and takes the session out of it. The rest of that temporary is
// destroyed as the function returns, so what is handed back has to stand on its own.
std::unique_ptr<kelv::sim::Session> six_car_session() { return std::move(DrivingSession(6).session); }

// The shared body of the step benchmarks. The check drives the cars first and returns a text that
// is empty on success; a failure ends the benchmark before timing, so cars that stand still cannot
// pass for a quick step.
void session_steps(benchmark::State& state, std::size_t cars) {
    DrivingSession d(cars);
    if (const std::string failure = d.check(); !failure.empty()) return state.SkipWithError(failure.c_str());
    for (auto _ : state) {
        d.step();
        benchmark::DoNotOptimize(d.session->cars().data());
    }
    // Metres a second to kilometres an hour, so 10 becomes 36. Printed with the time, it shows
    // that the first car was really moving at the end of the run.
    state.counters["km_h"] = d.session->cars()[0].speed * 3.6f;
}

void BM_SessionStepOnceSixCars(benchmark::State& state) { session_steps(state, 6); }
BENCHMARK(BM_SessionStepOnceSixCars)->Unit(benchmark::kMicrosecond);

// The runner's whole step of one four-wheeled car: every car step, its four road queries
// and the feel outputs included.
void BM_SessionStepOnceOneCar(benchmark::State& state) { session_steps(state, 1); }
BENCHMARK(BM_SessionStepOnceOneCar)->Unit(benchmark::kMicrosecond);

// Races of 8 and 16 cars: a 16-car race runs 30 times real time or more on one core when a
// step takes at most 555 microseconds.
void BM_SessionStepOnceCars(benchmark::State& state) { session_steps(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_SessionStepOnceCars)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_SessionPublishOneCar(benchmark::State& state) {
    auto s = six_car_session();
    for (auto _ : state) {
        s->publish(2);
        benchmark::DoNotOptimize(s->cars().data());
    }
}
BENCHMARK(BM_SessionPublishOneCar);

// Publishing in a running race: after a step the car keeps its road cluster, and the lap distance
// reads that cluster's quads without asking the road. Above, a session just built has none yet.
void BM_SessionPublishOneCarAfterStep(benchmark::State& state) {
    auto s = six_car_session();
    std::vector<kelv::race::CarInput> inputs(6);
    for (auto& in : inputs) in.throttle = 0.5f;
    // One step at half throttle is enough to give the cars the state that a session without steps
    // does not have. The loop then publishes without stepping, so the car does not move on.
    s->step_once(inputs);
    for (auto _ : state) {
        s->publish(2);
        benchmark::DoNotOptimize(s->cars().data());
    }
}
BENCHMARK(BM_SessionPublishOneCarAfterStep);

void BM_SessionSaveRestore(benchmark::State& state) {
    auto s = six_car_session();
    auto m = std::make_unique<kelv::sim::Session::Memory>();
    for (auto _ : state) {
        // The car is written out and read straight back, so the session is in the same state after
        // each round and the rounds are alike.
        s->save(3, *m);
        s->restore(3, *m);
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BM_SessionSaveRestore);

// Two copies of the bytes save and restore move, for the ratio.
void BM_SessionMemoryTwoMemcpy(benchmark::State& state) {
    // Adds up the sizes of the six parts at compile time. When the saved state gains or loses a
    // part, this sum has to follow, or the ratio compares different amounts of memory.
    constexpr std::size_t bytes = sizeof(torv::sim::exact::Car) + sizeof(kelv::sim::Extra) +
                                  sizeof(kelv::sim::Session::Extra) + sizeof(kelv::sim::collide::Body) +
                                  sizeof(kelv::sim::rules::PadMail) + sizeof(kelv::sim::ParamBlock);
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Makes the compiler treat memory as read and changed by others, so neither copy can be
        // dropped, although the second merely writes back the same bytes.
        benchmark::ClobberMemory();
        std::memcpy(from.data(), to.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SessionMemoryTwoMemcpy);

void BM_SessionSolo(benchmark::State& state) {
    auto s = six_car_session();
    for (auto _ : state) {
        // The new session is owned by the local pointer and destroyed at the end of the round,
        // which is timed along with its making.
        auto one = s->solo(4);
        benchmark::DoNotOptimize(one.get());
    }
}
BENCHMARK(BM_SessionSolo)->Unit(benchmark::kMicrosecond);

// Engine figures of a 24-point curve swept to a 9,000 rpm rev limit with the power cap on.
void BM_EngineFigures24Points(benchmark::State& state) {
    kelv::sim::rules::EngineCopy e{};
    e.torque.n = 24;
    for (std::size_t i = 0; i < 24; ++i) {
        e.torque.x[i] = torv::ee::F{std::bit_cast<std::uint32_t>(100.0f + 38.0f * static_cast<float>(i))};
        // The torque moves through 300 to 420 in steps of 20 and starts over each seven points, so
        // the curve has several peaks and the sweep cannot settle at the first one.
        e.torque.y[i] = torv::ee::F{std::bit_cast<std::uint32_t>(300.0f + 20.0f * static_cast<float>(i % 7))};
    }
    e.rev_limit = 9000;
    e.power_cap_on = 1;
    e.power_cap = torv::ee::F{std::bit_cast<std::uint32_t>(200000.0f)};
    e.power_cap_soft = torv::ee::F{std::bit_cast<std::uint32_t>(0.2f)};
    const torv::ee::F one{0x3F800000u};
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::engine_figures(e, one));
}
BENCHMARK(BM_EngineFigures24Points)->Unit(benchmark::kMicrosecond);

// The showroom's figures of the full car against the record build of the same car in the
// same run (the figures build the Spec and the record, then sweep the engine).
struct ShowroomCar {
    // The order of the members matters: the car is made from the parts database, and members are
    // initialized in the order in which they are declared.
    kelv::test::PartDb parts;
    kelv::sim::Equipment car = kelv::test::full_car(parts);
    kelv::sim::Program program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
};
ShowroomCar& showroom_car() {
    static ShowroomCar c;
    return c;
}

// One showroom is made before timing and asked again and again for the figures of the same car, so
// its own set-up is left out.
void BM_ShowroomFigures(benchmark::State& state) {
    ShowroomCar& c = showroom_car();
    const kelv::sim::Showroom showroom(c.parts.db(), c.program);
    const torv::ee::F one{0x3F800000u};
    for (auto _ : state) benchmark::DoNotOptimize(showroom.figures(c.car, one));
}
BENCHMARK(BM_ShowroomFigures)->Unit(benchmark::kMicrosecond);

void BM_ShowroomBuildRecordSameCar(benchmark::State& state) {
    ShowroomCar& c = showroom_car();
    const kelv::sim::Showroom showroom(c.parts.db(), c.program);
    auto spec = std::make_unique<kelv::sim::Spec>();
    auto record = std::make_unique<kelv::sim::Record>();
    // Fills the Spec that the loop builds from. The process is ended on failure, because a timing
    // from an empty Spec would look like a valid one.
    if (!showroom.record(c.car, *spec, *record, -1, nullptr)) std::abort();
    kelv::sim::ConvertIn in;
    // The conversion inputs are read from consecutive program bytes, as many as the array holds,
    // so that the plain record build works with the same inputs throughout.
    for (std::uint32_t i = 0; i < in.car_globals.size(); ++i) in.car_globals[i] = c.program.b(0x6203C8 + i);
    for (auto _ : state) {
        *record = kelv::sim::Record();
        // The record was set back to a blank one just before, so each build starts from the same
        // state; that assignment is included in the time.
        kelv::sim::build_record(*spec, c.program, showroom.tables(), in, *record, nullptr, nullptr);
        benchmark::DoNotOptimize(record->car.p.mass);
    }
}
BENCHMARK(BM_ShowroomBuildRecordSameCar)->Unit(benchmark::kMicrosecond);

} // namespace

// The driver side's small readers: pedal curves by kind, a pad frame read from and written to
// its 32 bytes against two plain copies of them, and the controller tables of a program.
namespace {

void BM_PedalCurve(benchmark::State& state) {
    const auto curve = kelv::sim::rules::pedal_curve_of(static_cast<std::uint32_t>(state.range(0)), 30);
    std::array<torv::ee::F, 64> xs{};
    // The inputs run from -0.3 to about 0.68 in steps of a sixty-fourth. The first 20 are below
    // zero, so the curve's treatment of input outside the pedal's travel is timed too.
    for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = torv::ee::from_host(static_cast<float>(k) / 64.0f - 0.3f);
    std::size_t i = 0;
    for (auto _ : state) {
        torv::ee::F slope;
        benchmark::DoNotOptimize(kelv::sim::rules::pedal_curve(curve, xs[i], &slope));
        benchmark::DoNotOptimize(slope);
        // A mask replaces the wrap test; it relies on the list having 64 entries, a power of two.
        i = (i + 1) & 63;
    }
}
BENCHMARK(BM_PedalCurve)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_PadFrameBytes(benchmark::State& state) {
    std::array<std::uint8_t, 32> in{}, out{};
    for (int k = 0; k < 32; ++k) in[k] = static_cast<std::uint8_t>(k * 29 + 3);
    for (auto _ : state) {
        // Lets the compiler assume that the bytes may have changed since the last round. Otherwise
        // it could work out the constant input once and fold the decoding away.
        benchmark::DoNotOptimize(in.data());
        kelv::sim::rules::PadFrame::from_bytes(in.data()).to_bytes(out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PadFrameBytes);

void BM_PadFrameTwoCopies(benchmark::State& state) {
    std::array<std::uint8_t, 32> in{}, out{};
    kelv::sim::rules::PadFrame frame;
    for (int k = 0; k < 32; ++k) in[k] = static_cast<std::uint8_t>(k * 29 + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.data());
        // The frame's memory is filled and read as raw bytes, with no field decoded. This is the
        // floor against which the field-by-field reader and writer are measured, over the same 32
        // bytes.
        std::memcpy(&frame, in.data(), 32);
        benchmark::DoNotOptimize(&frame);
        std::memcpy(out.data(), &frame, 32);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PadFrameTwoCopies);

void BM_PadTables(benchmark::State& state) {
    kelv::test::FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    // The pattern covers 352 addresses, and the odd multiplier 13 keeps neighbouring bytes
    // different, so the tables are read from varied data and not from zeros.
    for (std::uint32_t a = 0x622080; a < 0x6221E0; ++a) fake.put8(a, static_cast<std::uint8_t>(a * 13 + 5));
    const kelv::sim::Program program = kelv::test::test_program(fake.image());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::rules::pad_tables(program, 0));
}
BENCHMARK(BM_PadTables)->Unit(benchmark::kMicrosecond);

} // namespace

#include "game/db/race_events.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/grid.h"
#include "tests/support/field_fakes.h"

namespace {

// Sixteen cars spread along a 3 km lap, each driven.
struct FieldRace {
    // The session fake is built on the cars, so the cars have to be declared, and thus made,
    // before it.
    kelv::test::FakeCars cars{16};
    kelv::test::FakeSession session{cars};
    std::unique_ptr<kelv::sim::ai::Field> field;
    std::vector<kelv::race::CarInput> inputs = std::vector<kelv::race::CarInput>(16);
    FieldRace() {
        cars.lap = 3000.0f;
        std::vector<std::size_t> list;
        for (std::size_t i = 0; i < 16; ++i) {
            // The first car is 10 m before the end of the 3,000 m lap and the others follow at 15
            // m, down to 2,765, so the field is close to the lap's wrap.
            cars.states[i].distance = 2990.0f - 15.0f * static_cast<float>(i);
            cars.records[i].a_y = torv::ee::from_host(0.5f * static_cast<float>(i));
            list.push_back(i);
        }
        kelv::sim::ai::Pace pace;
        pace.draw_keep = pace.staggered = pace.threat_on = 1;
        // The field is made from empty course data and a blank program, which keeps files out of
        // the benchmark. The line and tables it needs are put in afterwards.
        field = std::make_unique<kelv::sim::ai::Field>(cars, kelv::course::AiData{}, kelv::sim::Program{}, list, pace);
        std::vector<kelv::sim::ai::LinePoint> line(64);
        for (std::size_t k = 0; k < line.size(); ++k) {
            // 64 points at 46.875 m are exactly 3,000 m, so the line covers the lap evenly; the
            // last point stands at 2,953.125 and the next would be the first again.
            line[k].distance = torv::ee::from_host(46.875f * static_cast<float>(k));
            line[k].mode = static_cast<std::uint8_t>(k % 3);
        }
        // Assigned after the field is made, because its constructor sets up its lines from the
        // empty course data.
        field->lines.lines[6] = line;
        // The fake session notes what it is asked in these lists. Their room is reserved so that
        // their growth is not counted as an allocation of the field.
        session.seen.reserve(16);
        session.headings.reserve(1 << 20);
    }
};

void BM_FieldStep16(benchmark::State& state) {
    FieldRace r;
    long long allocations = 0;
    for (auto _ : state) {
        // The list of headings grows with each step. Clearing it at half of the reserved million
        // entries keeps the storage, so it does not have to grow while allocations are counted.
        if (r.session.headings.size() > (1 << 19)) r.session.headings.clear();
        const long long before = allocation_count();
        r.field->step(r.session, r.inputs, -1, 0);
        allocations += allocation_count() - before;
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FieldStep16)->Unit(benchmark::kMicrosecond);

void BM_FieldBeginStep16(benchmark::State& state) {
    FieldRace r;
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        // Times the opening of a step by itself, the part that is shared by all the cars. The
        // session is not moved, so the order of the cars is the same in each round.
        r.field->begin_step(false);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(r.field->places.data());
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FieldBeginStep16)->Unit(benchmark::kMicrosecond);

void BM_GridFor15(benchmark::State& state) {
    kelv::test::FileTree tree;
    const std::string f = "specdb/DB/";
    kelv::test::DbBytes row(151, 0);
    row[62] = 16;
    tree.add(f + "RACE.idi", kelv::test::label_list({{"race_a", 5}}, 35));
    // The rows of this table are 151 bytes, and the row is filed under 5, the number that the
    // label race_a maps to. The label leads to the row by this number, so the two must agree.
    tree.add(f + "RACE.dbt", kelv::test::plain_table(151, {{5, row}}));
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<kelv::test::DbRow> rows;
    // The race's file is an 8-byte head holding the count of 20, followed by 20 entries of 16
    // bytes appended in the loop. Head and loop limit have to agree.
    kelv::test::DbBytes file = kelv::test::db_row(8, {{0, 20}});
    for (std::uint32_t i = 1; i <= 20; ++i) {
        labels.emplace_back("enemy_" + std::to_string(i), i);
        rows.push_back({i, kelv::test::db_row(24, {{0, i}})});
        const kelv::test::DbBytes entry = kelv::test::db_row(16, {{0, i}, {4, 38}, {8, 0}});
        file.insert(file.end(), entry.begin(), entry.end());
    }
    tree.add(f + "ENEMY_CARS.idi", kelv::test::label_list(labels));
    tree.add(f + "ENEMY_CARS.dbt", kelv::test::plain_table(24, rows));
    // The file's name is two hexadecimal numbers joined: 0x23 is 35, the number given to the RACE
    // label list, and 5 is the race's row. Changing either above means renaming this file.
    tree.add(f + "RACES/0000002300000005", file);
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    kelv::db::RaceEvents events(db, tree.reader());
    kelv::sim::ai::GridRequest request;
    request.race_code = "race_a";
    request.car_code = "mine";
    // The seed goes up by one in each round, so the draw of opponents differs and the time is an
    // average over many grids and not that of one lucky draw.
    std::uint32_t seed = 1;
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::ai::grid_for(events, request, seed++));
}
BENCHMARK(BM_GridFor15)->Unit(benchmark::kMicrosecond);


// Sixteen cars, each with sixteen paints of its own variation.
void paint_cars(kelv::test::PartDb& db) {
    std::uint32_t colour = 0x123456;
    // Three number ranges are kept apart: the car is 1 to 16, 100 is added for one reference and
    // 200 for its variation. Car 3 leads through the table row to variation 203, which holds its
    // own sixteen paints.
    for (std::uint32_t id = 1; id <= 16; ++id) {
        db.car_parts("car" + std::to_string(id), id, kelv::test::DbBytes(24, 0), id + 100, {{1, 3}});
        db.table_row("CAR_VARIATION_american", id, kelv::test::db_row(8, {{0, id + 200}}));
        for (std::uint32_t j = 1; j <= 16; ++j) {
            // The colours come from a wrapping 32-bit generator, cut to 24 bits when stored, so
            // the paints of the cars differ without a table of colours.
            colour = colour * 1103515245u + 12345u;
            db.variation(id + 200, kelv::test::db_row(40, {{4, j}, {36, colour & 0xFFFFFF}}));
        }
    }
}

void BM_ChoosePaints16(benchmark::State& state) {
    kelv::test::PartDb db;
    paint_cars(db);
    std::vector<kelv::sim::Equipment> cars(16);
    for (std::uint32_t id = 1; id <= 16; ++id) {
        kelv::sim::stock_equipment(db.db(), "car" + std::to_string(id), cars[id - 1]);
        // The paint byte is set to the same 255 on all the cars. The choice works on a copy in
        // each round, so it starts from that value again and not from the paints it gave last
        // time.
        cars[id - 1].bytes[kelv::sim::place::paint] = 255;
    }
    kelv::sim::ai::RaceRandom random{1};
    // The generator runs on from round to round, so the picks vary while the cars stay the same.
    for (auto _ : state) {
        auto run = cars;
        kelv::sim::ai::choose_paints(db.db(), run, [&random] { return random.next(); });
        benchmark::DoNotOptimize(run.data());
    }
}
BENCHMARK(BM_ChoosePaints16)->Unit(benchmark::kMillisecond);

void BM_GridEquipment16(benchmark::State& state) {
    kelv::test::PartDb db;
    paint_cars(db);
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<kelv::sim::ai::GridEntry> grid;
    for (std::uint32_t id = 1; id <= 16; ++id) {
        // The row ties three tables together: the car, a number 100 above it, and row 600 of the
        // default parameters added below. Without that row the reference would lead nowhere.
        db.table_row("ENEMY_CARS", id, kelv::test::db_row(24, {{0, id}, {8, id + 100}, {16, 600}}));
        labels.emplace_back("rival" + std::to_string(id), id);
        // A grid entry names the car and the rival label. The label is the key by which the
        // equipment is found, so it is spelled exactly as in the list of labels.
        grid.push_back({"car" + std::to_string(id), -1, "", "", "rival" + std::to_string(id), false});
    }
    db.labels("ENEMY_CARS", labels, 38);
    db.table_row("DEFAULT_PARAM", 600, kelv::test::DbBytes(37, 1));
    const kelv::sim::Program program = kelv::test::spec_program({});
    kelv::db::RaceEvents events(db.db(), {});
    kelv::sim::ai::RaceRandom random{1};
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::ai::grid_equipment(db.db(), program, events, grid, random, nullptr));
}
BENCHMARK(BM_GridEquipment16)->Unit(benchmark::kMillisecond);
// The steering command of one car a step, over a car whose inputs move every step.
struct SteerRig {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    kelv::sim::rules::PadTables t{};
    kelv::sim::rules::SteerTables st{};
    kelv::sim::rules::InputRace race{};
    kelv::sim::rules::PadFrame frame{};
    std::array<torv::ee::F, 64> yaw{};

    SteerRig() {
        using torv::ee::from_host;
        auto& car = r->car;
        // The step and its inverse are separate fields and have to be set as a pair, since the
        // rules read whichever suits them.
        car.dt = from_host(1.0f / 60.0f);
        car.inv_dt = from_host(60.0f);
        car.speed = from_host(25.0f);
        car.lat_speed = from_host(0.8f);
        car.heading = from_host(0.1f);
        car.p.max_lock = from_host(0.6f);
        car.p.dist_front = from_host(1.3f);
        car.p.tire_radius[0] = from_host(0.3f);
        car.w[0].rim_speed = from_host(80.0f);
        car.w[0].slip_dir = from_host(0.03f);
        car.w[1].slip_dir = from_host(0.04f);
        r->layout.bytes[43] = r->layout.bytes[44] = 1;
        auto& ix = r->extra.input;
        ix.steer_b.n = 3;
        // The steering limit falls as x grows, from 0.55 at 0 to 0.15 at 50. The rig's speed of 25
        // lies between the second and third points, so a lookup there has to interpolate.
        ix.steer_b.x = {from_host(0.0f), from_host(20.0f), from_host(50.0f)};
        ix.steer_b.y = {from_host(0.55f), from_host(0.35f), from_host(0.15f)};
        // The other two curves are copies and must be taken after this one is filled.
        ix.steer_c = ix.steer_b;
        ix.steer_a = ix.steer_b;
        ix.steer_kind = 1;
        ix.steer_ref = from_host(0.25f);
        r->extra.aid.aid_flags = 0x18;
        t = kelv::test::aided_pad_tables();
        // The fixture's tables are taken whole first and single fields replaced after, as the
        // assignment would undo earlier changes.
        t.settings = {0, 2, 1, 0, 0, 0, 0, 0, 0};
        t.aid_speeds = {from_host(8.0f), from_host(40.0f)};
        for (std::size_t k = 0; k < t.lean.size(); ++k) t.lean[k] = from_host(0.5f + 0.1f * float(k));
        st.lean = {from_host(0.4f), from_host(0.5f), from_host(0.6f)};
        // A sine of amplitude 0.5 with 0.2 rad between samples: 64 of them are about two full
        // swings, so the car's turn rate changes sign during a pass.
        for (std::size_t k = 0; k < yaw.size(); ++k) yaw[k] = from_host(0.5f * std::sin(0.2f * float(k)));
    }
    // The low six bits pick the yaw sample and the seventh the side of full steering: calls 0 to
    // 63 hold -4096, 64 to 127 hold 4096. The aids thus meet both directions of turn against both
    // directions of steering.
    void vary(std::size_t i) {
        r->car.yaw_rate = yaw[i & 63];
        frame.steer = static_cast<std::int16_t>((i & 64) ? 4096 : -4096);
    }
};

void BM_SteerCommandPadAids(benchmark::State& state) {
    SteerRig g;
    std::size_t i = 0;
    for (auto _ : state) {
        g.vary(i++);
        kelv::sim::rules::steer_command(g.r->car, g.r->extra, g.r->layout, g.t, g.st, g.race, g.frame);
        benchmark::DoNotOptimize(g.r->car.steer_cmd);
    }
}
BENCHMARK(BM_SteerCommandPadAids);

// The same rig and the same inputs as the pad benchmark, with only the source and the analog mark
// of the frame changed, so the difference in time is the other branch of the steering command.
void BM_SteerCommandWheel200(benchmark::State& state) {
    SteerRig g;
    g.frame.steer_source = 4;
    g.frame.analog = 1;
    std::size_t i = 0;
    for (auto _ : state) {
        g.vary(i++);
        kelv::sim::rules::steer_command(g.r->car, g.r->extra, g.r->layout, g.t, g.st, g.race, g.frame);
        benchmark::DoNotOptimize(g.r->car.steer_cmd);
    }
}
BENCHMARK(BM_SteerCommandWheel200);

void BM_LeanSteer(benchmark::State& state) {
    SteerRig g;
    std::size_t i = 0;
    for (auto _ : state) {
        g.vary(i);
        // The roll is taken seven samples ahead of the yaw rate, so the two are out of step as in
        // a real change of direction. The counter moves on after both uses.
        g.r->car.roll = g.yaw[(i + 7) & 63];
        ++i;
        kelv::sim::rules::lean_steer(g.r->car, g.r->extra, g.t, g.st, g.frame);
        benchmark::DoNotOptimize(g.r->car.steer_cmd);
    }
}
BENCHMARK(BM_LeanSteer);

// The follower's steps in host floats, for the ratio to the console form.
struct HostFollow {
    float cmd = 0, rate = 0;
};
// Moves a command toward its target as a damped spring with a limited rate. The gains come in
// pairs by row: 0 and 1 pull to the target, 2 and 3 to the centre, 4 and 5 to the slip angle, 6
// and 7 damp. The rates come in blocks of four for the plain, centring and slip cases. Row and
// half must each be 0 or 1.
float host_follow(HostFollow& f, const std::array<float, 8>& gains, const std::array<float, 12>& rates,
                  const std::array<float, 12>& fast_rates, const std::array<float, 4>& speeds, float speed, float dt,
                  int row, int half, float target, float slip) {
    const int i = row, j = half + 2 * row;
    const float old = f.cmd;
    // The pull grows with the distance to the target and is lessened by the present rate, which is
    // what keeps the command from swinging about the target.
    float q = (target - old) * gains[i] - f.rate * gains[6 + i];
    float slow = rates[j], fast = fast_rates[j];
    // Taken when the row has a slip gain and both the target and the slip angle lie on the same
    // side of the command. The slip angle then helps the movement along, and the third block of
    // rates applies.
    if (gains[4 + i] != 0 && ((old < target && old < slip) || (old > target && old > slip))) {
        q += (slip - old) * gains[4 + i];
        slow = rates[8 + j];
        fast = fast_rates[8 + j];
    } else if ((old < 0 && old < target) || (old > 0 && old > target)) {
        // The command is moving back toward the centre from either side. Taking away a share of it
        // adds to the pull in that direction, as its sign is opposite to the movement.
        q -= old * gains[2 + i];
        slow = rates[4 + j];
        fast = fast_rates[4 + j];
    }
    float g = f.rate + q * dt;
    float lim = slow;
    // Below the first speed the slow limit holds, beyond the second the fast one, and between them
    // the limit is blended in a straight line. With speeds of 10 and 30, a car at 20 gets the mean
    // of the two.
    if (speed > speeds[i]) lim = speed < speeds[2 + i] ? slow + (fast - slow) * (speed - speeds[i]) / (speeds[2 + i] - speeds[i]) : fast;
    g = std::min(std::max(g, -lim), lim);
    const float s = old + g * dt;
    // Reaching or passing the target counts as arriving, and a command that already equals it
    // counts too. The command is then set to the target with its rate cleared, so it cannot
    // overshoot.
    const bool reached = old < target ? s >= target : old > target ? s <= target : true;
    if (reached) {
        f.cmd = target;
        f.rate = 0;
    } else {
        f.cmd = s;
        f.rate = g;
    }
    return f.cmd;
}

void BM_SteerFollow(benchmark::State& state) {
    SteerRig g;
    std::size_t i = 0;
    for (auto _ : state) {
        // Takes its targets from the rig's yaw samples in the same order as the host version, with
        // the same row, half and zero slip, so both followers chase the same path.
        const torv::ee::F target = g.yaw[i++ & 63];
        benchmark::DoNotOptimize(
            kelv::sim::rules::steer_follow(g.r->car, g.r->extra.input, g.t, 0, 1, target, torv::ee::F{}));
    }
}
BENCHMARK(BM_SteerFollow);

void BM_SteerFollowHost(benchmark::State& state) {
    SteerRig g;
    std::array<float, 8> gains{};
    std::array<float, 12> rates{}, fast_rates{};
    std::array<float, 4> speeds{};
    // The tables are converted to host floats before timing. Left in the loop, the conversions
    // would be charged to the arithmetic that this benchmark isolates.
    for (std::size_t k = 0; k < 8; ++k) gains[k] = torv::ee::to_host(g.t.follower_gains[k]);
    for (std::size_t k = 0; k < 12; ++k) rates[k] = torv::ee::to_host(g.t.follower_rates[k]);
    for (std::size_t k = 0; k < 12; ++k) fast_rates[k] = torv::ee::to_host(g.t.follower_fast_rates[k]);
    for (std::size_t k = 0; k < 4; ++k) speeds[k] = torv::ee::to_host(g.t.follower_speeds[k]);
    std::array<float, 64> targets{};
    for (std::size_t k = 0; k < 64; ++k) targets[k] = torv::ee::to_host(g.yaw[k]);
    HostFollow f;
    const float speed = torv::ee::to_host(g.r->car.speed), dt = torv::ee::to_host(g.r->car.dt);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            host_follow(f, gains, rates, fast_rates, speeds, speed, dt, 0, 1, targets[i++ & 63], 0.0f));
    }
}
BENCHMARK(BM_SteerFollowHost);

} // namespace

#include "game/disc/disc.h"
#include "game/sim/ai/tables.h"
#include "tests/support/game_volume.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

// The drivers' tables of a full-edition program whose table bytes are all set.
void BM_AiTablesLoad(benchmark::State& state) {
    kelv::test::FakeProgram fake;
    // Fills the address range with a pattern in which neighbouring bytes differ, so the loader
    // finds a value wherever it reads in it.
    for (std::uint32_t a = 0x620000; a < 0x624060; ++a) fake.put8(a, static_cast<std::uint8_t>(a * 29 + 3));
    const kelv::sim::Program program = kelv::test::test_program(fake.image());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::ai::Tables::load(program));
}
BENCHMARK(BM_AiTablesLoad)->Unit(benchmark::kMicrosecond);

// One driver's parameters from a block with every conversion on, variety on.
void BM_FieldSetupDriver(benchmark::State& state) {
    FieldRace r;
    std::array<std::uint8_t, 128> block{};
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>(k * 7 + 11);
    // Replaces one byte of the pattern, which would have been 27 x 7 + 11 = 200, before the block
    // is handed to the field.
    block[27] = 32;
    r.field->blocks[0] = {block, true};
    r.field->tables.variety = 1;
    r.field->pace.line_pace = {50, 50, 50, 50, 90, 90, 90, 90, 80, 80, 80, 80};
    for (std::size_t i = 0; i < 16; ++i) r.cars.records[i].p.weight = torv::ee::from_int(1200);
    std::size_t i = 0;
    for (auto _ : state) {
        // The sixteen drivers are set up in turn, so one round is one driver and the others' state
        // is touched in between.
        kelv::sim::ai::Field::Driver& d = *r.field->drivers[i++ & 15];
        r.field->setup(d);
        benchmark::DoNotOptimize(d.params);
    }
}
BENCHMARK(BM_FieldSetupDriver);

void BM_FieldSnapshot(benchmark::State& state) {
    FieldRace r;
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r.field->snapshot(i++ & 15));
}
BENCHMARK(BM_FieldSnapshot);

void BM_FieldProbeGet(benchmark::State& state) {
    FieldRace r;
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r.field->probe_get(i++ & 15));
}
BENCHMARK(BM_FieldProbeGet);

// A 64 KiB drivers' file read from a synthetic disc image made by xorriso.
void BM_FieldRead64KiB(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process number is part of the name, so two runs at the same time do not write into each
    // other's folder.
    const fs::path folder = fs::temp_directory_path() / ("kelv-bench-ai-" + std::to_string(::getpid()));
    const fs::path root = folder / "root";
    fs::create_directories(root);
    const auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<kelv::test::AiPoint> points(1600);
    for (std::size_t k = 0; k < points.size(); ++k) points[k].x = static_cast<float>(k);
    kelv::test::CourseBytes file = kelv::test::drivers_file(
        {{1, kelv::test::fixed_lines({points})}, {2, kelv::test::CourseBytes(128, 5)}, {3, kelv::test::CourseBytes(128, 6)}});
    // Brought to exactly 64 KiB: a shorter file is filled with zeros, and a longer one would be
    // cut.
    file.resize(64 * 1024, 0);
    write(root / "CORE.VX4", kelv::test::program_file(0x100000, std::string(1000, 'p')));
    write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    // The file is stored under the name that the read below forms from "bench". The other two
    // files give the disc a program and a boot entry to be opened by.
    write(root / "VX4.VOL", kelv::test::paged_volume({{"crs/bench.ad", std::string(file.begin(), file.end()), false}}));
    const fs::path iso = folder / "disc.iso";
    // Both paths are in single quotes, because the command goes through the shell and a temporary
    // folder may have spaces in its name.
    const std::string command = "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("xorriso could not make the image");
        fs::remove_all(folder);
        return;
    }
    {
        // The disc lives in its own block, so the image is closed before the folder is removed.
        // Opening it is outside the loop; the loop times the read through the volume.
        const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso.string());
        for (auto _ : state) benchmark::DoNotOptimize(kelv::sim::ai::Field::read(*disc, "bench"));
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_FieldRead64KiB)->Unit(benchmark::kMicrosecond);

} // namespace

#include "game/course/ai_data.h"
#include "game/sim/ai/course_lines.h"

namespace {

// Racing lines over a road of 30,000 triangles (100 x 150 squares of 4 units, 1,024 clusters,
// 16 gates along z): eight lines of 500 points each, every third segment an arc.
struct LineBench {
    std::shared_ptr<const kelv::sim::RoadGround> ground;
    kelv::course::AiData data;
};

const LineBench& line_bench() {
    static const LineBench bench = [] {
        LineBench b;
        kelv::test::Rnw4 road = kelv::test::flat_road(100, 150, 4.0f, 0, 0, 0.0f, 0.01f);
        road.bounds_max[1] = 6.0f;
        kelv::test::face_up(road);
        kelv::test::add_clusters(road, 10);
        // Sixteen gates from z = 0 to 600 enclose fifteen stretches, which is why the list below
        // stops at 14.
        for (int k = 0; k <= 15; ++k) {
            const float z = 40.0f * static_cast<float>(k);
            road.checkpoints.push_back({400, 0, z, 200, 0, z, 0, 0, z, z});
        }
        for (std::uint16_t k = 0; k < 15; ++k) road.index_list_1.push_back(k);
        // Each cluster is given the whole list of fifteen quads from its start, which spares
        // working out which ones it touches.
        for (auto& c : road.clusters) {
            c.value_at_4 = 0;
            c.value_at_2 = 15;
        }
        b.ground = std::make_shared<const kelv::sim::RoadGround>(
            std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(road.bytes())));
        for (std::size_t k = 0; k < 8; ++k)
            for (int i = 0; i < 500; ++i) {
                kelv::course::AiLinePoint p;
                // Points 1, 4, 7 and so on carry the mark. Point 199 is one of them, while 200 and
                // 201 are not, and the benchmarks below choose their places by this.
                p.flag0 = i % 3 == 1 ? 1 : 0;
                p.x = -(40.0f + 40.0f * static_cast<float>(k) + 3.0f * std::sin(static_cast<float>(i) * 0.1f));
                // 500 points at 1.19 reach about 594.8, which stays inside the road's 600 units.
                p.z = 1.0f + 1.19f * static_cast<float>(i);
                p.radius = 300.0f;
                p.heading = 0.01f * std::sin(static_cast<float>(i) * 0.1f);
                b.data.lines[k].push_back(p);
            }
        return b;
    }();
    return bench;
}

const kelv::sim::ai::CourseLines& bench_lines() {
    // The lines are given a bare pointer to the ground, which the other static owns. That one is
    // complete before this one is, and statics are destroyed in reverse order, so the ground
    // outlives the lines.
    static const kelv::sim::ai::CourseLines lines(line_bench().data, line_bench().ground.get(), 600.0f,
                                                  kelv::sim::ai::Tables{});
    return lines;
}

// Eight lines of 500 points measured on the 30,000-triangle road.
void BM_CourseLinesBuild(benchmark::State& state) {
    const LineBench& b = line_bench();
    for (auto _ : state) {
        // Measures the eight lines afresh in each round, with the road already built, so the time
        // is that of the queries against the ground.
        kelv::sim::ai::CourseLines lines(b.data, b.ground.get(), 600.0f, kelv::sim::ai::Tables{});
        benchmark::DoNotOptimize(lines.lines[0].data());
    }
}
BENCHMARK(BM_CourseLinesBuild)->Unit(benchmark::kMillisecond);

// A place a little ahead on line 6 with the hint of the last answer, on a straight segment
// (state.range(0) 0) or an arc (1).
void BM_CourseLinesPlace(benchmark::State& state) {
    const auto& lines = bench_lines();
    const auto& pts = lines.lines[6];
    const std::size_t at = state.range(0) == 0 ? 202 : 200; // point 199 starts an arc, 201 a straight
    // Halfway between the points before and at the hint, so the hint names the far end of the
    // segment and the answer is found without a search.
    const float s = 0.5f * (torv::ee::to_host(pts[at - 1].distance) + torv::ee::to_host(pts[at].distance));
    const torv::ee::F fs = torv::ee::from_host(s);
    torv::ee::F x, z, y;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lines.place(6, static_cast<int>(at), fs, x, z, y));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_CourseLinesPlace)->Arg(0)->Arg(1);

void BM_CourseLinesEvaluate(benchmark::State& state) {
    const auto& lines = bench_lines();
    const auto& pts = lines.lines[6];
    // The host-float form on the straight segment between points 201 and 202, the same place as
    // the straight case of the console form above.
    const float s = 0.5f * (torv::ee::to_host(pts[201].distance) + torv::ee::to_host(pts[202].distance));
    float x, z, y;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lines.evaluate(6, 202, s, x, z, y));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_CourseLinesEvaluate);

// mode_at near the end of a 500-point line (the scan runs from the first point).
void BM_CourseLinesModeAt(benchmark::State& state) {
    const auto& lines = bench_lines();
    const torv::ee::F s = lines.lines[6][498].distance;
    for (auto _ : state) benchmark::DoNotOptimize(lines.mode_at(6, s));
}
BENCHMARK(BM_CourseLinesModeAt);
}

// Driver input each step and the fuel's steps.
#include "game/sim/rules/driver_input.h"
#include "game/sim/rules/fuel.h"

namespace {

using torv::ee::from_host;

// A person's pad car with active steering: the whole driver input step.
void BM_DriverInputPad(benchmark::State& state) {
    SteerRig g;
    g.r->layout.bytes[1] = 4;
    g.t.ramps = {from_host(0.2380952f), from_host(0.3f), from_host(0.25f), from_host(0.5f), from_host(0.5f),
                 from_host(0.25f)};
    g.r->car.p.d.kind = 1;
    g.r->car.torque_wot = from_host(300.0f);
    g.r->car.torque_friction = from_host(30.0f);
    // No hooks are set here, so the pad itself supplies pedals and clutch; the computer-driven
    // case below fills two of them.
    const kelv::sim::rules::InputHooks hooks;
    std::size_t i = 0;
    for (auto _ : state) {
        g.vary(i);
        // The throttle is pressed for eight steps and released for eight, by the fourth bit of the
        // counter, so the pedal ramps run in both directions.
        g.frame.accel = static_cast<std::uint16_t>((i >> 3) & 1);
        ++i;
        kelv::sim::rules::driver_input(g.r->car, g.r->extra, g.r->layout, g.t, g.st, g.race, hooks, g.frame);
        benchmark::DoNotOptimize(g.r->car.throttle);
    }
}
BENCHMARK(BM_DriverInputPad);

// A computer-driven car: the hooks and the steering level.
void BM_DriverInputComputer(benchmark::State& state) {
    SteerRig g;
    g.r->car.control = 1;
    kelv::sim::rules::InputHooks hooks;
    // The hooks stand in for a driver: they write the clutch and throttle directly into the car.
    // They capture nothing, so calling them costs little beyond the call.
    hooks.drive_clutch = [](torv::sim::exact::Car& c) { c.clutch_req = from_host(1.0f); };
    hooks.direct_drive = [](torv::sim::exact::Car& c) { c.throttle = from_host(0.5f); };
    std::size_t i = 0;
    for (auto _ : state) {
        g.vary(i++);
        kelv::sim::rules::driver_input(g.r->car, g.r->extra, g.r->layout, g.t, g.st, g.race, hooks, g.frame);
        benchmark::DoNotOptimize(g.r->extra.input.steer_level);
    }
}
BENCHMARK(BM_DriverInputComputer);

// Fuel use in a nitrous burst; the torque and engine speed change every call, so both
// divisions see new operands.
void BM_FuelUse(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    auto& fuel = r->extra.drive.fuel;
    fuel.tank = fuel.fuel = from_host(60.0f);
    fuel.consumption = from_host(250.0f);
    fuel.nitrous_strength = from_host(0.5f);
    r->car.dt = from_host(1.0f / 60.0f);
    std::array<torv::ee::F, 64> torque{}, omega{};
    for (std::size_t k = 0; k < torque.size(); ++k) {
        torque[k] = from_host(100.0f + 3.0f * float(k));
        omega[k] = from_host(300.0f + 5.0f * float(k));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // The burst's timer and store are refilled in each round. Left alone they would run out
        // after a few calls, and the rest of the run would time the branch without nitrous.
        fuel.nitrous_timer = 6;
        fuel.nitrous_left = from_host(20.0f);
        r->car.omega = omega[i & 63];
        // Torque is picked seven entries at a time and engine speed one at a time. As 7 is odd,
        // all 64 torques come up, and the pairing repeats after 64 rounds.
        kelv::sim::rules::fuel_use(r->car, fuel, 1, torque[(i * 7) & 63]);
        ++i;
        benchmark::DoNotOptimize(fuel.burnt);
    }
}
BENCHMARK(BM_FuelUse);

// Litres of fuel left over a stint, as console floats.
std::array<torv::ee::F, 64> stint_litres() {
    std::array<torv::ee::F, 64> v{};
    // Falls from 40 litres by 0.37 a sample to 16.69 at the last, so the fuel's share of the mass
    // changes between calls.
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = from_host(40.0f - 0.37f * float(k));
    return v;
}

void BM_Masses(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    r->car.p.mass = from_host(1200.0f);
    r->extra.drive.fuel.base_mass = from_host(900.0f);
    const auto litres = stint_litres();
    std::size_t i = 0;
    for (auto _ : state) {
        // A new amount of fuel in each round, so the masses cannot be worked out once and reused.
        r->extra.drive.fuel.fuel = litres[i++ & 63];
        kelv::sim::rules::masses(r->car, r->extra.drive.fuel, r->extra.chassis.mass_with_fuel,
                                 r->extra.body.body_mass_with_fuel);
        benchmark::DoNotOptimize(r->extra.chassis.mass_with_fuel);
        benchmark::DoNotOptimize(r->extra.body.body_mass_with_fuel);
    }
}
BENCHMARK(BM_Masses);

// The same two figures in host floats on the same record fields, for the ratio.
void BM_MassesHost(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    r->car.p.mass = from_host(1200.0f);
    r->extra.drive.fuel.base_mass = from_host(900.0f);
    const auto litres = stint_litres();
    std::size_t i = 0;
    for (auto _ : state) {
        r->extra.drive.fuel.fuel = litres[i++ & 63];
        // Reads the stored bits as a host float and takes 0.74 kg a litre: 40 litres add 29.6 kg,
        // so the car of 1,200 becomes 1,229.6. The bits are reinterpreted and not converted, to
        // leave little but the arithmetic itself.
        const float fm = std::bit_cast<float>(r->extra.drive.fuel.fuel.bits) * 0.74f;
        r->extra.chassis.mass_with_fuel.bits = std::bit_cast<std::uint32_t>(std::bit_cast<float>(r->car.p.mass.bits) + fm);
        r->extra.body.body_mass_with_fuel.bits =
            std::bit_cast<std::uint32_t>(std::bit_cast<float>(r->extra.drive.fuel.base_mass.bits) + fm);
        benchmark::DoNotOptimize(r->extra.chassis.mass_with_fuel);
        benchmark::DoNotOptimize(r->extra.body.body_mass_with_fuel);
    }
}
BENCHMARK(BM_MassesHost);

// The economy step off its sample step.
void BM_FuelEconomy(benchmark::State& state) {
    auto r = std::make_unique<kelv::sim::Record>();
    auto& fuel = r->extra.drive.fuel;
    for (auto _ : state) {
        // The timer is put back in each round. If it were left to count, some rounds would reach
        // the sample step and the time would mix two paths.
        fuel.economy_timer = 20;
        kelv::sim::rules::fuel_economy(r->car, fuel, 0);
        benchmark::DoNotOptimize(fuel.economy_timer);
    }
}
BENCHMARK(BM_FuelEconomy);

// The electric drives on fresh operands each step: 64 speeds, throttles and engine speeds.
struct DriveBench {
    std::unique_ptr<kelv::sim::Record> r = std::make_unique<kelv::sim::Record>();
    kelv::sim::rules::HybridTables hybrid;
    kelv::sim::rules::MotorTables motors;
    std::array<torv::ee::F, 64> speed{}, throttle{};
    std::array<std::int16_t, 64> rpm{};

    DriveBench() {
        using torv::ee::from_host;
        const std::array<std::uint8_t, 27> b{30, 50, 15, 20, 10, 12, 10, 2, 4, 6, 12, 5, 30, 8,
                                             20, 90, 6,  2,  4,  1,  40, 49, 98, 5, 49, 98, 5};
        // The span has a fixed length of 27, so the array's size is checked against it when
        // compiling.
        motors = kelv::sim::rules::motor_tables(std::span<const std::uint8_t, 27>(b));
        for (std::size_t t = 0; t < 4; ++t) {
            hybrid.table[t].n = 8;
            for (std::size_t k = 0; k < 8; ++k) {
                // The first two tables run over 800 to 6,400 with a constant value. The other two
                // run over 0 to 42 and fall from 40 to -2, so their last point is below zero.
                hybrid.table[t].x[k] = from_host(t < 2 ? 800.0f * static_cast<float>(k + 1) : 6.0f * static_cast<float>(k));
                hybrid.table[t].y[k] = from_host(t < 2 ? 0.002f : 40.0f - 6.0f * static_cast<float>(k));
            }
        }
        auto& d = r->extra.drive;
        d.d.kind = 3;
        d.d.x247 = 3;
        d.d.layout = 7;
        d.e.idle = 800;
        d.e.rev_limit = 8000;
        d.e.torque.n = 8;
        for (std::size_t k = 0; k < 8; ++k) {
            d.e.torque.x[k] = from_host(80.0f * static_cast<float>(k + 1));
            d.e.torque.y[k] = from_host(140.0f + 8.0f * static_cast<float>(k));
        }
        for (auto& g : d.d.ratio) g = from_host(3.0f);
        d.inv_tire_radius = {from_host(3.7f), from_host(3.7f)};
        auto& c = r->car;
        c.dt = torv::ee::F{0x3C888888u};
        c.gear = 2;
        c.clutch = 1;
        c.clutch_req = from_host(1.0f);
        c.torque_wot = from_host(220.0f);
        c.torque_friction = from_host(20.0f);
        c.p.wheelbase = from_host(2.6f);
        r->layout.bytes[1] = 4;
        for (std::size_t i = 0; i < 64; ++i) {
            speed[i] = from_host(1.0f + 0.7f * static_cast<float>(i));
            // Multiplying by 37 and taking the remainder by 64 visits each value from 0 to 63
            // once. The throttle thus covers 0 to 1 evenly while jumping about, and is not tied to
            // the rising speed.
            throttle[i] = from_host(static_cast<float>((i * 37) % 64) / 63.0f);
            // Reaches 6,670 at the last sample, which fits the 16-bit field and stays below the
            // rev limit of 8,000 set above.
            rpm[i] = static_cast<std::int16_t>(1000 + 90 * i);
        }
    }
    // Loads sample i into the car. Axles and wheels are given the same multiple of the road speed,
    // so they turn together, and pedal and throttle are set alike. Gear and clutch are not
    // touched, so a benchmark may change them once before its loop.
    void set(std::size_t i) {
        auto& c = r->car;
        c.speed = speed[i & 63];
        c.throttle = c.throttle_pedal = throttle[i & 63];
        c.rpm = rpm[i & 63];
        c.axle_speed = {torv::ee::mul(c.speed, torv::ee::F{0x40400000u}), torv::ee::mul(c.speed, torv::ee::F{0x40400000u})};
        c.steer_cmd = torv::ee::from_host(0.002f * static_cast<float>(i & 63));
        for (auto& w : c.w) w.rim_speed = torv::ee::mul(c.speed, torv::ee::F{0x40400000u});
    }
};

void BM_HybridBox(benchmark::State& state) {
    DriveBench b;
    // Puts the hybrid state at its starting point once. In the loop the state carries on from call
    // to call while the driving inputs change around it.
    kelv::sim::rules::hybrid_start(b.r->extra.drive.hybrid);
    std::size_t i = 0;
    for (auto _ : state) {
        b.set(i++);
        auto& d = b.r->extra.drive;
        benchmark::DoNotOptimize(kelv::sim::rules::hybrid_box(b.r->car, d, d.hybrid, b.hybrid, d.e.idle));
    }
}
BENCHMARK(BM_HybridBox);

void BM_FrontMotors(benchmark::State& state) {
    DriveBench b;
    kelv::sim::rules::motor_start(b.r->extra.drive.hybrid, b.motors);
    std::size_t i = 0;
    for (auto _ : state) {
        b.set(i++);
        // The store is set to the same level before each call. Otherwise the motors would drain or
        // fill it over the run, and later rounds would time a limit and not the drive.
        b.r->extra.drive.hybrid.set_store(torv::ee::from_host(150.0f));
        kelv::sim::rules::front_motors(b.r->car, b.r->extra.drive, b.r->extra.tire, b.r->layout, b.motors);
        benchmark::DoNotOptimize(b.r->car.t[0].torque);
    }
}
BENCHMARK(BM_FrontMotors);

void BM_RearMotor(benchmark::State& state) {
    DriveBench b;
    kelv::sim::rules::motor_start(b.r->extra.drive.hybrid, b.motors);
    std::size_t i = 0;
    for (auto _ : state) {
        b.set(i++);
        b.r->extra.drive.hybrid.set_store(torv::ee::from_host(150.0f));
        benchmark::DoNotOptimize(kelv::sim::rules::rear_motor(b.r->car, b.r->extra.drive.hybrid, b.motors));
    }
}
BENCHMARK(BM_RearMotor);

void BM_IdleCharge(benchmark::State& state) {
    DriveBench b;
    // One change before the loop is enough, as loading a sample leaves the clutch alone. It is
    // what separates this case from the driving ones.
    b.r->car.clutch = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        b.set(i++);
        b.r->extra.drive.hybrid.set_store(torv::ee::from_host(150.0f));
        benchmark::DoNotOptimize(kelv::sim::rules::idle_charge(b.r->car, b.r->extra.drive, b.motors));
    }
}
BENCHMARK(BM_IdleCharge);

void BM_MotorCharge(benchmark::State& state) {
    DriveBench b;
    kelv::sim::rules::HybridState s;
    std::size_t i = 0;
    for (auto _ : state) {
        // Starts each round from the same charge, so the result depends on the amount asked for
        // alone. That amount is borrowed from the list of speeds, as a supply of 64 different
        // numbers.
        s.set_store(torv::ee::from_host(100.0f));
        benchmark::DoNotOptimize(kelv::sim::rules::motor_charge(s, b.motors, b.speed[i++ & 63]));
    }
}
BENCHMARK(BM_MotorCharge);

void BM_MotorDraw(benchmark::State& state) {
    DriveBench b;
    kelv::sim::rules::HybridState s;
    std::size_t i = 0;
    for (auto _ : state) {
        s.set_store(torv::ee::from_host(100.0f));
        benchmark::DoNotOptimize(kelv::sim::rules::motor_draw(s, b.motors, b.speed[i++ & 63]));
    }
}
BENCHMARK(BM_MotorDraw);

} // namespace

namespace {

// One computer driver on line 6 of the measured 500-point course, at point 200, moving at
// 30 m/s toward a corner: the decision, and the laws it calls, per car.
struct DecideBench {
    // Two cars, but only the first is given to the field to drive. The second is there as another
    // car and is placed far off below.
    kelv::test::FakeCars cars{2};
    std::unique_ptr<kelv::sim::ai::Field> field;
    kelv::sim::ai::Field::Driver* d = nullptr;
    torv::ee::F at, before;
    DecideBench() {
        cars.lap = 600.0f;
        const std::vector<std::size_t> list{0};
        field = std::make_unique<kelv::sim::ai::Field>(cars, kelv::course::AiData{}, kelv::sim::Program{}, list,
                                                       kelv::sim::ai::Pace{});
        // Takes a copy of the measured lines in place of those made from the empty course data.
        field->lines = bench_lines();
        const auto& pts = field->lines.lines[6];
        auto& c = cars.records[0];
        // The line's x and z in plan become the record's x and y. The speed is put into the y
        // component for the same reason, since the line runs along z.
        c.pos.x = pts[200].x;
        c.pos.y = pts[200].z;
        c.speed = torv::ee::from_host(30.0f);
        c.vel.y = c.speed;
        c.dt = torv::ee::F{0x3C888889u};
        c.inv_dt = torv::ee::from_host(60.0f);
        c.p.max_lock = torv::ee::from_host(0.6f);
        c.p.top_speed = torv::ee::from_host(70.0f);
        c.p.brake_coef = torv::ee::from_host(0.001f);
        c.p.cam_offset = {torv::ee::F{0x3F800000u}, torv::ee::F{0x3F800000u}};
        for (auto& t : c.p.tire) {
            t.grip = t.brake_peak = torv::ee::F{0x3F800000u};
            t.mu.fill(torv::ee::F{0x3F800000u});
            t.peak_slip = torv::ee::from_host(0.1f);
        }
        for (auto& w : c.w) w.wear_grip = torv::ee::F{0x3F800000u};
        cars.states[0].distance = torv::ee::to_host(pts[200].distance);
        // About a kilometre away in both directions, so the other car does not come near enough to
        // change the decision.
        cars.states[1].position = {1000, 0, 1000};
        // The field owns the driver; this is a shortcut that stays valid as long as the field's
        // drivers are not rebuilt.
        d = field->drivers[0].get();
        d->line = d->prev_line = 6;
        d->params = kelv::sim::ai::Params{};
        d->params.look_speed = torv::ee::from_host(0.02f);
        d->wheel_layout.wheels = kelv::sim::rules::default_wheel_layout();
        d->wheel_layout.wheels.bytes[43] = d->wheel_layout.wheels.bytes[44] = 1;
        field->tables.tuning.steer_law = 2;
        field->tables.tuning.aim_flags = 7;
        field->clock = 100000;
        // Two distances along the line, at points 200 and 199. Switching between them lets a
        // benchmark force a change of segment, and staying put avoids one.
        at = pts[200].distance;
        before = pts[199].distance;
        d->position = at;
        d->segment = 200;
        d->next_kind = 1;
        d->next_speed = torv::ee::from_host(20.0f);
    }
};

// A decision with the braking law and a segment shift each time (the car steps between two
// segments and back).
void BM_DriverDecide(benchmark::State& state) {
    DecideBench b;
    long long allocations = 0;
    bool back = false;
    for (auto _ : state) {
        // The car alternates between the two points, so the segment moves by one at each decision
        // and the shift is timed in both directions. A car left in place would take it at most
        // once.
        b.d->position = back ? b.before : b.at;
        back = !back;
        // The decision records the kind it dealt with, so this is cleared to make each round begin
        // as the first did.
        b.d->last_kind = 0;
        const long long before = allocation_count();
        b.field->decide(*b.d);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(b.d->steer);
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DriverDecide);

void BM_DriverCornerSpeed(benchmark::State& state) {
    DecideBench b;
    std::size_t k = 199; // an arc point
    for (auto _ : state) benchmark::DoNotOptimize(b.field->corner_speed(*b.d, k));
}
BENCHMARK(BM_DriverCornerSpeed);

void BM_DriverBrakingNoShift(benchmark::State& state) {
    DecideBench b;
    b.d->segment = 200;
    // Half a metre before point 200. The points are about 1.2 m apart, so this is still inside the
    // same segment and no shift takes place.
    b.d->position = torv::ee::from_host(torv::ee::to_host(b.at) - 0.5f);
    for (auto _ : state) {
        // Both kinds are written back before each call, so the braking law sees the same corner
        // ahead each time and not the state it left behind.
        b.d->last_kind = 0;
        b.d->next_kind = 1;
        benchmark::DoNotOptimize(b.field->braking(*b.d));
    }
}
BENCHMARK(BM_DriverBrakingNoShift);

void BM_DriverTarget(benchmark::State& state) {
    DecideBench b;
    torv::ee::F x, y;
    // Aims 25 m along the line, some twenty points further on, so the target has to be looked for
    // ahead of the driver's segment.
    const torv::ee::F look = torv::ee::from_host(25.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.field->target(*b.d, 6, look, x, y));
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_DriverTarget);

void BM_DriverPdSteer(benchmark::State& state) {
    DecideBench b;
    const torv::ee::F w = torv::ee::from_host(0.05f), a = torv::ee::from_host(0.1f), g = torv::ee::from_host(0.1f);
    for (auto _ : state) benchmark::DoNotOptimize(b.field->pd_steer(*b.d, w, a, torv::ee::F{}, g, g));
}
BENCHMARK(BM_DriverPdSteer);

} // namespace

#include "game/sim/ai/pit_flow.h"
#include "game/sim/ai/pit_stops.h"
#include "tests/support/pit_fakes.h"

namespace {

// Sixteen cars of a session around its pit lane, the pit stops bound to it by its own hooks;
// half the cars are held in their boxes, so the hold step and the flow's stop branch run.
void BM_PitStopsBeforeAfter16(benchmark::State& state) {
    SessionField& f = session_field();
    std::vector<kelv::sim::Entry> entries(16);
    for (auto& e : entries) e.equipment = f.car;
    kelv::sim::Session::Options options;
    options.settle_steps = 0;
    kelv::sim::Session s(f.db.db(), f.program, f.runway, entries, std::nullopt, &options);
    s.wear_on = state.range(0) != 0;
    const std::vector<float> markers{900, 950, 980, 990, 1000, 1010, 1020, 1030, 1040, 1050, 1060, 1100, 1150, 1200};
    kelv::test::PitField pf(16, markers, 1000.0f);
    kelv::sim::ai::PitRace race;
    race.laps = 5;
    race.pits_on = 1;
    // The stops act on the session through hooks bound to it, so the session is declared before
    // them and outlives them.
    kelv::sim::ai::PitStops stops(*pf.field, f.program, 16, kelv::sim::ai::session_pit_hooks(s), race);
    for (std::size_t i = 0; i < 16; ++i) {
        // The cars stand from 880 to 1,180 at 20 m, spread over the range of the markers, so
        // different parts of the lane are in play at once.
        s.states[i].distance = 880.0f + 20.0f * static_cast<float>(i);
        if (i % 2 == 0) {
            stops.cars[i].hold = 700;
            stops.cars[i].service = kelv::sim::ai::PitCar::kTireBits;
            pf.field->drivers[i]->kind = 3;
        }
    }
    std::vector<kelv::race::CarInput> inputs(16);
    // A local count that stands for the hold of the cars in their boxes, which is not read back
    // from them.
    std::uint16_t hold = 700;
    long long allocations = 0;
    for (auto _ : state) {
        // Counting down from 700, the test first holds after 601 rounds, and the holds are then
        // renewed before they can run out. The timer is paused for it; pausing has a cost of its
        // own, which is why it is not done in each round.
        if (--hold < 100) {
            hold = 700;
            state.PauseTiming();
            for (std::size_t i = 0; i < 16; i += 2) stops.cars[i].hold = hold;
            state.ResumeTiming();
        }
        const long long before = allocation_count();
        // The session is not stepped between the two calls, so the pair is timed without the race
        // around it.
        stops.before(*pf.field, inputs);
        stops.after(s, *pf.field);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(stops.cars.data());
    }
    state.counters["allocs_per_step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PitStopsBeforeAfter16)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One car's flow step as it passes the pit entry with a service offered.
void BM_PitFlowStep(benchmark::State& state) {
    const kelv::sim::ai::PitFlow flow(std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    kelv::sim::ai::PitLine line;
    for (float d : {900.0f, 950.0f, 980.0f, 990.0f, 1000.0f, 1010.0f, 1020.0f, 1030.0f, 1040.0f, 1050.0f, 1100.0f,
                    1150.0f, 1200.0f}) {
        line.markers.push_back(torv::ee::from_host(d));
        line.headings.push_back(torv::ee::from_host(d * 0.001f));
    }
    kelv::sim::ai::PitInputs in;
    in.course_length = torv::ee::from_host(1000.0f);
    // The car goes from 948 to 952, so the marker at 950 lies between the last place and the
    // present one. That crossing is what the flow reacts to.
    in.previous_distance = torv::ee::from_host(948.0f);
    in.distance = torv::ee::from_host(952.0f);
    in.speed = torv::ee::from_host(20.0f);
    in.lateral_speed = torv::ee::from_host(0.3f);
    in.control = 2;
    in.mode = 2;
    in.pit_lane = true;
    kelv::sim::ai::PitCar start;
    start.box = 8;
    start.flags = kelv::sim::ai::PitCar::kInPitZone | kelv::sim::ai::PitCar::kPitRequested;
    std::vector<kelv::sim::ai::PitAction> actions;
    // Room for the actions is set aside before timing, so a first append does not allocate in the
    // loop.
    actions.reserve(8);
    const std::function<std::uint16_t()> offer = [] { return std::uint16_t{0xC0}; };
    for (auto _ : state) {
        // A fresh copy of the starting state, because the step moves the car on in its flow and a
        // second call on the same car would take another branch.
        kelv::sim::ai::PitCar car = start;
        flow.step(car, in, line, actions, offer);
        benchmark::DoNotOptimize(car);
        benchmark::DoNotOptimize(actions.data());
    }
}
BENCHMARK(BM_PitFlowStep);
}

#include "game/sim/ai/bvex_tables.h"

namespace {

// The cars around each driver for 16 cars in a pack: 16 m along, 1.5 m across, closing.
struct ProximityPack : FieldRace {
    // The base class has already placed sixteen cars 15 m apart along the lap; this adds the
    // geometry that the survey needs. The position along the course is taken from the same
    // distance, so the two descriptions of a car's place agree.
    ProximityPack() {
        for (std::size_t i = 0; i < 16; ++i) {
            auto& c = cars.records[i];
            c.pos = {torv::ee::from_host(1.5f * static_cast<float>(i % 3)), torv::ee::from_host(cars.states[i].distance),
                     torv::ee::F{}};
            c.fwd = {torv::ee::F{}, torv::ee::F{0x3F800000u}, torv::ee::F{}};
            c.lat = {torv::ee::F{0x3F800000u}, torv::ee::F{}, torv::ee::F{}};
            c.p.body_front = torv::ee::from_host(2.5f);
            c.p.body_rear = torv::ee::from_host(2.0f);
            c.p.body_width = torv::ee::from_host(1.8f);
            c.p.body_height = torv::ee::from_host(1.3f);
            // Cars with a higher number are further back and given a higher rate, so each closes
            // on the one ahead by 1 m/s.
            field->course_rate[i] = torv::ee::from_host(40.0f + static_cast<float>(i));
            field->places[i] = static_cast<std::int32_t>(i) + 1;
        }
        field->balance_on = true;
        field->balance = {0x3DCCCCCDu, 0x42480000u, 0x43480000u, 0x3DCCCCCDu, 0x42480000u, 0x43480000u, 0x3F800000u, 0};
        field->drivers[8]->control = 0;
    }
};

void BM_FieldProximity16(benchmark::State& state) {
    ProximityPack r;
    for (auto _ : state) {
        r.field->proximity();
        benchmark::DoNotOptimize(r.field->near.data());
    }
}
BENCHMARK(BM_FieldProximity16);

// Chained, direct and single-neighbour pace balancing around the player in eighth place.
void BM_FieldRubberBand16(benchmark::State& state) {
    ProximityPack r;
    // The last balance word picks the kind of balancing, so the three arguments run three branches
    // over the same pack.
    r.field->balance[7] = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        r.field->rubber_band();
        benchmark::DoNotOptimize(r.field->time_scale.data());
    }
}
BENCHMARK(BM_FieldRubberBand16)->Arg(0)->Arg(1)->Arg(2);

// A whole field step of 16 computer cars in a pack over the fake session.
void BM_FieldStep16Pack(benchmark::State& state) {
    ProximityPack r;
    for (auto _ : state) {
        if (r.session.headings.size() > (1 << 19)) r.session.headings.clear();
        r.field->step(r.session, r.inputs, -1, 0);
    }
}
BENCHMARK(BM_FieldStep16Pack)->Unit(benchmark::kMicrosecond);

void BM_BVexSkill(benchmark::State& state) {
    kelv::sim::ai::BVexTables t;
    t.bytes = {1, 10, 20, 30, 40, 50, 60, 70, 80, 60, 30, 70, 0xEC, 80, 15, 0};
    kelv::sim::ai::BVexRecord r;
    for (std::size_t k = 0; k < 64; ++k) r.bytes[k] = static_cast<std::uint8_t>(k * 37 + 5);
    torv::ee::F value = torv::ee::from_host(0.625f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::sim::ai::bvex_skill(t, r, value, true));
        // Flips one low bit, so the input switches between two nearly equal values. The call then
        // cannot be treated as constant from round to round, while its path stays the same.
        value.bits ^= 0x100u;
    }
}
BENCHMARK(BM_BVexSkill);

} // namespace

#include "game/sim/ai/forelap_course.h"

namespace {

// One line of 500 points 2 m apart on a 1 km lap; the hint is the last answer.
void BM_ForelapEvaluate(benchmark::State& state) {
    torv::sim::exact::AiCourse c;
    c.course_length = torv::ee::from_host(1000.0f);
    c.present = true;
    for (int i = 0; i < 500; ++i) {
        torv::sim::exact::AiPoint p;
        // The fraction 0.37 is added to place and distance alike, so the stored values are not
        // whole numbers and the line still runs at one unit of x for one of distance.
        p.x = torv::ee::from_host(2.0f * static_cast<float>(i) + 0.37f);
        p.distance = torv::ee::from_host(2.0f * static_cast<float>(i) + 0.37f);
        c.lines[1].push_back(p);
    }
    float s = 1.0f;
    int hint = 0;
    for (auto _ : state) {
        torv::ee::F x, z, y;
        const int r = kelv::sim::ai::forelap::evaluate(c, 1, hint, torv::ee::from_host(s), x, z, y);
        // The answer is the segment's first point and the hint its far end, hence the added one. A
        // failed call leaves the hint as it was.
        if (r >= 0) hint = r + 1;
        // A step of 0.731 is shorter than the 2 m between points, so the hint is at most one
        // segment behind. Going back to 1 at 990 leaves it far off for one call, which then has to
        // search.
        s += 0.731f;
        if (s > 990.0f) s = 1.0f;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_ForelapEvaluate);

} // namespace

#include "game/sim/ai/forelap_context.h"

namespace {

// One Forelap car's decision through the field on a context without a course: the record
// copy in, the step, the copy back, the summary and the input.
void BM_ForelapDecide(benchmark::State& state) {
    FieldRace r;
    // Giving the field this object is what sends its decisions to the Forelap drivers. The rev
    // figures below are set for all sixteen cars, as the loop visits each of them in turn.
    r.field->forelap = std::make_unique<kelv::sim::ai::Field::ForelapDrivers>();
    for (std::size_t i = 0; i < 16; ++i) {
        r.cars.records[i].p.d.up_rpm = 6000;
        r.cars.records[i].rpm = 3000;
        r.cars.records[i].dt = torv::ee::F{0x3C888889u};
    }
    std::size_t car = 0;
    kelv::race::CarInput input;
    for (auto _ : state) {
        r.field->decide_car(car, input);
        benchmark::DoNotOptimize(input);
        car = (car + 1) % 16;
    }
}
BENCHMARK(BM_ForelapDecide);

} // namespace

#include "game/sim/ai/forelap_laws.h"
#include "game/sim/ai/forelap_step.h"
#include "game/sim/forelap/forelap.h"

namespace {

// Lines 1, 2 and 6 of 500 points 2 m apart on a 1 km lap, every tenth point an arc; a car on
// line 6 at 25 m/s with plain figures and steered front wheels.
struct ForelapBench {
    torv::sim::exact::AiCourse course;
    kelv::sim::ai::forelap::DriverTables tables;
    kelv::sim::forelap::CarPart part;
    torv::sim::exact::Car car{};
    ForelapBench() {
        using torv::ee::from_host;
        course.course_length = from_host(1000.0f);
        course.present = true;
        for (auto& row : course.fallback) row.fill(255);
        for (std::size_t k = 0; k < 8; ++k) {
            course.fallback[k][0] = static_cast<std::uint8_t>(k);
            course.fallback[k][1] = 6;
        }
        for (auto [line, x] : {std::pair{6, 0.0f}, std::pair{1, -3.0f}, std::pair{2, 3.0f}})
            for (int i = 0; i < 500; ++i) {
                torv::sim::exact::AiPoint p;
                p.x = from_host(x);
                p.z = from_host(2.0f * static_cast<float>(i));
                p.distance = p.z;
                // Points 3, 13, 23 and on to 493 are arcs, 50 on each line. The corner benchmark
                // below steps by ten from 3 to meet these alone.
                if (i % 10 == 3) {
                    p.flags[0] = 1;
                    p.radius = from_host(80.0f);
                }
                course.lines[static_cast<std::size_t>(line)].push_back(p);
            }
        part.layout.bytes[43] = 1;
        part.layout.bytes[44] = 1;
        car.dt = torv::ee::F{0x3C888889u};
        car.speed = from_host(25.0f);
        car.vel.y = car.speed;
        car.p.top_speed = from_host(70.0f);
        car.p.weight = from_host(1200.0f);
        car.p.xe54 = from_host(600.0f);
        car.p.xe58 = from_host(600.0f);
        for (auto& t : car.p.tire) {
            t.grip = from_host(1.0f);
            t.mu.fill(from_host(1.0f));
            t.peak_slip = from_host(0.12f);
            t.brake_peak = from_host(1.2f);
            t.load_curve.n = 4;
            // The grip factor falls from 1.1 at half the load to 0.8 at twice the load, so a
            // lookup at a changed load gives a changed grip.
            t.load_curve.x = {from_host(0.5f), from_host(1.0f), from_host(1.5f), from_host(2.0f)};
            t.load_curve.y = {from_host(1.1f), from_host(1.0f), from_host(0.9f), from_host(0.8f)};
        }
        car.control = 2;
        car.gear = 3;
        auto& ai = car.ai;
        ai.line = 6;
        ai.prev_line = 6;
        ai.brake_factor = from_host(1.0f);
        ai.speed_scale = from_host(1.0f);
        ai.throttle_scale = from_host(0.9f);
        ai.front_weight = from_host(0.5f);
        ai.downforce = from_host(0.0003f);
        ai.look_speed = from_host(0.02f);
        ai.look_min = from_host(10.0f);
        ai.look_max = from_host(40.0f);
        ai.steer_rate = from_host(2.0f);
        ai.yaw_gain = from_host(0.5f);
        ai.contact = from_host(0.3f);
    }
    // The returned step points into this struct, so the bench must stay where it is for as long as
    // the step is used. The tables can still be altered afterwards and the step will see it.
    kelv::sim::ai::forelap::Step step() const {
        kelv::sim::ai::forelap::Step s;
        s.course = &course;
        s.tables = &tables;
        s.part = &part;
        s.clock = 60000;
        return s;
    }
};

// One decision as the car runs along the lap, so the segments shift and the traffic runs.
void BM_ForelapDecideCar(benchmark::State& state) {
    ForelapBench b;
    const auto s = b.step();
    float at = 1.0f;
    const long long before = allocation_count();
    for (auto _ : state) {
        // Decides on a copy, so nothing that the driver remembers is carried to the next place,
        // and the copy is part of the time.
        auto car = b.car;
        car.f3e4 = torv::ee::from_host(at);
        // The line runs straight along this axis and its distances equal its coordinates, so one
        // number serves as place and distance.
        car.pos.y = car.f3e4;
        // The plan is renewed first, because the decision after it works from the segment the plan
        // has found. The car jumps 7.3 m a round, more than three points, so there is something to
        // renew.
        kelv::sim::ai::forelap::replan(car, s);
        kelv::sim::ai::forelap::decide(car, s);
        benchmark::DoNotOptimize(car.ai.steer);
        at += 7.3f;
        if (at > 990.0f) at = 1.0f;
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}
BENCHMARK(BM_ForelapDecideCar);

// The braking ceiling before a corner, with no segment shift.
void BM_ForelapBrakingNoShift(benchmark::State& state) {
    ForelapBench b;
    const auto s = b.step();
    auto car = b.car;
    car.f3e4 = torv::ee::from_host(4.0f);
    car.pos.y = car.f3e4;
    // Point 3 is the first arc and stands at 6 m, two metres ahead of the car at 4, so the braking
    // law has a corner directly in front of it.
    car.ai.next = 3;
    car.ai.next_kind = 1;
    car.ai.v_next = torv::ee::from_host(20.0f);
    for (auto _ : state) {
        auto c = car;
        benchmark::DoNotOptimize(kelv::sim::ai::forelap::braking(c, s));
    }
}
BENCHMARK(BM_ForelapBrakingNoShift);

void BM_ForelapCornerSpeed(benchmark::State& state) {
    ForelapBench b;
    const auto s = b.step();
    int p = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::sim::ai::forelap::corner_speed(b.car, s, p));
        // From 3 in steps of ten, and from 493 back to 3, so the speed is worked out at arcs and
        // not at straight points.
        p = (p + 10) % 500;
    }
}
BENCHMARK(BM_ForelapCornerSpeed);

} // namespace

#include "engine/course/road.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/forelap_tables.h"
#include "tests/support/engine_course_files.h"

namespace {

// The Forelap drivers' course measured on a 30,000-triangle road: three straight lines of 145
// points 4 m apart across it (the road's strips are 6 m wide and each links only its
// neighbours), each walked and probed on the road.
void BM_ForelapDriverCourse(benchmark::State& state) {
    const torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(150, 100, 100));
    const torv::sim::exact::CourseQuery query(road);
    kelv::course::AiData data;
    for (auto [line, rz] : {std::pair{6, 0.0f}, std::pair{1, -4.0f}, std::pair{2, 4.0f}})
        for (int i = 0; i < 145; ++i) {
            kelv::course::AiLinePoint p;
            // The value stored is the negative of a run from -290 to 286 in steps of 4. The lines
            // thus cross the road along x, while their z values are the three offsets.
            p.x = -(-290.0f + 4.0f * static_cast<float>(i));
            p.z = rz;
            p.heading = -1.5707964f;
            data.lines[static_cast<std::size_t>(line)].push_back(p);
        }
    kelv::sim::ai::forelap::DriverTables tables;
    tables.found = 1;
    for (auto& row : tables.fallbacks) row.fill(255);
    for (std::size_t k = 0; k < 8; ++k) tables.fallbacks[k][0] = static_cast<std::uint8_t>(k);
    tables.line_order = {6, 1, 2, 0, 0, 0, 0, 0};
    int on_road = 0;
    for (auto _ : state) {
        const auto course = kelv::sim::ai::forelap::driver_course(query, data, tables);
        on_road = 0;
        for (const auto& p : course.lines[6]) on_road += p.segment >= 0 ? 1 : 0;
        benchmark::DoNotOptimize(course.lines[6].back().distance);
    }
    state.counters["points_on_road"] = on_road;
}
BENCHMARK(BM_ForelapDriverCourse)->Unit(benchmark::kMillisecond);

} // namespace

#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/core_spec.h"
#include "game/sim/forelap/tables.h"

namespace {

namespace fl = kelv::sim::forelap;

// The Forelap session's table readers in its order, on our plausible table set (the routine
// search that locates the tables included).
void BM_ForelapTables(benchmark::State& state) {
    const kelv::sim::Program program = kelv::test::forelap_program(kelv::test::forelap_table_bytes());
    std::array<std::uint8_t, 128> event{};
    event[44] = 50, event[45] = 60, event[46] = 10, event[51] = 20, event[52] = 30;
    // A table set that is not located would make the readers return at once or with blanks, so
    // this is settled before timing.
    if (fl::tables(program).located != 1) {
        state.SkipWithError("the tables are not located");
        return;
    }
    torv::sim::exact::RaceInputs in{};
    for (auto _ : state) {
        const fl::Tables t = fl::tables(program);
        // The order is not free: the inputs are filled first, then adjusted by the rules of the
        // event, and the feel tables read sound scales out of them. The force tables need the
        // controls of the located set in the same way.
        fl::race_inputs(in, t);
        fl::race_rules(in, t, event.data(), true);
        benchmark::DoNotOptimize(fl::aid_tables(program));
        benchmark::DoNotOptimize(fl::step_tables(program));
        benchmark::DoNotOptimize(fl::feel_tables(program, in.sound_scales.values));
        benchmark::DoNotOptimize(fl::slide_tables(program));
        benchmark::DoNotOptimize(fl::force_tables(program, t.controls));
        benchmark::DoNotOptimize(fl::speed_tables(program, 1));
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(BM_ForelapTables)->Unit(benchmark::kMicrosecond);

// One lookup on a 16-point curve, scanning (first argument 0) or bisecting (1), at one x again
// and again or at 1,024 distinct xs across it (the console division's cache misses).
void BM_ForelapLookup(benchmark::State& state) {
    fl::Image image{};
    const std::uint32_t base = 0x1000010u;
    // The record holds a count and two addresses, which are offsets into the image with its base
    // added. The lists of 64 bytes take 1000 to 1063 and 1100 to 1163 and do not meet.
    fl::put_curve_record(image, 212, {16, base + 1000, base + 1100});
    for (std::uint32_t k = 0; k < 16; ++k) {
        // The curve is x = 10k and y = k squared, so its slope differs in each segment and a
        // lookup in the wrong one gives a wrong value.
        const std::uint32_t x = torv::ee::from_int(static_cast<std::int32_t>(10 * k)).bits;
        const std::uint32_t y = torv::ee::from_int(static_cast<std::int32_t>(k * k)).bits;
        for (std::uint32_t b = 0; b < 4; ++b) {
            // The image stores numbers lowest byte first, so the bits are taken apart by shifts
            // and the result does not depend on the host.
            image[1000 + 4 * k + b] = static_cast<std::uint8_t>(x >> (8 * b));
            image[1100 + 4 * k + b] = static_cast<std::uint8_t>(y >> (8 * b));
        }
    }
    const fl::Ctx ctx{nullptr, image, nullptr, nullptr, base};
    const bool bisect = state.range(0) != 0;
    std::vector<torv::ee::F> xs(static_cast<std::size_t>(state.range(1)));
    // A single x is 57.5, in the middle of the curve. The long list runs from -3 to 150.45 in
    // steps of 0.15, a little past both ends of the curve, which spans 0 to 150.
    for (std::size_t i = 0; i < xs.size(); ++i)
        xs[i] = torv::ee::from_host(0.15f * static_cast<float>(i) - 3.0f + (xs.size() == 1 ? 60.5f : 0.0f));
    // 15 lies halfway between x = 10 with y = 1 and x = 20 with y = 4, so the answer must be 2.5.
    // It is compared bit for bit.
    if (fl::p_lookup(ctx, 212, torv::ee::from_int(15), bisect).bits != torv::ee::from_host(2.5f).bits) {
        state.SkipWithError("the lookup is wrong");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fl::p_lookup(ctx, 212, xs[i], bisect));
        if (++i == xs.size()) i = 0;
    }
}
BENCHMARK(BM_ForelapLookup)->Args({0, 1})->Args({1, 1})->Args({0, 1024})->Args({1, 1024});

// Packing a parameter image whose every pointer word points into it.
void BM_ForelapEngineImage(benchmark::State& state) {
    fl::Image image{};
    const std::uint32_t base = 0x1000010u;
    for (std::size_t k = 0; k + 4 <= image.size(); k += 4) {
        // The remainder keeps the address within the image whatever k is, so the packing has a
        // target to rewrite for each word.
        const std::uint32_t v = base + static_cast<std::uint32_t>((k * 7) % image.size());
        torv::put_le32_at(image, k, v);
    }
    // Byte 919 is the last before the tyre blocks, which start at 920. It is expected to come
    // through the packing at its old place with its old value.
    if (fl::engine_image(image, base)[919] != image[919]) {
        state.SkipWithError("the packing is wrong");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(fl::engine_image(image, base));
}
BENCHMARK(BM_ForelapEngineImage)->Unit(benchmark::kMicrosecond);

// The gear ratios of a six-speed car from its Forelap core spec.
void BM_ForelapGearRatios(benchmark::State& state) {
    const kelv::sim::Program program = kelv::test::forelap_program(kelv::test::forelap_table_bytes());
    const fl::Tables t = fl::tables(program);
    fl::CoreSpec core{};
    // The core spec is filled by the converter first and single bytes are replaced after, since
    // the call would overwrite them.
    fl::core_spec(kelv::test::turbo_car(), "plain_car", 0, t.convert, core);
    core[200] = 6;
    core[111] = 80;
    core[198] = 0x04, core[199] = 0x10; // final drive 4.100
    std::array<std::int16_t, 8> ratios{};
    fl::gear_ratios(core, t.convert, 280, ratios.data());
    // A car's ratios get smaller with the gears, so the first must exceed the sixth, and the sixth
    // must be there at all.
    if (ratios[6] <= 0 || ratios[1] <= ratios[6]) {
        state.SkipWithError("the ratios are wrong");
        return;
    }
    for (auto _ : state) {
        fl::gear_ratios(core, t.convert, 280, ratios.data());
        benchmark::DoNotOptimize(ratios);
    }
}
BENCHMARK(BM_ForelapGearRatios);

} // namespace

namespace {

// The body, engine, drivetrain and suspension sections of a turbo car's Forelap conversion.
struct ForelapConvertBench {
    // The tables come first because the constructor's later steps read them, and the spec, inputs
    // and image follow in the order in which they are used.
    fl::Tables t;
    fl::CoreSpec core{};
    fl::ConvertIn in;
    std::uint32_t base = 0x01A00000u;
    fl::Image image{};
    ForelapConvertBench() : t(fl::tables(kelv::test::forelap_program(kelv::test::forelap_table_bytes()))) {
        fl::core_spec(kelv::test::turbo_car(), "plain_car", 2, t.convert, core);
        in.rules[3] = 30;
        fl::convert(core, t.convert, in, base, image);
    }
    // The context refers to the members of this struct, so a change to the image through the bench
    // is seen by a context made earlier, and the bench has to outlive it.
    fl::Ctx ctx() { return {&core, image, &t.convert, &in, base}; }
    // Three marks that the conversion got through its sections, tested by the benchmarks before
    // they time anything.
    bool converted() const { return image[506] != 0 && image[312] != 0 && image[467] == 1; }
    // The conversion once more, on a copy of the spec.
    fl::Image again() const {
        fl::CoreSpec c = core;
        fl::Image m{};
        fl::convert(c, t.convert, in, base, m);
        return m;
    }
};

void BM_ForelapConvertSections(benchmark::State& state) {
    ForelapConvertBench b;
    if (!b.converted()) {
        state.SkipWithError("the conversion wrote no gears or torque points");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(b.again());
}
BENCHMARK(BM_ForelapConvertSections)->Unit(benchmark::kMicrosecond);

void BM_ForelapBoost(benchmark::State& state) {
    ForelapConvertBench b;
    b.image[476] = 0x00, b.image[477] = 0x00, b.image[478] = 0x00, b.image[479] = 0x3F; // a 0.5 peak at 3000
    // 0x0BB8 is 3,000, stored lowest byte first. The four bytes above are written in the same
    // order and form the peak of 0.5.
    b.image[460] = 0xB8, b.image[461] = 0x0B;
    std::fill_n(b.image.begin() + 480, 4, std::uint8_t{0}); // no second stage
    const fl::Ctx ctx = b.ctx();
    // The expected value is 1.5, one plus the peak of 0.5, because the question is asked at
    // exactly the speed of the peak.
    if (fl::boost(ctx, 3000).bits != 0x3FC00000u) {
        state.SkipWithError("the boost is wrong");
        return;
    }
    std::int32_t rpm = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fl::boost(ctx, rpm));
        // Engine speeds rise by 37 from 1,000 to just past 9,000 and start again, so the boost is
        // asked for on both sides of its peak.
        rpm = rpm < 9000 ? rpm + 37 : 1000;
    }
}
BENCHMARK(BM_ForelapBoost);

void BM_ForelapCappedTorque(benchmark::State& state) {
    ForelapConvertBench b;
    const fl::Ctx ctx = b.ctx();
    // 400 is a speed inside the swept range. A zero there would mean that the loop times a curve
    // without points.
    if (!b.converted() || torv::ee::is_zero(fl::torque_at(ctx, torv::ee::from_int(400)))) {
        state.SkipWithError("no torque");
        return;
    }
    std::int32_t w = 100;
    for (auto _ : state) {
        const fl::F x = torv::ee::from_int(w);
        // The torque is looked up and then capped at the same speed, so the figure covers both
        // steps, as in a sweep of the engine.
        benchmark::DoNotOptimize(fl::capped_torque(ctx, fl::torque_at(ctx, x), x));
        w = w < 900 ? w + 7 : 100;
    }
}
BENCHMARK(BM_ForelapCappedTorque);

// A typical car's whole conversion, top-speed sweep included, and its packing.
void BM_ForelapConvertAndPack(benchmark::State& state) {
    ForelapConvertBench b;
    // Four bytes are joined into one word, lowest first. The last is widened to 32 unsigned bits
    // before the shift, since shifting a plain int by 24 could run into its sign.
    const fl::F top{b.image[3600] | b.image[3601] << 8 | b.image[3602] << 16 | std::uint32_t{b.image[3603]} << 24};
    if (!b.converted() || b.image[522] == 3 || torv::ee::to_host(top) < 20.0f || b.image[920 + 72] == 0) {
        state.SkipWithError("no swept top speed or tyre block");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(fl::engine_image(b.again(), b.base));
}
BENCHMARK(BM_ForelapConvertAndPack)->Unit(benchmark::kMicrosecond);

// The six tyre blocks with their curves, every tyre kind on its own compound.
void BM_ForelapTyreBlocks(benchmark::State& state) {
    ForelapConvertBench b;
    // Sixteen entries cycle through 0, 1 and 2, so neighbouring tyre kinds differ and the blocks
    // cannot all come out the same.
    for (std::size_t t = 0; t < 16; ++t) b.core[306 + t] = static_cast<std::uint8_t>(t % 3);
    b.core[18] = 1;
    const fl::CoreSpec core0 = b.core;
    const fl::Image image0 = b.image;
    // Made once, although the loop assigns to the spec and the image: assignment changes their
    // contents and not their place, so the context goes on pointing at them.
    fl::Ctx ctx = b.ctx();
    fl::tires(ctx);
    for (std::size_t k = 0; k < 6; ++k)
        if (b.image[920 + 440 * k + 72 + 4] == 0) {
            state.SkipWithError("a tyre block was not written");
            return;
        }
    for (auto _ : state) {
        // The tyre stage writes into the image and is given the spec as well, so both are put back
        // before each call. The two copies are part of the measured time.
        b.core = core0;
        b.image = image0;
        fl::tires(ctx);
        benchmark::DoNotOptimize(b.image);
    }
}
BENCHMARK(BM_ForelapTyreBlocks)->Unit(benchmark::kMicrosecond);

} // namespace

#include "game/db/spec_db.h"
#include "game/sim/record/equipment.h"
#include "game/sim/forelap/forelap.h"
#include "tests/support/spec_files.h"

namespace {

// A Forelap car build and its start poses: a database of one car label, the table set, and
// a turbo car built once before timing.
struct ForelapCarBench {
    fl::Tables t = fl::tables(kelv::test::forelap_program(kelv::test::forelap_table_bytes()));
    std::vector<std::uint8_t> labels = kelv::test::label_list({{"car_a", 5}}, 30);
    // The reader captures this object and returns its labels, so the labels are declared before
    // the database, and the bench must not be copied or moved once made.
    kelv::db::SpecDb db{[this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                            if (path == "specdb/VX4_FORELAP1000/GENERIC_CAR.idi") return labels;
                            return std::nullopt;
                        },
                        [](const std::string& dir) {
                            return dir == "specdb" ? std::vector<std::string>{"VX4_FORELAP1000/"}
                                                   : std::vector<std::string>{"GENERIC_CAR.idi"};
                        },
                        "american", kelv::db::ModBuilders{}};
    kelv::sim::Spec spec = kelv::test::turbo_car();
    kelv::sim::Equipment equipment;
    std::unique_ptr<torv::sim::exact::Car> car = std::make_unique<torv::sim::exact::Car>();
    fl::Image image{};
    fl::CarPart part;
    ForelapCarBench() {
        // Part 5 in the car's place is the number that the label car_a stands for, so the build
        // can find the car's name in the one label list there is.
        equipment.set_part(kelv::sim::place::car, 5);
        // The image is asked for here, as the benchmark of the car part reads it later. The timed
        // builds pass null and do without it.
        part = fl::build_car(db, spec, equipment, 2, true, true, t, 0x1000010u, *car, &image, fl::ConvertIn{});
        car->fwd = {torv::ee::F{0x3F800000u}, torv::ee::F{}, torv::ee::F{}};
    }
    // The last comparison ties the two results together: the gear count in the part must be that
    // of the car it was made with.
    bool built() const { return car->p.mass.bits != 0 && car->p.d.gears > 0 && part.drive.d.gears == car->p.d.gears; }
};

void BM_ForelapBuildCar(benchmark::State& state) {
    ForelapCarBench b;
    if (!b.built()) {
        state.SkipWithError("the car was not built");
        return;
    }
    for (auto _ : state) {
        // Builds into the same car over and over. The Spec and equipment are inputs and the
        // database holds one label list, so the rounds do the same work.
        fl::CarPart part = fl::build_car(b.db, b.spec, b.equipment, 2, true, true, b.t, 0x1000010u, *b.car, nullptr,
                                         fl::ConvertIn{});
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(BM_ForelapBuildCar)->Unit(benchmark::kMicrosecond);

void BM_ForelapCarPart(benchmark::State& state) {
    ForelapCarBench b;
    if (!b.built()) {
        state.SkipWithError("the car was not built");
        return;
    }
    for (auto _ : state) {
        // Derives the part from the car and image made once before, so this is the share of the
        // whole build that the benchmark above contains.
        fl::CarPart part = fl::car_part(*b.car, b.image, b.t);
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(BM_ForelapCarPart)->Unit(benchmark::kMicrosecond);

void BM_ForelapStandingStart(benchmark::State& state) {
    ForelapCarBench b;
    if (!b.built()) {
        state.SkipWithError("the car was not built");
        return;
    }
    for (auto _ : state) {
        // The start pose is set again on a car that already has it, so each round writes the same
        // values.
        fl::standing_start(*b.car, b.part);
        benchmark::DoNotOptimize(b.car->gear);
    }
}
BENCHMARK(BM_ForelapStandingStart);

void BM_ForelapMovingStart(benchmark::State& state) {
    ForelapCarBench b;
    const torv::ee::F v = torv::ee::mul(torv::ee::from_int(100), torv::ee::F{0x3E8E38E3u});
    // Rolled once before timing, and the engine speed is tested afterwards: a car put in motion
    // must have its engine turning.
    fl::moving_start(*b.car, b.part, v);
    if (!b.built() || b.car->omega.bits == 0) {
        state.SkipWithError("the car does not roll");
        return;
    }
    for (auto _ : state) {
        fl::moving_start(*b.car, b.part, v);
        benchmark::DoNotOptimize(b.car->omega);
    }
}
BENCHMARK(BM_ForelapMovingStart);

} // namespace

// --- Forelap step: preparation, speeds, speed part, tyre wear and flaps ---

namespace {

// The four-wheeled turbo car of the step runner's fixture field, rolling at 100 km/h.
void BM_ForelapPrep(benchmark::State& state) {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    auto& car = f.cars[0];
    // The first preparation is the one that is tested: four wheels, a time step, a peak force at
    // the wheel and drag must all be there, as a car without them would run through the loop
    // quickly.
    fl::prep(car, f.parts[0], f.feels[0], f.step, 0, f.wear);
    if (f.parts[0].layout.wheel_count() != 4 || car.dt.bits != 0x3C888888u || car.w[0].peak_force.bits == 0 ||
        car.drag.bits == 0) {
        state.SkipWithError("the preparation did not run");
        return;
    }
    for (auto _ : state) {
        fl::prep(car, f.parts[0], f.feels[0], f.step, 0, f.wear);
        benchmark::DoNotOptimize(car.w[3].peak_force);
    }
}
BENCHMARK(BM_ForelapPrep);

// The exact lookup on 24 points with state.range(0) distinct x (one: its division hits the
// divider's cache; 1,024: they miss it).
void BM_ForelapLookup24(benchmark::State& state) {
    std::array<torv::ee::F, 24> xs, ys;
    for (std::uint32_t i = 0; i < 24; ++i) {
        xs[i] = torv::ee::from_int(static_cast<std::int32_t>(10 * i));
        // The arithmetic is unsigned, so from the 23rd point on the difference wraps; the cast
        // back to a signed number gives the intended -30 and -68. The curve thus ends below zero.
        ys[i] = torv::ee::from_int(static_cast<std::int32_t>(300 + 7 * i - i * i));
    }
    std::vector<torv::ee::F> at(static_cast<std::size_t>(state.range(0)));
    std::mt19937 random(24);
    for (auto& x : at)
        x = torv::ee::div(torv::ee::from_int(static_cast<std::int32_t>(random() % 240000)), torv::ee::F{0x447A0000u});
    // 115 is halfway between the points at 110 and 120, whose values are 256 and 240, so the
    // answer is well away from zero.
    if (torv::sim::exact::lookup(24, xs.data(), ys.data(), torv::ee::from_int(115)).bits == 0) {
        state.SkipWithError("the lookup gave nothing");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(torv::sim::exact::lookup(24, xs.data(), ys.data(), at[i]));
        if (++i == at.size()) i = 0;
    }
}
BENCHMARK(BM_ForelapLookup24)->Arg(1)->Arg(1024);

// speeds, part_step, tire_wear, wear_flags and flaps of one car.
void BM_ForelapSpeedsWearFlaps(benchmark::State& state) {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    // A few whole steps first, so the wheels, loads and slips hold values from driving and not
    // those of a car just built.
    for (int k = 0; k < 3; ++k) kelv::test::forelap_step(f);
    auto& car = f.cars[0];
    // The state of the random generator and the distance are noted, so the test below can tell
    // that the speeds moved the car on and that the flaps drew a number.
    const std::uint32_t before = f.random.r;
    const torv::ee::F dist = car.dist_total;
    fl::speeds(car, f.feels[0], f.parts[0].layout, f.speed[0], f.step.condition);
    fl::flaps(car, f.parts[0], f.step, f.random);
    if (car.dist_total.bits == dist.bits || f.random.r == before) {
        state.SkipWithError("the car does not move");
        return;
    }
    for (auto _ : state) {
        // The five calls go in this order because each reads what those before it left in the car,
        // wear after speeds and flags after wear. The car is not put back, so it goes on rolling
        // through the run.
        fl::speeds(car, f.feels[0], f.parts[0].layout, f.speed[0], f.step.condition);
        fl::part_step(car, f.parts[0], f.feels[0]);
        fl::tire_wear(car, f.parts[0], f.wear);
        fl::wear_flags(car, f.parts[0], f.wear, f.pit);
        fl::flaps(car, f.parts[0], f.step, f.random);
        benchmark::DoNotOptimize(car.w[3].flap);
    }
}
BENCHMARK(BM_ForelapSpeedsWearFlaps);

// driver_input_pad of one fixture car: an analog stick swinging across with the throttle
// and brake analog, on the located fixture tables.
void BM_ForelapDriverInputPad(benchmark::State& state) {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    const fl::Tables t = fl::tables(kelv::test::forelap_program(kelv::test::forelap_table_bytes()));
    auto& car = f.cars[0];
    torv::sim::exact::PadFrame frame;
    frame.pad_flags = 0x07;
    frame.pad_kind = 2;
    frame.pad_throttle = 3000;
    frame.pad_steer = 2000;
    fl::driver_input_pad(car, frame, 0, f.parts[0].layout, t, f.parts[0].body_kind);
    // The wheel position must equal the steering that was sent, which shows that the frame was
    // taken as an analog one.
    if (car.throttle_pedal.bits == 0 || car.wheel_pos != 2000) {
        state.SkipWithError("the pad did not drive the car");
        return;
    }
    std::int16_t steer = -4096;
    for (auto _ : state) {
        frame.pad_steer = steer;
        // Rises by 64 from -4096 to 4096, which makes 129 positions, and then jumps back to the
        // start. The sum is formed as an int, hence the cast.
        steer = static_cast<std::int16_t>(steer >= 4096 ? -4096 : steer + 64);
        fl::driver_input_pad(car, frame, 0, f.parts[0].layout, t, f.parts[0].body_kind);
        benchmark::DoNotOptimize(car.steer_cmd);
    }
}
BENCHMARK(BM_ForelapDriverInputPad);

// aids of a four-wheeled fixture car with every aid on: traction control cutting a spinning
// car, the stability aid braking, the loose-course cut and a speed limit.
void BM_ForelapAidsAllOn(benchmark::State& state) {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    for (int k = 0; k < 2; ++k) kelv::test::forelap_step(f);
    auto& car = f.cars[0];
    // Not const, because the fixture's tables are then given values that switch the loose-course
    // cut and the other aids on.
    fl::AidTables t = fl::aid_tables(kelv::test::forelap_program(kelv::test::forelap_table_bytes()));
    t.loose_angle = 20;
    t.loose_cut = {30, 10};
    t.under_aid = 1;
    torv::sim::exact::Aids& a = car.aids;
    a.on = {1, 1, 1, 1};
    a.a_wheels = a.c_wheels = a.d_wheels = a.e_wheels = {1, 1};
    a.a_gain = a.c_gain = a.d_gain = a.e_gain = torv::ee::from_host(2.0f);
    a.tcs_gain = torv::ee::from_host(4.0f);
    a.tcs_scale = torv::ee::from_host(0.2f);
    a.tcs_lat_a = torv::ee::from_host(0.5f);
    a.tcs_lat_b = torv::ee::from_host(0.3f);
    car.control = 0;
    car.driver_kind = 0;
    fl::AidRace race;
    race.loose = 1;
    race.limit = {120, 0};
    car.steer_cmd = torv::ee::from_host(0.2f);
    car.yaw_rate = torv::ee::from_host(0.1f);
    car.throttle = car.throttle_pedal = torv::ee::from_host(1.0f);
    car.handbrake = torv::ee::F{};
    car.torque_wot = torv::ee::from_host(300.0f);
    car.lat_g = torv::ee::F{};
    // Each wheel is given load, some brake and a slip of the same sign and size, so that the aids
    // have something to act on at all four.
    for (auto& w : car.w) {
        w.load = torv::ee::from_host(3000.0f);
        w.slip_gain = torv::ee::from_host(1.0f);
        w.slip_ratio = torv::ee::from_host(-0.3f);
        w.brake = torv::ee::from_host(0.2f);
    }
    // A copy of the part is changed and the fixture's own is left as it was. The wheel layout is
    // written by hand, as the aids read which wheels are in front.
    fl::CarPart part = f.parts[0];
    part.layout.bytes[1] = 4;
    for (int i = 0; i < 4; ++i) part.layout.bytes[43 + i] = i < 2 ? 1 : 0xFF; // two ahead, two behind
    car.p.d.layout = 2; // every wheel driven
    // Taken after the last change to the car, so putting it back restores the whole prepared
    // state.
    const torv::sim::exact::Car start = car;
    fl::aids(car, part, t, race);
    if (car.tcs_status != 2) {
        state.SkipWithError("traction control did not act");
        return;
    }
    for (auto _ : state) {
        // The aids cut the throttle and brake the wheels, so without this the second round would
        // find a car that has already been corrected.
        car = start;
        fl::aids(car, part, t, race);
        benchmark::DoNotOptimize(car.w[3].brake);
    }
}
BENCHMARK(BM_ForelapAidsAllOn);

} // namespace

// --- Forelap drive step, wheel steering, slip ratios, brake heat and feel outputs ---

namespace {

// Whether the field's first car, a four-wheeled one, turns, pushes its rear wheels and gains
// speed in a drive step from here (on a copy).
bool drive_step_drives(const kelv::test::ForelapField& f) {
    // The trial runs on a copy, so asking does not move the race on. The question is put by the
    // field builder below to choose its stopping step.
    kelv::test::ForelapField trial = f;
    // The copied pointer still leads to the tables of the field it was copied from; it is turned
    // to the copy's own set so the trial depends on nothing outside itself.
    trial.tables = &trial.own_tables;
    auto& car = trial.cars[0];
    const torv::sim::exact::Car start = car;
    fl::dynamics(car, trial.parts[0], trial.grip, *trial.tables);
    // Four signs are needed together: four wheels, a sideways acceleration, a drive force at a
    // rear wheel, and a speed that differs from the one before the step.
    return trial.parts[0].layout.wheel_count() == 4 && car.a_y.bits != 0 && car.w[2].fx_drive.bits != 0 &&
           car.vel.x.bits != start.vel.x.bits;
}

// The four-wheeled rear-drive fixture car, made drivable, after a few steps of a slalom-like
// pad: steering, throttle and wheels turning, at a step whose drive step drives it (not one on
// the rev limiter or in a gear change).
kelv::test::ForelapField forelap_driving_field() {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    kelv::test::forelap_make_drivable(f, 2);
    // All the pads are set alike, with the throttle and steering held, so each car of the field is
    // under the same command.
    for (auto& p : f.pads) {
        p.pad_flags = 0x07;
        p.pad_kind = 2;
        p.pad_throttle = 3000;
        p.pad_steer = 2500;
    }
    // At least 30 steps are run, and the trial is not asked for before that, as it copies the
    // whole field. After them the loop goes on until a step drives the car, and gives up at 90.
    for (int k = 0; k < 30 || (k < 90 && !drive_step_drives(f)); ++k) kelv::test::forelap_step(f);
    return f;
}

void BM_ForelapDynamics(benchmark::State& state) {
    kelv::test::ForelapField f = forelap_driving_field();
    f.tables = &f.own_tables; // the copy's own
    auto& car = f.cars[0];
    // Car and part are both kept, because the drive step changes both. Putting them back makes
    // each round the same step from the same state.
    const torv::sim::exact::Car start = car;
    const fl::CarPart part = f.parts[0];
    fl::dynamics(car, f.parts[0], f.grip, *f.tables);
    // The same signs as in the trial, tested on the state that is really timed.
    if (f.parts[0].layout.wheel_count() != 4 || car.a_y.bits == 0 || car.w[2].fx_drive.bits == 0 ||
        car.vel.x.bits == start.vel.x.bits) {
        state.SkipWithError("the drive step did not drive the car");
        return;
    }
    for (auto _ : state) {
        car = start;
        f.parts[0] = part;
        fl::dynamics(car, f.parts[0], f.grip, *f.tables);
        benchmark::DoNotOptimize(car.vel.x);
    }
}
BENCHMARK(BM_ForelapDynamics);

// wheel_steer (with the surface offset on), slip_ratios and brake_heat of one car.
void BM_ForelapSteerSlipHeat(benchmark::State& state) {
    kelv::test::ForelapField f = forelap_driving_field();
    f.tables = &f.own_tables; // the copy's own
    // The surface offset is switched on in a copy of the tables, so the field's own set stays as
    // the other steps expect it.
    fl::Tables t = *f.tables;
    t.surface_steer.mode = 2;
    t.surface_steer.scale_mode = 3;
    t.surface_steer.limit = {torv::ee::from_host(0.1f), torv::ee::from_host(0.1f)};
    t.surface_steer.gain = {torv::ee::from_int(30), torv::ee::from_int(30)};
    t.surface_steer.factor = {torv::ee::from_int(3), torv::ee::from_int(3)};
    auto& car = f.cars[0];
    fl::CarPart& part = f.parts[0];
    fl::wheel_steer(car, part, t);
    // Steering that equals the toe angle would mean that no command reached the wheel, and an
    // offset of zero that the surface part was passed over.
    if (car.w[0].steer.bits == car.p.toe[0].bits || part.tire.steer_offset[0].bits == 0) {
        state.SkipWithError("the wheels did not steer");
        return;
    }
    for (auto _ : state) {
        // The wheel angles come first, as the slip is worked out for wheels already steered, and
        // the brake heat closes the step. The state goes on from round to round.
        fl::wheel_steer(car, part, t);
        fl::slip_ratios(car, part.tire, part.layout, t);
        fl::brake_heat(car, part.layout, t.brake_heat);
        benchmark::DoNotOptimize(car.w[3].brake_heat);
    }
}
BENCHMARK(BM_ForelapSteerSlipHeat);

// tire_effects, pad_rumble and steer_force of the four-wheel-drive car, with a slide curve on
// every channel and damper forces (which the suspension step gives) for the rumble.
void BM_ForelapFeelOutputs(benchmark::State& state) {
    kelv::test::ForelapField f = forelap_driving_field();
    f.tables = &f.own_tables; // the copy's own
    for (auto& channel : f.slide.records)
        for (auto& r : channel) {
            // A curve of two points from 0 at 0 to 1 at 10, used for both directions, so that a
            // sliding wheel gets an answer in each channel.
            r.lateral.count = 2;
            r.lateral.x = {torv::ee::F{}, torv::ee::from_int(10)};
            r.lateral.y = {torv::ee::F{}, torv::ee::from_int(1)};
            r.longitudinal = r.lateral;
        }
    auto& car = f.cars[1];
    for (auto& w : car.w) w.damper_f = torv::ee::from_int(3000);
    const fl::CarPart& part = f.parts[1];
    const kelv::sim::rules::SteerTables steer = fl::steer_tables(*f.tables);
    std::array<std::uint8_t, 2> rumble{};
    // The outputs are made once and tested one by one. The message carries the three values, so a
    // failed run tells which of them was missing.
    fl::pad_rumble(car, part.layout, rumble);
    fl::steer_force(car, f.feels[1].force, part, f.force, steer, 0, 0);
    fl::tire_effects(car, part.layout, f.slide, 0);
    // A force level of 128 counts as no force, so it is the level at rest and not zero that means
    // the wheel gave nothing.
    if (rumble[1] == 0 || f.feels[1].force.level == 128 || car.w[0].smoke_emit.bits == 0) {
        const std::string why = "the car gave no feel: rumble " + std::to_string(rumble[1]) + ", force " +
                                std::to_string(f.feels[1].force.level) + ", smoke " +
                                std::to_string(torv::ee::to_host(car.w[0].smoke_emit));
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        fl::tire_effects(car, part.layout, f.slide, 0);
        fl::pad_rumble(car, part.layout, rumble);
        fl::steer_force(car, f.feels[1].force, part, f.force, steer, 0, 0);
        benchmark::DoNotOptimize(rumble);
    }
}
BENCHMARK(BM_ForelapFeelOutputs);

} // namespace

// --- Forelap chassis: ground contact, terrain, suspension, attitude, bump stops ---

#include "game/sim/forelap/chassis.h"
#include "game/sim/rules/ground_frame.h"

namespace {

// The fixture field's four-wheeled turbo car with dampers and a four-wheeled car's
// lengthwise marks, standing settled on a flat road 1 m high.
struct ChassisBench {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    fl::Tables tables;

    // The ground is kept by address and not copied, so it has to outlive the bench; the callers
    // pass a static one. The bench also points at its own tables, so it must not be moved.
    explicit ChassisBench(const torv::sim::exact::CourseGround& ground) {
        auto bytes = kelv::test::forelap_table_bytes();
        // emplace leaves an address that is already filled as it is, so where both sets have a
        // byte the Forelap one stays.
        for (const auto& [a, b] : kelv::test::convert_program_bytes()) bytes.emplace(a, b);
        tables = fl::tables(kelv::test::forelap_program(bytes));
        f.ground = &ground;
        f.body_tables = &tables;
        auto& car = f.cars[0];
        auto& part = f.parts[0];
        for (int i = 0; i < 4; ++i) {
            // The first two wheels are marked as the front pair and the others as the rear pair,
            // in two fields that have to agree with each other.
            part.layout.bytes[35 + i] = i < 2 ? 0 : 1;
            part.layout.bytes[43 + i] = i < 2 ? 1 : 0xFF;
        }
        for (auto& s : car.p.susp) {
            s.bump_g = torv::ee::from_int(600);
            s.reb_g = torv::ee::from_int(900);
        }
        car.vel = {};
        // The car is set down at 1.6 over a road at 1, so it drops a little and comes to rest on
        // its springs.
        car.pos = {torv::ee::from_int(10), torv::ee::from_int(-10), torv::ee::from_host(1.6f)};
        car.heading = car.pitch = car.roll = torv::ee::F{};
        // The axes are worked out from the angles just cleared. Left alone they would still
        // describe the fixture's old heading.
        kelv::sim::rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        // 240 steps are four seconds, time for the drop to die out, so that the timed steps work
        // on a car at rest.
        for (int k = 0; k < 240; ++k) step();
    }

    // The chassis stage's body steps with the body moved by its velocity (the drive step's
    // share), so a settled car stays settled.
    void body() {
        // The order is that of a step: the road under the wheels, the springs that answer it, the
        // turning of the body, the stops, then the frame. The height is moved last, by the speed
        // they have settled on.
        auto& car = f.cars[0];
        auto& part = f.parts[0];
        fl::terrain(car, part);
        fl::suspension(car, part, tables);
        fl::attitude(car, part.layout, tables, part.side_force);
        fl::bump_nudge(car, part);
        fl::ground_frame(car);
        car.pos.z = torv::ee::add(car.pos.z, torv::ee::mul(car.vel.z, car.dt));
    }

    void step() {
        kelv::test::forelap_step(f);
        auto& car = f.cars[0];
        // The body's height is advanced here as well, so that the settling steps and the timed
        // ones treat it alike.
        car.pos.z = torv::ee::add(car.pos.z, torv::ee::mul(car.vel.z, car.dt));
    }
};

// Built on first use and kept. Ten squares of 5 m make 50 m a side, from -15 to 35, with the car
// standing well inside.
const torv::sim::exact::CourseGround& flat_ground() {
    static const torv::sim::exact::CourseGround g = [] {
        kelv::test::Vxrw v = kelv::test::flat_vxrw(10, 10, 5.0f, 1, -15, -15, 0, 0, 1.0f);
        kelv::test::cover_every_triangle(v, {-15, 35}, {-15, 35});
        return torv::sim::exact::CourseGround(torv::course::Road::parse(v.bytes()));
    }();
    return g;
}

// terrain, suspension, attitude, bump_nudge and ground_frame of a settled four-wheeled car.
void BM_ForelapChassisBody(benchmark::State& state) {
    ChassisBench b(flat_ground());
    auto& car = b.f.cars[0];
    b.body();
    bool loaded = b.f.parts[0].layout.wheel_count() == 4;
    // Each wheel must carry more than 100, and the body must be above the road's height. A car in
    // the air or fallen through would spare the springs their work.
    for (const auto& w : car.w) loaded = loaded && torv::ee::to_host(w.load) > 100.0f;
    if (!loaded || torv::ee::to_host(car.pos.z) < 1.0f) {
        state.SkipWithError("the car does not stand on its wheels");
        return;
    }
    for (auto _ : state) {
        b.body();
        benchmark::DoNotOptimize(car.vel.z);
    }
}
BENCHMARK(BM_ForelapChassisBody);

// ground_contact of that car over the 30,000-triangle gridded road, the car stepping to and
// fro along 256 places 0.8 m apart (each answer hints the next, as from step to step).
void BM_ForelapGroundContact(benchmark::State& state) {
    static const torv::sim::exact::CourseGround road(torv::course::Road::parse(kelv::test::gridded_road(150, 100, 100)));
    if (road.surfaces().size() != 30000) {
        state.SkipWithError("the road is not of 30,000 triangles");
        return;
    }
    ChassisBench b(flat_ground());
    auto& car = b.f.cars[0];
    auto& part = b.f.parts[0];
    torv::sim::exact::SurfaceBumps bumps;
    for (int s = 0; s < 16; ++s) {
        bumps.scales[s] = torv::ee::from_host(0.01f);
        bumps.rates[s] = torv::ee::from_host(1.5f);
        bumps.bytes_b[s] = static_cast<std::uint8_t>(s & 1);
    }
    // 510 entries for 256 places: there and back without repeating either end.
    std::array<torv::ee::F, 510> xs;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        // Up to 255 the index itself, then downward: entry 256 is place 254 and entry 509 is place
        // 1, after which the list starts again at 0. Neighbouring entries are thus always one
        // place apart, also across the wrap.
        const std::size_t at = k < 256 ? k : 510 - k;
        xs[k] = torv::ee::from_host(-100.0f + 0.8f * static_cast<float>(at));
    }
    car.pos.z = torv::ee::from_int(8);
    // The car was settled on another road, whose triangle numbers mean nothing here, so the hints
    // are cleared.
    for (auto& g : car.g) g.seg = -1;
    // A full pass before timing proves that all the places are on the road, and it leaves hints
    // from place 1, next to where the loop begins.
    for (const torv::ee::F x : xs) {
        car.pos.x = x;
        fl::ground_contact(car, part, road, bumps, true);
        for (const auto& g : car.g)
            if (g.miss != 0) {
                state.SkipWithError("a wheel is off the road");
                return;
            }
    }
    std::size_t k = 0;
    for (auto _ : state) {
        car.pos.x = xs[k];
        if (++k == xs.size()) k = 0;
        fl::ground_contact(car, part, road, bumps, true);
        benchmark::DoNotOptimize(car.w[3].bump);
    }
}
BENCHMARK(BM_ForelapGroundContact);

} // namespace

#include "engine/sim/collide/step.h"
#include "game/sim/rules/behaviour.h"

// The Forelap proximity survey over 32 cars in a 40 m pack, and the collision adapter's
// work around the core step for 16 cars on a walled strip road.
namespace {

// Cars stand eight to a row, 5 m apart, with rows 2.5 m apart, so 32 of them fill 35 by 7.5 m
// between centres. Speeds of 30, 31 and 32 alternate along the row, and control switches between 0
// and 1.
std::vector<torv::sim::exact::Car> pack_of(int n) {
    using torv::ee::from_host;
    std::vector<torv::sim::exact::Car> cars(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& c = cars[static_cast<std::size_t>(i)];
        c.emulation = kelv::sim::rules::behaviour();
        c.pos = {from_host(20.0f + 5.0f * static_cast<float>(i % 8)), from_host(-2.0f - 2.5f * static_cast<float>(i / 8)),
                 torv::ee::F{}};
        c.fwd = {from_host(1.0f), torv::ee::F{}, torv::ee::F{}};
        c.lat = {torv::ee::F{}, from_host(1.0f), torv::ee::F{}};
        c.vel = {from_host(30.0f + static_cast<float>(i % 3)), torv::ee::F{}, torv::ee::F{}};
        c.speed = c.vel.x;
        c.time_scale = from_host(1.0f);
        c.control = static_cast<std::int8_t>(i % 2);
        c.p.body_front = from_host(2.2f);
        c.p.body_rear = from_host(2.0f);
        c.p.body_width = from_host(1.7f);
        c.p.body_height = from_host(1.3f);
        c.p.mass = from_host(1200.0f);
        c.p.yaw_inertia = from_host(1800.0f);
        c.dt = torv::ee::F{0x3C888888u};
        // The segment is the tenth of the distance along x: 20 gives 2 and 55 gives 5. It is a
        // starting guess that has to fit the position.
        c.road_seg = static_cast<std::int32_t>(to_host(c.pos.x) / 10.0f);
    }
    return cars;
}

void BM_ForelapProximity32(benchmark::State& state) {
    std::vector<torv::sim::exact::Car> cars = pack_of(32);
    torv::sim::exact::Proximity near{};
    kelv::sim::forelap::proximity(cars, near);
    // Counts the marks left on the cars by the survey. A pack without marks would mean that the
    // pairs were rejected early and the loop times an empty search.
    int zoned = 0;
    for (const auto& c : cars)
        for (auto z : c.ai.zone) zoned += z != 0;
    if (zoned == 0) {
        state.SkipWithError("the pack marks no zones");
        return;
    }
    for (auto _ : state) {
        kelv::sim::forelap::proximity(cars, near);
        benchmark::DoNotOptimize(near);
    }
}
BENCHMARK(BM_ForelapProximity32)->Unit(benchmark::kMicrosecond);

std::shared_ptr<const torv::course::Road> walled_strip() {
    // Shared by the collision benchmarks as a pointer to a const road, so several collision
    // objects can hold it.
    static const auto road = std::make_shared<const torv::course::Road>(
        torv::course::Road::parse(kelv::test::walled_strip_vxrw(8, 20, 0).bytes()));
    return road;
}

// arg 0: the adapter's step; arg 1: the core step alone on the same bodies.
void BM_ForelapCollision16(benchmark::State& state) {
    const std::vector<torv::sim::exact::Car> start = pack_of(16);
    kelv::sim::forelap::Collision collision(walled_strip(), start);
    std::vector<kelv::sim::forelap::Collision::Contact> contacts;
    std::vector<kelv::sim::collide::Hit> hits;
    std::vector<torv::sim::collide::exact::Response> responses;
    std::vector<torv::sim::exact::Car> cars = start;
    // One step through the adapter fills the bodies and yields a contact entry for each of the 16
    // cars; the bodies are saved from this state.
    collision.step(cars, contacts, &hits);
    if (contacts.size() != 16) {
        state.SkipWithError("no contacts");
        return;
    }
    const auto bodies = collision.bodies;
    for (auto _ : state) {
        // Restoring the cars and bodies would outweigh a short step, so it is done with the clock
        // stopped. Both arguments go through it, so its own cost falls on both alike.
        state.PauseTiming();
        cars = start;
        collision.bodies = bodies;
        hits.clear();
        responses.clear();
        state.ResumeTiming();
        // Argument 0 includes the passage of motion into and out of the bodies, and argument 1
        // leaves it out, so the difference is the adapter.
        if (state.range(0) == 0) collision.step(cars, contacts, &hits);
        else torv::sim::collide::exact::step_all(collision.bodies, &responses, 2);
        benchmark::DoNotOptimize(collision.bodies.data());
    }
}
BENCHMARK(BM_ForelapCollision16)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 16 cars on the walled strip that collide within a few steps: six head-on pairs in lanes 3 m apart,
// two cars sliding into each wall.
std::vector<torv::sim::exact::Car> crash_of_16() {
    using torv::ee::from_host;
    std::vector<torv::sim::exact::Car> cars = pack_of(16);
    // Changes place, velocity and segment and leaves the axes as they were. The cars of a pair
    // therefore both face along x, and the second runs backward into the first.
    auto put = [&](std::size_t i, float x, float y, float vx, float vy) {
        auto& c = cars[i];
        c.pos = {from_host(x), from_host(y), torv::ee::F{}};
        c.vel = {from_host(vx), from_host(vy), torv::ee::F{}};
        c.road_seg = static_cast<std::int32_t>(x / 10.0f);
    };
    for (std::size_t k = 0; k < 6; ++k) {
        const float y = -3.0f - 3.0f * static_cast<float>(k);
        // The pair starts 4.6 m apart. The first reaches 2.2 ahead and the second 2.0 behind,
        // which leaves 0.4 m, and at a closing speed of 50 m/s that is gone within one step of a
        // sixtieth.
        put(2 * k, 20.0f + 8.0f * static_cast<float>(k), y, 25, 0);
        put(2 * k + 1, 24.6f + 8.0f * static_cast<float>(k), y, -25, 0);
    }
    // Four cars without forward speed slide outward at 30 m/s, two on each side of the strip, at
    // places chosen clear of each other.
    put(12, 12, -1.0f, 0, 30);
    put(13, 60, -1.0f, 0, 30);
    put(14, 12, -19.0f, 0, -30);
    put(15, 60, -19.0f, 0, -30);
    return cars;
}

// The adapter's own work around the core step for 16 cars: the motion into the bodies, then
// the hits of a real core step's responses, the contacts and the motion out. The crash is
// stepped 20 times (the cars moved by their speeds between steps); its step of most hits and
// contacts gives the cars, responses and bodies after the core step that the timed runs
// take; the core step itself is not timed.
void BM_ForelapCollisionAdapter16(benchmark::State& state) {
    std::vector<torv::sim::exact::Car> cars = crash_of_16();
    kelv::sim::forelap::Collision collision(walled_strip(), cars);
    std::vector<kelv::sim::forelap::Collision::Contact> contacts;
    std::vector<kelv::sim::collide::Hit> hits;
    std::vector<torv::sim::collide::exact::Response> responses, worst_responses;
    std::vector<torv::sim::exact::Car> worst_cars;
    std::vector<torv::sim::collide::exact::Body> worst_bodies;
    std::size_t most = 0;
    for (int step = 0; step < 20; ++step) {
        // The cars are kept as they were before the step, because the timed adapter work starts
        // from there and not from the result.
        const std::vector<torv::sim::exact::Car> before = cars;
        collision.load(cars);
        responses.clear();
        torv::sim::collide::exact::step_all(collision.bodies, &responses, 2);
        hits.clear();
        collision.unload(cars, responses, contacts, &hits);
        // The work of a step is measured by its hits plus the contacts that are of some kind. With
        // a strict comparison the first of equal steps is kept.
        std::size_t busy = hits.size();
        for (const auto& k : contacts) busy += k.kind != 0;
        if (busy > most) {
            most = busy;
            worst_cars = before;
            worst_responses = responses;
            // Taken after the core step, so the bodies and the responses belong together, while
            // the cars are those from before it.
            worst_bodies = collision.bodies;
        }
        for (auto& c : cars) {
            // Moves the cars on between steps, since the collision step itself leaves that to the
            // drive stage. Without it the crash would stay at its first instant.
            c.pos.x = c.pos.x + torv::ee::mul(c.vel.x, c.dt);
            c.pos.y = c.pos.y + torv::ee::mul(c.vel.y, c.dt);
        }
    }
    cars = worst_cars;
    collision.bodies = worst_bodies;
    hits.clear();
    collision.load(cars);
    // A first run on the chosen step, whose hits and contacts are counted here. The timed rounds
    // must give the same number.
    collision.unload(cars, worst_responses, contacts, &hits);
    int touching = 0, walls = 0;
    // The conditional picks which counter to add to: kind 2 goes to the cars and other kinds to
    // the walls. Entries of kind 0 add nothing to either.
    for (const auto& k : contacts) (k.kind == 2 ? touching : walls) += k.kind != 0;
    if (hits.size() < 3 || touching < 8) {
        state.SkipWithError(("the crash gives too few hits or contacts: " + std::to_string(hits.size()) + " hits, " +
                             std::to_string(touching) + " cars and " + std::to_string(walls) + " walls touching")
                                .c_str());
        return;
    }
    const std::size_t hit_count = hits.size();
    for (auto _ : state) {
        hits.clear();
        collision.load(cars);
        collision.unload(cars, worst_responses, contacts, &hits);
        benchmark::DoNotOptimize(hits.data());
        benchmark::DoNotOptimize(cars.data());
    }
    // The cars are written by each round and read by the next, so this test shows that the
    // repeated work did not drift to another number of hits.
    if (hits.size() != hit_count) state.SkipWithError("the hits changed between runs");
    state.counters["hits"] = static_cast<double>(hit_count);
    state.counters["car_contacts"] = touching;
    state.counters["wall_contacts"] = walls;
}
BENCHMARK(BM_ForelapCollisionAdapter16)->Unit(benchmark::kMicrosecond);

} // namespace

// --- A Forelap race: one Session step of 16 cars, every stage included ---

#include "game/course/runway_vxrw.h"
#include "game/program/program_tables.h"

namespace {

// 16 of the fixture's Forelap cars that drive, in four lanes of a walled strip road of 800 m,
// 10 m between rows, at half throttle (every fourth car's input a computer's). Every 240
// steps (4 s) the cars are put back where they started; a run in which no car moves, or one
// leaves the road, stops the benchmark.
struct ForelapRace {
    static constexpr int kRestart = 240;
    // The database is declared before the car, which is made from it in the constructor's
    // initializer list.
    kelv::test::PartDb db;
    kelv::sim::Equipment car;
    kelv::sim::Program program;
    std::shared_ptr<const kelv::course::Runway> runway;
    std::unique_ptr<kelv::sim::Session> session;
    std::vector<kelv::sim::Session::Memory> starts;
    std::vector<kelv::race::CarInput> inputs;
    int since = 0;

    explicit ForelapRace(std::size_t cars) : car(kelv::test::driving_db_car(db, 600, 10)), starts(cars), inputs(cars) {
        kelv::test::ForelapRoutineImage r = kelv::test::forelap_routine_image(kelv::test::kForelapPlaces);
        // The routine image gives the places by which the tables are located, and the table bytes
        // are put into it before its memory is copied to the core image.
        r.put_bytes(kelv::test::forelap_fixture_program_bytes());
        auto image = std::make_shared<torv::CoreImage>();
        image->entry = image->load = kelv::test::kForelapBase;
        image->memory = r.image;
        image->size = static_cast<std::uint32_t>(r.image.size());
        program = kelv::sim::Program::from_core(image, true, kelv::sim::shipped_tables(), r.routines);
        kelv::course::Runway road = kelv::course::runway_from_vxrw(kelv::test::walled_strip_vxrw(80, 20, 0, 35).bytes());
        // Cars go four to a row: 0 to 3 at x = 300, 4 to 7 at 290, and the last of sixteen at 270.
        // The lanes are at 2.5, 7.5, 12.5 and 17.5.
        for (std::size_t i = 0; i < cars; ++i)
            road.places.push_back({300.0f - 10.0f * static_cast<float>(i / 4), 0,
                                   2.5f + 5.0f * static_cast<float>(i % 4), 1.5707964f});
        runway = std::make_shared<const kelv::course::Runway>(std::move(road));
        std::vector<kelv::sim::Entry> entries(cars);
        for (auto& e : entries) e.equipment = car;
        kelv::sim::Session::Options options;
        options.settle_steps = 0;
        session = std::make_unique<kelv::sim::Session>(db.db(), program, runway, entries, std::nullopt, &options);
        // Prepares the cars to drive after the session is made, and before their state is saved as
        // the start.
        kelv::test::forelap_drive_fixture_cars(*session, runway->places, 0);
        for (std::size_t i = 0; i < cars; ++i) {
            // Saved once for each car, so a restart puts back the prepared state and not the one
            // the session was built with.
            session->save(i, starts[i]);
            inputs[i].throttle = 0.5f;
            inputs[i].computer = i % 4 == 3 ? 1 : 0;
        }
    }
    void step() {
        // On the 240th step the cars are put back first and then stepped, so the count and the
        // race start over together and the cars stay within the length of the strip.
        if (++since == kRestart) {
            since = 0;
            for (std::size_t i = 0; i < starts.size(); ++i) session->restore(i, starts[i]);
        }
        session->step_once(inputs);
    }
    // Empty when a restart's worth of steps drives; otherwise what the run lacked.
    std::string check() {
        kelv::test::RaceProgress progress(*runway);
        for (int k = 0; k < kRestart; ++k) {
            step();
            progress.see(session->cars());
        }
        if (progress.top_speed() < 5.0f) return "the cars reach only " + std::to_string(progress.top_speed()) + " m/s";
        return progress.failure(0);
    }
};

void BM_ForelapSessionStep16(benchmark::State& state) {
    ForelapRace race(16);
    if (const std::string failure = race.check(); !failure.empty()) return state.SkipWithError(failure.c_str());
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        // The restart falls inside the timing, but it comes once in 240 rounds and adds little to
        // the average.
        race.step();
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(race.session->cars().data());
    }
    state.counters["allocs_per_step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["km_h"] = race.session->cars()[0].speed * 3.6f;
}
BENCHMARK(BM_ForelapSessionStep16)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

void BM_RaceFieldStep(benchmark::State& state) {
    // One driven car or sixteen in a race with its field of drivers, so the pair of results shows
    // how the step grows with the number of cars. The check must pass before timing, as in the
    // session benchmarks.
    FieldDrivingRace race(static_cast<std::size_t>(state.range(0)));
    if (const std::string failure = race.check(); !failure.empty()) return state.SkipWithError(failure.c_str());
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        race.step();
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(race.d.session->cars().data());
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RaceFieldStep)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace
