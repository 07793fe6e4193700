// The whole 3D frame on lavapipe under the Vulkan validation layer: grade, trails, streak, the
// screen-under layer at console size, depth of field and spin blur at once, with no message
// from the layer.
#include "engine/render/gpu_model.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;

// Draws one scene through View3D with many post effects switched on together, then checks that the
// passes left their results and that the validation log holds no error or warning. The layer's
// settings go into a temporary directory, and the environment variable naming it is set before the
// debug context exists. One view draws three frames, which gives the trails a history, and then
// two more with other options to reach another resolve path. The log is read after the view, the
// models and the context are gone.
constexpr float kPi = 3.14159265f;

// A disc in the y-z plane (it turns about x) with a checker texture.
scene::Model disc() {
    scene::Model model;
    model.textures.push_back(checker("disc", 32, 8, 0xFFFFFFFFu, 0xFF202020u, false));
    scene::Mesh mesh;
    mesh.name = "disc";
    add_vertex(mesh, 0, 0, 0, 1, 0, 0, 0.5f, 0.5f, 0xFFFFFFFFu);
    // The rim has 33 vertices for 32 segments: the last one repeats the place and texture
    // coordinates of the first, so the fan below needs no wrap-around.
    for (int i = 0; i <= 32; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / 32.0f;
        add_vertex(mesh, 0, std::sin(a), std::cos(a), 1, 0, 0, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a),
                   0xFFFFFFFFu);
    }
    // Vertex 0 is the hub. Naming i + 1 before i makes the triangles counter-clockwise seen from
    // +x, the side the normals point to.
    for (std::uint32_t i = 1; i <= 32; ++i) mesh.indices.insert(mesh.indices.end(), {0u, i + 1, i});
    add_primitive(mesh, 0, 0, prim::kUnlit);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FrameGpu, EveryPostPassAtOnceUnderTheValidationLayer) {
    kelv::test::TempDir dir;
    const std::filesystem::path log = dir / "validation.txt";
    {
        // The block closes the stream, so the settings are on disk before the layer looks for
        // them.
        std::ofstream settings(dir / "vk_layer_settings.txt");
        settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                 << "khronos_validation.report_flags = error,warn,info\n"
                 << "khronos_validation.log_filename = " << log.string() << "\n";
    }
    // This has to come before the context is made, because the layer takes its settings when the
    // Vulkan instance is created.
    ASSERT_EQ(setenv("VK_LAYER_SETTINGS_PATH", dir.path().c_str(), 1), 0);
    GpuOptions gpu;
    gpu.debug = true;
    gpu.msaa = 4;
    kelv::test::LogCapture captured;
    {
        // Declared first in the block, the context is destroyed last, after the models and the
        // view that use it. Its end also completes the log that is read below.
        ContextOnWindow setup{gpu, 64, 64};
        ASSERT_NE(setup.context, nullptr);
        GpuModel wheel(*setup.context, disc());
        GpuModel scenery(*setup.context, make_test_model(0));
        std::vector<DrawItem> items(3);
        items[0].gpu_model = &scenery;
        items[0].lod = -1;
        items[1].gpu_model = &wheel;
        items[1].lod = -1;
        items[1].spin = 2.0f * kPi;
        items[1].transform = translate({2.0f, 1.0f, 0.0f});
        // The same wheel again, without spin but marked for the spin mask, so both kinds of item
        // are in the frame.
        items[2] = items[1];
        items[2].spin = 0.0f;
        items[2].spin_mask = 1;
        DrawItem after = items[0];
        after.after_scene = 1;
        after.transform = translate({0.0f, -1.0f, 0.0f});
        items.push_back(after);

        ScreenBatch under;
        under.size[0] = 640;
        under.size[1] = 512;
        const ScreenBatch::Vertex haze[3] = {{100, 100, 1, 1, 1, 1, 110, 100, 1}, {300, 100, 1, 1, 1, 1, 310, 100, 1},
                                            {200, 300, 1, 1, 1, 1, 205, 300, 1}};
        const std::uint32_t tri[3] = {0, 1, 2};
        under.add(nullptr, haze, 3, tri, 3, 1, BlendMode::alpha);
        ScreenBatch after_batch;
        after_batch.size[0] = 640;
        after_batch.size[1] = 512;
        const float glow[4] = {1, 0.8f, 0.5f, 1};
        after_batch.add_rect(nullptr, {300, 200, 40, 40}, glow);
        ScreenBatch post;
        post.size[0] = 640;
        post.size[1] = 512;
        const float shade[4] = {0.1f, 0.1f, 0.2f, 1};
        post.add_rect(nullptr, {0, 0, 640, 20}, shade);

        DrawOptions options;
        // The fixed size sets the frame to 640 by 512 although it is shown in a 64 by 64
        // rectangle; the download below relies on these numbers.
        options.fixed_width = 640;
        options.fixed_height = 512;
        options.clear_color = {0.2f, 0.3f, 0.4f, 1.0f};
        options.grade.enabled = 1;
        options.grade.saturation = 0.8f;
        options.grade.curve = {0.4f, 0.5f, 0.6f};
        options.trail_shift = 1;
        options.trail_keep = 1;
        options.trail_previous = 0.3f;
        options.trail_older = 0.2f;
        options.streak = 1;
        options.streak_taps = 6;
        options.streak_length = 0.1f;
        options.streak_weight = 0.4f;
        options.streak_dir = {0.0f, 1.0f};
        options.streak_threshold = 0.5f;
        options.dof.enabled = 1;
        options.dof.focus = 6.0f;
        options.dof.f_number = 1.4f;
        options.screen_under = &under;
        options.screen_after = &after_batch;
        options.screen_post = &post;

        View3D view(*setup.context);
        const Mat4 eye_view = look_at({0.0f, 2.0f, 6.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f});
        const Mat4 projection = perspective(0.9f, 1.25f, 0.1f, 200.0f);
        for (int i = 0; i < 3; ++i) {
            // Two frames are graded without the table and the third with it. The flag stays on for
            // the later draws.
            options.grade.table_enabled = i == 2 ? 1 : 0;
            ASSERT_TRUE(view.draw(setup.context->renderer(), SDL_FRect{0, 0, 64, 64}, eye_view, projection,
                                  {0.0f, 2.0f, 6.0f}, items, options));
        }
        EXPECT_TRUE(view.dof_ran());
        EXPECT_TRUE(view.trail_older_valid());
        EXPECT_NE(view.dof_levels()[View3D::kDofScreenLevel].texture, nullptr);
        EXPECT_NE(view.dof_levels()[View3D::kDofStreakLevel].texture, nullptr);
        EXPECT_FALSE(view.spin_rects().empty());
        EXPECT_TRUE(view.spin_filter_wanted());
        EXPECT_NE(view.spin_mask_texture(), nullptr);
        const auto pixels = download_texture(setup.context->device(), view.color_texture(), 640, 512);
        ASSERT_EQ(pixels.size(), 640u * 512u);
        // Without depth of field and the screen-under layer the streaked scene goes through the
        // copy target; the glow filter runs beside it.
        options.dof.enabled = 0;
        options.screen_under = nullptr;
        options.glow.enabled = 1;
        options.glow.a = 0.5f;
        options.glow.radius = 0.01f;
        options.glow.points = 3;
        options.glow.sum = 4.0f;
        options.glow.gain = 1.0f;
        options.glow.steps = {0.00064f, 0.00064f};
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(view.draw(setup.context->renderer(), SDL_FRect{0, 0, 64, 64}, eye_view, projection,
                                  {0.0f, 2.0f, 6.0f}, items, options));
        EXPECT_EQ(view.scene_resolve_target(), view.copy_target());
        EXPECT_NE(view.dof_levels()[View3D::kDofGlowLevel].texture, nullptr);
        // The GPU must have finished before the view and the models are destroyed at the end of
        // this block.
        SDL_WaitForGPUIdle(setup.context->device());
    }
    // The directory goes away with the test, so later tests in the process must not inherit its
    // path.
    unsetenv("VK_LAYER_SETTINGS_PATH");
    EXPECT_TRUE(captured.contains("MSAA 4x"));
    // The layer was on and read the settings: it reports its own start.
    const std::string messages = std::filesystem::exists(log) ? read_text(log) : std::string();
    // Without this check the two searches below would also pass on an empty or absent log.
    EXPECT_NE(messages.find("khronos-validation-createinstance-status-message"), std::string::npos);
    EXPECT_EQ(messages.find("Validation Error"), std::string::npos) << messages.substr(0, 4000);
    EXPECT_EQ(messages.find("Validation Warning"), std::string::npos) << messages.substr(0, 4000);
}

} // namespace
