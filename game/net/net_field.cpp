/*
 * Joins the main session to the remote cars around each step. The order is before_step, the
 * session's step, after_step, then state, because after_step numbers its contacts for the snapshot
 * state makes next. Between steps the network side calls receive, take_hit and the setters, which
 * mostly store facts in the Car entries; ghosts turns those facts into one reason per car. Times
 * are in ticks of 1/3000 s, as the 150 ticks paired with 0.05 s in apply_hits show.
 */
#include "game/net/net_field.h"

#include "game/net/car_snapshot.h"
#include "game/sim/record/spec.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelv::net {

using torv::ee::to_host;

// Keeps a pointer to the session, which must outlive the field. The final ghosts call makes each
// remote car a ghost until before_step works the states out for a real tick.
NetField::NetField(sim::Session& session, std::vector<CarInfo> infos, std::size_t own)
    : session_(&session), own_(own) {
    cars.resize(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        Car& c = cars[i];
        c.id = infos[i].id;
        c.name = std::move(infos[i].name);
        c.asm_ = infos[i].asm_;
        c.tcs = infos[i].tcs;
        c.top_speed = infos[i].top_speed;
        if (i == own_) continue;
        // The private copy simulates its car; only the main session's slot is posed.
        std::unique_ptr<sim::Session> own_copy = session.solo(i);
        if (own_copy) own_copy->set_posed(0, false);
        c.remote.attach(std::move(own_copy));
        session.set_posed(i, true);
        if (c.top_speed > 0) c.check.top_speed = c.top_speed;
    }
    ghosts(true);
}

// The reason is the source of truth and the ghost flag follows from it. Once the own car has
// finished, all the remote cars become ghosts.
void NetField::ghosts(bool start_rule) {
    const bool own_finished = own_ < cars.size() && cars[own_].finished;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        if (i == own_) continue;
        Car& c = cars[i];
        const char* reason = "";
        if (c.gone) reason = "left the race";
        else if (c.finished || own_finished) reason = "finished";
        else if (!c.remote.has_state()) reason = "no state yet";
        else if (c.slow_link) reason = "round trip above the lobby's limit";
        else if (start_rule) reason = "the start";
        else if (c.lap_apart) reason = "a lap apart";
        c.ghost_reason = reason;
        c.ghost = !c.ghost_reason.empty();
        session_->set_ghost(i, c.ghost);
    }
}

void NetField::update_ghosts(std::int64_t tick) { ghosts(tick < kStartTicks); }

void NetField::apply_hits(std::int64_t t) {
    const auto& states = session_->states;
    for (auto it = hits_.begin(); it != hits_.end();) {
        if (it->due > t) {
            ++it;
            continue;
        }
        // Copied before the erase, which ends the iterator's hold on it. A due hit leaves the
        // queue whether or not it passes the checks below, so it is not tried again.
        const PendingHit p = *it;
        it = hits_.erase(it);
        const Car& from = cars[p.from];
        // A contact the local step found with this car in the last 600 ticks (0.2 s) has already
        // had its effect here; applying the report too would count the bump twice.
        if (from.ghost || from.gone || from.last_contact >= t - 600) continue;
        const auto& h = p.hit;
        if (!std::isfinite(h.x) || !std::isfinite(h.z)) continue;
        const double g = std::hypot(double{h.impulse_x}, double{h.impulse_z});
        if (!std::isfinite(g) || g == 0) continue;
        if (own_ >= states.size()) continue;
        const auto& at = states[own_].position;
        // The negated form also drops the hit when the distance is NaN.
        if (!(std::hypot(double{at[0]} - h.x, double{at[2]} - h.z) <= 15.0)) continue;
        // Scales both parts alike, so the direction stays. An impulse of (72000, 96000) has length
        // 120000, the scale is 0.5, and (36000, 48000) is applied.
        const double scale = g > kMaxImpulse ? kMaxImpulse / g : 1.0;
        const auto jx = static_cast<float>(h.impulse_x * scale), jz = static_cast<float>(h.impulse_z * scale);
        // The point where the own car was when the sender saw the contact, 150 ticks ago.
        const float px = h.x + previous_vel_[0] * 0.05f, pz = h.z + previous_vel_[2] * 0.05f;
        session_->apply_impulse(own_, px, pz, jx, jz);
        ++hits_applied;
    }
}

// Ghost states are settled first because apply_hits drops hits from ghosts.
void NetField::before_step(std::int64_t tick) {
    update_ghosts(tick);
    apply_hits(tick);
    sim::Session& main = *session_;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        Car& c = cars[i];
        if (i == own_ || c.gone) continue;
        if (i < main.sim_cars.size()) {
            const auto& slot = main.sim_cars[i];
            const std::optional<torv::ee::F> line = i < main.controls.line_headings.size() ? main.controls.line_headings[i] : std::nullopt;
            const std::uint8_t mode = i < main.controls.line_modes.size() ? main.controls.line_modes[i] : std::uint8_t{0};
            c.remote.set_surroundings(slot.slip_target, line, mode, slot.time_scale);
        }
        // Asks for the state 50 ticks (1/60 s) ahead, the end of the step about to run. The
        // private copy holds its car in slot 0, whatever its index here.
        if (sim::Session* predicted = c.remote.predict(tick + 50)) {
            main.pose(i, *predicted, 0);
            const RemoteCar::Offset o = c.remote.shown(tick + 50);
            main.set_shown(i, sim::Session::Shown{{o[0], o[1], o[2]}, o[3]});
        }
        main.set_ghost(i, c.ghost);
    }
}

void NetField::after_step(std::int64_t tick) {
    contacts.clear();
    for (const sim::Session::ContactPoint& p : session_->step_work.contacts) {
        const auto first = static_cast<std::size_t>(p.car), second = static_cast<std::size_t>(p.word);
        // Lets through only contacts with the own car on exactly one side; two remote cars
        // touching are not reported from here.
        if (p.car < 0 || p.word < 0 || (first == own_) == (second == own_)) continue;
        const std::size_t other = first == own_ ? second : first;
        if (other >= cars.size()) continue;
        const float sign = first == own_ ? 1.0f : -1.0f;
        cars[other].last_contact = tick;
        // The impulse is turned round when the own car is the second of the pair, so it always has
        // the same sense for the receiver. counter + 1 is the number the next state call gives its
        // snapshot.
        contacts.push_back({other, {counter + 1, p.point[0], p.point[1], sign * p.point[2], sign * p.point[3]}});
        ++contacts_sent;
    }
}

torv::net::CarSnapshot NetField::state(const race::CarInput& input, std::int64_t tick, int laps) {
    const sim::Session& main = *session_;
    // Shifts the inputs one place back, [a, b, c] to [c, a, b], and slot 0 is then overwritten, so
    // the newest comes first.
    std::rotate(inputs_.rbegin(), inputs_.rbegin() + 1, inputs_.rend());
    race::CarInput used = input;
    // When something other than the player controls the car, its actual pedals are sent in place
    // of the pad input.
    if (own_ < main.sim_cars.size() && main.sim_cars[own_].control != 0) {
        const auto& car = main.sim_cars[own_];
        used = race::CarInput{};
        used.computer = 1;
        used.throttle = to_host(car.throttle_pedal);
        used.brake = to_host(car.brake_pedal);
        used.reverse = car.reverse_req != 0 ? 1 : 0;
    }
    inputs_[0] = pad_input(used);
    input_count_ = std::min(input_count_ + 1, 3);
    ++counter;
    const Car* me = own_ < cars.size() ? &cars[own_] : nullptr;
    const torv::net::CarEntry entry = car_entry(main, own_, me && me->asm_, me && me->tcs);
    const auto t = static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, INT32_MIN, INT32_MAX));
    torv::net::CarSnapshot s = make_snapshot(main, own_, entry, counter, t, laps, inputs_.data(), input_count_);
    if (me) s.car = me->id;
    if (has_previous_) {
        const float ex = previous_pos_[0] + previous_vel_[0] / 60, ez = previous_pos_[2] + previous_vel_[2] / 60;
        // Compares the position with where the last velocity would have led in 1/60 s. From x =
        // 100 at 60 m/s it expects 101; at 105 it is 4 m off, and this and the next 29 snapshots
        // are marked as jumped. Height is left out.
        if (std::hypot(s.world_pos[0] - ex, s.world_pos[2] - ez) > 3.0f) jump_left_ = 30;
    }
    has_previous_ = true;
    previous_pos_ = s.world_pos;
    previous_vel_ = s.world_vel;
    s.jumped = jump_left_ > 0;
    if (jump_left_ > 0) --jump_left_;
    return s;
}

void NetField::receive(std::size_t index, torv::net::CarSnapshot snapshot, std::int64_t now) {
    if (!valid_remote(index)) return;
    Car& c = cars[index];
    if (c.gone) return;
    // Drops repeated and late snapshots, so the newest state does not go backwards.
    if (c.remote.has_state() && snapshot.counter <= c.remote.newest().counter) return;
    const int gears = index < session_->specs.size() ? session_->specs[index].u8(sim::spec_at::gear_count) : 1;
    // Comes before complete_snapshot and the remote car, so figures that fail do not reach the
    // prediction.
    if (!sane(snapshot, gears)) return;
    complete_snapshot(snapshot);
    c.remote.receive(snapshot, now);
    // A bump within the last 3000 ticks (1 s) is passed to both checks, as it can explain a sudden
    // change.
    const bool recent = c.last_contact > now - 3000 || c.last_hit > now - 3000;
    add_flag(index, c.check.on_state(snapshot, recent));
    add_flag(index, c.check.on_prediction_error(c.remote.last_error(), c.remote.last_interval(), recent));
}

void NetField::add_flag(std::size_t index, const std::optional<torv::race::Flag>& flag) {
    if (flag) flags_.push_back({index, flag->kind, flag->value});
}

void NetField::add_service(std::size_t index, const std::vector<ServiceEvent>& events, std::int64_t now) {
    if (!valid_remote(index) || cars[index].gone) return;
    cars[index].remote.add_service(events, now);
}

void NetField::take_hit(std::size_t index, const torv::net::Event::Hit& hit, std::int64_t now) {
    if (!valid_remote(index)) return;
    // Noted even when the queue is full, so receive still knows of the bump.
    cars[index].last_hit = now;
    if (hits_.size() >= kMaxHits) return;
    hits_.push_back({index, hit, now + 150});
}

// Applied once to the private copies that exist now; the function is not kept.
void NetField::set_tire_change(const TireChange& change) {
    if (!change) return;
    for (std::size_t i = 0; i < cars.size(); ++i)
        if (i != own_ && cars[i].remote.session()) change(*cars[i].remote.session(), cars[i].remote);
}

void NetField::set_progress(std::span<const double> progress, double lap_length) {
    // Cleared first, so without a usable lap length or own progress no car counts as a lap apart.
    // With a lap of 5000, a gap of 4600 is over the 4500 limit.
    for (Car& c : cars) c.lap_apart = false;
    if (!(lap_length > 0) || own_ >= progress.size()) return;
    const std::size_t n = std::min(cars.size(), progress.size());
    for (std::size_t i = 0; i < n; ++i)
        cars[i].lap_apart = i != own_ && std::fabs(progress[i] - progress[own_]) > 0.9 * lap_length;
}

void NetField::set_link(std::size_t index, double round_trip_ms, int limit_ms) {
    if (index >= cars.size()) return;
    // A limit of 0 or less switches the rule off.
    cars[index].slow_link = limit_ms > 0 && round_trip_ms > limit_ms;
}

void NetField::set_gone(std::size_t index) {
    if (!valid_remote(index)) return;
    cars[index].gone = true;
    // Moves the drawn car 2000 down, out of sight. before_step passes over gone cars, so it does
    // not overwrite this.
    session_->set_shown(index, sim::Session::Shown{{0.0f, -2000.0f, 0.0f}, 0.0f});
    ghosts(true);
}

void NetField::set_finished(std::size_t index) {
    // Unlike set_gone this takes the own index too, which ghosts relies on.
    if (index < cars.size()) cars[index].finished = true;
}

// Hands over the flags and leaves the list empty, so each is reported once.
std::vector<NetField::FlagOf> NetField::take_flags() { return std::exchange(flags_, {}); }

void NetField::claim(std::size_t index, double claimed_seconds, double observed_seconds) {
    if (!valid_remote(index)) return;
    add_flag(index, cars[index].check.on_finish(claimed_seconds, observed_seconds));
}

} // namespace kelv::net
