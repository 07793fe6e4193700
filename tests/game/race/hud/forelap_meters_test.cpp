#include "game/race/hud/forelap_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ForelapFaceChoice, RevMarksAndTopSpeedsPickTheirFaces) {
    EXPECT_EQ(forelap_rev_face_limit(7000), 8000.0f);
    EXPECT_EQ(forelap_rev_face_limit(6400), 7000.0f);
    EXPECT_EQ(forelap_rev_face_limit(6499), 7000.0f);
    EXPECT_EQ(forelap_rev_face_limit(6500), 8000.0f);
    EXPECT_EQ(forelap_speed_face_limit(50), 240.0f); // 55 / 22.2222 is 2.47
    EXPECT_EQ(forelap_speed_face_limit(10), 160.0f);
    EXPECT_EQ(forelap_speed_face_limit(0), 160.0f);
    EXPECT_EQ(forelap_speed_face_limit(62), 320.0f);
    EXPECT_EQ(forelap_speed_face_limit(500), 320.0f); // three steps at most
    EXPECT_EQ(forelap_speed_face_limit(kNaN), 160.0f);

    const std::vector<ForelapFace> rev = {{7000, 8000, "a"}, {8000, 9000, "b"}, {9000, 10000, "c"}};
    EXPECT_EQ(pick_forelap_face(rev, forelap_rev_face_limit(7000))->picture, "b");
    EXPECT_EQ(pick_forelap_face(rev, forelap_rev_face_limit(6400))->picture, "a");
    EXPECT_EQ(pick_forelap_face(rev, 20000)->picture, "c"); // none fits: the last
    EXPECT_EQ(pick_forelap_face(rev, kNaN)->picture, "c");
    EXPECT_EQ(pick_forelap_face({}, 0), nullptr);
    // A limit read as 1,000,000,000 fits every car.
    const std::vector<ForelapFace> open = {{7000, 8000, "a"}, {1e9f, 9000, "all"}, {9000, 1, "c"}};
    EXPECT_EQ(pick_forelap_face(open, 15000)->picture, "all");
}

TEST(ForelapNeedle, AnglesClampTwoDegreesPastTheEndAndTrailByAnEighth) {
    // Tachometer: 1,000 to 9,000 over 174 to 394 degrees.
    EXPECT_FLOAT_EQ(forelap_needle_angle(5000, 1000, 9000, 174, 394), 284.0f);
    EXPECT_FLOAT_EQ(forelap_needle_angle(50000, 1000, 9000, 174, 394), 396.0f);
    EXPECT_FLOAT_EQ(forelap_needle_angle(0, 1000, 9000, 174, 394), 174.0f);
    // Boost: a boost of 3 is shown as the dial's end of 2.
    EXPECT_FLOAT_EQ(forelap_needle_angle(std::min(3.0f, 2.0f), 0, 2, 90, 270), 270.0f);
    EXPECT_FLOAT_EQ(forelap_needle_angle(kNaN, 0, 2, 90, 270), 90.0f);
    EXPECT_FLOAT_EQ(forelap_needle_angle(1, 2, 2, 90, 270), 90.0f);

    ForelapNeedle needle;
    EXPECT_EQ(needle.advance(200), 0.0f); // the first frame has no trail
    EXPECT_FLOAT_EQ(needle.advance(216), 2.0f);
    EXPECT_FLOAT_EQ(needle.advance(200), -2.0f);
    EXPECT_EQ(needle.angle, 200.0f);
}

TEST(ForelapGear, LettersAndColours) {
    const struct {
        int gear;
        char letter;
        std::uint32_t colour;
    } cases[] = {{-1, 'I', 0x800000C8u}, {0, 'I', 0x800000C8u}, {1, 'A', 0x805EA8F2u},
                 {7, 'G', 0x805EA8F2u},  {8, 'H', 0x805EA8F2u}, {9, 'H', 0x805EA8F2u}};
    for (const auto& c : cases) {
        EXPECT_EQ(forelap_gear_letter(c.gear), c.letter) << c.gear;
        EXPECT_EQ(forelap_gear_colour(c.gear), c.colour) << c.gear;
    }
}

TEST(ForelapLampsAndBar, AidLampBlinksAndTheBarKeepsItsLeastShare) {
    EXPECT_EQ(forelap_aid_lamp({0, 0}, 0.05), 0.0f);
    EXPECT_EQ(forelap_aid_lamp({0, 1}, 0.05), 0.5f);
    EXPECT_EQ(forelap_aid_lamp({3, 1}, 0.05), 1.0f);
    EXPECT_EQ(forelap_aid_lamp({2, 0}, 0.15), 0.0f);
    EXPECT_EQ(forelap_aid_lamp({2, 0}, 1.25), 1.0f);
    EXPECT_EQ(forelap_aid_lamp({2, 0}, 1.35), 0.0f);
    EXPECT_EQ(forelap_rev_bar_share(0), 0.0625f);
    EXPECT_EQ(forelap_rev_bar_share(3.9f), 0.0625f);
    EXPECT_EQ(forelap_rev_bar_share(32), 0.5f);
    EXPECT_EQ(forelap_rev_bar_share(80), 1.0f);
    EXPECT_EQ(forelap_rev_bar_share(kNaN), 0.0625f);
}

TEST(ForelapFlows, PhaseRunsThreeCyclesASecond) {
    EXPECT_FLOAT_EQ(forelap_flow_phase(0, 0.1), 0.3f);
    EXPECT_FLOAT_EQ(forelap_flow_phase(0.9f, 0.1), 0.2f);
    EXPECT_EQ(forelap_flow_phase(kNaN, 0.1), 0.0f);
    EXPECT_EQ(forelap_flow_phase(0.5f, std::numeric_limits<double>::infinity()), 0.0f);
}

std::array<std::uint32_t, 256> stored() {
    std::array<std::uint32_t, 256> p{};
    for (std::uint32_t i = 0; i < 256; ++i) p[i] = 0x11000000u | i;
    return p;
}

TEST(ForelapFlows, BitsDriveTheirRunsAndTheBatteryLightsEighths) {
    constexpr std::uint32_t kBlack = 0xFF000000u;
    // Phase 0: entry j waves with sin(2 pi j / 8); j = 0 is half (127.5), j = 2 full, j = 6 none.
    auto p = forelap_flow_palette(stored(), 0x01, 0.5f, 0);
    EXPECT_EQ(p[208], 0xFF01317Eu); // orange at 127.5: 126, 49, 1
    EXPECT_EQ(p[210], 0xFF0263FCu); // orange at 255: 252, 99, 2
    EXPECT_EQ(p[214], kBlack);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(p[176 + j], kBlack) << j;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p[144 + k], k < 4 ? 0xFF00E3FAu : 0xFF202020u) << k;
    // Everything outside the runs keeps the stored palette.
    for (int i : {0, 143, 152, 159, 162, 175, 184, 191, 200, 207, 216, 255}) EXPECT_EQ(p[i], stored()[i]) << i;

    p = forelap_flow_palette(stored(), 0x08, 0, 0);
    EXPECT_EQ(p[178], 0xFF0263FCu);
    EXPECT_EQ(p[210], kBlack);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p[144 + k], 0xFF202020u) << k;

    // Bits 1-2: 1 green running one way, 2 yellow the other. At phase 0.25 entry 0 of the green
    // run is at its crest (w(0.25)), of the yellow run at its trough (w(-0.25)).
    p = forelap_flow_palette(stored(), 0x02, 1, 0.25f);
    EXPECT_EQ(p[192], 0xFF1CED33u); // green at 255: 51, 237, 28
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p[144 + k], 0xFF00E3FAu) << k;
    p = forelap_flow_palette(stored(), 0x04, 0, 0.25f);
    EXPECT_EQ(p[192], kBlack);
    EXPECT_EQ(p[196], 0xFF00E2F9u); // yellow at w(0.25): 249, 226, 0
    p = forelap_flow_palette(stored(), 0x06, 0, 0.25f);
    EXPECT_EQ(p[196], kBlack);

    // Bits 4-5 at phase 0.75 (w(-0.75) is the crest): 160 yellow only for 2; 161 green for 1,
    // yellow for 3.
    const std::uint32_t yellow = 0xFF00E2F9u, green = 0xFF1CED33u;
    const struct {
        std::uint8_t flags;
        std::uint32_t e160, e161;
    } runs[] = {{0x00, kBlack, kBlack}, {0x10, kBlack, green}, {0x20, yellow, kBlack}, {0x30, kBlack, yellow}};
    for (const auto& r : runs) {
        p = forelap_flow_palette(stored(), r.flags, 0, 0.75f);
        EXPECT_EQ(p[160], r.e160) << int(r.flags);
        EXPECT_EQ(p[161], r.e161) << int(r.flags);
    }
}

TEST(ForelapFlows, NaNFiguresGiveFiniteWords) {
    const auto p = forelap_flow_palette(stored(), 0xFF, kNaN, kNaN);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p[144 + k], 0xFF202020u) << k;
    EXPECT_EQ(p[210], 0xFF0263FCu); // a NaN phase waves as phase 0
}

} // namespace
} // namespace kelv::test
