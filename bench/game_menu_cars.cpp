// The garage car records: a stock record of the spec fixtures' full car with its owned parts.

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/session/game_state.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"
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

} // namespace
