#pragma once

// Builds and takes apart the session's peer datagrams ("VX3N", "VX3R") byte by byte, apart
// from the session's own code, for the transport tests and the fuzz seeds. Header-only.

#include "engine/base/bytes.h"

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

inline std::vector<std::uint8_t> peer_datagram(const PeerDatagram& d) {
    std::vector<std::uint8_t> out = {'V', 'X', '3', 'N'};
    torv::put_u16(out, d.protocol);
    torv::put_u16(out, d.ack);
    out.push_back(static_cast<std::uint8_t>(d.reliable.size()));
    for (const auto& m : d.reliable) {
        torv::put_u16(out, m.seq);
        torv::put_u16(out, static_cast<std::uint16_t>(m.bytes.size()));
        out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    }
    out.push_back(static_cast<std::uint8_t>(d.unreliable.size()));
    for (const auto& m : d.unreliable) {
        torv::put_u16(out, static_cast<std::uint16_t>(m.size()));
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

inline std::vector<std::uint8_t> relayed_datagram(std::uint64_t key, const std::vector<std::uint8_t>& peer) {
    std::vector<std::uint8_t> out = {'V', 'X', '3', 'R'};
    torv::put_u64(out, key);
    out.insert(out.end(), peer.begin(), peer.end());
    return out;
}

// A message of `size` bytes whose first bytes hold `tag` (little-endian) and the rest a pattern.
inline std::vector<std::uint8_t> tagged_message(std::uint32_t tag, std::size_t size) {
    std::vector<std::uint8_t> m;
    torv::put_u32(m, tag);
    while (m.size() < size) m.push_back(static_cast<std::uint8_t>(m.size() * 7 + tag));
    m.resize(size);
    return m;
}

// The parts of a whole, well-formed "VX3N" datagram (nothing left over); nullopt otherwise.
inline std::optional<PeerDatagram> parse_peer_datagram(std::span<const std::uint8_t> b) {
    if (b.size() < 9 || std::string_view(reinterpret_cast<const char*>(b.data()), 4) != "VX3N") return std::nullopt;
    torv::ByteCursor c(b, 4);
    PeerDatagram d;
    d.protocol = c.u16();
    d.ack = c.u16();
    const std::uint32_t r = c.u8();
    for (std::uint32_t i = 0; i < r; ++i) {
        if (c.remaining() < 4) return std::nullopt;
        PeerMessage m;
        m.seq = c.u16();
        const std::uint32_t len = c.u16();
        if (c.remaining() < len) return std::nullopt;
        const auto bytes = c.bytes(len);
        m.bytes.assign(bytes.begin(), bytes.end());
        d.reliable.push_back(std::move(m));
    }
    if (c.remaining() < 1) return std::nullopt;
    const std::uint32_t u = c.u8();
    for (std::uint32_t i = 0; i < u; ++i) {
        if (c.remaining() < 2) return std::nullopt;
        const std::uint32_t len = c.u16();
        if (c.remaining() < len) return std::nullopt;
        const auto bytes = c.bytes(len);
        d.unreliable.emplace_back(bytes.begin(), bytes.end());
    }
    if (c.remaining() != 0) return std::nullopt;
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
    torv::put_u16(out, static_cast<std::uint16_t>(datagram.size()));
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
