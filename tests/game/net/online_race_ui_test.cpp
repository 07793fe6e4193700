// The online race's overlays on SDL's software renderer, read through the UI kit's draw log
// and a few pixels: message ageing, name tags, standings, the notice before the start, the
// hint line, the list after leaving, and bad input (empty and full fields, labels past the
// standings, short places, NaN distances, hostile names).

#include "game/net/online_race_ui.h"

#include "engine/ui/ui.h"
#include "game/net/version.h"
#include "game/session/lap_time.h"
#include "tests/support/net_players.h"
#include "tests/support/net_race_states.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kelv::net {
namespace {

using torv::Ui;
using torv::UiDraw;
using Kind = torv::UiDraw::Kind;
using test::NetRaceStates;

// Comparisons with NaN are false, so a filter or sort resting on a plain less-than treats it in
// unexpected ways; the tag tests feed it in as a distance and as a screen position.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A colour keeps its alpha in the top byte, so the low 24 bits are the colour channels alone. The
// fixture uses both halves to tell lines from their shadows.
unsigned alpha_of(torv::Color c) { return c >> 24; }

// Tests draw through ui and then read log. The log keeps growing over several draws, so a test
// that draws a second picture either clears it first or counts on the entries piling up in order.
class OnlineRaceUiTest : public test::UiCanvas {
protected:
    // The base goes first because the Ui is built on the renderer that it provides.
    void SetUp() override {
        UiCanvas::SetUp();
        ui = std::make_unique<Ui>(renderer);
        ui->draw_log = &log;
    }
    // The reverse order of SetUp: the Ui must be gone before the base takes down the canvas it
    // draws on.
    void TearDown() override {
        ui.reset();
        UiCanvas::TearDown();
    }
    // Returns copies in draw order, so a result stays usable after the log is cleared or grows.
    // Without a filter every text entry passes.
    std::vector<UiDraw> texts(const std::function<bool(const UiDraw&)>& where = {}) const {
        std::vector<UiDraw> out;
        for (const UiDraw& d : log)
            if (d.kind == Kind::Text && (!where || where(d))) out.push_back(d);
        return out;
    }
    // Returns the first match, which for a shadowed line is the shadow, since shadows are logged
    // before their text. The pointer goes into log and is dead after the next draw or clear;
    // callers must check for null.
    const UiDraw* text(const std::string& t) const {
        for (const UiDraw& d : log)
            if (d.kind == Kind::Text && d.text == t) return &d;
        return nullptr;
    }
    // The standings' lines (not their shadows), top first.
    std::vector<UiDraw> standing_lines() const {
        // The standings' band starts at 122 and ends where the messages begin, at 262. Black
        // entries are shadows, so asking for a non-black colour leaves one entry for each line.
        // Other texts drawn in that band, such as the rows of the list after leaving, would pass
        // too.
        return texts([](const UiDraw& d) { return d.y >= 122 && d.y < 262 && alpha_of(d.color) != 0 && (d.color & 0xFFFFFF) != 0; });
    }

    std::unique_ptr<Ui> ui;
    // The Ui writes here through a plain pointer. Being declared after ui, this vector is
    // destroyed first, which is fine only because TearDown has released the Ui by then.
    std::vector<UiDraw> log;
};

// --- frame and messages -------------------------------------------------------------------

TEST(OnlineRaceUiFrame, SixMessagesInOneFrameLeaveTheFourNewest) {
    NetRaceStates s({"Me", "Ann"});
    for (int k = 0; k < 6; ++k) s.race.messages.push_back("m" + std::to_string(k));
    OnlineRaceUi ui;
    // The frame that takes a message also ages it: 4 s less 0.5 s leaves the 3.5 s expected below.
    // With room for four, m0 and m1 are the ones dropped.
    ui.frame(&s.race, 0.5);
    EXPECT_TRUE(s.race.messages.empty()) << "the overlays take the race's messages";
    ASSERT_EQ(ui.messages().size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ui.messages()[k].text, "m" + std::to_string(k + 2));
        EXPECT_DOUBLE_EQ(ui.messages()[k].seconds, 3.5);
    }
}

TEST(OnlineRaceUiFrame, AMessageLivesFourSecondsOfFrames) {
    NetRaceStates s({"Me", "Ann"});
    OnlineRaceUi ui;
    s.race.messages.push_back("Ann left the race");
    ui.frame(&s.race, 1.0);
    // Arrives one frame later, so the two age apart. After two more seconds and 0.75 s, the first
    // has 4 - 3.75 = 0.25 s left and this one 1.25 s.
    s.race.messages.push_back("later");
    for (int k = 0; k < 2; ++k) ui.frame(&s.race, 1.0);
    ui.frame(&s.race, 0.75);
    ASSERT_EQ(ui.messages().size(), 2u) << "3.75 s shown";
    // Exact comparison works because all the frame times are sums of halves and quarters, which
    // binary fractions hold without rounding.
    EXPECT_EQ(ui.messages()[0].seconds, 0.25);
    ui.frame(&s.race, 0.25);
    ASSERT_EQ(ui.messages().size(), 1u) << "4 s shown: gone";
    EXPECT_EQ(ui.messages()[0].text, "later");
    EXPECT_EQ(ui.messages()[0].seconds, 1.0);
}

TEST(OnlineRaceUiFrame, BadFrameTimesAgeNothingAndNoRaceDoesNothing) {
    NetRaceStates s({"Me", "Ann"});
    OnlineRaceUi ui;
    s.race.messages.push_back("x");
    // Without a race the messages must stay where they are, or this one would be lost before the
    // first real frame could show it.
    ui.frame(nullptr, 10.0);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(s.race.messages.size(), 1u);
    // The first of these frames takes the message and the other two find it already listed; each
    // counts as zero seconds, so the full 4 s remain. A NaN let through would make the remaining
    // time NaN, which never compares as run out.
    for (double dt : {std::nan(""), -3.0, 0.0}) ui.frame(&s.race, dt);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].seconds, 4.0);
    ui.frame(&s.race, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(ui.messages().empty()) << "an endless frame outlives every message";
}

TEST_F(OnlineRaceUiTest, AMessageFadesOverItsLastHalfSecondWithAShadowBelow) {
    NetRaceStates s({"Me", "Ann"});
    OnlineRaceUi overlays;
    s.race.messages = {"old", "fading"};
    // A frame of zero seconds takes the messages without ageing them, so the next one alone sets
    // the time left.
    overlays.frame(&s.race, 0.0);
    s.race.messages = {};
    // "old" and "fading" both at 4 s; age them to 0.25 s left.
    overlays.frame(&s.race, 3.75);
    ASSERT_EQ(overlays.messages().size(), 2u);
    overlays.draw_race(*ui, s.race, {}, {});
    const UiDraw* line = nullptr;
    std::vector<UiDraw> fading = texts([](const UiDraw& d) { return d.text == "fading"; });
    // Checked before the entries are indexed: 0 is the shadow and 1 the text, an order that also
    // puts the text on top.
    ASSERT_EQ(fading.size(), 2u) << "shadow, then the text";
    // Lines are 13 units apart from 262, and this is the second one; the last unit is the shadow's
    // offset.
    EXPECT_EQ(fading[0].y, 262 + 13 + 1);
    // With 0.25 s left of the fading half second the text has 0.5 * 255 = 127.5, cut to 127. The
    // shadow takes three quarters of that, 95.25, cut to 95.
    EXPECT_EQ(fading[0].color, torv::rgba(0, 0, 0, 95)) << "three quarters of 127";
    EXPECT_EQ(fading[1].y, 262 + 13);
    EXPECT_EQ(fading[1].color, torv::rgba(255, 255, 255, 127)) << "0.5 of 255, cut";
    EXPECT_EQ(fading[1].x, std::floor((ui->width - fading[1].w) / 2)) << "centred";
    line = text("old");
    // This finds the shadow of the first line, hence 263 and not 262 below.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->y, 263) << "the oldest first, its shadow one unit down";

    // The drawn white is the alpha over the black canvas.
    int brightest = 0;
    // Glyph edges and gaps are darker, so the brightest pixel is what tells the blended strength.
    // The black shadow adds nothing on a black canvas, and the small tolerance allows for rounding
    // in the blend.
    for (int y = 262 + 13; y < 262 + 13 + 9; ++y)
        for (int x = static_cast<int>(fading[1].x); x < static_cast<int>(fading[1].x + fading[1].w); ++x)
            brightest = std::max(brightest, at(x, y).r);
    EXPECT_NEAR(brightest, 127, 3);

    log.clear();
    overlays.frame(&s.race, 0.0);
    s.race.messages = {"fresh"};
    // The two older messages still have 0.25 s, so the new one is drawn beside them and must not
    // share their fade.
    overlays.frame(&s.race, 0.0);
    overlays.draw_race(*ui, s.race, {}, {});
    ASSERT_NE(text("fresh"), nullptr);
    EXPECT_EQ(texts([](const UiDraw& d) { return d.text == "fresh"; })[1].color, torv::rgba(255, 255, 255, 255))
        << "more than half a second left: full";
}

// --- name tags ----------------------------------------------------------------------------

struct TagCase {
    float depth;
    bool ghost;
    // Zero is different from -1: at exactly 150 the tag is still drawn, only with no strength.
    int alpha; // -1: no tag
};

// Joins the canvas fixture with the case parameter, so each distance runs as its own test with a
// new log.
class OnlineRaceUiTags : public OnlineRaceUiTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(OnlineRaceUiTags, StrengthFollowsTheDistance) {
    const TagCase c = GetParam();
    NetRaceStates s({"Me", "Ann"}, 0, true);
    if (c.ghost) s.ghost(1, "a lap apart");
    OnlineRaceUi overlays;
    // The point (200, 60) is the middle of the tag's lower edge: the box below starts at 47 and is
    // 13 high, so it ends at 60.
    const std::vector<CarLabel> labels{{1, 200, 60, c.depth, true}};
    overlays.draw_race(*ui, s.race, labels, {});
    // Tags at this height lie above 100 and the standings start at 122, so the height alone
    // separates them.
    const std::vector<UiDraw> tag = texts([](const UiDraw& d) { return d.y < 100; });
    if (c.alpha < 0) {
        EXPECT_TRUE(tag.empty());
        return;
    }
    ASSERT_EQ(tag.size(), 1u);
    EXPECT_EQ(tag[0].text, "Ann");
    EXPECT_EQ(tag[0].color, torv::rgba(255, 255, 255, static_cast<std::uint8_t>(c.alpha)));
    // The box is 4 units wider than the text on either side, so the text starts 4 in from the
    // box's left edge.
    const float w = tag[0].w + 8;
    EXPECT_FLOAT_EQ(tag[0].x, 200 - w / 2 + 4);
    EXPECT_FLOAT_EQ(tag[0].y, 48);
    // The box has to be the very first entry: a box drawn after its text would cover it.
    const UiDraw& fill = log.front();
    ASSERT_EQ(fill.kind, Kind::Fill);
    EXPECT_FLOAT_EQ(fill.x, 200 - w / 2);
    EXPECT_FLOAT_EQ(fill.y, 47);
    EXPECT_FLOAT_EQ(fill.w, w);
    EXPECT_FLOAT_EQ(fill.h, 13);
    EXPECT_FLOAT_EQ(fill.value, 3);
    EXPECT_EQ(fill.color, torv::rgba(0, 0, 0, static_cast<std::uint8_t>(c.alpha / 2)));
}

// Strength is 220 up to a distance of 110, then falls evenly to 0 at 150: at 130 it is 220 * 20 /
// 40 = 110, at 140 it is 55. A ghost gets half, so 110 up close and 55 at 130. Negative distances,
// even endless ones, count as near, while NaN and positive infinity give no tag.
INSTANTIATE_TEST_SUITE_P(Distances, OnlineRaceUiTags,
                         ::testing::Values(TagCase{150.0f, false, 0}, TagCase{151.0f, false, -1}, TagCase{110.0f, false, 220},
                                           TagCase{20.0f, false, 220}, TagCase{-5.0f, false, 220},
                                           TagCase{130.0f, false, 110}, TagCase{110.0f, true, 110},
                                           TagCase{130.0f, true, 55}, TagCase{140.0f, false, 55},
                                           TagCase{kNaN, false, -1}, TagCase{kInf, false, -1},
                                           TagCase{-kInf, false, 220}));

TEST_F(OnlineRaceUiTest, TheOwnCarLeftCarsAndHiddenLabelsGetNoTagAndNearerTagsDrawLast) {
    NetRaceStates s({"Me", "Ann", "Bob", "Cid", "Dee"});
    // Cid has left, so the label for 3 below must be passed over although it is near and visible.
    s.leave(3);
    OnlineRaceUi overlays;
    // Each entry is judged alone, so a car may lose one label and be tagged by another: 4 is
    // hidden, then has a NaN distance, then is good at 60. Number 9 has no car, and the last entry
    // has no usable screen position.
    const std::vector<CarLabel> labels{
        {2, 100, 60, 30, true},  {0, 200, 60, 10, true}, {3, 300, 60, 20, true}, {1, 400, 60, 90, true},
        {4, 500, 60, 5, false},  {4, 500, 60, kNaN, true}, {9, 500, 60, 1, true}, {4, 500, 60, 60, true},
        {1, kNaN, 60, 2, true},
    };
    overlays.draw_race(*ui, s.race, labels, {});
    std::vector<std::string> drawn;
    for (const UiDraw& d : texts([](const UiDraw& d) { return d.y < 100; })) drawn.push_back(d.text);
    // What remains is drawn from far to near, 90, 60, 30, so that a nearer tag covers a farther
    // one where they overlap.
    EXPECT_EQ(drawn, (std::vector<std::string>{"Ann", "Dee", "Bob"}));

    // A full tag darkens a lit canvas by half its alpha, 110 of 255.
    log.clear();
    // On the black canvas a half-transparent black box could not be seen, so the canvas is painted
    // light grey first.
    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    SDL_RenderClear(renderer);
    const std::vector<CarLabel> one{{2, 320, 60, 50, true}};
    overlays.draw_race(*ui, s.race, one, {});
    // The box spans 47 to 60, so row 58 is inside it, under the letters. 200 * 145 / 255 gives 113
    // in whole numbers.
    EXPECT_NEAR(at(320, 58).r, 200 * (255 - 110) / 255, 2);
    EXPECT_EQ(at(320, 40).r, 200) << "above the tag";
}

TEST_F(OnlineRaceUiTest, TagsSortWithNaNAsFarthestAndNoneIsLost) {
    NetRaceStates s({"Me", "A", "B", "C", "D", "E", "F", "G"});
    OnlineRaceUi overlays;
    std::vector<CarLabel> labels;
    // A plain less-than on NaN is no valid ordering, and a standard sort given one has undefined
    // behaviour. NaN stands at the front, in the middle and near the end so that it meets good
    // values on both sides; the two 40s check that the sort is stable.
    const float depths[] = {kNaN, 40, kNaN, 10, 80, kNaN, 40};
    for (std::size_t k = 0; k < 7; ++k) labels.push_back({k + 1, 10.0f + 50 * k, 60, depths[k], true});
    overlays.draw_race(*ui, s.race, labels, {});
    std::vector<std::string> drawn;
    for (const UiDraw& d : texts([](const UiDraw& d) { return d.y < 100; })) drawn.push_back(d.text);
    // E is at 80, B and G at 40, D at 10. A, C and F have NaN distances and get no tag, yet must
    // not push others out.
    EXPECT_EQ(drawn, (std::vector<std::string>{"E", "B", "G", "D"})) << "equal distances keep their order";
}

// --- standings ----------------------------------------------------------------------------

TEST_F(OnlineRaceUiTest, StandingsRankByPlaceKeepTiesAndNameEveryCar) {
    // Car 2 is this player's: seats are cars 2, 0, 1, 3.
    NetRaceStates s({"Ann", "Bob", "Me", "Cid"}, 2, true);
    // These helpers count seats, not cars: seat 2 is Bob, who is car 1, and seat 1 is Ann, car 0.
    // The local player always takes seat 0 here.
    s.finish(2, 95.0);
    s.leave(3);
    s.ghost(1, "round trip above the lobby's limit");
    OnlineRaceUi overlays;
    // Indexed by seat as well: Me 3, Ann 1, Bob 1, Cid 2. Ann and Bob tie and stay in seat order,
    // and the number shown counts the lines, which is why Me reads 4 and not 3.
    const std::vector<int> places{3, 1, 1, 2};
    overlays.draw_race(*ui, s.race, {}, places);
    const std::vector<UiDraw> lines = standing_lines();
    ASSERT_EQ(lines.size(), 4u);
    // The letter comes from the car's number and not from the seat or the line, so Me, car 2, is C
    // even at the bottom.
    EXPECT_EQ(lines[0].text, "1  Ann  A  (slow link)");
    EXPECT_EQ(lines[1].text, "2  Bob  B  finished");
    EXPECT_EQ(lines[2].text, "3  Cid  D  out");
    EXPECT_EQ(lines[3].text, "4  Me  C");
    // Three looks: white for other cars, grey and weaker for one that is out, gold for the
    // player's own.
    EXPECT_EQ(lines[0].color, torv::rgba(255, 255, 255, 220));
    EXPECT_EQ(lines[2].color, torv::rgba(150, 150, 150, 160));
    EXPECT_EQ(lines[3].color, torv::rgba(255, 214, 90, 235));
    for (std::size_t r = 0; r < lines.size(); ++r) {
        EXPECT_FLOAT_EQ(lines[r].y, 122 + 12 * static_cast<float>(r));
        // Lines differ in width, so the right edge is the one that must agree, 8 units in from the
        // screen's side.
        EXPECT_FLOAT_EQ(lines[r].x + lines[r].w, ui->width - 8) << "right-aligned";
    }
    const std::vector<UiDraw> shadows =
        texts([](const UiDraw& d) { return d.y >= 122 && d.y < 262 && (d.color & 0xFFFFFF) == 0; });
    ASSERT_EQ(shadows.size(), 4u);
    EXPECT_FLOAT_EQ(shadows[3].x, lines[3].x + 1);
    EXPECT_FLOAT_EQ(shadows[3].y, lines[3].y + 1);
    // 235 * 3 / 4 is 176.25, cut to 176; the grey line's 160 gives 120 in the same way.
    EXPECT_EQ(shadows[3].color, torv::rgba(0, 0, 0, 176)) << "three quarters of 235";
    EXPECT_EQ(shadows[2].color, torv::rgba(0, 0, 0, 120));
}

// Pairs a ghost's reason with the ending its line must get; an empty ending means that the line
// stays as for a normal car.
struct GhostCase {
    const char* reason;
    const char* shown;
};

class OnlineRaceUiGhosts : public OnlineRaceUiTest, public ::testing::WithParamInterface<GhostCase> {};

TEST_P(OnlineRaceUiGhosts, AGhostSaysWhyOnlyWhenItMatters) {
    NetRaceStates s({"Me", "Ann"}, 0, true);
    s.ghost(1, GetParam().reason);
    // Ann is given first place so that her line is at index 0, with the own car's line after it.
    OnlineRaceUi().draw_race(*ui, s.race, {}, std::vector<int>{2, 1});
    const std::vector<UiDraw> lines = standing_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::string("1  Ann  B") + GetParam().shown);
}

// The long reason about the round trip has its own short wording. The start, finishing and an
// empty reason add nothing, and the other reasons appear word for word in brackets.
INSTANTIATE_TEST_SUITE_P(Reasons, OnlineRaceUiGhosts,
                         ::testing::Values(GhostCase{"round trip above the lobby's limit", "  (slow link)"},
                                           GhostCase{"a lap apart", "  (a lap apart)"}, GhostCase{"the start", ""},
                                           GhostCase{"finished", ""}, GhostCase{"", ""},
                                           GhostCase{"no state yet", "  (no state yet)"}));

TEST_F(OnlineRaceUiTest, LettersRunFromAToZAndStopAtZ) {
    std::vector<std::string> names;
    for (int k = 0; k < 30; ++k) names.push_back("p" + std::to_string(k));
    NetRaceStates s(names);
    std::vector<int> places(30);
    // Places follow the seats, so the first lines show the first cars and with them the start of
    // the alphabet.
    for (int k = 0; k < 30; ++k) places[static_cast<std::size_t>(k)] = k + 1;
    OnlineRaceUi().draw_race(*ui, s.race, {}, places);
    const std::vector<UiDraw> lines = standing_lines();
    // At 12 units a line, eleven whole lines fit between 122 and 262; a twelfth would start at 254
    // and reach 266, into the messages.
    ASSERT_GE(lines.size(), 11u) << "the lines down to the messages";
    EXPECT_EQ(lines[0].text, "1  p0  A");
    EXPECT_EQ(lines[1].text, "2  p1  B");
    log.clear();
    std::vector<int> late(30);
    // Turned round, the last car leads, which brings the cars beyond the alphabet into the lines
    // that are drawn.
    for (int k = 0; k < 30; ++k) late[static_cast<std::size_t>(k)] = 30 - k;
    OnlineRaceUi().draw_race(*ui, s.race, {}, late);
    const std::vector<UiDraw> back = standing_lines();
    EXPECT_EQ(back[0].text, "1  p29  Z");
    // Car 26 is the first one past the alphabet and is held at Z; car 25 below has that letter by
    // right, and car 24 is Y again.
    EXPECT_EQ(back[3].text, "4  p26  Z");
    EXPECT_EQ(back[4].text, "5  p25  Z");
    EXPECT_EQ(back[5].text, "6  p24  Y");
}

TEST_F(OnlineRaceUiTest, LongNamesAreShortenedInTheMiddle) {
    const std::string name = "Alexandra-the-Magnificent-of-the-Northern-Hills";
    NetRaceStates s({"Me", name});
    OnlineRaceUi().draw_race(*ui, s.race, {}, std::vector<int>{1, 2});
    const std::vector<UiDraw> lines = standing_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Cuts off the three characters of the place in front and the three of the car letter behind,
    // leaving the name as drawn.
    const std::string shown = lines[1].text.substr(3, lines[1].text.size() - 3 - 3);
    // The limit is a width in units and not a count of letters, so the name is measured the way
    // the kit measures it.
    EXPECT_LE(Ui::text_width(shown, 1), 92.0f);
    EXPECT_NE(shown.find("..."), std::string::npos);
    // Both ends survive the cut, so names that differ only in their beginning or ending can still
    // be told apart.
    EXPECT_EQ(shown.substr(0, 3), "Ale");
    EXPECT_EQ(shown.back(), 's');
}

// --- the notice before the start -----------------------------------------------------------

struct WaitCase {
    int state;
    double start_in; // < 0: no start time
    const char* text; // empty: nothing
};

// Runs the notice once for each pairing of race state and time to the start.
class OnlineRaceUiWaiting : public OnlineRaceUiTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(OnlineRaceUiWaiting, TheNoticeShowsWhileThePlayersGather) {
    const WaitCase c = GetParam();
    NetRaceStates s({"Me", "Ann"});
    if (c.start_in >= 0) s.start_in(c.start_in);
    // Set after the start time, so the state of the case holds whatever the helper did to the
    // race.
    s.race.state = c.state;
    OnlineRaceUi::draw_waiting(*ui, s.race);
    // Tests the first character, not the pointer: an empty text means that not even the box may be
    // drawn.
    if (!*c.text) {
        EXPECT_TRUE(log.empty());
        return;
    }
    // The box comes first and the text second, so the text lies on top.
    ASSERT_EQ(log.size(), 2u);
    const UiDraw& text = log[1];
    EXPECT_EQ(text.text, c.text);
    EXPECT_EQ(text.y, 254);
    EXPECT_EQ(text.color, torv::rgba(230, 230, 235, 255));
    const UiDraw& fill = log[0];
    EXPECT_EQ(fill.kind, Kind::Fill);
    // The box follows the text's width with 12 units to spare on each side, and is then centred as
    // a whole.
    EXPECT_FLOAT_EQ(fill.w, text.w + 24);
    EXPECT_FLOAT_EQ(fill.x, (ui->width - fill.w) / 2);
    EXPECT_EQ(fill.y, 250);
    EXPECT_EQ(fill.h, 20);
    EXPECT_EQ(fill.value, 5);
    EXPECT_EQ(fill.color, torv::rgba(0, 0, 0, 160));
}

// The notice goes away shortly before the start: 0.3 s left still shows it, 0.29 s does not. The
// time alone is not enough, since a running race with 1.0 s given shows nothing.
INSTANTIATE_TEST_SUITE_P(Phases, OnlineRaceUiWaiting,
                         ::testing::Values(WaitCase{NetRace::kLoading, -1, "Waiting for the other players..."},
                                           WaitCase{NetRace::kWaiting, 1.2, "Everyone is here."},
                                           WaitCase{NetRace::kWaiting, 0.3, "Everyone is here."},
                                           WaitCase{NetRace::kWaiting, 0.29, ""}, WaitCase{NetRace::kRunning, 1.0, ""},
                                           WaitCase{NetRace::kOver, -1, ""}));

// --- the hint line and the list after leaving ------------------------------------------------

TEST_F(OnlineRaceUiTest, WithEveryOtherCarDoneTheHintStillListsNobody) {
    NetRaceStates s({"Me", "Ann", "Bob"});
    s.finish(1, 80.0);
    s.leave(2);
    ASSERT_FALSE(s.race.all_done()) << "the own car still races";
    // The last argument picks the host's wording, which offers to end the race for everyone.
    OnlineRaceUi::draw_results_hint(*ui, s.race, true);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, Kind::Fill);
    EXPECT_EQ(log[0].y, 342);
    EXPECT_EQ(log[0].w, ui->width);
    EXPECT_EQ(log[0].color, torv::rgba(0, 0, 0, 170));
    // The name list is empty, but the space before it and the three after it remain, hence four in
    // a row. Expected texts go through expand_prompts because the log holds the text with its
    // button prompts already replaced.
    EXPECT_EQ(log[1].text, Ui::expand_prompts("Still racing:    {Square}: end the race now"));
    EXPECT_EQ(log[1].y, 346);
}

TEST_F(OnlineRaceUiTest, TheHintNamesTheCarsStillRacing) {
    // This name tries to pass for a button prompt and ends in a control character. Its braces must
    // go before the prompts are expanded, or the name would turn into a button.
    NetRaceStates s({"Me", "Ann", "B{Cross}b\x01", "Cid"});
    s.leave(3);
    // Finishes the own car, which leaves Ann and the oddly named car as the only ones still
    // racing.
    s.race.finished(210000, -1);
    OnlineRaceUi::draw_results_hint(*ui, s.race, false);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].text, Ui::expand_prompts("Still racing: Ann, BCrossb   {Cross}: wait in the menus"));
}

TEST_F(OnlineRaceUiTest, TheHintKeepsItsOtherLines) {
    NetRaceStates s({"Me", "Ann"});
    s.finish(1, 80.0);
    s.race.finished(240000, -1);
    // Guards the set-up: the first two lines below belong to a race in which every car is done.
    ASSERT_TRUE(s.race.all_done());
    OnlineRaceUi::draw_results_hint(*ui, s.race, true);
    OnlineRaceUi::draw_results_hint(*ui, s.race, false);
    // Set last because a lost connection takes over the whole line, even though the race is done.
    // The three draws pile up in one log and are read in draw order.
    s.race.connection_lost = true;
    OnlineRaceUi::draw_results_hint(*ui, s.race, false);
    const std::vector<UiDraw> lines = texts();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, Ui::expand_prompts("{Cross}: everyone back to the lobby"));
    EXPECT_EQ(lines[1].text, Ui::expand_prompts("The host takes everyone back to the lobby.   {Cross}: wait in the menus"));
    EXPECT_EQ(lines[2].text, Ui::expand_prompts("The connection was lost.   {Cross}: back to the menus"));
}

TEST_F(OnlineRaceUiTest, TheLeftListPutsFinishedCarsFirstByTime) {
    NetRaceStates s({"Me", "Ann", "Bob", "Cid", "Dee"});
    s.leave(3); // Cid left before anyone finished
    s.finish(1, 120.0);
    s.finish(2, 100.0);
    // The own car gives up without a time, so it is listed as out, like Cid.
    s.race.retire();
    OnlineRaceUi::draw_left(*ui, s.race, false);
    ASSERT_FALSE(log.empty());
    const UiDraw& panel = log[0];
    EXPECT_EQ(panel.kind, Kind::Fill);
    EXPECT_FLOAT_EQ(panel.x, (ui->width - 360) / 2);
    EXPECT_EQ(panel.y, 90);
    EXPECT_EQ(panel.w, 360);
    // A fixed 44 units for the title and margins, plus 16 for each of the five cars.
    EXPECT_EQ(panel.h, 44 + 16 * 5);
    EXPECT_EQ(panel.color, torv::rgba(12, 14, 20, 215));
    const UiDraw* title = text("You left the race");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, 100);
    EXPECT_EQ(title->color, torv::rgba(255, 196, 40, 255));

    struct Row {
        std::string name, state;
    };
    // Bob's 100 s beats Ann's 120 s although Ann finished first in the calls above. The cars
    // without a time follow in seat order: Me, Cid, Dee.
    const std::vector<Row> expected{{"Bob", "1'40.000"}, {"Ann", "2'00.000"}, {"Me", "out"}, {"Cid", "out"}, {"Dee", "racing"}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const float y = 122 + 16 * static_cast<float>(k);
        // Name and state share a height, so one filter returns both, the name first.
        const std::vector<UiDraw> row = texts([y](const UiDraw& d) { return d.y == y; });
        ASSERT_EQ(row.size(), 2u) << k;
        EXPECT_EQ(row[0].text, expected[k].name);
        EXPECT_FLOAT_EQ(row[0].x, panel.x + 14);
        EXPECT_EQ(row[0].color, expected[k].name == "Me" ? torv::rgba(255, 196, 40) : torv::rgba(230, 230, 235)) << k;
        EXPECT_EQ(row[1].text, expected[k].state);
        // The name starts 14 units inside the panel's left edge and the state ends 14 units inside
        // its right edge.
        EXPECT_FLOAT_EQ(row[1].x + row[1].w, panel.x + 360 - 14);
        EXPECT_EQ(row[1].color, torv::rgba(140, 140, 150));
    }
    // Times are in milliseconds: 100000 of them are 100 s, one minute and forty seconds.
    EXPECT_EQ(race::format_lap_time(300000 / 3), "1'40.000");
    EXPECT_EQ(log.back().text, Ui::expand_prompts("Still racing: Dee   {Cross}: wait in the menus")) << "the hint last";
}

// --- over the loopback ----------------------------------------------------------------------

TEST_F(OnlineRaceUiTest, APlayerLeavingOverTheLoopbackShowsAsAMessageAndOut) {
    test::NetPlayers players;
    auto race = std::make_shared<OnlineRace>();
    race->cars.resize(2);
    race->cars[0].player = 0;
    race->cars[0].name = "Host";
    // The car carries the id that the joiner got from the connection; this is how the host can
    // tell which car a message from that player is about.
    race->cars[1].player = static_cast<std::uint8_t>(players.joiner.own_id());
    race->cars[1].name = "Joiner";
    race->local = 0;
    // Copied only after both cars are filled in, so the two sides agree on the field and differ
    // just in which car is their own.
    auto joined = std::make_shared<OnlineRace>(*race);
    joined->local = 1;
    NetRace host(players.host, race);
    NetRace joiner(players.joiner, joined);
    // Called before the loop, so the news of leaving has to travel to the host while the rounds
    // below run.
    joiner.retire();
    OnlineRaceUi overlays;
    bool left = false;
    // Bounded so that a lost message fails the test and does not hang it. At 1 ms a round, the
    // overlays age by 0.4 s at most, well short of the 4 s a message lives.
    for (int k = 0; k < 400 && !left; ++k) {
        host.frame(0.001);
        // Runs before the check that ends the loop, so a message raised in the last round is still
        // taken over by the overlays.
        overlays.frame(&host, 0.001);
        left = host.standings()[1].left;
        players.pump([] { return false; }, 2);
    }
    ASSERT_TRUE(left);
    overlays.draw_race(*ui, host, {}, std::vector<int>{1, 2});
    const std::vector<UiDraw> lines = standing_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "2  Joiner  B  out");
    EXPECT_NE(text("Joiner left the race"), nullptr);
}

// --- bad input ------------------------------------------------------------------------------

TEST(OnlineRaceUiNames, BracesAndControlCharactersAreDropped) {
    // Control characters include DEL, 0x7F, and the two-byte ones from C2 80 to C2 9F. The
    // no-break space C2 A0 lies just past that range and stays, as does the accented letter. A
    // lone C2 at the end has no second byte to look at and is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"Bob", "Bob"},
        {"{Cross}", "Cross"},
        {"a}{b", "ab"},
        {"tab\there\nnew\x7F", "tabherenew"},
        {"\xC2\x85x\xC2\x9F", "x"},
        {"caf\xC3\xA9 \xC2\xA0", "caf\xC3\xA9 \xC2\xA0"},
        {"end\xC2", "end\xC2"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shown_name(in), out) << in;
}

TEST(OnlineRaceUiNames, AMessageNamingAPlayerCarriesTheCleanedName) {
    NetRaceStates s({"Me", "{Cross}Bo\n"});
    // Leaving raises the message, and the name is already cleaned in it, before any overlay sees
    // it.
    s.leave(1);
    ASSERT_FALSE(s.race.messages.empty());
    EXPECT_EQ(s.race.messages.back(), "CrossBo left the race");
}

TEST_F(OnlineRaceUiTest, AnEmptyFieldDrawsOnlyItsFrames) {
    NetRaceStates s(std::vector<std::string>{});
    OnlineRaceUi overlays;
    // Neither label has a car, and the places below are longer than the empty field; both lists
    // must be checked against the field before use.
    const std::vector<CarLabel> labels{{0, 100, 60, 10, true}, {3, 100, 60, 10, true}};
    overlays.draw_race(*ui, s.race, labels, std::vector<int>{1, 2, 3});
    EXPECT_TRUE(log.empty());
    OnlineRaceUi::draw_waiting(*ui, s.race);
    OnlineRaceUi::draw_left(*ui, s.race, true);
    // The panel after leaving keeps its title and hint even with no rows between them.
    EXPECT_NE(text("You left the race"), nullptr);
    EXPECT_NE(text(Ui::expand_prompts("Still racing:    {Square}: end the race now")), nullptr);
}

TEST_F(OnlineRaceUiTest, SixtyFourHostileCarsWithShortPlacesAndBadLabels) {
    std::vector<std::string> names;
    // Each name holds braces, an escape character and DEL; after cleaning, car 0 reads Cross[31m0.
    for (int k = 0; k < 64; ++k) names.push_back("{Cross}\x1b[31m" + std::to_string(k) + "}\x7F");
    // The local car 5 takes seat 0, so cars 0 to 4 move to seats 1 to 5, and from seat 6 on seat
    // and car number agree.
    NetRaceStates s(names, 5, true);
    for (std::size_t k = 2; k < 64; k += 9) s.leave(k);
    // Seat 47 falls in both series, 2 + 9 * 5 and 3 + 11 * 4, so it has both left and finished.
    for (std::size_t k = 3; k < 64; k += 11) s.finish(k, 100.0 + static_cast<double>(k));
    // A NaN finishing time goes into the list after leaving, whose sort by time has to cope with
    // it.
    s.finish(4, std::nan(""));
    for (std::size_t k = 1; k < 64; k += 7) s.ghost(k, "a lap apart");
    std::vector<CarLabel> labels;
    const float depths[] = {kNaN, kInf, -kInf, 149, 10, kNaN, 0, 151};
    // The numbers run over 0 to 89 without repeats, so those from 64 up name no car. Every fifth
    // label is hidden, and the distances cycle through good and bad ones.
    for (std::size_t k = 0; k < 80; ++k) labels.push_back({k * 7 % 90, 5.0f * k, 60, depths[k % 8], k % 5 != 0});
    // The largest index would wrap to 0 if one were added to it, so it tests the bounds check
    // itself.
    labels.push_back({std::numeric_limits<std::size_t>::max(), 1, 1, 1, true});
    // Places for the first ten seats only, with ties and extremes.
    const std::vector<int> places{9, std::numeric_limits<int>::min(), 3, 3, std::numeric_limits<int>::max(), 0, 1, 3, -4, 2};
    OnlineRaceUi overlays;
    s.race.messages = {"a", "b"};
    overlays.frame(&s.race, 0.1);
    overlays.draw_race(*ui, s.race, labels, places);
    OnlineRaceUi::draw_left(*ui, s.race, false);
    OnlineRaceUi::draw_results_hint(*ui, s.race, true);
    for (const UiDraw& d : log) {
        if (d.text == "a" || d.text == "b") continue;
        for (const char c : d.text) {
            // The cast matters where char is signed: bytes of accented letters would be negative
            // and fail this check.
            EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << d.text;
            EXPECT_NE(c, 0x7F) << d.text;
        }
    }
    // The placed seats come first in place order; the others follow in standing order.
    const std::vector<UiDraw> lines = standing_lines();
    // The places sort as seats 1, 8, 5, 6, 9, then 2, 3 and 7 at 3, then 0 and 4. Seat 4 has the
    // largest int and still goes before seat 10, which has no place. The list after leaving also
    // has rows in this band, but they were logged later, so the first eleven entries are the
    // standings'.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0].text, "1  Cross[31m0  A  (a lap apart)") << "seat 1, car 0, at the lowest place";
    // Compared only up to the number, since seat 8 is a ghost too and its line goes on.
    EXPECT_EQ(lines[1].text.substr(0, 13), "2  Cross[31m8");
    EXPECT_EQ(lines[10].text, "11  Cross[31m10  K  (no state yet)") << "the first seat without a place";
    std::size_t tags = texts([](const UiDraw& d) { return d.y < 100; }).size();
    EXPECT_GT(tags, 0u);
}

} // namespace
} // namespace kelv::net
