/*
 * Rebuilds a recorded race as a live session and then advances it one step at a time. The work of
 * build runs in order of need: event row and road first, then a planned start for each entry, then
 * the session, the computer drivers and pit stops on top of it, and last the flow that counts
 * laps. Each step turns the recorded mail or pads into commands and inputs, moves the cars, lets
 * the flow judge the new positions and hands the flow's state back to the session. Lap times
 * gathered on the way are what the final comparison with the recording uses.
 */
#include "game/race/flow/recorded_race.h"

#include "engine/base/bytes.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/race/flow/session_flow.h"
#include "game/race/flow/start_data.h"
#include "game/sim/ai/bvex_tables.h"
#include "game/sim/ai/grid.h"
#include "game/sim/ai/tables.h"
#include "game/sim/fittings.h"
#include "game/sim/gears.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wear.h"
#include "game/sim/session_rules.h"
#include "game/sim/snapshot.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kelv::race {
namespace {

using torv::ee::F;

// The race block's places, as offsets into Demonstration::race (the header's bytes 80 on).
constexpr std::size_t kLapsAt = 0, kArcadeAt = 4, kDamageAt = 8, kBVexAt = 32;
// Unlike the offsets above, these two refer to the event's row: the place of one byte, and the
// length a row must have before its wear bytes are read.
constexpr std::size_t kFuelByte = 67;
constexpr std::size_t kWearRow = 116;

// A disc without a volume and a path that is not in it both give nullopt, so the caller decides
// whether that is fatal (the course) or not (the drivers' file).
std::optional<std::vector<std::uint8_t>> read_volume(Disc& disc, const std::string& path) {
    const torv::Volume::Entry* entry = disc.volume ? disc.volume->find(path) : nullptr;
    if (!entry) return std::nullopt;
    return disc.volume->read(*entry);
}

// The offset counts from the start of the race block: kBVexAt, 32, is byte 112 of the header.
std::uint32_t race_word(const replay::Demonstration& d, std::size_t at) { return torv::ByteView(d.race).u32(at); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN is caught first because clamp would
// pass it on to the cast, and the clamp is done in double because a float cannot hold 2147483647
// exactly.
std::int32_t rounded(float value) {
    const double r = std::round(static_cast<double>(value));
    if (std::isnan(r)) return 0;
    return static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// The row's four grip class bytes at 83 (zero for rows under 87 bytes), each zero made 20.
std::array<std::int8_t, 4> row_grip(std::span<const std::uint8_t> row) {
    return sim::rules::single_race_class_grip(sim::rules::event_class_grip(row));
}

} // namespace

// Tries the finished run, then the unfinished one, then the sum of the recorded laps, which serves
// both. With laps of 61000, 60000 and 62000, two recorded laps and a recorded run of 121000, the
// sum matches, provided the recorded best is 60000 or negative.
bool exact_run(std::span<const std::int64_t> lap_times, std::uint64_t recorded_laps, bool finished,
               std::int64_t run_ms, std::int32_t recorded_run_ms, std::int32_t recorded_best_ms) {
    if (lap_times.empty()) return false;
    // Takes the laps as an argument because the last test compares fewer of them. It must not be
    // given an empty span, since the minimum is dereferenced.
    const auto best_is = [&](std::span<const std::int64_t> laps) {
        return recorded_best_ms < 0 || recorded_best_ms == *std::min_element(laps.begin(), laps.end());
    };
    const std::int64_t last = lap_times.back();
    if (finished && (run_ms == recorded_run_ms || (run_ms < 0 && last == recorded_run_ms)) && best_is(lap_times))
        return true;
    if (!finished && last == recorded_run_ms && best_is(lap_times)) return true;
    // Zero recorded laps would make the span below empty, which best_is cannot take.
    if (recorded_laps == 0) return false;
    // The count is capped at the laps present, since first() may not reach past the end of the
    // span.
    const auto laps = lap_times.first(static_cast<std::size_t>(std::min<std::uint64_t>(recorded_laps, lap_times.size())));
    return std::accumulate(laps.begin(), laps.end(), std::int64_t{0}) == recorded_run_ms && best_is(laps);
}

RecordedRace::RecordedRace(Disc& disc, db::SpecDb& db, sim::ai::DemoRun demo)
    : run(std::move(demo)), parts(std::make_unique<Parts>()) {
    // Tested before build, which uses car 0 and the first recorder without looking whether they
    // exist.
    if (run.demonstration().entries.empty() || run.demonstration().recorders.empty())
        throw std::runtime_error("the recording has no entries or no controls");
    build(disc, db, sim::Program::load(disc));
}

RecordedRace::RecordedRace(Disc& disc, db::SpecDb& db, sim::ai::DemoRun demo, const sim::TableSpec& tables)
    : run(std::move(demo)), parts(std::make_unique<Parts>()) {
    if (run.demonstration().entries.empty() || run.demonstration().recorders.empty())
        throw std::runtime_error("the recording has no entries or no controls");
    build(disc, db, sim::Program::load(disc, tables));
}

RecordedRace::~RecordedRace() = default;

// The parts are filled in the order in which they depend on each other. Being members of Parts,
// they are destroyed in reverse of their declaration: pit stops, field, session, start course,
// program.
void RecordedRace::build(Disc& disc, db::SpecDb& db, sim::Program loaded) {
    const replay::Demonstration& rec = run.demonstration();
    Parts& p = *parts;
    p.program = std::make_shared<const sim::Program>(std::move(loaded));
    const sim::Program& program = *p.program;
    const db::SpecDb::Read reader = [&disc](const std::string& path) { return read_volume(disc, path); };

    // The event: the key's high half names the "RACE" labels' table, its low half the row.
    const db::Labels* race_labels = db.labels("RACE");
    const auto event_id = static_cast<std::uint32_t>(rec.event_key);
    std::optional<db::RaceEvent> event;
    if (race_labels && race_labels->table_id == static_cast<std::uint32_t>(rec.event_key >> 32))
        event = db::RaceEvents(db, reader).event(event_id);
    if (!event) throw std::runtime_error("the recording's event is not in the database");

    // Only the low 32 bits are compared with the course ids, and the first match gives the code
    // used in the paths below.
    const auto course_id = static_cast<std::uint32_t>(rec.course_key);
    for (const db::CourseEntry& c : db.courses())
        if (c.id == course_id) {
            course = c.label;
            break;
        }
    const auto course_bytes = read_volume(disc, "crs/" + course);
    if (!course_bytes) throw std::runtime_error("no course " + course);
    const course::CourseFile file = course::CourseFile::parse(*course_bytes);
    std::optional<course::Runway> road = course::course_road(file, *course_bytes);
    if (!road) throw std::runtime_error("the course has no road");
    const auto runway = std::make_shared<const course::Runway>(std::move(*road));

    // A reference to the kept row, so the arcade rules change what the start, the session and the
    // wear rules read below, while the event itself stays as it was read.
    std::vector<std::uint8_t>& row = p.row;
    row = event->row;
    const bool solo = rec.kind == "RaceSolitaire" || rec.kind == "RaceFreeRun";
    if (rec.kind == "RaceArcadeSingle")
        arcade_rules(row, static_cast<int>(race_word(rec, kArcadeAt)), static_cast<int>(race_word(rec, kDamageAt)));
    // Bit 1 of the mode is ignored: 1 and 3 both count as B-Vex runs, while 0, 2 and 5 do not.
    p.bvex = (rec.mode & ~2u) == 1;
    const std::uint32_t laps = race_word(rec, kLapsAt);

    CourseStart start = course_start(db, course);
    const std::string drivers_path = "crs/" + course + ".ad";
    const auto drivers = read_volume(disc, drivers_path);
    // Applied before any speed, distance or flag is taken from start, so that what the drivers'
    // file supplies is already in it.
    if (drivers) apply_drivers_file(start, *drivers);

    float speed = 0, distance = 0;
    StartType start_type = race::StartType::kStanding;
    // A solo run counts as moving when its speed is above 0, whereas a race goes by its rolling
    // flag.
    if (solo) {
        speed = start.run_kmh;
        distance = start.run_metres;
        start_type = speed > 0 ? StartType::kOnTheMove : StartType::kStanding;
    } else {
        speed = start.rolling_kmh;
        distance = start.rolling_metres;
        start_type = start.rolling ? StartType::kOnTheMove : StartType::kStanding;
    }
    // Stricter than start_type: a race flagged as rolling with a speed of 0 still tells the flow
    // it is on the move, but its cars get no rolling places here.
    const bool on_move = speed > 0 && start_type == race::StartType::kOnTheMove;

    p.start_course = std::make_unique<StartCourse>(runway, file.section(*course_bytes, 55), start.course_form);
    StartRace& race = p.start_course->set_race(kConductorRace, row, -1);

    std::vector<sim::Entry> entries = run.entries();
    const std::size_t n = entries.size();
    std::optional<course::AiData> ai;
    if (drivers) try {
            ai = sim::ai::Field::read(disc, course);
        } catch (const torv::FormatError&) {
            ai.reset(); // a damaged drivers' file: no computer drivers, as without one
        }
    // The lines must be added before plan_start is called for the cars.
    if (ai && (on_move || p.start_course->may_need_lines(n)))
        p.start_course->add_lines(*ai, sim::ai::Tables::load(program));

    std::vector<PlannedStart> plans;
    std::vector<std::int64_t> slots;
    // The row's length is tested first, so a short row simply means no fuel use.
    const bool fuel = row.size() > kFuelByte && row[kFuelByte] != 0 && !solo && start.flag20;
    for (std::size_t i = 0; i < n; ++i) {
        sim::Entry& e = entries[i];
        if (e.grid_place < 0) e.grid_place = static_cast<std::int32_t>(i);
        const std::int64_t slot = e.grid_place;
        slots.push_back(slot);
        // Car 0 gets 0 when the pads drive it and 1 in a B-Vex run; the others get 2.
        e.driver = static_cast<std::int8_t>(i == 0 ? (p.bvex ? 1 : 0) : 2);
        e.fuel_flag = fuel;
        std::optional<CarStart> given;
        std::int32_t rolling = 0;
        if (on_move) {
            // The start distance is passed negated, so 200 metres goes in as -200; the sign of the
            // result then picks the kind of start for a race's car, 2 when negative and 1
            // otherwise.
            rolling = sim::rules::rolling_start_distance(-rounded(distance), rounded(start.rolling_gap),
                                                         static_cast<std::int32_t>(n), static_cast<std::int32_t>(slot));
            given = CarStart{solo ? 3 : (rolling < 0 ? 2 : 1), rolling, rounded(speed), 0};
        }
        plans.push_back(plan_start(race, i, slot, given));
        const PlannedStart& plan = plans.back();
        // A car on the move that the plan does not put on a line starts at the event's speed,
        // turned from km/h into metres a second: 90 becomes 25.
        const bool loose = on_move && !plan.line_start;
        e.start_speed = loose ? speed / 3.6f : 0.0f;
        put_start(e, race, plan, i == 0 && !p.bvex, slot, program);
        // Written after put_start, so the rolling distance stands whatever the plan put there.
        if (loose) e.start_distance = static_cast<float>(rolling);
    }

    sim::Session::Options options;
    options.rule_block = event_rule_block(row);
    p.session = std::make_unique<sim::Session>(db, program, runway, entries, sim::course_row(db, course), &options);
    sim::Session& session = *p.session;
    sim::take_race_rules(session, sim::race_rules(row, program));
    session.rules_tables.class_grip = row_grip(row);
    if (row.size() >= kWearRow) {
        std::array<std::uint8_t, 128> wear{};
        sim::rules::event_wear_bytes(row, wear);
        // Without the flag the wear rules are still set, but from zeros instead of the row's
        // bytes.
        if (!start.flag20) wear.fill(0);
        session.set_wear_rules(wear.data(), session.course_kind != 2 && session.course_kind != 3, program);
    }

    // Without drivers' data both field and pit_stops stay null, which is why step tests them
    // before each use.
    if (ai) {
        sim::ai::Pace pace = sim::ai::pace_for(*event);
        if (solo) pace.solo = 1;
        pace.no_passing = start.flag19 ? 1 : 0;
        // A negative digit becomes 0 before the narrowing; -1 would otherwise turn into 255.
        pace.start_code = static_cast<std::uint8_t>(std::max(0, start_code_digit(start.code, 3)));
        std::vector<std::size_t> cars(n);
        std::iota(cars.begin(), cars.end(), std::size_t{0});
        p.field = std::make_unique<sim::ai::Field>(session, *ai, program, cars, pace);
        sim::ai::Field& field = *p.field;
        // Car 0 is in the field in both cases, since cars lists the whole grid.
        if (p.bvex) field.set_bvex(0);
        else field.set_shadow(0);
        for (std::size_t i = 0; i < n; ++i) {
            const sim::ai::Params& params = field.params(i);
            session.set_driver_aids(i, params.aids, params.surface_grip);
            field.start_line(i, first_line(race, plans[i], i == 0 && !p.bvex, slots[i], program));
            // Cars held here are let go in step, when the flow reports them started or, for car 0,
            // when its rolling count ends.
            if (session.cars()[i].computer_driven == 1) field.hold_rolling(i);
        }
        if (p.bvex) {
            std::array<std::uint8_t, 64> record{};
            // Copies bytes 32 to 95 of the 96-byte race block, so the record ends exactly where
            // the block does.
            std::copy_n(rec.race.begin() + kBVexAt, record.size(), record.begin());
            const F figure = session.extras.empty() ? F{} : sim::class_figure(session.extras[0]);
            field.set_bvex_record(0, record, sim::ai::bvex_class(figure));
            const auto skill = sim::ai::bvex_skill(sim::ai::BVexTables::load(program),
                                                   sim::ai::BVexRecord::from_bytes(record.data()), figure,
                                                   start_code_digit(start.code, 1) > 0);
            if (skill) field.set_bvex_skill(0, (*skill)[0], (*skill)[1], (*skill)[2]);
        }
        field.apply_start_delays(session);
        sim::ai::PitHooks hooks;
        if (program.full_game) {
            hooks = sim::ai::session_pit_hooks(session);
            sim::ai::add_tire_change(hooks, session, db, program, reader);
        }
        sim::ai::PitRace pit_race;
        pit_race.laps = laps;
        pit_race.bvex_start = p.bvex ? 1 : 0;
        p.pit_stops = std::make_unique<sim::ai::PitStops>(field, program, n, std::move(hooks), pit_race);
    }

    FlowSetup setup;
    setup.start_type = start_type;
    setup.hold_seconds = 0;
    // Capped so that a large unsigned count cannot become negative in the signed field.
    setup.race_laps = static_cast<std::int32_t>(std::min<std::uint32_t>(laps, 0x7FFFFFFF));
    setup.player = 0;
    setup.lap_length = course::course_length(*runway);
    setup.start_marks = race.marks;
    setup.target_point = race.line_point;
    setup.count_from_position = true;
    setup.start_point = race.section_metres;
    setup.finished_first = race.course_form == 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Needs the session's cars, whose distances are those of the placed cars.
        setup.start_crossings.push_back(planned_crossings(race, plans[i], session.cars()[i].distance));
        setup.timed_from_point.push_back(plans[i].side);
    }
    // The flow's opening state goes to the session at once, so the first step already runs under
    // it.
    flow.begin(setup, session.cars());
    take_flow();
    p.inputs.assign(n, CarInput{});

    if (!solo) return;
    const auto state = replay::recorder_state(rec.recorders.front());
    if (!state) return;
    // The snapshot is loaded over a copy of car 0, so one that fails the index check leaves the
    // session untouched.
    sim::Record car{session.sim_cars[0], session.extras[0]};
    sim::load_car_record(car, state->car);
    // A snapshot whose indices fall outside the record's arrays is treated as absent.
    if (!sim::indices_in_range(car)) return;
    session.load_moment(0, car.car, car.extra);
    if (p.field) p.field->release_rolling(0);
    // Widened to 64 bits before the subtraction so that it cannot overflow; marks 300 apart give
    // (300 + 99) / 3 = 133.
    const std::int64_t mark = (std::int64_t{state->second_mark} - state->first_mark + 99) / 3;
    // Must follow load_moment, because it takes the distance car 0 has after the snapshot is in
    // place.
    flow.resume(0, 2, mark, 100, session.cars()[0].distance);
    hand_crossings_to_session(flow, session, 0);
}

void RecordedRace::take_flow() { hand_flow_to_session(flow, *parts->session); }

void RecordedRace::release(std::size_t car) { release_rolling_start(*parts->session, parts->field.get(), car); }

// Adding rate - 1 before the division rounds up: 7 pad records at a rate of 50 give (420 + 49) /
// 50 = 9 steps.
std::uint64_t RecordedRace::recorded_steps() const {
    const auto pads = static_cast<std::uint64_t>(run.pads().size());
    const auto rate = static_cast<std::uint64_t>(run.rate());
    return (pads * 60 + rate - 1) / rate;
}

// The order matters: mail and pads first, then the pit stops' changes to the inputs, the movement,
// the pit stops' follow-up, and the flow last, so laps are judged on the positions this step
// produced.
void RecordedRace::step() {
    Parts& p = *parts;
    sim::Session& session = *p.session;
    for (CarInput& in : p.inputs) in = CarInput{};

    const std::uint64_t mail = run.mail(static_cast<std::size_t>(step_count));
    if (p.bvex) {
        // A mail of 0x020400000000 has kind 4 and value 2, a pace level of 2.
        const auto kind = static_cast<std::uint8_t>(mail >> 32);
        const auto value = static_cast<std::uint8_t>(mail >> 40);
        if (p.field && kind == kMailOvertake) {
            // Each command starts fresh with only its own field set, so an overtaking order
            // carries no pace level and a pace order says nothing about overtaking.
            sim::ai::Field::BVexCommand command;
            command.overtaking = value != 0 ? 1 : 0;
            p.field->command(0, command);
        } else if (p.field && kind == kMailPace) {
            p.pace = std::min<std::int32_t>(value, kMaxRecordedPace);
            sim::ai::Field::BVexCommand command;
            command.pace_level = p.pace;
            p.field->command(0, command);
        } else if (p.pit_stops && kind == kMailPit) {
            p.pit_stops->request(0, value != 0);
        }
    } else if (!p.inputs.empty()) {
        p.inputs[0] = run.input(static_cast<std::size_t>(step_count));
    }
    // Tested apart from the kinds above, so one mail can both steer the car and carry a pit order;
    // the low 32 bits go on whole, marker byte included.
    if ((mail & 0xFF) != 0 && p.pit_stops && p.pit_stops->size() > 0)
        p.pit_stops->post_choice(0, static_cast<std::uint32_t>(mail));

    // The last step of a hold, with hold_left at 1, already runs as a normal step.
    const bool held = flow.hold_left > 1;
    if (!held && p.pit_stops && p.field) p.pit_stops->before(*p.field, p.inputs);
    // Field::step gives a B-Vex driver's car its driver's shift factor.
    if (p.field) {
        // A hold_left of 3 passes 2, and 0 tells the field that nothing is held.
        const unsigned hold = held ? static_cast<unsigned>(std::max(1, flow.hold_left - 1)) : 0u;
        p.field->step(session, p.inputs, -1, hold);
    } else if (held) {
        session.hold_once(p.inputs);
    } else {
        session.step_once(p.inputs);
    }
    if (!held) {
        if (p.pit_stops && p.field) p.pit_stops->after(session, *p.field);
        // Done before flow.step, so the go request is seen within this same step.
        if (session.count_rolling(0)) {
            release(0);
            flow.go_request = true;
        }
    }

    const RaceFlow::Events events = flow.step(session.cars());
    // Uses the same computer_driven test as the hold in build, so the cars released are of the
    // kind that was held.
    for (const std::uint64_t car : events.started)
        if (car < session.cars().size() && session.cars()[car].computer_driven == 1) release(static_cast<std::size_t>(car));
    take_flow();
    if (p.field)
        for (const std::uint64_t car : events.finished) p.field->finish_run(session, static_cast<std::size_t>(car), 3);
    if (std::find(events.lapped.begin(), events.lapped.end(), 0u) != events.lapped.end() && !flow.cars.empty()) {
        lap_times.push_back(flow.cars[0].last_lap_ms);
        // step_count has not moved on yet, so a recording of 9 steps covers 0 to 8. A lap
        // completed at step 9 or later is still kept in lap_times but does not raise
        // recorded_laps, which limits the sum in exact_run.
        const bool ended = run.demonstration().recorders.empty() || step_count >= recorded_steps();
        if (!ended) recorded_laps = lap_times.size();
    }
    ++step_count;
}

std::int64_t RecordedRace::total_ms() const {
    if (flow.cars.empty() || !flow.cars[0].finished) return -1;
    return flow.run_ms(0);
}

// An unfinished run passes -1 as its time, and exact_run then goes by the last lap or the recorded
// laps' sum.
bool RecordedRace::exact() const {
    const replay::Demonstration& rec = run.demonstration();
    const bool finished = !flow.cars.empty() && flow.cars[0].finished;
    return exact_run(lap_times, recorded_laps, finished, finished ? flow.run_ms(0) : -1, rec.run_ms, rec.best_lap_ms);
}

} // namespace kelv::race
