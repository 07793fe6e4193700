#pragma once

// Digests of simulation results that two builds or machines compare line by line: the 64-bit
// FNV-1a over 40 words of a presented car state, and the low 32 bits of the same hash over 22
// fields of a car's exact record.

#include <cstdint>
#include <string>

namespace kelv::race {
struct CarState;
}
namespace kelv::sim {
class Session;
}
namespace torv::sim::exact {
struct Car;
}

namespace kelvtool {


std::uint64_t state_hash(const kelv::race::CarState& state);
std::uint32_t record_hash(const torv::sim::exact::Car& car);
// The FNV-1a over every car's state digest, each as 8 little-endian bytes, in car order.
std::uint64_t combined_hash(const kelv::sim::Session& session);
// One line of state-hash (no newline): the simulated time, the combined digest, each car's
// state digest, "record" and each car's record digest.
std::string digest_line(const kelv::sim::Session& session, double seconds);

} // namespace kelvtool
