/*
 * Checks the small rules around a race's field: the figure that orders the grid, the places made
 * from those figures, the comparison that ranks two cars, and the start settings read from an
 * event's raw record. These are plain functions, so the tests run tables of inputs through them
 * without a race. The remaining tests pin down the defaults of the records a race begins with and
 * show that an implementation can be owned through the RaceField interface.
 */
#include "engine/third_game_race/race_field.h"

#include "engine/third_game_data/car_database.h"
#include "tests/support/race_field_double.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using torv::race::CarLaps;
using torv::race::EventStart;
using torv::race::RaceField;
namespace sim = torv::sim;

using FieldDouble = kelv::test::RaceFieldDouble;

TEST(RaceField, ADoubleOfEveryOperationIsDestroyedThroughTheInterface) {
    // Compiles only while the double implements every pure operation of the interface. The pointer
    // is to the base, so reset() below needs a virtual destructor to destroy the double properly.
    std::unique_ptr<RaceField> field = std::make_unique<FieldDouble>();
    EXPECT_EQ(field->tick_hz(), 60.0);
    field.reset();
}

TEST(RaceField, GridFigures) {
    // The largest value stands in when power is zero or negative, so such a car sorts behind the
    // others and nothing is divided by zero.
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    struct Case {
        int weight, power;
        std::int32_t figure;
    };
    // The figure is weight over power in whole numbers, cut toward zero: 1000 / 300 gives 3, -1000
    // / 300 gives -3 and 1299 / 1300 gives 0.
    for (const Case& c : {Case{1200, 0, kNone}, Case{1000, -5, kNone}, Case{1000, 300, 3}, Case{-1000, 300, -3},
                          Case{1299, 1300, 0}, Case{1000, 1, 1000}}) {
        EXPECT_EQ(torv::race::vx_grid_figure(c.weight, c.power), c.figure) << c.weight << " / " << c.power;
    }
}

TEST(RaceField, GridPlacesGoByFigureAndEqualFiguresByListOrder) {
    struct Case {
        std::vector<std::int32_t> figures;
        std::vector<int> places;
    };
    // The result is indexed by car, not by place. For 5, 3, 5, 1 the last car has the lowest
    // figure and gets place 0, the 3 gets 1, and the two fives get 2 and 3 in list order. In the
    // last case, comparing by subtraction would overflow, since the maximum minus -3 does not fit.
    const std::vector<Case> cases = {
        {{5, 3, 5, 1}, {2, 1, 3, 0}},
        {{7, 7, 7}, {0, 1, 2}},
        {{}, {}},
        {{9}, {0}},
        {{4, 4, 2, 2, 9}, {2, 3, 0, 1, 4}},
        {{std::numeric_limits<std::int32_t>::max(), -3, 0}, {2, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(torv::race::vx_grid_places(c.figures), c.places);
}

RaceField::Standing standing(int laps, bool finished, double time, double distance) {
    RaceField::Standing s;
    s.laps = laps;
    s.finished = finished;
    s.finish_time = time;
    s.distance = distance;
    return s;
}

TEST(RaceField, RanksAhead) {
    using torv::race::ranks_ahead;
    struct Case {
        RaceField::Standing first, second;
        bool ahead;
    };
    // The keys count in this order: laps, finished or not, earlier finish time, then distance. A
    // later key decides only when the ones before it are equal.
    const std::vector<Case> cases = {
        {standing(3, false, 0, 10), standing(2, true, 50, 900), true},   // more laps beat a finish
        {standing(2, true, 80, 0), standing(2, false, 0, 10), false},    // only the first finished
        {standing(2, false, 0, 10), standing(2, true, 80, 0), true},     // swapped
        {standing(2, true, 80.5, 0), standing(2, true, 80.25, 0), false}, // both finished
        {standing(2, true, 80.25, 0), standing(2, true, 80.5, 0), true},
        {standing(1, false, 0, 300), standing(1, false, 0, 200), true},  // by distance
        {standing(1, false, 0, 200), standing(1, false, 0, 200), false}, // equal keys
    };
    // Equal keys must give false, as a comparison handed to std::sort has to be strict.
    for (const Case& c : cases) EXPECT_EQ(ranks_ahead(c.first, c.second), c.ahead);
}

torv::data::Event event_of(std::size_t size) {
    torv::data::Event e;
    e.laps = 5;
    e.field_size = 6;
    // The filler is not zero, so a field read from the wrong byte, or from a record that should be
    // ignored, shows up in the result.
    e.record.assign(size, 0xAB);
    return e;
}

void expect_start(const EventStart& s, int type, int laps, int size, float speed, double limit, float offset,
                  double countdown) {
    EXPECT_EQ(s.start_type, type);
    EXPECT_EQ(s.laps, laps);
    EXPECT_EQ(s.field_size, size);
    EXPECT_EQ(s.speed, speed);
    EXPECT_EQ(s.time_limit, limit);
    EXPECT_EQ(s.offset, offset);
    EXPECT_EQ(s.countdown, countdown);
}

TEST(RaceField, EventStartOfAShortRecordIsTheDefaults) {
    // 499 is the longest record still refused. Laps and field size survive because they come from
    // the event's own members, not from the record's bytes.
    for (std::size_t size : {0u, 1u, 499u}) {
        SCOPED_TRACE(size);
        expect_start(torv::race::event_start(event_of(size)), 2, 5, 6, 0, 0, 0, 10.0);
    }
}

TEST(RaceField, EventStartReadsTheRecordsStartBytes) {
    torv::data::Event e = event_of(500);
    // Byte 408 is the speed and byte 484 the limit in minutes, so 3 becomes 180 seconds. Bytes 486
    // and 487 form the little-endian word 0xFF9C, which is -100 signed and comes out negated as
    // 100. Start type 1 has a fixed countdown of 4, whatever byte 498 holds.
    e.record[408] = 120;
    e.record[484] = 3;
    e.record[486] = 0x9C;
    e.record[487] = 0xFF;
    e.record[499] = 1;
    expect_start(torv::race::event_start(e), 1, 5, 6, 120.0f, 180.0, 100.0f, 4.0);

    struct Case {
        std::uint8_t type, seconds;
        double countdown;
    };
    // Only type 0 takes its countdown from byte 498. Type 2 is fixed at 10, and the unknown types
    // 5 and 255 get 0 but are still reported unchanged.
    for (const Case& c : {Case{0, 7, 7.0}, Case{5, 7, 0.0}, Case{2, 7, 10.0}, Case{255, 9, 0.0}}) {
        torv::data::Event k = event_of(700);
        k.record[498] = c.seconds;
        k.record[499] = c.type;
        const EventStart s = torv::race::event_start(k);
        EXPECT_EQ(s.start_type, c.type);
        EXPECT_EQ(s.countdown, c.countdown);
        EXPECT_EQ(s.offset, static_cast<float>(0x5455)); // -(0xABAB as a signed 16-bit value)
    }
}

TEST(RaceField, TheEmptyLapRecord) {
    const CarLaps laps;
    EXPECT_EQ(laps.completed, 0);
    EXPECT_FALSE(laps.started);
    EXPECT_FALSE(laps.lap_flag);
    EXPECT_EQ(laps.lap_time, 0);
    // These times begin at -1, not 0, so a missing lap cannot be taken for a lap of no time.
    EXPECT_EQ(laps.spare, -1);
    EXPECT_EQ(laps.best_lap, -1);
    EXPECT_EQ(laps.distance, 0);
    EXPECT_EQ(laps.record_best, -1);
    EXPECT_EQ(laps.record_time, 0);
    EXPECT_FALSE(laps.finished);
}

TEST(RaceField, AHumansDefaultsHandTheStartEntryItsFlags) {
    const torv::race::ExactHuman human;
    EXPECT_EQ(human.entry_flag_a, 1);
    EXPECT_EQ(human.entry_flag_b, 1);
    EXPECT_EQ(human.wheel_type, 0);
    EXPECT_EQ(human.pad_option, 0);
    EXPECT_EQ(human.car.tire_index, -1);
    const torv::race::FieldConfig config;
    for (std::uint32_t t : config.reference_times) EXPECT_EQ(t, 359999999u);
    // A negative default cannot be confused with a real number of laps.
    EXPECT_LT(config.laps, 0);
}

} // namespace
