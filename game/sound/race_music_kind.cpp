/*
 * Maps a race's mode to a kind of music, and the kind to a pair of stream group names. The kind's
 * number is its row in kGroups, so the table and the enum must keep the same order.
 */
#include "game/sound/race_music_kind.h"

#include <array>

namespace kelv::audio {

namespace {

struct Groups {
    const char* start;
    const char* goal;
};

constexpr std::array<Groups, 8> kGroups{{
    {"start", "goal"},
    {"champ_start", "champ_goal"},
    {"timeattack_start", "timeattack_goal"},
    {"license_start", "license_gold"},
    {"coffee_start", "coffee_goal"},
    {"etc_start", "etc_goal"},
    {"last_start", "last_goal"},
    {"license_start", "license_gold"},
}};

const Groups& groups_of(RaceMusic kind) {
    const auto value = static_cast<std::int32_t>(kind);
    return value >= 1 && value <= 7 ? kGroups[static_cast<std::size_t>(value)] : kGroups[0];
}

} // namespace

RaceMusic race_music(std::string_view mode, std::string_view id, bool last) {
    if (mode == "license" || mode == "license_race") {
        // Only the first l from the starting point counts. In "l1c3" it is at 0 with a c at 2,
        // giving coffee; in "l0l1c" the character at 2 is another l, giving license. Testing l + 2
        // against the size keeps the read inside the id.
        const std::size_t from = id.size() < 9 ? 0 : 2;
        const std::size_t l = id.find('l', from);
        if (l != std::string_view::npos && l + 2 < id.size() && id[l + 2] == 'c') return RaceMusic::coffee;
        return RaceMusic::license;
    }
    if (mode == "mission") return RaceMusic::mission;
    if (mode == "freerun" || mode == "time_trial" || mode == "machinetest") return RaceMusic::time_attack;
    if (mode == "championship") return last ? RaceMusic::last : RaceMusic::championship;
    if (mode == "practice") return RaceMusic::etc;
    return RaceMusic::normal;
}

std::string race_start_group(RaceMusic kind) { return groups_of(kind).start; }

std::string race_goal_group(RaceMusic kind) { return groups_of(kind).goal; }

bool racing_music(RaceMusic kind) { return kind != RaceMusic::license && kind != RaceMusic::coffee; }

} // namespace kelv::audio
