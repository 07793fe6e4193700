#pragma once

// The pit stops of one race around the simulation step. `before` runs just before the
// session steps: it counts the holds of stopped cars down, applies service choices, changes
// tyres and, without a `set_hold` hook, holds stopped cars on the brake. `after` runs just
// after: it judges each car's lap state and need of a stop, runs the pit-lane flow and carries
// out its actions through the field's pit operations and the hooks. Console floats only.
//
// The pit stops reach the simulation through PitHooks alone and read it through a PitView
// (SessionPitView over a Session). Every hook is optional: an unbound one skips its step, except
// that a bound `has_tank` answering true needs `fuel`, `fuel_distance` and `fuel_used`
// (std::bad_function_call otherwise). Per-car hooks are called only for cars below the view's
// car count; the Session's bindings answer false, 0, (-1, -1) or an empty list, or do
// nothing, for an index beyond its cars. Car indices beyond N, posted choices of any bytes and
// pit commands for any car are safe.
//
// Threads: the thread stepping the race only; nothing here takes a lock. The Session's hooks
// keep references to the Session (and the tyre hooks to the SpecDb and Program): they must not
// outlive them.

#include "engine/base/ee_float.h"
#include "game/sim/state/simulation.h"
#include "game/sim/ai/pit_flow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::db {
class SpecDb;
}
namespace kelv::sim {
class Session;
struct Program;
} // namespace kelv::sim

namespace kelv::sim::ai {

class Field;

// The 22 callbacks, in their order; i is a car index. `which` is bit 0 front, bit 1 rear.
struct PitHooks {
    using F = torv::ee::F;

    std::function<bool(std::size_t)> has_tank;
    std::function<F(std::size_t)> fuel;
    std::function<F(std::size_t)> tank;
    std::function<F(std::size_t)> fuel_distance;
    std::function<F(std::size_t)> fuel_used;
    std::function<void(std::size_t, F)> set_fuel;
    std::function<bool()> wear_on;
    std::function<F()> grip_limit;
    // Fill the list given (cleared first), one entry a wheel.
    std::function<void(std::size_t, std::vector<F>&)> tire_grips;
    std::function<void(std::size_t, std::vector<F>&)> tire_wears;
    std::function<void(std::size_t, int)> new_tire;
    std::function<std::pair<int, int>(std::size_t)> default_tires;
    std::function<void(std::size_t, int)> pit_event; // 1 into the lane, 6 out of it
    std::function<void(std::size_t, F)> stop_in_box;
    std::function<void(std::size_t, F)> face;
    std::function<void(std::size_t, std::uint16_t)> set_hold;
    std::function<std::uint16_t(std::size_t)> hold;
    std::function<void(std::size_t, std::uint8_t)> set_flags;
    std::function<std::uint8_t(std::size_t)> drive_through;
    std::function<void(std::size_t, std::uint8_t)> set_drive_through;
    std::function<void(std::size_t, std::uint8_t, std::uint8_t, std::uint8_t)> change_tires;
    std::function<void(std::size_t, std::uint8_t)> retune_tires;

    PitHooks() = default;
    PitHooks(const PitHooks&) = default;
    PitHooks& operator=(const PitHooks&) = default;
    // Member by member; the moved-from record keeps empty members.
    PitHooks(PitHooks&& other) noexcept;
    PitHooks& operator=(PitHooks&& other) noexcept;
};

// Hooks 0 to 10 and 13 to 19 bound to the Session.
PitHooks session_pit_hooks(Session& session);
// Binds hooks 11, 20 and 21 over each car's pit tyre list, built once here.
void add_tire_change(PitHooks& hooks, Session& session, db::SpecDb& db, const Program& program,
                     const std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>& read_file);

struct PitRace {
    std::uint32_t laps = 0; // 0: no lap count
    std::uint8_t pits_on = 0;
    std::uint32_t minutes = 0; // 0: no time limit
    std::uint8_t menu_service = 0;
    std::uint8_t refuel_rate = 20; // tenths of a litre a second
    std::uint8_t bvex_start = 0;
};

// What `after` reads of the simulation.
class PitView {
public:
    virtual ~PitView() = default;
    virtual std::size_t size() const = 0;
    // The presented course distance.
    virtual torv::ee::F distance(std::size_t i) const = 0;
    virtual int crossings(std::size_t i) const = 0;
    virtual std::uint8_t back_crossings(std::size_t i) const = 0;
    virtual torv::ee::F speed(std::size_t i) const = 0;
    virtual torv::ee::F lateral_speed(std::size_t i) const = 0;
    virtual bool any_contact(std::size_t i) const = 0;
    virtual bool wall_contact(std::size_t i) const = 0;
    // Some wheel on the ground on a surface with flag bit 0 (the pit lane).
    virtual bool on_pit_ground(std::size_t i) const = 0;
    virtual bool posed(std::size_t i) const = 0;
    virtual std::uint64_t step_count() const = 0;
};

class SessionPitView final : public PitView {
public:
    explicit SessionPitView(const Session& session) : s_(&session) {}
    std::size_t size() const override;
    torv::ee::F distance(std::size_t i) const override;
    int crossings(std::size_t i) const override;
    std::uint8_t back_crossings(std::size_t i) const override;
    torv::ee::F speed(std::size_t i) const override;
    torv::ee::F lateral_speed(std::size_t i) const override;
    bool any_contact(std::size_t i) const override;
    bool wall_contact(std::size_t i) const override;
    bool on_pit_ground(std::size_t i) const override;
    bool posed(std::size_t i) const override;
    std::uint64_t step_count() const override;

private:
    const Session* s_;
};

class PitStops {
public:
    using F = torv::ee::F;

    struct Stop {
        int lap = 0, front = -1, rear = -1;
    };
    struct Choice {
        std::uint32_t packed = 0; // type, front, rear, refuel from the lowest byte
        bool set = false;
    };
    static constexpr std::uint32_t kDefaultChoice = 0xFEFEFE01u;

    PitStops(const Field& field, const Program& program, std::size_t cars, PitHooks&& hooks, PitRace race);

    void before(const Field& field, std::span<race::CarInput> inputs);
    void after(const Session& session, Field& field);
    void after(const PitView& view, Field& field);

    bool in_stretch(std::size_t car, float course_length) const;
    // Stores a packed choice for the next `before`.
    void post_choice(std::size_t car, std::uint32_t packed);
    // The pit command: on or off, or (toggle) the other way.
    void request(std::size_t car, bool on);
    void toggle_request(std::size_t car);

    std::size_t size() const { return cars.size(); }
    bool japan() const { return japan_; }
    const PitRace& race() const { return race_; }
    const PitLine& line() const { return line_; }
    const PitHooks& hooks() const { return hooks_; }

    // Per car, read by the race world, the race screen and the posting code.
    std::vector<PitCar> cars;
    std::vector<F> previous_distance;
    std::vector<int> previous_crossings;
    std::vector<int> stops;
    std::vector<int> lap_states;
    std::vector<std::array<Stop, 4>> history; // newest first
    std::vector<Choice> choices;
    std::vector<std::uint8_t> pending;
    // Front, front, rear, rear.
    std::vector<std::int8_t> wheels{1, 1, -1, -1};

private:
    void before_car(std::size_t i, race::CarInput& input);
    void after_car(std::size_t i, const PitView& view, Field& field, F course_length, std::uint32_t race_ms,
                   const std::function<std::uint16_t()>& offer);
    void act(std::size_t i, const PitAction& action, Field& field, int crossings);

    PitFlow flow_;
    PitLine line_;
    PitHooks hooks_;
    PitRace race_;
    bool japan_ = false;
    std::vector<PitAction> actions_; // reused every step
    PitNeed need_{};                  // likewise, for its wheel lists
    // What the offer callable answers for: set per car in `after`.
    const PitCar* offer_car_ = nullptr;
    ServiceInputs offer_in_{};
};

} // namespace kelv::sim::ai
