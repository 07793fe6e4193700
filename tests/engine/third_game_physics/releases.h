#pragma once

// Tests run once for each of the third game's eight releases, and for each frame rate.

#include "engine/sim/exact/program.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kelv::test {

class EachRelease : public ::testing::TestWithParam<int> {
protected:
    torv::sim::Program release() const { return static_cast<torv::sim::Program>(GetParam()); }
};

class EachReleaseAndRate : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    torv::sim::Program release() const { return static_cast<torv::sim::Program>(std::get<0>(GetParam())); }
    int rate() const { return std::get<1>(GetParam()); }
};

inline auto eight_releases() { return ::testing::Range(0, 8); }
inline auto eight_releases_two_rates() {
    return ::testing::Combine(::testing::Range(0, 8), ::testing::Values(50, 60));
}

} // namespace kelv::test
