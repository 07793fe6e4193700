/*
 * Turns the path of a saved replay into a script object. The file is first read into a plain row:
 * as a replay file if it has that format, else from the "thumbnail" of a console replay folder,
 * else by parsing the scrambled recording itself. The object is then built from the row and given
 * members that rename, size, load and remove the replay. Attributes and validity are a snapshot of
 * that one read, while renaming and removing go back to the disk. Reading and building are
 * separate steps, so a play list can make several objects from one read.
 */
#include "game/menu_game/replay_natives.h"

#include "engine/base/file.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/replay_support.h"
#include "game/menu_game/saved_replays.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/replay_file.h"
#include "game/save/best_lap_save.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"
#include "game/script/vm.h"

#include <chrono>
#include <cstring>
#include <map>
#include <filesystem>
#include <system_error>

namespace kelv::menu {

namespace fs = std::filesystem;
using script::Value;
using Args = std::span<const Value>;

namespace {

Value word(save::Result r) { return Value::string(save::result_name(r)); }

// True for a data file named like the folder that holds it, such as "X/X". A path ending in a
// slash has an empty file name and fails.
bool console_folder(const fs::path& path) {
    return !path.filename().empty() && path.filename() == path.parent_path().filename();
}

// Whole kilobytes, kept well inside 32 bits so that a folder's sum cannot overflow.
std::int32_t kb_of(std::uintmax_t bytes) {
    // Rounds up: 0 bytes give 0, 1 and 1024 give 1, 1025 gives 2.
    return static_cast<std::int32_t>(std::min<std::uintmax_t>((bytes + 1023) / 1024, INT32_MAX / 8));
}

// The row of a console race recording, when it unscrambles and parses.
void read_recording(GameNatives& natives, std::span<const std::uint8_t> bytes, ReplayRow& row) {
    // Each early return leaves the row as the caller prepared it, so a recording that does not
    // unscramble keeps its cleared `info_valid`.
    const auto plain = save::unscramble(bytes, 0, save::kReplayFile);
    if (!plain) return;
    Database& database = *natives.database;
    database.get(natives.config);
    // The parser below needs the program data, so the row stays invalid without it.
    if (!database.program.full_game) return;
    try {
        const auto recording = replay::Demonstration::parse(*plain, database.program);
        if (!recording) return;
        // Set only after a successful parse, since the caller cleared it before the call.
        row.info_valid = true;
        row.time_ms = static_cast<std::uint32_t>(recording->run_ms);
        row.spectator = recording->mode == 1 ? 1 : 0;
        row.course = database.label(static_cast<std::int64_t>(recording->course_key));
        // Without entrants the car stays empty, and the object then shows no car name.
        if (const auto car = first_car_id(*recording)) row.car = database.label(*car);
        row.licence = recording->kind == "RaceLicense";
    } catch (const std::exception& e) {
        natives.runtime->note(std::string("a replay's recording does not parse: ") + e.what());
    }
}

// Folder rule: the data file and the three others whose size could be read, each in whole KB.
std::int32_t folder_kb(const fs::path& data) {
    // Summed in 64 bits, with `n` counting the files whose size was readable. The total adds half
    // of `n`, rounded up, plus one: four files of 100, 1, 20 and 1 KB give 122 + 2 + 1 = 125.
    std::int64_t kb = 0;
    std::int64_t n = 0;
    for (const fs::path& file : {data, data.parent_path() / "icon.sys", data.parent_path() / "icon0.ico",
                                 data.parent_path() / "thumbnail"}) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec) continue;
        kb += kb_of(size);
        ++n;
    }
    return static_cast<std::int32_t>(kb + (n + 1) / 2 + 1);
}

// An unreadable size counts as 0 rather than failing the whole row.
std::int32_t file_kb(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : kb_of(size);
}

// The three kinds of saved replay, read into a row.
struct ReadReplay {
    // `replay_file` decides later which file a rename rewrites; `read_size` is what `readSize`
    // answers.
    ReplayRow row;
    bool replay_file = false;
    std::int32_t read_size = 0;
};

// Does not fail on a bad file: the row comes back with whatever could be filled in and
// `info_valid` cleared.
ReadReplay read_replay(GameNatives& natives, const std::string& text) {
    ReadReplay out;
    ReplayRow& row = out.row;
    GameState& state = natives.runtime->state();
    const fs::path path(text);
    // An unreadable file becomes an empty buffer, so the fallbacks below still give the row a
    // title.
    const std::vector<std::uint8_t> bytes = torv::read_host_file(text).value_or(std::vector<std::uint8_t>{});
    row.info_valid = true;
    if (race::is_replay_file(bytes)) {
        out.replay_file = true;
        row.size_kb = kb_of(bytes.size());
        try {
            // Decoding comes before any field is assigned, so a decode that throws leaves the
            // defaults and the size; the title then falls back to the file name without its
            // extension.
            const race::ReplayFile replay = race::ReplayFile::decode(bytes);
            row.title = replay.title;
            row.course = replay.course;
            if (!replay.entries.empty()) row.car = replay.entries.front().car;
            row.time_ms = replay.run_ms;
            row.spectator = replay.bvex ? 1 : 0;
            // Without a mode the row keeps "NOTHING" and -1.
            if (!replay.mode.empty()) {
                row.race_mode = replay.mode;
                row.race_sub_mode = replay.test_number;
                row.licence = license_mode(replay.mode);
            }
            row.icon = keep_picture(state, "replay:" + text, picture_bytes(replay.picture));
        } catch (const std::exception&) {
            row.info_valid = false;
        }
        if (row.title.empty()) row.title = path.stem().string();
    } else {
        bool complete = false;
        if (!console_folder(path)) {
            // The same surcharge as the folder rule for a single file: (1 + 1) / 2 + 1 = 2, so a
            // 100 KB recording shows 102.
            row.size_kb = file_kb(path) + 2;
        } else {
            const fs::path folder = path.parent_path();
            row.best_lap = save::is_best_lap_folder(folder.filename().string());
            // The icon is independent of the thumbnail, so a folder whose particulars do not
            // decode can still show its picture.
            if (const auto icon = torv::read_host_file_start((folder / "icon0.ico").string(), kMostIconBytes))
                if (const auto picture = save::icon_picture(*icon))
                    row.icon = keep_picture(state, "replay:" + text, picture_bytes(*picture));
            row.size_kb = folder_kb(path);
            const auto thumbnail = torv::read_host_file_start((folder / "thumbnail").string(), kThumbnailReadLimit);
            if (const auto p = thumbnail ? save::decode_particulars(*thumbnail) : std::nullopt) {
                row.title = p->name;
                row.course = p->course;
                row.time_ms = static_cast<std::uint32_t>(p->time_ms);
                const auto mode = static_cast<std::size_t>(p->mode_index);
                // An index past the table falls back to the first mode instead of reading out of
                // bounds.
                row.race_mode = mode < save::kReplayModes.size() ? save::kReplayModes[mode] : save::kReplayModes[0];
                row.race_sub_mode = p->mode_number;
                row.spectator = p->zero;
                row.licence = p->license;
                row.car = natives.codes().label_of(p->car_id);
                complete = true;
            }
        }
        // Reached by loose recordings and by folders without a decodable thumbnail. The flag must
        // be cleared before `read_recording`, which sets it again on success; swapping the two
        // would mark every such replay invalid.
        if (!complete) {
            row.title = path.filename().string();
            row.info_valid = false;
            read_recording(natives, bytes, row);
        }
    }
    out.read_size = row.size_kb;
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (!ec) {
        // File times run on their own clock and must be converted to system time before the
        // calendar day is taken. If the time cannot be read, the date stays empty.
        const auto moment = std::chrono::file_clock::to_sys(written);
        row.date = day_text(std::chrono::system_clock::to_time_t(moment));
    }
    return out;
}

// Renames the saved replay to the title; the result word.
save::Result rename_replay(const std::string& text, bool replay_file, const std::string& title) {
    // What cannot be read, decoded or encoded answers INVALID_FILE; DEVICE_ERROR is kept for a
    // failed write.
    try {
        if (replay_file) {
            // Read afresh, because the object keeps no file contents and everything but the title
            // must be written back.
            const auto bytes = torv::read_host_file(text);
            if (!bytes) return save::Result::INVALID_FILE;
            race::ReplayFile replay = race::ReplayFile::decode(*bytes);
            replay.title = title;
            return torv::write_host_file(text, replay.encode()) ? save::Result::OK : save::Result::DEVICE_ERROR;
        }
        // The title of a console replay lives in the thumbnail, so the recording itself is not
        // touched.
        const std::string thumbnail = (fs::path(text).parent_path() / "thumbnail").string();
        const auto bytes = torv::read_host_file_start(thumbnail, kThumbnailReadLimit);
        const auto renamed = bytes ? save::rename_particulars(*bytes, title) : std::nullopt;
        if (!renamed) return save::Result::INVALID_FILE;
        return torv::write_host_file(thumbnail, *renamed) ? save::Result::OK : save::Result::DEVICE_ERROR;
    } catch (const std::exception&) {
        return save::Result::INVALID_FILE;
    }
}

} // namespace

// Builds the part that needs no path. The members capture their answers by value, so they stay as
// they were at creation even if the row changes later.
std::shared_ptr<ReplayEntry> replay_object(GameNatives& natives, const ReplayRow& row) {
    auto object = std::make_shared<ReplayEntry>("MMemoryCardFile");
    // Best lap wins over licence when both flags are set.
    const char* name = row.best_lap ? "FileReplayBest" : row.licence ? "FileReplayLicense" : "FileReplayFull";
    object->set("objectName", Value::string(name));
    object->set("title", Value::string(row.title));
    std::string car_name;
    if (!row.car.empty()) {
        // The database is fetched before the lookup. An id it does not know gives an empty
        // `carName` instead of a car object made from a bad id.
        natives.database->get(natives.config);
        if (natives.database->car(row.car)) {
            const Value car = make_car_object(*natives.runtime, row.car, 0);
            const Value short_name = natives.runtime->vm().attribute(car, "short_name");
            if (short_name.kind != script::Kind::nil) car_name = short_name.to_string();
        }
    }
    object->set("carName", Value::string(car_name));
    object->set("courseName", Value::string(row.course));
    // A time of 0 means none is known and shows as an empty string, not as a zero time.
    object->set("time", Value::string(row.time_ms != 0 ? time_text(row.time_ms) : std::string()));
    object->set("date", Value::string(row.date));
    object->set("size", Value::of_int(row.size_kb));
    object->set("spectatorMode", Value::of_int(row.spectator));
    object->set("dispstep", Value::of_int(0));
    object->set("portrait", Value::of_int(0));
    object->set("racemode", Value::string(row.race_mode));
    object->set("racesubmode", Value::of_int(row.race_sub_mode));
    const Value valid = Value::of_int(row.info_valid ? 1 : 0);
    object->method("isInfoValid", [valid](script::Vm&, const Value&, Args) { return valid; });
    // Answers 1 even without a picture; `getIconTexture` then answers nil, so callers must allow
    // for that.
    object->method("isIconValid", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
    const Value icon = row.icon.empty() ? Value{} : Value::string(row.icon);
    object->method("getIconTexture", [icon](script::Vm&, const Value&, Args) { return icon; });
    return object;
}

namespace {

// Takes a finished read and does not open the replay, which lets equal paths share one
// `ReadReplay` while each gets its own object.
std::shared_ptr<ReplayEntry> file_object(GameNatives& natives, const std::string& path, const ReadReplay& read,
                                        const std::shared_ptr<ReplayListState>& list) {
    std::shared_ptr<ReplayEntry> object = replay_object(natives, read.row);
    object->entry_id = replay_entry(*natives.runtime, path);
    // The object owns the closures, so a strong pointer to itself in `writeInfo` would form a
    // cycle and it would never be freed.
    const std::weak_ptr<ReplayEntry> self = object;
    const bool replay_file = read.replay_file;
    object->method("writeInfo", [self, path, replay_file](script::Vm&, const Value&, Args) {
        const auto me = self.lock();
        if (!me) return word(save::Result::INVALID_FILE);
        // The title is taken from the attribute at the time of the call: a script sets `title`
        // first and then calls `writeInfo`.
        return word(rename_replay(path, replay_file, me->get("title").to_string()));
    });
    // Besides answering 0, this marks the replay as the one the next save replaces. The list is
    // held strongly without a cycle, as it stores only strings.
    object->method("isExist", [list, path](script::Vm&, const Value&, Args) {
        if (list) list->replace_target = path;
        return Value::of_int(0);
    });
    const std::int32_t size = read.read_size;
    object->method("readSize", [size](script::Vm&, const Value&, Args) { return Value::of_int(size); });
    // `weak_from_this` yields the base type, hence the cast back in `load`. Held weakly, so a
    // script object that outlives the natives gets INVALID_FILE rather than a dangling reference.
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();
    const bool valid = read.row.info_valid;
    object->method("load", [weak, path, valid](script::Vm&, const Value&, Args) {
        if (!valid) return word(save::Result::INVALID_FILE);
        const auto n = std::static_pointer_cast<GameNatives>(weak.lock());
        if (!n) return word(save::Result::INVALID_FILE);
        // Nothing is read here; the path is left in the game state for whoever starts the replay.
        n->runtime->state().request_text = path;
        return word(save::Result::OK);
    });
    object->method("remove", [list, path](script::Vm&, const Value&, Args) {
        const bool removed = remove_replay(path);
        // Keeps the shared list in step for the other members. Objects of a play list have no list
        // and change only the disk.
        if (list) std::erase(list->paths, path);
        return word(removed ? save::Result::OK : save::Result::DEVICE_ERROR);
    });
    return object;
}

} // namespace

std::shared_ptr<ReplayEntry> replay_file_object(GameNatives& natives, const std::string& path,
                                               const std::shared_ptr<ReplayListState>& list) {
    return file_object(natives, path, read_replay(natives, path), list);
}

// The result has one element per path, in the same positions; callers must check for the null
// ones.
std::vector<std::shared_ptr<ReplayEntry>> replay_file_objects(GameNatives& natives,
                                                             const std::vector<std::string>& paths) {
    std::map<std::string, ReadReplay, std::less<>> read;
    std::vector<std::shared_ptr<ReplayEntry>> out;
    out.reserve(paths.size());
    for (const std::string& path : paths) {
        if (path.empty()) {
            out.push_back(nullptr);
            continue;
        }
        auto at = read.find(path);
        // Reading can mean unscrambling megabytes, so each distinct path is read at its first
        // appearance and found in the map afterwards.
        if (at == read.end()) at = read.emplace(path, read_replay(natives, path)).first;
        // Repeated paths get separate objects with the same `entry_id`, so setting a title on one
        // does not alter the others.
        out.push_back(file_object(natives, path, at->second, nullptr));
    }
    return out;
}

} // namespace kelv::menu
