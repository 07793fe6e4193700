#include "game/net/net_race.h"

#include <algorithm>
#include <cmath>

namespace kelv::net {

NetRace::NetRace(std::shared_ptr<const OnlineRace> race, bool hosting_side)
    : hosting(hosting_side), race_(std::move(race)), cars_done_(race_ ? race_->cars.size() : 0, false) {}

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
