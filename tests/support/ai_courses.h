#pragma once

// Exact AI courses built in code for the computer-driver tests: a ring of a given radius whose
// main line 6 runs anticlockwise (heading t at angle t, the direction of travel (-sin t, cos t)),
// with its inner lane 2 and outer lane 1 four metres either side, a pit lane 3 eight metres out
// and a stop line 4 over a few of its points. Every line's distances are the main line's arc
// length; each line falls back to itself, 7 to 6. A seed of 0 makes every section a straight
// (kind 0); any other seed draws corner kinds 1 and 2 (arc spans around the ring's centre) and
// now and then a kind 3 section, with small braking and speed adjustments. Points come from
// the console sine and cosine, so a course is the same on every host.

#include "engine/base/ee_float.h"
#include "engine/base/ee_math.h"
#include "engine/course/ai_course.h"
#include "engine/sim/exact/car.h"

#include <cstdint>

namespace kelv::test {

inline torv::sim::exact::AiCourse ring_course(float radius, int points, std::uint32_t seed) {
    using torv::ee::from_host;
    torv::sim::exact::AiCourse c;
    const float lap = 6.2831853f * radius;
    c.course_length = from_host(lap);
    c.present = true;
    for (auto& row : c.fallback) row.fill(0xff);
    for (int l = 1; l <= 6; ++l) c.fallback[static_cast<std::size_t>(l)][0] = static_cast<std::uint8_t>(l);
    c.fallback[7][0] = 6;
    std::uint32_t state = seed;
    auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % n;
    };
    const struct {
        int line;
        float offset;
    } lines[] = {{6, 0}, {2, -4}, {1, 4}, {3, 8}};
    std::uint8_t kinds[256] = {};
    std::int8_t brake_adjust[256] = {}, speed_adjust[256] = {};
    for (int i = 0; i < points && i < 256; ++i) {
        if (seed == 0) continue;
        kinds[i] = static_cast<std::uint8_t>(next(10) == 0 ? 3 : next(3));
        brake_adjust[i] = static_cast<std::int8_t>(static_cast<int>(next(21)) - 10);
        speed_adjust[i] = static_cast<std::int8_t>(static_cast<int>(next(5)) - 2);
    }
    for (const auto& l : lines) {
        auto& line = c.lines[static_cast<std::size_t>(l.line)];
        const float r = radius + l.offset;
        for (int i = 0; i < points && i < 256; ++i) {
            const float t = 6.2831853f * static_cast<float>(i) / static_cast<float>(points);
            torv::sim::exact::AiPoint p;
            p.flags[0] = kinds[i];
            p.flags[1] = static_cast<std::uint8_t>(brake_adjust[i]);
            p.flags[2] = static_cast<std::uint8_t>(speed_adjust[i]);
            p.x = torv::ee::mul(from_host(r), torv::ee::cos(from_host(t)));
            p.z = torv::ee::mul(from_host(r), torv::ee::sin(from_host(t)));
            p.distance = from_host(t * radius);
            p.radius = from_host(r);
            p.heading = from_host(t);
            line.push_back(p);
        }
    }
    const auto& main = c.lines[6];
    for (int i = 1; i < points && i < 6; ++i) c.lines[4].push_back(main[static_cast<std::size_t>(i)]);
    for (auto& p : c.lines[4]) p.flags[0] = 0;
    return c;
}

// The computer car the ring's tests and benchmarks drive: a 1,200 kg car with an engine, grippy
// tyres and a driver block that looks ahead, steers and holds its speed; its time step, top
// speed, load curves and place are the caller's.
inline void ring_driver(torv::sim::exact::Car& c) {
    using torv::ee::from_host;
    const torv::ee::F one{0x3F800000u};
    c.control = 2;
    c.p.d.up_rpm = 6000;
    c.p.e.rev_limit = 8000;
    c.p.e.idle = 900;
    for (auto& t : c.p.tire) {
        t.peak_slip = from_host(0.15f);
        t.grip = one;
        t.mu.fill(from_host(9.0f));
        t.brake_peak = one;
    }
    c.p.weight = from_host(1200);
    c.p.width = {one, one};
    c.p.cam_offset = {one, one};
    c.p.max_lock = from_host(0.6f);
    for (auto& w : c.w) w.wear_grip = one;
    torv::sim::exact::Driver& ai = c.ai;
    ai.brake_factor = from_host(1.2f);
    ai.throttle_scale = one;
    ai.front_weight = from_host(0.55f);
    ai.speed_scale = from_host(0.9f);
    ai.look_speed = from_host(0.05f);
    ai.look_min = from_host(8);
    ai.look_max = from_host(25);
    ai.steer_rate = from_host(1.5f);
    ai.yaw_gain = from_host(0.4f);
    ai.sat_throttle = from_host(0.5f);
    ai.sat_brake = from_host(0.2f);
}

} // namespace kelv::test
