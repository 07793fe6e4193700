/*
 * Replays a recorded licence run through the simulation with no drawing and reports the resulting
 * time or failure beside the recorded time. run_demonstration loads the recording, event, course
 * and road, plans the starts, then builds a session, optional computer drivers and a race flow.
 * Each step feeds the recorded input to car 0, advances the cars and gadgets, lets the flow react
 * and then asks the judge. The flow and the session hold separate state, so the flow is handed to
 * the session once before the loop and again after each flow step.
 */
#include "game/race/demonstrations/demonstration_run.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/course/ai_data.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/session_flow.h"
#include "game/race/flow/start_data.h"
#include "game/race/flow/start_planner.h"
#include "game/race/scenery/gadget_bodies.h"
#include "game/race/scenery/gadgets.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/grid.h"
#include "game/sim/ai/tables.h"
#include "game/sim/fittings.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wear.h"
#include "game/sim/session.h"
#include "game/sim/session_rules.h"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace kelv::race {
namespace {

constexpr std::int32_t kStartSection = 55;
constexpr std::int32_t kGadgetSection = 47;
constexpr float kStep = 1.0f / 60.0f;

std::optional<std::vector<std::uint8_t>> read_volume(Disc& disc, const std::string& path) {
    const torv::Volume::Entry* entry = disc.volume ? disc.volume->find(path) : nullptr;
    if (!entry) return std::nullopt;
    return disc.volume->read(*entry);
}

// Works on a copy of the run, so what was already found, such as the course or the recorded time,
// is still reported with the message.
DemonstrationRun refused(DemonstrationRun run, std::string message) {
    run.ok = false;
    run.message = std::move(message);
    run.steps = 0;
    run.ours_ms = -1;
    return run;
}

// The race rules, the grip class (the four bytes at 83) and the wear rules, as the race world
// sets them: a zero class grip reads as the single race's 20 unless the database is the
// shorter edition's.
void event_rules(sim::Session& session, std::span<const std::uint8_t> row, const sim::Program& program, bool forelap) {
    sim::take_race_rules(session, sim::race_rules(row, program));
    const std::array<std::int8_t, 4> grip = sim::rules::event_class_grip(row);
    session.rules_tables.class_grip = forelap ? grip : sim::rules::single_race_class_grip(grip);
    // A row too short to hold the tyre bytes leaves the session's wear rules as they were.
    if (row.size() < kTireRowBytes) return;
    std::array<std::uint8_t, 128> wear{};
    sim::rules::event_wear_bytes(row, wear);
    session.set_wear_rules(wear.data(), session.course_kind != 2 && session.course_kind != 3, program);
}

} // namespace

// Tells whether a surface byte counts as off the road. Only its low five bits select the word, so
// 37 reads entry 5 and no byte can index past 31.
OffSurface licence_surface_check(const sim::Program& program) {
    if (program.forelap) return [](std::uint8_t) { return false; };
    return [words = licence_surface_words(program)](std::uint8_t b) { return words[b & 31u] != 0; };
}

// Converts records to steps at 60 a second, rounding up so that the last record is played: 101
// records at 50 a second make 121.2, so 122 steps, plus the extra ones. A recording without
// recorders or with no positive rate yields only the extra steps, and a negative extra counts as
// 0.
std::uint64_t demonstration_steps(const sim::ai::DemoRun& run, std::int32_t extra) {
    const std::uint64_t more = static_cast<std::uint64_t>(std::max(extra, 0));
    const auto rate = static_cast<std::uint64_t>(std::max(run.rate(), 0));
    if (run.demonstration().recorders.empty() || rate == 0) return more;
    const auto records = static_cast<std::uint64_t>(run.pads().size());
    return (records * 60 + rate - 1) / rate + more;
}

// A missing recording, event, course or road comes back as a refused run with a message.
// Exceptions from the parsers are not caught here and reach the caller.
DemonstrationRun run_demonstration(Disc& disc, db::SpecDb& db, const std::string& name,
                                   const DemonstrationOptions& options) {
    DemonstrationRun out;
    const sim::Program program = options.tables ? sim::Program::load(disc, *options.tables) : sim::Program::load(disc);

    // 1. The recording.
    std::optional<sim::ai::DemoRun> loaded;
    // A recording given in the options replaces the one on disc, but name still selects the event.
    if (options.demonstration) {
        loaded = *options.demonstration;
    } else {
        std::string error;
        loaded = sim::ai::DemoRun::load(disc, program, name, &error);
        if (!loaded) return refused(out, error);
    }
    const sim::ai::DemoRun& run = *loaded;
    // Set before the checks below, so a later refusal still carries the recorded time.
    out.recorded_ms = run.demonstration().run_ms;

    // 2 and 3. The event, its course and road.
    const db::SpecDb::Read reader = [&disc](const std::string& path) { return read_volume(disc, path); };
    const std::optional<db::RaceEvent> event = db::RaceEvents(db, reader).event(name);
    if (!event) return refused(out, "no event " + name);
    out.course = event->course_label;
    const auto course_bytes = read_volume(disc, "crs/" + out.course);
    if (!course_bytes) return refused(out, "no course " + out.course);
    const course::CourseFile file = course::CourseFile::parse(*course_bytes);
    std::optional<course::Runway> road = course::course_road(file, *course_bytes);
    if (!road) return refused(out, "no road");
    const auto runway = std::make_shared<const course::Runway>(std::move(*road));
    const std::vector<std::uint8_t>& row = event->row;

    // 4 and 5. Rules and the start.
    const std::span<const std::uint8_t> start_data = file.section(*course_bytes, kStartSection);
    const LicenseRules rules = LicenseRules::from_row(row);
    out.kind = rules.kind;
    // The conductor is looked up by the name without its first two characters; a name shorter than
    // three is passed whole.
    const Conductor conductor = conductor_for("license", name.size() < 3 ? name : name.substr(2));
    const CourseStart start = course_start(db, out.course);
    StartCourse start_course(runway, start_data, start.course_form);
    StartRace& race = start_course.set_race(conductor, row, rules.extra);

    // 6 and 7. Driver data and the cars' starts.
    const std::optional<course::AiData> ai = sim::ai::Field::read(disc, out.course);
    std::vector<sim::Entry> entries = run.entries();
    const std::size_t n = entries.size();
    // Lines are added before the loop below plans the starts.
    if (ai && start_course.may_need_lines(n)) start_course.add_lines(*ai, sim::ai::Tables::load(program));
    std::vector<PlannedStart> plans;
    std::vector<std::int64_t> slots;
    for (std::size_t i = 0; i < n; ++i) {
        sim::Entry& e = entries[i];
        // An entry without a grid place of its own takes its index as its slot.
        const std::int64_t slot = e.grid_place >= 0 ? e.grid_place : static_cast<std::int64_t>(i);
        slots.push_back(slot);
        plans.push_back(plan_start(race, i, slot, std::nullopt));
        put_start(e, race, plans.back(), i == 0, slot, program);
        // Car 0 follows the recording; every other car gets driver value 2.
        e.driver = static_cast<std::int8_t>(i == 0 ? 0 : 2);
    }

    // 8. The session and the event's rules.
    sim::Session::Options session_options;
    session_options.rule_block = event_rule_block(row);
    sim::Session session(db, program, runway, entries, sim::course_row(db, out.course), &session_options);
    event_rules(session, row, program, db.forelap());

    // 9. The computer drivers.
    std::unique_ptr<sim::ai::Field> field;
    // Without driver data there is no field: the other cars then receive blank inputs and the loop
    // steps the session directly.
    if (ai) {
        sim::ai::Pace pace = sim::ai::pace_for(*event);
        pace.solo = conductor == kConductorLicence ? 1 : 0;
        pace.start_window = 0;
        pace.no_passing = start.flag19 ? 1 : 0;
        pace.start_code = static_cast<std::uint8_t>(std::max(0, start_code_digit(start.code, 3)));
        std::vector<std::size_t> cars(n);
        std::iota(cars.begin(), cars.end(), std::size_t{0});
        field = std::make_unique<sim::ai::Field>(session, *ai, program, cars, pace);
        field->set_shadow(0);
        for (std::size_t i = 0; i < n; ++i) {
            const sim::ai::Params& params = field->params(i);
            session.set_driver_aids(i, params.aids, params.surface_grip);
        }
        for (std::size_t i = 0; i < n; ++i) {
            field->start_line(i, first_line(race, plans[i], i == 0, slots[i], program));
            // A computer car held here is let go by release_rolling_start when the flow reports it
            // as started.
            if (session.cars()[i].computer_driven == 1) field->hold_rolling(i);
        }
    }

    // 10 and 11. The flow and its first hand-over.
    FlowSetup setup;
    const bool moving = conductor != kConductorRace && race.row_start.speed_of(conductor, 0) != 0;
    setup.start_type = moving ? StartType::kOnTheMoveOwnTimes : StartType::kStandingShort;
    // An event with 0 laps runs 1, and the upper bound keeps the signed value from turning
    // negative.
    setup.race_laps = static_cast<std::int32_t>(std::clamp<std::uint32_t>(event->laps, 1, 0x7FFFFFFF));
    setup.lap_length = course::course_length(*runway);
    setup.count_from_position = true;
    setup.start_marks = race.marks;
    setup.target_point = race.line_point;
    setup.start_point = race.section_metres;
    setup.player = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Uses the distance the session gave the car, so the session must exist before the
        // crossings are planned.
        setup.start_crossings.push_back(planned_crossings(race, plans[i], session.cars()[i].distance));
        setup.timed_from_point.push_back(plans[i].side);
    }
    setup.run_mode = rules.run_mode();
    RaceFlow flow(setup, session.cars());
    // Gives the session the flow's opening state before the first step.
    hand_flow_to_session(flow, session);

    // 12 and 13. The judge and the gadgets.
    LicenseJudge judge(rules);
    const OffSurface off = licence_surface_check(program);
    std::optional<Gadgets> gadgets;
    GadgetBodies bodies;
    if (options.gadgets) {
        gadgets = Gadgets::parse(file.section(*course_bytes, kGadgetSection), start_data, rules.extra);
        bodies.reset(*gadgets, *runway);
    }
    // From here ok means that the run could be played, not that the test was passed; a failure is
    // told by out.fail.
    out.ok = true;

    const std::uint64_t limit = demonstration_steps(run, options.extra_steps);
    std::vector<CarInput> inputs(n);
    std::vector<GadgetBodies::Car> boxes(n);
    std::int32_t kept_contacts = 0;
    const float mass = n > 0 ? torv::ee::to_host(session.sim_cars[0].p.mass) : 0.0f;
    for (std::uint64_t s = 0; s < limit && n > 0; ++s) {
        for (CarInput& in : inputs) in = CarInput{};
        // Past the last record the input reads as zeros, so the extra steps run with the controls
        // released.
        inputs[0] = run.input(static_cast<std::size_t>(s));
        // Read before flow.step can change it, so that the stepping here and the judging below
        // agree on whether the cars were held during this step.
        const std::int32_t c = flow.hold_left;
        if (field) {
            // The field takes the hold count less one, never below 0: 3 becomes 2, while 1 and 0
            // both become 0. Without a field, a count of 2 or more holds the cars and a lower one
            // steps them.
            field->step(session, inputs, -1, static_cast<unsigned>(std::max(c - 1, 0)));
        } else if (c >= 2) {
            session.hold_once(inputs);
        } else {
            session.step_once(inputs);
        }

        std::int32_t contacts = kept_contacts;
        if (gadgets) {
            // The boxes are taken after the cars have moved, so contacts are found at their new
            // positions.
            for (std::size_t i = 0; i < n; ++i) boxes[i] = gadget_box(session.sim_cars[i], session.cars()[i]);
            bodies.step(*gadgets, runway.get(), boxes, kStep);
            contacts = bodies.contacts.empty() ? 0 : bodies.contacts[0];
        }

        const RaceFlow::Events events = flow.step(session.cars());
        // Releases come before the hand-over below, and the field is told of finished cars after
        // it.
        for (const std::uint64_t car : events.started)
            if (car < session.cars().size() && session.cars()[car].computer_driven == 1)
                release_rolling_start(session, field.get(), static_cast<std::size_t>(car));
        hand_flow_to_session(flow, session);
        if (field)
            for (const std::uint64_t car : events.finished) field->finish_run(session, static_cast<std::size_t>(car), 3);

        // Nothing is judged while the cars are held or once car 0 has finished. For kind 1 a stop
        // in the box is tested first and ends the run without asking the judge.
        if (c <= 1 && !flow.cars[0].finished) {
            const CarState& car0 = session.cars()[0];
            const std::optional<float> stop =
                rules.kind == 1 ? stopped_in_box(car0, program.release) : std::optional<float>{};
            if (stop) {
                flow.finish_now(0, *stop);
            } else {
                const LicenseStep test =
                    license_step(car0, off, start.grid_kind, mass, kept_contacts);
                const std::int32_t verdict = judge.step(test);
                // A verdict other than 0 is a failure and ends the run at once.
                if (verdict != 0) {
                    out.fail = verdict;
                    flow.finish_now(0, 0.0f);
                } else if (rules.kind == 6 && n >= 2 && flow.place(0) == 1) {
                    // A kind 6 run with at least two cars fails as soon as car 0's place is 1.
                    out.fail = failed;
                    flow.finish_now(0, 0.0f);
                } else if (rules.cone_target > 0 && judge.cones_touched() == rules.cone_target) {
                    // Reaching the cone target exactly ends the run with out.fail still 0, so its
                    // time is reported.
                    flow.finish_now(0, 1.0f);
                }
            }
        }
        kept_contacts = contacts;

        out.steps = s + 1;
        // Called before the loop can end, so the caller also sees the finishing step.
        if (options.on_step) options.on_step(s, session);
        if (flow.cars[0].finished) break;
    }
    // Only a finished run without a failure gets a time, clamped to what 32 bits hold. Running out
    // of steps leaves ours_ms untouched.
    if (n > 0 && flow.cars[0].finished && out.fail == 0) {
        const std::int64_t ms = flow.run_ms(0);
        out.ours_ms = static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, -1, 0x7FFFFFFF));
    }
    return out;
}

} // namespace kelv::race
