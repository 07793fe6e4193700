#include "game/race/movie/strobe_player.h"

#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kelv::test {
namespace {

using race::StrobeMovie;
using race::StrobePlayer;
using Value = StrobePlayer::Value;
using Kind = Value::Kind;

constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kSpace = 32;

// Sprites of every button: 1 the hit area (shape 0, 100 by 20 from the origin), 2 idle, 3
// focused, 4 pressed (shapes 1 to 3). Further sprites start at kFirstFree.
constexpr std::int16_t kHit = 1, kIdle = 2, kFocused = 3, kPressed = 4, kFirstFree = 5;

// `_root.log = _root.log + text`
StrbCode logging(const std::string& text) {
    StrbCode c;
    c.push("_root.log").push("_root.log").op(StrbCode::GetVariable).push(text).op(StrbCode::Add2).op(
        StrbCode::SetVariable);
    return c;
}

// A movie of `count` buttons, button k focusing with log "F<k>" and pressing with log "P<k>"
// (the press also sets `pressed_here` in the timeline it runs in); the main timeline holds
// `tracks` and plays 10 frames; `sprites` follow the button sprites.
StrbMovie menu(int count, std::vector<StrbAnimator> tracks, std::vector<StrbSprite> sprites = {}) {
    StrbMovie m;
    m.loop_frames = 10;
    m.shapes = {{{0, 0, 100, 20}, {}, {}}, {{0, 0, 1, 1}, {}, {}}, {{0, 0, 2, 2}, {}, {}}, {{0, 0, 3, 3}, {}, {}}};
    m.sprites.push_back({{strb_placed_at(0, 0, 1, 0, 0)}, {}, {}, 1});
    for (std::int16_t s = 1; s <= 3; ++s) m.sprites.push_back({{strb_placed_at(0, s, 1, 0, 0)}, {}, {}, 1});
    for (auto& s : sprites) m.sprites.push_back(std::move(s));
    for (int k = 0; k < count; ++k) {
        const auto focus = static_cast<std::uint16_t>(m.actions.size());
        m.actions.push_back(logging("F" + std::to_string(k)).bytes());
        StrbCode press = logging("P" + std::to_string(k));
        press.set("pressed_here", 1.0);
        m.actions.push_back(press.bytes());
        m.buttons.push_back({kIdle, kFocused, kPressed, kHit, {{0x0001, focus}, {0x0004, static_cast<std::uint16_t>(focus + 1)}}});
    }
    m.animators = std::move(tracks);
    return m;
}

std::shared_ptr<const StrobeMovie> movie_of(const StrbMovie& m) {
    return std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m)));
}

std::string log_of(const StrobePlayer& p) {
    const Value v = p.variable("log");
    return v.kind == Kind::String ? v.text : "";
}

// Three buttons stacked at y 100, 200 and 300, button k at depth k + 1.
std::vector<StrbAnimator> stacked() {
    return {strb_placed_at(6, 0, 1, 50, 100, "b0"), strb_placed_at(6, 1, 2, 50, 200, "b1"), strb_placed_at(6, 2, 3, 50, 300, "b2")};
}

// Advances one frame of the movie (30 a second).
void frame(StrobePlayer& p) { p.advance(1.0f / 30); }

TEST(StrobeFocus, TheHighestButtonTakesTheFocusOnceAtTheRestart) {
    // Listed lowest first, so the choice is by height, not by order.
    StrobePlayer p(movie_of(menu(3, {strb_placed_at(6, 2, 1, 50, 300), strb_placed_at(6, 0, 2, 50, 100), strb_placed_at(6, 1, 3, 50, 200)})), {});
    EXPECT_EQ(log_of(p), "F0");
    for (int i = 0; i < 5; ++i) frame(p);
    EXPECT_EQ(log_of(p), "F0");
    p.restart();
    EXPECT_EQ(log_of(p), "F0");
}

TEST(StrobeFocus, AButtonWithoutAPlaceBelowTheLimitNeverTakesTheFocus) {
    const struct {
        const char* name;
        float y;
        const char* log;
    } cases[] = {{"not_a_number", NAN, ""}, {"at_the_limit", 1e30f, ""}, {"below_it", 9.9e29f, "F0"}};
    for (const auto& c : cases) {
        StrobePlayer p(movie_of(menu(1, {strb_placed_at(6, 0, 1, 50, c.y)})), {});
        EXPECT_EQ(log_of(p), c.log) << c.name;
        p.key(kSpace);
        EXPECT_EQ(log_of(p), std::string(c.log) + (*c.log ? "P0" : "")) << c.name;
    }
    // Beside a placed button the unplaced one is passed over.
    StrobePlayer p(movie_of(menu(2, {strb_placed_at(6, 0, 1, 50, NAN), strb_placed_at(6, 1, 2, 50, 400)})), {});
    EXPECT_EQ(log_of(p), "F1");
}

TEST(StrobeFocus, AClipNamedDefaultAboveAButtonChoosesIt) {
    StrbSprite holder{{strb_placed_at(6, 2, 1, 0, 300)}, {}, {}, 1};
    auto tracks = stacked();
    tracks.pop_back();
    tracks.push_back(strb_placed_at(2, kFirstFree, 4, 50, 0, "DeFault"));
    StrobePlayer p(movie_of(menu(3, tracks, {holder})), {});
    EXPECT_EQ(log_of(p), "F2");
}

TEST(StrobeFocus, UpAndDownMoveToTheNearestButtonAndWrap) {
    StrbMovie m = menu(3, stacked());
    m.actions.push_back(logging("K").bytes());
    m.animators[0].events = {{0x0040, static_cast<std::int16_t>(m.actions.size() - 1)}};
    StrobePlayer p(movie_of(m), {});
    p.key(kDown);
    EXPECT_EQ(log_of(p), "F0KF1");
    p.key(kDown);
    p.key(kDown); // from the lowest to the highest
    EXPECT_EQ(log_of(p), "F0KF1KF2KF0");
    p.key(kUp); // wraps to the farthest behind
    EXPECT_EQ(log_of(p), "F0KF1KF2KF0KF2");
    // Sideways nothing lies ahead, so the wrap prefers the button nearest the line of movement.
    p.key(kRight);
    EXPECT_EQ(log_of(p), "F0KF1KF2KF0KF2KF1");
    p.vertical = false;
    p.key(kDown);
    p.key(kUp);
    EXPECT_EQ(log_of(p), "F0KF1KF2KF0KF2KF1KK");
    p.horizontal = false;
    p.key(kLeft);
    EXPECT_EQ(log_of(p), "F0KF1KF2KF0KF2KF1KKK");
}

TEST(StrobeFocus, AButtonHalfAUnitAheadIsNotAhead) {
    // The focus starts on b0 at y 100 (under "default"); c lies behind at y 50, a ahead by d.
    for (const auto& [d, expected] : {std::pair{0.5f, "F0F2"}, std::pair{0.6f, "F0F1"}}) {
        StrbSprite holder{{strb_placed_at(6, 0, 1, 0, 100)}, {}, {}, 1};
        StrobePlayer p(movie_of(menu(3, {strb_placed_at(2, kFirstFree, 1, 50, 0, "default"), strb_placed_at(6, 1, 2, 50, 100 + d),
                                         strb_placed_at(6, 2, 3, 50, 50)},
                                     {holder})),
                       {});
        p.key(kDown);
        EXPECT_EQ(log_of(p), expected) << d;
    }
}

TEST(StrobeFocus, SpacePressesInTheButtonsTimelineAndOtherKeysOnlyFireEvents) {
    StrbSprite holder{stacked(), {}, {}, 1};
    StrbMovie m = menu(3, {strb_placed_at(2, kFirstFree, 1, 0, 0, "menu")}, {holder});
    StrbCode code;
    code.call("key", "getcode", {}, "_root.code");
    code.push("_root.log").push("_root.log").op(StrbCode::GetVariable).push("K").op(StrbCode::Add2).op(
        StrbCode::SetVariable);
    m.actions.push_back(code.bytes());
    m.animators[0].events = {{0x0040, static_cast<std::int16_t>(m.actions.size() - 1)}};
    StrobePlayer p(movie_of(m), {});
    p.key(65);
    EXPECT_EQ(log_of(p), "F0K");
    EXPECT_EQ(p.variable("code").number, 65);
    p.key(kSpace);
    EXPECT_EQ(log_of(p), "F0KKP0");
    EXPECT_EQ(p.variable("code").number, 32);
    EXPECT_EQ(p.variable("menu.pressed_here").number, 1);
    EXPECT_EQ(p.variable("pressed_here").kind, Kind::Undefined);
    EXPECT_EQ(p.variable("menu.b0.pressed_here").kind, Kind::Undefined);
}

// An inactivated button takes part in no press, even when its own key-down handler
// inactivates it just before the press would reach it.
TEST(StrobeFocus, AButtonInactivatedByTheKeyItselfIsNotPressed) {
    StrbMovie m = menu(2, {strb_placed_at(6, 0, 1, 50, 100, "b0"), strb_placed_at(6, 1, 2, 50, 200, "b1")});
    StrbCode quit;
    quit.call("this", "inactivateButton", {});
    m.actions.push_back(quit.bytes());
    m.animators[0].events = {{0x0040, static_cast<std::int16_t>(m.actions.size() - 1)}};
    StrobePlayer p(movie_of(m), {});
    p.key(kSpace);
    EXPECT_EQ(log_of(p), "F0F1");
    p.key(kSpace);
    EXPECT_EQ(log_of(p), "F0F1P1");
}

TEST(StrobeFocus, APressWithoutAFocusDoesNothing) {
    StrobePlayer p(movie_of(menu(1, {})), {});
    p.key(kSpace);
    p.key(kDown);
    EXPECT_EQ(log_of(p), "");
    EXPECT_FALSE(p.point(60, 105, true));
}

TEST(StrobeFocus, ThePointerFocusesFirstAndPressesSecond) {
    // The buttons sit inside a sprite moved down by 20 and stretched twice in y, so hits take
    // the whole placement: b1's box runs from (50, 420) to (150, 460).
    StrbSprite holder{stacked(), {}, {}, 1};
    StrbAnimator stretched = strb_placed_at(2, kFirstFree, 1, 0, 20, "menu");
    stretched.keys[0].scale_y = 2;
    StrobePlayer p(movie_of(menu(3, {stretched}, {holder})), {});
    EXPECT_EQ(log_of(p), "F0");
    EXPECT_FALSE(p.point(60, 419, true));
    EXPECT_TRUE(p.point(150, 460, true)); // the box's corner
    EXPECT_EQ(log_of(p), "F0F1");
    EXPECT_TRUE(p.point(60, 430, true));
    EXPECT_EQ(log_of(p), "F0F1P1");
    EXPECT_TRUE(p.point(60, 630, false));
    EXPECT_EQ(log_of(p), "F0F1P1F2");
    EXPECT_TRUE(p.point(60, 630, false)); // over the focused button: nothing runs
    EXPECT_FALSE(p.point(400, 400, true));
    EXPECT_FALSE(p.point(NAN, 630, true));
    EXPECT_EQ(log_of(p), "F0F1P1F2");
}

TEST(StrobeFocus, OfOverlappingButtonsTheLaterInTreeOrderTakesThePointer) {
    StrobePlayer p(movie_of(menu(3, {strb_placed_at(6, 0, 1, 0, 0), strb_placed_at(6, 2, 3, 50, 10), strb_placed_at(6, 1, 2, 40, 5)})), {});
    EXPECT_TRUE(p.point(60, 15, false));
    EXPECT_EQ(log_of(p), "F0F2");
}

TEST(StrobeFocus, TheHitAreaReachesFourSpritesBelowTheHitSprite) {
    // A chain of `levels` sprites from button 0's hit sprite down to the 100 by 20 shape.
    for (const auto& [levels, hit] : {std::pair{5, true}, std::pair{6, false}}) {
        StrbMovie m = menu(1, {strb_placed_at(6, 0, 1, 0, 0)});
        const auto first = static_cast<std::int16_t>(m.sprites.size() + 1);
        for (int l = 0; l < levels; ++l) {
            const bool last = l == levels - 1;
            m.sprites.push_back({{last ? strb_placed_at(0, 0, 1, 0, 0) : strb_placed_at(2, static_cast<std::int16_t>(first + l + 1), 1, 0, 0)},
                                 {},
                                 {},
                                 1});
        }
        m.buttons[0].hit = static_cast<std::uint16_t>(first);
        StrobePlayer p(movie_of(m), {});
        EXPECT_EQ(p.point(10, 10, false), hit) << levels;
    }
}

TEST(StrobeFocus, AHiddenButtonLosesTheFocusAndAnInactiveOneNeverTakesItAgain) {
    StrbSprite first{{strb_placed_at(6, 0, 1, 50, 100, "b0")}, {}, {}, 1};
    StrbMovie m = menu(3, {strb_placed_at(2, kFirstFree, 1, 0, 0, "menu"), strb_placed_at(6, 1, 2, 50, 200, "b1"),
                           strb_placed_at(6, 2, 3, 50, 300, "b2")},
                       {first});
    StrobePlayer p(movie_of(m), {});
    ASSERT_TRUE(p.set("menu", "_visible", Value::boolean(false)));
    EXPECT_EQ(log_of(p), "F0");
    frame(p);
    EXPECT_EQ(log_of(p), "F0F1");
    EXPECT_FALSE(p.point(60, 105, true));
    ASSERT_TRUE(p.set("menu", "_visible", Value::boolean(true)));
    EXPECT_TRUE(p.point(60, 105, false));
    EXPECT_EQ(log_of(p), "F0F1F0");
    p.call("menu.b0", "inactivateButton", {});
    frame(p);
    EXPECT_EQ(log_of(p), "F0F1F0F1");
    EXPECT_FALSE(p.point(60, 105, true));
    p.key(kUp);
    p.key(kUp);
    p.key(kSpace);
    for (int i = 0; i < 3; ++i) frame(p);
    EXPECT_EQ(log_of(p), "F0F1F0F1F2F1P1");
    p.restart(); // a fresh log
    EXPECT_EQ(log_of(p), "F0");
}

} // namespace
} // namespace kelv::test
