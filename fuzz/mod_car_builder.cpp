// A mod car built over a small database whose donor rows (car, default parts, chassis,
// engine, front tyre), car file, race file, the car file's text and then the racing body,
// suspension, brake and body variation rows are cut from the input at each "\n--\n". The
// builder throws nothing and emits only mod ids.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/spec_db_input.h"
#include "game/mod_cars/mod_car_builder.h"
#include "game/mod_cars/mod_car_file.h"
#include "tests/support/spec_files.h"

#include <cstdlib>

namespace {

using kelv::test::DbBytes;
using kelv::test::plain_table;

// A table of one row; an empty row becomes one byte.
DbBytes one_row(std::uint32_t id, DbBytes row) {
    if (row.empty()) row.push_back(0);
    // The length of the row is also the row width of the table, so this cap bounds both.
    if (row.size() > 4096) row.resize(4096);
    return plain_table(static_cast<std::uint32_t>(row.size()), {{id, row}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = "specdb/DB/";
    // Pieces get these names by position: the first is the car row and the eighth the car file's
    // text. A new name belongs at the end, or the later pieces of existing inputs change meaning.
    const auto parts =
        kelv::fuzz::cut_files(kelv::fuzz::text(data, size), "", {"car", "set", "chassis", "engine", "tire", "cars", "race", "def", "racing",
                                                                          "suspension", "brake", "variation"});
    // A piece the input lacks reads the same as an empty one.
    auto part = [&](const char* name) {
        auto it = parts.find(name);
        return it == parts.end() ? DbBytes() : it->second;
    };
    // The later pieces have fixed fallbacks, so an input that stops after the car file's text
    // still gets filled rows for them.
    auto part_or = [&](const char* name, DbBytes fallback) {
        DbBytes bytes = part(name);
        return bytes.empty() ? fallback : bytes;
    };
    kelv::test::FileTree tree;
    kelv::test::add_car_tables(tree, folder, {{"donor", 1, "Donor", "donor_var", 300, 1}, {"body", 2, "Body", "b", 301, 1}});
    kelv::test::add_car_tables(tree, folder, {{"donor", 1, "Donor", "donor_var", 300, 1}, {"body", 2, "Body", "b", 301, 1}},
                               "british");
    DbBytes car = part("car");
    if (car.empty()) car.push_back(0);
    if (car.size() > 4096) car.resize(4096);
    // Both cars share one table and therefore one row width, so the zeroed row of the second car
    // follows the length of the first.
    DbBytes other(car.size(), 0);
    tree.add(folder + "GENERIC_CAR.dbt", plain_table(static_cast<std::uint32_t>(car.size()), {{1, car}, {2, other}}));
    tree.add(folder + "DEFAULT_PARTS.idi", kelv::test::label_list({{"df_pt_donor", 100}, {"df_pt_d_donor", 101}}));
    DbBytes set = part("set");
    if (set.size() > 4096) set.resize(4096);
    // The first number of each pair is a row id in the part tables below: 5 chassis, 30 engine, 40
    // drivetrain, 50 gear, 20 and 21 tyres, 60 racing body, 10 brake, 15 suspension. Change an id
    // in both places, or the default set names a row that is not there.
    if (set.empty())
        set = kelv::test::slots_row(208, {{5, 6}, {30, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}, {60, 7}, {10, 1},
                                          {15, 3}});
    tree.add(folder + "DEFAULT_PARTS.dbt", plain_table(static_cast<std::uint32_t>(set.size()), {{100, set}, {101, set}}));
    tree.add(folder + "CHASSIS.dbt", one_row(5, part("chassis")));
    tree.add(folder + "ENGINE.dbt", one_row(30, part("engine")));
    tree.add(folder + "FRONTTIRE.dbt", one_row(20, part("tire")));
    tree.add(folder + "REARTIRE.dbt", one_row(21, part("tire")));
    tree.add(folder + "DRIVETRAIN.dbt", one_row(40, DbBytes(24, 0x02)));
    tree.add(folder + "GEAR.dbt", one_row(50, DbBytes(40, 0x50)));
    tree.add(folder + "RACINGMODIFY.dbt", one_row(60, part_or("racing", DbBytes(24, 0x60))));
    tree.add(folder + "SUSPENSION.dbt", one_row(15, part_or("suspension", DbBytes(60, 0x15))));
    tree.add(folder + "BRAKE.dbt", one_row(10, part_or("brake", DbBytes(8, 0x10))));
    // 300 is the number the donor has in the car tables above. The test matters because one_row
    // would turn an empty piece into a one-byte row.
    if (!part("variation").empty()) tree.add(folder + "VARIATIONamerican.dbt", one_row(300, part("variation")));
    tree.add(folder + "TIRESIZE.dbt", one_row(9, {9, 0, 170, 45}));
    tree.add(folder + "TIRECOMPOUND.dbt", one_row(7, {0, 80}));
    tree.add(folder + "UnistrDB.sdb", kelv::test::string_pool({"zero"}));
    tree.add(folder + "CARS/0000000000000001", part("cars"));
    tree.add(folder + "ARCADEINFO_NORMAL.idi", kelv::test::label_list({{"donor", 80}}));
    // The car piece is reused here and in ENEMY_CARS, so the same bytes are also stored as rows of
    // other tables.
    tree.add(folder + "ARCADEINFO_NORMAL.dbt", one_row(80, part("car")));
    tree.add(folder + "ENEMY_CARS.dbt", one_row(70, part("car")));
    tree.add(folder + "RACE.idi", kelv::test::label_list({{"gt_a", 200}, {"gt_b", 201}}));
    // Only gt_a gets a row; gt_b, id 201, has a label and a race file but no row here.
    tree.add(folder + "RACE.dbt", one_row(200, DbBytes(8, 1)));
    // The last eight hex digits are the race id: C8 is 200, and C9 below is 201.
    tree.add(folder + "RACES/00000023000000C8", part("race"));
    tree.add(folder + "RACES/00000023000000C9", part("race"));

    const DbBytes text = part("def");
    std::string error;
    std::vector<std::string> warnings;
    auto def = kelv::db::parse_mod_car(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &error,
                                       &warnings);
    if (!def) return 0;
    kelv::db::SpecDb db(tree.reader(), tree.lister(), "american", kelv::db::ModBuilders{});
    kelv::db::ModCars cars;
    kelv::db::ModMakers makers;
    makers.defs.push_back({.key = "zeta", .name = "Zeta", .maker_number = 70, .second_number = 71});
    kelv::db::ModCarBuilder builder(db, cars, {{5, "Apex Motor"}}, &makers);
    for (int round = 0; round < 2; ++round) {
        kelv::db::ModCarStatus status;
        const bool built = builder.add(*def, status);
        // The return value and the error text must agree: success with an error, or failure
        // without one, aborts.
        if (built != status.error.empty()) std::abort();
        // The second round adds the same car under a new label, "x" becoming "x_b", to a ModCars
        // that already went through the first.
        def->label += "_b";
    }
    // The top two bits of each added row id must be 01, so 0x40000000 to 0x7FFFFFFF pass and a
    // donor id such as 300 aborts.
    for (const auto& [table, rows] : cars.added_rows)
        for (const auto& [id, bytes] : rows)
            if ((id & 0xC0000000u) != 0x40000000u) std::abort();
    return 0;
}
