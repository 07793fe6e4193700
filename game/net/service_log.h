#pragma once

// The pit service record that rides at the end of a car info block: a version byte, the race
// number and up to 255 events with compact times, followed by its length and "V4SV". And the
// pit hold in effect at a tick of an event list.
//
// Bad input: service_of refuses a record whose length runs past the block, a version other
// than 1, kinds outside 1 to 9, events cut short and bytes left after the last event.
//
// Threads: plain functions.

#include "game/net/net_race.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::net {

struct CarService {
    std::uint16_t race_number = 0;
    std::vector<ServiceEvent> events; // in key order
    bool operator==(const CarService&) const = default;
};

inline constexpr std::size_t kCarInfoLimit = 1024;

// The hold a kind-1 event gives at `tick`: its steps, counting down every 50 ticks unless bit 16.
std::uint16_t expected_hold(const ServiceEvent& event, std::int64_t tick);
// The pit hold in effect at `tick`, 0 when no kind-1 event is at or before it.
std::uint16_t hold_at(const std::vector<ServiceEvent>& events, std::int64_t tick);

// The block with its service record replaced; the oldest events are left out until it fits
// `max` bytes, and no record when none fits.
std::vector<std::uint8_t> with_service(std::span<const std::uint8_t> block, const CarService& service,
                                       std::size_t max = kCarInfoLimit);
std::optional<CarService> service_of(std::span<const std::uint8_t> block);

} // namespace kelv::net
