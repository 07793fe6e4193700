// The Forelap edition's database: tables and label lists of its own layout, cut from the
// input at each "\n--\n", converted on load (the chassis rows reach into six more tables).
#include "game/db/spec_db.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>

// Splits the input into up to ten in-memory files and opens a SpecDb over them through two
// callbacks, one reading a path and one listing a folder. Three tables, the CHASSIS labels and the
// cars are then requested. A std::exception ends only the step that threw it; a crash still
// reaches the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kFiles[] = {"CHASSIS.dbt", "CHASSIS.idi", "GENERIC_CAR.idi", "GENERIC_CAR.dbt",
                                         "DEFAULT_PARTS.dbt", "RACINGMODIFY.dbt", "FRONTTIRE.dbt",
                                         "REARTIRE.dbt", "TIRESIZE.dbt", "RACE.dbt"};
    const std::string folder = "specdb/VX4_FORELAP/";
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char* name : kFiles) {
        const std::size_t cut = rest.find("\n--\n");
        const std::string_view part = rest.substr(0, cut);
        files[folder + name] = std::vector<std::uint8_t>(part.begin(), part.end());
        // A piece with no separator after it takes all the remaining bytes and is the last: npos +
        // 4 would wrap to 3 in remove_prefix. Names after it get no entry, so reading them gives
        // nullopt, not an empty file.
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 4);
    }
    try {
        kelv::db::SpecDb db(
            [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                auto it = files.find(path);
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            [&](const std::string& path) {
                return path == "specdb" ? std::vector<std::string>{"VX4_FORELAP/"} : std::vector<std::string>{};
            },
            "american", kelv::db::ModBuilders{});
        for (const char* name : {"CHASSIS", "RACE", "GENERIC_CAR"}) {
            // One try per table, so a table that throws does not keep the next from being
            // requested.
            try {
                db.table(name);
            } catch (const std::exception&) {
            }
        }
        db.labels("CHASSIS");
        db.cars();
    } catch (const std::exception&) {
    }
    return 0;
}
