#pragma once

// The socket layer under online play: an address value, resolving a host text, a bound
// non-blocking UDP socket, this machine's IPv4 addresses and the millisecond clock. Plain
// POSIX calls; nothing is logged and nothing throws: failures come back as results with a
// short text where the caller asks for one:
//   "missing ']' in <text>", "cannot resolve <text>: <resolver message>",
//   "unsupported address for <text>", "socket() failed", "cannot use UDP port <n> (in use?)".
// Threads: no shared state. One thread may receive on a socket while another sends on it;
// resolve and now_ms may be called from any thread (resolve blocks on the system resolver).

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::net {

struct Address {
    sockaddr_in6 storage{}; // room for either family, as the system calls fill it
    std::uint32_t length = 0; // 16 for IPv4, 28 for IPv6, 0 for no address

    bool empty() const { return length == 0; }
    bool is_v4() const;
    bool is_v6() const;
    std::uint16_t port() const;
    // "(none)", "10.0.0.5:80", "[fd00::5]:80"; an IPv4-mapped IPv6 address is written as IPv4.
    std::string to_string() const;

    static Address from_sockaddr(const sockaddr* sa, std::size_t length);
};

// Same family, port and address bytes (IPv6 flow and scope ignored); IPv4 never equals its
// mapped IPv6 form.
bool operator==(const Address& a, const Address& b);

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal; the first IPv4 result is
// preferred. False with the reason in `error` (when given); `out` is then not to be used.
bool resolve(const std::string& text, std::uint16_t port, Address& out, std::string* error);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Bound on every local address (0 = a system-chosen port), dual-stack when the system lets
    // both families take the port, else IPv4 only.
    bool open(std::uint16_t port, std::string* error);
    // A system-chosen port that reaches `peer`: dual-stack IPv6 for an IPv6 peer, else IPv4.
    bool open_for(const Address& peer, std::string* error);
    void close();
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // True when the socket is IPv6 with IPv4 mapping (dual-stack).
    bool dual_stack() const { return family() == AF_INET6; }

    std::uint16_t local_port() const;
    // True only when the system took the whole datagram. IPv4 targets are mapped on an IPv6 socket.
    bool send_to(const Address& to, std::span<const std::uint8_t> bytes);
    // Datagrams the system took whole since the socket was opened.
    std::uint64_t sent_count() const { return sent_.load(); }
    // The next waiting datagram (cut at capacity) and its sender; 0 when none. Never blocks.
    std::size_t recv_from(Address& from, std::uint8_t* buffer, std::size_t capacity);
    bool wait_readable(int ms) const;

private:
    bool setup(int family, std::uint16_t port, std::string* error, bool v6_only = false);
    int family() const;

    int fd_ = -1;
    std::atomic<std::uint64_t> sent_{0};
};

// Dotted IPv4 addresses of the interfaces, in the system's order, without 127.* and 169.254.*.
std::vector<std::string> local_addresses();

// A monotonic clock in milliseconds with a sub-millisecond fraction; arbitrary zero point.
double now_ms();

} // namespace torv::net
