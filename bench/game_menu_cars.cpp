// The garage car records: a stock record of the spec fixtures' full car with its owned parts.

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_SetCarFullCar(benchmark::State& state) {
    kelv::test::PartDb parts;
    (void)kelv::test::full_stock_car(parts, "full");
    parts.db();
    kelv::menu::Database database;
    database.db = std::make_unique<kelv::db::SpecDb>(parts.tree().reader(), parts.tree().lister(), "american",
                                                     kelv::db::ModBuilders{});
    database.program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
    auto record = std::make_unique<kelv::menu::CarRecord>();
    if (kelv::menu::set_car(database, *record, "full", 0) != 1) state.SkipWithError("the car was not made");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::set_car(database, *record, "full", 0));
}
BENCHMARK(BM_SetCarFullCar)->Unit(benchmark::kMicrosecond);

} // namespace
