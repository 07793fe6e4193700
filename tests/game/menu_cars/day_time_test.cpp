/*
 * Checks the menu's calendar conversions in two ways: against a separately computed model, and
 * against themselves by turning a number into a date and back. The model works in 64 bits, with
 * one function from date to number and one from number to date, both anchored on the same first
 * day of year 1. A last test compares the menu's local date with the host clock, so it depends on
 * the time zone and moment of the run.
 */
#include "game/menu_cars/day_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <ctime>

namespace kelv::test {
namespace {

// A second calendar, counted from 1 January of year 1 by whole 400-, 100-, 4- and 1-year
// runs, that the day numbers must agree with.
namespace model {

// Counts for a common year, indexed from January as 0; the functions below add the leap day
// themselves from March on.
constexpr std::array<std::int32_t, 12> kDaysBefore{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::int64_t kDayOfYearOne = 1'721'425;

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Plain division rounds toward zero, which would put month 0 in the wrong year: -1 / 12 gives 0,
// while this gives -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Month 0 of 2000 gives m = -1, so y = 1999 and index = 11, December. The day is simply added,
// whatever its size.
std::int64_t day_number(std::int32_t year, std::int32_t month, std::int32_t day) {
    const std::int64_t m = static_cast<std::int64_t>(month) - 1;
    const std::int64_t y = year + floor_div(m, 12);
    const std::int64_t index = m - 12 * floor_div(m, 12);
    const std::int64_t g = y - 1;
    return 365 * g + floor_div(g, 4) - floor_div(g, 100) + floor_div(g, 400) +
           kDaysBefore[static_cast<std::size_t>(index)] + (index >= 2 && leap(y) ? 1 : 0) + day + (kDayOfYearOne - 1);
}

menu::CalendarDate day_to_date(std::uint32_t number) {
    const std::int64_t b = static_cast<std::int64_t>(number) - kDayOfYearOne;
    const std::int64_t q400 = floor_div(b, 146'097);
    const std::int64_t c = b - 146'097 * q400;
    // The last day of a 400-year run has c = 146,096, and c / 36,524 would be 4. Held at 3, it
    // leaves f = 36,524, q4 = 24 and r = 1,460; the same cap on g then gives d = 365, 31 December
    // of the run's leap year.
    const std::int64_t h = std::min<std::int64_t>(c / 36'524, 3);
    const std::int64_t f = c - 36'524 * h;
    const std::int64_t q4 = f / 1'461;
    const std::int64_t r = f - 1'461 * q4;
    const std::int64_t g = std::min<std::int64_t>(r / 365, 3);
    const std::int64_t y = 400 * q400 + 100 * h + 4 * q4 + g + 1;
    const std::int64_t d = r - 365 * g;
    for (std::int32_t mm = 12; mm >= 2; --mm) {
        const std::int64_t start = kDaysBefore[static_cast<std::size_t>(mm - 1)] + (mm >= 3 && leap(y) ? 1 : 0);
        if (start <= d) return {static_cast<std::int32_t>(y), mm, static_cast<std::int32_t>(d - start + 1)};
    }
    return {static_cast<std::int32_t>(y), 1, static_cast<std::int32_t>(d + 1)};
}

} // namespace model

TEST(DayNumbers, AgreeWithASecondCalendarOverEveryDayOfAWideRange) {
    // Every number from 0 (4713 BC) to year 17,190, then the rest of the 32-bit range in steps.
    for (std::uint32_t n = 0; n < 8'000'000; ++n) ASSERT_EQ(menu::day_to_date(n), model::day_to_date(n)) << n;
    // The counter is 64-bit because a 32-bit one would wrap and never end the loop. The steps stop
    // 893 short of the top, so the last number is checked separately.
    for (std::uint64_t n = 8'000'000; n <= 0xFFFFFFFFull; n += 997) {
        const auto number = static_cast<std::uint32_t>(n);
        ASSERT_EQ(menu::day_to_date(number), model::day_to_date(number)) << n;
    }
    ASSERT_EQ(menu::day_to_date(0xFFFFFFFFu), model::day_to_date(0xFFFFFFFFu));
    // Months outside 1..12 move into the year; days outside a month are not normalised.
    for (std::int32_t year = -800; year <= 2800; ++year)
        for (std::int32_t month = -25; month <= 26; ++month)
            for (std::int32_t day : {-400, -1, 0, 1, 15, 28, 29, 30, 31, 32, 400})
                ASSERT_EQ(menu::day_number(year, month, day), model::day_number(year, month, day))
                    << year << "-" << month << "-" << day;
    // At these extremes, 32-bit arithmetic would overflow, for instance in INT_MIN - 1 for the
    // month or 365 times the year.
    for (std::int32_t year : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX})
        for (std::int32_t month : {INT_MIN, -13, -12, -11, 0, 1, 12, 13, 24, 25, INT_MAX})
            for (std::int32_t day : {INT_MIN, -1, 0, 1, 31, INT_MAX})
                ASSERT_EQ(menu::day_number(year, month, day), model::day_number(year, month, day))
                    << year << "-" << month << "-" << day;
}

TEST(DayNumbers, EveryNumberComesBackThroughItsDate) {
    // Whole 32-bit range in steps, around the first day of year 1 and the wrap.
    for (std::uint64_t n = 0; n <= 0xFFFFFFFFull; n += 65'537) {
        // 65,537 times 65,535 is 0xFFFFFFFF, so the steps land exactly on the last number.
        const menu::CalendarDate date = menu::day_to_date(static_cast<std::uint32_t>(n));
        ASSERT_GE(date.month, 1);
        ASSERT_LE(date.month, 12);
        ASSERT_GE(date.day, 1);
        ASSERT_LE(date.day, 31);
        ASSERT_EQ(menu::date_to_day(date.year, date.month, date.day), n) << n;
    }
    for (std::uint32_t n = 1'721'000; n < 1'722'000; ++n) {
        const menu::CalendarDate date = menu::day_to_date(n);
        ASSERT_EQ(menu::date_to_day(date.year, date.month, date.day), n) << n;
    }
    EXPECT_EQ(menu::day_number(INT_MAX, 1, 1) > 0xFFFFFFFFll, true);
    // The wide result doesn't fit 32 bits, and date_to_day must keep its low 32 bits rather than
    // clamp.
    EXPECT_EQ(menu::date_to_day(INT_MAX, 1, 1), static_cast<std::uint32_t>(menu::day_number(INT_MAX, 1, 1)));
}

TEST(DayNumbers, TheLocalDateIsTheHostsToday) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ASSERT_NE(localtime_r(&now, &parts), nullptr);
    const menu::CalendarDate today = menu::local_today();
    // Midnight may pass between the two readings.
    const menu::CalendarDate expected{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
    if (today != expected) {
        const std::time_t later = std::time(nullptr);
        ASSERT_NE(localtime_r(&later, &parts), nullptr);
    }
    // Uses parts, not expected, because the second reading may have overwritten it; a date that is
    // truly wrong still fails.
    EXPECT_EQ(today, (menu::CalendarDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday}));
}

} // namespace
} // namespace kelv::test
