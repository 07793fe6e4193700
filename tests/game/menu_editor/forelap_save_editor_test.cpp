/*
 * Checks how ForelapSaveEditor lists licence tests and rewrites their rankings when a medal is
 * chosen. The Forelap fixture builds a disc and a licence block, starts the editor and installs a
 * native that maps test labels to units. Tests then seed a unit with rank(), call set_medal() and
 * read the raw bytes back through ranking(), detail() and best_points(). The fixture also records
 * the machine's step count at each label look-up, which shows whether the editor reset it.
 */
#include "game/menu_editor/forelap_save_editor.h"

#include "game/menu_race/forelap_license.h"
#include "tests/game/menu_editor/editor_kit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelv::test {
namespace {

using menu::ForelapSaveEditor;
using script::Value;
using Args = std::span<const Value>;

// Lower is better, so a run earns gold up to 60,000 ms, silver up to 70,000 and bronze up to
// 80,000.
constexpr std::uint32_t kGold = 60'000;
constexpr std::uint32_t kSilver = 70'000;
constexpr std::uint32_t kBronze = 80'000;
constexpr std::size_t kUnit = 736;
constexpr std::int32_t kTests = 10;
// Both values are set on the machine by hand, so a reset of the count or a replaced limit shows up
// in the checks.
constexpr std::uint64_t kRunningSteps = 123'456;
constexpr std::uint64_t kOwnLimit = 987'654'321;

// A unit has a 16-byte head and ten 72-byte entries, which fill its 736 bytes exactly. Entry 9 of
// unit 2 starts at 1,472 + 16 + 648 = 2,136. Within an entry the tests use the initials at 0, the
// time at 16, the points at 32 and eight characters at 36.
std::size_t entry_at(std::size_t unit, std::size_t k) { return unit * kUnit + 16 + 72 * k; }

// An entry without a run holds kNoTime, not zero, and dashes at 36; a block of plain zeros would
// read as ten runs of 0 ms.
std::vector<std::uint8_t> empty_units() {
    std::vector<std::uint8_t> block(menu::kForelapLicenseBytes, 0);
    for (std::size_t u = 0; u < 48; ++u)
        for (std::size_t k = 0; k < 10; ++k) {
            poke32(block, entry_at(u, k) + 16, kNoTime);
            std::memcpy(block.data() + entry_at(u, k) + 36, "--------", 8);
        }
    return block;
}

// The shorter edition's tests "l0p0001" to "l0p0010" mapped to units 0 to 9. The rows are
// in the full game's layout, which the database gives for both editions.
struct Forelap {
    RuntimeKit kit;
    std::size_t row_size = kRaceRow;
    std::unique_ptr<ForelapSaveEditor> editor;
    std::vector<std::uint64_t> steps_seen;
    menu::GameState game;

    // Twelve rows are written but the native knows only ten, so the last two check that labels
    // without a unit are left out. With `open_now` false a test can change `game` before the
    // editor starts from it.
    explicit Forelap(std::size_t size = kRaceRow, bool open_now = true) : row_size(size) {
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        std::vector<DbRow> rows;
        char code[32];
        for (int n = 1; n <= 12; ++n) {
            std::snprintf(code, sizeof code, "l0p%04d", n);
            labels.emplace_back(code, 100 + n);
            rows.push_back({static_cast<std::uint32_t>(100 + n), race_row(kGold, kSilver, kBronze, -1, row_size)});
        }
        const std::string f = "specdb/DB/";
        kit.files.add(f + "RACE.idi", label_list(labels));
        kit.files.add(f + "RACE.dbt", plain_table(static_cast<std::uint32_t>(row_size), rows));
        kit.files.add(f + "COURSE.idi", label_list({{"course_a", 1}}));
        kit.add_main("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n");
        kit.add_project("forelap", layout_root("ForelapRoot", {}), "SET_STATE 0\n");
        game.new_game();
        game.username = "ABC";
        game.forelap_licences = empty_units();
        if (open_now) open();
    }
    // The native can go in only once the editor has a running machine, so the list is read again
    // afterwards. The lambda keeps `this`, so the fixture must stay in place while the editor is
    // in use.
    void open() {
        editor = std::make_unique<ForelapSaveEditor>(kit.files.reader(), kit.config());
        editor->start(game);
        define(editor->runtime().vm(), "forelap", "getLicenseID", [this](script::Vm& vm, const Value&, Args a) {
            steps_seen.push_back(vm.steps);
            const std::string label = a.empty() ? std::string() : a[0].as_string();
            // The number follows the three-character prefix: "l0p0004" gives 4 and so unit 3,
            // while "l0p0011" gives 11 and so "none".
            const int n = label.size() == 7 ? std::atoi(label.c_str() + 3) : 0;
            return n >= 1 && n <= kTests ? I(n - 1) : S("none");
        });
        editor->read_tests();
    }
    std::uint32_t time(std::size_t unit, std::size_t k) { return peek32(editor->state.forelap_licences, entry_at(unit, k) + 16); }
    // Keeps the stored order and skips empty entries, so a comparison also checks the sorting.
    std::vector<std::uint32_t> ranking(std::size_t unit) {
        std::vector<std::uint32_t> out;
        for (std::size_t k = 0; k < 10; ++k)
            if (time(unit, k) != kNoTime) out.push_back(time(unit, k));
        return out;
    }
    // Fills the entries in the given order with rising points, by default 7, 8, 9, so a test can
    // tell which run survived. The unit's head and the initials stay as they were.
    void rank(std::size_t unit, std::vector<std::uint32_t> times, std::uint32_t points = 7) {
        auto& block = editor->state.forelap_licences;
        for (std::size_t k = 0; k < 10; ++k) {
            poke32(block, entry_at(unit, k) + 16, k < times.size() ? times[k] : kNoTime);
            poke32(block, entry_at(unit, k) + 32, k < times.size() ? points + static_cast<std::uint32_t>(k) : 0);
        }
    }
    // The script machine part-way through a count, under a limit of its own.
    void running_count() {
        script::Vm& vm = editor->runtime().vm();
        vm.steps = kRunningSteps;
        vm.step_limit = kOwnLimit;
        // Drops the look-ups made while the fixture was opened, so that only later ones are
        // counted.
        steps_seen.clear();
    }
    // Each look-up and the machine went on from that count, under that limit.
    void expect_running_count(std::size_t lookups) const {
        ASSERT_EQ(steps_seen.size(), lookups);
        // Running script only raises the count, so a smaller value would mean it had been
        // restarted.
        for (const std::uint64_t steps : steps_seen) EXPECT_GE(steps, kRunningSteps);
        const script::Vm& vm = editor->runtime().vm();
        EXPECT_GE(vm.steps, kRunningSteps);
        EXPECT_EQ(vm.step_limit, kOwnLimit);
    }
    std::uint32_t detail(std::size_t unit) { return peek32(editor->state.forelap_licences, unit * kUnit + 4); }
    std::uint32_t best_points(std::size_t unit) { return peek32(editor->state.forelap_licences, unit * kUnit + 8); }
};

TEST(ForelapSaveEditor, TestsWithTheirMedalTimes) {
    Forelap f;
    ASSERT_EQ(f.editor->tests.size(), static_cast<std::size_t>(kTests));
    const auto& t = f.editor->tests[3];
    EXPECT_EQ(t.label, "l0p0004");
    EXPECT_EQ(t.name, "Test 4");
    EXPECT_EQ(t.unit_index, 3);
    EXPECT_EQ(t.medal, 0);
    EXPECT_EQ(t.best_time, kNoTime);
    // The array is indexed by medal: 0 none, 1 bronze, 2 silver, 3 gold.
    EXPECT_EQ(t.medal_times, (std::array<std::uint32_t, 4>{0, kBronze, kSilver, kGold}));
    // A stored medal above the range must read as gold, here 77 as 3.
    poke32(f.editor->state.forelap_licences, 3 * kUnit + 4, 77);
    f.editor->read_tests();
    EXPECT_EQ(f.editor->tests[3].medal, 3);
}

// The licence numbers are asked on the script machine as it stands: its step count goes on
// and its limit stays.
TEST(ForelapSaveEditor, ReadingTheTestsKeepsTheStepCount) {
    Forelap f;
    f.running_count();
    f.editor->read_tests();
    // One read asks for 48 labels, although the table has only twelve rows.
    f.expect_running_count(48);
    EXPECT_EQ(f.editor->tests.size(), static_cast<std::size_t>(kTests));
}

TEST(ForelapSaveEditor, ShortRowsAndOtherBlocksListNoTests) {
    // One byte short of the full row, so the last medal time would not fit.
    Forelap short_rows(123);
    EXPECT_TRUE(short_rows.editor->tests.empty());
    Forelap f(kRaceRow, false);
    f.game.forelap_licences.resize(menu::kForelapLicenseBytes - 1);
    f.open();
    EXPECT_TRUE(f.editor->tests.empty());
    EXPECT_EQ(f.editor->unit(0), nullptr);
    // With no tests listed, any index is out of range and the call must simply return.
    f.editor->set_medal(0, 3);
    // With a block of the right size, units 0 to 47 are valid and both neighbours give null.
    f.editor->state.forelap_licences = empty_units();
    EXPECT_EQ(f.editor->unit(-1), nullptr);
    EXPECT_EQ(f.editor->unit(48), nullptr);
    EXPECT_EQ(f.editor->unit(47), f.editor->state.forelap_licences.data() + 47 * kUnit);
}

TEST(ForelapSaveEditor, InitialsAreThreeUpperCaseLetters) {
    Forelap f;
    // Digits are dropped, letters are raised to upper case and the fourth letter, W, is cut. A
    // text without letters keeps the previous name, while a single letter is accepted.
    f.editor->set_name("xy12zw");
    EXPECT_EQ(f.editor->state.username, "XYZ");
    f.editor->set_name("1234");
    EXPECT_EQ(f.editor->state.username, "XYZ");
    f.editor->set_name("q");
    EXPECT_EQ(f.editor->state.username, "Q");
}

TEST(ForelapSaveEditor, MedalsOutOfRangeChangeNothing) {
    Forelap f;
    f.rank(0, {65'000});
    const auto before = f.editor->state.forelap_licences;
    f.editor->set_medal(0, 4);
    f.editor->set_medal(0, -1);
    // The size is the first index past the end.
    f.editor->set_medal(f.editor->tests.size(), 3);
    EXPECT_EQ(f.editor->state.forelap_licences, before);
}

TEST(ForelapSaveEditor, NoMedalEmptiesTheRankingWithoutBooking) {
    Forelap f;
    // One run beats gold, one earns silver and one misses bronze; choosing no medal must remove
    // them all, the slowest included.
    f.rank(2, {50'000, 65'000, 90'000});
    poke32(f.editor->state.forelap_licences, 2 * kUnit + 4, 3);
    f.editor->set_medal(2, 0);
    EXPECT_TRUE(f.ranking(2).empty());
    EXPECT_EQ(f.detail(2), 0u);
    EXPECT_EQ(f.best_points(2), 0u);
    EXPECT_EQ(std::memcmp(f.editor->state.forelap_licences.data() + entry_at(2, 9) + 36, "--------", 8), 0);
}

TEST(ForelapSaveEditor, GoldOnAnEmptyUnitBooksTheGoldTimeWithThePlayersName) {
    Forelap f;
    // Differs from the name the editor started with, so the booking has to take the current one.
    f.editor->state.username = "KLV";
    f.editor->set_medal(1, 3);
    EXPECT_EQ(f.ranking(1), (std::vector<std::uint32_t>{kGold}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.editor->state.forelap_licences.data() + entry_at(1, 0)), 3), "KLV");
    EXPECT_EQ(f.detail(1), 3u);
    // set_medal() refreshes the list itself; the test makes no read_tests() call.
    EXPECT_EQ(f.editor->tests[1].best_time, kGold);
    EXPECT_EQ(f.editor->tests[1].medal, 3);
}

// A booking runs "recordResult" on the script machine as it stands, like the licence numbers:
// the step count goes on and its limit stays.
TEST(ForelapSaveEditor, BookingARunKeepsTheStepCount) {
    Forelap f;
    f.running_count();
    f.editor->set_medal(1, 3);
    EXPECT_EQ(f.ranking(1), (std::vector<std::uint32_t>{kGold}));
    // One look-up inside "recordResult" (its unit by label), then the 48 of the reread list.
    f.expect_running_count(49);
}

TEST(ForelapSaveEditor, BronzeDeletesBetterRunsAndBooksWhenNoneIsLeft) {
    {
        Forelap f;
        // 55,000 earns gold and 65,000 silver, so both must go. 75,000 lies between silver and
        // bronze and already gives the wanted medal, so no run is booked.
        f.rank(0, {55'000, 65'000, 75'000});
        f.editor->set_medal(0, 1);
        EXPECT_EQ(f.ranking(0), (std::vector<std::uint32_t>{75'000}));
        EXPECT_EQ(f.detail(0), 1u);
        EXPECT_EQ(f.best_points(0), 9u); // the kept run was third
    }
    {
        Forelap f;
        // After the two better runs are gone, 85,000 is too slow for bronze. A run at exactly the
        // bronze time is booked and sorted ahead of it.
        f.rank(0, {55'000, 69'000, 85'000});
        f.editor->set_medal(0, 1);
        EXPECT_EQ(f.ranking(0), (std::vector<std::uint32_t>{kBronze, 85'000}));
        EXPECT_EQ(f.editor->tests[0].best_time, kBronze);
    }
}

TEST(ForelapSaveEditor, SilverKeepsARunBetweenGoldAndSilver) {
    Forelap f;
    // 65,000 already earns silver and nothing beats gold, so both runs stay and none is added.
    f.rank(4, {65'000, 72'000});
    f.editor->set_medal(4, 2);
    EXPECT_EQ(f.ranking(4), (std::vector<std::uint32_t>{65'000, 72'000}));
    EXPECT_EQ(f.detail(4), 2u);
    // The second run carries 8 points and the faster one 7, so the best points follow the highest
    // figure, not the best time.
    EXPECT_EQ(f.best_points(4), 8u);
}

} // namespace
} // namespace kelv::test
