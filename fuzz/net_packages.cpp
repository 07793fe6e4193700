// Package messages taken by a host and a joiner that both wait for downloads: each step of the
// input is a byte choosing the receiver, its connection, the message type and a name (one of
// four, one offered, one malformed), then for a chunk a u32 total, a u32 offset and a u16
// length of bytes; for an error a u8 length of reason text. Every few steps both sessions
// pump and flush, and some steps ask for a package again.

#include "engine/base/bytes.h"
#include "engine/base/sha256.h"
#include "engine/net/session.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_access.h"

#include <array>

namespace {

using Access = torv::net::SessionTestAccess;

using kelv::test::loopback;
using torv::net::Session;
using torv::net::Writer;

class Harness : public Session {
public:
    using Session::handle;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double clock = 1000.0;
    Session::set_advertise_lan(false);
    Harness host, joiner;
    for (Harness* s : {&host, &joiner}) s->set_clock([&clock] { return clock; });
    if (!host.host(0, "host", "", 0, nullptr)) return 0;
    host.stop_rx();
    Access::player_id(host.add_conn(loopback(11))) = 1;
    Access::player_id(host.add_conn(loopback(12))) = 2;
    Access::players(host).push_back(torv::net::Player{1, 0.0, "one", "", 0, false, false, {}});
    Access::players(host).push_back(torv::net::Player{2, 0.0, "two", "", 0, false, false, {}});
    if (!joiner.socket().open_for(loopback(1), nullptr)) return 0;
    Access::player_id(joiner.add_conn(loopback(20))) = 0;
    Access::own_id(joiner) = 1;

    const std::vector<std::uint8_t> small{1, 2, 3, 4, 5};
    const std::array<std::string, 4> names{torv::sha256_hex(small), std::string(64, 'a'), std::string(64, 'b'), "..x"};
    host.offer_package(names[0], small);
    joiner.offer_package(names[2], small);
    host.request_package(names[1], 1);
    joiner.request_package(names[1], 0);
    joiner.request_package(names[0], 0);

    std::size_t pos = 0;
    while (pos + 1 <= size) {
        const std::uint8_t pick = data[pos++];
        Harness& to = pick & 1 ? joiner : host;
        const std::string& name = names[(pick >> 1) & 3];
        const int kind = (pick >> 3) & 3;
        Writer w;
        if (kind == 0 || kind == 3) {
            if (pos + 10 > size) break;
            const std::span<const std::uint8_t> bytes(data, size);
            const std::uint32_t total = torv::rd32(bytes, pos), offset = torv::rd32(bytes, pos + 4);
            const std::size_t length = std::min<std::size_t>(data[pos + 8] | data[pos + 9] << 8, size - pos - 10);
            w.u8_(torv::net::msg_package_chunk);
            w.str(name);
            w.u32_(total);
            w.u32_(offset);
            w.data.insert(w.data.end(), data + pos + 10, data + pos + 10 + length);
            pos += 10 + length;
        } else if (kind == 1) {
            if (pos + 1 > size) break;
            const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 1);
            w.u8_(torv::net::msg_package_error);
            w.str(name);
            w.str(std::string(data + pos + 1, data + pos + 1 + length));
            pos += 1 + length;
        } else {
            if (pos + 1 > size) break;
            w.u8_(torv::net::msg_package_request);
            w.str(name);
            w.u8_(data[pos++]);
        }
        if (!to.conns().empty()) to.handle(*to.conns()[((pick >> 5) & 1) % to.conns().size()], w.data, clock);
        if (pick & 0x40) {
            host.poll();
            if (joiner.socket().is_open()) joiner.poll();
            clock += 10.0;
        }
        if (pick & 0x80) {
            to.request_package(name, pick & 1 ? 0 : 1);
            if (auto bytes = to.take_package(name)) to.offer_package(name, std::move(*bytes));
        }
        while (host.next_event()) {
        }
        while (joiner.next_event()) {
        }
    }
    return 0;
}
