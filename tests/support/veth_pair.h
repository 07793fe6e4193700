#pragma once

// Two network namespaces joined by a veth pair, for tests of broadcasts and subnets. Call it
// inside kelv::test::in_child (entering a namespace cannot be undone): the calling process
// enters a new namespace with "kv0", a forked peer process another with "kv1"; both bring up
// lo and their end with the given addresses ("10.71.0.1/24") and routes ("10.72.0.0/24 dev kv0").
// The peer runs `peer` with a function telling whether the calling side is done, while the
// calling side runs `body`; then the peer is told to stop and its failures fail the test.
// Without the right to make namespaces the test fails (it never skips).

#include <functional>
#include <string>
#include <vector>

namespace kelv::test {

struct VethEnd {
    std::vector<std::string> addresses;
    std::vector<std::string> routes;
};

void with_veth_peer(const VethEnd& here, const VethEnd& there, const std::function<void(const std::function<bool()>& done)>& peer,
                    const std::function<void()>& body);

} // namespace kelv::test
