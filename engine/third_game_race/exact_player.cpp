/*
 * Advances the exact race by one tick and publishes the result. step() builds the input frames
 * from pads, plain controls or a replay, notes each car's lap state, runs the race, and then fills
 * the car slots and event lists of the shared ExactField. The getters read those slots, or the
 * race car itself, afterwards. Changes that do not travel in the input frames, such as pedal
 * style, engine condition and the autopilot taking over, are added to the record beside the
 * frames. An exception from the race sets `stopped`, and from then on step() no longer advances
 * it.
 */
#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "engine/base/frame_clock.h"
#include "engine/base/log.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/race_changes.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_race/exact_adapters.h"
#include "engine/third_game_race/human_pad.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace torv::race {
namespace {

using sim::exact::Car;
using sim::exact::RaceChange;
using torv::ee::to_host;

using sim::exact::kNoTime;
constexpr int kTimingSteps = 600;
constexpr int kTraceSteps = 120;

// The environment is read once, on the first call, so setting the variable later has no effect on
// a running process. Its mere presence turns the trace on, whatever its value.
bool debug_trace() {
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] { on = std::getenv("TORV_EXACT_DEBUG") != nullptr; });
    return on;
}

// Counts laps begun rather than laps done: 0 before the first crossing of the line, 1 during the
// first lap. crossings() relies on this when it subtracts 1 to get a zero-based lap number.
std::int16_t completed_laps(const Car& c) { return static_cast<std::int16_t>(c.laps - c.lap_base); }

// Passing means the index fits both the slot list and the race's own car list, so callers may
// index either. It reads f.race without a check, so a race must exist before the call.
bool valid_car(const ExactField& f, std::int64_t car) {
    return car >= 0 && car < static_cast<std::int64_t>(f.cars.size()) &&
           car < static_cast<std::int64_t>(f.race->cars.size());
}

// Remote cars sit in one block from first_remote, and remotes[k] belongs to race car first_remote
// + k. With first_remote 4 and two remotes, cars 4 and 5 pass, provided they also exist in the
// race.
bool is_remote(const ExactField& f, int car) {
    return car >= f.first_remote && valid_car(f, car) &&
           static_cast<std::size_t>(car - f.first_remote) < f.remotes.size();
}

bool is_local_opponent(const ExactField& f, int car) {
    return car >= f.first_opponent && car < f.first_remote && valid_car(f, car);
}

// A single shared slot that lives as long as the program, so slot() can return a reference even
// when the car index fits nothing.
const CarSlot& empty_slot() {
    static const CarSlot slot;
    return slot;
}

// Pad frames 0 and 1 from the humans, the pedal-style change, and the frames recorded.
void human_frames(ExactField& f, ExactPlayer& p, const sim::ControlInputs& inputs) {
    if (f.frames.empty()) return;
    const bool padded = p.pad != nullptr && f.program != nullptr;
    // The pad is used when there is both a pad and a program to convert it with; otherwise the
    // frame comes from the plain control inputs and the reverse request.
    f.frames[0] = padded ? exact_pad_frame(*p.pad, f.human(), *f.program) : exact_inputs_frame(inputs, p.reverse_request);
    if (padded && f.race && !f.race->cars.empty()) {
        const Car& c = f.race->cars[0];
        // pedal_style is kept as the opposite of alt_pedals, so an XOR of 1 means the two already
        // agree. With alt_pedals 1 and pedal_style 1 the XOR is 0, and a change to style 0 is
        // sent. Testing first avoids recording a change on each tick.
        if (c.control == 0 && c.pedal_style <= 1 && (c.pedal_style ^ inputs.alt_pedals) != 1) {
            const RaceChange change{0, 1, 0, static_cast<std::uint32_t>(inputs.alt_pedals ^ 1u), 0, 0};
            sim::exact::apply_change(*f.race, change);
            if (f.record) f.record->add_change(change);
        }
    }
    if (f.humans > 1 && f.frames.size() > 1)
        f.frames[1] = f.second_pad && f.program ? exact_pad_frame(*f.second_pad, f.second_human(), *f.program)
                                                : exact_inputs_frame(f.second_inputs, f.second_reverse);
    // Comes last, so the frames are recorded with both humans filled in and after a pedal change
    // of the same tick.
    if (!f.stopped && f.record) f.record->add_frame(f.frames);
}

void trace_cars(const ExactField& f) {
    const auto& race = *f.race;
    for (std::size_t i = 0; i < race.cars.size(); ++i) {
        const Car& c = race.cars[i];
        log_message(LogLevel::Info,
                    "exact car %d: pos (%.1f %.1f %.1f) %.1f km/h gear %d laps %d base %d sector %d progress %.1f "
                    "rank %d control %d kind %d finished %d start %d clock %u",
                    static_cast<int>(i), static_cast<double>(to_host(c.pos.x)), static_cast<double>(to_host(c.pos.y)),
                    static_cast<double>(to_host(c.pos.z)), static_cast<double>(to_host(c.speed) * 3.6f),
                    static_cast<int>(c.gear), static_cast<int>(c.laps), static_cast<int>(c.lap_base),
                    static_cast<int>(c.sector), static_cast<double>(to_host(c.f3e4)), static_cast<int>(c.rank),
                    static_cast<int>(c.control), static_cast<int>(c.driver_kind), static_cast<int>(c.finished),
                    static_cast<int>(race.start.count), static_cast<unsigned>(race.flow.clock));
    }
}

// Rebuilds the tick's impulses from the race's hit list. Car hits (kind 1) keep the strongest,
// while the other hits add up: strengths 0.1 and 0.2 leave a car impulse of 3000 in the first case
// and a wall impulse of 0.3 in the second. Slots are cleared first, so a tick without hits reads
// zero.
void impulses(ExactField& f) {
    for (CarSlot& s : f.cars) {
        s.wall_impulse = 0;
        s.car_impulse = 0;
    }
    f.contacts = 0;
    for (const auto& hit : f.race->hits) {
        if (hit.car < 0 || static_cast<std::size_t>(hit.car) >= f.cars.size()) continue;
        CarSlot& s = f.cars[static_cast<std::size_t>(hit.car)];
        const float impulse = to_host(hit.strength);
        if (hit.kind == 1) {
            s.car_impulse = std::max(s.car_impulse, impulse * 15000.0f);
            ++f.contacts;
        } else {
            s.wall_impulse += impulse;
        }
    }
}

// Copies the race cars into the slots that the getters read. It has to follow impulses(), because
// the telemetry and last_impact are made from this tick's wall and car impulses.
void present(ExactField& f) {
    const auto& race = *f.race;
    const std::size_t n = std::min(f.cars.size(), race.cars.size());
    for (std::size_t i = 0; i < n; ++i) {
        CarSlot& s = f.cars[i];
        const Car& c = race.cars[i];
        exact_state(c, s.setup, s.state, &race.inputs.moods);
        exact_telemetry(c, f.live_telemetry, s.wall_impulse, s.telemetry);
        // Multiplying by the inverse mass turns the larger impulse into a change of speed, so the
        // same blow counts for less on a heavy car.
        s.last_impact = std::max(s.wall_impulse, s.car_impulse) * to_host(c.p.inv_mass);
    }
}

// Replaces what present() wrote for remote cars with the state and telemetry received for them, so
// it must run after present(). It then turns contacts between a remote car and a local one into
// remote_hits and contact times.
void remote_contacts(ExactField& f) {
    for (std::size_t n = 0; n < f.remotes.size(); ++n) {
        const std::int64_t car = static_cast<std::int64_t>(f.first_remote) + static_cast<std::int64_t>(n);
        // Until a first pose has arrived, the slot keeps the state that the race itself computed.
        if (!f.remotes[n].has_pose || !valid_car(f, car)) continue;
        CarSlot& s = f.cars[static_cast<std::size_t>(car)];
        s.state = f.remotes[n].state;
        s.telemetry = f.remotes[n].telemetry;
    }
    const double now = f.race_time();
    for (const auto& contact : f.race->contacts) {
        const bool first = is_remote(f, contact.a);
        const bool second = is_remote(f, contact.b);
        if (first == second) continue; // no remote car, or two
        const int remote = first ? contact.a : contact.b;
        const int other = first ? contact.b : contact.a;
        // The other car must be the player or a local opponent. Car 1 of a second human, for
        // instance, lies below first_opponent and is passed over.
        if (other != 0 && !is_local_opponent(f, other)) continue;
        // The impulse is taken from the remote car's side, so its sign flips when the remote car
        // is the second of the pair.
        const float sign = first ? 1.0f : -1.0f;
        // Cars are named here by opponent number, with -1 for the player. With first_opponent 1,
        // remote car 4 and local car 2 become 3 and 1. The second axis is negated because the
        // race's axis points the other way.
        f.remote_hits.push_back({remote - f.first_opponent, other == 0 ? -1 : other - f.first_opponent, contact.at_x,
                                 -contact.at_y, contact.impulse_x * sign, -contact.impulse_y * sign});
        RemoteSlot& slot = f.remotes[static_cast<std::size_t>(remote - f.first_remote)];
        slot.last_contact = now;
        if (other == 0) slot.last_player_contact = now;
        // The key holds race car indices, local car first and remote second;
        // last_contact_between() must build it in the same order.
        f.contact_times[{other, remote}] = now;
    }
}

void finish_line(const ExactField& f, int i, const Car& c, double finish_time) {
    const char* label = f.cars[static_cast<std::size_t>(i)].label.c_str();
    const auto mode = f.race->mode;
    if (mode == sim::exact::Conductor::licence || mode == sim::exact::Conductor::licence_pace_car) {
        // A licence run is reported by its best lap rather than by the finish time and rank, and
        // kNoTime there means that no time was set.
        if (c.best_lap == kNoTime)
            log_message(LogLevel::Info, "Race (exact): car %d (%s) ended the licence test without a time", i, label);
        else
            log_message(LogLevel::Info, "Race (exact): car %d (%s) finished the licence test in %.3f s", i, label,
                        static_cast<double>(c.best_lap) / 1000.0);
    } else {
        log_message(LogLevel::Info, "Race (exact): car %d (%s) finished at %.3f s, position %d", i, label, finish_time,
                    static_cast<int>(c.rank));
    }
}

// Finds lap ends, sector splits and finishes by comparing each car with the snapshot that step()
// took in `before`. Cars are visited in the running order from before the step, and the -1 entries
// that pad that order are skipped. The list is rebuilt each time, so it holds the crossings of one
// tick.
void crossings(ExactField& f, ExactPlayer& p, const std::array<std::int32_t, sim::exact::kFlowCars>& order) {
    const auto& race = *f.race;
    f.crossings.clear();
    f.lap_completed = false;
    p.crossing_times.assign(f.cars.size(), {});
    const auto& events = race.events;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const auto& e = events[k];
        if (e.kind != 12 || !valid_car(f, e.car)) continue;
        auto& t = p.crossing_times[static_cast<std::size_t>(e.car)];
        t = {true, false, 0};
        // A crossing event carries no time of its own here; the time comes from a kind 14 event,
        // which must follow at once and belong to the same car. Without it the entry stays untimed
        // and the clock is used instead.
        if (k + 1 < events.size() && events[k + 1].kind == 14 && events[k + 1].car == e.car) {
            t.timed = true;
            t.value = events[k + 1].value;
        }
    }
    // The race clock runs at three counts per millisecond, so a clock of 270000 is 90000 ms.
    const std::int64_t now_ms = static_cast<std::int64_t>(race.flow.clock / 3u);
    const std::int32_t sectors = f.course && f.course->query ? f.course->query->sectors() : 0;
    for (const std::int32_t i : order) {
        if (i < 0 || !valid_car(f, i) || i == f.ghost_index || static_cast<std::size_t>(i) >= p.before.size()) continue;
        const auto& was = p.before[static_cast<std::size_t>(i)];
        const Car& c = race.cars[static_cast<std::size_t>(i)];
        const std::int16_t laps = completed_laps(c);
        const auto& t = p.crossing_times[static_cast<std::size_t>(i)];
        const std::int32_t slot = f.slot_code(i);
        // A count going from 0 to 1 is the start of the first lap and not the end of one, hence
        // the test for at least 1. A car that had finished before this step reports no more laps.
        if (was.laps >= 1 && laps > was.laps && was.finished == 0) {
            std::int64_t time = c.x530;
            std::int64_t lap_time = static_cast<std::int64_t>(c.x530) - static_cast<std::int64_t>(was.x530);
            if (i == 0) {
                f.lap_completed = true;
                f.last_lap_time = static_cast<double>(lap_time) / 1000.0;
            }
            bool from_event = false;
            if (t.present) {
                lap_time = t.timed ? t.value : now_ms - static_cast<std::int64_t>(c.x530);
                time = static_cast<std::int64_t>(c.x530) + lap_time;
                from_event = true;
            }
            // The lap number is zero-based: going from 1 to 2 laps begun reports lap 0.
            f.crossings.push_back({slot, {sectors, true, was.laps - 1, time, lap_time, from_event}});
            if (i < f.humans)
                log_message(LogLevel::Info, "Race (exact): car %d lap %d %.3f s (at %.3f s)", i, static_cast<int>(was.laps),
                            static_cast<double>(lap_time) / 1000.0, static_cast<double>(time) / 1000.0);
        } else if (t.present && was.laps == laps && laps >= 1) {
            // Here x530 is the start of the current lap. With x530 at 60000 and the clock at 90000
            // ms, an untimed split is 30000 and the crossing is placed at 60000 + 30000 = 90000.
            const std::int64_t split = t.timed ? t.value : now_ms - static_cast<std::int64_t>(c.x530);
            // Sector values 0 and 1 both give 0, so the result cannot go negative.
            const std::int32_t sector = std::max<std::int32_t>(c.sector, 1) - 1;
            const std::int32_t lap = static_cast<std::uint16_t>(laps - 1);
            f.crossings.push_back({slot, {sector, false, lap, static_cast<std::int64_t>(c.x530) + split, split, false}});
        }
        // Acts on the change from running to finished, so the finish time is stored and logged on
        // that tick and not again while the car stays finished.
        if (c.finished != 0 && was.finished == 0) {
            CarSlot& s = f.cars[static_cast<std::size_t>(i)];
            s.finish_time = static_cast<double>(c.x530) / 1000.0;
            finish_line(f, i, c, s.finish_time);
        }
    }
}

// Appends to pit_entries and pod_notes without clearing them. They build up over several steps
// until take_pit_entries() and take_pod_notes() empty them. The ghost car is left out of both.
void pits_and_notes(ExactField& f) {
    for (const auto& e : f.race->pit_events)
        if (e.kind == 1 && valid_car(f, e.car) && static_cast<std::int64_t>(e.car) != f.ghost_index)
            f.pit_entries.push_back(f.slot_code(static_cast<int>(e.car)));
    for (const auto& e : f.race->events) {
        if (!valid_car(f, e.car) || e.car == f.ghost_index) continue;
        if (e.kind == 18 && e.value == 7) {
            f.pod_notes.push_back({f.slot_code(e.car), 0});
        } else if (e.kind == 267) {
            f.pod_notes.push_back({f.slot_code(e.car), 1});
            log_message(LogLevel::Info, "Race (exact): car %d missed its stops: disqualified", e.car);
        }
    }
}

} // namespace

const char* ExactPlayer::backend_name() const { return "sim::exact::ExactRace"; }

void ExactPlayer::step(const sim::ControlInputs& inputs, double) {
    ExactField& f = *field;
    const std::uint64_t start = frame_clock::counter();
    // Cleared first, so a frame that nobody fills this tick is neutral instead of repeating the
    // last one.
    for (auto& frame : f.frames) frame = {};
    if (f.replay) {
        if (!f.stopped && f.race) {
            const auto recorded = f.playback.next(*f.race);
            // The shorter length wins, so a recording with more or fewer cars than this field
            // cannot overrun either array; the remaining frames stay empty.
            std::copy_n(recorded.begin(), std::min(recorded.size(), f.frames.size()), f.frames.begin());
        }
    } else {
        human_frames(f, *this, inputs);
    }
    // Pads last for one step and must be handed over again before the next. This runs even when
    // the race has stopped, so no pointer to an old pad is kept.
    pad = nullptr;
    f.second_pad.reset();
    // The second player's other inputs hold their value until they are set again, but a gear shift
    // is a single press. Left on, it would shift again on the following tick.
    f.second_inputs.shift_up = false;
    f.second_inputs.shift_down = false;

    std::array<std::int32_t, sim::exact::kFlowCars> order;
    order.fill(-1);
    // The order and the `before` values must be copied ahead of the race step, which changes them;
    // crossings() needs the old ones to tell what happened.
    if (f.race) order = f.race->order;
    before.resize(f.cars.size());
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        if (f.race && i < f.race->cars.size()) {
            const Car& c = f.race->cars[i];
            before[i] = {completed_laps(c), c.sector, c.finished, c.x530};
        }
        // Done before the early return below, so a stopped race ends up with equal previous and
        // current states and its cars stand still.
        f.cars[i].prev_state = f.cars[i].state;
    }
    if (f.stopped || !f.race) return;
    auto& race = *f.race;

    if (!f.remotes.empty()) {
        for (std::size_t n = 0; n < f.remotes.size(); ++n) {
            const std::int64_t car = static_cast<std::int64_t>(f.first_remote) + static_cast<std::int64_t>(n);
            if (car < 0 || car >= static_cast<std::int64_t>(race.cars.size())) continue;
            const RemoteSlot& r = f.remotes[n];
            // Worked out afresh each tick, so turning a remote ghost off again takes effect at the
            // next step.
            race.cars[static_cast<std::size_t>(car)].ghost = r.retired || r.ghost || r.finished ? 1 : 0;
        }
        const int end = std::min<int>(f.first_remote, static_cast<int>(race.cars.size()));
        // In an online race a local opponent that has finished becomes a ghost too. The range ends
        // at first_remote, so the remote flags set above are left alone.
        for (int i = std::max(f.first_opponent, 0); i < end; ++i)
            if (race.cars[static_cast<std::size_t>(i)].finished != 0) race.cars[static_cast<std::size_t>(i)].ghost = 1;
    }
    if (race.flow_inputs.logger_times) {
        const std::uint32_t frame = f.replay ? f.playback.frame : (f.record ? f.record->frames : 0u);
        const int n = std::min<int>(static_cast<int>(race.cars.size()), sim::exact::kFlowCars);
        for (int i = 0; i < n; ++i) race.set_logger_input(i, frame, race.flow_inputs.logger_flags[static_cast<std::size_t>(i)]);
    }

    try {
        if (race_step)
            race_step(race, f.frames);
        else
            race.step(f.frames);
    } catch (const std::exception& e) {
        log_message(LogLevel::Error, "Race (exact): the race step stopped: %s", e.what());
        // The tick is abandoned here: nothing below is updated, and later steps return before
        // reaching the race.
        f.stopped = true;
        return;
    }
    // Until this is set, race_time() answers with the countdown instead of the race's own clock.
    f.stepped = true;

    // The check waits until the recorded frames have run out, because the stored hash describes
    // the race as it stood when the recording was taken.
    if (f.replay && !f.replay_matches && !f.no_replay_check &&
        (f.playback.record == nullptr || f.playback.frame >= f.playback.record->frames)) {
        const bool matches = sim::exact::race_hash(race) == f.replay->hash;
        f.replay_matches = matches;
        log_message(LogLevel::Info, "Race (exact): the replay's %u frames played; the race %s the recording",
                    static_cast<unsigned>(f.replay->frames), matches ? "matches" : "DIFFERS FROM");
    }

    const std::uint64_t end = frame_clock::counter();
    // The lower bound of 1 keeps the division below from dividing by zero.
    const double frequency = static_cast<double>(std::max<std::uint64_t>(frame_clock::counter_frequency(), 1));
    // The span covers building the inputs and the race step, but not the publishing work further
    // down. The sum is divided by 600 for the log and then starts again from zero.
    f.step_ms += static_cast<double>(end - start) * 1000.0 / frequency;
    ++f.steps;
    if (f.steps % kTimingSteps == 0) {
        log_message(LogLevel::Info, "Race (exact): %.3f ms per race step (%d cars, last 600 steps)", f.step_ms / kTimingSteps,
                    static_cast<int>(race.cars.size()));
        f.step_ms = 0;
    }
    if (debug_trace() && f.steps % kTraceSteps == 0) trace_cars(f);

    // The order matters: present() reads the impulses, and remote_contacts() overwrites part of
    // what present() wrote.
    impulses(f);
    present(f);
    if (!f.remotes.empty()) remote_contacts(f);
    crossings(f, *this, order);
    pits_and_notes(f);
}

const sim::VehicleState& ExactPlayer::state() const { return slot().state; }
const sim::VehicleSetup& ExactPlayer::setup() const { return slot().setup; }
float ExactPlayer::boost() const { return slot().telemetry.boost; }

float ExactPlayer::brake_pedal() const {
    const Car* c = race_car();
    return c ? to_host(c->brake_pedal) : 0.0f;
}

const sim::VehicleTelemetry& ExactPlayer::telemetry() const { return slot().telemetry; }
std::optional<sim::VehicleFacts> ExactPlayer::facts() const { return slot().facts; }

std::int8_t ExactPlayer::gear_hint(bool& braking) const {
    const Car* c = race_car();
    braking = c && c->ai.gear_braking != 0;
    return c ? c->ai.gear_hint : 0;
}

std::uint8_t ExactPlayer::driver_kind() const {
    const Car* c = race_car();
    return c ? c->driver_kind : 0;
}

void ExactPlayer::set_pad(const PadState* p) { pad = p; }

// Hands the car to the autopilot and records the change once drive_on has accepted it, so a
// refusal leaves no trace in the record. During a replay it reports success without touching the
// car.
bool ExactPlayer::ai_take_over() {
    if (field->replay) return true;
    if (race_car() == nullptr) return false;
    // The race's own drive_on keeps the autopilot's answer to itself: ask it the same way.
    auto plan = field->race->course_plan();
    if (!sim::exact::drive_on(field->race->cars[static_cast<std::size_t>(car)], plan)) return false;
    if (field->record) field->record->add_change({0, 3, static_cast<std::uint8_t>(car), 0, 0, 0});
    return true;
}

void ExactPlayer::set_reverse_request(bool on) { reverse_request = on; }

void ExactPlayer::set_engine_condition(const sim::EngineCondition& condition) {
    const Car* c = race_car();
    if (c == nullptr || field->replay) return;
    const sim::EngineCondition now = exact_condition(*c);
    // An unchanged condition is dropped, so calling this repeatedly with the same values does not
    // fill the record.
    if (condition.odometer == now.odometer && condition.engine == now.engine && condition.oil == now.oil) return;
    // The floats travel as raw bits, so the record holds the exact values that were applied.
    const RaceChange change{0, 2, static_cast<std::uint8_t>(car), condition.odometer,
                            torv::ee::from_host(condition.engine).bits, torv::ee::from_host(condition.oil).bits};
    sim::exact::apply_change(*field->race, change);
    if (field->record) field->record->add_change(change);
}

sim::EngineCondition ExactPlayer::engine_condition() const {
    const Car* c = race_car();
    return c ? exact_condition(*c) : sim::EngineCondition{};
}

float ExactPlayer::wall_impulse() const { return slot().wall_impulse; }
float ExactPlayer::car_impulse() const { return slot().car_impulse; }
float ExactPlayer::last_impact() const { return slot().last_impact; }

// Checks the slot list, whereas race_car() checks the race's list. A car can therefore have a slot
// while race_car() is still null, for example before a race exists.
const CarSlot& ExactPlayer::slot() const {
    if (car < 0 || static_cast<std::size_t>(car) >= field->cars.size()) return empty_slot();
    return field->cars[static_cast<std::size_t>(car)];
}

const sim::exact::Car* ExactPlayer::race_car() const {
    if (!field->race || car < 0 || static_cast<std::size_t>(car) >= field->race->cars.size()) return nullptr;
    return &field->race->cars[static_cast<std::size_t>(car)];
}

} // namespace torv::race
