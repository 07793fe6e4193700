#pragma once

// A running menu of the runtime kit with one project whose first page holds the given
// widgets, and a small actor class that records its steps.

#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/actor.h"
#include "game/menu_widgets/widgets.h"
#include "tests/support/menu_runtime_kit.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

struct ActorsKit {
    RuntimeKit disc;
    std::unique_ptr<menu::Runtime> rt;

    menu::Runtime& start(const std::vector<LayoutWidget>& widgets, const std::string& listing = {}) {
        LayoutWidget page("RootWindow");
        page.set("name", std::string("Page"));
        for (const auto& w : widgets) page.child(w);
        disc.add_project("p", layout_root("Root", {page}), listing);
        rt = disc.runtime();
        give_render_context(*rt);
        rt->start_project("p", "");
        return *rt;
    }
    std::shared_ptr<menu::LiveWidget> page() const { return rt->root()->child("Page"); }
    std::shared_ptr<menu::LiveWidget> widget(const std::string& name) const { return page()->child(name); }
};

// Moves its widget one to the right a frame; "rewind" puts it back at x = 0.
class StepActor final : public menu::Actor {
public:
    StepActor() : Actor("MStepActor") {}

    void step() override {
        ++steps;
        if (const auto w = target()) {
            stepped_on.push_back(w->name);
            w->set_property("x", menu::args::of_float(menu::widget_number(*w, "x") + 1));
        }
    }
    void rewind() override {
        ++rewinds;
        if (const auto w = target()) w->set_property("x", menu::args::of_float(0));
    }
    void attached(menu::LiveWidget& w) override { attached_to.push_back(w.name); }

    static std::shared_ptr<StepActor> make() {
        auto a = std::make_shared<StepActor>();
        menu::common_methods(*a);
        return a;
    }

    int steps = 0;
    int rewinds = 0;
    std::vector<std::string> stepped_on;
    std::vector<std::string> attached_to;
};

} // namespace kelv::test
