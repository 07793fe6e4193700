/*
 * Feeds car definition texts to parse_mod_car and compares the fields, the error and the warnings
 * that come out. A text is made of [section] headers and key = value lines. Bad input ends in one
 * of two ways: an error leaves no definition, while a warning names the key and the reading goes
 * on. Further tests cover the functions that work beside the parser: parse_tire_size,
 * electric_curve, which is also compared with a Python form of the same rules, and the two that
 * pick model files from a finished definition.
 */
#include "engine/third_game_data/mod_car_def.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using torv::data::CurvePoint;
using torv::data::ModCarDef;
using torv::data::TableId;

// Holds the label, name and donor that a definition needs and ends inside [car]. Lines appended
// without a header therefore belong to [car].
constexpr const char* kCar = "[car]\nlabel = mini_02\nname = Mini Two\ndonor = disc_car\n";

// The warnings are kept beside the definition because they can come with either result.
struct Outcome {
    std::optional<ModCarDef> def;
    std::string error;
    std::vector<std::string> warnings;
};

// Also checks that the two results agree: a definition comes with an empty error, and a missing
// one with a message. The error starts empty, so a refusal without a message is noticed here.
Outcome read(const std::string& text) {
    Outcome out;
    out.def = torv::data::parse_mod_car(text, &out.error, &out.warnings);
    if (out.def) EXPECT_EQ(out.error, "") << text;
    else EXPECT_NE(out.error, "") << text;
    return out;
}

// Gives an empty string when the text is accepted, so a case with an empty error expects success.
std::string error_of(const std::string& text) { return read(text).error; }

// The defaults fall into two groups. Switches and choices start with a ready value, such as
// fit_body on and race_variant -1 for auto. Values a file may leave open, such as year or
// weight_kg, stay optionals without a value, which keeps not given apart from a given 0.
TEST(ModCarDef, TheLeastFileGivesEveryDefault) {
    const Outcome got = read(kCar);
    ASSERT_TRUE(got.def);
    const ModCarDef& d = *got.def;
    EXPECT_EQ(d.label, "mini_02");
    EXPECT_EQ(d.name, "Mini Two");
    EXPECT_EQ(d.donor, "disc_car");
    EXPECT_TRUE(d.fit_body);
    EXPECT_TRUE(d.scale_suspension);
    EXPECT_TRUE(d.scale_brakes);
    EXPECT_TRUE(d.for_sale);
    EXPECT_FALSE(d.electric);
    EXPECT_EQ(d.arcade_class, "auto");
    EXPECT_EQ(d.race_variant, -1);
    EXPECT_EQ(d.arcade_level, 0);
    EXPECT_EQ(d.lower_mm, 0.0f);
    EXPECT_FALSE(d.year || d.price || d.category || d.right_hand_drive || d.weight_kg || d.max_rpm || d.drive ||
                 d.front_tire || d.rear_tire || d.whine_order);
    EXPECT_TRUE(d.curve.empty() && d.gears.empty() && d.paints.empty() && d.pokes.empty());
    EXPECT_TRUE(got.warnings.empty());
}

// The length limit lies between the 40 and 41 letter cases. Capitals are refused, not lowered, and
// an empty label gets the same message as a wrong character.
TEST(ModCarDef, LabelsAreLowerCaseLettersDigitsAndUnderscore) {
    const std::string bad = "[car] label must be 1-40 characters of a-z, 0-9 and _";
    const struct {
        std::string label, error;
    } cases[] = {
        {"mini_02", ""},
        {"Mini", bad},
        {std::string(40, 'a'), ""},
        {std::string(41, 'a'), bad},
        {"", bad},
        {"mini-02", bad},
        {"mini 02", bad},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of("[car]\nlabel = " + c.label + "\nname = N\ndonor = d\n"), c.error) << c.label;
}

// A file without label and donor reports the label. A records entry takes the place of the donor,
// so the second case is accepted without one.
TEST(ModCarDef, RequiredFieldsAreCheckedInOrder) {
    const struct {
        std::string text, error;
    } cases[] = {
        {"[car]\nlabel = a\nname = N\n", "[car] donor is required (a car on the disc to borrow unlisted parts from)"},
        {"[car]\nlabel = a\nname = N\nrecords = a.records\n", ""},
        {"[car]\nlabel = a\ndonor = d\n", "[car] name is required"},
        {"[car]\nname = N\n", "[car] label must be 1-40 characters of a-z, 0-9 and _"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// A number-valued key: the field it sets, or nothing and one not-a-number warning.
TEST(ModCarDef, NumbersRoundClampAndRefuse) {
    using Get = std::optional<double> (*)(const ModCarDef&);
    // Each getter turns a field into an optional double, so one table can cover fields of
    // different types and expect nullopt where a value was refused. A lambda without captures
    // converts to the plain function pointer Get.
    const Get year = [](const ModCarDef& d) { return d.year ? std::optional<double>(*d.year) : std::nullopt; };
    const Get price = [](const ModCarDef& d) { return d.price ? std::optional<double>(*d.price) : std::nullopt; };
    const Get weight = [](const ModCarDef& d) { return d.weight_kg ? std::optional<double>(*d.weight_kg) : std::nullopt; };
    const Get pct = [](const ModCarDef& d) {
        return d.front_weight_pct ? std::optional<double>(*d.front_weight_pct) : std::nullopt;
    };
    const Get cd = [](const ModCarDef& d) { return d.cd ? std::optional<double>(*d.cd) : std::nullopt; };
    const Get level = [](const ModCarDef& d) { return std::optional<double>(d.arcade_level); };
    // Year rounds to the nearest, 1999.5 to 2000 and 1999.49 to 1999, and is held within 0 to
    // 65535. Price drops the fraction, 99.9 to 99, and turns a negative into 0. A number above 1e9
    // is refused instead of clamped, also in hex, where 0x3B9ACA01 is 1000000001. A refused value
    // leaves the field as it was, so year keeps 2001 after a second line with x.
    const struct {
        std::string lines;
        Get get;
        std::optional<double> want;
        std::string warning;
    } cases[] = {
        {"year = 1999.5", year, 2000, ""},
        {"year = 1999.49", year, 1999, ""},
        {"year = -3", year, 0, ""},
        {"year = 70000", year, 65535, ""},
        {"year = +2001", year, 2001, ""},
        {"year = 1e10", year, std::nullopt, "[car] year: not a number: 1e10"},
        {"Year = 1e3", year, 1000, ""},
        {"year = 2001\nyear = 2002", year, 2002, ""},
        {"year = 2001\nyear = x", year, 2001, "[car] year: not a number: x"},
        {"price = 0x10", price, 16, ""},
        {"price = 0X10", price, 16, ""},
        {"price = 12abc", price, std::nullopt, "[car] price: not a number: 12abc"},
        {"price = 99.9", price, 99, ""},
        {"price = -5", price, 0, ""},
        {"price = 1e9", price, 1e9, ""},
        {"price = 1000000001", price, std::nullopt, "[car] price: not a number: 1000000001"},
        {"price = 0x3B9ACA01", price, std::nullopt, "[car] price: not a number: 0x3B9ACA01"},
        {"price = 0xFFFFFFFFFFFFFFFFFF", price, std::nullopt, "[car] price: not a number: 0xFFFFFFFFFFFFFFFFFF"},
        {"price = inf", price, std::nullopt, "[car] price: not a number: inf"},
        {"price = nan", price, std::nullopt, "[car] price: not a number: nan"},
        {"price = 0x", price, std::nullopt, "[car] price: not a number: 0x"},
        {"price = 0x-5", price, std::nullopt, "[car] price: not a number: 0x-5"},
        {"price = +", price, std::nullopt, "[car] price: not a number: +"},
        {"price = +-5", price, std::nullopt, "[car] price: not a number: +-5"},
        {"price = 1e400", price, std::nullopt, "[car] price: not a number: 1e400"},
        {"price = 1,5", price, std::nullopt, "[car] price: not a number: 1,5"},
        {"price =", price, std::nullopt, "[car] price: not a number: "},
        {"[Body]\nWeight_KG = 1200", weight, 1200, ""},
        {"[body]\nweight_kg = 0x4B0 ; kg", weight, 1200, ""},
        {"[body]\nfront_weight_pct = 300", pct, 255, ""},
        {"[body]\ncd = 0.31", cd, static_cast<double>(0.31f), ""},
        {"[BODY]\ncd = -inf", cd, std::nullopt, "[BODY] cd: not a number: -inf"},
        {"[arcade]\nlevel = 12.9", level, 12, ""},
        {"[arcade]\nlevel = 40", level, 12, ""},
        {"[arcade]\nlevel = -2", level, 0, ""},
    };
    // Warnings are compared as whole lists, so a case without one also proves that none was given.
    // The text repeats the header as the file spells it, as [BODY] shows.
    for (const auto& c : cases) {
        const Outcome got = read(std::string(kCar) + c.lines + "\n");
        ASSERT_TRUE(got.def) << c.lines;
        EXPECT_EQ(c.get(*got.def), c.want) << c.lines;
        EXPECT_EQ(got.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
            << c.lines;
    }
}

// The switches do not share one word list: off, no and 0 turn fit_body off, while off leaves
// scale_suspension on and no turns it off. Zero counts only as the text 0, so 0.0 leaves fit_body
// on, as an empty value does. Comparing an unset optional with a value is false, so
// right_hand_drive == false also proves that the key was read.
TEST(ModCarDef, WordsAndSwitchesTakeAnyCase) {
    // race_variant takes loose input: 3x gives 1, while -1 and the word one give 0, so among these
    // cases only auto gives -1. Horsepower and pound-feet turn into kW and Nm, 100 hp into 74.57
    // kW. The expected values are computed in double and narrowed once to float; the exact ==
    // needs the same rounding in the parser. Free text such as the bank name Engines keeps its
    // case.
    const struct {
        std::string lines;
        bool (*holds)(const ModCarDef&);
    } cases[] = {
        {"category = Race", [](const ModCarDef& d) { return d.category == 1; }},
        {"category = RALLY", [](const ModCarDef& d) { return d.category == 2; }},
        {"category = road", [](const ModCarDef& d) { return d.category == 0; }},
        {"driver_side = Right", [](const ModCarDef& d) { return d.right_hand_drive == true; }},
        {"driver_side = LEFT", [](const ModCarDef& d) { return d.right_hand_drive == false; }},
        {"fit_body = Off", [](const ModCarDef& d) { return !d.fit_body; }},
        {"fit_body = NO", [](const ModCarDef& d) { return !d.fit_body; }},
        {"fit_body = 0", [](const ModCarDef& d) { return !d.fit_body; }},
        {"fit_body = 0.0", [](const ModCarDef& d) { return d.fit_body; }},
        {"fit_body =", [](const ModCarDef& d) { return d.fit_body; }},
        {"[body]\nscale_suspension = off", [](const ModCarDef& d) { return d.scale_suspension; }},
        {"[body]\nscale_suspension = No", [](const ModCarDef& d) { return !d.scale_suspension; }},
        {"[body]\nscale_brakes = 0", [](const ModCarDef& d) { return !d.scale_brakes; }},
        {"[dealer]\nfor_sale = off\npicture_paint = red", [](const ModCarDef& d) { return !d.for_sale; }},
        {"[powertrain]\ntype = Combustion", [](const ModCarDef& d) { return !d.electric; }},
        {"[powertrain]\npower_hp = 100", [](const ModCarDef& d) { return d.power_kw == static_cast<float>(100 * 0.7457); }},
        {"[powertrain]\ntorque_lbft = 100",
         [](const ModCarDef& d) { return d.torque_nm == static_cast<float>(100 * 1.35582); }},
        {"[drivetrain]\ndrive = 4wd", [](const ModCarDef& d) { return d.drive == 2; }},
        {"[drivetrain]\ndrive = Awd", [](const ModCarDef& d) { return d.drive == 2; }},
        {"[drivetrain]\ndrive = ff", [](const ModCarDef& d) { return d.drive == 1; }},
        {"[drivetrain]\ndrive = RR", [](const ModCarDef& d) { return d.drive == 4; }},
        {"[arcade]\nclass = DIRT", [](const ModCarDef& d) { return d.arcade_class == "dirt"; }},
        {"[arcade]\nrace_variant = AUTO", [](const ModCarDef& d) { return d.race_variant == -1; }},
        {"[arcade]\nrace_variant = 3x", [](const ModCarDef& d) { return d.race_variant == 1; }},
        {"[arcade]\nrace_variant = -1", [](const ModCarDef& d) { return d.race_variant == 0; }},
        {"[arcade]\nrace_variant = one", [](const ModCarDef& d) { return d.race_variant == 0; }},
        {"[model]\nlower_mm = -5.5", [](const ModCarDef& d) { return d.lower_mm == -5.5f; }},
        {"[sound]\nBank = Engines", [](const ModCarDef& d) { return d.sound_bank == "Engines"; }},
    };
    for (const auto& c : cases) {
        const Outcome got = read(std::string(kCar) + c.lines + "\n");
        ASSERT_TRUE(got.def) << c.lines;
        EXPECT_TRUE(c.holds(*got.def)) << c.lines;
        // Loose values such as 3x or an empty switch pass in silence, unlike a bad number in a key
        // such as price.
        EXPECT_TRUE(got.warnings.empty()) << c.lines;
    }
}

// A wrong word in these four keys is an error and leaves no definition, where a wrong number only
// warns and leaves its field unset. Of the four messages just the one for driver_side quotes the
// word.
TEST(ModCarDef, UnknownWordsAreErrors) {
    const struct {
        std::string lines, error;
    } cases[] = {
        {"driver_side = middle", "[car] driver_side is left or right, not 'middle'"},
        {"[powertrain]\ntype = steam", "[powertrain] type must be electric or engine"},
        {"[drivetrain]\ndrive = 6wd", "[drivetrain] drive must be FF, FR, MR, RR or AWD"},
        {"[arcade]\nclass = x", "[arcade] class must be auto, c, b, a, s, dirt or none"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(std::string(kCar) + c.lines + "\n"), c.error) << c.lines;
}

// Keys in [reference] are accepted in silence whatever they are called here, while the same keys
// in [notes] warn one by one in file order. A key before the first header is reported under an
// empty section, []. Messages keep the spelling of the file, as in [Car] and Colour.
TEST(ModCarDef, UnknownKeysWarnAndTheReadingGoesOn) {
    const struct {
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {std::string(kCar) + "[body]\nweight = 1200\n", {"[body] unknown key 'weight'"}},
        {std::string(kCar) + "[reference]\nweight = 1200\nsource = a book\n", {}},
        {std::string(kCar) + "[notes]\nweight = 1200\nsource = a book\n",
         {"[notes] unknown key 'weight'", "[notes] unknown key 'source'"}},
        {"Stray = 1\n" + std::string(kCar), {"[] unknown key 'Stray'"}},
        {std::string(kCar) + "[Car]\nColour = red\n", {"[Car] unknown key 'Colour'"}},
        {std::string(kCar) + "[dealer]\npicture_paint = red\n", {}},
    };
    for (const auto& c : cases) {
        const Outcome got = read(c.text);
        EXPECT_TRUE(got.def) << c.text;
        EXPECT_EQ(got.warnings, c.warnings) << c.text;
    }
}

// A ; or # starts a comment only after a blank or tab, and not as the first character of the
// value. So a#b stays whole, #FF8000 is still a colour and ;lead a description, while the number
// 3.42 loses the words behind it. Hex 80 is 128, which makes the green part 128 / 255.
TEST(ModCarDef, InlineCommentsFollowABlank) {
    const Outcome got = read(std::string(kCar) +
                             "maker = a#b\nmodel = m ; the body\nrecords = r\t# tab\n[drivetrain]\nfinal_drive = 3.42 ; "
                             "final\n[paints]\norange = #FF8000\n[dealer]\ndescription = ;lead\n");
    ASSERT_TRUE(got.def);
    EXPECT_EQ(got.def->maker, "a#b");
    EXPECT_EQ(got.def->model, "m");
    EXPECT_EQ(got.def->records, "r");
    EXPECT_EQ(got.def->final_drive, 3.42f);
    ASSERT_EQ(got.def->paints.size(), 1u);
    EXPECT_EQ(got.def->paints[0], (ModCarDef::Paint{"orange", 1.0f, 128 / 255.0f, 0.0f}));
    EXPECT_EQ(got.def->description, ";lead");
}

// Continued sections add to the same fields: the later text wins, lists append, gears replace.
TEST(ModCarDef, ContinuedSectionsKeepReadingInOrder) {
    // The second [car] brings only a label, and the name and donor of the first still count, so a
    // repeated header does not reset a section. The two curve lines give two points, while gears =
    // 4 drops the earlier 3 2 1.
    const Outcome got = read("[car]\nlabel = first\nname = N\ndonor = d\n[powertrain]\ncurve = 1000:100\n"
                             "[drivetrain]\ngears = 3 2 1\n[car]\nlabel = second\n[powertrain]\ncurve = 2000:150\n"
                             "[drivetrain]\ngears = 4\n[paints]\na = 000000\n[paints]\nb = FFFFFF\n");
    ASSERT_TRUE(got.def);
    EXPECT_EQ(got.def->label, "second");
    EXPECT_EQ(got.def->curve, (std::vector<CurvePoint>{{1000, 100}, {2000, 150}}));
    EXPECT_EQ(got.def->gears, std::vector<float>{4.0f});
    ASSERT_EQ(got.def->paints.size(), 2u);
    EXPECT_EQ(got.def->paints[1].name, "b");
}

TEST(ModCarDef, MegabytesOfBlankLinesReadThrough) {
    // Puts 4,194,304 empty lines before the first header and one line of 1,048,576 spaces after
    // the last key. A reader that used stack for each line or each blank would run out here.
    const std::string text = std::string(4 << 20, '\n') + kCar + std::string(1 << 20, ' ') + "\n";
    EXPECT_TRUE(read(text).def);
}

// Width and aspect are stored in steps of 5, so 255/35R19 becomes 255 / 5 = 51, 35 / 5 = 7 and rim
// 19; a fraction of the rim is cut, 19.9 to 19. Widths run from 100 to 1275, aspects up to 100 and
// rims from 10 to 30. At the top 1275 / 5 = 255, the most an unsigned byte can hold. One z may
// stand before the r, in either case and with blanks around the pair.
TEST(ModCarDef, TireSizes) {
    // Begins with the closing quote because the rejected text goes in front of it in the messages
    // below.
    const std::string bad = "' (e.g. 255/35R21; width and aspect multiples of 5)";
    const struct {
        std::string text;
        std::optional<ModCarDef::TireSize> want;
    } cases[] = {
        {"255/35R19", ModCarDef::TireSize{51, 7, 19}},
        {"255/35 zr 19", ModCarDef::TireSize{51, 7, 19}},
        {"225/45r17", ModCarDef::TireSize{45, 9, 17}},
        {"100/5R10", ModCarDef::TireSize{20, 1, 10}},
        {"1275/100R30", ModCarDef::TireSize{255, 20, 30}},
        {"255/35R19.9", ModCarDef::TireSize{51, 7, 19}},
        {"253/35R19", std::nullopt},
        {"255/35R9", std::nullopt},
        {"255/35R31", std::nullopt},
        {"95/35R19", std::nullopt},
        {"1280/35R19", std::nullopt},
        {"255/37R19", std::nullopt},
        {"255/105R19", std::nullopt},
        {"255/35ZZR19", std::nullopt},
        {"255/35", std::nullopt},
        {"25535R19", std::nullopt},
        {"/R", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(torv::data::parse_tire_size(c.text), c.want) << c.text;

    // In this text size fills the front tyre and rear the rear one: 275 / 5 = 55 and 30 / 5 = 6.
    const Outcome both = read(std::string(kCar) + "[tires]\nsize = 255/35 zr 19\nrear = 275/30R19\n");
    ASSERT_TRUE(both.def);
    EXPECT_EQ(both.def->front_tire, (ModCarDef::TireSize{51, 7, 19}));
    EXPECT_EQ(both.def->rear_tire, (ModCarDef::TireSize{55, 6, 19}));
    // Each message names the key that was used, size or front, in lower case even where the file
    // says [TIRES] and Front. The quoted value comes without its inline comment.
    EXPECT_EQ(error_of(std::string(kCar) + "[tires]\nsize = 253/35R19\n"), "[tires] size: bad size '253/35R19" + bad);
    EXPECT_EQ(error_of(std::string(kCar) + "[tires]\nsize = 255/35R9\n"), "[tires] size: bad size '255/35R9" + bad);
    EXPECT_EQ(error_of(std::string(kCar) + "[TIRES]\nFront = 1/1R1 ; x\n"), "[tires] front: bad size '1/1R1" + bad);
}

// Commas, blanks and tabs separate entries, and empty ones are skipped, so two commas and a tab in
// a row still part just two ratios. A ratio must be above 0 and seven are the most, while an empty
// gears line is accepted. Curve lines add up: two points and one more make three. In the last case
// the malformed first entry is reported although there are more than 16, so the form of a point is
// checked before the count is.
TEST(ModCarDef, GearsAndCurves) {
    const struct {
        std::string lines, error;
        // The zeros let cases leave out counts they do not need; for an error they are not
        // compared, as there is no definition to count in.
        std::size_t gears = 0, points = 0;
    } cases[] = {
        {"[drivetrain]\ngears = 3.2, 2.1 1.5", "", 3, 0},
        {"[drivetrain]\ngears = 3.2,,\t2.1", "", 2, 0},
        {"[drivetrain]\ngears =", "", 0, 0},
        {"[drivetrain]\ngears = 3.2 0", "[drivetrain] gears: bad ratio '0'"},
        {"[drivetrain]\ngears = 3.2 -1", "[drivetrain] gears: bad ratio '-1'"},
        {"[drivetrain]\ngears = 3.2 x", "[drivetrain] gears: bad ratio 'x'"},
        {"[drivetrain]\ngears = 7 6 5 4 3 2 1", "", 7, 0},
        {"[drivetrain]\ngears = 8 7 6 5 4 3 2 1", "[drivetrain] gears: at most 7"},
        {"[powertrain]\ncurve = 1000:200, 3000:250\ncurve = 6000:220", "", 0, 3},
        {"[powertrain]\ncurve = 1000:200 5000", "[powertrain] curve: bad point '5000' (want rpm:Nm)"},
        {"[powertrain]\ncurve = 1000:x", "[powertrain] curve: bad point '1000:x' (want rpm:Nm)"},
        {"[powertrain]\ncurve = :200", "[powertrain] curve: bad point ':200' (want rpm:Nm)"},
        {"[powertrain]\ncurve = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 x:1",
         "[powertrain] curve: bad point '1' (want rpm:Nm)"},
    };
    for (const auto& c : cases) {
        const Outcome got = read(std::string(kCar) + c.lines + "\n");
        EXPECT_EQ(got.error, c.error) << c.lines;
        if (!got.def) continue;
        EXPECT_EQ(got.def->gears.size(), c.gears) << c.lines;
        EXPECT_EQ(got.def->curve.size(), c.points) << c.lines;
    }
    const Outcome got = read(std::string(kCar) + "[drivetrain]\ngears = 3.2, 2.1 1.5\n");
    ASSERT_TRUE(got.def);
    EXPECT_EQ(got.def->gears, (std::vector<float>{3.2f, 2.1f, 1.5f}));

    // Nine points from 1000 to 5000 rpm. The limit of 16 holds for the sum of the lines: 9 + 9 =
    // 18 is refused, while 9 + 7 = 16 is accepted. The seven extra points start again at 1 rpm, so
    // the parser does not ask for rising rpm.
    std::string nine = "curve =";
    for (int i = 0; i < 9; ++i) nine += " " + std::to_string(1000 + 500 * i) + ":100";
    EXPECT_EQ(error_of(std::string(kCar) + "[powertrain]\n" + nine + "\n" + nine + "\n"),
              "[powertrain] curve: at most 16 points");
    EXPECT_TRUE(read(std::string(kCar) + "[powertrain]\n" + nine + "\ncurve = 1:1 2:2 3:3 4:4 5:5 6:6 7:7\n").def);
}

// An electric car needs max_rpm and either a curve or both torque_nm and power_kw. With a curve a
// missing max_rpm has its own message; without one the message lists all three values. Two ratios
// are refused, while one or none is accepted. A negative regen value is an error for electric but
// passes for engine. The max_rpm limit of 25500, itself allowed, holds for both.
TEST(ModCarDef, ElectricAndRpmChecks) {
    // Ends inside [powertrain], so appended lines continue that section until they bring a header.
    const std::string motor = "[powertrain]\ntype = Electric\n";
    const struct {
        std::string lines, error;
    } cases[] = {
        {motor + "curve = 0:300 9000:200\nmax_rpm = 9000\n[drivetrain]\ngears = 9.0 1.0",
         "[drivetrain] electric: one reduction ratio (gears = <ratio> or final_drive)"},
        {motor + "curve = 0:300 9000:200\nmax_rpm = 9000\n[drivetrain]\ngears = 9.0", ""},
        {motor + "curve = 0:300 9000:200", "[powertrain] electric: max_rpm is required"},
        {motor + "torque_nm = 300\npower_kw = 150",
         "[powertrain] electric: give torque_nm, power_kw and max_rpm (or a curve and max_rpm)"},
        {motor + "max_rpm = 9000\npower_kw = 150",
         "[powertrain] electric: give torque_nm, power_kw and max_rpm (or a curve and max_rpm)"},
        {motor + "torque_nm = 300\npower_kw = 150\nmax_rpm = 9000", ""},
        {motor + "torque_nm = 300\npower_kw = 150\nmax_rpm = 9000\nregen_kw = 0\nregen_g = -0.1",
         "[powertrain] regen_g, regen_kw and regen_torque_nm: 0 or more"},
        {motor + "torque_nm = 300\npower_kw = 150\nmax_rpm = 25500", ""},
        {motor + "torque_nm = 300\npower_kw = 150\nmax_rpm = 25501", "[powertrain] max_rpm: at most 25500"},
        {"[powertrain]\nmax_rpm = 25500", ""},
        {"[powertrain]\nmax_rpm = 25501", "[powertrain] max_rpm: at most 25500"},
        {"[powertrain]\ntype = engine\nregen_g = -1\n[drivetrain]\ngears = 3 2 1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(std::string(kCar) + c.lines + "\n"), c.error) << c.lines;
}

// A line here reads offset, an optional :type, then = value. The type is kept as a letter: b for
// u8 or no type, h for u16, i for u32 and f for f32, in either case. Offsets lose their fraction
// and do not go below 0, so 2.9 becomes 2 and -3 becomes 0. Section names differ from the tables
// in places: body leads to racing_modify and gearbox to gear.
TEST(ModCarDef, RawEdits) {
    using Poke = ModCarDef::Poke;
    // The table name is judged at the header, so [raw.nothing] fails without a single line below
    // it. A colon with no type after it is refused, as is the type u64. The value 2e9 fails
    // because it lies above the 1e9 that number keys accept too.
    const struct {
        std::string lines, error;
        std::vector<Poke> pokes;
    } cases[] = {
        {"[raw.Body]\n12:u16 = 300", "", {{TableId::racing_modify, 12, 'h', 300}}},
        {"[raw.Body]\n12:u64 = 1", "[raw.Body] bad poke '12:u64 = 1'"},
        {"[raw.engine]\n0x10:F32 = 1.5", "", {{TableId::engine, 16, 'f', 1.5}}},
        {"[raw.gearbox]\n4 = 2\n8:u32 = 0x20 ; top", "", {{TableId::gear, 4, 'b', 2}, {TableId::gear, 8, 'i', 32}}},
        {"[raw.tire_front]\n-3 = 1\n[raw.tire_rear]\n2.9:u8 = 1",
         "",
         {{TableId::front_tire, 0, 'b', 1}, {TableId::rear_tire, 2, 'b', 1}}},
        {"[raw.arcade_car]\n1 = 1", "", {{TableId::arcade_car, 1, 'b', 1}}},
        {"[raw.nothing]", "[raw.nothing]: unknown table"},
        {"[raw.?]\n1 = 1", "[raw.?]: unknown table"},
        {"[raw.]\n1 = 1", "[raw.]: unknown table"},
        {"[raw.engine]\nx = 1", "[raw.engine] bad poke 'x = 1'"},
        {"[raw.engine]\n1 = y", "[raw.engine] bad poke '1 = y'"},
        {"[raw.engine]\n1: = 2", "[raw.engine] bad poke '1: = 2'"},
        {"[raw.engine]\n1 = 2e9", "[raw.engine] bad poke '1 = 2e9'"},
    };
    for (const auto& c : cases) {
        const Outcome got = read(std::string(kCar) + c.lines + "\n");
        EXPECT_EQ(got.error, c.error) << c.lines;
        if (got.def) {
            EXPECT_EQ(got.def->pokes, c.pokes) << c.lines;
        }
    }
}

// A colour is six hex digits with at most one # in front. Both +FFFFF and 0x00FF have six
// characters but fail, since a sign and an x are not hex digits. In the last case no blank comes
// before the ;, so it starts no comment and the whole text is judged as a colour. Channels are
// divided by 255: FF gives exactly 1 and 80 gives 128 / 255. Names keep their case.
TEST(ModCarDef, Paints) {
    using Paint = ModCarDef::Paint;
    const struct {
        std::string lines, error;
        std::vector<Paint> paints;
    } cases[] = {
        {"red = FF0000", "", {{"red", 1, 0, 0}}},
        {"Red = #ff0000 ; bright", "", {{"Red", 1, 0, 0}}},
        {"grey = 808080\nblue = #0000FF", "", {{"grey", 128 / 255.0f, 128 / 255.0f, 128 / 255.0f}, {"blue", 0, 0, 1}}},
        {"red = #F00", "[paints] red: want #RRGGBB, got '#F00'"},
        {"red = ##FF0000", "[paints] red: want #RRGGBB, got '##FF0000'"},
        {"red = FF00GG", "[paints] red: want #RRGGBB, got 'FF00GG'"},
        {"red = +FFFFF", "[paints] red: want #RRGGBB, got '+FFFFF'"},
        {"Red = 0x00FF", "[paints] Red: want #RRGGBB, got '0x00FF'"},
        {"red = FF0000; x", "[paints] red: want #RRGGBB, got 'FF0000; x'"},
    };
    for (const auto& c : cases) {
        const Outcome got = read(std::string(kCar) + "[paints]\n" + c.lines + "\n");
        EXPECT_EQ(got.error, c.error) << c.lines;
        if (got.def) {
            EXPECT_EQ(got.def->paints, c.paints) << c.lines;
        }
    }
}

// The first error ends the reading: a later error or section is never reached.
TEST(ModCarDef, TheFirstErrorWins) {
    EXPECT_EQ(error_of("[raw.nothing]\n[car]\nlabel = Bad\n"), "[raw.nothing]: unknown table");
    EXPECT_EQ(error_of(std::string(kCar) + "[drivetrain]\ngears = 0\ndrive = x\n"), "[drivetrain] gears: bad ratio '0'");
    // The old text has to be replaced, not added to. The warning for x came before the error and
    // must survive it, so a caller sees both. The call without output pointers shows that error
    // and warnings may be null.
    std::string error = "old";
    std::vector<std::string> warnings;
    EXPECT_FALSE(torv::data::parse_mod_car("[car]\nx = 1\nlabel = A\n", nullptr, nullptr));
    EXPECT_FALSE(torv::data::parse_mod_car("[car]\nx = 1\nlabel = A\n", &error, &warnings));
    EXPECT_EQ(error, "[car] label must be 1-40 characters of a-z, 0-9 and _");
    EXPECT_EQ(warnings, std::vector<std::string>{"[car] unknown key 'x'"});
}

// The knee is where full torque reaches full power: 100000 / 200 * 9.549296 = 4774.6 rpm. Points
// are set at 0, half the knee, the knee and 13 equal steps up to the maximum, 16 in all, each
// rounded to a whole hundred: 2387 to 2400 and 4774.6 to 4800. At 4800 the curve is already past
// the exact knee, so torque is 100 * 9549.296 / 4800 = 198.94.
TEST(ElectricCurve, FlatToTheKneeThenConstantPowerEasingOff) {
    const std::vector<CurvePoint> curve = torv::data::electric_curve(200, 100, 10000, 0);
    ASSERT_EQ(curve.size(), 16u);
    EXPECT_EQ(curve[0], (CurvePoint{0, 200}));
    EXPECT_EQ(curve[1], (CurvePoint{2400, 200}));
    EXPECT_EQ(curve[2].rpm, 4800);
    EXPECT_NEAR(curve[2].torque_nm, 198.94, 0.01);
    // The exact steps are (10000 - 4774.6) / 13, about 402 rpm. Rounding to hundreds makes them
    // even steps of 400, from 5200 to 10000.
    for (std::size_t i = 3; i < 16; ++i) EXPECT_EQ(curve[i].rpm, 5200 + 400 * (i - 3)) << i;
    EXPECT_EQ(curve[10].rpm, 8000);
    EXPECT_NEAR(curve[10].torque_nm, 119.37, 0.01);
    EXPECT_NEAR(curve[15].torque_nm, 81.17, 0.01);
    EXPECT_EQ(curve[15].rpm, 10000);
    // Power stays at 100 kW to 0.8 of the maximum rpm, then falls to 0.85 of it.
    EXPECT_NEAR(curve[10].torque_nm * 8000 / 9549.296, 100, 0.01);
    EXPECT_NEAR(curve[15].torque_nm * 10000 / 9549.296, 85, 0.01);
}

TEST(ElectricCurve, KneeAndSkippedRpms) {
    // A given base rpm below 1000 puts the knee at 1000; one above 0.9 of the maximum at that.
    const auto low = torv::data::electric_curve(100, 50, 5000, 500);
    ASSERT_GE(low.size(), 3u);
    EXPECT_EQ(low[1], (CurvePoint{500, 100}));
    EXPECT_EQ(low[2], (CurvePoint{1000, 100}));
    const auto high = torv::data::electric_curve(100, 50, 5000, 4990);
    ASSERT_GE(high.size(), 3u);
    EXPECT_EQ(high[2].rpm, 4500);
    // A small range rounds several candidates onto one hundred; each rpm is kept once.
    const auto narrow = torv::data::electric_curve(100, 10, 1200, 0);
    for (std::size_t i = 1; i < narrow.size(); ++i) EXPECT_GT(narrow[i].rpm, narrow[i - 1].rpm);
    EXPECT_LT(narrow.size(), 16u);
    for (const CurvePoint& p : narrow) EXPECT_LE(p.torque_nm, 100.0f);
}

// Torque, power and maximum rpm must each be above 0. NaN compares false with every number, so a
// check written as value > 0 turns it away, where value <= 0 would let it through.
TEST(ElectricCurve, NothingWithoutTorquePowerOrRpm) {
    const struct {
        float t, p, m;
    } cases[] = {{0, 100, 10000}, {200, 0, 10000}, {200, 100, 0}, {-1, 100, 10000}, {200, 100, NAN}};
    for (const auto& c : cases) EXPECT_TRUE(torv::data::electric_curve(c.t, c.p, c.m, 0).empty()) << c.t << c.p << c.m;
}

// The outside check: the curve's rules written in Python, every step rounded to a 32-bit float
// with struct and the fused step computed exactly with fractions and rounded once, give the
// same bits as ours on seeded inputs (a quarter of them with the base rpm left to derive).
TEST(ElectricCurve, PythonFormAgreesBitForBit) {
    // Where python3 cannot be had the comparison ends here, and the worked numbers in the tests
    // above are what still checks the curve.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // Python computes in 64 bits, so the script packs the result of each step into 32. Reordering,
    // merging or splitting arithmetic in electric_curve can therefore change a last bit and fail
    // this test. One step, h - 0.8 * m, is fused and rounds once. An output line holds t, p, m and
    // b as hex bits, the number of points in decimal and then the rpm and torque bits of each
    // point.
    kelv::test::write_file(dir / "curve.py", R"(import math, random, struct, sys
from fractions import Fraction

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def exact_f32(q):
    # The float nearest to the fraction, ties to even, rounded once.
    if q == 0:
        return 0.0
    sign = -1.0 if q < 0 else 1.0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    e = max(e, -126)
    scaled = q / Fraction(2) ** (e - 23)
    n = math.floor(scaled)
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return f32(sign * math.ldexp(n, e - 23))

def mul(a, b): return f32(a * b)
def div(a, b): return f32(a / b)
def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def fma(a, b, c): return exact_f32(Fraction(a) * Fraction(b) + Fraction(c))
def round_away(x):
    n = math.floor(Fraction(abs(x)) + Fraction(1, 2))
    return float(n) if x >= 0 else -float(n)

C9549 = f32(9.549296)

def curve(t, p, m, b):
    if not (t > 0 and p > 0 and m > 0):
        return []
    if not b > 0:
        b = mul(div(mul(p, 1000.0), t), C9549)
    k = 1000.0 if b < 1000.0 else min(mul(f32(0.9), m), b)
    cands = [0.0, mul(k, 0.5), k]
    for i in range(1, 14):
        cands.append(add(k, div(mul(sub(m, k), float(i)), 13.0)))
    out, last = [], -1.0
    for c in cands:
        h = mul(round_away(div(c, 100.0)), 100.0)
        if not h > last:
            continue
        last = h
        torque = t
        if h > k:
            f = 1.0
            if h > mul(f32(0.8), m):
                d = fma(m, f32(-0.8), h)
                f = add(1.0, div(mul(d, f32(-0.15)), mul(f32(0.2), m)))
            torque = min(t, div(mul(mul(p, 1000.0), f), div(h, C9549)))
        out.append((h, torque))
    return out

def bits(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', x))[0]

rng = random.Random(int(sys.argv[1]))
with open(sys.argv[2], 'w') as out:
    for n in range(1000):
        t = f32(rng.uniform(1, 2000))
        p = f32(rng.uniform(1, 1500))
        m = f32(rng.choice([rng.uniform(300, 25500), rng.uniform(900, 2000)]))
        b = 0.0 if n % 4 == 0 else f32(rng.choice([rng.uniform(100, 1200), rng.uniform(100, 30000)]))
        pts = curve(t, p, m, b)
        out.write(' '.join([bits(t), bits(p), bits(m), bits(b), str(len(pts))] +
                           [bits(v) for pt in pts for v in pt]) + '\n')
)");
    // The seed 326 is fixed so that a failing case can be produced again. The single quotes keep a
    // path with blanks in one piece for the shell.
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "curve.py").string() + "' 326 '" + (dir / "out.txt").string() + "'"), 0);
    std::istringstream lines(kelv::test::read_file(dir / "out.txt"));
    // Takes one word from the stream and turns its hex digits into the float with those bits, so
    // no decimal text can round a value between the two programs.
    const auto next = [&](std::istream& in) {
        std::string word;
        in >> word;
        return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    };
    std::string line;
    int cases = 0, points = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        // Each call takes the next word, so their order matters. The declarators of one
        // declaration run from left to right, which the arguments of a single function call would
        // not guarantee.
        const float t = next(in), p = next(in), m = next(in), b = next(in);
        std::size_t n = 0;
        in >> n;
        const auto ours = torv::data::electric_curve(t, p, m, b);
        // Must stop the test when the sizes differ: the loop reads two words per point, and once
        // the line runs out the empty word would make stoul throw.
        ASSERT_EQ(ours.size(), n) << line;
        for (const CurvePoint& point : ours) {
            // Compares bits, not values, so a difference in the last place or in the sign of a
            // zero shows. The rpm is read before the torque, in the order the script writes them.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(point.rpm), std::bit_cast<std::uint32_t>(next(in))) << line;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(point.torque_nm), std::bit_cast<std::uint32_t>(next(in))) << line;
        }
        ++cases;
        points += static_cast<int>(n);
    }
    // An empty or cut output file would let the loop pass with little or nothing compared. The
    // second check asks for more than nine points per curve on average.
    EXPECT_EQ(cases, 1000);
    EXPECT_GT(points, 9000);
}

// The result holds the menu, day, eve and night files in that order. With f, m, r and n given,
// menu takes m ahead of f, day and eve take r ahead of f, and night keeps its own n. A day file
// serves eve and night ahead of the menu file, so m and d give m, d, d, d. File, menu, day or eve
// given alone fills all four places, and with nothing given they stay empty.
TEST(ModelFiles, EachPlaceTakesTheFirstGiven) {
    using torv::data::ModelFiles;
    const struct {
        std::string file, menu, race, day, eve, night;
        ModelFiles want;
    } cases[] = {
        {"f", "", "", "", "", "", {"f", "f", "f", "f"}},
        {"", "m", "", "", "", "", {"m", "m", "m", "m"}},
        {"f", "m", "r", "", "", "n", {"m", "r", "r", "n"}},
        {"", "", "", "d", "", "", {"d", "d", "d", "d"}},
        {"", "", "", "", "e", "", {"e", "e", "e", "e"}},
        {"", "m", "", "d", "", "", {"m", "d", "d", "d"}},
        {"", "", "", "", "", "", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        ModCarDef d;
        d.model_file = c.file, d.model_menu = c.menu, d.model_race = c.race;
        d.model_day = c.day, d.model_eve = c.eve, d.model_night = c.night;
        EXPECT_EQ(torv::data::resolve_model_files(d), c.want) << c.file << c.menu << c.race << c.day << c.eve << c.night;
    }
    ModCarDef d;
    // Two names are given twice, yet each comes back once. The four resolved places would start
    // with the menu file b, so the list, which starts with a, does not follow their order.
    d.model_file = "a", d.model_menu = "b", d.model_race = "a", d.model_eve = "c", d.model_night = "b";
    EXPECT_EQ(torv::data::model_files_of(d), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(torv::data::model_files_of(ModCarDef{}).empty());
}

TEST(ModCarDef, AFullDefinitionReadsEveryField) {
    // Reads one text with many sections and keys in a row. The lengths and file names differ from
    // one another, so two fields that traded values would show below.
    const Outcome got = read(std::string(kCar) +
                             "maker = Apex\nmodel = body_a\nyear = 2004\nprice = 35000\n"
                             "[body]\nlength_mm = 4500\nwidth_mm = 1800\nheight_mm = 1300\nwheelbase_mm = 2600\n"
                             "front_track_mm = 1500\nrear_track_mm = 1510\nride_height_mm = 120\nfrontal_area_m2 = 2.1\n"
                             "[powertrain]\npower_kw = 300\ntorque_nm = 500\nmax_rpm = 8000\nidle_rpm = 900\n"
                             "base_rpm = 4000\nrated_kw = 280\nmotor_inertia = 0.1\noutput_pct = 99\nsound_id = 12\n"
                             "layout = V8\naspiration = turbo\ndisplacement = 4.0 L\n"
                             "[drivetrain]\nfront_torque_pct = 40\nreverse = 3.3\n[tires]\ngrip_pct = 101\n"
                             "[model]\nfile = a.vxm\nmenu = m.vxm\nrace = r.vxm\nday = d.vxm\neve = e.vxm\n"
                             "night = n.vxm\nwheel = w.vxm\n[dealer]\ndescription = Fast.\npicture = p.png\n"
                             "thumb = t.png\nlogo = l.png\n[arcade]\nlevel = 5\n[sound]\nwhine_order = 2\n"
                             "whine_level = 0.5\ninverter_level = 0.25\n");
    ASSERT_TRUE(got.def);
    // An unknown key or a refused number would be listed here. The empty list therefore covers the
    // keys that are not compared below as well, such as price and power_kw.
    EXPECT_TRUE(got.warnings.empty());
    const ModCarDef& d = *got.def;
    EXPECT_EQ(d.maker, "Apex");
    EXPECT_EQ(d.model, "body_a");
    EXPECT_EQ(d.length_mm, 4500);
    EXPECT_EQ(d.width_mm, 1800);
    EXPECT_EQ(d.height_mm, 1300);
    EXPECT_EQ(d.wheelbase_mm, 2600);
    EXPECT_EQ(d.front_track_mm, 1500);
    EXPECT_EQ(d.rear_track_mm, 1510);
    EXPECT_EQ(d.ride_height_mm, 120);
    EXPECT_EQ(d.frontal_area_m2, 2.1f);
    EXPECT_EQ(d.idle_rpm, 900.0f);
    EXPECT_EQ(d.base_rpm, 4000.0f);
    EXPECT_EQ(d.rated_kw, 280.0f);
    EXPECT_EQ(d.motor_inertia, 0.1f);
    EXPECT_EQ(d.output_pct, 99);
    EXPECT_EQ(d.sound_id, 12);
    // Joining the three texts checks them at once, and a lost or swapped part changes the result.
    // The blank inside 4.0 L has to survive.
    EXPECT_EQ(d.layout + d.aspiration + d.displacement, "V8turbo4.0 L");
    EXPECT_EQ(d.front_torque_pct, 40);
    EXPECT_EQ(d.reverse, 3.3f);
    EXPECT_EQ(d.grip_pct, 101.0f);
    // Each file name begins with a letter of its own, in the order file, menu, race, day, eve,
    // night and wheel, so a wrong letter in the joined text shows which field took the wrong key.
    EXPECT_EQ(d.model_file + d.model_menu + d.model_race + d.model_day + d.model_eve + d.model_night + d.wheel_model,
              "a.vxmm.vxmr.vxmd.vxme.vxmn.vxmw.vxm");
    EXPECT_EQ(d.description + d.picture + d.thumb + d.logo, "Fast.p.pngt.pngl.png");
    EXPECT_EQ(d.arcade_level, 5);
    EXPECT_EQ(d.whine_order, 2.0f);
    EXPECT_EQ(d.whine_level, 0.5f);
    EXPECT_EQ(d.inverter_level, 0.25f);
}

} // namespace
