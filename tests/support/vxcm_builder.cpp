/*
 * Makes course map sections as bytes. One function samples a callback row by row into a
 * one-texture Tex1 set, and the other writes a 48-byte header and may append a set behind it. They
 * share no state: the caller moves the first one's result into the section's `set` before calling
 * the second.
 */
#include "tests/support/vxcm_builder.h"

#include "engine/base/bytes.h"
#include "tests/support/tex1_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelv::test {

std::vector<std::uint8_t> outline_set(std::uint32_t tw, std::uint32_t th,
                                      const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& texel) {
    const std::uint32_t w = 1u << tw, h = 1u << th;
    // Buffer width counts units of 64 texels and must not reach 0: tw = 5 gives 32 / 64 = 0,
    // raised to 1, while tw = 7 gives 2.
    const std::uint32_t bw = std::max<std::uint32_t>(1, w / 64);
    std::vector<std::uint8_t> data;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t v = texel(x, y);
            torv::put_u32(data, v);
        }
    Tex0Fields f;
    f.tbw = bw;
    f.tw = tw;
    f.th = th;
    Tex1Builder builder;
    builder.texture(f);
    builder.buffer(0, static_cast<std::uint8_t>(bw), 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                   std::move(data));
    return builder.build();
}

std::vector<std::uint8_t> vxcm_section(const VxcmSection& s) {
    std::vector<std::uint8_t> out(48, 0);
    std::memcpy(out.data(), "VXCM", 4);
    poke_u32(out, 24, std::bit_cast<std::uint32_t>(s.origin_x));
    poke_u32(out, 28, std::bit_cast<std::uint32_t>(s.origin_y));
    poke_u32(out, 32, std::bit_cast<std::uint32_t>(s.scale));
    poke_u32(out, 36, std::bit_cast<std::uint32_t>(s.rotation));
    poke_u32(out, 40, s.set_offset);
    // An offset below 48 would make the resize cut into the header, and one of 16 MiB or more
    // would allocate a huge buffer. In both cases the header keeps the offset but the result stays
    // 48 bytes long.
    if (!s.set.empty() && s.set_offset >= 48 && s.set_offset < (1u << 24)) {
        out.resize(s.set_offset, 0);
        out.insert(out.end(), s.set.begin(), s.set.end());
    }
    return out;
}

} // namespace kelv::test
