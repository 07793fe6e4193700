// The access functions over fields the build made on the synthetic world and the player's
// own step ran: the dashboard figures of driving cars, and the ghost of a time trial raced
// against a recorded run, beside one without a ghost.

#include "engine/third_game_race/exact_access.h"
#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_exact/race_hash.h"
#include "tests/support/exact_field_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace {

using kelv::test::ExactFieldFixture;
using kelv::test::make_fixture_field;
using torv::ee::to_host;
using torv::race::CarDisplay;
using torv::race::ExactField;
using torv::race::FieldConfig;
using torv::sim::exact::Conductor;

// Built on first use and then shared by the tests as a constant, so each test copies the config
// before changing it.
const ExactFieldFixture& fixture() {
    static const ExactFieldFixture f;
    return f;
}

// The strip runs towards the console's -y, so this distance grows as a car drives. It equals the
// host's position.z, which is also -y before the centre is taken off, only up to that offset.
float along(const torv::sim::exact::Car& car) { return -to_host(car.pos.y); }

torv::sim::ControlInputs inputs(float throttle, float steer = 0, float brake = 0) {
    torv::sim::ControlInputs in;
    in.throttle = throttle;
    in.steer = steer;
    in.brake = brake;
    return in;
}

// A failed build is reported here but still returns null, so the caller has to assert the pointer
// before using it.
std::unique_ptr<ExactField> field_of(const FieldConfig& config) {
    std::string error;
    auto field = make_fixture_field(fixture().database, config, &error);
    EXPECT_TRUE(field) << error;
    return field;
}

// The figures a dashboard shows of car n, checked against its slot and its race car.
void expect_display_of(const ExactField& field, int n) {
    SCOPED_TRACE("car " + std::to_string(n));
    const torv::race::CarSlot& slot = field.cars[static_cast<std::size_t>(n)];
    const torv::sim::exact::Car& car = field.race->cars[static_cast<std::size_t>(n)];
    CarDisplay now, then, half;
    // The blend runs from the previous step at 0 to the latest at 1, which is why the two ends can
    // be compared exactly with the slot's prev_state and state.
    ASSERT_TRUE(torv::race::exact_car_display(field, n, 1.0f, now));
    ASSERT_TRUE(torv::race::exact_car_display(field, n, 0.0f, then));
    ASSERT_TRUE(torv::race::exact_car_display(field, n, 0.5f, half));

    EXPECT_GT(now.speed_kmh, 10.0f) << "the car is driving";
    EXPECT_EQ(now.speed_kmh, slot.state.speed_kmh);
    EXPECT_NEAR(now.speed_kmh, to_host(car.speedo) * 3.6f, 1e-3f);
    EXPECT_EQ(then.speed_kmh, slot.prev_state.speed_kmh);
    // Only bounds are checked, since a car whose speed did not change has equal ends.
    EXPECT_GE(half.speed_kmh, std::min(then.speed_kmh, now.speed_kmh));
    EXPECT_LE(half.speed_kmh, std::max(then.speed_kmh, now.speed_kmh));

    EXPECT_GT(now.rpm, 0.0f);
    EXPECT_EQ(now.rpm, slot.state.rpm);
    EXPECT_NEAR(now.rpm, to_host(car.omega) * 60.0f / 6.2831853f, now.rpm * 1e-5f);
    EXPECT_EQ(then.rpm, slot.prev_state.rpm);
    EXPECT_GE(now.gear, 1);
    EXPECT_EQ(now.gear, static_cast<int>(car.gear));

    EXPECT_GT(now.rev_limit, 0.0f);
    EXPECT_EQ(now.rev_limit, slot.setup.rev_limit);
    // A setup whose shift point is zero or negative falls back to 500 rpm under the rev limit: a
    // limit of 7300 would give 6800.
    EXPECT_EQ(now.shift_rpm, slot.setup.shift_rpm > 0 ? slot.setup.shift_rpm : slot.setup.rev_limit - 500.0f);
    EXPECT_GT(now.shift_rpm, 0.0f);

    // The car keeps steering as a percentage with the opposite sign, so -60 is shown as 0.6, to
    // the right.
    EXPECT_EQ(now.steer, static_cast<float>(car.steer_pct) / -100.0f);
    EXPECT_GE(now.steer, -1.0f);
    EXPECT_LE(now.steer, 1.0f);
    EXPECT_EQ(now.throttle_pedal, to_host(car.throttle_pedal));
    EXPECT_EQ(now.brake_pedal, to_host(car.brake_pedal));
    EXPECT_FALSE(now.hybrid) << "the fixture's car has no hybrid drive";
    // Pedals and steering are the race car's of the moment, whatever the blend.
    EXPECT_EQ(then.steer, now.steer);
    EXPECT_EQ(then.throttle_pedal, now.throttle_pedal);
}

TEST(ExactFieldAccess, TheDashboardOfDrivingCarsFollowsTheirSlotsAndRaceCars) {
    FieldConfig config = fixture().config();
    config.opponent_count = 2;
    auto field = field_of(config);
    ASSERT_TRUE(field);
    const float start = along(field->race->cars[0]);
    // A race with this config starts with a countdown of 4 s, about 240 steps at 60 a second. Some
    // 320 of these steps are left for driving.
    for (int k = 0; k < 560; ++k) field->player().step(inputs(0.8f), 0);
    // Steering comes last because the display reads the car's steering of the moment; a later
    // straight step could bring it back to zero.
    for (int k = 0; k < 8; ++k) field->player().step(inputs(0.8f, 0.6f), 0);
    ASSERT_FALSE(field->stopped);
    ASSERT_GT(along(field->race->cars[0]) - start, 50.0f) << "the player drove";

    for (int n = 0; n < 3; ++n) expect_display_of(*field, n);
    CarDisplay player, before, half;
    ASSERT_TRUE(torv::race::exact_car_display(*field, 0, 1.0f, player));
    ASSERT_TRUE(torv::race::exact_car_display(*field, 0, 0.0f, before));
    ASSERT_TRUE(torv::race::exact_car_display(*field, 0, 0.5f, half));
    // A strict rise between the last two steps also makes the half blend meaningful: with equal
    // ends the checks on it could not hold.
    EXPECT_GT(player.speed_kmh, before.speed_kmh) << "the player is speeding up";
    EXPECT_GT(half.speed_kmh, before.speed_kmh);
    EXPECT_LT(half.speed_kmh, player.speed_kmh);
    EXPECT_GT(player.throttle_pedal, 0.5f) << "the throttle is held";
    EXPECT_EQ(player.brake_pedal, 0.0f);
    EXPECT_NE(field->race->cars[0].steer_pct, 0) << "the player steers";
    EXPECT_GT(player.steer, 0.0f) << "to the right, as the inputs ask";

    // Kept short: expect_display_of still wants the car above 10 km/h after braking.
    for (int k = 0; k < 8; ++k) field->player().step(inputs(0.0f, 0.0f, 1.0f), 0);
    expect_display_of(*field, 0);
    ASSERT_TRUE(torv::race::exact_car_display(*field, 0, 1.0f, player));
    EXPECT_GT(player.brake_pedal, 0.5f) << "the brake is held";
    ASSERT_TRUE(torv::race::exact_car_display(*field, 0, 0.0f, before));
    EXPECT_LT(player.speed_kmh, before.speed_kmh) << "the player is slowing down";
    EXPECT_EQ(player.throttle_pedal, 0.0f);

    // The player and two opponents fill indices 0 to 2, so 3 is the first one past the end. A
    // refused call must leave the output as it was, which the 42 shows.
    for (int n : {-1, 3, INT_MAX}) {
        CarDisplay untouched;
        untouched.rpm = 42;
        EXPECT_FALSE(torv::race::exact_car_display(*field, n, 0.5f, untouched)) << n;
        EXPECT_EQ(untouched.rpm, 42.0f) << n;
    }
}

// A time trial's recording of the player's car driving up the strip.
std::shared_ptr<const torv::sim::exact::RaceRecord> recorded_trial(int steps) {
    // Returns null when the field could not be built, and the caller asserts on that. The record
    // is held by shared pointer, so it outlives the field that made it.
    FieldConfig config = fixture().config();
    config.conductor = Conductor::time_trial;
    auto field = field_of(config);
    if (!field) return nullptr;
    for (int k = 0; k < steps; ++k) field->player().step(inputs(0.9f), 0);
    EXPECT_FALSE(field->stopped);
    // Taken after the last step, so the hash describes the race as the recording leaves it.
    field->record->hash = torv::sim::exact::race_hash(*field->race);
    return field->record;
}

TEST(ExactFieldAccess, TheGhostOfARecordedRunIsPresentedAsItDrives) {
    const auto ghost = recorded_trial(600);
    ASSERT_TRUE(ghost);
    // One frame is recorded per step, so the 400 steps replayed below stay within the recording.
    ASSERT_EQ(ghost->frames, 600u);

    FieldConfig config = fixture().config();
    config.conductor = Conductor::time_trial;
    config.ghost_record = ghost;
    // The player's grid slot does not shift the indices: the ghost is still car 1.
    config.player_slot = 2;
    auto field = field_of(config);
    ASSERT_TRUE(field);
    ASSERT_EQ(field->ghost_index, 1);
    const auto g = static_cast<std::size_t>(field->ghost_index);
    const float start = along(field->race->cars[g]);
    // The player holds a different throttle from the recorded 0.9, so the ghost's progress comes
    // from its record and not from these inputs.
    for (int k = 0; k < 400; ++k) field->player().step(inputs(0.5f), 0);
    ASSERT_FALSE(field->stopped);
    ASSERT_GT(along(field->race->cars[g]) - start, 20.0f) << "the ghost drove its recorded run";

    torv::sim::VehicleState out;
    const torv::sim::VehicleSetup* setup = nullptr;
    ASSERT_TRUE(torv::race::exact_ghost(*field, 1.0f, out, &setup));
    // The setup is handed out as a pointer into the field's own slot, so it is valid no longer
    // than that slot.
    EXPECT_EQ(setup, &field->cars[g].setup);
    EXPECT_EQ(out.position.z, field->cars[g].state.position.z);
    EXPECT_EQ(out.speed_kmh, field->cars[g].state.speed_kmh);
    EXPECT_GT(out.speed_kmh, 10.0f);
    ASSERT_TRUE(torv::race::exact_ghost(*field, 0.0f, out));
    EXPECT_EQ(out.position.z, field->cars[g].prev_state.position.z);
    // Guards the two checks before it: if both steps had the same position, they could not tell a
    // blend of 0 from a blend of 1.
    EXPECT_NE(field->cars[g].prev_state.position.z, field->cars[g].state.position.z);

    // Outside the slots there is no ghost, and nothing is written.
    for (int bad : {2, 40, INT_MAX}) {
        // The index is overwritten in place, so this field must not be stepped again afterwards.
        // With the player and the ghost in slots 0 and 1, 2 is the first index outside.
        field->ghost_index = bad;
        torv::sim::VehicleState untouched;
        untouched.rpm = 77;
        const torv::sim::VehicleSetup* none = nullptr;
        EXPECT_FALSE(torv::race::exact_ghost(*field, 0.5f, untouched, &none)) << bad;
        EXPECT_EQ(untouched.rpm, 77.0f) << bad;
        EXPECT_EQ(none, nullptr) << bad;
    }

    // The same trial without a ghost record has none.
    config.ghost_record = nullptr;
    auto alone = field_of(config);
    ASSERT_TRUE(alone);
    // -1 stands for no ghost, and exact_ghost then refuses and leaves the state unwritten, even
    // once the race has run.
    EXPECT_EQ(alone->ghost_index, -1);
    for (int k = 0; k < 60; ++k) alone->player().step(inputs(0.5f), 0);
    torv::sim::VehicleState untouched;
    untouched.rpm = 77;
    EXPECT_FALSE(torv::race::exact_ghost(*alone, 1.0f, untouched));
    EXPECT_EQ(untouched.rpm, 77.0f);
}

} // namespace
