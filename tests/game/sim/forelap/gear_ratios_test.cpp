/*
 * Checks gear_ratios against a second, independent calculation and against a hand-made car whose
 * ratios are easy to reason about. plain derives the top gear from engine speed, tyre size, top
 * speed and final drive, then walks down to first gear, multiplying by a step that itself changes
 * from gear to gear. Car supplies the byte record and the step table. The random test gives both
 * calculations the same inputs and the same starting array, so slots left unwritten are compared
 * too.
 */
#include "game/sim/forelap_gears.h"

#include "engine/sim/exact/float_rules.h"
#include "game/sim/forelap/convert.h"
#include "game/sim/rules/behaviour.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

// Takes a long long so that top_speed - 150 can be formed without overflow; INT_MIN - 150 is then
// held at INT_MIN before the conversion.
F whole(long long v) { return from_int(static_cast<std::int32_t>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v)); }

// The calculation written out once more, one console operation a line.
void plain(const CoreSpec& core, const ConvertData& d, int top_speed, std::int16_t* ratios) {
    CoreSpec c = core;
    std::array<std::uint8_t, 16> record{};
    const ConvertIn in{};
    Ctx ctx{&c, record, &d, &in, 0};
    layout(ctx, 0);
    F r, w, s;
    tire_size(ctx, record[3], r, w, s);
    const int n = c[200];
    // The row of six step bytes starts at m: five gears or fewer give 0, six give 6, seven give
    // 12. Eight give 18, past the table's last index of 17.
    const int m = 6 * (n > 5 ? n : 5) - 30;
    // k is 0 at 150 and 1 at 400 and is not clamped, so speeds outside that range extrapolate; 280
    // gives 0.52.
    const F k = div(whole(static_cast<long long>(top_speed) - 150), from_int(250));
    const torv::sim::Behaviour b = rules::behaviour();
    const torv::ee::D wide = torv::sim::exact::widen(b, from_int(static_cast<std::int16_t>(c[198] | c[199] << 8)));
    const torv::ee::D product = torv::sim::exact::mul(b, wide, torv::ee::D{0x3F50624DD2F1A9FCull});
    const F final_drive = torv::sim::exact::narrow(b, product);
    F omega;
    if (c[111] != 0) omega = mul(from_int(100 * c[111]), F{0x3DD6774Eu});
    const F reach = mul(omega, r);
    const F speed = mul(whole(top_speed), F{0x3E8E38E3u});
    const F per_speed = div(reach, speed);
    const F top = div(per_speed, final_drive);
    F t[6];
    // An index past 17 becomes a division by zero in place of a read outside gear_steps, the same
    // as a zero byte gives. A byte of 160 gives 200 / 160 = 1.25.
    for (int j = 0; j < 6; ++j) t[j] = m + j > 17 ? div(from_int(200), F{}) : div(from_int(200), from_int(d.gear_steps[m + j]));
    F steps[3];
    for (int p = 0; p < 3; ++p) {
        const F span = sub(t[2 * p], t[2 * p + 1]);
        const F part = mul(span, k);
        steps[p] = add(t[2 * p + 1], part);
    }
    F h = steps[0];
    F ratio = top;
    // Works from the top gear down. With six gears slot 6 holds top, slot 5 top x h and slot 4 top
    // x h x h x steps[1], since h is scaled after each use. Gears above 7 still advance ratio and
    // h but are not stored.
    for (int i = n; i >= 1; --i) {
        if (i == 1) ratio = mul(ratio, steps[2]);
        if (i <= 7) {
            const F thousandths = mul(ratio, from_int(1000));
            ratios[i] = static_cast<std::int16_t>(torv::ee::to_int(thousandths) & 0xFFFF);
        }
        ratio = mul(ratio, h);
        h = mul(h, steps[1]);
    }
    // Built from whatever slots 1 and 2 hold, even when the loop above never ran.
    ratios[0] = static_cast<std::int16_t>(((3 * ratios[1] + ratios[2]) / 4) & 0xFFFF);
}

struct Car {
    CoreSpec core{};
    ConvertData data;
    Car() {
        core[200] = 6;
        core[111] = 80;   // 8,000 rpm
        core[198] = 0x04; // final drive 4.100
        core[199] = 0x10;
        core[178] = 1; // the rear axle drives
        core[283] = 45, core[285] = 17, core[287] = 9;
        core[282] = 40, core[284] = 16, core[286] = 10;
        // 200 over each byte: the step between gears, its growth per gear, first gear's extra.
        const std::uint8_t steps[18] = {155, 160, 190, 192, 180, 184, 160, 165, 192,
                                        194, 182, 186, 165, 170, 194, 196, 184, 188};
        std::copy(std::begin(steps), std::end(steps), data.gear_steps.begin());
    }
    // The array starts at zero, so a slot that gear_ratios leaves alone reads 0.
    std::array<std::int16_t, 8> at(int top) const {
        std::array<std::int16_t, 8> out{};
        gear_ratios(core, data, top, out.data());
        return out;
    }
};

TEST(ForelapGearRatios, EqualsItsPlainFormOnRandomCarsAndSpeeds) {
    std::mt19937 rng(2273);
    const int speeds[] = {0, -1, -250, 150, 400, 280, INT_MIN, INT_MAX, INT_MIN + 100, 1 << 20};
    for (int trial = 0; trial < 3000; ++trial) {
        Car car;
        for (auto& v : car.core) v = rng() % 4 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        // Every third trial takes a full random byte as the gear count, the others 0 to 8, so both
        // usual and oversized counts come up.
        car.core[200] = static_cast<std::uint8_t>(trial % 3 == 0 ? rng() : rng() % 9);
        for (auto& v : car.data.gear_steps) v = rng() % 8 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        for (auto& v : car.data.rows) v = static_cast<std::uint8_t>(rng());
        car.data.diff_scale = static_cast<std::uint8_t>(rng());
        car.data.diff_torque = static_cast<std::uint8_t>(rng());
        const int top = trial % 2 ? speeds[trial / 2 % std::size(speeds)] : static_cast<int>(rng() % 500);
        std::array<std::int16_t, 8> got{}, want{};
        for (int i = 0; i < 8; ++i) got[i] = want[i] = static_cast<std::int16_t>(rng());
        gear_ratios(car.core, car.data, top, got.data());
        plain(car.core, car.data, top, want.data());
        ASSERT_EQ(got, want) << trial << " " << top;
    }
}

TEST(ForelapGearRatios, AReasonableCarFallsFromFirstToTop) {
    const Car car;
    const auto r = car.at(280);
    for (int i = 2; i <= 6; ++i) EXPECT_LT(r[i], r[i - 1]) << i;
    EXPECT_GT(r[6], 500);
    EXPECT_LT(r[1], 5000);
    EXPECT_EQ(r[7], 0);
    EXPECT_EQ(r[0], (3 * r[1] + r[2]) / 4);
}

TEST(ForelapGearRatios, NoGearsLeaveTheForwardRatiosAndStillSetReverse) {
    Car car;
    car.core[200] = 0;
    std::array<std::int16_t, 8> out = {0, 3000, 2000, 7, 7, 7, 7, 7};
    gear_ratios(car.core, car.data, 280, out.data());
    EXPECT_EQ(out, (std::array<std::int16_t, 8>{2750, 3000, 2000, 7, 7, 7, 7, 7}));
}

TEST(ForelapGearRatios, TheLowSettingTakesTheSecondStepBytesAndTheHighTheFirst) {
    const Car car;
    Car firsts = car, seconds = car;
    // Even indices 6, 8 and 10 are the first bytes of the pairs in the six-speed row, odd ones the
    // second. At 150 k is 0, so a first byte has no weight.
    for (int j = 6; j < 12; j += 2) firsts.data.gear_steps[j] = static_cast<std::uint8_t>(car.data.gear_steps[j] + 20);
    for (int j = 7; j < 12; j += 2) seconds.data.gear_steps[j] = static_cast<std::uint8_t>(car.data.gear_steps[j] + 20);
    EXPECT_EQ(firsts.at(150), car.at(150));
    EXPECT_NE(seconds.at(150), car.at(150));
    // At 400 the second byte drops out of the step: (T(q) + (T(p) - T(q)) x 1) is T(p) but for
    // the sum's last place.
    Car same = car;
    for (int j = 7; j < 12; j += 2) same.data.gear_steps[j] = car.data.gear_steps[j - 1];
    const auto a = car.at(400), b = same.at(400);
    for (int i = 0; i <= 6; ++i) EXPECT_NEAR(a[i], b[i], 1) << i;
    EXPECT_NE(car.at(400), car.at(150));
}

TEST(ForelapGearRatios, AZeroStepByteSaturatesAndCountsStayInTheArray) {
    Car car;
    car.data.gear_steps[7] = 0; // T(1) of the six-speed row: H, the step between gears
    const auto r = car.at(150);
    EXPECT_GT(r[6], 0);
    EXPECT_EQ(r[5], -1); // the largest float times a ratio saturates: 0x7FFFFFFF's low half
    Car many;
    // In plain's terms a count of 255 puts the row start at 1500, so all six divisions are by
    // zero, and the walk begins at gear 255. Slots 8 to 15 must keep their fill value.
    many.core[200] = 255;
    std::array<std::int16_t, 16> out{};
    out.fill(0x5555);
    gear_ratios(many.core, many.data, 280, out.data());
    for (int i = 8; i < 16; ++i) EXPECT_EQ(out[i], 0x5555) << i;
    for (int speed : {0, -1, INT_MIN, INT_MAX}) {
        std::array<std::int16_t, 8> o{};
        gear_ratios(car.core, car.data, speed, o.data());
        std::array<std::int16_t, 8> p{};
        plain(car.core, car.data, speed, p.data());
        EXPECT_EQ(o, p) << speed;
    }
}

} // namespace
} // namespace kelv::sim::forelap
