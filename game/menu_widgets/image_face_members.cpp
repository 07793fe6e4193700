// The class members of the picture and colour faces: texture-coordinate edges, the picture
// path and size, colour chip words and the alpha of colour areas.

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/member_support.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using Args = std::span<const Value>;
using members::float_value;
using members::inert;
using members::method;





// Ties one edge of the picture to the corner list in "texcoord". Setting an edge changes one
// component, 0 for x or 1 for y, of the two corners in written; reading looks at the single corner
// in read. The fallback is that edge's value for the full picture.
struct Edge {
    const char* name;
    std::array<std::size_t, 2> written;
    std::size_t read;
    std::size_t component;
    float fallback;
};

// Corners run 0 top left, 1 top right, 2 bottom right, 3 bottom left, matching the defaults in
// edge_set. The table has static storage, which the accessors rely on, as they keep references to
// its rows.
constexpr std::array<Edge, 4> kEdges{{{"texcoord_top", {0, 1}, 0, 1, 0},
                                      {"texcoord_bottom", {3, 2}, 3, 1, 1},
                                      {"texcoord_left", {0, 3}, 0, 0, 0},
                                      {"texcoord_right", {1, 2}, 1, 0, 1}}};

float edge_get(const LiveWidget& w, const Edge& edge) {
    const Property* p = w.widget.find("texcoord");
    // Fewer than four corners counts as no coordinates at all, which also keeps the read index in
    // range.
    if (!p || p->items.size() < 4) return edge.fallback;
    const Property& entry = p->items[edge.read];
    if (entry.values.size() <= edge.component) return edge.fallback;
    // Text that is not a number reads as 0 here, not as the fallback.
    return std::strtof(entry.values[edge.component].c_str(), nullptr);
}

// Writes one edge, first creating "texcoord" if the widget has none. Values other than integers
// and floats are stored as 0.
void edge_set(LiveWidget& w, const Edge& edge, const Value& v) {
    Property* p = nullptr;
    for (Property& q : w.widget.properties)
        if (q.name == "texcoord") p = &q;
    if (!p) p = &w.widget.properties.emplace_back(Property{"texcoord", "", {}, {}, {}, false});
    // An incomplete list is replaced by the full picture, discarding its corners, so that both
    // written indices exist and the other edges have sensible values.
    if (p->items.size() < 4) {
        p->is_list = true;
        p->items = {Property{"", "vector", {"0", "0"}, {}, {}, false}, Property{"", "vector", {"1", "0"}, {}, {}, false},
                    Property{"", "vector", {"1", "1"}, {}, {}, false}, Property{"", "vector", {"0", "1"}, {}, {}, false}};
    }
    float number = 0;
    if (v.kind == Kind::integer) number = static_cast<float>(v.integer);
    if (v.kind == Kind::floating) number = torv::ee::to_host(v.float_bits);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", static_cast<double>(number));
    // Setting texcoord_right to 0.5 on a full picture changes x in corners 1 and 2, giving (0,0),
    // (0.5,0), (0.5,1), (0,1).
    for (const std::size_t corner : edge.written) {
        auto& values = p->items[corner].values;
        // Pads a short corner, or trims a long one, to exactly x and y before the component is
        // indexed.
        values.resize(2, "0");
        values[edge.component] = text.data();
    }
}

// Stores up to four words as chip_0 to chip_3, but only if at least one integer among the first
// four has bit 0x1000000 set. Otherwise the earlier words stay untouched.
void set_chip_words_of(LiveWidget& w, const Value& words) {
    const auto* items = words.kind == Kind::array ? words.items() : nullptr;
    if (!items || items->empty()) return;
    const std::size_t n = std::min<std::size_t>(items->size(), 4);
    bool marked = false;
    for (std::size_t i = 0; i < n; ++i)
        marked = marked || ((*items)[i].kind == Kind::integer && ((*items)[i].integer & 0x1000000) != 0);
    if (!marked) return;
    // All four slots are written, so a shorter array leaves no old words behind. The words 5 and
    // 0x1000002 give 5, 0x1000002, 0, 0; an entry that is not an integer also becomes 0.
    for (std::size_t i = 0; i < 4; ++i) {
        const bool word = i < items->size() && (*items)[i].kind == Kind::integer;
        w.set_property("chip_" + std::to_string(i), Value::of_int(word ? (*items)[i].integer : 0));
    }
}

// Kinds other than integer and float give 0, so in set_data a non-numeric second argument selects
// the first colour.
std::int32_t truncated(const Value& v) {
    if (v.kind == Kind::integer) return v.integer;
    if (v.kind == Kind::floating) return torv::saturate_cast<std::int32_t>(torv::ee::to_host(v.float_bits));
    return 0;
}

// Takes a script object and an optional colour index, and passes the chosen colour's "chip" words
// to set_chip_words_of. Every path returns a default Value, so the caller gets no sign of whether
// anything changed.
Value set_data(script::Vm& vm, LiveWidget& w, Args args) {
    if (args.empty()) return {};
    std::int32_t index = 0;
    if (args.size() == 1) {
        // Without an explicit index the object is asked for its own; if it has no getColorIndex,
        // or the answer is not a number, the chip keeps its words.
        const Value get_index = vm.attribute(args[0], "getColorIndex");
        if (get_index.kind == Kind::nil) return {};
        const Value result = vm.call(get_index);
        if (result.kind != Kind::integer && result.kind != Kind::floating) return {};
        index = truncated(result);
    } else {
        index = truncated(args[1]);
    }
    const Value colors = vm.call(vm.attribute(args[0], "getColors"));
    const auto* items = colors.kind == Kind::array ? colors.items() : nullptr;
    // The sign is tested before the cast to an unsigned size; an index equal to the number of
    // colours is already out of range.
    if (!items || index < 0 || static_cast<std::size_t>(index) >= items->size()) return {};
    set_chip_words_of(w, vm.attribute((*items)[static_cast<std::size_t>(index)], "chip"));
    return {};
}

bool one_of(const LiveWidget& w, std::initializer_list<const char*> classes) {
    for (const char* c : classes)
        if (w.is(c)) return true;
    return false;
}

} // namespace

// Gives callers outside the unnamed namespace the same marker test and four-slot write that
// scripts get through setColor.
void set_chip_words(LiveWidget& widget, const Value& words) { set_chip_words_of(widget, words); }

// Resolves a name to an accessor for an edge, a method, or null when it is not handled here.
// Branches are tried in order and the first match wins, so the specific cases must stay above the
// general ones. The closures share ownership of the widget.
std::shared_ptr<script::Reference> image_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                     const std::string& name) {
    script::Vm& vm = runtime.vm();
    LiveWidget& w = *widget;
    // An unknown name with this prefix matches no row and falls through to the later branches.
    if (one_of(w, {"ImageFace", "FrameImageFace", "MovieFace", "ProgressFace"}) && name.starts_with("texcoord_"))
        for (const Edge& edge : kEdges)
            if (name == edge.name)
                return std::make_shared<Accessor>([widget, &edge] { return float_value(edge_get(*widget, edge)); },
                                                      [widget, &edge](const Value& v) { edge_set(*widget, edge, v); });

    if (one_of(w, {"ImageFace", "FrameImageFace", "ColorChipFace", "CarFace"})) {
        const bool chip = w.is("ColorChipFace"), car = w.is("CarFace");
        if (name == "getImagePath")
            return method(vm, name, [widget](script::Vm&, const Value&, Args) {
                Value v = widget->get("image_path");
                // Nil is turned into a text value, so a script asking for an unset path does not
                // have to handle nil.
                return v.kind == Kind::nil ? Value::string("") : v;
            });
        if (name == "setImagePath")
            return method(vm, name, [widget](script::Vm&, const Value&, Args args) {
                if (!args.empty()) widget->set_property("image_path", args.back());
                return Value{};
            });
        if (name == "adjustSize")
            return method(vm, name, [widget, rt = &runtime](script::Vm&, const Value&, Args) {
                // The size is looked up at call time, so it reflects the picture the widget has
                // then. The runtime is held by plain pointer and must outlive the method. If no
                // size is found, w and h keep their values.
                const PictureSize size = picture_size(rt, *widget);
                if (size.found) {
                    widget->set_property("w", float_value(size.width));
                    widget->set_property("h", float_value(size.height));
                }
                return Value{};
            });
        // The chip versions of setData and setColor must be tested before the list below, which
        // would answer the same names with inert.
        if (chip && name == "setData")
            return method(vm, name, [widget](script::Vm& m, const Value&, Args args) { return set_data(m, *widget, args); });
        if (chip && name == "setColor")
            return method(vm, name, [widget](script::Vm&, const Value&, Args args) {
                if (!args.empty()) set_chip_words_of(*widget, args[0]);
                return Value{};
            });
        // These three names are also in the list below, so returning null first is what leaves
        // them to the car face.
        if (car && (name == "loadModelOptionMotion" || name == "loadModelMotion" || name == "loadModelSet"))
            return nullptr; // the car face's own members
        // Names that have no effect of their own on these faces still resolve to a method.
        // setColorIndex is left out for the car face and ends in null instead.
        if (name == "setData" || name == "setColor" || name == "syncLoading" || name == "loadModelSet" ||
            name == "loadModelMotion" || name == "loadModelOptionMotion" || (!car && name == "setColorIndex"))
            return inert(vm, name);
    }

    if (w.is("ColorFace") || w.is("ColorWindow")) {
        if (name == "getAlpha")
            return method(vm, name, [widget](script::Vm&, const Value&, Args) { return float_value(own_alpha(*widget)); });
        if (name == "setAlpha")
            return method(vm, name, [widget](script::Vm&, const Value&, Args args) {
                // The argument is stored as given, without a check of kind or range; a call with
                // none leaves the alpha unchanged.
                if (!args.empty()) widget->set_property("alpha", args[0]);
                return Value{};
            });
        if (name == "getColor") return inert(vm, name);
    }
    return nullptr;
}

} // namespace kelv::menu
