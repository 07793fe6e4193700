/*
 * Runs an online race from two sides. frame() polls the session, drains its events into handle()
 * and moves the phase, while before_step() and after_step() wrap each simulation step, feeding
 * remote snapshots to the field and sending the own car's state out. steps() joins the two by
 * turning the session clock into a number of steps. Per-seat data shares one index, with the own
 * car at seat 0 when the race has one, so loops over the other players start at 1. Field work
 * needs attach() first; until then it is skipped.
 */
#include "game/net/net_race.h"

#include "engine/base/log.h"
#include "engine/net/session.h"
#include "game/net/version.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace kelv::net {
namespace {

constexpr std::int64_t kTicksPerSecond = 3000;

// A non-finite time becomes -1, the value that also means no time. The clamp keeps the product
// within 3e12, so the rounding cannot overflow 64 bits. For example 83.5 s gives 250500 ticks.
std::int64_t ticks_of(double seconds) {
    if (!std::isfinite(seconds)) return -1;
    return static_cast<std::int64_t>(std::llround(std::clamp(seconds, -1.0e9, 1.0e9) * kTicksPerSecond));
}

// The environment is read at the first call only; a later change to the variable has no effect.
bool debug_on() {
    static const bool on = std::getenv("KELV_NET_DEBUG") != nullptr;
    return on;
}

} // namespace

// With four cars and local 2 the order is 2, 0, 1, 3. A local index past the end means no own car,
// and the order is then simply 0, 1, 2, 3.
std::vector<std::size_t> seat_order(const OnlineRace& race) {
    std::vector<std::size_t> order;
    order.reserve(race.cars.size());
    const bool has_own = race.local < race.cars.size();
    if (has_own) order.push_back(race.local);
    for (std::size_t i = 0; i < race.cars.size(); ++i)
        if (!has_own || i != race.local) order.push_back(i);
    return order;
}

// A null race leaves the order empty, so every per-seat list is empty too and the loops over seats
// do nothing. The pointers put in `cars` stay valid because race_ shares ownership of the race
// they point into.
NetRace::NetRace(std::shared_ptr<const OnlineRace> race, bool hosting_side)
    : hosting(hosting_side), race_(std::move(race)) {
    if (race_) order_ = seat_order(*race_);
    const std::size_t n = order_.size();
    cars.assign(n, nullptr);
    standings_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const RaceCar& car = race_->cars[order_[k]];
        // Seat 0 alone does not prove ownership: when the local index is out of range, seat 0
        // holds another player's car.
        const bool own = k == 0 && race_->local < race_->cars.size();
        if (!own) cars[k] = &car;
        Standing& s = standings_[k];
        s.index = k;
        s.id = car.player;
        s.name = car.name;
        s.car = car.car;
        s.own = own;
    }
    // The far past start lets the first contact with each car pass the log gap in after_step(). In
    // observed_, -1 means the finish has not been seen yet.
    hit_logged_.assign(n, -(std::int64_t{1} << 30));
    observed_.assign(n, -1);
    claimed_.assign(n, false);
    cars_done_.assign(n, false);
}

// Delegates the seat setup, then replaces the default running phase with loading. The session is
// kept as a plain pointer, so it must outlive this object's use of it.
NetRace::NetRace(torv::net::Session& session, std::shared_ptr<const OnlineRace> race)
    : NetRace(std::move(race), session.hosting()) {
    net_ = &session;
    state = kLoading;
    const bool joined = !session.hosting() && session.own_id() >= 0;
    session_active = session.socket().is_open() && (session.hosting() || joined);
}

NetRace::~NetRace() = default;

// Checked afresh before each send, because the socket can close before any event has cleared
// session_active.
bool NetRace::online() const {
    return net_ && session_active && net_->socket().is_open() && (net_->hosting() || net_->own_id() >= 0);
}

// Returns -1 for an unknown id. Callers that change another car test for seat >= 1, which rejects
// both unknown players and the own car.
int NetRace::seat_of(std::uint8_t id) const {
    for (std::size_t k = 0; k < standings_.size(); ++k)
        if (standings_[k].id == id) return static_cast<int>(k);
    return -1;
}

// A player's name for a log line.
std::string NetRace::name_of(std::size_t seat) const {
    return seat < standings_.size() ? torv::net::printable(standings_[seat].name) : std::string("a player");
}

// Can be called again with a rebuilt session. The new field starts empty, so what this object
// remembers is put back into it: the counter, the tire change callback, the cars that left and the
// service records.
void NetRace::attach(sim::Session& session) {
    local_ = &session;
    if (!race_) return;
    std::vector<NetField::CarInfo> infos(standings_.size());
    for (std::size_t k = 0; k < standings_.size(); ++k) {
        const RaceCar& car = race_->cars[order_[k]];
        infos[k] = {car.player, car.name, car.asm_on, car.tcs_on,
                    k < session.sim_cars.size() ? torv::ee::to_host(session.sim_cars[k].p.top_speed) : 0.0f};
    }
    // The counter must be saved before the reset destroys the old field; otherwise the new one
    // would start from an outdated value.
    if (field) counter_ = field->counter;
    field.reset();
    field = std::make_unique<NetField>(session, std::move(infos), 0);
    field->counter = counter_;
    if (tire_change_) field->set_tire_change(tire_change_);
    for (std::size_t k = 1; k < standings_.size(); ++k)
        if (standings_[k].left) field->set_gone(k);
    // Service blocks may have arrived while there was no field to take them, so each is fetched
    // from the session again.
    for (std::size_t k = 1; k < standings_.size(); ++k) take_service(k);
}

void NetRace::set_tire_change(TireChange change) {
    tire_change_ = std::move(change);
    if (field && tire_change_) field->set_tire_change(tire_change_);
}

// Cars that had finished keep their result and are not marked as left, though the field drops
// every other car. A race still loading or waiting starts running, since no start signal will
// come; one that is over stays over.
void NetRace::lose_connection(const std::string& reason) {
    session_active = false;
    connection_lost = true;
    lost_reason = reason;
    for (std::size_t k = 1; k < standings_.size(); ++k) {
        if (!standings_[k].finished) standings_[k].left = true;
        if (field) field->set_gone(k);
    }
    messages.push_back("Connection lost: " + reason);
    if (state != kOver) state = kRunning;
}

void NetRace::handle(const torv::net::Event& e) {
    using torv::net::Event;
    const int seat = seat_of(e.player);
    switch (e.kind) {
    case Event::Error:
    case Event::Disconnected: lose_connection(e.text); break;
    case Event::CarData:
        // The event only says whose data changed; take_service() fetches the block itself from the
        // session.
        if (seat >= 1) take_service(static_cast<std::size_t>(seat));
        break;
    case Event::Contact:
        // A contact is applied only when it names the own car as the one hit, so contacts between
        // two other players have no effect here.
        if (seat >= 1 && field && net_ && e.other == net_->own_id())
            field->take_hit(static_cast<std::size_t>(seat), e.hit, clock_);
        break;
    case Event::Flag: {
        std::string text = "Warning: " + (seat >= 0 ? shown_name(standings_[static_cast<std::size_t>(seat)].name) : std::string("a player")) +
                           " " + torv::net::flag_text(e.flag);
        const int by = seat_of(e.reporter);
        if (by >= 0) text += " (seen by " + shown_name(standings_[static_cast<std::size_t>(by)].name) + ")";
        messages.push_back(std::move(text));
        break;
    }
    case Event::Go:
        // A start signal outside loading still updates the time but does not move the phase back.
        start_ms_ = e.time_ms;
        if (state == kLoading) state = kWaiting;
        break;
    case Event::Finish:
        // Only the first finish of a car counts. A repeated event would otherwise overwrite the
        // times and push a second claim.
        if (seat >= 1 && !standings_[static_cast<std::size_t>(seat)].finished) {
            const auto k = static_cast<std::size_t>(seat);
            Standing& s = standings_[k];
            s.finished = true;
            s.finish_ticks = ticks_of(e.value1);
            s.best_ticks = e.value2 < 0 ? -1 : ticks_of(e.value2);
            claims.push_back({k, s.finish_ticks, s.best_ticks});
            if (field) field->set_finished(k);
            torv::log_message(torv::LogLevel::Info, "Online: %s finished in %.3f s", name_of(k).c_str(), e.value1);
        }
        break;
    case Event::Retired:
        // The check on `left` keeps a repeated retirement from giving a second message.
        if (seat >= 1 && !standings_[static_cast<std::size_t>(seat)].left) {
            const auto k = static_cast<std::size_t>(seat);
            standings_[k].left = true;
            if (field) field->set_gone(k);
            messages.push_back(shown_name(standings_[k].name) + " left the race");
        }
        break;
    case Event::Lobby: state = kOver; break;
    default: break;
    }
}

void NetRace::frame(double dt) {
    if (state == kOver) return;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // With no live session there is nobody to wait for, so loading ends at once.
    if (state == kLoading && (!session_active || !net_)) state = kRunning;
    if (!net_) return;
    // The phase is tested before each event, so once a lobby event ends the race the remaining
    // events stay in the queue.
    auto drain = [&] {
        while (state != kOver) {
            std::optional<torv::net::Event> e = net_->next_event();
            if (!e) break;
            handle(*e);
        }
    };
    net_->poll();
    drain();
    // Handling events may have ended the race or lost the connection, so both are tested again
    // before anything is sent.
    if (state == kOver || !session_active) return;
    // Loading is reported only once a local session is attached, and only once. The host then
    // waits until all players have loaded before it sends the start.
    if (state == kLoading && local_) {
        if (!loaded_sent_) {
            net_->loaded();
            loaded_sent_ = true;
        }
        if (hosting && !go_sent_ && net_->all_loaded()) {
            go_sent_ = true;
            net_->go(kStartDelayMs);
            // Handles events queued by the call within this frame; they may change the phase,
            // hence the repeated test below.
            drain();
            if (state == kOver || !session_active) return;
        }
    }
    // While racing, the start time drifts towards the session's value by at most 5% of the frame
    // time, because a jump would change the step target at once. A 0.02 s frame allows 1 ms, so a
    // 10 ms correction takes ten such frames. Before racing the value is taken whole.
    const double s = net_->race_start_ms();
    if (s > 0 && state != kLoading) {
        if (state == kRunning && start_ms_ > 0) {
            const double most = dt * 0.05 * 1000.0;
            start_ms_ += std::clamp(s - start_ms_, -most, most);
        } else {
            start_ms_ = s;
        }
    }
    if (state == kWaiting && start_ms_ > 0 && net_->now() >= start_ms_) {
        state = kRunning;
        // Counting begins at zero here, so steps are measured from the shared start and not from
        // the loading time.
        pacer.remainder = 0;
        steps_done_ = 0;
    }
    if (field) {
        for (std::size_t k = 1; k < standings_.size(); ++k) {
            const torv::net::LinkInfo link = net_->link(standings_[k].id);
            Standing& st = standings_[k];
            st.linked = link.up;
            st.direct = link.direct;
            st.round_trip_ms = link.up ? link.rtt_ms : 0;
            // A link that is down is passed as -1, while the standing shows 0 for its round trip.
            field->set_link(k, link.up ? link.rtt_ms : -1, race_->ghost_ms);
        }
    }
}

// Outside racing the pacer's remainder is dropped, so waiting time does not turn into a burst of
// steps later.
int NetRace::steps(double advance, int max) {
    if (state != kRunning) {
        pacer.remainder = 0;
        return 0;
    }
    // Without a usable shared start the frame's own advance drives the pacer, with at most 8 steps
    // a frame.
    if (!session_active || !net_ || start_ms_ <= 0) return pacer.advance(advance, std::min(max, 8));
    // The target is absolute: 500 ms after the start it is 30 steps. Frame time errors therefore
    // do not add up, and `advance` is not used on this path.
    const double target = (net_->now() - start_ms_) * 60.0 / 1000.0;
    return pacer.follow(target, steps_done_, max);
}

// The clock is stored even without a field, since events handled between steps stamp hits and
// services with it. Snapshots go in before the field's own step so that it works with the newest
// ones.
void NetRace::before_step(std::int64_t tick) {
    clock_ = tick;
    if (!field) return;
    if (net_ && session_active)
        for (std::size_t k = 1; k < standings_.size(); ++k)
            if (const torv::net::Session::Remote* r = net_->remote(standings_[k].id))
                field->receive(k, r->snapshot, tick);
    field->before_step(tick);
}

void NetRace::take_service(std::size_t seat) {
    if (!net_ || !field || seat == 0 || seat >= standings_.size()) return;
    const std::vector<std::uint8_t>* block = net_->car_info(standings_[seat].id);
    if (!block) return;
    const std::optional<CarService> service = service_of(*block);
    // A block with another race number is dropped, so records of a different race never reach this
    // car. race_ cannot be null here, because attach() creates the field only when there is a
    // race.
    if (!service || service->race_number != race_->race_number || service->events.empty()) return;
    // The same block can be offered many times; comparing the counts keeps the log to those calls
    // that change what is held.
    const std::size_t before = field->cars[seat].remote.events().size();
    field->add_service(seat, service->events, clock_);
    const std::size_t held = field->cars[seat].remote.events().size();
    if (held != before) {
        const ServiceEvent& newest = service->events.back();
        torv::log_message(torv::LogLevel::Info,
                          "Online: %s's car: %zu service events (newest: kind %d at %.2f s), at %.2f s here",
                          name_of(seat).c_str(), held, newest.kind, newest.time / 3000.0, clock_ / 3000.0);
    }
}

// The service is merged into the current car info, with kCarInfoLimit as the limit. An empty event
// list is still set but not logged.
void NetRace::publish_service(std::int64_t t) {
    if (!online() || net_->own_id() < 0 || !race_) return;
    CarService service;
    service.race_number = race_->race_number;
    service.events = services.recent(t);
    net_->set_car_info(with_service(net_->my_car_info(), service, kCarInfoLimit));
    if (!service.events.empty()) {
        const ServiceEvent& newest = service.events.back();
        torv::log_message(torv::LogLevel::Info,
                          "Online: our car's service sent at %.2f s: %zu events, the newest kind %d at %.2f s",
                          t / 3000.0, service.events.size(), newest.kind, newest.time / 3000.0);
    }
}

void NetRace::debug_lines(std::int64_t tick) const {
    if (!local_) return;
    const sim::Session& s = *local_;
    for (std::size_t k = 0; k < standings_.size() && k < s.sim_cars.size(); ++k) {
        const auto& car = s.sim_cars[k];
        const bool ghost = field && k < field->cars.size() && field->cars[k].ghost;
        // Ticks divided by 3 are milliseconds, so 450 ticks print as 150. The age stays 0 for the
        // own car and for a car without a state yet.
        long long age = 0;
        if (k > 0 && field && k < field->cars.size() && field->cars[k].remote.has_state())
            age = (tick - field->cars[k].remote.newest().tick) / 3;
        const auto& x = k < s.extras.size() ? s.extras[k] : sim::Extra{};
        torv::log_message(torv::LogLevel::Info,
                          "Online: clock %lld player %d at %.4f %.4f %.4f, %.2f km/h%s; a state %lld ms old; fuel "
                          "%.3f, front grip %.4f, tread %.2f, hold %u",
                          static_cast<long long>(tick), standings_[k].id, torv::ee::to_host(car.pos.x),
                          torv::ee::to_host(car.pos.y), torv::ee::to_host(car.pos.z),
                          torv::ee::to_host(car.speed) * 3.6, ghost ? " (ghost)" : "", age,
                          torv::ee::to_host(x.drive.fuel.fuel), torv::ee::to_host(car.w[0].wear_grip),
                          static_cast<double>(car.w[0].wear_byte), static_cast<unsigned>(car.hold));
    }
}

// The field finishes its step first, because the snapshot, contacts and flags sent below are read
// from it afterwards.
void NetRace::after_step(std::int64_t tick, const race::CarInput& input, int laps) {
    clock_ = tick;
    if (!field) return;
    field->after_step(tick);
    if (services.changed) {
        // Cleared before publishing, so one change leads to one publication and not one a step.
        services.changed = false;
        publish_service(tick);
    }
    own_snapshot_ = field->state(input, tick, laps);
    if (debug_on() && tick % 1500 == 0) debug_lines(tick);
    if (online() && !retired) {
        net_->send_state(own_snapshot_);
        ++states_sent_;
        for (const NetField::Contact& c : field->contacts) {
            if (c.index >= standings_.size()) continue;
            net_->send_contact(standings_[c.index].id, c.hit, -1);
            // Logs a contact only after more than 3000 ticks, one second, without one. The time
            // below is renewed at every contact, so two cars rubbing for five seconds give a
            // single line.
            if (tick - hit_logged_[c.index] > 3000)
                torv::log_message(torv::LogLevel::Info, "Online: our car hit %s's (%.0f N s) at %.2f s",
                                  name_of(c.index).c_str(), std::hypot(c.hit.impulse_x, c.hit.impulse_z),
                                  tick / 3000.0);
            hit_logged_[c.index] = tick;
        }
        for (const NetField::FlagOf& f : field->take_flags())
            if (f.index < standings_.size()) net_->report_flag(standings_[f.index].id, f.kind, f.value);
        // Polls within the step loop too, but events wait for the next frame(), which alone drains
        // them.
        net_->poll();
    }
    // A claim needs both the player's finish event and the local sighting, which can come in
    // either order. It is therefore tested every step, and claimed_ passes it on just once, in
    // seconds.
    for (std::size_t k = 1; k < standings_.size(); ++k) {
        if (claimed_[k] || !standings_[k].finished || observed_[k] < 0) continue;
        claimed_[k] = true;
        field->claim(k, standings_[k].finish_ticks / 3000.0, observed_[k] / 3000.0);
    }
}

void NetRace::set_progress(std::span<const double> progress, double lap_length) {
    progress_.assign(progress.begin(), progress.end());
    if (field) field->set_progress(progress, lap_length);
}

// Only the first call counts. Times travel in seconds, and the rounding in ticks_of() brings back
// the whole tick: 250501 ticks are sent as about 83.50033 s and read as 250501.
void NetRace::finished(std::int64_t finish_ticks, std::int64_t best_ticks) {
    if (finish_sent_ || standings_.empty()) return;
    finish_sent_ = true;
    Standing& own = standings_[0];
    own.finished = true;
    own.finish_ticks = finish_ticks;
    own.best_ticks = best_ticks;
    if (field) field->set_finished(0);
    if (online()) net_->send_finish(finish_ticks / 3000.0, best_ticks < 0 ? -1.0 : best_ticks / 3000.0);
    torv::log_message(torv::LogLevel::Info, "Online: finished in %.3f s; %u states sent, hits sent %u, applied %u",
                      finish_ticks / 3000.0, states_sent_, field ? field->contacts_sent : 0u,
                      field ? field->hits_applied : 0u);
    if (!field) return;
    for (std::size_t k = 1; k < standings_.size() && k < field->cars.size(); ++k) {
        const RemoteCar& r = field->cars[k].remote;
        torv::log_message(torv::LogLevel::Info,
                          "Online: %s: %u states, last error %.3f m, round trip %.1f ms; %zu service events, %u runs "
                          "again",
                          name_of(k).c_str(), r.received(), static_cast<double>(r.last_error()),
                          standings_[k].round_trip_ms, r.events().size(), r.reruns());
    }
}

// Keeps the first sighting; later ones and seats out of range are ignored.
void NetRace::observed_finish(std::size_t seat, std::int64_t ticks) {
    if (seat < observed_.size() && observed_[seat] < 0) observed_[seat] = ticks;
}

// A player who has already finished keeps the result and is not marked as left. Later calls do
// nothing, so the session is told at most once.
void NetRace::retire() {
    if (retired) return;
    retired = true;
    done = true;
    if (!standings_.empty()) standings_[0].left = !standings_[0].finished;
    if (online()) net_->retire();
}

// Returns a copy, with the ghost and state details read from the field at the time of the call.
// Seat 0 keeps its defaults for these.
std::vector<NetRace::Standing> NetRace::standings() const {
    std::vector<Standing> out = standings_;
    if (field)
        for (std::size_t k = 1; k < out.size() && k < field->cars.size(); ++k) {
            out[k].ghost = field->cars[k].ghost;
            out[k].ghost_reason = field->cars[k].ghost_reason;
            out[k].has_state = field->cars[k].remote.has_state();
        }
    return out;
}

// A seat counts as done by finishing, leaving or a car_done() mark. No seats at all gives false,
// so an empty race never looks complete.
bool NetRace::all_done() const {
    if (standings_.empty()) return false;
    for (std::size_t k = 0; k < standings_.size(); ++k)
        if (!standings_[k].finished && !standings_[k].left && !cars_done_[k]) return false;
    return true;
}

void NetRace::car_done(std::size_t i) {
    if (i < cars_done_.size()) cars_done_[i] = true;
}

bool NetRace::car_is_done(std::size_t i) const {
    return i < standings_.size() && (standings_[i].finished || standings_[i].left || cars_done_[i]);
}

// The floor of 0 covers the moment when the start has passed but frame() has not yet switched to
// racing.
double NetRace::start_in() const {
    if (state != kWaiting || !net_) return 0;
    return std::max((start_ms_ - net_->now()) / 1000.0, 0.0);
}

} // namespace kelv::net
