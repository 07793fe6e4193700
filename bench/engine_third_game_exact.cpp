// The third game's exact car description over 1,024 varied cars of one in-memory database:
// the 994-byte spec of a fully fitted car, the stock equipment (stock settings, clamps and
// the generated ratios) and one generation of gear ratios. Each car is checked once before
// timing: its spec has a weight and a first gear; three in four generate their ratios.

#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/exact_spec.h"
#include "engine/third_game_exact/gear_generator.h"
#include "tests/support/third_car_database.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace torv::sim::exact;

struct Garage {
    torv::data::CarDatabase db;
    std::vector<kelv::test::ThirdCar> cars;
    std::vector<Equipment> equipment;
    std::vector<torv::sim::GearGenerator> generators;
    ProgramData program = ProgramData::synthetic(torv::sim::Program::ombrel_first);

    Garage() {
        kelv::test::ThirdCarDatabaseBuilder b;
        for (std::uint32_t i = 0; i < 1024; ++i) cars.push_back(kelv::test::add_full_third_car(b, i, i % 4 != 3));
        db = b.build();
        for (const auto& car : cars) {
            equipment.push_back(stock_equipment(db, car.label, car.parts));
            ExactSpec spec{};
            build_spec(db, program, equipment.back(), 0, 0, false, spec);
            if ((spec[42] | spec[43]) == 0 || (spec[184] | spec[185]) == 0) throw std::runtime_error("a car without weight or gears");
            if (const auto g = torv::sim::gear_generator(db, car.parts)) generators.push_back(*g);
        }
        if (generators.size() != 768) throw std::runtime_error("three cars in four generate their ratios");
    }
};

const Garage& garage() {
    static const Garage g;
    return g;
}

void BuildSpec(benchmark::State& state) {
    const Garage& g = garage();
    std::vector<Equipment> equipment = g.equipment;
    ExactSpec spec{};
    std::size_t i = 0;
    for (auto _ : state) {
        build_spec(g.db, g.program, equipment[i], 0, 0, false, spec);
        benchmark::DoNotOptimize(spec.data());
        i = (i + 1) % equipment.size();
    }
}
BENCHMARK(BuildSpec);

void StockEquipment(benchmark::State& state) {
    const Garage& g = garage();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& car = g.cars[i];
        benchmark::DoNotOptimize(stock_equipment(g.db, car.label, car.parts));
        i = (i + 1) % g.cars.size();
    }
}
BENCHMARK(StockEquipment);

void GenerateGearRatios(benchmark::State& state) {
    const Garage& g = garage();
    std::size_t i = 0;
    short out[8] = {};
    for (auto _ : state) {
        torv::sim::generate_gear_ratios(g.generators[i], 3500 + static_cast<int>(i), 15 + static_cast<int>(i % 25), out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % g.generators.size();
    }
}
BENCHMARK(GenerateGearRatios);

} // namespace
