/*
 * Names the game and its version to network sessions, prepares the lobby texts and names that
 * players read, picks release archives and runs the version check. VersionCheck has two routes:
 * with no transport it passes the query to the engine's check in check_, and with one it starts a
 * worker that stores its answer in result_ and then raises done_. start calls stop first, so at
 * most one route is active, and take chooses the route by whether check_ is set.
 */
#include "game/net/version.h"

#include "engine/base/log.h"
#include "engine/net/session.h"

#include <exception>
#include <utility>

namespace kelv::net {

const torv::net::GameVersion& this_version() {
    static const torv::net::GameVersion v = torv::net::parse_game_version("0.1.0").value_or(torv::net::GameVersion{});
    return v;
}

torv::net::GameTag game_tag() { return {"kelv", this_version()}; }

void name_the_game(torv::net::Session& session) {
    session.game_tag = game_tag();
    session.version = this_version();
}

// The fixed sentences are tried first, so a text that matches one is replaced whole. Other text is
// only reworded: "session is full" becomes "Lobby is full."
std::string refusal_text(const std::string& text, bool out_of_date) {
    if (out_of_date) return "This copy of the game is out of date: it must be updated to play online.";
    if (text.find("Please update") != std::string::npos) return "The host has a newer version of the game: this copy must be updated.";
    if (text.find("another version of a") != std::string::npos) return "The host plays another copy of the disc: both must be the same.";
    if (text.empty()) return {};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // The plural must be tested before the singular, or "sessions" would become "lobbys".
        if (text.compare(at, 8, "sessions") == 0) {
            out += "lobbies";
            at += 8;
        } else if (text.compare(at, 7, "session") == 0) {
            out += "lobby";
            at += 7;
        } else {
            out += text[at++];
        }
    }
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    if (out.back() != '.') out += '.';
    return out;
}

std::string online_name(const std::optional<std::string>& setting) {
    if (!setting) return "Player1";
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = setting->size();
    while (begin < end && space((*setting)[begin])) ++begin;
    while (end > begin && space((*setting)[end - 1])) --end;
    std::string name = setting->substr(begin, end - begin);
    if (name.size() > 16) {
        // name[cut] is the first byte dropped; while it is a UTF-8 continuation byte the cut moves
        // back. With 15 letters and a two-byte character, byte 16 is a continuation, so the cut
        // falls to 15 and the whole character goes.
        std::size_t cut = 16;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name.empty() ? "Player1" : name;
}

std::string shown_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '{' || c == '}') continue;
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            // The lead byte 0xC2 also begins printable characters from U+00A0 on, so the pair is
            // dropped only when the second byte is in the control range.
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string release_asset(std::uint8_t platform, bool arm64, bool vr) {
    switch (platform) {
    case torv::net::rv_windows:
        if (arm64) return {};
        return vr ? "kelv-windows-x64-vr.zip" : "kelv-windows-x64.zip";
    case torv::net::rv_macos: return arm64 && !vr ? "kelv-macos-arm64.zip" : "";
    case torv::net::rv_linux: return !arm64 && !vr ? "kelv-linux-x86_64.tar.gz" : "";
    case torv::net::rv_android:
        // The plain Android package serves both processor families; only the VR edition depends on
        // arm64.
        if (!vr) return "kelv-android.apk";
        return arm64 ? "kelv-quest.apk" : "";
    default: return {};
    }
}

std::string this_release_asset() { return release_asset(torv::net::this_platform(), KELV_BUILD_ARM64 != 0, KELV_BUILD_VR != 0); }

VersionCheck::VersionCheck(Transport transport) : transport_(std::move(transport)) {}

VersionCheck::~VersionCheck() { stop(); }

void VersionCheck::set_transport(Transport transport) {
    stop();
    transport_ = std::move(transport);
}

void VersionCheck::start(const std::string& server, const torv::net::GameVersion& version, std::uint8_t platform,
                         int timeout_ms) {
    stop();
    if (!transport_) {
        check_.emplace();
        check_->start(server, version, static_cast<torv::net::RvPlatform>(platform), timeout_ms,
                      torv::net::GameTag{game_tag().game, version});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        result_.reset();
    }
    // stop has joined any earlier worker, so no other thread reads the flags while they are reset
    // for the new one.
    stop_.store(false, std::memory_order_release);
    done_.store(false, std::memory_order_release);
    // The worker owns copies of the query and the transport but uses this object's flags, mutex
    // and result, so it must be joined before the object goes; the destructor does that through
    // stop.
    worker_ = std::thread([this, query = Query{server, version, platform, timeout_ms}, transport = transport_] {
        VersionResult result;
        try {
            result = transport(query, stop_);
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would end the program, so it is turned into
            // a result that carries the error text.
            result = VersionResult{};
            result.error = e.what();
        }
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
        }
        done_.store(true, std::memory_order_release);
    });
}

std::optional<VersionResult> VersionCheck::take() {
    if (check_) return check_->take();
    if (!worker_.joinable() || !done_.load(std::memory_order_acquire)) return std::nullopt;
    // done_ is the worker's last step, so this join hardly waits. It also makes the worker
    // unjoinable, so a second take returns nothing.
    worker_.join();
    std::lock_guard lock(mutex_);
    return std::exchange(result_, std::nullopt);
}

void VersionCheck::stop() {
    check_.reset();
    if (!worker_.joinable()) return;
    // The flag must be raised before the join, since a transport learns only from it that it
    // should return.
    stop_.store(true, std::memory_order_release);
    worker_.join();
    std::lock_guard lock(mutex_);
    result_.reset();
}

} // namespace kelv::net
