// The car picker on a windowless App driven by the screen harness, over catalogues built in
// code: plain car lists with makers, a Forelap database and a full-edition career.

#include "game/screens/car_picker.h"

#include "tests/game/screens/car_catalogs.h"
#include "tests/support/python_sorted.h"
#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;
using Car = CarCatalog::Car;
using Kind = UiDraw::Kind;
namespace colors = torv::colors;

// Rows are drawn from (20, 28), 17 apart: a fill 404 wide, the label at x 30 and the value
// ending at x 416, both 3 below the row's top.
struct DrawnRow {
    // Both texts stay empty when no matching text is drawn, so an empty value means that the row
    // shows nothing at its right edge.
    std::string label, value;
    bool focused = false;
};

// Rebuilds the list from the draw log alone: each row fill becomes one entry, in drawing order,
// and texts are matched to it by height. Rows scrolled out of view are not drawn and so are not
// returned, which means index 0 is the top visible row and not the first of the list.
std::vector<DrawnRow> drawn_rows(const ScreenHarness& h) {
    std::vector<DrawnRow> out;
    for (const UiDraw& fill : h.log) {
        if (fill.kind != Kind::Fill || fill.x != 20 || fill.w != 404) continue;
        DrawnRow row;
        row.focused = fill.color == colors::kHighlight;
        for (const UiDraw& t : h.log) {
            if (t.kind != Kind::Text || t.y != fill.y + 3) continue;
            // The label is left-aligned, so its x is fixed. The value is right-aligned, so its x
            // changes with its width and only the right edge can be checked, with a tolerance
            // because that sum is in floats.
            if (t.x == 30) row.label = t.text;
            else if (std::abs(t.x + t.w - 416) < 0.01f) row.value = t.text;
        }
        out.push_back(row);
    }
    return out;
}

std::vector<std::string> labels_of(const std::vector<DrawnRow>& rows) {
    std::vector<std::string> out;
    for (const DrawnRow& r : rows) out.push_back(r.label);
    return out;
}

// Also gives an empty string when the focused row lies outside the visible page, since only drawn
// rows are searched.
std::string focused_label(const ScreenHarness& h) {
    for (const DrawnRow& r : drawn_rows(h))
        if (r.focused) return r.label;
    return "";
}

std::string footer(const ScreenHarness& h) {
    const std::vector<UiDraw> f = h.drawn(Kind::Footer);
    // No footer and several footers both give an empty string, so a comparison with the expected
    // text fails in either case.
    return f.size() == 1 ? f[0].text : "";
}

// The header's subtitle: the dim text drawn in the header bar.
std::string subtitle(const ScreenHarness& h) {
    for (const UiDraw& t : h.log)
        if (t.kind == Kind::Text && t.y < 20 && t.color == colors::kDim) return t.text;
    return "";
}

// Texts of the side panel, recognised by their left edge and kept in drawing order. A wrapped name
// gives one entry for each line.
std::vector<std::string> panel_texts(const ScreenHarness& h) {
    std::vector<std::string> out;
    for (const UiDraw& t : h.log)
        if (t.kind == Kind::Text && t.x == 446) out.push_back(t.text);
    return out;
}

// A colour swatch is a fill at the panel's left edge; the row fills start at x 20 and are left
// out.
std::vector<UiDraw> swatches(const ScreenHarness& h) {
    std::vector<UiDraw> out;
    for (const UiDraw& f : h.drawn(Kind::Fill))
        if (f.x == 446) out.push_back(f);
    return out;
}

void expect_answer(const std::vector<PickedCar>& answers, const std::string& car, std::int32_t paint) {
    // The size is asserted first because the next lines index the first answer. A failure here
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].car, car);
    EXPECT_EQ(answers[0].paint, paint);
}

// Builds a catalogue straight from a car list, without a disc or an editor. Paints come from the
// counts by label; a car missing from the counts still lists "Color 1".
std::shared_ptr<CarCatalog> catalog_of(std::vector<Car> cars, std::map<std::string, std::uint64_t, std::less<>> counts = {}) {
    CarCatalog::Career career;
    career.paint_counts = std::move(counts);
    return std::make_shared<CarCatalog>(std::move(cars), std::move(career));
}

// Runs one picker on its own App and records what it answers. The answer callback holds this
// object's address, so a Picker must stay where it was built while its screen is open.
struct Picker {
    ScreenHarness h;
    // Each answer is appended instead of replacing the last one, so a picker that answers twice is
    // noticed.
    std::vector<PickedCar> answers;
    std::size_t below = 0;
    Screen* screen = nullptr;

    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    Picker() { EXPECT_TRUE(h.up()); }
    void open(std::shared_ptr<CarCatalog> catalog, CarPickerOptions options) {
        ScreenPtr made = make_car_picker(h.app(), std::move(catalog), std::move(options),
                                         [this](const PickedCar& picked) { answers.push_back(picked); });
        // The address is taken before ownership moves to the App. Later it is only compared with
        // the top screen and never followed, so it may outlive the picker.
        screen = made.get();
        h.open(std::move(made));
        ASSERT_EQ(h.app().top(), screen);
        // The number of screens under the picker. Once it has closed, the App must be back at
        // exactly this count.
        below = h.app().screen_count() - 1;
    }
    bool shown() { return h.app().top() == screen && h.app().screen_count() == below + 1; }
    void press(PadButton button, int times = 1) {
        // Every press gets a frame of its own, so the draw log read afterwards shows the state
        // after the last press.
        for (int i = 0; i < times; ++i) h.frame(ScreenHarness::press(button));
    }
    void idle() { h.frame(); }
};

// Maker "Mk" has 30 cars named "Mk 00" to "Mk 29", given in reverse; "Zed" has two of one
// name; one car has no maker.
std::vector<Car> maker_cars() {
    std::vector<Car> cars;
    // Counting down makes the catalogue order the opposite of the name order, so a sorted list in
    // a test has to come from the picker. The two-digit names sort by bytes as they do by number
    // ("Mk 03" before "Mk 12"), while the labels are not padded ("mk3").
    for (int i = 29; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "Mk %02d", i);
        cars.push_back({"mk" + std::to_string(i), name, "Mk", "mk", static_cast<std::uint64_t>(i)});
    }
    cars.push_back({"z1", "Zephyr", "Zed", "zed", 0});
    cars.push_back({"z2", "Zephyr", "Zed", "zed", 0});
    cars.push_back({"z3", "Zonda", "Zed", "zed", 0});
    cars.push_back({"lone", "Lone Car", "", "", 0});
    return cars;
}

std::map<std::string, std::uint64_t, std::less<>> three_paints() {
    std::map<std::string, std::uint64_t, std::less<>> counts;
    // Covers every car, so any list entered in a test using these counts leads to exactly three
    // paints.
    for (const Car& car : maker_cars()) counts[car.label] = 3;
    return counts;
}

TEST(CarPicker, OpensOnThePreselectedCarAndAnswersWithItsPaint) {
    Picker p;
    p.open(catalog_of(maker_cars(), three_paints()),
           {.title = "QUICK RACE", .car = "mk20", .paint = 7, .choose_paint = true});
    // The list of Mk, sorted by name, with "Mk 20" focused and eight rows above it.
    std::vector<DrawnRow> rows = drawn_rows(p.h);
    // The top row is 20 - 8 = 12, and cars 12 to 29 make 18 rows, which fill the page and end
    // exactly at the last car.
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0].label, "Mk 12");
    EXPECT_EQ(rows[8].label, "Mk 20");
    EXPECT_TRUE(rows[8].focused);
    EXPECT_EQ(subtitle(p.h), "Mk");
    EXPECT_NE(p.h.text("QUICK RACE"), nullptr);
    EXPECT_EQ(footer(p.h), "{Cross}: choose its color  {Triangle}: back");
    // The third line is the car's number, which maker_cars() sets to the same 20 as in the name.
    EXPECT_EQ(panel_texts(p.h), (std::vector<std::string>{"Mk 20", "Mk", "20"}));

    // Its paints, the preselected one clamped to the last.
    p.press(PadButton::Cross);
    // With choose_paint set, the first Cross only moves on to the paints; the answer waits for the
    // second one.
    EXPECT_TRUE(p.answers.empty());
    EXPECT_EQ(labels_of(drawn_rows(p.h)), (std::vector<std::string>{"Color 1", "Color 2", "Color 3"}));
    // Paint 7 of three is clamped to index 2, which is shown as "Color 3" because names count from
    // 1 and answers from 0.
    EXPECT_EQ(focused_label(p.h), "Color 3");
    EXPECT_EQ(subtitle(p.h), "Mk 20");
    EXPECT_EQ(footer(p.h), "{Cross}: race in this color  {Triangle}: back");
    // Numbered black paints show no swatch.
    EXPECT_TRUE(swatches(p.h).empty());

    p.press(PadButton::Cross);
    expect_answer(p.answers, "mk20", 2);
    EXPECT_FALSE(p.shown());
    EXPECT_EQ(p.h.app().screen_count(), p.below);
    // One more frame after closing shows that the answer is not sent again.
    p.idle();
    EXPECT_EQ(p.answers.size(), 1u);
}

TEST(CarPicker, APreselectedCarNearTheTopHasNoRowsScrolledAway) {
    Picker p;
    p.open(catalog_of(maker_cars()), {.car = "mk3", .choose_paint = true});
    const std::vector<DrawnRow> rows = drawn_rows(p.h);
    ASSERT_FALSE(rows.empty());
    // Eight rows above car 3 would start at -5, so the list starts at its first row and the focus
    // is on the fourth.
    EXPECT_EQ(rows[0].label, "Mk 00");
    EXPECT_EQ(focused_label(p.h), "Mk 03");
    // Another car than the preselected one starts at its first paint.
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    EXPECT_EQ(focused_label(p.h), "Color 1");
}

TEST(CarPicker, CarsOfOneNameShowTheirLabels) {
    Picker p;
    // Preselecting "z3" opens the list of its maker directly, with no press needed.
    p.open(catalog_of(maker_cars()), {.car = "z3"});
    const std::vector<DrawnRow> rows = drawn_rows(p.h);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Zephyr");
    EXPECT_EQ(rows[0].value, "z1");
    EXPECT_EQ(rows[1].label, "Zephyr");
    EXPECT_EQ(rows[1].value, "z2");
    EXPECT_EQ(rows[2].label, "Zonda");
    EXPECT_EQ(rows[2].value, "");
    EXPECT_TRUE(rows[2].focused);
    EXPECT_EQ(footer(p.h), "{Cross}: choose it  {Triangle}: back");
}

TEST(CarPicker, MakerRowsCountOfferedCarsAndEveryCarCountsTheCatalogue) {
    Picker p;
    p.open(catalog_of(maker_cars()),
           {.offer = [](const Car& car) { return car.label != "z1" && car.label != "mk0"; }});
    const std::vector<DrawnRow> rows = drawn_rows(p.h);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "Every car (A to Z)");
    // All 34 cars of the catalogue (30 + 3 + 1), although the offer turns two of them down. The
    // maker rows below count only what is offered: 30 - 1 = 29 and 3 - 1 = 2.
    EXPECT_EQ(rows[0].value, "34");
    EXPECT_TRUE(rows[0].focused);
    EXPECT_EQ(rows[1].label, "Mk");
    EXPECT_EQ(rows[1].value, "29");
    // The row for cars without a maker is sorted among the maker names and is not kept for the
    // end.
    EXPECT_EQ(rows[2].label, "Other");
    EXPECT_EQ(rows[2].value, "1");
    EXPECT_EQ(rows[3].label, "Zed");
    EXPECT_EQ(rows[3].value, "2");
    EXPECT_EQ(subtitle(p.h), "Makers");
    EXPECT_EQ(footer(p.h), "{Cross}: list them  {Triangle}: back");
    // The focus is on a row of the maker list, so there is no car for the panel to describe.
    EXPECT_TRUE(panel_texts(p.h).empty());
    p.press(PadButton::Down);
    EXPECT_EQ(footer(p.h), "{Cross}: list its cars  {Triangle}: back");

    // "Other" holds the car without a maker; the hidden car is not in "Zed".
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    EXPECT_EQ(labels_of(drawn_rows(p.h)), std::vector<std::string>{"Lone Car"});
    EXPECT_EQ(subtitle(p.h), "Other");
    p.press(PadButton::Triangle);
    // Going back puts the focus on the maker row that was entered, so one Down from here reaches
    // "Zed".
    EXPECT_EQ(focused_label(p.h), "Other");
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    const std::vector<DrawnRow> zed = drawn_rows(p.h);
    ASSERT_EQ(zed.size(), 2u);
    // One "Zephyr" is left: no label beside it.
    EXPECT_EQ(zed[0].label, "Zephyr");
    EXPECT_EQ(zed[0].value, "");
}

TEST(CarPicker, AForelapCatalogueHasEveryCarAndOther) {
    // Forelap cars carry no maker, so all of them fall under "Other" and no further maker rows
    // appear.
    test::ForelapCars disc({{"b", 1, "Beta", "b_v", 1, 2}, {"a", 2, "Alpha", "a_v", 2, 0}});
    Picker p;
    p.open(disc.catalog(), {.choose_paint = true});
    EXPECT_EQ(labels_of(drawn_rows(p.h)), (std::vector<std::string>{"Every car (A to Z)", "Other"}));
    p.press(PadButton::Cross);
    EXPECT_EQ(labels_of(drawn_rows(p.h)), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(subtitle(p.h), "Every car (A to Z)");
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    EXPECT_EQ(labels_of(drawn_rows(p.h)), (std::vector<std::string>{"Color 1", "Color 2"}));
    EXPECT_TRUE(swatches(p.h).empty());
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    // "Beta" has two variations, and its second paint is index 1.
    expect_answer(p.answers, "b", 1);
}

// Without choose_paint a single Cross on a car answers and closes. The preselected paint is passed
// back unchanged: 4 stays 4 although the catalogue was given no paint counts, so it is not clamped
// as in a paint list.
TEST(CarPicker, WithoutPaintsThePreselectedCarKeepsItsPaintAndOthersGetTheFirst) {
    {
        Picker p;
        p.open(catalog_of(maker_cars()), {.car = "mk5", .paint = 4});
        p.press(PadButton::Cross);
        expect_answer(p.answers, "mk5", 4);
        EXPECT_FALSE(p.shown());
    }
    Picker p;
    p.open(catalog_of(maker_cars()), {.car = "mk5", .paint = 4});
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    expect_answer(p.answers, "mk6", 0);
}

TEST(CarPicker, TriangleGoesUpALevelAndClosesAtTheMakers) {
    Picker p;
    p.open(catalog_of(maker_cars(), three_paints()), {.choose_paint = true});
    // Into "Zed" (the third maker row), its second car, its paints.
    p.press(PadButton::Down, 3);
    EXPECT_EQ(focused_label(p.h), "Zed");
    p.press(PadButton::Cross);
    p.press(PadButton::Down);
    p.press(PadButton::Cross);
    EXPECT_EQ(subtitle(p.h), "Zephyr");
    p.press(PadButton::Down);
    p.press(PadButton::Triangle);
    EXPECT_EQ(subtitle(p.h), "Zed");
    const std::vector<DrawnRow> rows = drawn_rows(p.h);
    ASSERT_EQ(rows.size(), 3u);
    // The focus is back on the car whose paints were shown, the second "Zephyr".
    EXPECT_TRUE(rows[1].focused);
    p.press(PadButton::Triangle);
    EXPECT_EQ(subtitle(p.h), "Makers");
    EXPECT_EQ(focused_label(p.h), "Zed");
    p.press(PadButton::Triangle);
    EXPECT_FALSE(p.shown());
    EXPECT_TRUE(p.answers.empty());
}

TEST(CarPicker, BackingOutOfALongListShowsTheMakersFromTheTop) {
    std::vector<Car> cars = maker_cars();
    // Three-digit numbers keep these 30 makers in numeric order, and they sort before "Mk". With
    // "Every car (A to Z)", "Mk", "Other" and "Zed" the list has 34 rows, more than the 18 of a
    // page.
    for (int i = 0; i < 30; ++i) cars.push_back({"x" + std::to_string(i), "X", "Maker " + std::to_string(100 + i), "", 0});
    Picker p;
    p.open(catalog_of(cars), {});
    // The last maker row, then a list scrolled down, then back.
    p.press(PadButton::Down, 40);
    const std::string last = focused_label(p.h);
    EXPECT_EQ(last, "Zed");
    EXPECT_NE(drawn_rows(p.h)[0].label, "Every car (A to Z)");
    p.press(PadButton::Cross);
    p.press(PadButton::Triangle);
    const std::vector<DrawnRow> rows = drawn_rows(p.h);
    ASSERT_FALSE(rows.empty());
    // The top row is 0 again; drawing does not follow the focus.
    EXPECT_EQ(rows[0].label, "Every car (A to Z)");
    // The focus was still on "Zed", outside the page drawn from the top. Up moves it one row to
    // "Other" and scrolls that row into view, which is why its label can be read again.
    p.press(PadButton::Up);
    EXPECT_EQ(focused_label(p.h), "Other");
}

TEST(CarPicker, KeepOpenTurningFalseClosesAtAnyLevelWithoutAnAnswer) {
    // The level is the number of Cross presses: 0 stays at the makers, 1 is the list of every car,
    // 2 is the paints of its first car.
    for (int level = 0; level < 3; ++level) {
        Picker p;
        bool open = true;
        // The option captures the flag by reference, so changing it between two frames is seen by
        // the next frame.
        p.open(catalog_of(maker_cars()), {.choose_paint = true, .keep_open = [&open](App&) { return open; }});
        for (int i = 0; i < level; ++i) p.press(PadButton::Cross);
        ASSERT_TRUE(p.shown()) << level;
        open = false;
        // A Cross in the closing frame chooses nothing.
        p.press(PadButton::Cross);
        EXPECT_FALSE(p.shown()) << level;
        EXPECT_TRUE(p.answers.empty()) << level;
    }
}

TEST(CarPicker, PreselectionsThatAreNotListed) {
    {
        // No car has the label: the makers.
        Picker p;
        p.open(catalog_of(maker_cars()), {.car = "nosuch"});
        EXPECT_EQ(subtitle(p.h), "Makers");
    }
    {
        // Not offered: its maker's list, the first car focused.
        Picker p;
        // The offer hides the preselected car but not its maker, so the list still opens and holds
        // the two cars named "Zephyr".
        p.open(catalog_of(maker_cars()), {.car = "z3", .offer = [](const Car& car) { return car.label != "z3"; }});
        EXPECT_EQ(subtitle(p.h), "Zed");
        EXPECT_EQ(focused_label(p.h), "Zephyr");
        EXPECT_EQ(drawn_rows(p.h).size(), 2u);
    }
    // Not offered, nor any car of its maker: an empty list, and back to the makers.
    Picker p;
    p.open(catalog_of(maker_cars()), {.car = "lone", .offer = [](const Car& car) { return !car.maker.empty(); }});
    EXPECT_EQ(subtitle(p.h), "Other");
    EXPECT_TRUE(drawn_rows(p.h).empty());
    EXPECT_EQ(footer(p.h), "{Triangle}: back");
    // Cross in an empty list must neither answer nor open anything; Triangle is the only way on.
    p.press(PadButton::Cross);
    EXPECT_TRUE(p.answers.empty());
    p.press(PadButton::Triangle);
    // "Other" is gone from the makers because its only car is not offered: a maker row needs at
    // least one offered car.
    EXPECT_EQ(labels_of(drawn_rows(p.h)), (std::vector<std::string>{"Every car (A to Z)", "Mk", "Zed"}));
    EXPECT_TRUE(p.shown());
}

TEST(CarPicker, TheCarPanelAndTheSwatchOfAFullEditionsPaints) {
    test::CareerCars disc({{"car_a", "Alpha", 7, 25'000, {{"Red", 200, 10, 20}, {"Black", 0, 0, 0}, {"", 0, 0, 0}}},
                           {"car_n", "Negative", 7, 0x8000'0000u, {{"Blue", 0, 0, 250}}}},
                          {{"maker_x", "Maker X"}});
    // An empty database, so the car names can only come from the editor's list.
    test::ForelapCars names({});
    std::shared_ptr<CarCatalog> catalog = CarCatalog::from_career(disc.editor({{7, "maker_x"}}), *names.db);
    Picker p;
    p.open(catalog, {.car = "car_a", .choose_paint = true});
    EXPECT_EQ(panel_texts(p.h), (std::vector<std::string>{"Alpha", "Maker X", "25000"}));
    p.press(PadButton::Down);
    // Its number's low 32 bits are not positive: not shown.
    EXPECT_EQ(panel_texts(p.h), (std::vector<std::string>{"Negative", "Maker X"}));
    p.press(PadButton::Up);
    p.press(PadButton::Cross);
    EXPECT_EQ(labels_of(drawn_rows(p.h)), (std::vector<std::string>{"Red", "Black", "Color 3"}));
    std::vector<UiDraw> swatch = swatches(p.h);
    ASSERT_EQ(swatch.size(), 1u);
    // Name, maker and number end at 34 + 12 + 14 + 14; the swatch is 10 below.
    EXPECT_EQ(swatch[0].y, 84);
    EXPECT_EQ(swatch[0].w, 120);
    EXPECT_EQ(swatch[0].h, 40);
    EXPECT_EQ(swatch[0].value, 4);
    EXPECT_EQ(swatch[0].color, torv::rgba(200, 10, 20));
    // A black paint of its own name has a swatch; a numbered one has none.
    p.press(PadButton::Down);
    // "Black" and "Color 3" have the same colour 0, 0, 0, so the colour alone cannot decide
    // whether a swatch is drawn.
    swatch = swatches(p.h);
    ASSERT_EQ(swatch.size(), 1u);
    EXPECT_EQ(swatch[0].color, torv::rgba(0, 0, 0));
    p.press(PadButton::Down);
    EXPECT_TRUE(swatches(p.h).empty());
}

TEST(CarPicker, LongNamesWrapInThePanel) {
    const std::string name = "A very long name of a car that cannot fit on one line of the panel beside the rows";
    Picker p;
    p.open(catalog_of({{"long", name, "Maker", "", 0}}), {.car = "long"});
    // The expected lines come from the same wrap function at the panel's width, so the test does
    // not depend on where the font breaks the name. The check below makes sure that it really
    // wraps.
    const std::vector<std::string> lines = torv::Ui::wrap(name, 180);
    ASSERT_GT(lines.size(), 1u);
    std::vector<std::string> expected = lines;
    expected.push_back("Maker");
    EXPECT_EQ(panel_texts(p.h), expected);
    for (const UiDraw& t : p.h.log) {
        if (t.kind == Kind::Text && t.x == 446 && t.text == "Maker") {
            // Name lines are 12 apart and the maker follows 2 below the last: two lines would put
            // it at 34 + 24 + 2 = 60. The comparison above has already shown that this text is
            // drawn, so the loop cannot pass by finding nothing.
            EXPECT_EQ(t.y, 34 + 12 * static_cast<float>(lines.size()) + 2);
        }
    }
}

TEST(CarPicker, EveryCarIsSortedByNameBytesAsPythonSortsThem) {
    // Covers the cases where byte order differs from a friendlier one: "B 10" before "B 2",
    // capitals before small letters, a prefix before the longer name, and bytes above 0x7F last,
    // which needs an unsigned comparison. The twelve names fit on one page, so the whole list is
    // drawn.
    const std::vector<std::string> names = {"zeta", "Zeta", "\xC3\xA9t\xC3\xA9", "Alpha", "alpha", "Alp", "~", "\x7F",
                                            "B 2", "B 10", "\xC3", "a"};
    std::vector<Car> cars;
    for (std::size_t i = 0; i < names.size(); ++i)
        cars.push_back({"c" + std::to_string(i), names[i], i % 2 ? "Odd" : "Even", "", 0});
    Picker p;
    p.open(catalog_of(cars), {});
    p.press(PadButton::Cross);
    const std::vector<std::string> shown = labels_of(drawn_rows(p.h));
    EXPECT_EQ(shown, test::python_sorted(names));
}

TEST(CarPicker, EqualNamesKeepTheirOrderInEveryList) {
    // Equal names in "Every car (A to Z)" come in maker order, then catalogue order.
    std::vector<Car> cars = {{"b1", "Same", "B", "", 0}, {"a1", "Same", "A", "", 0}, {"b2", "Same", "B", "", 0},
                             {"a2", "Same", "A", "", 0}, {"a0", "Other", "A", "", 0}};
    Picker p;
    p.open(catalog_of(cars), {});
    p.press(PadButton::Cross);
    std::vector<std::string> values;
    for (const DrawnRow& r : drawn_rows(p.h)) values.push_back(r.value);
    // Equal names make each row show its label, which reveals the order. The empty first value
    // belongs to the car named "Other", whose name is unique; here it is a car and not the row for
    // cars without a maker.
    EXPECT_EQ(values, (std::vector<std::string>{"", "a1", "a2", "b1", "b2"}));
    p.press(PadButton::Triangle);
    p.press(PadButton::Down, 2);
    p.press(PadButton::Cross);
    values.clear();
    for (const DrawnRow& r : drawn_rows(p.h)) values.push_back(r.value);
    EXPECT_EQ(values, (std::vector<std::string>{"b1", "b2"}));
}

TEST(CarPicker, TenThousandCarsAndHostileNames) {
    std::vector<Car> cars;
    for (int i = 0; i < 10'000; ++i) {
        // A third of the names are empty, a third are invalid UTF-8 and the rest repeat every 500
        // cars. Car 9998 leaves 2 when divided by 3, so it is named "Car 498".
        std::string name = i % 3 == 0 ? "" : i % 3 == 1 ? std::string("\xFF\xFE\xE3\x81") : "Car " + std::to_string(i % 500);
        // Every seventh car has no maker and the others are spread over 40, which leaves more than
        // 200 cars for each maker, far more than a page.
        cars.push_back({"c" + std::to_string(i), name, i % 7 ? "M" + std::to_string(i % 40) : "", "", 0});
    }
    Picker p;
    p.open(catalog_of(cars), {.car = "c9998", .choose_paint = true});
    EXPECT_EQ(focused_label(p.h), "Car 498");
    p.press(PadButton::Triangle);
    p.press(PadButton::Cross);
    EXPECT_EQ(drawn_rows(p.h).size(), 18u);
    p.press(PadButton::Down, 100);
    // The first Cross opens the paints and the second answers with the focused one.
    p.press(PadButton::Cross);
    p.press(PadButton::Cross);
    EXPECT_EQ(p.answers.size(), 1u);
}

} // namespace
} // namespace kelv
