#pragma once

// The course's driving line (RailLine): a smoothed line through the middle of the road, made
// from the runway's checkpoints and road triangles; the kinematic simulation that drives cars
// on rails over it when no full simulation can be set up (RailSimulation); and the simple
// driver that turns the line into a car's input (follow_line).
//
// Threads: a RailLine is built on any thread from a runway nothing changes meanwhile and is
// immutable afterwards; the simulation is used by one thread.

#include "game/course/runway.h"
#include "game/race/visuals/car_figures.h"
#include "game/sim/state/simulation.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::race {

class RailLine;
struct CarInput;
CarInput follow_line(const RailLine& line, const CarState& state, float offset, float pace);

class RailLine {
public:
    using V3 = std::array<float, 3>;

    RailLine() = default;
    explicit RailLine(const course::Runway& runway);
    // With `lap_length` in place of the runway's own (a course file's runway carries none).
    RailLine(const course::Runway& runway, float lap_length);

    struct Point {
        V3 position{};
        V3 side{};          // horizontal unit vector across the road
        float distance = 0; // metres along the course
        float left = 0;     // half widths
        float right = 0;
    };
    // The line's frame at a distance; all zeros on a line that is not usable.
    struct Frame {
        V3 position{};
        V3 forward{};
        V3 side{};
        float left = 0;
        float right = 0;
        float curvature = 0; // radians a metre, positive when turning towards `side`
    };

    // In distance order.
    const std::vector<Point>& points() const { return points_; }
    // The course's lap length.
    float lap_length() const { return lap_length_; }
    // More than 2 points and a lap length above 0.
    bool usable() const { return points_.size() > 2 && lap_length_ > 0; }

    Frame at(float distance) const;
    // The nearest place on the line to `point`: writes its distance along the lap and returns
    // the offset along the frame's side there (both 0 on a line that is not usable).
    float project(const V3& point, float& distance, float& offset) const;

private:
    friend CarInput follow_line(const RailLine&, const CarState&, float, float);
    // The curve at a distance, its tangent alone, and the curvature from the tangents 5 m
    // either side. Each search for the segment starts from a hint (a point index, or the point
    // count for none) and moves it to the point found, so runs of nearby distances search little.
    struct Piece {
        std::size_t i0 = 0; // the segment
        float t = 0;
    };
    std::size_t segment_end(float wrapped, std::size_t& hint) const;
    Piece piece_at(float distance, std::size_t& hint) const;
    void curve_at(float distance, V3& position, V3& tangent, std::size_t& segment, std::size_t& hint) const;
    V3 tangent_at(float distance, std::size_t& hint) const;
    float curvature_at(float distance, std::size_t& before, std::size_t& after) const;
    // The frame but its curvature (left 0).
    Frame placed_at(float distance, std::size_t& hint) const;

    // Segment i's curve from point i to the next, its terms as the curve's formula forms them:
    // position 0.5 (a + b t + c t² + e t³), tangent 0.5 (b + c2 t + e3 t²), the chord the
    // tangent's fallback, span the segment's length along the lap.
    struct Cubic {
        V3 a{}, b{}, c{}, e{}, c2{}, e3{}, chord{};
        float span = 0;
    };
    void make_cubics();
    // Segments kBlock at a time: the box holding their ends, widened past float rounding, so
    // that project measures only the segments that can be nearest. Empty when a point is not
    // finite (project then measures every segment).
    static constexpr std::size_t kBlock = 8;
    struct Box {
        std::array<double, 3> lo{}, hi{};
    };
    void make_boxes();
    std::vector<Box> boxes_;

    std::vector<Point> points_;
    std::vector<Cubic> cubics_;
    float lap_length_ = 0;
};

// A car's input from the line: aims `offset` metres to the side of the line ahead and drives
// at the safe speed for `pace` (0 to 1). The neutral input on a line that is not usable.
CarInput follow_line(const RailLine& line, const CarState& state, float offset, float pace);

class RailSimulation : public Simulation {
public:
    struct Car {
        RailCar car;
        float distance = 0; // along the line
        float offset = 0;   // to the side, positive along the line's side
        float speed = 0;    // along the line
        float side_speed = 0;
        float yaw = 0; // relative to the line
        float pitch = 0, pitch_rate = 0;
        float roll = 0, roll_rate = 0;
        float heave = 0, heave_rate = 0;
        std::array<float, 4> wheel_heights{}; // smoothed ground heights
        bool grounded = false;
        std::int32_t gear = 1; // -1 for reverse
        bool shift_held = false;
    };

    // Car i starts at the runway's start place i; cars past the last place stand further back.
    RailSimulation(const course::Runway& runway, std::vector<RailCar> cars);
    // With the line's lap `lap_length` in place of the runway's own.
    RailSimulation(const course::Runway& runway, std::vector<RailCar> cars, float lap_length);
    void step(std::span<const CarInput> inputs, float seconds) override;
    std::span<const CarState> cars() const override { return states_; }
    const std::vector<Car>& rail_cars() const { return cars_; }
    const RailLine& line() const { return line_; }

private:
    void place(std::size_t i, float along_accel, float side_accel, const CarInput& input, float dt);

    const course::Runway* runway_;
    RailLine line_;
    std::vector<Car> cars_;
    std::vector<CarState> states_;
};

} // namespace kelv::race
