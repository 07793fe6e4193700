/*
 * Judges a remote car by its reported states, prediction errors and finish time, and returns a
 * flag when a limit is passed. on_state compares a snapshot with the one before it and with a ring
 * of recent speeds; the other two calls work on their arguments and a running error time. Every
 * flag goes through raise, which lets each kind out once.
 */
#include "engine/net/plausibility.h"

#include <algorithm>
#include <cmath>

namespace torv::race {
namespace {

// Height is left out, so falling does not count as speed.
double horizontal(const std::array<float, 3>& v) { return std::hypot(double{v[0]}, double{v[2]}); }

double apart(double x0, double z0, double x1, double z1) { return std::hypot(x1 - x0, z1 - z0); }

} // namespace

std::optional<Flag> Plausibility::raise(net::FlagKind kind, float value) {
    const std::uint32_t bit = 1u << static_cast<unsigned>(kind);
    if ((fired & bit) != 0) return std::nullopt;
    fired |= bit;
    return Flag{kind, value};
}

void Plausibility::store(double seconds, double speed) {
    // Once the ring is full, the newest sample overwrites the oldest.
    samples[sample_count % kSamples] = {seconds, speed};
    ++sample_count;
}

const Plausibility::Sample* Plausibility::sample_before(double now, double ago) const {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sample_count, kSamples));
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(now - samples[i].seconds - ago) <= 0.03) return &samples[i];
    return nullptr;
}

std::optional<Flag> Plausibility::on_state(const net::CarSnapshot& s, bool recent_contact) {
    const double v = horizontal(s.world_vel);
    std::optional<Flag> flag;
    bool checked = false;
    if (previous && s.counter > previous->counter) {
        checked = true;
        const net::CarSnapshot& p = *previous;
        const double dt = static_cast<double>(s.counter - p.counter) / 60.0;
        // A top speed of 50 allows 61.5.
        const double limit = double{top_speed} * 1.15 + 4.0;
        bool skip_rest = false;
        if (v > limit) {
            over_speed_time += dt;
            if (over_speed_time > 0.5) {
                flag = raise(net::FlagKind::too_fast, static_cast<float>(v * 3.6));
                skip_rest = true;
            }
        } else {
            // One state within the limit starts the half second again.
            over_speed_time = 0;
        }
        if (!skip_rest && !s.jumped && !p.jumped && dt <= 0.5) {
            // The expected move is the mean velocity times dt: from x = 0 at 30 then 34 over 0.1 s
            // it is 3.2, so a reported 10 is 6.8 off and flagged.
            const double ex = double{p.world_pos[0]} + (double{p.world_vel[0]} + double{s.world_vel[0]}) * dt / 2;
            const double ez = double{p.world_pos[2]} + (double{p.world_vel[2]} + double{s.world_vel[2]}) * dt / 2;
            const double d = apart(ex, ez, s.world_pos[0], s.world_pos[2]);
            if (d > 6.0) flag = raise(net::FlagKind::jumped, static_cast<float>(d));
        }
    }
    if (!previous || checked) {
        store(s.seconds, v);
        if (previous && !flag && !recent_contact && !s.jumped) {
            const Sample* quarter = sample_before(s.seconds, 0.25);
            const Sample* half = sample_before(s.seconds, 0.5);
            if (quarter && half) {
                // A speed change over a quarter second, times 4 and over 9.81, is in g: 8 m/s
                // gives about 3.3. Both quarters must pass 2.5, so one short spike is not enough.
                const double a1 = (quarter->speed - half->speed) * 4 / 9.81;
                const double a2 = (v - quarter->speed) * 4 / 9.81;
                if (a1 > 2.5 && a2 > 2.5) flag = raise(net::FlagKind::accelerated, static_cast<float>((a1 + a2) / 2));
            }
        }
    }
    previous = s;
    return flag;
}

std::optional<Flag> Plausibility::on_prediction_error(float error_m, double interval_s, bool recent_contact) {
    // Written as !(x > 0) so that NaN is caught as well.
    if (!(interval_s > 0) || recent_contact || !std::isfinite(interval_s)) {
        error_time = 0;
        return std::nullopt;
    }
    if (error_m > 5.0f) error_time += interval_s;
    else error_time = std::max(error_time - interval_s, 0.0);
    if (error_time > 2.0) return raise(net::FlagKind::odd_motion, error_m);
    return std::nullopt;
}

std::optional<Flag> Plausibility::on_finish(double claimed_s, double observed_s) {
    const double d = std::fabs(claimed_s - observed_s);
    if (d > 2.0) return raise(net::FlagKind::unseen_finish, static_cast<float>(d));
    return std::nullopt;
}

} // namespace torv::race
