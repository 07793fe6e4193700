/*
 * Fills a whole career state for the text save, starting from the state of a fresh VxMode over the
 * fixture. Cars come first, since the setting files copy their parts and settings from the
 * finished garage. Later blocks are mostly fixed values chosen for their form: amounts beyond 32
 * bits, empty and "-" texts, spaces, percent signs, control characters and bytes that are not
 * valid UTF-8.
 */
#pragma once

// Career states for the text save's tests and benchmark, built from the career fixture of
// third_career_mode.h: garage cars made by the career rules (real labels, stock parts and
// settings, one with a fitted gearbox), then every other part of the state filled with
// values that survive the text (floats that 12 digits carry, licence slots and short-edition
// entries within the reader's ranges, "at:" rankings already in the reader's fix-up form).
// Header-only.

#include "engine/third_game_career/vx_mode.h"
#include "tests/support/third_career_mode.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kelv::test {

// Labels of the fixture's cars whose stock settings build.
inline const char* const kSaveCarLabels[] = {"road", "rally", "turbo", "fixed", "mod_p", "car1", "car2"};

// Returns a copy, so the caller can change the car freely, and throws on an unknown label so that
// a changed fixture is noticed at once.
inline torv::game::GarageCar save_fixture_car(const torv::game::VxMode& mode, const std::string& label) {
    auto car = mode.make_car(label);
    if (!car) throw std::runtime_error("career fixture has no car " + label);
    return *car;
}

inline torv::game::GameState full_vx_state(std::size_t cars = 200) {
    using namespace torv::game;
    VxMode mode(vx_mode_data());
    GameState s = mode.state;
    s.credits = -5000000000;
    s.day = 412;
    s.races = 321;
    s.wins = 77;
    s.prize_money = 9000000000;
    // Eleven significant digits with a fraction that binary holds exactly, so 12 digits bring it
    // back unchanged.
    s.distance = 123456789.25;
    s.trophies = 12;
    s.prize_cars = 3;
    s.trophy_flags = 0x80000041u;
    s.rng = 0xDEADBEEFu;
    for (std::size_t i = 0; i < cars; ++i) {
        GarageCar car = save_fixture_car(mode, kSaveCarLabels[i % std::size(kSaveCarLabels)]);
        if (i == 0) mode.fit(car, 20); // road's gearbox 1
        car.serial = static_cast<std::uint32_t>(1000 + i);
        // Cycles through -1, 0, 1, 2 and 3, so negative and zero values both occur.
        car.value = static_cast<std::int32_t>(i % 5) - 1;
        car.text3 = i % 3 == 0 ? std::string() : "wheel " + std::to_string(i % 7);
        car.text2 = i % 11 == 0 ? "EV_PRIZE" : "";
        car.owned[0] ^= 0x0123456789ABCDEFull * (i + 1);
        car.owned[1] = (car.owned[1] ^ i) & 0xFFFFFFull;
        // Goes through the 52 slots in turn, so with 200 cars each slot is changed in several of
        // them.
        car.settings.at(i % 52) += static_cast<std::int32_t>(i) - 100;
        car.ref_final = car.settings.final_drive + static_cast<std::int32_t>(i % 3);
        car.cond_value = 1500.5 * static_cast<double>(i);
        car.cond_a = 1.0f - 0.001f * static_cast<float>(i);
        car.cond_b = 0.1f * static_cast<float>(i);
        // Thirds have no finite decimal form, but nine significant digits are enough to restore
        // any float.
        car.cond_c = static_cast<float>(i) / 3.0f;
        s.garage.push_back(car);
    }
    s.next_serial = static_cast<std::uint32_t>(1000 + cars);
    // Half the count is a valid index for a garage with cars: 200 gives 100 and 1 gives 0. An
    // empty garage has no ride, -1.
    s.ride = cars > 0 ? static_cast<std::int32_t>(cars / 2) : -1;
    // The last label holds a two-byte UTF-8 letter and then a lone 0xE9, which is not valid UTF-8,
    // so labels have to be kept as bytes.
    s.wheels = {"Rim%A", "rim b", "-", "\xC3\xA9t\xE9"};
    // The check for an empty garage also keeps the modulo below from dividing by zero. With fewer
    // than 30 cars, several files share one.
    for (std::size_t i = 0; i < 30 && !s.garage.empty(); ++i) {
        const GarageCar& car = s.garage[i % s.garage.size()];
        SettingFile f;
        f.name = car.label;
        f.parts = car.parts;
        f.settings = car.settings;
        // 7 and 52 have no common factor, so the 30 files each change a different slot: 0, 7, 14
        // and so on.
        f.settings.at((i * 7) % 52) -= 3;
        f.value_a = car.ref_final;
        f.value_b = static_cast<std::uint32_t>(10 + i);
        // Needs more than 32 bits and is negative, so a narrowed or unsigned reading would show.
        f.info_value = -1234567890123 + static_cast<std::int64_t>(i);
        f.info_int = static_cast<std::int32_t>(i) - 5;
        f.info_text = i % 2 ? "note " + std::to_string(i) : "";
        s.setting_files.push_back(f);
    }
    s.machine_records = {12.375, 24.5, 301.25, "road", "turbo", "car1"};
    for (std::size_t l = 0; l < kLicenseCount; ++l)
        for (std::size_t t = 0; t < kLicenseTests; ++t) {
            const std::size_t n = l * kLicenseTests + t;
            if (n % 4 == 3) continue; // untouched slot
            // Steps of 0.125 are exact in binary. Slot 1 gets result 0 and 50.125, while slot 5
            // gets result 0 and no time.
            s.licenses[l][t] = {static_cast<std::int32_t>(n % 4) - 1, n % 5 == 0 ? -1.0 : 50.0 + 0.125 * static_cast<double>(n)};
        }
    s.rankings["EV_PRIZE"] = {{95.5, "road", 3, "Ann", 770000000u, "ABCD"}, {101.25, "car1", 9, "", 0u, ""}};
    s.rankings["max:road"] = {{287.125, "road", 20, "Ann Lee", 1u, "-"}};
    // Unnamed time-trial entries carry the reader's markers: -(3 * index + count + 1).
    s.rankings["at:AT01XXXX"] = {{60.5, "", 4, std::string(1, '\xFF'), 5u, "c1"},
                                 {61.5, "", 5, std::string(1, '\xFE'), 6u, "c2"},
                                 {62.5, "", 6, std::string(1, '\xFD'), 7u, "c3"},
                                 {63.5, "", 7, std::string(1, '\xFD'), 8u, "c4"}};
    // This course has index 2, and Bob is named and does not count, so the marker is -(3 * 2 + 0 +
    // 1) = -7, the byte 0xF9. In the list above the fourth entry repeats 0xFD, as the count stops
    // at 2.
    s.rankings["at:tt03"] = {{70.25, "rally", 8, "Bob", 9u, "x"}, {71.25, "", 9, std::string(1, '\xF9'), 10u, ""}};
    s.player = "Ann 100% -";
    s.comment = "line one\nline two\t\x01\x80";
    s.ps2_options = {0x00, 0x0F, 0xA1, 0xFF};
    s.arcade_value = 5;
    for (std::size_t i = 0; i < s.arcade_flags.size(); i += 3) s.arcade_flags[i] = true;
    s.arcade_extra = 0x00F00F01u;
    for (std::size_t i = 0; i < s.arcade_best.size(); i += 5) s.arcade_best[i] = static_cast<std::int32_t>(i % 8);
    // The loop above writes multiples of 5 only, so this slot is free for a negative value.
    s.arcade_best[143] = -2;
    s.arcade_rank[0] = 1;
    s.arcade_rank[9] = 7;
    s.endings = {false, true};
    s.ombrel_transfer = true;
    // The codes include a negative result and a key with bytes outside ASCII.
    s.race_results = {{"EV_PRIZE", 1}, {"EV_4WD", -1}, {"L0B0001", 6}, {"\xC3\xA9v", 2}};
    s.prizes = {"EV_PRIZE", "EV_SOLO", "z prize"};
    s.championship.name = "SERIES_S";
    s.championship.events = {"EV_NA", "EV_TURBO", "EV_4WD"};
    s.championship.round = 1;
    s.championship.entrants = {"road", "rally", "mod_p"};
    s.championship.points = {10, 8, 6, 0};
    s.championship.places = {0, 2, static_cast<std::int32_t>(kPoolPaint)};
    s.ombrel_licenses = {{0, {2, 31.5}}, {7, {-1, -1.0}}, {12, {0, 45.25}}};
    s.ombrel_places = {{{0, 3}, 1}, {{2, 0}, 4}, {{0, 1}, 2}};
    s.ombrel_presents = {"gift a", "-", "B"};
    return s;
}

} // namespace kelv::test
