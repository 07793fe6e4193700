// Lobby discovery across two network namespaces joined by a veth pair: broadcasts, the hidden
// loopback echo and the host's subnet and rate rules. Each test runs in a forked child.

#include "game/net/discovery.h"

#include "tests/support/child_process.h"
#include "tests/support/veth_pair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kelv::net {
namespace {

using Ms = std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// `inet_pton` returns 1 only for a valid address. A bad one fails the test but does not stop it,
// and the address stays zero.
sockaddr_in v4(const char* dotted, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET, dotted, &sa.sin_addr), 1) << dotted;
    return sa;
}

// Reads back the port the kernel has bound, in host byte order. Zero stands for failure and cannot
// match the fixed port expected of a host.
std::uint16_t bound_port(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

// A bare UDP socket, for sending chosen bytes from a chosen local address without `Discovery` in
// between. It owns its descriptor, and -1 marks a failed bind, which the tests check before use.
struct Plain {
    int fd = -1;
    Plain(const char* address, std::uint16_t port) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const sockaddr_in at = v4(address, port);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Plain() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;
    // The result of the send is ignored; the tests judge by what arrives.
    void send(const std::vector<std::uint8_t>& bytes, const char* address, std::uint16_t port) const {
        const sockaddr_in to = v4(address, port);
        (void)sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    // Takes everything that is waiting and returns at once, which relies on the socket being
    // non-blocking: an empty queue makes `recv` fail and ends the loop. An empty datagram returns
    // 0 and is kept as an empty entry.
    std::vector<std::vector<std::uint8_t>> drain() const {
        std::vector<std::vector<std::uint8_t>> out;
        std::uint8_t buffer[2048];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n < 0) return out;
            out.emplace_back(buffer, buffer + n);
        }
    }
};

Discovery::Answer lobby_answer() {
    Discovery::Answer a;
    // The port of the lobby itself, not the discovery port 47640. The addresses expected in the
    // lists below end in this one.
    a.port = 47700;
    a.name = "Veth lobby";
    a.description = "two namespaces";
    a.players = 1;
    a.capacity = 6;
    a.open = true;
    return a;
}

// Polls until `done` holds or five seconds pass; true when it held.
template <class Step, class Done>
bool poll_until(Step&& step, Done&& done) {
    // Each round steps first and then calls `done` exactly once. Some callers add up received
    // datagrams inside `done`, so a second call in a round would change what they count.
    const auto end = Steady::now() + std::chrono::seconds(5);
    while (Steady::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(Ms(2));
    }
    return false;
}

// The peer side: a host on every address, answering until the test is done.
void host_until_done(const std::function<bool()>& done) {
    Discovery host;
    ASSERT_TRUE(host.host(false));
    EXPECT_EQ(bound_port(host.fd()), 47640);
    const auto answer = lobby_answer();
    // Runs alongside the test body on the other side of the link and has to keep polling until
    // that body is done.
    while (!done()) {
        host.poll(answer);
        std::this_thread::sleep_for(Ms(1));
    }
}

bool lists(const std::vector<FoundLobby>& list, const std::string& address) {
    for (const auto& f : list)
        if (f.address == address) return true;
    return false;
}

TEST(DiscoveryNamespace, ASearcherFindsAHostInAnotherNamespaceByBroadcast) {
    kelv::test::in_child([] {
        kelv::test::with_veth_peer({{"10.71.0.1/24"}, {}}, {{"10.71.0.2/24"}, {}}, host_until_done, [] {
            Discovery searcher;
            ASSERT_TRUE(searcher.search(false));
            // The listed address joins the peer's network address with the port named in its
            // answer, 47700.
            ASSERT_TRUE(poll_until([&] { searcher.poll(); }, [&] { return lists(searcher.found(), "10.71.0.2:47700"); }))
                << "no answer over the veth broadcast";
            const auto list = searcher.found();
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].name, "Veth lobby");
            EXPECT_EQ(list[0].description, "two namespaces");
            EXPECT_EQ(list[0].players, 1);
            EXPECT_EQ(list[0].capacity, 6);
            EXPECT_TRUE(list[0].open);
        });
    });
}

TEST(DiscoveryNamespace, AHostHeardOverLoopbackAndTheNetworkIsListedOnceUnderItsNetworkAddress) {
    kelv::test::in_child([] {
        // The host under test is on this side, so the peer only has to stay alive and keep its end
        // of the link in place.
        const auto idle = [](const std::function<bool()>& done) {
            while (!done()) std::this_thread::sleep_for(Ms(1));
        };
        kelv::test::with_veth_peer({{"10.71.0.1/24"}, {}}, {{"10.71.0.2/24"}, {}}, idle, [] {
            Discovery host, searcher;
            ASSERT_TRUE(host.host(false));
            ASSERT_TRUE(searcher.search(false));
            const auto answer = lobby_answer();
            // `heard` keeps both sources while `found` merges them. Waiting for both matters: with
            // only one heard, a single entry in the list would prove nothing about merging.
            const bool both = poll_until(
                [&] {
                    searcher.poll();
                    host.poll(answer);
                },
                [&] { return lists(searcher.heard(), "127.0.0.1:47700") && lists(searcher.heard(), "10.71.0.1:47700"); });
            ASSERT_TRUE(both) << "the host was not heard both ways";
            const auto list = searcher.found();
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].address, "10.71.0.1:47700");
        });
    });
}

TEST(DiscoveryNamespace, AHostAnswersItsSubnetButNotASenderOutsideIt) {
    kelv::test::in_child([] {
        // The peer hosts on 10.71.0.2/24 and reaches 10.72.0.0/24 by a route; an echo on port
        // 47699 shows that the outside address is reachable both ways.
        const auto peer = [](const std::function<bool()>& done) {
            Discovery host;
            ASSERT_TRUE(host.host(false));
            Plain echo("0.0.0.0", 47699);
            ASSERT_GE(echo.fd, 0);
            const auto answer = lobby_answer();
            // One loop serves both sockets, so neither may block. The echo goes back to whatever
            // address the ping came from, including the one outside the subnet.
            while (!done()) {
                host.poll(answer);
                std::uint8_t buffer[64];
                sockaddr_in from{};
                socklen_t len = sizeof(from);
                const ssize_t n = recvfrom(echo.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0) (void)sendto(echo.fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from), len);
                std::this_thread::sleep_for(Ms(1));
            }
        };
        kelv::test::with_veth_peer({{"10.71.0.1/24", "10.72.0.1/24"}, {}}, {{"10.71.0.2/24"}, {"10.72.0.0/24 dev kv1"}}, peer, [] {
            Plain outside("10.72.0.1", 0), inside("10.71.0.1", 0);
            ASSERT_GE(outside.fd, 0);
            ASSERT_GE(inside.fd, 0);
            const std::vector<std::uint8_t> ping = {'p', 'i', 'n', 'g'};
            std::size_t echoes = 0;
            // Pings are repeated until one comes back. That proves the path works both ways, so
            // silence after the search later on comes from the host's rule and not from a missing
            // route.
            ASSERT_TRUE(poll_until([&] { outside.send(ping, "10.71.0.2", 47699); }, [&] { return (echoes += outside.drain().size()) > 0; }))
                << "the outside address cannot reach the peer";

            std::this_thread::sleep_for(Ms(100));
            (void)outside.drain(); // late echoes
            const auto answers = [](const std::vector<std::vector<std::uint8_t>>& got) {
                std::size_t n = 0;
                // Counts only datagrams with the four marker bytes and a 2 in byte 5, so stray
                // echoes are not taken for answers. The length is checked first, which keeps the
                // reads inside the datagram.
                for (const auto& d : got) n += d.size() > 5 && d[0] == 'V' && d[1] == 'X' && d[2] == '4' && d[3] == 'L' && d[5] == 2;
                return n;
            };
            const auto search = discovery_search(0x1234567);
            // The outside search goes first and each is sent once. An answer to the inside one
            // therefore shows that the host is up and answering before the outside socket is
            // checked.
            outside.send(search, "10.71.0.2", 47640);
            inside.send(search, "10.71.0.2", 47640);
            std::size_t answered_inside = 0;
            ASSERT_TRUE(poll_until([] {}, [&] { return (answered_inside += answers(inside.drain())) > 0; }));
            // Leaves time for a late answer to the outside address, since a check made at once
            // could pass too early.
            std::this_thread::sleep_for(Ms(300));
            EXPECT_EQ(answers(outside.drain()), 0u) << "a sender outside the host's subnets was answered";

            // Within one second the inside sender gets at most four answers.
            for (int k = 0; k < 6; ++k) inside.send(search, "10.71.0.2", 47640);
            std::this_thread::sleep_for(Ms(300));
            // Seven searches came from inside, one before and six now. The first answer counts
            // towards the limit, so three of the six are answered. The two waits of 300 ms keep
            // the exchange within the second.
            EXPECT_EQ(answered_inside + answers(inside.drain()), 4u);
        });
    });
}

} // namespace
} // namespace kelv::net
