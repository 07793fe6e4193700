/*
 * Builds the exact race field and its first presented state. ExactField::build settles the program
 * tables and rules, makes the course, and hands over to build_replay or build_race. Both fill a
 * RaceSetup, construct the ExactRace from it and end in finish_build, which makes the car slots.
 * Cars stand in a fixed order: players, then a ghost, then opponents, then remote cars, and
 * indices elsewhere rely on it. A failed build returns false with a message for the caller, who
 * must drop the field.
 */
#include "engine/third_game_race/exact_field.h"

#include "engine/base/log.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "engine/third_game_exact/race_changes.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_race/demo_replay.h"
#include "engine/third_game_race/exact_adapters.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace torv::race {
namespace {

using sim::exact::Conductor;
using sim::exact::kNoTime;
using sim::exact::ProgramData;
using sim::exact::RaceChange;
using sim::exact::RaceRecord;
using sim::exact::RaceSetup;
using sim::exact::SoloRecorders;
using sim::exact::StartEntry;

// The shortest event record that can be used: build_race reads bytes 498 and 499.
constexpr std::size_t kEventRecordBytes = 500;
constexpr std::size_t kMadeGridPlaces = 32;
// Caps the places taken from the course itself; a made grid has more.
constexpr std::size_t kCourseGridPlaces = 8;

// Solo kinds skip the battle settings and take reference times, limits and logger switches from
// the options. licence_pace_car counts here, though not in exact_solo_kind.
bool solo_kind(Conductor c) {
    switch (c) {
    case Conductor::time_trial:
    case Conductor::licence:
    case Conductor::free_run:
    case Conductor::machine_test:
    case Conductor::free_practice:
    case Conductor::licence_pace_car: return true;
    default: return false;
    }
}

bool made_grid_kind(Conductor c) {
    return c == Conductor::single_player || c == Conductor::battle_link || c == Conductor::free_practice;
}

// Narrower than solo_kind: free practice and the pace car licence run without solo recorders.
bool recorder_kind(Conductor c) {
    return c == Conductor::time_trial || c == Conductor::licence || c == Conductor::free_run ||
           c == Conductor::machine_test;
}

// The kinds of change that name the car they change; the others are the race's.
bool names_a_car(const RaceChange& change) {
    return (change.kind >= 1 && change.kind <= 4) || change.kind == 11;
}

// Stands in for a missing event. RaceSetup holds a span of the bytes, so they must outlive the
// call, which the static gives.
const std::vector<std::uint8_t>& zero_event() {
    static const std::vector<std::uint8_t> bytes(512, 0);
    return bytes;
}

const data::Event* event_named(const data::CarDatabase& database, const std::string& label) {
    return label.empty() ? nullptr : database.event(label);
}

bool full_record(const data::Event* event) { return event != nullptr && event->record.size() >= kEventRecordBytes; }

std::array<ee::F, 8> condition_floats(const sim::EngineCondition& condition, float dirt) {
    const std::array<std::uint32_t, 8> words = exact_condition_words(condition, dirt);
    std::array<ee::F, 8> out{};
    // The words are already console float bits, so they are wrapped as they stand; converting them
    // again would change them.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = ee::F{words[i]};
    return out;
}

// The car's equipment with the course's tyres; an exception of the database becomes the message.
std::optional<sim::exact::Equipment> course_equipment(const data::CarDatabase& database, const ExactCarSource& source,
                                                      std::uint8_t category, std::string& message) {
    try {
        std::optional<sim::exact::Equipment> equipment = exact_equipment(database, source, &message);
        // Tyres go on after the equipment is known to exist. When exact_equipment gives none, it
        // has been handed the same message to fill.
        if (equipment) sim::exact::course_tires(database, *equipment, category);
        return equipment;
    } catch (const std::exception& e) {
        message = e.what();
        return std::nullopt;
    }
}

StartEntry human_entry(const sim::exact::Equipment& equipment, const ExactHuman& human, std::uint32_t slot) {
    StartEntry e;
    e.equipment = equipment;
    e.record_tag = 1;
    e.player = 1;
    e.grid_slot = slot;
    e.pedal_style = human.pedal_style;
    e.wheel_type = human.wheel_type;
    e.entry_flag_a = human.entry_flag_a;
    e.entry_flag_b = human.entry_flag_b;
    e.condition = condition_floats(human.condition, human.dirt);
    // No best lap by default; build_race overwrites it for the player when the target times fit.
    e.best_lap = kNoTime;
    return e;
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t rounded_handicap(float handicap) {
    if (!std::isfinite(handicap)) return 0;
    const double r = std::round(static_cast<double>(handicap));
    // The range is tested in double before the cast, because casting a value outside the target's
    // range is undefined.
    if (r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(r);
}

// Returning false lets a build step report and leave in one statement; a caller may pass no error
// string.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// An opponent is kept apart from the start entries until the whole list is known, since its place
// depends on the others.
struct Opponent {
    std::string label;
    sim::exact::Equipment equipment;
    std::int32_t figure = 0;
    std::array<std::uint8_t, 16> overrides{};
    std::uint8_t overrides_on = 0;
    std::uint32_t place = 0;
};

} // namespace

// player_ and laps keep a pointer back to this object, so it must stay at one address for its
// whole life. The race itself does not exist until build succeeds.
ExactField::ExactField(const FieldConfig& config) : config(config), options(config) {
    player_.field = this;
    laps.field = this;
    // An identity pose at the origin stands in until finish_build takes the real grid poses from
    // the cars.
    const GridPose at_rest{{0, 0, 0}, {1, 0, 0, 0}};
    player_grid_ = at_rest;
    second_grid_ = at_rest;
    setup.laps = -1;
    setup.best_splits = {kNoTime, kNoTime, kNoTime, kNoTime};
    setup.best_lap = kNoTime;
    setup.ghost_car = -1;
}

ExactField::~ExactField() {
    // A free run's recorders outlive the field with what the race recorded.
    if (recorders && race && race->solo) {
        *recorders = *race->solo;
        // Ends the copy that the caller shares, which can then be handed to the next free run as
        // options.free_run_recorders.
        recorders->end();
    }
    // The race goes first; the playback must not reach for it afterwards.
    playback.detach();
}

// The order matters: the rules decide the program, the course is built from that program, and the
// race needs both. The database is kept by pointer, so it must outlive the field.
bool ExactField::build(const data::CarDatabase& data_base, std::string* error) {
    database = &data_base;
    program = options.program;
    if (!program) return fail(error, "the exact core needs the disc's program tables");

    // A copy of the tables is made only when rules were asked for and the program has another
    // release or was changed; otherwise the shared program is used as it is.
    if (options.rules_set && (options.rules != program->behaviour.release || program->changed())) {
        const sim::Behaviour wanted = sim::own_behaviour(options.rules);
        if (!program->can_behave(wanted))
            return fail(error, std::string(sim::program_name(options.rules)) + " rules on the " +
                                   sim::program_name(program->program) + " program");
        // The program is shared and const, so the new behaviour goes onto a copy and other holders
        // keep theirs.
        ProgramData copy = program->vx3_tables();
        copy.set_behaviour(wanted);
        program = std::make_shared<const ProgramData>(std::move(copy));
    }

    // build_replay sets this again from the recorded mode.
    humans = options.conductor == Conductor::battle_split ? 2 : 1;

    const std::span<const std::uint8_t> course_bytes =
        options.course_data ? std::span<const std::uint8_t>(*options.course_data) : std::span<const std::uint8_t>();
    try {
        course = exact_course(course_bytes, options.course, *program);
    } catch (const std::exception& e) {
        return fail(error, std::string("exact course: ") + e.what());
    }

    if (options.replay) return build_replay(data_base, course_bytes, error);
    return build_race(data_base, course_bytes, error);
}

// Rebuilds a race from its record. The record's program, behaviour and data must match, or the
// playback would drift from what was driven; just the course name may differ, with a warning.
bool ExactField::build_replay(const data::CarDatabase& data_base, std::span<const std::uint8_t> course_bytes,
                              std::string* error) {
    const std::shared_ptr<const RaceRecord>& given = options.replay;
    ProgramDataPtr recorded = record_program_data(program, given->program_fingerprint);
    if (!recorded) return fail(error, "the replay was recorded with another version of the game");
    program = std::move(recorded);
    // The recorded rules win over those chosen in build, since the same inputs give another race
    // under other rules.
    if (given->behaviour != program->behaviour) {
        if (!program->can_behave(given->behaviour))
            return fail(error, std::string("the replay was recorded with ") + sim::program_name(given->behaviour.release) +
                                   " rules");
        ProgramData copy = *program;
        copy.set_behaviour(given->behaviour);
        program = std::make_shared<const ProgramData>(std::move(copy));
    }
    // A fingerprint of 0 marks a record without one and skips the check. Otherwise the cars and
    // course bytes must give the same figure that build_race stored.
    if (given->data_fingerprint != 0 &&
        given->data_fingerprint != exact_data_fingerprint(data_base, given->entries, course_bytes))
        return fail(error, "the replay was recorded with other car or course data");
    if (given->name != options.course)
        log_message(LogLevel::Warn, "Race (exact): the replay's course %s is played on %s", given->name.c_str(),
                    options.course.c_str());
    // A link battle replays with two players, though build_race gives the live race just one.
    humans = given->mode == Conductor::battle_split || given->mode == Conductor::battle_link ? 2 : 1;
    if (given->entries.size() < static_cast<std::size_t>(humans)) return fail(error, "the replay has no players' cars");

    RaceSetup s = given->setup(*program, data_base, course);
    // These options can switch the logger on; any other value leaves what the record's set-up
    // says.
    if (options.logger_switch == 1) s.logger_times = 1;
    if (options.logger_record == 1) s.logger_snapshots = 1;
    std::shared_ptr<const RaceRecord> played = given;
    // Analysis cuts the replay down to the first car, with a chosen ghost beside it.
    const bool analysed = options.analyse_replay == 1 &&
                          (given->mode == Conductor::time_trial || given->mode == Conductor::licence ||
                           given->mode == Conductor::machine_test);
    if (analysed) {
        // The given record is shared and const, so the changes are removed from a copy, which is
        // then the one played.
        auto own = std::make_shared<RaceRecord>(*given);
        // Drops changes aimed at cars that are no longer there: kind 11 for car 2 goes, kind 11
        // for car 0 and a race-wide kind 5 stay.
        std::erase_if(own->changes, [](const RaceChange& c) { return names_a_car(c) && c.car != 0; });
        played = own;
        // Taken by value before the assign, which replaces the list it came from.
        StartEntry first = s.entries.empty() ? StartEntry{} : s.entries.front();
        s.entries.assign(1, first);
        SoloRecorders solo(false, sim::exact::later_store(program->behaviour));
        const std::shared_ptr<const RaceRecord>& ghost = options.replay_ghost;
        if (ghost && !ghost->entries.empty()) {
            StartEntry e = ghost->entries.front();
            e.record_tag = 1;
            e.player = 1;
            e.driver_address = 0;
            // The ghost stands where the recorded race had its second car, if there was one.
            if (given->entries.size() >= 2) e.grid_slot = given->entries[1].grid_slot;
            s.entries.push_back(e);
            s.ghost_draw = 1;
            if (!ghost->spark_points.empty() && !ghost->spark_points.front().empty()) {
                // Spark points go by car index. Sizing the list to 1 keeps the player's at 0 and
                // puts the ghost's at 1, beside its entry.
                s.spark_points.resize(1);
                s.spark_points.push_back(ghost->spark_points.front());
            }
        }
        const std::vector<std::uint8_t> run = sim::exact::run_recording_of(*given);
        const std::vector<std::uint8_t> ghost_run =
            ghost && !ghost->entries.empty() ? sim::exact::run_recording_of(*ghost) : std::vector<std::uint8_t>{};
        solo.analysis(run, ghost_run);
        s.recorders = std::make_shared<SoloRecorders>(solo);
        // The ghost was pushed right after the player, so its index is 1 when it exists.
        s.ghost_car = s.entries.size() >= 2 ? 1 : -1;
        // With cars taken out, the run is not the recorded race, so its outcome is not checked
        // against the record.
        no_replay_check = true;
        analysis = true;
    }

    try {
        race = std::make_unique<sim::exact::ExactRace>(s);
    } catch (const std::exception& e) {
        return fail(error, std::string("exact race: ") + e.what());
    }
    // `replay` keeps the record alive; the playback holds just a raw pointer to it, so it must be
    // set from this one and not from a local.
    replay = played;
    playback.record = replay.get();
    playback.frame = 0;
    playback.next_change = 0;
    playback.next_extra = 0;
    // Snapshots from an earlier logger run are copied in, unless the option already points at this
    // race's own table.
    if (options.snapshots && options.snapshots.get() != &race->flow.logger) race->flow.logger = *options.snapshots;

    const auto count = static_cast<std::int32_t>(race->cars.size());
    // Steps over ghosts after the players, to find where the opponents begin: with one player and
    // a ghost as car 1, it ends at 2.
    std::int32_t first_car = humans;
    while (first_car < count && race->cars[static_cast<std::size_t>(first_car)].ghost != 0) ++first_car;
    std::vector<std::string> names(race->cars.size());
    const std::int32_t opponents_named = count - first_car;
    // The configured labels are used only if their number matches the opponents in the record;
    // with a mismatch they would name the wrong cars.
    const bool named = static_cast<std::int32_t>(config.opponents.size()) == opponents_named;
    for (std::int32_t i = 0; i < count; ++i) {
        std::string& name = names[static_cast<std::size_t>(i)];
        if (i == 0) name = human().car.label;
        else if (i == 1 && humans == 2) name = second_human().car.label;
        else if (i < first_car) name = human().car.label;
        else if (named) name = config.opponents[static_cast<std::size_t>(i - first_car)];
        // The last resort is the database's name for the recorded car.
        if (name.empty() && static_cast<std::size_t>(i) < s.entries.size())
            name = data_base.names().name(s.entries[static_cast<std::size_t>(i)].equipment.car);
    }
    setup = s;
    const int player_slot = given->entries.empty() ? 0 : static_cast<int>(given->entries.front().grid_slot);
    finish_build(data_base, s, names, opponents_named, player_slot);
    log_message(LogLevel::Info, "Race (exact): playing a recorded race of %u frames", static_cast<unsigned>(replay->frames));
    return true;
}

// Lays out a new race: grid size, opponents, places, start, then the entries in car order. A
// missing player car or a remote slot off the grid fails the build, while an opponent that cannot
// be built is left out with a warning.
bool ExactField::build_race(const data::CarDatabase& data_base, std::span<const std::uint8_t> course_bytes,
                            std::string* error) {
    const Conductor conductor = options.conductor;
    const bool solo = solo_kind(conductor);

    // A course without query data has no places, which the check on `places` below turns into an
    // error.
    std::size_t grid = std::min(course->query ? course->query->grid_slots.size() : 0, kCourseGridPlaces);
    bool made = false;
    if (config.made_grid == 1 && course->query && !course->query->grid_slots.empty() && made_grid_kind(conductor)) {
        // A made grid needs a usable driving line to stand on; without one, the course's own
        // places stay in force.
        const std::int32_t line = course->ai.resolve(6);
        if (line >= 0 && static_cast<std::size_t>(line) < course->ai.lines.size() &&
            !course->ai.lines[static_cast<std::size_t>(line)].empty()) {
            grid = kMadeGridPlaces;
            made = true;
        }
    }
    const auto places = static_cast<std::int32_t>(grid);
    if (places < humans) return fail(error, "the course has no start grid for the race");

    const data::Event* event = event_named(data_base, config.event);

    // Opponents named in the configuration win; the event's list is used when there are none,
    // though not for a split battle or a pace car licence.
    std::vector<std::string> labels = config.opponents;
    if (labels.empty() && event != nullptr && conductor != Conductor::battle_split &&
        conductor != Conductor::licence_pace_car)
        labels = event->opponents;
    // Of the solo kinds, free practice and the pace car licence keep opponents; the rest drive
    // alone or with a ghost.
    if (solo && conductor != Conductor::free_practice && conductor != Conductor::licence_pace_car) labels.clear();
    // Compared in 64 bits, and a negative count is cut to 0 before it becomes a size.
    if (static_cast<std::int64_t>(config.opponent_count) < static_cast<std::int64_t>(labels.size()))
        labels.resize(static_cast<std::size_t>(std::max(config.opponent_count, 0)));
    const auto remote_count = static_cast<std::int32_t>(std::min<std::size_t>(config.remotes.size(), kMadeGridPlaces));
    // What is left for opponents: 8 places with one player and two remotes leave 5. A ghost takes
    // none of them.
    const std::int32_t room = std::max(places - humans - remote_count, 0);
    if (labels.size() > static_cast<std::size_t>(room)) {
        log_message(LogLevel::Warn, "Race (exact): %zu opponents on a %d-slot grid: %d race", labels.size(), places, room);
        labels.resize(static_cast<std::size_t>(room));
    }

    RaceSetup s;
    s.program = program.get();
    s.database = &data_base;
    s.course = course;
    s.event = full_record(event) ? std::span<const std::uint8_t>(event->record) : std::span<const std::uint8_t>(zero_event());
    s.course_category = exact_course_category(data_base, options.course);
    s.mode = conductor;
    s.flow_gate = options.flow_byte;
    s.endless = options.machine_switch_0;
    s.no_records = options.machine_switch_2;
    // A lap count below 1 in a solo race, and the licence and machine test kinds whatever their
    // count, run without a lap limit.
    s.laps = options.laps;
    if (solo && (conductor == Conductor::licence || conductor == Conductor::machine_test ||
                 conductor == Conductor::licence_pace_car || options.laps < 1))
        s.laps = -1;
    if (solo) {
        s.unjudged = options.machine_switch_1;
        // The first four reference times are splits; the fifth is the lap.
        std::copy_n(options.reference_times.begin(), 4, s.best_splits.begin());
        s.best_lap = options.reference_times[4];
        s.licence_limits = options.test_values;
        s.speed_unit = options.race_switch;
        s.logger_times = options.logger_switch;
        s.logger_snapshots = options.logger_record;
    }
    if (config.event_config == 1) {
        // Kept in a member because the set-up stores a pointer to it.
        race_config_ = sim::exact::race_config(s.event);
        sim::exact::clear_rubber_band(race_config_);
        s.config = &race_config_;
    }
    s.made_grid = made ? 2 : 0;

    std::vector<Opponent> built;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        ExactCarSource source;
        // A full car source wins over the bare label at the same index.
        if (i < config.opponent_cars.size() && !config.opponent_cars[i].label.empty()) source = config.opponent_cars[i];
        else source.label = labels[i];
        std::string message;
        std::optional<sim::exact::Equipment> equipment = course_equipment(data_base, source, s.course_category, message);
        Opponent o;
        if (equipment && config.grid_by_figure == 1) {
            try {
                o.figure = exact_grid_figure(data_base, *program, *equipment, config.power_unit != 0);
            } catch (const std::exception& e) {
                message = e.what();
                equipment.reset();
            }
        }
        if (!equipment) {
            // `built` then holds fewer cars than `labels`, so later steps must use their position
            // in `built`, not the label index.
            log_message(LogLevel::Warn, "Race (exact): opponent %s: %s", labels[i].c_str(), message.c_str());
            continue;
        }
        o.label = labels[i];
        o.equipment = *equipment;
        // Byte 16 says whether the 16 bytes before it count. Without it, the opponent's own event
        // can supply the overrides.
        if (i < config.driver_overrides.size() && config.driver_overrides[i][16] == 1) {
            std::copy_n(config.driver_overrides[i].begin(), 16, o.overrides.begin());
            o.overrides_on = 1;
        } else if (i < config.opponent_events.size()) {
            const data::Event* own = event_named(data_base, config.opponent_events[i]);
            if (full_record(own)) {
                o.overrides = sim::exact::driver_overrides(sim::exact::race_config(own->record));
                o.overrides_on = 1;
            }
        }
        built.push_back(std::move(o));
    }

    // A negative slot puts the player behind the opponents that were built: five of them give
    // place 5, counted from 0, which is sixth.
    std::int32_t player_place = config.player_slot < 0 ? static_cast<std::int32_t>(built.size()) : config.player_slot;
    player_place = std::clamp(player_place, 0, places - 1);
    // The place next to the player, for a second player or a shadow car: beside place 3 that is 4,
    // beside the last of 8 (7) it is 6.
    const std::int32_t second_place = player_place == places - 1 ? player_place - 1 : player_place + 1;
    // Places left for opponents, in rising order, after the players' and remotes' slots are taken
    // out.
    std::vector<std::uint32_t> free;
    for (std::int32_t p = 0; p < places; ++p) {
        if (p == player_place || (humans == 2 && p == second_place)) continue;
        if (std::any_of(config.remotes.begin(), config.remotes.end(),
                        [p](const FieldConfig::Remote& r) { return r.grid_slot == p; }))
            continue;
        free.push_back(static_cast<std::uint32_t>(p));
    }
    std::vector<int> order(built.size());
    for (std::size_t n = 0; n < order.size(); ++n) order[n] = static_cast<int>(n);
    if (config.grid_by_figure == 1) {
        std::vector<std::int32_t> figures;
        for (const Opponent& o : built) figures.push_back(o.figure);
        // Gives one position in `free` for each built opponent, worked out from the figures.
        order = vx_grid_places(figures);
    }
    for (std::size_t n = 0; n < built.size(); ++n) {
        const auto at = static_cast<std::size_t>(order[n]);
        // A position past the list takes the last free place, or 0 when none is free, so the
        // lookup cannot run off its end.
        built[n].place = at < free.size() ? free[at] : free.empty() ? 0 : free.back();
    }
    std::uint32_t player_slot = static_cast<std::uint32_t>(player_place);
    // A practice result replaces the grid worked out above. It lists the player first and then the
    // opponents: {2, 0, 1, 3} puts the player on 2 and three opponents on 0, 1 and 3.
    if (!config.practice_grid.empty() && humans == 1) {
        const std::vector<std::int32_t>& practice = config.practice_grid;
        // The list must cover the field exactly, with places on the grid and none used twice;
        // otherwise the earlier grid stays, since half of a practice grid could put two cars on
        // one place.
        bool fits = practice.size() == built.size() + 1;
        std::vector<bool> seen(grid, false);
        for (std::size_t k = 0; fits && k < practice.size(); ++k) {
            const std::int32_t p = practice[k];
            if (p < 0 || p >= places || seen[static_cast<std::size_t>(p)]) fits = false;
            else seen[static_cast<std::size_t>(p)] = true;
        }
        if (fits) {
            player_slot = static_cast<std::uint32_t>(practice[0]);
            for (std::size_t n = 0; n < built.size(); ++n) built[n].place = static_cast<std::uint32_t>(practice[n + 1]);
        } else {
            log_message(LogLevel::Warn,
                        "Race (exact): the practice's grid (%zu slots) does not fit the field (%zu cars); the event's grid",
                        practice.size(), built.size() + 1);
        }
    }
    if (config.grid_by_figure == 1) {
        std::string text;
        for (std::size_t n = 0; n < built.size(); ++n) {
            if (n > 0) text += ", ";
            text += built[n].label + " " + std::to_string(built[n].place + 1);
        }
        log_message(LogLevel::Info, "Race (exact): the grid by weight per power (place 1 pole): %s", text.c_str());
    }

    const bool has_record = full_record(event);
    // The start comes from the event record where there is one. finish_build turns the type into
    // the opening countdown.
    if (solo) {
        if (has_record) {
            s.start_seconds = event->record[498];
            s.start_type = demo_start_type(*event, conductor);
        } else {
            s.start_type = conductor == Conductor::time_trial || conductor == Conductor::free_run ? 3 : 2;
        }
    } else if (has_record) {
        s.start_type = event->record[499];
        s.start_seconds = event->record[498];
    } else {
        s.start_type = 2;
    }
    const std::int32_t wear = config.wear != 0 ? 2 : 0;
    // Remote cars override the event's start: type 1 gives the fixed countdown of 4, whatever
    // seconds the event holds.
    if (!config.remotes.empty()) {
        s.start_type = 1;
        s.start_seconds = 0;
        s.battle_laps = options.laps;
        s.battle_wear = wear;
    }
    // Set last, so a split battle keeps its own start even when an event was given. Type -1 leaves
    // the opening countdown at 0.
    if (conductor == Conductor::battle_split) {
        s.start_type = -1;
        s.battle_laps = options.laps;
        s.battle_wear = wear;
        // The signed figure is stored as unsigned bits, so a handicap of -2 becomes 4294967294.
        s.start_option = static_cast<std::uint32_t>(rounded_handicap(config.handicap));
        s.battle_catch_up = std::clamp(config.rubber_band, 0, 2);
    }

    // Target times are the player's and then the opponents'. They are used only when the count
    // fits, because one skipped opponent would shift the others' times.
    const bool best_laps = conductor == Conductor::free_practice && config.target_times.size() == built.size() + 1;
    const auto best_lap = [&](std::size_t n) {
        return best_laps ? static_cast<std::uint32_t>(config.target_times[n]) : kNoTime;
    };

    std::string message;
    const std::optional<sim::exact::Equipment> player_car =
        course_equipment(data_base, human().car, s.course_category, message);
    // Unlike an opponent, the player's car cannot be left out: the other indices count from car 0.
    if (!player_car) return fail(error, "player car " + human().car.label + ": " + message);
    s.entries.push_back(human_entry(*player_car, human(), player_slot));
    s.entries.back().best_lap = best_lap(0);
    std::vector<std::string> names{human().car.label};
    if (conductor == Conductor::battle_split) {
        const std::optional<sim::exact::Equipment> second =
            course_equipment(data_base, second_human().car, s.course_category, message);
        if (!second) return fail(error, "second player car " + second_human().car.label + ": " + message);
        s.entries.push_back(human_entry(*second, second_human(), static_cast<std::uint32_t>(second_place)));
        names.push_back(second_human().car.label);
    }
    // Set when a ghost or shadow car was added, which goes straight after the players so that
    // finish_build and the recorders find it there.
    bool extra = false;
    const std::shared_ptr<const RaceRecord>& ghost = options.ghost_record;
    if (ghost && conductor != Conductor::licence_pace_car && !ghost->entries.empty()) {
        // A recorded ghost takes its first car, entered as a player's car, and comes before the
        // shadow car if both are set.
        StartEntry e = ghost->entries.front();
        e.record_tag = 1;
        e.player = 1;
        e.driver_address = 0;
        s.entries.push_back(e);
        s.ghost_draw = 1;
        extra = true;
    } else if (conductor == Conductor::free_run && places > 1 && (options.shadow_car & 1u) != 0) {
        // Without a ghost record, a free run can show a copy of the player's own entry on the
        // neighbouring place.
        StartEntry e = s.entries.front();
        e.grid_slot = static_cast<std::uint32_t>(second_place);
        s.entries.push_back(e);
        s.ghost_draw = options.shadow_switch;
        extra = true;
    }
    // `names` must stay in step with the entries, since slots and spark points are looked up by
    // car index.
    if (extra) names.push_back(human().car.label);

    for (std::size_t n = 0; n < built.size(); ++n) {
        StartEntry e;
        e.equipment = built[n].equipment;
        e.grid_slot = built[n].place;
        // Time 0 is the player's, so opponent n takes n + 1.
        e.best_lap = best_lap(n + 1);
        e.driver_overrides = built[n].overrides;
        e.driver_overrides_on = built[n].overrides_on;
        s.entries.push_back(e);
        names.push_back(built[n].label);
    }

    // Remote cars go in last, which lets first_remote be counted back from the end.
    for (const FieldConfig::Remote& remote : config.remotes) {
        if (remote.grid_slot < 0 || remote.grid_slot >= places)
            return fail(error, "the course's grid has " + std::to_string(places) + " slots");
        ExactHuman driver;
        driver.car = remote.car;
        if (driver.car.label.empty()) driver.car.label = remote.label;
        driver.condition = remote.condition;
        std::optional<sim::exact::Equipment> equipment = course_equipment(data_base, driver.car, s.course_category, message);
        if (!equipment) {
            log_message(LogLevel::Warn, "Race (exact): remote car %s: %s; shown as %s", remote.label.c_str(), message.c_str(),
                        human().car.label.c_str());
            // A car the database cannot build is shown as the player's car, so the slot stays
            // filled and the remote indices keep their meaning; if that fails too, the race is
            // given up.
            driver.car = human().car;
            equipment = course_equipment(data_base, driver.car, s.course_category, message);
            if (!equipment) return fail(error, "remote player's car " + remote.label + ": " + message);
        }
        StartEntry e = human_entry(*equipment, driver, static_cast<std::uint32_t>(remote.grid_slot));
        std::copy_n(remote.driver_overrides.begin(), 16, e.driver_overrides.begin());
        e.driver_overrides_on = remote.driver_overrides[16];
        s.entries.push_back(e);
        names.push_back(driver.car.label);
    }
    first_remote = static_cast<std::int32_t>(s.entries.size() - config.remotes.size());

    if (recorder_kind(conductor)) {
        const bool free_run = conductor == Conductor::free_run;
        // A free run goes on from the recorders it is given, or starts with new ones. The race
        // works on a copy, and the destructor writes the result back.
        SoloRecorders solo_recorders = free_run && options.free_run_recorders
                                           ? *options.free_run_recorders
                                           : SoloRecorders(free_run, sim::exact::later_store(program->behaviour));
        solo_recorders.best_goes_to_ghost = options.recorder_flag;
        // Only a recorded ghost has a run to load; the shadow car has no record behind it. It goes
        // in before start().
        if (extra && ghost) solo_recorders.run_to_ghost(sim::exact::run_recording_of(*ghost));
        solo_recorders.start();
        s.recorders = std::make_shared<SoloRecorders>(solo_recorders);
        // The extra car follows the players, so its index equals their number.
        s.ghost_car = extra ? humans : -1;
        if (free_run) recorders = options.free_run_recorders;
    }

    s.spark_points = exact_spark_points(data_base, names, options.spark_points);

    try {
        race = std::make_unique<sim::exact::ExactRace>(s);
        remotes.assign(config.remotes.size(), RemoteSlot{});
        // Marks the remote cars as posed in the race, counting from first_remote.
        for (std::size_t n = 0; n < config.remotes.size(); ++n) race->set_posed(first_remote + static_cast<int>(n), true);
        setup = s;
        // The record is taken from the set-up the race was built with, before a change is applied,
        // so it begins where the race begins.
        record = std::make_shared<RaceRecord>(RaceRecord::of(setup, options.course));
    } catch (const std::exception& e) {
        return fail(error, std::string("exact race: ") + e.what());
    }
    // Stored for build_replay, which refuses a record whose cars or course bytes give another
    // figure.
    record->data_fingerprint = exact_data_fingerprint(data_base, setup.entries, course_bytes);
    if (!replay) {
        // The opening countdown change goes to the race and into the record alike, so a replay
        // meets the same first change.
        const RaceChange countdown{.frame = 0, .kind = 5, .car = 0};
        sim::exact::apply_change(*race, countdown);
        record->add_change(countdown);
    }
    finish_build(data_base, setup, names, static_cast<int>(built.size()), static_cast<int>(player_slot));
    return true;
}

// The common last step of both builds. It needs `race` and `humans` set, and makes the slots that
// the presenting code reads.
void ExactField::finish_build(const data::CarDatabase& data_base, const RaceSetup& race_setup,
                              const std::vector<std::string>& names, int opponent_count, int player_slot) {
    first_opponent = humans;
    ghost_index = -1;
    // A ghost can only stand right after the players. With one player and a ghost, ghost_index is
    // 1 and the opponents start at 2; without one they start at 1.
    if (static_cast<std::size_t>(humans) < race->cars.size() && race->cars[static_cast<std::size_t>(humans)].ghost != 0) {
        first_opponent = humans + 1;
        ghost_index = humans;
    }
    pad_constants = sim::exact::pad_constants(*program);
    switch (race_setup.start_type) {
    case 1: countdown = 4.0; break;
    case 2: countdown = 10.0; break;
    case 0: countdown = static_cast<double>(race_setup.start_seconds); break;
    default: countdown = 0; break;
    }
    // The mask covers the exponent bits, which are zero for a float of 0, so telemetry counts as
    // live when the steering feel's first value is not zero.
    live_telemetry = (race->inputs.steer_feel.values[0].bits & 0x7F800000u) != 0;

    cars.resize(race->cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        CarSlot& slot = cars[i];
        const sim::exact::Car& car = race->cars[i];
        slot.label = i < names.size() ? names[i] : std::string();
        slot.model.clear();
        const std::string base = exact_base_car(data_base, slot.label);
        // An unknown car keeps an empty model name instead of failing the build.
        if (const data::Car* found = base.empty() ? nullptr : data_base.car(base)) slot.model = data_base.model_of(*found);
        if (car.electric.on == 1)
            log_message(LogLevel::Info, "Race (exact): %s is an electric mod car: the electric drive", slot.label.c_str());
        // The set-up is made before the state, which uses its centre offset to place the body.
        slot.setup = exact_setup(car);
        slot.facts = exact_facts(car);
        exact_state(car, slot.setup, slot.state, &race->inputs.moods);
        exact_telemetry(car, live_telemetry, 0, slot.telemetry);
        // Both ends of the first blend are the same pose; otherwise the car would slide in from
        // the default state.
        slot.prev_state = slot.state;
    }
    labels_.clear();
    // Starts past the players and the ghost and runs to the end, so remote cars are included. The
    // opponent number in exact_shadow counts from the same car.
    for (std::size_t i = static_cast<std::size_t>(first_opponent); i < cars.size(); ++i) labels_.push_back(cars[i].label);
    if (!cars.empty()) player_grid_ = {cars[0].state.position, cars[0].state.rotation};
    if (humans == 2 && cars.size() > 1) second_grid_ = {cars[1].state.position, cars[1].state.rotation};
    frames.assign(race->cars.size(), sim::exact::ThirdPadFrame{});

    log_message(LogLevel::Info,
                "Race (exact): %s, %d cars (%d opponents), event %s, course %s, %d laps, start type %d, player on slot %d; "
                "%s rules on the %s program, %d steps a second",
                sim::exact::conductor_name(race_setup.mode), static_cast<int>(race->cars.size()), opponent_count,
                config.event.c_str(), options.course.c_str(), race_setup.laps, race_setup.start_type, player_slot,
                sim::program_name(program->behaviour.release), sim::program_name(program->program),
                program->behaviour.steps_per_second);
}

// Answers one list per name, in the same order. An unknown car gets an empty list, because leaving
// it out would hand its neighbour's points to the wrong car.
std::vector<std::vector<sim::exact::SparkPoint>> exact_spark_points(const data::CarDatabase& database,
                                                                    const std::vector<std::string>& names,
                                                                    const SparkPointsOf& points) {
    std::vector<std::vector<sim::exact::SparkPoint>> out;
    if (!points) return out;
    for (const std::string& name : names) {
        const std::string base = exact_base_car(database, name);
        const data::Car* car = base.empty() ? nullptr : database.car(base);
        out.push_back(car ? points(database.model_of(*car)) : std::vector<sim::exact::SparkPoint>{});
    }
    return out;
}

std::unique_ptr<RaceField> make_exact_field(const RaceTrack*, const data::CarDatabase& database, const FieldConfig& config,
                                            std::string* error) {
    if (!config.program) {
        if (error) *error = "the exact core needs the disc's program tables";
        return nullptr;
    }
    auto field = std::make_unique<ExactField>(config);
    // A failed build destroys the half-made field here; its destructor copies no recorders back
    // when there is no race.
    if (!field->build(database, error)) return nullptr;
    return field;
}

std::unique_ptr<RaceField> RaceField::create(const RaceTrack* track, const data::CarDatabase& database,
                                             const FieldConfig& config, std::string* error) {
    return make_exact_field(track, database, config, error);
}

} // namespace torv::race
