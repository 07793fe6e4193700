// Hosting and joining on 127.0.0.1 with LAN advertising off and a test clock: admission,
// refusals, the roster, settings, car blocks, leaving, kicks, time-outs and pings.

#include "engine/net/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/net_datagrams.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Event;
using torv::net::GameVersion;
using torv::net::Reader;
using torv::net::Session;
using torv::net::Writer;
using Bytes = std::vector<std::uint8_t>;
using kelv::test::loopback;

// A session whose message handling a test may call directly.
class Open : public Session {
public:
    using Session::handle;
    using Session::handle_datagram;
};

struct Lan {
    std::atomic<double> clock{1000.0};
    std::vector<std::unique_ptr<Open>> all;

    Lan() { Session::set_advertise_lan(false); }

    Open& make() {
        all.push_back(std::make_unique<Open>());
        all.back()->set_clock([this] { return clock.load(); });
        return *all.back();
    }

    Open& host(const std::string& name = "Host") {
        Open& h = make();
        std::string error;
        EXPECT_TRUE(h.host(0, name, "", 0, &error)) << error;
        return h;
    }

    Open& join(Open& host, const std::string& name = "") {
        Open& j = make();
        std::string error;
        EXPECT_TRUE(j.join("127.0.0.1:" + std::to_string(host.socket().local_port()), name, "", 0, &error)) << error;
        return j;
    }

    // Polls every session until `done` holds (or about two seconds pass).
    bool pump(const std::function<bool()>& done) {
        for (int round = 0; round < 400; ++round) {
            for (auto& s : all) s->poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // A few rounds whatever happens, so that nothing still travels.
    void settle(int rounds = 12) {
        for (int round = 0; round < rounds; ++round) {
            for (auto& s : all) s->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

std::vector<Event> drain(Session& s) {
    std::vector<Event> out;
    while (auto e = s.next_event()) out.push_back(*e);
    return out;
}

bool has_kind(const std::vector<Event>& events, int kind) {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; });
}

std::string error_text(const std::vector<Event>& events) {
    for (const auto& e : events)
        if (e.kind == Event::Error) return e.text;
    return "(no error event)";
}

// Waits for the joiner's Joined or Error event and returns all it got.
std::vector<Event> outcome(Lan& lan, Session& joiner) {
    std::vector<Event> got;
    lan.pump([&] {
        for (auto& e : drain(joiner)) got.push_back(e);
        return has_kind(got, Event::Joined) || has_kind(got, Event::Error);
    });
    return got;
}

Bytes hello(const std::string& name, const std::string& version = "0.9.0", bool disc = true, std::uint16_t protocol = 6) {
    Writer w;
    w.u8_(1);
    w.u16_(protocol);
    w.str(name);
    w.str("car");
    w.u8_(3);
    w.str(version);
    w.u8_(0);
    if (disc) {
        w.u8_(1);
        w.str("vx3");
        w.str("a Pistaro 3 release");
    }
    return w.data;
}

// A raw socket speaking to a session by hand-built datagrams.
struct Raw {
    torv::net::UdpSocket socket;
    std::uint16_t to = 0;

    explicit Raw(std::uint16_t port) : to(port) { EXPECT_TRUE(socket.open_for(loopback(1), nullptr)); }
    void send(const kelv::test::PeerDatagram& d) { socket.send_to(loopback(to), kelv::test::peer_datagram(d)); }
    // The reliable messages of every datagram that came back.
    std::vector<Bytes> received() {
        std::vector<Bytes> out;
        std::uint8_t buffer[4096];
        Address from;
        while (std::size_t n = socket.recv_from(from, buffer, sizeof(buffer))) {
            Reader r(std::span<const std::uint8_t>(buffer, n));
            r.bytes(8);
            const unsigned count = r.u8_();
            for (unsigned k = 0; k < count && r.ok; ++k) {
                r.u16_();
                const auto m = r.bytes(r.u16_());
                if (r.ok) out.emplace_back(m.begin(), m.end());
            }
        }
        return out;
    }
};

std::string refusal_of(const std::vector<Bytes>& messages) {
    for (const auto& m : messages) {
        if (m.empty() || m[0] != 3) continue;
        Reader r(m);
        r.u8_();
        return r.str();
    }
    return "(no refusal)";
}

TEST(SessionPlayers, AHostAndAJoinerConnectAndBothSeeTheRoster) {
    kelv::test::LogCapture log;
    Lan lan;
    Open& host = lan.host("Ann");
    Open& joiner = lan.join(host, "Bob");
    const auto got = outcome(lan, joiner);
    ASSERT_TRUE(has_kind(got, Event::Joined)) << error_text(got);
    ASSERT_TRUE(lan.pump([&] { return joiner.players().size() == 2; }));
    EXPECT_EQ(joiner.own_id(), 1);
    EXPECT_EQ(joiner.session_key, host.session_key);
    EXPECT_EQ(joiner.players()[0].name, "Ann");
    EXPECT_EQ(joiner.players()[1].name, "Bob");
    EXPECT_EQ(joiner.players()[1].id, 1);
    ASSERT_EQ(host.players().size(), 2u);
    EXPECT_EQ(host.players()[1].car, "");
    EXPECT_TRUE(has_kind(drain(host), Event::Roster));

    bool hosting = false, joining = false;
    const std::string port = std::to_string(host.socket().local_port());
    for (const auto& line : log.lines()) {
        hosting |= line.text.find("Online: hosting on UDP port " + port) != std::string::npos;
        joining |= line.text.find("Online: joining 127.0.0.1:" + port) != std::string::npos;
    }
    EXPECT_TRUE(hosting);
    EXPECT_TRUE(joining);
}

TEST(SessionPlayers, JoinTakesTheDefaultPortUnlessOneIsGiven) {
    Lan lan;
    Open& a = lan.make();
    ASSERT_TRUE(a.join("127.0.0.1", "", "", 0, nullptr));
    ASSERT_EQ(a.conns().size(), 1u);
    EXPECT_EQ(Access::address(*a.conns()[0]).port(), 47630);
    ASSERT_TRUE(a.join("127.0.0.1:5000", "", "", 0, nullptr));
    ASSERT_EQ(a.conns().size(), 1u);
    EXPECT_EQ(Access::address(*a.conns()[0]).port(), 5000);
    std::string error;
    EXPECT_FALSE(a.join("[::1", "", "", 0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(a.socket().is_open());
}

TEST(SessionPlayers, TheHelloCarriesNoEndpointsWithLanAdvertisingOff) {
    Lan lan;
    Open& a = lan.make();
    a.local_endpoints = {"10.0.0.1:1", "10.0.0.2:1", "10.0.0.3:1", "10.0.0.4:1", "10.0.0.5:1", "10.0.0.6:1"};
    const Writer message = a.hello_msg("n", "c", 7);
    Reader r(message.data);
    EXPECT_EQ(r.u8_(), 1);
    EXPECT_EQ(r.u16_(), 6);
    EXPECT_EQ(r.str(), "n");
    EXPECT_EQ(r.str(), "c");
    EXPECT_EQ(r.u8_(), 7);
    EXPECT_EQ(r.str(), "0.9.0");
    ASSERT_EQ(r.u8_(), 4); // at most four
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.str(), "10.0.0." + std::to_string(k + 1) + ":1");
    EXPECT_EQ(r.u8_(), 1);
    EXPECT_EQ(r.str(), "vx3");
    EXPECT_EQ(r.str(), "a Pistaro 3 release");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pos, r.size);

    ASSERT_TRUE(a.join("127.0.0.1:5000", "", "", 0, nullptr));
    EXPECT_TRUE(a.local_endpoints.empty());
}

struct RefusalCase {
    const char* label;
    std::function<void(Session& host, Session& joiner)> setup;
    const char* text;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, ReachTheJoinerWithTheHostsText) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.make();
    GetParam().setup(host, joiner);
    ASSERT_TRUE(joiner.join("127.0.0.1:" + std::to_string(host.socket().local_port()), "x", "", 0, nullptr));
    const auto got = outcome(lan, joiner);
    EXPECT_EQ(error_text(got), GetParam().text);
    EXPECT_FALSE(has_kind(got, Event::Joined));
    EXPECT_FALSE(joiner.socket().is_open());
    EXPECT_TRUE(joiner.players().empty());
    EXPECT_EQ(host.players().size(), 1u);
    // The refusing connection goes 3 s later.
    ASSERT_EQ(host.conns().size(), 1u);
    lan.clock = lan.clock + 3001;
    host.poll();
    EXPECT_TRUE(host.conns().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Refusals,
    testing::Values(
        RefusalCase{"older_joiner",
                    [](Session& h, Session& j) {
                        h.version = GameVersion{0, 2, 0, {}};
                        j.version = GameVersion{0, 1, 0, {}};
                    },
                    "update required: the host has version 0.2.0 (you have 0.1.0)"},
        RefusalCase{"newer_joiner",
                    [](Session& h, Session& j) {
                        h.version = GameVersion{0, 1, 0, {}};
                        j.version = GameVersion{0, 2, 0, "-rc.1"};
                    },
                    "the host has an older version (0.1.0, you have 0.2.0): the host needs to update"},
        RefusalCase{"two_modified_copies",
                    [](Session& h, Session& j) {
                        h.disc = {"vx4:00000000000000aa", "a copy of another game"};
                        j.disc = {"vx4:00000000000000bb", "a copy of another game"};
                    },
                    "the host plays another version of a copy of another game; discs must match"},
        RefusalCase{"other_disc",
                    [](Session& h, Session& j) { h.disc = {"vx4", "another game"}; },
                    "the host plays another game, you a Pistaro 3 release; discs must match"},
        RefusalCase{"racing", [](Session& h, Session&) { h.race_phase = 1; }, "a race is running"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SessionPlayers, ASuffixAloneIsNoVersionMismatch) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.make();
    joiner.version = GameVersion{0, 9, 0, "-beta"};
    ASSERT_TRUE(joiner.join("127.0.0.1:" + std::to_string(host.socket().local_port()), "", "", 0, nullptr));
    EXPECT_TRUE(has_kind(outcome(lan, joiner), Event::Joined));
}

TEST(SessionPlayers, TheSeventeenthPlayerIsRefused) {
    Lan lan;
    Open& host = lan.host();
    std::vector<Open*> joiners;
    for (int k = 0; k < 15; ++k) {
        joiners.push_back(&lan.join(host));
        ASSERT_TRUE(has_kind(outcome(lan, *joiners.back()), Event::Joined)) << k;
    }
    ASSERT_EQ(host.players().size(), 16u);
    Open& late = lan.join(host);
    EXPECT_EQ(error_text(outcome(lan, late)), "the session is full");
    // The names of empty hellos follow their ids.
    EXPECT_EQ(host.players()[1].name, "Player 2");
    EXPECT_EQ(host.players()[15].name, "Player 16");
}

TEST(SessionPlayers, ACutHelloGetsTheMalformedRefusal) {
    Lan lan;
    Open& host = lan.host();
    Raw raw(host.socket().local_port());
    Bytes cut = hello("x");
    cut.resize(12); // inside the version text
    raw.send({6, 0, {{0, cut}}, {}});
    std::vector<Bytes> got;
    ASSERT_TRUE(lan.pump([&] {
        for (auto& m : raw.received()) got.push_back(m);
        return refusal_of(got) != "(no refusal)";
    }));
    EXPECT_EQ(refusal_of(got), "malformed hello");
    EXPECT_EQ(host.players().size(), 1u);
}

TEST(SessionPlayers, AHelloCutAtEveryFieldIsRefusedOrTakenAsTheDefaultDisc) {
    const Bytes whole = hello("x");
    const Bytes short_form = hello("x", "0.9.0", false);
    for (std::size_t n = 1; n <= whole.size(); ++n) {
        Lan lan;
        Open& host = lan.host();
        auto& conn = host.add_conn(loopback(9));
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        host.handle(conn, part, lan.clock);
        // Whole up to the endpoint list or with the whole disc pair: admitted; else refused.
        const bool admitted = n == short_form.size() || n == short_form.size() + 1 || n == whole.size();
        EXPECT_EQ(Access::player_id(conn) >= 0, admitted) << n;
        EXPECT_EQ(Access::closing_at(conn) != 0.0, !admitted) << n;
    }
}

TEST(SessionPlayers, AHelloWithoutTheDiscPairCountsAsTheDefaultDisc) {
    for (const bool vx3 : {true, false}) {
        Lan lan;
        Open& host = lan.host();
        if (!vx3) host.disc = {"vx4", "another game"};
        auto& conn = host.add_conn(loopback(9));
        host.handle(conn, hello("x", "0.9.0", false), lan.clock);
        EXPECT_EQ(Access::player_id(conn) >= 0, vx3);
        if (!vx3) {
            ASSERT_EQ(Access::outbox(conn).size(), 1u);
            Reader r(Access::outbox(conn)[0].bytes);
            r.u8_();
            EXPECT_EQ(r.str(), "the host plays another game, you a Pistaro 3 release; discs must match");
        }
    }
}

TEST(SessionPlayers, AnOldProtocolIsRefusedAndItsLaterDatagramsReachTheRefusingConnection) {
    Lan lan;
    Open& host = lan.host();
    Raw raw(host.socket().local_port());
    raw.send({5, 0, {{0, hello("x", "0.9.0", true, 5)}}, {}});
    std::vector<Bytes> got;
    ASSERT_TRUE(lan.pump([&] {
        for (auto& m : raw.received()) got.push_back(m);
        return refusal_of(got) != "(no refusal)";
    }));
    const std::string text = refusal_of(got);
    EXPECT_NE(text.find("Please update"), std::string::npos) << text;
    EXPECT_NE(text.find("online protocol 6, yours 5"), std::string::npos) << text;
    ASSERT_EQ(host.conns().size(), 1u);
    const double closing = Access::closing_at(*host.conns()[0]);
    EXPECT_EQ(closing, lan.clock + 3000);
    // Its further hellos, even in protocol 6, reach the same connection and change nothing.
    for (int k = 0; k < 3; ++k) raw.send({6, 0, {{0, hello("x")}}, {}});
    lan.settle();
    ASSERT_EQ(host.conns().size(), 1u);
    EXPECT_EQ(Access::closing_at(*host.conns()[0]), closing);
    EXPECT_EQ(Access::player_id(*host.conns()[0]), -1);
    lan.clock = closing;
    host.poll();
    EXPECT_EQ(host.conns().size(), 1u);
    lan.clock = closing + 1;
    host.poll();
    EXPECT_TRUE(host.conns().empty());
    EXPECT_EQ(host.players().size(), 1u);
}

TEST(SessionPlayers, StrayDatagramsMakeNoConnection) {
    Lan lan;
    Open& host = lan.host();
    Raw raw(host.socket().local_port());
    Writer settings;
    settings.u8_(5);
    raw.send({6, 0, {}, {}});                        // nothing reliable
    raw.send({6, 0, {{1, hello("x")}}, {}});         // not the first message
    raw.send({6, 0, {{0, settings.data}}, {}});      // not a hello
    raw.send({6, 0, {}, {{1, 2, 3}}});               // unreliable only
    lan.settle();
    EXPECT_TRUE(host.conns().empty());
}

TEST(SessionPlayers, AFloodOfHellosFromManyPortsIsCapped) {
    Lan lan;
    Open& host = lan.host();
    for (std::uint16_t port = 2000; port < 2200; ++port) {
        const Bytes d = kelv::test::peer_datagram({5, 0, {}, {}});
        host.handle_datagram(loopback(port), d, lan.clock);
    }
    // The newest refusals stay; the oldest made room for them.
    ASSERT_EQ(host.conns().size(), torv::net::kMaxRefusing);
    EXPECT_EQ(Access::address(*host.conns().front()), loopback(2200 - torv::net::kMaxRefusing));
    EXPECT_EQ(Access::address(*host.conns().back()), loopback(2199));
    for (const auto& c : host.conns()) EXPECT_NE(Access::closing_at(*c), 0.0);
    // A newcomer is taken while they still wait to go.
    const Bytes d = kelv::test::peer_datagram({6, 0, {{0, hello("late")}}, {}});
    host.handle_datagram(loopback(3000), d, lan.clock);
    ASSERT_EQ(host.conns().size(), torv::net::kMaxRefusing + 1);
    EXPECT_EQ(Access::player_id(*host.conns().back()), 1);
    lan.clock = lan.clock + 3001;
    host.poll();
    ASSERT_EQ(host.conns().size(), 1u);
    EXPECT_EQ(Access::player_id(*host.conns()[0]), 1);
}

TEST(SessionPlayers, RefusedHellosFromManyPortsKeepNoJoinerOut) {
    Lan lan;
    Open& host = lan.host();
    // Every hello of the default disc is refused with the disc-mismatch text.
    host.disc = {"vx4", "another game"};
    std::vector<std::unique_ptr<Raw>> flood;
    for (int k = 0; k < 200; ++k) flood.push_back(std::make_unique<Raw>(host.socket().local_port()));
    for (auto& raw : flood) raw->send({6, 0, {{0, hello("flood")}}, {}});
    std::vector<std::vector<Bytes>> heard(flood.size());
    const auto all_refused = [&] {
        for (std::size_t k = 0; k < flood.size(); ++k)
            for (auto& m : flood[k]->received()) heard[k].push_back(m);
        return std::all_of(heard.begin(), heard.end(), [](const auto& h) { return refusal_of(h) != "(no refusal)"; });
    };
    // Each flooder hears its refusal, also those whose connection made room for later ones.
    EXPECT_TRUE(lan.pump(all_refused));
    EXPECT_EQ(refusal_of(heard.front()), "the host plays another game, you a Pistaro 3 release; discs must match");
    EXPECT_EQ(host.conns().size(), torv::net::kMaxRefusing);

    // The flood goes on while a proper joiner comes.
    Open& joiner = lan.make();
    joiner.disc = host.disc;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(joiner.join("127.0.0.1:" + std::to_string(host.socket().local_port()), "Real", "", 0, nullptr));
    std::size_t next = 0;
    std::vector<Event> got;
    const bool joined = lan.pump([&] {
        for (int k = 0; k < 20; ++k, next = (next + 1) % flood.size()) flood[next]->send({6, 0, {{0, hello("flood")}}, {}});
        for (auto& e : drain(joiner)) got.push_back(e);
        return has_kind(got, Event::Joined) || has_kind(got, Event::Error);
    });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(joined);
    EXPECT_TRUE(has_kind(got, Event::Joined)) << error_text(got);
    EXPECT_LT(took, std::chrono::seconds(1));
    ASSERT_EQ(host.players().size(), 2u);
    EXPECT_EQ(host.players()[1].name, "Real");
    // The refused stay capped beside the admitted.
    EXPECT_LE(host.conns().size(), torv::net::kMaxRefusing + 1);
}

TEST(SessionPlayers, IdsAreTheLowestFreeAndComeBackAfterALeave) {
    Lan lan;
    Open& host = lan.host();
    Open& a = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, a), Event::Joined));
    Open& b = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, b), Event::Joined));
    EXPECT_EQ(a.own_id(), 1);
    EXPECT_EQ(b.own_id(), 2);
    ASSERT_TRUE(lan.pump([&] { return b.players().size() == 3; }));
    EXPECT_EQ(b.players()[1].name, "Player 2");
    EXPECT_EQ(b.players()[2].name, "Player 3");
    drain(b);
    a.close();
    ASSERT_TRUE(lan.pump([&] { return host.players().size() == 2 && b.players().size() == 2; }));
    const auto events = drain(b);
    ASSERT_TRUE(has_kind(events, Event::Retired));
    for (const auto& e : events)
        if (e.kind == Event::Retired) { EXPECT_EQ(e.player, 1); }
    Open& c = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, c), Event::Joined));
    EXPECT_EQ(c.own_id(), 1);
}

TEST(SessionPlayers, ASilentJoinerIsDroppedAfterEightSecondsAndTheOthersHearOfIt) {
    Lan lan;
    Open& host = lan.host();
    Open& quiet = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, quiet), Event::Joined));
    Open& talker = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, talker), Event::Joined));
    lan.settle();
    drain(host);
    drain(talker);
    // The quiet one stops polling; the others go on.
    quiet.stop_rx();
    for (int step = 0; step < 40; ++step) {
        lan.clock = lan.clock + 205;
        host.poll();
        talker.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(lan.pump([&] { return host.players().size() == 2; }));
    EXPECT_EQ(host.player(1), nullptr);
    const auto events = drain(host);
    ASSERT_TRUE(has_kind(events, Event::Retired));
    std::vector<Event> heard;
    ASSERT_TRUE(lan.pump([&] {
        for (auto& e : drain(talker)) heard.push_back(e);
        return has_kind(heard, Event::Retired);
    }));
    EXPECT_TRUE(talker.socket().is_open());
    quiet.close();
}

// A joiner admitted by a host that then hears nothing more; every datagram the joiner heard
// carries the clock's time, which nothing has moved.
Open& joined_to_deaf_host(Lan& lan) {
    Open& host = lan.host();
    Open& joiner = lan.join(host);
    EXPECT_TRUE(has_kind(outcome(lan, joiner), Event::Joined));
    lan.settle();
    drain(joiner);
    host.stop_rx();
    return joiner;
}

TEST(SessionPlayers, AJoinerWhoseHostFallsSilentIsDisconnected) {
    Lan lan;
    Open& joiner = joined_to_deaf_host(lan);
    ASSERT_EQ(joiner.own_id(), 1);
    lan.clock = lan.clock + 8001;
    joiner.poll();
    const auto events = drain(joiner);
    ASSERT_TRUE(has_kind(events, Event::Disconnected));
    EXPECT_EQ(events.back().text, "connection timed out");
    EXPECT_FALSE(joiner.socket().is_open());
    EXPECT_EQ(joiner.own_id(), -1);
    EXPECT_TRUE(joiner.players().empty());
}

TEST(SessionPlayers, AConnectionSilentForExactlyEightSecondsIsKeptUntilTheNextMoment) {
    Lan lan;
    Open& joiner = joined_to_deaf_host(lan);
    ASSERT_EQ(joiner.own_id(), 1);
    const double heard = lan.clock.load();
    lan.clock = heard + 8000;
    joiner.poll();
    EXPECT_FALSE(has_kind(drain(joiner), Event::Disconnected));
    EXPECT_TRUE(joiner.socket().is_open());
    lan.clock = heard + 8000.5;
    joiner.poll();
    const auto events = drain(joiner);
    ASSERT_TRUE(has_kind(events, Event::Disconnected));
    EXPECT_EQ(events.back().text, "connection timed out");
}

TEST(SessionPlayers, AHostThatClosesTellsItsJoiners) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, joiner), Event::Joined));
    host.close();
    EXPECT_TRUE(host.players().empty());
    EXPECT_FALSE(host.hosting());
    std::vector<Event> got;
    ASSERT_TRUE(lan.pump([&] {
        for (auto& e : drain(joiner)) got.push_back(e);
        return has_kind(got, Event::Disconnected);
    }));
    EXPECT_EQ(got.back().text, "the host closed the session");
    host.close(); // nothing runs: harmless
}

TEST(SessionPlayers, AKickedJoinerKeepsItsIdForOneAndAHalfSeconds) {
    Lan lan;
    Open& host = lan.host();
    Open& a = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, a), Event::Joined));
    Open& b = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, b), Event::Joined));
    lan.settle();
    drain(b);
    const double at = lan.clock;
    host.kick(1, "bad manners");
    EXPECT_EQ(host.player(1), nullptr);
    const auto got = outcome(lan, a);
    EXPECT_EQ(error_text(got), "bad manners");
    EXPECT_FALSE(a.socket().is_open());
    // A newcomer meanwhile takes another id.
    Open& c = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, c), Event::Joined));
    EXPECT_EQ(c.own_id(), 3);
    std::size_t held = 0;
    for (const auto& conn : host.conns()) held += Access::player_id(*conn) == 1;
    EXPECT_EQ(held, 1u);
    drain(b);
    lan.clock = at + 1500;
    lan.settle(3);
    EXPECT_EQ(std::count_if(host.conns().begin(), host.conns().end(), [](const auto& c) { return Access::player_id(*c) == 1; }), 1);
    lan.clock = at + 1501;
    std::vector<Event> heard;
    ASSERT_TRUE(lan.pump([&] {
        for (auto& e : drain(b)) heard.push_back(e);
        return has_kind(heard, Event::Retired);
    }));
    for (const auto& e : heard)
        if (e.kind == Event::Retired) { EXPECT_EQ(e.player, 1); }
    EXPECT_EQ(host.players().size(), 3u);
    EXPECT_NE(host.player(3), nullptr);
    // Kicking the host or kicking from a joiner does nothing.
    host.kick(0, "no");
    b.kick(3, "no");
    EXPECT_EQ(host.players().size(), 3u);
}

TEST(SessionPlayers, AKickWithoutReasonReadsRemovedByTheHost) {
    Lan lan;
    Open& host = lan.host();
    Open& a = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, a), Event::Joined));
    host.kick(1, "");
    EXPECT_EQ(error_text(outcome(lan, a)), "removed by the host");
}

TEST(SessionPlayers, SettingsReachTheJoinersClampedAndCut) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, joiner), Event::Joined));
    torv::net::Settings s;
    s.race = "Trial Mountain";
    s.laps = 0;
    s.opt_value_2 = 77;
    s.opt_bytes = {1, 2, 3, 4};
    s.opt_mask = 12;
    s.opt_flag_3 = true;
    s.cpu_cars.resize(40);
    for (std::size_t k = 0; k < 40; ++k) s.cpu_cars[k].data[15] = static_cast<std::uint8_t>(k);
    s.cpu_ahead = 50;
    host.set_settings(s);
    EXPECT_EQ(host.settings.laps, 1);
    std::vector<Event> got;
    ASSERT_TRUE(lan.pump([&] {
        for (auto& e : drain(joiner)) got.push_back(e);
        return has_kind(got, Event::Settings) && joiner.settings.race == "Trial Mountain";
    }));
    EXPECT_EQ(joiner.settings.laps, 1);
    EXPECT_EQ(joiner.settings.opt_value_2, 77);
    EXPECT_EQ(joiner.settings.opt_bytes[3], 4);
    EXPECT_EQ(joiner.settings.opt_mask, 12);
    EXPECT_TRUE(joiner.settings.opt_flag_3);
    ASSERT_EQ(joiner.settings.cpu_cars.size(), 31u);
    EXPECT_EQ(joiner.settings.cpu_cars[30].data[15], 30);
    EXPECT_EQ(joiner.settings.cpu_cars[30].byte1, 1);
    EXPECT_EQ(joiner.settings.cpu_ahead, 31);
    s.laps = 250;
    host.set_settings(s);
    ASSERT_TRUE(lan.pump([&] { return joiner.settings.laps == 99; }));
    joiner.set_settings(torv::net::Settings{}); // a joiner's call does nothing
    EXPECT_EQ(joiner.settings.laps, 99);
}

Bytes settings_payload(std::size_t fields) {
    Writer w;
    w.u8_(5);
    w.str("Race");
    w.u8_(9);
    w.u8_(0);
    w.u16_(12);
    w.u8_(1);
    w.u16_(34);
    if (fields > 6) {
        for (int k = 0; k < 4; ++k) w.u8_(7);
        w.u16_(5);
        w.u8_(1);
        w.u8_(1);
        w.u8_(2);
        w.u8_(255); // 255 computer cars announced, one there
        w.u8_(9);
        w.u8_(8);
        for (int k = 0; k < 16; ++k) w.u8_(6);
    }
    return w.data;
}

// A joiner's host link, without a network.
struct Joiner : testing::Test {
    Open joiner;
    Session::Conn* host = nullptr;
    void SetUp() override {
        ASSERT_TRUE(joiner.socket().open_for(loopback(1), nullptr));
        host = &joiner.add_conn(loopback(2));
        Access::player_id(*host) = 0;
        Access::own_id(joiner) = 1;
    }
};

TEST_F(Joiner, SettingsEndingAfterTheSixthFieldTakeTheLaterDefaults) {
    joiner.settings.opt_mask = 1;
    joiner.handle(*host, settings_payload(6), 0);
    EXPECT_EQ(joiner.settings.race, "Race");
    EXPECT_EQ(joiner.settings.laps, 9);
    EXPECT_FALSE(joiner.settings.opt_flag_1);
    EXPECT_EQ(joiner.settings.opt_value_1, 12);
    EXPECT_TRUE(joiner.settings.opt_flag_2);
    EXPECT_EQ(joiner.settings.opt_value_2, 34);
    EXPECT_EQ(joiner.settings.opt_mask, 4095);
    EXPECT_TRUE(joiner.settings.cpu_cars.empty());
    const auto e = joiner.next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Event::Settings);
    EXPECT_EQ(e->text2, "Race");
    EXPECT_EQ(e->number, 9);
}

TEST_F(Joiner, SettingsAnnouncingMoreComputerCarsThanTheyHoldAreIgnored) {
    Bytes whole = settings_payload(7);
    joiner.handle(*host, whole, 0);
    // 255 announced: 31 are read, and only one is there.
    EXPECT_EQ(joiner.settings.race, "");
    EXPECT_FALSE(joiner.next_event());
    Bytes cut = settings_payload(6);
    cut.pop_back();
    joiner.handle(*host, cut, 0);
    EXPECT_FALSE(joiner.next_event());
}

Bytes roster_payload(std::initializer_list<std::uint8_t> ids, bool tail, std::uint16_t wait = 65535) {
    Writer w;
    w.u8_(4);
    w.u8_(static_cast<std::uint8_t>(ids.size()));
    for (const auto id : ids) {
        w.u8_(id);
        w.str("P" + std::to_string(id));
        w.str("");
        w.u8_(0);
        w.u8_(2);
        w.u16_(40);
        w.u8_(3);
        w.str("10.0.0.1:5");
        w.str("box:5"); // not numeric: dropped
        w.str("[fd00::1]:7");
    }
    if (tail) {
        w.u8_(1);
        w.u16_(3);
        w.u16_(wait);
    }
    return w.data;
}

TEST_F(Joiner, ARosterReplacesThePlayersAndKeepsOnlyNumericAddresses) {
    joiner.handle(*host, roster_payload({0, 1, 3}, true, 120), 0);
    ASSERT_EQ(joiner.players().size(), 3u);
    EXPECT_EQ(joiner.players()[2].name, "P3");
    EXPECT_TRUE(joiner.players()[2].loaded);
    EXPECT_EQ(joiner.players()[2].ping_ms, 40);
    EXPECT_EQ(joiner.players()[2].addresses, (std::vector<std::string>{"10.0.0.1:5", "[fd00::1]:7"}));
    EXPECT_TRUE(joiner.slots.waiting);
    EXPECT_EQ(joiner.slots.place, 3);
    EXPECT_EQ(joiner.slots.seconds, 120);
    joiner.handle(*host, roster_payload({0, 1}, false), 0);
    EXPECT_FALSE(joiner.slots.waiting);
    EXPECT_EQ(joiner.slots.place, 0);
    EXPECT_EQ(joiner.slots.seconds, -1);
    // A count past the bytes changes nothing.
    Bytes bad = roster_payload({0, 1}, true);
    bad[1] = 9;
    joiner.handle(*host, bad, 0);
    EXPECT_EQ(joiner.players().size(), 2u);
}

TEST_F(Joiner, APlayerMissingFromTheRosterLosesItsCarInfoButComputerCarsKeepTheirs) {
    joiner.handle(*host, roster_payload({0, 1, 3}, true), 0);
    for (const std::uint8_t id : {std::uint8_t{3}, std::uint8_t{0x81}}) {
        Writer w;
        w.u8_(17);
        w.u8_(id);
        w.u8_(0xAB);
        joiner.handle(*host, w.data, 0);
    }
    ASSERT_NE(joiner.car_info(3), nullptr);
    joiner.handle(*host, roster_payload({0, 1}, true), 0);
    EXPECT_EQ(joiner.car_info(3), nullptr);
    ASSERT_NE(joiner.car_info(0x81), nullptr);
    EXPECT_EQ(*joiner.car_info(0x81), Bytes{0xAB});
}

TEST_F(Joiner, MessagesOnTheWrongSideOrOnAPeerLinkAreIgnored) {
    auto& peer = joiner.add_conn(loopback(3));
    Access::peer(peer) = true;
    Access::player_id(peer) = 2;
    const std::vector<Bytes> host_only = {hello("x"), Bytes{8}, Bytes{22, 1, 1, 0, 0, 0, 0}, Bytes{40, 2, 1, 0}, Bytes{}, Bytes{99}};
    for (const auto& m : host_only) joiner.handle(*host, m, 0);
    for (const auto& m : {roster_payload({0, 1}, true), settings_payload(6), Bytes{3, 1, 'x'}, Bytes{23, 0}})
        joiner.handle(peer, m, 0);
    EXPECT_FALSE(joiner.next_event());
    EXPECT_TRUE(joiner.players().empty());
    EXPECT_EQ(joiner.settings.race, "");
    EXPECT_TRUE(joiner.socket().is_open());
}

TEST_F(Joiner, AWelcomeWithoutAVersionTextCountsAsVersionZero) {
    Writer w;
    w.u8_(2);
    w.u8_(4);
    w.u32_(1);
    w.u32_(2);
    joiner.handle(*host, w.data, 0);
    const auto e = joiner.next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Event::Error);
    EXPECT_EQ(e->text, "the host has an older version of the game: the host needs to update");
    EXPECT_FALSE(joiner.socket().is_open());
}

TEST_F(Joiner, AnOldHostsRefusalIsReworded) {
    Writer w;
    w.u8_(3);
    w.str("different game version (protocol 6, host 5)");
    joiner.handle(*host, w.data, 0);
    const auto e = joiner.next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "the host has an older version of the game (online protocol 5, yours 6): the host needs to update");
}

TEST_F(Joiner, ACarInfoOfMoreThan1024BytesIsIgnored) {
    Bytes big(2 + 1025, 1);
    big[0] = 17;
    big[1] = 2;
    joiner.handle(*host, big, 0);
    EXPECT_EQ(joiner.car_info(2), nullptr);
    big.pop_back();
    joiner.handle(*host, big, 0);
    ASSERT_NE(joiner.car_info(2), nullptr);
    EXPECT_EQ(joiner.car_info(2)->size(), 1024u);
    Bytes extra(2 + 513, 1);
    extra[0] = 24;
    joiner.handle(*host, extra, 0);
    EXPECT_EQ(joiner.car_extra(1), nullptr);
}

TEST(SessionPlayers, CarInfoTravelsThroughTheHostUnderTheSendersId) {
    Lan lan;
    Open& host = lan.host();
    Open& a = lan.make();
    a.set_car_info({1, 2, 3}); // before the welcome: kept and sent once welcomed
    ASSERT_TRUE(a.join("127.0.0.1:" + std::to_string(host.socket().local_port()), "", "", 0, nullptr));
    ASSERT_TRUE(has_kind(outcome(lan, a), Event::Joined));
    ASSERT_TRUE(lan.pump([&] { return host.car_info(1) != nullptr; }));
    EXPECT_EQ(*host.car_info(1), (Bytes{1, 2, 3}));
    host.set_car_info({9});
    Open& b = lan.join(host);
    ASSERT_TRUE(has_kind(outcome(lan, b), Event::Joined));
    ASSERT_TRUE(lan.pump([&] { return b.car_info(1) && b.car_info(0) && a.car_info(0); }));
    EXPECT_EQ(*b.car_info(1), (Bytes{1, 2, 3}));
    EXPECT_EQ(*b.car_info(0), Bytes{9});
    // A joiner cannot publish under another id: the host stores by connection.
    Bytes forged(1 + 1025, 7);
    forged[0] = 17;
    auto* conn_a = host.conns()[0].get();
    host.handle(*conn_a, forged, lan.clock);
    EXPECT_EQ(*host.car_info(1), (Bytes{1, 2, 3}));
    a.set_car_info({4, 5});
    ASSERT_TRUE(lan.pump([&] { return b.car_info(1) && *b.car_info(1) == Bytes{4, 5}; }));
    EXPECT_EQ(a.my_car_info(), (Bytes{4, 5}));
}

TEST(SessionPlayers, OnTheHostOnlyAdmittedConnectionsSpeakForAPlayer) {
    Lan lan;
    Open& host = lan.host();
    auto& stranger = host.add_conn(loopback(9));
    Writer info;
    info.u8_(17);
    info.u8_(1);
    host.handle(stranger, info.data, lan.clock);
    host.handle(stranger, Bytes{16, 0}, lan.clock);
    EXPECT_TRUE(Access::car_infos(host).empty());
    EXPECT_FALSE(host.next_event());
    host.handle(stranger, hello("x"), lan.clock);
    ASSERT_EQ(Access::player_id(stranger), 1);
    const auto sent = Access::outbox(stranger).size();
    host.handle(stranger, hello("again"), lan.clock); // a second hello
    EXPECT_EQ(Access::outbox(stranger).size(), sent);
    EXPECT_EQ(host.players().size(), 2u);
    // Messages only a joiner takes are ignored at the host.
    for (const Bytes& m : {roster_payload({0}, true), settings_payload(6), Bytes{2, 5, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{23, 0}})
        host.handle(stranger, m, lan.clock);
    EXPECT_EQ(host.players().size(), 2u);
    EXPECT_TRUE(host.socket().is_open());
    EXPECT_EQ(host.own_id(), 0);
    // Retire from a joiner carries its own id, whatever it writes.
    drain(host);
    host.handle(stranger, Bytes{16, 0}, lan.clock);
    const auto e = host.next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Event::Retired);
    EXPECT_EQ(e->player, 1);
}

TEST(SessionPlayers, LongNamesAndControlBytesAreKeptButNotLoggedRaw) {
    kelv::test::LogCapture log;
    Lan lan;
    Open& host = lan.host();
    auto& conn = host.add_conn(loopback(9));
    const std::string name = std::string("a\x1b[2J\n") + std::string(250, 'z');
    host.handle(conn, hello(name, "0.9.0-\x07"), lan.clock);
    ASSERT_EQ(Access::player_id(conn), -1); // "0.9.0-\x07" is no version: 0.0.0
    host.handle(conn, Bytes{}, lan.clock);
    auto& other = host.add_conn(loopback(10));
    host.handle(other, hello(name), lan.clock);
    ASSERT_EQ(Access::player_id(other), 1);
    EXPECT_EQ(host.players()[1].name.size(), 255u);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find('\x1b'), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find('\n'), std::string::npos);
    }
}

TEST(SessionPlayers, PollsPingEachConnectionEvery250Ms) {
    Lan lan;
    Open& host = lan.host();
    Raw raw(host.socket().local_port());
    raw.send({6, 0, {{0, hello("x")}}, {}});
    ASSERT_TRUE(lan.pump([&] { return host.conns().size() == 1; }));
    const auto pings = [&] {
        int n = 0;
        std::uint8_t buffer[4096];
        Address from;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (std::size_t len = raw.socket.recv_from(from, buffer, sizeof(buffer))) {
            Reader r(std::span<const std::uint8_t>(buffer, len));
            r.bytes(8);
            const unsigned count = r.u8_();
            for (unsigned k = 0; k < count; ++k) {
                r.u16_();
                r.bytes(r.u16_());
            }
            const unsigned u = r.u8_();
            for (unsigned k = 0; k < u && r.ok; ++k) {
                const auto m = r.bytes(r.u16_());
                n += r.ok && !m.empty() && m[0] == 12;
            }
        }
        return n;
    };
    pings(); // what the admission's polls sent
    lan.clock = lan.clock + 300;
    host.poll();
    EXPECT_EQ(pings(), 1);
    lan.clock = lan.clock + 100;
    host.poll();
    lan.clock = lan.clock + 100;
    host.poll();
    EXPECT_EQ(pings(), 0);
    lan.clock = lan.clock + 60;
    host.poll();
    EXPECT_EQ(pings(), 1);
}

TEST(SessionPlayers, ANextEventOnAnEmptyQueueIsNothing) {
    Session s;
    EXPECT_FALSE(s.next_event());
    s.poll(); // closed: nothing
    EXPECT_FALSE(s.next_event());
    EXPECT_EQ(&torv::net::online(), &torv::net::online());
}

TEST(SessionPlayers, NumericEndpointsOnly) {
    for (const char* good : {"10.0.0.1:5", "127.0.0.1:65535", "[::1]:80", "[fd00::5]:0"})
        EXPECT_TRUE(torv::net::numeric_endpoint(good)) << good;
    for (const char* bad : {"", "10.0.0.1", "10.0.0.1:", "10.0.0.1:65536", "host:80", "[::1]", "[::1]80", "::1:80",
                            "10.0.0.1:+5", "[host]:80", "10.0.0.1:123456"})
        EXPECT_FALSE(torv::net::numeric_endpoint(bad)) << bad;
}

TEST(SessionPlayers, AnOutsideScriptGetsTheMalformedRefusal) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    Lan lan;
    Open& host = lan.host();
    const std::string command =
        std::string("python3 ") + KELV_NET_TEST_DIR + "/cut_hello.py " + std::to_string(host.socket().local_port());
    auto script = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
    while (script.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) host.poll();
    EXPECT_EQ(script.get(), 0);
}

} // namespace
