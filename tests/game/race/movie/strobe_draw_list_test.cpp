/*
 * Checks the flat list of draw records a player makes from a movie: which records come out, in
 * what order, and with what matrix, colours, clip and source. Each test fills a StrbMovie, parses
 * its file bytes and plays the result through Played. Tracks are placed by kind, index and depth:
 * kind 0 is a shape, 2 a sprite, 5 a text field, 6 a button and 7 an external. Sprite 0 is the
 * main timeline, so the first sprite a test pushes has index 1.
 */
#include "game/race/movie/strobe_player.h"

#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numbers>

namespace kelv::test {
namespace {

using race::StrobeMovie;
using race::StrobePlayer;
using Draw = StrobePlayer::Draw;
using Value = StrobePlayer::Value;
using Box = std::array<float, 4>;

StrbKey at(float x, float y) { return {1, 1, x, y}; }

// A shape of `groups` groups (without paths) inside the given bounds.
StrbShape shape(Box bounds, std::size_t groups = 1) { return {bounds, std::vector<std::int16_t>(groups, 0), {}}; }

// Members are initialised in the order they are declared, so movie has to stay above player, whose
// initialiser reads it. Holding the movie also keeps the addresses from group() valid.
struct Played {
    std::shared_ptr<const StrobeMovie> movie;
    std::unique_ptr<StrobePlayer> player;
    explicit Played(const StrbMovie& m)
        : movie(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m)))),
          player(std::make_unique<StrobePlayer>(movie, StrobePlayer::Host{})) {}
    const StrobeMovie::Shape::Group* group(std::size_t shape, std::size_t g = 0) const {
        return &movie->shapes.at(shape).groups.at(g);
    }
};

TEST(StrobeDrawList, AShapeOfTwoGroupsGivesTwoPlainRecords) {
    StrbMovie m;
    m.shapes = {shape({0, 0, 10, 10}, 2)};
    StrbAnimator t = strb_placed(0, 0, 1);
    // Without keys the track falls back on the neutral key, with scale 1, no movement and a
    // multiplier that counts as 1. Hence the identity matrix below.
    t.keys.clear();
    m.animators = {t};
    const Played p(m);
    const std::vector<Draw> list = p.player->draw_list();
    ASSERT_EQ(list.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Draw& d = list[i];
        EXPECT_EQ(d.group, p.group(0, i));
        EXPECT_EQ(d.field, nullptr);
        EXPECT_EQ(d.text, "");
        EXPECT_EQ(d.external, "");
        EXPECT_EQ(d.matrix, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
        EXPECT_EQ(d.multiply, (std::array<float, 4>{1, 1, 1, 1}));
        EXPECT_EQ(d.offset, (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_FALSE(d.clipped);
        EXPECT_EQ(d.clip, (Box{0, 0, 0, 0}));
    }
    EXPECT_EQ(p.player->draw_list().size(), 2u);
}

TEST(StrobeDrawList, ColourTransformsMultiplyAndOffsetDownTheTree) {
    StrbKey half = at(0, 0);
    // A multiplier byte is divided by 128, so 64 gives 0.5 and 128 leaves a channel as it is.
    // Offsets are divided by 255, so 51 gives 0.2.
    half.color = {64, 64, 64, 64};
    StrbKey red = at(0, 0);
    red.offset = {255, 0, 0, 0};
    StrbKey both = at(0, 0);
    both.color = {128, 64, 32, 128};
    both.offset = {0, 51, 0, 255};
    const struct {
        const char* name;
        StrbKey outer, inner;
        std::array<float, 4> multiply, offset;
    } cases[] = {
        {"half_every_channel", at(0, 0), half, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}},
        {"full_red_added", at(0, 0), red, {1, 1, 1, 1}, {1, 0, 0, 0}},
        // The inner offset is scaled by the outer multiplier.
        {"offset_under_a_half", half, red, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0, 0, 0}},
        {"outer_offset_kept", red, half, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 0, 0, 0}},
        {"per_channel", both, half, {0.5f, 0.25f, 0.125f, 0.5f}, {0, 0.2f, 0, 1}},
    };
    for (const auto& c : cases) {
        StrbMovie m;
        m.shapes = {shape({0, 0, 1, 1})};
        // The outer key places the sprite, the inner key the shape in it. The resulting offset is
        // the outer offset plus the outer multiplier times the inner offset: red inside half gives
        // 0 + 0.5 * 1 = 0.5, half inside red gives 1 + 1 * 0 = 1.
        m.animators = {strb_placed(2, 1, 1, c.outer)};
        m.sprites.push_back({{strb_placed(0, 0, 1, c.inner)}, {}, {}, 1});
        const Played p(m);
        const std::vector<Draw> list = p.player->draw_list();
        ASSERT_EQ(list.size(), 1u) << c.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(list[0].multiply[k], c.multiply[k]) << c.name << " " << k;
            EXPECT_FLOAT_EQ(list[0].offset[k], c.offset[k]) << c.name << " " << k;
        }
    }
}

TEST(StrobeDrawList, PlacementsComposeFromTheOutside) {
    StrbKey wide = at(30, 40);
    wide.scale_x = 2;
    StrbKey turned = at(100, 0);
    turned.rotation = std::numbers::pi_v<float> / 2;
    StrbMovie m;
    m.shapes = {shape({0, 0, 1, 1})};
    m.animators = {strb_placed(2, 1, 1, wide, "wide"), strb_placed(2, 1, 2, turned, "turned")};
    m.sprites.push_back({{strb_placed(0, 0, 1, at(10, 5))}, {}, {}, 1});
    const Played p(m);
    std::vector<Draw> list = p.player->draw_list();
    ASSERT_EQ(list.size(), 2u);
    // The inner position goes through the outer scale before the outer move: x is 2 * 10 + 30 = 50
    // and y is 1 * 5 + 40 = 45.
    EXPECT_EQ(list[0].matrix, (std::array<float, 6>{2, 0, 0, 1, 50, 45}));
    // Turned a quarter to the right (y grows downwards): x becomes y, y becomes minus x.
    const std::array<float, 6> turned_matrix{0, 1, -1, 0, 95, 10};
    // The inner (10, 5) turns to (-5, 10), and adding (100, 0) gives (95, 10). Float sines and
    // cosines of a quarter turn are not exact, hence the tolerance.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(list[1].matrix[k], turned_matrix[k], 1e-5) << k;
    ASSERT_TRUE(p.player->set("wide", "_x", Value::of(7.0)));
    list = p.player->draw_list();
    EXPECT_EQ(list[0].matrix[4], 27);
    EXPECT_EQ(list[0].matrix[5], 45);
}

TEST(StrobeDrawList, AMaskClipsTheTracksUpToItsDepth) {
    StrbMovie m;
    m.shapes = {shape({0, 0, 1, 1}), shape({10, 10, 50, 50})};
    StrbAnimator mask = strb_placed(0, 1, 2, at(5, 0));
    // The mask sits at depth 2 and reaches depth 4 inclusive, so the tracks at 3 and 4 are clipped
    // while those at 1 and 5 are not. Its box is the bounds of shape 1 moved by its key: x runs
    // from 10 + 5 to 50 + 5.
    mask.mask_depth = 4;
    m.animators = {strb_placed(0, 0, 1), mask, strb_placed(0, 0, 3), strb_placed(0, 0, 4), strb_placed(0, 0, 5)};
    const Played p(m);
    const std::vector<Draw> list = p.player->draw_list();
    ASSERT_EQ(list.size(), 4u); // the mask draws nothing
    EXPECT_FALSE(list[0].clipped);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(list[i].clipped) << i;
        EXPECT_EQ(list[i].clip, (Box{15, 10, 55, 50})) << i;
    }
    EXPECT_FALSE(list[3].clipped);
    EXPECT_EQ(list[3].clip, (Box{0, 0, 0, 0}));
}

TEST(StrobeDrawList, NestedMasksOverlapAndALaterMaskReplacesAnEarlierOne) {
    StrbMovie m;
    m.shapes = {shape({0, 0, 1, 1}), shape({0, 0, 100, 100}), shape({50, 50, 150, 150}), shape({-20, -20, 20, 20}),
                shape({200, 200, 300, 300})};
    auto mask = [](std::int16_t s, std::uint16_t depth, std::uint16_t up_to) {
        StrbAnimator t = strb_placed(0, s, depth);
        t.mask_depth = up_to;
        return t;
    };
    m.animators = {mask(1, 1, 3), strb_placed(2, 1, 2)};
    // The shapes at depths 2, 4, 6 and 7 give the four records. The button at depth 8 names an
    // entry of an empty table and adds none.
    m.sprites.push_back({{mask(2, 1, 4), strb_placed(0, 0, 2), mask(3, 3, 4), strb_placed(0, 0, 4), mask(4, 5, 6), strb_placed(0, 0, 6),
                          strb_placed(0, 0, 7), strb_placed(6, 0, 8)},
                         {},
                         {},
                         1});
    const Played p(m);
    const std::vector<Draw> list = p.player->draw_list();
    ASSERT_EQ(list.size(), 4u);
    // Each box takes the larger minimum and the smaller maximum of the inner and outer mask. At
    // depth 4 the mask from -20 to 20 has replaced the one from 50 to 150, giving 0 to 20. At
    // depth 6 the masks do not meet: the record stays, with a minimum of 200 above its maximum of
    // 100. At depth 7 only the outer mask is left.
    const Box expected[] = {{50, 50, 100, 100}, {0, 0, 20, 20}, {200, 200, 100, 100}, {0, 0, 100, 100}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(list[i].clipped) << i;
        EXPECT_EQ(list[i].clip, expected[i]) << i;
    }
}

// Buttons 0 (at y 0) and 1 (at y 100) show sprites 1 idle, 2 focused and 3 pressed, whose
// shapes are 1, 2 and 3; button 1 has no pressed state.
StrbMovie two_buttons() {
    StrbMovie m;
    m.loop_frames = 10;
    m.shapes = {shape({0, 0, 100, 20}), shape({0, 0, 1, 1}), shape({0, 0, 2, 2}), shape({0, 0, 3, 3})};
    // Sprite s shows shape s, so the group in a record tells which state was drawn.
    for (std::int16_t s = 1; s <= 3; ++s) m.sprites.push_back({{strb_placed(0, s, 1)}, {}, {}, 1});
    m.sprites.push_back({{strb_placed(0, 0, 1)}, {}, {}, 1});
    m.buttons = {{1, 2, 3, 4, {}}, {1, 2, 999, 4, {}}};
    m.animators = {strb_placed(6, 0, 1, at(0, 0), "b0"), strb_placed(6, 1, 2, at(0, 100), "b1")};
    return m;
}

TEST(StrobeDrawList, ButtonsDrawTheStateOfTheirFocusAndPress) {
    const Played p(two_buttons());
    StrobePlayer& player = *p.player;
    const auto shown = [&] {
        const std::vector<Draw> list = player.draw_list();
        std::vector<const StrobeMovie::Shape::Group*> groups;
        for (const Draw& d : list) groups.push_back(d.group);
        return groups;
    };
    using Groups = std::vector<const StrobeMovie::Shape::Group*>;
    EXPECT_EQ(shown(), (Groups{p.group(2), p.group(1)}));
    EXPECT_EQ(player.draw_list()[1].matrix[5], 100);
    player.key(32);
    // The state is read before each advance: the press still shows after three frames and has
    // ended after the fourth.
    for (int frames = 0; frames < 4; ++frames) {
        EXPECT_EQ(shown(), (Groups{p.group(3), p.group(1)})) << frames;
        player.advance(1.0f / 30);
    }
    EXPECT_EQ(shown(), (Groups{p.group(2), p.group(1)}));
    // Without a pressed state the focused button draws idle while pressed.
    player.key(40);
    EXPECT_EQ(shown(), (Groups{p.group(1), p.group(2)}));
    player.key(32);
    EXPECT_EQ(shown(), (Groups{p.group(1), p.group(1)}));
    // Inactivated while pressed, button 0 keeps its pressed state for good.
    player.key(38);
    player.key(32);
    player.call("b0", "inactivatebutton", {});
    for (int frames = 0; frames < 8; ++frames) player.advance(1.0f / 30);
    EXPECT_EQ(shown(), (Groups{p.group(3), p.group(2)}));
    ASSERT_TRUE(player.set("b1", "_visible", Value::boolean(false)));
    EXPECT_EQ(shown(), (Groups{p.group(3)}));
}

TEST(StrobeDrawList, ExternalsTakeTheFirstNameTheyHaveAndTextsTheirClipsText) {
    StrbMovie m;
    m.externals = {{{}, ""}, {{}, "trophy"}};
    m.text_fields = {{{0, 0, 100, 20}, 0x80FFFFFFu, 0, 240, 0, "Pause"}};
    // A clip name, of the track itself or of the sprite around it, wins over the name in the
    // external: both tracks in podium come out as podium, though one external is named trophy.
    // _EXT is used when neither has a name. Index 9 has no entry, yet its track still gives a
    // record.
    m.animators = {strb_placed(7, 0, 1), strb_placed(7, 1, 2), strb_placed(7, 0, 3, {}, "car"), strb_placed(2, 1, 4, {}, "podium"),
                   strb_placed(5, 0, 5, at(3, 4), "title"), strb_placed(5, 7, 6)};
    m.sprites.push_back({{strb_placed(7, 9, 1), strb_placed(7, 1, 2)}, {}, {}, 1});
    const Played p(m);
    StrobePlayer& player = *p.player;
    std::vector<Draw> list = player.draw_list();
    // Three externals on the main timeline, two in podium and one text. The text track with index
    // 7 has no field and gives no record.
    ASSERT_EQ(list.size(), 6u);
    const char* const names[] = {"_EXT", "trophy", "car", "podium", "podium"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i].external, names[i]) << i;
        EXPECT_EQ(list[i].group, nullptr);
        EXPECT_EQ(list[i].field, nullptr);
    }
    EXPECT_EQ(list[5].field, &p.movie->text_fields[0]);
    EXPECT_EQ(list[5].text, "Pause");
    EXPECT_EQ(list[5].external, "");
    EXPECT_EQ(list[5].matrix[4], 3);
    ASSERT_TRUE(player.set("title", "text", Value::of(std::string("Go"))));
    // Only sprite and button clips hide through `visible`.
    ASSERT_TRUE(player.set("title", "_visible", Value::boolean(false)));
    ASSERT_TRUE(player.set("podium", "_visible", Value::boolean(false)));
    list = player.draw_list();
    // Hiding podium drops its two records and hiding title changes nothing, so the text moves from
    // place 5 to place 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].text, "Go");
}

} // namespace
} // namespace kelv::test
