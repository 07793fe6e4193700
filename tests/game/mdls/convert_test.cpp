/*
 * Checks the conversion of MDLS model sets to VXM1 at three levels: one VIF packet through
 * rewrite_packet, draw programs through to_vxm1, and whole sets including damaged ones. Inputs are
 * built in memory with VifWriter and MdlsSet. Packet results are parsed back into a list of
 * unpacks; set results are read by following the offsets in the output header, and many are also
 * given to the VXM1 parser or build_model. Failures are compared by message text, so rewording an
 * error in the converter breaks tests here.
 */
#include "game/mdls/convert.h"

#include "engine/base/bytes.h"
#include "engine/gs/vif.h"
#include "engine/gs/vxm1.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/vif_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <cstring>

namespace kelv::mdls {
namespace {

using kelv::test::error_of;
using kelv::test::MdlsSet;
using kelv::test::unpack_code;
using kelv::test::VifWriter;

// The factor expected on 8-bit vector components: byte 5 on a row of 10 must give 15 * kK. It is
// written as bits because the results are compared bit for bit.
constexpr float kK = std::bit_cast<float>(0x3C010204u);

std::vector<std::uint8_t> words_of(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t w : words)
        torv::put_u32(b, w);
    return b;
}
// Low byte first, as VIF data is stored: -15 is 0xFFF1 and becomes 0xF1, 0xFF.
std::vector<std::uint8_t> halves_of(std::initializer_list<std::int16_t> values) {
    std::vector<std::uint8_t> b;
    for (std::int16_t v : values) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return b;
}
using B = std::vector<std::uint8_t>;
std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A V3-32 header unpack at 192 whose first word holds the vertex count.
VifWriter& header(VifWriter& w, std::uint32_t vertices) {
    // unpack_code takes vn, vl, address and element count, so this is one element of three 32-bit
    // words. The vertex count is more than information: it decides whether an unpack at address 40
    // belongs to the first or the second position set.
    return w.command(unpack_code(2, 0, 192, 1), words_of({vertices, 0, 0}));
}

// One unpack of a rewritten stream. The data is copied because the stream is gone once rewrite
// returns. num counts elements, not bytes, and floats stays empty unless vl is 0.
struct Unpack {
    std::uint32_t addr, vn, vl, num;
    bool mask;
    std::vector<float> floats;  // 32-bit data as floats
    std::vector<std::uint8_t> data;
};

std::vector<Unpack> unpacks_of(const Stream& s) {
    // Packet sizes in a shape record count units of 16 bytes, so a stream must end on such a
    // boundary.
    EXPECT_EQ(s.bytes.size() % 16, 0u);
    std::vector<Unpack> out;
    for (const auto& c : torv::ps2::parse_vif(s.bytes)) {
        if (!c.is_unpack()) continue;
        const auto u = c.unpack();
        // The count field has eight bits, and VIF reads 0 as 256.
        Unpack x{u.addr, u.vn, u.vl, u.num == 0 ? 256 : u.num, u.mask, {}, {u.data.begin(), u.data.end()}};
        // Both flags are required on every unpack written, so each test that goes through rewrite
        // checks them as well.
        EXPECT_TRUE(u.usn);
        EXPECT_TRUE(u.flg);
        if (u.vl == 0)
            for (std::size_t i = 0; i + 4 <= u.data.size(); i += 4) x.floats.push_back(torv::ByteView(u.data).f32(i));
        out.push_back(x);
    }
    return out;
}

// Returns the first unpack at this address, or null when there is none; the tests use null to show
// that a set was dropped. The pointer goes into the vector passed in, which must outlive it.
const Unpack* at(const std::vector<Unpack>& u, std::uint32_t addr) {
    for (const auto& x : u)
        if (x.addr == addr) return &x;
    return nullptr;
}

struct Rewritten {
    bool marked;
    std::vector<Unpack> unpacks;
    ConvertStats stats;
};

// The default arguments ask for no change: scale 1, float positions, a blend below 0 that keeps
// both position sets, and colour 1. marked is the return value of rewrite_packet, which is false
// when the packet's data went through as it was.
Rewritten rewrite(const VifWriter& w, float scale = 1.0f, bool fixed = false, float blend = -1.0f, float colour = 1.0f,
                  const SkinBlock* skin = nullptr) {
    Stream s;
    ConvertStats stats;
    const bool marked = rewrite_packet(w.packet(), scale, fixed, blend, colour, s, stats, skin);
    return {marked, unpacks_of(s), stats};
}

TEST(Packets, PlainPacketIsCopiedInTableOrder) {
    VifWriter w;
    const std::array<std::array<float, 3>, 2> p{{{1, 2, 3}, {4, 5, 6}}};
    const std::array<std::array<float, 2>, 2> uv{{{0.5f, 0.25f}, {1, 0}}};
    const std::array<std::array<std::uint8_t, 4>, 2> c{{{1, 2, 3, 4}, {5, 6, 7, 8}}};
    // Written as header, texture coordinates, colours, positions, but expected back as header 192,
    // positions 0, colours 128, texture coordinates 64. The output order does not follow the input
    // order.
    header(w, 2).uvs(uv).colours(c).positions(p);
    const Rewritten r = rewrite(w);
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(r.stats.packed, 0u);
    ASSERT_EQ(r.unpacks.size(), 4u);
    EXPECT_EQ(r.unpacks[0].addr, 192u);
    EXPECT_EQ(r.unpacks[1].addr, 0u);
    EXPECT_EQ(r.unpacks[1].floats, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.unpacks[2].addr, 128u);
    EXPECT_EQ(r.unpacks[2].vn, 3u);
    EXPECT_EQ(r.unpacks[2].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.unpacks[3].addr, 64u);
    EXPECT_TRUE(r.unpacks[3].mask);
    EXPECT_EQ(r.unpacks[3].floats, (std::vector<float>{0.5f, 0.25f, 1, 0}));
}

TEST(Packets, SixteenBitPositionsAreScaled) {
    VifWriter w;
    header(w, 10);
    std::vector<std::int16_t> v;
    for (int i = 0; i < 30; ++i) v.push_back(static_cast<std::int16_t>(i - 15));
    std::vector<std::uint8_t> data;
    for (auto x : v) {
        const auto h = halves_of({x});
        data.insert(data.end(), h.begin(), h.end());
    }
    // V3-16: ten elements of three signed halves, 60 bytes. The output is 32-bit floats, so the
    // first component is -15 * 0.25 = -3.75.
    w.command(unpack_code(2, 1, 0, 10), data);
    const Rewritten r = rewrite(w, 0.25f);
    EXPECT_TRUE(r.marked);
    const Unpack* p = at(r.unpacks, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->num, 10u);
    ASSERT_EQ(p->floats.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(p->floats[std::size_t(i)], float(i - 15) * 0.25f);
}

TEST(Packets, FixedPointPositions) {
    VifWriter w;
    // With fixed set, the words are signed integers: 3 * 2.0 is 6.0, and 0xFFFFFFFF is -1 and
    // gives -2.0. Read as a float, that word would be a NaN.
    header(w, 1).command(unpack_code(2, 0, 0, 1), words_of({3, 0xFFFFFFFFu, 0}));
    const Rewritten r = rewrite(w, 2.0f, true);
    EXPECT_TRUE(r.marked);
    EXPECT_EQ(at(r.unpacks, 0)->floats, (std::vector<float>{6.0f, -2.0f, 0.0f}));
}

TEST(Packets, RowModeTwoAccumulates) {
    VifWriter w;
    header(w, 2);
    w.command(0x05000002u);                                         // STMOD 2
    w.command(0x30000000u, words_of({10, 0, 0, 0}));                // STROW
    // In mode 2 each result becomes the new row: x is 10 + 5 = 15, then 15 + 7 = 22. The row for y
    // starts at 0, so the first y is just 1.
    w.command(unpack_code(2, 2, 128, 2), B{5, 1, 1, 7, 1, 1});       // V3-8 vectors
    w.command(0x05000000u);
    w.command(unpack_code(2, 2, 130, 1), B{1, 0, 0});                // mode 0: the row no longer counts
    const Rewritten r = rewrite(w);
    EXPECT_TRUE(r.marked);
    const Unpack* v = at(r.unpacks, 128);
    ASSERT_NE(v, nullptr);
    // The unpack at 130 is element 2 of the array at 128, so both unpacks come out as one array of
    // three vectors, nine floats.
    ASSERT_EQ(v->floats.size(), 9u);
    EXPECT_EQ(fbits(v->floats[0]), fbits(15.0f * kK));
    EXPECT_EQ(fbits(v->floats[3]), fbits(22.0f * kK));
    EXPECT_EQ(fbits(v->floats[1]), fbits(1.0f * kK));
    EXPECT_EQ(fbits(v->floats[6]), fbits(1.0f * kK));
}

TEST(Packets, RowModeOneOffsetsWithoutAccumulating) {
    VifWriter w;
    header(w, 2);
    w.command(0x05000001u);                                         // STMOD 1
    w.command(0x30000000u, words_of({10, 20, 0, 0}));               // STROW
    // In mode 1 the row stays as loaded, so the second x is 10 + 7 = 17 and not 22. Byte 0xFF is
    // -1, which makes the second y 20 - 1 = 19.
    w.command(unpack_code(2, 2, 128, 2), B{5, 1, 1, 7, 0xFF, 1});    // V3-8 vectors
    const Rewritten r = rewrite(w);
    EXPECT_TRUE(r.marked);
    const Unpack* v = at(r.unpacks, 128);
    ASSERT_NE(v, nullptr);
    const std::vector<float> want{15.0f * kK, 21.0f * kK, 1.0f * kK, 17.0f * kK, 19.0f * kK, 1.0f * kK};
    ASSERT_EQ(v->floats.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(fbits(v->floats[i]), fbits(want[i])) << i;
}

TEST(Packets, SecondSetsByVertexCount) {
    // The rule "r < 32 or r < the vertex count": 40 goes to the first set from a count of 41 up.
    for (std::uint32_t count : {20u, 40u, 41u}) {
        VifWriter w;
        header(w, count);
        std::vector<std::uint8_t> data(12 * 4, 0);
        w.command(unpack_code(2, 0, 40, 4), data);
        const Rewritten r = rewrite(w);
        if (count <= 40) {
            ASSERT_NE(at(r.unpacks, 32), nullptr);
            EXPECT_EQ(at(r.unpacks, 32)->num, 12u);  // index 8 plus 4
            EXPECT_EQ(at(r.unpacks, 0), nullptr);
        } else {
            ASSERT_NE(at(r.unpacks, 0), nullptr);
            // The output array starts at element 0 although the packet fills only 40 to 43, hence
            // 40 + 4 = 44 elements.
            EXPECT_EQ(at(r.unpacks, 0)->num, 44u);
            EXPECT_EQ(at(r.unpacks, 32), nullptr);
        }
    }
}

TEST(Packets, UnpacksThatFitNowhereAreCounted) {
    VifWriter w;
    // With 60 vertices, address 56 is below the count and so in the first set, where 16 elements
    // would run to 71, past the texture coordinates at 64. The next three fail on format or
    // address: 128 takes V4-8 but not V4-16, for example.
    header(w, 60);
    w.command(unpack_code(2, 0, 56, 16), std::vector<std::uint8_t>(16 * 12, 0));
    w.command(unpack_code(3, 1, 128, 1), std::vector<std::uint8_t>(8, 0));
    w.command(unpack_code(3, 2, 40, 1), std::vector<std::uint8_t>(4, 0));
    w.command(unpack_code(0, 2, 64, 3), B{1, 2, 3});
    w.command(unpack_code(0, 2, 70, 2), B{9, 9});
    const Rewritten r = rewrite(w);
    EXPECT_FALSE(r.marked);
    // An unpack with no place is counted and named, not thrown. The name holds the address in hex:
    // 56 is 38, 128 is 80, 40 is 28 and 70 is 46.
    EXPECT_EQ(r.stats.left_out, 4u);
    EXPECT_EQ(r.stats.left_out_names,
              (std::map<std::string, std::uint64_t>{{"V3-32 @38", 1}, {"V4-16 @80", 1}, {"V4-8 @28", 1}, {"S-8 @46", 1}}));
    const Unpack* b = at(r.unpacks, 64);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->mask);
    EXPECT_EQ(b->data.size(), 4u);  // three bytes and a pad byte
    EXPECT_EQ(b->num, 3u);
    // With vertex count 20 the same unpack fills second-set positions 24 to 39.
    VifWriter w2;
    header(w2, 20).command(unpack_code(2, 0, 56, 16), std::vector<std::uint8_t>(16 * 12, 0));
    const Rewritten r2 = rewrite(w2);
    ASSERT_NE(at(r2.unpacks, 32), nullptr);
    EXPECT_EQ(at(r2.unpacks, 32)->num, 40u);
}

TEST(Packets, ColourScale) {
    VifWriter w;
    const std::array<std::array<std::uint8_t, 4>, 1> c{{{200, 100, 1, 255}}};
    header(w, 1).colours(c);
    const Rewritten r = rewrite(w, 1, false, -1, 0.5f);
    // The first three bytes are halved and the fourth is left alone. A 1 stays 1 and does not drop
    // to 0.
    EXPECT_EQ(at(r.unpacks, 128)->data, (std::vector<std::uint8_t>{100, 50, 1, 255}));
}

TEST(Packets, BlendWeights) {
    const auto packet = [] {
        VifWriter w;
        header(w, 2);
        const std::array<std::array<float, 3>, 1> a{{{0, 10, 20}}};
        const std::array<std::array<float, 3>, 1> b{{{4, 20, 0}}};
        w.positions(a, 0).positions(b, 32);
        return w;
    }();
    // Weights above 1 act as 1, so 1.5 gives exactly the second set. For any weight from 0 up the
    // second set is folded into the first and disappears from the output, even at 0, where it adds
    // nothing.
    const Rewritten full = rewrite(packet, 1, false, 1.5f);
    EXPECT_TRUE(full.marked);
    EXPECT_EQ(at(full.unpacks, 0)->floats, (std::vector<float>{4, 20, 0}));
    EXPECT_EQ(at(full.unpacks, 32), nullptr);
    const Rewritten none = rewrite(packet, 1, false, 0.0f);
    EXPECT_EQ(at(none.unpacks, 0)->floats, (std::vector<float>{0, 10, 20}));
    EXPECT_EQ(at(none.unpacks, 32), nullptr);
    const Rewritten kept = rewrite(packet, 1, false, -1.0f);
    EXPECT_FALSE(kept.marked);
    EXPECT_NE(at(kept.unpacks, 32), nullptr);
    const Rewritten half = rewrite(packet, 1, false, 0.25f);
    // Each component is a + (b - a) * 0.25: 0 to 4 gives 1, 10 to 20 gives 12.5, and 20 to 0 gives
    // 15.
    EXPECT_EQ(at(half.unpacks, 0)->floats, (std::vector<float>{1, 12.5f, 15}));
}

TEST(Packets, SkinVerticesReplaceFirstSets) {
    SkinBlock skin;
    SkinVertex v;
    v.position = {1, 2, 3};
    v.normal = {0, 1, 0};
    skin.vertices = {v, v};
    VifWriter w;
    const std::array<std::array<float, 3>, 1> p{{{9, 9, 9}}};
    header(w, 2).positions(p).normals(p, 64).normals(p, 128);
    // The skin's normals field is the address its normals are written to, and 0 writes none. The
    // packet's own normals at 64 and 128 are dropped in both cases, so old normals never stay
    // beside new positions.
    skin.normals = 0;
    Rewritten r = rewrite(w, 1, false, -1, 1, &skin);
    EXPECT_TRUE(r.marked);
    EXPECT_EQ(at(r.unpacks, 0)->floats, (std::vector<float>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(at(r.unpacks, 64), nullptr);
    EXPECT_EQ(at(r.unpacks, 128), nullptr);
    skin.normals = 128;
    r = rewrite(w, 1, false, -1, 1, &skin);
    EXPECT_EQ(at(r.unpacks, 128)->floats, (std::vector<float>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(at(r.unpacks, 64), nullptr);
}

TEST(Packets, ArraysStartAtZeroAndHeadersGather) {
    VifWriter w;
    header(w, 10);
    header(w, 10);
    // Address 69 is element 5 of the texture coordinates at 64. The array must still start at 64,
    // so elements 0 to 4, the first ten floats, are filled with zeros.
    w.command(unpack_code(1, 0, 69, 5), std::vector<std::uint8_t>(5 * 8, 0x3F));
    const Rewritten r = rewrite(w);
    const Unpack* uv = at(r.unpacks, 64);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->num, 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(uv->floats[i], 0.0f) << i;
    const Unpack* h = at(r.unpacks, 192);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->num, 2u);  // one element per gathered header, so the code word matches its data
    EXPECT_EQ(h->data.size(), 24u);
}

// ---- draw programs through to_vxm1

struct Converted {
    std::vector<std::uint8_t> out;
    ConvertStats stats;
    std::uint32_t program(std::uint32_t model) const {
        // Two steps: the word at 32 of the output is the offset of a table, and that table holds
        // one program offset per model.
        return torv::ByteView(out).u32(torv::ByteView(out).u32(32) + 4 * model);
    }
    std::vector<std::uint8_t> bytes(std::uint32_t model, std::size_t n) const {
        const std::uint32_t p = program(model);
        return {out.begin() + p, out.begin() + p + std::ptrdiff_t(n)};
    }
};

// One shape of one plain packet, drawn by the programs given.
std::vector<std::uint8_t> set_with(const std::vector<std::vector<std::uint8_t>>& programs, std::uint16_t kind = 0) {
    MdlsSet set;
    VifWriter w;
    const std::array<std::array<float, 3>, 3> p{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    header(w, 3).positions(p).strips(std::array<std::uint32_t, 1>{3});
    // The shape goes in before the table that names it, and the tables come last.
    // CutAtEveryLengthNeverCrashes relies on this order at its end, where every cut loses a table.
    set.shape_table({set.shape(kind, 1.0f, {{w.packet(), 512, {}}})});
    set.materials({2.5f});
    set.models(programs);
    return set.finish();
}

Converted convert(const std::vector<std::uint8_t>& set, const Scene& scene = {}) {
    Converted c;
    c.out = to_vxm1(set, &c.stats, scene);
    return c;
}

TEST(Programs, LoneEndAndRemovedCommands) {
    Converted c = convert(set_with({{0}}));
    EXPECT_EQ(c.stats.commands, 1u);
    EXPECT_EQ(c.bytes(0, 1), (std::vector<std::uint8_t>{0}));
    std::vector<std::uint8_t> program{71, 88, 15};
    program.resize(3 + 64, 0x42);
    program.push_back(0);
    const auto set = set_with({program});
    c = convert(set);
    std::vector<std::uint8_t> expected{1, 1, 15};
    expected.resize(3 + 64, 0x42);
    expected.push_back(0);
    // A removed command is overwritten with 1, a no-op, for each of its bytes, so the length and
    // all jump distances stay right.
    EXPECT_EQ(c.bytes(0, 68), expected);
    EXPECT_EQ(c.stats.replaced, 2u);  // 15 is a VXM1 command below 56 and stays
    // Nothing grew, so the program is still at the offset the source names: the model table is at
    // the word at 56, and the code offset is 24 bytes into a record.
    EXPECT_EQ(c.program(0), torv::ByteView(set).u32(torv::ByteView(set).u32(56) + 24));
}

TEST(Programs, CallbackSwitchResolution) {
    // 6 on callback 3 with three cases, each a draw then an end.
    const std::vector<std::uint8_t> program{6, 3, 0, 3, 6, 0, 7, 0, 8, 0, 4, 0, 0, 4, 0, 0, 4, 0, 0};
    Scene scene;
    scene.fix_callbacks = true;
    scene.callbacks = {{3, 1}};
    Converted c = convert(set_with({program}), scene);
    // The second case's field is at 6 with offset 7: target 13; the jump field at 2 needs 11.
    EXPECT_EQ(c.bytes(0, 4), (std::vector<std::uint8_t>{1, 9, 11, 0}));
    EXPECT_EQ(c.stats.replaced, 1u);
    // One command for the switch, then a draw and an end for each case: all three cases are
    // walked, not only the chosen one.
    EXPECT_EQ(c.stats.commands, 1u + 3u * 2u);
    // The switch has cases 0 to 2, so neither value names one. All ten bytes of the switch become
    // no-ops, and execution runs on into the draw at byte 10.
    for (std::int32_t chosen : {99, -1}) {
        scene.callbacks = {{3, chosen}};
        c = convert(set_with({program}), scene);
        EXPECT_EQ(c.bytes(0, 10), std::vector<std::uint8_t>(10, 1)) << chosen;
    }
}

TEST(Programs, RegisterSwitchTakesCaseZeroWithoutACell) {
    const std::vector<std::uint8_t> program{77, 4, 0, 2, 4, 0, 6, 0, 0, 0, 0};
    for (std::size_t cells : {3u, 0u}) {
        Scene scene;
        // The switch reads register 4, which neither 3 cells nor 0 cells reach. The cells hold 1,
        // so a result of case zero cannot come from reading one of them. Case zero is at 4 + 4 =
        // 8, and the jump field at 2 needs 6.
        scene.registers.assign(cells, 1);
        Converted c = convert(set_with({program}), scene);
        EXPECT_EQ(c.bytes(0, 4), (std::vector<std::uint8_t>{1, 9, 6, 0})) << cells;
    }
}

TEST(Programs, TurnedDraws) {
    // 12, 68 on register 7, draw 4, 13, draw 4, end.
    const std::vector<std::uint8_t> program{12, 68, 7, 0, 4, 0, 13, 4, 0, 0};
    const auto with = [&](std::int32_t turned) {
        Scene scene;
        scene.turned = turned;
        return convert(set_with({program}), scene).bytes(0, 10);
    };
    // A turned value that matches the 68's register keeps only the draw between 12 and 13. -1
    // keeps only the draw outside them, 5 matches nothing and removes both, and -2 keeps both. The
    // 68 itself becomes no-ops each time.
    EXPECT_EQ(with(7), (std::vector<std::uint8_t>{12, 1, 1, 1, 4, 0, 13, 1, 1, 0}));
    EXPECT_EQ(with(-1), (std::vector<std::uint8_t>{12, 1, 1, 1, 1, 1, 13, 4, 0, 0}));
    EXPECT_EQ(with(5), (std::vector<std::uint8_t>{12, 1, 1, 1, 1, 1, 13, 1, 1, 0}));
    EXPECT_EQ(with(-2), (std::vector<std::uint8_t>{12, 1, 1, 1, 4, 0, 13, 4, 0, 0}));
}

TEST(Programs, ColourScaleHidesDrawsOnEveryPath) {
    // 84 on registers 0-3 (alpha cell 3 = 0.0), 10 cull over a draw, draw, 84 with cell 2 > 0, draw.
    const std::vector<std::uint8_t> program{84, 0, 0, 0, 0, 0, 0, 3, 0, 10, 0, 3, 0, 4, 0,
                                            84, 0, 0, 0, 0, 0, 0, 2, 0, 4, 0, 0};
    Scene scene;
    scene.registers = {0, 0, fbits(0.5f), fbits(0.0f)};
    const Converted c = convert(set_with({program}), scene);
    const auto b = c.bytes(0, program.size());
    // Byte 13 is the draw under the first 84, whose fourth register holds 0.0, so it is removed.
    // Byte 24 is the draw after the second 84, whose fourth register holds 0.5, so it stays: a
    // later 84 replaces the effect of an earlier one.
    EXPECT_EQ(b[13], 1);
    EXPECT_EQ(b[24], 4);
}

TEST(Programs, ListSlots) {
    const std::vector<std::uint8_t> program{80, 2, 0};
    Scene scene;
    scene.lists[2] = 3;
    // Slot 2 is looked up in the scene and the command becomes 43 with the list found there. Both
    // forms take two bytes, so nothing moves; a list of -1 removes the command.
    EXPECT_EQ(convert(set_with({program}), scene).bytes(0, 2), (std::vector<std::uint8_t>{43, 3}));
    scene.lists[2] = -1;
    EXPECT_EQ(convert(set_with({program}), scene).bytes(0, 2), (std::vector<std::uint8_t>{1, 1}));
}

TEST(Programs, KeptCallbackWithoutSwitchRemovesEveryDraw) {
    Scene scene;
    scene.kept_callback = 5;
    // Draw 4 takes two bytes and draw 5 takes three; all five become no-ops and the end stays.
    EXPECT_EQ(convert(set_with({{4, 0, 5, 0, 0, 0}}), scene).bytes(0, 6), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0}));
}

TEST(Programs, RelinkGrowsColourCommands) {
    // A cull at 0 reaches the 86 at 6; the 8 at 4 jumps over it to the end at 7.
    const std::vector<std::uint8_t> program{10, 0, 4, 0, 8, 2, 86, 0};
    const auto set = set_with({program});
    const Converted c = convert(set);
    const std::uint32_t old = torv::ByteView(set).u32(torv::ByteView(set).u32(56) + 24);
    // The 8 with its one-byte distance becomes a 9 with two bytes, and the 86 becomes a 54 and a
    // 50 of five bytes each. Eight bytes turn into eighteen, which do not fit in place, so the
    // program is copied to a new offset aligned to 16.
    EXPECT_NE(c.program(0), old);
    EXPECT_EQ(c.program(0) % 16, 0u);
    // The cull's field at 2 now reaches the 54 at 7; the 9's field at 5 reaches the end at 17,
    // nine bytes further than before.
    std::vector<std::uint8_t> expected{10, 0, 5, 0, 9, 12, 0, 54, 0, 0, 0x80, 0x3F, 50, 0, 0, 0, 0, 0};
    EXPECT_EQ(c.bytes(0, expected.size()), expected);
}

TEST(Programs, ModelsSharingAProgramShareItsCopy) {
    const std::vector<std::uint8_t> program{10, 0, 4, 0, 8, 2, 86, 0};
    MdlsSet set;
    set.models({program});
    auto bytes = set.finish();
    const torv::ByteView v(bytes);
    const std::uint32_t records = v.u32(56);
    // 200 records naming the one program.
    std::vector<std::uint8_t> table;
    // The first set serves only as a source for one valid 40-byte record. Its code offset belongs
    // to that set, so it is overwritten in every copy below.
    for (int i = 0; i < 200; ++i) table.insert(table.end(), bytes.begin() + records, bytes.begin() + records + 40);
    MdlsSet many;
    const std::uint32_t code = many.append(program);
    for (int i = 0; i < 200; ++i) std::memcpy(table.data() + 40 * i + 24, &code, 4);
    many.put_u32(56, many.append(table));
    many.put_u16(22, 200);
    const Converted c = convert(many.finish());
    EXPECT_EQ(c.program(0), c.program(199));
    EXPECT_NE(c.program(0), code);
    // The sum is 40 + 4 + 16 bytes per model plus some room. A separate copy of the relinked
    // program, 18 bytes, for each of the 200 models would add 3,600 and pass the limit.
    EXPECT_LT(c.out.size(), 200u * 60u + 1024u);  // records, program and bounds tables, one copy
}

TEST(Programs, RelinkDistanceTooLong) {
    // A cull over 32,759 no-ops reaches the end 32,762 bytes on; the 86 adds nine.
    std::vector<std::uint8_t> program{10, 0, 0xFA, 0x7F, 86};
    program.resize(32764, 1);
    program.push_back(0);
    // 32,762 + 9 is 32,771, above 32,767, the most a signed 16-bit distance can hold. The
    // converter must throw here, since a wrapped distance would jump backwards.
    EXPECT_EQ(error_of([&] { to_vxm1(set_with({program}), nullptr, {}); }), "MDLS draw program too long to copy");
}

TEST(Programs, BadPrograms) {
    EXPECT_EQ(error_of([&] { to_vxm1(set_with({{1, 91}}), nullptr, {}); }), "MDLS draw program: unknown command");
    EXPECT_EQ(error_of([&] { to_vxm1(set_with({{9, 0xFF, 0x7F}}), nullptr, {}); }), "MDLS draw program runs past the block");
    // A loop ends where it was walked.
    EXPECT_NO_THROW(to_vxm1(set_with({{1, 8, 0xFF}}), nullptr, {}));
    // A relinked jump into the middle of a command.
    EXPECT_EQ(error_of([&] { to_vxm1(set_with({{10, 0, 1, 0, 86, 0}}), nullptr, {}); }),
              "MDLS draw program jumps inside a command");
}

// ---- whole sets

TEST(Conversion, PlainSetKeepsShapesInPlace) {
    const auto set = set_with({{4, 0, 0}});
    const Converted c = convert(set);
    const torv::ByteView out(c.out);
    EXPECT_EQ(std::memcmp(c.out.data(), "VXM1", 4), 0);
    const std::uint32_t shape = out.u32(out.u32(36));
    // The output's shape table is found through the word at 36, the source's through the word at
    // 60. Equal offsets mean the shape was converted where it lies and not appended.
    EXPECT_EQ(shape, torv::ByteView(set).u32(torv::ByteView(set).u32(60)));
    EXPECT_EQ(out.f32(shape + 4), 0.0f);
    EXPECT_EQ(c.stats.shapes, 1u);
    EXPECT_EQ(c.stats.packets, 1u);
    EXPECT_EQ(out.u32(44), 0u);
    EXPECT_EQ(out.u32(52), 0u);
    EXPECT_EQ(out.u32(56), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(c.out.begin() + 68, c.out.begin() + 128),
              std::vector<std::uint8_t>(set.begin() + 68, set.begin() + 128));
    // Bounds: centre then radius.
    const std::uint32_t bounds = out.u32(48);
    EXPECT_EQ(out.f32(bounds + 12), 1.0f);
    EXPECT_NO_THROW(torv::vxm1::Vxm1::parse(c.out));
    Options options;
    options.textures = false;
    // An empty string means nothing was thrown. The std::exception argument lets the helper report
    // any standard exception.
    EXPECT_EQ(error_of<std::exception>([&] { build_model(set, options, "plain"); }), "");
}

TEST(Conversion, ColourScaleAppendsShapes) {
    const auto set = set_with({{4, 0, 0}});
    Scene scene;
    scene.colour_scale = 0.5f;
    const Converted c = convert(set, scene);
    const torv::ByteView out(c.out);
    const std::uint32_t shape = out.u32(out.u32(36));
    // Scaled colours mean rewritten packets, so the shape is written behind the copied set and its
    // table entry points there.
    EXPECT_GE(shape, set.size());
    EXPECT_EQ(shape % 16, 0u);
    EXPECT_EQ(out.u16(shape + 10), 1u);
    EXPECT_EQ(out.u16(shape + 12), 0x1111u);
    // The packet's data offset counts from the shape. A 16-byte head and one 8-byte packet entry
    // make 24, and aligning to 16 gives 32. The 512 checked next is the value set_with gave the
    // packet.
    EXPECT_EQ(out.u32(shape + 16), 32u);
    EXPECT_EQ(out.u16(shape + 22), 512u);
    EXPECT_NO_THROW(torv::vxm1::Vxm1::parse(c.out));
}

TEST(Conversion, KindFourMaterialsAreRaised) {
    // The float 64 bytes into the material goes from 2.5 to 6.0 for a shape of kind 4 only. The
    // offset can be taken from a set with a different program because materials are appended
    // before the models.
    EXPECT_EQ(torv::ByteView(convert(set_with({{4, 0, 0}}, 4)).out).f32(torv::ByteView(set_with({{0}}, 4)).u32(64) + 64), 6.0f);
    EXPECT_EQ(torv::ByteView(convert(set_with({{4, 0, 0}}, 2)).out).f32(torv::ByteView(set_with({{0}}, 2)).u32(64) + 64), 2.5f);
}

TEST(Conversion, ModelSelection) {
    const auto set = set_with({{4, 0, 0}, {71, 0}});
    Scene scene;
    scene.models = {1};
    Converted c = convert(set, scene);
    EXPECT_EQ(c.stats.shapes, 0u);  // model 1 draws nothing
    EXPECT_EQ(c.bytes(1, 2), (std::vector<std::uint8_t>{1, 0}));
    scene.empty_others = true;
    c = convert(set, scene);
    // Without empty_others an unselected model keeps its program; with it, the program is all
    // zeros, which begins with an end command.
    EXPECT_EQ(c.bytes(0, 16), std::vector<std::uint8_t>(16, 0));
    // There is no model 5. That is not an error: no model is selected, so no command is walked and
    // the 71 stays as it was.
    scene.models = {5};
    scene.empty_others = false;
    c = convert(set, scene);
    EXPECT_EQ(c.bytes(1, 2), (std::vector<std::uint8_t>{71, 0}));
    EXPECT_EQ(c.stats.commands, 0u);
}

// A 53 whose count runs past the set draws the set's shapes from its first on, and only those.
TEST(Conversion, DrawPastTheLastShape) {
    const auto set_drawing = [](std::uint8_t first) {
        MdlsSet set;
        set.shape_table({set.shape(0, 1.0f, {}), set.shape(0, 1.0f, {})});
        set.materials({2.5f});
        // A 53 holds a 16-bit first shape and a 16-bit count, here 65,535. The draw covers the
        // shapes from first to the end of the table: one of two from 1, both from 0, none from 2.
        set.models({{53, first, 0, 0xFF, 0xFF, 0}});
        return set.finish();
    };
    // A converted shape in place has its position scale set to 0.0; one left alone keeps 1.0.
    const auto scales = [](const Converted& c) {
        const torv::ByteView out(c.out);
        return std::vector<float>{out.f32(out.u32(out.u32(36)) + 4), out.f32(out.u32(out.u32(36) + 4) + 4)};
    };
    Scene scene;
    // Selecting a model limits the conversion to the shapes it draws, which is what lets an
    // undrawn shape keep its scale of 1.0.
    scene.models = {0};
    Converted c = convert(set_drawing(1), scene);
    EXPECT_EQ(c.stats.shapes, 1u);
    EXPECT_EQ(scales(c), (std::vector<float>{1.0f, 0.0f}));
    c = convert(set_drawing(0), scene);
    EXPECT_EQ(c.stats.shapes, 2u);
    EXPECT_EQ(scales(c), (std::vector<float>{0.0f, 0.0f}));
    c = convert(set_drawing(2), scene);
    EXPECT_EQ(c.stats.shapes, 0u);
    EXPECT_EQ(scales(c), (std::vector<float>{1.0f, 1.0f}));
}

TEST(Conversion, BadShapes) {
    MdlsSet set;
    set.shape_table({0xFFFFFF00u});
    EXPECT_EQ(error_of([&] { to_vxm1(set.finish(), nullptr, {}); }), "MDLS: shape out of range");
    MdlsSet packets;
    const std::uint32_t s = packets.shape(0, 1, {});
    packets.shape_table({s});
    // The packet count is 10 bytes into the shape. A thousand entries of 8 bytes would need 8,000
    // bytes, far more than this small set has.
    packets.put_u16(s + 10, 1000);
    EXPECT_EQ(error_of([&] { to_vxm1(packets.finish(), nullptr, {}); }), "MDLS: shape packets out of range");
    MdlsSet data;
    const std::uint32_t d = data.shape(0, 1, {{std::vector<std::uint8_t>(16, 0), 0, {}}});
    data.shape_table({d});
    // Added to the shape's offset in 32 bits, this would wrap to d - 16, a place inside the set.
    // The range check has to use a wider sum to catch it.
    data.put_u32(d + 16, 0xFFFFFFF0u);
    EXPECT_EQ(error_of([&] { to_vxm1(data.finish(), nullptr, {}); }), "MDLS: packet out of range");
}

// The set of set_with({program}) with its tables first, then the program, the shape and its
// packet, so that cuts reach the checks past the header's.
std::vector<std::uint8_t> tables_first(const std::vector<std::uint8_t>& program) {
    MdlsSet set;
    set.materials({2.5f});
    // The empty program and the shape offset 0 only hold places in the tables. They are patched
    // below, once the program and the shape have been appended and their offsets are known.
    set.models({{}});
    set.shape_table({0});
    const std::uint32_t models = torv::ByteView(set.bytes()).u32(56), shapes = torv::ByteView(set.bytes()).u32(60);
    set.put_u32(models + 24, set.append(program));
    VifWriter w;
    const std::array<std::array<float, 3>, 3> p{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    header(w, 3).positions(p).strips(std::array<std::uint32_t, 1>{3});
    set.put_u32(shapes, set.shape(0, 1.0f, {{w.packet(), 512, {}}}));
    return set.finish();
}

// The set cut to n bytes, its size field saying n.
std::vector<std::uint8_t> cut_to(const std::vector<std::uint8_t>& set, std::size_t n) {
    std::vector<std::uint8_t> cut(set.begin(), set.begin() + std::ptrdiff_t(n));
    const std::uint32_t size = static_cast<std::uint32_t>(n);
    std::memcpy(cut.data() + 16, &size, 4);
    return cut;
}

// Every cut fails with the message of the first part it leaves out: a table, the program,
// the shape record, its packet entry, the packet data; only the whole set converts.
TEST(Conversion, CutAtEveryLengthNeverCrashes) {
    // The 8 has its field at 1 and jumps over the 86 to the draw at 3. The end is the last byte,
    // so a cut anywhere in the program is noticed.
    const std::vector<std::uint8_t> program{8, 2, 86, 4, 0, 0};
    const auto set = tables_first(program);
    const torv::ByteView head(set);
    // Each table has one record here: 80 bytes for a material, 40 for a model and 4 for a shape
    // offset. The largest end counts, since the conversion needs all three.
    const std::uint64_t tables = std::max({head.u32(64) + 80ull, head.u32(56) + 40ull, head.u32(60) + 4ull});
    const std::uint64_t program_end = head.u32(head.u32(56) + 24) + program.size();
    const std::uint32_t shape = head.u32(head.u32(60));
    const std::uint64_t data_end = shape + head.u32(shape + 16) + 16ull * head.u16(shape + 20);
    // The choice of message below assumes this order: tables, program, shape, packet data up to
    // the very end of the set. If the builder changed its layout, these checks would fail before
    // the loop gave misleading results.
    ASSERT_LT(tables, program_end);
    ASSERT_LE(program_end, shape);
    ASSERT_EQ(data_end, set.size());
    // Starts at 128, the end of the header; shorter inputs are not covered by these messages.
    for (std::size_t n = 128; n < set.size(); ++n) {
        const char* expected = n < tables                ? "MDLS: table out of range"
                               : n < program_end         ? "MDLS draw program runs past the block"
                               : n < shape + 16ull       ? "MDLS: shape out of range"
                               : n < shape + 24ull       ? "MDLS: shape packets out of range"
                                                         : "MDLS: packet out of range";
        EXPECT_EQ(error_of([&] { to_vxm1(cut_to(set, n), nullptr, {}); }), expected) << n;
    }
    const auto out = to_vxm1(set, nullptr, {});
    EXPECT_EQ(std::memcmp(out.data(), "VXM1", 4), 0);
    EXPECT_GE(out.size(), set.size()); // the copy of the set, then the tables appended
    EXPECT_NO_THROW(torv::vxm1::Vxm1::parse(out));
    // With the tables last, as the other sets here have them, every cut loses a table.
    const auto tail = set_with({program});
    for (std::size_t n = 128; n < tail.size(); ++n)
        EXPECT_EQ(error_of([&] { to_vxm1(cut_to(tail, n), nullptr, {}); }), "MDLS: table out of range") << n;
}

} // namespace
} // namespace kelv::mdls

namespace kelv::mdls {
namespace {

// The parameter is the variant number handed to sample_model_set.
class SampleSets : public ::testing::TestWithParam<int> {};

// Every sample converts under the plain scene and a busy one, and both results parse and build.
TEST_P(SampleSets, ConvertAndDecode) {
    const auto set = kelv::test::sample_model_set(GetParam());
    ConvertStats stats;
    const auto plain = to_vxm1(set, &stats, {});
    EXPECT_NO_THROW(torv::vxm1::Vxm1::parse(plain));
    EXPECT_GT(stats.packets, 0u);
    // Unlike the plain packets of set_with, which leave this count at 0, the samples must contain
    // data that gets packed, or this test would not cover that path.
    EXPECT_GT(stats.packed, 0u);
    Options options;
    options.textures = false;
    EXPECT_EQ(error_of<std::exception>([&] { build_model(set, options, "sample"); }), "");
    // Turns on several conversions at once: scaled colours, half-way blending, callback 3 fixed to
    // case 1, known registers and a list for slot 2. Each has its own test above; this one checks
    // that they work together.
    Scene scene;
    scene.colour_scale = 0.5f;
    scene.blend = 0.5f;
    scene.fix_callbacks = true;
    scene.callbacks = {{3, 1}};
    scene.registers = {1, fbits(0.5f), 0, 0};
    scene.lists[2] = 0;
    const auto busy = to_vxm1(set, &stats, scene);
    EXPECT_NO_THROW(torv::vxm1::Vxm1::parse(busy));
    EXPECT_GT(stats.replaced, 0u);
    torv::vxm1::Options vxm1;
    // This overload takes VXM1 options and a scene, so the model is built from the converted form
    // of the set under the busy scene.
    EXPECT_EQ(error_of<std::exception>([&] { build_model(set, vxm1, scene, "busy"); }), "");
}

INSTANTIATE_TEST_SUITE_P(Variants, SampleSets, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "variant" + std::to_string(info.param); });

TEST(Conversion, SkinnedShapeLosesSkinBits) {
    const auto set = kelv::test::sample_model_set(2);
    const auto out = to_vxm1(set, nullptr, {});
    const torv::ByteView v(out);
    const std::uint32_t shape = v.u32(v.u32(36));
    EXPECT_GE(shape, torv::ByteView(set).u32(16));  // rewritten
    // The skinned vertices are written into the packets as plain positions, so the flags at 8 must
    // no longer ask for skinning; only bit 2 is left.
    EXPECT_EQ(v.u16(shape + 8), 0x0004u);
}

} // namespace
} // namespace kelv::mdls

#include "tests/support/temp_dir.h"

namespace kelv::mdls {
namespace {

// An outside reading of the converted sets, written from the formats rather than from this code.
TEST(Conversion, PythonWalkerAgrees) {
    // A machine without python3 fails this test and does not skip it.
    ASSERT_TRUE(kelv::test::require_program("python3"));
    kelv::test::TempDir dir;
    std::string args;
    int n = 0;
    Scene busy;
    busy.colour_scale = 0.5f;
    // Keeps both position sets in the output, a case the busy scene of SampleSets does not reach
    // with its blend of 0.5.
    busy.blend = -1.0f;
    busy.fix_callbacks = true;
    busy.registers = {1, fbits(0.5f), 0, 0};
    for (int variant = 0; variant < 3; ++variant)
        for (const Scene& scene : {Scene{}, busy}) {
            const auto set = kelv::test::sample_model_set(variant);
            const auto out = to_vxm1(set, nullptr, scene);
            const auto path = dir / ("set" + std::to_string(n++) + ".vxm1");
            kelv::test::write_file(path, std::string(out.begin(), out.end()));
            // The walker gets each file with the size of its source set. Three variants under two
            // scenes make six pairs, all checked by one command that must exit with 0.
            args += " " + path.string() + " " + std::to_string(set.size());
        }
    EXPECT_EQ(kelv::test::run_command("python3 " + std::string(KELV_MDLS_TEST_DIR) + "/vxm1_walk.py" + args), 0);
}

// The decoder gets the pack the options hold: none unless the caller sets one.
TEST(DecoderOptions, CarryTheOptionsTexturePack) {
    Options own;
    auto pack = std::make_shared<torv::texture_pack::Pack>();
    // The path need not exist: the test compares only which pack is passed on, not what it holds.
    pack->add_file(1, "/nowhere/1.png", "m");
    own.texture_pack = pack;
    Options none;
    none.texture_pack = nullptr;
    // The decoder options carry a plain pointer to the same pack, not a share in it, so the
    // caller's Options or another owner must keep the pack alive while they are used.
    EXPECT_EQ(decoder_options(own).texture_pack, pack.get());
    EXPECT_EQ(decoder_options(none).texture_pack, nullptr);
    EXPECT_EQ(decoder_options(Options{}).texture_pack, nullptr);
}

} // namespace
} // namespace kelv::mdls
