#pragma once

// The live widget tree of a menu project: each layout widget becomes a script module named
// after its "name" property, defined as a member of its parent so that scripts reach it by
// name. Pages ("RootWindow") keep their focus here; the Runtime writes it.
//
// Geometry: a widget's "geometry" rectangle is relative to its parent's screen rectangle;
// the top of a tree (and a "Project" parent) stands for the 640 by 480 screen.
//
// Threads: the thread of the Runtime that built the tree.

#include "game/menu/layout.h"
#include "game/script/module.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::menu {

class Runtime;
enum class Key : std::int32_t;

inline constexpr std::uint32_t kStateActive = 1;
inline constexpr std::uint32_t kStateFocus = 2;
inline constexpr std::uint32_t kStateFocusPath = 4;
inline constexpr std::uint32_t kStateInsensitive = 8;

class LiveWidget final : public script::Module {
public:
    LiveWidget(std::string name, std::weak_ptr<script::Module> parent) : Module(std::move(name), std::move(parent)) {}
    ~LiveWidget() override;

    // The live tree of `node`; the top's name becomes a member of `parent`. `runtime` may be
    // null.
    static std::shared_ptr<LiveWidget> build(const Widget& node, const std::shared_ptr<script::Module>& parent,
                                             Runtime* runtime);

    // The first direct child of that name, or null.
    std::shared_ptr<LiveWidget> child(const std::string& name) const;
    // The parent when it is alive and a live widget.
    LiveWidget* parent_widget() const;
    std::shared_ptr<LiveWidget> self() { return std::static_pointer_cast<LiveWidget>(shared_from_this()); }
    // This widget or its nearest "RootWindow" ancestor.
    LiveWidget* page();
    Rect screen_rect() const;
    // The "geometry" rectangle relative to the parent, or nothing.
    std::optional<Rect> geometry() const;
    bool is(const char* class_name) const { return widget.class_name == class_name; }
    bool can_focus() const;
    void set_state(std::uint32_t bits, bool on);
    std::string describe() const override;
    // Drops the tree's members and children, cutting the cycles between widgets and scripts.
    void clear() override;

    Widget widget; // the layout node without its children
    std::vector<std::shared_ptr<LiveWidget>> children;
    std::uint32_t state = 0;
    std::weak_ptr<LiveWidget> focus_widget;
    std::vector<std::weak_ptr<LiveWidget>> focus_path;
    std::weak_ptr<LiveWidget> announced_focus;
    Runtime* runtime = nullptr;

private:
    // The parsed "geometry", kept while the property's texts stay the same.
    mutable std::vector<std::string> geometry_texts_;
    mutable std::optional<Rect> geometry_;
};

// The live widget a value holds, or null.
LiveWidget* live_widget_of(const script::Value& value);

bool is_face(const LiveWidget& widget);
bool state_shows(std::uint32_t state, std::int32_t condition, std::int32_t compare);
// False for "visible" 0; else the state filter of "visible_condition" and "visible_compare".
bool condition_holds(const LiveWidget& widget);

struct FocusCandidate {
    std::shared_ptr<LiveWidget> widget;
    std::int32_t depth = 0; // 1 inside the scroll window content that holds the focus
    Rect rect;
    Rect source;
    Rect target;
};

// The widgets of a page that can take the focus, in depth-first order; `clipped` cuts them
// to their scroll windows and counts the group of the focus.
std::vector<FocusCandidate> focus_candidates(LiveWidget& page, bool clipped);
std::shared_ptr<LiveWidget> first_focus(LiveWidget& page);
Rect navigate_region(const LiveWidget& widget, const Rect& screen, const char* name);
Rect cut(const Rect& rect, const Rect& bounds);

// Built-in widget behaviour.
bool widget_key(Runtime& runtime, LiveWidget& widget, Key key);
void widget_focus_entered(Runtime& runtime, LiveWidget& widget);
void step_widgets(Runtime& runtime, LiveWidget& page);
void scroll_into_view(LiveWidget& widget);
LiveWidget* list_cursor_row(LiveWidget& list);
bool list_key_after(Runtime& runtime, LiveWidget& list, Key key);
bool scale_bar_key_after(Runtime& runtime, LiveWidget& bar, Key key);

} // namespace kelv::menu
