// Packages between players: requests, serving, chunks, errors and the host's relaying.

#include "engine/net/session.h"

#include "engine/base/sha256.h"

#include <algorithm>

namespace torv::net {

namespace {

inline constexpr const char* kNotAvailable = "not available";
inline constexpr const char* kGone = "that player is gone";
inline constexpr const char* kBadTransfer = "bad transfer";

// Accepts exactly 64 characters from 0-9 and a-f, the form of a SHA-256 in lowercase hex, so an
// uppercase digest is refused. The name doubles as the checksum that package_chunk compares with
// the received bytes.
bool package_name(const std::string& name) {
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The field order must match what package_message reads back: name first, then the owner. Only a
// host acts on the owner; a joiner serves whatever it has under the name.
Writer request_msg(const std::string& name, std::uint8_t owner) {
    Writer w;
    w.u8_(msg_package_request);
    w.str(name);
    w.u8_(owner);
    return w;
}

} // namespace

// Replaces an entry already held under this name. If that entry was a relayed copy, its size and
// name leave the relay accounting first, so the new bytes don't count towards the cap and
// keep_relayed never evicts them.
void Session::offer_package(const std::string& name, std::vector<std::uint8_t> bytes) {
    const auto it = std::find(relayed_.begin(), relayed_.end(), name);
    if (it != relayed_.end()) {
        relayed_bytes_ -= packages.offered[name]->size();
        relayed_.erase(it);
    }
    packages.offered[name] = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Each name in relayed_ has an entry in packages.offered, and relayed_bytes_ is the sum of their
// sizes; the eviction loop relies on both. A name already offered is left as it is, so nothing is
// counted twice.
void Session::keep_relayed(const std::string& name, std::vector<std::uint8_t> bytes) {
    if (packages.offered.count(name)) return;
    relayed_bytes_ += bytes.size();
    packages.offered[name] = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    relayed_.push_back(name);
    // Evicts oldest first. With packages of the full 33,554,432 bytes, two fill the 64 MiB cap
    // exactly and stay; a third pushes out the first. A transfer under way survives eviction
    // because its Send shares ownership of the bytes.
    while (relayed_bytes_ > kRelayedCopiesMax && !relayed_.empty()) {
        const auto old = packages.offered.find(relayed_.front());
        relayed_bytes_ -= old->second->size();
        packages.offered.erase(old);
        relayed_.pop_front();
    }
}

void Session::clear_packages() {
    packages.offered.clear();
    packages.downloads.clear();
    relayed_.clear();
    relayed_bytes_ = 0;
}

void Session::request_package(const std::string& name, std::uint8_t owner) {
    if (packages.offered.count(name)) return;
    Incoming& in = packages.downloads[name];
    // A finished or running download is left alone. A failed one falls through and starts again
    // from an empty record, so its first chunk must again have offset 0.
    if (in.done || (in.requested && !in.failed)) return;
    in = Incoming{};
    in.requested = true;
    if (!package_name(name)) {
        package_finished(name, false, kNotAvailable);
        return;
    }
    if (hosting_) {
        in.requesters.push_back(0);
        in.source = owner;
        for (auto& c : conns_) {
            if (c->peer || c->player_id != owner || owner == 0) continue;
            send_reliable(*c, request_msg(name, owner));
            return;
        }
        package_finished(name, false, kGone);
        return;
    }
    Conn* host = host_conn();
    if (!host) {
        package_finished(name, false, kGone);
        return;
    }
    send_reliable(*host, request_msg(name, owner));
}

const Session::Incoming* Session::download(const std::string& name) const {
    const auto it = packages.downloads.find(name);
    return it == packages.downloads.end() ? nullptr : &it->second;
}

std::optional<std::vector<std::uint8_t>> Session::take_package(const std::string& name) {
    const auto it = packages.downloads.find(name);
    // A failed or unfinished record stays in place; request_package can restart a failed one.
    if (it == packages.downloads.end() || !it->second.done) return std::nullopt;
    std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
    packages.downloads.erase(it);
    return bytes;
}

void Session::package_message(Conn& conn, Reader& r, std::uint8_t type) {
    if (type == msg_package_chunk) {
        package_chunk(conn, r);
        return;
    }
    const std::string name = r.str();
    if (type == msg_package_error) {
        const std::string reason = r.str();
        if (!r.ok) return;
        const auto it = packages.downloads.find(name);
        if (it == packages.downloads.end() || it->second.done || it->second.failed) return;
        // At the host only the player the request went to may fail the download; an error from
        // another joiner is ignored.
        if (hosting_ && it->second.source != conn.player_id) return;
        package_finished(name, false, reason);
        return;
    }
    const std::uint8_t owner = r.u8_();
    if (!r.ok) return;
    if (!hosting_) {
        serve_package(conn, name);
        return;
    }
    // A malformed name also goes to serve_package, which answers with an error unless something is
    // offered under it. This way it never creates a download record.
    if (packages.offered.count(name) || !package_name(name)) {
        serve_package(conn, name);
        return;
    }
    Incoming& in = packages.downloads[name];
    if (in.done) {
        // The host's own finished download, not taken yet.
        keep_relayed(name, in.bytes);
        serve_package(conn, name);
        return;
    }
    if (std::find(in.requesters.begin(), in.requesters.end(), conn.player_id) == in.requesters.end())
        in.requesters.push_back(conn.player_id);
    // The requester is already on the list, so a second player asking during a fetch causes no
    // second request to the owner; package_finished answers both.
    if (in.requested && !in.failed) return;
    in.requested = true;
    in.done = in.failed = false;
    in.total = in.received = 0;
    in.bytes.clear();
    in.source = owner;
    for (auto& c : conns_) {
        if (c->peer || owner == 0 || c->player_id != owner) continue;
        send_reliable(*c, request_msg(name, owner));
        return;
    }
    // The requester was added above, so this sends it the error and then removes the record. The
    // reference to the record must not be used afterwards.
    package_finished(name, false, kNotAvailable);
}

void Session::serve_package(Conn& conn, const std::string& name) {
    const auto it = packages.offered.find(name);
    if (it == packages.offered.end()) {
        package_error(conn, name, kNotAvailable);
        return;
    }
    // Asking again for a package still queued on this connection neither restarts nor repeats the
    // transfer.
    for (const auto& s : conn.sends)
        if (s.name == name) return;
    conn.sends.push_back(Conn::Send{name, it->second, 0});
}

void Session::package_error(Conn& conn, const std::string& name, const std::string& reason) {
    Writer w;
    w.u8_(msg_package_error);
    w.str(name);
    w.str(reason);
    send_reliable(conn, w);
}

// Turns queued packages into chunks, one package after another, only in the lobby; offsets are
// kept, so a transfer interrupted by a race resumes where it stopped. Stopping at 24 outbox
// messages keeps a large package from being queued whole. A package of 2,500 bytes goes out as
// 1,000, 1,000 and 500 bytes at offsets 0, 1,000 and 2,000.
void Session::pump_transfers(Conn& conn) {
    if (race_phase != 0) return;
    while (!conn.sends.empty() && conn.outbox.size() < kPumpOutboxMax) {
        Conn::Send& s = conn.sends.front();
        const std::size_t size = s.bytes->size();
        const std::size_t length = std::min<std::size_t>(size - s.offset, kChunkMax);
        Writer w;
        w.data.reserve(1 + 1 + s.name.size() + 8 + length);
        w.u8_(msg_package_chunk);
        w.str(s.name);
        w.u32_(static_cast<std::uint32_t>(size));
        w.u32_(static_cast<std::uint32_t>(s.offset));
        const auto from = s.bytes->begin() + static_cast<std::ptrdiff_t>(s.offset);
        w.data.insert(w.data.end(), from, from + static_cast<std::ptrdiff_t>(length));
        send_reliable(conn, w);
        s.offset += length;
        if (s.offset >= size) conn.sends.pop_front();
    }
}

void Session::package_chunk(Conn& conn, Reader& r) {
    const std::string name = r.str();
    const std::uint32_t total = r.u32_();
    const std::uint32_t offset = r.u32_();
    if (!r.ok) return;
    const std::size_t length = r.size - r.pos;
    const auto it = packages.downloads.find(name);
    if (it == packages.downloads.end() || it->second.done || it->second.failed) return;
    Incoming& in = it->second;
    // The host takes chunks only from the player it asked, so two senders can't mix their bytes in
    // one download.
    if (hosting_ && in.source != conn.player_id) return;
    // Chunks must arrive in order without gaps: the offset has to equal the bytes held so far.
    // That check comes before the subtraction and keeps total - offset from wrapping, since an
    // unfinished download holds fewer bytes than its total. An empty package fails here because
    // its total is 0.
    if (total < 1 || total > kPackageMax || (in.total != 0 && in.total != total) || in.bytes.size() != offset ||
        length > total - offset) {
        package_finished(name, false, kBadTransfer);
        return;
    }
    if (in.total == 0) in.bytes.reserve(total);
    in.total = total;
    const auto chunk = r.bytes(length);
    in.bytes.insert(in.bytes.end(), chunk.begin(), chunk.end());
    in.received = static_cast<std::uint32_t>(in.bytes.size());
    if (in.received < in.total) return;
    if (sha256_hex(in.bytes) == name)
        package_finished(name, true, "");
    else
        package_finished(name, false, "the package does not match its hash");
}

// Settles a download. A joiner just raises the event and keeps the record. The host answers each
// waiting player, with the package or the error, and keeps the record only if it asked for itself,
// as requester 0.
void Session::package_finished(const std::string& name, bool ok, const std::string& reason) {
    const auto it = packages.downloads.find(name);
    if (it == packages.downloads.end()) return;
    Incoming& in = it->second;
    in.done = ok;
    in.failed = !ok;
    const auto tell = [&] {
        Event e;
        e.kind = ok ? Event::PackageReady : Event::PackageFailed;
        e.text = name;
        e.text2 = reason;
        push(std::move(e));
        if (!ok) in.bytes = {};
    };
    if (!hosting_) {
        tell();
        return;
    }
    bool self = false;
    const std::vector<int> requesters = std::move(in.requesters);
    in.requesters.clear();
    const bool own = std::find(requesters.begin(), requesters.end(), 0) != requesters.end();
    // The bytes are copied only when the host wants them too, since take_package later moves them
    // out of the record. This must precede serve_package, which looks the name up among the
    // offered packages.
    if (ok) keep_relayed(name, own ? in.bytes : std::move(in.bytes));
    for (const int id : requesters) {
        if (id == 0) {
            self = true;
            continue;
        }
        for (auto& c : conns_) {
            if (c->peer || c->player_id != id) continue;
            if (ok)
                serve_package(*c, name);
            else
                package_error(*c, name, reason);
        }
    }
    if (self)
        tell();
    else
        packages.downloads.erase(it);
}

void Session::package_owner_gone(int player_id) {
    // Names are collected first because package_finished may erase records, which would invalidate
    // the loop over the map.
    std::vector<std::string> gone;
    for (const auto& [name, in] : packages.downloads)
        if (in.requested && !in.done && !in.failed && in.source == player_id) gone.push_back(name);
    for (const auto& name : gone) package_finished(name, false, kGone);
}

} // namespace torv::net
