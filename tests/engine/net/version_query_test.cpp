// The version query against the test relay on 127.0.0.1: its schedule and bytes, the answers
// it takes and refuses, the failure texts, and the worker's end when it is abandoned.

#include "engine/net/message.h"
#include "engine/net/socket.h"
#include "engine/net/version_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using torv::net::GameTag;
using torv::net::GameVersion;
using torv::net::VersionCheck;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Stands for this game in the tests: an answer must carry the same identifier when a query is sent
// with a tag.
const GameTag kTag{"kelv", {0, 1, 0, {}}};

long long ms_since(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - t0).count();
}

// The result, polled once a millisecond as a frame loop would; fails after `limit_ms`.
std::optional<VersionCheck::Result> wait_for(VersionCheck& check, int limit_ms = 6000) {
    // The default limit is twice the usual 3000 ms time-out, so a check that runs into its own
    // time-out still delivers its result here. An empty return means that none came at all.
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
        if (auto r = check.take()) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Polls until at most count workers are left. The number covers the whole process, so workers
// abandoned by earlier checks are in it too.
bool workers_end(int count, int limit_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (VersionCheck::workers() > count) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs one check from start to result. The answer is set on the relay before the start, because
// the first query goes out at once. If no result comes, the expectation fails and an empty Result
// is returned, so that the caller's own checks can still run.
VersionCheck::Result ask(kelv::test::TestRelay& relay, const kelv::test::VersionAnswer& answer,
                         std::optional<GameTag> tag, int timeout_ms = 3000) {
    relay.set_version_answer(answer);
    VersionCheck check;
    check.start(relay.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, timeout_ms, std::move(tag));
    auto r = wait_for(check);
    EXPECT_TRUE(r);
    return r.value_or(VersionCheck::Result{});
}

TEST(VersionCheck, ASilentServerIsAskedThreeTimesAndNamedAfterTheTimeOut) {
    kelv::test::TestRelay relay;
    relay.silent = false; // answers nothing: no version answer is set
    VersionCheck check;
    const auto t0 = Clock::now();
    check.start(relay.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
    const auto r = wait_for(check);
    const auto done = Clock::now();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, "no answer from " + relay.loopback_text());
    EXPECT_NEAR(static_cast<double>(ms_since(t0, done)), 3000.0, 150.0);
    // 15 is the kind byte of a version query. With 3000 ms the queries leave at 0, 1000 and 2000,
    // and the failure comes at 3000 without a fourth.
    const auto queries = relay.requests(15);
    ASSERT_EQ(queries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(ms_since(t0, queries[i].at)), 1000.0 * static_cast<double>(i), 100.0) << i;
}

// Resends come a third of the time-out apart, but never under a millisecond apart (2 ms would
// give none). Only the counts are held: a loaded machine may wake the worker late.
TEST(VersionCheck, AShortTimeOutResendsEveryThirdOfItButNeverFasterThanEachMillisecond) {
    for (const int timeout : {2, 8}) {
        // In whole milliseconds a third of 2 is 0, raised to 1, which allows queries at 0, 1 and
        // perhaps 2. A third of 8 is 2, which allows 0, 2, 4, 6 and perhaps 8. Those are the upper
        // limits of 3 and 5 below.
        kelv::test::TestRelay relay;
        VersionCheck check;
        check.start(relay.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, timeout, std::nullopt);
        const auto r = wait_for(check);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error, "no answer from " + relay.loopback_text());
        // Gives the relay time to take in queries sent just before the time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto queries = relay.requests(15);
        ASSERT_GE(queries.size(), timeout == 2 ? 1u : 2u) << timeout;
        EXPECT_LE(queries.size(), timeout == 2 ? 3u : 5u) << timeout;
        if (queries.size() >= 2) { EXPECT_LE(ms_since(queries[0].at, queries[1].at), 30) << timeout; }
    }
}

TEST(VersionCheck, TheQueryDecodesByItsTable) {
    // Without Python the test ends here, as the decoding is done by a separate script and not by
    // the game's own reader.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // 300 needs two bytes and 65535 fills both, so a version part written too narrow or in the
    // wrong byte order would decode to another number.
    const GameVersion version{7, 300, 65535, {}};
    const Bytes plain = torv::net::version_query(version, torv::net::rv_android, std::nullopt);
    const Bytes tagged = torv::net::version_query(version, torv::net::rv_linux, GameTag{"kelv", {0, 2, 9, {}}});
    EXPECT_EQ(plain.size(), 160u);
    EXPECT_EQ(tagged.size(), 199u);
    for (const auto& [name, bytes] : {std::pair{"plain", &plain}, std::pair{"tagged", &tagged}}) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before Python opens it. The script is written the same way.
        std::ofstream(dir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    // The fixed part is 22 bytes. A tagged query goes on with a length byte, the identifier and
    // three 16-bit version parts, 33 bytes in all for a name of four letters. Every byte after
    // that must be zero, which the last printed value reports.
    std::ofstream(dir.path() / "read.py") << R"(import struct, sys
for name in ("plain", "tagged"):
    b = open(sys.argv[1] + "/" + name, "rb").read()
    magic, proto, kind, token, ma, mi, pa, plat = struct.unpack_from("<4sHBQHHHB", b, 0)
    out = [name, len(b), magic.decode(), proto, kind, token, ma, mi, pa, plat]
    end = 22
    if name == "tagged":
        n = b[22]
        game = b[23:23 + n].decode()
        tma, tmi, tpa = struct.unpack_from("<HHH", b, 23 + n)
        out += [game, tma, tmi, tpa]
        end = 29 + n
    out.append(all(x == 0 for x in b[end:]))
    print(" ".join(str(x) for x in out))
)";
    const auto got = kelv::test::command_output("python3 '" + (dir.path() / "read.py").string() + "' '" +
                                                dir.path().string() + "'");
    EXPECT_EQ(got.out, "plain 160 VX3S 3 15 0 7 300 65535 4 True\n"
                          "tagged 199 VX3S 3 15 0 7 300 65535 3 kelv 0 2 9 True\n");
}

TEST(VersionCheck, AnAnswerIsTakenWithItsVersionsAndLink) {
    kelv::test::TestRelay relay;
    const auto r = ask(relay, {{0, 2, 0, {}}, {0, 1, 5, {}}, "https://srv/download/v0.2.0/{asset}", "kelv"}, kTag);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.latest.number(), "0.2.0");
    EXPECT_EQ(r.min_online.number(), "0.1.5");
    // The placeholder in the link comes through unchanged; filling it in is left to whoever uses
    // the result.
    EXPECT_EQ(r.url, "https://srv/download/v0.2.0/{asset}");
    // The answer comes before the first resend at 1000 ms, so a single query is enough.
    EXPECT_EQ(relay.count(15), 1u);
}

TEST(VersionCheck, AnAnswerFromAnotherPortIsIgnored) {
    kelv::test::TestRelay relay;
    // The last field makes the relay answer from a different port than the one asked.
    kelv::test::VersionAnswer answer{{0, 2, 0, {}}, {}, "https://srv/x", std::nullopt, true};
    const auto r = ask(relay, answer, std::nullopt, 600);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no answer from " + relay.loopback_text());
    // 600 ms puts queries at 0, 200 and 400. All three being sent shows that the foreign answers
    // did not end the check.
    EXPECT_GE(relay.count(15), 3u);
}

TEST(VersionCheck, AnotherRelayProtocolEndsTheCheckAtOnce) {
    // The game speaks protocol 3, so 4 and 2 are the nearest numbers on either side and give the
    // two different texts.
    for (const auto& [protocol, text] : {std::pair{4, "the relay server is newer than the game"},
                                         std::pair{2, "the relay server is out of date"}}) {
        kelv::test::TestRelay relay;
        relay.protocol = protocol;
        const auto t0 = Clock::now();
        const auto r = ask(relay, {}, std::nullopt);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, text);
        // Far below the 3000 ms time-out: a protocol mismatch is final, and asking again would not
        // change it.
        EXPECT_LT(ms_since(t0, Clock::now()), 500);
    }
}

TEST(VersionCheck, WithATagTheAnswerMustNameThisGame) {
    kelv::test::TestRelay relay;
    const std::string server = relay.loopback_text();
    // The answer is well formed but names no game. It ends the check with its own error instead of
    // being ignored until the time-out, and the versions and link it carried are not passed on.
    auto r = ask(relay, {{0, 2, 0, {}}, {0, 1, 0, {}}, "https://srv/x", std::nullopt}, kTag);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, server + " announces no versions for this game");
    EXPECT_TRUE(r.latest.none());
    EXPECT_TRUE(r.min_online.none());
    EXPECT_EQ(r.url, "");
    r = ask(relay, {{0, 2, 0, {}}, {}, "https://srv/x", "other"}, kTag);
    EXPECT_EQ(r.error, server + " announces no versions for this game");
    r = ask(relay, {{0, 2, 0, {}}, {}, "https://srv/x", "kelv"}, kTag);
    EXPECT_TRUE(r.ok);
    // Without a tag the identifier is not read.
    r = ask(relay, {{0, 2, 0, {}}, {}, "https://srv/x", std::nullopt}, std::nullopt);
    EXPECT_TRUE(r.ok);
}

TEST(VersionCheck, UnsafeLinksAreEmptiedAndTheVersionsStay) {
    kelv::test::TestRelay relay;
    const std::string base = "https://srv/";
    // The base is 12 characters, so 116 more make exactly 128, the longest link that is kept; one
    // more empties it.
    const std::string longest = base + std::string(128 - base.size(), 'a');
    const struct {
        std::string link;
        std::string kept;
    } cases[] = {
        {longest, longest},
        {longest + "a", ""},
        {"ftp://srv/x", ""},
        {"http://srv/x", ""},
        {"https://srv/a\nb", ""},
        {"https://srv/a\x7f", ""},
        {"", ""},
    };
    // A link that is not https, too long or holding a control character costs the answer its link
    // alone: the check succeeds and both versions are still read.
    for (const auto& c : cases) {
        const auto r = ask(relay, {{0, 2, 0, {}}, {0, 1, 0, {}}, c.link, "kelv"}, kTag);
        EXPECT_TRUE(r.ok) << c.link;
        EXPECT_EQ(r.url, c.kept) << c.link;
        EXPECT_EQ(r.latest.number(), "0.2.0");
        EXPECT_EQ(r.min_online.number(), "0.1.0");
    }
}

TEST(VersionCheck, ServerTextsThatCannotResolveGiveTheResolversText) {
    VersionCheck check;
    check.start("[::1", {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
    auto r = wait_for(check, 1000);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, "missing ']' in [::1");
    // The same object is started again after its result was taken, and the second error must
    // replace the first.
    check.start("127.0.0.1:notaport", {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
    r = wait_for(check, 3000);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, std::string("cannot resolve 127.0.0.1:notaport: ") + gai_strerror(EAI_SERVICE));
}

TEST(VersionCheck, AFinishedCheckIsTakenOnce) {
    kelv::test::TestRelay relay;
    // An empty link is valid, and without a tag the missing identifier does not matter.
    relay.set_version_answer({{0, 2, 0, {}}, {}, "", std::nullopt});
    VersionCheck check;
    // Before a start there is nothing to take. Taking a result also uses it up, so the later calls
    // give nothing either.
    EXPECT_FALSE(check.take());
    check.start(relay.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
    ASSERT_TRUE(wait_for(check));
    EXPECT_FALSE(check.take());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(check.take());
}

TEST(VersionCheck, ANewStartOrTheEndOfTheCheckEndsAWaitingWorker) {
    kelv::test::TestRelay silent;
    kelv::test::TestRelay answering;
    answering.set_version_answer({{0, 3, 0, {}}, {}, "", std::nullopt});
    // Workers left from earlier tests would spoil the exact count of 1 below.
    ASSERT_TRUE(workers_end(0, 3000));
    {
        VersionCheck check;
        check.start(silent.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
        // Long enough for the first query to go out and for the worker to settle into waiting for
        // an answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(VersionCheck::workers(), 1);
        const auto t0 = Clock::now();
        check.start(answering.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
        const auto r = wait_for(check);
        ASSERT_TRUE(r);
        // The answer is the new check's; the abandoned one's "no answer" is never read.
        EXPECT_TRUE(r->ok);
        EXPECT_EQ(r->latest.number(), "0.3.0");
        // The abandoned worker would otherwise wait until its resend at 1000 ms, so ending within
        // 150 ms means that it is woken or looks for the stop at short intervals.
        EXPECT_TRUE(workers_end(0, 150));
        EXPECT_LT(ms_since(t0, Clock::now()), 200);
        EXPECT_FALSE(check.take());

        check.start(silent.loopback_text(), {0, 1, 0, {}}, torv::net::rv_linux, 3000, std::nullopt);
        // Leaving the block destroys the check while its worker waits, the second way to abandon
        // one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto t0 = Clock::now();
    EXPECT_TRUE(workers_end(0, 150));
    EXPECT_LT(ms_since(t0, Clock::now()), 150);
    // Neither abandoned worker asked again at 1,000 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // One first query from each of the two abandoned workers and no resend from either.
    EXPECT_EQ(silent.count(15), 2u);
}

// Builds an answer by hand: four magic bytes, protocol, kind, the latest version as three times
// 65535, the minimum as 1.2.3, the link and, if given, the identifier. Each text has a length byte
// before it.
Bytes answer_bytes(std::uint16_t protocol, std::uint8_t kind, const std::string& link,
                   const std::optional<std::string>& game) {
    torv::net::Writer w;
    for (const char c : std::string_view("VX3S")) w.u8_(static_cast<std::uint8_t>(c));
    w.u16_(protocol);
    w.u8_(kind);
    for (const std::uint16_t n : {65535, 65535, 65535, 1, 2, 3}) w.u16_(n);
    w.str(link);
    if (game) w.str(*game);
    return w.data;
}

TEST(VersionCheck, AFloodFromTheServerIsDrainedAndTheAnswerStillTaken) {
    torv::net::UdpSocket server;
    std::string error;
    ASSERT_TRUE(server.open(0, &error)) << error;
    const std::string text = "127.0.0.1:" + std::to_string(server.local_port());
    VersionCheck check;
    check.start(text, {0, 1, 0, {}}, torv::net::rv_linux, 3000, kTag);
    ASSERT_TRUE(server.wait_readable(1000));
    std::uint8_t buffer[512];
    torv::net::Address from;
    // The size of a tagged query, so the check has sent its tag and will ask for the identifier in
    // the answer.
    ASSERT_EQ(server.recv_from(from, buffer, sizeof buffer), 199u);
    // Junk, answers of other kinds, cut answers and datagrams longer than the check's buffer.
    Bytes wide(600, 0xEE);
    // A valid magic and protocol 3 with kind 12, so the start alone does not give it away. The
    // count is explicit because the text contains a zero byte, where a string length would stop.
    std::copy_n("VX3S\x03\x00\x0c", 7, wide.begin());
    for (int i = 0; i < 300; ++i) {
        server.send_to(from, Bytes{1, 2, 3});
        server.send_to(from, wide);
        Bytes kind11 = answer_bytes(3, 11, "", "kelv");
        server.send_to(from, kind11);
        Bytes cut = answer_bytes(3, 16, "https://a/b", "kelv");
        // 20 bytes end right after the link's length byte, so the link is announced but absent.
        cut.resize(20);
        server.send_to(from, cut);
    }
    server.send_to(from, answer_bytes(3, 16, "https://a/b", "kelv"));
    // Shorter than the 1000 ms between queries, so if the answer was lost there is still a query
    // to come, which the block below waits for.
    auto r = wait_for(check, 500);
    if (!r) {
        // On a loaded machine the flood can fill the socket's buffer and the answer is dropped,
        // as on a real network: answer the check's next query.
        ASSERT_TRUE(server.wait_readable(2000));
        ASSERT_GT(server.recv_from(from, buffer, sizeof buffer), 0u);
        server.send_to(from, answer_bytes(3, 16, "https://a/b", "kelv"));
        r = wait_for(check);
    }
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok) << r->error;
    EXPECT_EQ(r->url, "https://a/b");
    EXPECT_EQ(r->min_online.number(), "1.2.3");
}

TEST(VersionCheck, OddServerTextsFailWithAText) {
    // An empty text, a port out of range, a missing port, a bare colon and port 0. Some may fail
    // while resolving and others by running into the 300 ms time-out, so the test asks for some
    // text and not for a particular one.
    for (const std::string text : {"", "127.0.0.1:99999", "127.0.0.1:", ":", "127.0.0.1:0"}) {
        VersionCheck check;
        check.start(text, {0, 1, 0, {}}, torv::net::rv_linux, 300, std::nullopt);
        const auto r = wait_for(check, 3000);
        ASSERT_TRUE(r) << text;
        EXPECT_FALSE(r->ok) << text;
        EXPECT_NE(r->error, "") << text;
    }
}

TEST(VersionAnswer, CutAnswersAreIgnoredOrRefusedNeverTaken) {
    const Bytes whole = answer_bytes(3, 16, "https://a/b", "kelv");
    const auto r = torv::net::read_version_answer(whole, kTag, "srv");
    // The third argument is the server's name as it appears in the error text.
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->latest.number(), "65535.65535.65535");
    EXPECT_EQ(r->min_online.number(), "1.2.3");
    // Cut before the end of the link: ignored; cut inside the identifier: refused.
    const std::size_t link_end = 7 + 12 + 1 + 11;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const auto cut = torv::net::read_version_answer(std::span(whole).first(n), kTag, "srv");
        if (n < link_end) {
            EXPECT_FALSE(cut) << n;
        } else {
            ASSERT_TRUE(cut) << n;
            EXPECT_FALSE(cut->ok);
            EXPECT_EQ(cut->error, "srv announces no versions for this game");
        }
    }
    // A link length past the datagram, another kind, another magic: ignored.
    Bytes long_link = answer_bytes(3, 16, "", std::nullopt);
    // With an empty link and no identifier the last byte is the link's length, which now claims
    // 200 bytes that are not there.
    long_link.back() = 200;
    EXPECT_FALSE(torv::net::read_version_answer(long_link, std::nullopt, "srv"));
    EXPECT_FALSE(torv::net::read_version_answer(answer_bytes(3, 11, "", "kelv"), kTag, "srv"));
    Bytes other = whole;
    other[3] = 'N';
    EXPECT_FALSE(torv::net::read_version_answer(other, kTag, "srv"));
    // Protocol 0 is not a protocol number: ignored.
    EXPECT_FALSE(torv::net::read_version_answer(answer_bytes(0, 16, "", "kelv"), kTag, "srv"));
    // Any protocol above the game's own counts as newer, up to the largest the field can hold; the
    // text is the same as for 4.
    EXPECT_EQ(torv::net::read_version_answer(answer_bytes(65535, 16, "", "kelv"), kTag, "srv")->error,
              "the relay server is newer than the game");
}

} // namespace
