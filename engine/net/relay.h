#pragma once

// The relay server's datagrams ("VX3S", relay protocol 3), the punch datagram ("VX3P") and
// the session codes. Requests: magic, u16 protocol, u8 kind, u64 token, u16 major, minor and
// patch, the kind's fields, the game tag when there is one, zero bytes up to 64 in all.
// Answers: the kind's fields straight after the 7-byte header. Endpoint lists: u8 count, then
// that many strings; a reader keeps those below its maximum index that are 1 to 63 bytes long.
// Punch: magic, u16 session protocol 6, u64 key, u8 sender id, u8 addressee id, u8 heard.
//
// Parsers never throw: they answer false, nothing or an empty list. Pure functions; any thread.

#include "engine/net/game_version.h"
#include "engine/net/message.h"
#include "engine/net/socket.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::net {

inline constexpr std::uint16_t kRelayProtocol = 3;
inline constexpr std::uint16_t kRelayPort = 47631;
inline constexpr std::size_t kRelayHeaderSize = 7;
inline constexpr std::size_t kRelayRequestSize = 64;
inline constexpr std::size_t kEndpointTextMax = 63;
// The offset basis of the pair key's hash, shared with the relay server.
inline constexpr std::uint64_t kPairKeyBasis = 0x6b656c7652656c79ULL;
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeLength = 8;
inline constexpr std::size_t kPunchSize = 17;

enum class Rv : std::uint8_t {
    Register = 1, Registered = 2, Keepalive = 3, JoinByCode = 4, JoinAnswer = 5, JoinNotice = 6, LinkRequest = 7,
    LinkReady = 8, Close = 9, ServerError = 10, Ack = 11, ReserveSlots = 12, Slots = 13, ReleaseSlots = 14,
    VersionQuery = 15, VersionAnswer = 16,
};

Writer rv_begin(Rv kind, std::uint16_t protocol);
Writer rv_request(Rv kind, std::uint64_t token, const GameVersion& version);
// Zero bytes until the writer holds n bytes.
void rv_pad(Writer& writer, std::size_t n);
void put_game_tag(Writer& writer, const GameTag& tag);
void put_endpoints(Writer& writer, const std::vector<std::string>& list, std::size_t max);
std::vector<std::string> get_endpoints(Reader& reader, std::size_t max);
// The protocol number of a "VX3S" datagram of at least 7 bytes, else 0.
std::uint16_t rv_version(std::span<const std::uint8_t> datagram);
// True for a "VX3S" datagram of protocol 3: `kind` set and `reader` placed after the header.
bool rv_parse(std::span<const std::uint8_t> datagram, Rv& kind, Reader& reader);
// The link key of two joiners: symmetric in a and b, never 0.
std::uint64_t pair_key(std::uint64_t session_key, std::uint8_t a, std::uint8_t b);

bool valid_code(const std::string& code);
// "AB2C-D3EF" for a valid code; any other text unchanged.
std::string format_code(const std::string& code);
// Spaces and '-' removed, a to z made upper case.
std::string normalize_code(const std::string& text);

struct PunchRecord {
    std::uint64_t key = 0;
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    bool heard = false;
};
std::vector<std::uint8_t> write_punch(const PunchRecord& punch);
// Nothing unless the datagram holds a whole punch of session protocol 6.
std::optional<PunchRecord> read_punch(std::span<const std::uint8_t> datagram);

// An endpoint text as an address without any name lookup: "a.b.c.d", "a.b.c.d:port",
// "[v6]:port" (the default port when none is written); false for anything else.
bool numeric_address(std::string_view text, std::uint16_t default_port, Address& out);

} // namespace torv::net
