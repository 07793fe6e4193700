#pragma once

// The version query to the relay server ("VX3S" kind 15) and its answer (kind 16), asked on a
// detached worker thread so the frame loop never waits. The query: the relay request header
// with token 0, this build's version, u8 platform, the game tag when there is one, zero bytes
// up to 160 bytes (199 with a tag); sent at once and again every third of the time-out. The
// answer after its 7-byte header: latest and minimum (three u16 each), the update link (u8
// length and bytes) and, when a tag was sent, the game identifier it is for.
//
// Failure texts: the resolver's ("cannot find " + server when it gives none), the socket's,
// "the relay server is out of date", "the relay server is newer than the game",
// server + " announces no versions for this game", "no answer from " + server.
//
// Threads: start, take and the destructor run on one thread (the main thread) and never wait
// for the worker; the worker shares only a mutex-guarded result and an atomic stop flag,
// looked at least every 100 ms, so an abandoned worker ends soon and frees its state.

#include "engine/net/game_version.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {

inline constexpr std::size_t kVersionQuerySize = 160;
inline constexpr std::size_t kVersionQueryTagSize = 199;
inline constexpr std::size_t kVersionBuffer = 512;
inline constexpr std::size_t kUpdateLinkMax = 128;

class VersionCheck {
public:
    struct Result {
        bool ok = false;
        GameVersion latest;
        GameVersion min_online;
        std::string url;   // empty when none or refused
        std::string error; // empty when ok
    };

    VersionCheck() = default;
    ~VersionCheck();
    VersionCheck(const VersionCheck&) = delete;
    VersionCheck& operator=(const VersionCheck&) = delete;

    // Abandons the running check (its result is never read) and starts a new worker; throws
    // std::system_error when no thread can be started.
    void start(const std::string& server, const GameVersion& version, RvPlatform platform, int timeout_ms,
               std::optional<GameTag> tag);
    // The finished check's result, handed out once.
    std::optional<Result> take();

    // Workers of every check in this process that have not ended yet.
    static int workers();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

std::vector<std::uint8_t> version_query(const GameVersion& version, RvPlatform platform,
                                        const std::optional<GameTag>& tag);

// What one datagram from the server's address does to a check: nothing (ignored) or the
// result the check ends with.
std::optional<VersionCheck::Result> read_version_answer(std::span<const std::uint8_t> datagram,
                                                        const std::optional<GameTag>& tag,
                                                        const std::string& server);

// The link kept from an answer: "https://", at most 128 bytes, no control byte; else empty.
std::string update_link(std::string_view link);

} // namespace torv::net
