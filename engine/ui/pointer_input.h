#pragma once

// Mouse and finger events turned into pointer actions (hover, tap, drag, wheel, secondary
// click), and the hit lists on which screens record what they drew clickable. Positions
// are canvas units: the shell converts events to render coordinates first. Main thread only.

#include "engine/ui/ui.h"

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace torv {

// One pointer event: kind 0 none, 1 down, 2 move, 3 up; pointer 0 is the mouse, a finger
// is its id + 1. Mouse events made from fingers and finger events made from the mouse are none.
struct PointerEvent {
    std::int32_t kind = 0;
    float x = 0, y = 0;
    std::uint64_t pointer = 0;
};
PointerEvent pointer_event(const SDL_Event& event);

// One press from down to up: a move of more than 6 units makes it a drag. Only the first
// pointer down is followed.
struct Gesture {
    enum Result : int { None = 0, Pressed = 1, Tapped = 2, DragBegan = 3, Dragged = 4, DragEnded = 5 };

    bool down = false;
    bool dragging = false;
    std::uint64_t pointer = 0;
    float x = 0, y = 0;
    float start_x = 0, start_y = 0;

    int feed(const SDL_Event& event);
};

class PointerInput {
public:
    struct Action {
        enum Kind : std::uint8_t {
            Hover = 0, Tap = 1, Drag = 2, DragEnd = 3, Wheel = 4, Secondary = 5,
        };
        std::uint8_t kind = Hover;
        float x = 0, y = 0;
        float start_x = 0, start_y = 0; // drags and drag ends
        float amount = 0;               // wheel turns
        bool touch = false;             // taps and drags made by a finger
    };

    Gesture gesture;
    bool from_touch = false;
    std::vector<Action> actions;
    bool hover_known = false;
    float hover_x = 0, hover_y = 0;

    void event(const SDL_Event& event);
    // The actions gathered since the last call.
    std::vector<Action> take_actions();

private:
    void add(const Action& action);
};

// Clickable rectangles of one frame; where they overlap, the one added last wins.
class HitList {
public:
    struct Entry {
        UiRect rect;
        std::int32_t id = 0;
        std::int32_t sub = 0;
    };

    void clear() { entries_.clear(); }
    void add(const UiRect& rect, std::int32_t id, std::int32_t sub = 0);
    std::optional<Entry> at(float x, float y) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// A left press of the mouse or any finger down, with its position.
bool pointer_down(const SDL_Event& event, float& x, float& y);
// A canvas point in the 640 by 448 space of the console menus (a 4:3 area of the canvas
// height, centred; y up); false outside it.
bool ui_to_menu(const Ui& ui, float px, float py, float& x, float& y);

// Lists under a pointer whose mouse events carry the reserved mouse id 0xFFFFFFFD.
class XrList {
public:
    static constexpr SDL_MouseID kMouseId = 0xFFFFFFFDu;

    struct Area {
        std::int32_t id = 0;
        std::int32_t first = 0;
        std::int32_t rows = 0;
        float left = 0, right = 0, top = 0, row_height = 0;
    };
    struct Hit {
        std::int32_t list = -1;
        std::int32_t row = -1;
    };

    std::vector<Area> areas;
    Hit hovered, clicked, pressed;

    Hit at(float x, float y) const;
    void event(const SDL_Event& event);
    // Holds the hit's list at its area's first row, so that the list keeps its scroll.
    void held(Hit hit);
    // The first row a list shows: the held first row while the selection stays in view.
    std::int32_t first(std::int32_t id, std::int32_t selected, std::int32_t visible, std::int32_t fallback);

private:
    Hit held_; // the list and its first row
};

bool xr_hover(const SDL_Event& event, float& x, float& y);

} // namespace torv
