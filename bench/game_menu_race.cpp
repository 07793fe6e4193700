// Speed of a Forelap licence booking through recordResult with a pass coder.
// Speed of booking a championship race of 16 finishers.
// Speed of the career records called as natives: booking a race day on a full day log, the
// licence rule over sixteen tests, and ranking a time into a full course unit; of the race
// data class's members on a loaded database and of the race start's quick-menu record.

#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_cars/program_random.h"
#include "game/menu_race/forelap_license.h"
#include "game/menu_race/logger.h"
#include "game/menu_race/opponents.h"
#include "game/menu_race/pass_code.h"
#include "game/menu_race/safer.h"
#include "game/menu_race/race_natives.h"
#include "game/menu_race/records.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/session/race_request.h"
#include "game/session/race_result.h"
#include "tests/support/race_data_db.h"
#include "tests/support/records_disc.h"

#include <benchmark/benchmark.h>
#include <tomcrypt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using kelv::menu::Runtime;
using kelv::script::Value;

// A Runtime over the records' database with its game object made.
struct Records {
    kelv::test::FileTree tree = kelv::test::record_database();
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<kelv::menu::GameNatives> natives;
    Value game;

    Records() {
        kelv::menu::RuntimeConfig config;
        config.list_folder = tree.lister();
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<Runtime>(tree.reader(), std::move(config));
        kelv::menu::install_fallback_world(*rt);
        natives = kelv::menu::natives_of(*rt);
        if (!natives) throw std::runtime_error("no natives");
        natives->today = [] { return kelv::menu::CalendarDate{2005, 4, 1}; };
        game = rt->vm().lookup("game");
    }
    Value method(const char* object, const char* name) {
        return rt->vm().attribute(rt->vm().attribute(game, object), name);
    }
};

void BM_PutRunRaceEventOnAFullLog(benchmark::State& state) {
    Records r;
    kelv::menu::GameState& s = r.rt->state();
    for (std::size_t i = 0; i < kelv::menu::GameState::kCalendarDays; ++i) s.put_day({});
    const Value put = r.method("calendar", "putRunRaceEvent");
    const std::vector<Value> args{Value::string("l0b0001"), Value::string("gold"), Value::string("license_0b"),
                                  Value::of_int(83'456)};
    r.rt->vm().call(put, args);
    if (s.calendar.size() != kelv::menu::GameState::kCalendarDays || s.calendar.back().sub_kind != 9 ||
        s.calendar.back().code == -1)
        state.SkipWithError("the booking went wrong");
    const std::int32_t first = s.day;
    for (auto _ : state) benchmark::DoNotOptimize(r.rt->vm().call(put, args));
    if (s.day - first != static_cast<std::int32_t>(state.iterations()))
        state.SkipWithError("a booking was lost");
}
BENCHMARK(BM_PutRunRaceEventOnAFullLog)->Unit(benchmark::kNanosecond);

void BM_IsLicensePerfectOverSixteenTests(benchmark::State& state) {
    Records r;
    kelv::menu::hold_every_license(*r.rt);
    const Value perfect = r.method("race_record", "isLicensePerfect");
    const std::vector<Value> args{Value::string("l0s")};
    if (r.rt->vm().call(perfect, args).integer != 1) state.SkipWithError("the licence is not perfect");
    for (auto _ : state) benchmark::DoNotOptimize(r.rt->vm().call(perfect, args));
}
BENCHMARK(BM_IsLicensePerfectOverSixteenTests)->Unit(benchmark::kNanosecond);

void BM_RankingInsertIntoAFullCourseUnit(benchmark::State& state) {
    Records r;
    kelv::menu::GameState& s = r.rt->state();
    kelv::menu::Database& database = *r.natives->database;
    database.get(r.natives->config);
    const kelv::menu::CalendarDate date{2005, 4, 1};
    std::uint32_t score = 300'000'000;
    for (int i = 0; i < 10; ++i) kelv::menu::ranking_insert(database, s.course_units, 0, false, score--, "car_a", "PASS", date);
    std::int64_t ranked = 0;
    for (auto _ : state)
        ranked += kelv::menu::ranking_insert(database, s.course_units, 0, false, score--, "car_a",
                                             "PASSCODE01234567", date);
    if (ranked != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("a time was not ranked");
}
BENCHMARK(BM_RankingInsertIntoAFullCourseUnit)->Unit(benchmark::kNanosecond);

// Pictures of a run 0.3 m apart at a varying speed, through one sampler; the sampler is fresh
// for each batch of 16,000 pictures, which stays under the sample cap.
void BM_LoggerSamplerPictures(benchmark::State& state) {
    std::vector<kelv::menu::LoggerPicture> pictures(16000);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const float d = 0.3f * static_cast<float>(i);
        pictures[i] = {d, 40 + 10 * std::sin(d * 0.01f), 0.7f, 0.1f, static_cast<std::int32_t>(i), d, -d};
    }
    kelv::menu::LoggerRun run;
    kelv::menu::Logger::Sampler sampler;
    std::size_t samples = 0;
    for (auto _ : state) {
        run.samples.clear();
        run.places.clear();
        sampler.reset(run, 0.5, 5000);
        for (const auto& p : pictures) sampler.sample(p);
        samples = run.samples.size();
        benchmark::DoNotOptimize(run.samples.data());
    }
    if (samples < 9590) state.SkipWithError("the run was not sampled");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pictures.size()));
}
BENCHMARK(BM_LoggerSamplerPictures)->Unit(benchmark::kMicrosecond);

// One face slice of 6 ms over two long runs (a million pictures each); the slowest slice's time
// is shown against the budget and 64 passes more.
void BM_LoggerAnalyzeStepSlice(benchmark::State& state) {
    auto source = std::make_shared<kelv::menu::LoggerSource>();
    source->track_a = source->track_b = true;
    source->lap_length = 5000;
    source->lap = [](int track) -> std::optional<kelv::menu::LoggerLap> {
        auto next = std::make_shared<std::uint64_t>(0);
        return kelv::menu::LoggerLap{1000000, [next, track](kelv::menu::LoggerPicture& out) {
                                         if (*next >= 1000000) return false;
                                         const float d = 0.005f * static_cast<float>((*next)++);
                                         out = {d, 30.0f + static_cast<float>(track), 1, 0, 3, d, d};
                                         return true;
                                     }};
    };
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kelv::menu::Logger logger;
        logger.source = source;
        logger.analyze_start();
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        const bool finished = logger.analyze_step(0.006);
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        if (finished || logger.progress == 0) state.SkipWithError("the slice did no partial work");
    }
    // The budget is 6 ms and 64 passes more (about 7.5 ms): shown, not enforced, since a loaded
    // machine stretches any slice.
    state.counters["slowest_ms"] = slowest * 1000;
}
BENCHMARK(BM_LoggerAnalyzeStepSlice)->Unit(benchmark::kMillisecond)->Iterations(20);

// A Runtime with its natives over the race data database.
struct RaceData {
    kelv::test::FileTree tree = kelv::test::RaceDataDb().files();
    std::unique_ptr<Runtime> rt;

    RaceData() {
        kelv::menu::RuntimeConfig config;
        config.list_folder = tree.lister();
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<Runtime>(tree.reader(), std::move(config));
        rt->vm().require("menu");
        if (!kelv::menu::natives_of(*rt)) throw std::runtime_error("no natives");
    }
    Value race(const char* code) {
        return rt->vm().call(rt->vm().lookup("MRaceData"), std::vector<Value>{Value::string(code)});
    }
};

// A member call of an object made for a code found under its region prefix: the row looked
// up in the database at each call. Arguments: 0 getPrize(2), 1 getNeedCountry(), 2 car_code(1)
// (the race file read and its entrants labelled).
void BM_RaceDataMemberCall(benchmark::State& state) {
    RaceData r;
    static constexpr const char* kMembers[] = {"getPrize", "getNeedCountry", "car_code"};
    const char* member = kMembers[state.range(0)];
    const Value race = r.race(state.range(0) == 2 ? "event_a" : "event_r");
    const Value method = r.rt->vm().attribute(race, member);
    const std::vector<Value> args{Value::of_int(state.range(0) == 0 ? 2 : 1)};
    const Value first = r.rt->vm().call(method, args);
    const bool right = state.range(0) == 0   ? first.kind == kelv::script::Kind::integer
                       : state.range(0) == 1 ? first.kind == kelv::script::Kind::array
                                             : first.kind == kelv::script::Kind::text && first.as_string() == "enemy_a";
    if (!right) state.SkipWithError("the member gave the wrong answer");
    if (state.range(0) == 0) {
        const Value laps = r.rt->vm().call(r.rt->vm().attribute(race, "getNumberOfLaps"));
        if (laps.integer != 5) state.SkipWithError("the code was not resolved");
    }
    for (auto _ : state) benchmark::DoNotOptimize(r.rt->vm().call(method, args));
}
BENCHMARK(BM_RaceDataMemberCall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);

// The race start for a time trial (course row, full quick tune) and a licence test (race row
// found under its region prefix).
void BM_StartQuickWork(benchmark::State& state) {
    RaceData r;
    kelv::menu::RaceRequest request;
    request.sequence = state.range(0) == 0 ? "time_trial" : "license";
    request.course_code = "course_snow";
    request.race_code = "l0b0004";
    request.tire_idx = 4;
    kelv::menu::start_quick_work(*r.rt, request);
    const std::shared_ptr<kelv::menu::QuickWork> work = r.rt->state().quick_work;
    const bool right = state.range(0) == 0 ? work && work->get("QuickTuneFrontTireType") == 12
                                           : work && work->get("canLoadGhost") == 0 && work->get("DisableLogger") == 0;
    if (!right) state.SkipWithError("the record was not prepared");
    for (auto _ : state) kelv::menu::start_quick_work(*r.rt, request);
    if (r.rt->state().quick_work == work) state.SkipWithError("the record was not replaced");
}
BENCHMARK(BM_StartQuickWork)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A championship race of 16 finishers booked with the record objects installed: the
// entrants' points, the rows, the series rank and the day.
void BM_RaceFinishedChampionship(benchmark::State& state) {
    RaceData r;
    kelv::menu::install_fallback_world(*r.rt);
    kelv::menu::RaceResult result;
    result.kind = 4;
    result.race_label = "event_a";
    result.series_label = "event_a";
    result.course_label = "course_dry";
    result.time_ms = 100'000;
    result.distance = 5000;
    for (std::int32_t i = 0; i < 16; ++i) {
        kelv::menu::RaceResult::Finisher f;
        f.entry = i;
        f.car_label = i % 2 ? "car_b" : "car_a";
        f.finished = true;
        f.time_ms = 100'000 + i;
        result.finishers.push_back(f);
    }
    const std::int64_t paid = r.rt->race_finished(result);
    const auto& series = r.rt->state().series;
    if (paid != 1000 || series.results.size() != 16 || series.results[15].code < 0 ||
        r.rt->state().quick_work->rows.size() != 16)
        state.SkipWithError("the race was not booked");
    for (auto _ : state) benchmark::DoNotOptimize(r.rt->race_finished(result));
}
BENCHMARK(BM_RaceFinishedChampionship)->Unit(benchmark::kMicrosecond);

// A full-edition pass code made and read back.
void BM_PassCodeEncodeDecode(benchmark::State& state) {
    const kelv::menu::PassKey first = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
    const kelv::menu::PassKey second = {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88};
    const kelv::menu::PassCoder coder(first, second, kelv::menu::full_pass_layout());
    const kelv::menu::PassFields fields = {17, 613, 42, 1, 301, 1180, 3, 4'000'001, 7, 9};
    const auto back = coder.decode(coder.encode(fields, 12'345));
    if (!back || (*back)[7] != fields[7]) state.SkipWithError("the code did not read back");
    std::uint32_t seconds = 0;
    for (auto _ : state) benchmark::DoNotOptimize(coder.decode(coder.encode(fields, ++seconds)));
}
BENCHMARK(BM_PassCodeEncodeDecode)->Unit(benchmark::kMicrosecond);

// One 13-round block under an expanded key; x_tomcrypt is libtomcrypt's time for the same
// blocks divided by ours.
void BM_SaferBlock13Rounds(benchmark::State& state) {
    const kelv::menu::PassKey first = {1, 2, 3, 4, 5, 6, 7, 8};
    const kelv::menu::PassKey second = {9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char key[16];
    std::copy(first.begin(), first.end(), key);
    std::copy(second.begin(), second.end(), key + 8);
    symmetric_key skey;
    if (safer_sk128_setup(key, 16, 13, &skey) != CRYPT_OK) state.SkipWithError("no libtomcrypt key");
    const auto schedule = kelv::menu::safer::expand(first, second, 13);
    std::array<std::uint8_t, 8> ours{};
    unsigned char theirs[8] = {};
    kelv::menu::safer::encrypt(schedule, ours);
    safer_ecb_encrypt(theirs, theirs, &skey);
    if (!std::equal(ours.begin(), ours.end(), theirs)) state.SkipWithError("the blocks differ");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kelv::menu::safer::encrypt(schedule, ours);
        benchmark::DoNotOptimize(ours);
    }
    const double ours_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto t1 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        safer_ecb_encrypt(theirs, theirs, &skey);
        benchmark::DoNotOptimize(theirs);
    }
    const double theirs_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    if (!std::equal(ours.begin(), ours.end(), theirs)) state.SkipWithError("the chains differ");
    state.counters["x_tomcrypt"] = ours_s > 0 ? theirs_s / ours_s : 0.0;
}
BENCHMARK(BM_SaferBlock13Rounds)->Unit(benchmark::kNanosecond);

// The opponent pick over 800 candidates of one category with spread strengths, a dirt race.
void BM_PickOf800Candidates(benchmark::State& state) {
    namespace op = kelv::menu::opponents;
    op::PickInput in;
    std::vector<torv::ee::F> values;
    for (int i = 0; i < 800; ++i) {
        in.candidates.push_back("car" + std::to_string(i));
        values.push_back(torv::ee::from_host(static_cast<float>((i * 7919) % 800) / 800.0f));
    }
    in.player_code = "car17";
    in.player_evaluation = torv::ee::from_host(0.5f);
    in.second_tuning = torv::ee::from_host(0.01f);
    in.dirt_race = true;
    in.category_of = [](const std::string&, std::int32_t& out) {
        out = 0;
        return true;
    };
    in.stock_evaluation_of = [&](const std::string& label) {
        std::size_t i = 0;
        for (std::size_t k = 3; k < label.size(); ++k) i = i * 10 + static_cast<std::size_t>(label[k] - '0');
        return values[i];
    };
    in.dirt_ability_of = [](const std::string& label) { return label.back() == '3' ? 1 : 0; };
    in.paint_count_of = [](const std::string&) { return 6; };
    kelv::menu::ProgramRandom random{0x2468ACE};
    if (op::pick(in, random).size() != 5) state.SkipWithError("the pick chose no five cars");
    for (auto _ : state) benchmark::DoNotOptimize(op::pick(in, random));
}
BENCHMARK(BM_PickOf800Candidates)->Unit(benchmark::kMicrosecond);

} // namespace



namespace forelap_bench {

// A run booked into a test named by a text, with its pass code made; each run is faster
// than the last, so it always takes rank 0.
void BM_ForelapRecordResult(benchmark::State& state) {
    kelv::script::Vm vm;
    vm.make_module(vm.root, "forelap")
        ->define("getLicenseID", vm.native("getLicenseID", [](kelv::script::Vm&, const Value&, std::span<const Value>) {
                     return Value::of_int(5);
                 }));
    auto game = std::make_shared<kelv::menu::Object>("MGame");
    kelv::menu::install_forelap_license(*game, kelv::menu::RuntimeConfig{}, {});
    kelv::menu::LicenseRecord* record = kelv::menu::license_record_of(*game);
    record->coder.emplace(kelv::menu::PassKey{1, 2, 3, 4, 5, 6, 7, 8}, kelv::menu::PassKey{9, 8, 7, 6, 5, 4, 3, 2},
                          kelv::menu::forelap_pass_layout());
    const Value book = vm.attribute(game->get("license"), "recordResult");
    std::vector<Value> args = {Value::string("L_A05"), Value::string("gold"), Value::of_int(0), Value::of_int(100),
                               Value::string("Ayla"), Value::of_int(17), Value::of_int(42)};
    std::int32_t time = 359'999'998;
    args[2] = Value::of_int(time--);
    vm.call(book, args);
    const auto fields = record->coder->decode(
        std::string(reinterpret_cast<const char*>(record->units[5].data() + 16 + 36), 30));
    if (!fields || (*fields)[7] != 359'999'998u % (1u << 22)) state.SkipWithError("the booking made no pass code");
    for (auto _ : state) {
        args[2] = Value::of_int(time--);
        benchmark::DoNotOptimize(vm.call(book, args));
    }
}
BENCHMARK(BM_ForelapRecordResult)->Unit(benchmark::kMicrosecond);

} // namespace forelap_bench
