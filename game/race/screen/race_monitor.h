#pragma once

// The B-Vex race monitor and pace panel: the values the disc's monitor movie shows (the race
// time, the gaps behind the leader from the progress histories, the strip map's spacing and
// gap texts, the planned pit stops, the pace panel) and their writing into a player.
//
// The movie is "menu/common/racemonitor.strb"; a file under 192 bytes or without "STRB" is
// ignored, a parse error logs the warning "Race monitor: %s". Clips the movie lacks are
// ignored by the player.
//
// Bad input: empty or uneven histories give an unknown gap; tyre kinds outside 0 to 12 read
// "-"; cars outside the lists read as none. The gap's search is a binary search.
//
// Threads: plain values and functions; the player belongs to its caller's thread.

#include "game/race/flow/race_flow.h"
#include "game/race/flow/race_frame.h"
#include "game/race/movie/strobe_player.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {

inline constexpr const char* kMonitorMovie = "menu/common/racemonitor.strb";

std::shared_ptr<const StrobeMovie> load_monitor_movie(const FileReader& read);

// "%d:%02d'%02d": hours, minutes and seconds of a race time (below 0 as 0).
std::string monitor_total(std::int64_t ms);
// The gap behind the leader in ms: the leader's steps still to run to reach distance d (the
// first index of the ascending history not below d), 1000 / 60 ms a step; none without a
// history of the leader.
std::optional<std::int64_t> monitor_gap_ms(std::span<const float> leader, float d);
// The same over a history of rows a step: the leader's values are its column; a row lacking
// the leader reads as below every distance, and car c's distance is its value in the last row
// (none when that row lacks it).
std::optional<std::int64_t> monitor_gap_ms(const std::vector<std::vector<float>>& steps, std::size_t leader,
                                           std::size_t car);
// The strip map's spacing of two consecutive cars: 20 to 58 units.
float monitor_spacing(float ahead, float behind);
// Each car's x on the strip map, the leader first; `distances` in running order.
std::vector<float> monitor_positions(std::span<const float> distances);
// A gap in metres as the map shows it: "%d LAP" when at least a lap, else metres (or feet
// with `miles`) rounded; empty for 0 or less.
std::string monitor_gap_text(float gap, float lap_length, bool miles);
// The key of a tyre's short name ("TireShort_%02d"), empty outside 0 to 12.
std::string tire_short_key(std::int64_t kind);
// The strip map's frame of a car's grid mark: 2 * min(max(letter, 0), 5) + 1, plus 1 watched.
int monitor_grid_frame(int letter, bool watched);
// The row grid frame m(c): 1 for a negative letter, letter + 1 below 5, else 6.
int monitor_letter_frame(int letter);

struct PaceState {
    int pace = 3;        // limited to 1 to 5
    bool overtake = false;
    bool pit_in = false;
};
// "key_pitin", "key_overtake" or "key_pace" and the level.
std::string pace_key(const PaceState& pace);
// Writes the pace panel: its text (through `word`) and its seven buttons' frames.
void fill_pace(StrobePlayer& player, const PaceState& pace, const std::function<std::string(const std::string&)>& word);

// The laps and best laps seen of each car, and its new-best mark.
struct MonitorLists {
    std::vector<std::int64_t> laps;
    std::vector<std::int64_t> bests;
    std::vector<std::uint8_t> marks;
    const void* flow = nullptr;

    // Empties the lists for another flow, grows them to `cars`.
    void follow(const void* flow_identity, std::size_t cars);
    // The shown lap n of the car (laps done, less one when finished, at least 1); when it
    // differs from the lap seen, the best b (kNoTimeMs below 1) marks a new best when below
    // the best seen. Answers n.
    std::int64_t see(std::size_t car, std::int64_t laps_done, bool finished, std::int64_t best_ms);
};

// One car as the monitor reads it.
struct MonitorCar {
    std::string name;
    int letter = -1;        // the entry's letter number ('A' plus it)
    bool in_world = true;
    std::int64_t laps_done = 0;
    bool finished = false;
    std::int64_t best_ms = -1;
    float map_distance = 0; // laps done times the lap plus the distance along the lap
    int pit_count = 0;
    bool pace_up = false;
};
struct PlannedStop {
    std::int64_t lap = 0;
    std::int64_t front = -1, rear = -1;
};
struct MonitorInput {
    std::vector<MonitorCar> cars;
    std::vector<std::uint64_t> order; // car indices by place
    // Per step, every car's race distance (the race's progress history); rows may be short.
    const std::vector<std::vector<float>>* history = nullptr;
    std::size_t watched = 0;
    std::int64_t race_ms = 0;
    int shown_lap = 1;
    int laps = 0;
    int bvex_speed = 1;
    bool speed_blank = false;
    bool map_shown = true;
    float lap_length = 0;
    bool miles = false;
    std::array<PlannedStop, 3> plan{};
};
struct MonitorRow {
    bool car = false;
    std::string name, time, diff, lap, pit, best;
    int grid_frame = 1, row_frame = 1;
    bool best_mark = false;
};
struct MonitorFrame {
    std::string current_car, total, lap, speed, dist_unit;
    int current_grid = 1;
    std::array<MonitorRow, 6> rows;
    bool map_panel = true;
    std::vector<float> xs;        // the strip map's cars, in running order
    std::vector<int> map_grid;    // their grid frames
    std::vector<bool> pace_up;
    std::vector<std::string> gaps; // gap j (1 to 5) behind car j - 1
    std::vector<float> gap_xs;
    std::array<std::array<std::string, 3>, 3> pit_rows; // lap, front, rear of rows 1 to 3
};
using WordOf = std::function<std::string(const std::string&)>;
// The monitor's values of a frame; `lists` follow `flow` and are updated here.
MonitorFrame monitor_frame(const MonitorInput& in, MonitorLists& lists, const void* flow, const WordOf& word);
// Writes the frame into the monitor player's clips.
void write_monitor(StrobePlayer& player, const MonitorFrame& frame);

} // namespace kelv::race
