#pragma once

// This build's version and release file, and the version query: a question to the version
// server on a thread of its own, answered through a transport that the online layer supplies
// (tests hand in their own). start, take and stop run on one thread (the main thread); the
// transport runs on the query's thread and should return soon after `stop` turns true.

#include "engine/net/game_version.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace torv::net {
class Session;
}

namespace kelv::net {

// This build's game version, parsed once.
const torv::net::GameVersion& this_version();

// "kelv" with this build's version.
torv::net::GameTag game_tag();

// Gives the session this game's tag and version; before hosting or joining.
void name_the_game(torv::net::Session& session);

// The sentence a player reads when a join is refused or a lobby closes on them.
std::string refusal_text(const std::string& text, bool out_of_date);

// The player's name in lobbies: the setting trimmed and cut to 16 bytes on a character
// boundary, or "Player1".
std::string online_name(const std::optional<std::string>& setting);

// The release file of this platform: "kelv-macos-arm64.zip" for code 2, "kelv-android.apk"
// for code 4, empty otherwise.
std::string this_release_asset();
std::string release_asset(std::uint8_t platform);

// What the version server announces.
struct VersionAnswer {
    torv::net::GameVersion latest;
    torv::net::GameVersion minimum; // the oldest release online play accepts
    std::string url;                // the download address, may hold "{asset}"
};

struct VersionResult {
    bool ok = false;
    VersionAnswer answer;
    std::string error; // why there is no answer, when not ok
};

class VersionCheck {
public:
    struct Query {
        std::string server;
        torv::net::GameVersion version;
        std::uint8_t platform = 0;
        int timeout_ms = 0;
    };
    using Transport = std::function<VersionResult(const Query& query, const std::atomic<bool>& stop)>;

    // Without a transport every query fails with "no version query in this build".
    explicit VersionCheck(Transport transport = {});
    ~VersionCheck();
    VersionCheck(const VersionCheck&) = delete;
    VersionCheck& operator=(const VersionCheck&) = delete;

    void set_transport(Transport transport);
    // Starts a query; one still running is stopped and joined first.
    void start(const std::string& server, const torv::net::GameVersion& version, std::uint8_t platform,
               int timeout_ms);
    // The result once the query has finished, handed out once.
    std::optional<VersionResult> take();
    // Stops a running query and waits for its thread; nothing when none runs.
    void stop();
    bool running() const { return worker_.joinable() && !done_.load(std::memory_order_acquire); }

private:
    Transport transport_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::optional<VersionResult> result_;
};

} // namespace kelv::net
