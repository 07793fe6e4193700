/*
 * Builds small project trees in memory and checks what a Project finds in them: its layout,
 * translated texts, decoded pictures and raw pack entries. The fixture writes the garage layout
 * before each test; a test then adds its own files and opens the project. Lookups go to the
 * project's own packs first and then to packs loaded by hand, and their results are remembered,
 * which the tests verify by counting file reads and inspecting the caches. The later tests cover
 * the alpha scaling used for face pictures and the listing of projects and languages.
 */
#include "game/menu/project.h"

#include "engine/gs/gs_memory.h"
#include "tests/support/format_error.h"
#include "tests/support/game_volume.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/memory_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using kelv::menu::Picture;
using kelv::menu::Project;
using kelv::test::error_of;
using kelv::test::GpbEntry;
using kelv::test::gpb_pack;
using kelv::test::LayoutWidget;
using kelv::test::MemoryFiles;
using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;
using kelv::test::text_table;

using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A 16 x 16 T8 set whose palette entry i is (i, 255 - i, seed, alpha).
Bytes t8_set(std::uint8_t seed, std::uint32_t alpha = 0x80) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = torv::kPsmT8;
    // Texture sizes are stored as powers of two, so 4 means 16 texels.
    f.tw = 4;
    f.th = 4;
    // Must match the address given to clut below, since this is where the texture looks for its
    // colour table.
    f.cbp = 64;
    b.texture(f);
    Bytes texels(256);
    // The bytes wrap past 255, so with any seed the 256 texels use each palette index exactly
    // once.
    std::iota(texels.begin(), texels.end(), seed);
    b.buffer(0, 1, torv::kPsmT8, 16, 16, texels);
    std::vector<std::uint32_t> colours(256);
    // Red sits in the lowest byte and alpha in the highest. Entry 1 with seed 3 and alpha 0x80 is
    // 0x8003FE01.
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = i | (255 - i) << 8 | std::uint32_t(seed) << 16 | alpha << 24;
    b.clut(64, colours);
    return b.build();
}

// What the texture set's texture 0 decodes to.
torv::Tex1::Image decoded(const Bytes& set_bytes) {
    // Takes the same route as a picture from a pack should: parse the set, upload its buffers to
    // graphics memory and decode from there. The memory is new on each call, so nothing of an
    // earlier set can show through.
    const torv::Tex1 set = torv::Tex1::parse(set_bytes);
    torv::GsMemory memory;
    set.upload(set_bytes, memory);
    return set.decode(memory, 0);
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ProjectTest : public testing::Test {
protected:
    void SetUp() override {
        LayoutWidget root("RootWindow");
        // This name, not the folder's, is the prefix of the project's text pages, as in
        // "garage::main".
        root.set("name", std::string("garage"));
        files.add("projects/garage/garage.mproject", root.text());
    }

    // Each call builds a new Project with empty caches, so a test can change the files and open
    // again to see the effect.
    Project open(const std::string& language = "US") { return Project(files.reader(), "garage", language); }

    MemoryFiles files;
};

TEST_F(ProjectTest, MissingLayout) {
    EXPECT_EQ(error_of([&] { Project(files.reader(), "arcade", "US"); }), "no layout for project arcade");
    // The screens know a missing project by its type.
    try {
        Project(files.reader(), "arcade", "US");
        FAIL() << "no error";
    } catch (const kelv::menu::MissingProject& e) {
        EXPECT_EQ(e.project(), "arcade");
    }
}

// A layout that exists but does not parse gives the layout parser's message, not the one for a
// missing project.
TEST_F(ProjectTest, LayoutErrorsPass) {
    files.add("projects/broken/broken.mproject", std::string("RootWindow {"));
    EXPECT_EQ(error_of([&] { Project(files.reader(), "broken", "US"); }), "layout: expected a property in RootWindow");
}

TEST_F(ProjectTest, ProjectTextsWinOverSharedOnes) {
    // The key "both" is in the two files and shows which one wins, while "shared" shows that a
    // page found in the project's file does not hide the other keys of the shared page. The key
    // "x" is on another page, so asking main for it returns the key itself.
    files.add("rtext/US.rt2", text_table({{"garage::main", {{"both", "shared"}, {"shared", "from rtext"}}},
                                          {"other::main", {{"x", "wrong page"}}}}));
    files.add("projects/garage/US/rtext.rt2", text_table({{"garage::main", {{"both", "own"}}}}, false));
    const Project p = open();
    EXPECT_EQ(p.name, "garage");
    EXPECT_EQ(p.language, "US");
    EXPECT_EQ(p.layout.class_name, "RootWindow");
    EXPECT_EQ(p.translate("main", "both"), "own");
    EXPECT_EQ(p.translate("main", "shared"), "from rtext");
    EXPECT_EQ(p.translate("main", "x"), "x");
    EXPECT_EQ(p.translate("missing", "unknown key"), "unknown key");
}

// The root has no name property, so its page prefix is empty and the page is "::main", even though
// the project is called bare.
TEST_F(ProjectTest, PagesOfAnUnnamedRoot) {
    files.add("projects/bare/bare.mproject", std::string("RootWindow { x digit { 1 } }"));
    files.add("rtext/GB.rt2", text_table({{"::main", {{"k", "found"}}}}));
    const Project p(files.reader(), "bare", "GB");
    EXPECT_EQ(p.translate("main", "k"), "found");
}

TEST_F(ProjectTest, ForeignAndBrokenTextFiles) {
    // A file with another tag, or one too short to hold a tag, counts as having no texts, so the
    // key comes back unchanged.
    files.add("rtext/US.rt2", std::string("RT04 not a table"));
    files.add("projects/garage/US/rtext.rt2", std::string("RT0"));
    EXPECT_EQ(open().translate("main", "k"), "k");
    // With the right tag the file is parsed, and its error then reaches the caller. The length of
    // 12 is given because the zero bytes would otherwise end the string after the tag.
    files.add("rtext/US.rt2", std::string("RT03\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(error_of([&] { open(); }), "RT03: short file");
}

TEST_F(ProjectTest, ImageDecodesTextureZero) {
    const Bytes set = t8_set(3);
    files.add("projects/garage/US/icons.gpb", gpb_pack({{"car", str(set)}}, 2));
    Project p = open();
    const Picture picture = p.image("icons", "car");
    ASSERT_NE(picture, nullptr);
    const torv::Tex1::Image expected = decoded(set);
    EXPECT_EQ(picture->width, 16u);
    EXPECT_EQ(picture->height, 16u);
    EXPECT_EQ(picture->pixels, expected.pixels);
    // The second request returns the same shared picture, not an equal copy.
    EXPECT_EQ(p.image("icons", "car"), picture);
    EXPECT_EQ(p.image("icons", "missing"), nullptr);
    // A name the pack does not hold leaves no cache record, unlike an entry that is there but
    // cannot be decoded, which is kept as null.
    EXPECT_EQ(p.packs.at("icons").images.count("missing"), 0u);
}

// The entry is stored compressed, and the picture must equal the one decoded from the plain set.
TEST_F(ProjectTest, PackedPicturesUnpack) {
    const Bytes set = t8_set(9);
    files.add("projects/garage/US/icons.gpb", gpb_pack({{"car", kelv::test::packed_file(str(set))}}, 0));
    Project p = open();
    const Picture picture = p.image("icons", "car");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixels, decoded(set).pixels);
}

TEST_F(ProjectTest, MissingPackIsReadOnce) {
    Project p = open();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.image("nothing", "car"), nullptr);
    EXPECT_FALSE(p.entry("nothing", "car"));
    // Four lookups, three for pictures and one for raw bytes, cost a single read. The pack stays
    // recorded without an index, and that record answers the later lookups.
    EXPECT_EQ(files.reads("projects/garage/US/nothing.gpb"), 1);
    ASSERT_EQ(p.packs.count("nothing"), 1u);
    EXPECT_FALSE(p.packs.at("nothing").index);
}

TEST_F(ProjectTest, BrokenIndexPassesItsErrorOnce) {
    files.add("projects/garage/US/bad.gpb", std::string("gpb2\0\0\0\0", 8));
    Project p = open();
    // The first lookup throws. The pack is then remembered as unusable, so the next one gives null
    // without reading the file again.
    EXPECT_EQ(error_of([&] { p.image("bad", "car"); }), "gpb: short file");
    EXPECT_EQ(p.image("bad", "car"), nullptr);
    EXPECT_EQ(files.reads("projects/garage/US/bad.gpb"), 1);
}

TEST_F(ProjectTest, BrokenPicturesAreNotDecodedAgain) {
    Bytes cut = t8_set(1);
    cut.erase(cut.end() - 100, cut.end()); // the colour table's transfer runs past the end
    Bytes no_texture = t8_set(1);
    no_texture[20] = 0;
    no_texture[21] = 0; // texture count
    Bytes huge = t8_set(1);
    // Assembles the little-endian offset of the buffer records from the file header, so that the
    // size fields of the first record can be overwritten.
    const std::uint32_t buffers_at = static_cast<std::uint32_t>(huge[28] | huge[29] << 8 | huge[30] << 16 | huge[31] << 24);
    kelv::test::poke_u16(huge, buffers_at + 8, 0xFFFF); // a 65535 x 65535 transfer
    kelv::test::poke_u16(huge, buffers_at + 10, 0xFFFF);
    std::string bad_inflate = kelv::test::packed_file(str(t8_set(2)));
    // Cuts the end off the compressed data, so unpacking fails before there is a set to parse.
    bad_inflate.resize(bad_inflate.size() - 40);
    files.add("projects/garage/US/icons.gpb",
              gpb_pack({{"cut", str(cut)}, {"none", str(no_texture)}, {"text", "not a set"}, {"inflate", bad_inflate},
                        {"huge", str(huge)}},
                       2));
    Project p = open();
    for (const char* name : {"cut", "none", "text", "inflate", "huge"}) {
        EXPECT_EQ(p.image("icons", name), nullptr) << name;
        const auto& images = p.packs.at("icons").images;
        // The record must exist and hold null: its presence is what tells a later request that
        // decoding was already tried.
        ASSERT_EQ(images.count(name), 1u) << name;
        EXPECT_EQ(images.at(name), nullptr);
        EXPECT_EQ(p.image("icons", name), nullptr) << name;
    }
}

TEST_F(ProjectTest, LoadedPacksAnswerInNameOrder) {
    files.add("extra/US/zeta.gpb", gpb_pack({{"car", str(t8_set(5))}}, 1));
    files.add("extra/US/alpha.gpb", gpb_pack({{"car", str(t8_set(6))}, {"only", str(t8_set(7))}}, 0));
    Project p = open();
    // Zeta is loaded first on purpose, so that alpha answering below proves the order goes by name
    // and not by time of loading. Leading slashes in the folder are ignored.
    EXPECT_TRUE(p.load_pack("/extra", "zeta"));
    EXPECT_TRUE(p.load_pack("//extra", "alpha"));
    // Loaded packs are known by name alone. Since alpha is already loaded, this succeeds without
    // looking in the other folder, as the read counts confirm.
    EXPECT_TRUE(p.load_pack("elsewhere", "alpha"));
    EXPECT_EQ(files.reads("extra/US/alpha.gpb"), 1);
    EXPECT_EQ(files.reads("elsewhere/US/alpha.gpb"), 0);
    EXPECT_FALSE(p.load_pack("extra", "missing"));
    // A failed load leaves no record, whereas a missing pack of the project itself is remembered.
    EXPECT_EQ(p.loaded_packs.count("missing"), 0u);

    // The project has no icons pack, so the request falls through to the loaded packs.
    const Picture car = p.image("icons", "car");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->pixels, decoded(t8_set(6)).pixels);
    EXPECT_EQ(p.entry("icons", "car"), std::optional<Bytes>(t8_set(6)));

    // Pictures are shared: unloading the pack leaves the picture handed out intact.
    p.unload_pack("alpha");
    p.unload_pack("not loaded");
    EXPECT_EQ(car->pixels, decoded(t8_set(6)).pixels);
    // With alpha gone, zeta's car from seed 5 answers. The earlier result must therefore not be
    // cached under the icons name, or the old picture would come back.
    EXPECT_EQ(p.image("icons", "car")->pixels, decoded(t8_set(5)).pixels);
    EXPECT_EQ(p.image("icons", "only"), nullptr);
}

// Both packs hold the same two names with different contents, so each answer reveals its source.
// The loaded pack gets its turn when the named project pack does not exist.
TEST_F(ProjectTest, ProjectPackComesBeforeLoadedPacks) {
    files.add("projects/garage/US/icons.gpb", gpb_pack({{"car", str(t8_set(1))}, {"text", "raw"}}, 2));
    files.add("extra/US/alpha.gpb", gpb_pack({{"car", str(t8_set(2))}, {"text", "loaded"}}, 2));
    Project p = open();
    ASSERT_TRUE(p.load_pack("extra", "alpha"));
    EXPECT_EQ(p.image("icons", "car")->pixels, decoded(t8_set(1)).pixels);
    EXPECT_EQ(text_of(*p.entry("icons", "text")), "raw");
    EXPECT_EQ(text_of(*p.entry("nothing", "text")), "loaded");
    EXPECT_FALSE(p.entry("icons", "absent"));
}

TEST_F(ProjectTest, HasEntrySearchesEveryPackRead) {
    files.add("projects/garage/US/a.gpb", gpb_pack({{"in_a", "1"}}, 2));
    files.add("projects/garage/US/b.gpb", gpb_pack({{"in_b", "2"}}, 2));
    files.add("extra/US/c.gpb", gpb_pack({{"in_c", "3"}}, 2));
    Project p = open();
    // An empty pack name searches the packs already read and opens none, so in_a is unknown until
    // pack a is asked for by name.
    EXPECT_FALSE(p.has_entry("", "in_a"));
    EXPECT_EQ(files.reads("projects/garage/US/a.gpb"), 0);
    EXPECT_TRUE(p.has_entry("a", "in_a"));
    EXPECT_TRUE(p.has_entry("", "in_a"));
    // Naming b reads that pack too, but the search still covers a, where the entry is.
    EXPECT_TRUE(p.has_entry("b", "in_a"));
    EXPECT_FALSE(p.has_entry("", "in_c"));
    ASSERT_TRUE(p.load_pack("extra", "c"));
    EXPECT_TRUE(p.has_entry("", "in_c"));
    // Entry names are case-sensitive.
    EXPECT_FALSE(p.has_entry("a", "IN_A"));
}

TEST_F(ProjectTest, ForelapFaceVariantIsCachedApart) {
    const Bytes set = t8_set(4, 0xFF);
    files.add("projects/garage/US/icons.gpb", gpb_pack({{"car", str(set)}}, 2));
    Project p = open();
    p.forelap = true;
    const Picture face = p.image("icons", "car");
    // The third argument asks for the unchanged picture even though forelap is set.
    const Picture plain = p.image("icons", "car", true);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(face, plain);
    EXPECT_EQ(plain->pixels, decoded(set).pixels);
    EXPECT_EQ(face->pixels, decoded(Project::face_alpha(torv::Tex1::parse(set), set)).pixels);
    EXPECT_NE(face->pixels, plain->pixels);
    const auto& images = p.packs.at("icons").images;
    // The two variants have separate keys, the face one with "|face" added, so asking for one
    // never hands out the other.
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(images.at("car"), plain);
    EXPECT_EQ(images.at("car|face"), face);
    EXPECT_EQ(p.image("icons", "car"), face);
}

// Only 32-bit buffers that a texture uses as its colour table or as its own 32-bit pixels are
// scaled. The first texture's table at 40 goes from alpha 128 to 63, and the second texture's
// pixels at 20 go from 255 to 125. The index buffer and the last two buffers must stay as they
// were.
TEST(ProjectFaceAlpha, ScalesAlphaOfColourTablesAndTrueColourTextures) {
    Tex1Builder b;
    Tex0Fields indexed;
    indexed.psm = torv::kPsmT8;
    indexed.tw = 1;
    indexed.th = 1;
    indexed.cbp = 40;
    b.texture(indexed);
    Tex0Fields direct;
    direct.tbp0 = 20;
    direct.psm = torv::kPsmCt32;
    direct.tw = 1;
    direct.th = 1;
    b.texture(direct);
    Tex0Fields half;
    half.tbp0 = 60;
    half.psm = torv::kPsmCt16;
    b.texture(half);
    auto pixels = [](std::uint8_t alpha) {
        Bytes out;
        for (int i = 0; i < 4; ++i) out.insert(out.end(), {1, 2, 3, alpha});
        return out;
    };
    b.buffer(0, 1, torv::kPsmT8, 2, 2, {0, 1, 2, 3});
    b.buffer(40, 1, torv::kPsmCt32, 2, 2, pixels(128));
    b.buffer(20, 1, torv::kPsmCt32, 2, 2, pixels(255));
    b.buffer(60, 1, torv::kPsmCt32, 2, 2, pixels(200)); // the texture there is not 32-bit
    b.buffer(80, 1, torv::kPsmCt32, 2, 2, pixels(200)); // no texture reads it
    Tex1Builder::Layout at;
    const Bytes bytes = b.build(&at);
    const Bytes out = Project::face_alpha(torv::Tex1::parse(bytes), bytes);
    ASSERT_EQ(out.size(), bytes.size());
    Bytes expected = bytes;
    for (int i = 0; i < 4; ++i) {
        // Alpha is the last of a pixel's four bytes, hence the 3. The data_at indexes follow the
        // order of the buffer calls, so 1 is the colour table and 2 the true-colour pixels.
        expected[at.data_at[1] + 4 * i + 3] = 63;
        expected[at.data_at[2] + 4 * i + 3] = 125;
    }
    EXPECT_EQ(out, expected);
}

TEST(ProjectFaceAlpha, LeavesBytesPastTheEndAlone) {
    Tex1Builder b;
    Tex0Fields direct;
    direct.psm = torv::kPsmCt32;
    b.texture(direct);
    b.buffer(0, 1, torv::kPsmCt32, 2, 2, {9, 9, 9, 254, 9, 9, 9, 254});
    const Bytes bytes = b.build();
    torv::Tex1 set = torv::Tex1::parse(bytes);
    // Enlarged after parsing, so the set claims 60000 x 60000 x 4 bytes, or 14.4 billion, which
    // does not even fit in 32 bits. The buffer really holds two pixels, and scaling has to stop at
    // the end of the data after changing both alphas from 254 to 125.
    set.buffers[0].height = 60000;
    set.buffers[0].width = 60000;
    const Bytes out = Project::face_alpha(set, bytes);
    ASSERT_EQ(out.size(), bytes.size());
    EXPECT_EQ(out[set.buffers[0].offset + 3], 125);
    EXPECT_EQ(out[set.buffers[0].offset + 7], 125);
}

TEST(ProjectLists, ProjectsAndLanguages) {
    MemoryFiles files;
    files.add("projects/garage/garage.mproject", std::string("R { }"));
    files.add("projects/garage/US/rtext.rt2", std::string());
    files.add("projects/garage/JP/icons.gpb", std::string());
    files.add("projects/garage/GB/icons.gpb", std::string());
    // Not a project, because the extension must match exactly. The loose file and the nested one
    // below fail too, as a layout must lie directly in a folder of its own name.
    files.add("projects/arcade/arcade.mproject2", std::string());
    files.add("projects/arcade/US/x", std::string());
    // Listing does not look at the contents, so an empty layout file is enough.
    files.add("projects/cursor/cursor.mproject", std::string());
    files.add("projects/loose.mproject", std::string());
    files.add("projects/nested/deeper/nested.mproject", std::string());
    EXPECT_EQ(kelv::menu::list_projects(files.lister()), (std::vector<std::string>{"cursor", "garage"}));
    // The languages are the subfolders of the project, so the layout file beside them does not
    // appear.
    EXPECT_EQ(kelv::menu::project_languages(files.lister(), "garage"), (std::vector<std::string>{"GB", "JP", "US"}));
    EXPECT_TRUE(kelv::menu::project_languages(files.lister(), "cursor").empty());

    // Listing order is kept as the folder gives it.
    auto reversed = [&](const std::string& folder) {
        auto entries = files.list(folder);
        std::reverse(entries.begin(), entries.end());
        return entries;
    };
    // Neither function sorts: a reversed listing gives reversed results.
    EXPECT_EQ(kelv::menu::list_projects(reversed), (std::vector<std::string>{"garage", "cursor"}));
    EXPECT_EQ(kelv::menu::project_languages(reversed, "garage"), (std::vector<std::string>{"US", "JP", "GB"}));
}

} // namespace
