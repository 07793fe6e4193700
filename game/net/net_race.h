#pragma once

// The online side of a race: what the race hands the online race each step (the clock, the
// cars' progress, the player's snapshot, pit services and finishes) and what it takes back
// (the remote cars' field and the finishes that other players claimed); and as the race screen
// drives it, the step clock that turns each frame's advance into whole race steps, the race's
// state (kRunning, kOver), its done flag, retiring, whether every car has finished or left,
// and the connection-lost flag (the screen calls `frame` once a frame before asking for its
// steps). This form keeps the values it is handed and sends nothing; its calls are virtual so
// a test can record them.
//
// Bad input: past kMaxServiceEvents events the service log drops those older than the
// published five seconds, then the oldest.
//
// Threads: the thread that steps the race.

#include "game/net/online_race.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kelv::sim {
class Session;
}
namespace kelv::race {
struct CarInput;
}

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

// Another player's claim that a car finished: the car, its finish clock and its total, in ticks
// (a negative total: none).
struct FinishClaim {
    std::size_t car = 0;
    std::int64_t clock = 0;
    std::int64_t total = 0;
};

// The remote cars as the online race predicts them, one entry a car of the race (the local
// player's first). A ghost car drives through the others.
struct NetField {
    struct Car {
        bool ghost = false;
    };
    std::vector<Car> cars;
};

class NetRace {
public:
    // A remote car's tyre change at its pit stop, run on the session that holds the car.
    using TireChange = std::function<void(sim::Session&, std::size_t)>;

    static constexpr int kRunning = 2;
    static constexpr int kOver = 3;
    // The online race's step: the race's fixed step of 1/60 s as a 32-bit float.
    static constexpr double kStepLength = static_cast<double>(1.0f / 60.0f);

    explicit NetRace(std::shared_ptr<const OnlineRace> race, bool hosting = false);
    virtual ~NetRace();
    NetRace(const NetRace&) = delete;
    NetRace& operator=(const NetRace&) = delete;

    // Joins the local session (the remote cars are the session's cars 1 and up).
    virtual void attach(sim::Session& session);
    virtual void set_tire_change(TireChange change);
    // The race clock in ticks of 1/3000 s before the simulation step; negative before the start.
    virtual void before_step(std::int64_t clock);
    // After the step: the clock, the player's input of the step and the player's completed laps.
    virtual void after_step(std::int64_t clock, const race::CarInput& input, int laps);
    // Each flow row's progress along the course in metres.
    virtual void set_progress(std::span<const double> progress, double lap_length);
    // The player finished: the finish clock in ticks and the total (-1 for none).
    virtual void finished(std::int64_t clock, std::int64_t total);
    // The local race saw another car finish.
    virtual void observed_finish(std::size_t car, std::int64_t clock);

    // One frame of the online race.
    void frame(double dt);
    // The race steps for a frame's advance, at most `max`; the rest stays in the step phase.
    // A NaN or negative advance runs none.
    int steps(double advance, int max);
    // Retires this player; the race is done for it.
    void retire();
    // Every car has finished or left.
    bool all_done() const;
    // Car `i` finished or left (nothing beyond the cars).
    void car_done(std::size_t i);
    // Whether car `i` finished or left (false beyond the cars).
    bool car_is_done(std::size_t i) const { return i < cars_done_.size() && cars_done_[i]; }

    const std::shared_ptr<const OnlineRace>& race() const { return race_; }
    sim::Session* session() const { return session_; }
    const TireChange& tire_change() const { return tire_change_; }
    std::int64_t clock() const { return clock_; }
    const std::vector<double>& progress() const { return progress_; }

    // The remote cars' field, none until the race has one.
    std::unique_ptr<NetField> field;
    // Per car of the race its record, null for the local player's.
    std::vector<const RaceCar*> cars;
    // Finishes that other players claimed, taken by the race each step.
    std::vector<FinishClaim> claims;
    ServiceLog services;

    int state = kRunning;
    bool done = false;
    bool session_active = true;
    bool hosting = false;
    bool connection_lost = false;
    bool retired = false;
    double step_phase = 0; // the time not yet run in whole steps
    double step_length = kStepLength;

private:
    std::shared_ptr<const OnlineRace> race_;
    sim::Session* session_ = nullptr;
    TireChange tire_change_;
    std::int64_t clock_ = 0;
    std::vector<double> progress_;
    std::vector<bool> cars_done_;
};

} // namespace kelv::net
