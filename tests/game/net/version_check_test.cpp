/*
 * Checks the query for the newest released version and the choice of the archive to download.
 * start hands a query to a transport on another thread, and the result is fetched by polling take,
 * which gives it out once. The transport is either a function passed in by the test or, without
 * one, a request to a relay, played here by a local test relay. stop raises a flag that the
 * transport has to watch, and the result of a stopped query is dropped. The last test needs no
 * thread: it goes through a table of platforms, processors and editions.
 */
#include "game/net/version.h"
#include "tests/support/test_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using kelv::net::VersionCheck;
using kelv::net::VersionResult;

// Tries 2000 times, 1 ms apart, then gives up, so that a result that does not come fails the test
// after about 2 s instead of hanging it.
std::optional<VersionResult> wait_for(VersionCheck& check) {
    for (int i = 0; i < 2000; ++i) {
        if (auto r = check.take()) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

TEST(VersionCheck, TheTransportGetsTheQueryAndTheResultIsHandedOutOnce) {
    // Declared before check, so it outlives the thread that writes it. The test reads it after
    // take has handed out the result, when the transport has returned.
    VersionCheck::Query seen;
    VersionCheck check([&seen](const VersionCheck::Query& q, const std::atomic<bool>&) {
        seen = q;
        VersionResult r;
        r.ok = true;
        r.latest = {0, 2, 0, {}};
        r.url = "https://srv/{asset}";
        return r;
    });
    EXPECT_FALSE(check.take());
    check.start("srv", kelv::net::this_version(), 4, 3000);
    const auto result = wait_for(check);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->latest.number(), "0.2.0");
    EXPECT_EQ(seen.server, "srv");
    EXPECT_EQ(seen.platform, 4);
    EXPECT_EQ(seen.timeout_ms, 3000);
    EXPECT_EQ(seen.version.to_string(), "0.1.0");
    EXPECT_FALSE(check.take());
}

TEST(VersionCheck, WithoutATransportTheRelayIsAskedWithThisGamesTag) {
    kelv::test::TestRelay relay;
    relay.set_version_answer({{0, 2, 0, {}}, {0, 1, 0, {}}, "https://srv/{asset}", "kelv"});
    VersionCheck real;
    real.start(relay.loopback_text(), kelv::net::this_version(), torv::net::rv_linux, 3000);
    auto r = wait_for(real);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok) << r->error;
    EXPECT_EQ(r->latest.number(), "0.2.0");
    EXPECT_EQ(r->url, "https://srv/{asset}");
    // Selects requests of type 15. In these the platform is byte 21, then comes the tag with its
    // length, 4, in front. The version starts at 27, low byte first, so a tag of another length
    // would move it.
    const auto queries = relay.requests(15);
    ASSERT_EQ(queries.size(), 1u);
    const auto& q = queries[0].bytes;
    ASSERT_EQ(q.size(), 199u);
    EXPECT_EQ(q[21], torv::net::rv_linux);
    EXPECT_EQ(std::string(q.begin() + 22, q.begin() + 27), std::string("\x04kelv"));
    // This build's version follows the identifier.
    EXPECT_EQ(q[27] | q[28] << 8, kelv::net::this_version().major);
    EXPECT_EQ(q[29] | q[30] << 8, kelv::net::this_version().minor);

    // An answer for another game is refused.
    relay.set_version_answer({{0, 2, 0, {}}, {}, "", "other"});
    // The same check is started again, as a finished query does not block the next one.
    real.start(relay.loopback_text(), kelv::net::this_version(), torv::net::rv_linux, 3000);
    r = wait_for(real);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, relay.loopback_text() + " announces no versions for this game");
}

// An exception that left the thread's function would end the program. It has to become a result
// with ok false and the exception's text as the error.
TEST(VersionCheck, WhenTheTransportThrowsTheQueryFails) {
    std::optional<VersionResult> r;
    VersionCheck throwing([](const VersionCheck::Query& q, const std::atomic<bool>&) -> VersionResult {
        throw std::runtime_error("cannot find " + q.server);
    });
    throwing.start("nowhere", kelv::net::this_version(), 0, 10);
    r = wait_for(throwing);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, "cannot find nowhere");
}

// This transport returns when the flag is raised and not before, so stop must raise it before
// waiting for the thread, or both would wait for ever. The test waits for entered first, to be
// sure that the query is running and not just queued.
TEST(VersionCheck, StopEndsAQueryThatWaitsAndDropsItsResult) {
    std::atomic<bool> entered{false};
    VersionCheck check([&entered](const VersionCheck::Query&, const std::atomic<bool>& stop) {
        entered = true;
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        VersionResult r;
        r.ok = true;
        return r;
    });
    check.start("srv", kelv::net::this_version(), 0, 3000);
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    check.stop();
    EXPECT_FALSE(check.take());
    // A second start after a stop runs again.
    entered = false;
    check.start("srv", kelv::net::this_version(), 0, 3000);
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor stops and joins it.
}

TEST(VersionCheck, ReleaseArchivesByPlatformProcessorAndEdition) {
    using kelv::net::release_asset;
    // An empty archive means that there is no release for the combination, such as VR on Linux.
    // The rows with 0, 5 and 255 cover numbers outside the known platforms.
    const struct {
        std::uint8_t platform;
        bool arm64, vr;
        const char* archive;
    } cases[] = {
        {1, false, false, "kelv-windows-x64.zip"}, {1, false, true, "kelv-windows-x64-vr.zip"},
        {1, true, false, ""},                      {2, true, false, "kelv-macos-arm64.zip"},
        {2, false, false, ""},                     {2, true, true, ""},
        {3, false, false, "kelv-linux-x86_64.tar.gz"}, {3, true, false, ""},
        {3, false, true, ""},                      {4, false, false, "kelv-android.apk"},
        {4, true, false, "kelv-android.apk"},      {4, true, true, "kelv-quest.apk"},
        {4, false, true, ""},                      {0, false, false, ""},
        {5, false, false, ""},                     {255, true, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(release_asset(c.platform, c.arm64, c.vr), c.archive)
            << int(c.platform) << ' ' << c.arm64 << ' ' << c.vr;
#if defined(__linux__) && !defined(__ANDROID__) && defined(__x86_64__)
    // Android compilers define __linux__ as well, so the guard excludes them by name.
    EXPECT_EQ(kelv::net::this_release_asset(), "kelv-linux-x86_64.tar.gz");
#endif
}

} // namespace
