// The class members of the text faces: colour, text, size and fitting for "TextFace",
// "ToolTipFace" and "InputTextFace", the tooltip's attach and detach, the caret editing of
// input fields and the inert "clear" of "TextBoxFace".

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/member_support.h"
#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "game/menu_widgets/text_measure.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <span>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

using Args = std::span<const Value>;
using members::float_value;
using members::method;




// True for the second and later bytes of a UTF-8 character, 0x80 to 0xBF. The caret code skips
// them so that it does not stop inside a character.
bool continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// A property's number as a whole number, through saturation.
std::int64_t whole(const LiveWidget& w, std::string_view name) {
    return torv::saturate_cast<std::int64_t>(std::trunc(w.widget.number(name, 0)));
}

// The byte offset of a caret with `after` characters after it.
std::size_t caret_offset(const std::string& text, std::int64_t after) {
    std::size_t offset = text.size();
    if (text.empty()) return offset;
    // Each turn steps back one whole character. In "aéb", four bytes, an after of 2 goes from 4 to
    // 3 to 1; a count past the start stops at 0, and one of 0 or below leaves the caret at the
    // end.
    for (std::int64_t i = 0; i < after && offset > 0; ++i) {
        --offset;
        while (offset > 0 && continuation(text[offset])) --offset;
    }
    return offset;
}

Value int_value(std::int64_t v) {
    return Value::of_int(static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)));
}

// Stores a colour object as four whole numbers from 0 to 255; any other value, including an object
// without a numeric r, goes in unchanged.
void set_color(script::Vm& vm, LiveWidget& w, const Value& v) {
    if (v.kind == Kind::object) {
        const Value r = vm.attribute(v, "r");
        if (r.kind == Kind::integer || r.kind == Kind::floating) {
            std::vector<Value> rgba;
            for (const char* name : {"r", "g", "b", "a"}) {
                const Value c = vm.attribute(v, name);
                double x = 1;
                if (c.kind == Kind::integer) x = c.integer;
                if (c.kind == Kind::floating) x = torv::ee::to_host(c.float_bits);
                // A channel that is NaN or not a number counts as 1 and becomes 255; 0.5 becomes
                // 127.5, which lround takes to 128.
                x = std::isnan(x) ? 1.0 : std::clamp(x, 0.0, 1.0);
                rgba.push_back(Value::of_int(static_cast<std::int32_t>(std::lround(x * 255))));
            }
            w.set_property("text_color", Value::array(std::move(rgba)));
            return;
        }
    }
    w.set_property("text_color", v);
}

// Takes the first that is not empty of value, text and key, and translates the key. A key_page
// property wins over the page's own name; without a page or project the key itself is returned.
std::string resolved_text(Runtime& runtime, LiveWidget& w) {
    if (std::string value = w.widget.text("value"); !value.empty()) return value;
    if (std::string text = w.widget.text("text"); !text.empty()) return text;
    std::string key = w.widget.text("key");
    if (key.empty()) return key;
    LiveWidget* page = w.page();
    std::string page_name;
    if (w.widget.find("key_page"))
        page_name = w.widget.text("key_page");
    else if (page)
        page_name = page->name;
    const auto project = page ? runtime.project_of(*page) : nullptr;
    return project ? project->translate(page_name, key) : key;
}

Value text_size(LiveWidget& w) {
    float width = 0, height = 0;
    if (const TextMeasure& measure = text_measure(); measure.measure) {
        measure.measure(w, width, height);
    } else {
        // Estimate for when no measuring function is installed: 8 wide per byte of text and 16
        // high, times the scales. "abc" at scale_x 2 gives 48 by 16.
        const float sx = w.widget.find("scale_x") ? static_cast<float>(w.widget.number("scale_x", 0)) : 1.0f;
        width = static_cast<float>(w.widget.text("text").size()) * 8 * sx;
        height = 16 * (w.widget.find("scale_y") ? static_cast<float>(w.widget.number("scale_y", 0)) : 1.0f);
    }
    return Value::array({float_value(width), float_value(height)});
}

// Inserts the whole characters of `add` that fit under the limit at the caret.
void put_string(LiveWidget& w, const std::string& add) {
    std::string cur = w.widget.text("value");
    // Without a maximum everything fits. The limit counts bytes, not characters, and a negative
    // one counts as 0.
    std::uint64_t limit = cur.size() + add.size();
    if (w.widget.find("max_input_length"))
        limit = static_cast<std::uint64_t>(std::max<std::int64_t>(whole(w, "max_input_length"), 0));
    if (cur.size() >= limit) return;
    // The return above keeps this unsigned subtraction from wrapping. With "abcd", a limit of 5
    // and "éx" to add, one byte is free; it would split the é, so nothing is taken.
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(add.size(), limit - cur.size()));
    // A cut inside a character drops the whole character.
    if (take < add.size())
        while (take > 0 && continuation(add[take])) --take;
    // input_after is left alone: it counts the characters to the right of the caret, so the caret
    // ends up just after the inserted text.
    const std::size_t pos = caret_offset(cur, whole(w, "input_after"));
    cur.insert(pos, add, 0, take);
    w.set_property("value", Value::string(std::move(cur)));
}

// Removes the whole character before the caret. The count after it does not change, so input_after
// needs no update: "aéb" with 1 after becomes "ab", still with 1 after.
void backspace(LiveWidget& w) {
    std::string cur = w.widget.text("value");
    const std::size_t pos = caret_offset(cur, whole(w, "input_after"));
    if (pos == 0) return;
    std::size_t start = pos - 1;
    while (start > 0 && continuation(cur[start])) --start;
    cur.erase(start, pos - start);
    w.set_property("value", Value::string(std::move(cur)));
}

void delete_after(LiveWidget& w) {
    std::string cur = w.widget.text("value");
    const std::int64_t after = whole(w, "input_after");
    const std::size_t pos = caret_offset(cur, after);
    if (pos >= cur.size()) return;
    std::size_t end = pos + 1;
    while (end < cur.size() && continuation(cur[end])) ++end;
    // One character fewer follows the caret, so the count must drop too or the caret would slide
    // left: "abc" with 2 after becomes "ac" with 1.
    w.set_property("input_after", int_value(std::max<std::int64_t>(after, 1) - 1));
    cur.erase(pos, end - pos);
    w.set_property("value", Value::string(std::move(cur)));
}

void caret_left(LiveWidget& w) {
    const std::string cur = w.widget.text("value");
    const std::int64_t after = whole(w, "input_after");
    // Moving left raises the count, so it is refused once the caret is at the start; otherwise the
    // count would grow past the text and later moves to the right would seem to do nothing.
    const bool can = after >= 1 ? !cur.empty() && caret_offset(cur, after) > 0 : !cur.empty();
    if (can) w.set_property("input_after", int_value(std::max<std::int64_t>(after + 1, 0)));
}

void caret_right(LiveWidget& w) {
    w.set_property("input_after", int_value(std::max<std::int64_t>(whole(w, "input_after") - 1, 0)));
}

Value nil_after(const std::function<void()>& f) {
    f();
    return Value{};
}

} // namespace

// Finds the member a script names on a text widget: an Accessor for a property that is read and
// assigned, a method for a call. Null means the name is not handled here for this kind of widget.
std::shared_ptr<script::Reference> text_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& w,
                                                    const std::string& name) {
    script::Vm& vm = runtime.vm();
    if (w->is("TextBoxFace")) {
        if (name == "clear") return method(vm, name, [](script::Vm&, const Value&, Args) { return Value{}; });
        return nullptr;
    }
    const bool text_face = w->is("TextFace");
    const bool tool_tip = w->is("ToolTipFace");
    const bool input = w->is("InputTextFace");
    if (!text_face && !tool_tip && !input) return nullptr;
    // Accessors hold the widget weakly and check it on each use: once it is gone, reads give an
    // empty result and writes are ignored. Methods that work on the widget capture w itself and
    // keep it alive. rt is a plain pointer, so the runtime must outlive the accessors.
    std::weak_ptr<LiveWidget> weak = w;
    Runtime* rt = &runtime;
    if (name == "color")
        return std::make_shared<Accessor>(
            [weak] {
                const auto s = weak.lock();
                return s ? s->get("text_color") : Value{};
            },
            [weak, rt](const Value& v) {
                if (const auto s = weak.lock(); s) set_color(rt->vm(), *s, v);
            });
    // Reading goes through resolved_text, so it can yield the text or the translated key;
    // assigning stores value, which is looked at first.
    if (name == "value" && text_face)
        return std::make_shared<Accessor>(
            [weak, rt] {
                const auto s = weak.lock();
                return Value::string(s ? resolved_text(*rt, *s) : std::string());
            },
            [weak](const Value& v) {
                if (const auto s = weak.lock()) s->set_property("value", v);
            });
    if (name == "getTextSize") return method(vm, name, [w](script::Vm&, const Value&, Args) { return text_size(*w); });
    if (name == "abbreviate")
        return method(vm, name, [w](script::Vm&, const Value&, Args) {
            return nil_after([&] { w->set_property("abbreviate", Value::of_int(1)); });
        });
    if (name == "adjustScale")
        return method(vm, name, [w](script::Vm&, const Value&, Args) {
            return nil_after([&] { w->set_property("adjust_scale", Value::of_int(3)); });
        });
    if (tool_tip) {
        if (name == "remove")
            return method(vm, name, [w](script::Vm&, const Value&, Args) {
                return nil_after([&] {
                    w->set_property("value", Value::string(""));
                    w->set_property("detached", Value::of_int(1));
                });
            });
        // Clears the detached mark that remove sets, but does not bring back the value that remove
        // emptied.
        if (name == "attach")
            return method(vm, name, [w](script::Vm&, const Value&, Args) {
                return nil_after([&] {
                    w->set_property("attached", Value::of_int(1));
                    w->set_property("detached", Value::of_int(0));
                });
            });
        if (name == "resetAction") return method(vm, name, [](script::Vm&, const Value&, Args) { return Value{}; });
    }
    if (input) {
        if (name == "putString")
            return method(vm, name, [w](script::Vm&, const Value&, Args args) {
                // A call without arguments inserts nothing; arguments after the first are ignored.
                return nil_after([&] { put_string(*w, args.empty() ? std::string() : args[0].to_string()); });
            });
        if (name == "backspace")
            return method(vm, name, [w](script::Vm&, const Value&, Args) { return nil_after([&] { backspace(*w); }); });
        if (name == "delete")
            return method(vm, name,
                          [w](script::Vm&, const Value&, Args) { return nil_after([&] { delete_after(*w); }); });
        if (name == "left")
            return method(vm, name, [w](script::Vm&, const Value&, Args) { return nil_after([&] { caret_left(*w); }); });
        if (name == "right")
            return method(vm, name,
                          [w](script::Vm&, const Value&, Args) { return nil_after([&] { caret_right(*w); }); });
    }
    return nullptr;
}

} // namespace kelv::menu
