/*
 * Checks which entry of Params::tire a wheel and a surface number select through tire_index.
 * Addresses are compared, so a copy or another record with equal contents would fail.
 */
#include "engine/sim/exact/tire_record.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using torv::sim::exact::Params;
using torv::sim::exact::tire_record;

TEST(ExactTireRecord, EndBySurfaceWithBothTakenModulo) {
    auto p = std::make_unique<Params>();
    for (int k = 0; k < 32; ++k) p->tire_index[k] = static_cast<std::uint8_t>(k % 7);
    p->tire_index[3] = 2;
    p->tire_index[16 + 3] = 4;
    p->tire_index[16 + 9] = 11; // record 5
    EXPECT_EQ(&tire_record(*p, 0, 3), &p->tire[2]);
    EXPECT_EQ(&tire_record(*p, 1, 3), &p->tire[2]);
    EXPECT_EQ(&tire_record(*p, 2, 3), &p->tire[4]);
    EXPECT_EQ(&tire_record(*p, 3, 19), &p->tire[4]); // surface 19 is entry 3
    EXPECT_EQ(&tire_record(*p, 3, 9), &p->tire[5]);
    // Surface 255 becomes 15, so entry 31 is read; it holds 31 % 7 = 3, which selects record 3.
    EXPECT_EQ(&tire_record(*p, 2, 255), &p->tire[(16 + 15) % 7 % 6]);
    // Any wheel number names an end.
    EXPECT_EQ(&tire_record(*p, 5, 3), &p->tire[2]);
    EXPECT_EQ(&tire_record(*p, 6, 3), &p->tire[4]);
    // The results fit a test of bit 1 of the wheel number: clear in 5, set in 6 and in -1.
    EXPECT_EQ(&tire_record(*p, -1, 3), &p->tire[4]);
}

} // namespace
