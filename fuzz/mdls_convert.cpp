// MDLS conversion as its callers drive it: every model with the plain scene, then a scene that
// resolves switches, filters turned and hidden draws, blends, scales colours and selects a
// model; each result is decoded by the VXM1 reader.

#include "engine/gs/vxm1_model.h"
#include "fuzz/support/fuzz_input.h"
#include "game/mdls/convert.h"

#include <bit>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    if (!kelv::mdls::is_mdls(bytes)) return 0;
    kelv::mdls::ConvertStats stats;
    kelv::fuzz::guarded([&] {
        const auto vxm1 = kelv::mdls::to_vxm1(bytes, &stats, {});
        torv::vxm1::Options options;
        (void)torv::vxm1::decode_vxm1(vxm1, options, "plain");
    });
    kelv::mdls::Scene scene;
    scene.lists[2] = 3;
    scene.colour_scale = 0.5f;
    scene.fix_callbacks = true;
    scene.callbacks = {{3, 1}};
    scene.kept_callback = size % 3 == 0 ? 3 : -1;
    scene.blend = 0.5f;
    scene.blends = {{1, 1.5f}};
    scene.models = {0, 1};
    scene.empty_others = true;
    scene.registers = {1, std::bit_cast<std::uint32_t>(0.5f), 0, 0};
    scene.turned = size % 2 == 0 ? -1 : 1;
    kelv::fuzz::guarded([&] {
        const auto vxm1 = kelv::mdls::to_vxm1(bytes, &stats, scene);
        torv::vxm1::Options options;
        options.node = 0;
        (void)torv::vxm1::decode_vxm1(vxm1, options, "scene");
    });
    return 0;
}
