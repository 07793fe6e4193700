/*
 * Runs whole forelap steps over a small field of cars and checks what they leave behind. state()
 * turns the field into bytes and run_fixture hashes them after 600 steps, so one digest covers
 * cars, parts, feel parts and random state together. The other tests step a field of their own and
 * read single members. A step changes the field in place, so a test first copies whatever it wants
 * to compare with later.
 */
#include "tests/support/forelap_steps.h"

#include "engine/base/bytes.h"
#include "engine/base/sha256.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::F;

void put(std::vector<std::uint8_t>& out, F v) { torv::put_u32(out, v.bits); }

// Every record, the step's members of each car part and every feel part, as bytes.
std::vector<std::uint8_t> state(const test::ForelapField& f) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        // A fresh zeroed image for each car keeps any byte that store_image does not write at 0,
        // so the digest repeats.
        std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
        torv::sim::exact::store_image(f.cars[i], image);
        out.insert(out.end(), image.begin(), image.end());
        const CarPart& p = f.parts[i];
        out.insert(out.end(), p.layout.bytes.begin(), p.layout.bytes.end());
        for (const auto& r : p.tire.tire) {
            put(out, r.wear_rate);
            for (const F v : r.mu) put(out, v);
            // Going through uint16 first prevents sign extension: a count of -5 goes out as
            // 0x0000FFFB, not 0xFFFFFFFB.
            put(out, F{static_cast<std::uint32_t>(static_cast<std::uint16_t>(r.load_curve.n))});
            for (const F v : r.load_curve.x) put(out, v);
            for (const F v : r.load_curve.y) put(out, v);
        }
        for (const auto& row : p.tire.tire_index) out.insert(out.end(), row.begin(), row.end());
        for (const F v : p.tire.width) put(out, v);
        out.push_back(p.part_kind);
        for (const F v : {p.part_low, p.part_high, p.part_rate, p.part_down_coef}) put(out, v);
        const FeelPart& e = f.feels[i];
        put(out, e.share);
        for (const F v : e.near.x1078) put(out, v);
        out.insert(out.end(), e.near.speed_part_state.begin(), e.near.speed_part_state.end());
        put(out, e.near.level2);
        out.push_back(e.force.level);
        out.push_back(e.force.hold_count);
        put(out, e.force.held);
        // Low byte first, so 0x0102 goes out as 02 01 on any host.
        out.push_back(static_cast<std::uint8_t>(e.penalty));
        out.push_back(static_cast<std::uint8_t>(e.penalty >> 8));
    }
    // With the generator's state included, an extra or missing draw changes the digest even when
    // no car shows it.
    put(out, F{f.random.r});
    return out;
}

std::string run_fixture(test::ForelapField& f) {
    for (int k = 0; k < 600; ++k) test::forelap_step(f);
    return torv::sha256_hex(state(f));
}

TEST(ForelapStepRunner, FixtureCarsRunSixHundredStepsThePinnedWay) {
    test::ForelapField a = test::forelap_fixture_field();
    ASSERT_EQ(a.cars.size(), 4u);
    const test::ForelapField start = a;
    const std::string digest = run_fixture(a);
    // Progress: every car rolled on, counting distance and wear, and the flaps drew.
    for (std::size_t i = 0; i < a.cars.size(); ++i) {
        const auto& car = a.cars[i];
        const auto& was = start.cars[i];
        SCOPED_TRACE(i);
        // 600 steps of about 1/60 s are ten seconds, so the cars cover about 27.78 a second.
        EXPECT_NEAR(torv::ee::to_host(car.dist_total) - torv::ee::to_host(was.dist_total), 277.8f, 1.0f);
        // The bits are subtracted as integers: the odometer is a whole count kept in a float's
        // word.
        EXPECT_GE(car.odometer.bits - was.odometer.bits, 138u);
        EXPECT_GT(torv::ee::to_host(car.engine_wear), torv::ee::to_host(was.engine_wear));
        EXPECT_EQ(car.dt.bits, 0x3C888888u);
        EXPECT_NE(car.drag.bits, 0u);
    }
    EXPECT_NE(a.random.r, start.random.r);
    // A second field built from new must give the same digest. A mismatch here means that
    // something carries over between runs, while the pinned value below catches a changed result.
    // Reordering or adding bytes in state() changes that value too.
    test::ForelapField b = test::forelap_fixture_field();
    EXPECT_EQ(run_fixture(b), digest);
    EXPECT_EQ(digest, "ce9e8250f202b89b2bc6e9a51262cec11cd77e4ac8fa1b5837ed13dbf29a9a87");
}

// The stages in order: a car that only the preparation has seen has its step length, and
// the speeds then count a distance of the speed times that length.
TEST(ForelapStepRunner, StagesRunInOrder) {
    test::ForelapField f(1);
    auto& car = f.cars[0];
    car.time_scale = F{0x3F800000u};
    car.ground_fwd = {F{0x3F800000u}, F{}, F{}};
    car.vel = {torv::ee::from_int(60), F{}, F{}};
    test::forelap_step(f);
    EXPECT_EQ(car.dt.bits, 0x3C888888u);
    // 60 times a step just below 1/60 is just below 1.0, so the expected distance uses the same
    // console multiply. A distance counted before the preparation had run would use the length
    // from before the step.
    EXPECT_EQ(car.dist_total.bits, torv::ee::mul(torv::ee::from_int(60), F{0x3C888888u}).bits);
    // Four draws a step for four wheels on no rough ground.
    torv::Vu0Random r;
    r.init(0.1f);
    // Equal states after four discarded draws show how many were made, not only that there were
    // some.
    for (int k = 0; k < 4; ++k) (void)r.next();
    EXPECT_EQ(f.random.r, r.r);
}

// The pad and aid stages through the runner: a stick with the throttle floored, a digital
// pad, a 900-degree wheel, and a car a computer drives whose pad is only watched.
TEST(ForelapStepRunner, FixtureCarsAnswerTheirPadsAndAids) {
    test::ForelapField f = test::forelap_fixture_field();
    ASSERT_EQ(f.cars.size(), 4u);
    const Tables tables = forelap::tables(test::forelap_program(test::forelap_table_bytes()));
    // f holds a pointer to this local, so tables has to live until the last step.
    f.tables = &tables;
    for (auto& car : f.cars) car.pedal_style = 0;
    auto& stick = f.pads[0];
    stick.pad_flags = 0x07;
    stick.pad_kind = 2;
    stick.pad_steer = 2048;
    stick.pad_throttle = 4096;
    auto& digital = f.pads[1];
    digital.pad_throttle = 1;
    digital.pad_steer = -1;
    auto& wheel = f.pads[2];
    wheel.pad_flags = 0x01;
    wheel.pad_kind = 6;
    wheel.pad_steer = 4096;
    f.cars[3].control = 1;
    // The same pad as car 0, with the throttle floored, so obeying it would show.
    f.pads[3] = stick;
    const torv::sim::exact::Car watched = f.cars[3];
    f.cars[0].aids = {};
    f.cars[0].aids.tcs_gain = F{0x3F800000u};
    for (int k = 0; k < 60; ++k) test::forelap_step(f);

    const auto& a = f.cars[0];
    EXPECT_EQ(a.full_throttle, 1);
    EXPECT_EQ(a.steer_class, 2);
    EXPECT_GT(torv::ee::to_host(a.steer_cmd), 0.0f);
    EXPECT_GT(torv::ee::to_host(a.throttle_pedal), 0.9f);
    EXPECT_GE(a.tcs_status, 1);
    EXPECT_EQ(a.wheel_pos, 2048);
    const auto& b = f.cars[1];
    EXPECT_EQ(b.throttle_pedal.bits, 0x3F800000u); // a held digital pedal reaches 1.0
    EXPECT_EQ(b.throttle_state, 1);
    EXPECT_LT(b.steer_pct, 0);
    EXPECT_LT(torv::ee::to_host(b.steer_cmd), 0.0f);
    const auto& c = f.cars[2];
    EXPECT_EQ(c.steer_class, 3);
    // The pad's 4096 counts go through the table's scale and are held at 1.0: a scale of 1/4096
    // gives exactly 1.0, and a larger one is cut to that before max_lock is applied.
    F x = torv::ee::mul(torv::ee::from_int(4096), tables.controls.wheel900_scale[0]);
    if (torv::ee::compare(x, F{0x3F800000u}) > 0) x = F{0x3F800000u};
    EXPECT_EQ(c.steer_cmd.bits, torv::ee::mul(c.p.max_lock, x).bits);
    // Rules out a max_lock of zero, with which both sides would agree for nothing.
    EXPECT_NE(c.steer_cmd.bits, 0u);
    const auto& d = f.cars[3];
    // The pad is still recorded in wheel_pos and full_throttle, but the pedal and the steering
    // command keep their values from before the steps.
    EXPECT_EQ(d.wheel_pos, 2048);
    EXPECT_EQ(d.throttle_pedal.bits, watched.throttle_pedal.bits);
    EXPECT_EQ(d.steer_cmd.bits, watched.steer_cmd.bits);
    EXPECT_EQ(d.full_throttle, 1);
}

} // namespace
} // namespace kelv::sim::forelap
