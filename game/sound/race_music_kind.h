#pragma once

// The kind of music a race run has, chosen from the race's mode, and the disc's stream groups
// of its start and goal jingles. A plain value; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelv::audio {

enum class RaceMusic : std::int32_t {
    normal = 0,
    championship = 1,
    time_attack = 2,
    license = 3,
    coffee = 4,
    etc = 5,
    last = 6,
    mission = 7,
};

// "license" and "license_race": coffee when the id holds an l with a c two places after it
// (searched from the id's first character under 9 characters, else from its third), else
// license; "mission"; "freerun", "time_trial", "machinetest": time_attack; "championship":
// last with `last`, else championship; "practice": etc; anything else normal.
RaceMusic race_music(std::string_view mode, std::string_view id, bool last);
// The start and goal jingles' stream groups; kinds outside 1 to 7 use "start" and "goal".
std::string race_start_group(RaceMusic kind);
std::string race_goal_group(RaceMusic kind);
// Whether racing songs play during the run: every kind but license and coffee.
bool racing_music(RaceMusic kind);

} // namespace kelv::audio
