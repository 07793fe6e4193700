/*
 * Runs another player's car on its own session by restoring a confirmed state and predicting on
 * from it. receive applies a snapshot at once or queues it for predict; apply then lets advance
 * rebuild the confirmed state and run_to catch up to the present. add_service sorts pit events
 * into events_ and has the past replayed when one came too late. applied_key_ marks how far the
 * events have been played, so it must go back whenever the session is restored. display is
 * measured before and after a correction, and set_offset keeps the difference for fading.
 */
#include "game/net/remote_car.h"

#include "game/net/car_snapshot.h"
#include "game/sim/ai/pit_stops.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace kelv::net {

using torv::ee::F;
using torv::ee::to_host;

struct RemoteCar::Saved {
    sim::Session::Memory memory;
};

namespace {

constexpr std::int64_t kStep = 50;
constexpr std::size_t kMaxEvents = kMaxServiceEvents;

// Brings a heading difference into -pi to pi so the fade turns the short way: 6.2 becomes about
// -0.08. Infinity would never leave the loops, hence the test first.
float wrap_angle(float a) {
    if (!std::isfinite(a)) return 0;
    constexpr float pi = std::numbers::pi_v<float>;
    while (a > pi) a -= 2 * pi;
    while (a < -pi) a += 2 * pi;
    return a;
}

// inputs[0] is the input of the newest step; a snapshot without inputs gives a default PadInput.
torv::net::PadInput newest_input(const torv::net::CarSnapshot& s) {
    return s.input_count > 0 ? s.inputs[0] : torv::net::PadInput{};
}

} // namespace

// Defaulted here and not in the header, because destroying the unique_ptr members needs the
// complete Session and Saved types.
RemoteCar::RemoteCar() = default;
RemoteCar::~RemoteCar() = default;
RemoteCar::RemoteCar(RemoteCar&&) noexcept = default;
RemoteCar& RemoteCar::operator=(RemoteCar&&) noexcept = default;

void RemoteCar::attach(std::unique_ptr<sim::Session> session) {
    session_ = std::move(session);
    memory_ = std::make_unique<Saved>();
    if (session_) session_->save(0, memory_->memory);
    has_state_ = false;
    history_count_ = 0;
    history_.fill(Entry{});
    pasts_.clear();
    pending_.clear();
    // Events stored before the first snapshot stay in events_. With the lowest key here, the first
    // advance plays them all up to its tick.
    applied_key_ = std::numeric_limits<std::int64_t>::min();
}

void RemoteCar::set_surroundings(F slip_target, std::optional<F> line_heading, std::uint8_t line_mode, F time_scale) {
    slip_target_ = slip_target;
    line_heading_ = line_heading;
    line_mode_ = line_mode;
    time_scale_ = time_scale;
}

void RemoteCar::set_tire_change(TyreChange change, TyreRetune retune) {
    tyre_change_ = std::move(change);
    tyre_retune_ = std::move(retune);
}

RemoteCar::Offset RemoteCar::display() const {
    if (!session_ || session_->sim_cars.empty()) return {};
    const auto& car = session_->sim_cars[0];
    return {to_host(car.pos.x), to_host(car.pos.z), -to_host(car.pos.y), to_host(car.heading)};
}

float RemoteCar::decay(std::int64_t at) const {
    const double dt = static_cast<double>(std::max<std::int64_t>(at - offset_tick_, 0)) / 3000.0;
    const double factor = std::exp(-dt / 0.1);
    return factor < 0.001 ? 0.0f : static_cast<float>(factor);
}

RemoteCar::Offset RemoteCar::shown(std::int64_t at) const {
    const float k = decay(at);
    Offset out{};
    if (k == 0) return out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = offset_[i] * k;
    return out;
}

// Plays one event on car 0; the session must exist. Kind 1 does nothing here, since step reads
// holds by tick through hold_at. Values are packed by bits: for kind 4, value 5 means new tires on
// wheels 0 and 2.
void RemoteCar::apply_event(const ServiceEvent& e) {
    sim::Session& s = *session_;
    const auto v = static_cast<std::uint32_t>(e.value);
    const bool has_cars = !s.sim_cars.empty();
    switch (e.kind) {
    case 2:
        if (tyre_change_)
            tyre_change_(static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                         static_cast<std::uint8_t>(v >> 16));
        break;
    case 3:
        if (tyre_retune_) tyre_retune_(static_cast<std::uint8_t>(v & 0xFF));
        break;
    case 4:
        for (int w = 0; w < 4; ++w)
            if ((v >> w) & 1u) s.new_tire(0, w);
        break;
    case 5:
        if (has_cars && !s.extras.empty()) {
            s.extras[0].aid.bvex_level = static_cast<std::uint8_t>(v & 0xFF);
            s.extras[0].drive.shift_scale = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
        break;
    case 6: s.stop_in_box(0, F{v}); break;
    case 7: s.face(0, F{v}); break;
    case 8: s.set_fuel(0, F{v}); break;
    case 9:
        if (has_cars && s.rules_on && !s.forelap_model.forelap_tables) s.sim_cars[0].x535 = static_cast<std::uint8_t>(v & 0xFF);
        break;
    default: break;
    }
}

// Plays the events with keys above applied_key_ up to and including `upto`, so none acts twice
// until a restore moves applied_key_ back. A lower `upto` does nothing.
void RemoteCar::apply_events(std::int64_t upto) {
    if (applied_key_ >= upto) return;
    for (const ServiceEvent& e : events_) {
        const std::int64_t key = service_key(e);
        if (key > applied_key_ && key <= upto) apply_event(e);
    }
    applied_key_ = upto;
}

void RemoteCar::step(const torv::net::PadInput& input, const torv::net::CarEntry& entry,
                     const torv::net::CarMotion& motion, bool fresh, std::int64_t tick) {
    sim::Session& s = *session_;
    std::array<std::uint8_t, 32> record{};
    const race::CarInput in = driver_input(input, entry, motion, record, fresh);
    if (line_heading_) s.set_line_heading(0, *line_heading_, line_mode_);
    if (!s.sim_cars.empty()) {
        s.sim_cars[0].slip_target = slip_target_;
        s.sim_cars[0].time_scale = time_scale_;
    }
    // Keys run at four per tick. For the step at tick 100, keys up to 400 act before it and keys
    // up to 598 after it, just short of 600, where the next step begins.
    apply_events(tick * 4);
    const std::span<const race::CarInput> inputs(&in, 1);
    // Before tick 0 the session only holds the car, and no pit hold is set.
    if (tick < 0) {
        s.hold_once(inputs);
    } else {
        s.set_pit_hold(0, hold_at(events_, tick));
        s.step_once(inputs);
    }
    // Events up to 49 ticks on, and kinds 6 to 9 of the next step's tick, act after this step.
    apply_events(tick * 4 + 198);
}

// Only runs forward, in whole steps: from tick 0 a target of 120 ends at 150. The last step
// allowed starts 1,150 ticks past base_tick_, so prediction ends at 1,200 even if the target lies
// further on.
void RemoteCar::run_to(std::int64_t target) {
    while (predicted_tick_ < target && predicted_tick_ - base_tick_ <= kMaxAhead - 1) {
        step(held_input_, current_.entry, current_.motion, false, predicted_tick_);
        predicted_tick_ += kStep;
        // A ring indexed by the running count. A tick can appear more than once after a
        // correction, so apply searches from the newest entry back.
        history_[history_count_ % kHistory] = {predicted_tick_, display()};
        ++history_count_;
    }
}

// Makes the snapshot the new confirmed state. It leaves predicted_tick_ at the snapshot's tick, so
// the caller has to run the prediction forward again.
void RemoteCar::advance(const torv::net::CarSnapshot& snap) {
    sim::Session& s = *session_;
    const std::int64_t tick = snap.tick;
    if (has_state_) {
        s.restore(0, memory_->memory);
        applied_key_ = base_tick_ * 4 - 1;
        if (tick >= base_tick_ + kStep) {
            // From base 1000 to a snapshot at 1150, n is 3 and the steps start at 1000, 1050 and
            // 1100. With more than 30 steps to cover, the oldest are skipped, and put_motion below
            // closes the gap.
            const auto n = static_cast<int>(std::min<std::int64_t>((tick - base_tick_) / kStep, kMaxRerun));
            for (int k = n; k >= 1; --k) {
                // The snapshot carries a limited number of inputs; steps older than those use the
                // input held from the snapshot before.
                const bool known = snap.input_count >= k;
                step(known ? snap.inputs[static_cast<std::size_t>(k - 1)] : held_input_, snap.entry, snap.motion, known,
                     tick - kStep * k);
            }
        }
    }
    // Events due by this tick act before the motion is placed, so the received motion has the last
    // word over anything they moved.
    apply_events(tick * 4 - 2);
    put_motion(s, 0, snap.motion);
    if (!s.sim_cars.empty() && snap.entry.driver_kind != 1 && s.rules_on && !s.forelap_model.forelap_tables &&
        s.sim_cars[0].driver_kind != 1)
        s.sim_cars[0].driver_kind = snap.entry.driver_kind;
    current_ = snap;
    has_state_ = true;
    held_input_ = newest_input(snap);
    base_tick_ = predicted_tick_ = tick;
    s.save(0, memory_->memory);
    applied_key_ = tick * 4 - 1;
    // Each Past gets its own copy of the state, because memory_ is overwritten by the next
    // snapshot.
    pasts_.push_back({snap, std::make_shared<const Saved>(*memory_)});
    if (pasts_.size() > kMaxPasts) pasts_.pop_front();
}

// `before` is where the car was drawn and display() where it is now; both must belong to the same
// tick, or ordinary travel would count as error.
void RemoteCar::set_offset(const Offset& before, std::int64_t at) {
    const Offset now = display();
    for (std::size_t i = 0; i < 3; ++i) offset_[i] = before[i] - now[i];
    offset_[3] = wrap_angle(before[3] - now[3]);
    const float length = std::sqrt(offset_[0] * offset_[0] + offset_[1] * offset_[1] + offset_[2] * offset_[2]);
    // Written as a negated comparison so that a NaN length also drops the offset.
    if (!(length <= kJumpMetres)) offset_ = {};
    offset_tick_ = at;
}

void RemoteCar::apply(const torv::net::CarSnapshot& snap, std::int64_t now) {
    if (!has_state_) {
        advance(snap);
        run_to(now);
        offset_ = {};
        offset_tick_ = now;
        return;
    }
    // Predicts to `now` with the old state first, so that the old and the corrected position are
    // compared at the same tick.
    run_to(now);
    Offset before = display();
    const Offset fading = shown(now);
    // Adds what is left of the last correction. A car still drawn 0.5 m off and then corrected by
    // 1 m the same way starts fading from 1.5 m.
    for (std::size_t i = 0; i < 4; ++i) before[i] += fading[i];
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(history_count_, kHistory));
    for (std::size_t k = 1; k <= n; ++k) {
        const Entry& e = history_[(history_count_ - k) % kHistory];
        if (e.tick != snap.tick) continue;
        const float dx = e.at[0] - snap.world_pos[0], dy = e.at[1] - snap.world_pos[1], dz = e.at[2] - snap.world_pos[2];
        last_error_ = std::sqrt(dx * dx + dy * dy + dz * dz);
        // current_ is still the previous snapshot here; advance replaces it, so this has to be
        // measured before.
        last_interval_ = static_cast<double>(std::int64_t{snap.tick} - current_.tick) / 3000.0;
        break;
    }
    advance(snap);
    run_to(now);
    set_offset(before, now);
}

void RemoteCar::receive(const torv::net::CarSnapshot& snap, std::int64_t now) {
    if (!session_) return;
    if (has_state_ && snap.counter <= newest_.counter) return;
    ++received_;
    newest_ = snap;
    if (!has_state_ || snap.tick <= now) {
        // Whatever waits in the queue has a lower counter than this snapshot and is out of date
        // once this one applies.
        pending_.clear();
        apply(snap, now);
        return;
    }
    pending_.push_back(snap);
    if (pending_.size() > kMaxPending) pending_.pop_front();
}

sim::Session* RemoteCar::predict(std::int64_t target) {
    if (!session_ || !has_state_) return nullptr;
    // A queued snapshot is taken once its tick is at least one step before the target. Of several
    // that are due only the last is applied, because advance re-runs the steps between from its
    // inputs.
    if (!pending_.empty() && pending_.front().tick <= target - kStep) {
        torv::net::CarSnapshot last;
        while (!pending_.empty() && pending_.front().tick <= target - kStep) {
            last = pending_.front();
            pending_.pop_front();
        }
        apply(last, target - kStep);
    }
    run_to(target);
    return session_.get();
}

// Sets only the saved state and its bookkeeping. The session itself goes back when advance or
// rerun restores it, so one of them must follow.
void RemoteCar::confirm_from(const Past& past) {
    *memory_ = *past.memory;
    base_tick_ = past.snapshot.tick;
    current_ = past.snapshot;
    held_input_ = newest_input(past.snapshot);
}

void RemoteCar::add_service(const std::vector<ServiceEvent>& list, std::int64_t now) {
    (void)now;
    std::vector<ServiceEvent> fresh;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ServiceEvent& e = list[i];
        if (e.kind < 1 || e.kind > 9) continue;
        // The same event may arrive in several lists; only its first arrival is stored and played.
        if (std::find(events_.begin(), events_.end(), e) != events_.end()) continue;
        if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), e) !=
            list.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        const std::int64_t key = service_key(e);
        auto at = events_.end();
        while (at != events_.begin() && service_key(*std::prev(at)) > key) --at;
        events_.insert(at, e);
        fresh.push_back(e);
    }
    if (events_.size() > kMaxEvents) events_.erase(events_.begin(), events_.end() - kMaxEvents);
    if (fresh.empty() || !session_ || !has_state_) return;
    std::int64_t b = std::numeric_limits<std::int64_t>::max();
    for (const ServiceEvent& e : fresh) b = std::min(b, service_key(e));
    // The earliest new event lies before the confirmed state, so that state itself was built
    // without it and must be rebuilt from an older one.
    if (b < base_tick_ * 4) {
        auto found = pasts_.end();
        for (auto it = pasts_.end(); it != pasts_.begin();) {
            --it;
            if (std::int64_t{it->snapshot.tick} * 4 <= b) {
                found = it;
                break;
            }
        }
        if (found != pasts_.end()) {
            std::vector<torv::net::CarSnapshot> later;
            for (auto it = std::next(found); it != pasts_.end(); ++it) later.push_back(it->snapshot);
            // advance appends these snapshots again with their new states, so the old entries must
            // go first. Erasing at the back of a deque leaves `found` valid.
            pasts_.erase(std::next(found), pasts_.end());
            confirm_from(*found);
            for (const torv::net::CarSnapshot& snap : later) advance(snap);
        } else {
            // No Past reaches back far enough, so the new events act directly on the confirmed
            // state, late but not lost.
            session_->restore(0, memory_->memory);
            for (const ServiceEvent& e : fresh) apply_event(e);
            session_->save(0, memory_->memory);
        }
        ++reruns_;
        rerun();
    } else if (applied_key_ >= b) {
        rerun();
    }
}

// Repeats the prediction from the confirmed state to the same tick as before and turns the change
// in position into a fading offset.
void RemoteCar::rerun() {
    const std::int64_t a = predicted_tick_;
    Offset before = display();
    const Offset fading = shown(a);
    for (std::size_t i = 0; i < 4; ++i) before[i] += fading[i];
    session_->restore(0, memory_->memory);
    predicted_tick_ = base_tick_;
    applied_key_ = base_tick_ * 4 - 1;
    run_to(a);
    set_offset(before, a);
}

// The returned function keeps references to `db` and `program`, so both must outlive it; the
// reader is held by value.
TireChange tire_change_on(db::SpecDb& db, const sim::Program& program, FileReader reader) {
    return [&db, &program, reader = std::move(reader)](sim::Session& session, RemoteCar& car) {
        sim::ai::PitHooks hooks;
        sim::ai::add_tire_change(hooks, session, db, program, reader);
        RemoteCar::TyreChange change;
        RemoteCar::TyreRetune retune;
        // A hook that was not filled in leaves its function empty, which has_tire_change then
        // reports as false.
        if (hooks.change_tires)
            change = [h = std::move(hooks.change_tires)](std::uint8_t a, std::uint8_t b, std::uint8_t c) { h(0, a, b, c); };
        if (hooks.retune_tires) retune = [h = std::move(hooks.retune_tires)](std::uint8_t a) { h(0, a); };
        car.set_tire_change(std::move(change), std::move(retune));
    };
}

} // namespace kelv::net
