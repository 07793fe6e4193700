#pragma once

// The presence text of a race: a title from the race kind (or replay, demonstration, network
// race), the course after " · ", and in the second line the car with the lap and place, or the
// finish. Watched races show no lap or place. English texts, whatever the game's language.
// Pure functions; any thread.

#include "game/net/presence_text.h"

#include <cstdint>
#include <string>

namespace kelv::net {

struct RacePresence {
    std::string kind; // the race request's kind word, such as "championship"; may be empty
    bool lan = false;
    bool replay = false;
    bool demo = false;
    std::string course;
    std::string car;
    std::int32_t lap = 0;   // below 1: no lap
    std::int32_t laps = 0;  // below 1: no lap count
    std::int32_t place = 0; // below 1: no place
    std::int32_t cars = 0;
    bool finished = false;
    std::int32_t party = 0; // players of a network race
};

PresenceText race_presence(const RacePresence& race);

// "1st", "2nd", "3rd", "4th", "11th", "21st" ...
std::string ordinal(std::int32_t n);

} // namespace kelv::net
