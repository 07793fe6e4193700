/*
 * Assembles MDLS model sets in a byte vector that starts as a 128-byte header and grows at its
 * end. A table or record is appended at a 16-byte boundary, and the offset it got is then written,
 * with the count, at fixed places in the header. Whatever a table points to has to be appended
 * before it: names before bones and symbols, shapes before the shape table. finish() returns a
 * copy stamped with its size, and the with_ functions extend such a finished set and stamp the
 * size again, so they can be chained.
 */
#include "tests/support/mdls_builder.h"

#include "engine/base/bytes.h"
#include "tests/support/vif_writer.h"

#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

void add_f32(std::vector<std::uint8_t>& out, float v) { torv::put_u32(out, std::bit_cast<std::uint32_t>(v)); }

// Rounds the length up with zero bytes: 130 becomes 144, and 144 stays.
void align16(std::vector<std::uint8_t>& bytes) { bytes.resize((bytes.size() + 15) & ~std::size_t{15}); }

// Each name with its NUL at a 16-byte boundary; their offsets.
std::vector<std::uint32_t> append_names(std::vector<std::uint8_t>& bytes, const std::vector<std::string>& names) {
    std::vector<std::uint32_t> at;
    for (const std::string& name : names) {
        // Aligning first makes the recorded offset the place of the name's first byte. From 128
        // bytes, "ab" and "c" land at 128 and 144.
        align16(bytes);
        at.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
    }
    // with_symbols() and with_bones() start their table at the resulting size, so the end must be
    // aligned even when there are no names.
    align16(bytes);
    return at;
}

std::vector<std::uint8_t> words32(std::initializer_list<std::uint32_t> ws) {
    std::vector<std::uint8_t> b;
    for (auto w : ws) torv::put_u32(b, w);
    return b;
}

} // namespace

MdlsSet::MdlsSet() : bytes_(128, 0) { std::memcpy(bytes_.data(), "MDLS", 4); }

// A write past the end grows the set with zeros, here and in the wider versions below, and so also
// moves the place of the next append.
void MdlsSet::put_u8(std::uint64_t at, std::uint8_t value) {
    if (bytes_.size() < at + 1) bytes_.resize(at + 1);
    bytes_[at] = value;
}
void MdlsSet::put_u16(std::uint64_t at, std::uint16_t value) {
    if (bytes_.size() < at + 2) bytes_.resize(at + 2);
    torv::put_le16_at(bytes_, at, value);
}
void MdlsSet::put_u32(std::uint64_t at, std::uint32_t value) {
    if (bytes_.size() < at + 4) bytes_.resize(at + 4);
    torv::put_le32_at(bytes_, at, value);
}
void MdlsSet::put_f32(std::uint64_t at, float value) { put_u32(at, std::bit_cast<std::uint32_t>(value)); }

// The offset counts from the start of the set. Growth may move the storage, so pointers into
// bytes() do not survive this call; offsets do. Empty input still pads and returns the aligned
// end.
std::uint32_t MdlsSet::append(const std::vector<std::uint8_t>& bytes) {
    bytes_.resize((bytes_.size() + 15) & ~std::size_t{15});
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
}

std::uint32_t MdlsSet::append_text(const char* text) {
    std::vector<std::uint8_t> b(text, text + std::strlen(text) + 1);
    return append(b);
}

// Each record takes 80 bytes: 64 of matrix, the slot, the name offset and eight zeros. The name is
// an offset already in the set, such as append_text() returns; with_bones() takes the text itself.
void MdlsSet::bones(const std::vector<BoneRecord>& records) {
    std::vector<std::uint8_t> table;
    for (const BoneRecord& r : records) {
        for (float f : r.matrix) add_f32(table, f);
        torv::put_u32(table, r.slot);
        torv::put_u32(table, r.name);
        torv::put_u32(table, 0);
        torv::put_u32(table, 0);
    }
    const std::uint32_t at = append(table);
    put_u16(46, static_cast<std::uint16_t>(records.size()));
    put_u32(72, at);
}

void MdlsSet::symbols(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records) {
    std::vector<std::uint8_t> table;
    for (const auto& [name, value] : records) {
        torv::put_u32(table, name);
        torv::put_u32(table, value);
    }
    const std::uint32_t at = append(table);
    put_u16(42, static_cast<std::uint16_t>(records.size()));
    put_u32(88, at);
}

// The record is a 16-byte head, one 8-byte entry per block, zeros up to a 16-byte boundary, then
// the data. Entry offsets count from the record's start, not the set's. With two blocks of 20
// bytes and one quadword each, the first data lies at 32; its 16 + 20 bytes are padded to 48, so
// the second lies at 80.
std::uint32_t MdlsSet::skinned_shape(std::uint16_t flags, const std::vector<std::vector<std::uint8_t>>& blocks,
                                     std::uint16_t packet_quadwords) {
    std::vector<std::uint8_t> record(16, 0);
    // Flags and block count are stored low byte first, at 8 and 10, the same places that shape()
    // uses.
    record[8] = static_cast<std::uint8_t>(flags);
    record[9] = static_cast<std::uint8_t>(flags >> 8);
    record[10] = static_cast<std::uint8_t>(blocks.size());
    record[11] = static_cast<std::uint8_t>(blocks.size() >> 8);
    const std::uint64_t head = 16 + 8 * blocks.size();
    std::uint64_t data = (head + 15) & ~std::uint64_t{15};
    std::vector<std::uint8_t> body;
    for (const auto& block : blocks) {
        torv::put_u32(record, static_cast<std::uint32_t>(data));
        // The entry counts the packet's quadwords alone. The block begins where they end, and
        // neither it nor its padding is included.
        torv::put_u16(record, packet_quadwords);
        torv::put_u16(record, 0);
        std::vector<std::uint8_t> chunk(16u * packet_quadwords, 0);
        chunk.insert(chunk.end(), block.begin(), block.end());
        while (chunk.size() % 16) chunk.push_back(0);
        body.insert(body.end(), chunk.begin(), chunk.end());
        data += chunk.size();
    }
    // Fills the gap between the entries and the first data. One block ends its entry at 24 while
    // its data offset says 32; without the fill the offsets would point eight bytes too far.
    record.resize((head + 15) & ~std::uint64_t{15}, 0);
    record.insert(record.end(), body.begin(), body.end());
    return append(record);
}

// Lays the record out as skinned_shape() does, but with a scale at byte 4, real packet data and a
// material reference in each entry.
std::uint32_t MdlsSet::shape(std::uint16_t flags, float scale, const std::vector<Packet>& packets) {
    std::vector<std::uint8_t> record(4, 0);
    add_f32(record, scale);
    torv::put_u16(record, flags);
    torv::put_u16(record, static_cast<std::uint16_t>(packets.size()));
    // These two values fill bytes 12 to 15, so that the entries begin at 16.
    torv::put_u16(record, 0x1111);
    torv::put_u16(record, 0x2222);
    const std::uint64_t head = (16 + 8 * packets.size() + 15) & ~std::uint64_t{15};
    std::uint64_t data = head;
    std::vector<std::uint8_t> body;
    for (const Packet& p : packets) {
        torv::put_u32(record, static_cast<std::uint32_t>(data));
        // The division drops a remainder, which is why the packet data must be a multiple of 16:
        // 40 bytes would count as 2 quadwords, and the `after` bytes would start 8 bytes beyond
        // the counted end.
        torv::put_u16(record, static_cast<std::uint16_t>(p.vif.size() / 16));
        torv::put_u16(record, p.material);
        std::vector<std::uint8_t> chunk = p.vif;
        chunk.insert(chunk.end(), p.after.begin(), p.after.end());
        while (chunk.size() % 16) chunk.push_back(0);
        body.insert(body.end(), chunk.begin(), chunk.end());
        data += chunk.size();
    }
    record.resize(head, 0);
    record.insert(record.end(), body.begin(), body.end());
    return append(record);
}

// Each record takes 40 bytes: eight zeros, the sphere's radius and centre, the program's offset at
// 24 and twelve bytes of 0xEE. Model 2 gets radius 3 at (2, 4, 6).
void MdlsSet::models(const std::vector<std::vector<std::uint8_t>>& programs) {
    std::vector<std::uint32_t> offsets;
    // The programs go in before the table is built, because the records need their offsets and
    // must lie next to each other. Offset 0 is free to mean no program, since the header occupies
    // that place.
    for (const auto& p : programs) offsets.push_back(p.empty() ? 0 : append(p));
    std::vector<std::uint8_t> table;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        table.resize(table.size() + 8, 0);
        add_f32(table, float(i + 1));
        add_f32(table, float(i));
        add_f32(table, float(2 * i));
        add_f32(table, float(3 * i));
        torv::put_u32(table, offsets[i]);
        table.resize(table.size() + 12, 0xEE);
    }
    const std::uint32_t at = append(table);
    put_u16(22, static_cast<std::uint16_t>(programs.size()));
    put_u32(56, at);
}

// Each record takes 80 bytes: 64 zeros, the float and twelve more zeros.
void MdlsSet::materials(const std::vector<float>& byte64) {
    std::vector<std::uint8_t> table;
    for (float f : byte64) {
        table.resize(table.size() + 64, 0);
        add_f32(table, f);
        table.resize(table.size() + 12, 0);
    }
    const std::uint32_t at = append(table);
    put_u16(26, static_cast<std::uint16_t>(byte64.size()));
    put_u32(64, at);
}

// The entries are set offsets as shape() and skinned_shape() return them, and their order here
// fixes each shape's index.
void MdlsSet::shape_table(const std::vector<std::uint32_t>& shapes) {
    std::vector<std::uint8_t> table;
    for (std::uint32_t s : shapes) torv::put_u32(table, s);
    const std::uint32_t at = append(table);
    put_u16(24, static_cast<std::uint16_t>(shapes.size()));
    put_u32(60, at);
}

// Only the copy gets the size, so the set can be extended and finished again.
std::vector<std::uint8_t> MdlsSet::finish() const {
    std::vector<std::uint8_t> out = bytes_;
    const auto size = static_cast<std::uint32_t>(out.size());
    torv::put_le32_at(out, 16, size);
    return out;
}

// A block has a 6-byte head, then for each group 6 bytes and its vertices, 13 bytes each with
// normals or 10 without. No padding is added here; the shape writer does that. The counts are
// written as given, not derived from the groups, so the caller must keep them in step.
std::vector<std::uint8_t> packed_skin_block(float scale, std::uint8_t count, std::uint8_t normals,
                                            const std::vector<PackedGroup>& groups) {
    std::vector<std::uint8_t> out;
    add_f32(out, scale);
    out.push_back(count);
    out.push_back(normals);
    for (const PackedGroup& g : groups) {
        out.push_back(g.head);
        out.push_back(0);
        out.insert(out.end(), g.slots.begin(), g.slots.end());
        for (const PackedVertex& v : g.vertices) {
            for (std::int16_t p : v.position) torv::put_u16(out, static_cast<std::uint16_t>(p));
            // Any nonzero value turns the normals on for all vertices of the block, while the
            // value itself is stored in the head.
            if (normals != 0)
                for (std::int8_t n : v.normal) out.push_back(static_cast<std::uint8_t>(n));
            for (std::int8_t w : v.weights) out.push_back(static_cast<std::uint8_t>(w));
        }
    }
    return out;
}

// A block has a 4-byte head, then 8 bytes per group and 40 per vertex. Normals are written
// whatever the flags say, and the count is not checked against the groups.
std::vector<std::uint8_t> plain_skin_block(std::uint16_t count, std::uint16_t flags,
                                           const std::vector<PlainGroup>& groups) {
    std::vector<std::uint8_t> out;
    torv::put_u16(out, count);
    torv::put_u16(out, flags);
    for (const PlainGroup& g : groups) {
        torv::put_u16(out, g.head);
        torv::put_u16(out, 0);
        out.insert(out.end(), g.slots.begin(), g.slots.end());
        for (const PlainVertex& v : g.vertices) {
            for (float f : v.position) add_f32(out, f);
            for (float f : v.normal) add_f32(out, f);
            for (float f : v.weights) add_f32(out, f);
        }
    }
    return out;
}

namespace {

// Both packets take their positions from `p`; colours, texture coordinates and normals are fixed.
// The variant changes only the shapes, while materials, programs and the texture list stay the
// same.
std::vector<std::uint8_t> model_set_with(int variant, const std::array<std::array<float, 3>, 3>& p) {
    const std::array<std::array<std::uint8_t, 4>, 3> c{{{200, 100, 1, 255}, {1, 2, 3, 4}, {5, 6, 7, 8}}};
    const std::array<std::array<float, 2>, 3> uv{{{0, 0}, {1, 0}, {0, 1}}};
    VifWriter plain;
    plain.command(unpack_code(2, 0, 192, 1), words32({3, 0, 0})).positions(p).uvs(uv).colours(c).strips(std::array<std::uint32_t, 1>{3});
    VifWriter packed;
    packed.command(unpack_code(2, 0, 192, 1), words32({3, 0, 0}))
        .command(0x05000002u).command(0x30000000u, words32({10, 0, 0, 0}))
        .command(unpack_code(2, 1, 0, 3), std::vector<std::uint8_t>{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0})
        .command(0x05000000u)
        .command(unpack_code(2, 2, 128, 3), std::vector<std::uint8_t>{5, 0, 127, 7, 0, 127, 0, 127, 0})
        .positions(p, 32).strips(std::array<std::uint32_t, 1>{3});
    {
        MdlsSet set;
        std::vector<std::uint32_t> shapes;
        if (variant == 2) {
            // One group of three vertices: its head of 3 agrees with the block's count and leaves
            // bit 7 clear, so no group follows. The weights of each vertex add up to 127, the
            // second one splitting it into 64 and 63. The block comes to 6 + 6 + 3 * 13 = 51
            // bytes.
            auto skin = packed_skin_block(0.5f, 3, 128, {PackedGroup{3, {0, 1, 0, 0}, {{{1, 2, 3}, {0, 127, 0}, {127}}, {{4, 5, 6}, {0, 127, 0}, {64, 63}}, {{7, 8, 9}, {127, 0, 0}, {127}}}}});
            shapes.push_back(set.shape(0xA004, 0.5f, {{plain.packet(), 512, skin}}));
        } else {
            // Variants 0 and 1 differ only in the first shape's flags. The push order makes this
            // shape 0 and the next one shape 1.
            shapes.push_back(set.shape(variant == 0 ? 0 : 0x84, 0.25f, {{plain.packet(), 512, {}}, {packed.packet(), 1024, {}}}));
            shapes.push_back(set.shape(4, 1.0f, {{packed.packet(), 1024, {}}}));
        }
        set.shape_table(shapes);
        set.materials({2.5f, 1.0f});
        std::vector<std::vector<std::uint8_t>> programs;
        programs.push_back({12, 68, 1, 0, 4, 0, 13, 76, 1, 0, 5, 1, 0, 84, 0, 0, 1, 0, 2, 0, 1, 0, 53, 0, 0, 2, 0, 0});
        programs.push_back({6, 3, 0, 2, 4, 0, 7, 0, 8, 4, 4, 0, 0, 4, 1, 0, 10, 0, 4, 0, 8, 2, 86, 87, 80, 2, 77, 1, 0, 1, 2, 0, 71, 0});
        set.models(programs);
        set.put_u16(30, 1);
        // Two levels of offsets: the header's field at 68 leads to a table of one entry, and that
        // entry leads to a list holding one zero word. The list goes in first because the table
        // stores its offset.
        const std::uint32_t list = set.append(words32({0}));
        set.put_u32(68, set.append(words32({list})));
        return set.finish();
    }
}

} // namespace

std::vector<std::uint8_t> sample_model_set(int variant) {
    return model_set_with(variant, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
}

// The second and third corners are in the opposite order to the sample's triangle, which turns the
// face round. For size 2 the edges (0, 2, 0) and (2, 0, 0) have the cross product (0, 0, -4), so
// it points to -z.
std::vector<std::uint8_t> wall_model_set(float size) {
    return model_set_with(0, {{{0, 0, 0}, {0, size, 0}, {size, 0, 0}}});
}

// Takes names as text, unlike MdlsSet::symbols(), and lays them before the table. On a 160-byte
// set the single name "ab" goes to 160, the table to 176, and the size becomes 184. A symbol table
// already in the set stays in the bytes, but the header no longer points to it.
std::vector<std::uint8_t> with_symbols(std::vector<std::uint8_t> bytes,
                                       const std::vector<std::pair<std::string, std::uint32_t>>& symbols) {
    std::vector<std::string> names;
    for (const auto& symbol : symbols) names.push_back(symbol.first);
    const std::vector<std::uint32_t> at = append_names(bytes, names);
    const std::size_t table = bytes.size();
    bytes.resize(table + 8 * symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        torv::put_le32_at(bytes, table + 8 * i, static_cast<std::uint32_t>(at[i]));
        torv::put_le32_at(bytes, table + 8 * i + 4, static_cast<std::uint32_t>(symbols[i].second));
    }
    torv::put_le16_at(bytes, 42, static_cast<std::uint16_t>(symbols.size()));
    torv::put_le32_at(bytes, 88, static_cast<std::uint32_t>(table));
    torv::put_le32_at(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// Works like with_symbols() with 80-byte records. An earlier bone table is replaced in the header,
// not extended.
std::vector<std::uint8_t> with_bones(std::vector<std::uint8_t> bytes, const std::vector<BoneEntry>& bones) {
    std::vector<std::string> names;
    for (const BoneEntry& bone : bones) names.push_back(bone.name);
    const std::vector<std::uint32_t> at = append_names(bytes, names);
    const std::size_t table = bytes.size();
    // The added bytes are zero, which covers the last eight of each record; the loop below writes
    // just the first 72.
    bytes.resize(table + 80 * bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        for (std::size_t k = 0; k < 16; ++k)
            torv::put_le32_at(bytes, table + 80 * i + 4 * k, std::bit_cast<std::uint32_t>(bones[i].matrix[k]));
        torv::put_le32_at(bytes, table + 80 * i + 64, static_cast<std::uint32_t>(bones[i].slot));
        torv::put_le32_at(bytes, table + 80 * i + 68, static_cast<std::uint32_t>(at[i]));
    }
    torv::put_le16_at(bytes, 46, static_cast<std::uint16_t>(bones.size()));
    torv::put_le32_at(bytes, 72, static_cast<std::uint32_t>(table));
    torv::put_le32_at(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

std::vector<std::uint8_t> with_extensions(std::vector<std::uint8_t> bytes, const std::vector<ExtensionRecord>& records) {
    align16(bytes);
    // The chain starts at the aligned end, so its offset has to be taken before the first record
    // is added. An earlier chain is no longer reachable from the header.
    torv::put_le32_at(bytes, 104, static_cast<std::uint32_t>(bytes.size()));
    for (const ExtensionRecord& record : records) {
        // A given word count changes the header alone; the whole payload is still written. The
        // header keeps eight bits of it, so a derived count fits up to a payload of 254 words.
        const auto words = record.words >= 0 ? static_cast<std::uint32_t>(record.words)
                                             : static_cast<std::uint32_t>(record.payload.size() + 1);
        torv::put_u32(bytes, record.tag << 8 | (words & 0xFFu));
        for (std::uint32_t w : record.payload) torv::put_u32(bytes, w);
    }
    // Written even without records, so the offset at 104 then leads straight to the end mark.
    torv::put_u32(bytes, 0);
    torv::put_le32_at(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// Payload words are integers, so each size travels as the bits of its float: 0.25f becomes
// 0x3E800000.
std::vector<std::uint32_t> driver_skeleton_sizes() {
    const float sizes[15] = {0.3f, 0.42f, 0.42f, 0.15f, 0.1f, 0.12f, 0.12f, 0.12f,
                             0.06f, 0.1f, 0.1f, 0.4f, 0.28f, 0.25f, 0.08f};
    std::vector<std::uint32_t> out;
    for (float f : sizes) out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
}

// The 15 sizes and the header make 16 words, so the record's header is 0x800000 << 8 | 16 =
// 0x80000010.
std::vector<std::uint8_t> with_driver_sizes(std::vector<std::uint8_t> bytes) {
    return with_extensions(std::move(bytes), {{0x800000u, driver_skeleton_sizes()}});
}

} // namespace kelv::test
