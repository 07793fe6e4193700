#include "game/menu_cars/day_time.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace kelv::menu {

namespace {

constexpr std::array<std::int32_t, 12> kDaysBefore{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::int64_t kDayOfYearOne = 1'721'425;

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::string time_text(std::uint32_t t) {
    if (t >= 359'999'999u) return "--'--.---";
    char text[32];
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
    const std::int64_t y = year + floor_div(m, 12);
    const std::int64_t index = m - 12 * floor_div(m, 12);
    const std::int64_t g = y - 1;
    return 365 * g + floor_div(g, 4) - floor_div(g, 100) + floor_div(g, 400) +
           kDaysBefore[static_cast<std::size_t>(index)] + (index >= 2 && leap(y) ? 1 : 0) + day + (kDayOfYearOne - 1);
}

std::uint32_t date_to_day(std::int32_t year, std::int32_t month, std::int32_t day) {
    return static_cast<std::uint32_t>(day_number(year, month, day));
}

void day_to_date(std::uint32_t number, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
    const std::int64_t b = static_cast<std::int64_t>(number) - kDayOfYearOne;
    const std::int64_t q400 = floor_div(b, 146'097);
    const std::int64_t c = b - 146'097 * q400;
    const std::int64_t h = std::min<std::int64_t>(c / 36'524, 3);
    const std::int64_t f = c - 36'524 * h;
    const std::int64_t q4 = f / 1'461;
    const std::int64_t r = f - 1'461 * q4;
    const std::int64_t g = std::min<std::int64_t>(r / 365, 3);
    const std::int64_t y = 400 * q400 + 100 * h + 4 * q4 + g + 1;
    const std::int64_t d = r - 365 * g;
    year = static_cast<std::int32_t>(y);
    for (std::int32_t mm = 12; mm >= 2; --mm) {
        const std::int64_t start = kDaysBefore[static_cast<std::size_t>(mm - 1)] + (mm >= 3 && leap(y) ? 1 : 0);
        if (start <= d) {
            month = mm;
            day = static_cast<std::int32_t>(d - start + 1);
            return;
        }
    }
    month = 1;
    day = static_cast<std::int32_t>(d + 1);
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
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

} // namespace kelv::menu
