/*
 * Builds small menu flow files in memory, parses them, and checks the resulting page and item tree
 * or the exact error text. Valid inputs come mostly from MblWriter, whose item offsets are passed
 * on to later items and pages; damaged ones come from overwriting single words or cutting bytes
 * off. Because offsets can be shared, a tiny file can describe a huge tree, so the depth and total
 * limits are tested as well.
 */
#include "engine/gs/mbl.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/menu_file_writers.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using torv::menu::MblFile;
using kelv::test::error_of;
using kelv::test::poke_u32;

using kelv::test::MblShape;
using kelv::test::MblWriter;
const MblShape& kFull = kelv::test::kMblFull;
const MblShape& kCompact = kelv::test::kMblCompact;
const MblShape& kSmall = kelv::test::kMblSmall;

// Items are written before whatever refers to them, because the parent stores the offset that
// item() returns. The leaf is used three times, twice under top and once directly on page 0. Page
// 1 has no items and a 64-character name that must come back whole.
std::vector<std::uint8_t> sample(const MblShape& shape) {
    MblWriter w(shape, 2);
    std::uint32_t leaf = w.item("leaf", {"a", "b", "c", "d"}, 5, 6, {});
    std::uint32_t top = w.item("top", {"one", "two", "go_race", "race_page"}, 1, 2, {leaf, leaf});
    w.page(0, "home", 7, {"t1", "t2", "t3"}, {top, leaf});
    w.page(1, std::string(64, 'N'), 9, {}, {});
    return w.finish();
}

TEST(Mbl, ReadsTheFullLayout) {
    auto bytes = sample(kFull);
    ASSERT_TRUE(MblFile::is_mbl(bytes));
    MblFile f = MblFile::parse(bytes);
    EXPECT_FALSE(f.compact);
    EXPECT_EQ(f.page_size, 260u);
    ASSERT_EQ(f.pages.size(), 2u);
    const auto& p = f.pages[0];
    EXPECT_EQ(p.name, "home");
    EXPECT_EQ(p.scene, 7u);
    EXPECT_EQ(p.value2, 8u);
    EXPECT_EQ(p.text1, "t1");
    EXPECT_EQ(p.text2, "t2");
    EXPECT_EQ(p.text3, "t3");
    ASSERT_EQ(p.items.size(), 2u);
    const auto& top = p.items[0];
    EXPECT_EQ(top.name, "top");
    EXPECT_EQ(top.text1, "one");
    EXPECT_EQ(top.text2, "two");
    EXPECT_EQ(top.action, "go_race");
    EXPECT_EQ(top.link, "race_page");
    EXPECT_EQ(top.value1, 1u);
    EXPECT_EQ(top.value2, 2u);
    ASSERT_EQ(top.children.size(), 2u);
    EXPECT_EQ(top.children[1].name, "leaf");
    // The strings given to item() are text1, text2, action and link in that order, so the leaf's
    // link is its fourth, d.
    EXPECT_EQ(top.children[1].link, "d");
    EXPECT_EQ(f.pages[1].name, std::string(64, 'N'));
    EXPECT_EQ(f.find_page("home"), 0);
    EXPECT_EQ(f.find_page("HOME"), -1);
    EXPECT_EQ(f.find_page(std::string(64, 'N')), 1);
}

// The writer gets the same strings as for the full layout; those without a place in the compact
// one must read back empty, not as neighbouring bytes.
TEST(Mbl, CompactLayoutsFillTextAndLinkOnly) {
    for (const MblShape* shape : {&kCompact, &kSmall}) {
        auto bytes = sample(*shape);
        MblFile f = MblFile::parse(bytes);
        EXPECT_TRUE(f.compact);
        EXPECT_EQ(f.page_size, shape->page_size);
        const auto& p = f.pages[0];
        EXPECT_EQ(p.text1, "t1");
        EXPECT_EQ(p.text2, "");
        const auto& top = p.items[0];
        EXPECT_EQ(top.text1, "one");
        EXPECT_EQ(top.text2, "");
        EXPECT_EQ(top.action, "");
        EXPECT_EQ(top.link, "two"); // the 64-byte field at 96
        EXPECT_EQ(top.value1, 1u);
        EXPECT_EQ(top.children.size(), 2u);
    }
}

// The page size is told from the first page's item table offset, which must point right behind the
// page record. For 260 bytes plus a count, the offset word is at 24 + 264 = 288 and holds 24 + 268
// = 292. It decides even though the item count is zero.
TEST(Mbl, LayoutFromTheFirstPage) {
    // First page at 24 (four pages in the table), its item table offset at 288 = 292.
    std::vector<std::uint8_t> f(300, 0);
    poke_u32(f, 0, 4);
    poke_u32(f, 4, 8);
    for (int k = 0; k < 4; ++k) poke_u32(f, 8 + 4 * k, 24);
    poke_u32(f, 288, 292);
    poke_u32(f, 296, 300);
    EXPECT_EQ(MblFile::parse(f).page_size, 260u);

    // With 132 bytes the same sum puts the offset word at 24 + 136 = 160, holding 24 + 140 = 164.
    auto compact = f;
    poke_u32(compact, 288, 0);
    poke_u32(compact, 160, 164);
    EXPECT_EQ(MblFile::parse(compact).page_size, 132u);

    auto unknown = f;
    poke_u32(unknown, 288, 0);
    EXPECT_EQ(error_of([&] { MblFile::parse(unknown); }), "mbl: unknown page layout");
}

// Builds from the inside out: i0 has no children, each round wraps the item before it, and the
// page holds the last one written.
std::vector<std::uint8_t> nested(std::uint32_t levels) {
    MblWriter w(kCompact, 1);
    std::vector<std::uint32_t> below;
    for (std::uint32_t k = 0; k < levels; ++k) below = {w.item("i" + std::to_string(k), {}, 0, 0, below)};
    w.page(0, "p", 0, {}, below);
    return w.finish();
}

TEST(Mbl, NestingIsLimited) {
    EXPECT_NO_THROW(MblFile::parse(nested(9)));
    EXPECT_EQ(error_of([] { MblFile::parse(nested(10)); }), "mbl: nesting too deep");
}

TEST(Mbl, SharedItemsCannotMultiplyWithoutBound) {
    // Eight levels of 100 references to the next level: 10^16 items from 7 KB.
    MblWriter w(kCompact, 1);
    // Eight levels pass the nesting limit of nine and 100 is a modest count, so a bound on the
    // running total has to stop this.
    std::vector<std::uint32_t> below;
    for (int k = 0; k < 8; ++k) {
        std::uint32_t i = w.item("i", {}, 0, 0, below);
        below.assign(100, i);
    }
    w.page(0, "p", 0, {}, below);
    EXPECT_EQ(error_of([&] { MblFile::parse(w.finish()); }), "mbl: bad count");
}

TEST(Mbl, ErrorTexts) {
    auto good = sample(kFull);
    std::uint32_t page0 = 0;
    std::memcpy(&page0, good.data() + 8, 4);
    struct Case { const char* what; std::function<void(std::vector<std::uint8_t>&)> patch; const char* error; };
    // Byte 12 holds page 1's offset. Placing that page 100 bytes before the end passes the pointer
    // check but leaves too little room for a 260-byte record, so a string read fails instead. For
    // page 0, +260 is the item count and +268 the first entry of its item table.
    const Case cases[] = {
        {"size", [](auto& f) { poke_u32(f, f.size() - 4, 7); }, "not an mbl menu flow file"},
        {"table offset", [](auto& f) { poke_u32(f, 4, 12); }, "not an mbl menu flow file"},
        {"no pages", [](auto& f) { poke_u32(f, 0, 0); }, "not an mbl menu flow file"},
        {"100,000 pages", [](auto& f) { poke_u32(f, 0, 100000); }, "not an mbl menu flow file"},
        {"page pointer", [](auto& f) { poke_u32(f, 12, static_cast<std::uint32_t>(f.size())); }, "mbl: pointer out of range"},
        {"page past the end", [](auto& f) { poke_u32(f, 12, static_cast<std::uint32_t>(f.size() - 100)); }, "mbl: string out of range"},
        {"item count", [&](auto& f) { poke_u32(f, page0 + 260, 100001); }, "mbl: bad count"},
        {"item entry", [&](auto& f) { poke_u32(f, page0 + 268, 0xFFFFFFFF); }, "mbl: pointer out of range"},
    };
    for (const auto& c : cases) {
        auto f = good;
        c.patch(f);
        EXPECT_EQ(error_of([&] { MblFile::parse(f); }), c.error) << c.what;
    }
}

// Every prefix, with the size word put back at its end, is refused; only the last page's item
// table offset, never read for a page without items, may go.
TEST(Mbl, EveryCutIsRefused) {
    auto bytes = sample(kCompact);
    // Twelve bytes keep the two header words and page 0's table entry. The upper bound leaves out
    // the one cut that may parse: for a 1,000-byte file the last n tried is 991.
    for (std::size_t n = 12; n + 8 < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + n);
        cut.resize(n + 4);
        poke_u32(cut, n, static_cast<std::uint32_t>(n + 4));
        EXPECT_FALSE(error_of([&] { MblFile::parse(cut); }).empty()) << n;
    }
}

} // namespace
