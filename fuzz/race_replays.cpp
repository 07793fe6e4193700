// Replays, demonstrations, ghost laps and recorded runs played into a race, end to end: a race
// of the cars "a" and "b" on course "c1" over a session (stock parts, the drivers' file, the
// program with the demonstrations' cipher tables), on a small disc made once by xorriso, a
// fresh race for every input. Byte 0 picks the road, byte 1 the steps (up to 40), the rest:
//   0  a saved replay file (bytes that are no replay file are stored as its body) played into
//      the race; with bit 7 of byte 0 a recorded race of the recorded-race volume, car 0's
//      pads from the input, steps behind it; every frame holds the world's cars
//   1  a demonstration under "replay/license/<label>" served on the disc: with bit 7 the
//      input as the file, else one made of it (kind, laps, two or three entries of the
//      input's equipment bytes, car 0's pads); begin_demo either enters it or refuses it
//   2  a best-lap recording for ghost_from (its time, its start state and pad records from
//      the input); a ghost lap made of it runs through the data logger's lap to its end
//   3  a Forelap run file served under the licence test's run path, read by recorded_run
//      and, when it holds records, run by the standing licence page
// Nothing crashes, hangs or leaves the race's counters outside its frames and records.

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/db/race_labels.h"
#include "game/db/spec_db.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/forelap_run.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/recorded_race.h"
#include "game/race/flow/recording.h"
#include "game/race/flow/replay_file.h"
#include "fuzz/support/race_disc_files.h"
#include "fuzz/support/served_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/spec_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::test::GameFile;

kelv::fuzz::ServedApp& served() {
    static auto* s = new kelv::fuzz::ServedApp("race_replays", kelv::test::demonstration_program_file(),
                                               kelv::fuzz::session_race_files());
    return *s;
}

// The recorded-race volume on a disc of its own, for the recording that steps behind a replay.
struct Recorded {
    kelv::test::RecordedVolume volume;
    std::unique_ptr<kelv::Disc> disc;
};

Recorded& recorded() {
    static Recorded* r = [] {
        auto* made = new Recorded();
        kelv::test::recorded_volume(made->volume);
        (void)made->volume.parts.db();
        const auto root = kelv::fuzz::scratch_folder("race_replays_recorded");
        made->disc = kelv::Disc::open(kelv::fuzz::make_iso(root, kelv::test::race_program(), made->volume.files).string());
        return made;
    }();
    return *r;
}

kelv::Setup race_setup() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.start_type = kelv::race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.laps = 2;
    return setup;
}

kelv::WorldHooks hooks() {
    kelv::WorldHooks h;
    h.tables = &kelv::test::fake_spec();
    return h;
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    void fill(void* out, std::size_t n) {
        auto* bytes = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = byte();
    }
    std::vector<kelv::replay::PadRecord> pads(std::size_t most) {
        std::vector<kelv::replay::PadRecord> out;
        while (at + 32 <= size && out.size() < most) {
            kelv::replay::PadRecord r;
            std::memcpy(&r, data + at, 32);
            at += 32;
            out.push_back(r);
        }
        return out;
    }
};

void step(kelv::Race& race, int steps) {
    for (int i = 0; i < steps; ++i) race.step(kelv::input::RaceInput{}, false);
}

void saved_replay(kelv::Race& race, Input& in, bool behind, int steps) {
    const std::span<const std::uint8_t> rest(in.data + in.at, in.size - in.at);
    std::vector<std::uint8_t> file;
    if (!kelv::race::is_replay_file(rest)) {
        const auto stored = torv::deflate_zlib(rest);
        file = {'K', 'E', 'L', 'V', 'R', 'P', 'L', '1'};
        torv::put_u32(file, static_cast<std::uint32_t>(rest.size()));
        torv::put_u32(file, static_cast<std::uint32_t>(stored.size()));
        file.insert(file.end(), stored.begin(), stored.end());
    }
    kelv::race::ReplayFile replay;
    try {
        replay = kelv::race::ReplayFile::decode(file.empty() ? rest : std::span<const std::uint8_t>(file));
    } catch (const torv::FormatError&) {
        return;
    }
    race.play_saved_replay(replay);
    if (race.frames.size() != replay.steps.size() || (!race.frames.empty() && !race.replaying)) std::abort();
    for (const auto& frame : race.frames)
        if (frame.size() != race.world->cars.size()) std::abort();
    if (behind && !race.frames.empty()) {
        Recorded& r = recorded();
        kelv::race::RecordingSetup s;
        s.kind = "RaceArcadeSingle";
        s.event_key = kelv::test::event_key(1);
        s.course_key = kelv::test::course_key(1);
        s.laps = 2;
        Input pads_in{in.data, in.size, in.at};
        const auto pads = pads_in.pads(48);
        try {
            race.demo.set_recorded(std::make_unique<kelv::race::RecordedRace>(
                *r.disc, r.volume.parts.db(), kelv::test::recorded_run(s, r.volume.car, 2, pads),
                kelv::test::fake_spec()));
        } catch (const std::runtime_error&) {
            race.demo.edit_recorded().reset();
        }
        race.step_behind();
    }
    for (int i = 0; i < steps; ++i) {
        race.step(kelv::input::RaceInput{}, false);
        if (!race.frames.empty() && race.frame_index >= race.frames.size()) std::abort();
    }
}

void demonstration(kelv::fuzz::ServedApp& s, kelv::Race& race, Input& in, bool raw, int steps) {
    std::vector<std::uint8_t> file;
    if (raw) {
        file.assign(in.data + in.at, in.data + in.size);
    } else {
        static const char* const kinds[] = {"RaceArcadeSingle", "RaceFreeRun", "RaceLicense", "RaceTraining"};
        kelv::race::RecordingSetup setup;
        setup.kind = kinds[in.byte() % 4];
        setup.laps = in.byte() % 4;
        setup.mode = in.byte() & 1;
        in.fill(&setup.run_ms, 4);
        std::vector<kelv::sim::Entry> entries(2 + in.byte() % 2);
        for (auto& e : entries) {
            e.equipment.bytes[0] = 0x51;
            const std::size_t changed = in.byte() % 16;
            for (std::size_t k = 0; k < changed; ++k) e.equipment.bytes[in.byte() * e.equipment.bytes.size() / 256u] = in.byte();
            e.grid_place = static_cast<std::int8_t>(in.byte());
        }
        const auto pads = in.pads(64);
        file = kelv::test::demonstration_file(kelv::race::make_recording(setup, entries, pads));
    }
    const auto labels = kelv::db::race_labels("demo_a", s.app.disc()->disc_info.region);
    std::vector<GameFile> served;
    for (const std::string& label : labels)
        served.push_back({kelv::replay::demonstration_path(label), std::string(file.begin(), file.end())});
    s.served->serve(served);
    if (race.begin_demo(s.app, "demo_a")) {
        if (!race.demo.run() || race.world->entry_overrides.size() != race.world->setup.entries.size()) std::abort();
        for (int i = 0; i < steps; ++i) {
            race.step(kelv::input::RaceInput{}, false);
            if (race.demo.run() && race.demo.step() != static_cast<std::uint64_t>(i + 1)) std::abort();
        }
        race.end_demo();
    } else if (race.demo.run()) {
        std::abort();
    }
}

void ghost(kelv::Race& race, Input& in) {
    kelv::replay::Demonstration demo;
    in.fill(&demo.run_ms, 4);
    const std::size_t streams = in.byte() % 3;
    for (std::size_t k = 0; k < streams; ++k) {
        kelv::replay::ControlStream stream;
        const std::size_t state = in.byte() & 1 ? kelv::replay::kRecorderState : in.byte();
        stream.recorder_state.assign(state, 0);
        const std::size_t given = std::min<std::size_t>(state, in.byte() * 24u);
        for (std::size_t i = 0; i < given; ++i) stream.recorder_state[in.byte() * state / 256u] = in.byte();
        stream.pads = in.pads(64);
        stream.count = static_cast<std::uint32_t>(stream.pads.size() + 1);
        demo.recorders.push_back(stream);
    }
    const auto lap = race.ghost_from(demo);
    if (!lap) return;
    if (demo.recorders.size() != 1 || demo.run_ms <= 0 || lap->pads.size() != demo.recorders[0].pads.size()) std::abort();
    race.ghosts.set_lap(lap);
    auto run = race.logger_run(0);
    if (!run) std::abort();
    kelv::menu::LoggerPicture picture;
    std::size_t ran = 0;
    while (run->run(picture))
        if (++ran > lap->pads.size()) std::abort();
}

void recorded_run(kelv::fuzz::ServedApp& s, kelv::Race& race, Input& in, int steps) {
    const std::vector<std::uint8_t> file(in.data + in.at, in.data + in.size);
    s.served->serve({{kelv::replay::forelap::run_path("l0101"), std::string(file.begin(), file.end())}});
    race.setup.sequence = "license";
    race.setup.event = "l0101";
    race.license.set_page_record_read(false);
    race.license.edit_page_record().reset();
    const kelv::RecordedRun* run = race.recorded_run();
    if (!race.license.page_record_read() || (run && run != &*race.license.page_record())) std::abort();
    if (!run || run->pads.empty()) return;
    race.license.set_forelap_test(true);
    race.stand(true);
    step(race, steps);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::ServedApp& s = served();
    if (size < 2) return 0;
    Input in{data, size, 2};
    const int road = data[0] & 3;
    const int steps = data[1] % 41;
    s.served->serve({});
    kelv::Race race(s.app, race_setup(), s.app.db()->cars(), hooks());
    if (!race.world) std::abort();
    switch (road) {
    case 0: saved_replay(race, in, (data[0] & 0x80) != 0, steps); break;
    case 1: demonstration(s, race, in, (data[0] & 0x80) != 0, steps); break;
    case 2: ghost(race, in); break;
    default: recorded_run(s, race, in, steps); break;
    }
    return 0;
}
