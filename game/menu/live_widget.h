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
#include "game/menu/widget_properties.h"
#include "game/script/module.h"
#include "game/script/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class Runtime;

inline constexpr std::uint32_t kStateActive = 1;
inline constexpr std::uint32_t kStateFocus = 2;
inline constexpr std::uint32_t kStateFocusPath = 4;
inline constexpr std::uint32_t kStateInsensitive = 8;

// How far below the top of its tree a widget may sit: every walk of the tree recurses.
inline constexpr std::int32_t kMaxWidgetDepth = 256;

class LiveWidget final : public script::Module {
public:
    // One row of a list widget.
    struct ListItem {
        std::shared_ptr<LiveWidget> widget; // supplied by a script
        std::shared_ptr<LiveWidget> made;   // made from the row template
        float x = 0;
        float y = 0;
        float w = 0;
        float h = 0;
        std::int32_t update = 0;
        bool visible = false;
        bool active = false;
        bool insensitive = false;
    };

    LiveWidget(std::string name, std::weak_ptr<script::Module> parent) : Module(std::move(name), std::move(parent)) {}
    ~LiveWidget() override;

    // The live tree of `node`; the top's name becomes a member of `parent`. `runtime` may be
    // null.
    static std::shared_ptr<LiveWidget> build(const Widget& node, const std::shared_ptr<script::Module>& parent,
                                             Runtime* runtime);

    // A deep copy of the subtree: no actor, stored variables or rows, no focus bits.
    std::shared_ptr<LiveWidget> copy() const;
    // Adds or moves `child` here, before `before` or at the end, with a name unique among the
    // children. An append that would make a cycle or a tree deeper than kMaxWidgetDepth
    // changes nothing and answers false. Throws std::bad_weak_ptr when this widget is not
    // held by a shared pointer.
    bool append(const std::shared_ptr<LiveWidget>& child, const LiveWidget* before);
    void remove(const std::shared_ptr<LiveWidget>& child);
    void remove_children();
    void rename(const std::string& new_name);
    void arrange();

    // The first direct child of that name, or null.
    std::shared_ptr<LiveWidget> child(const std::string& name) const;
    // The same child, held only by this widget.
    LiveWidget* find_child(std::string_view name) const;
    // The parent when it is alive and a live widget.
    LiveWidget* parent_widget() const;
    std::shared_ptr<LiveWidget> self() { return std::static_pointer_cast<LiveWidget>(shared_from_this()); }
    // This widget or its nearest "RootWindow" ancestor.
    LiveWidget* page();
    // This widget or its nearest "Project" ancestor.
    LiveWidget* project();
    Rect screen_rect() const;
    // The "geometry" rectangle relative to the parent, or nothing.
    std::optional<Rect> geometry() const;
    // False when the widget or an ancestor has "visible" 0.
    bool shown() const;
    bool is(const char* class_name) const { return widget.class_name == class_name; }
    // False for the face classes only.
    bool is_composite() const;
    bool can_focus() const;
    void set_state(std::uint32_t bits, bool on);
    std::string describe() const override;
    // Drops the tree's members, children, actors and stored variables, cutting the cycles
    // between widgets and scripts.
    void clear() override;

    // Properties as script values.
    script::Value get(const std::string& name) const;
    void set_property(const std::string& name, const script::Value& value);
    // What float writes of "x", "y", "w" and "h" (the components set in `which`, bits 0 to
    // 3) make one after the other, through one lookup of the "geometry" property. `numbers`
    // hold the values as `set_property` reads them from float values.
    void set_geometry_numbers(std::uint32_t which, const std::array<float, 4>& numbers);
    // The setter that scripts reach, with its side effects.
    void set(const std::string& name, const script::Value& value);

    // Member lookup of the menu scripts.
    std::shared_ptr<script::Reference> member(script::Vm& vm, const script::Value& self,
                                              const std::string& name) override;
    std::shared_ptr<script::Reference> element(script::Vm& vm, const script::Value& self,
                                               const std::string& name) override;
    std::shared_ptr<script::Reference> dotted(script::Vm& vm, const script::Value& self,
                                              const std::string& name) override;

    Widget widget; // the layout node without its children
    std::vector<std::shared_ptr<LiveWidget>> children;
    std::uint32_t state = 0;
    std::shared_ptr<script::Heap> actor;
    std::map<std::string, std::shared_ptr<script::Variable>, std::less<>> stored;
    bool element_lookup = false;
    std::weak_ptr<LiveWidget> focus_widget;
    std::vector<std::weak_ptr<LiveWidget>> focus_path;
    std::weak_ptr<LiveWidget> announced_focus;
    Runtime* runtime = nullptr;
    std::vector<ListItem> items;
    std::shared_ptr<LiveWidget> item_template;
    std::int32_t first_visible = 0;
    std::int32_t last_visible = -1;
    std::int32_t previous_first = 0;
    std::int32_t previous_last = -1;
    std::int32_t notified_focus = -1;
    bool items_reset = false;
    float scroll = 0;
    float scroll_target = 0;
    float cell_width = 16;
    float cell_height = 16;

private:
    // A copy of a short text, kept inside the widget; number texts always fit.
    struct ShortText {
        static constexpr std::size_t kRoom = 15;
        std::uint8_t size = 0;
        char bytes[kRoom] = {};
    };

    // A number written to a single-valued property: while the property at `index` still
    // holds `text`, writing the same `bits` again would change nothing.
    struct WrittenNumber {
        std::size_t index = 0;
        std::uint32_t bits = 0;
        ShortText text;
    };

    // Whether `text` is the text kept in `kept`.
    static bool holds(const ShortText& kept, const std::string& text) {
        return same_text(text, std::string_view(kept.bytes, kept.size));
    }
    // Keeps `size` bytes of `text` (at most ShortText::kRoom) in `kept`.
    static void keep(ShortText& kept, const char* text, std::size_t size) {
        kept.size = static_cast<std::uint8_t>(size);
        std::memcpy(kept.bytes, text, size);
    }
    // The same for a number text in a buffer of kNumberTextRoom bytes; false, keeping
    // nothing, for one too long to keep.
    static bool keep_number(ShortText& kept, const char* text, std::size_t size) {
        if (size > ShortText::kRoom) return false;
        kept.size = static_cast<std::uint8_t>(size);
        std::memcpy(kept.bytes, text, ShortText::kRoom); // the buffer has room past the text
        return true;
    }
    // Whether geometry_ was parsed from the first four of `values` (at least four) as they are.
    bool geometry_matches(const std::vector<std::string>& values) const {
        return geometry_ && holds(geometry_texts_[0], values[0]) && holds(geometry_texts_[1], values[1]) &&
               holds(geometry_texts_[2], values[2]) && holds(geometry_texts_[3], values[3]);
    }
    const std::shared_ptr<LiveWidget>* child_slot(std::string_view name) const;

    // The parsed "geometry" and the texts of its four components it was parsed from; empty
    // while no parse is kept (also when a text is too long to keep).
    mutable std::optional<Rect> geometry_;
    mutable std::array<ShortText, 4> geometry_texts_{};
    // The components of geometry_texts_ that are the texts of the floats in geometry_bits_.
    mutable std::uint32_t geometry_written_ = 0;
    std::uint32_t geometry_bits_[4] = {};
    // A few places are enough: actors write a handful of numbers per widget.
    static constexpr std::size_t kWrittenPlaces = 8;
    std::array<WrittenNumber, kWrittenPlaces> written_{};
    std::size_t written_count_ = 0;
};

// Whether the class is one of the face classes that are no containers.
bool is_face_class(const std::string& class_name);
bool is_select_box(const LiveWidget& widget);
// A face is drawn with the state of the widget it belongs to.
std::uint32_t drawn_state(const LiveWidget& widget, std::uint32_t parent_state);
float own_alpha(const LiveWidget& widget);

// Number texts of properties: whole floats below 1e9 in magnitude as integers, others "%.9g".
std::string number_text(float value);
// A float for texts with ".", "e" or "E", else an integer; 0 without a leading number.
script::Value number_value(const std::string& text);
bool float_attribute(const std::string& name);
// The property of that name, or a new empty one of that type appended.
Property& property(Widget& widget, const std::string& name, const char* type);
Property* find_property(Widget& widget, const std::string& name);

// The live widget a value holds, or null.
LiveWidget* live_widget_of(const script::Value& value);

bool is_face(const LiveWidget& widget);
bool state_shows(std::uint32_t state, std::int32_t condition, std::int32_t compare);

struct FocusCandidate {
    std::shared_ptr<LiveWidget> widget;
    std::int32_t depth = 0; // 1 inside the scroll window content that holds the focus
    Rect rect;
    Rect source;
    Rect target;
};

} // namespace kelv::menu
