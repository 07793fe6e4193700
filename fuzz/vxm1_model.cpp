// VXM1 model building, as the course, car and trophy loaders ask for it: decode with each
// caller's option set, then assemble the animated nodes and variant draws the build stored.

#include "engine/gs/vxm1_model.h"
#include "fuzz/support/fuzz_input.h"

// Decodes the same container three times under different options, dropping input that is not VXM1
// at once. The course and car passes also hand over objects for the build to fill, which are used
// after decoding. Each pass has its own guard, so a container refused under one option set is
// still tried with the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    if (!torv::vxm1::Vxm1::is_vxm1(bytes)) return 0;
    using torv::vxm1::Options;

    Options course;
    course.textures = course.keep_masked_draws = course.reflections = course.opaque_alpha = 1;
    course.cutout_from_texels = course.env_textures = course.gs_state = course.use_draw_colour = 1;
    // The options keep pointers to these two, so they are declared outside the guarded call and
    // outlive it.
    std::vector<torv::vxm1::ClutSet> cluts;
    torv::vxm1::AnimatedNodes animated;
    course.clut_sets = &cluts;
    course.animated_nodes = &animated;
    course.carry_state = 1;
    kelv::fuzz::guarded([&] {
        (void)torv::vxm1::decode_vxm1(bytes, course, "course");
        // Reached only when decoding did not throw, so the nodes come from a finished build.
        animated.update(0.5f);
        (void)animated.meshes();
        animated.rebase_textures(3);
    });

    Options car;
    car.reflections = car.textures = car.alpha_test_cuts = car.base_level_only = car.use_draw_colour = 1;
    car.write_mask_mode = 1;
    car.paint = 1;
    car.expand_branches = 1;
    car.car = &torv::vxm1::kCarCallbackDefaults;
    torv::vxm1::MorphDraws morphs;
    car.morph_draws = &morphs;
    car.tint_glass = 1;
    // Includes values above 1 and below 0, to take the tint outside the usual colour range.
    car.glass_tint = {0.5f, 2.0f, -1.0f};
    kelv::fuzz::guarded([&] {
        (void)torv::vxm1::decode_vxm1(bytes, car, "car");
        (void)morphs.meshes(torv::vxm1::kCarCallbackDefaults);
        // Only three entries, however many textures the draws use.
        morphs.map_textures({2, 1, 0});
    });

    Options trophy;
    trophy.reflections = trophy.textures = trophy.alpha_test_cuts = trophy.base_level_only = trophy.mask_textures = 1;
    trophy.write_mask_mode = 2;
    trophy.shared_texture = 0;
    kelv::fuzz::guarded([&] { (void)torv::vxm1::decode_vxm1(bytes, trophy, "trophy"); });
    return 0;
}
