/*
 * Runs the save editor on the main loop: a list of saves while no document is open, and tabbed
 * pages of rows once one is. Opening a place reads it into a document, starts an engine on its
 * game and pushes the first tab's page. Input then changes the engine through the callbacks held
 * in the rows, and a flag makes the page rebuild before it is next used. Saving copies the
 * engine's game back into the document and writes it with a backup. Drawing also records the hit
 * zones that the next frame's pointer handling looks up, so a zone's index refers to the rows as
 * last drawn.
 */
#include "game/screens/save_editor/save_editor_screen.h"

#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/input/pad_state.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/menu_editor/forelap_save_editor.h"
#include "game/menu_editor/save_editor.h"
#include "game/save/save_folder.h"
#include "game/save/save_library.h"
#include "game/screens/failure_text.h"
#include "game/screens/page_header.h"
#include "game/screens/save_editor/forelap_pages.h"
#include "game/screens/save_editor/garage_tabs.h"
#include "game/screens/save_editor/save_editor_pages.h"
#include "game/screens/saves_screens.h"
#include "game/screens/screens.h"
#include "game/session/game_state.h"

#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <utility>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace pc = popup_colors;

constexpr std::uint32_t kDisabled = 0xff645a5a;
constexpr std::uint32_t kGreen = 0xff78d25a;
// The status line grows upwards over the page's last rows; a long text is cut.
constexpr std::size_t kStatusLines = 3;

// Ids of the zones that the render methods add to `hits` and `pointer` switches on. The popups'
// ids, such as kHitKey, go through the same switch, so every value must differ from those too.
constexpr std::int32_t kHitRow = 1;
constexpr std::int32_t kHitTab = 2;
constexpr std::int32_t kHitSave = 4;
constexpr std::int32_t kHitLess = 5;
constexpr std::int32_t kHitMore = 6;
constexpr std::int32_t kHitListed = 7;

// The count of entries is given by hand as 2 in `choose_listed`. The array has static storage, so
// it outlives a file window that answers frames later.
const SDL_DialogFileFilter kCardFilters[] = {
    {"Memory card images", "ps2;mcd"},
    {"All files", "*"},
};

bool pressed(const torv::MenuInput& input, PadButton b) { return (input.pressed & pad_bit(b)) != 0; }

// Cuts at the last slash of either kind: "cards/a.ps2" gives "a.ps2". A path ending in a slash
// gives an empty string.
std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size test must come first: with a shorter `s` the unsigned subtraction would wrap and
// `compare` would throw.
bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Without a disc: the product code of the newest full-edition disc the player opened.
class Engines final : public EditorEngine {
public:
    // Makes exactly one of the two engines. The other pointer stays null for the object's life,
    // and the accessors below choose by testing it.
    Engines(bool forelap, menu::ReadFile reader, menu::RuntimeConfig config) {
        if (forelap)
            forelap_ = std::make_unique<menu::ForelapSaveEditor>(std::move(reader), std::move(config));
        else
            full_ = std::make_unique<menu::SaveEditor>(std::move(reader), std::move(config));
    }
    void start(const menu::GameState& game) override {
        if (forelap_)
            forelap_->start(game);
        else
            full_->start(game);
    }
    // A reference into the running engine, so it shows edits at once. The screen copies it into
    // the document before comparing or writing.
    menu::GameState& game() override { return forelap_ ? forelap_->state : full_->runtime().state(); }
    menu::SaveEditor* full() override { return full_.get(); }
    menu::ForelapSaveEditor* forelap() override { return forelap_.get(); }
    // Made at the first request and then kept, so pages can ask each time they are built. Null for
    // the forelap edition, which has no full editor to wrap.
    CareerEngine* career() override {
        if (full_ && !career_) career_ = career_engine(*full_);
        return career_.get();
    }
    ForelapEngine* forelap_pages() override {
        if (forelap_ && !forelap_pages_) forelap_pages_ = forelap_engine(*forelap_);
        return forelap_pages_.get();
    }

private:
    // Members are destroyed in reverse order, so each pages object goes before the editor it was
    // made over. Keep each editor declared ahead of its pages object.
    std::unique_ptr<menu::SaveEditor> full_;
    std::unique_ptr<CareerEngine> career_;
    std::unique_ptr<menu::ForelapSaveEditor> forelap_;
    std::unique_ptr<ForelapEngine> forelap_pages_;
};

} // namespace

std::unique_ptr<EditorEngine> make_editor_engine(bool forelap, menu::ReadFile reader, menu::RuntimeConfig config) {
    return std::make_unique<Engines>(forelap, std::move(reader), std::move(config));
}

// Leaves `code_` alone: a picture that failed to read stays marked as tried and is not read again
// while the same code is drawn.
void CarPictures::drop() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
}

void CarPictures::draw(App& app, const std::string& code, float x, float y, float width) {
    draw(app.renderer(), app.vfs(), code, x, y, width);
}

namespace {

// Texture 0 of a Tex1 set on the renderer; null when the bytes hold none. The format names at
// most 1,024 texels a side, so what a file can make is bounded.
SDL_Texture* picture_texture(SDL_Renderer* renderer, const std::vector<std::uint8_t>& bytes) {
    if (!torv::Tex1::is_tex1(bytes)) return nullptr;
    const torv::Tex1 set = torv::Tex1::parse(bytes);
    if (set.textures.empty()) return nullptr;
    auto memory = std::make_unique<torv::GsMemory>();
    set.upload(bytes, *memory);
    const torv::Tex1::Image image = set.decode(*memory, 0);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                             static_cast<int>(image.width), static_cast<int>(image.height));
    if (!texture) return nullptr;
    // The pitch is in bytes at four per pixel, so a 256 wide image passes 1,024.
    SDL_UpdateTexture(texture, nullptr, image.pixels.data(), static_cast<int>(image.width * 4));
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

} // namespace

// Keeps one picture, that of the last code asked for, and reads a file only when the code changes.
// Callers may therefore draw every frame, but two codes drawn in turn would each throw the other
// out and read from the disc every time.
void CarPictures::draw(SDL_Renderer* renderer, const torv::Vfs* vfs, const std::string& code, float x, float y,
                       float width) {
    if (code != code_) {
        // Stored before the read, so a missing or broken file costs one attempt and one log line
        // instead of one per frame.
        code_ = code;
        drop();
        if (!code.empty() && vfs && renderer) {
            ++reads_;
            try {
                if (const auto bytes = vfs->read("piece/car_pict/" + code + ".img"))
                    texture_ = picture_texture(renderer, *bytes);
            } catch (const std::exception& e) {
                drop();
                torv::log_message(torv::LogLevel::Warn, "Car picture %s does not read: %s", code.c_str(), e.what());
            }
        }
    }
    if (texture_ && renderer) {
        // Drawn at four to three whatever the texture's own size: a width of 140 gives a height of
        // 105.
        const SDL_FRect dst{x, y, width, width * 3 / 4};
        SDL_RenderTexture(renderer, texture_, nullptr, &dst);
    }
}

ScreenPtr make_save_editor(App& app, const std::string& card) { return make_save_editor(app, card, SaveEditorSetup{}); }

// The card is opened first and the environment variable second, so a path given as
// "open=cards/a.ps2" is opened over the card; `substr(5)` drops the "open=" prefix.
ScreenPtr make_save_editor(App& app, const std::string& card, SaveEditorSetup setup) {
    auto screen = std::make_unique<SaveEditorScreen>(app, std::move(setup));
    if (!card.empty()) screen->open_card(card);
    if (const char* env = SDL_getenv("KELV_SAVE_EDITOR")) {
        const std::string value = env;
        if (value.rfind("open=", 0) == 0) screen->open_path(value.substr(5));
    }
    return screen;
}

// A `forelap` value in the setup wins over the disc's game, which lets the screen be made without
// a disc. The setup also may replace the engine maker and the tab builder.
SaveEditorScreen::SaveEditorScreen(App& a, SaveEditorSetup setup)
    : EditorSheet(setup.forelap ? *setup.forelap : a.disc() && a.disc()->disc_info.game == Game::forelap),
      app(a),
      make_engine_(setup.make_engine ? std::move(setup.make_engine) : EngineMaker(&make_editor_engine)),
      build_tab_(std::move(setup.build_tab)) {
    product_code = setup.product_code.empty() ? default_product_code(app) : setup.product_code;
    save_dir = saves_folder(app);
    if (setup.codes.code_of)
        codes = std::move(setup.codes);
    else if (db::SpecDb* db = app.db())
        codes = save::database_codes(*db);
    // Comes last because it reads the save folder, the product code and the car codes set above.
    read_list();
}

SaveEditorScreen::~SaveEditorScreen() = default;

// Null while no save is open, even though a full edition engine may still be kept from the last
// one. Callers use that null as the test for nothing to edit.
EditorEngine* SaveEditorScreen::engine() {
    if (!document) return nullptr;
    return forelap_ ? forelap_editor.get() : editor.get();
}

// Throws away any sub-pages and starts the stack again with the tab's root page. The page is only
// described here; its rows are made by the next `rebuild`.
void SaveEditorScreen::open_tab() {
    pages.clear();
    set_status("", false);
    const int t = tab;
    Page page;
    page.title = tabs()[static_cast<std::size_t>(t)];
    // Captures the index by value, so the page keeps building its own tab. A builder from the
    // setup replaces all others; otherwise each group is asked in turn and the first that returns
    // true ends the search.
    page.build = [this, t] {
        if (build_tab_)
            build_tab_(*this, t);
        else if (!build_garage_tab(*this, t) && !build_forelap_tab(*this, t))
            build_career_tab(*this, t);
    };
    pages.push_back(std::move(page));
    needs_rebuild = true;
}

void SaveEditorScreen::turn(int d) {
    const int n = static_cast<int>(tabs().size());
    // The second addition is for steps to the left: in C++ -1 % 6 is -1, so with six tabs going
    // left from 0 gives (-1 + 6) % 6 = 5.
    tab = ((tab + d) % n + n) % n;
    open_tab();
}

// Scrolls as little as needed to show the cursor. A row that can't be selected directly above it,
// such as a heading, is brought into view with it. If sixteen rows fit, a cursor at 20 moves a
// scroll of 0 to 5.
void SaveEditorScreen::view(Page& page) {
    const int n = static_cast<int>(rows.size());
    const int c = page.cursor;
    if (c >= 0 && c < n) {
        const int shown = c > 0 && !rows[static_cast<std::size_t>(c - 1)].selectable() ? c - 1 : c;
        page.scroll = std::min(page.scroll, shown);
        if (c >= page.scroll + kVisibleRows) page.scroll = c - (kVisibleRows - 1);
    }
    // Also pulls the scroll back when a rebuild left fewer rows than before; a page that fits
    // whole gets 0.
    page.scroll = std::clamp(page.scroll, 0, std::max(n - kVisibleRows, 0));
}

// Makes the rows of the top page anew if something asked for it. Both the input and the drawing
// call this, so a change made by a popup or the pointer shows in the same frame.
void SaveEditorScreen::rebuild() {
    if (!needs_rebuild) return;
    // Cleared before building, so a page that throws is not built again each frame, and a builder
    // may ask for another round by setting it.
    needs_rebuild = false;
    rows.clear();
    if (pages.empty()) return;
    // A copy, because the builder may change `pages` and so destroy the function while it runs.
    const std::function<void()> build = pages.back().build;
    try {
        if (build) build();
    } catch (const std::exception& e) {
        // Rows added before the failure stay on the page, so the player can still go back or
        // change the tab.
        set_status(screen_failure("Save editor", e, "This page"), true);
    }
    // Asked again because the builder itself may have emptied the stack.
    if (pages.empty()) return;
    Page& page = pages.back();
    const int n = static_cast<int>(rows.size());
    int c = std::min(page.cursor, n - 1);
    auto selectable = [&](int i) { return i >= 0 && i < n && rows[static_cast<std::size_t>(i)].selectable(); };
    // If the old cursor no longer rests on a selectable row, the nearest one below is taken, then
    // the nearest above. With a heading, an info row and a link, a cursor of 0 becomes 2. A page
    // with nothing to select gets -1, which `selected_row` turns into null.
    if (!selectable(c)) {
        const int s = std::max(c, 0);
        int found = -1;
        for (int i = s; i < n && found < 0; ++i)
            if (selectable(i)) found = i;
        for (int i = std::min(s, n - 1); i >= 0 && found < 0; --i)
            if (selectable(i)) found = i;
        c = found;
    }
    page.cursor = c;
    view(page);
}

// Steps over headings and info rows to the next selectable one; the cursor stays where it is if
// there is none that way, with no wrap round.
void SaveEditorScreen::move(int d) {
    if (pages.empty() || d == 0) return;
    Page& page = pages.back();
    const int n = static_cast<int>(rows.size());
    for (int i = page.cursor + d; i >= 0 && i < n; i += d) {
        if (rows[static_cast<std::size_t>(i)].selectable()) {
            page.cursor = i;
            break;
        }
    }
    // The rows above the first selectable one can never hold the cursor, so moving up to that row
    // scrolls to the top to show them again.
    if (d < 0 && page.cursor >= 0) {
        bool none_before = true;
        for (int i = 0; i < page.cursor && none_before; ++i)
            if (rows[static_cast<std::size_t>(i)].selectable()) none_before = false;
        if (none_before) page.scroll = 0;
    }
    view(page);
}

// `open` goes before `adjust`, so a row with both opens on Cross and changes only by left and
// right. A row with `adjust` alone steps up by one.
void SaveEditorScreen::activate(Row& row) {
    if (!row.selectable() || !row.enabled) return;
    if (row.open) {
        // Copied before the call, because an action may clear `rows`, and with it the function
        // that is running.
        const std::function<void()> open = row.open;
        open();
    } else if (row.adjust) {
        const std::function<void(int)> adjust = row.adjust;
        adjust(+1);
    }
    needs_rebuild = true;
}

// The pointer is into `rows` and is good only until the next rebuild or close.
Row* SaveEditorScreen::selected_row() {
    if (pages.empty()) return nullptr;
    const int c = pages.back().cursor;
    if (c < 0 || c >= static_cast<int>(rows.size())) return nullptr;
    return &rows[static_cast<std::size_t>(c)];
}

bool SaveEditorScreen::any_popup() const {
    return choice_popup.shown || number_popup.shown || text_popup.shown || question_popup.shown;
}

void SaveEditorScreen::save() {
    EditorEngine* e = engine();
    if (!e) return;
    // The engine holds the edited game and the document the one to write, so the two must be
    // brought together before `changed()` is asked.
    document->game = e->game();
    // The career scripts may touch the game as they open it; only the player's edits count.
    if (!changed || !document->changed()) {
        changed = false;
        set_status("There is nothing to save: no change was made.", false);
        return;
    }
    const save::SaveDocument::WriteResult result =
        document->write((std::filesystem::path(save_dir) / "backups").string());
    if (result.written) {
        changed = false;
        set_status("Saved. The save as it was is kept in " + result.backup, false);
        return;
    }
    // `changed` stays set after a failed write, so the player can try again and is still asked
    // before leaving. The backup may exist although the save was not written, so its place is told
    // too.
    std::string text = result.message;
    if (!result.backup.empty()) text += " The backup is in " + result.backup;
    set_status(text, true);
}

// Leaves a sub-page first. On a tab's root page it closes the save at once if there is nothing to
// write, and otherwise asks.
void SaveEditorScreen::back() {
    set_status("", false);
    if (pages.size() >= 2) {
        pages.pop_back();
        needs_rebuild = true;
        return;
    }
    EditorEngine* e = engine();
    if (!e) return;
    document->game = e->game();
    if (!changed || !document->changed()) {
        close();
        return;
    }
    question_popup.text = "This save has changes that are not written.";
    question_popup.buttons.clear();
    question_popup.buttons.emplace_back("Save them", [this] {
        save();
        // `save` sets the status on each of its ways out while a save is open, so the error flag
        // tells whether it worked. After a failed write the save stays open with its edits.
        if (!status_is_error) close();
    });
    question_popup.buttons.emplace_back("Leave without saving", [this] { close(); });
    question_popup.buttons.emplace_back("Stay", std::function<void()>());
    question_popup.selected = 0;
    question_popup.shown = true;
}

// Leaves the engines alone: the full edition's one is started again for the next save. The list is
// read anew because the saving may have changed what it shows.
void SaveEditorScreen::close() {
    document.reset();
    pages.clear();
    rows.clear();
    changed = false;
    read_list();
}

void SaveEditorScreen::read_list() {
    list.clear();
    const save::SaveLibrary library(save_dir, product_code);
    // The full edition needs the car codes to read its saves; without them the list stays empty
    // but the two rows for other places still work.
    if (codes.code_of || forelap_) {
        for (const save::SavedGame& game : library.games(codes)) {
            Listed entry;
            entry.text = !game.loaded ? "(does not read)" : game.name.empty() ? "(no name)" : game.name;
            if (game.current) entry.text += ", the game being played";
            if (!forelap_ && game.loaded) entry.detail = credits(game.credits) + ", " + times(game.cars, "car", "cars");
            if (game.saved_at != 0) {
                const std::time_t t = static_cast<std::time_t>(game.saved_at);
                std::tm local{};
                // A time the system can't convert is left out and the entry still listed.
                if (localtime_r(&t, &local)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "%s%04d-%02d-%02d %02d:%02d", entry.detail.empty() ? "" : ", ",
                                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
                    entry.detail += text;
                }
            }
            entry.path = game.card;
            entry.readable = game.loaded;
            list.push_back(std::move(entry));
        }
    }
    // Two rows follow the saves, a file and a folder. With 3 saves the cursor may be 0 to 4, where
    // 3 is the file and 4 the folder.
    list_cursor = std::clamp(list_cursor, 0, static_cast<int>(list.size()) + 1);
}

void SaveEditorScreen::open_card(const std::string& card) {
    const save::EditPlace place{0, (std::filesystem::path(card) / save::game_folder_name(product_code)).string()};
    open_place(place, card);
}

void SaveEditorScreen::open_path(const std::string& path) {
    std::string why;
    const std::optional<save::EditPlace> place = save::edit_place(path, product_code, &why);
    if (!place) {
        set_status(why, true);
        return;
    }
    open_place(*place, "");
}

// Reads into a local first, so a place that does not read leaves the screen as it was apart from
// the status. `document` is filled only once an engine has started on its game.
void SaveEditorScreen::open_place(const save::EditPlace& place, const std::string& card) {
    std::string why;
    std::optional<save::SaveDocument> read = save::SaveDocument::open(place, codes, product_code, &why);
    if (!read) {
        set_status(why, true);
        return;
    }
    try {
        menu::RuntimeConfig config;
        // The callbacks hold the App and ask it for the files at each call. A pointer to the
        // present file system would dangle if the disc were changed while the engine lives.
        App* owner = &app;
        if (app.vfs())
            config.list_folder = [owner](const std::string& path) {
                const torv::Vfs* vfs = owner->vfs();
                return vfs ? vfs->list_dir(path) : std::vector<std::string>();
            };
        const Disc* disc = app.disc();
        if (disc) {
            // Asked of the disc open at the time: the full edition's engine outlives an opening.
            config.program_image = [owner]() -> std::shared_ptr<const torv::CoreImage> {
                Disc* now = owner->disc();
                return now ? now->program_image() : nullptr;
            };
            config.region = disc->disc_info.region;
            config.card_code = product_code;
        }
        if (config.list_folder) {
            const std::vector<std::string> languages =
                menu::project_languages(config.list_folder, forelap_ ? "forelap" : "boot");
            // The first language found is the default, and the disc's own country replaces it only
            // when the list has it.
            if (!languages.empty()) {
                config.language = languages.front();
                if (disc && std::find(languages.begin(), languages.end(), disc->disc_info.country) != languages.end())
                    config.language = disc->disc_info.country;
            }
        }
        const menu::ReadFile reader = [owner](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const torv::Vfs* vfs = owner->vfs();
            return vfs ? vfs->read(path) : std::nullopt;
        };
        // The forelap engine is made anew for each save, while the full one is made once and
        // started again. The reader and settings built above therefore reach a full engine only
        // when none is kept.
        if (forelap_) {
            forelap_editor = make_engine_(true, reader, config);
            forelap_editor->start(read->game);
        } else {
            if (!editor) editor = make_engine_(false, reader, config);
            editor->start(read->game);
        }
    } catch (const std::exception& e) {
        // `start` may have stopped halfway, so neither engine is kept and the next opening makes a
        // new one.
        editor.reset();
        forelap_editor.reset();
        document.reset();
        set_status(screen_failure("Save editor", e, "The save editor", "The save could not be opened with this disc: "), true);
        return;
    }
    document.emplace(std::move(*read));
    title = place.kind == 1 ? file_name(place.path) : !card.empty() ? "Saved game" : place.path;
    changed = false;
    set_status("", false);
    tab = 0;
    pages.clear();
    open_tab();
    needs_rebuild = true;
}

void SaveEditorScreen::choose_listed() {
    const int n = static_cast<int>(list.size());
    if (list_cursor >= 0 && list_cursor < n)
        open_card(list[static_cast<std::size_t>(list_cursor)].path);
    else if (list_cursor == n)
        file_window.open_file(app, kCardFilters, 2);
    else
        file_window.open_folder(app);
}

bool SaveEditorScreen::takes_dropped_file(const std::string& path) const {
    // Only the name is tested, in lower case, so "CARD.PS2" passes; whether the content is a save
    // is found out when it is opened.
    std::string name = file_name(path);
    // The cast to unsigned char matters: `tolower` is undefined for negative values, which bytes
    // of non-ASCII names can be.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ends_with(name, ".ps2") || ends_with(name, ".mcd") || ends_with(name, "gamedata");
}

void SaveEditorScreen::take_path(const std::string& path) {
    // A new path never replaces edits that are not written. The path is let go, so the player has
    // to choose or drop it again.
    if (document && changed) {
        set_status("Save or leave this save first.", true);
        return;
    }
    if (document) close();
    open_path(path);
}

void SaveEditorScreen::update(App& a, double) {
    std::string path, error;
    // An answer from the file window comes before a dropped file. If the window was closed without
    // a choice, a file dropped meanwhile is taken instead.
    if (file_window.take(path, error)) {
        if (!error.empty()) {
            set_status(error, true);
            path.clear();
        } else if (path.empty()) {
            path = std::exchange(dropped, std::string());
        }
        if (!path.empty()) take_path(path);
    } else if (!file_window.waiting() && !dropped.empty()) {
        take_path(std::exchange(dropped, std::string()));
    }
    // Pad, keys and pointer do nothing here while the file window is open.
    if (file_window.waiting()) return;
    if (key_hold > 0) --key_hold;
    pointer(a);
    const torv::MenuInput& input = a.menu_input();
    // Handled before the key hold, because `on_event` sends no keys to this popup and its input
    // can't arrive twice.
    if (question_popup.shown) {
        question_popup.update(input);
        return;
    }
    if (key_hold > 0) return;
    if (number_popup.shown) return number_popup.update(input);
    if (text_popup.shown) return text_popup.update(input);
    if (choice_popup.shown) return choice_popup.update(input);
    if (!document) return update_list(a, input);
    editing_input(a, input);
}

void SaveEditorScreen::update_list(App& a, const torv::MenuInput& input) {
    const int n = static_cast<int>(list.size());
    if (const int v = input.vertical()) list_cursor = std::clamp(list_cursor + v, 0, n + 1);
    if (pressed(input, PadButton::Circle) || pressed(input, PadButton::Triangle)) {
        a.pop();
    } else if (pressed(input, PadButton::Cross)) {
        set_status("", false);
        choose_listed();
    }
}

void SaveEditorScreen::editing_input(App&, const torv::MenuInput& input) {
    // Must come before the cursor is used: a popup or the pointer may have changed the page, and
    // `selected_row` points into the rows made here.
    rebuild();
    if (pressed(input, PadButton::R1)) return turn(+1);
    if (pressed(input, PadButton::L1)) return turn(-1);
    if (pressed(input, PadButton::Start)) return save();
    if (pressed(input, PadButton::Circle) || pressed(input, PadButton::Triangle)) return back();
    // The move comes before the row is fetched, so a left or right press in the same frame changes
    // the newly selected row.
    if (const int v = input.vertical()) move(v);
    Row* row = selected_row();
    if (!row || !row->selectable() || !row->enabled) return;
    if (const int h = input.horizontal()) {
        if (row->adjust) {
            const std::function<void(int)> adjust = row->adjust;
            adjust(h);
            needs_rebuild = true;
        }
    } else if (pressed(input, PadButton::Cross)) {
        activate(*row);
    } else if (pressed(input, PadButton::Square)) {
        if (row->extra) {
            const std::function<void()> extra = row->extra;
            extra();
        }
        needs_rebuild = true;
    }
}

// A right click reaches the screen as Triangle in the frame's menu input (the App adds it),
// which closes the topmost popup or goes back; it is not handled twice here.
void SaveEditorScreen::pointer(App& a) {
    using Action = torv::PointerInput::Action;
    // Hovering moves the cursor or selection just as the pad would, and a tap also acts.
    for (const Action& act : a.pointer_actions()) {
        if (act.kind == Action::Hover || act.kind == Action::Tap) {
            const bool click = act.kind == Action::Tap;
            const std::optional<torv::HitList::Entry> hit = hits.at(act.x, act.y);
            if (!hit) {
                // A tap outside every zone closes the choice list only; the other popups stay up.
                if (click && choice_popup.shown) choice_popup.shown = false;
                continue;
            }
            const int sub = hit->sub;
            switch (hit->id) {
            case kHitListed:
                list_cursor = sub;
                if (click) {
                    set_status("", false);
                    choose_listed();
                }
                break;
            case kHitChoiceRow:
                if (sub >= 0 && sub < static_cast<int>(choice_popup.items.size())) choice_popup.selected = sub;
                if (click) choice_popup.choose(sub);
                break;
            case kHitKey:
                if (number_popup.shown) {
                    number_popup.cursor = sub;
                    if (click) number_popup.press(sub);
                } else if (text_popup.shown) {
                    text_popup.cursor = sub;
                    if (click) text_popup.press(sub);
                }
                break;
            case kHitButton:
                question_popup.selected = sub;
                if (click) question_popup.choose(sub);
                break;
            case kHitRow:
            case kHitLess:
            case kHitMore: {
                // An earlier action in the same loop may have cleared or replaced the rows the
                // zones were drawn from, so the index is checked again.
                if (pages.empty() || sub < 0 || sub >= static_cast<int>(rows.size())) break;
                Row& row = rows[static_cast<std::size_t>(sub)];
                if (!row.selectable()) break;
                pages.back().cursor = sub;
                if (!click || !row.enabled) break;
                // The two arrows step down or up by one; a tap elsewhere on the row does what
                // Cross does.
                if (hit->id != kHitRow && row.adjust) {
                    const std::function<void(int)> adjust = row.adjust;
                    adjust(hit->id == kHitLess ? -1 : +1);
                    needs_rebuild = true;
                } else {
                    activate(row);
                }
                break;
            }
            case kHitTab:
                if (click && sub >= 0 && sub < static_cast<int>(tabs().size())) {
                    tab = sub;
                    open_tab();
                }
                break;
            case kHitSave:
                if (click) save();
                break;
            default: break;
            }
        } else if (act.kind == Action::Wheel) {
            const int turn_by = static_cast<int>(std::lround(act.amount));
            if (choice_popup.shown) {
                choice_popup.scroll(act.amount);
            } else if (!any_popup()) {
                if (document && !pages.empty()) {
                    Page& page = pages.back();
                    // The wheel moves the page by two rows a notch and leaves the cursor, which
                    // may go out of view until a move or a rebuild brings it back. In the list of
                    // saves below it moves the cursor itself.
                    page.scroll = std::clamp(page.scroll - 2 * turn_by, 0,
                                             std::max(static_cast<int>(rows.size()) - kVisibleRows, 0));
                } else if (!document) {
                    list_cursor = std::clamp(list_cursor - turn_by, 0, static_cast<int>(list.size()) + 1);
                }
            }
        }
    }
}

void SaveEditorScreen::on_event(App&, const SDL_Event& event) {
    if (event.type == SDL_EVENT_KEY_DOWN) {
        const SDL_Scancode s = event.key.scancode;
        // A held key repeats only in the choice list, and not for Return, Enter or Escape, so one
        // long press can't choose or close several times.
        const bool passes = !event.key.repeat || (choice_popup.shown && s != SDL_SCANCODE_RETURN &&
                                                  s != SDL_SCANCODE_KP_ENTER && s != SDL_SCANCODE_ESCAPE);
        if (!passes) return;
        if (number_popup.shown)
            number_popup.key(event.key);
        else if (text_popup.shown)
            text_popup.key(event.key);
        else if (choice_popup.shown)
            choice_popup.key(event.key);
        else
            return;
        // The same key may also arrive as pad input, which must not act on the popup or on the
        // page under it. `update` counts down before it tests, so a 12 set here holds back pad
        // input for eleven updates and the twelfth reads it.
        key_hold = 12;
    } else if (event.type == SDL_EVENT_DROP_FILE && event.drop.data) {
        // Only kept here and opened by the next `update`. A second drop before that replaces the
        // first.
        const std::string path = event.drop.data;
        if (takes_dropped_file(path)) dropped = path;
    }
}

void SaveEditorScreen::render(App& a, torv::Ui& ui) {
    // The zones are made anew with each drawing; the popups come last and so lie over the page.
    hits.clear();
    if (document)
        render_page(a, ui);
    else
        render_list(a, ui);
    render_popups(a, ui);
}

void SaveEditorScreen::render_list(App& a, torv::Ui& ui) {
    const Disc* disc = a.disc();
    // Keeps the cursor within sixteen rows: a cursor at 20 needs a scroll of at least 5.
    page_header(a, ui, "SAVE EDITOR", disc ? disc->disc_info.title : std::string(), "< Back");
    if (list_scroll < list_cursor - 15)
        list_scroll = list_cursor - 15;
    else if (list_cursor < list_scroll)
        list_scroll = list_cursor;
    const int n = static_cast<int>(list.size());
    for (int i = list_scroll; i < list_scroll + kVisibleRows && i < n + 2; ++i) {
        const float y = 34 + static_cast<float>(i - list_scroll) * 17;
        const bool selected = i == list_cursor;
        ui.fill_round(20, y - 3, 600, 15, 3, selected ? pc::kSelectedRow : pc::kRow);
        const std::uint32_t colour = selected ? pc::kBright : pc::kDim;
        if (i < n) {
            const Listed& entry = list[static_cast<std::size_t>(i)];
            ui.text(30, y, torv::Ui::elide(entry.text, 270), colour);
            ui.text_right(612, y, torv::Ui::elide(entry.detail, 310), entry.readable ? pc::kDim : pc::kBad);
        } else if (i == n) {
            ui.text(30, y, "Another save: a memory card image (.ps2, .mcd) or a save's game data file", colour);
        } else {
            ui.text(30, y, "Another save: its folder", colour);
        }
        // The zone is 17 high, the distance between rows, while the bar is 15, so the pointer
        // finds no gap between two rows.
        hits.add({20, y - 3, 600, 17}, kHitListed, i);
    }
    if (n == 0) ui.text(30, 76.5f, "There is no saved game here yet.", pc::kDim);
    render_message(ui);
    ui.footer("{Up/Down}: select  {Cross}: open  {Triangle}: back");
}

void SaveEditorScreen::render_page(App& a, torv::Ui& ui) {
    rebuild();
    page_header(a, ui, "SAVE EDITOR", changed ? title + "  (changed, not saved)" : title, "< Back");
    float x = 20;
    for (std::size_t t = 0; t < tabs().size(); ++t) {
        const float w = ui.tab(x, 23, 15, tabs()[t], static_cast<int>(t) == tab, false);
        hits.add({x, 23, w, 15}, kHitTab, static_cast<std::int32_t>(t));
        x += w + 4;
    }
    ui.button({556, 23, 64, 15}, "Save", false, false, changed);
    hits.add({556, 23, 64, 15}, kHitSave, 0);

    Page* page = pages.empty() ? nullptr : &pages.back();
    const int scroll = page ? page->scroll : 0;
    const int cursor = page ? page->cursor : -1;
    const int n = static_cast<int>(rows.size());
    for (int i = scroll; i < n && i < scroll + kVisibleRows; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        const float y = 46 + static_cast<float>(i - scroll) * 17;
        if (row.kind == RowKind::heading) {
            ui.text(22, y, torv::Ui::elide(row.label, 400), pc::kAccent);
            continue;
        }
        const bool selected = i == cursor && row.selectable();
        std::uint32_t colour = !row.enabled ? kDisabled : selected ? pc::kBright : pc::kDim;
        if (row.kind == RowKind::info) {
            colour = row.enabled ? pc::kDim : kDisabled;
        } else {
            ui.fill_round(20, y - 3, 400, 15, 3, selected ? pc::kSelectedRow : pc::kRow);
            hits.add({20, y - 3, 400, 17}, kHitRow, i);
        }
        // `r` is the right edge still free, and the row is filled from right to left. With arrows
        // and a value 50 wide it goes from 400 to 350, the "<" ends at 344 and `r` becomes 334,
        // which leaves the label 334 - 38 = 296. The label never gets less than 60.
        float r = 412;
        const bool arrows = selected && row.enabled && row.adjust;
        if (arrows) {
            ui.text_right(412, y, ">", pc::kAccent);
            hits.add({402, y - 3, 18, 17}, kHitMore, i);
            r = 400;
        } else if (row.enabled && row.kind == RowKind::link) {
            ui.text_right(412, y, ">", selected ? pc::kAccent : pc::kDim);
            r = 400;
        }
        const std::string value = torv::Ui::elide(row.value, 230);
        ui.text_right(r, y, value, row.marked ? pc::kAccent : colour);
        r -= torv::Ui::text_width(value, 1);
        if (row.has_swatch) {
            r -= 18;
            ui.fill_round(r, y - 1, 14, 10, 2, torv::rgba(row.swatch[0], row.swatch[1], row.swatch[2]));
            ui.frame_round(r, y - 1, 14, 10, 2, 1, pc::kOutline);
        }
        if (arrows) {
            ui.text_right(r - 6, y, "<", pc::kAccent);
            hits.add({r - 18, y - 3, 18, 17}, kHitLess, i);
            r -= 16;
        }
        ui.text(30, y, torv::Ui::elide(row.label, std::max(r - 38, 60.0f)), colour);
    }
    if (n > kVisibleRows)
        ui.scrollbar({20, 43, 408, 272}, static_cast<float>(n) * 17, static_cast<float>(scroll) * 17);

    float side = 46;
    if (pages.size() >= 2) {
        for (const std::string& line : torv::Ui::wrap(pages.back().title, 180)) {
            ui.text(440, side, line, pc::kAccent);
            side += 12;
        }
        side += 4;
    }
    const Row* row = selected_row();
    if (row)
        for (const std::string& line : torv::Ui::wrap(row->hint, 180)) {
            ui.text(440, side, line, pc::kDim);
            side += 12;
        }
    // `pictures` holds a single picture and the choice list draws its own through it. Drawing both
    // in a frame would read two files from the disc every time.
    if (!choice_popup.shown) {
        const std::string code = row && !row->picture.empty() ? row->picture : page ? page->picture : std::string();
        pictures.draw(a, code, 440, side + 4, 140);
    }
    if (!forelap_) {
        if (EditorEngine* e = engine()) {
            const menu::GameState& game = e->game();
            ui.text(440, 250, torv::Ui::elide(game.username, 180), pc::kBright);
            ui.text(440, 264, credits(game.money), pc::kDim);
            // The game's day is shown as a distance from a fixed number: 2453462 appears as "Day
            // 1".
            ui.text(440, 276, "Day " + with_commas(static_cast<long long>(game.day) - 2453461), pc::kDim);
            ui.text(440, 288, times(game.garage_count(), "car", "cars"), pc::kDim);
        }
    }
    std::string footer = "{Up/Down}: select";
    if (row && row->enabled) {
        if (row->adjust) footer += "  {Left/Right}: change";
        if (row->open) footer += std::string("  {Cross}: ") + (row->kind == RowKind::number ? "type it" : row->verb);
        if (row->extra && !row->extra_hint.empty()) footer += "  " + row->extra_hint;
    }
    footer += "  {L1} {R1}: page  {Start}: save  {Triangle}: back";
    render_message(ui);
    ui.footer(footer);
}

void SaveEditorScreen::render_message(torv::Ui& ui) {
    if (status.empty()) return;
    const std::vector<std::string> lines = shown_lines(status, 600, kStatusLines);
    // The last line stays at 331 and earlier ones go above it: three lines stand at 307, 319 and
    // 331.
    float y = 331 - 12 * static_cast<float>(lines.size() - 1);
    for (const std::string& line : lines) {
        ui.text(20, y, line, status_is_error ? pc::kBad : kGreen);
        y += 12;
    }
}

void SaveEditorScreen::render_popups(App& a, torv::Ui& ui) {
    if (choice_popup.shown) {
        choice_popup.render(ui, hits);
        const int s = choice_popup.selected;
        if (s >= 0 && s < static_cast<int>(choice_popup.items.size()) &&
            !choice_popup.items[static_cast<std::size_t>(s)].picture.empty()) {
            const torv::UiRect& r = choice_popup.picture_rect;
            pictures.draw(a, choice_popup.items[static_cast<std::size_t>(s)].picture, r.x, r.y, r.w);
        }
    }
    if (number_popup.shown) number_popup.render(ui, hits);
    if (text_popup.shown) text_popup.render(ui, hits);
    if (question_popup.shown) question_popup.render(ui, hits);
}

} // namespace kelv
