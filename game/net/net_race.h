#pragma once

// One online race as the race screen runs it: the race the lobby started, the session's race
// events (loading, the shared start, finishes, retirements, contacts, flags, a lost
// connection), the step count on the session's shared clock, and around every local step the
// net field fed with the other players' newest snapshots and the own car's snapshot,
// contacts, flags and pit service sent. It keeps the standings and the texts the overlays
// show. Phases (`state`): 0 loading, 1 waiting for the start, 2 racing (kRunning), 3 ended
// (kOver). A race over no session, or a session neither hosting nor joined, runs offline on
// the local pacer; a lost connection turns the race offline with every other car gone.
//
// Log lines ("Online: ...") go through torv::log_message at INFO; player names in them have
// control bytes replaced. With KELV_NET_DEBUG set, a line a seat every 1,500 ticks.
//
// Bad input: events about players outside the standings change nothing (a flag still gives
// its message with "a player"); service records of another race number are ignored; NaN,
// negative or endless frame times run no steps or at most the limit.
//
// Threads: the thread that steps the race.

#include "engine/net/fixed_step.h"
#include "game/net/net_field.h"
#include "game/net/online_race.h"
#include "game/net/remote_car.h"
#include "game/net/service_log.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::net {
class Session;
struct Event;
} // namespace torv::net
namespace kelv::sim {
class Session;
}
namespace kelv::race {
struct CarInput;
}

namespace kelv::net {

// Another player's claim that a car finished: the car, its finish clock and its total, in ticks
// (a negative total: none).
struct FinishClaim {
    std::size_t car = 0;
    std::int64_t clock = 0;
    std::int64_t total = 0;
};

// The seats: the own car first (when the race has it), then every other car in order.
std::vector<std::size_t> seat_order(const OnlineRace& race);

class NetRace {
public:
    using TireChange = net::TireChange;

    struct Standing {
        std::size_t index = 0;
        std::uint8_t id = 0;
        std::string name;
        std::string car;
        bool own = false;
        bool finished = false;
        std::int64_t finish_ticks = -1;
        std::int64_t best_ticks = -1;
        bool left = false;
        bool ghost = false;
        std::string ghost_reason;
        bool has_state = false;
        bool linked = false;
        bool direct = false;
        double round_trip_ms = 0;
    };

    static constexpr int kLoading = 0;
    static constexpr int kWaiting = 1;
    static constexpr int kRunning = 2;
    static constexpr int kOver = 3;
    // The online race's step: the race's fixed step of 1/60 s as a 32-bit float.
    static constexpr double kStepLength = static_cast<double>(1.0f / 60.0f);
    static constexpr std::uint32_t kStartDelayMs = 1500;

    // A race over no session: racing from the start on the local pacer; nothing is sent and no
    // connection can be lost (`session_active` stays set).
    explicit NetRace(std::shared_ptr<const OnlineRace> race, bool hosting = false);
    // A race over the session, in loading.
    NetRace(torv::net::Session& session, std::shared_ptr<const OnlineRace> race);
    virtual ~NetRace();
    NetRace(const NetRace&) = delete;
    NetRace& operator=(const NetRace&) = delete;

    // Joins the local session (seat i is its car i); again whenever it is rebuilt.
    virtual void attach(sim::Session& session);
    virtual void set_tire_change(TireChange change);
    // The race clock in ticks of 1/3000 s before the simulation step; negative before the start.
    virtual void before_step(std::int64_t clock);
    // After the step: the clock, the player's input of the step and the player's completed laps.
    virtual void after_step(std::int64_t clock, const race::CarInput& input, int laps);
    // Each seat's progress along the course in metres.
    virtual void set_progress(std::span<const double> progress, double lap_length);
    // The player finished: the finish clock in ticks and the total (-1 for none).
    virtual void finished(std::int64_t clock, std::int64_t total);
    // The local race saw another seat's car finish.
    virtual void observed_finish(std::size_t car, std::int64_t clock);

    // One frame of the online race, before its steps.
    void frame(double dt);
    // The race steps for a frame's advance, at most `max`.
    int steps(double advance, int max);
    // Retires this player; the race is done for it.
    void retire();
    // Every seat has finished or left.
    bool all_done() const;
    // Seat `i` finished or left (nothing beyond the seats).
    void car_done(std::size_t i);
    bool car_is_done(std::size_t i) const;
    std::vector<Standing> standings() const;
    // Seconds until the start while waiting for it; otherwise 0.
    double start_in() const;

    const std::shared_ptr<const OnlineRace>& race() const { return race_; }
    sim::Session* session() const { return local_; }
    torv::net::Session* net_session() const { return net_; }
    const TireChange& tire_change() const { return tire_change_; }
    std::int64_t clock() const { return clock_; }
    const std::vector<double>& progress() const { return progress_; }
    const std::vector<std::size_t>& order() const { return order_; }
    double start_ms() const { return start_ms_; }
    std::int64_t steps_done() const { return steps_done_; }
    std::uint32_t states_sent() const { return states_sent_; }
    // The own car's snapshot of the last step.
    const torv::net::CarSnapshot& own_snapshot() const { return own_snapshot_; }

    // The remote cars' field, none until attached.
    std::unique_ptr<NetField> field;
    // Per seat its race car, null for the local player's.
    std::vector<const RaceCar*> cars;
    // Finishes that other players claimed, taken by the race each step.
    std::vector<FinishClaim> claims;
    // The own car's pit services; the race screen adds each step's and ends the step.
    ServiceLog services;
    // Texts for the overlays, which take them.
    std::vector<std::string> messages;
    std::string lost_reason;

    int state = kRunning;
    bool done = false;           // retired
    bool session_active = true;  // not offline
    bool hosting = false;
    bool connection_lost = false;
    bool retired = false;
    torv::race::FixedStep pacer{kStepLength, 0.0};

private:
    bool online() const;
    int seat_of(std::uint8_t id) const;
    std::string name_of(std::size_t seat) const;
    void handle(const torv::net::Event& event);
    void lose_connection(const std::string& reason);
    void take_service(std::size_t seat);
    void publish_service(std::int64_t tick);
    void debug_lines(std::int64_t tick) const;

    torv::net::Session* net_ = nullptr;
    std::shared_ptr<const OnlineRace> race_;
    std::vector<std::size_t> order_;
    std::vector<Standing> standings_;
    sim::Session* local_ = nullptr;
    TireChange tire_change_;
    bool loaded_sent_ = false;
    bool go_sent_ = false;
    bool finish_sent_ = false;
    double start_ms_ = 0;
    std::int64_t steps_done_ = 0;
    std::int64_t clock_ = -(std::int64_t{1} << 30);
    std::vector<std::int64_t> hit_logged_;
    std::vector<std::int64_t> observed_;
    std::vector<bool> claimed_;
    std::vector<bool> cars_done_;
    std::vector<double> progress_;
    std::uint32_t states_sent_ = 0;
    std::uint32_t counter_ = 0; // carried over a rebuilt field
    torv::net::CarSnapshot own_snapshot_;
};

} // namespace kelv::net
