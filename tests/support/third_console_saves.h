/*
 * Makes a data set and a game state that belong together. console_save_data extends the career
 * fixture and wraps its prize section in file bytes that the Gcf parser reads back, and
 * console_vx_state then draws its cars, result codes and courses from the same names. Pass that
 * data set to the state builder, because it makes cars through a VxMode over it and indexes
 * result_codes up to 98. Loop indices with different periods supply most per-item values, so
 * neighbouring cars and slots differ and a swapped or shifted field shows up.
 */
#pragma once

// Career data and states for the console save's tests, benchmark and fuzz harness, over the
// career-mode fixture of third_career_mode.h: 100 result codes "RC000".., three race songs,
// four time-trial courses "ct0".."ct3", ten compulsory arcade cars, a prize section of five
// entries "PRIZE_0".. and wheel labels the database names. The state holds only what the
// console game data carries, in values that survive it: even distances and odometers,
// times in whole milliseconds, trophy flags in 16 bits, database cars (never mod cars).
// Header-only.

#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_data/gcf.h"
#include "engine/third_game_exact/gear_generator.h"
#include "tests/support/third_career_mode.h"
#include "tests/support/third_gcf.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace kelv::test {

inline const char* const kConsoleCarLabels[] = {"rally", "turbo", "fixed", "car1", "car2"};
inline const char* const kConsoleWheels[] = {"wheel_a", "wheel_b", "wheel_c"};

inline std::shared_ptr<torv::game::VxData> console_save_data(std::uint32_t region = 1) {
    auto data = vx_mode_data();
    data->region = region;
    for (int i = 0; i < 100; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "RC%03d", i);
        data->result_codes.push_back(code);
    }
    data->race_tracks = {"song one", "song two", "song three"};
    for (int i = 0; i < 4; ++i) data->arcade_courses["TIME_ATTACK"].push_back({"ct" + std::to_string(i), 0, 0});
    // Five labels over ten places give each car twice, so places 0 and 5 are both "rally".
    for (int i = 0; i < 10; ++i)
        data->arcade_cars["CLASS_COMPULSORY"].push_back({kConsoleCarLabels[i % 5], "", 0, 0, true});
    std::vector<GcfEntrySpec> prizes;
    for (int i = 0; i < 5; ++i) prizes.push_back({"PRIZE_" + std::to_string(i), {0, 0, 0, 0}});
    // The section goes through gcf_file and the real parser, so the prize names are found by the
    // same reading code as in a file.
    data->gcf = torv::data::Gcf::parse(gcf_file({{15, prizes, {}}}));
    for (const char* wheel : kConsoleWheels) data->db.names().add(wheel);
    return data;
}

// Taking milliseconds as an integer keeps a time on a whole millisecond: 60500 becomes 60.5.
inline torv::game::RankEntry console_rank(std::uint32_t ms, const std::string& car, const std::string& holder,
                                          std::uint32_t date, const std::string& code) {
    return {static_cast<double>(ms) / 1000.0, car, 0, holder, date, code};
}

// A state of `cars` garage cars that a console export and import give back unchanged.
inline torv::game::GameState console_vx_state(const std::shared_ptr<const torv::game::VxData>& data,
                                              std::size_t cars = 200) {
    using namespace torv::game;
    VxMode mode(data);
    GameState s;
    s.credits = -5000000000;
    s.day = 412;
    s.races = 321;
    s.wins = 77;
    s.prize_money = 9000000000;
    s.distance = 246913578.0;
    s.trophies = 12;
    s.prize_cars = 3;
    s.trophy_flags = 0x8041u;
    s.rng = 0xDEADBEEFu;
    for (std::size_t i = 0; i < cars; ++i) {
        auto made = mode.make_car(kConsoleCarLabels[i % std::size(kConsoleCarLabels)]);
        // A missing label throws at once; skipping it would leave a garage shorter than `cars` and
        // break the serial numbering.
        if (!made) throw std::runtime_error("career fixture lacks a console car");
        GarageCar car = *made;
        car.serial = static_cast<std::uint32_t>(1000 + i);
        car.value = 0;
        car.auto_final = 0;
        car.text3 = i % 4 == 0 ? std::string() : kConsoleWheels[i % 3];
        car.owned[0] ^= 0x0123456789ABCDEFull * (i + 1);
        // The mask keeps the low 23 bits of the second ownership word; the first word uses all 64.
        car.owned[1] = (car.owned[1] ^ i) & 0x7FFFFFull;
        // Slots 8 to 51 take turns here, leaving 0 to 7 to the next line. With 200 cars the change
        // runs from -100 to 99.
        car.settings.at(8 + i % 44) += static_cast<std::int32_t>(i) - 100;
        // The first eight slots get values from -4000 to 4000, which fit in 16 bits. Periods 8 and
        // 9 differ, so a slot's value changes on its next turn: slot 0 gets -4000 from car 0 and
        // 4000 from car 8.
        car.settings.at(i % 8) = static_cast<std::int16_t>(1000 * static_cast<int>(i % 9) - 4000);
        // Slots above the gear count, up to 7, are set to -999; with five gears these are 6 and 7.
        // This must follow the line above, which may just have written one of them: car 7 puts
        // 3000 in slot 7. A count of 7 leaves nothing to fill.
        if (const auto generator = torv::sim::gear_generator(data->db, car.parts);
            generator && generator->gear_count >= 0 && generator->gear_count <= 6)
            for (std::int32_t g = generator->gear_count + 1; g <= 7; ++g) car.settings.at(static_cast<std::size_t>(g)) = -999;
        // Read after the edits to the settings, so the reference stays 0, 1 or 2 above the final
        // drive the car ends up with.
        car.ref_final = car.settings.final_drive + static_cast<std::int32_t>(i % 3);
        car.cond_value = 3000.0 * static_cast<double>(i);
        car.cond_a = 1.0f - 0.001f * static_cast<float>(i);
        car.cond_b = 0.1f * static_cast<float>(i);
        car.cond_c = static_cast<float>(i) / 3.0f;
        s.garage.push_back(car);
    }
    // Serials run from 1000 to 999 + cars, so the next free one is 1000 + cars: 1200 for 200 cars.
    s.next_serial = static_cast<std::uint32_t>(1000 + cars);
    // An index into the garage, its middle car, or -1 when there is none.
    s.ride = cars > 0 ? static_cast<std::int32_t>(cars / 2) : -1;
    s.wheels = {"Rim%A", "rim b", "-", std::string(63, 'w')};
    for (std::size_t slot = 0; slot < kLicenseCount * kLicenseTests; ++slot) {
        LicenseResult& r = s.licenses[slot / kLicenseTests][slot % kLicenseTests];
        // Every fourth slot keeps its default value, so untouched tests are covered too.
        if (slot % 4 == 3) continue;
        r.result = static_cast<std::int32_t>(slot % 4) - 1;
        // Slot 1 gets result 0 and 50.125 s. Slot 5 also gets result 0 but no time, -1.0, so a
        // result without a time occurs.
        r.time = slot % 5 == 0 ? -1.0 : static_cast<double>(50000 + 125 * slot) / 1000.0;
    }
    for (std::size_t i = 0; i < 100; i += 7) s.race_results[data->result_codes[i]] = static_cast<std::int32_t>(i % 8);
    s.prizes = {"PRIZE_1", "PRIZE_4"};
    s.endings = {false, true};
    s.ombrel_transfer = true;
    s.player = "Ann 100% -";
    s.arcade_value = 5;
    for (std::size_t i = 0; i < s.arcade_flags.size(); i += 3) s.arcade_flags[i] = true;
    s.arcade_extra = 0x00F00F01u;
    for (std::size_t i = 0; i < s.arcade_best.size(); i += 5) s.arcade_best[i] = static_cast<std::int32_t>(i % 8);
    s.arcade_rank[0] = 1;
    s.arcade_rank[9] = 7;
    // Time-attack places carry the course's compulsory car, or a built-in name byte and no car.
    for (std::size_t p = 0; p < 10; ++p) {
        char course[16];
        std::snprintf(course, sizeof course, "AT%02u0001", static_cast<unsigned>(p + 1));
        std::vector<RankEntry>& list = s.rankings[std::string("at:") + course];
        // The label at p % 5 is also the car that console_save_data puts at place p of the
        // compulsory list, so the two loops must keep the same order.
        const std::string car = kConsoleCarLabels[p % 5];
        list.push_back(console_rank(60500 + 10 * static_cast<std::uint32_t>(p), car, "Ann", 770000000u, "ABCD"));
        list.push_back(console_rank(61500, "", std::string(1, '\xF0'), 5u, ""));
        if (p % 2) list.push_back(console_rank(62500, car, "Bob Longer Name", 9u, "c3"));
    }
    for (int j = 0; j < 4; ++j)
        s.rankings["ct:ct" + std::to_string(j)] = {console_rank(95500 + static_cast<std::uint32_t>(j), "rally", "Ann", 1u, "x"),
                                                   console_rank(101250, "car1", "", 0u, "")};
    s.rankings["mt:M400"] = {console_rank(12375, "turbo", "Ann", 2u, "m4")};
    s.rankings["mt:M1000"] = {console_rank(24500, "car2", "Bob", 3u, ""), console_rank(25000, "rally", "Cy", 4u, "")};
    // Speeds stored as 0.00001 m/s read back as record × 0.00001 × 3.6.
    RankEntry speed{static_cast<double>(8368055u) * 0.00001 * 3.6, "car1", 0, "Ann", 6u, "top"};
    s.rankings["mt:MMAX"] = {speed};
    // These repeat the leading entries of the three lists above. The speed is taken from the entry
    // because 301.25 is not a whole number of 0.00001 m/s steps; the stored record gives about
    // 301.24998.
    s.machine_records = {12.375, 24.5, speed.time, "turbo", "car2", "car1"};
    s.ps2_options.resize(2184);
    // 37 is odd, so 256 bytes in a row are all different and a moved byte is noticed.
    for (std::size_t i = 0; i < s.ps2_options.size(); ++i) s.ps2_options[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return s;
}

} // namespace kelv::test
