// A car's stock equipment and computed gears from a database made from the input (files cut at
// each "\n--\n", a mod car's tables can hold anything) over a program window that the last file
// fills: part rows of any size, ids pointing anywhere and gear settings of any value.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/program_window.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/parts.h"
#include "game/sim/record/equipment.h"
#include "game/sim/gears.h"
#include "game/program/program.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = "specdb/DB/";
    // The car tables, every part table, both variation names and the program window.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"GENERIC_CAR.idi", "GENERIC_CAR.dbt", "DEFAULT_PARTS.idi", "DEFAULT_PARTS.dbt"};
        for (std::size_t k = 1; k < kelv::db::PartTable::kNames.size(); ++k)
            n.push_back(std::string(kelv::db::PartTable::kNames[k]) + ".dbt");
        n.insert(n.end(), {"VARIATIONamerican.dbt", "CAR_VARIATION_american.dbt", "(program)"});
        return n;
    }();
    const auto files = kelv::fuzz::cut_files(kelv::fuzz::text(data, size), folder, names);
    const auto window = files.find(folder + "(program)");
    const kelv::sim::Program program = kelv::fuzz::table_window_program(
        window != files.end() ? std::span<const std::uint8_t>(window->second) : std::span<const std::uint8_t>());
    return kelv::fuzz::guarded([&] {
        auto db = kelv::fuzz::open_db(files, folder);
        kelv::db::Labels* cars = db->labels("GENERIC_CAR");
        if (!cars) return;
        for (std::size_t i = 0; i < cars->entries.size() && i < 2; ++i) {
            const std::string label = cars->entries[i].first;
            kelv::sim::Equipment equipment;
            kelv::sim::stock_car(*db, program, label, equipment);
            if (auto parts = kelv::db::car_parts(*db, label)) {
                kelv::sim::Equipment from_parts;
                if (kelv::sim::parts_equipment(*db, *parts, from_parts)) kelv::sim::computed_gears(*db, program, from_parts);
            }
        }
        kelv::sim::Equipment none;
        kelv::sim::stock_car(*db, program, "no such car", none);
    });
}
