// Widget properties as script values: reading with defaults, storing by the value's kind and
// the script-facing setter.

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/live_widget.h"
#include "game/menu_widgets/member_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string_view>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using members::float_value;


// Nothing for values that are no number, so that each caller picks its own substitute.
std::optional<float> number_of(const Value& v) {
    if (v.kind == Kind::integer) return static_cast<float>(v.integer);
    if (v.kind == Kind::floating) return torv::ee::to_host(v.float_bits);
    return std::nullopt;
}

// Property texts always use a point as the decimal sign, so they are parsed in the "C" locale
// whatever the process has set. The locale is made once and kept until exit.
locale_t c_numbers() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The width or height of the nearest ancestor with a geometry; nothing when none has one.
std::optional<Rect> ancestor_geometry(const LiveWidget& widget) {
    for (const LiveWidget* w = widget.parent_widget(); w; w = w->parent_widget())
        if (const auto g = w->geometry()) return g;
    return std::nullopt;
}

// Replaces whatever the property held, including its type, so a former list or vector turns into a
// plain single value.
void make_single(Property& p, const char* type, std::string text) {
    p.type = type;
    p.values.assign(1, std::move(text));
    p.items.clear();
    p.is_list = false;
}

// Elements that are neither integer nor float become "0", which keeps the positions of the others.
std::string element_text(const Value& v) {
    if (v.kind == Kind::integer) return std::to_string(v.integer);
    if (v.kind == Kind::floating) return number_text(torv::ee::to_host(v.float_bits));
    return "0";
}

} // namespace

// Whole values below 1e9 in size are written without a point, so 3.0 gives "3" and reads back as
// an integer. Others get up to 9 significant digits, enough to restore the same float: 0.1 gives
// "0.100000001".
std::string number_text(float value) {
    char buffer[64];
    if (std::isfinite(value) && std::fabs(value) < 1e9f && std::trunc(value) == value) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        return std::string(buffer, r.ptr);
    }
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                 std::chars_format::general, 9);
    return std::string(buffer, r.ptr);
}

// The spelling decides the kind: "2" is an integer, "2.0" and "1e+09" are floats. Integers beyond
// 32 bits are held at the limit, so "3000000000" gives 2147483647. Text without a leading number
// gives zero.
Value number_value(const std::string& text) {
    if (text.find_first_of(".eE") != std::string::npos) {
        const float f = strtof_l(text.c_str(), nullptr, c_numbers());
        return float_value(f);
    }
    const long long n = strtoll_l(text.c_str(), nullptr, 10, c_numbers());
    return Value::of_int(static_cast<std::int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX)));
}

// Names whose values scripts get as floats even when the stored text looks like an integer or the
// property is absent.
bool float_attribute(const std::string& name) {
    static constexpr std::string_view kNames[] = {
        "a", "additionalModelScale", "alignment", "alpha", "alphaInterpolateSpeed", "b", "cursor_speed_ratio",
        "destinationX", "destinationY", "floating_range_x", "floating_range_y", "g", "h_justify", "imageHeight",
        "imageScale", "imageWidth", "interpolate_ratio", "lightness", "line_width", "magnify_diff", "magnify_ratio",
        "minimum_height", "minimum_width", "ofs_x", "ofs_y", "opacity", "period", "posInterpolateSpeed", "r",
        "ratio", "rotInterpolateSpeed", "rotate", "rx", "ry", "rz", "scale", "scale_target", "scale_x", "scale_y",
        "skew", "slope", "sx", "sy", "tx", "ty", "tz", "velocity", "view_angle", "wheel_angle"};
    // The binary search would miss names in an unsorted table, so one added out of order stops the
    // build. The order is by character code, capitals before small letters.
    static_assert(std::is_sorted(std::begin(kNames), std::end(kNames)));
    return std::binary_search(std::begin(kNames), std::end(kNames), std::string_view(name));
}

// `type` is used only for a new property; an existing one keeps its own. The reference points into
// the vector, so adding another property may invalidate it.
Property& property(Widget& widget, const std::string& name, const char* type) {
    if (Property* p = find_property(widget, name)) return *p;
    widget.properties.push_back(Property{name, type, {}, {}, {}, false});
    return widget.properties.back();
}

Property* find_property(Widget& widget, const std::string& name) {
    for (Property& p : widget.properties)
        if (p.name == name) return &p;
    return nullptr;
}

// Computed names are answered first and do not look at a property of that name. After them comes
// the stored value, and last a default that depends on the name.
Value LiveWidget::get(const std::string& name) const {
    if (name == "x" || name == "y") {
        const auto g = geometry();
        return float_value(g ? (name == "x" ? g->x : g->y) : 0.0f);
    }
    const bool width = name == "w" || name == "width";
    if (width || name == "h" || name == "height") {
        auto g = geometry();
        // Only the size is taken from an ancestor; a position without an own geometry reads as 0.
        if (!g) g = ancestor_geometry(*this);
        return float_value(g ? (width ? g->width : g->height) : 0.0f);
    }
    if (name == "active" || name == "insensitive") {
        // Faces have no say of their own here: the climb ends at the first widget that is not a
        // face, and its state is reported.
        const LiveWidget* w = this;
        while (is_face(*w) && w->parent_widget()) w = w->parent_widget();
        return Value::of_int((w->state & (name == "active" ? kStateActive : kStateInsensitive)) ? 1 : 0);
    }
    if (name == "can_focus") return Value::of_int(can_focus() ? 1 : 0);
    const Property* p = widget.find(name);
    // A property emptied by setting nil is treated like an absent one. The defaults go from
    // special to general, so "alpha" and "opacity" must be handled before the float names, which
    // would give 0.
    if (!p || p->values.empty()) {
        if (name == "alpha") return float_value(own_alpha(*this));
        if (name == "visible") return Value::of_int(1);
        if (name == "opacity" || name == "scale_x" || name == "scale_y" || name == "sx" || name == "sy")
            return float_value(1.0f);
        if (name == "text" || name == "key" || name == "image_path" || name == "movie_name" || name == "car_code" ||
            name == "tooltip_key")
            return Value::string({});
        // Without a value, a text face gives its "key" as the text, provided that is a string;
        // otherwise the text is empty.
        if (name == "value" && (is("TextFace") || is("ToolTipFace") || is("InputTextFace"))) {
            const Property* key = widget.find("key");
            if (key && !key->values.empty() && key->type == "string") return Value::string(key->values[0]);
            return Value::string({});
        }
        if (float_attribute(name)) return float_value(0.0f);
        return Value::of_int(0);
    }
    if (p->type == "string") return Value::string(p->values[0]);
    if (p->values.size() == 1) {
        Value v = number_value(p->values[0]);
        // A whole number loses its point when stored, so the kind is restored by name: "scale"
        // kept as "2" comes back as the float 2.
        if (float_attribute(name) && v.kind == Kind::integer) return float_value(static_cast<float>(v.integer));
        return v;
    }
    std::vector<Value> out;
    out.reserve(p->values.size());
    // Each element takes its kind from its own text, so one array may mix integers and floats.
    for (const auto& text : p->values) out.push_back(number_value(text));
    return Value::array(std::move(out));
}

// Only stores: it changes no widget state, runs no layout and calls no handler. set() adds those
// effects for scripts.
void LiveWidget::set_property(const std::string& name, const Value& value) {
    int component = -1;
    if (name == "x") component = 0;
    else if (name == "y") component = 1;
    else if (name == "w" || name == "width") component = 2;
    else if (name == "h" || name == "height") component = 3;
    if (component >= 0) {
        Property* g = find_property(widget, "geometry");
        if (!g) {
            // A new geometry starts with the size that get() reported until now, so setting one
            // component leaves the others as they read. Under a parent of 300 by 200, setting x to
            // 12 stores 12, 0, 300, 200.
            const Rect base = ancestor_geometry(*this).value_or(Rect{0, 0, 640, 480});
            widget.properties.push_back(
                Property{"geometry", "rectangle", {"0", "0", number_text(base.width), number_text(base.height)}, {}, {}, false});
            g = &widget.properties.back();
        }
        // Brings a geometry of any length to exactly four values before one is replaced.
        g->values.resize(4, "0");
        g->values[static_cast<std::size_t>(component)] = number_text(number_of(value).value_or(0.0f));
        return;
    }
    // A number set as "text" is kept as a string, so that get() returns text and not a number.
    if (name == "text" && (value.kind == Kind::integer || value.kind == Kind::floating)) {
        make_single(property(widget, name, "string"), "string", value.to_string());
        return;
    }
    switch (value.kind) {
    case Kind::text: make_single(property(widget, name, "string"), "string", value.as_string()); return;
    case Kind::integer:
    case Kind::floating: make_single(property(widget, name, "digit"), "digit", element_text(value)); return;
    case Kind::array: {
        Property& p = property(widget, name, "vector");
        p.values.clear();
        for (const Value& item : *value.items()) {
            // Arrays are flattened by one level: [[1, 2], [3, 4]] is stored as 1, 2, 3, 4.
            // Anything nested deeper becomes "0".
            if (const auto* inner = item.items()) {
                for (const Value& v : *inner) p.values.push_back(element_text(v));
            } else {
                p.values.push_back(element_text(item));
            }
        }
        return;
    }
    case Kind::nil:
        // The property stays, without values, and get() falls back to its default. A missing one
        // is not created.
        if (Property* p = find_property(widget, name)) p->values.clear();
        return;
    default: return;
    }
}

void LiveWidget::set(const std::string& name, const Value& value) {
    // With a runtime, the index goes through the class rules for clamping, layout and focus.
    // Notification is off, so a script's own change does not call "onValueChanged". A value that
    // is no number counts as 0.
    if (name == "index" && runtime) {
        const auto n = number_of(value);
        widget_set_index(*runtime, *this, n ? torv::saturate_cast<std::int32_t>(*n) : 0, false);
        return;
    }
    if (name == "active" || name == "insensitive") {
        const bool on = value.truthy();
        // The state bit is what get() reads; the property is kept in step with it as 0 or 1.
        set_state(name == "active" ? kStateActive : kStateInsensitive, on);
        set_property(name, Value::of_int(on ? 1 : 0));
        return;
    }
    if ((name == "scale_x" || name == "scale_y") && widget.find("adjust_scale")) {
        const auto bits = torv::saturate_cast<std::int32_t>(widget.number("adjust_scale"));
        // Setting a scale by hand clears that axis's bit in "adjust_scale", 1 for x and 2 for y:
        // from 3, setting "scale_x" leaves 2.
        set_property("adjust_scale", Value::of_int(bits & ~(name == "scale_x" ? 1 : 2)));
    }
    set_property(name, value);
    // Reached for an index only without a runtime, where the layout has to be asked for here.
    if (name == "index" && is_select_box(*this)) select_box_layout(*this, true);
    // nil has just emptied the property; storing an empty string makes "text" a present, blank
    // text.
    if (name == "text" && value.kind == Kind::nil) set_property("text", Value::string({}));
}

} // namespace kelv::menu
