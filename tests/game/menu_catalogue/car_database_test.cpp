/*
 * Checks the car catalogue over discs built in memory: a test fills a Disc with table rows,
 * files() lays them out as a file tree, and a CarDatabase opened over that tree is asked for cars,
 * spec sheets, curves, upgrades and events. The row fields of Disc have to be changed before
 * full_car, which copies them into the tables, and the text pool and scripts before files() writes
 * them out. The editor tests define native functions in the catalogue's own script machine and
 * check what it makes of their answers. Some results are compared with Python or with a plain
 * transcription of the arithmetic.
 */
#include "game/menu_catalogue/car_database.h"

#include "engine/base/ee_float.h"
#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/sim/showroom.h"
#include "game/sim/stock.h"
#include "game/db/parts.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/menu/object.h"
#include "game/menu_cars/car_object.h"
#include "game/script/module.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace kelv::menu {

// GoogleTest finds a printer by argument-dependent lookup, so these stand in the namespace of the
// printed type and not beside the tests. Without them a failed comparison of rows would print raw
// bytes.
void PrintTo(const CarDatabase::Row& r, std::ostream* out) {
    *out << "{" << r.label << " | " << r.value << (r.heading ? " | heading" : "") << (r.violated ? " | violated" : "")
         << "}";
}

// Goes through the Row printer for the rules, so a mismatch in one requirement can be read from
// the failure text. The level is the text the event carries in its hall; the license is the one
// its race asks for.
void PrintTo(const CarDatabase::Event& e, std::ostream* out) {
    *out << "{" << e.hall << " | " << e.name << " | " << e.code << " | " << e.level << " | "
         << (e.eligible ? "eligible" : "not eligible") << " | " << e.license << " |";
    for (const auto& r : e.rules) PrintTo(r, out);
    *out << "}";
}

// Prints the flag of a part as "sold" when the stock car already carries it, and leaves it out
// otherwise.
void PrintTo(const CarDatabase::PartKind& k, std::ostream* out) {
    *out << "{" << k.name << " | " << k.type << " |";
    for (const auto& p : k.parts) *out << " {" << p.name << " " << p.price << (p.as_sold ? " sold" : "") << "}";
    *out << "}";
}

} // namespace kelv::menu

namespace kelv::test {
namespace {

// What a shell command writes on its standard output.
std::string run_output(const std::string& command) {
    // Gives an empty string when the pipe cannot be opened. The exit status is dropped, so a
    // caller notices a failed command by the text that differs from what it expected.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // The count is passed to append, so output longer than one buffer, or with zero bytes in it,
    // is kept whole. A count of 0, at the end of the output or on a read error, ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

using menu::CarDatabase;
using Row = CarDatabase::Row;
using Kind = db::PartTable::Kind;

// A GENERIC_CAR row of `size` bytes with the catalogue's fields.
DbBytes car_row(std::uint32_t price, std::int16_t year, std::uint8_t country, std::uint8_t tuner, std::uint8_t category,
                std::uint8_t flags, std::size_t size = 24) {
    // The row has at least 24 bytes whatever size is asked for, because the writes below reach up
    // to byte 18. A test that needs a shorter row goes through short_rows on the part tables
    // instead.
    DbBytes row(std::max<std::size_t>(size, 24), 0);
    put64(row, 8, price);
    // A negative year is stored as its two's complement: -2 goes in as 0xFFFE, and
    // GenericRowFields expects -2 back, so the reader has to take the field as signed.
    put16(row, 12, static_cast<std::uint16_t>(year));
    put8(row, 14, country);
    put8(row, 16, tuner);
    put8(row, 17, category);
    // A flags byte of 1 marks a car that the dealers do not sell, and 0 one that they do. The
    // price is stored either way, which is how the sheet can still show a list price for an unsold
    // car.
    put8(row, 18, flags);
    return row;
}

// An ENGINE row: pool texts 1 to 6 (displacement, type, cam, aspiration, power and torque
// speeds), power, torque in hundredths and curve points (torque hundredths, rpm/100).
DbBytes engine_row(std::uint16_t power, std::uint16_t torque, std::vector<std::pair<std::uint16_t, std::uint8_t>> points,
                   std::uint8_t rev, std::uint8_t scale) {
    DbBytes row(113, 0);
    // The six references lie four bytes apart from offset 0 and hold the pool indexes 1 to 6 in
    // the order of engine_texts. A test changes a text by replacing that entry of the pool, not by
    // touching the row.
    for (std::uint32_t i = 0; i < 6; ++i) put64(row, 4 * i, i + 1);
    put16(row, 26, power);
    put16(row, 28, torque);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Torques take two bytes apiece from offset 30 and speeds one byte apiece from offset 85.
        // The pair {2500, 40} is 25.00 kgf.m at 4000 rpm. With the 24 points at which the
        // catalogue stops, the torques end at byte 77 and the speeds at byte 108, so they touch
        // neither the rev limit at 81 nor the scale at 111.
        put16(row, 30 + 2 * i, points[i].first);
        put8(row, 85 + i, points[i].second);
    }
    put8(row, 84, static_cast<std::uint8_t>(points.size()));
    // The rev limit is in hundreds of rpm, so 80 shows as 8000rpm. A scale of 100 leaves the
    // curve's torque as stored, and 0 brings each point down to zero, as CurveEdges checks.
    put8(row, 81, rev);
    put8(row, 111, scale);
    return row;
}

// The pool texts of engine_row, by their place.
std::vector<std::string> engine_texts(std::string power_speed = "6800", std::string torque_speed = "4400") {
    // Index 0 is the empty text, so the useful entries start at 1. The two peak speeds are texts
    // and not numbers, which lets a test pass "-" or "6900 rpm" and reach the code that reads a
    // number out of them.
    return {"", "1998cc", "I4", "DOHC", "Turbo", std::move(power_speed), std::move(torque_speed)};
}

// Holds the wheelbase, length, height, weight and front weight share: 2570 mm, 4600 mm, 1300 mm,
// 1400 kg and 55 percent. The width is missing on purpose of the layout: the sheet takes it from
// modify_row. The 37 bytes matter, since one byte less makes the catalogue leave out the wheelbase
// too.
DbBytes chassis_row() {
    DbBytes row(37, 0);
    put16(row, 4, 2570);
    put16(row, 8, 4600);
    put16(row, 10, 1300);
    put16(row, 12, 1400);
    put8(row, 28, 55);
    return row;
}

// Holds the front and rear tread, 1480 and 1470 mm, and at offset 8 the width of 1780 mm, which
// the sheet prints between the length and height of the chassis row.
DbBytes modify_row() {
    DbBytes row(10, 0);
    put16(row, 2, 1480);
    put16(row, 4, 1470);
    put16(row, 8, 1780);
    return row;
}

// Ratios and final drive are stored in thousandths: 3827 shows as 3.827 and 3900 as 3.900. Ratios
// past the eleventh are dropped, while count is written as given, so a 12-speed box can be
// described that lists 11 ratios. Any cvt value but 0 is meant to replace the speed count on the
// sheet with "Continuously variable".
DbBytes gear_row(std::vector<std::uint16_t> ratios, std::uint8_t count, std::uint16_t final_drive, std::uint8_t cvt = 0) {
    DbBytes row(45, 0);
    for (std::size_t i = 0; i < ratios.size() && i < 11; ++i) put16(row, 2 * i, ratios[i]);
    put16(row, 28, final_drive);
    put8(row, 35, cvt);
    put8(row, 36, count);
    return row;
}

// Width and profile are stored in steps of 5, so 45 and 9 give 225/45. A rim up to 60 is in whole
// inches and a larger one in tenths: 17 shows as R17, 175 as R17.5, 60 as R60 and 61 as R6.1.
DbBytes tire_size_row(std::uint8_t profile, std::uint8_t rim, std::uint8_t width) { return {profile, 0, rim, width}; }

// A row that holds one reference at its start and zeros after it. full_car uses it for the tire
// rows, whose word is the number of a TireSize row.
DbBytes word_row(std::uint32_t word, std::size_t size) {
    DbBytes row(size, 0);
    put64(row, 0, word);
    return row;
}

// The application's main script of a disc: it requires the menu natives into "main::menu",
// which installs the game natives in the runtime that runs it.
const char* const kMainScript = "MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n";

// With the career project that the full edition's editor starts, and its script.
void add_main_script(FileTree& tree, const std::string& listing = kMainScript,
                     const std::string& career = "SET_STATE 0\n") {
    // The project file needs no more than an empty root of the right name. The career script is a
    // parameter because a test can either define the shop and race functions there or leave it
    // empty and define them as natives later.
    tree.add("projects/VX4Application.adc", assemble_adch(listing));
    tree.add("projects/vxmode/vxmode.mproject", layout_root("VXmodeProject", {}).text());
    tree.add("projects/vxmode/vxmode.adc", assemble_adch(career, "projects/vxmode/vxmode"));
}

// A disc's car database with named cars and the main script, opened by the catalogue.
struct Disc {
    PartDb parts;
    // Filled by full_car. While it is empty, files() writes no name tables, so a test that adds a
    // car through car_parts has to add its name here as well.
    std::vector<SampleCar> names;
    std::vector<std::string> pool = engine_texts();
    std::string language = "american";
    // The figures that most tests expect come from these defaults: 280 PS, 39.50 kgf.m, curve
    // points of 25 kgf.m at 4000 rpm and 30 kgf.m at 6000 rpm, and a limit of 8000 rpm. Changing
    // them changes the expected sheets below.
    DbBytes engine = engine_row(280, 3950, {{2500, 40}, {3000, 60}}, 80, 100);
    DbBytes gear = gear_row({3827, 2360, 1685, 1312, 1000, 793}, 6, 3900);
    DbBytes front_size = tire_size_row(9, 17, 45);
    DbBytes rear_size = tire_size_row(8, 175, 49);
    DbBytes chassis = chassis_row();
    DbBytes modify = modify_row();
    std::string main_script = kMainScript;
    std::string career_script = "SET_STATE 0\n";

    // A car with every default part of the spec sheet, its rows numbered from `base`.
    void full_car(const std::string& label, std::uint32_t id, const std::string& name, std::uint32_t base,
                  DbBytes generic) {
        // The rows are copied from the fields at this moment. A later change to engine, gear or
        // chassis does not reach a car that was already added, so tests change the fields first.
        parts.row(Kind::Engine, base, engine);
        parts.row(Kind::Chassis, base, chassis);
        parts.row(Kind::RacingModify, base, modify);
        parts.row(Kind::Gear, base, gear);
        // The two tire rows point to separate size rows, base and base + 1, so that front and rear
        // can differ. One car therefore takes two TireSize numbers, and the bases of two cars must
        // be at least 2 apart for both to keep their own sizes. The tests use steps of 10.
        parts.row(Kind::FrontTire, base, word_row(base, 8));
        parts.row(Kind::RearTire, base, word_row(base + 1, 8));
        parts.row(Kind::TireSize, base, front_size);
        parts.row(Kind::TireSize, base + 1, rear_size);
        DbBytes drivetrain(17, 0);
        // With these two bytes the catalogue names the drivetrain 4WD. A car without a drivetrain
        // row comes out as FR instead, as SpecSheetWithoutEngineOrParts shows.
        drivetrain[15] = 1;
        drivetrain[16] = 2;
        parts.row(Kind::Drivetrain, base, drivetrain);
        parts.car_parts(label, id, std::move(generic), base,
                        {{Kind::Engine, base},
                         {Kind::Chassis, base},
                         {Kind::RacingModify, base},
                         {Kind::Gear, base},
                         {Kind::FrontTire, base},
                         {Kind::RearTire, base},
                         {Kind::Drivetrain, base}});
        names.push_back({label, id, name, label + "_v", id, 1});
    }

    // Writes the name tables, text pool and scripts anew from the current fields at each call, and
    // open() calls it twice, once through config() for the lister and once for the reader. Files
    // that a test has added to the tree under other paths stay there between calls, and
    // Career::open depends on that.
    FileTree& files() {
        parts.db();
        if (!names.empty()) add_car_tables(parts.tree(), kPartDbFolder, names, language);
        parts.tree().add(std::string(kPartDbFolder) + "UnistrDB.sdb", string_pool(pool));
        add_main_script(parts.tree(), main_script, career_script);
        return parts.tree();
    }

    // Sets the folder lister and nothing else. With no program image there is no showroom, so
    // curves come from the engine row, and the tuner and country tables stay for open() to fill.
    menu::RuntimeConfig config() {
        menu::RuntimeConfig c;
        c.list_folder = files().lister();
        return c;
    }

    // Opened with the units set to PS and kgf.m at factor 1 and the name tables given.
    std::unique_ptr<CarDatabase> open(std::map<int, std::string> tuners = {}, std::map<int, std::string> countries = {}) {
        auto c = config();
        auto catalogue = std::make_unique<CarDatabase>(files().reader(), c);
        catalogue->power_unit = "PS";
        catalogue->torque_unit = "kgf.m";
        catalogue->power_factor = 1.0f;
        catalogue->torque_factor = 1.0f;
        catalogue->db().tables.tuners = std::move(tuners);
        catalogue->db().tables.countries = std::move(countries);
        // The constructor has already read the cars once, before the units and name tables above
        // were set. Reading them again makes the power figures, makers and countries follow these
        // values; without it the cars would keep what the disc alone gave them.
        catalogue->read_cars();
        return catalogue;
    }
};

// Headings are passed over because "Price" is both a heading and the label of the line under it.
// The answer points into rows, and is null when no line matches, so a caller that passes a
// temporary list can use it within the same expression and no longer.
const Row* find_row(const std::vector<Row>& rows, const std::string& label) {
    for (const Row& r : rows)
        if (r.label == label && !r.heading) return &r;
    return nullptr;
}

TEST(CarCatalogue, DiscWithoutCarDatabase) {
    FileTree empty;
    menu::RuntimeConfig config;
    config.list_folder = empty.lister();
    CarDatabase catalogue(empty.reader(), config);
    // The missing folder is reported as a message and not as an exception. The object stays usable
    // afterwards: no cars, empty sheets, no curve, and a power factor of 1 rather than 0.
    EXPECT_EQ(catalogue.error, "This disc has no car database (its specdb folder), so there are no cars to list.");
    EXPECT_TRUE(catalogue.cars.empty());
    EXPECT_FALSE(catalogue.forelap);
    EXPECT_EQ(catalogue.power_unit, "");
    EXPECT_EQ(catalogue.power_factor, 1.0f);
    EXPECT_TRUE(catalogue.specs("car").empty());
    EXPECT_EQ(catalogue.curve("car"), std::nullopt);

    // Without a lister the folder lists nothing: the same error.
    CarDatabase unlisted(empty.reader(), menu::RuntimeConfig{});
    EXPECT_EQ(unlisted.error, "This disc has no car database (its specdb folder), so there are no cars to list.");
}

TEST(CarCatalogue, UnreadableProgramImageIsLoggedAndConstructionGoesOn) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 0, 0, 0));
    auto config = disc.config();
    // The image is fetched through a callback, so its failure comes up in the middle of
    // construction. It must end as one warning, with the cars still listed, because their names
    // come from the disc's tables and not from the program.
    config.program_image = []() -> std::shared_ptr<const torv::CoreImage> { throw std::runtime_error("the image is gone"); };
    LogCapture log;
    CarDatabase catalogue(disc.files().reader(), config);
    const auto warned = log.starting("Car database: ");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].text, "Car database: the program's tables were not read: the image is gone");
    EXPECT_EQ(warned[0].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(catalogue.error, "");
    ASSERT_EQ(catalogue.cars.size(), 1u);
    EXPECT_EQ(catalogue.cars[0].name, "Alpha Turbo");
    EXPECT_FALSE(catalogue.db().program_identified());
}

TEST(CarCatalogue, OwnDatabaseLanguageIsLatin) {
    // The disc names the car differently in each language: the catalogue's names come from
    // its own Latin-script database, while the editor keeps the runtime's language.
    const std::pair<const char*, const char*> cases[] = {{"JP", "american"}, {"KR", "american"}, {"CN", "american"},
                                                        {"GB", "british"},  {"PT", "british"},  {"FR", "french"},
                                                        {"USA", "american"}};
    // Seven region codes lead to three name languages. The codes JP, KR and CN take the american
    // names, as USA does, and PT shares the british ones with GB.
    for (const auto& [code, language] : cases) {
        Disc disc;
        disc.language = language;
        disc.full_car("car_a", 1, std::string("Name in ") + language, 10, car_row(0, 0, 0, 0, 0, 0));
        FileTree& tree = disc.files();
        // The same car gets another name in each of the other languages, so reading the wrong
        // table shows up in the name itself and not just in the language field.
        for (const char* other : {"american", "british", "french", "japanese", "korean", "big5"})
            if (std::string(other) != language)
                add_car_tables(tree, kPartDbFolder, {{"car_a", 1, std::string("Name in ") + other, "car_a_v", 1, 1}},
                               other);
        auto config = disc.config();
        config.language = code;
        CarDatabase catalogue(tree.reader(), config);
        EXPECT_EQ(catalogue.own_db, nullptr) << code;
        ASSERT_NE(catalogue.editor, nullptr) << code;
        EXPECT_EQ(catalogue.editor->runtime().config().language, code);
        EXPECT_EQ(catalogue.db().language, menu::database_language(code)) << code;
        ASSERT_EQ(catalogue.cars.size(), 1u) << code;
        EXPECT_EQ(catalogue.cars[0].name, std::string("Name in ") + language) << code;
        EXPECT_EQ(catalogue.names.at("car_a"), std::string("Name in ") + language) << code;
    }
}

TEST(CarCatalogue, NameCleaning) {
    struct Case {
        const char* name;
        std::string raw;
        std::string clean;
    };
    // Spaces of both kinds and line breaks are joined into one space and trimmed at the ends, and
    // a name of which nothing is left gives way to the label. Bytes that are not part of a mapped
    // character pass through unchanged: a sequence cut off at the end, a continuation byte with no
    // lead, and characters just outside the mapped range. A lead byte followed by a mapped
    // character is kept, and the mapping still applies to what follows it.
    const Case cases[] = {
        {"full_width_and_ideographic_spaces",
         "\xEF\xBC\xA1\xEF\xBD\x8C\xEF\xBD\x90\xE3\x80\x80\xE3\x80\x80\xEF\xBC\x92\xEF\xBC\x90\xEF\xBD\x9E", "Alp 20~"},
        {"stars_and_middle_dots", "\xE2\x98\x85Z\xE2\x98\x86 A\xE3\x83\xBB" "B\xEF\xBD\xA5" "C", "*Z* A\xC2\xB7" "B\xC2\xB7" "C"},
        {"back_quote", "Driver`s car", "Driver's car"},
        {"cleans_to_nothing", "\xE3\x80\x80 \r\n ", "the_label"},
        {"line_breaks_and_runs", "  A\r\nB   C  ", "A B C"},
        {"lead_bytes_at_the_end", "Car \xEF\xBC", "Car \xEF\xBC"},
        {"other_sequences_kept", "\xEF\xBC\x80\xEF\xBD\x9F\xE2\x98\x87", "\xEF\xBC\x80\xEF\xBD\x9F\xE2\x98\x87"},
        {"stray_continuation", "\x80\xBF" "A", "\x80\xBF" "A"},
        {"lead_then_mapped", "\xEF\xE3\x80\x80X", "\xEF X"},
    };
    for (const Case& c : cases) EXPECT_EQ(CarDatabase::clean_name(c.raw, "the_label"), c.clean) << c.name;
}

TEST(CarCatalogue, FullWidthCleaningMatchesPythonNormalisation) {
    ASSERT_TRUE(require_program("python3"));
    std::string raw;
    // Runs over the full-width forms and writes the three UTF-8 bytes of each by hand: 0xFF01
    // becomes 0xEF 0xBC 0x81. Its plain form lies 0xFEE0 lower, at 0x21, the exclamation mark.
    for (std::uint32_t point = 0xFF01; point <= 0xFF5E; ++point) {
        raw += static_cast<char>(0xE0 | (point >> 12));
        raw += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        raw += static_cast<char>(0x80 | (point & 0x3F));
    }
    const std::string ours = CarDatabase::clean_name(raw, "x");
    const TempDir dir;
    const std::string script = (dir.path() / "nfkc.py").string();
    {
        // The inner scope closes the stream, which flushes the script to disk before python3 opens
        // it.
        std::ofstream out(script);
        // Cleaning turns a back quote into an apostrophe, as NameCleaning checks, while Unicode
        // normalisation leaves it alone. The script makes the same swap so that the two texts can
        // be equal.
        out << "import sys, unicodedata\n"
               "text = ''.join(unicodedata.normalize('NFKC', chr(c)) for c in range(0xFF01, 0xFF5F))\n"
               "sys.stdout.write(text.replace('`', \"'\"))\n";
    }
    const std::string theirs = run_output("python3 " + script);
    EXPECT_EQ(ours, theirs);
}

TEST(CarCatalogue, GenericRowFields) {
    Disc disc;
    disc.full_car("car_a", 1, "Car A", 10, car_row(123456, 1999, 1, 3, 103, 1));
    disc.full_car("car_b", 2, "Car B", 20, car_row(5000, -2, 9, 3, 2, 0));
    auto catalogue = disc.open({{3, "tuner"}}, {{1, "GB"}, {9, "CH"}});
    ASSERT_EQ(catalogue->cars.size(), 2u);
    const CarDatabase::Car& a = catalogue->cars[0];
    EXPECT_EQ(a.label, "car_a");
    EXPECT_EQ(a.price, 123456);
    EXPECT_EQ(a.year, 1999);
    // The code GB is shown as UK, and CH, which has no longer name in the catalogue, stays as it
    // is. The category byte 103 is read as 3, so cars stored with either value fall into the same
    // category.
    EXPECT_EQ(a.country, "UK");
    EXPECT_EQ(a.category, 3);
    EXPECT_FALSE(a.sold);
    EXPECT_EQ(a.power, 280);
    EXPECT_EQ(a.weight, 1400);
    EXPECT_EQ(a.drivetrain, "4WD");
    const CarDatabase::Car& b = catalogue->cars[1];
    EXPECT_EQ(b.year, -2);
    EXPECT_EQ(b.country, "CH");
    EXPECT_TRUE(b.sold);
    EXPECT_EQ(catalogue->car("car_b"), &catalogue->cars[1]);
    EXPECT_EQ(catalogue->car("car_c"), nullptr);
}

TEST(CarCatalogue, ShortGenericRowLeavesTheFieldsEmpty) {
    // The flags lie at byte 18, so 19 bytes is the first length that includes them. At 18 the
    // whole row is left unread, even the price and year that would fit, and the car counts as
    // sold. At 19 the fields that the catalogue uses are there, and they are filled as from a full
    // row.
    for (const std::uint32_t size : {18u, 19u}) {
        Disc disc;
        disc.parts.short_rows(Kind::GenericCar, size);
        disc.full_car("car_a", 1, "Beta Coupe", 10, car_row(5000, 1999, 1, 3, 2, 1));
        auto catalogue = disc.open({{3, "tuner"}}, {{1, "JP"}});
        ASSERT_EQ(catalogue->cars.size(), 1u);
        const CarDatabase::Car& car = catalogue->cars[0];
        if (size == 18) {
            EXPECT_EQ(car.year, 0);
            EXPECT_EQ(car.price, 0);
            EXPECT_EQ(car.maker, "");
            EXPECT_EQ(car.country, "");
            EXPECT_EQ(car.category, 0);
            EXPECT_TRUE(car.sold);
        } else {
            EXPECT_EQ(car.year, 1999);
            EXPECT_EQ(car.price, 5000);
            EXPECT_EQ(car.maker, "Beta");
            EXPECT_EQ(car.country, "Japan");
            EXPECT_EQ(car.category, 2);
            EXPECT_FALSE(car.sold);
        }
    }
}

TEST(CarCatalogue, MakerFallback) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::string maker;
    };
    // All cars of a case share tuner 4, and the maker is the run of whole words their names have
    // in common. "Alpha Coupe" and "Alps Coupe" share the letters "Alp", which is not a whole
    // word, so the tuner's label is used with a capital first letter. A lone car gives its first
    // word. A shared name without a space, such as "Delta", is not taken as a maker either.
    const Case cases[] = {
        {"shared_word", {"Alpha Coupe", "Alpha Spider"}, "Alpha"},
        {"shared_words_end_in_space", {"Alpha Rex 7", "Alpha Rex 8"}, "Alpha Rex"},
        {"lone_car_first_word", {"Beta Coupe"}, "Beta"},
        {"whole_first_name", {"Gamma Spider", "Gamma Spider Sport"}, "Gamma Spider"},
        {"lone_name_without_space", {"Delta"}, "Tunerlabel"},
        {"no_shared_word", {"Alpha Coupe", "Alps Coupe"}, "Tunerlabel"},
        {"nothing_shared", {"Alpha Coupe", "Beta Coupe"}, "Tunerlabel"},
        {"whole_name_without_space", {"Delta", "Delta2"}, "Tunerlabel"},
    };
    for (const Case& c : cases) {
        Disc disc;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const auto id = static_cast<std::uint32_t>(i + 1);
            disc.full_car("car_" + std::to_string(i), id, c.names[i], 10 * id, car_row(0, 0, 0, 4, 0, 0));
        }
        auto catalogue = disc.open({{4, "tunerlabel"}});
        ASSERT_EQ(catalogue->cars.size(), c.names.size()) << c.name;
        for (const auto& car : catalogue->cars) EXPECT_EQ(car.maker, c.maker) << c.name << " " << car.label;
    }
}

TEST(CarCatalogue, MakerGroupsFollowTheTuner) {
    // A car of tuner 2 stands between the two of tuner 7, so the shared word has to be looked for
    // within a tuner and not among neighbours. "Nameless" has no second word and its tuner has no
    // label, which leaves dashes.
    Disc disc;
    disc.full_car("a1", 1, "Alpha One", 10, car_row(0, 0, 0, 7, 0, 0));
    disc.full_car("b1", 2, "Beta One", 20, car_row(0, 0, 0, 2, 0, 0));
    disc.full_car("a2", 3, "Alpha Two", 30, car_row(0, 0, 0, 7, 0, 0));
    disc.full_car("n1", 4, "Nameless", 40, car_row(0, 0, 0, 5, 0, 0));
    auto catalogue = disc.open({{7, "alpha"}, {2, "beta"}});
    std::map<std::string, std::string> makers;
    for (const auto& car : catalogue->cars) makers[car.label] = car.maker;
    // Tuner 5 is not in the program's table.
    EXPECT_EQ(makers, (std::map<std::string, std::string>{{"a1", "Alpha"}, {"a2", "Alpha"}, {"b1", "Beta"}, {"n1", "--"}}));
}

TEST(CarCatalogue, SmallFunctions) {
    // Zero and negative amounts stand for a car without a price and give dashes. Positive ones are
    // grouped in threes, and 999 gets no separator.
    EXPECT_EQ(CarDatabase::credits(0), "Cr. --");
    EXPECT_EQ(CarDatabase::credits(-5), "Cr. --");
    EXPECT_EQ(CarDatabase::credits(1234567), "Cr. 1,234,567");
    EXPECT_EQ(CarDatabase::credits(999), "Cr. 999");
    // Three outcomes: a code that stands for no country gives dashes, a known one its name, and an
    // unknown one is returned unchanged. The match depends on case, since "jp" stays as it is
    // while the sheet shows Japan for "JP".
    EXPECT_EQ(CarDatabase::country_name("ZTV"), "--");
    EXPECT_EQ(CarDatabase::country_name("UK"), "UK");
    EXPECT_EQ(CarDatabase::country_name("AT"), "Austria");
    EXPECT_EQ(CarDatabase::country_name("CH"), "CH");
    EXPECT_EQ(CarDatabase::country_name("jp"), "jp");

    struct Drawable {
        const char* name;
        std::string text;
        bool drawable;
    };
    // The cases stand on both sides of each edge: characters below U+0250 can be drawn, so can the
    // block from U+2000 to U+206F and the euro sign, and the others here cannot. Broken byte
    // sequences do not make a text undrawable, so a name with a cut-off end is still shown.
    const Drawable cases[] = {
        {"ascii", "Cars 123", true},
        {"euro", "\xE2\x82\xAC", true},
        {"punctuation_first", "\xE2\x80\x80", true},
        {"punctuation_last", "\xE2\x81\xAF", true},
        {"after_punctuation", "\xE2\x81\xB0", false},
        {"below_0x250", "\xC9\x8F", true},
        {"0x250", "\xC9\x90", false},
        {"katakana", "\xE3\x82\xA2", false},
        {"cut_lead_at_end", "A\xE3\x82", true},
        {"four_bytes", "\xF0\x9F\x98\x80", false},
        {"stray_continuation", "\x80\xBF", true},
    };
    for (const Drawable& c : cases) EXPECT_EQ(CarDatabase::drawable(c.text), c.drawable) << c.name;

    EXPECT_EQ(CarDatabase::one_line("\r\n a  b \n"), "a b");
    EXPECT_EQ(CarDatabase::one_line("   "), "");
}

TEST(CarCatalogue, CreditsMatchPythonGrouping) {
    ASSERT_TRUE(require_program("python3"));
    std::mt19937_64 random(11);
    std::vector<std::int64_t> amounts{1, 12, 999, 1000, 123456, 1234567, 1000000000, INT64_MAX};
    for (int i = 0; i < 40; ++i) amounts.push_back(static_cast<std::int64_t>(random() >> (random() % 63)) + 1);
    std::string list;
    // The amounts go to Python in one run as a list literal, which may end in a comma. The largest
    // 64-bit value is among them, so the grouping is checked at full length.
    for (const auto a : amounts) list += std::to_string(a) + ",";
    const std::string theirs = run_output("python3 -c \"import sys; sys.stdout.write('\\n'.join(f'{n:,}' for n in [" + list +
                                          "]))\"");
    std::string ours;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const std::string text = CarDatabase::credits(amounts[i]);
        ASSERT_EQ(text.substr(0, 4), "Cr. ");
        // The newline goes between the items and not after the last one, to match what join writes
        // on the Python side.
        ours += (i ? "\n" : "") + text.substr(4);
    }
    EXPECT_EQ(ours, theirs);
}

TEST(CarCatalogue, SpecSheet) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(3980000, 1999, 1, 3, 103, 0));
    auto catalogue = disc.open({{3, "alphaworks"}}, {{1, "JP"}});
    // The order of the lines is checked along with their text. Some values are worked out: 1400 kg
    // over 280 PS is 5.00kg/PS, torque 3950 in hundredths is 39.50, and rear width 49 x 5 is 245.
    // The maker is "Alpha", the first word of the lone car's name, and not the tuner label
    // "alphaworks", which would be used only if the name gave nothing.
    const std::vector<Row> expected{
        {"Engine", "", true, false},
        {"Type", "I4:DOHC", false, false},
        {"Displacement", "1998cc", false, false},
        {"Power", "280PS/6800rpm", false, false},
        {"Torque", "39.50kgf.m/4400rpm", false, false},
        {"Dimensions & Weight", "", true, false},
        {"Dimensions", "4600x1780x1300", false, false},
        {"Weight", "1400kg", false, false},
        {"Chassis", "", true, false},
        {"Drivetrain", "4WD", false, false},
        {"Price", "", true, false},
        {"Price", "Cr. 3,980,000", false, false},
        {"More", "", true, false},
        {"Maker", "Alpha", false, false},
        {"Country", "Japan", false, false},
        {"Year", "1999", false, false},
        {"Category", "Concept car", false, false},
        {"Aspiration", "Turbo", false, false},
        {"Wheelbase", "2570mm", false, false},
        {"Weight on the front", "55%", false, false},
        {"Tread F / R", "1480 / 1470mm", false, false},
        {"Weight / power", "5.00kg/PS", false, false},
        {"Gearbox", "6-speed, final 3.900", false, false},
        {"Ratios", "3.827 2.360 1.685 1.312 1.000 0.793", false, false},
        {"Tires, front", "225/45R17", false, false},
        {"Tires, rear", "245/40R17.5", false, false},
        {"Rev limit", "8000rpm", false, false},
    };
    const auto rows = catalogue->specs("car_a");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expected[i].label) << i;
        EXPECT_EQ(rows[i].value, expected[i].value) << expected[i].label;
        EXPECT_EQ(rows[i].heading, expected[i].heading) << expected[i].label;
        EXPECT_FALSE(rows[i].violated);
    }
    EXPECT_TRUE(catalogue->specs("nobody").empty());
}

TEST(CarCatalogue, SpecSheetWithoutEngineOrParts) {
    Disc disc;
    // The car has a generic row and a name but no part rows. The main groups keep their lines and
    // show dashes, while under "More" a line without data is left out, so Year, Country and
    // Gearbox are absent. Maker and Category stay, with dashes; category 7 has no name.
    disc.parts.car_parts("bare", 1, car_row(0, 0, 0, 0, 7, 0), 5, {});
    disc.names.push_back({"bare", 1, "Bare", "bare_v", 1, 1});
    auto catalogue = disc.open();
    const auto rows = catalogue->specs("bare");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Engine", ""},      {"Type", "----"},    {"Displacement", "----"}, {"Power", "----"},
        {"Torque", "----"},  {"Dimensions & Weight", ""}, {"Dimensions", "-x-x-"}, {"Weight", "----"},
        // The database gives an empty spec drivetrain number 0.
        {"Chassis", ""},     {"Drivetrain", "FR"}, {"Price", ""},           {"Price", "Cr. --"},
        {"More", ""},        {"Maker", "--"},      {"Category", "--"}};
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expected[i].first) << i;
        EXPECT_EQ(rows[i].value, expected[i].second) << i;
    }
}

TEST(CarCatalogue, SpecSheetLines) {
    // One change to the default disc and the single line it should affect. The change runs before
    // the car is added, price and flags go into its generic row, and the torque factor is set on
    // the catalogue after opening.
    struct Case {
        const char* name;
        std::function<void(Disc&)> change;
        std::string label;
        std::optional<std::string> value; // none: the line is not there
        std::uint32_t price = 5000;
        std::uint8_t flags = 0;
        float torque_factor = 1.0f;
    };
    // Gives back a change that stores another torque at offset 28 of the engine row. The figure is
    // captured by copy because the change runs long after this call has returned.
    const auto torque = [](std::uint16_t hundredths) {
        return [hundredths](Disc& d) { put16(d.engine, 28, hundredths); };
    };
    const auto none = [](Disc&) {};
    // The short-row cases cut a row inside or just before a field. A chassis of 9 bytes cuts the
    // length at 8 and loses the height at 10 too; one of 11 keeps the length. The wheelbase,
    // although near the start, is shown only when all 37 bytes are there, and the gearbox needs
    // the full 45. For the tread 6 bytes are enough, since its two figures end there.
    const Case cases[] = {
        {"power_text_dash", [](Disc& d) { d.pool = engine_texts("-"); }, "Power", "----"},
        {"power_text_empty", [](Disc& d) { d.pool = engine_texts(""); }, "Power", "----"},
        {"no_weight_per_power_without_power", [](Disc& d) { d.pool = engine_texts("-"); }, "Weight / power", std::nullopt},
        {"torque_text_dash", [](Disc& d) { d.pool = engine_texts("6800", "-4"); }, "Torque", "----"},
        {"power_text_with_unit", [](Disc& d) { d.pool = engine_texts("6900 rpm"); }, "Power", "280PS/6900rpm"},
        {"power_text_with_unit_joined", [](Disc& d) { d.pool = engine_texts("6900rpm"); }, "Power", "280PS/6900rpm"},
        {"torque_text_with_unit", [](Disc& d) { d.pool = engine_texts("6800", "4400 rpm"); }, "Torque",
         "39.50kgf.m/4400rpm"},
        // A catalogue power of 0 shows the curve's peak: 30 x 6000 / 716.2 = 251.3 PS.
        {"power_zero_takes_the_curve_peak", [](Disc& d) { put16(d.engine, 26, 0); }, "Power", "251PS/6800rpm"},
        {"torque_two_digits", torque(5), "Torque", "0.05kgf.m/4400rpm"},
        {"torque_negative_below_one", torque(50), "Torque", "-0.50kgf.m/4400rpm", 5000, 0, -1.0f},
        {"torque_negative", torque(150), "Torque", "-1.50kgf.m/4400rpm", 5000, 0, -1.0f},
        {"type_without_engine_type", [](Disc& d) { d.pool[2] = ""; }, "Type", ":DOHC"},
        {"type_without_either", [](Disc& d) { d.pool[2] = d.pool[3] = ""; }, "Type", "----"},
        {"no_aspiration", [](Disc& d) { d.pool[4] = ""; }, "Aspiration", std::nullopt},
        {"priced_sold", none, "Price", "Cr. 5,000"},
        {"unpriced", none, "Price", "Cr. --", 0},
        {"not_sold_price", none, "Price", "Cr. --", 5000, 1},
        {"not_sold_list_price", none, "List price", "Cr. 5,000 (not sold by the dealers)", 5000, 1},
        {"sold_no_list_price", none, "List price", std::nullopt},
        {"six_speed",
         [](Disc& d) { d.gear = gear_row({1000, 2000, 3000, 4000, 5000, 6000, 7000}, 6, 4100); },
         "Ratios", "1.000 2.000 3.000 4.000 5.000 6.000"},
        {"twelve_speed",
         [](Disc& d) { d.gear = gear_row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, 4100); },
         "Ratios", "0.001 0.002 0.003 0.004 0.005 0.006 0.007 0.008 0.009 0.010 0.011"},
        {"twelve_speed_box", [](Disc& d) { d.gear = gear_row({1}, 12, 4100); }, "Gearbox", "12-speed, final 4.100"},
        {"first_ratio_zero", [](Disc& d) { d.gear = gear_row({0, 2000}, 2, 4100); }, "Ratios", std::nullopt},
        {"first_ratio_zero_box", [](Disc& d) { d.gear = gear_row({0, 2000}, 2, 4100); }, "Gearbox", "2-speed, final 4.100"},
        {"continuously_variable", [](Disc& d) { d.gear = gear_row({1000}, 1, 4100, 1); }, "Gearbox", "Continuously variable"},
        {"no_forward_gear", [](Disc& d) { d.gear = gear_row({1000}, 0, 4100); }, "Gearbox", std::nullopt},
        {"short_gear_row", [](Disc& d) { d.gear.resize(44); }, "Gearbox", std::nullopt},
        {"rim_60", [](Disc& d) { d.front_size = tire_size_row(10, 60, 40); }, "Tires, front", "200/50R60"},
        {"rim_61", [](Disc& d) { d.front_size = tire_size_row(10, 61, 40); }, "Tires, front", "200/50R6.1"},
        {"tire_width_zero", [](Disc& d) { d.front_size = tire_size_row(10, 17, 0); }, "Tires, front", std::nullopt},
        {"no_rev_limit", [](Disc& d) { put8(d.engine, 81, 0); }, "Rev limit", std::nullopt},
        {"chassis_too_short_for_length", [](Disc& d) { d.chassis.resize(9); }, "Dimensions", "-x1780x-"},
        {"chassis_too_short_for_height", [](Disc& d) { d.chassis.resize(11); }, "Dimensions", "4600x1780x-"},
        {"modify_too_short_for_width", [](Disc& d) { d.modify.resize(9); }, "Dimensions", "4600x-x1300"},
        {"zero_length", [](Disc& d) { put16(d.chassis, 8, 0); }, "Dimensions", "-x1780x1300"},
        {"chassis_too_short_to_read", [](Disc& d) { d.chassis.resize(36); }, "Wheelbase", std::nullopt},
        {"no_front_weight", [](Disc& d) { put8(d.chassis, 28, 0); }, "Weight on the front", std::nullopt},
        {"modify_too_short_for_tread", [](Disc& d) { d.modify.resize(5); }, "Tread F / R", std::nullopt},
        {"modify_six_bytes", [](Disc& d) { d.modify.resize(6); }, "Tread F / R", "1480 / 1470mm"},
        {"no_front_tread", [](Disc& d) { put16(d.modify, 2, 0); }, "Tread F / R", std::nullopt},
        {"tire_row_too_short", [](Disc& d) { d.front_size.resize(3); }, "Tires, front", std::nullopt},
    };
    for (const Case& c : cases) {
        Disc disc;
        c.change(disc);
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(c.price, 1999, 0, 3, 0, c.flags));
        auto catalogue = disc.open();
        // Set after open() and without reading the cars again: the sheet takes the torque factor
        // at the moment it is asked for.
        catalogue->torque_factor = c.torque_factor;
        const auto rows = catalogue->specs("car_a");
        const Row* row = find_row(rows, c.label);
        if (!c.value) {
            EXPECT_EQ(row, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->value, *c.value) << c.name;
    }
}

TEST(CarCatalogue, ForelapSheetHasNoPriceOrCategory) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(5000, 1999, 0, 3, 0, 1));
    auto catalogue = disc.open();
    // The flag is set by hand on a full-edition catalogue, which works because specs looks at it
    // on each request. Counting labels covers the "Price" heading as well as its line. The list
    // price under "More" stays, as the car's flags mark it as not sold.
    catalogue->forelap = true;
    const auto rows = catalogue->specs("car_a");
    std::vector<std::string> labels;
    for (const Row& r : rows) labels.push_back(r.label);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Price"), 0);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Category"), 0);
    EXPECT_EQ(find_row(rows, "List price")->value, "Cr. 5,000 (not sold by the dealers)");
}

TEST(CarCatalogue, Categories) {
    // Byte 103 gives the name of category 3, in line with the value GenericRowFields reads. Bytes
    // 4 and 199 lie outside the named categories and give dashes instead of a number.
    const std::pair<std::uint8_t, const char*> cases[] = {{0, "Production car"}, {1, "Race car"}, {2, "Tuned car"},
                                                         {103, "Concept car"},   {4, "--"},        {199, "--"}};
    for (const auto& [byte, name] : cases) {
        Disc disc;
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, byte, 0));
        auto catalogue = disc.open();
        EXPECT_EQ(find_row(catalogue->specs("car_a"), "Category")->value, name) << int(byte);
    }
}

// The catalogue power and torque figures, one console operation a line.
std::int32_t plain_power(std::uint32_t ps, float factor) {
    // The factor is applied in the console's float type and not with a host multiplication. The
    // result is turned into an integer, so a difference in the last bit next to a whole number
    // would change the figure shown.
    const torv::ee::F a = torv::ee::from_host(static_cast<float>(ps));
    const torv::ee::F b = torv::ee::from_host(factor);
    const torv::ee::F product = torv::ee::mul(a, b);
    return torv::ee::to_int(product);
}

std::int32_t plain_torque(std::uint16_t hundredths, float factor) {
    // The stored hundredths are divided by 100 and multiplied back, which in single precision need
    // not return the same number. Rounding to the nearest whole number before the factor is
    // applied repairs that: 3950 becomes 39.5 and then 3950 again.
    const float kgfm = static_cast<float>(hundredths) / 100.0f;
    const float scaled = kgfm * 100.0f;
    const float rounded = scaled < 0 ? -std::floor(-scaled + 0.5f) : std::floor(scaled + 0.5f);
    const torv::ee::F a = torv::ee::from_host(rounded);
    const torv::ee::F b = torv::ee::from_host(factor);
    const torv::ee::F product = torv::ee::mul(a, b);
    return torv::ee::to_int(product);
}

TEST(CarCatalogue, FiguresTermByTerm) {
    // The seed is fixed, so a failure comes back with the same figures on the next run, and the
    // index printed with it names the draw.
    std::mt19937 random(101);
    std::uniform_real_distribution<float> factors(0.5f, 1.5f);
    for (int i = 0; i < 40; ++i) {
        const auto ps = static_cast<std::uint16_t>(random() % 1200);
        const auto hundredths = static_cast<std::uint16_t>(random() % 20000);
        const float power_factor = factors(random);
        const float torque_factor = factors(random);
        Disc disc;
        put16(disc.engine, 26, ps);
        put16(disc.engine, 28, hundredths);
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
        auto catalogue = disc.open();
        catalogue->power_factor = power_factor;
        catalogue->torque_factor = torque_factor;
        // A car's power is worked out when the cars are read, so the new factor reaches cars[0]
        // only through this second reading. The sheet below uses the factors as they stand when it
        // is asked for.
        catalogue->read_cars();
        const std::int32_t p = plain_power(ps, power_factor);
        const std::int32_t t = plain_torque(hundredths, torque_factor);
        EXPECT_EQ(catalogue->cars[0].power, p) << i;
        const auto rows = catalogue->specs("car_a");
        EXPECT_EQ(find_row(rows, "Power")->value, std::to_string(p) + "PS/6800rpm") << i;
        char torque_text[32];
        // Plain division and remainder are enough here because t cannot be negative: the stored
        // torque is unsigned and the factor is at least 0.5. TorqueFigures covers the sign.
        std::snprintf(torque_text, sizeof torque_text, "%d.%02dkgf.m/4400rpm", t / 100, t % 100);
        EXPECT_EQ(find_row(rows, "Torque")->value, torque_text) << i;
    }
}

TEST(CarCatalogue, CurveFromTheEngineRow) {
    // Torque in kgf.m times rpm divided by 716.2 gives PS. The check pins the single-precision
    // value of the constant, on which the curve figures below depend.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(716.2f), 0x44330CCDu);
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
    auto catalogue = disc.open();
    const auto curve = catalogue->curve("car_a");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->rpm, (std::vector<std::int32_t>{4000, 6000}));
    ASSERT_EQ(curve->torque.size(), 2u);
    ASSERT_EQ(curve->power.size(), 2u);
    EXPECT_EQ(curve->torque[0], 25.0f);
    EXPECT_EQ(curve->torque[1], 30.0f);
    // 25 × 4000 / 716.2 and 30 × 6000 / 716.2, worked out by hand.
    EXPECT_NEAR(curve->power[0], 139.6258, 1e-4);
    EXPECT_NEAR(curve->power[1], 251.3264, 1e-4);
    // The maximum is exactly the highest point of the curve and is not recomputed or interpolated
    // between points.
    EXPECT_EQ(curve->max_power, curve->power[1]);
    EXPECT_EQ(curve->max_torque, 30.0f);
    // The peak speeds come from the texts of the engine row and not from the curve: the text says
    // 6800 rpm although the highest point of the curve lies at 6000 rpm.
    EXPECT_EQ(curve->power_rpm, 6800);
    EXPECT_EQ(curve->torque_rpm, 4400);
    EXPECT_EQ(curve->rev_limit, 8000);
    EXPECT_EQ(curve->power_unit, "PS");
    EXPECT_EQ(curve->torque_unit, "kgf.m");
    EXPECT_EQ(catalogue->curve("nobody"), std::nullopt);
}

// The car of the walk: catalogue power 0, peak-speed texts that carry their unit, a torque
// unit whose product has a fraction above one half. The sheet's power is the curve's peak,
// truncated as the sheet truncates; its torque is the catalogue's figure, the curve keeps its own.
TEST(CarCatalogue, SheetAndCurveReadTheSamePeaks) {
    Disc disc;
    // A stored power of 0 makes the sheet fall back on the curve's peak. The torque of 3000 is not
    // 0, so that line keeps the catalogue figure, and here both sources happen to say 30 kgf.m.
    put16(disc.engine, 26, 0);
    put16(disc.engine, 28, 3000);
    disc.pool = engine_texts("6000 rpm", "6000 rpm");
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
    auto catalogue = disc.open();
    catalogue->power_factor = 0.98632f;
    catalogue->power_unit = "HP";
    catalogue->torque_factor = 1.23456f;
    catalogue->torque_unit = "lb-ft";
    const auto curve = catalogue->curve("car_a");
    ASSERT_TRUE(curve);
    // 251.3264 PS x 0.98632 = 247.89 HP, truncated; 30 kgf.m x 1.23456 = 37.0368 lb-ft.
    EXPECT_EQ(curve->peak_power, 247);
    EXPECT_FLOAT_EQ(curve->max_torque, 37.0368f);
    const auto rows = catalogue->specs("car_a");
    EXPECT_EQ(find_row(rows, "Power")->value, "247HP/6000rpm");
    // The sheet works in whole hundredths and cuts off the rest: 3000 x 1.23456 is 3703.68, shown
    // as 37.03. The curve keeps the fraction, so rounding the sheet to 37.04 would fail here.
    EXPECT_EQ(find_row(rows, "Torque")->value, "37.03lb-ft/6000rpm");
}

TEST(CarCatalogue, TorqueFigures) {
    // The sign has to be written separately from the quotient, since -5 / 100 is 0 in integer
    // division and would lose it. INT32_MIN has no positive counterpart in 32 bits, so its
    // magnitude needs a wider or unsigned type.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {-99, "-0.99"}, {-100, "-1.00"}, {-150, "-1.50"},
        {21351, "213.51"}, {INT32_MIN, "-21474836.48"}};
    for (const auto& [hundredths, text] : cases) EXPECT_EQ(CarDatabase::torque_figure(hundredths), text) << hundredths;
}

TEST(CarCatalogue, CurveEdges) {
    {
        Disc disc;
        // A scale of 0 gives a flat curve, not a missing one: both points stay, at zero. The power
        // factor of 2 must leave that zero alone.
        put8(disc.engine, 111, 0);
        // A speed text is read like a number at the start of a string: a leading blank and either
        // sign are accepted, and reading stops at the first character that is not a digit. So "
        // +4400rpm" gives 4400 and "-6800" stays negative.
        disc.pool = engine_texts("-6800", " +4400rpm");
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
        auto catalogue = disc.open();
        catalogue->power_factor = 2.0f;
        const auto curve = catalogue->curve("car_a");
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->torque, (std::vector<float>{0.0f, 0.0f}));
        EXPECT_EQ(curve->power, (std::vector<float>{0.0f, 0.0f}));
        EXPECT_EQ(curve->max_power, 0.0f);
        EXPECT_EQ(curve->power_rpm, -6800);
        EXPECT_EQ(curve->torque_rpm, 4400);
    }
    {
        Disc disc;
        disc.pool = engine_texts("-", "x");
        // With no points there is no curve at all, and the caller gets nullopt rather than a curve
        // with empty lists.
        put8(disc.engine, 84, 0);
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
        EXPECT_EQ(disc.open()->curve("car_a"), std::nullopt);
    }
    {
        Disc disc;
        // One byte short of the full 113. Both curve points lie well inside the row, but it is not
        // read in part.
        disc.engine.resize(112);
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
        EXPECT_EQ(disc.open()->curve("car_a"), std::nullopt);
    }
    {
        Disc disc;
        put8(disc.engine, 84, 30); // capped at 24 points
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 3, 0, 0));
        const auto curve = disc.open()->curve("car_a");
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->rpm.size(), 24u);
    }
}

TEST(CarCatalogue, CurveThroughTheShowroom) {
    PartDb parts;
    full_stock_car(parts, "full");
    parts.db();
    add_main_script(parts.tree());
    menu::RuntimeConfig config;
    config.list_folder = parts.tree().lister();
    CarDatabase catalogue(parts.tree().reader(), config);
    catalogue.power_unit = "hp";
    catalogue.power_factor = 0.75f;
    catalogue.torque_factor = 2.0f;
    EXPECT_EQ(catalogue.db().showroom(), nullptr); // no program: the engine row's curve
    // The program is put in after the first question was answered with null. The second call must
    // then give a showroom, so the earlier null may not be remembered as final.
    catalogue.db().program = spec_program(full_car_program_bytes());
    const sim::Showroom* showroom = catalogue.db().showroom();
    ASSERT_NE(showroom, nullptr);
    sim::Equipment equipment;
    ASSERT_TRUE(sim::stock_car(*catalogue.db().db, catalogue.db().program, "full", equipment));
    // The charts are made with a factor of 1, which leaves their figures unscaled. The catalogue
    // applies its own factors afterwards, 0.75 to power and 2 to torque, and the comparisons below
    // repeat that product.
    const auto charts = showroom->charts(equipment, torv::ee::from_host(1.0f), -1);
    ASSERT_TRUE(charts);
    ASSERT_FALSE(charts->engine.curve_rpms.empty());
    const auto curve = catalogue.curve("full");
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->rpm.size(), charts->engine.curve_rpms.size());
    for (std::size_t i = 0; i < curve->rpm.size(); ++i) {
        EXPECT_EQ(curve->rpm[i], charts->engine.curve_rpms[i]);
        // Compared for exact equality, so the order counts: the console value is converted to a
        // host float first and multiplied by the factor after that.
        EXPECT_EQ(curve->power[i], torv::ee::to_host(charts->engine.curve_power[i]) * 0.75f);
        EXPECT_EQ(curve->torque[i], torv::ee::to_host(charts->engine.curve_torque[i]) * 2.0f);
    }
    EXPECT_EQ(curve->max_power, torv::ee::to_host(charts->engine.max_power) * 0.75f);
    EXPECT_EQ(curve->max_torque, torv::ee::to_host(charts->engine.max_torque) * 2.0f);
    EXPECT_EQ(curve->rev_limit, charts->engine.rev_limit);
    EXPECT_EQ(curve->power_unit, "hp");
    EXPECT_EQ(catalogue.curve("nobody"), std::nullopt);
}

TEST(CarCatalogue, HeadlessOverAnOpenedDisc) {
    ASSERT_TRUE(require_program("xorriso"));
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(3980000, 1999, 1, 3, 103, 0));
    std::vector<GameFile> files;
    // Copies the in-memory tree of the other tests into a real disc image, so that the same car is
    // read through the volume and its file system. A difference between the two ways of reading
    // would show in the figures below.
    for (const auto& [path, bytes] : disc.files().files())
        files.push_back({path, std::string(bytes.begin(), bytes.end()), false});
    TempDir dir;
    const auto iso = make_game_iso(dir / "game.iso", full_disc(files));
    // The name is qualified because the Disc of this test, declared further in, hides the
    // program's own type.
    std::unique_ptr<kelv::Disc> opened = kelv::Disc::open(iso.string());
    ASSERT_NE(opened, nullptr);
    // The file system works on the volume that opened owns, and the two callbacks below hold vfs
    // by reference. The order of the declarations matters: the catalogue is destroyed first, then
    // vfs, then the disc.
    torv::Vfs vfs(opened->volume.get());
    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    CarDatabase catalogue([&vfs](const std::string& path) { return vfs.read(path); }, config);
    EXPECT_EQ(catalogue.error, "");
    EXPECT_FALSE(catalogue.forelap);
    ASSERT_EQ(catalogue.cars.size(), 1u);
    EXPECT_EQ(catalogue.cars[0].name, "Alpha Turbo");
    EXPECT_EQ(catalogue.cars[0].price, 3980000);
    EXPECT_EQ(catalogue.cars[0].maker, "Alpha");
    EXPECT_EQ(find_row(catalogue.specs("car_a"), "Displacement")->value, "1998cc");
    EXPECT_EQ(find_row(catalogue.specs("car_a"), "Tires, rear")->value, "245/40R17.5");
    const auto curve = catalogue.curve("car_a");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->rpm, (std::vector<std::int32_t>{4000, 6000}));
}

TEST(CarCatalogue, UnknownCarsHaveNoUpgradesOrEvents) {
    // No career function is there: a known car's query would fail, an unknown one asks none.
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(5000, 1999, 0, 3, 0, 1));
    auto catalogue = disc.open();
    ASSERT_NE(catalogue->editor, nullptr);
    EXPECT_TRUE(catalogue->upgrades("no_such_car").empty());
    EXPECT_TRUE(catalogue->events("no_such_car").empty());
    // A known label gets as far as calling the shop function, which is nil on this disc, and the
    // error comes out. That shows the empty lists above are the result of the label check and not
    // of a swallowed error.
    EXPECT_THROW(catalogue->upgrades("car_a"), std::exception);
}

TEST(CarCatalogue, UpgradeStagesTried) {
    struct Case {
        std::int32_t type, count;
        std::vector<std::int32_t> stages;
    };
    // Types 1 and 31 start at stage 1 and stop before the count, so 3 stages give 1 and 2, and a
    // count of 1 or less gives nothing. Types 25 and 32 start at stage 0 and try it even when the
    // count is 0 or negative.
    const Case cases[] = {
        {1, 3, {1, 2}}, {1, 1, {}},        {1, 0, {}},        {1, -4, {}},    {25, 0, {0}},
        {25, 1, {0}},   {25, 3, {0, 1, 2}}, {32, 1, {0}},      {32, -1, {0}},  {31, 2, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CarDatabase::tried_stages(c.type, c.count), c.stages) << c.type << " of " << c.count;
}

TEST(CarCatalogue, UpgradeTables) {
    const auto& kinds = CarDatabase::kUpgradeKinds();
    ASSERT_EQ(kinds.size(), 8u);
    std::vector<std::int32_t> types;
    // Joins the types of the eight kinds in table order. The upgrades are asked for in this same
    // order, so moving an entry changes the sequence of script calls that
    // UpgradesAskTheScriptsStageByStage expects.
    for (const auto& k : kinds) types.insert(types.end(), k.types.begin(), k.types.end());
    EXPECT_EQ(types, (std::vector<std::int32_t>{20, 1, 2, 12, 13, 15, 16, 17, 18, 27, 11, 21, 22, 24, 23, 14, 19,
                                                28, 3, 25, 10, 7, 8, 31, 32}));
    EXPECT_EQ(kinds.front().key, "Muffler");
    EXPECT_EQ(kinds.front().english, "Exhaust");
    EXPECT_EQ(kinds.back().english, "Other");
    // The same table on every call, whichever thread comes first.
    const CarDatabase::UpgradeKind* seen[4] = {};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. Each thread writes to
    // its own slot, and the joins below make those writes visible before they are compared.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &CarDatabase::kUpgradeKinds().front(); });
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, &kinds.front());
}

TEST(CarCatalogue, ShopNamesMadeReadable) {
    // Underscores become spaces and the words become lower case with one capital at the start. The
    // outer one_line takes off any blank that a leading underscore leaves. An empty name is
    // replaced by the stage number, 0 included.
    EXPECT_EQ(CarDatabase::one_line(CarDatabase::shop_readable("SPORTS_MUFFLER", 1)), "Sports muffler");
    EXPECT_EQ(CarDatabase::one_line(CarDatabase::shop_readable("_racing", 3)), "Racing");
    EXPECT_EQ(CarDatabase::shop_readable("", 2), "Stage 2");
    EXPECT_EQ(CarDatabase::shop_readable("", 0), "Stage 0");
    EXPECT_EQ(CarDatabase::shop_readable("x", 0), "X");
}

TEST(CarCatalogue, EventNamesFromRaceCodes) {
    // Takes "ab_light_cup12345" apart: the last five characters go, then the front "ab_", which
    // leaves "light_cup". Words of up to three letters are set in capitals and longer ones get a
    // capital first letter, hence "Light CUP". A code of five characters or fewer keeps its end,
    // so "abcde" is not emptied.
    const std::pair<const char*, const char*> cases[] = {
        {"ab_light_cup12345", "Light CUP"},
        {"abr12fr_ff00000", "FR FF"},
        {"ab_cd", "CD"},              // five characters: only the front rule
        {"abcde", "Abcde"},
        {"abc", "ABC"},
        {"ab_x__y00000", "X  Y"},     // empty pieces kept
        {"ab__tail00000", "Tail"},    // an empty first piece puts no space
        {"", ""},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(CarDatabase::code_name(code), name) << code;
}

TEST(CarCatalogue, EventCaptions) {
    // The first marker, a percent sign with its letter, is replaced by the value. A percent sign
    // with no letter after it is ordinary text and stays, as in "Over 100%". Calls can be nested
    // to fill two markers from left to right: the inner one uses up the first, and the outer one
    // finds the second.
    EXPECT_EQ(CarDatabase::place("%s or over", "300 PS"), "300 PS or over");
    EXPECT_EQ(CarDatabase::place("No value here", "300"), "No value here");
    EXPECT_EQ(CarDatabase::place("Over 100%", "300"), "Over 100%");
    EXPECT_EQ(CarDatabase::place("%", "300"), "%");
    EXPECT_EQ(CarDatabase::place(CarDatabase::place("From %d to %d", "1990"), "2000"), "From 1990 to 2000");
    // One colon is taken off the end, after the blanks, and not more than one: "Power::" keeps a
    // colon. A caption made of a single colon becomes empty.
    EXPECT_EQ(CarDatabase::tidy_label("Power:"), "Power");
    EXPECT_EQ(CarDatabase::tidy_label("Power::"), "Power:");
    EXPECT_EQ(CarDatabase::tidy_label(" Cars:\n"), "Cars");
    EXPECT_EQ(CarDatabase::tidy_label(":"), "");
}

TEST(CarCatalogue, EventRequirementTexts) {
    const auto& rules = CarDatabase::kCodeRules();
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[1].method, "getNeedDrivetrain");
    EXPECT_EQ(rules[1].attribute, "drivetrain");
    // The drivetrain codes count from 1, so 1 is FR and 5 is RR. A code past the end of the names
    // is shown as its number and not dropped, so a requirement the table does not know still
    // appears in the list.
    EXPECT_EQ(CarDatabase::code_text(rules[1].names, 1), "FR");
    EXPECT_EQ(CarDatabase::code_text(rules[1].names, 5), "RR");
    EXPECT_EQ(CarDatabase::code_text(rules[1].names, 6), "6");
    EXPECT_EQ(CarDatabase::code_text(rules[1].names, 9), "9");
    EXPECT_EQ(CarDatabase::code_text(rules[3].names, 4), "Snow");
    // Nations and licenses follow the same rule as the other codes: a known code gives a phrase,
    // any other value its number, negative ones included.
    EXPECT_EQ(CarDatabase::nation_text(3), "UK only");
    EXPECT_EQ(CarDatabase::nation_text(7), "Europe only");
    EXPECT_EQ(CarDatabase::nation_text(8), "8");
    EXPECT_EQ(CarDatabase::nation_text(-1), "-1");
    EXPECT_EQ(CarDatabase::license_text(1), "National B License");
    EXPECT_EQ(CarDatabase::license_text(5), "Super License");
    EXPECT_EQ(CarDatabase::license_text(6), "6");
    // A bound of 0 or less counts as open. With only a lower bound the wording is the catalogue's
    // own, since the two patterns passed in cover a closed range and an upper bound. With both
    // open there is no text, and so no row.
    EXPECT_EQ(CarDatabase::year_text(1990, 0, "From %d to %d", "Up to %d"), "1990 or later");
    EXPECT_EQ(CarDatabase::year_text(0, 2000, "From %d to %d", "Up to %d"), "Up to 2000");
    EXPECT_EQ(CarDatabase::year_text(1990, 2000, "From %d to %d", "Up to %d"), "From 1990 to 2000");
    EXPECT_EQ(CarDatabase::year_text(0, 0, "From %d to %d", "Up to %d"), std::nullopt);
    EXPECT_EQ(CarDatabase::year_text(-5, -1, "From %d to %d", "Up to %d"), std::nullopt);
}

// The power requirement as a plain transcription: the single-precision product, then
// halves away from zero.
std::int64_t plain_amount(float factor, std::int32_t p) {
    // The product is rounded to single precision first, and that result decides what counts as a
    // half. The addition of 0.5 is done in double, where it adds no rounding of its own at these
    // sizes: 591 x 0.5 is 295.5, plus 0.5 is 296.
    float product = factor * static_cast<float>(p);
    double magnitude = std::floor(std::fabs(static_cast<double>(product)) + 0.5);
    return static_cast<std::int64_t>(product < 0 ? -magnitude : magnitude);
}

TEST(CarCatalogue, PowerRequirementTermByTerm) {
    EXPECT_EQ(CarDatabase::power_amount(1.0f, 300), 300);
    EXPECT_EQ(CarDatabase::power_amount(0.5f, 591), 296);   // 295.5
    EXPECT_EQ(CarDatabase::power_amount(0.5f, -591), -296);
    EXPECT_EQ(CarDatabase::power_amount(0.5f, 589), 295);   // 294.5
    std::mt19937 random(101);
    std::uniform_int_distribution<std::int32_t> ps(-2000, 2000);
    std::uniform_real_distribution<float> factor(0.5f, 1.5f);
    for (int i = 0; i < 2000; ++i) {
        // Every third draw uses the factor 0.5, with which any odd p lands exactly on a half.
        // Random factors would hardly ever hit that case, which is the one where rounding rules
        // differ.
        const float f = i % 3 == 0 ? 0.5f : factor(random);
        const std::int32_t p = ps(random);
        ASSERT_EQ(CarDatabase::power_amount(f, p), plain_amount(f, p)) << f << " × " << p;
    }
}



using menu::SaveEditor;
using script::Value;
using Args = std::span<const Value>;

// The module at a "::" path of the machine's root, made where missing.
std::shared_ptr<script::Module> module_at(script::Vm& vm, const std::string& path) {
    std::shared_ptr<script::Module> m = vm.root;
    for (std::size_t start = 0; start < path.size();) {
        // Without a further "::" find gives npos, and min turns that into the end of the path. The
        // start is then set two past it, beyond the size, which ends the loop.
        const std::size_t end = std::min(path.find("::", start), path.size());
        const std::string part = path.substr(start, end - start);
        start = end + 2;
        // A path may begin with the root's own name, and that part is passed over. The check on m
        // limits this to the top level, so a deeper module of the same name is still entered.
        if (part == vm.root->name && m == vm.root) continue;
        const auto found = m->find(part);
        auto* existing = found ? script::heap_as<script::Module>(found->value) : nullptr;
        // Goes into the module when the name is taken by one, and makes a new module when the name
        // is missing or holds some other kind of value.
        m = existing ? existing->shared() : vm.make_module(m, part);
    }
    return m;
}

// Defining a name again takes the place of the earlier function. The error tests use this to
// install a working shop or race class first and then swap one function for another that throws.
void define(script::Vm& vm, const std::string& path, const std::string& name, script::NativeFunction f) {
    module_at(vm, path)->define(name, vm.native(path + "::" + name, std::move(f)));
}

// A missing argument or one that is not an integer gives -999. The tests set no answer for such a
// type or stage, so a wrong call finds no entry instead of matching one by chance.
std::int32_t int_arg(Args args, std::size_t i) {
    return i < args.size() && args[i].kind == script::Kind::integer ? args[i].integer : -999;
}

Value list(std::vector<Value> items) { return Value::array(std::move(items)); }
// Script floats are held as their 32-bit pattern, so the bits are copied and the number is not
// converted.
Value float_value(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }

// A full-edition disc whose career texts are given by module page and key, with a common
// project so that the runtime reads them.
struct Career {
    Disc disc;
    std::vector<TextPage> texts;

    // The texts have to be set before this call, because the table is written here and read while
    // the catalogue opens. The modules that the text pages are named after are not on the disc:
    // the tests make them afterwards with module_at.
    std::unique_ptr<CarDatabase> open() {
        disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(5000, 1999, 0, 3, 0, 0));
        FileTree& tree = disc.files();
        tree.add("projects/cursor/cursor.mproject", layout_root("CursorRoot", {}).text());
        tree.add("projects/cursor/cursor.adc", assemble_adch("SET_STATE 0\n", "projects/cursor/cursor"));
        if (!texts.empty()) tree.add("rtext/US.rt2", text_table(texts));
        return disc.open({{3, "tuner_three"}});
    }
};

const char* const kJapanese = "\xE3\x83\x96\xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xAD"; // katakana, not drawable

TEST(CarCatalogueEditor, FullEditionRunsAPrivateEditorWithoutThePlayersFolders) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 0, 0, 0));
    TempDir user;
    auto config = disc.config();
    // Both folders point to a real, empty directory, and it must still be empty at the end. The
    // catalogue's editor is a private one, so nothing it does may touch a player's saves.
    config.user_folder = user.path().string();
    config.earlier_data_folder = user.path().string();
    config.earlier_saves = true;
    CarDatabase catalogue(disc.files().reader(), config);
    EXPECT_FALSE(catalogue.forelap);
    EXPECT_EQ(catalogue.own_db, nullptr);
    ASSERT_NE(catalogue.editor, nullptr);
    ASSERT_TRUE(catalogue.editor->started());
    // The settings can be reached in three ways, through the editor, its runtime and the natives,
    // and the player's folders have to be cleared in all of them.
    for (const menu::RuntimeConfig* c : std::initializer_list<const menu::RuntimeConfig*>{&catalogue.editor->config(), &catalogue.editor->runtime().config(),
                                          &catalogue.editor->natives().config}) {
        EXPECT_EQ(c->user_folder, "");
        EXPECT_EQ(c->earlier_data_folder, "");
        EXPECT_FALSE(c->earlier_saves);
    }
    // With an editor there is one database and it belongs to the natives: db() must give that same
    // object. A second copy would let the catalogue and the scripts see different tables.
    EXPECT_EQ(&catalogue.db(), catalogue.editor->natives().database.get());
    EXPECT_EQ(catalogue.power_unit, catalogue.editor->state().power_unit().second);
    EXPECT_TRUE(std::filesystem::is_empty(user.path()));
    ASSERT_EQ(catalogue.cars.size(), 1u);
    EXPECT_EQ(catalogue.cars[0].name, "Alpha Turbo");
}

TEST(CarCatalogueEditor, ForelapEditionHasNoEditorAndNoUpgradesOrEvents) {
    FileTree tree;
    // Two label lists in this folder are enough for the disc to be taken as the forelap edition.
    // The main script is present as well, so the missing editor follows from the edition and not
    // from a missing script.
    const std::string f = "specdb/VX4_FORELAP/";
    tree.add(f + "COURSE.idi", label_list({{"course_a", 10}}));
    tree.add(f + "RACE.idi", label_list({{"race_f", 5}}));
    add_main_script(tree);
    menu::RuntimeConfig config;
    config.list_folder = tree.lister();
    CarDatabase catalogue(tree.reader(), config);
    EXPECT_EQ(catalogue.error, "");
    EXPECT_TRUE(catalogue.forelap);
    EXPECT_EQ(catalogue.editor, nullptr);
    ASSERT_NE(catalogue.own_db, nullptr);
    EXPECT_EQ(&catalogue.db(), catalogue.own_db.get());
    // With no editor there are no career texts to search, and the key itself is returned.
    EXPECT_EQ(catalogue.text("TuningRoot", "", "Brake"), "Brake");
    for (const CarDatabase::Car& c : catalogue.cars) {
        EXPECT_TRUE(catalogue.upgrades(c.label).empty());
        EXPECT_TRUE(catalogue.events(c.label).empty());
    }
    EXPECT_TRUE(catalogue.upgrades("car_a").empty());
    EXPECT_TRUE(catalogue.events("car_a").empty());
}

TEST(CarCatalogueEditor, AnEditorWithoutARuntimeHasNoNatives) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(0, 0, 0, 0, 0, 0));
    // The editor is constructed but not started. natives() gives a reference, so it cannot answer
    // with null and throws instead.
    SaveEditor editor(disc.files().reader(), disc.config());
    EXPECT_FALSE(editor.started());
    try {
        editor.natives();
        FAIL() << "natives without a runtime";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the game's natives are not there");
    }
}

TEST(CarCatalogueEditor, EveryCallStartsAFreshStepCount) {
    Career career;
    auto catalogue = career.open();
    SaveEditor& editor = *catalogue->editor;
    script::Vm& vm = editor.vm();
    define(vm, "VXmodeProject", "count", [](script::Vm& machine, const Value&, Args) {
        return Value::of_int(static_cast<std::int32_t>(machine.step_limit));
    });
    // Puts the machine in the state of a run that has used up its steps, with the count far above
    // a limit of 1. call has to reset both numbers before it runs the function: the native reports
    // the limit it sees, and the count afterwards must be small.
    vm.steps = 1'000'000'000;
    vm.step_limit = 1;
    const Value answer = editor.call(editor.lookup("VXmodeProject::count"), {});
    EXPECT_EQ(answer.integer, static_cast<std::int32_t>(menu::kRunStepLimit));
    EXPECT_LT(vm.steps, 1000u);
    // A missing function and a missing project both give nil rather than an exception. The error
    // comes when nil is called, as the last line checks, and a path that starts with the root's
    // name finds the same function.
    EXPECT_EQ(editor.lookup("VXmodeProject::nothing_here").kind, script::Kind::nil);
    EXPECT_EQ(editor.lookup("NoSuchProject::count").kind, script::Kind::nil);
    EXPECT_EQ(editor.lookup("main::VXmodeProject::count").kind, script::Kind::function);
    EXPECT_THROW(editor.call(Value{}, {}), std::exception);
}

TEST(CarCatalogueEditor, TextsComeFromTheCareerTablesOnOneLine) {
    Career career;
    career.texts = {{"VXmodeProject::TuningRoot", {{"Brake", "Brake\n  parts "}}}};
    auto catalogue = career.open();
    // The text page carries the name of this module, which the career script of this disc does not
    // define, so it is made by hand before the lookups.
    module_at(catalogue->editor->vm(), "VXmodeProject::TuningRoot");
    EXPECT_EQ(catalogue->text("TuningRoot", "", "Brake"), "Brake parts");
    // A key without a text comes back as it is, so a missing translation shows a readable word and
    // not an empty label.
    EXPECT_EQ(catalogue->text("TuningRoot", "", "Other"), "Other");
}

TEST(CarCatalogueEditor, MakersFromTheCareerTexts) {
    // A tuner name from the career texts wins over the one worked out from the car names, with two
    // exceptions: a text the menu cannot draw, and a text equal to its own key, which is no
    // translation. Both fall back to "Alpha", the first word of the car's name.
    for (const auto& [translation, maker] : std::vector<std::pair<std::string, std::string>>{
             {"Gamma Works", "Gamma Works"}, {kJapanese, "Alpha"}, {"tuner_three", "Alpha"}}) {
        Career career;
        career.texts = {{"VXmodeProject::NationRoot::TunerName", {{"tuner_three", translation}}}};
        auto catalogue = career.open();
        module_at(catalogue->editor->vm(), "VXmodeProject::NationRoot");
        // The module was made after open() had read the cars, so they are read again to pick up
        // the tuner's text.
        catalogue->read_cars();
        ASSERT_EQ(catalogue->cars.size(), 1u);
        EXPECT_EQ(catalogue->cars[0].maker, maker) << translation;
    }
}

// The shop's answers: the stages asked for by type, and a condition and shop name per
// (type, stage).
struct Shop {
    // Keeps the pairs of type and stage in the order they were asked for, repeats included, so a
    // test can check the sequence as well as the set.
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;
    std::map<std::pair<std::int32_t, std::int32_t>, Value> conditions;
    std::map<std::pair<std::int32_t, std::int32_t>, Value> shop_names;

    // The functions hold a pointer to this Shop, so it has to stay alive, and at the same address,
    // as long as the machine may call them. Conditions and names can be filled in after
    // installing, since they are looked up at the time of the call.
    void install(script::Vm& vm) {
        define(vm, "VXmodeProject::TuningApplyRoot", "getPartsCondition", [this](script::Vm&, const Value&, Args a) {
            EXPECT_NE(menu::car_handle(a.empty() ? Value{} : a[0]), nullptr);
            const std::pair key{int_arg(a, 1), int_arg(a, 2)};
            asked.push_back(key);
            // A pair without an entry answers nil, which the catalogue has to take as "not
            // offered". A test therefore lists just the offers it cares about.
            const auto it = conditions.find(key);
            return it == conditions.end() ? Value{} : it->second;
        });
        define(vm, "VXmodeProject", "getPartsShopName", [this](script::Vm&, const Value&, Args a) {
            const auto it = shop_names.find({int_arg(a, 0), int_arg(a, 1)});
            return it == shop_names.end() ? Value{} : it->second;
        });
    }
};

// A script car object of the stock car_a, as the catalogue makes one.
Value shop_car(SaveEditor& editor) {
    auto handle = std::make_shared<menu::CarHandle>();
    handle->game = &editor.state();
    handle->label = "car_a";
    menu::GameNatives& natives = editor.natives();
    // The handle's own record is filled from the database before the script object is made from
    // it, because the object's methods, such as getEquipedParts, answer from that record. A result
    // of 0 would mean that the car was not found.
    EXPECT_NE(menu::set_car(*natives.database, handle->own_record, "car_a", 0), 0);
    return menu::make_car_value(natives, handle);
}

// The shape of a shop answer: four items, of which the first says whether the part is offered and
// the last is the price. The two in the middle are left nil, as the catalogue does not need them
// here.
Value offered(Value price) { return list({Value::of_int(1), Value{}, Value{}, std::move(price)}); }

TEST(CarCatalogueEditor, UpgradesAskTheScriptsStageByStage) {
    Career career;
    // Changed before open() because the gear row is copied when the car is added. It makes stage 2
    // of type 11 the part the car is sold with, which the expected list marks.
    career.disc.gear[34] = 2; // the stock gearbox is variant 2
    career.texts = {{"VXmodeProject::TuningRoot", {{"Muffler", "Exhaust system"}, {"Brake", kJapanese}}},
                    {"VXmodeProject::TuningApplyRoot", {{"BRAKE_PAD", "Brake\npads"}, {"JP_NAME", kJapanese}}}};
    auto catalogue = career.open();
    SaveEditor& editor = *catalogue->editor;
    module_at(editor.vm(), "VXmodeProject::TuningRoot");
    Shop shop;
    shop.install(editor.vm());
    const auto text = [](const char* t) { return Value::string(t); };
    // The offers differ in form. A price of 25000.9 is cut to 25000, and a price that is a text
    // counts as 0 while the part is still listed. Stage 3 of type 20 has 0 as its first item,
    // stage 3 of type 11 has three items instead of four, and type 3 answers a text; none of these
    // may appear.
    shop.conditions = {{{20, 1}, offered(Value::of_int(12000))},
                       {{20, 2}, offered(float_value(25000.9f))},
                       {{20, 3}, list({Value::of_int(0), Value{}, Value{}, Value::of_int(1)})}, // not offered
                       {{1, 1}, offered(text("a price"))},
                       {{11, 1}, offered(Value::of_int(1))},
                       {{11, 2}, offered(Value::of_int(2))},
                       {{11, 3}, list({Value::of_int(1), Value{}, Value{}})}, // three items
                       {{25, 0}, offered(Value::of_int(7))},
                       {{25, 12}, offered(Value::of_int(8))},
                       {{32, 0}, offered(Value::of_int(9))},
                       {{3, 1}, text("not a list")}};
    // BRAKE_PAD has a career text and takes it, put on one line. The text of JP_NAME cannot be
    // drawn, so the key itself is made readable as "Jp name". A name that is a number, empty or
    // missing gives way to "Stage" and the stage number.
    shop.shop_names = {{{20, 1}, text("SPORTS_MUFFLER")}, {{20, 2}, text("_racing")},
                       {{1, 1}, text("BRAKE_PAD")},       {{11, 1}, text("JP_NAME")},
                       {{11, 2}, Value::of_int(5)},        {{25, 12}, text("")}};
    ASSERT_FALSE(catalogue->upgrades("car_a").empty());

    // Stages tried follow the car object's own stage counts.
    const auto tried = [&](std::int32_t type) {
        std::vector<std::int32_t> stages;
        for (const auto& [t, s] : shop.asked)
            if (t == type) stages.push_back(s);
        return stages;
    };
    EXPECT_EQ(tried(1), (std::vector<std::int32_t>{1}));         // two stages: stage 1 only
    EXPECT_EQ(tried(12), std::vector<std::int32_t>{});           // none
    EXPECT_EQ(tried(32), (std::vector<std::int32_t>{0}));        // outside the car's range: stage 0 once
    ASSERT_EQ(tried(25).size(), 13u);
    EXPECT_EQ(tried(25).front(), 0);
    std::vector<std::int32_t> types;
    // Repeats of the same type are folded into one entry. Types 7 and 12 stand in the upgrade
    // table but not in this list, as the car has no stage of them to try.
    for (const auto& [t, s] : shop.asked)
        if (types.empty() || types.back() != t) types.push_back(t);
    EXPECT_EQ(types, (std::vector<std::int32_t>{20, 1, 2, 13, 15, 16, 17, 18, 27, 11, 21, 22, 24, 23, 14, 19, 28, 3,
                                                25, 10, 8, 31, 32}));

    // Asks the car object itself which variant of type 11 it carries. The mark on "Stage 2" below
    // rests on this answer, so a wrong gear row fails here first.
    const Value gear[] = {Value::of_int(11)};
    ASSERT_EQ(catalogue->script_integer(editor.method(shop_car(editor), "getEquipedParts", gear)), 2);
    using Part = CarDatabase::Part;
    using PartKind = CarDatabase::PartKind;
    // A kind with no offers is left out altogether. The heading uses the career text when it can
    // be drawn, so the exhaust becomes "Exhaust system" while the brakes keep their English name.
    // Parts stay in the order of their stages.
    const std::vector<PartKind> expected = {
        {"Exhaust system", "20", {Part{"Sports muffler", 12000, false}, Part{"Racing", 25000, false}}},
        {"Brakes", "1", {Part{"Brake pads", 0, false}}},
        {"Drivetrain", "11", {Part{"Jp name", 1, false}, Part{"Stage 2", 2, true}}},
        {"Tires", "25", {Part{"Stage 0", 7, false}, Part{"Stage 12", 8, false}}},
        {"Other", "32", {Part{"Stage 0", 9, false}}},
    };
    EXPECT_EQ(catalogue->upgrades("car_a"), expected);
    EXPECT_TRUE(catalogue->upgrades("no_such_car").empty());
}

TEST(CarCatalogueEditor, UpgradeScriptErrorsReachTheCaller) {
    Career career;
    auto catalogue = career.open();
    try {
        catalogue->upgrades("car_a"); // no shop functions
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        EXPECT_STREQ(e.what(), "not a function: nil");
    }
    Shop shop;
    shop.install(catalogue->editor->vm());
    define(catalogue->editor->vm(), "VXmodeProject", "getPartsShopName",
           [](script::Vm&, const Value&, Args) -> Value { throw std::runtime_error("the shop is shut"); });
    // One stage has to be on offer, because the name is asked for only after that. Without it the
    // throwing function would not be reached.
    shop.conditions = {{{20, 1}, offered(Value::of_int(1))}};
    try {
        catalogue->upgrades("car_a");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the shop is shut");
    }
}


// A race's requirements and the car's failures, as the scripts give them.
struct RaceRules {
    std::map<std::string, Value> needs;           // race-data method to its answer
    std::map<std::string, Value> result;          // regulation result attributes
    // Makes the check answer nil in place of an object. The catalogue reads that as a car that
    // breaks no rule, so the event stays open to it.
    bool nil_result = false;
};

// The career's regulation check and race data class over rules by race code.
struct Races {
    // The rules are looked up when a script function is called, so a test may fill them in after
    // install. The pointer held by the functions means that Races must outlive those calls.
    std::map<std::string, RaceRules> by_code;
    std::vector<std::string> checked;

    void install(script::Vm& vm) {
        define(vm, "VXmodeProject", "getViolatedRegulatoin", [this](script::Vm&, const Value&, Args a) -> Value {
            EXPECT_NE(menu::car_handle(a.empty() ? Value{} : a[0]), nullptr);
            const std::string code = a.size() > 1 ? a[1].as_string() : "";
            checked.push_back(code);
            // at() throws for a code that the test did not set up, so a query for an unexpected
            // race fails the test instead of passing as a race without rules.
            const RaceRules& r = by_code.at(code);
            if (r.nil_result) return {};
            auto object = std::make_shared<menu::Object>("Regulation");
            for (const auto& [name, v] : r.result) object->set(name, v);
            return object->as_value();
        });
        define(vm, "main::menu", "MRaceData", [this](script::Vm&, const Value&, Args a) -> Value {
            const RaceRules& r = by_code.at(a.empty() ? "" : a[0].as_string());
            auto object = std::make_shared<menu::Object>("MRaceData");
            for (const char* method : {"getNeedCarType", "getNeedDrivetrain", "getNeedAspiration", "getNeedTire",
                                       "getNeedPs", "getNeedPrice", "getLimitedWeight", "getLimitedLength",
                                       "getNeedCountryID", "getNeedYearRange", "getAllowedCarList", "getNeedLicense"}) {
                // The object has all twelve methods whatever the test sets, and one without a rule
                // answers 0, which the catalogue takes as no requirement. The answer is captured
                // by copy, so the method does not depend on the rule table afterwards.
                const auto it = r.needs.find(method);
                const Value answer = it == r.needs.end() ? Value::of_int(0) : it->second;
                object->method(method, [answer](script::Vm&, const Value&, Args) { return answer; });
            }
            return object->as_value();
        });
    }
};

using Event = CarDatabase::Event;

TEST(CarCatalogueEditor, EventsFormatTheScriptsRules) {
    Career career;
    career.texts = {{"VXmodeProject::EventInfoDialog",
                     {{"NeedPower", "Power:"},
                      {"NeedPriceDoc", "Costly\ncars"},
                      {"LimitedWeightDoc", "at most %"},
                      {"CarsAllowed", "Cars::"},
                      {"NeedNation_4", kJapanese},
                      {"NeedLicense_1", "Beginner\n licence"}}}};
    auto catalogue = career.open();
    SaveEditor& editor = *catalogue->editor;
    module_at(editor.vm(), "VXmodeProject::EventInfoDialog");
    Races races;
    races.install(editor.vm());
    const auto I = [](std::int32_t v) { return Value::of_int(v); };
    const auto T = [](const char* t) { return Value::string(t); };
    races.by_code["r_none"] = {{}, {}, false};
    races.by_code["r_fail"] = {{}, {{"violated", I(1)}}, false};
    races.by_code["r_nil"] = {{}, {}, true};
    // Covers nearly every kind of rule at once. Car type 0 and a length given as a text produce no
    // row, and aspiration 9 is shown as its number. A violated value of 0 leaves the car eligible,
    // yet single rows can still be marked: drivetrain by a 0 and power by an empty text, while the
    // nil for weight marks nothing.
    races.by_code["r_codes"] = {{{"getNeedCarType", I(0)}, {"getNeedDrivetrain", I(1)}, {"getNeedAspiration", I(9)},
                                 {"getNeedTire", float_value(2.9f)}, {"getNeedPs", I(300)}, {"getNeedPrice", I(1234567)},
                                 {"getLimitedWeight", I(1100)}, {"getLimitedLength", T("4400")},
                                 {"getNeedCountryID", I(3)}, {"getNeedLicense", I(1)},
                                 {"getNeedYearRange", list({I(1990), I(0)})},
                                 {"getAllowedCarList",
                                  list({T("car_a"), T("b"), I(3), T("d"), T("e"), T("f"), T("g")})}},
                                // A failure attribute of any kind but nil marks its row.
                                {{"violated", I(0)}, {"drivetrain", I(0)}, {"need_ps", T("")}, {"weight", Value{}}},
                                false};
    // The counterpart of r_codes: any violated value but 0 shuts the car out, here 2. Nation 8 and
    // license 9 have no name and appear as numbers.
    races.by_code["r_more"] = {{{"getNeedCountryID", I(8)}, {"getNeedLicense", I(9)},
                                {"getNeedYearRange", list({I(0), I(2000)})},
                                {"getAllowedCarList", list({T("car_a")})}},
                               {{"violated", I(2)}, {"year", I(0)}},
                               false};
    // The upper year is a text and not a number, so it counts as open and the row reads "1990 or
    // later". The career text of nation 4 cannot be drawn, which brings back the built-in "Italy
    // only".
    races.by_code["r_years"] = {{{"getNeedCountryID", I(4)}, {"getNeedYearRange", list({I(1990), T("2000")})}}, {}, false};
    races.by_code["r_both"] = {{{"getNeedYearRange", list({I(1990), I(2000)})}}, {}, false};
    races.by_code["r_open"] = {{{"getNeedYearRange", list({I(0), I(0)})}, {"getAllowedCarList", list({})}}, {}, false};

    using E = SaveEditor::Event;
    // An event without races is skipped. One with several is judged by its first race: "Plain"
    // lists r_fail second and stays eligible. Names the menu cannot draw are replaced, the hall's
    // by its place in the list, "Event hall 2", and the event's by what its code yields. An
    // undrawable level becomes empty, and so does the name that was empty from the start.
    editor.events = {{"Sunday hall",
                      {E{"no_races", "Skipped", "", {}},
                       E{"r_none00000", "Plain", "Beginner", {{"r_none"}, {"r_fail"}}},
                       E{"r_fail00000", "Failing", kJapanese, {{"r_fail"}}},
                       E{"r_nil00000", "Nil", "", {{"r_nil"}}}}},
                     {kJapanese,
                      {E{"ab_light_cup12345", kJapanese, "", {{"r_codes"}}},
                       E{"abr12fr_ff00000", kJapanese, "", {{"r_more"}}},
                       E{"ab_x", kJapanese, "", {{"r_years"}}},
                       E{"r_both", "", "", {{"r_both"}}},
                       E{"r_open", "Open", "", {{"r_open"}}}}}};
    const std::vector<Event> got = catalogue->events("car_a");
    // One check per event with races, in the order of the halls. r_fail appears once although two
    // events list it, since for "Plain" the second race is not asked about.
    EXPECT_EQ(races.checked, (std::vector<std::string>{"r_none", "r_fail", "r_nil", "r_codes", "r_more", "r_years",
                                                       "r_both", "r_open"}));
    ASSERT_EQ(got.size(), 8u);
    const auto row = [](std::string label, std::string value, bool violated = false) {
        return Row{std::move(label), std::move(value), false, violated};
    };
    EXPECT_EQ(got[0], (Event{"Sunday hall", "Plain", "r_none00000", "Beginner", true, "", {}}));
    EXPECT_EQ(got[1], (Event{"Sunday hall", "Failing", "r_fail00000", "", false, "", {}}));
    EXPECT_EQ(got[2], (Event{"Sunday hall", "Nil", "r_nil00000", "", true, "", {}}));
    // The career texts come in here. "Power:" loses its colon and "Cars::" one of two. The price
    // and weight captions have no marker for a value, so they are shown as they are. Of the seven
    // allowed cars five are listed, followed by "and others": car_a by its name, unknown labels as
    // they stand, and the number among them as an empty entry.
    EXPECT_EQ(got[3], (Event{"Event hall 2", "Light CUP", "ab_light_cup12345", "", true, "Beginner licence",
                             {row("Drivetrain", "FR", true), row("Engine type", "9"),
                              row("Tires", "Standard or sports"), row("Power", "300 PS or over", true),
                              row("Price", "Costly cars"), row("Weight", "at most %"),
                              row("Country", "UK only"), row("Model year", "1990 or later"),
                              row("Cars:", "Alpha Turbo, b, , d, e, and others")}}));
    EXPECT_EQ(got[4], (Event{"Event hall 2", "FR FF", "abr12fr_ff00000", "", false, "9",
                             {row("Country", "8"), row("Model year", "Up to 2000", true), row("Cars:", "Alpha Turbo")}}));
    EXPECT_EQ(got[5], (Event{"Event hall 2", "X", "ab_x", "", true, "",
                             {row("Country", "Italy only"), row("Model year", "1990 or later")}}));
    EXPECT_EQ(got[6], (Event{"Event hall 2", "", "r_both", "", true, "", {row("Model year", "From 1990 to 2000")}}));
    EXPECT_EQ(got[7], (Event{"Event hall 2", "Open", "r_open", "", true, "", {}}));
    EXPECT_TRUE(catalogue->events("no_such_car").empty());
}

TEST(CarCatalogueEditor, EventScriptErrorsReachTheCaller) {
    Career career;
    auto catalogue = career.open();
    SaveEditor& editor = *catalogue->editor;
    editor.events = {{"Hall", {SaveEditor::Event{"r_a00000", "A", "", {{"r_a"}}}}}};
    try {
        catalogue->events("car_a"); // no regulation check, no race data
        FAIL() << "no error";
    } catch (const script::ScriptError& e) {
        EXPECT_STREQ(e.what(), "not a function: nil");
    }
    Races races;
    races.install(editor.vm());
    define(editor.vm(), "main::menu", "MRaceData",
           [](script::Vm&, const Value&, Args) -> Value { throw std::runtime_error("no race data"); });
    // An entry without rules lets the regulation check succeed, so the error that follows can only
    // come from the race data. Without it at() would throw first, with another message.
    races.by_code["r_a"] = {};
    try {
        catalogue->events("car_a");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "no race data");
    }
}


// The career project's script of a small career: the shop offers stage 1 of the exhaust for
// 4500 under the name SPORTS_MUFFLER, and the regulation check answers a verdict that marks
// the power failed. (What a race asks for comes from its row, through the native race data.)
const char* const kCareerScript = R"(
MODULE_DEFINE VXmodeProject Verdict x
FUNCTION_DEFINE need_ps
  INT_CONST 1
  POP
end
SET_STATE 0
MODULE_DEFINE VXmodeProject x
FUNCTION_DEFINE getPartsShopName(t, s)
  STRING_CONST "SPORTS_MUFFLER"
  POP
end
FUNCTION_DEFINE getViolatedRegulatoin(car, race)
  VARIABLE_PUSH main VXmodeProject Verdict 2
  EVAL
  POP
end
SET_STATE 0
MODULE_DEFINE VXmodeProject TuningApplyRoot x
FUNCTION_DEFINE getPartsCondition(car, t, s)
  VARIABLE_PUSH t 1
  EVAL
  INT_CONST 20
  BINARY_OPERATOR ==
  VARIABLE_PUSH s 2
  EVAL
  INT_CONST 1
  BINARY_OPERATOR ==
  BINARY_OPERATOR *
  INT_CONST 0
  INT_CONST 0
  INT_CONST 4500
  ARRAY_PUSH 4
  POP
end
SET_STATE 0
)";

TEST(CarCatalogueEditor, AssembledCareerScriptsAnswerTheShopAndTheRules) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(5000, 1999, 0, 3, 0, 0));
    disc.career_script = kCareerScript;
    // The race "r_a" asks for 300 PS (byte 146, in tens) and drivetrain code 2 (byte 70).
    DbBytes race(160, 0);
    race[70] = 2;
    race[146] = 30;
    // The label list leads from "r_a" to row 100, and the table holds that row with its 160 bytes.
    // Both files go in before open(), which leaves them in place when it writes its own.
    disc.parts.tree().add(std::string(kPartDbFolder) + "RACE.idi", label_list({{"r_a", 100}}, 35));
    disc.parts.tree().add(std::string(kPartDbFolder) + "RACE.dbt", plain_table(160, {{100, race}}));
    auto catalogue = disc.open();
    // The one note expected is the one about the career project. Any other is reported at once, so
    // a problem in the assembled script is seen here and not as a puzzling mismatch further down.
    for (const auto& n : catalogue->editor->runtime().notes())
        if (n != "project vxmode (VXmodeProject)") ADD_FAILURE() << n;
    using Part = CarDatabase::Part;
    // The script multiplies two comparisons, type 20 and stage 1, to get the first item of its
    // answer. The product is 1 for that pair alone, so one part of one kind is offered.
    EXPECT_EQ(catalogue->upgrades("car_a"),
              (std::vector<CarDatabase::PartKind>{{"Exhaust", "20", {Part{"Sports muffler", 4500, false}}}}));
    catalogue->editor->events = {{"Hall", {SaveEditor::Event{"ab_power_cup00001", "Power Cup", "A", {{"r_a"}}}}}};
    const auto events = catalogue->events("car_a");
    ASSERT_EQ(events.size(), 1u);
    // The verdict has need_ps but no violated attribute. The car is therefore eligible while its
    // power row is marked as failed: the two are read separately.
    EXPECT_TRUE(events[0].eligible);
    EXPECT_EQ(events[0].rules, (std::vector<Row>{{"Drivetrain", "FF", false, false},
                                                 {"Power", "300 PS or over", false, true}}));
}


TEST(CarCatalogueEditor, BuiltOnAWorkerThreadAndAskedOnAnother) {
    Disc disc;
    disc.full_car("car_a", 1, "Alpha Turbo", 10, car_row(5000, 1999, 0, 3, 0, 0));
    disc.career_script = kCareerScript;
    std::unique_ptr<CarDatabase> catalogue;
    // The script machine and its natives are created on one thread and called from another, so
    // nothing in them may be tied to the thread that made them. The join comes before the first
    // use and makes the worker's write to catalogue visible here.
    std::thread worker([&] { catalogue = disc.open(); });
    worker.join();
    ASSERT_NE(catalogue, nullptr);
    const auto kinds = catalogue->upgrades("car_a");
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0].parts, (std::vector<CarDatabase::Part>{{"Sports muffler", 4500, false}}));
}

} // namespace
} // namespace kelv::test
