// The race command's data requests: a course's model scripts run once, the events' licence
// rules and start rows, and every course's start data.

#include "tool/cmd_race.h"

#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/number_words.h"

#include "game/course/course_file.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/mdls/script.h"
#include "game/race/flow/license_rules.h"
#include "game/race/flow/start_data.h"
#include "tool/field_run.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

// Limits the lines printed, not the scripts run: draw scripts after the 24th still run and still
// count in the totals.
constexpr std::size_t kPrintedDraws = 24;

// The name of the last named register with this number, else "r<number>".
std::string register_name(const mdls::Script& script, std::size_t index) {
    std::string name = "r" + std::to_string(index);
    for (const mdls::Script::Variable& v : script.registers)
        if (v.cell == index) name = v.name;
    return name;
}

} // namespace

// Runs every set-up script, then every tick script, then every draw script of a course section
// once, all on one shared state. What an earlier script leaves in the registers is therefore seen
// by the later ones, and changing the order of the loops can change what the draw lines show.
int race_script(Disc& disc, const Args& args) {
    const int section = int_word(args, 2, "section", 1);
    const int time = int_word(args, 3, "time", 1230);
    const std::vector<std::uint8_t> bytes = read_course(disc, args[1]);
    const course::CourseFile file = course::CourseFile::parse(bytes);
    const mdls::Script script = mdls::Script::parse(file.section(bytes, section));
    if (script.code.empty()) {
        std::printf("no script\n");
        return 0;
    }
    std::printf("%zu bytes of code, %u + %u cells, host:", script.code.size(), script.register_count,
                script.cell_count);
    for (const mdls::Script::Variable& v : script.host_values) std::printf(" %s@%u", v.name.c_str(), unsigned{v.cell});
    std::printf(", %zu named registers\n", script.registers.size());

    mdls::ScriptState state(script);
    const std::uint32_t time_cell = script.host_cell("time");
    // The time is stored as a plain integer, while deltaT below goes in as a float. A script that
    // names no such host value leaves its cell alone: the bounds test covers that here, the test
    // against 0xFFFFFFFF does so for deltaT.
    if (time_cell < state.host.size()) state.host[time_cell] = static_cast<std::uint32_t>(time);
    const std::uint32_t delta_cell = script.host_cell("deltaT");
    if (delta_cell != 0xFFFFFFFFu) state.set_host_f(delta_cell, 1.0f / 60.0f);
    // Stands in for the host's functions: whichever number and arguments a script passes, it gets
    // 1000 back, so runs are repeatable.
    const mdls::HostFunction host = [](std::uint16_t, std::span<const std::uint32_t>) { return 1000.0f; };

    std::size_t setups = 0, ticks = 0, draws = 0, stopped = 0;
    for (const mdls::Script::Entries& e : script.entries) {
        // A negative entry means the model has no script of this kind; it is neither run nor
        // counted. The tick and draw loops use the same rule.
        if (e.setup < 0) continue;
        ++setups;
        if (!mdls::run_script(script, e.setup, state, host)) ++stopped;
    }
    for (const mdls::Script::Entries& e : script.entries) {
        if (e.tick < 0) continue;
        ++ticks;
        if (!mdls::run_script(script, e.tick, state, host)) ++stopped;
    }
    for (std::size_t m = 0; m < script.entries.size(); ++m) {
        const std::int32_t entry = script.entries[m].draw;
        if (entry < 0) continue;
        // A copy, not a reference, because the run changes state.registers in place and the loop
        // below needs the old values to find the differences.
        const std::vector<std::uint32_t> before = state.registers;
        const bool done = mdls::run_script(script, entry, state, host);
        if (!done) ++stopped;
        // The increment happens even when the line is skipped, so draws ends as the full count.
        // Values 0 to 23 print, and 24 is the first that doesn't.
        if (draws++ >= kPrintedDraws) continue;
        std::printf("  model %zu:%s", m, done ? "" : " (stopped)");
        for (std::size_t r = 0; r < state.registers.size(); ++r) {
            // Prints only registers the draw script changed. One that was not there before the run
            // counts as changed, and the size test keeps the read of before within its bounds.
            if (r < before.size() && before[r] == state.registers[r]) continue;
            // Shows the cell both as a signed integer and as a float, since the cell alone doesn't
            // tell which the script meant. A cell of 0xFFFFFFFF reads as -1 in the first form.
            std::printf("  %s@%zu = %d / %g", register_name(script, r).c_str(), r,
                        static_cast<std::int32_t>(state.registers[r]), double(state.register_f(r)));
        }
        std::printf("\n");
    }
    std::printf("%zu set-up, %zu tick and %zu draw scripts run, %zu stopped\n", setups, ticks, draws, stopped);
    return stopped > 0 ? fail(std::to_string(stopped) + " of the scripts stopped before their end") : 0;
}

// Prints one row for each event whose label begins with the prefix, its columns in the order of
// the heading line. Widths in the heading and in the row format have to be changed together.
int race_license_rules(Disc& disc, const Args& args) {
    const std::string& prefix = args[1];
    db::SpecDb db = sim::ai::open_specdb(disc);
    const db::RaceEvents events(db, disc_reader(disc));
    std::printf("%-16s %-22s kind opp x41 secs x4a cones wall car  laps sect  start m  km/h  (places 1 .. 5: m, km/h)\n",
                "event", "course");
    for (const std::string& label : events.labels()) {
        if (label.rfind(prefix, 0) != 0) continue;
        const std::optional<db::RaceEvent> event = events.event(label);
        if (!event) continue;
        const race::LicenseRules rules = race::LicenseRules::from_row(event->row);
        // Events of kind 0 are left out only when everything is listed. With a prefix given they
        // are printed, so a named event always shows its row if it can be read.
        if (prefix.empty() && rules.kind == 0) continue;
        std::printf("%-16s %-22s %4d %3d %3d %4d %3d %5d %4d %4d %4d %4d", label.c_str(), event->course_label.c_str(),
                    rules.kind, rules.rivals, rules.end_style, rules.time_limit, rules.row136, rules.cone_target,
                    rules.wall_limit, rules.car_limit, static_cast<int>(event->laps), rules.extra);
        const race::RowStart start = race::RowStart::from_row(event->row);
        std::printf("  %7d  %4d ", int{start.distances[0]}, int{start.speeds[0]});
        // Starts at 1 because place 0 has its own two columns just before; the remaining places
        // follow as distance,speed pairs.
        for (std::size_t p = 1; p < race::kStartSlots; ++p) std::printf(" %d,%d", int{start.distances[p]}, int{start.speeds[p]});
        std::printf("\n");
    }
    return 0;
}

// Lists each course's start as the database gives it, then as changed by the course's .ad file if
// the disc has one. The file has to be applied second, on top of the database values; without it
// those values stand and the row ends in "(no .ad)".
int race_starts(Disc& disc, const Args&) {
    db::SpecDb db = sim::ai::open_specdb(disc);
    const FileReader read = disc_reader(disc);
    for (const db::CourseEntry& course : db.courses()) {
        race::CourseStart start = race::course_start(db, course.label);
        const std::optional<std::vector<std::uint8_t>> drivers = read("crs/" + course.label + ".ad");
        if (drivers) race::apply_drivers_file(start, *drivers);
        std::printf("%-22s %-5s kind %3d  %s  %4.0f m %3.0f km/h %3.0f m%s\n", course.label.c_str(), start.code.c_str(),
                    start.grid_kind, start.rolling ? "rolling " : "standing", double(start.rolling_metres),
                    double(start.rolling_kmh), double(start.rolling_gap), drivers ? "" : "  (no .ad)");
    }
    if (db.courses().empty()) std::printf("no courses: the car database lists none\n");
    return 0;
}

} // namespace kelvtool
