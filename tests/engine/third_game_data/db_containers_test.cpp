/*
 * Builds small binary files in memory and checks what the string table, id index and archive
 * parsers make of them, and how IdNames joins the first two. Well-formed input mostly comes from
 * the shared support builders; the local helpers write headers by hand so that a count, offset or
 * length can be wrong. The refusal tests compare exact messages, so they also fix which check
 * fires first. IdNames takes an id through the index to a position in the string table, and falls
 * back to added labels only when the index lacks the id.
 */
#include "engine/third_game_data/db_containers.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/format_error.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kelv::test;
using torv::db::IdIndex;
using torv::db::IdNames;
using torv::db::StringTable;
using Bytes = std::vector<std::uint8_t>;

// `size` is the whole length before the offsets are appended; below 8 it would cut off the tag or
// the count.
Bytes stdb_header(std::uint32_t count, std::size_t size) {
    Bytes b = {'S', 'T', 'D', 'B'};
    torv::put_u32(b, count);
    b.resize(size, 0);
    return b;
}

// One string stored as these raw bytes.
Bytes stdb_raw(const Bytes& raw) {
    Bytes b = stdb_header(1, 16);
    // The offset list starts at 16 and holds one word, so the string record begins at 16 + 4 = 20:
    // a 16-bit length, then the bytes.
    torv::put_u32(b, 20);
    torv::put_u16(b, static_cast<std::uint16_t>(raw.size()));
    b.insert(b.end(), raw.begin(), raw.end());
    return b;
}

TEST(StringTable, ReadsStringsDroppingOnlyTrailingZeros) {
    const struct {
        Bytes raw;
        std::string text;
    } cases[] = {
        {{'a', 'b', 'c', 0, 0}, "abc"},
        {{0, 0, 0}, ""},
        {{'a', 0, 'b'}, std::string("a\0b", 3)},
        {{}, ""},
        {{0xE3, 0x81, 0x82}, "\xE3\x81\x82"},
    };
    for (const auto& c : cases) {
        const StringTable t = StringTable::parse(stdb_raw(c.raw));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t.at(0), c.text);
        EXPECT_EQ(t.at(0).size(), c.text.size());
    }
}

TEST(StringTable, EmptyTableAndOutOfRangeIndexGiveEmptyStrings) {
    const StringTable t = StringTable::parse(stdb_header(0, 8));
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.at(0), "");
    const StringTable built = StringTable::parse(stdb_file({"one", "two"}));
    EXPECT_EQ(built.at(1), "two");
    EXPECT_EQ(built.at(2), "");
    // -1 becomes the largest size_t, which a bounds check that adds to the index would wrap past.
    EXPECT_EQ(built.at(static_cast<std::size_t>(-1)), "");
}

TEST(StringTable, RefusesMalformedFiles) {
    Bytes past_end = stdb_raw({'a', 'b', 'c'});
    past_end.pop_back();
    Bytes offset_outside = stdb_header(1, 16);
    // The offset 20 equals the file's size, so not even the length can be read there; the next
    // case leaves just one of its two bytes.
    torv::put_u32(offset_outside, 20);
    Bytes one_byte_left = stdb_header(1, 16);
    torv::put_u32(one_byte_left, 20);
    one_byte_left.push_back(1);
    const struct {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{}, "not an STDB string table"},
        {{'S', 'T', 'D'}, "not an STDB string table"},
        {{'S', 'T', 'D', 'X', 0, 0, 0, 0}, "not an STDB string table"},
        {{'S', 'T', 'D', 'B', 0, 0, 0}, "read past end of buffer"},
        {stdb_header(5, 16), "STDB: bad count"},
        {stdb_header(4, 16), "read past end of buffer"},
        {stdb_header(0xFFFFFFFF, 16), "STDB: bad count"},
        {offset_outside, "read past end of buffer"},
        {one_byte_left, "read past end of buffer"},
        {past_end, "STDB: string past end"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { StringTable::parse(c.bytes); }), c.error) << c.error;
}

// `count` offsets all naming one string of `length` bytes.
Bytes stdb_shared(std::uint32_t count, std::uint16_t length) {
    // The file stays small while its parsed text grows with `count`: 512 offsets to 32768 bytes
    // take 16 + 2048 + 2 + 32768 = 34834 bytes but yield 16 MiB.
    Bytes b = stdb_header(count, 16);
    const std::uint32_t at = 16 + 4 * count;
    for (std::uint32_t i = 0; i < count; ++i) torv::put_u32(b, at);
    torv::put_u16(b, length);
    b.resize(b.size() + length, 'x');
    return b;
}

TEST(StringTable, SharedOffsetsMayFillTheTextBudgetButNotPassIt) {
    // 512 copies of 32 KiB fill the 16 MiB budget exactly; one more copy is refused.
    static_assert(torv::db::kStdbMaxText == 512u * 32768u);
    const StringTable full = StringTable::parse(stdb_shared(512, 32768));
    ASSERT_EQ(full.size(), 512u);
    EXPECT_EQ(full.at(511), std::string(32768, 'x'));
    EXPECT_EQ(error_of([] { StringTable::parse(stdb_shared(513, 32768)); }), "STDB: too much text");
    // Zero bytes dropped from a string's end are not copied, so they cost nothing.
    Bytes zeros = stdb_shared(8000, 65535);
    // Clears just the text and leaves the length word at 65535. Counted before trimming, 8000 such
    // strings would be about 524 million bytes, far over the budget.
    std::fill(zeros.end() - 65535, zeros.end(), std::uint8_t{0});
    const StringTable empty = StringTable::parse(zeros);
    EXPECT_EQ(empty.size(), 8000u);
    EXPECT_EQ(empty.at(7999), "");
}

TEST(StringTable, AddFindsTheFirstEqualStringOrAppends) {
    StringTable t = StringTable::parse(stdb_file({"x", "y", "x"}));
    EXPECT_EQ(t.add("x"), 0u);
    EXPECT_EQ(t.add("y"), 1u);
    EXPECT_EQ(t.add("z"), 3u);
    EXPECT_EQ(t.add("z"), 3u);
    // A label given to `add` is not trimmed as parsed strings are, so "x" with a trailing zero
    // differs from "x" and gets a new place.
    EXPECT_EQ(t.add(std::string("x\0", 2)), 4u);
    EXPECT_EQ(t.at(3), "z");
}

TEST(IdIndex, KeepsTheFirstValueOfARepeatedId) {
    const IdIndex index = IdIndex::parse(iddb_file({{7, 1}, {9, 2}, {7, 3}}));
    // The size counts distinct ids: the pair {7, 3} is dropped, not stored beside {7, 1}.
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.find(7), 1u);
    EXPECT_EQ(index.find(9), 2u);
    EXPECT_FALSE(index.find(8));
}

TEST(IdIndex, RefusesMalformedFiles) {
    Bytes cut = iddb_file({{1, 2}, {3, 4}});
    cut.pop_back();
    // A count of 0xFFFFFFFF with no entries behind it must be refused by size, without a
    // multiplication that wraps.
    Bytes huge = {'I', 'D', 'D', 'B', 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{'I', 'D'}, "not an IDDB index"},
        {{'S', 'T', 'D', 'B', 0, 0, 0, 0}, "not an IDDB index"},
        {{'I', 'D', 'D', 'B', 1}, "read past end of buffer"},
        {cut, "IDDB: truncated"},
        {huge, "IDDB: truncated"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { IdIndex::parse(c.bytes); }), c.error) << c.error;
    EXPECT_EQ(IdIndex::parse(iddb_file({})).size(), 0u);
}

// `n` tables need n + 1 bounds, each relative to `base`. With the 16 bytes before them the bounds
// end at 4n + 20, hence 28 for two tables. `size` is a minimum: the bounds are never cut, and the
// filler 0xAB shows up as table content.
Bytes vxar_bounds(std::uint32_t n, std::uint32_t base, const std::vector<std::uint32_t>& bounds, std::size_t size) {
    Bytes b = {'?', '?', '?', '?'};
    torv::put_u32(b, n);
    torv::put_u32(b, base);
    torv::put_u32(b, 0);
    for (std::uint32_t x : bounds) torv::put_u32(b, x);
    b.resize(std::max(size, b.size()), 0xAB);
    return b;
}

TEST(Archive, SplitsTablesIntoViewsOfTheCallersBytes) {
    const Bytes file = vxar_file({{1, 2, 3}, {}, {4, 5}});
    const auto tables = torv::db::parse_archive(file);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(Bytes(tables[0].begin(), tables[0].end()), (Bytes{1, 2, 3}));
    EXPECT_TRUE(tables[1].empty());
    EXPECT_EQ(Bytes(tables[2].begin(), tables[2].end()), (Bytes{4, 5}));
    // The views point into `file`, so it must outlive `tables`.
    EXPECT_GE(tables[0].data(), file.data());
    EXPECT_LE(tables[2].data() + 2, file.data() + file.size());

    // The tag is never read; a table of equal bounds is empty.
    const Bytes tagged = vxar_bounds(2, 28, {0, 4, 4}, 32);
    const auto equal = torv::db::parse_archive(tagged);
    ASSERT_EQ(equal.size(), 2u);
    ASSERT_EQ(equal[0].size(), 4u);
    EXPECT_EQ(equal[0].data()[0], 0xAB);
    EXPECT_TRUE(equal[1].empty());
}

TEST(Archive, AcceptsTheLargestCountAndRefusesBadHeaders) {
    std::vector<std::uint32_t> bounds(4097, 0);
    EXPECT_EQ(torv::db::parse_archive(vxar_bounds(4096, 0, bounds, 4 * 4096 + 20)).size(), 4096u);
    bounds.push_back(0);
    const struct {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {Bytes(15, 0), "VXAR: truncated"},
        {vxar_bounds(4097, 0, bounds, 4 * 4097 + 20), "VXAR: bad count"},
        {vxar_bounds(2, 0, {0, 0}, 27), "VXAR: bad count"},
        {vxar_bounds(1, 24, {4, 2}, 40), "VXAR: bad table bounds"},
        {vxar_bounds(1, 24, {0, 17}, 40), "VXAR: bad table bounds"},
        {vxar_bounds(1, 0xFFFFFFFF, {0, 1}, 40), "VXAR: bad table bounds"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { torv::db::parse_archive(c.bytes); }), c.error) << c.error;
    // Only base + end is tested: a table reaching exactly the end is fine.
    EXPECT_EQ(torv::db::parse_archive(vxar_bounds(1, 24, {0, 16}, 40))[0].size(), 16u);
}

TEST(IdNames, DiscLabelsFirstThenAddedOnes) {
    IdNames names;
    const std::uint64_t a = torv::db::id_hash("alpha");
    const std::uint64_t b = torv::db::id_hash("beta");
    const std::uint64_t c = torv::db::id_hash("gamma");
    names.load(iddb_file({{a, 0}, {b, 5}}), stdb_file({"alpha"}));
    names.add("beta");
    names.add("gamma");
    EXPECT_EQ(names.name(a), "alpha");
    EXPECT_EQ(names.name(b), ""); // the index wins even with an index out of range
    EXPECT_EQ(names.name(c), "gamma");
    EXPECT_EQ(names.name(12345), "");

    // The first added label of an id stays; a second load keeps every added label.
    names.added[torv::db::id_hash("delta")] = "first";
    names.add("delta");
    EXPECT_EQ(names.name(torv::db::id_hash("delta")), "first");
    names.load(iddb_file({{b, 0}}), stdb_file({"beta on disc"}));
    // The second load replaces the index and strings instead of merging them, so "alpha", never
    // added, is gone.
    EXPECT_EQ(names.name(a), "");
    EXPECT_EQ(names.name(b), "beta on disc");
    EXPECT_EQ(names.name(c), "gamma");
}

TEST(IdNames, AFailedLoadKeepsWhatItDidNotReach) {
    IdNames names;
    const std::uint64_t a = torv::db::id_hash("alpha");
    names.load(iddb_file({{a, 0}}), stdb_file({"alpha"}));
    // The index is parsed before anything is replaced, so this failure leaves both halves as they
    // were.
    EXPECT_EQ(error_of([&] { names.load(Bytes{'x'}, stdb_file({"other"})); }), "not an IDDB index");
    EXPECT_EQ(names.name(a), "alpha");
    // Here the new index is already in place when the strings fail. It sends `a` to position 1,
    // but the old table holds only position 0, so the name comes back empty. Parsing both before
    // storing either would change this result.
    EXPECT_EQ(error_of([&] { names.load(iddb_file({{a, 1}}), Bytes{'x'}); }), "not an STDB string table");
    EXPECT_EQ(names.name(a), ""); // the index was replaced, the strings were not
}

} // namespace
