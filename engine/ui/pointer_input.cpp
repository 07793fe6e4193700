/*
 * Turns SDL mouse and finger events into queued actions and finds what lies under a point. An
 * event first updates the hover and touch state, then goes through the gesture, which follows one
 * pointer from down to up and decides between tap and drag; the outcome joins the queue until the
 * owner takes it. Hit lists and row lists are filled by their users and searched by position. The
 * row lists take their own mouse events, told apart by a reserved mouse id, and do not pass
 * through the gesture.
 */
#include "engine/ui/pointer_input.h"

#include <SDL3/SDL_touch.h>

#include <cmath>
#include <utility>

namespace torv {

namespace {

bool is_finger(Uint32 type) {
    return type == SDL_EVENT_FINGER_DOWN || type == SDL_EVENT_FINGER_UP || type == SDL_EVENT_FINGER_MOTION ||
           type == SDL_EVENT_FINGER_CANCELED;
}

} // namespace

PointerEvent pointer_event(const SDL_Event& e) {
    if (is_finger(e.type) && e.tfinger.touchID != SDL_MOUSE_TOUCHID) {
        const std::int32_t kind = e.type == SDL_EVENT_FINGER_DOWN ? 1 : e.type == SDL_EVENT_FINGER_MOTION ? 2 : 3;
        // The added 1 keeps finger id 0 apart from the mouse, which is pointer 0.
        return {kind, e.tfinger.x, e.tfinger.y, static_cast<std::uint64_t>(e.tfinger.fingerID) + 1};
    }
    if ((e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) &&
        e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
        return {e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ? 1 : 3, e.button.x, e.button.y, 0};
    if (e.type == SDL_EVENT_MOUSE_MOTION && e.motion.which != SDL_TOUCH_MOUSEID)
        return {2, e.motion.x, e.motion.y, 0};
    return {};
}

int Gesture::feed(const SDL_Event& event) {
    const PointerEvent p = pointer_event(event);
    switch (p.kind) {
    case 1:
        // A second finger or button cannot take over a running press; its moves and release then
        // fail the pointer comparison below.
        if (down) return None;
        down = true;
        dragging = false;
        pointer = p.pointer;
        x = start_x = p.x;
        y = start_y = p.y;
        return Pressed;
    case 3: {
        if (!down || p.pointer != pointer) return None;
        x = p.x;
        y = p.y;
        // Saved first, because the next line clears both flags for the coming press.
        const bool was_dragging = dragging;
        down = dragging = false;
        return was_dragging ? DragEnded : Tapped;
    }
    case 2:
        if (!down || p.pointer != pointer) return None;
        x = p.x;
        y = p.y;
        if (dragging) return Dragged;
        // Measured from the press point, not the last position, so slow movement adds up: an
        // offset of (3, 4) is 5 units and may still be a tap, (6, 6) is about 8.5 and drags. A
        // drag stays one even if it returns to its start.
        if (std::hypot(x - start_x, y - start_y) > 6.0f) {
            dragging = true;
            return DragBegan;
        }
        return None;
    default: return None;
    }
}

// Consecutive hovers or drags collapse into the newest, so a burst of motion costs one action.
// Only the last entry is compared, which keeps their order relative to taps and wheel turns.
void PointerInput::add(const Action& action) {
    if ((action.kind == Action::Hover || action.kind == Action::Drag) && !actions.empty() &&
        actions.back().kind == action.kind) {
        actions.back() = action;
        return;
    }
    actions.push_back(action);
}

// The switch runs before the gesture is fed, so its tests of gesture.down see the state before
// this event. That way only the pointer that starts a press decides from_touch, and a second one
// leaves it alone.
void PointerInput::event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        hover_known = true;
        hover_x = e.motion.x;
        hover_y = e.motion.y;
        if (e.motion.state == 0 && !gesture.down) add({Action::Hover, e.motion.x, e.motion.y});
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        if (e.button.button == SDL_BUTTON_RIGHT) add({Action::Secondary, e.button.x, e.button.y});
        if (e.button.button == SDL_BUTTON_LEFT && !gesture.down) from_touch = false;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        if (e.wheel.y != 0) {
            Action a{Action::Wheel, e.wheel.mouse_x, e.wheel.mouse_y};
            a.amount = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            add(a);
        }
        break;
    case SDL_EVENT_FINGER_DOWN:
        if (e.tfinger.touchID == SDL_MOUSE_TOUCHID) break;
        hover_known = false;
        if (!gesture.down) from_touch = true;
        break;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: hover_known = false; break;
    default: break;
    }
    const int result = gesture.feed(e);
    Action a;
    a.x = gesture.x;
    a.y = gesture.y;
    a.start_x = gesture.start_x;
    a.start_y = gesture.start_y;
    a.touch = from_touch;
    switch (result) {
    case Gesture::DragBegan:
    case Gesture::Dragged:
        a.kind = Action::Drag;
        add(a);
        break;
    case Gesture::DragEnded:
        a.kind = Action::DragEnd;
        add(a);
        break;
    case Gesture::Tapped:
        a.kind = Action::Tap;
        a.start_x = a.start_y = 0;
        add(a);
        break;
    default: break;
    }
}

std::vector<PointerInput::Action> PointerInput::take_actions() { return std::exchange(actions, {}); }

void HitList::add(const UiRect& rect, std::int32_t id, std::int32_t sub) { entries_.push_back({rect, id, sub}); }

std::optional<HitList::Entry> HitList::at(float x, float y) const {
    // Searched backwards, so what was added last is found first.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->rect.contains(x, y)) return *it;
    return std::nullopt;
}

bool pointer_down(const SDL_Event& e, float& x, float& y) {
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
        x = e.button.x;
        y = e.button.y;
        return true;
    }
    if (e.type == SDL_EVENT_FINGER_DOWN) {
        x = e.tfinger.x;
        y = e.tfinger.y;
        return true;
    }
    return false;
}

// On a 1920 by 1080 canvas the area is 1440 wide and starts at 240, so (960, 540) becomes (320,
// 224). The right and bottom edges are outside. A zero height leaves an empty area and returns
// before the divisions.
bool ui_to_menu(const Ui& ui, float px, float py, float& x, float& y) {
    const float w = ui.height * 4.0f / 3.0f;
    const float left = (ui.width - w) / 2.0f;
    if (!(px >= left && px < left + w && py >= 0 && py < ui.height)) return false;
    x = (px - left) * 640.0f / w;
    y = 448.0f - py * 448.0f / ui.height;
    return true;
}

XrList::Hit XrList::at(float x, float y) const {
    for (const Area& a : areas) {
        if (!(a.left <= x && x < a.right && y >= a.top) || !(a.row_height > 0)) continue;
        // With top 100, rows 20 high and first 5, a y of 145 gives 2, hence row 7. The quotient is
        // compared with the row count before the cast, so a distant point cannot overflow the
        // integer.
        const double r = std::trunc((static_cast<double>(y) - a.top) / a.row_height);
        if (r < a.rows) return {a.id, a.first + static_cast<std::int32_t>(r)};
    }
    return {};
}

void XrList::event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
        if (e.motion.which == kMouseId && e.motion.state == 0) {
            const Hit h = at(e.motion.x, e.motion.y);
            // Leaving the rows keeps the last hovered one.
            if (h.row >= 0) hovered = h;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (e.button.which == kMouseId && e.button.button == SDL_BUTTON_LEFT) pressed = at(e.button.x, e.button.y);
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (e.button.which == kMouseId && e.button.button == SDL_BUTTON_LEFT) {
            const Hit h = at(e.button.x, e.button.y);
            // The row test matters: a press and a release that both miss hold equal -1 values and
            // would otherwise count as a click.
            if (h.row >= 0 && h.list == pressed.list && h.row == pressed.row) clicked = h;
            pressed = {};
        }
        break;
    default: break;
    }
}

void XrList::held(Hit hit) {
    if (hit.row < 0) return;
    for (const Area& a : areas) {
        if (a.id == hit.list) {
            // Stores the area's first row, not the row hit. One list is held at a time, so this
            // replaces an earlier hold.
            held_ = {hit.list, a.first};
            return;
        }
    }
}

std::int32_t XrList::first(std::int32_t id, std::int32_t selected, std::int32_t visible, std::int32_t fallback) {
    // An empty hold has list -1, which a negative id would match.
    if (held_.list != id || id < 0) return fallback;
    // Held at row 10 with 8 visible, selections 10 to 17 keep the scroll; 18 drops the hold for
    // good and returns the fallback.
    if (selected >= held_.row && selected < held_.row + visible) return held_.row;
    held_ = {};
    return fallback;
}

bool xr_hover(const SDL_Event& e, float& x, float& y) {
    if (e.type != SDL_EVENT_MOUSE_MOTION || e.motion.which != XrList::kMouseId || e.motion.state != 0) return false;
    x = e.motion.x;
    y = e.motion.y;
    return true;
}

} // namespace torv
