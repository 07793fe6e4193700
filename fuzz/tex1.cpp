// Tex1 texture sets, as the texture loaders use them: find the sets, parse, upload into GS
// memory, decode every texture and drive the colour-table animations.

#include "engine/gs/clut_animation.h"
#include "engine/gs/tex1.h"
#include "fuzz/support/fuzz_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    kelv::fuzz::guarded([&] { (void)torv::find_tex1_sets(bytes); });
    return kelv::fuzz::guarded([&] {
        if (!torv::Tex1::is_tex1(bytes)) return;
        const auto set = torv::Tex1::parse(bytes);
        auto memory = std::make_unique<torv::GsMemory>();
        set.upload(bytes, *memory);
        for (std::size_t i = 0; i < set.textures.size(); ++i) {
            (void)set.region(i);
            (void)set.region_uv(i, 0.5f, 0.5f);
            (void)set.decode(*memory, i);
        }
        torv::ClutTextures animated(bytes, true);
        animated.player().update(0.5f, -1);
        (void)animated.refresh();
    });
}
