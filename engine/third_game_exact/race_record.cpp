/*
 * Builds a race record while a race runs and turns it back into a setup for playing it again. `of`
 * starts the record from a setup, the add methods append to it using `frames` as the clock, and
 * `setup` goes the other way. For one frame, changes are added first, then the pads, then any
 * extra steps.
 */
#include "engine/third_game_exact/race_record.h"

#include "engine/third_game_exact/race_modes.h"

#include <utility>

namespace torv::sim::exact {

ThirdPadFrame RaceRecord::pad(int car, std::uint32_t frame) const {
    if (car < 0 || static_cast<std::size_t>(car) >= pads.size()) return {};
    const auto& list = pads[static_cast<std::size_t>(car)];
    return frame < list.size() ? list[frame] : ThirdPadFrame{};
}

// The caller's frame number is overwritten with the count so far, which is the index of the frame
// about to be added.
void RaceRecord::add_change(RaceChange change) {
    change.frame = frames;
    changes.push_back(change);
}

void RaceRecord::add_frame(std::span<const ThirdPadFrame> cars) {
    pads.resize(entries.size());
    for (std::size_t i = 0; i < cars.size() && i < pads.size(); ++i) {
        const ThirdPadFrame& f = cars[i];
        auto& list = pads[i];
        // Fills a list that lags behind with empty frames. If a car's first input comes at frame
        // 5, five empty frames go in before it, so an index in the list remains a frame number.
        if (list.size() != frames || list.empty()) {
            if (list.empty() && f.empty()) continue;
            list.resize(frames);
        }
        list.push_back(f);
    }
    ++frames;
}

void RaceRecord::add_nested(std::span<const ThirdPadFrame> cars) {
    // add_frame has already counted the frame being stepped, so with `frames` at 5 the extra step
    // belongs to frame 4.
    extra_steps.push_back(Nested{frames == 0 ? 0 : frames - 1, {cars.begin(), cars.end()}});
}

std::vector<std::uint8_t> run_recording_of(const RaceRecord& record) {
    if (!record.run_recording.empty()) return record.run_recording;
    SoloRecorders solo(false, false);
    for (std::uint32_t i = 0; i < record.frames; ++i) solo.player_frame(record.pad(0, i));
    solo.end();
    return solo.run_recording();
}

namespace {

// The setup fields a record keeps, the same way in both directions.
template <class From, class To>
void copy_listed(const From& f, To& t) {
    t.course_category = f.course_category;
    t.mode = f.mode;
    t.flow_gate = f.flow_gate;
    t.laps = f.laps;
    t.start_type = f.start_type;
    t.start_seconds = f.start_seconds;
    t.battle_laps = f.battle_laps;
    t.battle_wear = f.battle_wear;
    t.start_option = f.start_option;
    t.battle_catch_up = f.battle_catch_up;
    t.endless = f.endless;
    t.unjudged = f.unjudged;
    t.no_records = f.no_records;
    t.logger_times = f.logger_times;
    t.logger_snapshots = f.logger_snapshots;
    t.best_splits = f.best_splits;
    t.best_lap = f.best_lap;
    t.entry_records = f.entry_records;
    t.licence_limits = f.licence_limits;
    t.speed_unit = f.speed_unit;
    t.ghost_draw = f.ghost_draw;
    t.entries = f.entries;
    t.effects = f.effects;
    t.start_words = f.start_words;
    t.made_grid = f.made_grid;
    t.recorders = f.recorders;
    t.ghost_car = f.ghost_car;
    t.ghost_hold = f.ghost_hold;
    t.spark_points = f.spark_points;
}

} // namespace

RaceSetup RaceRecord::setup(const ProgramData& program, const data::CarDatabase& database,
                            std::shared_ptr<const RaceCourse> course) const {
    RaceSetup s;
    s.program = &program;
    s.database = &database;
    s.course = std::move(course);
    s.config = &config;
    copy_listed(*this, s);
    return s;
}

RaceRecord RaceRecord::of(const RaceSetup& setup, std::string name) {
    RaceRecord r;
    if (setup.program != nullptr) {
        r.program_fingerprint = setup.program->fingerprint();
        r.behaviour = setup.program->behaviour;
    }
    r.name = std::move(name);
    copy_listed(setup, r);
    r.config = setup.config != nullptr ? *setup.config : race_config(setup.event);
    r.pads.assign(setup.entries.size(), {});
    return r;
}

} // namespace torv::sim::exact
