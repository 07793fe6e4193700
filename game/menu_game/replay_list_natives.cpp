/*
 * Gives script objects the methods and properties of a file list, in two forms: the player's
 * replays or play list, and the demonstrations on the disc. Each installer builds its list state
 * once and shares it among the callbacks it registers, so a change made through one callback is
 * seen by the others. The natives are held only weakly, and callbacks that need them check that
 * they still exist. The objects for single files are mostly made on request, when a script calls
 * getFile with an index.
 */
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/day_time.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_game/replay_support.h"
#include "game/menu_game/saved_replays.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/scrambler.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace kelv::menu {

namespace {

using save::Result;
using script::Kind;
using script::Value;
using Args = std::span<const Value>;

Value word(Result r) { return Value::string(save::result_name(r)); }
Value yes(bool b) { return Value::of_int(b ? 1 : 0); }
Value nothing(script::Vm&, const Value&, Args) { return {}; }

// The first argument as an index: an integer or a float truncated toward zero; -1 otherwise.
std::int64_t index_of(Args a) {
    if (a.empty() || (a[0].kind != Kind::integer && a[0].kind != Kind::floating)) return -1;
    return args::integer64_of(a[0]).value_or(-1);
}

// The cast relies on each weak pointer here coming from a GameNatives object. The result is null
// once that object is gone, and callers must test it.
std::shared_ptr<GameNatives> natives_from(const std::weak_ptr<CarServices>& weak) {
    return std::static_pointer_cast<GameNatives>(weak.lock());
}

ReplayRow pending_row(GameState& state, const PendingReplay& pending) {
    ReplayRow row;
    row.course = pending.course;
    row.car = pending.car;
    if (!pending.race_mode.empty()) row.race_mode = pending.race_mode;
    row.race_sub_mode = pending.race_sub_mode;
    // The row holds 32 unsigned bits, so the time is clamped first: -5 becomes 0 instead of
    // wrapping to a huge time.
    row.time_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(pending.time_ms, 0, UINT32_MAX));
    row.spectator = pending.spectator ? 1 : 0;
    row.best_lap = pending.best_lap;
    row.date = day_text(std::time(nullptr));
    row.info_valid = true;
    row.licence = license_mode(pending.race_mode);
    row.size_kb = pending.size_kb;
    // The picture goes into the game state under a fixed name, and the row carries only what
    // keep_picture returns.
    row.icon = keep_picture(state, "replay:new", picture_bytes(pending.picture));
    return row;
}

// Saves the race's replay. A replay file being replaced is handed to the save action, which
// writes over it; a console-style one is removed only once the new replay was saved, so a
// failed save keeps it.
Value save_new(GameNatives& natives, const std::weak_ptr<ReplayEntry>& self, ReplayListState& list,
               const std::string& mode) {
    const std::string target = list.replace_target;
    // Cleared before anything can fail: a chosen target serves one attempt only, and a later save
    // does not replace it by accident.
    list.replace_target.clear();
    // A target counts only if it is in the current list. Otherwise the replay is saved as a new
    // one and nothing is replaced or removed.
    const bool listed = !target.empty() && std::ranges::find(list.paths, target) != list.paths.end();
    const bool console = listed && std::filesystem::path(target).extension() != ".kelvrep";
    // The save action writes replay files into "replays" by their file name.
    const std::string replaced = listed && !console ? std::filesystem::path(target).filename().string() : std::string();
    bool saved = false;
    const auto object = self.lock();
    // A pointer of its own keeps the pending replay alive during the save, even if the state lets
    // go of it meanwhile.
    const std::shared_ptr<PendingReplay> pending = natives.runtime->state().pending_replay;
    if (object && pending && pending->save) {
        try {
            saved = pending->save(object->get("title").to_string(), replaced);
        } catch (const std::exception& e) {
            // An exception becomes a note and leaves saved false, so the script gets DEVICE_ERROR
            // as an ordinary answer.
            natives.runtime->note(std::string("the replay was not saved: ") + e.what());
        }
    }
    if (saved && console && !remove_replay(target)) natives.runtime->note("the replaced replay " + target + " stays");
    // Read again after a failure too, so that count and getFile go by the files as they are now.
    list.paths = replays_for(natives, mode);
    return word(saved ? Result::OK : Result::DEVICE_ERROR);
}

} // namespace

// The mode decides the source once, at installation: a play list handed in by a script, or the
// paths found for the mode. The callbacks keep that choice.
void install_replay_list(GameNatives& natives, Object& manager, const std::string& mode) {
    install_play_list_file(natives, manager);
    const bool play_list = mode == "MODE_REPLAY_PLAYLIST";
    auto list = std::make_shared<ReplayListState>();
    if (!play_list) list->paths = replays_for(natives, mode);
    // A pointer to a pointer: the outer one is shared by the callbacks, so when a script assigns
    // "list", the count and getFile see the new play list. The inner one is null until then.
    auto held = std::make_shared<std::shared_ptr<PlayListObject>>();
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();

    std::shared_ptr<ReplayEntry> fresh;
    GameState& state = natives.runtime->state();
    // The entry for a new file exists only if a replay is pending at this moment; otherwise
    // getNewFile answers nil.
    if (!play_list && state.pending_replay) {
        fresh = replay_object(natives, pending_row(state, *state.pending_replay));
        // The methods are stored in the object itself. A strong pointer in them would form a
        // cycle, and the object would never be freed.
        const std::weak_ptr<ReplayEntry> self = fresh;
        fresh->method("isExist", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
        fresh->method("readSize", [](script::Vm&, const Value&, Args) { return Value::of_int(0); });
        for (const char* name : {"saveNew", "save"})
            fresh->method(name, [weak, self, list, mode](script::Vm&, const Value&, Args) {
                const auto n = natives_from(weak);
                return n ? save_new(*n, self, *list, mode) : word(Result::DEVICE_ERROR);
            });
    }

    if (play_list) {
        manager.property(
            "list", [held] { return *held ? (*held)->as_value() : Value{}; },
            [held](const Value& v) {
                // A value that is no play list is ignored, and the list held before stays.
                if (auto given = play_list_of(v)) {
                    *held = std::move(given);
                    drop_missing(**held);
                }
            });
        for (const char* name : {"start", "restart", "clear"})
            manager.method(name, [held](script::Vm&, const Value&, Args) {
                // Files may have vanished since the list was assigned, so missing ones are dropped
                // again at each of these calls.
                if (*held) drop_missing(**held);
                return Value{};
            });
    }
    // One function serves both count and isNoFile, so the two cannot disagree. A play list not yet
    // assigned counts as empty.
    const auto count = [play_list, held, list]() -> std::size_t {
        if (play_list) return *held ? (*held)->entries.size() : 0;
        return list->paths.size();
    };
    manager.property("count", [count] { return Value::of_int(static_cast<std::int32_t>(std::min<std::size_t>(count(), INT32_MAX))); });
    manager.method("isNoFile", [count](script::Vm&, const Value&, Args) { return yes(count() == 0); });
    manager.method("isConnect", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
    manager.method("getNewFile", [fresh](script::Vm&, const Value&, Args) { return fresh ? fresh->as_value() : Value{}; });
    manager.method("getFile", [weak, play_list, held, list](script::Vm&, const Value&, Args a) -> Value {
        const std::int64_t i = index_of(a);
        // A missing or unsuitable argument arrives here as -1 and gives nil, as does an index past
        // the end.
        if (i < 0) return {};
        const auto at = static_cast<std::uint64_t>(i);
        if (play_list) {
            if (!*held || at >= (*held)->entries.size() || !(*held)->entries[at]) return {};
            return (*held)->entries[at]->as_value();
        }
        const auto n = natives_from(weak);
        if (!n || at >= list->paths.size()) return {};
        // Made anew from the path on each call, so two calls with the same index do not give the
        // same object.
        return replay_file_object(*n, list->paths[at], list)->as_value();
    });
}

namespace {

// One demonstration of the disc.
struct Demo {
    std::string name;
    std::optional<replay::Demonstration> info;
    std::string icon;
    // Stays -1 when none of the demonstration's files could be read.
    std::int32_t kb = -1;
};

// Without a reader the answer is silently empty; a read that throws also leaves a note. Callers
// treat both as a missing file.
std::optional<std::vector<std::uint8_t>> disc_file(Runtime& runtime, const std::string& path) {
    if (!runtime.read_file()) return std::nullopt;
    try {
        return runtime.read_file()(path);
    } catch (const std::exception& e) {
        runtime.note("the demonstration file " + path + " cannot be read: " + e.what());
        return std::nullopt;
    }
}

Demo read_demo(GameNatives& natives, const std::string& name) {
    Demo demo{name, std::nullopt, {}, -1};
    // Names come from scripts (a mod's among them) and become disc paths.
    if (!save::is_plain_name(name)) {
        natives.runtime->note("the demonstration name " + name + " is no plain name");
        return demo;
    }
    Runtime& runtime = *natives.runtime;
    const std::string folder = "replay/" + name + "/";
    std::int64_t kb = 0;
    std::int64_t count = 0;
    // Each file is rounded up to whole kilobytes, then half a kilobyte per file, rounded up, and
    // one more are added. Files of 98, 1, 30 and 5 KB make 134, and four files add 2 + 1, giving
    // 137.
    for (const std::string& file : {folder + name, folder + "icon.sys", folder + "icon0.ico", folder + "thumbnail"})
        if (const auto bytes = disc_file(runtime, file)) {
            kb += static_cast<std::int64_t>((bytes->size() + 1023) / 1024);
            ++count;
        }
    if (count >= 1) demo.kb = static_cast<std::int32_t>(std::min<std::int64_t>(kb + (count + 1) / 2 + 1, INT32_MAX));
    Database& database = *natives.database;
    // The contents are read only when the program is marked full_game. If reading, unscrambling or
    // parsing fails, the demonstration stays in the list, but without info.
    const auto data = database.program.full_game ? disc_file(runtime, folder + name) : std::nullopt;
    if (const auto plain = data ? save::unscramble(*data, 0, save::kReplayFile) : std::nullopt) {
        try {
            demo.info = replay::Demonstration::parse(*plain, database.program);
        } catch (const std::exception& e) {
            runtime.note("the demonstration " + name + " does not parse: " + e.what());
        }
    }
    // Does not depend on the info, so a demonstration that did not parse can still show its
    // picture. The path serves as the key, which keeps the pictures of different demonstrations
    // apart.
    if (const auto icon = disc_file(runtime, folder + "icon0.ico"))
        if (const auto picture = save::icon_picture(*icon))
            demo.icon = keep_picture(runtime.state(), folder + "icon0.ico", picture_bytes(*picture));
    return demo;
}

std::shared_ptr<ReplayEntry> demo_object(GameNatives& natives, const Demo& demo, std::size_t index) {
    auto object = std::make_shared<ReplayEntry>("MMemoryCardFile");
    Database& database = *natives.database;
    database.get(natives.config);
    std::string car_name;
    std::string course;
    std::string time;
    if (demo.info) {
        // Each lookup may come up empty, and the car name then stays an empty string instead of
        // failing.
        if (const auto id = first_car_id(*demo.info)) {
            const std::string label = database.label(*id);
            if (!label.empty()) {
                const Value car = make_car_object(*natives.runtime, label, 0);
                const Value short_name = natives.runtime->vm().attribute(car, "short_name");
                if (short_name.kind != Kind::nil) car_name = short_name.to_string();
            }
        }
        course = database.label(static_cast<std::int64_t>(demo.info->course_key));
        time = time_text(static_cast<std::uint32_t>(demo.info->run_ms));
    }
    char title[32];
    // The number is the index in the list, counted from 0: the first is "DEMO_000", the thirteenth
    // "DEMO_012".
    std::snprintf(title, sizeof title, "DEMO_%03zu", index);
    object->set("objectName", Value::string("FileReplayFull"));
    object->set("title", Value::string(title));
    object->set("carName", Value::string(car_name));
    object->set("courseName", Value::string(course));
    object->set("time", Value::string(time));
    object->set("date", Value::string("--/--/--"));
    object->set("size", Value::of_int(demo.kb));
    object->set("spectatorMode", yes(demo.info && demo.info->mode == 1));
    for (const char* name : {"dispstep", "portrait", "racemode", "racesubmode"}) object->set(name, Value::of_int(0));
    const bool valid = demo.info.has_value();
    object->method("isInfoValid", [valid](script::Vm&, const Value&, Args) { return yes(valid); });
    object->method("isIconValid", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
    const Value icon = demo.icon.empty() ? Value{} : Value::string(demo.icon);
    object->method("getIconTexture", [icon](script::Vm&, const Value&, Args) { return icon; });
    object->method("writeInfo", [](script::Vm&, const Value&, Args) { return word(Result::OK); });
    // A demonstration cannot be removed; the script gets an error result and the list stays as it
    // is.
    object->method("remove", [](script::Vm&, const Value&, Args) { return word(Result::DEVICE_ERROR); });
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();
    const std::string path = "replay/" + demo.name + "/" + demo.name;
    object->method("load", [weak, valid, path](script::Vm&, const Value&, Args) {
        const auto n = natives_from(weak);
        if (!valid || !n) return word(Result::INVALID_FILE);
        // Nothing is loaded here. The path is left in the state, and complete_race_request takes
        // it as the replay path when the sequence is "replay".
        n->runtime->state().request_text = path;
        return word(Result::OK);
    });
    return object;
}

} // namespace

void install_demo_list(GameNatives& natives, Object& manager, bool sub) {
    // Comes before the demonstrations are read, because read_demo uses the database's program.
    natives.database->get(natives.config);
    auto demos = std::make_shared<std::vector<Demo>>();
    // With sub set the list stays empty: count is 0 and isNoFile answers 1.
    if (!sub) {
        const Value names = natives.runtime->vm().lookup("DemonstrationFiles");
        // All demonstrations are read now, once, and getFile later works from these results. If
        // the name gives no items, the list is empty.
        if (const std::vector<Value>* items = names.items())
            for (const Value& item : *items) demos->push_back(read_demo(natives, item.to_string()));
    }
    manager.property("count", [demos] { return Value::of_int(static_cast<std::int32_t>(std::min<std::size_t>(demos->size(), INT32_MAX))); });
    manager.method("isNoFile", [demos](script::Vm&, const Value&, Args) { return yes(demos->empty()); });
    manager.method("isConnect", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
    manager.method("getNewFile", &nothing);
    install_play_list_file(natives, manager);
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();
    manager.method("getFile", [weak, demos](script::Vm&, const Value&, Args a) -> Value {
        const std::int64_t i = index_of(a);
        const auto n = natives_from(weak);
        // The natives are needed as well as a valid index, since demo_object looks up names in
        // their database.
        if (i < 0 || static_cast<std::uint64_t>(i) >= demos->size() || !n) return {};
        return demo_object(*n, (*demos)[static_cast<std::size_t>(i)], static_cast<std::size_t>(i))->as_value();
    });
}

} // namespace kelv::menu
