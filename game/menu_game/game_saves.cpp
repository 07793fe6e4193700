/*
 * Turns the scripts' calls on memory card objects into reads and writes of save folders on disk.
 * `make_card_manager` picks a manager's behaviour from its mode and port, and the closures hung on
 * it reach the natives through weak pointers. The first slot opens on first use and stays cached,
 * so the game's own load and save and the script objects work on the same `GameSave`. Before a
 * write, the shorter edition's licences and name are copied from its script object into the state;
 * after a load they are pushed back. The configuration's `console_card_flow`, passed on as
 * `fixed`, chooses between two sets of answers throughout.
 */
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/option_object.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_game/saved_replays.h"
#include "game/menu_race/forelap_license.h"
#include "game/save/card_import.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_save.h"
#include "game/save/save_folder.h"
#include "game/save/save_library.h"
#include "game/script/vm.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kelv::menu {

namespace {

using save::Result;
using script::Value;

// The same licence units pass between the script side and the save payload, so a size changed on
// one side alone has to stop the build.
static_assert(kForelapLicenseBytes == save::kForelapLicencesSize);

// The card folder of the saves folder, or the empty text without one.
std::string saves_path(const std::string& saves, const char* name) {
    // Joining an empty folder with a name would give a relative path and so a card in the working
    // directory; the empty text stands for "no folder" instead.
    return saves.empty() ? std::string() : (std::filesystem::path(saves) / name).string();
}

save::DiscReader disc_reader(const Runtime& runtime) { return runtime.read_file(); }

} // namespace

// `card()` runs before the slot flag is tested, so the first call opens slot one even when the
// answer is no. `exists()` answers 0 for a save that is there, not a true value.
bool save_present(GameNatives& natives) {
    save::GameSave* card = natives.card();
    return natives.runtime->state().card_present && !card->card().empty() && card->exists() == 0;
}

// Both functions hold the natives weakly: the natives own the opened saves, and a strong pointer
// inside such a save could keep its own owner alive.
save::Codes GameNatives::codes() {
    const std::weak_ptr<CarServices> weak = weak_from_this();
    save::Codes c;
    c.code_of = [weak](std::uint32_t kind, const std::string& label) -> std::uint64_t {
        const auto self = weak.lock();
        if (!self || !self->database || label.empty()) return save::kNoCode;
        // Called for its effect only: it loads the tables, or reloads them after a language
        // change, before the lookup reads them.
        self->database->get(self->config);
        return static_cast<std::uint64_t>(self->database->code(kind, label));
    };
    c.label_of = [weak](std::uint64_t code) -> std::string {
        const auto self = weak.lock();
        // Mirrors `code_of`: an empty label gives `kNoCode`, and `kNoCode` gives an empty label
        // back.
        if (code == save::kNoCode || !self || !self->database) return {};
        self->database->get(self->config);
        return self->database->label(static_cast<std::int64_t>(code));
    };
    return c;
}

// Built afresh on each call from the configuration. Without a database the card code falls back as
// for the full edition, since the edition flag is then false.
save::SaveLibrary GameNatives::library() {
    const db::SpecDb* db = database ? database->get(config) : nullptr;
    return save::SaveLibrary(config.user_folder, save::card_code_or_default(config.card_code, db && db->forelap()));
}

// Opens slot one once and caches it. The pointer returned belongs to `slot1_save`, so callers must
// not keep it beyond the natives.
save::GameSave* GameNatives::card() {
    if (slot1_save) return slot1_save.get();
    const RuntimeConfig& rc = runtime->config();
    const save::SaveLibrary lib = library();
    const std::string fixed_path = saves_path(rc.user_folder, "memorycard");
    if (!fixed_path.empty()) {
        // The import runs before the folder is chosen and opened, so that a card dropped there is
        // already in place for this first opening. Later calls return the cached slot and import
        // nothing.
        const save::CardImport dropped = save::import_dropped_card(fixed_path, save::card_prefix(lib.product()));
        if (dropped.ok) runtime->note("memory card: " + dropped.message);
    }
    std::string folder;
    // The order decides: the console flow uses the fixed folder even when a card folder is
    // configured. Otherwise no saves folder means no card, a configured folder comes next, and the
    // library's current card is the last choice.
    if (rc.console_card_flow) folder = fixed_path;
    else if (rc.user_folder.empty()) folder.clear();
    else if (!rc.card_folder.empty()) folder = rc.card_folder;
    else folder = lib.current();
    // A save object is made even for an empty folder, so callers get a non-null pointer and must
    // test its `card()` text to learn whether a folder stands behind it.
    slot1_save = std::make_shared<save::GameSave>(lib.open(folder, codes(), disc_reader(*runtime)));
    return slot1_save.get();
}

save::GameSave* GameNatives::card2() {
    if (slot2_save) return slot2_save.get();
    const RuntimeConfig& rc = runtime->config();
    std::string second = saves_path(rc.user_folder, "memorycard2");
    std::error_code ec;
    // The second card counts only when its folder already exists. The error code form makes a
    // failing lookup read as "no folder" instead of throwing.
    if (!second.empty() && !std::filesystem::is_directory(second, ec)) second.clear();
    // Opens slot one if need be, because its folder must be known before another one is picked.
    const std::string in_use = card()->card();
    const save::SaveLibrary lib = library();
    // Outside the console flow any other listed card can stand in: with A, B and C listed and A in
    // slot one, B is taken. Without this test both slots could show the same card.
    if (!rc.console_card_flow && second.empty())
        for (const std::string& listed : lib.cards())
            if (listed != in_use) {
                second = listed;
                break;
            }
    slot2_save = std::make_shared<save::GameSave>(lib.open(second, codes(), disc_reader(*runtime)));
    return slot2_save.get();
}

// Has to run before the state is written; otherwise the save would hold the licences and name from
// the last load rather than those in the script object.
void GameNatives::collect() {
    apply_monitor(*this);
    forelap_into_state(*this);
}

// Writes the state to slot one and moves to a new card folder when the present save must not or
// cannot be overwritten. The name is used only when a new save is made.
Result GameNatives::write_game(const std::string& name) {
    if (runtime->config().no_saving) return Result::NO_OPERATION;
    GameState& s = runtime->state();
    collect();
    const save::SaveLibrary lib = library();
    save::GameSave* c = card();
    const bool present = c->exists() == 0;
    // A save that is there but failed to load is not written over: the first attempt is skipped
    // and the game goes to a new folder, which leaves the unreadable data as it was.
    bool retry = present && card_unreadable;
    Result r = Result::NO_OPERATION;
    if (!retry) {
        r = present ? c->save(s) : c->save_new(s, name);
        // These two results also lead to a new card; any other failure is returned as it is.
        retry = r == Result::DIFFERENT_MEMORYCARD || r == Result::INVALID_FILE;
    }
    if (retry) {
        const std::string fresh = lib.new_card();
        *slot1_save = lib.open(fresh, codes(), disc_reader(*runtime));
        // `c` is still valid here: the line above assigns a new value into the `GameSave` it
        // points to and leaves the shared pointer alone.
        r = c->save_new(s, name);
    }
    if (r == Result::OK) {
        // Only a successful write makes this the library's current card, which `card()` asks for
        // when it next opens slot one without a configured folder.
        library().set_current(c->card());
        s.saved_game = true;
        s.changed = false;
        card_unreadable = false;
    }
    return r;
}

Result GameNatives::load_game() {
    GameState& s = runtime->state();
    const Result r = card()->load(s);
    if (r != Result::OK) {
        // Remembered so that the next `write_game` spares this save and starts a new card.
        card_unreadable = true;
        return r;
    }
    s.saved_game = true;
    s.loaded_flag = 1;
    saved_print = 0;
    // Comes after the load because it copies the freshly read licences and name from the state
    // into the script object.
    forelap_from_state(*this);
    runtime->options_changed();
    return Result::OK;
}

namespace {

// The shorter edition's game object, or null.
Object* forelap_game(GameNatives& natives) {
    return natives.game && natives.runtime->is_forelap() ? natives.game.get() : nullptr;
}

// The member of the game object's licence record when it is a function; nil otherwise.
Value license_function(GameNatives& natives, const std::string& name) {
    // A missing licence record and a member that is no function both come back as nil, so callers
    // need a single test before calling.
    script::Vm& vm = natives.runtime->vm();
    const Value license = vm.attribute(natives.game->as_value(), "license");
    if (license.kind == script::Kind::nil) return {};
    const Value member = vm.attribute(license, name);
    return member.kind == script::Kind::function ? member : Value{};
}

} // namespace

// Does nothing in the full edition or before the game object exists. The user name stays unchanged
// when the script offers no `getDefaultName`.
void forelap_into_state(GameNatives& natives) {
    Object* game = forelap_game(natives);
    if (!game) return;
    GameState& s = natives.runtime->state();
    s.forelap_licences = forelap_license_units(*game);
    const Value get = license_function(natives, "getDefaultName");
    if (get.kind != script::Kind::nil) s.username = natives.runtime->vm().call(get).to_string();
}

void forelap_from_state(GameNatives& natives) {
    Object* game = forelap_game(natives);
    if (!game) return;
    const GameState& s = natives.runtime->state();
    // A state without licence data leaves the script's own licences alone instead of loading an
    // empty block over them.
    if (!s.forelap_licences.empty()) forelap_license_load(*game, s.forelap_licences);
    const Value set = license_function(natives, "setDefaultName");
    if (set.kind == script::Kind::nil) return;
    const Value name = Value::string(s.username);
    natives.runtime->vm().call(set, std::span<const Value>(&name, 1));
}

namespace {

using Args = std::span<const Value>;
using Weak = std::weak_ptr<GameNatives>;

// A method over the natives that answers nil once they are gone.
template <typename F> script::NativeFunction over(const Weak& weak, F f) {
    // The closure ends up in script objects that may outlive the natives. Locking inside the call
    // keeps the natives alive until `f` returns.
    return [weak, f](script::Vm& vm, const Value&, Args args) -> Value {
        const auto n = weak.lock();
        return n ? f(*n, vm, args) : Value{};
    };
}

script::NativeFunction constant(Value answer) {
    return [answer](script::Vm&, const Value&, Args) { return answer; };
}

Value word(Result r) { return Value::string(save::result_name(r)); }
Value yes(bool b) { return Value::of_int(b ? 1 : 0); }

// The first argument is skipped; the title is the second one.
std::string title_of(Args args) { return args.size() >= 2 ? args[1].to_string() : std::string("Game Data"); }

// The card folder of the save is not empty.
bool has_card(const save::GameSave& card) { return !card.card().empty(); }

// Weaker than `save_present`: the slot has a folder, but a game save need not be in it yet.
bool card_in(GameNatives& n) { return n.runtime->state().card_present && has_card(*n.card()); }

std::shared_ptr<Object> progress_object() {
    auto p = std::make_shared<Object>("MProgress");
    p->set("value", Value::of_float(0));
    return p;
}

// Scripts always get two elements, the result word and the game, with nil in second place after
// any failure.
Value pair(Result r, Value game) {
    return Value::array({word(r), r == Result::OK ? std::move(game) : Value{}});
}

// The game state read from a save: kept by the natives, answered as an "MGame" with its garage.
Value loaded_instance(GameNatives& n, const std::shared_ptr<GameState>& g, Result r) {
    if (r != Result::OK) return pair(r, {});
    // The garage below receives only a raw pointer to this state, so the list has to keep the
    // state alive for as long as scripts may use the garage.
    n.loaded_games.push_back(g);
    auto game = std::make_shared<Object>("MGame");
    game->set("garage", n.make_garage(g.get())->as_value());
    return pair(r, game->as_value());
}

// Outside the console flow the answer is a constant just under the 8000 KB taken as the card's
// size. In the console flow it is that size less the save, replays and photos.
std::int32_t free_kb(GameNatives& n, bool fixed) {
    if (!fixed) return 7999;
    const GameState& s = n.runtime->state();
    if (!card_in(n)) return s.card_free_kb;
    // A negative size counts as 0, and 1 KB is added on top. With a save of 100 KB, one replay of
    // 2049 bytes (3 KB) and no photos, 8000 - 104 leaves 7896.
    std::int64_t used = std::max(n.card()->used_kb(), 0) + 1;
    for (const std::string& path : saved_replays(n.runtime->config().user_folder)) {
        if (path.ends_with(".kelvrep")) continue;
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // Rounds up to whole KB, so 1025 bytes count as 2. A file whose size can't be read is left
        // out.
        if (!ec) used += static_cast<std::int64_t>((size + 1023) / 1024);
    }
    return static_cast<std::int32_t>(std::max<std::int64_t>(8000 - used - photos_kb(*n.runtime), 0));
}

// Builds the file object for slot one. Its closures look at the state and card on each call, so
// one object stays right through saves, loads and removals.
std::shared_ptr<Object> main_file(const Weak& weak, bool fixed) {
    auto f = std::make_shared<Object>("MMemoryCardFile");
    f->method("isExist", over(weak, [fixed](GameNatives& n, script::Vm&, Args) {
        const GameState& s = n.runtime->state();
        if (fixed) {
            if (!s.card_present) return Value::of_int(-1);
            // -1 is no card, 0 a save found, 1 none. A game marked as saved in the state also
            // answers 0, even with nothing on disk.
            return Value::of_int(save_present(n) ? 0 : 1 - (s.saved_game ? 1 : 0));
        }
        if (save_present(n) && !n.card_unreadable) return Value::of_int(0);
        // Reached with no readable save on disk. A game marked as saved answers 1 if slot one has
        // a folder, and 0 if it has none and the game lives in memory only.
        if (s.saved_game) return yes(has_card(*n.card()));
        return Value::of_int(1);
    }));
    f->method("load", over(weak, [fixed](GameNatives& n, script::Vm&, Args) {
        GameState& s = n.runtime->state();
        if (!s.card_present) return word(Result::DEVICE_ERROR);
        // A game marked as saved without a file on disk needs no reading: the state in memory
        // already is that game, so the answer is OK.
        if (!save_present(n)) return word(s.saved_game ? Result::OK : Result::FILE_NOT_FOUND);
        const Result r = n.card()->load(s);
        if (r != Result::OK) {
            // Same mark as in `load_game`: the next save goes to a new card instead of over this
            // one.
            if (!fixed) n.card_unreadable = true;
            return r == Result::DEVICE_ERROR || r == Result::INVALID_FILE ? word(r) : Value::string("");
        }
        s.saved_game = true;
        n.saved_print = 0;
        forelap_from_state(n);
        n.runtime->options_changed();
        return word(Result::OK);
    }));
    f->method("loadInstance", over(weak, [fixed](GameNatives& n, script::Vm&, Args) {
        const GameState& s = n.runtime->state();
        if (!save_present(n)) return pair(s.saved_game ? Result::OK : Result::FILE_NOT_FOUND, {});
        // Reads into a state of its own, so looking at a saved game doesn't disturb the one being
        // played.
        auto g = std::make_shared<GameState>();
        Result r;
        if (fixed) r = n.card()->load_instance(*g);
        else r = n.library().open(n.card()->card(), n.codes(), {}).load(*g);
        return loaded_instance(n, g, r);
    }));
    // One body serves both "saveNew" (`fresh`) and "save"; the outer call fixes which of the two
    // the script method is.
    const auto write = [fixed](bool fresh) {
        return [fixed, fresh](GameNatives& n, script::Vm&, Args args) {
            GameState& s = n.runtime->state();
            if (!s.card_present) return word(Result::DEVICE_ERROR);
            if (n.runtime->config().no_saving) return word(Result::NO_OPERATION);
            const std::string title = title_of(args);
            if (!fixed && card_in(n)) {
                // Saving as new over an existing save first points slot one at a new folder, so
                // the old save remains on its own card.
                if (fresh && save_present(n)) {
                    const save::SaveLibrary lib = n.library();
                    *n.slot1_save = lib.open(lib.new_card(), n.codes(), disc_reader(*n.runtime));
                }
                const Result r = n.write_game(title);
                n.saved_print = 0;
                // Whatever went wrong, the script sees a device error here; the finer results are
                // kept for the console flow below.
                if (r != Result::OK) return word(Result::DEVICE_ERROR);
                if (!fresh) n.save_failure_told = false;
                return word(Result::OK);
            }
            // Reached in the console flow, or when slot one has no folder. `write_game` isn't used
            // on this path, so its gathering step is done here.
            apply_monitor(n);
            forelap_into_state(n);
            // Without a folder nothing is written, yet the game is marked as saved and OK is
            // answered: the save then exists only in memory, which "isExist" and "load" take into
            // account.
            if (card_in(n)) {
                save::GameSave* card = n.card();
                const Result r = !fresh && card->exists() == 0 ? card->save(s) : card->save_new(s, title);
                if (r != Result::OK) {
                    if (!fresh) return word(r);
                    // A new save passes on only the result for a different card by name; a plain
                    // save above passes on every result.
                    return word(r == Result::DIFFERENT_MEMORYCARD ? r : Result::DEVICE_ERROR);
                }
            }
            s.saved_game = true;
            s.changed = false;
            return word(Result::OK);
        };
    };
    f->method("saveNew", over(weak, write(true)));
    f->method("save", over(weak, write(false)));
    f->method("remove", over(weak, [fixed](GameNatives& n, script::Vm&, Args) {
        // Deletes only in the console flow with saving allowed. In all other cases the script
        // still gets OK and the save stays.
        if (fixed && !n.runtime->config().no_saving) {
            if (card_in(n)) n.card()->remove();
            n.runtime->state().saved_game = false;
        }
        return word(Result::OK);
    }));
    for (const char* name : {"format", "unformat", "saveDnas", "writeInfo"}) f->method(name, constant(word(Result::OK)));
    for (const char* name : {"dump", "setNewFile", "getIconTexture"}) f->method(name, constant({}));
    f->method("readSize", over(weak, [](GameNatives& n, script::Vm&, Args) {
        return Value::of_int(card_in(n) ? n.card()->used_kb() : 0);
    }));
    for (const char* name : {"dataFileSize", "isInfoValid", "isIconValid"}) f->method(name, constant(Value::of_int(0)));
    f->property("size", [weak] {
        const auto n = weak.lock();
        return n ? Value::of_int(n->card()->needed_kb()) : Value{};
    });
    f->set("objectName", Value::string("Game Data"));
    for (const char* name : {"title", "carName", "courseName"}) f->set(name, Value::string(""));
    for (const char* name : {"time", "date", "portrait", "spectatorMode", "racemode", "racesubmode", "dispstep"})
        f->set(name, Value::of_int(0));
    f->set("list", Value::array({}));
    return f;
}

void main_road(const Weak& weak, Object& m, bool fixed, const std::string& mode, std::int32_t port, bool port_given) {
    // A single file object is shared: "getNewFile" and "getFile" return the same one, so values a
    // script sets through one are seen through the other.
    const Value file = main_file(weak, fixed)->as_value();
    m.method("getNewFile", constant(file));
    m.method("getFile", constant(file));
    m.method("isConnect", over(weak, [fixed](GameNatives& n, script::Vm&, Args) {
        // Outside the console flow a card is always reported as connected, and below as formatted,
        // whatever the state says.
        return fixed ? yes(n.runtime->state().card_present) : Value::of_int(1);
    }));
    m.method("isFormat", over(weak, [fixed](GameNatives& n, script::Vm&, Args) {
        const GameState& s = n.runtime->state();
        return fixed ? yes(s.card_present && s.card_formatted) : Value::of_int(1);
    }));
    m.method("isChanged", constant(Value::of_int(0)));
    m.method("isUseNewFile", constant(Value::of_int(1)));
    m.method("isNoFile", over(weak, [](GameNatives& n, script::Vm&, Args) {
        return save_present(n) ? Value::of_int(0) : yes(!n.runtime->state().saved_game);
    }));
    m.method("isAutoSaveDisabled", constant(Value::of_int(0)));
    for (const char* name : {"clearAutoSaveDisabled", "requestPause", "waitPause", "start", "restart", "clear"})
        m.method(name, constant({}));
    m.method("test", constant(word(Result::OK)));
    m.method("save", constant(word(Result::OK)));
    // `port_given` is passed beside the port because an omitted port also reads as 0.
    if (const auto n = weak.lock()) install_earlier_saves(*n, m, mode, port, port_given);
    // Properties rather than stored values, so each read counts the replays and photos present at
    // that moment.
    for (const char* name : {"free", "realFree"})
        m.property(name, [weak, fixed] {
            const auto n = weak.lock();
            return n ? Value::of_int(free_kb(*n, fixed)) : Value{};
        });
    m.set("count", Value::of_int(0));
    m.set("cursorPos", Value::of_int(0));
    m.set("progress", progress_object()->as_value());
    m.set("list", Value::array({}));
    m.set("autoloadPlayList", {});
    m.set("autoloadPlayListResult", {});
}

// Sets up a manager for slot two that can look at a save and load it as an instance; no method
// here writes to or removes from that slot.
void second_road(const Weak& weak, Object& m) {
    const std::shared_ptr<GameNatives> held = weak.lock();
    if (!held) return;
    // Called for its effect: it fills `slot2_save`, which the next lines copy.
    held->card2();
    // The second slot as it stood when the manager was made, even after a later one reopens it.
    const std::shared_ptr<save::GameSave> slot = held->slot2_save;
    const auto folder_in = [slot] { return has_card(*slot); };
    const auto present = [slot] { return has_card(*slot) && slot->exists() == 0; };
    auto f = std::make_shared<Object>("MMemoryCardFile");
    f->method("isExist", [folder_in, present](script::Vm&, const Value&, Args) {
        // -1 without a folder, 0 with a save, 1 for a folder without one.
        return Value::of_int(!folder_in() ? -1 : present() ? 0 : 1);
    });
    f->method("loadInstance", over(weak, [slot, folder_in, present](GameNatives& n, script::Vm&, Args) {
        if (!folder_in()) return pair(Result::DEVICE_ERROR, {});
        if (!present()) return pair(Result::FILE_NOT_FOUND, {});
        auto g = std::make_shared<GameState>();
        return loaded_instance(n, g, slot->load(*g));
    }));
    for (const char* name : {"dump", "setNewFile"}) f->method(name, constant({}));
    const Value file = f->as_value();
    m.method("getNewFile", constant(file));
    m.method("getFile", constant(file));
    for (const char* name : {"isConnect", "isFormat"})
        m.method(name, [folder_in](script::Vm&, const Value&, Args) { return yes(folder_in()); });
    m.method("isChanged", constant(Value::of_int(0)));
    m.method("isNoFile", [present](script::Vm&, const Value&, Args) { return yes(!present()); });
    for (const char* name : {"clearAutoSaveDisabled", "requestPause", "waitPause", "start", "restart", "clear"})
        m.method(name, constant({}));
    m.set("progress", progress_object()->as_value());
}

} // namespace

script::Value GameNatives::make_card_manager(std::span<const script::Value> args) {
    auto m = std::make_shared<Object>("MMemoryCardManager");
    const std::string mode = !args.empty() && args[0].kind == script::Kind::text ? args[0].to_string() : std::string();
    // Stays 0 for a missing port, one that isn't a number, or a number without an integer value.
    std::int32_t port = 0;
    if (args.size() >= 2 && (args[1].kind == script::Kind::integer || args[1].kind == script::Kind::floating))
        port = args::integer_of(args[1]).value_or(0);
    m->set("mode", Value::string(mode));
    // The photo modes get the first look; when they accept the mode the manager is complete and
    // none of the game file methods are added.
    if (install_photo_manager(*this, *m, mode, port)) return m->as_value();
    const bool fixed = runtime->config().console_card_flow;
    // The shared pointer comes from the base class, hence the cast. The natives must already be
    // owned by a shared pointer, or `shared_from_this` throws.
    const Weak weak = std::static_pointer_cast<GameNatives>(shared_from_this());
    // Port 1 means slot two only in the console flow or when loading a game; in any other mode it
    // falls through to slot one.
    if (args.size() >= 2 && port == 1 && (fixed || mode == "MODE_LOAD_GAME")) {
        // Dropping the cached slot makes `card2` search again, so a card added or changed since
        // the last manager is found.
        if (!fixed) slot2_save.reset();
        second_road(weak, *m);
        return m->as_value();
    }
    main_road(weak, *m, fixed, mode, port, args.size() >= 2);
    // The lists go in after `main_road`, which sets "list" and "count" to empty values and would
    // overwrite them if it ran later.
    if (mode == "MODE_SAVE_BESTLAP_REPLAY" || mode == "MODE_LOAD_BESTLAP_REPLAY" || mode == "MODE_SAVE_FULL_REPLAY" ||
        mode == "MODE_LOAD_REPLAY" || mode == "MODE_REPLAY_PLAYLIST")
        install_replay_list(*this, *m, mode);
    if (mode == "MODE_DEMONSTRATION") install_demo_list(*this, *m, false);
    if (mode == "MODE_DEMONSTRATION_SUB") install_demo_list(*this, *m, true);
    return m->as_value();
}

// The play-list class, and the natives' print list that the photo print list starts from.
void install_photo_lists(GameNatives& natives, const std::shared_ptr<script::Module>& module) {
    // Each construction makes a new play list, so lists made by scripts share no entries with the
    // natives' print list.
    make_class(*module, "MMemoryCardPlayList")->constructor = [](script::Vm&, std::span<const Value>) {
        return make_play_list()->as_value();
    };
    natives.print_list = make_play_list()->as_value();
}

} // namespace kelv::menu
