/*
 * Makes the rows of the save editor's open page and turns changes to them into edits. The closures
 * of choice and number rows hold the value the row was built with, so after a change they are out
 * of date; `edited` therefore sets `needs_rebuild` as well as marking the save changed. A number
 * row can also open the shared number popup, which ends in the same setter. `push` stores a page's
 * build function without running it.
 */
#include "game/screens/save_editor/editor_sheet.h"

#include <algorithm>
#include <utility>

namespace kelv {

namespace {

const std::vector<std::string> kFullTabs = {"Career", "Garage", "Licenses", "Events",
                                            "Missions", "Prizes", "Records", "Arcade"};
// `build_forelap_tab` compares these names as text, so a change here needs the same change there.
const std::vector<std::string> kForelapTabs = {"Career", "Licenses"};

} // namespace

const std::vector<std::string>& EditorSheet::tabs() const { return forelap_ ? kForelapTabs : kFullTabs; }

void EditorSheet::set_status(std::string text, bool error) {
    status = std::move(text);
    status_is_error = error;
}

void EditorSheet::edited() {
    changed = true;
    needs_rebuild = true;
    set_status("", false);
}

// The returned reference is good only until the next row is added, when the vector may move its
// rows.
Row& EditorSheet::heading(std::string label) {
    Row& r = rows.emplace_back();
    r.kind = RowKind::heading;
    r.label = std::move(label);
    return r;
}

Row& EditorSheet::info(std::string label, std::string value, std::string hint) {
    Row& r = rows.emplace_back();
    r.kind = RowKind::info;
    r.label = std::move(label);
    r.value = std::move(value);
    r.hint = std::move(hint);
    return r;
}

Row& EditorSheet::link(std::string label, std::string value, std::string hint, std::function<void()> open) {
    Row& r = info(std::move(label), std::move(value), std::move(hint));
    r.kind = RowKind::link;
    r.open = std::move(open);
    return r;
}

Row& EditorSheet::choice(std::string label, const std::vector<std::string>& options, int current,
                              std::function<void(int)> set, std::string hint) {
    const int k = static_cast<int>(options.size());
    Row& r = info(std::move(label), current >= 0 && current < k ? options[static_cast<std::size_t>(current)] : "-",
                  std::move(hint));
    r.kind = RowKind::choice;
    r.adjust = [this, k, current, set = std::move(set)](int d) {
        if (k <= 0) return;
        // Steps wrap round: with 4 options, going left from 0 gives (-1 % 4 + 4) % 4 = 3, the
        // added k undoing the negative remainder. With nothing chosen yet, right starts at the
        // first option and left at the last.
        const int next = current < 0 ? (d < 1 ? k - 1 : 0) : ((current + d) % k + k) % k;
        if (next == current) return;
        if (set) set(next);
        edited();
    };
    return r;
}

Row& EditorSheet::number(std::string label, long long current, long long min, long long max, long long step,
                              std::function<void(long long)> set, std::string hint,
                              std::function<std::string(long long)> format) {
    // `label` is copied, not moved, because the popup's closure below still needs it.
    Row& r = info(label, format ? format(current) : with_commas(current), std::move(hint));
    r.kind = RowKind::number;
    const long long s = step > 0 ? step : 1;
    auto shared_set = std::make_shared<std::function<void(long long)>>(std::move(set));
    r.adjust = [this, current, min, max, s, shared_set](int d) {
        // Floor division, so that Left never raises a negative value.
        const __int128 v = current;
        // Steps land on multiples of s: from -7 with a step of 5, q goes from -1 to -2, so right
        // gives -5 and left -10. The wide type keeps a step near the limits of long long from
        // overflowing before the clamp.
        __int128 q = v / s;
        if (v % s != 0 && v < 0) --q;
        __int128 next = d >= 1 ? s * (q + 1) : (v % s == 0 ? s * (q - 1) : s * q);
        next = std::clamp<__int128>(next, min, std::max(min, max));
        if (next == v) return;
        if (*shared_set) (*shared_set)(static_cast<long long>(next));
        edited();
    };
    r.open = [this, label = std::move(label), current, min, max, shared_set] {
        NumberPopup& p = number_popup;
        p.title = label;
        p.min = min;
        p.max = max;
        p.time = false;
        p.typed.clear();
        p.cursor = NumberPopup::kOk;
        p.value = current;
        p.on_done = [this, current, min, max, shared_set](long long v) {
            v = std::clamp(v, min, std::max(min, max));
            // Confirming the same value is not an edit, so it does not mark the save changed.
            if (v == current) return;
            if (*shared_set) (*shared_set)(v);
            edited();
        };
        p.shown = true;
    };
    return r;
}

void EditorSheet::push(std::string page_title, std::function<void()> build) {
    Page page;
    page.title = std::move(page_title);
    page.build = std::move(build);
    pages.push_back(std::move(page));
    needs_rebuild = true;
    set_status("", false);
}

} // namespace kelv
