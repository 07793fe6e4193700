#pragma once

// The race results shown over the race picture from the disc's result page
// "menu/<folder>/result1.pmb": a title bar, one bar per finisher sliding in under the one
// above, a closing bar, and rank, car name and time written over the bars with the game
// fonts. A missing or malformed page logs "Results: %s" and leaves the overlay unloaded;
// `draw` then draws nothing. Runs on the thread that owns the SDL renderer.

#include "engine/third_game_menus/menu_renderer.h"
#include "engine/third_game_menus/menu_scene.h"
#include "engine/third_game_menus/championship_points.h"
#include "engine/third_game_overlays/overlay_text.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv {
class Vfs;
}
namespace torv::data {
class CarDatabase;
}
namespace torv::text {
class GameFonts;
}

namespace torv::race {

struct ResultRow {
    std::string name; // game text
    std::string time; // UTF-8
    bool player = false;
    std::int32_t car = -1; // -1 the player, else the opponent's slot
    std::string points;
};

// The car's name (and second name when asked and not blank) through its variant, or `label`.
std::string result_car_name(const data::CarDatabase& cars, const std::string& label, bool with_second_name);
// "Running...", " " and the leader's time, "+N lap(s)" or "+" and the gap; NaN gives blanks.
std::string result_time_text(bool first, bool finished, double time, double leader_time, std::int32_t laps_down);

struct ResultPanelView {
    std::int32_t panel = 0;
    double elapsed = 0;
    double delay = 5;
    float fade = 1;
};

// Panels: 0 race result, 1 points, 2 total points (the last two only with `multi`).
struct ResultPanelFlow {
    bool multi = false;
    std::int32_t panel = 0;
    double panel_start = 0;
    double leave_start = -1;
    double hold = 15;
    double last_time = 0;
    bool counting = false;

    void reset(bool multi_panels);
    // True when the results are over. A step of the clock that is not finite counts as 0.
    bool update(double now, std::int32_t rows, bool count, bool advance);
    ResultPanelView view(double now) const;
};

class ResultsOverlay {
public:
    static constexpr std::size_t kShownRows = 8;

    menu::MenuScene scene;
    bool loaded = false;
    std::unique_ptr<menu::MenuRenderer> renderer;
    bool fonts_installed = false;

    bool load(const Vfs& vfs, SDL_Renderer* sdl_renderer, const std::string& folder);
    // `row_rects`, when given, gets one rectangle per row: the rank box of a shown row, empty otherwise.
    void draw(SDL_Renderer* sdl_renderer, text::GameFonts& fonts, std::span<const ResultRow> rows,
              const ResultPanelView& view, const SDL_FRect& viewport, std::vector<SDL_FRect>* row_rects = nullptr);

    // Row indices shown: the first eight, the player's taking the eighth place when it lies later.
    static std::vector<std::size_t> shown_rows(std::span<const ResultRow> rows);
    // The frame's element requests and row texts (page units); empty when nothing is drawn.
    struct Frame {
        std::vector<menu::ElementDraw> requests;
        std::vector<OverlayText> texts;
        std::vector<std::pair<std::size_t, float>> row_tops; // row index, top edge
        std::vector<float> row_alphas;
    };
    Frame frame(std::span<const ResultRow> rows, const ResultPanelView& view) const;
};

} // namespace torv::race
