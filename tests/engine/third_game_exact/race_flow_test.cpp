// The race flow records' defaults and the display packing of events.

#include "engine/third_game_exact/race_flow.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;

// The kinds read different arguments: 11 takes a, 12 takes a and b, 13 to 16 and 18 take value,
// and 17 takes real, given as the bits of a float. Arguments a case leaves out are zero.
RaceEvent event(int kind, int car, int a = 0, int b = 0, int value = 0, std::uint32_t real = 0) {
    return RaceEvent{kind, car, 2, a, b, value, F{real}};
}

TEST(DisplayWord, PacksEachKindAsStated) {
    struct Case {
        RaceEvent e;
        std::uint32_t word;
    };
    // In kinds 11 to 18 the car sits in bits 0 to 3, held to 0 to 15, so 20 packs as 15 and -3 as
    // 0. Kinds 11 and 12 hold a to 0 to 999 from bit 8. Kinds 13 to 16 hold value to plus or minus
    // 0x7FFFFFF and shift it by 4, so the lowest becomes 0x80000010. Kind 17 is the speed times
    // ten, cut to a whole number up to 9999. Kind 18 keeps the low four bits of value. Kinds 10
    // and 5 give the car number whole.
    const Case cases[] = {
        {event(11, 20, 1234), 15u | 999u << 8},
        {event(11, -3, -5), 0u},
        {event(11, 7, 12), 7u | 12u << 8},
        {event(12, 3, 2, 1), 3u | 1u << 4 | 2u << 8},
        {event(12, 3, 1000, 16), 3u | 15u << 4 | 999u << 8},
        {event(13, 2, 0, 0, 0x7FFFFFF), 2u | 0x7FFFFFF0u},
        {event(14, 2, 0, 0, 0x8000000), 2u | 0x7FFFFFF0u},
        {event(15, 2, 0, 0, -0x7FFFFFF), 2u | 0x80000010u},
        {event(16, 2, 0, 0, -0x8000000), 2u | 0x80000010u},
        {event(15, 1, 0, 0, -1), 1u | 0xFFFFFFF0u},
        {event(17, 4, 0, 0, 0, 0x42F6CCCDu), 4u | 1234u << 4}, // 123.4
        {event(17, 4, 0, 0, 0, 0x42F6CCCCu), 4u | 1233u << 4}, // just under 123.4
        {event(17, 4, 0, 0, 0, 0xC2F60000u), 4u},              // a negative speed
        {event(17, 4, 0, 0, 0, 0x3D000000u), 4u},              // under 1 after the product
        {event(17, 4, 0, 0, 0, 0x461C4000u), 4u | 9999u << 4},  // 10000 clamps
        {event(17, 4, 0, 0, 0, 0x7F000000u), 4u | 9999u << 4},  // exponent 158 and above
        {event(17, 4, 0, 0, 0, 0xFF000000u), 4u},
        {event(18, 5, 0, 0, 0x123), 5u | 3u << 4},
        {event(10, 40), 40u},
        {event(5, -1), 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_word(c.e), c.word) << "kind " << c.e.kind << " car " << c.e.car;
}

TEST(DisplayBits, MarkTheDataOfEachKind) {
    // Kind 11 leaves bits 4 to 7 out because it packs no second number there. 999 fits in the ten
    // bits from 8 to 17, and kind 17's 9999 fits in the fourteen bits from 4 to 17.
    const std::pair<int, std::uint32_t> cases[] = {{11, 0x3FF0F}, {12, 0x3FFFF}, {13, 0xFFFFFFFF}, {16, 0xFFFFFFFF},
                                                   {17, 0x3FFFF}, {18, 0xFF},    {10, 0xFFFFFFFF}, {0, 0xFFFFFFFF}};
    for (const auto& [kind, bits] : cases) EXPECT_EQ(display_bits(kind), bits) << kind;
    // Every packed word stays within its kind's data bits.
    for (int kind : {11, 12, 17, 18})
        EXPECT_EQ(display_word(event(kind, 99, 5000, 99, 0x7FFFFFFF, 0x7FFFFFFFu)) & ~display_bits(kind), 0u) << kind;
}

TEST(RaceFlowRecords, DefaultsAreTheFlowsStartingState) {
    // The records are built with no setup at all, so their own initial values are what is tested.
    const RaceFlowInputs in;
    EXPECT_TRUE(in.solo.lap_recorded);
    EXPECT_EQ(in.solo.best_recorded, 359999999u);
    EXPECT_FALSE(in.solo.has_ghost);
    EXPECT_EQ(in.solo.ghost_lap, 359999999u);
    EXPECT_EQ(in.solo.ghost_start, nullptr);
    EXPECT_EQ(in.solo.best_start, nullptr);
    EXPECT_EQ(in.solo.best_to_ghost, 1);

    const RaceFlow flow;
    EXPECT_EQ(flow.licence_grade, -2);
    EXPECT_EQ(flow.licence_time, 359999999u);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(flow.sector_lap[static_cast<std::size_t>(s)], -1);
        for (auto t : flow.sector_times[static_cast<std::size_t>(s)]) EXPECT_EQ(t, 359999999u);
    }
    const EntryRecords e;
    EXPECT_EQ(e.best_lap, kNoTime);
    EXPECT_EQ(e.last_lap, kNoTime);
    EXPECT_EQ(e.best_clean, kNoTime);
    EXPECT_EQ(e.splits[3], kNoTime);
    EXPECT_EQ(e.top_speed.bits, 0u);
}

TEST(RaceClock, UnitsPerStepFollowTheStepRate) {
    // The PAL behaviour starts at 50 units a step. It is the step rate set below, not the program,
    // that brings 60.
    torv::sim::Behaviour b = torv::sim::own_behaviour(torv::sim::Program::pal);
    EXPECT_EQ(clock_units(b), 50u);
    EXPECT_EQ(clock_units_f(b).bits, 0x42480000u);
    b.steps_per_second = 50;
    EXPECT_EQ(clock_units(b), 60u);
    EXPECT_EQ(clock_units_f(b).bits, 0x42700000u);
    // A rate of 30 also gives 50 units. The units are not scaled to the rate; 50 steps a second is
    // the case set apart.
    b.steps_per_second = 30;
    EXPECT_EQ(clock_units(b), 50u);
    EXPECT_EQ(clock_ms(kClockStop), kNoTime);
    // With 50 steps of 60 units there are 3000 units in a second, three to the millisecond, so 5
    // units make one whole millisecond and the rest is dropped.
    EXPECT_EQ(clock_ms(5), 1u);
}

} // namespace
