// Speed of the mod car builder: one car of 30 cloned parts with its own curve, two new tyre
// sizes, new body figures and a place in 20 races, over a database of 500 cars; and a row id
// into a table of 100,000 used ids. Speed of the mod car set: 200 such cars built from their
// files, 100 of them removed, and a VARIATION table of 20,000 rows extended by 200 paint groups.

#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_builder.h"
#include "game/mod_cars/mod_cars.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <vector>

namespace {

using kelv::test::DbBytes;
using kelv::test::DbRow;
using kelv::test::poke32;

// Goes in front of each path that big_disc adds, so the tables, the car file and the races lie
// under one folder.
constexpr const char* kFolder = "specdb/DB/";

// Builds the database that the car benchmarks read. Only car1 gets a parts set and a file under
// CARS, so it is the one to use as donor. The counts checked before timing (22 part rows, 2 tyre
// rows, 20 races) depend on the rows made here; a change here has to be carried over to those
// checks.
kelv::test::FileTree big_disc() {
    kelv::test::FileTree tree;
    const std::string f = kFolder;
    std::vector<kelv::test::SampleCar> samples;
    std::vector<DbRow> cars;
    for (std::uint32_t i = 1; i <= 500; ++i) {
        samples.push_back({"car" + std::to_string(i), i, "Car " + std::to_string(i), "var" + std::to_string(i), 1000 + i, 2});
        DbBytes row(24, 0);
        // Links car 1 to row 100 of DEFAULT_PARTS, added below. The other 499 cars carry
        // 0xFFFFFFFF, which is the id of no row in that table.
        poke32(row, 0, i == 1 ? 100 : 0xFFFFFFFF);
        row[15] = static_cast<std::uint8_t>(i % 40);
        cars.push_back({i, row});
    }
    for (const char* language : {"american", "british"}) kelv::test::add_car_tables(tree, f, samples, language);
    tree.add(f + "GENERIC_CAR.dbt", kelv::test::plain_table(24, cars));
    // The first set: 9 parts; the car file: 21 more brakes and suspensions.
    DbBytes set(208, 0xFF);
    // Each pair is a row id and a kind of part, written as two 32-bit values, so pair i starts at
    // byte 8 * i. The nine pairs fill bytes 0 to 71 of the 208 and the rest stays 0xFF. Each id is
    // 1, so the part tables below need a row 1.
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
    // The file is an 8-byte head, with the number of entries in its first four bytes, then 16
    // bytes an entry. The number has to equal the turns of the loop below.
    poke32(file, 0, 21);
    for (std::uint32_t i = 0; i < 21; ++i) {
        DbBytes entry(16, 0);
        // Neighbouring entries share an id and differ in kind: i = 0 and 1 give id 2 with kinds 1
        // and 3, i = 18 and 19 give id 11 with the same two kinds.
        poke32(entry, 0, 2 + i / 2);
        poke32(entry, 4, i % 2 ? 3 : 1);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    tree.add(f + "CARS/0000000000000001", file);
    std::vector<std::pair<std::string, std::uint32_t>> races;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // Odd numbers get the gt_ prefix, so the pattern gt* of the bench cars picks 20 of the 40
        // races, gt_1 to gt_39.
        races.emplace_back((i % 2 ? "gt_" : "rally_") + std::to_string(i), 2000 + i);
        char name[40];
        // The file name is two 8-digit hexadecimal numbers, the second being the race's id: id
        // 2000 gives 00000023000007D0. It has to be the id that the label list holds for this
        // race, as nothing else ties the two together.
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
    // Twelve points, from 1000 and 300 at i = 0 to 7600 and 355 at i = 11.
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
        // A trial run outside the timing, so that a car that fails or comes out smaller stops the
        // benchmark instead of giving a fast but meaningless time. 22 matches the eleven rows each
        // of BRAKE and SUSPENSION, 20 the gt_ races, 2 the front and rear tyre sizes.
        if (!builder.add(def, status) || cars.added_rows["BRAKE"].size() + cars.added_rows["SUSPENSION"].size() != 22 ||
            cars.race_files.size() != 20 || cars.added_rows["TIRESIZE"].size() != 2) {
            state.SkipWithError(("the car is not built: " + status.error).c_str());
            return;
        }
    }
    for (auto _ : state) {
        // The results of add gather in this set, so a set kept between turns would already hold
        // mycar on the second one. Making and destroying set and builder is therefore part of the
        // measured time; the database is shared by the turns.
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
    // Fills the table through new_id itself, with another number on each call. The size test below
    // passes only if each call left an id of its own.
    for (std::uint32_t n = 0; n < 100000; ++n) builder.new_id("filler", "BRAKE", n);
    if (builder.used_ids["BRAKE"].size() != 100000) {
        state.SkipWithError("the table is not filled");
        return;
    }
    // Batches of 1,000 new ids; the table goes back to its 100,000 ids between batches,
    // outside the timing. The counter "per_id" is the time of one id.
    std::uint32_t n = 0;
    // The ids of the last batch. Room is reserved once and clear keeps it, so push_back does not
    // allocate while the clock runs.
    std::vector<std::uint32_t> made;
    made.reserve(1000);
    for (auto _ : state) {
        state.PauseTiming();
        // There is nothing to erase on the first turn. Without this step the table would grow by
        // 1,000 ids a turn, and late turns would measure a larger table than early ones.
        for (std::uint32_t id : made) builder.used_ids["BRAKE"].erase(id);
        made.clear();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) made.push_back(builder.new_id("mycar", "BRAKE", n++));
        benchmark::DoNotOptimize(made.data());
    }
    // Rate and invert together give time divided by count: 10 turns in 2 ms are 10,000 ids, shown
    // as 200 ns each.
    state.counters["per_id"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(new_id_among_used);

// 200 car files of bench_car's kind (labels car_mod_<n>) in a folder of their own, and their list.
class CarFolder {
public:
    CarFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-bench-XXXXXX").string();
        // mkdtemp writes the final name over the six X in place, so it needs a writable buffer,
        // and root_ can take the name only afterwards.
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        std::filesystem::create_directories(root_ / "mods/m1/cars");
        for (int i = 0; i < 200; ++i) {
            const std::filesystem::path path = root_ / "mods/m1/cars" / ("car" + std::to_string(i) + ".ini");
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete before it is read. The number keeps the labels distinct, which the count of
            // 200 labels relies on.
            std::ofstream(path) << "[car]\nlabel = car_mod_" << i << "\nname = Mod " << i
                                << "\ndonor = car1\n[body]\nweight_kg = 1300\nlength_mm = 4600\n"
                                   "[tires]\nfront = 255/35R21\nrear = 275/30R21\n[drivetrain]\ngears = 3.2 2.1 1.5 1.1 0.9\n"
                                   "[powertrain]\ncurve = 1000:300 4000:340 7000:320\n[opponent]\nraces = gt*\n";
            list_ += "m1\t" + path.string() + "\n";
        }
    }
    ~CarFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the program.
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& list() const { return list_; }

private:
    std::filesystem::path root_;
    std::string list_;
};

void build_200_cars(benchmark::State& state) {
    kelv::test::FileTree tree = big_disc();
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    const CarFolder folder;
    const std::map<int, std::string> makers = {{1, "Apex"}};
    {
        const kelv::db::ModCars set = kelv::db::build_mod_cars(db, folder.list(), makers);
        // The 200 cars enter the same 20 gt_ races and share the race files, so the count stays 20
        // however many cars are built.
        if (set.labels().size() != 200 || set.race_files.size() != 20) {
            state.SkipWithError(("the cars are not built: " + (set.statuses.empty() ? std::string("no status")
                                                                                        : set.statuses[0].error))
                                    .c_str());
            return;
        }
    }
    for (auto _ : state) {
        kelv::db::ModCars set = kelv::db::build_mod_cars(db, folder.list(), makers);
        benchmark::DoNotOptimize(set.statuses.data());
    }
}
BENCHMARK(build_200_cars)->Unit(benchmark::kMillisecond);

void remove_100_cars(benchmark::State& state) {
    kelv::test::FileTree tree = big_disc();
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    const CarFolder folder;
    const kelv::db::ModCars built = kelv::db::build_mod_cars(db, folder.list(), {{1, "Apex"}});
    std::set<std::string> half;
    // Takes indexes 0, 2 and so on to 198: 100 paths spread over the whole set, not one block at
    // an end.
    for (std::size_t i = 0; i < built.statuses.size(); i += 2) half.insert(built.statuses[i].path);
    {
        kelv::db::ModCars copy = built;
        if (copy.remove(half).cars.size() != 100 || copy.labels().size() != 100) {
            state.SkipWithError("the cars are not removed");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        kelv::db::ModCars set = built;
        state.ResumeTiming();
        // The clock runs to the end of the turn, so destroying the returned value and the
        // remaining set is measured too. Only the copy is left out; it is needed because remove
        // changes the set.
        benchmark::DoNotOptimize(set.remove(half).cars.data());
    }
}
BENCHMARK(remove_100_cars)->Unit(benchmark::kMillisecond);

void extend_20000_variation_rows(benchmark::State& state) {
    // 10,000 body variations of two 52-byte rows each; 200 groups, half with three paints.
    std::vector<std::uint32_t> ids;
    // Each id stands twice in a row, ascending from 1000 to 10999. The byte block has to hold 52
    // bytes for each of the 20,000 entries.
    for (std::uint32_t v = 0; v < 10000; ++v) ids.insert(ids.end(), {1000 + v, 1000 + v});
    const kelv::db::Table table = kelv::db::Table::make(0, 52, ids, std::vector<std::uint8_t>(52 * ids.size(), 7));
    kelv::db::ModCars set;
    for (std::uint32_t g = 0; g < 200; ++g) {
        kelv::db::ModCars::PaintGroup group;
        // Steps of 37 spread the groups over the table, from 1000 at g = 0 to 8363 at g = 199, and
        // each hits an id the table has.
        group.variation_index = 1000 + 37 * g;
        group.variation_id = 0x40000000u + g;
        group.scale = {1.1f, 0.9f, 1.0f, 1.05f};
        if (g % 2) group.colours = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        set.paint_groups.push_back(std::move(group));
    }
    {
        kelv::db::Table copy = table;
        set.extend("VARIATIONamerican", copy);
        // The 100 even groups, without colours, add two rows each, as many as their variation has;
        // the 100 odd ones add one row a paint. That makes 20,000 + 200 + 300 = 20,500.
        if (copy.size() != 20000 + 100 * 2 + 100 * 3) {
            state.SkipWithError("the table is not extended");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        // extend grows the table in place, so each turn needs an unextended copy, made while the
        // clock stands.
        kelv::db::Table copy = table;
        state.ResumeTiming();
        set.extend("VARIATIONamerican", copy);
        benchmark::DoNotOptimize(copy.bytes.data());
    }
}
BENCHMARK(extend_20000_variation_rows)->Unit(benchmark::kMillisecond);

} // namespace

