#pragma once

// A UDP relay on 127.0.0.1 that joins two loopback endpoints and spoils what it forwards:
// seeded drops, duplicates, delays and so reordering. Each side sends to the proxy's port;
// what comes from one side goes to the other. Runs its own thread; for tests only.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace kelv::test {

struct ChaosSettings {
    double drop = 0.0;       // chance a datagram is lost
    double duplicate = 0.0;  // chance a forwarded datagram goes twice
    double max_delay_ms = 0; // each copy waits a random time up to this, which reorders them
    std::uint32_t seed = 1;
};

class ChaosProxy {
public:
    // Joins the IPv4 loopback ports a and b; b 0: the first other port that sends to it.
    ChaosProxy(std::uint16_t a, std::uint16_t b, ChaosSettings settings);
    ~ChaosProxy();
    ChaosProxy(const ChaosProxy&) = delete;
    ChaosProxy& operator=(const ChaosProxy&) = delete;

    std::uint16_t port() const { return port_; }
    std::uint64_t forwarded() const { return forwarded_; }
    std::uint64_t dropped() const { return dropped_; }
    // Per side (0 for a, 1 for b): datagrams taken from it and dropped or queued; copies queued
    // for it; copies whose sending to it was tried; copies the system took for it.
    std::uint64_t taken_from(int side) const { return legs_[side & 1].taken; }
    std::uint64_t queued_for(int side) const { return legs_[side & 1].queued; }
    std::uint64_t dealt_to(int side) const { return legs_[side & 1].dealt; }
    std::uint64_t sent_to(int side) const { return legs_[side & 1].sent; }

private:
    void run();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t a_, b_; // b_ is learnt on the proxy's thread when 0
    ChaosSettings settings_;
    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> forwarded_{0}, dropped_{0};
    struct Leg {
        std::atomic<std::uint64_t> taken{0}, queued{0}, dealt{0}, sent{0};
    };
    Leg legs_[2];
    std::thread thread_;
};

} // namespace kelv::test
