#pragma once

// The graphics chip's 4 MiB local memory with its swizzled storage modes, and the TEX0 and
// CLAMP register words that address textures in it. Every console picture decodes through
// a GsMemory. One object is not safe for concurrent writes; const reads may run together.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv {

// Pixel storage modes (the chip's PSM codes).
inline constexpr std::uint32_t kPsmCt32 = 0;
inline constexpr std::uint32_t kPsmCt24 = 1;
inline constexpr std::uint32_t kPsmCt16 = 2;
inline constexpr std::uint32_t kPsmCt16S = 10;
inline constexpr std::uint32_t kPsmT8 = 19;
inline constexpr std::uint32_t kPsmT4 = 20;
inline constexpr std::uint32_t kPsmT8H = 27;
inline constexpr std::uint32_t kPsmT4HL = 36;
inline constexpr std::uint32_t kPsmT4HH = 44;

// "CT32", "T4" ... or "?" for a code outside the table.
const char* psm_name(std::uint32_t psm);
// Bits per texel of an upload; 0 for modes that cannot be uploaded.
unsigned psm_bits(std::uint32_t psm);
// T4, T4HL and T4HH: 16-entry colour tables.
bool psm_is_4bit(std::uint32_t psm);

// Side of a texture whose size is given as a power of two. Exponents above 10 count as 10,
// the chip's own limit, so a hostile register word never asks for more than 1,024 texels.
std::uint32_t texture_side(std::uint32_t log2_size);

struct Tex0 {
    std::uint32_t tbp0 = 0;
    std::uint32_t tbw = 0;
    std::uint32_t psm = 0;
    std::uint32_t tw = 0;
    std::uint32_t th = 0;
    bool tcc = false;
    std::uint32_t tfx = 0;
    std::uint32_t cbp = 0;
    std::uint32_t cpsm = 0;
    std::uint32_t csm = 0;
    std::uint32_t csa = 0;
    std::uint32_t cld = 0;

    static Tex0 decode(std::uint64_t word);
};

struct Clamp {
    std::uint32_t wms = 0;
    std::uint32_t wmt = 0;
    std::uint32_t minu = 0;
    std::uint32_t maxu = 0;
    std::uint32_t minv = 0;
    std::uint32_t maxv = 0;

    static Clamp decode(std::uint64_t word);
};

class GsMemory {
public:
    static constexpr std::size_t kBytes = 4u << 20;
    static constexpr std::size_t kBlocks = kBytes / 256;

    // Only the block flags are cleared; a block's bytes are cleared on its first write.
    GsMemory();
    GsMemory(const GsMemory&) = delete;
    GsMemory& operator=(const GsMemory&) = delete;

    // Stores a width x height rectangle (row-major source, no padding) at the buffer's
    // origin. Throws FormatError for modes that cannot be uploaded or a short source; then
    // nothing is written.
    void upload(std::uint32_t bp, std::uint32_t bw, std::uint32_t psm, std::uint32_t width,
                std::uint32_t height, std::span<const std::uint8_t> src);

    // Raw texel values (word, halfword, byte or nibble), row by row into dst
    // (width * height values). Unwritten blocks and unknown modes read 0.
    void read_texels(std::uint32_t bp, std::uint32_t bw, std::uint32_t psm, std::uint32_t x,
                     std::uint32_t y, std::uint32_t width, std::uint32_t height,
                     std::uint32_t* dst) const;
    std::uint32_t read_texel(std::uint32_t bp, std::uint32_t bw, std::uint32_t psm,
                             std::uint32_t x, std::uint32_t y) const;

    // RGBA (red in bits 0-7, alpha in 24-31) of a colour-table entry.
    std::uint32_t clut_color(const Tex0& tex0, std::uint32_t index) const;

    // A width x height rectangle of the texture at (x, y) as RGBA pixels.
    std::vector<std::uint32_t> decode_rgba(const Tex0& tex0, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t x,
                                           std::uint32_t y) const;

private:
    std::uint8_t* block_for_write(std::uint32_t block);

    std::unique_ptr<std::uint8_t[]> memory_;
    std::unique_ptr<std::uint8_t[]> written_;
};

} // namespace torv
