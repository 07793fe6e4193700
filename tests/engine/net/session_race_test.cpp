// The session's race messages handled as they arrive: the grid and race start, the clock
// samples behind the start on each side's clock, the store and relaying of car states,
// contacts with their impulse cap and plausibility flags with their records.

#include "engine/net/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace torv::net {
namespace {

using Access = torv::net::SessionTestAccess;

using kelv::test::loopback;

// Makes the base class's handle public, so a test can pass in message bytes with an arrival time
// of its own choice and needs no real transport.
class Open : public Session {
public:
    using Session::handle;
};

// Fixture with one session whose host or joiner role each test sets up by itself. The session's
// clock stands at 1000 throughout, while the arrival time of a message is the separate now
// argument of handle.
struct SessionRace : ::testing::Test {
    // The lambda reads the member at each call. It is declared after the session, but both are
    // constructed before this body runs.
    SessionRace() { session.set_clock([this] { return clock; }); }
    // Adds a connection and a roster entry that share one id, as the host identifies a sender by
    // its connection. Tests go on using the returned reference after adding further joiners.
    Session::Conn& joiner(int id) {
        auto& c = session.add_conn(loopback(static_cast<std::uint16_t>(9000 + id)));
        Access::player_id(c) = id;
        Access::players(session).push_back(Player{});
        Access::players(session).back().id = static_cast<std::uint8_t>(id);
        Access::players(session).back().name = "p" + std::to_string(id);
        return c;
    }
    // Gives the session id 0 and its own roster entry. Tests call it before joiner, which puts the
    // host first in the roster.
    void host() {
        session.set_hosting(true);
        Access::own_id(session) = 0;
        Access::players(session).push_back(Player{});
        Access::players(session).back().name = "host";
    }
    void handle(Session::Conn& c, const Writer& w, double now) { session.handle(c, w.data, now); }
    // Drains the queue, so each call returns just what was raised since the last one. A bare call
    // discards older events.
    std::vector<Event> events() {
        std::vector<Event> out;
        while (auto e = session.next_event()) out.push_back(*e);
        return out;
    }

    Open session;
    double clock = 1000;
};

Writer typed(std::uint8_t type) {
    Writer w;
    w.u8_(type);
    return w;
}

// The car id is only what the sender claims. Tests write a wrong one on purpose to see which id
// the receiver stores.
Writer state(std::uint8_t car, std::uint32_t counter) {
    Writer w = typed(msg_state);
    CarSnapshot s;
    s.car = car;
    s.counter = counter;
    s.motion.pos[0] = 0x41200000u;
    write_snapshot(w, s);
    return w;
}

// t0 is on the receiver's own clock, tr and ts on the other side's. With arrival time now, the
// round trip is (now - t0) - (ts - tr) and the offset is ((tr - t0) + (ts - now)) / 2.
Writer pong(double t0, double tr, double ts) {
    Writer w = typed(msg_pong);
    w.f64_(t0), w.f64_(tr), w.f64_(ts);
    return w;
}

TEST_F(SessionRace, TheGridPutsComputerCarsAheadThenPlayersThenTheRest) {
    host();
    joiner(2);
    joiner(5);
    session.settings.cpu_cars.resize(2);
    session.settings.race = "ring";
    session.settings.laps = 3;
    session.settings.cpu_ahead = 1;
    session.load();
    // Computer cars are numbered from 0x80. With one of the two ahead, the order is 0x80, then
    // players 0, 2 and 5, then 0x81.
    EXPECT_EQ(session.grid, (std::vector<std::uint8_t>{0x80, 0, 2, 5, 0x81}));
    EXPECT_EQ(session.race_phase, 1);
    auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Event::Load);
    EXPECT_EQ(got[0].text2, "ring");
    // Asking for more cars ahead than exist puts both in front and adds no empty places.
    session.settings.cpu_ahead = 5;
    session.start_load();
    EXPECT_EQ(session.grid, (std::vector<std::uint8_t>{0x80, 0x81, 0, 2, 5}));
    ASSERT_EQ(session.conns().size(), 2u);
    ASSERT_FALSE(Access::outbox(*session.conns()[0]).empty());

    // A joiner reads the load message and raises Load with the grid.
    Open other;
    // The second session plays the joiner with id 2, whose queue on the host is the first
    // connection's.
    Access::own_id(other) = 2;
    auto& to_host = other.add_conn(loopback(47630));
    // back() is the message of the second load, so the grid has to match the one built with both
    // computer cars ahead.
    other.handle(to_host, Access::outbox(*session.conns()[0]).back().bytes, 5);
    EXPECT_EQ(other.grid, session.grid);
    EXPECT_EQ(other.settings.race, "ring");
    EXPECT_EQ(other.settings.laps, 3);
    EXPECT_EQ(other.race_phase, 1);
    const auto e = other.next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Event::Load);
    EXPECT_EQ(e->bytes, session.grid);

    // Everyone loaded, then go: the start on the host's clock, converted on the joiner's.
    EXPECT_FALSE(session.all_loaded());
    // The host has to report itself loaded as well; the messages of the connections cover the
    // joiners alone.
    session.loaded();
    for (auto& c : session.conns()) handle(*c, typed(msg_loaded), clock);
    EXPECT_TRUE(session.all_loaded());
    // Throws away the Load event of the second start, so that Go is the single event checked
    // below.
    events();
    // The delay counts from the session's clock: 1000 + 3000 gives the start at 4000.
    session.go(3000);
    got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Event::Go);
    EXPECT_EQ(got[0].time_ms, 4000);
    // This sample comes before the go message so that an offset exists for the conversion: ((5020
    // - 1000) + (5030 - 1050)) / 2 = 4000.
    other.handle(to_host, pong(1000, 5020, 5030).data, 1050);
    other.handle(to_host, Access::outbox(*session.conns()[0]).back().bytes, 1100);
    EXPECT_EQ(other.race_phase, 2);
    const auto go = other.next_event();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->kind, Event::Go);
    EXPECT_EQ(go->time_ms, 0.0) << "4,000 on the host's clock, 4,000 ms behind it here";
}

TEST_F(SessionRace, PongsGiveTheRoundTripAndTheSmallestSamplesOffset) {
    auto& c = session.add_conn(loopback(47630));
    EXPECT_EQ(session.race_start_ms(), 0.0);
    session.race_start = 7000;
    EXPECT_EQ(session.race_start_ms(), 7000.0) << "no sample: unchanged";
    handle(c, pong(1000, 5020, 5030), 1050);
    // 50 ms passed here and the other side held the ping for 10 ms, which leaves 40.
    EXPECT_EQ(Access::rtt_ms(c), 40.0);
    EXPECT_EQ(session.clock_offset_ms(), 4000.0);
    // Drops the 40 ms sample, so the three below compete only with each other.
    Access::clock_samples(c).clear();
    handle(c, pong(0, 100, 100), 50);   // 50 ms, offset 75
    handle(c, pong(0, 200, 200), 30);   // 30 ms, offset 185
    handle(c, pong(0, 300, 300), 30);   // 30 ms, offset 285
    // On equal round trips the earlier sample stays, so the offset is 185 and not 285.
    EXPECT_EQ(session.clock_offset_ms(), 185.0) << "the first 30 ms sample";
    EXPECT_EQ(session.race_start_ms(), 7000.0 - 185.0);
    // Both values are kept, because a refused pong must change neither the sample list nor the
    // last round trip.
    const auto samples = Access::clock_samples(c).size();
    const double rtt = Access::rtt_ms(c);
    // The round trip would come to 105 ms, which is in range, so the order of tr and ts alone gets
    // this pong refused.
    handle(c, pong(0, 10, 5), 100);        // tr after ts
    handle(c, pong(0, 0, 0), 10001);       // above 10,000 ms
    // The round trip would be 50 - 100 = -50.
    handle(c, pong(100, 0, 0), 50);        // below 0
    EXPECT_EQ(Access::clock_samples(c).size(), samples);
    EXPECT_EQ(Access::rtt_ms(c), rtt);
    // Three samples are already stored, so these would make 23 without the limit of 16.
    for (int k = 0; k < 20; ++k) handle(c, pong(0, 1, 1), 10);
    EXPECT_EQ(Access::clock_samples(c).size(), 16u);
}

TEST_F(SessionRace, TheHostRelaysStatesExceptBetweenDirectlyLinkedPlayers) {
    host();
    auto& two = joiner(2);
    auto& three = joiner(3);
    handle(two, state(9, 1), 10);
    ASSERT_EQ(Access::unreliable_out(three).size(), 1u);
    EXPECT_TRUE(Access::unreliable_out(two).empty());
    // The first byte is the message type, which read_snapshot does not expect.
    Reader r(std::span(Access::unreliable_out(three)[0]).subspan(1));
    CarSnapshot relayed;
    ASSERT_TRUE(read_snapshot(r, relayed));
    EXPECT_EQ(relayed.car, 2) << "the sender's id, not the one it wrote";
    ASSERT_TRUE(session.remote(2));
    EXPECT_EQ(session.remote(2)->count, 1u);
    EXPECT_EQ(session.remote(2)->received_ms, 10.0);

    // A link counts only when both sides report it, that is, when the pair is present in both
    // orders. Until then the host keeps relaying, or one side could miss the other's states.
    session.link_reports.insert({3, 2});
    handle(two, state(2, 2), 20);
    EXPECT_EQ(Access::unreliable_out(three).size(), 2u) << "only one side reported the link";
    session.link_reports.insert({2, 3});
    handle(two, state(2, 3), 30);
    EXPECT_EQ(Access::unreliable_out(three).size(), 2u);
    // The host stores the state for itself even when it no longer relays it.
    EXPECT_EQ(session.remote(2)->count, 3u);

    // Late and repeated counters are dropped.
    handle(two, state(2, 3), 40);
    handle(two, state(2, 1), 50);
    EXPECT_EQ(session.remote(2)->count, 3u);
    // The arrival time stays at that of counter 3, so a dropped state does not make the car look
    // freshly updated.
    EXPECT_EQ(session.remote(2)->received_ms, 30.0);
    // A cut state is ignored.
    Writer cut = state(2, 9);
    // Counter 9 would be new enough, so only the missing bytes keep this state out.
    cut.data.resize(50);
    handle(two, cut, 60);
    EXPECT_EQ(session.remote(2)->count, 3u);
}

TEST_F(SessionRace, AJoinerStoresOthersStatesButNotItsOwn) {
    Access::own_id(session) = 4;
    auto& host_link = session.add_conn(loopback(47630));
    auto& peer = session.add_conn(loopback(9001));
    // Marks the link as one to another player. States from it are stored under that connection's
    // id, while those from the host keep the car id written in them.
    Access::peer(peer) = true;
    Access::player_id(peer) = 6;
    // The host may send back this session's own car, which must not appear as a remote one.
    handle(host_link, state(4, 1), 1);
    EXPECT_EQ(session.remote(4), nullptr);
    handle(host_link, state(2, 1), 1);
    // The peer writes 9 but its connection belongs to player 6, so the state is stored under 6.
    handle(peer, state(9, 1), 2);
    ASSERT_TRUE(session.remote(2));
    ASSERT_TRUE(session.remote(6));
    EXPECT_EQ(session.remote(9), nullptr);
}

// The from byte is the sender's claim, which the host replaces with the id of the connection.
Writer contact(std::uint8_t target, std::uint8_t from, float ix, float iz) {
    Writer w = typed(msg_contact);
    w.u8_(target), w.u8_(from), w.u32_(77), w.f32_(1.5f), w.f32_(-2.5f), w.f32_(ix), w.f32_(iz);
    return w;
}

TEST_F(SessionRace, ContactsAreCappedAndForwarded) {
    host();
    auto& two = joiner(2);
    auto& three = joiner(3);
    // The impulse has length 100,000 and is scaled to 60,000. Both parts shrink by 0.6, so the
    // direction stays: 80,000 becomes 48,000 and 60,000 becomes 36,000.
    handle(two, contact(0, 9, 80000, 60000), 1);
    auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Event::Contact);
    EXPECT_EQ(got[0].player, 2) << "the connection's player, not the written id";
    EXPECT_EQ(got[0].other, 0);
    EXPECT_EQ(got[0].hit.step, 77u);
    EXPECT_FLOAT_EQ(got[0].hit.impulse_x, 48000);
    EXPECT_FLOAT_EQ(got[0].hit.impulse_z, 36000);
    // A contact with a computer car is raised on the host, like one with the host's own car.
    // Length 5 is below the cap and passes unchanged.
    handle(two, contact(0x81, 9, 3, 4), 1);
    got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].other, 0x81);
    EXPECT_EQ(got[0].hit.impulse_x, 3);

    // The target is another joiner, so the host passes the message on and raises no event itself.
    handle(two, contact(3, 9, 5, 5), 1);
    EXPECT_TRUE(events().empty());
    ASSERT_EQ(Access::outbox(three).size(), 1u);
    Reader r(Access::outbox(three)[0].bytes);
    // Skips the type. The target follows, then the sender's id, rewritten from 9 to 2.
    r.u8_();
    EXPECT_EQ(r.u8_(), 3);
    EXPECT_EQ(r.u8_(), 2);
    Writer cut = contact(0, 9, 1, 1);
    // One missing byte in the last impulse value makes the whole contact invalid.
    cut.data.pop_back();
    handle(two, cut, 1);
    EXPECT_TRUE(events().empty());
}

Writer flag(std::uint8_t target, std::uint8_t kind, float value) {
    Writer w = typed(msg_flag);
    w.u8_(target), w.u8_(kind), w.f32_(value);
    return w;
}

TEST_F(SessionRace, FlagsAreLoggedOnceAndTheRecordsKeepTheLatestFifty) {
    host();
    auto& two = joiner(2);
    joiner(3);
    // Changes the player just added, so it has to follow joiner(3). The control byte in the name
    // has to come out of the log as a question mark.
    Access::players(session).back().name = "bad\x1b[2Jname";
    kelv::test::LogCapture log;
    handle(two, flag(3, 1, 12.34f), 1);
    // The same reporter, player and kind again: no new line or record even with another value, but
    // still an event, hence two events below.
    handle(two, flag(3, 1, 99.0f), 1);
    const std::string line = std::string("Online: bad?[2Jname flagged by p2: ") + flag_text(FlagKind::too_fast) + " (12.3)";
    EXPECT_EQ(log.count(line), 1u);
    EXPECT_EQ(session.flag_records.size(), 1u);
    EXPECT_EQ(events().size(), 2u);
    // Both kinds are refused, without an event or a record.
    for (std::uint8_t kind : {0, 6})
        handle(two, flag(3, kind, 1), 1);
    handle(two, flag(2, 2, 1), 1); // against itself
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(session.flag_records.size(), 1u);
    Writer cut = flag(3, 2, 1);
    cut.data.pop_back();
    handle(two, cut, 1);
    EXPECT_TRUE(events().empty());

    // Different players make 50 separate records. With the one for player 3 that is 51, one over
    // the limit.
    for (int k = 0; k < 50; ++k) {
        Event e;
        e.player = static_cast<std::uint8_t>(10 + k);
        e.reporter = 1;
        session.log_flag(e);
    }
    ASSERT_EQ(session.flag_records.size(), 50u);
    EXPECT_EQ(session.flag_records.front().player, 10) << "the 51st record dropped the oldest";

    // A closed session keeps no record, so the next session logs its flags again.
    session.close();
    EXPECT_TRUE(session.flag_records.empty());
}

TEST_F(SessionRace, AJoinersFinishIsRelayedUnderItsOwnId) {
    host();
    auto& two = joiner(2);
    auto& three = joiner(3);
    Writer w = typed(msg_finish);
    // The written id 7 is not the sender's; the relayed message and the event both have to carry
    // 2.
    w.u8_(7), w.f64_(81.5), w.f64_(-1);
    handle(two, w, 1);
    // The sender gets no copy of its own finish.
    EXPECT_TRUE(Access::outbox(two).empty());
    ASSERT_EQ(Access::outbox(three).size(), 1u);
    Reader r(Access::outbox(three)[0].bytes);
    EXPECT_EQ(r.u8_(), msg_finish);
    EXPECT_EQ(r.u8_(), 2);
    EXPECT_EQ(r.f64_(), 81.5);
    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Event::Finish);
    EXPECT_EQ(got[0].player, 2);
    EXPECT_EQ(got[0].value1, 81.5);
    EXPECT_EQ(got[0].value2, -1);
}

} // namespace
} // namespace torv::net
