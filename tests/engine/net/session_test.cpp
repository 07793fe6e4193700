/*
 * Drives a Session step by step over real loopback sockets, with the time handed in by each test,
 * and checks reliable delivery, resends, datagram packing, relaying, timeouts and the status
 * queries. Outgoing messages go from send into a connection's outbox, out through flush, and come
 * back to the test when sent drains the far socket. Incoming ones are built as bytes and given to
 * process by take, or to handle_datagram where finding the connection from the sender's address is
 * part of the test. Access sets private connection state as a starting point, so it has to be set
 * before the flush or take that reads it.
 */
#include "engine/net/session.h"

#include "tests/support/net_datagrams.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Session;
using torv::net::Writer;
using kelv::test::PeerDatagram;
using kelv::test::PeerMessage;
using Bytes = std::vector<std::uint8_t>;

using kelv::test::loopback;

// A session whose handler records every message and may run an action on a connection.
class Recording : public Session {
public:
    std::vector<Bytes> got;
    // Runs after the message is recorded and may drop the connection it is given, so handle must
    // not touch conn once this returns.
    std::function<void(Conn&)> on_message;
    using Session::handle_datagram;

protected:
    // Copies the bytes, since the span is just a view into the datagram being processed. The
    // message is stored before on_message runs, so it counts even when the handler drops the
    // connection.
    void handle(Conn& conn, std::span<const std::uint8_t> m, double) override {
        got.emplace_back(m.begin(), m.end());
        if (on_message) on_message(conn);
    }
};

// A session on loopback with a fixed clock, one connection to a socket the test reads.
struct SessionChannel : ::testing::Test {
    Recording session;
    torv::net::UdpSocket far;
    // Set by SetUp. Once a test lets the session drop this connection, the pointer must not be
    // used again.
    Session::Conn* conn = nullptr;
    // In milliseconds. Most tests leave it alone and pass later times such as clock + 250 straight
    // to flush, so no test of a delay has to sleep.
    double clock = 1000.0;

    // The clock is set before add_conn so that the connection's first times come from it. The far
    // socket is opened before its port is read: port 1 in open_for is not contacted, the real port
    // is the one local_port gives.
    void SetUp() override {
        session.set_clock([this] { return clock; });
        std::string error;
        ASSERT_TRUE(session.socket().open(0, &error)) << error;
        ASSERT_TRUE(far.open_for(loopback(1), &error)) << error;
        conn = &session.add_conn(loopback(far.local_port()));
    }

    // Drains what has reached the far socket, one entry per datagram, and returns at once with an
    // empty list if nothing is waiting. Datagrams read here are gone, so a second call shows what
    // was sent since the first.
    std::vector<Bytes> sent() {
        std::vector<Bytes> out;
        std::uint8_t buffer[4096];
        Address from;
        while (std::size_t n = far.recv_from(from, buffer, sizeof(buffer))) out.emplace_back(buffer, buffer + n);
        return out;
    }

    // Queues a reliable message without sending it; nothing leaves until flush. The tag makes each
    // message's bytes recognisable on the far side.
    void send(std::uint32_t tag, std::size_t size = 8) {
        Writer w;
        w.data = kelv::test::tagged_message(tag, size);
        session.send_reliable(*conn, w);
    }

    // Skips the lookup by address in handle_datagram and processes the datagram as the fixture
    // connection's own, at the current clock.
    void take(const PeerDatagram& d) { session.process(*conn, kelv::test::peer_datagram(d), clock); }
};

Bytes msg(std::uint8_t b) { return Bytes{b}; }

TEST_F(SessionChannel, AnAckConfirmsEverySequenceNumberBeforeItAcrossTheWrap) {
    // The five messages get 65534, 65535, 0, 1 and 2. An ack names the next sequence number the
    // peer expects, so ack 2 confirms the first four and leaves 2 in the outbox.
    Access::next_seq(*conn) = 65534;
    for (int k = 0; k < 5; ++k) send(k);
    ASSERT_EQ(Access::outbox(*conn).size(), 5u);
    EXPECT_EQ(Access::outbox(*conn).back().seq, 2);
    take({6, 2, {}, {}});
    ASSERT_EQ(Access::outbox(*conn).size(), 1u);
    EXPECT_EQ(Access::outbox(*conn).front().seq, 2);
    // Counted modulo 65536, sequence 2 lies 538 after 65000, so it is not among the numbers this
    // ack covers. A plain comparison would take 2 as smaller and remove it.
    take({6, 65000, {}, {}}); // an old ack removes nothing
    EXPECT_EQ(Access::outbox(*conn).size(), 1u);
}

TEST_F(SessionChannel, EarlyMessagesAreHeldOnceAndDeliveredInOrder) {
    Access::next_in(*conn) = 2;
    // Message 3 comes while 2 is still missing, so it waits. The second copy carries other bytes
    // to show which one is kept: the first, as the delivery of msg(3) below proves.
    take({6, 0, {{3, msg(3)}}, {}});
    take({6, 0, {{3, msg(33)}}, {}});
    EXPECT_TRUE(session.got.empty());
    ASSERT_EQ(Access::early(*conn).size(), 1u);
    // The missing message releases the held one in the same call, which moves next_in from 2 past
    // both to 4.
    take({6, 0, {{2, msg(2)}}, {}});
    EXPECT_EQ(session.got, (std::vector<Bytes>{msg(2), msg(3)}));
    EXPECT_EQ(Access::next_in(*conn), 4);
    EXPECT_TRUE(Access::early(*conn).empty());
    take({6, 0, {{2, msg(2)}, {3, msg(3)}}, {}}); // repeats are not delivered again
    EXPECT_EQ(session.got.size(), 2u);
}

TEST_F(SessionChannel, MessagesOutsideTheWindowAreIgnoredButAcknowledged) {
    Access::next_in(*conn) = 2;
    // Cleared first, so the flag can be true afterwards only because of the message taken next.
    // Even an ignored message needs an answer, or its sender would go on resending it.
    Access::ack_due(*conn) = false;
    // 602 is 600 ahead of the expected 2, beyond the 512 numbers the window spans.
    take({6, 0, {{602, msg(1)}}, {}});
    EXPECT_TRUE(Access::ack_due(*conn));
    EXPECT_TRUE(Access::early(*conn).empty());
    take({6, 0, {{513, msg(1)}}, {}}); // 511 ahead is the last one held
    take({6, 0, {{514, msg(1)}}, {}});
    EXPECT_EQ(Access::early(*conn).size(), 1u);
    EXPECT_TRUE(session.got.empty());
}

TEST_F(SessionChannel, UnreliableMessagesAreDeliveredAsTheyCome) {
    // Unreliable messages carry no sequence number here, so the repeated 9 is delivered again, and
    // nothing about them asks for an ack.
    take({6, 0, {}, {msg(9), msg(8)}});
    take({6, 0, {}, {msg(9)}});
    EXPECT_EQ(session.got, (std::vector<Bytes>{msg(9), msg(8), msg(9)}));
    EXPECT_FALSE(Access::ack_due(*conn));
}

TEST(SessionRto, FollowsTheRoundTripWithinItsClamps) {
    // The same three pairs drive the resend test below: 100 ms at no round trip, 300 at 200, 1000
    // at 900.
    EXPECT_EQ(Session::rto_ms(0), 100.0);
    EXPECT_EQ(Session::rto_ms(200), 300.0);
    EXPECT_EQ(Session::rto_ms(900), 1000.0);
}

TEST_F(SessionChannel, AMessageIsResentAfterTheRto) {
    struct Case {
        double rtt, rto;
    };
    for (const Case c : {Case{0, 100}, Case{200, 300}, Case{900, 1000}}) {
        // An unacknowledged message stays in the outbox, so without this the earlier cases'
        // messages would be resent along with this one.
        Access::outbox(*conn).clear();
        Access::rtt_ms(*conn) = c.rtt;
        send(1);
        session.flush(*conn, clock);
        ASSERT_EQ(sent().size(), 1u);
        Access::last_sent(*conn) = -1e9; // keep the keep-alive out of the way
        // With last_sent far in the past a keep-alive is due, so this flush sends one datagram
        // whatever happens to the message. One millisecond before the RTO that datagram must carry
        // no reliable message; at exactly the RTO it must carry one.
        session.flush(*conn, clock + c.rto - 1);
        const auto early = sent();
        ASSERT_EQ(early.size(), 1u) << c.rtt; // only the keep-alive
        EXPECT_TRUE(kelv::test::parse_peer_datagram(early[0])->reliable.empty()) << c.rtt;
        Access::last_sent(*conn) = -1e9;
        session.flush(*conn, clock + c.rto);
        auto again = sent();
        ASSERT_EQ(again.size(), 1u) << c.rtt;
        EXPECT_EQ(kelv::test::parse_peer_datagram(again[0])->reliable.size(), 1u) << c.rtt;
    }
}

TEST_F(SessionChannel, OnlyTheFirst32AreSentInDatagramsOfAtMost1200Bytes) {
    // Numbering starts at 0, so tag k travels as sequence k, and the loop below can rebuild the
    // expected bytes from the sequence number alone.
    for (int k = 0; k < 40; ++k) send(k, 300);
    session.flush(*conn, clock);
    std::vector<std::uint16_t> seqs;
    const auto datagrams = sent();
    ASSERT_GT(datagrams.size(), 1u);
    for (const auto& d : datagrams) {
        EXPECT_LE(d.size(), 1200u);
        const auto parsed = kelv::test::parse_peer_datagram(d);
        ASSERT_TRUE(parsed);
        for (const auto& m : parsed->reliable) {
            EXPECT_EQ(m.bytes, kelv::test::tagged_message(m.seq, 300));
            seqs.push_back(m.seq);
        }
    }
    ASSERT_EQ(seqs.size(), 32u);
    // Checks order, gaps and repeats at once: the datagrams read in turn must give exactly 0 to
    // 31. The other eight messages wait for acks.
    for (std::size_t k = 0; k < seqs.size(); ++k) EXPECT_EQ(seqs[k], k);
    // A message costs 4 bytes beside its own and an empty datagram 10, so three make 922 bytes and
    // a fourth would make 1226, over the limit. 32 messages then fill ten datagrams and leave two
    // for the eleventh.
    EXPECT_EQ(datagrams.size(), 11u); // three 300-byte messages fill a datagram
}

TEST_F(SessionChannel, AnIdleConnectionKeepsAliveEvery250Ms) {
    // A due ack would make flush send at once, so both reasons to send are reset before the idle
    // time is measured.
    Access::last_sent(*conn) = clock;
    Access::ack_due(*conn) = false;
    session.flush(*conn, clock + 249);
    EXPECT_TRUE(sent().empty());
    session.flush(*conn, clock + 250);
    auto d = sent();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].size(), 10u);
    EXPECT_EQ(d[0], kelv::test::peer_datagram({6, 0, {}, {}}));
}

TEST_F(SessionChannel, ARelayedConnectionWrapsItsDatagramsForTheServer) {
    torv::net::UdpSocket server;
    std::string error;
    ASSERT_TRUE(server.open_for(loopback(1), &error));
    session.set_server(loopback(server.local_port()));
    Access::relay_key(*conn) = 0x1122334455667788ull;
    // The connection's datagrams now go to the server's socket, so this test reads there and not
    // through sent.
    Access::address(*conn) = session.server();
    Access::next_in(*conn) = 7;
    // Nothing is queued; 300 ms is past the keep-alive interval, which is what makes flush send.
    session.flush(*conn, clock + 300);
    std::uint8_t buffer[64];
    Address from;
    ASSERT_TRUE(server.wait_readable(1000));
    const std::size_t n = server.recv_from(from, buffer, sizeof(buffer));
    EXPECT_EQ(Bytes(buffer, buffer + n), kelv::test::relayed_datagram(Access::relay_key(*conn), kelv::test::peer_datagram({6, 7, {}, {}})));
    // The wrapper adds 12 bytes, among them the 64-bit key, to the 10 of an empty datagram.
    EXPECT_EQ(n, 22u);
}

TEST_F(SessionChannel, AnAckIsSentAtOnceAndOnlyOnce) {
    take({6, 0, {{0, msg(5)}}, {}});
    // Rules out the keep-alive, so the datagram can come only from the pending ack. Message 0 was
    // delivered, so the ack names 1, and sending it clears the flag for the second flush.
    Access::last_sent(*conn) = clock;
    session.flush(*conn, clock);
    auto d = sent();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(kelv::test::parse_peer_datagram(d[0])->ack, 1);
    session.flush(*conn, clock);
    EXPECT_TRUE(sent().empty());
}

TEST_F(SessionChannel, UnreliableMessagesGoOutOnce) {
    Writer w;
    w.data = {1, 2, 3};
    session.send_unreliable(*conn, w);
    session.flush(*conn, clock);
    auto d = sent();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(kelv::test::parse_peer_datagram(d[0])->unreliable, std::vector<Bytes>{w.data});
    // A second later the keep-alive gives a datagram to inspect, and the message must not be in
    // it: flush empties the unreliable queue instead of waiting for an ack.
    session.flush(*conn, clock + 1000);
    d = sent();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(kelv::test::parse_peer_datagram(d[0])->unreliable.empty());
}

TEST_F(SessionChannel, APeerDatagramFromTheRelayServerIsNotADirectConnections) {
    session.set_server(Access::address(*conn)); // the server shares the connection's address
    session.handle_datagram(Access::address(*conn), kelv::test::peer_datagram({6, 0, {{0, msg(1)}}, {}}), clock);
    EXPECT_TRUE(session.got.empty());
    EXPECT_EQ(Access::next_in(*conn), 0);
    // Relayed under the connection's key, it is taken.
    Access::relay_key(*conn) = 5;
    session.handle_datagram(Access::address(*conn), kelv::test::relayed_datagram(5, kelv::test::peer_datagram({6, 0, {{0, msg(1)}}, {}})), clock);
    EXPECT_EQ(session.got.size(), 1u);
    // Sequence 1 is the next one expected, so only the unknown key 6 can be why this is not
    // delivered.
    session.handle_datagram(Access::address(*conn), kelv::test::relayed_datagram(6, kelv::test::peer_datagram({6, 0, {{1, msg(1)}}, {}})), clock);
    EXPECT_EQ(session.got.size(), 1u);
}

TEST_F(SessionChannel, DatagramsFromStrangersOrWithOtherMagicsAreDropped) {
    // Each datagram in this test carries sequence 0 while the connection still expects 0, so one
    // wrongly accepted would show up in got.
    session.handle_datagram(loopback(1), kelv::test::peer_datagram({6, 0, {{0, msg(1)}}, {}}), clock);
    auto other = kelv::test::peer_datagram({6, 0, {{0, msg(1)}}, {}});
    // Byte 3 is the last of the four magic bytes; the rest of the datagram stays valid.
    other[3] = 'X';
    session.handle_datagram(Access::address(*conn), other, clock);
    session.set_hosting(true); // a stranger's first message is not a hello: no admission
    session.handle_datagram(loopback(1), kelv::test::peer_datagram({6, 0, {{0, msg(5)}}, {}}), clock);
    EXPECT_TRUE(session.got.empty());
    // A connection is also found by its alternative addresses, so the same sequence 0 is now
    // delivered.
    Access::alt_addresses(*conn).push_back(loopback(2));
    session.handle_datagram(loopback(2), kelv::test::peer_datagram({6, 0, {{0, msg(1)}}, {}}), clock);
    EXPECT_EQ(session.got.size(), 1u);
}

TEST_F(SessionChannel, AHandlerThatDropsItsConnectionEndsTheDatagram) {
    // The connection goes away in the middle of its own datagram. Processing has to notice this
    // after each delivery: the second reliable message and the unreliable one must not be handed
    // on.
    session.on_message = [this](Session::Conn& c) { session.drop_conn(&c, "left"); };
    session.handle_datagram(Access::address(*conn), kelv::test::peer_datagram({6, 0, {{0, msg(1)}, {1, msg(2)}}, {msg(3)}}), clock);
    EXPECT_EQ(session.got.size(), 1u);
    EXPECT_TRUE(session.conns().empty());
}

TEST_F(SessionChannel, ACutDatagramStopsWhereItFails) {
    auto whole = kelv::test::peer_datagram({6, 0, {{0, msg(1)}, {1, msg(2)}}, {msg(3)}});
    // Each cut gets a new session, because a delivered message moves next_in and the next cut
    // would then see repeats.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        Recording fresh;
        fresh.set_clock([this] { return clock; });
        ASSERT_TRUE(fresh.socket().open(0, nullptr)); // a closed socket ends a datagram after one message
        auto& c = fresh.add_conn(Access::address(*conn));
        const double heard = Access::last_heard(c);
        fresh.process(c, std::span(whole).first(cut), clock + 5);
        std::size_t expected = cut >= 19 ? 2 : cut >= 14 ? 1 : 0; // messages end at bytes 14 and 19
        if (cut == whole.size()) expected = 3;
        EXPECT_EQ(fresh.got.size(), expected) << cut;
        // The first 8 bytes are enough to count as hearing from the peer, even if no message
        // follows.
        EXPECT_EQ(Access::last_heard(c), cut >= 8 ? clock + 5 : heard) << cut;
    }
    // Counts beyond the bytes deliver only what is there.
    Bytes lying = kelv::test::peer_datagram({6, 0, {{0, msg(1)}}, {}});
    // Byte 8 holds the number of reliable messages. It claims 200 where one is present, and
    // reading stops at the end of the bytes after delivering that one.
    lying[8] = 200;
    take({});
    session.got.clear();
    Access::next_in(*conn) = 0;
    session.process(*conn, lying, clock);
    EXPECT_EQ(session.got.size(), 1u);
}

TEST_F(SessionChannel, ASilentOrNeverAcknowledgingPeerTimesOut) {
    auto& quiet = session.add_conn(loopback(3));
    send(1);
    session.flush(*conn, clock);
    // The first peer keeps talking but never acknowledges; the second says nothing.
    for (double t = 0; t < 8000; t += 500) take({6, 0, {}, {}}), clock += 500;
    // The clock now stands at 9000. The message has been unacknowledged and the second peer silent
    // since 1000, so at 8999 both are just inside 8000 ms and at 9001 both are past it. The first
    // peer was heard at 8500, so it goes for the missing ack and not for silence.
    session.drop_expired(clock - 1);
    EXPECT_EQ(session.conns().size(), 2u);
    (void)quiet;
    session.drop_expired(clock + 1);
    EXPECT_TRUE(session.conns().empty());
}

TEST_F(SessionChannel, ClosingConnectionsAreDroppedPastTheirTime) {
    Access::closing_at(*conn) = clock + 10;
    // The closing time itself still keeps the connection; it has to be passed.
    session.drop_expired(clock + 10);
    EXPECT_EQ(session.conns().size(), 1u);
    session.drop_expired(clock + 11);
    EXPECT_TRUE(session.conns().empty());
}

TEST_F(SessionChannel, QueriesOfAJoiner) {
    Access::player_id(*conn) = 0;
    Access::rtt_ms(*conn) = 40;
    auto& peer = session.add_conn(loopback(9));
    Access::peer(peer) = true;
    Access::player_id(peer) = 2;
    Access::rtt_ms(peer) = 15;
    Access::relay_key(peer) = 3;
    Access::own_id(session) = 1;
    // Pairs of player id and round trip. Player 3 has no connection here and is reached through
    // the host.
    Access::players(session) = {{0, 0}, {1, 30}, {2, 50}, {3, 70}};
    EXPECT_EQ(session.host_conn(), conn);
    EXPECT_EQ(session.peer_conn(2), &peer);
    EXPECT_EQ(session.peer_conn(3), nullptr);
    EXPECT_EQ(session.rtt_ms(), 40.0);
    const auto host = session.link(0);
    EXPECT_TRUE(host.up && host.direct && !host.via_relay);
    // For a joiner an id that belongs to no player in the list can still give the host's link; for
    // a host the same 150 is not up.
    EXPECT_EQ(session.link(150).rtt_ms, 40.0);
    const auto relayed = session.link(2);
    EXPECT_TRUE(relayed.up && !relayed.direct && relayed.via_relay);
    EXPECT_EQ(relayed.rtt_ms, 15.0);
    const auto through = session.link(3);
    EXPECT_TRUE(through.up && !through.direct && !through.via_relay);
    // The joiner's 40 ms to the host plus the 70 ms listed for player 3.
    EXPECT_EQ(through.rtt_ms, 110.0);
    // Neither the session's own id nor a player missing from the list has a link.
    EXPECT_FALSE(session.link(1).up);
    EXPECT_FALSE(session.link(7).up);

    EXPECT_EQ(session.clock_offset_ms(), 0.0);
    session.race_start = 5000;
    EXPECT_EQ(session.race_start_ms(), 5000.0);
    // The sample with the smallest first value wins, and of the two with 20 the earlier one,
    // giving 200. The start at 5000 then becomes 4800 on the local clock.
    Access::clock_samples(*conn) = {{30, 100}, {20, 200}, {20, 300}, {25, 400}};
    EXPECT_EQ(session.clock_offset_ms(), 200.0);
    EXPECT_EQ(session.race_start_ms(), 4800.0);
    // Zero means no start is set, so the offset is not taken off; otherwise this would give -200.
    session.race_start = 0;
    EXPECT_EQ(session.race_start_ms(), 0.0);
}

TEST_F(SessionChannel, QueriesOfAHost) {
    session.set_hosting(true);
    Access::rtt_ms(*conn) = 80;
    auto& admitted = session.add_conn(loopback(9));
    Access::player_id(admitted) = 1;
    Access::rtt_ms(admitted) = 30;
    // A sample is present on purpose: a host keeps an offset of 0, and the race start stays
    // unshifted, whatever its connections hold.
    Access::clock_samples(admitted) = {{1, 1}};
    Access::own_id(session) = 0;
    Access::players(session) = {{0, 0}, {1, 0}};
    session.race_start = 5000;
    EXPECT_EQ(session.host_conn(), nullptr);
    EXPECT_EQ(session.rtt_ms(), 30.0); // the unadmitted connection does not count
    EXPECT_TRUE(session.link(1).up);
    EXPECT_FALSE(session.link(150).up);
    EXPECT_FALSE(session.link(0).up);
    EXPECT_EQ(session.clock_offset_ms(), 0.0);
    EXPECT_EQ(session.race_start_ms(), 5000.0);
    EXPECT_TRUE(session.alive(&admitted));
    EXPECT_EQ(session.conn_for(loopback(9)), &admitted);

    Writer w;
    w.data = {1};
    Access::closing_at(*conn) = 0;
    session.broadcast_reliable(w, nullptr);
    EXPECT_TRUE(Access::outbox(*conn).empty());
    EXPECT_EQ(Access::outbox(admitted).size(), 1u);
    // The second argument is a connection to leave out, so its outbox stays at the one message
    // from the first broadcast.
    session.broadcast_reliable(w, &admitted);
    EXPECT_EQ(Access::outbox(admitted).size(), 1u);
    // Closing the socket ends every connection for alive, though none was dropped. This is the
    // check that stops a datagram after one message on a closed socket.
    session.socket().close();
    EXPECT_FALSE(session.alive(&admitted));
}

} // namespace
