#pragma once

// The results list shown while a race runs and when it ends: one row per place, each with a
// car and a ready text (a time, a gap to the winner or a lap count). Rows of running cars
// follow the race flow's order; a finished car's row is fixed. Each row carries a changed
// flag for the drawing side. Main thread.

#include "game/race/flow/race_flow.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

class ResultBoard {
public:
    struct Row {
        std::int32_t car = -1;
        std::string text;
        bool changed = false;
        bool done = false;
    };

    void begin(std::size_t row_count, std::int32_t player, std::string lap_word, std::string laps_word,
               bool laps_mode);
    void follow(const RaceFlow& flow);
    void finished(const RaceFlow& flow, std::span<const std::uint64_t> cars);
    void touch();
    bool take_changed(std::size_t row);

    std::vector<Row> rows;
    std::vector<bool> shown;
    std::int32_t player = 0;
    std::int32_t player_row = 0;
    bool complete = false;
    std::int64_t winner_ms = 0;
    std::int32_t winner_laps = 0;
    bool laps_mode = false;
    std::string lap_word;
    std::string laps_word;

private:
    void take(std::size_t row, std::int32_t car);
    std::string lap_text(std::int64_t count) const;
};

} // namespace kelv::race
