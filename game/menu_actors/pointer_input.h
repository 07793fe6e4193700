#pragma once

// The pages' pointer input: the pad-only menus driven by a mouse or a touch screen. Hover,
// tap, drag, wheel and back act in page units over the boxes that the last drawing pass
// recorded, and only through the Runtime's keys, focus moves and navigation sound, so the
// scripts cannot tell them from the pad.
//
// Widgets are held by weak pointer or found again at each event: a widget or page that went
// away in between makes the event do nothing.
//
// Threads: the Runtime's thread.

#include "game/menu_widgets/drawn_box.h"

#include <memory>
#include <vector>

namespace kelv::menu {

class LiveWidget;
class Runtime;

// What lies under a pointer on the top page, and in which role.
struct PointerHit {
    // Scoped: the kind `widget` shares its name with the member.
    enum class Kind : int { none = 0, widget = 1, select_item = 2, list_row = 3, option_row = 4, scroll_arrow = 5 };

    Kind kind = Kind::none;
    std::shared_ptr<LiveWidget> widget; // the widget, item, row, option row or arrow hit
    std::shared_ptr<LiveWidget> list;   // the container the hit acts on, for kinds 2 to 5
    int row = -1;                       // row or item index; the arrow's step for kind 5
};

// The focusable thing of the top page under (x, y); changes nothing.
PointerHit pointer_hit(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y);

// What a drag keeps between its frames.
struct PointerDrag {
    std::weak_ptr<LiveWidget> list; // the list the drag steps
    std::weak_ptr<LiveWidget> pan;  // the "ScrollWindow" it pans when no list was found
    bool started = false;
    float travel = 0; // movement along the list not yet turned into steps
    float last_x = 0;
    float last_y = 0;
};

// Each answers whether it acted.
bool pointer_hover(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y);
bool pointer_tap(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y);
// `amount` is positive away from the user.
bool pointer_wheel(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y, float amount);
bool pointer_drag(Runtime& runtime, const std::vector<DrawnBox>& boxes, PointerDrag& drag, float from_x, float from_y,
                  float x, float y, bool end);
void pointer_back(Runtime& runtime);

} // namespace kelv::menu
