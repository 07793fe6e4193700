// Building and stepping a recorded race from outside recordings, on a synthetic disc made once
// by xorriso from tests/support's recorded-race volume. The input chooses the race kind, mode
// word, event, course, car count, arcade type and tyre damage, optionally a recorder state
// (its snapshot bytes as given), then car 0's pad records (mail of every kind and value
// included). A build either throws one of its runtime errors or gives a race that steps;
// its lap bookkeeping stays within its laps.

#include "engine/base/log.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/race/flow/recorded_race.h"
#include "game/race/flow/recording.h"
#include "fuzz/support/served_disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/spec_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

struct World {
    kelv::test::RecordedVolume volume;
    std::unique_ptr<kelv::Disc> disc;
};

World& world() {
    static World* w = [] {
        torv::log_set_level(torv::LogLevel::Error);
        auto* made = new World();
        kelv::test::recorded_volume(made->volume);
        (void)made->volume.parts.db();
        const fs::path iso = kelv::fuzz::make_iso(kelv::fuzz::scratch_folder("recorded_race"), kelv::test::race_program(),
                                                  made->volume.files);
        made->disc = kelv::Disc::open(iso.string());
        return made;
    }();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    if (size < 8) return 0;
    static const char* const kinds[] = {"RaceArcadeSingle", "RaceFreeRun", "RaceLicense", "RaceSolitaire"};
    kelv::race::RecordingSetup setup;
    setup.kind = kinds[data[0] % 4];
    setup.mode = data[1];
    setup.event_key = kelv::test::event_key(data[2] % 8);
    setup.course_key = kelv::test::course_key(data[3] % 8);
    const std::size_t cars = 1 + data[4] % 4;
    setup.arcade_type = data[5] % 4;
    setup.tire_damage = data[6] % 4;
    setup.laps = 1 + data[7] % 3;
    std::size_t at = 8;
    std::vector<std::uint8_t> state;
    if ((data[7] & 0x80) != 0) {
        state.assign(kelv::replay::kRecorderState, 0);
        const std::size_t n = std::min(state.size(), size - at);
        std::memcpy(state.data(), data + at, n);
        at += n;
    }
    std::vector<kelv::replay::PadRecord> pads;
    for (; at + 32 <= size && pads.size() < 48; at += 32) {
        kelv::replay::PadRecord r;
        std::memcpy(&r, data + at, 32);
        pads.push_back(r);
    }
    std::vector<kelv::sim::Entry> entries(cars);
    for (auto& e : entries) e.equipment = w.volume.car;
    kelv::replay::Demonstration demo = kelv::race::make_recording(setup, entries, pads);
    if (!state.empty()) demo.recorders.front().recorder_state = state;
    auto run = kelv::sim::ai::DemoRun::from_demonstration("fuzz", std::move(demo), data[1] & 0x40 ? 50 : 60);
    std::unique_ptr<kelv::race::RecordedRace> race;
    try {
        race = std::make_unique<kelv::race::RecordedRace>(*w.disc, w.volume.parts.db(), std::move(run),
                                                          kelv::test::fake_spec());
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::size_t steps = std::min<std::size_t>(pads.size() + 4, 40);
    for (std::size_t s = 0; s < steps; ++s) race->step();
    if (race->step_count != steps || race->recorded_laps > race->lap_times.size()) std::abort();
    (void)race->exact();
    (void)race->total_ms();
    return 0;
}
