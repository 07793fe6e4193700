// What drives a built race: the session or the rail simulation, the computer drivers, the
// pit stops and start plans; the world's step and its per-car queries.

#include "game/race/world/race_world.h"

#include "engine/base/log.h"
#include "game/db/spec_db.h"
#include "game/net/lan_rules.h"
#include "game/race/visuals/car_figures.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/race_flow.h"
#include "game/session/bvex.h"
#include "game/sim/ai/bvex_tables.h"
#include "game/sim/ai/tables.h"
#include "game/sim/engine_figures.h"
#include "game/sim/fittings.h"
#include "game/sim/gears.h"
#include "game/program/program_tables_forelap.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wear.h"
#include "game/sim/session_rules.h"
#include "game/sim/snapshot.h"
#include "game/sim/record/record.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace kelv {
namespace {

using torv::LogLevel;

// The bit pattern of the float nearest 1/60, kept as bits so that the step is exact.
constexpr std::uint32_t kStepBits = 0x3C888889u;
// Address in the loaded program where build_simulation reads driver_speeds, four bytes per value
// with the lowest byte first.
constexpr std::uint32_t kDriverSpeeds = 0x622A20;
// Both writers of the pit log, record_pit and step(), stop at this many events; later ones are
// dropped.
constexpr std::size_t kPitLogLimit = 256;

float step_time() { return std::bit_cast<float>(kStepBits); }

// Full brake and a quiet NaN for the steering angle. step() feeds this to every car when the rail
// simulation is held, since that one has no hold of its own.
race::CarInput neutral_input() {
    race::CarInput input;
    input.brake = 1.0f;
    input.steer_angle = std::bit_cast<float>(0x7FC00000u);
    input.control = 2;
    return input;
}

} // namespace

// Metres per second to whole km/h in one byte: 27.78 gives 100, and 80 would be 288 but stops at
// 255. Clamping comes before the cast because a float outside the byte's range has no defined
// conversion, and NaN is turned to 0 for the same reason.
std::uint8_t start_window_kmh(float metres_per_second) {
    const float kmh = metres_per_second * 3.6f;
    if (std::isnan(kmh)) return 0;
    return static_cast<std::uint8_t>(std::round(std::clamp(kmh, 0.0f, 255.0f)));
}

// Turns an entry's own start wishes into a plan, or nothing when it has none. Kind 6 needs no
// figures. Otherwise the entry needs kind 1 or a positive speed, and a place that is not NaN. For
// example kind 0, place -150.7 and 27.78 m/s become kind 2, distance -150 and speed 100 km/h.
std::optional<race::CarStart> car_start_plan(const WorldEntry& e, bool vxrw_road) {
    if (e.start_kind == 6) return race::CarStart{6, 0, 0, 0};
    if (!((e.start_kind == 1 || e.start_speed > 0) && !std::isnan(e.start_place))) return std::nullopt;
    auto kind = static_cast<std::int32_t>(e.start_kind);
    // Kind 0 is settled by the sign of the place: negative gives 2, positive gives 1. Exactly zero
    // also gives 1, except on a vxrw road, where the kind stays 0.
    if (kind == 0) {
        if (e.start_place < 0) kind = 2;
        else if (e.start_place > 0 || !vxrw_road) kind = 1;
    }
    // Worked in double because the largest 32-bit integer has no exact float, and a clamp in float
    // could still overflow the cast.
    const double place = std::trunc(static_cast<double>(e.start_place));
    const auto distance = static_cast<std::int32_t>(std::clamp(place, -2147483648.0, 2147483647.0));
    const double kmh = std::round(static_cast<double>(e.start_speed) * 3.6);
    const auto speed = static_cast<std::int32_t>(std::clamp(std::isnan(kmh) ? 0.0 : kmh, -2147483648.0, 2147483647.0));
    return race::CarStart{kind, distance, speed, 0};
}

// A race normally settles for 120 steps before it starts. When there is an event row, byte 64 of
// the rule block is overwritten with the number of opponents, so six cars store 5.
sim::Session::Options session_options(const WorldSetup& setup, std::size_t cars) {
    sim::Session::Options options;
    options.settle_steps = setup.skip_settle ? 0 : 120;
    options.rule_block = race::event_rule_block(setup.event);
    if (!setup.event.empty()) options.rule_block[64] = static_cast<std::uint8_t>(cars - 1);
    return options;
}

// Time limits are cut to whole minutes, so 150000 ms gives 2 and anything under 60000 ms gives 0.
// Menu service is on for fewer than two players.
sim::ai::PitRace pit_race(const WorldSetup& setup, bool bvex_mode) {
    sim::ai::PitRace race;
    race.laps = setup.laps;
    race.pits_on = 1;
    const std::int64_t minutes = race::row_time_limit_ms(setup.event) / 60000;
    race.minutes = static_cast<std::uint32_t>(std::clamp<std::int64_t>(minutes, 0, 0xFFFFFFFF));
    race.menu_service = setup.players < 2 ? 1 : 0;
    race.refuel_rate = 20;
    race.bvex_start = bvex_mode ? 1 : 0;
    return race;
}

std::array<std::int8_t, 4> event_grip_class(std::span<const std::uint8_t> row, bool raw) {
    const std::array<std::int8_t, 4> grip = sim::rules::event_class_grip(row);
    return raw ? grip : sim::rules::single_race_class_grip(grip);
}

namespace {

// The car's source entry: its override when there is one, else the setup's entry.
const WorldEntry* source_entry(const RaceWorld& world, std::size_t i) {
    if (i < world.entry_overrides.size() && world.entry_overrides[i]) return &*world.entry_overrides[i];
    if (i < world.setup.entries.size()) return &world.setup.entries[i];
    return nullptr;
}

// Reads the setup's entry even when the car has an override, so an override cannot change who
// controls the car.
bool outside(const RaceWorld& world, std::size_t i) {
    return i < world.setup.entries.size() && world.setup.entries[i].outside_control;
}

// A player's car, or one driven from outside (another player's in an online race).
bool player_driven(const RaceWorld& world, std::size_t i) {
    // The order of these tests matters: outside control wins over everything else, including car 0
    // in bvex mode and the computer_players mask.
    if (outside(world, i)) return true;
    if (i >= world.setup.players) return false;
    if (i == 0 && world.bvex_mode) return false;
    // One bit per car for cars 0 to 7: with two players and a mask of 2, car 0 is a player's and
    // car 1 is not. The bound keeps the shift within the mask.
    if (i < 8 && (world.setup.computer_players >> i) & 1) return false;
    return true;
}

// A negative grid slot means none was given, and the car's index stands in.
std::int64_t slot_of(const WorldEntry& entry, std::size_t i) {
    return entry.grid_slot < 0 ? static_cast<std::int64_t>(i) : entry.grid_slot;
}

// A runway with a road pointer takes different paths for start plans, first lines and stand_car.
bool converted(const course::Runway& runway) { return runway.road != nullptr; }

} // namespace

// Replacement routines come first, then replacement tables, then the plain load. When both hooks
// are set the tables are not used.
sim::Program hooked_program(Disc& disc, const WorldHooks& hooks) {
    if (!hooks.forelap_routines.empty()) return sim::Program::load(disc, hooks.forelap_routines);
    return hooks.tables ? sim::Program::load(disc, *hooks.tables) : sim::Program::load(disc);
}

sim::Program RaceWorld::load_program(Disc& disc) const { return hooked_program(disc, hooks_); }

// Fills planned_starts, one per entry, and writes each start into the session's entries. It must
// run before the session is built from them. Each entry needs a matching setup entry or override,
// since the second loop uses the source without a null test.
void RaceWorld::plan_starts(const sim::Program& program, std::vector<sim::Entry>& entries) {
    race::StartRace& start = start_course->race();
    bool needed = start_course->may_need_lines(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const WorldEntry* e = source_entry(*this, i); e && (e->start_speed > 0 || !std::isnan(e->start_place)))
            needed = true;
    // The driver file is read from disc just when some car needs the lines and they are not there
    // yet. If the file cannot be read, the lines stay unset and planning goes on.
    if (needed && !start.lines && sources.disc)
        if (const auto data = sim::ai::Field::read(*sources.disc, setup.course))
            start_course->add_lines(*data, sim::ai::Tables::load(program));
    planned_starts.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const WorldEntry& e = *source_entry(*this, i);
        const std::optional<race::CarStart> plan = car_start_plan(e, converted(scene->runway));
        const std::int64_t slot = slot_of(e, i);
        planned_starts.push_back(race::plan_start(start, i, slot, plan));
        const race::PlannedStart& planned = planned_starts.back();
        sim::Entry& entry = entries[i];
        // A car starting on a line enters with speed 0, whatever its entry asks for.
        entry.start_speed = planned.line_start ? 0.0f : e.start_speed;
        // The entry keeps the unrounded place, while the plan holds the truncated one. Kind 6 and
        // line starts have no distance of their own to pass on.
        if (plan && plan->kind != 6 && !planned.line_start) entry.start_distance = e.start_place;
        const bool on_line = player_driven(*this, i);
        race::put_start(entry, start, planned, on_line, slot, program);
    }
}

// Gives each driver in the field its first line to follow. It reads planned_starts, so it runs
// after plan_starts and once the field exists. Converted runways are handled on their own; other
// courses need the full game's program.
void RaceWorld::first_lines(const sim::Program& program) {
    if (!field) return;
    const race::StartRace& start = start_course->race();
    if (converted(scene->runway)) {
        for (std::size_t i = 0; i < planned_starts.size(); ++i) {
            const race::PlannedStart& p = planned_starts[i];
            const WorldEntry* e = source_entry(*this, i);
            // On a converted runway the start line is for line starts of kinds 2 to 5. The rest
            // follow the line of their grid slot, and kind 2 is also held rolling.
            if (!p.line_start || p.kind < 2 || p.kind > 5) {
                field->start_grid_line(i, static_cast<int>(e ? slot_of(*e, i) : static_cast<std::int64_t>(i)));
            } else {
                field->start_line(i, race::kStartLine);
                if (p.kind == 2) field->hold_rolling(i);
            }
        }
        return;
    }
    if (!program.full_game || planned_starts.empty()) return;
    for (std::size_t i = 0; i < planned_starts.size(); ++i) {
        const WorldEntry* e = source_entry(*this, i);
        std::int64_t slot = e ? slot_of(*e, i) : static_cast<std::int64_t>(i);
        if (i == 0 && e && e->grid_slot < 0) slot = 0;
        const bool on_line = player_driven(*this, i);
        field->start_line(i, race::first_line(start, planned_starts[i], on_line, slot, program));
        // A start hold in the session's controls must be matched in the field; resume() is what
        // releases car 0 again.
        if (session && i < session->controls.start_holds.size() && session->controls.start_holds[i] != 0) field->hold_rolling(i);
    }
}

// Hands car 0 its bvex record, level and skill. The build calls it in bvex mode, and
// set_driving_mode calls it on the first switch if that did not happen. Without a field or a
// session it leaves bvex_armed false, so a later call can still do the work.
void RaceWorld::arm_bvex(const sim::Program& program) {
    if (!field || !session || session->sim_cars.empty()) return;
    const torv::ee::F figure = session->extras.empty() ? torv::ee::F{} : sim::class_figure(session->extras[0]);
    const int level = sim::ai::bvex_class(figure);
    const int digit = race::start_code_digit(race::course_start(*sources.db, setup.course).code, 1);
    // A record given in the setup is used as it is. Otherwise one is made from the setup's values
    // for the car's level.
    const std::array<std::uint8_t, 64> record =
        setup.bvex_record_given
            ? setup.bvex_record
            : menu::bvex::race_record(setup.bvex_values, level, setup.bvex_extra_given ? setup.bvex_extra.data() : nullptr);
    field->set_bvex_record(0, record, level);
    // The skill is worked out from the same record just installed, so the two agree. If none comes
    // back, the field keeps the skill it had.
    const auto skill = sim::ai::bvex_skill(sim::ai::BVexTables::load(program),
                                           sim::ai::BVexRecord::from_bytes(record.data()), figure, digit > 0);
    if (skill) field->set_bvex_skill(0, (*skill)[0], (*skill)[1], (*skill)[2]);
    bvex_armed = true;
}

namespace {

// Logs car 0 alone, while the log is on and has room.
void record_pit(RaceWorld& world, std::size_t car, std::uint8_t flag, std::uint8_t kind, std::uint32_t payload) {
    if (car != 0 || !world.pit_log_on || world.pit_log.size() >= kPitLogLimit) return;
    world.pit_log.push_back({flag, kind, payload});
}

std::uint32_t bits(torv::ee::F value) { return value.bits; }

} // namespace

// Each set hook of the recorded ones calls through and then records car 0's pit event.
void wrap_pit_hooks(RaceWorld& world, sim::ai::PitHooks& hooks) {
    // The wrappers hold a plain pointer to the world, so the hooks must not outlive it. The build
    // moves them into pit_stops, which the world owns.
    RaceWorld* w = &world;
    using F = torv::ee::F;
    // The original is copied into the wrapper, because reaching it through hooks would make the
    // wrapper call itself. Unset hooks stay unset, so tests for their presence still work. The
    // logged event kinds are 1 to 4 with flag 0 and 6 to 9 with flag 1; kind 5 comes from step().
    if (auto h = hooks.set_hold)
        hooks.set_hold = [h, w](std::size_t i, std::uint16_t v) { h(i, v); record_pit(*w, i, 0, 1, v); };
    if (auto h = hooks.change_tires)
        hooks.change_tires = [h, w](std::size_t i, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            h(i, a, b, c);
            // Three bytes packed lowest first: 1, 2 and 3 are logged as 0x030201.
            record_pit(*w, i, 0, 2, a | std::uint32_t{b} << 8 | std::uint32_t{c} << 16);
        };
    if (auto h = hooks.retune_tires)
        hooks.retune_tires = [h, w](std::size_t i, std::uint8_t v) { h(i, v); record_pit(*w, i, 0, 3, v); };
    if (auto h = hooks.new_tire)
        hooks.new_tire = [h, w](std::size_t i, int kind) {
            h(i, kind);
            // Logged as a bit, so kind 3 becomes 8. Kinds outside 0 to 31 log 0, since shifting by
            // them is undefined.
            record_pit(*w, i, 0, 4, kind >= 0 && kind < 32 ? 1u << kind : 0u);
        };
    if (auto h = hooks.stop_in_box)
        hooks.stop_in_box = [h, w](std::size_t i, F v) { h(i, v); record_pit(*w, i, 1, 6, bits(v)); };
    if (auto h = hooks.face)
        hooks.face = [h, w](std::size_t i, F v) { h(i, v); record_pit(*w, i, 1, 7, bits(v)); };
    if (auto h = hooks.set_fuel)
        hooks.set_fuel = [h, w](std::size_t i, F v) { h(i, v); record_pit(*w, i, 1, 8, bits(v)); };
    if (auto h = hooks.set_flags)
        hooks.set_flags = [h, w](std::size_t i, std::uint8_t v) { h(i, v); record_pit(*w, i, 1, 9, v); };
}

// Builds or rebuilds all that drives the race, and restart() runs it again on the same world. A
// failure while making the session falls back to the rail simulation, and a failure among the
// computer drivers leaves the session running. An unrecognised release throws to the caller. After
// the first build, warnings are silenced.
void RaceWorld::build_simulation() {
    const auto warn = [this](const std::string& text) {
        if (!built_once) torv::log_message(LogLevel::Warn, "%s", text.c_str());
    };
    // Taken from the setup on the first build alone, so a mode chosen later through
    // set_driving_mode survives a restart.
    if (!built_once) bvex_mode = setup.bvex;
    // 1. Clear.
    simulation = nullptr;
    // Taken down in reverse order of building: the pit stops are made from the field, and the
    // field from the session.
    pit_stops.reset();
    field.reset();
    session.reset();
    rail_simulation.reset();
    planned_starts.assign(setup.entries.size(), race::PlannedStart{});
    finished_cars.clear();
    player_power = 0;
    db::SpecDb* db = sources.db;
    Disc* disc = sources.disc;
    // 2. The start course, once.
    const race::CourseStart course = db ? race::course_start(*db, setup.course) : race::CourseStart{};
    if (!start_course)
        start_course = std::make_unique<race::StartCourse>(std::make_shared<const course::Runway>(scene->runway),
                                                           scene->section(55), course.course_form);
    // The start course itself is kept between builds, but its race is set anew each time.
    start_course->set_race(setup.conductor, setup.event, setup.place_index);
    // 3. Release check.
    if (!setup.any_release && disc) {
        const sim::Program check = load_program(*disc);
        // A program passes if it is the full game or is recognised as forelap. The check is
        // outside the try blocks, so its exception ends the build rather than choosing the rail
        // fallback.
        if (!check.full_game && !sim::ForelapProgram::locate(check).recognized) {
            torv::log_message(LogLevel::Warn, "Drive: %s", check.note.c_str());
            throw std::runtime_error("This release of the game isn't supported yet.");
        }
    }
    const std::span<const std::uint8_t> row = setup.event;
    const bool wear_fuel = course.flag20;
    std::optional<sim::Program> loaded;
    // 4 and 5. The session, unless the rail simulation is asked for.
    if (!setup.rail) try {
        // This lands in the handler below, so a world without a database or disc runs on rails.
        if (!db || !disc) throw std::runtime_error("no disc");
        loaded = load_program(*disc);
        const sim::Program& prog = *loaded;
        // Read once per world, and just when some car has a moving driver to use the speeds.
        if (prog.full_game && !driver_speeds_loaded && !impl->moving_drivers.empty()) {
            for (std::size_t k = 0; k < driver_speeds.size(); ++k) {
                std::uint32_t w = 0;
                for (std::uint32_t b = 0; b < 4; ++b)
                    w |= std::uint32_t{prog.b(kDriverSpeeds + static_cast<std::uint32_t>(k) * 4 + b)} << (8 * b);
                // The bytes are joined as raw float bits, not converted: 00 00 80 3F gives
                // 0x3F800000, which is 1.0.
                driver_speeds[k] = torv::ee::F{w};
            }
            driver_speeds_loaded = true;
        }
        std::vector<sim::Entry> entries(setup.entries.size());
        // Fuel counts when byte 67 of the event row is set or there is a time limit, and conductor
        // is 0, the pace's lowest solo bit is clear and the course has flag20. The answer is the
        // same for all entries, which is why fuel_on may read the first one.
        const bool fuel = row.size() >= 68 && (row[67] != 0 || race::row_time_limit_ms(row) >= 1) &&
                          setup.conductor == 0 && (setup.pace.solo & 1) == 0 && wear_fuel;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const WorldEntry& e = *source_entry(*this, i);
            sim::Entry& entry = entries[i];
            if (e.has_equipment) entry.equipment = e.equipment;
            else if (!sim::stock_car(*db, prog, e.car, entry.equipment))
                throw std::runtime_error("no parts for " + e.car);
            std::array<std::uint8_t, 32> condition{};
            for (std::size_t k = 0; k < 4; ++k)
                for (std::size_t b = 0; b < 4; ++b) {
                    // Packs eight 32-bit values into 32 bytes, lowest byte first: the first four
                    // fill bytes 0 to 15 and the second four bytes 16 to 31. They reach the entry
                    // just when the condition's flag is set.
                    condition[k * 4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(e.condition.first[k]) >> (8 * b));
                    condition[16 + k * 4 + b] =
                        static_cast<std::uint8_t>(static_cast<std::uint32_t>(e.condition.second[k]) >> (8 * b));
                }
            if (e.condition.flag) entry.condition = condition;
            entry.grid_place = e.grid_slot;
            entry.pedal_choice = e.choice.first != 0;
            entry.pedal_style = e.choice.value;
            for (std::size_t k = 0; k < 3; ++k) entry.aid_flags[k] = e.choice.bytes[k] != 0;
            entry.setup_byte = e.choice.bytes[3];
            // 0 is a player's car, 1 is car 0 when no player drives it, and 2 is any other
            // computer car.
            entry.driver = static_cast<std::int8_t>(player_driven(*this, i) ? 0 : (i == 0 ? 1 : 2));
            entry.fuel_flag = fuel;
        }
        fuel_on = !entries.empty() && entries[0].fuel_flag;
        // Changes the entries, so it has to come before both the copy kept in session_entries and
        // the session itself.
        plan_starts(prog, entries);
        session_entries = entries;
        // Has its own handler because the power is just a figure: failing to work it out gives 0
        // and does not cost the race its session.
        if (!entries.empty()) try {
                sim::Spec spec;
                sim::build_spec(*db, prog, entries[0].equipment, 0, spec);
                player_power = sim::spec_figures(spec).peak_power;
            } catch (const std::exception&) {
                player_power = 0;
            }
        const sim::Session::Options options = session_options(setup, entries.size());
        std::optional<sim::CourseRow> course_row = sim::course_row(*db, setup.course);
        session = std::make_unique<sim::Session>(*db, prog, std::make_shared<const course::Runway>(scene->runway),
                                                 entries, course_row, &options);
        if (!built_once)
            for (const std::string& note : session->notes) torv::log_message(LogLevel::Info, "Drive: %s", note.c_str());
        simulation = session.get();
        // Per-player steering-force pairs.
        for (std::size_t i = 0; i < player_choices.size(); ++i) {
            // Missing pairs are filled with 1 and 1. The first value is held to 0 to 2 and the
            // second is passed as it is.
            if (session->controls.steer_forces.size() <= i) session->controls.steer_forces.resize(i + 1, {1, 1});
            session->controls.steer_forces[i] = {static_cast<std::int16_t>(std::clamp<int>(player_choices[i].values[0], 0, 2)),
                                        player_choices[i].values[1]};
        }
        // Race rules, the setup's pit rule and the grip class.
        sim::take_race_rules(*session, sim::race_rules(row, prog));
        session->rule_state.pit_rule = setup.pit_rule;
        session->rules_tables.class_grip = event_grip_class(row, setup.raw_grip_class || db->forelap());
        // Wear rules.
        if (row.size() >= 116) {
            std::array<std::uint8_t, 128> wear{};
            sim::rules::event_wear_bytes(row, wear);
            // A course without flag20 has its wear bytes zeroed, except in forelap.
            if (!wear_fuel && !db->forelap()) wear.fill(0);
            session->set_wear_rules(wear.data(), session->course_kind != 2 && session->course_kind != 3, prog);
        }
        // A local-network race's own wear rules and pace.
        if (setup.lan_wear >= 0) {
            // Runs after the event's wear rules, so a local-network setting replaces them. The
            // boost changes setup.pace itself and must do so before the field takes its copy
            // further down.
            std::array<std::uint8_t, 128> wear{};
            const net::LanWear lan = net::lan_wear(prog, setup.lan_wear);
            std::copy(lan.bytes.begin(), lan.bytes.end(), wear.begin() + 44);
            wear[52] = lan.last;
            session->set_wear_rules(wear.data(), false, prog);
            net::lan_boost(prog, setup.lan_boost, setup.pace);
        }
    } catch (const std::exception& e) {
        warn(std::string("Drive: the simulation could not be set up (") + e.what() +
             "); the cars follow the road's line");
        // Clearing both sends the build to the rail fallback, which tests simulation.
        session.reset();
        simulation = nullptr;
    }
    // 6 and 7. Computer drivers and pit stops.
    if (session) try {
            // A session exists just when the program was loaded, so this is set here.
            const sim::Program& prog = *loaded;
            bvex_armed = false;
            if (!setup.entries.empty()) {
                sim::ai::Pace pace = setup.pace;
                // The start window follows car 0's speed and is shared by the whole field.
                pace.start_window = start_window_kmh(source_entry(*this, 0)->start_speed);
                pace.no_passing = course.flag19 ? 1 : 0;
                pace.start_code = static_cast<std::uint8_t>(std::max(0, race::start_code_digit(course.code, 3)));
                std::vector<std::size_t> indices(setup.entries.size());
                for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
                // The field reads its tables from the world's own program, as the session does.
                const std::optional<course::AiData> ai = sim::ai::Field::read(*disc, setup.course);
                // Caught by the handler at the end of this block: the session stays, without a
                // field or pit stops.
                if (!ai) throw std::runtime_error("ai: no driver file crs/" + setup.course + ".ad");
                field = std::make_unique<sim::ai::Field>(*session, *ai, prog, indices, pace);
                if (bvex_mode) field->set_bvex(0);
                // Cars driven by a player still have a place in the field, but as shadows.
                for (std::size_t i = 0; i < indices.size(); ++i)
                    if (player_driven(*this, i)) field->set_shadow(i);
                for (std::size_t i = 0; i < bvex_commands.size(); ++i) {
                    sim::ai::Field::BVexCommand command;
                    // Stored levels are one higher than the field's: 1 becomes 0, and 0 becomes
                    // -1.
                    command.pace_level = bvex_commands[i].first - 1;
                    command.overtaking = bvex_commands[i].second;
                    field->command(i, command);
                }
                // The field works out each driver's aids and grip, so the session can take them
                // just after the field is made.
                for (std::size_t i = 0; i < indices.size(); ++i) {
                    const sim::ai::Params& params = field->params(i);
                    session->set_driver_aids(i, params.aids, params.surface_grip);
                }
                first_lines(prog);
                if (bvex_mode) arm_bvex(prog);
                field->apply_start_delays(*session);
            }
            // Outside the full game the hooks stay empty; the pit stops are still made.
            sim::ai::PitHooks hooks;
            if (prog.full_game) {
                hooks = sim::ai::session_pit_hooks(*session);
                program = std::make_shared<const sim::Program>(prog);
                // The hooks keep the program's address: the world's copy, not this build's.
                sim::ai::add_tire_change(hooks, *session, *db, *program, [this](const std::string& path) {
                    return sources.vfs ? sources.vfs->read(path) : std::nullopt;
                });
            }
            // Wrapping comes last, so that the hooks added by the tyre change are logged too.
            wrap_pit_hooks(*this, hooks);
            pit_offers.assign(setup.entries.size(), 0);
            if (hooks.default_tires) {
                auto tires = hooks.default_tires;
                fitted_tires = [tires](int car) { return tires(static_cast<std::size_t>(car)); };
            } else {
                // Drops the function of an earlier build, which was tied to the session that build
                // made.
                fitted_tires = nullptr;
            }
            if (field) {
                const sim::ai::PitRace race = pit_race(setup, bvex_mode);
                pit_stops = std::make_unique<sim::ai::PitStops>(*field, prog, setup.entries.size(),
                                                                std::move(hooks), race);
                open_pit_scene();
            }
        } catch (const std::exception& e) {
            warn(std::string("Drive: no computer drivers (") + e.what() + "); the simple driver drives");
        }
    // 9. Rail fallback.
    if (!simulation) {
        // Reached when the rail was asked for or the session failed, so simulation is set from
        // here on.
        std::vector<race::RailCar> rail_cars;
        rail_cars.reserve(cars.size());
        for (const race::CarVisual* car : cars) rail_cars.push_back(race::rail_car(car->spec()));
        // A course file's runway carries no lap length: the rail line takes the measured one.
        rail_simulation = std::make_unique<race::RailSimulation>(scene->runway, std::move(rail_cars),
                                                                 course::course_length(scene->runway));
        simulation = rail_simulation.get();
    }
    // 10.
    built_once = true;
    // Kept in km/h, one per entry. step() uses them without a session, and resume() zeroes car
    // 0's.
    rolling_speeds.clear();
    for (std::size_t i = 0; i < setup.entries.size(); ++i) rolling_speeds.push_back(source_entry(*this, i)->start_speed * 3.6f);
}

// Keeps cars near their rolling speed while they approach the line. At 108 km/h, v is 30; on a lap
// of 4000 with the car at 3800, 200 remain, more than 3 * 30, so the limits apply. At speed 33 the
// throttle cap is 0 and the brake at least 0.3.
void limit_rolling_start(std::span<race::CarInput> inputs, std::span<const race::CarState> states,
                         std::span<const float> rolling_speeds, float lap_length) {
    if (!(lap_length > 0)) return;
    const std::size_t n = std::min({inputs.size(), states.size(), rolling_speeds.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (!(rolling_speeds[i] > 0)) continue;
        const float v = rolling_speeds[i] / 3.6f;
        const float d = states[i].distance;
        // Past half the lap the car is taken to be still behind the line, with the rest of the lap
        // to go. In the first half it has started, and the zero ends the limiting.
        const float r = d > lap_length / 2 ? lap_length - d : 0.0f;
        // The driver gets full control about three seconds before the line.
        if (!(r > 3 * v)) continue;
        const float e = v - states[i].speed;
        // The throttle cap is 0.3 at the target speed, 1 from 1.4 m/s below it and 0 from 0.6
        // above. Braking begins 1 m/s above the target and reaches its limit of 0.4 at about 3.7
        // above.
        const float a = std::clamp(0.5f * e + 0.3f, 0.0f, 1.0f);
        const float b = std::clamp(0.15f * (-1 - e), 0.0f, 0.4f);
        // The driver's input is tightened and not replaced: throttle can just fall and brake just
        // rise.
        inputs[i].throttle = std::min(inputs[i].throttle, a);
        inputs[i].brake = std::max(inputs[i].brake, b);
    }
}

// Moves the world by one step. Inputs pass through the pit stops and then the simulation, and what
// reads the new car states comes after. While held, the pit stops, animations and logging are
// skipped, but gadget bodies still move.
void RaceWorld::step(std::span<const race::CarInput> inputs, bool hold, bool field_drives_player,
                     unsigned hold_phase) {
    const float dt = step_time();
    const std::size_t count = cars.size();
    std::vector<race::CarInput>& list = impl->step_inputs;
    // A buffer reused between steps and sized to the cars. Extra inputs are dropped and missing
    // ones get defaults.
    list.assign(inputs.begin(), inputs.begin() + std::min(inputs.size(), count));
    list.resize(count);
    std::span<const race::CarInput> used = inputs;
    // 1. The field's copy.
    if (field) {
        // May change the inputs in the list, which is why the field works on a copy and not on the
        // caller's span.
        if (!hold && pit_stops) pit_stops->before(*field, list);
        if (bvex_mode && session && !session->extras.empty())
            session->extras[0].drive.shift_scale = field->shift_factor(0);
        used = list;
    }
    // 2. The rolling-start limiter, on the rail fallback.
    std::vector<race::CarInput> limited;
    // Declared outside the block because used may point into it until the simulation has stepped.
    if (!hold && !session && std::any_of(rolling_speeds.begin(), rolling_speeds.end(), [](float v) { return v > 0; })) {
        limited.assign(used.begin(), used.begin() + std::min(used.size(), count));
        limited.resize(count);
        const float length = lap_length();
        if (length > 0) {
            limit_rolling_start(limited, simulation->cars(), rolling_speeds, length);
            used = limited;
        }
    }
    // 3. The simulation.
    if (field && session) {
        for (std::size_t i = 0; i < finished_cars.size() && i < session->sim_cars.size(); ++i)
            if (finished_cars[i]) session->sim_cars[i].driver_kind = static_cast<std::uint8_t>(field->kind(i));
        // With a field the inputs used are the step's own list (the limiter runs without a session).
        const int keep = bvex_mode && !field_drives_player ? 0 : -1;
        // The last argument is 0 for a normal step. A hold with phase 0 is raised to 1 so that it
        // still counts as held.
        field->step(*session, list, keep, hold ? std::max(1u, hold_phase) : 0u);
    } else if (!hold) {
        simulation->step(used, dt);
    } else if (session) {
        session->hold_once(used);
    } else {
        // The rail simulation has no hold, so it takes a real step with every car on full brake.
        const std::vector<race::CarInput> neutral(count, neutral_input());
        simulation->step(neutral, dt);
    }
    if (!hold) {
        // 4. Pit stops after the step.
        if (pit_stops && session && field) pit_stops->after(*session, *field);
        // The pit crew and the course's animations (they read nothing the pit log writes).
        step_pit_scene();
        scene->animate(dt, simulation->cars());
        // 5. The step's pit event: car 0's shift-factor and pace bytes.
        if (pit_log_on && session && pit_log.size() < kPitLogLimit) {
            const sim::Extra* e = session->extras.empty() ? nullptr : &session->extras[0];
            const std::uint32_t shift = e ? e->drive.shift_scale : 128;
            const std::uint32_t pace = e ? e->aid.bvex_level : 0;
            // Event 5 packs the shift factor above the pace byte: 128 and 3 give 32771. Without an
            // extra record it logs 128 and 0, or 32768.
            pit_log.push_back({0, 5, shift * 256 + pace});
        }
        // 6. The licence staff.
        step_license_scene();
    }
    // 7. Gadget bodies, held or not.
    if (!scene->gadgets.placements.empty()) {
        const auto states = simulation->cars();
        const std::size_t n = std::min(count, states.size());
        std::vector<race::GadgetBodies::Car>& bodies = impl->step_bodies;
        bodies.assign(n, race::GadgetBodies::Car{});
        for (std::size_t i = 0; i < n; ++i) {
            const race::CarState& st = states[i];
            if (session) {
                // With a session the box comes from the simulated car. Cars it does not have keep
                // an empty body.
                if (i < session->sim_cars.size()) bodies[i] = race::gadget_box(session->sim_cars[i], st);
                continue;
            }
            race::GadgetBodies::Car& b = bodies[i];
            for (std::size_t k = 0; k < 3; ++k) {
                // On rails the body is rebuilt from the visible state: its centre is the mean of
                // the four wheel positions.
                b.position[k] = 0.25f * (st.wheels[0].position[k] + st.wheels[1].position[k] +
                                         st.wheels[2].position[k] + st.wheels[3].position[k]);
                b.orientation[k] = st.side[k];
                b.orientation[3 + k] = st.up[k];
                b.orientation[6 + k] = st.forward[k];
            }
            b.velocity = st.velocity;
            const race::CarSpec& spec = cars[i]->spec();
            // Both ends reach 0.9 past the axles, so a wheelbase of 2.6 gives 2.2 each way. The
            // width takes the wider track plus half a front tyre.
            b.front = b.rear = spec.wheelbase * 0.5f + 0.9f;
            b.half_width = std::max(spec.front_half_track, spec.rear_half_track) + spec.front_tyre_width * 0.5f;
        }
        gadget_bodies.step(scene->gadgets, &scene->runway, bodies, dt);
    }
}

// Starts the race again on the same world. The simulation is rebuilt first, because the scene and
// visual resets after it belong to the new race.
void RaceWorld::restart() {
    if (hooks_.trace) hooks_.trace("restart");
    build_simulation();
    open_license_scene();
    gadget_bodies.reset(scene->gadgets, scene->runway);
    scene->restart_animations();
    for (auto& [key, visual] : impl->visuals) visual->restart_animation();
    for (std::size_t i = 0; i < std::min(impl->motions.size(), cars.size()); ++i)
        if (impl->motions[i]) cars[i]->restart_motion(*impl->motions[i]);
    // What the last race left on screen and in the drivers' poses is cleared here;
    // build_simulation does not touch it.
    impl->tyre_smoke.clear();
    for (auto& driver : impl->moving_drivers) {
        driver.state.reset(driver.cockpit, {}, 0);
        driver.lean = torv::ee::from_host(0.0f);
        driver.lean_rate = torv::ee::from_host(0.0f);
        driver.layout_loaded = false;
    }
}

// An empty place in the list means the setup's own entry. Entries are read while building, so the
// change needs a full restart, and the setup itself is not altered.
void RaceWorld::set_entry_overrides(std::vector<std::optional<WorldEntry>> overrides) {
    entry_overrides = std::move(overrides);
    restart();
}

// Stores a player's choice and tells whether its five bytes differ from the entry's. Steering
// forces reach a running session at once and do not count as a change. The pedal and aid bytes are
// read by build_simulation, so they wait for the next build.
bool RaceWorld::set_player(const PlayerChoice& choice, std::size_t car) {
    if (car >= setup.entries.size()) return false;
    WorldEntry& entry = setup.entries[car];
    // Copied before the entry is overwritten below, or the comparison would find no difference.
    const std::array<std::uint8_t, 5> old{entry.choice.first, entry.choice.bytes[0], entry.choice.bytes[1],
                                          entry.choice.bytes[2], entry.choice.bytes[3]};
    const bool changed = old != choice.bytes;
    if (player_choices.size() <= car) player_choices.resize(car + 1);
    player_choices[car] = choice;
    entry.choice.first = choice.bytes[0];
    for (std::size_t k = 0; k < 4; ++k) entry.choice.bytes[k] = choice.bytes[k + 1];
    if (session) {
        if (session->controls.steer_forces.size() <= car) session->controls.steer_forces.resize(car + 1, {1, 1});
        session->controls.steer_forces[car] = {static_cast<std::int16_t>(std::clamp<int>(choice.values[0], 0, 2)),
                                      choice.values[1]};
    }
    return changed;
}

// Switches car 0 between the player and the bvex driver during a race. Asking for the current mode
// does nothing, and neither does a world without a field, session or stored program.
void RaceWorld::set_driving_mode(bool bvex) {
    if (!field || !session || !program || bvex == bvex_mode) return;
    bvex_mode = bvex;
    if (bvex && !bvex_armed) arm_bvex(*program);
    field->set_control(0, bvex ? 1 : 0);
    // Refreshed now because step() updates the shift factor in bvex mode alone; leaving that mode
    // would otherwise keep the old value.
    if (!session->extras.empty()) session->extras[0].drive.shift_scale = field->shift_factor(0);
}

void RaceWorld::clear_effects() { impl->tyre_smoke.clear(); }

// Sets a car standing at a point. The session's second coordinate runs opposite to the caller's z,
// hence the minus. Where the runway gives no height, 0 is used.
void RaceWorld::stand_car(std::size_t car, float x, float z, float heading) {
    if (!session || converted(scene->runway)) return;
    float height = 0;
    if (!scene->runway.height_at(x, z, 1000.0f, height)) height = 0;
    session->place_standing(car, torv::ee::from_host(x), torv::ee::from_host(-z), torv::ee::from_host(height),
                            torv::ee::from_host(heading));
}

// Made on first use and then kept. A task that was started for it supplies the result; otherwise
// the line is worked out here.
const race::RailLine& RaceWorld::line() {
    if (!rail_line) {
        if (rail_line_task.valid()) rail_line = rail_line_task.get();
        else rail_line = race::RailLine(scene->runway, course::course_length(scene->runway));
    }
    return *rail_line;
}

int RaceWorld::start_crossings(std::size_t car) const {
    if (!start_course || car >= planned_starts.size() || !simulation || car >= simulation->cars().size()) return 0;
    return race::planned_crossings(start_course->race(), planned_starts[car], simulation->cars()[car].distance);
}

int RaceWorld::start_back(std::size_t car) const {
    if (!start_course || car >= planned_starts.size() || !simulation || car >= simulation->cars().size()) return 0;
    return race::planned_back(start_course->race(), planned_starts[car], simulation->cars()[car].distance);
}

// 0 without a scene, which limit_rolling_start and step() both read as no limiting.
float RaceWorld::lap_length() const { return scene ? course::course_length(scene->runway) : 0.0f; }

float RaceWorld::car_top_speed(std::size_t car) const {
    if (!session || car >= session->sim_cars.size() || car >= cars.size()) return 0;
    return torv::ee::to_host(session->sim_cars[car].p.top_speed);
}

float RaceWorld::car_mass(std::size_t car) const {
    if (!session || car >= session->sim_cars.size() || car >= cars.size()) return 0;
    return torv::ee::to_host(session->sim_cars[car].p.mass);
}

// Turns the field's suggested speed for the car into a gear. -1 means there is nothing to suggest.
int RaceWorld::suggested_gear(std::size_t car) const {
    if (!field || !session || car >= cars.size()) return -1;
    const auto s = field->suggestion(car);
    if (!s.present) return -1;
    return session->gear_for_speed(car, s.speed);
}

// Reports an offer once, on the call where the choosing bit first appears, and needs the bit to
// clear before reporting again. It changes pit_offers, so a second caller would miss the event.
// Bit 24 marks an offer, bit 16 bvex control, bit 8 fuel and bit 0 tyres: fuel and tyres together
// give 0x1000101.
std::uint32_t RaceWorld::pit_offer(std::size_t car) {
    using sim::ai::PitCar;
    if (!pit_stops || car >= pit_offers.size() || car >= pit_stops->cars.size()) return 0;
    const PitCar& p = pit_stops->cars[car];
    const std::uint8_t mark = (p.service & PitCar::kChoosing) ? 1 : 0;
    const std::uint8_t old = pit_offers[car];
    pit_offers[car] = mark;
    if (!mark || old) return 0;
    const std::uint32_t bvex = field && field->control(car) == 1 ? 1u : 0u;
    return 0x1000000u | std::uint32_t{(p.service & PitCar::kOfferFuel) != 0} << 8 |
           std::uint32_t{(p.service & PitCar::kOfferTires) != 0} | bvex << 16;
}

// Without pit data the offer counts as over, so a caller waiting on it is not left hanging.
bool RaceWorld::pit_offer_over(std::size_t car) const {
    using sim::ai::PitCar;
    if (!pit_stops || car >= cars.size() || car >= pit_stops->cars.size()) return true;
    const PitCar& p = pit_stops->cars[car];
    return !(p.flags & PitCar::kInPitZone) || p.wait == 1;
}

void RaceWorld::pit_wait(std::size_t car) {
    if (!pit_stops || car >= cars.size() || car >= pit_stops->cars.size()) return;
    auto& wait = pit_stops->cars[car].wait;
    // A toggle: 0 becomes -1 and -1 becomes 0. A positive wait also goes to 0.
    wait = wait <= 0 ? -1 : 0;
}

int RaceWorld::fitted_tire(std::size_t car, int rear) const {
    if (!fitted_tires || car >= cars.size()) return -1;
    const auto kinds = fitted_tires(static_cast<int>(car));
    return rear ? kinds.second : kinds.first;
}

// Lists the kinds in the same group as the fitted tyre, itself included. The groups are 0 to 5, 6
// to 10, 11 alone and 12 alone, so kind 7 gives 6 to 10. An unknown tyre gives an empty list.
std::vector<int> RaceWorld::pit_tire_kinds(std::size_t car, int rear) const {
    const int kind = fitted_tire(car, rear);
    if (!program || kind < 0 || kind > 12) return {};
    const auto tire_class = [](int k) { return k <= 5 ? 0 : k <= 10 ? 1 : k == 11 ? 2 : 3; };
    std::vector<int> out;
    for (int k = 0; k <= 12; ++k)
        if (tire_class(k) == tire_class(kind)) out.push_back(k);
    return out;
}

// Boils a stop down to a number from 0 to 5, where 0 means no stop. The field's kind decides
// first, and for kind 3 the hold count does: 721 gives 1, other values above 644 give 2, 60 to 644
// give 3 and those below 60 give 4.
int RaceWorld::pit_stage(std::size_t car) const {
    using sim::ai::PitCar;
    if (!pit_stops || !field || car >= cars.size() || car >= pit_stops->cars.size()) return 0;
    const int kind = field->kind(car);
    const PitCar& p = pit_stops->cars[car];
    if (kind == 0 || !(p.flags & PitCar::kInPitZone)) return 0;
    if (kind == 2) return 1;
    if (kind == 4) return 5;
    if (kind != 3) return 0;
    const int t = p.hold;
    if (t == 721) return 1;
    // With no hold the stop is either still to be served, stage 1, or finished, stage 5, depending
    // on whether service is left.
    if (t == 0) return p.service != 0 ? 1 : 5;
    if (t < 60) return 4;
    if (t <= 644) return 3;
    return 2;
}

// Toggles the request to pit. Unless japan() holds, it is ignored until the car has a crossing
// counted and its lap state is 0.
void RaceWorld::pit_command(std::size_t car) {
    using sim::ai::PitCar;
    if (!pit_stops || car >= cars.size() || car >= pit_stops->cars.size()) return;
    PitCar& p = pit_stops->cars[car];
    const bool crossed = car < pit_stops->previous_crossings.size() && pit_stops->previous_crossings[car] >= 1;
    const bool lap_state_0 = car < pit_stops->lap_states.size() && pit_stops->lap_states[car] == 0;
    if (!pit_stops->japan() && !(crossed && lap_state_0)) return;
    if (p.flags & PitCar::kPitRequested) {
        p.flags &= static_cast<std::uint8_t>(~PitCar::kPitRequested);
        // Cancelling a stop that is needed is remembered as declined; a new request clears that
        // mark.
        if (p.flags & PitCar::kPitNeeded) p.declined = 1;
    } else {
        p.flags |= PitCar::kPitRequested;
        p.declined = 0;
    }
}

bool RaceWorld::refuelling(std::size_t car) const {
    using sim::ai::PitCar;
    if (!pit_stops || car >= cars.size() || car >= pit_stops->cars.size()) return false;
    const PitCar& p = pit_stops->cars[car];
    return (p.service & PitCar::kRefuel) && p.hold >= 90 && p.hold <= 645;
}

// Tells once that refuelling has started: reading the flag clears it, so one caller should own
// this query.
bool RaceWorld::refuel_begun(std::size_t car) {
    using sim::ai::PitCar;
    if (!pit_stops || car >= cars.size() || car >= pit_stops->cars.size()) return false;
    PitCar& p = pit_stops->cars[car];
    if (!(p.service & PitCar::kRefuelStarted)) return false;
    p.service &= static_cast<std::uint16_t>(~PitCar::kRefuelStarted);
    return true;
}

// Share of the tank that is filled, from 0 to 1: 30 in a tank of 60 gives 0.5. With no figures or
// no tank the answer is 1, so such a car shows as full.
float RaceWorld::fuel_share(std::size_t car) const {
    if (!session || car >= cars.size() || car >= session->sim_cars.size()) return 1;
    if (car >= session->extras.size()) return 1;
    const auto& fuel = session->extras[car].drive.fuel;
    const float tank = torv::ee::to_host(fuel.tank);
    if (!(tank > 0)) return 1;
    return std::clamp(torv::ee::to_host(fuel.fuel) / tank, 0.0f, 1.0f);
}

int RaceWorld::penalty_seconds(std::size_t car) const {
    if (!session || car >= cars.size()) return 0;
    return session->penalty_seconds(car);
}

namespace {

// The shared guard of the queries below: the index must fit both the world's cars and the
// session's, which may differ in number.
bool car_of(const sim::Session* session, std::size_t car, std::size_t count) {
    return session && car < count && car < session->sim_cars.size();
}

// The car's class figure and warning bytes in its extra record (0 without one).
torv::ee::F class_figure(const sim::Session& s, std::size_t car) {
    return car < s.extras.size() ? sim::class_figure(s.extras[car]) : torv::ee::F{};
}
std::uint8_t warning_byte(const sim::Session& s, std::size_t car, int k) {
    return car < s.extras.size() ? s.extras[car].warnings[static_cast<std::size_t>(k)] : 0;
}

} // namespace

// Puts car 0 back to a recorded moment. All work is done on a copy, so a moment that is refused
// leaves the session as it was.
bool RaceWorld::resume(const replay::RecorderState& state) {
    if (!session || session->sim_cars.empty() || session->extras.empty()) return false;
    sim::Record record;
    // The copy starts from the car as it is now, so whatever the saved state does not cover keeps
    // its present value.
    record.car = session->sim_cars[0];
    record.extra = session->extras[0];
    if (!session->wheel_layouts.empty()) record.layout = session->wheel_layouts[0];
    sim::load_car_record(record, state.car);
    // A moment the session would refuse is not reported as resumed.
    if (!sim::indices_in_range(record)) return false;
    // The car is now in the middle of a race, so its rolling start ends here, both in the field
    // and in rolling_speeds.
    if (field) field->release_rolling(0);
    session->load_moment(0, record.car, record.extra);
    if (!rolling_speeds.empty()) rolling_speeds[0] = 0;
    return true;
}

unsigned RaceWorld::gadget_contacts(std::size_t car) const {
    if (car >= cars.size() || car >= gadget_bodies.contacts.size()) return 0;
    return static_cast<unsigned>(std::max(0, gadget_bodies.contacts[car]));
}

float RaceWorld::gadget_impulse(std::size_t car) const {
    if (car >= cars.size() || car >= gadget_bodies.impulses.size()) return 0;
    return gadget_bodies.impulses[car];
}

// Returns the raw bits of a float and not a number of its own. The faster of the present and the
// recorded speed wins.
std::uint32_t RaceWorld::car_max_speed(std::size_t car) const {
    if (!car_of(session.get(), car, cars.size())) return 0;
    const torv::sim::exact::Car& c = session->sim_cars[car];
    // A zero exponent counts as 0; equal magnitudes keep max_speed.
    const auto magnitude = [](torv::ee::F v) { return (v.bits & 0x7F800000u) == 0 ? 0u : v.bits & 0x7FFFFFFFu; };
    // With the sign bit masked off, float bits sort like integers: 1.0 is 0x3F800000 and 2.0 is
    // 0x40000000.
    return magnitude(c.speed_abs) > magnitude(c.max_speed) ? c.speed_abs.bits : c.max_speed.bits;
}

// Passes the class figures of all cars to the points rule, with car 0 as the one scored.
std::uint32_t RaceWorld::avex_points(bool fixed) const {
    if (!session) return 0;
    std::vector<torv::ee::F> figures;
    figures.reserve(session->sim_cars.size());
    for (std::size_t i = 0; i < session->sim_cars.size(); ++i) figures.push_back(class_figure(*session, i));
    db::SpecDb* db = sources.db;
    const race::CourseStart start = db ? race::course_start(*db, setup.course) : race::CourseStart{};
    bool rolling = start.grid_kind == 2;
    if (rolling && !session->equipments.empty() && db) {
        const std::int64_t part = session->equipments[0].part(64);
        if (part != -1) {
            const db::Table* table = db->table("DRIVETRAIN");
            const auto row = table ? table->row(static_cast<std::uint32_t>(part)) : std::span<const std::uint8_t>{};
            // A course with grid kind 2 counts as rolling unless byte 16 of car 0's DRIVETRAIN row
            // is 2. A missing table or a short row leaves it rolling.
            rolling = !table || row.size() < 17 || row[16] != 2;
        }
    }
    return race::avex_points(figures, 0, fixed, rolling);
}

// Nothing until arm_bvex has run, as the field has no record for car 0 before that.
std::optional<std::array<std::uint8_t, 64>> RaceWorld::bvex_record(std::size_t car) const {
    if (car != 0 || !bvex_armed || !field || cars.empty()) return std::nullopt;
    return field->bvex_record(0);
}

int RaceWorld::bvex_class(std::size_t car) const {
    if (!car_of(session.get(), car, cars.size())) return 0;
    return sim::ai::bvex_class(class_figure(*session, car));
}

// Three dashboard states, 0 meaning off. The oil limit is read from the program on first use and
// kept; until it is known the third sign stays off.
std::array<int, 3> RaceWorld::signs(std::size_t car) {
    if (!car_of(session.get(), car, cars.size())) return {};
    if (!condition_limit_loaded && program && program->full_game) {
        condition_limit = torv::ee::to_host(sim::condition_limits(*program).old_oil_full);
        condition_limit_loaded = true;
    }
    const torv::sim::exact::Car& c = session->sim_cars[car];
    const int warning = std::max(warning_byte(*session, car, 0), warning_byte(*session, car, 1));
    std::array<int, 3> out{};
    // The higher of the two warning bytes counts: 1 shows as 1, 2 shows as 3, and other values
    // show nothing.
    out[0] = warning == 1 ? 1 : warning == 2 ? 3 : 0;
    out[1] = torv::ee::to_host(c.handbrake) > 0.25f ? 2 : 0;
    out[2] = condition_limit_loaded && torv::ee::to_host(c.oil) >= condition_limit ? 2 : 0;
    return out;
}

void RaceWorld::aid_status(std::size_t car, std::uint8_t& a, std::uint8_t& b) const {
    // Cleared before the guard, so the caller's variables are set even when there is no such car;
    // rev_marks does the same.
    a = b = 0;
    if (!car_of(session.get(), car, cars.size())) return;
    a = session->sim_cars[car].ascc_status;
    b = session->sim_cars[car].tcs_status;
}

void RaceWorld::rev_marks(std::size_t car, float& limit, float& up) const {
    limit = up = 0;
    if (!car_of(session.get(), car, cars.size())) return;
    limit = static_cast<float>(session->sim_cars[car].p.e.rev_limit);
    up = static_cast<float>(session->sim_cars[car].p.d.up_rpm);
}

} // namespace kelv
