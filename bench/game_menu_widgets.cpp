// Speed of the live widgets: a child by name among 50, a class member through the member
// lookup, and the build of a 2,000-widget page.

#include "game/menu/layout.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/live_widget.h"
#include "game/menu_widgets/menu_text.h"
#include "game/menu_widgets/text_table.h"
#include "game/script/vm.h"
#include "tests/support/layout_builder.h"
#include "tests/support/text_table_builder.h"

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

// A font of codes 32 to 127 with kerning profiles of 16 rows on every glyph.
torv::text::LatinFont bench_font() {
    torv::text::LatinFont f;
    f.first = 32;
    f.last = 127;
    f.unused = 16;
    f.line_height = 20;
    f.ascent = 15;
    f.profile_length = 16;
    f.profiles.assign(32, 3);
    f.glyphs.resize(96);
    for (auto& g : f.glyphs) {
        g.x_offset = 1;
        g.width = 8;
        g.height = 10;
        g.advance = 10;
        g.left_profile = 0;
        g.right_profile = 16;
    }
    f.glyphs[0] = {};
    f.glyphs[0].advance = 4;
    return f;
}

void BM_LayoutLatinLine(benchmark::State& state) {
    const torv::text::LatinFont font = bench_font();
    kelv::menu::TextStyle style;
    style.font = &font;
    style.letter_spacing = 1;
    const std::string text = "Lap 3/5  Best 1'23.456  Tires soft  Fuel 42%% Grip normal, 64 bytes.";
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::layout_menu_text(std::string_view(text).substr(0, 64), style, 10, 10));
}
BENCHMARK(BM_LayoutLatinLine);

void BM_ParseTextTable2MiB(benchmark::State& state) {
    std::vector<kelv::test::TextPage> pages;
    for (int p = 0; p < 64; ++p) {
        kelv::test::TextPage page{"page" + std::to_string(p), {}};
        for (int e = 0; e < 1024; ++e)
            page.entries.emplace_back("key" + std::to_string(e), "A text of some length for entry " + std::to_string(e));
        pages.push_back(std::move(page));
    }
    const std::vector<std::uint8_t> file = kelv::test::text_table(pages);
    state.counters["bytes"] = static_cast<double>(file.size());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::TextTable::parse(file));
}
BENCHMARK(BM_ParseTextTable2MiB)->Unit(benchmark::kMillisecond);

void BM_FindButtonColors8MiB(benchmark::State& state) {
    std::vector<std::uint8_t> image(8u << 20, 0x11);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::find_button_colors(image));
}
BENCHMARK(BM_FindButtonColors8MiB)->Unit(benchmark::kMillisecond);

} // namespace
