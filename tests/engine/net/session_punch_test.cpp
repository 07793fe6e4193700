// The session's handling of relay answers, link reports and link counting, and punching, on
// sessions driven directly with the test clock (answers to punches are read on a probe socket).

#include "engine/net/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Event;
using torv::net::Player;
using torv::net::Reader;
using torv::net::Rv;
using torv::net::Session;
using torv::net::Writer;
using Bytes = std::vector<std::uint8_t>;
using kelv::test::loopback;

// A session the tests drive by hand: it publishes handle, runs on a clock the test moves by
// writing t, and turns events into a list. Server answers go in through answer and raw datagrams
// through handle_datagram, so a test controls both the order of messages and the time between
// them. Checks then read session state directly, or drain the events raised so far.
class Open : public Session {
public:
    using Session::handle;

    // Milliseconds. The nonzero start lets a stored time be told apart from the 0 that fields such
    // as slots_answer_ms hold until an answer is taken.
    double t = 1000.0;
    // The clock captures this and reads t on each call, so assigning t takes effect at once. A
    // copy of the object would still read the first one's t.
    Open() { set_clock([this] { return t; }); }
    ~Open() override { close(); }

    // Builds a complete message and parses it again, so handle_server gets a reader already past
    // the header, with the given fields next. The ASSERT leaves only this helper when it fails;
    // the calling test goes on.
    void answer(Rv kind, const Writer& fields) {
        Writer w = torv::net::rv_begin(kind, 3);
        w.data.insert(w.data.end(), fields.data.begin(), fields.data.end());
        Reader r;
        ASSERT_TRUE(torv::net::rv_parse(w.data, kind, r));
        handle_server(kind, r);
    }
    // Empties the queue, so a second call returns just the events raised since the first.
    std::vector<Event> drain() {
        std::vector<Event> out;
        while (auto e = next_event()) out.push_back(std::move(*e));
        return out;
    }
};

// Writes six bytes: status, a zero byte, then place and wait as 16-bit values. A refusal's reason
// text follows these, appended by the caller.
Writer slots_answer(std::uint8_t status, std::uint16_t place, std::uint16_t wait) {
    Writer w;
    w.u8_(status);
    w.u8_(0);
    w.u16_(place);
    w.u16_(wait);
    return w;
}

Player player(std::uint8_t id, std::vector<std::string> addresses = {}) {
    Player p;
    p.id = id;
    p.addresses = std::move(addresses);
    return p;
}

// A host with a relay server and the given joiners.
void relay_host(Open& h, std::initializer_list<std::uint8_t> joiners) {
    // Puts the session straight into the registered state without any exchange with a server. The
    // player list is replaced, with the host as id 0 in front.
    h.set_hosting(true);
    h.set_server(loopback(7));
    h.relay.registered = true;
    Access::players(h) = {player(0)};
    for (const auto id : joiners) Access::players(h).push_back(player(id));
}

TEST(RelayAnswers, SlotsWaitingStoresPlaceAndWaitAndDirtiesOnlyOnChange) {
    Open h;
    relay_host(h, {1, 2});
    h.slots.waiting = true;
    // Status 1 reports a place in line. A wait of 0xFFFF means no estimate and is stored as -1
    // seconds.
    h.answer(Rv::Slots, slots_answer(1, 3, 0xFFFF));
    EXPECT_EQ(h.slots.place, 3);
    EXPECT_EQ(h.slots.seconds, -1);
    EXPECT_TRUE(Access::roster_dirty(h));
    EXPECT_EQ(h.relay.slots_answer_ms, 1000.0);
    // Cleared by hand, since otherwise the flag left by the first answer would hide whether the
    // identical second one sets it again.
    Access::roster_dirty(h) = false;
    h.answer(Rv::Slots, slots_answer(1, 3, 0xFFFF));
    EXPECT_FALSE(Access::roster_dirty(h));
    h.answer(Rv::Slots, slots_answer(1, 2, 150));
    EXPECT_TRUE(Access::roster_dirty(h));
    EXPECT_EQ(h.slots.seconds, 150);
    // 150 seconds are 2.5 minutes, shown as 3.
    EXPECT_EQ(torv::net::relay_wait_text(h.slots), "Relay busy: 2nd in line, about 3 min");
    // Set to a nonzero value first so that the reset to 0 by a status 2 answer can be seen.
    h.relay.slots_last_ms = 5.0;
    h.answer(Rv::Slots, slots_answer(2, 0, 0));
    EXPECT_EQ(h.relay.slots_last_ms, 0.0);
    // A joiner takes no Slots answer; a cut one is ignored.
    Open j;
    // Waiting is set here too, so that not hosting is what keeps the answer from being taken.
    j.slots.waiting = true;
    j.answer(Rv::Slots, slots_answer(1, 4, 4));
    EXPECT_EQ(j.slots.place, 0);
    Writer cut = slots_answer(1, 9, 9);
    // Drops half of the 16-bit wait. The place before it is still readable, yet must not be
    // stored: an answer is applied whole or not at all.
    cut.data.pop_back();
    h.answer(Rv::Slots, cut);
    // Still the 2 from the third answer, so neither the status 2 answer, which carried place 0,
    // nor the cut one overwrote it.
    EXPECT_EQ(h.slots.place, 2);
}

TEST(RelayAnswers, RefusedSlotsRaiseRaceRefusedWithTheReasonOrTheDefault) {
    for (const auto& [reason, want] : {std::pair<std::string, std::string>{"too many races", "too many races"},
                                       {"", "the relay server refused the race"}, {"(cut)", "the relay server refused the race"}}) {
        Open h;
        relay_host(h, {1, 2});
        h.slots.waiting = true;
        // A leftover place, so that the checks below show the refusal resetting the queue state
        // and not just leaving defaults alone.
        h.slots.place = 4;
        Writer w = slots_answer(3, 0, 0);
        // "(cut)" is a marker for this loop: no reason is written at all and the message ends
        // after the wait. An unreadable reason must still refuse the race, with the default text.
        if (reason != "(cut)") w.str(reason);
        h.answer(Rv::Slots, w);
        const auto events = h.drain();
        ASSERT_EQ(events.size(), 1u) << reason;
        EXPECT_EQ(events[0].kind, Event::RaceRefused);
        EXPECT_EQ(events[0].text, want);
        EXPECT_FALSE(h.slots.waiting);
        EXPECT_EQ(h.slots.place, 0);
        EXPECT_EQ(h.slots.seconds, -1);
    }
}

TEST(RelayAnswers, UpdateRequiredWhileWaitingRefusesTheRaceAndKeepsTheSession) {
    Open h;
    relay_host(h, {1, 2});
    // The socket is opened so that the check below can tell a session that was kept from one that
    // was closed.
    ASSERT_TRUE(h.socket().open_for(loopback(7), nullptr));
    h.slots.waiting = true;
    Writer w;
    // The fields are error code 6, a text, three 16-bit version parts and a link. The parts 0, 2,
    // 0 become "0.2.0" in the event text.
    w.u8_(6);
    w.str("update");
    w.u16_(0), w.u16_(2), w.u16_(0);
    w.str("link");
    h.answer(Rv::ServerError, w);
    const auto events = h.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::RaceRefused);
    EXPECT_EQ(events[0].text, "update required to play online: version 0.2.0");
    EXPECT_TRUE(h.socket().is_open());
    ASSERT_TRUE(h.update_required);
    EXPECT_EQ(h.update_required->link, "link");
}

// The extras after the error text are optional. Whatever cannot be read is left out, but the
// update is still required and the race still refused.
TEST(RelayAnswers, CutOrLongUpdateExtrasReadAsEmpty) {
    struct Case {
        Bytes tail;
        std::string text;
        std::string link;
    };
    Writer long_link;
    long_link.u16_(1), long_link.u16_(2), long_link.u16_(3);
    long_link.str(std::string(129, 'x'));
    // The second tail holds one version part and half of the next, so the whole version is dropped
    // instead of showing a partial one. In the third the version is complete and just the
    // 129-character link is rejected, so the version stays in the text.
    const Case cases[] = {
        {{}, "update required to play online", ""},
        {{1, 0, 2}, "update required to play online", ""},
        {long_link.data, "update required to play online: version 1.2.3", ""},
    };
    for (const auto& c : cases) {
        Open h;
        relay_host(h, {});
        h.slots.waiting = true;
        Writer w;
        w.u8_(6);
        w.str("update");
        w.data.insert(w.data.end(), c.tail.begin(), c.tail.end());
        h.answer(Rv::ServerError, w);
        const auto events = h.drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, c.text);
        ASSERT_TRUE(h.update_required);
        EXPECT_EQ(h.update_required->link, c.link);
    }
}

TEST(RelayAnswers, AnAckOfLinkRequestsResendsOnlyTheRecentOnes) {
    Open s;
    s.t = 100000.0;
    // At t = 100000 this request was sent 5000 ms ago and the next one 1000 ms ago. The
    // acknowledgement leaves the older alone and reopens the recent one.
    s.relay.binds[1] = {0, 0, 0, true, 95000.0};
    s.relay.binds[2] = {0, 0, 0, true, 99000.0};
    Writer w;
    w.u8_(7);
    torv::net::put_u64(w, 77);
    s.answer(Rv::Ack, w);
    EXPECT_EQ(s.relay.server_token, 77u);
    EXPECT_TRUE(s.relay.binds[1].ready);
    EXPECT_EQ(s.relay.binds[1].last_sent, 95000.0);
    EXPECT_FALSE(s.relay.binds[2].ready);
    // The last send is moved a million milliseconds into the past, which makes the request overdue
    // whatever the resend interval, so it goes out again at the next chance.
    EXPECT_EQ(s.relay.binds[2].last_sent, 100000.0 - 1000000.0);
    s.relay.last_request = 5.0;
    Writer again;
    // Acknowledgement code 1 clears last_request where code 7 acted on the link requests. The
    // token follows the code in both.
    again.u8_(1);
    torv::net::put_u64(again, 78);
    s.answer(Rv::Ack, again);
    EXPECT_EQ(s.relay.last_request, 0.0);
}

TEST(RelayAnswers, JoinAnswersAndNoticesAreTakenOnceOnTheirOwnSide) {
    Open j;
    Writer a;
    torv::net::put_u64(a, 55);
    a.str("");
    torv::net::put_endpoints(a, {"10.0.0.1:1", "10.0.0.2:2"}, 6);
    j.answer(Rv::JoinAnswer, a);
    EXPECT_EQ(j.relay.join_token, 55u);
    EXPECT_EQ(j.relay.pending_join.endpoints.size(), 2u);
    // A second answer with another token. The joiner already holds 55, and replacing it would
    // break off the join in progress.
    Writer b;
    torv::net::put_u64(b, 66);
    b.str("");
    b.u8_(0);
    j.answer(Rv::JoinAnswer, b);
    EXPECT_EQ(j.relay.join_token, 55u);
    // Notices are meant for a host; this session is not hosting, so no join may be recorded.
    j.answer(Rv::JoinNotice, b);
    EXPECT_TRUE(j.relay.joins.empty());

    Open h;
    relay_host(h, {});
    Writer n;
    torv::net::put_u64(n, 66);
    torv::net::put_endpoints(n, {"10.0.0.3:3"}, 6);
    h.answer(Rv::JoinNotice, n);
    ASSERT_TRUE(h.relay.joins.contains(66));
    ASSERT_TRUE(h.relay.binds.contains(66));
    // A bind made for a join has session key 0, as the joiner is not yet part of a session.
    EXPECT_EQ(h.relay.binds[66].session_key, 0u);
    // Set by hand as a trace: if the repeated notice rebuilt the entry, the flag would fall back
    // to false and punching would start over.
    h.relay.joins[66].punched = true;
    h.answer(Rv::JoinNotice, n);
    EXPECT_TRUE(h.relay.joins[66].punched) << "a repeated notice changes nothing";
    // Registered without its fields cannot be read, so it raises no event.
    h.answer(Rv::Registered, Writer{});
    EXPECT_FALSE(h.drain().size());
    // A hundred different tokens, each with an endpoint count of 0. The entry for 66 counts
    // towards the cap as well.
    for (std::uint64_t token = 100; token < 200; ++token) {
        Writer more;
        torv::net::put_u64(more, token);
        more.u8_(0);
        h.answer(Rv::JoinNotice, more);
    }
    EXPECT_EQ(h.relay.joins.size(), torv::net::kMaxPendingJoins) << "a flood of notices is capped";
}

TEST(RelayAnswers, AnswersCutAtAnyFieldChangeNothing) {
    struct Case {
        Rv kind;
        bool host;
        Bytes fields;
    };
    // One valid body for each kind of answer. The LinkReady token 7 matches the binds[7] entry
    // made below, as an answer for an unknown link would change nothing even when whole.
    Writer registered, answer, notice, ready, ack;
    registered.str("AB2CD3EF"), registered.str("10.0.0.1:1");
    torv::net::put_u64(answer, 5), answer.str("x"), torv::net::put_endpoints(answer, {"10.0.0.2:2"}, 6);
    torv::net::put_u64(notice, 6), torv::net::put_endpoints(notice, {"10.0.0.3:3"}, 6);
    torv::net::put_u64(ready, 7);
    ack.u8_(1), torv::net::put_u64(ack, 8);
    const Case cases[] = {
        {Rv::Registered, true, registered.data}, {Rv::JoinAnswer, false, answer.data}, {Rv::JoinNotice, true, notice.data},
        {Rv::LinkReady, false, ready.data},      {Rv::Ack, false, ack.data},          {Rv::Slots, true, slots_answer(1, 2, 3).data},
    };
    for (const auto& c : cases) {
        // Tries each shorter length, from no bytes up to one byte missing, on a fresh session so
        // that no case can lean on an earlier one.
        for (std::size_t n = 0; n < c.fields.size(); ++n) {
            Open s;
            if (c.host) relay_host(s, {1, 2});
            // Undoes what relay_host preset; otherwise a Registered answer taken by mistake would
            // go unnoticed.
            s.relay.registered = false;
            s.slots.waiting = true;
            s.relay.binds[7] = {};
            s.answer(c.kind, Writer{Bytes(c.fields.begin(), c.fields.begin() + static_cast<std::ptrdiff_t>(n))});
            EXPECT_FALSE(s.relay.registered);
            EXPECT_TRUE(s.relay.joins.empty());
            EXPECT_EQ(s.relay.join_token, 0u);
            EXPECT_FALSE(s.relay.binds[7].ready);
            EXPECT_EQ(s.relay.server_token, 0u);
            EXPECT_EQ(s.relay.slots_answer_ms, 0.0);
            EXPECT_TRUE(s.drain().empty()) << int(c.kind) << " cut at " << n;
        }
        // The control case: the same setup must react to the full body. Without it, a wrong field
        // layout would be ignored at each length and the checks above would pass for nothing.
        Open whole;
        if (c.host) relay_host(whole, {1, 2});
        whole.relay.registered = false;
        whole.slots.waiting = true;
        whole.relay.binds[7] = {};
        whole.answer(c.kind, Writer{c.fields});
        EXPECT_TRUE(whole.relay.registered || !whole.relay.joins.empty() || whole.relay.join_token || whole.relay.binds[7].ready || whole.relay.server_token ||
                    whole.relay.slots_answer_ms != 0.0)
            << int(c.kind) << " whole is taken";
    }
}

TEST(RelayAnswers, OnlyTheServersAddressSpeaksForTheServer) {
    Open h;
    relay_host(h, {});
    h.relay.registered = false;
    ASSERT_TRUE(h.socket().open_for(loopback(7), nullptr));
    Writer fields;
    fields.str("AB2CD3EF");
    fields.str("10.0.0.1:1");
    Writer w = torv::net::rv_begin(Rv::Registered, 3);
    w.data.insert(w.data.end(), fields.data.begin(), fields.data.end());
    h.handle_datagram(loopback(8), w.data, h.t);
    EXPECT_FALSE(h.relay.registered) << "a stranger's answer";
    // Byte 4 of the header holds the protocol number that rv_begin wrote as 3. A differing number
    // from a stranger must not close the session.
    w.data[4] = 4;
    h.handle_datagram(loopback(8), w.data, h.t);
    EXPECT_TRUE(h.socket().is_open()) << "a stranger's other protocol";
    // Forwarded datagrams under keys of no join or link make no connection.
    Bytes relayed = {'V', 'X', '3', 'R', 9, 0, 0, 0, 0, 0, 0, 0};
    // The forwarding header is a four-byte tag and a 64-bit key, low byte first, here 9. The inner
    // datagram follows it unchanged.
    const Bytes hello = {'V', 'X', '3', 'N', 6, 0, 0, 0, 1, 0, 0, 3, 0, 1, 6, 0, 0};
    relayed.insert(relayed.end(), hello.begin(), hello.end());
    h.handle_datagram(loopback(7), relayed, h.t);
    EXPECT_TRUE(h.conns().empty());
    // With key 9 now known as a join, the very same bytes are let in, which shows that the key
    // decides and not the content.
    h.relay.joins[9].heard_at = h.t;
    h.handle_datagram(loopback(7), relayed, h.t);
    EXPECT_EQ(h.conns().size(), 1u) << "the key of a join admits its hello";
    // Back to the session's own protocol. The answer refused from port 8 is now taken from port 7,
    // the server's address.
    w.data[4] = 3;
    h.handle_datagram(loopback(7), w.data, h.t);
    EXPECT_TRUE(h.relay.registered);
}

TEST(RelayLinks, SlotsCountUnlinkedPairsAndRelayedHostLinks) {
    Open h;
    relay_host(h, {1, 2, 3});
    // Reports are directed, and a pair counts as linked when both sides report it. Here 1-2 is
    // linked, 2-3 is reported from one side and 1-3 from none, so two pairs need the relay.
    h.link_reports = {{1, 2}, {2, 1}, {2, 3}};
    EXPECT_EQ(h.relay_links_needed(), 2);
    // A host connection with a relay key uses a link as well, which raises 2 to 3. Once it is
    // closing it no longer counts.
    Session::Conn& relayed = h.add_conn(loopback(7));
    Access::player_id(relayed) = 3;
    Access::relay_key(relayed) = 99;
    EXPECT_EQ(h.relay_links_needed(), 3);
    Access::closing_at(relayed) = 5.0;
    EXPECT_EQ(h.relay_links_needed(), 2);
    // One side saying that its link runs through the relay is enough: 1-2 is linked but takes a
    // relay link, so the count is 1-2, 1-3 and 2-3.
    h.relay.relayed_links = {{2, 1}};
    EXPECT_EQ(h.relay_links_needed(), 3) << "the mutual pair through the relay now counts one";

    Open big;
    // Fifteen joiners with no reports give 15 * 14 / 2 = 105 unlinked pairs, and their 15 relayed
    // host connections bring it to 120.
    std::initializer_list<std::uint8_t> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    relay_host(big, ids);
    for (const auto id : ids) {
        Session::Conn& c = big.add_conn(loopback(7));
        Access::player_id(c) = id;
        Access::relay_key(c) = 1000u + id;
    }
    EXPECT_EQ(big.relay_links_needed(), 120);

    Open direct;
    direct.set_hosting(true);
    Access::players(direct) = {player(0), player(1), player(2)};
    EXPECT_EQ(direct.relay_links_needed(), 0) << "no relay server";
}

TEST(RelayLinks, LinkReportsFillBothSets) {
    Open h;
    relay_host(h, {1, 2});
    Session::Conn& c = h.add_conn(loopback(9));
    // The first id of a reported pair comes from the connection, not from the message, so a player
    // can report just its own links.
    Access::player_id(c) = 1;
    const auto report = [&](Bytes m) { h.handle(c, m, 1000.0); };
    // The bytes are message 40, the other player, linked, relayed. From player 1 this one adds the
    // pair {1, 2} to both sets.
    report({40, 2, 1, 1});
    EXPECT_TRUE(h.link_reports.contains({1, 2}));
    EXPECT_TRUE(h.relay.relayed_links.contains({1, 2}));
    report({40, 2, 1});
    EXPECT_TRUE(h.link_reports.contains({1, 2}));
    EXPECT_FALSE(h.relay.relayed_links.contains({1, 2})) << "a missing relayed byte counts as 0";
    // Linked 0 removes the pair even though the relayed byte is 1.
    report({40, 2, 0, 1});
    EXPECT_TRUE(h.link_reports.empty());
    // Too short to hold the linked byte, so nothing is added.
    report({40, 2});
    EXPECT_TRUE(h.link_reports.empty());
    report({40, 2, 1, 0});
    h.drop_conn(&c, "left");
    EXPECT_TRUE(h.link_reports.empty()) << "a dropped player's pairs go";
}

// A joiner (id 2) with a probe socket standing for player 1.
struct Punching : ::testing::Test {
    Open j;
    torv::net::UdpSocket probe;
    Address probe_at;
    static constexpr std::uint64_t kKey = 0xABCDEF0123456789ULL;

    void SetUp() override {
        ASSERT_TRUE(j.socket().open_for(loopback(1), nullptr));
        ASSERT_TRUE(probe.open_for(loopback(1), nullptr));
        probe_at = loopback(probe.local_port());
        Access::own_id(j) = 2;
        j.session_key = kKey;
        // Player 1's roster address is the probe's real one, so punches sent to player 1 arrive at
        // a socket the test can read.
        Access::players(j) = {player(0), player(1, {probe_at.to_string()}), player(2)};
        // The connection to the host, player 0. Link reports are queued on it, and last_report
        // reads them there.
        Access::player_id(j.add_conn(loopback(9))) = 0;
    }
    // The punches that reached the probe since the last call.
    std::vector<torv::net::PunchRecord> answers() {
        // Real time, not the test clock: the datagrams cross the loopback interface and need a
        // moment to arrive. Checks that expect no punch depend on this wait too. The session's own
        // t does not move.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<torv::net::PunchRecord> out;
        std::uint8_t buffer[64];
        Address from;
        while (const std::size_t n = probe.recv_from(from, buffer, sizeof buffer))
            if (auto p = torv::net::read_punch({buffer, n})) out.push_back(*p);
        return out;
    }
    // Hands the punch straight to the session, so a test can pick any sender address, even one the
    // probe does not have.
    void from_player_1(bool heard, const Address& from) {
        j.handle_datagram(from, torv::net::write_punch({kKey, 1, 2, heard}), j.t);
    }
    // Needs the host connection and at least one queued message, as back() on an empty outbox is
    // undefined.
    const Bytes& last_report() { return Access::outbox(*j.host_conn()).back().bytes; }
};

TEST_F(Punching, AnUnheardPunchIsAnsweredOnceAndMakesNoLink) {
    from_player_1(false, probe_at);
    auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, kKey);
    EXPECT_EQ(got[0].from, 2);
    EXPECT_EQ(got[0].to, 1);
    // The answer says heard because a punch from player 1 has just arrived. That tells the other
    // side that its direction works.
    EXPECT_TRUE(got[0].heard);
    EXPECT_FALSE(j.relay.punches[1].linked);
    EXPECT_EQ(j.peer_conn(1), nullptr);
    // Answers are spaced out: 20 ms after the first there is none, while at 20 + 40 = 60 ms one is
    // sent again.
    j.t += 20;
    from_player_1(false, probe_at);
    EXPECT_TRUE(answers().empty()) << "20 ms later: no second answer";
    j.t += 40;
    from_player_1(false, probe_at);
    EXPECT_EQ(answers().size(), 1u) << "60 ms after the first: a second answer";
}

TEST_F(Punching, AHeardPunchLinksDirectlyAndReportsTheLink) {
    kelv::test::LogCapture log;
    // A heard punch proves both directions: it arrived here, and it says that player 1 received
    // ours. That is why it links at once where an unheard one does not.
    from_player_1(true, probe_at);
    ASSERT_NE(j.peer_conn(1), nullptr);
    EXPECT_EQ(Access::address(*j.peer_conn(1)), probe_at);
    EXPECT_TRUE(log.has("Online: direct link to player 1 at " + probe_at.to_string()));
    // Player 1, linked, not relayed.
    EXPECT_EQ(last_report(), (Bytes{40, 1, 1, 0}));
    const auto events = j.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Link);
    EXPECT_EQ(events[0].player, 1);
    j.t += 100;
    from_player_1(true, probe_at);
    EXPECT_EQ(log.count_containing("Online: direct link to player 1"), 1) << "linked once";
}

TEST_F(Punching, APunchFromAnIpTheRosterDoesNotListIsIgnored) {
    Address elsewhere;
    // The port is the probe's own and just the IP differs, so the IP is what gets the punch
    // refused.
    ASSERT_TRUE(torv::net::numeric_address("127.0.0.2:" + std::to_string(probe.local_port()), 0, elsewhere));
    from_player_1(true, elsewhere);
    EXPECT_FALSE(j.relay.punches.contains(1));
    EXPECT_EQ(j.peer_conn(1), nullptr);
    // Other protocols, unknown keys, wrong addressees and unknown players are ignored too.
    Bytes other = torv::net::write_punch({kKey, 1, 2, true});
    other[4] = 5;
    j.handle_datagram(probe_at, other, j.t);
    j.handle_datagram(probe_at, torv::net::write_punch({kKey + 1, 1, 2, true}), j.t);
    j.handle_datagram(probe_at, torv::net::write_punch({kKey, 1, 3, true}), j.t);
    j.handle_datagram(probe_at, torv::net::write_punch({kKey, 9, 2, true}), j.t);
    j.handle_datagram(probe_at, torv::net::write_punch({kKey, 2, 2, true}), j.t);
    EXPECT_TRUE(j.relay.punches.empty());
    EXPECT_TRUE(answers().empty());
}

TEST_F(Punching, RoundsPunchEvery100msWithWhatWasHeard) {
    j.punch(j.t);
    auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].heard);
    j.t += 50;
    j.punch(j.t);
    EXPECT_TRUE(answers().empty());
    from_player_1(false, probe_at);
    // Reads out any answer to that punch, so that the next count holds the round's punch alone.
    answers();
    // 110 ms after the first round, so the next one is due, and it now carries the heard flag
    // gained in between.
    j.t += 60;
    j.punch(j.t);
    got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].heard);
}

TEST_F(Punching, UnusableEndpointsFallBackToTheRelayAfter6s) {
    kelv::test::LogCapture log;
    j.set_server(loopback(7));
    // This replaces the probe's address with one that gives no endpoint to punch, so the probe
    // must stay silent throughout.
    Access::players(j)[1].addresses = {"nowhere.invalid:5"};
    j.punch(j.t);
    // The limit is strict: at exactly 6000 ms the pair is still being tried, and at 6001 ms it
    // falls back.
    j.t += 6000;
    j.punch(j.t);
    EXPECT_EQ(j.peer_conn(1), nullptr);
    j.t += 1;
    j.punch(j.t);
    // Both the connection and the bind are filed under a key derived from the session key and the
    // two ids, own id first here.
    const std::uint64_t k = torv::net::pair_key(kKey, 2, 1);
    ASSERT_NE(j.peer_conn(1), nullptr);
    EXPECT_EQ(Access::relay_key(*j.peer_conn(1)), k);
    ASSERT_TRUE(j.relay.binds.contains(k));
    EXPECT_EQ(j.relay.binds[k].id_a, 2);
    EXPECT_EQ(j.relay.binds[k].id_b, 1);
    EXPECT_EQ(last_report(), (Bytes{40, 1, 1, 1}));
    EXPECT_TRUE(log.has("Online: no direct link to player 1; through the relay server"));
    EXPECT_TRUE(answers().empty());
}

TEST_F(Punching, WithoutARelayAFailedPairIsTriedAgainEvery30s) {
    kelv::test::LogCapture log;
    Access::players(j)[1].addresses = {"nowhere.invalid:5"};
    const double first = j.t;
    j.punch(j.t);
    j.t += 6001;
    j.punch(j.t);
    EXPECT_TRUE(log.has("Online: no direct link to player 1; relayed through the host"));
    EXPECT_TRUE(j.relay.punches[1].gave_up);
    EXPECT_EQ(j.peer_conn(1), nullptr);
    // The 30 s run from the first try, not from the failure at 6001 ms: 29000 is too early and
    // 30000 starts a new attempt with a fresh first_try.
    j.t = first + 29000;
    j.punch(j.t);
    EXPECT_TRUE(j.relay.punches[1].gave_up);
    j.t = first + 30000;
    j.punch(j.t);
    EXPECT_FALSE(j.relay.punches[1].gave_up);
    EXPECT_EQ(j.relay.punches[1].first_try, j.t);
    // The new attempt gets its own full 6 s before it fails, which logs the line a second time.
    j.t += 6001;
    j.punch(j.t);
    EXPECT_EQ(log.count("Online: no direct link to player 1; relayed through the host"), 2u);
}

TEST_F(Punching, ALostPeerLinkIsPunchedAgain2sLater) {
    from_player_1(true, probe_at);
    answers();
    j.drop_conn(j.peer_conn(1), "connection timed out");
    EXPECT_EQ(last_report(), (Bytes{40, 1, 0, 0}));
    // A lost link also sets gave_up, but the retry comes much sooner than the 30 s of a failed
    // attempt: none at 1900 ms, one at 2100 ms.
    EXPECT_TRUE(j.relay.punches[1].gave_up);
    j.t += 1900;
    j.punch(j.t);
    EXPECT_TRUE(answers().empty());
    j.t += 200;
    j.punch(j.t);
    EXPECT_EQ(answers().size(), 1u);
}

TEST(JoinPunch, AHeardPunchFromTheHostConnectsTheJoinerAtOnce) {
    kelv::test::LogCapture log;
    Open j;
    ASSERT_TRUE(j.socket().open_for(loopback(1), nullptr));
    // Before the joiner is in a session, its join token takes the place of the session key in
    // punches.
    j.relay.join_token = 4242;
    j.relay.pending_hello = {1, 6, 0};
    const Address host_at = loopback(4321);
    // An unheard punch is noted but does not connect, as nothing yet shows that the host can hear
    // this side.
    j.handle_datagram(host_at, torv::net::write_punch({4242, 0, 255, false}), j.t);
    EXPECT_TRUE(j.relay.pending_join.punched);
    EXPECT_EQ(j.host_conn(), nullptr);
    j.handle_datagram(host_at, torv::net::write_punch({4243, 0, 255, true}), j.t);
    EXPECT_EQ(j.host_conn(), nullptr) << "another token";
    j.handle_datagram(host_at, torv::net::write_punch({4242, 0, 255, true}), j.t);
    ASSERT_NE(j.host_conn(), nullptr);
    EXPECT_EQ(Access::address(*j.host_conn()), host_at);
    // Relay key 0 marks a direct connection.
    EXPECT_EQ(Access::relay_key(*j.host_conn()), 0u);
    // A late attempt through the server's address must not open a second host connection beside
    // the direct one.
    j.connect_host(loopback(7), 4242);
    EXPECT_EQ(j.conns().size(), 1u) << "one host connection";
    EXPECT_TRUE(log.has("Online: connecting to the host at 127.0.0.1:4321"));
}

} // namespace
