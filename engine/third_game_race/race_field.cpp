/*
 * Holds the rules for ordering cars and for starting an event: comparing standings, decoding start
 * settings from the event's raw record, and turning weight and power into grid places. Grid places
 * take two steps, a figure for each car and then a ranking of all the figures together.
 */
#include "engine/third_game_race/race_field.h"

#include "engine/base/bytes.h"
#include "engine/third_game_data/car_database.h"

#include <cstdint>
#include <limits>

namespace torv::race {

RaceField::~RaceField() = default;

// Compares key by key and returns false for equal keys, the strict ordering a standard sort needs.
bool ranks_ahead(const RaceField::Standing& first, const RaceField::Standing& second) {
    if (first.laps != second.laps) return first.laps > second.laps;
    if (first.finished != second.finished) return !first.finished;
    if (first.finished) return first.finish_time < second.finish_time;
    return first.distance > second.distance;
}

EventStart event_start(const data::Event& event) {
    EventStart start;
    start.laps = event.laps;
    start.field_size = event.field_size;
    const std::span<const std::uint8_t> record(event.record);
    // The highest byte read below is 499, so this one check covers every read.
    if (record.size() < 500) return start;
    const ByteView bytes(record.first(500));
    start.speed = static_cast<float>(bytes.u8(408));
    // The time limit byte counts minutes: 5 becomes 300 seconds.
    start.time_limit = static_cast<double>(bytes.u8(484)) * 60.0;
    start.offset = static_cast<float>(-static_cast<std::int32_t>(bytes.i16(486)));
    start.start_type = bytes.u8(499);
    switch (start.start_type) {
    case 2: start.countdown = 10.0; break;
    case 1: start.countdown = 4.0; break;
    // Only start type 0 takes its countdown from the record, in seconds; unknown types get none.
    case 0: start.countdown = static_cast<double>(bytes.u8(498)); break;
    default: start.countdown = 0; break;
    }
    return start;
}

std::int32_t vx_grid_figure(int weight, int power) {
    // Avoids dividing by zero and ranks such a car as the weakest.
    if (power < 1) return std::numeric_limits<std::int32_t>::max();
    return weight / power;
}

std::vector<int> vx_grid_places(std::span<const std::int32_t> figures) {
    const std::size_t n = figures.size();
    std::vector<int> counts(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (figures[i] == figures[j]) continue;
            // Each unequal pair adds one to the larger figure, so a count ends up as the number of
            // strictly smaller ones. Figures {5, 3, 5, 4} count {2, 0, 2, 1}, and the loop below
            // moves the second 5 up to place 3, giving {2, 0, 3, 1}.
            ++counts[figures[i] > figures[j] ? i : j];
        }
    }
    std::vector<bool> taken(n, false);
    std::vector<int> places(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        auto place = static_cast<std::size_t>(counts[i]);
        while (place < n && taken[place]) ++place;
        // Equal figures share a count and the places above it, so a free one is always there.
        if (place == n) {
            place = 0;
            while (taken[place]) ++place;
        }
        taken[place] = true;
        places[i] = static_cast<int>(place);
    }
    return places;
}

} // namespace torv::race
