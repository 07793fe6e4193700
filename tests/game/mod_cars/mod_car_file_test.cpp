/*
 * Checks parse_mod_car and parse_tire_size against tables of inputs and exact expected results.
 * Each car row pairs an ini text with an edit that turns a starting record into the expected one,
 * or with the error text when the parse must fail, and the warnings in order. The CarFile test
 * picks the starting record from the text, applies the edit and compares whole records, so a field
 * the parser sets by mistake fails the row too. Separate tests cover unit factors, null output
 * pointers and very large or binary input. The tire table does the same for single size strings.
 */
#include "game/mod_cars/mod_car_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace kelv::db {
namespace {

// The text ends inside [car], so a row that appends a bare "year = 1999" adds a key to [car],
// while other keys need their own section header first. kBody is built from this string and must
// stay below it, since dynamic initialization in one file follows the order of definition.
const std::string kCar = "[car]\nlabel = my_car\nname = My Car\ndonor = disc_car\n";
// kCar with a body file of its own, so that paints are kept.
const std::string kBody = kCar + "[model]\nfile = body.glb\n";

// Must match what kCar parses to. A change to one needs the same change to the other, or nearly
// every successful row fails.
ModCarDef base() {
    ModCarDef d;
    d.label = "my_car";
    d.name = "My Car";
    d.donor = "disc_car";
    return d;
}

// The counterpart of kBody: base() plus the one key that kBody adds.
ModCarDef with_body() {
    ModCarDef d = base();
    d.model_file = "body.glb";
    return d;
}

// Gives the names p0, p1 and so on, all with the colour 102030, which reads as 0x10, 0x20, 0x30.
// It writes its own section header, so it can be put directly after kCar or kBody.
std::string paints(int count) {
    std::string text = "[paints]\n";
    for (int i = 0; i < count; ++i) text += "p" + std::to_string(i) + " = 102030\n";
    return text;
}

// Makes points 100 rpm apart, all at 150 Nm: points(1000, 13) runs from 1000:150 to 2200:150. The
// curve limit row uses two lines of 13, each under the limit of 24 by itself, to show that the
// count runs over all curve lines together.
std::string points(int first, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(first + 100 * i) + ":150 ";
    return text;
}

struct CarCase {
    // Used as the test name suffix, so it has to be unique in the table and made only of letters,
    // digits and underscores.
    const char* name;
    std::string text;
    // The expected record, made from the least record; null when the file fails.
    std::function<void(ModCarDef&)> record;
    // Compared only when record is null. Rows that succeed leave it empty.
    std::string error;
    // Compared for failing rows as well, and in order, because warnings given before the fatal
    // line are kept.
    std::vector<std::string> warnings;
};

// For files that parse to the unedited starting record. It must be a callable that does nothing,
// because a null function means that the parse fails.
const std::function<void(ModCarDef&)> kSame = [](ModCarDef&) {};

// Builds a complete record and does not edit one in place, so a row that uses it assigns the
// result over the record it was handed.
ModCarDef body_with(const std::function<void(ModCarDef&)>& edit) {
    ModCarDef d = with_body();
    edit(d);
    return d;
}

// Rows are independent, so a new one can go anywhere. Two kinds of bad input are kept apart: an
// unreadable number or an unknown key gives a warning and leaves the field as it was, while a
// value that breaks a stated limit, such as weight_kg = 99, fails the whole file.
std::vector<CarCase> car_cases() {
    // The longest label allowed: 40 characters pass, and the next row adds a "b" to make 41 and
    // fails. The edit captures it by value because it runs after this function has returned.
    const std::string label40(40, 'a');
    // Conversion differs by key: year rounds, 2004.5 to 2005, but price truncates, 12.9 to 12.
    // Negative values become 0 for both, and a year of 70000 stops at 65535. Hex is read, so 0x10
    // is 16, but nan, inf, 1e400, a bare 0x, trailing letters and an empty value do not read as
    // numbers. A key that repeats with an unreadable number keeps the earlier one: 1999 followed
    // by 2x stays 1999.
    return {
        {"empty", "", nullptr, "[car] label is 1 to 40 characters of a-z, 0-9 and _", {}},
        {"least", kCar, kSame, "", {}},
        {"label_40", "[car]\nlabel = " + label40 + "\nname = N\ndonor = d\n",
         [label40](ModCarDef& d) {
             d.label = label40;
             d.name = "N";
             d.donor = "d";
         },
         "", {}},
        {"label_41", "[car]\nlabel = " + label40 + "b\nname = N\ndonor = d\n", nullptr,
         "[car] label is 1 to 40 characters of a-z, 0-9 and _", {}},
        {"label_upper", "[car]\nlabel = My_car\nname = N\ndonor = d\n", nullptr,
         "[car] label is 1 to 40 characters of a-z, 0-9 and _", {}},
        {"no_name", "[car]\nlabel = my_car\ndonor = d\n", nullptr, "[car] name is needed", {}},
        {"no_donor", "[car]\nlabel = my_car\nname = N\n", nullptr,
         "[car] donor is needed (a car of the disc its other parts are taken from)", {}},
        {"donor_is_label", "[car]\nlabel = my_car\nname = N\ndonor = my_car\n", nullptr, "[car] the donor is another car", {}},
        {"texts_last_wins", kCar + "maker = Apex\nmaker = Apex Motor\nmodel = body_car\nrecords = r.records\nmodel_name = m\n",
         [](ModCarDef& d) {
             // The text gives maker twice, and the later line replaces the earlier "Apex". The
             // gears key also replaces, whereas curve and races lines add to what came before.
             d.maker = "Apex Motor";
             d.model = "body_car";
             d.records = "r.records";
             d.model_name = "m";
         },
         "", {}},
        {"keys_and_sections_any_case", "[CAR]\nLABEL = my_car\nName = My Car\ndonor = disc_car\n", kSame, "", {}},
        {"year_rounds", kCar + "year = 2004.5\n", [](ModCarDef& d) { d.year = 2005; }, "", {}},
        {"year_negative", kCar + "year = -3\n", [](ModCarDef& d) { d.year = 0; }, "", {}},
        {"year_clamps", kCar + "year = 70000\n", [](ModCarDef& d) { d.year = 65535; }, "", {}},
        {"year_not_a_number", kCar + "year = abc\n", kSame, "", {"[car] year: not a number: abc"}},
        {"not_a_number_keeps_the_earlier", kCar + "year = 1999\nYear = 2x\n", [](ModCarDef& d) { d.year = 1999; }, "",
         {"[car] year: not a number: 2x"}},
        {"section_as_written", "[Car]\nlabel = my_car\nname = My Car\ndonor = disc_car\nYEAR = abc\n", kSame, "",
         {"[Car] year: not a number: abc"}},
        {"price_above_1e9", kCar + "price = 1e10\n", kSame, "", {"[car] price: not a number: 1e10"}},
        {"price_hex", kCar + "price = 0x10\n", [](ModCarDef& d) { d.price = 16; }, "", {}},
        {"price_truncates", kCar + "price = 12.9\n", [](ModCarDef& d) { d.price = 12; }, "", {}},
        {"price_negative", kCar + "price = -5\n", [](ModCarDef& d) { d.price = 0; }, "", {}},
        {"numbers_that_do_not_read",
         kCar + "[body]\ncd = nan\ncd = inf\ncd = 1e400\ncd = 0x\ncd = 0x1ffffffffffffffff\ncd = 1.5x\ncd =\n", kSame,
         "",
         {"[body] cd: not a number: nan", "[body] cd: not a number: inf", "[body] cd: not a number: 1e400",
          "[body] cd: not a number: 0x", "[body] cd: not a number: 0x1ffffffffffffffff",
          "[body] cd: not a number: 1.5x", "[body] cd: not a number: "}},
        {"body", kCar + "[body]\nweight_kg = 1250.4\nlength_mm = 4500\nwidth_mm = 1800\nheight_mm = 1300\n"
                        "wheelbase_mm = 2600\nfront_track_mm = 1500\nrear_track_mm = 1510\nride_height_mm = 120\n"
                        "front_weight_pct = 52\ncd = 0.31\nfrontal_area_m2 = 2.1\nscale_suspension = off\nscale_brakes = 0\n",
         [](ModCarDef& d) {
             // The text says 1250.4, so the fraction is dropped here, while cd and frontal_area_m2
             // below keep theirs.
             d.weight_kg = 1250;
             d.length_mm = 4500;
             d.width_mm = 1800;
             d.height_mm = 1300;
             d.wheelbase_mm = 2600;
             d.front_track_mm = 1500;
             d.rear_track_mm = 1510;
             d.ride_height_mm = 120;
             d.front_weight_pct = 52;
             d.cd = 0.31f;
             d.frontal_area_m2 = 2.1f;
             // Written as "off" in the text, and the next one as "0". Other rows show "No" and
             // "False" read the same way, and an empty fit_body leaves the default in place.
             d.scale_suspension = false;
             d.scale_brakes = false;
         },
         "", {}},
        {"weight_below_100", kCar + "[body]\nweight_kg = 99\n", nullptr, "[body] weight_kg: at least 100", {}},
        {"front_weight_0", kCar + "[body]\nfront_weight_pct = 0\n", nullptr, "[body] front_weight_pct: 1 to 99", {}},
        {"front_weight_100", kCar + "[body]\nfront_weight_pct = 100\n", nullptr, "[body] front_weight_pct: 1 to 99", {}},
        {"max_rpm_low", kCar + "[powertrain]\nmax_rpm = 999\n", nullptr, "[powertrain] max_rpm: 1000 to 25500", {}},
        {"max_rpm_high", kCar + "[powertrain]\nmax_rpm = 25501\n", nullptr, "[powertrain] max_rpm: 1000 to 25500", {}},
        {"powertrain",
         kCar + "[powertrain]\ntype = Combustion\npower_kw = 90\nrated_kw = 80\ntorque_nm = 200\nmax_rpm = 25500\n"
                "idle_rpm = 850\noutput_pct = 300\nsound_id = 12\nlayout = V6\naspiration = turbo\ndisplacement = 2998 cc\n"
                "base_rpm = 1\nregen_g = 1\nregen_kw = 1\nregen_torque_nm = 1\nmotor_inertia = 1\n",
         [](ModCarDef& d) {
             d.power_kw = 90;
             d.rated_kw = 80;
             d.torque_nm = 200;
             d.max_rpm = 25500;
             d.idle_rpm = 850;
             // Clamped from 300 without a warning, unlike max_rpm, where 25501 fails the file.
             d.output_pct = 255;
             d.sound_id = 12;
             // These three are free text, kept as written, inner blank included. The base_rpm,
             // regen and motor_inertia keys in the same text are accepted without a warning and
             // leave no mark on the record.
             d.layout = "V6";
             d.aspiration = "turbo";
             d.displacement = "2998 cc";
         },
         "", {}},
        {"electric", kCar + "[powertrain]\ntype = Electric\n", [](ModCarDef& d) { d.electric = true; }, "", {}},
        {"bad_type", kCar + "[powertrain]\ntype = diesel\n", nullptr, "[powertrain] type is electric or engine", {}},
        {"gears", kCar + "[drivetrain]\ngears = 3.5, 2.1 1.5\n", [](ModCarDef& d) { d.gears = {3.5f, 2.1f, 1.5f}; }, "", {}},
        {"gears_line_replaces", kCar + "[drivetrain]\ngears = 3.5, 2.1 1.5\ngears = 4,65\n",
         [](ModCarDef& d) { d.gears = {4.0f, 65.0f}; }, "", {}},
        {"gear_0", kCar + "[drivetrain]\ngears = 3.5 0\n", nullptr, "[drivetrain] gears: bad ratio '0'", {}},
        {"gear_66", kCar + "[drivetrain]\ngears = 66\n", nullptr, "[drivetrain] gears: bad ratio '66'", {}},
        {"gear_word", kCar + "[drivetrain]\ngears = 3.5 x\n", nullptr, "[drivetrain] gears: bad ratio 'x'", {}},
        {"gears_11", kCar + "[drivetrain]\ngears = 1 1 1 1 1 1 1 1 1 1 1\n",
         [](ModCarDef& d) { d.gears = std::vector<float>(11, 1.0f); }, "", {}},
        {"gears_12", kCar + "[drivetrain]\ngears = 1 1 1 1 1 1 1 1 1 1 1 1\n", nullptr, "[drivetrain] gears: at most 11", {}},
        {"drivetrain", kCar + "[drivetrain]\ndrive = 4WD\nfront_torque_pct = 40\nfinal_drive = 4.1\nreverse = 3.2\n",
         [](ModCarDef& d) {
             // The drive names become numbers whatever their case: 4WD gives 2 here and "rr" gives
             // 4 in the next row.
             d.drive = 2;
             d.front_torque_pct = 40;
             d.final_drive = 4.1f;
             d.reverse = 3.2f;
         },
         "", {}},
        {"drive_rr", kCar + "[drivetrain]\ndrive = rr\n", [](ModCarDef& d) { d.drive = 4; }, "", {}},
        {"drive_bad", kCar + "[drivetrain]\ndrive = 6x6\n", nullptr, "[drivetrain] drive is FF, FR, MR, RR or AWD", {}},
        {"curve_lines_append", kCar + "[powertrain]\ncurve = 1000:200, 3000:300\ncurve = 6000:280.5\n",
         [](ModCarDef& d) { d.curve = {{1000.f, 200.f}, {3000.f, 300.f}, {6000.f, 280.5f}}; }, "", {}},
        {"curve_25_points", kCar + "[powertrain]\ncurve = " + points(1000, 13) + "\ncurve = " + points(3000, 13) + "\n",
         nullptr, "[powertrain] curve: at most 24 points", {}},
        {"curve_no_colon", kCar + "[powertrain]\ncurve = 1000:200 3000-300\n", nullptr,
         "[powertrain] curve: bad point '3000-300' (rpm:Nm)", {}},
        {"curve_negative", kCar + "[powertrain]\ncurve = 1000:-2\n", nullptr,
         "[powertrain] curve: bad point '1000:-2' (rpm:Nm)", {}},
        {"tire_size", kCar + "[tires]\nsize = 255/35zr21\ngrip_pct = 101.5\n",
         [](ModCarDef& d) {
             // A code holds width and aspect divided by 5 and the rim times 10: 255/35 on 21 gives
             // 51, 7, 210. The size key sets both axles and replaces a front given before it,
             // while a lone rear key leaves the front unset.
             d.front_tire = d.rear_tire = TireCode{51, 7, 210};
             d.grip_pct = 101.5f;
         },
         "", {}},
        {"size_after_front", kCar + "[tires]\nfront = 225/45R17\nsize = 255/35R21\n",
         [](ModCarDef& d) { d.front_tire = d.rear_tire = TireCode{51, 7, 210}; }, "", {}},
        {"rear_alone", kCar + "[tires]\nrear = 255/35R21.5\n", [](ModCarDef& d) { d.rear_tire = TireCode{51, 7, 215}; }, "",
         {}},
        {"tire_width_not_in_fives", kCar + "[tires]\nsize = 254/35R21\n", nullptr,
         "[tires] size: bad size '254/35R21' (e.g. 255/35R21; width and aspect in fives)", {}},
        {"tire_key_lower_case", kCar + "[tires]\nFront = 255/35R26\n", nullptr,
         "[tires] front: bad size '255/35R26' (e.g. 255/35R21; width and aspect in fives)", {}},
        {"paints", kBody + "[paints]\nRed = #FF0000\nred = ff0000\nTeal = 00aA80 ; a comment\n",
         [](ModCarDef& d) {
             d.model_file = "body.glb";
             // Paint names keep their case and do not replace each other, so "Red" and "red" are
             // two entries, in file order. The # before the digits is optional and hex digits may
             // be in either case. The comment after Teal is cut because a blank stands before its
             // semicolon; "ff0000; x" has none and fails as a colour.
             d.paints = {{"Red", 255, 0, 0}, {"red", 255, 0, 0}, {"Teal", 0, 0xAA, 0x80}};
         },
         "", {}},
        {"paint_short", kBody + "[paints]\nRed = #F00\n", nullptr, "[paints] Red: #RRGGBB, not '#F00'", {}},
        {"paint_comment_without_blank", kBody + "[paints]\nred = ff0000; x\n", nullptr,
         "[paints] red: #RRGGBB, not 'ff0000; x'", {}},
        {"paint_not_hex", kBody + "[paints]\nred = gg0000\n", nullptr, "[paints] red: #RRGGBB, not 'gg0000'", {}},
        {"paints_without_body", kCar + paints(2), kSame, "",
         {"[paints]: only a body of the mod's own ([model]) takes them; the body car's paints are kept"}},
        {"paints_64", kBody + paints(64), [](ModCarDef& d) {
             // 64 is the most that passes; 65 fails. Without a body file the section is dropped
             // with one warning before the limit matters, so the same 65 paints then pass.
             d = body_with([](ModCarDef& b) {
                 for (int i = 0; i < 64; ++i) b.paints.push_back({"p" + std::to_string(i), 0x10, 0x20, 0x30});
             });
         },
         "", {}},
        {"paints_65", kBody + paints(65), nullptr, "[paints]: at most 64", {}},
        {"paints_65_without_body", kCar + paints(65), kSame, "",
         {"[paints]: only a body of the mod's own ([model]) takes them; the body car's paints are kept"}},
        {"model", kCar + "[model]\nmenu = m.glb\nrace = r.glb\nday = d.glb\neve = e.glb\nnight = n.glb\nlower_mm = -5.5\n",
         [](ModCarDef& d) {
             d.model_menu = "m.glb";
             d.model_race = "r.glb";
             // The order is day, eve, night, whatever the field names suggest.
             d.model_times = {"d.glb", "e.glb", "n.glb"};
             d.lower_mm = -5.5f;
         },
         "", {}},
        {"wheel", kCar + "[model]\nwheel = w.glb\n", [](ModCarDef& d) { d.wheel = "w.glb"; }, "",
         {"[model] wheel: not in this game yet; the body car's wheels are kept"}},
        {"raw", kCar + "[raw.Engine]\n0x10:U16 = 300\n4 = 1.5\n8:f32 = -2\n[RAW.frontTire]\n0:u32 = 0x20 ; c\n",
         [](ModCarDef& d) {
             // Each entry is table, offset, type letter and value, in file order. The table name
             // is upper-cased, and the offset may be hex: 0x10 becomes 16. U16 gives 'h', f32 'f',
             // u32 'i', and a key with no type counts as 'b', the same as u8. The value is not cut
             // to fit the type here: 1.5 stays 1.5 in a 'b' entry. Offsets do truncate, 7.9 to 7,
             // and a negative one fails the file.
             d.pokes = {{"ENGINE", 16, 'h', 300}, {"ENGINE", 4, 'b', 1.5}, {"ENGINE", 8, 'f', -2}, {"FRONTTIRE", 0, 'i', 32}};
         },
         "", {}},
        {"raw_offset_truncates", kCar + "[raw.gear]\n7.9:u8 = 1\n", [](ModCarDef& d) { d.pokes = {{"GEAR", 7, 'b', 1}}; },
         "", {}},
        {"raw_other_table", kCar + "[raw.Wing]\n1 = 2\n", nullptr,
         "[raw.Wing]: not a table of the car's own rows (BRAKE, SUSPENSION, CHASSIS, RACINGMODIFY, DRIVETRAIN, GEAR, "
         "ENGINE, FRONTTIRE, REARTIRE)",
         {}},
        {"raw_other_table_without_keys", kCar + "[raw.]\n", nullptr,
         "[raw.]: not a table of the car's own rows (BRAKE, SUSPENSION, CHASSIS, RACINGMODIFY, DRIVETRAIN, GEAR, "
         "ENGINE, FRONTTIRE, REARTIRE)",
         {}},
        {"raw_negative_offset", kCar + "[raw.Engine]\n-1 = 3\n", nullptr, "[raw.Engine] bad value '-1 = 3'", {}},
        {"raw_bad_type", kCar + "[raw.Engine]\n4:U64 = 3\n", nullptr, "[raw.Engine] bad value '4:U64 = 3'", {}},
        {"raw_bad_value", kCar + "[raw.Engine]\n4 = many\n", nullptr, "[raw.Engine] bad value '4 = many'", {}},
        {"category_race", kCar + "category = Race\n", [](ModCarDef& d) { d.category = 1; }, "", {}},
        {"category_concept", kCar + "category = CONCEPT\n", [](ModCarDef& d) { d.category = 3; }, "", {}},
        {"category_rally", kCar + "category = tuning\ncategory = rally\n", [](ModCarDef& d) { d.category = 2; }, "",
         {"[car] category: this game has no rally category; the donor's is kept"}},
        {"category_bad", kCar + "category = Sports\n", nullptr,
         "[car] category is normal, racing, tuning or concept, not 'Sports'", {}},
        {"fit_body_empty", kCar + "fit_body =\n", kSame, "", {}},
        {"fit_body_false", kCar + "fit_body = False\n", [](ModCarDef& d) { d.fit_body = false; }, "", {}},
        {"for_sale_no", kCar + "[dealer]\nfor_sale = No\n", [](ModCarDef& d) { d.for_sale = false; }, "", {}},
        {"dealer", kCar + "[dealer]\ndescription = Fast # really\npicture = p.png\nthumb = t.png\nlogo = l.png\npicture_paint = 2\n",
         [](ModCarDef& d) {
             // The text is "Fast # really": the comment goes, and so does the blank before it.
             d.description = "Fast";
             d.picture = "p.png";
             d.thumb = "t.png";
             d.logo = "l.png";
         },
         "", {}},
        {"value_starting_with_hash", kCar + "model = #7;x\n", [](ModCarDef& d) { d.model = "#7;x"; }, "", {}},
        {"races", kCar + "[opponent]\nraces = Race_A, race_b\nraces = c\n",
         [](ModCarDef& d) { d.races = {"race_a", "race_b", "c"}; }, "", {}},
        {"races_between_separators", kCar + "[Opponent]\nRaces = ,\tRace_A ,, race_b , \nraces = , ,\nraces = d,e\n",
         [](ModCarDef& d) { d.races = {"race_a", "race_b", "d", "e"}; }, "", {}},
        {"comment_marks_of_both_kinds", kCar + "model = a;b # c ; d\nrecords = a # b ; c\nmodel_name = x\t;y\n",
         [](ModCarDef& d) {
             // A comment begins at the first # or ; that has a blank or tab before it, whichever
             // mark comes first. The semicolon in "a;b" therefore belongs to the value. A mark
             // that opens the value is data as well, as in "#7;x", which is what lets colours be
             // written #RRGGBB.
             d.model = "a;b";
             d.records = "a";
             d.model_name = "x";
         },
         "", {}},
        {"unknown_keys", "stray = 1\n" + kCar + "Colour = red\ndriver_side = left\n[Extra]\nk = 1\n[opponent]\nlevel = 2\n"
                         "[sound]\nengine = 3\n[arcade]\na = 1\n[reference]\nr = 1\n",
         kSame, "",
         {"[] unknown key 'stray'", "[car] unknown key 'Colour'", "[Extra] unknown key 'k'", "[opponent] unknown key 'level'"}},
        {"first_error_stops", kCar + "year = x\n[drivetrain]\ndrive = 6x6\n[body]\ncd = y\n", nullptr,
         "[drivetrain] drive is FF, FR, MR, RR or AWD", {"[car] year: not a number: x"}},
    };
}

// Adds no state; TEST_P needs a fixture class that carries the parameter type.
class CarFile : public testing::TestWithParam<CarCase> {};

TEST_P(CarFile, ReadsAsExpected) {
    const CarCase& c = GetParam();
    // A marker value: a successful parse must leave the caller's string untouched, which is
    // checked below.
    std::string error = "kept";
    std::vector<std::string> warnings;
    const auto def = parse_mod_car(c.text, &error, &warnings);
    // Stands before the branch because failing files are checked too. In first_error_stops the bad
    // year is reported, the bad drive ends the parse, and the bad cd after it gives no warning.
    EXPECT_EQ(warnings, c.warnings);
    if (!c.record) {
        EXPECT_FALSE(def.has_value());
        EXPECT_EQ(error, c.error);
        return;
    }
    // An assertion that ends the test, since the lines below dereference def.
    ASSERT_TRUE(def.has_value()) << error;
    EXPECT_EQ(error, "kept");
    // Looks for the exact text that kBody adds. A row with a [model] section but no file key, such
    // as "model", starts from base(), and so would a row that spelled these two lines differently.
    ModCarDef expected = c.text.find("[model]\nfile = body.glb\n") != std::string::npos ? with_body() : base();
    c.record(expected);
    // On a mismatch this prints only that the comparison was false, so the differing field has to
    // be found by hand.
    EXPECT_TRUE(*def == expected);
    // These fields do not come from the text, so no row may set them.
    EXPECT_TRUE(def->mod.empty() && def->path.empty() && !def->imported);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarFile, testing::ValuesIn(car_cases()),
                         [](const testing::TestParamInfo<CarCase>& info) { return std::string(info.param.name); });

// The unit factors are applied in double precision, then rounded once to a float; the bits
// are python3's struct.pack('<f', 100 * 0.7457) and the like.
TEST(CarFileUnits, FactorsInDoublePrecision) {
    struct Unit {
        const char* key;
        // The expected float as a bit pattern, about 74.57, 73.55 and 135.58 in table order. A
        // result that is off by the last bit fails.
        std::uint32_t bits;
        bool torque;
    };
    for (const Unit& u : {Unit{"power_hp", 0x429523d7, false}, Unit{"power_ps", 0x42931989, false},
                          Unit{"torque_lbft", 0x430794fe, true}}) {
        const auto def = parse_mod_car(kCar + "[powertrain]\n" + u.key + " = 100\n", nullptr, nullptr);
        ASSERT_TRUE(def.has_value()) << u.key;
        // Both fields have the same type, so the conditional yields a reference into def and not a
        // copy.
        const auto& field = u.torque ? def->torque_nm : def->power_kw;
        ASSERT_TRUE(field.has_value()) << u.key;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*field), u.bits) << u.key;
    }
}

// The first call reaches the error path and the second the warning path, so both pointers are null
// at a moment when there is something to report.
TEST(CarFileOutputs, NullOutputsAreAllowed) {
    EXPECT_FALSE(parse_mod_car("", nullptr, nullptr).has_value());
    EXPECT_TRUE(parse_mod_car(kCar + "year = x\n", nullptr, nullptr).has_value());
}

TEST(CarFileBadInput, LargeAndBinaryFilesGiveAnAnswer) {
    // Grows to 1 MiB. Each key is named after the current size, which rises every time, so no two
    // are alike. Opening [car] a second time is allowed.
    std::string huge = kCar + "[car]\n";
    while (huge.size() < (1u << 20)) huge += "key" + std::to_string(huge.size()) + " = v\n";
    std::vector<std::string> warnings;
    EXPECT_TRUE(parse_mod_car(huge, nullptr, &warnings).has_value());
    // Lines are about 14 bytes, which makes some 75,000 unknown keys with a warning each. The
    // bound is deliberately loose; it shows that warnings are not capped at a small number.
    EXPECT_GT(warnings.size(), 10000u);

    std::string error;
    // This replaces the name from kCar. Unlike the label, a name of this length is accepted whole.
    const std::string long_value = kCar + "name = " + std::string(10000, 'x') + "\n";
    const auto named = parse_mod_car(long_value, &error, nullptr);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->name.size(), 10000u);

    // Holds NUL bytes and bytes that are not valid UTF-8, both inside a value that is kept and
    // inside a number.
    const char raw[] = "[car]\nlabel = my_car\nname = A\0B\xff\xfe\ndonor = d\nyear = 1\0 2\n";
    // The length is passed because construction from the pointer alone would stop at the first
    // NUL, right after "A". The 1 taken off is the literal's own terminator.
    const std::string binary(raw, sizeof raw - 1);
    const auto read = parse_mod_car(binary, &error, nullptr);
    ASSERT_TRUE(read.has_value());
    // The length 5 counts A, NUL, B and the two high bytes; without it the expected string would
    // be just "A".
    EXPECT_EQ(read->name, std::string("A\0B\xff\xfe", 5));
    // The NUL makes the year unreadable. A conversion that stopped there, as C string functions
    // do, would have given 1.
    EXPECT_FALSE(read->year.has_value());

    std::string gears = kCar + "[drivetrain]\ngears =";
    // All 5000 ratios are valid by themselves, so only the count can fail the line.
    for (int i = 0; i < 5000; ++i) gears += " 2";
    EXPECT_FALSE(parse_mod_car(gears + "\n", &error, nullptr).has_value());
    EXPECT_EQ(error, "[drivetrain] gears: at most 11");
    EXPECT_FALSE(parse_mod_car(kCar + "[powertrain]\ncurve = " + points(0, 5000) + "\n", &error, nullptr).has_value());
    EXPECT_EQ(error, "[powertrain] curve: at most 24 points");
}

struct TireCase {
    const char* text;
    // Empty when the text must be rejected.
    std::optional<TireCode> code;
};

class TireSize : public testing::TestWithParam<TireCase> {};

TEST_P(TireSize, Reads) {
    // The text is streamed because these cases have no name generator, so gtest numbers them and
    // the number alone does not tell which size failed.
    EXPECT_EQ(parse_tire_size(GetParam().text), GetParam().code) << GetParam().text;
}

// The accepted rows at the edges fix the ranges: 100/5R10 gives 20, 1, 100 and 1275/100R25.5 gives
// 255, 20, 255. The rim is rounded to a tenth before its limit is checked, so 25.54 becomes 255
// and passes, but 25.56 becomes 256 and fails. Width and aspect must divide by 5, which rules out
// 254 and 36. One Z may stand before the R, in either case, and blanks around the R are allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TireSize,
    testing::Values(TireCase{"255/35R21", TireCode{51, 7, 210}}, TireCase{"255/35zr21", TireCode{51, 7, 210}},
                    TireCase{"245/40ZR18", TireCode{49, 8, 180}}, TireCase{"225/45 r 17", TireCode{45, 9, 170}},
                    TireCase{"255/35R21.5", TireCode{51, 7, 215}}, TireCase{"100/5R10", TireCode{20, 1, 100}},
                    TireCase{"1275/100R25.5", TireCode{255, 20, 255}}, TireCase{"255/35R25.54", TireCode{51, 7, 255}},
                    TireCase{"254/35R21", std::nullopt}, TireCase{"255/36R21", std::nullopt},
                    TireCase{"255/35R26", std::nullopt}, TireCase{"255/35R25.56", std::nullopt},
                    TireCase{"255/35R9.9", std::nullopt}, TireCase{"255-35R21", std::nullopt},
                    TireCase{"95/35R21", std::nullopt}, TireCase{"1280/35R21", std::nullopt},
                    TireCase{"255/105R21", std::nullopt}, TireCase{"255/0R21", std::nullopt},
                    TireCase{"255/35ZZR21", std::nullopt}, TireCase{"255/35R", std::nullopt},
                    TireCase{"255/35", std::nullopt}, TireCase{"", std::nullopt}, TireCase{"255.0/35R21", TireCode{51, 7, 210}}));

} // namespace
} // namespace kelv::db
