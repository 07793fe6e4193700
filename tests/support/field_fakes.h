/*
 * Feeds computer-driver code from public vectors and switches that a test sets directly.
 * FakeSession keeps a reference to the FakeCars it is given, so that object must outlive it, and
 * what is written through its record() shows up in FakeCars::record(). A step or a hold goes
 * through run(), which copies the inputs into seen, passes each car to the per-car hook and then
 * calls the once hook.
 */
#pragma once

// A computer-driver field's car view and session held by the caller: cars as plain vectors,
// and a session that runs the field's hooks over copies of the inputs as the real one does.
// Header-only, without GoogleTest, for tests, benchmarks and fuzz harnesses.

#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"
#include "game/sim/record/record.h"
#include "game/sim/record/spec.h"

#include <stdexcept>
#include <vector>

namespace kelv::test {

using torv::ee::F;

// Cars held by the caller.
class FakeCars : public sim::ai::Cars {
public:
    explicit FakeCars(std::size_t n) : records(n), states(n), specs(n), extras(n) {}
    // The count follows states alone, while the accessors index their own vectors unchecked, so a
    // test that resizes one list must resize all four.
    std::size_t size() const override { return states.size(); }
    const torv::sim::exact::Car& record(std::size_t i) const override { return records[i]; }
    const race::CarState& state(std::size_t i) const override { return states[i]; }
    const sim::Spec& spec(std::size_t i) const override {
        // While the flag is set every call throws, which lets a test drive its caller's failure
        // path.
        if (throw_on_spec) throw std::runtime_error("spec");
        return specs[i];
    }
    std::uint8_t loose() const override { return loose_byte; }
    const sim::RoadGround* ground() const override { return road; }
    const sim::Extra& extra(std::size_t i) const override { return extras[i]; }
    // Returns true with both flags cleared, so the caller gets two definite false values, not what
    // it passed in.
    bool hits(std::size_t, bool& a, bool& b) const override {
        a = b = false;
        return true;
    }
    // Returns false and leaves the F argument as the caller had it; course_rate does the same.
    bool lat_filter(std::size_t, F&) const override { return false; }
    bool course_rate(std::size_t, F&) const override { return false; }
    const void* forelap_part(std::size_t) const override { return nullptr; }
    std::uint8_t course_kind() const override { return 0; }
    bool finished(std::size_t) const override { return false; }
    bool wear_on() const override { return wear; }
    bool japan() const override { return japan_flag; }
    float lap_length() const override {
        ++lap_reads;
        return lap;
    }

    std::vector<torv::sim::exact::Car> records;
    std::vector<race::CarState> states;
    std::vector<sim::Spec> specs;
    std::vector<sim::Extra> extras;
    float lap = 500.0f;
    mutable long lap_reads = 0; // lap_length calls
    bool throw_on_spec = false;
    std::uint8_t loose_byte = 0;
    bool wear = false;
    bool japan_flag = false;
    const sim::RoadGround* road = nullptr;
};

// A session that runs the hooks over copies of the inputs, as the real one does.
class FakeSession : public sim::ai::StepTarget {
public:
    explicit FakeSession(FakeCars& c) : cars(c) {}
    // The count rises after the hooks, so during the first step they still read step_count() as 0.
    void step_once(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) override {
        run(inputs, per_car, once);
        ++count;
    }
    // Runs the same hooks but leaves count alone, so step_count() stands still during a hold.
    void hold_once(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) override {
        ++holds;
        run(inputs, per_car, once);
    }
    std::uint64_t step_count() const override { return count; }
    unsigned start_delay(std::size_t) const override { return 0; }
    // Keeps only the car's index, in call order with repeats; the list grows across steps, unlike
    // seen.
    void set_line_heading(std::size_t i, F, std::uint8_t) override { headings.push_back(i); }
    torv::sim::exact::Car* record(std::size_t i) override { return i < cars.records.size() ? &cars.records[i] : nullptr; }
    bool rules_on() const override { return true; }
    void set_pace_byte(std::size_t, std::uint8_t) override {}
    void set_shift_factor(std::size_t, std::uint8_t) override {}
    F tank_size(std::size_t) const override { return F{}; }

    void run(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) {
        // Starts from default inputs each time: with 3 cars and 1 input, cars 1 and 2 get
        // defaults, and inputs beyond the last car are ignored.
        seen.assign(cars.size(), race::CarInput{});
        for (std::size_t i = 0; i < cars.size(); ++i) {
            if (i < inputs.size()) seen[i] = inputs[i];
            if (per_car) per_car(i, seen[i]);
        }
        if (once) once();
    }

    FakeCars& cars;
    std::uint64_t count = 0;
    int holds = 0;
    std::vector<race::CarInput> seen;
    std::vector<std::size_t> headings;
};

} // namespace kelv::test
