/*
 * Connects the saved replay list to the menu scripts and plays through it. install_play_list_file
 * gives the manager a file object whose `list` setter loads the stored ids into a play list and
 * whose save methods write that list back. card_replay_pick chooses the next entry from a counter
 * and seed in the game state, and play_list_next keeps picking until a replay has a path, then
 * requests the "replay" sequence. The playing flag and miss count belong to one GameNatives and
 * are reached through playback_of.
 */
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_game/saved_replays.h"
#include "game/save/mt19937.h"
#include "game/save/save_folder.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <unordered_map>

namespace kelv::menu {

namespace {

using save::Result;
using script::Value;
using Args = std::span<const Value>;

// Reported for both `size` and `readSize`, however many entries the list has.
constexpr std::int32_t kListFileKb = 76;

// What the members of one play-list file share.
struct ListFile {
    // The list last assigned by a script, and the one save_held writes; null until then, which
    // saves an empty list.
    std::shared_ptr<PlayListObject> held;
    Result result = Result::FILE_NOT_FOUND;
};

// The list becomes the held one before the load is tried, so a later save writes it even when this
// load fails. On failure its entries are left untouched.
void load_into(GameNatives& natives, ListFile& file, const std::shared_ptr<PlayListObject>& list) {
    file.held = list;
    std::vector<std::uint64_t> ids;
    file.result = replay_list_of(*natives.runtime).load(ids);
    if (file.result != Result::OK) return;
    const std::unordered_map<std::uint64_t, std::string> paths = replay_paths(*natives.runtime);
    std::vector<std::string> found;
    found.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const auto at = paths.find(id);
        // An unknown id still adds an empty path, because `found`, `objects` and `ids` are matched
        // by index below.
        found.push_back(at == paths.end() ? std::string() : at->second);
    }
    std::vector<std::shared_ptr<ReplayEntry>> objects = replay_file_objects(natives, found);
    list->entries.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::shared_ptr<ReplayEntry> entry = objects[i] ? objects[i] : std::make_shared<ReplayEntry>("MMemoryCardFile");
        entry->entry_id = ids[i];
        entry->missing = !objects[i];
        list->entries.push_back(std::move(entry));
    }
}

// A null entry is written as id 0, so the others keep their places. A failed save leaves the
// autoload result alone; a good one sets it to OK, because the file now exists and can be read.
Value save_held(GameNatives& natives, ListFile& file, Args a) {
    std::vector<std::uint64_t> ids;
    if (file.held)
        for (const auto& entry : file.held->entries) ids.push_back(entry ? entry->entry_id : 0);
    const std::string title = a.size() >= 2 ? a[1].to_string() : std::string("Replay list");
    const Result r = replay_list_of(*natives.runtime).save(ids, title);
    if (r == Result::OK) file.result = Result::OK;
    return Value::string(save::result_name(r));
}

} // namespace

save::ReplayList replay_list_of(const Runtime& runtime) {
    const RuntimeConfig& c = runtime.config();
    const std::string card = c.user_folder.empty() ? std::string() : c.user_folder + "/memorycard";
    return save::ReplayList(card, runtime.read_file(), save::card_prefix(save::card_code_or_default(c.card_code, false)));
}

// The closures share one ListFile, which lives as long as any of them. They hold the natives
// weakly, so script objects do not keep them alive, and once the natives are gone the wrapped
// methods return an empty Value.
void install_play_list_file(GameNatives& natives, Object& manager) {
    auto shared = std::make_shared<ListFile>();
    const std::weak_ptr<CarServices> weak = natives.weak_from_this();
    const auto with = [weak, shared](auto f) {
        return [weak, shared, f](script::Vm&, const Value&, Args a) -> Value {
            const auto n = std::static_pointer_cast<GameNatives>(weak.lock());
            return n ? f(*n, *shared, a) : Value{};
        };
    };
    manager.property("autoloadPlayListResult", [shared] { return Value::string(save::result_name(shared->result)); });
    auto file = std::make_shared<ReplayEntry>("MMemoryCardFile");
    file->set("objectName", Value::string("FileReplayList"));
    file->set("size", Value::of_int(kListFileKb));
    // Assigning `list` is what triggers the load; a value that is no play list is ignored.
    file->property(
        "list", [shared] { return shared->held ? shared->held->as_value() : Value{}; },
        [weak, shared](const Value& v) {
            const auto list = play_list_of(v);
            const auto n = std::static_pointer_cast<GameNatives>(weak.lock());
            if (list && n) load_into(*n, *shared, list);
        });
    file->method("isExist", with([](GameNatives& n, ListFile&, Args) {
        // Zero means the list exists, 1 that it does not.
        return Value::of_int(replay_list_of(*n.runtime).exists() ? 0 : 1);
    }));
    file->method("readSize", [](script::Vm&, const Value&, Args) { return Value::of_int(kListFileKb); });
    file->method("format", [](script::Vm&, const Value&, Args) { return Value::of_int(1); });
    file->method("remove", with([](GameNatives& n, ListFile&, Args) {
        return Value::of_int(replay_list_of(*n.runtime).remove() == Result::OK ? 1 : 0);
    }));
    for (const char* name : {"dump", "setNewFile"}) file->method(name, [](script::Vm&, const Value&, Args) { return Value{}; });
    for (const char* name : {"save", "saveNew"}) file->method(name, with(&save_held));
    manager.set("autoloadPlayList", file->as_value());
}

// Returns the list's length, or 0 when it cannot be loaded or is empty. A length above 0 with an
// empty path means the chosen replay was not found; the counter has moved on all the same, so
// calling again tries the next one.
std::int32_t card_replay_pick(Runtime& runtime, std::string& path) {
    path.clear();
    std::vector<std::uint64_t> ids;
    if (replay_list_of(runtime).load(ids) != Result::OK || ids.empty()) return 0;
    const auto n = static_cast<std::uint32_t>(ids.size());
    DemoState& demo = runtime.state().demo;
    // A counter outside the list starts over: with 3 entries, a stored 3 picks position 0 and
    // leaves 1 behind.
    std::uint32_t at = demo.play_list_counter < 0 || static_cast<std::uint32_t>(demo.play_list_counter) >= n
                           ? 0u
                           : static_cast<std::uint32_t>(demo.play_list_counter);
    demo.play_list_counter = static_cast<std::int32_t>(at + 1);
    if (runtime.state().option_text("replay_play_mode") == "SHUFFLE") {
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        // The whole order is rebuilt from the same seed on each call, so stepping the counter
        // visits every entry once per round while seed and length stay the same. If the draws for
        // 3 entries are 0 and 1, the order goes from 0,1,2 to 1,0,2 to 1,2,0. The clamp to i keeps
        // the swap inside the part already shuffled.
        save::Mt19937 twister(demo.seed);
        for (std::uint32_t i = 1; i < n; ++i)
            std::swap(order[i], order[std::min(twister.below(i + 1, save::Product::console_float), i)]);
        at = order[at];
    }
    path = replay_of(runtime, ids[at]);
    return static_cast<std::int32_t>(n);
}

namespace {

// The playback's flag and miss count, kept per natives beside their Runtime's game state.
struct Playback {
    bool playing = false;
    std::int32_t misses = 0;
};

// Held with the natives it belongs to; none without natives. Expired entries are swept.
struct HeldPlayback {
    std::shared_ptr<GameNatives> natives;
    Playback* playback = nullptr;
};

// The map is ordered by owner, which still works for expired pointers, and its nodes do not move
// when others are added or swept. The lock covers only the map, not the Playback handed out. A
// first call creates an entry that is not playing and has no misses.
HeldPlayback playback_of(Runtime& runtime) {
    static std::mutex mutex;
    static auto* playbacks = new std::map<std::weak_ptr<CarServices>, Playback, std::owner_less<>>();
    HeldPlayback held{natives_of(runtime), nullptr};
    if (!held.natives) return held;
    const std::lock_guard lock(mutex);
    std::erase_if(*playbacks, [](const auto& entry) { return entry.first.expired(); });
    held.playback = &(*playbacks)[std::weak_ptr<CarServices>(held.natives)];
    return held;
}

} // namespace

bool play_list_playing(Runtime& runtime) {
    const HeldPlayback held = playback_of(runtime);
    return held.playback && held.playback->playing;
}

std::int32_t play_list_misses(Runtime& runtime) {
    const HeldPlayback held = playback_of(runtime);
    return held.playback ? held.playback->misses : 0;
}

namespace storage {

// True means a replay was requested and the list goes on; false means it is not playing or has
// just ended. Start is handled before stop, so both together reset the misses and end stopped.
bool play_list_next(Runtime& runtime, bool start, bool stop) {
    GameState& state = runtime.state();
    const HeldPlayback held = playback_of(runtime);
    if (!held.playback) return false;
    Playback& playback = *held.playback;
    if (start) {
        playback.playing = true;
        playback.misses = 0;
    } else if (!playback.playing) {
        return false;
    }
    if (stop) {
        playback.playing = false;
        return false;
    }
    for (;;) {
        std::string path;
        const std::int32_t n = card_replay_pick(runtime, path);
        if (n == 0) break;
        if (!path.empty()) {
            state.request_text = path;
            state.next_sequence = "replay";
            return true;
        }
        if (playback.misses < INT32_MAX) ++playback.misses;
        // Ends the loop when no replay can be found: with 2 entries and both missing, the misses
        // reach 1, then 2, and playback stops.
        if (playback.misses >= n) break;
    }
    playback.playing = false;
    return false;
}

} // namespace storage

} // namespace kelv::menu
