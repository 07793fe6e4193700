// The Forelap edition's Career and Licenses tabs, driven through the screen's input on a
// windowless App over a fake engine that keeps a plain game and plain test list.

#include "game/screens/save_editor/forelap_pages.h"
#include "game/screens/save_editor/save_editor_screen.h"

#include "game/save/game_save.h"
#include "game/session/game_state.h"
#include "tests/support/game_saves.h"
#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
using LicenceTest = menu::ForelapSaveEditor::Test;

// The save is written under this code and the editor is set up with the same one, so both must use
// this constant.
const std::string kCode = "BASLUS-20001";
// As a best time this value leaves the time out of a test's row; as a medal limit it shows as
// dashes.
constexpr std::uint32_t kNoTime = 359'999'999;

// The engine's name and medal rules in their plainest form.
class FakeForelap final : public EditorEngine, public ForelapEngine {
public:
    menu::GameState state;
    std::vector<LicenceTest> list;
    // Each set_medal call in order, noted even when the index is outside the list, so a test can
    // check what the page asked for and not just the result.
    std::vector<std::pair<std::size_t, std::int32_t>> medal_calls;

    void start(const menu::GameState& game) override { state = game; }
    menu::GameState& game() override { return state; }
    // One object plays both interfaces, so the pages' edits land in the same state that game()
    // hands out.
    ForelapEngine* forelap_pages() override { return this; }

    std::string name() override { return state.username; }
    const std::vector<LicenceTest>& tests() override { return list; }
    // Keeps the first three letters in capitals and drops the rest: "ab1" becomes "AB". A text
    // without letters, such as "12", leaves the old name standing.
    void set_name(const std::string& name) override {
        std::string kept;
        // std::isalpha is undefined for negative values, which a plain char can hold for bytes
        // above 0x7f, hence the cast.
        for (const char c : name)
            if (kept.size() < 3 && std::isalpha(static_cast<unsigned char>(c)))
                kept += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!kept.empty()) state.username = kept;
    }
    void set_medal(std::size_t test, std::int32_t medal) override {
        medal_calls.emplace_back(test, medal);
        if (test < list.size()) list[test].medal = medal;
    }
};

LicenceTest licence_test(const std::string& name, std::int32_t medal, std::uint32_t time, std::uint32_t gold,
                  std::uint32_t silver, std::uint32_t bronze) {
    LicenceTest t;
    t.name = name;
    t.medal = medal;
    t.best_time = time;
    // The limits are stored by medal number, 0 none, 1 bronze, 2 silver and 3 gold, the reverse of
    // the parameter order. A limit of 0 is left out of the row's hint.
    t.medal_times = {0, bronze, silver, gold};
    return t;
}

// Each test fills the list first and then calls open(), which sets e and s. Both point at objects
// the screen stack keeps, so neither may be used before open() or after the screen has gone.
class ForelapPagesTest : public ::testing::Test {
protected:
    ScreenHarness h;
    std::unique_ptr<test::SaveDb> db = test::save_db(4, 2);
    // Copied into the fake when the editor makes its engine; a change after open() no longer
    // reaches the page.
    std::vector<LicenceTest> fill;
    FakeForelap* e = nullptr;
    SaveEditorScreen* s = nullptr;

    void SetUp() override { ASSERT_TRUE(h.up()); }

    // Writes a real save, opens the editor on it with Cross on the first row and turns to the
    // wanted tab. Its ASSERTs end this helper alone, so a test goes on after a failed open.
    void open(const std::string& tab) {
        save::GameSave g((h.data_dir() / "memorycard").string(), db->codes, {}, kCode);
        menu::GameState saved;
        saved.username = "KEL";
        ASSERT_EQ(g.save_new(saved, "KEL"), save::Result::OK);
        SaveEditorSetup setup;
        setup.forelap = true;
        setup.product_code = kCode;
        setup.codes = db->codes;
        // The editor owns the fake it gets back, so a plain pointer is kept in e for the tests to
        // look through.
        setup.make_engine = [this](bool, menu::ReadFile, menu::RuntimeConfig) {
            auto fake = std::make_unique<FakeForelap>();
            e = fake.get();
            fake->list = fill;
            return fake;
        };
        ScreenPtr screen = make_save_editor(h.app(), "", std::move(setup));
        // Taken before the screen is moved into the harness, since the unique pointer is empty
        // afterwards.
        s = static_cast<SaveEditorScreen*>(screen.get());
        h.open(std::move(screen));
        press(PadButton::Cross);
        ASSERT_TRUE(s->document) << s->status;
        // At most three presses, so a tab that does not exist ends in the failed title check below
        // and not in an endless loop.
        for (int i = 0; i < 3 && s->tabs()[static_cast<std::size_t>(s->tab)] != tab; ++i) press(PadButton::R1);
        ASSERT_EQ(s->pages.back().title, tab);
        frame();
    }
    void frame(ScreenHarness::Input input = {}) { h.frame(std::move(input)); }
    void press(PadButton b) { frame(ScreenHarness::press(b)); }
    const Row* row(const std::string& label) const {
        for (const Row& r : s->rows)
            if (r.label == label) return &r;
        return nullptr;
    }
    // Walks the cursor with the pad, one row a press, as a player would. The frame at the start
    // lets the page rebuild its rows, so the index is looked up in the current list.
    void select(const std::string& label) {
        frame();
        int at = -1;
        for (std::size_t i = 0; i < s->rows.size() && at < 0; ++i)
            if (s->rows[i].label == label) at = static_cast<int>(i);
        ASSERT_GE(at, 0) << label;
        // The guard ends the walk if the cursor cannot reach the row, for example because it
        // cannot be selected; the check after it then names the label.
        for (int guard = 0; guard < 200 && s->pages.back().cursor != at; ++guard)
            press(s->pages.back().cursor < at ? PadButton::Down : PadButton::Up);
        ASSERT_EQ(s->pages.back().cursor, at) << label;
    }
    void type_name(const std::string& text) {
        select("Name");
        press(PadButton::Cross);
        ASSERT_TRUE(s->text_popup.shown);
        EXPECT_EQ(s->text_popup.title, "Name");
        EXPECT_EQ(s->text_popup.max_length, 3u);
        // The text is put straight into the popup and finished there, past the keyboard. The frame
        // that follows lets the page take the new name and rebuild its row.
        s->text_popup.text = text;
        s->text_popup.finish();
        frame();
    }
};

TEST_F(ForelapPagesTest, TheNameKeepsCapitalLettersAndDigitsOnlyChangeNothingToSave) {
    open("Career");
    ASSERT_NE(row("Name"), nullptr);
    EXPECT_EQ(row("Name")->value, "KEL");
    EXPECT_EQ(row("Name")->hint, "The letters your results are entered under.");
    type_name("12");
    EXPECT_EQ(e->state.username, "KEL");
    EXPECT_TRUE(s->changed); // marked, though the game is as it was
    // The changed mark is set at this point, yet saving finds nothing to write: the answer comes
    // from the game's content, not from the mark.
    press(PadButton::Start);
    EXPECT_EQ(s->status, "There is nothing to save: no change was made.");
    type_name("ab1");
    EXPECT_EQ(e->state.username, "AB");
    EXPECT_EQ(row("Name")->value, "AB");
    EXPECT_TRUE(s->changed);
    EXPECT_EQ(s->status, "");
}

TEST_F(ForelapPagesTest, TheCareerPageCountsMedalsOfAllTests) {
    // Indexes 0 to 9 get gold, 10 to 14 silver, 15 bronze and 16 to 47 none, which gives the 10, 5
    // and 1 of 48 below.
    for (int i = 0; i < 48; ++i)
        fill.push_back(licence_test("T" + std::to_string(i), i < 10 ? 3 : i < 15 ? 2 : i < 16 ? 1 : 0, kNoTime, 30'000,
                                    40'000, 50'000));
    open("Career");
    ASSERT_EQ(s->rows.size(), 3u);
    EXPECT_EQ(s->rows[1].label, "License tests");
    EXPECT_EQ(s->rows[1].value, "10 gold, 5 silver, 1 bronze of 48");
    EXPECT_EQ(s->rows[1].hint, "");
    EXPECT_EQ(s->rows[2].label, "Forelap keeps no money, garage or calendar");
    EXPECT_EQ(s->rows[2].value, "");
}

TEST_F(ForelapPagesTest, EveryTestTakesTheChosenMedalInOrder) {
    fill = {licence_test("A", 3, 31'000, 30'000, 40'000, 50'000), licence_test("B", 1, kNoTime, 30'000, 40'000, 0),
            licence_test("C", 2, 45'000, 30'000, 40'000, 50'000)};
    open("Licenses");
    const Row* every = row("Every test");
    ASSERT_NE(every, nullptr);
    EXPECT_EQ(every->hint, "One medal for all tests.");
    select("Every test");
    press(PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Every test");
    std::vector<std::string> labels;
    for (const auto& item : s->choice_popup.items) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Gold", "Silver", "Bronze", "No medal"}));
    EXPECT_EQ(s->choice_popup.selected, 0);
    // The popup lists medals from the best down, so its position is not the medal number: three
    // steps from Gold at position 0 reach "No medal", which is medal 0.
    for (int i = 0; i < 3; ++i) press(PadButton::Down);
    press(PadButton::Cross);
    frame();
    EXPECT_FALSE(s->choice_popup.shown);
    // Every test gets its own call, in list order.
    EXPECT_EQ(e->medal_calls, (std::vector<std::pair<std::size_t, std::int32_t>>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(s->changed);
    ASSERT_NE(row("A"), nullptr);
    // Taking a medal away keeps the driven time: 31'000 ms still shows as 0'31.000.
    EXPECT_EQ(row("A")->value, "No medal, 0'31.000");
    EXPECT_EQ(row("B")->value, "No medal");
    EXPECT_EQ(row("C")->value, "No medal, 0'45.000");
}

TEST_F(ForelapPagesTest, TestRowsShowTimesMedalLimitsAndChangeOneMedal) {
    // 83'456 ms is 1 minute and 23.456 seconds, shown as 1'23.456. The second test's bronze limit
    // of 0 drops out of its hint, and the third's kNoTime gold limit shows as dashes.
    fill = {licence_test("With time", 3, 83'456, 30'000, 40'000, 50'000),
            licence_test("No time", 1, kNoTime, 30'000, 40'000, 0),
            licence_test("No limit time", 0, kNoTime, kNoTime, 0, 0)};
    open("Licenses");
    const Row* timed = row("With time");
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->kind, RowKind::choice);
    EXPECT_EQ(timed->value, "Gold, 1'23.456");
    EXPECT_TRUE(timed->marked);
    EXPECT_EQ(timed->hint, "Gold 0'30.000, Silver 0'40.000, Bronze 0'50.000");
    const Row* plain = row("No time");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->value, "Bronze");
    EXPECT_FALSE(plain->marked);
    EXPECT_EQ(plain->hint, "Gold 0'30.000, Silver 0'40.000");
    EXPECT_EQ(row("No limit time")->hint, "Gold --'--.---");
    EXPECT_EQ(row("No limit time")->value, "No medal");

    select("No time");
    press(PadButton::Right);
    frame();
    // Right steps the medal number up by one, from bronze 1 to silver 2, and touches that one test
    // alone.
    EXPECT_EQ(e->medal_calls, (std::vector<std::pair<std::size_t, std::int32_t>>{{1, 2}}));
    EXPECT_EQ(row("No time")->value, "Silver");
    EXPECT_TRUE(s->changed);
    select("With time");
    press(PadButton::Right); // wraps from gold
    frame();
    EXPECT_EQ(row("With time")->value, "No medal, 1'23.456");
}

TEST_F(ForelapPagesTest, NoTestsStillMarksEveryTestChanged) {
    open("Licenses");
    ASSERT_EQ(s->rows.size(), 1u);
    select("Every test");
    press(PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    // The popup opens on its first item, so a second Cross chooses it. With no tests no call
    // reaches the engine, but the choice still marks the save as changed.
    press(PadButton::Cross);
    frame();
    EXPECT_TRUE(e->medal_calls.empty());
    EXPECT_TRUE(s->changed);
}

} // namespace
} // namespace kelv
