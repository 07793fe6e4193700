/*
 * Builds small page files in memory, loads them as scenes and checks what the scene reports: which
 * layers show, what gets drawn in which order, how pictures decode and which errors surface. Most
 * tests go through scene_of, which serializes fixture pages and pictures and parses the bytes
 * back. Display choices travel in a SceneOptions argument on each query, so one loaded scene
 * serves several cases. The last test reads through a virtual file system instead.
 */
#include "engine/third_game_menus/menu_scene.h"

#include "engine/base/error.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/third_game_menus/menu_page_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace kelv::test;
using torv::menu::DrawItem;
using torv::menu::MenuScene;
using torv::menu::SceneOptions;

// The fixed name is part of the contract with the picture tests: they expect it as the prefix of
// logged messages, so changing it here breaks them.
MenuScene scene_of(const std::vector<FixPage>& pages, const std::vector<std::vector<std::uint8_t>>& pictures = {}) {
    return MenuScene::load(pmb_file(pages, pictures), "menu/us/test1.pmb");
}

// Flattens a draw list to comparable strings. An item carrying text gets "+t", so an element named
// "t" drawn as text becomes "t+t".
std::vector<std::string> names(const std::vector<DrawItem>& items) {
    std::vector<std::string> out;
    for (const DrawItem& i : items) out.push_back(i.element->name + (i.text ? "+t" : ""));
    return out;
}

// The "base" layer shows by default on page 1 but not on page 0, where a "defaultLayer" exists.
TEST(MenuScene, LayerVisibilityByDefaultAndOverride) {
    MenuScene s = scene_of({{"p", {}, {{"defaultLayer", {}, {}}, {"base", {}, {}}}},
                            {"q", {}, {{"hidden", {}, {}}, {"base", {}, {}}}}});
    struct Case {
        std::size_t page, layer;
        std::vector<std::int32_t> overrides;
        bool visible;
    };
    // Overrides are indexed by layer: -1 keeps the default, 0 hides, and a positive value such as
    // 1 or 5 shows. With {-1, 0} on page 1, layer 0 keeps its default and "base" is hidden.
    const Case cases[] = {
        {0, 0, {}, true},       {0, 1, {}, false},      {0, 1, {-1, 1}, true}, {0, 0, {0}, false},
        {1, 0, {}, false},      {1, 1, {}, true},       {1, 1, {-1, 0}, false}, {1, 1, {-1, -1}, true},
        {1, 0, {5}, true},
    };
    for (const Case& c : cases) {
        SceneOptions o;
        o.layers = c.overrides;
        EXPECT_EQ(s.layer_visible(c.page, c.layer, o), c.visible) << c.page << " " << c.layer;
    }
    EXPECT_TRUE(s.default_layer_visible(0, 0));
    EXPECT_FALSE(s.default_layer_visible(0, 1));
    // Both indexes are one past the end, as there are two pages with two layers each. These
    // queries throw, while draw_list answers a bad page with an empty list.
    EXPECT_THROW(s.default_layer_visible(2, 0), std::out_of_range);
    EXPECT_THROW(s.layer_visible(0, 2, {}), std::out_of_range);
}

TEST(MenuScene, DrawListOrder) {
    // Equal z: layer 0 elements, then its texts, then layer 1, then page elements; lower z first.
    FixElement a{"a"}, b{"b"}, t{"t"}, c{"c"}, page1{"page1"}, low{"low"};
    // This element sits last in the second layer, so its first place in the result can come from z
    // alone.
    low.z = -1;
    page1.z = 0;
    FixElement late{"late"};
    late.z = 5;
    MenuScene s = scene_of({{"p", {page1, late}, {{"one", {a, b}, {t}}, {"two", {c, low}, {}}}}});
    SceneOptions o;
    o.page_elements = true;
    o.layer_texts = true;
    EXPECT_EQ(names(s.draw_list(0, o)), (std::vector<std::string>{"low", "a", "b", "t+t", "c", "page1", "late"}));
    o.layer_texts = false;
    o.page_elements = false;
    EXPECT_EQ(names(s.draw_list(0, o)), (std::vector<std::string>{"low", "a", "b", "c"}));
    // The list covers layer 0 and hides it. Layer 1 lies past its end and keeps its default, which
    // leaves "low" and "c".
    o.layers = {0};
    EXPECT_EQ(names(s.draw_list(0, o)), (std::vector<std::string>{"low", "c"}));
    auto items = s.draw_list(0, SceneOptions{});
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].layer, 1);
    EXPECT_TRUE(s.draw_list(-1, o).empty());
    EXPECT_TRUE(s.draw_list(1, o).empty());
}

// The selected index counts page elements. A selected element with a child is replaced by it in
// the same position; one without a child, like e1, is drawn as itself, and -1 selects nothing.
TEST(MenuScene, SelectedElementDrawsItsChild) {
    FixElement e0{"e0"}, e1{"e1"}, e2{"e2"};
    e2.child = std::make_shared<FixElement>(FixElement{"e2_on"});
    MenuScene s = scene_of({{"p", {e0, e1, e2}, {}}});
    SceneOptions o;
    o.page_elements = true;
    struct Case {
        int selected;
        std::vector<std::string> want;
    };
    for (const Case& c : {Case{2, {"e0", "e1", "e2_on"}}, Case{1, {"e0", "e1", "e2"}}, Case{-1, {"e0", "e1", "e2"}}}) {
        o.selected = c.selected;
        EXPECT_EQ(names(s.draw_list(0, o)), c.want) << c.selected;
    }
}

TEST(MenuScene, PicturesDecodeAndAnEmptySetFails) {
    LogCapture log;
    Tex1Builder empty;
    // The arguments 1 and 3 give a picture 2 wide and 8 high, that is 2^1 by 2^3. The empty set in
    // the middle must not shift the third picture to another index.
    MenuScene s = scene_of({{"p", {}, {}}}, {solid_set(0x80112233), empty.build(), solid_set(0x40FF0000, 1, 3)});
    ASSERT_EQ(s.images.size(), 3u);
    EXPECT_EQ(s.failed_images, 1u);
    EXPECT_EQ(s.images[0].width, 4u);
    EXPECT_EQ(s.images[0].height, 4u);
    ASSERT_EQ(s.images[0].pixels.size(), 64u);
    // Red lowest in the texel; bytes R, G, B, A; console alpha 0x80 becomes opaque.
    EXPECT_EQ(s.images[0].pixels[0], 0x33);
    EXPECT_EQ(s.images[0].pixels[1], 0x22);
    EXPECT_EQ(s.images[0].pixels[2], 0x11);
    EXPECT_EQ(s.images[0].pixels[3], 0xFF);
    // A failed picture keeps its slot with no pixels, and the index in the logged message counts
    // from zero.
    EXPECT_TRUE(s.images[1].pixels.empty());
    EXPECT_EQ(s.images[2].width, 2u);
    EXPECT_EQ(s.images[2].height, 8u);
    EXPECT_TRUE(log.has("menu/us/test1.pmb: image 1: empty Tex1 set")) << ::testing::PrintToString(log.texts());
}

// The page file itself is intact, so loading succeeds; each cut picture adds one to the failure
// count and one log message.
TEST(MenuScene, DamagedPicturesLoadEmpty) {
    LogCapture log;
    // Sets whose header and records claim more than is there.
    std::vector<std::uint8_t> a = solid_set(0x80FFFFFF), b = a, c = a;
    a.resize(40);
    b.resize(33);
    c.resize(c.size() - 8);
    MenuScene s = scene_of({{"p", {}, {}}}, {a, b, c});
    EXPECT_EQ(s.failed_images, 3u);
    for (const auto& image : s.images) EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(log.count_containing("menu/us/test1.pmb: image "), 3);
}

TEST(MenuScene, BadFileThrowsFormatError) {
    std::vector<std::uint8_t> bytes = pmb_file({{"p", {FixElement{"x"}}, {}}});
    // Damage to the page file, unlike damage to a picture, refuses the whole load. An empty buffer
    // takes the same error path.
    bytes.resize(20);
    EXPECT_THROW(MenuScene::load(bytes, "x"), torv::FormatError);
    EXPECT_THROW(MenuScene::load(std::vector<std::uint8_t>{}, "x"), torv::FormatError);
}

TEST(MenuScene, LoadFromFilesAndListing) {
    const std::string page = bytes_text(pmb_file({{"title", {FixElement{"x"}}, {}}}));
    MemoryVolume volume({{"menu/a.pmb", page},
                         {"menu/b/inner.pmb", page},
                         {"menu/c.txt", "x"},
                         {"menu/pmb", "x"},
                         {"menu/us/quick1.pmb", page},
                         {"menu/us/quick2.pmb", page}});
    torv::Vfs vfs(volume.volume.get());
    // Listing does not descend, so the files under menu/b and menu/us are left out. "menu/pmb"
    // fails too, because the ending includes the dot.
    EXPECT_EQ(torv::menu::list_menu_files(vfs, "", ".pmb"), (std::vector<std::string>{"menu/a.pmb"}));
    EXPECT_EQ(torv::menu::list_menu_files(vfs, "us", ".pmb"),
              (std::vector<std::string>{"menu/us/quick1.pmb", "menu/us/quick2.pmb"}));
    MenuScene s = MenuScene::load(vfs, "menu/us/quick2.pmb");
    EXPECT_EQ(s.name, "menu/us/quick2.pmb");
    EXPECT_EQ(s.file.find_page("title"), 0);
    // Caught by hand because the exact message matters; ADD_FAILURE reports the case where nothing
    // is thrown.
    try {
        MenuScene::load(vfs, "menu/us/quick3.pmb");
        ADD_FAILURE() << "no throw";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "cannot read menu/us/quick3.pmb");
    }
}

} // namespace
