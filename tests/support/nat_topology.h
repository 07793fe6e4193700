#pragma once

// Network namespaces standing for the internet and three homes: a public namespace whose one
// address (kPublicAddress, on lo, the source of everything it sends) stands for the relay
// server, three router namespaces each with a public side 10.200.<i>.2 and a home side
// 10.100.<i>.1 that masquerade (nftables; with `random` ports when asked) what leaves for the
// public side and drop unasked datagrams from it, and three home namespaces 10.100.<i>.2 behind them. The namespaces are named
// after the process id and removed by the destructor. A thread enters one with `in_*`, which
// runs the function there and returns the thread to its own namespace: sockets opened inside
// stay there. Needs root, iproute2 and nftables; `unavailable` says why it cannot be made.

#include <functional>
#include <string>

namespace kelv::test {

class NatTopology {
public:
    static constexpr const char* kPublicAddress = "10.255.0.1";

    // Empty when the topology can be made here, else the reason.
    static std::string unavailable();

    explicit NatTopology(bool random_ports);
    ~NatTopology();
    NatTopology(const NatTopology&) = delete;
    NatTopology& operator=(const NatTopology&) = delete;

    bool ok() const { return ok_; }
    void in_public(const std::function<void()>& fn) const;
    void in_home(int home, const std::function<void()>& fn) const;

private:
    void in(const std::string& name, const std::function<void()>& fn) const;

    std::string prefix_;
    bool ok_ = false;
};

} // namespace kelv::test
