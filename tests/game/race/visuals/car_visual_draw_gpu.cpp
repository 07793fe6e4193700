// A car visual drawn on Mesa's software Vulkan: the car mirrored in a level road, seen from the
// road's height, covers the rows its upright picture covers, turned upside down; the display
// motion morphs and uploads its own band only when a weight changes, and its band and parts
// take their places among the items; a car of the earlier game's format makes no GPU model
// until it is uploaded, then draws its brakes on the side the eye is on; the cast shadow lies
// on the road in its colour, laid along its direction; a braking car's tail lamps light and its
// hot discs glow.

#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "game/mdls/script.h"
#include "game/race/visuals/car_visual.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/car_model_files.h"
#include "tests/support/mdls_script_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kelv::race {
namespace {

using test::ContextOnWindow;
using test::download_texture;
using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;

constexpr int kSide = 128;

class CarDrawGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        car = CarVisual::make_unuploaded(setup.context.get(), test::box_car(), {}, CarSpec{}, {}, "G");
        car->upload();
        ASSERT_NE(car->bodies[0], nullptr);
    }
    ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    std::unique_ptr<CarVisual> car;
};

// Wheels a tyre radius above y = 0, the body position as given at height 1.
CarState on_road(const CarSpec& spec) {
    CarState s;
    s.flags = 1;
    s.position = {0, 1, 0};
    const float x = 0.75f, z = 1.3f, r = spec.front_tyre_radius;
    s.wheels[0].position = {-x, r, -z};
    s.wheels[1].position = {x, r, -z};
    s.wheels[2].position = {-x, r, z};
    s.wheels[3].position = {x, r, z};
    return s;
}

// Which pixels differ from the clear colour, row by row from the top.
std::vector<bool> coverage(torv::render::GpuContext& context, const std::vector<DrawItem>& items) {
    torv::render::View3D view(context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    const Vec3 eye{14, 0, 0};
    const Mat4 look = torv::render::look_at(eye, {0, 0, 0}, {0, 1, 0});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.5f, 100.0f);
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    const auto pixels = download_texture(context.device(), texture, kSide, kSide);
    std::vector<bool> out(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) out[i] = (pixels[i] & 0x00FFFFFFu) != 0;
    return out;
}

TEST_F(CarDrawGpu, TheMirroredCarIsTheUprightOneUpsideDown) {
    const CarState s = on_road(car->spec());
    std::vector<DrawItem> upright, mirrored;
    car->add_items(upright, s, {14, 0, 0}, 1.0f / 60, nullptr, true, nullptr);
    ASSERT_TRUE(car->add_mirror_items(mirrored, s, {14, 0, 0}, nullptr));
    ASSERT_EQ(mirrored.size(), upright.size());

    const auto up = coverage(*setup.context, upright);
    const auto down = coverage(*setup.context, mirrored);
    ASSERT_EQ(up.size(), static_cast<std::size_t>(kSide * kSide));
    ASSERT_EQ(down.size(), up.size());
    int up_count = 0, top_half = 0, differing = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool a = up[static_cast<std::size_t>(y * kSide + x)];
            const bool b = down[static_cast<std::size_t>((kSide - 1 - y) * kSide + x)];
            up_count += a;
            top_half += a && y < kSide / 2;
            differing += a != b;
        }
    // The upright car stands above the road (the upper half of the picture), and its mirror
    // image covers the same pixels flipped, but for edge pixels.
    EXPECT_GT(up_count, 300);
    EXPECT_EQ(top_half, up_count);
    EXPECT_LT(differing, up_count / 20);
}

// A script whose tick copies the brake into register 0.
mdls::Script brake_script() {
    test::ScriptCode c;
    c.op16(0x12, test::host_ref(0)).op16(0x14, test::reg_ref(0)).ret();
    test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 1;
    s.host = {{"brake", 0}};
    s.entries = {{-1, 0, -1}};
    return mdls::Script::parse(test::script_model_set(s));
}

torv::scene::Model triangle(float x) {
    torv::scene::Model model;
    torv::scene::Mesh mesh;
    for (int k = 0; k < 3; ++k) {
        torv::scene::Vertex v;
        v.position = {x, static_cast<float>(k), 0};
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2};
    torv::scene::Primitive p;
    p.index_count = 3;
    mesh.primitives.push_back(p);
    model.meshes.push_back(mesh);
    model.compute_bounds();
    return model;
}

TEST_F(CarDrawGpu, TheMotionMorphsItsOwnBandOnlyWhenAWeightChanges) {
    auto& ctx = *setup.context;
    car->moving = std::make_unique<CarVisual::Moving>();
    auto& m = *car->moving;
    m.script = brake_script();
    m.brake = 0;
    m.registers = {0};
    const torv::scene::Model band = triangle(1);
    m.bands[0].meshes = band.meshes;
    m.bands[0].targets = {{triangle(3).meshes[0].vertices}};
    m.bands[0].model = std::make_unique<torv::render::GpuModel>(ctx, band);
    m.parts.emplace_back();
    m.parts[0].models[0] = std::make_unique<torv::render::GpuModel>(ctx, triangle(0));
    Mat4 still;
    still[12] = 5;
    m.part_matrices = {still};

    auto motion = car->make_motion();
    ASSERT_NE(motion, nullptr);
    // A brake of 0 keeps the weight at 0: nothing morphed, no model made.
    car->step_motion(*motion, 1.0f / 60, {});
    EXPECT_EQ(motion->band_models[0], nullptr);

    car->step_motion(*motion, 1.0f / 60, {0.5f, 0, 0, 0, false});
    ASSERT_NE(motion->band_models[0], nullptr);
    EXPECT_EQ(motion->band_models[1], nullptr); // band 1 has no meshes
    const auto* made = motion->band_models[0].get();
    ASSERT_NE(made->vertex_buffer, nullptr);
    const auto bytes = test::download_buffer(ctx.device(), made->vertex_buffer, 3 * sizeof(torv::scene::Vertex));
    ASSERT_EQ(bytes.size(), 3 * sizeof(torv::scene::Vertex));
    torv::scene::Vertex first;
    std::memcpy(&first, bytes.data(), sizeof first);
    EXPECT_EQ(first.position[0], 2.0f); // 1 + (3 - 1) x 0.5

    // The same weight again: the model is left as it is, even when its data was changed.
    const auto* buffer = made->vertex_buffer;
    car->step_motion(*motion, 1.0f / 60, {0.5f, 0, 0, 0, false});
    EXPECT_EQ(motion->band_models[0].get(), made);
    EXPECT_EQ(made->vertex_buffer, buffer);
    m.bands[0].targets[0][0][0].position[0] = 100;
    car->step_motion(*motion, 1.0f / 60, {0.5f, 0, 0, 0, false});
    const auto again = test::download_buffer(ctx.device(), made->vertex_buffer, sizeof(torv::scene::Vertex));
    std::memcpy(&first, again.data(), sizeof first);
    EXPECT_EQ(first.position[0], 2.0f);

    // Items: body, then the motion's band, then the part at the motion's matrix.
    car->wing.reset();
    const CarState s = on_road(car->spec());
    std::vector<DrawItem> items;
    motion->matrices[0][12] = 7;
    car->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, false, motion.get());
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].gpu_model, car->bodies[0].get());
    EXPECT_EQ(items[1].gpu_model, made);
    EXPECT_EQ(items[2].gpu_model, m.parts[0].models[0].get());
    EXPECT_EQ(items[2].transform[12], 7.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[static_cast<std::size_t>(i)].drop_far, 1) << i;
    // Without a motion: the visual's own band and still matrices.
    items.clear();
    car->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, false, nullptr);
    EXPECT_EQ(items[1].gpu_model, m.bands[0].model.get());
    EXPECT_EQ(items[2].transform[12], 5.0f);
    // A model without buffers adds no item.
    m.bands[0].model = std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
    items.clear();
    car->add_items(items, s, {0, 0, -5}, 1.0f / 60, nullptr, false, nullptr);
    EXPECT_EQ(items[1].gpu_model, m.parts[0].models[0].get());
}

// A car model file of the earlier game: one body triangle, a rim triangle, front brakes with
// the glowing disc and rear ones with the other.
std::vector<std::uint8_t> earlier_car() {
    test::CarInfoSpec info;
    info.front = {2, 1, 0.2f, 0.05f, 0};
    info.rear = {0, 2, 0.15f, 0.04f, 0};
    const test::StripMesh body{{{-0.9f, 0.2f, -2.0f}, {0.9f, 0.2f, -2.0f}, {0.9f, 1.2f, 2.0f}}, {}};
    const test::StripMesh rim{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}};
    return test::car_model_file(test::vxci_block(info), test::node_model({{body}}), test::vxtr_block(0, 0, 8.0f),
                                test::vxtw_file(test::strip_model({rim})));
}

TEST_F(CarDrawGpu, AnEarlierGameCarUploadsOnlyWhenAskedAndShowsItsBrakesOnTheEyesSide) {
    const std::vector<std::uint8_t> file = earlier_car();
    const std::vector<std::uint8_t> parts = test::vxbr_file(test::five_picture_brakes());
    CarVisual::Options options;
    options.brake_parts = parts;
    auto vx = CarVisual::make_unuploaded(setup.context.get(), file, {}, CarSpec{}, options, "E");
    ASSERT_TRUE(vx->vx3);
    // Built with a context, yet no GPU model made: four wheels, two bodies, four brakes, two glows wait.
    ASSERT_EQ(vx->pending.size(), 12u);
    EXPECT_EQ(vx->uploaded(), 0u);
    for (const auto& [slot, model] : vx->pending) EXPECT_EQ(*slot, nullptr) << model.name;
    ASSERT_FALSE(vx->pending[4].second.meshes.empty());
    ASSERT_EQ(vx->pending[4].first, &vx->bodies[0]);
    const torv::scene::Vertex first = vx->pending[4].second.meshes[0].vertices.at(0);

    vx->upload();
    EXPECT_TRUE(vx->pending.empty());
    EXPECT_EQ(vx->uploaded(), 12u);
    const auto drawable = [](const CarVisual::Slot& slot) {
        return slot && slot->vertex_buffer != nullptr && slot->index_buffer != nullptr;
    };
    for (const auto& body : vx->bodies) EXPECT_TRUE(drawable(body));
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_TRUE(drawable(vx->wheels[w][0])) << w;
        EXPECT_TRUE(drawable(vx->brakes[w])) << w;
        EXPECT_EQ(drawable(vx->brake_glows[w]), w < 2) << w;
    }
    const auto bytes = test::download_buffer(setup.context->device(), vx->bodies[0]->vertex_buffer, sizeof first);
    ASSERT_EQ(bytes.size(), sizeof first);
    torv::scene::Vertex read;
    std::memcpy(&read, bytes.data(), sizeof read);
    EXPECT_EQ(read.position, first.position);

    // The eye off to the left: the left brakes are drawn, both front glows, and the glow value
    // is the fixed factor of 0.5 and 2.
    vx->glow_scale = 2;
    CarState s = on_road(vx->spec());
    for (auto& w : s.wheels) w.brake_heat = 0.5f;
    std::vector<DrawItem> items;
    vx->add_items(items, s, {-6, 0.3f, 0}, 1.0f / 60, nullptr, true, nullptr);
    // Body; wheel 0 brake, glow, wheel; wheel 1 glow, wheel; wheel 2 brake, wheel; wheel 3 wheel.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].gpu_model, vx->bodies[0].get());
    EXPECT_EQ(items[1].gpu_model, vx->brakes[0].get());
    EXPECT_EQ(items[1].group, 1);
    EXPECT_EQ(items[1].lod, 0);
    EXPECT_EQ(items[2].gpu_model, vx->brake_glows[0].get());
    EXPECT_EQ(items[2].brightness, 0.5f);
    EXPECT_EQ(items[2].no_fog, 1);
    EXPECT_EQ(items[3].gpu_model, vx->wheels[0][0].get());
    EXPECT_EQ(items[4].gpu_model, vx->brake_glows[1].get());
    EXPECT_EQ(items[4].no_fog, 1);
    EXPECT_EQ(items[6].gpu_model, vx->brakes[2].get());
    EXPECT_EQ(items[6].group, 1);
    EXPECT_EQ(items[8].gpu_model, vx->wheels[3][0].get());
    // From the right the right brakes are drawn instead.
    items.clear();
    vx->add_items(items, s, {6, 0.3f, 0}, 1.0f / 60, nullptr, true, nullptr);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[1].gpu_model, vx->brake_glows[0].get());
    EXPECT_EQ(items[3].gpu_model, vx->brakes[1].get());
    EXPECT_EQ(items[3].group, 1);
    EXPECT_EQ(items[4].gpu_model, vx->brake_glows[1].get());
    EXPECT_EQ(items[7].gpu_model, vx->brakes[3].get());

    // The uploaded parts draw.
    const auto covered = coverage(*setup.context, items);
    EXPECT_GT(std::count(covered.begin(), covered.end(), true), 20);
}

// The road seen from straight above: per pixel its colour, row by row.
std::vector<std::uint32_t> from_above(torv::render::GpuContext& context, const std::vector<DrawItem>& items) {
    torv::render::View3D view(context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    const Vec3 eye{0, 14, 0};
    const Mat4 look = torv::render::look_at(eye, {0, 0, 0}, {0, 0, -1});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.5f, 100.0f);
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    return download_texture(context.device(), texture, kSide, kSide);
}

TEST_F(CarDrawGpu, TheCastShadowLiesInItsColourAndFallsAlongItsDirection) {
    auto shadowed = CarVisual::make_unuploaded(setup.context.get(), test::shadowed_box_car(), {}, CarSpec{}, {}, "H");
    shadowed->upload();
    CarVisual::Shadow s;
    s.on = true;
    s.colour = {1, 0, 0};
    s.strength = 1;
    s.factor = 1;
    const CarState state = on_road(shadowed->spec());
    struct Cover { int count = 0; double mean_x = 0; bool only_red = true; };
    auto cast = [&](std::array<float, 3> direction) {
        s.direction = direction;
        shadowed->set_shadow(s);
        std::vector<DrawItem> items;
        shadowed->add_shadow_items(items, state, nullptr);
        Cover c;
        if (items.empty()) return c;
        items.resize(1); // the cast shadow alone
        EXPECT_NE(items[0].gpu_model, nullptr);
        const auto pixels = from_above(*setup.context, items);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y * kSide + x)] & 0x00FFFFFFu;
                if (!p) continue;
                ++c.count;
                c.mean_x += x;
                if ((p & 0x00FFFF00u) != 0) c.only_red = false;
            }
        if (c.count) c.mean_x /= c.count;
        return c;
    };
    const Cover straight = cast({0, 0, 0});
    const Cover slanted = cast({1, 0, 0});
    // Straight down the shadow covers the body's footprint, in the shadow's colour only.
    EXPECT_GT(straight.count, 300);
    EXPECT_TRUE(straight.only_red);
    // Along +x heights are laid sideways: a wider shadow, moved to one side.
    EXPECT_GT(slanted.count, straight.count + straight.count / 4);
    EXPECT_GT(std::abs(slanted.mean_x - straight.mean_x), 3.0);
    EXPECT_TRUE(slanted.only_red);
    // Switched off, nothing is cast.
    s.on = false;
    shadowed->set_shadow(s);
    std::vector<DrawItem> none;
    shadowed->add_shadow_items(none, state, nullptr);
    EXPECT_TRUE(none.empty());
    for (const auto& slot : shadowed->shadows) EXPECT_EQ(slot, nullptr);
}

// The items as seen from `eye` towards the origin over black: per pixel its colour.
std::vector<std::uint32_t> seen_from(torv::render::GpuContext& context, const std::vector<DrawItem>& items,
                                     const Vec3& eye) {
    torv::render::View3D view(context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    const Mat4 look = torv::render::look_at(eye, {0, 0.5f, 0}, {0, 1, 0});
    const Mat4 projection = torv::render::perspective(0.8f, 1.0f, 0.5f, 100.0f);
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    return download_texture(context.device(), texture, kSide, kSide);
}

// Pixels that are strongly red: red above 150, green and blue below 60.
int red_pixels(const std::vector<std::uint32_t>& pixels) {
    int n = 0;
    for (const std::uint32_t p : pixels) n += (p & 0xFF) > 150 && ((p >> 8) & 0xFF) < 60 && ((p >> 16) & 0xFF) < 60;
    return n;
}

// The lit flag is the model script's timezone: a car built with timezone 1 draws the lamp slab
// its body's program switches on it, lamps on or off; built with 0 it draws none.
TEST_F(CarDrawGpu, ACarBuiltLitDrawsItsLampPartsLit) {
    const Vec3 behind{0, 1.5f, 9};
    const auto tail = [&](std::int32_t timezone, std::uint8_t braking) {
        CarVisual::Options options;
        options.timezone = timezone;
        auto car = CarVisual::make_unuploaded(setup.context.get(), test::lamp_box_car(7), {}, CarSpec{}, options, "T");
        car->upload();
        CarState s = on_road(car->spec());
        s.braking = braking;
        std::vector<DrawItem> items;
        car->add_items(items, s, behind, 1.0f / 60, nullptr, true, nullptr);
        return red_pixels(seen_from(*setup.context, items, behind));
    };
    for (const std::uint8_t braking : {0, 1}) {
        EXPECT_EQ(tail(0, braking), 0) << int(braking);
        EXPECT_GT(tail(1, braking), 100) << int(braking);
    }
}

// A car that has braked hard: the brake lamp byte lights its tail lamps (the lit body's red slab,
// seen from behind) and its brake heat makes the discs glow, against the same car unbraked.
TEST_F(CarDrawGpu, ABrakingCarsTailLampsLightAndItsHotDiscsGlow) {
    auto lamps = CarVisual::make_unuploaded(setup.context.get(), test::lamp_box_car(), {}, CarSpec{}, {}, "L");
    lamps->upload();
    ASSERT_NE(lamps->bodies[1], nullptr);
    const Vec3 behind{0, 1.5f, 9};
    const auto tail = [&](std::uint8_t braking) {
        CarState s = on_road(lamps->spec());
        s.braking = braking;
        std::vector<DrawItem> items;
        lamps->add_items(items, s, behind, 1.0f / 60, nullptr, true, nullptr);
        return seen_from(*setup.context, items, behind);
    };
    const auto unlit = tail(0), lit = tail(1);
    EXPECT_EQ(red_pixels(unlit), 0);
    EXPECT_GT(red_pixels(lit), 100) << "the tail lamps across the car's back";

    const std::vector<std::uint8_t> parts = test::vxbr_file(test::five_picture_brakes());
    CarVisual::Options options;
    options.brake_parts = parts;
    auto discs = CarVisual::make_unuploaded(setup.context.get(), earlier_car(), {}, CarSpec{}, options, "E");
    discs->upload();
    ASSERT_NE(discs->brake_glows[0], nullptr);
    discs->glow_scale = 2;
    const Vec3 left{-6, 0.3f, 0};
    const auto side = [&](float heat, std::uint8_t braking) {
        CarState s = on_road(discs->spec());
        s.braking = braking;
        for (auto& w : s.wheels) w.brake_heat = heat;
        std::vector<DrawItem> items;
        discs->add_items(items, s, left, 1.0f / 60, nullptr, true, nullptr);
        return seen_from(*setup.context, items, left);
    };
    const auto cold = side(0, 0), hot = side(1, 1);
    ASSERT_EQ(cold.size(), hot.size());
    int brighter = 0, drawn = 0;
    for (std::size_t i = 0; i < cold.size(); ++i) {
        drawn += (cold[i] & 0x00FFFFFFu) != 0;
        int sum_cold = 0, sum_hot = 0;
        for (int k = 0; k < 3; ++k) {
            sum_cold += static_cast<int>((cold[i] >> (8 * k)) & 0xFF);
            sum_hot += static_cast<int>((hot[i] >> (8 * k)) & 0xFF);
        }
        brighter += sum_hot > sum_cold + 30;
    }
    EXPECT_GT(drawn, 20) << "the car is in the picture";
    EXPECT_GT(brighter, 10) << "the front discs glow";
}

} // namespace
} // namespace kelv::race
