// Speed of the live widgets: a child by name among 50, a class member through the member
// lookup, and the build of a 2,000-widget page.

#include "game/menu/layout.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/live_widget.h"
#include "game/script/vm.h"
#include "tests/support/layout_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelv::test::LayoutWidget;

// A page of `count` buttons, each with a face, a key and a geometry.
kelv::menu::Widget page_of(int count) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"));
    for (int i = 0; i < count / 2; ++i) {
        LayoutWidget face("TextFace");
        face.set("name", std::string("Label")).set("key", "string", {"k" + std::to_string(i)});
        LayoutWidget button("Button");
        button.set("name", "b" + std::to_string(i))
            .set("geometry", "rectangle", {"10", std::to_string(i), "100", "20"})
            .set("text_color", "RGBA", {"255", "255", "255", "128"})
            .child(face);
        page.child(button);
    }
    return kelv::menu::parse_layout(page.text());
}

void BM_ChildByName(benchmark::State& state) {
    kelv::script::Vm vm;
    const kelv::menu::Widget node = page_of(100);
    auto page = kelv::menu::LiveWidget::build(node, vm.root, nullptr);
    const std::string last = "b49";
    for (auto _ : state) benchmark::DoNotOptimize(page->child(last));
    page->clear();
}
BENCHMARK(BM_ChildByName);

void BM_ClassMemberLookup(benchmark::State& state) {
    auto rt = std::make_unique<kelv::menu::Runtime>(
        [](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
        kelv::menu::RuntimeConfig{});
    LayoutWidget window("Window");
    window.set("name", std::string("W"));
    const kelv::menu::Widget node = kelv::menu::parse_layout(window.text());
    auto w = kelv::menu::LiveWidget::build(node, rt->vm->root, rt.get());
    const kelv::script::Value self = w->as_value();
    const std::string name = "arrangeColAuto";
    for (auto _ : state) benchmark::DoNotOptimize(w->member(*rt->vm, self, name));
    w->clear();
}
BENCHMARK(BM_ClassMemberLookup);

void BM_BuildPage(benchmark::State& state) {
    kelv::script::Vm vm;
    const kelv::menu::Widget node = page_of(2000);
    for (auto _ : state) {
        auto page = kelv::menu::LiveWidget::build(node, vm.root, nullptr);
        benchmark::DoNotOptimize(page.get());
        state.PauseTiming();
        page->clear();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPage)->Unit(benchmark::kMillisecond);

} // namespace
