#pragma once

// A disc in memory for menu runtimes: an empty car database, projects made of built
// layouts and assembled scripts, the application's main script, a folder lister, an
// options folder, and the render context object that the runtime natives would make.
// Callers link kelv_menu.

#include "game/menu/runtime.h"
#include "game/script/vm.h"
#include "tests/support/layout_builder.h"
#include "tests/support/memory_files.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

class RuntimeKit {
public:
    // The disc carries an empty car database ("specdb/DB/") unless asked not to.
    explicit RuntimeKit(bool car_database = true) {
        if (car_database) files.add("specdb/DB/GENERIC_CAR.idi", label_list({}));
    }

    // A compiled script at `module` + ".adc" (a module path such as "projects/a/a").
    void add_script(const std::string& module, const std::string& listing);
    void add_main(const std::string& listing) { add_script("projects/VX4Application", listing); }
    // "projects/<name>/<name>.mproject" and, when given, the project's script.
    void add_project(const std::string& name, const LayoutWidget& layout, const std::string& listing = {});

    // The disc's lister and the options folder; region "us", language "US".
    menu::RuntimeConfig config() const;
    std::unique_ptr<menu::Runtime> runtime() { return runtime(config()); }
    std::unique_ptr<menu::Runtime> runtime(menu::RuntimeConfig config);

    MemoryFiles files;
    TempDir options;
};

// A button with a name and a geometry rectangle.
LayoutWidget layout_button(const std::string& name, double x, double y, double width, double height);
// A project root ("Project") holding the given pages.
LayoutWidget layout_root(const std::string& name, const std::vector<LayoutWidget>& pages);

// Gives the runtime an "MRenderContext" object as its render and update context.
std::shared_ptr<menu::Object> give_render_context(menu::Runtime& runtime);

// Defines a global native that appends its arguments' texts, joined by " ", to `log` and
// returns nil.
void define_recorder(menu::Runtime& runtime, const std::string& name, std::vector<std::string>& log);

} // namespace kelv::test
