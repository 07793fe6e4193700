/*
 * Draws cockpits and driver records from one random stream, and compares results as raw 32-bit
 * words instead of by float equality. The generator is biased towards the branch conditions of the
 * posture rules, while still leaving room for out-of-range input. The comparison helpers stop at
 * the first difference and name the group and word index, so a failure points straight to the
 * field.
 */
#pragma once

// Seeded random cockpits and records, and bit-for-bit comparison of postures and hand solves,
// for the posture tests.

#include "game/driver/driving_posture.h"
#include "game/driver/hand_solve.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace kelv::test {

class PostureRandom : public EeRandom {
public:
    using EeRandom::EeRandom;
    race::posture::V3 v(float lo, float hi) { return {f(lo, hi), f(lo, hi), f(lo, hi)}; }
    race::posture::Cockpit cockpit() {
        static constexpr std::uint8_t kKinds[] = {0, 7, 10, 15, 16, 17, 32, 33, 1, 2};
        race::posture::Cockpit c;
        // One draw in eight takes a byte from the full range; the rest pick listed kinds, so the
        // special cases 16, 17, 32 and 33 come up often.
        c.kind = u(8) == 0 ? static_cast<std::uint8_t>(u(256)) : kKinds[u(std::size(kKinds))];
        // Normally 0 to 5; one time in ten -2 to 6, to exercise kinds that no rule handles.
        c.posture_kind = u(10) == 0 ? static_cast<std::int32_t>(u(9)) - 2 : static_cast<std::int32_t>(u(6));
        c.left_foot = v(-1, 1);
        c.right_foot = v(-1, 1);
        c.seat = v(-1, 1);
        c.wheel_centre = v(-1, 1);
        c.column = v(-1, 1);
        c.wheel_radius = f(0, 0.3f);
        c.lever_angle = f(-2, 2);
        // An exact copy makes the x comparison that chooses the lever hand a tie, which random
        // floats would hardly produce.
        c.lever = u(6) == 0 ? c.wheel_centre : v(-1, 1);
        c.lever_grip = v(-1, 1);
        c.lever_axis = v(-1, 1);
        c.lever_grip_radius = f(0, 0.2f);
        c.shifter = v(-1, 1);
        c.shifter_radius = f(0, 0.2f);
        c.fixed_grips = u(4) == 0;
        c.left_grip = v(-1, 1);
        c.right_grip = v(-1, 1);
        c.left_grip_dir = v(-1, 1);
        c.right_grip_dir = v(-1, 1);
        c.fixed_lever = u(5) == 0;
        return c;
    }
    race::posture::DriverRecord record() {
        std::array<torv::ee::F, sizeof(race::posture::DriverRecord) / 4> fs;
        for (auto& x : fs) x = f(-2, 2);
        race::posture::DriverRecord r = std::bit_cast<race::posture::DriverRecord>(fs);
        // Travel and weights over their whole path and beyond.
        r.lever_travel = f(-1, 4);
        // Straddles the 0.01 threshold where bounce starts to move the seat.
        r.bounce = f(-0.02f, 0.04f);
        r.throttle = f(-0.2f, 1.2f);
        return r;
    }
};

// Comparing words tells +0 from -0 and accepts identical NaN patterns, neither of which float
// equality would do.
template <class T> testing::AssertionResult same_bits(const T& a, const T& b, const char* what) {
    static_assert(sizeof(T) % 4 == 0);
    using Words = std::array<std::uint32_t, sizeof(T) / 4>;
    const Words x = std::bit_cast<Words>(a), y = std::bit_cast<Words>(b);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            return testing::AssertionFailure() << what << " word " << i << ": " << std::hex << x[i] << " vs "
                                               << y[i];
    return testing::AssertionSuccess();
}

inline testing::AssertionResult same_posture(const race::posture::PostureInput& a,
                                             const race::posture::PostureInput& b) {
    if (auto r = same_bits(a.controls, b.controls, "controls"); !r) return r;
    if (auto r = same_bits(a.places, b.places, "places"); !r) return r;
    if (auto r = same_bits(a.gaze, b.gaze, "gaze"); !r) return r;
    if (a.has_gaze != b.has_gaze) return testing::AssertionFailure() << "has_gaze";
    return testing::AssertionSuccess();
}

} // namespace kelv::test
