// Tex1 sets as scene textures: paint-variant tables, decoding with variants and computed
// paints, and the region lookups of a texture pack.

#include "engine/scene/scene.h"
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"
#include "fuzz/support/fuzz_input.h"

#include <memory>

namespace {

// Decoding cost grows with textures x texels x variants; keep each run short.
bool small_enough(std::span<const std::uint8_t> bytes, std::size_t variants) {
    const torv::Tex1 set = torv::Tex1::parse(bytes);
    std::uint64_t texels = 0;
    for (const auto& t : set.textures) texels += std::uint64_t{torv::texture_side(t.tex0.tw)} * torv::texture_side(t.tex0.th);
    // The + 1 counts a decoding beside the variants and keeps the product from being zero when
    // there are none. The limit is 4194304 texels: with 3 variants the factor is 4, so sixteen 256
    // x 256 textures (1048576 texels) just pass.
    return texels * (variants + 1) <= (std::uint64_t{1} << 22);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    // Built on the first input and shared by all later ones.
    static const std::shared_ptr<const torv::texture_pack::Pack> pack = [] {
        auto made = std::make_shared<torv::texture_pack::Pack>();
        made->add_file(0, "/nonexistent/0000000000000000.png", "fuzz");
        return made;
    }();
    std::size_t variants = 0;
    // Guarded apart from the decoding: if reading the variants throws, the count stays 0 and the
    // block below still runs.
    kelv::fuzz::guarded([&] { variants = torv::vxm1::paint_variants(bytes).size(); });
    return kelv::fuzz::guarded([&] {
        if (!torv::Tex1::is_tex1(bytes) || !small_enough(bytes, variants)) return;
        // The three indices are tried whatever the variant count, so a set with fewer variants is
        // also asked for ones it does not have.
        for (int variant = 0; variant < 3; ++variant) {
            std::vector<torv::scene::Texture> out;
            torv::ClutTextures animations;
            torv::vxm1::decode_texture_set(bytes, out, "t", variant, &animations, pack.get(), nullptr, nullptr, true);
        }
        // The paint gets one colour per variant, each a multiple of 0x102030: the second is
        // 0x204060 and the eighth, the last allowed, 0x810180, still within 24 bits.
        if (variants > 0 && variants <= 8) {
            torv::vxm1::ComputedPaint paint;
            paint.colour = 0x3366cc;
            paint.variant = 1;
            for (std::size_t k = 0; k < variants; ++k) paint.variant_colours.push_back(static_cast<std::uint32_t>(0x102030 * (k + 1)));
            std::vector<torv::scene::Texture> out;
            torv::vxm1::decode_texture_set(bytes, out, "", 0, nullptr, nullptr, &paint, nullptr, false);
        }
        (void)torv::texture_pack::replacement(pack.get(), bytes, 0);
        (void)torv::texture_pack::replacement(pack.get(), bytes, 1, torv::Tex1::Region{1, 1, 2, 2});
    });
}
