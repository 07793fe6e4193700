#include "engine/ui/pointer_input.h"

#include <utility>

namespace torv {

void PointerInput::event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
        actions_.push_back({Action::Move, e.motion.x, e.motion.y});
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            pressed_ = true;
            press_x_ = e.button.x;
            press_y_ = e.button.y;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (e.button.button == SDL_BUTTON_LEFT && pressed_) {
            pressed_ = false;
            actions_.push_back({Action::Click, e.button.x, e.button.y, press_x_, press_y_});
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
            actions_.push_back({Action::Back, e.button.x, e.button.y});
        }
        break;
    case SDL_EVENT_MOUSE_WHEEL: {
        float amount = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
        actions_.push_back({Action::Wheel, e.wheel.mouse_x, e.wheel.mouse_y, 0, 0, amount});
        break;
    }
    default: break;
    }
}

std::vector<PointerInput::Action> PointerInput::take_actions() { return std::exchange(actions_, {}); }

} // namespace torv
