// Speed of the car database: decoding a packed table of 20,000 rows of 128 bytes, row
// lookups by id in it, the car list over 1,000 cars with names and variations, gathering
// one car's 60 rows from a 34-table database, reading a 1 MiB records file, a 64 KiB mod car
// file (and its settings-file reading alone), 200 mod maker files from the disk, and a loose
// maker name among 1,000 makers.

#include "engine/base/ini.h"
#include "game/db/car_records.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_file.h"
#include "game/mod_cars/mod_cars.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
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

// Every part table of 200 packed rows (ids 0, 2, 4 ...; each id twice); car 1's default
// parts name one run of two rows in each of the 26 part kinds, its variation a run of
// four: 60 rows with the GENERIC_CAR, DEFAULT_PARTS and two name rows.
void BM_CollectCarRecords60Rows(benchmark::State& state) {
    const std::string folder = "specdb/DB/";
    kelv::test::FileTree tree;
    kelv::test::add_car_tables(tree, folder, {{"my_car", 1, "My Car", "mycar_body_01", 300, 4}});
    DbBytes parts(208, 0xFF);
    for (std::uint32_t kind = 1; kind <= 26; ++kind) {
        kelv::test::poke32(parts, 8 * (kind - 1), 2 * kind);
        kelv::test::poke32(parts, 8 * (kind - 1) + 4, kind);
    }
    for (unsigned kind = 1; kind < kelv::db::PartTable::kNames.size(); ++kind) {
        std::vector<DbRow> rows;
        for (std::uint32_t i = 0; i < 200; ++i) {
            DbBytes row(64, static_cast<std::uint8_t>(i));
            // Tyre rows point at no tyre size or other part.
            std::fill(row.begin(), row.begin() + 56, 0xFF);
            rows.push_back({2 * (i / 2), row});
        }
        tree.add(folder + kelv::db::PartTable::kNames[kind] + ".dbt", kelv::test::packed_table(64, rows));
    }
    tree.add(folder + "GENERIC_CAR.dbt", kelv::test::packed_table(24, {{1, kelv::test::db_row(24, {{0, 100}})}}));
    tree.add(folder + "DEFAULT_PARTS.dbt", kelv::test::packed_table(208, {{100, parts}}));
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    std::size_t rows = 0;
    if (auto r = kelv::db::collect_car_records(db, "my_car", nullptr)) rows = r->rows.size();
    if (rows != 60) state.SkipWithError("the car does not have 60 rows");
    for (auto _ : state) {
        auto r = kelv::db::collect_car_records(db, "my_car", nullptr);
        benchmark::DoNotOptimize(r->rows.data());
    }
}
BENCHMARK(BM_CollectCarRecords60Rows)->Unit(benchmark::kMicrosecond);

// 3,000 rows of 300 bytes and 3,000 texts: a little over 1 MiB.
void BM_CarRecordsParse1MiB(benchmark::State& state) {
    kelv::db::CarRecords records;
    records.label = "my_car";
    for (std::uint32_t i = 0; i < 3000; ++i) {
        records.rows.push_back({"TABLE_" + std::to_string(i % 34), "label_" + std::to_string(i), i, DbBytes(300, 7)});
        records.texts.push_back({"UnistrDB", i, "a text of the pool " + std::to_string(i)});
    }
    records.car_file = DbBytes(4096, 1);
    const DbBytes file = records.serialize();
    for (auto _ : state) {
        auto r = kelv::db::CarRecords::parse(file, nullptr);
        benchmark::DoNotOptimize(r->rows.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_CarRecordsParse1MiB)->Unit(benchmark::kMillisecond);

// A mod car file of every section once, then opponent race lines to 64 KiB.
std::string mod_car_text_64k() {
    std::string text =
        "[car]\nlabel = my_car\nname = My Car\ndonor = disc_car\nmaker = Apex Motor\nyear = 2004\nprice = 0x4000\n"
        "category = race\n[body]\nweight_kg = 1250\nlength_mm = 4500\ncd = 0.31\n[powertrain]\npower_hp = 300\n"
        "torque_lbft = 280\nmax_rpm = 8000\ncurve = 1000:200 2000:250 3000:300 4000:320 5000:310 6000:290 7000:260\n"
        "[drivetrain]\ndrive = awd\ngears = 3.5, 2.3 1.7 1.3 1.0 0.8\n[tires]\nsize = 255/35ZR19\n"
        "[model]\nfile = body/car.vxm\n[paints]\nred = #FF0000\nblue = 0000ff ; a comment\n"
        "[dealer]\ndescription = A fast car.\nfor_sale = yes\n[raw.engine]\n0x10:u16 = 300\n[opponent]\n";
    while (text.size() < 64 * 1024) text += "races = race_a, race_b race_c Race_D race_e\n";
    return text;
}

void BM_ParseModCar64KiB(benchmark::State& state) {
    const std::string text = mod_car_text_64k();
    const auto first = kelv::db::parse_mod_car(text, nullptr, nullptr);
    if (!first || first->races.size() < 5000) {
        state.SkipWithError("the car file does not read");
        return;
    }
    for (auto _ : state) {
        auto def = kelv::db::parse_mod_car(text, nullptr, nullptr);
        benchmark::DoNotOptimize(def->races.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseModCar64KiB)->Unit(benchmark::kMillisecond);

// The engine's settings-file reading over the same file.
void BM_IniDocumentParse64KiB(benchmark::State& state) {
    const std::string text = mod_car_text_64k();
    const auto first = torv::IniDocument::parse(text);
    if (first.sections.size() != 11 || first.sections.back().entries.size() < 1000) {
        state.SkipWithError("the car file does not read");
        return;
    }
    for (auto _ : state) {
        auto doc = torv::IniDocument::parse(text);
        benchmark::DoNotOptimize(doc.sections.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IniDocumentParse64KiB)->Unit(benchmark::kMillisecond);

// 200 maker files in one mod's folder, read and numbered.
void BM_ReadModMakers200Files(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "kelv-bench-makers-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path makers = std::filesystem::path(folder) / "m1" / "makers";
    std::filesystem::create_directories(makers);
    std::string list;
    for (int i = 0; i < 200; ++i) {
        const std::filesystem::path path = makers / ("maker_" + std::to_string(i) + ".ini");
        std::ofstream(path) << "[maker]\nname = Maker " << i << "\ncountry = JP\nlogo = logo" << i
                            << ".png\ndescription = Cars of the maker ; since 1950\n";
        list += "m1\t" + path.string() + "\n";
    }
    const std::map<int, std::string> game = {{1, "toyo"}, {40, "alpha"}};
    const std::map<int, std::string> countries = {{1, "JP"}, {2, "US"}};
    if (kelv::db::read_mod_makers(list, game, game, countries, nullptr).defs.size() != 200) {
        state.SkipWithError("the makers do not read");
    } else {
        for (auto _ : state) {
            auto set = kelv::db::read_mod_makers(list, game, game, countries, nullptr);
            benchmark::DoNotOptimize(set.defs.data());
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadModMakers200Files)->Unit(benchmark::kMillisecond);

// The last of 1,000 makers, written the loose way.
void BM_ModMakerNamed1000(benchmark::State& state) {
    kelv::db::ModMakers makers;
    for (int i = 0; i < 1000; ++i) {
        kelv::db::ModMakerDef d;
        d.key = "maker_" + std::to_string(i);
        d.name = "Maker-Motor Works " + std::to_string(i);
        makers.defs.push_back(std::move(d));
    }
    if (makers.named("maker motor works 999") != &makers.defs.back()) {
        state.SkipWithError("the maker is not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(makers.named("maker motor works 999"));
}
BENCHMARK(BM_ModMakerNamed1000)->Unit(benchmark::kMicrosecond);

} // namespace
