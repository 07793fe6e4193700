/*
 * Builds the sun's disc and its glare on the CPU and checks the geometry, colours and placement
 * they produce. A common set of sun parameters feeds each half: the disc goes from parameters to a
 * mesh and then to draw items with a transform, while the glare goes from parameters, view and
 * frustum to one textured square in a screen batch. No GPU context is created, so the tests set
 * the disc's model and the glare's sprite by hand where drawing needs them. The last test loads
 * the glare through an in-memory volume and counts its log messages.
 */
#include "engine/race/course_lights.h"

#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torv::race::SunDisc;
using torv::race::SunGlare;
using torv::race::SunParams;
using torv::render::Vec3;

// The frustum is 2 wide and 1.4 high and the view 640 by 448, so both axes give 320 pixels a unit
// and the glare stays square.
const torv::render::Frustum kFrustum{-1.0f, 1.0f, -0.7f, 0.7f};
const SDL_FRect kView{0.0f, 0.0f, 640.0f, 448.0f};

// Elevation and azimuth keep their defaults, so the sun lies along (0, 0, 1), which the transform
// and view checks rely on.
SunParams sun() {
    SunParams p;
    p.sun_on = true;
    p.sun_color = {0.8f, 0.6f, 0.4f};
    p.disc_size = 0.5f;
    p.disc_brightness = 2.0f;
    p.glare_size = 0.1f;
    p.glare_intensity = 1.0f;
    return p;
}

// A zero disc size and a sun switched off each leave the model without meshes, but it keeps its
// name.
TEST(SunDisc, Build) {
    SunParams off = sun();
    off.disc_size = 0.0f;
    const auto empty = SunDisc::build(off);
    EXPECT_EQ(empty.name, "sun_disc");
    EXPECT_TRUE(empty.meshes.empty());
    off = sun();
    off.sun_on = false;
    EXPECT_TRUE(SunDisc::build(off).meshes.empty());

    const auto model = SunDisc::build(sun());
    ASSERT_EQ(model.meshes.size(), 1u);
    const auto& mesh = model.meshes[0];
    EXPECT_EQ(mesh.name, "sun_disc");
    ASSERT_EQ(mesh.vertices.size(), 28u);
    EXPECT_EQ(mesh.indices.size(), 42u);
    ASSERT_EQ(mesh.primitives.size(), 1u);
    EXPECT_EQ(mesh.primitives[0].flags, 0x6Au);
    EXPECT_EQ(mesh.primitives[0].texture, -1);
    EXPECT_EQ(mesh.primitives[0].index_count, 42u);
    // The centre: sun colour times half the brightness on white, opaque; the rim transparent black.
    EXPECT_EQ(mesh.vertices[1].color, 204u | 153u << 8 | 102u << 16 | 255u << 24);
    EXPECT_EQ(mesh.vertices[0].color, 0u);
    EXPECT_EQ(mesh.vertices[0].normal[2], 1.0f);
    EXPECT_EQ(model.bounds_max[0], 1.0f);
}

TEST(SunDisc, ItemsAndTransform) {
    SunDisc disc;
    disc.load(nullptr, sun());
    std::vector<torv::render::DrawItem> items;
    disc.add_items(items, {}, {1, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(items.empty()); // no GPU model without a context

    // A model without meshes is enough here: add_items needs only a model to point at, and the
    // parameters from the load above still apply.
    disc.model = std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
    disc.add_items(items, {1, 2, 3}, {1, 0, 0}, {0, 1, 0});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].transform.m, items[1].transform.m);
    EXPECT_EQ(items[0].gpu_model, disc.model.get());
    EXPECT_EQ(items[0].backdrop, 1);
    EXPECT_EQ(items[1].backdrop, 1);
    const Vec3 dir = sun().direction();
    // The disc sits 10 units from the eye along the sun's direction and is scaled by its size
    // times 10, so 0.5 gives 5. From (1, 2, 3) with direction (0, 0, 1) its centre lands at x 1
    // and z 13.
    const auto m = SunDisc::transform({1, 2, 3}, dir, 0.5f, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(m.m, items[0].transform.m);
    EXPECT_EQ(m[0], 5.0f);
    EXPECT_EQ(m[5], 5.0f);
    EXPECT_EQ(m[10], 5.0f); // x cross y = z
    EXPECT_FLOAT_EQ(m[12], 1.0f + dir.x * 10.0f);
    EXPECT_FLOAT_EQ(m[14], 3.0f + dir.z * 10.0f);
    EXPECT_EQ(m[15], 1.0f);
}

// A view whose rotation turns the sun (elevation 0, azimuth 0: direction (0, 0, 1)) to (x, 0, z).
torv::render::Mat4 view_to(float x, float z) {
    torv::render::Mat4 m;
    // Elements 8 to 10 form the third column, which is where the rotation sends (0, 0, 1). A
    // negative z is in front of the viewer.
    m[8] = x;
    m[10] = z;
    return m;
}

TEST(SunGlare, Add) {
    const torv::render::SpriteTexture sprite;
    struct Case {
        const char* name;
        float x, z, intensity, visibility;
        bool drawn;
        float red;
    };
    const Case cases[] = {
        {"in front", 0.0f, -1.0f, 1.0f, 1.0f, true, 0.8f},
        {"behind", 0.0f, 0.5f, 1.0f, 1.0f, false, 0},
        {"just behind the limit", 0.0f, -0.0005f, 1.0f, 1.0f, false, 0},
        {"intensity 1.5 acts as 1, visibility halves", 0.0f, -1.0f, 1.5f, 0.5f, true, 0.4f},
        {"no visibility", 0.0f, -1.0f, 1.0f, 0.0f, false, 0},
        {"centre outside, square touching", -1.05f, -1.0f, 1.0f, 1.0f, true, 0.8f},
        {"wholly outside", -1.2f, -1.0f, 1.0f, 1.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SunParams p = sun();
        p.glare_intensity = c.intensity;
        torv::render::ScreenBatch batch;
        SunGlare::add_glare(batch, sprite, p, kView, view_to(c.x, c.z), kFrustum, c.visibility);
        // A drawn glare is one square of four vertices. Stopping here on a wrong count keeps the
        // indexing below within bounds.
        ASSERT_EQ(batch.vertices.size(), c.drawn ? 4u : 0u);
        if (!c.drawn) continue;
        // The colour is cut to a whole step of 255 before it becomes a float again: 0.8 gives 204
        // / 255 and 0.4 gives 102 / 255.
        EXPECT_EQ(batch.vertices[0].r, static_cast<float>(static_cast<int>(c.red * 255.0f)) / 255.0f);
        EXPECT_EQ(batch.vertices[0].a, 1.0f);
        EXPECT_EQ(batch.draws[0].texture, &sprite);
        // Half the square's side: 0.1 of a frustum 1.4 high over 448 pixels is 32 pixels.
        const float r = 0.1f * 448.0f / 1.4f;
        float minx = 1e9f, maxx = -1e9f;
        for (const auto& v : batch.vertices) minx = std::min(minx, v.x), maxx = std::max(maxx, v.x);
        EXPECT_NEAR(maxx - minx, 2.0f * r, 1e-3f);
        // For x -1.05 at z -1 the centre falls at -16, so the square runs from -48 to 16 and still
        // shows; x -1.2 puts it at -64 and the right edge at -32, outside the view.
        const float cx = ((c.x / -c.z) + 1.0f) / 2.0f * 640.0f;
        EXPECT_NEAR((maxx + minx) / 2.0f, cx, 1e-3f);
    }
    // A glare that loaded no sprite draws nothing.
    SunGlare glare;
    glare.params = sun();
    torv::render::ScreenBatch batch;
    glare.add(batch, kView, view_to(0, -1), kFrustum, 1.0f);
    EXPECT_TRUE(batch.vertices.empty());
}

// A missing picture is silent, while one that is present but unreadable, even empty, logs exactly
// one line. In both cases the parameters are still taken from the environment block.
TEST(SunGlare, LoadLogsABrokenPicture) {
    kelv::test::Env0 on;
    on.flags = 1u << 10;
    const auto env = on.bytes();
    struct Case {
        const char* name;
        std::vector<kelv::test::VolumeFile> files;
        bool logged;
    };
    const Case cases[] = {
        {"absent", {{"race/other.img", "x"}}, false},
        {"no texture set", {{"race/glare.img", "not a texture set at all"}}, true},
        {"empty", {{"race/glare.img", ""}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelv::test::MemoryVolume volume(c.files);
        // The Vfs gets a raw pointer, so the volume is declared first and outlives it.
        torv::Vfs vfs(volume.volume.get());
        kelv::test::LogCapture log;
        SunGlare glare;
        glare.load(vfs, nullptr, nullptr, env);
        EXPECT_TRUE(glare.params.sun_on);
        EXPECT_FALSE(glare.loaded());
        EXPECT_EQ(log.starting("Sun glare: ").size(), c.logged ? 1u : 0u);
        // A course without sun never reads the picture.
        log.clear();
        // Loading again into the same object must also replace the parameters, turning sun_on back
        // off.
        glare.load(vfs, nullptr, nullptr, kelv::test::Env0{}.bytes());
        EXPECT_FALSE(glare.params.sun_on);
        EXPECT_TRUE(log.starting("Sun glare: ").empty());
    }
}

} // namespace
