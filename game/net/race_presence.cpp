/*
 * Turns the plain fields of a race into two text lines and the party numbers. title_of picks the
 * title and tells whether the race is only watched; race_presence then puts the course behind that
 * title and joins car, lap and place, or the finish, through add. Course and car names pass
 * through shown first. Nothing is kept between calls.
 */
#include "game/net/race_presence.h"

#include <algorithm>
#include <string_view>

namespace kelv::net {

namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";
constexpr std::int32_t kLanPartyMax = 6;

struct Title {
    std::string_view kind;
    std::string_view text;
    bool watching;
};

constexpr Title kTitles[] = {
    {"replay", "Watching a replay", true},
    {"license", "License test", false},
    {"race_view", "Watching an event preview", true},
    {"license_race", "License test", false},
    {"mission", "Mission race", false},
    {"championship", "Championship race", false},
    {"single_race", "Arcade race", false},
    {"time_trial", "Time trial", false},
    {"freerun", "Free run", false},
    {"practice", "Practice", false},
    {"machinetest", "Machine test", false},
    {"photo_drive", "Photo Travel", false},
};

// The order of the tests decides: a network race wins over a replay, and both win over a
// demonstration, so a demo of kind "championship" is titled as watched.
Title title_of(const RacePresence& race) {
    if (race.lan) return {{}, "Multi-LAN Race", false};
    if (race.replay) return {{}, "Watching a replay", true};
    if (race.kind == "replay") return kTitles[0];
    if (race.demo) return {{}, "Watching a demonstration", true};
    for (const Title& t : kTitles)
        if (race.kind == t.kind) return t;
    return {{}, race.kind.empty() ? "Driving" : "Pistaro mode race", false};
}

std::string shown(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '`', '\'');
    return out;
}

// An empty car name leaves the state empty, so the line then starts without a separator.
void add(std::string& state, const std::string& part) {
    if (!state.empty()) state += kDot;
    state += part;
}

} // namespace

std::string ordinal(std::int32_t n) {
    // Widened before the sign change, because the lowest 32-bit value has no positive counterpart.
    const std::int64_t v = n < 0 ? -static_cast<std::int64_t>(n) : n;
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred: 112 gives "112th", 122 gives "122nd".
    if (v % 100 < 11 || v % 100 > 13) {
        switch (v % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return std::to_string(n) + suffix;
}

PresenceText race_presence(const RacePresence& race) {
    const Title title = title_of(race);
    PresenceText text;
    text.details = std::string(title.text);
    if (!race.course.empty()) text.details += std::string(kDot) + shown(race.course);
    text.state = shown(race.car);
    if (!title.watching) {
        if (race.finished) {
            add(text.state, race.cars < 2 || race.place < 1 ? std::string("Finished") : "Finished " + ordinal(race.place));
        } else {
            // The lap is capped at the lap count, so lap 4 of 3 reads "Lap 3/3".
            if (race.lap > 0) {
                if (race.laps < 1) add(text.state, "Lap " + std::to_string(race.lap));
                else add(text.state, "Lap " + std::to_string(std::min(race.lap, race.laps)) + "/" + std::to_string(race.laps));
            }
            if (race.cars > 1 && race.place > 0) add(text.state, ordinal(race.place) + " of " + std::to_string(race.cars));
        }
    }
    if (race.lan) {
        text.party_size = race.party;
        text.party_max = kLanPartyMax;
    }
    return text;
}

} // namespace kelv::net
