// The online race: the step clock offline and on the shared clock, the seat order, the
// shared start between a host and a joiner on the loopback, the race events (a lost
// connection, flags, finishes, retirements, the lobby), finish claims, standings, the debug
// lines and bad input.

#include "game/net/net_race.h"

#include "engine/net/session.h"
#include "game/net/service_log.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_players.h"
#include "tests/support/net_ring.h"
#include "tests/support/session_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace kelv::net {
namespace {

using Access = torv::net::SessionTestAccess;

// Frame lengths in these tests are multiples of this, in seconds. With 3,000 ticks to a second and
// 50 to a step, it is a sixtieth of a second.
constexpr double kStep = NetRace::kStepLength;

// A frame's leftover time is added to the next frame: 2.5 steps run 2 and keep 0.5, 0.6 more makes
// 1.1 and runs 1, then 0.5 on top of the 0.1 left makes 0.6 and runs none.
TEST(NetRace, StepsAreWholeStepLengthsAndTheRestIsKept) {
    NetRace race(nullptr, false);
    EXPECT_EQ(race.steps(2.5 * kStep, 30), 2);
    EXPECT_NEAR(race.pacer.remainder, 0.5 * kStep, 1e-15);
    EXPECT_EQ(race.steps(0.6 * kStep, 30), 1);
    EXPECT_NEAR(race.pacer.remainder, 0.1 * kStep, 1e-15);
    EXPECT_EQ(race.steps(0.5 * kStep, 30), 0);
    EXPECT_NEAR(race.pacer.remainder, 0.6 * kStep, 1e-15);
}

TEST(NetRace, ALongFrameRunsAtMostTheLimitAndDropsTheBacklog) {
    NetRace race(nullptr, false);
    // The 30 passed in is not reached: without a session the lower cap of 8 applies. Of the 100.25
    // steps due, the other whole ones are dropped, so the race falls behind real time instead of
    // catching up.
    EXPECT_EQ(race.steps(100 * kStep + 0.25 * kStep, 30), 8) << "offline at most 8 steps a frame";
    EXPECT_LT(race.pacer.remainder, kStep) << "no backlog carries into the next frame";
    // Less than one step is left over, so half a step more stays below 1.5 and can complete one
    // step at the most.
    EXPECT_LE(race.steps(0.5 * kStep, 30), 1);
    NetRace inf(nullptr, false);
    EXPECT_EQ(inf.steps(std::numeric_limits<double>::infinity(), 30), 8);
    // A remainder worked out from infinity would be NaN or infinite and spoil every later sum, so
    // the phase restarts at exactly zero and the next 1.5 steps run one as usual.
    EXPECT_EQ(inf.pacer.remainder, 0.0) << "an endless stall leaves no endless phase";
    EXPECT_EQ(inf.steps(1.5 * kStep, 30), 1);
}

TEST(NetRace, BadAdvancesRunNothingAndKeepTheClock) {
    NetRace race(nullptr, false);
    race.steps(0.5 * kStep, 30);
    // NaN fails every comparison, so a plain test for a negative length would let it through. The
    // half step stored beforehand shows that the phase is neither cleared nor changed.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(race.steps(bad, 30), 0) << bad;
        EXPECT_NEAR(race.pacer.remainder, 0.5 * kStep, 1e-15) << bad;
    }
    // One and a half steps are due here, yet a limit of zero runs none.
    EXPECT_EQ(race.steps(kStep, 0), 0);
}

TEST(NetRace, EveryCarDoneAndRetiring) {
    auto online = std::make_shared<OnlineRace>();
    online->cars.resize(3);
    NetRace race(online, true);
    EXPECT_FALSE(race.all_done());
    race.car_done(0);
    race.car_done(2);
    race.car_done(7); // beyond the cars: nothing
    EXPECT_FALSE(race.all_done());
    race.car_done(1);
    EXPECT_TRUE(race.all_done());
    // Two separate conditions: every car being done does not set the race's own `done`, while
    // retiring sets it together with `retired`.
    EXPECT_FALSE(race.done);
    race.retire();
    EXPECT_TRUE(race.retired);
    EXPECT_TRUE(race.done);
    // Retiring does not change the state either. A race without a session is already running, with
    // no start to wait for.
    EXPECT_EQ(race.state, NetRace::kRunning);
}

// Read once a run: every race of this program writes the debug lines.
const bool kDebugLines = setenv("KELV_NET_DEBUG", "1", 1) == 0;

using torv::net::Event;

// Both sides use the same car list and differ only in `local`, the index of their own car. The
// race number 3 matters to the service test below, where a service record numbered 4 is ignored
// and one numbered 3 is taken.
std::shared_ptr<const OnlineRace> two_players(std::uint8_t joiner_id, std::size_t local) {
    auto race = std::make_shared<OnlineRace>();
    race->cars.resize(2);
    race->cars[0].player = 0;
    race->cars[0].name = "Host";
    race->cars[0].car = "car_a";
    race->cars[1].player = joiner_id;
    race->cars[1].name = "Joiner";
    race->cars[1].car = "car_b";
    race->local = local;
    race->race_number = 3;
    return race;
}

// Seat 0 is the own car and the others follow in list order, so with car 2 of 4 as the own one the
// seats hold cars 2, 0, 1, 3. A seat number is therefore not an index into the race's car list.
TEST(NetRace, SeatsPutTheOwnCarFirst) {
    OnlineRace race;
    race.cars.resize(4);
    race.local = 2;
    EXPECT_EQ(seat_order(race), (std::vector<std::size_t>{2, 0, 1, 3}));
    // An own index beyond the list moves nothing, and the seats keep the list order.
    race.local = 9;
    EXPECT_EQ(seat_order(race), (std::vector<std::size_t>{0, 1, 2, 3}));
    race.local = 2;
    NetRace net(std::make_shared<OnlineRace>(race));
    ASSERT_EQ(net.cars.size(), 4u);
    // The own seat has no entry here, so code walking the seats must expect null at 0. The other
    // pointers lead into the race's own list: seat 1 is car 0, and seat 3 is car 3 again because
    // only cars before the own one shift.
    EXPECT_EQ(net.cars[0], nullptr);
    EXPECT_EQ(net.cars[1], &net.race()->cars[0]);
    EXPECT_EQ(net.cars[3], &net.race()->cars[3]);
}

// Members are built in declaration order, so the players must come before the races, whose
// constructors take the sessions and the joiner's id. The races are not attached here, because
// attaching is what lets a side count as loaded and the start test needs to control when that
// happens.
struct Pair : ::testing::Test {
    Pair()
        : host(players.host, two_players(static_cast<std::uint8_t>(players.joiner.own_id()), 0)),
          joiner(players.joiner, two_players(static_cast<std::uint8_t>(players.joiner.own_id()), 1)) {}
    // Frames both races until `done` holds.
    bool frames(const std::function<bool()>& done, int most = 400) {
        // The condition is checked after both frames and before the pump, so a state reached in
        // this round is seen at once. Running out of rounds returns false instead of hanging.
        for (int k = 0; k < most; ++k) {
            host.frame(0.001);
            joiner.frame(0.001);
            if (done()) return true;
            players.pump([] { return false; }, 2);
        }
        return false;
    }
    test::NetPlayers players;
    test::NetRing host_ring;
    test::NetRing joiner_ring{2, 30, true};
    NetRace host, joiner;
};

TEST_F(Pair, TheHostStartsOnceAfterEveryPlayerLoaded) {
    EXPECT_EQ(host.state, NetRace::kLoading);
    EXPECT_TRUE(host.session_active);
    EXPECT_TRUE(host.hosting);
    EXPECT_FALSE(joiner.hosting);
    host.attach(*host_ring.session);
    host.frame(0.016);
    players.pump([] { return false; }, 30);
    host.frame(0.016);
    EXPECT_EQ(host.state, NetRace::kLoading) << "the joiner has not loaded";
    EXPECT_EQ(players.host.race_start, 0.0);
    // Frames alone do not report a side as loaded. The simulation has to be attached first, so the
    // host keeps waiting.
    joiner.frame(0.016);
    EXPECT_EQ(joiner.state, NetRace::kLoading) << "not attached: not loaded";

    joiner.attach(*joiner_ring.session);
    ASSERT_TRUE(frames([&] { return host.state == NetRace::kWaiting && joiner.state == NetRace::kWaiting; }));
    // The start is a moment on the shared clock in milliseconds, whereas `start_in` gives the
    // seconds left until it; hence the factor of 1,000 below.
    const double start = players.host.race_start;
    EXPECT_GT(start, players.clock_ms);
    EXPECT_LE(start, players.clock_ms + 1500) << "1,500 ms ahead when sent";
    EXPECT_NEAR(host.start_in() * 1000, start - players.clock_ms, 1e-6);
    EXPECT_GT(host.start_in(), 1.3);
    EXPECT_LE(host.start_in(), 1.5);
    EXPECT_NEAR(joiner.start_ms(), host.start_ms(), 5.0) << "the joiner takes it from the Go event";
    // The start is set relative to the time of sending, so sending it again on a later frame would
    // keep putting it off.
    for (int k = 0; k < 20; ++k) host.frame(0.001);
    EXPECT_EQ(players.host.race_start, start) << "the start is sent once";

    // Two seconds past the start, 120 steps of a sixtieth of a second are due. On the shared clock
    // the backlog is kept, unlike offline: four calls run 30 each and the fifth has nothing left,
    // although each call passes only a millisecond.
    players.advance(start - players.clock_ms + 2000);
    host.frame(0.001);
    EXPECT_EQ(host.state, NetRace::kRunning);
    EXPECT_EQ(host.steps(0.001, 30), 30) << "two seconds behind: 30 now";
    EXPECT_EQ(host.steps(0.001, 30), 30);
    EXPECT_EQ(host.steps(0.001, 30), 30);
    EXPECT_EQ(host.steps(0.001, 30), 30);
    EXPECT_EQ(host.steps(0.001, 30), 0);
    EXPECT_EQ(host.steps_done(), 120);

    // A frame of 0.1 s moves the start at most 5 ms toward the session's.
    players.host.race_start = start + 100;
    // The session's start is now 100 ms later, but the race follows at 5 ms for this frame, to
    // start + 5. With the target then 100 ms early, the next frame takes the same 5 ms off and
    // lands on the first value again.
    host.frame(0.1);
    EXPECT_NEAR(host.start_ms(), start + 5, 1e-9);
    players.host.race_start = start - 100;
    host.frame(0.1);
    EXPECT_NEAR(host.start_ms(), start, 1e-9);
}

TEST_F(Pair, SnapshotsFlowBothWaysAndFinishesEndTheRace) {
    host.attach(*host_ring.session);
    joiner.attach(*joiner_ring.session);
    ASSERT_TRUE(frames([&] { return host.state == NetRace::kWaiting && joiner.state == NetRace::kWaiting; }));
    // One millisecond past the start, so that the next frames find it behind them and both races
    // begin to run.
    players.advance(host.start_ms() - players.clock_ms + 1);
    ASSERT_TRUE(frames([&] { return host.state == NetRace::kRunning && joiner.state == NetRace::kRunning; }));
    race::CarInput input;
    for (std::int64_t tick = 0; tick < 20 * 50; tick += 50) {
        for (NetRace* r : {&host, &joiner}) {
            // Each step is wrapped in this order: `before_step` gets the tick at which the step
            // begins and `after_step` the one at which it ends, 50 later. The host's count below
            // is one state for each of the 20 steps.
            r->before_step(tick);
            r->session()->step_once(std::vector<race::CarInput>(2, input));
            r->after_step(tick + 50, input, 0);
        }
        players.pump([] { return false; }, 2);
    }
    EXPECT_EQ(host.states_sent(), 20u);
    ASSERT_TRUE(frames([&] { return host.standings()[1].has_state && joiner.standings()[1].has_state; }));
    EXPECT_TRUE(host.standings()[1].linked);
    // A linked car with a known state can still be a ghost: this early in the race the start
    // itself is the reason.
    EXPECT_EQ(host.standings()[1].ghost_reason, "the start");

    host.finished(90000, 30000);
    EXPECT_FALSE(host.all_done());
    ASSERT_TRUE(frames([&] { return joiner.standings()[1].finished; }));
    ASSERT_EQ(joiner.claims.size(), 1u);
    // Claims name cars by seat. Seen from the joiner the host sits in seat 1, although it is car 0
    // of the list.
    EXPECT_EQ(joiner.claims[0].car, 1u);
    EXPECT_EQ(joiner.claims[0].clock, 90000);
    EXPECT_EQ(joiner.claims[0].total, 30000) << "the second time carried unchanged";
    // The joiner never finishes. Retiring closes its own seat and the host's claim closes the
    // other, which together end the race on this side before the host hears of it.
    joiner.retire();
    EXPECT_TRUE(joiner.all_done()) << "finished or left, every seat";
    ASSERT_TRUE(frames([&] { return host.standings()[1].left; }));
    EXPECT_TRUE(host.all_done());
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), "Joiner left the race");
    EXPECT_TRUE(host.field->cars[1].gone);
}

// A race over a session that is neither hosting nor joined: offline, but its events still
// count.
struct Alone : ::testing::Test {
    // Player 5 sits in seat 1. The session is declared before the race because the race is built
    // on it.
    Alone() : race(session, two_players(5, 0)) { race.attach(*ring.session); }
    // A pushed event takes effect only when the race runs a frame, so the two always go together
    // here.
    void event(Event e) {
        session.push(std::move(e));
        race.frame(0.016);
    }
    torv::net::Session session;
    test::NetRing ring;
    NetRace race;
};

TEST_F(Alone, AnOfflineRaceRunsOnTheLocalPacer) {
    EXPECT_FALSE(race.session_active);
    race.frame(0.016);
    EXPECT_EQ(race.state, NetRace::kRunning);
    // Of 12.5 steps, 8 run, 4 whole ones are dropped and the half step stays as the phase.
    EXPECT_EQ(race.steps(12.5 * NetRace::kStepLength, 30), 8) << "12 steps' worth";
    EXPECT_NEAR(race.pacer.remainder, 0.5 * NetRace::kStepLength, 1e-9);
}

TEST_F(Alone, ALostConnectionLeavesEveryOtherCarGone) {
    Event e;
    e.kind = Event::Disconnected;
    e.text = "the host stopped answering";
    event(e);
    ASSERT_EQ(race.messages.size(), 1u);
    EXPECT_EQ(race.messages[0], "Connection lost: the host stopped answering");
    EXPECT_TRUE(race.connection_lost);
    EXPECT_EQ(race.lost_reason, "the host stopped answering");
    // Losing the connection does not end the race: the other cars leave it and the own car drives
    // on.
    EXPECT_EQ(race.state, NetRace::kRunning);
    const auto standings = race.standings();
    EXPECT_TRUE(standings[1].left);
    EXPECT_TRUE(standings[1].ghost);
    EXPECT_EQ(standings[1].ghost_reason, "left the race");
    // The car that left is also moved far off in the records that are drawn, so it does not stay
    // standing on the track.
    EXPECT_EQ(ring.session->published.shown_records[1].offset[1], -2000.0f);
    EXPECT_FALSE(race.all_done()) << "the own car still races";
    race.finished(3000, -1);
    EXPECT_TRUE(race.all_done());
}

// Neither id of the first flag belongs to a player in this race, so the text says "a player" and
// leaves out who saw it. The second has both names.
TEST_F(Alone, FlagsNameThePlayersTheyAreAbout) {
    Event e;
    e.kind = Event::Flag;
    e.player = 77;
    e.reporter = 99;
    e.flag = torv::net::FlagKind::too_fast;
    event(e);
    e.player = 5;
    e.reporter = 0;
    e.flag = torv::net::FlagKind::jumped;
    event(e);
    ASSERT_EQ(race.messages.size(), 2u);
    EXPECT_EQ(race.messages[0], "Warning: a player faster than its car can go");
    EXPECT_EQ(race.messages[1], "Warning: Joiner jumped along the track (seen by Host)");
}

TEST_F(Alone, AFinishSeenThreeSecondsLaterFlagsThatPlayer) {
    Event e;
    e.kind = Event::Finish;
    e.player = 5;
    // The event carries seconds and the claim ticks: 100 s times 3,000 is 300,000. The second
    // value, -1, passes through unchanged.
    e.value1 = 100.0;
    e.value2 = -1;
    event(e);
    event(e); // once
    ASSERT_EQ(race.claims.size(), 1u);
    EXPECT_EQ(race.claims[0].clock, 300000);
    EXPECT_EQ(race.claims[0].total, -1);
    // 309,000 less 300,000 is 9,000 ticks, the 3 seconds reported in the flag.
    race.observed_finish(1, 309000);
    // Had this replaced the first observation, the difference would be close to -100 seconds.
    race.observed_finish(1, 1); // the first stays
    // The claim and the observation are compared within a step, so no flag can be read before this
    // call.
    race.after_step(50, race::CarInput{}, 0);
    const auto flags = race.field->take_flags();
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].index, 1u);
    EXPECT_EQ(flags[0].kind, torv::net::FlagKind::unseen_finish);
    EXPECT_FLOAT_EQ(flags[0].value, 3.0f);
    race.after_step(100, race::CarInput{}, 0);
    EXPECT_TRUE(race.field->take_flags().empty()) << "compared once";
}

TEST_F(Alone, EventsAboutUnknownPlayersAndOtherRacesChangeNothing) {
    // The last kind, `Go + 100`, stands for one the race does not know. The others are known kinds
    // about a player who is not in the race, with NaN as the time.
    for (int kind : {int{Event::Finish}, int{Event::Retired}, int{Event::Contact}, int{Event::CarData}, Event::Go + 100}) {
        Event e;
        e.kind = kind;
        e.player = 99;
        e.value1 = std::nan("");
        event(e);
    }
    EXPECT_TRUE(race.claims.empty());
    EXPECT_TRUE(race.messages.empty());
    EXPECT_FALSE(race.standings()[1].left);

    CarService other;
    other.race_number = 4;
    other.events = {{100, 8, 0x3F800000}};
    Access::car_infos(session)[5] = with_service({}, other);
    Event data;
    data.kind = Event::CarData;
    data.player = 5;
    event(data);
    EXPECT_TRUE(race.field->cars[1].remote.events().empty()) << "another race's service";
    other.race_number = 3;
    // The record is replaced before the event is sent, because the event only announces it and the
    // race then reads it from the session.
    Access::car_infos(session)[5] = with_service({}, other);
    event(data);
    EXPECT_EQ(race.field->cars[1].remote.events().size(), 1u);

    for (double dt : {0.0, -1.0, std::nan(""), 10.0, std::numeric_limits<double>::infinity()}) {
        race.frame(dt);
        EXPECT_LE(race.steps(dt, 30), 8) << dt;
        // NaN fails this comparison as well, so the check also catches a phase spoiled by one of
        // the bad frame lengths.
        EXPECT_GE(race.pacer.remainder, 0.0) << dt;
    }
    Event lobby;
    lobby.kind = Event::Lobby;
    event(lobby);
    EXPECT_EQ(race.state, NetRace::kOver);
    // A tenth of a second would be six steps, but a race that is over runs none.
    EXPECT_EQ(race.steps(0.1, 30), 0);
}

TEST_F(Alone, TheDebugLinesComeEveryHalfSecondForEverySeat) {
    ASSERT_TRUE(kDebugLines);
    test::LogCapture log;
    // Of these three ticks only 1,500 is a multiple of the half second, 1,500 ticks, so one round
    // of lines is expected: one for each of the two seats.
    race.after_step(1450, race::CarInput{}, 0);
    race.after_step(1500, race::CarInput{}, 0);
    race.after_step(1550, race::CarInput{}, 0);
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.text.rfind("Online: clock", 0) == 0) lines.push_back(line.text);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex form(
        R"(Online: clock 1500 player (0|5) at -?\d+\.\d{4} -?\d+\.\d{4} -?\d+\.\d{4}, \d+\.\d{2} km/h( \(ghost\))?; )"
        R"(a state \d+ ms old; fuel -?\d+\.\d{3}, front grip -?\d+\.\d{4}, tread \d+\.\d{2}, hold \d+)");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], form)) << lines[1];
    EXPECT_NE(lines[1].find("player 5"), std::string::npos);
    EXPECT_NE(lines[1].find("(ghost)"), std::string::npos) << "no state yet";
}

} // namespace
} // namespace kelv::net
