#pragma once

// The calendar's day numbers, the local date and the menus' time text.
//
// Day numbers count days of the proleptic Gregorian calendar with 1 January of year 1 as
// 1,721,425 (2000-01-01 is 2,451,544; 2005-04-02, a game's first day, 2,453,462). Times are
// milliseconds; 359,999,999 or more shows as "--'--.---".
//
// Threads: plain functions; any thread (`local_today` uses `localtime_r`).

#include <cstdint>
#include <string>

namespace kelv::menu {

struct CalendarDate {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;

    bool operator==(const CalendarDate&) const = default;
};

// "--'--.---" for 359,999,999 or more, "%u:%02u'%02u.%03u" from an hour on, else
// "%u'%02u.%03u".
std::string time_text(std::uint32_t milliseconds);
// The day number of any integers, unwrapped: the month moves into the year, the day is not
// normalised.
std::int64_t day_number(std::int32_t year, std::int32_t month, std::int32_t day);
// `day_number` wrapped to 32 bits.
std::uint32_t date_to_day(std::int32_t year, std::int32_t month, std::int32_t day);
// The inverse of `date_to_day` for every 32-bit number (days before year 1 fall in year 0
// and earlier).
void day_to_date(std::uint32_t number, std::int32_t& year, std::int32_t& month, std::int32_t& day);
CalendarDate day_to_date(std::uint32_t number);
// Today in the host's local time zone (year, month 1 to 12, day); zeros when the host
// clock cannot be read.
CalendarDate local_today();

} // namespace kelv::menu
