/*
 * Follows a race start from its inputs to the entry that the simulation takes. set_race fills the
 * StartRace that a StartCourse hands out by reference, plan_start turns it and an optional
 * CarStart into a PlannedStart, and put_start writes that plan into a sim::Entry. Racing lines
 * must be attached before plan_start, through add_lines or by setting race.lines; without them a
 * rolling start falls back to the grid. Crossing counts, the first line to follow and the machine
 * test's distances and speed text are checked beside that path. Three tests redo console
 * arithmetic one operation at a time and compare the results exactly.
 */
#include "game/race/flow/start_planner.h"

#include "engine/base/ee_math.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/tables.h"
#include "game/program/program.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/ai/course_lines.h"
#include "tests/support/course_files.h"
#include "tests/support/ee_plain.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;
using torv::ee::F;

F f(float v) { return torv::ee::from_host(v); }

// The lap length is written over the parsed one, so a test picks its lap freely while the road
// stays the same start road. Tests that change more fields build their own runway.
std::shared_ptr<const course::Runway> runway_of(float lap, const std::vector<std::array<float, 4>>& places = {}) {
    auto r = std::make_shared<course::Runway>(course::Runway::parse(start_road(places).bytes()));
    r->lap_length = lap;
    return r;
}

// An event row whose slot 0 starts at `distance` m with 60 km/h.
std::vector<std::uint8_t> event_row(std::int16_t distance) {
    std::vector<std::uint8_t> row(146, 0);
    // Little-endian signed metres in bytes 20 and 21: -300 is 0xFED4, so 0xD4 goes first and 0xFE
    // second.
    row[20] = static_cast<std::uint8_t>(distance & 0xFF);
    row[21] = static_cast<std::uint8_t>(distance >> 8 & 0xFF);
    // Bytes 64 and 65, which row_start reads, stay zero, so this row by itself asks for type 0 and
    // no hold.
    row[66] = 60;
    return row;
}

// The values differ so that a test can tell which field was used: 120 comes back as section_metres
// and 40 as line_point. The nines would show up if the second grid were taken instead of the
// first.
RoadSection section_with_grid() {
    RoadSection s;
    s.first = 120;
    s.second = 40;
    s.first_places = {{1, 0, 2, 0.5f}, {3, 0, 4, 0.25f}};
    s.second_places = {{9, 9, 9, 9}};
    return s;
}

// Lines 6 and 7 down the middle of the start road (x 32, z 10 to 290, distance = z), set by
// hand; line 6's points from distance 170 on have mode 1.
struct HandLines {
    // lines.ground points at this object's own ground member, so a HandLines has to stay where it
    // was built: a copy or move would keep pointing at the old one. It must also outlive any use
    // of a StartRace whose lines point into it.
    explicit HandLines(std::shared_ptr<const course::Runway> runway) : ground(std::move(runway)) {
        lines.ground = &ground;
        lines.lap = 320;
        lines.line_fallbacks = sim::ai::Tables{}.line_fallbacks;
        for (int line : {6, 7}) {
            for (int k = 0; k < 15; ++k) {
                sim::ai::LinePoint p;
                p.x = f(32.0f);
                // z is stored negated, so the point 10 m along has z -10 and the expected z values
                // in the tests carry a minus.
                p.z = f(-(10.0f + 20.0f * static_cast<float>(k)));
                p.distance = f(10.0f + 20.0f * static_cast<float>(k));
                p.mode = line == 6 && k >= 8 ? 1 : 0;
                lines.lines[static_cast<std::size_t>(line)].push_back(p);
            }
        }
    }
    sim::RoadGround ground;
    sim::ai::CourseLines lines;
};

// Puts one word into the grid line table, at 4 bytes a slot, beside the three machine test
// distances. With full_game false the same values are in the image but count as absent: first_line
// answers without the table, and machine_test_course returns -1 and no marks.
sim::Program program_with_lines(std::uint32_t slot, std::uint32_t word, bool full_game = true) {
    FakeProgram fake;
    fake.put8(0x620000, 0).put8(0x623FFF, 0);
    fake.put32(kGridLineWords + 4 * slot, word);
    // The distances are stored as the raw bits of floats; a plain conversion would store the
    // integer 402.
    fake.put32(kMachineTestFirst, std::bit_cast<std::uint32_t>(402.336f));
    fake.put32(kMachineTestSecond, std::bit_cast<std::uint32_t>(1000.0f));
    fake.put32(kMachineTestThird, std::bit_cast<std::uint32_t>(1609.344f));
    ProgramFlags flags;
    flags.full_game = full_game;
    return test_program(fake.image(), flags);
}

// The second argument is the index that receives the last place, and the others take the remaining
// places in order. With four cars, index 2 gives 0, 1, 3, 2. Index 4 is past the end, so the order
// stays plain, and no cars give an empty list.
TEST(StartPlanner, GridPlaces) {
    EXPECT_EQ(grid_places(4, 0), (std::vector<std::int32_t>{3, 0, 1, 2}));
    EXPECT_EQ(grid_places(4, 2), (std::vector<std::int32_t>{0, 1, 3, 2}));
    EXPECT_EQ(grid_places(4, 4), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(grid_places(0, 0), (std::vector<std::int32_t>{}));
}

// A row needs at least 66 bytes; with 65 the call returns false and leaves both outputs alone,
// which the starting value -7 makes visible. Types 2 and 3 are kept, 4 becomes 0, and the hold is
// an unsigned byte up to 255.
TEST(StartPlanner, RowStart) {
    struct Case {
        std::size_t size;
        std::uint8_t type_byte, hold_byte;
        bool read;
        std::int32_t type; // the number, -7 left as it was
        std::int32_t hold;
    };
    for (const Case c : {Case{65, 2, 9, false, -7, -7}, Case{66, 2, 9, true, 2, 9}, Case{66, 3, 0, true, 3, 0},
                         Case{80, 4, 5, true, 0, 5}, Case{80, 0, 255, true, 0, 255}}) {
        std::vector<std::uint8_t> row(c.size, 0);
        row[64] = c.type_byte;
        // A 65-byte row ends at the type byte, so this write would run past the vector.
        if (c.size > 65) row[65] = c.hold_byte;
        StartType type = static_cast<StartType>(-7);
        std::int32_t hold = -7;
        EXPECT_EQ(row_start(row, type, hold), c.read) << c.size;
        EXPECT_EQ(static_cast<std::int32_t>(type), c.type) << c.size;
        EXPECT_EQ(hold, c.hold) << c.size;
    }
}

TEST(StartPlanner, LicenceRollingStartBeforeTheLine) {
    StartCourse course(runway_of(2000), std::vector<RoadSection>{}, std::vector<float>{}, 0);
    const auto row = event_row(-300);
    const StartRace& race = course.set_race(kConductorLicence, row, -1);
    EXPECT_EQ(race.section_metres, 0.0f);
    EXPECT_EQ(race.line_point, -1.0f);
    EXPECT_TRUE(course.may_need_lines(1));
    const PlannedStart plan = plan_start(race, 0, 0, std::nullopt);
    EXPECT_EQ(plan.kind, 0); // no lines: back to the grid
    EXPECT_EQ(plan.distance, -300);
    EXPECT_EQ(plan.speed, 60);
    EXPECT_EQ(start_line_distance(race, plan.distance).bits, f(-300.0f).bits);
    PlannedStart rolling = plan;
    // Kind 2 is set by hand, since plan_start does not give it without lines. The start is before
    // the line, so no crossing counts, although -300 lies at 1700 m on the 2000 m lap.
    rolling.kind = 2;
    EXPECT_EQ(planned_crossings(race, rolling, 1700), 0);
    const auto ahead_row = event_row(2300);
    const StartRace& ahead = course.set_race(kConductorLicence, ahead_row, -1);
    const PlannedStart far = plan_start(ahead, 0, 0, std::nullopt);
    EXPECT_EQ(far.distance, 2300);
    PlannedStart placed = far;
    placed.kind = 1;
    // One crossing for a start at or past zero and one more for each whole lap: 1 + 2300 / 2000 =
    // 2.
    EXPECT_EQ(planned_crossings(ahead, placed, 300), 2);
    EXPECT_EQ(start_line_distance(ahead, 2300).bits, f(300.0f).bits);
    // -4100 gains 2000 twice and ends at -100. -1999 is within one lap and is not wrapped, but the
    // lower limit of 20 - 2000 lifts it to -1980.
    EXPECT_EQ(start_line_distance(ahead, -4100).bits, f(-100.0f).bits);
    EXPECT_EQ(start_line_distance(ahead, -1999).bits, f(-1980.0f).bits);
}

TEST(StartPlanner, LicenceRollingStartOnLineSix) {
    const auto runway = runway_of(2000);
    HandLines hand(runway);
    // HandLines sets a 320 m lap; here it has to equal the runway's 2000 m so that line and road
    // distances wrap alike.
    hand.lines.lap = 2000;
    StartCourse course(runway, std::vector<RoadSection>{}, std::vector<float>{}, 0);
    const auto row = event_row(-300);
    StartRace& race = course.set_race(kConductorLicence, row, -1);
    race.lines = &hand.lines;
    // The same row ended as kind 0 without lines, so the attached lines alone make the difference.
    const PlannedStart plan = plan_start(race, 0, 0, std::nullopt);
    EXPECT_EQ(plan.kind, 2);
    EXPECT_EQ(plan.distance, -300);
    ASSERT_TRUE(plan.line_start.has_value());
    EXPECT_EQ(plan.line_start->kind, 2);
    EXPECT_EQ(plan.line_start->speed, 60);
    EXPECT_EQ(plan.line_start->mode, 0); // no section start: no side
    EXPECT_EQ(planned_crossings(race, plan, 1700), 0);
}

TEST(StartPlanner, PlacesOnLineSixAndFallsBackToTheGrid) {
    const auto runway = runway_of(320);
    const HandLines hand(runway);
    StartCourse course(runway, std::vector<RoadSection>{section_with_grid()}, std::vector<float>{50, 100}, 1);
    StartRace& race = course.set_race(kConductorMission, event_row(0), -1);
    race.lines = &hand.lines;
    EXPECT_EQ(race.marks, (std::vector<float>{50, 100}));
    // The car asks for 150 m, but a course of form 1 caps the start: min(150, 100 - 20) = 80,
    // which is z -80 on the line.
    const PlannedStart plan = plan_start(race, 0, 0, CarStart{1, 150, 40, 2});
    ASSERT_TRUE(plan.line_start.has_value());
    EXPECT_EQ(plan.line_start->kind, 1);
    EXPECT_NEAR(torv::ee::to_double(plan.line_start->z), -80.0, 0.5); // 20 m short of the last mark
    EXPECT_EQ(plan.line_start->speed, 40);
    EXPECT_EQ(plan.line_start->mode, 2);
    EXPECT_FALSE(plan.grid_place.has_value());
    ASSERT_TRUE(plan.line_start->follow);
    EXPECT_TRUE(plan.line_start->follow(f(250.0f))); // line 7 frees a kind-1 car everywhere
    const PlannedStart rolling = plan_start(race, 0, 0, CarStart{2, 60, 40, 1});
    ASSERT_TRUE(rolling.line_start.has_value());
    EXPECT_TRUE(rolling.line_start->follow(f(50.0f)));
    EXPECT_FALSE(rolling.line_start->follow(f(250.0f)));

    // A racing line that cannot give the place: the grid of the chosen section instead.
    StartCourse bare(runway_of(320), std::vector<RoadSection>{section_with_grid()}, std::vector<float>{}, 0);
    bare.add_lines(course::AiData{}, sim::ai::Tables{});
    const StartRace& sectioned = bare.set_race(kConductorMission, event_row(0), 0);
    ASSERT_NE(sectioned.section, nullptr);
    EXPECT_EQ(sectioned.section_metres, 120.0f);
    EXPECT_EQ(sectioned.line_point, 40.0f);
    EXPECT_TRUE(sectioned.marks.empty());
    const PlannedStart fell = plan_start(sectioned, 0, 3, CarStart{1, 150, 0, 0});
    EXPECT_EQ(fell.kind, 0);
    EXPECT_FALSE(fell.line_start.has_value());
    ASSERT_TRUE(fell.grid_place.has_value());
    // Only the second entry of first_places has x 3, so index 3 is brought back into the list
    // instead of being read past its end.
    EXPECT_EQ(fell.grid_place->x, 3.0f); // index 3 of two places
}

TEST(StartPlanner, SetRaceSectionsAndConvertedRoads) {
    auto runway = std::make_shared<course::Runway>(course::Runway::parse(start_road({}).bytes()));
    runway->lap_length = 320;
    runway->start_distance = 12;
    runway->line_distance = 319.5f; // beyond lap - 1: no line point
    StartCourse course(runway, std::vector<RoadSection>{section_with_grid()}, std::vector<float>{7}, 0);
    const auto row = event_row(0);
    const StartRace& plain = course.set_race(kConductorRace, row, 0);
    EXPECT_EQ(plain.section, nullptr); // an ordinary race takes no section
    // Without a section the metres come from the runway's start_distance.
    EXPECT_EQ(plain.section_metres, 12.0f);
    EXPECT_EQ(plain.line_point, -1.0f);
    EXPECT_EQ(plain.marks, (std::vector<float>{7}));
    EXPECT_FALSE(course.may_need_lines(8));
    EXPECT_EQ(course.set_race(kConductorLicence, row, 1).section, nullptr); // out of range

    // The copy differs only in having a road. That alone turns a licence request into an ordinary
    // race and drops the section, the marks and the 12 m start distance.
    auto converted = std::make_shared<course::Runway>(*runway);
    converted->road = std::make_shared<const torv::course::Road>();
    StartCourse old(converted, std::vector<RoadSection>{section_with_grid()}, std::vector<float>{7}, 0);
    const StartRace& r = old.set_race(kConductorLicence, row, 0);
    EXPECT_EQ(r.conductor, kConductorRace);
    EXPECT_EQ(r.section, nullptr);
    EXPECT_EQ(r.section_metres, 0.0f);
    EXPECT_TRUE(r.marks.empty());
}

// For kinds 1 to 3 the planned distance decides: 1 + distance / lap when it is not negative, so
// 3000 m on a 1000 m lap gives 4 and -1 gives 0. For kind 0 the half of the lap decides: at 100 m
// the car has crossed once, at 900 m the line is still ahead. Kind 6 counts no crossing, and is
// one back in the second half.
TEST(StartPlanner, PlannedCrossingsAndBack) {
    StartCourse course(runway_of(1000), std::vector<RoadSection>{}, std::vector<float>{}, 0);
    const StartRace& race = course.set_race(kConductorRace, {}, -1);
    struct Case {
        const char* name;
        std::int32_t kind, distance;
        float at;
        int crossings, back;
    };
    for (const Case c : {Case{"behind the line", 6, 0, 900, 0, 1}, Case{"behind, first half", 6, 0, 400, 0, 0},
                         Case{"grid, first half", 0, 0, 100, 1, 0}, Case{"grid, second half", 0, 0, 900, 0, 0},
                         Case{"placed short of a lap", 1, 999, 0, 1, 0}, Case{"placed three laps on", 3, 3000, 0, 4, 0},
                         Case{"placed before", 2, -1, 0, 0, 0}, Case{"placed at zero", 2, 0, 100, 1, 0}}) {
        PlannedStart p;
        p.kind = c.kind;
        p.distance = c.distance;
        EXPECT_EQ(planned_crossings(race, p, c.at), c.crossings) << c.name;
        EXPECT_EQ(planned_back(race, p, c.at), c.back) << c.name;
    }
    StartCourse none(nullptr, std::vector<RoadSection>{}, std::vector<float>{}, 0);
    PlannedStart p;
    p.kind = 1;
    p.distance = 5000;
    // Without a runway there is no lap to divide by, so 5000 m still counts as one crossing.
    EXPECT_EQ(planned_crossings(none.set_race(kConductorLicence, {}, 0), p, 0), 1);
}

TEST(StartPlanner, FirstLine) {
    const auto runway = runway_of(320, {{10, 0, 20, 0.3f}, {14, 0, 12, 0.3f}});
    StartCourse course(runway, std::vector<RoadSection>{}, std::vector<float>{}, 0);
    const StartRace& race = course.set_race(kConductorRace, {}, -1);
    const F s = grid_line_side(runway->places[0], runway->places[1]);
    // The side is taken from the places as parsed, so the expected lines do not depend on how
    // parse stores coordinates.
    const bool ahead = torv::ee::compare(s, F{0u}) >= 0;
    PlannedStart standing;
    PlannedStart rolling;
    rolling.kind = 2;
    const sim::Program none = program_with_lines(0, 1, false);
    EXPECT_EQ(first_line(race, standing, true, 0, none), 7);
    EXPECT_EQ(first_line(race, rolling, true, 0, none), 6);
    EXPECT_EQ(first_line(race, standing, false, 0, none), 6);
    struct Case {
        std::uint32_t slot, word;
        std::int64_t grid;
        int line;
    };
    // The slot is the grid number modulo 6 (8 gives 2, 11 gives 5, 7 gives 1), and -3 takes slot
    // 0. Words 1 and 2 swap when the side is zero or more; 4 and 0 pass unchanged.
    for (const Case c : {Case{0, 1, 0, ahead ? 2 : 1}, Case{2, 2, 8, ahead ? 1 : 2}, Case{5, 4, 11, 4}, Case{0, 4, -3, 4}, Case{1, 0, 7, 0}}) {
        const sim::Program program = program_with_lines(c.slot, c.word);
        EXPECT_EQ(first_line(race, standing, false, c.grid, program), c.line) << c.slot;
    }
    StartCourse formed(runway, std::vector<RoadSection>{}, std::vector<float>{}, 1);
    EXPECT_EQ(first_line(formed.set_race(kConductorRace, {}, -1), standing, false, 0, program_with_lines(0, 1)), 6);
}

// first_line's side written one console operation a line.
TEST(StartPlanner, GridSideMatchesPlainTranscription) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> coord(-500.0f, 500.0f), turn(-7.0f, 7.0f);
    bool both[2] = {false, false};
    for (int n = 0; n < 3000; ++n) {
        const course::Runway::Place a{coord(rng), 0, coord(rng), turn(rng)};
        // The second place lies within 10 m of the first on each axis (500 * 0.02), and its
        // heading plays no part in the side.
        const course::Runway::Place b{a.x + coord(rng) * 0.02f, 0, a.z + coord(rng) * 0.02f, turn(rng)};
        const F heading = f(a.heading);
        const F pi{0x40490FDBu};
        // The side is dx * cos(heading + pi) - dz * sin(heading + pi). Each operation has its own
        // statement because each rounds its result, so another grouping could change the last bit
        // and fail the comparison.
        const F angle = torv::ee::add(heading, pi);
        const F ax = f(a.x);
        const F bx = f(b.x);
        const F dx = torv::ee::sub(ax, bx);
        const F az = f(a.z);
        const F bz = f(b.z);
        const F dz = torv::ee::sub(az, bz);
        const F cosine = torv::ee::cos(angle);
        const F sine = torv::ee::sin(angle);
        const F across = torv::ee::mul(dx, cosine);
        const F along = torv::ee::mul(dz, sine);
        const F s = torv::ee::sub(across, along);
        ASSERT_EQ(grid_line_side(a, b).bits, s.bits) << n;
        // Notes which sign turned up, so the test cannot pass on samples from one side alone.
        both[plain::ge(s, F{0u}) ? 1 : 0] = true;
    }
    EXPECT_TRUE(both[0] && both[1]);
}

// plan_start's D written one console operation a line.
TEST(StartPlanner, StartDistanceMatchesPlainTranscription) {
    std::mt19937 rng(103);
    std::uniform_real_distribution<float> lap_of(0.0f, 9000.0f), mark_of(-100.0f, 9000.0f);
    std::uniform_int_distribution<std::int32_t> metres(-40000, 40000);
    for (int n = 0; n < 5000; ++n) {
        // Every fiftieth round has a zero lap. Odd rounds have marks and every third has form 1,
        // so each form is met with and without marks.
        const float lap = n % 50 == 0 ? 0.0f : lap_of(rng);
        const std::int32_t form = n % 3 == 0 ? 1 : 0;
        const std::vector<float> marks = n % 2 ? std::vector<float>{mark_of(rng), mark_of(rng)} : std::vector<float>{};
        static const course::Runway base = course::Runway::parse(start_road({}).bytes());
        auto runway = std::make_shared<course::Runway>(base);
        runway->lap_length = lap;
        StartCourse course(runway, std::vector<RoadSection>{}, marks, form);
        const StartRace& race = course.set_race(kConductorRace, {}, -1);
        const std::int32_t distance = metres(rng);
        // The lap comes from start_lap_length itself, so this test covers the wrapping and the
        // limits, not the lap.
        const float length = start_lap_length(race);
        std::int32_t d = distance;
        // A lap under 1 m becomes 0 here, and the loops are skipped because subtracting 0 would
        // never end them. Otherwise d ends strictly between -whole and whole.
        const std::int32_t whole = static_cast<std::int32_t>(length);
        if (whole > 0) {
            while (d >= whole) d -= whole;
            while (d <= -whole) d += whole;
        }
        const F from_d = torv::ee::from_int(d);
        const F twenty{0x41A00000u};
        const F length_f = f(length);
        const F least = torv::ee::sub(twenty, length_f);
        F D = torv::ee::max(from_d, least);
        if (form == 1 && !marks.empty()) {
            const F last = f(marks.back());
            // The cap comes after the lower limit and wins over it: on a 50 m lap with the last
            // mark at -100, the limit lifts -49 to -30 and the cap then gives -120. The last mark
            // is the last in the list, not the greatest, as these marks are unsorted.
            const F most = torv::ee::sub(last, twenty);
            D = torv::ee::min(D, most);
        }
        ASSERT_EQ(start_line_distance(race, distance).bits, D.bits) << n;
    }
}

TEST(StartPlanner, PutStart) {
    const auto runway = runway_of(320);
    const HandLines hand(runway);
    StartCourse course(runway, std::vector<RoadSection>{section_with_grid()}, std::vector<float>{}, 0);
    StartRace& race = course.set_race(kConductorMission, event_row(0), 0);
    race.lines = &hand.lines;
    const sim::Program none = program_with_lines(0, 1, false);

    sim::Entry placed;
    // A value other than 0 beforehand shows that put_start resets it for a car on a line, whose
    // kind travels in line_start.
    placed.start_kind = 9;
    const PlannedStart on_line = plan_start(race, 0, 0, CarStart{2, 100, 50, 1});
    ASSERT_TRUE(on_line.line_start.has_value());
    put_start(placed, race, on_line, false, 0, none);
    EXPECT_EQ(placed.start_kind, 0);
    ASSERT_TRUE(placed.line_start.has_value());
    EXPECT_FALSE(placed.place.has_value());

    sim::Entry grid;
    PlannedStart moving;
    moving.speed = 36;
    moving.grid_place = course::Runway::Place{5, 0, 6, 0};
    put_start(grid, race, moving, false, 0, none);
    EXPECT_EQ(grid.start_kind, 0);
    // The plan holds km/h and the entry m/s: 36 / 3.6 = 10.
    EXPECT_FLOAT_EQ(grid.start_speed, 10.0f);
    ASSERT_TRUE(grid.place.has_value());
    EXPECT_EQ(grid.place->z, 6.0f);
    ASSERT_TRUE(grid.line_follow); // line 6 without tables
    EXPECT_TRUE(grid.line_follow(f(50.0f)));
    EXPECT_FALSE(grid.line_follow(f(250.0f)));

    sim::Entry behind;
    PlannedStart back;
    back.kind = 6;
    back.speed = 20;
    put_start(behind, race, back, false, 0, none);
    EXPECT_EQ(behind.start_kind, 6);
    // Kind 6 gets neither a line to follow nor a speed, though the plan asks for 20.
    EXPECT_FALSE(behind.line_follow);
    EXPECT_FLOAT_EQ(behind.start_speed, 0.0f);
}

TEST(StartPlanner, LinesOutliveTheirCourse) {
    // Declared outside the block so that line_follow is called after the course is destroyed. The
    // function has to own or share what it reads; a bare pointer into the course would dangle.
    sim::Entry entry;
    {
        StartCourse course(runway_of(320), std::vector<RoadSection>{section_with_grid()}, std::vector<float>{}, 0);
        course::AiData data;
        for (int k = 0; k < 15; ++k) {
            course::AiLinePoint p;
            // The signs are the reverse of the finished points in HandLines, which have x 32 and a
            // negative z.
            p.x = -32.0f;
            p.z = 10.0f + 20.0f * static_cast<float>(k);
            data.lines[6].push_back(p);
        }
        course.add_lines(data, sim::ai::Tables{});
        const StartRace& race = course.set_race(kConductorMission, event_row(0), 0);
        ASSERT_NE(race.lines, nullptr);
        const sim::ai::CourseLines* made = race.lines;
        // A second call with empty data must not replace the lines, because race already points at
        // them.
        course.add_lines(course::AiData{}, sim::ai::Tables{});
        EXPECT_EQ(race.lines, made); // made once
        PlannedStart moving;
        moving.speed = 30;
        put_start(entry, race, moving, false, 0, program_with_lines(0, 1, false));
    }
    ASSERT_TRUE(entry.line_follow);
    EXPECT_TRUE(entry.line_follow(f(100.0f))); // the course is gone; its lines are not
}

TEST(StartPlanner, MachineTestCourse) {
    const auto [none_at, none_marks] = machine_test_course(program_with_lines(0, 0, false), 1);
    EXPECT_EQ(none_at, -1.0f);
    EXPECT_TRUE(none_marks.empty());
    const sim::Program program = program_with_lines(0, 0);
    struct Case {
        int test;
        float at;
        std::vector<float> marks;
    };
    for (const Case& c : {Case{1, 402.336f, {}}, Case{0, 402.336f, {}}, Case{2, 1000.0f, {402.336f}},
                          Case{3, 1609.344f, {402.336f, 1000.0f}}}) {
        const auto [at, marks] = machine_test_course(program, c.test);
        EXPECT_EQ(at, c.at) << c.test;
        EXPECT_EQ(marks, c.marks) << c.test;
    }
}

// 27.8 m/s is 100.08 km/h or about 62.19 mph, and the tenths are cut, not rounded: 100.0 and
// 062.1. Below one tenth the digits are filler characters, as for 0.02 m/s (0.072 km/h). Large
// values and NaN stop at 999.9.
TEST(StartPlanner, MachineSpeedLine) {
    struct Case {
        float speed;
        bool mph;
        std::string text;
    };
    const std::string none = "\x7F\x7F\x7F.\x7F";
    for (const Case& c : {Case{27.8f, false, "100.0km/h"}, Case{27.8f, true, "062.1mph"}, Case{0.02f, false, none + "km/h"},
                          Case{0.0f, true, none + "mph"}, Case{-5.0f, false, none + "km/h"}, Case{400.0f, false, "999.9km/h"},
                          Case{1e30f, false, "999.9km/h"}, Case{std::numeric_limits<float>::quiet_NaN(), false, "999.9km/h"}})
        EXPECT_EQ(machine_speed_line(f(c.speed), c.mph), c.text) << c.speed;
}

std::string plain_speed_line(F v, bool mph) {
    const F kmh_per_ms{0x40666666u};
    const F mph_per_kmh{0x3F1F136Au};
    const F ten{0x41200000u};
    const F tenth{0x3DCCCCCDu};
    const F top{0x4479F99Au};
    const F below_top{0x4479F999u};
    const F half{0x3F000000u};
    const F one{0x3F800000u};
    F k = torv::ee::mul(v, kmh_per_ms);
    if (mph) k = torv::ee::mul(k, mph_per_kmh);
    const F t = torv::ee::mul(k, ten);
    std::string digits = "\x7F\x7F\x7F.\x7F";
    // Comparing before the conversion to int leaves negative and tiny speeds with the filler
    // digits.
    if (plain::ge(t, one)) {
        std::int32_t n = torv::ee::to_int(t);
        if (n > 9999) n = 9999;
        if (n > 0) {
            const F nf = torv::ee::from_int(n);
            // The tenths become a decimal value and then tenths again: 1000 gives 100.0, then
            // 1000.5 with the half, then 1000. Without the half, a product rounded to just under a
            // whole number would lose a tenth in to_int.
            F u = torv::ee::mul(nf, tenth);
            // top is the float nearest 999.9. A value that reaches it drops by one bit, and adding
            // the half still gives 9999.
            if (plain::ge(u, top)) u = below_top;
            const F u10 = torv::ee::mul(u, ten);
            const F rounded = torv::ee::add(u10, half);
            const std::int32_t m = torv::ee::to_int(rounded);
            char text[8];
            std::snprintf(text, sizeof text, "%03d.%d", m / 10 % 1000, m % 10);
            digits = text;
        }
    }
    return digits + (mph ? "mph" : "km/h");
}

TEST(StartPlanner, MachineSpeedLineMatchesPlainTranscription) {
    std::mt19937 rng(28);
    std::uniform_real_distribution<float> speed(-1.0f, 300.0f);
    for (int n = 0; n < 20000; ++n) {
        // Every seventh speed is scaled to at most 0.3 m/s, around the 0.028 m/s where the first
        // tenth of a km/h appears. As 7 and 2 share no factor, both units get such speeds.
        const F v = f(n % 7 == 0 ? speed(rng) * 0.001f : speed(rng));
        const bool mph = n % 2 == 1;
        ASSERT_EQ(machine_speed_line(v, mph), plain_speed_line(v, mph)) << std::bit_cast<float>(v.bits);
    }
}

} // namespace
} // namespace kelv::test
