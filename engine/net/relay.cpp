/*
 * Builds and reads the relay server's datagrams, the punch datagram, session codes and endpoint
 * texts. A request starts in rv_begin, gains its token and version in rv_request, then its own
 * fields, and rv_pad fills it up last. An answer passes rv_version and rv_parse, which leave a
 * reader at its first field. No state is kept between calls.
 */
#include "engine/net/relay.h"

#include "engine/base/bytes.h"

#include <arpa/inet.h>

#include <algorithm>

namespace torv::net {

namespace {

constexpr std::string_view kServerMagic = "VX3S";
constexpr std::string_view kPunchMagic = "VX3P";
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Five digits give at most 99999, so the sum cannot overflow before the range check: "65535"
// passes, "65536" is refused after the loop. The port is written only on success.
bool port_text(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

Writer rv_begin(Rv kind, std::uint16_t protocol) {
    Writer w;
    w.room(kRelayRequestSize);
    for (const char c : kServerMagic) w.u8_(static_cast<std::uint8_t>(c));
    w.u16_(protocol);
    w.u8_(static_cast<std::uint8_t>(kind));
    return w;
}

Writer rv_request(Rv kind, std::uint64_t token, const GameVersion& version) {
    Writer w = rv_begin(kind, kRelayProtocol);
    put_u64(w, token);
    w.u16_(version.major);
    w.u16_(version.minor);
    w.u16_(version.patch);
    return w;
}

void rv_pad(Writer& writer, std::size_t n) {
    if (writer.data.size() < n) writer.data.resize(n, 0);
}

void put_game_tag(Writer& writer, const GameTag& tag) {
    writer.str(tag.game);
    writer.u16_(tag.version.major);
    writer.u16_(tag.version.minor);
    writer.u16_(tag.version.patch);
}

void put_endpoints(Writer& writer, const std::vector<std::string>& list, std::size_t max) {
    // The count travels in one byte, so the list is cut to 255 before writing, and count and
    // strings agree.
    const std::size_t n = std::min({list.size(), max, std::size_t{255}});
    writer.u8_(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) writer.str(list[i]);
}

std::vector<std::string> get_endpoints(Reader& reader, std::size_t max) {
    std::vector<std::string> out;
    const unsigned n = reader.u8_();
    // Entries past max are still read, then discarded, so the reader ends behind the whole list:
    // with n = 5 and max = 3, five strings are consumed and at most three kept.
    for (unsigned i = 0; i < n && reader.ok; ++i) {
        std::string text = reader.str();
        if (reader.ok && i < max && !text.empty() && text.size() <= kEndpointTextMax) out.push_back(std::move(text));
    }
    return out;
}

std::uint16_t rv_version(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kRelayHeaderSize || !has_magic(datagram, kServerMagic)) return 0;
    return ByteView(datagram).u16(4);
}

bool rv_parse(std::span<const std::uint8_t> datagram, Rv& kind, Reader& reader) {
    if (rv_version(datagram) != kRelayProtocol) return false;
    kind = static_cast<Rv>(datagram[6]);
    reader = Reader(datagram);
    reader.bytes(kRelayHeaderSize);
    return reader.ok;
}

// FNV-1a steps over the key's eight bytes, lowest first, then the two ids in sorted order: (3, 7)
// and (7, 3) both mix 3 before 7. A result of 0 becomes 1 because the session takes relay key 0 to
// mean a direct connection.
std::uint64_t pair_key(std::uint64_t session_key, std::uint8_t a, std::uint8_t b) {
    std::uint64_t h = kPairKeyBasis;
    const auto mix = [&](std::uint8_t byte) { h = (h ^ byte) * kFnvPrime; };
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(session_key >> (8 * i)));
    mix(std::min(a, b));
    mix(std::max(a, b));
    return h == 0 ? 1 : h;
}

bool valid_code(const std::string& code) {
    return code.size() == kCodeLength &&
           std::all_of(code.begin(), code.end(), [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
}

std::string format_code(const std::string& code) {
    if (!valid_code(code)) return code;
    return code.substr(0, 4) + "-" + code.substr(4);
}

// Runs before valid_code, whose alphabet has no lower case; other characters are kept, so a bad
// code still fails there.
std::string normalize_code(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '-') continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

std::vector<std::uint8_t> write_punch(const PunchRecord& punch) {
    std::vector<std::uint8_t> out(kPunchMagic.begin(), kPunchMagic.end());
    out.reserve(kPunchSize);
    put_u16(out, kOnlineProtocol);
    torv::put_u64(out, punch.key);
    out.push_back(punch.from);
    out.push_back(punch.to);
    out.push_back(punch.heard ? 1 : 0);
    return out;
}

std::optional<PunchRecord> read_punch(std::span<const std::uint8_t> datagram) {
    // The size check covers the fixed offsets up to 16 read below; bytes after a whole punch are
    // ignored.
    if (datagram.size() < kPunchSize || !has_magic(datagram, kPunchMagic)) return std::nullopt;
    const ByteView v(datagram);
    if (v.u16(4) != kOnlineProtocol) return std::nullopt;
    return PunchRecord{v.u64(6), datagram[14], datagram[15], datagram[16] == 1};
}

bool numeric_address(std::string_view text, std::uint16_t default_port, Address& out) {
    std::uint16_t port = default_port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !port_text(rest.substr(1), port))) return false;
        const std::string host(text.substr(1, close - 1));
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.c_str(), &sa.sin6_addr) != 1) return false;
        out = Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
        return true;
    }
    // The first colon ends the host, so an IPv6 text without brackets fails: "::1" leaves ":1" as
    // its port. Without a colon, substr takes the whole text and the default port stays.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && !port_text(text.substr(colon + 1), port)) return false;
    const std::string host(text.substr(0, colon));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) return false;
    out = Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return true;
}

} // namespace torv::net
