/*
 * Provides two list screens and a few path and code helpers. One screen manages the save library's
 * games; the other lets the player pick an earlier game's save and hands the pick to a callback.
 * In both, update has two modes: while a file window is open it only polls for the answer,
 * otherwise it rebuilds the rows, lets them react to the pad, runs the action they left and then
 * looks at Triangle. The hooks given to the saves screen decide whether a choice goes to the
 * running menus or changes the library's current card and pushes the game screen.
 */
#include "game/screens/saves_screens.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/saves/memory_card.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/disc/region_rule.h"
#include "game/save/card_import.h"
#include "game/save/earlier_save.h"
#include "game/save/edition_codes.h"
#include "game/save/save_folder.h"
#include "game/save/save_library.h"
#include "game/screens/file_window.h"
#include "game/screens/number_text.h"
#include "game/screens/page_header.h"
#include "game/screens/page_rows.h"
#include "game/screens/screens.h"

#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace colors = torv::colors;

// The calls that open a file window pass the count 2 as a plain number, so a filter added here
// needs those calls changed too.
const SDL_DialogFileFilter kCards[] = {
    {"PlayStation 2 memory card", "ps2;mcd;bin"},
    {"All files", "*"},
};

constexpr const char* kNotKept = "The choice could not be kept in the save folder.";
constexpr const char* kThirdGame = "Not imported: it holds a Pistaro 3 game. Its licenses and credits are transferred "
                                   "on Pistaro mode's Game Status page (Start).";

// Seconds since 1970 as local time in the strftime format; empty for 0.
std::string local_time(std::int64_t t, const char* format) {
    // Zero stands for no known time, so it gives no text instead of a date in 1970.
    if (t == 0) return {};
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    char text[32];
    // strftime returns 0 when the text does not fit in the 32 bytes, and the buffer's content is
    // then unspecified, so this case gives empty text like a failed conversion.
    if (!localtime_r(&when, &local) || std::strftime(text, sizeof text, format, &local) == 0) return {};
    return text;
}

std::string date_text(long t) { return local_time(t, "%Y-%m-%d %H:%M"); }

std::string shown_name(const save::SavedGame& game) { return game.name.empty() ? "(no name)" : game.name; }

// A game that did not load shows fixed text, because its other fields are not used. A game named
// "Ann" with 500 credits, 3 days and 1 car gives "Ann   Cr. 500   day 3   1 car"; in Forelap only
// the name is shown.
std::string list_label(const save::SavedGame& game, bool forelap) {
    if (!game.loaded) return "(cannot be read)";
    std::string label = shown_name(game);
    if (!forelap)
        label += "   Cr. " + with_commas(game.credits) + "   day " + std::to_string(game.days) + "   " +
                 std::to_string(game.cars) + (game.cars == 1 ? " car" : " cars");
    return label;
}

// The third game's main save folders that a data file named.
bool holds_third_game(const std::vector<std::string>& folders) {
    using save::EarlierFolder;
    for (EarlierFolder which : {EarlierFolder::vx3_us, EarlierFolder::vx3_europe, EarlierFolder::vx3_japan}) {
        const std::string name = save::earlier_folder(which);
        // An empty folder name is skipped, so it can never count as a match with an empty entry in
        // the list.
        if (!name.empty() && std::find(folders.begin(), folders.end(), name) != folders.end()) return true;
    }
    return false;
}

// A file larger than a card image with its spare bytes is no card and is not read whole;
// an unreadable one gives no bytes either.
std::vector<std::uint8_t> card_file_bytes(const std::string& path) {
    // Reading one byte past the largest accepted size is enough to tell a file of exactly that
    // size from a longer one, without loading the rest.
    std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file_start(path, torv::ps2::kCardSpareSize + 1);
    if (!bytes || bytes->size() > torv::ps2::kCardSpareSize) return {};
    return std::move(*bytes);
}

// Removes a card folder this screen made that is still empty.
void drop_if_empty(const std::string& card, bool existed) {
    // A folder that was there before is kept even when it is empty; only one made during the
    // current action may go.
    if (existed || card.empty() || !torv::host_is_directory(card) || !torv::host_dir_entries(card).empty()) return;
    if (!torv::host_remove(card)) torv::log_message(torv::LogLevel::Warn, "Saves: cannot remove %s", card.c_str());
}

// The library's memory-card folders as a list and a page per game. Rows are made again from
// the screen's state before every update and drawing; an activated row only leaves its
// action in `pending_`, which runs after the rows' update.
class SavesScreen final : public Screen {
public:
    // The games are listed during construction, so the first drawing already has them. An App
    // without an open disc counts as not Forelap.
    SavesScreen(App& app, SavesHooks hooks)
        : hooks_(std::move(hooks)), forelap_(app.disc() && app.disc()->disc_info.game == Game::forelap),
          library_(std::make_unique<save::SaveLibrary>(saves_folder(app), default_product_code(app))) {
        list(app);
    }

    void update(App& app, double) override {
        // Set when an action pushed another screen that may change the saves; the games are then
        // read again at the next update.
        if (std::exchange(relist_, false)) list(app);
        // No rows are built or updated while the window is open, so pad presses cannot start a
        // second action before the file is answered.
        if (file_window_.waiting()) {
            take_file(app);
            return;
        }
        build(app);
        const int focus = rows_.focus;
        rows_.update(app);
        // Moving to another row cancels a first press on Delete, so the two presses have to come
        // without a move between them.
        if (rows_.focus != focus) delete_armed_ = false;
        if (pending_) {
            // The action is moved out before it runs, so it runs once and stays alive in this
            // local while it changes the state the rows were built from.
            const std::function<void()> action = std::exchange(pending_, nullptr);
            // The old message is cleared first, so whatever the action reports is what remains on
            // the screen.
            set_status({}, false);
            action();
            // The action may have added, removed or changed a game. A closing screen has no more
            // use for the list.
            if (!close_requested_) list(app);
        }
        if (app.menu_input().pressed & pad_bit(PadButton::Triangle)) {
            delete_armed_ = false;
            if (selected_ < 0)
                close_requested_ = true;
            else
                back_to_list();
        }
        if (close_requested_) app.pop();
    }

    void render(App& app, torv::Ui& ui) override {
        const bool page = selected_ >= 0;
        page_header(app, ui, "SAVED GAMES", forelap_ ? "Pistaro 4 Forelap" : "Pistaro 4",
                    !page && hooks_.load_card ? "< Back to game" : "< Back");
        build(app);
        const float w = ui.screen_width();
        if (page) {
            // selected_ is -1 or an index into games_; list() restores this each time it replaces
            // the games.
            const save::SavedGame& game = games_[static_cast<std::size_t>(selected_)];
            ui.text(24, 32, torv::Ui::clip(shown_name(game) + "   " + date_text(game.saved_at), w - 48), colors::kAccent);
        }
        rows_.render(ui, torv::UiRect{20, 46, w - 40, 248}, true);
        // One line serves three purposes: the open file window comes first, then the last action's
        // message, then the hint for an empty list.
        if (file_window_.waiting())
            ui.text(24, 302, "Choose a file in the window that opened.", colors::kText);
        else if (!status_.empty())
            ui.text(24, 302, torv::Ui::clip(status_, w - 48), status_is_error_ ? colors::kBad : colors::kText);
        else if (games_.empty() && !page)
            ui.text(24, 302,
                    forelap_ ? "No game is saved yet: the first progress in the School makes one."
                             : "No game is saved yet: Pistaro mode starts one.",
                    colors::kDim);
        ui.footer(rows_.hint() + (page ? "  {Triangle}: back to the list" : "  {Triangle}: back"));
    }

private:
    void set_status(std::string text, bool error) {
        status_ = std::move(text);
        status_is_error_ = error;
    }

    // The games again; a library that does not read leaves the list empty. The list is newest
    // first, so a game's page follows its card, and goes when the card is no longer listed.
    void list(App& app) {
        // The open game is remembered by its card, because its index may change. If it moves from
        // index 2 to 0, selected_ becomes 0 and the same page stays open.
        const std::string shown = selected_ >= 0 && selected_ < static_cast<std::int32_t>(games_.size())
                                      ? games_[static_cast<std::size_t>(selected_)].card
                                      : std::string();
        games_.clear();
        selected_ = -1;
        // Without a database the list is simply empty and no error is shown.
        if (db::SpecDb* db = app.db()) {
            try {
                games_ = library_->games(save::database_codes(*db));
            } catch (const std::exception& e) {
                // The list is read after an action, so this text replaces the message that the
                // action left.
                set_status(e.what(), true);
            }
        }
        for (std::size_t i = 0; i < games_.size() && !shown.empty(); ++i)
            if (games_[i].card == shown) selected_ = static_cast<std::int32_t>(i);
    }

    void build(App& app) {
        rows_.rows.clear();
        // Each row's callback only copies its action into pending_. The actions capture the game
        // by value, since games_ is cleared by list() while such a copy may still be in use.
        const auto add = [this](std::string label, std::string value, std::string verb, std::function<void()> action) {
            rows_.action(std::move(label), std::move(value), std::move(verb),
                         [this, action = std::move(action)] { pending_ = action; });
        };
        if (selected_ >= 0) {
            const save::SavedGame& game = games_[static_cast<std::size_t>(selected_)];
            // A game that cannot be read gets no Load, Play or Edit row, but it can still be
            // exported and deleted.
            if (game.loaded)
                add(hooks_.load_card ? "Load" : "Play this game", game.current ? "the game being played" : "", "play",
                    [this, &app, game] { play(app, game); });
            add("Export to PS2", "a memory card image", "choose the file", [this, &app, game] {
                // The window answers in a later update, after the list was read again, so the card
                // is kept by its folder and not by its index.
                export_folder_ = game.card;
                exporting_ = true;
                file_window_.save_file(app, kCards, 2, export_file_name(game.name));
            });
            // The editor is offered only without the load hook, so not while the running menus own
            // this screen.
            if (game.loaded && !hooks_.load_card)
                add("Edit", "the save editor", "open", [this, &app, card = game.card] {
                    app.push(make_save_editor(app, card));
                    relist_ = true;
                });
            add(delete_armed_ ? "Delete: press again to delete this game" : "Delete", "", "delete",
                [this, game] { delete_game(game); });
            add("Back", "", "back to the list", [this] { back_to_list(); });
            return;
        }
        // The rows above the games are counted in back_to_list(); a row added or removed here must
        // be matched there.
        if (hooks_.save_now) add("Save now", "", "save", [this] { save_now(); });
        add("New game", "the games below stay", "start", [this, &app] { new_game(app); });
        add("Import from a PS2 memory card image", "", "choose the file", [this, &app] {
            exporting_ = false;
            file_window_.open_file(app, kCards, 2);
        });
        for (std::size_t i = 0; i < games_.size(); ++i) {
            const save::SavedGame& game = games_[i];
            add(list_label(game, forelap_), (game.current ? "being played   " : "") + date_text(game.saved_at), "open",
                [this, i] {
                    // The index still fits, because the action runs in the same update that built
                    // the row, before list() replaces games_.
                    selected_ = static_cast<std::int32_t>(i);
                    rows_.focus = 0;
                });
        }
    }

    // The game screen from power-on, which plays the current card's game.
    static void push_game(App& app) {
        // When the screen table gives no screen, nothing is pushed and the saves screen stays.
        if (ScreenPtr game = app.make_screen("game", ScreenArgs{})) app.push(std::move(game));
    }

    // With the hook the running menus take the card and this screen closes. Without it the card
    // becomes the current one before the game screen is pushed, because that screen plays the
    // current card.
    void play(App& app, const save::SavedGame& game) {
        if (hooks_.load_card) {
            hooks_.load_card(game.card);
            close_requested_ = true;
            return;
        }
        if (!library_->set_current(game.card)) return set_status(kNotKept, true);
        // Coming back from the game shows the list from its top, not this game's page.
        selected_ = -1;
        rows_.focus = 0;
        relist_ = true;
        push_game(app);
    }

    // The new card's folder is made first: the library keeps a chosen card only while it holds
    // a game or its folder exists.
    void new_game(App& app) {
        const std::string card = library_->new_card();
        // Noted before the folder is made, so that a later failure removes only a folder that this
        // call created.
        const bool existed = !card.empty() && torv::host_is_directory(card);
        if (card.empty() || !(existed || torv::host_make_dir(card))) return set_status(kNotKept, true);
        if (hooks_.start_from) {
            // The hook gets a card whose folder already exists; the library's current card is not
            // changed here.
            hooks_.start_from(card);
            close_requested_ = true;
            return;
        }
        if (!library_->set_current(card)) {
            // The choice was refused, so the empty folder made above must not stay behind.
            drop_if_empty(card, existed);
            return set_status(kNotKept, true);
        }
        relist_ = true;
        push_game(app);
    }

    // The first call only arms the delete, which also changes the row's label at the next build;
    // the second call deletes. The armed state is dropped before any check, so a refused or failed
    // delete needs two presses again.
    void delete_game(const save::SavedGame& game) {
        if (!delete_armed_) {
            delete_armed_ = true;
            return;
        }
        delete_armed_ = false;
        // Only the running menus set load_card, and there the current card belongs to the game in
        // progress. Without the hook the current game can be deleted as well.
        if (game.current && hooks_.load_card)
            return set_status("The game being played cannot be deleted: load another first.", true);
        if (!library_->remove(game.card)) return set_status("The game could not be deleted: " + game.card, true);
        set_status("Deleted.", false);
        selected_ = -1;
        rows_.focus = 0;
    }

    void back_to_list() {
        // Puts the focus back on the game that was open. Two rows stand above the games, three
        // with Save now: game index 1 then has row 1 + 3 = 4. This must be worked out before
        // selected_ is reset.
        rows_.focus = selected_ + (hooks_.save_now ? 3 : 2);
        selected_ = -1;
    }

    // Called only from the Save now row, which exists only when the hook is set.
    void save_now() {
        const std::string answer = hooks_.save_now();
        if (answer.empty())
            set_status("The game has been saved.", false);
        else
            set_status(answer, true);
    }

    void take_file(App& app) {
        std::string path, error;
        if (!file_window_.take(path, error)) return;
        // An answer with neither a path nor an error text leaves the screen as it was.
        if (path.empty()) {
            if (!error.empty()) set_status(std::move(error), true);
        } else if (exporting_) {
            // exporting_ was set when the window was opened and tells which of the two kinds of
            // window this path answers.
            export_to(path);
        } else {
            import_from(app, path);
        }
    }

    void export_to(const std::string& path) {
        std::string why;
        const std::vector<std::uint8_t> bytes =
            save::export_card(export_folder_, std::nullopt, &why, save::card_prefix(library_->product()));
        // No bytes means the export failed, with the reason in why. The chosen file is not touched
        // before a complete image is in memory.
        if (bytes.empty()) return set_status("Not exported: " + why, true);
        if (torv::write_host_file(path, bytes))
            set_status("Exported as " + path, false);
        else
            set_status("The file could not be written: " + path, true);
    }

    // Into the next free card; a card folder the failed import made is taken away again.
    void import_from(App& app, const std::string& path) {
        const std::vector<std::uint8_t> bytes = card_file_bytes(path);
        const std::string card = library_->new_card();
        // Any existing path counts here, not just a folder, so something that already had this
        // name is never removed after a failed import.
        const bool existed = !card.empty() && torv::host_path_exists(card);
        const save::CardImport report = save::import_card(bytes, card, save::card_prefix(library_->product()));
        if (report.ok) {
            set_status("Imported: it is in the list.", false);
        } else {
            drop_if_empty(card, existed);
            // A third game's card gets a hint to the page that can use it, except on a Forelap
            // disc, where the general message is shown.
            if (!forelap_ && holds_third_game(report.folders))
                set_status(kThirdGame, true);
            else
                set_status("Not imported: " + (report.message.empty() ? "the file is no memory card image." : report.message),
                           true);
        }
        // update() returns right after take_file(), without its own call of list(), so the new
        // card has to be listed here.
        list(app);
    }

    SavesHooks hooks_;
    bool forelap_ = false;
    // Set by actions and by Triangle; the pop itself waits until the end of update().
    bool close_requested_ = false;
    bool delete_armed_ = false;
    bool exporting_ = false;
    bool relist_ = false;
    bool status_is_error_ = false;
    std::unique_ptr<save::SaveLibrary> library_;
    std::vector<save::SavedGame> games_;
    FileWindow file_window_;
    std::string status_;
    // The folder of the card whose image is written once the export window has answered.
    std::string export_folder_;
    PageRows rows_;
    // The action of the row activated in this update; empty at other times.
    std::function<void()> pending_;
    std::int32_t selected_ = -1;
};

// Files above this size are refused before they are read: the largest earlier save, a card
// image with its error-correction bytes, is under 9 MB.
constexpr std::uint64_t kLargestPickedFile = 16u << 20;

const SDL_DialogFileFilter kFiles[] = {
    {"Torvane save, PS2 memory card or save", "sav;ps2;mcd;bin;psu;raw"},
    {"All files", "*"},
};

// The B license comes first in the parameters, so (true, false) gives "B license".
std::string licence_words(bool b, bool a) {
    if (b && a) return "B and A licenses";
    if (b) return "B license";
    if (a) return "A license";
    return "no B or A license";
}

// Held when the results of the eight tests from `first` are all passes (top bit clear).
bool licence_held(const std::vector<std::int8_t>& results, std::size_t first) {
    // Both groups of eight must be present, which keeps first = 0 and first = 8 in range. With -1
    // at index 9 the group from 8 fails while the group from 0 can still pass.
    if (results.size() < 16) return false;
    for (std::size_t i = first; i < first + 8; ++i)
        if (results[i] < 0) return false;
    return true;
}

class EarlierSavesScreen final : public Screen {
public:
    EarlierSavesScreen(menu::TransferChoice choice, std::function<void(std::optional<save::EarlierGame>)> answer)
        : choice_(std::move(choice)), answer_(std::move(answer)) {}

    // A screen destroyed without a choice still answers with none; after an earlier answer this
    // call does nothing.
    ~EarlierSavesScreen() override { give({}); }

    void update(App& app, double) override {
        if (file_window_.waiting()) {
            take_file();
            return;
        }
        build(app);
        rows_.update(app);
        // pending_ is emptied before the call, and the temporary keeps the closure and its copy of
        // the game alive until the call returns.
        if (pending_) std::exchange(pending_, nullptr)();
        // A row activated in the same update has already answered, so its game wins over Triangle.
        if (app.menu_input().pressed & pad_bit(PadButton::Triangle)) give({});
        if (answered_) app.pop();
    }

    void render(App& app, torv::Ui& ui) override {
        const bool third = choice_.third_games, forelap = choice_.forelap_games;
        page_header(app, ui, third && forelap ? "EARLIER GAMES" : forelap ? "VX4 FORELAP GAMES" : "PISTARO 3 GAMES",
                    "Transfer to Pistaro 4", "< Back to game");
        build(app);
        std::string intro;
        if (forelap)
            intro = third ? "Choose the Pistaro 3 or VX4 Forelap game to transfer licenses from."
                          : "Choose the VX4 Forelap game to transfer licenses from.";
        else
            intro = choice_.probe == menu::Probe::licenses ? "Choose the Pistaro 3 game to transfer from."
                                                           : "Choose the Pistaro 3 game to transfer credits from.";
        ui.text(24, 32, intro, colors::kAccent);
        const float w = ui.screen_width();
        rows_.render(ui, torv::UiRect{20, 46, w - 40, 248}, true);
        // While the window is open the line shows the waiting text in place of an earlier refusal,
        // so the error colour is held back too.
        ui.text(24, 302, torv::Ui::clip(status(), w - 48),
                message_is_error_ && !file_window_.waiting() ? colors::kBad : colors::kDim);
        ui.footer(rows_.hint() + "  {Triangle}: back to the game, nothing transferred");
    }

private:
    // The rows' callbacks only store a second closure in pending_, so answering or opening the
    // window happens after rows_.update() has finished.
    void build(App& app) {
        rows_.rows.clear();
        for (const save::EarlierGame& game : choice_.games)
            rows_.action(game.source + "   " + summary(game), value(game), "transfer from this game",
                         [this, game] { pending_ = [this, game] { give(game); }; });
        const char* files = choice_.third_games && choice_.forelap_games
                                ? "a Torvane save, a VX3 or VX4 Forelap PS2 card image or save"
                            : choice_.forelap_games ? "a VX4 Forelap PS2 card image or save"
                                                    : "a Torvane save, a PS2 memory card image or save";
        rows_.action("Choose a file", files, "choose the file", [this, &app] {
            pending_ = [this, &app] { file_window_.open_file(app, kFiles, 2); };
        });
        rows_.action("Back to the game", "nothing transferred", "back", [this] { pending_ = [this] { give({}); }; });
    }

    std::string summary(const save::EarlierGame& game) const {
        if (game.kind == 1) {
            // The count is cumulative: 1 gives "B license", 2 or more gives "B and A licenses".
            const std::int32_t held = save::transferred_licenses(game, choice_.region);
            return "VX4 Forelap   " + licence_words(held >= 1, held >= 2);
        }
        return "Cr. " + with_commas(game.credits) + "   " +
               licence_words(licence_held(game.licenses, 0), licence_held(game.licenses, 8));
    }

    static std::string value(const save::EarlierGame& game) {
        std::string text = game.name;
        if (game.current) text += ", being played";
        if (const std::string date = local_time(game.time, "%Y-%m-%d"); !date.empty()) text += "   " + date;
        return text;
    }

    // Without third games on offer there is no searched folder to report, so only a refusal, if
    // there is one, is shown.
    std::string status() const {
        if (file_window_.waiting()) return "Choose a file in the window that opened.";
        if (!message_.empty() || !choice_.third_games) return message_;
        if (choice_.searched_folder.empty()) return "Torvane's games: Choose a file, then Torvane's saves folder.";
        return (choice_.games.empty() ? "No Torvane game in " : "Torvane's games: ") + choice_.searched_folder;
    }

    // Keeps the screen open with the reason, so another file can be chosen. The text stays until
    // the next refusal replaces it.
    void refuse(std::string text) {
        message_ = std::move(text);
        message_is_error_ = true;
    }

    void take_file() {
        std::string path, error;
        if (!file_window_.take(path, error)) return;
        if (path.empty()) {
            if (!error.empty()) refuse(std::move(error));
            return;
        }
        const std::string prefix =
            choice_.forelap_games ? "Not a game to transfer from: " : "Not a Pistaro 3 game for this disc: ";
        std::vector<std::uint8_t> bytes;
        try {
            std::unique_ptr<torv::File> file = torv::File::open(path);
            if (!file) return refuse("The file could not be read: " + path);
            // Checked before the read, since the whole file goes into memory. 16u << 20 is
            // 16,777,216 bytes; a file of exactly that size is still accepted.
            if (file->size() > kLargestPickedFile)
                return refuse("Not a game to transfer from: it is larger than 16 MiB, more than any earlier save.");
            bytes = file->read_at(0, static_cast<std::size_t>(file->size()));
        } catch (const torv::FormatError&) {
            return refuse("The file could not be read: " + path);
        }
        std::string reason;
        std::optional<save::EarlierGame> game =
            save::read_earlier_file(bytes, path, choice_.region, &reason, choice_.forelap_games);
        // The reader can recognise a Pistaro 3 save even when this disc transfers only from
        // Forelap, so such a game is dropped here and gets its own reason.
        if (game && game->kind == 0 && !choice_.third_games) {
            game.reset();
            reason = "a Pistaro 3 game gives no licenses on this disc";
        }
        // update() returns after take_file(), so an accepted game is answered now and the screen
        // is popped in a later update.
        if (game) give(game);
        else refuse(prefix + reason + ".");
    }

    void give(const std::optional<save::EarlierGame>& game) {
        if (answered_) return;
        // Set before the callback, so that a call of give() made from within it, or later from the
        // destructor, does not answer twice.
        answered_ = true;
        if (answer_) answer_(game);
    }

    menu::TransferChoice choice_;
    std::function<void(std::optional<save::EarlierGame>)> answer_;
    PageRows rows_;
    FileWindow file_window_;
    std::function<void()> pending_;
    std::string message_;
    bool message_is_error_ = false;
    bool answered_ = false;
};

// The first fitting record wins, so the result depends on the order of recent_discs(). Discs
// without a record, of another edition or without a serial are passed over.
std::string newest_full_edition_code(const App& app) {
    for (const std::string& path : app.recent_discs()) {
        const std::optional<torv::platform::DiscRecord> record = app.disc_record(path);
        if (record && record->edition == torv::platform::DiscEdition::full && !record->serial.empty())
            return save_code_of(record->serial);
    }
    return {};
}

} // namespace

ScreenPtr make_saves_screen(App& app, SavesHooks hooks) { return std::make_unique<SavesScreen>(app, std::move(hooks)); }

std::string default_product_code(const App& app) {
    // An open disc decides alone; the disc library is asked only when there is none.
    if (const Disc* disc = app.disc()) return disc->disc_info.save_code;
    return newest_full_edition_code(app);
}

std::string saves_folder(const App& app) {
    // At least one character is kept, so "/" stays "/", while "saves//" becomes "saves".
    std::string folder = app.save_dir();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

std::string export_file_name(const std::string& player_name) { return (player_name.empty() ? "VX4" : player_name) + ".ps2"; }

ScreenPtr make_earlier_saves_screen(menu::TransferChoice choice,
                                    std::function<void(std::optional<save::EarlierGame>)> answer) {
    return std::make_unique<EarlierSavesScreen>(std::move(choice), std::move(answer));
}

// The process environment as it is now (SDL's own copy is taken once, at its first use).
std::string torv_data_dir() {
    std::string path;
    // This variable ends the search as soon as it is set, even to empty text; the other two count
    // only when they are not empty.
    if (const char* dir = SDL_getenv_unsafe("KELV_TORV_DIR")) {
        path = dir;
    } else if (const char* data = SDL_getenv_unsafe("XDG_DATA_HOME"); data && *data) {
        path = std::string(data) + "/Torvane/Torvane/";
    } else if (const char* home = SDL_getenv_unsafe("HOME"); home && *home) {
        path = std::string(home) + "/.local/share/Torvane/Torvane/";
    }
    // Only the first candidate found is checked. If it is no folder the result is empty, and the
    // later variables are not tried.
    return !path.empty() && torv::host_is_directory(path) ? path : std::string();
}

} // namespace kelv
