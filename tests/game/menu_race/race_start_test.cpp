// The race start's preparation of the quick-menu record, mode by mode, over the race data
// database: courses of road kinds 0, 2 and 3, events with their A-Vex rule and licence tests
// with their no-ghost byte.

#include "game/menu_race/race_natives.h"
#include "game/session/race_request.h"

#include "tests/game/menu_race/race_data_kit.h"

#include <gtest/gtest.h>

#include <map>

namespace kelv::test {
namespace {

// One start of a race: the request's fields, then the record values expected to differ afterwards.
// The name only labels a failure.
struct Case {
    const char* name;
    std::string mode;
    std::string course;
    std::string race;
    std::int32_t tire = 4;
    std::int32_t assist_asm = 0;
    std::int32_t assist_tcs = 0;
    std::int32_t manual = 0;
    // The values that differ from a new record's.
    std::map<std::string, std::int32_t> changed;
};

// The no-time value of BestTime. Time trial, free run, machine test and licence race book it; the
// other modes tested leave 0.
constexpr std::int32_t kNone = 359'999'999;

// Every value of the record that differs from a new record's.
std::map<std::string, std::int32_t> changes(const menu::QuickWork& work) {
    // Comparing with a new record keeps the expected maps short. A name that a new record does not
    // hold counts as a change whatever its value, so a stray entry cannot pass unseen.
    const menu::QuickWork fresh;
    std::map<std::string, std::int32_t> out;
    for (const auto& [name, value] : work.values)
        if (fresh.get(name) != value || !fresh.values.contains(name)) out[name] = value;
    return out;
}

menu::RaceRequest request_of(const Case& c) {
    menu::RaceRequest r;
    r.sequence = c.mode;
    r.course_code = c.course;
    r.race_code = c.race;
    r.tire_idx = c.tire;
    r.assist_asm = c.assist_asm;
    r.assist_tcs = c.assist_tcs;
    r.manual = c.manual;
    return r;
}

// Builds the expected values of the modes that tune the car, time trial and single race. The map
// is taken by value, so a case's extras can be added to it freely.
std::map<std::string, std::int32_t> tuned(std::int32_t dry, std::int32_t tyre, std::int32_t transmission,
                                          std::int32_t assist, std::map<std::string, std::int32_t> more = {}) {
    more["IsDryCourse"] = dry;
    more["QuickTuneFrontTireType"] = tyre;
    more["QuickTuneRearTireType"] = tyre;
    // Zero is what a new record holds, so a zero must be left out of the map or it would never
    // match what changes returns. For the same reason a course that is not dry drops IsDryCourse
    // below: tuned(0, 12, 0, 0) leaves just the two tyre entries of 12.
    if (transmission != 0) more["QuickTuneTransmission"] = transmission;
    if (assist != 0) more["QuickTuneDrivingAssist"] = assist;
    if (dry == 0) more.erase("IsDryCourse");
    return more;
}

TEST(StartQuickWork, EachModeSetsItsValues) {
    // Snow forces tyre 12 whatever was asked, while the wet course keeps the tyre asked for. The
    // driving assist counts the aids switched on: both give 2, and traction control alone gives 1
    // even when its value is 3. In licence mode the test number comes from a fixed place in the
    // label, so "usl0a0005" and the short "l0a05" read as 0 and miss the rule for tests 5, 10 and
    // 15.
    const Case cases[] = {
        {"time trial on snow", "time_trial", "course_snow", "", 4, 0, 0, 0, tuned(0, 12, 0, 0, {{"BestTime", kNone}})},
        {"tyres of snow whatever is asked", "time_trial", "course_snow", "", 9, 0, 0, 0,
         tuned(0, 12, 0, 0, {{"BestTime", kNone}})},
        {"time trial in the wet", "time_trial", "course_wet", "", 9, 0, 0, 0, tuned(0, 9, 0, 0, {{"BestTime", kNone}})},
        {"both aids and manual", "time_trial", "course_dry", "", 4, 1, 1, 1,
         tuned(1, 4, 1, 2, {{"BestTime", kNone}, {"IsBVex", 1}})},
        {"traction control alone", "single_race", "course_plain", "", 7, 0, 3, 0, tuned(1, 7, 0, 1)},
        {"a course without a row is dry", "single_race", "nowhere", "", 2, 0, 0, 0, tuned(1, 2, 0, 0)},
        {"a free run takes only B-Vex", "freerun", "course_dry", "", 4, 1, 1, 1,
         {{"BestTime", kNone}, {"canLoadGhost", 1}, {"IsBVex", 1}}},
        {"B-Vex needs road kind 0", "freerun", "course_wet", "", 4, 0, 0, 0, {{"BestTime", kNone}, {"canLoadGhost", 1}}},
        {"photo drive", "photo_drive", "course_dry", "", 4, 0, 0, 0, {{"IsAVex", 1}, {"IsBVex", 1}}},
        {"machine test", "machinetest", "course_dry", "", 4, 0, 0, 0, {{"BestTime", kNone}, {"DisableLogger", 1}}},
        {"licence race", "license_race", "course_dry", "l0a0005", 4, 0, 0, 0, {{"BestTime", kNone}, {"canLoadGhost", 1}}},
        {"event of licence rule 0", "solo_event", "course_dry", "event_a", 4, 0, 0, 0, {{"IsAVex", 1}}},
        {"championship of rule 6", "championship", "course_dry", "event_rule6", 4, 0, 0, 0, {}},
        {"an unknown event reads rule 0", "championship", "course_dry", "event_none", 4, 0, 0, 0, {{"IsAVex", 1}}},
        {"licence test 5 forbids the logger", "license", "course_dry", "l0a0005", 4, 0, 0, 0, {{"DisableLogger", 1}}},
        {"so do tests 10 and 15", "license", "course_dry", "l0a0015", 4, 0, 0, 0, {{"DisableLogger", 1}}},
        {"test 4 loads ghosts", "license", "course_dry", "l0a0004", 4, 0, 0, 0, {{"canLoadGhost", 1}}},
        {"the special test 5 loads ghosts", "license", "course_dry", "l0s0005", 4, 0, 0, 0, {{"canLoadGhost", 1}}},
        {"the coffee break 5 loads ghosts", "license", "course_dry", "l0c0005", 4, 0, 0, 0, {{"canLoadGhost", 1}}},
        {"a race row forbids ghosts", "license", "course_dry", "l0s0006", 4, 0, 0, 0, {}},
        {"so does a prefixed row", "license", "course_dry", "l0b0004", 4, 0, 0, 0, {}},
        {"a prefixed label's number is 0", "license", "course_dry", "usl0a0005", 4, 0, 0, 0, {{"canLoadGhost", 1}}},
        {"a test without a row loads ghosts", "license", "course_dry", "l0x0001", 4, 0, 0, 0, {{"canLoadGhost", 1}}},
        {"a short label's number is 0", "license", "course_dry", "l0a05", 4, 0, 0, 0, {{"canLoadGhost", 1}}},
        {"practice", "practice", "course_dry", "", 4, 0, 0, 0, {}},
        {"a mode is compared whole", "Freerun", "course_dry", "", 4, 0, 0, 0, {}},
    };
    // One kit serves all the cases. That works because each start puts a new record in place, so
    // no value carries over from the case before.
    RaceKit k;
    k.start();
    for (const Case& c : cases) {
        menu::RaceRequest request = request_of(c);
        menu::start_quick_work(*k.rt, request);
        // The whole map is compared, so a value set in a mode that should not set it fails as
        // surely as one left out.
        EXPECT_EQ(changes(k.work()), c.changed) << c.name;
        EXPECT_EQ(k.work().command, "COMMAND_NOTHING") << c.name;
        EXPECT_TRUE(k.work().rows.empty()) << c.name;
    }
}

// A row of n bytes holds bytes 0 to n - 1, and a field past its end reads as 0. At 16 bytes the
// road kind is out of reach, so snow counts as dry and keeps tyre 4; at 17 it is read and gives
// tyre 12. The B-Vex flag at byte 20 needs 21 bytes.
TEST(StartQuickWork, CourseRowsReadOnlyAsFarAsTheyHold) {
    // course_snow: road kind 3 at byte 16, B-Vex flag 1 at byte 20; course_dry: 0 and 1.
    struct Row {
        std::uint32_t bytes;
        std::int32_t snow_dry, snow_tyre, dry_bvex;
    };
    const Row rows[] = {{16, 1, 4, 0}, {17, 0, 12, 0}, {20, 0, 12, 0}, {21, 0, 12, 1}};
    for (const Row& r : rows) {
        // The row length is set before start, so each length needs a kit of its own.
        RaceKit k;
        k.db.course_row_bytes = r.bytes;
        k.start();
        menu::RaceRequest request;
        request.sequence = "time_trial";
        request.tire_idx = 4;
        request.course_code = "course_snow";
        menu::start_quick_work(*k.rt, request);
        EXPECT_EQ(k.work().get("IsDryCourse"), r.snow_dry) << r.bytes;
        EXPECT_EQ(k.work().get("QuickTuneFrontTireType"), r.snow_tyre) << r.bytes;
        // The same request goes out again with another course. On this one the road kind is 0
        // whether read or not, so IsBVex depends on the flag alone.
        request.course_code = "course_dry";
        menu::start_quick_work(*k.rt, request);
        EXPECT_EQ(k.work().get("IsBVex"), r.dry_bvex) << r.bytes;
    }
}

// Each byte is tested with a row that just misses it and one that just holds it. At 69 bytes the
// licence rule reads 0, which allows A-Vex; at 70 it reads 6, which does not. At 117 bytes the
// no-ghost byte reads 0 and ghosts load; at 118 it reads 1 and they do not.
TEST(StartQuickWork, RaceRowsShorterThanTheirBytes) {
    // The licence rule at 69 (event_rule6: 6) and the no-ghost byte at 117 (l0s0006: 1).
    const std::pair<std::uint32_t, std::pair<std::int32_t, std::int32_t>> rows[] = {
        {69, {1, 1}}, {70, {0, 1}}, {117, {0, 1}}, {118, {0, 0}}};
    for (const auto& [bytes, answers] : rows) {
        RaceKit k;
        k.db.race_row_bytes = bytes;
        k.start();
        menu::RaceRequest request;
        request.sequence = "solo_event";
        request.race_code = "event_rule6";
        menu::start_quick_work(*k.rt, request);
        EXPECT_EQ(k.work().get("IsAVex"), answers.first) << bytes;
        // Only the mode and the race code change; the second start replaces the record, so IsAVex
        // has to be checked before it.
        request.sequence = "license";
        request.race_code = "l0s0006";
        menu::start_quick_work(*k.rt, request);
        EXPECT_EQ(k.work().get("canLoadGhost"), answers.second) << bytes;
    }
}

TEST(StartQuickWork, ARaceStartDropsTheRecordItFinds) {
    RaceKit k;
    k.start();
    // Holding the old record keeps it alive through the start, so the new one cannot land at the
    // same address and make the comparison of pointers below fail by chance.
    const std::shared_ptr<menu::QuickWork> old = menu::quick_work(k.state());
    // The value, the rows and the command are all moved off their defaults, so that keeping any of
    // them would show.
    old->set("prize", 9'000);
    old->rows.resize(3);
    old->command = "COMMAND_EXIT";
    menu::RaceRequest request;
    request.sequence = "single_race";
    menu::start_quick_work(*k.rt, request);
    EXPECT_NE(k.state().quick_work, old);
    EXPECT_EQ(k.work().get("prize"), 0);
    EXPECT_TRUE(k.work().rows.empty());
    EXPECT_EQ(k.work().command, "COMMAND_NOTHING");
    EXPECT_EQ(k.work().get("BestTime"), 0) << "a single race keeps no-time out of BestTime";
}

// A start books a pending trial, a kind and a course, only when its mode is also the sequence
// under way. Free run, practice, photo drive and machine test book the kinds 1, 3, 4 and 6; a time
// trial books nothing even under its own name.
TEST(StartQuickWork, TheCourseDayOfTheSequenceUnderWay) {
    RaceKit k;
    k.start();
    // The course code has 34 in its upper 32 bits and 1 in its lower. The 64-bit type must come
    // before the shift, since shifting a 32-bit int by 32 is undefined.
    const std::int64_t dry = std::int64_t{34} << 32 | 1;
    struct Day {
        const char* mode;
        const char* sequence_name;
        std::uint8_t kind;
        std::int64_t course;
    };
    const Day days[] = {{"freerun", "freerun", 1, dry},         {"practice", "practice", 3, dry},
                        {"photo_drive", "photo_drive", 4, dry}, {"machinetest", "machinetest", 6, dry},
                        {"machinetest", "license", 0, 0},       {"freerun", "", 0, 0},
                        {"time_trial", "time_trial", 0, 0}};
    for (const Day& d : days) {
        k.state().sequence_name = d.sequence_name;
        // Cleared in each round, or a mode that books nothing would show the trial of the round
        // before.
        k.state().pending_trial = 0;
        k.state().pending_trial_course = 0;
        menu::RaceRequest request;
        request.sequence = d.mode;
        request.course_code = "course_dry";
        menu::start_quick_work(*k.rt, request);
        EXPECT_EQ(k.state().pending_trial, d.kind) << d.mode << " in " << d.sequence_name;
        EXPECT_EQ(k.state().pending_trial_course, d.course) << d.mode << " in " << d.sequence_name;
    }
    // The machine test under another sequence still forbids the logger.
    EXPECT_EQ(k.work().get("DisableLogger"), 0);
    // No clearing is needed here: the last round booked nothing, so both fields are still 0, and
    // the check below proves that this start adds nothing.
    k.state().sequence_name = "other";
    menu::RaceRequest request;
    request.sequence = "machinetest";
    menu::start_quick_work(*k.rt, request);
    EXPECT_EQ(k.work().get("DisableLogger"), 1);
    EXPECT_EQ(k.state().pending_trial, 0);
    // An unknown course books the course code -1.
    k.state().sequence_name = "freerun";
    request.sequence = "freerun";
    request.course_code = "nowhere";
    menu::start_quick_work(*k.rt, request);
    EXPECT_EQ(k.state().pending_trial, 1);
    EXPECT_EQ(k.state().pending_trial_course, -1);
}

// The values that hang on a course or race row stay unset: a free run gets no B-Vex, a time trial
// no tuning, and a championship not even the A-Vex that an unknown event would get from rule 0.
// Photo drive sets both flags without a row.
TEST(StartQuickWork, WithoutNativesTheStepsWithoutTheDatabaseStillRun) {
    RaceKit k;
    k.start(false);
    // Matches the free run case on purpose, so that a pending trial would be booked if the natives
    // were there.
    k.state().sequence_name = "freerun";
    const std::pair<std::string, std::map<std::string, std::int32_t>> cases[] = {
        {"freerun", {{"BestTime", kNone}, {"canLoadGhost", 1}}},
        {"time_trial", {{"BestTime", kNone}}},
        {"single_race", {}},
        {"photo_drive", {{"IsAVex", 1}, {"IsBVex", 1}}},
        {"machinetest", {{"BestTime", kNone}, {"DisableLogger", 1}}},
        {"license_race", {{"BestTime", kNone}, {"canLoadGhost", 1}}},
        {"license", {}},
        {"championship", {}},
    };
    for (const auto& [mode, changed] : cases) {
        menu::RaceRequest request;
        request.sequence = mode;
        request.course_code = "course_dry";
        // Licence test 5 forbids the logger when the natives are there; here the mode changes
        // nothing.
        request.race_code = "l0a0005";
        menu::start_quick_work(*k.rt, request);
        EXPECT_EQ(changes(k.work()), changed) << mode;
    }
    // Nothing clears the field inside the loop, so a booking by the free run, the first case,
    // would still be seen here.
    EXPECT_EQ(k.state().pending_trial, 0);
}

} // namespace
} // namespace kelv::test
