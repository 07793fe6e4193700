#pragma once

// The choices of the third game's career that follow the disc's text language: prize cars
// with other labels in some markets, the maker listed under another name in the UK, the car
// of a licence test where its own is not sold, and the UK variant of a demonstration replay.
// Pure functions over the database: any thread, any number at once.
//
// Event rows read (little-endian): the first opponent id u64 at 16, the second at 24, the
// first opponent's colour i32 at 272, the second's at 276; a row too short for a field reads
// it as the fallback (id 0, colour -1).

#include "engine/base/language.h"
#include "engine/third_game_data/car_database.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torv::data {

// The label used for a prize car in the language; `replaced` (may be null) tells whether it
// differs by rule.
std::string prize_car_label(std::string_view label, text::Language language, bool* replaced = nullptr);
// "opel" is not listed in the UK, "vauxhall" only there; every other maker is.
bool dealer_item_listed(std::string_view maker, text::Language language);

struct LicenseCar {
    std::string label; // may be empty
    std::int32_t color = -1;
    std::int32_t substituted = 0; // 1 when the car was replaced for the UK market
};

LicenseCar license_car(const CarDatabase& database, const Event& event, text::Language language);

// "L0S0001" in the UK gets "_uk"; every other name stays.
std::string demo_replay_name(std::string_view name, text::Language language);
// "demo/" and the name; the UK name when `exists` (may be empty) does not deny its file.
std::string demo_replay_path(std::string_view name, text::Language language,
                             const std::function<bool(const std::string&)>& exists);
// Where a colour name entry keeps the string index of its display name.
std::size_t color_name_field(text::Language language);

} // namespace torv::data
