/*
 * Turns host texts into address values and moves datagrams through a non-blocking UDP socket. An
 * Address keeps an IPv4 or an IPv6 sockaddr in IPv6-sized storage, and its family field decides
 * how the rest is read. UdpSocket binds in setup, which open and open_for call with the family
 * they need, and fd_ is -1 while nothing is bound. On an IPv6 socket send_to rewrites IPv4 targets
 * into their mapped form, while recv_from reports senders in the form the system gave.
 */
#include "engine/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/select.h>
#include <unistd.h>

namespace torv::net {

namespace {

const sockaddr* as_sockaddr(const Address& a) { return reinterpret_cast<const sockaddr*>(&a.storage); }
// Meaningful only once is_v4 holds: the address bytes sit at a different offset in the IPv6
// layout.
const sockaddr_in& as_v4(const Address& a) { return *reinterpret_cast<const sockaddr_in*>(&a.storage); }

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Matches ::ffff:0:0/96. The IPv4 address is then the last four of the sixteen bytes, which is why
// to_string prints from byte 12.
bool is_mapped_v4(const in6_addr& a) {
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a.s6_addr, prefix, 12) == 0;
}

} // namespace

// Both sockaddr layouts keep the family in the same place, so the IPv6 field answers for either
// one.
bool Address::is_v4() const { return length != 0 && storage.sin6_family == AF_INET; }
bool Address::is_v6() const { return length != 0 && storage.sin6_family == AF_INET6; }

std::uint16_t Address::port() const {
    if (is_v4()) return ntohs(as_v4(*this).sin_port);
    if (is_v6()) return ntohs(storage.sin6_port);
    return 0;
}

Address Address::from_sockaddr(const sockaddr* sa, std::size_t len) {
    Address a;
    // A longer sockaddr would overrun the storage, so it yields the empty address, as do null and
    // any family other than the two IP ones.
    if (!sa || len == 0 || len > sizeof(a.storage)) return a;
    if (sa->sa_family != AF_INET && sa->sa_family != AF_INET6) return a;
    std::memcpy(&a.storage, sa, len);
    a.length = static_cast<std::uint32_t>(len);
    return a;
}

std::string Address::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (is_v4()) {
        inet_ntop(AF_INET, &as_v4(*this).sin_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(port());
    }
    if (is_v6()) {
        if (is_mapped_v4(storage.sin6_addr)) {
            inet_ntop(AF_INET, storage.sin6_addr.s6_addr + 12, text, sizeof(text));
            return std::string(text) + ":" + std::to_string(port());
        }
        inet_ntop(AF_INET6, &storage.sin6_addr, text, sizeof(text));
        return "[" + std::string(text) + "]:" + std::to_string(port());
    }
    return "(none)";
}

bool operator==(const Address& a, const Address& b) {
    // Two empty addresses are equal, and an empty one equals nothing else. The family test that
    // follows lets the last compare read a single layout.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    if (a.is_v4() != b.is_v4() || a.is_v6() != b.is_v6()) return false;
    if (a.port() != b.port()) return false;
    if (a.is_v6()) return std::memcmp(&a.storage.sin6_addr, &b.storage.sin6_addr, 16) == 0;
    return as_v4(a).sin_addr.s_addr == as_v4(b).sin_addr.s_addr;
}

bool resolve(const std::string& text, std::uint16_t port, Address& out, std::string* error) {
    out = Address{};
    std::string host = text;
    std::string service = std::to_string(port);
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            set_error(error, "missing ']' in " + text);
            return false;
        }
        // "[fd00::5]:80" gives host "fd00::5" and service "80"; "[fd00::5]" keeps the port
        // argument.
        host = text.substr(1, close - 1);
        if (text.compare(close, 2, "]:") == 0) service = text.substr(close + 2);
    } else if (const auto colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &results); rc != 0) {
        set_error(error, "cannot resolve " + text + ": " + gai_strerror(rc));
        return false;
    }
    // Starting from the first result leaves a host that has only IPv6 addresses with a usable
    // pick.
    const addrinfo* pick = results;
    for (const addrinfo* r = results; r; r = r->ai_next)
        if (r->ai_family == AF_INET) {
            pick = r;
            break;
        }
    // from_sockaddr copies the bytes, so this has to come before the list is freed.
    if (pick) out = Address::from_sockaddr(pick->ai_addr, pick->ai_addrlen);
    freeaddrinfo(results);
    if (out.empty()) {
        set_error(error, "unsupported address for " + text);
        return false;
    }
    return true;
}

// Closes the old descriptor first and stores the new one in fd_ only after bind has succeeded, so
// a failure leaves the socket closed.
bool UdpSocket::setup(int fam, std::uint16_t port, std::string* error, bool v6_only) {
    close();
    sent_ = 0;
    const int fd = ::socket(fam, SOCK_DGRAM, 0);
    if (fd < 0) {
        set_error(error, "socket() failed");
        return false;
    }
    int bound;
    if (fam == AF_INET6) {
        int only = v6_only ? 1 : 0;
        // Set in both cases because the default is a system setting, and before bind because it
        // decides which families the port is taken for.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_any;
        sa.sin6_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    }
    if (bound != 0) {
        ::close(fd);
        set_error(error, "cannot use UDP port " + std::to_string(port) + " (in use?)");
        return false;
    }
    // recv_from relies on this: on a blocking descriptor its loop would hang once the queue is
    // empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    fd_ = fd;
    return true;
}

// Takes the IPv4 port first, then tries to trade it for one dual-stack socket on the same number.
// With port 0 a number whose IPv6 half is taken is dropped and another is drawn, up to eight
// rounds; the last round settles for IPv4 only.
bool UdpSocket::open(std::uint16_t port, std::string* error) {
    close();
    for (int attempt = 1; attempt <= 8; ++attempt) {
        UdpSocket v4;
        if (!v4.setup(AF_INET, port, error)) return false;
        const std::uint16_t got = v4.local_port();
        // Linux refuses a dual-stack bind beside an IPv4 socket on the same port, so an IPv6-only
        // probe tells whether the IPv6 half is free; then the pair gives way to one dual-stack socket.
        UdpSocket probe;
        if (got != 0 && probe.setup(AF_INET6, got, nullptr, true)) {
            probe.close();
            v4.close();
            if (setup(AF_INET6, got, nullptr)) return true;
            // Another process can take the port between the close and the new bind, so IPv4 is
            // claimed again on the same number. If that fails too, a fixed port has no
            // alternative, while port 0 can draw a new one.
            if (!v4.setup(AF_INET, got, error)) {
                if (port != 0) return false;
                continue;
            }
        }
        if (port != 0 || attempt == 8) {
            // The descriptor changes owner; without the -1, v4's destructor would close it on
            // return.
            fd_ = v4.fd_;
            v4.fd_ = -1;
            return true;
        }
    }
    return false;
}

bool UdpSocket::open_for(const Address& peer, std::string* error) {
    return setup(peer.is_v6() ? AF_INET6 : AF_INET, 0, error);
}

void UdpSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int UdpSocket::family() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof(sa);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return AF_UNSPEC;
    return sa.ss_family;
}

// Asks the system rather than remembering the argument, since a bind to port 0 gets its real
// number from there.
std::uint16_t UdpSocket::local_port() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof(sa);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
    if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
    return 0;
}

bool UdpSocket::send_to(const Address& to, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || to.empty()) return false;
    Address target = to;
    if (to.is_v4() && family() == AF_INET6) {
        sockaddr_in6 mapped{};
        mapped.sin6_family = AF_INET6;
        mapped.sin6_port = as_v4(to).sin_port;
        mapped.sin6_addr.s6_addr[10] = 0xFF;
        mapped.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(mapped.sin6_addr.s6_addr + 12, &as_v4(to).sin_addr, 4);
        target = Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&mapped), sizeof(mapped));
    }
    const ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), 0, as_sockaddr(target), target.length);
    if (sent < 0 || static_cast<std::size_t>(sent) != bytes.size()) return false;
    ++sent_;
    return true;
}

std::size_t UdpSocket::recv_from(Address& from, std::uint8_t* buffer, std::size_t capacity) {
    if (fd_ < 0) return 0;
    // The bound keeps a run of empty datagrams or errors from holding the caller; after 64 of them
    // the answer is 0.
    for (int call = 0; call < 64; ++call) {
        sockaddr_storage sa{};
        socklen_t len = sizeof(sa);
        const ssize_t n = ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n > 0) {
            from = Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&sa), len);
            return static_cast<std::size_t>(n);
        }
        // An empty datagram is consumed and skipped, because returning 0 would tell the caller
        // that nothing is waiting.
        if (n == 0) continue;
        // ECONNREFUSED reports an earlier send that found no listener, not the state of the queue,
        // so reading goes on.
        if (errno == ECONNREFUSED || errno == EINTR) continue;
        return 0;
    }
    return 0;
}

bool UdpSocket::wait_readable(int ms) const {
    // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set.
    if (fd_ < 0 || fd_ >= FD_SETSIZE) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd_, &set);
    timeval tv{};
    // 1250 ms becomes 1 s and 250,000 us; tv_usec has to stay below a million.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return ::select(fd_ + 1, &set, nullptr, nullptr, &tv) > 0;
}

std::vector<std::string> local_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // Interfaces without an address are listed with a null pointer.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof(text));
        const std::string s = text;
        if (s.rfind("127.", 0) == 0 || s.rfind("169.254.", 0) == 0) continue;
        out.push_back(s);
    }
    freeifaddrs(list);
    return out;
}

double now_ms() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1'000'000.0;
}

} // namespace torv::net
