/*
 * Keeps a scrolling list of settings rows and turns input into calls of the rows' functions.
 * Builders such as choice and slider add rows whose functions remember the value they were built
 * with, so the owner rebuilds the rows after a change. update settles the focus, then handles the
 * pad and, if no pad action ended the frame, the pointer. The pointer is tested against the boxes
 * that the last render stored, and render also sets how many rows are visible, which the scrolling
 * relies on.
 */
#include "game/screens/page_rows.h"

#include "engine/base/saturate.h"
#include "game/app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kelv {

namespace {

using Action = torv::PointerInput::Action;
namespace colors = torv::colors;

// Clamps without std::clamp's demand that low <= high.
float clamp_to(float v, float low, float high) { return std::min(std::max(v, low), high); }

// Whole steps of `step` (the rounding of `sum` fused into one), or the value itself for a
// step that cannot round.
float round_to_step(float sum, float step) { return step * std::round(sum / step); }

// False for a zero, negative, infinite or NaN step; the value is then left unrounded, as dividing
// by such a step would spoil it.
bool steps(float step) { return std::isfinite(step) && step > 0; }

// A row function called from a copy: the owner may rebuild the rows while it runs.
template <class F, class... Args>
void call(const F& function, Args... args) {
    // A row without this function ignores the input.
    if (!function) return;
    F copy = function;
    copy(args...);
}

} // namespace

PageRow& PageRows::heading(std::string text) {
    PageRow& row = rows.emplace_back();
    row.kind = PageRow::Kind::Heading;
    row.label = std::move(text);
    return row;
}

PageRow& PageRows::info(std::string label, std::string text) {
    PageRow& row = rows.emplace_back();
    row.kind = PageRow::Kind::Info;
    row.label = std::move(label);
    row.value = std::move(text);
    return row;
}

PageRow& PageRows::action(std::string label, std::string value, std::string cross_hint,
                          std::function<void()> on_cross) {
    PageRow& row = rows.emplace_back();
    row.kind = PageRow::Kind::Action;
    row.label = std::move(label);
    row.value = std::move(value);
    row.cross_hint = std::move(cross_hint);
    row.on_cross = std::move(on_cross);
    return row;
}

// The row stores the count and the index, not the texts. Each step is reckoned from the index
// given here, so the rows must be rebuilt after `set` for the next step to go on from the new
// choice.
PageRow& PageRows::choice(std::string label, const std::vector<std::string>& choices, std::size_t index,
                          std::function<void(std::size_t)> set) {
    const std::size_t n = choices.size();
    // An index past the end shows the last choice; an empty list shows no value.
    index = n == 0 ? 0 : std::min(index, n - 1);
    PageRow& row = rows.emplace_back();
    row.kind = PageRow::Kind::Choice;
    row.label = std::move(label);
    if (n > 0) row.value = choices[index];
    row.step = [n, index, set = std::move(set)](int step) {
        // With fewer than two choices there is nothing to change to.
        if (n < 2 || !set) return;
        const auto size = static_cast<std::int64_t>(n);
        // Wraps at both ends. C++ remainders keep the sign, so the size is added once more: from
        // index 0 of 3, step -1 gives -1, then 2.
        const std::int64_t next = ((static_cast<std::int64_t>(index) + step) % size + size) % size;
        set(static_cast<std::size_t>(next));
    };
    return row;
}

// A choice over texts that reports the key belonging to the chosen text. The function owns copies
// of the keys, so `pairs` may go away after the call.
PageRow& PageRows::pick(std::string label, const std::vector<std::pair<std::string, std::string>>& pairs,
                        const std::string& key, std::function<void(const std::string&)> set) {
    std::vector<std::string> keys, texts;
    keys.reserve(pairs.size());
    texts.reserve(pairs.size());
    std::size_t index = 0;
    for (const auto& [k, text] : pairs) {
        // An unknown key leaves the first entry selected; of equal keys the last one counts.
        if (k == key) index = keys.size();
        keys.push_back(k);
        texts.push_back(text);
    }
    return choice(std::move(label), texts, index, [keys = std::move(keys), set = std::move(set)](std::size_t i) {
        if (set && i < keys.size()) set(keys[i]);
    });
}

// Both functions start from the `value` given here, so the rows are rebuilt for the slider to move
// on. The pad moves it by steps, the pointer to a fraction of the range.
PageRow& PageRows::slider(std::string label, float value, float minimum, float maximum, float step,
                          const std::function<std::string(float)>& format, std::function<void(float)> set) {
    std::string shown = format(value); // throws without a formatter, before any row is added
    PageRow& row = rows.emplace_back();
    row.kind = PageRow::Kind::Slider;
    row.label = std::move(label);
    row.value = std::move(shown);
    // An empty or reversed range keeps the row's default fraction and avoids a division by zero.
    if (maximum > minimum) {
        const float f = (value - minimum) / (maximum - minimum);
        // Clamping alone would let a NaN through to the drawing.
        row.fraction = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    }
    // step and drag share one setter through the pointer, and so do the copies that call makes.
    auto setter = std::make_shared<std::function<void(float)>>(std::move(set));
    row.step = [=](int k) {
        if (!*setter) return;
        float v = value;
        // Lands on whole multiples of the step, even from a value between them: 0.3 with step 0.25
        // goes up to 0.5, not 0.55. The limits are applied after the rounding, so they can be
        // reached even if they are no multiple.
        if (steps(step)) v = round_to_step(std::fma(static_cast<float>(k), step, value), step);
        (*setter)(clamp_to(v, minimum, maximum));
    };
    row.drag = [=](float f) {
        if (!*setter) return;
        f = clamp_to(f, 0.0f, 1.0f);
        // The position along the range: 0.25 of 0 to 8 is 2.
        const float along = std::fma(maximum - minimum, f, minimum);
        const float v = clamp_to(steps(step) ? round_to_step(along, step) : along, minimum, maximum);
        // A drag reports many positions that round to the same step; those equal to the row's
        // value are not passed on.
        if (v != value) (*setter)(v);
    };
    return row;
}

// The largest first row that still fills the view: 18 for 30 rows with 12 visible, 0 if all fit.
int PageRows::max_top() const { return std::max(count() - visible, 0); }

// Repairs the focus after the rows have changed. It keeps a valid one, else takes the next
// selectable row below, then the nearest above; with none it is -1 and the result false.
bool PageRows::settle_focus() {
    focus = std::min(focus, count() - 1);
    if (selectable(focus)) return true;
    const int start = std::max(focus, 0);
    focus = -1;
    for (int i = start; i < count(); ++i)
        if (selectable(i)) {
            focus = i;
            return true;
        }
    for (int i = start - 1; i >= 0; --i)
        if (selectable(i)) {
            focus = i;
            return true;
        }
    return false;
}

// The first flag of the result tells that a row acted, the second that Up was pressed with no
// selectable row above. At most one pad action is handled in a frame, and after a row's function
// has run the method returns, since the rows may have been rebuilt.
PageRows::Result PageRows::update(App& app) {
    const torv::MenuInput& input = app.menu_input();
    const int d = input.vertical();
    if (!settle_focus()) return {false, d < 0};

    if (d != 0) {
        const int before = focus;
        // Skips headings and other rows that can't be selected. If there is none further on, the
        // focus stays.
        for (int i = focus + d; i >= 0 && i < count(); i += d)
            if (selectable(i)) {
                focus = i;
                break;
            }
        // Scrolls just far enough to show the focus: with 10 visible from row 0, a focus of 12
        // makes row 3 the first. The sum is taken in 64 bits so it can't overflow.
        if (focus < top)
            top = focus;
        else if (static_cast<std::int64_t>(focus) >= static_cast<std::int64_t>(top) + visible)
            top = focus - visible + 1;
        top = std::clamp(top, 0, max_top());
        bool above = false;
        for (int i = 0; i < focus && !above; ++i) above = selectable(i);
        // On the first selectable row the list goes right to its top, so that headings above it
        // come into view; the focus could not reach them.
        if (!above) top = 0;
        if (d < 0 && focus == before) return {false, true};
        return pointer(app);
    }

    // This reference may dangle once one of the row's functions has run, so each branch returns
    // right after its call.
    PageRow& row = rows[static_cast<std::size_t>(focus)];
    const int h = input.horizontal();
    if (row.step && h != 0) {
        call(row.step, h);
        return {true, false};
    }
    if (input.pressed & torv::pad_bit(torv::PadButton::Cross)) {
        // Cross prefers the row's own action; a row that only has steps takes one step forward.
        if (row.on_cross) {
            call(row.on_cross);
            return {true, false};
        }
        if (row.step) {
            call(row.step, 1);
            return {true, false};
        }
    } else if ((input.pressed & torv::pad_bit(torv::PadButton::Square)) && row.on_square) {
        call(row.on_square);
        return {true, false};
    }
    return pointer(app);
}

// Works on the boxes of the last render. The rows may be fewer by now, so each index is checked
// against count() before use.
PageRows::Result PageRows::pointer(App& app) {
    bool acted = false;
    for (const Action& a : app.pointer_actions()) {
        switch (a.kind) {
        case Action::Hover:
        case Action::Tap: {
            const auto hit = std::find_if(hits.begin(), hits.end(), [&](const RowHit& h) {
                return h.index < count() && h.row.contains(a.x, a.y) && selectable(h.index);
            });
            if (hit == hits.end()) break;
            focus = hit->index;
            // A tap ends the loop, as its function may have rebuilt the rows. Hovering only moves
            // the focus.
            if (a.kind == Action::Tap) return click(static_cast<int>(hit - hits.begin()), a.x, a.y, acted);
            break;
        }
        case Action::Drag:
            // A drag belongs to the slider it started on, with 8 units of tolerance at both ends
            // of the track. drag_row holds on to it, so the pointer may leave the row while
            // dragging.
            if (drag_row < 0)
                for (const RowHit& h : hits) {
                    if (h.index >= count() || !rows[static_cast<std::size_t>(h.index)].drag || h.track.w <= 0) continue;
                    if (a.start_x >= h.track.x - 8 && a.start_x < h.track.x + h.track.w + 8 && a.start_y >= h.row.y &&
                        a.start_y < h.row.y + h.row.h) {
                        focus = drag_row = h.index;
                        break;
                    }
                }
            if (drag_row >= 0 && drag_row < count()) {
                // The track is looked up again, since a render may have moved it. Positions beyond
                // the track give fractions outside 0 to 1, which the slider's function clamps.
                for (const RowHit& h : hits)
                    if (h.index == drag_row && drag_row < count() && h.track.w > 0)
                        call(rows[static_cast<std::size_t>(drag_row)].drag, (a.x - h.track.x) / h.track.w);
                return {true, false};
            }
            break;
        case Action::DragEnd: drag_row = -1; break;
        case Action::Wheel:
            if (area.contains(a.x, a.y)) {
                const double amount = a.amount;
                // A small wheel movement still scrolls a full row: 0.2 counts as 1, -0.3 as -1,
                // and 2.6 is rounded to 3. Positive amounts scroll up.
                const double s = amount > 1 ? amount : amount > 0 ? 1 : amount < -1 ? amount : -1;
                const double moved = static_cast<double>(top) - std::round(s);
                // Clamped as a double first, so a huge amount can't overflow the int. The focus
                // stays where it is, even out of view.
                top = torv::saturate_cast<int>(std::clamp(moved, 0.0, static_cast<double>(max_top())));
            }
            break;
        default: break;
        }
    }
    return {acted, false};
}

PageRows::Result PageRows::click(int hit_index, float x, float y, bool acted) {
    // A copy, so that it stays valid if the hits change while a row's function runs.
    const RowHit hit = hits[static_cast<std::size_t>(hit_index)];
    const PageRow& row = rows[static_cast<std::size_t>(hit.index)];
    // On a slider only the track sets a value; a tap on its label just gives it the focus.
    if (row.drag) {
        if (hit.track.w > 0 && x >= hit.track.x - 8 && x < hit.track.x + hit.track.w + 8) {
            call(row.drag, (x - hit.track.x) / hit.track.w);
            acted = true;
        }
        return {acted, false};
    }
    // The boxes of the two arrows go first. Elsewhere on the row a tap does what Cross does: the
    // row's own action, or else a step forward.
    if (row.step) {
        if (hit.left.contains(x, y))
            call(row.step, -1);
        else if (hit.right.contains(x, y))
            call(row.step, 1);
        else if (row.on_cross)
            call(row.on_cross);
        else
            call(row.step, 1);
        return {true, false};
    }
    if (row.on_cross) {
        call(row.on_cross);
        return {true, false};
    }
    return {acted, false};
}

// Stores area, visible and hits for the next update, so it must run before the pointer can reach a
// row.
void PageRows::render(torv::Ui& ui, const torv::UiRect& rect, bool show_focus) {
    area = rect;
    // Only whole rows are shown, but at least one, however low the rectangle.
    visible = std::max(torv::saturate_cast<int>(std::trunc(rect.h / kRowPitch)), 1);
    hits.clear();
    // The rows or the height may have changed since the last scrolling, so the first row is
    // brought back into range.
    top = top < 0 ? 0 : std::min(top, max_top());
    const int end = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(top) + visible, count()));
    for (int i = top; i < end; ++i) {
        const PageRow& row = rows[static_cast<std::size_t>(i)];
        const float y = rect.y + static_cast<float>(i - top) * kRowPitch;
        // Headings store no box, so the pointer passes over them.
        if (row.kind == PageRow::Kind::Heading) {
            ui.text(rect.x + 2, y + 4, row.label, colors::kAccent);
            continue;
        }
        const float x = rect.x, w = rect.w - 6, r = x + w - 8;
        const bool focused = show_focus && i == focus;
        const bool info = row.kind == PageRow::Kind::Info;
        if (!info) ui.fill_round(x, y, w, kRowHeight, 3, focused ? colors::kHighlight : colors::kPanel);
        const torv::Color base = focused || (info && !row.value.empty()) ? colors::kText : colors::kDim;
        // Only the focused choice shows arrows; for other rows the arrow boxes stay empty and a
        // tap falls through to the rest of the row.
        const bool arrows = focused && row.enabled && row.kind == PageRow::Kind::Choice;
        RowHit hit;
        hit.row = {x, y, w, kRowHeight};
        hit.index = i;
        float value_right = r;
        if (arrows) {
            ui.text_right(r, y + 3, ">", colors::kAccent);
            // Wider than the sign itself and reaching to the row's right edge, which makes it
            // easier to hit.
            hit.right = {r - 12, y, 20, kRowHeight};
            value_right = r - 10;
        }
        const float label_width = torv::Ui::text_width(row.label, 1);
        // What the label leaves for the value, at least 40: in a row 300 wide a label of 100
        // leaves 158.
        float budget = std::max(r - x - 10 - label_width - 24, 40.0f);
        if (row.kind == PageRow::Kind::Slider) {
            ui.slider(r - 120, y + 7.5f, 120, row.fraction, focused, row.enabled);
            // As high as the row, so the thin bar needn't be hit exactly.
            hit.track = {r - 120, y, 120, kRowHeight};
            value_right = r - 132;
            budget = std::max(budget - 132, 40.0f);
        }
        const std::string shown = torv::Ui::elide(row.value, budget);
        ui.text_right(value_right, y + 3, shown, row.warn ? colors::kBad : row.enabled ? base : colors::kDim);
        const float value_left = value_right - torv::Ui::text_width(shown, 1);
        // The left end of what is drawn on the right, arrow included; the tag must stay before it.
        float boundary = value_left;
        if (arrows) {
            ui.text_right(value_left - 5, y + 3, "<", colors::kAccent);
            hit.left = {value_left - 18, y, 18, kRowHeight};
            boundary = value_left - 16;
        }
        // A warning without a value is told by its label.
        const bool warn_label = row.warn && row.value.empty();
        ui.text(x + 10, y + 3, row.label, warn_label ? colors::kBad : row.enabled ? base : colors::kDim);
        if (!row.tag.empty()) {
            // Sits close to the value but never runs into the label: if room is short, the label's
            // end wins.
            const float tag_x = std::max(x + 20 + label_width, boundary - 14 - torv::Ui::text_width(row.tag, 1) - 6);
            ui.tag(tag_x, y + 3, row.tag, colors::kAccent);
        }
        hits.push_back(hit);
    }
    ui.scrollbar(rect, static_cast<float>(count()) * kRowPitch, static_cast<float>(top) * kRowPitch);
}

// Names only what the focused row can do, such as "{Left/Right}: change  {Cross}: Open". An action
// without a hint text still works but isn't mentioned.
std::string PageRows::hint() const {
    if (focus < 0 || focus >= count()) return {};
    const PageRow& row = rows[static_cast<std::size_t>(focus)];
    std::string line;
    const auto add = [&line](std::string_view prompt, std::string_view verb) {
        if (!line.empty()) line += "  ";
        line += prompt;
        line += verb;
    };
    if (row.step) add(row.drag ? "{Left/Right}: adjust" : "{Left/Right}: change", {});
    if (row.on_cross && !row.cross_hint.empty()) add("{Cross}: ", row.cross_hint);
    if (row.on_square && !row.square_hint.empty()) add("{Square}: ", row.square_hint);
    return line;
}

} // namespace kelv
