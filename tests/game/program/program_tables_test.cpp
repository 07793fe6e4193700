/*
 * Builds table stores from faked images of the three releases and checks the bytes, bounds and
 * lookups they give. Most store tests go through check_tables, which finds the tables in an image
 * and returns a Store; the fault tests call build directly with a small TableSpec and a
 * PlacedImage, so each error can be provoked by one changed number. Stores built with the same
 * seed are comparable between releases, which is how the European and Japanese differences are
 * isolated. The last tests hold the shipped records, signatures and catalogue to literal values,
 * so an edit to that data has to be repeated here.
 */
#include "game/program/program_tables.h"

#include "engine/base/bytes.h"
#include "game/program/program_code.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <stdexcept>
#include <string>

namespace kelv::sim {
namespace {

using test::fake_release_image;
using test::fake_spec;

// The shift is ignored for the us release, whose image is built at shift 0. The others move by
// 0x1008 unless told otherwise, so their tables have to be found away from the reference
// addresses. All releases share seed 7 by default, which lets tests compare stores byte for byte.
std::shared_ptr<const Store> store_of(Release release, std::uint32_t shift = 0x1008, std::uint32_t seed = 7) {
    const auto image = fake_release_image(release, release == Release::us ? 0 : shift, seed);
    return check_tables(image->memory, image->load, false, fake_spec()).store;
}

// Joins the bytes in table order without addresses or separators, so equal results say that the
// contents agree, not that the table boundaries do.
std::vector<std::uint8_t> all_bytes(const Store& s) {
    std::vector<std::uint8_t> out;
    for (const auto& t : s.tables) out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    return out;
}

TEST(ProgramTablesTest, ReleaseNamesAreADiscSerialABlankAndTheVersion) {
    // regex_match has to consume the whole name, so text before or after the pattern fails. Group
    // 1 holds the version, which is compared separately below.
    const std::regex serial_and_version("[A-Z]{4}-[0-9]{5} (v1\\.0[0-9])");
    struct Case {
        Release release;
        const char* version;
    };
    std::set<std::string> serials;
    for (const Case& c : {Case{Release::us, "v1.01"}, Case{Release::europe, "v1.00"}, Case{Release::japan, "v1.05"}}) {
        const std::string name = release_name(c.release);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(name, m, serial_and_version)) << name;
        EXPECT_EQ(m[1].str(), c.version) << name;
        // Four letters, a hyphen and five digits make the ten characters kept here. The set drops
        // duplicates, so a size of 3 at the end means that no two releases share a serial.
        serials.insert(name.substr(0, 10));
    }
    EXPECT_EQ(serials.size(), 3u);
}

TEST(ProgramTablesTest, StoreHoldsFifteenTablesInAscendingOrder) {
    for (Release r : {Release::us, Release::europe, Release::japan}) {
        const auto s = store_of(r);
        ASSERT_EQ(s->tables.size(), 15u) << release_name(r);
        EXPECT_EQ(s->byte_count(), 6196u);
        EXPECT_EQ(s->tables.front().address, 0x620218u);
        EXPECT_EQ(s->tables.back().address, 0x6A7C88u);
        EXPECT_EQ(s->tables.back().bytes.size(), 16u);
        // The comparison is strict: at least one byte lies between the end of a table and the
        // start of the next. The test that probes one byte past each table depends on this,
        // because with tables that meet, that byte would belong to the neighbour.
        for (std::size_t i = 1; i < s->tables.size(); ++i)
            EXPECT_LT(s->tables[i - 1].address + s->tables[i - 1].bytes.size(), s->tables[i].address);
    }
}

// The European image is shifted and has its own pointer values, yet its store must equal the us
// one in full. Code reading the store can then use one set of addresses and values for both.
TEST(ProgramTablesTest, EuropeanImageGivesTheUsStoreOnceItsDifferencesAreUndone) {
    const auto us = store_of(Release::us), eu = store_of(Release::europe);
    EXPECT_EQ(all_bytes(*us), all_bytes(*eu));
    // The pointer word holds the reference address, not the European image's own.
    const ProgramTable* t = eu->table_at(test::kFakePointer);
    ASSERT_NE(t, nullptr);
    // Tables index from their own start, so the pointer's offset is its address less the table's.
    EXPECT_EQ(torv::ByteView(t->bytes).u32(test::kFakePointer - t->address), test::kFakePointee);
}

TEST(ProgramTablesTest, JapaneseStoreHoldsItsOwnValuesAndTheGap) {
    const auto us = store_of(Release::us), jp = store_of(Release::japan);
    // Returns an int so that -1, for an address in no table, differs from each byte value. Without
    // it an absent table could pass for the zeros expected in the gap.
    auto byte = [](const Store& s, std::uint32_t a) {
        const ProgramTable* t = s.table_at(a);
        return t ? t->bytes[a - t->address] : -1;
    };
    EXPECT_EQ(byte(*jp, 0x620DAF), 50);
    // Both ends are included, so eight bytes must be present in the store and read as zero.
    for (std::uint32_t a = 0x620E26; a <= 0x620E2D; ++a) EXPECT_EQ(byte(*jp, a), 0) << std::hex << a;
    // Walks each address of the us store and skips just the nine checked above. Any further
    // Japanese difference fails here, and ASSERT stops at the first one.
    for (const ProgramTable& t : us->tables)
        for (std::uint32_t a = t.address; a < t.address + t.bytes.size(); ++a) {
            if (a == 0x620DAF || (a >= 0x620E26 && a <= 0x620E2D)) continue;
            ASSERT_EQ(byte(*jp, a), byte(*us, a)) << std::hex << a;
        }
}

TEST(ProgramTablesTest, PointsByPlaceReadInEveryStore) {
    for (Release r : {Release::us, Release::europe, Release::japan}) {
        const auto s = store_of(r);
        const ProgramTable* t = s->table_at(0x6A6EF0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(t->bytes.begin(), t->bytes.end()),
                  (std::vector<std::uint8_t>{10, 6, 4, 3, 2, 1, 0, 0}));
    }
}

// Takes the bounds from the catalogue. For the table at 0x6A7C88 with 16 bytes, the last byte is
// 0x6A7C97 and 0x6A7C98 must give null. The byte before the start must give null as well, which
// catches a lookup that accepts the nearest table without checking its bounds.
TEST(ProgramTablesTest, LastByteOfEachTableIsFoundAndTheNextInNone) {
    const auto s = store_of(Release::us);
    for (const CatalogueEntry& c : shipped_tables().catalogue) {
        const std::uint32_t last = c.address + c.size - 1;
        ASSERT_NE(s->table_at(last), nullptr);
        EXPECT_EQ(s->table_at(last)->address, c.address);
        EXPECT_EQ(s->table_at(last + 1), nullptr) << std::hex << last + 1;
        EXPECT_EQ(s->table_at(c.address - 1), nullptr);
    }
    EXPECT_EQ(s->table_at(0), nullptr);
    EXPECT_EQ(s->table_at(0xFFFFFFFF), nullptr);
}

// Compares table_at with a linear search over the same spans. The counts cover an empty store, a
// single table, both sides of 16 and a larger store, since a search that halves its range tends to
// go wrong at such sizes.
TEST(ProgramTablesTest, LookupAgreesWithAPlainSearchForAnyNumberOfTables) {
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 40u}) {
        Store s;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
        std::uint32_t at = 0x100;
        for (std::size_t i = 0; i < count; ++i) {
            // Sizes cycle through 1 to 5 and the spaces after them through 0, 1 and 2. The first
            // table is the byte at 0x100, the second meets it at 0x101 with two bytes, and the
            // third starts at 0x104 after one free byte.
            const std::uint32_t size = 1 + static_cast<std::uint32_t>(i % 5);
            s.add("t", at, std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(i)));
            spans.push_back({at, size});
            at += size + static_cast<std::uint32_t>(i % 3); // some tables meet
        }
        // This table ends with the last 32-bit address. Its address plus its size wraps to 0, so a
        // lookup that tests against that sum would fail to find it.
        if (count == 40) {
            s.add("last", 0xFFFFFFF0u, std::vector<std::uint8_t>(16, 0xEE));
            spans.push_back({0xFFFFFFF0u, 16});
        }
        std::vector<std::uint32_t> probes = {0, 0xFF, 0xFFFFFFEFu, 0xFFFFFFF0u, 0xFFFFFFFFu};
        // Starts 16 bytes below the first table and ends beyond the last one placed by the loop,
        // so each table edge and each free byte is probed.
        for (std::uint32_t a = 0xF0; a < at + 4; ++a) probes.push_back(a);
        for (const std::uint32_t a : probes) {
            const ProgramTable* expected = nullptr;
            // Subtracting the start, once a is known not to be below it, avoids the wrap that an
            // end address would suffer at the top of the range. Spans and tables are filled in
            // step, so index i names the same table in both. The pointer is taken after the last
            // add, as growth of the vector could move the tables.
            for (std::size_t i = 0; i < spans.size(); ++i)
                if (a >= spans[i].first && a - spans[i].first < spans[i].second) expected = &s.tables[i];
            ASSERT_EQ(s.table_at(a), expected) << count << " tables, 0x" << std::hex << a;
        }
    }
}

TEST(ProgramTablesTest, TablesNotPlacedAreAbsent) {
    // An image matching no record, whose code has no signatures: only the points remain.
    test::FakeProgram p;
    test::put_reference_tables(p, 3);
    const auto image = p.image();
    const auto check = check_tables(image->memory, image->load, false);
    ASSERT_EQ(check.store->tables.size(), 1u);
    EXPECT_EQ(check.store->tables[0].address, 0x6A6EF0u);
}

TEST(PackTest, PacksLittleEndianWithFloatsAsPatterns) {
    // 258 is 0x0102, so the low byte 2 comes first.
    EXPECT_EQ(Pack{}(static_cast<unsigned short>(258)).bytes, (std::vector<std::uint8_t>{2, 1}));
    // The float is made from its bit pattern, and the same pattern must come out low byte first,
    // with no conversion to an integer value.
    const torv::ee::F one[1] = {torv::ee::F(0x3F800000u)};
    EXPECT_EQ(Pack{}(one).bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    const unsigned int words[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAABBCCDD};
    const auto b = Pack{}(words).bytes;
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.end() - 4, b.end()), (std::vector<std::uint8_t>{0xDD, 0xCC, 0xBB, 0xAA}));
    const unsigned char six[6] = {9, 8, 7, 6, 5, 4};
    // A call on Pack can be followed by another, which appends. The byte 3 lands directly after
    // the six, with no padding between them.
    EXPECT_EQ(Pack{}(six)(static_cast<unsigned char>(3)).bytes, (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3}));
}

// Build faults of the table data, through a catalogue of two tables kept in code.
struct BuildCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    // The first table covers 0x1000 to 0x1007, and this second one is 4 bytes long.
    std::uint32_t second_address;
    std::size_t packed; // bytes packed for the first table (declared 8)
    std::uint32_t value_address;
    std::size_t value_bytes;
    const char* error; // null: builds
};

class BuildFaultTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildFaultTest, ThrowsTheDataFaultOrBuilds) {
    const BuildCase& c = GetParam();
    TableSpec spec;
    // The tables are filled with 1s and 2s and the release's value with 9s, so reading a 9
    // afterwards proves that the value was written over the table.
    spec.catalogue = {{0x1000, 8, "first", "", std::vector<std::uint8_t>(c.packed, 1)},
                      {c.second_address, 4, "second", "", std::vector<std::uint8_t>(4, 2)}};
    spec.release_values = {{Release::japan, c.value_address, std::vector<std::uint8_t>(c.value_bytes, 9)}};
    PlacedImage placed;
    // One default place for each catalogue entry. The bytes come from the catalogue here, so the
    // tables are built without having been found in an image.
    placed.places.resize(2);
    if (c.error) {
        // A try block is used because the message is compared too: the three faults are all
        // logic_error and differ only in their text. FAIL leaves the test if build returns
        // normally.
        try {
            build(Release::japan, placed, spec);
            FAIL() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    const Store s = build(Release::japan, placed, spec);
    ASSERT_EQ(s.tables.size(), 2u);
    EXPECT_EQ(s.table_at(c.value_address)->bytes[c.value_address - s.table_at(c.value_address)->address], 9);
}

constexpr const char* kWrongSize = "program_tables: a table packs to the wrong size";
constexpr const char* kOutside = "program_tables: a release's value outside every table";
constexpr const char* kOverlap = "program_tables: two tables overlap";

// The first table ends at 0x1007. A 4-byte value at 0x1005 reaches 0x1008 and is refused, while 3
// bytes end exactly on 0x1007 and are taken. A second table at 0x1007 shares that byte and counts
// as an overlap; at 0x1008 the two only meet, which is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFaultTest,
    ::testing::Values(BuildCase{"Fits", 0x1010, 8, 0x1004, 4, nullptr},
                      BuildCase{"OneByteLong", 0x1010, 9, 0x1004, 4, kWrongSize},
                      BuildCase{"OneByteShort", 0x1010, 7, 0x1004, 4, kWrongSize},
                      BuildCase{"ValueOneBytePastATable", 0x1010, 8, 0x1005, 4, kOutside},
                      BuildCase{"ValueEndingAtATableEnd", 0x1010, 8, 0x1005, 3, nullptr},
                      BuildCase{"TablesShareAByte", 0x1007, 8, 0x1000, 1, kOverlap},
                      BuildCase{"TablesMeet", 0x1008, 8, 0x1008, 4, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The value at 0x1002 lies within a catalogue entry, but that entry has no bytes in code and its
// place is a default one, so the table is left out. This must not raise the error for a value
// outside every table, which is for addresses the catalogue does not cover.
TEST(ProgramTablesTest, ReleaseValueOfAnAbsentTableIsSkipped) {
    TableSpec spec;
    spec.catalogue = {{0x1000, 8, "from the image", "", {}}};
    spec.release_values = {{Release::japan, 0x1002, {5}}};
    PlacedImage placed;
    placed.places.resize(1);
    EXPECT_TRUE(build(Release::japan, placed, spec).tables.empty());
}

// The shipped records and signatures, entry by entry as the tables give them.
TEST(ShippedTablesTest, ReleaseCodeRecords) {
    const auto& r = shipped_tables().releases;
    ASSERT_EQ(r.size(), 3u);
    const ReleaseCode expected[3] = {
        {Release::us, {{{0x4413C8, 0x44194C, 0x74b88b8726c105c9}, {0x3F3B68, 0x3F4078, 0xca526b3daf3e7935},
                        {0x361908, 0x362DF8, 0xddee4b2a031785e5}}}},
        {Release::europe, {{{0x441740, 0x441CC4, 0xbae17f389e21b0cc}, {0x3F3E70, 0x3F43EC, 0x12aa5320befbb985},
                            {0x361B10, 0x3630A8, 0x4db9ea48a242704c}}}},
        {Release::japan, {{{0x439C50, 0x43A1D4, 0x1e413c8296cb8677}, {0x3EC878, 0x3ECD8C, 0xb561ef2fb5d26788},
                           {0x35BEC8, 0x35D340, 0x4a682d9056b07156}}}},
    };
    // The end address is exclusive: 0x44194C - 0x4413C8 is 0x584, or 1412 bytes. Stating the
    // lengths separately catches an address mistyped in both the data and the expected records.
    const std::uint32_t lengths[3][3] = {{1412, 1296, 5360}, {1412, 1404, 5528}, {1412, 1300, 5240}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].release, expected[i].release);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r[i].ranges[k].first, expected[i].ranges[k].first) << i << k;
            EXPECT_EQ(r[i].ranges[k].end, expected[i].ranges[k].end) << i << k;
            EXPECT_EQ(r[i].ranges[k].end - r[i].ranges[k].first, lengths[i][k]) << i << k;
            EXPECT_EQ(r[i].ranges[k].digest, expected[i].ranges[k].digest) << i << k;
        }
    }
}

TEST(ShippedTablesTest, SitesFollowTheCatalogue) {
    struct Row {
        std::uint32_t address;
        // An empty pair of braces is a default Signature, and the shipped slot must equal it. The
        // amount can be negative, as at 0x620E70, so its type has to stay signed.
        Signature s[3];
    };
    const Row rows[] = {
        {0x620218, {{0x89a163708dcbff78, 16, 12, 0x24}, {0xf86c976fdb6b2394, 19, 10, 0x24}, {0x04941f9f4757e66b, 19, 8, 0x24}}},
        {0x6203C8, {{0x6c91c238b0020f8b, 10, 7, 0xB0}, {0x67bc4e2838a65664, 11, 8, 0xB0}, {0xa30e627ef32d6ae8, 12, 6, 0x4C8}}},
        {0x620AD8, {{0xe953ca0a463a179d, 14, 8, 0x28}, {0x546bce471a097708, 24, 1, 0x33C}, {0x15e86db0b91dbbd2, 27, 10, 0x28}}},
        {0x620E70, {{0x6e116e9d864aa31b, 16, 11, -0x4}, {}, {}}},
        {0x622080, {{0x6d148b24bf3ebc8d, 33, 3, 0x90}, {0x0f00ccb1988e2fac, 39, 1, 0x8C}, {0xda585797698cdab1, 40, 3, 0x90}}},
        {0x622420, {{0x2eac7713bebabc13, 10, 1, 0x88}, {0x6604842fb78ff438, 11, 1, 0x88}, {0x37d20800687a610b, 20, 11, 0x88}}},
        {0x622A20, {{0x6172833cecf88c10, 36, 13, 0x28}, {}, {}}},
        {0x623DC0, {{0x443ac74b12c4b72e, 24, 8, 0x94}, {0xf78606ee73beb123, 29, 25, 0}, {0x61976201b9e49e19, 45, 12, 0x270}}},
        {0x655888, {{0x465a56cf569c5da8, 28, 7, 0x400}, {0x161dc2ab738c0e7e, 72, 26, 0x408}, {0xa4dac7259b5f8927, 77, 20, 0x408}}},
        {0x69F4C8, {{0x6d3c227bb0df1250, 85, 11, 0}, {0xb915084677ddc5e1, 85, 11, 0}, {}}},
        {0x6A4028, {{0xc07c7b9bd538c0ae, 325, 144, 0}, {0xaf7a0c1e51b43c71, 351, 170, 0}, {}}},
        {0x6A6188, {{0xfdcaf8d971050728, 46, 10, 0}, {0xf894bcfbd6b8152d, 122, 6, 0}, {}}},
        {0x6A6910, {{0x157af9341b107e38, 49, 9, 0x7C}, {0x8fab90df3dc002b3, 92, 41, 0}, {}}},
        {0x6A6EF0, {{0x94a37a4e94c1c969, 4, 3, 0}, {}, {}}},
        {0x6A7C88, {{0x6a95a99a900dd7d9, 8, 2, 0}, {}, {}}},
    };
    const auto& sites = shipped_tables().sites;
    const auto& catalogue = shipped_tables().catalogue;
    // The sizes are asserted first because the loop uses one index for all three lists. Sites and
    // catalogue must keep the same order, entry for entry.
    ASSERT_EQ(sites.size(), std::size(rows));
    ASSERT_EQ(catalogue.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(sites[i].address, rows[i].address);
        EXPECT_EQ(catalogue[i].address, rows[i].address);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sites[i].signatures[k].hash, rows[i].s[k].hash) << i << k;
            EXPECT_EQ(sites[i].signatures[k].length, rows[i].s[k].length) << i << k;
            EXPECT_EQ(sites[i].signatures[k].word, rows[i].s[k].word) << i << k;
            EXPECT_EQ(sites[i].signatures[k].amount, rows[i].s[k].amount) << i << k;
        }
    }
    // The same total as the byte count expected of a full store, so a changed table size has to be
    // updated in both tests.
    std::uint32_t total = 0;
    for (const auto& c : catalogue) total += c.size;
    EXPECT_EQ(total, 6196u);
}

} // namespace
} // namespace kelv::sim
