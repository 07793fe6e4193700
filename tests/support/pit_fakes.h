/*
 * Lets pit-stop code run on values a test sets by hand. The view answers questions about motion
 * and contact from its own car records, while the hooks read and change a second set of records
 * for fuel, tires, holds and flags. Nothing links the two sets but the car index, so the caller
 * keeps them in step: a stop_in_box hook call, for one, leaves the view's speed as it was. The
 * field adds computer drivers and the lines they can change between.
 */
#pragma once

// Pit-stop fakes held by the caller: a simulation view of plain per-car records, hooks over
// plain per-car values that log what they are told, and a computer-driver field over fake
// cars whose pit line and lines 3, 6 and 7 are set in code. Header-only, without GoogleTest,
// for tests, benchmarks and fuzz harnesses.

#include "engine/base/ee_float.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/pit_stops.h"
#include "game/program/program.h"
#include "tests/support/field_fakes.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

struct FakePitCar {
    torv::ee::F distance, speed, lateral_speed;
    int crossings = 0;
    std::uint8_t back_crossings = 0;
    bool any_contact = false, wall_contact = false, pit_ground = false, posed = false;
};

// The getters index cars directly, so a car number must be below size(); the hooks of FakePitSim,
// by contrast, accept a number past the end.
class FakePitView final : public sim::ai::PitView {
public:
    explicit FakePitView(std::size_t n) : cars(n) {}
    std::size_t size() const override { return cars.size(); }
    torv::ee::F distance(std::size_t i) const override { return cars[i].distance; }
    int crossings(std::size_t i) const override { return cars[i].crossings; }
    std::uint8_t back_crossings(std::size_t i) const override { return cars[i].back_crossings; }
    torv::ee::F speed(std::size_t i) const override { return cars[i].speed; }
    torv::ee::F lateral_speed(std::size_t i) const override { return cars[i].lateral_speed; }
    bool any_contact(std::size_t i) const override { return cars[i].any_contact; }
    bool wall_contact(std::size_t i) const override { return cars[i].wall_contact; }
    bool on_pit_ground(std::size_t i) const override { return cars[i].pit_ground; }
    bool posed(std::size_t i) const override { return cars[i].posed; }
    std::uint64_t step_count() const override { return steps; }

    std::vector<FakePitCar> cars;
    // No getter advances this; a test that needs time to pass raises it between calls.
    std::uint64_t steps = 0;
};

// Per-car values behind the hooks; every call is logged as "name car [args]" when `log_calls`.
struct FakePitSim {
    struct Car {
        bool tank_on = false;
        torv::ee::F fuel, tank, fuel_distance, fuel_used;
        std::vector<torv::ee::F> grips, wears;
        std::uint16_t hold = 0;
        std::uint8_t flags = 0, drive_through = 0;
        // The kinds fitted now: change_tires writes them and default_tires reads them back.
        int front_kind = 3, rear_kind = 3;
        int fit_below = 256; // change_tires fits only kinds below this
    };
    explicit FakePitSim(std::size_t n) : cars(n) {}

    bool wear = false;
    torv::ee::F grip_limit;
    std::vector<Car> cars;
    bool log_calls = true;
    std::vector<std::string> log;

    // Callers build the text before this check, so turning log_calls off stops the log growing but
    // does not skip the string work.
    void note(const std::string& s) {
        if (log_calls) log.push_back(s);
    }
    // Null for a number past the end. The hooks test for it, so reads then give zero, false or
    // empty values and writes do nothing. The pointer goes stale if cars is resized.
    Car* car(std::size_t i) { return i < cars.size() ? &cars[i] : nullptr; }

    // All 22 hooks bound.
    sim::ai::PitHooks hooks() {
        using F = torv::ee::F;
        // Every lambda holds this sim's address, so the sim must outlive the hooks and stay where
        // it is; hooks taken from one sim keep acting on that one even after it is copied.
        sim::ai::PitHooks h;
        h.has_tank = [this](std::size_t i) { return car(i) && car(i)->tank_on; };
        h.fuel = [this](std::size_t i) { return car(i) ? car(i)->fuel : F{}; };
        h.tank = [this](std::size_t i) { return car(i) ? car(i)->tank : F{}; };
        h.fuel_distance = [this](std::size_t i) { return car(i) ? car(i)->fuel_distance : F{}; };
        h.fuel_used = [this](std::size_t i) { return car(i) ? car(i)->fuel_used : F{}; };
        // State setters such as this one leave no log entry; a test checks them by reading the
        // car's record.
        h.set_fuel = [this](std::size_t i, F f) {
            if (car(i)) car(i)->fuel = f;
        };
        h.wear_on = [this] { return wear; };
        h.grip_limit = [this] { return grip_limit; };
        // The whole vector is replaced, so nothing from an earlier car is left in a reused buffer.
        h.tire_grips = [this](std::size_t i, std::vector<F>& out) { out = car(i) ? car(i)->grips : std::vector<F>{}; };
        h.tire_wears = [this](std::size_t i, std::vector<F>& out) { out = car(i) ? car(i)->wears : std::vector<F>{}; };
        // Only logged: wears and grips stay as they were, so a test that needs fresh values after
        // a change sets them itself.
        h.new_tire = [this](std::size_t i, int wheel) { note("new_tire " + std::to_string(i) + " " + std::to_string(wheel)); };
        // An unknown car gives -1 for both, which differs from a real kind 0.
        h.default_tires = [this](std::size_t i) {
            return car(i) ? std::pair<int, int>{car(i)->front_kind, car(i)->rear_kind} : std::pair<int, int>{-1, -1};
        };
        h.pit_event = [this](std::size_t i, int e) { note("pit_event " + std::to_string(i) + " " + std::to_string(e)); };
        // The heading is logged as its raw bits in decimal, so a comparison is exact and no
        // rounding to text can hide a difference.
        h.stop_in_box = [this](std::size_t i, F heading) {
            note("stop_in_box " + std::to_string(i) + " " + std::to_string(heading.bits));
        };
        h.face = [this](std::size_t i, F heading) { note("face " + std::to_string(i) + " " + std::to_string(heading.bits)); };
        h.set_hold = [this](std::size_t i, std::uint16_t hold) {
            if (car(i)) car(i)->hold = hold;
        };
        h.hold = [this](std::size_t i) { return car(i) ? car(i)->hold : std::uint16_t{0}; };
        h.set_flags = [this](std::size_t i, std::uint8_t flags) {
            if (car(i)) car(i)->flags = flags;
        };
        h.drive_through = [this](std::size_t i) { return car(i) ? car(i)->drive_through : std::uint8_t{0}; };
        h.set_drive_through = [this](std::size_t i, std::uint8_t v) {
            if (car(i)) car(i)->drive_through = v;
        };
        h.change_tires = [this](std::size_t i, std::uint8_t front, std::uint8_t rear, std::uint8_t which) {
            note("change_tires " + std::to_string(i) + " " + std::to_string(front) + " " + std::to_string(rear) + " " +
                 std::to_string(which));
            // The call is logged above even when nothing is fitted. Bit 1 of `which` selects the
            // front and bit 2 the rear, each judged alone: with fit_below 4 and `which` 3, front 5
            // is refused and the old front kind stays, while rear 2 is fitted. The default of 256
            // accepts any 8-bit kind.
            if (Car* c = car(i)) {
                if ((which & 1) && front < c->fit_below) c->front_kind = front;
                if ((which & 2) && rear < c->fit_below) c->rear_kind = rear;
            }
        };
        h.retune_tires = [this](std::size_t i, std::uint8_t which) {
            note("retune_tires " + std::to_string(i) + " " + std::to_string(which));
        };
        return h;
    }
};

// A field over fake cars with a driver on every car; line 4 takes `pit_markers` (headings
// 0.25 apart), lines 3, 6 and 7 four points each so the pit operations can change lines.
struct PitField {
    // The field is built from cars and pace, so they are declared before it and destroyed after
    // it.
    FakeCars cars;
    sim::ai::Pace pace;
    std::unique_ptr<sim::ai::Field> field;

    PitField(std::size_t n, const std::vector<float>& pit_markers, float lap) : cars(n) {
        cars.lap = lap;
        // The list 0 to n - 1 is what puts a driver on every car.
        std::vector<std::size_t> list(n);
        for (std::size_t i = 0; i < n; ++i) list[i] = i;
        field = std::make_unique<sim::ai::Field>(cars, course::AiData{}, sim::Program{}, list, pace);
        // The field is built from empty course data, so its lap and lines are filled in here, with
        // the same lap the cars have.
        field->lines.lap = lap;
        // The points split the lap evenly: a lap of 400 puts them at 0, 100, 200 and 300.
        for (const int l : {3, 6, 7}) {
            auto& points = field->lines.lines[static_cast<std::size_t>(l)];
            points.resize(4);
            for (std::size_t k = 0; k < 4; ++k)
                points[k].distance = torv::ee::from_host(lap / 4 * static_cast<float>(k));
        }
        // Point k takes marker k, so three markers get headings 0, 0.25 and 0.5. An empty list
        // leaves the line without points.
        auto& pit = field->lines.lines[4];
        pit.resize(pit_markers.size());
        for (std::size_t k = 0; k < pit_markers.size(); ++k) {
            pit[k].distance = torv::ee::from_host(pit_markers[k]);
            pit[k].heading = torv::ee::from_host(0.25f * static_cast<float>(k));
        }
    }
};

} // namespace kelv::test
