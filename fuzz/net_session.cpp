// Session messages taken by a host and a joiner: the input is a run of chunks (one byte
// choosing the receiver and its connection and the clock's step, a u16 length, the payload),
// each handed to the message table, then the time-outs, the roster and the flushes run.

#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Session;
using kelv::test::loopback;

class Harness : public Session {
public:
    using Session::handle;
};

// A joiner's host link and a peer link; again after a refusal or kick ended the session.
void ready_joiner(Harness& joiner) {
    if (joiner.socket().is_open()) return;
    if (!joiner.socket().open_for(loopback(1), nullptr)) return;
    Access::player_id(joiner.add_conn(loopback(20))) = 0;
    auto& peer = joiner.add_conn(loopback(21));
    Access::peer(peer) = true;
    Access::player_id(peer) = 2;
    Access::own_id(joiner) = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double clock = 1000.0;
    Session::set_advertise_lan(false);
    Harness host, joiner;
    for (Harness* s : {&host, &joiner}) s->set_clock([&clock] { return clock; });
    if (!host.host(0, "host", "", 0, nullptr)) return 0;
    host.stop_rx(); // nothing but the input arrives
    host.add_conn(loopback(10));                  // awaiting admission
    Access::player_id(host.add_conn(loopback(11))) = 1;    // admitted...
    Access::players(host).push_back(torv::net::Player{1, 0.0, "one", "", 0, false, false, {}});
    auto& peer = host.add_conn(loopback(12));     // a peer link on a host
    Access::peer(peer) = true;
    Access::player_id(peer) = 3;
    ready_joiner(joiner);

    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t pick = data[pos];
        const std::size_t length = data[pos + 1] | data[pos + 2] << 8;
        pos += 3;
        const std::span<const std::uint8_t> payload(data + pos, std::min(length, size - pos));
        pos += payload.size();
        Harness& to = pick & 1 ? joiner : host;
        if (&to == &joiner) ready_joiner(joiner);
        if (!to.conns().empty()) {
            auto& conn = *to.conns()[((pick >> 1) & 3) % to.conns().size()];
            to.handle(conn, payload, clock);
        }
        clock += (pick >> 4) * 250.0;
        if (pick & 0x08) {
            host.poll();
            if (joiner.socket().is_open()) joiner.drop_expired(clock);
        }
        while (host.next_event()) {
        }
        while (joiner.next_event()) {
        }
    }
    return 0;
}
