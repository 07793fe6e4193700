// Lobby discovery datagrams taken by a host and by a searcher through the receive seam: the
// input is a run of chunks (tests/support/lan_datagrams.h), each handed to one side from one of
// 256 senders after a clock step; the searcher's list and the listing are checked as it goes.

#include "game/net/discovery.h"
#include "tests/support/lan_datagrams.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <span>

namespace {

sockaddr_in sender(std::uint8_t n) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(40000 + n));
    sa.sin_addr.s_addr = htonl(n < 128 ? (0x7F000000u | n) : (0xC6336400u | n)); // 127.0.0.n, 198.51.100.n
    return sa;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    double clock = kelv::test::kLanFuzzStartMs;
    kelv::net::Discovery host, searcher;
    host.set_clock([&clock] { return clock; });
    searcher.set_clock([&clock] { return clock; });
    if (!searcher.search(true)) return 0;
    if (searcher.token() != kelv::test::kLanFuzzToken) std::abort();
    // Announced texts longer than what is sent, so every answer is cut.
    kelv::net::Discovery::Answer answer;
    answer.port = 47700;
    answer.name = std::string(40, 'n');
    answer.description = std::string(100, 'd');
    answer.players = 2;
    answer.capacity = 6;
    answer.open = true;

    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::uint8_t pick = data[pos];
        const std::uint8_t from = data[pos + 1];
        const std::size_t length = data[pos + 2] | data[pos + 3] << 8;
        pos += 4;
        const auto bytes = input.subspan(pos, std::min(length, size - pos));
        pos += bytes.size();
        clock += (pick >> 1) * 50.0;
        if (pick & 1) searcher.take(bytes, sender(from), nullptr);
        else host.take(bytes, sender(from), &answer);
        if (searcher.heard().size() > kelv::net::kFoundLobbiesMax) std::abort();
        const auto listed = searcher.found();
        if (listed.size() > searcher.heard().size()) std::abort();
        for (const auto& f : listed)
            if (clock - f.heard_ms > kelv::net::kFoundLifetimeMs || f.name.empty()) std::abort();
    }
    return 0;
}
