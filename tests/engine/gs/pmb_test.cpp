/*
 * Writes menu layout files with PmbWriter, parses them, and compares pages, layers, elements and
 * pictures with what went in. The name width, 64 or 32 bytes, is not passed to the parser, so
 * several tests check that it works out the right one. Parsing and picture reading are separate
 * steps: parse() takes the whole file and fills in the image list, and image_data() needs the same
 * bytes again to extract one picture. Error tests patch single words of a good file, and limit
 * tests reuse one record many times.
 */
#include "engine/base/bytes.h"
#include "engine/gs/pmb.h"

#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/menu_file_writers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

namespace {

using namespace torv;
using torv::menu::Element;
using torv::menu::PmbFile;
using kelv::test::error_of;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;
using kelv::test::ElementFields;
using kelv::test::PmbWriter;

// The seed becomes the first data byte, so sets with different seeds differ and a test can tell
// which picture it got back. Equal seeds give equal bytes, which lets callers build the set again
// for comparison.
std::vector<std::uint8_t> small_set(std::uint32_t seed) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = 0;
    f.tw = 1;
    b.texture(f);
    b.buffer(0, 1, 0, 2, 1, {std::uint8_t(seed), 1, 2, 3, 4, 5, 6, 7});
    return b.build();
}

// One page with every kind of element field, a layer with both lists, and two pictures.
PmbWriter full_file(std::uint32_t s) {
    // Strings, blocks and child elements come first because each call returns the offset that a
    // later record stores. Page and picture entries sit in tables whose sizes are fixed here, two
    // of each, and are filled in by index.
    PmbWriter w(s, 2, 2);
    std::uint32_t text = w.string("Hello");
    std::uint32_t child = w.element({"child", 1, 2, 3.0f, 4.0f, 5, 6.0f, 7.0f});
    std::uint32_t picture = w.here();
    // A picture block is an index followed by eight words, 100 to 107, so values[7] reads back as
    // 107.
    w.add32(1);
    for (std::uint32_t i = 0; i < 8; ++i) w.add32(100 + i);
    std::uint32_t colours = w.table({0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080});
    // Longer than the 4,096 characters the parser keeps of a string, so the test sees a shortened
    // text and not an error.
    std::uint32_t long_text = w.string(std::string(5000, 'L'));
    std::uint32_t block_name = w.string("font");
    // The text block takes 16 bytes: two 16-bit values, a 32-bit value, then the offsets of its
    // text at +8 and its name at +12.
    std::uint32_t block = w.here();
    w.add16(11);
    w.add16(12);
    w.add32(13);
    w.add32(long_text);
    w.add32(block_name);
    std::uint32_t rich = w.element({"rich", 9, 8, 10.5f, 20.25f, 77, 640.0f, 448.0f, text, child, picture, colours, block});
    std::uint32_t plain = w.element({"plain"});
    std::uint32_t layer = w.layer("front", {plain}, {plain, plain});
    w.page(0, "title", {rich, plain}, {layer});
    // The second page repeats the name of the first on purpose; find_page must then give index 0.
    w.page(1, "title", {}, {});
    w.picture(0, static_cast<std::uint32_t>(small_set(1).size()), small_set(1));
    w.picture(1, static_cast<std::uint32_t>(small_set(2).size()), small_set(2));
    return w;
}

TEST(Pmb, ReadsPagesLayersAndElements) {
    // The same content is written with both name widths. Later fields of a record move with the
    // width, so a wrong choice would shift the values checked below.
    for (std::uint32_t s : {64u, 32u}) {
        auto w = full_file(s);
        ASSERT_TRUE(PmbFile::is_pmb(w.out));
        PmbFile f = PmbFile::parse(w.out);
        EXPECT_EQ(f.name_size, s);
        ASSERT_EQ(f.pages.size(), 2u);
        const auto& page = f.pages[0];
        EXPECT_EQ(page.name, "title");
        ASSERT_EQ(page.elements.size(), 2u);
        const Element& e = page.elements[0];
        EXPECT_EQ(e.name, "rich");
        EXPECT_EQ(e.value1, 9u);
        EXPECT_EQ(e.value2, 8u);
        // The coordinates are fractions that a float holds exactly, so plain equality works here.
        EXPECT_EQ(e.x, 10.5f);
        EXPECT_EQ(e.y, 20.25f);
        EXPECT_EQ(e.value3, 77u);
        EXPECT_EQ(e.width, 640.0f);
        EXPECT_EQ(e.height, 448.0f);
        EXPECT_EQ(e.text, "Hello");
        ASSERT_EQ(e.children.size(), 1u);
        EXPECT_EQ(e.children[0].name, "child");
        EXPECT_EQ(e.children[0].height, 7.0f);
        ASSERT_TRUE(e.picture.has_value());
        EXPECT_EQ(e.picture->index, 1u);
        EXPECT_EQ(e.picture->values[7], 107u);
        ASSERT_TRUE(e.colours.has_value());
        EXPECT_EQ((*e.colours)[3], 0x80808080u);
        ASSERT_TRUE(e.text_block.has_value());
        EXPECT_EQ(e.text_block->value1, 11u);
        EXPECT_EQ(e.text_block->value2, 12u);
        EXPECT_EQ(e.text_block->value3, 13u);
        EXPECT_EQ(e.text_block->text, std::string(4096, 'L'));
        EXPECT_EQ(e.text_block->name, "font");
        const Element& p = page.elements[1];
        // A plain element stores no offsets for its optional parts, and they must come back as
        // absent, not as empty values.
        EXPECT_FALSE(p.text.has_value());
        EXPECT_FALSE(p.picture.has_value());
        EXPECT_FALSE(p.colours.has_value());
        EXPECT_FALSE(p.text_block.has_value());
        EXPECT_TRUE(p.children.empty());
        // Reading from the inside: word 16 is page 0's offset, the name takes s bytes and the
        // element count 4, so s + 4 holds the element table's offset.
        EXPECT_EQ(p.offset, w.get(w.get(w.get(16) + s + 4) + 4)); // second entry of the page's table
        ASSERT_EQ(page.layers.size(), 1u);
        EXPECT_EQ(page.layers[0].name, "front");
        EXPECT_EQ(page.layers[0].elements.size(), 1u);
        EXPECT_EQ(page.layers[0].alt_elements.size(), 2u);

        EXPECT_EQ(f.find_page("title"), 0);
        EXPECT_EQ(f.find_page("Title"), -1);
        ASSERT_EQ(f.images.size(), 2u);
        EXPECT_FALSE(f.images[1].gzip);
        EXPECT_EQ(f.image_data(w.out, 1), small_set(2));
        EXPECT_THROW(f.image_data(w.out, 2), std::out_of_range);
    }
}

TEST(Pmb, ThirtyTwoByteNamesThatAlsoReadAsSixtyFour) {
    // A full 32-byte page name followed by an element count of 1: read with 64-byte names the
    // page is plausible in structure (zero counts at 64-79) but its name shows the byte 0x01.
    PmbWriter w(32, 1);
    // The page is written by hand because its bytes must fit both readings. The name has exactly
    // 32 characters and so no zero byte to end it before the count.
    std::uint32_t e = w.element({"only"});
    std::uint32_t t = w.table({e});
    std::uint32_t page = w.here();
    w.name("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    w.add32(1);
    w.add32(t);
    w.add32(0);
    w.add32(0);
    // The page record has 32 + 16 = 48 bytes so far; 32 zeros extend it to 80, which covers the
    // four words at 64 to 79 that a reader of 64-byte names would look at.
    w.out.resize(w.out.size() + 32, 0);
    w.put(16, page);
    PmbFile f = PmbFile::parse(w.out);
    EXPECT_EQ(f.name_size, 32u);
    ASSERT_EQ(f.pages[0].elements.size(), 1u);
    EXPECT_EQ(f.pages[0].name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(f.pages[0].elements[0].name, "only");
}

TEST(Pmb, EmptyPageNeedsOnlyItsNameAndCounts) {
    PmbWriter w(64, 1);
    std::uint32_t page = w.here();
    // The record stops after 64 + 12 = 76 bytes. The missing word at 76 would be the layer table
    // offset, which must not be read when the layer count is zero.
    w.name("last");
    w.add32(0);
    w.add32(0xFFFFFFFF); // element table offset: not read
    w.add32(0);
    w.put(16, page); // the layer table offset lies beyond the end
    PmbFile f = PmbFile::parse(w.out);
    EXPECT_EQ(f.pages[0].name, "last");
    EXPECT_TRUE(f.pages[0].elements.empty());
    EXPECT_TRUE(f.pages[0].layers.empty());
}

// Files with 32-byte names from here on: an error met while reading 64-byte names only makes
// the reader try 32, so the error texts show in full with 32-byte files.
std::vector<std::uint8_t> chain(std::uint32_t length) {
    PmbWriter w(32, 1);
    // Offset 0 means no child, so e0 ends the chain and each later element points to the one
    // before it.
    std::uint32_t child = 0;
    for (std::uint32_t k = 0; k < length; ++k) {
        ElementFields e;
        e.name = "e" + std::to_string(k);
        e.child = child;
        child = w.element(e);
    }
    w.page(0, "p", {child}, {});
    return w.out;
}

TEST(Pmb, ElementNestingIsLimited) {
    // With nine elements the page holds e8, its child is e7, and e7 still has e6 below it. A tenth
    // level is refused.
    EXPECT_EQ(PmbFile::parse(chain(9)).pages[0].elements[0].children[0].children.size(), 1u);
    EXPECT_EQ(error_of([] { PmbFile::parse(chain(10)); }), "pmb: element nesting too deep");
}

// All entries name the same element, so a count of 100,000 costs about 400 KB of table and no
// further records.
std::vector<std::uint8_t> wide_page(std::uint32_t count) {
    PmbWriter w(32, 1);
    std::uint32_t e = w.element({"e"});
    w.page(0, "p", std::vector<std::uint32_t>(count, e), {});
    return w.out;
}

TEST(Pmb, ElementCountsAreLimited) {
    EXPECT_EQ(PmbFile::parse(wide_page(100000)).pages[0].elements.size(), 100000u);
    EXPECT_EQ(error_of([] { PmbFile::parse(wide_page(100001)); }), "pmb: bad count");
}

TEST(Pmb, SharedRecordsCannotMultiplyWithoutBound) {
    // 1,000 layers on one layer of 10,000 elements: ten million elements from 44 KB.
    PmbWriter w(32, 1);
    // Neither 10,000 elements nor 1,000 layers breaks the limit of 100,000 for a single count, so
    // the refusal depends on a total kept across shared records.
    std::uint32_t e = w.element({"e"});
    std::uint32_t layer = w.layer("l", std::vector<std::uint32_t>(10000, e), {});
    w.page(0, "p", {}, std::vector<std::uint32_t>(1000, layer));
    EXPECT_EQ(error_of([&] { PmbFile::parse(w.out); }), "pmb: bad count");

    // Long shared strings count against the same budget.
    PmbWriter s(32, 1);
    std::uint32_t text = s.string(std::string(4000, 'x'));
    // table() writes four words, which here form a text block: zero values, the text's offset at
    // +8 and no name.
    std::uint32_t block = s.table({0, 0, text, 0});
    ElementFields fields{"e"};
    fields.block = block;
    std::uint32_t heavy = s.element(fields);
    // 2,000 elements are far below the count limit, and 4,000 characters stay under the 4,096 cap,
    // but together they ask for 8 million characters.
    s.page(0, "p", std::vector<std::uint32_t>(2000, heavy), {});
    EXPECT_EQ(error_of([&] { PmbFile::parse(s.out); }), "pmb: bad count");
}

TEST(Pmb, PicturesPlainAndCompressed) {
    PmbWriter w(64, 1, 3);
    w.page(0, "p", {}, {});
    auto set = small_set(5);
    w.picture(0, static_cast<std::uint32_t>(set.size()), set);
    // The bytes 1F 8B open a gzip stream and are enough to set the gzip flag. Parsing does not
    // unpack, so the broken stream shows up in image_data().
    w.picture(1, 100, {0x1F, 0x8B, 0, 0, 0, 0});
    // The stated size is one byte more than the data, and this picture is last in the file, so
    // reading it would run past the end.
    w.picture(2, static_cast<std::uint32_t>(set.size() + 1), set);
    PmbFile f = PmbFile::parse(w.out);
    EXPECT_FALSE(f.images[0].gzip);
    EXPECT_TRUE(f.images[1].gzip);
    EXPECT_EQ(f.image_data(w.out, 0), set);
    EXPECT_EQ(error_of([&] { f.image_data(w.out, 1); }), "inflate failed or size mismatch");
    EXPECT_EQ(error_of([&] { f.image_data(w.out, 2); }), "pmb: image truncated");
}

TEST(Pmb, GzipPicturesMatchPythonsGzip) {
    // The comparison data comes from Python, so the test ends early where python3 cannot be found.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::vector<std::vector<std::uint8_t>> sets = {small_set(1), small_set(9)};
    // The second set grows to 4,096 bytes, mostly one repeated value that compresses well, and its
    // own size word at 12 is set to match.
    sets[1].resize(4096, 0x5A);
    kelv::test::poke_u32(sets[1], 12, 4096);
    std::vector<std::vector<std::uint8_t>> packed;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto in = dir / ("set" + std::to_string(i));
        kelv::test::write_file(in, std::string(sets[i].begin(), sets[i].end()));
        ASSERT_EQ(kelv::test::run_command("python3 -c \"import gzip,sys; d=open(sys.argv[1],'rb').read(); "
                                          "open(sys.argv[1]+'.gz','wb').write(gzip.compress(d, 9))\" '" +
                                          in.string() + "'"),
                  0);
        auto gz = kelv::test::read_file(in.string() + ".gz");
        packed.emplace_back(gz.begin(), gz.end());
    }
    PmbWriter w(64, 1, 2);
    w.page(0, "p", {}, {});
    // The size given for a packed picture is its unpacked length, which image_data() compares with
    // what it inflates.
    for (std::size_t i = 0; i < sets.size(); ++i)
        w.picture(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(sets[i].size()), packed[i]);
    PmbFile f = PmbFile::parse(w.out);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        EXPECT_TRUE(f.images[i].gzip);
        EXPECT_EQ(f.image_data(w.out, i), sets[i]) << i;
    }
}

TEST(Pmb, ErrorTexts) {
    auto base = full_file(32);
    // These offsets are read from the unpatched file. They stay valid for each case because
    // patches overwrite words in place and move nothing.
    const std::uint32_t page = base.get(16);
    const std::uint32_t rich = base.get(base.get(page + 32 + 4));
    const std::uint32_t images = base.get(12);
    struct Case { const char* what; std::function<void(PmbWriter&)> patch; const char* error; };
    // After an element's 32-byte name, +24 is the text offset, +28 the child, +32 the picture, +36
    // the colours and +40 the text block. Pointing the text block 6 bytes before the end leaves
    // room for its two 16-bit values but not for the 32-bit one. An image entry takes 8 bytes,
    // size then offset, so a count of file size / 8 fails because the table does not start at 0.
    const Case cases[] = {
        {"header", [](PmbWriter& w) { w.put(4, 12); }, "not a pmb menu layout"},
        {"100,000 pages", [](PmbWriter& w) { w.put(0, 100000); }, "not a pmb menu layout"},
        {"picture table past the end", [](PmbWriter& w) { w.put(12, static_cast<std::uint32_t>(w.out.size() + 1)); }, "not a pmb menu layout"},
        {"page offset", [](PmbWriter& w) { w.put(16, static_cast<std::uint32_t>(w.out.size())); }, "pmb: pointer out of range"},
        {"element entry", [&](PmbWriter& w) { w.put(w.get(page + 32 + 4), 0xFFFFFFF0); }, "pmb: pointer out of range"},
        {"element table", [&](PmbWriter& w) { w.put(page + 32 + 4, 0xFFFFFFF0); }, "read past end of buffer"},
        {"layer count", [&](PmbWriter& w) { w.put(page + 32 + 8, 0x7FFFFFFF); }, "pmb: bad count"},
        {"child pointer", [&](PmbWriter& w) { w.put(rich + 32 + 28, static_cast<std::uint32_t>(w.out.size())); }, "pmb: pointer out of range"},
        {"text pointer", [&](PmbWriter& w) { w.put(rich + 32 + 24, 0xFFFFFFFF); }, "pmb: pointer out of range"},
        {"picture block at the end", [&](PmbWriter& w) { w.put(rich + 32 + 32, static_cast<std::uint32_t>(w.out.size() - 8)); }, "read past end of buffer"},
        {"colour block at the end", [&](PmbWriter& w) { w.put(rich + 32 + 36, static_cast<std::uint32_t>(w.out.size() - 8)); }, "pmb: color out of range"},
        {"text block value", [&](PmbWriter& w) { w.put(rich + 32 + 40, static_cast<std::uint32_t>(w.out.size() - 6)); }, "pmb: color out of range"},
        {"text block string", [&](PmbWriter& w) { w.put(w.get(rich + 32 + 40) + 8, static_cast<std::uint32_t>(w.out.size())); }, "pmb: string out of range"},
        {"image count", [&](PmbWriter& w) { w.put(8, 100001); }, "pmb: bad image table"},
        {"image table size", [&](PmbWriter& w) { w.put(8, static_cast<std::uint32_t>(w.out.size() / 8)); }, "pmb: bad image table"},
        {"image offset", [&](PmbWriter& w) { w.put(images + 4, static_cast<std::uint32_t>(w.out.size() - 3)); }, "pmb: image offset out of range"},
        {"image data", [&](PmbWriter& w) { w.put(images + 4, page); }, "pmb: unknown image data"},
    };
    for (const auto& c : cases) {
        // Each case patches its own copy, so no damage carries over to the next.
        PmbWriter w = base;
        c.patch(w);
        EXPECT_EQ(error_of([&] { PmbFile::parse(w.out); }), c.error) << c.what;
    }
}

TEST(Pmb, FindPageTakesTheFirstOfTwins) {
    auto w = full_file(64);
    PmbFile f = PmbFile::parse(w.out);
    EXPECT_EQ(f.find_page("title"), 0);
    EXPECT_EQ(f.find_page("titl"), -1);
}

// Every prefix either fails to parse or fails when its pictures are read.
TEST(Pmb, EveryCutIsRefused) {
    auto w = full_file(64);
    for (std::size_t n = 0; n < w.out.size(); ++n) {
        std::vector<std::uint8_t> cut(w.out.begin(), w.out.begin() + n);
        // Parsing alone may accept a file whose last picture is cut short, so the pictures are
        // read too. An empty text means that nothing was thrown.
        std::string e = error_of([&] {
            PmbFile f = PmbFile::parse(cut);
            for (std::size_t i = 0; i < f.images.size(); ++i) f.image_data(cut, i);
        });
        EXPECT_FALSE(e.empty()) << n;
    }
}

} // namespace
