/*
 * Fills an in-memory disc with assembled scripts and layout texts and starts menu runtimes that
 * read from it. Files go in under the paths the runtime asks for, and the config supplies the
 * matching folder lister and the options folder. The free functions build layouts and equip a
 * runtime that already exists.
 */
#include "tests/support/menu_runtime_kit.h"

#include "game/menu/object.h"
#include "game/menu_game/menu_libraries.h"
#include "tests/support/adch_assembler.h"

namespace kelv::test {

void RuntimeKit::add_script(const std::string& module, const std::string& listing) {
    files.add(module + ".adc", assemble_adch(listing, module));
}

// An empty listing adds the layout alone, with no script file beside it.
void RuntimeKit::add_project(const std::string& name, const LayoutWidget& layout, const std::string& listing) {
    files.add("projects/" + name + "/" + name + ".mproject", layout.text());
    if (!listing.empty()) add_script("projects/" + name + "/" + name, listing);
}

menu::RuntimeConfig RuntimeKit::config() const {
    menu::RuntimeConfig c;
    c.list_folder = files.lister();
    c.user_folder = options.path().string();
    return c;
}

std::unique_ptr<menu::Runtime> RuntimeKit::runtime(menu::RuntimeConfig c) {
    kelv::menu::install_menu_libraries();
    // The reader, like the lister in config(), points into this kit's `files`, so the kit has to
    // outlive the runtime.
    return std::make_unique<menu::Runtime>(files.reader(), std::move(c));
}

LayoutWidget layout_button(const std::string& name, double x, double y, double width, double height) {
    LayoutWidget b("Button");
    // Geometry travels as text with six decimals: 10 becomes "10.000000".
    b.set("name", name).set("geometry", "rect",
                            {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)});
    return b;
}

LayoutWidget layout_root(const std::string& name, const std::vector<LayoutWidget>& pages) {
    LayoutWidget root("Project");
    root.set("name", name);
    for (const auto& p : pages) root.child(p);
    return root;
}

std::shared_ptr<menu::Object> give_render_context(menu::Runtime& runtime) {
    auto context = std::make_shared<menu::Object>("MRenderContext");
    runtime.set_render_context(context->as_value());
    runtime.set_update_context(runtime.render_context());
    return context;
}

void define_recorder(menu::Runtime& runtime, const std::string& name, std::vector<std::string>& log) {
    // The native keeps a reference to `log`, which must live as long as scripts can call it.
    runtime.vm().root->define(name, runtime.vm().native(name, [&log](script::Vm&, const script::Value&,
                                                                   std::span<const script::Value> args) {
        std::string line;
        for (const auto& a : args) {
            // The space depends on the text so far, so leading empty arguments leave no trace: ""
            // and "a" give "a".
            if (!line.empty()) line += ' ';
            line += a.to_string();
        }
        log.push_back(line);
        return script::Value{};
    }));
}

} // namespace kelv::test
