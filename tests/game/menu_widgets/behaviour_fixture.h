#pragma once

// A real Runtime of the runtime kit over one project with one page "P", for the built-in
// behaviour tests: widgets by name, keys through the Runtime, the recorded script callbacks,
// the menu sounds and the queued calls.

#include "engine/base/ee_float.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

// A function `name` of the widget at `path` (names as MODULE_DEFINE takes them, such as
// "Root P Sel") taking the application value and `args` more arguments; it records "<tag>"
// followed by its arguments.
inline std::string recording(const std::string& path, const std::string& name, const std::string& tag, int args) {
    std::string params = "c";
    for (int i = 1; i <= args; ++i) params += ", a" + std::to_string(i);
    std::string body = "  VARIABLE_PUSH main record " + std::to_string(args + 1) + "\n  EVAL\n  STRING_CONST \"" + tag + "\"\n";
    for (int i = 1; i <= args; ++i) body += "  VARIABLE_PUSH a" + std::to_string(i) + " " + std::to_string(i) + "\n  EVAL\n";
    body += "  CALL " + std::to_string(args + 1) + "\n  POP\n";
    return "MODULE_DEFINE " + path + " x\nFUNCTION_DEFINE " + name + "(" + params + ")\n" + body + "end\nSET_STATE 0\n";
}

inline LayoutWidget rect_widget(const std::string& class_name, const std::string& name, double x, double y, double w,
                                double h) {
    LayoutWidget out(class_name);
    out.set("name", name).set("geometry", "rect",
                               {menu::number_text(static_cast<float>(x)), menu::number_text(static_cast<float>(y)),
                                menu::number_text(static_cast<float>(w)), menu::number_text(static_cast<float>(h))});
    return out;
}

inline float number(const menu::LiveWidget& w, const char* name) { return menu::prop_number(w, name); }

struct PageKit {
    RuntimeKit disc;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<menu::Object> context;
    std::vector<std::string> log;

    // Starts the project with `page` (named "P") as its only page.
    menu::Runtime& start(const LayoutWidget& page, const std::string& listing = {}) {
        disc.add_project("p", layout_root("Root", {page}), listing);
        rt = disc.runtime();
        define_recorder(*rt, "record", log);
        context = give_render_context(*rt);
        rt->start_project("p", "");
        rt->update();
        log.clear();
        rt->clear_sound_calls();
        return *rt;
    }
    std::shared_ptr<menu::LiveWidget> page() const { return rt->root()->child("P"); }
    // The first widget of that name below the page, depth first.
    std::shared_ptr<menu::LiveWidget> find(const std::string& name) const { return find_in(page(), name); }
    static std::shared_ptr<menu::LiveWidget> find_in(const std::shared_ptr<menu::LiveWidget>& at, const std::string& name) {
        for (const auto& c : at->children) {
            if (c->name == name) return c;
            if (auto hit = find_in(c, name)) return hit;
        }
        return nullptr;
    }
    void focus(const std::string& name) { rt->set_focus(*page(), find(name)); }
    void press(menu::Key k, bool repeat = false) {
        rt->key(k, repeat);
        rt->update();
    }
    std::vector<std::string> sounds() const {
        std::vector<std::string> out;
        for (const auto& c : rt->sound_calls()) out.push_back(c.text());
        return out;
    }
    // The labels of the calls waiting for the next pump.
    std::vector<std::string> queued() const {
        std::vector<std::string> out;
        for (const auto& e : rt->events())
            if (e.kind == 2) out.push_back(e.name);
        return out;
    }
    void clear() {
        log.clear();
        rt->clear_sound_calls();
        rt->clear_events();
    }
};

} // namespace kelv::test
