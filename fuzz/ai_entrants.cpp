// The ai command's database reports over a database made from the input (files cut at each
// "\n--\n" in the order of kNames; the file "race" answers as every race's file and
// "(program)" fills the program's table window; an empty piece is a missing file): the events, the list of entrants, and the
// equipment and comparison of the first entrants and cars. Rows of any size, ids pointing
// anywhere, labels without rows and rows without labels must give reports, never a fault.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/program_window.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/parts.h"
#include "game/db/race_events.h"
#include "game/program/program.h"
#include "tool/entrant_reports.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& names() {
    static const std::vector<std::string> n = [] {
        std::vector<std::string> out{"GENERIC_CAR.idi", "GENERIC_CAR.dbt", "DEFAULT_PARTS.idi", "DEFAULT_PARTS.dbt",
                                     "DEFAULT_PARAM.idi", "DEFAULT_PARAM.dbt", "ENEMY_CARS.idi", "ENEMY_CARS.dbt",
                                     "RACE.idi", "RACE.dbt", "COURSE.idi", "ENGINE.idi",
                                     "VARIATIONamerican.dbt", "CAR_VARIATION_american.dbt"};
        for (std::size_t k = 1; k < kelv::db::PartTable::kNames.size(); ++k)
            out.push_back(std::string(kelv::db::PartTable::kNames[k]) + ".dbt");
        out.insert(out.end(), {"race", "(program)"});
        return out;
    }();
    return n;
}

std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// At most this many labels of a list are reported one by one.
constexpr std::size_t kSingles = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = "specdb/DB/";
    const auto files = kelv::fuzz::cut_files(kelv::fuzz::text(data, size), folder, names());
    const std::shared_ptr<torv::CoreImage>& image = kelv::fuzz::table_window_image();
    std::fill(image->memory.begin(), image->memory.end(), std::uint8_t{0});
    if (const auto it = files.find(folder + "(program)"); it != files.end())
        std::copy_n(it->second.begin(), std::min(it->second.size(), image->memory.size()), image->memory.begin());
    kelv::sim::Program program;
    program.image = image;
    program.base = kelv::fuzz::kTableWindowLoad;
    program.full_game = true;
    const auto race = files.find(folder + "race");
    const kelv::db::SpecDb::Read read = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path.starts_with(folder + "RACES/")) {
            if (race == files.end()) return std::nullopt;
            return race->second;
        }
        // An empty piece stands for a file the database lacks.
        const auto it = files.find(path);
        if (it == files.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    std::FILE* out = sink();
    return kelv::fuzz::guarded([&] {
        auto db = kelv::fuzz::open_db(files, folder, read);
        const kelv::db::RaceEvents events(*db, read);
        kelvtool::print_events(events, out);
        kelvtool::print_entrants(*db, program, events, out, out);
        for (const char* list : {"ENEMY_CARS", "GENERIC_CAR"}) {
            const kelv::db::Labels* labels = db->labels(list);
            if (!labels) continue;
            const auto entries = labels->entries;
            for (std::size_t i = 0; i < entries.size() && i < kSingles; ++i) {
                kelvtool::print_equipment(*db, program, events, entries[i].first, out, out);
                kelvtool::print_entrant(*db, program, events, entries[i].first, out, out);
            }
        }
        kelvtool::print_entrant(*db, program, events, "no such entrant", out, out);
    });
}
