#pragma once

// Career data over a small database built in code, for the career rules' tests and benchmarks:
//   road    price 10000, FR, natural aspiration, three paints; stock rows grade 0 in every
//           slot but the lightweight one (a row of no car's); for sale upgrades: brake
//           controller 1 (goods 3, 500), gearbox 1 (goods 20, 2000, final 4500), NA tune 1
//           (goods 41, 1000), turbine kit 1 (goods 79, 3000), front tyres 1..8 (goods 57..64,
//           100 each) with their rears, dirt tyres (goods 66 / 77, 50)
//   rally   rally car (category 2), 4WD, price 8000
//   turbo   stock real turbo with a graded stock intercooler
//   fixed   flags 6: cannot be sold or taken over, wheels fixed; price 20000
//   hidden  flag bit 0: not sold at the dealer
//   pricy7  price 7;  wrapped  price 0xFFFFFFF9 (-7 in 32 bits);  shortrow  a car without a row
//   mod_p   a car with two mod paints (pool colours)
//   brokenbody  a body row too short for the database's body reader
//   car1, car2  complete cars whose specification builds (powers)
// Events: EV_LIC7 (licence byte 7), EV_DIRT (dirt tyres), EV_REGX (a regulation nobody has),
// EV_REG (regulation reg_road: road only), EV_RACE (race cars only), EV_SOLO (one car),
// EV_PRIZE (prizes 10000 and 1 at places 1 and 6, bonus 5, bytes 485 = 9, 410 = 4, 467 = 6),
// EV_4WD / EV_DRV6 (drive layout 3 / 6), EV_NA / EV_TURBO (aspiration 1 / 2), EV_TUNED /
// EV_STOCK (class 2 / 3),
// EV_POOL (pool mod_p, road with mod_p's paint 1 and no paint), EV_SHORT (a 300-byte row),
// and licence tests L0B0001..8, L0A0001..8, LIB0001..8 and LIA0001..8 with gold 60.000 s,
// silver 65.000 s and bronze 70.000 s; then the options' events
// and courses.

#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_data/car_parts.h"
#include "engine/third_game_data/mod_content.h"
#include "tests/support/byte_writers.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_part_rows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr std::uint32_t kPoolPaint = 0xF0001001u; // mod_p's paint 1

struct VxModeFixtureOptions {
    std::int32_t money_scale = 1;
    std::uint32_t edition = 0;
    torv::text::Language language = torv::text::Language::EnglishUs;
    std::size_t bulk_events = 0; // EV_BULK_0.. with every entry rule in turn
    std::vector<ThirdEventRecord> events; // added after the fixture's own
    std::vector<std::pair<std::string, std::uint8_t>> courses; // course records: label, kind
    std::vector<std::pair<std::string, std::string>> arcade_records; // label, car: over its stock parts
};

inline std::vector<std::uint8_t> career_part_row(torv::data::TableId table, const std::string& label,
                                                 const std::string& car, std::uint8_t grade) {
    using torv::data::TableId;
    std::size_t size = 32;
    if (table == TableId::gear) size = 48;
    if (table == TableId::racing_modify) size = 72;
    std::vector<std::uint8_t> row = third_part_row(label, car, grade, size);
    if (table == TableId::gear) put16(row, 34, 4100);
    if (table == TableId::brake_controller) row[20] = 3;
    if (table == TableId::turbine_kit)
        for (std::size_t i = 18; i < 24; ++i) row[i] = static_cast<std::uint8_t>(i - 17);
    return row;
}

// Stock rows of every slot but the wheel's, grade 0, owned by the car (the lightweight slot
// by no car when `foreign_light`); the drivetrain code at byte 20.
inline torv::data::Parts add_career_stock(ThirdCarDatabaseBuilder& b, const std::string& car, std::uint8_t drive,
                                          bool foreign_light, bool real_turbo = false, std::uint8_t cooler_grade = 0) {
    using torv::data::TableId;
    torv::data::Parts parts{};
    for (std::size_t s = 0; s + 1 < torv::data::kPartSlots; ++s) {
        const TableId table = torv::data::kCarPartTables[s];
        const std::string label = car + "_s" + std::to_string(s);
        const bool foreign = foreign_light && table == TableId::lightweight;
        std::vector<std::uint8_t> row = career_part_row(table, label, foreign ? "nobody" : car,
                                                        table == TableId::intercooler ? cooler_grade : 0);
        if (table == TableId::drivetrain) row[20] = drive;
        if (table == TableId::turbine_kit && real_turbo) row[17] = 1;
        parts[s] = b.add(table, label, row);
    }
    return parts;
}

inline void add_career_upgrade(ThirdCarDatabaseBuilder& b, torv::data::TableId table, const std::string& label,
                               const std::string& car, std::uint8_t grade, std::uint32_t price,
                               void (*edit)(std::vector<std::uint8_t>&) = nullptr) {
    std::vector<std::uint8_t> row = career_part_row(table, label, car, grade);
    put_part_price(row, table, price);
    if (edit != nullptr) edit(row);
    b.add(table, label, row);
}

inline torv::data::ModCar career_mod_car(const std::string& label, std::size_t paints) {
    torv::data::ModCar car;
    car.label = label;
    for (std::size_t i = 0; i < paints; ++i) car.paints.push_back({"Paint" + std::to_string(i), 1, 1, 1});
    return car;
}

inline std::shared_ptr<torv::game::VxData> vx_mode_data(const VxModeFixtureOptions& options = {}) {
    using torv::data::TableId;
    ThirdCarDatabaseBuilder b;
    const auto car = [&](const std::string& label, const torv::data::Parts& parts, std::uint32_t price,
                         std::uint8_t extra, std::uint8_t category) {
        ThirdCarRecord r;
        r.label = label;
        r.parts = parts;
        r.price = price;
        r.extra = extra;
        r.category = category;
        r.names = {"Name " + label, "Name " + label};
        b.add_car_record(r);
    };
    car("road", add_career_stock(b, "road", 0, true), 10000, 0, 0);
    car("rally", add_career_stock(b, "rally", 2, false), 8000, 0, 2);
    car("turbo", add_career_stock(b, "turbo", 0, false, true, 1), 15000, 0, 0);
    car("fixed", add_career_stock(b, "fixed", 0, false), 20000, 6, 0);
    car("hidden", add_career_stock(b, "hidden", 0, false), 5000, 1, 0);
    car("pricy7", add_career_stock(b, "pricy7", 0, false), 7, 0, 0);
    car("wrapped", add_career_stock(b, "wrapped", 0, false), 0xFFFFFFF9u, 0, 0);
    car("mod_p", add_career_stock(b, "mod_p", 0, false), 9000, 0, 1);
    b.add_car("shortrow", "Short", {});
    car("brokenbody", add_career_stock(b, "brokenbody", 0, false), 4000, 0, 0);
    b.bytes_of(TableId::racing_modify, torv::db::id_hash("brokenbody_s5"))->resize(32);
    for (const std::uint32_t seed : {1u, 2u}) {
        ThirdCar full = add_full_third_car(b, seed);
        make_drivable(b, full);
        car(full.label, full.parts, 30000, 0, 0);
    }

    add_career_upgrade(b, TableId::brake_controller, "road_bc1", "road", 1, 500,
                       [](std::vector<std::uint8_t>& r) { r[20] = 7; });
    add_career_upgrade(b, TableId::gear, "road_gear1", "road", 1, 2000,
                       [](std::vector<std::uint8_t>& r) { put16(r, 34, 4500); });
    add_career_upgrade(b, TableId::na_tune, "road_na1", "road", 1, 1000);
    add_career_upgrade(b, TableId::turbine_kit, "road_tk1", "road", 1, 3000, [](std::vector<std::uint8_t>& r) {
        r[17] = 1;
        for (std::size_t i = 18; i < 24; ++i) r[i] = static_cast<std::uint8_t>(i - 7);
    });
    for (std::uint8_t grade = 1; grade <= 8; ++grade) {
        add_career_upgrade(b, TableId::front_tire, "road_ft" + std::to_string(grade), "road", grade, 100);
        add_career_upgrade(b, TableId::rear_tire, "road_rt" + std::to_string(grade), "road", grade, 0);
    }
    add_career_upgrade(b, TableId::front_tire, "road_ftd", "road", 12, 50);
    add_career_upgrade(b, TableId::rear_tire, "road_rtd", "road", 12, 0);

    b.add_regulation_record("reg_road", {"road"});
    const auto event = [&](const std::string& label, std::vector<std::pair<std::size_t, std::uint8_t>> bytes,
                           std::uint8_t field = 6, const std::string& regulation = "-") {
        ThirdEventRecord e;
        e.label = label;
        e.regulation = regulation;
        e.field_size = field;
        e.medals = {1, 0, 0, 0, 1, 5, 0, 0, 1, 10, 0, 0};
        e.bytes = std::move(bytes);
        b.add_event_record(e);
    };
    event("EV_LIC7", {{411, 7}});
    event("EV_DIRT", {{466, 9}});
    event("EV_REGX", {}, 6, "reg_missing");
    event("EV_REG", {}, 6, "reg_road");
    event("EV_RACE", {{500, 1}});
    event("EV_SOLO", {}, 1);
    event("EV_PRIZE", {{468, 0x10}, {469, 0x27}, {478, 1}, {482, 5}, {485, 9}, {410, 4}, {467, 6}});
    event("EV_4WD", {{502, 3}});
    event("EV_DRV6", {{502, 6}});
    event("EV_NA", {{501, 1}});
    event("EV_TURBO", {{501, 2}});
    event("EV_TUNED", {{500, 2}});
    event("EV_STOCK", {{500, 3}});
    {
        ThirdEventRecord e;
        e.label = "EV_POOL";
        e.regulation = "-";
        e.opponents = {"mod_p", "road"};
        e.colors = {kPoolPaint, 0};
        e.field_size = 3;
        b.add_event_record(e);
    }
    event("EV_SHORT", {});
    for (const char* prefix : {"L0B", "L0A", "LIB", "LIA"})
        for (int t = 1; t <= 8; ++t) event(std::string(prefix) + "000" + std::to_string(t), {});

    for (std::size_t i = 0; i < options.bulk_events; ++i) {
        const auto k = static_cast<std::uint8_t>(i % 7);
        event("EV_BULK_" + std::to_string(i),
              {{411, static_cast<std::uint8_t>(k % 3)}, {466, k == 1 ? std::uint8_t{9} : std::uint8_t{0}},
               {500, static_cast<std::uint8_t>(k % 4)}, {501, static_cast<std::uint8_t>(k % 3)},
               {502, static_cast<std::uint8_t>(k % 6)}},
              6, k == 3 ? "reg_road" : "-");
    }
    for (const ThirdEventRecord& e : options.events) b.add_event_record(e);
    for (const auto& [label, kind] : options.courses) b.add_course_record(label, kind, label);
    for (const auto& [label, base] : options.arcade_records) {
        torv::data::Parts stock{};
        for (const torv::data::Car& c : b.contents().cars)
            if (c.label == base) stock = c.parts;
        b.add_variant_record(TableId::arcade_car, label, base, stock);
    }
    torv::data::CarDatabase::Contents contents = b.contents();
    for (torv::data::Event& e : contents.events)
        if (e.label == "EV_SHORT") e.record.resize(300);
    auto data = std::make_shared<torv::game::VxData>();
    data->db = torv::data::CarDatabase(contents);
    data->db.add_mod_car(career_mod_car("road", 3));
    data->db.add_mod_car(career_mod_car("mod_p", 2));
    data->money_scale = options.money_scale;
    data->edition = options.edition;
    data->language = options.language;
    data->initial_credits = 100000;
    data->wheel_price = 1000;
    data->car_wash_price = 50;
    data->oil_change_price = 250;
    data->result_values = {{"SERIES_OPEN", 0}, {"SERIES_S", 1}, {"SERIES_HIGH", 2}};
    return data;
}

} // namespace kelv::test
