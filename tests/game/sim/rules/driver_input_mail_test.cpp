// The driver input's mail steps: pit answers and B-Vex commands, by tables of cases on a car
// literal.

#include "game/sim/rules/driver_input.h"

#include "game/sim/record/record.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;

// Runs the pit answer rule and the B-Vex command rule by themselves, each over a table of named
// cases. A row gives the state before the call, the mail bytes and the state wanted after it. Each
// loop builds a new record for each row, sets just the fields the rule depends on, calls the rule
// once and compares, so no row can lean on an earlier one. Failures print the row's name.
struct PitCase {
    const char* name;
    std::uint16_t flags;
    std::array<std::uint8_t, 4> mail; // kind, front, rear, stay
    std::uint16_t want_flags;
    std::uint16_t want_hold;
    // {0, 0} is the untouched start value, while {0xFF, 0xFF} shows that an answer without tyres
    // was written.
    std::array<std::uint8_t, 2> want_tyres;
};

TEST(PitAnswer, AnswersAndLeaves) {
    // Not zero, so that a release to 0 or a change to 90 can be told from a hold left alone.
    constexpr std::uint16_t start_hold = 500;
    // A kind 1 answer counts only while 0x0010 is set, and the hold is released once no flag is
    // left. With 0x0014 and mail {1, 2, 3, 0}, the waiting bits go, 0x0040 and 0x0080 come in, and
    // the hold stays 500.
    const PitCase cases[] = {
        {"no_tyres_no_stay_releases", 0x0014, {1, 0xFF, 0xFF, 0}, 0x0000, 0, {0xFF, 0xFF}},
        {"front_tyres", 0x0014, {1, 2, 0xFF, 0}, 0x0040, start_hold, {2, 0xFF}},
        {"both_tyres", 0x0014, {1, 2, 3, 0}, 0x00C0, start_hold, {2, 3}},
        {"tyres_without_question_not_taken", 0x0010, {1, 2, 3, 0}, 0x0000, 0, {0, 0}},
        {"stay_asked", 0x0018, {1, 0xFF, 0xFF, 1}, 0x0100, start_hold, {0, 0}},
        {"stay_not_asked", 0x0010, {1, 0xFF, 0xFF, 1}, 0x0000, 0, {0, 0}},
        {"kind_1_not_waiting_nothing", 0x0004, {1, 2, 3, 1}, 0x0004, start_hold, {0, 0}},
        {"other_flags_keep_the_hold", 0x0214, {1, 0xFF, 0xFF, 0}, 0x0200, start_hold, {0xFF, 0xFF}},
        {"leave_now_no_change", 0x0100, {2, 0, 0, 0}, 0x0000, 90, {0, 0}},
        {"leave_now_with_tyre_change", 0x01C0, {2, 0, 0, 0}, 0x00C0, start_hold, {0, 0}},
        {"leave_now_not_staying", 0x00C0, {2, 0, 0, 0}, 0x00C0, start_hold, {0, 0}},
        {"unknown_kind", 0x0114, {7, 1, 1, 1}, 0x0114, start_hold, {0, 0}},
        {"no_answer", 0x0114, {0, 1, 1, 1}, 0x0114, start_hold, {0, 0}},
    };
    for (const PitCase& c : cases) {
        auto r = std::make_unique<kelv::sim::Record>();
        r->car.hold = start_hold;
        r->extra.phase.pit_flags = c.flags;
        rules::PadFrame frame{};
        for (int k = 0; k < 4; ++k) frame.mail[k] = c.mail[k];
        rules::pit_answer(r->car, r->extra, frame);
        EXPECT_EQ(r->extra.phase.pit_flags, c.want_flags) << c.name;
        EXPECT_EQ(r->car.hold, c.want_hold) << c.name;
        EXPECT_EQ(r->extra.pit_answer, c.want_tyres) << c.name;
    }
}

struct BvexCase {
    const char* name;
    std::uint8_t command, arg;
    std::uint8_t level;  // bvex_pace before
    float tank;          // tank_copy
    std::int16_t laps;
    std::uint8_t x535;
    std::int8_t control;
    // 128 is the shift scale of a new record, so it marks rows where no pace byte was taken.
    std::uint8_t want_level, want_shift, want_x535;
    std::int8_t want_control;
};

TEST(BvexCommand, PaceAndPitRequestAndDriverSwitch) {
    // Pace 200 is stored as given, but its byte comes from the last entry, 104. A pit request
    // touches bit 3 alone: withdrawing it turns 0x0B into 0x03.
    const BvexCase cases[] = {
        {"pace_3_with_fuel", 4, 3, 0, 50.0f, 0, 0, 0, 3, 103, 0, 0},
        {"pace_3_without_fuel", 4, 3, 0, 0.0f, 0, 0, 0, 3, 128, 0, 0},
        {"pace_3_negative_tank", 4, 3, 0, -1.0f, 0, 0, 0, 3, 128, 0, 0},
        {"same_level_nothing", 4, 3, 3, 50.0f, 0, 0, 0, 3, 128, 0, 0},
        {"pace_200_uses_level_4", 4, 200, 0, 50.0f, 0, 0, 0, 200, 104, 0, 0},
        {"overtaking_nothing", 5, 1, 0, 50.0f, 1, 0, 0, 0, 128, 0, 0},
        {"pit_request_sets_bit_3", 6, 1, 0, 0.0f, 2, 0x01, 0, 0, 128, 0x09, 0},
        {"pit_request_already_set", 6, 1, 0, 0.0f, 2, 0x09, 0, 0, 128, 0x09, 0},
        {"pit_request_withdrawn", 6, 0, 0, 0.0f, 2, 0x0B, 0, 0, 128, 0x03, 0},
        {"pit_request_before_a_lap_nothing", 6, 1, 0, 0.0f, 0, 0x01, 0, 0, 128, 0x01, 0},
        {"driver_switch_to_player", 10, 0, 0, 0.0f, 0, 0, 1, 0, 128, 0, 0},
        {"driver_switch_to_computer", 10, 7, 0, 0.0f, 0, 0, 0, 0, 128, 0, 1},
        {"unknown_code_nothing", 9, 1, 0, 50.0f, 2, 0, 2, 0, 128, 0, 2},
    };
    for (const BvexCase& c : cases) {
        auto r = std::make_unique<kelv::sim::Record>();
        r->extra.aid.bvex_level = c.level;
        r->extra.aid.capacity_copy = torv::ee::from_host(c.tank);
        r->car.laps = c.laps;
        r->car.x535 = c.x535;
        r->car.control = c.control;
        rules::PadTables tables{};
        // Five different values, so the resulting shift scale tells which entry was read.
        tables.pace_bytes = {100, 101, 102, 103, 104};
        rules::InputHooks hooks;
        rules::bvex_command(r->car, r->extra, tables, hooks, c.command, c.arg);
        EXPECT_EQ(r->extra.aid.bvex_level, c.want_level) << c.name;
        EXPECT_EQ(r->extra.drive.shift_scale, c.want_shift) << c.name;
        EXPECT_EQ(r->car.x535, c.want_x535) << c.name;
        EXPECT_EQ(r->car.control, c.want_control) << c.name;
    }
}

} // namespace
