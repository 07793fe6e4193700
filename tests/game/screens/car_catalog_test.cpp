// The car catalogue: the Forelap form from a database built in code, the full form from a
// save editor running career modules made with the test assembler, and the shared catalogue
// of a windowless App on synthetic discs.

#include "game/screens/car_catalog.h"

#include "engine/base/error.h"
#include "game/menu_cars/services_registry.h"
#include "game/screens/car_picker.h"
#include "tests/game/screens/car_catalogs.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using test::CareerCar;
using test::CareerCars;
using test::ForelapCars;
using test::SampleCar;
using Paint = CarCatalog::Paint;

const char* const kJapanese = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"; // three kana

std::vector<std::string> names_of(const std::vector<Paint>& paints) {
    std::vector<std::string> out;
    for (const Paint& p : paints) out.push_back(p.name);
    return out;
}

bool black(const std::vector<Paint>& paints) {
    for (const Paint& p : paints)
        if (p.red != 0 || p.green != 0 || p.blue != 0) return false;
    return true;
}

TEST(CarCatalogForelap, NamesFallBackToTheLabelAndPaintsAreNumberedBlack) {
    ForelapCars disc({{"three", 1, "Three Colors", "three_v", 1, 3},
                      {"none", 2, "No Colors", "none_v", 2, 0},
                      {"empty", 3, "", "empty_v", 3, 1},
                      {"kana", 4, kJapanese, "kana_v", 4, 2},
                      {"grave", 5, "Bee`s `Car`", "grave_v", 5, 1},
                      // Bytes below 0xE0 are drawable, even where they are not valid UTF-8.
                      {"latin", 6, "Caf\xC3\xA9 \xC3", "latin_v", 6, 1}});
    std::shared_ptr<CarCatalog> catalog = disc.catalog();
    ASSERT_EQ(catalog->cars().size(), 6u);
    const std::pair<const char*, const char*> names[] = {
        {"three", "Three Colors"}, {"none", "No Colors"}, {"empty", "empty"},
        {"kana", "kana"},          {"grave", "Bee's 'Car'"}, {"latin", "Caf\xC3\xA9 \xC3"}};
    for (const auto& [label, name] : names) {
        const CarCatalog::Car* car = catalog->find(label);
        ASSERT_NE(car, nullptr) << label;
        EXPECT_EQ(car->name, name) << label;
        EXPECT_EQ(catalog->name(label), name) << label;
        EXPECT_EQ(car->maker, "") << label;
        EXPECT_EQ(car->maker_code, "") << label;
        EXPECT_EQ(car->number, 0u) << label;
    }
    EXPECT_EQ(names_of(catalog->paints("three")), (std::vector<std::string>{"Color 1", "Color 2", "Color 3"}));
    EXPECT_TRUE(black(catalog->paints("three")));
    EXPECT_EQ(names_of(catalog->paints("none")), std::vector<std::string>{"Color 1"});
    EXPECT_TRUE(black(catalog->paints("none")));
    EXPECT_EQ(names_of(catalog->paints("kana")), (std::vector<std::string>{"Color 1", "Color 2"}));
}

TEST(CarCatalogForelap, CarsKeepTheDatabaseOrder) {
    ForelapCars disc({{"b", 1, "Beta", "b_v", 1, 1}, {"a", 2, "alpha", "a_v", 2, 1}, {"c", 3, "Beta", "c_v", 3, 1}});
    std::shared_ptr<CarCatalog> catalog = disc.catalog();
    std::vector<std::string> labels;
    for (const CarCatalog::Car& car : catalog->cars()) labels.push_back(car.label);
    // The database sorts by name bytes, then id.
    EXPECT_EQ(labels, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(CarCatalogForelap, UnknownLabelsGetTheirLabelAndOneBlackPaint) {
    ForelapCars disc({{"one", 1, "One", "one_v", 1, 2}});
    std::shared_ptr<CarCatalog> catalog = disc.catalog();
    EXPECT_EQ(catalog->find("two"), nullptr);
    EXPECT_EQ(catalog->name("two"), "two");
    EXPECT_EQ(catalog->name(""), "");
    const std::vector<Paint>& paints = catalog->paints("two");
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].name, "Color 1");
    EXPECT_TRUE(black(paints));
}

TEST(CarCatalogForelap, PaintListsAreReadOnceAndStayWhereTheyAre) {
    ForelapCars disc({{"one", 1, "One", "one_v", 1, 2}, {"two", 2, "Two", "two_v", 2, 4}});
    std::shared_ptr<CarCatalog> catalog = disc.catalog();
    const std::vector<Paint>* first = &catalog->paints("one");
    (void)catalog->paints("two");
    EXPECT_EQ(&catalog->paints("one"), first);
    EXPECT_EQ(first->size(), 2u);
    // The editor is gone or was never there: numbered paints do not need it.
    catalog->forget_editor();
    EXPECT_EQ(catalog->paints("two").size(), 4u);
}

TEST(CarCatalogForelap, TenThousandCarsAndAHundredThousandColors) {
    std::vector<SampleCar> cars;
    for (std::uint32_t i = 1; i <= 10'000; ++i)
        cars.push_back({"car" + std::to_string(i), i, "Car " + std::to_string(i), "v" + std::to_string(i), i, 0});
    cars[41].variations = 100'000;
    ForelapCars disc(cars);
    std::shared_ptr<CarCatalog> catalog = disc.catalog();
    ASSERT_EQ(catalog->cars().size(), 10'000u);
    const std::vector<Paint>& many = catalog->paints("car42");
    ASSERT_EQ(many.size(), 100'000u);
    EXPECT_EQ(many.back().name, "Color 100000");
    EXPECT_EQ(catalog->paints("car10000").size(), 1u);
}

// Cars of two makers, one whose name cannot be drawn, and a maker byte without a maker.
std::vector<CareerCar> career_cars() {
    return {
        {"car_a", "Alpha", 7, 25'000, {{"Red", 200, 10, 20}, {kJapanese, 1, 2, 3}, {"", 4, 5, 6}}},
        {"car_b", "", 7, 0, {{"Blue", 0, 0, 250}}},
        {"car_j", kJapanese, 8, 0x8000'0001u, {}},
        {"car_k", kJapanese, 9, 5, {{"Green", 0, 200, 0}}},
        {"car_g", "Gee`s", 10, 0, {{"Black", 0, 0, 0}}},
    };
}

struct Career {
    CareerCars disc{career_cars(), {{"maker_x", "Maker X"}, {"maker_j", kJapanese}}};
    // The App's database, which names car_j but not car_k.
    ForelapCars names{{{"car_j", 1, "Jay", "j_v", 1, 1}, {"car_k", 2, "", "k_v", 2, 1}}};
    menu::SaveEditor* editor = nullptr;
    std::shared_ptr<CarCatalog> catalog;

    Career() {
        auto made = disc.editor({{7, "maker_x"}, {8, "maker_j"}, {10, "zed"}});
        editor = made.get();
        catalog = CarCatalog::from_career(std::move(made), *names.db);
    }
};

TEST(CarCatalogCareer, NamesAndMakersOfTheSaveEditorsList) {
    Career c;
    const CarCatalog& catalog = *c.catalog;
    ASSERT_EQ(catalog.cars().size(), 5u);
    struct Case {
        const char* label;
        const char* name;
        const char* maker;
        const char* maker_code;
        std::uint64_t number;
    };
    const Case cases[] = {
        {"car_a", "Alpha", "Maker X", "maker_x", 25'000},
        // An empty name is the label already in the editor's list.
        {"car_b", "car_b", "Maker X", "maker_x", 0},
        // The App's database names it; the maker's text cannot be drawn: its code, capitalised.
        {"car_j", "Jay", "Maker_j", "maker_j", 0x8000'0001u},
        // Neither the editor nor the database has a drawable name; the maker byte is unknown.
        {"car_k", "car_k", "", "", 5},
        // A maker without a text is its code, as it is.
        {"car_g", "Gee's", "zed", "zed", 0},
    };
    for (const Case& k : cases) {
        const CarCatalog::Car* car = catalog.find(k.label);
        ASSERT_NE(car, nullptr) << k.label;
        EXPECT_EQ(car->name, k.name) << k.label;
        EXPECT_EQ(car->maker, k.maker) << k.label;
        EXPECT_EQ(car->maker_code, k.maker_code) << k.label;
        EXPECT_EQ(car->number, k.number) << k.label;
    }
    // The editor's order.
    EXPECT_EQ(catalog.cars()[0].label, c.editor->car_kinds[0].code);
    EXPECT_EQ(catalog.cars()[4].label, c.editor->car_kinds[4].code);
}

TEST(CarCatalogCareer, PaintsKeepTheirColorsAndUndrawableNamesAreNumbered) {
    Career c;
    const std::vector<Paint>& a = c.catalog->paints("car_a");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(names_of(a), (std::vector<std::string>{"Red", "Color 2", "Color 3"}));
    EXPECT_EQ(std::vector<int>({a[0].red, a[0].green, a[0].blue}), std::vector<int>({200, 10, 20}));
    EXPECT_EQ(std::vector<int>({a[1].red, a[1].green, a[1].blue}), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(std::vector<int>({a[2].red, a[2].green, a[2].blue}), std::vector<int>({4, 5, 6}));
    // A car the variation table gives nothing for.
    EXPECT_EQ(names_of(c.catalog->paints("car_j")), std::vector<std::string>{"Color 1"});
    EXPECT_TRUE(black(c.catalog->paints("car_j")));
}

TEST(CarCatalogCareer, AFailedPaintReadIsLoggedOnceAndGivesOneBlackPaint) {
    Career c;
    ASSERT_EQ(c.catalog->paints("car_a").size(), 3u);
    // The editor loses its natives: every later read of paints throws.
    const auto stand_in = std::make_shared<menu::CarServices>(c.editor->runtime(), menu::RuntimeConfig{}, nullptr);
    menu::register_services(c.editor->runtime(), stand_in);
    ASSERT_THROW((void)c.editor->paints("car_b"), std::exception);
    test::LogCapture log;
    // Read before: kept as it was, the editor not asked again.
    EXPECT_EQ(c.catalog->paints("car_a").size(), 3u);
    const std::vector<Paint>& b = c.catalog->paints("car_b");
    EXPECT_EQ(names_of(b), std::vector<std::string>{"Color 1"});
    EXPECT_TRUE(black(b));
    EXPECT_EQ(&c.catalog->paints("car_b"), &b);
    EXPECT_EQ(log.count("Car picker: the colors of car_b: the game's natives are not there"), 1u);
    EXPECT_EQ(log.count_containing("Car picker: the colors of"), 1);
    for (const test::LogCapture::Line& line : log.lines()) {
        if (line.text.starts_with("Car picker:")) {
            EXPECT_EQ(line.priority, SDL_LOG_PRIORITY_WARN);
        }
    }
}

TEST(CarCatalogCareer, WithoutTheEditorUnreadPaintsAreNumbered) {
    Career c;
    ASSERT_EQ(c.catalog->paints("car_a").size(), 3u);
    c.catalog->forget_editor();
    EXPECT_EQ(c.catalog->paints("car_a").size(), 3u);
    EXPECT_EQ(names_of(c.catalog->paints("car_k")), std::vector<std::string>{"Color 1"});
}

// The shared catalogue of a windowless App.
struct Discs {
    test::TempDir dir;
    fs::path forelap, forelap_two, bare, career;

    Discs() {
        forelap = test::make_game_iso(dir / "forelap.iso",
                                      test::forelap_disc(ForelapCars({{"one", 1, "One", "one_v", 1, 3},
                                                                       {"two", 2, "Two", "two_v", 2, 1}})
                                                             .files()));
        forelap_two = test::make_game_iso(dir / "forelap2.iso",
                                          test::forelap_disc(ForelapCars({{"six", 6, "Six", "six_v", 6, 2}}).files()));
        bare = test::make_game_iso(dir / "bare.iso", test::full_disc({{"data/a.bin", "a"}}));
        career = test::make_game_iso(dir / "career.iso", test::full_disc(CareerCars(career_cars()).files()));
    }
};

const Discs& discs() {
    static const Discs made;
    return made;
}

std::vector<std::string> labels_of(const CarCatalog& catalog) {
    std::vector<std::string> out;
    for (const CarCatalog::Car& car : catalog.cars()) out.push_back(car.label);
    return out;
}

TEST(CarCatalogOf, WithoutADatabaseOrFileSystemNothingIsCached) {
    test::ScreenHarness h;
    ASSERT_TRUE(h.up());
    ASSERT_EQ(h.app().vfs(), nullptr);
    try {
        (void)CarCatalog::of(h.app());
        ADD_FAILURE() << "no error";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "This disc's cars are not read yet.");
    }
    ASSERT_EQ(h.app().open_disc(discs().bare.string()), "");
    ASSERT_NE(h.app().vfs(), nullptr);
    ASSERT_EQ(h.app().db(), nullptr);
    EXPECT_THROW((void)CarCatalog::of(h.app()), torv::FormatError);
    // The next call tries again.
    ASSERT_EQ(h.app().open_disc(discs().forelap.string()), "");
    std::shared_ptr<CarCatalog> catalog = CarCatalog::of(h.app());
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(labels_of(*catalog), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(catalog->paints("one").size(), 3u);
}

TEST(CarCatalogOf, SharedUntilTheModsOrTheDiscChange) {
    test::ScreenHarness h({discs().forelap.string()});
    ASSERT_TRUE(h.up());
    ASSERT_NE(h.app().db(), nullptr);
    std::shared_ptr<CarCatalog> first = CarCatalog::of(h.app());
    EXPECT_EQ(CarCatalog::of(h.app()), first);
    EXPECT_EQ(CarCatalog::of(h.app()), first);

    h.app().rescan_mods();
    std::shared_ptr<CarCatalog> second = CarCatalog::of(h.app());
    EXPECT_NE(second, first);
    EXPECT_EQ(labels_of(*second), labels_of(*first));
    EXPECT_EQ(CarCatalog::of(h.app()), second);

    // Opening a disc drops the cached catalogue before the old disc goes.
    std::weak_ptr<CarCatalog> dropped = second;
    second.reset();
    ASSERT_EQ(h.app().open_disc(discs().forelap_two.string()), "");
    EXPECT_TRUE(dropped.expired());
    std::shared_ptr<CarCatalog> third = CarCatalog::of(h.app());
    EXPECT_EQ(labels_of(*third), std::vector<std::string>{"six"});
    // The same image opened again is another disc.
    ASSERT_EQ(h.app().open_disc(discs().forelap_two.string()), "");
    EXPECT_NE(CarCatalog::of(h.app()), third);
}

TEST(CarCatalogOf, TheFullEditionsCareerGivesCarsAndPaintsUntilTheDiscCloses) {
    test::ScreenHarness h({discs().career.string()});
    ASSERT_TRUE(h.up());
    ASSERT_NE(h.app().db(), nullptr);
    ASSERT_FALSE(h.app().db()->forelap());
    std::shared_ptr<CarCatalog> catalog = CarCatalog::of(h.app());
    ASSERT_EQ(catalog->cars().size(), 5u);
    EXPECT_EQ(catalog->name("car_a"), "Alpha");
    EXPECT_EQ(names_of(catalog->paints("car_a")), (std::vector<std::string>{"Red", "Color 2", "Color 3"}));
    EXPECT_EQ(CarCatalog::of(h.app()), catalog);

    // A picker may still hold the catalogue when the disc changes: its editor went with the
    // old disc, and what was not read yet comes numbered (read through the old file system,
    // the sanitizer would stop here).
    test::LogCapture log;
    ASSERT_EQ(h.app().open_disc(discs().forelap.string()), "");
    EXPECT_EQ(names_of(catalog->paints("car_a")), (std::vector<std::string>{"Red", "Color 2", "Color 3"}));
    EXPECT_EQ(names_of(catalog->paints("car_b")), std::vector<std::string>{"Color 1"});
    EXPECT_EQ(log.count_containing("Car picker: the colors of"), 0);
    EXPECT_NE(CarCatalog::of(h.app()), catalog);
}

TEST(CarCatalogOf, APickerOpenWhileTheDiscChangesStillAnswers) {
    test::ScreenHarness h({discs().career.string()});
    ASSERT_TRUE(h.up());
    std::vector<PickedCar> answers;
    Screen& picker = h.open(make_car_picker(h.app(), CarCatalog::of(h.app()), {.car = "car_a", .choose_paint = true},
                                            [&answers](const PickedCar& picked) { answers.push_back(picked); }));
    ASSERT_EQ(h.app().top(), &picker);
    const std::size_t below = h.app().screen_count() - 1;
    ASSERT_NE(h.text("Alpha"), nullptr);
    // The disc goes under the open picker; the paints of a car not read before are numbered.
    ASSERT_EQ(h.app().open_disc(discs().forelap.string()), "");
    h.frame(test::ScreenHarness::press(torv::PadButton::Down));
    h.frame(test::ScreenHarness::press(torv::PadButton::Cross));
    EXPECT_NE(h.text("Color 1"), nullptr);
    h.frame(test::ScreenHarness::press(torv::PadButton::Cross));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].paint, 0);
    EXPECT_EQ(h.app().screen_count(), below);
    EXPECT_NE(h.app().top(), &picker);
}

} // namespace
} // namespace kelv
