// Speed of the page drawer on SDL's software renderer: a 300-widget page of texts, pictures
// and fills, one wrapped 200-byte text face, the content key of a 256 × 256 picture (taken
// once per decoded picture) and the area-average resampling of a mod car picture from
// 2048 × 2048 to 256 × 256.

#include "bench/gpu_window.h"
#include "game/db/spec_db.h"
#include "game/menu/live_widget.h"
#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/guide_pages.h"
#include "game/menu_pages/logger_face.h"
#include "game/menu_pages/menu_car_light.h"
#include "game/menu_pages/menu_car_models.h"
#include "game/menu_pages/menu_car_stage.h"
#include "game/menu_pages/menu_cars.h"
#include "game/menu_pages/menu_cursor.h"
#include "game/menu_pages/menu_frame.h"
#include "game/menu_pages/menu_input.h"
#include "game/menu_pages/menu_models.h"
#include "game/menu_pages/menu_switches.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_race/logger.h"
#include "game/menu_widgets/widgets.h"
#include "game/mod_cars/mod_cars.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/font_files.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"

#include <chrono>

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kelv::test::LayoutWidget;

kelv::test::Ft01Font bench_font() {
    kelv::test::Ft01Font f;
    f.name = "sw_16";
    f.first = 0x20;
    f.last = 0x7E;
    f.cell_width = 16;
    f.kanji_height = 16;
    for (std::uint16_t c = f.first; c <= f.last; ++c) {
        kelv::test::Ft01Glyph g;
        const int i = c - 0x20;
        g.y_offset = -10;
        g.width = c == 0x20 ? 0 : 8;
        g.height = c == 0x20 ? 0 : 10;
        g.advance = 10;
        g.picture_x = static_cast<std::uint8_t>((i % 32) * 8);
        g.picture_y = static_cast<std::uint16_t>((i / 32) * 10);
        f.glyphs.push_back(g);
    }
    f.texture = kelv::test::font_texture(8, 5, 2, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
    return f;
}

LayoutWidget rect(const std::string& type, const std::string& name, double x, double y, double w, double h) {
    LayoutWidget widget(type);
    widget.set("name", name);
    widget.set("geometry", "rectangle", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    return widget;
}

// A page of 100 cells, each a colour, a picture (8 pictures in turn) and a text.
LayoutWidget page_300_widgets() {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Top"));
    for (int i = 0; i < 100; ++i) {
        const double x = (i % 10) * 64, y = (i / 10) * 48;
        page.child(rect("ColorFace", "Fill" + std::to_string(i), x, y, 60, 44)
                       .list("color", {{"color", {"40", "80", "120", "255"}, nullptr}}));
        page.child(rect("ImageFace", "Pic" + std::to_string(i), x + 4, y + 4, 32, 32)
                       .set("image_path", "pics/" + std::to_string(i % 8) + ".tex")
                       .set("from_disk", 1.0));
        page.child(rect("TextFace", "Text" + std::to_string(i), x, y + 30, 60, 14).set("text", std::string("Item ") + std::to_string(i)));
    }
    return page;
}

// A drawer over a 640 × 480 software canvas (or a renderer given), a disc of a font and
// pictures, and one page.
struct Stage {
    explicit Stage(const LayoutWidget& page, SDL_Renderer* given = nullptr) {
        if (given) {
            renderer = given;
        } else {
            surface = SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_RGBA32);
            renderer = SDL_CreateSoftwareRenderer(surface);
        }
        files["font/menu.fnt"] = kelv::test::ft01_file({bench_font()}).bytes;
        for (int i = 0; i < 8; ++i)
            files["pics/" + std::to_string(i) + ".tex"] = kelv::test::font_texture(
                6, 6, 1, [i](int, std::uint32_t x, std::uint32_t y) { return 0x80000000u | (x * 4 + y * 1024 + i * 77); });
        LayoutWidget root("Project");
        root.child(page);
        files["projects/p/p.mproject"] = [&] {
            const std::string t = root.text();
            return Bytes(t.begin(), t.end());
        }();
        const kelv::menu::ReadFile read = [this](const std::string& path) -> std::optional<Bytes> {
            const auto it = files.find(path);
            return it == files.end() ? std::nullopt : std::optional<Bytes>(it->second);
        };
        project = std::make_unique<kelv::menu::Project>(read, "p", "US");
        kelv::PageDrawer::Services services;
        services.renderer = renderer;
        services.read = read;
        drawer = std::make_unique<kelv::PageDrawer>(std::move(services));
        kelv::menu::install_menu_libraries();
        tree = kelv::menu::LiveWidget::build(kelv::menu::parse_layout(root.text()), vm.root, nullptr);
    }
    ~Stage() {
        tree->clear();
        vm.root->clear();
        drawer.reset();
        if (!surface) return;
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
    void draw() {
        ++drawer->frame;
        drawer->draw(*project, *tree->children.front(), 0, 0, 1, 0, kelv::menu::Affine{}, 1);
        SDL_FlushRenderer(renderer);
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::map<std::string, Bytes> files;
    std::unique_ptr<kelv::menu::Project> project;
    std::unique_ptr<kelv::PageDrawer> drawer;
    kelv::script::Vm vm;
    std::shared_ptr<kelv::menu::LiveWidget> tree;
};

void BM_DrawPage300Widgets(benchmark::State& state) {
    const LayoutWidget page = page_300_widgets();
    Stage stage(page);
    for (auto _ : state) stage.draw();
    state.counters["widgets"] = stage.drawer->widgets_drawn;
}
BENCHMARK(BM_DrawPage300Widgets)->Unit(benchmark::kMillisecond);

void BM_WrappedTextFace200Bytes(benchmark::State& state) {
    std::string text;
    while (text.size() < 200) text += "Wrapped words ";
    text.resize(200);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Top"));
    page.child(rect("TextBoxFace", "Box", 20, 20, 300, 200).set("text", text));
    Stage stage(page);
    for (auto _ : state) stage.draw();
}
BENCHMARK(BM_WrappedTextFace200Bytes)->Unit(benchmark::kMicrosecond);

void BM_PictureKey256(benchmark::State& state) {
    torv::Tex1::Image image{256, 256, std::vector<std::uint32_t>(256 * 256)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::picture_key(image));
}
BENCHMARK(BM_PictureKey256)->Unit(benchmark::kMicrosecond);

void BM_Resized2048To256(benchmark::State& state) {
    torv::PngImage image;
    image.width = image.height = 2048;
    image.pixels.resize(2048u * 2048u);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint32_t>(i * 40503u);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::resized(image, 256, 256));
}
BENCHMARK(BM_Resized2048To256)->Unit(benchmark::kMillisecond);

} // namespace

// The menu viewer's own work of a frame besides the Runtime's steps and the page drawing:
// the input mapping, the step count, the pad snapshot and the cursor's easing.
void BM_ViewerFrameOwnWork(benchmark::State& state) {
    kelv::menu::RuntimeConfig config;
    kelv::menu::install_menu_libraries();
    kelv::menu::Runtime runtime([](const std::string&) { return std::optional<Bytes>(); }, config);
    torv::MenuInput input;
    torv::PadState pad;
    pad.press(torv::PadButton::Cross);
    pad.axes = {40, 200, 128, 90};
    kelv::MenuCursor cursor;
    double accumulator = 0;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        input.pressed = (frame & 7) == 0 ? torv::pad_bit(torv::PadButton::Down) | torv::pad_bit(torv::PadButton::Cross) : 0;
        input.held = torv::pad_bit(torv::PadButton::Down);
        kelv::send_menu_directions(runtime, input, true);
        kelv::send_menu_buttons(runtime, input.pressed);
        accumulator += 1.0 / 60.0;
        const int steps = kelv::take_menu_steps(accumulator);
        for (int i = 0; i < steps; ++i) runtime.set_pad(kelv::menu_runtime_pad(pad));
        cursor.aim({static_cast<float>(frame % 5) * 40, 100, 200, 40}, 8);
        cursor.ease();
        runtime.clear_events();
        benchmark::DoNotOptimize(cursor.x);
    }
}
BENCHMARK(BM_ViewerFrameOwnWork)->Unit(benchmark::kMicrosecond);

namespace {

// One pass of a vector movie of 200 textured items in a 600 × 400 face, and one logger face
// of 40,000 visible samples a run (two runs, strips and curves), on the software renderer
// (and below on the GPU renderer). Past its first second the movie rests: its 200 items of
// 40 × 40 pixels, each a 32 × 32 picture enlarged, all cover the same place.

// The page of one vector movie face of `items` textured items (at most 200), and its movie
// file.
std::pair<LayoutWidget, Bytes> flash_page(int items = 200) {
    kelv::test::StrbMovie m;
    m.width = 600;
    m.height = 400;
    m.loop_frames = 1;
    m.images.push_back({kelv::test::font_texture(5, 5, 1, [](int, std::uint32_t x, std::uint32_t) { return 0x80000000u | x * 8; }), 0, 0});
    m.styles = {{3, 0, 0}};
    m.matrices = {kelv::test::strb_matrix(1.0f / 20, 1.0f / 20)};
    m.shapes.push_back({{0, 0, 20, 20}, {0}});
    m.frames.emplace_back();
    for (int i = 0; i < items; ++i) {
        kelv::test::StrbAnimator a;
        a.keys = {{1, 1, static_cast<float>(i % 20) * 29, static_cast<float>(i / 20) * 38}, {2, 2, 0, 0}};
        m.animators.push_back(a);
        m.frames.back().push_back(static_cast<std::int16_t>(i));
    }
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Top"));
    page.child(rect("FlashFace", "Movie", 20, 40, 600, 400).set("flash_path", std::string("flash/m.strb")).set("from_disk", 1.0));
    return {page, kelv::test::strb_file(m)};
}

void BM_FlashFace200Items(benchmark::State& state) {
    const auto [page, movie] = flash_page();
    Stage stage(page);
    stage.files["flash/m.strb"] = movie;
    for (auto _ : state) stage.draw();
    // The pixels the items cover (before the blend), which the software renderer resamples
    // and blends one by one.
    const kelv::PageDrawer::Flash* loaded = stage.drawer->flash_of("/flash/m.strb");
    const kelv::PageDrawer::Clock* clock = stage.drawer->clock_of(*stage.tree->children.front()->children.front());
    if (!loaded || !clock) {
        state.SkipWithError("the movie was not drawn");
        return;
    }
    double covered = 0;
    for (const kelv::menu::FlashSprite& item : loaded->movie.at(static_cast<float>(clock->shown)))
        covered += std::abs((item.rect[2] - item.rect[0]) * (item.rect[3] - item.rect[1]));
    state.counters["item_pixels"] = covered;
}
BENCHMARK(BM_FlashFace200Items)->Unit(benchmark::kMicrosecond);

// What SDL's software renderer alone takes for the resting movie's pixels. Argument 0: the
// same 200 quads of the same texture in one geometry call (it resamples each item, then
// blends it). Argument 1: a picture of the items' size drawn once per item without
// resampling: the blending of the covered pixels alone, the least a pass can take.
void BM_FlashFace200ItemsSdlOnly(benchmark::State& state) {
    const auto [page, movie] = flash_page();
    Stage stage(page);
    stage.files["flash/m.strb"] = movie;
    // Past the first second, where the items rest.
    for (int i = 0; i < 120; ++i) stage.draw();
    const kelv::PageDrawer::Flash* loaded = stage.drawer->flash_of("/flash/m.strb");
    const kelv::PageDrawer::Clock* clock = stage.drawer->clock_of(*stage.tree->children.front()->children.front());
    if (!loaded || !clock || loaded->textures.empty() || !loaded->textures[0]) {
        state.SkipWithError("the movie was not drawn");
        return;
    }
    SDL_Texture* texture = loaded->textures[0].get();
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<SDL_FRect> boxes;
    for (const kelv::menu::FlashSprite& item : loaded->movie.at(static_cast<float>(clock->shown))) {
        const float x0 = 20 + item.rect[0], y0 = 40 + item.rect[1], x1 = 20 + item.rect[2], y1 = 40 + item.rect[3];
        const SDL_FColor c{1, 1, 1, 1};
        const int base = static_cast<int>(vertices.size());
        vertices.push_back(SDL_Vertex{{x0, y0}, c, {item.uv[0], item.uv[1]}});
        vertices.push_back(SDL_Vertex{{x1, y0}, c, {item.uv[2], item.uv[1]}});
        vertices.push_back(SDL_Vertex{{x1, y1}, c, {item.uv[2], item.uv[3]}});
        vertices.push_back(SDL_Vertex{{x0, y1}, c, {item.uv[0], item.uv[3]}});
        for (const int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
        boxes.push_back(SDL_FRect{x0, y0, x1 - x0, y1 - y0});
    }
    SDL_Texture* resampled = nullptr;
    if (state.range(0) != 0) {
        const int w = static_cast<int>(boxes.front().w), h = static_cast<int>(boxes.front().h);
        resampled = SDL_CreateTexture(stage.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0xFF808080u);
        SDL_UpdateTexture(resampled, nullptr, pixels.data(), w * 4);
        SDL_SetTextureBlendMode(resampled, SDL_BLENDMODE_BLEND);
    }
    double pixels = 0;
    for (const SDL_FRect& b : boxes) pixels += b.w * b.h;
    for (auto _ : state) {
        if (resampled) {
            for (const SDL_FRect& b : boxes) SDL_RenderTexture(stage.renderer, resampled, nullptr, &b);
        } else {
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_RenderGeometry(stage.renderer, texture, vertices.data(), static_cast<int>(vertices.size()),
                               indices.data(), static_cast<int>(indices.size()));
        }
        SDL_FlushRenderer(stage.renderer);
    }
    if (resampled) SDL_DestroyTexture(resampled);
    state.counters["item_pixels"] = pixels;
}
BENCHMARK(BM_FlashFace200ItemsSdlOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);


LayoutWidget logger_page() {
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Top"));
    page.child(rect("LoggerFace", "Logger", 0, 100, 640, 274));
    return page;
}

// Binds a logger of two runs of 40,001 samples, all in view, to the stage's logger face.
const kelv::menu::LiveWidget& logger_face(Stage& stage) {
    auto control = std::make_shared<kelv::menu::LoggerControl>();
    kelv::menu::Logger& L = control->logger;
    for (auto& run : L.runs) {
        run.present = true;
        run.samples.resize(40001);
        for (std::size_t i = 0; i < run.samples.size(); ++i)
            run.samples[i] = {static_cast<std::uint16_t>((i * 37) % 30000), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3)};
    }
    L.sample_spacing = 1;
    L.zoom = 640.0f / 40002.0f;
    L.view_centre = 20001;
    L.tick_spacing = 400;
    L.speeds_ready = true;
    const auto& face = stage.tree->children.front()->children.front();
    face->stored["control"] = std::make_shared<kelv::script::Variable>(
        kelv::script::Value::holding(kelv::script::Kind::object, control));
    return *face;
}

void BM_LoggerFace40000Samples(benchmark::State& state) {
    Stage stage(logger_page());
    const kelv::menu::LiveWidget& face = logger_face(stage);
    stage.draw();
    // With a clip of one pixel the pass is the building of the batch (the pieces the clip
    // hides are left out of it) and its texts; the full pass adds the software rasterisation
    // of every piece.
    const bool whole = state.range(0) != 0;
    const SDL_Rect one{0, 100, 1, 1};
    for (auto _ : state) {
        SDL_SetRenderClipRect(stage.renderer, whole ? nullptr : &one);
        kelv::draw_logger_face(*stage.drawer, face, kelv::menu::Rect{0, 100, 640, 274}, 1);
        SDL_FlushRenderer(stage.renderer);
    }
}
BENCHMARK(BM_LoggerFace40000Samples)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
// A whole viewer frame as the game screen runs it, without native faces, on the software
// renderer: the input mapping and step count, one idle `Runtime::update` with the cursor's
// step, and the 300-widget page drawn 4:3 through the frame picture (straight, no transition)
// with the cursor. The counters split the frame into the Runtime's update, the page drawing
// and the rest (the viewer's own work).
void BM_ViewerWholeFrame(benchmark::State& state) {
    const LayoutWidget page = page_300_widgets();
    Stage stage(page);
    std::map<std::string, Bytes>& files = stage.files;
    const auto text_file = [](const LayoutWidget& layout) {
        const std::string t = layout.text();
        return Bytes(t.begin(), t.end());
    };
    LayoutWidget project("Project");
    project.set("name", std::string("PRoot"));
    project.child(page);
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    LayoutWidget cursor_project("Project");
    cursor_project.set("name", std::string("CursorRoot"));
    cursor_project.child(cursor_page);
    files["projects/p/p.mproject"] = text_file(project);
    files["projects/cursor/cursor.mproject"] = text_file(cursor_project);
    const std::string app_script =
        kelv::test::assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"p\"\nASSIGN\nPOP\n", "app");
    files["projects/VX4Application.adc"] = Bytes(app_script.begin(), app_script.end());
    files["specdb/DB/GENERIC_CAR.idi"] = kelv::test::label_list({});
    const kelv::menu::ReadFile read = [&files](const std::string& path) -> std::optional<Bytes> {
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional<Bytes>(it->second);
    };
    kelv::menu::RuntimeConfig config;
    config.list_folder = [&files](const std::string& folder) {
        std::vector<std::string> names;
        const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        for (const auto& [path, bytes] : files)
            if (path.starts_with(prefix)) {
                const std::string rest = path.substr(prefix.size());
                const std::string name = rest.substr(0, rest.find('/'));
                if (names.empty() || names.back() != name) names.push_back(name);
            }
        return names;
    };
    kelv::menu::install_menu_libraries();
    kelv::menu::Runtime runtime(read, config);
    runtime.boot();
    runtime.start_project(runtime.first_project(), "");
    for (int i = 0; i < 10; ++i) runtime.update();

    kelv::MenuCursor cursor;
    kelv::MenuFrame frame;
    torv::MenuInput input;
    torv::PadState pad;
    double accumulator = 0;
    double update_ns = 0, draw_ns = 0, total_ns = 0;
    std::int64_t widgets = 0;
    std::vector<kelv::menu::DrawnBox> boxes;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto frame_start = Clock::now();
        kelv::send_menu_directions(runtime, input, true);
        kelv::send_menu_buttons(runtime, input.pressed);
        accumulator += 1.0 / 60.0;
        const int steps = kelv::take_menu_steps(accumulator);
        const auto update_start = Clock::now();
        for (int i = 0; i < steps; ++i) {
            runtime.set_pad(kelv::menu_runtime_pad(pad));
            runtime.update();
            cursor.step(runtime);
        }
        const auto update_end = Clock::now();
        const kelv::menu::TransitionPicture picture =
            kelv::menu::transition_picture(runtime.vm().attribute(runtime.render_context(), "transition"));
        SDL_SetRenderDrawColor(stage.renderer, 0, 0, 0, 255);
        SDL_RenderClear(stage.renderer);
        const kelv::MenuFrame::Pass pass = frame.begin(stage.renderer, picture, false, 80);
        stage.drawer->frame = runtime.frame();
        boxes.clear();
        stage.drawer->boxes = &boxes;
        const auto draw_start = Clock::now();
        for (const auto& open : runtime.pages())
            if (const auto owner = runtime.project_of(*open))
                stage.drawer->draw(*owner, *open, pass.offset, 0, pass.scale, 0, kelv::menu::Affine{}, picture.page_alpha);
        SDL_FlushRenderer(stage.renderer);
        const auto draw_end = Clock::now();
        stage.drawer->boxes = nullptr;
        frame.present(stage.renderer, picture, 80);
        cursor.draw(runtime, *stage.drawer, 80, 0.75f);
        frame.mosaic(stage.renderer, picture, 80);
        frame.end(picture);
        SDL_FlushRenderer(stage.renderer);
        total_ns += std::chrono::duration<double, std::nano>(Clock::now() - frame_start).count();
        update_ns += std::chrono::duration<double, std::nano>(update_end - update_start).count();
        draw_ns += std::chrono::duration<double, std::nano>(draw_end - draw_start).count();
        widgets = stage.drawer->widgets_drawn;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["update_ms"] = update_ns / n / 1e6;
    state.counters["draw_ms"] = draw_ns / n / 1e6;
    state.counters["own_ms"] = (total_ns - update_ns - draw_ns) / n / 1e6;
    state.counters["widgets"] = static_cast<double>(widgets);
    runtime.unload_project();
}
BENCHMARK(BM_ViewerWholeFrame)->Unit(benchmark::kMillisecond);

// ---- Model faces ----

namespace {

// One window and context for every 3D face benchmark: a second one would be torn down after
// the first one's SDL_Quit.
kelv::bench::GpuWindow& shared_gpu() {
    static kelv::bench::GpuWindow gpu{"1280x1024x24"};
    return gpu;
}

// A cached environment picture: the project's picture lookup and the texture map.
void BM_EnvTextureCachedHit(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = shared_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    const auto picture = kelv::test::font_texture(7, 7, 1, [](int, std::uint32_t x, std::uint32_t y) {
        return 0x80000000u | x << 8 | y;
    });
    const auto pack = kelv::test::gpb_pack({{"env", std::string(picture.begin(), picture.end())}}, 2);
    const std::string layout = "RootWindow { name string { \"Menu\" } }";
    kelv::menu::Project project(
        [&](const std::string& path) -> std::optional<Bytes> {
            if (path == "projects/p/p.mproject") return Bytes(layout.begin(), layout.end());
            if (path == "projects/p/US/Menu.gpb") return pack;
            return std::nullopt;
        },
        "p", "US");
    kelv::MenuModels::Services services;
    services.gpu = gpu.context.get();
    services.renderer = gpu.context->renderer();
    kelv::MenuModels models(services);
    const std::string pack_name = "Menu", image = "env";
    if (!models.env_texture(&project, pack_name, image)) {
        state.SkipWithError("no texture");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(models.env_texture(&project, pack_name, image));
}
BENCHMARK(BM_EnvTextureCachedHit);

} // namespace

// ---- Car faces ----

namespace {

// A database of one car, C1, whose showroom model is "car/menu/m1".
struct OneCarDb {
    kelv::test::FileTree tree = [] {
        kelv::test::FileTree files;
        kelv::test::add_car_tables(files, "specdb/DB/", {{"C1", 1, "Car", "m1_01", 10, 1}});
        return files;
    }();
    kelv::db::SpecDb db{tree.reader(), tree.lister(), "american", kelv::db::standard_mod_builders()};
};

// The poll of a ready car, as each car-face draw makes it.
void BM_ReadyCarPoll(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = shared_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    OneCarDb one;
    kelv::db::SpecDb& db = one.db;
    const Bytes model = kelv::test::shadowed_box_car();
    kelv::MenuCars::Services services;
    services.gpu = gpu.context.get();
    services.db = [&db] { return &db; };
    services.read = [&model](const std::string& path) -> std::optional<Bytes> {
        if (path == "car/menu/m1") return model;
        return std::nullopt;
    };
    kelv::MenuCars cars(services);
    const std::string code = "C1";
    cars.car(code, 0);
    for (int k = 0; k < 1000 && !cars.car(code, 0); ++k)
        if (auto* record = cars.record("C1#0"); record && record->job.valid()) record->job.wait();
    if (!cars.car(code, 0)) {
        state.SkipWithError("the car did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(cars.car(code, 0));
}
BENCHMARK(BM_ReadyCarPoll);

// The stage reflection of one frame: eight sphere maps of 128 x 128 summed by weight.
void BM_StageReflectionBlend8(benchmark::State& state) {
    std::vector<kelv::StageMap> maps(8, kelv::StageMap(128 * 128));
    for (std::size_t i = 0; i < maps.size(); ++i)
        for (std::size_t t = 0; t < maps[i].size(); ++t)
            maps[i][t] = {float((t + i) % 256), float((t * 3) % 256), float(i * 30)};
    const std::vector<float> weights{0.1f, 0.2f, 0.05f, 0.15f, 0.1f, 0.2f, 0.1f, 0.1f};
    std::vector<std::uint32_t> pixels(128 * 128);
    for (auto _ : state) {
        kelv::MenuCarStage::blend_maps(maps, weights, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_StageReflectionBlend8)->Unit(benchmark::kMicrosecond);

// Reflection weighing of a 50,000-vertex mesh: half textured base, half reflection layer on
// the same positions.
void BM_WeighReflections50k(benchmark::State& state) {
    torv::scene::Model model;
    torv::scene::Texture texture;
    texture.width = 64;
    texture.height = 64;
    for (std::uint32_t i = 0; i < 64 * 64; ++i) texture.texels.push_back((i % 256) << 24 | 0x808080u);
    model.textures.push_back(texture);
    torv::scene::Mesh mesh;
    constexpr std::uint32_t kHalf = 25000;
    for (std::uint32_t layer = 0; layer < 2; ++layer)
        for (std::uint32_t i = 0; i < kHalf; ++i) {
            torv::scene::Vertex v;
            v.position = {float(i % 500) * 0.01f, float(i / 500) * 0.01f, 0.0f};
            v.uv = {float(i % 97) / 97.0f, float(i % 89) / 89.0f};
            v.color = 0xFFC08040u;
            mesh.vertices.push_back(v);
        }
    for (std::uint32_t i = 0; i + 2 < 2 * kHalf; ++i) mesh.indices.push_back(i);
    torv::scene::Primitive base;
    base.index_count = kHalf;
    base.texture = 0;
    torv::scene::Primitive reflection;
    reflection.first_index = kHalf;
    reflection.index_count = kHalf - 2;
    reflection.flags = 0x10;
    mesh.primitives = {base, reflection};
    model.meshes.push_back(mesh);
    for (auto _ : state) {
        kelv::weigh_reflections(model);
        benchmark::DoNotOptimize(model.meshes[0].vertices.data());
    }
}
BENCHMARK(BM_WeighReflections50k)->Unit(benchmark::kMillisecond);

} // namespace

// ---- Car face lighting and drawing ----

namespace {

// The soft shadow on the stage: 20 layers, each with 4 tyre contacts, from a light to the side
// with some blur.
void BM_CarSoftShadow(benchmark::State& state) {
    auto visual = kelv::race::CarVisual::make_unuploaded(nullptr, kelv::test::shadowed_box_car(), {}, kelv::race::CarSpec{}, {}, "C1");
    while (visual->upload_one()) {
    }
    kelv::race::CarVisual::Shadow shadow;
    shadow.on = true;
    shadow.strength = 0.5f;
    visual->set_shadow(shadow);
    kelv::menu::StageMotion motion;
    kelv::menu::StageMotion::Light light;
    light.position = {{{0.3f, -1}, {1.0f, -1}, {0.2f, -1}}};
    motion.lights[0] = light;
    motion.named["shadowBlur0"] = {3.0f, -1};
    kelv::menu::FaceView view;
    const kelv::CarFaceLight lit = kelv::stage_light(view, &motion, 0);
    kelv::race::CarState car;
    car.position = {0, 0.13f, 0};
    car.forward = {0, 0, -1}; // front wheels on the negative z side
    car.wheels[0].position = {-0.75f, 0.31f, -1.3f};
    car.wheels[1].position = {0.75f, 0.31f, -1.3f};
    car.wheels[2].position = {-0.75f, 0.31f, 1.3f};
    car.wheels[3].position = {0.75f, 0.31f, 1.3f};
    // Only its address is taken: contacts name the model, nothing here draws them.
    alignas(8) static unsigned char tyre_storage[8];
    const auto* tyre = reinterpret_cast<const torv::render::GpuModel*>(tyre_storage);
    std::vector<torv::render::DrawItem> items, scratch;
    for (auto _ : state) {
        items.clear();
        kelv::add_car_shadows(items, *visual, car, lit, tyre, scratch);
        benchmark::DoNotOptimize(items.data());
    }
    if (items.size() != 20 * 5 + 1) state.SkipWithError("not 20 layers and 80 contacts");
}
BENCHMARK(BM_CarSoftShadow)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> stage_motion(bool camera, bool light) {
    using kelv::test::mot1_constant;
    kelv::test::Mot1Program p;
    if (camera)
        p.op(11, {mot1_constant(0), mot1_constant(1.5f), mot1_constant(6), mot1_constant(0), mot1_constant(0.5f),
                  mot1_constant(0), mot1_constant(0), mot1_constant(1), mot1_constant(0)});
    if (light) {
        p.light(15, 0, {mot1_constant(0.3f), mot1_constant(1), mot1_constant(0.2f)});
        p.op(16, {mot1_constant(3)}, "shadowBlur0");
        p.op(16, {mot1_constant(0.5f)}, "Alpha0");
        p.op(16, {mot1_constant(0.5f)}, "Alpha1");
    }
    kelv::test::Mot1Object object;
    kelv::test::Mot1Clip clip;
    clip.name = "stage";
    clip.end = 10;
    clip.channels = {{0, 0, {}}};
    object.clips.push_back(clip);
    object.program = p.end();
    return kelv::test::mot1_file({object}).bytes;
}

// One car-face draw on the stage up to the GPU passes: stage clock, camera, lights, the
// reflection blended from two maps (every fourth frame), shadows with tyre contacts and the
// car's items.
void BM_CarFaceDrawWork(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = shared_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    OneCarDb one;
    kelv::db::SpecDb& db = one.db;
    std::map<std::string, Bytes> files;
    files["car/menu/m1"] = kelv::test::shadowed_box_car();
    const Bytes set = kelv::test::sample_model_set(0);
    files["menu/select/bg.mdl"] = set;
    files["menu/select/tire.mdl"] = set;
    files["menu/select/env.mdl"] = set;
    files["menu/select/camera.mot"] = stage_motion(true, false);
    files["menu/select/light.mot"] = stage_motion(false, true);
    kelv::MenuCars::Services services;
    services.gpu = gpu.context.get();
    services.renderer = gpu.context->renderer();
    services.db = [&db] { return &db; };
    services.read = [&files](const std::string& path) -> std::optional<Bytes> {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    kelv::MenuCars cars(services);
    kelv::script::Vm vm;
    kelv::menu::install_menu_libraries();
    const auto face = kelv::menu::LiveWidget::build(
        kelv::menu::parse_layout("CarFace { car_code string { \"C1\" } }"), vm.root, nullptr);
    for (int k = 0; k < 1000 && !cars.car("C1", -1); ++k)
        if (auto* record = cars.record("C1#-1"); record && record->job.valid()) record->job.wait();
    std::uint64_t frame = 1;
    cars.begin_frame(frame);
    const kelv::menu::Rect rect{100, 100, 400, 300};
    const SDL_FRect screen{100, 100, 400, 300};
    cars.prepare(*face, nullptr, "Menu", rect, screen, 1);
    for (int k = 0; k < 2000 && cars.stage()->reflection_pending(); ++k) {
        SDL_Delay(5);
        cars.stage()->stage_environment();
    }
    if (!cars.car("C1", -1) || cars.stage()->environment().empty()) {
        state.SkipWithError("the car or the stage's maps did not load");
        return;
    }
    for (auto _ : state) {
        cars.begin_frame(++frame);
        benchmark::DoNotOptimize(cars.prepare(*face, nullptr, "Menu", rect, screen, 1));
        cars.end_frame();
    }
    if (cars.last_items().size() != 20 * 5 + 1 + 5) state.SkipWithError("not the stage's soft shadow");
}
BENCHMARK(BM_CarFaceDrawWork)->Unit(benchmark::kMicrosecond);

} // namespace

// ---- Vector movie and logger faces on the GPU renderer ----

namespace {

// A pass as the program's main thread pays it on the GPU renderer it uses: the items built
// and handed to SDL, which queues, uploads and records them at the flush. The frame is then
// submitted and waited for outside the timing, where the GPU (here Mesa's software Vulkan)
// fills it.
template <class Draw>
void gpu_passes(benchmark::State& state, SDL_Renderer* renderer, Draw draw) {
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 640, 480);
    if (!target) {
        state.SkipWithError("no target texture");
        return;
    }
    const SDL_Rect one{0, 0, 1, 1};
    for (auto _ : state) {
        SDL_SetRenderTarget(renderer, target);
        draw();
        SDL_FlushRenderer(renderer);
        state.PauseTiming();
        SDL_DestroySurface(SDL_RenderReadPixels(renderer, &one));
        SDL_SetRenderTarget(renderer, nullptr);
        state.ResumeTiming();
    }
    SDL_DestroyTexture(target);
}

void BM_FlashFace200ItemsGpu(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = shared_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    const auto [page, movie] = flash_page(static_cast<int>(state.range(0)));
    Stage stage(page, gpu.context->renderer());
    stage.files["flash/m.strb"] = movie;
    gpu_passes(state, stage.renderer, [&] { stage.draw(); });
}
// Argument 1: the same movie with one item, the share of the pass that does not grow with
// the items (one textured draw recorded and handed to the GPU).
BENCHMARK(BM_FlashFace200ItemsGpu)->Arg(200)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoggerFace40000SamplesGpu(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = shared_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    Stage stage(logger_page(), gpu.context->renderer());
    const kelv::menu::LiveWidget& face = logger_face(stage);
    gpu_passes(state, stage.renderer,
               [&] { kelv::draw_logger_face(*stage.drawer, face, kelv::menu::Rect{0, 100, 640, 274}, 1); });
}
BENCHMARK(BM_LoggerFace40000SamplesGpu)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The guide pages' upkeep of one frame: the walk over 300 live widgets (three pages of ten
// windows of nine faces, every third an "ImageFace", one in ten of those a "ButtonTex").
void BM_HideGuideButtons300Widgets(benchmark::State& state) {
    kelv::menu::RuntimeConfig config;
    kelv::menu::install_menu_libraries();
    kelv::menu::Runtime runtime([](const std::string&) { return std::optional<Bytes>(); }, config);
    const auto make = [](const std::string& class_name, const std::string& name) {
        auto w = std::make_shared<kelv::menu::LiveWidget>(name, std::weak_ptr<kelv::script::Module>());
        w->widget.class_name = class_name;
        return w;
    };
    std::vector<std::shared_ptr<kelv::menu::LiveWidget>> pages;
    int count = 0;
    for (int p = 0; p < 3; ++p) {
        auto page = make("RootWindow", "P" + std::to_string(p));
        ++count;
        for (int w = 0; w < 10; ++w) {
            auto window = make("Window", "W" + std::to_string(w));
            ++count;
            for (int f = 0; f < 9 && count < 300; ++f, ++count) {
                const bool image = f % 3 == 0;
                window->children.push_back(
                    make(image ? "ImageFace" : "TextFace", image && w % 10 == 0 ? "ButtonTex" : "F" + std::to_string(f)));
            }
            page->children.push_back(window);
        }
        pages.push_back(page);
    }
    runtime.set_pages(pages);
    for (auto _ : state) kelv::hide_guide_buttons(runtime);
    state.counters["widgets"] = count;
    for (const auto& page : pages) page->children.clear();
}
BENCHMARK(BM_HideGuideButtons300Widgets)->Unit(benchmark::kMicrosecond);

} // namespace
