/*
 * Builds MLTX string tables, parses them, and checks keys, strings per language and error texts. A
 * file has a header, entries with a key offset and a string offset, the keys, and then equally
 * large pools with one language each. The number of whole pools decides which languages exist and
 * which pool serves each. The error tests overwrite header words or offsets in a good file, and
 * the last test bounds the total size of shared strings.
 */
#include "engine/gs/string_table.h"

#include "tests/support/font_files.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace torv::text;
using kelv::test::error_of;
using kelv::test::mltx_file;
using kelv::test::poke_u32;

// Each string names its entry by letter and its pool by number: b7 is the second entry in pool 7.
// Tables built from this need exactly two keys.
std::vector<std::vector<std::string>> pools(int n) {
    std::vector<std::vector<std::string>> out;
    for (int p = 0; p < n; ++p) out.push_back({"a" + std::to_string(p), "b" + std::to_string(p)});
    return out;
}

TEST(StringTable, EightPoolsHaveNoPortugueseAndNoSimplifiedChinese) {
    const StringTable t = StringTable::parse(mltx_file({"one", "two"}, pools(8)).bytes);
    EXPECT_EQ(t.pool_of(Language::Portuguese), -1);
    EXPECT_EQ(t.pool_of(Language::ChineseSimplified), -1);
    EXPECT_EQ(t.pool_of(Language::ChineseTraditional), -1);
    EXPECT_EQ(t.pool_of(Language::Korean), 7);
    for (std::size_t e = 0; e < 2; ++e) EXPECT_EQ(t.raw(e, Language::Portuguese), "");
    // Comparing addresses shows that raw() returns a reference, and that a missing language costs
    // no string per entry.
    EXPECT_EQ(&t.raw(0, Language::Portuguese), &t.raw(1, Language::ChineseSimplified)); // one shared empty string
    EXPECT_EQ(t.raw(1, Language::Korean), "b7");
    EXPECT_EQ(t.filled(Language::Portuguese), 0u);
    EXPECT_EQ(t.filled(Language::French), 2u);
    // A bad entry number must throw even when the language has no pool; the shared empty string
    // must not hide it.
    EXPECT_EQ(error_of<std::out_of_range>([&] { (void)t.raw(2, Language::Portuguese); }), "MLTX entry");
    EXPECT_NE(error_of<std::out_of_range>([&] { (void)t.raw(2, Language::French); }), "");
}

TEST(StringTable, PoolCountsDecideTheLanguages) {
    struct Case {
        int pools;
        std::vector<Language> want;
    };
    // The order matters: it is the pool order for files with fewer than 11 pools, where Korean is
    // pool 7 and traditional Chinese pool 8.
    const std::vector<Language> early = {Language::Japanese, Language::EnglishUs, Language::EnglishUk, Language::French,
                                         Language::German,   Language::Italian,   Language::Spanish,   Language::Korean,
                                         Language::ChineseTraditional};
    std::vector<Language> all;
    for (int i = 0; i < 11; ++i) all.push_back(static_cast<Language>(i));
    // Ten pools give the same languages as nine, and pools after the eleventh add none.
    for (const Case& c : {Case{1, {Language::Japanese}}, Case{9, early}, Case{10, early}, Case{11, all}, Case{13, all}}) {
        const StringTable t = StringTable::parse(mltx_file({"k", "l"}, pools(c.pools)).bytes);
        EXPECT_EQ(t.languages(), c.want) << c.pools;
    }
    const StringTable ten = StringTable::parse(mltx_file({"k", "l"}, pools(10)).bytes);
    EXPECT_EQ(ten.raw(0, Language::ChineseTraditional), "a8");
    // From 11 pools on, traditional Chinese moves from pool 8 to pool 10, hence b10 here and a8
    // above.
    const StringTable many = StringTable::parse(mltx_file({"k", "l"}, pools(13)).bytes);
    EXPECT_EQ(many.raw(1, Language::ChineseTraditional), "b10");
}

TEST(StringTable, KeysAndStringsEndAtTheirAreas) {
    // Key "k" sits right before D; its 0 byte is replaced by the first pool's first byte.
    auto f = mltx_file({"first", "k"}, {{"abc", "x"}});
    // This was the last byte before the pools, so the key must stop at the area's end and read kQ
    // instead of running on into abc.
    f.bytes[f.data - 1] = 'Q';
    // The pool's last string fills it without a 0 byte.
    f.bytes[f.data + f.pool_size - 1] = 'Z';
    const StringTable t = StringTable::parse(f.bytes);
    EXPECT_EQ(t.keys()[1], "kQ");
    EXPECT_EQ(t.raw(1, Language::Japanese), "xZ");
}

TEST(StringTable, FindGivesTheFirstOfSharedKeys) {
    const StringTable t = StringTable::parse(mltx_file({"a", "same", "same"}, {{"1", "2", "3"}}).bytes);
    EXPECT_EQ(t.find("same"), 1);
    EXPECT_EQ(t.find("a"), 0);
    EXPECT_EQ(t.find("sam"), -1);
    EXPECT_EQ(t.raw(2, Language::Japanese), "3");
}

TEST(StringTable, Errors) {
    const auto good = mltx_file({"one", "two"}, pools(2));
    EXPECT_EQ(error_of([] { StringTable::parse(std::vector<std::uint8_t>{'M', 'L', 'T'}); }), "not an MLTX string table");
    EXPECT_EQ(error_of([] { StringTable::parse(std::vector<std::uint8_t>{'M', 'L', 'T', 'Y', 2, 0, 0, 0}); }),
              "not an MLTX string table");
    auto bytes = good.bytes;
    poke_u32(bytes, 4, 3);
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "unsupported MLTX version");
    bytes = good.bytes;
    poke_u32(bytes, 8, static_cast<std::uint32_t>(bytes.size() + 1));
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX header out of range");
    bytes = good.bytes;
    // 1,000 entries of 8 bytes would need 8,000 bytes before the data offset, far more than this
    // file has.
    poke_u32(bytes, 12, 1000);
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX header out of range");
    bytes = good.bytes;
    poke_u32(bytes, 16, 0);
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX has no language pools");
    bytes = good.bytes;
    // A pool as large as the whole file cannot fit behind the header, so the count of whole pools
    // is zero.
    poke_u32(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX has no language pools");
    bytes = good.bytes;
    // Entries start at 20, so 24 + 8 is the second entry's string offset. It counts from the start
    // of a pool, and pool_size is the first value outside.
    poke_u32(bytes, 24 + 8, good.pool_size);
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX string offset out of range");
    bytes = good.bytes;
    // Key offsets count from the start of the file and must lie before the data offset.
    poke_u32(bytes, 20, good.data);
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX string offset out of range");
    // Every cut of a good file short of its first whole pool is refused with a message.
    for (std::size_t cut = 0; cut < good.data + good.pool_size; ++cut) {
        const std::vector<std::uint8_t> part(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_NE(error_of([&] { StringTable::parse(part); }), "") << cut;
    }
    // Six bytes pass the check of the four magic letters and then end inside the version word.
    EXPECT_EQ(error_of([&] {
                  StringTable::parse(std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 6));
              }),
              "read past end of buffer");
}

TEST(StringTable, EntriesSharingOneLongStringAreBounded) {
    // 20,000 entries all naming one 1,000-byte string in 11 pools would copy 220 MB.
    const std::size_t entries = 20000;
    std::vector<std::uint8_t> bytes = {'M', 'L', 'T', 'X'};
    // The two extra zero bytes are the key area; each entry's key offset, data - 2, finds an empty
    // key there.
    bytes.resize(20 + 8 * entries + 2, 0);
    const std::uint32_t data = static_cast<std::uint32_t>(bytes.size());
    const std::uint32_t pool = 1001;
    poke_u32(bytes, 4, 2);
    poke_u32(bytes, 8, data);
    poke_u32(bytes, 12, entries);
    poke_u32(bytes, 16, pool);
    for (std::size_t e = 0; e < entries; ++e) poke_u32(bytes, 20 + 8 * e, data - 2);
    // The pools hold no zero byte and the string offsets stay 0, so each string fills its pool of
    // 1,001 bytes. The file is about 171 KB and its offsets are in range, so the total is what
    // gets it refused.
    bytes.resize(data + 11 * pool, 'x');
    EXPECT_EQ(error_of([&] { StringTable::parse(bytes); }), "MLTX string offset out of range");
}

} // namespace
