/*
 * Checks the rules and overlays for records, licence results and exam messages. Most of the
 * overlay code is tested as plain functions of a time or frame number that return texts, weights
 * and alphas, so a test can jump to any moment without playing up to it. The exam message is also
 * compared with a step-by-step model, because its alpha is a running sum whose rounding has to
 * match to the bit. One drawing test then puts that alpha on a canvas.
 */
#include "engine/third_game_overlays/record_overlays.h"

#include "engine/base/ee_float.h"
#include "engine/gs/game_fonts.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using torv::race::LicenseResultOverlay;
using torv::race::OmbrelExamMessage;
using torv::race::RecordFinish;
using torv::race::TimeTrialOverlay;
namespace ee = torv::ee;

TEST(RecordRules, RankInATable) {
    std::vector<double> full;
    // Twelve entries, 60 to 71 s, fill the table, so a time that beats none of them has no free
    // place to take.
    for (int i = 0; i < 12; ++i) full.push_back(60 + i);
    EXPECT_EQ(torv::race::record_rank(full, 80, false), -1) << "beats none of 12";
    EXPECT_EQ(torv::race::record_rank(full, 59, false), 0);
    // An equal result takes the place of the entry it matches and does not go below it.
    EXPECT_EQ(torv::race::record_rank(full, 64, false), 4) << "equal to entry 4";
    EXPECT_EQ(torv::race::record_rank(std::vector<double>{60, 61, 62}, 80, false), 3) << "next free place";
    // 260 does not reach 300 but beats 250, so it ranks second, index 1.
    EXPECT_EQ(torv::race::record_rank(std::vector<double>{300, 250}, 260, true), 1) << "speeds: higher is better";
    EXPECT_EQ(torv::race::record_rank(std::vector<double>{60, 61}, NAN, false), 2) << "NaN reaches nothing";
    std::vector<double> long_table(20, 1);
    // Entry 15 is the one entry a time of 50 would beat, and it lies beyond the twelve that are
    // looked at.
    long_table[15] = 100;
    EXPECT_EQ(torv::race::record_rank(long_table, 50, false), -1) << "only the first 12 count";
}

TEST(RecordRules, RecordsByWholeMilliseconds) {
    // Both times round to whole milliseconds before they are compared, and a tie sets the record.
    RecordFinish f{true, false, false, 59.9994, 59.999, 0};
    EXPECT_TRUE(torv::race::sets_record(f)) << "both 59999 ms";
    f.time = 59.9996;
    EXPECT_FALSE(torv::race::sets_record(f)) << "60000 ms against 59999 ms";
    f.time = 70;
    f.record = -1;
    EXPECT_TRUE(torv::race::sets_record(f)) << "no standing record";
    f.record = NAN;
    EXPECT_TRUE(torv::race::sets_record(f)) << "a NaN record counts as none";
    f.time = NAN;
    EXPECT_FALSE(torv::race::sets_record(f));
    // Each case differs in one field from the finish that does lock retry below: one of the three
    // flags flipped, or a negative time.
    const RecordFinish kept_out[] = {{false, false, false, 50, 60, 1}, {true, true, false, 50, 60, 1},
                                     {true, false, true, 50, 60, 1},   {true, false, false, -1, 60, 1}};
    for (const RecordFinish& k : kept_out) {
        EXPECT_FALSE(torv::race::sets_record(k));
        EXPECT_FALSE(torv::race::locks_retry(k));
    }
    EXPECT_TRUE(torv::race::locks_retry({true, false, false, 50, 60, 1}));
    // A record with 0 in the last field does not lock retry.
    EXPECT_FALSE(torv::race::locks_retry({true, false, false, 50, 60, 0}));
}

TEST(TimeTrialOverlay, LabelsAndTexts) {
    // There is no label from rank 12 on, which is where the table ends.
    EXPECT_FALSE(TimeTrialOverlay::record_label(12, false).has_value());
    EXPECT_EQ(TimeTrialOverlay::record_label(0, true), "NEW RECORD");
    EXPECT_EQ(TimeTrialOverlay::record_label(3, true), "RECORD SPEED");
    EXPECT_EQ(TimeTrialOverlay::record_label(11, false), "RECORD TIME");
    EXPECT_TRUE(TimeTrialOverlay::texts(4.99, {0, false, 83.5, false}).empty());
    EXPECT_TRUE(TimeTrialOverlay::texts(NAN, {0, false, 83.5, false}).empty());
    const auto texts = TimeTrialOverlay::texts(5.5, {2, true, 245.37, true});
    // Each label comes as a pair, shadow first so that the text is drawn over it. Odd indices are
    // therefore the readable texts; the shadow is black and two units right and down.
    ASSERT_EQ(texts.size(), 8u) << "four labels, each with its shadow";
    EXPECT_EQ(texts[1].text, "3rd");
    EXPECT_EQ(texts[0].x, texts[1].x + 2);
    EXPECT_EQ(texts[0].y, texts[1].y + 2);
    EXPECT_EQ(texts[0].colour.r + texts[0].colour.g + texts[0].colour.b, 0);
    EXPECT_EQ(texts[3].text, "RECORD SPEED");
    EXPECT_EQ(texts[7].text, "152.4mph");
    // trunc(5.5 * 60) = 330 is even; 5.51 s is frame 330 too, 5.52 s frame 331.
    EXPECT_EQ(texts[3].colour.r, 208);
    // The colour changes with the parity of the frame number, which makes the label flicker: 208
    // on even frames, 204 on odd ones.
    EXPECT_EQ(TimeTrialOverlay::texts(5.52, {2, true, 245.37, true})[3].colour.r, 204);
    const auto lap = TimeTrialOverlay::texts(6, {12, false, NAN, false});
    // Two labels with shadows: "Lap" stands where the rank would, and the time follows.
    ASSERT_EQ(lap.size(), 4u) << "no rank from 12 on";
    EXPECT_EQ(lap[1].text, "Lap");
    EXPECT_EQ(lap[3].text, "\x7f\x7f'\x7f\x7f.\x7f\x7f\x7f") << "a NaN time is blank";
}

TEST(LicenseResult, Schedule) {
    // Medal -1 is a fail, and a skip frame of -1 means the result cannot be skipped. Medal 0 runs
    // 150 frames longer than the other two, in both its skip and its end frame.
    struct Case {
        std::int32_t medal;
        bool extended;
        std::int32_t skip, end;
    } cases[] = {{-1, true, 421, 661}, {-1, false, -1, 469}, {0, false, 548, 848}, {1, false, 398, 698}, {2, true, 398, 698}};
    for (const Case& c : cases) {
        EXPECT_EQ(LicenseResultOverlay::skippable_from(c.medal, c.extended), c.skip) << c.medal << c.extended;
        EXPECT_EQ(LicenseResultOverlay::end_frame(c.medal, c.extended), c.end) << c.medal << c.extended;
    }
    EXPECT_EQ(LicenseResultOverlay::model_weight(217, 0), 0.0f);
    // Thirty frames after 217 the weight is one half; it stays at 1 once reached.
    EXPECT_EQ(LicenseResultOverlay::model_weight(247, 0), 0.5f);
    EXPECT_EQ(LicenseResultOverlay::model_weight(500, 1), 1.0f);
    EXPECT_EQ(LicenseResultOverlay::dim_alpha(7), 0);
    EXPECT_EQ(LicenseResultOverlay::dim_alpha(37), 85);
}

TEST(LicenseResult, FailTextsMeetInTheMiddle) {
    EXPECT_TRUE(LicenseResultOverlay::fail_texts(89, "FAILED", -1).empty());
    const auto at90 = LicenseResultOverlay::fail_texts(90, "FAILED", -1);
    // The time of -1 leaves the time text out, so these two are copies of "FAILED", 30 units above
    // and below the middle of a 448 high screen and still transparent. By frame 120 they have met
    // at 224 and become one opaque text.
    ASSERT_EQ(at90.size(), 2u);
    EXPECT_EQ(at90[0].y, 224 - 30);
    EXPECT_EQ(at90[1].y, 224 + 30);
    EXPECT_EQ(at90[0].colour.a, 0);
    const auto at120 = LicenseResultOverlay::fail_texts(120, "FAILED", 83.4);
    ASSERT_EQ(at120.size(), 2u) << "one copy of the text and the time";
    EXPECT_EQ(at120[0].y, 224);
    EXPECT_EQ(at120[0].colour.a, 255);
    EXPECT_EQ(at120[1].y, 140);
    EXPECT_EQ(at120[1].colour.a, 127);
    EXPECT_EQ(LicenseResultOverlay::fail_wash_alpha(60), 0);
    EXPECT_EQ(LicenseResultOverlay::fail_wash_alpha(90), 128);
    const auto medal = LicenseResultOverlay::medal_texts(247, 0, 83.4);
    ASSERT_EQ(medal.size(), 3u);
    EXPECT_EQ(medal[1].text, "GOLD");
    EXPECT_EQ(medal[1].colour.r, 255);
    EXPECT_EQ(medal[1].colour.a, 255);
    EXPECT_EQ(medal[2].colour.a, 127);
    EXPECT_TRUE(LicenseResultOverlay::medal_texts(216, 0, 1).empty());
    // A medal outside 0 to 2 gives no texts, however late the frame.
    EXPECT_TRUE(LicenseResultOverlay::medal_texts(500, 3, 1).empty());
    EXPECT_TRUE(LicenseResultOverlay::medal_texts(500, -1, 1).empty());
}

// The exam steps written out, one console operation a line.
struct PlainExam {
    // Phase 0 starts the message, 1 fades in, 2 holds, 3 fades out and 4 is over. A wait of -1
    // means no countdown is running.
    int phase = 0, wait = -1;
    ee::F alpha{0u};
    bool held = false, done = false;

    void step(bool hold) {
        // The sums go through ee::add in steps of 1/60, one after another. Working out step *
        // count instead would round differently and fail the comparison of bits.
        const ee::F step = ee::from_host(0.016666668f);
        const ee::F one = ee::from_host(1.0f);
        const ee::F minus_step = ee::from_host(-0.016666668f);
        if (phase == 0) {
            phase = 1;
            alpha = ee::add(ee::from_host(0.0f), step);
            if (alpha >= one) phase = 2, wait = 180;
        } else if (phase == 1) {
            alpha = ee::add(alpha, step);
            if (alpha >= one) phase = 2, wait = 180;
        } else if (phase == 2) {
            // Alpha is set to exactly 1 here, at the end of the hold; until then it keeps the
            // value slightly above 1 that the fade-in left.
            if (wait <= 0) {
                alpha = one;
                if (hold) held = true;
                else phase = 3;
            }
        } else if (phase == 3) {
            alpha = ee::add(alpha, minus_step);
            // The test is strictly below zero, so a step that ended on zero exactly would still
            // show the message.
            if (alpha < ee::from_host(0.0f)) done = true, phase = 4, wait = 120;
        }
        // This also runs in the step that sets the wait, so 180 is already 179 when that step
        // ends. The fade-in takes 61 steps, the hold ends on step 241, and with the start at frame
        // 61 that is frame 302.
        if (wait >= 0) wait -= 1;
    }
};

TEST(ExamMessage, MatchesThePlainStepsBitForBit) {
    for (bool hold : {false, true}) {
        for (int frame = 0; frame <= 400; ++frame) {
            PlainExam p;
            bool present = frame > 60;
            // The model starts afresh for every frame. Frame 61 runs no step at all, so the
            // message is present there with alpha 0.
            for (int i = 0; present && i < frame - 61 && !p.held && !p.done; ++i) p.step(hold);
            if (p.done) present = false;
            const OmbrelExamMessage::Look look = OmbrelExamMessage::at(frame, hold);
            ASSERT_EQ(look.present, present) << frame << " hold " << hold;
            if (!present) continue;
            // Compares the bits, since comparing as floats would let 0 and -0 pass as equal.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(look.alpha), p.alpha.bits) << frame << " hold " << hold;
            ASSERT_EQ(look.held, p.held) << frame;
        }
    }
}

TEST(ExamMessage, Timeline) {
    EXPECT_FALSE(OmbrelExamMessage::at(60, false).present);
    const auto first = OmbrelExamMessage::at(61, false);
    EXPECT_TRUE(first.present);
    EXPECT_EQ(first.alpha, 0.0f);
    EXPECT_GT(OmbrelExamMessage::at(122, false).alpha, 1.0f) << "passes 1 and is not cut back during the hold";
    EXPECT_EQ(OmbrelExamMessage::at(302, false).alpha, 1.0f);
    const auto last = OmbrelExamMessage::at(362, false);
    EXPECT_TRUE(last.present);
    EXPECT_GT(last.alpha, 0.0f);
    EXPECT_LT(last.alpha, 0.02f);
    EXPECT_FALSE(OmbrelExamMessage::at(363, false).present);
    const auto held = OmbrelExamMessage::at(400, true);
    EXPECT_TRUE(held.present);
    EXPECT_TRUE(held.held);
    EXPECT_EQ(held.alpha, 1.0f);
    EXPECT_TRUE(OmbrelExamMessage::at(2'000'000'000, true).held) << "a far frame ends at once";
    EXPECT_FALSE(OmbrelExamMessage::at(2'000'000'000, false).present);
    EXPECT_EQ(OmbrelExamMessage::fade_in_steps(), 61);
    EXPECT_EQ(OmbrelExamMessage::fade_out_steps(), 61);
    EXPECT_EQ(OmbrelExamMessage::alpha128(1.0f), 128);
    // 2.5 * 128 is 320, and the low 8 bits of that are 64.
    EXPECT_EQ(OmbrelExamMessage::alpha128(2.5f), 64) << "taken to 8 bits";
    EXPECT_EQ(OmbrelExamMessage::split(0.5f), 15);
    const SDL_FRect narrow = OmbrelExamMessage::text_frame({0, 10, 800, 300}, true);
    // The width is halved and the frame stays centred: (800 - 400) / 2 = 200.
    EXPECT_EQ(narrow.w, 400);
    EXPECT_EQ(narrow.x, 200);
    EXPECT_EQ(narrow.y, 10);
}

class ExamDraw : public kelv::test::UiCanvas {};

TEST_F(ExamDraw, WashFillsTheRectangleByAlpha) {
    make_canvas(640, 448);
    torv::text::GameFonts fonts;
    OmbrelExamMessage::draw(renderer, fonts, OmbrelExamMessage::at(60, false), "x", {0, 0, 640, 448}, false);
    EXPECT_EQ(at(320, 224), (kelv::test::Pixel{0, 0, 0, 255})) << "nothing before the message shows";
    OmbrelExamMessage::draw(renderer, fonts, OmbrelExamMessage::at(400, true), "x", {0, 0, 640, 448}, false);
    // a = 128: the wash at round(64 * 255 / 128) = 128 over black.
    const kelv::test::Pixel p = at(320, 224);
    // The wash colour has red 160 and blue 255, so about half of each remains over black. The
    // tolerance of 1 allows for rounding in the blend.
    EXPECT_NEAR(p.r, 160 * 128 / 255, 1);
    EXPECT_NEAR(p.b, 255 * 128 / 255, 1);
}

} // namespace
