/*
 * Sets up a running menu for actor tests and gives short calls for making actors, reading and
 * writing their members and stepping them. begin has to come first, because it starts the runtime
 * and fills natives, where make finds a class constructor by name. on builds on make and also
 * attaches the new actor to its widget. The free functions at the end build script values and
 * layout faces and read widget properties.
 */
#pragma once

// The actor classes made through their constructor natives on a running menu, attached to
// widgets of its first page and stepped through `step_actor`.

#include "game/menu/object.h"
#include "game/menu_actors/actor.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/actor_services.h"
#include "game/script/vm.h"
#include "tests/game/menu_actors/menu_actors_kit.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

struct ActorClassKit : ActorsKit {
    std::shared_ptr<script::Module> natives;

    menu::Runtime& begin(const std::vector<LayoutWidget>& widgets, bool forelap = false) {
        // The file goes onto the disc before start runs, so it is present for anything start
        // reads.
        if (forelap) disc.files.add("config/config-forelap.adc", std::string("forelap"));
        start(widgets);
        // The module is built on the VM's root, so the runtime must already exist.
        natives = std::make_shared<script::Module>("menu", rt->vm().root);
        menu::install_actor_natives(*rt, natives);
        return *rt;
    }
    // Gives null both for an unknown name and for a constructor result that is not an actor.
    std::shared_ptr<menu::Actor> make(const std::string& name, const std::vector<script::Value>& args = {}) {
        const auto v = natives->find(name);
        if (!v) return nullptr;
        const script::Value made = rt->vm().call(v->value, args);
        return std::dynamic_pointer_cast<menu::Actor>(made.heap);
    }
    // Made for the named widget and attached to it.
    std::shared_ptr<menu::Actor> on(const std::string& name, const std::string& widget_name,
                                    std::vector<script::Value> more = {}) {
        more.insert(more.begin(), widget(widget_name)->as_value());
        auto a = make(name, more);
        if (a) menu::attach_actor(*widget(widget_name), a->as_value());
        return a;
    }
    script::Value get(menu::Actor& a, const std::string& member) const {
        return a.member(rt->vm(), a.as_value(), member)->get(rt->vm());
    }
    // A member that is not a number reads as -12345, so the caller's comparison fails without an
    // exception.
    float number(menu::Actor& a, const std::string& member) const {
        return menu::args::number_of(get(a, member)).value_or(-12345.0f);
    }
    void set(menu::Actor& a, const std::string& member, const script::Value& v) const {
        a.member(rt->vm(), a.as_value(), member)->set(rt->vm(), v);
    }
    void call(menu::Actor& a, const std::string& method) const { rt->vm().call(get(a, method)); }
    static void step(menu::Actor& a, int times = 1) {
        for (int i = 0; i < times; ++i) menu::step_actor(a);
    }
};

inline script::Value fv(float v) { return menu::args::of_float(v); }
inline script::Value iv(std::int32_t v) { return script::Value::of_int(v); }

// A widget property as a float (see `widget_number`).
inline float prop(const menu::LiveWidget& w, const char* name) { return menu::widget_number(w, name); }
inline bool has_prop(const menu::LiveWidget& w, const char* name) { return w.widget.find(name) != nullptr; }

inline LayoutWidget layout_face(const std::string& class_name, const std::string& name, double x, double y, double w,
                                double h) {
    LayoutWidget f(class_name);
    // std::to_string writes six decimals, so a width of 40 enters the rect as 40.000000.
    f.set("name", name).set("geometry", "rect",
                            {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    return f;
}

} // namespace kelv::test
