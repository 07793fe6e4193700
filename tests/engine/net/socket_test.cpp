#include "engine/net/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

using torv::net::Address;
using torv::net::UdpSocket;

// The text must be a valid IPv6 literal, since one that inet_pton rejects would leave the zeroed
// address in place. The size handed over becomes the address's length, which tells the two
// families apart.
Address v6(const char* text, std::uint16_t port) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &sa.sin6_addr);
    return Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

Address v4(const char* text, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, text, &sa.sin_addr);
    return Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

TEST(Resolve, HostTextsGiveTheirAddressAndPort) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // 47630 is the default given to resolve and appears where the text names no port. A bare text
    // with several colons is an IPv6 address as a whole, so a port after one needs brackets.
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5:47630"},
        {"10.0.0.5:9000", "10.0.0.5:9000"},
        {"::1", "[::1]:47630"},
        {"[::1]:9000", "[::1]:9000"},
        {"[::1]", "[::1]:47630"},
        {"fd00::5", "[fd00::5]:47630"},
    };
    for (const auto& c : cases) {
        Address a;
        std::string error;
        ASSERT_TRUE(torv::net::resolve(c.text, 47630, a, &error)) << c.text << ": " << error;
        EXPECT_EQ(a.to_string(), c.shown) << c.text;
    }
    Address a;
    ASSERT_TRUE(torv::net::resolve("[::1]:9000", 47630, a, nullptr));
    EXPECT_EQ(a.port(), 9000);
    // The length is the size of the system structure for the family, 28 bytes for IPv6 and 16 for
    // IPv4, as the calls that send expect.
    EXPECT_EQ(a.length, 28u);
    ASSERT_TRUE(torv::net::resolve("10.0.0.5", 47630, a, nullptr));
    EXPECT_EQ(a.length, 16u);
}

TEST(Resolve, FailuresSayWhy) {
    Address a;
    std::string error;
    EXPECT_FALSE(torv::net::resolve("[::1", 47630, a, &error));
    EXPECT_EQ(error, "missing ']' in [::1");
    EXPECT_FALSE(torv::net::resolve("no such host.invalid", 1, a, &error));
    // rfind with position 0 matches at the start only, so this tests the prefix. What follows is
    // the resolver's text, which differs between systems.
    EXPECT_EQ(error.rfind("cannot resolve no such host.invalid: ", 0), 0u) << error;
    // A port that is no number is the resolver's failure too, in its own words.
    EXPECT_FALSE(torv::net::resolve("127.0.0.1:notaport", 1, a, &error));
    EXPECT_EQ(error, std::string("cannot resolve 127.0.0.1:notaport: ") + gai_strerror(EAI_SERVICE));
    // The error pointer is optional on failure as well as on success.
    EXPECT_FALSE(torv::net::resolve("[::1", 47630, a, nullptr));
}

TEST(Address, TextForms) {
    EXPECT_EQ(Address{}.to_string(), "(none)");
    // An IPv4 address mapped into IPv6 prints in its plain IPv4 form, although the next test shows
    // that it does not compare equal to it.
    EXPECT_EQ(v6("::ffff:10.0.0.5", 80).to_string(), "10.0.0.5:80");
    EXPECT_EQ(v6("fd00::5", 80).to_string(), "[fd00::5]:80");
    EXPECT_EQ(v4("192.168.1.20", 47630).to_string(), "192.168.1.20:47630");
    EXPECT_EQ(Address{}.port(), 0);
}

TEST(Address, Equality) {
    // Families are compared as they are, without unmapping, so one peer seen in both forms counts
    // as two addresses.
    EXPECT_FALSE(v4("10.0.0.5", 80) == v6("::ffff:10.0.0.5", 80));
    EXPECT_TRUE(Address{} == Address{});
    EXPECT_FALSE(Address{} == v4("10.0.0.5", 80));
    EXPECT_FALSE(v4("10.0.0.5", 80) == Address{});
    EXPECT_TRUE(v4("10.0.0.5", 80) == v4("10.0.0.5", 80));
    EXPECT_FALSE(v4("10.0.0.5", 80) == v4("10.0.0.5", 81));
    EXPECT_FALSE(v4("10.0.0.5", 80) == v4("10.0.0.6", 80));
    Address scoped = v6("fe80::1", 80);
    // Scope and flow label take no part in the comparison; the address bytes and the port decide.
    scoped.storage.sin6_scope_id = 3;
    scoped.storage.sin6_flowinfo = 9;
    EXPECT_TRUE(scoped == v6("fe80::1", 80));
    EXPECT_FALSE(v6("fe80::1", 80) == v6("fe80::2", 80));
}

// Holds a plain IPv4 UDP socket on a port, as another program would.
struct HeldPort {
    // -1 when the port could not be taken, which the test has to check before relying on the port
    // being held.
    int fd = -1;
    explicit HeldPort(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
            ::close(fd);
            // Marks the failure and keeps the destructor from closing the same descriptor a second
            // time.
            fd = -1;
        }
    }
    // Frees the port for whatever runs next.
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

TEST(UdpSocket, APortInUseIsRefusedWithItsNumber) {
    HeldPort held(47640);
    ASSERT_GE(held.fd, 0) << "port 47640 is taken on this machine";
    UdpSocket s;
    std::string error;
    EXPECT_FALSE(s.open(47640, &error));
    EXPECT_EQ(error, "cannot use UDP port 47640 (in use?)");
    EXPECT_FALSE(s.is_open());
}

TEST(UdpSocket, AFixedFreePortIsDualStack) {
    UdpSocket probe;
    ASSERT_TRUE(probe.open_for(v4("127.0.0.1", 1), nullptr));
    // The system picks a free port for the probe, which must be closed before the port can be
    // opened by number.
    const std::uint16_t port = probe.local_port();
    probe.close();
    UdpSocket s;
    std::string error;
    ASSERT_TRUE(s.open(port, &error)) << error;
    EXPECT_EQ(s.local_port(), port);
    EXPECT_TRUE(s.dual_stack());
}

TEST(UdpSocket, ADualStackSocketReachesAnIpv4Peer) {
    UdpSocket s;
    std::string error;
    ASSERT_TRUE(s.open(0, &error)) << error;
    ASSERT_NE(s.local_port(), 0);
    ASSERT_TRUE(s.dual_stack());
    UdpSocket peer;
    ASSERT_TRUE(peer.open_for(v4("127.0.0.1", 1), &error)) << error;
    // A plain IPv4 address is passed to a dual-stack socket, so send_to has to deal with the
    // difference of families itself.
    const Address to = v4("127.0.0.1", peer.local_port());
    const std::vector<std::uint8_t> hello = {'h', 'i', '!'};
    ASSERT_TRUE(s.send_to(to, hello));
    ASSERT_TRUE(peer.wait_readable(1000));
    std::uint8_t buffer[16];
    Address from;
    ASSERT_EQ(peer.recv_from(from, buffer, sizeof(buffer)), 3u);
    EXPECT_EQ(std::memcmp(buffer, "hi!", 3), 0);
    EXPECT_EQ(from.port(), s.local_port());
    // And back: the reply from 127.0.0.1 arrives on the dual-stack socket as a mapped address.
    ASSERT_TRUE(peer.send_to(from, hello));
    ASSERT_TRUE(s.wait_readable(1000));
    Address back;
    ASSERT_EQ(s.recv_from(back, buffer, sizeof(buffer)), 3u);
    EXPECT_EQ(back.to_string(), "127.0.0.1:" + std::to_string(peer.local_port()));
}

TEST(UdpSocket, ReceivingNeverBlocksAndSkipsPortUnreachableReports) {
    UdpSocket s;
    std::string error;
    ASSERT_TRUE(s.open_for(v4("127.0.0.1", 1), &error)) << error;
    std::uint8_t buffer[16];
    Address from;
    // An empty queue gives 0 at once, and a wait of 0 ms just polls.
    EXPECT_EQ(s.recv_from(from, buffer, sizeof(buffer)), 0u);
    EXPECT_FALSE(s.wait_readable(0));

    // A port nobody holds: the kernel leaves a refused-connection report on the socket.
    std::uint16_t closed_port;
    {
        UdpSocket gone;
        ASSERT_TRUE(gone.open_for(v4("127.0.0.1", 1), &error));
        // The port is read while the socket is open; leaving the block closes it, so the ping
        // below goes to a port without a listener.
        closed_port = gone.local_port();
    }
    const std::vector<std::uint8_t> ping = {1};
    ASSERT_TRUE(s.send_to(v4("127.0.0.1", closed_port), ping));
    UdpSocket peer;
    ASSERT_TRUE(peer.open_for(v4("127.0.0.1", 1), &error));
    const std::vector<std::uint8_t> real = {42, 43};
    ASSERT_TRUE(peer.send_to(v4("127.0.0.1", s.local_port()), real));
    ASSERT_TRUE(s.wait_readable(1000));
    // Were the report to end the receive, this would give 0 instead of the two bytes waiting
    // behind it.
    EXPECT_EQ(s.recv_from(from, buffer, sizeof(buffer)), 2u);
    EXPECT_EQ(buffer[0], 42);
}

TEST(UdpSocket, ClosedSocketsRefuseEverything) {
    UdpSocket s;
    const std::vector<std::uint8_t> b = {1};
    EXPECT_FALSE(s.send_to(v4("127.0.0.1", 9), b));
    EXPECT_FALSE(s.wait_readable(0));
    EXPECT_EQ(s.local_port(), 0);
    std::uint8_t buffer[4];
    Address from;
    EXPECT_EQ(s.recv_from(from, buffer, sizeof(buffer)), 0u);
    std::string error;
    ASSERT_TRUE(s.open(0, &error));
    // An open socket still refuses an empty address, so this failure is not due to the socket's
    // state.
    EXPECT_FALSE(s.send_to(Address{}, b));
    s.close();
    EXPECT_FALSE(s.is_open());
}

TEST(UdpSocket, CountsTheDatagramsTheSystemTookSinceOpened) {
    UdpSocket s, peer;
    std::string error;
    ASSERT_TRUE(s.open_for(v4("127.0.0.1", 1), &error)) << error;
    ASSERT_TRUE(peer.open_for(v4("127.0.0.1", 1), &error)) << error;
    EXPECT_EQ(s.sent_count(), 0u);
    const std::vector<std::uint8_t> b = {7, 8};
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(s.send_to(v4("127.0.0.1", peer.local_port()), b));
    EXPECT_FALSE(s.send_to(Address{}, b));
    // A UDP datagram over IPv4 holds at most 65507 bytes, so the system turns this one down.
    const std::vector<std::uint8_t> too_big(70000, 1);
    EXPECT_FALSE(s.send_to(v4("127.0.0.1", peer.local_port()), too_big));
    EXPECT_EQ(s.sent_count(), 3u) << "failed sends do not count";
    EXPECT_EQ(peer.sent_count(), 0u);
    s.close();
    // Closing keeps the count readable; the next opening sets it back to 0.
    EXPECT_EQ(s.sent_count(), 3u);
    ASSERT_TRUE(s.open_for(v4("127.0.0.1", 1), &error)) << error;
    EXPECT_EQ(s.sent_count(), 0u) << "counted again from the opening";
}

TEST(LocalAddresses, LeaveOutLoopbackAndSelfAssigned) {
    // The texts are IPv4 without a port, hence no colon. A machine without a network gives an
    // empty list, which passes.
    for (const auto& a : torv::net::local_addresses()) {
        EXPECT_NE(a.rfind("127.", 0), 0u) << a;
        EXPECT_NE(a.rfind("169.254.", 0), 0u) << a;
        EXPECT_EQ(a.find(':'), std::string::npos) << a;
    }
}

TEST(NowMs, IsMonotonicWithAFraction) {
    const double a = torv::net::now_ms();
    const double b = torv::net::now_ms();
    // Two calls in a row may give the same value, so equality is allowed.
    EXPECT_LE(a, b);
    EXPECT_LT(b - a, 1000.0);
}

} // namespace
