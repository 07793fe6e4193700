#pragma once

#include <SDL3/SDL_events.h>

#include <memory>
#include <string>

#include "engine/ui/touch_overlay.h"

namespace torv {
class Ui;
} // namespace torv

namespace kelv::net {
struct PresenceText;
}

namespace kelv {

class App;

// A full-window screen of the App's stack. Only the top screen is updated, drawn and given
// events; every answer after on_event has a default.
class Screen {
public:
    virtual ~Screen() = default;
    virtual void update(App& app, double dt) = 0;
    virtual void render(App& app, torv::Ui& ui) = 0;
    virtual void on_event(App& app, const SDL_Event& event) {}
    // Draws the game's picture in the chosen aspect rather than the native layout.
    virtual bool follows_aspect() const { return false; }
    virtual bool view_fills_narrow() const { return false; }
    virtual bool touch_top_row() const { return false; }
    virtual bool menu_input_any_device() const { return false; }
    virtual bool takes_dropped_file(const std::string& path) const { return false; }
    virtual bool update_prompts() const { return false; }
    virtual bool presence(App& app, net::PresenceText& text) { return false; }
    virtual torv::TouchLayout touch_layout() const { return torv::TouchLayout::None; }
    virtual bool touch_fades() const { return false; }
    virtual bool back_is_start() const { return false; }
};

using ScreenPtr = std::unique_ptr<Screen>;

} // namespace kelv
