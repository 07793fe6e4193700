// The car catalogue: the car list of a 700-car disc, the spec sheet and the curve of the spec
// fixtures' full car, from its engine row and through the showroom beside the record build
// of the same car. The full edition's editor boots while the catalogue is opened, outside the
// timed loops.

#include "game/db/parts.h"
#include "game/menu_catalogue/car_database.h"
#include "game/sim/record_build.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/layout_builder.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::db::PartTable;
using kelv::menu::CarDatabase;

// The project files go into the tree before the catalogue is constructed, because the editor boots
// during that construction. The caller keeps parts, which must outlive the catalogue that reads
// its tree.
std::unique_ptr<CarDatabase> open(kelv::test::PartDb& parts) {
    parts.db();
    // The career project that the editor starts.
    kelv::test::LayoutWidget career("Project");
    career.set("name", "VXmodeProject");
    parts.tree().add("projects/vxmode/vxmode.mproject", career.text());
    parts.tree().add("projects/vxmode/vxmode.adc", kelv::test::assemble_adch("SET_STATE 0\n", "projects/vxmode/vxmode"));
    kelv::menu::RuntimeConfig config;
    config.list_folder = parts.tree().lister();
    return std::make_unique<CarDatabase>(parts.tree().reader(), config);
}

void BM_ReadCars700(benchmark::State& state) {
    kelv::test::PartDb parts;
    // A single engine row and a single chassis row serve all 700 cars, so the car rows and names
    // are what grows with the list.
    kelv::test::DbBytes engine(113, 0);
    engine[26] = 44, engine[27] = 1, engine[28] = 0x6E, engine[29] = 0x0F;
    parts.row(PartTable::Engine, 1, engine);
    parts.row(PartTable::Chassis, 1, kelv::test::DbBytes(37, 5));
    std::vector<kelv::test::SampleCar> names;
    for (std::uint32_t i = 1; i <= 700; ++i) {
        kelv::test::DbBytes car(24, 0);
        // Byte 8 keeps only the low eight bits of the index, so car 300 stores 44. Byte 16 cycles
        // through 40 values, the same number that the name carries after Maker.
        car[8] = static_cast<std::uint8_t>(i), car[12] = 0xCF, car[13] = 0x07, car[16] = static_cast<std::uint8_t>(i % 40);
        const std::string label = "car_" + std::to_string(i);
        parts.car_parts(label, i, car, 1000 + i, {{PartTable::Engine, 1}, {PartTable::Chassis, 1}});
        names.push_back({label, i, "Maker" + std::to_string(i % 40) + " Model \xEF\xBC\xA1" + std::to_string(i), label + "_v", i, 1});
    }
    parts.db();
    kelv::test::add_car_tables(parts.tree(), kelv::test::kPartDbFolder, names);
    auto catalogue = open(parts);
    // Opening the catalogue has already read the list once, so the count can be checked before the
    // loop.
    if (catalogue->cars.size() != 700) state.SkipWithError("not 700 cars");
    for (auto _ : state) {
        // Drops the specs kept from the last round; otherwise read_cars could reuse them and the
        // loop would not time a full read.
        catalogue->db().specs.clear();
        catalogue->read_cars();
        benchmark::DoNotOptimize(catalogue->cars.data());
    }
}
BENCHMARK(BM_ReadCars700)->Unit(benchmark::kMillisecond);

void BM_SpecSheet(benchmark::State& state) {
    kelv::test::PartDb parts;
    (void)kelv::test::full_stock_car(parts, "full");
    auto catalogue = open(parts);
    // The first sheet is made untimed, which also leaves one-time loading out of the loop.
    if (catalogue->specs("full").empty()) state.SkipWithError("no sheet");
    for (auto _ : state) benchmark::DoNotOptimize(catalogue->specs("full"));
}
BENCHMARK(BM_SpecSheet)->Unit(benchmark::kMicrosecond);

void BM_CurveFromEngineRow(benchmark::State& state) {
    kelv::test::PartDb parts;
    (void)kelv::test::full_stock_car(parts, "full");
    auto catalogue = open(parts);
    // No program is put into the database here. That is the difference from
    // BM_CurveThroughShowroom, which makes the same call.
    if (!catalogue->curve("full")) state.SkipWithError("no curve");
    for (auto _ : state) benchmark::DoNotOptimize(catalogue->curve("full"));
}
BENCHMARK(BM_CurveFromEngineRow)->Unit(benchmark::kMicrosecond);

// The catalogue is declared after parts and so is destroyed before the tree it reads.
struct ShowroomCar {
    kelv::test::PartDb parts;
    std::unique_ptr<CarDatabase> catalogue;
    ShowroomCar() {
        (void)kelv::test::full_stock_car(parts, "full");
        catalogue = open(parts);
        // Set after opening but before any curve is asked for, so that the first curve already
        // goes through the showroom.
        catalogue->db().program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
    }
};

void BM_CurveThroughShowroom(benchmark::State& state) {
    ShowroomCar c;
    if (!c.catalogue->curve("full")) state.SkipWithError("no curve");
    for (auto _ : state) benchmark::DoNotOptimize(c.catalogue->curve("full"));
}
BENCHMARK(BM_CurveThroughShowroom)->Unit(benchmark::kMicrosecond);

// The record build of the same car, for the showroom curve's limit.
void BM_BuildRecordOfTheShowroomCar(benchmark::State& state) {
    ShowroomCar c;
    kelv::menu::Database& d = c.catalogue->db();
    kelv::sim::Showroom* showroom = d.showroom();
    kelv::sim::Equipment e;
    // The showroom is tested first, so stock_car runs only when there is one, and it then fills e
    // with the car's stock equipment. Either failure has to return, as the code below uses both.
    if (!showroom || !kelv::sim::stock_car(*d.db, d.program, "full", e)) {
        state.SkipWithError("no showroom");
        return;
    }
    auto spec = std::make_unique<kelv::sim::Spec>();
    auto record = std::make_unique<kelv::sim::Record>();
    // The spec is made once and shared by all rounds; only the conversion into a record is timed.
    if (!showroom->record(e, *spec, *record, -1, nullptr)) state.SkipWithError("no record");
    kelv::sim::ConvertIn in;
    for (std::uint32_t i = 0; i < in.car_globals.size(); ++i) in.car_globals[i] = d.program.b(0x6203C8 + i);
    for (auto _ : state) {
        *record = kelv::sim::Record();
        // The record is reset before each build so that every round does the same work from the
        // same start. Reading the mass afterwards keeps the result in use.
        kelv::sim::build_record(*spec, d.program, showroom->tables(), in, *record, nullptr, nullptr);
        benchmark::DoNotOptimize(record->car.p.mass);
    }
}
BENCHMARK(BM_BuildRecordOfTheShowroomCar)->Unit(benchmark::kMicrosecond);

} // namespace
