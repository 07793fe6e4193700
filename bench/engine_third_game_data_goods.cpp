// The third game's career vocabulary over the database: finding a car's part of one goods id
// in a part table of 1,000 rows (the match is the last row), the stock goods of all 27 slots
// of a car with every slot filled, and parsing a configuration file of 64 KiB with 2,000
// entries. Each input is checked once before timing.

#include "engine/third_game_data/gcf.h"
#include "engine/third_game_data/goods.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_gcf.h"
#include "tests/support/third_part_rows.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using torv::data::TableId;

// 250 cars with four grades each give the 1,000 rows. The car asked for is the last one added, so
// its rows stand at the end of the table.
void BM_FindPart(benchmark::State& state) {
    kelv::test::ThirdCarDatabaseBuilder builder;
    for (int car = 0; car < 250; ++car)
        for (std::uint8_t grade = 0; grade < 4; ++grade) {
            const std::string label = "muf_" + std::to_string(car) + "_" + std::to_string(grade);
            auto row = kelv::test::third_part_row(label, "car_" + std::to_string(car), grade, 32);
            // The price follows the grade, 0 to 300, so the check can tell a car's four rows
            // apart: goods id 39 must give grade 3 at 100 * 3 = 300.
            kelv::test::put_part_price(row, TableId::muffler, 100u * grade);
            builder.add(TableId::muffler, label, row);
        }
    const auto db = builder.build();
    if (db.records(TableId::muffler).size() != 1000) throw std::runtime_error("not 1,000 rows");
    const auto first = torv::data::find_part(db, "car_249", 39);
    if (!first || first->label != "muf_249_3" || first->price != 300) throw std::runtime_error("part not found");
    for (auto _ : state) benchmark::DoNotOptimize(torv::data::find_part(db, "car_249", 39));
}
BENCHMARK(BM_FindPart);

void BM_StockGoodsAllSlots(benchmark::State& state) {
    kelv::test::ThirdCarDatabaseBuilder builder;
    const auto full = kelv::test::add_full_third_car(builder, 325);
    const auto db = builder.build();
    // Just the label and the part ids are filled in; the other fields keep their defaults.
    torv::data::Car car;
    car.label = full.label;
    car.parts = full.parts;
    int with_goods = 0;
    // A negative result means no goods for the slot, so this counts the slots that have some. One
    // is enough for the check.
    for (std::size_t s = 0; s < torv::data::kPartSlots; ++s) with_goods += torv::data::stock_goods(db, car, s) >= 0;
    if (with_goods == 0) throw std::runtime_error("no stock goods");
    for (auto _ : state) {
        std::int32_t sum = 0;
        // The sum has no meaning of its own; it keeps all the results in use.
        for (std::size_t s = 0; s < torv::data::kPartSlots; ++s) sum += torv::data::stock_goods(db, car, s);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StockGoodsAllSlots);

void BM_ParseGcf(benchmark::State& state) {
    kelv::test::GcfSectionSpec values{10, {}, {}};
    kelv::test::GcfSectionSpec records{4, {}, {}};
    for (int i = 0; i < 1000; ++i) {
        // Starting at 10000 gives each name five digits, so entries have equal length. The last
        // one, value_10999, must read back as 999.
        const std::string n = std::to_string(10000 + i);
        values.entries.push_back(kelv::test::gcf_value("value_" + n, static_cast<std::uint32_t>(i)));
        records.entries.push_back({"entry_" + n, kelv::test::gcf_words({1, 2, 3, 4, 5})});
    }
    const auto bytes = kelv::test::gcf_file({{0, {}, {1, 2}}, values, records});
    // Allows 4 KiB either way, so the reported speed stays that of a file of about 64 KiB.
    if (bytes.size() < 60 * 1024 || bytes.size() > 68 * 1024) throw std::runtime_error("not 64 KiB");
    {
        const auto gcf = torv::data::Gcf::parse(bytes);
        if (gcf.value("value_10999") != 999u || gcf.section(4)->entries.size() != 1000)
            throw std::runtime_error("file not read");
    }
    for (auto _ : state) {
        // The buffer is moved into parse, so each pass needs its own copy, and the time of copying
        // is measured too.
        auto copy = bytes;
        benchmark::DoNotOptimize(torv::data::Gcf::parse(std::move(copy)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseGcf);

} // namespace
