// The hybrid car's energy store and flow meter against their plain transcription on seeded
// random cars and settings, and the store's edge cases, each over the eight releases.

#include "engine/third_game_physics/hybrid_step.h"
#include "engine/third_game_physics/hybrid_store.h"

#include "tests/engine/third_game_physics/hybrid_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/hybrid_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::sim::Program;
namespace plain = kelv::test::hybrid_plain;

// F is built from raw bits here, so this is 1.0 and not a large integer converted to float.
constexpr F kOneF = 0x3F800000u;

// Every release gets the same settings, so an expected value such as the level at 10000 holds for
// all of them. settings() returns a fresh copy, which a test may edit before passing it to car().
class HybridStoreReleases : public kelv::test::EachRelease {
protected:
    Hybrid settings() const { return kelv::test::hybrid_settings_of(Program::ombrel_first); }
    Car car(const Hybrid& h) const { return kelv::test::hybrid_car_driving(release(), h); }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, HybridStoreReleases, kelv::test::eight_releases());

TEST_P(HybridStoreReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::HybridRandom random(1000u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 400; ++n) {
        const Hybrid h = random.settings();
        Car base = random.car(h);
        base.emulation.release = release();
        // Amounts run from -2000 to 2000, so charge and draw are also checked with negative
        // amounts, where each moves the store the other way.
        const F amount = random.f(-2000, 2000);
        SCOPED_TRACE(n);

        Car fast = base, slow = base;
        ASSERT_EQ(hybrid_charge(fast, h, amount).bits, plain::charge(slow, h, amount).bits);
        ASSERT_EQ(first_difference(fast, slow), "");
        // Draw starts again from the base car; run on the charged copies, it would be tested only
        // on stores the charge had already shaped.
        fast = base, slow = base;
        ASSERT_EQ(hybrid_draw(fast, h, amount).bits, plain::draw(slow, h, amount).bits);
        ASSERT_EQ(first_difference(fast, slow), "");
        ASSERT_EQ(hybrid_level(base, h).bits, plain::level(base, h).bits);
        ASSERT_EQ(hybrid_car(base, h), plain::is_hybrid(base, h));
        fast = base, slow = base;
        hybrid_start(fast, h);
        plain::start(slow, h);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

TEST_P(HybridStoreReleases, ChargeThatExactlyFillsKeepsTheSum) {
    const Hybrid h = settings();
    Car c = car(h);
    const F amount = torv::ee::from_int(1000);
    set_hybrid_store(c, torv::ee::sub(h.power, amount));
    // Subtracting and adding back could round to a neighbouring value. This makes sure the sum
    // meets the capacity exactly, which is the boundary under test: an exact fit is accepted
    // whole.
    ASSERT_EQ(torv::ee::add(hybrid_store(c), amount).bits, h.power.bits);
    EXPECT_EQ(hybrid_charge(c, h, amount).bits, amount.bits);
    EXPECT_EQ(hybrid_store(c).bits, h.power.bits);
}

// The store has room for 300, so an offer of 1000 returns 300 and leaves the store at capacity.
// The caller learns from the return value how much was really taken.
TEST_P(HybridStoreReleases, ChargeBeyondCapacityReturnsWhatFitted) {
    const Hybrid h = settings();
    Car c = car(h);
    set_hybrid_store(c, torv::ee::sub(h.power, torv::ee::from_int(300)));
    EXPECT_EQ(hybrid_charge(c, h, torv::ee::from_int(1000)).bits, torv::ee::from_int(300).bits);
    EXPECT_EQ(hybrid_store(c).bits, h.power.bits);
}

TEST_P(HybridStoreReleases, DrawOfExactlyTheStoreLeavesAConsoleZero) {
    const Hybrid h = settings();
    Car c = car(h);
    const F old = torv::ee::from_host(1234.5f);
    set_hybrid_store(c, old);
    EXPECT_EQ(hybrid_draw(c, h, old).bits, old.bits);
    // The expected zero is computed by the same console subtraction, so its sign follows that
    // arithmetic and is not assumed here.
    EXPECT_EQ(hybrid_store(c).bits, torv::ee::sub(old, old).bits);
    EXPECT_TRUE(torv::ee::is_zero(hybrid_store(c)));
}

TEST_P(HybridStoreReleases, DrawOfMoreLeavesPlusZeroAndReturnsAmountLessShortfall) {
    const Hybrid h = settings();
    Car c = car(h);
    const F old = torv::ee::from_host(0.3f), amount = torv::ee::from_host(1000.7f);
    set_hybrid_store(c, old);
    // The return value is the amount less the shortfall, not the old store. Near 1000 floats are
    // 2^-14 apart, so 0.3 loses its low bits on the way and comes back close to 0.3 but with other
    // bits. Returning the store directly would fail here.
    const F expected = torv::ee::sub(amount, torv::ee::sub(amount, old));
    EXPECT_EQ(hybrid_draw(c, h, amount).bits, expected.bits);
    EXPECT_EQ(hybrid_store(c).bits, 0u);
}

// The meter's reading before and after one transfer; steps is kept as bits so that the exponent
// limits can be hit exactly.
struct FlowCase {
    std::uint32_t steps; // amount x flow_scale, with a flow_scale of 1.0
    int before;
    int after;
};

// The amount times the scale is truncated to whole steps, added to the meter and held to
// -100..100. From 3, 99 steps would reach 102 and stop at 100. The large rows check that
// saturation comes before the addition, so that it cannot wrap round.
TEST_P(HybridStoreReleases, FlowMeterTakesWholeStepsAndHoldsToItsRange) {
    const FlowCase cases[] = {
        {0x3F7FFFFFu, 5, 5},     // just below one step: exponent 126
        {0xBF7FFFFFu, 5, 5},
        {0x3F800000u, 5, 6},     // exponent 127
        {0xBFC00000u, 5, 4},     // -1.5 truncates toward zero
        {0x42C60000u, 3, 100},   // 99 steps, held at 100
        {0xC2C60000u, -3, -100},
        {0x4B000001u, 0, 100},   // exponent 150: the mantissa as it is
        {0x4EFFFFFFu, -100, 100}, // exponent 157: the largest unsaturated
        {0x4F000000u, -100, 100}, // exponent 158 saturates
        {0xCF000000u, 100, -100},
        {0x7FFFFFFFu, 99, 100},  // field 255, saturated without overflow
        {0xFFFFFFFFu, -99, -100},
        {0x00000001u, 7, 7},     // zero exponent
        {0x80400000u, 7, 7},
    };
    Hybrid h = settings();
    // A scale of 1.0 makes the amount itself the number of steps.
    h.r_per_t = kOneF;
    // With the largest capacity no charge is cut short, so the meter sees the full amount.
    h.power = 0x7FFFFFFFu;
    for (const FlowCase& k : cases) {
        SCOPED_TRACE(k.steps);
        Car c = car(h);
        set_hybrid_store(c, F{});
        set_hybrid_flow(c, static_cast<std::int8_t>(k.before));
        hybrid_charge(c, h, F{k.steps});
        EXPECT_EQ(hybrid_flow(c), k.after);
        // The draw needs energy to take. Amounts of 2^31 and more are cut to the 2^30 in the
        // store, which is still far beyond the 200 steps that cross the whole range.
        set_hybrid_store(c, torv::ee::from_int(1 << 30));
        // The charge above has moved the meter, so it is set back before the draw.
        set_hybrid_flow(c, static_cast<std::int8_t>(k.before));
        // A draw counts against the meter, so flipping the sign bit of the amount must give the
        // same reading as the charge.
        hybrid_draw(c, h, F{k.steps ^ 0x80000000u});
        EXPECT_EQ(hybrid_flow(c), k.after) << "drawn";
    }
}

// The level is the store's place between the low and high marks. The ends are checked by bits
// because the demand tests start from a level of exactly 1.0.
TEST_P(HybridStoreReleases, LevelIsExactlyOneAtHighAndZeroAtLow) {
    const Hybrid h = settings();
    Car c = car(h);
    set_hybrid_store(c, h.power_shares[1]);
    EXPECT_EQ(hybrid_level(c, h).bits, kOneF.bits);
    set_hybrid_store(c, h.power_shares[0]);
    EXPECT_EQ(hybrid_level(c, h).bits, 0u);
    set_hybrid_store(c, torv::ee::from_int(10000));
    EXPECT_EQ(hybrid_level(c, h).bits, torv::ee::from_host(0.5f).bits); // (10000 - 2000) / 16000
}

TEST_P(HybridStoreReleases, HybridOnlyFromTheShortEditionsOn) {
    Hybrid h = settings();
    ASSERT_EQ(h.present, 1);
    Car c = car(h);
    // Releases 0 to 2 never treat the car as a hybrid, even with layout 7 and the settings
    // present; 3 to 7 do.
    EXPECT_EQ(hybrid_car(c, h), GetParam() > 2);
    // Layout and settings are each required: the test removes one at a time and restores it before
    // removing the other.
    c.p.d.layout = 6;
    EXPECT_FALSE(hybrid_car(c, h));
    c.p.d.layout = 7;
    h.present = 0;
    EXPECT_FALSE(hybrid_car(c, h));
    // The rule's override decides, not the behaviour's own release.
    h.present = 1;
    // An override of 2 switches the hybrid off even in releases 3 to 7, and 3 switches it on even
    // in 0 to 2, so the threshold lies between them.
    c.emulation.overrides[static_cast<int>(torv::sim::Rule::layout7_step)] = 2;
    EXPECT_FALSE(hybrid_car(c, h));
    c.emulation.overrides[static_cast<int>(torv::sim::Rule::layout7_step)] = 3;
    EXPECT_TRUE(hybrid_car(c, h));
}

TEST_P(HybridStoreReleases, StartFillsTheStoreAndClearsTheSpecialBytes) {
    Hybrid h = settings();
    Car c = car(h);
    // Both bytes start nonzero, so the zeros found afterwards must have been written by the start.
    set_special_aux(c, 9);
    set_hybrid_flow(c, -42);
    hybrid_start(c, h);
    EXPECT_EQ(hybrid_store(c).bits, h.power.bits);
    EXPECT_EQ(special_aux(c), 0);
    EXPECT_EQ(hybrid_flow(c), 0);
    // These capacities have a zero exponent field. The store receives a zero that keeps the
    // capacity's sign, not the raw bits.
    for (std::uint32_t capacity : {0x80012345u, 0x00012345u}) {
        h.power = capacity;
        hybrid_start(c, h);
        EXPECT_EQ(hybrid_store(c).bits, capacity & 0x80000000u);
    }
}

TEST_P(HybridStoreReleases, TheStoreLivesInTheLaterBytes) {
    Car c{};
    set_hybrid_store(c, 0x11223344u);
    set_special_aux(c, 0x55);
    set_hybrid_flow(c, -2);
    // The energy takes bytes 0 to 3 with the lowest byte first, the aux value byte 4 and the flow
    // byte 5, where -2 is stored as 0xFE. Bytes 6 and 7 and the neighbouring ratio must stay
    // untouched.
    const std::array<std::uint8_t, 8> expected{0x44, 0x33, 0x22, 0x11, 0x55, 0xFE, 0, 0};
    EXPECT_EQ(c.later.special, expected);
    EXPECT_EQ(c.later.ratio.bits, 0u);
}

TEST_P(HybridStoreReleases, SpecialStepClearsTheFlowOfALayout7CarOnly) {
    const Hybrid h = settings();
    Car c = car(h);
    set_hybrid_flow(c, 37);
    set_special_aux(c, 3);
    const F energy = hybrid_store(c);
    hybrid_step(c);
    EXPECT_EQ(hybrid_flow(c), 0);
    EXPECT_EQ(special_aux(c), 3);
    EXPECT_EQ(hybrid_store(c).bits, energy.bits);
    // The same reading of 37 survives under another layout, where the step must leave these bytes
    // alone.
    c.p.d.layout = 3;
    set_hybrid_flow(c, 37);
    hybrid_step(c);
    EXPECT_EQ(hybrid_flow(c), 37);
}

TEST_P(HybridStoreReleases, ZeroSettingsTrapNothing) {
    const Hybrid h{};
    Car c = car(h);
    set_hybrid_store(c, torv::ee::from_int(5));
    // Both marks are zero, so the level divides 5 by 0; the result is exactly 1.0 and not a trap.
    EXPECT_EQ(hybrid_level(c, h).bits, kOneF.bits);
    // The sum of 10 exceeds the capacity of 0 by 10, so the return value is 5 - 10 = -5: the
    // charge takes out the 5 that was stored.
    EXPECT_EQ(hybrid_charge(c, h, torv::ee::from_int(5)).bits, torv::ee::sub(torv::ee::from_int(5), torv::ee::from_int(10)).bits);
    EXPECT_EQ(hybrid_store(c).bits, 0u);
    // The scale is zero too, so the -5 moves the meter by no steps.
    EXPECT_EQ(hybrid_flow(c), 0);
}

} // namespace
