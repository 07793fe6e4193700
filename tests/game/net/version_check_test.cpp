#include "game/net/version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using kelv::net::VersionCheck;
using kelv::net::VersionResult;

std::optional<VersionResult> wait_for(VersionCheck& check) {
    for (int i = 0; i < 2000; ++i) {
        if (auto r = check.take()) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

TEST(VersionCheck, TheTransportGetsTheQueryAndTheResultIsHandedOutOnce) {
    VersionCheck::Query seen;
    VersionCheck check([&seen](const VersionCheck::Query& q, const std::atomic<bool>&) {
        seen = q;
        VersionResult r;
        r.ok = true;
        r.answer.latest = {0, 2, 0, {}};
        r.answer.url = "https://srv/{asset}";
        return r;
    });
    EXPECT_FALSE(check.take());
    check.start("srv", kelv::net::this_version(), 4, 3000);
    const auto result = wait_for(check);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->answer.latest.number(), "0.2.0");
    EXPECT_EQ(seen.server, "srv");
    EXPECT_EQ(seen.platform, 4);
    EXPECT_EQ(seen.timeout_ms, 3000);
    EXPECT_EQ(seen.version.to_string(), "0.1.0");
    EXPECT_FALSE(check.take());
}

TEST(VersionCheck, WithoutATransportOrWhenItThrowsTheQueryFails) {
    VersionCheck none;
    none.start("srv", kelv::net::this_version(), 0, 10);
    auto r = wait_for(none);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, "no version query in this build");

    VersionCheck throwing([](const VersionCheck::Query& q, const std::atomic<bool>&) -> VersionResult {
        throw std::runtime_error("cannot find " + q.server);
    });
    throwing.start("nowhere", kelv::net::this_version(), 0, 10);
    r = wait_for(throwing);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error, "cannot find nowhere");
}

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
    EXPECT_TRUE(check.running());
    check.stop();
    EXPECT_FALSE(check.running());
    EXPECT_FALSE(check.take());
    // A second start after a stop runs again.
    entered = false;
    check.start("srv", kelv::net::this_version(), 0, 3000);
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor stops and joins it.
}

TEST(VersionCheck, ReleaseFilesByPlatform) {
    EXPECT_EQ(kelv::net::release_asset(2), "kelv-macos-arm64.zip");
    EXPECT_EQ(kelv::net::release_asset(4), "kelv-android.apk");
    EXPECT_EQ(kelv::net::release_asset(0), "");
    EXPECT_EQ(kelv::net::release_asset(1), "");
#if defined(__linux__) && !defined(__ANDROID__)
    EXPECT_EQ(kelv::net::this_release_asset(), "");
#endif
}

} // namespace
