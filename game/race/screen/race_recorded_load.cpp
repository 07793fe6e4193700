/*
 * Turns the bytes of a recorded race into a demonstration run, rewrites the race setup from that
 * run and later plays it into a race. Full-edition bytes go straight to the demonstration reader;
 * Forelap bytes are parsed into a run whose entries are widened to the demonstration layout, with
 * equipment filled from the database. Both paths meet in setup_from_recording, which fills a copy
 * of the setup and moves it into place at the end. run_recorded_race comes after that, because it
 * needs the recording and the skip count that the rewritten setup carries.
 */
#include "game/race/screen/race_recorded_load.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/forelap_run.h"
#include "game/race/flow/race_grid.h"
#include "game/race/sources/world_sources.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/race_setup.h"
#include "game/race/flow/start_data.h"
#include "game/sim/ai/grid.h"
#include "game/sim/ai/opponent_equipment.h"
#include "game/program/program.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace kelv {

namespace {

using torv::LogLevel;

// The race block's words, as offsets into Demonstration::race.
constexpr std::size_t kLapsAt = 0, kArcadeAt = 4, kDamageAt = 8, kWorldAt = 32;
// Unlike the offsets above, this one indexes an entry's equipment bytes, not the race block.
constexpr std::size_t kPaintAt = 24;

// The code is the first eight equipment bytes in host byte order, copied with memcpy so that
// alignment does not matter. All 64 bits are kept for the log, while label_of looks up the low
// half.
std::uint64_t car_code(const sim::Equipment& equipment) {
    std::uint64_t code = 0;
    std::memcpy(&code, equipment.bytes.data(), sizeof code);
    return code;
}

// The label of a code's low 32 bits in the list `kind`; empty when either is missing.
std::string label_of(db::SpecDb& database, const char* kind, std::uint64_t code) {
    const db::Labels* labels = database.labels(kind);
    if (!labels) return {};
    // The cast drops the high half: code 0x0000000500000007 finds the label of 7.
    const std::string* label = labels->label(static_cast<std::uint32_t>(code));
    return label ? *label : std::string{};
}

// Adding r - 1 before the division rounds up, so a partly covered last step still counts: 101
// records at rate 50 give (6060 + 49) / 50 = 122. A rate of zero or less returns before the
// division.
std::size_t recorded_steps(std::size_t records, int rate) {
    if (rate <= 0) return 0;
    const auto r = static_cast<std::uint64_t>(rate);
    return static_cast<std::size_t>((static_cast<std::uint64_t>(records) * 60 + r - 1) / r);
}

// Unpacks the 440-byte layout that forelap_demo_entry builds, so the offsets in the two functions
// must change together. Bytes 438 and 439 are not read.
replay::DemoEntry demo_entry(const std::array<std::uint8_t, kDemoEntryBytes>& bytes) {
    const torv::ByteView v(bytes);
    replay::DemoEntry e;
    std::copy_n(bytes.begin(), sim::Equipment::kSize, e.equipment.bytes.begin());
    std::copy_n(bytes.begin() + 392, e.block.size(), e.block.begin());
    e.lead_word = v.u32(424);
    e.grid = v.i32(428);
    e.computer = bytes[432];
    e.tail_byte = bytes[433];
    e.aids = {bytes[434], bytes[435], bytes[436]};
    e.kind_byte = bytes[437];
    return e;
}

// The Forelap run as a demonstration, or nothing with the reason in `error`.
std::optional<sim::ai::DemoRun> forelap_demonstration(App& app, db::SpecDb& database, const sim::Program& program,
                                                      const replay::forelap::Run& run, const std::string& name,
                                                      std::string& error) {
    torv::Vfs* vfs = app.vfs();
    const db::SpecDb::Read reader = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        // Without a file system the reader answers that there is no file, so the events can still
        // be built from the database.
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
    const db::RaceEvents events(database, reader);
    replay::Demonstration d;
    // The run's name field is its mode name, as the full edition's kind.
    d.kind = run.name;
    std::copy(run.race.begin(), run.race.end(), d.race.begin());
    d.event_key = run.event_key;
    d.course_key = run.course_key;
    d.run_ms = static_cast<std::int32_t>(run.run_word);
    d.best_lap_ms = static_cast<std::int32_t>(run.second_word);
    for (const replay::forelap::Entry& entry : run.entries) {
        // Puts the parsed entry back into its flat 365-byte form: block, settings, two words from
        // 352 and 356, then five single bytes. The words go low byte first, so a word_a of
        // 0x11223344 becomes 44 33 22 11 at 352 to 355.
        std::array<std::uint8_t, kRunEntryBytes> bytes{};
        std::copy(entry.block.begin(), entry.block.end(), bytes.begin());
        std::copy(entry.settings.begin(), entry.settings.end(), bytes.begin() + replay::forelap::kBlockBytes);
        for (int b = 0; b < 4; ++b) {
            bytes[352 + b] = static_cast<std::uint8_t>(entry.word_a >> (8 * b));
            bytes[356 + b] = static_cast<std::uint8_t>(entry.word_b >> (8 * b));
        }
        bytes[360] = entry.byte_a;
        bytes[361] = entry.byte_b;
        bytes[362] = entry.byte_c;
        bytes[363] = entry.byte_d;
        bytes[364] = entry.byte_e;
        std::uint64_t code = 0;
        // The equipment is not filled yet, so the car code is taken from the start of the run
        // entry instead of through car_code.
        std::memcpy(&code, bytes.data(), sizeof code);
        sim::ai::GridEntry grid;
        grid.car = label_of(database, "GENERIC_CAR", code);
        sim::Equipment equipment{};
        // The label is tested first, so the equipment is not looked up for an unnamed car. A
        // missing label and a failed fill give the same reason, and one such entry rejects the
        // whole run.
        if (grid.car.empty() || !sim::ai::entry_equipment(database, program, events, grid, equipment)) {
            error = "no car " + std::to_string(code);
            return std::nullopt;
        }
        d.entries.push_back(demo_entry(forelap_demo_entry(bytes, equipment)));
    }
    d.recorders = run.recorders;
    return sim::ai::DemoRun::from_demonstration(name, std::move(d), 60);
}

} // namespace

// Rebuilds the longer entry from ranges of both sources. Run ranges move to a new offset, while
// equipment ranges keep theirs: run bytes 248 to 263 land at 272 to 287, and equipment bytes 288
// to 295 follow in place. Run bytes 240 to 247, 315 to 319 and 362 are dropped. Output bytes 436
// to 439 stay zero, so demo_entry reads zero for the third aid and for kind_byte.
std::array<std::uint8_t, kDemoEntryBytes> forelap_demo_entry(std::span<const std::uint8_t, kRunEntryBytes> run,
                                                             const sim::Equipment& equipment) {
    std::array<std::uint8_t, kDemoEntryBytes> out{};
    // Both helpers take an inclusive last index, hence the + 1 on the end iterator.
    const auto from_run = [&](std::size_t to, std::size_t first, std::size_t last) {
        std::copy(run.begin() + first, run.begin() + last + 1, out.begin() + to);
    };
    const auto from_equipment = [&](std::size_t first, std::size_t last) {
        std::copy(equipment.bytes.begin() + first, equipment.bytes.begin() + last + 1, out.begin() + first);
    };
    from_run(0, 0, 239);
    from_equipment(240, 271);
    from_run(272, 248, 263);
    from_equipment(288, 295);
    from_run(296, 264, 314);
    from_equipment(347, 391);
    from_run(392, 320, 351);
    from_run(424, 352, 359);
    from_run(432, 360, 361);
    from_run(434, 363, 364);
    return out;
}

// Whichever separator comes last wins, so "a/b\c" gives "c". A path that ends in a separator gives
// an empty name.
std::string recorded_name(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool load_recorded_race(App& app, Setup& setup, const std::optional<std::vector<std::uint8_t>>& bytes) {
    // 1.
    Disc* disc = app.disc();
    db::SpecDb* database = app.db();
    // False means there was nothing to work with; from here on a failure is thrown instead.
    if (!bytes || !disc || !database) return false;
    // 2.
    const sim::Program program = sim::Program::load(*disc);
    std::string error;
    const std::string name = recorded_name(setup.replay_file);
    // 3.
    std::optional<sim::ai::DemoRun> run;
    // The open database picks the reader, not the bytes. A failed parse leaves `run` empty and its
    // reason in `error` for the throw below.
    if (!database->forelap()) {
        run = sim::ai::DemoRun::load_replay(*bytes, program, name, &error);
    } else if (const std::optional<replay::forelap::Run> forelap =
                   replay::forelap::Run::parse(*bytes, replay::forelap::delta_bases(program), &error)) {
        run = forelap_demonstration(app, *database, program, *forelap, name, error);
    }
    // 4.
    if (!run || run->demonstration().entries.empty())
        throw torv::FormatError(setup.replay_file + ": " + (error.empty() ? std::string("no entries") : error));
    // 5.
    setup_from_recording(app, setup, std::move(*run));
    return true;
}

// Can be called on its own, so it repeats the database and entry checks that load_recorded_race
// has made.
void setup_from_recording(App& app, Setup& setup, sim::ai::DemoRun recording) {
    db::SpecDb* database = app.db();
    if (!database) throw torv::FormatError(setup.replay_file + ": no database");
    const std::optional<sim::ai::DemoRun> run(std::move(recording));
    if (run->demonstration().entries.empty()) throw torv::FormatError(setup.replay_file + ": no entries");
    // Written into a copy: a failure leaves the setup as it was.
    const replay::Demonstration& d = run->demonstration();
    const torv::ByteView race(d.race);
    Setup out = setup;
    out.course = label_of(*database, "COURSE", d.course_key);
    out.event = label_of(*database, "RACE", d.event_key);
    // Capped before the cast, since a larger word would turn negative: 0xFFFFFFFF becomes
    // 2147483647 laps.
    out.laps = static_cast<std::int32_t>(std::min<std::uint32_t>(race.u32(kLapsAt), 0x7FFFFFFF));
    out.cars = static_cast<std::int32_t>(d.entries.size());
    out.has_recorded_world = true;
    // Two blocks of 32 bytes, from offsets 32 and 64 of the race block.
    for (std::size_t k = 0; k < 2; ++k)
        std::copy_n(d.race.begin() + kWorldAt + 32 * k, 32, out.recorded_world[k].begin());
    out.free_run = d.kind == "RaceSolitaire" || d.kind == "RaceFreeRun";
    out.bvex = false;
    out.opponents.clear();
    out.opponent_equipment.clear();
    out.paints.clear();
    out.grid_places.clear();
    // Entry 0 becomes the setup's own car and the rest become opponents. Paints and grid places
    // cover all entries, so their indices run one ahead: opponents[0] goes with paints[1] and
    // grid_places[1].
    for (std::size_t j = 0; j < d.entries.size(); ++j) {
        const replay::DemoEntry& e = d.entries[j];
        const std::uint64_t code = car_code(e.equipment);
        const std::string label = label_of(*database, "GENERIC_CAR", code);
        if (label.empty())
            torv::log_message(LogLevel::Warn, "Drive: the recorded race: no car %llx", static_cast<unsigned long long>(code));
        if (j == 0) {
            out.car = label;
            out.equipment = e.equipment;
            out.condition = e.block;
        } else {
            out.opponents.push_back(label);
            out.opponent_equipment.emplace_back(e.equipment);
        }
        out.paints.push_back(e.equipment.bytes[kPaintAt]);
        out.grid_places.push_back(e.grid);
    }
    {
        torv::Vfs* vfs = app.vfs();
        const db::SpecDb::Read reader = [vfs](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (!vfs) return std::nullopt;
            return vfs->read(path);
        };
        // When the event is not found, pace and event_row keep the values copied from the incoming
        // setup.
        if (const std::optional<db::RaceEvent> event = db::RaceEvents(*database, reader).event(out.event)) {
            out.pace = sim::ai::pace_for(*event);
            out.event_row = event->row;
            if (d.kind == "RaceArcadeSingle")
                race::arcade_rules(out.event_row, static_cast<int>(race.u32(kArcadeAt)), static_cast<int>(race.u32(kDamageAt)));
        }
    }
    // The skip moves to `skipped`, which run_recorded_race counts through, and `skip` itself is
    // cleared.
    out.skipped = out.skip;
    out.skip = 0;
    out.replay = 0;
    out.sequence.clear();
    if (d.kind == "RaceTraining" || d.kind == "RaceLicense") out.sequence = "license";
    else apply_course_start(race_data(app), out, true);
    torv::log_message(LogLevel::Info, "Drive: the recorded race %s: %s on %s, %zu cars, %d laps, %zu steps (%d ms, best lap %d ms)",
                      out.replay_file.c_str(), d.kind.c_str(), out.course.c_str(), d.entries.size(), out.laps,
                      recorded_steps(run->pads().size(), run->rate()), d.run_ms, d.best_lap_ms);
    // `run` is const and `d` refers into it, so the recording is copied here, not moved.
    out.recording = std::make_shared<sim::ai::DemoRun>(*run);
    // The one write to the caller's setup, placed after everything that can throw.
    setup = std::move(out);
}

// The length is worked out after set_run, from the run the race now holds. A recording without
// entries has length 0 and skips nothing.
bool run_recorded_race(Race& race, const Setup& setup) {
    if (!setup.recording) return false;
    race.demo.set_run(*setup.recording);
    race.enter_demo(race.demo.run()->demonstration().mode == 1);
    const std::size_t length = race.demo.run()->demonstration().entries.empty()
                                   ? 0
                                   : recorded_steps(race.demo.run()->pads().size(), race.demo.run()->rate());
    const input::RaceInput zero{};
    // The run and its step are read again on each pass, so the loop ends at the recording's length
    // even when `skipped` is larger, and also if a step drops the run.
    for (std::int32_t i = 0; i < setup.skipped && race.demo.run() && race.demo.step() < length; ++i)
        race.step(zero, false);
    return true;
}

} // namespace kelv
