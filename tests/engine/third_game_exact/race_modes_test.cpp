// Race modes, the race configuration from an event record, the battles' catch-up and tyre
// wear answers, course-out rules and the stop zone.

#include "engine/third_game_exact/race_modes.h"

#include "engine/course/ai_course.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::sim::Program;

// Returns the message, or an empty string if the call came through. Unlike a catch of
// std::exception, this lets any other exception type escape and fail the test.
std::string runtime_error_of(const auto& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// An event record whose byte i is (i * 13 + 5) & 255, so that a byte taken from the wrong place shows.
std::vector<std::uint8_t> event_record(std::size_t size) {
    std::vector<std::uint8_t> e(size);
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats. Two event
    // bytes can share a value only when their places differ by a multiple of 256.
    for (std::size_t i = 0; i < size; ++i) e[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return e;
}
// The same formula as event_record(), so an expected byte can be had without building a record.
// The two have to change together.
std::uint8_t e_at(std::size_t i) { return static_cast<std::uint8_t>(i * 13 + 5); }

TEST(ConductorName, NamesEachModeAndQuestionsTheRest) {
    const char* names[] = {"single player", "time trial",   "licence",       "free run",          "battle (split screen)",
                           "battle (i.LINK)", "machine test", "free practice", "licence (pace car)"};
    // The index in the list is the mode's number, so the order of the names has to follow
    // Conductor.
    for (int m = 0; m < 9; ++m) EXPECT_STREQ(conductor_name(static_cast<Conductor>(m)), names[m]);
    EXPECT_STREQ(conductor_name(static_cast<Conductor>(9)), "?");
    EXPECT_STREQ(conductor_name(static_cast<Conductor>(255)), "?");
}

TEST(RaceConfig, TakesTheEventBytesByTheTable) {
    const RaceConfig c = race_config(event_record(488));
    // {config byte, event byte}; -1 for a byte that stays 0.
    const std::pair<int, int> map[] = {{0, 408}, {1, 409}, {2, 410}, {3, -1},  {4, 412},  {11, 419}, {12, 420},
                                       {27, 435}, {28, -1}, {32, 436}, {33, -1}, {34, 438}, {35, -1},  {36, 439},
                                       {37, 440}, {38, 441}, {39, -1}, {40, 444}, {41, 442}, {42, 443}, {43, -1},
                                       {44, 445}, {45, 446}, {46, 447}, {47, 448}, {48, 449}, {50, -1}, {51, 450},
                                       {52, 451}, {53, -1}, {56, 484}, {57, -1}, {58, 486}, {59, 487}, {63, -1}};
    // The copy is not one straight run: config byte 40 comes from event byte 444 while 41 and 42
    // come from 442 and 443. Config byte 0 should be 408 x 13 + 5 cut to a byte, which is 189.
    for (const auto& [cb, eb] : map)
        EXPECT_EQ(c[static_cast<std::size_t>(cb)], eb < 0 ? 0 : e_at(static_cast<std::size_t>(eb))) << "byte " << cb;
    EXPECT_EQ(c[49], 4); // byte 44 is non-zero
}

TEST(RaceConfig, FourHundredFiftyTwoBytesAreEnoughAndReadZerosPastTheEnd) {
    // Event byte 451, which goes to config byte 52, is the last one that must be there, hence 452
    // bytes. The sources of config bytes 56, 58 and 59 lie at 484 and beyond and may be absent.
    const RaceConfig c = race_config(event_record(452));
    EXPECT_EQ(c[52], e_at(451));
    EXPECT_EQ(c[56], 0);
    EXPECT_EQ(c[58], 0);
    EXPECT_EQ(c[59], 0);
    EXPECT_EQ(runtime_error_of([] { race_config(event_record(451)); }), "event record: too short for the race configuration");
    EXPECT_EQ(runtime_error_of([] { race_config({}); }), "event record: too short for the race configuration");
}

TEST(RaceConfig, AZeroThirdLimitKeepsTheFirstLimitAtZero) {
    auto e = event_record(452);
    // Event byte 445 is the source of config byte 44. When it is zero, byte 49 stays 0 instead of
    // becoming 4.
    e[445] = 0;
    const RaceConfig c = race_config(e);
    EXPECT_EQ(c[44], 0);
    EXPECT_EQ(c[49], 0);
    EXPECT_EQ(c[50], 0);
}

TEST(RaceCourseCategory, ByteEightOfARecordLongerThanEight) {
    // Nine bytes is the shortest record that holds byte 8; with eight the call throws.
    const std::vector<std::uint8_t> course = {0, 0, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(race_course_category(course), 2);
    EXPECT_EQ(runtime_error_of([&] { race_course_category(std::span(course).first(8)); }), "course record: too short");
}

TEST(DriverOverrides, AreBytesTwelveToTwentySeven) {
    const RaceConfig c = race_config(event_record(452));
    const auto d = driver_overrides(c);
    // Config bytes 12 to 27 come from event bytes 420 to 435, which gives the offset used here.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(d[i], e_at(420 + i));
    RaceConfig cleared = c;
    // Clears the slow-down group 36 to 38 and the speed-up group 40 to 42. The strength in byte 32
    // and the mode in byte 34 stay as they were.
    clear_rubber_band(cleared);
    for (std::size_t i = 0; i < 64; ++i) {
        const bool band = i == 36 || i == 37 || i == 38 || i == 40 || i == 41 || i == 42;
        EXPECT_EQ(cleared[i], band ? 0 : c[i]) << i;
    }
}

TEST(RubberBandAnswer, BattlesTakeTheSettingByRelease) {
    struct Case {
        int mode, setting;
        Program release;
        bool answer;
        int b34, b40, b41, b42;
    };
    // Setting 1 gives 15, 20, 100 under ntsc_u but 20, 10, 20 under ntsc_j. Setting 3 is on under
    // ntsc_j and off under pal. Off writes 255 into byte 34 and zeros into bytes 40 to 42.
    const Case cases[] = {
        {4, 1, Program::ntsc_u, true, 0, 15, 20, 100},
        {5, 1, Program::ntsc_j, true, 0, 20, 10, 20},
        {4, 2, Program::pal, true, 0, 20, 10, 20},
        {5, 3, Program::ntsc_j, true, 0, 20, 10, 20},
        {4, 0, Program::ntsc_u, false, 255, 0, 0, 0},
        {4, 3, Program::pal, false, 255, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RaceConfig config{};
        // Filled with 9, a value none of the cases expects to be written, so a byte that was left
        // alone can be told from one that was set.
        config.fill(9);
        EXPECT_EQ(rubber_band_answer(static_cast<Conductor>(c.mode), config, c.setting, c.release), c.answer);
        EXPECT_EQ(config[34], c.b34);
        EXPECT_EQ(config[40], c.b40);
        EXPECT_EQ(config[41], c.b41);
        EXPECT_EQ(config[42], c.b42);
        EXPECT_EQ(config[36], 9); // the slow-down group is never touched
    }
    // Outside the battles the setting of 1 is ignored and no config byte changes; modes 0 and 8
    // answer true.
    for (int m : {0, 1, 2, 3, 6, 7, 8}) {
        RaceConfig config{};
        config.fill(9);
        EXPECT_EQ(rubber_band_answer(static_cast<Conductor>(m), config, 1, Program::ntsc_u), m == 0 || m == 8) << m;
        for (auto b : config) EXPECT_EQ(b, 9);
    }
}

TEST(WearAnswer, BattlesTakeTheListsInReverseOfTheCatchUp) {
    // The nine bytes go to config bytes 44 to 52. The lists differ at places 0, 5 and 7, where the
    // second has twice the value of the first: 42 for 21, 8 for 4 and 30 for 15.
    const std::vector<std::uint8_t> first = {21, 30, 9, 2, 6, 4, 0, 15, 5};
    const std::vector<std::uint8_t> second = {42, 30, 9, 2, 6, 8, 0, 30, 5};
    struct Case {
        int setting;
        Program release;
        bool answer;
        const std::vector<std::uint8_t>* list;
    };
    // Under release 2 a setting of 3 names no list: the bytes clear, yet the answer is e != 0.
    const Case cases[] = {{1, Program::ntsc_j, true, &second}, {1, Program::ntsc_u, true, &first},
                          {2, Program::ntsc_j, true, &first},  {3, Program::pal, true, &first},
                          {0, Program::ntsc_u, false, nullptr}, {3, Program::ntsc_j, true, nullptr}};
    for (const auto& c : cases) {
        RaceConfig config{};
        config.fill(7);
        EXPECT_EQ(wear_answer(Conductor::battle_split, config, 0, c.setting, c.release), c.answer);
        for (std::size_t i = 0; i < 9; ++i) {
            // With no list the bytes are cleared except config byte 50, which keeps its 7. With a
            // list, byte 50 is written like the others and becomes 0.
            const std::uint8_t want = c.list ? (*c.list)[i] : (i == 6 ? 7 : 0);
            EXPECT_EQ(config[44 + i], want) << "byte " << 44 + i << " setting " << c.setting;
        }
    }
    RaceConfig dirt{};
    dirt.fill(7);
    // On dirt, category 2, a battle answers false whatever the setting and leaves the config
    // alone.
    EXPECT_FALSE(wear_answer(Conductor::battle_link, dirt, 2, 1, Program::ntsc_u));
    for (auto b : dirt) EXPECT_EQ(b, 7);
    RaceConfig single{};
    // Here the config is all zeros and the setting is 0, so the single player answer rests on
    // neither.
    EXPECT_TRUE(wear_answer(Conductor::single_player, single, 1, 0, Program::ntsc_u));
    EXPECT_FALSE(wear_answer(Conductor::free_practice, single, 2, 0, Program::ntsc_u));
    EXPECT_FALSE(wear_answer(Conductor::time_trial, single, 0, 1, Program::ntsc_u));
}

TEST(RubberBandParams, OffIsUnitStrengthAndOnScalesTheBytes) {
    RaceConfig c{};
    // Off does not mean a strength of zero: the strength is exactly 1.0 and the slow-down factor
    // is 0.
    const RubberBand off = rubber_band_params(c, false);
    EXPECT_EQ(off.strength.bits, 0x3F800000u);
    EXPECT_EQ(off.slow_factor.bits, 0u);
    // Bytes 36 and 32 are hundredths, 38 and 42 are tens, and 37 and 41 are taken as they are.
    c[36] = 50;  // 0.5
    c[37] = 3;
    c[38] = 4;   // 40
    c[41] = 20;
    c[42] = 100; // 1000
    const RubberBand on = rubber_band_params(c, true);
    // The comparison is on bits because the console product is cut off, not rounded: 50 x 0.01
    // ends one unit below 0.5, where a host multiply would give 0.5.
    EXPECT_EQ(on.slow_factor.bits, 0x3EFFFFFFu); // 50 x 0.01 truncated
    EXPECT_EQ(on.slow_from.bits, 0x40400000u);
    EXPECT_EQ(on.slow_full.bits, 0x42200000u);
    EXPECT_EQ(on.speed_factor.bits, 0u);
    EXPECT_EQ(on.speed_from.bits, 0x41A00000u);
    EXPECT_EQ(on.speed_full.bits, 0x447A0000u);
    // The same cut gives one unit below 1.0, so full strength while on does not have the same bits
    // as the strength while off.
    EXPECT_EQ(on.strength.bits, 0x3F7FFFFFu); // a zero byte 32 counts as 100
}

TEST(ModeRules, PitsCatchUpAndCourseOutByMode) {
    RaceConfig c{};
    // Byte 34 is what rubber_band_mode hands back in modes 0, 4, 5 and 8; the others answer -1
    // whatever it holds.
    c[34] = 2;
    // mode: pits, rubber band mode, cap, pit mode (release 0 / 3), course-out on, pit and ground reactions (release 0)
    struct Case {
        int mode;
        bool pits;
        int band;
        bool cap;
        int pit0, pit3;
        int on, pit_reaction, ground0, ground3;
    };
    // Modes 2 and 8 are the ones that change with the release: their pit mode goes from 3 to 0 and
    // their ground reaction from 1 to 0. The time trial keeps both. The cap belongs to mode 5
    // alone.
    const Case cases[] = {
        {0, true, 2, false, 0, 0, 0, 0, 0, 0},  {1, false, -1, false, 3, 3, 1, 1, 1, 1},
        {2, false, -1, false, 3, 0, 1, 1, 1, 0}, {3, false, -1, false, 0, 0, 1, 0, 0, 0},
        {4, true, 2, false, 0, 0, 0, 0, 0, 0},  {5, true, 2, true, 0, 0, 0, 0, 0, 0},
        {6, true, -1, false, 0, 0, 1, 0, 0, 0}, {7, true, -1, false, 0, 0, 0, 0, 0, 0},
        {8, false, 2, false, 3, 0, 1, 1, 1, 0},
    };
    for (const auto& k : cases) {
        const auto m = static_cast<Conductor>(k.mode);
        EXPECT_EQ(has_pits(m), k.pits) << k.mode;
        EXPECT_EQ(rubber_band_mode(m, c), k.band) << k.mode;
        EXPECT_EQ(rubber_band_cap(m), k.cap) << k.mode;
        EXPECT_EQ(pit_mode(m, 0, Program::ntsc_u), k.pit0) << k.mode;
        EXPECT_EQ(pit_mode(m, 0, Program::ombrel_first), k.pit3) << k.mode;
        const CourseOut r0 = course_out_rule(m, 0, Program::ntsc_j);
        const CourseOut r3 = course_out_rule(m, 0, Program::ombrel_first);
        EXPECT_EQ(r0.on, k.on) << k.mode;
        EXPECT_EQ(r0.pit_reaction, k.pit_reaction) << k.mode;
        EXPECT_EQ(r0.ground_reaction, k.ground0) << k.mode;
        EXPECT_EQ(r3.ground_reaction, k.ground3) << k.mode;
    }
    // On dirt the time trial has no pit mode and no ground reaction, nor has the licence.
    EXPECT_EQ(pit_mode(Conductor::time_trial, 2, Program::ntsc_u), 0);
    EXPECT_EQ(course_out_rule(Conductor::time_trial, 2, Program::ntsc_u).ground_reaction, 0);
    EXPECT_EQ(course_out_rule(Conductor::licence, 2, Program::ntsc_u).ground_reaction, 0);
}

TEST(HitCourseOut, MarksOnlyThePlayerInTheTimedSoloModes) {
    const auto hit = [](int mode, int kind, std::uint32_t strength, std::uint8_t index = 0, std::uint8_t finished = 0) {
        Car car{};
        car.index = index;
        car.finished = finished;
        car.p.inv_mass = F{0x3A83126Fu}; // 0.001
        // A bit is already set, so a mark shows as 0x11. Plain assignment in place of setting bit
        // 0 would lose the 0x10.
        car.course_out = 0x10;
        hit_course_out(car, static_cast<Conductor>(mode), kind, F{strength});
        return car.course_out;
    };
    // Kind 2 marks with no strength at all. Kind 0 marks once strength times inverse mass passes
    // 10, and kind 1 does not mark even at 2^31. The last two calls show that another car's index
    // or a finished car stops the mark.
    EXPECT_EQ(hit(1, 2, 0), 0x11);
    EXPECT_EQ(hit(2, 0, 0x461C4800u), 0x11); // 10002 x 0.001 passes 10
    EXPECT_EQ(hit(8, 0, 0x461C4000u), 0x10); // 10000 x 0.001 does not
    EXPECT_EQ(hit(1, 1, 0x4F000000u), 0x10);
    EXPECT_EQ(hit(3, 2, 0), 0x10);           // free run never marks
    EXPECT_EQ(hit(3, 0, 0x4F000000u), 0x10);
    EXPECT_EQ(hit(0, 2, 0), 0x10);
    EXPECT_EQ(hit(1, 2, 0, 1), 0x10);
    EXPECT_EQ(hit(1, 2, 0, 0, 1), 0x10);
}

TEST(StopZone, WrapsTheStartIntoTheLapAndRefusesAZonePastItsEnd) {
    const torv::sim::Behaviour late = torv::sim::own_behaviour(Program::ombrel_first);
    const F lap{0x453B8000u}; // 3000
    struct Case {
        torv::sim::Behaviour behaviour;
        std::uint8_t finish;
        std::int32_t start;
        std::uint32_t length;
        F lap;
        bool active;
        std::uint32_t start_bits;
    };
    // A zone needs the finish value 5, a non-zero start and length, a positive lap and a release
    // that has the rule. The start is brought into the lap by whole laps, -100 + 3000 = 2900 and
    // 6100 - 6000 = 100, and start plus length may reach the lap's end but not pass it. In the
    // last two cases a step of 1.0 is lost against a start near 2^31, so the wrapping has to give
    // up instead of going on for ever.
    const Case cases[] = {
        {late, 5, -100, 50, lap, true, 0x45354000u},   // 2900
        {late, 5, 6100, 50, lap, true, 0x42C80000u},   // 100
        {late, 5, -100, 150, lap, false, 0},           // 2900 + 150 passes 3000
        {late, 5, 2900, 100, lap, true, 0x45354000u},  // ends on the lap's end
        {late, 4, 100, 50, lap, false, 0},
        {late, 5, 0, 50, lap, false, 0},
        {late, 5, 100, 0, lap, false, 0},
        {torv::sim::own_behaviour(Program::ntsc_j), 5, 100, 50, lap, false, 0},
        {late, 5, -100, 50, F{}, false, 0},            // no lap length
        {late, 5, -100, 50, F{0xC53B8000u}, false, 0}, // a negative lap
        {late, 5, 0x7FFFFFFF, 1, F{0x3F800000u}, false, 0}, // a lap too small to move the start
        {late, 5, -0x7FFFFFFF, 1, F{0x3F800000u}, false, 0},
    };
    for (const auto& c : cases) {
        const StopZone z = stop_zone_setup(c.behaviour, c.finish, c.start, c.length, c.lap, 6);
        EXPECT_EQ(z.active, c.active ? 1 : 0) << c.start << " " << c.length;
        // The car count is stored whether or not the zone is accepted.
        EXPECT_EQ(z.cars, 6);
        if (c.active) {
            EXPECT_EQ(z.start.bits, c.start_bits);
            EXPECT_EQ(z.length.bits, torv::ee::from_int(static_cast<std::int32_t>(c.length)).bits);
        } else {
            // A refused zone has to be the default one apart from the car count, with no half-set
            // start or length left in it.
            EXPECT_EQ(z, StopZone{.cars = 6});
        }
    }
    torv::sim::Behaviour overridden = torv::sim::own_behaviour(Program::ntsc_u);
    // The rule is set to release 3 on a program that has no stop zone of its own, which shows that
    // the rule decides and not the program.
    overridden.overrides[static_cast<std::size_t>(torv::sim::Rule::stop_zone)] = 3;
    EXPECT_EQ(stop_zone_setup(overridden, 5, 10, 5, lap, 1).active, 1);
}

TEST(StopZone, TheProgramFormReadsTable24) {
    const torv::sim::Behaviour late = torv::sim::own_behaviour(Program::ombrel_third_asia);
    ProgramData pd = ProgramData::synthetic(Program::ombrel_third_asia);
    // The synthetic table as it stands gives no zone, so the active one below comes from the bytes
    // written next.
    EXPECT_EQ(stop_zone_setup(pd, late, 5, F{0x453B8000u}, 4), StopZone{.cars = 4});
    // The start is a signed little-endian 16-bit value, 0x9C 0xFF being 0xFF9C or -100, and it
    // wraps to 2900 in the lap of 3000. The length follows at byte 2.
    pd.tables[static_cast<std::size_t>(ProgramData::Table::stop_zone_switches)].bytes = {0x9C, 0xFF, 50, 0, 0, 0}; // -100, 50
    const StopZone z = stop_zone_setup(pd, late, 5, F{0x453B8000u}, 4);
    EXPECT_EQ(z.active, 1);
    EXPECT_EQ(z.start.bits, 0x45354000u);
    EXPECT_EQ(z.length.bits, 0x42480000u);
}

} // namespace

namespace {

TEST(CourseOutRule, OverAnAiCourseTakesItsLengthAsTheCourseWord) {
    torv::sim::exact::AiCourse ai;
    ai.course_length = F{0x44FA0000u}; // 2000
    for (int m = 0; m < 9; ++m) {
        const auto mode = static_cast<Conductor>(m);
        const CourseOut plain = course_out_rule(mode, 0, Program::ntsc_u);
        CourseOut with = course_out_rule(mode, 0, ai, Program::ntsc_u);
        // course_word holds the bits of the length as a float, not the number 2000 as an integer.
        EXPECT_EQ(with.course_word, 0x44FA0000u) << m;
        EXPECT_EQ(with.has_pit_stretch, 0) << m; // no pit points
        // With the one expected difference evened out, comparing the whole struct shows that
        // nothing else depends on the AI course when it has no pit points.
        with.course_word = plain.course_word;
        EXPECT_EQ(with, plain) << m;
    }
}

// An AI course whose pit points (AI line 4) are n points 100 m apart from 1,000 m, each
// with its own heading; the pit lane (line 3) holds one point.
torv::sim::exact::AiCourse pit_course(int n) {
    torv::sim::exact::AiCourse ai;
    ai.course_length = F{0x44FA0000u}; // 2000
    ai.lines[3].resize(1);
    for (int k = 0; k < n; ++k) {
        torv::sim::exact::AiPoint p;
        p.distance = torv::ee::from_int(1000 + 100 * k);
        // The headings are 1.0 and the floats just above it, one unit apart, so every point can be
        // told from its neighbours by its bits.
        p.heading = F{0x3F800000u + static_cast<std::uint32_t>(k)};
        ai.lines[4].push_back(p);
    }
    return ai;
}

TEST(CourseOutRule, MoreThanFivePitPointsGiveThePitStretchFromTheSecondToTheLastButOne) {
    for (int n = 0; n <= 9; ++n) {
        const auto ai = pit_course(n);
        const CourseOut r = course_out_rule(Conductor::time_trial, 0, ai, Program::ntsc_u);
        EXPECT_EQ(r.pit_reaction, 1) << n;
        // Five points are still too few. The stretch then stays off and both its ends are zero,
        // while the pit reaction does not depend on the count.
        if (n <= 5) {
            EXPECT_EQ(r.has_pit_stretch, 0) << n;
            EXPECT_EQ(r.pit_from.bits, 0u) << n;
            EXPECT_EQ(r.pit_to.bits, 0u) << n;
            continue;
        }
        EXPECT_EQ(r.has_pit_stretch, 1) << n;
        // The stretch runs from point 1 to point n - 2. Six points, the smallest count that has
        // one, give 1100 to 1400.
        EXPECT_EQ(r.pit_from.bits, torv::ee::from_int(1100).bits) << n;
        EXPECT_EQ(r.pit_to.bits, torv::ee::from_int(1000 + 100 * (n - 2)).bits) << n;
    }
}

TEST(PitBoxHeading, IsThePitPointsHeadingAndZeroForABoxTheLineDoesNotHold) {
    const auto ai = pit_course(7);
    for (int box = 0; box < 7; ++box) EXPECT_EQ(pit_box_heading(ai, box).bits, 0x3F800000u + static_cast<std::uint32_t>(box)) << box;
    // -1 and 7 are the nearest numbers outside the line, and -128 and 127 are the ends of a signed
    // byte. Each gives zero instead of reading past the points.
    for (const int box : {-1, -128, 7, 8, 127}) EXPECT_EQ(pit_box_heading(ai, box).bits, 0u) << box;
    // With an empty line even box 0 is outside.
    EXPECT_EQ(pit_box_heading(pit_course(0), 0).bits, 0u);
}

} // namespace
