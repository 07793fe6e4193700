// A host and two joiners, each behind its own masquerading router, meet through the test relay
// in a public namespace: under plain masquerade every pair punches through; with random ports
// the joins fall back to forwarded links and a race still starts and carries car states. The two
// joins run at once, so either joiner may get player id 1.

#include "engine/net/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/nat_topology.h"
#include "tests/support/session_access.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;
using torv::net::Event;
using torv::net::Session;
using kelv::test::NatTopology;

struct Homes {
    NatTopology net;
    std::unique_ptr<kelv::test::TestRelay> relay;
    Session host, one, two;
    std::vector<Event> events[3];
    std::uint8_t id_one = 0, id_two = 0; // the joiners' player ids, known once they met

    explicit Homes(bool random_ports) : net(random_ports) {
        if (!net.ok()) return;
        net.in_public([&] { relay = std::make_unique<kelv::test::TestRelay>(torv::net::kRelayPort); });
        Session::set_advertise_lan(true);
    }
    ~Homes() {
        for (Session* s : {&host, &one, &two}) s->close();
    }
    // Polls the three sessions, which keep the real clock, until done or 30 s have passed (five
    // times the longest wait, the 6 s punch): the session's own time-outs then hold as on a
    // player's machine however slowly a loaded machine runs the threads, and six waits that all
    // fail still end inside the test's time limit.
    bool pump(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            Session* all[] = {&host, &one, &two};
            for (int i = 0; i < 3; ++i) {
                all[i]->poll();
                while (auto e = all[i]->next_event()) events[i].push_back(std::move(*e));
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool got(int who, int kind) const {
        for (const auto& e : events[who])
            if (e.kind == kind) return true;
        return false;
    }
    // Hosts in home 0 and joins from homes 1 and 2 by the code.
    void meet() {
        std::string error;
        net.in_home(0, [&] { ASSERT_TRUE(host.host_via(NatTopology::kPublicAddress, "Host", "", 0, &error)) << error; });
        ASSERT_TRUE(pump([&] { return host.relay.registered; }));
        net.in_home(1, [&] { ASSERT_TRUE(one.join_code(NatTopology::kPublicAddress, host.relay.code, "One", "", 0, &error)) << error; });
        net.in_home(2, [&] { ASSERT_TRUE(two.join_code(NatTopology::kPublicAddress, host.relay.code, "Two", "", 0, &error)) << error; });
        ASSERT_TRUE(pump([&] { return got(1, Event::Joined) && got(2, Event::Joined) && host.players().size() == 3; }));
        ASSERT_GT(one.own_id(), 0);
        ASSERT_GT(two.own_id(), 0);
        ASSERT_NE(one.own_id(), two.own_id());
        id_one = static_cast<std::uint8_t>(one.own_id());
        id_two = static_cast<std::uint8_t>(two.own_id());
    }
    // Both joiners hold a link to each other.
    bool peers_linked() const { return one.peer_conn(id_two) && two.peer_conn(id_one); }
    bool pair_direct() const { return host.direct_pair(id_one, id_two); }
};

#define SKIP_WITHOUT_NAMESPACES()                                                  \
    if (const std::string why = NatTopology::unavailable(); !why.empty()) {        \
        GTEST_SKIP() << "no NAT topology: " << why;                                \
    }

TEST(RelayNat, UnderPlainMasqueradeEveryPairPunchesThrough) {
    SKIP_WITHOUT_NAMESPACES();
    kelv::test::LogCapture log;
    Homes homes(false);
    ASSERT_TRUE(homes.net.ok()) << "cannot set up the namespaces";
    ASSERT_NO_FATAL_FAILURE(homes.meet());
    ASSERT_EQ(Access::relay_key(*homes.one.host_conn()), 0u) << "joiner 1 reached the host directly";
    ASSERT_EQ(Access::relay_key(*homes.two.host_conn()), 0u) << "joiner 2 reached the host directly";
    EXPECT_EQ(Access::address(*homes.one.host_conn()).to_string().rfind("10.200.0.2:", 0), 0u) << Access::address(*homes.one.host_conn()).to_string();
    ASSERT_TRUE(homes.pump([&] { return homes.peers_linked() && homes.pair_direct(); }));
    EXPECT_EQ(Access::relay_key(*homes.one.peer_conn(homes.id_two)), 0u);
    EXPECT_EQ(Access::relay_key(*homes.two.peer_conn(homes.id_one)), 0u);
    EXPECT_TRUE(log.contains("Online: direct link to player " + std::to_string(homes.id_two) + " at 10.200.2.2:"));
    EXPECT_TRUE(log.contains("Online: direct link to player " + std::to_string(homes.id_one) + " at 10.200.1.2:"));
    EXPECT_EQ(homes.host.relay_links_needed(), 0);
}

TEST(RelayNat, WithRandomPortsThePairsFallBackToTheRelayAndARaceRuns) {
    SKIP_WITHOUT_NAMESPACES();
    kelv::test::LogCapture log;
    Homes homes(true);
    ASSERT_TRUE(homes.net.ok()) << "cannot set up the namespaces";
    ASSERT_NO_FATAL_FAILURE(homes.meet());
    EXPECT_NE(Access::relay_key(*homes.one.host_conn()), 0u);
    EXPECT_NE(Access::relay_key(*homes.two.host_conn()), 0u);
    ASSERT_TRUE(homes.pump([&] { return homes.peers_linked() && homes.pair_direct(); }));
    const std::uint64_t k = torv::net::pair_key(homes.host.session_key, homes.id_one, homes.id_two);
    EXPECT_EQ(Access::relay_key(*homes.one.peer_conn(homes.id_two)), k);
    EXPECT_EQ(Access::relay_key(*homes.two.peer_conn(homes.id_one)), k);
    for (const std::uint8_t id : {homes.id_one, homes.id_two})
        EXPECT_TRUE(log.has("Online: no direct link to player " + std::to_string(id) + "; through the relay server")) << int{id};
    EXPECT_FALSE(log.contains("Online: direct link to player"));
    EXPECT_EQ(homes.host.relay_links_needed(), 3);

    homes.host.load();
    ASSERT_TRUE(homes.pump([&] { return homes.got(1, Event::Load) && homes.got(2, Event::Load); }));
    EXPECT_TRUE(homes.host.relay.slots_held);
    EXPECT_EQ(homes.relay->count(12), 1u);
    homes.host.go(500);
    ASSERT_TRUE(homes.pump([&] { return homes.got(1, Event::Go) && homes.got(2, Event::Go); }));
    torv::net::CarSnapshot snapshot;
    std::uint32_t counter = 0;
    ASSERT_TRUE(homes.pump([&] {
        snapshot.counter = ++counter;
        homes.one.send_state(snapshot);
        homes.two.send_state(snapshot);
        return homes.two.remote(homes.id_one) && homes.one.remote(homes.id_two) && homes.host.remote(homes.id_one) &&
               homes.host.remote(homes.id_two);
    }));
    EXPECT_GT(homes.relay->forwarded(), 0u);
}

} // namespace
