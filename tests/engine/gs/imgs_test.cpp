/*
 * Builds IMGS files in memory, damages some of them, and checks what Imgs::parse accepts and which
 * message it gives otherwise. A file is a 16-byte header, a table of named entries and a run of
 * Tex1 sets; an entry refers to its set by number, so several names can share one picture. Parsing
 * yields entries with offsets and sizes but the tests pass the file bytes again to set and decode,
 * so the same bytes must still be at hand then.
 */
#include "engine/gs/imgs.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace torv;
using torv::menu::Imgs;
using kelv::test::error_of;
using kelv::test::poke_u32;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;

// A 4 x 2 CT32 picture whose pixel k is 0x80000000 + seed * 16 + k.
std::vector<std::uint8_t> picture(std::uint32_t seed) {
    // The seed makes pictures distinguishable after decoding: pixel 0 of seed 2 is stored as
    // 0x80000020 and decodes to 0xFF000020, since alpha 0x80 becomes opaque. The sides come from
    // tw and th as powers of two, 4 and 2.
    Tex1Builder b;
    Tex0Fields f;
    f.tbw = 1;
    f.psm = kPsmCt32;
    f.tw = 2;
    f.th = 1;
    b.texture(f);
    std::vector<std::uint8_t> data;
    for (std::uint32_t k = 0; k < 8; ++k)
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>((0x80000000u + seed * 16 + k) >> (8 * i)));
    b.buffer(0, 1, kPsmCt32, 4, 2, data);
    return b.build();
}

using kelv::test::imgs_file;

TEST(Imgs, FindsAndDecodesEntries) {
    auto a = picture(1), b = picture(2);
    // Each pair is a name and a set number, so entry 0 uses the second picture. The name "logo"
    // occurs twice, and find must return the first match, 0, while treating case as significant.
    auto file = imgs_file({{"logo", 1}, {"Logo", 0}, {"", 1}, {"logo", 0}}, {a, b, a, b});
    ASSERT_TRUE(Imgs::is_imgs(file));
    Imgs imgs = Imgs::parse(file);
    ASSERT_EQ(imgs.entries.size(), 4u);
    EXPECT_EQ(imgs.find("logo"), 0);
    EXPECT_EQ(imgs.find("Logo"), 1);
    EXPECT_EQ(imgs.find("LOGO"), -1);
    EXPECT_EQ(imgs.find(""), 2);
    EXPECT_EQ(imgs.entries[0].set_index, 1u);

    // The argument is an entry number, not a set number: entry 0 leads through set_index 1 to
    // picture b.
    auto set = imgs.set(file, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(set.begin(), set.end()), b);
    auto image = imgs.decode(file, 0);
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels[0], 0xFF000020u);
    EXPECT_EQ(image.pixels[7], 0xFF000027u);
    EXPECT_EQ(imgs.decode(file, 1).pixels[0], 0xFF000010u);
    EXPECT_THROW(imgs.decode(file, 4), std::out_of_range);
    EXPECT_THROW(imgs.set(file, 4), std::out_of_range);
}

TEST(Imgs, SetsFollowEachOtherOnSixteenByteBoundaries) {
    // Sets of 100 bytes from 64: the next one at 176.
    auto s = picture(3);
    s.resize(100, 0);
    // Byte 12 of a set holds its size, which has to follow the resize because the parser steps
    // from set to set by it: 64 + 100 = 164 rounds up to 176, and 276 rounds up to 288.
    poke_u32(s, 12, 100);
    auto file = imgs_file({{"a", 0}, {"b", 1}, {"c", 2}}, {s, s, s}, 16);
    ASSERT_EQ(Imgs::parse(file).entries[1].offset, 176u);
    EXPECT_EQ(Imgs::parse(file).entries[1].size, 100u);
    EXPECT_EQ(Imgs::parse(file).entries[2].offset, 288u);
}

TEST(Imgs, NameFillingItsFieldIsReadWhole) {
    // A 16-byte entry leaves 12 bytes for the name before the 4-byte set number. Twelve letters
    // leave no room for a closing zero, so the reader has to stop at the field's width.
    auto file = imgs_file({{"abcdefghijkl", 0}}, {picture(1)}, 16);
    EXPECT_EQ(Imgs::parse(file).entries[0].name, "abcdefghijkl");
}

TEST(Imgs, SetWithoutTexturesDecodesEmpty) {
    Tex1Builder b;
    b.buffer(0, 1, kPsmT8H, 1, 1, {0}); // never uploaded: uploading it would fail
    auto file = imgs_file({{"empty", 0}}, {b.build()});
    auto image = Imgs::parse(file).decode(file, 0);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_TRUE(image.pixels.empty());
}

TEST(Imgs, HeaderAndTableErrors) {
    auto good = imgs_file({{"a", 0}, {"b", 1}}, {picture(1), picture(2)});
    struct Case { const char* what; std::function<void(std::vector<std::uint8_t>&)> patch; const char* error; };
    // The header has the entry count at byte 8 and the first set's offset at byte 12, and the
    // entry size is the space between, divided by the count. In the good file that is (80 - 16) /
    // 2 = 32. An offset of 102 with 3 entries leaves 86 bytes, which do not divide evenly; 36 with
    // 4 entries gives 5 bytes an entry, refused as a size.
    const Case cases[] = {
        {"15 bytes", [](auto& f) { f.resize(15); }, "not an IMGS image set"},
        {"magic", [](auto& f) { f[0] = 'i'; }, "not an IMGS image set"},
        {"no entries", [](auto& f) { poke_u32(f, 8, 0); }, "IMGS header out of range"},
        {"65,537 entries", [](auto& f) { poke_u32(f, 8, 65537); }, "IMGS header out of range"},
        {"table below 16", [](auto& f) { poke_u32(f, 12, 12); }, "IMGS header out of range"},
        {"table past the file", [](auto& f) { poke_u32(f, 12, static_cast<std::uint32_t>(f.size() + 16)); }, "IMGS header out of range"},
        {"N 3, first set at 102", [](auto& f) { poke_u32(f, 8, 3); poke_u32(f, 12, 102); }, "IMGS header out of range"},
        {"N 4, first set at 36", [](auto& f) { poke_u32(f, 8, 4); poke_u32(f, 12, 36); }, "IMGS: bad entry size"},
        {"entry of 4 bytes", [](auto& f) { poke_u32(f, 8, 4); poke_u32(f, 12, 32); }, "IMGS: bad entry size"},
        {"set size below 32", [](auto& f) { poke_u32(f, 80 + 12, 31); }, "IMGS: bad Tex1 size"},
        {"set size past the file", [](auto& f) { poke_u32(f, 80 + 12, 0x7FFFFFFF); }, "IMGS: bad Tex1 size"},
        {"a second set missing", [&](auto& f) { f.resize(Imgs::parse(good).entries[1].offset + 31); }, "IMGS: missing Tex1 set"},
        {"a second set without magic", [&](auto& f) { f[Imgs::parse(good).entries[1].offset] = 'X'; }, "IMGS: missing Tex1 set"},
        {"index of N", [](auto& f) { poke_u32(f, 16 + 28, 2); }, "IMGS: entry index out of range"},
        {"index near 2^32", [](auto& f) { poke_u32(f, 16 + 32 + 28, 0xFFFFFFFF); }, "IMGS: entry index out of range"},
    };
    for (const auto& c : cases) {
        auto f = good;
        c.patch(f);
        EXPECT_EQ(error_of([&] { Imgs::parse(f); }), c.error) << c.what;
    }

    // Two sets present but N 3 (a table of 3 entries of 16 bytes, then two sets).
    auto three = imgs_file({{"a", 0}, {"b", 1}, {"c", 1}}, {picture(1), picture(2)}, 16);
    // The three entries name sets 0 and 1 only, yet a third set is required: there must be as many
    // sets as entries.
    EXPECT_EQ(error_of([&] { Imgs::parse(three); }), "IMGS: missing Tex1 set");
}

TEST(Imgs, EveryCutIsRefused) {
    auto file = imgs_file({{"a", 0}, {"b", 1}}, {picture(1), picture(2)});
    // Even a file short by its last byte must fail, so the last set's size has to be checked
    // against the end of the file.
    for (std::size_t n = 0; n < file.size(); ++n) {
        std::vector<std::uint8_t> cut(file.begin(), file.begin() + n);
        std::string e = error_of([&] { Imgs::parse(cut); });
        EXPECT_FALSE(e.empty()) << n;
    }
}

TEST(Imgs, ManyEntriesOnOneSet) {
    const std::uint32_t n = 65536;
    auto set = picture(1);
    // The smallest entry in these tests is 8 bytes, 4 for the name and 4 for the set number; zeros
    // leave each entry pointing at set 0. The count 65,536 is the largest allowed, as 65,537 is
    // refused above.
    std::vector<std::uint8_t> file(16 + std::size_t(n) * 8, 0);
    std::memcpy(file.data(), "IMGS", 4);
    poke_u32(file, 8, n);
    poke_u32(file, 12, static_cast<std::uint32_t>(file.size()));
    // Every entry names set 0, but N sets must still be present: there is only one.
    file.insert(file.end(), set.begin(), set.end());
    EXPECT_EQ(error_of([&] { Imgs::parse(file); }), "IMGS: missing Tex1 set");
    // With all N sets present the table parses.
    for (std::uint32_t k = 1; k < n; ++k) file.insert(file.end(), set.begin(), set.end());
    // The sets were appended without padding, which parses only as long as the size of picture(1)
    // is a multiple of 16.
    Imgs imgs = Imgs::parse(file);
    EXPECT_EQ(imgs.entries.size(), n);
    EXPECT_EQ(imgs.find("x"), -1);
}

} // namespace
