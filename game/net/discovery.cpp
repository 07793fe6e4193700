/*
 * Finds online lobbies on the local network over UDP. A host binds one of a fixed set of ports and
 * answers searches; a searcher sends to all of those ports at intervals and collects the answers
 * that carry its token. One socket serves either role, and opening it for one ends the other.
 * After host or search succeeds, the matching poll must be called regularly, since no thread runs
 * here and both sending and receiving happen inside it.
 */
#include "game/net/discovery.h"

#include "engine/base/saturate.h"
#include "engine/net/message.h"
#include "engine/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace kelv::net {

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'X', '4', 'L'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kSearch = 1;
constexpr std::uint8_t kAnswer = 2;
// Four magic bytes, the version and the kind come before the token, 4 + 1 + 1 = 6. The host
// patches the token at this offset, so it must follow any change to put_header.
constexpr std::size_t kTokenOffset = 6;
// Any time minus this is infinite, so an unused answer slot always counts as old enough.
constexpr double kNever = -std::numeric_limits<double>::infinity();

void put_header(torv::net::Writer& w, std::uint8_t kind, std::uint32_t token) {
    for (std::uint8_t b : kMagic) w.u8_(b);
    w.u8_(kVersion);
    w.u8_(kind);
    w.u32_(token);
}

std::uint8_t one_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Takes the address in host byte order, where the first dotted number is the top byte.
bool is_loopback(std::uint32_t address) { return address >> 24 == 127; }

// Address and port come in host byte order and are swapped here, so callers must not swap them
// first.
sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

std::string dotted(const sockaddr_in& sa) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof(text));
    return text;
}

// The text after the last colon of an address text.
std::string_view port_of(std::string_view address) { return address.substr(address.rfind(':') + 1); }

bool begins_loopback(std::string_view address) { return address.starts_with("127."); }

// 127.0.0.1, then (unless loopback only) the limited broadcast and each broadcast-capable
// interface's broadcast address, each once.
std::vector<std::uint32_t> search_targets(bool loopback_only) {
    std::vector<std::uint32_t> out = {INADDR_LOOPBACK};
    if (loopback_only) return out;
    out.push_back(INADDR_BROADCAST);
    ifaddrs* list = nullptr;
    // If the interfaces cannot be listed, the search still goes to loopback and the limited
    // broadcast.
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST)) continue;
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        // Sets all host bits: with a mask ending in 0, a last byte of 20 becomes 255. The find
        // below keeps two interfaces on one network from doubling the search.
        const std::uint32_t broadcast = address | ~mask;
        if (std::find(out.begin(), out.end(), broadcast) == out.end()) out.push_back(broadcast);
    }
    freeifaddrs(list);
    return out;
}

} // namespace

std::vector<std::uint8_t> discovery_search(std::uint32_t token) {
    torv::net::Writer w;
    put_header(w, kSearch, token);
    // The move is explicit because returning a member of a local would otherwise copy it.
    return std::move(w.data);
}

std::vector<std::uint8_t> discovery_answer(std::uint32_t token, const Discovery::Answer& answer) {
    torv::net::Writer w;
    put_header(w, kAnswer, token);
    w.u16_(answer.port);
    // Field order from here on must match the reads in handle. Both texts are cut by bytes to
    // their maximum, and player counts above 255 are sent as 255.
    w.str(std::string_view(answer.name).substr(0, kDiscoveryNameMax));
    w.str(std::string_view(answer.description).substr(0, kDiscoveryDescriptionMax));
    w.u8_(one_byte(answer.players));
    w.u8_(one_byte(answer.capacity));
    w.u8_(answer.open ? 1 : 0);
    return std::move(w.data);
}

Discovery::Discovery() : clock_(torv::net::now_ms) {}

Discovery::~Discovery() { close(); }

// An empty function restores the default clock, so clock_ can be called without a test.
void Discovery::set_clock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(torv::net::now_ms); }

// May be called repeatedly; the lobbies already found stay readable through found.
void Discovery::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    hosting_ = false;
}

bool Discovery::open_socket(bool loopback, std::uint16_t port) {
    // The old socket goes first, so a failure below leaves none open and both polls do nothing.
    close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    const int on = 1;
    const int flags = fcntl(fd, F_GETFL, 0);
    const sockaddr_in at = ipv4(loopback ? INADDR_LOOPBACK : INADDR_ANY, port);
    // Non-blocking mode lets receive drain the queue and return instead of stalling the caller;
    // without SO_BROADCAST the system refuses sends to broadcast addresses.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool Discovery::host(bool loopback) {
    // Takes the first port that binds, so several hosts on one machine can each hold their own;
    // searchers try every port in the list.
    for (std::uint16_t port : kDiscoveryPorts) {
        if (open_socket(loopback, port)) {
            hosting_ = true;
            senders_.clear();
            subnets_known_ = false;
            return true;
        }
    }
    return false;
}

bool Discovery::search(bool loopback) {
    // Port 0 lets the system choose a free port; hosts reply to the address and port the search
    // came from.
    if (!open_socket(loopback, 0)) return false;
    hosting_ = false;
    loopback_only_ = loopback;
    // The clock's milliseconds become microseconds and the low 32 bits are kept, with the lowest
    // bit set so the token is never 0: 5000 ms gives 5,000,001.
    token_ = static_cast<std::uint32_t>(torv::saturate_cast<std::uint64_t>(clock_() * 1000.0)) | 1u;
    // A time far in the past makes the first poll send without waiting out an interval.
    last_search_ms_ = -1'000'000'000.0;
    found_.clear();
    return true;
}

void Discovery::poll(const Answer& answer) {
    if (fd_ < 0 || !hosting_) return;
    receive(&answer);
}

void Discovery::poll() {
    if (fd_ < 0 || hosting_) return;
    const double now = clock_();
    if (now - last_search_ms_ >= kSearchIntervalMs) {
        // Noted before sending, so failed sends also wait for the next interval.
        last_search_ms_ = now;
        const auto search = discovery_search(token_);
        for (std::uint32_t target : search_targets(loopback_only_)) {
            for (std::uint16_t port : kDiscoveryPorts) {
                const sockaddr_in to = ipv4(target, port);
                (void)::sendto(fd_, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            }
        }
    }
    receive(nullptr);
}

void Discovery::receive(const Answer* answer) {
    // The cached reply is recognised by the answer's address alone. Clearing it on each poll picks
    // up changes the caller made in the same object, such as a new player count.
    reply_for_ = nullptr;
    std::uint8_t buffer[kDiscoveryDatagramMax];
    // The cap keeps a flood of datagrams from holding the caller; what is left waits for the next
    // poll.
    for (int k = 0; k < kDiscoveryPollMax; ++k) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            // These errors do not mean the queue is empty, so reading goes on, at the cost of one
            // round. Any other error, including an empty queue, ends the poll.
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            return;
        }
        if (from.sin_family != AF_INET) continue;
        handle(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), from, answer);
    }
}

// Handles a datagram supplied by the caller as if it had been received. With no socket open, a
// host's reply is built but not sent, and the result is still true.
bool Discovery::take(std::span<const std::uint8_t> datagram, const sockaddr_in& from, const Answer* answer) {
    reply_for_ = nullptr;
    return handle(datagram, from, answer);
}

bool Discovery::handle(std::span<const std::uint8_t> datagram, const sockaddr_in& from, const Answer* answer) {
    torv::net::Reader r(datagram.first(std::min(datagram.size(), kDiscoveryDatagramMax)));
    const auto magic = r.bytes(4);
    const std::uint8_t version = r.u8_();
    const std::uint8_t kind = r.u8_();
    const std::uint32_t token = r.u32_();
    // The reader's state is tested first, so a datagram too short for the header is dropped before
    // its bytes are compared.
    if (!r.ok || !std::equal(magic.begin(), magic.end(), kMagic) || version != kVersion) return false;

    if (answer) {
        // The kind is tested first, so only real searches use up a sender's answer allowance.
        if (kind != kSearch || !may_answer(ntohl(from.sin_addr.s_addr), clock_())) return false;
        // Built once a poll; only the token differs between searches.
        if (reply_for_ != answer) {
            reply_ = discovery_answer(0, *answer);
            reply_for_ = answer;
        }
        // Writes the token lowest byte first, as the header does: 0x11223344 is stored as 44 33 22
        // 11.
        for (std::size_t b = 0; b < 4; ++b) reply_[kTokenOffset + b] = static_cast<std::uint8_t>(token >> (8 * b));
        if (fd_ >= 0) (void)::sendto(fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
        return true;
    }

    // The token ties an answer to the current search; late answers to an earlier one are dropped.
    if (kind != kAnswer || token != token_) return false;
    FoundLobby lobby;
    const std::uint16_t port = r.u16_();
    lobby.name = r.str();
    lobby.description = r.str();
    lobby.players = r.u8_();
    lobby.capacity = r.u8_();
    lobby.open = r.u8_() != 0;
    if (!r.ok || lobby.name.empty()) return false;
    // The host comes from the datagram's sender but the port from its body, because the lobby's
    // port is not the discovery port that replied.
    lobby.address = dotted(from) + ":" + std::to_string(port);
    lobby.heard_ms = clock_();
    // A repeated answer replaces its entry in place, which renews its age and keeps its position.
    // When the table is full, known lobbies are still refreshed but new ones are refused.
    const auto known = std::find_if(found_.begin(), found_.end(), [&](const FoundLobby& f) { return f.address == lobby.address; });
    if (known != found_.end()) *known = std::move(lobby);
    else if (found_.size() < kFoundLobbiesMax) found_.push_back(std::move(lobby));
    else return false;
    return true;
}

std::vector<FoundLobby> Discovery::found() const {
    const double now = clock_();
    // Ages, loopback flags and ports once an entry; the echo test then compares ports first.
    struct Seen {
        bool fresh;
        bool loopback;
        // Views into the strings of found_, valid because nothing here changes that list.
        std::string_view port;
    };
    std::array<Seen, kFoundLobbiesMax> seen{};
    const std::size_t count = std::min(found_.size(), kFoundLobbiesMax);
    for (std::size_t k = 0; k < count; ++k)
        seen[k] = {now - found_[k].heard_ms <= kFoundLifetimeMs, begins_loopback(found_[k].address), port_of(found_[k].address)};
    std::vector<FoundLobby> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (!seen[k].fresh) continue;
        bool echo = false;
        // A lobby on this machine can be heard through both loopback and the network. The loopback
        // entry is hidden when a fresh network entry has the same port and name; if only loopback
        // heard it, it stays.
        for (std::size_t j = 0; seen[k].loopback && !echo && j < count; ++j)
            echo = seen[j].fresh && !seen[j].loopback && seen[j].port == seen[k].port && found_[j].name == found_[k].name;
        if (!echo) out.push_back(found_[k]);
    }
    return out;
}

void Discovery::refresh_subnets(double now) {
    // The list is reused for a second. The last test covers a clock that went back: at 4000 after
    // a refresh at 5000 the difference is -1000, which would otherwise pass as recent.
    if (subnets_known_ && now - subnets_at_ < 1000.0 && now >= subnets_at_) return;
    subnets_known_ = true;
    subnets_at_ = now;
    subnets_.clear();
    ifaddrs* list = nullptr;
    // On failure the list stays empty for up to a second, and only loopback senders are answered
    // meanwhile.
    if (getifaddrs(&list) != 0) return;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_UP) || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        // Stored already masked, so may_answer needs only to mask the sender and compare.
        subnets_.push_back({address & mask, mask});
    }
    freeifaddrs(list);
}

bool Discovery::may_answer(std::uint32_t sender, double now) {
    // The network test comes before the table, so senders from outside the local subnets never
    // occupy an entry.
    if (!is_loopback(sender)) {
        refresh_subnets(now);
        const bool inside = std::any_of(subnets_.begin(), subnets_.end(), [sender](const Subnet& s) { return (sender & s.mask) == s.address; });
        if (!inside) return false;
    }
    // A sender's entry keeps its last four answer times; a fifth answer waits until the oldest
    // is a second old. A full table gives way only to a sender answered more than a second ago.
    auto entry = std::find_if(senders_.begin(), senders_.end(), [sender](const Sender& s) { return s.address == sender; });
    if (entry == senders_.end()) {
        if (senders_.size() < kAnswerSendersMax) {
            senders_.push_back(Sender{});
            // Taken again because push_back may move the vector's storage and invalidate the
            // iterator.
            entry = senders_.end() - 1;
        } else {
            entry = std::find_if(senders_.begin(), senders_.end(), [now](const Sender& s) {
                return std::all_of(s.answered.begin(), s.answered.end(), [now](double t) { return now - t >= 1000.0; });
            });
            if (entry == senders_.end()) return false;
        }
        *entry = Sender{};
        entry->address = sender;
        entry->answered.fill(kNever);
    }
    // The four times are written in a ring, so the next slot to write is also the oldest. After
    // answers at 0, 100, 200 and 300 ms, a search at 900 is refused and one at 1000 is answered,
    // overwriting the 0. A refusal changes nothing, so asking often does not lengthen the wait.
    double& oldest = entry->answered[entry->next];
    if (now - oldest < 1000.0) return false;
    oldest = now;
    entry->next = (entry->next + 1) % entry->answered.size();
    return true;
}

} // namespace kelv::net
