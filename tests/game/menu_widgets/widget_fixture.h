#pragma once

// Live widget trees for the widget tests: built from layouts of the layout builder, with or
// without a Runtime of the runtime kit, and values shown as short texts.

#include "engine/base/ee_float.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/menu_runtime_kit.h"

#include <memory>
#include <string>

namespace kelv::test {

inline std::shared_ptr<menu::LiveWidget> build_tree(const std::shared_ptr<script::Module>& parent,
                                                    const LayoutWidget& layout, menu::Runtime* runtime = nullptr) {
    const menu::Widget node = menu::parse_layout(layout.text());
    kelv::menu::install_menu_libraries();
    return menu::LiveWidget::build(node, parent, runtime);
}

inline LayoutWidget named(const std::string& class_name, const std::string& name) {
    LayoutWidget w(class_name);
    w.set("name", name);
    return w;
}

inline LayoutWidget boxed(const std::string& class_name, const std::string& name, double x, double y, double width,
                          double height) {
    LayoutWidget w = named(class_name, name);
    w.set("geometry", "rectangle",
          {menu::number_text(static_cast<float>(x)), menu::number_text(static_cast<float>(y)),
           menu::number_text(static_cast<float>(width)), menu::number_text(static_cast<float>(height))});
    return w;
}

// "int 3", "float 2.5", "text 'a'", "nil", "[int 1, float 2.5]", "module Name", "function".
inline std::string shown(const script::Value& v) {
    using script::Kind;
    switch (v.kind) {
    case Kind::nil: return "nil";
    case Kind::integer: return "int " + std::to_string(v.integer);
    case Kind::floating: {
        std::string s = std::to_string(static_cast<double>(torv::ee::to_host(v.float_bits)));
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return "float " + s;
    }
    case Kind::text: return "text '" + v.as_string() + "'";
    case Kind::array: {
        std::string out = "[";
        for (const auto& item : *v.items()) out += (out.size() > 1 ? ", " : "") + shown(item);
        return out + "]";
    }
    case Kind::module: return "module " + static_cast<script::Module&>(*v.heap).name;
    case Kind::function: return "function";
    default: return v.to_string();
    }
}

// A property as "type: value value".
inline std::string stored_property(const menu::LiveWidget& w, const std::string& name) {
    const menu::Property* p = w.widget.find(name);
    if (!p) return "absent";
    std::string out = p->type + ":";
    for (const auto& v : p->values) out += " " + v;
    return out;
}

inline script::Value float_of(float f) { return script::Value::of_float(torv::ee::from_host(f).bits); }

// Runs an assembled listing in the machine's root module.
inline void run_listing(script::Vm& vm, const std::string& listing) {
    const std::string image = assemble_adch(listing);
    const auto script = script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    vm.run(script.code);
}

// Reads and writes a member of a widget through the machine's member lookup.
inline script::Value get_member(script::Vm& vm, menu::LiveWidget& w, const std::string& name) {
    return w.member(vm, w.as_value(), name)->get(vm);
}
inline void set_member(script::Vm& vm, menu::LiveWidget& w, const std::string& name, const script::Value& v) {
    w.member(vm, w.as_value(), name)->set(vm, v);
}

// Calls a member of a widget through the machine's member lookup.
inline script::Value call_member(script::Vm& vm, menu::LiveWidget& w, const std::string& name,
                                 std::vector<script::Value> args = {}) {
    const auto ref = w.member(vm, w.as_value(), name);
    return vm.call(ref->get(vm), args);
}

} // namespace kelv::test
