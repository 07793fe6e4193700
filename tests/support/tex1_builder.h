#pragma once

// Builds Tex1 texture sets in memory for tests: textures, pixel transfers and colour-table
// animations, laid out the way the disc's sets are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::test {

// The fields of a TEX0 register word; word() packs them.
struct Tex0Fields {
    std::uint32_t tbp0 = 0;
    std::uint32_t tbw = 1;
    std::uint32_t psm = 0;
    std::uint32_t tw = 0;
    std::uint32_t th = 0;
    bool tcc = true;
    std::uint32_t tfx = 0;
    std::uint32_t cbp = 0;
    std::uint32_t cpsm = 0;
    std::uint32_t csm = 0;
    std::uint32_t csa = 0;
    std::uint32_t cld = 0;

    std::uint64_t word() const;
};

std::uint64_t clamp_word(std::uint32_t wms, std::uint32_t wmt, std::uint32_t minu, std::uint32_t maxu,
                         std::uint32_t minv, std::uint32_t maxv);

// Byte of colour-table entry `entry` in the source of a CT32 colour-table transfer that is
// `width` texels wide (16 for 256 entries, 8 for 16), entries in the CSM1 arrangement.
std::size_t clut_entry_byte(std::uint32_t entry, std::uint32_t width);

class Tex1Builder {
public:
    struct Texture {
        std::uint64_t tex0 = 0;
        std::uint64_t clamp = 0;
        std::uint64_t aux = 0;
    };
    struct Buffer {
        std::uint16_t bp = 0;
        std::uint8_t bw = 1;
        std::uint8_t psm = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::vector<std::uint8_t> data;
    };
    struct Frame {
        float duration = 1;
        std::vector<std::uint32_t> colours; // raw CT32 words, colour_count of them
    };
    struct Animation {
        std::uint16_t group = 0;
        std::uint16_t mode = 0;
        std::size_t buffer = 0;          // the CT32 buffer holding the driven colours
        std::uint32_t byte_in_buffer = 0; // where the first driven colour sits in its data
        std::uint16_t colour_count = 0;
        std::vector<Frame> frames;
    };
    // Where build() put things (set offsets).
    struct Layout {
        std::uint32_t textures_at = 0;
        std::uint32_t buffers_at = 0;
        std::vector<std::uint32_t> data_at;
        std::uint32_t animation_table_at = 0;
        std::uint32_t animations_at = 0;
        std::vector<std::uint32_t> frames_at;               // per animation
        std::vector<std::vector<std::uint32_t>> colours_at; // per animation and frame
        std::uint32_t size = 0;
    };

    std::vector<Texture> textures;
    std::vector<Buffer> buffers;
    std::vector<Animation> animations;
    bool animation_field = false; // a 40-byte header even without animations

    Tex1Builder& texture(const Tex0Fields& tex0, std::uint64_t clamp = 0);
    Tex1Builder& buffer(std::uint16_t bp, std::uint8_t bw, std::uint8_t psm, std::uint16_t width,
                        std::uint16_t height, std::vector<std::uint8_t> data);
    // A CT32 colour-table transfer at bp (width 1) of 16 or 256 raw colours, each entry placed
    // where the CSM1 arrangement reads it.
    Tex1Builder& clut(std::uint16_t bp, std::span<const std::uint32_t> colours);

    std::vector<std::uint8_t> build(Layout* layout = nullptr) const;
};

// One entry word of a paint variant: `texture` reads its colour table at cbp/csa in cpsm.
std::uint32_t paint_entry(std::uint32_t texture, std::uint32_t cbp, std::uint32_t csa, std::uint32_t cpsm = 0);
// Appends a paint-variant table (one record of entry words per variant) to a built set whose
// header has room for the table offset (animation_field or animations), and fixes its size.
std::vector<std::uint8_t> with_paint_variants(std::vector<std::uint8_t> set,
                                              const std::vector<std::vector<std::uint32_t>>& variants);

// n palette colours i | (i ^ 0xFF) << 8 | alpha << 24.
std::vector<std::uint32_t> ramp_colours(std::uint32_t n, std::uint32_t alpha = 0x80);

// A 16 x 16 T8 texture whose texel (x, y) is x + 16 y, with the 256-colour ramp palette at
// block 64, clamped by `clamp` (a CLAMP register word, 0 for none).
Tex1Builder ramp_t8_set(std::uint64_t clamp = 0);

// A set of one T8 texture of 16 x 16 (texel k holds index k, colour k is 0x80000000 | k) whose
// colours 4 and 5 change between two frames of one second each: first to their own values,
// then to `second`.
std::vector<std::uint8_t> animated_t8_set(std::array<std::uint32_t, 2> second);

// Little-endian patching of built bytes.
void poke_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void poke_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

} // namespace kelv::test
