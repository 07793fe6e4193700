// The save editor's Licenses, Events, Missions, Prizes, Records and Arcade tabs, driven
// through the screen's input on a windowless App over a fake engine whose lists the tests
// set and whose operations keep plain per-unit results.

#include "game/screens/save_editor/save_editor_pages.h"
#include "game/screens/save_editor/save_editor_screen.h"

#include "game/save/game_save.h"
#include "game/session/game_state.h"
#include "tests/support/fake_career.h"
#include "tests/support/game_saves.h"
#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
using Editor = menu::SaveEditor;
using Medal = Editor::Medal;
using test::FakeCareer;

// The fixture gives this code both to the GameSave that writes the test save and to the editor's
// setup, so the editor looks for the same product the save was written under.
const std::string kCode = "BASLUS-20001";
// As milliseconds this is 5999'59.999, and it stands for "no time". Only this exact value prints
// as dashes; one less prints as an ordinary time.
constexpr std::uint32_t kNoTime = 359'999'999;
constexpr std::uint32_t kRed = 0xff505af0;

// Takes the limits gold first, the reverse of the order they are stored in. A limit of 0 means the
// test has no such medal, which is how the tests build a gold-only test or one without limits.
Editor::LicenseTest license_test(const std::string& code, std::uint32_t gold, std::uint32_t silver,
                                 std::uint32_t bronze, std::int32_t record = 0) {
    Editor::LicenseTest t;
    t.code = code;
    t.name = "Test " + code;
    t.record_unit = record;
    // Slot 0 belongs to no medal, then come bronze, silver and gold. Swapping two of them would
    // still compile but would change the hints and the medal a time earns.
    t.times = {0, bronze, silver, gold};
    return t;
}

// Builds an event whose races are told apart by their unit, the key the tests use in the fake's
// places and points. With code "ev1" and units 1, 2, 3 the races get the codes ev10, ev11, ev12
// and the names Course 1 to Course 3. A unit of -1 makes a race without a status index.
Editor::Event event(const std::string& code, std::vector<std::int32_t> units, bool championship = false,
                    std::int32_t series = -1, const std::string& prize = "") {
    Editor::Event e;
    e.code = code;
    e.name = "Event " + code;
    e.championship = championship;
    // The championship's own result has a unit apart from those of its races; -1 means there is
    // none.
    e.unit = series;
    e.prize_car = prize;
    for (std::size_t i = 0; i < units.size(); ++i)
        e.races.push_back({code + std::to_string(i), "Course " + std::to_string(units[i]), units[i]});
    return e;
}

// A speed record keeps the bits of a float in its integer field, so the value has to be bit-cast;
// a numeric conversion would store 25 instead of the pattern for 25.0f. The speed is in metres per
// second.
Editor::CourseRecord::Entry speed_entry(float mps, const std::string& car = "A car") {
    return {static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(mps)), car, ""};
}

// Fixture shared by the tests that need a screen. A test or derived class sets fill, then calls
// open(), which writes a save, builds the editor over a FakeCareer and turns to one tab. After
// that the test presses pad buttons through h, reads the resulting rows from s, and reads or
// changes the engine's results through e.
class PagesTest : public ::testing::Test {
protected:
    ScreenHarness h;
    std::unique_ptr<test::SaveDb> db = test::save_db(4, 2);
    // Points into the engine that the editor owns. It is null until the editor has called the
    // factory set up in open().
    FakeCareer* e = nullptr;
    // Runs on the new fake before the editor receives it, so it must be assigned before open(); a
    // later assignment has no effect on the engine already made.
    std::function<void(FakeCareer&)> fill;
    // Not owned: the screen itself is handed over to the harness.
    SaveEditorScreen* s = nullptr;

    void SetUp() override { ASSERT_TRUE(h.up()); }

    // Writes a save, opens the screen with the program's own pages over the fake, opens the
    // save and turns to the tab.
    void open(const std::string& tab) {
        // The save must exist before the screen opens, because the Cross press below picks it from
        // what the editor finds there.
        save::GameSave g((h.data_dir() / "memorycard").string(), db->codes, {}, kCode);
        menu::GameState saved;
        saved.username = "Driver";
        for (std::size_t i = 0; i < 3; ++i) {
            menu::GarageEntry entry;
            entry.used = 1;
            // Gives the labels cars[0], cars[1], cars[0]: three garage entries with two distinct
            // codes. The Arcade test relies on the duplicate when it keeps only the garage's cars.
            entry.label = db->cars[i % 2];
            saved.garage.push_back(entry);
        }
        ASSERT_EQ(g.save_new(saved, "Driver"), save::Result::OK);
        SaveEditorSetup setup;
        setup.forelap = false;
        setup.product_code = kCode;
        setup.codes = db->codes;
        // The factory captures this, so the fixture has to outlive the call.
        setup.make_engine = [this](bool, menu::ReadFile, menu::RuntimeConfig) {
            auto fake = std::make_unique<FakeCareer>();
            // The raw pointer is taken before ownership passes to the editor with the return.
            e = fake.get();
            if (fill) fill(*fake);
            return fake;
        };
        ScreenPtr screen = make_save_editor(h.app(), "", std::move(setup));
        // Taken before the move on the next line leaves screen empty. The cast relies on
        // make_save_editor returning a SaveEditorScreen.
        s = static_cast<SaveEditorScreen*>(screen.get());
        h.open(std::move(screen));
        press(PadButton::Cross);
        // The fatal assertions are why this helper and the others that use them return void. The
        // status is printed because it carries the editor's message if the save did not open.
        ASSERT_TRUE(s->document) << s->status;
        // Steps right one tab per press until the name matches. The limit of eight ends the loop
        // for a misspelled name, and the title check below then reports it.
        for (int i = 0; i < 8 && s->tabs()[static_cast<std::size_t>(s->tab)] != tab; ++i) press(PadButton::R1);
        ASSERT_EQ(s->pages.back().title, tab);
    }
    void frame(ScreenHarness::Input input = {}) { h.frame(std::move(input)); }
    void press(PadButton b) { frame(ScreenHarness::press(b)); }
    // The nth row of that label.
    const Row* row(const std::string& label, int nth = 0) const {
        // The label is compared first, so nth counts down on matching rows only: nth 1 skips the
        // first match and returns the second. The pointer refers into s->rows and should not be
        // kept across a frame that may rebuild them.
        for (const Row& r : s->rows)
            if (r.label == label && nth-- == 0) return &r;
        return nullptr;
    }
    std::string value(const std::string& label) const {
        const Row* r = row(label);
        // A missing row gives a text no page shows, so a comparison fails with the label in its
        // message instead of dereferencing null.
        return r ? r->value : "(no row " + label + ")";
    }
    // Moves the cursor with the pad onto the row.
    void select(const std::string& label) {
        // Lets a pending rebuild happen first, so that the index found below belongs to the rows
        // the cursor will move over. This is why tests can set needs_rebuild and call on()
        // directly.
        frame();
        int at = -1;
        // Stops at the first row with the label; a later row of the same name cannot be reached
        // through select() or on().
        for (std::size_t i = 0; i < s->rows.size() && at < 0; ++i)
            if (s->rows[i].label == label) at = static_cast<int>(i);
        ASSERT_GE(at, 0) << label;
        // The direction is worked out anew before each press, and the guard ends the loop if the
        // cursor cannot reach the row.
        for (int guard = 0; guard < 200 && s->pages.back().cursor != at; ++guard)
            press(s->pages.back().cursor < at ? PadButton::Down : PadButton::Up);
        ASSERT_EQ(s->pages.back().cursor, at) << label;
    }
    // Selects the row and presses the button.
    void on(const std::string& label, PadButton b) {
        select(label);
        press(b);
        // One more frame after the press, so that values read next come from rows that show the
        // change.
        frame();
    }
    std::vector<std::string> buttons() const {
        std::vector<std::string> out;
        for (const auto& b : s->question_popup.buttons) out.push_back(b.first);
        return out;
    }
    // Chooses a button of the open question by moving down to it.
    void answer(int index) {
        // Counts from the first button, so it expects a question whose selection still stands at
        // 0: answer(2) presses Down twice and then Cross.
        ASSERT_TRUE(s->question_popup.shown);
        for (int i = 0; i < index; ++i) press(PadButton::Down);
        press(PadButton::Cross);
        frame();
    }
};

TEST(EditorPageTexts, TimesAndPlaces) {
    EXPECT_EQ(editor_time(83'456), "1'23.456");
    EXPECT_EQ(editor_time(0), "0'00.000");
    // Dashes replace the exact "no time" value only; the neighbour one millisecond below is
    // formatted normally.
    EXPECT_EQ(editor_time(kNoTime), "--'--.---");
    EXPECT_EQ(editor_time(kNoTime - 1), "5999'59.998");
    // The time is read as unsigned and minutes are not capped: 4,294,967,295 ms is 71,582 minutes
    // and 47,295 ms.
    EXPECT_EQ(editor_time(0xFFFFFFFFu), "71582'47.295");
    const std::vector<std::string> six{"Not run", "1st, gold", "2nd, silver", "3rd, bronze", "4th", "5th", "6th"};
    // Places count from zero, so 0 is first and 5 is sixth, while -1 is "Not run". All of these
    // share the six-entry list.
    for (const std::int32_t p : {-1, 0, 3, 5}) EXPECT_EQ(place_names(p), six) << p;
    std::vector<std::string> seven = six;
    seven.emplace_back("Run, no place");
    // Only a race that was run without a place adds a seventh entry, so the row can show that
    // state without offering it elsewhere.
    EXPECT_EQ(place_names(-2), seven);
}

TEST(EditorPageTexts, SpeedsTruncateInSinglePrecisionAndSaturate) {
    const std::pair<float, std::string> kmh{1.0f, "km/h"}, mph{0.62137097f, "mph"};
    Editor::CourseRecord r;
    r.larger_better = true;
    r.entries = {speed_entry(25.0f)};
    // 25 m/s times 3.6 is 90 km/h. In miles it is about 55.92, and the 55 below shows that the
    // fraction is cut off, not rounded.
    EXPECT_EQ(record_value(r, 0, kmh), "90 km/h");
    EXPECT_EQ(record_value(r, 0, mph), "55 mph");
    // An index past the last entry gives an empty text.
    EXPECT_EQ(record_value(r, 1, kmh), "");
    const float inf = std::numeric_limits<float>::infinity();
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so the function
    // has to settle these cases itself: NaN becomes 0, and anything too large or too small stops
    // at the integer's limits.
    EXPECT_EQ(speed_in_unit(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
    EXPECT_EQ(speed_in_unit(inf, 1.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(speed_in_unit(-inf, 1.0f), std::numeric_limits<std::int32_t>::min());
    // A finite speed can also be out of range; 1e30 stays far above the integer limit even after
    // the smaller mph factor.
    EXPECT_EQ(speed_in_unit(1e30f, 0.62137097f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(speed_in_unit(-1e30f, 1.0f), std::numeric_limits<std::int32_t>::min());
    r.entries = {speed_entry(std::numeric_limits<float>::quiet_NaN())};
    EXPECT_EQ(record_value(r, 0, kmh), "0 km/h");
    // Times of a time record, the empty one included.
    Editor::CourseRecord t;
    // larger_better is left unset, so these entries are read as times. The stored integer is
    // signed but treated as unsigned: -1 prints like 0xFFFFFFFF.
    t.entries = {{0, "", ""}, {static_cast<std::int32_t>(kNoTime), "", ""}, {-1, "", ""}};
    EXPECT_EQ(record_value(t, 0, kmh), "0'00.000");
    EXPECT_EQ(record_value(t, 1, kmh), "--'--.---");
    EXPECT_EQ(record_value(t, 2, kmh), "71582'47.295");
}

// Speeds a few single-precision steps around whole km/h and mph values, against python3's
// struct: each of the two products rounded to single precision, then truncated.
TEST(EditorPageTexts, SpeedsAgreeWithPython) {
    std::vector<float> speeds;
    // Dividing a whole number by 3.6, or by 3.6 times the mile factor, gives the speed that
    // converts back to roughly that whole number. That is where truncation can tip either way, so
    // an error in the last bit shows as a difference of one. The loops give 58 x 2 x 7 = 812
    // speeds.
    for (int whole = 1; whole <= 400; whole += 7)
        for (const double per : {3.6, 3.6 * 0.62137097})
            for (int step = -3; step <= 3; ++step) {
                float f = static_cast<float>(whole / per);
                // Moves the float by single representable steps, down for a negative step and up
                // for a positive one; step 0 leaves it as it is.
                for (int k = 0; k < std::abs(step); ++k) f = std::nextafter(f, step < 0 ? 0.0f : 1e9f);
                speeds.push_back(f);
            }
    std::ostringstream script;
    // Python computes in double precision, so f() packs a value to four bytes and back to round it
    // to single. The exact product of two singles fits in a double, so rounding it once gives the
    // same result as a single-precision multiplication.
    script << "import struct,math\n"
              "f=lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
              "for bits in [";
    // Speeds are passed as bit patterns, so no decimal text can alter them on the way.
    for (const float v : speeds) script << std::bit_cast<std::uint32_t>(v) << ",";
    script << "]:\n"
              "  v=struct.unpack('<f', struct.pack('<I', bits))[0]\n"
              "  k=f(v*f(3.6))\n"
              "  print(math.trunc(k), math.trunc(f(k*f(0.62137097))))\n";
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "kelv_speeds.py";
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        // The file is closed before Python starts, so the buffered script is on disk when it is
        // read.
        std::fputs(script.str().c_str(), out);
        std::fclose(out);
    }
    // The quotes keep a temporary path with spaces as one shell argument.
    std::FILE* p = popen(("python3 '" + file.string() + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::size_t checked = 0;
    long long kmh = 0, mph = 0;
    for (const float v : speeds) {
        // The script prints one line of two integers per speed, in the order of the list. A
        // missing line stops the test and names the index of the speed it belonged to.
        ASSERT_EQ(std::fscanf(p, "%lld %lld", &kmh, &mph), 2) << checked;
        EXPECT_EQ(speed_in_unit(v, 1.0f), kmh) << v;
        EXPECT_EQ(speed_in_unit(v, 0.62137097f), mph) << v;
        ++checked;
    }
    pclose(p);
    std::filesystem::remove(file);
    EXPECT_EQ(checked, speeds.size());
}

// Opens the Licenses tab over three licences chosen for their edges: one whose tests have a gold
// limit only, all three limits and none at all; the coffee break; and one without tests.
class LicensesTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        fill = [](FakeCareer& f) {
            Editor::License a{"l0b", "B license", {}};
            a.tests.push_back(license_test("l0b0001", 62'000, 0, 0));
            a.tests.push_back(license_test("l0b0002", 62'000, 65'000, 70'000));
            a.tests.push_back(license_test("l0b0003", 0, 0, 0, -1));
            Editor::License coffee{"l0c", "Coffee break", {license_test("l0c0001", 30'000, 35'000, 40'000)}};
            Editor::License empty{"l0a", "A license", {}};
            f.license_list = {a, coffee, empty};
            // The coffee break is listed as held on purpose, so that the tab test can show the
            // page ignoring it.
            f.held = {"l0b", "l0c"};
        };
        open("Licenses");
    }
};

TEST_F(LicensesTest, TheTabCountsMedalsAndMarksHeldLicences) {
    e->medals = {{"l0b0001", Medal::gold}, {"l0b0002", Medal::bronze}, {"l0c0001", Medal::gold}};
    // The page shows rows built earlier, so a change made directly in the engine stays unseen
    // until a rebuild is asked for and a frame has run.
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("B license"), "1 gold, 0 silver, 1 bronze");
    EXPECT_TRUE(row("B license")->marked);
    EXPECT_EQ(row("B license")->hint, "The license is held.");
    EXPECT_EQ(value("A license"), "0 gold, 0 silver, 0 bronze");
    EXPECT_FALSE(row("A license")->marked);
    EXPECT_EQ(row("A license")->hint, "The license is not held yet.");
    // The coffee break is never held, whatever the engine says.
    EXPECT_EQ(row("Coffee break")->hint, "");
    EXPECT_FALSE(row("Coffee break")->marked);
    on("Coffee break", PadButton::Cross);
    EXPECT_EQ(s->pages.back().title, "Coffee break");
    EXPECT_EQ(value("Coffee break"), "");
    EXPECT_TRUE(row("1. Test l0c0001")->marked);
    press(PadButton::Triangle);
    on("A license", PadButton::Cross);
    EXPECT_EQ(value("A license"), "Not held"); // a licence without tests: its heading and "Every test"
    EXPECT_EQ(s->rows.size(), 2u);
}

TEST_F(LicensesTest, BulkMedalsGiveEveryTestAMedalItCanHold) {
    on("Every license, every test", PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    EXPECT_EQ(s->choice_popup.title, "Every test of every license");
    // The entries run Gold, Silver, Bronze, none, the opposite way to a test row's own values. Two
    // Downs therefore choose bronze, one chooses silver and three choose none.
    ASSERT_EQ(s->choice_popup.items.size(), 4u);
    EXPECT_EQ(s->choice_popup.items[2].label, "Bronze");
    EXPECT_EQ(s->choice_popup.selected, 0);
    press(PadButton::Down);
    press(PadButton::Down);
    press(PadButton::Cross);
    EXPECT_EQ(e->medals["l0b0001"], Medal::gold); // only a gold limit
    EXPECT_EQ(e->medals["l0b0002"], Medal::bronze);
    EXPECT_EQ(e->medals["l0b0003"], Medal::gold); // no limits at all
    EXPECT_EQ(e->medals["l0c0001"], Medal::bronze);
    EXPECT_TRUE(s->changed);
    frame();
    // The two tests that cannot hold bronze were given gold and the full one bronze, which makes
    // 2, 0 and 1.
    EXPECT_EQ(value("B license"), "2 gold, 0 silver, 1 bronze");

    // One licence: silver, and none.
    on("B license", PadButton::Cross);
    on("Every test", PadButton::Cross);
    EXPECT_EQ(s->choice_popup.title, "Every test: B license");
    press(PadButton::Down);
    press(PadButton::Cross);
    // Silver is asked for, but this test has no silver limit and gets gold again.
    EXPECT_EQ(e->medals["l0b0001"], Medal::gold);
    EXPECT_EQ(e->medals["l0b0002"], Medal::silver);
    EXPECT_EQ(e->medals["l0c0001"], Medal::bronze); // another licence
    on("Every test", PadButton::Cross);
    for (int i = 0; i < 3; ++i) press(PadButton::Down);
    press(PadButton::Cross);
    // Taking medals away needs no limits, so it reaches each test of the licence, the one without
    // limits included.
    EXPECT_EQ(e->medals["l0b0001"], Medal::none);
    EXPECT_EQ(e->medals["l0b0003"], Medal::none);
}

TEST_F(LicensesTest, TestRowsOfferTheirMedalsAndTheBestTimePopup) {
    on("B license", PadButton::Cross);
    const std::string gold_only = "1. Test l0b0001", full = "2. Test l0b0002", bare = "3. Test l0b0003";
    // Limits are milliseconds, so 62'000 reads 1'02.000. A limit of 0 is left out of the hint, and
    // a test without limits has an empty one.
    EXPECT_EQ(row(full)->hint, "Gold 1'02.000, Silver 1'05.000, Bronze 1'10.000.");
    EXPECT_EQ(row(gold_only)->hint, "Gold 1'02.000.");
    EXPECT_EQ(row(bare)->hint, "");
    EXPECT_EQ(value(gold_only), "No medal");
    // Only a gold limit: two entries, and Cross steps like Right.
    on(gold_only, PadButton::Right);
    EXPECT_EQ(e->medals["l0b0001"], Medal::gold);
    EXPECT_TRUE(row(gold_only)->marked);
    // The row has just "No medal" and "Gold", so a second Right wraps round to the start.
    on(gold_only, PadButton::Right);
    EXPECT_EQ(e->medals["l0b0001"], Medal::none);
    on(gold_only, PadButton::Cross);
    EXPECT_FALSE(s->number_popup.shown);
    EXPECT_EQ(e->medals["l0b0001"], Medal::gold);
    EXPECT_EQ(value(gold_only), "Gold");
    // A medal the entries lack starts the row at "No medal".
    e->medals["l0b0001"] = Medal::silver;
    s->needs_rebuild = true;
    on(gold_only, PadButton::Right);
    EXPECT_EQ(e->medals["l0b0001"], Medal::gold);

    // No time yet: entries without one, and the popup opens on the bronze limit.
    EXPECT_EQ(value(full), "No medal");
    // Left from the first entry wraps to the last, which is gold when all three limits exist.
    on(full, PadButton::Left);
    EXPECT_EQ(e->medals["l0b0002"], Medal::gold);
    on(full, PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    EXPECT_EQ(s->number_popup.title, "Best time");
    EXPECT_TRUE(s->number_popup.time);
    // Holding a medal does not imply a time: gold was just given by the row, yet the popup starts
    // at the bronze limit of 70'000.
    EXPECT_EQ(s->number_popup.value, 70'000);
    EXPECT_EQ(s->number_popup.min, 1'000);
    EXPECT_EQ(s->number_popup.max, 70'000);
    // Slower than silver gives bronze; faster than gold gives gold.
    s->number_popup.typed = "106000";
    s->number_popup.finish();
    EXPECT_EQ(e->best["l0b0002"], 66'000u);
    EXPECT_EQ(e->medals["l0b0002"], Medal::bronze);
    frame();
    EXPECT_EQ(value(full), "Bronze, 1'06.000");
    on(full, PadButton::Cross);
    EXPECT_EQ(s->number_popup.value, 66'000); // the best time now
    // 1'01.234 is 61'234 ms, under the gold limit of 62'000.
    s->number_popup.typed = "101234";
    s->number_popup.finish();
    EXPECT_EQ(e->medals["l0b0002"], Medal::gold);
    frame();
    EXPECT_EQ(value(full), "Gold, 1'01.234");
    EXPECT_TRUE(row(full)->marked);
    // The popup hands back nothing below 1.000 s nor above the bronze limit.
    on(full, PadButton::Cross);
    // Five digits short of a second: 0'00.005 is raised to the lower end of 1'000 ms.
    s->number_popup.typed = "5";
    s->number_popup.finish();
    EXPECT_EQ(e->best["l0b0002"], 1'000u);
    on(full, PadButton::Cross);
    s->number_popup.typed = "9999999";
    s->number_popup.finish();
    EXPECT_EQ(e->best["l0b0002"], 70'000u);
    // The oversized entry was cut to 70'000, and a time equal to the bronze limit still earns
    // bronze.
    EXPECT_EQ(e->medals["l0b0002"], Medal::bronze);
}

TEST_F(PagesTest, ABronzeLimitUnderASecondGivesAOnePointRange) {
    fill = [](FakeCareer& f) {
        // The bronze limit of 800 ms lies below the popup's usual minimum of 1'000, which would
        // put the upper end under the lower one. Both ends become 1'000 instead.
        f.license_list = {{"l0b", "B", {license_test("l0b0001", 300, 500, 800)}}};
    };
    open("Licenses");
    on("B", PadButton::Cross);
    on("1. Test l0b0001", PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    EXPECT_EQ(s->number_popup.min, 1'000);
    EXPECT_EQ(s->number_popup.max, 1'000);
    // Reset so that the check after finish() sees only what that call did.
    s->changed = false;
    s->number_popup.finish(); // the engine refuses a time above the bronze limit
    EXPECT_FALSE(s->changed);
    EXPECT_FALSE(e->best.contains("l0b0001"));
}

// Opens the Events tab over groups that cover an ordinary event, one with a prize car, a
// championship, an event without races, a race without a status index and a group with no events.
class EventsTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        fill = [](FakeCareer& f) {
            f.cars = {{"car_p", "Prize Coupe", "Maker", "maker", 2000, 1}};
            Editor::Hall beginner{"Beginner hall", {event("ev1", {1, 2, 3}), event("ev2", {4}, false, -1, "car_p")}};
            // The championship's races use units 10 and 11 and its own result uses 12, so the
            // tests can tell apart what winning or clearing touches.
            Editor::Hall pro{"Pro hall", {event("champ", {10, 11}, true, 12, "car_p"), event("norace", {})}};
            Editor::Event loose = event("loose", {20, -1});
            Editor::Hall empty{"Empty hall", {}};
            f.halls = {beginner, pro, {"Odd hall", {loose}}, empty};
        };
        open("Events");
    }
};

TEST_F(EventsTest, StatesCountsAndMarks) {
    EXPECT_EQ(value("Beginner hall"), "0 of 2 won");
    EXPECT_FALSE(row("Beginner hall")->marked);
    EXPECT_EQ(value("Empty hall"), "0 of 0 won");
    on("Beginner hall", PadButton::Cross);
    EXPECT_EQ(value("Event ev1"), "Not run");
    EXPECT_EQ(row("Event ev1")->hint, "3 races.");
    EXPECT_EQ(row("Event ev2")->hint, "1 race. Prize car: Prize Coupe.");
    EXPECT_EQ(row("Event ev2")->picture, "car_p");
    // Maps a race's unit to its zero-based place. Unit 2 came fourth and unit 3 has no result, so
    // only one of the three races counts as won.
    e->places = {{1, 0}, {2, 3}};
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("Event ev1"), "1 of 3 races won");
    e->places = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("Event ev1"), "Won");
    EXPECT_TRUE(row("Event ev1")->marked);
    press(PadButton::Triangle);
    frame();
    EXPECT_EQ(value("Beginner hall"), "2 of 2 won");
    EXPECT_TRUE(row("Beginner hall")->marked);
    // Clearing one event takes the mark off.
    on("Beginner hall", PadButton::Cross);
    on("Event ev1", PadButton::Cross);
    EXPECT_EQ(row("Clear this event")->hint, "Every race of it.");
    on("Clear this event", PadButton::Cross);
    EXPECT_EQ(e->place(1), -1);
    EXPECT_TRUE(row("Win this event") != nullptr);
    // Clearing stayed on the event's page, so it takes two steps back, through the group, to reach
    // the tab.
    press(PadButton::Triangle);
    press(PadButton::Triangle);
    frame();
    // Only the units of ev1 were cleared; ev2 still has its win in unit 4.
    EXPECT_EQ(value("Beginner hall"), "1 of 2 won");
    EXPECT_FALSE(row("Beginner hall")->marked);
}

TEST_F(EventsTest, RacesPlacesAndPoints) {
    // Unit 1 was run without a place and unit 2 was won; unit 3 is left out and reads as not run.
    e->places = {{1, -2}, {2, 0}};
    e->points = {{2, 230}};
    on("Beginner hall", PadButton::Cross);
    on("Event ev1", PadButton::Cross);
    EXPECT_EQ(value("1. Course 1"), "Run, no place");
    EXPECT_EQ(value("2. Course 2"), "1st, gold");
    EXPECT_TRUE(row("2. Course 2")->marked);
    EXPECT_EQ(value("3. Course 3"), "Not run");
    // Each race has two rows: the numbered label holds its place and the plain course name its
    // points.
    EXPECT_EQ(value("Course 2"), "230 pts");
    EXPECT_FALSE(row("Course 3")->enabled); // no result: its points cannot change
    EXPECT_TRUE(row("Course 1")->enabled);
    // Beyond sixth stays until another place is chosen.
    on("1. Course 1", PadButton::Left);
    EXPECT_EQ(e->place(1), 5);
    EXPECT_EQ(value("1. Course 1"), "6th");
    // "Run, no place" has left the list once sixth is chosen, so Right from sixth wraps straight
    // to "Not run".
    on("1. Course 1", PadButton::Right);
    EXPECT_EQ(e->place(1), -1);
    on("1. Course 1", PadButton::Right);
    EXPECT_EQ(value("1. Course 1"), "1st, gold");
    // Points above 200 keep their value as the upper end.
    on("Course 2", PadButton::Right);
    // The upper end is 200 or the current points, whichever is more. At 230 Right has nowhere to
    // go, and Left takes off 10.
    EXPECT_EQ(e->points[2], 230);
    on("Course 2", PadButton::Left);
    EXPECT_EQ(e->points[2], 220);
    EXPECT_EQ(value("Course 2"), "220 pts");
    on("Course 2", PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    // The upper end follows the value down: after the step to 220 the earlier 230 can no longer be
    // entered.
    EXPECT_EQ(s->number_popup.max, 220);
    s->number_popup.typed = "150";
    s->number_popup.finish();
    EXPECT_EQ(e->points[2], 150);
    // A press on the disabled row changes nothing.
    s->changed = false;
    on("Course 3", PadButton::Right);
    EXPECT_FALSE(e->points.contains(3));
    EXPECT_FALSE(s->changed);
}

TEST_F(EventsTest, ChampionshipsAndPrizeCars) {
    on("Pro hall", PadButton::Cross);
    EXPECT_EQ(row("Event champ")->hint, "A championship of 2 races. Prize car: Prize Coupe.");
    EXPECT_EQ(value("Event norace"), "Won"); // an event without races counts as won
    on("Event champ", PadButton::Cross);
    EXPECT_EQ(row("Win this event")->hint, "Every race of it and the championship.");
    EXPECT_EQ(std::string(row("Win this event")->verb), "choose");
    EXPECT_TRUE(row("Races (the best place in each)") != nullptr);
    EXPECT_EQ(value("The championship"), "Not won");
    // Not won: the prize row cannot change.
    const std::string prize = "Prize car: Prize Coupe";
    EXPECT_FALSE(row(prize)->enabled);
    on(prize, PadButton::Right);
    EXPECT_FALSE(e->waiting.contains("champ"));
    on("Win this event", PadButton::Cross);
    // Winning the event sets its races and the championship's unit 12 together, which is also what
    // enables the prize row.
    EXPECT_EQ(e->place(10), 0);
    EXPECT_EQ(e->place(12), 0);
    EXPECT_EQ(value("The championship"), "Won");
    EXPECT_TRUE(row(prize)->enabled);
    on(prize, PadButton::Right);
    // A waiting prize is kept under the event's code, not under the car's.
    EXPECT_TRUE(e->waiting.contains("champ"));
    EXPECT_EQ(value(prize), "Waiting");
    // "Not won" clears the championship's own result only.
    e->points[12] = 40;
    on("The championship", PadButton::Left);
    EXPECT_EQ(e->place(12), -1);
    EXPECT_EQ(e->place(10), 0);
    EXPECT_EQ(e->place(11), 0);
    // The second row with this label; on() reaches the first one, which holds the result.
    EXPECT_FALSE(row("The championship", 1)->enabled); // the series' points row
    on("The championship", PadButton::Right);
    EXPECT_EQ(e->place(12), 0);
}

TEST_F(EventsTest, TheQuestionsWinAndClearEverything) {
    on("Every event", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Every race of every event");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Win every race", "Clear every result", "Leave them"}));
    EXPECT_EQ(s->question_popup.selected, 0);
    // The last button must leave both the results and the changed flag alone.
    answer(2);
    EXPECT_TRUE(e->places.empty());
    EXPECT_FALSE(s->changed);
    on("Every event", PadButton::Cross);
    answer(0);
    for (const std::int32_t unit : {1, 2, 3, 4, 10, 11, 12, 20}) EXPECT_EQ(e->place(unit), 0) << unit;
    EXPECT_TRUE(s->changed);
    // The loose event has races 20 and -1. Winning everything sets 20, but the other has nowhere
    // to keep a result, so the event stays unwon.
    EXPECT_EQ(value("Odd hall"), "0 of 1 won"); // a race without a status index is never won
    on("Beginner hall", PadButton::Cross);
    on("Every event here", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Beginner hall");
    answer(1);
    EXPECT_EQ(e->place(1), -1);
    // The question asked inside a group clears that group's events only.
    EXPECT_EQ(e->place(10), 0); // another group
    on("Event ev1", PadButton::Cross);
    EXPECT_EQ(value("Win this event"), "Not run");
}

TEST_F(PagesTest, ARefusingEngineShowsItsTextInRed) {
    fill = [](FakeCareer& f) { f.refuse = "The event lists could not be read."; };
    open("Events");
    EXPECT_EQ(s->status, "The event lists could not be read.");
    EXPECT_EQ(h.drawn_text("The event lists could not be read.").color, kRed);
    EXPECT_TRUE(row("Every event") != nullptr); // the rows made before the refusal
    // The tab can still be left after the refusal, and the next one opens as usual.
    press(PadButton::R1);
    EXPECT_EQ(s->pages.back().title, "Missions");
}

TEST_F(PagesTest, MissionsPlacesAndPoints) {
    fill = [](FakeCareer& f) {
        // The last field is the mission's status unit; -1 on the third means it has none.
        f.mission_list = {{"l0m0001", "Overtake", "Course A", 30}, {"l0m0002", "Defend", "Course B", 31},
                          {"l0m0003", "Broken", "Course C", -1}};
    };
    open("Missions");
    EXPECT_EQ(row("1. Overtake")->hint, "Course A. A-vex points: 0.");
    on("Every mission", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Every driving mission");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"First in every mission", "Clear every result", "Leave them"}));
    // Sets the missions that have a unit to place 0, which is first.
    answer(0);
    EXPECT_EQ(e->place(30), 0);
    EXPECT_EQ(e->place(31), 0);
    EXPECT_TRUE(row("1. Overtake")->marked);
    on("Every mission", PadButton::Cross);
    answer(1);
    EXPECT_EQ(e->place(30), -1);
    // Without a result Cross does nothing; with one it opens the points.
    s->changed = false;
    on("2. Defend", PadButton::Cross);
    EXPECT_FALSE(s->number_popup.shown);
    EXPECT_EQ(e->place(31), -1);
    EXPECT_FALSE(s->changed);
    // Left from "Not run" wraps to sixth. That counts as a result, so Cross now opens the points.
    on("2. Defend", PadButton::Left);
    EXPECT_EQ(e->place(31), 5);
    on("2. Defend", PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    EXPECT_EQ(s->number_popup.title, "A-vex points");
    EXPECT_FALSE(s->number_popup.time);
    EXPECT_EQ(s->number_popup.max, 200);
    s->number_popup.typed = "120";
    s->number_popup.finish();
    EXPECT_EQ(e->points[31], 120);
    frame();
    EXPECT_EQ(row("2. Defend")->hint, "Course B. A-vex points: 120.");
    // Beyond sixth, and a mission without a status index.
    e->places[31] = -2;
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("2. Defend"), "Run, no place");
    // Without a status index there is no result to attach points to, so Cross opens nothing.
    on("3. Broken", PadButton::Cross);
    EXPECT_FALSE(s->number_popup.shown);
}

// Opens the Prizes tab over two events that give the same car, one event without a prize, and two
// presents. The shared car shows that waiting prizes are counted per event, not per car.
class PrizesTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        fill = [](FakeCareer& f) {
            f.cars = {{"car_p", "Prize Coupe", "M", "m", 2000, 1}, {"car_q", "Gift Roadster", "M", "m", 2001, 1}};
            f.halls = {{"Hall", {event("a", {1}, false, -1, "car_p"), event("b", {2}, false, -1, "car_p"),
                                 event("c", {3})}}};
            // The leading number is what the fake's earned and given sets hold; the tests below
            // use present 4.
            f.present_list = {{4, "B license, gold in every test", "Gift Roadster", "car_q", "all_gold", "l0b", 0, false},
                              {5, "A license", "Other", "car_p", "license", "l0a", 0, false}};
        };
        open("Prizes");
    }
};

TEST_F(PrizesTest, NothingWaitingAndPresents) {
    const std::string receive = "Receive the prize cars earned", again = "Prize cars of the events won";
    EXPECT_EQ(value(receive), "none waiting");
    EXPECT_FALSE(row(receive)->enabled);
    EXPECT_EQ(std::string(row(receive)->verb), "receive them");
    // Both numbers count events with a prize car, and the second counts only the won ones, so
    // nothing won gives 0 of 0.
    EXPECT_EQ(value(again), "0 of 0 waiting");
    EXPECT_FALSE(row(again)->enabled);
    EXPECT_EQ(value("Gift Roadster"), "Not given yet");
    EXPECT_EQ(row("Gift Roadster")->hint, "For: B license, gold in every test.");
    EXPECT_EQ(row("Gift Roadster")->picture, "car_q");
    // Earning present 4 is enough to make one car ready to receive, with no event won.
    e->earned = {4};
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("Gift Roadster"), "Earned, waiting");
    EXPECT_TRUE(row("Gift Roadster")->marked);
    EXPECT_EQ(value(receive), "1 car");
    on("Gift Roadster", PadButton::Right);
    EXPECT_TRUE(e->given.contains(4));
    EXPECT_EQ(value("Gift Roadster"), "Given");
    EXPECT_FALSE(row("Gift Roadster")->marked);
    // The row toggles: the same press that marked the present as given takes it back.
    on("Gift Roadster", PadButton::Right);
    EXPECT_FALSE(e->given.contains(4));
}

TEST_F(PrizesTest, ReceivingWithAFullGarageAndWaitingAgain) {
    // Both events with a prize are won, but only the first one's car waits, so the row can still
    // add the second.
    e->places = {{1, 0}, {2, 0}};
    e->waiting = {"a"};
    s->needs_rebuild = true;
    frame();
    const std::string again = "Prize cars of the events won";
    EXPECT_EQ(value(again), "1 of 2 waiting");
    EXPECT_TRUE(row(again)->enabled);
    on(again, PadButton::Cross);
    EXPECT_EQ(e->waiting, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(value(again), "2 of 2 waiting");
    EXPECT_FALSE(row(again)->enabled); // every won event's prize already waits
    e->earned = {4};
    e->garage_room = 2;
    s->needs_rebuild = true;
    frame();
    // Two event prizes and one earned present make three cars. With garage_room at 2, receiving
    // them leaves one without a place.
    EXPECT_EQ(value("Receive the prize cars earned"), "3 cars");
    on("Receive the prize cars earned", PadButton::Cross);
    EXPECT_EQ(s->status, "2 prize cars received. The garage is full: the rest could not be kept.");
    EXPECT_FALSE(s->status_is_error);
    EXPECT_TRUE(s->changed);
    // The car that did not fit is not kept waiting, so the count drops to none and not to one.
    EXPECT_EQ(value("Receive the prize cars earned"), "none waiting");
    EXPECT_EQ(value(again), "0 of 2 waiting");
}

class RecordsTest : public PagesTest {
protected:
    // Called from fill by the test that wants records and not from a SetUp, because the other test
    // needs a save without times.
    void add(FakeCareer& f) {
        Editor::CourseRecord lap;
        lap.name = "Course A";
        lap.unit_offset = 0;
        lap.entries = {{83'456, "", "2025-04-02"}};
        Editor::CourseRecord many;
        many.name = "Course B";
        many.unit_offset = 560;
        // Twelve entries, more than the ten the engine keeps, with times from 60'000 to 60'011 ms
        // so that each can be recognised after a deletion.
        for (int i = 0; i < 12; ++i) many.entries.push_back({60'000 + i, "Car " + std::to_string(i), ""});
        Editor::CourseRecord speed;
        speed.name = "Machine test: top speed";
        speed.machine_test = true;
        speed.larger_better = true;
        // Course A has offset 0 as well; machine_test is what separates the two.
        speed.unit_offset = 0; // the same offset in the other table
        speed.entries = {speed_entry(25.0f), speed_entry(std::numeric_limits<float>::infinity()),
                         speed_entry(std::numeric_limits<float>::quiet_NaN())};
        Editor::CourseRecord none;
        // A record without entries must get no row in the tab.
        none.name = "Course C";
        none.unit_offset = 1120;
        f.records = {lap, many, none, speed};
    }
};

TEST_F(RecordsTest, ASaveWithoutTimes) {
    open("Records");
    ASSERT_EQ(s->rows.size(), 1u);
    EXPECT_EQ(s->rows[0].label, "No times are kept yet");
    EXPECT_EQ(s->rows[0].kind, RowKind::info);
}

TEST_F(RecordsTest, RecordsEntriesAndDeleting) {
    fill = [this](FakeCareer& f) { add(f); };
    open("Records");
    EXPECT_EQ(value("Course A"), "1'23.456");
    EXPECT_EQ(row("Course A")->hint, "1 time kept.");
    EXPECT_EQ(row("Course B")->hint, "12 times kept.");
    EXPECT_EQ(row("Course C"), nullptr);
    EXPECT_EQ(value("Machine test: top speed"), "90 km/h");
    // The unit is an option in the game state and is read when the rows are built, so the same
    // stored speed turns from 90 km/h into 55 mph after a rebuild.
    e->state.options.insert_or_assign("unit_velocity", std::string("MPH"));
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("Machine test: top speed"), "55 mph");
    on("Machine test: top speed", PadButton::Cross);
    EXPECT_EQ(value("1. A car"), "55 mph");
    // The infinite speed stops at the largest integer, and the NaN in the next row reads 0.
    EXPECT_EQ(s->rows[1].value, std::to_string(std::numeric_limits<std::int32_t>::max()) + " mph");
    EXPECT_EQ(s->rows[2].value, "0 mph");
    press(PadButton::Triangle);

    // The only entry of Course A, without a car name.
    on("Course A", PadButton::Cross);
    EXPECT_EQ(row("1. -")->hint, "Set on 2025-04-02.");
    EXPECT_EQ(std::string(row("1. -")->verb), "delete it");
    on("1. -", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Delete this time?");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Delete it", "Keep it"}));
    answer(1);
    EXPECT_EQ(e->records[0].entries.size(), 1u);
    on("1. -", PadButton::Cross);
    answer(0);
    EXPECT_TRUE(e->records[0].entries.empty());
    ASSERT_EQ(s->rows.size(), 1u);
    // Deleting the last entry keeps the record's page open with a single information row; the
    // record leaves the tab's list once the page is closed.
    EXPECT_EQ(s->rows[0].label, "No times are kept");
    press(PadButton::Triangle);
    frame();
    EXPECT_EQ(row("Course A"), nullptr);
    EXPECT_EQ(row("Machine test: top speed") != nullptr, true);

    // More than ten entries are listed; the question's entry number is of the page's copy.
    on("Course B", PadButton::Cross);
    EXPECT_EQ(value("12. Car 11"), "1'00.011");
    on("3. Car 2", PadButton::Cross);
    answer(0);
    EXPECT_EQ(e->records[1].entries.size(), 11u);
    // Entry numbers are zero-based inside, so row 3 deletes entry 2. The later ones move up: Car
    // 3, at 60'003 ms, now stands third.
    EXPECT_EQ(value("3. Car 3"), "1'00.003");
    on("11. Car 11", PadButton::Cross);
    answer(0); // entry 10: the engine keeps ten at most and ignores it
    EXPECT_EQ(e->records[1].entries.size(), 11u);
    on("Delete every time", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Delete every time of Course B?");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Delete them", "Keep them"}));
    answer(0);
    // The engine deletes entries 0 to 9, so one of the remaining eleven is left.
    EXPECT_EQ(e->records[1].entries.size(), 1u); // the eleventh is beyond what the engine deletes
}

// Opens the Arcade tab over five cars of four makers and two courses. The makers differ in letter
// case, and one begins with the two UTF-8 bytes of an accented capital, to pin down the sort
// order.
class ArcadeTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        fill = [this](FakeCareer& f) {
            f.cars = {{db->cars[0], "Zeta One", "Zeta", "z", 2000, 1},   {db->cars[1], "Alpha Low", "alpha", "a", 2000, 1},
                      {db->cars[2], "Beta Mid", "Beta", "b", 2000, 1},   {db->cars[3], "Zeta Two", "Zeta", "z", 2001, 1},
                      {"car_e", "\xc3\x89lan", "\xc3\x89" "toile", "e", 2000, 1}};
            f.course_list = {{"c1", "Circuit"}, {"c2", "Photo place (photo travel)"}};
        };
        open("Arcade");
    }
};

TEST_F(ArcadeTest, TheFlagAndTheCounts) {
    // One known car and five unknown codes are stored. Cars are counted as they stand in the set,
    // which gives 6 of 5, while courses count only codes in the list, which gives 1 of 2.
    e->state.available_cars = {db->cars[0], "unknown_1", "unknown_2", "unknown_3", "unknown_4", "unknown_5"};
    e->state.available_courses = {"c2", "nowhere"};
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value("Cars"), "6 of 5 open"); // the set as stored
    EXPECT_EQ(value("Courses and photo places"), "1 of 2 open");
    EXPECT_EQ(value("Everything in Arcade mode"), "As opened below");
    on("Everything in Arcade mode", PadButton::Right);
    EXPECT_EQ(e->state.all_available, 1);
    EXPECT_EQ(value("Everything in Arcade mode"), "All open");
    on("Everything in Arcade mode", PadButton::Right);
    EXPECT_EQ(e->state.all_available, 0);
    e->state.all_available = 7; // not a value the game writes
    s->needs_rebuild = true;
    on("Everything in Arcade mode", PadButton::Right);
    // A flag other than 0 counts as open: from 7 the step leads to 0, just as it does from 1.
    EXPECT_EQ(e->state.all_available, 0);

    // Closing every course leaves codes the list does not know.
    on("Courses and photo places", PadButton::Cross);
    EXPECT_EQ(value("Photo place (photo travel)"), "Open");
    EXPECT_TRUE(row("Photo place (photo travel)")->marked);
    on("Every course", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Every course and photo place");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Open them all", "Close them all", "Leave them"}));
    answer(1);
    // Closing removes the listed codes one way or another but keeps the unknown one, so "nowhere"
    // survives.
    EXPECT_EQ(e->state.available_courses, (std::set<std::string, std::less<>>{"nowhere"}));
    on("Circuit", PadButton::Right);
    EXPECT_TRUE(e->state.available_courses.contains("c1"));
    on("Every course", PadButton::Cross);
    answer(0);
    // The two listed courses and the unknown code.
    EXPECT_EQ(e->state.available_courses.size(), 3u);
}

TEST_F(ArcadeTest, MakersInByteOrderAndTheGaragesCars) {
    on("Cars", PadButton::Cross);
    EXPECT_EQ(s->pages.back().title, "Cars in Arcade mode");
    std::vector<std::string> makers;
    // Starts at 1 to skip the "Every car" row above the makers.
    for (std::size_t i = 1; i < s->rows.size(); ++i) makers.push_back(s->rows[i].label);
    // Plain byte comparison puts capitals before small letters, so "alpha" follows "Zeta", and
    // bytes above ASCII come last.
    EXPECT_EQ(makers, (std::vector<std::string>{"Beta", "Zeta", "alpha", "\xc3\x89toile"}));
    EXPECT_EQ(value("Zeta"), "0 of 2 open");
    on("Every car", PadButton::Cross);
    EXPECT_EQ(s->question_popup.text, "Every car in Arcade mode");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Open them all", "Only the garage's cars", "Leave them"}));
    answer(0);
    EXPECT_EQ(value("Zeta"), "2 of 2 open");
    EXPECT_EQ(value("Beta"), "1 of 1 open");
    EXPECT_EQ(value("\xc3\x89toile"), "1 of 1 open");
    // The garage holds three cars of two codes.
    e->state.available_cars.insert("unknown");
    on("Every car", PadButton::Cross);
    answer(1);
    // Here the set is replaced by the garage's codes, unlike the closing of courses, so the
    // unknown code goes too. The garage's three cars leave two codes.
    EXPECT_EQ(e->state.available_cars, (std::set<std::string, std::less<>>{db->cars[0], db->cars[1]}));
    // Zeta owns cars[0] and cars[3], and only the first is in the garage.
    EXPECT_EQ(value("Zeta"), "1 of 2 open");
    EXPECT_EQ(value("alpha"), "1 of 1 open");
    on("Zeta", PadButton::Cross);
    EXPECT_EQ(s->pages.back().title, "Zeta");
    ASSERT_EQ(s->rows.size(), 2u);
    EXPECT_EQ(s->rows[0].label, "Zeta One");
    EXPECT_EQ(s->rows[0].picture, db->cars[0]);
    EXPECT_TRUE(s->rows[0].marked);
    on("Zeta Two", PadButton::Right);
    EXPECT_TRUE(e->state.available_cars.contains(db->cars[3]));
    on("Zeta One", PadButton::Left);
    EXPECT_FALSE(e->state.available_cars.contains(db->cars[0]));
    press(PadButton::Triangle);
    press(PadButton::Triangle);
    frame();
    // cars[1] stayed open, cars[3] was opened and cars[0] was closed.
    EXPECT_EQ(value("Cars"), "2 of 5 open");
}

// Builds its own setup instead of calling open(), which would install a FakeCareer.
TEST_F(PagesTest, WithoutTheCareerEngineThePagesSaySo) {
    SaveEditorSetup setup;
    setup.forelap = false;
    setup.product_code = kCode;
    setup.codes = db->codes;
    // Implements just the basic engine interface, enough to open a save but without the career
    // operations the pages ask for.
    struct Plain final : EditorEngine {
        menu::GameState state;
        void start(const menu::GameState& g) override { state = g; }
        menu::GameState& game() override { return state; }
    };
    setup.make_engine = [](bool, menu::ReadFile, menu::RuntimeConfig) { return std::make_unique<Plain>(); };
    save::GameSave g((h.data_dir() / "memorycard").string(), db->codes, {}, kCode);
    menu::GameState saved;
    ASSERT_EQ(g.save_new(saved, "Driver"), save::Result::OK);
    ScreenPtr screen = make_save_editor(h.app(), "", std::move(setup));
    s = static_cast<SaveEditorScreen*>(screen.get());
    h.open(std::move(screen));
    press(PadButton::Cross);
    ASSERT_TRUE(s->document);
    // Starts at the first tab and moves right once per round, so t is the tab's position: 0 and 1
    // are Career and Garage, and the other six share one message.
    for (int t = 0; t < 8; ++t) {
        const std::string name = s->tabs()[static_cast<std::size_t>(s->tab)];
        // Draws the new tab first, so the status read below is its own and not the previous tab's.
        frame();
        // The Career and Garage tabs have their own pages, which say it their way.
        EXPECT_EQ(s->status, t >= 2 ? "This page needs the full edition's engine."
                                    : "This page needs the full edition's save editor engine.")
            << name;
        EXPECT_TRUE(s->status_is_error) << name;
        press(PadButton::R1);
    }
}

} // namespace
} // namespace kelv
