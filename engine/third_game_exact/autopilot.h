#pragma once

// The course plan the computer drivers reach the course through (its operations in the
// console's slot order; CoursePlan in race_field.h is the one implementation), and the
// hand-over calls that the race flow and the race's single-car operations use: handing a car
// to the autopilot, out of the pit lane, to the stopping line and to the end of its run, and
// a driver's mood (driver_moods.cpp). The hand-overs ask the plan's `request`: `answer` is
// the seam tests script; without one the plan's request_line puts the car on the line.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/moods.h"

#include <functional>

namespace torv::sim::exact {

struct PitInputs;
struct StopZone;

// Line, section and position arguments are a car's ai.line, ai.next and a course distance.
struct AiPlan {
    std::function<bool(Car&, int line)> answer;

    AiPlan() = default;
    AiPlan(const AiPlan&) = default;
    AiPlan& operator=(const AiPlan&) = default;
    virtual ~AiPlan() = default;

    virtual const StopZone* stop_zone() const = 0;
    // Keeps the section place and targets; the throttle factor.
    virtual F braking(Car& car) = 0;
    // The target point relative to the car into x, y; the distance used.
    virtual F target(const Car& car, int line, int section, F distance, F& x, F& y) const = 0;
    virtual F line_heading(const Car& car, int line, int section, F position) const = 0;
    virtual void speed_control(Car& car, F target_speed, F gain) const = 0;
    virtual bool request_line(Car& car, int line, bool force) const = 0;
    virtual void replan(Car& car) const = 0;
    // -1 when there is no lane.
    virtual int lane_left(int line, int section, F position) const = 0;
    virtual int lane_right(int line, int section, F position) const = 0;
    virtual F lap_length() const = 0;
    // The section points of line 4 and the start distance of point i (0 outside them).
    virtual int stop_count() const = 0;
    virtual F stop_distance(int i) const = 0;

    // True when the plan puts the car on the line: the scripted answer when there is one,
    // else request_line.
    bool request(Car& car, int line, bool force = false) const {
        return answer ? answer(car, line) : request_line(car, line, force);
    }
};

// Computer drivers of kind 2, 3 or 4 and a player's car (kind 0, control 0) first need line
// 6: a refusal answers false and changes nothing. Otherwise driver_kind := 1, true.
bool drive_on(Car& car, AiPlan& plan);
// ai.state := 0; a controlled car that is no computer driver of kind 2..4 gets driver_kind 0;
// otherwise line 7 (line 6 when controlled) is asked for, and driver_kind 0 on success.
bool pit_exit(Car& car, AiPlan& plan);
// Kind 4 becomes 2 when bit 4 of x535 is set, else 0; a car not yet finished is marked
// finished, and a computer driver of kind 2..4 gets nothing more; then end_of_run_drive.
void end_of_run(Car& car, int kind, const PitInputs& pit, AiPlan& plan);
// A pad car first gets the race's computer-driver settings; kind 1: line 6 (driver_kind 6
// when taken); kind 2: driver_kind 7; kind 3 slows the driver, then, as any other kind,
// drives on under the autopilot as drive_on does.
void end_of_run_drive(Car& car, int kind, const PitInputs& pit, AiPlan& plan);
// Line 6; driver_kind 5 when taken.
bool stop_lap(Car& car, AiPlan& plan);
void set_mood(Car& car, const MoodTables& moods, int mood, int level);

} // namespace torv::sim::exact
