/*
 * Turns a parsed layout tree into live script modules and answers questions about their place,
 * visibility, focus and state. The build makes a parent before its children, since each child is
 * defined in its parent, and finishes select boxes and pages once what lies below them exists.
 * Parents own their children through shared pointers while the way up is a weak link, so upward
 * walks end at a parent that is gone or is no widget. Properties stay text and are read on demand;
 * only the geometry rectangle keeps a parsed copy.
 */
#include "game/menu/live_widget.h"

#include "engine/base/saturate.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu/widget_properties.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace kelv::menu {

using script::Value;

LiveWidget::~LiveWidget() = default;

namespace {

// Builds one widget and, from it, its subtree; an explicit stack keeps deep layouts off the
// host's call stack.
std::shared_ptr<LiveWidget> make_widget(const Widget& node, const std::shared_ptr<script::Module>& parent,
                                        Runtime* runtime, bool forelap) {
    auto live = std::make_shared<LiveWidget>(std::string(), parent);
    live->widget.class_name = node.class_name;
    // One spare place for the "key_page" that pages add.
    live->widget.properties.reserve(node.properties.size() + 1);
    const Property* name = nullptr;
    bool state_properties = false;
    for (const auto& p : node.properties) {
        if (!name && p.name == "name") name = &p;
        if (p.name == "active" || p.name == "insensitive") state_properties = true;
        // Children become live widgets of their own, so their property is not copied. With forelap
        // the layout's "visible" is dropped too, and shown() then finds nothing that hides the
        // widget.
        if (p.name == "children" || (forelap && p.name == "visible")) continue;
        live->widget.properties.push_back(p);
    }
    // Only the first "name" counts: if it has no values, the widget stays unnamed even when a
    // later one has some.
    if (name && !name->values.empty()) live->name = name->values[0];
    live->runtime = runtime;
    if (state_properties) {
        if (node.number("active") != 0) live->state |= kStateActive;
        if (node.number("insensitive") != 0) live->state |= kStateInsensitive;
    }
    // An unnamed widget still joins its parent's children, but is not defined there as a member.
    if (parent && !live->name.empty()) parent->define(live->name, live->as_value());
    return live;
}

// Gives every widget of the page that has "key" but no "key_page" the page's name. The walk also
// enters nested pages; as build lists outer pages first, widgets inside a nested one get the outer
// page's name, and the later pass leaves it alone.
void add_key_pages(LiveWidget& page) {
    std::vector<LiveWidget*> stack{&page};
    while (!stack.empty()) {
        LiveWidget* w = stack.back();
        stack.pop_back();
        bool key = false, key_page = false;
        for (const Property& p : w->widget.properties) {
            if (p.name.size() < 3 || p.name[0] != 'k') continue;
            key = key || p.name == "key";
            key_page = key_page || p.name == "key_page";
        }
        // Appended only after the loop over the same vector has ended, as growing it could
        // invalidate the iteration.
        if (key && !key_page) w->widget.properties.push_back(Property{"key_page", "string", {page.name}, {}, {}, false});
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(it->get());
    }
}

} // namespace

std::shared_ptr<LiveWidget> LiveWidget::build(const Widget& node, const std::shared_ptr<script::Module>& parent,
                                              Runtime* runtime) {
    const bool forelap = runtime && runtime->is_forelap();
    auto top = make_widget(node, parent, runtime, forelap);
    // A widget whose children are being made: `kids` points into the layout tree, `live` into the
    // tree owned by `top`, and `next` is the child to make next.
    struct Pending {
        const std::vector<Widget>* kids;
        LiveWidget* live;
        std::size_t next;
    };
    std::vector<Pending> stack{{&node.children(), top.get(), 0}};
    std::vector<LiveWidget*> pages;
    if (top->is("RootWindow")) pages.push_back(top.get());
    while (!stack.empty()) {
        Pending& at = stack.back();
        const auto& kids = *at.kids;
        // All children, with their own subtrees, are done here, so the select box layout sees a
        // complete box.
        if (at.next == kids.size()) {
            if (is_select_box(*at.live)) {
                for (const auto& c : at.live->children) {
                    if (is_face_class(c->widget.class_name)) continue;
                    if (const auto g = c->geometry()) {
                        at.live->cell_width = g->width;
                        at.live->cell_height = g->height;
                    }
                    // The first child outside the face classes decides alone: if it has no
                    // geometry, the cell stays 16 by 16 and later children are not asked.
                    break;
                }
                menu_services().select_box_layout(*at.live, true);
            }
            stack.pop_back();
            continue;
        }
        const Widget& kid = kids[at.next++];
        LiveWidget* parent_live = at.live;
        auto child = make_widget(kid, parent_live->shared(), runtime, forelap);
        LiveWidget* raw = child.get();
        parent_live->children.push_back(std::move(child));
        if (raw->is("RootWindow")) pages.push_back(raw);
        // The push may move the stack's storage and leave `at` dangling, so nothing reads it
        // afterwards; `kid` lies in the layout tree and stays valid.
        stack.push_back({&kid.children(), raw, 0});
    }
    for (LiveWidget* page : pages) {
        add_key_pages(*page);
        menu_services().note_face_sizes(*page);
    }
    return top;
}

// The result points into `children` and holds only until that vector changes. The first match wins
// among equal names.
const std::shared_ptr<LiveWidget>* LiveWidget::child_slot(std::string_view child_name) const {
    // Sibling names often share a stem ("row0", "row1"): the last byte tells them apart first.
    const std::size_t size = child_name.size();
    const char* text = child_name.data();
    for (const auto& c : children) {
        const std::string& n = c->name;
        if (n.size() != size) continue;
        // An empty name finds the first unnamed child; testing for it first keeps size - 1 from
        // wrapping.
        if (size == 0 || (n[size - 1] == text[size - 1] && std::memcmp(n.data(), text, size) == 0)) return &c;
    }
    return nullptr;
}

std::shared_ptr<LiveWidget> LiveWidget::child(const std::string& child_name) const {
    const auto* slot = child_slot(child_name);
    return slot ? *slot : nullptr;
}

LiveWidget* LiveWidget::find_child(std::string_view child_name) const {
    const auto* slot = child_slot(child_name);
    return slot ? slot->get() : nullptr;
}

// The lock ends on return, so the raw pointer is good only while something else holds the parent.
LiveWidget* LiveWidget::parent_widget() const {
    const auto p = parent.lock();
    // The class is final: a type test stands for the cast and costs less.
    return p && typeid(*p) == typeid(LiveWidget) ? static_cast<LiveWidget*>(p.get()) : nullptr;
}

LiveWidget* LiveWidget::page() {
    for (LiveWidget* w = this; w; w = w->parent_widget())
        if (w->is("RootWindow")) return w;
    return nullptr;
}

LiveWidget* LiveWidget::project() {
    for (LiveWidget* w = this; w; w = w->parent_widget())
        if (w->is("Project")) return w;
    return nullptr;
}

bool LiveWidget::shown() const {
    // find comes first because number falls back to 0, which would hide every widget without the
    // property.
    for (const LiveWidget* w = this; w; w = w->parent_widget())
        if (w->widget.find("visible") && w->widget.number("visible") == 0) return false;
    return true;
}

bool LiveWidget::is_composite() const { return !is_face_class(widget.class_name); }

// Origins add up while the size is replaced: a parent at 100, 50 and a child with geometry 10 20
// 80 30 give 110, 70, 80, 30. A widget without geometry takes over its parent's rectangle, and
// nothing is clipped. A "Project" counts its own geometry only when it is the widget asked.
Rect LiveWidget::screen_rect() const {
    // Sum the geometry origins from here up to the first non-widget or "Project" parent.
    std::vector<const LiveWidget*> chain;
    for (const LiveWidget* w = this; w;) {
        chain.push_back(w);
        const LiveWidget* p = w->parent_widget();
        w = p && !p->is("Project") ? p : nullptr;
    }
    Rect r{0, 0, 640, 480};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (const auto g = (*it)->geometry()) r = Rect{r.x + g->x, r.y + g->y, g->width, g->height};
    }
    return r;
}

// The kept rectangle is recognised by comparing texts, so code that changes the property need not
// invalidate it. Although const, this writes mutable members, so even readers must keep to the
// Runtime's thread.
std::optional<Rect> LiveWidget::geometry() const {
    const Property* p = nullptr;
    for (const Property& q : widget.properties)
        if (same_text(q.name, "geometry")) {
            p = &q;
            break;
        }
    if (!p || p->values.size() < 4) return std::nullopt;
    if (geometry_matches(p->values)) return geometry_;
    // As `Widget::rect` reads the first "geometry".
    const auto& v = p->values;
    const Rect parsed{static_cast<float>(leading_number(v[0])), static_cast<float>(leading_number(v[1])),
                      static_cast<float>(leading_number(v[2])), static_cast<float>(leading_number(v[3]))};
    // The kept texts are about to be replaced, so none may still count as the text of a float in
    // geometry_bits_.
    geometry_written_ = 0;
    geometry_.reset();
    bool short_texts = true;
    // All four lengths are checked before any copy, because keep() does not check its room. One
    // text over 15 bytes means nothing is kept and the next call parses again.
    for (std::size_t i = 0; i < 4; ++i) short_texts = short_texts && v[i].size() <= ShortText::kRoom;
    if (short_texts) {
        for (std::size_t i = 0; i < 4; ++i) keep(geometry_texts_[i], v[i].data(), v[i].size());
        geometry_ = parsed;
    }
    return parsed;
}

bool LiveWidget::can_focus() const {
    // An explicit property wins both ways: a "Button" with "can_focus" 0 takes no focus, and any
    // other class can gain it.
    if (widget.find("can_focus")) return widget.number("can_focus") != 0;
    static constexpr const char* kFocusable[] = {"Button", "ScaleBar", "SliderBar", "OptionMenu", "InputTextFace",
                                                 "InputNumberFace"};
    return std::any_of(std::begin(kFocusable), std::end(kFocusable),
                       [&](const char* c) { return widget.class_name == c; });
}

// The change climbs through faces up to and including the first widget that is none: set on a
// "TextFace" in a "Button", it reaches both but not the button's parent. This fits drawn_state,
// which draws a face with its parent's state.
void LiveWidget::set_state(std::uint32_t bits, bool on) {
    for (LiveWidget* w = this; w; w = w->parent_widget()) {
        if (on) w->state |= bits;
        else w->state &= ~bits;
        if (!is_face(*w)) break;
    }
}

std::string LiveWidget::describe() const { return "<" + widget.class_name + " " + path() + ">"; }

namespace {

// Takes out what the widget owns and clears it; the former children, rows and template are
// handed back for the caller to clear in turn.
void clear_one(LiveWidget& w, std::vector<std::shared_ptr<LiveWidget>>& former) {
    // Each member is moved out and emptied before its contents are cleared, so a call that comes
    // back to this widget meanwhile finds it already empty.
    auto kids = std::move(w.children);
    w.children.clear();
    auto rows = std::move(w.items);
    w.items.clear();
    auto row_template = std::move(w.item_template);
    w.item_template.reset();
    auto stored = std::move(w.stored);
    w.stored.clear();
    for (auto& [name, variable] : stored)
        if (variable) variable->clear();
    if (auto actor = std::move(w.actor)) {
        w.actor.reset();
        actor->clear();
    }
    // The qualified call skips virtual dispatch; a plain clear() would enter LiveWidget::clear
    // again without end.
    w.Module::clear();
    for (auto& c : kids) former.push_back(std::move(c));
    for (auto& row : rows) {
        if (row.widget) former.push_back(std::move(row.widget));
        if (row.made) former.push_back(std::move(row.made));
    }
    if (row_template) former.push_back(std::move(row_template));
}

} // namespace

void LiveWidget::clear() {
    std::vector<std::shared_ptr<LiveWidget>> former;
    clear_one(*this, former);
    // Clear the former subtree without recursion.
    while (!former.empty()) {
        // `w` keeps the widget alive while it is cleared. Its children have moved to `former` by
        // then, so releasing it does not destroy a deep subtree recursively.
        auto w = std::move(former.back());
        former.pop_back();
        clear_one(*w, former);
    }
}

LiveWidget* live_widget_of(const Value& value) {
    return value.kind == script::Kind::module ? dynamic_cast<LiveWidget*>(value.heap.get()) : nullptr;
}

// Wider than is_face_class: the "is_face" property decides first, then any class name ending in
// "Face". A class "MyFace" is thus a face here, yet is_composite() holds for it.
bool is_face(const LiveWidget& widget) {
    if (widget.widget.find("is_face")) return widget.widget.number("is_face") != 0;
    const std::string& c = widget.widget.class_name;
    return c.size() >= 4 && c.compare(c.size() - 4, 4, "Face") == 0;
}

// The bound of 7 is the length of the shortest listed name, "CarFace"; a shorter entry would need
// a lower bound.
bool is_face_class(const std::string& class_name) {
    // Every face class ends in "Face": most classes are told apart without the list.
    if (class_name.size() < 7 || class_name.compare(class_name.size() - 4, 4, "Face") != 0) return false;
    static constexpr std::string_view kFaces[] = {
        "ImageFace",       "TextFace",    "ColorFace",       "FrameImageFace", "ToolTipFace",   "ColorChipFace",
        "ModelFace",       "InputTextFace", "InputNumberFace", "CarFace",      "SceneViewFace", "MovieFace",
        "FlashFace",       "PhotoRenderFace", "GraphFace",    "SlideShowFace",  "ProgressFace",  "EyetoyFace",
        "LoggerFace",      "RaceCourseMapFace", "PhotoViewFace", "BlurFace",   "VirtualFace"};
    return std::find(std::begin(kFaces), std::end(kFaces), class_name) != std::end(kFaces);
}

bool is_select_box(const LiveWidget& widget) { return widget.is("SelectBox") || widget.is("SelectBar"); }

std::uint32_t drawn_state(const LiveWidget& widget, std::uint32_t parent_state) {
    return is_face(widget) ? parent_state : widget.state;
}

// "alpha" goes before the colour and is not clamped. A "TextFace" without it is opaque whatever
// its colour says. Otherwise the top byte counts: a colour of 255 0 0 128 gives 128 / 255, about
// 0.5.
float own_alpha(const LiveWidget& widget) {
    if (widget.widget.find("alpha")) return static_cast<float>(widget.widget.number("alpha", 1));
    if (widget.is("TextFace")) return 1.0f;
    std::uint32_t rgba = 0;
    if (const auto colors = widget.widget.colors("color"); !colors.empty()) rgba = colors[0];
    else if (const Property* p = widget.widget.find("color"); p && p->values.size() >= 4) rgba = *widget.widget.color("color");
    else return 1.0f;
    return static_cast<float>(rgba >> 24) / 255.0f;
}

// A non-zero `compare` is a mask of the bits in which state and condition must agree; with 0, one
// shared bit is enough and condition 0 always shows. For state 3 and condition 1, compare 1 shows,
// compare 3 hides because bit 2 differs, and compare 0 shows.
bool state_shows(std::uint32_t state, std::int32_t condition, std::int32_t compare) {
    const auto cond = static_cast<std::uint32_t>(condition);
    if (compare != 0) return ((state ^ cond) & static_cast<std::uint32_t>(compare)) == 0;
    return cond == 0 || (cond & state) != 0;
}

} // namespace kelv::menu
