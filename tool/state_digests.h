#pragma once

// Digests of simulation results that two builds or machines compare line by line: the 64-bit
// FNV-1a over 40 words of a presented car state, and the low 32 bits of the same hash over 22
// fields of a car's exact record.

#include <cstdint>

namespace kelv::race {
struct CarState;
}
namespace torv::sim::exact {
struct Car;
}

namespace kelvtool {

using namespace kelv;

std::uint64_t state_hash(const race::CarState& state);
std::uint32_t record_hash(const torv::sim::exact::Car& car);

} // namespace kelvtool
