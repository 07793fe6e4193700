// Paint assignment: the field's draws against the weights the colours give, and a six-car
// field against the plain single-precision form in paint_assignment_plain.py.
#include "engine/third_game_saves/paint_assignment.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::GameRandom;
using torv::race::assign_paints;
using torv::race::CarColors;
using torv::race::PaintEntry;

// These ids are what PaintEntry::color holds. assign_paints answers with positions in a car's list
// instead, so blue is id 2 but index 1 for "redblue".
constexpr std::uint32_t kRed = 1, kBlue = 2, kGreen = 3, kBlack = 4, kDarkRed = 5, kWhite = 6, kPink = 7;

CarColors table() {
    CarColors t;
    // Red sits in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    t.rgb_by_id = {{kRed, 0x0000FF}, {kBlue, 0xFF0000}, {kGreen, 0x00FF00}, {kBlack, 0},
                   {kDarkRed, 0x000080}, {kWhite, 0xFFFFFF}, {kPink, 0xC0C0FF}};
    t.ids_by_car[torv::db::id_hash("redblue")] = {kRed, kBlue};
    t.ids_by_car[torv::db::id_hash("justred")] = {kRed};
    // Id 99 has no entry in rgb_by_id, so the list covers a colour that is offered but has no
    // known value.
    t.ids_by_car[torv::db::id_hash("wide")] = {kBlack, kRed, kDarkRed, kWhite, kPink, kGreen, 99};
    t.ids_by_car[torv::db::id_hash("none")] = {};
    return t;
}

TEST(PaintAssignment, FieldsWithNothingToChooseDrawNothing) {
    const CarColors colors = table();
    struct Case {
        const char* name;
        std::vector<PaintEntry> entries;
        std::vector<int> result;
    };
    // In the second case blue is index 1 and red index 0 of "redblue". Blue is not in the list of
    // "justred", and "nsx" has no list, so both give -1. In the last case red is the single choice
    // and is taken without a draw.
    const std::vector<Case> cases = {
        {"an empty field", {}, {}},
        {"every colour fixed", {{"redblue", kBlue}, {"redblue", kRed}, {"justred", kBlue}, {"nsx", kRed}}, {1, 0, -1, -1}},
        {"unknown keys and empty lists", {{"nsx", -1}, {"none", -1}}, {-1, -1}},
        {"one colour to offer", {{"justred", -1}, {"redblue", kRed}}, {0, 0}},
    };
    for (const Case& c : cases) {
        GameRandom random;
        // Any draw would move the state, so finding 12345 again shows that none was made.
        random.state = 12345;
        EXPECT_EQ(assign_paints(colors, c.entries, random), c.result) << c.name;
        EXPECT_EQ(random.state, 12345u) << c.name;
    }
}

TEST(PaintAssignment, AFixedColourIsAvoided) {
    // Red ends with weight about 0.0001016, blue 0.9998984: red comes first when sorted, and
    // one draw takes it only below its weight.
    const CarColors colors = table();
    int reds = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        for (const bool fixed_first : {true, false}) {
            GameRandom random;
            random.state = seed * 2654435761u;
            // The copy runs one step ahead and reveals the number assign_paints will draw, without
            // touching the generator passed to it.
            GameRandom copy = random;
            const float u = copy.rand01();
            std::vector<PaintEntry> field = {{"justred", kRed}, {"redblue", -1}};
            // With both orders tested, a fixed colour must count whether it stands before or after
            // the free car.
            if (!fixed_first) std::swap(field[0], field[1]);
            const auto result = assign_paints(colors, field, random);
            const int chosen = result[fixed_first ? 1 : 0];
            EXPECT_EQ(result[fixed_first ? 0 : 1], 0);
            // Draws very close to the limit are left out, because the weight is known here only to
            // a few digits and rounding could tip the result.
            if (std::fabs(u - 0.0001016f) > 1e-6f) {
                EXPECT_EQ(chosen, u < 0.0001016f ? 0 : 1) << seed << " " << u;
            }
            EXPECT_EQ(random.state, copy.state) << "one draw";
            reds += chosen == 0;
        }
    }
    // 600 choices at about 0.0001 give an expected 0.06 reds. Both orders share one draw, so a
    // single unlucky seed counts twice and still stays below 3.
    EXPECT_LT(reds, 3);
}

TEST(PaintAssignment, TwoFreeCarsTendToDiffer) {
    // The first car keeps 0.50394 red and 0.49606 blue; sorted, blue comes first.
    const CarColors colors = table();
    int same = 0, blue_first = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        GameRandom random;
        random.state = seed * 40503u + 7;
        GameRandom copy = random;
        const float u = copy.rand01();
        const auto result = assign_paints(colors, {{"redblue", -1}, {"redblue", -1}}, random);
        ASSERT_EQ(result.size(), 2u);
        // Only the first car is predicted from this draw, since the second car's choice also
        // depends on what the first one got.
        if (std::fabs(u - 0.49606f) > 1e-5f) {
            EXPECT_EQ(result[0], u < 0.49606f ? 1 : 0) << seed << " " << u;
        }
        same += result[0] == result[1];
        blue_first += result[0] == 1;
    }
    EXPECT_LT(same, 3);
    // 400 draws at 0.49606 give about 198 blues, so the limits of 150 and 250 leave wide room on
    // either side.
    EXPECT_GT(blue_first, 150);
    EXPECT_LT(blue_first, 250);
}

TEST(PaintAssignment, TheCallersFieldIsNotChanged) {
    const CarColors colors = table();
    const std::vector<PaintEntry> field = {{"redblue", -1}, {"wide", -1}};
    GameRandom random;
    (void)assign_paints(colors, field, random);
    // Entries with -1 must stay free in the caller's field. The six-car test reuses one field for
    // 16 seeds and would otherwise find it already fixed.
    EXPECT_EQ(field[0].color, -1);
    EXPECT_EQ(field[1].color, -1);
}

TEST(PaintAssignment, ASixCarFieldMatchesThePlainForm) {
    if (!kelv::test::require_program("python3")) return;
    const CarColors colors = table();
    const std::vector<PaintEntry> field = {{"wide", -1},         {"redblue", -1}, {"wide", static_cast<std::int32_t>(kPink)},
                                           {"justred", -1},      {"nsx", -1},     {"wide", -1}};
    int compared = 0;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        GameRandom random;
        random.state = seed * 747796405u + 1;
        // A second generator from the same state supplies the script's numbers, while random stays
        // at its start for assign_paints.
        GameRandom draws = random;
        std::ostringstream job;
        job << R"({"colors": [)";
        bool first = true;
        for (const auto& [id, rgb] : colors.rgb_by_id) job << (first ? "" : ", ") << "[" << id << ", " << rgb << "]", first = false;
        // These lists are typed by hand and must follow table() in ids and order. A change there
        // without one here makes the two sides solve different fields.
        job << R"(], "lists": [["redblue", [1, 2]], ["justred", [1]], ["wide", [4, 1, 5, 6, 7, 3, 99]], ["none", []]], "entries": [)";
        for (std::size_t i = 0; i < field.size(); ++i)
            job << (i ? ", " : "") << "[\"" << field[i].key << "\", " << field[i].color << "]";
        job << R"(], "draws": [)";
        for (int i = 0; i < 64; ++i) {
            char text[32];
            // Nine significant digits are enough to bring a single-precision float back exactly,
            // so the script works with the same draws.
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(draws.rand01()));
            job << (i ? ", " : "") << text;
        }
        job << "]}";
        kelv::test::TempDir dir;
        kelv::test::write_file(dir / "job.json", job.str());
        ASSERT_EQ(kelv::test::run_command("python3 '" KELV_PAINT_PLAIN "' '" + (dir / "job.json").string() + "' '" +
                                          (dir / "out.json").string() + "'"),
                  0);
        const std::string out = kelv::test::read_file(dir / "out.json");
        const auto result = assign_paints(colors, field, random);
        ASSERT_EQ(result.size(), 6u);
        // Two equal lists of -1 would also match, so this makes sure that colours were really
        // assigned.
        EXPECT_GE(result[0], 0) << "the field got its colours";
        std::string want = R"({"result": [)";
        for (std::size_t i = 0; i < result.size(); ++i) want += (i ? ", " : "") + std::to_string(result[i]);
        int used = 0;
        // Counts the draws by replaying from the same seed until the state equals the one random
        // ended in. The limit of 64 matches the draws written to the job and ends the loop if the
        // state is never met.
        for (GameRandom walk = GameRandom{seed * 747796405u + 1}; walk.state != random.state && used < 64; ++used) walk.rand01();
        want += "], \"used\": " + std::to_string(used) + "}";
        // The outputs are compared as text, so the script has to use the same key order and
        // spacing as the string built above.
        EXPECT_EQ(out, want) << seed;
        ++compared;
    }
    EXPECT_EQ(compared, 16);
}

} // namespace
