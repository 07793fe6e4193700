#pragma once

// What the race's drawing keeps between frames: how far it lies between the last two steps,
// the smoothed states it drew, the online race's car labels and the HUD canvas.
//
// Threads: the main thread only.

#include "game/race/screen/race_draw.h"
#include "game/sim/state/simulation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class RaceDrawing {
public:
    float step_fraction() const { return step_fraction_; }
    const std::vector<race::CarState>& photo_cars() const { return photo_cars_; }
    const std::vector<race::CarLabel>& labels() const { return labels_; }
    const std::optional<SDL_FRect>& hud_canvas() const { return hud_canvas_; }
    // Tests and the race screen set these.
    void set_hud_canvas(std::optional<SDL_FRect> value) { hud_canvas_ = std::move(value); }
    std::vector<race::CarState>& edit_photo_cars() { return photo_cars_; }
    void set_step_fraction(float value) { step_fraction_ = value; }

private:
    friend class Race;
    // How far the drawing lies between the last two steps (0 to 1), set by the screen's pacing.
    float step_fraction_ = 1;
    // The smoothed states drawn (by the race view and the photo drawing), and the online race's
    // car labels, kept between frames.
    std::vector<race::CarState> photo_cars_;
    std::vector<race::CarLabel> labels_;
    // The HUD canvas the mirror is placed on; empty: the drawn rectangle.
    std::optional<SDL_FRect> hud_canvas_;
};

} // namespace kelv
