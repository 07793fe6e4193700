// Billboard sections read without a GPU: header rules, skipped entries, texture numbers, the
// colour and corner rules, facing, names and flags, and the log lines.
#include "engine/race/billboards.h"

#include "tests/support/blbd_builder.h"
#include "tests/support/effect_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using torv::race::Billboards;
using namespace kelv::test;

// An entry is type, texture number and position. List 0 holds one sprite of each type and list 1
// one of type 1, three in all, and the tests below count on these numbers.
Blbd two_lists() {
    Blbd b;
    b.types.resize(2);
    b.types[1].half_width = 0.5f;
    b.types[1].height = 4.0f;
    b.lists = {{{0, 1, {1, 2, 3}}, {1, 0, {4, 5, 6}}}, {{1, 1, {7, 8, 9}}}};
    return b;
}

TEST(Billboards, BadHeadersGiveNoneQuietly) {
    LogCapture log;
    const auto good = two_lists().bytes();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto cut = good;
    // The last header field read is the 32-bit one at offset 36, so 39 bytes is one short of a
    // whole header.
    cut.resize(39);
    auto magic = good;
    magic[3] = 'D';
    auto no_lists = good;
    poke_u16(no_lists, 16, 0);
    auto no_types = good;
    poke_u16(no_types, 20, 0);
    auto list_table_out = good;
    poke_u32(list_table_out, 24, static_cast<std::uint32_t>(good.size() - 4));  // 2 offsets do not fit
    auto type_table_far = good;
    // Two 16-byte type records from here would end at 2^32 + 16, which wraps to 16 in 32 bits and
    // would look as if it fitted.
    poke_u32(type_table_far, 36, 0xFFFFFFF0u);
    for (const Case& c : {Case{"39 bytes", cut}, Case{"magic", magic}, Case{"L 0", no_lists}, Case{"T 0", no_types},
                          Case{"list table", list_table_out}, Case{"type table near 2^32", type_table_far}}) {
        Billboards b;
        EXPECT_FALSE(b.load(nullptr, c.bytes, "c")) << c.name;
        EXPECT_EQ(b.count(), 0u) << c.name;
    }
    // A rejected header leaves no log line, unlike the broken texture set in the LogLines test,
    // which warns.
    EXPECT_TRUE(log.lines().empty());
}

TEST(Billboards, ListsAndEntriesThatDoNotFitAreSkipped) {
    Blbd b = two_lists();
    // With two types the valid numbers are 0 and 1, so 2 is the first one out of range. It goes
    // between two good entries to show that reading carries on after it.
    b.lists[0].insert(b.lists[0].begin() + 1, BlbdEntry{2, 1, {0, 0, 0}});  // type T
    BlbdLayout layout;
    auto bytes = b.bytes(&layout);
    const auto set = Billboards::parse(bytes, "c", nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sprites.size(), 3u);
    EXPECT_EQ(set->sprites[1].position.x, 4.0f);  // the entry after the skipped one
    EXPECT_EQ(set->model.meshes.size(), 2u);

    // A list whose entries run past the section, a list offset near 2^32, a type whose corner
    // colours lie outside: each drops only its own part.
    auto long_list = bytes;
    // The word at the start of a list is its entry count, and 1000 entries would run far past the
    // section.
    poke_u32(long_list, layout.lists_at[1], 1000);
    auto far_list = bytes;
    // Adding the 4-byte count to this offset gives exactly 2^32, which would wrap to 0 in 32 bits.
    poke_u32(far_list, layout.list_table + 4, 0xFFFFFFFCu);
    auto zero_list = bytes;
    // An offset of 0 means there is no list, not a list at the start of the section.
    poke_u32(zero_list, layout.list_table + 4, 0);
    for (const auto& cut : {long_list, far_list, zero_list}) {
        const auto s = Billboards::parse(cut, "c", nullptr);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->sprites.size(), 2u);
        // A dropped list leaves no empty mesh behind, and the surviving one keeps the number of
        // its list in its name.
        ASSERT_EQ(s->model.meshes.size(), 1u);
        EXPECT_EQ(s->model.meshes[0].name, "billboards0");
    }
    auto colours_out = bytes;
    // This is the colour offset of the second type record. Four 32-bit colours need 16 bytes and
    // just 8 remain, so type 1 is unusable and both of its sprites go.
    poke_u32(colours_out, layout.type_table + 16 + 12, static_cast<std::uint32_t>(bytes.size() - 8));
    const auto s = Billboards::parse(colours_out, "c", nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sprites.size(), 1u);  // only the type-0 sprite is left
}

TEST(Billboards, TextureNumbersAndNames) {
    Blbd b;
    b.types.resize(1);
    // Texture numbers count from 1, and with three textures both 0 and 5 are out of range and fall
    // back to the first. The order 0, 5, 2, 3 puts the two fallback sprites side by side.
    b.lists = {{{0, 0, {}}, {0, 5, {}}, {0, 2, {}}, {0, 3, {}}}};
    Tex1Builder three;
    for (std::uint32_t i = 0; i < 3; ++i) {
        Tex0Fields f;
        f.tw = 2;
        f.th = 2;
        three.texture(f);
    }
    three.buffer(0, 1, 0, 4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 0x40));
    b.textures = three.build();
    const auto set = Billboards::parse(b.bytes(), "course", nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->texture_count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(set->model.textures[i].name, "course/billboard" + std::to_string(i));
        EXPECT_EQ(set->model.textures[i].clamp_u, 1);
        EXPECT_EQ(set->model.textures[i].clamp_v, 1);
    }
    EXPECT_EQ(set->model.name, "course/billboards");
    const auto& mesh = set->model.meshes.at(0);
    // Texture numbers 0 and 5 become index 0, 2 index 1, 3 index 2: primitives by ascending index.
    ASSERT_EQ(mesh.primitives.size(), 3u);
    // Each sprite takes two triangles, so six indices. The first texture has two sprites and
    // therefore 12, and the runs start at 0, 12 and 18 with no gaps.
    const std::vector<std::pair<std::int32_t, std::uint32_t>> want{{0, 12}, {1, 6}, {2, 6}};
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.primitives[i].texture, want[i].first);
        EXPECT_EQ(mesh.primitives[i].index_count, want[i].second);
        EXPECT_EQ(mesh.primitives[i].first_index, first);
        EXPECT_EQ(mesh.primitives[i].flags, 0x2Cu);
        first += want[i].second;
    }
    // The two index-0 sprites (vertices 0 and 4) come first, each (c, c+1, c+2), (c+2, c+1, c+3).
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 12),
              (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));

    // Without a texture set the section still loads, and the four sprites share one primitive
    // whose texture is -1, whatever their numbers say.
    b.textures.clear();
    const auto none = Billboards::parse(b.bytes(), "course", nullptr);
    ASSERT_TRUE(none);
    ASSERT_EQ(none->model.meshes[0].primitives.size(), 1u);
    EXPECT_EQ(none->model.meshes[0].primitives[0].texture, -1);
}

TEST(Billboards, CornerAndColourRules) {
    struct Colour {
        std::uint32_t in, out;
    };
    // Each byte is doubled and held at 255, alpha included: 0x80 gives 0xFF, 0x40 gives 0x80 and
    // 0x7F gives 0xFE.
    for (const Colour c : {Colour{0x80404080u, 0xFF8080FFu}, Colour{0x7F00FF01u, 0xFE00FF02u}})
        EXPECT_EQ(torv::race::billboard_color(c.in), c.out) << std::hex << c.in;

    const float u[4] = {0.1f, 0.9f, 0.9f, 0.1f};
    const float v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float side[4];
    float rise[4];
    // Side is -1 for corners near the first one's u and 1 for those across from it. Rise is 1 at
    // the smaller v, the top of the picture, and 0 at the larger.
    torv::race::sprite_corners(u, v, side, rise);
    EXPECT_EQ(std::vector<float>(side, side + 4), (std::vector<float>{-1, 1, 1, -1}));
    EXPECT_EQ(std::vector<float>(rise, rise + 4), (std::vector<float>{1, 1, 0, 0}));
    // A corner exactly r from the first still counts as its side.
    const float u_edge[4] = {0.0f, 0.5f, 1.0f, 0.0f};
    const float v_edge[4] = {0.0f, 0.5f, 1.0f, 0.25f};
    torv::race::sprite_corners(u_edge, v_edge, side, rise);
    // Halfway is settled differently on the two axes: u = 0.5 stays on the first corner's side and
    // gives -1, while v = 0.5 already counts as the bottom and gives 0.
    EXPECT_EQ(std::vector<float>(side, side + 4), (std::vector<float>{-1, -1, 1, -1}));
    EXPECT_EQ(std::vector<float>(rise, rise + 4), (std::vector<float>{1, 0, 0, 1}));  // m = 0.5

    Blbd b;
    b.types.resize(1);
    b.types[0].u = {0.1f, 0.9f, 0.9f, 0.1f};
    b.types[0].colors = {0x80808080u, 0x40404040u, 0x7F7F7F7Fu, 0u};
    b.lists = {{{0, 0, {10, 20, 30}}}};
    Billboards boards;
    ASSERT_TRUE(boards.load(nullptr, b.bytes(), "c"));
    ASSERT_EQ(boards.vertices.size(), 4u);
    EXPECT_EQ(boards.vertices[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(boards.vertices[1].color, 0x80808080u);
    EXPECT_EQ(boards.vertices[2].color, 0xFEFEFEFEu);
    EXPECT_EQ(boards.vertices[3].color, 0u);
    // Placed facing +z first: x ± half width, y + rise × height.
    EXPECT_EQ(boards.vertices[0].position, (std::array<float, 3>{9, 22, 30}));
    EXPECT_EQ(boards.vertices[2].position, (std::array<float, 3>{11, 20, 30}));
}

// The argument is the direction the sprite's width runs along, with its y ignored. The result
// tells whether the vertices were rewritten, and each check starts from the axis the previous call
// left, so their order matters.
TEST(Billboards, FacingRewritesOnlyWhenTheAxisTurns) {
    Billboards boards;
    ASSERT_TRUE(boards.load(nullptr, two_lists().bytes(), "c"));
    ASSERT_TRUE(boards.face({0, 0, 2}));  // (0, 1) after normalising
    EXPECT_FALSE(boards.face({0, 5, 3}));  // the same horizontal axis
    // A turn this small is under the threshold, so the vertices stay as they were.
    EXPECT_FALSE(boards.face({0.0004f, 0, 1}));
    // Sprite 0 at (1, 2, 3), half width 1, height 2: corners along z.
    EXPECT_EQ(boards.vertices[0].position, (std::array<float, 3>{1, 4, 2}));
    // Side 1 adds the half width along z, 3 + 1 = 4, and rise 1 adds the height, 2 + 2 = 4.
    EXPECT_EQ(boards.vertices[1].position, (std::array<float, 3>{1, 4, 4}));
    // The normal is the width axis turned a quarter in the horizontal plane, so width along +z
    // faces -x.
    EXPECT_EQ(boards.vertices[0].normal, (std::array<float, 3>{-1, 0, 0}));
    // A zero or unusable axis faces (1, 0).
    EXPECT_TRUE(boards.face({0, 1, 0}));
    EXPECT_EQ(boards.vertices[0].position, (std::array<float, 3>{0, 4, 3}));
    // NaN falls back to (1, 0) too, and that axis is already in place, so nothing is rewritten.
    EXPECT_FALSE(boards.face({std::nanf(""), 0, 0}));
}

TEST(Billboards, LogLines) {
    LogCapture log;
    Blbd b = two_lists();
    b.textures = solid_tex1(2, 2, 0x80FFFFFFu);
    Billboards boards;
    ASSERT_TRUE(boards.load(nullptr, b.bytes(), "track"));
    EXPECT_TRUE(log.has("Billboards track: 3 sprites, 1 textures"));
    log.clear();
    BlbdLayout layout;
    auto bytes = b.bytes(&layout);
    poke_u32(bytes, layout.textures_at + 12, 0xFFFFFF);  // the set's size past the section
    // The same object was filled by the load above. A failed load empties it instead of keeping
    // the old sprites, and the warning is logged without a summary line.
    EXPECT_FALSE(boards.load(nullptr, bytes, "track"));
    EXPECT_EQ(boards.count(), 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "Billboards track: Tex1 truncated");
    EXPECT_EQ(log.lines()[0].priority, SDL_LOG_PRIORITY_WARN);
}

} // namespace

namespace {

TEST(Billboards, ListsSharingEntriesStopAtTheSectionsEntryCount) {
    Blbd b;
    b.types.resize(1);
    b.lists.assign(64, {});
    b.lists[0] = {{0, 0, {1, 0, 0}}, {0, 0, {2, 0, 0}}};
    BlbdLayout layout;
    auto bytes = b.bytes(&layout);
    // Every list names the first: 64 × 2 sprites from a section of fewer than 40 entries.
    for (std::size_t i = 0; i < 64; ++i) poke_u32(bytes, layout.list_table + 4 * i, layout.lists_at[0]);
    // An entry takes 16 bytes, so this is the most entries a section of this size could hold, and
    // parsing stops there even when lists overlap.
    const std::size_t budget = bytes.size() / 16;
    // The 64 lists ask for 128 sprites, so the limit has to be lower for the test to reach it.
    ASSERT_LT(budget, 128u);
    const auto set = Billboards::parse(bytes, "c", nullptr);
    ASSERT_TRUE(set);
    // A list that no longer fits the budget is dropped whole. A budget of 37, for example, would
    // give 18 lists of two, 36 sprites.
    EXPECT_EQ(set->sprites.size(), budget / 2 * 2);
}

} // namespace
