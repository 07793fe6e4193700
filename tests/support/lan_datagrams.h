#pragma once

// Builds the "VX4L" lobby discovery datagrams byte by byte, apart from the discovery's own
// code, for its tests and the fuzz seeds; and the lan_discovery harness's chunked input.
// Header-only.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

inline std::vector<std::uint8_t> lan_header(std::uint8_t version, std::uint8_t kind, std::uint32_t token) {
    return {'V', 'X', '4', 'L', version, kind, static_cast<std::uint8_t>(token), static_cast<std::uint8_t>(token >> 8),
            static_cast<std::uint8_t>(token >> 16), static_cast<std::uint8_t>(token >> 24)};
}

inline std::vector<std::uint8_t> lan_search(std::uint32_t token) { return lan_header(1, 1, token); }

struct LanAnswer {
    std::uint32_t token = 0;
    std::uint16_t port = 47700;
    std::string name = "Lobby";
    std::string description = "desc";
    std::uint8_t players = 2;
    std::uint8_t capacity = 6;
    std::uint8_t open = 1;
    std::uint8_t version = 1;
};

// The texts go out whole, whatever their length (at most 255): a sender of the test's own.
inline std::vector<std::uint8_t> lan_answer(const LanAnswer& a) {
    auto d = lan_header(a.version, 2, a.token);
    d.push_back(static_cast<std::uint8_t>(a.port));
    d.push_back(static_cast<std::uint8_t>(a.port >> 8));
    d.push_back(static_cast<std::uint8_t>(a.name.size()));
    d.insert(d.end(), a.name.begin(), a.name.end());
    d.push_back(static_cast<std::uint8_t>(a.description.size()));
    d.insert(d.end(), a.description.begin(), a.description.end());
    d.push_back(a.players);
    d.push_back(a.capacity);
    d.push_back(a.open);
    return d;
}

// The lan_discovery harness: its searcher starts at 1,000 ms on the harness's clock, so its
// token is 1,000,001. Input: chunks of u8 pick (bit 0: the searcher takes the datagram, else the
// host; bits 1-7: steps of 50 ms on the clock before it), u8 sender (below 128: 127.0.0.<n>, else
// 198.51.100.<n>), u16 length and the bytes.
inline constexpr double kLanFuzzStartMs = 1000.0;
inline constexpr std::uint32_t kLanFuzzToken = 1'000'001;

inline void append_lan_chunk(std::vector<std::uint8_t>& out, std::uint8_t pick, std::uint8_t sender, const std::vector<std::uint8_t>& d) {
    out.push_back(pick);
    out.push_back(sender);
    out.push_back(static_cast<std::uint8_t>(d.size()));
    out.push_back(static_cast<std::uint8_t>(d.size() >> 8));
    out.insert(out.end(), d.begin(), d.end());
}

struct LanSeed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<LanSeed> lan_discovery_seed_inputs() {
    std::vector<LanSeed> out;
    const auto answer = lan_answer({kLanFuzzToken});
    {
        std::vector<std::uint8_t> b;
        append_lan_chunk(b, 0, 1, lan_search(77));
        append_lan_chunk(b, 0, 1, lan_search(78));
        append_lan_chunk(b, 0, 200, lan_search(79));
        append_lan_chunk(b, 0x40, 1, lan_search(80));
        out.push_back({"host_searches.bin", b});
    }
    {
        std::vector<std::uint8_t> b;
        append_lan_chunk(b, 1, 1, answer);
        append_lan_chunk(b, 1, 130, answer);
        append_lan_chunk(b, 0x51, 130, lan_answer({kLanFuzzToken, 47701, "Renamed", "", 6, 6, 0}));
        append_lan_chunk(b, 1, 2, lan_answer({kLanFuzzToken + 2}));
        append_lan_chunk(b, 1, 3, lan_answer({kLanFuzzToken, 47700, std::string(255, 'n'), std::string(255, 'd')}));
        out.push_back({"searcher_answers.bin", b});
    }
    {
        std::vector<std::uint8_t> b;
        for (int k = 0; k < 40; ++k) append_lan_chunk(b, 1, static_cast<std::uint8_t>(140 + k), answer);
        for (int k = 0; k < 70; ++k) append_lan_chunk(b, 0, static_cast<std::uint8_t>(1 + k), lan_search(5));
        out.push_back({"many_senders.bin", b});
    }
    {
        std::vector<std::uint8_t> b;
        append_lan_chunk(b, 1, 1, {'V', 'X', '4'});
        append_lan_chunk(b, 0, 1, {'V', 'X', '4', 'N', 1, 1, 0, 0, 0, 0});
        append_lan_chunk(b, 1, 1, std::vector<std::uint8_t>(answer.begin(), answer.begin() + 14));
        append_lan_chunk(b, 1, 1, std::vector<std::uint8_t>(600, 'V'));
        out.push_back({"junk.bin", b});
    }
    return out;
}

} // namespace kelv::test
