// The exact field's answers over a race made directly: lap records, race time, standings and
// positions, the second player's answers with one and two local players, the guarded
// opponent reads, remote cars with their poses, finishes, ghosts and contacts, and the
// impulses the online layer applies. Expected values are worked out by hand from the rules;
// distance_reference.py works the lap distance out on its own.

#include "engine/third_game_race/exact_adapters.h"
#include "engine/third_game_race/exact_field.h"

#include "tests/support/exact_step_field.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelv::test::FieldOverRace;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::race::CarLaps;
using torv::race::ExactField;
using torv::race::RaceField;
using torv::sim::exact::Car;
using torv::sim::exact::Conductor;
using torv::sim::exact::kNoTime;

// Non-finite arguments for the impulse tests: one bad component must make the whole push be
// refused.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What a lap record must hold when the code asked for names no car. A missing time reads -1 in the
// best laps and in `spare`, while the running lap time, the distance and the record's total read
// 0, so a caller can tell "no best lap" from a lap of zero length.
void expect_empty(const CarLaps& l, const std::string& what) {
    EXPECT_EQ(l.completed, 0) << what;
    EXPECT_FALSE(l.started) << what;
    EXPECT_FALSE(l.lap_flag) << what;
    EXPECT_EQ(l.lap_time, 0) << what;
    EXPECT_EQ(l.spare, -1) << what;
    EXPECT_EQ(l.best_lap, -1) << what;
    EXPECT_EQ(l.distance, 0) << what;
    EXPECT_EQ(l.record_best, -1) << what;
    EXPECT_EQ(l.record_time, 0) << what;
    EXPECT_FALSE(l.finished) << what;
}

// Marks the race as running at `clock` (1/3000 s) with no countdown left.
void run_at(FieldOverRace& f, std::uint32_t clock) {
    f.field->stepped = true;
    f.field->race->start.count = 0;
    f.field->race->flow.clock = clock;
}

// Each row is written to both cars of a fresh field, so the player's record and the opponent's
// answers are held to the same expected numbers.
TEST(ExactQueries, LapRecordsOfThePlayersCar) {
    // The inputs use two time units: the race clock counts 1/3000 s, while `x530`, `best` and the
    // entry times count milliseconds. Clock 300000 is 100 s and `x530` 40000 is 40 s, which gives
    // the expected lap time of 60.
    struct Case {
        std::int16_t laps;
        std::uint8_t base;
        std::uint8_t x535;
        std::uint32_t x530, best;
        float f3e4;
        std::uint8_t finished;
        bool entry;
        // expected
        int completed, lap_count;
        // In these rows `started` holds when `laps` is above `base`, and `flag` follows the lowest
        // bit of `x535`: 1 and 3 set it, 0 and 2 do not.
        bool started, flag;
        double lap_time, best_lap, distance, record_best, record_time;
    };
    // The race runs at 100 s on a lap of 100 m; the entry record holds a best of 59.25 s and
    // 183 s of laps in all.
    const std::vector<Case> cases = {
        {5, 5, 0, 40000, kNoTime, 12.5f, 0, false, 0, 0, false, false, 60.0, -1, 12.5, -1, 0},
        {6, 5, 1, 40000, 61500, 12.5f, 0, false, 0, 1, true, true, 60.0, 61.5, 12.5, -1, 0},
        {8, 5, 3, 99000, 61500, 37.25f, 1, true, 2, 3, true, true, 1.0, 61.5, 237.25, 59.25, 183.0},
        {8, 5, 2, 150000, 0, 0.0f, 0, true, 2, 3, true, false, 0.0, 0.0, 200.0, 59.25, 183.0},
        {2, 5, 0, 0, kNoTime, 50.0f, 0, false, 0, 0, false, false, 100.0, -1, 50.0, -1, 0},
    };
    // The third row shows most of the rules. Laps 8 over base 5 make a lap count of 3, of which 2
    // are completed, so the distance is 2 x 100 + 37.25 = 237.25. The fourth row starts its lap at
    // 150 s, after the clock's 100 s, and the lap time stops at 0. The last has fewer laps than
    // its base, and its counts stay at 0 instead of going negative.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        FieldOverRace f(2);
        run_at(f, 300000);
        for (int n : {0, 1}) {
            Car& car = f.car(n);
            car.laps = c.laps;
            car.lap_base = c.base;
            car.x535 = c.x535;
            car.x530 = c.x530;
            car.best_lap = c.best;
            car.f3e4 = from_host(c.f3e4);
            car.finished = c.finished;
        }
        // Rows without an entry leave the entry list as the field made it, and then the record
        // must read -1 for the best and 0 for the total.
        if (c.entry) {
            f.field->race->flow.entries.assign(2, {});
            f.field->race->flow.entries[0].best_lap = 59250;
            f.field->race->flow.entries[0].total = 183000;
            f.field->race->flow.entries[1] = f.field->race->flow.entries[0];
        }
        const CarLaps l = f.field->car_laps(-1);
        const std::string what = "case " + std::to_string(k);
        EXPECT_EQ(l.completed, c.completed) << what;
        EXPECT_EQ(l.started, c.started) << what;
        EXPECT_EQ(l.lap_flag, c.flag) << what;
        EXPECT_DOUBLE_EQ(l.lap_time, c.lap_time) << what;
        EXPECT_EQ(l.spare, -1) << what;
        EXPECT_DOUBLE_EQ(l.best_lap, c.best_lap) << what;
        EXPECT_DOUBLE_EQ(l.distance, c.distance) << what;
        EXPECT_DOUBLE_EQ(l.record_best, c.record_best) << what;
        EXPECT_DOUBLE_EQ(l.record_time, c.record_time) << what;
        EXPECT_EQ(l.finished, c.finished != 0) << what;
        // The opponent (car 1) counts the same way.
        EXPECT_EQ(f.field->opponent_laps(0), c.completed) << what;
        // The lap count includes the lap being driven and the completed laps do not, so the two
        // differ by one once a lap has started, and both are 0 before that.
        EXPECT_EQ(f.field->opponent_lap_count(0), c.lap_count) << what;
        EXPECT_DOUBLE_EQ(f.field->car_laps(0).distance, c.distance) << what;
    }
}

// The codes under test are -1 for the player, -2 for the second player, and 0 upwards for
// opponents counted from `first_opponent`, not from car 1.
TEST(ExactQueries, CarLapsNamesCarsBySlotCode) {
    // Cars: 0 the player, 1 the second player or a ghost, 2 and 3 opponents; each car's best
    // lap tells which car answered.
    for (int humans : {1, 2}) {
        FieldOverRace f(4, humans);
        // With one player, car 1 becomes a ghost, so the opponents begin at car 2 in both rounds
        // and the same expectations for codes 0 and 1 serve for both.
        if (humans == 1) f.field->first_opponent = 2, f.field->ghost_index = 1;
        for (int n = 0; n < 4; ++n) f.car(n).best_lap = 10000u * static_cast<std::uint32_t>(n + 1);
        EXPECT_DOUBLE_EQ(f.field->car_laps(-1).best_lap, 10.0);
        EXPECT_DOUBLE_EQ(f.field->car_laps(0).best_lap, 30.0);
        EXPECT_DOUBLE_EQ(f.field->car_laps(1).best_lap, 40.0);
        if (humans == 2) {
            EXPECT_DOUBLE_EQ(f.field->car_laps(-2).best_lap, 20.0);
            EXPECT_DOUBLE_EQ(f.field->second_laps().best_lap, 20.0);
        } else {
            // Car 1 exists here with a best lap of 20 s, but it is a ghost. Asking for the second
            // player must give an empty record and not the ghost's time.
            expect_empty(f.field->car_laps(-2), "-2 with one player");
            expect_empty(f.field->second_laps(), "second_laps with one player");
        }
        // Code 2 would be car 4, one past the last. Adding the first opponent's index to INT_MAX
        // as a plain int would overflow, so these extremes need a range check that does not depend
        // on that sum.
        for (int code : {2, -3, INT_MAX, INT_MIN}) expect_empty(f.field->car_laps(code), std::to_string(code));
    }
}

// The two lists run in parallel, the player first and then the opponents in car order, with the
// ghost left out of both. Their times stay in milliseconds, unlike the seconds of a lap record.
TEST(ExactQueries, BestLapsOfThePlayerAndTheOpponentsWithTheirEntryRecords) {
    FieldOverRace f(4);
    f.field->first_opponent = 2; // car 1 is a ghost
    f.field->ghost_index = 1;
    // The ghost's 99 is far below the other times, so it would stand out if it slipped into the
    // list.
    const std::uint32_t best[4] = {61000, 99, 62000, kNoTime};
    for (int n = 0; n < 4; ++n) f.car(n).best_lap = best[n];
    // Three entries for four cars: car 3 has none, and its record must come out as `kNoTime` and
    // not as a read past the end.
    f.field->race->flow.entries.assign(3, {});
    f.field->race->flow.entries[0].best_lap = 60000;
    f.field->race->flow.entries[2].best_lap = 60500;
    const auto [laps, records] = f.field->best_laps();
    EXPECT_EQ(laps, (std::vector<std::uint32_t>{61000, 62000, kNoTime}));
    EXPECT_EQ(records, (std::vector<std::uint32_t>{60000, 60500, kNoTime}));
}

// While start frames remain, the time is minus their number divided by the steps per second, so
// one frame at 50 a second is -0.02 s. After that it is the clock divided by 3000, so 336300 gives
// 112.1. A count below zero is treated as a countdown that is over.
TEST(ExactQueries, RaceTimeCountsDownThenFollowsTheClock) {
    struct Case {
        int steps_per_second;
        bool stepped;
        std::int32_t count;
        std::uint32_t clock;
        double time;
    };
    const std::vector<Case> cases = {
        {60, false, 240, 999, -4.0},   // before the first step: the countdown
        {60, true, 240, 999, -4.0},    // 240 start frames at 60 a second
        {50, true, 50, 0, -1.0},       // a 50-step countdown at 50 steps a second is one second
        {50, true, 1, 0, -0.02},
        {60, true, 0, 336300, 112.1},  // the clock counts 1/3000 s
        {50, true, -3, 3000, 1.0},
    };
    for (const Case& c : cases) {
        FieldOverRace f(1, 1, Conductor::single_player, {}, c.steps_per_second);
        f.field->countdown = 4.0;
        f.field->stepped = c.stepped;
        f.field->race->start.count = c.count;
        f.field->race->flow.clock = c.clock;
        EXPECT_DOUBLE_EQ(f.field->race_time(), c.time) << c.steps_per_second << " " << c.count;
        EXPECT_EQ(f.field->tick_hz(), c.steps_per_second);
    }
}

// Reading the order array must skip whatever names no listed car. Of the seven places filled
// below, -1 is empty, 99 and 4 are beyond the last car and 1 is the ghost, which leaves cars 2, 0
// and 3 in that order.
TEST(ExactQueries, StandingsWithoutRemotesFollowTheOrderArray) {
    // Cars 0 player, 1 ghost, 2 and 3 opponents; car 3 is a lap ahead and finished, yet the
    // order array's places stand.
    FieldOverRace f(4);
    f.field->first_opponent = 2;
    f.field->ghost_index = 1;
    auto& order = f.field->race->order;
    order.fill(-1);
    // The list names cars by opponent code, so car 2 appears as 0, car 0 as -1 and car 3 as 1.
    order[0] = 2;
    order[2] = 0;
    order[3] = 99;
    order[4] = 1;
    order[5] = 3;
    order[6] = 4;
    // With two laps begun, one is completed. Car 2 is 40 m into its second lap, so its distance is
    // 1 x 100 + 40 = 140.
    for (int n = 0; n < 4; ++n) f.car(n).laps = 2;
    f.car(3).laps = 3;
    f.car(3).finished = 1;
    // The finish time is kept in the field's slot and the finished flag in the race's car, so both
    // have to be set for a finished entry with a time.
    f.field->cars[3].finish_time = 95.5;
    f.car(2).f3e4 = from_host(40.0f);
    // The rank deliberately disagrees with the player's second place in the list: with no remote
    // cars, `player_position` must answer from the rank.
    f.car(0).rank = 4;
    const auto list = f.field->standings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].car, 0);
    EXPECT_EQ(list[0].laps, 1);
    EXPECT_DOUBLE_EQ(list[0].distance, 140.0);
    EXPECT_FALSE(list[0].finished);
    EXPECT_EQ(list[0].finish_time, 0);
    EXPECT_EQ(list[1].car, -1);
    EXPECT_EQ(list[2].car, 1);
    EXPECT_TRUE(list[2].finished);
    EXPECT_DOUBLE_EQ(list[2].finish_time, 95.5);
    EXPECT_EQ(list[2].laps, 2);
    EXPECT_EQ(f.field->player_position(), 4);
}

TEST(ExactQueries, StandingsWithARemoteAheadOnLapsAreSortedAndGiveThePlayersPlace) {
    // Cars 0 player, 1 opponent, 2 remote: the remote has three laps done, the player two,
    // the opponent one; the order array says the opposite.
    FieldOverRace f(3);
    // The remote cars are the last ones of the field, here car 2, which is opponent 1.
    f.remote_cars(1);
    auto& order = f.field->race->order;
    order.fill(-1);
    order[0] = 1;
    order[1] = 0;
    order[2] = 2;
    f.car(0).laps = 3;
    f.car(1).laps = 2;
    f.car(2).laps = 4;
    // A rank of 1 that must not be used: once a remote car is present, the player's position comes
    // from the sorted standings, which put the player second.
    f.car(0).rank = 1;
    auto list = f.field->standings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].car, 1);
    EXPECT_EQ(list[1].car, -1);
    EXPECT_EQ(list[2].car, 0);
    EXPECT_EQ(f.field->player_position(), 2);

    // At equal laps a reported finish puts the remote behind the unfinished player.
    f.car(2).laps = 3;
    // The finish arrives by opponent index, so 1 means car 2. The local race never marks that car
    // as finished, yet the standings must show both the flag and the reported time.
    f.field->set_remote_finish(1, 80.25);
    list = f.field->standings();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].car, -1);
    EXPECT_EQ(list[1].car, 1);
    EXPECT_TRUE(list[1].finished);
    EXPECT_DOUBLE_EQ(list[1].finish_time, 80.25);
    EXPECT_EQ(f.field->player_position(), 1);

    // Without the player among the places the player is first.
    order.fill(-1);
    // Only the remote car holds a place now, so a search for the player finds nothing and the
    // answer falls back to 1.
    order[0] = 2;
    EXPECT_EQ(f.field->player_position(), 1);
}

// Car 1's slot is filled with telling values first, while it is still an opponent. The second
// player's queries must not show them until `humans` is 2, and then the same untouched data must
// come through.
TEST(ExactQueries, SecondPlayerQueriesWithOneLocalPlayerGiveNewSlotValues) {
    FieldOverRace f(2);
    torv::race::CarSlot& s = f.field->cars[1];
    s.setup.rev_limit = 9100;
    s.state.rpm = 5000;
    s.prev_state.rpm = 4000;
    s.telemetry.boost = 0.7f;
    s.finish_time = 70;
    s.wall_impulse = s.car_impulse = s.last_impact = 3;
    f.car(1).brake_pedal = from_host(0.5f);
    f.car(1).rank = 2;
    f.car(1).x51c = 9;
    f.car(0).x51c = 4;

    // A default slot gives the expected neutral answers, so the test does not repeat the defaults
    // of setup and state as numbers.
    const torv::race::CarSlot fresh;
    EXPECT_FALSE(f.field->has_second());
    EXPECT_EQ(f.field->second_setup().rev_limit, fresh.setup.rev_limit);
    EXPECT_EQ(f.field->second_state().rpm, fresh.state.rpm);
    EXPECT_EQ(f.field->second_prev_state().rpm, fresh.prev_state.rpm);
    EXPECT_EQ(f.field->second_boost(), 0.0f);
    EXPECT_EQ(f.field->second_finish(), -1);
    EXPECT_EQ(f.field->second_telemetry(), nullptr);
    EXPECT_FALSE(f.field->second_facts().has_value());
    EXPECT_EQ(f.field->second_position(), 0);
    EXPECT_EQ(f.field->second_brake(), 0.0f);
    EXPECT_EQ(f.field->second_wall_impulse(), 0.0f);
    EXPECT_EQ(f.field->second_car_impulse(), 0.0f);
    EXPECT_EQ(f.field->second_impact(), 0.0f);
    // Message code 2 means the second player and gives 0 when there is none. Codes 1 and 0 both
    // read the player's car, here 4.
    EXPECT_EQ(f.field->car_message(2), 0);
    EXPECT_EQ(f.field->car_message(1), 4);

    // `first_opponent` has to move together with `humans`. Left at 1, car 1 would count as the
    // second player and as opponent 0 at once.
    f.field->humans = 2;
    f.field->first_opponent = 2;
    EXPECT_TRUE(f.field->has_second());
    EXPECT_EQ(f.field->second_setup().rev_limit, 9100);
    EXPECT_EQ(f.field->second_state().rpm, 5000);
    EXPECT_EQ(f.field->second_prev_state().rpm, 4000);
    EXPECT_EQ(f.field->second_boost(), 0.7f);
    EXPECT_EQ(f.field->second_finish(), 70);
    // The address is compared, not the contents: the caller gets the slot's own telemetry and not
    // a copy.
    EXPECT_EQ(f.field->second_telemetry(), &s.telemetry);
    EXPECT_TRUE(f.field->second_facts().has_value());
    EXPECT_EQ(f.field->second_position(), 2);
    EXPECT_EQ(f.field->second_brake(), 0.5f);
    EXPECT_EQ(f.field->second_wall_impulse(), 3.0f);
    EXPECT_EQ(f.field->car_message(2), 9);
    EXPECT_EQ(f.field->car_message(0), 4);
}

// These reads throw for a car that is not there, unlike `car_laps`, which answers with an empty
// record.
TEST(ExactQueries, OpponentReadsThrowOutOfRangeForCarsThatDoNotExist) {
    FieldOverRace f(3); // two opponents
    const ExactField& q = *f.field;
    // Each read is wrapped in a function of the opponent index so that one loop can try them all.
    // The results are cast to void because only the throw matters.
    const std::vector<std::pair<const char*, std::function<void(int)>>> reads = {
        {"label", [&](int i) { (void)q.opponent_label(i); }},
        {"model", [&](int i) { (void)q.opponent_model(i); }},
        {"state", [&](int i) { (void)q.opponent_state(i); }},
        {"prev_state", [&](int i) { (void)q.opponent_prev_state(i); }},
        {"setup", [&](int i) { (void)q.opponent_setup(i); }},
        {"telemetry", [&](int i) { (void)q.opponent_telemetry(i); }},
        {"facts", [&](int i) { (void)q.opponent_facts(i); }},
        {"car_impulse", [&](int i) { (void)q.opponent_car_impulse(i); }},
        {"laps", [&](int i) { (void)q.opponent_laps(i); }},
        {"lap_count", [&](int i) { (void)q.opponent_lap_count(i); }},
        {"brake", [&](int i) { (void)q.opponent_brake(i); }},
        {"condition", [&](int i) { (void)q.opponent_condition(i); }},
        {"in_pits", [&](int i) { (void)q.opponent_in_pits(i); }},
        {"observed_finish", [&](int i) { (void)q.remote_observed_finish(i); }},
    };
    EXPECT_EQ(q.opponents(), 2);
    for (const auto& [name, read] : reads) {
        EXPECT_NO_THROW(read(0)) << name;
        EXPECT_NO_THROW(read(1)) << name;
        // Index 2 is one past the two opponents. The index -1 is not in the list: counted from the
        // first opponent it lands on the player's car, and for `remote_observed_finish` it gives
        // -1 instead of a throw.
        for (int i : {2, -2, INT_MAX, INT_MIN}) EXPECT_THROW(read(i), std::out_of_range) << name << " " << i;
    }
}

TEST(ExactQueries, OpponentReadsOfTheRaceCar) {
    FieldOverRace f(2);
    Car& car = f.car(1);
    car.brake_pedal = from_host(0.25f);
    car.odometer = from_host(1234.0f);
    f.field->cars[1].label = "car_b";
    f.field->cars[1].car_impulse = 6;
    EXPECT_EQ(f.field->opponent_label(0), "car_b");
    EXPECT_EQ(f.field->opponent_brake(0), 0.25f);
    EXPECT_EQ(f.field->opponent_car_impulse(0), 6.0f);
    EXPECT_EQ(f.field->opponent_condition(0)->odometer, torv::race::exact_condition(car).odometer);
    // Kinds 2, 3 and 4 count as being in the pits. Running from 0 to 7 also covers the neighbours
    // 1 and 5 on either side.
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
        car.driver_kind = kind;
        EXPECT_EQ(f.field->opponent_in_pits(0), kind >= 2 && kind <= 4) << int(kind);
    }
}

// Taking a list hands each event over once. If the list kept its contents, the next caller would
// handle the same events again.
TEST(ExactQueries, TakenListsAreMovedOutAndLeftEmpty) {
    FieldOverRace f(1);
    f.field->pit_entries = {-1, 3};
    f.field->pod_notes = {{2, 1}};
    f.field->remote_hits = {{1, -1, 1, 2, 3, 4}};
    EXPECT_EQ(f.field->take_pit_entries(), (std::vector<int>{-1, 3}));
    EXPECT_TRUE(f.field->take_pit_entries().empty());
    EXPECT_EQ(f.field->take_pod_notes().size(), 1u);
    EXPECT_TRUE(f.field->take_pod_notes().empty());
    EXPECT_EQ(f.field->take_remote_hits().size(), 1u);
    EXPECT_TRUE(f.field->take_remote_hits().empty());
}

// The second pair of arguments is the push itself. A push of (3, 4) has the size 5, which goes to
// the slot's `car_impulse`, and changes the velocity by (3, -4), since the race's y runs against
// the caller's z.
TEST(ExactQueries, PlayerImpulsesPushCarZeroWithZNegated) {
    struct Case {
        float x1, z1, x2, z2;
        bool applied;
    };
    const std::vector<Case> cases = {
        {0, 0, 3, 4, true},
        {kInf, 0, 3, 4, false},
        {0, -kInf, 3, 4, false},
        {0, 0, kNaN, 4, false},
        {0, 0, 3, kInf, false},
    };
    for (const Case& c : cases) {
        FieldOverRace f(1);
        // An inverse mass of 1 makes the change of velocity equal to the impulse, so the expected
        // numbers can be read straight from the arguments.
        f.field->race->bodies[0].inv_mass = from_host(1.0f);
        f.field->apply_player_impulse(c.x1, c.z1, c.x2, c.z2);
        if (c.applied) {
            EXPECT_EQ(f.field->cars[0].car_impulse, 5.0f);
            EXPECT_EQ(to_host(f.car(0).vel.x), 3.0f);
            EXPECT_EQ(to_host(f.car(0).vel.y), -4.0f);
        } else {
            EXPECT_EQ(f.field->cars[0].car_impulse, 0.0f) << c.x1 << c.z1 << c.x2 << c.z2;
            // The bits are compared because a negative zero equals 0.0 as a float. A refused push
            // must leave the velocity untouched, sign included.
            EXPECT_EQ(f.car(0).vel.x.bits, 0u);
            EXPECT_EQ(f.car(0).vel.y.bits, 0u);
        }
    }
    // The slot keeps a larger push.
    FieldOverRace f(1);
    // The slot keeps the larger of the two values, 7 against 5, and does not add them up to 12.
    f.field->cars[0].car_impulse = 7;
    f.field->apply_player_impulse(0, 0, 3, 4);
    EXPECT_EQ(f.field->cars[0].car_impulse, 7.0f);
}

// A push needs an online race and a local opponent. The rows refuse a race without remotes, the
// remote car itself, the player's -1, an index far out of range and a push that is not finite.
TEST(ExactQueries, OpponentImpulsesPushOnlyLocalOpponentsOfAnOnlineRace) {
    // Cars 0 player, 1 and 2 local opponents, 3 remote.
    struct Case {
        bool remotes;
        int opponent;
        float z2;
        int pushed; // car index, -1 none
    };
    const std::vector<Case> cases = {
        {true, 0, 4, 1}, {true, 1, 4, 2}, {false, 0, 4, -1}, {true, 2, 4, -1},
        {true, -1, 4, -1}, {true, INT_MAX, 4, -1}, {true, 0, kNaN, -1},
    };
    for (const Case& c : cases) {
        FieldOverRace f(4);
        if (c.remotes) f.remote_cars(1);
        // Every body can be moved, so a push that reached the wrong car would show in the loop
        // over all four.
        for (auto& b : f.field->race->bodies) b.inv_mass = from_host(1.0f);
        f.field->apply_opponent_impulse(c.opponent, 0, 0, 3, c.z2);
        for (int n = 0; n < 4; ++n) {
            const bool pushed = n == c.pushed;
            EXPECT_EQ(f.field->cars[static_cast<std::size_t>(n)].car_impulse, pushed ? 5.0f : 0.0f)
                << c.opponent << " car " << n;
            EXPECT_EQ(to_host(f.car(n).vel.y), pushed ? -4.0f : 0.0f) << c.opponent << " car " << n;
        }
    }
}

TEST(ExactQueries, RemoteFinishesRetirementsAndGhosts) {
    // Cars 0 player, 1 local opponent, 2 and 3 remote (opponents 1 and 2).
    FieldOverRace f(4);
    f.remote_cars(2);
    ExactField& q = *f.field;
    EXPECT_FALSE(q.opponent_remote(0));
    EXPECT_TRUE(q.opponent_remote(1));
    EXPECT_TRUE(q.opponent_remote(2));
    EXPECT_FALSE(q.opponent_remote(3));
    EXPECT_FALSE(q.opponent_remote(-1));

    q.set_remote_finish(1, 81.5);
    // The first reported finish stands: this second, earlier time must not replace 81.5.
    q.set_remote_finish(1, 70.0);
    EXPECT_TRUE(q.remotes[0].finished);
    EXPECT_DOUBLE_EQ(q.remotes[0].finish_time, 81.5);
    // A finish of a local or missing car changes nothing.
    for (int i : {0, 3, -1, INT_MIN}) q.set_remote_finish(i, 1.0);
    EXPECT_FALSE(q.remotes[1].finished);

    // The finish seen by this field's own race is separate from the one reported for the remote
    // car: 82.0 here beside 81.5 above.
    q.cars[2].finish_time = 82.0;
    EXPECT_DOUBLE_EQ(q.remote_observed_finish(1), 82.0);
    // An existing local car answers -1, while a car that does not exist throws.
    EXPECT_DOUBLE_EQ(q.remote_observed_finish(0), -1);
    EXPECT_THROW((void)q.remote_observed_finish(7), std::out_of_range) << "no car 8";

    q.set_remote_retired(2);
    // Opponent 0 is local, so retiring it as a remote must have no effect.
    q.set_remote_retired(0);
    EXPECT_TRUE(q.opponent_retired(2));
    EXPECT_FALSE(q.opponent_retired(1));
    EXPECT_FALSE(q.opponent_retired(0));

    // Ghosts: a finished remote, a remote shown as a ghost, a finished local opponent.
    EXPECT_TRUE(q.opponent_ghost(1));
    // Opponent 2 has been retired by now, and that alone does not make it a ghost.
    EXPECT_FALSE(q.opponent_ghost(2));
    q.set_remote_ghost(2, true);
    EXPECT_TRUE(q.opponent_ghost(2));
    q.set_remote_ghost(2, false);
    EXPECT_FALSE(q.opponent_ghost(2));
    EXPECT_FALSE(q.opponent_ghost(0));
    f.car(1).finished = 1;
    EXPECT_TRUE(q.opponent_ghost(0));
    for (int i : {-1, 3, INT_MAX}) EXPECT_FALSE(q.opponent_ghost(i)) << i;
}

// The counterpart of the last check above: the same finished flag makes a local opponent a ghost
// only when the field has remote cars.
TEST(ExactQueries, AFinishedOpponentIsNoGhostWithoutRemoteCars) {
    FieldOverRace f(2);
    f.car(1).finished = 1;
    EXPECT_FALSE(f.field->opponent_ghost(0));
}

TEST(ExactQueries, RemotePosesPlaceTheRaceCar) {
    FieldOverRace f(2);
    f.remote_cars(1);
    // A copy of the race's car, so changing the received values does not move the car until the
    // pose is set.
    Car received = f.car(1);
    received.pos.x = from_host(12.0f);
    received.speed = from_host(30.0f);
    torv::race::RemoteCar::Pose pose;
    pose.state.position.x = 12.0f;
    // The speed of 30 m/s in the car record and the pose's 108 km/h are the same, 30 x 3.6.
    pose.state.speed_kmh = 108.0f;

    f.field->set_remote_pose(0, pose); // no car record: nothing
    EXPECT_FALSE(f.field->remotes[0].has_pose);
    // The pose holds only a pointer, so `received` must live as long as the pose is used. The
    // later change to x = 20 is therefore seen through the same pose.
    pose.car = &received;
    f.field->set_remote_pose(-1, pose);
    f.field->set_remote_pose(1, pose);
    EXPECT_FALSE(f.field->remotes[0].has_pose);

    f.field->set_remote_pose(0, pose);
    EXPECT_TRUE(f.field->remotes[0].has_pose);
    EXPECT_EQ(f.car(1).pos.x.bits, received.pos.x.bits);
    EXPECT_EQ(f.field->remotes[0].state.speed_kmh, 108.0f);
    torv::sim::VehicleTelemetry expected;
    // The remote's telemetry is worked out from the received car, so the expected value comes from
    // the same conversion and not from the pose.
    torv::race::exact_telemetry(received, false, 0, expected);
    EXPECT_EQ(f.field->remotes[0].telemetry.throttle_pedal, expected.throttle_pedal);

    // A retired car takes no more poses.
    f.field->set_remote_retired(0);
    received.pos.x = from_host(20.0f);
    f.field->set_remote_pose(0, pose);
    // The car stays at the 12 of the last accepted pose, though the pose now offers 20.
    EXPECT_EQ(to_host(f.car(1).pos.x), 12.0f);
}

TEST(ExactQueries, ContactTimesOfRemoteCars) {
    // Cars 0 player, 1 local opponent, 2 remote (opponent 1).
    FieldOverRace f(3);
    f.remote_cars(1);
    ExactField& q = *f.field;
    // The value for "never touched" is a time so far back that the span since then exceeds any
    // race.
    EXPECT_EQ(q.last_contact_with(1), -1e18);
    EXPECT_EQ(q.last_local_contact(1), -1e18);
    q.remotes[0].last_player_contact = 3.5;
    q.remotes[0].last_contact = 4.5;
    // The pairs are keyed by car index with the lower car first, so {0, 2} is the player with the
    // remote and {1, 2} the local opponent with it.
    q.contact_times[{0, 2}] = 3.5;
    q.contact_times[{1, 2}] = 4.5;
    EXPECT_EQ(q.last_contact_with(1), 3.5);
    EXPECT_EQ(q.last_local_contact(1), 4.5);
    EXPECT_EQ(q.last_contact_with(0), -1e18);
    EXPECT_EQ(q.last_contact_between(-1, 1), 3.5);
    EXPECT_EQ(q.last_contact_between(0, 1), 4.5);
    // Any negative first index stands for the player, so -7 gives the same answer as -1.
    EXPECT_EQ(q.last_contact_between(-7, 1), 3.5);
    // A car paired with itself, a pair with no contact and indices out of range all read as never
    // touched.
    EXPECT_EQ(q.last_contact_between(1, 1), -1e18);
    EXPECT_EQ(q.last_contact_between(-1, 0), -1e18);
    EXPECT_EQ(q.last_contact_between(INT_MAX, INT_MAX), -1e18);
}

TEST(ExactQueries, AFieldOfOnlyLocalCarsAnswersEveryRemoteQueryNeutrally) {
    FieldOverRace f(2);
    ExactField& q = *f.field;
    for (int i : {-1, 0, 1, INT_MAX}) {
        q.set_remote_finish(i, 1.0);
        q.set_remote_retired(i);
        q.set_remote_ghost(i, true);
        // An empty pose has no car record, and the index names no remote either.
        q.set_remote_pose(i, {});
        EXPECT_FALSE(q.opponent_remote(i));
        EXPECT_FALSE(q.opponent_retired(i));
        EXPECT_FALSE(q.opponent_ghost(i));
        EXPECT_EQ(q.last_contact_with(i), -1e18);
        EXPECT_EQ(q.last_local_contact(i), -1e18);
        EXPECT_EQ(q.last_contact_between(-1, i), -1e18);
    }
    // Of existing cars none is remote; a car that does not exist is an error.
    EXPECT_EQ(q.remote_observed_finish(-1), -1);
    EXPECT_EQ(q.remote_observed_finish(0), -1);
    // With two cars, opponent 1 would be car 2, which is missing, so this read throws where the
    // other queries in the loop above stay neutral.
    for (int i : {1, INT_MAX}) EXPECT_THROW((void)q.remote_observed_finish(i), std::out_of_range) << i;
}

TEST(ExactQueries, PlainAnswersAndStoredInputs) {
    FieldOverRace f(3);
    ExactField& q = *f.field;
    q.labels_ = {"b", "c"};
    q.contacts = 2;
    q.cars[0].finish_time = 99.5;
    q.player_grid_.position.x = 4;
    q.second_grid_.position.x = 5;
    // Addresses are compared here and for the crossings, to show that the field hands out its own
    // objects and not copies.
    EXPECT_EQ(&q.player(), &q.player_);
    EXPECT_EQ(q.labels(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(q.contacts_last_tick(), 2);
    EXPECT_EQ(q.player_finish(), 99.5);
    EXPECT_EQ(q.player_grid().position.x, 4.0f);
    EXPECT_EQ(q.second_grid().position.x, 5.0f);
    EXPECT_EQ(&q.last_crossings(), &q.crossings);
    EXPECT_EQ(q.second_inputs.alt_pedals, 1) << "before any are set, the inputs' last byte is 1";
    EXPECT_EQ(q.second_inputs.throttle, 0.0f);
    torv::sim::ControlInputs inputs;
    inputs.throttle = 0.75f;
    q.set_second_inputs(inputs);
    q.set_second_reverse(true);
    // Even a pad with nothing pressed must count as set, which is why the check below asks whether
    // a value is present.
    torv::PadState pad{};
    q.set_second_pad(pad);
    EXPECT_EQ(q.second_inputs.throttle, 0.75f);
    EXPECT_TRUE(q.second_reverse);
    EXPECT_TRUE(q.second_pad.has_value());
    q.set_laps(9);
    EXPECT_EQ(q.opponents(), 2);
}

// distance_reference.py works laps x length + distance into the lap out with exact fractions,
// the product and the sum rounded apart in its second column; the lap record's distance must
// equal it bit for bit. Its two columns agree everywhere (the product is exact in a double),
// while single-precision arithmetic would change most distances. Lengths and distances are
// drawn as console floats, edge patterns first, and handed to the script as the host reads them.
TEST(ExactQueries, LapDistancesAgreeWithAnOutsideComputation) {
    // The outside computation needs python3, so a machine without it skips the test instead of
    // failing it.
    if (kelv::test::run_command("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    kelv::test::TempDir dir;
    const std::uint32_t edge_f3e4[] = {0x00000000, 0x80000000, 0x00000001, 0x7F800000,
                                       0xFF800001, 0x3F800000, 0xC2C80000};
    const std::uint32_t edge_length[] = {0x00000000, 0x00800000, 0x42C80000, 0x3DCCCCCD};
    // The seed is fixed so a failure can be repeated with the same build. The standard fixes the
    // generator's output but not that of the distributions, so another library may draw other
    // values.
    std::mt19937 random(20270101);
    // The limit is 32766 because the car is given one lap more than it has completed, and 32767 is
    // the largest value its 16-bit counter holds.
    std::uniform_int_distribution<int> lap_counts(0, 32766);
    std::uniform_real_distribution<float> lengths(1.0f, 20000.0f);
    std::uniform_real_distribution<float> into_lap(-50.0f, 20000.0f);
    struct Triple {
        int completed;
        std::uint32_t length, f3e4;
    };
    std::vector<Triple> triples;
    std::ostringstream in;
    for (std::size_t k = 0; k < 1000; ++k) {
        // Every third distance is a raw 32-bit pattern, which reaches values the range from -50 to
        // 20000 never would. Braced initialisers are evaluated from left to right, so the order of
        // the draws is fixed.
        Triple t{lap_counts(random), std::bit_cast<std::uint32_t>(lengths(random)),
                 k % 3 == 0 ? static_cast<std::uint32_t>(random()) : std::bit_cast<std::uint32_t>(into_lap(random))};
        // The edge values replace numbers already drawn, so the rest of the sequence does not
        // shift when an edge is added or removed.
        if (k < std::size(edge_length)) t.length = edge_length[k];
        if (k < std::size(edge_f3e4)) t.f3e4 = edge_f3e4[k];
        triples.push_back(t);
        char line[64];
        // Both numbers travel as hexadecimal bits, so no decimal rounding can come between the
        // test and the script.
        std::snprintf(line, sizeof line, "%d %08x %08x\n", t.completed,
                      std::bit_cast<std::uint32_t>(to_host(F{t.length})), std::bit_cast<std::uint32_t>(to_host(F{t.f3e4})));
        in << line;
    }
    const auto input = dir.path() / "triples.txt";
    kelv::test::write_file(input, in.str());
    const auto out = kelv::test::command_output("python3 '" KELV_RACE_TEST_DIR "/distance_reference.py' < '" +
                                                input.string() + "'");
    ASSERT_EQ(out.status, 0);
    std::istringstream lines(out.out);
    int count = 0, long_laps = 0, fused_differs = 0, single_differs = 0;
    for (const Triple& t : triples) {
        std::string once_hex, apart_hex;
        // Too few lines from the script end the test here instead of comparing stale values.
        ASSERT_TRUE(lines >> once_hex >> apart_hex);
        const std::uint64_t once = std::stoull(once_hex, nullptr, 16);
        const std::uint64_t apart = std::stoull(apart_hex, nullptr, 16);
        kelv::test::RaceCourseFile course;
        course.lap = std::bit_cast<float>(t.length);
        FieldOverRace f(1, 1, Conductor::single_player, course);
        f.car(0).laps = static_cast<std::int16_t>(t.completed + 1);
        f.car(0).f3e4 = F{t.f3e4};
        const double distance = f.field->car_laps(-1).distance;
        // Comparing bits tells 0.0 from -0.0 and allows no rounding tolerance.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(distance), apart)
            << t.completed << " " << std::hex << t.length << " " << t.f3e4 << " gives " << distance;
        // The two columns can only agree if the product is exact: 32766 takes 15 bits and a
        // float's significand 24, together 39 of the 53 a double holds.
        if (once != apart) ++fused_differs;
        // The same sum in single precision, counted to show that the chosen inputs would expose a
        // field that worked in floats.
        const float single = static_cast<float>(t.completed) * to_host(F{t.length}) + to_host(F{t.f3e4});
        if (static_cast<double>(single) != distance) ++single_differs;
        if (t.completed > 0 && t.length != 0) ++long_laps;
        ++count;
    }
    EXPECT_EQ(count, 1000);
    // These bounds keep the test from passing on trivial input: most triples need a real product,
    // and over half would come out differently in single precision.
    EXPECT_GT(long_laps, 900);
    EXPECT_EQ(fused_differs, 0);
    EXPECT_GT(single_differs, 500);
}

} // namespace
