#pragma once

// Third-game pad frame sequences for the recorder's tests, benchmark and fuzz seeds: a
// steering sweep read from a wheel through pad_read, and random frames within the ranges
// pad_read gives (steering ±4096, pedal words 0..4096, the frame's bytes), with holds and
// ramps so that the recorder's repeats and prediction are met.

#include "engine/third_game_exact/pad_frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::test {

// A wheel swung left and right about every six seconds, the accelerator pressed and eased,
// the brake tapped before each turn and a shift up every ten seconds.
std::vector<torv::sim::exact::ThirdPadFrame> third_steering_sweep(std::size_t frames);

std::vector<torv::sim::exact::ThirdPadFrame> third_random_pads(std::uint32_t seed, std::size_t frames);

std::vector<torv::sim::exact::RawPad> raw_pads(const std::vector<torv::sim::exact::ThirdPadFrame>& frames);

} // namespace kelv::test
