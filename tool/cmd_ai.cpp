// The ai command: course runs of stock cars, an event's opponent pool and drawn grid, and
// races of that grid, each raced headless through the field run.

#include "tool/ai_reports.h"
#include "tool/ai_words.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"

#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/session/race_request.h"
#include "tool/field_run.h"
#include "game/sim/ai/opponent_equipment.h"
#include "game/sim/fittings.h"
#include "game/program/program.h"
#include "game/sim/rules/wear.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace ai = kelv::sim::ai;

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The order matters: course_cars takes cars from the front, six of the ten when no
// second word is given.
const std::vector<std::string>& default_field() {
    static const std::vector<std::string> field = {
        "_1100_standard_type11_49", "z_act_70", "n360_67", "midget2_d_type_98", "s500_63",
        "ka_01", "civic_r_98", "integra_r_98", "nsx_r_02", "lancer_evo8_gsr_03"};
    return field;
}

// The first word starting with "name=" decides. The fallback serves only when no such word exists:
// a value that is not a number reads as 0, and text after a number is ignored, so "tires=3x" gives
// 3. strtod also takes "nan" and "inf", which is why callers pass the result through clamp_int or
// a check of their own.
double option(const Args& words, const std::string& name, double fallback) {
    const std::string prefix = name + "=";
    for (const std::string& w : words) {
        if (w.rfind(prefix, 0) != 0) continue;
        const char* rest = w.c_str() + prefix.size();
        char* end = nullptr;
        const double v = std::strtod(rest, &end);
        return end == rest ? 0.0 : v;
    }
    return fallback;
}

bool flag(const Args& words, const std::string& name) {
    return std::find(words.begin(), words.end(), name) != words.end();
}

// Empty pieces are dropped, so "a,,b" gives two pieces and an empty text none. Where no comma is
// left, the end of the text stands in for it; the next start then lies past the size, which ends
// the loop.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        if (comma > from) out.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

// Converting NaN or an out-of-range double to int is undefined, so NaN is turned away first (clamp
// would let it through) and the rest is clamped before the cast. The fraction is cut toward zero:
// -2.7 gives -2.
int clamp_int(double value, int fallback) {
    if (std::isnan(value)) return fallback;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, lo, hi)));
}

// Reads as far as the digits go: "12abc" gives 12 and "abc" gives 0. strtoll stops at the limits
// of long long on overflow, and the clamp then brings the value into int, so a huge number becomes
// the largest int and does not wrap.
int leading_int(const std::string& word) {
    const char* s = word.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s) return 0;
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Minutes, an apostrophe, then seconds padded to two digits with three decimals: 65.2 gives
// 1'05.200. Infinities and NaN print as a dash.
std::string race_time(double seconds) {
    if (!std::isfinite(seconds)) return "-";
    const double whole = std::trunc(seconds / 60.0);
    char text[64];
    std::snprintf(text, sizeof text, "%d'%06.3f", static_cast<int>(whole), seconds - whole * 60.0);
    return text;
}

// Keeps the words whose place has a meaning, so options with "=" and "stock" may stand anywhere
// without shifting the laps or the seed. Other flags, such as "player", stay in and take up a
// place, which number_place and int_place allow for.
Args positional(const Args& args) {
    Args words;
    for (const std::string& w : args)
        if (w.find('=') == std::string::npos && w != "stock") words.push_back(w);
    return words;
}

// The second word is either a count or a list: digits alone take that many cars from the front of
// the default field, anything else is split at commas into labels. "3" gives the first three cars,
// "0" gives none.
std::vector<std::string> course_cars(const Args& words) {
    const auto& field = default_field();
    if (words.size() < 2) return {field.begin(), field.begin() + 6};
    const std::string& w = words[1];
    if (w.empty() || w.find_first_not_of("0123456789") != std::string::npos) return split(w);
    std::size_t n = 0;
    // Capped at the field's size after each digit, so a long row of digits cannot overflow. With
    // ten cars "25" goes to 2, then to 25, which is cut to 10.
    for (char c : w) n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), field.size());
    return {field.begin(), field.begin() + static_cast<std::ptrdiff_t>(n)};
}

namespace {

// The flags that stay positional words: one in a number's place reads as 0.
bool is_flag_word(const std::string& word) { return word == "player" || word == "rules" || word == "flag"; }

// The flag test comes before the parse, so whole_word is not handed a flag word; int_place does
// the same for int_word. When the place is not filled at all, the fallback is passed on to the
// parser.
std::int64_t number_place(const Args& words, std::size_t at, std::string_view name, std::int64_t fallback, int base) {
    if (at < words.size() && is_flag_word(words[at])) return 0;
    return whole_word(words, at, name, fallback, base);
}

int int_place(const Args& words, std::size_t at, std::string_view name, int fallback) {
    if (at < words.size() && is_flag_word(words[at])) return 0;
    return int_word(words, at, name, fallback);
}

// The requests that need a second word; alone, such a word is a course label.
bool needs_second_word(const std::string& word) {
    return word == "lines" || word == "equipment" || word == "entrant" || word == "demo" || word == "demo-run";
}

} // namespace

// Three laps when the word is left out. Zero, negative numbers and a flag word in the place all
// end as one lap.
int course_laps(const Args& words) {
    const int laps = int_place(words, 2, "laps", 3);
    return laps < 2 ? 1 : laps;
}

namespace {

// How often a run says how far it is, in seconds of the race.
constexpr double kProgressSeconds = 30;

// The rolling-start speed of the option, metres a second; NaN and infinities clamped.
float rolling_speed(const Args& words) {
    const double kmh = option(words, "rolling", 0);
    // Written as a negated comparison so that NaN, which compares false with everything, leaves
    // here along with zero and negative speeds. Above zero, 90 km/h gives 25 m/s, and infinity is
    // held at 1000 km/h.
    if (!(kmh > 0)) return 0.0f;
    return static_cast<float>(std::min(kmh, 1000.0) / 3.6);
}

void print_event(const db::RaceEvent& e) {
    std::printf("%s (row %u): course %s, %d laps, grid %d, x44 %d, time limit %d\n", e.label.c_str(), e.id,
                e.course_label.c_str(), static_cast<int>(e.laps), static_cast<int>(e.grid), static_cast<int>(e.x44),
                static_cast<int>(e.time_limit));
    std::printf("  targets");
    // Targets are divided by 1000 to get the seconds race_time expects, so 95500 prints as
    // 1'35.500; a target of 0 prints as a dash.
    for (std::uint32_t t : e.targets) std::printf(" %s", t == 0 ? "-" : race_time(t / 1000.0).c_str());
    std::printf("  prizes");
    for (std::uint16_t p : e.prizes) std::printf(" %u", static_cast<unsigned>(p));
    std::printf(" (+0x2C %d)\n", static_cast<int>(e.x2c));
    std::printf("  needs: license %d drivetrain %d aspiration %d category %d tires %d power %d PS price %d weight %d "
                "length %d country %d years %d..%d\n",
                e.license, e.drivetrain, e.aspiration, e.category, e.tires, static_cast<int>(e.power), e.price,
                e.weight, e.length, e.country, e.year_from, e.year_to);
    // The 0 after the second %d of each distance range is literal text: the upper field is stored
    // in tens of metres, so a slow_to of 5 prints as 50 m.
    std::printf("  drivers: throttle %d %d %d %d  braking %d %d %d %d  arcs %d %d %d %d  band %d mode %d slow %d%% "
                "%d..%d0 m fast %d%% %d..%d0 m\n",
                e.throttle[0], e.throttle[1], e.throttle[2], e.throttle[3], e.braking[0], e.braking[1], e.braking[2],
                e.braking[3], e.arcs[0], e.arcs[1], e.arcs[2], e.arcs[3], e.band, e.mode, e.slow_pct, e.slow_from,
                e.slow_to, e.fast_pct, e.fast_from, e.fast_to);
}

// Carries the six fields over from the menu's request type to the one grid_for takes.
// event_command sets only race_code, so the other five arrive with the defaults of RaceRequest.
ai::GridRequest grid_request(const menu::RaceRequest& r) {
    ai::GridRequest g;
    g.race_code = r.race_code;
    g.car_code = r.car_code;
    g.car_color = r.car_color;
    g.max_entry = r.max_entry;
    g.overwrite_enemy_num = r.overwrite_enemy_num;
    g.entry_cars = r.entry_cars;
    return g;
}

// Prints one line for the chosen car at each half second of race time. The time is rounded to
// sixtieths first, so small floating-point errors do not miss a mark: 1.5 s is tick 90 and prints,
// 1.25 s is tick 75 and does not. A car of -1, the value without trace=, or one past the session's
// cars prints nothing.
void trace_line(const sim::Session& session, const ai::Field& field, int car) {
    const double now = static_cast<double>(session.step_count) * ai::kStepSeconds;
    const long long ticks = std::llround(now * 60.0);
    if (ticks % 30 != 0 || car < 0 || static_cast<std::size_t>(car) >= session.cars().size()) return;
    const race::CarState& s = session.cars()[static_cast<std::size_t>(car)];
    const ai::Field::Snapshot p = field.snapshot(static_cast<std::size_t>(car));
    std::printf("%7.2f s %7.1f lap %d  %5.1f km/h  line %d next %2d mode %d status %d state %d  cur %5.1f next %5.1f  "
                "thr %.2f brk %.2f steer %+.3f off %+5.2f contact %.2f follow %d lock %.3f cmd %+.3f\n",
                now, s.distance, s.crossings, s.speed * 3.6, p.line, p.segment, p.last_kind, p.braking_state, p.recovery,
                p.last_speed * 3.6, p.next_speed * 3.6, p.pedal_out, p.brake, p.steer, p.lateral_error, p.contact,
                p.follow, p.lock_hi, p.steer_cmd);
}

// Builds every car's equipment first, then runs the field and prints one table row a car. It takes
// both word lists: places are read from the positional words, options and flags from the full
// arguments. A label that cannot be built ends the command before any race starts.
int course_run(Disc& disc, const Args& all, const Args& words) {
    const std::string& course = words[0];
    const std::vector<std::string> labels = course_cars(words);
    const int laps = course_laps(words);

    const float rolling = rolling_speed(all);
    const int tires = clamp_int(option(all, "tires", -1), -1);
    const int trace = clamp_int(option(all, "trace", -1), -1);
    std::vector<ai::FieldCar> cars(labels.size());
    {
        db::SpecDb db = ai::open_specdb(disc);
        const sim::Program program = ai::load_run_program(disc);
        const sim::FileRead read = kelvtool::disc_reader(disc);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            ai::FieldCar& car = cars[i];
            car.label = labels[i];
            if (!sim::stock_car(db, program, labels[i], car.entry.equipment)) return no_car(labels[i]);
            car.entry.start_speed = rolling;
            // The kind is narrowed to one byte for the lookup, so values outside 0 to 255 are
            // ignored and the car keeps its own tyres; -1, the value without tires=, falls among
            // them. Front and rear are looked up apart, and a negative result leaves that axle's
            // part as it was.
            if (tires >= 0 && tires <= 255) {
                const auto parts = sim::fitting_parts(read, db, car.entry.equipment.part(0));
                const auto kind = static_cast<std::uint8_t>(tires);
                const std::int64_t front = sim::fitting_part(parts, sim::kFrontTireTable, kind);
                const std::int64_t rear = sim::fitting_part(parts, sim::kRearTireTable, kind);
                if (front >= 0) car.entry.equipment.set_part(0x60, front);
                if (rear >= 0) car.entry.equipment.set_part(0x68, rear);
            }
        }
    }
    // Grid places are fixed from the order of the labels before the rotation, so the last car
    // moves to index 0 but still starts last: A, B, C with places 0, 1, 2 become C, A, B with
    // places 2, 0, 1. Rotating first would put it at the front of the grid. The empty check is
    // needed because end() - 1 does not exist for an empty list.
    if (flag(all, "player") && !cars.empty()) {
        for (std::size_t i = 0; i < cars.size(); ++i) cars[i].entry.grid_place = static_cast<std::int32_t>(i);
        std::rotate(cars.begin(), cars.end() - 1, cars.end());
    }

    // A course run has no event, so the pace comes from a default-built one.
    const ai::Pace pace = ai::pace_for(db::RaceEvent{});
    const ai::AfterStep after = ai::with_progress(
        "ai", kProgressSeconds, [trace](const sim::Session& s, const ai::Field& f) { trace_line(s, f, trace); });
    // The program passed here is a temporary that ends with this statement. bvex_control loads its
    // tables from it during the call, and the hook it returns captures those tables, not the
    // program.
    const ai::BeforeStep before = bvex_control(all, ai::load_run_program(disc));
    const ai::FieldRun run = ai::run_field(disc, course, cars, laps, pace, 0, after, before);

    for (const std::string& note : run.notes) std::printf("note: %s\n", note.c_str());
    std::printf("%s, lap %.1f m, %d laps, %.1f s run\n", run.course.c_str(), run.lap_length, laps, run.seconds);
    std::printf("%-28s %-10s %-10s %s  %5s %4s %4s %5s %5s %6s %s\n", "car", "total", "best", "laps", "top", "wall",
                "car", "spins", "off", "stuck", "lanes");
    for (const ai::CarRun& c : run.cars) {
        // Zero stands for no lap so far: the first lap time replaces it, and a car without a lap
        // prints a dash. The total is shown only for a car that finished.
        double best = 0;
        for (double t : c.lap_times)
            if (best == 0 || t < best) best = t;
        std::printf("%-28s %-10s %-10s", c.label.c_str(), c.finished ? race_time(c.total).c_str() : "-",
                    best > 0 ? race_time(best).c_str() : "-");
        for (double t : c.lap_times) std::printf(" %s", race_time(t).c_str());
        std::printf("  %5.0f %4d %4d %5d %5d %6.1f %d\n", c.top_speed * 3.6, static_cast<int>(c.incidents.walls),
                    static_cast<int>(c.incidents.car_hits), static_cast<int>(c.incidents.spins),
                    static_cast<int>(c.incidents.off_road), c.incidents.stuck_s,
                    static_cast<int>(c.incidents.line_changes));
    }
    return 0;
}

// Serves both event, which lists the event, its pool and the drawn grid, and race, which runs that
// grid. The seed sits one place later for race, because the laps come before it.
int event_command(Disc& disc, const Args& all, const Args& words, bool race) {
    const auto seed = static_cast<std::uint32_t>(number_place(words, race ? 3 : 2, "seed", 1, 0));
    const int asked_laps = race ? int_place(words, 2, "laps", 0) : 0;
    db::SpecDb db = ai::open_specdb(disc);
    const db::RaceEvents events(db, kelvtool::disc_reader(disc));
    const std::optional<db::RaceEvent> event = events.event(words[1]);
    if (!event) return no_event(words[1]);
    menu::RaceRequest request;
    request.race_code = event->label;
    // Drawn before the two commands part, with the same arguments for both, so the grid listed by
    // event and the one raced come from the same call.
    const std::vector<ai::GridEntry> grid = ai::grid_for(events, grid_request(request), seed);

    if (!race) {
        print_event(*event);
        const std::vector<db::Opponent> pool = events.pool(*event);
        std::printf("  pool of %zu:\n", pool.size());
        for (const db::Opponent& o : pool)
            std::printf("    %-36s %-30s parts %-30s settings %s paint %d\n", o.label.c_str(), o.car_label.c_str(),
                        o.parts_label.c_str(), o.param_label.c_str(), o.paint);
        std::printf("  drawn (seed %u):", seed);
        for (const ai::GridEntry& g : grid) std::printf(" %s", g.car.c_str());
        std::printf("\n");
        return 0;
    }

    const sim::Program program = ai::load_run_program(disc);
    const bool stock = flag(all, "stock");
    const float rolling = rolling_speed(all);
    std::vector<ai::FieldCar> cars;
    for (const ai::GridEntry& g : grid) {
        // A copy, so that "stock" can clear the enemy before the equipment is built while the
        // label below still shows the enemy drawn for that place.
        ai::GridEntry entry = g;
        if (stock) entry.enemy.clear();
        ai::FieldCar car;
        car.label = g.enemy.empty() ? g.car : g.enemy;
        if (!ai::entry_equipment(db, program, events, entry, car.entry.equipment))
            return fail(car.label + ", on the event's grid, cannot be built");
        car.entry.start_speed = rolling;
        cars.push_back(std::move(car));
    }
    int laps = asked_laps;
    // The event's own laps apply only when the laps word is missing; they are cut to the int range
    // before the cast. A word that is present wins even when it reads as 0, so "rules" in that
    // place gives one lap through the next line.
    if (words.size() < 3) laps = static_cast<int>(std::min<std::uint32_t>(event->laps, std::numeric_limits<int>::max()));
    if (laps < 2) laps = 1;
    print_event(*event);

    const bool rules = flag(all, "rules");
    // Byte 0x43 is index 67, so the row must hold at least 68 bytes before it is read; a shorter
    // row leaves the flag off. The flag is set on the cars here because run_field takes them as
    // they are below.
    if (rules && !cars.empty())
        for (ai::FieldCar& c : cars) c.entry.fuel_flag = event->row.size() >= 68 && event->row[0x43] != 0;
    const ai::Pace pace = ai::pace_for(*event);
    bool first = true;
    const std::vector<std::uint8_t> row = event->row;
    const ai::BeforeStep bvex = bvex_control(all, program);
    // run_field creates the session, so the wear rules can only be set from inside this hook,
    // once, on its first call. The hook captures locals by reference, which holds because
    // run_field is called within this function. It needs a row of at least 116 bytes; with a
    // shorter one the rules are not set.
    const ai::BeforeStep before = [&](sim::Session& session, ai::Field& field) {
        if (first) {
            first = false;
            if (rules && row.size() > 115) {
                // Zeroed first, so a byte that event_wear_bytes does not write reads as 0.
                std::array<std::uint8_t, 128> wear{};
                sim::rules::event_wear_bytes(row, wear);
                session.set_wear_rules(wear.data(), session.course_kind != 2 && session.course_kind != 3, program);
            }
        }
        // bvex_control returns an empty hook when there is no usable bvex= word, so it is tested
        // before the call. On the first step it runs after the wear rules are set.
        if (bvex) bvex(session, field);
    };
    const ai::FieldRun run = ai::run_field(disc, event->course_label, cars, laps, pace, 0,
                                            ai::with_progress("ai race", kProgressSeconds, {}), before);
    std::printf("%s, lap %.1f m, %d laps, %.1f s run\n", run.course.c_str(), run.lap_length, laps, run.seconds);
    for (const ai::CarRun& c : run.cars) {
        std::printf("%-28s %-10s", c.label.c_str(), c.finished ? race_time(c.total).c_str() : "-");
        for (double t : c.lap_times) std::printf(" %s", race_time(t).c_str());
        std::printf("  walls %d cars %d spins %d\n", static_cast<int>(c.incidents.walls),
                    static_cast<int>(c.incidents.car_hits), static_cast<int>(c.incidents.spins));
    }
    return 0;
}

} // namespace

// Routes on the first positional word, and a word that matches no request is taken as a course
// label. The full arguments go along to the commands that read options, since those are missing
// from the positional words.
int cmd_ai(Disc& disc, const Args& args) {
    const Args words = positional(args);
    // Must come before fits and the requests below: "demo" alone names a course here, while "demo"
    // with a second word lists demonstrations.
    if (words.size() == 1 && needs_second_word(words[0])) return course_run(disc, args, words);
    // The empty test protects words[0] below, and course_run reads that word without a check of
    // its own.
    if (words.empty() || !fits("ai", words)) return usage_error("ai", words);
    const std::string& first = words[0];
    const std::size_t n = words.size();
    if (first == "survey") return ai_survey(disc);
    if (first == "events") return ai_events(disc);
    if (first == "entrants") return ai_entrants(disc);
    // Without a third word the line is passed as -1.
    if (first == "lines" && n >= 2) return ai_lines(disc, words[1], n >= 3 ? line_number(words[2]) : -1);
    if (first == "equipment" && n >= 2) return ai_equipment(disc, words[1]);
    if (first == "entrant" && n >= 2) return ai_entrant(disc, words[1]);
    if (first == "demo" && n >= 2) return ai_demo(disc, words);
    if (first == "demo-run" && n >= 2) return ai_demo_run(disc, args, words);
    if (first == "event" || first == "race") {
        return event_command(disc, args, words, first == "race");
    }
    return course_run(disc, args, words);
}

} // namespace kelvtool
