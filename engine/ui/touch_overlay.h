#pragma once

// The application's touch-controls object: owns the controls, routes SDL events to them,
// feeds the first player's touch pad and draws them over the whole window.

#include "engine/base/ini.h"
#include "engine/input/input_manager.h"
#include "engine/input/touch_controls.h"
#include "engine/ui/ui.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>

#include <functional>

namespace torv {

// The mapping between the window and the renderer's logical coordinates.
struct WindowSpace {
    bool logical = false;
    int logical_w = 0;
    int logical_h = 0;
    SDL_RendererLogicalPresentation logical_mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    float scale = 1.0f;
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    bool has_screen = false;
    float screen[4] = {0, 0, 0, 0};
    bool has_insets = false;
    float insets[4] = {0, 0, 0, 0};
};

// Draws at (origin_x, origin_y): the offset of logical coordinates in whole-window drawing.
using WholeWindowDrawing = std::function<void(float origin_x, float origin_y)>;

class TouchOverlay {
public:
    TouchControls controls;
    // The window's safe area in window coordinates; width or height 0 means none.
    SDL_FRect safe_rect{0, 0, 0, 0};
    // A touch-made mouse press was taken; its motion and release are taken too.
    bool mouse_captured = false;

    // Reads the [touch] configuration; TORV_TOUCH_SHOW beginning with '1' shows the
    // controls at once.
    void load(const IniDocument& settings);
    // True when the event belongs to the controls and must not reach the screens.
    bool event(const SDL_Event& event);
    // Lays out and fades the controls and hands their pad to the first player's touch pad.
    void update(double dt, TouchLayout layout, bool fades, InputManager& input);
    void render(Ui& ui);
    bool visible() const { return controls.visible(); }

    void draw_whole_window(Ui& ui, TouchControls& fed, const WholeWindowDrawing& draw) const;
    void draw_whole_window(Ui& ui, const WholeWindowDrawing& draw) const;
    // A miniature of the drive layout inside rect.
    void draw_preview(Ui& ui, UiRect rect, bool with_controls) const;
};

WindowSpace window_space(SDL_Renderer* renderer, const SDL_FRect& safe);
// Runs f with the logical presentation off, the clip on the whole output and alpha blending;
// restores all three afterwards.
void with_whole_window(SDL_Renderer* renderer, const WindowSpace& space, const WholeWindowDrawing& f);
void draw_touch_controls(Ui& ui, const TouchControls& controls, float dx, float dy);
void clip_to_whole_window(SDL_Renderer* renderer);

} // namespace torv
