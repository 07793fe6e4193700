#pragma once

// The third game's career names and texts: licences with their menu ids, medals, the menu
// message keys of the career checks, credit amounts, race times, record stamps and their
// dates, and the settings group a part change resets. Pure functions except
// `record_stamp_now`, which reads the local time zone; any thread, any number at once.

#include "engine/base/language.h"
#include "engine/sim/exact/car_settings.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace torv::game {

enum class License : std::int32_t { none = -1, b = 0, a = 1, ib = 2, ia = 3, s = 4, r = 5 };

enum class Medal : std::int32_t { gold = 0, silver = 1, bronze = 2 };

// The answer of every "can ..." question of the career: 0 allowed, else the reason.
enum class Check : std::int32_t {
    allowed = 0,
    not_for_buy = 1,
    no_money = 2,
    max_car = 3,
    not_for_sell = 4,
    ride_car = 5,
    not_for_change_wheel = 6,
    already_have = 7,
    already_have_all_tires = 8,
    not_exist = 9,
    need_dirt_tire = 10,
    no_license = 11,
    no_last_exam = 12,
    license_violation = 13,
    regulation_violation = 14,
    unknown = 15,
};

// "B", "A", "IB", "IA", "S", "R"; "-" for any other value.
std::string license_name(License license);
// "b", "a", "ib", "ia", "s", "d"; "" for any other value.
std::string license_menu_id(License license);
// The licence of exactly that menu id (case matters), else License::none.
License license_from_menu_id(std::string_view id);
// "gold", "silver", "bronze"; "none" for any other value.
std::string medal_name(Medal medal);
// The menu message key of the reason ("00cmn/no_money", ...); "" for allowed, "?" for
// unknown and any value outside 0..15.
std::string check_name(Check check);

// Digits with "," between groups of three; the sign stays in front: -1,234.
std::string format_credits(std::int64_t amount);
// "Cr. " and the amount.
std::string credits_text(std::int64_t amount);
// The text, " Cr. " and the amount.
std::string prize_remain_text(std::string_view text, std::int64_t amount);
// The menus' race time text.
std::string format_time_ms(std::uint32_t milliseconds);

// A record stamp: u32 seconds since 2000-01-01 00:00:00 local time; 0 for no date.
// The local calendar time of `now` counted from 2000-01-01 (proleptic Gregorian days); 1
// for a count outside 1..0xFFFFFFFE or a local time that cannot be had.
std::uint32_t record_stamp_now(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// "yy/mm/dd" in Japanese, "dd/mm/yy" otherwise; 0x7F in every digit place for stamp 0. Every
// fourth year counts as a leap year, as the game counts, so dates after 2100-02-28 run a
// day late.
std::string record_date_text(std::uint32_t stamp, text::Language language);

// Copies from `defaults` the settings group of the part type (the type's positions of
// `CarSettings::at`); other types copy nothing.
void refresh_settings(sim::CarSettings& settings, const sim::CarSettings& defaults, std::int32_t part_type);

} // namespace torv::game
