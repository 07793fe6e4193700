/*
 * Asks a relay server which game versions it announces and hands the answer to a polling caller.
 * start launches a detached worker that resolves the server, sends the query repeatedly and passes
 * datagrams from that address to read_version_answer until one ends the check or time runs out.
 * The worker and the VersionCheck each hold a reference to one Shared block, through which the
 * result goes out and the stop request comes in.
 */
#include "engine/net/version_check.h"

#include "engine/net/message.h"
#include "engine/net/relay.h"
#include "engine/net/socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace torv::net {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_workers{0};

VersionCheck::Result failure(std::string error) {
    VersionCheck::Result r;
    r.error = std::move(error);
    return r;
}

// Separate statements fix the read order; as arguments of one call the three reads could run in
// any order.
GameVersion get_version(Reader& r) {
    GameVersion v;
    v.major = r.u16_();
    v.minor = r.u16_();
    v.patch = r.u16_();
    return v;
}

} // namespace

// The mutex guards done, taken and result. The stop flag is atomic so that the worker can poll it
// without locking.
struct VersionCheck::Shared {
    std::mutex mutex;
    bool done = false;
    bool taken = false;
    Result result;
    std::atomic<bool> stop{false};
};

namespace {

VersionCheck::Result exchange(const std::string& server, const GameVersion& version, RvPlatform platform,
                              int timeout_ms, const std::optional<GameTag>& tag, const std::atomic<bool>& stop) {
    Address address;
    std::string error;
    if (!resolve(server, kRelayPort, address, &error)) return failure(error.empty() ? "cannot find " + server : error);
    UdpSocket socket;
    if (!socket.open_for(address, &error)) return failure(error);
    const std::vector<std::uint8_t> query = version_query(version, platform, tag);

    const auto ms = [](long long n) { return std::chrono::milliseconds(n); };
    const Clock::time_point deadline = Clock::now() + ms(std::max(timeout_ms, 0));
    // A time-out of 3000 ms sends at about 0, 1000 and 2000 ms. The floor of 1 ms keeps very short
    // time-outs from sending on every pass.
    const auto interval = ms(std::max(timeout_ms / 3, 1));
    Clock::time_point next_send = Clock::now();
    std::uint8_t buffer[kVersionBuffer];
    while (!stop.load(std::memory_order_acquire)) {
        Clock::time_point now = Clock::now();
        // Tested before sending, so a time-out of zero or less ends without a query.
        if (now >= deadline) break;
        if (now >= next_send) {
            // The result is ignored: a failed send is made good by the next one or ends in the
            // time-out.
            socket.send_to(address, query);
            next_send = now + interval;
        }
        const auto until = std::min(deadline, next_send) - now;
        // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of spinning on zero. The cap
        // of 100 ms bounds how long a stop request goes unseen.
        const auto wait = std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(until).count(), 1, 100);
        if (socket.wait_readable(static_cast<int>(wait))) {
            Address from;
            while (const std::size_t n = socket.recv_from(from, buffer, sizeof buffer)) {
                // open_for matched the socket to the server's family, so a reply arrives in the
                // same address form and can be compared directly.
                if (!(from == address)) continue;
                if (auto ended = read_version_answer({buffer, n}, tag, server)) return *ended;
            }
        }
    }
    return failure("no answer from " + server);
}

} // namespace

std::vector<std::uint8_t> version_query(const GameVersion& version, RvPlatform platform,
                                        const std::optional<GameTag>& tag) {
    Writer w = rv_request(Rv::VersionQuery, 0, version);
    w.u8_(platform);
    if (tag) put_game_tag(w, *tag);
    rv_pad(w, tag ? kVersionQueryTagSize : kVersionQuerySize);
    // A returned member isn't moved implicitly; without the move the bytes would be copied.
    return std::move(w.data);
}

std::string update_link(std::string_view link) {
    if (link.size() > kUpdateLinkMax || link.rfind("https://", 0) != 0) return {};
    for (const char c : link) {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly count as control
        // bytes.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return {};
    }
    return std::string(link);
}

std::optional<VersionCheck::Result> read_version_answer(std::span<const std::uint8_t> datagram,
                                                        const std::optional<GameTag>& tag,
                                                        const std::string& server) {
    // Comes before the parse so that a protocol mismatch ends the check with its own text instead
    // of being ignored until the time-out.
    if (const std::uint16_t p = rv_version(datagram); p != 0 && p != kRelayProtocol)
        return failure(p < kRelayProtocol ? "the relay server is out of date" : "the relay server is newer than the game");
    Rv kind{};
    Reader r;
    if (!rv_parse(datagram, kind, r) || kind != Rv::VersionAnswer) return std::nullopt;
    VersionCheck::Result result;
    result.latest = get_version(r);
    result.min_online = get_version(r);
    const std::string link = r.str();
    if (!r.ok) return std::nullopt;
    if (tag) {
        // Noted before the read, to tell an answer that ends after the link from one that names a
        // game. Either a missing or a different name ends the check.
        const bool more = r.pos < r.size;
        const std::string game = r.str();
        if (!more || !r.ok || game != tag->game) return failure(server + " announces no versions for this game");
    }
    result.ok = true;
    // A refused link only leaves the url empty; the versions still count.
    result.url = update_link(link);
    return result;
}

VersionCheck::~VersionCheck() {
    if (shared_) shared_->stop.store(true, std::memory_order_release);
}

void VersionCheck::start(const std::string& server, const GameVersion& version, RvPlatform platform, int timeout_ms,
                         std::optional<GameTag> tag) {
    if (shared_) shared_->stop.store(true, std::memory_order_release);
    auto shared = std::make_shared<Shared>();
    // Counted before the thread exists, so workers() can't miss one that is starting; the catch
    // block takes it back if the start fails.
    g_workers.fetch_add(1);
    try {
        // Everything is captured by value because the detached thread can outlive the caller and
        // the VersionCheck. Its own reference keeps the Shared block alive until it ends.
        std::thread([shared, server, version, platform, timeout_ms, tag = std::move(tag)] {
            Result result = exchange(server, version, platform, timeout_ms, tag, shared->stop);
            {
                std::lock_guard lock(shared->mutex);
                shared->result = std::move(result);
                shared->done = true;
            }
            g_workers.fetch_sub(1);
        }).detach();
    } catch (...) {
        g_workers.fetch_sub(1);
        // Drops the abandoned check as well, so take() returns nothing after a failed start.
        shared_.reset();
        throw;
    }
    shared_ = std::move(shared);
}

std::optional<VersionCheck::Result> VersionCheck::take() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done || shared_->taken) return std::nullopt;
    shared_->taken = true;
    return shared_->result;
}

int VersionCheck::workers() { return g_workers.load(); }

} // namespace torv::net
