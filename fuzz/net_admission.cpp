// Newcomers at a host from many ports: the input is a run of chunks (a byte choosing the
// sender's port, a byte of flags, a u16 length, the bytes). Flag bit 0 sends the bytes as the
// first reliable message of a datagram of the session protocol (so a hello reaches the
// admission), else as a whole datagram; bit 1 switches the host's disc, so that hellos are
// refused; bits 2 to 4 step the clock by 250 ms; bit 5 polls. However many come, the refused
// and those still to be answered stay within their caps and the roster within its size.

#include "engine/net/session.h"
#include "tests/support/net_datagrams.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <algorithm>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Session;
using kelv::test::loopback;

class Harness : public Session {
public:
    using Session::handle_datagram;
};

void check(const Harness& host) {
    std::size_t refusing = 0, waiting = 0;
    for (const auto& c : host.conns()) {
        if (Access::peer(*c) || Access::player_id(*c) >= 0) continue;
        ++(Access::closing_at(*c) != 0.0 ? refusing : waiting);
    }
    if (refusing > torv::net::kMaxRefusing || waiting > torv::net::kMaxUnadmitted) __builtin_trap();
    if (host.players().size() > torv::net::kMaxPlayers) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double clock = 1000.0;
    Session::set_advertise_lan(false);
    Harness host;
    host.set_clock([&clock] { return clock; });
    if (!host.host(0, "host", "", 0, nullptr)) return 0;
    host.stop_rx(); // nothing but the input arrives
    const torv::net::OnlineDisc own = host.disc;

    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::uint16_t port = static_cast<std::uint16_t>(20000 + data[pos]);
        const std::uint8_t flags = data[pos + 1];
        const std::size_t length = data[pos + 2] | data[pos + 3] << 8;
        pos += 4;
        const std::span<const std::uint8_t> bytes(data + pos, std::min(length, size - pos));
        pos += bytes.size();
        host.disc = flags & 2 ? torv::net::OnlineDisc{"vx4", "another game"} : own;
        if (flags & 1) {
            const auto d = kelv::test::peer_datagram({6, 0, {{0, {bytes.begin(), bytes.end()}}}, {}});
            host.handle_datagram(loopback(port), d, clock);
        } else {
            host.handle_datagram(loopback(port), bytes, clock);
        }
        check(host);
        clock += ((flags >> 2) & 7) * 250.0;
        if (flags & 0x20) host.poll();
        while (host.next_event()) {
        }
    }
    return 0;
}
