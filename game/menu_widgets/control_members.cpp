// The class members of pages, select boxes, option menus, slider and scale bars, list boxes
// and scroll windows: thin layers over the built-in behaviour and the widget tree.

#include "engine/base/saturate.h"
#include "game/menu/member_support.h"
#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/merge_sort.h"
#include "game/script/vm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <unordered_set>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using Args = std::span<const Value>;
using WidgetPtr = std::shared_ptr<LiveWidget>;
using Member = std::shared_ptr<script::Reference>;
using members::inert;
using members::method;

// No menu holds this many rows; a script asking for more gets this many.
constexpr std::int32_t kMaxRows = 1'000'000;

bool is_number(const Value& v) { return v.kind == Kind::integer || v.kind == Kind::floating; }

// A value that carries no number gives the fallback, so the setters below never fail on a wrong
// type.
float as_number(const Value& v, float fallback) { return args::number_of(v).value_or(fallback); }
std::int32_t as_integer(const Value& v, std::int32_t fallback) { return args::integer_of(v).value_or(fallback); }

// Drops the fraction toward zero, 2.9 to 2 and -2.9 to -2, and saturates what does not fit 32
// bits.
std::int32_t whole(float f) { return torv::saturate_cast<std::int32_t>(std::trunc(f)); }

// The integer argument that the index methods take: the first of one, the second of more.
std::int32_t index_argument(Args args) {
    if (args.empty()) return 0;
    return as_integer(args[args.size() == 1 ? 0 : 1], 0);
}

// Index sums are made in 64 bits and narrowed here, so stepping past the 32-bit limit stops at it
// instead of wrapping round.
std::int32_t saturated(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Turns the value's plain pointer into an owning one, so a widget kept across script calls cannot
// disappear. Values that are not widgets give null.
WidgetPtr widget_argument(const Value& v) {
    LiveWidget* w = live_widget_of(v);
    return w ? w->self() : nullptr;
}

Value widget_value(const WidgetPtr& w) { return w ? w->as_value() : Value{}; }
Value int_value(bool b) { return Value::of_int(b ? 1 : 0); }
bool callable(const Value& v) { return v.heap && v.heap->callable(); }



Member property(Accessor::Getter get, Accessor::Setter set = {}) {
    return std::make_shared<Accessor>(std::move(get), std::move(set));
}

bool one_of(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// ---- Pages ----

Member root_window_member(Runtime& runtime, const WidgetPtr& page, const std::string& name) {
    script::Vm& vm = runtime.vm();
    Runtime* rt = &runtime;
    // A missing or non-widget argument reaches set_focus as a null widget, the same call that a
    // select box's "outFocus" makes.
    const auto focus = [rt, page](const Value& v) { rt->set_focus(*page, widget_argument(v)); };
    // The page holds its focused widget weakly; once that widget is gone the script gets an empty
    // value.
    const auto focused = [page] { return widget_value(page->focus_widget.lock()); };
    if (name == "setFocusWidget" || name == "setFocus")
        return method(vm, name, [focus](script::Vm&, const Value&, Args args) {
            focus(args.empty() ? Value{} : args[0]);
            return Value{};
        });
    if (name == "getFocusWidget" || name == "getFocusedWidget")
        return method(vm, name, [focused](script::Vm&, const Value&, Args) { return focused(); });
    if (name == "focus_widget") return property(focused, focus);
    if (name == "isClosed")
        return method(vm, name, [rt, page](script::Vm&, const Value&, Args) {
            // A page counts as closed when the runtime's page list no longer holds it. The method
            // owns the page, so the question can still be asked after the page left the list.
            return int_value(std::find(rt->pages().begin(), rt->pages().end(), page) == rt->pages().end());
        });
    if (name == "setExtraGpbName")
        return method(vm, name, [rt](script::Vm&, const Value&, Args args) {
            if (!rt->project() || args.empty()) return Value{};
            const std::string pack = args[0].kind == Kind::text ? args[0].as_string() : std::string();
            rt->project()->load_pack("projects/" + rt->project()->name, pack);
            return Value{};
        });
    // These names are answered with a member, so looking them up does not give the null that an
    // unknown name gives.
    if (one_of(name, {"buildDefaultList", "fadein", "fadeout", "crossfade", "resetToolTip"})) return inert(vm, name);
    return nullptr;
}

// ---- Select boxes ----

template <typename List>
Value item_at(const List& items, std::int64_t i) {
    // Both ends are checked on the 64-bit index before the cast; an index of -1 gives an empty
    // value instead of a huge position.
    if (i < 0 || i >= static_cast<std::int64_t>(items.size())) return Value{};
    return widget_value(items[static_cast<std::size_t>(i)]);
}

// Inserts a widget before the first cell that the "before" test accepts. The first widget among
// the arguments is the child, and whatever precedes it is skipped; the next two values are the
// "before" test and the "same" test. Returns 0 when the child is refused as a duplicate or when
// append fails.
Value insert_sorted(script::Vm& vm, LiveWidget& box, Args args) {
    WidgetPtr child;
    Value before_test, same_test;
    std::size_t functions = 0;
    for (const Value& a : args) {
        if (!child) {
            child = widget_argument(a);
            continue;
        }
        if (functions == 0) before_test = a;
        else if (functions == 1) same_test = a;
        ++functions;
    }
    if (!child) return Value{};
    const auto cells = composite_children(box); // the tests may change the box
    const bool before_callable = callable(before_test), same_callable = callable(same_test);
    WidgetPtr place;
    for (const auto& cell : cells) {
        const Value pair[] = {child->as_value(), cell->as_value()};
        // The "same" test runs on every cell, even after a place was found, since a duplicate may
        // stand further back. Nothing is inserted until all cells have passed.
        if (same_callable && vm.call(same_test, pair).truthy()) return Value::of_int(0);
        // Only the first match is kept: with cells 10, 30, 40, a child 20 and an ascending test,
        // the place is the cell 30.
        if (!place && before_callable && vm.call(before_test, pair).truthy()) place = cell;
    }
    // A place that left the box meanwhile stands for the end.
    if (place && place->parent_widget() != &box) place = nullptr;
    // A null place appends at the end. That also happens when the "before" test is missing or
    // cannot be called.
    return int_value(box.append(child, place.get()));
}

// Sorts a copy of the child list, because the script's comparison runs in the middle of the sort
// and may change the box's own list.
void sort_children(script::Vm& vm, LiveWidget& box, const Value& compare) {
    std::vector<WidgetPtr> sorted = box.children;
    script::merge_sort(sorted, [&](const WidgetPtr& a, const WidgetPtr& b) {
        // Children that are not composite are never handed to the script; a pair containing one
        // compares as neither before the other.
        if (!a->is_composite() || !b->is_composite()) return false;
        const Value pair[] = {a->as_value(), b->as_value()};
        return vm.call(compare, pair).truthy();
    });
    // The comparison may have added or removed children: keep the sorted ones still here,
    // each once, then the newcomers in their order.
    std::unordered_set<const LiveWidget*> present;
    for (const auto& c : box.children) present.insert(c.get());
    std::vector<WidgetPtr> order;
    order.reserve(box.children.size());
    // Erasing succeeds once per pointer, which drops children that were removed and repeated
    // entries. What is left in the set afterwards is exactly the newcomers that the next loop
    // adds.
    for (const auto& c : sorted)
        if (present.erase(c.get())) order.push_back(c);
    for (const auto& c : box.children)
        if (present.erase(c.get())) order.push_back(c);
    box.children = std::move(order);
    // The new order shows only in the list until the box is laid out again.
    box.arrange();
}

Member select_box_member(Runtime& runtime, const WidgetPtr& box, const std::string& name) {
    script::Vm& vm = runtime.vm();
    Runtime* rt = &runtime;
    if (name == "moveIndex")
        return method(vm, name, [rt, box](script::Vm&, const Value&, Args args) {
            widget_set_index(*rt, *box, index_argument(args), true);
            return Value{};
        });
    if (name == "incIndex" || name == "decIndex") {
        const std::int64_t d = name == "incIndex" ? 1 : -1;
        return method(vm, name, [rt, box, d](script::Vm&, const Value&, Args) {
            const std::int32_t i = prop_whole(*box, "index");
            widget_set_index(*rt, *box, saturated(i + d), true);
            // The index is read again instead of trusting the requested one, so the result is 1
            // only when the box really took another index.
            return int_value(prop_whole(*box, "index") != i);
        });
    }
    if (name == "getFocusedWidget")
        return method(vm, name, [box](script::Vm&, const Value&, Args) { return widget_value(current_item(*box)); });
    if (name == "Count")
        return method(vm, name, [box](script::Vm&, const Value&, Args) {
            return Value::of_int(saturated(static_cast<std::int64_t>(composite_children(*box).size())));
        });
    if (name == "getItem")
        return method(vm, name, [box](script::Vm&, const Value&, Args args) {
            // Without an argument the item at the current index is meant; an argument that is no
            // number means item 0.
            return item_at(composite_children(*box), args.empty() ? prop_whole(*box, "index") : as_integer(args[0], 0));
        });
    if (name == "callFocus" || name == "outFocus") {
        const bool call = name == "callFocus";
        return method(vm, name, [rt, box, call](script::Vm&, const Value&, Args args) {
            // The page may be given as the first argument; otherwise the page the box stands on is
            // used, and with neither nothing happens.
            WidgetPtr page = args.empty() ? nullptr : widget_argument(args[0]);
            if (!page)
                if (LiveWidget* own = box->page()) page = own->self();
            if (!page) return Value{};
            // "callFocus" focuses the current item. "outFocus" clears the focus only when it lies
            // on a direct child of this box, so a focus held elsewhere on the page is left alone.
            if (call) {
                if (auto cell = current_item(*box)) rt->set_focus(*page, cell);
            } else if (auto f = page->focus_widget.lock(); f && f->parent_widget() == box.get()) {
                rt->set_focus(*page, nullptr);
            }
            return Value{};
        });
    }
    if (name == "insertSortChild")
        return method(vm, name, [box](script::Vm& machine, const Value&, Args args) { return insert_sorted(machine, *box, args); });
    if (name == "sort")
        return method(vm, name, [box](script::Vm& machine, const Value&, Args args) {
            // The comparison is taken from the last argument; if that cannot be called, the order
            // stays as it is.
            if (!args.empty() && callable(args.back())) sort_children(machine, *box, args.back());
            return Value{};
        });
    if (one_of(name, {"incLimit", "decLimit", "makeDisableList"})) return inert(vm, name);
    return nullptr;
}

// ---- Option menus ----

Member option_menu_member(Runtime& runtime, const WidgetPtr& menu, const std::string& name) {
    script::Vm& vm = runtime.vm();
    Runtime* rt = &runtime;
    // The item is looked up at each read, so the property follows later changes of the index and
    // of the item list.
    if (name == "selected_item")
        return property([menu] { return item_at(option_items(*menu), prop_whole(*menu, "index")); });
    if (name == "setIndex")
        return method(vm, name, [rt, menu](script::Vm&, const Value&, Args args) {
            widget_set_index(*rt, *menu, index_argument(args), false);
            return Value{};
        });
    if (name == "getItem")
        return method(vm, name, [menu](script::Vm&, const Value&, Args args) {
            return item_at(option_items(*menu), args.empty() ? prop_whole(*menu, "index") : as_integer(args[0], 0));
        });
    if (name == "Count")
        return method(vm, name, [menu](script::Vm&, const Value&, Args) {
            return Value::of_int(saturated(static_cast<std::int64_t>(option_items(*menu).size())));
        });
    if (name == "applyAppend")
        return method(vm, name, [menu](script::Vm&, const Value&, Args) {
            // Brings the menu in order after items were added: the index is pulled into the list,
            // then the popup is marked closed and the menu laid out. With 3 items an index of 5
            // becomes 2; a negative index or an empty menu gives 0.
            const std::int64_t index = prop_whole(*menu, "index"), count = static_cast<std::int64_t>(option_items(*menu).size());
            const std::int64_t chosen = count == 0 || index < 0 ? 0 : std::min(index, count - 1);
            menu->set_property("index", Value::of_int(static_cast<std::int32_t>(chosen)));
            menu->set_property("is_popuped", Value::of_int(0));
            arrange_option_menu(*menu);
            return Value{};
        });
    if (name == "setInsensitive")
        return method(vm, name, [rt, menu](script::Vm&, const Value&, Args args) {
            const std::vector<Value>* flags_in = args.empty() ? nullptr : args.back().items();
            const auto items = option_items(*menu);
            if (!flags_in || items.empty()) return Value{};
            // The flags are copied because the pointer leads into the script's own array, which
            // must not change under the loop while items are being written.
            const std::vector<Value> flags = *flags_in;
            bool chosen_off = false;
            // Flags and items are paired by position; surplus flags are ignored, and items without
            // a flag keep their state.
            for (std::size_t i = 0; i < flags.size() && i < items.size(); ++i) {
                const std::int64_t index = prop_whole(*menu, "index");
                const bool off = flags[i].truthy();
                items[i]->set("insensitive", int_value(off));
                if (off && static_cast<std::int64_t>(i) == index) chosen_off = true;
            }
            // The choice moves only after all flags are written, and only if the chosen item was
            // among those switched off.
            if (chosen_off) widget_set_index(*rt, *menu, 0, false);
            return Value{};
        });
    return nullptr;
}

// ---- Slider bars and scale bars ----

std::int32_t clamp_whole(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Writes the slider's bounds and keeps its index inside them.
void slider_bounds(LiveWidget& bar, std::int32_t lo, std::int32_t hi) {
    bar_seti(bar, "min", lo);
    bar_seti(bar, "max", hi);
    bar_seti(bar, "display_min", lo);
    bar_seti(bar, "display_max", hi);
    bar_seti(bar, "index", clamp_whole(prop_whole(bar, "index"), lo, hi));
}

Member slider_member(script::Vm& vm, const WidgetPtr& bar, const std::string& name) {
    // The name is captured by value, because the getter outlives this call and the caller's string
    // may not.
    const auto get_whole = [bar, name] { return Value::of_int(prop_whole(*bar, name.c_str())); };
    if (name == "index")
        return property(get_whole, [bar](const Value& v) {
            // The index takes the truncated, clamped number while "bar_shown" keeps the number as
            // written: in 0 to 10, writing 3.7 gives index 3 and a shown position of 3.7.
            const float f = as_number(v, 0);
            bar_seti(*bar, "index", clamp_whole(whole(f), prop_whole(*bar, "min"), prop_whole(*bar, "max")));
            bar_set(*bar, "bar_shown", f);
        });
    if (name == "min")
        return property(get_whole, [bar](const Value& v) {
            const std::int32_t c = whole(as_number(v, 0));
            slider_bounds(*bar, c, std::max(c, saturated(std::int64_t{prop_whole(*bar, "max")} + 1)));
        });
    if (name == "max")
        return property(get_whole, [bar](const Value& v) {
            const std::int32_t lo = prop_whole(*bar, "min");
            // The maximum cannot drop below the minimum: writing 3 while min is 5 gives 5 to 5.
            slider_bounds(*bar, lo, std::max(lo, whole(as_number(v, 0))));
        });
    if (name == "range")
        return property(
            [bar] { return Value::array({Value::of_int(prop_whole(*bar, "min")), Value::of_int(prop_whole(*bar, "max"))}); },
            [bar](const Value& v) {
                // Anything but an array of at least two entries is ignored. A reversed pair
                // collapses onto its first number, so 8 and 3 give 8 to 8.
                const std::vector<Value>* pair = v.items();
                if (!pair || pair->size() < 2) return;
                const std::int32_t lo = whole(as_number((*pair)[0], 0));
                slider_bounds(*bar, lo, std::max(lo, whole(as_number((*pair)[1], 0))));
            });
    // These three are stored as given; a step below 1 is dealt with only in bar_key.
    if (name == "display_min" || name == "display_max" || name == "step")
        return property(get_whole, [bar, name](const Value& v) { bar_seti(*bar, name.c_str(), as_integer(v, 0)); });
    if (name == "is_popuped") return property([bar] { return int_value(prop_number(*bar, "is_popuped") != 0); });
    if (name == "incIndex" || name == "decIndex") {
        const bool up = name == "incIndex";
        return method(vm, name, [bar, up](script::Vm&, const Value&, Args args) {
            // Held in 64 bits so that the sign can be turned even for the lowest 32-bit number:
            // its negation, 2,147,483,648, is then saturated to 2,147,483,647.
            const std::int64_t n = args.empty() ? 1 : as_integer(args[0], 1);
            // slider_move applies the "repeat" wrap and tells whether the index changed. It calls
            // no handler, so a script stepping the bar does not trigger its own "onValueChanged".
            return int_value(slider_move(*bar, saturated(up ? n : -n)));
        });
    }
    return nullptr;
}

float scale_low(const LiveWidget& bar) { return prop_number(bar, "min", 0); }
// The upper end is never below the lower one, so scale_clamp always has a valid range: min 50 and
// max 10 hold every value at 50. The stored "max" itself is not altered.
float scale_high(const LiveWidget& bar) { return std::max(scale_low(bar), prop_number(bar, "max", 100)); }
float scale_clamp(const LiveWidget& bar, float v) {
    const float lo = scale_low(bar), hi = scale_high(bar);
    return v < lo ? lo : v > hi ? hi : v;
}

Member scale_member(script::Vm& vm, const WidgetPtr& bar, const std::string& name) {
    const auto get_float = [bar, name] { return prop_float(prop_number(*bar, name.c_str())); };
    // Builds a setter that clamps before it writes. `target` is kept as a plain pointer, so it
    // must be a string literal.
    const auto set_clamped = [bar](const char* target) {
        return [bar, target](const Value& v) { bar_set(*bar, target, scale_clamp(*bar, as_number(v, 0))); };
    };
    // The literals are spelled out again because the setter stores only the pointer; passing
    // name.c_str() would leave it dangling once the caller's string is gone.
    if (name == "value" || name == "current_value" || name == "repeat_start")
        return property(get_float, set_clamped(name == "value" ? "value" : name == "current_value" ? "current_value" : "repeat_start"));
    if (name == "index")
        return property(
            [bar] {
                const float v = prop_number(*bar, "value");
                // Adding or subtracting a half before truncation rounds to the nearest whole
                // number with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
                return Value::of_int(whole(v >= 0 ? v + 0.5f : v - 0.5f));
            },
            set_clamped("value"));
    if (name == "min" || name == "max") {
        const bool low = name == "min";
        return property([bar, low] { return prop_float(low ? scale_low(*bar) : prop_number(*bar, "max", 100)); },
                        [bar, low](const Value& v) {
                            // Writing one bound also moves its display bound. "value" is not
                            // clamped again here; the clamp comes with the next write through a
                            // clamping setter or the next key step.
                            const float f = as_number(v, 0);
                            bar_set(*bar, low ? "min" : "max", f);
                            bar_set(*bar, low ? "display_min" : "display_max", f);
                        });
    }
    if (name == "range")
        return property([bar] { return Value::array({prop_float(scale_low(*bar)), prop_float(prop_number(*bar, "max", 100))}); },
                        [bar](const Value& v) {
                            // The pair is stored in the order given, even if reversed; scale_high
                            // sorts that out wherever a value is clamped. Arrays with fewer than
                            // two entries change nothing.
                            const std::vector<Value>* pair = v.items();
                            if (!pair || pair->size() < 2) return;
                            const float lo = as_number((*pair)[0], 0), hi = as_number((*pair)[1], 0);
                            bar_set(*bar, "min", lo);
                            bar_set(*bar, "display_min", lo);
                            bar_set(*bar, "max", hi);
                            bar_set(*bar, "display_max", hi);
                        });
    if (name == "display_min" || name == "display_max" || name == "step")
        return property(get_float, [bar, name](const Value& v) { bar_set(*bar, name.c_str(), as_number(v, 0)); });
    if (name == "popup")
        return property([bar] { return int_value(prop_number(*bar, "is_popuped") != 0); },
                        [bar](const Value& v) { bar_seti(*bar, "is_popuped", v.truthy() ? 1 : 0); });
    if (name == "cancel") return property([bar] { return int_value(prop_number(*bar, "cancel") != 0); });
    if (name == "incValue" || name == "decValue") {
        const float d = name == "incValue" ? 1.0f : -1.0f;
        return method(vm, name, [bar, d](script::Vm&, const Value&, Args args) {
            // A numeric argument replaces the bar's own "step" for this call only; an argument of
            // another kind is ignored.
            const float step = !args.empty() && is_number(args[0]) ? as_number(args[0], 0) : prop_number(*bar, "step", 1);
            // d is the sign of the step: value 98 with step 5 and max 100 becomes 103 and is held
            // at 100. Unlike the slider's methods, this one returns an empty value.
            bar_set(*bar, "value", scale_clamp(*bar, std::fma(d, step, prop_number(*bar, "value"))));
            return Value{};
        });
    }
    return nullptr;
}

// ---- List boxes ----

// The row an index argument names, or null.
LiveWidget::ListItem* row_at(LiveWidget& list, Args args) {
    // The result points into the list's own vector, so it holds only until the row count changes;
    // the callers fetch it anew on each call. A missing, non-numeric, negative or too large index
    // gives null.
    if (args.empty() || !is_number(args[0])) return nullptr;
    const std::int32_t i = as_integer(args[0], -1);
    if (i < 0 || static_cast<std::size_t>(i) >= list.items.size()) return nullptr;
    return &list.items[static_cast<std::size_t>(i)];
}

// Walks from a widget up through its parents. The step limit ends the walk even if the parent
// links were to form a ring.
bool is_ancestor_or_self(const LiveWidget& candidate, const LiveWidget& of) {
    std::int32_t steps = 0;
    for (const LiveWidget* w = &of; w && steps <= kMaxWidgetDepth; w = w->parent_widget(), ++steps)
        if (w == &candidate) return true;
    return false;
}

void set_item_count(LiveWidget& list, std::int32_t count) {
    count = std::clamp(count, 0, kMaxRows);
    // An unchanged count returns early and leaves focus and rows untouched. Otherwise resize keeps
    // the state of the rows that remain and adds default ones at the end.
    if (static_cast<std::size_t>(count) == list.items.size()) return;
    list.items.resize(static_cast<std::size_t>(count));
    // The focus is set again after the resize, so that lb_set_focus sees the new row count; -1 is
    // passed when no focus was ever stored.
    lb_set_focus(list, prop_has(list, "focus_index") ? prop_whole(list, "focus_index") : -1);
    list.items_reset = true;
}

enum class RowField { visible, update, active, insensitive };

Member list_box_member(Runtime& runtime, const WidgetPtr& list, const std::string& name) {
    script::Vm& vm = runtime.vm();
    Runtime* rt = &runtime;
    if (name == "setItemTemplate")
        return method(vm, name, [list](script::Vm&, const Value&, Args args) {
            const WidgetPtr given = args.empty() ? nullptr : widget_argument(args.back());
            // The list keeps its own copy, so the script may go on changing or dropping the widget
            // it passed. Passing no widget removes the template.
            list->item_template = given ? given->copy() : nullptr;
            if (given)
                if (const auto g = given->geometry()) {
                    // The cells take the size of the given widget; without a geometry the former
                    // cell size stays.
                    list->cell_width = g->width;
                    list->cell_height = g->height;
                }
            // What the rows had made from the former template is dropped. Widgets put in a row by
            // "setItemWidget" live in another field and stay.
            for (auto& row : list->items) row.made.reset();
            return Value{};
        });
    if (name == "setItemCount")
        return method(vm, name, [list](script::Vm&, const Value&, Args args) {
            set_item_count(*list, index_argument(args));
            return Value{};
        });
    if (name == "getItemCount")
        return method(vm, name, [list](script::Vm&, const Value&, Args) {
            return Value::of_int(static_cast<std::int32_t>(list->items.size()));
        });
    if (name == "getItemWidget")
        return method(vm, name, [list, rt](script::Vm&, const Value&, Args args) {
            LiveWidget::ListItem* row = row_at(*list, args);
            if (!row) return Value{};
            // With the index alone the call only reports what the row holds, perhaps nothing. With
            // a further argument an empty row gets a widget made from the template, provided there
            // is one.
            if (row->widget || args.size() == 1 || !list->item_template) return widget_value(row->widget);
            WidgetPtr made = list->item_template->copy();
            // The copy gets its parent and runtime before the script can touch it, and the row
            // keeps it, so the next call returns the same widget.
            made->parent = list->self();
            made->runtime = rt;
            row->widget = made;
            return made->as_value();
        });
    if (name == "setItemWidget")
        return method(vm, name, [list](script::Vm&, const Value&, Args args) {
            LiveWidget::ListItem* row = row_at(*list, args);
            if (!row) return Value{};
            // The widget is the third argument; with fewer arguments, or a value that is no
            // widget, the row is emptied. The check that follows also refuses any ancestor of the
            // list, which would otherwise close a ring of parents.
            const WidgetPtr given = args.size() >= 3 ? widget_argument(args[2]) : nullptr;
            // The list box may not become its own row.
            if (given && is_ancestor_or_self(*given, *list)) return Value{};
            if (given) given->parent = list->self();
            row->widget = given;
            return Value{};
        });
    if (name == "postRedraw")
        return method(vm, name, [list](script::Vm&, const Value&, Args) {
            list->items_reset = true;
            return Value{};
        });
    if (name == "incIndex" || name == "decIndex") {
        const bool forward = name == "incIndex";
        return method(vm, name, [list, forward](script::Vm&, const Value&, Args args) {
            // The first argument is the number of steps, 1 by default; the direction comes from
            // the method's name.
            return int_value(lb_step(*list, args.empty() ? 1 : as_integer(args[0], 1), forward));
        });
    }
    // Reading gives -1 while no focus was ever set. Writing goes through lb_set_focus instead of
    // storing the property directly.
    if (name == "focus_index")
        return property([list] { return Value::of_int(prop_has(*list, "focus_index") ? prop_whole(*list, "focus_index") : -1); },
                        [list](const Value& v) { lb_set_focus(*list, as_integer(v, 0)); });
    if (name == "justify")
        return property([list] { return prop_float(prop_number(*list, "v_justify")); },
                        [list](const Value& v) { list->set_property("v_justify", prop_float(as_number(v, 0))); });
    if (one_of(name, {"update_callback", "visible_callback", "focus_callback"})) {
        // One variable per name is kept on the list, so a callback assigned through one lookup is
        // found again by the next. The first lookup creates it empty.
        auto& slot = list->stored[name];
        if (!slot) slot = std::make_shared<script::Variable>(Value{});
        return slot;
    }
    // Each entry ties a getter and a setter name to one field of a row, so a single loop serves
    // all eight names.
    static constexpr struct {
        const char* get;
        const char* set;
        RowField field;
    } kRowFields[] = {{"getItemVisible", "setItemVisible", RowField::visible},
                      {"getItemUpdate", "setItemUpdate", RowField::update},
                      {"getItemActive", "setItemActive", RowField::active},
                      {"getItemInsensitive", "setItemInsensitive", RowField::insensitive}};
    for (const auto& f : kRowFields) {
        const RowField field = f.field;
        if (name == f.get)
            return method(vm, name, [list, field](script::Vm&, const Value&, Args args) {
                const LiveWidget::ListItem* row = row_at(*list, args);
                // A row that does not exist reads as 0, and writing to it does nothing.
                if (!row) return Value::of_int(0);
                switch (field) {
                case RowField::visible: return int_value(row->visible);
                case RowField::update: return Value::of_int(row->update);
                case RowField::active: return int_value(row->active);
                case RowField::insensitive: return int_value(row->insensitive);
                }
                return Value::of_int(0);
            });
        if (name == f.set)
            return method(vm, name, [list, field](script::Vm&, const Value&, Args args) {
                LiveWidget::ListItem* row = row_at(*list, args);
                if (!row) return Value{};
                // An index alone means "switch on": calling "setItemVisible" with just 3 shows row
                // 3. "update" keeps the number itself, while the other fields keep only whether it
                // is nonzero.
                const std::int32_t value = args.size() == 1 ? 1 : as_integer(args[1], 1);
                switch (field) {
                case RowField::visible: row->visible = value != 0; break;
                case RowField::update: row->update = value; break;
                case RowField::active: row->active = value != 0; break;
                case RowField::insensitive: row->insensitive = value != 0; break;
                }
                return Value{};
            });
    }
    if (name == "enterDragMode" || name == "leaveDragMode") return inert(vm, name);
    return nullptr;
}

// ---- Scroll windows and scroll boxes ----

void update_window_geometry(LiveWidget& window) {
    // Sizes the content of a scroll window to enclose its children, then lays out both scroll
    // bars. The content rectangle must be written first, in case the bars are measured from it.
    LiveWidget* content = scroll_content(window);
    if (!content) return;
    Rect rect;
    if (content->children.empty()) {
        // Empty content takes the window's own size at the origin, or 128 × 128 when the window
        // has no geometry.
        const auto g = window.geometry();
        rect = {0, 0, g ? g->width : 128.0f, g ? g->height : 128.0f};
    } else {
        // Starting at zero keeps the origin inside the box. Children at x -10 with width 50 and at
        // x 30 with width 100 span -10 to 130, so x is -10 and the width 140.
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (const auto& c : content->children) {
            // A child without a geometry counts as 128 × 128 at the origin.
            const Rect g = c->geometry().value_or(Rect{0, 0, 128, 128});
            x0 = std::min(x0, g.x);
            y0 = std::min(y0, g.y);
            x1 = std::max(x1, g.x + g.width);
            y1 = std::max(y1, g.y + g.height);
        }
        rect = {x0, y0, x1 - x0, y1 - y0};
    }
    put_rect(*content, rect);
    if (auto hbar = window.child("hbar")) arrange_scroll_bar(*hbar, true);
    if (auto vbar = window.child("vbar")) arrange_scroll_bar(*vbar, false);
}

// A scroll box adjusts only the height of its content, to the lowest edge of the visible children:
// y 30 and height 20 give 50.
void update_box_geometry(LiveWidget& box) {
    LiveWidget* content = scroll_content(box);
    if (!content) return;
    float h = 0;
    for (const auto& c : content->children) {
        const auto g = c->geometry();
        if (!g || (prop_has(*c, "visible") && prop_number(*c, "visible") == 0)) continue;
        h = std::max(h, g->y + g->height);
    }
    // With nothing visible to measure, the former height stays instead of collapsing to zero.
    if (h > 0) content->set_property("h", prop_float(h));
}

Member scroll_member(script::Vm& vm, const WidgetPtr& w, const std::string& name) {
    // The class is settled once at lookup; the methods returned carry the answer with them.
    const bool window = w->is("ScrollWindow");
    if (name == "updateGeometry")
        return method(vm, name, [w, window](script::Vm&, const Value&, Args) {
            if (window) update_window_geometry(*w);
            else update_box_geometry(*w);
            return Value{};
        });
    if (name == "warp")
        return method(vm, name, [w, window](script::Vm&, const Value&, Args args) {
            LiveWidget* content = scroll_content(*w);
            if (!content) return Value{};
            if (!window) {
                // A scroll box jumps straight to the target it is scrolling towards and takes no
                // notice of arguments.
                content->set_property("y", prop_float(w->scroll_target));
                return Value{};
            }
            const WidgetPtr target = args.empty() ? nullptr : widget_argument(args.back());
            float x = 0, y = 0;
            // The content moves only when a position for the target widget was found, so a missing
            // or unsuitable target leaves the view where it is.
            if (target && scroll_window_target(*w, *target, x, y)) {
                content->set_property("x", prop_float(x));
                content->set_property("y", prop_float(y));
            }
            return Value{};
        });
    return nullptr;
}

} // namespace

// Lays the parts out along one axis and sets the other coordinate of the arrows and thumb to 0.
// With length 200 and arrow 16, "dec" is at 0, "inc" at 184, "base" runs from 16 for 168, and
// "pinch" starts at 16. Parts the bar lacks are skipped.
void arrange_scroll_bar(LiveWidget& bar, bool horizontal) {
    const auto g = bar.geometry();
    const float width = g ? g->width : 128.0f, height = g ? g->height : 128.0f;
    const float length = horizontal ? width : height, arrow = bar_arrow(bar, horizontal);
    const auto place = [horizontal](LiveWidget& part, float p) {
        part.set_property("x", prop_float(horizontal ? p : 0.0f));
        part.set_property("y", prop_float(horizontal ? 0.0f : p));
    };
    if (auto dec = bar.child("dec")) place(*dec, 0);
    if (auto inc = bar.child("inc")) place(*inc, length - arrow);
    if (auto base = bar.child("base")) {
        // The multiply-add takes one arrow off each end of the track: 16 × -2 + 200 = 168.
        if (horizontal) put_rect(*base, {arrow, 0, std::fma(arrow, -2.0f, width), height});
        else put_rect(*base, {0, arrow, width, std::fma(arrow, -2.0f, height)});
    }
    if (auto pinch = bar.child("pinch")) place(*pinch, arrow);
}

// Picks the member set by the widget's class. Null means that this class or name is not handled
// here.
std::shared_ptr<script::Reference> control_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                  const std::string& name) {
    LiveWidget& w = *widget;
    if (w.is("RootWindow")) return root_window_member(runtime, widget, name);
    if (w.is("SelectBox") || w.is("SelectBar")) return select_box_member(runtime, widget, name);
    if (w.is("OptionMenu")) return option_menu_member(runtime, widget, name);
    if (w.is("SliderBar") || w.is("ScaleBar")) {
        // Scripts may read a bar before any key has reached it, so its bounds, step and index are
        // settled before a member is handed out.
        bar_init(w);
        return w.is("SliderBar") ? slider_member(runtime.vm(), widget, name) : scale_member(runtime.vm(), widget, name);
    }
    if (w.is("ListBox")) return list_box_member(runtime, widget, name);
    if (w.is("ScrollWindow") || w.is("ScrollBox")) return scroll_member(runtime.vm(), widget, name);
    return nullptr;
}

} // namespace kelv::menu
