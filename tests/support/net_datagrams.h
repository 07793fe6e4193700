#pragma once

// Builds and takes apart the session's peer datagrams ("VX3N", "VX3R") byte by byte, apart
// from the session's own code, for the transport tests and the fuzz seeds. Header-only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelv::test {

struct PeerMessage {
    std::uint16_t seq = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const PeerMessage&) const = default;
};

struct PeerDatagram {
    std::uint16_t protocol = 6;
    std::uint16_t ack = 0;
    std::vector<PeerMessage> reliable;
    std::vector<std::vector<std::uint8_t>> unreliable;
};

inline void append_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> peer_datagram(const PeerDatagram& d) {
    std::vector<std::uint8_t> out = {'V', 'X', '3', 'N'};
    append_le(out, d.protocol, 2);
    append_le(out, d.ack, 2);
    out.push_back(static_cast<std::uint8_t>(d.reliable.size()));
    for (const auto& m : d.reliable) {
        append_le(out, m.seq, 2);
        append_le(out, m.bytes.size(), 2);
        out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    }
    out.push_back(static_cast<std::uint8_t>(d.unreliable.size()));
    for (const auto& m : d.unreliable) {
        append_le(out, m.size(), 2);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

inline std::vector<std::uint8_t> relayed_datagram(std::uint64_t key, const std::vector<std::uint8_t>& peer) {
    std::vector<std::uint8_t> out = {'V', 'X', '3', 'R'};
    append_le(out, key, 8);
    out.insert(out.end(), peer.begin(), peer.end());
    return out;
}

// A message of `size` bytes whose first bytes hold `tag` (little-endian) and the rest a pattern.
inline std::vector<std::uint8_t> tagged_message(std::uint32_t tag, std::size_t size) {
    std::vector<std::uint8_t> m;
    append_le(m, tag, 4);
    while (m.size() < size) m.push_back(static_cast<std::uint8_t>(m.size() * 7 + tag));
    m.resize(size);
    return m;
}

// The parts of a whole, well-formed "VX3N" datagram (nothing left over); nullopt otherwise.
inline std::optional<PeerDatagram> parse_peer_datagram(std::span<const std::uint8_t> b) {
    std::size_t pos = 0;
    auto need = [&](std::size_t n) { return pos + n <= b.size(); };
    auto num = [&](int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(b[pos + i]) << (8 * i);
        pos += static_cast<std::size_t>(n);
        return v;
    };
    if (!need(9) || std::string_view(reinterpret_cast<const char*>(b.data()), 4) != "VX3N") return std::nullopt;
    pos = 4;
    PeerDatagram d;
    d.protocol = static_cast<std::uint16_t>(num(2));
    d.ack = static_cast<std::uint16_t>(num(2));
    const std::uint32_t r = num(1);
    for (std::uint32_t i = 0; i < r; ++i) {
        if (!need(4)) return std::nullopt;
        PeerMessage m;
        m.seq = static_cast<std::uint16_t>(num(2));
        const std::uint32_t len = num(2);
        if (!need(len)) return std::nullopt;
        m.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
        d.reliable.push_back(std::move(m));
    }
    if (!need(1)) return std::nullopt;
    const std::uint32_t u = num(1);
    for (std::uint32_t i = 0; i < u; ++i) {
        if (!need(2)) return std::nullopt;
        const std::uint32_t len = num(2);
        if (!need(len)) return std::nullopt;
        d.unreliable.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    }
    if (pos != b.size()) return std::nullopt;
    return d;
}

// Inputs of the net_datagram fuzz harness: chunks of (receiver and sender byte, u16 length,
// datagram), built from the datagrams above.
struct NamedInput {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

inline void append_chunk(std::vector<std::uint8_t>& out, std::uint8_t pick, const std::vector<std::uint8_t>& datagram) {
    out.push_back(pick);
    append_le(out, datagram.size(), 2);
    out.insert(out.end(), datagram.begin(), datagram.end());
}

inline std::vector<NamedInput> net_datagram_seed_inputs() {
    const std::vector<std::uint8_t> a = {0xEE, 1, 2}, b = {0x10, 9}, drop = {0xDD};
    const auto in_order = peer_datagram({6, 0, {{0, a}, {1, b}}, {b}});
    const auto early = peer_datagram({6, 1, {{2, b}, {1, a}}, {}});
    std::vector<NamedInput> out;
    auto chunks = [](std::initializer_list<std::pair<std::uint8_t, std::vector<std::uint8_t>>> list) {
        std::vector<std::uint8_t> bytes;
        for (const auto& [pick, d] : list) append_chunk(bytes, pick, d);
        return bytes;
    };
    // pick: bit 0 joiner, bits 1-2 the sender (client, host, server, alternate), bit 3 also
    // process on the first connection, bits 4-7 the time step.
    out.push_back({"host_in_order.bin", chunks({{0x10, in_order}, {0x10, early}, {0xF0, peer_datagram({6, 2, {}, {}})}})});
    out.push_back({"joiner_from_host.bin", chunks({{0x13, in_order}, {0x13, early}, {0x1B, in_order}})});
    out.push_back({"joiner_peer_alternate.bin", chunks({{0x17, early}, {0x11, in_order}})});
    out.push_back({"relayed.bin", chunks({{0x14, relayed_datagram(0x0102030405060708ull, in_order)},
                                          {0x14, relayed_datagram(77, in_order)},
                                          {0x14, peer_datagram({6, 0, {{0, a}}, {}})}})});
    out.push_back({"drops_itself.bin", chunks({{0x10, peer_datagram({6, 0, {{0, drop}, {1, a}}, {a}})}, {0x10, in_order}})});
    out.push_back({"punch_and_junk.bin", chunks({{0x10, {'V', 'X', '3', 'P', 1}}, {0x10, {'V', 'X'}}, {0x12, {'V', 'X', '3', 'Q', 0, 0}}})});
    out.push_back({"big.bin", chunks({{0x10, peer_datagram({6, 0, {{0, std::vector<std::uint8_t>(1100, 0xEE)}}, {std::vector<std::uint8_t>(900, 3)}})}})});
    return out;
}

} // namespace kelv::test
