// Speed of the race side's car figures: a car's spec from database tables already in memory
// (every table loaded before the timing), its parts found through labels among 400 others.

#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/race/car_figures.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kelv::db::PartTable;
using kelv::test::DbBytes;

void BM_ReadCarSpec(benchmark::State& state) {
    kelv::test::PartDb db;
    auto add = [&](unsigned kind, const char* prefix, DbBytes row) {
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        for (std::uint32_t n = 0; n < 400; ++n) {
            db.row(kind, n, row);
            labels.emplace_back(prefix + std::string("car") + std::to_string(n) + "_a", n);
        }
        labels.emplace_back(prefix + std::string("car_a"), 400);
        db.row(kind, 400, row);
        db.labels(kelv::db::part_table_name(kind), labels, kind);
    };
    DbBytes chassis(37, 0), modify(21, 0), suspension(12, 0), engine(110, 0);
    kelv::test::put16(chassis, 4, 2650);
    kelv::test::put16(chassis, 18, 1500);
    kelv::test::put16(chassis, 20, 1480);
    kelv::test::put16(modify, 2, 1520);
    kelv::test::put16(modify, 4, 1510);
    kelv::test::put16(suspension, 4, 120);
    kelv::test::put16(suspension, 10, 130);
    engine[109] = 80;
    add(PartTable::Chassis, "ch_", chassis);
    add(PartTable::RacingModify, "rm_", modify);
    add(PartTable::Suspension, "su_", suspension);
    add(PartTable::Engine, "en_", engine);
    add(PartTable::FrontTire, "ft_", kelv::test::db_row(4, {{0, 7}}));
    add(PartTable::RearTire, "rt_", kelv::test::db_row(4, {{0, 7}}));
    db.row(PartTable::TireSize, 7, DbBytes{9, 0, 17, 45});
    kelv::db::SpecDb& spec_db = db.db();
    if (!kelv::race::read_car_spec(spec_db, "car").flag) state.SkipWithError("the car's spec is not complete");
    for (auto _ : state) {
        kelv::race::CarSpec spec = kelv::race::read_car_spec(spec_db, "car");
        benchmark::DoNotOptimize(spec);
    }
}
BENCHMARK(BM_ReadCarSpec)->Unit(benchmark::kMicrosecond);

} // namespace
