// Speed of the live widgets: a child by name among 50, a class member through the member
// lookup, the build of a 2,000-widget page, the focus candidates and the per-frame step of a
// 500-widget page, and the arrangement of a 100,000-row list.

#include "game/menu/layout.h"
#include "game/menu/runtime.h"
#include "game/formats/text_table.h"
#include "game/menu_actors/flash_movie.h"
#include "game/menu_game/menu_libraries.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/sphere_map.h"
#include "game/menu_widgets/stage_motion.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/layout_builder.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/strb_builder.h"
#include "tests/support/text_table_builder.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelv::test::LayoutWidget;

// A page of `count` buttons, each with a face, a key and a geometry.
kelv::menu::Widget page_of(int count) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"));
    // The loop runs count / 2 times because each pass adds two widgets, a button and its face. A
    // count of 100 gives the buttons b0 to b49 and 50 faces, 100 widgets below the root; an odd
    // count loses its last widget to the integer division.
    for (int i = 0; i < count / 2; ++i) {
        LayoutWidget face("TextFace");
        face.set("name", std::string("Label")).set("key", "string", {"k" + std::to_string(i)});
        LayoutWidget button("Button");
        // The name and the geometry both come from i, so no two buttons share a name and each top
        // edge lies one unit below the one before.
        button.set("name", "b" + std::to_string(i))
            .set("geometry", "rectangle", {"10", std::to_string(i), "100", "20"})
            .set("text_color", "RGBA", {"255", "255", "255", "128"})
            .child(face);
        page.child(button);
    }
    // The tree is written out as layout text and parsed again, so the callers build from a node
    // the layout parser made.
    return kelv::menu::parse_layout(page.text());
}

// The machine is declared before the page, so it is destroyed after it; the page is built in the
// machine's root module with a null runtime.
void BM_ChildByName(benchmark::State& state) {
    kelv::script::Vm vm;
    const kelv::menu::Widget node = page_of(100);
    kelv::menu::install_menu_libraries();
    auto page = kelv::menu::LiveWidget::build(node, vm.root, nullptr);
    // page_of(100) names its buttons b0 to b49, so this is the last one added. A search that walks
    // the children in order has to pass the other 49 first.
    const std::string last = "b49";
    for (auto _ : state) benchmark::DoNotOptimize(page->child(last));
    page->clear();
}
BENCHMARK(BM_ChildByName);

// The widget is built with a real runtime here, since member() takes the runtime's machine. Both
// the self value and the name are made before the loop, which leaves the lookup alone in the
// measured time.
void BM_ClassMemberLookup(benchmark::State& state) {
    kelv::menu::install_menu_libraries();
    auto rt = std::make_unique<kelv::menu::Runtime>(
        [](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
        kelv::menu::RuntimeConfig{});
    LayoutWidget window("Window");
    window.set("name", std::string("W"));
    const kelv::menu::Widget node = kelv::menu::parse_layout(window.text());
    auto w = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    const kelv::script::Value self = w->as_value();
    // The layout gives this window nothing but a name, so the lookup can't be answered by an
    // attribute of the layout.
    const std::string name = "arrangeColAuto";
    for (auto _ : state) benchmark::DoNotOptimize(w->member(rt->vm(), self, name));
    w->clear();
}
BENCHMARK(BM_ClassMemberLookup);

// page_of(2000) makes 1,000 buttons and 1,000 faces under one root. The layout is parsed once
// before the loop, so a pass measures the making of live widgets from a ready node.
void BM_BuildPage(benchmark::State& state) {
    kelv::script::Vm vm;
    const kelv::menu::Widget node = page_of(2000);
    kelv::menu::install_menu_libraries();
    for (auto _ : state) {
        auto page = kelv::menu::LiveWidget::build(node, vm.root, nullptr);
        benchmark::DoNotOptimize(page.get());
        // Clearing and freeing the page happen with the clock stopped. Without the explicit reset
        // the page would be freed at the end of the loop body, after timing had resumed, and its
        // destruction would count as build time.
        state.PauseTiming();
        page->clear();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPage)->Unit(benchmark::kMillisecond);

// A font of codes 32 to 127 with kerning profiles of 16 rows on every glyph.
torv::text::LatinFont bench_font() {
    // The range 32 to 127 is inclusive, which is 96 codes, and glyphs must have that many entries,
    // with code c at index c - 32.
    torv::text::LatinFont f;
    f.first = 32;
    f.last = 127;
    f.cell_width = 16;
    f.line_height = 20;
    f.ascent = 15;
    f.profile_length = 16;
    // The 32 entries are two profiles of profile_length 16 laid end to end: the left one starts at
    // 0 and the right one at 16. The glyphs in the loop below share this pair, so a larger
    // profile_length needs a longer table.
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
    // Index 0 is code 32, the space. It is reset after the loop so that it loses the box and the
    // profile offsets given to the others, and keeps just a narrower advance of 4 against their
    // 10.
    f.glyphs[0] = {};
    f.glyphs[0].advance = 4;
    return f;
}

// The style holds a pointer to the font, so the font must outlive it; both are locals here, with
// the font declared first.
void BM_LayoutLatinLine(benchmark::State& state) {
    const torv::text::LatinFont font = bench_font();
    kelv::menu::TextStyle style;
    style.font = &font;
    style.letter_spacing = 1;
    const std::string text = "Lap 3/5  Best 1'23.456  Tires soft  Fuel 42%% Grip normal, 64 bytes.";
    // The text is 68 characters long and is cut to its first 64, so the measured length stays
    // fixed as long as the text has at least that many. The view makes the cut without a copy.
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::layout_menu_text(std::string_view(text).substr(0, 64), style, 10, 10));
}
BENCHMARK(BM_LayoutLatinLine);

// 64 pages of 1,024 entries each.
std::vector<std::uint8_t> large_text_table() {
    // The 64 pages repeat the same keys, key0 to key1023, so a key is unique within its page and
    // not across the table. In all there are 64 × 1,024 = 65,536 entries.
    std::vector<kelv::test::TextPage> pages;
    for (int p = 0; p < 64; ++p) {
        kelv::test::TextPage page{"page" + std::to_string(p), {}};
        for (int e = 0; e < 1024; ++e)
            page.entries.emplace_back("key" + std::to_string(e), "A text of some length for entry " + std::to_string(e));
        pages.push_back(std::move(page));
    }
    return kelv::test::text_table(pages);
}

// The parsed table is a temporary that dies at the end of its statement, so a pass counts both the
// parse and the freeing of the entries.
void BM_ParseTextTable2MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> file = large_text_table();
    // The benchmark's name gives a rounded size; this counter reports the real length of the built
    // file.
    state.counters["bytes"] = static_cast<double>(file.size());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::TextTable::parse(file));
}
BENCHMARK(BM_ParseTextTable2MiB)->Unit(benchmark::kMillisecond);

// The same reading with the table's destruction left out of the time, to show the share of
// freeing its 65,536 entries.
void BM_ParseTextTable2MiBKept(benchmark::State& state) {
    const std::vector<std::uint8_t> file = large_text_table();
    for (auto _ : state) {
        // The optional lets the table be destroyed at a chosen point, inside the pause below, and
        // not at the end of the scope.
        std::optional<kelv::menu::TextTable> table(kelv::menu::TextTable::parse(file));
        benchmark::DoNotOptimize(&*table);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParseTextTable2MiBKept)->Unit(benchmark::kMillisecond);

void BM_FindButtonColors8MiB(benchmark::State& state) {
    // 8u << 20 is 8,388,608 bytes. They all hold the same value, so no part of the image differs
    // from another.
    std::vector<std::uint8_t> image(8u << 20, 0x11);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::find_button_colors(image));
}
BENCHMARK(BM_FindButtonColors8MiB)->Unit(benchmark::kMillisecond);

// The reader answers nullopt for every path, so this runtime gets no file from it; the benchmarks
// supply their widgets from layouts built in memory. The libraries are installed before the
// runtime is made.
std::unique_ptr<kelv::menu::Runtime> bare_runtime() {
    kelv::menu::install_menu_libraries();
    return std::make_unique<kelv::menu::Runtime>(
        [](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
        kelv::menu::RuntimeConfig{});
}

// The rectangle is passed as four texts in the order x, y, width, height. The result is returned
// by value, so callers can add attributes or children before attaching it.
LayoutWidget boxed(const std::string& class_name, const std::string& name, int x, int y, int w, int h) {
    LayoutWidget out(class_name);
    out.set("name", name).set("geometry", "rectangle",
                               {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    return out;
}

// The page holds 250 buttons and 250 faces, all below one root, and the search starts from that
// root. The tree isn't changed between passes, so each pass searches the same widgets.
void BM_FocusCandidates500(benchmark::State& state) {
    kelv::script::Vm vm;
    const kelv::menu::Widget node = page_of(500);
    kelv::menu::install_menu_libraries();
    auto page = kelv::menu::LiveWidget::build(node, vm.root, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::focus_candidates(*page, true));
    page->clear();
}
BENCHMARK(BM_FocusCandidates500)->Unit(benchmark::kMicrosecond);

// 50 groups of ten widgets: a select box of four items, a scale bar with its thumb, a button
// with a face and a window.
void BM_StepWidgets500(benchmark::State& state) {
    auto rt = bare_runtime();
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"));
    for (int g = 0; g < 50; ++g) {
        // One group adds 5 widgets for the select box with its items, 2 for the bar with its
        // thumb, 2 for the button with its face and 1 window: 10 in all, or 500 over the 50
        // groups, not counting the root.
        LayoutWidget box = boxed("SelectBox", "sel" + std::to_string(g), 0, g * 10, 100, 20);
        for (int i = 0; i < 4; ++i) box.child(boxed("Button", "i" + std::to_string(i), 0, 0, 20, 20));
        LayoutWidget bar = boxed("ScaleBar", "bar" + std::to_string(g), 200, g * 10, 200, 20);
        // The thumb is a child named "pinch", and the bar starts at a value of 50.
        bar.set("value", 50.0).child(boxed("Window", "pinch", 0, 0, 20, 20));
        LayoutWidget face("TextFace");
        face.set("name", std::string("Label"));
        page.child(box).child(bar).child(boxed("Button", "b" + std::to_string(g), 400, g * 10, 50, 10).child(face))
            .child(boxed("Window", "w" + std::to_string(g), 500, g * 10, 50, 10));
    }
    const kelv::menu::Widget node = kelv::menu::parse_layout(page.text());
    auto live = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    // The same tree is stepped throughout, so whatever state one step leaves in the widgets is the
    // starting point of the next.
    for (auto _ : state) kelv::menu::step_widgets(*rt, *live);
    live->clear();
}
BENCHMARK(BM_StepWidgets500)->Unit(benchmark::kMicrosecond);

// A settled list of 100,000 rows with row widgets from a template, one frame each.
void BM_ArrangeList100k(benchmark::State& state) {
    auto rt = bare_runtime();
    LayoutWidget list = boxed("ListBox", "List", 0, 0, 200, 160);
    // The focus starts at row 50,000, the middle of the list, so there are many rows on both sides
    // of it. An arrangement whose cost grew with the distance from either end would show up here.
    list.set("direction", 1.0).set("focus_index", 50000.0);
    const kelv::menu::Widget node = kelv::menu::parse_layout(list.text());
    auto live = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    const kelv::menu::Widget row = kelv::menu::parse_layout(boxed("Button", "Row", 0, 0, 200, 16).text());
    // The template is built with no parent module and must be in place before the first
    // arrangement, because the row widgets come from it. A row is 16 high and the list 160, so ten
    // row heights fill the list.
    live->item_template = kelv::menu::LiveWidget::build(row, nullptr, rt.get());
    live->items.resize(100000);
    // These 200 untimed frames let the list come to rest at its focus. Without them the first
    // timed passes would include the making of row widgets and any movement towards the focus.
    for (int i = 0; i < 200; ++i) kelv::menu::arrange_list(*rt, *live);
    // Drops the events left over from the settling frames, so the timed loop starts without them.
    rt->clear_events();
    for (auto _ : state) kelv::menu::arrange_list(*rt, *live);
    // Reports how many children the list holds after the last frame, to be compared with the
    // 100,000 items: the number should stay near what fits in the window.
    state.counters["shown"] = static_cast<double>(live->children.size());
    live->clear();
}
BENCHMARK(BM_ArrangeList100k)->Unit(benchmark::kMicrosecond);

// Looks "setItemVisible" up and calls it through the script machine, as a list's callback does.
void BM_SetItemVisibleCall(benchmark::State& state) {
    auto rt = bare_runtime();
    const kelv::menu::Widget node = kelv::menu::parse_layout(boxed("ListBox", "List", 0, 0, 200, 160).text());
    auto list = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    // Ten items are made directly, without a script call, so that index 3 in the arguments below
    // exists.
    list->items.resize(10);
    const kelv::script::Value self = list->as_value();
    const std::string name = "setItemVisible";
    const kelv::script::Value args[] = {kelv::script::Value::of_int(3), kelv::script::Value::of_int(1)};
    for (auto _ : state) {
        // The lookup is repeated inside the loop on purpose, as its cost belongs to the measured
        // call. The arguments don't change, so after the first pass the call sets a value the item
        // already has.
        const auto ref = list->member(rt->vm(), self, name);
        benchmark::DoNotOptimize(rt->vm().call(ref->get(rt->vm()), args));
    }
    list->clear();
}
BENCHMARK(BM_SetItemVisibleCall);

// "sort" of 200 cells with keys in reverse order and many ties, compared by a script function.
void BM_SortSelectBox200(benchmark::State& state) {
    auto rt = bare_runtime();
    const std::string image = kelv::test::assemble_adch(R"(
FUNCTION_DEFINE less(a, b)
  VARIABLE_PUSH a 0
  EVAL
  ATTRIBUTE_PUSH key
  EVAL
  VARIABLE_PUSH b 1
  EVAL
  ATTRIBUTE_PUSH key
  EVAL
  BINARY_OPERATOR <
  POP
end
)");
    // The assembler returns its bytes in a string while the parser wants a span of bytes, hence
    // the cast. The span doesn't own them, so the string must stay alive while it is read.
    const auto script = kelv::script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    // Running the script is what defines "less" in the machine, so it has to come before the
    // lookup on the next statement.
    rt->vm().run(script.code);
    const kelv::script::Value less[] = {rt->vm().lookup("less")};
    LayoutWidget box = boxed("SelectBox", "Sel", 0, 0, 400, 40);
    for (int i = 0; i < 200; ++i) {
        LayoutWidget cell = boxed("Button", "c" + std::to_string(i), 0, 0, 20, 20);
        // Integer division makes the ties: i = 0, 1 and 2 give 200 / 3, 199 / 3 and 198 / 3, all
        // 66, and i = 3 gives 65. The keys fall to 0 at i = 198 and 199, so 200 cells share 67
        // different keys.
        cell.set("key", static_cast<double>((200 - i) / 3));
        box.child(cell);
    }
    const kelv::menu::Widget node = kelv::menu::parse_layout(box.text());
    auto live = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    // Keeps the order of the build, with keys falling from 66 to 0, to be put back before each
    // sort.
    const auto shuffled = live->children;
    const kelv::script::Value self = live->as_value();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this a second pass would sort a list that is already in order, which is a
        // different amount of work. The copy is made with the clock stopped.
        live->children = shuffled;
        state.ResumeTiming();
        const auto ref = live->member(rt->vm(), self, "sort");
        rt->vm().call(ref->get(rt->vm()), less);
    }
    live->clear();
}
BENCHMARK(BM_SortSelectBox200)->Unit(benchmark::kMicrosecond);

// "setItemCount" from 0 to 100,000 rows and back.
void BM_SetItemCount100k(benchmark::State& state) {
    auto rt = bare_runtime();
    const kelv::menu::Widget node = kelv::menu::parse_layout(boxed("ListBox", "List", 0, 0, 200, 160).text());
    auto list = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    const kelv::script::Value self = list->as_value();
    // The pass ends at 0 rows, the same state it started from, so passes can be repeated without
    // the list growing. One measured time covers both the growing and the shrinking call.
    const kelv::script::Value many[] = {kelv::script::Value::of_int(100000)}, none[] = {kelv::script::Value::of_int(0)};
    // The method is looked up once, before the loop, so the time is that of the calls themselves.
    const kelv::script::Value count = list->member(rt->vm(), self, "setItemCount")->get(rt->vm());
    for (auto _ : state) {
        rt->vm().call(count, many);
        rt->vm().call(count, none);
    }
    list->clear();
}
BENCHMARK(BM_SetItemCount100k)->Unit(benchmark::kMicrosecond);

// "updateGeometry" of a scroll window whose content holds 1,000 children.
void BM_UpdateGeometry1000(benchmark::State& state) {
    auto rt = bare_runtime();
    LayoutWidget space = boxed("Window", "space", 0, 0, 10, 10);
    // The buttons form 10 columns and 100 rows. The last one, i = 999, sits at x = 450 and y =
    // 1980 and reaches 490 by 1996, far past both the 10 by 10 box of its parent and the 300 by
    // 200 clip around it.
    for (int i = 0; i < 1000; ++i) space.child(boxed("Button", "b" + std::to_string(i), (i % 10) * 50, (i / 10) * 20, 40, 16));
    LayoutWidget clip = boxed("Window", "clip", 0, 0, 300, 200);
    clip.child(space);
    LayoutWidget window = boxed("ScrollWindow", "S", 0, 0, 300, 200);
    window.child(clip);
    // The nesting is scroll window, clip, space and then the buttons, so the widgets to be
    // measured lie three levels below the one whose method is called.
    const kelv::menu::Widget node = kelv::menu::parse_layout(window.text());
    auto live = kelv::menu::LiveWidget::build(node, rt->vm().root, rt.get());
    const kelv::script::Value update = live->member(rt->vm(), live->as_value(), "updateGeometry")->get(rt->vm());
    for (auto _ : state) rt->vm().call(update);
    live->clear();
}
BENCHMARK(BM_UpdateGeometry1000)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The menus' vector movies: the sprites of one moment of a movie of 200 animators with
// four keys each, and the parse of a 1 MiB movie (animators with long key tables).

kelv::test::StrbMovie strb_animators(int count, int keys) {
    kelv::test::StrbMovie m;
    m.length = 0;
    m.loop_frames = 1;
    m.images.push_back({{}, 0, 0});
    m.styles = {{3, 0, 0}};
    m.matrices = {kelv::test::strb_matrix(0.01f, 0.01f)};
    m.shapes.push_back({{0, 0, 10, 10}, {0}});
    // The one frame must exist before the loop, since frames.back() on an empty vector is
    // undefined. The loop then lists every animator in it, so a single moment of the movie
    // involves them all.
    m.frames.emplace_back();
    for (int i = 0; i < count; ++i) {
        kelv::test::StrbAnimator a;
        // The first value of a key rises by one from 1, so the keys are in ascending order, while
        // the third and fourth differ by animator and by key.
        for (int k = 0; k < keys; ++k) a.keys.push_back({1.0f + k, 1.0f, static_cast<float>(i), static_cast<float>(k)});
        m.animators.push_back(a);
        // Frame entries are 16-bit signed indices, so count may not exceed 32,768. The callers use
        // 200 and 2,000.
        m.frames.back().push_back(static_cast<std::int16_t>(i));
    }
    return m;
}

void BM_FlashMovieAt200Animators(benchmark::State& state) {
    const auto movie = kelv::menu::FlashMovie::parse(kelv::test::strb_file(strb_animators(200, 4)));
    // The vector is made outside the loop and handed to each call to be filled, so its storage can
    // be reused from pass to pass.
    std::vector<kelv::menu::FlashSprite> sprites;
    float t = 0;
    for (auto _ : state) {
        movie.at(t, sprites);
        // Moves the time on by 0.001 and returns to 0 after about 0.09, so the passes sweep a
        // short range of moments and don't ask for one again and again.
        t = t < 0.09f ? t + 0.001f : 0;
        benchmark::DoNotOptimize(sprites.data());
    }
    state.counters["sprites"] = static_cast<double>(sprites.size());
}
BENCHMARK(BM_FlashMovieAt200Animators)->Unit(benchmark::kMicrosecond);

void BM_FlashMovieParse1MiB(benchmark::State& state) {
    // 2,000 animators of 14 keys make 28,000 keys, which are the bulk of the file. The counter
    // below gives its exact size.
    const auto bytes = kelv::test::strb_file(strb_animators(2000, 14));
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::FlashMovie::parse(bytes).animators.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FlashMovieParse1MiB)->Unit(benchmark::kMillisecond);

} // namespace

// ---- Stage motions and sphere maps ----

namespace {

// The remainders by 7, 5 and 11 give the values a pattern that repeats only after 385 keys, so
// neighbouring pieces differ. The phase shifts the values but not the third number, which rises by
// 0.01 per key.
kelv::test::Mot1Channel long_channel(int keys, float phase) {
    kelv::test::Mot1Channel c;
    c.start_value = phase;
    for (int k = 0; k < keys; ++k)
        c.pieces.push_back({phase + 0.1f * float(k % 7), phase - 0.2f * float(k % 5), 0.01f * float(k + 1),
                            phase + float(k % 11)});
    return c;
}

std::vector<std::uint8_t> stage_file(int channels, int keys) {
    kelv::test::Mot1Clip clip;
    clip.name = "stage";
    // This equals the third number of the last piece, 0.01 × keys, so the clip ends where its
    // channels do: 1,000 keys give an end of 10. Change the step in long_channel and this must
    // change with it.
    clip.end = 0.01f * float(keys);
    // The channel index serves as the phase, so channels have the same key times but different
    // values.
    for (int i = 0; i < channels; ++i) clip.channels.push_back(long_channel(keys, float(i)));
    kelv::test::Mot1Object object;
    object.clips = {clip};
    return kelv::test::mot1_file({object}).bytes;
}

// A channel of 1,000 keys sampled at times spread over its whole length.
void BM_StageMotionAt1000Keys(benchmark::State& state) {
    const auto motion = kelv::menu::StageMotion::parse(stage_file(1, 1000));
    const kelv::menu::StageMotion::Value value{0, 0};
    float t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(motion.at(value, t));
        // The step is longer than the 0.01 between keys, so consecutive samples fall in different
        // pieces and a lookup can't gain by staying in one. The time wraps once it passes 10, the
        // end of the clip, after about 730 samples.
        t += 0.0137f;
        if (t > 10) t = 0;
    }
}
BENCHMARK(BM_StageMotionAt1000Keys);

// 64 channels of 1,000 keys each.
void BM_StageMotionParse64x1000(benchmark::State& state) {
    const auto bytes = stage_file(64, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::StageMotion::parse(bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_StageMotionParse64x1000)->Unit(benchmark::kMicrosecond);

// A closed stage of 2,000 triangles around the origin (a sphere of 25 × 40 quads).
torv::scene::Model stage_model() {
    torv::scene::Model model;
    torv::scene::Mesh mesh;
    constexpr int kRings = 25, kSegments = 40;
    // Both loops include their upper bound, giving 26 × 41 = 1,066 vertices. The last segment
    // repeats the positions of the first, up to rounding, which closes the sphere without wrapping
    // the indices.
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s <= kSegments; ++s) {
            const float a = 3.14159265f * float(r) / kRings, b = 2 * 3.14159265f * float(s) / kSegments;
            torv::scene::Vertex v;
            v.position = {5 * std::sin(a) * std::cos(b), 5 * std::cos(a), 5 * std::sin(a) * std::sin(b)};
            // The ring and segment are stored in the two low bytes, with full alpha on top. The
            // largest values are 25 × 9 = 225 and 40 × 6 = 240, so neither spills into the next
            // byte; more rings or segments would need smaller factors.
            v.color = 0xFF000000u | static_cast<std::uint32_t>(r * 9) | static_cast<std::uint32_t>(s * 6) << 8;
            mesh.vertices.push_back(v);
        }
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            // A ring holds kSegments + 1 = 41 vertices, so b is the vertex one ring further on
            // from a. For r = 1 and s = 2, a is 43 and b is 84, and the quad becomes the triangles
            // 43, 84, 44 and 44, 84, 85.
            const auto a = static_cast<std::uint32_t>(r * (kSegments + 1) + s), b = a + kSegments + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    torv::scene::Primitive p;
    // Taken after the loops have added all 25 × 40 × 6 = 6,000 indices, so that one primitive
    // covers the whole mesh.
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.primitives = {p};
    model.meshes = {mesh};
    return model;
}

void BM_SphereMap128Over2000Triangles(benchmark::State& state) {
    const torv::scene::Model model = stage_model();
    // The basis is the three unit axes. The viewpoint passed below is half a unit above the centre
    // of a sphere of radius 5, so it is inside the closed stage and there is a surface in every
    // direction.
    const kelv::menu::SphereBasis basis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::sphere_map(model, {0, 0.5f, 0}, basis, 128));
    state.counters["triangles"] = static_cast<double>(model.meshes[0].indices.size() / 3);
}
BENCHMARK(BM_SphereMap128Over2000Triangles)->Unit(benchmark::kMillisecond);

} // namespace
