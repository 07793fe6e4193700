/*
 * Builds race sessions from small synthetic roads, databases and programs and checks the state
 * they start with, then how they step and which inputs they refuse. Most tests share one fixture
 * car, database and program, make a road from a list of places, construct a session and read its
 * per-car lists directly. Construction does most of the work under test: it converts the
 * equipment, picks a place for the car, sets its speed and may run settling steps. Options that
 * switch settling off are therefore passed wherever a test needs the state exactly as placed.
 * Runway places and published poses are in host axes, while the simulated cars are in console
 * axes, where y is the host's z negated. Results of the console's arithmetic are compared by their
 * bits, so expected values repeat the same operations in the same order.
 */
#include "game/sim/session.h"

#include "engine/base/ee_math.h"
#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/sim/rules/behaviour.h"
#include "game/course/runway_vxrw.h"
#include "tests/support/course_files.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;

// A place is x, height, z and heading. The road goes through its byte form and the real parser, so
// a session gets a runway built the way the parser builds it.
std::shared_ptr<const course::Runway> road_with(const std::vector<std::array<float, 4>>& places) {
    return std::make_shared<const course::Runway>(course::Runway::parse(test::start_road(places).bytes()));
}

// The full edition's car of the spec fixtures, on a database and program made once.
struct Field {
    // The order of the members matters: they are initialised as declared, and the car is made from
    // the database, so `db` has to come before `car`.
    test::PartDb db;
    Equipment car;
    Program program;
    Field() : car(test::full_car(db)), program(test::spec_program(test::race_program_bytes())) {}
};

// Made at the first call and shared by the tests of the process. It is handed out by mutable
// reference, so a test that changed it would change the input of the tests that run after it.
Field& field() {
    static Field f;
    return f;
}

// Entries that differ from the defaults in their equipment alone; a test sets the start speed,
// grid place or driver it is about afterwards.
std::vector<Entry> entries(std::size_t n) {
    std::vector<Entry> e(n);
    for (Entry& x : e) x.equipment = field().car;
    return e;
}

// Without options a standing field runs 120 settling steps during construction, which would move
// the cars away from the values that the placing tests compare.
Session::Options no_settling() {
    Session::Options o;
    o.settle_steps = 0;
    return o;
}

// Catches runtime errors and nothing else, so another kind of exception escapes and fails the
// test. A call that succeeds gives "no error", which matches none of the expected texts and so
// shows up in the comparison.
std::string error_of(const std::function<void()>& make) {
    try {
        make();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(Session, ConstructionErrorsNameTheirCause) {
    Field& f = field();
    const auto good = road_with({{32, 0, 100, 0}});
    // At x 500 the place lies beside the road, while x 32 is on it; with no other place to fall
    // back on, the session has nowhere to start.
    const auto off = road_with({{500, 0, 100, 0}});
    const Session::Options o = no_settling();
    const std::vector<Entry> one = entries(1);
    std::vector<Entry> bare(1);
    std::vector<Entry> third_bare = entries(3);
    third_bare[2].equipment = Equipment();
    EXPECT_EQ(error_of([&] { Session(f.db.db(), f.program, nullptr, one, std::nullopt, &o); }), "session: no road");
    EXPECT_EQ(error_of([&] { Session(f.db.db(), f.program, good, {}, std::nullopt, &o); }), "session: no cars");
    EXPECT_EQ(error_of([&] { Session(f.db.db(), f.program, off, one, std::nullopt, &o); }),
              "session: no start place is on the road");
    EXPECT_EQ(error_of([&] { Session(f.db.db(), f.program, good, bare, std::nullopt, &o); }),
              "session: a car without a chassis or an engine");
    // Built under the sanitizers: the two cars built before the throw leak nothing.
    EXPECT_EQ(error_of([&] { Session(f.db.db(), f.program, good, third_bare, std::nullopt, &o); }),
              "session: a car without a chassis or an engine");
    // Both program flags are off, so neither rule set is available; the refusal quotes the
    // program's own note, which is why the expected text is put together from it.
    const Program neither = test::spec_program({}, test::ProgramFlags{false, false, Release::us});
    EXPECT_EQ(error_of([&] { Session(f.db.db(), neither, good, one, std::nullopt, &o); }),
              "session: " + neither.note + "; this release is not supported yet");
}

TEST(Session, EveryPerCarListHasOneElementPerEntry) {
    Field& f = field();
    const Session::Options o = no_settling();
    const auto e = entries(3);
    const Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), e, std::nullopt, &o);
    EXPECT_TRUE(s.rules_on);
    // These lists run in parallel and are indexed by the same car number, so a list added to the
    // session per car belongs here too: one that is too short would be read past its end.
    for (std::size_t n : {s.sim_cars.size(), s.car_extras.size(), s.extras.size(), s.wheel_layouts.size(),
                          s.speed_tables.size(), s.aids.size(), s.controls.aid_strengths.size(), s.pad_mail.size(),
                          s.controls.line_headings.size(), s.controls.start_holds.size(), s.controls.start_speeds.size(), s.specs.size(),
                          s.equipments.size(), s.params.size(), s.states.size(), s.bodies.size(), s.step_work.car_ins.size()})
        EXPECT_EQ(n, 3u);
    EXPECT_EQ(s.cars().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.sim_cars[i].index, i);
        // Ranks count from 1 and indices from 0: the car with index 2 starts with rank 3.
        EXPECT_EQ(s.sim_cars[i].rank, static_cast<int>(i) + 1);
        EXPECT_EQ(s.sim_cars[i].best_lap, 359999999u);
    }
    // The mask keeps the low 23 bits, the fraction of a float; the sign and exponent bits of the
    // state are left out of the comparison.
    EXPECT_EQ(s.random.r & 0x7FFFFFu, 0x3DCCCCCDu & 0x7FFFFFu);
    EXPECT_EQ(s.forelap_model.forelap_random.r, 0x3FCCCCCDu);
    EXPECT_EQ(s.rule_state.pit_rule.on, 1);
    EXPECT_EQ(s.rule_state.pit_rule.mode, 0u);
}

// One car of `driver` kind built with the rule block `block` (no options when null).
std::unique_ptr<Session> one_car(std::int8_t driver, const std::array<std::uint8_t, 128>* block) {
    Session::Options o = no_settling();
    if (block) o.rule_block = *block;
    auto e = entries(1);
    e[0].driver = driver;
    return std::make_unique<Session>(field().db.db(), field().program, road_with({{32, 0, 100, 0}}), e, std::nullopt,
                                     block ? &o : nullptr);
}

// The rule block is the conversion's car globals: a mode-2 entrant's axle grips take the
// class grips of its drive class (front from byte 4, rear from byte 8), others keep theirs;
// byte 3 caps the power in units of 10.
TEST(Session, TheRuleBlockGivesTheConversionItsCarGlobals) {
    using torv::ee::mul;
    const std::array<std::uint8_t, 128> none{};
    const auto plain = one_car(0, &none); // the grips of the Spec
    const std::uint8_t cls = plain->params[0].bytes[49];
    // The class picks one byte out of a group of four. A class of 4 or more would make the front
    // index run into the rear group at byte 8, and the expectations below would test the wrong
    // bytes.
    ASSERT_LT(cls, 4u);
    const F front = plain->params[0].f(4048), rear = plain->params[0].f(4052);
    // With a grip of zero every percentage would give the same product and the comparisons below
    // would prove nothing.
    ASSERT_NE(front.bits, 0u);
    const F hundredth{0x3C23D70Au};
    // The percentage is scaled to a fraction first and the grip multiplied last. Another grouping
    // could differ in the last bit, and the results are compared bit for bit.
    auto graded = [&](F grip, int percent) { return mul(grip, mul(torv::ee::from_int(percent), hundredth)); };
    std::array<std::uint8_t, 128> block{};
    // The value 77 marks the classes that must not be read. For class 1, bytes 5 and 9 become 50
    // and 130, and a conversion that took a neighbouring byte would give 77 percent instead.
    for (std::size_t k = 0; k < 4; ++k) block[4 + k] = block[8 + k] = 77; // other classes
    block[4 + cls] = 50;
    block[8 + cls] = 130;
    const auto two = one_car(2, &block);
    EXPECT_EQ(two->params[0].f(4048).bits, graded(front, 50).bits);
    EXPECT_EQ(two->params[0].f(4052).bits, graded(rear, 130).bits);
    // The converted block and the simulated car hold the grips separately, so both are checked; a
    // scaling applied to one of them alone would show here.
    EXPECT_EQ(two->sim_cars[0].p.axle_grip[0].bits, graded(front, 50).bits);
    EXPECT_EQ(two->sim_cars[0].p.axle_grip[1].bits, graded(rear, 130).bits);
    // Makes sure that 50 percent really changes the bits, or the check below that mode 0 leaves
    // the grip alone could pass with the scaling applied.
    EXPECT_NE(graded(front, 50).bits, front.bits);
    // Another mode keeps the grips of the Spec; grip bytes of 0, or no options, count as 100.
    EXPECT_EQ(one_car(0, &block)->params[0].f(4048).bits, front.bits);
    EXPECT_EQ(one_car(0, &block)->params[0].f(4052).bits, rear.bits);
    for (const auto& full : {one_car(2, &none), one_car(2, nullptr)}) {
        // The expectation is `graded(front, 100)` and not `front`: the constant is a float near
        // 0.01, not exactly it, so a hundred times it need not be exactly 1 in this arithmetic.
        EXPECT_EQ(full->params[0].f(4048).bits, graded(front, 100).bits);
        EXPECT_EQ(full->params[0].f(4052).bits, graded(rear, 100).bits);
    }

    EXPECT_EQ(plain->params[0].bytes[527], 0);
    // A byte of 30 stands for 300. Through the steps below that gives about 300 * 9.8 * 716.2 *
    // 6.2832 / 60 = 220500, before the division by one minus half of `soft`. If the program's byte
    // were 10, `soft` would be 0.1, the divisor 0.95 and the cap about 232100.
    block[3] = 30;
    // Built with mode 0: the power cap applies without the mode 2 that the class grips need.
    const auto capped = one_car(0, &block);
    const F soft = mul(torv::ee::from_int(field().program.b(0x620CE0)), hundredth);
    F h = mul(torv::ee::from_int(300), F{0x411CCCCCu}); // 9.8
    h = mul(h, F{0x44330CCCu});                        // 716.2
    h = mul(h, F{0x40C90FDAu});                        // two pi
    h = torv::ee::div(h, F{0x42700000u});              // 60
    const F cap = torv::ee::div(h, torv::ee::sub(F{0x3F800000u}, mul(soft, F{0x3F000000u})));
    // Byte 527 is the flag that a cap is set, the float at 528 is the cap and the one at 532 is
    // `soft`. The flag was 0 for the block whose byte 3 is zero.
    EXPECT_EQ(capped->params[0].bytes[527], 1);
    EXPECT_EQ(capped->params[0].f(532).bits, soft.bits);
    EXPECT_EQ(capped->params[0].f(528).bits, cap.bits);
    EXPECT_EQ(capped->sim_cars[0].p.e.power_cap.bits, cap.bits);
}

// The car's state keeps the converted block's own aid settings beside its parameters.
TEST(Session, TheCarHoldsItsConvertedAidBlock) {
    const auto s = one_car(0, nullptr);
    const auto& aids = s->sim_cars[0].aids;
    const auto& copy = s->extras[0].aid.aids;
    // Compares the whole structs byte by byte, so a setting added to the struct later is covered
    // without a change here.
    EXPECT_EQ(std::memcmp(&aids, &copy, sizeof aids), 0);
    const torv::sim::exact::Aids zero{};
    EXPECT_NE(std::memcmp(&aids, &zero, sizeof aids), 0) << "the fixture car converts aid settings";
}

TEST(Session, StartSpeedBytes) {
    struct Case {
        float speed;
        int line_kind; // -1 none
        int line_speed;
        int expected;
    };
    // The speed is in metres a second and the byte in whole kilometres an hour: 27.5 * 3.6 = 99,
    // 1.25 * 3.6 = 4.5 gives 5, and 100 * 3.6 = 360 stops at 255. NaN and negative speeds give 0.
    // A line start of kind 2 or 4 brings its own speed, so 30 wins over the 180 that a speed of 50
    // would give; the kind 3 row gives 0 despite its line speed of 120.
    for (const Case c : {Case{100.0f, -1, 0, 255}, Case{1.25f, -1, 0, 5}, Case{27.5f, -1, 0, 99},
                         Case{std::numeric_limits<float>::quiet_NaN(), -1, 0, 0}, Case{-3.0f, -1, 0, 0},
                         Case{std::numeric_limits<float>::infinity(), -1, 0, 255}, Case{0, 3, 120, 0},
                         Case{0, 2, 0x1FF, 0xFF}, Case{50, 4, 30, 30}}) {
        Entry e;
        e.start_speed = c.speed;
        if (c.line_kind >= 0) {
            e.line_start.emplace();
            e.line_start->kind = c.line_kind;
            e.line_start->speed = c.line_speed;
        }
        EXPECT_EQ(start_speed_byte(e), c.expected) << c.speed << " " << c.line_kind;
    }
}

TEST(Session, CourseKindComesFromTheSurfaceWithoutARow) {
    Field& f = field();
    const Session::Options o = no_settling();
    struct Case {
        std::uint8_t surface;
        std::uint8_t kind;
    };
    for (const Case c : {Case{2, 2}, Case{15, 2}, Case{6, 0}, Case{12, 0}}) {
        test::Rnw4 r = test::start_road({{32, 0, 100, 0}});
        // The surface is set on the whole road, so the result does not depend on which triangle
        // lies under the start place.
        for (auto& t : r.triangles) t.surface = c.surface;
        const auto runway = std::make_shared<const course::Runway>(course::Runway::parse(r.bytes()));
        ASSERT_EQ(surface_index(c.surface, 0), c.surface) << "the index of a plain surface is itself";
        const Session s(f.db.db(), f.program, runway, entries(1), std::nullopt, &o);
        EXPECT_EQ(s.course_kind, c.kind) << int(c.surface);
        // Kind 2 is the case that turns on dirt and bump surface 1; kind 0 leaves both off.
        EXPECT_EQ(s.rule_state.dirt, c.kind == 2);
        EXPECT_EQ(s.rule_state.bump_surface, c.kind == 2 ? 1 : 0);
    }
    // With a course row the kind is taken from it instead of the surface. Kind 3 counts as dirt as
    // kind 2 does, but selects bump surface 2.
    const Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), entries(1), CourseRow{3, 7}, &o);
    EXPECT_EQ(s.course_kind, 3);
    EXPECT_EQ(s.rule_state.course_pad, 7);
    EXPECT_TRUE(s.rule_state.dirt);
    EXPECT_EQ(s.rule_state.bump_surface, 2);
}

TEST(Session, CourseRowNeedsTheTable) {
    // The shared database has no course table, and the lookup answers that with an empty result
    // instead of throwing.
    EXPECT_FALSE(course_row(field().db.db(), "any").has_value());
}

TEST(Session, CourseRowReadsKindAndPad) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint8_t kind_byte, pad_byte;
        bool found;
        std::uint8_t kind, pad;
    };
    // The kind is byte 16 of the row and the pad byte 18. A row of 16 bytes has no kind and counts
    // as not found; rows of 17 and 18 bytes have a kind, but their pad reads as 0; from 19 bytes
    // on both are read. A kind of 255 comes back as 0, while 12 passes unchanged.
    for (const Case c : {Case{"short", 16, 2, 5, false, 0, 0}, Case{"no pad", 17, 3, 5, true, 3, 0},
                         Case{"no pad byte", 18, 2, 5, true, 2, 0}, Case{"whole", 19, 12, 5, true, 12, 5},
                         Case{"kind 255", 24, 255, 9, true, 0, 9}}) {
        test::FileTree tree;
        tree.add_folder("specdb/DB/");
        test::DbBytes row(c.size, 0);
        if (c.size > 16) row[16] = c.kind_byte;
        if (c.size > 18) row[18] = c.pad_byte;
        // The name is resolved in two steps: the label list maps "oval" to 4, and 4 is the key of
        // the row in the table.
        tree.add("specdb/DB/COURSE.dbt", test::plain_table(static_cast<std::uint32_t>(c.size), {{4, row}}));
        tree.add("specdb/DB/COURSE.idi", test::label_list({{"oval", 4}}));
        db::SpecDb db(tree.reader(), tree.lister(), "american", db::ModBuilders{});
        const auto r = course_row(db, "oval");
        ASSERT_EQ(r.has_value(), c.found) << c.name;
        // A name without a label finds nothing, even when the table and its row are good.
        EXPECT_FALSE(course_row(db, "other").has_value()) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->pad, c.pad) << c.name;
    }
}

TEST(Session, SettlingRunsUnlessACarStartsMoving) {
    Field& f = field();
    const auto runway = road_with({{32, 0, 100, 0}, {32, 0, 80, 0}});
    struct Case {
        const char* name;
        std::optional<int> settle;
        float speed;
        int expected;
    };
    // No options means 120 steps, and a negative count is taken as 0. In the last row one car of
    // the two starts at 0.1, and that alone cancels the settling of the whole field.
    for (const Case c : {Case{"no options", std::nullopt, 0, 120}, Case{"zero", 0, 0, 0}, Case{"negative", -5, 0, 0},
                         Case{"three", 3, 0, 3}, Case{"one moving", std::nullopt, 0.1f, 0}}) {
        auto e = entries(2);
        e[1].start_speed = c.speed;
        Session::Options o;
        if (c.settle) o.settle_steps = *c.settle;
        const Session s(f.db.db(), f.program, runway, e, std::nullopt, c.settle ? &o : nullptr);
        EXPECT_EQ(s.settled, c.expected) << c.name;
        // Settling leaves no trace in the race state: the hold is off again and the step counter
        // still starts at 0, so race time does not include it.
        EXPECT_FALSE(s.hold) << c.name;
        EXPECT_EQ(s.step_count, 0u) << c.name;
    }
}

// Console y is the host's z with its sign turned: a place at z 100 is at y -100, and moving back
// along the road raises y.
F console_y(const course::Runway::Place& p) { return from_host(-p.z); }

TEST(Session, SurplusCarsStandBehindTheFirstPlace) {
    Field& f = field();
    const Session::Options o = no_settling();
    const auto runway = road_with({{32, 0, 200, 0}, {40, 0, 180, 0}, {24, 0, 160, 0}});
    const Session s(f.db.db(), f.program, runway, entries(5), std::nullopt, &o);
    ASSERT_EQ(s.kept_places().size(), 3u);
    // Every car stands with its front on its place: the same offset for all of them.
    const float front0 = to_host(s.sim_cars[0].pos.y) - (-200.0f);
    // The distance behind the first place is 8 times the car's own index, not its number among the
    // surplus cars: car 3 stands at z 200 - 24 = 176 and car 4 at 168. Their x is that of the
    // first place.
    for (std::size_t i : {3u, 4u}) {
        const auto& car = s.sim_cars[i];
        EXPECT_NEAR(to_host(car.pos.x), 32.0f, 1e-4f) << i;
        EXPECT_NEAR(to_host(car.pos.y) - front0, -(200.0f - 8.0f * static_cast<float>(i)), 1e-3f) << i;
    }
    EXPECT_NEAR(to_host(s.sim_cars[1].pos.x), 40.0f, 1e-4f);
    EXPECT_NEAR(to_host(s.sim_cars[2].pos.x), 24.0f, 1e-4f);
}

TEST(Session, AGridPlaceTakesTheRunwaysPlaceEvenOffTheRoad) {
    Field& f = field();
    const Session::Options o = no_settling();
    // The fourth place, at x 300, is off the road, so the kept list holds three of the four.
    const auto runway = road_with({{32, 0, 200, 0}, {32, 0, 180, 0}, {32, 0, 160, 0}, {300, 2, 140, 0}});
    auto e = entries(1);
    // Grid places count from 0 and index the runway's full list before the kept one, so 3 names
    // the place that was dropped from the kept list.
    e[0].grid_place = 3;
    const Session s(f.db.db(), f.program, runway, e, std::nullopt, &o);
    EXPECT_EQ(s.kept_places().size(), 3u);
    EXPECT_NEAR(to_host(s.sim_cars[0].pos.x), 300.0f, 1e-3f);
    // Grid place 5 is past the runway's places and the kept ones: behind the first by 40.
    e[0].grid_place = 5;
    const Session t(f.db.db(), f.program, runway, e, std::nullopt, &o);
    const Session u(f.db.db(), f.program, runway, entries(1), std::nullopt, &o);
    // Place 5 gives 5 * 8 = 40 metres. The difference is positive because a car further back has a
    // smaller host z and so a larger console y. The second session, with a default entry, supplies
    // the first place's position with the same front offset.
    EXPECT_NEAR(to_host(t.sim_cars[0].pos.y) - to_host(u.sim_cars[0].pos.y), 40.0f, 1e-3f);
    (void)console_y;
}

TEST(Session, ANegativeStartDistanceCountsBackFromTheLap) {
    Field& f = field();
    const Session::Options o = no_settling();
    course::Runway r = course::Runway::parse(test::start_road({{32, 0, 300, 0}}).bytes());
    // The lap length is set by hand to make the wrap easy to follow: -10 on a lap of 300 becomes
    // 290, which is console y -290.
    r.lap_length = 300.0f;
    const auto runway = std::make_shared<const course::Runway>(std::move(r));
    auto e = entries(1);
    e[0].start_distance = -10.0f;
    const Session s(f.db.db(), f.program, runway, e, std::nullopt, &o);
    // Kind 2 is rolling: the car waits for its release.
    EXPECT_EQ(s.sim_cars[0].driver_kind, 1);
    EXPECT_NEAR(to_host(s.sim_cars[0].pos.y), -290.0f, 0.5f);
    // Infinite and huge distances cannot be wrapped to a meaningful point; the requirement is just
    // that they leave a finite position, since a NaN would spread through the car's state.
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3e38f}) {
        e[0].start_distance = bad;
        const Session t(f.db.db(), f.program, runway, e, std::nullopt, &o);
        EXPECT_TRUE(std::isfinite(to_host(t.sim_cars[0].pos.y))) << bad;
    }
}

TEST(Session, AMovingStartGivesTheSpeedInWholeKilometresAnHour) {
    Field& f = field();
    const Session::Options o = no_settling();
    auto e = entries(1);
    e[0].start_speed = 27.5f;
    const Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), e, std::nullopt, &o);
    const auto& car = s.sim_cars[0];
    // The speed makes a round trip through the start speed byte: 27.5 becomes 99, and the
    // constant, just under 1/3.6, turns it back to about 27.5. The car's top speed limits the
    // result, hence the smaller of the two.
    const F v = torv::ee::mul(torv::ee::from_int(99), F{0x3E8E38E3u});
    const F expected = car.p.top_speed < v ? car.p.top_speed : v;
    EXPECT_EQ(car.speed.bits, expected.bits);
    EXPECT_EQ(s.extras[0].start.start_speed.bits, car.speed.bits);
}

TEST(Session, PublishPresentsThePoseInHostAxes) {
    Field& f = field();
    const Session::Options o = no_settling();
    const Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), entries(1), std::nullopt, &o);
    const auto& state = s.cars()[0];
    const auto& car = s.sim_cars[0];
    // Heading pi (the place's 0 plus the console's pi): forward is the host's +z.
    EXPECT_NEAR(state.forward[0], to_host(car.fwd.x), 1e-6f);
    EXPECT_NEAR(state.forward[1], to_host(car.fwd.z), 1e-6f);
    EXPECT_NEAR(state.forward[2], -to_host(car.fwd.y), 1e-6f);
    // The fixture's car fits its ground frame to a layout without wheels and a negative track,
    // which rolls it over; the axes are still the car's in host order.
    EXPECT_NEAR(state.up[0], to_host(car.up.x), 1e-6f);
    EXPECT_NEAR(state.up[1], to_host(car.up.z), 1e-6f);
    EXPECT_NEAR(state.up[2], -to_host(car.up.y), 1e-6f);
    EXPECT_NEAR(state.side[0] * state.forward[0] + state.side[2] * state.forward[2], 0.0f, 1e-5f);
    // The tolerance is wide because this checks the sign and rough place of the published
    // position, not its exact offset from the simulated one.
    EXPECT_NEAR(state.position[2], -to_host(car.pos.y), 3.0f);
}

TEST(Session, ReleaseStartFreesARollingCar) {
    Field& f = field();
    const Session::Options o = no_settling();
    auto e = entries(1);
    e[0].start_kind = 2;
    Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), e, std::nullopt, &o);
    EXPECT_EQ(s.sim_cars[0].driver_kind, 1);
    // Indices outside the field, below and above, must be ignored and leave the rolling car
    // waiting; with one entry, 0 is the valid index.
    s.release_start(-1);
    s.release_start(7);
    EXPECT_EQ(s.sim_cars[0].driver_kind, 1);
    s.release_start(0);
    EXPECT_EQ(s.sim_cars[0].driver_kind, 0);
}

// The road fixture's triangles are of material 0: a nonzero word 0 of the surface table puts
// every wheel off the course, a word for another material none.
TEST(Session, TheSurfaceTableSaysWhichWheelsAreOffTheCourse) {
    Field& f = field();
    const Session::Options o = no_settling();
    Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), entries(1), std::nullopt, &o);
    const course::Runway::Place place = s.kept_places()[0];
    // Has to be set before `setup` below, which works out the wheels' contact with the road from
    // this layout.
    s.wheel_layouts[0] = rules::default_wheel_layout(); // the fixture's program has no layout rows
    struct Case {
        std::size_t word;
        std::uint8_t off;
    };
    for (const Case c : {Case{0, 4}, Case{1, 0}, Case{31, 0}}) {
        s.rules_tables.bump.surface_flag = {};
        s.rules_tables.bump.surface_flag[c.word] = 0x80000000u;
        // The count of wheels off the course is worked out while the car is set up, so a changed
        // surface table shows only after another `setup`. Word 0 gives 4, since the four wheels
        // stand on material 0.
        s.setup(0, place, 1, 0, false, nullptr, 0, 0, {});
        EXPECT_EQ(s.extras[0].phase.wheels_out[0], c.off) << c.word;
        EXPECT_EQ(s.extras[0].phase.wheels_out[1], 0) << c.word;
    }
    torv::sim::exact::Ground g{};
    g.material = 33; // the low five bits name word 1
    s.rules_tables.bump.surface_flag = {};
    s.rules_tables.bump.surface_flag[1] = 1;
    EXPECT_TRUE(s.pose_hooks(0).off_course(g));
    // Word 2 of the table is zero, so material 2 counts as on the course although word 1 is still
    // set.
    g.material = 2;
    EXPECT_FALSE(s.pose_hooks(0).off_course(g));
    EXPECT_TRUE(s.pose_hooks(0).pit_lane());
}

TEST(Session, StepRunsWholeStepsAndKeepsNoNegativeRest) {
    Field& f = field();
    const Session::Options o = no_settling();
    Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), entries(1), std::nullopt, &o);
    // Steps are 1/60 second long: 0.05 * 60 = 3.
    s.step({}, 0.05f);
    EXPECT_EQ(s.step_count, 3u);
    // One call is limited to 240 steps, four seconds of race time, so 100 seconds bring the count
    // from 3 to 243 rather than to 6003.
    s.step({}, 100.0f);
    EXPECT_EQ(s.step_count, 243u);
    s.step({}, -1.0f);
    EXPECT_GE(s.step_work.step_accumulator, 0.0f);
    // NaN has to reset the accumulator; kept there, it would make each later sum NaN as well.
    s.step({}, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.step_work.step_accumulator, 0.0f);
}

TEST(Session, AThousandEntriesOnOnePlace) {
    Field& f = field();
    const Session::Options o = no_settling();
    auto e = entries(1000);
    // Spreads the grid places from -100 to 4899 in a scrambled order (car 0 gets -100, car 1 gets
    // 2819), so that negative places and places far past the single real one both occur.
    for (std::size_t i = 0; i < e.size(); ++i) e[i].grid_place = static_cast<std::int32_t>(i * 7919 % 5000) - 100;
    const Session s(f.db.db(), f.program, road_with({{32, 0, 100, 0}}), e, std::nullopt, &o);
    EXPECT_EQ(s.cars().size(), 1000u);
}

// The Forelap placing on a session put together by hand (this build has no Forelap tables):
// a standing car has its front on the place, a line start its reference point.
TEST(Session, AStandingForelapCarIsSetBackByItsFront) {
    Session s;
    s.runway = road_with({{32, 0, 100, 0}});
    // The road ground is made from the runway, so the runway has to be set first.
    s.road = std::make_shared<const RoadGround>(s.runway);
    // The default session has no cars; the lists that `place` works on need an element 0 before it
    // is called.
    s.sim_cars.resize(1);
    s.forelap_model.car_parts.resize(1);
    s.forelap_model.feel_parts.resize(1);
    s.extras.resize(1);
    s.car_extras.resize(1);
    s.sim_cars[0].emulation = rules::behaviour();
    s.sim_cars[0].p.body_front = from_host(2.0f);
    const course::Runway::Place at{32, 0, 100, 0};
    // Starts from values other than the resting ones, 128 and zero, so the checks below show that
    // placing resets the force state.
    s.forelap_model.feel_parts[0].force.level = 7;
    s.forelap_model.feel_parts[0].force.held = F{0x3F800000u};
    // False places the reference point itself on the place, as for a line start; 7 is the road
    // segment to begin from, and the null heading takes the place's own. The y is saved at once
    // because the next `place` call overwrites it.
    s.place(0, at, false, 7, nullptr);
    const float line_y = to_host(s.sim_cars[0].pos.y);
    EXPECT_EQ(s.sim_cars[0].road_seg, 7);
    EXPECT_EQ(s.sim_cars[0].rank, 1);
    EXPECT_EQ(s.forelap_model.feel_parts[0].force.level, 128);
    EXPECT_EQ(s.forelap_model.feel_parts[0].force.held.bits, 0u);
    s.place(0, at, true, -1, nullptr);
    EXPECT_FLOAT_EQ(line_y, -100.0f);
    // Heading 0 on the runway faces the host's +z: the reference point stands 2 behind the
    // place, at host z 98 (console y -98).
    EXPECT_NEAR(to_host(s.sim_cars[0].pos.y), -98.0f, 1e-5f);
    EXPECT_NEAR(to_host(s.sim_cars[0].pos.x), 32.0f, 1e-5f);
    const F given = from_host(0.5f);
    // A heading passed in replaces the place's and is taken over bit for bit.
    s.place(0, at, false, -1, &given);
    EXPECT_EQ(s.sim_cars[0].heading.bits, given.bits);
}

// A Forelap program located by its routines, its tables read from the program: a runway
// without a VXRW road is refused, a converted VXRW road carries the session to its end.
TEST(Session, AForelapProgramWithTablesBuildsOnItsVxrwRoad) {
    test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
    // The race inputs must be in the image before its bytes are copied into `image->memory` below;
    // a later change to `r` would not reach the program.
    r.put_bytes(test::forelap_race_program_bytes()); // the core model's race inputs read these
    auto image = std::make_shared<torv::CoreImage>();
    image->entry = image->load = test::kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    const Program program = Program::from_core(image, true, shipped_tables(), r.routines);
    // If the routines were not located, the session would be refused for that reason and the road
    // check below would not be reached.
    ASSERT_TRUE(ForelapProgram::locate(program).recognized);
    Field& f = field();
    const Session::Options o = no_settling();
    EXPECT_EQ(error_of([&] { Session(f.db.db(), program, road_with({{32, 0, 100, 0}}), entries(1), std::nullopt, &o); }),
              "session: a Forelap race needs its course's VXRW road");
    course::Runway converted = course::runway_from_vxrw(test::flat_vxrw(8, 40, 8.0f).bytes());
    // The start place is assigned by hand, and before the runway becomes const: a session without
    // a usable place is refused.
    converted.places = {{32, 0, 100, 0}};
    const auto runway = std::make_shared<const course::Runway>(std::move(converted));
    const Session s(f.db.db(), program, runway, entries(2), std::nullopt, &o);
    EXPECT_FALSE(s.rules_on);
    ASSERT_TRUE(s.forelap_model.forelap_tables.has_value());
    EXPECT_EQ(s.forelap_model.forelap_tables->located, 1);
    EXPECT_EQ(s.notes, std::vector<std::string>{program.note});
    EXPECT_TRUE(s.course_query && s.course_ground && s.forelap_model.collision);
    ASSERT_EQ(s.cars().size(), 2u);
    // One kept place: the second car stands 8 m behind the first, both on the road's height 0
    // plus their centres of gravity along their body's up axis (the built car sits pitched by
    // its ride heights).
    EXPECT_NEAR(s.cars()[0].position[2] - s.cars()[1].position[2], 8.0f, 0.05f);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(s.sim_cars[i].wheel_type, 1);
        EXPECT_EQ(s.sim_cars[i].rank, static_cast<int>(i) + 1);
        const float cog = to_host(s.sim_cars[i].p.cog_height);
        // A centre of gravity at height 0 would let the two height checks below pass without
        // showing anything.
        EXPECT_GT(cog, 0.0f);
        EXPECT_EQ(s.sim_cars[i].pos.z.bits, torv::ee::mul(s.sim_cars[i].up.z, s.sim_cars[i].p.cog_height).bits);
        EXPECT_NEAR(to_host(s.sim_cars[i].pos.z), cog, 1e-4f * cog);
    }
}

// A Forelap program whose routines are not found has no tables: the session is refused.
TEST(Session, AForelapProgramWithoutItsTablesIsRefused) {
    test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
    // The tables are in the image, but their bytes alone are not enough: the program is made with
    // the shipped routine records, which do not match this image, so nothing is located.
    r.put_bytes(test::forelap_table_bytes());
    auto image = std::make_shared<torv::CoreImage>();
    image->entry = image->load = test::kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    const Program program = Program::from_core(image, true); // the shipped routine records
    ASSERT_FALSE(ForelapProgram::locate(program).recognized);
    Field& f = field();
    const Session::Options o = no_settling();
    course::Runway converted = course::runway_from_vxrw(test::flat_vxrw(8, 40, 8.0f).bytes());
    converted.places = {{32, 0, 100, 0}};
    const auto runway = std::make_shared<const course::Runway>(std::move(converted));
    // The core model's table check refuses it first; the Forelap tables' own text stands behind.
    const std::string text = error_of([&] { Session(f.db.db(), program, runway, entries(1), std::nullopt, &o); });
    // Looks for the common end of the refusal, because the text before it depends on the program's
    // note.
    EXPECT_NE(text.find("this release is not supported yet"), std::string::npos) << text;
}

TEST(CourseLength, ARoadWithoutALapLengthWrapsAtItsGates) {
    course::Runway r = course::Runway::parse(test::start_road({{32, 0, 100, 0}}).bytes());
    // The start road's gates rise to 320 and fall back to 0: the way back is 320 long.
    EXPECT_FLOAT_EQ(course::course_length(r), 640.0f);
    // A single gate leaves no distance to add up, so the length is 0.
    r.checkpoints.resize(1);
    EXPECT_EQ(course::course_length(r), 0.0f);
    // A lap length that is set comes before the gates and is returned as it is, even with one gate
    // left.
    r.lap_length = 2500.0f;
    EXPECT_EQ(course::course_length(r), 2500.0f);
}

} // namespace
} // namespace kelv::sim
