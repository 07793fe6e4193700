/*
 * Builds a complete car, asks gear_chart for the rpm and speed range of each gear, and recomputes
 * those ranges from the parameter image that the full converter makes for the same car and data.
 * Speeds are compared by their bits, so the chart has to use the converter's order of operations
 * and its rounding. The cases cover an ordinary gearbox, one that reports more gears than the
 * chart can hold, and program data passed in by the caller. The last test has several threads ask
 * for the shared data at once and checks that it is made a single time.
 */
#include "engine/base/bytes.h"
#include "engine/third_game_exact/gear_chart.h"

#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_exact/exact_spec.h"
#include "tests/support/byte_writers.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using kelv::test::add_full_third_car;
using kelv::test::put16;
using kelv::test::third_record_bytes;
using kelv::test::ThirdCarDatabaseBuilder;
using torv::data::TableId;
using torv::ee::F;
using torv::sim::exact::Equipment;
using torv::sim::exact::GearChart;
using torv::sim::exact::ProgramData;

// A whole car whose gearbox reports `gears` forward gears.
struct ChartCar {
    ThirdCarDatabaseBuilder b;
    torv::data::CarDatabase db;
    Equipment e;
    // The gearbox has to be added before build(), and the equipment is made last because it looks
    // the parts up in the finished database. Another seed gives other record bytes for the rest of
    // the car.
    explicit ChartCar(std::uint8_t gears, std::uint32_t seed = 31) {
        auto car = add_full_third_car(b, seed, false);
        auto gear = third_record_bytes(50, seed);
        gear[17] = gears;
        // Zero here marks a gearbox with fixed ratios, so those written below are the ones in use.
        gear[40] = 0;
        // Entry 0 is reverse at 3200. The forward ratios fall by 380 a gear, from 3220 in first to
        // 940 in seventh, which makes each gear faster than the one before.
        for (int i = 0; i < 8; ++i) put16(gear, 18 + 2 * i, static_cast<std::uint16_t>(i == 0 ? 3200 : 3600 - 380 * i));
        put16(gear, 34, 4100);
        car.parts[18] = b.add(TableId::gear, "chart gear", gear);
        db = b.build();
        e = torv::sim::exact::stock_equipment(db, car.label, car.parts);
    }
};

// The image of the whole converter for the same car and data.
torv::sim::exact::ParamImage converted(const ChartCar& car, const ProgramData& data) {
    // build_spec gets a copy, so whatever it does to the equipment cannot reach the car that the
    // chart is made from.
    Equipment e = car.e;
    torv::sim::exact::ExactSpec spec{};
    torv::sim::exact::build_spec(car.db, data, e, 0, 0, false, spec);
    torv::sim::exact::ConvertInputs inputs;
    inputs.program = &data;
    torv::sim::exact::ParamImage image{};
    torv::sim::exact::convert_params(spec, inputs, image);
    return image;
}

std::uint16_t h16(const torv::sim::exact::ParamImage& im, std::size_t at) { return torv::ByteView(im).u16(at); }
F f32(const torv::sim::exact::ParamImage& im, std::size_t at) {
    std::uint32_t v;
    // Copies the raw bits, which needs no alignment and keeps the value out of host float
    // arithmetic.
    std::memcpy(&v, im.data() + at, 4);
    return F{v};
}

// Byte offsets into the image. The gear count is one byte and the shift-up rpm a single value for
// the whole gearbox. The shift-down rpms are 16-bit values that start at gear 2, so gear 6 is at
// 552 + 8. The gear speeds are 4-byte floats that start at reverse, so gear 6 is at 596 + 24.
constexpr std::size_t kGears = 506, kUpRpm = 550, kDownRpm = 552, kGearSpeed = 596, kRevLimit = 452;
// The converter's K6 for the first release: rpm to rad/s.
const F kRadPerRpm = torv::sim::exact::convert::constants_for(torv::sim::own_behaviour(torv::sim::Program::ntsc_u))[6];

// (rpm × K6) / gear speed, the product negated for reverse.
F plain_speed(std::uint16_t rpm, F gear_speed, bool reverse) {
    F product = torv::ee::mul(torv::ee::from_int(rpm), kRadPerRpm);
    // Reverse has a negative gear speed, so flipping the product's sign bit makes the quotient
    // positive.
    if (reverse) product = F{product.bits ^ 0x80000000u};
    return torv::ee::div(product, gear_speed);
}

void expect_chart_matches_image(const GearChart& chart, const torv::sim::exact::ParamImage& im) {
    ASSERT_EQ(chart.gears, im[kGears]);
    // The reported count may be 9, but the arrays hold reverse and seven forward gears.
    const int last = std::min(chart.gears, 7);
    for (int i = 0; i <= last; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // Reverse and first have no shift-down point and start at 1000. The test on i also keeps u
        // - 2 from going below zero.
        const std::uint16_t low = i <= 1 ? 1000 : h16(im, kDownRpm + 2 * (u - 2));
        // This compares with the reported count, not with last. With nine gears, gear 7 is
        // therefore not the top one and ends at the shift-up rpm.
        const std::uint16_t high = (i == 0 || i == chart.gears) ? h16(im, kRevLimit) : h16(im, kUpRpm);
        EXPECT_EQ(chart.low_rpm[u], low) << i;
        EXPECT_EQ(chart.high_rpm[u], high) << i;
        EXPECT_EQ(chart.low_speed[u].bits, plain_speed(low, f32(im, kGearSpeed + 4 * u), i == 0).bits) << i;
        EXPECT_EQ(chart.high_speed[u].bits, plain_speed(high, f32(im, kGearSpeed + 4 * u), i == 0).bits) << i;
    }
    // Entries past the last gear must be zero, not left unset.
    for (int i = last + 1; i < 8; ++i) {
        const auto u = static_cast<std::size_t>(i);
        EXPECT_EQ(chart.low_rpm[u], 0) << i;
        EXPECT_EQ(chart.high_rpm[u], 0) << i;
        EXPECT_EQ(chart.low_speed[u].bits, 0u) << i;
        EXPECT_EQ(chart.high_speed[u].bits, 0u) << i;
    }
}

float host(F f) { return std::bit_cast<float>(f.bits); }

TEST(GearChart, SixGearsRunFromReverseToTheRevLimit) {
    ChartCar car(6);
    const GearChart chart = torv::sim::exact::gear_chart(car.db, car.e);
    ASSERT_EQ(chart.gears, 6);
    const auto im = converted(car, torv::sim::exact::gear_chart_data());
    expect_chart_matches_image(chart, im);
    EXPECT_EQ(chart.low_rpm[6], h16(im, kDownRpm + 8));
    EXPECT_EQ(chart.high_rpm[6], h16(im, kRevLimit));
    EXPECT_GT(chart.high_rpm[6], 1000);
    // If these two were equal, the test could not tell the rev limit from the shift-up rpm.
    EXPECT_NE(chart.high_rpm[5], chart.high_rpm[6]);
    // Reverse comes out positive; forward gears get faster one by one.
    EXPECT_GT(host(chart.low_speed[0]), 0.0F);
    EXPECT_GT(host(chart.high_speed[0]), host(chart.low_speed[0]));
    for (int i = 2; i <= 6; ++i) EXPECT_GT(host(chart.high_speed[i]), host(chart.high_speed[i - 1])) << i;
}

TEST(GearChart, NineReportedGearsStopAtSevenAndEndAtTheShiftSpeed) {
    ChartCar car(9);
    const GearChart chart = torv::sim::exact::gear_chart(car.db, car.e);
    // The chart keeps the reported 9 even though it fills in no more than seven forward gears.
    ASSERT_EQ(chart.gears, 9);
    const auto im = converted(car, torv::sim::exact::gear_chart_data());
    expect_chart_matches_image(chart, im);
    EXPECT_EQ(chart.high_rpm[7], h16(im, kUpRpm));
    EXPECT_NE(chart.high_rpm[7], h16(im, kRevLimit));
}

TEST(GearChart, InjectedTablesAreUsed) {
    ChartCar car(5, 77);
    ProgramData built_in = torv::sim::exact::gear_chart_data();
    const GearChart a = torv::sim::exact::gear_chart(car.db, car.e, built_in);
    const GearChart b = torv::sim::exact::gear_chart(car.db, car.e);
    // Passing the built-in data and passing none must agree in every byte.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Both the chart and the image now come from this other data, so a chart that still read the
    // built-in tables would not match wherever the two differ.
    ProgramData blank = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    const GearChart c = torv::sim::exact::gear_chart(car.db, car.e, blank);
    expect_chart_matches_image(c, converted(car, blank));
    EXPECT_EQ(c.gears, 5);
}

TEST(GearChart, TheSharedDataIsMadeOnceUnderConcurrentFirstCalls) {
    std::atomic<int> made{0};
    torv::sim::exact::OnceProgramData shared([&] {
        made.fetch_add(1);
        // The delay holds the first call open long enough for other threads to ask for the data
        // while it is being made.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return torv::sim::exact::gear_chart_data();
    });
    ChartCar car(6);
    // Both vectors have their full size before any thread starts, so each thread writes its own
    // element and needs no lock.
    std::vector<GearChart> charts(8);
    std::vector<const ProgramData*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < charts.size(); ++t)
        threads.emplace_back([&, t] {
            seen[t] = &shared.get();
            charts[t] = torv::sim::exact::gear_chart(car.db, car.e, *seen[t]);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 1);
    for (std::size_t t = 1; t < charts.size(); ++t) {
        // Equal addresses show that the threads share one object and not equal copies.
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(std::memcmp(&charts[t], &charts[0], sizeof charts[0]), 0);
    }
    EXPECT_EQ(charts[0].gears, 6);
    // The process-wide chart from several threads at once.
    std::vector<GearChart> shared_charts(4);
    // The joined threads must go before the vector is used again, since joining one a second time
    // throws.
    threads.clear();
    for (std::size_t t = 0; t < shared_charts.size(); ++t)
        threads.emplace_back([&, t] { shared_charts[t] = torv::sim::exact::gear_chart(car.db, car.e); });
    for (auto& t : threads) t.join();
    for (const auto& c : shared_charts) EXPECT_EQ(std::memcmp(&c, &charts[0], sizeof c), 0);
}

} // namespace
