/*
 * Answers questions about the whole field and takes in what comes from outside: the second
 * player's inputs, remote poses and finishes, and impulses. Opponent numbers start at
 * first_opponent in the car lists, and remote cars form a block from first_remote, so nearly each
 * access first converts a number and checks its range. Opponent lookups that need a slot or race
 * car throw when it is absent, while second-player and remote lookups answer with a default. What
 * the step publishes is read in place or, for the take_ methods, handed over and emptied.
 */
#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_race/exact_adapters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace torv::race {

namespace {

using sim::exact::Car;
using sim::exact::kNoTime;

// What slot 1 answers with one local player: a new slot's values.
const CarSlot& new_slot() {
    static const CarSlot slot{};
    return slot;
}

[[noreturn]] void no_car(const char* what, std::int64_t index) {
    throw std::out_of_range(std::string("exact field: ") + what + ": no car " + std::to_string(index));
}

// Completed laps as the race counts them: `laps` minus `lap_base`.
int lap_difference(const Car& car) { return static_cast<int>(car.laps) - static_cast<int>(car.lap_base); }

// Converts 83456 to 83.456, and the no-time marker to -1 so that it cannot be taken for a very
// long lap.
double seconds_or_none(std::uint32_t ms) { return ms == kNoTime ? -1.0 : static_cast<double>(ms) / 1000.0; }

bool finite(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Race car `index`, or std::out_of_range.
const Car& race_car(const ExactField& field, std::int64_t index, const char* what) {
    if (!field.race || index < 0 || index >= static_cast<std::int64_t>(field.race->cars.size())) no_car(what, index);
    return field.race->cars[static_cast<std::size_t>(index)];
}

const CarSlot& slot_at(const ExactField& field, std::int64_t index, const char* what) {
    if (index < 0 || index >= static_cast<std::int64_t>(field.cars.size())) no_car(what, index);
    return field.cars[static_cast<std::size_t>(index)];
}

// Added in 64 bits, so a huge opponent number cannot overflow before the caller checks the range.
std::int64_t opponent_index(const ExactField& field, int i) {
    return static_cast<std::int64_t>(field.first_opponent) + i;
}

// The remote slot of opponent i, or null when it is not a remote car.
const RemoteSlot* remote_of(const ExactField& field, int i) {
    const std::int64_t r = opponent_index(field, i) - field.first_remote;
    if (r < 0 || r >= static_cast<std::int64_t>(field.remotes.size())) return nullptr;
    return &field.remotes[static_cast<std::size_t>(r)];
}

RemoteSlot* remote_of(ExactField& field, int i) {
    // The cast only gives back the write access that the caller's non-const field already had.
    return const_cast<RemoteSlot*>(remote_of(static_cast<const ExactField&>(field), i));
}

// A local opponent of an online race: below the first remote car and within the race.
bool local_opponent(const ExactField& field, int i) {
    if (i < 0 || field.remotes.empty() || !field.race) return false;
    const std::int64_t n = opponent_index(field, i);
    return n < field.first_remote && n < static_cast<std::int64_t>(field.race->cars.size());
}

bool has_race_car(const ExactField& field, std::int64_t n) {
    return field.race && n >= 0 && n < static_cast<std::int64_t>(field.race->cars.size());
}

// Takes the field's own course first and the race's course if there is none. With neither, or
// without a query, the length is 0 and distances shrink to the distance into the current lap.
float lap_length(const ExactField& field) {
    const sim::exact::RaceCourse* course = field.course ? field.course.get() : nullptr;
    if (course == nullptr && field.race) course = field.race->course.get();
    if (course == nullptr || !course->query) return 0;
    return ee::to_host(course->query->course_length);
}

// Completed laps times the lap length plus the distance into the lap, the product and the
// sum each rounded in double precision.
double lap_distance(int completed, float length, const Car& car) {
    const double covered = static_cast<double>(completed) * static_cast<double>(length);
    return covered + static_cast<double>(ee::to_host(car.f3e4));
}

// Gathers one car's lap figures, or default values when the race has no such car. With laps 3 and
// base 0 the difference is 3, so two laps are done; at a length of 5000 and 1200 into the lap, the
// distance is 11200.
CarLaps lap_record(const ExactField& field, int n) {
    if (!has_race_car(field, n)) return {};
    const Car& car = field.race->cars[static_cast<std::size_t>(n)];
    const int d = lap_difference(car);
    CarLaps laps;
    laps.completed = std::max(d - 1, 0);
    laps.started = d > 0;
    laps.lap_flag = (car.x535 & 1u) != 0;
    // Before the start race_time() is negative, and the clamp keeps the lap time at zero until the
    // clock runs.
    laps.lap_time = std::max(field.race_time() - static_cast<double>(car.x530) / 1000.0, 0.0);
    laps.spare = -1;
    laps.best_lap = seconds_or_none(car.best_lap);
    laps.distance = lap_distance(laps.completed, lap_length(field), car);
    laps.finished = car.finished != 0;
    const auto& entries = field.race->flow.entries;
    // The flow entries are a separate list that may be shorter than the car list. A car without an
    // entry gets -1 and 0 for its record values.
    if (static_cast<std::size_t>(n) < entries.size()) {
        laps.record_best = seconds_or_none(entries[static_cast<std::size_t>(n)].best_lap);
        laps.record_time = static_cast<double>(entries[static_cast<std::size_t>(n)].total) / 1000.0;
    } else {
        laps.record_best = -1;
        laps.record_time = 0;
    }
    return laps;
}

// Slot 1 with two local players; a new slot's values otherwise.
const CarSlot& second_slot(const ExactField& field) {
    return field.humans > 1 && field.cars.size() > 1 ? field.cars[1] : new_slot();
}

// The race's axes have z the other way; the slot keeps the largest push it was given.
void push_car(ExactField& field, std::size_t n, float x1, float z1, float x2, float z2) {
    // Both lists are checked because an impulse needs a body as well as a car. The race itself is
    // not checked, so callers must make sure that it exists.
    if (n >= field.race->cars.size() || n >= field.race->bodies.size()) return;
    field.race->apply_impulse(static_cast<int>(n), ee::from_host(x1), ee::from_host(-z1), ee::from_host(x2),
                              ee::from_host(-z2));
    // A push of (3, 4) counts as 5, and the sign of z does not matter to the length. The value
    // lasts until the next step, where impulses() clears it and starts over.
    if (n < field.cars.size()) field.cars[n].car_impulse = std::max(field.cars[n].car_impulse, std::hypotf(x2, z2));
}

} // namespace

// Returns two lists of equal length in milliseconds, the cars' own best laps and those in the flow
// entries, with kNoTime left as it is. The player comes first and then the opponents, so with two
// local players car 1 is not listed.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> ExactField::best_laps() const {
    std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> out;
    if (!race) return out;
    const auto& entries = race->flow.entries;
    const auto add = [&](std::size_t n) {
        out.first.push_back(race->cars[n].best_lap);
        out.second.push_back(n < entries.size() ? entries[n].best_lap : kNoTime);
    };
    if (race->cars.empty()) return out;
    add(0);
    // Starting no lower than 1 keeps the player from being added twice.
    for (std::size_t n = static_cast<std::size_t>(std::max(first_opponent, 1)); n < race->cars.size(); ++n) add(n);
    return out;
}

// Gives a replay back as it is, then a closed recording if there is one, and otherwise a fresh
// copy of the running record. The copy can be taken in mid-race, because the live record is not
// changed.
std::shared_ptr<const sim::exact::RaceRecord> ExactField::recording() const {
    if (replay) return replay;
    if (closed_recording) return closed_recording;
    if (!record) return nullptr;
    auto copy = std::make_shared<sim::exact::RaceRecord>(*record);
    if (race) {
        // The hash of the race at this moment goes into the copy; a later replay compares its own
        // final state with it.
        copy->hash = sim::exact::race_hash(*race);
        if (race->solo) {
            // Ending is done on a copy of the recorders, so the race's own ones carry on.
            sim::exact::SoloRecorders ended = *race->solo;
            ended.end();
            copy->run_recording = ended.run_recording();
        }
    }
    return copy;
}

bool ExactField::close_recording() {
    if (replay || !record) return false;
    // The first call freezes the recording. Later calls keep that copy and still return true, and
    // recording() hands it out from then on, whatever the race does afterwards.
    if (!closed_recording) closed_recording = recording();
    return true;
}

RaceVehicle& ExactField::player() { return player_; }
GridPose ExactField::player_grid() const { return player_grid_; }
// Counts the slots from first_opponent to the end of the list, remote cars included. Valid
// opponent numbers run from 0 to one less than this.
int ExactField::opponents() const { return static_cast<int>(cars.size()) - first_opponent; }

const std::string& ExactField::opponent_label(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_label").label;
}
const std::string& ExactField::opponent_model(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_model").model;
}
const sim::VehicleState& ExactField::opponent_state(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_state").state;
}
const sim::VehicleState& ExactField::opponent_prev_state(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_prev_state").prev_state;
}
const sim::VehicleSetup& ExactField::opponent_setup(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_setup").setup;
}

// Laps done, whereas opponent_lap_count() below gives laps begun. During the first lap the
// difference is 1, so this answers 0 and the other answers 1.
int ExactField::opponent_laps(int i) const {
    return std::max(lap_difference(race_car(*this, opponent_index(*this, i), "opponent_laps")) - 1, 0);
}
int ExactField::opponent_lap_count(int i) const {
    return std::max(lap_difference(race_car(*this, opponent_index(*this, i), "opponent_lap_count")), 0);
}

// Seconds since the start, negative before it. With 180 countdown steps left at 60 steps per
// second this is -3.0, and a race clock of 4500 gives 1.5.
double ExactField::race_time() const {
    if (!stepped || !race) return -countdown;
    if (race->start.count > 0) return -static_cast<double>(race->start.count) / tick_hz();
    return static_cast<double>(race->flow.clock) / 3000.0;
}

int ExactField::player_position() const {
    // Offline the race's own rank is enough. Online the place comes from standings(), which also
    // takes in the finish times reported for remote cars, so the two must not be mixed.
    if (remotes.empty()) return has_race_car(*this, 0) ? race->cars[0].rank : 0;
    const std::vector<Standing> list = standings();
    for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k].car == -1) return static_cast<int>(k) + 1;
    return 1;
}

double ExactField::player_finish() const { return cars.empty() ? -1.0 : cars[0].finish_time; }
double ExactField::second_finish() const { return has_second() && cars.size() > 1 ? cars[1].finish_time : -1.0; }
int ExactField::contacts_last_tick() const { return contacts; }
const std::vector<std::string>& ExactField::labels() const { return labels_; }
bool ExactField::has_second() const { return humans > 1; }
void ExactField::set_second_inputs(const sim::ControlInputs& inputs) { second_inputs = inputs; }
void ExactField::set_second_reverse(bool on) { second_reverse = on; }

const sim::VehicleState& ExactField::second_state() const { return second_slot(*this).state; }
const sim::VehicleState& ExactField::second_prev_state() const { return second_slot(*this).prev_state; }
const sim::VehicleSetup& ExactField::second_setup() const { return second_slot(*this).setup; }
GridPose ExactField::second_grid() const { return second_grid_; }
float ExactField::second_boost() const { return second_slot(*this).telemetry.boost; }

// Null without a second player, unlike opponent_telemetry() below, which throws for a missing car
// and so never returns null.
const sim::VehicleTelemetry* ExactField::second_telemetry() const {
    return has_second() && cars.size() > 1 ? &cars[1].telemetry : nullptr;
}
const sim::VehicleTelemetry* ExactField::opponent_telemetry(int i) const {
    return &slot_at(*this, opponent_index(*this, i), "opponent_telemetry").telemetry;
}
std::optional<sim::VehicleFacts> ExactField::second_facts() const {
    if (!has_second() || cars.size() < 2) return std::nullopt;
    return cars[1].facts;
}
std::optional<sim::VehicleFacts> ExactField::opponent_facts(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_facts").facts;
}
std::optional<sim::EngineCondition> ExactField::opponent_condition(int i) const {
    return exact_condition(race_car(*this, opponent_index(*this, i), "opponent_condition"));
}
void ExactField::set_second_pad(const PadState& pad) { second_pad = pad; }

// The program's own steps per second rather than a fixed 60: the countdown counts steps, and a
// 50-step program's seconds would otherwise come out a sixth short.
double ExactField::tick_hz() const {
    if (race && race->program) return static_cast<double>(race->program->behaviour.steps_per_second);
    if (program) return static_cast<double>(program->behaviour.steps_per_second);
    return 60.0;
}

float ExactField::opponent_brake(int i) const {
    return ee::to_host(race_car(*this, opponent_index(*this, i), "opponent_brake").brake_pedal);
}
float ExactField::opponent_car_impulse(int i) const {
    return slot_at(*this, opponent_index(*this, i), "opponent_car_impulse").car_impulse;
}
float ExactField::second_brake() const {
    return has_second() && has_race_car(*this, 1) ? ee::to_host(race->cars[1].brake_pedal) : 0.0f;
}
float ExactField::second_wall_impulse() const { return has_second() ? second_slot(*this).wall_impulse : 0.0f; }
float ExactField::second_car_impulse() const { return has_second() ? second_slot(*this).car_impulse : 0.0f; }
float ExactField::second_impact() const { return has_second() ? second_slot(*this).last_impact : 0.0f; }
CarLaps ExactField::second_laps() const { return has_second() ? lap_record(*this, 1) : CarLaps{}; }

// Slot -1 is the player, -2 the second player and 0 upwards the opponents. A number outside these,
// or -2 without a second player, gives default values rather than an exception.
CarLaps ExactField::car_laps(int slot) const {
    if (slot == -1) return lap_record(*this, 0);
    if (slot == -2) return has_second() ? lap_record(*this, 1) : CarLaps{};
    if (slot >= 0 && slot < opponents()) return lap_record(*this, first_opponent + slot);
    return {};
}

int ExactField::second_position() const { return has_second() && has_race_car(*this, 1) ? race->cars[1].rank : 0; }
void ExactField::set_laps(int) {}
// A reference to the list that the next step rewrites, so a caller that needs the crossings for
// longer has to copy them.
const std::vector<RaceField::CarCrossing>& ExactField::last_crossings() const { return crossings; }
// Hands over the entries gathered since the last call and leaves the list empty, so each entry is
// delivered once.
std::vector<int> ExactField::take_pit_entries() { return std::exchange(pit_entries, {}); }

bool ExactField::opponent_in_pits(int i) const {
    const std::uint8_t kind = race_car(*this, opponent_index(*this, i), "opponent_in_pits").driver_kind;
    return kind >= 2 && kind <= 4;
}

// The value 2 selects the second player; any other value means the player.
std::uint8_t ExactField::car_message(int which) const {
    if (which == 2) return has_second() && has_race_car(*this, 1) ? race->cars[1].x51c : 0;
    return has_race_car(*this, 0) ? race->cars[0].x51c : 0;
}

std::vector<RaceField::PodNote> ExactField::take_pod_notes() { return std::exchange(pod_notes, {}); }

// Lists the cars in the race's running order without the ghost. Offline that order stands; online
// the list is sorted again, because remote finishes are known from outside the local race.
std::vector<RaceField::Standing> ExactField::standings() const {
    std::vector<Standing> list;
    if (!race) return list;
    const float length = lap_length(*this);
    const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(cars.size()),
                                                      static_cast<std::int64_t>(race->cars.size()));
    list.reserve(race->order.size());
    for (const std::int32_t n : race->order) {
        if (n < 0 || n >= count || n == ghost_index) continue;
        const Car& car = race->cars[static_cast<std::size_t>(n)];
        Standing s;
        s.car = slot_code(n);
        s.finished = car.finished != 0;
        s.finish_time = s.finished ? cars[static_cast<std::size_t>(n)].finish_time : 0.0;
        s.laps = std::max(lap_difference(car) - 1, 0);
        s.distance = lap_distance(s.laps, length, car);
        const std::int64_t r = static_cast<std::int64_t>(n) - first_remote;
        // A finish reported for a remote car replaces whatever the local race worked out for it.
        if (r >= 0 && r < static_cast<std::int64_t>(remotes.size()) && remotes[static_cast<std::size_t>(r)].finished) {
            s.finished = true;
            s.finish_time = remotes[static_cast<std::size_t>(r)].finish_time;
        }
        list.push_back(s);
    }
    // The stable sort leaves cars that ranks_ahead holds equal in the race's own order.
    if (!remotes.empty()) std::stable_sort(list.begin(), list.end(), ranks_ahead);
    return list;
}

bool ExactField::opponent_remote(int i) const { return remote_of(*this, i) != nullptr; }

// Places a remote car in the race and keeps its state and telemetry in the remote slot. The next
// step copies them into the car slot after the race's own results have been written there. A pose
// for a retired car, or one without car data, is ignored.
void ExactField::set_remote_pose(int i, const RemoteCar::Pose& pose) {
    RemoteSlot* remote = remote_of(*this, i);
    const std::int64_t n = opponent_index(*this, i);
    if (remote == nullptr || remote->retired || pose.car == nullptr || !has_race_car(*this, n)) return;
    race->pose(static_cast<int>(n), *pose.car);
    remote->state = pose.state;
    exact_telemetry(*pose.car, live_telemetry, 0.0f, remote->telemetry);
    remote->has_pose = true;
}

void ExactField::set_remote_finish(int i, double time) {
    RemoteSlot* remote = remote_of(*this, i);
    // The first reported time stands; later reports for the same car are dropped.
    if (remote == nullptr || remote->finished) return;
    remote->finished = true;
    remote->finish_time = time;
}

void ExactField::set_remote_retired(int i) {
    if (RemoteSlot* remote = remote_of(*this, i)) remote->retired = true;
}

bool ExactField::opponent_retired(int i) const {
    const RemoteSlot* remote = remote_of(*this, i);
    return remote != nullptr && remote->retired;
}

std::vector<RaceField::RemoteHit> ExactField::take_remote_hits() { return std::exchange(remote_hits, {}); }

double ExactField::last_contact_with(int i) const {
    const RemoteSlot* remote = remote_of(*this, i);
    // The large negative value means no contact, so subtracting it from the current time gives a
    // very long interval and not a recent one.
    return remote != nullptr ? remote->last_player_contact : -1e18;
}

double ExactField::last_contact_between(int local, int remote) const {
    if (remote_of(*this, remote) == nullptr) return -1e18;
    // A negative local number means the player, race car 0. With first_opponent 1, local 0 and
    // remote 3 look up the pair {1, 4}, matching the way the step stores it.
    const std::int64_t a = local < 0 ? 0 : opponent_index(*this, local);
    const std::int64_t b = opponent_index(*this, remote);
    // Guards the narrowing to int below, since a large local number has not been checked against
    // the field.
    if (a > INT32_MAX) return -1e18;
    const auto it = contact_times.find({static_cast<int>(a), static_cast<int>(b)});
    return it != contact_times.end() ? it->second : -1e18;
}

double ExactField::last_local_contact(int i) const {
    const RemoteSlot* remote = remote_of(*this, i);
    return remote != nullptr ? remote->last_contact : -1e18;
}

void ExactField::apply_opponent_impulse(int i, float x1, float z1, float x2, float z2) {
    // Besides the range this requires an online race, and it makes certain that the race exists
    // before push_car() uses it. Infinite or NaN components are refused before they can enter the
    // simulation.
    if (!local_opponent(*this, i) || !finite(x1, z1, x2, z2)) return;
    push_car(*this, static_cast<std::size_t>(opponent_index(*this, i)), x1, z1, x2, z2);
}

void ExactField::apply_player_impulse(float x1, float z1, float x2, float z2) {
    if (!race || !finite(x1, z1, x2, z2)) return;
    push_car(*this, 0, x1, z1, x2, z2);
}

double ExactField::remote_observed_finish(int i) const {
    const CarSlot& slot = slot_at(*this, opponent_index(*this, i), "remote_observed_finish");
    // This is the time at which the local race saw the remote car finish, which can differ from
    // the reported time kept by set_remote_finish(). A missing slot throws, and a local opponent
    // gives -1.
    return remote_of(*this, i) != nullptr ? slot.finish_time : -1.0;
}

void ExactField::set_remote_ghost(int i, bool on) {
    if (RemoteSlot* remote = remote_of(*this, i)) remote->ghost = on;
}

bool ExactField::opponent_ghost(int i) const {
    // A local opponent counts as a ghost once it has finished, in line with the flag that the step
    // sets. The remote answer covers the ghost request and the finish; retirement is reported by
    // opponent_retired().
    if (local_opponent(*this, i)) return race->cars[static_cast<std::size_t>(opponent_index(*this, i))].finished != 0;
    const RemoteSlot* remote = remote_of(*this, i);
    return remote != nullptr && (remote->ghost || remote->finished);
}

} // namespace torv::race
