// Model faces on Mesa's software Vulkan: a synthetic MDLS set drawn into a page, the caches,
// the per-face turning and the failures.

#include "engine/base/log.h"
#include "game/mdls/convert.h"
#include "game/menu/project.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/menu_models.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelv {
namespace {

using test::ContextOnWindow;
using test::LogCapture;

// Each test builds ModelFace widgets from layout text, hands them to a MenuModels between
// begin_frame and end_frame, and checks the result by pixels, counters or the spin state kept per
// face. The fixture supplies the GPU context, a synthetic model set and a file reader that records
// the paths it is asked for, so a test can tell a cached load from a repeated one. Frame numbers
// are passed in by the tests, and the turning depends on the distance between them.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Writes the numbers as layout source, in std::to_string's fixed six decimals: {0, 30, 0} becomes
// "vector { 0.000000 30.000000 0.000000 }".
std::string vector_text(const std::array<float, 3>& v) {
    return "vector { " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " }";
}

class MenuModelsGpu : public testing::Test {
protected:
    // Builds the model here only to measure it. The bounds let face() place the camera for
    // whatever size the synthetic set has; the MenuModels under test gets the raw bytes through
    // its reader instead.
    void SetUp() override {
        c = std::make_unique<ContextOnWindow>(torv::render::GpuOptions{}, kWidth, kHeight);
        ASSERT_TRUE(c->context);
        set = test::sample_model_set(0);
        mdls::Options options;
        const torv::scene::Model model = mdls::build_model(set, options, "probe");
        for (int k = 0; k < 3; ++k) {
            centre[k] = 0.5f * (model.bounds_min[k] + model.bounds_max[k]);
            // Holds the longest side of the bounding box, not half of it. A box of sides 2, 4 and
            // 1 gives 4, which makes face() put the camera at 2.5 * 4 + 1 = 11 and the far plane
            // at 10 * 4 + 10 = 50.
            radius = std::max(radius, model.bounds_max[k] - model.bounds_min[k]);
        }
    }

    MenuModels::Services services() {
        MenuModels::Services s;
        s.gpu = c->context.get();
        s.renderer = c->context->renderer();
        s.read = [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            // Recorded before the path is checked, so failed lookups count too and a test can see
            // whether a missing file is asked for again.
            reads.push_back(path);
            if (path == "m" || path == "cup.mdl") return set;
            return std::nullopt;
        };
        return s;
    }

    // A model face on the disc's file system, the model centred in front of the camera.
    std::shared_ptr<menu::LiveWidget> face(const std::string& path, const std::string& extra = {}) {
        // Moving the model by minus its centre brings that centre to the origin, while the camera
        // stands off along z alone.
        std::array<float, 3> translate{-centre[0], -centre[1], -centre[2]};
        const std::string text = "ModelFace { model_set_path string { \"" + path +
                                 "\" } model_set_from_disk digit { 1 } model_translate " + vector_text(translate) +
                                 " camera_trans " + vector_text({0, 0, 2.5f * radius + 1}) + " far float { " +
                                 std::to_string(10 * radius + 10) + " } " + extra + " }";
        kelv::menu::install_menu_libraries();
        widgets.push_back(menu::LiveWidget::build(menu::parse_layout(text), vm.root, nullptr));
        return widgets.back();
    }

    // Draws one face over opaque blue and returns the RGBA pixels, read only after end_frame. A
    // pixel that is no longer pure blue was touched by the model, which is what the callers count.
    std::vector<std::uint8_t> frame_with(MenuModels& models, const menu::LiveWidget& w, const menu::Rect& rect) {
        SDL_Renderer* renderer = c->context->renderer();
        SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
        SDL_RenderClear(renderer);
        models.begin_frame(++frame);
        models.draw(w, nullptr, "Menu", rect, SDL_FRect{rect.x, rect.y, rect.width, rect.height}, 1.0f);
        models.end_frame();
        int width = 0, height = 0;
        auto bytes = test::read_rgba(renderer, width, height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return bytes;
    }

    std::unique_ptr<ContextOnWindow> c;
    std::vector<std::uint8_t> set;
    std::array<float, 3> centre{};
    float radius = 0;
    script::Vm vm;
    // Keeps the built widgets alive to the end of the test. Declared after vm, so they are
    // destroyed before the script root they were built on.
    std::vector<std::shared_ptr<menu::LiveWidget>> widgets;
    std::vector<std::string> reads;
    // Incremented before use, so the first frame is number 1 and numbers never repeat within a
    // test.
    std::uint64_t frame = 0;
};

TEST_F(MenuModelsGpu, ASetLandsInsideItsViewportAndNowhereElse) {
    MenuModels models(services());
    const auto w = face("cup.mdl");
    const menu::Rect rect{240, 180, 160, 120};
    const auto bytes = frame_with(models, *w, rect);
    ASSERT_EQ(models.views_drawn, 1);
    int inside_changed = 0, outside_changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &bytes[4 * (static_cast<std::size_t>(y) * kWidth + x)];
            const bool background = p[0] == 0 && p[1] == 0 && p[2] == 255;
            // The 160 × 120 face at (240, 180) gains its own size on each side: x runs from 240 -
            // 160 = 80 to 400 + 160 = 560, y from 180 - 120 = 60 to 300 + 120 = 420. The right and
            // bottom limits are exclusive.
            const bool inside = x >= 80 && x < 560 && y >= 60 && y < 420; // the face grown by its size
            if (!background) ++(inside ? inside_changed : outside_changed);
        }
    // Without this lower bound an empty picture would pass, since the check below is also met when
    // nothing is drawn.
    EXPECT_GT(inside_changed, 50);
    EXPECT_EQ(outside_changed, 0);
}

TEST_F(MenuModelsGpu, WithoutAGpuContextNothingIsDrawn) {
    MenuModels::Services s = services();
    // Only the GPU context is taken away; the renderer and the reader stay. The empty read list
    // below shows that draw gives up before it touches the file.
    s.gpu = nullptr;
    MenuModels models(s);
    const auto w = face("cup.mdl");
    models.begin_frame(1);
    models.draw(*w, nullptr, "Menu", {10, 10, 50, 50}, {10, 10, 50, 50}, 1);
    models.end_frame();
    EXPECT_EQ(models.views_drawn, 0);
    EXPECT_EQ(models.face_count(), 0u);
    EXPECT_TRUE(reads.empty());
}

TEST_F(MenuModelsGpu, DiskPathsLoseTheirLeadingSlashesAndFailuresAreLoggedOnce) {
    // Set up before the first draw, so that the failure logged in the first frame is captured.
    LogCapture log;
    MenuModels models(services());
    const auto good = face("//m");
    const auto missing = face("gone.mdl");
    for (int i = 0; i < 3; ++i) {
        models.begin_frame(++frame);
        models.draw(*good, nullptr, "Menu", {10, 10, 50, 50}, {10, 10, 50, 50}, 1);
        models.draw(*missing, nullptr, "Menu", {100, 10, 50, 50}, {100, 10, 50, 50}, 1);
        models.end_frame();
    }
    // Three frames ask for each file just once, in draw order. The failed lookup is remembered as
    // well as the successful one.
    EXPECT_EQ(reads, (std::vector<std::string>{"m", "gone.mdl"}));
    EXPECT_EQ(log.count_containing("Menu model gone.mdl: not found"), 1);
    // The missing model leaves no face entry and adds no view, so the three views are the good
    // face's, one per frame.
    EXPECT_EQ(models.face_count(), 1u);
    EXPECT_EQ(models.views_drawn, 3);
}

TEST_F(MenuModelsGpu, TheTurningOfAFace) {
    MenuModels models(services());
    const auto w = face("cup.mdl", "model_rotate " + vector_text({0, 30, 0}) + " model_rotate_v " + vector_text({0, 1, 0}));
    // Takes explicit frame numbers instead of the fixture's counter, because the gap between two
    // draws decides how many steps the face turns.
    auto draw_at = [&](std::uint64_t at) {
        models.begin_frame(at);
        models.draw(*w, nullptr, "Menu", {100, 100, 50, 50}, {100, 100, 50, 50}, 1);
        models.end_frame();
    };
    draw_at(5);
    EXPECT_FLOAT_EQ(models.spin_of(*w)->rotation[1], 31); // a first draw steps once
    draw_at(45);
    // The catch-up is capped: 31 + 10 steps of 1 gives 41, where 40 steps would give 71.
    EXPECT_FLOAT_EQ(models.spin_of(*w)->rotation[1], 41); // 40 frames late: 10 steps
    // Two floats of "rotate_v" change nothing; three new ones become the speed.
    w->set_property("rotate_v", script::Value::array({script::Value::of_int(5), script::Value::of_int(5)}));
    draw_at(46);
    EXPECT_FLOAT_EQ(models.spin_of(*w)->speed[1], 1);
    EXPECT_FLOAT_EQ(models.spin_of(*w)->rotation[1], 42);
    // Writes the three values straight into the widget's property. The next draw already turns at
    // the new speed: 42 + 3 = 45.
    menu::Property& v = menu::property(w->widget, "rotate_v", "vector");
    v.values = {"0", "3", "0"};
    draw_at(47);
    EXPECT_FLOAT_EQ(models.spin_of(*w)->rotation[1], 45);
    // Another model set starts the turning anew.
    w->set_property("model_set_path", script::Value::string("m"));
    // Both angle and speed return to the layout's values: 30 + 1 = 31. A kept speed of 3 would
    // give 33.
    draw_at(48);
    EXPECT_FLOAT_EQ(models.spin_of(*w)->rotation[1], 31);
    // A frame without the face drops it.
    models.begin_frame(49);
    models.end_frame();
    EXPECT_EQ(models.face_count(), 0u);
}

TEST_F(MenuModelsGpu, TwoFacesShareOneModel) {
    MenuModels models(services());
    const auto a = face("cup.mdl", "model_rotate_v " + vector_text({0, 1, 0}));
    const auto b = face("cup.mdl", "model_rotate_v " + vector_text({0, 2, 0}));
    models.begin_frame(1);
    models.draw(*a, nullptr, "Menu", {10, 10, 50, 50}, {10, 10, 50, 50}, 1);
    models.draw(*b, nullptr, "Menu", {100, 10, 50, 50}, {100, 10, 50, 50}, 1);
    models.end_frame();
    // The model is shared by path and read once, but each widget keeps its own spin, so the two
    // speeds give angles of 1 and 2 after the same frame.
    EXPECT_EQ(models.model_count(), 1u);
    EXPECT_EQ(models.face_count(), 2u);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_FLOAT_EQ(models.spin_of(*a)->rotation[1], 1);
    EXPECT_FLOAT_EQ(models.spin_of(*b)->rotation[1], 2);
    EXPECT_EQ(models.views_drawn, 2);
}

// Gives every texel the same colour, so two calls with one colour yield equal bytes. The sharing
// test relies on this for its pictures "a" and "b".
std::string picture(std::uint32_t colour) {
    const auto set = test::font_texture(3, 3, 1, [colour](int, std::uint32_t, std::uint32_t) { return colour; });
    return std::string(set.begin(), set.end());
}

TEST_F(MenuModelsGpu, EnvironmentPicturesShareTexturesByContent) {
    LogCapture log;
    const auto pack = test::gpb_pack({{"a", picture(0x80102030u)}, {"b", picture(0x80102030u)}, {"c", picture(0x80FFFFFFu)}}, 2);
    const std::string layout = "RootWindow { name string { \"Menu\" } }";
    // The reader captures layout and pack by reference, so both must outlive the project; they are
    // declared before it for that reason.
    menu::Project project(
        [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            if (path == "projects/p/p.mproject") return std::vector<std::uint8_t>(layout.begin(), layout.end());
            if (path == "projects/p/US/Menu.gpb") return pack;
            if (path == "projects/p/US/Bad.gpb") return std::vector<std::uint8_t>{'g', 'p', 'b', '2', 0, 0, 0, 0};
            return std::nullopt;
        },
        "p", "US");
    MenuModels models(services());
    SDL_GPUTexture* a = models.env_texture(&project, "Menu", "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(models.env_texture(&project, "Menu", "a"), a);
    // "b" is another entry with the same bytes as "a" and gets the same texture, so the name alone
    // does not decide. "c" differs in colour and gets its own.
    EXPECT_EQ(models.env_texture(&project, "Menu", "b"), a);
    EXPECT_NE(models.env_texture(&project, "Menu", "c"), a);
    // An unknown picture, no project and an empty name each give a null texture.
    EXPECT_EQ(models.env_texture(&project, "Menu", "missing"), nullptr);
    EXPECT_EQ(models.env_texture(nullptr, "Menu", "a"), nullptr);
    EXPECT_EQ(models.env_texture(&project, "Menu", ""), nullptr);
    // A damaged pack leaves the face without reflection, and it still draws.
    const auto w = face("cup.mdl", "env_image_path string { \"a\" }");
    for (int i = 0; i < 2; ++i) {
        models.begin_frame(++frame);
        // The same widget is drawn twice per frame, first with the eight-byte pack that holds no
        // usable picture, then with the good one.
        models.draw(*w, &project, "Bad", {10, 10, 50, 50}, {10, 10, 50, 50}, 1);
        models.draw(*w, &project, "Menu", {10, 10, 50, 50}, {10, 10, 50, 50}, 1);
        models.end_frame();
    }
    // The bad pack is met in both frames but logged once, and the failure costs no view: 2 frames
    // of 2 draws make 4.
    EXPECT_EQ(log.count_containing("Menu model picture a: "), 1);
    EXPECT_EQ(models.views_drawn, 4);
}

} // namespace
} // namespace kelv
