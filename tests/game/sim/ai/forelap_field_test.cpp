/*
 * Builds a two-car Field over a made-up Forelap program and checks what setup, decisions, line
 * requests, finishes and stepping leave in a driver's forelap_core, in the Field's own driver
 * fields and in the CarInput. forelap_program supplies the image with its records and tables, and
 * Race holds the cars, road, course data and pace that Race::make hands to the Field. Setup reads
 * those values while the Field is being built, so a test sets course, pace and record figures
 * before make, and overrides a driver's own state after it. The car records serve as input, and
 * several tests compare them byte for byte to show that the Field works on a copy.
 */
#include "game/sim/ai/forelap_context.h"

#include "engine/base/program_image.h"
#include "game/course/runway_vxrw.h"
#include "game/sim/ai/forelap_driver.h"
#include "game/program/program.h"
#include "game/sim/ground/road_ground.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/field_fakes.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;

// A Forelap program that locate recognises, with driver records whose pit speed byte tells
// the course kinds apart and grid slot words 10 to 15.
Program forelap_program() {
    test::ForelapRoutineImage code = test::forelap_routine_image(test::kForelapPlaces);
    // The image grows with zeros until it ends at address 0x507000, so that the table addresses
    // written below fall inside it. Record bytes that are not listed stay zero, which gives these
    // drivers a steering rate of zero.
    code.image.resize(0x507000 - test::kForelapBase, 0);
    std::map<std::uint32_t, std::uint8_t> bytes;
    // Records lie 32 bytes apart. Byte 0 is the same in the three of them, while byte 18 is 100,
    // 101 or 102, so the resulting pit speed shows which record was read.
    for (std::uint32_t r = 0; r < 3; ++r) {
        bytes[forelap::kDriverRecordsAt + 32 * r] = 50;
        bytes[forelap::kDriverRecordsAt + 32 * r + 18] = static_cast<std::uint8_t>(100 + r);
    }
    // The words are four bytes apart and only their lowest byte is written, so the little-endian
    // values are 10 to 15.
    for (std::uint32_t k = 0; k < 6; ++k) bytes[forelap::kExtraWordsAt + 4 * k] = static_cast<std::uint8_t>(10 + k);
    for (std::uint32_t k = 0; k < 8; ++k) bytes[forelap::kLineOrderAt + k] = 1;
    for (std::uint32_t k = 0; k < 48; ++k) bytes[forelap::kFallbacksAt + k] = k % 6 == 0 ? static_cast<std::uint8_t>(k / 6) : 255;
    code.put_bytes(bytes);
    auto image = std::make_shared<torv::CoreImage>();
    image->load = image->entry = test::kForelapBase;
    image->memory = code.image;
    image->size = static_cast<std::uint32_t>(code.image.size());
    return Program::from_core(image, true, shipped_tables(), code.routines);
}

// The member order matters: runway must exist before ground is built from it. The constructor
// stores the address of ground in cars.road, so a Race must stay where it was built and outlive
// the Field made from it.
struct Race {
    test::FakeCars cars{2};
    std::shared_ptr<const course::Runway> runway =
        std::make_shared<const course::Runway>(course::runway_from_vxrw(test::strip_vxrw().bytes()));
    RoadGround ground{runway};
    course::AiData data;
    Pace pace;
    Race() {
        cars.road = &ground;
        course::AiLinePoint a, b;
        a.x = -5;
        a.z = 5;
        b.x = -25;
        b.z = 5;
        data.lines[1] = {a, b};
        for (auto& r : cars.records) {
            r.p.weight = ee::from_host(1000.0f);
            // The two coefficients add up to 3, so with a weight of 1000 setup should arrive at a
            // downforce figure of 3 / 1000 = 0.003.
            r.p.downforce_coef = {ee::from_host(1.0f), ee::from_host(2.0f)};
        }
    }
    // Both cars get a driver. Changes to cars.records after this call are still seen by the Field,
    // which the step-by-step steering test depends on.
    std::unique_ptr<Field> make(const Program& program) {
        const std::size_t list[] = {0, 1};
        return std::make_unique<Field>(cars, data, program, list, pace);
    }
};

TEST(ForelapField, TheContextNeedsTheTablesAndAVxrwRoad) {
    const Program program = forelap_program();
    for (bool wear : {false, true}) {
        Race r;
        r.cars.wear = wear;
        const auto field = r.make(program);
        ASSERT_NE(field->forelap, nullptr);
        EXPECT_EQ(field->forelap->tables.found, 1);
        // Wear is stored as the bits of the float 1.0, not as the integer 1.
        EXPECT_EQ(field->forelap->settings[kForelapWearWord], wear ? 0x3F800000u : 0u);
        for (std::size_t k = 0; k < 10; ++k)
            if (k != kForelapWearWord) {
                EXPECT_EQ(field->forelap->settings[k], 0u);
            }
        // The course was measured on the road: line 1's second point lies on strip 2.
        ASSERT_EQ(field->forelap->course.lines[1].size(), 2u);
        EXPECT_EQ(field->forelap->course.lines[1][1].segment, 2);
        EXPECT_TRUE(field->forelap->course.present);
    }
    // The Field is still built when a condition is not met; it then simply has no forelap context.
    // An empty program and a missing road are tried separately, so each is shown to be enough by
    // itself.
    Race none;
    EXPECT_EQ(none.make(Program{})->forelap, nullptr);
    Race no_road;
    no_road.cars.road = nullptr;
    EXPECT_EQ(no_road.make(program)->forelap, nullptr);
}

TEST(ForelapField, SetupTakesTheCourseKindsRecordOrTheParameterBlock) {
    const Program program = forelap_program();
    Race r;
    const auto field = r.make(program);
    const Field::Driver& d = *field->drivers[0];
    const F pit = ee::mul(ee::from_int(100), F{0x3E8E38E3u});
    EXPECT_EQ(d.forelap_core.pit_speed.bits, pit.bits);  // course kind 0: record 0
    // The figure is 100 divided by byte 0: 100 / 50 gives 2 here, and the block's 25 gives 4
    // further down.
    EXPECT_EQ(d.forelap_core.brake_factor.bits, ee::div(F{0x42C80000u}, ee::from_int(50)).bits);
    EXPECT_EQ(d.forelap_core.downforce.bits, ee::div(ee::from_host(3.0f), ee::from_host(1000.0f)).bits);
    EXPECT_EQ(std::memcmp(&d.params.aids, &d.forelap_core.aids, sizeof d.params.aids), 0);
    // A parameter block of the driver's line set replaces the record.
    Race blocked;
    // The block uses the same offsets as the record, byte 0 for the brake figure and byte 18 for
    // the pit speed. The values 25 and 60 differ from the record's 50 and 100, so the source can
    // be told from the result.
    std::array<std::uint8_t, course::kAiBlockBytes> block{};
    block[0] = 25;
    block[18] = 60;
    // The block must sit under the line set that driver 0 uses, taken here from the first field,
    // and must be in place before make.
    blocked.data.blocks[static_cast<std::size_t>(d.line_set)] = block;
    const auto other = blocked.make(program);
    EXPECT_EQ(other->drivers[0]->forelap_core.pit_speed.bits, ee::mul(ee::from_int(60), F{0x3E8E38E3u}).bits);
    EXPECT_EQ(other->drivers[0]->forelap_core.brake_factor.bits, ee::div(F{0x42C80000u}, ee::from_int(25)).bits);
}

TEST(ForelapField, ADecisionChangesOnlyTheDriverAndTheInput) {
    const Program program = forelap_program();
    Race r;
    auto& rec = r.cars.records[0];
    rec.p.d.up_rpm = 6000;
    rec.p.e.rev_limit = 7000;
    rec.rpm = 6000;
    rec.rank = 5;
    rec.hold = 4;
    rec.dt = F{0x3C888889u};
    rec.driver_kind = 1;
    rec.ai.zone = {1, 2, 3, 4, 5, 6, 7, 0xF8};
    rec.ai.contact = ee::from_host(0.75f);
    const auto field = r.make(program);
    // The snapshot is taken after make, so the comparison covers the decision alone and not what
    // setup may do.
    const torv::sim::exact::Car before = rec;
    race::CarInput input;
    field->decide_car(0, input);
    EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);
    const Field::Driver& d = *field->drivers[0];
    EXPECT_EQ(d.forelap_core.zone, before.ai.zone);
    EXPECT_EQ(d.forelap_core.contact.bits, before.ai.contact.bits);
    // Held for four steps: 0.625 - 0.002 × rank at exactly the shift revs.
    const F rank = ee::from_int(5);
    // The product and the difference are separate console operations so that their rounding
    // matches: 5 × 0.002 is 0.01, which leaves about 0.615.
    const F scaled = ee::mul(rank, F{0x3B03126Eu});
    const F expected = ee::sub(F{0x3F200000u}, scaled);
    EXPECT_EQ(d.forelap_core.throttle.bits, expected.bits);
    EXPECT_EQ(d.throttle.bits, expected.bits);
    EXPECT_EQ(input.computer, 1);
    EXPECT_EQ(input.control, 2);
}

TEST(ForelapField, AnIdleDriverSteersWithTheCarAndTheInputFollowsTheLockRule) {
    const Program program = forelap_program();
    // With control 0, session kind 1 gives computer 0, while kinds 0 and 3 give 1. Controls 1 and
    // 2 give computer 1 even at kind 1. The driver byte is 1 for control 1 and 2 in the other
    // rows.
    struct Case {
        int control;
        std::uint8_t session_kind;
        std::uint8_t computer, driver_byte;
    } cases[] = {{2, 1, 1, 2}, {1, 1, 1, 1}, {0, 1, 0, 2}, {0, 0, 1, 2}, {0, 3, 1, 2}};
    for (const auto& k : cases) {
        Race r;
        auto& rec = r.cars.records[0];
        rec.driver_kind = k.session_kind;
        // An angle of 0.0005 against a limit of 0.001 is half lock. The input's steer has the
        // opposite sign to its steer_angle, hence the -0.5 expected below.
        rec.steer_cmd = ee::from_host(0.0005f);
        rec.ai.throttle = rec.ai.brake = ee::from_host(1.0f);
        const auto field = r.make(program);
        Field::Driver& d = *field->drivers[0];
        d.control = k.control;
        d.kind = 8;
        // Full pedals are left in the record and in the core driver, so the zeros checked below
        // must come from the decision itself.
        d.forelap_core.throttle = d.forelap_core.brake = ee::from_host(1.0f);
        race::CarInput input;
        field->decide_car(0, input);
        EXPECT_EQ(d.throttle.bits, 0u);
        EXPECT_EQ(d.brake.bits, 0u);
        EXPECT_EQ(d.kind, 8);
        // The driver records' steering rate is 0: the wheels stay as the car holds them.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(input.steer_angle), ee::from_host(0.0005f).bits);
        // No lock figures: the limit is raised to 0.001.
        EXPECT_FLOAT_EQ(input.steer, -0.5f);
        EXPECT_EQ(input.computer, k.computer) << k.control << " " << int(k.session_kind);
        EXPECT_EQ(input.control, k.driver_byte);
        EXPECT_EQ(input.pad_bytes, nullptr);
    }
}

// A finished computer car standing still (kind 8) turns its wheels back to straight at its
// steering rate, step by step as the session takes each step's angle, and stays there.
TEST(ForelapField, AFinishedCarAtRestSteersTowardZero) {
    const Program program = forelap_program();
    for (const float start : {0.035f, -0.02f}) {
        SCOPED_TRACE(start);
        Race r;
        auto& rec = r.cars.records[0];
        rec.driver_kind = 8;
        rec.dt = F{0x3C888889u};
        rec.steer_cmd = ee::from_host(start);
        const auto field = r.make(program);
        Field::Driver& d = *field->drivers[0];
        d.control = 2;
        d.kind = 8;
        // The rate has to be set after make, because the program's records give a rate of zero and
        // the wheels would not move.
        d.forelap_core.steer_rate = ee::from_host(0.6f);
        const F rate = ee::mul(d.forelap_core.steer_rate, rec.dt);
        F want = rec.steer_cmd;
        int steps_to_zero = -1;
        // Eight steps are more than either start needs, so the later ones check that the angle
        // stays at zero once it is there.
        for (int step = 0; step < 8; ++step) {
            // The plain steering law toward 0, one console operation a line.
            if (ee::compare(want, F{}) > 0) {
                // The last step is cut short at zero: 0.035 goes to 0.025, 0.015 and 0.005, and
                // the fourth subtraction would pass zero.
                const F less = ee::sub(want, rate);
                want = ee::compare(less, F{}) < 0 ? F{} : less;
            } else if (ee::compare(want, F{}) < 0) {
                const F more = ee::add(want, rate);
                want = ee::compare(more, F{}) > 0 ? F{} : more;
            }
            race::CarInput input;
            field->decide_car(0, input);
            ASSERT_EQ(d.steer.bits, want.bits) << step;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(input.steer_angle), want.bits) << step;
            EXPECT_EQ(d.throttle.bits, 0u);
            EXPECT_EQ(d.brake.bits, 0u);
            EXPECT_EQ(d.kind, 8);
            if (steps_to_zero < 0 && ee::is_zero(want)) steps_to_zero = step;
            // The next decision starts from the record's steer_cmd, so the angle has to be fed
            // back here as a session would do it.
            rec.steer_cmd = ee::from_host(input.steer_angle);
        }
        // 0.6 rad/s for 1/60 s is 0.01 a step: straight after 4 (or 2) steps.
        EXPECT_EQ(steps_to_zero, start > 0 ? 3 : 1);
        // The sign bit is masked out because a negative zero is also straight ahead.
        EXPECT_EQ(rec.steer_cmd.bits & 0x7FFFFFFFu, 0u);
    }
}

TEST(ForelapField, LineRequestsGoToTheCoreDriverOnACopy) {
    const Program program = forelap_program();
    Race r;
    auto& rec = r.cars.records[0];
    rec.f3e4 = ee::from_host(3.0f);
    const auto field = r.make(program);
    Field::Driver& d = *field->drivers[0];
    const torv::sim::exact::Car before = rec;
    const int old = d.forelap_core.line;
    ASSERT_TRUE(field->request_line(d, 1, false));
    EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);
    EXPECT_EQ(d.forelap_core.line, 1);
    EXPECT_EQ(d.forelap_core.prev_line, old);
    EXPECT_EQ(d.forelap_core.blend.bits, 0x3F800000u);
    EXPECT_EQ(d.line, 1);
    EXPECT_EQ(d.prev_line, old);
    EXPECT_EQ(d.line_change.bits, 0x3F800000u);
    EXPECT_EQ(d.segment, d.forelap_core.next);
    // Line 6 has no points and its fallback row names nothing else: false, nothing changes.
    const auto core = d.forelap_core;
    EXPECT_FALSE(field->request_line(d, 6, true));
    // The whole core driver is compared, so a refused request may not even touch the previous line
    // or the blend.
    EXPECT_EQ(std::memcmp(&core, &d.forelap_core, sizeof core), 0);
    // So the pit entry, which needs line 3, fails and leaves the kind.
    const int kind = d.kind;
    EXPECT_FALSE(field->pit_enter(0));
    EXPECT_EQ(d.kind, kind);
}

TEST(ForelapField, ThePlayersFinishSendsTheEventOnce) {
    const Program program = forelap_program();
    Race r;
    // This first field only serves to learn which line set driver 0 uses. The pace must be entered
    // for that set before the real field is built, since setup reads it.
    const auto probe = r.make(program);
    const std::size_t set = static_cast<std::size_t>(probe->drivers[0]->line_set);
    ASSERT_LT(set, 4u);
    r.pace.line_pace[set] = 50;
    const auto field = r.make(program);
    Field::Driver& d = *field->drivers[0];
    d.control = 0;
    // Setup applied the event bytes to this computer driver already; start it afresh.
    d.forelap_core.throttle_scale = F{0x3F800000u};
    const F scale = d.forelap_core.throttle_scale;
    field->finish(0, 2, false);
    EXPECT_EQ(d.kind, 7);
    EXPECT_TRUE(d.finish_told);
    EXPECT_EQ(d.forelap_core.throttle_scale.bits, ee::mul(ee::from_int(50), F{0x3C23D70Au}).bits);
    // This makes sure that the event really changes the scale (50 × 0.01 = 0.5); otherwise the
    // check for a single sending would pass without proving anything.
    EXPECT_NE(d.forelap_core.throttle_scale.bits, scale.bits);
    // The scale is put back by hand, so a second sending would show as a change to 0.5.
    d.forelap_core.throttle_scale = scale;
    field->finish(0, 2, false);
    EXPECT_EQ(d.forelap_core.throttle_scale.bits, scale.bits);
    // A computer driver never sends it, even when later released to the player.
    Field::Driver& other = *field->drivers[1];
    other.control = 2;
    const F other_scale = other.forelap_core.throttle_scale;
    field->finish(1, 2, false);
    EXPECT_TRUE(other.finish_told);
    field->finish(1, 2, true);
    EXPECT_EQ(other.forelap_core.throttle_scale.bits, other_scale.bits);
}

// The incident check runs before each Forelap decision: a car that stops after 650 steps
// counts its standing steps from there, past the first 601; a car that keeps going counts none.
TEST(ForelapField, ACarThatStopsCountsItsStuckTime) {
    const Program program = forelap_program();
    Race r;
    const auto field = r.make(program);
    test::FakeSession session(r.cars);
    std::vector<race::CarInput> inputs(2);
    float want = 0;
    for (int step = 0; step < 700; ++step) {
        r.cars.states[0].speed = step < 650 ? 20.0f : 0.0f;
        r.cars.states[1].speed = 20.0f;
        // The sum is built by 50 single-precision additions, steps 650 to 699, because one
        // multiplication could round differently and the bits are compared.
        if (step >= 650) want += std::bit_cast<float>(0x3C888889u);
        field->step(session, inputs, -1, 0);
    }
    ASSERT_EQ(field->steps, 700u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(field->incidents(0).stuck_s), std::bit_cast<std::uint32_t>(want));
    // This checks the sum against the plain figure of 50 / 60 = 0.833 s, independently of the
    // accumulation above.
    EXPECT_NEAR(field->incidents(0).stuck_s, 50.0f / 60.0f, 1e-4f);
    EXPECT_EQ(field->incidents(1).stuck_s, 0.0f);
}

TEST(ForelapField, ReleaseClearsTheCoreHoldByte) {
    const Program program = forelap_program();
    Race r;
    const auto field = r.make(program);
    Field::Driver& d = *field->drivers[0];
    d.forelap_core.stop = 1;
    (void)field->release_rolling(0);
    EXPECT_EQ(d.forelap_core.stop, 0);
}

} // namespace
} // namespace kelv::sim::ai
