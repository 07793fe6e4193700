// The garage car records: a stock record of the spec fixtures' full car with its owned parts.

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"
#include "game/sim/record_build.h"
#include "game/sim/spec.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A menu runtime over the full car's database with a parts file of `entries` front tyres.
struct CarRuntime {
    kelv::test::PartDb parts;
    std::unique_ptr<kelv::menu::Runtime> rt;
    std::shared_ptr<kelv::menu::GameNatives> natives;

    explicit CarRuntime(std::uint64_t entries) {
        (void)kelv::test::full_stock_car(parts, "full");
        parts.db();
        std::vector<std::uint8_t> file(8 + 16 * entries, 0);
        std::memcpy(file.data(), &entries, 8);
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::int64_t id = std::int64_t{25} << 32 | static_cast<std::int64_t>(i);
            std::memcpy(file.data() + 8 + 16 * i, &id, 8);
            file[16 + 16 * i] = static_cast<std::uint8_t>(i % 13);
        }
        parts.tree().add(std::string(kelv::test::kPartDbFolder) + "CARS/0000000000000002", file);
        kelv::menu::RuntimeConfig config;
        config.list_folder = parts.tree().lister();
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<kelv::menu::Runtime>(parts.tree().reader(), std::move(config));
        kelv::menu::install_fallback_world(*rt);
        natives = kelv::menu::natives_of(*rt);
        natives->database->get(natives->config);
    }
    kelv::script::Value member(const kelv::script::Value& car, const char* name) {
        return rt->vm().attribute(car, name);
    }
};

void BM_MakeCarValue(benchmark::State& state) {
    CarRuntime c(1);
    auto handle = std::make_shared<kelv::menu::CarHandle>();
    handle->label = "full";
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::make_car_value(*c.natives, handle));
}
BENCHMARK(BM_MakeCarValue)->Unit(benchmark::kMicrosecond);

void BM_SetParts(benchmark::State& state) {
    CarRuntime c(13);
    const kelv::script::Value car = kelv::menu::make_car_object(*c.rt, "full", 0);
    const kelv::script::Value fit = c.member(car, "setParts");
    const std::vector<kelv::script::Value> args{kelv::script::Value::of_int(25), kelv::script::Value::of_int(7)};
    c.rt->vm().call(fit, args);
    for (auto _ : state) benchmark::DoNotOptimize(c.rt->vm().call(fit, args));
}
BENCHMARK(BM_SetParts)->Unit(benchmark::kMicrosecond);

void BM_LoadPartsInfo200(benchmark::State& state) {
    CarRuntime c(200);
    const kelv::script::Value car = kelv::menu::make_car_object(*c.rt, "full", 0);
    kelv::menu::CarHandle* handle = kelv::menu::car_handle(car);
    const kelv::script::Value load = c.member(car, "loadPartsInfo");
    for (auto _ : state) {
        handle->parts_label = "-";
        c.rt->vm().call(load, {});
    }
    if (handle->parts_cache.size() != 200) state.SkipWithError("the parts were not loaded");
}
BENCHMARK(BM_LoadPartsInfo200)->Unit(benchmark::kMicrosecond);


// The car object's settings and charts over the full car with a full program.
struct FullCarObject : CarRuntime {
    kelv::script::Value car;
    FullCarObject() : CarRuntime(1) {
        natives->database->program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
        car = kelv::menu::make_car_object(*rt, "full", 0);
    }
    kelv::script::Value call(const char* name, const std::vector<kelv::script::Value>& args = {}) {
        return rt->vm().call(member(car, name), args);
    }
};

void BM_GetGearRange(benchmark::State& state) {
    FullCarObject c;
    const kelv::script::Value fn = c.member(c.car, "getGearRange");
    for (auto _ : state) benchmark::DoNotOptimize(c.rt->vm().call(fn, {}));
}
BENCHMARK(BM_GetGearRange)->Unit(benchmark::kMicrosecond);

void BM_SettingGetterAndSetter(benchmark::State& state) {
    FullCarObject c;
    const kelv::script::Value get = c.member(c.car, "getSuspensionSetting");
    const kelv::script::Value set = c.member(c.car, "setSuspensionSetting");
    const std::vector<kelv::script::Value> index{kelv::script::Value::of_int(12)};
    const std::vector<kelv::script::Value> value{kelv::script::Value::of_int(12), kelv::script::Value::of_int(300)};
    for (auto _ : state) {
        c.rt->vm().call(set, value);
        benchmark::DoNotOptimize(c.rt->vm().call(get, index));
    }
}
BENCHMARK(BM_SettingGetterAndSetter)->Unit(benchmark::kNanosecond);

void BM_BuildEngineCurveData(benchmark::State& state) {
    FullCarObject c;
    const kelv::script::Value fn = c.member(c.car, "buildEngineCurveData");
    if (c.rt->vm().call(fn, {}).kind != kelv::script::Kind::array) state.SkipWithError("no curves");
    for (auto _ : state) benchmark::DoNotOptimize(c.rt->vm().call(fn, {}));
}
BENCHMARK(BM_BuildEngineCurveData)->Unit(benchmark::kMicrosecond);

// The record build of the same car, for the curve data's limit.
void BM_BuildRecordOfTheCurveCar(benchmark::State& state) {
    FullCarObject c;
    kelv::menu::Database& d = *c.natives->database;
    kelv::sim::Showroom* showroom = d.showroom();
    if (!showroom) {
        state.SkipWithError("no showroom");
        return;
    }
    kelv::sim::Equipment e;
    const kelv::menu::CarRecord& r = *kelv::menu::car_handle(c.car)->record();
    std::memcpy(e.bytes.data(), r.sheets[r.active()].data(), kelv::menu::CarRecord::kSheetSize);
    auto spec = std::make_unique<kelv::sim::Spec>();
    auto record = std::make_unique<kelv::sim::Record>();
    if (!showroom->record(e, *spec, *record, -1, nullptr)) state.SkipWithError("no record");
    kelv::sim::ConvertIn in;
    for (std::uint32_t i = 0; i < in.car_globals.size(); ++i) in.car_globals[i] = d.program.b(0x6203C8 + i);
    for (auto _ : state) {
        *record = kelv::sim::Record();
        kelv::sim::build_record(*spec, d.program, showroom->tables(), in, *record, nullptr, nullptr);
        benchmark::DoNotOptimize(record->car.p.mass);
    }
}
BENCHMARK(BM_BuildRecordOfTheCurveCar)->Unit(benchmark::kMicrosecond);

} // namespace
