#pragma once

// The rules of a run's end that need no screen: what the menus' sequence makes of the result,
// the medal level against the target times, the prize and best-time bookkeeping of the quick
// work, the grid rows of the next session, the frame-timing summary of the end-of-race log,
// the results pages' time and point texts, and the next race's code and laps. Plain values;
// any thread.

#include "engine/base/ee_float.h"
#include "game/session/quick_work.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::race {

class StrobeMovie;

inline constexpr std::int32_t kResultNoTime = 359'999'999;

// The result's kind for the menus' sequence: 4 "championship", 0 "solo_event", 1 the licence
// sequences, 2 "mission", 3 any other.
std::int32_t result_kind(std::string_view sequence);
// The run kind of kind 3: 1 "freerun", 3 "practice", 4 "photo_drive", 6 "machinetest", 7 any
// other; 1 for the other kinds.
std::int32_t result_run_kind(std::string_view sequence);
bool is_licence_sequence(std::string_view sequence);

// 0 gold, 1 silver, 2 bronze, 3 none for a finished run time t; a target below 1 is absent
// and a time equal to a target earns it.
int medal_level(std::int64_t t, std::int64_t gold, std::int64_t silver, std::int64_t bronze);
// "gold", "silver", "bronze", "failed" for levels 0 to 3 (anything else "failed").
const char* medal_name(int level);
// The quick work's target time when it is at least 1 and not the no-time value, else the
// fallback.
std::int64_t target_time(std::int64_t quick_value, std::int64_t fallback);

// A prize of credits clamped to 0 .. 2,147,483,647.
std::int32_t clamp_prize(std::int64_t prize);
// The top speed (metres per second) in hundredths of km/h, rounded: (v * 60 * 60 + 5) / 10 in
// console floats, truncated to an integer.
std::int32_t top_speed_hundredths(torv::ee::F metres_per_second);
// Whether a run's best time goes into the quick work: the licence sequences, "machinetest"
// unless it is the top-speed test (3), and in the Forelap edition "time_trial" and "freerun".
bool keeps_best_time(std::string_view sequence, std::int32_t machine_test, bool forelap);
// The stored best time after a candidate (below 1: none); `stored` as read.
std::int32_t best_time_after(std::int64_t candidate, std::int64_t stored);

// One car of the finishing order, for the next session's grid rows.
struct GridCar {
    std::uint64_t car = 0; // 0: the player
    std::string name;
    std::int32_t paint = 0;
    bool finished = false;
    std::int64_t time_ms = -1;
};
// The grid rows, one per car in finishing order: standing and tyre kept from the row that
// stood at the same index before, the time only when the player and the car both finished.
// `player_row` is set to the player's row index (-1 when car 0 is absent).
std::vector<menu::QuickRow> grid_rows(std::span<const menu::QuickRow> before, std::span<const GridCar> cars,
                                      std::int32_t& player_row);

// The end-of-race log's frame timing: with at least 10 frame intervals, the lines for "work
// per frame" and "frame interval" over the samples after the first min(n / 2, 30), and both
// lists are cleared; with fewer nothing and the lists are kept. A list with no sample left
// gives no line.
std::vector<std::string> timing_lines(std::vector<float>& work_ms, std::vector<float>& frame_ms);

// "%s%lld.%03lld" of whole seconds and milliseconds: 63456 gives "63.456".
std::string seconds_text(std::int64_t ms, const char* sign = "");
// The difference of a run time to its target: empty for a target below 1, else "-" when t is
// below it and "+" otherwise, with the absolute difference.
std::string time_difference_text(std::int64_t t, std::int64_t target);
// The HUD's point word with the sign and points put in: the first "%c" takes the sign, then
// the first "%d" the points; a word without "%d" is "%c%d pt".
std::string point_text(std::string_view word, char sign, std::int64_t points);

// The championship race code: the series label's last two characters replaced by the race
// number (index + 1, clamped to 1 .. 99) as two digits; a label shorter than two characters
// stays as it is.
std::string championship_code(std::string_view series, std::int64_t index);
// The laps of the next race: the event's when at least 1 (at most 99), else the setup's.
std::int32_t next_race_laps(std::int64_t event_laps, std::int32_t setup_laps);

// The grid of a Free Qualify by the cars' best laps (car order): none when the list is empty
// or car 0 has no best lap of at least 1.
std::optional<std::vector<int>> qualify_grid(std::span<const std::int64_t> best_laps);
// The Free Qualify log line: a blank, the best lap, "->" and the grid place of each car.
std::string qualify_grid_line(std::span<const std::int64_t> best_laps, std::span<const int> places);

// The replay value handed to the quick menu after a run: 2 for a B-Vex run, else 1; a licence
// run with its demonstration playing, or left before the clock reached 6003 (1/3000 s), 0.
int quick_replay_value(std::string_view sequence, bool bvex_run, bool demo_playing, std::int64_t clock);
// Whether the quick menu fills its rows: always, except for "mission", "championship" and
// "solo_event", where only during a demonstration.
bool quick_fills(std::string_view sequence, bool demonstration);

// The results movies: the ordinary one from "menu/common/result.strb", else
// "menu/result.strb"; the licence one from "menu/US/result_license.strb", else
// "menu/result_license.strb" (the paged layout). A file missing, under 192 bytes or without
// the magic "STRB" is passed over; a parse error logs WARN "Results: %s" (the ordinary movie,
// none then) or "License results: %s" (the next path is tried).
inline constexpr const char* kResultsMovie = "menu/common/result.strb";
inline constexpr const char* kResultsMovieFallback = "menu/result.strb";
inline constexpr const char* kLicenseResultsMovie = "menu/US/result_license.strb";
inline constexpr const char* kLicenseResultsPages = "menu/result_license.strb";
using MovieReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;
std::shared_ptr<const StrobeMovie> load_results_movie(const MovieReader& read);
struct LicenseMovie {
    std::shared_ptr<const StrobeMovie> movie;
    bool pages = false; // the paged layout's file
};
LicenseMovie load_license_results_movie(const MovieReader& read);

// The race monitor's externals: the running-order row of a "chip" at design y
// (clamp(round((y - 189) / 32), 0, 5), half away from zero) and of a "sector" external
// (the same from 200).
int monitor_chip_row(float y);
int monitor_sector_row(float y);
// One sector bar of the monitor: its box in design units.
struct SectorBar {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};
// The bars of `n` sectors in the movie rectangle (left, top, right, bottom) of an external at
// (x, y) with scale s: W = right·s − left·s, w = W / n and offset i = (i·W) / n in console
// floats; none for n below 1.
std::vector<SectorBar> sector_bars(const std::array<float, 4>& box, float s, float x, float y, int n);
// The HUD canvas point of a design point (px, py) on the canvas (x, y, w, h): s = h / 480.
std::pair<float, float> canvas_point(float cx, float cy, float ch, float px, float py);

} // namespace kelv::race
