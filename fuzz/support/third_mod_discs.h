#pragma once

// The synthetic disc databases of the third game's mod harnesses, each made once: two donor
// cars (seeds 5 and 6), decoded; the event disc loaded as the game loads it. And a stand-in
// variant builder for mod event tunes: a record of the tune's label, base car and parts.
// Making a database quiets the log: the warnings of every input would drown the run.
//
// Header only; callers compile tests/support/third_car_database.cpp and vxdt_builder.cpp.

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/third_game_data/car_database.h"
#include "tests/support/third_car_database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::fuzz {

inline const torv::data::CarDatabase& donor_database() {
    static const torv::data::CarDatabase db = [] {
        torv::log_set_level(torv::LogLevel::Error);
        test::ThirdCarDatabaseBuilder b;
        test::add_donor_third_car(b, 5);
        test::add_donor_third_car(b, 6);
        torv::data::CarDatabase built = b.build();
        built.decode();
        return built;
    }();
    return db;
}

inline const torv::data::CarDatabase& event_database() {
    static const torv::data::CarDatabase db = [] {
        torv::log_set_level(torv::LogLevel::Error);
        test::ThirdCarDatabaseBuilder b;
        test::add_third_event_disc(b);
        torv::data::CarDatabase loaded;
        if (!loaded.load(test::third_files_reader(b.files()), std::string("_us"))) __builtin_trap();
        return loaded;
    }();
    return db;
}

inline std::vector<std::uint8_t> stand_in_variant(const torv::data::CarDatabase&, const std::string& label,
                                                  const std::string& base, const torv::data::Parts& parts) {
    std::vector<std::uint8_t> r(272, 0);
    test::put64(r, 0, torv::db::id_hash(label));
    test::put64(r, 8, torv::db::id_hash(base));
    for (std::size_t s = 0; s < parts.size(); ++s) test::put64(r, 16 + 8 * s, parts[s]);
    return r;
}

} // namespace kelv::fuzz
