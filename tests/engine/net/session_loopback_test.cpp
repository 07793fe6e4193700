#include "engine/net/session.h"

#include "tests/support/chaos_proxy.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_access.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Session;
using torv::net::Writer;

Address at(const std::string& host, std::uint16_t port) {
    Address a;
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning an Address
    // cannot do. After a failure the caller goes on with an address that was not resolved.
    EXPECT_TRUE(torv::net::resolve(host, port, a, nullptr)) << host;
    return a;
}

// Counts what arrives: reliable messages carry 'R' and a u32 number, unreliable ones 'U'.
class Counting : public Session {
public:
    // Kept in order of arrival with any repeats, so that comparing entry k with k shows loss,
    // doubling and reordering alike. The map below holds how often each unreliable number came.
    std::vector<std::uint32_t> reliable;
    std::map<std::uint32_t, int> unreliable;
    bool admit_anyone = false;

protected:
    // The base class is not called, so these messages never reach the session's own handling. Five
    // bytes are read; the padding that `numbered` adds up to 40 is ignored.
    void handle(Conn&, std::span<const std::uint8_t> m, double) override {
        torv::net::Reader r(m);
        const std::uint8_t kind = r.u8_();
        const std::uint32_t n = r.u32_();
        ASSERT_TRUE(r.ok);
        if (kind == 'R') reliable.push_back(n);
        else unreliable[n] += 1;
    }
    Conn* accept_client(const Address& from, std::uint64_t, std::span<const std::uint8_t>) override {
        // By default a sender without a connection is turned away, so an exchange uses only the
        // connections it adds itself.
        return admit_anyone ? &add_conn(from) : nullptr;
    }
};

Writer numbered(char kind, std::uint32_t n) {
    Writer w;
    w.u8_(static_cast<std::uint8_t>(kind));
    w.u32_(n);
    w.data.resize(40, 0x5A);
    return w;
}

struct Exchange {
    // Also the number the next unreliable message will get, so each number that arrives must be
    // below it.
    std::size_t unreliable_sent = 0;
    std::uint64_t proxy_dropped = 0;
};

// The host (dual-stack) sends `count` reliable and some unreliable messages to the joiner
// (IPv4) through the proxy; both sides run their receive threads.
Exchange exchange(Counting& host, Counting& joiner, kelv::test::ChaosSettings chaos, std::uint32_t count) {
    std::string error;
    EXPECT_TRUE(host.socket().open(0, &error)) << error;
    EXPECT_TRUE(host.socket().dual_stack());
    EXPECT_TRUE(joiner.socket().open_for(at("127.0.0.1", 1), &error)) << error;
    host.set_hosting(true);
    kelv::test::ChaosProxy proxy(host.socket().local_port(), joiner.socket().local_port(), chaos);
    // The host hears the proxy on its dual-stack socket as an IPv4-mapped address.
    auto& to_joiner = host.add_conn(at("::ffff:127.0.0.1", proxy.port()));
    // Set by hand, because no join takes place in this test.
    Access::player_id(to_joiner) = 1;
    auto& to_host = joiner.add_conn(at("127.0.0.1", proxy.port()));
    host.start_rx();
    joiner.start_rx();
    Exchange out;
    std::uint32_t queued = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    while (joiner.reliable.size() < count && std::chrono::steady_clock::now() < give_up) {
        while (queued < count && Access::outbox(to_joiner).size() < 64) host.send_reliable(to_joiner, numbered('R', queued++));
        host.send_unreliable(to_joiner, numbered('U', static_cast<std::uint32_t>(out.unreliable_sent++)));
        host.take_queue();
        joiner.take_queue();
        // Handling the queue can end a connection, so both are checked before the references to
        // them are used again.
        if (!host.alive(&to_joiner) || !joiner.alive(&to_host)) break;
        host.flush(to_joiner, host.now());
        // The joiner queues no messages of its own but must be flushed too: the host can learn
        // only from its datagrams what has arrived.
        joiner.flush(to_host, joiner.now());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    host.stop_rx();
    joiner.stop_rx();
    out.proxy_dropped = proxy.dropped();
    return out;
}

TEST(SessionLoopback, ReliableMessagesArriveOnceAndInOrderThroughLossDuplicatesAndReordering) {
    Counting host, joiner;
    const std::uint32_t count = 10000;
    const auto run = exchange(host, joiner, {0.20, 0.10, 4.0, 251}, count);
    EXPECT_GT(run.proxy_dropped, 100u);
    // The size comes first, as an assertion, so that the loop below cannot read past the end.
    ASSERT_EQ(joiner.reliable.size(), count);
    for (std::uint32_t k = 0; k < count; ++k) ASSERT_EQ(joiner.reliable[k], k);
    // Unreliable messages are not deduplicated: a datagram the proxy doubled brings its copy.
    for (const auto& [n, times] : joiner.unreliable) {
        EXPECT_LT(n, run.unreliable_sent);
        EXPECT_LE(times, 2) << n;
    }
    EXPECT_LT(joiner.unreliable.size(), run.unreliable_sent); // some were lost for good
}

TEST(SessionLoopback, UnreliableMessagesArriveAtMostOnceWithoutDuplication) {
    Counting host, joiner;
    const auto run = exchange(host, joiner, {0.20, 0.0, 4.0, 7}, 2000);
    ASSERT_EQ(joiner.reliable.size(), 2000u);
    ASSERT_FALSE(joiner.unreliable.empty());
    for (const auto& [n, times] : joiner.unreliable) {
        EXPECT_LT(n, run.unreliable_sent);
        EXPECT_EQ(times, 1) << n;
    }
}

TEST(SessionLoopback, AFloodBeyondTheQueueCapIsDropped) {
    Session session;
    std::string error;
    ASSERT_TRUE(session.socket().open_for(at("127.0.0.1", 1), &error)) << error;
    session.start_rx();
    torv::net::UdpSocket flood;
    ASSERT_TRUE(flood.open_for(at("127.0.0.1", 1), &error));
    const Address to = at("127.0.0.1", session.socket().local_port());
    const std::vector<std::uint8_t> junk(100, 'V');
    std::size_t most = 0;
    for (int k = 0; k < 6000; ++k) {
        ASSERT_TRUE(flood.send_to(to, junk));
        // The pause lets the receive thread empty the socket's buffer; datagrams the system drops
        // there would never reach the queue. Nothing calls take_queue meanwhile, so the queue can
        // only grow.
        if (k % 200 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            most = std::max(most, session.queued());
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session.queued() < torv::net::kReceiveQueueCap && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The queue may have just reached the cap. A little more time would let it grow past that if
    // the cap did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(most, torv::net::kReceiveQueueCap);
    EXPECT_EQ(session.queued(), torv::net::kReceiveQueueCap);
    session.take_queue();
    EXPECT_EQ(session.queued(), 0u);
    session.stop_rx();
}

TEST(SessionLoopback, ForceRelayFollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> value;
        bool force;
    };
    const Case cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"00", false}, {"", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        kelv::test::ScopedEnv env("TORV_NET_FORCE_RELAY", c.value);
        // Built after the variable is set and, being declared later, destroyed before ScopedEnv
        // ends, so the value holds for the session's whole life.
        Session session;
        ASSERT_TRUE(session.socket().open_for(at("127.0.0.1", 1), nullptr));
        session.start_rx();
        EXPECT_EQ(session.force_relay(), c.force) << c.value.value_or("(unset)");
        session.stop_rx();
    }
}

TEST(SessionLoopback, AnOutsideScriptExchangesWithTheSession) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    Counting session;
    session.admit_anyone = true;
    session.set_hosting(true);
    std::string error;
    ASSERT_TRUE(session.socket().open(0, &error)) << error;
    session.start_rx();
    const std::string command = std::string("python3 ") + KELV_NET_TEST_DIR + "/peer_end.py " + std::to_string(session.socket().local_port());
    auto script = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
    // The script runs on a thread of its own because std::system blocks until it ends. The wait of
    // one millisecond also paces this loop, which has to keep answering the script.
    while (script.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        session.take_queue();
        for (const auto& c : session.conns()) session.flush(*c, session.now());
    }
    EXPECT_EQ(script.get(), 0);
    session.stop_rx();
    ASSERT_EQ(session.conns().size(), 1u);
    EXPECT_EQ(Access::next_in(*session.conns()[0]), 2);
}

} // namespace
