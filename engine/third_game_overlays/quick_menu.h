#pragma once

// The third game's in-race quick menu on the flow menus: a fixed-step update (1/60 s steps, at
// most 8 a call, the rest dropped; a frame time that is not finite counts as 0) that turns the
// controller's events into one Choice, rules that disable root-page items a run does not
// offer, result rows and named texts filled into the pages, and another flow page's page file
// drawn over the root page. Missing or malformed flow and page files log "Quick menu %s: %s"
// and make `load` or `add_page_layout` answer false; a flow without a "root" page fails `load`.
// Without a loaded flow every forwarder answers its neutral value. Runs on the thread that owns
// the SDL renderer; the reader outlives the menu.
//
// Also the race-end rules that go with it: pause exits, result lists and the practice grid.

#include "engine/third_game_menus/menu_controller.h"
#include "engine/third_game_menus/menu_renderer.h"
#include "engine/third_game_menus/menu_scene.h"
#include "engine/third_game_menus/menu_set.h"
#include "engine/third_game_overlays/results_overlay.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
}
namespace torv::text {
class GameFonts;
}

namespace torv::race {

// 1 "qm_start" and "qm_try_again" ... 16 "qm_no"; 0 for any other name.
std::int32_t quick_menu_action(std::string_view name);

struct QuickMenuItems {
    bool replays = false;
    bool extras = false;
    bool no_exit = false;
    bool no_settings = false;
    bool no_free_session = false;

    bool enabled(std::string_view name) const;
    void visit(std::int32_t kind, bool settings_ok, bool free_done);
    void after_run(std::int32_t kind, bool replay_ok, bool extras_ok, bool lock_exit);
};

struct PauseExitRun {
    std::int32_t kind = 0;
    bool finishes = false;
    bool blocked = false;
    std::int32_t count = 0;
    float progress = 0;
};

bool pause_exit_finishes(const PauseExitRun& run);
double exit_finish_overlay_delay(const PauseExitRun& run);

// 0 none, 1 name, 2 time, 3 points; `row` gets the element's row (its number - 1).
std::int32_t quick_menu_column(const menu::Element& element, std::int32_t& row);

enum class ResultList : std::int32_t { rows = 0, blank = 1, alternative = 2 };
std::vector<ResultRow> result_menu_list(ResultList list, bool over, std::span<const ResultRow> rows,
                                        const std::vector<ResultRow>* alternative);

// Times in ms, 359999999 none; entry 0 the player, entry k + 1 the opponent of slot k.
bool practice_regrids(std::span<const std::uint32_t> times);
std::vector<std::int32_t> practice_grid(std::span<const std::uint32_t> times);
void practice_list_times(std::span<ResultRow> rows, std::span<const std::uint32_t> times);

class QuickMenu {
public:
    struct Choice {
        std::string item; // empty: no choice
        std::string page;
        std::string action;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    static constexpr double kStep = 1.0 / 60.0;
    static constexpr int kMaxSteps = 8;

    std::unique_ptr<menu::flow::MenuSet> set;
    std::unique_ptr<menu::flow::MenuController> controller;
    std::unique_ptr<menu::MenuRenderer> renderer;
    std::vector<ResultRow> rows;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::string> label_texts;
    std::string base;
    std::optional<menu::MenuScene> layout;
    std::unique_ptr<menu::MenuRenderer> layout_renderer;
    std::int32_t frames = 0;
    text::GameFonts* fonts = nullptr;
    std::uint16_t held = 0xFFFF;
    double step_time = 0;
    std::vector<std::string> sounds;
    std::shared_ptr<std::optional<QuickMenuItems>> items = std::make_shared<std::optional<QuickMenuItems>>();

    QuickMenu() = default;
    QuickMenu(const QuickMenu&) = delete;
    QuickMenu& operator=(const QuickMenu&) = delete;
    ~QuickMenu();

    // `fonts` may be null; a set with no font loaded counts as none.
    bool load(VfsReadFn read, SDL_Renderer* sdl_renderer, text::GameFonts* game_fonts,
              const std::string& file, const std::string& folder);
    bool load(const Vfs& vfs, SDL_Renderer* sdl_renderer, text::GameFonts* game_fonts, const std::string& file,
              const std::string& folder);
    bool add_page_layout(const Vfs& vfs, SDL_Renderer* sdl_renderer, const std::string& page, const std::string& folder);

    Choice update(std::uint16_t buttons, double frame_time);
    Choice tick(std::uint16_t buttons);
    std::vector<std::string> take_sounds();
    void draw(SDL_Renderer* sdl_renderer, const SDL_FRect& viewport);
    // The controller's draw list with the texts filled in, as `draw` hands it to the renderer.
    std::vector<menu::ElementDraw> draw_requests() const;

    bool tap(float x, float y);
    bool hover(float x, float y);
    void focus(const std::string& name);
    menu::MblItem focused() const;
    std::string page() const;
    bool on_root() const;
    bool busy() const;
    void reopen_root(const std::string& focus_name);
    bool open_page(const std::string& name);
    bool item_enabled(const std::string& name) const;
    std::string link(const std::string& name) const;
    std::string action(const std::string& name) const;
    Choice exit_choice(const std::string& page_name) const;

private:
    const menu::MblItem* open_page_item(const std::string& name) const;
};

} // namespace torv::race
