// Focus candidates of a page with their navigation regions and scroll clipping, the first
// focus of a page, the page's focus after its tree changed, and a scale bar gaining focus.

#include "engine/base/saturate.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelv::menu {

// Decides from the widget's own properties and state alone; hidden ancestors are not looked at
// here. The find is needed because number() gives 0 for an absent "visible", which would otherwise
// hide every widget without that property.
bool condition_holds(const LiveWidget& widget) {
    if (const Property* v = widget.widget.find("visible"); v && widget.widget.number("visible") == 0) return false;
    const auto condition = torv::saturate_cast<std::int32_t>(widget.widget.number("visible_condition"));
    const auto compare = torv::saturate_cast<std::int32_t>(widget.widget.number("visible_compare"));
    if (condition == 0 && compare == 0) return true; // shows whatever the state
    // A face is judged by the state of its direct parent; without a parent its own state counts.
    std::uint32_t s = widget.state;
    if (is_face(widget))
        if (const LiveWidget* p = widget.parent_widget()) s = p->state;
    return state_shows(s, condition, compare);
}

// The overlap of the two rectangles, or a zero-size rectangle at the nearest point of `bounds`
// when they do not overlap; merely touching edges count as no overlap. For x 700, width 50 against
// bounds 0..640, x0 is 700 and x1 is 640, so the result sits at x 640 with width 0. Callers test
// for the zero size to see that nothing is left.
Rect focus_cut(const Rect& rect, const Rect& bounds) {
    const float x0 = std::max(rect.x, bounds.x), x1 = std::min(rect.x + rect.width, bounds.x + bounds.width);
    const float y0 = std::max(rect.y, bounds.y), y1 = std::min(rect.y + rect.height, bounds.y + bounds.height);
    if (x0 < x1 && y0 < y1) return Rect{x0, y0, x1 - x0, y1 - y0};
    // std::clamp needs ordered bounds and no NaN; this form takes any.
    const auto into = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    return Rect{into(rect.x, bounds.x, std::max(bounds.x, bounds.x + bounds.width)),
                into(rect.y, bounds.y, std::max(bounds.y, bounds.y + bounds.height)), 0, 0};
}

namespace {

// A decimal number at the start of the text, 0 otherwise ("inf" and "nan" are none).
float float_text(const std::string& text) {
    std::string_view s = text;
    // std::from_chars takes no leading plus, so one is skipped. On text without a number, or with
    // one out of range, it leaves f untouched, which gives the 0.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    float f = 0;
    std::from_chars(s.data(), s.data() + s.size(), f);
    return std::isfinite(f) ? f : 0.0f;
}

// A region needs four values, read as left, top, right and bottom; a property with fewer is
// treated like an absent one.
const Property* usable(const Property* p) { return p && p->values.size() >= 4 ? p : nullptr; }

const Property* usable_region(const LiveWidget& widget, const char* name) { return usable(widget.widget.find(name)); }

// The region of a usable property mapped onto `screen`.
Rect region_of(const LiveWidget& widget, const Rect& screen, const Property* p) {
    if (!p) return screen;
    const float left = float_text(p->values[0]), top = float_text(p->values[1]);
    const float right = float_text(p->values[2]), bottom = float_text(p->values[3]);
    // The four values are in units of the widget's own geometry. Where that has no positive size,
    // the screen size stands in, and the values then count as plain offsets from the screen
    // corner.
    float gw = screen.width, gh = screen.height;
    if (const auto g = widget.geometry()) {
        if (g->width > 0) gw = g->width;
        if (g->height > 0) gh = g->height;
    }
    // Without a positive size to divide by, the region keeps the full extent of that axis.
    float fl = 0, fr = 1, ft = 0, fb = 1;
    if (gw > 0) {
        fl = left / gw;
        fr = right / gw;
    }
    if (gh > 0) {
        ft = top / gh;
        fb = bottom / gh;
    }
    // With a geometry 200 wide, left 50 and right 150 give fractions 0.25 and 0.75; on a screen
    // rectangle at x 10 and 400 wide the region starts at 110 and is 200 wide.
    return Rect{screen.x + fl * screen.width, screen.y + ft * screen.height, (fr - fl) * screen.width,
                (fb - ft) * screen.height};
}

// The properties the walk asks about, found in one pass (the first of each name).
struct Scan {
    // The flags record that a property exists, not its value, so that a widget without it is
    // spared the lookup by name.
    bool visible = false;
    bool condition = false;
    bool can_focus = false;
    bool clip = false;
    // These point into the widget's property vector and hold only as long as no property is added
    // or removed.
    const Property* source = nullptr;
    const Property* target = nullptr;
    const Property* box = nullptr;

    explicit Scan(const LiveWidget& w) {
        for (const Property& p : w.widget.properties) {
            const std::string& n = p.name;
            // "clip" is the shortest name looked for. The first letter then rules out most string
            // comparisons.
            if (n.size() < 4) continue;
            if (n[0] == 'v') {
                if (n == "visible") visible = true;
                else if (n == "visible_condition" || n == "visible_compare") condition = true;
            } else if (n[0] == 'c') {
                if (n == "can_focus") can_focus = true;
                else if (n == "clip") clip = true;
            } else if (n[0] == 'n') {
                if (!source && n == "navigate_source") source = &p;
                else if (!target && n == "navigate_target") target = &p;
                else if (!box && n == "navigate_box") box = &p;
            }
        }
    }
    // Gives the same answer as condition_holds, but goes there only when a condition property was
    // seen in the scan.
    bool holds(const LiveWidget& w) const {
        if (visible && w.widget.number("visible") == 0) return false;
        return !condition || condition_holds(w);
    }
    // A "can_focus" property overrides the widget's own can_focus(), in both directions.
    bool focusable(const LiveWidget& w) const { return can_focus ? w.widget.number("can_focus") != 0 : w.can_focus(); }
};

// Recognises the scrolled content by its chain of parents: "space" in "clip" in a ScrollWindow.
// The names alone are not enough.
bool is_scroll_space(const LiveWidget& w) {
    if (w.name != "space") return false;
    const LiveWidget* clip = w.parent_widget();
    if (!clip || clip->name != "clip") return false;
    const LiveWidget* window = clip->parent_widget();
    return window && window->is("ScrollWindow");
}

// Walks a page depth first and gathers candidates in tree order. visit() decides what counts and
// keeps the clip stack; add() works out the regions and cuts them to the innermost clip.
struct Collector {
    bool clipped = false;
    // The scroll content that holds the page's focus, or null. It matters only while `clipped` is
    // set.
    const LiveWidget* space = nullptr;
    // A stack with the innermost clip last; each visit removes what it pushed before it returns.
    std::vector<Rect> clips;
    // Raised while inside `space`, so candidates that share the focused scroll content can be told
    // from the others.
    std::int32_t depth = 0;
    std::vector<FocusCandidate> out;

    void add(LiveWidget& w, const Rect& rect) {
        const Scan scan(w);
        add(w, rect, scan);
    }

    void add(LiveWidget& w, const Rect& rect, const Scan& scan) {
        FocusCandidate c;
        c.widget = w.self();
        c.depth = depth;
        c.rect = rect;
        // Both regions are mapped from the uncut rectangle, since cutting first would shift and
        // shrink them. "navigate_box" stands in for a missing target only, never for a missing
        // source.
        c.source = region_of(w, c.rect, usable(scan.source));
        const Property* target = usable(scan.target);
        c.target = region_of(w, c.rect, target ? target : usable(scan.box));
        if (clipped && !clips.empty() && clips.back().width > 0 && clips.back().height > 0) {
            c.rect = focus_cut(c.rect, clips.back());
            c.source = focus_cut(c.source, clips.back());
            c.target = focus_cut(c.target, clips.back());
            // A widget wholly outside the clip is dropped. One partly inside stays, even if its
            // source or target shrank to a point on the clip's edge.
            if (c.rect.width == 0 || c.rect.height == 0) return;
        }
        out.push_back(std::move(c));
    }

    // `base` is the screen rectangle that the widget's geometry is relative to.
    void visit(LiveWidget& w, const Rect& base) {
        // Returning here leaves out the whole subtree, so an insensitive or hidden container
        // removes its descendants as well.
        if (w.state & kStateInsensitive) return;
        const Scan scan(w);
        if (!scan.holds(w)) return;
        Rect rect = base;
        // A widget without a geometry passes its base on unchanged, so its children are placed as
        // if it were not there.
        if (const auto g = w.geometry()) rect = Rect{base.x + g->x, base.y + g->y, g->width, g->height};
        // A select box offers its current item in place of itself. The item is added directly, so
        // its own state, visibility and focusability are not asked.
        if (is_select_box(w)) {
            std::vector<LiveWidget*> items;
            for (const auto& c : w.children)
                if (c->is_composite()) items.push_back(c.get());
            if (items.empty()) return;
            const std::int32_t last = static_cast<std::int32_t>(std::min<std::size_t>(items.size() - 1, INT32_MAX));
            // "index" may be out of range in the properties; with 3 items, 7 gives the last one
            // and -2 the first.
            LiveWidget& item = *items[static_cast<std::size_t>(std::clamp(prop_whole(w, "index"), 0, last))];
            Rect r = rect;
            if (const auto g = item.geometry()) r = Rect{rect.x + g->x, rect.y + g->y, g->width, g->height};
            add(item, r);
            return;
        }
        // While the popup is open its sensitive items replace the menu as candidates. A closed
        // menu falls through to the ordinary focus test below.
        if (w.is("OptionMenu") && prop_number(w, "is_popuped") != 0) {
            for (const auto& item : option_items(w))
                if (!(item->state & kStateInsensitive)) add(*item, item->screen_rect());
            return;
        }
        // A list box is one candidate as a whole, and none while it has no items; its children are
        // not walked in either case.
        if (w.is("ListBox")) {
            if (scan.focusable(w) && !w.items.empty()) add(w, rect, scan);
            return;
        }
        // A focusable widget ends the descent, so nothing nested in it becomes a candidate of its
        // own.
        if (scan.focusable(w)) {
            add(w, rect, scan);
            return;
        }
        if (!w.is_composite() || w.children.empty()) return;
        std::size_t pushed = 0;
        const std::int32_t saved = depth;
        if (clipped) {
            if (&w == space) {
                // The full content rectangle goes on the stack without being cut by the clip
                // around it. Rows scrolled out of view in the focused window therefore stay
                // reachable, while other windows offer only what shows.
                clips.push_back(rect);
                ++pushed;
                ++depth;
            }
            if (scan.clip && w.widget.number("clip") != 0) {
                // Nested clips are cut by the one outside them, so looking at the top of the stack
                // is enough.
                clips.push_back(clips.empty() ? rect : focus_cut(rect, clips.back()));
                ++pushed;
            }
        }
        // A Project starts the coordinates anew with the 640 by 480 screen, whatever base it was
        // given.
        const Rect child_base = w.is("Project") ? Rect{0, 0, 640, 480} : rect;
        // A child's handler never runs here, but the children are held while walked.
        for (std::size_t i = 0; i < w.children.size(); ++i) {
            const std::shared_ptr<LiveWidget> c = w.children[i];
            visit(*c, child_base);
        }
        clips.resize(clips.size() - pushed);
        depth = saved;
    }
};

} // namespace

// Follows the same fallbacks as the candidate walk: a target without four values tries
// "navigate_box", and without a usable property the region is the whole screen rectangle.
Rect navigate_region(const LiveWidget& widget, const Rect& screen, const char* name) {
    const Property* p = usable_region(widget, name);
    if (!p && std::string_view(name) == "navigate_target") p = usable_region(widget, "navigate_box");
    return region_of(widget, screen, p);
}

std::vector<FocusCandidate> focus_candidates(LiveWidget& page, bool clipped) {
    Collector c;
    c.clipped = clipped;
    if (auto focus = page.focus_widget.lock()) {
        // Starts at the focused widget and climbs, so with nested scroll windows the innermost
        // content is the one taken.
        for (LiveWidget* w = focus.get(); w && w != &page; w = w->parent_widget())
            if (is_scroll_space(*w)) {
                c.space = w;
                break;
            }
    }
    const Rect base = page.is("Project") ? Rect{0, 0, 640, 480} : page.screen_rect();
    for (std::size_t i = 0; i < page.children.size(); ++i) {
        const std::shared_ptr<LiveWidget> child = page.children[i];
        c.visit(*child, base);
    }
    // c.out is a member, so without the move the return would copy the vector.
    return std::move(c.out);
}

// Picks the candidate whose parent stands highest, then leftmost. The walk is unclipped, so
// widgets scrolled out of view count too. With A and B in a parent at y 200 and C in one at y 50,
// C moves past both and gets the focus. Null when the page has no candidate.
std::shared_ptr<LiveWidget> first_focus(LiveWidget& page) {
    const auto candidates = focus_candidates(page, false);
    if (candidates.empty()) return nullptr;
    struct Entry {
        const LiveWidget* parent;
        Rect parent_rect;
        Rect own;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const LiveWidget* p = candidates[i].widget->parent_widget();
        // The rectangles are taken once here, so the comparisons below need no further walks up
        // the tree.
        entries.push_back({p, p ? p->screen_rect() : Rect{}, candidates[i].widget->screen_rect(), i});
    }
    // Siblings count as neither before nor after, so the rule is no strict weak ordering:
    // a stable insertion sort keeps to it wherever it is consistent and stays in bounds.
    const auto before = [](const Entry& a, const Entry& b) {
        if (!a.parent || !b.parent || a.parent == b.parent) return false;
        if (a.parent_rect.y != b.parent_rect.y) return a.parent_rect.y < b.parent_rect.y;
        if (a.parent_rect.x != b.parent_rect.x) return a.parent_rect.x < b.parent_rect.x;
        // Own positions are compared only for different parents at the same place; children of one
        // parent keep their tree order.
        if (a.own.y != b.own.y) return a.own.y < b.own.y;
        return a.own.x < b.own.x;
    };
    for (std::size_t i = 1; i < entries.size(); ++i)
        for (std::size_t j = i; j > 0 && before(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
    return candidates[entries.front().index].widget;
}

// Drops the page's focus once the focused widget no longer hangs in the page's tree; a focus that
// is still attached is left alone.
void widget_children_changed(Runtime& runtime, LiveWidget& widget) {
    LiveWidget* page = widget.page();
    if (!page) return;
    const std::shared_ptr<LiveWidget> hold = page->self();
    const auto focus = page->focus_widget.lock();
    if (!focus) return;
    // A removed child may keep its link upward: a link counts only while the parent still
    // holds the child.
    const LiveWidget* w = focus.get();
    // The level limit ends the climb even if the parent links form a loop; running out of levels
    // counts as detached, because w is then not the page.
    for (std::int32_t level = 0; w && w != page && level <= kMaxWidgetDepth + 1; ++level) {
        const LiveWidget* parent = w->parent_widget();
        if (!parent || std::none_of(parent->children.begin(), parent->children.end(),
                                    [&](const std::shared_ptr<LiveWidget>& c) { return c.get() == w; })) {
            w = nullptr;
            break;
        }
        w = parent;
    }
    if (w != page) runtime.set_focus(*page, nullptr);
}

// Only scale bars need preparation. The clamped "value" is copied to "current_value" and
// "repeat_start", while "value" itself stays as it was.
void widget_focus_entered(Runtime& runtime, LiveWidget& widget) {
    if (!widget.is("ScaleBar")) return;
    const std::shared_ptr<LiveWidget> hold = widget.self();
    bar_init(widget);
    const float lo = prop_number(widget, "min", 0), hi = prop_number(widget, "max", 100);
    float v = prop_number(widget, "value", 0);
    // Written out because std::clamp needs min not above max, which properties cannot promise.
    // With min 10 and max 5, a value of 0 gives 10 and one of 20 gives 5.
    v = v < lo ? lo : (v > hi ? hi : v);
    bar_set(widget, "current_value", v);
    bar_set(widget, "repeat_start", v);
    scale_step_notify(runtime, widget);
}

} // namespace kelv::menu
