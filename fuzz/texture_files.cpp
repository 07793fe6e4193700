// The textures of a disc file as a dump sees them: page-layout images or embedded Tex1 sets,
// each paint variant, keyed.

#include "engine/scene/scene.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    // Each set is decoded once per paint variant; keep runs short.
    for (std::size_t offset : torv::find_tex1_sets(bytes)) {
        std::size_t variants = 1;
        std::uint64_t texels = 0;
        try {
            variants += torv::vxm1::paint_variants(bytes.subspan(offset)).size();
            for (const auto& t : torv::Tex1::parse(bytes.subspan(offset)).textures)
                texels += std::uint64_t{torv::texture_side(t.tex0.tw)} * torv::texture_side(t.tex0.th);
        } catch (const std::exception&) {
        }
        if (texels * variants > (std::uint64_t{1} << 22)) return 0;
    }
    return kelv::fuzz::guarded([&] {
        std::uint64_t sum = 0;
        torv::texture_pack::for_each_texture("fuzz/file", bytes, [&](const torv::texture_pack::FileTexture& t) {
            sum += t.key + t.texture->texels.size() + t.set.size();
        });
        (void)sum;
    });
}
