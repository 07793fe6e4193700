// A car's sound input and the positional rules: placements at the ear and at distance, the
// gain rows of the views, wet surfaces, collision strengths, engine places, the listener at
// a car, the state of a presented car, and the voice priority of a level (bit for bit
// against a plain console-float form) and the game pitch of a chip pitch.

#include "engine/audio/voice_signal.h"
#include "engine/base/ee_float.h"
#include "game/sim/state/simulation.h"
#include "game/sim/session.h"
#include "game/sim/record/spec.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/voice_levels.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace kelv::audio {
namespace {

using Kind = SoundListener::Kind;

// The default mic law gives 32 / distance with the distance held to at least 0.25 m, so a sound at
// the ear gets 32 / 0.25 = 128 instead of a division by zero.
TEST(SoundPlacement, AtTheEarAndAway) {
    const RaceSoundTables::Mic inverse{};
    const Placement ear = place_sound(inverse, 0, 0, false);
    EXPECT_FLOAT_EQ(ear.gain, 128.0f);
    // With no direction to pan by, both channels get the equal-power centre, cos(pi/4), about
    // 0.707.
    EXPECT_FLOAT_EQ(ear.left, std::cos(0.7853982f));
    EXPECT_FLOAT_EQ(ear.right, ear.left);
    EXPECT_FLOAT_EQ(ear.front, 0.0f);
    // Shifted ahead, the front is the pushed offset.
    EXPECT_FLOAT_EQ(place_sound(inverse, 0, 0, true).front, 1.0f);

    // 8 m to the right gives 32 / 8 = 4. The left channel gets a tolerance because the pan's
    // trigonometry need not reach exact zero in float.
    const Placement right = place_sound(inverse, 8, 0, false);
    EXPECT_FLOAT_EQ(right.gain, 4.0f);
    EXPECT_NEAR(right.left, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(right.right, 1.0f);
    EXPECT_FLOAT_EQ(right.side, 1.0f);
    const Placement behind = place_sound(inverse, 0, -16, false);
    EXPECT_FLOAT_EQ(behind.gain, 2.0f);
    EXPECT_FLOAT_EQ(behind.front, -1.0f);

    // A mic law: full level within `near`, then a falloff per metre.
    const RaceSoundTables::Mic law{0.5f, 2.0f};
    // The second field is the near radius, 2 m, so 1.5 m is still at full level; 6 m lies 4 m
    // beyond it, and 1 / (1 + 0.5 x 4) = 1/3.
    EXPECT_FLOAT_EQ(place_sound(law, 0, 1.5f, false).gain, 1.0f);
    EXPECT_FLOAT_EQ(place_sound(law, 0, 6.0f, false).gain, 1.0f / 3.0f);
}

TEST(SoundPlacement, ViewsSurfacesContactsAndEnginePlaces) {
    EXPECT_EQ(sound_view(Kind::cockpit, true), 0);
    EXPECT_EQ(sound_view(Kind::cockpit, false), 1);
    EXPECT_EQ(sound_view(Kind::chase, true), 2);
    EXPECT_EQ(sound_view(Kind::chase, false), 3);
    EXPECT_EQ(sound_view(Kind::outside, true), 4);
    // A kind outside the enum's names falls back to the outside row, 4, so the result stays a
    // valid row.
    EXPECT_EQ(sound_view(static_cast<Kind>(7), false), 4);

    // Pairs of dry surface and the number heard when wet. 5 and 8 have no wet counterpart and must
    // come back unchanged.
    const std::pair<std::uint8_t, std::uint32_t> wet[] = {{0, 20}, {1, 21}, {7, 20}, {9, 22}, {10, 21}, {11, 21}, {12, 21}, {5, 5}, {8, 8}};
    for (auto [surface, heard] : wet) {
        EXPECT_EQ(sound_surface(surface, 2), heard) << int(surface);
        // Flag value 1 does not mean wet, so the surface passes through as it is.
        EXPECT_EQ(sound_surface(surface, 1), surface) << int(surface);
    }

    // The scaling depends on the kind. Kind 2 works on the magnitude (-30 gives 0.6), still gives
    // 0.2 at a force of 1 and stops at 1. Kind 1 doubles the force up to 1 (0.3 gives 0.6) and
    // drops 0.09 to silence. Kinds 3 and -1 have no strength.
    struct Contact {
        int kind;
        float force, strength;
    } contacts[] = {{2, 1.0f, 0.2f}, {2, -30.0f, 0.6f}, {2, 500.0f, 1.0f}, {0, 5000.0f, 0.0f}, {0, 25000.0f, 0.5f},
                    {1, 0.6f, 1.0f}, {1, 0.09f, 0.0f},  {1, 0.3f, 0.6f},   {3, 100.0f, 0.0f}, {-1, 1.0f, 0.0f}};
    for (const Contact& c : contacts) EXPECT_FLOAT_EQ(contact_strength(c.kind, c.force), c.strength) << c.kind << " " << c.force;

    sim::Spec spec;
    // Byte 3 wins when it is not 0; at 0 the layout in byte 296 decides, 3 giving place 2 and 4
    // giving place 3. Values out of range give place 1, and a bad byte 3 does not fall back to the
    // layout: {4, 3} gives 1, where layout 3 alone would give 2.
    const std::tuple<int, int, int> places[] = {{0, 0, 1}, {0, 3, 2}, {0, 4, 3}, {0, 9, 1}, {2, 4, 2}, {3, 0, 3}, {4, 3, 1}, {200, 4, 1}};
    for (auto [byte3, layout, place] : places) {
        spec.set8(3, static_cast<std::uint32_t>(byte3));
        spec.set8(296, static_cast<std::uint32_t>(layout));
        EXPECT_EQ(engine_place(spec), place) << byte3 << " " << layout;
    }
}

TEST(SoundPlacement, ListenerAtACarAndAPresentedCarsState) {
    race::CarState car;
    car.position = {10, 2, 30};
    car.forward = {0, 0, 1};
    car.up = {0, 1, 0};
    car.velocity = {0, 0, 20};
    const SoundListener chase = listener_at(car, Kind::chase);
    // The chase ear sits 6 m behind the car and 1.5 m above it: z is 30 - 6 = 24 and y is 2 + 1.5
    // = 3.5.
    EXPECT_EQ(chase.position, (std::array<float, 3>{10, 3.5f, 24}));
    EXPECT_EQ(chase.kind, Kind::chase);
    EXPECT_EQ(listener_at(car, Kind::cockpit).position, car.position);
    EXPECT_EQ(chase.velocity, car.velocity);

    car.engine_rpm = 5200;
    car.throttle = 0.7f;
    // Reversing on purpose: the wheels must report the magnitude, 12, as checked below.
    car.speed = -12;
    car.distance = 640;
    car.clutch_engaged = 0;
    car.wheels[0] = {};
    car.wheels[0].surface = 0;
    car.wheels[0].sound_level = 0.5f;
    car.wheels[1].surface = 0;
    car.wheels[1].surface_flags = 2; // wet: remapped to 20
    car.wheels[1].sound_level = 0.5f;
    car.wheels[2].surface = 5;
    car.wheels[2].sound_level = 0.5f;
    car.wheels[3].contact = 0;
    const CarSoundState s = sound_state(car);
    EXPECT_EQ(s.rpm, 5200.0f);
    EXPECT_EQ(s.throttle, 0.7f);
    EXPECT_EQ(s.course_position, 640.0f);
    EXPECT_EQ(s.engaged, 0u);
    // -1 marks a level as not given, which leaves CarSound to derive it from the throttle; 0 would
    // be a real, silent level.
    EXPECT_EQ(s.engine_level, -1);
    EXPECT_EQ(s.exhaust_level, -1);
    EXPECT_FLOAT_EQ(s.wheels[0].pitch, 0.5f * 0.45f + 0.75f);
    EXPECT_EQ(s.wheels[1].surface, 20u);
    // The pitch base is chosen after the wet remap: dry 0 gives 0.225 + 0.75 = 0.975, but the same
    // surface heard as 20 gives 0.225 + 0.5 = 0.725.
    EXPECT_FLOAT_EQ(s.wheels[1].pitch, 0.5f * 0.45f + 0.5f);
    EXPECT_FLOAT_EQ(s.wheels[2].pitch, 0.5f * 0.45f + 0.5f);
    EXPECT_EQ(s.wheels[0].speed, 12.0f);
    EXPECT_EQ(s.wheels[3].grounded, 0);
}

// The presented state's contact: another car (2) and a wall (1) by their own scaling, weak
// ones silent, other kinds none.
TEST(SoundPlacement, APresentedCarsContactTakesItsOwnScaling) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // A presented car's force is on another scale than contact_strength takes: both kinds double
    // it, cap it at 1 and are silent below 0.1, with 0.1 itself still heard as 0.2. Negative and
    // NaN forces give 0. The kind is renumbered too, 2 becoming 1 and the rest 0, even when the
    // contact is silent.
    struct Case {
        std::uint8_t kind;
        float force, contact;
        int heard_kind;
    } cases[] = {{2, 0.3f, 0.6f, 1},  {2, 0.8f, 1.0f, 1},  {2, 0.09f, 0.0f, 1}, {2, 0.1f, 0.2f, 1},
                 {1, 0.25f, 0.5f, 0}, {1, 0.05f, 0.0f, 0}, {1, 4.0f, 1.0f, 0},  {1, -3.0f, 0.0f, 0},
                 {0, 0.9f, 0.0f, 0},  {3, 0.9f, 0.0f, 0},  {255, 1.0f, 0.0f, 0}, {2, kNaN, 0.0f, 1},
                 {1, std::numeric_limits<float>::infinity(), 1.0f, 0}};
    for (const Case& c : cases) {
        race::CarState car;
        car.contact_kind = c.kind;
        car.contact_force = c.force;
        const CarSoundState s = sound_state(car);
        EXPECT_EQ(s.contact, c.contact) << int(c.kind) << " " << c.force;
        EXPECT_EQ(s.contact_kind, c.heard_kind) << int(c.kind) << " " << c.force;
    }
}

// A wheel sounds its sound level L, not its slip: pitch L x 0.45 + 0.75 on the road surfaces
// 0, 7, 8, 9 and 12 (after the wet remap), else L x 0.45 + 0.5.
TEST(SoundPlacement, APresentedWheelSoundsItsSoundLevel) {
    struct Case {
        std::uint8_t surface, flags;
        float base;
    } cases[] = {{0, 0, 0.75f},  {7, 0, 0.75f}, {8, 0, 0.75f}, {9, 0, 0.75f},  {12, 0, 0.75f}, {1, 0, 0.5f},
                 {5, 0, 0.5f},   {20, 0, 0.5f}, {0, 2, 0.5f},  {7, 2, 0.5f},   {9, 2, 0.5f},   {12, 2, 0.5f},
                 {8, 2, 0.75f},  {5, 2, 0.5f},  {0, 1, 0.75f}};
    for (const Case& c : cases) {
        race::CarState car;
        car.wheels[2].surface = c.surface;
        car.wheels[2].surface_flags = c.flags;
        // A slip far from the sound level makes a mix-up of the two fields show in both checks.
        car.wheels[2].slip = 0.9f;
        car.wheels[2].sound_level = 0.4f;
        const CarSoundState::Wheel w = sound_state(car).wheels[2];
        EXPECT_EQ(w.level, 0.4f) << int(c.surface) << " " << int(c.flags);
        EXPECT_FLOAT_EQ(w.pitch, 0.4f * 0.45f + c.base) << int(c.surface) << " " << int(c.flags);
    }
}

// Bumps: the car's fall over 5 m/s, at most 1, only on the step it landed and on a grounded wheel.
TEST(SoundPlacement, APresentedCarsBumpsNeedALandingAndTheGround) {
    // The low bit of `landed` is what counts: 1 and 3 bump, 2 does not. A fall of 2.5 m/s gives
    // 2.5 / 5 = 0.5, 10 m/s is capped at 1, and rising or NaN gives 0. Any contact value but 0
    // tried here counts as ground.
    struct Case {
        std::uint8_t landed;
        float vertical;
        std::uint8_t contact;
        float bump;
    } cases[] = {{1, -2.5f, 1, 0.5f}, {1, -10.0f, 1, 1.0f}, {1, 3.0f, 1, 0.0f}, {1, -2.5f, 0, 0.0f},
                 {0, -2.5f, 1, 0.0f}, {2, -2.5f, 1, 0.0f},  {3, -1.0f, 2, 0.2f}, {1, std::numeric_limits<float>::quiet_NaN(), 1, 0.0f}};
    for (const Case& c : cases) {
        race::CarState car;
        car.landed = c.landed;
        // The sideways and forward speeds are there to show that the vertical part alone makes the
        // bump.
        car.velocity = {4.0f, c.vertical, -30.0f};
        for (auto& w : car.wheels) w.contact = c.contact;
        // One wheel stays in the air in each case, so grounding must be judged per wheel and not
        // for the whole car.
        car.wheels[1].contact = 0;
        const CarSoundState s = sound_state(car);
        EXPECT_EQ(s.wheels[0].bump, c.bump) << int(c.landed) << " " << c.vertical << " " << int(c.contact);
        EXPECT_EQ(s.wheels[3].bump, c.bump) << int(c.landed) << " " << c.vertical << " " << int(c.contact);
        EXPECT_EQ(s.wheels[1].bump, 0.0f);
    }
}

TEST(SoundPlacement, ALiveCarsStateFromTheSession) {
    sim::Session session;
    // States, sim cars and specs are parallel arrays; one car index reads all three, so they are
    // sized together.
    session.states.resize(2);
    session.sim_cars.resize(2);
    session.specs.resize(2);
    session.states[1].position = {1, 2, 3};
    session.states[1].distance = 77;
    torv::sim::exact::Car& car = session.sim_cars[1];
    car.rpm = 6100; // the record's integer rpm is not the engine's speed
    car.omega = torv::ee::from_host(600.0f);
    car.throttle = torv::ee::from_host(0.5f);
    car.x4e4 = 200;
    // A zero level must arrive as 0 and not be taken for the -1 that asks for a derived level.
    car.x4e5 = 0;
    car.turbo_spool = 64;
    car.turbo_pitch = 6144;
    car.rank = -2;
    car.w[2].slip_intensity = torv::ee::from_host(0.3f);
    car.w[2].skid_pitch = torv::ee::from_host(1.1f);
    sim::Spec& spec = session.specs[1];
    spec.set8(66, 45);
    spec.set8(1, 3);
    spec.set8(296, 4);
    const CarSoundState s = sound_state(session, 1, nullptr);
    EXPECT_EQ(s.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(s.course_position, 77.0f);
    // The engine speed comes from omega in rad/s, times 60 / (2 pi) = 9.549297: about 5730 rpm,
    // clearly apart from the 6100 in the record.
    EXPECT_EQ(s.rpm, 600.0f * 9.549297f);
    EXPECT_EQ(s.throttle, 0.5f);
    EXPECT_EQ(s.engine_level, 200); // the level bytes: never derived in a live race
    EXPECT_EQ(s.exhaust_level, 0);
    EXPECT_EQ(s.turbine_level, 64);
    EXPECT_EQ(s.turbine_pitch, 6144);
    EXPECT_EQ(s.order, -2);
    // Byte 66 holds hundredths: 45 becomes 0.45.
    EXPECT_FLOAT_EQ(s.road_factor, 0.45f);
    EXPECT_TRUE(s.heartbeat);
    // Byte 3 was not set, so layout 4 decides and gives place 3.
    EXPECT_EQ(s.engine_place, 3);
    EXPECT_EQ(s.wheels[2].level, 0.3f);
    // A live wheel brings its own pitch; the presented car's formula would give 0.3 x 0.45 + 0.5 =
    // 0.635 here.
    EXPECT_EQ(s.wheels[2].pitch, 1.1f);
    EXPECT_EQ(s.afterfire_chance, 0.0f);
    // Past the session's cars: the defaults.
    EXPECT_EQ(sound_state(session, 5, nullptr).engine_level, -1);
}

// The plain form: one console operation a line. The scale is the product's first operand:
// with |x| first the console multiplier drops the last bit of 0.5 x scale.
std::uint32_t plain_level_priority(float level) {
    using namespace torv::ee;
    const F x = from_host(level);
    // Clearing the sign bit takes the magnitude, so a level and its negative get the same
    // priority.
    const F magnitude{x.bits & 0x7FFFFFFFu};
    if (is_zero(magnitude)) return 0;
    const F one = from_host(1.0f);
    // Levels of 1 and above take the top priority here, before the multiplication, so the
    // conversion to a signed integer never sees a product beyond its range.
    if (!(compare(magnitude, one) < 0)) return 2147483646u;
    // The bits are the largest float below 2^31, 2147483520; half of it is the 1073741760 expected
    // for a level of 0.5.
    const F scale{0x4EFFFFFFu};
    const F product = mul(scale, magnitude);
    const std::int32_t whole = to_int(product);
    if (whole > 2147483646) return 2147483646u;
    return static_cast<std::uint32_t>(whole);
}

TEST(VoiceLevels, PriorityOfALevelMatchesThePlainConsoleFormBitForBit) {
    EXPECT_EQ(level_priority(0.5f), 1073741760u);
    EXPECT_EQ(level_priority(-0.5f), 1073741760u);
    EXPECT_EQ(level_priority(1.0f), 2147483646u);
    EXPECT_EQ(level_priority(3.0f), 2147483646u);
    EXPECT_EQ(level_priority(-2.0f), 2147483646u);
    EXPECT_EQ(level_priority(0.0f), 0u);
    EXPECT_EQ(level_priority(std::numeric_limits<float>::denorm_min()), 0u);
    EXPECT_EQ(level_priority(std::numeric_limits<float>::infinity()), 2147483646u);
    // The largest float below 1 is the last level that still goes through the multiplication
    // instead of the cap.
    EXPECT_EQ(level_priority(std::bit_cast<float>(0x3F7FFFFFu)), plain_level_priority(std::bit_cast<float>(0x3F7FFFFFu)));
    std::mt19937 random(20261220);
    for (int i = 0; i < 200000; ++i) {
        // The mask keeps the sign and clears the top exponent bit and bit 23, so the largest
        // magnitude drawn is 0x3F7FFFFF, just under 1. The cap therefore rests on the fixed values
        // above.
        const std::uint32_t bits = random() & 0xBF7FFFFFu; // magnitudes below 2
        const float level = std::bit_cast<float>(bits);
        ASSERT_EQ(level_priority(level), plain_level_priority(level)) << std::hex << bits;
    }
}

// The chip pitch is n x 3763 / 4096 rounded down, and the function inverts it upwards. For p = 1
// the answer is 2: 2 x 3763 / 4096 gives 1, while n = 1 gives 0.
TEST(VoiceLevels, GamePitchIsTheLeastThatReachesTheChipPitch) {
    EXPECT_EQ(sound::game_pitch_for_spu(0), 0);
    EXPECT_EQ(sound::game_pitch_for_spu(3763), 4096);
    for (std::uint32_t p = 0; p <= 16384; ++p) {
        const std::uint32_t n = sound::game_pitch_for_spu(static_cast<std::uint16_t>(p));
        ASSERT_GE(n * 3763 / 4096, p) << p;
        // n is unsigned, so n - 1 would wrap at 0; zero has no smaller pitch to compare with.
        if (n > 0) {
            ASSERT_LT((n - 1) * 3763 / 4096, p) << p;
        }
    }
    // Reaching 65535 would take a game pitch of 71335, more than 16 bits hold, so the result stops
    // at 65535 and the least-pitch rule no longer applies up here.
    EXPECT_EQ(sound::game_pitch_for_spu(65535), 65535);
}

} // namespace
} // namespace kelv::audio
