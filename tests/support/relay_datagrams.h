/*
 * Assembles relay, punch and version datagrams and packs them into named seed inputs for fuzzing.
 * relay_answer writes the common header, append_text the length-prefixed strings, and the seed
 * functions combine them into sequences. In the relay seeds, chunk order is part of the input,
 * since each datagram meets the state left by the ones before it. The version seeds hold one
 * datagram each, behind a flags byte.
 */
#pragma once

// Relay answers ("VX3S") and punches ("VX3P") built byte by byte apart from the session's own
// code, as inputs of the net_relay fuzz harness: chunks of (pick byte, u16 length, datagram).
// Pick: bit 0 the joiner, bits 1-2 the sender (relay server, listed player, stranger, host),
// bit 3 a tick afterwards, bits 4-7 the clock's step. Header-only.

#include "tests/support/net_datagrams.h"

#include <string>

namespace kelv::test {

// The fields follow a 7-byte header: four tag bytes, the 16-bit protocol and the kind. The
// protocol is a parameter so that seeds can also carry a number other than the usual 3.
inline std::vector<std::uint8_t> relay_answer(std::uint8_t kind, const std::vector<std::uint8_t>& fields, std::uint16_t protocol = 3) {
    std::vector<std::uint8_t> out = {'V', 'X', '3', 'S'};
    torv::put_u16(out, protocol);
    out.push_back(kind);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

// The length takes one byte, so a text may have at most 255 bytes. An empty text still adds its
// zero length byte.
inline void append_text(std::vector<std::uint8_t>& out, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The result is always 17 bytes: tag 4, the two bytes 6 and 0, key 8, then from, to and heard.
inline std::vector<std::uint8_t> punch_datagram(std::uint64_t key, std::uint8_t from, std::uint8_t to, std::uint8_t heard) {
    std::vector<std::uint8_t> out = {'V', 'X', '3', 'P', 6, 0};
    torv::put_u64(out, key);
    out.insert(out.end(), {from, to, heard});
    return out;
}

// The keys the harness's sessions hold.
inline constexpr std::uint64_t kFuzzSessionKey = 0x1111222233334444ULL;
inline constexpr std::uint64_t kFuzzJoinToken = 0x5555666677778888ULL;

inline std::vector<NamedInput> net_relay_seed_inputs() {
    std::vector<std::uint8_t> token, key;
    torv::put_u64(token, kFuzzJoinToken);
    torv::put_u64(key, kFuzzSessionKey);
    std::vector<std::uint8_t> registered, notice, answer, error6, slots, ack, ready;
    append_text(registered, "AB2CD3EF");
    append_text(registered, "10.0.0.1:47630");
    // The notice, answer and ready fields each begin with the join token, so they start as copies
    // of it.
    notice = token;
    notice.push_back(2);
    append_text(notice, "127.0.0.1:7");
    append_text(notice, "10.1.1.1:5");
    answer = token;
    append_text(answer, "");
    answer.push_back(1);
    append_text(answer, "127.0.0.1:10");
    error6 = {6};
    append_text(error6, "update");
    torv::put_u16(error6, 2), torv::put_u16(error6, 0), torv::put_u16(error6, 0);
    append_text(error6, "link");
    slots = {3, 0, 1, 0, 0xFF, 0xFF};
    append_text(slots, "refused");
    ack = {7};
    torv::put_u64(ack, 99);
    ready = token;
    const auto chunks = [](std::initializer_list<std::pair<std::uint8_t, std::vector<std::uint8_t>>> list) {
        std::vector<std::uint8_t> bytes;
        for (const auto& [pick, d] : list) append_chunk(bytes, pick, d);
        return bytes;
    };
    std::vector<NamedInput> out;
    // Pick 0x18 means not the joiner, sent by the relay server, with a tick afterwards and a clock
    // step of 1; 0x10 is the same without the tick.
    out.push_back({"host_answers.bin", chunks({{0x18, relay_answer(2, registered)}, {0x18, relay_answer(6, notice)},
                                               {0x10, relay_answer(8, ready)}, {0x10, relay_answer(11, ack)},
                                               {0x18, relay_answer(13, slots)}, {0x10, relay_answer(10, error6)}})});
    // Bit 0 now selects the joiner. The last answer repeats the registered fields under protocol
    // 4.
    out.push_back({"joiner_answers.bin", chunks({{0x19, relay_answer(5, answer)}, {0x19, relay_answer(10, {2, 3, 'b', 'a', 'd'})},
                                                 {0x19, relay_answer(2, registered, 4)}})});
    // The picks vary the sender: 0x13 and 0x1B are the listed player, 0x15 a stranger and 0x17 the
    // host, all towards the joiner. 0x12 is the listed player again, but not towards the joiner.
    out.push_back({"punches.bin", chunks({{0x13, punch_datagram(kFuzzSessionKey, 1, 2, 0)}, {0x1B, punch_datagram(kFuzzSessionKey, 1, 2, 1)},
                                          {0x15, punch_datagram(kFuzzSessionKey, 1, 2, 1)}, {0x17, punch_datagram(kFuzzJoinToken, 0, 255, 1)},
                                          {0x12, punch_datagram(kFuzzJoinToken, 255, 0, 0)}})});
    // The second datagram carries key 42, which is neither of the two fuzz keys.
    out.push_back({"relayed.bin", chunks({{0x10, relayed_datagram(kFuzzJoinToken, peer_datagram({6, 0, {{0, {1, 6, 0}}}, {}}))},
                                          {0x11, relayed_datagram(42, peer_datagram({6, 0, {}, {}}))}})});
    return out;
}

// Version answers (kind 16) as inputs of the version_answer harness: one flags byte (bit 0:
// the "kelv" tag was sent), then the datagram.
inline std::vector<std::uint8_t> version_answer_datagram(const std::vector<std::uint16_t>& numbers, const std::string& link,
                                                         const std::string* game, std::uint16_t protocol = 3) {
    std::vector<std::uint8_t> fields;
    for (const std::uint16_t n : numbers) torv::put_u16(fields, n);
    append_text(fields, link);
    // A null game leaves the field out altogether, while an empty string would still write a zero
    // length byte.
    if (game) append_text(fields, *game);
    return relay_answer(16, fields, protocol);
}

inline std::vector<NamedInput> version_answer_seed_inputs() {
    const std::string kelv = "kelv", other = "other";
    const auto with = [](std::uint8_t flags, std::vector<std::uint8_t> datagram) {
        // The flags byte goes in front of the finished datagram and is for the harness, not part
        // of the answer.
        datagram.insert(datagram.begin(), flags);
        return datagram;
    };
    std::vector<NamedInput> out;
    out.push_back({"tagged.bin", with(1, version_answer_datagram({0, 2, 0, 0, 1, 0}, "https://srv/download/v0.2.0/{asset}", &kelv))});
    out.push_back({"untagged.bin", with(0, version_answer_datagram({65535, 65535, 65535, 1, 2, 3}, "https://srv/x", nullptr))});
    out.push_back({"other_game.bin", with(1, version_answer_datagram({0, 2, 0, 0, 0, 0}, "", &other))});
    out.push_back({"no_game.bin", with(1, version_answer_datagram({0, 2, 0, 0, 0, 0}, "ftp://srv/x", nullptr))});
    out.push_back({"newer.bin", with(0, version_answer_datagram({0, 2, 0, 0, 0, 0}, "", nullptr, 4))});
    // Two numbers instead of the six in the other seeds, so the link's length byte comes where the
    // third number would start.
    out.push_back({"cut.bin", with(1, version_answer_datagram({0, 2}, "", nullptr))});
    return out;
}

} // namespace kelv::test
