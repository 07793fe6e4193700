/*
 * Finds the list row under a pointer position. Drawing records areas with rows and place, and
 * read, pick and over compare the pointer with them afterwards. Areas pile up until clear is
 * called, so it belongs before each new drawing, or old rectangles go on catching clicks.
 */
#include "game/app/row_pointer.h"

#include "engine/base/saturate.h"
#include "game/app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelv {

namespace {

using Action = torv::PointerInput::Action;

// The right and bottom edges are left out, so a point on the border of two touching areas belongs
// to one of them.
bool inside(const SDL_FRect& r, float x, float y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

} // namespace

void RowPointer::rows(int id, int first, int count, float x, float y, float width, float row_height) {
    if (count < 1) return;
    areas_.push_back({{x, y, width, static_cast<float>(count) * row_height}, id, first, count});
}

void RowPointer::place(int id, int index, const SDL_FRect& rect) { areas_.push_back({rect, id, index, 1}); }

int RowPointer::row_at(const RowArea& area, float y) {
    const float row_height = area.rect.h / static_cast<float>(area.count);
    // An area at y 50, 60 high with 3 rows, has rows of 20; a pointer at 95 gives 2.25, cut to 2,
    // the third row. The clamp catches rounding at the lower edge, and an area without height
    // answers with its first row.
    const int offset = row_height > 0 ? torv::saturate_cast<int>(std::trunc((y - area.rect.y) / row_height)) : 0;
    return area.first + std::clamp(offset, 0, area.count - 1);
}

std::vector<RowPointer::Hit> RowPointer::read(App& app) const {
    std::vector<Hit> hits;
    for (const Action& action : app.pointer_actions()) {
        if (action.kind != Action::Hover && action.kind != Action::Tap) continue;
        // Backwards, so where areas overlap the one added last gets the hit.
        for (auto area = areas_.rbegin(); area != areas_.rend(); ++area)
            if (inside(area->rect, action.x, action.y)) {
                hits.push_back({area->id, row_at(*area, action.y), action.kind == Action::Tap});
                break;
            }
    }
    return hits;
}

bool RowPointer::pick(App& app, int id, int& focus, int count) const {
    double turns = 0;
    for (const Action& action : app.pointer_actions())
        if (action.kind == Action::Wheel)
            for (const RowArea& area : areas_)
                if (area.id == id && inside(area.rect, action.x, action.y)) {
                    turns += action.amount;
                    break;
                }
    std::int64_t moved = focus;
    // A turn below one half would round to 0; the minimum of 1 lets the smallest turn move the
    // focus. The 64-bit sum cannot overflow before the clamp below.
    if (turns > 0)
        moved -= std::max(torv::saturate_round<int>(turns), 1);
    else if (turns < 0)
        moved += std::max(torv::saturate_round<int>(-turns), 1);
    bool again = false;
    for (const Hit& hit : read(app)) {
        if (hit.id != id || !hit.picked) continue;
        // Compared with moved, which the wheel and earlier clicks may have changed: with the focus
        // on 2, two clicks on row 4 in one update return true.
        again = hit.row == moved;
        moved = hit.row;
    }
    focus = static_cast<int>(std::clamp<std::int64_t>(moved, 0, std::max(count - 1, 0)));
    return again;
}

int RowPointer::over(App& app, int id) const {
    const torv::PointerInput& mouse = app.pointer();
    if (app.cursor_hidden() || !mouse.hover_known) return -1;
    for (const RowArea& area : areas_)
        if (area.id == id && inside(area.rect, mouse.hover_x, mouse.hover_y)) return row_at(area, mouse.hover_y);
    return -1;
}

} // namespace kelv
