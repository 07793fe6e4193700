/*
 * Runs the race simulation over a disc's courses or cars without a player and prints the measured
 * figures as text, with flags on unusual runs. cmd_sweep picks the sweep from the first word; a
 * sweep opens the car database and the program, loads a road and steps a Session, with the
 * computer drivers of ai::Field, with a LineDriver, or with both. The courses and cars sweeps
 * share drive, whose Measures and Incidents feed the flag functions and spin_places. In these runs
 * the session is built first, the cars are held at the start, and only then does measuring begin,
 * because crossing counts and lap times are compared with the state after the hold.
 */
#include "tool/command_table.h"
#include "tool/commands.h"

#include "engine/base/volume.h"
#include "game/course/course_file.h"
#include "game/course/runway_vxrw.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/grid.h"
#include "game/sim/fittings.h"
#include "game/sim/gears.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/session.h"
#include "game/sim/session_rules.h"
#include "game/sim/stock.h"
#include "tool/ai_words.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"
#include "tool/line_driver.h"
#include "tool/cmd_sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

namespace ai = kelv::sim::ai;
using kelv::race::CarInput;
using kelv::race::CarState;
using kelv::sim::Entry;
using kelv::sim::Session;
using Clock = std::chrono::steady_clock;

// Two seconds at the 60 steps a second that the time arithmetic below relies on.
constexpr int kHeldSteps = 120;
// Default of the count= word: far above the number of rows a disc gives, so it acts as no limit.
constexpr int kAllCount = 1073741824;
// Used twice: drive keeps at most this many places per car, and spin_places prints at most this
// many for the whole field.
constexpr std::size_t kMaxSpinPlaces = 8;

// sweep_courses deals these out in order and starts again when it needs more. The first one also
// decides whether the disc is taken to have the set at all.
const std::vector<std::string> kTestCars = {"lancer_evo8_gsr_03", "nsx_r_02", "civic_r_98", "integra_r_98",
                                            "impreza_wrx_sti_04", "s2000_a_99", "rx7_r_eu_93", "supra_rz_97"};
// Opponents of car 0 in pad_run, taken in turn: car 1 gets the first, car 6 the last, and car 7
// the first again.
const std::vector<std::string> kPadOpponents = {"integra_r_98", "civic_r_98", "s2000_a_99",
                                                "rx7_r_eu_93", "supra_rz_97", "lancer_evo8_gsr_03"};

// Real time, for the load, build and run columns. The steady clock does not jump when the system
// time is changed.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Simulated time, counted in steps, so lap times do not depend on how fast the machine runs.
double session_time(const Session& session) { return static_cast<double>(session.step_count) * ai::kStepSeconds; }

// Callers leave a car out of the figures once this fails, since NaN compares false with everything
// and would pass unnoticed through the maxima and thresholds.
bool finite_state(const CarState& car) {
    return std::isfinite(car.position[0]) && std::isfinite(car.position[1]) && std::isfinite(car.position[2]) &&
           std::isfinite(car.speed);
}

// A whole-number option: NaN takes the default, anything else is clamped toward zero.
int int_option(const Args& words, const std::string& name, int fallback) {
    return clamp_int(option(words, name, fallback), fallback);
}

// A phase of d seconds: trunc(d x 60) steps, none below zero; NaN takes the default.
int phase_steps(const Args& words, const std::string& name, double fallback) {
    const double seconds = option(words, name, fallback);
    // The default replaces NaN before the multiplication, so it is in seconds as well. For example
    // 2.51 gives 150 steps and -1 gives none.
    return std::max(0, clamp_int((std::isnan(seconds) ? fallback : seconds) * 60.0, 0));
}

// Text columns keep one line and their column: tabs and line breaks become spaces.
std::string column(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// The pointer belongs to text. A temporary may be passed only where the result is used within the
// same full expression, as in the printf calls below.
const char* dash_if_empty(const std::string& text) { return text.empty() ? "-" : text.c_str(); }

// The course's computer drivers with default pace, over the program the run was given (tests
// hand in their own tables, which Field::open would not read).
std::unique_ptr<ai::Field> open_drivers(Disc& disc, const std::string& course, const Session& session,
                                        const kelv::sim::Program& program, std::span<const std::size_t> cars) {
    const std::optional<kelv::course::AiData> data = ai::Field::read(disc, course);
    // Thrown rather than returned, so that the catch around a run can turn it into that run's
    // error row.
    if (!data) throw std::runtime_error("ai: no driver file crs/" + course + ".ad");
    return std::make_unique<ai::Field>(session, *data, program, cars, ai::pace_for(kelv::db::RaceEvent{}));
}

// The entry comes back even when the car could not be built, so the caller must look at built
// before using it.
Entry stock_entry(kelv::db::SpecDb& db, const kelv::sim::Program& program, const std::string& label, bool& built) {
    Entry entry;
    built = kelv::sim::stock_car(db, program, label, entry.equipment);
    return entry;
}

// The course of the course= word; without one the built-in course, or the disc's first
// course with a road when the disc lacks it (said on standard error).
std::string chosen_course(Disc& disc, const Args& words, const std::string& builtin) {
    const std::string asked = option_str(words, "course", "");
    // A course asked for by name is returned unchecked; if it does not exist, load_road reports it
    // later. The built-in course is only tested for being present.
    if (!asked.empty() || disc_reader(disc)("crs/" + builtin)) return asked.empty() ? builtin : asked;
    for (const std::string& name : course_names(disc, "")) {
        try {
            // Loading is the test itself: a course whose file does not parse or has no road throws
            // and is passed over.
            load_road(disc, name);
        } catch (const std::exception&) {
            continue;
        }
        std::fprintf(stderr, "sweep: this disc has no course %s; racing on %s (course=<course> chooses another)\n",
                     builtin.c_str(), name.c_str());
        return name;
    }
    // With no usable course the built-in name is returned all the same, so the caller's load_road
    // fails with a message that names it.
    return builtin;
}

// The disc's cars that build, in database order, for sweeps whose built-in cars it lacks.
std::vector<std::string> buildable_cars(kelv::db::SpecDb& db, const kelv::sim::Program& program, std::size_t wanted) {
    std::vector<std::string> labels;
    for (const kelv::db::CarEntry& car : db.cars()) {
        // Tested before building, so no further car is tried once enough labels are found. The
        // result may be shorter than wanted, or empty.
        if (labels.size() >= wanted) break;
        kelv::sim::Equipment equipment;
        if (kelv::sim::stock_car(db, program, car.label, equipment)) labels.push_back(car.label);
    }
    return labels;
}

// The car of the car= word; without one the built-in car, or the disc's first car that
// builds when the disc lacks it (said on standard error).
std::string chosen_car(kelv::db::SpecDb& db, const kelv::sim::Program& program, const Args& words,
                       const std::string& builtin) {
    const std::string asked = option_str(words, "car", "");
    // Returned without a trial build; the caller finds out when it builds the entry.
    if (!asked.empty()) return asked;
    kelv::sim::Equipment equipment;
    if (kelv::sim::stock_car(db, program, builtin, equipment)) return builtin;
    const std::vector<std::string> found = buildable_cars(db, program, 1);
    if (found.empty()) return builtin;
    std::fprintf(stderr, "sweep: this disc has no car %s; driving %s (car=<car label> chooses another)\n",
                 builtin.c_str(), found.front().c_str());
    return found.front();
}

// sweep courses.
int sweep_courses(Disc& disc, const Args& words) {
    const int cars = std::clamp(int_option(words, "cars", 4), 1, 16);
    const int laps = std::max(1, int_option(words, "laps", 1));
    const int from = int_option(words, "from", 0);
    const int count = int_option(words, "count", kAllCount);
    const std::string filter = filter_word(words);

    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::sim::Program program = ai::load_run_program(disc);
    std::map<std::string, std::string> names;
    for (const kelv::db::CourseEntry& c : db.courses()) names[c.label] = c.name;

    std::vector<std::string> field = kTestCars;
    {
        kelv::sim::Equipment equipment;
        // One trial build decides for the whole list: if the first test car builds, the others are
        // expected to, and a failure among them ends the sweep through no_car below.
        if (!kelv::sim::stock_car(db, program, field.front(), equipment)) {
            field = buildable_cars(db, program, kTestCars.size());
            if (field.empty()) return fail("no car of this disc's car database can be built");
            std::fprintf(stderr, "sweep: this disc lacks the test cars; racing %zu of its own, from %s\n",
                         field.size(), field.front().c_str());
        }
    }
    std::vector<Entry> entries;
    for (int i = 0; i < cars; ++i) {
        // With eight labels and cars=10, entries 8 and 9 use labels 0 and 1 again.
        const std::string& label = field[static_cast<std::size_t>(i) % field.size()];
        bool built = false;
        entries.push_back(stock_entry(db, program, label, built));
        // The entries are built once and reused for every course, so a failure here ends the
        // command before the table header is printed.
        if (!built) return no_car(label);
    }

    std::vector<std::string> courses = course_names(disc, filter);
    // Sorting makes the index independent of the listing order, so that from= means the same
    // course from one run to the next with the same filter.
    std::sort(courses.begin(), courses.end());

    std::printf("#course\tname\tload_ms\trun_ms\tlap_m\tsim_s\tfinished\tbest_s\tworst_s\ttop_kmh\tstuck_s\twalls\t"
                "car_hits\tspins\toff_road\tflags\tspins_at_m\terror\n");
    std::fflush(stdout);

    int run = 0;
    for (std::size_t i = 0; i < courses.size(); ++i) {
        // The index counts the filtered, sorted courses, and skipped ones do not use up count:
        // from=10 count=5 runs 10 to 14. A negative from skips nothing, and a count of 0 or less
        // leaves just the header.
        if (static_cast<long long>(i) < from) continue;
        if (run >= count) break;
        ++run;
        const std::string& label = courses[i];
        // Written before the work starts, so if a run hangs or kills the process the last such
        // line names the course and the index to pass as from=.
        std::fprintf(stderr, "start %zu %s\n", i, label.c_str());
        const Clock::time_point start = Clock::now();

        // Filled in step by step outside the try, so that the flags and the row can be produced
        // from whatever was reached before an exception.
        CourseOutcome outcome;
        outcome.laps = laps;
        outcome.cars = entries.size();
        double load_ms = 0, run_ms = 0, lap_m = 0;
        std::string error;
        try {
            const std::shared_ptr<const kelv::course::Runway> road = load_road(disc, label);
            lap_m = kelv::course::course_length(*road);
            // Here the data only tells whether the course has drivers. drive reads the file again
            // when it opens them, so that second read counts in run_ms, not in load_ms.
            const std::optional<kelv::course::AiData> data = ai::Field::read(disc, label);
            load_ms = ms_since(start);
            if (data) {
                const double budget = course_seconds(laps, lap_m);
                const Clock::time_point run_start = Clock::now();
                outcome.measures = drive(disc, db, program, label, road, entries, budget, laps, outcome.incidents);
                // Set only after drive has returned. A run that throws therefore gets ERROR
                // without NOLAP, and its figures stay zero.
                outcome.raced = true;
                run_ms = ms_since(run_start);
            } else {
                outcome.no_driver = true;
                // Nothing is raced without drivers, but building the session still shows whether
                // the course can be set up with these cars. If it throws, the row carries both
                // NODRIVER and ERROR.
                Session session(db, program, road, entries, kelv::sim::course_row(db, label), nullptr);
            }
        } catch (const std::exception& e) {
            outcome.error = true;
            error = e.what();
        }

        int finished = 0;
        double best = 0, worst = 0, top = 0, stuck = 0;
        for (const Measure& m : outcome.measures) {
            if (m.laps >= laps) ++finished;
            for (double t : m.lap_times) {
                // Zero stands for no lap yet; without that test the minimum would stay at its
                // starting value of zero.
                if (best == 0 || t < best) best = t;
                worst = std::max(worst, t);
            }
            top = std::max(top, m.top_kmh);
            // Top speed and stuck time are those of the single highest car, while the incident
            // counts below are summed over the field.
            stuck = std::max(stuck, m.stuck_s);
        }
        unsigned walls = 0, car_hits = 0, spins = 0, off_road = 0;
        for (const ai::Incidents& n : outcome.incidents) {
            walls += n.walls;
            car_hits += n.car_hits;
            spins += n.spins;
            off_road += n.off_road;
        }
        const auto name = names.find(label);
        const std::string course_name = name == names.end() ? std::string() : column(name->second);
        // The longest lap stands in the sim_s column too, as earlier outputs have it.
        std::printf("%s\t%s\t%.0f\t%.0f\t%.0f\t%.1f\t%d/%d\t%.3f\t%.3f\t%.0f\t%.1f\t%u\t%u\t%u\t%u\t%s\t%s\t%s\n",
                    column(label).c_str(), dash_if_empty(course_name), load_ms, run_ms, lap_m, worst, finished,
                    static_cast<int>(entries.size()), best, worst, top, stuck, walls, car_hits, spins, off_road,
                    flag_text(course_flags(outcome)).c_str(), spin_places(outcome.measures).c_str(),
                    dash_if_empty(column(error)));
        // Flushed after each row so that finished results survive if a later course brings the
        // process down.
        std::fflush(stdout);
    }
    return 0;
}

// sweep cars.
void sweep_cars(Disc& disc, const Args& words) {
    const std::string course = chosen_course(disc, words, "tsukuba");
    double seconds = option(words, "seconds", 40);
    if (std::isnan(seconds)) seconds = 40;
    const int from = int_option(words, "from", 0);
    const int count = int_option(words, "count", kAllCount);
    const std::string filter = filter_word(words);

    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::sim::Program program = ai::load_run_program(disc);
    // The road is loaded once and shared by the cars. A failure here leaves the function as an
    // exception before the header, unlike a failure of one car, which becomes a row.
    const std::shared_ptr<const kelv::course::Runway> road = load_road(disc, course);

    std::printf("#index\tlabel\tname\tbuild_ms\trun_ms\tmetres\ttop_kmh\tto100_s\tstuck_s\twalls\tspins\toff_road\tlaps"
                "\tflags\tspins_at_m\terror\n");
    std::fflush(stdout);

    const std::vector<kelv::db::CarEntry> cars = db.cars();
    int run = 0;
    for (std::size_t index = 0; index < cars.size() && run < count; ++index) {
        const kelv::db::CarEntry& car = cars[index];
        // The index counts the whole database, not just the matching cars as in sweep_courses.
        // With a filter that matches cars 5, 90 and 200, from=100 runs only car 200.
        if (!matches(car.label, filter) || static_cast<long long>(index) < from) continue;
        ++run;
        std::fprintf(stderr, "start %zu %s\n", index, car.label.c_str());
        const Clock::time_point start = Clock::now();
        double build_ms = 0, run_ms = 0;
        // One default Measure stands ready so that the row below can be printed even when the
        // build or the run throws.
        std::vector<Measure> measures(1);
        ai::Incidents incidents{};
        std::vector<std::string> flags;
        std::string error;
        try {
            bool built = false;
            const Entry entry = stock_entry(db, program, car.label, built);
            if (!built) throw std::runtime_error("the car cannot be built");
            build_ms = ms_since(start);
            std::vector<ai::Incidents> out;
            const Clock::time_point run_start = Clock::now();
            // A lap count of 0 switches off the early end in drive, so cars are compared over the
            // same span of simulated time however many laps they make.
            std::vector<Measure> got = drive(disc, db, program, course, road, {&entry, 1}, seconds, 0, out);
            run_ms = ms_since(run_start);
            measures[0] = got.at(0);
            incidents = out.at(0);
            flags = car_flags(measures[0], incidents);
        } catch (const std::exception& e) {
            flags.push_back("ERROR");
            error = e.what();
        }
        const Measure& m = measures[0];
        std::printf("%zu\t%s\t%s\t%.0f\t%.0f\t%.0f\t%.0f\t%.2f\t%.1f\t%u\t%u\t%u\t%d\t%s\t%s\t%s\n", index,
                    column(car.label).c_str(), dash_if_empty(column(car.name)), build_ms, run_ms, m.metres, m.top_kmh,
                    m.to100_s, m.stuck_s, incidents.walls, incidents.spins, incidents.off_road, m.laps,
                    flag_text(flags).c_str(), spin_places(measures).c_str(), dash_if_empty(column(error)));
        std::fflush(stdout);
    }
}

// One pad sweep run's figures.
struct PadRun {
    int laps = 0;
    std::string lap_s;
    double top_kmh = 0, stuck_s = 0, slide_s = 0;
    int walls = 0, car_hits = 0, shifts = 0, place = 0, spins = 0;
    std::vector<std::string> flags;
};

// Car 0 follows the LineDriver, but its input is also packed into pad bytes, and in a manual run
// this function decides its shifts. The other cars are driven by the Field. A car that cannot be
// built throws, and sweep_pad turns that into an error row.
PadRun pad_run(Disc& disc, kelv::db::SpecDb& db, const kelv::sim::Program& program, const std::string& course,
               const std::shared_ptr<const kelv::course::Runway>& road, const std::string& car, int raw_cars,
               int laps, int kind, bool automatic, bool aids) {
    PadRun r;
    // 3.
    const std::size_t cars = static_cast<std::size_t>(std::clamp(raw_cars, 1, 16));
    std::vector<Entry> entries(cars);
    if (!kelv::sim::stock_car(db, program, car, entries[0].equipment)) throw std::runtime_error("no car");
    // Box and aids are varied for car 0 alone; the opponents keep the entry defaults here and take
    // their aids from their driver parameters below.
    entries[0].pedal_choice = automatic;
    entries[0].aid_flags[0] = aids;
    entries[0].aid_flags[1] = aids;
    for (std::size_t k = 1; k < cars; ++k)
        if (!kelv::sim::stock_car(db, program, kPadOpponents[(k - 1) % kPadOpponents.size()], entries[k].equipment))
            throw std::runtime_error("no car");

    // 4.
    Session session(db, program, road, entries, kelv::sim::course_row(db, course), nullptr);
    // The list holds every car, car 0 included, so that an index into the field is the same as an
    // index into the session.
    std::vector<std::size_t> driven(cars);
    for (std::size_t i = 0; i < cars; ++i) driven[i] = i;
    const std::unique_ptr<ai::Field> field = open_drivers(disc, course, session, program, driven);
    field->set_shadow(0);
    // Starts at 1: car 0 must keep the aids chosen for this run, or the on and off rows would no
    // longer differ in what they were meant to test.
    for (std::size_t i = 1; i < cars; ++i) {
        const ai::Params& p = field->params(i);
        session.set_driver_aids(i, p.aids, p.surface_grip);
    }

    // 5.
    kelv::sim::LineDriver driver(session, 0);
    const kelv::sim::SpecFigures figures = kelv::sim::spec_figures(session.specs.at(0));
    const int gears = session.sim_cars.at(0).p.d.gears;

    // 6.
    std::vector<CarInput> inputs(cars);
    // The last argument counts down from 120 to 1 during the hold and is 0 in the race loop, so
    // the hold must not end on a different value. Car 0 keeps part throttle meanwhile.
    for (unsigned c = kHeldSteps; c >= 1; --c) {
        inputs[0] = CarInput{};
        inputs[0].throttle = 0.6f;
        field->step(session, inputs, 0, c);
    }

    // 7.
    const double lap_length = kelv::course::course_length(*road);
    // Time budget of an eighth of a second per metre, at least 300 s a lap, plus 60 s. Two laps of
    // 2000 m give 300 x 2 + 60 = 660 s, or 39600 steps; one lap of 4000 m gives 560 s, or 33600.
    const int steps = std::max(0, clamp_int((std::max(lap_length * 0.125, 300.0) * laps + 60.0) * 60.0, 0));
    // Taken after the hold, so that a change of the count before the start is not mistaken for a
    // lap.
    std::int32_t remembered = session.cars()[0].crossings;
    double previous_crossing = 0;
    int pause = 0;
    bool spinning = false;
    // Declared outside the loop because inputs[0] keeps a pointer to these bytes; a frame local to
    // the loop body would leave it dangling between steps.
    std::array<std::uint8_t, 32> frame{};
    for (int i = 1; i <= steps && r.laps < laps; ++i) {
        CarInput input = driver.drive(1, true);
        const CarState& before = session.cars()[0];
        int shift = 0;
        // Counted down before the test, so after a shift on step 100 the next one is possible on
        // step 120. This keeps the box from jumping back and forth while the engine speed settles.
        if (pause > 0) --pause;
        if (!automatic && pause == 0) {
            // Up within 300 rpm of the limit, down below 55 percent of the peak power speed. With
            // a limit of 8000 and peak power at 7000 that means above 7700 and below 3850. The
            // gear tests keep it from going past top gear or down out of first.
            if (before.engine_rpm > static_cast<float>(figures.limit_rpm - 300) && before.gear < gears) shift = 1;
            else if (before.engine_rpm < 0.55f * static_cast<float>(figures.peak_power_rpm) && before.gear >= 2) shift = -1;
            if (shift != 0) {
                ++r.shifts;
                pause = 20;
            }
        }
        frame = sweep_pad_frame(input, kind, shift);
        input.pad_bytes = frame.data();
        inputs[0] = input;
        field->step(session, inputs, 0, 0);

        const CarState& state = session.cars()[0];
        // Nothing can be measured from here on. The lap count is still short at this point, so the
        // row gets UNFINISHED as well as NAN.
        if (!finite_state(state)) {
            r.flags.push_back("NAN");
            break;
        }
        const double t = session_time(session);
        const double kmh = std::fabs(state.speed) * 3.6;
        r.top_kmh = std::max(r.top_kmh, kmh);
        // The first five seconds are left out so that pulling away from the grid does not count as
        // being stuck.
        if (kmh < 5 && t > 5) r.stuck_s += 1.0 / 60.0;
        const Session::Extra& extra = session.car_extras.at(0);
        if (extra.contact_strength > 0) {
            if (extra.contact_kind == 1) ++r.walls;
            if (extra.contact_kind == 2) ++r.car_hits;
        }
        const double vx = state.velocity[0], vz = state.velocity[2];
        const double horizontal = std::sqrt(vx * vx + vz * vz);
        // At 3 m/s or less the direction of travel is too uncertain for an angle, so slide time
        // and the spinning state are left as they are.
        if (horizontal > 3) {
            const double ux = vx / horizontal, uz = vz / horizontal;
            const double side = ux * state.side[0] + uz * state.side[2];
            const double ahead = ux * state.forward[0] + uz * state.forward[2];
            // Angle in degrees between the travel direction and the car's nose, from the x and z
            // components only: 0 is straight ahead, 90 fully sideways, 180 backwards.
            const double angle = std::fabs(std::atan2(side, ahead)) * 57.29578;
            if (angle > 15) r.slide_s += 1.0 / 60.0;
            // Two thresholds keep one spin from being counted repeatedly: after passing 80 degrees
            // the angle must fall below 30 before another counts. 85, 60, 85 is one spin; 85, 20,
            // 85 is two.
            if (angle > 80 && !spinning) {
                spinning = true;
                ++r.spins;
            }
            if (angle < 30) spinning = false;
        }
        if (state.crossings > remembered) {
            // A negative count means the start line has not been reached yet, so going from -1 to
            // 0 only starts the clock. With that at 3.0 s and the next crossing at 70.5 s, the
            // first lap is 67.500.
            if (remembered >= 0) {
                char lap[64];
                std::snprintf(lap, sizeof lap, "%s%.3f", r.lap_s.empty() ? "" : ",", t - previous_crossing);
                r.lap_s += lap;
                ++r.laps;
            }
            previous_crossing = t;
        }
        remembered = state.crossings;
    }

    // 8.
    r.place = 1;
    if (raw_cars > 1) {
        // Crossings outweigh distance as long as a lap is shorter than 1000000 m: 2 crossings and
        // 50 m give 2000050, ahead of 1 crossing and 3900 m with 1003900. A tie does not cost a
        // place.
        const auto progress = [](const CarState& c) { return c.crossings * 1000000.0 + c.distance; };
        const double own = progress(session.cars()[0]);
        for (std::size_t k = 1; k < cars; ++k)
            if (progress(session.cars()[k]) > own) ++r.place;
    }

    // 9.
    if (r.laps < laps) r.flags.push_back("UNFINISHED");
    if (r.stuck_s > 5) r.flags.push_back("STUCK");
    return r;
}

// sweep pad.
void sweep_pad(Disc& disc, const Args& words) {
    // Unlike in the other sweeps the filter word is a list of course names to load as they stand,
    // not text to look for within names.
    std::vector<std::string> courses = split(filter_word(words));
    if (courses.empty()) courses.push_back(chosen_course(disc, words, "tsukuba"));
    const int raw_cars = int_option(words, "cars", 4);
    const int laps = std::max(1, int_option(words, "laps", 2));
    const int kind = int_option(words, "kind", 2);

    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::sim::Program program = ai::load_run_program(disc);
    const std::string car = chosen_car(db, program, words, "nsx_r_02");
    std::printf("#course\tbox\taids\tlaps\tlap_s\ttop_kmh\tstuck_s\twalls\tcar_hits\tshifts\tplace\tspins\tslide_s\tflags\n");
    std::fflush(stdout);

    for (const std::string& course : courses) {
        std::shared_ptr<const kelv::course::Runway> road;
        try {
            road = load_road(disc, course);
        } catch (const std::exception& e) {
            // One row stands in for the four runs of this course. It has the same number of
            // columns as a normal row, and the message goes into the flags column.
            std::printf("%s\t-\t-\t0\t-\t0\t0.0\t0\t0\t0\t-\t0\t0.0\tERROR %s\n", column(course).c_str(),
                        column(e.what()).c_str());
            std::fflush(stdout);
            continue;
        }
        // Four rows per course, automatic before manual and aids on before off. Each run builds
        // its own session, so nothing but the road, the database and the program carries over.
        for (const bool automatic : {true, false}) {
            for (const bool aids : {true, false}) {
                PadRun r;
                try {
                    r = pad_run(disc, db, program, course, road, car, raw_cars, laps, kind, automatic, aids);
                } catch (const std::exception& e) {
                    r = PadRun{};
                    r.flags.push_back("ERROR " + column(e.what()));
                }
                std::printf("%s\t%s\t%s\t%d\t%s\t%.0f\t%.1f\t%d\t%d\t%d\t%d\t%d\t%.1f\t%s\n", column(course).c_str(),
                            automatic ? "AT" : "MT", aids ? "on" : "off", r.laps, dash_if_empty(r.lap_s), r.top_kmh,
                            r.stuck_s, r.walls, r.car_hits, r.shifts, r.place, r.spins, r.slide_s,
                            flag_text(r.flags).c_str());
                std::fflush(stdout);
            }
        }
    }
}

// The common start of the stop and wall checks: the database, program, road and one stock car.
struct OneCar {
    explicit OneCar(Disc& disc) : db(ai::open_specdb(disc)), program(ai::load_run_program(disc)) {}
    kelv::db::SpecDb db;
    kelv::sim::Program program;
    std::shared_ptr<const kelv::course::Runway> road;
    Entry entry;
};

// Null after no_car.
std::unique_ptr<OneCar> one_car(Disc& disc, const Args& words, const std::string& default_car) {
    const std::string course = chosen_course(disc, words, "tsukuba");
    auto one = std::make_unique<OneCar>(disc);
    const std::string car = chosen_car(one->db, one->program, words, default_car);
    one->road = load_road(disc, course);
    if (!kelv::sim::stock_car(one->db, one->program, car, one->entry.equipment)) {
        no_car(car);
        return nullptr;
    }
    return one;
}

// Choices such as pedal_choice and aid_flags must be set on the entry before this call, as
// sweep_stop does. No course row is passed, unlike in drive and pad_run.
std::unique_ptr<Session> one_car_session(OneCar& one) {
    return std::make_unique<Session>(one.db, one.program, one.road, std::span<const Entry>(&one.entry, 1),
                                     std::nullopt, nullptr);
}

// Runs the start hold with neutral input for cars without an ai::Field, whose step does this job
// in drive and pad_run.
void hold(Session& session) {
    const CarInput input{};
    for (int i = 0; i < kHeldSteps; ++i) session.hold_once({&input, 1});
}

// sweep stop.
int sweep_stop(Disc& disc, const Args& words) {
    std::unique_ptr<OneCar> one = one_car(disc, words, "ka_01");
    if (!one) return 1;
    const bool hold_brake = int_option(words, "hold", 1) != 0;
    one->entry.pedal_choice = int_option(words, "manual", 0) == 0;
    const bool aids = int_option(words, "aids", 1) != 0;
    one->entry.aid_flags[0] = aids;
    one->entry.aid_flags[1] = aids;
    // The defaults come to 480, 240 and 480 steps. A phase given as 0 is left out, since its loop
    // does not run.
    const int run = phase_steps(words, "run", 8), idle = phase_steps(words, "idle", 4),
              launch = phase_steps(words, "launch", 8);

    std::unique_ptr<Session> session = one_car_session(*one);
    kelv::sim::LineDriver driver(*session, 0);
    hold(*session);
    std::printf("#phase\tt_s\tgear\tkmh\tmph\trpm\treverse_req\n");

    const auto report = [&](const char* phase, int n) {
        // Four lines for each simulated second. The time restarts with every phase: step 15 prints
        // as 0.25.
        if (n % 15 != 0) return;
        const CarState& car = session->cars()[0];
        std::printf("%s\t%.2f\t%d\t%.1f\t%.1f\t%.0f\t%d\n", phase, n / 60.0, static_cast<int>(car.gear),
                    car.speed * 3.6, car.speed * 2.23694, car.engine_rpm, static_cast<int>(session->sim_cars[0].reverse_req));
    };
    for (int n = 1; n <= run; ++n) {
        const CarInput input = driver.drive(1, true);
        session->step_once({&input, 1});
        report("run", n);
    }
    int still = 0;
    for (int n = 1; n <= 1800 && still <= 30; ++n) {
        // The driver's input is kept for its remaining fields, such as steering, while both pedals
        // are overridden to force a full stop.
        CarInput input = driver.drive(0, false);
        input.throttle = 0;
        input.brake = 1;
        session->step_once({&input, 1});
        // Counts steps in a row below 0.05 m/s and falls back to 0 on a faster one. The loop ends
        // after 31 such steps, so a brief pass through zero is not taken for a stop, or after 1800
        // steps (30 s) if the car never settles.
        still = std::fabs(session->cars()[0].speed) < 0.05f ? still + 1 : 0;
        report("brake", n);
    }
    for (int n = 1; n <= idle; ++n) {
        CarInput input{};
        // hold=0 releases the brake too, which lets the same stop be compared with and without a
        // pedal held down.
        input.brake = hold_brake ? 1.0f : 0.0f;
        session->step_once({&input, 1});
        report("idle", n);
    }
    for (int n = 1; n <= launch; ++n) {
        // Steering still comes from the driver, while full throttle and no brake are forced so
        // that the launch does not depend on its pedal choice.
        CarInput input = driver.drive(1, false);
        input.throttle = 1;
        input.brake = 0;
        session->step_once({&input, 1});
        report("launch", n);
    }
    std::fflush(stdout);
    return 0;
}

// sweep grid.
void sweep_grid(Disc& disc, const Args& words) {
    const int cars = std::clamp(int_option(words, "cars", 6), 1, 16);
    const std::string filter = filter_word(words);
    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::sim::Program program = ai::load_run_program(disc);
    const std::string car = chosen_car(db, program, words, "nsx_r_02");
    std::printf("#course\tlap_m\tcars\tpast_line\tplaces_m\n");
    std::fflush(stdout);
    for (const std::string& label : course_names(disc, filter)) {
        try {
            const std::shared_ptr<const kelv::course::Runway> road = load_road(disc, label);
            std::vector<Entry> entries(static_cast<std::size_t>(cars));
            // The same car fills every place, so differences between the printed positions come
            // from the grid and not from the cars.
            for (Entry& e : entries)
                if (!kelv::sim::stock_car(db, program, car, e.equipment)) throw std::runtime_error("no car");
            Session session(db, program, road, entries, std::nullopt, nullptr);
            const std::vector<CarInput> inputs(entries.size());
            // The places are read after a single held step with neutral input; nobody drives, so
            // these are starting positions.
            session.hold_once(inputs);
            const double lap = kelv::course::course_length(*road);
            std::string places;
            int past = 0;
            for (const CarState& c : session.cars()) {
                const double d = c.distance;
                char place[64];
                // A distance in the second half of the lap is taken as lying before the line and
                // shown as negative: on a 2000 m lap, 1990 prints as -10.0 and 15 as 15.0. The
                // number after the slash is the crossing count.
                std::snprintf(place, sizeof place, "%s%.1f/%d", places.empty() ? "" : ",", d > lap * 0.5 ? d - lap : d,
                              static_cast<int>(c.crossings));
                places += place;
                // Same halfway rule as above, so past_line is the number of places printed without
                // a minus from the subtraction.
                if (d <= lap * 0.5) ++past;
            }
            std::printf("%s\t%.0f\t%zu\t%d\t%s\n", column(label).c_str(), lap, entries.size(), past, places.c_str());
        } catch (const std::exception& e) {
            std::printf("%s\t-\t-\t-\t%s\n", column(label).c_str(), column(e.what()).c_str());
        }
        std::fflush(stdout);
    }
}

// sweep wall.
int sweep_wall(Disc& disc, const Args& words) {
    std::unique_ptr<OneCar> one = one_car(disc, words, "integra_r_98");
    if (!one) return 1;
    const std::string event_label = option_str(words, "event", "");
    const int run = phase_steps(words, "run", 6), after = phase_steps(words, "after", 10);
    double steer = option(words, "steer", 1);
    // NaN is handled first because std::clamp would hand it back unchanged, and it would then
    // reach the steering input.
    steer = std::isnan(steer) ? 1.0 : std::clamp(steer, -1.0, 1.0);

    std::optional<kelv::sim::RaceRules> rules;
    if (!event_label.empty()) {
        const FileReader read = disc_reader(disc);
        const kelv::db::RaceEvents events(one->db, [read](const std::string& path) {
            // A missing file is passed on as an empty byte list, so the database's reader receives
            // a value in either case.
            return std::optional<std::vector<std::uint8_t>>(read(path).value_or(std::vector<std::uint8_t>{}));
        });
        const std::optional<kelv::db::RaceEvent> event = events.event(event_label);
        // An unknown event ends the command before a session is built, so no run is printed under
        // rules that were not applied.
        if (!event) return no_event(event_label);
        rules = kelv::sim::race_rules(event->row, one->program);
        std::printf("# %s: wall limit %d, car limit %d, penalty %d s, cap %d km/h\n", column(event_label).c_str(),
                    rules->bytes[2], rules->bytes[1], rules->bytes[3], rules->bytes[6]);
    }

    std::unique_ptr<Session> session = one_car_session(*one);
    // The rules go in before the hold and the first step, so they cover the whole run, the first
    // contact included.
    if (rules) kelv::sim::take_race_rules(*session, *rules);
    kelv::sim::LineDriver driver(*session, 0);
    hold(*session);

    for (int n = 1; n <= run; ++n) {
        const CarInput input = driver.drive(1, true);
        session->step_once({&input, 1});
    }
    bool hit = false;
    // Gives up after 1200 steps, 20 s, if nothing is touched. The recovery phase runs in that case
    // too, and the last line then says "none".
    for (int n = 1; n <= 1200 && !hit; ++n) {
        CarInput input{};
        input.steer = static_cast<float>(steer);
        input.throttle = 1;
        session->step_once({&input, 1});
        // Only the strength is looked at, not contact_kind, as the session has no second car to
        // run into.
        hit = session->car_extras[0].contact_strength > 0;
    }
    // Covers the recovery phase alone; the strength of the first touch enters only if the contact
    // lasts into that phase.
    double worst = 0;
    for (int n = 1; n <= after; ++n) {
        const CarInput input = driver.drive(1, false);
        session->step_once({&input, 1});
        worst = std::max(worst, static_cast<double>(session->car_extras[0].contact_strength));
        if (n % 30 == 0)
            std::printf("%.1f s  %.1f km/h  penalty %d s  worst contact %.2f\n", n / 60.0,
                        session->cars()[0].speed * 3.6, session->penalty_seconds(0), worst);
    }
    std::printf("# hit %s\n", hit ? "yes" : "none");
    std::fflush(stdout);
    return 0;
}

} // namespace

std::string option_str(const Args& words, const std::string& name, const std::string& fallback) {
    const std::string prefix = name + "=";
    // The first match wins: "car=a car=b" gives "a". A word such as "car=" gives an empty text
    // rather than the fallback, which chosen_car and chosen_course treat as not given.
    for (const std::string& w : words)
        if (w.rfind(prefix, 0) == 0) return w.substr(prefix.size());
    return fallback;
}

std::string filter_word(const Args& words) {
    // Word 0 is the name of the sweep, so the search starts at 1. The first word without "=" is
    // the filter, wherever it stands among the options; an empty word counts too and matches
    // everything.
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].empty() || words[i].find('=') == std::string::npos) return words[i];
    return {};
}

bool matches(const std::string& label, const std::string& filter) {
    // A plain, case-sensitive search anywhere in the label: "nsx" matches "nsx_r_02".
    return filter.empty() || label.find(filter) != std::string::npos;
}

std::vector<std::string> course_names(Disc& disc, const std::string& filter) {
    std::vector<std::string> names;
    // Names with a dot or a slash are dropped, which leaves out companions such as the .ad driver
    // files. The order is that of the lister; a caller that needs another must sort.
    for (const std::string& name : disc_lister(disc)("crs/"))
        if (name.find_first_of("./") == std::string::npos && matches(name, filter)) names.push_back(name);
    return names;
}

// Throws with a separate message for a missing file, a file of another type and a course without a
// road. Sweeps print that text in their error column, and chosen_course uses the exception to try
// the next course.
std::shared_ptr<const kelv::course::Runway> load_road(Disc& disc, const std::string& course) {
    const std::optional<std::vector<std::uint8_t>> bytes = disc_reader(disc)("crs/" + course);
    if (!bytes) throw std::runtime_error("no file crs/" + course);
    // Checked before parsing, so that parse is only given bytes that look like a course.
    if (!kelv::course::CourseFile::looks_like_course(*bytes)) throw std::runtime_error("not a course");
    const kelv::course::CourseFile file = kelv::course::CourseFile::parse(*bytes);
    std::optional<kelv::course::Runway> road = kelv::course::course_road(file, *bytes);
    if (!road) throw std::runtime_error("no road");
    return std::make_shared<const kelv::course::Runway>(std::move(*road));
}

// Races the entries with the computer drivers for the given seconds, or until the cars have done
// their laps. Measures and incidents come back in entry order. The caller's incidents are replaced
// only at the end, so they stay as they were if the run throws.
std::vector<Measure> drive(Disc& disc, kelv::db::SpecDb& db, const kelv::sim::Program& program,
                           const std::string& course, std::shared_ptr<const kelv::course::Runway> road,
                           std::span<const Entry> entries, double seconds, int laps,
                           std::vector<ai::Incidents>& incidents) {
    // 1, 2.
    Session session(db, program, std::move(road), entries, kelv::sim::course_row(db, course), nullptr);
    const std::size_t n = entries.size();
    std::vector<std::size_t> driven(n);
    for (std::size_t i = 0; i < n; ++i) driven[i] = i;
    const std::unique_ptr<ai::Field> field = open_drivers(disc, course, session, program, driven);
    for (std::size_t i = 0; i < n; ++i) {
        const ai::Params& p = field->params(i);
        // Here the aids come from the driver parameters for car 0 as well, whereas pad_run leaves
        // that car with the ones set in its entry.
        session.set_driver_aids(i, p.aids, p.surface_grip);
    }

    // 3.
    std::vector<CarInput> inputs(n);
    // No car is given an input of its own: inputs stays neutral throughout, and -1 is passed where
    // pad_run passes car 0.
    for (unsigned c = kHeldSteps; c >= 1; --c) field->step(session, inputs, -1, c);

    // 4.
    std::vector<Measure> measures(n);
    std::vector<std::int32_t> crossings(n);
    std::vector<std::uint32_t> spins(n, 0);
    std::vector<double> crossed_at(n, 0.0);
    // Read after the hold, so that only crossings made while racing are compared.
    for (std::size_t i = 0; i < n; ++i) crossings[i] = session.cars()[i].crossings;

    // 5.
    const int steps = std::max(0, clamp_int(std::isnan(seconds) ? 0.0 : seconds * 60.0, 0));
    for (int step = 0; step < steps; ++step) {
        field->step(session, inputs, -1, 0);
        const double now = session_time(session);
        std::size_t looked = 0, done = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const CarState& car = session.cars()[i];
            Measure& m = measures[i];
            // A car that is no longer finite keeps the figures it had and is not counted in
            // looked, so the others can still end the race by finishing.
            if (!finite_state(car)) {
                m.nan = true;
                continue;
            }
            ++looked;
            const double speed = std::fabs(static_cast<double>(car.speed));
            // Distance driven, summed from the absolute speed, so reversing adds to it too.
            m.metres += speed / 60.0;
            const double kmh = speed * 3.6;
            m.top_kmh = std::max(m.top_kmh, kmh);
            // A negative to100_s means 100 km/h has not been reached; once set, the time is not
            // overwritten.
            if (m.to100_s < 0 && kmh >= 100) m.to100_s = now;
            if (now > 5 && kmh < 5) m.stuck_s += 1.0 / 60.0;
            if (car.crossings > crossings[i]) {
                // As in pad_run, the crossing that leaves a negative count starts the clock and
                // gives no lap time.
                if (crossings[i] >= 0) m.lap_times.push_back(now - crossed_at[i]);
                crossed_at[i] = now;
            }
            // Follows the count downwards as well, so each later rise is measured against the
            // latest value and not against the highest.
            crossings[i] = car.crossings;
            m.laps = static_cast<std::int32_t>(m.lap_times.size());
            // The field keeps a running total, so a rise since the last look marks a new spin. Two
            // in the same step would be recorded as one place.
            const std::uint32_t spun = field->incidents(i).spins;
            if (spun > spins[i]) {
                spins[i] = spun;
                if (m.spins_at.size() < kMaxSpinPlaces) m.spins_at.push_back(clamp_int(car.distance, 0));
            }
            if (m.laps >= laps) ++done;
        }
        // Without the test on laps a run with laps = 0 would end after its first step, because 0
        // laps already satisfies the count above.
        if (laps > 0 && looked > 0 && done == looked) break;
    }

    // 6.
    incidents.clear();
    // Read after the last step, so these totals cover the whole run.
    for (std::size_t i = 0; i < n; ++i) incidents.push_back(field->incidents(i));
    return measures;
}

// Merges the cars' places and sorts them by distance: {900, 120} and {450} give "120,450,900".
// When there are more than eight, the ones farthest round the lap are left out.
std::string spin_places(std::span<const Measure> measures) {
    std::vector<std::int32_t> places;
    for (const Measure& m : measures) places.insert(places.end(), m.spins_at.begin(), m.spins_at.end());
    if (places.empty()) return "-";
    std::sort(places.begin(), places.end());
    std::string text;
    for (std::size_t i = 0; i < places.size() && i < kMaxSpinPlaces; ++i)
        text += (i ? "," : "") + std::to_string(places[i]);
    return text;
}

// Allows for an average of 5 m/s, with at least 400 s a lap, plus 60 s. One lap of 3000 m gives
// 600 + 60 = 660 s; two laps of 1000 m give 800 + 60 = 860 s.
double course_seconds(int laps, double lap_m) { return laps * std::max(lap_m / 5.0, 400.0) + 60.0; }

// Joins with single spaces, so {"NAN", "STUCK"} becomes "NAN STUCK". No flags give "-", which
// keeps the column from being empty.
std::string flag_text(const std::vector<std::string>& flags) {
    std::string text;
    for (const std::string& f : flags) text += f + " ";
    if (text.empty()) return "-";
    text.pop_back();
    return text;
}

std::vector<std::string> course_flags(const CourseOutcome& o) {
    std::vector<std::string> flags;
    int finished = 0;
    double stuck = 0;
    for (const Measure& m : o.measures) {
        // Added once per affected car, so the flag can appear several times in a row.
        if (m.nan) flags.push_back("NAN");
        if (m.laps >= o.laps) ++finished;
        stuck = std::max(stuck, m.stuck_s);
    }
    std::uint64_t spins = 0;
    for (const ai::Incidents& n : o.incidents) spins += n.spins;
    // Tied to raced, because a course without drivers or with an error has no finishers either and
    // has its own flag.
    if (o.raced && finished == 0) flags.push_back("NOLAP");
    if (stuck > 5) flags.push_back("STUCK");
    // More than two spins per car on average: with four cars, 8 spins pass and 9 are flagged. The
    // sum and the limit are 64-bit, so adding up the counters does not wrap.
    if (spins > 2 * static_cast<std::uint64_t>(o.cars)) flags.push_back("SPINS");
    if (o.no_driver) flags.push_back("NODRIVER");
    if (o.error) flags.push_back("ERROR");
    return flags;
}

std::vector<std::string> car_flags(const Measure& m, const ai::Incidents& incidents) {
    std::vector<std::string> flags;
    if (m.nan) flags.push_back("NAN");
    // STILL hides SLOW, since a car that covered less than 50 m was hardly able to reach 60 km/h.
    // A car that went 300 m at no more than 40 km/h is SLOW.
    if (m.metres < 50) flags.push_back("STILL");
    else if (m.top_kmh < 60) flags.push_back("SLOW");
    if (m.stuck_s > 5) flags.push_back("STUCK");
    if (incidents.spins >= 3) flags.push_back("SPINS");
    if (incidents.walls >= 11) flags.push_back("WALLS");
    return flags;
}

// Packs a driver's input into the 32 pad bytes pad_run attaches to car 0. A kind of 0 gives
// three-position steering, and another kind gives proportional steering.
std::array<std::uint8_t, 32> sweep_pad_frame(const CarInput& input, int kind, int shift) {
    kelv::sim::rules::PadFrame frame;
    frame.analog = kind != 0 ? 7 : 6;
    frame.steer_source = static_cast<std::uint8_t>(kind);
    frame.shift = static_cast<std::int8_t>(shift);
    // NaN becomes neutral here because neither clamping nor rounding would turn it into a usable
    // number.
    const float steer = std::isnan(input.steer) ? 0.0f : input.steer;
    if (kind != 0)
        frame.steer = static_cast<std::int16_t>(-std::lround(4096.0f * std::clamp(steer, -1.0f, 1.0f)));
    else
        frame.steer = static_cast<std::int16_t>(steer > 0.15f ? -2 : steer < -0.15f ? 2 : 0);
    const auto pedal = [](float v) {
        // Pedals are one-sided, 0 to 4096, so a negative value counts as released; 0.6 becomes
        // 2458.
        return static_cast<std::uint16_t>(std::lround(4096.0f * std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f)));
    };
    frame.accel = pedal(input.throttle);
    frame.brake = pedal(input.brake);
    std::array<std::uint8_t, 32> bytes{};
    frame.to_bytes(bytes.data());
    return bytes;
}

// The courses, stop and wall sweeps return their own exit code. The cars, pad and grid sweeps
// report failures in their rows and still give 0, so a script has to read the table. A missing or
// unknown first word ends in usage_error.
int cmd_sweep(Disc& disc, const Args& args) {
    const std::string request = args.empty() ? std::string() : args[0];
    if (request == "courses") return sweep_courses(disc, args);
    if (request == "cars") {
        sweep_cars(disc, args);
        return 0;
    }
    if (request == "pad") {
        sweep_pad(disc, args);
        return 0;
    }
    if (request == "stop") return sweep_stop(disc, args);
    if (request == "grid") {
        sweep_grid(disc, args);
        return 0;
    }
    if (request == "wall") return sweep_wall(disc, args);
    return usage_error("sweep", args);
}

} // namespace kelvtool
