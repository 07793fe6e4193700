/*
 * Produces pad frames in two ways: the sweep computes wheel readings from the frame number and
 * passes them through pad_read, while the random generator writes frame fields directly. raw_pads
 * turns either sequence into raw pads, one for each frame.
 */
#include "tests/support/third_pad_frames.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kelv::test {

using torv::sim::exact::ThirdPadFrame;

std::vector<ThirdPadFrame> third_steering_sweep(std::size_t frames) {
    const auto program = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    std::vector<ThirdPadFrame> out;
    out.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        torv::sim::exact::PadReading r;
        r.type = 5;
        r.wheel = 1;
        // One full swing takes 360 frames. The angle is 512 at frame 0, 992 at frame 90 and 32 at
        // frame 270.
        const double phase = static_cast<double>(i) / 360.0 * 2.0 * 3.14159265358979;
        r.wheel_angle = static_cast<std::uint16_t>(512 + std::lround(480.0 * std::sin(phase)));
        r.wheel_accel = static_cast<std::uint8_t>(i % 360 < 200 ? 60 + (i % 40) : 255);
        r.wheel_brake = static_cast<std::uint8_t>(i % 360 >= 330 ? 40 : 255);
        // The reading is rebuilt for each frame, so the button is down for one frame only, first
        // at 599.
        if (i % 600 == 599) r.buttons |= torv::sim::exact::kPadShiftUp;
        out.push_back(torv::sim::exact::pad_read(r, program));
    }
    return out;
}

std::vector<ThirdPadFrame> third_random_pads(std::uint32_t seed, std::size_t frames) {
    std::mt19937 rng(seed);
    // The standard fixes the output of mt19937 but not that of the distribution, so a seed may
    // give other frames with another standard library.
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<ThirdPadFrame> out;
    ThirdPadFrame f;
    int ramp = 0;
    while (out.size() < frames) {
        // One pass changes one group of fields and the rest carry over; the ramp also lasts until
        // case 1 picks a new one.
        switch (pick(0, 5)) {
        case 0: f.steer = static_cast<std::int16_t>(pick(-4096, 4096)); break;
        case 1: ramp = pick(-60, 60); break;
        case 2: f.cross = static_cast<std::uint16_t>(pick(0, 4096)), f.present = static_cast<std::uint8_t>(pick(0, 31)); break;
        case 3: f.square = static_cast<std::uint16_t>(pick(0, 4096)), f.circle = static_cast<std::uint16_t>(pick(0, 1)); break;
        case 4: f.triangle = static_cast<std::uint16_t>(pick(0, 4096)), f.steer_kind = static_cast<std::uint8_t>(pick(0, 4)); break;
        default: f.shift = static_cast<std::uint8_t>(pick(0, 2) == 2 ? 255 : pick(0, 1)); break;
        }
        for (int hold = pick(1, 12); hold > 0 && out.size() < frames; --hold) {
            // The sum is made in int and clamped before narrowing, so a long ramp rests at ±4096
            // instead of wrapping.
            f.steer = static_cast<std::int16_t>(std::clamp(f.steer + ramp, -4096, 4096));
            out.push_back(f);
        }
    }
    return out;
}

std::vector<torv::sim::exact::RawPad> raw_pads(const std::vector<ThirdPadFrame>& frames) {
    std::vector<torv::sim::exact::RawPad> out;
    out.reserve(frames.size());
    for (const auto& f : frames) out.push_back(torv::sim::exact::raw_pad(f));
    return out;
}

} // namespace kelv::test
