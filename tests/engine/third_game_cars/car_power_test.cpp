// Power and torque figures of a car spec: the peak search against a plain transcription of
// its rules in console floats (one console operation a line) on random curves, hand-made
// curves whose peaks are known, the shown torque and its texts, and the geared top speed.
#include "engine/third_game_cars/car_power.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "tests/support/byte_writers.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::game::PowerPeak;
using torv::sim::CarSpec;
namespace ee = torv::ee;

// Adding half a hundred before the integer division rounds halves up: 1049 becomes 1099 / 100 = 10
// and gives 1000, while 1050 becomes 1100 / 100 = 11 and gives 1100.
std::int64_t nearest_hundred(float rpm) {
    // Held in 64 bits so that adding 50 cannot overflow when the conversion has saturated at the
    // top of the 32-bit range.
    const std::int64_t whole = torv::saturate_cast<std::int32_t>(rpm);
    return (whole + 50) / 100 * 100;
}

// The rules as written: every product a console multiply in the written order, the other
// operations host single precision, the grid walked to its end with speeds above the limit
// skipped.
PowerPeak plain_peak(const CarSpec& spec, float factor) {
    PowerPeak out;
    // The two lists may differ in length. Only the pairs present in both count, so an empty list
    // on either side means no curve.
    const std::size_t n = std::min(spec.curve_speeds.size(), spec.curve_torques.size());
    if (n == 0) return out;
    const ee::F per_rpm = ee::from_host(0.10471976f);
    const std::int64_t limit = torv::saturate_cast<std::int32_t>(spec.max_rpm);
    // The grid may run past the limit when the curve does. With a curve ending at 7000 and a limit
    // of 6050, it walks to 7000 but 6000 is the last speed sampled. When the limit is the higher
    // one, the last torque is held up to it.
    const std::int64_t end = std::max(nearest_hundred(spec.curve_speeds[n - 1]), limit);
    std::vector<float> w(n);
    // Curve speeds go from rpm to rad/s through the same console multiply as the grid speeds, so a
    // grid speed that equals a curve speed stays equal to it bit for bit.
    for (std::size_t i = 0; i < n; ++i) {
        const ee::F rpm = ee::from_host(spec.curve_speeds[i]);
        const ee::F speed = ee::mul(rpm, per_rpm);
        w[i] = ee::to_host(speed);
    }
    for (std::int64_t r = nearest_hundred(spec.curve_speeds[0]); r <= end; r += 100) {
        if (r > limit) continue;
        const ee::F r_f = ee::from_host(static_cast<float>(r));
        const ee::F v_f = ee::mul(r_f, per_rpm);
        const float v = ee::to_host(v_f);
        float t = 0;
        // Outside the curve the end torques are held, not extrapolated. A curve of one point is
        // settled by these two tests, so the interpolation below has at least two points to work
        // with.
        if (w[0] >= v) {
            t = spec.curve_torques[0];
        } else if (w[n - 1] <= v) {
            t = spec.curve_torques[n - 1];
        } else {
            // Starts at 1 so that i - 1 is valid, and stops at n - 1 at the latest. Where the
            // speeds step back, the first point at or above v wins, even if a later pair also
            // encloses it.
            std::size_t i = 1;
            for (; i < n - 1; ++i)
                if (w[i] >= v) break;
            const float gap = w[i] - w[i - 1];
            // The fraction of the way from point i - 1 to point i. Between 2000 and 4000 rpm, a
            // grid speed of 3000 gives about 0.5, so torques of 100 and 200 give about 150. The
            // fallback of 1 takes the torque of point i and avoids dividing by a gap that is not
            // positive.
            const float u = gap > 0 ? (v - w[i - 1]) / gap : 1.0f;
            // A fused multiply-add rounds once. A separate product and sum would round twice and
            // could miss the expected bits.
            t = std::fma(spec.curve_torques[i] - spec.curve_torques[i - 1], u, spec.curve_torques[i - 1]);
        }
        const ee::F t_f = ee::from_host(t);
        const ee::F factor_f = ee::from_host(factor);
        const ee::F scaled = ee::mul(t_f, factor_f);
        const float kgfm = ee::to_host(scaled) / 9.8f;
        const ee::F kgfm_f = ee::from_host(kgfm);
        // Power is built from the already rounded kgf·m figure, so the order of these roundings is
        // part of the result. 10 kgf·m at 6000 rpm gives 60000 / 716.2, about 83.8.
        const ee::F work = ee::mul(kgfm_f, r_f);
        const float ps = ee::to_host(work) / 716.2f;
        // The strict comparison keeps the lowest speed among equal torques, so a flat curve
        // reports its first grid speed. A torque of zero or less never replaces the starting zero.
        if (kgfm > out.torque) {
            out.torque = kgfm;
            out.torque_rpm = static_cast<std::int32_t>(r);
        }
        // Tracked apart from the torque, since the two peaks can lie at different speeds.
        if (ps > out.power) {
            out.power = ps;
            out.power_rpm = static_cast<std::int32_t>(r);
        }
    }
    return out;
}

// Sets just the three fields the peak rules read, and leaves the rest of the spec at its defaults.
CarSpec curve(std::vector<float> speeds, std::vector<float> torques, float max_rpm) {
    CarSpec spec;
    spec.curve_speeds = std::move(speeds);
    spec.curve_torques = std::move(torques);
    spec.max_rpm = max_rpm;
    return spec;
}

TEST(SpecPowerPeak, MatchesThePlainRulesOnRandomCurves) {
    // The fixed seed makes every run draw the same curves from a given library, so the traced
    // index k is enough to find a failing one again.
    std::mt19937 rng(20270101);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // Counts the curves with a real peak. Without the check on it after the loop, the test could
    // pass by comparing zeros with zeros.
    int with_power = 0;
    for (int k = 0; k < 1000; ++k) {
        CarSpec spec;
        // From 0 to 16 points, so the empty curve and the single point come up too.
        const int n = static_cast<int>(rng() % 17);
        float rpm = uniform(300.0f, 3000.0f);
        for (int i = 0; i < n; ++i) {
            spec.curve_speeds.push_back(rpm);
            spec.curve_torques.push_back(rng() % 10 == 0 ? uniform(-50.0f, 0.0f) : uniform(0.0f, 700.0f));
            // Now and then two equal speeds or a step back.
            const unsigned step = rng() % 12;
            rpm += step == 0 ? 0.0f : step == 1 ? -150.0f : uniform(50.0f, 1200.0f);
        }
        if (rng() % 8 == 0 && n > 0) spec.curve_torques.pop_back(); // lists of different lengths
        // About one limit in ten is very low or negative, often below the first grid speed, which
        // leaves no speed to sample.
        spec.max_rpm = rng() % 10 == 0 ? uniform(-100.0f, 1000.0f) : uniform(3000.0f, 12000.0f);
        const float factor = rng() % 4 == 0 ? 1.0f : uniform(0.3f, 1.3f);
        const PowerPeak want = plain_peak(spec, factor);
        const PowerPeak got = torv::game::spec_power_peak(spec, factor);
        SCOPED_TRACE(k);
        // Compared as bits because float equality would let 0.0 pass for -0.0 and hide nothing
        // else useful about the rounding; the rules must agree to the last bit.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.power), std::bit_cast<std::uint32_t>(want.power));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.torque), std::bit_cast<std::uint32_t>(want.torque));
        EXPECT_EQ(got.power_rpm, want.power_rpm);
        EXPECT_EQ(got.torque_rpm, want.torque_rpm);
        EXPECT_EQ(torv::game::spec_power_ps(spec, factor), got.power);
        with_power += want.power > 0;
    }
    EXPECT_GT(with_power, 600); // most curves have a peak to find
}

TEST(SpecPowerPeak, KnownPeaks) {
    // A flat 98 N·m: 10 kgf·m from the first grid speed, power highest at the last speed
    // under the rev limit.
    PowerPeak p = torv::game::spec_power_peak(curve({1000, 7000}, {98, 98}, 6050), 1.0f);
    EXPECT_NEAR(p.torque, 10.0f, 1e-4f);
    EXPECT_EQ(p.torque_rpm, 1000);
    EXPECT_EQ(p.power_rpm, 6000);
    EXPECT_NEAR(p.power, 10.0f * 6000 / 716.2f, 1e-3f);

    // Rising then falling: both peaks at 4000 rpm; the factor scales the torque.
    p = torv::game::spec_power_peak(curve({2000, 4000, 6000}, {100, 200, 100}, 7000), 0.5f);
    EXPECT_EQ(p.torque_rpm, 4000);
    // Power still falls after the torque peak: before scaling, 200 at 4000 rpm gives 800000, and
    // 195 at 4100 rpm gives 799500.
    EXPECT_EQ(p.power_rpm, 4000);
    EXPECT_NEAR(p.torque, 100.0f / 9.8f, 1e-3f);
    EXPECT_NEAR(p.power, 100.0f / 9.8f * 4000 / 716.2f, 1e-2f);

    // The first speed rounds to its hundred: 1049 starts the grid at 1000, 1050 at 1100.
    EXPECT_EQ(torv::game::spec_power_peak(curve({1049}, {50}, 1000), 1.0f).torque_rpm, 1000);
    // The grid starts at 1100, already above the limit of 1000, so nothing is sampled and the
    // result keeps its defaults.
    EXPECT_EQ(torv::game::spec_power_peak(curve({1050}, {50}, 1000), 1.0f), PowerPeak{});
}

TEST(SpecPowerPeak, Zeros) {
    // A rev limit below the first grid speed, no curve, a curve never above zero.
    EXPECT_EQ(torv::game::spec_power_peak(curve({3000, 6000}, {300, 300}, 2000), 1.0f), PowerPeak{});
    EXPECT_EQ(torv::game::spec_power_peak(curve({}, {}, 7000), 1.0f), PowerPeak{});
    EXPECT_EQ(torv::game::spec_power_peak(curve({3000, 6000}, {}, 7000), 1.0f), PowerPeak{});
    // The torque climbs to exactly 0 and is held there up to the limit, which checks that a peak
    // has to be above zero and not merely reach it.
    EXPECT_EQ(torv::game::spec_power_peak(curve({3000, 6000}, {-5, 0}, 7000), 1.0f), PowerPeak{});
    EXPECT_EQ(torv::game::spec_power_ps(curve({3000, 6000}, {300, 300}, 2000), 1.0f), 0.0f);
}

// The label and the scaling flag change together here, so a scaled figure is always the one
// labelled HP.
torv::Units units(bool scaled, bool ft_lb) { return torv::Units{false, scaled ? "HP" : "PS", scaled, ft_lb}; }

TEST(CarPowerUnits, ShownFigures) {
    // The fraction is dropped, not rounded: 300.9 shows as 300.
    EXPECT_EQ(torv::game::display_power(300.9f, units(false, false)), 300);
    EXPECT_EQ(torv::game::display_power(300.0f, units(true, false)), 295); // 295.857 HP
    EXPECT_EQ(torv::game::power_unit(units(true, false)), "HP");
    EXPECT_EQ(torv::game::torque_unit(units(false, false)), "kgf.m");
    EXPECT_EQ(torv::game::torque_unit(units(false, true)), "ft.lb");

    struct Case {
        std::int32_t torque;
        bool ft_lb;
        std::int32_t shown;
    };
    // The kgf.m figure passes through apart from the float conversion. The ft.lb figure is
    // multiplied by about 7.233 and cut toward zero, so -723.29 shows as -723 and not -724. The
    // two ends of the 32-bit range must saturate instead of wrapping.
    const Case table[] = {
        {1234, false, 1234},
        {1234, true, 8925},   // 8925.398
        {-100, true, -723},   // -723.29
        {0, true, 0},
        {16777217, false, 16777216}, // the console conversion keeps 24 bits
        {std::numeric_limits<std::int32_t>::max(), true, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int32_t>::min(), true, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : table)
        EXPECT_EQ(torv::game::display_torque(c.torque, units(false, c.ft_lb)), c.shown) << c.torque << " " << c.ft_lb;
}

TEST(CarPowerUnits, CatalogueTorqueText) {
    kelv::test::ThirdCarDatabaseBuilder b;
    // Writes the torque as 16 bits at byte 62 and the index of the rpm text at byte 64. Each write
    // is guarded by the row size so that it stays inside the row.
    const auto engine = [&](const std::string& label, std::size_t size, std::uint16_t torque) {
        std::vector<std::uint8_t> bytes(size, 0);
        if (size >= 64) kelv::test::put16(bytes, 62, torque);
        if (size >= 66) kelv::test::put16(bytes, 64, b.unistr("4400rpm"));
        return b.add(torv::data::TableId::engine, label, bytes);
    };
    const std::uint64_t full = engine("e_full", 88, 3870);
    const std::uint64_t small = engine("e_small", 88, 5);
    const std::uint64_t none = engine("e_none", 88, 0);
    torv::data::CarDatabase db;
    ASSERT_TRUE(db.load(kelv::test::third_files_reader(b.files()), std::string("_us"))) << db.error();
    const torv::Units kgf = units(false, false), ft = units(false, true);
    EXPECT_EQ(torv::game::catalog_torque_text(db, full, kgf), "38.70kgf.m/4400rpm");
    EXPECT_EQ(torv::game::catalog_torque_text(db, full, ft), "279.91ft.lb/4400rpm");
    // The stored torque is in hundredths, and the fraction is padded to two digits: 5 gives 0.05.
    // In ft.lb, 5 becomes 36.16, is cut to 36 and shows as 0.36.
    EXPECT_EQ(torv::game::catalog_torque_text(db, small, kgf), "0.05kgf.m/4400rpm");
    EXPECT_EQ(torv::game::catalog_torque_text(db, small, ft), "0.36ft.lb/4400rpm");
    // A torque of zero gives no text at all, not even the rpm part, and neither does an id with no
    // row.
    EXPECT_EQ(torv::game::catalog_torque_text(db, none, kgf), "");
    EXPECT_EQ(torv::game::catalog_torque_text(db, 12345, kgf), "");

    // Rows too short for the torque or for the decoded engine, kept as they are.
    kelv::test::ThirdCarDatabaseBuilder rows;
    std::vector<std::uint8_t> bytes(70, 0);
    kelv::test::put16(bytes, 62, 3870);
    const std::uint64_t decodable_not = rows.add(torv::data::TableId::engine, "e70", bytes);
    // The torque takes bytes 62 and 63, so a row of 63 bytes ends in the middle of it.
    bytes.resize(63);
    const std::uint64_t torque_not = rows.add(torv::data::TableId::engine, "e63", bytes);
    const torv::data::CarDatabase short_rows = rows.build();
    EXPECT_EQ(torv::game::catalog_torque_text(short_rows, decodable_not, kgf), "");
    EXPECT_EQ(torv::game::catalog_torque_text(short_rows, torque_not, kgf), "");
}

TEST(GearedTopSpeed, Cases) {
    // A comparison with NaN is false, so a plain maximum of the two radii would depend on their
    // order. That is why the table puts NaN on each side in turn.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float front, rear;
        std::vector<float> ratios;
        float final_drive, max_rpm, speed;
    };
    const float at_rev_limit = 7000 * 0.10471976f; // rad/s
    // The expected speed is the larger radius times the rev limit in rad/s, divided by the
    // smallest ratio by size times the final drive. The first row gives 0.32 * 733.04 / 4, about
    // 58.6. Inputs that give no usable speed fall back to 150, and so does the ratio of 1e8, whose
    // quotient is only about 0.000002.
    const Case table[] = {
        {"tallest gear", 0.30f, 0.32f, {3.5f, 2.0f, 1.0f}, 4.0f, 7000, 0.32f * at_rev_limit / 4.0f},
        {"a negative ratio counts by size", 0.32f, 0.30f, {3.5f, -0.8f}, 4.0f, 7000, 0.32f * at_rev_limit / 3.2f},
        {"a NaN front radius counts as 0", nan, 0.30f, {1.0f}, 4.0f, 7000, 0.30f * at_rev_limit / 4.0f},
        {"a NaN rear radius counts as 0", 0.30f, nan, {1.0f}, 4.0f, 7000, 0.30f * at_rev_limit / 4.0f},
        {"a negative front radius counts as 0", -1.0f, 0.25f, {1.0f}, 4.0f, 7000, 0.25f * at_rev_limit / 4.0f},
        {"no gears", 0.30f, 0.30f, {}, 4.0f, 7000, 150.0f},
        {"a zero final drive", 0.30f, 0.30f, {1.0f}, 0.0f, 7000, 150.0f},
        {"no radius", 0.0f, -0.3f, {1.0f}, 4.0f, 7000, 150.0f},
        {"no rev limit", 0.30f, 0.30f, {1.0f}, 4.0f, 0, 150.0f},
        {"a ratio of 1e8", 0.30f, 0.30f, {1e8f}, 1.0f, 7000, 150.0f},
    };
    for (const Case& c : table) {
        CarSpec spec;
        spec.front_tire_radius = c.front;
        spec.rear_tire_radius = c.rear;
        spec.ratios = c.ratios;
        spec.final_drive = c.final_drive;
        spec.max_rpm = c.max_rpm;
        EXPECT_NEAR(torv::game::geared_top_speed(spec), c.speed, 1e-3f) << c.what;
    }
}

} // namespace
