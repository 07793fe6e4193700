#pragma once

// The checks of one remote player's car during an online race: too fast for its car, a jump
// in position, an acceleration no car makes, a finish time far from the one seen, and a
// prediction that keeps missing. Each kind is raised at most once per car and race.
//
// The speeds are horizontal (x and depth of `world_pos`); a step is 1/60 s of snapshot
// counter, ticks are 1/3000 s.
//
// Threads: a plain value.

#include "engine/net/game_version.h"
#include "engine/net/snapshot.h"

#include <array>
#include <cstdint>
#include <optional>

namespace torv::race {

struct Flag {
    net::FlagKind kind = net::FlagKind::too_fast;
    float value = 0;
};

struct Plausibility {
    struct Sample {
        double seconds = 0;
        double speed = 0;
    };
    static constexpr std::size_t kSamples = 64;

    float top_speed = 150; // m/s
    std::optional<net::CarSnapshot> previous;
    double over_speed_time = 0;
    double error_time = 0;
    std::array<Sample, kSamples> samples{};
    std::uint64_t sample_count = 0;
    std::uint32_t fired = 0; // bit k: kind k raised

    // A snapshot as received (its derived fields filled in).
    std::optional<Flag> on_state(const net::CarSnapshot& snapshot, bool recent_contact);
    std::optional<Flag> on_prediction_error(float error_m, double interval_s, bool recent_contact);
    std::optional<Flag> on_finish(double claimed_s, double observed_s);

private:
    std::optional<Flag> raise(net::FlagKind kind, float value);
    void store(double seconds, double speed);
    const Sample* sample_before(double now, double ago) const;
};

} // namespace torv::race
