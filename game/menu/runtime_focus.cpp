/*
 * Keeps the stack of open pages, the focused widget of each page and the directional moves between
 * widgets. Each page remembers its own focus in a weak pointer, while the last page in
 * `view_.pages` is the one that navigation acts on. Focus changes go through `set_focus`, which
 * updates the highlight state bits at once; scripts hear of them later, when `queue_focus_events`
 * compares the live focus with the last announced one. A direction key is resolved geometrically
 * by `choose_navigation`, which works on plain rectangles and touches no widget state.
 */
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

using script::Value;

// With `replace` every open page is closed first, even `page` itself if it was open; without it, a
// page already on the stack is left where it is and nothing else happens. The page is pushed
// before its `onInitialize` runs, so that handler already sees it as the top page.
void Runtime::open_page(const std::shared_ptr<LiveWidget>& page, bool replace) {
    if (!page) return;
    if (replace) {
        while (!view_.pages.empty()) {
            const std::size_t before = view_.pages.size();
            close_page(view_.pages.back());
            // If `close_page` leaves the stack as long as it was, the page is popped here, as the
            // loop would otherwise never end.
            if (view_.pages.size() >= before) view_.pages.pop_back();
        }
    } else if (std::find(view_.pages.begin(), view_.pages.end(), page) != view_.pages.end()) {
        return;
    }
    view_.pages.push_back(page);
    requests_.autosave_wanted = true;
    note("page " + page->name);
    if (page->widget.find("bgm")) sound("sound", "keepMusic", {Value::string(page->widget.text("bgm"))});
    // The follow-up may run after the page has gone, so it holds the page weakly and also checks
    // that it is still on the stack before giving it focus.
    std::weak_ptr<LiveWidget> weak = page;
    const auto follow_up = [this, weak](script::Vm&, const Value&) {
        const auto p = weak.lock();
        if (p && std::find(view_.pages.begin(), view_.pages.end(), p) != view_.pages.end()) {
            focus_first(*p);
            menu_services().transition_page_opened(vm_->attribute(pump_.render_context, "transition"));
        }
        return Value{};
    };
    const auto it = page->members.find("onInitialize");
    // Without a callable `onInitialize` there is nothing to wait for, so first focus and the
    // transition notice happen immediately.
    if (it == page->members.end() || !it->second || it->second->value.kind != script::Kind::function) {
        follow_up(*vm_, Value{});
        return;
    }
    try {
        vm_->then_call(it->second->value, {pump_.render_context}, follow_up);
    } catch (const std::exception& e) {
        // A throwing handler is only noted; the page stays on the stack.
        note("script error in " + page->path() + "::onInitialize: " + e.what());
    }
}

void Runtime::focus_first(LiveWidget& page) {
    // A live focus is kept, so a choice made by `onInitialize` wins over the default one.
    if (page.focus_widget.lock()) return;
    if (auto first = menu_services().first_focus(page)) set_focus(page, first);
}

// A null `widget` clears the focus. The new value is stored before `mark_focus`, which reads it
// back from the page.
void Runtime::set_focus(LiveWidget& page, const std::shared_ptr<LiveWidget>& widget) {
    const auto current = page.focus_widget.lock();
    if (current == widget) return;
    page.focus_widget = widget;
    mark_focus(page);
    if (widget) menu_services().scroll_into_view(*widget);
}

// Rebuilds the path from the focused widget up to the page and moves the state bits to it. A page
// that is not on top gets an empty path, which strips its highlight while its `focus_widget` is
// remembered.
void Runtime::mark_focus(LiveWidget& page) {
    std::vector<std::shared_ptr<LiveWidget>> chain;
    if (!view_.pages.empty() && view_.pages.back().get() == &page) {
        if (auto focus = page.focus_widget.lock()) {
            for (LiveWidget* w = focus.get(); w; w = w->parent_widget()) {
                chain.push_back(w->self());
                if (w == &page) break;
            }
        }
    }
    // An expired entry locks to null and so differs from a live widget in the chain, which forces
    // a rebuild.
    const bool same = chain.size() == page.focus_path.size() &&
                      std::equal(chain.begin(), chain.end(), page.focus_path.begin(),
                                 [](const std::shared_ptr<LiveWidget>& a, const std::weak_ptr<LiveWidget>& b) {
                                     return a == b.lock();
                                 });
    if (same) return;
    // Old bits are cleared before new ones are set because the two paths usually share ancestors;
    // in the other order those ancestors would lose their bits.
    for (const auto& old : page.focus_path)
        if (auto w = old.lock()) w->state &= ~(kStateFocus | kStateFocusPath);
    page.focus_path.clear();
    for (const auto& w : chain) {
        w->state |= kStateFocus | kStateFocusPath;
        page.focus_path.push_back(w);
    }
}

namespace {

constexpr const char* kEventClasses[] = {"MFocusEnterEvent", "MFocusLeaveEvent", "MEnterEvent", "MLeaveEvent"};
constexpr const char* kHandlers[] = {"onFocusEnter", "onFocusLeave", "onEnter", "onLeave"};

} // namespace

void Runtime::queue_focus_events() {
    // kind: 0 focus enter, 1 focus leave, 2 page-level enter, 3 page-level leave
    const auto queue = [this](const std::shared_ptr<LiveWidget>& widget, int kind) {
        // The queued function does not keep the widget alive; if it is gone by the time the
        // function runs, no event is raised.
        std::weak_ptr<LiveWidget> weak = widget;
        Value function = vm_->native(kHandlers[kind], [this, weak, kind](script::Vm&, const Value&, std::span<const Value>) {
            const auto w = weak.lock();
            if (!w) return Value{};
            if (kind == 2) menu_services().widget_focus_entered(*this, *w);
            auto event = std::make_shared<Object>(kEventClasses[kind]);
            event->set("widget", w->as_value());
            event->set("context", pump_.render_context);
            bubble_now(*w, kHandlers[kind], {pump_.render_context, event->as_value()});
            return Value{};
        });
        queue_function(std::move(function), {}, widget->path() + "::" + kHandlers[kind]);
    };
    const auto open = view_.pages;
    // The loop walks a copy of the stack. Each page's `announced_focus` is updated as soon as a
    // difference is seen, so calling this again without a focus change queues nothing. Leave is
    // queued before enter.
    for (const auto& page : open) {
        mark_focus(*page);
        const auto live = page->focus_widget.lock();
        const auto told = page->announced_focus.lock();
        if (live == told) continue;
        page->announced_focus = live;
        if (told) queue(told, 1);
        if (live) queue(live, 0);
    }
    // The page-level pair follows the focus of the top page, so it also fires when opening or
    // closing a page brings another widget to the top, although neither page's own focus changed.
    const auto top = view_.pages.empty() ? nullptr : view_.pages.back()->focus_widget.lock();
    const auto told = view_.top_focus.lock();
    if (top == told) return;
    view_.top_focus = top;
    if (told) queue(told, 3);
    if (top) queue(top, 2);
}

namespace {

struct Span {
    float f0, f1, l0, l1;
};

// The rectangle in the direction's frame: forward and lateral intervals.
Span frame_of(Key direction, const Rect& r) {
    // Negating coordinates makes "ahead" mean larger in all four directions. For up, a rectangle
    // at y 100 with height 20 spans -120 to -100, and one at y 50 with height 20 spans -70 to -50,
    // which is ahead of it.
    switch (direction) {
    case Key::up: return {-(r.y + r.height), -r.y, r.x, r.x + r.width};
    case Key::down: return {r.y, r.y + r.height, -(r.x + r.width), -r.x};
    case Key::left: return {-(r.x + r.width), -r.x, -(r.y + r.height), -r.y};
    default: return {r.x, r.x + r.width, r.y, r.y + r.height};
    }
}

} // namespace

// Returns an index into `candidates`, or -1 when none qualifies. `origin_index` excludes the
// origin itself; -1 excludes nothing.
int choose_navigation(Key direction, const Rect& origin, std::ptrdiff_t origin_index,
                      const std::vector<FocusCandidate>& candidates, const NavigateSettings& settings) {
    const Span o = frame_of(direction, origin);
    const float start = settings.start_front ? o.f1 : o.f0;
    const float fc = (o.f0 + o.f1) / 2;
    const float lc = (o.l0 + o.l1) / 2;
    // The second pass runs only with wraparound and only if the first found nothing. It pushes all
    // candidates 10000 units forward, so moving down from y 900, one at y 100 counts as y 10100
    // and is ahead.
    for (const float shift : {0.0f, 10000.0f}) {
        if (shift != 0 && !settings.wraparound) break;
        int best = -1;
        std::int32_t best_group = 0;
        float best_angle = 0, best_distance = 0, best_offset = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (static_cast<std::ptrdiff_t>(i) == origin_index) continue;
            const FocusCandidate& c = candidates[i];
            Span s = frame_of(direction, c.source);
            Span t = frame_of(direction, c.target);
            s.f0 += shift;
            s.f1 += shift;
            t.f0 += shift;
            t.f1 += shift;
            // The centre of `source` decides whether a candidate is ahead; `target` supplies
            // distance and angle.
            if (!(fc < (s.f0 + s.f1) / 2)) continue;
            // The added 1 tolerates edges that touch or overlap by up to one unit: with `start`
            // 100, an edge at 99.5 gives 0.5 and still counts.
            const float near = t.f0 - start + 1;
            const float far = t.f1 - start + 1;
            float angle = 0, distance = 0;
            // Candidates overlapping the origin sideways keep angle 0 and use the nearest edge not
            // behind `start`; if both edges are behind, they are dropped.
            if (t.l1 > o.l0 && o.l1 > t.l0) {
                if (near >= 0 && far >= 0) distance = std::min(near, far);
                else if (near >= 0) distance = near;
                else if (far >= 0) distance = far;
                else continue;
            } else {
                const float gap = t.l0 >= o.l1 ? t.l0 - o.l1 : o.l0 - t.l1;
                const float d = std::fabs(near) < std::fabs(far) ? near : far;
                // A sideways gap of 30 with a forward distance of 40 gives about 36.9 degrees and
                // a distance of 50. A negative `d` gives more than 90 degrees.
                angle = std::atan2(gap, d) / 3.1415927f * 180.0f;
                if (!(angle < settings.clip_angle)) continue;
                distance = std::sqrt(d * d + gap * gap);
            }
            const float offset = std::fabs((s.l0 + s.l1) / 2 - lc);
            bool better = best < 0;
            if (!better) {
                // Greater depth wins first, then smaller angle, distance and sideways offset. At
                // equal depth, an overlapping candidate 300 away therefore beats a diagonal one 50
                // away. On a full tie the earlier candidate stays.
                if (c.depth != best_group) better = c.depth > best_group;
                else if (angle != best_angle) better = angle < best_angle;
                else if (distance != best_distance) better = distance < best_distance;
                else better = offset < best_offset;
            }
            if (better) {
                best = static_cast<int>(i);
                best_group = c.depth;
                best_angle = angle;
                best_distance = distance;
                best_offset = offset;
            }
        }
        if (best >= 0) return best;
    }
    return -1;
}

void Runtime::navigate(Key direction) {
    if (view_.pages.empty()) return;
    const auto page = view_.pages.back();
    const auto candidates = menu_services().focus_candidates(*page, true);
    if (candidates.empty()) return;
    const auto focus = page->focus_widget.lock();
    if (!focus) {
        set_focus(*page, menu_services().first_focus(*page));
        return;
    }
    LiveWidget* origin = nullptr;
    // Later matches overwrite earlier ones, so the move starts from the outermost eligible
    // ancestor below the page, or from the focus itself if none is eligible.
    for (LiveWidget* w = focus.get(); w && w != page.get(); w = w->parent_widget())
        if (w->can_focus() && menu_services().condition_holds(*w) && !(w->state & kStateInsensitive) && !w->is("ListBox")) origin = w;
    if (!origin) origin = focus.get();
    NavigateSettings settings;
    settings.clip_angle = static_cast<float>(page->widget.number("navigate_clip_angle"));
    settings.start_front = page->widget.number("navigate_start_front") != 0;
    // The default for wraparound survives unless the page sets the property.
    if (page->widget.find("navigate_wraparound")) settings.wraparound = page->widget.number("navigate_wraparound") != 0;
    std::ptrdiff_t origin_index = -1;
    Rect from = origin->screen_rect();
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].widget.get() == origin) {
            origin_index = static_cast<std::ptrdiff_t>(i);
            // When the origin is a candidate, its `source` replaces the screen rectangle, so both
            // sides are measured alike.
            from = candidates[i].source;
            break;
        }
    const int best = choose_navigation(direction, from, origin_index, candidates, settings);
    if (best < 0) return;
    set_focus(*page, candidates[static_cast<std::size_t>(best)].widget);
    navigate_sound(*page);
}

void Runtime::navigate_sound(const LiveWidget& widget) {
    // A missing property plays "cursor", while one present but empty silences the move.
    const std::string name = widget.widget.find("navigate_sound") ? widget.widget.text("navigate_sound") : "cursor";
    if (!name.empty()) sound("sound", "play", {Value::string(name)});
}

LiveWidget* Runtime::cursor_widget() const {
    LiveWidget* f = focused();
    if (f && f->is("ListBox")) return menu_services().list_cursor_row(*f);
    return f;
}

// The returned pointer does not own the widget, so it must not be kept beyond the widget's life.
LiveWidget* Runtime::focused() const {
    if (view_.pages.empty()) return nullptr;
    return view_.pages.back()->focus_widget.lock().get();
}

} // namespace kelv::menu
