#pragma once

// The IPv4 loopback address 127.0.0.1 with a port, for the online tests, harness and
// benchmarks. Header-only.

#include "engine/net/socket.h"

#include <arpa/inet.h>

namespace kelv::test {

inline torv::net::Address loopback(std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return torv::net::Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

} // namespace kelv::test
