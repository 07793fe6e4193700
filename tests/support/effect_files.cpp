/*
 * Builds course effect inputs from plain values. solid_tex1 fills a pixel buffer and hands it to
 * the Tex1 builder, while smoke_env and wet_env write each setting into an Env0 under its byte
 * offset in the block. Floats and integer words go into separate tables there, so a setting has to
 * go into the one that matches its type.
 */
#include "tests/support/effect_files.h"

#include "engine/base/bytes.h"
#include "tests/support/tex1_builder.h"

namespace kelv::test {

std::vector<std::uint8_t> solid_tex1(std::uint32_t tw, std::uint32_t th, std::uint32_t rgba) {
    // tw and th must stay below 16, or the 16-bit sizes become zero.
    const std::uint16_t w = static_cast<std::uint16_t>(1u << tw);
    const std::uint16_t h = static_cast<std::uint16_t>(1u << th);
    Tex1Builder b;
    Tex0Fields f;
    // The buffer width counts units of 64 texels, rounded up: 8 texels give 1, 128 give 2.
    f.tbw = (w + 63u) / 64u;
    f.psm = 0;
    f.tw = tw;
    f.th = th;
    b.texture(f);
    std::vector<std::uint8_t> data(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < data.size(); i += 4)
        torv::put_le32_at(data, i, rgba);
    b.buffer(0, static_cast<std::uint8_t>(f.tbw), 0, w, h, data);
    return b.build();
}

Env0 smoke_env(const std::array<SmokeKindRecord, 6>& kinds, float base_light, std::uint32_t word_a,
               std::uint32_t word_b) {
    Env0 e;
    e.size = 2336;
    for (std::size_t k = 0; k < 6; ++k) {
        // Kind 5 starts at 1572 and its last word, at 1636, ends well before the base light at
        // 2320.
        const std::size_t at = 1232 + 68 * k;
        const SmokeKindRecord& r = kinds[k];
        for (std::size_t c = 0; c < 3; ++c) e.floats[at + 4 * c] = r.color[c];
        e.floats[at + 12] = r.density;
        e.floats[at + 16] = r.size;
        e.floats[at + 20] = r.growth;
        e.floats[at + 24] = r.rise;
        e.floats[at + 28] = r.spin;
        e.floats[at + 32] = r.fade;
        e.floats[at + 44] = r.gravity;
        e.floats[at + 48] = r.strength_floor;
        e.words[at + 64] = r.fade_spread;
    }
    e.floats[2320] = base_light;
    e.words[2324] = word_a;
    e.words[2332] = word_b;
    return e;
}

Env0 wet_env(const WetRoadRecord& r) {
    Env0 e;
    e.size = 3712;
    // Cars set bit 16 and streaks bit 17, so both together give 0x30000.
    e.flags = (r.cars ? 1u << 16 : 0u) | (r.streaks ? 1u << 17 : 0u);
    e.words[3104] = r.mode;
    // The mode byte is widened to a whole word; the signed sizes below keep their bit patterns.
    e.words[3108] = static_cast<std::uint32_t>(r.width);
    e.words[3112] = static_cast<std::uint32_t>(r.height);
    e.words[3116] = static_cast<std::uint32_t>(r.blur);
    // Each colour is three floats in a row: the reflection's end at 3096, right before its scale
    // at 3100, and the streaks' at 3688, before their intensity at 3692.
    for (std::size_t c = 0; c < 3; ++c) {
        e.floats[3136 + 4 * c] = r.fog_color[c];
        e.floats[3680 + 4 * c] = r.streak_color[c];
        e.floats[3088 + 4 * c] = r.reflection_color[c];
    }
    e.floats[3100] = r.reflection_scale;
    e.floats[3152] = r.fog_start;
    e.floats[3156] = r.fog_factor;
    e.floats[3692] = r.streak_intensity;
    e.floats[3696] = r.width_full;
    e.floats[3700] = r.width_none;
    e.floats[3704] = r.top_limit;
    e.floats[3708] = r.length;
    return e;
}

} // namespace kelv::test
