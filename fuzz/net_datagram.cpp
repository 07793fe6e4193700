// Datagrams from peers and the relay server, taken by a host and a joiner session: the input
// is a run of chunks (one byte choosing the receiver and sender, a u16 length, the bytes), each
// dispatched, then every connection flushed. Also the message reader over the whole input.

#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <arpa/inet.h>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Session;

using kelv::test::loopback;

// Answers some messages: 0xDD drops the connection, 0xEE queues a reply on it.
class Harness : public Session {
public:
    using Session::handle_datagram;

protected:
    void handle(Conn& conn, std::span<const std::uint8_t> m, double now) override {
        if (m.empty()) return;
        if (m[0] == 0xDD) drop_conn(&conn, "left");
        else if (m[0] == 0xEE) {
            torv::net::Writer w;
            w.data.assign(m.begin(), m.end());
            send_reliable(conn, w);
            send_unreliable(conn, w);
        }
    }
};

void read_fields(std::span<const std::uint8_t> bytes) {
    torv::net::Reader r(bytes);
    while (r.ok) {
        switch (r.u8_() % 7) {
        case 0: (void)r.u16_(); break;
        case 1: (void)r.u32_(); break;
        case 2: (void)r.f32_(); break;
        case 3: (void)r.f64_(); break;
        case 4: (void)r.str(); break;
        case 5: (void)r.bytes(r.u8_()); break;
        default: (void)torv::net::get_u64(r); break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    read_fields(input);

    double clock = 1000.0;
    Harness host, joiner;
    for (Harness* s : {&host, &joiner}) {
        s->set_clock([&clock] { return clock; });
        if (!s->socket().open_for(loopback(1), nullptr)) return 0;
        s->set_server(loopback(9));
    }
    host.set_hosting(true);
    const Address peer_a = loopback(7), peer_b = loopback(8);
    auto& client = host.add_conn(peer_a);
    Access::player_id(client) = 1;
    auto& relayed = host.add_conn(loopback(9));
    Access::relay_key(relayed) = 0x0102030405060708ull;
    Access::player_id(joiner.add_conn(peer_b)) = 0;
    auto& side = joiner.add_conn(peer_a);
    Access::peer(side) = true;
    Access::alt_addresses(side).push_back(loopback(10));

    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t pick = data[pos];
        const std::size_t length = std::min<std::size_t>(data[pos + 1] | data[pos + 2] << 8, torv::net::kReceiveBuffer);
        pos += 3;
        const auto bytes = input.subspan(pos, std::min(length, size - pos));
        pos += bytes.size();
        Harness& to = pick & 1 ? joiner : host;
        static const std::uint16_t senders[] = {7, 8, 9, 10};
        to.handle_datagram(loopback(senders[(pick >> 1) & 3]), bytes, clock);
        if (pick & 0x08) {
            if (auto* c = to.conns().empty() ? nullptr : to.conns().front().get()) to.process(*c, bytes, clock);
        }
        clock += (pick >> 4) * 40.0;
        for (Harness* s : {&host, &joiner}) {
            for (std::size_t k = 0; k < s->conns().size(); ++k) s->flush(*s->conns()[k], clock);
            s->drop_expired(clock);
        }
    }
    return 0;
}
