// A driver figure drawn on Mesa's software Vulkan: its skinned body gets its own GPU copy and
// draws, and a figure with its hands on the wheel and again in the lap (the second driving
// position's free hands) changes the pixels of its arms while its body's stay the same.

#include "game/driver/driver_figure.h"

#include "engine/render/view3d.h"
#include "game/driver/cockpit.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

namespace kelv::race {
namespace {

using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;

// The target is square, which is why picture() can give its projection an aspect ratio of 1; one
// picture holds 128 x 128 = 16384 pixels.
constexpr int kSide = 128;

// A five-node box set: node 0 is the skinned body and nodes 1 to 4 are the rigid forearms and
// hands. Its one bone record ties the body to the pelvis alone, so moving the hands cannot deform
// the body.
std::vector<std::uint8_t> arms_set() {
    std::vector<std::uint8_t> set =
        test::box_model_set({-0.06f, -0.06f, -0.06f}, {0.06f, 0.06f, 0.06f}, {220, 180, 60, 128}, 5);
    set = test::with_symbols(std::move(set), {{"SKINNING", 0},
                                              {"LFOREARM_BONE", 1},
                                              {"RFOREARM_BONE", 2},
                                              {"LHAND_BONE", 3},
                                              {"RHAND_BONE", 4}});
    constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    set = test::with_bones(std::move(set), {{kIdentity, 0, "PELVIS"}});
    return test::with_driver_sizes(std::move(set));
}

posture::Cockpit cockpit() {
    test::CarParts parts;
    parts.info = test::cockpit_info_block(1, false, test::sample_cockpit());
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    return posture::read_posture_cockpit(test::car_of(parts), false);
}

// The picture's pixels, RGB, from an eye looking at `centre`.
std::vector<std::uint32_t> picture(torv::render::GpuContext& context, const std::vector<DrawItem>& items,
                                   Vec3 centre) {
    torv::render::View3D view(context);
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 1};
    // The eye sits about 2.2 from the centre (the root of 1.44 + 0.36 + 3.24), well inside the
    // near and far planes of 0.1 and 50.
    const Vec3 eye{centre.x + 1.2f, centre.y + 0.6f, centre.z - 1.8f};
    const Mat4 look = torv::render::look_at(eye, centre, {0, 1, 0});
    const Mat4 projection = torv::render::perspective(0.9f, 1.0f, 0.1f, 50.0f);
    SDL_GPUTexture* texture = view.render_offscreen(0, kSide, kSide, look, projection, eye, items, options);
    // A fatal assertion cannot be used in a function that returns a value, so a missing texture is
    // recorded here and an empty picture goes back, which the caller's size check then stops on.
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    auto pixels = test::download_texture(context.device(), texture, kSide, kSide);
    // Dropping the top byte removes alpha. The opaque black background then reads as exactly 0,
    // and the test can count a pixel as covered when it is not 0.
    for (auto& p : pixels) p &= 0x00FFFFFFu;
    return pixels;
}

TEST(DriverFigureGpu, HandsOnTheWheelAndInTheLapDrawTheArmsApart) {
    test::ContextOnWindow setup{torv::render::GpuOptions{}, kSide, kSide};
    ASSERT_NE(setup.context, nullptr);
    const auto set = arms_set();
    const DriverModels models(setup.context.get(), set, "figure", nullptr);
    ASSERT_EQ(models.parts().size(), 5u);
    // No pending list was passed, so the constructor itself has to fill the slots; each one must
    // hold a model before a figure is posed.
    for (const auto& slot : models.gpu_models()) ASSERT_NE(slot, nullptr);

    const posture::Cockpit seat = cockpit();
    posture::DriverState state;
    state.reset(seat, {}, 0);
    DriverFigure figure(models);
    figure.pose(posture::driving_posture(seat, state.record, {}, {}, false, true));
    ASSERT_NE(figure.posed()[0], nullptr);
    std::vector<DrawItem> wheel, wheel_body;
    figure.add_items(wheel, Mat4{});
    ASSERT_EQ(wheel.size(), 5u);
    // The body's item must point at the figure's own skinned copy, not at the model shared through
    // DriverModels.
    EXPECT_EQ(wheel[0].gpu_model, figure.posed()[0].get());
    wheel_body.push_back(wheel[0]);

    // The figure's middle: between its hands on the wheel.
    const auto& sk = figure.skeleton().values;
    // Elements 12, 13 and 14 of a column-major matrix are its translation, so the centre is the
    // mean of three bone positions.
    const Mat4 l = node_matrix(sk[posture::bone::left_hand]);
    const Mat4 r = node_matrix(sk[posture::bone::right_hand]);
    const Mat4 p = node_matrix(sk[posture::bone::pelvis]);
    const Vec3 centre{(l[12] + r[12] + p[12]) / 3, (l[13] + r[13] + p[13]) / 3, (l[14] + r[14] + p[14]) / 3};

    // Only the fifth argument differs from the first pose. The centre is not computed again: a
    // camera that followed the hands would shift the body's pixels too.
    figure.pose(posture::driving_posture(seat, state.record, {}, {}, true, true));
    std::vector<DrawItem> lap, lap_body;
    figure.add_items(lap, Mat4{});
    ASSERT_EQ(lap.size(), 5u);
    lap_body.push_back(lap[0]);

    const auto a = picture(*setup.context, wheel, centre);
    const auto b = picture(*setup.context, lap, centre);
    const auto body_a = picture(*setup.context, wheel_body, centre);
    const auto body_b = picture(*setup.context, lap_body, centre);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kSide * kSide));
    ASSERT_EQ(b.size(), a.size());
    int covered_a = 0, covered_b = 0, body = 0, differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        covered_a += a[i] != 0;
        covered_b += b[i] != 0;
        body += body_a[i] != 0;
        differing += a[i] != b[i];
    }
    // The body draws and stays where it was; the arms move.
    EXPECT_GT(body, 10);
    EXPECT_EQ(body_a, body_b);
    // More covered pixels than the body alone means that some of the arms show beside it; without
    // this, arms hidden by the body could go unnoticed.
    EXPECT_GT(covered_a, body);
    EXPECT_GT(covered_b, body);
    EXPECT_GT(differing, 40) << covered_a << " " << covered_b << " " << body;
}

} // namespace
} // namespace kelv::race
