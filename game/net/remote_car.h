#pragma once

// Another player's car in an online race, simulated on a private one-car session. A received
// snapshot is authoritative: the car is rewound to the confirmed state, re-run with the
// sender's own pad inputs up to the snapshot's tick, forced onto the received motion, and
// that becomes the new confirmed state. Between snapshots the car is predicted with the last
// input, at most 24 steps (1,200 ticks) past the confirmed state. The shown offset hides a
// correction by fading it out over about a tenth of a second; corrections above 8 m jump.
// Pit service events run on the private car at their ticks; one that arrives late rewinds to
// the newest saved state (a Past) at or before it and re-runs.
//
// Ticks are 1/3000 s, a step 50 ticks. Display positions are x, height, depth and heading.
//
// Bad input: snapshots not newer (by counter) than the newest received are ignored; at most
// 16 future snapshots wait (the oldest go), 180 Pasts are kept and 4,096 service events (the
// oldest go). Without a session (a Forelap race) snapshots are ignored and only service
// events are stored.
//
// Threads: the thread that steps the race.

#include "engine/base/ee_float.h"
#include "engine/net/snapshot.h"
#include "game/net/service_log.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::sim {
class Session;
struct Program;
} // namespace kelv::sim
namespace kelv::db {
class SpecDb;
}

namespace kelv::net {

class RemoteCar {
public:
    using Offset = std::array<float, 4>; // x, height, depth, heading
    using TyreChange = std::function<void(std::uint8_t, std::uint8_t, std::uint8_t)>;
    using TyreRetune = std::function<void(std::uint8_t)>;

    static constexpr std::size_t kMaxPending = 16;
    static constexpr std::size_t kMaxPasts = 180;
    static constexpr std::size_t kHistory = 64;
    static constexpr std::int64_t kMaxAhead = 1200; // ticks of prediction past the confirmed state
    static constexpr int kMaxRerun = 30;            // steps re-simulated for one snapshot
    static constexpr float kJumpMetres = 8;

    RemoteCar();
    ~RemoteCar();
    RemoteCar(RemoteCar&&) noexcept;
    RemoteCar& operator=(RemoteCar&&) noexcept;

    // Takes the private session (null: none) and saves its car 0 as the state to rewind to.
    void attach(std::unique_ptr<sim::Session> session);
    void set_surroundings(torv::ee::F slip_target, std::optional<torv::ee::F> line_heading, std::uint8_t line_mode,
                          torv::ee::F time_scale);
    void set_tire_change(TyreChange change, TyreRetune retune);
    void receive(const torv::net::CarSnapshot& snapshot, std::int64_t now);
    // Runs the prediction to `target`; the private session, or null without session or state.
    sim::Session* predict(std::int64_t target);
    // The display offset at a tick.
    Offset shown(std::int64_t at) const;
    void add_service(const std::vector<ServiceEvent>& list, std::int64_t now);

    sim::Session* session() const { return session_.get(); }
    bool has_state() const { return has_state_; }
    const torv::net::CarSnapshot& newest() const { return newest_; }
    const torv::net::CarSnapshot& current() const { return current_; }
    std::uint32_t received() const { return received_; }
    float last_error() const { return last_error_; }
    double last_interval() const { return last_interval_; }
    const std::vector<ServiceEvent>& events() const { return events_; }
    std::uint32_t reruns() const { return reruns_; }
    bool has_tire_change() const { return static_cast<bool>(tyre_change_) && static_cast<bool>(tyre_retune_); }
    std::size_t pending() const { return pending_.size(); }
    std::size_t pasts() const { return pasts_.size(); }
    std::int64_t base_tick() const { return base_tick_; }
    std::int64_t predicted_tick() const { return predicted_tick_; }
    const torv::net::PadInput& held_input() const { return held_input_; }

private:
    struct Saved;
    struct Entry {
        std::int64_t tick = -(std::int64_t{1} << 30);
        Offset at{};
    };
    // A snapshot applied and car 0's state right after it.
    struct Past {
        torv::net::CarSnapshot snapshot;
        std::shared_ptr<const Saved> memory;
    };

    Offset display() const;
    float decay(std::int64_t at) const;
    void step(const torv::net::PadInput& input, const torv::net::CarEntry& entry, const torv::net::CarMotion& motion,
              bool fresh, std::int64_t tick);
    void apply_events(std::int64_t upto);
    void apply_event(const ServiceEvent& event);
    void run_to(std::int64_t target);
    void advance(const torv::net::CarSnapshot& snapshot);
    void apply(const torv::net::CarSnapshot& snapshot, std::int64_t now);
    void rerun();
    void set_offset(const Offset& before, std::int64_t at);
    void confirm_from(const Past& past);

    std::unique_ptr<sim::Session> session_;
    std::unique_ptr<Saved> memory_;
    bool has_state_ = false;
    torv::net::CarSnapshot current_;
    torv::net::CarSnapshot newest_;
    std::deque<torv::net::CarSnapshot> pending_;
    torv::net::PadInput held_input_;
    std::int64_t base_tick_ = 0;
    std::int64_t predicted_tick_ = 0;
    std::uint32_t received_ = 0;
    torv::ee::F slip_target_;
    torv::ee::F time_scale_{0x3F800000u};
    std::optional<torv::ee::F> line_heading_;
    std::uint8_t line_mode_ = 0;
    Offset offset_{};
    std::int64_t offset_tick_ = 0;
    std::array<Entry, kHistory> history_{};
    std::uint64_t history_count_ = 0;
    float last_error_ = 0;
    double last_interval_ = 0;
    std::vector<ServiceEvent> events_;
    std::int64_t applied_key_ = std::numeric_limits<std::int64_t>::min();
    TyreChange tyre_change_;
    TyreRetune tyre_retune_;
    std::deque<Past> pasts_;
    std::uint32_t reruns_ = 0;
};

// The remote cars' tyre change: pit hooks for the private session whose tyre change and
// retune the car replays on its car 0. The reader maps a disc path to its bytes.
using TireChange = std::function<void(sim::Session&, RemoteCar&)>;
using FileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
TireChange tire_change_on(db::SpecDb& db, const sim::Program& program, FileReader reader);

} // namespace kelv::net
