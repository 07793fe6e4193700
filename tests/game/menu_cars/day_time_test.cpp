#include "game/menu_cars/day_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>

namespace kelv::test {
namespace {

TEST(DayNumbers, EveryNumberComesBackThroughItsDate) {
    // Whole 32-bit range in steps, around the first day of year 1 and the wrap.
    for (std::uint64_t n = 0; n <= 0xFFFFFFFFull; n += 65'537) {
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
    EXPECT_EQ(today, (menu::CalendarDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday}));
}

} // namespace
} // namespace kelv::test
