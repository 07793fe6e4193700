/*
 * Turns dates into day numbers and back by shifting the engine's day count by one shared offset,
 * and also formats times and reads the local date.
 */
#include "game/menu_cars/day_time.h"

#include "engine/base/civil_date.h"

#include <cstdio>
#include <ctime>

namespace kelv::menu {

namespace {

// The day number of 1970-01-01, from that of 1 January of year 1.
constexpr std::int64_t kDayOfEpoch = 1'721'425 - torv::days_from_civil(1, 1, 1);

// Rounds towards minus infinity where C++ division rounds towards zero: -1 by 12 gives -1, not 0,
// which day_number needs for months below 1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::string time_text(std::uint32_t t) {
    if (t >= 359'999'999u) return "--'--.---";
    char text[32];
    // Minutes lead unpadded below an hour: 83,456 gives 1'23.456, while 3,723,004 gives
    // 1:02'03.004.
    if (t < 3'600'000u)
        std::snprintf(text, sizeof text, "%u'%02u.%03u", t / 60'000u, t / 1'000u % 60u, t % 1'000u);
    else
        std::snprintf(text, sizeof text, "%u:%02u'%02u.%03u", t / 3'600'000u, t / 60'000u % 60u, t / 1'000u % 60u,
                      t % 1'000u);
    return text;
}

std::int64_t day_number(std::int32_t year, std::int32_t month, std::int32_t day) {
    // 64-bit throughout: any 32-bit input stays exact.
    const std::int64_t m = static_cast<std::int64_t>(month) - 1;
    // Month 0 makes m -1 and so means December of the year before; month 13 means January of the
    // year after.
    const std::int64_t y = year + floor_div(m, 12);
    return torv::days_from_civil(y, m - 12 * floor_div(m, 12) + 1, day) + kDayOfEpoch;
}

std::uint32_t date_to_day(std::int32_t year, std::int32_t month, std::int32_t day) {
    return static_cast<std::uint32_t>(day_number(year, month, day));
}

void day_to_date(std::uint32_t number, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
    // Widening first lets a number below the offset become a negative day instead of wrapping.
    const torv::CivilDate date = torv::civil_from_days(static_cast<std::int64_t>(number) - kDayOfEpoch);
    year = static_cast<std::int32_t>(date.year);
    month = static_cast<std::int32_t>(date.month);
    day = static_cast<std::int32_t>(date.day);
}

CalendarDate day_to_date(std::uint32_t number) {
    CalendarDate date;
    day_to_date(number, date.year, date.month, date.day);
    return date;
}

CalendarDate local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &parts)) return {};
    // tm_year counts from 1900 and tm_mon from 0.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

} // namespace kelv::menu
