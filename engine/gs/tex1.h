#pragma once

// Tex1 texture sets: pixel transfers into GS memory, the register words of the textures that
// read them, and colour-table animations. Parsed values are plain data; a const Tex1 may be
// used from several threads.

#include "engine/gs/gs_memory.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace torv {

class Tex1 {
public:
    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::size_t kTextureRecordSize = 40;
    static constexpr std::size_t kBufferRecordSize = 12;
    static constexpr std::size_t kAnimationRecordSize = 32;
    static constexpr std::size_t kFrameRecordSize = 8;

    struct Texture {
        Tex0 tex0;
        Clamp clamp;
        std::uint64_t aux = 0; // the second register word, kept as stored
    };
    struct Buffer {
        std::uint32_t offset = 0;
        std::uint32_t bp = 0;
        std::uint32_t bw = 0;
        std::uint32_t psm = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct ClutFrame {
        float duration = 0; // negative: the animation waits here for a release
        std::uint32_t colours_offset = 0;
    };
    struct ClutAnimation {
        std::uint16_t group = 0;
        std::uint16_t mode = 0; // 0 loop, 1 ping-pong, 2 once
        std::uint32_t colour_count = 0;
        std::uint32_t colour_offset = 0; // set offset of the first CLUT colour it drives
        std::vector<ClutFrame> frames;
        std::vector<std::uint32_t> colours; // raw CT32 words, frame after frame
    };
    struct Region {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct Image {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint32_t> pixels;
    };

    std::vector<Texture> textures;
    std::vector<Buffer> buffers;
    std::vector<ClutAnimation> clut_animations;

    static bool is_tex1(std::span<const std::uint8_t> data);
    static Tex1 parse(std::span<const std::uint8_t> data);

    // Every buffer transfer in file order from the bytes of the same set; buffers before a
    // failing one stay uploaded.
    void upload(std::span<const std::uint8_t> set, GsMemory& memory) const;

    // Per texture; an index beyond the list throws std::out_of_range.
    Region region(std::size_t index) const;
    std::pair<float, float> region_uv(std::size_t index, float u, float v) const;
    Image decode(const GsMemory& memory, std::size_t index) const;
};

// The region of a texture: its full size, narrowed by a region clamp on either axis.
Tex1::Region texture_region(const Tex0& tex0, const Clamp& clamp);

// Offsets of the Tex1 sets inside a larger block, on a 16-byte grid (sets inside sets too).
std::vector<std::size_t> find_tex1_sets(std::span<const std::uint8_t> data);

// True for index textures whose colour table is CT32 or CT24 in the CSM1 arrangement.
bool indexed_ct32(const Tex0& tex0);
// Where colour-table entry i sits in the CSM1 arrangement.
void csm1_position(std::uint32_t index, unsigned& x, unsigned& y);
// RGBA of a raw colour-table word, alpha rescaled with rounding (opaque at 128); opaque for CT24.
std::uint32_t clut_rgba(std::uint32_t raw, unsigned cpsm);

} // namespace torv
