#pragma once

// The list of rows every native page is made of: headings, information, action, choice and
// slider rows with pad focus, scrolling, pointer hover, click, drag and wheel, and the hint
// line of the focused row. Immediate-mode: the owner clears `rows` and adds them again from
// its own state whenever that state may have changed; focus, scroll and drag state stay in
// PageRows. Pointer input of an update is tested against the hits of the previous render.
// Row functions run inside update: one that would change the rows should leave a pending
// change for the owner to make afterwards. Main thread only.

#include "engine/ui/ui.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class App;

struct PageRow {
    enum class Kind : std::int32_t { Action = 0, Choice = 1, Slider = 2, Info = 3, Heading = 4 };

    Kind kind = Kind::Action;
    std::string label;
    std::string value; // drawn right-aligned
    bool enabled = true;
    bool warn = false; // the value in kBad; the label instead when there is no value
    std::string tag;   // a short word in a box between label and value
    float fraction = 0; // a slider's knob, 0 to 1
    std::function<void(int)> step;      // Left/Right of choice and slider rows
    std::function<void(float)> drag;    // a slider's track fraction
    std::function<void()> on_cross;     // Cross or a click
    std::function<void()> on_square;    // Square; only owners set it
    std::string cross_hint, square_hint; // the verbs of the hint line

    PageRow() = default;
    PageRow(PageRow&&) = default;
    PageRow& operator=(PageRow&&) = default;
    PageRow(const PageRow&) = delete;
    PageRow& operator=(const PageRow&) = delete;

    // Neither information nor heading, and enabled.
    bool selectable() const { return enabled && kind != Kind::Info && kind != Kind::Heading; }
};

// One drawn row that is not a heading; zero-sized parts where the row has none.
struct RowHit {
    torv::UiRect row, left, right, track;
    int index = 0;
};

class PageRows {
public:
    // What an update did: a row acted, or Up was pressed with no selectable row above.
    struct Result {
        bool acted = false;
        bool up_at_top = false;
    };

    static constexpr float kRowPitch = 17;
    static constexpr float kRowHeight = 15;

    std::vector<PageRow> rows;
    int focus = -1; // the focused row, -1 for none
    int top = 0;    // the first row shown
    std::vector<RowHit> hits; // written by render
    torv::UiRect area;        // of the last render
    int visible = 1;          // rows that fit `area`
    int drag_row = -1;        // the slider being dragged

    // Each adds one row and returns it, for the owner to set enabled, warn, tag, on_square
    // and square_hint. The references are good until the next row is added.
    PageRow& heading(std::string text);
    PageRow& info(std::string label, std::string text);
    PageRow& action(std::string label, std::string value, std::string cross_hint, std::function<void()> on_cross);
    // Left/Right wrap around the choices; `set` gets the new index. One choice ignores them.
    PageRow& choice(std::string label, const std::vector<std::string>& choices, std::size_t index,
                    std::function<void(std::size_t)> set);
    // A choice over the texts of (key, text) pairs; `set` gets the key chosen.
    PageRow& pick(std::string label, const std::vector<std::pair<std::string, std::string>>& pairs,
                  const std::string& key, std::function<void(const std::string&)> set);
    // Left/Right move by `step`, rounded to whole steps and clamped; a step of 0, below 0 or not
    // finite leaves the value as it is and a drag takes the track's value unrounded. Throws
    // std::bad_function_call without a formatter, adding no row.
    PageRow& slider(std::string label, float value, float minimum, float maximum, float step,
                    const std::function<std::string(float)>& format, std::function<void(float)> set);

    Result update(App& app);
    void render(torv::Ui& ui, const torv::UiRect& rect, bool show_focus);
    // "{Left/Right}: adjust" or "change", "{Cross}: " and "{Square}: " with their verbs,
    // joined by two spaces; empty without a focused row.
    std::string hint() const;

private:
    bool selectable(int i) const { return i >= 0 && i < count() && rows[static_cast<std::size_t>(i)].selectable(); }
    int count() const { return static_cast<int>(rows.size()); }
    int max_top() const;
    // Clamps the focus and moves it off rows that cannot take it; false when none can.
    bool settle_focus();
    Result pointer(App& app);
    Result click(int index, float x, float y, bool acted);
};

} // namespace kelv
