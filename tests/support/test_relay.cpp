/*
 * Answers datagrams the way a relay server would, from one background thread that blocks on the
 * socket and hands each packet to take(). That method either forwards link data unchanged or
 * records a request and replies according to the scripted switches. A client first asks with token
 * 0 and gets a token back; it then repeats the request with that token to have it carried out. The
 * maps, the request log, the refusal text and the version answer are shared with the test's thread
 * under mutex_, while the switches are atomics.
 */
#include "tests/support/test_relay.h"

#include "engine/net/message.h"
#include "engine/net/relay.h"

#include <algorithm>
#include <stdexcept>

namespace kelv::test {

namespace {

using torv::net::Reader;
using torv::net::Writer;

// Starts each reply with the 7-byte header: four letters, the protocol as u16, then the kind.
// Requests have the same layout, which is why take() finds the kind at byte 6.
Writer answer(std::uint8_t kind, int protocol) {
    Writer w;
    for (const char c : std::string_view("VX3S")) w.u8_(static_cast<std::uint8_t>(c));
    w.u16_(static_cast<std::uint16_t>(protocol));
    w.u8_(kind);
    return w;
}

// The count is a single byte, so a list of 300 entries is written as 255 and the rest are dropped;
// the loop has the same bound to keep the count and the strings in step.
void endpoints(Writer& w, const std::vector<std::string>& list) {
    w.u8_(static_cast<std::uint8_t>(std::min<std::size_t>(list.size(), 255)));
    for (std::size_t i = 0; i < list.size() && i < 255; ++i) w.str(list[i]);
}

// Stops at the first failed read, so a large count in a short packet can't keep the loop going.
// The caller has to test r.ok before using the list.
std::vector<std::string> read_endpoints(Reader& r) {
    std::vector<std::string> out;
    const unsigned n = r.u8_();
    for (unsigned i = 0; i < n && r.ok; ++i) out.push_back(r.str());
    return out;
}

} // namespace

// The thread starts last, once the socket is open and port_ is read back, as port 0 lets the
// system choose. If opening fails, the exception leaves before there is a thread to join.
TestRelay::TestRelay(std::uint16_t port) {
    std::string error;
    if (!socket_.open(port, &error)) throw std::runtime_error("test relay: " + error);
    port_ = socket_.local_port();
    thread_ = std::thread([this] { run(); });
}

// The loop sees the flag after its current wait and after draining the socket. Joining here keeps
// the sockets and maps alive until the thread has stopped using them.
TestRelay::~TestRelay() {
    running_ = false;
    thread_.join();
}

std::string TestRelay::loopback_text() const { return "127.0.0.1:" + std::to_string(port_); }

void TestRelay::set_refusal(const std::string& reason) {
    std::lock_guard lock(mutex_);
    refusal_ = reason;
}

// The second socket is opened on first need and then stays open, under the lock that take() holds
// when it sends through it.
void TestRelay::set_version_answer(const VersionAnswer& answer) {
    std::lock_guard lock(mutex_);
    version_ = answer;
    if (answer.other_port && !other_socket_.is_open()) {
        std::string error;
        if (!other_socket_.open(0, &error)) throw std::runtime_error("test relay: " + error);
    }
}

// Returns copies made under the lock, so a test can look through them while the thread goes on
// adding requests. A negative kind selects everything.
std::vector<RelayRequest> TestRelay::requests(int kind) const {
    std::lock_guard lock(mutex_);
    std::vector<RelayRequest> out;
    for (const auto& r : requests_)
        if (kind < 0 || r.kind == kind) out.push_back(r);
    return out;
}

// The bounded wait lets the loop look at running_ again when nothing arrives. Once the socket is
// readable, the inner loop empties it before waiting again.
void TestRelay::run() {
    std::vector<std::uint8_t> buffer(2048);
    while (running_) {
        if (!socket_.wait_readable(5)) continue;
        torv::net::Address from;
        while (const std::size_t n = socket_.recv_from(from, buffer.data(), buffer.size()))
            take(from, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)));
    }
}

void TestRelay::send(const torv::net::Address& to, const std::vector<std::uint8_t>& bytes) { socket_.send_to(to, bytes); }

// A linear congruential step per letter, taking the higher bits of the state. The seed is a fixed
// member value, so each new relay hands out the same sequence of codes.
std::string TestRelay::new_code() {
    std::string code;
    for (int i = 0; i < 8; ++i) {
        code_seed_ = code_seed_ * 1103515245u + 12345u;
        code.push_back(torv::net::kCodeAlphabet[(code_seed_ >> 16) % torv::net::kCodeAlphabet.size()]);
    }
    return code;
}

// Silence is tested before anything else, so dropped datagrams are neither logged nor forwarded.
// The lock is then held through the replies, so a request is handled as one step as far as
// requests() and the setters can see.
void TestRelay::take(const torv::net::Address& from, const std::vector<std::uint8_t>& bytes) {
    if (silent) return;
    std::lock_guard lock(mutex_);
    if (bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "VX3R")) {
        std::uint64_t key = 0;
        // The link key is little-endian in bytes 4 to 11.
        for (int i = 0; i < 8; ++i) key |= static_cast<std::uint64_t>(bytes[4 + i]) << (8 * i);
        const auto it = links_.find(key);
        // Data passes only when both sides have asked for the link, and only from one of their
        // addresses; otherwise it is dropped without a reply or a count.
        if (it == links_.end() || it->second.size() != 2) return;
        const auto& sides = it->second;
        if (sides[0] == from) send(sides[1], bytes);
        else if (sides[1] == from) send(sides[0], bytes);
        else return;
        ++forwarded_;
        return;
    }
    // Requests: header, u64 token, three u16 version numbers, the kind's fields.
    if (bytes.size() < 21 || !std::equal(bytes.begin(), bytes.begin() + 4, "VX3S")) return;
    const std::uint8_t kind = bytes[6];
    // Logged before any switch is looked at, so requests that are refused or left unanswered below
    // still show up in requests().
    requests_.push_back({from, kind, bytes, std::chrono::steady_clock::now()});
    Reader r(bytes);
    r.bytes(7);
    const std::uint64_t token = torv::net::get_u64(r);
    r.bytes(6);
    const int proto = protocol;
    // Under another protocol number every request gets the same acknowledgement with token 1,
    // stamped with that number, and no state changes.
    if (proto != 3) {
        Writer w = answer(11, proto);
        w.u8_(kind);
        torv::net::put_u64(w, 1);
        send(from, w.data);
        return;
    }
    // Handled ahead of the error and token checks, so a version query needs no token and isn't
    // affected by error_reason.
    if (kind == 15) { // VersionQuery
        if (!version_) return;
        Writer w = answer(16, 3);
        for (const auto* v : {&version_->latest, &version_->minimum}) w.u16_(v->major), w.u16_(v->minor), w.u16_(v->patch);
        w.str(version_->link);
        if (version_->game) w.str(*version_->game);
        if (version_->other_port) other_socket_.send_to(from, w.data);
        else send(from, w.data);
        return;
    }
    if (const int reason = error_reason; reason != 0) {
        Writer w = answer(10, 3);
        w.u8_(static_cast<std::uint8_t>(reason));
        w.str(reason == 6 ? "this version can no longer play online" : "no session with this code");
        // Reason 6 carries extra fields after its text: a version, here 0.2.0, and a link.
        if (reason == 6) {
            w.u16_(0), w.u16_(2), w.u16_(0);
            w.str("https://updates.invalid/kelv");
        }
        send(from, w.data);
        return;
    }
    // The first request is only acknowledged, with its kind and a fresh token; its own fields are
    // not acted on until the client sends it again with that token.
    if (token == 0) {
        const std::uint64_t given = next_token_++;
        clients_[given];
        Writer w = answer(11, 3);
        w.u8_(kind);
        torv::net::put_u64(w, given);
        send(from, w.data);
        return;
    }
    Client& client = clients_[token];
    switch (kind) {
    case 1: { // Register
        get_u64(r);
        auto reported = read_endpoints(r);
        if (!r.ok) return;
        // The code belongs to the token, so a repeated Register returns the same code and just
        // refreshes the address and endpoints.
        if (client.code.empty()) client.code = new_code();
        Host& host = hosts_[client.code];
        host.address = from;
        host.endpoints = {from.to_string()};
        host.endpoints.insert(host.endpoints.end(), reported.begin(), reported.end());
        Writer w = answer(2, 3);
        w.str(client.code);
        w.str(from.to_string());
        send(from, w.data);
        return;
    }
    case 4: { // JoinByCode
        const std::string code = r.str();
        r.u16_();
        auto reported = read_endpoints(r);
        if (!r.ok) return;
        const auto host = hosts_.find(code);
        if (host == hosts_.end()) {
            Writer w = answer(10, 3);
            w.u8_(2);
            w.str("no session with this code");
            send(from, w.data);
            return;
        }
        // Kept per client, so a repeated join gives both sides the same token. The XOR moves it
        // away from the acknowledgement tokens: a counter at 0x5A00000000000003 gives
        // 0x550F0F0F00000003.
        if (client.join_token == 0) client.join_token = next_token_++ ^ 0x0F0F0F0F00000000ULL;
        std::vector<std::string> mine = {from.to_string()};
        mine.insert(mine.end(), reported.begin(), reported.end());
        Writer to_joiner = answer(5, 3);
        torv::net::put_u64(to_joiner, client.join_token);
        to_joiner.str("");
        endpoints(to_joiner, host->second.endpoints);
        send(from, to_joiner.data);
        Writer to_host = answer(6, 3);
        torv::net::put_u64(to_host, client.join_token);
        endpoints(to_host, mine);
        // The notice goes to the address of the host's latest Register.
        send(host->second.address, to_host.data);
        return;
    }
    case 7: { // LinkRequest
        const std::uint64_t key = get_u64(r);
        if (!r.ok) return;
        auto& sides = links_[key];
        if (std::find(sides.begin(), sides.end(), from) == sides.end()) {
            // A third address pushes out the older side: after A, B and C ask for one key, the
            // link joins B and C. A repeat from a known side changes nothing but makes the ready
            // message go to both again.
            if (sides.size() == 2) sides.erase(sides.begin());
            sides.push_back(from);
        }
        if (sides.size() == 2) {
            Writer w = answer(8, 3);
            torv::net::put_u64(w, key);
            for (const auto& side : sides) send(side, w.data);
        }
        return;
    }
    case 9: { // Close
        // Only the host entry goes; the client keeps its code, so registering again with the same
        // token brings the same code back.
        hosts_.erase(r.str());
        return;
    }
    case 12: { // ReserveSlots
        if (slots_silent) return;
        const int status = slots_status;
        Writer w = answer(13, 3);
        w.u8_(static_cast<std::uint8_t>(status));
        w.u8_(0);
        w.u16_(static_cast<std::uint16_t>(slots_place.load()));
        w.u16_(static_cast<std::uint16_t>(slots_wait.load()));
        if (status == 3) w.str(refusal_);
        send(from, w.data);
        return;
    }
    default: return; // Keepalive, ReleaseSlots: nothing to answer
    }
}

} // namespace kelv::test
