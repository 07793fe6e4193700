// Lobby discovery on this machine's loopback: hosts on the four discovery ports, searches and
// answers through real sockets, and the datagram handling through the receive seam on a clock
// of the test's own.

#include "game/net/discovery.h"

#include "tests/support/lan_datagrams.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

namespace kelv::net {
namespace {

// The port comes in host order and is swapped here. A bad literal is caught with EXPECT because
// ASSERT's bare return does not compile in a function that returns a value.
sockaddr_in v4(const char* dotted, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET, dotted, &sa.sin_addr), 1) << dotted;
    return sa;
}

// Returns 0 when the descriptor is not a socket, such as the -1 of a failed bind, so a comparison
// with a real port fails cleanly.
std::uint16_t bound_port(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

// A plain non-blocking UDP socket on 127.0.0.1 (port 0: any), for the test's side of an exchange.
struct Plain {
    int fd = -1;
    // A constructor cannot stop a test, so a failed bind closes the socket and leaves fd at -1;
    // tests check fd before they use it.
    explicit Plain(std::uint16_t port, const char* address = "127.0.0.1") {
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
    // A copy would own the same descriptor and close it a second time, by when the number may
    // belong to another socket.
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;

    // One call is one datagram, and an empty vector sends a datagram of length 0. A failed ASSERT
    // leaves only this function: the test is marked failed but goes on.
    void send(const std::vector<std::uint8_t>& bytes, std::uint16_t port) const {
        const sockaddr_in to = v4("127.0.0.1", port);
        ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Every waiting datagram.
    std::vector<std::vector<std::uint8_t>> drain() const {
        std::vector<std::vector<std::uint8_t>> out;
        std::uint8_t buffer[2048];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            // On this non-blocking socket a negative result ends the loop once the queue is empty.
            // Zero is no end: it is an empty datagram and is kept as an empty vector.
            if (n < 0) return out;
            out.emplace_back(buffer, buffer + n);
        }
    }
};

// Gives the kernel real time to carry datagrams between sockets. It does not move a TestClock, so
// timing rules under test are unaffected by it.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using kelv::test::lan_answer;
using kelv::test::lan_header;

std::vector<std::uint8_t> header(std::uint8_t version, std::uint8_t kind, std::uint32_t token) { return lan_header(version, kind, token); }

// The defaults make a valid answer for an open lobby with 2 of 6 players. The counts, open and
// version are raw bytes, so a case can send values a host would not, such as version 0 or an open
// byte of 7.
std::vector<std::uint8_t> answer_bytes(std::uint32_t token, std::uint16_t port, const std::string& name, const std::string& description,
                                       std::uint8_t players = 2, std::uint8_t capacity = 6, std::uint8_t open = 1, std::uint8_t version = 1) {
    return lan_answer({token, port, name, description, players, capacity, open, version});
}

// Time in milliseconds that moves only when a test sets it. The function from clock() holds a
// pointer to this object, so the object must stay in place and outlive the Discovery that uses it.
struct TestClock {
    double now = 10'000.0;
    Discovery::Clock clock() {
        return [this] { return now; };
    }
};

// A searcher on the test clock with a fresh token, taking answers through the seam only.
struct Searcher {
    // Declared before d, so it is built first and destroyed last: d's clock points into it.
    TestClock time;
    Discovery d;
    Searcher() {
        // The clock must be set before search(), which takes the token from it: 10,000 ms is
        // 10,000,000 microseconds, and with the lowest bit set the token is 10,000,001.
        d.set_clock(time.clock());
        EXPECT_TRUE(d.search(true));
    }
    // The null third argument makes take() act as a searcher. The sender's port 50000 never shows
    // in the list: the listed address joins the sender's IP to the port inside the answer.
    bool hear(const char* from, const std::vector<std::uint8_t>& bytes) { return d.take(bytes, v4(from, 50000), nullptr); }
    bool hear(const char* from, std::uint16_t port, const std::string& name) { return hear(from, answer_bytes(d.token(), port, name, "d")); }
};

std::vector<std::string> addresses(const std::vector<FoundLobby>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.address);
    return out;
}

TEST(Discovery, ASearcherFindsAHostOnLoopbackWithEverythingItAnnounced) {
    Discovery host;
    ASSERT_TRUE(host.host(true));
    EXPECT_TRUE(host.hosting());
    Discovery::Answer answer;
    answer.port = 47713;
    answer.name = "Loopback lobby " + std::string(25, 'n'); // 40 bytes
    answer.description = std::string(100, 'd') + "!";
    answer.players = 3;
    answer.capacity = 6;
    answer.open = true;

    Discovery searcher;
    ASSERT_TRUE(searcher.search(true));
    EXPECT_FALSE(searcher.hosting());
    // Points into list, which each round replaces. The loop ends as soon as mine is set, so the
    // pointer stays valid for the checks below.
    const FoundLobby* mine = nullptr;
    std::vector<FoundLobby> list;
    // Each round is a whole exchange: the searcher asks, the host reads and answers, the searcher
    // reads. With 4 ms of pauses a round, 400 rounds last at least 1.6 s, long enough for the
    // search to be repeated after a second.
    for (int round = 0; round < 400 && !mine; ++round) {
        searcher.poll();
        pause_ms(2);
        host.poll(answer);
        pause_ms(2);
        searcher.poll();
        list = searcher.found();
        for (const auto& f : list)
            if (f.address == "127.0.0.1:47713") mine = &f;
    }
    ASSERT_NE(mine, nullptr) << "no answer from the host on port " << bound_port(host.fd());
    // The 40-byte name arrives as its first 32 bytes, and the 101-byte description as its first
    // 80, which drops the closing exclamation mark.
    EXPECT_EQ(mine->name, answer.name.substr(0, 32));
    EXPECT_EQ(mine->description, std::string(80, 'd'));
    EXPECT_EQ(mine->players, 3);
    EXPECT_EQ(mine->capacity, 6);
    EXPECT_TRUE(mine->open);
}

TEST(Discovery, TheFirstPollSearchesAtOnceAndTheNextASecondLaterOnAllFourPorts) {
    // The test holds all four ports itself, so it sees what a host on each would receive. Plain
    // can be neither copied nor moved, hence the pointers.
    std::vector<std::unique_ptr<Plain>> listeners;
    for (std::uint16_t port : kDiscoveryPorts) {
        listeners.push_back(std::make_unique<Plain>(port));
        ASSERT_GE(listeners.back()->fd, 0) << "port " << port << " is taken on this machine";
    }
    TestClock time;
    time.now = 2000.0;
    Discovery searcher;
    searcher.set_clock(time.clock());
    ASSERT_TRUE(searcher.search(true));
    EXPECT_EQ(searcher.token(), 2'000'001u);
    const auto expected = header(1, 1, searcher.token());

    // Empties the listeners, so each call counts only what came since the one before. Every
    // datagram must also be the same search with the same token.
    const auto searches = [&] {
        pause_ms(20);
        std::vector<std::size_t> counts;
        for (const auto& l : listeners) {
            const auto got = l->drain();
            for (const auto& d : got) EXPECT_EQ(d, expected);
            counts.push_back(got.size());
        }
        return counts;
    };
    searcher.poll();
    EXPECT_EQ(searches(), (std::vector<std::size_t>{1, 1, 1, 1}));
    // 999.9 ms after the first search nothing may go out; the 0.1 ms added next completes the
    // second, and that poll searches again.
    time.now += 999.9;
    searcher.poll();
    EXPECT_EQ(searches(), (std::vector<std::size_t>{0, 0, 0, 0}));
    time.now += 0.1;
    searcher.poll();
    EXPECT_EQ(searches(), (std::vector<std::size_t>{1, 1, 1, 1}));
    // The clock has not moved since the last search, so a further poll sends nothing, however soon
    // it comes.
    searcher.poll();
    EXPECT_EQ(searches(), (std::vector<std::size_t>{0, 0, 0, 0}));
}

TEST(Discovery, TheTokenIsTheClockInMicrosecondsWithItsLowestBitSet) {
    struct Case {
        double now;
        std::uint32_t token;
    };
    // The token is the milliseconds times 1,000, cut to a whole number, reduced to 32 bits, with
    // bit 0 set. For 4,294,967.5 that is 4,294,967,500 - 4,294,967,296 = 204, hence 205.
    // Converting a negative number or NaN straight to an unsigned integer is undefined in C++, so
    // those rows pin the result to 1.
    const Case cases[] = {
        {2000.0, 2'000'001u},
        {1234.5678, 1'234'567u},           // 1,234,567.8 truncated, already odd
        {536'870'912.0, 1u},               // 125 * 2^32 microseconds wrap to 0
        {4'294'967.5, 205u},               // 2^32 + 204 microseconds
        {0.0, 1u},
        {-5.0, 1u},
        {std::numeric_limits<double>::quiet_NaN(), 1u},
    };
    for (const auto& c : cases) {
        TestClock time;
        time.now = c.now;
        Discovery d;
        d.set_clock(time.clock());
        ASSERT_TRUE(d.search(true));
        EXPECT_EQ(d.token(), c.token) << c.now;
        EXPECT_NE(d.token(), 0u);
    }
}

TEST(Discovery, HostsTakeThePortsInOrderAndAFifthFindsNone) {
    Discovery hosts[4];
    // Each host takes the first free port of the list, so the one at index k must land on
    // kDiscoveryPorts[k] as long as the earlier hosts stay open.
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(hosts[k].host(true)) << k;
        EXPECT_EQ(bound_port(hosts[k].fd()), kDiscoveryPorts[k]) << "a port below was taken on this machine";
    }
    Discovery fifth;
    // With every port taken, host() fails and leaves the object closed, so the same object can try
    // again further down.
    EXPECT_FALSE(fifth.host(true));
    EXPECT_EQ(fifth.fd(), -1);
    EXPECT_FALSE(fifth.hosting());

    hosts[0].close();
    EXPECT_EQ(hosts[0].fd(), -1);
    EXPECT_FALSE(hosts[0].hosting());
    // Closing hosts[0] freed 47640 while the other three still hold theirs, so it is the only port
    // the fifth can get.
    ASSERT_TRUE(fifth.host(true));
    EXPECT_EQ(bound_port(fifth.fd()), 47640);
    // A search replaces the host's socket.
    ASSERT_TRUE(fifth.search(true));
    EXPECT_FALSE(fifth.hosting());
    // This bind to 47640 succeeds only if the fifth's search really let go of the port, which
    // hosting() alone would not show.
    Discovery again;
    ASSERT_TRUE(again.host(true));
    EXPECT_EQ(bound_port(again.fd()), 47640);
}

TEST(Discovery, OnlyWholeAnswersWithTheTokenAndANameEnterTheList) {
    struct Case {
        const char* what;
        // A function rather than fixed bytes, because the token is known only once the case's own
        // Searcher has started its search.
        std::function<std::vector<std::uint8_t>(std::uint32_t token)> bytes;
        bool recorded;
    };
    const Case cases[] = {
        {"a whole answer", [](std::uint32_t t) { return answer_bytes(t, 47700, "Lobby", "desc"); }, true},
        {"an empty description", [](std::uint32_t t) { return answer_bytes(t, 47700, "Lobby", ""); }, true},
        {"an empty name", [](std::uint32_t t) { return answer_bytes(t, 47700, "", "desc"); }, false},
        {"another token", [](std::uint32_t t) { return answer_bytes(t + 2, 47700, "Lobby", "desc"); }, false},
        {"version 2", [](std::uint32_t t) { return answer_bytes(t, 47700, "Lobby", "desc", 2, 6, 1, 2); }, false},
        {"version 0", [](std::uint32_t t) { return answer_bytes(t, 47700, "Lobby", "desc", 2, 6, 1, 0); }, false},
        {"another magic",
         [](std::uint32_t t) {
             auto d = answer_bytes(t, 47700, "Lobby", "desc");
             // The header is 10 bytes: the magic in 0 to 3, the version at 4, the kind at 5 and
             // the token in 6 to 9. This spoils the last byte of the magic.
             d[3] = 'N';
             return d;
         },
         false},
        {"a search", [](std::uint32_t t) { return header(1, 1, t); }, false},
        {"kind 3",
         [](std::uint32_t t) {
             auto d = answer_bytes(t, 47700, "Lobby", "desc");
             d[5] = 3;
             return d;
         },
         false},
        {"a name's length past the end",
         [](std::uint32_t t) {
             auto d = header(1, 2, t);
             // After the header come the port, low byte first, and a name length of 40 with only
             // three bytes behind it.
             d.insert(d.end(), {0x10, 0xBA, 40, 'a', 'b', 'c'});
             return d;
         },
         false},
        {"a description's length past the end",
         [](std::uint32_t t) {
             auto d = answer_bytes(t, 47700, "Lobby", "desc");
             // Byte 12 is the name's length and the name takes 5 bytes, so byte 18 is the
             // description's length. It claims 200 where 4 bytes of text and 3 fields remain.
             d[12 + 6] = 200;
             return d;
         },
         false},
        {"trailing bytes within 512", [](std::uint32_t t) {
             auto d = answer_bytes(t, 47700, "Lobby", "desc");
             // The whole answer is 12 + 6 + 5 + 3 = 26 bytes. What follows the last field is
             // ignored, even when the datagram is longer than the 512 bytes read.
             d.resize(600, 0xEE);
             return d;
         },
         true},
        // 12 + 256 + 256 + 3 bytes: the last three fields lie past the 512 bytes read.
        {"fields past byte 512",
         [](std::uint32_t t) { return answer_bytes(t, 47700, std::string(255, 'n'), std::string(255, 'd')); }, false},
        {"long texts ending at byte 512",
         [](std::uint32_t t) { return answer_bytes(t, 47700, std::string(255, 'n'), std::string(240, 'd')); }, true},
    };
    // A fresh Searcher for each case keeps an entry from one from hiding a wrong result in the
    // next. The return value and the list must agree.
    for (const auto& c : cases) {
        Searcher s;
        EXPECT_EQ(s.hear("192.168.7.9", c.bytes(s.d.token())), c.recorded) << c.what;
        EXPECT_EQ(s.d.heard().size(), c.recorded ? 1u : 0u) << c.what;
    }

    Searcher s;
    // Nine players in a lobby for eight: the counts are kept as they came, without being checked
    // against each other.
    const auto whole = answer_bytes(s.d.token(), 47700, "Lobby", "desc", 9, 8, 7);
    // Every proper prefix, from 0 to 25 bytes, is refused, so each field's bounds check is reached
    // in turn and no partial entry is left behind.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(s.hear("192.168.7.9", std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut))) << "cut at " << cut;
    EXPECT_TRUE(s.d.heard().empty());
    ASSERT_TRUE(s.hear("192.168.7.9", whole));
    const FoundLobby& f = s.d.heard().at(0);
    EXPECT_EQ(f.address, "192.168.7.9:47700");
    EXPECT_EQ(f.name, "Lobby");
    EXPECT_EQ(f.description, "desc");
    EXPECT_EQ(f.players, 9);
    EXPECT_EQ(f.capacity, 8);
    EXPECT_TRUE(f.open) << "any byte but 0 is open";
    EXPECT_EQ(f.heard_ms, s.time.now);
}

TEST(Discovery, AHostAnswersWithItsTextsCutAndItsCountsAsBytes) {
    Discovery::Answer a;
    a.port = 0xBEEF;
    a.name = std::string(32, 'n') + "12345678";
    a.description = std::string(80, 'd') + std::string(20, 'x');
    // The counts are limited to a byte and not wrapped: 300 becomes 255 where wrapping would give
    // 44, and -2 becomes 0 where it would give 254.
    a.players = 300;
    a.capacity = -2;
    a.open = true;
    auto expected = header(1, 2, 0x01020304);
    // The port goes low byte first, and each text follows a length byte with no terminator. With
    // the 10-byte header the answer is 10 + 2 + 33 + 81 + 3 = 129 bytes.
    expected.insert(expected.end(), {0xEF, 0xBE, 32});
    expected.insert(expected.end(), 32, 'n');
    expected.push_back(80);
    expected.insert(expected.end(), 80, 'd');
    expected.insert(expected.end(), {255, 0, 1});
    EXPECT_EQ(discovery_answer(0x01020304, a), expected);
    EXPECT_EQ(discovery_search(0xA0B0C0D1), header(1, 1, 0xA0B0C0D1));
}

TEST(Discovery, ALobbyIsListedForFourSecondsAfterItsLastAnswer) {
    Searcher s;
    const double t = s.time.now;
    ASSERT_TRUE(s.hear("10.0.0.1", 47700, "Old"));
    s.time.now = t + 1;
    ASSERT_TRUE(s.hear("10.0.0.2", 47700, "New"));
    // The limit is inclusive: at an age of exactly 4,000 ms the first lobby is still listed. One
    // millisecond later it is gone, while the second, heard 1 ms after it, is itself exactly 4,000
    // ms old.
    s.time.now = t + 4000;
    EXPECT_EQ(addresses(s.d.found()), (std::vector<std::string>{"10.0.0.1:47700", "10.0.0.2:47700"}));
    s.time.now = t + 4001;
    EXPECT_EQ(addresses(s.d.found()), (std::vector<std::string>{"10.0.0.2:47700"}));
    EXPECT_EQ(s.d.heard().size(), 2u) << "entries are hidden, never removed";
    // A new answer brings it back.
    ASSERT_TRUE(s.hear("10.0.0.1", 47700, "Old"));
    // The returning lobby stands first again although it was heard last, because the list keeps
    // the order in which addresses were first heard.
    EXPECT_EQ(addresses(s.d.found()), (std::vector<std::string>{"10.0.0.1:47700", "10.0.0.2:47700"}));
}

TEST(Discovery, ThirtyTwoLobbiesAreKeptAndKnownOnesStillUpdate) {
    Searcher s;
    for (int k = 1; k <= 32; ++k) ASSERT_TRUE(s.hear(("10.0.1." + std::to_string(k)).c_str(), 47700, "L" + std::to_string(k)));
    EXPECT_FALSE(s.hear("10.0.1.33", 47700, "L33"));
    EXPECT_FALSE(s.hear("10.0.1.1", 47701, "L1 elsewhere")) << "another port is another address";
    ASSERT_EQ(s.d.heard().size(), 32u);
    s.time.now += 500;
    // A full list refuses new addresses only. This one is known, so its name and time are replaced
    // at index 6, its place from the first loop.
    ASSERT_TRUE(s.hear("10.0.1.7", 47700, "Renamed"));
    ASSERT_EQ(s.d.found().size(), 32u);
    EXPECT_EQ(s.d.found()[6].name, "Renamed") << "the entry is replaced where it stands";
    EXPECT_EQ(s.d.found()[6].heard_ms, s.time.now);
    EXPECT_EQ(s.d.found()[7].name, "L8");
    // Old entries keep their places even when hidden.
    s.time.now += 4000;
    EXPECT_FALSE(s.hear("10.0.1.40", 47700, "L40"));
    EXPECT_EQ(addresses(s.d.found()), std::vector<std::string>{"10.0.1.7:47700"});
}

TEST(Discovery, ALoopbackEchoIsHiddenOnlyBehindTheSameFreshLobby) {
    struct Case {
        const char* what;
        const char* other_address;
        std::uint16_t other_port;
        const char* other_name;
        double other_age;
        std::vector<std::string> listed;
    };
    // The loopback entry is dropped only when a fresh entry from a non-loopback address has the
    // same port and name. Each row after the first breaks one of these conditions, and the
    // loopback entry stays listed.
    const Case cases[] = {
        {"the same lobby over the network", "192.168.1.20", 47700, "Lobby", 0, {"192.168.1.20:47700"}},
        {"another name", "192.168.1.20", 47700, "Other", 0, {"127.0.0.1:47700", "192.168.1.20:47700"}},
        {"another port", "192.168.1.20", 47701, "Lobby", 0, {"127.0.0.1:47700", "192.168.1.20:47701"}},
        {"a stale network entry", "192.168.1.20", 47700, "Lobby", 4001, {"127.0.0.1:47700"}},
        {"another loopback address", "127.0.0.2", 47700, "Lobby", 0, {"127.0.0.1:47700", "127.0.0.2:47700"}},
    };
    for (const auto& c : cases) {
        Searcher s;
        const double t = s.time.now;
        ASSERT_TRUE(s.hear("127.0.0.1", 47700, "Lobby"));
        // Sets the clock back so that the other entry is heard other_age ms before t. For 4001 it
        // is already too old to be listed, and so cannot hide the loopback entry.
        s.time.now = t - c.other_age;
        ASSERT_TRUE(s.hear(c.other_address, c.other_port, c.other_name));
        s.time.now = t;
        EXPECT_EQ(addresses(s.d.found()), c.listed) << c.what;
    }
}

TEST(Discovery, AHostAnswersLoopbackAndItsSubnetsAtMostFourTimesASecondASender) {
    TestClock time;
    Discovery host;
    host.set_clock(time.clock());
    Discovery::Answer a;
    a.name = "L";
    const auto search = header(1, 1, 7);
    // No socket is opened by host(true) here; take() is called directly and its result tells
    // whether the search was answered. Passing an Answer is what makes it act as a host.
    const auto ask = [&](const char* from) { return host.take(search, v4(from, 40000), &a); };

    EXPECT_FALSE(ask("203.0.113.9")) << "a documentation address is on no interface here";
    EXPECT_FALSE(host.take(answer_bytes(7, 1, "x", "y"), v4("127.0.0.1", 40000), &a)) << "an answer at a host";
    EXPECT_FALSE(host.take(search, v4("127.0.0.1", 40000), nullptr)) << "a search at a searcher";

    const double t = time.now;
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(ask("127.0.0.5")) << k;
    EXPECT_FALSE(ask("127.0.0.5"));
    EXPECT_TRUE(ask("127.0.0.6")) << "each sender counts alone";
    // The four answers at t still count at t + 999.9 and stop counting at t + 1000. Refused
    // searches use up nothing: otherwise the one here would leave too few answers for the four
    // expected below.
    time.now = t + 999.9;
    EXPECT_FALSE(ask("127.0.0.5"));
    time.now = t + 1000;
    EXPECT_TRUE(ask("127.0.0.5"));
    EXPECT_TRUE(ask("127.0.0.5"));
    time.now = t + 1500;
    EXPECT_TRUE(ask("127.0.0.5"));
    EXPECT_TRUE(ask("127.0.0.5"));
    EXPECT_FALSE(ask("127.0.0.5")) << "four within the last second";
}

TEST(Discovery, AFullSenderTableGivesWayOnlyToASenderAnsweredASecondAgo) {
    TestClock time;
    Discovery host;
    host.set_clock(time.clock());
    Discovery::Answer a;
    a.name = "L";
    const auto search = header(1, 1, 7);
    const auto ask = [&](const std::string& from) { return host.take(search, v4(from.c_str(), 40000), &a); };
    const double t = time.now;
    // One answer each fills the 64 places of the sender table, every one of them last answered at
    // t.
    for (int k = 1; k <= 64; ++k) ASSERT_TRUE(ask("127.0.1." + std::to_string(k))) << k;
    time.now = t + 500;
    ASSERT_TRUE(ask("127.0.1.64")) << "a known sender still counts";
    EXPECT_FALSE(ask("127.0.2.1"));
    time.now = t + 999;
    EXPECT_FALSE(ask("127.0.2.1"));
    // The 63 senders last answered at t are now a full second old, so exactly 63 newcomers find a
    // place and the 64th does not.
    time.now = t + 1000;
    for (int k = 1; k <= 63; ++k) ASSERT_TRUE(ask("127.0.2." + std::to_string(k))) << "the entry of 127.0.1." << k << " is free again";
    EXPECT_FALSE(ask("127.0.2.64")) << "127.0.1.64 was answered 500 ms ago and keeps its entry";
    // A newcomer's count starts afresh: three more within the second.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(ask("127.0.2.1")) << k;
    EXPECT_FALSE(ask("127.0.2.1"));
    time.now = t + 1500;
    EXPECT_TRUE(ask("127.0.2.64"));
}

TEST(Discovery, AHostAnswersRealSearchesAtMostFourTimesASecond) {
    TestClock time;
    Discovery host;
    host.set_clock(time.clock());
    ASSERT_TRUE(host.host(true));
    const std::uint16_t port = bound_port(host.fd());
    Discovery::Answer a;
    a.port = 47650;
    a.name = "Counted";
    a.players = 1;
    a.capacity = 6;
    Plain searcher(0);
    ASSERT_GE(searcher.fd, 0);
    // The tokens 100 to 105 tell the answers apart: the first four must be answered in order, and
    // 104 and 105 get nothing.
    for (std::uint32_t k = 0; k < 6; ++k) searcher.send(header(1, 1, 100 + k), port);
    pause_ms(20);
    host.poll(a);
    pause_ms(20);
    const auto got = searcher.drain();
    ASSERT_EQ(got.size(), 4u);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(got[k], answer_bytes(100 + k, 47650, "Counted", "", 1, 6, 0)) << k;
    // A second later only the new search is answered. A total of one also shows that the two
    // refused searches were dropped and not kept for later.
    time.now += 1000;
    searcher.send(header(1, 1, 200), port);
    pause_ms(20);
    host.poll(a);
    pause_ms(20);
    EXPECT_EQ(searcher.drain().size(), 1u);
}

TEST(Discovery, APollHandlesAtMostSixtyFourDatagramsAndAFloodLeavesTheListBounded) {
    Searcher s;
    const std::uint16_t port = bound_port(s.d.fd());
    {
        Plain sender(0);
        ASSERT_GE(sender.fd, 0);
        // These are 0 to 9 bytes long, shorter than a header, yet each counts towards a poll's 64.
        // The first poll leaves 6 of them and the answer for the second.
        for (int k = 0; k < 70; ++k) sender.send(std::vector<std::uint8_t>(static_cast<std::size_t>(k % 10), 'V'), port);
        sender.send(answer_bytes(s.d.token(), 47700, "Behind", "the flood"), port);
        pause_ms(20);
        s.d.poll();
        EXPECT_TRUE(s.d.heard().empty()) << "the answer waits behind 64 datagrams";
        s.d.poll();
        ASSERT_EQ(s.d.heard().size(), 1u);
        EXPECT_EQ(s.d.heard()[0].name, "Behind");
    }

    // 1,000 datagrams of every bad shape and 40 answering addresses.
    std::vector<std::unique_ptr<Plain>> senders;
    for (int k = 1; k <= 40; ++k) {
        // Linux accepts a bind to any 127.x.x.x address without setup, so one machine can play 40
        // different senders.
        senders.push_back(std::make_unique<Plain>(0, ("127.0.3." + std::to_string(k)).c_str()));
        ASSERT_GE(senders.back()->fd, 0);
    }
    const auto whole = answer_bytes(s.d.token(), 47700, "Flood", "d");
    for (int k = 0; k < 1000; ++k) {
        // A poll every 50 keeps the socket's queue from dropping any.
        if (k % 50 == 0) {
            pause_ms(2);
            // At most 50 datagrams wait here, fewer than the 64 a poll handles, so one poll is
            // enough to empty the queue.
            s.d.poll();
            EXPECT_LE(s.d.heard().size(), 32u);
        }
        std::vector<std::uint8_t> d;
        switch (k % 5) {
        case 0: d.assign(static_cast<std::size_t>(k % 10), 'V'); break;
        case 1: d.assign(whole.begin(), whole.begin() + (k % whole.size())); break;
        case 2: d = answer_bytes(s.d.token(), 47700, std::string(255, 'n'), std::string(255, 'd')); break;
        case 3: d.assign(1500, static_cast<std::uint8_t>(k)); break;
        default: d = whole; break;
        }
        // The sender changes after every five datagrams, one of each shape. Over 1,000 datagrams
        // each of the 40 addresses sends a whole answer 5 times.
        senders[static_cast<std::size_t>(k / 5) % senders.size()]->send(d, port);
    }
    for (int round = 0; round < 5; ++round) {
        s.d.poll();
        EXPECT_LE(s.d.heard().size(), 32u);
        pause_ms(1);
    }
    EXPECT_EQ(s.d.heard().size(), 32u) << "32 of the 40 answering addresses";
}

TEST(Discovery, APythonSearcherReadsTheAnswerByTheTable) {
    ASSERT_TRUE(kelv::test::require_program("python3"));
    Discovery host;
    ASSERT_TRUE(host.host(true));
    // The script is told to ask port 47640, so the host must have got the first port and not a
    // later one.
    ASSERT_EQ(bound_port(host.fd()), 47640) << "port 47640 is taken on this machine";
    Discovery::Answer a;
    a.port = 47777;
    a.name = "Python's lobby";
    a.description = "Forelap, 2 laps";
    a.players = 2;
    a.capacity = 6;
    a.open = true;
    const std::string command = std::string("python3 ") + KELV_NET_TEST_DIR + "/lan_search.py 47640";
    // The script blocks until it ends, so it runs on its own thread while this one polls the host;
    // only this thread touches the host. The future's destructor waits for the script, which keeps
    // the captured command valid.
    auto script = std::async(std::launch::async, [&] { return kelv::test::command_output(command); });
    while (script.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) host.poll(a);
    const auto result = script.get();
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "47777|Python's lobby|Forelap, 2 laps|2|6|1\n");
}

} // namespace
} // namespace kelv::net
