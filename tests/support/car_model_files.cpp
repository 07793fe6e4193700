/*
 * Builds car model files and their blocks as little-endian byte vectors. The block writers start
 * from a zeroed header, set fields at fixed offsets through put32 and putf, then append the
 * variable data, reading the buffer's size just before an append wherever that start has to be
 * stored. The mesh writers gather chunks and node programs in a Vxm1Builder instead; a program
 * draws chunks by index, so the indices must follow the order in which chunks are pushed.
 * car_model_file joins finished blocks, and two_texture_car runs the whole path.
 */
#include "tests/support/car_model_files.h"

#include "engine/base/bytes.h"
#include "engine/gs/gs_memory.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vxm1_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

// Grows the buffer with zeros when the field ends past it, so callers can append by writing at the
// end: a write at 112 into a 112-byte block leaves 116 bytes.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    torv::put_le32_at(b, at, v);
}
void putf(Bytes& b, std::size_t at, float v) { put32(b, at, std::bit_cast<std::uint32_t>(v)); }
// Copies four characters without a terminator, so `magic` must hold at least four.
void put_magic(Bytes& b, const char* magic) {
    if (b.size() < 4) b.resize(4, 0);
    std::memcpy(b.data(), magic, 4);
}
// A record takes 20 bytes, which is why vxci_block puts the front one at 20 and the rear one at
// 40.
void put_brake(Bytes& b, std::size_t at, const StoredBrake& r) {
    put32(b, at, static_cast<std::uint32_t>(r.caliper));
    put32(b, at + 4, static_cast<std::uint32_t>(r.disc));
    putf(b, at + 8, r.radius);
    putf(b, at + 12, r.offset);
    putf(b, at + 16, r.degrees);
}

} // namespace

// The size must be at least 96: `at` is taken before the writes at 88 and 92, and a shorter block
// would grow under it. With the default 112 and two sparks, the entries lie at 112 and 128 and the
// block ends at 144.
Bytes vxci_block(const CarInfoSpec& spec) {
    Bytes b(spec.size, 0);
    put_magic(b, "VXCI");
    put_brake(b, 20, spec.front);
    put_brake(b, 40, spec.rear);
    const auto at = static_cast<std::uint32_t>(b.size());
    // The overrides change just this header pair; the entries still go to `at`, so a test can
    // state a count or offset that disagrees with the data.
    put32(b, 88, spec.spark_count.value_or(static_cast<std::uint32_t>(spec.sparks.size())));
    put32(b, 92, spec.spark_offset.value_or(at));
    for (std::size_t i = 0; i < spec.sparks.size(); ++i) {
        const std::size_t e = at + 16 * i;
        for (int k = 0; k < 3; ++k) putf(b, e + 4 * static_cast<std::size_t>(k), spec.sparks[i][static_cast<std::size_t>(k)]);
        // The fourth word completes the 16-byte entry; its non-zero pattern shows up if a reader
        // takes it for a coordinate.
        put32(b, e + 12, 0xDEADBEEFu);
    }
    return b;
}

Bytes vxtr_block(std::uint32_t tread_count, std::uint32_t flags, float exponent, const Bytes& texture_set) {
    Bytes b(32, 0);
    put_magic(b, "VXTR");
    put32(b, 16, tread_count);
    put32(b, 20, flags);
    putf(b, 24, exponent);
    if (!texture_set.empty()) {
        put32(b, 28, 32);
        b.insert(b.end(), texture_set.begin(), texture_set.end());
    }
    return b;
}

Bytes vxtw_file(const Bytes& vxm1, std::uint32_t header) {
    Bytes b(32, 0);
    put_magic(b, "VXTW");
    put32(b, 16, header);
    put32(b, 28, 32);
    b.insert(b.end(), vxm1.begin(), vxm1.end());
    // Written last because it holds the full length: a 100-byte model gives 132.
    put32(b, 12, static_cast<std::uint32_t>(b.size()));
    return b;
}

Bytes car_model_file(const Bytes& info, const Bytes& model, const Bytes& tyre, const Bytes& wheel, bool end_word,
                     CarModelLayout* layout) {
    Bytes b(64, 0);
    CarModelLayout l;
    // Pads before a block, not after it, so the file's end stays unaligned. A 100-byte info block
    // runs from 64 to 164 and the model then starts at 176. An empty block gets the same offset as
    // the block after it, not 0.
    auto append = [&](const Bytes& block, std::uint32_t& at) {
        while (b.size() % 16) b.push_back(0);
        at = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), block.begin(), block.end());
    };
    append(info, l.info);
    append(model, l.model);
    append(tyre, l.tyre);
    append(wheel, l.wheel);
    l.end = static_cast<std::uint32_t>(b.size());
    put32(b, 4, l.info);
    put32(b, 8, l.model);
    put32(b, 12, l.tyre);
    put32(b, 16, l.wheel);
    // The layout keeps the true end even when the header's word is left 0.
    put32(b, 20, end_word ? l.end : 0);
    if (layout) *layout = l;
    return b;
}

// Strip i becomes chunk i, and the draw index is cast to one byte, so at most 256 strips can be
// told apart.
Bytes strip_model(const std::vector<StripMesh>& strips, const Bytes& texture_set) {
    Vxm1Builder b;
    NodeProgram program;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        PacketSpec s;
        s.prim = kPrimStrip | kPrimTme;
        s.positions = strips[i].positions;
        s.uvs = strips[i].uvs;
        // Texture coordinates and normals need one entry per position, so both are sized from the
        // positions.
        if (s.uvs.empty()) s.uvs.assign(s.positions.size(), {0, 0});
        s.normals.assign(s.positions.size(), {1, 0, 0});
        Vxm1Builder::Chunk c;
        c.flags = 1;
        // The packet's texture number counts from 1 when there is a set, so picture 0 is stored as
        // 1; without a set it is 0.
        c.packets.push_back({vxm1_packet(s), static_cast<std::uint16_t>(texture_set.empty() ? 0 : 1 + strips[i].texture), {}});
        b.chunks.push_back(std::move(c));
        program.draw(static_cast<std::uint8_t>(i));
    }
    b.node(program.end());
    if (!texture_set.empty()) {
        b.texture_sets = {texture_set};
        b.base_list = {0};
    }
    return b.build();
}

// The header is 20 bytes, an eight-byte tag and three floats, and the rim's own bytes follow
// unaligned to 16.
Bytes shaped_rim(const Bytes& rim, float depth, float dish, float lip) {
    Bytes b = {'V', 'X', '3', 'R', 'I', 'M', '1', 0};
    putf(b, 8, depth);
    putf(b, 12, dish);
    putf(b, 16, lip);
    b.insert(b.end(), rim.begin(), rim.end());
    return b;
}

// Sections follow the 40-byte header in the order discs (16 bytes each), calipers (32 each),
// texture set. Two discs and two calipers without a tail put them at 40, 72 and 136.
Bytes vxbr_file(const BrakeFileSpec& spec) {
    Bytes b(40, 0);
    put_magic(b, "VXBR");
    put32(b, 20, static_cast<std::uint32_t>(spec.disc_base));
    put32(b, 24, static_cast<std::uint32_t>(spec.caliper_base));
    put32(b, 28, static_cast<std::uint32_t>(spec.glow));
    put32(b, 32, 40);
    for (std::size_t i = 0; i < spec.discs.size(); ++i) {
        Bytes entry(16, 0);
        put32(entry, 0, spec.discs[i]);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    b.resize(b.size() + spec.disc_tail, 0);
    // Taken after the tail is added, so the caliper offset stays right for any `disc_tail`.
    put32(b, 36, static_cast<std::uint32_t>(b.size()));
    for (const auto& c : spec.calipers) {
        Bytes entry(32, 0);
        for (int k = 0; k < 4; ++k) putf(entry, 4 * static_cast<std::size_t>(k), c[static_cast<std::size_t>(k)]);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    // With an empty texture set this offset equals the file's length.
    put32(b, 16, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), spec.texture_set.begin(), spec.texture_set.end());
    return b;
}

Bytes plain_texture_set(std::uint32_t count) {
    std::vector<SetPicture> pictures;
    for (std::uint32_t i = 0; i < count; ++i) {
        SetPicture p;
        // Picture 0 is 0x80002010 and picture 1 is 0x80002020. The low byte has room for 15
        // pictures; from the sixteenth on, the value carries into the next byte.
        p.texels.assign(16, 0x80000000u | (0x10u * (i + 1)) | (0x20u << 8));
        pictures.push_back(p);
    }
    return ct32_set(pictures);
}

Bytes painted_texture_set(const std::vector<std::uint32_t>& colours, std::uint16_t body) {
    constexpr std::uint32_t kClut = 512;
    Tex1Builder b;
    b.animation_field = true;
    for (std::uint16_t i = 0; i < 2; ++i) {
        Tex0Fields f;
        f.psm = torv::kPsmT4;
        f.tw = 3;
        f.th = 3;
        f.tbp0 = 8u * i;
        f.cbp = kClut;
        // Both textures share one colour table; this field alone picks the row, 1 for the body and
        // 0 for the other.
        f.csa = i == body ? 1 : 0;
        b.texture(f);
        std::vector<std::uint8_t> nibbles(32);
        // Each byte packs two neighbouring texels, the left one in the low half. Texture 0 starts
        // with 0x10 and texture 1 with 0x21, so the two differ by one shade step.
        for (std::size_t k = 0; k < nibbles.size(); ++k)
            nibbles[k] = static_cast<std::uint8_t>((2 * k + i) % 16 | ((2 * k + 1 + i) % 16) << 4);
        b.buffer(static_cast<std::uint16_t>(8 * i), 1, torv::kPsmT4, 8, 8, std::move(nibbles));
    }
    std::vector<std::uint32_t> table(256, 0x80000000u);
    // Scales each colour channel by (j + 1) / 16 and keeps the top byte at 0x80: a channel of 0xFF
    // becomes 15 at j = 0 and 255 at j = 15.
    const auto shade = [](std::uint32_t colour, std::uint32_t j) {
        std::uint32_t out = 0x80000000u;
        for (int c = 0; c < 3; ++c) out |= (((colour >> (8 * c)) & 0xFFu) * (j + 1) / 16) << (8 * c);
        return out;
    };
    for (std::uint32_t j = 0; j < 16; ++j) table[j] = shade(0xFFFFFF, j);
    std::vector<std::vector<std::uint32_t>> variants;
    // The 256 entries make 16 rows and row 0 is the grey one, so colours past the fifteenth are
    // dropped.
    for (std::size_t k = 0; k < colours.size() && k < 15; ++k) {
        for (std::uint32_t j = 0; j < 16; ++j) table[16 * (k + 1) + j] = shade(colours[k], j);
        // Variant 0 needs no entry because the stored body texture already uses row 1. Variant 2
        // points it at row 3, table entries 48 to 63.
        variants.push_back(k == 0 ? std::vector<std::uint32_t>{}
                                  : std::vector<std::uint32_t>{paint_entry(body, kClut, static_cast<std::uint32_t>(k + 1))});
    }
    b.clut(kClut, table);
    return with_paint_variants(b.build(), variants);
}

Bytes two_texture_car(const Bytes& texture_set) {
    const std::vector<StripMesh> strips = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}}, 0},
        {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 0}, {0.5f, 0}, {0, 0.5f}}, 1},
    };
    const Bytes rim = vxtw_file(strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}}));
    return car_model_file(vxci_block({}), strip_model(strips, texture_set), vxtr_block(0, 0, 8.0f), rim);
}

namespace {

// Builds the same chunk as the loop body of strip_model, so a change to one belongs in the other
// too.
Vxm1Builder::Chunk strip_chunk(const StripMesh& strip, bool textured) {
    PacketSpec s;
    s.prim = kPrimStrip | kPrimTme;
    s.positions = strip.positions;
    s.uvs = strip.uvs;
    if (s.uvs.empty()) s.uvs.assign(s.positions.size(), {0, 0});
    s.normals.assign(s.positions.size(), {1, 0, 0});
    Vxm1Builder::Chunk c;
    c.flags = 1;
    c.packets.push_back({vxm1_packet(s), static_cast<std::uint16_t>(textured ? 1 + strip.texture : 0), {}});
    return c;
}

} // namespace

Bytes node_model(const std::vector<std::vector<StripMesh>>& nodes, const Bytes& texture_set) {
    Vxm1Builder b;
    for (const std::vector<StripMesh>& strips : nodes) {
        NodeProgram program;
        for (const StripMesh& strip : strips) {
            // Chunks are numbered across all nodes, so the index is read before the push: after a
            // node of two strips, the next node starts at chunk 2.
            program.draw(static_cast<std::uint8_t>(b.chunks.size()));
            b.chunks.push_back(strip_chunk(strip, !texture_set.empty()));
        }
        b.node(program.end());
    }
    if (!texture_set.empty()) {
        b.texture_sets = {texture_set};
        b.base_list = {0};
    }
    return b.build();
}

Bytes level_model(const std::vector<StripMesh>& levels, const Bytes& texture_set) {
    std::vector<std::vector<StripMesh>> each;
    for (const StripMesh& level : levels) each.push_back({level});
    return level_model(each, texture_set);
}

Bytes level_model(const std::vector<std::vector<StripMesh>>& levels, const Bytes& texture_set) {
    Vxm1Builder b;
    NodeProgram program;
    const std::uint32_t sw = program.at();
    program.lod(static_cast<std::uint8_t>(levels.size()));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Slot i of the switch's branch table lies at sw + 18 + 2i, so level 2 uses sw + 22. It
        // must be aimed before the level's draws are added, or the branch would land behind them.
        program.aim(sw + 18 + 2 * static_cast<std::uint32_t>(i), program.at());
        for (const StripMesh& strip : levels[i]) {
            const std::size_t chunk = b.chunks.size();
            // The short draw command holds a one-byte index; chunk 256 and later need the 16-bit
            // form.
            if (chunk < 256)
                program.draw(static_cast<std::uint8_t>(chunk));
            else
                program.draw16(static_cast<std::uint16_t>(chunk));
            b.chunks.push_back(strip_chunk(strip, !texture_set.empty()));
        }
        // Ends each branch by itself, so a level does not run on into the next one's draws; an
        // empty level is just this end.
        program.end();
    }
    b.node(program);
    if (!texture_set.empty()) {
        b.texture_sets = {texture_set};
        b.base_list = {0};
    }
    return b.build();
}

BrakeFileSpec five_picture_brakes() {
    BrakeFileSpec s;
    // The bases follow from the counts: adding a disc means moving the caliper base and the glow
    // and adding a picture.
    s.caliper_base = 2;
    s.glow = 4;
    s.discs = {1, 0};
    s.calipers = {{0.2f, 0.3f, 0.6f, 0.1f}, {0.1f, 0.1f, 0.5f, 0}};
    s.texture_set = plain_texture_set(5);
    return s;
}

} // namespace kelv::test
