// The mood of special car 1: entering moods and their delays, the finish, rival and slip
// moods, the level and sway, hits, the standstill counter and the springs it cuts, and the
// presented look; other cars pass through unchanged.

#include "engine/third_game_exact/driver_moods.h"

#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_physics/field_inputs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;

// Zeroing the raw bytes puts every mood byte, counter and rule override at 0, so each test sets
// only what it needs. The special value 1 is what lets the mood functions act at all.
Car mood_car(int steps_per_second = 60) {
    Car car;
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    car.emulation.steps_per_second = steps_per_second;
    car.p.special = 1;
    return car;
}

// Each timer is 10 plus its index, so an expected time names the mood it came from: 15 means mood
// 5. Moods 1 and 5 carry delay flags 1 and 2, the looks that the transition tests count on.
MoodTables tables() {
    MoodTables t;
    for (int i = 0; i < 16; ++i) t.mood_timers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 + i);
    t.mood_kinds[1] = 1;
    t.mood_kinds[2] = -1;
    t.mood_kinds[3] = 2;
    t.delay_flags[1] = 1;
    t.delay_flags[5] = 2;
    return t;
}

TEST(DriverMoods, FinishersEnterTheirMoodOnceNothingRuns) {
    const MoodTables t = tables();
    struct Row {
        int rank, time, delay, want;
    };
    // The rival level passed below is 5, which would put an unfinished car in mood 1. The last two
    // rows show that a finished car enters nothing while either its time or its delay runs.
    const Row rows[] = {{1, 0, 0, 2}, {3, 0, 0, 7}, {1, 5, 0, 0}, {1, 0, 3, 0}};
    for (const Row& r : rows) {
        Car car = mood_car();
        car.finished = 1;
        car.rank = static_cast<std::int8_t>(r.rank);
        // The view writes through to the car, so values set here reach mood_step, and a view taken
        // earlier shows what a step has changed.
        MoodBytes m = mood_bytes(car);
        m.mood_time = static_cast<std::uint8_t>(r.time);
        m.mood_delay = static_cast<std::int8_t>(r.delay);
        mood_step(car, t, 5, false);
        EXPECT_EQ(current_mood(car), r.want) << r.rank << " " << r.time << " " << r.delay;
    }
}

TEST(DriverMoods, RivalLevelFiveEntersTheRivalMood) {
    const MoodTables t = tables();
    for (int sps : {60, 50}) {
        Car car = mood_car(sps);
        mood_step(car, t, 5, false);
        EXPECT_EQ(current_mood(car), 1);
        EXPECT_EQ(mood_bytes(car).mood_changed, 1);
        EXPECT_EQ(mood_bytes(car).mood_time, (sps == 50 ? 100 : 120) - 1) << "entered, then counted down";
        EXPECT_EQ(mood_bytes(car).mood_delay, (sps == 50 ? 20 : 24) - 1) << "look 0 to 1: the short delay";
        mood_step(car, t, 5, false);
        EXPECT_EQ(mood_bytes(car).mood_changed, 0) << "a delay runs: not entered again";
        // Only the delay is cleared; the mood time is still running. Unlike the finish moods, the
        // rival mood therefore waits for the delay alone, and entering it again restarts the full
        // time.
        mood_bytes(car).mood_delay = 0;
        mood_step(car, t, 5, false);
        EXPECT_EQ(mood_bytes(car).mood_time, (sps == 50 ? 100 : 120) - 1) << "entered again";
    }
}

TEST(DriverMoods, OnlyFullSlipCounts) {
    const MoodTables t = tables();
    // Both signs of a full 1.0 enter mood 2, while 0.99 leaves the car in mood 0.
    for (float slip : {-1.0f, 1.0f, 0.99f}) {
        Car car = mood_car();
        car.slip_filter = from_host(slip);
        mood_bytes(car).mood_time = 7; // running: the neutral rule stays out
        mood_step(car, t, 0, false);
        EXPECT_EQ(current_mood(car), slip == 0.99f ? 0 : 2) << slip;
    }
}

TEST(DriverMoods, TheLevelClimbsFromTheSwaysZeroCrossing) {
    const MoodTables t = tables();
    for (int sps : {60, 50}) {
        const int limit = sps == 50 ? 25 : 30;
        Car car = mood_car(sps);
        MoodBytes m = mood_bytes(car);
        m.mood = 1;
        // High enough that the mood outlasts the whole test, about 37 steps at 60 per second.
        m.mood_time = 255;
        m.phase = 3;
        mood_step(car, t, 0, false);
        EXPECT_EQ(m.level, 0);
        EXPECT_EQ(m.phase, 4) << "the sway runs on to its zero crossing";
        m.phase = static_cast<std::uint8_t>(sps == 50 ? 20 : 24); // half the period: w = 0
        // The level gains one per step while the phase is held at the crossing. The five extra
        // steps show that it stops at half a second's worth of steps, 30 or 25.
        for (int i = 1; i <= limit + 5; ++i) {
            mood_step(car, t, 0, false);
            EXPECT_EQ(m.level, std::min(i, limit));
            EXPECT_EQ(m.phase, sps == 50 ? 20 : 24);
        }
        m.mood = 4; // decays back toward 0
        mood_step(car, t, 0, false);
        EXPECT_EQ(m.level, limit - 1);
    }
}

TEST(DriverMoods, SetMoodRulesAndTheTransitionDelay) {
    const MoodTables t = tables();
    Car car = mood_car();
    MoodBytes m = mood_bytes(car);
    // A time of -1 takes the table's timer, here 10 + 5 = 15. The car leaves look 0, hence the
    // delay of 24 although mood 5 has look 2.
    set_mood(car, t, 5, -1);
    EXPECT_EQ(current_mood(car), 5);
    EXPECT_EQ(m.mood_time, 15);
    EXPECT_EQ(m.mood_delay, 24);
    set_mood(car, t, 4, -1);
    EXPECT_EQ(current_mood(car), 5) << "a delay runs";
    // A time of 255 gets past the running delay. The mood byte then holds the new mood in its low
    // four bits and the one before in its high four, giving 0x54.
    set_mood(car, t, 4, 255);
    EXPECT_EQ(current_mood(car), 4);
    EXPECT_EQ(m.mood >> 4, 5);
    EXPECT_EQ(m.mood_delay, 36) << "from look 2: the long delay";
    // With the delay gone, the two refusals that follow can only come from the mood time.
    m.mood_delay = 0;
    set_mood(car, t, 6, 9);
    EXPECT_EQ(current_mood(car), 4) << "a held mood stays";
    m.mood_time = 3;
    set_mood(car, t, 6, 0);
    EXPECT_EQ(current_mood(car), 4) << "time 0 enters only when no mood runs";
    Car plain = mood_car();
    plain.p.special = 0;
    // The byte comparison at the end catches any change, even one tick of a counter. The calls in
    // between are ones that would alter a special car.
    const Car before = plain;
    set_mood(plain, t, 5, 255);
    mood_step(plain, t, 5, true);
    hit_mood(plain, t, 2, 0);
    stop_count_step(plain);
    EXPECT_EQ(std::memcmp(&before, &plain, sizeof plain), 0);
}

TEST(DriverMoods, HitsByKindAndCode) {
    const MoodTables t = tables();
    struct Row {
        int kind, code, mood, time;
    };
    // Kind 2 gives mood 5 and kind 0 mood 9, kind 3 enters nothing, and kind 1 picks the mood by
    // code. Codes 9, 12 and 15 replace the table's timer with 210 steps, 3.5 seconds at 60 per
    // second; the other hits keep 10 plus the mood.
    const Row rows[] = {{2, 0, 5, 15}, {1, 1, 5, 15}, {1, 5, 8, 18}, {1, -3, 4, 14}, {1, 7, 4, 14}, {1, 9, 5, 210},
                        {1, 15, 4, 210}, {1, 12, 8, 210}, {0, 0, 9, 19}, {3, 0, 0, 0}};
    for (const Row& r : rows) {
        Car car = mood_car();
        car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::collision_report)] = 3;
        hit_mood(car, t, r.kind, r.code);
        EXPECT_EQ(current_mood(car), r.mood) << r.kind << " " << r.code;
        EXPECT_EQ(mood_bytes(car).mood_time, r.time) << r.kind << " " << r.code;
        Car early = mood_car();
        hit_mood(early, t, r.kind, r.code);
        EXPECT_EQ(current_mood(early), 0) << "before release 3 of the collision report";
    }
}

TEST(DriverMoods, StandstillCountAndTheSprings) {
    for (int sps : {60, 50}) {
        const int top = sps == 50 ? 29 : 34;
        Car car = mood_car(sps);
        car.handbrake = from_host(1.0f);
        car.speed = F{0x3E8E38E4u};
        // Forty calls exceed both tops, so the count must stop at 34 or 29 and not run on.
        for (int i = 0; i < 40; ++i) stop_count_step(car);
        EXPECT_EQ(stop_count(car), top);
        EXPECT_TRUE(sitting(car));
        // Only the speed changes; the handbrake stays on. The count falls by one per step instead
        // of being reset, yet the car stops sitting at once.
        car.speed = from_host(1.0f);
        stop_count_step(car);
        EXPECT_EQ(stop_count(car), top - 1);
        EXPECT_FALSE(sitting(car));
    }
    Car car = mood_car();
    car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::special1_springs)] = 3;
    car.index = 5;
    const F v = from_host(-3.0f);
    EXPECT_EQ(pod_spring(car, 2, v).bits, v.bits) << "count 0";
    mood_bytes(car).stop_count = 1;
    // The bits are compared because -0.0 equals 0.0 as a float, which would hide a lost sign.
    EXPECT_EQ(pod_spring(car, 2, v).bits, 0x80000000u) << "threshold 0: cut, sign kept";
    EXPECT_EQ(pod_spring(car, 1, v).bits, v.bits) << "wheel 1: threshold 7";
    // The count must exceed the threshold: 7 still leaves wheel 1 its spring, 8 cuts it.
    mood_bytes(car).stop_count = 7;
    EXPECT_EQ(pod_spring(car, 1, v).bits, v.bits);
    mood_bytes(car).stop_count = 8;
    EXPECT_EQ(pod_spring(car, 1, v).bits, 0x80000000u);
}

TEST(DriverMoods, LookOfTheMoodCar) {
    const MoodTables t = tables();
    Car car = mood_car();
    MoodBytes m = mood_bytes(car);
    // Mood 1 now, mood 5 before, so the look of 2 comes from the delay flag of mood 5.
    m.mood = 0x51;
    // Above the short delay of 24 and halfway to the long one of 36, where the fade is 0.5.
    m.mood_delay = 30;
    m.level = 30;
    // A quarter of the 48-step period, where the sway peaks at 1.
    m.phase = 12;
    m.mood_changed = 1;
    const SpecialLook l = special_look(car, t);
    EXPECT_EQ(l.look, 2) << "the previous mood's look while the delay is long";
    EXPECT_FLOAT_EQ(l.fade, 0.5f);
    EXPECT_FLOAT_EQ(l.tilt, 0.0f);
    EXPECT_FLOAT_EQ(l.sway, 1.0f);
    EXPECT_EQ(l.mood, 1);
    EXPECT_EQ(l.changed, 1);
    Car plain = mood_car();
    plain.p.special = 0;
    // A car without moods shows a tilt of 0.5, against 0 for the special car at full level in mood
    // 1.
    EXPECT_FLOAT_EQ(special_look(plain, t).tilt, 0.5f);
}

} // namespace
