#pragma once

// The save editor screen: a list of the save library's games (and of other saves by file or
// folder dialog or a dropped file), and an opened save shown as tabs of pages of rows that
// change the game through the edition's save editor engine. The save file changes only when
// the player saves; every write keeps the save as it was under "backups" in the saves folder.
//
// Pages keep no state: a page is its builder over the screen's `EditorSheet`, run again after
// every change. A builder that throws shows its text in red (a script's error or a missing
// menu project as a sentence, its text in the log) and keeps the rows made before the throw.
// Engines that throw while a save opens leave the screen choosing, with what the disc lacks
// or "The save could not be opened with this disc: " and the error (screen_failure). Outside
// bytes come in only through the save documents, the card reader and the Tex1 reader.
//
// KELV_SAVE_EDITOR: "open=<path>" opens that path at construction; other values do nothing.
// Main thread only; the file dialogs answer into a FileWindow that `update` polls.

#include "engine/ui/pointer_input.h"
#include "game/app/screen.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/save/edit_files.h"
#include "game/save/save_codes.h"
#include "game/save/save_document.h"
#include "game/screens/file_window.h"
#include "game/screens/save_editor/editor_popups.h"
#include "game/screens/save_editor/editor_sheet.h"

#include <SDL3/SDL_render.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torv {
class Vfs;
}

namespace kelv {

class App;
class SaveEditorScreen;

using EngineMaker =
    std::function<std::unique_ptr<EditorEngine>(bool forelap, menu::ReadFile reader, menu::RuntimeConfig config)>;
// The engines over the disc's career scripts.
std::unique_ptr<EditorEngine> make_editor_engine(bool forelap, menu::ReadFile reader, menu::RuntimeConfig config);

// What the screen takes from its maker beside the App; every empty part is the program's own.
struct SaveEditorSetup {
    // The edition; empty: the disc's.
    std::optional<bool> forelap;
    // The save-folder product code; empty: the disc's, or without a disc that of the newest
    // full-edition disc of the disc library (none: no saves are listed).
    std::string product_code;
    // The save codes; empty: the database's.
    save::Codes codes;
    EngineMaker make_engine;
    // Appends the rows of a tab's root page; empty: the editor's pages.
    std::function<void(SaveEditorScreen&, int tab)> build_tab;
};

ScreenPtr make_save_editor(App& app, const std::string& card, SaveEditorSetup setup);

// The car picture of one car code, cached until another code is asked for.
class CarPictures {
public:
    CarPictures() = default;
    CarPictures(const CarPictures&) = delete;
    CarPictures& operator=(const CarPictures&) = delete;
    ~CarPictures() { drop(); }

    void draw(App& app, const std::string& code, float x, float y, float width);
    // The same over a renderer and a file system (either may be null: nothing is made).
    void draw(SDL_Renderer* renderer, const torv::Vfs* vfs, const std::string& code, float x, float y, float width);
    const std::string& code() const { return code_; }
    SDL_Texture* texture() const { return texture_; }
    // How many picture files were read, for the cache's tests.
    int reads() const { return reads_; }

private:
    void drop();

    std::string code_;
    SDL_Texture* texture_ = nullptr;
    int reads_ = 0;
};

class SaveEditorScreen final : public Screen, public EditorSheet {
public:
    struct Listed {
        std::string text;
        std::string detail;
        std::string path;
        bool readable = false;
    };

    static constexpr int kVisibleRows = 16;

    SaveEditorScreen(App& app, SaveEditorSetup setup);
    ~SaveEditorScreen() override;

    void update(App& app, double dt) override;
    void render(App& app, torv::Ui& ui) override;
    void on_event(App& app, const SDL_Event& event) override;
    bool takes_dropped_file(const std::string& path) const override;

    // The live engine while a save is open, else null.
    EditorEngine* engine() override;

    // The choosing state.
    void read_list();
    void open_card(const std::string& card);
    void open_path(const std::string& path);
    void open_place(const save::EditPlace& place, const std::string& card);
    void choose_listed();

    // The editing state.
    void open_tab();
    void turn(int d);
    void rebuild();
    void move(int d);
    void activate(Row& row);
    void save();
    void back();
    void close();

    App& app;
    std::string product_code;
    std::string save_dir;
    save::Codes codes;
    torv::HitList hits;
    std::int32_t key_hold = 0;
    CarPictures pictures;
    std::vector<Listed> list;
    std::int32_t list_cursor = 0;
    std::int32_t list_scroll = 0;
    FileWindow file_window{"a save"};
    std::string dropped;
    std::optional<save::SaveDocument> document;
    std::unique_ptr<EditorEngine> editor;
    std::unique_ptr<EditorEngine> forelap_editor;
    std::string title;
    std::int32_t tab = 0;

private:
    void take_path(const std::string& path);
    void update_list(App& app, const torv::MenuInput& input);
    void pointer(App& app);
    void editing_input(App& app, const torv::MenuInput& input);
    void view(Page& page);
    void render_list(App& app, torv::Ui& ui);
    void render_page(App& app, torv::Ui& ui);
    void render_message(torv::Ui& ui);
    void render_popups(App& app, torv::Ui& ui);
    Row* selected_row();
    bool any_popup() const;

    EngineMaker make_engine_;
    std::function<void(SaveEditorScreen&, int)> build_tab_;
};

} // namespace kelv
