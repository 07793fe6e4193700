#include "game/net/net_race.h"

#include <utility>

namespace kelv::net {

void ServiceLog::push(const ServiceEvent& event) {
    // Nothing sends the log yet: keep the latest events only.
    if (events_.size() >= kMaxServiceEvents)
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(kMaxServiceEvents / 2));
    events_.push_back(event);
}

NetRace::NetRace(std::shared_ptr<const OnlineRace> race) : race_(std::move(race)) {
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

} // namespace kelv::net
