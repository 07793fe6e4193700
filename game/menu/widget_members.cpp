// The members that the menu scripts find on a live widget: named children, stored
// variables, the common members, class members, property references, built-ins and stubs.

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"
#include "game/menu/member_support.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using members::method;

// A widget property as an assignable place.
class PropertyRef final : public script::Reference {
public:
    // Shares ownership, so a reference that a script keeps also keeps the widget alive until
    // clear().
    PropertyRef(std::shared_ptr<LiveWidget> w, std::string n) : widget(std::move(w)), name(std::move(n)) {}
    Value get(script::Vm&) override { return widget ? widget->get(name) : Value{}; }
    // Goes through LiveWidget::set and not set_property, so the special cases for "index",
    // "active", "insensitive" and the scales apply to script assignments.
    void set(script::Vm&, const Value& value) override {
        if (widget) widget->set(name, value);
    }
    // Only the widget is let go. Later reads give an empty Value and later writes do nothing.
    void clear() override { widget.reset(); }

    std::shared_ptr<LiveWidget> widget;
    std::string name;
};

// Names that member() treats as properties even when the widget stores none. Reading one then
// gives the default of LiveWidget::get (1.0 for "opacity", for example), and assigning it creates
// the property. A name missing here and from the widget's own properties falls through to
// built-ins and placeholders.
bool class_attribute(const std::string& name) {
    static constexpr std::string_view kNames[] = {
        "AC3", "action_type", "active", "align", "aligned", "alignment", "alpha", "audio_track", "block", "cache",
        "callback", "can_default", "can_focus", "cancel", "car_code", "car_color", "car_data", "car_garage",
        "car_model", "color", "current_value", "debug_display", "display_max", "display_min", "drag_index",
        "equalized", "final_width", "flash_path", "focus_active", "focus_callback", "focus_index", "font",
        "from_disk", "h", "h_justify", "height", "image_chunk", "image_path", "image_path0", "image_path1",
        "index", "insensitive", "interlace", "interpolate_ratio", "is_popuped", "justify", "key", "line_width",
        "lock", "magnify_ratio", "max", "min", "minimum_height", "minimum_width", "mirror", "model_rotate",
        "model_rotate_v", "model_translate", "movie_name", "multiline", "navigate_box", "navigate_source",
        "navigate_target", "opacity", "pack_allocate_x", "pack_allocate_y", "pack_expand_x", "pack_expand_y",
        "pack_fill_x", "pack_fill_y", "pack_reverse", "packing", "parameter", "pause", "perfect_dark", "pipe",
        "points", "popup", "progress", "proportional", "quality_level", "range", "raw_mode", "repeat",
        "repeat_start", "rotate", "rotate_v", "scale", "scale_target", "scale_x", "scale_y", "shadow_color",
        "skew", "step", "step_max", "step_min", "stream", "sx", "sy", "target_mode", "texcoord_bottom",
        "texcoord_left", "texcoord_right", "texcoord_top", "text", "text_color", "tooltip", "tooltip_key",
        "translate", "type", "update_callback", "v_justify", "value", "visible", "visible_callback", "w", "wheel",
        "width", "wing", "x", "y"};
    // The binary search needs byte order, so a name added out of place stops the build. Capitals
    // come before small letters and '_' before them too: "AC3" is first, and "h_justify" precedes
    // "height".
    static_assert(std::is_sorted(std::begin(kNames), std::end(kNames)));
    return std::binary_search(std::begin(kNames), std::end(kNames), std::string_view(name));
}

// The live widget a value's object is, whatever the value's kind.
std::shared_ptr<LiveWidget> widget_arg(const Value& v) {
    // Null when the value holds no heap object or one that is not a widget.
    return std::dynamic_pointer_cast<LiveWidget>(v.heap);
}

// Arguments that are not widgets are dropped and the rest move up. Called with (nil, a, b) this
// gives {a, b}, so positions in the result are not argument positions.
std::vector<std::shared_ptr<LiveWidget>> widget_args(std::span<const Value> args) {
    std::vector<std::shared_ptr<LiveWidget>> out;
    for (const Value& a : args)
        if (auto w = widget_arg(a)) out.push_back(std::move(w));
    return out;
}

std::optional<float> number_arg(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (args[i].kind == Kind::integer) return static_cast<float>(args[i].integer);
    if (args[i].kind == Kind::floating) return torv::ee::to_host(args[i].float_bits);
    return std::nullopt;
}

// Floats pass through the host float and are saturated, so 1e10 becomes INT32_MAX instead of
// overflowing the cast.
std::optional<std::int32_t> integer_arg(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (args[i].kind == Kind::integer) return args[i].integer;
    if (args[i].kind == Kind::floating) return torv::saturate_cast<std::int32_t>(torv::ee::to_host(args[i].float_bits));
    return std::nullopt;
}

Value module_of(LiveWidget* w) { return w ? w->as_value() : Value{}; }

// For callers that need a number in every case: texts, arrays and nil count as 0.
float value_number(const Value& v) {
    if (v.kind == Kind::integer) return static_cast<float>(v.integer);
    if (v.kind == Kind::floating) return torv::ee::to_host(v.float_bits);
    return 0.0f;
}


// The value is worked out at lookup. A reference kept by a script does not follow later changes of
// the widget, unlike the Accessor and PropertyRef ones.
std::shared_ptr<script::Variable> constant(Value v) { return std::make_shared<script::Variable>(std::move(v)); }

// The sibling `step` places away, passing faces for the window variants.
LiveWidget* sibling(const LiveWidget& w, int step, bool windows) {
    // `step` must not be 0, or the loop below could stay on one face for good. The result is a
    // plain pointer into the parent's children, null at either end of the list or without a
    // parent.
    const LiveWidget* p = w.parent_widget();
    if (!p) return nullptr;
    const auto& kids = p->children;
    const auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& c) { return c.get() == &w; });
    if (it == kids.end()) return nullptr;
    auto i = static_cast<std::ptrdiff_t>(it - kids.begin());
    // With children {window A, face F, window B}, going from A by 1 gives F, but with `windows`
    // set it skips F and gives B.
    while (true) {
        i += step;
        // The index is signed so that stepping back from the first child gives -1, which is caught
        // here before the cast to an unsigned index.
        if (i < 0 || i >= static_cast<std::ptrdiff_t>(kids.size())) return nullptr;
        LiveWidget* s = kids[static_cast<std::size_t>(i)].get();
        if (!windows || !is_face_class(s->widget.class_name)) return s;
    }
}

// The first or last child, with faces passed over when `windows` is set. Null when there are no
// children or only faces that were passed over.
LiveWidget* edge(const LiveWidget& w, bool last, bool windows) {
    const auto& kids = w.children;
    if (last) {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (!windows || !is_face_class((*it)->widget.class_name)) return it->get();
    } else {
        for (const auto& c : kids)
            if (!windows || !is_face_class(c->widget.class_name)) return c.get();
    }
    return nullptr;
}

// Gates setColor in common_member: on a widget of another class the name goes on to the later
// lookup steps.
bool colour_class(const LiveWidget& w) {
    static constexpr const char* kClasses[] = {"ColorFace", "ColorWindow", "GraphFace",   "ImageFace",
                                               "FrameImageFace", "MovieFace", "ProgressFace", "TextFace"};
    return std::any_of(std::begin(kClasses), std::end(kClasses), [&](const char* c) { return w.is(c); });
}

// Takes an object with members r, g, b and a in the range 0 to 1, and optionally the index of the
// list item to colour. A first argument of another kind leaves the widget unchanged.
void set_color(script::Vm& vm, LiveWidget& w, std::span<const Value> args) {
    if (args.empty() || args[0].kind != Kind::object) return;
    Property entry{"", "RGBA", {}, {}, {}, false};
    for (const char* channel : {"r", "g", "b", "a"}) {
        const Value v = vm.attribute(args[0], channel);
        // A channel that is not a number counts as full, 1.0. Values are clamped and then scaled
        // to 0 to 255: 0.5 gives 127.5, which lround makes "128", and an integer 2 gives "255".
        float c = 1.0f;
        if (v.kind == Kind::integer || v.kind == Kind::floating) c = std::clamp(value_number(v), 0.0f, 1.0f);
        entry.values.push_back(std::to_string(std::lround(c * 255.0f)));
    }
    Property& color = property(w.widget, "color", "");
    // A colour without items becomes a list with this one entry, whatever index was passed. The
    // plain type, values and widgets are cleared so that the property has a single form.
    if (color.items.empty()) {
        color.type.clear();
        color.values.clear();
        color.widgets.clear();
        color.is_list = true;
        color.items.assign(1, entry);
        return;
    }
    // The dereference is sound because the kind test before it admits just the two kinds for which
    // integer_arg returns a number.
    const auto index = args.size() > 1 && (args[1].kind == Kind::integer || args[1].kind == Kind::floating)
                           ? std::optional<std::int32_t>(*integer_arg(args, 1))
                           : std::nullopt;
    // An index past the end is moved to the last item: with three items, 7 changes items[2]. A
    // negative index, or none, gives all items the same colour.
    if (index && *index >= 0) {
        color.items[std::min<std::size_t>(static_cast<std::size_t>(*index), color.items.size() - 1)] = entry;
    } else {
        for (Property& item : color.items) item = entry;
    }
}

// One animation step towards the target, returning 1 once the position has arrived. From 100 to
// 200 with ratio 0.25 it stores 125 and returns 0.
Value interpolate(LiveWidget& w, const char* axis, std::span<const Value> args) {
    const float target = number_arg(args, 0).value_or(0.0f);
    const float ratio = number_arg(args, 1).value_or(1.0f);
    const float current = value_number(w.get(axis));
    // Within one unit the position is set to the target exactly, since repeated fractions of the
    // distance would only creep closer. With the default ratio of 1 the first call already lands
    // on a distant target but returns 0; the next call returns 1.
    if (std::fabs(target - current) < 1.0f) {
        w.set_property(axis, Value::of_float(torv::ee::from_host(target).bits));
        return Value::of_int(1);
    }
    w.set_property(axis, Value::of_float(torv::ee::from_host(current + (target - current) * ratio).bits));
    return Value::of_int(0);
}

// The members every widget (or every container) has; null for other names.
std::shared_ptr<script::Reference> common_member(script::Vm& vm, const std::shared_ptr<LiveWidget>& w,
                                                 const std::string& name) {
    using Args = std::span<const Value>;
    // Reads and writes go to the live widget. The weak pointer keeps a stored reference from
    // prolonging the widget's life: once it is gone, reads give an empty string and writes are
    // dropped.
    if (name == "name") {
        std::weak_ptr<LiveWidget> weak = w;
        return std::make_shared<Accessor>(
            [weak] {
                const auto s = weak.lock();
                return Value::string(s ? s->name : std::string());
            },
            [weak](const Value& v) {
                if (const auto s = weak.lock()) s->rename(v.to_string());
            });
    }
    if (name == "next" || name == "prev") return constant(module_of(sibling(*w, name == "next" ? 1 : -1, false)));
    if (name == "next_window" || name == "prev_window")
        return constant(module_of(sibling(*w, name == "next_window" ? 1 : -1, true)));
    if (name == "is_face") return constant(Value::of_int(is_face(*w) ? 1 : 0));
    if (name == "is_composite") return constant(Value::of_int(w->is_composite() ? 1 : 0));
    if (name == "context" || name == "window_context") return constant(w->runtime ? w->runtime->render_context() : Value{});
    // Reads look at the current actor each time, and writes go through attach_actor, as setActor
    // does, instead of setting the field directly.
    if (name == "actor") {
        std::weak_ptr<LiveWidget> weak = w;
        return std::make_shared<Accessor>(
            [weak] {
                const auto s = weak.lock();
                return s && s->actor ? Value::holding(Kind::object, s->actor) : Value{};
            },
            [weak](const Value& v) {
                if (const auto s = weak.lock()) menu_services().attach_actor(*s, v);
            });
    }
    if (name == "getActor")
        return method(vm, name, [w](script::Vm&, const Value&, Args) {
            return w->actor ? Value::holding(Kind::object, w->actor) : Value{};
        });
    // Without an argument, attach_actor receives an empty Value.
    if (name == "setActor")
        return method(vm, name, [w](script::Vm&, const Value&, Args args) {
            menu_services().attach_actor(*w, args.empty() ? Value{} : args[0]);
            return Value{};
        });
    if (name == "setColor" && colour_class(*w))
        return method(vm, name, [w](script::Vm& machine, const Value&, Args args) {
            set_color(machine, *w, args);
            return Value{};
        });
    if (name == "doCopy" || name == "getDeepCopy")
        return method(vm, name, [w](script::Vm&, const Value&, Args) { return w->copy()->as_value(); });
    // Accepted on every widget and does nothing, so scripts may call it without first checking the
    // class.
    if (name == "doInitialize") return method(vm, name, [](script::Vm&, const Value&, Args) { return Value{}; });
    // `axis` points to a string literal, so the closure may keep the plain pointer after this
    // function returns.
    if (name == "interpolateX" || name == "interpolateY") {
        const char* axis = name == "interpolateX" ? "x" : "y";
        return method(vm, name, [w, axis](script::Vm&, const Value&, Args args) { return interpolate(*w, axis, args); });
    }
    // Container members start here. For a widget that is not composite these names are not common
    // members, and member() goes on to its later steps.
    if (!w->is_composite()) return nullptr;
    if (name == "first" || name == "last") return constant(module_of(edge(*w, name == "last", false)));
    if (name == "first_window" || name == "last_window")
        return constant(module_of(edge(*w, name == "last_window", true)));
    if (name == "appendChild" || name == "movetoLast")
        return method(vm, name, [w](script::Vm&, const Value&, Args args) {
            const auto kids = widget_args(args);
            if (!kids.empty()) w->append(kids[0], nullptr);
            return Value{};
        });
    // The second widget is the position passed to append(). With only one widget the call is the
    // same as appendChild.
    if (name == "insertChild")
        return method(vm, name, [w](script::Vm&, const Value&, Args args) {
            const auto kids = widget_args(args);
            if (!kids.empty()) w->append(kids[0], kids.size() > 1 ? kids[1].get() : nullptr);
            return Value{};
        });
    if (name == "removeChild")
        return method(vm, name, [w](script::Vm&, const Value&, Args args) {
            const auto kids = widget_args(args);
            if (!kids.empty()) w->remove(kids[0]);
            return Value{};
        });
    // The new child comes first and the old one second. The old one is removed only after append()
    // has succeeded, so a refused insertion leaves it in place.
    if (name == "replaceChild")
        return method(vm, name, [w](script::Vm&, const Value&, Args args) {
            const auto kids = widget_args(args);
            if (kids.size() >= 2 && w->append(kids[0], kids[1].get())) w->remove(kids[1]);
            return Value{};
        });
    if (name == "clearChildren" || name == "clearWindow") {
        const bool windows = name == "clearWindow";
        return method(vm, name, [w, windows](script::Vm&, const Value&, Args) {
            if (windows) {
                // The loop runs over a copy because remove() changes the list it would be walking.
                // The copy also holds the children alive until the loop ends.
                const auto kids = w->children;
                for (const auto& c : kids)
                    if (!is_face_class(c->widget.class_name)) w->remove(c);
            } else {
                w->remove_children();
            }
            // Reported once, after all removals, and for both names.
            if (w->runtime) menu_services().widget_children_changed(*w->runtime, *w);
            return Value{};
        });
    }
    if (name == "countChild")
        return method(vm, name, [w](script::Vm&, const Value&, Args) {
            return Value::of_int(static_cast<std::int32_t>(std::min<std::size_t>(w->children.size(), INT32_MAX)));
        });
    if (name == "getChild")
        return method(vm, name, [w](script::Vm&, const Value&, Args args) {
            const auto i = integer_arg(args, 0);
            // The sign is tested before the cast, as -1 would turn into a huge unsigned index. A
            // missing, non-numeric or out-of-range index gives an empty Value and no error.
            if (!i || *i < 0 || static_cast<std::size_t>(*i) >= w->children.size()) return Value{};
            return w->children[static_cast<std::size_t>(*i)]->as_value();
        });
    return nullptr;
}

} // namespace

// The first step that knows the name wins, so the order matters: a stored variable called "first"
// hides the common member of that name. The last step creates what it did not find, so the result
// is not null even for an unknown name.
std::shared_ptr<script::Reference> LiveWidget::member(script::Vm& vm, const Value& self_value,
                                                      const std::string& member_name) {
    std::shared_ptr<script::Variable> variable;
    if (find_entry(member_name, variable) && variable) return variable;
    if (const auto it = stored.find(member_name); it != stored.end() && it->second) return it->second;
    const std::shared_ptr<LiveWidget> me = self();
    if (auto common = common_member(vm, me, member_name)) return common;
    if (runtime)
        if (auto found = menu_services().widget_class_member(*runtime, me, member_name)) return found;
    // A name in the table is enough. The property itself need not exist, as PropertyRef creates it
    // on the first assignment that needs it.
    if (widget.find(member_name) || class_attribute(member_name)) return std::make_shared<PropertyRef>(me, member_name);
    if (auto builtin = vm.builtin_member(self_value, member_name)) return builtin;
    // An unknown name gives a stub only when the machine stubs everything and the lookup did not
    // come through element(); otherwise it gives nil.
    const Value placeholder =
        vm.stub_everything && !element_lookup ? vm.make_stub(widget.class_name + "." + member_name) : Value{};
    auto stored_variable = std::make_shared<script::Variable>(placeholder);
    // Kept so that the next lookup returns the same variable and a value the script assigns to it
    // lasts. From then on it is found ahead of common members, class members and properties.
    stored[member_name] = stored_variable;
    return stored_variable;
}

// The same lookup as member(), except that an unknown name gives nil and not a stub, which lets a
// script test whether the element exists.
std::shared_ptr<script::Reference> LiveWidget::element(script::Vm& vm, const Value& self_value,
                                                       const std::string& member_name) {
    // The destructor puts the flag back even when member() throws. It restores the earlier value
    // and not false, so that a nested element() call does not end the outer one's mode.
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{element_lookup, element_lookup};
    element_lookup = true;
    return member(vm, self_value, member_name);
}

// For "popup" on a ScaleBar the class member is asked first, ahead of entries and stored variables
// that member() would prefer. If there is none, or for other names, the usual order applies.
std::shared_ptr<script::Reference> LiveWidget::dotted(script::Vm& vm, const Value& self_value,
                                                      const std::string& member_name) {
    if (member_name == "popup" && is("ScaleBar") && runtime)
        if (auto found = menu_services().widget_class_member(*runtime, self(), member_name)) return found;
    return member(vm, self_value, member_name);
}

} // namespace kelv::menu
