/*
 * Turns career values into names, menu keys and display texts, and resets the settings tied to a
 * part type. The enum names come from arrays indexed by the enum's number, so array order and enum
 * values must change together. Record stamps go both ways: record_stamp_now counts seconds from
 * the local calendar, and record_date_text splits such a count back into a date without consulting
 * a time zone.
 */
#include "engine/third_game_career/career_texts.h"

#include "engine/base/civil_date.h"
#include "engine/base/text.h"
#include "engine/race/menu_time_text.h"

#include <array>
#include <ctime>

namespace torv::game {

namespace {

constexpr std::array<const char*, 6> kLicenseNames = {"B", "A", "IB", "IA", "S", "R"};
// The last id is "d" although the same licence displays as "R", so license_from_menu_id accepts
// "d" and answers none for "r".
constexpr std::array<const char*, 6> kLicenseMenuIds = {"b", "a", "ib", "ia", "s", "d"};
constexpr std::array<const char*, 3> kMedalNames = {"gold", "silver", "bronze"};
constexpr std::array<const char*, 16> kCheckNames = {
    "",
    "00cmn/not_for_buy",
    "00cmn/no_money",
    "00cmn/max_car",
    "00cmn/not_for_sell",
    "00cmn/ride_car",
    "00cmn/not_for_change_wheel",
    "ts/already_you_have",
    "ts/already_you_have_all_tires",
    "ts/not_exist",
    "hm/need_dirt_tire",
    "lc/no_license",
    "lc/no_last_exam",
    "00cmn/license_violation",
    "00cmn/regulation_violation",
    "?",
};

// Widening to a signed 64-bit value before the range test sends negative values such as
// License::none (-1) to the fallback instead of using them as an index.
template <class Enum, std::size_t N>
std::string name_of(const std::array<const char*, N>& names, Enum value, const char* other) {
    const auto i = static_cast<std::int64_t>(value);
    return i >= 0 && i < static_cast<std::int64_t>(N) ? names[static_cast<std::size_t>(i)] : other;
}

// Keeps only the last two digits and pads with a zero: 7 gives "07" and 107 gives "07" as well.
void two_digits(std::string& out, std::uint32_t value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Both first and last belong to the group, so {13, 10, 10} covers the single position 10.
struct SettingsGroup {
    std::int32_t type;
    std::size_t first;
    std::size_t last;
};

constexpr std::array<SettingsGroup, 10> kSettingsGroups = {{
    {1, 11, 12}, {5, 13, 14}, {11, 15, 20}, {12, 15, 20}, {13, 10, 10},
    {17, 0, 9},  {18, 21, 40}, {21, 41, 46}, {22, 47, 47}, {23, 48, 51},
}};

} // namespace

std::string license_name(License license) { return name_of(kLicenseNames, license, "-"); }
std::string license_menu_id(License license) { return name_of(kLicenseMenuIds, license, ""); }

License license_from_menu_id(std::string_view id) {
    for (std::size_t i = 0; i < kLicenseMenuIds.size(); ++i)
        if (id == kLicenseMenuIds[i]) return static_cast<License>(i);
    return License::none;
}

std::string medal_name(Medal medal) { return name_of(kMedalNames, medal, "none"); }
std::string check_name(Check check) { return name_of(kCheckNames, check, "?"); }

std::string format_credits(std::int64_t amount) { return grouped_digits(amount); }

std::string credits_text(std::int64_t amount) { return "Cr. " + format_credits(amount); }

std::string prize_remain_text(std::string_view text, std::int64_t amount) {
    return std::string(text) + " Cr. " + format_credits(amount);
}

std::string format_time_ms(std::uint32_t milliseconds) { return race::menu_time_text(milliseconds); }

std::uint32_t record_stamp_now(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 1;
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. Midnight on
    // 2000-01-02 local time gives one day, a stamp of 86400.
    const std::int64_t days = days_from_civil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday) -
                              days_from_civil(2000, 1, 1);
    const std::int64_t count = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // Zero is kept for "no date", so a clock set before 2000 yields 1 rather than 0 or a wrapped
    // count.
    return count >= 1 && count <= 0xFFFFFFFE ? static_cast<std::uint32_t>(count) : 1;
}

std::string record_date_text(std::uint32_t stamp, text::Language language) {
    if (stamp == 0) return "\x7F\x7F/\x7F\x7F/\x7F\x7F";
    static constexpr std::array<std::uint32_t, 12> kLeap = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    static constexpr std::array<std::uint32_t, 12> kCommon = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    static constexpr std::array<std::uint32_t, 4> kYearStarts = {0, 366, 731, 1096};
    const std::uint32_t days = stamp / 86400;
    // A cycle is one leap year and three common years, 366 + 3 × 365 = 1461 days, with the leap
    // year first because 2000 was one.
    const std::uint32_t cycle = days / 1461;
    std::uint32_t day = days % 1461;
    const std::uint32_t in_cycle = day < 366 ? 0 : day < 731 ? 1 : day < 1096 ? 2 : 3;
    const std::uint32_t year = 4 * cycle + in_cycle;
    day -= kYearStarts[in_cycle];
    const auto& starts = in_cycle == 0 ? kLeap : kCommon;
    // The month is the last one whose first day is not after the day of the year. For 59 days the
    // year is 2000 and the leap table gives start 31, so month is 1 and the day 59 - 31 + 1 = 29:
    // "29/02/00".
    std::uint32_t month = 0;
    while (month + 1 < starts.size() && starts[month + 1] <= day) ++month;
    const std::uint32_t month_day = day - starts[month] + 1;

    std::string out;
    const auto put = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        two_digits(out, a);
        out += '/';
        two_digits(out, b);
        out += '/';
        two_digits(out, c);
    };
    if (language == text::Language::Japanese) put(year % 100, month + 1, month_day);
    else put(month_day, month + 1, year % 100);
    return out;
}

void refresh_settings(sim::CarSettings& settings, const sim::CarSettings& defaults, std::int32_t part_type) {
    for (const SettingsGroup& g : kSettingsGroups) {
        if (g.type != part_type) continue;
        for (std::size_t i = g.first; i <= g.last; ++i) settings.at(i) = defaults.at(i);
    }
}

} // namespace torv::game
