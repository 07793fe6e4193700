#pragma once

// This build's version and release archive, and the game's version check. start, take and
// stop run on one thread (the main thread); a transport runs on its own thread and should
// return soon after `stop` turns true.

#include "engine/net/game_version.h"
#include "engine/net/version_check.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// A name from another machine as the screens draw it: without '{', '}' and control
// characters (bytes below 0x20, 0x7F and the two-byte forms of U+0080 to U+009F), so it
// draws no button glyph and breaks no line.
std::string shown_name(std::string_view name);

// The release archive of a platform (torv::net::RvPlatform), processor family and edition;
// empty when there is none.
std::string release_asset(std::uint8_t platform, bool arm64, bool vr);
// The archive of this build, whose platform, processor and edition come from build settings.
std::string this_release_asset();

// What the version server announces, as the update screen keeps it.
struct VersionAnswer {
    torv::net::GameVersion latest;
    torv::net::GameVersion minimum; // the oldest release online play accepts
    std::string url;                // the download address, may hold "{asset}"
};

using VersionResult = torv::net::VersionCheck::Result;

// The game's version check: the relay server's version query with this game's tag. A
// transport handed in (the update screen's tests) answers instead, on a thread of its own
// that `start` and `stop` join; the real query never makes the caller wait.
class VersionCheck {
public:
    struct Query {
        std::string server;
        torv::net::GameVersion version;
        std::uint8_t platform = 0;
        int timeout_ms = 0;
    };
    using Transport = std::function<VersionResult(const Query& query, const std::atomic<bool>& stop)>;

    explicit VersionCheck(Transport transport = {});
    ~VersionCheck();
    VersionCheck(const VersionCheck&) = delete;
    VersionCheck& operator=(const VersionCheck&) = delete;

    void set_transport(Transport transport);
    // Starts a check; one still running is abandoned and its result never read.
    void start(const std::string& server, const torv::net::GameVersion& version, std::uint8_t platform,
               int timeout_ms);
    // The result once the check has finished, handed out once.
    std::optional<VersionResult> take();
    // Abandons a running check.
    void stop();

private:
    Transport transport_;
    std::optional<torv::net::VersionCheck> check_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::optional<VersionResult> result_;
};

} // namespace kelv::net
