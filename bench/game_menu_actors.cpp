// Speed of the native script objects: member resolution from a script machine and the
// native read of an existing member, on an object with 64 members (a game object's size).
// Speed of the frame work of the menus: layout packing of a 300-widget page (settled, and
// with every widget moving), stepping 200 attached actors, a block pan and a transition
// step with its picture; stepping 200 actors of the ten classes on a Forelap menu, and one
// Forelap chase step with its focus lookup.
// Speed of the faces: reading the settings of a car face and a model face with their views
// and lights set, and reading a 256 KiB FT01 version 1 file of four fonts.
// Speed of the menus' vector movies: sampling a frame of 200 animators, parsing a 1 MiB movie.
// Speed of the Forelap switch colour scan over its 622 words (nine calls among loads and
// register-type words), alone and through forelap_switch_colors with the program check.

#include "game/formats/read_fonts.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_actors/face_3d.h"
#include "game/menu_actors/face_settings.h"
#include "game/menu_actors/flash_movie.h"
#include "game/menu_actors/keyboard_typing.h"
#include "game/menu_actors/layout_packing.h"
#include "game/menu_actors/photo_widgets.h"
#include "game/menu_actors/switch_colors_scan.h"
#include "game/menu_actors/pointer_input.h"
#include "game/menu_actors/transition.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/race/photo/photo_shoot.h"
#include "game/script/vm.h"
#include "tests/support/font_files.h"
#include "tests/support/layout_builder.h"
#include "tests/support/strb_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kelv::menu::Object;
using kelv::script::Value;

// The keys run from "member_0" to "member_63" and each holds its own index, so the "member_42"
// that the lookups ask for is present and holds 42.
std::shared_ptr<Object> filled() {
    auto o = std::make_shared<Object>("MGame");
    for (int i = 0; i < 64; ++i) o->set("member_" + std::to_string(i), Value::of_int(i));
    return o;
}

// The machine, the object, its script value and the name are all made before the loop, so the time
// covers the member call alone, not the building of strings or values.
void BM_ObjectMember(benchmark::State& state) {
    kelv::script::Vm vm;
    auto o = filled();
    const Value self = o->as_value();
    const std::string name = "member_42";
    for (auto _ : state) benchmark::DoNotOptimize(o->member(vm, self, name));
}
BENCHMARK(BM_ObjectMember);

// This is the native counterpart of the lookup above: same object size and same name, but no
// machine or self value takes part, so the two times can be compared.
void BM_ObjectGet(benchmark::State& state) {
    auto o = filled();
    const std::string name = "member_42";
    for (auto _ : state) benchmark::DoNotOptimize(o->get(name));
}
BENCHMARK(BM_ObjectGet);

std::string numbered(const char* stem, int i) {
    std::string out = stem;
    out += std::to_string(i);
    return out;
}

// A page of 30 rows, each an "HBox" of 9 packed buttons that expand and fill, then a face:
// 300 widgets under the page.
struct PackedPage {
    // Members are destroyed in reverse order, so the machine, declared first, outlives the widget
    // tree that is built on its root.
    kelv::script::Vm vm;
    std::shared_ptr<kelv::menu::LiveWidget> top;
    // These pointers do not own the rows. They are valid only while the tree under top lives and
    // the page keeps the same children.
    std::vector<kelv::menu::LiveWidget*> rows;

    PackedPage() {
        kelv::test::LayoutWidget page("RootWindow");
        page.set("name", std::string("Page")).set("geometry", "rectangle", {"0", "0", "640", "480"});
        // Each row brings ten widgets: the row itself, eight buttons and a face, which makes 300
        // for 30 rows. Rows stand 16 apart, so the last starts at 464 and ends at 480, the page's
        // height.
        for (int r = 0; r < 30; ++r) {
            kelv::test::LayoutWidget row("HBox");
            row.set("name", numbered("row", r))
                .set("geometry", "rectangle", {"0", std::to_string(r * 16), "600", "16"})
                .set("spacing", 2);
            for (int b = 0; b < 8; ++b) {
                kelv::test::LayoutWidget button("Button");
                // The minimum widths run from 20 to 27 and add up to 188, far below the row's 600,
                // so the buttons that expand have width to share out. Names repeat from row to row
                // and are unique only within one.
                button.set("name", numbered("b", b))
                    .set("geometry", "rectangle", {"0", "0", "10", "10"})
                    .set("packing", 1)
                    .set("minimum_width", 20 + b)
                    .set("minimum_height", 12)
                    .set("pack_expand_x", 1)
                    .set("pack_fill_x", 1);
                row.child(button);
            }
            kelv::test::LayoutWidget face("ColorFace");
            face.set("name", std::string("shade")).set("geometry", "rectangle", {"1", "1", "598", "14"});
            row.child(face);
            page.child(row);
        }
        kelv::test::LayoutWidget root("Project");
        root.set("name", std::string("Root")).child(page);
        kelv::menu::install_menu_libraries();
        top = kelv::menu::LiveWidget::build(kelv::menu::parse_layout(root.text()), vm.root, nullptr);
        // The rows are collected from the built tree, because the row objects of the loop above
        // only describe the layout and end with each pass.
        for (const auto& row : this->page().children) rows.push_back(row.get());
        // One packing here gives every benchmark a page that has already been packed before its
        // timing starts.
        kelv::menu::pack_page(this->page());
    }
    // The tree is cleared in the destructor body, while the machine and all other members still
    // exist.
    ~PackedPage() { top->clear(); }
    // The project root is given exactly one child, so the front child is the page; the call needs
    // a tree that has not been cleared.
    kelv::menu::LiveWidget& page() const { return *top->children.front(); }
};

// Nothing changes the geometry between passes, so each pass packs a page that the constructor has
// already packed.
void BM_PackSettledPage(benchmark::State& state) {
    PackedPage p;
    for (auto _ : state) kelv::menu::pack_page(p.page());
}
BENCHMARK(BM_PackSettledPage)->Unit(benchmark::kMicrosecond);

void BM_PackMovingPage(benchmark::State& state) {
    PackedPage p;
    float width = 600;
    for (auto _ : state) {
        // The width flips between 620 and 600, starting with 620 because the rows are laid out at
        // 600. Each pass thus writes a width that differs from the one written before it. Both
        // numbers are exact as floats, so the comparison is reliable.
        width = width == 600 ? 620 : 600;
        for (auto* row : p.rows) {
            // Only the width changes; position and height are written back as read. The 30 reads
            // and writes count towards the measured time along with the packing.
            const auto g = row->geometry();
            kelv::menu::put(*row, {g->x, g->y, width, g->height});
        }
        kelv::menu::pack_page(p.page());
    }
}
BENCHMARK(BM_PackMovingPage)->Unit(benchmark::kMicrosecond);

// The step does nothing but raise a counter, so the benchmark that uses it measures the walk, the
// locking and the call around a step rather than an actor's own work.
class CountingActor final : public kelv::menu::Actor {
public:
    CountingActor() : Actor("MCountingActor") {}
    void step() override { ++steps; }
    std::uint64_t steps = 0;
};

void BM_StepActors(benchmark::State& state) {
    kelv::script::Vm vm;
    std::vector<std::shared_ptr<kelv::menu::LiveWidget>> widgets;
    // The list holds weak references and the local actor pointer ends with each pass of the loop
    // below, so an entry can be locked only while the attachment to its widget keeps the actor
    // alive.
    std::vector<std::weak_ptr<kelv::script::Heap>> list;
    for (int i = 0; i < 200; ++i) {
        auto w = std::make_shared<kelv::menu::LiveWidget>(numbered("w", i), vm.root);
        auto actor = std::make_shared<CountingActor>();
        kelv::menu::attach_actor(*w, actor->as_value());
        list.push_back(actor);
        widgets.push_back(std::move(w));
    }
    // As the Runtime walks its list.
    for (auto _ : state) {
        for (const auto& entry : list)
            if (const auto actor = entry.lock()) kelv::menu::step_actor(*actor);
    }
    // The widgets are cleared before the function returns, while the machine they were made on
    // still exists.
    for (auto& w : widgets) w->clear();
}
BENCHMARK(BM_StepActors)->Unit(benchmark::kMicrosecond);

// Every pass asks the same transition for the same pan, so the passes do equal work on one object
// instead of timing its creation.
void BM_BlockPan(benchmark::State& state) {
    const auto t = kelv::menu::make_transition("MBlockTransition");
    for (auto _ : state) {
        t->pan(0);
        benchmark::DoNotOptimize(t->cells.data());
    }
}
BENCHMARK(BM_BlockPan);

void BM_StepTransitionAndPicture(benchmark::State& state) {
    for (const char* name : {"MColorTransition", "MCrossTransition"}) {
        const auto t = kelv::menu::make_transition(name);
        // The argument chooses the transition: 1 runs the one whose kind is 1, and 0 runs the
        // other. The state loop may run only once per benchmark call, so this line must let
        // exactly one of the two names through.
        if (state.range(0) != (t->kind == 1 ? 1 : 0)) continue;
        const Value v = t->as_value();
        t->speed = 1e-7f; // stays in its phase
        t->pan(t->kind == 1 ? 1 : 0);
        // One step is taken before the timing, so the first timed step already works on a
        // transition that has been panned and stepped.
        kelv::menu::step_transition(v);
        for (auto _ : state) {
            kelv::menu::step_transition(v);
            benchmark::DoNotOptimize(kelv::menu::transition_picture(v));
        }
    }
}
BENCHMARK(BM_StepTransitionAndPicture)->Arg(0)->Arg(1);

// A Forelap menu page of `count` switch-like windows, each with the parts the actors touch,
// the first focused, and an actor of each class in turn on them.
struct MixedActors {
    // The runtime is declared first and therefore destroyed last, after the actors, the cache and
    // the tree that are made with it.
    kelv::menu::Runtime rt;
    std::shared_ptr<kelv::menu::LiveWidget> top;
    kelv::menu::SwitchColorCache cache;
    std::vector<std::shared_ptr<kelv::menu::Actor>> actors;

    // With the default of -1 the classes take turns, so 200 windows get 20 actors of each of ten
    // classes. Otherwise only_class must be a valid index into the class table, and every window
    // gets that class. The file reader answers one path with a single byte and reports every other
    // path as absent, so no files on disk are needed.
    explicit MixedActors(int count, int only_class = -1)
        : rt([](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                 if (path == "config/config-forelap.adc") return std::vector<std::uint8_t>{1};
                 return std::nullopt;
             },
             kelv::menu::RuntimeConfig{}) {
        kelv::test::LayoutWidget page("RootWindow");
        page.set("name", std::string("Page")).set("geometry", "rectangle", {"0", "0", "640", "480"});
        for (int i = 0; i < count; ++i) {
            kelv::test::LayoutWidget w("Button");
            // Up to 200 windows neither remainder wraps, so window i stands at (i, i). The last
            // one covers 199 to 239 across and 199 to 219 down, inside the page.
            w.set("name", numbered("w", i))
                .set("geometry", "rectangle", {std::to_string(i % 600), std::to_string(i % 440), "40", "20"})
                .set("text", std::string("a typed label of some length"));
            for (const char* part : {"Active", "base", "ring"}) {
                kelv::test::LayoutWidget face("ImageFace");
                face.set("name", std::string(part)).set("geometry", "rectangle", {"0", "0", "40", "20"});
                w.child(face);
            }
            kelv::test::LayoutWidget text("TextFace");
            text.set("name", std::string("text")).set("geometry", "rectangle", {"0", "0", "40", "20"});
            w.child(text);
            page.child(w);
        }
        kelv::test::LayoutWidget root("Project");
        root.set("name", std::string("Root")).child(page);
        kelv::menu::install_menu_libraries();
        top = kelv::menu::LiveWidget::build(kelv::menu::parse_layout(root.text()), rt.vm().root, &rt);
        auto& p = *top->children.front();
        // The focus is set before the actors are made, and the benchmarks here do not move it
        // themselves.
        p.focus_widget = p.children.front();
        kelv::menu::SwitchColors colors{};
        // The cache is filled by hand with a present, value-initialised set of colours and marked
        // as asked. This comes before the loop below, since every actor is made with this cache.
        cache.asked = true;
        cache.colors = std::make_shared<const std::optional<kelv::menu::SwitchColors>>(colors);
        const auto classes = kelv::menu::actor_classes();
        for (int i = 0; i < count; ++i) {
            const auto& w = p.children[static_cast<std::size_t>(i)];
            w->set_state(kelv::menu::kStateActive, true);
            // The second argument is the next window, wrapping at the end: with 8 windows, actor 7
            // gets windows 7 and 0. The remainder keeps the index inside the children for the last
            // actor.
            const Value args[] = {w->as_value(), p.children[static_cast<std::size_t>((i + 1) % count)]->as_value(),
                                  Value::of_int(1), Value::of_int(1)};
            const kelv::menu::ActorMaking making{rt, cache, args, w};
            // In the mixed case window 23 gets entry 23 % 10 = 3 of the table.
            const auto& c = classes[static_cast<std::size_t>(only_class >= 0 ? only_class : i % 10)];
            auto actor = c.make(making);
            kelv::menu::attach_actor(*w, actor->as_value());
            // The pointer is moved only after the attachment has used it. Actors are stored in
            // window order, so actors[i] belongs to window i.
            actors.push_back(std::move(actor));
        }
    }
    // The actors' strong references go first and the tree is cleared next, both while the runtime
    // and the cache still exist.
    ~MixedActors() {
        actors.clear();
        top->clear();
    }
};

void BM_StepMixedActors(benchmark::State& state) {
    MixedActors m(200);
    for (auto _ : state) {
        // The walk goes over the runtime's own list, not the vector in the fixture. Its entries
        // have to be locked, and an entry whose actor has gone is passed over.
        for (const auto& entry : m.rt.actors())
            if (const auto actor = entry.lock()) kelv::menu::step_actor(*actor);
    }
}
BENCHMARK(BM_StepMixedActors)->Unit(benchmark::kMicrosecond);

// 200 actors of one class (0 fade ... 9 switch, in the table's order).
void BM_StepActorsOfClass(benchmark::State& state) {
    // The benchmark argument becomes only_class. DenseRange includes both ends, so 0 to 9 gives
    // ten runs, and each value must have an entry in the class table.
    MixedActors m(200, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& entry : m.rt.actors())
            if (const auto actor = entry.lock()) kelv::menu::step_actor(*actor);
    }
}
BENCHMARK(BM_StepActorsOfClass)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

void BM_ForelapChaseStep(benchmark::State& state) {
    MixedActors m(8, 4);
    // All eight windows carry class 4, but only the actor on window 3 is stepped. It was made with
    // windows 3 and 4, while the focus lies on window 0. The reference stays valid because the
    // vector is not changed after construction.
    auto& chase = *m.actors[3];
    for (auto _ : state) kelv::menu::step_actor(chase);
}
BENCHMARK(BM_ForelapChaseStep);

// A face as the disc's showroom pages write one: view, two lights and the car's placement.
const char* const kFaceBody =
    "view_angle float { 35 } near float { 0.5 } far float { 64 } camera_trans vector { 0 0.8 5.5 } "
    "camera_rotate vector { 8 0 0 } world_ambient color { 40 40 48 255 } l0_enable digit { 1 } "
    "l0_pos vector { 0.3 1 0.2 0 } l0_amb color { 80 80 80 255 } l0_dif color { 200 200 190 255 } "
    "l0_spe color { 255 255 255 255 } l0_sdw color { 0 0 0 128 } l1_enable digit { 1 } l1_pos vector { -1 0.5 0 0 } "
    "l1_dif color { 60 70 90 255 } trans vector { 0 0 0 } rotate vector { 0 35 0 } action_type string { \"advanced\" } "
    "car_code string { \"C1234\" } car_color digit { 2 } quality_level digit { 2 } model_sets string { \"body|wheel||light|\" } "
    "image_path string { \"showroom\" } option_motion string { \"door\" } option_motion_frame digit { 30 } "
    "model_set_path string { \"models/stage\" } env_image_path string { \"env\" } model_rotate vector { 0 90 0 } "
    "model_rotate_v vector { 0 0.5 0 } model_translate vector { 0 -0.2 0 }";

void BM_CarFaceSettings(benchmark::State& state) {
    // The shared body has no class name or braces, so they are added here. Parsing happens once
    // before the loop, and the time covers only the reading of settings from the parsed widget.
    const kelv::menu::Widget face = kelv::menu::parse_layout(std::string("CarFace { ") + kFaceBody + " }");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::car_face_settings(face));
}
BENCHMARK(BM_CarFaceSettings);

void BM_ModelFaceSettings(benchmark::State& state) {
    // The same body is used as for the car face, so a difference between the two times comes from
    // the settings readers and not from the amount of text.
    const kelv::menu::Widget face = kelv::menu::parse_layout(std::string("ModelFace { ") + kFaceBody + " }");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::model_face_settings(face));
}
BENCHMARK(BM_ModelFaceSettings);

// Four fonts of 224 codes with kerning profiles, each with a 128 x 128 CT32 texture.
std::vector<std::uint8_t> four_fonts() {
    std::vector<kelv::test::Ft01V1Font> fonts(4);
    for (int i = 0; i < 4; ++i) {
        auto& f = fonts[static_cast<std::size_t>(i)];
        f.name = "menu_" + std::to_string(i);
        // The codes 0x20 to 0xFF, both included, are 224 codes and must agree with the number of
        // glyphs made below.
        f.first = 0x20;
        f.last = 0xFF;
        f.metrics[3] = 16;
        // There are 32 profiles of 16 equal entries holding the profile's own number, 0 to 31,
        // which fits a signed byte.
        for (int p = 0; p < 32; ++p) f.profiles.push_back(std::vector<std::int8_t>(16, static_cast<std::int8_t>(p)));
        f.glyphs.resize(224);
        for (std::size_t g = 0; g < f.glyphs.size(); ++g) {
            // Glyphs are placed 16 to a row in steps of 8 by 12: glyph 35 is column 3 of row 2, at
            // (24, 24). The last two numbers are taken modulo 32 so that they stay within the 32
            // profiles; glyph 30 gets 30 and 5.
            f.glyphs[g] = {{1, 2, 8, 12, 9}, static_cast<std::int16_t>(g % 16 * 8), static_cast<std::int16_t>(g / 16 * 12),
                           static_cast<int>(g % 32), static_cast<int>((g + 7) % 32)};
        }
        // The shift binds tighter than the ors, so x fills the low byte and y the next: x = 5, y =
        // 3 gives 0x80000305. Both stay below 128, so they never overlap and every texel is
        // different.
        f.texture = kelv::test::font_texture(7, 7, 1, [](int, std::uint32_t x, std::uint32_t y) { return 0x80000000u | x | y << 8; });
    }
    return kelv::test::ft01_v1_file(fonts).bytes;
}

void BM_ReadFonts(benchmark::State& state) {
    const auto bytes = four_fonts();
    // The textures alone take 4 x 128 x 128 x 4 bytes = 256 KiB; glyphs, profiles and headers come
    // on top, so the counter shows slightly more.
    state.counters["file_kib"] = static_cast<double>(bytes.size()) / 1024;
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::read_fonts(bytes, nullptr));
}
BENCHMARK(BM_ReadFonts)->Unit(benchmark::kMillisecond);

} // namespace

// Pointer input, keyboard typing and the photo map on pages of a bare Runtime.
namespace pointer_bench {

using kelv::test::LayoutWidget;

LayoutWidget boxed(const char* class_name, const std::string& name, int x, int y, int w, int h) {
    LayoutWidget out(class_name);
    out.set("name", name).set("geometry", "rectangle",
                               {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    return out;
}

// The member order matters: the libraries are installed by the first initialiser, the runtime is
// made next, and the tree is built on it in the constructor. Destruction runs the other way, so
// the runtime outlives both widget pointers.
struct Page {
    // Before the Runtime below is made.
    bool installed = (kelv::menu::install_menu_libraries(), true);
    // The file reader reports every path as absent, so pages depend only on the layout passed in.
    std::unique_ptr<kelv::menu::Runtime> rt = std::make_unique<kelv::menu::Runtime>(
        [](const std::string&) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
        kelv::menu::RuntimeConfig{});
    std::shared_ptr<kelv::menu::LiveWidget> top;
    std::shared_ptr<kelv::menu::LiveWidget> page;

    explicit Page(const LayoutWidget& layout) {
        LayoutWidget root("Project");
        root.set("name", std::string("Root")).child(layout);
        top = kelv::menu::LiveWidget::build(kelv::menu::parse_layout(root.text()), rt->vm().root, rt.get());
        page = top->children.front();
        // The list of open pages is copied, extended and handed back as a whole, so the new page
        // comes after any that were there.
        auto open = rt->pages();
        open.push_back(page);
        rt->set_pages(std::move(open));
    }
    // The runtime gives up its pages before the tree is cleared, so it does not keep a page whose
    // tree is being taken apart.
    ~Page() {
        rt->set_pages({});
        top->clear();
    }
};

// 20 columns, each a chain of 5 windows holding 10 buttons with a label: 500 widgets in a
// tree of depth 8 with the page, each drawn, so 500 boxes in drawing order.
struct PointerPage : Page {
    // As a member of the derived struct this is destroyed before the base destructor runs, so the
    // boxes with their widget pointers are gone before the tree is cleared.
    std::vector<kelv::menu::DrawnBox> boxes;

    // It is static because its result is the argument for the base constructor, when the object's
    // own members do not exist yet.
    static LayoutWidget layout() {
        LayoutWidget page("RootWindow");
        page.set("name", std::string("P")).set("geometry", "rectangle", {"0", "0", "640", "480"});
        for (int c = 0; c < 20; ++c) {
            // Each column is built from the inside out. This is the fifth and innermost window;
            // column 2 names it w24 and wraps it in w23, w22, w21 and finally w20.
            LayoutWidget inner = boxed("Window", numbered("w", c * 10 + 4), 0, 0, 30, 480);
            for (int b = 0; b < 10; ++b)
                inner.child(boxed("Button", numbered("b", c * 10 + b), 0, b * 48, 30, 40)
                                .child(boxed("TextFace", "label", 1, 1, 28, 10)));
            for (int level = 3; level >= 0; --level) {
                // Only the outermost window carries the column's offset, c * 32, and the inner
                // ones stay at 0, so the offset is applied once. Twenty columns fill 640, each 30
                // wide with a gap of 2.
                LayoutWidget outer = boxed("Window", numbered("w", c * 10 + level), level == 0 ? c * 32 : 0, 0, 30, 480);
                outer.child(inner);
                inner = outer;
            }
            page.child(inner);
        }
        return page;
    }

    PointerPage() : Page(layout()) {
        // The function object has a name so that the lambda can call itself, which it does through
        // the reference capture.
        const std::function<void(const std::shared_ptr<kelv::menu::LiveWidget>&)> collect =
            [&](const std::shared_ptr<kelv::menu::LiveWidget>& w) {
                // A widget is added before its children, so parents come earlier in the list than
                // what is drawn over them. The page itself is left out, which leaves 500 boxes.
                if (w != page) boxes.push_back({w.get(), w->screen_rect(), w});
                for (const auto& c : w->children) collect(c);
            };
        collect(page);
        // The six steps lead through the five nested windows of the first column to its first
        // button. The point (2, 2) lies on that button, which makes the timed tap a tap on the
        // focused widget.
        page->focus_widget = page->children.front()->children.front()->children.front()->children.front()
                                 ->children.front()->children.front();
    }
};

// Arg 0: the label of the first button (drawn early: the search passes every later box);
// 1: the gap below it, inside the column's windows only.
void BM_PointerHit(benchmark::State& state) {
    PointerPage p;
    // The first label covers 1 to 11 down, so 2 hits it. The first button ends at 40 and the
    // second starts at 48, so 44 falls between them.
    const float y = state.range(0) == 0 ? 2.0f : 44.0f;
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::pointer_hit(*p.rt, p.boxes, 2.0f, y));
}
BENCHMARK(BM_PointerHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A second tap on the focused button: hit test and the accept key.
void BM_PointerTap(benchmark::State& state) {
    PointerPage p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::menu::pointer_tap(*p.rt, p.boxes, 2.0f, 2.0f));
        // Events are dropped after each tap, so they do not pile up over the passes and slow the
        // later ones.
        p.rt->clear_events();
    }
}
BENCHMARK(BM_PointerTap)->Unit(benchmark::kMicrosecond);

// A page of 300 widgets whose "key_enter" comes last, beside an "InputTextFace".
void BM_KeyboardOf(benchmark::State& state) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    LayoutWidget board = boxed("Window", "board", 0, 0, 640, 480);
    board.child(boxed("InputTextFace", "field", 0, 0, 100, 20));
    for (int i = 0; i < 296; ++i) board.child(boxed("Button", numbered("key_x", i), 0, 0, 10, 10));
    // The key is added after the field and the 296 others, so a search from front to back has to
    // pass all of them.
    board.child(boxed("Button", "key_enter", 0, 0, 10, 10));
    page.child(board);
    Page p(page);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::KeyboardTyping::keyboard_of(p.page.get()));
}
BENCHMARK(BM_KeyboardOf);

// One frame of the map window with both arrows, a cursor and 8 spot markers.
void BM_StepPhotoMap(benchmark::State& state) {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P"));
    LayoutWidget map = boxed("PhotoMapWindow", "Map", 0, 0, 254, 382);
    map.child(boxed("Window", "zoom", 0, 0, 10, 100));
    for (const char* name : {"car", "camera"})
        map.child(boxed("Window", name, 0, 0, 20, 20)
                      .child(boxed("ImageFace", "body", 0, 0, 20, 20))
                      .child(boxed("ImageFace", "shadow", 0, 0, 20, 20)));
    map.child(boxed("Window", "cursor", 0, 0, 8, 8)).child(boxed("Window", "hotspot", 0, 0, 10, 10));
    page.child(map);
    Page p(page);
    kelv::photo::PhotoCourse course;
    course.map_min = {-200, -200};
    course.map_max = {200, 200};
    for (int i = 0; i < 8; ++i) {
        kelv::photo::Shape s;
        // The shapes start at x = -160, -120 and so on up to 120, and their targets reach from
        // -180 to 140, all inside the map's range of -200 to 200.
        const float x = static_cast<float>(i * 40 - 160);
        s.rings.push_back({{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}});
        course.shapes.push_back(s);
        kelv::photo::Cell c;
        c.flags = 1;
        // The number indexes course.shapes. One shape and one cell are added per pass, so cell i
        // refers to shape i, and the two lists must keep growing together.
        c.shape = i;
        c.look = {x, 50};
        c.targets = {{x - 20, 60}, {x + 20, 60}};
        course.cells.push_back(c);
    }
    kelv::menu::PhotoShoot shoot(course, nullptr);
    shoot.mode = kelv::photo::Mode::car;
    // One step outside the loop takes any work that only a first step needs, so the timing sees
    // the repeated frame.
    kelv::menu::step_photo_map(*p.rt, shoot);
    for (auto _ : state) {
        kelv::menu::step_photo_map(*p.rt, shoot);
        p.rt->clear_events();
    }
}
BENCHMARK(BM_StepPhotoMap)->Unit(benchmark::kMicrosecond);

} // namespace pointer_bench

namespace flash_bench {

// One textured shape and 200 drawing animators in every frame, each with `keys` keys.
kelv::test::StrbMovie animated(std::size_t keys) {
    kelv::test::StrbMovie m;
    m.length = 0;
    m.loop_frames = 60;
    m.styles = {{4, 0, 0}};
    m.matrices = {kelv::test::strb_matrix(0.5f, 0.5f)};
    m.shapes.push_back({{0, 0, 32, 32}, {0}});
    kelv::test::StrbAnimator a;
    // The cast comes before the division, so the first number grows by an eighth with each key:
    // key 4 gets 1.5. The third number is the key's own index.
    for (std::size_t k = 0; k < keys; ++k)
        a.keys.push_back({1 + static_cast<float>(k) / 8, 1, static_cast<float>(k), 2, {128, 100, 80, 128}});
    std::vector<std::int16_t> frame;
    for (std::int16_t i = 0; i < 200; ++i) {
        a.start = static_cast<std::int16_t>(i % 7);
        m.animators.push_back(a);
        // The frame lists indices into the animators, so its entry i must match the animator
        // pushed in the same pass.
        frame.push_back(i);
    }
    // All 60 frames hold the same list of 200 animators, so the amount of work does not depend on
    // which frame is sampled.
    m.frames.assign(60, frame);
    return m;
}

void BM_FlashMovieAt(benchmark::State& state) {
    const auto movie = kelv::menu::FlashMovie::parse(kelv::test::strb_file(animated(60)));
    // The vector lives outside the loop and is passed to every sample, so its storage can be used
    // again instead of being allocated for each frame.
    std::vector<kelv::menu::FlashSprite> sprites;
    float t = 0;
    for (auto _ : state) {
        movie.at(t, sprites);
        benchmark::DoNotOptimize(sprites.data());
        // The time moves on by about a sixtieth and returns to 0 once it has reached 1.9, which
        // gives a cycle of about 115 different samples.
        t = t >= 1.9f ? 0 : t + 0.0167f;
    }
    // The count is read after the loop and therefore describes the last sample only.
    state.counters["sprites"] = static_cast<double>(sprites.size());
}
BENCHMARK(BM_FlashMovieAt)->Unit(benchmark::kMicrosecond);

void BM_FlashMovieParse(benchmark::State& state) {
    // 200 animators of 146 keys of 36 bytes: just over 1 MiB.
    const auto bytes = kelv::test::strb_file(animated(146));
    state.counters["file_kib"] = static_cast<double>(bytes.size()) / 1024;
    // The parsed movie is a temporary, so its destruction in each pass is part of the measured
    // time.
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::FlashMovie::parse(bytes));
}
BENCHMARK(BM_FlashMovieParse)->Unit(benchmark::kMillisecond);

} // namespace flash_bench

namespace switch_color_bench {

constexpr std::uint32_t kBase = kelv::menu::kSwitchCodeStart;

// The stretch's words: the nine calls, hand-encoded, then loads and register-type words.
std::vector<std::uint8_t> switch_code() {
    // Each call takes 12 words: two for the address, eight for four float registers, the call and
    // the word after it. Nine calls make 108 words, and the rest is filler.
    std::vector<std::uint32_t> w;
    const auto lui = [](std::uint32_t rt, std::uint32_t imm) { return 0x3C000000u | rt << 16 | imm; };
    // The register is both source and target, so the low half is added to what lui has loaded:
    // ori(4, 0) is 0x34840000. ori does not extend the sign, so the upper half needs no correction
    // when the lower one is 0x8000 or more.
    const auto ori = [](std::uint32_t rt, std::uint32_t imm) { return 0x34000000u | rt << 21 | rt << 16 | imm; };
    const auto mtc1 = [](std::uint32_t rt, std::uint32_t fs) { return 0x44800000u | rt << 16 | fs << 11; };
    for (std::uint32_t j = 0; j < 9; ++j) {
        // The addresses start one step of 0x10 below the base: call 0 uses base - 0x10, call 1 the
        // base itself and call 8 base + 0x70.
        const std::uint32_t address = kelv::menu::kSwitchColorBase - 0x10 + 0x10 * j;
        w.push_back(lui(4, address >> 16));
        w.push_back(ori(4, address & 0xFFFF));
        for (std::uint32_t f = 12; f < 16; ++f) {
            // Call and register together make each of the 36 values different. Call 0 with
            // register 12 loads 0x3F0C, the upper half of the float 0.546875. Call 8 with register
            // 15 loads 0x3F8F, which is 1.1171875.
            w.push_back(lui(8, 0x3F00 + 0x10 * j + f));
            w.push_back(mtc1(8, f));
        }
        w.push_back(kelv::menu::kSwitchColorCall);
        // A zero word is a no-op on MIPS, and it fills the delay slot that follows the call.
        w.push_back(0);
    }
    // The filler makes the code exactly as long as the stretch. Even positions add and odd ones
    // load; both write only register 8, not register 4 or the float registers that the calls use.
    while (w.size() < (kelv::menu::kSwitchCodeEnd - kBase) / 4)
        w.push_back(w.size() % 2 ? 0x8FA80010u /* lw $8, 16($29) */ : 0x01094021u /* addu $8, $8, $9 */);
    std::vector<std::uint8_t> bytes(w.size() * 4);
    // The words are copied in the host's byte order, so on a little-endian machine the bytes come
    // out little-endian.
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

void BM_SwitchColorScan(benchmark::State& state) {
    const std::vector<std::uint8_t> code = switch_code();
    // The result is checked once before timing. After SkipWithError the loop body does not run, so
    // a scan that finds nothing is reported as an error and not as a fast time.
    if (!kelv::menu::colors_made(code, kBase)) state.SkipWithError("the scan found no colours");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::colors_made(code, kBase));
}
BENCHMARK(BM_SwitchColorScan)->Unit(benchmark::kMicrosecond);

// With the program check over the stretch's image (an empty routine list accepts it).
void BM_ForelapSwitchColors(benchmark::State& state) {
    auto image = std::make_shared<torv::CoreImage>();
    image->memory = switch_code();
    // The load address is the start of the stretch, so the image's first byte is the stretch's
    // first word, at the same address the scan above is given.
    image->entry = image->load = kBase;
    image->size = static_cast<std::uint32_t>(image->memory.size());
    kelv::menu::RuntimeConfig config;
    // The lambda captures the shared pointer by value, so the configuration keeps the image alive,
    // and every call hands out the same image without copying its bytes.
    config.program_image = [image] { return image; };
    if (!kelv::menu::forelap_switch_colors(config, {})) state.SkipWithError("no colours");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::forelap_switch_colors(config, {}));
}
BENCHMARK(BM_ForelapSwitchColors)->Unit(benchmark::kMicrosecond);

} // namespace switch_color_bench
