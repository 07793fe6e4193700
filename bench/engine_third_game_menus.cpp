// The race HUD's time text against a plain snprintf of the same three numbers (asked for at
// most twice its cost), one frame of the event messages with all eight slots showing (asked
// for at most 1 µs), and the HUD's drawing on SDL's software renderer: a 1280 × 720 race frame
// with four obstacles (at most 3 ms), the split views of two players (at most 5 ms together)
// and one measuring pass of the time lines (at most 200 µs). Menu scenes: 100 textured
// requests on a 640 × 448 software target (at most 2 ms, no texture made after the first
// frame), the draw list of a 200-element page (at most 50 µs), and loading 20 pictures of
// 256 × 256 against decoding the same Tex1 sets directly (at most 1.2 times). Menu
// controller: one tick and the draw list of an open 20-item page whose sliding layers are in
// motion (at most 50 µs), and building a page on a visit with its scene cached (at most 200 µs).

#include "engine/base/volume.h"
#include "engine/third_game_menus/event_display.h"
#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/menu_renderer.h"
#include "engine/gs/tex1.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/third_game_menus/menu_flow_fixture.h"
#include "tests/engine/third_game_menus/menu_page_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/game_volume.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/memory_reader.h"
#include "tests/support/vxcm_builder.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torv::race::EventDisplay;
using torv::race::Hud;

// Gives both text benchmarks the same 1024 inputs, so their costs compare number for number. The
// size is a power of two because the callers wrap their index with & 1023; another length would
// need another wrap. Values run from 61 s to about 7348 s, so the minutes part has one to three
// digits.
std::vector<double> times() {
    std::vector<double> out;
    for (int i = 0; i < 1024; ++i) out.push_back(61.0 + i * 7.123457);
    return out;
}

void BM_FormatTime(benchmark::State& state) {
    const auto t = times();
    // Entry 1 is 61.0 + 7.123457 = 68.123457 s, which must read as one minute, 8 seconds and 123
    // thousandths.
    if (Hud::format_time(t[1]) != "1'08.123") state.SkipWithError("unexpected text");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Hud::format_time(t[i]));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_FormatTime);

void BM_PlainSnprintf(benchmark::State& state) {
    const auto t = times();
    std::size_t i = 0;
    for (auto _ : state) {
        // Adding 0.5 before the cast rounds to the nearest millisecond, which works because no
        // input is negative. For 68.123457 s it gives 68123 ms, which splits into 68123 / 60000 =
        // 1, 68 % 60 = 8 and 68123 % 1000 = 123.
        const long long ms = static_cast<long long>(t[i] * 1000.0 + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%lld'%02lld.%03lld", ms / 60000, (ms / 1000) % 60, ms % 1000);
        // Building the string inside the loop makes its construction part of the baseline's cost.
        benchmark::DoNotOptimize(std::string(text));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_PlainSnprintf);

void BM_EventDisplayTickVisible(benchmark::State& state) {
    EventDisplay d;
    EventDisplay::Message m;
    m.text = "T1 0'15.312";
    // Long enough that all eight stay visible through the run.
    for (int i = 0; i < EventDisplay::kSlots; ++i) d.parallel(m, 1e6f);
    // Checked before and after the loop: the library picks the iteration count, so messages could
    // expire midway, and ticks with fewer showing would not be the load this benchmark is meant to
    // time.
    if (d.visible().size() != 8) state.SkipWithError("eight messages do not show");
    for (auto _ : state) {
        d.tick();
        benchmark::DoNotOptimize(d.visible());
    }
    if (d.visible().size() != 8) state.SkipWithError("the messages ran out");
}
BENCHMARK(BM_EventDisplayTickVisible);

// A HUD with every font and the pictures a race frame draws, on a software renderer.
struct DrawnHud {
    // Both raw pointers are owned here and released in the destructor. The unique_ptr member rules
    // out copying, so they cannot be released twice.
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<Hud> hud;

    // If the surface or renderer cannot be made, the constructor returns early with renderer and
    // hud both null. Callers must test renderer before they touch hud, lit() or clear().
    explicit DrawnHud(int w, int h) {
        using namespace kelv::test;
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (!renderer) return;
        // This mode applies to fills and lines; textures carry a blend mode of their own.
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        const auto str = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
        std::vector<Ft01Font> fonts;
        for (const char* n : {"sw_12", "sw_16", "sw_20", "speed", "meter", "gearr", "odo", "rank"}) {
            Ft01Font f;
            f.name = n;
            f.first = 0x20;
            f.last = 0x7F;
            f.cell_width = 20;
            f.line_height = 16;
            // One identical glyph for each code from first to last: 0x7F - 0x20 + 1 = 0x60. Change
            // the count together with that range.
            f.glyphs.assign(0x60, Ft01Glyph{0, 0, 8, 8, 8, 0, 0});
            f.texture = font_texture(4, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
            fonts.push_back(f);
        }
        std::vector<ImgsEntry> entries;
        std::vector<std::vector<std::uint8_t>> sets;
        // The entry must be pushed before its set, because sets.size() at that moment is the index
        // the set is about to get: 0 for the first picture, 1 for the second. Swapping the two
        // lines would make each entry point one too far.
        const auto picture = [&](const char* name, std::uint32_t tw, std::uint32_t th) {
            entries.push_back({name, static_cast<std::uint32_t>(sets.size())});
            // The sizes are powers of two given as exponents, so 7 means 128. With x and y below
            // 128, x fills bits 9 to 15 and y bits 17 to 23, and they never overlap. Texel (64,
            // 32) becomes 0x80408000. The top byte 0x80 is full opacity on the GS.
            sets.push_back(outline_set(tw, th, [](std::uint32_t x, std::uint32_t y) { return 0x80000000u | x << 9 | y << 17; }));
        };
        picture("revb_08", 7, 7);
        picture("rev_08", 7, 7);
        picture("speed_240km", 7, 7);
        picture("ecar_dot", 2, 2);
        picture("1pcar_dot", 2, 2);
        picture("meter_mini", 6, 4);
        picture("count2", 6, 5);
        // The order here must match the table of contents below, which takes its first size from
        // stored[0] and its second from stored[1].
        const std::vector<std::string> stored = {str(ft01_file(fonts).bytes), str(imgs_file(entries, sets))};
        MemoryReader reader(toc_part({{"font/system.fnt", 0, static_cast<std::uint32_t>(stored[0].size()), 0, false},
                                      {"race/US/display.imgs", 0, static_cast<std::uint32_t>(stored[1].size()), 0, false}},
                                     stored),
                            "bench volume");
        // The reader, volume and vfs are locals that end with this constructor, while the Hud
        // lives on, so nothing drawn later may read through them.
        const torv::Volume volume(reader, 0, reader.size(), "bench");
        const torv::Vfs vfs(&volume);
        hud = std::make_unique<Hud>();
        hud->load(vfs, renderer, "US", nullptr);
        VxcmSection map;
        map.set = outline_set(6, 6, [](std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
        hud->set_course_map(renderer, vxcm_section(map), nullptr);
        hud->set_screen({0, 0, static_cast<float>(w), static_cast<float>(h)});
    }
    // Members are destroyed only after this body has run, so without the explicit reset the Hud
    // would outlive the renderer its textures belong to. The surface goes last because the
    // software renderer draws into it.
    ~DrawnHud() {
        hud.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }
    // Pixels that are not black.
    int lit() {
        // SDL queues render commands; without the flush the surface could still hold the pixels
        // from before the last draw.
        SDL_FlushRenderer(renderer);
        int n = 0;
        for (int y = 0; y < surface->h; ++y) {
            // Rows are stepped by pitch, in bytes, since a row may be padded beyond 4 * w.
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            // RGBA32 stores bytes in the order R, G, B, A on every platform. Only the first three
            // are tested, so opaque black left by clear() does not count as lit.
            for (int x = 0; x < surface->w; ++x) n += (row[4 * x] | row[4 * x + 1] | row[4 * x + 2]) != 0;
        }
        return n;
    }
    // Queued like any other draw, and it leaves the renderer's draw colour at opaque black.
    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
};

torv::race::HudData race_frame() {
    torv::race::HudData d;
    d.show = 0x7F;
    d.racing = 1;
    d.speed = 182;
    d.rpm = 6900;
    d.rev_limit = 7400;
    d.redline = 7000;
    d.top_speed = 260;
    d.gear = 5;
    d.gear_lit = 1;
    d.lap = 2;
    d.total_laps = 5;
    d.lap_time = 41.2;
    d.last_lap = 83.4;
    d.best_lap = 82.9;
    d.position = 3;
    d.cars = 6;
    d.countdown = 1.5;
    d.finish_time = -1;
    d.player_pos = {12, -30};
    // Five opponents and the player make up the six cars set above.
    d.opponents = {{4, 5}, {-20, 8}, {30, 2}, {0, -50}, {9, 9}};
    d.safe_rect = {0, 0, 1280, 720};
    d.title = "TEST TRACK";
    d.title_alpha = 1;
    d.events = {{"LAP 2  1'23.400", 0, 255, 255, 255, 0, 0}};
    return d;
}

void BM_HudRaceFrame(benchmark::State& state) {
    DrawnHud h(1280, 720);
    if (!h.renderer) return state.SkipWithError("no software renderer");
    torv::race::HudData d = race_frame();
    // Replaces the full-screen safe rectangle from race_frame() with a smaller one, ending at x =
    // 1180 and y = 700.
    d.safe_rect = {0, 0, 1180, 700};
    d.obstacles = {{1100, 100, 150, 60}, {40, 150, 200, 80}, {600, 600, 100, 100}, {1000, 20, 50, 300}};
    // One untimed draw onto the new surface, which SDL fills with zeros, so every lit pixel
    // counted next came from the HUD. Costs of a first draw also stay out of the timing.
    h.hud->draw(h.renderer, d, nullptr);
    if (h.lit() < 2000) return state.SkipWithError("the frame drew too little");
    for (auto _ : state) {
        h.clear();
        h.hud->draw(h.renderer, d, nullptr);
        // The flush belongs in the timed loop: otherwise an iteration might only queue commands
        // and leave the rasterising unmeasured.
        SDL_FlushRenderer(h.renderer);
    }
}
BENCHMARK(BM_HudRaceFrame)->Unit(benchmark::kMicrosecond);

void BM_HudSplitViews(benchmark::State& state) {
    DrawnHud h(1280, 720);
    if (!h.renderer) return state.SkipWithError("no software renderer");
    const torv::race::HudData d = race_frame();
    // Two side-by-side halves of the 1280-pixel surface. Both get the same race data, so one
    // iteration costs two full views.
    const SDL_FRect left{0, 0, 640, 720}, right{640, 0, 640, 720};
    h.hud->draw_split(h.renderer, d, left, false);
    h.hud->draw_split(h.renderer, d, right, false);
    if (h.lit() < 1000) return state.SkipWithError("the views drew too little");
    for (auto _ : state) {
        h.clear();
        h.hud->draw_split(h.renderer, d, left, false);
        h.hud->draw_split(h.renderer, d, right, false);
        SDL_FlushRenderer(h.renderer);
    }
}
BENCHMARK(BM_HudSplitViews)->Unit(benchmark::kMicrosecond);

void BM_HudMeasureTimes(benchmark::State& state) {
    DrawnHud h(1280, 720);
    if (!h.renderer) return state.SkipWithError("no software renderer");
    const torv::race::HudData d = race_frame();
    // No draw() runs in this benchmark, so the canvas is begun by hand, once, before the first
    // measure() call.
    torv::race::begin_hud_canvas(h.hud->screen(), nullptr, false);
    if (h.hud->measure([&] { h.hud->draw_times(h.renderer, d, 1); }).size() < 6)
        return state.SkipWithError("the time lines measured nothing");
    for (auto _ : state)
        benchmark::DoNotOptimize(h.hud->measure([&] { h.hud->draw_times(h.renderer, d, 1); }));
}
BENCHMARK(BM_HudMeasureTimes)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

using kelv::test::FixElement;
using kelv::test::FixPage;

// The seed shifts the pattern so that no two of the twenty pictures hold the same texels. With
// seed 3, texel (1, 2) is 7 + 26 + 3 = 36, or 0x80000024. The largest sum for seeds up to 19 is
// 5119, so the mask cuts nothing off and the alpha byte stays 0x80.
std::vector<std::uint8_t> picture_256(std::uint32_t seed) {
    return kelv::test::outline_set(8, 8, [seed](std::uint32_t x, std::uint32_t y) {
        return 0x80000000u | ((x * 7 + y * 13 + seed) & 0xFFFFFFu);
    });
}

void BM_MenuDrawElements(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateSurface(640, 448, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError("no software renderer");
        return;
    }
    std::vector<FixElement> elements;
    for (int i = 0; i < 100; ++i) {
        FixElement e{"e" + std::to_string(i)};
        // A 10 × 10 grid with steps of 60 and 40; at 48 × 32 the elements never overlap, and the
        // last ends at 588 × 392, inside the 640 × 448 target.
        e.x = static_cast<float>((i % 10) * 60);
        e.y = static_cast<float>((i / 10) * 40);
        e.w = 48;
        e.h = 32;
        // Neighbouring requests use different pictures, so the texture changes from each request
        // to the next.
        e.picture = static_cast<std::uint32_t>(i % 2);
        elements.push_back(e);
    }
    // The requests below keep raw pointers to this scene and to elements inside it, so it must
    // stay alive and unmoved while they are drawn.
    const auto scene = std::make_unique<torv::menu::MenuScene>(torv::menu::MenuScene::load(
        kelv::test::pmb_file({FixPage{"p", elements, {}}}, {kelv::test::solid_set(0x80FF8040, 5, 5), kelv::test::solid_set(0x8040FF80, 5, 5)}),
        "bench"));
    {
        // The inner scope ends the menu renderer's life before SDL_DestroyRenderer runs below.
        torv::menu::MenuRenderer menu(renderer);
        std::vector<torv::menu::ElementDraw> requests;
        for (const auto& e : scene->file.pages[0].elements) {
            torv::menu::ElementDraw d;
            d.scene = scene.get(); // not the current scene: drawn through the cache
            d.element = &e;
            requests.push_back(d);
        }
        const SDL_FRect view{0, 0, 640, 448};
        menu.draw_elements(requests, {}, view);
        // A copy, not a reference, so it can be compared with the cache after the loop. One scene
        // with two pictures must give one cache entry holding two textures.
        const auto first = menu.cache;
        if (first.size() != 1 || first.begin()->second.size() != 2 || !first.begin()->second[0]) {
            state.SkipWithError("textures not made");
        } else {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            SDL_FlushRenderer(renderer);
            // Element y counts up from the bottom edge here: row 440 is 8 pixels above it, within
            // element 0, which spans 0 to 32. That element uses picture 0, whose 0x80FF8040 has
            // red in the lowest byte, hence 0x40 for red and 0xFF for blue.
            SDL_ReadSurfacePixel(surface, 20, 440, &r, &g, &b, &a);
            if (r != 0x40 || b != 0xFF) state.SkipWithError("the quads were not drawn");
            for (auto _ : state) {
                menu.draw_elements(requests, {}, view);
                SDL_FlushRenderer(renderer);
            }
            if (menu.cache != first) state.SkipWithError("a texture was made after the first frame");
        }
        // Must run while the SDL renderer still exists, since the cached textures belong to it.
        menu.clear_cache();
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(BM_MenuDrawElements)->Unit(benchmark::kMicrosecond);

void BM_MenuDrawList(benchmark::State& state) {
    std::vector<FixElement> page, front;
    for (int i = 0; i < 200; ++i) {
        FixElement e{"e" + std::to_string(i)};
        // Scatters the elements over 11 depths: i = 0, 1, 2, 3 give 0, 4, 8, 1. Stored order
        // therefore differs from depth order, and about 18 elements share each depth.
        e.z = static_cast<float>((i * 37) % 11);
        (i % 2 ? page : front).push_back(e);
    }
    const torv::menu::MenuScene scene =
        torv::menu::MenuScene::load(kelv::test::pmb_file({FixPage{"p", page, {{"front", front, {}}}}}), "bench");
    // The 100 odd elements sit on the page itself and the 100 even ones in its "front" layer, so a
    // count of 200 shows that both sources reached the list.
    if (scene.draw_list(0, {}).size() != 200) state.SkipWithError("wrong list");
    for (auto _ : state) benchmark::DoNotOptimize(scene.draw_list(0, {}));
}
BENCHMARK(BM_MenuDrawList)->Unit(benchmark::kMicrosecond);

std::vector<std::vector<std::uint8_t>> twenty_pictures() {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint32_t i = 0; i < 20; ++i) out.push_back(picture_256(i));
    return out;
}

void BM_MenuSceneLoad20Pictures(benchmark::State& state) {
    // The file is encoded once, outside the loop, so only loading is timed.
    const auto bytes = kelv::test::pmb_file({FixPage{"p", {FixElement{"e"}}, {}}}, twenty_pictures());
    for (auto _ : state) {
        const torv::menu::MenuScene scene = torv::menu::MenuScene::load(bytes, "bench");
        // Index 19 is the last picture; its width shows that the whole set was decoded, not just
        // the first few.
        if (scene.failed_images != 0 || scene.images[19].width != 256) state.SkipWithError("pictures failed");
        benchmark::DoNotOptimize(scene.images.data());
    }
}
BENCHMARK(BM_MenuSceneLoad20Pictures)->Unit(benchmark::kMillisecond);

void BM_Tex1Decode20Pictures(benchmark::State& state) {
    const auto sets = twenty_pictures();
    for (auto _ : state) {
        for (const auto& set : sets) {
            const torv::Tex1 t = torv::Tex1::parse(set);
            // Each set gets a GsMemory of its own, on the heap because GS memory is megabytes in
            // size. Its allocation counts towards the baseline.
            auto memory = std::make_unique<torv::GsMemory>();
            // The upload has to come before decode(), which takes its texels from this memory.
            t.upload(set, *memory);
            const torv::Tex1::Image image = t.decode(*memory, 0);
            if (image.width != 256) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(image.pixels.data());
        }
    }
}
BENCHMARK(BM_Tex1Decode20Pictures)->Unit(benchmark::kMillisecond);

// A wrapping 20-item page whose items take turns at two sliding layers of eight elements each,
// with a "focus" cursor and a few texts.
kelv::test::Menu twenty_item_menu() {
    std::vector<kelv::test::ItemSpec> items;
    // Even items name "L_even" and odd ones "L_odd", so each step of the focus to a neighbour
    // switches layers, also on the wrap from 19 to 0.
    for (int i = 0; i < 20; ++i)
        items.push_back({"item" + std::to_string(i), 0, "", "", {}, i % 2 ? "L_odd" : "L_even"});
    std::vector<FixElement> layer;
    for (int i = 0; i < 8; ++i) {
        FixElement e{"l" + std::to_string(i), float(i) * 20, 10, 16, 16, float(i % 3)};
        e.flags = 0x0F30;
        layer.push_back(e);
    }
    FixElement focus{"focus", 0, 0, 30, 10};
    focus.style = 1;
    FixElement title{"title", 0, 420, 200, 20};
    title.style = 1;
    title.text = kelv::test::FixText{0x10, 0x80FFFFFF, "CHOOSE A CAR", "sw_16"};
    return kelv::test::Menu({{"list", 0x0042, "", "", items, false,
                              {{"defaultLayer", {}, {focus, title}}, {"L_even", layer, {}}, {"L_odd", layer, {}}}}});
}

void BM_MenuControllerTickAndDrawList(benchmark::State& state) {
    kelv::test::Menu m = twenty_item_menu();
    if (!m.start("list") || m.ctl->items().size() != 20) {
        state.SkipWithError("the page did not open");
        return;
    }
    // A press every 8 ticks keeps a sliding layer in motion (a slide lasts 31).
    std::uint32_t k = 0;
    // One frame: a tick, with a down press when k is a multiple of 8, then the list. Sounds and
    // events are emptied each time because nothing else here consumes them and they would pile up
    // over the run.
    auto frame = [&] {
        m.ctl->tick(k++ % 8 == 0 ? kelv::test::kDown : 0);
        std::vector<torv::menu::ElementDraw> list = m.ctl->draw_list();
        m.ctl->sounds.clear();
        m.ctl->events.clear();
        return list;
    };
    std::size_t moving = 0;
    // Sixteen frames hold two presses, at k = 0 and k = 8, which must bring the focus to item 2.
    // At least one request must also carry a vertical offset, or the loop would time a page at
    // rest.
    for (int i = 0; i < 16; ++i)
        for (const auto& d : frame()) moving += d.dy != 0;
    if (moving == 0 || m.ctl->focus() != 2) {
        state.SkipWithError("no layer moved");
        return;
    }
    std::size_t requests = 0;
    // k carries on from 16, so the timed frames keep the press rhythm and start on a press.
    for (auto _ : state) requests += frame().size();
    // A lower bound on the total, averaging one request per item: 1000 iterations need at least
    // 20000.
    if (requests < 20 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("the items were not drawn");
}
BENCHMARK(BM_MenuControllerTickAndDrawList)->Unit(benchmark::kMicrosecond);

void BM_MenuControllerBuildPage(benchmark::State& state) {
    kelv::test::Menu m = twenty_item_menu();
    // This first, untimed opening gets the scene loaded, so the loop measures only later visits to
    // the page.
    if (!m.start("list")) {
        state.SkipWithError("the page did not open");
        return;
    }
    for (auto _ : state) {
        if (!m.ctl->open("list", "") || m.ctl->items().size() != 20) state.SkipWithError("the page did not open");
        // Opening again adds to the same controller's events, so they are dropped to keep
        // iterations alike.
        m.ctl->events.clear();
    }
}
BENCHMARK(BM_MenuControllerBuildPage)->Unit(benchmark::kMicrosecond);

} // namespace
