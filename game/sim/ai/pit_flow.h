#pragma once

// The pit-lane flow of one car and one step: whether the car needs or asks for a stop or
// owes a drive-through, when it turns into the lane, stops at its box, what service it gets
// and when it rejoins. Pure decisions over small records in console floats (torv::ee::F,
// comparisons by value, a denormal counting as zero); the actions it answers are carried out
// by PitStops. Counts are in steps of 1/60 s.
//
// Distances are unwrapped before every comparison: a distance below half the course length
// gets the length added, so the stretch around the start line, where the lane lies, is
// continuous. A car passes point b going from a to c when a < b and c >= b.
//
// Outside values: any markers (none, one, not increasing, far outside the lap), a course
// length of 0, any car index, packed choices of any bytes and tyre kinds of any value are
// safe; out-of-range markers, boxes and headings read 0.0 and message indices above 15 read
// code 0. Nothing throws but allocation.
//
// Threads: plain records; a PitFlow is read-only after construction.

#include "engine/base/ee_float.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::ai {

// The pit lane, from racing line 4: one distance and one heading per point. Markers double
// as boxes (box k lies at marker k). Empty: the course has no pit lane.
struct PitLine {
    std::vector<torv::ee::F> markers;
    std::vector<torv::ee::F> headings;

    // Marker i, a negative i counting from the end; 0.0 outside the list.
    torv::ee::F marker(int i) const;
    // The distance and heading of box k; 0.0 for a negative or too large k.
    torv::ee::F box_distance(int box) const;
    torv::ee::F box_heading(int box) const;
};

// One car's pit state; PitStops keeps one per car.
struct PitCar {
    // flags
    static constexpr std::uint8_t kLineCrossed = 0x01;
    static constexpr std::uint8_t kPitNeeded = 0x04;
    static constexpr std::uint8_t kPitRequested = 0x08;
    static constexpr std::uint8_t kInPitZone = 0x10;
    // service
    static constexpr std::uint16_t kOfferTires = 0x004;
    static constexpr std::uint16_t kOfferFuel = 0x008;
    static constexpr std::uint16_t kChoosing = 0x010;
    static constexpr std::uint16_t kRefuelStarted = 0x020; // cleared by the race world
    static constexpr std::uint16_t kFrontTires = 0x040;
    static constexpr std::uint16_t kRearTires = 0x080;
    static constexpr std::uint16_t kRefuel = 0x100;
    static constexpr std::uint16_t kJackDown = 0x200; // cleared by the race world
    static constexpr std::uint16_t kTireBits = kFrontTires | kRearTires;
    // Tyre choices: 254 the default set, 255 no change, else an index into the pit tyres.
    static constexpr std::uint8_t kDefaultTire = 254;
    static constexpr std::uint8_t kNoTire = 255;

    std::uint8_t flags = 0;
    std::int8_t box = 0; // negative: no box
    std::uint16_t service = 0;
    std::uint16_t hold = 0;
    std::uint8_t declined = 0;
    std::uint8_t worn = 0;
    std::uint8_t message_index = 0;
    std::uint8_t message = 0;
    std::uint8_t drive_through = 0; // 0 none, 1 owed, 2 being served
    std::int16_t wait = 0;          // -1: the next stop starts no countdown
    std::uint8_t front_tire = kNoTire;
    std::uint8_t rear_tire = kNoTire;
};

// The box of car i: 8 - i, at least -128, so that no car beyond 8 has one.
std::int8_t pit_box(std::size_t car);

// Who drives a car (Field::control) and the driver's kind (Field::kind) as the flow reads them.
namespace pit_control {
inline constexpr std::uint8_t player = 0, bvex = 1, computer = 2;
}
namespace pit_mode {
inline constexpr std::uint8_t racing = 0, driving_on = 1, entering = 2, stopping = 3, leaving = 4;
}

struct PitInputs {
    torv::ee::F distance;
    torv::ee::F previous_distance;
    torv::ee::F course_length;
    torv::ee::F speed;
    torv::ee::F lateral_speed;
    std::uint8_t control = 0;
    std::uint8_t mode = 0;
    std::uint32_t car = 0;
    std::uint32_t lap_state = 0;
    bool any_contact = false;
    bool wall_contact = false;
    bool pit_lane = false;
    bool crossed = false;
    bool japan = false;
    bool bvex_start = false;
};

struct PitAction {
    enum class Code : std::uint32_t { Enter, Stop, Leave, Rejoin, StopInBox, Face, PitIn, PitOut, Refuel };
    Code code = Code::Enter;
    torv::ee::F value; // Face: the heading
};

struct PitNeed {
    bool pits_on = false;
    bool fuel_carried = false;
    torv::ee::F fuel_distance;
    torv::ee::F fuel_used;
    torv::ee::F fuel;
    torv::ee::F distance;
    torv::ee::F course_length;
    torv::ee::F pit_entry; // marker 1
    bool wear_on = false;
    torv::ee::F grip_limit;
    std::vector<torv::ee::F> tire_grips; // one per wheel
    std::vector<torv::ee::F> tire_wears; // one per wheel; a missing entry reads 0.0
    std::uint32_t lap_state = 0;
    std::uint8_t control = 0;
};

struct LapStateInputs {
    std::uint8_t back_crossings = 0;
    std::uint32_t race_ms = 0;
    std::uint32_t minutes = 0; // 0: no time limit
    std::uint32_t laps = 0;    // 0: no lap count
    std::uint32_t crossings = 0;
    torv::ee::F distance;
    torv::ee::F course_length;
    bool japan = false;
};

struct ServiceInputs {
    bool pits_on = false;
    std::uint32_t lap_state = 0;
    bool fuel_carried = false;
    std::uint8_t menu_service = 0;
    std::uint8_t control = 0;
};

struct HoldStep {
    bool timed_out = false;
    bool ask_tires = false;
    bool tires_fitted = false;
    std::vector<int> wheels; // wheels whose tyres are changed now
};

// Console constants of the flow.
namespace pit_bits {
inline constexpr std::uint32_t half = 0x3F000000u;         // 0.5
inline constexpr std::uint32_t one_and_half = 0x3FC00000u; // 1.5
inline constexpr std::uint32_t fuel_judged = 0x43FA0000u;  // 500.0 m
inline constexpr std::uint32_t fuel_margin = 0x3F866666u;  // 1.05
inline constexpr std::uint32_t tenth = 0x3DCCCCCCu;        // 0.099999994
inline constexpr std::uint32_t step_time = 0x3C888889u;    // 1/60 s
inline constexpr std::uint32_t moving = 0x3FB1C71Cu;       // 5 km/h
inline constexpr std::uint32_t standing = 0x3F555553u;     // just under 3 km/h
inline constexpr std::uint32_t stop_speed = 0x41DE38E2u;   // just under 100 km/h
inline constexpr std::uint32_t before_box = 0x41C80000u;   // 25.0 m
inline constexpr std::uint32_t past_box = 0x3F000000u;     // 0.5 m
} // namespace pit_bits

// Hold counts of a stop.
namespace pit_hold {
inline constexpr std::uint16_t choosing = 721, face = 720, ask_tires = 645, tires_fitted = 644, refuel_from = 554,
                               fuel_wait = 90, new_tires = 60, jack_down = 59;
inline constexpr std::int16_t bvex_wait = 300;
} // namespace pit_hold

// True when a < b and c >= b: b was passed going from a to c.
bool between(torv::ee::F a, torv::ee::F b, torv::ee::F c);
// x, plus the course length when below half of it.
torv::ee::F pit_unwrap(torv::ee::F x, torv::ee::F course_length);

// 0 the race goes on, 1 this car's race is over, 2 the last lap's first half (the race goes on).
int lap_state(const LapStateInputs& in);
// Sets `worn` and the need and request bits.
void pit_need(PitCar& car, const PitNeed& in);
std::uint16_t service_of(const PitCar& car, const ServiceInputs& in);
// type 1 the service choice, 2 stop refuelling; any other type does nothing.
void pit_choice(PitCar& car, std::uint8_t type, std::uint8_t front, std::uint8_t rear, std::uint8_t refuel);
// One refuelling step of `rate` tenths of a litre a second.
void pit_refuel(PitCar& car, torv::ee::F& fuel, torv::ee::F capacity, torv::ee::F dt, std::uint8_t rate);
// For a car whose hold is not 0; wheels: positive for a front wheel, negative for a rear one.
HoldStep pit_hold_step(PitCar& car, const std::vector<std::int8_t>& wheels);

class PitFlow {
public:
    static constexpr int kMessages = 16;

    // The message codes: the program's bytes at 0x6207E4 + 8 i for the full edition, else 0.
    explicit PitFlow(const Program& program);
    explicit PitFlow(const std::array<std::uint8_t, kMessages>& codes) : messages_(codes) {}

    // One step of one car: `actions` is cleared and takes what the car's stop asks for, in
    // order. `offer` answers the service offered now.
    void step(PitCar& car, const PitInputs& in, const PitLine& line, std::vector<PitAction>& actions,
              const std::function<std::uint16_t()>& offer) const;
    // The state machine proper; `step` ends with it. Appends to `actions`.
    void pass(PitCar& car, const PitInputs& in, const PitLine& line, std::vector<PitAction>& actions,
              const std::function<std::uint16_t()>& offer) const;

    // Message i on the car; a zero code never replaces a shown message.
    void set_message(PitCar& car, int i) const;
    const std::array<std::uint8_t, kMessages>& messages() const { return messages_; }

private:
    std::array<std::uint8_t, kMessages> messages_{};
};

} // namespace kelv::sim::ai
