/*
 * Saves and loads the game in the user's folder and decides when an autosave is due. autosave
 * compares print_of with the print kept in GameNatives and writes only when they differ;
 * save_game_now writes on request and renews that print, so the next autosave does not repeat the
 * work. load_saved_game marks the game as opened, which the Forelap edition needs before either
 * kind of save. Failures reach the player through tell or the returned text, and the told flags
 * limit the dialogs.
 */
#include "game/menu_game/card_storage.h"

#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/save/game_save.h"
#include "game/save/scrambler.h"
#include "game/save/save_result.h"
#include "game/script/vm.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <utility>
#include <variant>

namespace kelv::menu {

namespace {

using save::Result;
using script::Value;

const std::string kGameTitle = "Game Data";

// The option "auto_save" lets autosave run unless it is the integer 0.
bool auto_save_on(const GameState& state) {
    const auto it = state.options.find("auto_save");
    if (it == state.options.end()) return true;
    const auto* number = std::get_if<std::int32_t>(&it->second);
    return !number || *number != 0;
}

// The natives when the runtime saves into a folder of its own; null otherwise.
std::shared_ptr<GameNatives> saving_natives(Runtime& runtime) {
    const RuntimeConfig& c = runtime.config();
    if (c.console_card_flow || c.user_folder.empty()) return nullptr;
    return natives_of(runtime);
}

// message_of words a failed save the same way, so change the two together.
std::string save_failure(GameNatives& natives) {
    return "The game could not be saved in\n" + folded(natives.card()->folder()) +
           "\nCheck that the folder can be written in.";
}

// The menu place and menu stack, taken out of the state and put back when it goes.
class MenuPlaceAside {
public:
    // Leaves empty names, an empty stack and length -1 in the state, so two prints of the same
    // game agree wherever the player stands. The state must outlive this object.
    explicit MenuPlaceAside(GameState& state)
        : state_(state), project_(std::exchange(state.major_menu_project, {})),
          page_(std::exchange(state.major_menu_page, {})), widget_(std::exchange(state.major_menu_widget, {})),
          length_(std::exchange(state.saved_menu_stack_length, -1)), stack_(std::exchange(state.saved_menu_stack, {})) {}
    // Runs also when building the payload throws, so the player's place in the menus is not lost.
    ~MenuPlaceAside() {
        state_.major_menu_project = std::move(project_);
        state_.major_menu_page = std::move(page_);
        state_.major_menu_widget = std::move(widget_);
        state_.saved_menu_stack_length = length_;
        state_.saved_menu_stack = std::move(stack_);
    }
    MenuPlaceAside(const MenuPlaceAside&) = delete;
    MenuPlaceAside& operator=(const MenuPlaceAside&) = delete;

private:
    GameState& state_;
    std::string project_, page_, widget_;
    std::int32_t length_;
    std::vector<std::uint8_t> stack_;
};

} // namespace

// Collects first so that the state is current, then joins payload, car records and money into one
// buffer for the checksum. Any change to what goes in, or to its order, makes prints differ from
// those taken before.
std::uint32_t print_of(GameNatives& natives) {
    natives.collect();
    GameState& s = natives.runtime->state();
    std::vector<std::uint8_t> bytes;
    {
        // The block ends right after the payload is built, which puts the menu place back before
        // anything else runs.
        const MenuPlaceAside aside(s);
        bytes = natives.card()->payload(s);
    }
    std::size_t records = 0;
    for (const GarageEntry& e : s.garage) records += e.has_record == 1 ? 1 : 0;
    const std::size_t at = bytes.size();
    // Sized once for all records and the 8 money bytes, so `out` stays valid through both loops.
    // The count above and the copy below must use the same has_record test.
    bytes.resize(at + records * CarRecord::kSize + 8);
    std::uint8_t* out = bytes.data() + at;
    static_assert(sizeof(CarRecord) == CarRecord::kSize);
    for (const GarageEntry& e : s.garage)
        if (e.has_record == 1) {
            std::memcpy(out, &e.record, CarRecord::kSize);
            out += CarRecord::kSize;
        }
    const auto money = static_cast<std::uint64_t>(s.money);
    // Lowest byte first: 1000 is written as E8 03 and six zero bytes.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(money >> (8 * i));
    // The set bit keeps the print from ever being 0, which autosave reads as "no print taken yet".
    return save::crc32(bytes) | 1u;
}

// The dialog is queued on the Runtime, not opened here. An error ends as a note, so it cannot
// change the outcome of the save or load that called this.
void tell(Runtime& runtime, const std::string& message) {
    try {
        script::Vm& vm = runtime.vm();
        const Value root = runtime.root() ? runtime.root()->as_value() : Value{};
        const Value open = vm.attribute(root, "openConfirmDialog");
        if (open.kind != script::Kind::function) return;
        runtime.queue_function(open, {runtime.render_context(), Value::of_int(2), Value::string(message)},
                               "a save that failed");
    } catch (const std::exception& e) {
        runtime.note(std::string("the card message was not shown: ") + e.what());
    }
}

namespace storage {

// An empty result covers both a good save and no save being due; text means a failure. The text
// comes back on each failed try, while the dialog is shown only for the first.
std::string autosave(Runtime& runtime) {
    try {
        if (runtime.config().no_saving) return {};
        const auto natives = saving_natives(runtime);
        if (!natives) return {};
        const GameState& s = runtime.state();
        // Forelap needs only an opened game, so it may write the first save. Otherwise a save must
        // already exist, the game must be loaded, the option must be on, and a named series blocks
        // saving unless it is suspended.
        if (runtime.is_forelap()) {
            if (!natives->game_opened) return {};
        } else if (s.loaded_flag != 1 || !save_present(*natives) || !auto_save_on(s) ||
                   (!s.series.name.empty() && s.suspended == 0)) {
            return {};
        }
        const std::uint32_t print = print_of(*natives);
        // The first call only records where the game stands, so nothing is written until something
        // changes after it.
        if (natives->saved_print == 0) {
            natives->saved_print = print;
            return {};
        }
        if (print == natives->saved_print) return {};
        const auto start = std::chrono::steady_clock::now();
        const Result r = natives->write_game(kGameTitle);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        runtime.note("autosave: " + save::result_name(r) + ", " + std::to_string(ms.count()) + " ms");
        if (r == Result::OK) {
            // A save moves the garage generation, which the payload holds: the print of the
            // game as saved, or the next autosave would save the same game again.
            natives->saved_print = print_of(*natives);
            natives->save_failure_told = false;
            return {};
        }
        // The old print stays: the next autosave tries this game again.
        const std::string message = save_failure(*natives);
        if (!natives->save_failure_told) {
            natives->save_failure_told = true;
            tell(runtime, message);
        }
        return message;
    } catch (const std::exception& e) {
        runtime.note(std::string("autosave: ") + e.what());
        return std::string("The game could not be saved: ") + e.what();
    }
}

// Ignores the auto_save option and the print, so it writes an unchanged game too. An empty result
// means success. A failed write leaves the old print, and autosave still sees the game as changed.
std::string save_game_now(Runtime& runtime) {
    try {
        const auto natives = saving_natives(runtime);
        if (!natives) return "There is no folder to save in.";
        const bool started = runtime.is_forelap() ? natives->game_opened : runtime.state().loaded_flag != 0;
        if (!started) return "No game has been started yet: Pistaro mode starts one.";
        if (natives->write_game(kGameTitle) != Result::OK)
            return "The game could not be saved in " + natives->card()->folder() +
                   ". Check that the folder can be written in.";
        natives->saved_print = print_of(*natives);
        natives->save_failure_told = false;
        return {};
    } catch (const std::exception& e) {
        runtime.note(std::string("save now: ") + e.what());
        return std::string("The game could not be saved: ") + e.what();
    }
}

// True only when a game was read. False may simply mean there is no save yet, which is not
// reported to the player.
bool load_saved_game(Runtime& runtime) {
    try {
        const auto natives = saving_natives(runtime);
        if (!natives) return false;
        // Set before looking for a save, so that a new Forelap game without one can still be
        // saved.
        natives->game_opened = true;
        if (!save_present(*natives)) return false;
        if (natives->load_game() == Result::OK) return true;
        // Keeps message_of from telling the same read failure again in a card dialog.
        natives->load_failure_told = true;
        tell(runtime, "The saved game could not be read:\n" + folded(natives->card()->folder()));
    } catch (const std::exception& e) {
        runtime.note(std::string("the saved game was not loaded: ") + e.what());
    }
    return false;
}

} // namespace storage

} // namespace kelv::menu
