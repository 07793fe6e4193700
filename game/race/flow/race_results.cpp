/*
 * Turns the raw outcome of a run into values and texts for the results pages, the log and the next
 * session. Most functions are pure rules that replace absent or out-of-range input with a fallback
 * before narrowing or formatting it. Times are integer milliseconds, and kResultNoTime marks a
 * missing one. The two movie loaders are the exception: they call the reader they are given, check
 * the bytes and parse them, and report failure as a null movie.
 */
#include "game/race/flow/race_results.h"

#include "engine/base/log.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/race_frame.h"
#include "game/race/movie/strobe_movie.h"

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <numeric>

namespace kelv::race {

std::int32_t result_kind(std::string_view sequence) {
    if (sequence == "championship") return 4;
    if (sequence == "solo_event") return 0;
    if (is_licence_sequence(sequence)) return 1;
    if (sequence == "mission") return 2;
    return 3;
}

std::int32_t result_run_kind(std::string_view sequence) {
    // Kinds other than 3 are answered here, so the tests below only split up what result_kind
    // leaves as "any other".
    if (result_kind(sequence) != 3) return 1;
    if (sequence == "freerun") return 1;
    if (sequence == "practice") return 3;
    if (sequence == "photo_drive") return 4;
    if (sequence == "machinetest") return 6;
    return 7;
}

bool is_licence_sequence(std::string_view sequence) { return sequence == "license" || sequence == "license_race"; }

int medal_level(std::int64_t t, std::int64_t gold, std::int64_t silver, std::int64_t bronze) {
    if (gold < 1 && silver < 1 && bronze < 1) return 3;
    // Targets are tried from best to worst and absent ones are skipped: with gold 60000, silver 0
    // and bronze 65000, a time of 62000 gives 2.
    if (gold >= 1 && t <= gold) return 0;
    if (silver >= 1 && t <= silver) return 1;
    if (bronze >= 1 && t <= bronze) return 2;
    return 3;
}

const char* medal_name(int level) {
    switch (level) {
    case 0: return "gold";
    case 1: return "silver";
    case 2: return "bronze";
    default: return "failed";
    }
}

std::int64_t target_time(std::int64_t quick_value, std::int64_t fallback) {
    return quick_value >= 1 && quick_value != kResultNoTime ? quick_value : fallback;
}

std::int32_t clamp_prize(std::int64_t prize) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(prize, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t top_speed_hundredths(torv::ee::F metres_per_second) {
    using namespace torv::ee;
    const F per_minute = mul(metres_per_second, from_int(60));
    const F per_hour = mul(per_minute, from_int(60));
    // Metres per hour are thousandths of a km/h, so adding 5 before dividing by 10 rounds to the
    // nearest hundredth. 50 m/s gives 180000, then 180005, then 18000.5, and truncates to 18000,
    // which is 180.00 km/h.
    const F rounded = add(per_hour, from_int(5));
    const F tenths = div(rounded, from_int(10));
    return to_int(tenths);
}

bool keeps_best_time(std::string_view sequence, std::int32_t machine_test, bool forelap) {
    if (is_licence_sequence(sequence)) return true;
    if (sequence == "machinetest") return machine_test != 3;
    return forelap && (sequence == "time_trial" || sequence == "freerun");
}

std::int32_t best_time_after(std::int64_t candidate, std::int64_t stored) {
    // Clamped only for the return value; the comparisons below use the full 64-bit stored value.
    const auto kept = static_cast<std::int32_t>(std::clamp<std::int64_t>(stored, INT32_MIN, INT32_MAX));
    if (candidate < 1 || candidate > INT32_MAX) return kept;
    // An absent stored time, either below 1 or the no-time value, gives way to any valid
    // candidate; otherwise only a strictly faster one replaces it.
    if (stored < 1 || stored == kResultNoTime || stored > candidate) return static_cast<std::int32_t>(candidate);
    return kept;
}

std::vector<menu::QuickRow> grid_rows(std::span<const menu::QuickRow> before, std::span<const GridCar> cars,
                                      std::int32_t& player_row) {
    player_row = -1;
    bool player_finished = false;
    // Needs its own pass: cars listed ahead of the player also get a time only if the player
    // finished, so this must be known before the first row is built.
    for (const GridCar& car : cars)
        if (car.car == 0) player_finished = car.finished;
    std::vector<menu::QuickRow> rows;
    rows.reserve(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const GridCar& car = cars[i];
        menu::QuickRow row;
        row.standing = -1;
        row.tire = -1;
        row.value = 0;
        row.time = kResultNoTime;
        // Matched by position, not by car: whoever now holds index i takes over the standing and
        // tyre of the old row i. Rows beyond the old grid keep -1 for both.
        if (i < before.size()) {
            row.standing = before[i].standing;
            row.tire = before[i].tire;
        }
        row.name = car.name;
        row.paint = car.paint;
        if (player_finished && car.finished && car.time_ms >= 0 && car.time_ms <= INT32_MAX)
            row.time = static_cast<std::int32_t>(car.time_ms);
        if (car.car == 0 && player_row < 0) player_row = static_cast<std::int32_t>(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// The samples must not be empty, since the median and the worst value are read from the sorted
// copy. With 200 samples the median is index 100, the 99% value index 198 and the worst index 199.
std::string timing_line(const char* what, std::span<const float> samples) {
    std::vector<float> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t count = sorted.size();
    double sum = 0;
    for (float v : sorted) sum += static_cast<double>(v);
    char text[256];
    std::snprintf(text, sizeof text, "Drive: %s over %zu frames: mean %.2f ms, median %.2f, 99%% %.2f, worst %.2f",
                  what, count, sum / static_cast<double>(count), static_cast<double>(sorted[count / 2]),
                  static_cast<double>(sorted[count * 99 / 100]), static_cast<double>(sorted.back()));
    return text;
}

} // namespace

std::vector<std::string> timing_lines(std::vector<float>& work_ms, std::vector<float>& frame_ms) {
    std::vector<std::string> lines;
    const std::size_t n = frame_ms.size();
    if (n < 10) return lines;
    // Leaves out the first frames without ever dropping more than half: 40 intervals skip 20, 100
    // skip 30. At least five frame intervals therefore remain, while the work list may be shorter
    // and is checked separately.
    const std::size_t skip = std::min<std::size_t>(n / 2, 30);
    if (work_ms.size() > skip) lines.push_back(timing_line("work per frame", std::span(work_ms).subspan(skip)));
    lines.push_back(timing_line("frame interval", std::span(frame_ms).subspan(skip)));
    // Cleared only after both lines are built, because the spans above view these vectors
    // directly.
    work_ms.clear();
    frame_ms.clear();
    return lines;
}

std::string seconds_text(std::int64_t ms, const char* sign) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld.%03lld", sign, static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string time_difference_text(std::int64_t t, std::int64_t target) {
    if (target <= 0) return {};
    // An equal time counts as not ahead and reads "+0.000"; 59500 against 60000 reads "-0.500".
    const bool ahead = t < target;
    // The difference of any two int64 values fits in uint64.
    const std::uint64_t diff = ahead ? static_cast<std::uint64_t>(target) - static_cast<std::uint64_t>(t)
                                     : static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(target);
    char text[64];
    std::snprintf(text, sizeof text, "%s%llu.%03llu", ahead ? "-" : "+", static_cast<unsigned long long>(diff / 1000),
                  static_cast<unsigned long long>(diff % 1000));
    return text;
}

std::string point_text(std::string_view word, char sign, std::int64_t points) {
    // The word is edited by search and replace, never passed to printf as a format, so other
    // percent sequences in it stay as plain text. "%c%d pt" with '+' and 30 becomes "+30 pt".
    std::string text(word.find("%d") == std::string_view::npos ? std::string_view("%c%d pt") : word);
    if (const std::size_t at = text.find("%c"); at != std::string::npos) text.replace(at, 2, 1, sign);
    if (const std::size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(points));
    return text;
}

std::string championship_code(std::string_view series, std::int64_t index) {
    if (series.size() < 2) return std::string(series);
    // Large indexes are caught before the addition, so index + 1 cannot overflow, and the number
    // always fits two digits. Index 4 turns "abc01" into "abc05".
    const std::int64_t number = index < 0 ? 1 : index >= 98 ? 99 : index + 1;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(number));
    return std::string(series.substr(0, series.size() - 2)) + digits;
}

std::int32_t next_race_laps(std::int64_t event_laps, std::int32_t setup_laps) {
    return event_laps >= 1 ? static_cast<std::int32_t>(std::min<std::int64_t>(event_laps, 99)) : setup_laps;
}

std::optional<std::vector<int>> qualify_grid(std::span<const std::int64_t> best_laps) {
    if (best_laps.empty() || best_laps[0] < 1) return std::nullopt;
    return qualify_places(best_laps);
}

std::string qualify_grid_line(std::span<const std::int64_t> best_laps, std::span<const int> places) {
    std::string line;
    for (std::size_t i = 0; i < best_laps.size(); ++i) {
        line += ' ';
        line += std::to_string(best_laps[i]);
        line += "->";
        // A car without an entry in places is shown as -1, so the two lists may differ in length.
        line += i < places.size() ? std::to_string(places[i]) : std::string("-1");
    }
    return line;
}

int quick_replay_value(std::string_view sequence, bool bvex_run, bool demo_playing, std::int64_t clock) {
    int value = bvex_run ? 2 : 1;
    // Overrides the B-Vex value too. Only "license" is tested, so "license_race" keeps 1 or 2.
    if (sequence == "license" && (demo_playing || clock < 6003)) value = 0;
    return value;
}

bool quick_fills(std::string_view sequence, bool demonstration) {
    if (sequence == "mission" || sequence == "championship" || sequence == "solo_event") return demonstration;
    return true;
}

std::shared_ptr<const StrobeMovie> load_results_movie(const MovieReader& read) {
    std::optional<std::vector<std::uint8_t>> bytes = read(kResultsMovie);
    // The fallback is read when the first file is missing or fails the strobe_file check, not when
    // it fails to parse; a parse error below ends with no movie.
    if (!bytes || !strobe_file(*bytes)) bytes = read(kResultsMovieFallback);
    if (!bytes || !strobe_file(*bytes)) return nullptr;
    try {
        return std::make_shared<const StrobeMovie>(StrobeMovie::parse(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Results: %s", e.what());
        return nullptr;
    }
}

LicenseMovie load_license_results_movie(const MovieReader& read) {
    // Unlike the ordinary loader, a parse error here moves on to the next path. The pages flag
    // compares pointers, which works because the loop walks the same constants.
    for (const char* path : {kLicenseResultsMovie, kLicenseResultsPages}) {
        const std::optional<std::vector<std::uint8_t>> bytes = read(path);
        if (!bytes || !strobe_file(*bytes)) continue;
        try {
            return {std::make_shared<const StrobeMovie>(StrobeMovie::parse(*bytes)), path == kLicenseResultsPages};
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "License results: %s", e.what());
        }
    }
    return {};
}

namespace {

int monitor_row(float y, float from) {
    const double r = std::round((static_cast<double>(y) - from) / 32.0);
    // Written as a negated test so that NaN also lands on row 0. Both limits apply before the
    // cast, so it only sees 1 to 5. From 189, a y of 270 gives 81 / 32 = 2.53 and row 3.
    if (!(r > 0)) return 0;
    return r > 5 ? 5 : static_cast<int>(r);
}

} // namespace

int monitor_chip_row(float y) { return monitor_row(y, 189); }
int monitor_sector_row(float y) { return monitor_row(y, 200); }

std::vector<SectorBar> sector_bars(const std::array<float, 4>& box, float s, float x, float y, int n) {
    std::vector<SectorBar> bars;
    if (n < 1) return bars;
    using torv::ee::F;
    const F left = torv::ee::from_host(box[0] * s);
    const F right = torv::ee::from_host(box[2] * s);
    const F whole = torv::ee::sub(right, left);
    const F count = torv::ee::from_host(static_cast<float>(n));
    const F width = torv::ee::div(whole, count);
    const float top = box[1] * s + y;
    const float bottom = box[3] * s + y;
    for (int i = 0; i < n; ++i) {
        const F index = torv::ee::from_host(static_cast<float>(i));
        // Multiplies before dividing instead of adding up widths, so rounding does not build up
        // from bar to bar. A whole of 300 with n = 3 gives offsets 0, 100 and 200.
        const F offset = torv::ee::div(torv::ee::mul(index, whole), count);
        bars.push_back({box[0] * s + x + torv::ee::to_host(offset), top, torv::ee::to_host(width), bottom - top});
    }
    return bars;
}

std::pair<float, float> canvas_point(float cx, float cy, float ch, float px, float py) {
    // The height alone sets the scale for both axes, which keeps proportions on any canvas width.
    // A height of 960 gives s = 2, so px = 100 lands 200 right of cx.
    const float s = ch / 480.0f;
    return {cx + px * s, cy + py * s};
}

} // namespace kelv::race
