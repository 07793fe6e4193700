// parse_layout over arbitrary text, then every accessor over the tree it gives.

#include "engine/base/error.h"
#include "game/menu/layout.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Each accessor is asked for a fixed name whether or not the widget has it, so missing and wrongly
// typed properties are covered too.
void visit(const kelv::menu::Widget& w) {
    (void)w.text("name");
    (void)w.number("x");
    (void)w.rect("geometry");
    (void)w.color("color");
    (void)w.colors("colors");
    (void)w.child("a::b");
    for (const auto& p : w.properties) {
        (void)kelv::menu::to_rgba(p);
        // Nested widgets hang off properties, so the walk descends through them and recurses as
        // deep as the layout nests.
        for (const auto& inner : p.widgets) visit(inner);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const kelv::menu::Widget root = kelv::menu::parse_layout(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)root.count();
        visit(root);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
