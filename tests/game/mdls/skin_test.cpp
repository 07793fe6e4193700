/*
 * Builds small MDLS sets and skin blocks in memory, runs the skin reader over them and compares
 * the results with values worked out here. MdlsSet appends text and tables and patches fields by
 * byte offset; its finished bytes go to read_bones, read_symbols or SkinTable::of, while
 * read_skin_block takes a bare block. The table finds vertices by the bits of position and normal,
 * and pose blends those it finds and moves the others rigidly. Broken input is checked by its
 * exact error text. Blend results are mostly compared bit for bit with console-float sums, so the
 * order of operations in those sums matters.
 */
#include "game/mdls/skin.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelv::mdls {
namespace {

namespace ee = torv::ee;
using kelv::test::error_of;
using kelv::test::MdlsSet;
using kelv::test::PackedGroup;
using kelv::test::PackedVertex;
using kelv::test::PlainGroup;
using kelv::test::PlainVertex;
using kelv::test::packed_skin_block;
using kelv::test::plain_skin_block;
using torv::render::Mat4;

// Comparing bit patterns tells 0.0 from -0.0, which a float comparison takes as equal, and allows
// no rounding slack.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A set whose one skinned shape has a packet per block.
std::vector<std::uint8_t> skinned_set(std::uint16_t flags, const std::vector<std::vector<std::uint8_t>>& blocks) {
    // The shape has to be appended before the table, because the table is a list of the offsets
    // that skinned_shape returns.
    MdlsSet set;
    set.shape_table({set.skinned_shape(flags, blocks)});
    return set.finish();
}

TEST(SkinBones, ReadsRecordsAndNames) {
    MdlsSet set;
    const std::uint32_t hip = set.append_text("hip");
    MdlsSet::BoneRecord a;
    // Each element holds its own position plus a half, so a shifted or transposed read shows:
    // element 13 must be 13.5, and a transposed matrix would give 7.5 there.
    for (int e = 0; e < 16; ++e) a.matrix[std::size_t(e)] = float(e) + 0.5f;
    // Slots 7 and 2 differ from the list positions 0 and 1, which proves that the index comes from
    // the record and not from the order of the bones.
    a.slot = 7;
    a.name = hip;
    MdlsSet::BoneRecord b;
    b.slot = 2;
    b.name = 0xFFFFFFF0u;  // past the end: empty name
    set.bones({a, b});
    const auto bones = read_bones(set.finish());
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0].name, "hip");
    EXPECT_EQ(bones[0].index, 7);
    EXPECT_EQ(bones[0].matrix.m[13], 13.5f);
    EXPECT_EQ(bones[1].name, "");
    EXPECT_EQ(bones[1].index, 2);
}

TEST(SkinBones, NoBonesEvenWithATableOutside) {
    MdlsSet set;
    // The bone table's offset is at byte 72 and the bone count at byte 46. With a count of zero
    // the wild offset is never followed; the same offset with a count of 1 is an error.
    set.put_u32(72, 0xFFFFFF00u);
    EXPECT_TRUE(read_bones(set.finish()).empty());
    set.put_u16(46, 1);
    EXPECT_EQ(error_of([&] { read_bones(set.finish()); }), "MDLS skin: data out of range");
}

TEST(SkinSymbols, ReadsRecordsAndRefusesATableOutside) {
    MdlsSet set;
    const std::uint32_t name = set.append_text("driver_head");
    // The second name starts 7 bytes into the first, past "driver_", so it reads "head". Names are
    // plain offsets and may share text.
    set.symbols({{name, 42}, {name + 7, 0xDEADBEEF}});
    const auto symbols = read_symbols(set.finish());
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, "driver_head");
    EXPECT_EQ(symbols[0].value, 42u);
    EXPECT_EQ(symbols[1].name, "head");
    EXPECT_EQ(symbols[1].value, 0xDEADBEEFu);
    EXPECT_TRUE(read_symbols(std::vector<std::uint8_t>(100, 0)).empty());
    // The two records of 8 bytes are still counted. In 32 bits 0xFFFFFFF8 + 16 wraps to 8, which
    // would look like a place inside the set, so the range check has to hold without wrapping.
    set.put_u32(88, 0xFFFFFFF8u);
    EXPECT_EQ(error_of([&] { read_symbols(set.finish()); }), "MDLS skin: data out of range");
}

TEST(SkinSymbols, AnUnterminatedNameEndsAtTheBytes) {
    MdlsSet set;
    set.symbols({{0, 1}});
    // The letters are added after finish, so they are the last bytes and no NUL follows them. The
    // name must stop at the end of the vector.
    auto bytes = set.finish();
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.push_back('a');
    bytes.push_back('b');
    // Bytes 88 and 89 are the low half of the symbol table's offset, enough for a set this small.
    // The name offset is the first field of a record, so the copy replaces the placeholder 0 with
    // the place of the two letters.
    std::memcpy(bytes.data() + std::size_t(set.finish()[88] | set.finish()[89] << 8), &at, 4);
    EXPECT_EQ(read_symbols(bytes)[0].name, "ab");
}

// Letters a to z over and over from `first`: a name whose every cut reads differently.
std::string letters(std::size_t n, int first) {
    std::string s;
    // With first = 7 the run starts at 'h', and its 300th letter is (7 + 299) % 26 = 20, a 'u'.
    // Different starts keep the bone name, the symbol name and the run from being mistaken for one
    // another.
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (first + static_cast<int>(i)) % 26));
    return s;
}

// Gets table offsets back out of a set under construction, so that a test can patch single
// records.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }

TEST(SkinNames, LongNamesReadWholeUpToTheirNulOrTheEnd) {
    // 300 letters are more than an 8-bit length or a 256-byte buffer could hold.
    const std::string bone_name = letters(300, 0);
    const std::string symbol_name = letters(300, 7);
    const std::string run = letters(300, 13);
    MdlsSet set;
    MdlsSet::BoneRecord named;
    named.name = set.append_text(bone_name.c_str());
    const std::uint32_t symbol_at = set.append_text(symbol_name.c_str());
    set.bones({named, MdlsSet::BoneRecord{}});
    // The second symbol's name offset of 0 is a placeholder, as is the second bone's default name.
    // Both are patched once the place of the run is known.
    set.symbols({{symbol_at, 5}, {0, 6}});
    // The last bone and symbol name a run with no NUL before the end of the bytes.
    const auto run_at = static_cast<std::uint32_t>(set.bytes().size());
    // The run has to go in after all the tables: without a NUL, whatever followed it would be read
    // as part of the name.
    set.bytes().insert(set.bytes().end(), run.begin(), run.end());
    // Bone records are 80 bytes with the name offset at byte 68, so this is the second bone.
    // Symbol records are 8 bytes with the name offset first, so the next line patches the second
    // symbol.
    set.put_u32(u32_at(set.bytes(), 72) + 80 + 68, run_at);
    set.put_u32(u32_at(set.bytes(), 88) + 8, run_at);
    const auto bytes = set.finish();
    const auto bones = read_bones(bytes);
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0].name, bone_name);
    EXPECT_EQ(bones[1].name, run);
    const auto symbols = read_symbols(bytes);
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, symbol_name);
    EXPECT_EQ(symbols[0].value, 5u);
    EXPECT_EQ(symbols[1].name, run);
    EXPECT_EQ(symbols[1].value, 6u);
}

// `count` bones and as many symbols, every one naming a run of `run` bytes at the end that no
// NUL ends.
std::vector<std::uint8_t> one_run_for_all(std::size_t count, std::size_t run) {
    MdlsSet set;
    // The tables are laid down with placeholder names first, because the run must be the last
    // thing in the set and its offset is not known until then.
    set.bones(std::vector<MdlsSet::BoneRecord>(count));
    set.symbols(std::vector<std::pair<std::uint32_t, std::uint32_t>>(count, {0, 0}));
    const auto run_at = static_cast<std::uint32_t>(set.bytes().size());
    set.bytes().insert(set.bytes().end(), run, 'x');
    const std::uint32_t bone_table = u32_at(set.bytes(), 72);
    const std::uint32_t symbol_table = u32_at(set.bytes(), 88);
    // The run is stored once but named by 2 x count records, so the text to be copied out grows
    // far beyond the size of the set.
    for (std::size_t i = 0; i < count; ++i) {
        set.put_u32(bone_table + 80 * i + 68, run_at);
        set.put_u32(symbol_table + 8 * i, run_at);
    }
    return set.finish();
}

TEST(SkinNames, ManyRecordsNamingOneLongRunSpendTheNameBudget) {
    // 250 names of 4,000 bytes (1,000,000 in all) fit the set's size plus 1 MiB...
    const auto fits = one_run_for_all(250, 4000);
    const auto bones = read_bones(fits);
    ASSERT_EQ(bones.size(), 250u);
    EXPECT_EQ(bones[249].name, std::string(4000, 'x'));
    // The symbols add another 1,000,000 bytes of names and still pass, so each of the two calls
    // has a budget of its own; one shared budget would be spent here.
    const auto symbols = read_symbols(fits);
    ASSERT_EQ(symbols.size(), 250u);
    EXPECT_EQ(symbols[0].name, std::string(4000, 'x'));
    // ...400 of them (1,600,000 bytes from a set of about 40 KB) do not.
    const auto spends = one_run_for_all(400, 4000);
    ASSERT_LT(spends.size(), 50000u);
    EXPECT_EQ(error_of([&] { read_bones(spends); }), "MDLS skin: name budget spent");
    EXPECT_EQ(error_of([&] { read_symbols(spends); }), "MDLS skin: name budget spent");
}

TEST(SkinBlock, PackedVerticesWithAndWithoutNormals) {
    // With a scale of 0.25 the position 4, -8, 100 becomes 1, -2, 25. Normals and weights are
    // divided by 127 instead, so 127 gives 1.0 and 64 gives 64 / 127.
    const PackedVertex v{{4, -8, 100}, {127, -127, 0}, {127, 0, -1, 64}};
    for (std::uint8_t normals : {0, 1}) {
        const auto block = packed_skin_block(0.25f, 1, normals, {PackedGroup{1, {1, 2, 3, 4}, {v}}});
        const SkinBlock read = read_skin_block(block, 0, true);
        ASSERT_EQ(read.vertices.size(), 1u);
        EXPECT_EQ(read.normals, normals);
        EXPECT_EQ(read.end, block.size());
        const SkinVertex& s = read.vertices[0];
        EXPECT_TRUE(s.packed);
        EXPECT_EQ(s.scale, 0.25f);
        EXPECT_EQ(s.bones, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(s.position, (std::array<float, 3>{1.0f, -2.0f, 25.0f}));
        // The raw values are position, normal and weights in that order. Without normals the
        // weights keep their places from index 6 on and the three normal entries are zero.
        if (normals)
            EXPECT_EQ(s.raw, (std::array<std::int32_t, 10>{4, -8, 100, 127, -127, 0, 127, 0, -1, 64}));
        else
            EXPECT_EQ(s.raw, (std::array<std::int32_t, 10>{4, -8, 100, 0, 0, 0, 127, 0, -1, 64}));
        EXPECT_EQ(s.normal[0], normals ? 1.0f : 0.0f);
        EXPECT_EQ(s.weights[3], 64.0f / 127.0f);
    }
}

TEST(SkinBlock, PlainVerticesKeepTheirFloats) {
    const PlainVertex v{{1.5f, -2, 3}, {0, 1, 0}, {0.25f, 0.75f, 0, 0}};
    // The top bit of a plain group's 16-bit count is not part of the number: 0x8001 is one vertex
    // with another group to follow. The second group has the bit clear and is the last, and 1 + 2
    // makes the 3 vertices counted.
    const auto block = plain_skin_block(
        3, 0x1234, {PlainGroup{0x8001, {9, 8, 7, 6}, {v}}, PlainGroup{2, {1, 1, 1, 1}, {v, v}}});
    const SkinBlock read = read_skin_block(block, 0, false);
    EXPECT_EQ(read.normals, 0x1234u);
    ASSERT_EQ(read.vertices.size(), 3u);
    EXPECT_EQ(read.end, block.size());
    EXPECT_FALSE(read.vertices[0].packed);
    EXPECT_EQ(read.vertices[0].scale, 1.0f);
    EXPECT_EQ(read.vertices[0].bones, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
    EXPECT_EQ(read.vertices[2].bones, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(read.vertices[1].weights, v.weights);
    // A plain vertex has no integer form, so its raw values stay zero and its scale stays 1.
    EXPECT_EQ(read.vertices[1].raw, (std::array<std::int32_t, 10>{}));
}

TEST(SkinBlock, GroupCountsAgainstTheVertexCount) {
    const PackedVertex v{};
    std::vector<PackedVertex> five(5, v);
    EXPECT_EQ(error_of([&] { read_skin_block(packed_skin_block(1, 4, 0, {PackedGroup{5, {}, five}}), 0, true); }),
              "MDLS skin: group past the vertex count");
    // A group of 3 with bit 7 clear is the last one, which leaves the block one vertex short of 4.
    // With the bit set, as in 0x83 below, reading goes on to the next group.
    const std::vector<PackedVertex> three(3, v);
    EXPECT_EQ(error_of([&] { read_skin_block(packed_skin_block(1, 4, 0, {PackedGroup{3, {}, three}}), 0, true); }),
              "MDLS skin: fewer vertices than counted");
    // Bit 7 after the last vertex ends the block: the bytes after it are not read.
    auto block = packed_skin_block(1, 4, 0, {PackedGroup{0x83, {}, three}, PackedGroup{0x81, {}, {v}}});
    const std::size_t end = block.size();
    // The last group, 0x81, asks for another group, but 3 + 1 vertices already meet the count. If
    // reading went on, this byte would be taken as a group; instead the end stays in front of it.
    block.push_back(0xFF);
    const SkinBlock read = read_skin_block(block, 0, true);
    EXPECT_EQ(read.vertices.size(), 4u);
    EXPECT_EQ(read.end, end);
    EXPECT_EQ(error_of([&] { read_skin_block(plain_skin_block(2, 0, {PlainGroup{3, {}, {{}, {}, {}}}}), 0, false); }),
              "MDLS skin: group past the vertex count");
}

TEST(SkinBlock, CutAtEveryLengthIsOutOfRange) {
    // The first group in both blocks has its top bit set, so a cut right between the groups is
    // missing data too, and not a block with too few vertices.
    const auto packed = packed_skin_block(1, 3, 1, {PackedGroup{0x81, {}, {{}}}, PackedGroup{2, {}, {{}, {}}}});
    const auto plain = plain_skin_block(2, 0, {PlainGroup{0x8001, {}, {{}}}, PlainGroup{1, {}, {{}}}});
    for (std::size_t n = 0; n < packed.size(); ++n) {
        const std::vector<std::uint8_t> cut(packed.begin(), packed.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(error_of([&] { read_skin_block(cut, 0, true); }), "MDLS skin: data out of range") << n;
    }
    for (std::size_t n = 0; n < plain.size(); ++n) {
        const std::vector<std::uint8_t> cut(plain.begin(), plain.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(error_of([&] { read_skin_block(cut, 0, false); }), "MDLS skin: data out of range") << n;
    }
    // An offset of 2^64 - 3 wraps past zero as soon as 3 or more bytes are added to it, so a check
    // on the plain sum would let it through.
    EXPECT_EQ(error_of([&] { read_skin_block(packed, ~std::uint64_t{0} - 2, true); }), "MDLS skin: data out of range");
}

TEST(SkinTableTest, KeepsTheFirstOfEqualKeysAndTellsZerosApart) {
    const PlainVertex first{{0, 1, 2}, {0, 0, 1}, {1, 0, 0, 0}};
    PlainVertex second = first;
    // Same position and normal as the first vertex, so the same key. The weights differ to show
    // which of the two was kept.
    second.weights = {0, 1, 0, 0};
    PlainVertex negative = first;
    // Equal to 0.0f as a float but different in the sign bit. It must get an entry of its own, so
    // three vertices make two entries.
    negative.position[0] = -0.0f;
    negative.weights = {0, 0, 1, 0};
    const auto set = skinned_set(0x8000, {plain_skin_block(2, 0, {PlainGroup{2, {}, {first, second}}}),
                                          plain_skin_block(1, 0, {PlainGroup{1, {}, {negative}}})});
    const SkinTable table = SkinTable::of(set);
    EXPECT_EQ(table.size(), 2u);
    const SkinVertex* found = table.find(first.position, first.normal);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->weights[0], 1.0f);
    const SkinVertex* zero = table.find(negative.position, negative.normal);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->weights[2], 1.0f);
    EXPECT_EQ(table.find({0, 1, 2}, {0, 0, -1}), nullptr);
}

TEST(SkinTableTest, HashIsTheSpecifiedFnvOverTheSixWords) {
    const SkinTable::Key key{1, 2, 3, 4, 5, 0x80000000u};
    std::uint64_t h = 0x14650FB0739D0383ull;
    // Every word is mixed in whole, xor first and then the multiply. Taking the words byte by byte
    // or swapping the two steps gives another hash.
    for (std::uint32_t w : key) h = (h ^ w) * 0x100000001B3ull;
    EXPECT_EQ(SkinTable::Hash{}(key), static_cast<std::size_t>(h));
}

TEST(SkinTableTest, UnskinnedShapesAndPackedShapes) {
    MdlsSet set;
    const auto packed = packed_skin_block(2.0f, 1, 1, {PackedGroup{1, {}, {PackedVertex{{1, 2, 3}, {0, 127, 0}, {127}}}}});
    // Bit 15 marks a skinned shape and bit 13 the packed vertex form: 0xA000 has both, while the
    // next shape's 0x2000 lacks bit 15. That shape's bytes of 0xFF would not read as a block, so
    // it has to be passed over.
    const std::uint32_t a = set.skinned_shape(0xA000, {packed});
    const std::uint32_t b = set.skinned_shape(0x2000, {std::vector<std::uint8_t>(6, 0xFF)});  // not skinned
    // The skinned shape is listed twice; its vertex has the same key both times and stays one
    // entry. A scale of 2 puts the packed position 1, 2, 3 at 2, 4, 6.
    set.shape_table({a, b, a});
    const SkinTable table = SkinTable::of(set.finish());
    EXPECT_EQ(table.size(), 1u);
    EXPECT_NE(table.find({2, 4, 6}, {0, 1, 0}), nullptr);
}

TEST(SkinTableTest, ShapesAndPacketsOutside) {
    MdlsSet set;
    set.shape_table({0xFFFFFFF0u});
    EXPECT_EQ(error_of([&] { SkinTable::of(set.finish()); }), "MDLS skin: data out of range");
    MdlsSet many;
    const std::uint32_t s = many.skinned_shape(0x8000, {plain_skin_block(0, 0, {})});
    many.shape_table({s});
    // Raises the 16-bit field at byte 10 of the shape to 65,535, which sends the reader past the
    // end of a set that holds one packet.
    many.put_u16(s + 10, 0xFFFF);
    EXPECT_EQ(error_of([&] { SkinTable::of(many.finish()); }), "MDLS skin: data out of range");
    MdlsSet table_cut;
    table_cut.put_u16(24, 1);
    table_cut.put_u32(60, 128);
    auto bytes = table_cut.finish();
    // The table of one 4-byte offset starts at byte 128, and 130 bytes hold just half of it. Byte
    // 16 is set to the new length to match. The message lacks the word "skin", unlike the other
    // two.
    bytes.resize(130);
    bytes[16] = 130;
    EXPECT_EQ(error_of([&] { SkinTable::of(bytes); }), "MDLS: table out of range");
}

const ee::F kOne = ee::from_host(1.0f);

// The console-float sum of the four weighted positions, as blending with identities gives it:
// the console's product by 1.0 is not always exact, so it stays in.
ee::F weighted_sum(const std::array<ee::F, 4>& w, ee::F p) {
    // Position times weight comes first, then the product by the matrix element, then the sum in
    // slot order. Console arithmetic rounds differently in another order, and the comparison is by
    // bits.
    ee::F q = ee::mul(kOne, ee::mul(p, w[0]));
    for (std::size_t i = 1; i < 4; ++i) q = ee::add(q, ee::mul(kOne, ee::mul(p, w[i])));
    return q;
}

TEST(SkinBlend, SlotsPastTheMatrixListUseIdentities) {
    SkinVertex v;
    v.position = {3.0f, -1.1f, 0.3f};
    v.normal = {0.6f, 0.8f, 0.0f};
    v.weights = {0.1f, 0.2f, 0.3f, 0.4f};
    // The list holds one matrix, index 0, so all four slots lie outside it, from the first index
    // past the end to one far beyond.
    v.bones = {1, 2, 3, 200};
    const std::array<Mat4, 1> one{};
    std::array<float, 3> p{};
    std::array<float, 3> n{};
    blend(v, one, p, n);
    std::array<ee::F, 4> w{};
    for (std::size_t i = 0; i < 4; ++i) w[i] = ee::from_host(v.weights[i]);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(bits(p[k]), bits(ee::to_host(weighted_sum(w, ee::from_host(v.position[k]))))) << k;
    // The same through an empty list.
    std::array<float, 3> p2{};
    blend(v, {}, p2, n);
    EXPECT_EQ(bits(p2[0]), bits(p[0]));
}

TEST(SkinBlend, PackedWeightsUseTheConsoleReciprocal) {
    SkinVertex v;
    v.packed = true;
    v.scale = 0.1f;
    // The position is taken from these integers and the scale, not from the float fields, which
    // stay unset here. The weights 100 and 27 add up to 127, which is 1 after the scaling.
    v.raw = {300, -77, 5, 0, 127, 0, 100, 27, 0, 0};
    std::array<float, 3> p{};
    std::array<float, 3> n{};
    blend(v, {}, p, n);
    // The bits of 1/127 as a single float. Weights are multiplied by it and not divided by 127,
    // since the two can differ in the last bit.
    const ee::F k = 0x3C010204u;
    const std::array<ee::F, 4> w{ee::mul(ee::from_int(100), k), ee::mul(ee::from_int(27), k), 0u, 0u};
    for (std::size_t c = 0; c < 3; ++c) {
        const ee::F pos = ee::mul(ee::from_int(v.raw[c]), ee::from_host(0.1f));
        const ee::F q = ee::add(ee::mul(kOne, ee::mul(pos, w[0])), ee::mul(kOne, ee::mul(pos, w[1])));
        EXPECT_EQ(bits(p[c]), bits(ee::to_host(q))) << c;
    }
    // The normal (0, 127, 0) weighed by about 1 comes back as the unit Y axis in console floats.
    const ee::F n127 = ee::from_int(127);
    const ee::F ny = ee::add(ee::mul(kOne, ee::mul(n127, w[0])), ee::mul(kOne, ee::mul(n127, w[1])));
    // The normal is not scaled by 1/127 on the way: its Y is about 127 here, and the reciprocal
    // square root of its squared length takes that out at the end.
    const ee::F r = ee::rsqrt(ee::from_host(1.0f), ee::mul(ny, ny));
    EXPECT_EQ(bits(n[1]), bits(ee::to_host(ee::mul(ny, r))));
    EXPECT_EQ(n[0], 0.0f);
}

TEST(SkinBlend, ZeroLengthNormalKeepsTheStoredOne) {
    SkinVertex v;
    v.position = {1, 2, 3};
    v.normal = {0.0f, -1.0f, 0.0f};
    v.weights = {1, 0, 0, 0};
    Mat4 zero;
    zero.m.fill(0.0f);
    // The translation is the one part of the matrix that is not zero. The position still moves,
    // but the normal comes out with length zero and cannot be scaled to a unit.
    zero.m[12] = 5.0f;
    const std::array<Mat4, 1> mats{zero};
    std::array<float, 3> p{};
    // Filled with nines so that the test shows blend writing the stored normal, not leaving the
    // output alone.
    std::array<float, 3> n{9, 9, 9};
    // The other three slots (0 too) read the same zero matrix.
    blend(v, mats, p, n);
    EXPECT_EQ(n, v.normal);
    EXPECT_EQ(p[0], 5.0f);  // the translation by the first weight
}

TEST(SkinBlend, AnOverflowingProductIsTheResult) {
    SkinVertex v;
    v.position = {-3e38f, 1e30f, 0};
    v.weights = {1, 0, 0, 0};
    Mat4 m;
    m.m[0] = 2.0f;   // x doubled: past the host's range, within the console's
    m.m[4] = 1e30f;  // row 1, column 0: y feeds x
    const std::array<Mat4, 1> mats{m};
    std::array<float, 3> p{};
    std::array<float, 3> n{};
    blend(v, mats, p, n);
    ee::Flags flags;
    // The product 1e60 is past even the console's range and raises the overflow flag. It then
    // stands as the result for x, and the -6e38 from the other term is dropped.
    const ee::F product = ee::mul(ee::from_host(1e30f), ee::from_host(1e30f), &flags);
    ASSERT_TRUE(flags.overflow);
    EXPECT_EQ(bits(p[0]), bits(ee::to_host(product)));
    const ee::F doubled = ee::mul(ee::from_host(2.0f), ee::from_host(-3e38f));
    // Makes sure the check above means something: an ordinary sum of the two terms has other bits.
    EXPECT_NE(bits(p[0]), bits(ee::to_host(ee::add(doubled, product))));
}

TEST(SkinPose, BlendsSkinVerticesAndMovesTheRestRigidly) {
    const PlainVertex skin{{1, 0, 0}, {0, 1, 0}, {1, 0, 0, 0}};
    const SkinTable table = SkinTable::of(skinned_set(0x8000, {plain_skin_block(1, 0, {PlainGroup{1, {}, {skin}}})}));
    Mat4 bone;
    bone.m[12] = 10.0f;
    const std::array<Mat4, 1> mats{bone};

    torv::scene::Mesh mesh;
    mesh.transform = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};  // row 0 is x's image
    torv::scene::Vertex skinned;
    skinned.position = skin.position;
    skinned.normal = skin.normal;
    // Its -0.0 keeps it from matching the table's vertex, so it takes the rigid path although its
    // place is the same.
    torv::scene::Vertex negative_zero = skinned;
    negative_zero.position = {1, -0.0f, 0};
    torv::scene::Vertex flat;
    flat.position = {0, 2, 0};
    flat.normal = {0, 0, 0};
    mesh.vertices = {skinned, negative_zero, flat};
    const std::vector<torv::scene::Mesh> in{mesh};
    std::vector<torv::scene::Mesh> out;
    // The return value counts the vertices found in the table, one of three here. Its result is 1
    // + 10 = 11 in x with no trace of the mesh's own transform, and the others have that transform
    // applied, so the output mesh gets the identity.
    EXPECT_EQ(pose(in, table, mats, out), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0].transform, mesh.transform);  // the input is left alone
    EXPECT_EQ(out[0].transform, Mat4{}.m);
    const auto& v = out[0].vertices;
    EXPECT_EQ(v[0].position, (std::array<float, 3>{11, 0, 0}));
    EXPECT_EQ(v[0].normal, (std::array<float, 3>{0, 1, 0}));
    // x = 1 goes to (0, 1, 0), then the translation; the normal turns from y to -x.
    EXPECT_EQ(v[1].position, (std::array<float, 3>{5, 7, 7}));
    EXPECT_EQ(v[1].normal, (std::array<float, 3>{-1, 0, 0}));
    // y = 2 goes to (-2, 0, 0), and the translation makes it (3, 6, 7).
    EXPECT_EQ(v[2].position, (std::array<float, 3>{3, 6, 7}));
    EXPECT_EQ(v[2].normal, (std::array<float, 3>{0, 0, 0}));  // too short: kept

    // In place: the same list is posed without a copy.
    std::vector<torv::scene::Mesh> same{mesh};
    // Input and output are the same list here, so a mesh's transform must not be reset before its
    // rigid vertices have used it.
    EXPECT_EQ(pose(same, table, mats, same), 1u);
    EXPECT_EQ(same[0].vertices[1].position, v[1].position);
}

} // namespace
} // namespace kelv::mdls
