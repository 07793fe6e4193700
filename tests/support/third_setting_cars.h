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

#include <memory>
#include <string>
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

// The bytes of the record fitted in a slot of a built car, to change before the build.
inline std::vector<std::uint8_t>& slot_bytes(ThirdCarDatabaseBuilder& b, const ThirdCar& car, std::size_t slot) {
    return *b.bytes_of(torv::data::kCarPartTables[slot], car.parts[slot]);
}

} // namespace kelv::test
