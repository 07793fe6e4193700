/*
 * Builds replay data from a race and either writes it to the save folder at once or leaves it in
 * the menu state with a callback that writes it later. Race::replay_file gathers the run's facts
 * and, when pad input was logged, an encoded recording; write_replay adds the car frames while
 * encoding and puts the result under "replays". A best lap goes another way: its bytes are encoded
 * when the replay is handed to the menus, and its callback writes them to a memory-card folder.
 * The logger gets a similar hand-over, reading laps through the screen on demand. Since these
 * callbacks refer to the screen or the app, drop_race_callbacks takes them out of the menu state.
 */
#include "game/race/screen/race_session.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/app/app.h"
#include "game/db/race_labels.h"
#include "game/disc/disc.h"
#include "game/race/flow/recording.h"
#include "game/save/best_lap_save.h"
#include "game/sim/record/record.h"
#include "game/sim/snapshot.h"
#include "engine/vfs/vfs.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/program/program.h"

#include <array>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace kelv {
namespace {

using torv::LogLevel;

bool license_run(const std::string& sequence) { return sequence == "license" || sequence == "license_race"; }

// A label list's id of a label: the list's number in the high half, the row's id in the low.
std::optional<std::uint64_t> label_key(db::SpecDb& db, const std::string& list, const std::string& label) {
    // A missing list and a missing label give the same empty result, so callers can't tell them
    // apart.
    const db::Labels* labels = db.labels(list);
    if (!labels) return std::nullopt;
    const std::optional<std::uint32_t> id = labels->id(label);
    if (!id) return std::nullopt;
    // The table id is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. Table 3 and row 7 give 0x0000000300000007.
    return std::uint64_t{labels->table_id} << 32 | *id;
}

// Tries the candidate labels in the order race_labels gives them and takes the first that the
// "RACE" list knows. A race without an event looks up a fixed sample label instead, so it can
// still get a key.
std::optional<std::uint64_t> race_key(db::SpecDb& db, const std::string& event, const std::string& region) {
    for (const std::string& label : db::race_labels(event.empty() ? std::string("sample_entry_6") : event, region))
        if (const std::optional<std::uint64_t> key = label_key(db, "RACE", label)) return key;
    return std::nullopt;
}

// Stops at one character, so that the root "/" survives: "saves//" becomes "saves", while "//"
// becomes "/".
std::string trimmed_folder(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

// A name the save page gives: one path component, neither empty nor holding "..".
bool bare_name(const std::string& name) {
    // ".." is refused anywhere in the name, so "a..b" fails too. An embedded NUL is refused
    // because it would end the path early wherever it is passed on as a C string.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos && name != ".";
}

// The default name, with "-2", "-3" ... before the suffix while one of that name exists.
std::string free_name(const std::string& folder, const std::string& name) {
    // The result is a name, not a path; an empty one tells write_replay that no name up to "-9999"
    // was free.
    if (!torv::host_path_exists(folder + "/" + name)) return name;
    const std::string suffix = ".kelvrep";
    // The number goes between stem and suffix, so "oval.kelvrep" becomes "oval-2.kelvrep". A name
    // without the suffix is used whole as the stem and gains the suffix here.
    const std::string stem = name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
    for (int n = 2; n < 10000; ++n) {
        const std::string candidate = stem + "-" + std::to_string(n) + suffix;
        if (!torv::host_path_exists(folder + "/" + candidate)) return candidate;
    }
    return {};
}

// An unknown word gives 0, the same answer as the first mode in the table.
std::int32_t mode_index(const std::string& word) {
    for (std::size_t i = 0; i < save::kReplayModes.size(); ++i)
        if (word == save::kReplayModes[i]) return static_cast<std::int32_t>(i);
    return 0;
}

// The best-lap recording of the kept lap: one entry, its pad records, one recorder state at
// the lap start; no bytes when it cannot be encoded.
std::vector<std::uint8_t> best_lap_bytes(const Race& race, const std::string& sequence, Disc& disc, db::SpecDb& db) {
    // The kept lap is dereferenced without a test, so the caller must have checked that there is
    // one; pend_replay does.
    const Race::GhostLap& lap = *race.ghosts.lap();
    race::RecordingSetup rec;
    rec.kind = license_run(sequence) ? "RaceLicense" : "RaceFreeRun";
    // A key that isn't found leaves the field at its default and the encoding goes on, whereas
    // replay_file drops its recording in that case.
    if (const auto key = race_key(db, race.setup.event, disc.disc_info.region)) rec.event_key = *key;
    if (const auto key = label_key(db, "COURSE", race.setup.course)) rec.course_key = *key;
    rec.laps = race.setup.laps;
    rec.run_ms = lap.time_ms;
    rec.best_lap_ms = lap.time_ms;
    rec.rules = race.setup.playlist_block;
    std::vector<sim::Entry> entries;
    if (race.world && !race.world->session_entries.empty()) {
        // Only entry 0, the player's car, goes into a best lap; its paint is then overwritten with
        // the colour the world was set up with.
        entries.push_back(race.world->session_entries[0]);
        if (!race.world->setup.entries.empty())
            entries[0].equipment.set_u8(sim::place::paint, static_cast<std::uint8_t>(race.world->setup.entries[0].colour));
    }
    std::vector<replay::PadRecord> pads(lap.pads.size());
    for (std::size_t i = 0; i < lap.pads.size(); ++i) std::memcpy(&pads[i], lap.pads[i].data(), 32);
    replay::Demonstration demo = race::make_recording(rec, entries, pads);
    // The recorder state is built from the snapshot at the lap's start, so without a recorder to
    // hold it, or a snapshot with a car in it, there is nothing to encode.
    if (demo.recorders.empty() || !lap.start || lap.start->sim_cars.empty() || lap.start->extras.empty()) return {};
    // The lap clock's phase as the kept lap holds it, the lap's time, the car's record.
    std::vector<std::uint8_t> state(replay::kRecorderState, 0);
    // The state starts zeroed and three parts are laid over it: the lap clock in bytes 0 to 11,
    // the time in bytes 12 to 15 and the car record from byte 84 for 4256 bytes. The rest stays
    // zero.
    std::memcpy(state.data(), lap.clock.data(), 12);
    const std::uint32_t ms = static_cast<std::uint32_t>(lap.time_ms);
    // Written low byte first whatever the host's byte order: 83456 ms is 0x00014600 and is stored
    // as 00 46 01 00.
    for (int b = 0; b < 4; ++b) state[12 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(ms >> (8 * b));
    sim::Record record;
    record.car = lap.start->sim_cars[0];
    record.extra = lap.start->extras[0];
    if (!lap.start->wheel_layouts.empty()) record.layout = lap.start->wheel_layouts[0];
    sim::store_car_record(record, std::span(state).subspan(84, 4256));
    demo.recorders[0].recorder_state = std::move(state);
    return demo.encode(sim::Program::load(disc));
}

std::string event_label(RaceMenus* menus) { return menus ? menus->state().race_request.race_code : std::string(); }

} // namespace

// The course, laps, cars and details section are filled in first and are returned in any case. The
// recording is an extra section: each early return and each exception below gives back the file
// without it, so a caller can't take its presence for granted.
race::ReplayFile Race::replay_file(const std::string& sequence, const std::string& event) const {
    race::ReplayFile file;
    file.course = setup.course;
    file.sequence = sequence;
    file.event = event;
    file.laps = setup.laps;
    if (world)
        for (const WorldEntry& entry : world->setup.entries)
            file.entries.push_back({entry.car, static_cast<std::uint32_t>(entry.colour)});
    file.sections.push_back({race::replay_tag("DETL"), race::replay_details(frames)});
    // The recording is rebuilt from pad input, so with no log kept there is nothing to put in it.
    if (!pad_recorder.keep_ || pad_recorder.log_.empty()) return file;
    try {
        race::RecordingSetup rec;
        if (license_run(setup.sequence)) rec.kind = setup.conductor == 2 ? "RaceTraining" : "RaceLicense";
        if (!db || !world) return file;
        const std::string region = disc ? disc->disc_info.region : std::string();
        const std::optional<std::uint64_t> event_key = race_key(*db, setup.event, region);
        const std::optional<std::uint64_t> course_key = label_key(*db, "COURSE", setup.course);
        // Both keys are required here, as the recording names its race and course by key alone.
        if (!event_key || !course_key) return file;
        rec.event_key = *event_key;
        rec.course_key = *course_key;
        rec.mode = bvex_mode ? 1 : 0;
        rec.laps = setup.laps;
        rec.arcade_type = static_cast<std::uint32_t>(setup.penalty);
        rec.tire_damage = static_cast<std::uint32_t>(setup.tire_damage);
        if (bvex_recorder.recorded_) {
            // The recorder's 64 bytes are split into two records of 32 bytes each.
            std::memcpy(rec.bvex_record[0].data(), bvex_recorder.record_.data(), 32);
            std::memcpy(rec.bvex_record[1].data(), bvex_recorder.record_.data() + 32, 32);
        }
        rec.rules = setup.playlist_block;
        const bool finished = !flow.cars.empty() && flow.cars[0].finished;
        if (license_run(sequence)) {
            // A licence test that failed or never finished is stored with run time 0 and best lap
            // -1, the value that stands for no lap here.
            if (license.test_failed_ || !finished) {
                rec.run_ms = 0;
                rec.best_lap_ms = -1;
            } else {
                rec.run_ms = flow.run_ms(0);
                // A licence run has its whole time as its best lap; a time below 1 ms counts as
                // none.
                rec.best_lap_ms = rec.run_ms >= 1 ? rec.run_ms : -1;
            }
        } else {
            // An unfinished run is given its last completed lap's time, with a negative value
            // raised to 0, so that the stored time can't be negative.
            if (finished) rec.run_ms = flow.run_ms(0);
            else rec.run_ms = flow.cars.empty() ? 0 : std::max<std::int64_t>(flow.cars[0].last_lap_ms, 0);
            rec.best_lap_ms = !flow.cars.empty() && flow.cars[0].laps >= 1 ? flow.cars[0].best_lap_ms : -1;
        }
        std::vector<sim::Entry> entries = world->session_entries;
        // Entries and setup entries are paired by index, and the shorter list ends the loop.
        for (std::size_t i = 0; i < entries.size() && i < world->setup.entries.size(); ++i)
            entries[i].equipment.set_u8(sim::place::paint, static_cast<std::uint8_t>(world->setup.entries[i].colour));
        std::vector<replay::PadRecord> pads(pad_recorder.log_.size());
        // The loop below copies raw bytes into each record, which is valid only while a record is
        // exactly 32 bytes and trivially copyable.
        static_assert(sizeof(replay::PadRecord) == 32 && std::is_trivially_copyable_v<replay::PadRecord>);
        for (std::size_t i = 0; i < pad_recorder.log_.size(); ++i)
            std::memcpy(&pads[i], pad_recorder.log_[i].data(), 32);
        const replay::Demonstration recording = race::make_recording(rec, entries, pads);
        // These throws land in the catch below: the failure is logged and the file is still
        // returned with its details.
        if (!disc) throw std::runtime_error("no disc");
        const sim::Program program = sim::Program::load(*disc);
        std::vector<std::uint8_t> bytes =
            race::recording_file(recording, program, static_cast<std::uint32_t>(std::time(nullptr)));
        if (bytes.empty()) throw std::runtime_error("the recording cannot be encoded");
        file.sections.push_back({race::ReplayFile::kRecording, std::move(bytes)});
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Drive: the run's recording: %s", e.what());
    }
    return file;
}

// An empty path asks for a default name made from the course and the local time; otherwise the
// path must be a bare file name inside "replays". Each failure is logged and returns false, and
// replay_path changes only after a successful write.
bool RaceScreen::write_replay(App& app, const race::ReplayFile& file, const std::string& path) {
    const std::string base = trimmed_folder(app.save_dir());
    const std::string folder = base + "/replays";
    std::string name = path;
    // Tested before the folder is made, so a refused name leaves nothing behind on the disk.
    if (base.empty() || (!path.empty() && !bare_name(path))) {
        torv::log_message(LogLevel::Warn, "Drive: cannot write %s", (folder + "/" + path).c_str());
        return false;
    }
    if (!torv::host_is_directory(folder) && !torv::host_make_dir(folder)) {
        torv::log_message(LogLevel::Warn, "Drive: cannot write %s", folder.c_str());
        return false;
    }
    if (name.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        name = free_name(folder, race::replay_file_name(file.course, local));
        if (name.empty()) {
            torv::log_message(LogLevel::Warn, "Drive: cannot write %s", folder.c_str());
            return false;
        }
    }
    const std::string target = folder + "/" + name;
    // A file that carries its own steps, or has no race beside it, encodes by itself. Otherwise
    // the live race's frames are lent to the encoder as a span, which saves copying them into the
    // file.
    const bool own_steps = !file.steps.empty() || !race_;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = own_steps ? file.encode() : file.encode(std::span<const std::vector<race::CarState>>(race_->frames));
    } catch (const std::exception&) {
        torv::log_message(LogLevel::Warn, "Drive: cannot write %s", target.c_str());
        return false;
    }
    if (!torv::write_host_file(target, bytes)) {
        torv::log_message(LogLevel::Warn, "Drive: cannot write %s", target.c_str());
        return false;
    }
    replay_path = target;
    torv::log_message(LogLevel::Info, "Drive: the replay saved to %s (%zu bytes)", target.c_str(), bytes.size());
    return true;
}

void RaceScreen::save_replay(App& app) {
    if (!race_) return;
    write_replay(app, race_->replay_file(sequence_, event_label(menus_.get())), std::string());
}

// Describes the run for the save page and attaches the function that page calls. An ordinary
// replay keeps its ReplayFile until then; a best lap keeps finished bytes instead.
void RaceScreen::pend_replay(App& app, bool best_lap) {
    if (!race_ || !menus_) return;
    auto file = std::make_shared<race::ReplayFile>(race_->replay_file(sequence_, event_label(menus_.get())));
    auto pending = std::make_shared<menu::PendingReplay>();
    pending->course = file->course;
    pending->car = file->entries.empty() ? std::string() : file->entries.front().car;
    const auto [word, number] = race_mode();
    pending->race_mode = word;
    pending->race_sub_mode = number;
    const bool finished = !race_->flow.cars.empty() && race_->flow.cars[0].finished;
    pending->time_ms = finished ? race_->flow.run_ms(0) : 0;
    // A best lap shows the kept lap's time in place of the run's, even when the run itself never
    // finished.
    if (best_lap && race_->ghosts.lap()) {
        pending->time_ms = race_->ghosts.lap()->time_ms;
        pending->best_lap = true;
    }
    pending->spectator = bvex_run_;
    pending->picture = replay_shot;
    file->mode = pending->race_mode;
    file->test_number = pending->race_sub_mode;
    // The time is raised to 0 before the cast, since a negative one would turn into a huge
    // unsigned number.
    file->run_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(pending->time_ms, 0));
    file->bvex = pending->spectator;
    file->picture = pending->picture;
    std::size_t bytes = 0;
    try {
        // Encoded here only to learn the size. On failure the size stays 0 and the replay is still
        // offered.
        bytes = file->encode(std::span<const std::vector<race::CarState>>(race_->frames)).size();
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Drive: the replay: %s", e.what());
    }
    // Rounded up to whole KB: 1024 bytes give 1 and 1025 give 2.
    pending->size_kb = static_cast<std::int32_t>((bytes + 1023) / 1024);
    if (!best_lap) {
        // The file is shared with the callback, but its frames are not: write_replay takes them
        // from the race the screen holds when the player saves.
        pending->save = [this, &app, file](const std::string& name, const std::string& path) {
            // write_replay would accept an empty path and choose a name, so the empty case is
            // turned away here first.
            if (!bare_name(path)) {
                const std::string folder = trimmed_folder(app.save_dir()) + "/replays/";
                torv::log_message(LogLevel::Warn, "Drive: cannot write %s", (folder + path).c_str());
                return false;
            }
            file->title = name;
            return write_replay(app, *file, path);
        };
    } else {
        // Encoded now and shared with the callback, so that saving later doesn't read the race at
        // all. If encoding fails, the vector stays empty.
        auto data = std::make_shared<std::vector<std::uint8_t>>();
        Disc* disc = app.disc();
        db::SpecDb* database = app.db();
        if (race_->ghosts.lap() && race_->ghosts.lap()->start && disc && database) {
            try {
                *data = best_lap_bytes(*race_, sequence_, *disc, *database);
            } catch (const std::exception& e) {
                torv::log_message(LogLevel::Warn, "Drive: the run's recording: %s", e.what());
            }
        }
        // The payload plus 8 bytes is rounded up to a multiple of 64: 100 bytes become 108, then
        // 128.
        const std::size_t rounded = (data->size() + 8 + 63) / 64 * 64;
        // Adds 256 bytes, rounds up to whole KB and adds 2 more. The 128 above becomes 384 bytes,
        // so 1 KB, and 3 KB is shown.
        pending->size_kb = static_cast<std::int32_t>((rounded + 256 + 1023) / 1024 + 2);
        save::ReplayParticulars particulars;
        if (database) {
            if (const auto key = label_key(*database, "GENERIC_CAR", pending->car)) particulars.car_id = *key;
            if (const auto key = label_key(*database, "COURSE", pending->course)) particulars.course_id = *key;
        }
        particulars.course = pending->course;
        if (race_->world && !race_->world->car_names.empty()) particulars.car_name = race_->world->car_names[0];
        particulars.time_ms = pending->time_ms;
        particulars.mode_index = mode_index(pending->race_mode);
        particulars.mode_number = pending->race_sub_mode;
        particulars.license = license_run(sequence_);
        const std::string icon = license_run(sequence_)  ? "icon/VX4_Rep_to_license.ico"
                                 : sequence_ == "time_trial" ? "icon/VX4_Rep_tt1.ico"
                                                            : "icon/VX4_Rep_to_race.ico";
        const std::string code = disc ? disc->disc_info.save_code : std::string();
        // The lambda is mutable because it writes the chosen name into its own copy of the
        // particulars.
        pending->save = [&app, data, particulars, icon, code](const std::string& name, const std::string& path) mutable {
            particulars.name = name;
            if (code.empty()) {
                torv::log_message(LogLevel::Warn, "Drive: cannot write the best lap replay: no memory-card folder code");
                return false;
            }
            // The default card: the one place the replay lists look for best laps.
            const std::string base = trimmed_folder(app.save_dir());
            const std::string card = base.empty() ? std::string() : base + "/memorycard";
            const save::DiscReader reader = [&app](const std::string& file) -> std::optional<std::vector<std::uint8_t>> {
                torv::Vfs* vfs = app.vfs();
                return vfs ? vfs->read(file) : std::nullopt;
            };
            // The save page names the best lap this one replaces: the file-name part of its path.
            const std::size_t cut = path.find_last_of("/\\");
            // "card/LAP01" gives "LAP01", and a path without a separator is used whole.
            const std::string previous = cut == std::string::npos ? path : path.substr(cut + 1);
            std::string written;
            const save::Result result = save::write_best_lap(card, code, reader, *data, particulars, icon,
                                                             "Best lap replay", previous, &written);
            if (result != save::Result::OK) {
                torv::log_message(LogLevel::Warn, "Drive: cannot write the best lap replay into %s: %s", card.c_str(),
                                  save::result_name(result).c_str());
                return false;
            }
            torv::log_message(LogLevel::Info, "Drive: the best lap replay saved to %s/%s: %s (%zu bytes)", card.c_str(),
                              written.c_str(), save::result_name(result).c_str(), data->size());
            return true;
        };
    }
    menus_->state().pending_replay = std::move(pending);
}

// Offers two laps to the logger, the kept one as track a and the ghost's source as track b, and
// starts the logger project. Returns false when there is no race or the project can't start; in
// the latter case the menus are finished as well.
bool RaceScreen::open_logger() {
    if (!menus_ || !race_) return false;
    auto source = std::make_shared<menu::LoggerData>();
    const Race& race = *race_;
    // A track counts as present only with both a start snapshot and pad input. The times further
    // down need only the lap itself, so a track can have a time and still not be present.
    const auto present = [](const std::shared_ptr<const Race::GhostLap>& lap) {
        return lap && lap->start && !lap->pads.empty();
    };
    const std::string car = race.world && !race.world->setup.entries.empty() ? race.world->setup.entries[0].car : "";
    // -1 stands for no value; a standing of 0 or less is treated the same way.
    std::int32_t value = -1;
    if (const std::shared_ptr<menu::QuickWork> work = menu::quick_work(menus_->state());
        work && !work->rows.empty() && work->rows[0].standing > 0)
        value = work->rows[0].standing;
    source->track_a = present(race.ghosts.lap());
    source->car_a = car;
    source->value_a = value;
    source->time_a = race.ghosts.lap() ? race.ghosts.lap()->time_ms : -1;
    source->track_b = present(race.ghosts.source());
    source->car_b = car;
    source->value_b = value;
    source->time_b = race.ghosts.source() ? race.ghosts.source()->time_ms : -1;
    // Through the screen, so that a race built again after the logger opened is the one read.
    source->lap = [this](int track) -> std::optional<menu::LoggerLap> {
        return race_ ? race_->logger_run(track) : std::nullopt;
    };
    source->lap_length = race.world ? race.world->lap_length() : 0.0f;
    source->course = race.setup.course;
    const auto [word, number] = race_mode();
    source->race_mode = word;
    source->race_sub_mode = number;
    // Stored before the project starts, so that the data is in place when the logger first runs.
    menus_->state().logger_data = std::move(source);
    try {
        menus_->start_project("logger");
    } catch (const std::exception& e) {
        menus_->note(std::string("stopped: ") + e.what());
        menus_->finish();
        return false;
    }
    return true;
}

// To be called before the screen or its race goes away, while the menus live on. A pending replay
// without a save function holds no reference to either and is left alone.
void RaceScreen::drop_race_callbacks() {
    if (!menus_) return;
    menu::GameState& state = menus_->state();
    if (state.pending_replay && state.pending_replay->save) state.pending_replay.reset();
    state.logger_data.reset();
}

} // namespace kelv
