/*
 * Builds VXM1 containers in memory and checks what Vxm1::parse makes of them, both the tables it
 * returns and the exact text of its errors. Most tests take a builder, let build fill a Layout
 * with the offsets of what it wrote, and then poke header fields or table entries at those offsets
 * to reach one boundary. error_of turns a parse into its message, with empty text meaning that it
 * succeeded. A Layout describes the build that filled it, so a test that changes the model's
 * contents has to build again before it uses the offsets.
 */
#include "engine/gs/vxm1.h"

#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vif_writer.h"
#include "tests/support/vxm1_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace torv::vxm1;
using kelv::test::error_of;
using kelv::test::NodeProgram;
using kelv::test::poke_u16;
using kelv::test::poke_u32;
using kelv::test::Vxm1Builder;
using Bytes = std::vector<std::uint8_t>;

// One material record of 18 words, 17 floats and a flags word, with each value derived from seed
// and position so that a read from the wrong record or word shows. Seed 2 gives 200 to 216 and
// flags 0xF00D0002.
Vxm1Builder::Words material_words(std::uint32_t seed) {
    Vxm1Builder::Words w{};
    for (std::uint32_t i = 0; i < 17; ++i) w[i] = std::bit_cast<std::uint32_t>(static_cast<float>(seed * 100 + i));
    w[17] = 0xF00D0000u | seed;
    return w;
}

// One triangle as a single strip of three vertices. The whole packet takes 3 quadwords, which
// ParsesEveryTable relies on.
Bytes small_packet() {
    kelv::test::VifWriter w;
    const std::array<float, 3> p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    w.positions(p).strips(std::vector<std::uint32_t>{3});
    return w.packet();
}

// A model with a bit of everything.
Vxm1Builder full_model() {
    Vxm1Builder b;
    // Node 0 draws chunk 0; node 1 calls node 0 and then draws chunk 1.
    b.node(NodeProgram().draw(0).end()).node(NodeProgram().call(0).draw(1).end());
    b.node_floats = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    b.chunk(small_packet(), 0x0203).chunk(small_packet());
    b.chunks[0].flags = 3;
    b.chunks[0].value_a = 11;
    b.chunks[0].value_b = 12;
    b.materials = {material_words(1), material_words(2)};
    // The second set is left empty so that a set table entry without materials is covered too.
    b.material_sets = {{material_words(3), material_words(4)}, {}};
    b.texture_sets = {Bytes(16, 1), Bytes(16, 2)};
    // The list holds a missing texture (-1) and names set 0 twice, so parsing must keep the gap
    // and give both uses the same index.
    b.base_list = {0, -1, 1, 0};
    Vxm1Builder::Animator a5;
    a5.kind = 5;
    a5.rate = 2.5f;
    a5.start = 0.25f;
    a5.first = 3;
    a5.end = 9;
    // A target is a node index and a byte distance into that node's program. {1, 1} is one byte
    // past the start of node 1, and parse returns it as the absolute offset node_at[1] + 1.
    a5.targets = {{1, 1}};
    Vxm1Builder::Animator a1;
    a1.kind = 1;
    a1.rate = -1.0f;
    a1.start = 4.0f;
    a1.targets = {{0, 1}, {1, 0}};
    b.animators = {a5, a1};
    std::array<float, 16> m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
    b.matrices = {m, m};
    return b;
}

TEST(Vxm1Container, ParsesEveryTable) {
    Vxm1Builder::Layout l;
    const Bytes bytes = full_model().build(&l);
    const Vxm1 m = Vxm1::parse(bytes);
    // The model refers to the caller's buffer and makes no copy, so the address must match as well
    // as the size.
    EXPECT_EQ(m.bytes.data(), bytes.data());
    EXPECT_EQ(m.bytes.size(), bytes.size());
    EXPECT_EQ(m.nodes, l.node_at);
    ASSERT_EQ(m.node_floats.size(), 2u);
    EXPECT_EQ(m.node_floats[1], (std::array<float, 4>{5, 6, 7, 8}));
    ASSERT_EQ(m.chunks.size(), 2u);
    EXPECT_EQ(m.chunks[0].offset, l.chunk_at[0]);
    EXPECT_EQ(m.chunks[0].flags, 3);
    EXPECT_EQ(m.chunks[0].value_a, 11);
    EXPECT_EQ(m.chunks[0].value_b, 12);
    ASSERT_EQ(m.chunks[0].packets.size(), 1u);
    EXPECT_EQ(m.chunks[0].packets[0].offset, l.packet_at[0][0]);
    EXPECT_EQ(m.chunks[0].packets[0].qwords, 3u);
    EXPECT_EQ(m.chunks[0].packets[0].code, 0x0203);
    ASSERT_EQ(m.materials.size(), 2u);
    // Word 16 of seed 2: 2 * 100 + 16 = 216.
    EXPECT_EQ(m.materials[1].values[16], 216.0f);
    EXPECT_EQ(m.materials[1].flags, 0xF00D0002u);
    ASSERT_EQ(m.material_sets.size(), 2u);
    ASSERT_EQ(m.material_sets[0].size(), 2u);
    EXPECT_EQ(m.material_sets[0][1].flags, 0xF00D0004u);
    EXPECT_TRUE(m.material_sets[1].empty());
    // Both sets are named by the base list, set 0 before set 1, so the collected offsets come out
    // in the builder's order.
    EXPECT_EQ(m.texture_sets, l.texture_set_at);
    ASSERT_EQ(m.texture_lists.size(), 1u);
    EXPECT_EQ(m.texture_lists[0], (std::vector<std::int32_t>{0, -1, 1, 0}));
    ASSERT_EQ(m.animators.size(), 2u);
    EXPECT_EQ(m.animators[0].kind, 5);
    EXPECT_EQ(m.animators[0].rate, 2.5f);
    EXPECT_EQ(m.animators[0].start, 0.25f);
    EXPECT_EQ(m.animators[0].first, 3);
    EXPECT_EQ(m.animators[0].end, 9);
    EXPECT_EQ(m.animators[0].targets, (std::vector<std::uint32_t>{l.node_at[1] + 1}));
    EXPECT_EQ(m.animators[1].start, 4.0f);
    EXPECT_EQ(m.animators[1].first, 0);
    EXPECT_EQ(m.animators[1].targets, (std::vector<std::uint32_t>{l.node_at[0] + 1, l.node_at[1]}));
    ASSERT_EQ(m.matrices.size(), 2u);
    EXPECT_EQ(m.matrices[1][15], 15.0f);
}

TEST(Vxm1Container, RefusesWhatIsNotAModel) {
    Bytes bytes = full_model().build();
    EXPECT_TRUE(Vxm1::is_vxm1(bytes));
    // The header needs 64 bytes; 63 is the largest size that must be refused on length alone.
    const Bytes short_one(bytes.begin(), bytes.begin() + 63);
    EXPECT_FALSE(Vxm1::is_vxm1(short_one));
    EXPECT_EQ(error_of([&] { Vxm1::parse(short_one); }), "not a VXM1 model");
    // Changes the last character of the VXM1 mark while the rest of the container stays valid.
    bytes[3] = '2';
    EXPECT_EQ(error_of([&] { Vxm1::parse(bytes); }), "not a VXM1 model");
}

// The matrix table's offset is a 32-bit field at 0x40, so it takes bytes 64 to 67 and exists from
// a size of 68 on. Sizes 64 to 67 are valid models that end before or inside that field.
TEST(Vxm1Container, SmallContainersHaveNoMatrixTable) {
    for (std::size_t size = 64; size <= 67; ++size) {
        Bytes bytes(size, 0);
        std::memcpy(bytes.data(), "VXM1", 4);
        poke_u32(bytes, 0x2C, 0x10); // an empty base list somewhere
        // The bytes of the incomplete field are non-zero, so a parser that read them as an offset
        // would not see the zero that means no table.
        for (std::size_t i = 64; i < size; ++i) bytes[i] = 0x30;
        const Vxm1 m = Vxm1::parse(bytes);
        EXPECT_TRUE(m.matrices.empty()) << size;
        ASSERT_EQ(m.texture_lists.size(), 1u);
        EXPECT_TRUE(m.texture_lists[0].empty());
    }
}

// A count of 5 on its own must not make parse read five records: the builder was given no
// materials, so there is no table for the count to describe.
TEST(Vxm1Container, MaterialCountWithoutTableGivesNone) {
    Vxm1Builder b;
    b.node(NodeProgram().end());
    Bytes bytes = b.build();
    poke_u16(bytes, 0x14, 5);
    EXPECT_TRUE(Vxm1::parse(bytes).materials.empty());
}

// Texture sets are collected by offset as the lists name them. The three uses of set 1 share index
// 0, -1 stays -1, and sets 0 and 2 are not returned because no list names them.
TEST(Vxm1Container, SharedTextureSetsGetOneIndex) {
    Vxm1Builder b;
    b.texture_sets = {Bytes(16, 1), Bytes(16, 2), Bytes(16, 3)};
    b.base_list = {1, 1, -1, 1};
    // The built buffer is a temporary that is gone after this statement. The tables in m are its
    // own, but m.bytes must not be read.
    const Vxm1 m = Vxm1::parse(b.build());
    ASSERT_EQ(m.texture_sets.size(), 1u);
    EXPECT_EQ(m.texture_lists[0], (std::vector<std::int32_t>{0, 0, -1, 0}));
}

// Two variants give two lists, not three: variant 0 takes the place of the base list and variant 1
// follows it. The base list is still collected first, so sets 0 and 1 get indices 0 and 1, and set
// 2 gets index 2 when variant 0 names it.
TEST(Vxm1Container, VariantsReplaceAndFollowTheBaseList) {
    Vxm1Builder::Layout l;
    Vxm1Builder b;
    b.texture_sets = {Bytes(16, 1), Bytes(16, 2), Bytes(16, 3)};
    b.base_list = {0, 1};
    b.variants = {{2, -1}, {1, 2}};
    const Vxm1 m = Vxm1::parse(b.build(&l));
    // The base list's offsets keep their indices even where variant 0 replaces it.
    EXPECT_EQ(m.texture_sets, (std::vector<std::uint32_t>{l.texture_set_at[0], l.texture_set_at[1], l.texture_set_at[2]}));
    ASSERT_EQ(m.texture_lists.size(), 2u);
    EXPECT_EQ(m.texture_lists[0], (std::vector<std::int32_t>{2, -1}));
    EXPECT_EQ(m.texture_lists[1], (std::vector<std::int32_t>{1, 2}));
}

// A copy of the model's animator table moved to the very end, claiming `count` entries.
Bytes with_table_at_end(std::uint32_t count, std::vector<std::uint32_t> entries, Vxm1Builder::Layout& l) {
    Vxm1Builder b = full_model();
    b.matrices.clear();
    Bytes bytes = b.build(&l);
    // The offset has to be taken before the append: the present end of the buffer is where the
    // count will stand, with the entries right after it.
    poke_u32(bytes, 0x3C, static_cast<std::uint32_t>(bytes.size()));
    torv::put_u32(bytes, count);
    for (std::uint32_t e : entries) torv::put_u32(bytes, e);
    return bytes;
}

// The table claims 1000 entries but two whole ones and two stray bytes follow. Parse keeps the two
// and reports no error, unlike the other tables, where an entry that does not fit is refused.
TEST(Vxm1Container, AnimatorTableEndsSilentlyAtTheEnd) {
    Vxm1Builder::Layout l;
    Bytes bytes = with_table_at_end(1000, {}, l);
    bytes.resize(bytes.size() - 4);
    torv::put_u32(bytes, 1000);
    poke_u32(bytes, 0x3C, static_cast<std::uint32_t>(bytes.size() - 4));
    // The records are named in reverse, so kind 1 has to come first: animators follow the order of
    // the table, not of the records in the file.
    torv::put_u32(bytes, l.animator_at[1]);
    torv::put_u32(bytes, l.animator_at[0]);
    bytes.push_back(0); // a partial fourth entry
    bytes.push_back(0);
    const Vxm1 m = Vxm1::parse(bytes);
    ASSERT_EQ(m.animators.size(), 2u);
    EXPECT_EQ(m.animators[0].kind, 1);
    EXPECT_EQ(m.animators[1].kind, 5);
}

TEST(Vxm1Container, AnimatorRecordsMustFit) {
    Vxm1Builder::Layout l;
    Bytes base = with_table_at_end(1, {0}, l);
    // The buffer now ends with the count, one entry and 16 zero bytes. The entry therefore stands
    // at size - 20 and the room for a record starts at size - 16.
    base.resize(base.size() + 16, 0);
    const auto size = static_cast<std::uint32_t>(base.size());
    Bytes ok = base;
    poke_u32(ok, size - 20, size - 16); // a record of zeros in the last 16 bytes
    ASSERT_EQ(error_of([&] { Vxm1::parse(ok); }), "");
    EXPECT_TRUE(Vxm1::parse(ok).animators[0].targets.empty());
    Bytes last15 = base;
    // One byte later just 15 bytes remain, and a record needs 16 even with no targets.
    poke_u32(last15, size - 20, size - 15);
    EXPECT_EQ(error_of([&] { Vxm1::parse(last15); }), "VXM1 animator out of range");
    // Targets that do not fit, and a target in the last three bytes.
    Bytes targets = full_model().build(&l);
    // The 16-bit target count is at byte 2 of the record. 0x7000 targets of 4 bytes need 114,688
    // bytes, far more than this model has.
    poke_u16(targets, l.animator_at[1] + 2, 0x7000);
    EXPECT_EQ(error_of([&] { Vxm1::parse(targets); }), "VXM1 animator out of range");
    // The model is built afresh to undo the count edited above, so that the next error can come
    // from the target's value alone.
    targets = full_model().build(&l);
    // Targets start at byte 16 of the record. A target must leave room for four bytes in the
    // container, so size - 3 fails and size - 4 below is the last one accepted.
    poke_u32(targets, l.animator_at[1] + 16, static_cast<std::uint32_t>(targets.size() - 3));
    EXPECT_EQ(error_of([&] { Vxm1::parse(targets); }), "VXM1 animator target out of range");
    poke_u32(targets, l.animator_at[1] + 16, static_cast<std::uint32_t>(targets.size() - 4));
    EXPECT_EQ(error_of([&] { Vxm1::parse(targets); }), "");
}

// The matrix table has no count of its own: parse takes as many 64-byte matrices as fit between
// its offset and the next table. Here 150 bytes give two, with 22 left over.
TEST(Vxm1Container, MatricesStopAtTheNextTable) {
    Vxm1Builder::Layout l;
    Vxm1Builder b;
    b.node(NodeProgram().end());
    b.chunk(small_packet());
    Bytes bytes = b.build(&l);
    // Matrices placed just before the chunk header; 150 bytes hold two whole ones.
    const std::uint32_t g = l.chunk_at[0];
    Bytes moved(bytes.begin() + g, bytes.end());
    bytes.resize(g);
    const auto at = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 150; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    const auto shift = static_cast<std::uint32_t>(bytes.size()) - g;
    bytes.insert(bytes.end(), moved.begin(), moved.end());
    // Whatever stood at g or later has moved up by 150 bytes, so the absolute offsets of the chunk
    // header and base list move with it. The packet's offset counts from its chunk header, which
    // moved too, and stays as it is. The chunk table lies before g and is edited in place.
    poke_u32(bytes, l.chunk_table, g + shift);
    poke_u32(bytes, 0x2C, l.base_list + shift);
    poke_u32(bytes, 0x40, at);
    const Vxm1 m = Vxm1::parse(bytes);
    ASSERT_EQ(m.matrices.size(), 2u);
    // The second matrix starts at byte 64 of the filler, where the bytes are 0x40, 0x41, 0x42 and
    // 0x43, read with the lowest byte first.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.matrices[1][0]), 0x43424140u);
    // An offset at or past the end gives none.
    poke_u32(bytes, 0x40, static_cast<std::uint32_t>(bytes.size()));
    EXPECT_TRUE(Vxm1::parse(bytes).matrices.empty());
}

// In a chunk header the first packet's offset is at byte 16, counted from the header itself, and
// its quadword count at byte 20. The cases move an empty packet to the end, then one quadword too
// far, then one byte too far.
TEST(Vxm1Container, PacketsMustFit) {
    Vxm1Builder::Layout l;
    Vxm1Builder b;
    b.chunk(small_packet());
    Bytes bytes = b.build(&l);
    // A packet of no quadwords at the very end is accepted.
    poke_u32(bytes, l.chunk_at[0] + 16, static_cast<std::uint32_t>(bytes.size()) - l.chunk_at[0]);
    poke_u16(bytes, l.chunk_at[0] + 20, 0);
    ASSERT_EQ(error_of([&] { Vxm1::parse(bytes); }), "");
    EXPECT_EQ(Vxm1::parse(bytes).chunks[0].packets[0].offset, bytes.size());
    // A single quadword starting at the end of the buffer needs 16 bytes that are not there.
    poke_u16(bytes, l.chunk_at[0] + 20, 1);
    EXPECT_EQ(error_of([&] { Vxm1::parse(bytes); }), "VXM1 packet out of range");
    poke_u16(bytes, l.chunk_at[0] + 20, 0);
    // Even a packet with no quadwords may not start beyond the end.
    poke_u32(bytes, l.chunk_at[0] + 16, static_cast<std::uint32_t>(bytes.size()) - l.chunk_at[0] + 1);
    EXPECT_EQ(error_of([&] { Vxm1::parse(bytes); }), "VXM1 packet out of range");
}

TEST(Vxm1Container, OutOfRangeTables) {
    Vxm1Builder::Layout l;
    Bytes bytes = full_model().build(&l);
    Bytes materials = bytes;
    // Records stand 80 bytes apart but only 72 are read. Material 0 at size - 151 fits; material 1
    // starts at size - 71 and is one byte short.
    poke_u32(materials, 0x28, static_cast<std::uint32_t>(bytes.size()) - 80 - 71);
    EXPECT_EQ(error_of([&] { Vxm1::parse(materials); }), "VXM1 material out of range");
    Bytes sets = bytes;
    // Gives set 1, empty until now, an offset. Its first record fits at size - 100, but the second
    // starts at size - 20 and needs 72 bytes.
    poke_u32(sets, l.set_table + 4, static_cast<std::uint32_t>(bytes.size()) - 100);
    EXPECT_EQ(error_of([&] { Vxm1::parse(sets); }), "VXM1 material out of range");
    Bytes textures = bytes;
    // A texture set may not start at the very end, unlike an empty packet or a matrix table.
    poke_u32(textures, l.base_list + 4, static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(error_of([&] { Vxm1::parse(textures); }), "VXM1 texture set out of range");
    Bytes nodes = bytes;
    // Node 0's entry takes the last four bytes and node 1's lies past them. The node table has no
    // message of its own, so the reader's general one comes through.
    poke_u32(nodes, 0x20, static_cast<std::uint32_t>(bytes.size()) - 4);
    EXPECT_EQ(error_of([&] { Vxm1::parse(nodes); }), "read past end of buffer");
}

// Every cut of a container gives an error, never a partial result.
TEST(Vxm1Container, EveryCutFails) {
    Vxm1Builder::Layout l;
    Vxm1Builder b = full_model();
    // The number of matrices follows from the space they have, so a cut among them could give
    // fewer instead of an error.
    b.matrices.clear();
    const Bytes bytes = b.build(&l);
    // Texture-set contents are not read here, the last record is followed by padding, and an
    // animator table cut before its first entry ends silently.
    const std::size_t data_end = l.animator_at[1] + 24;
    // Tells for which sizes a cut may parse without an error. A cut exactly at a set's offset is
    // not among them, since a set that starts at the end is refused; nor is one after the first
    // animator entry, whose record is then missing.
    auto unread = [&](std::size_t n) {
        for (std::uint32_t at : l.texture_set_at)
            if (n > at && n < at + 16) return true;
        return n >= data_end || (n >= l.animator_table && n < l.animator_table + 8);
    };
    ASSERT_LT(data_end, bytes.size());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        if (unread(n)) continue;
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string e = error_of([&] { Vxm1::parse(cut); });
        EXPECT_FALSE(e.empty()) << n << " of " << bytes.size();
        // Below the header size the length check has to answer before a table is read.
        if (n < 64) {
            EXPECT_EQ(e, "not a VXM1 model") << n;
        }
    }
}

// Tables that point again and again at the same bytes run out of the container's budget.
TEST(Vxm1Container, SharedOffsetsCannotMultiplyEntries) {
    Vxm1Builder::Layout l;
    Vxm1Builder b0 = full_model();
    b0.matrices.clear();
    const Bytes model = b0.build(&l);
    struct Case {
        const char* text;
        std::function<void(Bytes&)> edit;
    } cases[] = {
        {"VXM1 packet out of range",
         [&](Bytes& b) {
             // 65,535 chunks all naming one header that claims 65,535 packets of 0 quadwords.
             const auto table = static_cast<std::uint32_t>(b.size());
             for (int i = 0; i < 65535; ++i) torv::put_u32(b, l.chunk_at[0]);
             poke_u32(b, 0x24, table);
             poke_u16(b, 0x12, 65535);
             poke_u16(b, l.chunk_at[0] + 10, 65535);
             // The padding gives the 65,535 entries of 8 bytes room behind the header, so one
             // chunk on its own would be in range. What fails is the sum over all chunks that
             // share it.
             b.resize(b.size() + 8 * 65536, 0);
         }},
        {"VXM1 material out of range",
         [&](Bytes& b) {
             const auto table = static_cast<std::uint32_t>(b.size());
             for (int i = 0; i < 65535; ++i) torv::put_u32(b, l.material_table);
             poke_u32(b, 0x38, table);
             poke_u16(b, 0x1A, 65535);
             // With 1000 materials per set, 65,535 sets naming one table would give over 65
             // million records from about 80,000 bytes.
             poke_u16(b, 0x14, 1000);
             b.resize(b.size() + 80 * 1000, 0);
         }},
        {"VXM1 texture set out of range",
         [&](Bytes& b) {
             const auto table = static_cast<std::uint32_t>(b.size());
             for (int i = 0; i < 65535; ++i) torv::put_u32(b, l.base_list);
             poke_u32(b, 0x34, table);
             poke_u16(b, 0x18, 65535);
             // 65,535 variants of 65,535 entries each would be more than four billion list
             // entries, all read from the same quarter megabyte.
             poke_u16(b, 0x16, 65535);
             b.resize(b.size() + 4 * 65536, 0);
         }},
        {"VXM1 animator out of range",
         [&](Bytes& b) {
             const auto table = static_cast<std::uint32_t>(b.size());
             torv::put_u32(b, 65535);
             for (int i = 0; i < 65535; ++i) torv::put_u32(b, l.animator_at[1]);
             poke_u32(b, 0x3C, table);
             // Each of the 65,535 animators names the same record, which now claims 65,535
             // targets; the padding keeps that single record within the buffer.
             poke_u16(b, l.animator_at[1] + 2, 65535);
             b.resize(b.size() + 4 * 65536, 0);
         }},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so the offsets in l stay right and no edit reaches the
        // next case.
        Bytes b = model;
        poke_u32(b, 0x40, 0);
        c.edit(b);
        EXPECT_EQ(error_of([&] { Vxm1::parse(b); }), c.text);
    }
}

TEST(Vxm1Container, MoveAndSelfAssignment) {
    const Bytes bytes = full_model().build();
    Vxm1 a = Vxm1::parse(bytes);
    const Vxm1 copy = a;
    Vxm1 b;
    b = std::move(a);
    EXPECT_EQ(b.nodes, copy.nodes);
    EXPECT_EQ(b.animators.size(), 2u);
    // A moved-from model must be left with empty tables, not merely in some valid state.
    EXPECT_TRUE(a.nodes.empty());
    EXPECT_TRUE(a.chunks.empty());
    EXPECT_TRUE(a.texture_lists.empty());
    EXPECT_TRUE(a.animators.empty());
    EXPECT_TRUE(a.matrices.empty());
    // Assigning through a reference makes b both source and destination. An assignment that
    // cleared its source, as the move above does, would lose the tables unless it recognised this.
    Vxm1& self = b;
    b = self;
    b = std::move(self);
    EXPECT_EQ(b.nodes, copy.nodes);
    EXPECT_EQ(b.chunks.size(), copy.chunks.size());
    EXPECT_EQ(b.matrices, copy.matrices);
    EXPECT_EQ(b.bytes.data(), bytes.data());
}

// A target belongs to the node whose program has the greatest offset not above it. Nodes 1, 0 and
// 1 are hit in that order, yet the result is {0, 1}: ascending and without repeats. The target at
// offset 4 has no program below it and gives nothing, and node 2 has no target.
TEST(Vxm1Container, AnimatedNodesTakeTheNearestProgramBelow) {
    Vxm1Builder::Layout l;
    Vxm1Builder b;
    b.node(NodeProgram().rotate_x(1).end()).node(NodeProgram().rotate_y(2).end()).node(NodeProgram().end());
    Vxm1Builder::Animator a;
    a.targets = {{1, 1}, {0, 1}, {1, 2}};
    Vxm1Builder::Animator below;
    below.targets = {{Vxm1Builder::kAbsolute, 4}}; // before every program
    b.animators = {a, below};
    Bytes bytes = b.build(&l);
    Vxm1 m = Vxm1::parse(bytes);
    EXPECT_EQ(m.animated_nodes(), (std::vector<std::uint32_t>{0, 1}));
    // Node 2 shares node 1's program: equal offsets name the highest index; offset 0 is no program.
    poke_u32(bytes, l.node_table + 8, l.node_at[1]);
    poke_u32(bytes, l.node_table, 0);
    // The offsets are now 0, node_at[1] and node_at[1]. The two targets in node 1's program go to
    // index 2, and the one in the old node 0 no longer has a program below it, which leaves {2}.
    m = Vxm1::parse(bytes);
    EXPECT_EQ(m.animated_nodes(), (std::vector<std::uint32_t>{2}));
}

} // namespace
