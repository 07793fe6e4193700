// The third game's mod car and mod event files as the mods walk loads them: byte 0 bit 0
// picks an event file (else a car file), bit 1 gives the event database a stand-in variant
// builder for tunes. The rest is the file's text, then after a zero byte the bytes of
// "extra" in the mod folder, which a car may name as its records or model file. The file is
// written as "cars/car.ini" or "events/cup.ini" of a mod folder and loaded into a synthetic
// disc database (two donor cars, or the event disc); a second path that does not exist is
// loaded with it.
//
// Whatever the bytes: the missing path is "<path>: cannot read"; the file is either added
// (a mod car or event of its path, the database decoded) or refused with exactly one
// "<path>: <reason>" error; only "read past end of buffer" leaves a loader.

#include "engine/base/error.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_content.h"
#include "engine/third_game_data/mod_event_rows.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/third_mod_discs.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using kelv::fuzz::check;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool event = data[0] & 1;
    const std::string_view rest = kelv::fuzz::text(data + 1, size - 1);
    const std::size_t zero = rest.find('\0');
    const std::string_view text = rest.substr(0, zero);
    const std::string_view extra = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);

    const fs::path mod = kelv::fuzz::emptied_scratch_folder("mods/m");
    const std::string path = (mod / (event ? "events/cup.ini" : "cars/car.ini")).string();
    const std::string missing = (mod / (event ? "events/gone.ini" : "cars/gone.ini")).string();
    kelv::fuzz::write_scratch_file(path, text);
    if (zero != std::string_view::npos) kelv::fuzz::write_scratch_file(mod / "extra", extra);

    torv::data::CarDatabase db = event ? kelv::fuzz::event_database() : kelv::fuzz::donor_database();
    if (event && (data[0] & 2)) db.set_variant_builder(kelv::fuzz::stand_in_variant);
    const std::size_t cars = db.mod_cars().size(), events = db.mod_events().size();
    try {
        if (event)
            torv::data::load_mod_event_files(db, {missing, path}, "m");
        else
            torv::data::load_mod_car_files(db, {missing, path}, "m", nullptr);
    } catch (const torv::FormatError& e) {
        check(std::strcmp(e.what(), "read past end of buffer") == 0);
        return 0;
    }
    const auto errors = db.mod_car_errors();
    check(!errors.empty() && errors.front() == missing + ": cannot read");
    const bool added = event ? db.mod_events().size() == events + 1 : db.mod_cars().size() == cars + 1;
    check(added ? errors.size() == 1 : errors.size() == 2 && errors[1].starts_with(path + ": ") &&
                                           errors[1].size() > path.size() + 2);
    if (!added) check(db.mod_cars().size() == cars && db.mod_events().size() == events && db.mod_car_warnings().empty());
    for (const std::string& warning : db.mod_car_warnings()) check(warning.starts_with(path + ": "));
    if (added && event) check(db.mod_events().back().def.path == path && db.mod_events().back().def.mod == "m");
    if (added && !event) check(db.mod_cars().back().path == path && db.mod_cars().back().mod == "m");
    return 0;
}
