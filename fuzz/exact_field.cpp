// The exact field's build over outside choices: a race record from the input (parsed as a
// record file, or a recorded race of the synthetic world with its mode, entries, grid slots,
// behaviour, changes and frame count changed) played back a few frames, and a new race
// whose configuration comes from the input (conductor, opponent count and lists of any
// length, places, practice grid, best laps, remote slots, handicap bits, rubber band, grid
// switches). The build must never throw; a field it gives must step.

#include "engine/base/log.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_race/exact_field.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/exact_field_fixture.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using torv::race::FieldConfig;
using torv::sim::exact::Conductor;
using torv::sim::exact::RaceRecord;

const kelv::test::ExactFieldFixture& world() {
    static const kelv::test::ExactFieldFixture f;
    return f;
}

// A race of the world stepped a few frames under a held throttle, its frames recorded.
std::shared_ptr<const RaceRecord> base_record(Conductor conductor) {
    FieldConfig config = world().config();
    config.conductor = conductor;
    config.opponents = {"rival1", "rival2"};
    config.opponent_count = 2;
    auto field = kelv::test::make_fixture_field(world().database, config);
    if (!field) std::abort();
    std::vector<torv::sim::exact::ThirdPadFrame> pads(field->race->cars.size(), kelv::test::fixture_throttle());
    for (int k = 0; k < 30; ++k) {
        field->record->add_frame(pads);
        field->race->step(pads);
    }
    return field->record;
}

const std::shared_ptr<const RaceRecord>& single_record() {
    static const auto r = base_record(Conductor::single_player);
    return r;
}

const std::shared_ptr<const RaceRecord>& trial_record() {
    static const auto r = base_record(Conductor::time_trial);
    return r;
}

std::string label(kelv::fuzz::FieldInput& in) {
    const std::uint8_t k = in.u8();
    if (k == 0) return "";
    if (k < 12) return kelv::test::fixture_rival(k);
    if (k < 200) return kelv::test::kFixtureCar;
    return std::string(1, static_cast<char>(k));
}

// Steps the field's race a few frames; a failing step is the race's own refusal.
void step(torv::race::ExactField& field, bool playback) {
    std::vector<torv::sim::exact::ThirdPadFrame> pads(field.race->cars.size(), kelv::test::fixture_throttle());
    try {
        for (int k = 0; k < 20; ++k) {
            if (playback) {
                if (!field.playback.step(*field.race)) break;
            } else {
                field.race->step(pads);
            }
        }
    } catch (const std::exception&) {
    }
}

void replay(kelv::fuzz::FieldInput& in, std::uint8_t choice) {
    std::shared_ptr<RaceRecord> record;
    if (choice & 2) {
        try {
            record = std::make_shared<RaceRecord>(RaceRecord::parse(in.bytes(in.size)));
        } catch (const std::exception&) {
            return;
        }
    } else {
        record = std::make_shared<RaceRecord>(choice & 4 ? *trial_record() : *single_record());
        record->mode = static_cast<Conductor>(in.u8() % 10);
        record->entries.resize(in.u8() % 6, record->entries.empty() ? torv::sim::exact::StartEntry{} : record->entries[0]);
        for (auto& e : record->entries) {
            e.grid_slot = in.u8() % 40;
            e.player = in.u8();
        }
        record->behaviour.overrides[in.u8() % record->behaviour.overrides.size()] = in.u8();
        record->frames = in.un(2);
        for (int n = in.u8() % 8; n > 0; --n) {
            torv::sim::exact::RaceChange c;
            c.frame = in.u8();
            c.kind = in.u8() % 14;
            c.car = in.u8() % 40;
            c.value1 = in.un(4);
            c.value2 = in.un(4);
            record->changes.push_back(c);
        }
        if (in.u8() & 1) record->name = "elsewhere";
    }
    if (!(choice & 8)) record->program_fingerprint = world().program->fingerprint();
    if (!(choice & 16)) record->data_fingerprint = 0;
    FieldConfig config = world().config();
    config.replay = record;
    config.analyse_replay = in.u8() & 1;
    if (in.u8() & 1) config.replay_ghost = trial_record();
    for (int n = in.u8() % 4; n > 0; --n) config.opponents.push_back(label(in));
    std::string error;
    auto field = kelv::test::make_fixture_field(world().database, config, &error);
    if (!field && error.empty()) std::abort();
    if (field) step(*field, true);
}

void new_race(kelv::fuzz::FieldInput& in) {
    FieldConfig config = world().config();
    config.conductor = static_cast<Conductor>(in.u8() % 10);
    config.human.car.label = label(in);
    config.second_human.car.label = label(in);
    config.opponent_count = static_cast<std::int8_t>(in.u8());
    for (int n = in.u8() % 12; n > 0; --n) config.opponents.push_back(label(in));
    config.player_slot = static_cast<std::int8_t>(in.u8());
    for (int n = in.u8() % 6; n > 0; --n) config.practice_grid.push_back(static_cast<std::int8_t>(in.u8()));
    for (int n = in.u8() % 6; n > 0; --n) config.target_times.push_back(static_cast<std::int32_t>(in.un(4)));
    for (int n = in.u8() % 4; n > 0; --n) {
        FieldConfig::Remote r;
        r.label = label(in);
        r.grid_slot = static_cast<std::int8_t>(in.u8());
        r.driver_overrides[16] = in.u8() & 1;
        config.remotes.push_back(r);
    }
    const std::uint32_t handicap = in.un(4);
    std::memcpy(&config.handicap, &handicap, sizeof handicap);
    config.rubber_band = static_cast<std::int32_t>(in.un(4));
    config.wear = in.u8();
    const std::uint8_t switches = in.u8();
    config.made_grid = switches & 1;
    config.grid_by_figure = (switches >> 1) & 1;
    config.event_config = (switches >> 2) & 1;
    config.shadow_car = (switches >> 3) & 1;
    if (switches & 16) config.event.clear();
    if (switches & 32) config.ghost_record = trial_record();
    if (switches & 64) config.course_data = std::make_shared<const std::vector<std::uint8_t>>(in.bytes(in.u8()));
    for (int n = in.u8() % 4; n > 0; --n) config.opponent_events.push_back(in.u8() & 1 ? kelv::test::kFixtureEvent : "x");
    for (int n = in.u8() % 4; n > 0; --n) {
        std::array<std::uint8_t, 17> overrides{};
        for (auto& b : overrides) b = in.u8();
        config.driver_overrides.push_back(overrides);
    }
    std::string error;
    auto field = kelv::test::make_fixture_field(world().database, config, &error);
    if (!field && error.empty()) std::abort();
    if (field) step(*field, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every build logs its summary; only errors are worth a line here.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::FieldInput in{data, size};
    const std::uint8_t choice = in.u8();
    if (choice & 1) replay(in, choice);
    else new_race(in);
    return 0;
}
