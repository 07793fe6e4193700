/*
 * Lays out a whole model container in one forward pass over a growing byte vector. Callers fill
 * the builder's public lists, assembling node programs with the chained opcode methods, and then
 * call `build`. Each offset table is first written as zeros and patched once the position of its
 * item is known. Sections that hold container offsets come after the things they refer to: texture
 * lists after the texture sets, animators after the node programs. The optional layout reports
 * where everything landed, so that a test can find and alter single bytes.
 */
#include "tests/support/vxm1_builder.h"

#include "engine/base/bytes.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace kelv::test {

namespace {

// Pads with zeros up to the next multiple of n and adds nothing when the size already is one; n
// must not be 0.
void align(std::vector<std::uint8_t>& out, std::size_t n) {
    while (out.size() % n != 0) out.push_back(0);
}

void set16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) { torv::put_le16_at(out, at, v); }

void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { torv::put_le32_at(out, at, v); }

std::uint32_t here(const std::vector<std::uint8_t>& out) { return static_cast<std::uint32_t>(out.size()); }

// A material is 18 words (72 bytes) and 8 zero bytes, 80 in all, so records written from a 16-byte
// boundary stay on one.
void put_words(std::vector<std::uint8_t>& out, const Vxm1Builder::Words& words) {
    for (std::uint32_t w : words) torv::put_u32(out, w);
    for (int i = 0; i < 8; ++i) out.push_back(0);
}

} // namespace

NodeProgram& NodeProgram::op(std::uint8_t code) { return u8(code); }
NodeProgram& NodeProgram::u8(std::uint8_t value) {
    bytes.push_back(value);
    return *this;
}
NodeProgram& NodeProgram::u16(std::uint16_t value) {
    torv::put_u16(bytes, value);
    return *this;
}
NodeProgram& NodeProgram::i16(std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); }
NodeProgram& NodeProgram::u32(std::uint32_t value) {
    torv::put_u32(bytes, value);
    return *this;
}
NodeProgram& NodeProgram::f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }

// With the opcode at p, the selector is at p + 1, the count at p + 3 and entry k at p + 4 + 2k.
// Those are the positions to hand to `aim`.
NodeProgram& NodeProgram::switch_on(std::uint16_t selector, std::uint8_t n) {
    op(0x06).u16(selector).u8(n);
    for (int i = 0; i < n; ++i) i16(0);
    return *this;
}

// With the opcode at p, 16 zero bytes follow, the count is at p + 17 and entry k at p + 18 + 2k.
NodeProgram& NodeProgram::lod(std::uint8_t n) {
    op(0x07);
    for (int i = 0; i < 16; ++i) u8(0);
    u8(n);
    for (int i = 0; i < n; ++i) i16(0);
    return *this;
}

// The stored distance is signed and counts from the entry itself, not from the end of the
// instruction: entry 4 and target 6 store 2, entry 20 and target 10 store -10. The entry must
// already be emitted, because its two bytes are overwritten in place.
NodeProgram& NodeProgram::aim(std::uint32_t entry, std::uint32_t target) {
    set16(bytes, entry, static_cast<std::uint16_t>(static_cast<std::int32_t>(target) - static_cast<std::int32_t>(entry)));
    return *this;
}

// The distance counts from the operand byte, one past the opcode: a jump at 10 to target 20 stores
// 9. Only the low 8 bits are kept, so the distance has to lie in -128..127, and the jump must
// already be in the program.
NodeProgram& NodeProgram::aim8(std::uint32_t jump, std::uint32_t target) {
    bytes[jump + 1] = static_cast<std::uint8_t>(static_cast<std::int32_t>(target) - static_cast<std::int32_t>(jump + 1));
    return *this;
}

// `count` is written as given and not summed from the groups, so a test can make the two disagree.
// A group takes 8 bytes plus 40 for each vertex.
std::vector<std::uint8_t> Vxm1Builder::skin_block(std::uint16_t count, std::uint16_t place, const std::vector<SkinGroup>& groups) {
    std::vector<std::uint8_t> out;
    torv::put_u16(out, count);
    torv::put_u16(out, place);
    for (const SkinGroup& g : groups) {
        // The count shares its word with the flag: 3 vertices with `more` set give 0x8003. A group
        // therefore has room for at most 32,767 vertices.
        torv::put_u16(out, static_cast<std::uint16_t>(g.vertices.size() | (g.more ? 0x8000u : 0u)));
        torv::put_u16(out, g.kind);
        torv::put_u32(out, g.group);
        for (const SkinVertex& v : g.vertices) {
            for (float f : v.position) torv::put_u32(out, std::bit_cast<std::uint32_t>(f));
            for (float f : v.normal) torv::put_u32(out, std::bit_cast<std::uint32_t>(f));
            for (std::uint32_t w : v.weights) torv::put_u32(out, w);
        }
    }
    return out;
}

Vxm1Builder& Vxm1Builder::node(NodeProgram program) {
    nodes.push_back(std::move(program));
    return *this;
}

// Flags and both values stay 0 here; a test that needs them pushes a Chunk onto `chunks` itself.
Vxm1Builder& Vxm1Builder::chunk(std::vector<std::uint8_t> vif, std::uint16_t code) {
    Chunk c;
    c.packets.push_back({std::move(vif), code, {}});
    chunks.push_back(std::move(c));
    return *this;
}

// Leaves the builder unchanged, so it can be called again after an edit. If a bad index or list
// length throws, `layout` is not touched.
std::vector<std::uint8_t> Vxm1Builder::build(Layout* layout) const {
    Layout l;
    // The header's 0x44 bytes are padded to 0x50, where the node table starts. Header offsets of
    // optional sections stay 0 unless the section is written.
    std::vector<std::uint8_t> out(0x44, 0);
    out[0] = 'V';
    out[1] = 'X';
    out[2] = 'M';
    out[3] = '1';
    set16(out, 0x10, static_cast<std::uint16_t>(nodes.size()));
    set16(out, 0x12, static_cast<std::uint16_t>(chunks.size()));
    set16(out, 0x14, static_cast<std::uint16_t>(materials.size()));
    set16(out, 0x16, static_cast<std::uint16_t>(base_list.size()));
    set16(out, 0x18, static_cast<std::uint16_t>(variants.size()));
    set16(out, 0x1A, static_cast<std::uint16_t>(material_sets.size()));
    align(out, 16);

    l.node_table = here(out);
    for (std::size_t i = 0; i < nodes.size(); ++i) torv::put_u32(out, 0);
    align(out, 16);
    if (!node_floats.empty()) {
        set32(out, 0x30, here(out));
        // One row of four floats for each node, whatever the length of `node_floats`: missing rows
        // become zeros and surplus rows are ignored.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (float f : i < node_floats.size() ? node_floats[i] : std::array<float, 4>{})
                torv::put_u32(out, std::bit_cast<std::uint32_t>(f));
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        l.node_at.push_back(here(out));
        set32(out, l.node_table + 4 * i, here(out));
        // Programs are packed without padding between them, so a node may start at an odd offset.
        out.insert(out.end(), nodes[i].bytes.begin(), nodes[i].bytes.end());
    }
    align(out, 16);

    l.chunk_table = here(out);
    for (std::size_t i = 0; i < chunks.size(); ++i) torv::put_u32(out, 0);
    align(out, 16);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        const std::uint32_t g = here(out);
        l.chunk_at.push_back(g);
        set32(out, l.chunk_table + 4 * i, g);
        out.resize(out.size() + 8, 0);
        torv::put_u16(out, c.flags);
        torv::put_u16(out, static_cast<std::uint16_t>(c.packets.size()));
        torv::put_u16(out, c.value_a);
        torv::put_u16(out, c.value_b);
        // The chunk header is 16 bytes (8 zeros and four 16-bit fields), so the packet entries
        // start at g + 16.
        const std::uint32_t entries = here(out);
        out.resize(out.size() + 8 * c.packets.size(), 0);
        align(out, 16);
        l.packet_at.emplace_back();
        for (std::size_t k = 0; k < c.packets.size(); ++k) {
            const Packet& p = c.packets[k];
            const std::uint32_t at = here(out);
            l.packet_at.back().push_back(at);
            out.insert(out.end(), p.vif.begin(), p.vif.end());
            align(out, 16);
            // Packet offsets count from the chunk's start and sizes are in quadwords, padding
            // included. In a chunk of one 20-byte packet, the entry fills g + 16 to g + 24, the
            // packet starts at g + 32, and the entry holds offset 32 and size 2.
            set32(out, entries + 8 * k, at - g);
            set16(out, entries + 8 * k + 4, static_cast<std::uint16_t>((here(out) - at) / 16));
            set16(out, entries + 8 * k + 6, p.code);
            // Written after the size was taken, so these bytes are not counted in it; they begin
            // right where the padded packet ends.
            out.insert(out.end(), p.after.begin(), p.after.end());
            align(out, 16);
        }
    }

    if (!materials.empty()) {
        l.material_table = here(out);
        set32(out, 0x28, l.material_table);
        for (const Words& m : materials) put_words(out, m);
    }
    if (!material_sets.empty()) {
        l.set_table = here(out);
        set32(out, 0x38, l.set_table);
        for (std::size_t i = 0; i < material_sets.size(); ++i) torv::put_u32(out, 0);
        for (std::size_t i = 0; i < material_sets.size(); ++i) {
            // An empty set keeps offset 0 in the table.
            if (material_sets[i].empty()) continue;
            set32(out, l.set_table + 4 * i, here(out));
            for (const Words& m : material_sets[i]) put_words(out, m);
        }
    }

    for (const auto& blob : texture_sets) {
        align(out, 16);
        l.texture_set_at.push_back(here(out));
        out.insert(out.end(), blob.begin(), blob.end());
        // One byte makes the next alignment move on, so an empty blob does not share its offset
        // with the blob after it.
        if (blob.empty()) out.push_back(0);
    }
    align(out, 16);
    // Turns set indices into container offsets, which is why the blobs come first. A negative
    // index gives 0, and one past the last set throws from `at`.
    auto put_list = [&](const std::vector<std::int32_t>& list) {
        for (std::int32_t i : list) torv::put_u32(out, i < 0 ? 0 : l.texture_set_at.at(static_cast<std::size_t>(i)));
    };
    l.base_list = here(out);
    set32(out, 0x2C, l.base_list);
    put_list(base_list);
    if (!variants.empty()) {
        l.variant_table = here(out);
        set32(out, 0x34, l.variant_table);
        for (std::size_t i = 0; i < variants.size(); ++i) torv::put_u32(out, 0);
        for (std::size_t i = 0; i < variants.size(); ++i) {
            // The header holds a single list length, taken from `base_list`, so a variant of
            // another length could not be described.
            if (variants[i].size() != base_list.size()) throw std::invalid_argument("variant list length");
            set32(out, l.variant_table + 4 * i, here(out));
            put_list(variants[i]);
        }
    }

    if (!animators.empty()) {
        l.animator_table = here(out);
        set32(out, 0x3C, l.animator_table);
        // The animator count stands at the head of its own table and not in the header, so the
        // offsets start 4 bytes in.
        torv::put_u32(out, static_cast<std::uint32_t>(animators.size()));
        for (std::size_t i = 0; i < animators.size(); ++i) torv::put_u32(out, 0);
        for (std::size_t i = 0; i < animators.size(); ++i) {
            const Animator& a = animators[i];
            l.animator_at.push_back(here(out));
            set32(out, l.animator_table + 4 + 4 * i, here(out));
            torv::put_u16(out, static_cast<std::uint16_t>(a.kind));
            torv::put_u16(out, static_cast<std::uint16_t>(a.targets.size()));
            torv::put_u32(out, std::bit_cast<std::uint32_t>(a.rate));
            // Kind 5 has two extra 16-bit fields before `start`, so its targets begin at byte 20
            // of the record instead of 16.
            if (a.kind == 5) {
                torv::put_u16(out, a.first);
                torv::put_u16(out, a.end);
                torv::put_u32(out, std::bit_cast<std::uint32_t>(a.start));
            } else {
                torv::put_u32(out, std::bit_cast<std::uint32_t>(a.start));
            }
            torv::put_u32(out, 0);
            for (const Target& t : a.targets)
                torv::put_u32(out, t.node == kAbsolute ? t.offset : l.node_at.at(t.node) + t.offset);
        }
    }

    align(out, 16);
    if (!matrices.empty()) {
        l.matrix_table = here(out);
        set32(out, 0x40, l.matrix_table);
        for (const auto& m : matrices)
            for (float f : m) torv::put_u32(out, std::bit_cast<std::uint32_t>(f));
    }
    set32(out, 0x20, l.node_table);
    set32(out, 0x24, l.chunk_table);
    l.size = here(out);
    if (layout) *layout = std::move(l);
    return out;
}

} // namespace kelv::test
