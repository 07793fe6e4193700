/*
 * Emulates the GS local memory, where texels are stored in swizzled 256-byte blocks. upload()
 * scatters linear source data into blocks, and read_texels() gathers a rectangle back as raw
 * values. decode_rgba() builds on that, turning raw values into RGBA through a palette read from
 * the same memory or by direct conversion. Writer and reader share the same address functions, so
 * data uploaded in one format can be read in another, as the hardware allows. A flag per block
 * records whether it was written.
 */
#include "engine/gs/gs_memory.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/gs/gs_swizzle.h"

#include <algorithm>
#include <cstring>

namespace torv {

namespace {

using namespace gs_swizzle;

// Block numbers wrap within the memory; unsigned 32-bit arithmetic wraps modulo 2^32, a
// multiple of the block count, so the masked result is the same as with exact sums.
constexpr std::uint32_t kBlockMask = GsMemory::kBlocks - 1;

// A 32-bit page is 64 x 32 texels, or 32 blocks of 8 x 8, and bw counts pages per row. With bp 0,
// bw 10 and texel (70, 40), the page row adds 320 and the page column 32, then kBlock32[1][0]
// picks the block in the page.
inline std::uint32_t block32(std::uint32_t bp, std::uint32_t bw, std::uint32_t x, std::uint32_t y) {
    return (bp + (y / 32) * 32 * bw + (x / 64) * 32 + kBlock32[y / 8 % 4][x / 8 % 8]) & kBlockMask;
}
// Half the bits give a page twice as tall, 64 x 64 texels, with blocks of 16 x 8.
inline std::uint32_t block16(std::uint32_t bp, std::uint32_t bw, std::uint32_t x, std::uint32_t y) {
    return (bp + (y / 64) * 32 * bw + (x / 64) * 32 + kBlock16[y / 8 % 8][x / 16 % 4]) & kBlockMask;
}
// Pages are 128 x 64 here while bw still counts units of 64 texels, so a row of pages spans 16 *
// bw blocks. The 16 x 16 blocks follow the 32-bit arrangement.
inline std::uint32_t block8(std::uint32_t bp, std::uint32_t bw, std::uint32_t x, std::uint32_t y) {
    return (bp + (y / 64) * 16 * bw + (x / 128) * 32 + kBlock32[y / 16 % 4][x / 16 % 8]) & kBlockMask;
}
// Pages are 128 x 128 texels with blocks of 32 x 16, arranged as in the 16-bit format.
inline std::uint32_t block4(std::uint32_t bp, std::uint32_t bw, std::uint32_t x, std::uint32_t y) {
    return (bp + (y / 128) * 16 * bw + (x / 128) * 32 + kBlock16[y / 16 % 8][x / 32 % 4]) & kBlockMask;
}

// Byte offsets inside a block.
inline std::uint32_t column32(std::uint32_t x, std::uint32_t y) { return kColumn32[y % 8][x % 8] * 4u; }
// The table holds halfword positions, doubled here to bytes.
inline std::uint32_t column16(std::uint32_t x, std::uint32_t y) { return kColumn16[y % 8][x % 16] * 2u; }
inline std::uint32_t column8(std::uint32_t x, std::uint32_t y) { return kColumn8[y % 16][x % 16]; }
// Nibble offset inside a block.
inline std::uint32_t column4(std::uint32_t x, std::uint32_t y) { return kColumn4[y % 16][x % 32]; }

inline std::uint32_t load32(const std::uint8_t* p) { return ByteView(p, 4).u32(0); }
inline std::uint32_t load16(const std::uint8_t* p) { return ByteView(p, 2).u16(0); }

// The GS treats alpha 128 as fully opaque. Doubling maps 64 to 128 and 127 to 254; from 128 up the
// result is held at 255.
inline std::uint32_t alpha_doubled(std::uint32_t a) { return a >= 128 ? 255 : a * 2; }

inline std::uint32_t rgba_from_ct32(std::uint32_t v) {
    return (v & 0x00FFFFFFu) | alpha_doubled(v >> 24) << 24;
}
// Five-bit channels move to the top of each byte, so 31 becomes 248, and bit 15 becomes alpha 255
// or 0. For example, 0x801F gives 0xFF0000F8.
inline std::uint32_t rgba_from_ct16(std::uint32_t v) {
    std::uint32_t r = (v & 31) << 3, g = ((v >> 5) & 31) << 3, b = ((v >> 10) & 31) << 3;
    std::uint32_t a = (v & 0x8000) ? 255 : 0;
    return r | g << 8 | b << 16 | a << 24;
}

} // namespace

const char* psm_name(std::uint32_t psm) {
    switch (psm) {
    case kPsmCt32: return "CT32";
    case kPsmCt24: return "CT24";
    case kPsmCt16: return "CT16";
    case kPsmCt16S: return "CT16S";
    case kPsmT8: return "T8";
    case kPsmT4: return "T4";
    case kPsmT8H: return "T8H";
    case kPsmT4HL: return "T4HL";
    case kPsmT4HH: return "T4HH";
    default: return "?";
    }
}

// Bits per texel in upload data, not in memory: CT24 counts 24 although each texel occupies a
// 32-bit word. The formats living in the top byte of such words yield 0, which makes upload()
// reject them.
unsigned psm_bits(std::uint32_t psm) {
    switch (psm) {
    case kPsmCt32: return 32;
    case kPsmCt24: return 24;
    case kPsmCt16:
    case kPsmCt16S: return 16;
    case kPsmT8: return 8;
    case kPsmT4: return 4;
    default: return 0;
    }
}

bool psm_is_4bit(std::uint32_t psm) { return psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH; }

// The size is capped at 1024: 8 gives 256, while 12 gives 1024 rather than 4096.
std::uint32_t texture_side(std::uint32_t log2_size) { return 1u << std::min<std::uint32_t>(log2_size, 10); }

namespace {

// `bits` bits of the register word from bit `shift`.
std::uint32_t field(std::uint64_t w, unsigned shift, unsigned bits) {
    // Shifting the full 64 bits lets a field straddle the two halves, as the four bits from bit 30
    // in Tex0 do.
    return static_cast<std::uint32_t>((w >> shift) & ((std::uint64_t{1} << bits) - 1));
}

} // namespace

// Unpacks the fields as they are, without range checks; users such as clut_color() reduce them
// where needed.
Tex0 Tex0::decode(std::uint64_t w) {
    return {.tbp0 = field(w, 0, 14), .tbw = field(w, 14, 6), .psm = field(w, 20, 6), .tw = field(w, 26, 4),
            .th = field(w, 30, 4), .tcc = field(w, 34, 1) != 0, .tfx = field(w, 35, 2), .cbp = field(w, 37, 14),
            .cpsm = field(w, 51, 4), .csm = field(w, 55, 1), .csa = field(w, 56, 5), .cld = field(w, 61, 3)};
}

Clamp Clamp::decode(std::uint64_t w) {
    return {.wms = field(w, 0, 2), .wmt = field(w, 2, 2), .minu = field(w, 4, 10), .maxu = field(w, 14, 10),
            .minv = field(w, 24, 10), .maxv = field(w, 34, 10)};
}

// The 4 MiB are left uninitialised on purpose: creating a memory per texture set must stay
// cheap, and the block flags make unwritten bytes read as zero.
GsMemory::GsMemory()
    : memory_(new std::uint8_t[kBytes]), written_(std::make_unique<std::uint8_t[]>(kBlocks)) {}

// Zeroes a block on its first write, so a partial write leaves the rest reading as zero, just like
// an untouched block. `block` must be below kBlocks, which the mask in the address functions
// ensures.
std::uint8_t* GsMemory::block_for_write(std::uint32_t block) {
    std::uint8_t* p = memory_.get() + std::size_t(block) * 256;
    if (!written_[block]) {
        std::memset(p, 0, 256);
        written_[block] = 1;
    }
    return p;
}

// Writes a tightly packed image from texel (0, 0) of the buffer at bp. All checks come before the
// first write, so a throw leaves the memory unchanged. Surplus source bytes are ignored. Sizes
// round up to whole bytes: five T4 texels need (20 + 7) / 8 = 3.
void GsMemory::upload(std::uint32_t bp, std::uint32_t bw, std::uint32_t psm, std::uint32_t width,
                      std::uint32_t height, std::span<const std::uint8_t> src) {
    unsigned bits = psm_bits(psm);
    if (bits == 0) throw FormatError("unsupported upload PSM");
    std::uint64_t texels = std::uint64_t(width) * height;
    // Every mode needs at least half a byte a texel; checking that first keeps the byte
    // count below from overflowing.
    if (texels > std::uint64_t(src.size()) * 2 || (texels * bits + 7) / 8 > src.size())
        throw FormatError("texture upload larger than source data");

    const std::uint8_t* s = src.data();
    switch (psm) {
    case kPsmCt32:
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x, s += 4)
                std::memcpy(block_for_write(block32(bp, bw, x, y)) + column32(x, y), s, 4);
        break;
    // Copies three bytes and leaves the word's fourth alone, so T8H or T4H data kept there
    // survives.
    case kPsmCt24:
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x, s += 3)
                std::memcpy(block_for_write(block32(bp, bw, x, y)) + column32(x, y), s, 3);
        break;
    case kPsmCt16:
    case kPsmCt16S:
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x, s += 2)
                std::memcpy(block_for_write(block16(bp, bw, x, y)) + column16(x, y), s, 2);
        break;
    case kPsmT8:
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x, ++s)
                block_for_write(block8(bp, bw, x, y))[column8(x, y)] = *s;
        break;
    case kPsmT4: {
        std::uint64_t k = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x, ++k) {
                // The low nibble comes first: texel 5 is the high half of byte 2. Rows are not
                // padded, so with an odd width the next row starts mid-byte.
                std::uint32_t value = (src[k / 2] >> ((k & 1) * 4)) & 15;
                std::uint32_t nibble = column4(x, y);
                std::uint8_t& byte = block_for_write(block4(bp, bw, x, y))[nibble / 2];
                // Two texels share the byte, so the other nibble must be kept.
                byte = (nibble & 1) ? std::uint8_t((byte & 0x0F) | value << 4)
                                    : std::uint8_t((byte & 0xF0) | value);
            }
        break;
    }
    default: break;
    }
}

// Fills dst row by row with width * height raw values: palette indices or unconverted colours. The
// caller provides the room. Coordinates are not clamped to a texture size; block numbers wrap
// within the memory.
void GsMemory::read_texels(std::uint32_t bp, std::uint32_t bw, std::uint32_t psm, std::uint32_t x0,
                           std::uint32_t y0, std::uint32_t width, std::uint32_t height,
                           std::uint32_t* dst) const {
    const std::uint8_t* mem = memory_.get();
    const std::uint8_t* written = written_.get();
    // Visits the rectangle; block() gives a texel's block, read() its value from the block.
    auto visit = [&](auto block, auto read) {
        for (std::uint32_t j = 0; j < height; ++j) {
            std::uint32_t y = y0 + j;
            for (std::uint32_t i = 0; i < width; ++i) {
                std::uint32_t x = x0 + i;
                std::uint32_t b = block(x, y);
                *dst++ = written[b] ? read(mem + std::size_t(b) * 256, x, y) : 0;
            }
        }
    };
    auto b32 = [&](std::uint32_t x, std::uint32_t y) { return block32(bp, bw, x, y); };
    switch (psm) {
    // CT24 returns the whole word, top byte included; decode_rgba() overrides that byte.
    case kPsmCt32:
    case kPsmCt24:
        visit(b32, [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) { return load32(p + column32(x, y)); });
        break;
    // Indices sit in the top byte of 32-bit words, hence the 32-bit addressing and the + 3.
    case kPsmT8H:
        visit(b32, [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) { return std::uint32_t(p[column32(x, y) + 3]); });
        break;
    case kPsmT4HL:
        visit(b32, [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) { return std::uint32_t(p[column32(x, y) + 3] & 15); });
        break;
    case kPsmT4HH:
        visit(b32, [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) { return std::uint32_t(p[column32(x, y) + 3] >> 4); });
        break;
    case kPsmCt16:
    case kPsmCt16S:
        visit([&](std::uint32_t x, std::uint32_t y) { return block16(bp, bw, x, y); },
              [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) { return load16(p + column16(x, y)); });
        break;
    case kPsmT8:
        visit([&](std::uint32_t x, std::uint32_t y) { return block8(bp, bw, x, y); },
              [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) { return std::uint32_t(p[column8(x, y)]); });
        break;
    case kPsmT4:
        visit([&](std::uint32_t x, std::uint32_t y) { return block4(bp, bw, x, y); },
              [](const std::uint8_t* p, std::uint32_t x, std::uint32_t y) {
                  std::uint32_t n = column4(x, y);
                  return std::uint32_t(p[n / 2] >> ((n & 1) * 4)) & 15;
              });
        break;
    // An unknown format reads as zeros, where upload() would throw. No visit has run, so dst still
    // points at the start.
    default:
        std::fill_n(dst, std::size_t(width) * height, 0u);
        break;
    }
}

std::uint32_t GsMemory::read_texel(std::uint32_t bp, std::uint32_t bw, std::uint32_t psm, std::uint32_t x,
                                   std::uint32_t y) const {
    std::uint32_t v = 0;
    read_texels(bp, bw, psm, x, y, 1, 1, &v);
    return v;
}

// Palette entries lie in rows of 16 where each group of eight goes to its own half-row: entry 8 is
// at (0, 1) and entry 16 at (8, 0). For 4-bit textures csa selects one of 16 banks: csa 2 with
// index 5 is entry 37, at (5, 2). Memory is read on each call, so later palette uploads take
// effect.
std::uint32_t GsMemory::clut_color(const Tex0& tex0, std::uint32_t index) const {
    std::uint32_t entry = psm_is_4bit(tex0.psm) ? (tex0.csa % 16) * 16 + index % 16 : index;
    std::uint32_t x = entry % 8 + 8 * (entry / 16 % 2);
    std::uint32_t y = entry / 8 % 2 + 2 * (entry / 32);
    if (tex0.cpsm == kPsmCt32 || tex0.cpsm == kPsmCt24)
        return rgba_from_ct32(read_texel(tex0.cbp, 1, kPsmCt32, x, y));
    return rgba_from_ct16(read_texel(tex0.cbp, 1, kPsmCt16, x, y));
}

// Reads the raw texels into the result, then converts them in place.
std::vector<std::uint32_t> GsMemory::decode_rgba(const Tex0& tex0, std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t x, std::uint32_t y) const {
    std::vector<std::uint32_t> px(std::size_t(width) * height);
    read_texels(tex0.tbp0, tex0.tbw, tex0.psm, x, y, width, height, px.data());
    switch (tex0.psm) {
    case kPsmT8:
    case kPsmT8H:
    case kPsmT4:
    case kPsmT4HL:
    case kPsmT4HH: {
        std::uint32_t palette[256];
        std::uint32_t entries = psm_is_4bit(tex0.psm) ? 16 : 256;
        // Resolving the palette once avoids a memory lookup per texel. A 4-bit texture fills just
        // 16 entries, enough because its raw values stay below 16.
        for (std::uint32_t i = 0; i < entries; ++i) palette[i] = clut_color(tex0, i);
        for (auto& p : px) p = palette[p];
        break;
    }
    case kPsmCt16:
    case kPsmCt16S:
        for (auto& p : px) p = rgba_from_ct16(p);
        break;
    // Forces alpha to 255, replacing whatever the unused top byte held.
    case kPsmCt24:
        for (auto& p : px) p |= 0xFF000000u;
        break;
    default:
        for (auto& p : px) p = rgba_from_ct32(p);
        break;
    }
    // Without tcc the texture's alpha does not count, so every texel becomes opaque, whatever its
    // format or palette gave.
    if (!tex0.tcc)
        for (auto& p : px) p |= 0xFF000000u;
    return px;
}

} // namespace torv
