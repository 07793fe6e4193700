#include "game/net/net_race.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelv::net {

NetRace::NetRace(std::shared_ptr<const OnlineRace> race, bool hosting_side)
    : hosting(hosting_side), race_(std::move(race)), cars_done_(race_ ? race_->cars.size() : 0, false) {
    if (!race_) return;
    cars.reserve(race_->cars.size());
    for (std::size_t i = 0; i < race_->cars.size(); ++i) cars.push_back(i == race_->local ? nullptr : &race_->cars[i]);
}

NetRace::~NetRace() = default;

void NetRace::attach(sim::Session& session) { session_ = &session; }
void NetRace::set_tire_change(TireChange change) { tire_change_ = std::move(change); }
void NetRace::before_step(std::int64_t clock) { clock_ = clock; }
void NetRace::after_step(std::int64_t clock, const race::CarInput&, int) { clock_ = clock; }
void NetRace::set_progress(std::span<const double> progress, double) { progress_.assign(progress.begin(), progress.end()); }
void NetRace::finished(std::int64_t, std::int64_t) {}
void NetRace::observed_finish(std::size_t, std::int64_t) {}

void NetRace::frame(double) {}

int NetRace::steps(double advance, int max) {
    if (!(advance > 0) || max <= 0) return 0;
    step_phase += advance;
    if (!std::isfinite(step_phase)) {
        step_phase = 0;
        return max;
    }
    const double whole = std::floor(step_phase / step_length);
    const int n = whole >= max ? max : static_cast<int>(whole);
    step_phase -= n * step_length;
    // A backlog beyond `max` steps is dropped, as offline.
    if (step_phase >= step_length) step_phase = std::fmod(step_phase, step_length);
    return n;
}

void NetRace::retire() {
    retired = true;
    done = true;
}

bool NetRace::all_done() const {
    return std::all_of(cars_done_.begin(), cars_done_.end(), [](bool d) { return d; });
}

void NetRace::car_done(std::size_t i) {
    if (i < cars_done_.size()) cars_done_[i] = true;
}

} // namespace kelv::net
