// Hosting and joining through the test relay on 127.0.0.1 with the test clock: registration,
// joining by code directly or through the relay, the relay-only switch, the server's failures
// and the schedule of its requests.

#include "engine/net/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_access.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Event;
using torv::net::Session;
using Bytes = std::vector<std::uint8_t>;

// Counts the punch datagrams a session receives and can be made deaf to them.
class Watched : public Session {
public:
    // Counts before the deaf check, so punches that are then ignored still show up here.
    std::atomic<int> punches{0};
    bool deaf = false;
    // Filled by World::round and never emptied, so got and first search the whole history of the
    // session. An event is found only after a round has moved it here.
    std::vector<Event> taken;

    void handle_punch(const torv::net::Address& from, std::span<const std::uint8_t> datagram) override {
        ++punches;
        if (!deaf) Session::handle_punch(from, datagram);
    }
    bool got(int kind) const {
        return std::any_of(taken.begin(), taken.end(), [&](const Event& e) { return e.kind == kind; });
    }
    // Returns the oldest match, or null. The pointer leads into taken, so it must not be kept
    // across a round that may add events.
    const Event* first(int kind) const {
        for (const auto& e : taken)
            if (e.kind == kind) return &e;
        return nullptr;
    }
};

// Two joiners in the host's roster that reported no link to each other: one forwarded link.
void two_joiners(Session& h) {
    for (const std::uint8_t id : {1, 2}) {
        torv::net::Player p;
        p.id = id;
        Access::players(h).push_back(p);
    }
}

// One relay and one test clock shared by all sessions of a test. The sessions are declared last
// and so destroyed first, while the relay and the clock they read still exist.
struct World {
    std::atomic<double> clock{1000.0};
    kelv::test::TestRelay relay;
    std::vector<std::unique_ptr<Watched>> all;

    // The setting is static and applies to every session in the process, not just to those made
    // here.
    World() { Session::set_advertise_lan(false); }

    // Sessions are held by pointer, so the returned references stay valid when the vector grows.
    Watched& make() {
        all.push_back(std::make_unique<Watched>());
        all.back()->set_clock([this] { return clock.load(); });
        return *all.back();
    }
    // Only starts hosting. The registration needs rounds to complete, which registered_host waits
    // for.
    Watched& host() {
        Watched& h = make();
        std::string error;
        EXPECT_TRUE(h.host_via(relay.loopback_text(), "Host", "", 0, &error)) << error;
        return h;
    }
    Watched& joiner(const std::string& code, const std::string& name = "Joiner") {
        Watched& j = make();
        std::string error;
        EXPECT_TRUE(j.join_code(relay.loopback_text(), code, name, "", 0, &error)) << error;
        return j;
    }
    // Polls every session at the same clock value, then moves the clock by step. The short real
    // sleep gives the datagrams time to travel, since the test clock does not depend on real time.
    void round(double step) {
        for (auto& s : all) {
            s->poll();
            while (auto e = s->next_event()) s->taken.push_back(std::move(*e));
        }
        clock = clock + step;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Rounds until `done` holds (at most about 3 s of real time).
    bool pump(const std::function<bool()>& done, double step = 10.0) {
        // The condition is checked after a round, so at least one round always runs. The 600
        // rounds cover 6,000 ms of test clock at the default step and 120,000 ms at a step of 200.
        for (int k = 0; k < 600; ++k) {
            round(step);
            if (done()) return true;
        }
        return false;
    }
    // A few rounds at a standing clock, so that what travels arrives.
    void settle() {
        // A step of 0 lets replies come in without making any timed request due.
        for (int k = 0; k < 10; ++k) round(0.0);
    }
    Watched& registered_host() {
        Watched& h = host();
        EXPECT_TRUE(pump([&] { return h.relay.registered; }));
        return h;
    }
};

TEST(RelaySession, HostViaRegistersWithTheAckTokenAndLogsTheCodeOnce) {
    kelv::test::LogCapture log;
    World w;
    Watched& h = w.registered_host();
    ASSERT_TRUE(h.got(Event::Roster));
    EXPECT_TRUE(torv::net::valid_code(h.relay.code)) << h.relay.code;
    const auto registers = w.relay.requests(1);
    // The first register has no token yet. The relay's answer supplies one, and a later register
    // has to carry it, so at least two are needed.
    ASSERT_GE(registers.size(), 2u);
    // The token is the eight bytes at offset 7, after the four leading bytes, the protocol and the
    // request type.
    EXPECT_EQ(torv::ByteView(registers[0].bytes).u64(7), 0u);
    EXPECT_NE(torv::ByteView(registers.back().bytes).u64(7), 0u);
    // 100 rounds of 100 ms make 10,000 ms of test clock, enough for a keep-alive to fall due.
    for (int k = 0; k < 100; ++k) w.round(100.0); // keep-alives, no second log line
    const std::string line = "Online: session code " + h.relay.code + " (public address 127.0.0.1:" + std::to_string(h.socket().local_port()) + ")";
    EXPECT_EQ(log.count(line), 1u);
    EXPECT_GE(w.relay.count(3), 1u) << "keep-alives follow the registration";
    EXPECT_FALSE(log.contains(std::to_string(h.session_key))) << "the session key is never logged";
}

TEST(RelaySession, ARegisterDecodesByTheTableInPython) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    World w;
    Watched& h = w.make();
    // Tag, tag version and session version all get different values, so a mix-up of fields would
    // show in the decoded line.
    h.game_tag = torv::net::GameTag{"vx4", torv::net::GameVersion{0, 3, 1, ""}};
    // The register has to carry the version of the running game, not this one; the expected line
    // is built from this_game_version().
    h.version = torv::net::GameVersion{7, 7, 7, ""};
    std::string error;
    ASSERT_TRUE(h.host_via(w.relay.loopback_text(), "Host", "", 0, &error)) << error;
    ASSERT_TRUE(w.pump([&] { return w.relay.count(1) >= 1; }));
    const Bytes reg = w.relay.requests(1).front().bytes;
    ASSERT_EQ(reg.size(), 64u);
    kelv::test::TempDir dir;
    const auto path = dir.path() / "register.bin";
    // The stream is a temporary, so the file is closed at the end of this statement and complete
    // before Python reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(reg.data()), static_cast<std::streamsize>(reg.size()));
    const std::string want_version = torv::net::this_game_version().number();
    // Decodes the bytes independently of the C++ writer. With the three-letter tag at offset 31,
    // its version starts at 34 and the padding at 40, so the last 24 of the 64 bytes must be zero.
    const std::string script = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[0:4] == b'VX3S', b[0:4]
proto, kind = struct.unpack_from('<HB', b, 4)
token, ma, mi, pa = struct.unpack_from('<QHHH', b, 7)
key, = struct.unpack_from('<Q', b, 21)
n = b[29]
assert n == 0, n
tl = b[30]
tag = b[31:31 + tl].decode()
tma, tmi, tpa = struct.unpack_from('<HHH', b, 31 + tl)
rest = b[37 + tl:]
assert all(x == 0 for x in rest), rest
print(proto, kind, token, '%d.%d.%d' % (ma, mi, pa), key != 0, tag, '%d.%d.%d' % (tma, tmi, tpa), len(b))
)";
    const auto script_path = dir.path() / "decode.py";
    std::ofstream(script_path) << script;
    const auto out_path = dir.path() / "out.txt";
    const std::string command = "python3 " + script_path.string() + " " + path.string() + " > " + out_path.string();
    // A failed assert in the script gives a non-zero exit code, so wrong leading bytes or padding
    // fail here, before any output is compared.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string got;
    std::getline(std::ifstream(out_path), got);
    EXPECT_EQ(got, "3 1 0 " + want_version + " True vx4 0.3.1 64");
}

TEST(RelaySession, AJoinerByCodeConnectsDirectlyAtThePunchThatSaysHeard) {
    kelv::test::LogCapture log;
    World w;
    Watched& h = w.registered_host();
    std::string typed = h.relay.code;
    // Together with the space inserted below, this makes AB2CD3EF into "ab2c d3ef", which
    // join_code has to accept. The cast to unsigned char is needed because tolower is undefined
    // for negative values.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    typed.insert(4, " ");
    Watched& j = w.joiner(typed);
    ASSERT_TRUE(w.pump([&] { return j.got(Event::Joined); }));
    ASSERT_NE(j.host_conn(), nullptr);
    // A relay key of 0 marks a direct connection; a relayed one carries the join token.
    EXPECT_EQ(Access::relay_key(*j.host_conn()), 0u);
    EXPECT_TRUE(log.has("Online: connecting to the host at 127.0.0.1:" + std::to_string(h.socket().local_port())));
    EXPECT_GT(j.punches.load(), 0);
    // The connection came before the fallback time after the relay's answer, so it was not the
    // relay path that was taken.
    EXPECT_LT(w.clock.load() - j.relay.pending_join.heard_at, torv::net::kJoinFallbackMs);
    // The host took the joiner's endpoints from the relay and dropped the bind of the join.
    ASSERT_NE(h.player(1), nullptr);
    EXPECT_EQ(h.player(1)->addresses.front(), "127.0.0.1:" + std::to_string(j.socket().local_port()));
    EXPECT_FALSE(h.relay.binds.contains(j.relay.join_token));
}

TEST(RelaySession, AJoinerWhosePunchesGoUnheardConnectsThroughTheRelayAfter2500ms) {
    kelv::test::LogCapture log;
    World w;
    Watched& h = w.registered_host();
    // Set before the joiner exists, so not even the first punch is acted on.
    h.deaf = true;
    Watched& j = w.joiner(h.relay.code);
    // Small steps keep the clock from running far ahead before the answer is noticed, as the
    // fallback time counts from heard_at.
    ASSERT_TRUE(w.pump([&] { return j.relay.join_token != 0; }, 1.0));
    const double answered = j.relay.pending_join.heard_at;
    ASSERT_TRUE(w.pump([&] { return j.host_conn() != nullptr; }, 50.0));
    EXPECT_GT(w.clock.load() - answered, torv::net::kJoinFallbackMs);
    // The margin of 200 ms is four rounds of 50 ms, as the fallback can only be noticed at a poll.
    EXPECT_LT(w.clock.load() - answered, torv::net::kJoinFallbackMs + 200.0);
    EXPECT_EQ(Access::relay_key(*j.host_conn()), j.relay.join_token);
    ASSERT_TRUE(w.pump([&] { return j.got(Event::Joined); }));
    EXPECT_TRUE(log.has("Online: connecting to the host through the relay"));
    EXPECT_GT(w.relay.forwarded(), 0u);
    // The relay path is usable only once the host's bind for this join token is ready.
    EXPECT_TRUE(h.relay.binds.at(j.relay.join_token).ready);
    EXPECT_EQ(h.link(1).via_relay, true);
    // The joiner's link to the host runs through the relay and so takes up one link slot itself.
    EXPECT_EQ(h.relay_links_needed(), 1);
}

TEST(RelaySession, ForcedRelaySendsAndTakesNoPunch) {
    // Set before any session is made, and kept until the sessions are gone because it is declared
    // first.
    kelv::test::ScopedEnv env("TORV_NET_FORCE_RELAY", "1");
    World w;
    Watched& h = w.registered_host();
    Watched& j = w.joiner(h.relay.code);
    ASSERT_TRUE(w.pump([&] { return j.got(Event::Joined); }, 1.0));
    EXPECT_EQ(Access::relay_key(*j.host_conn()), j.relay.join_token);
    EXPECT_LT(w.clock.load() - j.relay.pending_join.heard_at, 100.0) << "no wait for punches";
    // These counts have to be checked before the direct handle_punch call below, which raises the
    // host's count itself.
    EXPECT_EQ(h.punches.load(), 0);
    EXPECT_EQ(j.punches.load(), 0);
    // A join punch that reaches the host anyway is ignored.
    const auto punch = torv::net::write_punch({j.relay.join_token, 255, 0, false});
    h.handle_punch(Access::address(*j.host_conn()), punch);
    EXPECT_FALSE(h.relay.joins.at(j.relay.join_token).punched);
}

TEST(RelaySession, ASilentRelayEndsTheSessionAfter10s) {
    World w;
    // Switched before the first request, so neither session ever gets an answer.
    w.relay.silent = true;
    Watched& h = w.host();
    // The code has a valid form and passes the local check, so the join gets as far as asking the
    // relay.
    Watched& j = w.joiner("AB2CD3EF");
    ASSERT_TRUE(w.pump([&] { return h.got(Event::Disconnected) && j.got(Event::Disconnected); }, 100.0));
    EXPECT_EQ(h.first(Event::Disconnected)->text, "the relay server does not answer");
    EXPECT_EQ(j.first(Event::Disconnected)->text, "the relay server does not answer");
    EXPECT_GT(w.clock.load() - 1000.0, torv::net::kServerGiveUpMs);
    // The clock starts at 1000 and moves 100 ms a round, so the end has to come within three
    // rounds of the limit.
    EXPECT_LT(w.clock.load() - 1000.0, torv::net::kServerGiveUpMs + 300.0);
    EXPECT_FALSE(h.socket().is_open());
}

TEST(RelaySession, AnotherRelayProtocolEndsASessionNotYetConnected) {
    struct Case {
        int protocol;
        const char* text;
    };
    // The sessions speak protocol 3. A relay with 4 means the game is too old, one with 2 means
    // the relay is.
    for (const Case c : {Case{4, "the relay server needs a newer version of the game: please update"},
                         Case{2, "the relay server is out of date (it needs an update)"}}) {
        // A fresh world for each case, because the session of the last one has ended.
        World w;
        w.relay.protocol = c.protocol;
        Watched& h = w.host();
        ASSERT_TRUE(w.pump([&] { return h.got(Event::Disconnected); })) << c.protocol;
        EXPECT_EQ(h.first(Event::Disconnected)->text, c.text);
    }
    // Once registered, another protocol is ignored.
    World w;
    Watched& h = w.registered_host();
    w.relay.protocol = 4;
    // The condition never holds, so all 600 rounds run: 120,000 ms of answers with the other
    // protocol, far more than the give-up time.
    w.pump([] { return false; }, 200.0);
    EXPECT_TRUE(h.socket().is_open());
    EXPECT_FALSE(h.got(Event::Disconnected));
}

TEST(RelaySession, AnUnknownCodeEndsTheJoinWithAnErrorAndARegisteredHostOnlyLogs) {
    kelv::test::LogCapture log;
    World w;
    // No host has registered yet, so the relay knows no code at all.
    Watched& j = w.joiner("AB2CD3EF");
    ASSERT_TRUE(w.pump([&] { return j.got(Event::Error); }));
    EXPECT_EQ(j.first(Event::Error)->text, "no session with this code");
    EXPECT_FALSE(j.socket().is_open());

    Watched& h = w.registered_host();
    // Set only after the registration, so the same error that ended the join now reaches a running
    // host.
    w.relay.error_reason = 2;
    w.pump([&] { return log.has("Online: relay server: no session with this code") && w.relay.count(3) > 0; }, 200.0);
    // Runs on for another 120,000 ms, so that a late end of the session would also be seen.
    w.pump([] { return false; }, 200.0);
    EXPECT_TRUE(h.socket().is_open());
    EXPECT_FALSE(h.got(Event::Disconnected));
    EXPECT_FALSE(h.got(Event::Error));
}

TEST(RelaySession, UpdateRequiredBeforeRegistrationEndsWithTheVersion) {
    World w;
    // Set before hosting starts, so the refusal arrives before any registration.
    w.relay.error_reason = 6;
    Watched& h = w.host();
    ASSERT_TRUE(w.pump([&] { return h.got(Event::Disconnected); }));
    EXPECT_EQ(h.first(Event::Disconnected)->text, "update required to play online: version 0.2.0");
    // Has to hold before the next line reads through it.
    ASSERT_TRUE(h.update_required);
    EXPECT_EQ(h.update_required->link, "https://updates.invalid/kelv");
}

TEST(RelaySession, JoinCodeChecksTheCodeBeforeOpeningAnything) {
    Session s;
    std::string error;
    // Seven characters, one too few.
    EXPECT_FALSE(s.join_code("127.0.0.1", "AB2CD3E", "", "", 0, &error));
    EXPECT_EQ(error, "a session code is 8 letters and digits");
    EXPECT_FALSE(s.socket().is_open());
    // The length is right here, but 1 is not a character that codes use.
    EXPECT_FALSE(s.join_code("127.0.0.1", "AB2CD3E1", "", "", 0, &error));
}

TEST(RelaySession, KeepalivesGoEvery5sOrEvery2sWhileWaitingForSlots) {
    World w;
    // Status 1 leaves a reservation pending, so the host stays in the waiting state for the second
    // half of the test.
    w.relay.slots_status = 1;
    Watched& h = w.registered_host();
    // Returns how many keep-alives reached the relay in a span of test clock. The rounds at a
    // standing clock at the end let those already sent arrive before the count.
    const auto keepalives_over = [&](double ms) {
        const std::size_t before = w.relay.count(3);
        const double end = w.clock.load() + ms;
        w.pump([&] { return w.clock.load() >= end; }, 50.0);
        w.settle();
        return w.relay.count(3) - before;
    };
    const std::size_t idle = keepalives_over(20000.0);
    // 20,000 ms at one per 5,000 gives 4, or 3 when the span begins just after one was sent.
    EXPECT_GE(idle, 3u);
    EXPECT_LE(idle, 4u);
    two_joiners(h);
    ASSERT_EQ(h.relay_links_needed(), 1);
    // One forwarded link is needed, so load asks for slots and waits instead of starting at once.
    h.load();
    ASSERT_TRUE(h.slots.waiting);
    const std::size_t waiting = keepalives_over(20000.0);
    // 20,000 ms at one per 2,000 gives 10, or 9 depending on where the span begins.
    EXPECT_GE(waiting, 9u);
    EXPECT_LE(waiting, 10u);
    EXPECT_TRUE(h.slots.waiting) << "status 1 keeps the host waiting";
    EXPECT_GE(w.relay.count(12), 2u) << "the reservation is asked again";
}

TEST(RelaySession, AReservationWithoutAnswerStartsLoadingAfter10s) {
    kelv::test::LogCapture log;
    World w;
    // The relay still answers other requests, so the registration works and just the reservation
    // stays open.
    w.relay.slots_silent = true;
    Watched& h = w.registered_host();
    two_joiners(h);
    h.load();
    ASSERT_TRUE(log.has("Online: asking the relay server for 1 link slots"));
    ASSERT_FALSE(h.got(Event::Load));
    // The clock moves only in rounds, so this is exactly the time of the request.
    const double asked = w.clock.load();
    ASSERT_TRUE(w.pump([&] { return h.got(Event::Load); }, 100.0));
    // The wait for slots is bounded: a relay that doesn't answer delays the race but can't block
    // it.
    EXPECT_GT(w.clock.load() - asked, 10000.0);
    EXPECT_TRUE(log.has("Online: the relay server does not answer the reservation; starting anyway"));
    EXPECT_FALSE(h.slots.waiting);
}

TEST(RelaySession, WhenNoLinkIsNeededAnyMoreTheWaitEndsWithTheSlotsGivenBack) {
    World w;
    w.relay.slots_status = 1;
    Watched& h = w.registered_host();
    two_joiners(h);
    h.load();
    // The request has to reach the relay first, so that there is a reservation to give back.
    ASSERT_TRUE(w.pump([&] { return w.relay.count(12) >= 1; }));
    EXPECT_FALSE(h.got(Event::Load));
    // Leaves a single joiner, hence no pair that needs forwarding. The host has to notice this by
    // itself while polling, as load isn't called again.
    Access::players(h).pop_back();
    ASSERT_TRUE(w.pump([&] { return h.got(Event::Load); }));
    EXPECT_FALSE(h.slots.waiting);
    // The slots are given back with exactly one request, although loading went ahead without them.
    ASSERT_TRUE(w.pump([&] { return w.relay.count(14) == 1; }));
}

TEST(RelaySession, GrantedSlotsStartLoadingAndGoBackAtTheLobby) {
    World w;
    // Status 0 grants the slots, so loading starts with the relay's answer instead of after the
    // wait.
    w.relay.slots_status = 0;
    Watched& h = w.registered_host();
    two_joiners(h);
    h.load();
    ASSERT_TRUE(w.pump([&] { return h.got(Event::Load); }));
    EXPECT_TRUE(h.relay.slots_held);
    h.lobby();
    // The flag drops at once, while the request that returns the slots reaches the relay only in
    // later rounds.
    EXPECT_FALSE(h.relay.slots_held);
    ASSERT_TRUE(w.pump([&] { return w.relay.count(14) == 1; }));
    h.close();
    // The closed session stays in the world and is still polled while the relay receives its
    // closing request.
    ASSERT_TRUE(w.pump([&] { return w.relay.count(9) == 1; }));
}

} // namespace
