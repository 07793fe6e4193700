/*
 * Lets the layers around a race reach the exact field behind a plain RaceField reference. A call
 * narrows the reference with exact(), checks that the race, cars or recorders it needs exist, and
 * then reads or changes them in place. Raw pointers handed out point into the field or its race,
 * so they end with them. Calls that change the race bring its record or playback along: a hit is
 * added to the record, a logger jump moves the playback, and an ended run first closes the
 * recording.
 */
#include "engine/third_game_race/exact_access.h"

#include "engine/base/ee_float.h"
#include "engine/base/log.h"
#include "engine/net/exact_entry.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/race_changes.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_physics/tyre_effects.h"
#include "engine/third_game_race/exact_field.h"
#include "engine/third_game_race/state_blend.h"

#include <exception>
#include <string>

namespace torv::race {

namespace {

using sim::exact::Conductor;
using sim::exact::ExactRace;

// Casting the address makes another kind of field a null pointer; casting the reference itself
// would throw std::bad_cast.
const ExactField* exact(const RaceField& field) { return dynamic_cast<const ExactField*>(&field); }
ExactField* exact(RaceField& field) { return dynamic_cast<ExactField*>(&field); }

// The race's solo recorders of a free run that is not a replay, or null.
sim::exact::SoloRecorders* free_run_recorders(ExactField* f) {
    // Solo recorders also exist for time trials, licences and machine tests, so their presence is
    // not enough: free_run must be set too.
    if (f == nullptr || f->replay || !f->race || !f->race->solo || f->race->solo->free_run == 0) return nullptr;
    return &*f->race->solo;
}

} // namespace

const ExactRace* exact_race_of(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr ? f->race.get() : nullptr;
}

std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> exact_best_laps(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr ? f->best_laps() : std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>{};
}

const std::vector<sim::exact::ThirdPadFrame>* exact_frames_of(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr ? &f->frames : nullptr;
}

const LapSource* exact_lap_source(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr ? &f->laps : nullptr;
}

// Maps the opponent index to an entry of the set-up and then to a remote slot. With first_opponent
// 1 and first_remote 3, opponent 2 is entry 3 and remote 0, while opponent 1 is entry 2, gives r =
// -1 and answers null.
std::unique_ptr<ExactRace> exact_shadow(const RaceField& field, int opponent, const net::CarEntry& entry) {
    const ExactField* f = exact(field);
    if (f == nullptr || f->remotes.empty()) return nullptr;
    // Widened to 64 bits first, so a huge opponent number cannot overflow the int sum before the
    // range checks.
    const std::int64_t i = static_cast<std::int64_t>(opponent) + f->first_opponent;
    const std::int64_t r = i - f->first_remote;
    if (r < 0 || r >= static_cast<std::int64_t>(f->remotes.size())) return nullptr;
    if (i >= static_cast<std::int64_t>(f->setup.entries.size())) return nullptr;
    // Works on a copy, so the running field keeps its own entries and flags.
    sim::exact::RaceSetup setup = f->setup;
    sim::exact::StartEntry start = setup.entries[static_cast<std::size_t>(i)];
    start.pedal_style = entry.pedal_style;
    start.wheel_type = entry.steer_mode;
    start.entry_flag_a = entry.asm_ ? 1 : 0;
    start.entry_flag_b = entry.tcs ? 1 : 0;
    // `start` was copied out above because this replaces the whole entry list with that one car,
    // which becomes car 0 of the new race.
    setup.entries.assign(1, start);
    setup.flow_gate = entry.control == 1 ? 3 : 0;
    setup.battle_laps = 0;
    setup.effects = 0;
    try {
        return std::make_unique<ExactRace>(setup);
    } catch (const std::exception& e) {
        // The entry index was checked against the set-up, not against the car slots, so the label
        // needs its own bound.
        const std::string label =
            static_cast<std::size_t>(i) < f->cars.size() ? f->cars[static_cast<std::size_t>(i)].label : std::string();
        log_message(LogLevel::Warn, "Online: no prediction for %s (%s)", label.c_str(), e.what());
        return nullptr;
    }
}

// The pedal, steering and other entry bytes come from the race's car 0, but the two assist flags
// come from the player's configuration.
std::optional<net::CarEntry> exact_player_entry(const RaceField& field) {
    const ExactField* f = exact(field);
    if (f == nullptr || !f->race || f->race->cars.empty()) return std::nullopt;
    return car_entry(f->race->cars[0], f->human().entry_flag_a != 0, f->human().entry_flag_b != 0);
}

std::shared_ptr<const sim::exact::RaceRecord> exact_recording(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr ? f->recording() : nullptr;
}

bool exact_close_recording(RaceField& field) {
    ExactField* f = exact(field);
    return f != nullptr && f->close_recording();
}

// False means nothing was ended: there is no race, it has no cars, or close_recording refused. A
// free run at its finish passes all = true with kind 4, a time trial at its finish false with 4,
// and quitting passes false with 3 in both.
bool exact_exit_finish(RaceField& field, bool quit) {
    ExactField* f = exact(field);
    // close_recording stands last because it acts on the field; the earlier tests must fail
    // without touching the record.
    if (f == nullptr || !f->race || f->race->cars.empty() || !f->close_recording()) return false;
    const bool all = !quit && f->race->mode == Conductor::free_run;
    const int kind = quit ? 3 : 4;
    // The recordings are closed before car 0's run is ended.
    f->race->close_recordings(all);
    f->race->end_run(0, kind);
    return true;
}

// On false, `out` and `setup` keep what the caller had in them.
bool exact_ghost(const RaceField& field, float t, sim::VehicleState& out, const sim::VehicleSetup** setup) {
    const ExactField* f = exact(field);
    if (f == nullptr || !f->race || f->ghost_index < 0) return false;
    const auto g = static_cast<std::size_t>(f->ghost_index);
    // Slots and race cars are two separate lists, and the index is used in both below.
    if (g >= f->cars.size() || g >= f->race->cars.size()) return false;
    if (sim::exact::draw_mode(f->race->cars[g], 0, f->setup.ghost_draw) == 0) return false;
    const CarSlot& slot = f->cars[g];
    out = interpolate(slot.prev_state, slot.state, t);
    // Points into the field's slot, so it holds no longer than the slot list does.
    if (setup != nullptr) *setup = &slot.setup;
    return true;
}

bool exact_car_display(const RaceField& field, int car, float t, CarDisplay& out) {
    const ExactField* f = exact(field);
    if (f == nullptr || !f->race || car < 0) return false;
    const auto n = static_cast<std::size_t>(car);
    if (n >= f->cars.size() || n >= f->race->cars.size()) return false;
    const CarSlot& slot = f->cars[n];
    const sim::exact::Car& c = f->race->cars[n];
    const sim::VehicleState s = interpolate(slot.prev_state, slot.state, t);
    out = CarDisplay{};
    out.speed_kmh = s.speed_kmh;
    out.rpm = s.rpm;
    out.gear = s.gear;
    out.rev_limit = slot.setup.rev_limit;
    out.shift_rpm = slot.setup.shift_rpm > 0 ? slot.setup.shift_rpm : slot.setup.rev_limit - 500.0f;
    // The sign turns as it does for the presented steering in exact_state: a steer_pct of 50 shows
    // as -0.5.
    out.steer = static_cast<float>(c.steer_pct) / -100.0f;
    out.throttle_pedal = ee::to_host(c.throttle_pedal);
    out.brake_pedal = ee::to_host(c.brake_pedal);
    // The hybrid figures need the program tables, layout 7 and the layout7_step rule at 3 or
    // above; otherwise the defaults from the reset stay.
    if (f->program && c.p.d.layout == 7 &&
        static_cast<int>(c.emulation.follows(sim::Rule::layout7_step)) >= 3) {
        const float capacity = ee::to_host(sim::exact::hybrid_settings(*f->program).power);
        // Guards the division below, so a program with no capacity shows no hybrid display.
        if (capacity > 0) {
            out.hybrid = true;
            out.hybrid_charge = ee::to_host(sim::exact::hybrid_store(c)) / capacity;
            out.hybrid_flow = sim::exact::hybrid_flow(c) >= 0;
        }
    }
    return true;
}

std::optional<bool> exact_playback_matches(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr ? f->replay_matches : std::nullopt;
}

// Leaves out licence_pace_car, which solo_kind in exact_field.cpp does count as solo.
bool exact_solo_kind(Conductor conductor) {
    switch (conductor) {
    case Conductor::time_trial:
    case Conductor::licence:
    case Conductor::free_run:
    case Conductor::machine_test:
    case Conductor::free_practice: return true;
    default: return false;
    }
}

bool exact_report_hit(RaceField& field, int car, int value) {
    ExactField* f = exact(field);
    if (f == nullptr) return false;
    // True here tells the caller that the field is exact, not that the hit was applied.
    if (f->replay || !f->race || car < 0 || static_cast<std::size_t>(car) >= f->race->cars.size()) return true;
    // Kind 11 is among those names_a_car in exact_field.cpp ties to a car. The index fits the
    // bounds checked above.
    const sim::exact::RaceChange change{0, 11, static_cast<std::uint8_t>(car), static_cast<std::uint32_t>(value), 0, 0};
    sim::exact::apply_change(*f->race, change);
    // The record gets the very change that was applied, so playback can repeat the same hit.
    if (f->record) f->record->add_change(change);
    return true;
}

const std::vector<std::map<int, sim::exact::Snapshot>>* exact_logger_tables(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr && f->race ? &f->race->flow.logger : nullptr;
}

const sim::exact::SoloRecorders* exact_solo_recorders(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr && f->race && f->race->solo ? &*f->race->solo : nullptr;
}

bool exact_logger_jump(RaceField& field, int frame, std::uint32_t playback_frame) {
    ExactField* f = exact(field);
    // The race jumps first; if it has no such position, the playback must stay where it was.
    if (f == nullptr || !f->race || !f->race->logger_jump(frame)) return false;
    f->playback.seek(playback_frame);
    // After a jump the race has not been stepped straight through, so the replay check is turned
    // off, as build_replay does for an analysed replay.
    f->no_replay_check = true;
    return true;
}

bool exact_analysis_field(const RaceField& field) {
    const ExactField* f = exact(field);
    return f != nullptr && f->analysis;
}

// Car 0 is tested before the ghost. A 0 can also mean a recorder that holds no frames yet.
std::uint32_t exact_device_frame(const RaceField& field, int car) {
    const ExactField* f = exact(field);
    if (f == nullptr || !f->race || !f->race->solo) return 0;
    if (car == 0) return f->race->solo->player.recorder.frames;
    if (car == f->race->ghost_car) return f->race->solo->ghost.recorder.frames;
    return 0;
}

void exact_logger_record(RaceField& field, bool on) {
    ExactField* f = exact(field);
    if (f != nullptr && f->race) f->race->flow_inputs.logger_snapshots = on;
}

// free_run_recorders turns away replays and the other solo kinds, so false can also mean the wrong
// kind of run.
bool exact_best_lap_to_ghost(RaceField& field) {
    sim::exact::SoloRecorders* recorders = free_run_recorders(exact(field));
    if (recorders == nullptr) return false;
    recorders->best_to_ghost(false);
    return true;
}

bool exact_ghost_from_best(RaceField& field, const sim::exact::SoloRecorders& other) {
    sim::exact::SoloRecorders* recorders = free_run_recorders(exact(field));
    return recorders != nullptr && recorders->ghost_from_best(other);
}

} // namespace torv::race
