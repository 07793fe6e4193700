// Speed of the mod car builder: one car of 30 cloned parts with its own curve, two new tyre
// sizes, new body figures and a place in 20 races, over a database of 500 cars; and a row id
// into a table of 100,000 used ids.

#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_builder.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using kelv::test::DbBytes;
using kelv::test::DbRow;
using kelv::test::poke32;

constexpr const char* kFolder = "specdb/DB/";

kelv::test::FileTree big_disc() {
    kelv::test::FileTree tree;
    const std::string f = kFolder;
    std::vector<kelv::test::SampleCar> samples;
    std::vector<DbRow> cars;
    for (std::uint32_t i = 1; i <= 500; ++i) {
        samples.push_back({"car" + std::to_string(i), i, "Car " + std::to_string(i), "var" + std::to_string(i), 1000 + i, 2});
        DbBytes row(24, 0);
        poke32(row, 0, i == 1 ? 100 : 0xFFFFFFFF);
        row[15] = static_cast<std::uint8_t>(i % 40);
        cars.push_back({i, row});
    }
    for (const char* language : {"american", "british"}) kelv::test::add_car_tables(tree, f, samples, language);
    tree.add(f + "GENERIC_CAR.dbt", kelv::test::plain_table(24, cars));
    // The first set: 9 parts; the car file: 21 more brakes and suspensions.
    DbBytes set(208, 0xFF);
    const std::pair<std::uint32_t, std::uint32_t> parts[] = {{1, 1}, {1, 3}, {1, 6}, {1, 7}, {1, 10},
                                                             {1, 11}, {1, 12}, {1, 25}, {1, 26}};
    for (std::size_t i = 0; i < 9; ++i) {
        poke32(set, 8 * i, parts[i].first);
        poke32(set, 8 * i + 4, parts[i].second);
    }
    tree.add(f + "DEFAULT_PARTS.idi", kelv::test::label_list({{"df_pt_car1", 100}}));
    tree.add(f + "DEFAULT_PARTS.dbt", kelv::test::plain_table(208, {{100, set}}));
    for (const char* table : {"CHASSIS", "RACINGMODIFY", "DRIVETRAIN", "GEAR", "FRONTTIRE", "REARTIRE"})
        tree.add(f + table + ".dbt", kelv::test::plain_table(64, {{1, DbBytes(64, 3)}}));
    std::vector<DbRow> many;
    for (std::uint32_t id = 1; id <= 11; ++id) many.push_back({id, DbBytes(64, 5)});
    tree.add(f + "BRAKE.dbt", kelv::test::plain_table(64, many));
    tree.add(f + "SUSPENSION.dbt", kelv::test::plain_table(64, many));
    tree.add(f + "ENGINE.dbt", kelv::test::plain_table(113, {{1, DbBytes(113, 20)}}));
    tree.add(f + "UnistrDB.sdb", kelv::test::string_pool({"zero"}));
    tree.add(f + "TIRESIZE.dbt", kelv::test::plain_table(4, {{9, {9, 0, 170, 45}}, {10, {8, 0, 18, 49}}}));
    DbBytes file(8, 0);
    poke32(file, 0, 21);
    for (std::uint32_t i = 0; i < 21; ++i) {
        DbBytes entry(16, 0);
        poke32(entry, 0, 2 + i / 2);
        poke32(entry, 4, i % 2 ? 3 : 1);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    tree.add(f + "CARS/0000000000000001", file);
    std::vector<std::pair<std::string, std::uint32_t>> races;
    for (std::uint32_t i = 0; i < 40; ++i) {
        races.emplace_back((i % 2 ? "gt_" : "rally_") + std::to_string(i), 2000 + i);
        char name[40];
        std::snprintf(name, sizeof name, "RACES/%08X%08X", 35u, 2000u + i);
        DbBytes race(8 + 16 * 12, 0);
        poke32(race, 0, 12);
        tree.add(f + name, race);
    }
    tree.add(f + "RACE.idi", kelv::test::label_list(races));
    return tree;
}

kelv::db::ModCarDef bench_car() {
    kelv::db::ModCarDef def;
    def.label = "mycar";
    def.name = "My Car";
    def.donor = "car1";
    def.races = {"gt*"};
    for (int i = 0; i < 12; ++i) def.curve.emplace_back(1000.0f + 600.0f * static_cast<float>(i), 300.0f + 5.0f * static_cast<float>(i));
    def.gears = {3.2f, 2.1f, 1.5f, 1.1f, 0.9f};
    def.front_tire = kelv::db::TireCode{51, 7, 210};
    def.rear_tire = kelv::db::TireCode{55, 6, 210};
    def.weight_kg = 1300;
    def.length_mm = 4600;
    def.ride_height_mm = 110;
    return def;
}

void add_car(benchmark::State& state) {
    kelv::test::FileTree tree = big_disc();
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    const kelv::db::ModCarDef def = bench_car();
    {
        kelv::db::ModCars cars;
        kelv::db::ModCarBuilder builder(db, cars, {{1, "Apex"}});
        kelv::db::ModCarStatus status;
        if (!builder.add(def, status) || cars.added_rows["BRAKE"].size() + cars.added_rows["SUSPENSION"].size() != 22 ||
            cars.race_files.size() != 20 || cars.added_rows["TIRESIZE"].size() != 2) {
            state.SkipWithError(("the car is not built: " + status.error).c_str());
            return;
        }
    }
    for (auto _ : state) {
        kelv::db::ModCars cars;
        kelv::db::ModCarBuilder builder(db, cars, {{1, "Apex"}});
        kelv::db::ModCarStatus status;
        benchmark::DoNotOptimize(builder.add(def, status));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(add_car)->Unit(benchmark::kMicrosecond);

void new_id_among_used(benchmark::State& state) {
    kelv::test::FileTree tree = big_disc();
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    kelv::db::ModCars cars;
    kelv::db::ModCarBuilder builder(db, cars, {});
    for (std::uint32_t n = 0; n < 100000; ++n) builder.new_id("filler", "BRAKE", n);
    if (builder.used_ids["BRAKE"].size() != 100000) {
        state.SkipWithError("the table is not filled");
        return;
    }
    // Batches of 1,000 new ids; the table goes back to its 100,000 ids between batches,
    // outside the timing. The counter "per_id" is the time of one id.
    std::uint32_t n = 0;
    std::vector<std::uint32_t> made;
    made.reserve(1000);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t id : made) builder.used_ids["BRAKE"].erase(id);
        made.clear();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) made.push_back(builder.new_id("mycar", "BRAKE", n++));
        benchmark::DoNotOptimize(made.data());
    }
    state.counters["per_id"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(new_id_among_used);

} // namespace

