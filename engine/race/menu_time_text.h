#pragma once

// Race times as the menus and result lists show them: minutes, an apostrophe, seconds, a full
// stop and milliseconds ("1'01.234"), with hours in front from one hour on ("1:00'00.000").
// The "no time" value 359,999,999 ms, negative seconds and NaN give the blank placeholder: 0x7F
// bytes (the game font's blank digit) in every digit place.

#include <string>

namespace torv::race {

std::string menu_time_text(unsigned int milliseconds);
std::string menu_time_text(double seconds);

} // namespace torv::race
