/*
 * Checks the speed, power and torque figures of a CarSpec against a second calculation written out
 * here. plain_torque interpolates the engine curve and feeds both plain_power_rpm and
 * plain_top_speed; the latter also draws on plain_ratio and plain_rolling and records the speeds
 * and gears it went through. Tests start from sample_spec, change a few fields, and compare
 * results as raw bits, so the order and rounding of float operations count as part of the result.
 * The last test writes specs as hex text and has a Python script judge the same figures.
 */
#include "engine/third_game_exact/car_spec.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <limits>
#include <random>
#include <vector>

namespace {

using torv::sim::CarSpec;

// Plain forms of the figures, one float operation a line.
float plain_torque(const CarSpec& c, float rpm) {
    // The shorter list sets the number of points, so a speed without a torque, or the reverse, is
    // ignored.
    std::size_t n = std::min(c.curve_speeds.size(), c.curve_torques.size());
    if (n < 1) return 0;
    // Outside the curve the end torque is held, not extrapolated: sample_spec gives 150 at 500 rpm
    // and 240 at 8000. Past these two tests a numeric rpm lies strictly inside the curve, so i - 1
    // below is a valid index.
    if (rpm <= c.curve_speeds[0]) return c.curve_torques[0];
    if (rpm >= c.curve_speeds[n - 1]) return c.curve_torques[n - 1];
    std::size_t i = n - 1;
    // Takes the first point at or above rpm; if none of the inner points qualifies, the last
    // segment set above stands. With sample_spec, 3000 rpm stops at i = 2: frac = 500 / 1500, dt =
    // 50, torque = 260 + 16.67 = 276.67.
    for (std::size_t j = 1; j <= n - 2; ++j) {
        if (rpm <= c.curve_speeds[j]) {
            i = j;
            break;
        }
    }
    float d = c.curve_speeds[i] - c.curve_speeds[i - 1];
    float frac = 1.0F;
    // A segment of no width would divide by zero; frac then stays 1 and the upper point's torque
    // results.
    if (d > 0) {
        float up = rpm - c.curve_speeds[i - 1];
        frac = up / d;
    }
    float dt = c.curve_torques[i] - c.curve_torques[i - 1];
    // fma rounds once, where a separate multiply and add would round twice and could change the
    // last bit that the tests compare.
    return std::fma(dt, frac, c.curve_torques[i - 1]);
}

float plain_power_rpm(const CarSpec& c) {
    // Written as a negated comparison so that a NaN in either field also returns max_rpm, instead
    // of falling through to the loop.
    if (!(c.idle <= c.max_rpm)) return c.max_rpm;
    float best = 0;
    float result = c.max_rpm;
    // Samples from idle in steps of 50, so max_rpm itself is tried only if a step lands on it. The
    // range must be small enough for adding 50 to change the float, or the loop would not end.
    for (float rpm = c.idle; rpm <= c.max_rpm; rpm = rpm + 50.0F) {
        float t = plain_torque(c, rpm);
        float power = rpm * t;
        // Strictly greater, so the lowest rpm wins a tie and a curve without positive power leaves
        // max_rpm. In sample_spec the torque held past 7000 rpm makes 7400 win: 7400 × 240 =
        // 1776000 against 1690000 at 6500.
        if (power > best) {
            best = power;
            result = rpm;
        }
    }
    return result;
}

// Speeds in metres per second, paired by index with the coefficients in kY. They must stay in
// ascending order for the segment search, and the last pair is repeated as literals in
// plain_rolling.
const float kX[8] = {0, 1.1111112F, 5.555556F, 16.11111F, 32.22222F, 55.555557F, 85.55556F, 111.111115F};
const float kY[8] = {0, 0, 0.01F, 0.015F, 0.032F, 0.072F, 0.144F, 0.255F};

float plain_rolling(float v) {
    if (v == 0) return 0;
    if (v >= 111.111115F) return 0.255F;
    int j = 7;
    // The first segment is tested apart from the loop; both its coefficients are 0. At 100 km/h, v
    // = 27.78 picks j = 4: frac = 11.67 / 16.11 = 0.724, so the result is 0.015 + 0.724 × 0.017 =
    // 0.0273.
    if (v <= kX[1]) {
        j = 1;
    } else {
        for (int k = 2; k <= 6; ++k) {
            if (v <= kX[k]) {
                j = k;
                break;
            }
        }
    }
    float d = kX[j] - kX[j - 1];
    float frac = 1.0F;
    if (d > 0) {
        float up = v - kX[j - 1];
        frac = up / d;
    }
    float dy = kY[j] - kY[j - 1];
    return std::fma(dy, frac, kY[j - 1]);
}

float plain_ratio(const CarSpec& c, int g) {
    // Gears count from 1, so gear g reads ratios[g - 1]. A negative gear gives the reverse ratio
    // with its sign turned; gear 0 or one past the last gives 0, hence no drive force.
    if (g < 0) {
        float r = c.reverse * c.final_drive;
        return -r;
    }
    if (g == 0 || g > static_cast<int>(c.ratios.size())) return 0;
    return c.ratios[static_cast<std::size_t>(g - 1)] * c.final_drive;
}

// The two lists run in parallel: gears[i] is the gear in use while tested_kmh[i] was tried, before
// any shift that speed causes. result is in metres per second.
struct TopSpeedTrace {
    float result = 0;
    std::vector<int> tested_kmh;
    std::vector<int> gears;
};

TopSpeedTrace plain_top_speed(const CarSpec& c) {
    TopSpeedTrace out;
    // Returns with both lists empty, so a caller must not use back() on them without knowing the
    // spec has gears and a curve.
    if (c.ratios.empty() || c.curve_speeds.empty()) return out;
    float radius;
    // Type 1 uses the front wheel, type 2 the mean of both, and other values the rear wheel.
    if (c.drive_type == 1) {
        radius = c.front_tire_radius;
    } else if (c.drive_type == 2) {
        float sum = c.front_tire_radius + c.rear_tire_radius;
        radius = sum / 2.0F;
    } else {
        radius = c.rear_tire_radius;
    }
    // The floor comes after the choice of wheel, so it holds for the mean too, and it keeps the
    // divisions by radius away from zero.
    if (radius < 0.05F) radius = 0.05F;
    int gears = static_cast<int>(c.ratios.size());
    float top_ratio = plain_ratio(c, gears);
    // The estimate is the road speed at max_rpm in top gear. For sample_spec: 774.9 rad/s divided
    // by 3.772 / 0.33 gives 67.8 m/s, which is 244 whole km/h.
    float w_max = c.max_rpm * 0.10471976F;
    float per_radius = top_ratio / radius;
    float v_est = w_max / per_radius;
    float kmh_f = v_est * 3.6F;
    int kmh = static_cast<int>(kmh_f); // finite in-range in these cases
    float shift_at = c.shift_rpm > 0 ? c.shift_rpm : c.max_rpm - 500.0F;
    // The estimate stands if it is under 1 km/h or if no tested speed has force to spare.
    out.result = v_est;
    if (kmh < 1) return out;
    // The step grows with the estimate to keep the loop at 500 tests or fewer: 999 gives step 2
    // and tests 0, 2, up to 998.
    int step = kmh / 500 + 1;
    int g = 1;
    for (int s = 0; s < kmh; s += step) {
        out.tested_kmh.push_back(s);
        out.gears.push_back(g);
        float v = static_cast<float>(s) / 3.6F;
        float ratio = plain_ratio(c, g);
        float rr = ratio / radius;
        float w = v * rr;
        float rpm = w / 0.10471976F;
        float t = plain_torque(c, rpm);
        float rr2 = ratio / radius;
        float f = t * rr2;
        float k = plain_rolling(v);
        // Resistance is a tenth of the rolling coefficient times the load, plus air drag. The load
        // is weight plus downforce growing with v squared. Regrouping these products, such as drag
        // × (v × v), may change the last bit.
        float k01 = k * 0.1F;
        float down = c.front_downforce + c.rear_downforce;
        float dv = down * v;
        float mg = c.mass * 9.8F;
        float normal = std::fma(dv, v, mg);
        float dragv = c.drag * v;
        float air = v * dragv;
        float r = std::fma(k01, normal, air);
        // Later speeds overwrite earlier ones, so the result is the highest tested speed with
        // force to spare, even if a lower one had none.
        if (r < f) out.result = v;
        float w60 = w * 60.0F;
        float e = w60 / 6.2831855F;
        float engine = static_cast<float>(static_cast<int>(e));
        // The shift is decided after the speed was tested and takes effect at the next one, by one
        // gear at most. The comparison uses the truncated engine speed.
        if (g < gears && shift_at < engine) g = g + 1;
    }
    return out;
}

// Leaves drive_type at its default. The shift test and spec_for_kmh count on that default driving
// the rear wheel.
CarSpec sample_spec() {
    CarSpec c;
    c.curve_speeds = {1000, 2500, 4000, 5500, 7000};
    c.curve_torques = {150, 260, 310, 300, 240};
    c.idle = 850;
    c.max_rpm = 7400;
    c.shift_rpm = 7000;
    c.ratios = {3.4F, 2.1F, 1.5F, 1.15F, 0.92F};
    c.final_drive = 4.1F;
    c.mass = 1320;
    c.drag = 0.42F;
    c.front_downforce = 0.05F;
    c.rear_downforce = 0.08F;
    c.front_tire_radius = 0.31F;
    c.rear_tire_radius = 0.33F;
    return c;
}

// Comparing bits tells 0 from -0 and lets equal NaN patterns match, which a float comparison would
// not do.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(CarSpecFigures, MatchThePlainFormsBitForBitOnRandomSpecs) {
    // The fixed seed repeats the same draws with a given standard library, so n in a failure
    // message identifies the case. Adding or moving a draw changes the cases after it.
    std::mt19937 rng(315);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    int progressed = 0;
    for (int n = 0; n < 300; ++n) {
        CarSpec c = sample_spec();
        std::size_t points = 1 + rng() % 8;
        c.curve_speeds.clear();
        c.curve_torques.clear();
        float speed = 500.0F + unit(rng) * 1500.0F;
        for (std::size_t i = 0; i < points; ++i) {
            c.curve_speeds.push_back(speed);
            // Torque runs from -50 to 550, so some curve parts give negative power. About a
            // quarter of the speeds repeat the one before, which puts a vertical step in the
            // curve.
            c.curve_torques.push_back(unit(rng) * 600.0F - 50.0F);
            speed += (rng() % 4 == 0) ? 0.0F : 200.0F + unit(rng) * 1500.0F;
        }
        c.idle = 500.0F + unit(rng) * 1500.0F;
        c.max_rpm = 4000.0F + unit(rng) * 6000.0F;
        c.shift_rpm = (rng() % 3 == 0) ? 0.0F : c.max_rpm - unit(rng) * 1000.0F;
        c.drive_type = static_cast<std::uint8_t>(rng() % 5);
        c.front_tire_radius = 0.2F + unit(rng) * 0.2F;
        c.rear_tire_radius = 0.2F + unit(rng) * 0.2F;
        c.ratios.resize(3 + rng() % 5);
        for (float& r : c.ratios) r = 0.6F + unit(rng) * 3.0F;
        c.final_drive = 2.5F + unit(rng) * 3.0F;
        c.drag = unit(rng);
        c.front_downforce = unit(rng) * 0.3F;
        c.rear_downforce = unit(rng) * 0.3F;
        c.mass = 600.0F + unit(rng) * 1500.0F;
        EXPECT_EQ(bits(c.peak_power_rpm()), bits(plain_power_rpm(c))) << n;
        float r = plain_power_rpm(c);
        // The brackets fix the rounding order: power in rpm times torque, then radians per second,
        // then thousandths.
        EXPECT_EQ(bits(c.peak_power_kw()), bits(((r * plain_torque(c, r)) * 0.10471976F) * 0.001F)) << n;
        auto plain = plain_top_speed(c);
        EXPECT_EQ(bits(torv::sim::showroom_top_speed(c)), bits(plain.result)) << n;
        // Counts runs that left first gear, so agreement is not reached merely on specs that end
        // before a shift.
        if (plain.gears.size() > 1 && plain.gears.back() > 1) ++progressed;
    }
    EXPECT_GT(progressed, 100); // most runs shift up through the gears
}

TEST(CarSpecFigures, TopSpeedOfASampleCarIsPlausible) {
    CarSpec c = sample_spec();
    float v = torv::sim::showroom_top_speed(c);
    EXPECT_GT(v * 3.6F, 150.0F);
    EXPECT_LT(v * 3.6F, 300.0F);
    auto plain = plain_top_speed(c);
    EXPECT_EQ(bits(v), bits(plain.result));
    EXPECT_GT(plain.gears.back(), 3); // it shifted up on the way
}

TEST(CarSpecFigures, TopSpeedEdgeCases) {
    CarSpec c = sample_spec();
    c.ratios.clear();
    EXPECT_EQ(torv::sim::showroom_top_speed(c), 0.0F);
    c = sample_spec();
    c.curve_speeds.clear();
    EXPECT_EQ(torv::sim::showroom_top_speed(c), 0.0F);

    // An estimate under 1 km/h comes back unchanged.
    c = sample_spec();
    // The estimate is 1.047 / (82 / 0.33) = 0.0042 m/s, which truncates to 0 km/h and skips the
    // loop. v_est follows the same order of operations because the comparison is exact.
    c.max_rpm = 10;
    c.ratios = {20.0F};
    float v_est = (10.0F * 0.10471976F) / ((20.0F * 4.1F) / 0.33F);
    ASSERT_LT(v_est * 3.6F, 1.0F);
    EXPECT_EQ(torv::sim::showroom_top_speed(c), v_est);
}

// A spec whose estimate gives exactly `kmh` km/h, for the step tests.
CarSpec spec_for_kmh(int kmh) {
    CarSpec c = sample_spec();
    // A single gear of ratio 1 rules out shifting. One rpm then adds about 0.113 km/h, so no whole
    // km/h is stepped over. The search begins at 113 km/h, and a smaller kmh would never be met.
    c.ratios = {1.0F};
    c.final_drive = 1.0F;
    c.rear_tire_radius = 0.3F;
    // v_est = max × 0.10471976 / (1 / 0.3); search max rpm giving the wanted truncation.
    for (float rpm = 1000.0F;; rpm += 1.0F) {
        c.max_rpm = rpm;
        float v = (rpm * 0.10471976F) / (1.0F / 0.3F);
        if (static_cast<int>(v * 3.6F) == kmh) return c;
    }
}

TEST(CarSpecFigures, SpeedStepFollowsTheEstimate) {
    struct Case {
        int kmh, step;
    };
    // The cases sit on both sides of the change: 499 / 500 + 1 = 1, while 500 and 999 both give 2.
    for (const Case& k : {Case{999, 2}, Case{499, 1}, Case{500, 2}}) {
        auto trace = plain_top_speed(spec_for_kmh(k.kmh));
        ASSERT_GT(trace.tested_kmh.size(), 2u);
        EXPECT_EQ(trace.tested_kmh[1] - trace.tested_kmh[0], k.step) << k.kmh;
        EXPECT_LT(trace.tested_kmh.back(), k.kmh);
        EXPECT_GE(trace.tested_kmh.back() + k.step, k.kmh);
        CarSpec c = spec_for_kmh(k.kmh);
        EXPECT_EQ(bits(torv::sim::showroom_top_speed(c)), bits(trace.result)) << k.kmh;
    }
}

TEST(CarSpecFigures, WheelRadiusByDriveType) {
    struct Case {
        std::uint8_t drive;
        float front, rear, used;
    };
    const Case cases[] = {{2, 0.30F, 0.34F, (0.30F + 0.34F) / 2.0F}, {0, 0.30F, 0.34F, 0.34F},
                          {1, 0.30F, 0.34F, 0.30F}, {4, 0.30F, 0.34F, 0.34F}, {0, 0.30F, 0.01F, 0.05F}};
    for (const Case& k : cases) {
        CarSpec c = sample_spec();
        c.drive_type = k.drive;
        c.front_tire_radius = k.front;
        c.rear_tire_radius = k.rear;
        // Rewrites the case as drive type 0 with the expected radius as rear wheel, so equal
        // results show which radius was used. The last case reaches the 0.05 floor.
        CarSpec same = c;
        same.drive_type = 0;
        same.rear_tire_radius = k.used;
        EXPECT_EQ(bits(torv::sim::showroom_top_speed(c)), bits(torv::sim::showroom_top_speed(same))) << int(k.drive);
    }
}

TEST(CarSpecFigures, ShiftAtMaxMinus500UsesTheTruncatedEngineSpeed) {
    // One gear ratio so that engine speed = s / 3.6 × (ratio / r) × 60 / 2π; choose a wheel
    // where one tested speed lands just above 7500 rpm.
    CarSpec c = sample_spec();
    c.shift_rpm = 0;
    c.max_rpm = 8000;
    auto trace = plain_top_speed(c);
    // Find the first speed whose truncated engine speed exceeds 7500 in gear 1: the next
    // speed is in gear 2 and not before.
    std::size_t first_shift = 0;
    for (std::size_t i = 1; i < trace.gears.size(); ++i) {
        if (trace.gears[i] == 2) {
            first_shift = i;
            break;
        }
    }
    ASSERT_GT(first_shift, 0u);
    float ratio = c.ratios[0] * c.final_drive;
    float radius = c.rear_tire_radius;
    auto engine_at = [&](int s) {
        float w = (static_cast<float>(s) / 3.6F) * (ratio / radius);
        return static_cast<int>((w * 60.0F) / 6.2831855F);
    };
    // The shift shows one entry after the speed that caused it. Here 67 km/h gives 7507 rpm and 66
    // gives 7395, so second gear first appears at 68.
    EXPECT_GT(engine_at(trace.tested_kmh[first_shift - 1]), 7500);
    EXPECT_LE(engine_at(trace.tested_kmh[first_shift - 2]), 7500);
    EXPECT_EQ(bits(torv::sim::showroom_top_speed(c)), bits(trace.result));

    // An engine speed of 7500.5 truncates to 7500: no shift. Pick a ratio for it at 100 km/h.
    CarSpec one = sample_spec();
    one.shift_rpm = 0;
    one.max_rpm = 8000;
    one.final_drive = 1.0F;
    one.rear_tire_radius = 1.0F;
    float v = 100.0F / 3.6F;
    // ratio with (v × ratio × 60) / 2π ≈ 7500.5
    float r = 7500.5F * 6.2831855F / 60.0F / v;
    // The second ratio gives the car a gear to shift into and lifts the estimate to about 213
    // km/h, so 100 is among the tested speeds.
    one.ratios = {r, r * 0.5F};
    float w = v * (r / 1.0F);
    float e = (w * 60.0F) / 6.2831855F;
    ASSERT_GT(e, 7500.0F);
    ASSERT_LT(e, 7501.0F);
    EXPECT_EQ(static_cast<int>(e), 7500);
    auto t = plain_top_speed(one);
    for (std::size_t i = 0; i + 1 < t.tested_kmh.size(); ++i)
        if (t.tested_kmh[i] == 100) {
            EXPECT_EQ(t.gears[i + 1], 1);
        }
    // Without this, the loop above would pass without checking anything if 100 had not been
    // tested.
    EXPECT_NE(std::find(t.tested_kmh.begin(), t.tested_kmh.end(), 100), t.tested_kmh.end());
    EXPECT_EQ(bits(torv::sim::showroom_top_speed(one)), bits(t.result));
}

TEST(CarSpecFigures, PeakPowerAndTorqueEdges) {
    CarSpec c = sample_spec();
    // Only 1000 rpm is sampled, since the next step passes 1020; the higher power at 1020 itself
    // is not seen.
    c.idle = 1000;
    c.max_rpm = 1020;
    c.curve_speeds = {1000, 1010, 1020};
    c.curve_torques = {100, 100, 200}; // 1050 would be better but is past max
    EXPECT_EQ(c.peak_power_rpm(), 1000.0F);
    c.idle = 1100;
    EXPECT_EQ(c.peak_power_rpm(), 1020.0F);
    c.curve_speeds.clear();
    c.curve_torques.clear();
    c.idle = 900;
    EXPECT_EQ(c.peak_power_rpm(), 1020.0F); // no power: max rpm
    EXPECT_EQ(c.peak_power_kw(), 0.0F);
    c.curve_torques = {-5, -3};
    EXPECT_EQ(c.peak_torque(), 0.0F);
    c.curve_torques = {100, 320.5F, 250};
    EXPECT_EQ(c.peak_torque(), 320.5F);
    c.curve_torques.clear();
    EXPECT_EQ(c.peak_torque(), 0.0F);
}

TEST(CarSpecFigures, HostileValuesFinishAndGiveNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CarSpec c = sample_spec();
    // Above 2^30 neighbouring floats lie 128 apart, so adding 50 rounds back to the same value.
    // The call only has to return; its figure is not checked.
    c.max_rpm = 3e38F;
    c.idle = 1e9F; // a float step of 50 no longer changes it
    (void)c.peak_power_rpm();
    c.max_rpm = nan;
    EXPECT_TRUE(std::isnan(c.peak_power_rpm()));
    c = sample_spec();
    // Only the program's function is called here: plain_top_speed converts the estimate to int,
    // which is undefined for a value this large.
    c.ratios = {1e-30F};
    (void)torv::sim::showroom_top_speed(c); // a huge estimate: at most 500 tested speeds
    c.ratios = {nan};
    (void)torv::sim::showroom_top_speed(c);
    c = sample_spec();
    c.max_rpm = inf;
    (void)torv::sim::showroom_top_speed(c);
    SUCCEED();
}

std::string hex(float f) {
    // Eight hex digits and the terminator. Hex carries the exact bits, so 1.0 is written as
    // 3f800000 and no decimal rounding comes between the two programs.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits(f));
    return text;
}

// The spec and the program's three figures in the check script's input form.
std::string script_input(const CarSpec& c) {
    std::ostringstream out;
    out << "speeds";
    for (float s : c.curve_speeds) out << " " << hex(s);
    out << "\ntorques";
    for (float t : c.curve_torques) out << " " << hex(t);
    out << "\nengine " << hex(c.idle) << " " << hex(c.max_rpm) << " " << hex(c.shift_rpm) << "\nratios";
    for (float r : c.ratios) out << " " << hex(r);
    // int() makes the drive type print as a number; a std::uint8_t would be streamed as a
    // character.
    out << "\ndrive " << hex(c.reverse) << " " << hex(c.final_drive) << " " << int(c.drive_type) << " "
        << hex(c.front_tire_radius) << " " << hex(c.rear_tire_radius) << "\nroad " << hex(c.mass) << " "
        << hex(c.drag) << " " << hex(c.front_downforce) << " " << hex(c.rear_downforce) << "\nresult "
        << hex(torv::sim::showroom_top_speed(c)) << " " << hex(c.peak_power_rpm()) << " " << hex(c.peak_power_kw())
        << "\n";
    return out.str();
}

TEST(CarSpecFigures, AnIndependentSinglePrecisionScriptAgreesToTheBit) {
    CarSpec fr = sample_spec();
    CarSpec awd = sample_spec();
    awd.drive_type = 2;
    awd.shift_rpm = 0;
    awd.max_rpm = 8200;
    awd.idle = 1000;
    // This car covers the other branches: a repeated curve speed, the mean wheel radius, and a
    // zero shift_rpm that becomes 8200 - 500 = 7700.
    awd.curve_speeds = {1200, 3000, 3000, 5200, 6800, 8000};
    awd.curve_torques = {180, 330, 340, 420, 390, 310};
    awd.ratios = {3.6F, 2.3F, 1.6F, 1.25F, 1.0F, 0.82F};
    awd.final_drive = 3.7F;
    ASSERT_GT(torv::sim::showroom_top_speed(fr) * 3.6F, 150.0F); // the runs test many speeds
    ASSERT_GT(torv::sim::showroom_top_speed(awd) * 3.6F, 150.0F);
    if (!kelv::test::require_program("python3")) return;
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    // Must come before the path is built, since constructing one from a null pointer is undefined.
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "car_spec_check.py").string();
    kelv::test::TempDir dir;
    int n = 0;
    for (const CarSpec* c : {&fr, &awd}) {
        const auto file = dir / ("spec" + std::to_string(n++) + ".txt");
        kelv::test::write_file(file, script_input(*c));
        EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + file.string() + "'"), 0) << script_input(*c);
    }
}

} // namespace
