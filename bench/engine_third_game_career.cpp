// The third game's career data: each program-image scan over a 4 MiB image whose texts lie at
// its end, and the whole load of a synthetic career disc of about 3,000 database records;
// the career rules: garage orders of 200 cars, entry checks over 2,000 events, part checks;
// completion of a whole career, one single race with its unlock pass, and one prize award over
// 300 prize sets and 400 race keys; the short edition's prize pass over 30 keys and its
// GAMEDATA save of 200 garage cars exported and imported.

#include "engine/base/program_image.h"
#include "engine/third_game_career/ombrel_cars.h"
#include "engine/third_game_career/ombrel_rules.h"
#include "engine/third_game_career/program_texts.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_saves/ombrel_saves.h"
#include "tests/support/ombrel_career.h"
#include "tests/support/third_career_disc.h"
#include "tests/support/third_career_mode.h"
#include "tests/support/third_career_rules.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr std::size_t kImageBytes = 4u << 20;

// Code-like words everywhere (lui a1 among them, so call sites are tried all along), the
// record names and the groups in the last 64 KiB.
const torv::CoreImage& scan_image() {
    static const torv::CoreImage image = [] {
        constexpr std::uint32_t base = 0x00100000;
        kelv::test::ProgramTextImage tail(base + kImageBytes - 65536, 65536);
        const std::uint32_t entry = tail.gp_setup(0x00108000);
        tail.record_names(kelv::test::third_record_names());
        tail.group("PRIZE_RT_MSG", {{"BONUS_PREFIX", "Bonus: "}});
        tail.group("DATABASEPARTS", {{"MUFFLER", "Muffler"}, {"TURBO", "Turbo"}});
        torv::CoreImage out;
        out.load = base;
        out.entry = entry;
        out.memory.resize(kImageBytes);
        std::mt19937 rng(7);
        for (std::size_t i = 0; i + 4 <= kImageBytes - 65536; i += 4) {
            std::uint32_t w = rng();
            if (i % 64 == 0) w = 0x3C050000u | (w & 0xFFFFu);
            torv::put_le32_at(out.memory, i, w);
        }
        std::copy(tail.memory().begin(), tail.memory().end(), out.memory.end() - 65536);
        out.size = static_cast<std::uint32_t>(out.memory.size());
        return out;
    }();
    return image;
}

void BM_RecordNames(benchmark::State& state) {
    const auto& image = scan_image();
    for (auto _ : state) {
        auto names = torv::game::find_record_names(image);
        if (names.size() != torv::game::kRecordNameCount) {
            state.SkipWithError("record names not found");
            break;
        }
        benchmark::DoNotOptimize(names);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_RecordNames)->Unit(benchmark::kMillisecond);

void BM_RealtimeGroup(benchmark::State& state) {
    const auto& image = scan_image();
    for (auto _ : state) {
        auto pairs = torv::game::find_realtime_group(image, "DATABASEPARTS");
        if (pairs.size() != 2) {
            state.SkipWithError("group not found");
            break;
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_RealtimeGroup)->Unit(benchmark::kMillisecond);

void BM_RealtimeDefault(benchmark::State& state) {
    const auto& image = scan_image();
    for (auto _ : state) {
        auto text = torv::game::find_realtime_default(image, "PRIZE_RT_MSG", "BONUS_PREFIX");
        if (text != "Bonus: ") {
            state.SkipWithError("prefix not found");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RealtimeDefault)->Unit(benchmark::kMillisecond);

void BM_VxDataLoad(benchmark::State& state) {
    const kelv::test::ThirdCareerDisc disc = kelv::test::third_career_disc(69, 100);
    std::size_t records = 0;
    for (const auto& table : disc.db.contents().tables) records += table.size();
    const torv::VfsReadFn read = kelv::test::third_files_reader(disc.files());
    for (auto _ : state) {
        torv::game::VxData data;
        if (!data.load(read)) {
            state.SkipWithError(data.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_VxDataLoad)->Unit(benchmark::kMillisecond);

// 200 cars: for key 6 all complete cars whose specification builds, else a mix of the
// fixture's cars with odometers and colours spread.
torv::game::VxMode garage_of_200(bool complete) {
    torv::game::VxMode m(kelv::test::vx_mode_data());
    const char* mixed[] = {"road", "rally", "turbo", "pricy7", "fixed", "mod_p"};
    for (int i = 0; i < 200; ++i) {
        const std::string label = complete ? (i % 2 == 0 ? "car1" : "car2") : mixed[i % 6];
        m.add_car(label, i % 3);
        m.state.garage[0].cond_value = static_cast<double>((i * 7919) % 1000);
    }
    return m;
}

void BM_GarageOrder(benchmark::State& state) {
    const auto key = static_cast<std::int32_t>(state.range(0));
    const torv::game::VxMode m = garage_of_200(key == 6);
    if (key == 6 && m.power_peak(m.state.garage[0]) <= 0.0f) {
        state.SkipWithError("no specification");
        return;
    }
    for (auto _ : state) {
        std::vector<std::int32_t> order = m.garage_order(key);
        if (order.size() != 200) {
            state.SkipWithError("short order");
            break;
        }
        benchmark::DoNotOptimize(order);
    }
}
BENCHMARK(BM_GarageOrder)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

void BM_CheckEntry(benchmark::State& state) {
    kelv::test::VxModeFixtureOptions options;
    options.bulk_events = 2000;
    torv::game::VxMode m(kelv::test::vx_mode_data(options));
    m.add_car("road", 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; ++i) keys.push_back("EV_BULK_" + std::to_string(i));
    if (!m.rules(keys.back())) {
        state.SkipWithError("no event rules");
        return;
    }
    const torv::game::GarageCar& car = m.state.garage[0];
    std::uint64_t seen = 0;
    for (auto _ : state)
        for (const std::string& key : keys) seen |= m.check_entry(key, car);
    if (seen == 0) state.SkipWithError("no event broke a rule");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_CheckEntry)->Unit(benchmark::kMillisecond);

void BM_CanBuyPart(benchmark::State& state) {
    torv::game::VxMode m(kelv::test::vx_mode_data());
    m.add_car("road", 0);
    if (m.can_buy_part(3) != torv::game::Check::allowed) {
        state.SkipWithError("the brake controller cannot be bought");
        return;
    }
    // Every goods id in turn: owned, missing and for sale.
    std::int32_t goods = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.can_buy_part(goods));
        goods = goods == 86 ? 0 : goods + 1;
    }
}
BENCHMARK(BM_CanBuyPart)->Unit(benchmark::kMicrosecond);

// A career with every licence, time trial and race done, n single-race courses won at three
// difficulties but one (short = 1): the full one is complete without a division, the other
// divides.
torv::game::VxMode whole_career(std::size_t races, bool short_of_one) {
    std::shared_ptr<torv::game::VxData> data = kelv::test::career_rules_data();
    data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(36, {0, 1, 2, 3, 4, 5});
    torv::game::VxMode m(data);
    for (std::size_t i = 0; i < races; ++i) {
        data->result_codes.push_back("R" + std::to_string(i));
        m.state.race_results[data->result_codes.back()] = 0;
    }
    for (auto& license : m.state.licenses)
        for (auto& t : license) t.result = 0;
    m.state.arcade_rank.fill(0);
    for (std::size_t i = 0; i < 108; ++i) m.state.arcade_best[i] = 0;
    if (short_of_one) {
        for (std::size_t i = 0; i < 8; ++i) m.state.arcade_best[i] = 8;
    }
    return m;
}

void BM_Completion(benchmark::State& state) {
    const bool divides = state.range(0) != 0;
    const torv::game::VxMode m = whole_career(static_cast<std::size_t>(state.range(1)), divides);
    const float expected = m.completion();
    if (divides ? !(expected > 0.9F && expected < 1.0F) : expected != 1.0F) {
        state.SkipWithError("not the career asked for");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(m.completion());
}
// Arguments: whether the career is one short of complete (so it divides), the number of races.
BENCHMARK(BM_Completion)->ArgsProduct({{0, 1}, {150, 400}})->Unit(benchmark::kMicrosecond);

// A win on one course of 36 at difficulty 2 each time, the course's slot cleared first, so
// every race improves and runs the whole pass.
void BM_ArcadeSingleRace(benchmark::State& state) {
    std::shared_ptr<torv::game::VxData> data = kelv::test::career_rules_data();
    data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(40, {0, 0, 1, 1, 2, 2, 3, 3, 4, 5});
    torv::game::VxMode m(data);
    for (std::size_t i = 0; i < 108; ++i) m.state.arcade_best[i] = 0;
    std::int32_t course = 0;
    for (auto _ : state) {
        m.state.arcade_best[static_cast<std::size_t>(2 * 36 + course)] = 8;
        const torv::game::VxMode::ArcadeOutcome o = m.arcade_single_race("AH", "sr" + std::to_string(course), 0);
        if (!o.improved) {
            state.SkipWithError("the race did not improve");
            break;
        }
        m.state.arcade_value = 0;
        m.state.arcade_flags.fill(false);
        course = course == 35 ? 0 : course + 1;
    }
}
BENCHMARK(BM_ArcadeSingleRace)->Unit(benchmark::kMicrosecond);

// 300 prize sets: series, league, achievement and event keys; 400 race keys. The award of a
// won event gives its set's car each time; the garage is emptied between awards.
void BM_AwardPrizes(benchmark::State& state) {
    std::shared_ptr<torv::game::VxData> data = kelv::test::career_rules_data();
    for (int i = 0; i < 400; ++i) data->result_codes.push_back("s" + std::to_string(i / 4) + "_000" + std::to_string(i % 4 + 1));
    const char* leagues[] = {"vxmode_beginner_complete", "vxmode_pro_complete", "achieve_half", "vxmode_complete"};
    for (int i = 0; i < 300; ++i) {
        torv::game::PrizeSet set;
        if (i % 3 == 0) set.name = "s" + std::to_string(i / 3) + "_0000";
        else if (i % 3 == 1) set.name = leagues[i % 4];
        else set.name = data->result_codes[static_cast<std::size_t>(i)];
        set.cars = {torv::game::PrizeCar{0, "road", -1, 3, "", -1}, torv::game::PrizeCar{0, "rally", -1, 1, "", -1}};
        data->prize_sets.push_back(set);
    }
    const std::string key = data->prize_sets[2].name;
    torv::game::VxMode m(data);
    for (const std::string& code : data->result_codes) m.state.race_results[code] = 3;
    m.state.race_results[key] = 0;
    for (auto _ : state) {
        const std::vector<std::int32_t> given = m.award_prizes(key);
        if (given.size() != 1) {
            state.SkipWithError("no car given");
            break;
        }
        m.state.garage.clear();
        m.state.ride = -1;
    }
}
BENCHMARK(BM_AwardPrizes)->Unit(benchmark::kMicrosecond);

// Thirty keys over ten courses, every course won at every level and every licence gold:
// each key of the last course and the three race prizes are awarded.
void BM_OmbrelPrizePass(benchmark::State& state) {
    torv::game::OmbrelRules rules;
    for (int c = 0; c < 10; ++c) {
        rules.courses.push_back("sr" + std::to_string(c));
        for (const char* kind : {"N", "H", "L"})
            rules.keys.push_back(*torv::game::OmbrelRules::parse_key("C0" + std::to_string(c) + kind + "1"));
    }
    torv::game::GameState game;
    torv::game::OmbrelState progress = torv::game::ombrel_of(game);
    for (int c = 0; c < 10; ++c) {
        for (int level = 0; level < 3; ++level) progress.record_place(level, c, 0);
        progress.record_license(c, 0, 60.0);
    }
    const torv::game::OmbrelRun run = torv::game::ombrel_run(rules, "R_x_0003", "sr9");
    if (torv::game::ombrel_prize_pass(rules, progress, run).size() != 5) {
        state.SkipWithError("the pass awards the wrong prizes");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(torv::game::ombrel_prize_pass(rules, progress, run));
}
BENCHMARK(BM_OmbrelPrizePass)->Unit(benchmark::kNanosecond);

// 200 garage entries, each car in the garage differing from its new car, so that the import
// keeps them all.
void BM_OmbrelSave(benchmark::State& state) {
    auto data = kelv::test::ombrel_data();
    data->arcade_cars["CLASS_B"].assign(196, {"vxo_car1", "", 0, 0, true});
    torv::game::VxMode mode(data);
    for (const std::string& entry : torv::game::ombrel_garage_entries(mode)) {
        auto car = torv::game::ombrel_new_car(mode, entry);
        if (!car) break;
        car->settings.camber.rear += 1 + static_cast<std::int32_t>(mode.state.garage.size());
        mode.state.garage.push_back(*car);
    }
    const bool export_only = state.range(0) == 0;
    const std::vector<std::uint8_t> file = torv::game::export_ombrel_ps2_save(mode.state, *data);
    if (mode.state.garage.size() != 200 || torv::game::import_ombrel_ps2_save(file, *data).garage.size() != 200) {
        state.SkipWithError("the save does not keep 200 cars");
        return;
    }
    for (auto _ : state) {
        if (export_only) {
            benchmark::DoNotOptimize(torv::game::export_ombrel_ps2_save(mode.state, *data));
        } else {
            const auto bytes = torv::game::export_ombrel_ps2_save(mode.state, *data);
            benchmark::DoNotOptimize(torv::game::import_ombrel_ps2_save(bytes, *data));
        }
    }
}
BENCHMARK(BM_OmbrelSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
