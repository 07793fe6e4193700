#pragma once

// The pit service record that rides at the end of a car info block: a version byte, the race
// number and up to 255 events with compact times, followed by its length and "V4SV". And the
// pit hold in effect at a tick of an event list. And the sender's log of its own car's services.
//
// Bad input: past kMaxServiceEvents events the log drops those older than the published five
// seconds, then the oldest. service_of refuses a record whose length runs past the block, a version other
// than 1, kinds outside 1 to 9, events cut short and bytes left after the last event.
//
// Threads: plain functions; a log belongs to the thread that steps the race.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kelv::net {

// A pit service of the player's car: the race tick at which it takes effect (cut to 32 bits),
// its kind (1 to 9) and value. Lists of them are kept in key order (see service_key).
struct ServiceEvent {
    std::int32_t time = 0;
    std::uint8_t kind = 0;
    std::int32_t value = 0;
    bool operator==(const ServiceEvent&) const = default;
};

// The sort key: at one tick kinds 6 to 9 come before kinds 1 to 5.
inline std::int64_t service_key(const ServiceEvent& e) {
    return std::int64_t{e.time} * 4 - (e.kind > 5 ? 2 : 0);
}

inline constexpr std::size_t kMaxServiceEvents = 4096;
// What the log publishes: the events of the last five seconds.
inline constexpr std::int64_t kRecentTicks = 15000;

// The sender's log of its own car's services. `add` turns the per-step hold counter, fuel,
// pace and pit flags into few events; the rest are logged as they come.
class ServiceLog {
public:
    void add(const ServiceEvent& event);
    // Once after each step: logs a refuelling that stopped during it.
    void end_step(std::int64_t tick);
    // The logged events of the last five seconds before `now`, in log order.
    std::vector<ServiceEvent> recent(std::int64_t now) const;
    std::vector<ServiceEvent> events() const { return {log_.begin(), log_.end()}; }
    void clear() { *this = ServiceLog{}; }

    // The log grew since its owner last published it.
    bool changed = false;

private:
    void hold(std::int32_t tick, std::uint16_t v);
    void log(const ServiceEvent& event);

    std::deque<ServiceEvent> log_;
    ServiceEvent pending_fuel_;
    bool has_pending_fuel_ = false;
    bool fuel_seen_ = false;
    std::deque<ServiceEvent> holds_; // the latest kind-1 events, at most 8
    std::uint16_t last_hold_ = 0;
    std::uint8_t last_flags_ = 0;
    std::int32_t last_pace_ = 0;
    bool has_pace_ = false;
};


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
