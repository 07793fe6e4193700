// Race events and opponent pools over a database made from the input (files cut at each
// "\n--\n"); the first byte chooses the full game's folder or the Forelap edition's, and
// the last file answers as the race file of every race.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/spec_db_input.h"
#include "game/db/race_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool forelap = data[0] & 1;
    const std::string folder = forelap ? "specdb/VX4_FORELAP/" : "specdb/DB/";
    const auto files = kelv::fuzz::cut_files(kelv::fuzz::text(data + 1, size - 1), folder,
                                             {"RACE.idi", "RACE.dbt", "ENEMY_CARS.dbt", "ENEMY_CARS.idi",
                                              "GENERIC_CAR.idi", "COURSE.idi", "race"});
    const auto race = files.find(folder + "race");
    const kelv::db::SpecDb::Read read = [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path.starts_with(folder + "RACES/")) {
            if (race == files.end()) return std::nullopt;
            return race->second;
        }
        return kelv::fuzz::reader_of(files)(path);
    };
    return kelv::fuzz::guarded([&] {
        auto db = kelv::fuzz::open_db(files, folder, read);
        kelv::db::RaceEvents events(*db, read);
        for (const std::string& label : events.labels()) {
            auto event = events.event(label);
            if (!event) continue;
            for (const auto& o : events.pool(*event)) events.opponent(o.id);
            break;
        }
    });
}
