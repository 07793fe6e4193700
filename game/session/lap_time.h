#pragma once

// A lap or race time as the race and the online lobby show it.

#include <cstdint>
#include <string>

namespace kelv::race {

// "%d'%02d.%03d", at most "999'59.999"; from 359,999,999 ms (and for negative times) the
// eight bytes 7F 27 7F 7F 2E 7F 7F 7F.
std::string format_lap_time(std::int64_t ms);

} // namespace kelv::race
