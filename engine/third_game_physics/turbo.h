#pragma once

// The turbo's boost over engine speed: up to two stages, each a curve below its knee by shape
// (0 a parabola to the peak, 1 quadratic from zero, 2 linear) and above it the parabola at a
// quarter of its curvature, 0 from three times the knee on. A stage with a zero peak takes no
// part. The boost is 1.0 plus the stages' parts, capped at 1.0 + `boost_max`.
// Pure; any thread.

#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

// Shape 2's product: the physics multiplies speed by peak, the parameter converter peak by
// speed (the console product is not commutative).
enum class LinearOrder : std::uint8_t { speed_first, peak_first };

// One stage's part at speed r from its knee, shape, peak and coefficient.
F turbo_part(std::int16_t knee, std::uint8_t shape, F peak, F coef, std::int16_t r, LinearOrder order);

F turbo_stage(const Engine& engine, std::int16_t rpm, int stage);
// 1.0 + the parts of the present stages (stage 0 at speed a, stage 1 at b); `parts` gets
// each stage's part, 0 for an absent one.
F boost_parts(const Engine& engine, std::int16_t a, std::int16_t b, LinearOrder order, std::array<F, 2>& parts);
F boost_raw(const Engine& engine, std::int16_t a, std::int16_t b);
F boost(const Engine& engine, std::int16_t a, std::int16_t b);

} // namespace torv::sim::exact
