/*
 * Computes what the race monitor shows and writes it into its movie. monitor_frame turns a
 * MonitorInput into a MonitorFrame of finished texts, frame numbers and positions, using the small
 * helpers above it, and write_monitor copies that frame into the player's clips. MonitorLists is
 * the state that lasts between frames: it remembers each car's shown lap and best time, so follow
 * must size it before see is called. fill_pace writes the pace panel separately from a PaceState.
 */
#include "game/race/screen/race_monitor.h"

#include "engine/base/log.h"
#include "game/race/hud/dial_faces.h"
#include "game/session/lap_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelv::race {

// A missing file, one that strobe_file rejects and one that fails to parse all give null; only the
// parse failure is logged.
std::shared_ptr<const StrobeMovie> load_monitor_movie(const FileReader& read) {
    const std::optional<std::vector<std::uint8_t>> bytes = read(kMonitorMovie);
    if (!bytes || !strobe_file(*bytes)) return nullptr;
    try {
        return std::make_shared<const StrobeMovie>(StrobeMovie::parse(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Race monitor: %s", e.what());
        return nullptr;
    }
}

// Cuts fractions of a second and shows negative times as zero: 3725000 ms becomes 1:02'05.
std::string monitor_total(std::int64_t ms) {
    const std::int64_t t = std::max<std::int64_t>(ms, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld'%02lld", static_cast<long long>(t / 3600000),
                  static_cast<long long>(t / 60000 % 60), static_cast<long long>(t / 1000 % 60));
    return text;
}

// Counts the leader's samples from the first one at or beyond d, at 60 steps a second. The samples
// must be ascending. For 10, 20, 30 and d = 20 two samples remain, giving 2000 / 60 = 33 ms.
std::optional<std::int64_t> monitor_gap_ms(std::span<const float> leader, float d) {
    if (leader.empty()) return std::nullopt;
    const auto k = static_cast<std::int64_t>(std::lower_bound(leader.begin(), leader.end(), d) - leader.begin());
    const std::int64_t steps = std::max<std::int64_t>(static_cast<std::int64_t>(leader.size()) - k, 0);
    return steps * 1000 / 60;
}

// The same search over rows of all cars, with d taken from the car's newest distance. A row too
// short to hold the leader counts as minus infinity, which keeps the search ascending when such
// rows come first. If the leader's newest distance is below d, the gap is 0.
std::optional<std::int64_t> monitor_gap_ms(const std::vector<std::vector<float>>& steps, std::size_t leader,
                                           std::size_t car) {
    if (steps.empty() || car >= steps.back().size() || leader >= steps.back().size()) return std::nullopt;
    const float d = steps.back()[car];
    const auto value = [&](std::size_t k) {
        const std::vector<float>& row = steps[k];
        return leader < row.size() ? row[leader] : -std::numeric_limits<float>::infinity();
    };
    std::size_t lo = 0, hi = steps.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (value(mid) < d) lo = mid + 1;
        else hi = mid;
    }
    return static_cast<std::int64_t>(steps.size() - lo) * 1000 / 60;
}

// Maps a gap of 20 to 100 onto a spacing of 20 to 58, so close cars do not overlap fully and
// distant ones stay on the panel. A gap of 60 gives 0.5 * 38 + 20 = 39. NaN is tested first
// because clamp would pass it through.
float monitor_spacing(float ahead, float behind) {
    const float v = (ahead - behind - 20.0f) * 0.0125f;
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return c * 38.0f + 20.0f;
}

// Expects the leading car first and centres the row about x = 340. Two cars 60 apart are spaced
// 39, which puts them at 320.5 and 359.5; a single car sits at 340.
std::vector<float> monitor_positions(std::span<const float> distances) {
    std::vector<float> spacing;
    float width = 0;
    for (std::size_t i = 1; i < distances.size(); ++i) {
        spacing.push_back(monitor_spacing(distances[i - 1], distances[i]));
        width += spacing.back();
    }
    std::vector<float> xs;
    if (distances.empty()) return xs;
    xs.push_back((640.0f - width) * 0.5f + 20.0f);
    for (const float s : spacing) xs.push_back(xs.back() + s);
    return xs;
}

// The negated test also turns a NaN gap into an empty text. From one full lap on, whole laps are
// shown: 2500 on a lap of 1000 gives "2 LAP". Shorter gaps are rounded, so 10 becomes 33 in feet.
// The cap at 2.0e9 keeps the conversion to int in range.
std::string monitor_gap_text(float gap, float lap_length, bool miles) {
    if (!(gap > 0)) return {};
    char text[48];
    if (lap_length > 0 && lap_length <= gap) {
        const double laps = std::min(static_cast<double>(gap) / lap_length, 2.0e9);
        std::snprintf(text, sizeof text, "%d LAP", static_cast<int>(laps));
    } else {
        const double v = std::min(static_cast<double>(gap) * (miles ? 3.28084 : 1.0) + 0.5, 2.0e9);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
    }
    return text;
}

std::string tire_short_key(std::int64_t kind) {
    if (kind < 0 || kind > 12) return {};
    char key[24];
    std::snprintf(key, sizeof key, "TireShort_%02d", static_cast<int>(kind));
    return key;
}

// Each letter owns two frames, plain then watched: letter 2 uses 5 and 6. Letters outside 0 to 5
// are clamped.
int monitor_grid_frame(int letter, bool watched) { return 2 * std::min(std::max(letter, 0), 5) + 1 + (watched ? 1 : 0); }

int monitor_letter_frame(int letter) { return letter < 0 ? 1 : letter < 5 ? letter + 1 : 6; }

std::string pace_key(const PaceState& p) {
    if (p.pit_in) return "key_pitin";
    if (p.overtake) return "key_overtake";
    return "key_pace" + std::to_string(std::clamp(p.pace, 1, 5));
}

// Clips 1 to 5 light the pace level, 6 overtaking and 7 the pit call. The level stays lit beside
// the other two, although the text names only one state, with the pit call first.
void fill_pace(StrobePlayer& player, const PaceState& p, const std::function<std::string(const std::string&)>& word) {
    using Value = StrobePlayer::Value;
    const std::string key = pace_key(p);
    player.set("PACEPANEL.PACETEXT", "text", Value::of(word ? word(key) : key));
    const int level = std::clamp(p.pace, 1, 5);
    for (int i = 1; i <= 7; ++i) {
        const bool on = i <= 5 ? i == level : i == 6 ? p.overtake : p.pit_in;
        player.call("PACEPANEL.PACE" + std::to_string(i), "gotoAndStop", {Value::of(on ? 2.0 : 1.0)});
    }
}

// A different identity forgets the old race. Within one race the lists only grow, and new entries
// are 0, a lap number that see never stores.
void MonitorLists::follow(const void* identity, std::size_t cars) {
    if (identity != flow) {
        laps.clear();
        bests.clear();
        marks.clear();
        flow = identity;
    }
    if (laps.size() < cars) {
        laps.resize(cars, 0);
        bests.resize(cars, 0);
        marks.resize(cars, 0);
    }
}

// Marks are judged only when the shown lap changes, and then hold until it changes again. If 90000
// is stored and the next lap brings 89000, the mark is set; one lap later, still at 89000, it
// clears. The first sight compares with 0, so it sets no mark. A finished car shows one lap less,
// as its count has already passed the last lap.
std::int64_t MonitorLists::see(std::size_t car, std::int64_t laps_done, bool finished, std::int64_t best_ms) {
    const std::int64_t n = std::max<std::int64_t>(finished ? laps_done - 1 : laps_done, 1);
    if (car >= laps.size()) return n;
    if (n != laps[car]) {
        laps[car] = n;
        const std::int64_t b = best_ms < 1 ? kNoTimeMs : best_ms;
        marks[car] = b < bests[car] ? 1 : 0;
        bests[car] = b;
    }
    return n;
}

namespace {

// The format comes from the word table and goes straight to snprintf, so it may hold only %d and
// %%, with at most two numbers. The fallback passes this test itself, so the recursion ends after
// one call.
std::string format_with(const std::string& format, int a, int b) {
    // The HUD's lap format takes two numbers; anything else falls back to the plain form.
    std::size_t count = 0;
    for (std::size_t i = 0; i < format.size(); ++i)
        if (format[i] == '%') {
            if (i + 1 < format.size() && format[i + 1] == 'd') ++count;
            else if (i + 1 < format.size() && format[i + 1] == '%') ++i;
            else return format_with("Lap %d/%d", a, b);
        }
    if (count > 2) return format_with("Lap %d/%d", a, b);
    char text[160];
    std::snprintf(text, sizeof text, format.c_str(), a, b);
    return text;
}

} // namespace

MonitorFrame monitor_frame(const MonitorInput& in, MonitorLists& lists, const void* flow, const WordOf& word_of) {
    const auto word = [&word_of](const std::string& key) { return word_of ? word_of(key) : std::string(); };
    MonitorFrame f;
    const std::size_t n = in.cars.size();
    const std::size_t w = in.watched < n ? in.watched : 0;
    const auto letter_frame = [&](std::size_t c) { return c < n && in.cars[c].in_world ? monitor_letter_frame(in.cars[c].letter) : 1; };
    if (n > 0) f.current_car = in.cars[w].name;
    f.current_grid = letter_frame(w);
    f.total = monitor_total(in.race_ms);
    std::string format = word(in.laps > 0 ? "RaceMonitorLapFormat1" : "RaceMonitorLapFormat2");
    if (format.empty()) format = "Lap %d/%d";
    f.lap = format_with(format, in.shown_lap, in.laps);
    if (!in.speed_blank) f.speed = "x " + std::to_string(in.bvex_speed);
    lists.follow(flow, n);
    const std::size_t leader = in.order.empty() ? n : static_cast<std::size_t>(in.order[0]);
    for (std::size_t i = 0; i < 6; ++i) {
        MonitorRow& r = f.rows[i];
        // A place without a valid car keeps its default row, which write_monitor blanks. The map
        // below closes such gaps instead.
        if (i >= in.order.size() || in.order[i] >= n) continue;
        const std::size_t c = static_cast<std::size_t>(in.order[i]);
        const MonitorCar& car = in.cars[c];
        r.car = true;
        r.name = car.name;
        r.time = car.best_ms < 1 ? "--'--.---" : format_lap_time(car.best_ms);
        if (i > 0 && in.history)
            if (const auto gap = monitor_gap_ms(*in.history, leader, c)) r.diff = format_lap_time(*gap);
        r.grid_frame = letter_frame(c);
        r.row_frame = c == w ? 2 : 1;
        const std::int64_t shown = lists.see(c, car.laps_done, car.finished, car.best_ms);
        r.lap = std::to_string(shown);
        r.pit = std::to_string(car.pit_count);
        r.best = r.time;
        r.best_mark = c < lists.marks.size() && lists.marks[c] != 0;
    }
    f.map_panel = in.map_shown;
    std::vector<float> distances;
    std::vector<std::size_t> mapped;
    for (std::size_t i = 0; i < in.order.size() && mapped.size() < 6; ++i)
        if (in.order[i] < n) {
            mapped.push_back(static_cast<std::size_t>(in.order[i]));
            distances.push_back(in.cars[mapped.back()].map_distance);
        }
    f.xs = monitor_positions(distances);
    for (std::size_t j = 0; j < mapped.size(); ++j) {
        const MonitorCar& car = in.cars[mapped[j]];
        f.map_grid.push_back(monitor_grid_frame(car.in_world ? car.letter : 0, mapped[j] == w));
        f.pace_up.push_back(j > 0 && car.in_world && car.pace_up);
        if (j > 0) {
            // Gap j belongs between cars j - 1 and j, and both lists grow together, so their
            // indices match.
            f.gaps.push_back(monitor_gap_text(distances[j - 1] - distances[j], in.lap_length, in.miles));
            f.gap_xs.push_back((f.xs[j - 1] + f.xs[j]) * 0.5f);
        }
    }
    const std::string unit = word("DistanceFormat");
    // The pattern is sure to contain %s here, which the replace below relies on: "(%s)" becomes
    // "(ft)" or "(m)".
    const std::string pattern = unit.find("%s") != std::string::npos ? unit : "(%s)";
    const std::string shown_unit = in.miles ? "ft" : "m";
    f.dist_unit = pattern;
    f.dist_unit.replace(f.dist_unit.find("%s"), 2, shown_unit);
    int k = 0;
    for (const PlannedStop& s : in.plan)
        if (s.lap > 0) ++k;
    const auto short_name = [&](std::int64_t kind) {
        const std::string key = tire_short_key(kind);
        const std::string text = key.empty() ? std::string() : word(key);
        return text.empty() ? std::string("-") : text;
    };
    for (int r = 1; r <= 3; ++r) {
        auto& row = f.pit_rows[static_cast<std::size_t>(r - 1)];
        if (r > k) {
            row = {"-", "-", "-"};
            continue;
        }
        // Rows run backwards through the plan: with two stops set, row 1 shows plan[1], row 2
        // plan[0] and row 3 dashes. Since k is a count used as an index, the stops with a lap must
        // come first in the plan.
        const PlannedStop& s = in.plan[static_cast<std::size_t>(k - r)];
        row[0] = s.lap < 1 ? "-" : std::to_string(s.lap);
        row[1] = short_name(s.front);
        row[2] = short_name(s.rear);
    }
    return f;
}

void write_monitor(StrobePlayer& p, const MonitorFrame& f) {
    using Value = StrobePlayer::Value;
    const auto text = [&p](const std::string& path, const std::string& t) { p.set(path, "text", Value::of(t)); };
    const auto visible = [&p](const std::string& path, bool on) { p.set(path, "_visible", Value::boolean(on)); };
    const auto frame = [&p](const std::string& path, int n) { p.call(path, "gotoAndStop", {Value::of(static_cast<double>(n))}); };
    text("CURRENTCAR", f.current_car);
    frame("CURRENTCARGRID", f.current_grid);
    text("TOTAL", f.total);
    text("LAP", f.lap);
    text("SPEED", f.speed);
    for (std::size_t i = 0; i < 6; ++i) {
        const MonitorRow& r = f.rows[i];
        const std::string row = "BAR" + std::to_string(i + 1);
        visible(row, true);
        if (r.car) {
            visible(row + ".GRID", true);
            text(row + ".NAME", r.name);
            text(row + ".TIME", r.time);
            text(row + ".DIFF", r.diff);
            frame(row + ".GRID", r.grid_frame);
            frame(row, r.row_frame);
            text(row + ".LAP", r.lap);
            text(row + ".PIT", r.pit);
            text(row + ".BEST", r.best);
            for (const char* part : {".LAP", ".PIT", ".BEST"}) visible(row + part, true);
            visible(row + ".BESTMARK", r.best_mark);
        } else {
            // The movie keeps its values between frames, so an empty row has to be cleared or it
            // would go on showing the car that last held it.
            for (const char* part : {".NAME", ".TIME", ".DIFF"}) text(row + part, "");
            for (const char* part : {".GRID", ".ICON", ".LAP", ".PIT", ".BEST", ".BESTMARK"}) visible(row + part, false);
            frame(row, 1);
        }
    }
    visible("MAP_PANEL", f.map_panel);
    // Everything on the map is hidden first, then only the clips in use are shown again, so a
    // shrinking field leaves no stale cars or gaps behind.
    for (char c = 'A'; c <= 'F'; ++c) visible(std::string("CARPOS_") + c, false);
    for (int j = 1; j <= 5; ++j) visible("GAP" + std::to_string(j), false);
    for (std::size_t j = 0; j < f.xs.size() && j < 6; ++j) {
        const std::string clip = std::string("CARPOS_") + static_cast<char>('A' + j);
        p.set(clip, "_x", Value::of(static_cast<double>(f.xs[j])));
        visible(clip, true);
        frame(clip + ".GRID", j < f.map_grid.size() ? f.map_grid[j] : 1);
        visible(clip + ".PACEUP_MARK", j < f.pace_up.size() && f.pace_up[j]);
    }
    for (std::size_t j = 0; j < f.gaps.size() && j < 5; ++j) {
        const std::string clip = "GAP" + std::to_string(j + 1);
        text(clip + ".TEXT", f.gaps[j]);
        p.set(clip, "_x", Value::of(static_cast<double>(f.gap_xs[j])));
        visible(clip, true);
    }
    text("DISTUNIT", f.dist_unit);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::string row = "PITPANEL.PIT" + std::to_string(r + 1);
        text(row + ".LAP", f.pit_rows[r][0]);
        text(row + ".F", f.pit_rows[r][1]);
        text(row + ".R", f.pit_rows[r][2]);
    }
    visible("PITPANEL", true);
}

} // namespace kelv::race
