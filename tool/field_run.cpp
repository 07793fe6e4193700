/*
 * Races a field of computer-driven cars on one course and gathers lap times, top speeds and
 * incidents. The label form of run_field turns labels into stock cars and hands them to the
 * FieldCar form, which reads the course, builds the session and its drivers, holds or counts down
 * the start, then steps the field until all cars have finished or the step budget is spent. The
 * table override is a process-wide pointer that the loaders read at each call, so a change in
 * mid-run would mix tables. Car i has the same index in the entries, the session, the field and
 * the result.
 */
#include "tool/field_run.h"

#include "engine/base/volume.h"
#include "game/course/course_file.h"
#include "game/course/runway_vxrw.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/mod_cars/mod_cars.h"
#include "game/sim/ai/pit_stops.h"
#include "game/program/program.h"
#include "game/program/program_tables.h"
#include "game/sim/rules/start.h"
#include "game/sim/stock.h"
#include "tool/disc_access.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kelv::sim::ai {

namespace {

std::atomic<const TableSpec*> g_tables{nullptr};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("run: " + message); }

} // namespace

db::SpecDb open_specdb(Disc& disc) {
    return kelvtool::open_disc_db(disc, kelvtool::sorted_lister(disc), "american", db::standard_mod_builders());
}

Program load_run_program(Disc& disc) {
    // Read once into a local, so the null test and the dereference see the same pointer even if
    // set_run_tables is called in between.
    const TableSpec* spec = g_tables.load();
    return spec ? Program::load(disc, *spec) : Program::load(disc);
}

void set_run_tables(const TableSpec* spec) { g_tables.store(spec); }

const TableSpec* run_tables() { return g_tables.load(); }

std::unique_ptr<Session> open_run_session(Disc& disc, const std::string& course, std::span<const std::string> cars) {
    const TableSpec* spec = g_tables.load();
    return spec ? Session::open(disc, course, cars, *spec) : Session::open(disc, course, cars);
}

std::uint64_t step_budget(double seconds) {
    // 2^40 steps is far beyond any race and keeps the product exact.
    constexpr double kMaxSteps = 1099511627776.0;
    // Negated on purpose: NaN fails every comparison, so this form sends it to 0 along with zero
    // and negative times, and it never reaches the integer cast.
    if (!(seconds > 0)) return 0;
    // Clamping before the cast turns infinity into 2^40, where casting it directly would be
    // undefined. 0.5 s gives 30 steps; 0.01 s gives 0.6, which truncates to 0.
    const double steps = std::trunc(std::min(seconds * 60.0, kMaxSteps));
    return steps < 1 ? 0 : static_cast<std::uint64_t>(steps);
}

AfterStep with_progress(std::string what, double every, AfterStep then) {
    // At least 1, because the interval is a divisor in the callback: an `every` of 0 or NaN has a
    // budget of 0. An `every` of 30 gives 1800 steps.
    const std::uint64_t interval = std::max<std::uint64_t>(1, step_budget(every));
    return [what = std::move(what), interval, then = std::move(then)](const Session& session, const Field& field) {
        // 0 is a multiple of any interval, so step 0 is excluded by hand.
        if (session.step_count != 0 && session.step_count % interval == 0) {
            // Pushes out buffered standard output first, so the progress line lands after the
            // results already printed when both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %.0f s raced\n", what.c_str(), static_cast<double>(session.step_count) * kStepSeconds);
        }
        if (then) then(session, field);
    };
}

FieldRun run_field(Disc& disc, const std::string& course, const std::vector<std::string>& labels, int laps,
                   const Pace& pace, double seconds, const AfterStep& after_step) {
    std::vector<FieldCar> cars(labels.size());
    {
        // The block closes this database and these tables before the other run_field opens its
        // own.
        db::SpecDb db = open_specdb(disc);
        const Program program = load_run_program(disc);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            cars[i].label = labels[i];
            if (!stock_car(db, program, labels[i], cars[i].entry.equipment)) fail("no car " + labels[i]);
        }
    }
    return run_field(disc, course, cars, laps, pace, seconds, after_step, {});
}

FieldRun run_field(Disc& disc, const std::string& course, const std::vector<FieldCar>& cars, int laps,
                   const Pace& pace, double seconds, const AfterStep& after_step, const BeforeStep& before_step) {
    // 1.
    db::SpecDb db = open_specdb(disc);
    const Program program = load_run_program(disc);

    // 2.
    const auto bytes = kelvtool::disc_reader(disc)("crs/" + course);
    if (!bytes) fail("no course " + course);
    // Checked ahead of parse, so a file of another kind is refused with a message that names the
    // course.
    if (!course::CourseFile::looks_like_course(*bytes)) fail(course + " is not a course");
    const course::CourseFile file = course::CourseFile::parse(*bytes);
    std::optional<course::Runway> road = course::course_road(file, *bytes);
    if (!road) fail("the course " + course + " has no road");

    // 3.
    const std::size_t n = cars.size();
    std::vector<Entry> entries;
    entries.reserve(n);
    bool rolling = false;
    for (std::size_t i = 0; i < n; ++i) {
        Entry e = cars[i].entry;
        // One car with a start speed makes the whole start a rolling one: the stagger is dropped
        // below and no countdown is stepped.
        if (e.start_speed > 0) {
            rolling = true;
            // NaN marks a distance that was not given; a given one is kept. A negative grid place
            // falls back to the car's position in the list, so the third car without a place gets
            // place 2.
            if (std::isnan(e.start_distance)) {
                const auto place = e.grid_place < 0 ? static_cast<std::int32_t>(i) : e.grid_place;
                e.start_distance = static_cast<float>(
                    rules::rolling_start_distance(-400, 20, static_cast<std::int32_t>(n), place));
            }
        }
        entries.push_back(std::move(e));
    }

    // 4.
    auto runway = std::make_shared<const course::Runway>(std::move(*road));
    Session::Options options{};
    options.settle_steps = 0;
    auto session = std::make_unique<Session>(db, program, runway, entries, course_row(db, course), &options);

    // 5, 6.
    std::vector<std::size_t> driven(n);
    // The identity mapping: each session car gets a driver, and driver i steers car i. The calls
    // below rely on this when they use one index for both field and session.
    for (std::size_t i = 0; i < n; ++i) driven[i] = i;
    Pace paced = pace;
    if (rolling) paced.staggered = 0;

    // 7.
    const std::optional<course::AiData> data = Field::read(disc, course);
    if (!data) throw std::runtime_error("ai: no driver file crs/" + course + ".ad");
    auto field = std::make_unique<Field>(*session, *data, program, driven, paced);
    field->apply_start_delays(*session);
    for (std::size_t i = 0; i < n; ++i) {
        const Params& p = field->params(i);
        session->set_driver_aids(i, p.aids, p.surface_grip);
    }

    // 8.
    FieldRun run;
    run.course = course;
    run.lap_length = course::course_length(*session->runway);
    run.seconds = 0;
    run.notes = session->notes;
    run.cars.resize(n);
    for (std::size_t i = 0; i < n; ++i) run.cars[i].label = cars[i].label;

    // 9.
    std::vector<race::CarInput> inputs(n);

    // 10.
    if (rolling) {
        for (std::size_t i = 0; i < n; ++i)
            if (session->cars()[i].computer_driven != 0) field->hold_rolling(i);
    } else {
        // Counts 120 down to 1, two seconds of steps. The unsigned counter ends the loop on
        // reaching 0, before it could wrap.
        for (unsigned c = 120; c >= 1; --c) field->step(*session, inputs, -1, c);
    }

    // 11.
    if (!(seconds > 0)) seconds = std::max(static_cast<double>(run.lap_length) / 5.0, 400.0) * std::max(laps, 1) + 60;

    // 12.
    std::vector<std::int32_t> crossing(n);
    std::vector<double> lap_start(n, 0.0);
    // Taken after the countdown, so the race loop reacts to crossings made from here on.
    for (std::size_t i = 0; i < n; ++i) crossing[i] = session->cars()[i].crossings;

    const std::uint64_t budget = step_budget(seconds);
    std::unique_ptr<PitStops> pits;
    std::size_t finished = 0;
    for (std::uint64_t step = 0; step < budget; ++step) {
        if (before_step) before_step(*session, *field);
        // Decided in the first pass, after before_step has run, so a callback that changes the
        // wear or fuel settings still counts. The first car's fuel consumption stands for the
        // whole field.
        if (step == 0 && program.full_game && !program.forelap &&
            (session->wear_on || (!session->extras.empty() && torv::ee::to_host(session->extras[0].drive.fuel.consumption) > 0)))
            pits = std::make_unique<PitStops>(*field, program, n, session_pit_hooks(*session),
                                              PitRace{static_cast<std::uint32_t>(std::max(laps, 0)), 1, 0, 1, 20, 0});
        // Must precede the step, which consumes the inputs handed over here.
        if (pits) pits->before(*field, inputs);
        field->step(*session, inputs, -1, 0);
        if (pits) pits->after(*session, *field);
        if (after_step) after_step(*session, *field);
        const double now = static_cast<double>(session->step_count) * kStepSeconds;
        for (std::size_t j = 0; j < n; ++j) {
            CarRun& car = run.cars[j];
            const race::CarState* state = &session->cars()[j];
            car.top_speed = std::max(car.top_speed, state->speed);
            if (state->crossings > crossing[j] && state->computer_driven != 0) {
                session->release_start(static_cast<int>(j));
                field->release_rolling(j);
                // Fetched again, so the checks below see the car as it stands after the two
                // release calls.
                state = &session->cars()[j];
            }
            if (state->crossings > crossing[j] && !car.finished) {
                // A negative count means the car started behind the line, so this crossing starts
                // its clock and records no lap. Going from -1 to 0 sets lap_start; going from 0 to
                // 1 records the first lap.
                if (crossing[j] < 0) {
                    lap_start[j] = now;
                } else {
                    const double lap = now - lap_start[j];
                    car.lap_times.push_back(lap);
                    lap_start[j] = now;
                    car.total += lap;
                }
                // With laps at 0 or below, the first crossing finishes the car, even when it
                // recorded no lap.
                if (car.lap_times.size() >= static_cast<std::size_t>(std::max(laps, 0))) {
                    car.finished = true;
                    ++finished;
                }
            }
            // Updated for finished cars too, so each rise triggers the release calls once.
            crossing[j] = state->crossings;
        }
        run.seconds = now;
        if (finished == n) break;
    }
    for (std::size_t j = 0; j < n; ++j) run.cars[j].incidents = field->incidents(j);
    return run;
}

} // namespace kelv::sim::ai
