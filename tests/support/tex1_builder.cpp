/*
 * Assembles a texture set as a byte vector: header, texture records, buffer records, 16-byte
 * aligned pixel data, then the animation table if there is one. Calls on the builder only collect
 * entries; build() writes them in order and patches offsets into earlier records once the later
 * positions are known. Offsets count from the start of the set, and Layout reports them so that
 * tests can damage or check a chosen field. The functions at the end use the builder for
 * ready-made sets and append paint variants to finished bytes.
 */
#include "tests/support/tex1_builder.h"

#include "engine/base/bytes.h"
#include "engine/gs/gs_memory.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace kelv::test {

namespace {

using torv::put_u16;
using torv::put_u32;
using torv::put_u64;

void pad16(std::vector<std::uint8_t>& out) {
    while (out.size() % 16 != 0) out.push_back(0);
}

} // namespace

std::uint64_t Tex0Fields::word() const {
    // Masks each value to its field's width, so an oversized one loses its high bits instead of
    // spilling into its neighbour. The work is done in 64 bits because th starts at bit 30 and
    // crosses the 32-bit boundary.
    auto f = [](std::uint64_t v, unsigned shift, unsigned bits) { return (v & ((std::uint64_t{1} << bits) - 1)) << shift; };
    return f(tbp0, 0, 14) | f(tbw, 14, 6) | f(psm, 20, 6) | f(tw, 26, 4) | f(th, 30, 4) | f(tcc ? 1 : 0, 34, 1) |
           f(tfx, 35, 2) | f(cbp, 37, 14) | f(cpsm, 51, 4) | f(csm, 55, 1) | f(csa, 56, 5) | f(cld, 61, 3);
}

std::uint64_t clamp_word(std::uint32_t wms, std::uint32_t wmt, std::uint32_t minu, std::uint32_t maxu,
                         std::uint32_t minv, std::uint32_t maxv) {
    auto f = [](std::uint64_t v, unsigned shift, unsigned bits) { return (v & ((std::uint64_t{1} << bits) - 1)) << shift; };
    return f(wms, 0, 2) | f(wmt, 2, 2) | f(minu, 4, 10) | f(maxu, 14, 10) | f(minv, 24, 10) | f(maxv, 34, 10);
}

// For width 16, entry 21 has x = 5 + 8 = 13 and y = 0, which is byte 52; entry 24 has x = 8 and y
// = 1, which is byte 96. With 16 entries x stays below 8, which is why a width of 8 is enough
// there.
std::size_t clut_entry_byte(std::uint32_t entry, std::uint32_t width) {
    // Entries run in strips of 8: two strips side by side make rows of 16, pairs of rows
    // stacked downwards.
    std::uint32_t x = entry % 8 + ((entry / 16) % 2) * 8;
    std::uint32_t y = (entry / 8) % 2 + (entry / 32) * 2;
    return (std::size_t(y) * width + x) * 4;
}

Tex1Builder& Tex1Builder::texture(const Tex0Fields& tex0, std::uint64_t clamp) {
    textures.push_back({tex0.word(), clamp, 0});
    return *this;
}

// Order matters to animations: they refer to a buffer by its index in the order of these calls,
// and clut() adds one too.
Tex1Builder& Tex1Builder::buffer(std::uint16_t bp, std::uint8_t bw, std::uint8_t psm, std::uint16_t width,
                                 std::uint16_t height, std::vector<std::uint8_t> data) {
    buffers.push_back({bp, bw, psm, width, height, std::move(data)});
    return *this;
}

Tex1Builder& Tex1Builder::clut(std::uint16_t bp, std::span<const std::uint32_t> colours) {
    // The other sizes have no arrangement here: 16 colours fill 8 x 2 texels and 256 fill 16 x 16,
    // so each byte of data is written exactly once.
    if (colours.size() != 16 && colours.size() != 256) throw std::invalid_argument("a CLUT holds 16 or 256 colours");
    std::uint16_t width = colours.size() == 16 ? 8 : 16;
    std::uint16_t height = colours.size() == 16 ? 2 : 16;
    std::vector<std::uint8_t> data(std::size_t(width) * height * 4);
    for (std::uint32_t i = 0; i < colours.size(); ++i) {
        std::size_t at = clut_entry_byte(i, width);
        for (int k = 0; k < 4; ++k) data[at + k] = static_cast<std::uint8_t>(colours[i] >> (8 * k));
    }
    return buffer(bp, 1, 0, width, height, std::move(data));
}

// Leaves the builder unchanged, so a test can build, alter a public field and build again. The
// header is filled in last, when the counts, offsets and total size are known.
std::vector<std::uint8_t> Tex1Builder::build(Layout* layout) const {
    Layout l;
    // The longer header adds two offsets, at 32 for a paint-variant table and at 36 for the
    // animation table. They stay zero when there is no such table.
    const bool wide = animation_field || !animations.empty();
    std::vector<std::uint8_t> out(wide ? 40 : 32, 0);
    std::memcpy(out.data(), "Tex1", 4);

    l.textures_at = static_cast<std::uint32_t>(out.size());
    // Each texture record takes 40 bytes: tex0, aux, 16 zero bytes and clamp.
    for (const auto& t : textures) {
        put_u64(out, t.tex0);
        put_u64(out, t.aux);
        out.insert(out.end(), 16, 0);
        put_u64(out, t.clamp);
    }
    l.buffers_at = static_cast<std::uint32_t>(out.size());
    std::vector<std::size_t> record_at;
    for (const auto& b : buffers) {
        record_at.push_back(out.size());
        // Placeholder for the data offset, patched below once the position of this buffer's data
        // is known. A buffer record is 12 bytes long.
        put_u32(out, 0);
        put_u16(out, b.bp);
        out.push_back(b.bw);
        out.push_back(b.psm);
        put_u16(out, b.width);
        put_u16(out, b.height);
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        pad16(out);
        l.data_at.push_back(static_cast<std::uint32_t>(out.size()));
        poke_u32(out, record_at[i], static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), buffers[i].data.begin(), buffers[i].data.end());
    }
    if (!animations.empty()) {
        pad16(out);
        l.animation_table_at = static_cast<std::uint32_t>(out.size());
        put_u16(out, static_cast<std::uint16_t>(animations.size()));
        put_u16(out, 0);
        // The first record follows this very field. The size is read before the four bytes are
        // added, hence the + 4: with the table at 400 it is 404 here, and the records start at
        // 408.
        put_u32(out, static_cast<std::uint32_t>(out.size() + 4));
        l.animations_at = static_cast<std::uint32_t>(out.size());
        std::vector<std::size_t> anim_at;
        for (const auto& a : animations) {
            anim_at.push_back(out.size());
            put_u16(out, a.group);
            put_u16(out, a.mode);
            put_u16(out, a.colour_count);
            put_u16(out, static_cast<std::uint16_t>(a.frames.size()));
            // An animation stores the set offset of the first colour it drives, so the buffers
            // must be laid out already. An index without a buffer throws std::out_of_range from
            // at().
            put_u32(out, l.data_at.at(a.buffer) + a.byte_in_buffer);
            put_u32(out, 0);
            out.insert(out.end(), 16, 0);
        }
        for (std::size_t i = 0; i < animations.size(); ++i) {
            const auto& a = animations[i];
            l.frames_at.push_back(static_cast<std::uint32_t>(out.size()));
            // The frame list's offset is at byte 12 of the 32-byte animation record, after four
            // u16 fields and the colour offset.
            poke_u32(out, anim_at[i] + 12, static_cast<std::uint32_t>(out.size()));
            std::vector<std::size_t> frame_at;
            for (const auto& f : a.frames) {
                frame_at.push_back(out.size());
                put_u32(out, std::bit_cast<std::uint32_t>(f.duration));
                put_u32(out, 0);
            }
            l.colours_at.emplace_back();
            for (std::size_t k = 0; k < a.frames.size(); ++k) {
                l.colours_at.back().push_back(static_cast<std::uint32_t>(out.size()));
                poke_u32(out, frame_at[k] + 4, static_cast<std::uint32_t>(out.size()));
                // Every frame gets exactly colour_count words: missing colours become 0 and
                // surplus ones are left out.
                for (std::size_t c = 0; c < a.colour_count; ++c)
                    put_u32(out, c < a.frames[k].colours.size() ? a.frames[k].colours[c] : 0);
            }
        }
        poke_u32(out, 36, l.animation_table_at);
    }
    l.size = static_cast<std::uint32_t>(out.size());
    poke_u32(out, 12, l.size);
    poke_u16(out, 20, static_cast<std::uint16_t>(textures.size()));
    poke_u16(out, 22, static_cast<std::uint16_t>(buffers.size()));
    poke_u32(out, 24, l.textures_at);
    poke_u32(out, 28, l.buffers_at);
    if (layout) *layout = std::move(l);
    return out;
}

void poke_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    torv::put_le16_at(bytes, at, value);
}

void poke_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    torv::put_le32_at(bytes, at, value);
}

// Packs csa into bits 0 to 4, cbp into 5 to 18, cpsm into 19 to 22 and the texture index above
// them, which leaves nine bits for the index. Texture 1 with cbp 64 and zeros elsewhere gives
// 0x00800800.
std::uint32_t paint_entry(std::uint32_t texture, std::uint32_t cbp, std::uint32_t csa, std::uint32_t cpsm) {
    return texture << 23 | (cpsm & 0xFu) << 19 | (cbp & 0x3FFFu) << 5 | (csa & 0x1Fu);
}

// The set must have the 40-byte header, as byte 32 of a shorter one already belongs to the records
// that follow. The table is a count and one offset per variant; each record is a u16 count, two
// zero bytes and its words. With two variants of one word each, the records start 12 and 20 bytes
// into the table.
std::vector<std::uint8_t> with_paint_variants(std::vector<std::uint8_t> set,
                                              const std::vector<std::vector<std::uint32_t>>& variants) {
    while (set.size() % 4 != 0) set.push_back(0);
    const std::size_t table = set.size();
    set.resize(table + 4 + 4 * variants.size(), 0);
    poke_u32(set, table, static_cast<std::uint32_t>(variants.size()));
    for (std::size_t k = 0; k < variants.size(); ++k) {
        // Written before the resize, while the current end of the set is still where this record
        // will start.
        poke_u32(set, table + 4 + 4 * k, static_cast<std::uint32_t>(set.size()));
        const std::size_t record = set.size();
        set.resize(record + 4 + 4 * variants[k].size(), 0);
        poke_u16(set, record, static_cast<std::uint16_t>(variants[k].size()));
        for (std::size_t j = 0; j < variants[k].size(); ++j) poke_u32(set, record + 4 + 4 * j, variants[k][j]);
    }
    poke_u32(set, 32, static_cast<std::uint32_t>(table));
    poke_u32(set, 12, static_cast<std::uint32_t>(set.size()));
    return set;
}

// Red rises as green falls, so each of the first 256 colours is distinct and shows its index: with
// the default alpha, entry 1 is 0x8000FE01.
std::vector<std::uint32_t> ramp_colours(std::uint32_t n, std::uint32_t alpha) {
    std::vector<std::uint32_t> c(n);
    for (std::uint32_t i = 0; i < n; ++i) c[i] = i | (i ^ 0xFF) << 8 | alpha << 24;
    return c;
}

Tex1Builder ramp_t8_set(std::uint64_t clamp) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = torv::kPsmT8;
    f.tw = 4;
    f.th = 4;
    // Must equal the block given to clut() below, or the texture would look for its palette where
    // none was uploaded.
    f.cbp = 64;
    b.texture(f, clamp);
    std::vector<std::uint8_t> texels(256);
    for (std::size_t k = 0; k < texels.size(); ++k) texels[k] = static_cast<std::uint8_t>(k);
    b.buffer(0, 1, torv::kPsmT8, 16, 16, texels);
    b.clut(64, ramp_colours(256));
    return b;
}

// The first frame repeats the palette's own values for entries 4 and 5, so the picture differs
// from the still one only during the second frame.
std::vector<std::uint8_t> animated_t8_set(std::array<std::uint32_t, 2> second) {
    Tex1Builder t;
    Tex0Fields f;
    f.psm = torv::kPsmT8;
    f.tw = 4;
    f.th = 4;
    f.cbp = 512;
    t.texture(f);
    std::vector<std::uint8_t> indices(256);
    for (std::size_t k = 0; k < indices.size(); ++k) indices[k] = static_cast<std::uint8_t>(k);
    t.buffer(0, 1, torv::kPsmT8, 16, 16, indices);
    std::vector<std::uint32_t> colours(256);
    for (std::uint32_t k = 0; k < 256; ++k) colours[k] = 0x80000000u | k;
    t.clut(512, colours);
    Tex1Builder::Animation a;
    // Index 1 is the palette, as the texels were added first.
    a.buffer = 1;
    // Entry 4 is at byte 16 and entry 5 right after it at 20. One animation drives consecutive
    // words, which match consecutive entries only within a strip of 8.
    a.byte_in_buffer = static_cast<std::uint32_t>(clut_entry_byte(4, 16));
    a.colour_count = 2;
    a.frames.push_back({1.0f, {0x80000004u, 0x80000005u}});
    a.frames.push_back({1.0f, {second[0], second[1]}});
    t.animations.push_back(a);
    return t.build();
}

} // namespace kelv::test
