/*
 * Checks how a program image is recognised by the code of five routines, and how the tables at
 * fixed addresses in it are stored, compared, logged and copied into the engine's data.
 * Recognition searches the image bytes for routine records and yields one place per record. The
 * table tests build one synthetic image and read it through a store, in which a few areas hold
 * given values and the others take the image's bytes. The check reports once per image, so a test
 * that counts log lines needs a fresh image or an emptied capture. The last test joins the two
 * halves: a recognised result lets the program's bytes reach the engine tables.
 */
#include "game/program/program_tables_forelap.h"

#include "engine/sim/exact/code_index.h"
#include "game/program/program.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

using torv::sim::exact::code_signature;
using torv::sim::exact::CodeIndex;
using Table = torv::sim::exact::ProgramData::Table;

constexpr std::uint32_t kBase = test::kForelapBase;
const auto& kPlaces = test::kForelapPlaces;
using RoutineImage = test::ForelapRoutineImage;

// The parameter is a reference to an array of exactly five addresses, so a list of another length
// does not compile. Position in the list picks the routine: index 4 is the fifth one.
RoutineImage routine_image(const std::uint32_t (&at)[5]) { return test::forelap_routine_image(at); }

TEST(ForelapLocate, AProgramSearchesWithTheRecordsItWasRecognisedBy) {
    const RoutineImage r = routine_image(kPlaces);
    auto image = std::make_shared<torv::CoreImage>();
    image->load = image->entry = kBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    std::vector<ForelapProgram::Routine> routines = r.routines;
    // The records are handed over with the image, because the synthetic code matches these records
    // and not the shipped ones. The last expectation of this test builds from the same image
    // without them and is not recognised.
    const Program recognised = Program::from_core(image, true, shipped_tables(), routines);
    // The Program keeps its own copy of the records.
    routines.clear();
    const ForelapProgram found = ForelapProgram::locate(recognised);
    EXPECT_TRUE(found.recognized);
    // The assertion stops the test before the loop indexes five entries, which would run past the
    // end of a shorter vector.
    ASSERT_EQ(found.places.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(found.places[i].address, kPlaces[i]) << i;
    // A copied Program has to carry the records along, or the search on the copy would fall back
    // to other records and fail.
    const Program copy = recognised;
    EXPECT_TRUE(ForelapProgram::locate(copy).recognized);
    // With the shipped records the same image is not the build.
    EXPECT_FALSE(ForelapProgram::locate(Program::from_core(image, true)).recognized);
}

TEST(ForelapLocate, TheFiveRoutinesAtTheirPlacesRecogniseTheBuild) {
    const RoutineImage r = routine_image(kPlaces);
    const ForelapProgram p = ForelapProgram::locate(r.image, kBase, r.routines);
    EXPECT_TRUE(p.recognized);
    ASSERT_EQ(p.places.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.places[i].address, kPlaces[i]) << i;
        // The search fills in how a place was found as well as its address. The entries keep the
        // order of the shipped records, so index i means the same routine in both lists.
        EXPECT_STREQ(p.places[i].how, "its code");
        EXPECT_STREQ(p.places[i].what, ForelapProgram::kRoutines[i].what);
    }
}

TEST(ForelapLocate, OneRoutineMovedIsNotTheBuild) {
    // Only the last address differs, 0x407540 in place of 0x407520. The routine's code is intact,
    // so the search still finds it 0x20 bytes further on, but recognition also asks for the
    // recorded address, and four places out of five are not enough.
    const std::uint32_t moved[5] = {0x404620, 0x404CC8, 0x404D38, 0x4070E0, 0x407540};
    RoutineImage r = routine_image(moved);
    const ForelapProgram p = ForelapProgram::locate(r.image, kBase, r.routines);
    EXPECT_FALSE(p.recognized);
    int at_place = 0;
    // The comparison yields true or false, which adds 1 or 0, so the sum counts the routines at
    // their recorded places.
    for (int i = 0; i < 5; ++i) at_place += p.places[i].address == kPlaces[i];
    EXPECT_EQ(at_place, 4);
    EXPECT_EQ(p.places[4].address, 0x407540u);
}

TEST(ForelapLocate, ARoutineFoundTwiceIsNotFound) {
    RoutineImage r = routine_image(kPlaces);
    // A second copy of routine 1 goes in while the first stays at its place. Two matches are
    // ambiguous, so the result is address 0 and "not found", even though one match is at the right
    // address. Routine 0 keeps its place, so one ambiguous routine does not spoil the others.
    r.put_routine(0x405000, 1);
    const ForelapProgram p = ForelapProgram::locate(r.image, kBase, r.routines);
    EXPECT_FALSE(p.recognized);
    EXPECT_STREQ(p.places[1].what, "  its chassis helper");
    EXPECT_EQ(p.places[1].address, 0u);
    EXPECT_STREQ(p.places[1].how, "not found");
    EXPECT_EQ(p.places[0].address, kPlaces[0]);
}

TEST(ForelapLocate, ImagesTooShortOrTooHighFindNothing) {
    const RoutineImage r = routine_image(kPlaces);
    // Sizes 0 and 3 hold less than one four-byte word. In the last pair the whole image starts at
    // 0xFFFFF000, where only 0x1000 bytes remain below the 32-bit limit. The routines spread over
    // at least 0x2F00 bytes (0x404620 to 0x407520), so their addresses would wrap round.
    for (const auto& [size, base] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {0, kBase}, {3, kBase}, {0x4630, kBase}, {r.image.size(), 0xFFFFF000u}}) {
        const ForelapProgram p = ForelapProgram::locate(std::span(r.image).first(size), base, r.routines);
        EXPECT_FALSE(p.recognized) << size;
        // A failed search still returns five entries, so callers can index the places without
        // first looking at the recognised flag.
        EXPECT_EQ(p.places.size(), 5u);
    }
}

TEST(ForelapRoutines, ShippedRecords) {
    struct Row {
        const char* what;
        std::uint64_t signature;
        std::uint32_t words, address;
    };
    // The values are written out here and not derived from the header, so a change to a shipped
    // record must be made in both. The order counts too, since rows are compared by index.
    const Row rows[] = {
        {"the car spec builder (Pistaro 3's spec)", 0xeddea1d3d2f80984ull, 310, 0x404620},
        {"  its chassis helper", 0xc99099db52f39217ull, 27, 0x404CC8},
        {"  its engine helper", 0x50d8261453ac5305ull, 80, 0x404D38},
        {"the database's loader (specdb/VX4_FORELAP1000)", 0xe2904343275a6171ull, 203, 0x4070E0},
        {"a part's row by its id", 0x2b547f42bd3b6366ull, 12, 0x407520},
    };
    ASSERT_EQ(ForelapProgram::kRoutines.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(ForelapProgram::kRoutines[i].what, rows[i].what);
        EXPECT_EQ(ForelapProgram::kRoutines[i].signature, rows[i].signature) << i;
        EXPECT_EQ(ForelapProgram::kRoutines[i].words, rows[i].words) << i;
        EXPECT_EQ(ForelapProgram::kRoutines[i].address, rows[i].address) << i;
    }
}

TEST(ForelapRoutines, TablePlaces) {
    struct Row {
        Table table;
        std::uint32_t offset, count, address;
        const char* by;
    };
    // Two rows read the same 14 bytes at 0x503E18: they fill bytes 16 to 29 of spec_lock_curve and
    // bytes 0 to 13 of spec_curve_b. The first 16 bytes of spec_lock_curve come from 0x571C78, so
    // that one engine table is put together from two separate places.
    const Row rows[] = {
        {Table::static_block, 0, 288, 0x503208, "0x3764E0, 0x3B3748, 0x3B57D8 and 23 more"},
        {Table::driver_sets, 0, 96, 0x5065B0, "0x427424"},
        {Table::line_order, 0, 8, 0x5066E8, "0x429340"},
        {Table::spec_lock_curve, 0, 16, 0x571C78, "0x3B3CA0"},
        {Table::spec_lock_curve, 16, 14, 0x503E18, "0x3B3E9C"},
        {Table::spec_curve_b, 0, 14, 0x503E18, "0x3B3E9C"},
        {Table::spec_surface_classes, 0, 16, 0x571C88, "0x3B3DDC"},
        {Table::lsd_types, 0, 8, 0x504AD0, "0x3DF0E0"},
        {Table::machine_sectors, 0, 16, 0x503E68, "0x3B511C"},
        {Table::effect_params, 0, 88, 0x503EA0, "0x3B98A8"},
        {Table::effect_block, 0, 528, 0x504B08, "0x3CAE00"},
    };
    const auto& places = ForelapProgram::tables();
    ASSERT_EQ(places.size(), std::size(rows));
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].table, rows[i].table) << i;
        EXPECT_EQ(places[i].offset, rows[i].offset) << i;
        EXPECT_EQ(places[i].count, rows[i].count) << i;
        EXPECT_EQ(places[i].address, rows[i].address) << i;
        EXPECT_STREQ(places[i].addressed_by, rows[i].by);
        // Offset and count must stay inside the engine table. For the second part of
        // spec_lock_curve the sum is 16 + 14 = 30, so that table needs at least 30 bytes.
        EXPECT_LE(places[i].offset + places[i].count,
                  torv::sim::exact::ProgramData::size_of(places[i].table)) << i;
        total += places[i].count;
    }
    // The total counts bytes written, not distinct bytes read. The 14 shared bytes count twice, so
    // 1092 written bytes come from 1078 different program bytes.
    EXPECT_EQ(total, 1092u);
}

TEST(ForelapLessons, EveryLessonsRules) {
    struct Row {
        int lesson;
        ForelapLessonRules rules;
    };
    // Lessons left out of this list are expected to have all-zero rules. A row counts only if its
    // lesson lies between 1 and kForelapLessons, because the loop below never looks up others.
    const Row rows[] = {
        {1, {50, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {26, {0, 0, {94, 0, 0, 0, 0}, {-37, 0, 0, 0}, 0}},
        {27, {0, 0, {94, 0, 0, 0, 0}, {-32, 0, 0, 0}, 0}},
        {28, {0, 0, {50, 0, 0, 0, 0}, {-26, 0, 0, 0}, 0}},
        {29, {0, 0, {100, 0, 0, 0, 0}, {200, 0, 0, 0}, 0}},
        {30, {0, 0, {170, 0, 0, 0, 0}, {400, 0, 0, 0}, 0}},
        {31, {0, 0, {80, 0, 0, 0, 0}, {400, 0, 0, 0}, 0}},
        {32, {0, 0, {80, 80, 80, 0, 0}, {50, 0, -35, 0}, 0}},
        {33, {0, 0, {150, 150, 150, 0, 0}, {160, 75, -65, 0}, 0}},
        {34, {0, 0, {80, 80, 80, 0, 0}, {450, 230, 190, 0}, 0}},
        {35, {0, 0, {80, 80, 80, 80, 80}, {1950, 1500, 1200, 980}, 600}},
        {36, {0, 100, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
    };
    const ForelapLessonRules* k = forelap_lesson_rules();
    for (int n = 1; n <= kForelapLessons; ++n) {
        ForelapLessonRules expected{};
        for (const Row& row : rows)
            if (row.lesson == n) expected = row.rules;
        // Lessons count from 1 and the array from 0, so lesson 26 is read from k[25].
        const ForelapLessonRules& got = k[n - 1];
        EXPECT_EQ(got.first, expected.first) << n;
        EXPECT_EQ(got.second, expected.second) << n;
        EXPECT_EQ(got.group, expected.group) << n;
        EXPECT_EQ(got.values, expected.values) << n;
        EXPECT_EQ(got.last, expected.last) << n;
    }
}

constexpr std::uint32_t kImageBase = 0x500000;

// A program image reaching past every area, its bytes varied; with given, the areas' given
// values are in place.
std::shared_ptr<torv::CoreImage> area_image(bool given) {
    // The bytes follow i * 131 + 7 modulo 256, which runs through all 256 values before repeating
    // because 131 is odd. Without the given values, offset 0x31DC holds 0x9B where the given byte
    // is 2, so a test can tell which source served a read. The image ends at 0x574000.
    auto image = std::make_shared<torv::CoreImage>();
    image->load = kImageBase;
    image->memory.resize(0x74000);
    for (std::size_t i = 0; i < image->memory.size(); ++i) image->memory[i] = static_cast<std::uint8_t>(i * 131 + 7);
    if (given)
        for (const ForelapArea& a : forelap_areas())
            std::copy(a.given.begin(), a.given.end(), image->memory.begin() + (a.address - kImageBase));
    image->size = static_cast<std::uint32_t>(image->memory.size());
    return image;
}

// Keeps only lines with the tables' prefix, so other messages do not disturb the counts. The texts
// are copied out and stay valid after the capture is cleared.
std::vector<std::string> forelap_lines(test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.starting("Forelap's tables: ")) out.push_back(line.text);
    return out;
}

TEST(ForelapStore, SeventeenAreas) {
    const auto image = area_image(true);
    const auto store = forelap_store(image->memory, kImageBase);
    EXPECT_EQ(store->tables.size(), 17u);
    EXPECT_EQ(store->byte_count(), 3812u);
    const Program p = Program::from_core(image, true);
    ASSERT_NE(p.forelap_store(), nullptr);
    // The lookups probe both edges of the first area: 0x5031D7 is just before it, 0x5031F7 is its
    // last byte and 0x5031F8 is already outside. It is therefore 32 bytes long, eight four-byte
    // values.
    ASSERT_NE(forelap_table_at(p, 0x5031F7), nullptr);
    EXPECT_STREQ(forelap_table_at(p, 0x5031F7)->what, "the demonstrations' delta bases");
    EXPECT_EQ(forelap_table_at(p, 0x5031F8), nullptr);
    ASSERT_NE(forelap_table_at(p, 0x573A97), nullptr);
    EXPECT_STREQ(forelap_table_at(p, 0x573A97)->what, "the stock tires' car labels' text");
    EXPECT_EQ(forelap_table_at(p, 0x5031D7), nullptr);
    // The given values serve, the image's bytes elsewhere.
    EXPECT_EQ(p.b(0x5031D8 + 4 * 7), 0xAA); // 10922 = 0x2AAA
    EXPECT_EQ(p.b(0x5031D8 + 4 * 7 + 1), 0x2A);
    EXPECT_EQ(p.b(0x505298), 0x68);
    EXPECT_EQ(p.b(0x505298 + 6), 0x57);
    EXPECT_EQ(p.b(0x504930), image->memory[0x4930]);
}

TEST(ForelapStore, GivenValuesServeOverAnImageThatDiffers) {
    const auto image = area_image(false);
    const Program p = Program::from_core(image, true);
    // The image holds 0x9B and 0x1E at these two addresses, so reading 2 and 0 shows that the
    // given values win over the image.
    EXPECT_EQ(p.b(0x5031D8 + 4), 2);
    EXPECT_EQ(p.b(0x5031D8 + 5), 0);
}

TEST(ForelapStore, AreasTheImageDoesNotReachAreZero) {
    // The image covers 0x501000 up to 0x504FFF. The area at 0x503208 lies inside and takes its
    // 0x55, while 0x571C78 lies beyond and reads zero. The area at 0x5031D8 is also inside, yet
    // keeps its given 10.
    std::vector<std::uint8_t> image(0x4000, 0x55);
    const auto store = forelap_store(image, 0x501000);
    const ProgramTable* physics = store->table_at(0x503208);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->bytes[0], 0x55);
    EXPECT_EQ(store->table_at(0x571C78)->bytes[0], 0);
    EXPECT_EQ(store->table_at(0x5031D8)->bytes[8], 10);
    EXPECT_EQ(forelap_store({}, 0xFFFFFFFFu)->table_at(0x503208)->bytes[0], 0);
}

// Returns the message of the logic_error, or an empty string when the areas are accepted. Another
// type of exception passes through and fails the test.
std::string logic_error_of(const std::vector<ForelapArea>& areas) {
    try {
        forelap_store({}, 0, areas);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

TEST(ForelapStore, AreasThatDoNotFitAreRefused) {
    // Three given bytes cannot fill an area declared as eight; an empty list is allowed and means
    // the bytes come from the image.
    EXPECT_EQ(logic_error_of({{"a", 0x1000, 8, {1, 2, 3}}}), "program_tables_forelap: an area packs to the wrong size");
    // The first area occupies 0x1000 to 0x1007, so a second one starting at 0x1007 shares its last
    // byte. Starting at 0x1008, as in the next case, it only touches, and the list need not be
    // sorted by address.
    EXPECT_EQ(logic_error_of({{"a", 0x1000, 8, {}}, {"b", 0x1007, 4, {}}}), "program_tables_forelap: two areas overlap");
    EXPECT_EQ(logic_error_of({{"b", 0x1008, 4, {}}, {"a", 0x1000, 8, {}}}), "");
}

TEST(ForelapCheck, AnImageEqualToEveryAreaLogsOnlyTheSummary) {
    const auto image = area_image(true);
    test::LogCapture log;
    forelap_checked(image, true);
    EXPECT_EQ(forelap_lines(log),
              std::vector<std::string>{"Forelap's tables: 2 of 2 areas with values of our own equal to the disc's "
                                       "program; the other 15 are the disc's own bytes, not compared"});
    EXPECT_EQ(log.starting("Forelap's tables: ").front().priority, SDL_LOG_PRIORITY_INFO);
    // Clearing the capture leaves the image's finished check in place, so the second call on the
    // same image has nothing to log.
    log.clear();
    forelap_checked(image, true);
    EXPECT_TRUE(forelap_lines(log).empty());
}

TEST(ForelapCheck, DifferingAreasAreNamed) {
    const auto image = area_image(false);
    const TableCheck check = check_forelap_tables(image->memory, kImageBase, true);
    ASSERT_EQ(check.rows.size(), 17u);
    EXPECT_FALSE(check.reference);
    EXPECT_FALSE(check.release.has_value());
    EXPECT_STREQ(check.rows[0].how, "Forelap v1.01's place");
    EXPECT_EQ(check.rows[0].found_at, 0x5031D8u);
    // Row 1 is an area taken from the image, so it shows no difference even though this image
    // lacks the given values.
    EXPECT_EQ(check.rows[1].differing, 0u);
    test::LogCapture log;
    forelap_checked(image, true);
    const auto lines = forelap_lines(log);
    // One line for each of the two differing areas, then the summary.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Forelap's tables: the demonstrations' delta bases (0x5031D8): ", 0), 0u);
    EXPECT_EQ(lines[2], "Forelap's tables: 0 of 2 areas with values of our own equal to the disc's program, 2 differ, "
                        "0 not placed; the other 15 are the disc's own bytes, not compared");
}

// The areas taken from the image itself equal it whatever it holds: only the areas of our own
// values are compared, and bytes unlike the image's elsewhere in them cannot pass unseen.
TEST(ForelapCheck, OnlyTheAreasOfOurOwnValuesAreCompared) {
    const auto image = area_image(true);
    const TableCheck check = check_forelap_tables(image->memory, kImageBase, true);
    ASSERT_EQ(check.rows.size(), forelap_areas().size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < check.rows.size(); ++i) {
        const ForelapArea& area = forelap_areas()[i];
        EXPECT_EQ(check.rows[i].table.address, area.address) << i;
        // Whether an area has given bytes decides whether it is compared, so adding given values
        // to another area changes the counts in the summary lines.
        EXPECT_EQ(check.rows[i].compared, !area.given.empty()) << area.what;
        EXPECT_EQ(check.rows[i].differing, 0u) << area.what;
        compared += check.rows[i].compared;
    }
    EXPECT_EQ(compared, 2u);

    // One byte unlike ours in an area of our own values: the line counts it among two.
    image->memory[0x505298 + 3 - kImageBase] ^= 0x40;
    test::LogCapture log;
    // The byte must be changed before this first call, because the result is kept for the image
    // and a later change would not be logged.
    forelap_checked(image, true);
    const auto lines = forelap_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Forelap's tables: the stock tires' car labels (0x505298): 1 of 8 bytes unlike ours, the first at "
                        "+0x3; ours serve");
    EXPECT_EQ(lines[1], "Forelap's tables: 1 of 2 areas with values of our own equal to the disc's program, 1 differ, "
                        "0 not placed; the other 15 are the disc's own bytes, not compared");
}

TEST(ForelapCheck, AnUnrecognisedBuildPlacesNothing) {
    const auto image = area_image(true);
    test::LogCapture log;
    // This image has none of the routines' code, so the build is not recognised although the
    // caller says it is of this kind. The check then places nothing, but the program still gets a
    // store.
    const Program p = Program::from_core(image, true);
    EXPECT_TRUE(p.forelap);
    EXPECT_EQ(p.note, "a Pistaro 4 Forelap build whose tables are not placed");
    const auto lines = forelap_lines(log);
    // Seventeen areas and one summary make eighteen lines.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "Forelap's tables: the demonstrations' delta bases (0x5031D8 in Forelap v1.01): not placed in "
                        "this program; ours serve");
    EXPECT_EQ(lines[17], "Forelap's tables: 0 of 2 areas with values of our own equal to the disc's program, 0 differ, "
                         "2 not placed; the other 15 are the disc's own bytes, not compared");
    log.clear();
    const Program again = Program::from_core(image, true);
    EXPECT_TRUE(forelap_lines(log).empty());
    // Both programs point at the same store, so it belongs to the shared image and is not built
    // again per program.
    EXPECT_EQ(again.forelap_store(), p.forelap_store());
}

TEST(ForelapCheck, ALivingImageKeepsItsCheckAfterItsProgramsGo) {
    const auto image = area_image(true);
    test::LogCapture log;
    { const Program first = Program::from_core(image, true); }
    log.clear();
    const Program later = Program::from_core(image, true);
    EXPECT_TRUE(forelap_lines(log).empty());
    ASSERT_NE(later.forelap_store(), nullptr);
    EXPECT_EQ(later.b(0x5031D8 + 8), 10);
}

TEST(ForelapCheck, ShortImagesAreNotPlaced) {
    // The image ends at 0x504000, and an area must fit whole to count as placed. A found_at of 0
    // stands for not placed, which is also the answer when the base is so high that the addresses
    // would wrap.
    std::vector<std::uint8_t> image(0x3000, 1);
    const TableCheck check = check_forelap_tables(image, 0x501000, true);
    std::size_t placed = 0;
    for (const auto& row : check.rows) placed += row.found_at != 0;
    EXPECT_EQ(placed, 6u); // the areas from 0x5031D8 to the steering force bytes end below 0x504000
    EXPECT_EQ(check_forelap_tables(image, 0xFFFFF000u, true).rows[0].found_at, 0u);
}

TEST(ForelapApply, FillsTheEngineTablesFromTheProgram) {
    const auto image = area_image(true);
    const Program p = Program::from_core(image, true);
    auto data = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    ForelapProgram located;
    // A default-constructed result is not recognised, so apply returns false and must leave the
    // data untouched. The program has 0x1F at 0x503208, the source of this byte, so the 0 read
    // next shows that nothing was copied.
    EXPECT_FALSE(located.apply(p, data));
    EXPECT_EQ(data.b(Table::static_block, 0), 0);
    // The flag is set by hand because a search of this image would find no routines; apply then
    // copies from the fixed addresses.
    located.recognized = true;
    ASSERT_TRUE(located.apply(p, data));
    std::uint32_t written = 0;
    for (const auto& place : ForelapProgram::tables())
        for (std::uint32_t i = 0; i < place.count; ++i, ++written)
            EXPECT_EQ(data.b(place.table, place.offset + i), p.b(place.address + i));
    EXPECT_EQ(written, 1092u);
    // Both ranges are filled from 0x503E18, so they must agree byte for byte after the copy.
    for (std::uint32_t i = 0; i < 14; ++i)
        EXPECT_EQ(data.b(Table::spec_lock_curve, 16 + i), data.b(Table::spec_curve_b, i));
}

} // namespace
} // namespace kelv::sim
