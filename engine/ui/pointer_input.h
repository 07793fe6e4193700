#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <vector>

namespace torv {

// Turns mouse and touch events into pointer actions, gathered until the App takes them.
class PointerInput {
public:
    struct Action {
        enum Kind : std::uint8_t { Move = 0, Click = 1, Drag = 2, DragEnd = 3, Wheel = 4, Back = 5 };
        std::uint8_t kind = Move;
        float x = 0, y = 0;
        float start_x = 0, start_y = 0;
        float wheel = 0;
        bool from_touch = false;
    };

    // One event, in render coordinates.
    void event(const SDL_Event& event);
    // The actions gathered since the last call.
    std::vector<Action> take_actions();

private:
    std::vector<Action> actions_;
    bool pressed_ = false;
    float press_x_ = 0, press_y_ = 0;
};

} // namespace torv
