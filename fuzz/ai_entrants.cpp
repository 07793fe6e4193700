// The ai command's database reports over a database made from the input, cut at each
// "\n--\n" into the files of entrant_files() (an empty piece is a missing file): the events,
// the list of entrants, and the equipment and comparison of the first entrants and cars. Rows
// of any size, ids pointing anywhere, labels without rows and rows without labels must give
// reports, never a fault.
#include "fuzz/support/entrant_files.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/program_window.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/race_events.h"
#include "game/program/program.h"
#include "tool/entrant_reports.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// At most this many labels of a list are reported one by one.
constexpr std::size_t kSingles = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = "specdb/DB/";
    const auto files = kelv::fuzz::cut_files(kelv::fuzz::text(data, size), folder, kelv::fuzz::entrant_files());
    const auto window = files.find(folder + "(program)");
    const kelv::sim::Program program = kelv::fuzz::table_window_program(
        window != files.end() ? std::span<const std::uint8_t>(window->second) : std::span<const std::uint8_t>());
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
