// Relay answers, relayed datagrams and punches taken by a host and a joiner through the relay:
// the input is a run of chunks (tests/support/relay_datagrams.h: a pick byte, a u16 length,
// the datagram) from the server's address, a player the roster lists, a stranger or the host,
// each dispatched, then optionally the relay upkeep and a punch round, the time-outs and flushes.

#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/relay_datagrams.h"
#include "tests/support/session_access.h"

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Session;
using kelv::test::loopback;

constexpr std::uint16_t kServer = 9, kListed = 7, kStranger = 8, kHost = 10;

torv::net::Player listed(std::uint8_t id, std::vector<std::string> addresses) {
    torv::net::Player p;
    p.id = id;
    p.addresses = std::move(addresses);
    return p;
}

// A registered host with a pending join, and a joiner with a join token and a roster; again
// after a failure closed one.
void ready(Session& s, bool host) {
    if (s.socket().is_open()) return;
    if (!s.socket().open_for(loopback(1), nullptr)) return;
    s.set_server(loopback(kServer));
    s.set_hosting(host);
    s.session_key = kelv::test::kFuzzSessionKey;
    s.relay.server_since = 1000.0;
    if (host) {
        Access::own_id(s) = 0;
        s.relay.registered = true;
        s.relay.code = "AB2CD3EF";
        Access::players(s) = {listed(0, {}), listed(1, {"127.0.0.1:7"}), listed(2, {"127.0.0.2:7"})};
        s.relay.joins[kelv::test::kFuzzJoinToken].endpoints = {"127.0.0.1:7"};
        s.bind(kelv::test::kFuzzJoinToken, 0, 0, 0);
    } else {
        Access::own_id(s) = 2;
        s.relay.code_to_join = "AB2CD3EF";
        s.relay.join_token = kelv::test::kFuzzJoinToken;
        s.relay.pending_join.endpoints = {"127.0.0.1:10", "not-an-address"};
        s.relay.pending_hello = {1, 6, 0};
        Access::players(s) = {listed(0, {"127.0.0.1:10"}), listed(1, {"127.0.0.1:7", "[::1]:7"}), listed(2, {})};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double clock = 1000.0;
    Session::set_advertise_lan(false);
    Session host, joiner;
    for (Session* s : {&host, &joiner}) s->set_clock([&clock] { return clock; });
    ready(host, true);
    ready(joiner, false);

    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t pick = data[pos];
        const std::size_t length = std::min<std::size_t>(data[pos + 1] | data[pos + 2] << 8, torv::net::kReceiveBuffer);
        pos += 3;
        const std::span<const std::uint8_t> bytes(data + pos, std::min(length, size - pos));
        pos += bytes.size();
        Session& to = pick & 1 ? joiner : host;
        ready(to, &to == &host);
        static const std::uint16_t senders[] = {kServer, kListed, kStranger, kHost};
        to.handle_datagram(loopback(senders[(pick >> 1) & 3]), bytes, clock);
        clock += (pick >> 4) * 100.0;
        if (pick & 0x08) {
            to.server_tick(clock);
            to.punch(clock);
        }
        for (Session* s : {&host, &joiner}) {
            s->drop_expired(clock);
            for (std::size_t k = 0; k < s->conns().size(); ++k) s->flush(*s->conns()[k], clock);
        }
    }
    return 0;
}
