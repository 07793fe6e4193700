#pragma once

// Pointer and touch rows of screens with their own list layouts: the areas drawn in a render,
// read against the pointer actions of the next update.

#include <SDL3/SDL_rect.h>

#include <vector>

namespace kelv {

class App;

class RowPointer {
public:
    struct Hit {
        int id = 0;
        int row = 0;
        bool picked = false; // a click, not a move
    };

    void clear() { areas_.clear(); }
    // The area (x, y, width, count × row height) of rows first .. first + count − 1 of list `id`.
    void rows(int id, int first, int count, float x, float y, float width, float row_height);
    void place(int id, int index, const SDL_FRect& rect);

    // One hit at most per move or click, searching the areas last added first.
    std::vector<Hit> read(App& app) const;
    // Wheel turns over the list move `focus`; a click sets it. True when a click landed on the
    // row that already had the focus. The focus ends clamped to 0 .. count − 1.
    bool pick(App& app, int id, int& focus, int count) const;
    // The row of list `id` under the mouse, or −1 while the cursor is hidden or the mouse is
    // not over the window.
    int over(App& app, int id) const;

private:
    struct RowArea {
        SDL_FRect rect;
        int id = 0;
        int first = 0;
        int count = 0;
    };
    static int row_at(const RowArea& area, float y);

    std::vector<RowArea> areas_;
};

} // namespace kelv
