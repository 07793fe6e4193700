// Speed of the car database: decoding a packed table of 20,000 rows of 128 bytes, row
// lookups by id in it, and the car list over 1,000 cars with names and variations.

#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using kelv::test::DbBytes;
using kelv::test::DbRow;

// Rows that look like the disc's: mostly small numbers, many rows close to a few base rows.
std::vector<DbRow> sample_rows(std::size_t count, std::size_t size) {
    std::mt19937 random(7);
    std::vector<DbBytes> bases(8, DbBytes(size));
    for (auto& b : bases)
        for (auto& byte : b) byte = static_cast<std::uint8_t>(random() % 24);
    std::vector<DbRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
        DbBytes row = bases[random() % bases.size()];
        const std::size_t changes = random() % 16;
        for (std::size_t c = 0; c < changes; ++c) row[random() % size] = static_cast<std::uint8_t>(random() % 200);
        rows.push_back({static_cast<std::uint32_t>(i * 3), row});
    }
    return rows;
}

const DbBytes& packed_file() {
    static const DbBytes file = [] {
        kelv::test::PackedOptions options;
        auto rows = sample_rows(20000, 128);
        for (std::size_t b = 0; b < 4; ++b) options.base_rows.push_back(rows[b].bytes);
        return kelv::test::packed_table(128, rows, options);
    }();
    return file;
}

void BM_TableParse20000Rows(benchmark::State& state) {
    const DbBytes& file = packed_file();
    for (auto _ : state) {
        kelv::db::Table table = kelv::db::Table::parse(file);
        benchmark::DoNotOptimize(table.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_TableParse20000Rows)->Unit(benchmark::kMillisecond);

void BM_TableRowLookup(benchmark::State& state) {
    const kelv::db::Table table = kelv::db::Table::parse(packed_file());
    std::mt19937 random(3);
    std::vector<std::uint32_t> ids(4096);
    for (auto& id : ids) id = static_cast<std::uint32_t>(random() % 60000);
    std::size_t i = 0;
    for (auto _ : state) {
        auto row = table.row(ids[i++ & 4095]);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_TableRowLookup);

void BM_CarList1000Cars(benchmark::State& state) {
    std::vector<kelv::test::SampleCar> cars;
    std::mt19937 random(5);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const std::string label = "car_" + std::to_string(i);
        cars.push_back({label, 1000 + i, "Name " + std::to_string(random() % 5000), label + "_base_01", 5000 + i,
                        1 + static_cast<unsigned>(random() % 8)});
    }
    kelv::test::FileTree tree;
    kelv::test::add_car_tables(tree, "specdb/DB/", cars);
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    db.cars(); // loads the tables once, as a running game has
    for (auto _ : state) {
        auto list = db.cars();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_CarList1000Cars)->Unit(benchmark::kMillisecond);

} // namespace
