/*
 * Drives the Field's operations on single cars (commands, start lines, pits, finish, rolling
 * start) and its queries, then checks the driver's kind, line and countdown. Rig builds six cars
 * with drivers on the first five, and its put forces a driver into a chosen state before the
 * operation under test. A request for a line without points fails, so the list of lines given to
 * Rig decides whether an operation can succeed. Several tests build a second Rig with fewer or
 * more lines to see both outcomes.
 */
#include "game/sim/ai/field.h"

#include "engine/sim/exact/car.h"
#include "game/program/program.h"
#include "tests/support/field_fakes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;

// One more than the number of drivers, so that car 5 has a slot without a driver.
constexpr std::size_t kCars = 6;

struct Rig {
    test::FakeCars cars{kCars};
    Pace pace;
    std::unique_ptr<Field> field;
    // Drivers on cars 0 to 4; car 5 has none. The lines listed get four points each.
    explicit Rig(std::initializer_list<int> with_points = {1, 2, 3, 4, 6, 7}, bool japan = false) {
        pace.draw_keep = 1;
        const std::size_t list[] = {0, 1, 2, 3, 4};
        field = std::make_unique<Field>(cars, course::AiData{}, Program{}, list, pace);
        // The release flag is kept both in the tables and in the lines, and the two have to agree.
        field->tables.japan = japan;
        field->lines.japan = japan ? 1 : 0;
        for (const int l : with_points) {
            auto& points = field->lines.lines[static_cast<std::size_t>(l)];
            points.resize(4);
            // The points lie at distances 0, 100, 200 and 300.
            for (std::size_t i = 0; i < 4; ++i) points[i].distance = ee::from_int(static_cast<std::int32_t>(100 * i));
        }
    }
    Field& f() { return *field; }
    Field::Driver& d(std::size_t car) { return *field->drivers[car]; }
    // Writes the state directly, without setup and without asking whether the line has points. In
    // the cases below control 0 is a player or shadow, 1 a B-Vex driver and 2 a computer; kinds 2,
    // 3 and 4 are entering the pits, in the box and leaving.
    void put(std::size_t car, int control, int kind, int line) {
        d(car).control = control;
        d(car).kind = kind;
        // The previous line equals the line and the change is zero, so no blend is under way. A
        // different prev_line or line_change afterwards is the operation's work.
        d(car).line = d(car).prev_line = line;
        d(car).line_change = F{};
    }
};

TEST(FieldCommand, PaceLevelsOutsideZeroToFourAndNegativeOvertakingLeaveTheDriver) {
    Rig r;
    r.f().tables.pace_levels[3] = {77, ee::from_int(3), ee::from_int(4), ee::from_int(5)};
    for (const int level : {5, -1, 1 << 31}) {
        // -1 for overtaking means leave it as it is. The levels tried lie on both sides of 0 to 4,
        // and the driver keeps its starting level of 2.
        r.f().command(0, {level, -1});
        EXPECT_EQ(r.d(0).pace_level, 2) << level;
        EXPECT_TRUE(r.d(0).overtaking) << level;
    }
    r.f().command(0, {3, -1});
    EXPECT_EQ(r.d(0).pace_level, 3);
    EXPECT_EQ(r.d(0).shift_factor, 77);
    EXPECT_EQ(r.d(0).pace_braking.bits, ee::from_int(3).bits);
    EXPECT_EQ(r.d(0).pace_corner.bits, ee::from_int(4).bits);
    // A negative level is ignored here, and a value other than 0 and 1 does not turn overtaking
    // off.
    r.f().command(0, {-1, 7});
    EXPECT_TRUE(r.d(0).overtaking);
}

// want_line equal to line means that no change is expected, and the test then skips the checks of
// the blend.
struct OvertakingCase {
    const char* name;
    int line, kind;
    bool japan;
    int want_line;
};

class FieldOvertakingOff : public ::testing::TestWithParam<OvertakingCase> {};

TEST_P(FieldOvertakingOff, SendsAnOvertakingDriverBackToTheRacingLine) {
    const OvertakingCase& c = GetParam();
    Rig r({1, 2, 3, 4, 6, 7}, c.japan);
    r.put(0, 2, c.kind, c.line);
    r.f().command(0, {-1, 0});
    EXPECT_FALSE(r.d(0).overtaking);
    EXPECT_EQ(r.d(0).line, c.want_line);
    if (c.want_line != c.line) {
        // The old line is kept as prev_line and line_change starts at 1.0, unlike the pit
        // operations below, which take their line at once.
        EXPECT_EQ(r.d(0).prev_line, c.line);
        EXPECT_EQ(r.d(0).line_change.bits, 0x3F800000u) << "a blended change";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldOvertakingOff,
                         ::testing::Values(OvertakingCase{"line1", 1, 0, false, 6}, OvertakingCase{"line2", 2, 0, false, 6},
                                           OvertakingCase{"line6", 6, 0, false, 6},
                                           OvertakingCase{"japan", 1, 0, true, 1},
                                           OvertakingCase{"driving_on", 1, 1, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FieldStartLine, IsNotCountedAndReseedsTheRandomAsSetupDoes) {
    Rig r;
    r.d(1).random = 999;
    r.d(1).incidents.line_changes = 4;
    r.f().start_line(1, 3);
    EXPECT_EQ(r.d(1).line, 3);
    EXPECT_EQ(r.d(1).incidents.line_changes, 4u);
    // setup's seed, then one step of the generator by the replan.
    const std::uint32_t seed = ((1103515245u + 1103527590u) >> 16) & 0x7FFFu;
    // For car 1 the seed is 908 and the replan's step makes it 19294. The 999 set above must leave
    // no trace.
    EXPECT_EQ(r.d(1).random, ((seed * 1103515245u + 12345u) >> 16) & 0x7FFFu);

    // With no points on any line the request fails before the replan. The seed is still renewed,
    // so random ends on 908, one step earlier than above.
    Rig empty({});
    empty.d(1).random = 999;
    empty.f().start_line(1, 3);
    EXPECT_EQ(empty.d(1).random, ((1103515245u + 1103527590u) >> 16) & 0x7FFFu);
    EXPECT_EQ(empty.d(1).incidents.line_changes, 0u) << "a failed start line counts nothing";
}

TEST(FieldPits, PitReturnWithAFailingLineRequestStillAnswersTrue) {
    Rig r({3, 4});
    r.put(0, 2, 3, 4);
    EXPECT_TRUE(r.f().pit_return(0));
    EXPECT_EQ(r.d(0).kind, 3);
    r.put(1, 0, 4, 3);
    EXPECT_TRUE(r.f().pit_return(1));
    EXPECT_EQ(r.d(1).kind, 4);
    // False is the answer for a car that was not in the pits at all.
    r.put(2, 2, 0, 6);
    EXPECT_FALSE(r.f().pit_return(2)) << "outside the pit kinds";

    Rig ok;
    ok.put(0, 2, 3, 4);
    EXPECT_TRUE(ok.f().pit_return(0));
    EXPECT_EQ(ok.d(0).kind, 0);
    EXPECT_EQ(ok.d(0).line, 6);
    ok.put(1, 0, 2, 3);
    EXPECT_TRUE(ok.f().pit_return(1));
    EXPECT_EQ(ok.d(1).line, 7);
}

TEST(FieldPits, EnterStopAndLeaveTakeTheirLinesAtOnce) {
    Rig r;
    r.put(0, 2, 0, 6);
    EXPECT_TRUE(r.f().pit_enter(0));
    EXPECT_EQ(r.d(0).kind, 2);
    EXPECT_EQ(r.d(0).line, 3);
    EXPECT_EQ(r.d(0).prev_line, 3);
    EXPECT_TRUE(r.f().pit_stop(0));
    EXPECT_EQ(r.d(0).kind, 3);
    EXPECT_EQ(r.d(0).line, 4);
    EXPECT_TRUE(r.f().pit_leave(0));
    EXPECT_EQ(r.d(0).kind, 4);
    EXPECT_EQ(r.d(0).line, 3);
    r.put(1, 4, 0, 6);
    EXPECT_FALSE(r.f().pit_enter(1));
    EXPECT_EQ(r.d(1).kind, 0);

    Rig none({6});
    none.put(0, 2, 0, 6);
    EXPECT_FALSE(none.f().pit_enter(0));
    EXPECT_FALSE(none.f().pit_stop(0));
    EXPECT_EQ(none.d(0).kind, 0);
    EXPECT_EQ(none.d(0).line, 6);
}

// The first fields are the state before and the finish mode; the want_ fields are what the driver
// must show after one call of finish without release.
struct FinishCase {
    const char* name;
    bool japan;
    std::uint8_t no_passing;
    int control, kind, line, mode;
    int want_kind, want_countdown, want_line;
};

class FieldFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FieldFinish, GivesTheModesKind) {
    const FinishCase& c = GetParam();
    Rig r({1, 2, 3, 4, 6, 7}, c.japan);
    r.f().pace.no_passing = c.no_passing;
    r.put(0, c.control, c.kind, c.line);
    r.f().finish(0, c.mode, false);
    EXPECT_EQ(r.d(0).kind, c.want_kind);
    EXPECT_EQ(r.d(0).countdown, c.want_countdown);
    EXPECT_EQ(r.d(0).line, c.want_line);
}

// Mode 0 gives kind 1, mode 1 gives kind 6, mode 3 gives kind 5 and the other modes give kind 7;
// kinds 5 and 6 start a countdown of 120. Cars in the pits keep their kind. A slowdown leaves the
// line alone when no_passing is set, and in the Japanese release braking does too, while control 4
// is not finished at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldFinish,
    ::testing::Values(FinishCase{"drive_on", false, 0, 2, 0, 6, 0, 1, 0, 6},
                      FinishCase{"drive_on_from_7", false, 0, 0, 0, 7, 0, 1, 0, 6},
                      FinishCase{"coast", false, 0, 2, 0, 6, 1, 6, 120, 6},
                      FinishCase{"slowdown_from_7", false, 0, 0, 0, 7, 3, 5, 120, 6},
                      FinishCase{"slowdown_no_passing_keeps_7", false, 1, 0, 0, 7, 3, 5, 120, 7},
                      FinishCase{"brake", false, 0, 2, 0, 6, 2, 7, 0, 6},
                      FinishCase{"other_mode_brakes", false, 0, 2, 0, 6, 9, 7, 0, 6},
                      FinishCase{"in_box", false, 0, 2, 3, 4, 1, 3, 0, 4},
                      FinishCase{"entering", false, 0, 2, 2, 3, 0, 2, 0, 3},
                      FinishCase{"japan_player_drive_on", true, 0, 0, 0, 7, 0, 1, 0, 6},
                      FinishCase{"japan_player_driving_on", true, 0, 0, 1, 7, 0, 1, 0, 7},
                      FinishCase{"japan_computer_drive_on", true, 0, 2, 0, 7, 0, 1, 0, 7},
                      FinishCase{"japan_coast", true, 0, 2, 0, 1, 1, 6, 120, 6},
                      FinishCase{"japan_slowdown_no_passing", true, 1, 2, 0, 1, 3, 5, 120, 1},
                      FinishCase{"japan_brake", true, 0, 2, 0, 1, 2, 7, 0, 1},
                      FinishCase{"japan_control_4", true, 0, 4, 0, 6, 2, 0, 0, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldFinish, ALineRequestThatFailsLeavesTheJapaneseKind) {
    Rig r({3}, true);
    r.put(0, 0, 0, 3);
    r.f().finish(0, 0, false);
    EXPECT_EQ(r.d(0).kind, 0);
    r.f().finish(0, 3, false);
    EXPECT_EQ(r.d(0).kind, 0);
    EXPECT_EQ(r.d(0).countdown, 0);
}

TEST(FieldFinish, ReleaseMakesAShadow) {
    Rig r;
    r.put(0, 2, 0, 6);
    // The last argument releases the driver: control goes from 2 to 0 on top of the kind that the
    // mode gives.
    r.f().finish(0, 2, true);
    EXPECT_EQ(r.d(0).control, 0);
    EXPECT_EQ(r.d(0).kind, 7);
    r.put(1, 2, 4, 3);
    r.f().finish(1, 2, true);
    EXPECT_EQ(r.d(1).control, 2) << "a car in the pits is not finished";
}

TEST(FieldRolling, HoldAndRelease) {
    Rig r;
    r.put(0, 0, 0, 7); // marked player on line 7
    EXPECT_TRUE(r.f().hold_rolling(0));
    EXPECT_EQ(r.d(0).kind, 1);
    EXPECT_EQ(r.d(0).line, 6);
    r.put(1, 2, 3, 4); // in the box
    EXPECT_TRUE(r.f().hold_rolling(1));
    EXPECT_EQ(r.d(1).kind, 1);
    // Control 4 is refused and its kind stays, as with pit_enter.
    r.put(2, 4, 0, 6);
    EXPECT_FALSE(r.f().hold_rolling(2));
    EXPECT_EQ(r.d(2).kind, 0);

    EXPECT_TRUE(r.f().release_rolling(0));
    EXPECT_EQ(r.d(0).kind, 0);
    EXPECT_EQ(r.d(0).line, 7);
    r.put(1, 2, 1, 6);
    EXPECT_TRUE(r.f().release_rolling(1));
    EXPECT_EQ(r.d(1).kind, 0);
    r.put(3, 2, 2, 3);
    EXPECT_TRUE(r.f().release_rolling(3));
    EXPECT_EQ(r.d(3).kind, 0);
    EXPECT_EQ(r.d(3).line, 6);

    Rig bare({3});
    bare.put(0, 0, 1, 3);
    EXPECT_FALSE(bare.f().release_rolling(0));
    EXPECT_EQ(bare.d(0).kind, 1);
    bare.put(1, 2, 2, 3);
    EXPECT_FALSE(bare.f().release_rolling(1));
    EXPECT_EQ(bare.d(1).kind, 2);
}

TEST(FieldRolling, TheJapaneseHoldOfAMarkedDriverNeedsItsLine) {
    Rig r({3}, true);
    r.put(0, 0, 0, 3);
    EXPECT_FALSE(r.f().hold_rolling(0));
    EXPECT_EQ(r.d(0).kind, 0);
    r.put(1, 2, 0, 3);
    EXPECT_TRUE(r.f().hold_rolling(1)) << "not marked";
    EXPECT_EQ(r.d(1).kind, 1);
    Rig ok({6}, true);
    ok.put(0, 0, 0, 6);
    EXPECT_TRUE(ok.f().hold_rolling(0));
    EXPECT_EQ(ok.d(0).kind, 1);
}

TEST(FieldEndComputers, SlowsEveryComputerOutsideThePits) {
    Rig r;
    r.put(0, 2, 0, 7);
    r.put(1, 2, 3, 4);
    r.put(2, 1, 0, 6);
    r.put(3, 2, 6, 6);
    r.f().end_computers();
    EXPECT_EQ(r.d(0).kind, 5);
    EXPECT_EQ(r.d(0).line, 6);
    EXPECT_EQ(r.d(0).countdown, 120);
    EXPECT_EQ(r.d(1).kind, 3);
    EXPECT_EQ(r.d(2).kind, 0);
    EXPECT_EQ(r.d(3).kind, 5);
}

TEST(FieldQueries, ShiftFactorIsTheLevelsOnlyForBVex) {
    Rig r;
    r.f().tables.pace_levels[4].shift_factor = 77;
    r.f().tables.pace_levels[1].shift_factor = 99;
    // The second number is the level for computers, the first the one for B-Vex drivers and,
    // outside the Japanese release, for shadows.
    r.f().tables.default_pace = {1, 4};
    r.f().setup(r.d(0));
    EXPECT_EQ(r.d(0).shift_factor, 77);
    // The driver holds 77 from its level, but the query answers the neutral 128 until the control
    // is 1.
    EXPECT_EQ(r.f().shift_factor(0), 128);
    r.f().set_bvex(0);
    EXPECT_EQ(r.d(0).control, 1);
    EXPECT_EQ(r.d(0).pace_level, 1);
    EXPECT_FALSE(r.d(0).overtaking);
    EXPECT_EQ(r.f().shift_factor(0), 99);
    r.f().set_shadow(1);
    EXPECT_EQ(r.d(1).control, 0);
    EXPECT_EQ(r.d(1).pace_level, 1);
    EXPECT_FALSE(r.d(1).overtaking);
    EXPECT_EQ(r.f().shift_factor(1), 128);
    // In the Japanese release a shadow keeps the computers' level of 4 and may still overtake.
    r.f().tables.japan = true;
    r.f().set_shadow(2);
    EXPECT_EQ(r.d(2).pace_level, 4);
    EXPECT_TRUE(r.d(2).overtaking);
}

TEST(FieldQueries, SetMarksGrowsTheList) {
    Rig r;
    EXPECT_TRUE(r.f().marks.empty());
    r.f().set_marks(5, true, false);
    ASSERT_EQ(r.f().marks.size(), 6u);
    // The entries passed over while the list grows must be zero, not marked.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.f().marks[i], (std::array<std::uint8_t, 2>{0, 0})) << i;
    EXPECT_EQ(r.f().marks[5], (std::array<std::uint8_t, 2>{1, 0}));
    r.f().set_marks(2, false, true);
    ASSERT_EQ(r.f().marks.size(), 6u);
    EXPECT_EQ(r.f().marks[2], (std::array<std::uint8_t, 2>{0, 1}));
    r.f().set_marks(kCars, true, true);
    // The largest index is tried because index + 1 wraps to 0, so a size worked out that way would
    // look small enough.
    r.f().set_marks(~std::size_t{0}, true, true);
    EXPECT_EQ(r.f().marks.size(), 6u) << "beyond the cars";
}

TEST(FieldQueries, SuggestionControlAndLeastTarget) {
    Rig r;
    r.d(0).suggestion = {true, ee::from_int(9), true};
    r.d(0).last_speed = ee::from_int(30);
    r.d(0).next_speed = ee::from_int(-2);
    // The lower of last_speed and next_speed, here -2 against 30; a negative speed is not held at
    // zero.
    EXPECT_EQ(r.f().least_target(0)->bits, ee::from_int(-2).bits);
    EXPECT_TRUE(r.f().suggestion(0).present);
    r.f().set_control(0, 1);
    EXPECT_EQ(r.f().control(0), 1);
    // Changing the control drops the suggestion that was present just before.
    EXPECT_FALSE(r.f().suggestion(0).present);
    std::array<std::uint8_t, 64> rec{};
    rec[63] = 5;
    r.f().set_bvex_record(0, rec, 3);
    EXPECT_EQ(r.f().bvex_record(0), rec);
    EXPECT_EQ(r.d(0).bvex_level, 3);
    r.f().set_bvex_skill(0, ee::from_int(1), ee::from_int(2), ee::from_int(3));
    EXPECT_EQ(r.d(0).skill[2].bits, ee::from_int(3).bits);
    const Field::Probe p = r.f().probe_get(0);
    EXPECT_EQ(p.bvex_record, rec);
    EXPECT_EQ(p.skill[1].bits, ee::from_int(2).bits);
    // This is -1000.0, the value the probe shows here together with follow at -1, which stands for
    // no car.
    EXPECT_EQ(p.threat_rate.bits, 0xC47A0000u);
    EXPECT_EQ(p.follow, -1);
}

TEST(FieldQueries, CarsWithoutADriverGetTheNeutralAnswers) {
    Rig r;
    // Car 5 is a slot without a driver and kCars is the first index past the slots. 1 << 40 would
    // become 0, a real driver, if it were cut to 32 bits, and the largest value wraps to 0 when
    // one is added.
    for (const std::size_t car : {std::size_t{5}, kCars, std::size_t{1} << 40, ~std::size_t{0}}) {
        SCOPED_TRACE(car);
        Field& f = r.f();
        f.set_bvex(car);
        f.set_shadow(car);
        f.set_control(car, 1);
        f.command(car, {1, 0});
        f.set_bvex_record(car, {}, 1);
        f.set_bvex_skill(car, F{}, F{}, F{});
        f.start_line(car, 6);
        f.start_grid_line(car, 2);
        f.finish(car, 1, true);
        f.set_marks(car, true, true);
        EXPECT_FALSE(f.hold_rolling(car));
        // Release answers true without a driver while hold and the pit operations answer false, so
        // a caller waiting for a release is not held up by such a car.
        EXPECT_TRUE(f.release_rolling(car));
        EXPECT_FALSE(f.pit_enter(car));
        EXPECT_FALSE(f.pit_stop(car));
        EXPECT_FALSE(f.pit_leave(car));
        EXPECT_FALSE(f.pit_return(car));
        EXPECT_EQ(f.kind(car), 0);
        EXPECT_EQ(f.control(car), -1);
        EXPECT_EQ(f.shift_factor(car), 128);
        EXPECT_EQ(f.bvex_record(car), (std::array<std::uint8_t, 64>{}));
        EXPECT_FALSE(f.suggestion(car).present);
        EXPECT_EQ(f.suggestion(car).speed.bits, 0u);
        EXPECT_FALSE(f.least_target(car).has_value());
        // Unlike the queries above, these three have no neutral answer and throw. The casts to
        // void discard the result on purpose.
        EXPECT_THROW((void)f.params(car), std::out_of_range);
        EXPECT_THROW((void)f.incidents(car), std::out_of_range);
        EXPECT_THROW((void)f.probe_get(car), std::out_of_range);
        const Field::Snapshot s = f.snapshot(car);
        EXPECT_EQ(s.line, -1);
        EXPECT_EQ(s.follow, -1);
        EXPECT_EQ(s.segment, 0);
        EXPECT_EQ(s.last_speed, 0.0f);
        EXPECT_EQ(s.steer_cmd, 0.0f);
        EXPECT_EQ(s.reverse, 0);
    }
    // Car 5 has no driver but a slot: it takes its marks; the others are beyond the slots.
    ASSERT_EQ(r.f().marks.size(), 6u);
    EXPECT_EQ(r.f().marks[5], (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_EQ(r.f().drivers[5], nullptr);
}

TEST(FieldQueries, SnapshotReadsTheDriverAndItsCar) {
    Rig r;
    r.put(2, 2, 0, 6);
    r.d(2).segment = 3;
    r.d(2).braking_state = 2;
    r.d(2).throttle = ee::from_host(0.75f);
    r.d(2).look_ahead = 12.5f;
    // The snapshot gathers from three places: the driver, the field's near entry for the car and
    // the car's own record. Each source gets distinct values, so a mix-up would show.
    r.f().near[2].follow = 4;
    r.f().near[2].contact = F{0x40000000u};
    r.cars.records[2].lock_hi = ee::from_host(0.5f);
    r.cars.records[2].steer_cmd = ee::from_host(-0.25f);
    const Field::Snapshot s = r.f().snapshot(2);
    EXPECT_EQ(s.line, 6);
    EXPECT_EQ(s.segment, 3);
    EXPECT_EQ(s.braking_state, 2);
    EXPECT_EQ(s.follow, 4);
    EXPECT_EQ(s.contact, 2.0f);
    EXPECT_EQ(s.throttle, 0.75f);
    EXPECT_EQ(s.look_ahead, 12.5f);
    EXPECT_EQ(s.lock_hi, 0.5f);
    EXPECT_EQ(s.steer_cmd, -0.25f);
    EXPECT_EQ(s.lateral_error, 0.0f);
}

TEST(FieldQueries, SnapshotLateralErrorIsTheCarsOffsetAcrossItsHeadingFromTheLine) {
    Rig r;
    r.put(2, 2, 0, 6);
    auto& points = r.f().lines.lines[6];
    for (std::size_t i = 0; i < 4; ++i) {
        points[i].x = ee::from_int(static_cast<std::int32_t>(10 * i));
        points[i].z = ee::from_int(static_cast<std::int32_t>(20 * i));
    }
    r.d(2).segment = 1;
    // Segment 1 runs from point 0 to point 1, at distances 0 and 100. Position 50 is half way
    // between (0, 0) and (10, 20).
    r.d(2).position = ee::from_host(50.0f); // the line at (5, 10)
    auto& rec = r.cars.records[2];
    // The car is off the line by (3, 4). The error is the part of that across the heading: 3 with
    // the first heading, 4 after the quarter turn, where a small tolerance allows for rounding.
    rec.pos = {ee::from_host(8.0f), ee::from_host(14.0f), F{}};
    rec.fwd = {F{}, ee::from_host(1.0f), F{}}; // heading 0: across is +x
    EXPECT_EQ(r.f().snapshot(2).lateral_error, 3.0f);
    rec.fwd = {ee::from_host(-1.0f), F{}, F{}}; // a quarter turn: across is +y
    EXPECT_NEAR(r.f().snapshot(2).lateral_error, 4.0f, 1e-5f);
    // Without a line there is nothing to measure from, and the error is zero rather than a read
    // outside the lines.
    r.d(2).line = -1;
    EXPECT_EQ(r.f().snapshot(2).lateral_error, 0.0f);
}

struct KindCase {
    const char* name;
    int from_kind, control;
    // A plain function pointer, so the lambdas in the cases capture nothing. Operations that
    // return nothing end with return true just to fit this type, and the test does not look at the
    // result.
    bool (*op)(Field&);
    int want;
};

class FieldKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FieldKinds, MoveAsTheOperationsSay) {
    const KindCase& c = GetParam();
    Rig r;
    // The line is chosen to suit the starting kind: 4 for the box, 3 for entering and leaving, 6
    // for the others.
    r.put(0, c.control, c.from_kind, c.from_kind == 3 ? 4 : c.from_kind == 2 || c.from_kind == 4 ? 3 : 6);
    c.op(r.f());
    EXPECT_EQ(r.d(0).kind, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldKinds,
    ::testing::Values(
        KindCase{"hold_from_finish", 5, 2, [](Field& f) { return f.hold_rolling(0); }, 1},
        KindCase{"enter_from_idle", 8, 2, [](Field& f) { return f.pit_enter(0); }, 2},
        KindCase{"stop_from_racing", 0, 2, [](Field& f) { return f.pit_stop(0); }, 3},
        KindCase{"leave_from_box", 3, 2, [](Field& f) { return f.pit_leave(0); }, 4},
        KindCase{"return_from_leaving", 4, 2, [](Field& f) { return f.pit_return(0); }, 0},
        KindCase{"release_from_box", 3, 2, [](Field& f) { return f.release_rolling(0); }, 0},
        KindCase{"release_from_coasting", 6, 2, [](Field& f) { return f.release_rolling(0); }, 0},
        KindCase{"finish_0", 8, 2, [](Field& f) { f.finish(0, 0, false); return true; }, 1},
        KindCase{"finish_1", 1, 2, [](Field& f) { f.finish(0, 1, false); return true; }, 6},
        KindCase{"finish_3", 7, 2, [](Field& f) { f.finish(0, 3, false); return true; }, 5},
        KindCase{"finish_5", 0, 2, [](Field& f) { f.finish(0, 5, false); return true; }, 7},
        KindCase{"end_computers", 1, 2, [](Field& f) { f.end_computers(); return true; }, 5},
        KindCase{"end_leaves_bvex", 1, 1, [](Field& f) { f.end_computers(); return true; }, 1},
        KindCase{"end_leaves_the_pits", 2, 2, [](Field& f) { f.end_computers(); return true; }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::sim::ai
