#pragma once

// Career data for the rules of the third game's settings pages over a builder's database: the
// builder's records, the events EV_OPEN (no entry rule) and EV_REGX (a regulation no car is
// in), and a parts text "<key> text" under "PTEXT_<key>" for every goods text key. A garage
// car of a built car carries its stock parts and stock settings, its reference final the
// stock final drive.

#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_exact/stock_settings.h"
#include "tests/support/third_car_database.h"

#include "tests/support/byte_writers.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

inline const std::vector<std::string>& setting_text_keys() {
    static const std::vector<std::string> kKeys = {
        "NORMAL", "BRAKE_SP", "NOTHING", "EQUIP", "NO_EQUIP", "NO_MODIFY", "MODIFY", "CLUTCH_1", "GEAR_1",
        "SUSPENSION_1", "INTERCOOLER_1", "TIRE_NORMAL", "TIRE_SPORTS", "TIRE_DIRT", "STAGE_1", "STAGE_2", "LSD_5", "CONTROL",
    };
    return kKeys;
}

inline std::shared_ptr<torv::game::VxData> setting_data(ThirdCarDatabaseBuilder& b) {
    for (const char* regulation : {"-", "reg_missing"}) {
        ThirdEventRecord e;
        e.label = regulation[0] == '-' ? "EV_OPEN" : "EV_REGX";
        e.regulation = regulation;
        b.add_event_record(e);
    }
    auto data = std::make_shared<torv::game::VxData>();
    data->db = b.build();
    for (const std::string& key : setting_text_keys()) data->parts_texts["PTEXT_" + key] = key + " text";
    return data;
}

inline torv::game::GarageCar setting_car(const torv::data::CarDatabase& db, const std::string& label,
                                         const torv::data::Parts& parts) {
    torv::game::GarageCar car;
    car.label = label;
    car.parts = parts;
    car.settings = torv::sim::stock_settings(db, label, parts);
    car.ref_final = car.settings.final_drive;
    return car;
}

// Upgrades of a complete car (add_full_third_car) for the slots the gear variants try: copies
// of its stock records with their own id, the car's label hash and grades 1 and up, in the
// counts given (engine balancing, NA tune, turbo kit, drivetrain, each axle's tyres), at least
// 24 bytes long so that the career finds them; the stock records become grade 0. Returns the
// upgrade ids by slot.
inline std::map<std::size_t, std::vector<std::uint64_t>> add_setting_upgrades(ThirdCarDatabaseBuilder& b,
                                                                             const ThirdCar& car, int tunes = 3,
                                                                             int turbos = 4, int tyres = 9) {
    std::map<std::size_t, std::vector<std::uint64_t>> out;
    const std::pair<std::size_t, int> counts[] = {{8, 1}, {11, tunes}, {12, turbos}, {13, 1}, {22, tyres}, {23, tyres}};
    for (const auto& [slot, count] : counts) {
        const torv::data::TableId table = torv::data::kCarPartTables[slot];
        (*b.bytes_of(table, car.parts[slot]))[16] = 0;
        for (int g = 1; g <= count; ++g) {
            std::vector<std::uint8_t> r = *b.bytes_of(table, car.parts[slot]);
            if (r.size() < 24) r.resize(24);
            const std::string label = car.label + "_up" + std::to_string(slot) + "_" + std::to_string(g);
            put64(r, 0, torv::db::id_hash(label));
            put64(r, 8, torv::db::id_hash(car.label));
            r[16] = static_cast<std::uint8_t>(g);
            out[slot].push_back(b.add(table, label, std::move(r)));
        }
    }
    return out;
}

// The bytes of the record fitted in a slot of a built car, to change before the build.
inline std::vector<std::uint8_t>& slot_bytes(ThirdCarDatabaseBuilder& b, const ThirdCar& car, std::size_t slot) {
    return *b.bytes_of(torv::data::kCarPartTables[slot], car.parts[slot]);
}

} // namespace kelv::test
