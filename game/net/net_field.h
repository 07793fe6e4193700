#pragma once

// The local simulation of an online race joined to the other players' cars: per remote car a
// predicted private copy (RemoteCar) posed into the main session each step, a plausibility
// check and the ghost state (a ghost drives through the others and is drawn half
// transparent). Around each step it poses the remote cars, applies the hits other players
// reported against the own car, queues the contacts the local step found for sending, makes
// the own car's snapshot with its jump mark and collects flags against other players. Index
// 0 is the own car in the online race's use.
//
// Ghost reasons, first that holds: "left the race", "finished" (the car or the own car),
// "no state yet", "round trip above the lobby's limit", "the start" (the first 9,000 ticks),
// "a lap apart".
//
// Bad input: invalid indices, the own car's index, gone cars, snapshots that fail `sane`,
// hits with non-finite or zero figures and hits beyond 15 m of the own car are ignored; at
// most 64 hits wait; an impulse is limited to 60,000 N s.
//
// Threads: the thread that steps the race.

#include "engine/net/plausibility.h"
#include "engine/net/session.h"
#include "engine/net/snapshot.h"
#include "game/net/remote_car.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace kelv::sim {
class Session;
}
namespace kelv::race {
struct CarInput;
}

namespace kelv::net {

class NetField {
public:
    struct CarInfo {
        std::uint8_t id = 0;
        std::string name;
        bool asm_ = false;
        bool tcs = false;
        float top_speed = 0; // m/s; 0 unknown
    };
    struct Car {
        std::uint8_t id = 0;
        std::string name;
        bool asm_ = false;
        bool tcs = false;
        float top_speed = 0;
        RemoteCar remote;
        torv::race::Plausibility check;
        bool ghost = false;
        bool gone = false;
        bool finished = false;
        bool lap_apart = false;
        bool slow_link = false;
        std::string ghost_reason;
        std::int64_t last_contact = -(std::int64_t{1} << 30);
        std::int64_t last_hit = -(std::int64_t{1} << 30);
    };
    struct PendingHit {
        std::size_t from = 0;
        torv::net::Event::Hit hit;
        std::int64_t due = 0;
    };
    struct Contact {
        std::size_t index = 0;
        torv::net::Event::Hit hit;
    };
    struct FlagOf {
        std::size_t index = 0;
        torv::net::FlagKind kind = torv::net::FlagKind::too_fast;
        float value = 0;
    };

    static constexpr std::size_t kMaxHits = 64;
    static constexpr std::int64_t kStartTicks = 9000;
    static constexpr float kMaxImpulse = 60000; // N s

    NetField(sim::Session& session, std::vector<CarInfo> infos, std::size_t own = 0);

    void before_step(std::int64_t tick);
    void after_step(std::int64_t tick);
    torv::net::CarSnapshot state(const race::CarInput& input, std::int64_t tick, int laps);
    void receive(std::size_t index, torv::net::CarSnapshot snapshot, std::int64_t now);
    void add_service(std::size_t index, const std::vector<ServiceEvent>& events, std::int64_t now);
    void take_hit(std::size_t index, const torv::net::Event::Hit& hit, std::int64_t now);
    void set_tire_change(const TireChange& change);
    void set_progress(std::span<const double> progress, double lap_length);
    void set_link(std::size_t index, double round_trip_ms, int limit_ms);
    void set_gone(std::size_t index);
    void set_finished(std::size_t index);
    std::vector<FlagOf> take_flags();
    void claim(std::size_t index, double claimed_seconds, double observed_seconds);
    void update_ghosts(std::int64_t tick);

    sim::Session& session() const { return *session_; }
    std::size_t own() const { return own_; }
    std::size_t hits_pending() const { return hits_.size(); }

    std::vector<Car> cars;
    // The contacts of the last step to send.
    std::vector<Contact> contacts;
    // The own car's snapshots made; carried over when the field is rebuilt.
    std::uint32_t counter = 0;
    std::uint32_t contacts_sent = 0;
    std::uint32_t hits_applied = 0;

private:
    bool valid_remote(std::size_t index) const { return index < cars.size() && index != own_; }
    void ghosts(bool start_rule);
    void apply_hits(std::int64_t tick);
    void add_flag(std::size_t index, const std::optional<torv::race::Flag>& flag);

    sim::Session* session_;
    std::size_t own_;
    std::deque<PendingHit> hits_;
    std::vector<FlagOf> flags_;
    std::array<torv::net::PadInput, 3> inputs_{};
    int input_count_ = 0;
    bool has_previous_ = false;
    std::array<float, 3> previous_pos_{};
    std::array<float, 3> previous_vel_{};
    int jump_left_ = 0;
};

} // namespace kelv::net
