// The tyre effects, engine sound, ghost reset and draw mode against their plain
// transcription on seeded random cars and tables over the eight releases at both step rates,
// their constants by bits, and their cases: the lift-off afterglow, surface 8 under the
// short editions, the hard-surface sound of surfaces 1 and 13, the smoke's upper limit, the
// dirt, point counts past the stored points, tables from program bytes, the sound bytes'
// halving, and the draw modes.

#include "engine/third_game_physics/tyre_effects.h"

#include "engine/sim/exact/program_data.h"
#include "tests/engine/third_game_physics/feel_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/feel_cars.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
namespace plain = kelv::test::feel_plain;

class EffectReleases : public kelv::test::EachReleaseAndRate {};

INSTANTIATE_TEST_SUITE_P(EightReleasesTwoRates, EffectReleases, kelv::test::eight_releases_two_rates());

TEST_P(EffectReleases, StepsEqualThePlainRulesOnRandomCars) {
    // Each release and rate gets its own repeatable seed: release 2 at 50 steps gives 28310 + 250
    // = 28560.
    kelv::test::FeelRandom random(28310u + static_cast<unsigned>(std::get<0>(GetParam()) * 100 + rate()));
    for (int n = 0; n < 1500; ++n) {
        const Car base = random.car(release(), rate());
        const EffectTables tables = random.tables();
        // Two thirds of the draws are 0 or 255, the categories whose dirt grows faster; the rest
        // can be any byte.
        const unsigned char category = static_cast<unsigned char>(random.u(3) == 0 ? random.u(256) : random.u(2) * 255);
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        tyre_effects(fast, tables, category);
        plain::tyre_effects(slow, tables, category);
        ASSERT_EQ(first_difference(fast, slow), "") << "category " << int(category);

        const auto scales = random.scales();
        // Both copies go back to the base car, so a difference belongs to this routine alone and
        // not to the step before.
        fast = base, slow = base;
        engine_sound(fast, scales);
        plain::engine_sound(slow, scales);
        ASSERT_EQ(first_difference(fast, slow), "");

        fast = base, slow = base;
        // The plain reset takes no flags, so equality for random flags also shows that the two
        // arguments do not affect the result.
        effects_reset(fast, random.u(2), random.u(2));
        plain::effects_reset(slow);
        ASSERT_EQ(first_difference(fast, slow), "");

        fast = base;
        // This phase must leave the car exactly as it was, hence the comparison with the base and
        // not with a plain version.
        phase12_stub(fast);
        ASSERT_EQ(first_difference(fast, base), "");

        // A third of the flags are drawn from nearly the whole unsigned range, so values other
        // than 0 and 1 are compared too.
        const unsigned first = random.u(3) == 0 ? random.u(0xFFFFFFFFu) : random.u(2);
        const unsigned second = random.u(3) == 0 ? random.u(0xFFFFFFFFu) : random.u(2);
        ASSERT_EQ(draw_mode(base, first, second), plain::draw_mode(base, first, second)) << first << " " << second;
    }
}

TEST_P(EffectReleases, DrivingCarOverSurfacesEqualsThePlainRules) {
    const EffectTables tables = kelv::test::effect_tables_by_hand();
    for (std::uint8_t surface : {0, 1, 2, 6, 8, 13, 15, 99}) {
        Car fast = kelv::test::feel_car_driving(release(), rate());
        for (auto& w : fast.w) w.surface = surface;
        Car slow = fast;
        for (int step = 0; step < 40; ++step) {
            for (Car* c : {&fast, &slow}) {
                for (int i = 0; i < 4; ++i) {
                    // Each wheel gets its own rim speed, 3 m/s apart, so mixing up two wheels
                    // would show: at step 10 they run at 10, 13, 16 and 19.
                    c->w[i].rim_speed = from_host(static_cast<float>(step + 3 * i));
                    c->w[i].speed_ramp = from_host(static_cast<float>(step * 2));
                    // The last wheel is off the ground for the first three steps of every nine (0
                    // to 2, 9 to 11 and so on), which takes both cars through lift-off and landing
                    // repeatedly.
                    c->w[i].load = step % 9 < 3 && i == 3 ? F{} : from_host(3000.0f);
                }
            }
            // The category cycles through 0, 1 and 2, so fast and normal dirt growth alternate
            // within one run.
            tyre_effects(fast, tables, static_cast<unsigned char>(step % 3));
            plain::tyre_effects(slow, tables, static_cast<unsigned char>(step % 3));
            ASSERT_EQ(first_difference(fast, slow), "") << int(surface) << " " << step;
        }
        // Surface 8 smokes only up to NTSC-J.
        const bool smokes = surface != 8 || std::get<0>(GetParam()) <= 2;
        // Wheel 0 is loaded in every step, so its final smoke comes from the surface and not from
        // an afterglow.
        EXPECT_EQ(fast.w[0].smoke_emit.bits != 0u, smokes) << int(surface);
    }
}

TEST(EffectConstants, ExactUpToOmbrelBTwoHundredThenLater) {
    const EffectConstants exact{0x45192000u, 0x3FB1C71Du, 0x3E1374BCu, 0x3A83126Fu, 0x3F4CCCCDu};
    // The later set differs only in the last places: the second constant is two units lower, the
    // third one unit higher and the others one unit lower. Only a comparison by bits can tell the
    // sets apart.
    const EffectConstants later{0x45191FFFu, 0x3FB1C71Bu, 0x3E1374BDu, 0x3A83126Eu, 0x3F4CCCCCu};
    for (int own = 0; own < 8; ++own) {
        for (int follows = 0; follows < 9; ++follows) {
            // The value 8 for follows means no override, so the car's own release decides. Own 7
            // following 2 wants the exact set, own 7 with no override the later one, and own 2
            // following 6 the later one.
            torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<Program>(own));
            if (follows < 8) b.overrides[static_cast<int>(Rule::soft_doubles)] = static_cast<std::uint8_t>(follows);
            const EffectConstants& want = (follows < 8 ? follows : own) > 5 ? later : exact;
            const EffectConstants& got = effect_constants(b);
            EXPECT_EQ(got.tl.bits, want.tl.bits) << own << " " << follows;
            EXPECT_EQ(got.tr.bits, want.tr.bits) << own << " " << follows;
            EXPECT_EQ(got.ts.bits, want.ts.bits) << own << " " << follows;
            EXPECT_EQ(got.td.bits, want.td.bits) << own << " " << follows;
            EXPECT_EQ(got.tm.bits, want.tm.bits) << own << " " << follows;
        }
    }
}

TEST(EffectClass, SurfacesByClass) {
    for (int s = 0; s < 256; ++s) {
        // Surfaces 1 and 13 both have the hard-surface sound but fall into different classes, 0
        // and 2. Numbers from 15 up, with no entry of their own, belong to class 0 along with 7 to
        // 11.
        const int want = s >= 2 && s <= 5 ? 1 : s == 6 || s == 12 || s == 13 || s == 14 ? 2 : 0;
        EXPECT_EQ(effect_class(static_cast<std::uint8_t>(s)), want) << s;
    }
}

TEST(TyreEffects, ALiftedWheelGlowsForFiveStepsAtSixtyAndFourAtFifty) {
    const EffectTables tables = kelv::test::effect_tables_by_hand();
    for (int rate : {60, 50}) {
        Car car = kelv::test::feel_car_driving(Program::ntsc_u, rate);
        // One step on the ground fills the counter that the afterglow runs on; without it the
        // lifted wheel would have nothing to fade from.
        tyre_effects(car, tables, 1);
        EXPECT_EQ(car.w[0].smoke_count, rate == 60 ? 6 : 5);
        // The glow lasts one step less than the counter's start value: 6 gives five steps at 60,
        // and 5 gives four at 50.
        const int glow = rate == 60 ? 5 : 4;
        car.w[0].load = F{};
        for (int step = 1; step <= glow + 2; ++step) {
            // The reference is copied from the lifted car before each step, so the two differ only
            // in the load of wheel 0. During the glow, the lifted wheel must give what a loaded
            // one would.
            Car grounded = car;
            grounded.w[0].load = from_host(3300.0f);
            tyre_effects(grounded, tables, 1);
            tyre_effects(car, tables, 1);
            if (step <= glow) {
                EXPECT_EQ(car.w[0].skid_pitch.bits, grounded.w[0].skid_pitch.bits) << rate << " " << step;
                EXPECT_EQ(car.w[0].smoke_emit.bits, grounded.w[0].smoke_emit.bits) << rate << " " << step;
                EXPECT_EQ(car.w[0].slip_intensity.bits, grounded.w[0].slip_intensity.bits) << rate << " " << step;
                // A pitch of exactly one is the silent state, so this excludes the case where both
                // cars agree merely because neither makes a sound.
                EXPECT_NE(car.w[0].skid_pitch.bits, 0x3F800000u) << rate << " " << step;
            } else {
                // Once the glow is over, the wheel returns to rest: pitch one, no smoke, no
                // intensity and an empty counter. The loop runs two steps past the end to see that
                // it stays there.
                EXPECT_EQ(car.w[0].skid_pitch.bits, 0x3F800000u) << rate << " " << step;
                EXPECT_EQ(car.w[0].smoke_emit.bits, 0u) << rate << " " << step;
                EXPECT_EQ(car.w[0].slip_intensity.bits, 0u) << rate << " " << step;
                EXPECT_EQ(car.w[0].smoke_count, 0) << rate << " " << step;
            }
        }
    }
}

TEST(TyreEffects, SurfaceEightSmokesOnlyUpToNtscJ) {
    const EffectTables tables = kelv::test::effect_tables_by_hand();
    for (int r = 0; r < 8; ++r) {
        Car car = kelv::test::feel_car_driving(static_cast<Program>(r), 60);
        for (auto& w : car.w) w.surface = 8;
        tyre_effects(car, tables, 1);
        for (int i = 0; i < 4; ++i) {
            // Releases 0 to 2 need clearly visible smoke, above 0.05 and not merely nonzero, while
            // from release 3 on it must be exactly zero.
            if (r >= 3)
                EXPECT_EQ(car.w[i].smoke_emit.bits, 0u) << r << " " << i;
            else
                EXPECT_GT(car.w[i].smoke_emit, from_host(0.05f)) << r << " " << i;
        }
    }
    // The rule, not the release, decides.
    Car ruled = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    // Only the tyre effects rule is switched to a later release; the car itself remains NTSC-U.
    ruled.emulation.overrides[static_cast<int>(Rule::tyre_effects)] = static_cast<std::uint8_t>(Program::ombrel_first);
    ruled.w[2].surface = 8;
    tyre_effects(ruled, tables, 1);
    EXPECT_EQ(ruled.w[2].smoke_emit.bits, 0u);
    // Another wheel of the same car still smokes, so the zero above comes from surface 8 and not
    // from the whole car being quiet.
    EXPECT_NE(ruled.w[1].smoke_emit.bits, 0u);
}

TEST(TyreEffects, HardSurfacesSoundByLoadAndRimSpeed) {
    const EffectTables tables = kelv::test::effect_tables_by_hand();
    for (int r : {0, 7}) {
        Car car = kelv::test::feel_car_driving(static_cast<Program>(r), 60);
        const EffectConstants& c = effect_constants(car.emulation);
        car.w[0].surface = 1;
        car.w[1].surface = 13;
        car.w[2].surface = 0;
        car.w[3].surface = 6;
        // Rim speed exactly at the threshold makes the speed term zero; the threshold is taken
        // from the car's own constants because the two sets differ in its last bits.
        car.w[0].rim_speed = c.tr;
        // A rim turning backwards lies far below the threshold and must give zero intensity, not a
        // negative one.
        car.w[1].rim_speed = -from_host(1.0f);
        tyre_effects(car, tables, 1);
        // At or below TR the speed term and so the intensity are zero; the pitch is the low one.
        EXPECT_EQ(car.w[0].slip_intensity.bits, 0u) << r;
        EXPECT_EQ(car.w[1].slip_intensity.bits, 0u) << r;
        EXPECT_EQ(car.w[0].skid_pitch.bits, tables.globals[2].bits) << r;
        // Smoke by class: surface 1 as surface 0 (class 0), 13 as 6 (class 2) with the same inputs.
        Car same = kelv::test::feel_car_driving(static_cast<Program>(r), 60);
        // This car has the same speeds and loads but ordinary surfaces of the same classes, so
        // equal smoke shows that the hard-surface rule changes only the sound.
        same.w[0].surface = 0;
        same.w[1].surface = 6;
        same.w[0].rim_speed = c.tr;
        same.w[1].rim_speed = -from_host(1.0f);
        same.w[2].surface = 0;
        same.w[3].surface = 6;
        tyre_effects(same, tables, 1);
        EXPECT_EQ(car.w[0].smoke_emit.bits, same.w[0].smoke_emit.bits) << r;
        EXPECT_EQ(car.w[1].smoke_emit.bits, same.w[1].smoke_emit.bits) << r;
        // With the same inputs, an ordinary surface does sound. The zeros above are therefore due
        // to the hard-surface rule and not to a car without slip.
        EXPECT_NE(same.w[0].slip_intensity.bits, 0u) << r;
    }
    // Rim 20 m/s, load 2000: speed term (20 - TR) x TS capped at 1, load term 2000 / 2450 - 0.25.
    Car car = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    car.w[0].load = from_host(2000.0f);
    car.w[2].load = from_host(2000.0f);
    car.w[0].surface = 13;
    car.w[0].rim_speed = from_host(20.0f);
    car.w[1].surface = 1;
    car.w[1].rim_speed = from_host(60.0f);
    car.w[2].surface = 1;
    car.w[2].rim_speed = from_host(3.0f);
    tyre_effects(car, tables, 1);
    // The speed term (20 - 1.39) x 0.144 is about 2.68 and is cut to 1. The load term is 0.816 -
    // 0.25 = 0.566, and times 0.7 the intensity is about 0.396.
    EXPECT_NEAR(torv::ee::to_host(car.w[0].slip_intensity), (2000.0f / 2450.0f - 0.25f) * 0.7f, 1e-5f);
    // The pitch climbs by 0.6 over 35 m/s from 0.8 at 5 m/s, so 20 m/s gives about 1.057.
    EXPECT_NEAR(torv::ee::to_host(car.w[0].skid_pitch), 0.8f + 15.0f * 0.6f / 35.0f, 1e-5f);
    // At 60 m/s the pitch must be the table's upper value to the bit, not a point on the ramp.
    EXPECT_EQ(car.w[1].skid_pitch.bits, tables.globals[4].bits);
    // Here the speed term stays under its limit: 1.611 x 0.144 = 0.232, and the product with 0.566
    // and 0.7 is about 0.092.
    EXPECT_NEAR(torv::ee::to_host(car.w[2].slip_intensity), (3.0f - 1.388889f) * 0.144f * (2000.0f / 2450.0f - 0.25f) * 0.7f,
                1e-5f);
}

TEST(TyreEffects, SmokeAboveOneIsOneAndNegativeSmokeStays) {
    EffectTables tables = kelv::test::effect_tables_by_hand();
    // An offset of 5 lifts the smoke past one on all four wheels, so the result must be the limit
    // itself, bit for bit.
    for (int k = 0; k < 3; ++k) tables.entries[6 + k].hundredths = from_host(5.0f);
    Car car = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    tyre_effects(car, tables, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(car.w[i].smoke_emit.bits, 0x3F800000u) << i;
    // There is no matching lower limit: with an offset of -9 the smoke stays below -7 and is not
    // raised to zero.
    for (int k = 0; k < 3; ++k) tables.entries[6 + k].hundredths = from_host(-9.0f);
    tyre_effects(car, tables, 1);
    for (int i = 0; i < 4; ++i) EXPECT_LT(car.w[i].smoke_emit, from_host(-7.0f)) << i;
}

TEST(TyreEffects, DirtGrowsEightTimesFasterOnCategoriesZeroAnd255AndStopsAtItsLimit) {
    const EffectTables tables = kelv::test::effect_tables_by_hand();
    // Every call starts from a fresh car on surface 6 and takes a single step, so the returned
    // dirt is the growth of that step alone.
    auto growth = [&](unsigned char category) {
        Car car = kelv::test::feel_car_driving(Program::ntsc_u, 60);
        for (auto& w : car.w) w.surface = 6;
        tyre_effects(car, tables, category);
        return torv::ee::to_host(car.dirt);
    };
    const float normal = growth(1);
    EXPECT_GT(normal, 0.0f);
    // Category 254 sits next to the special 255 and must behave exactly like 1, hence the equality
    // without a tolerance.
    EXPECT_EQ(growth(254), normal);
    EXPECT_NEAR(growth(0), 8.0f * normal, 8.0f * normal * 1e-5f);
    EXPECT_NEAR(growth(255), 8.0f * normal, 8.0f * normal * 1e-5f);
    // Class 0 surfaces leave the dirt alone.
    Car clean = kelv::test::feel_car_driving(Program::ntsc_u, 60);
    // Category 0 would give the fastest growth, so dirt that stays at zero here is due to the
    // surface class.
    tyre_effects(clean, tables, 0);
    EXPECT_EQ(clean.dirt.bits, 0u);

    // Releases 0 and 6 use different constant sets, whose dirt limits differ in the last bit.
    for (int r : {0, 6}) {
        Car car = kelv::test::feel_car_driving(static_cast<Program>(r), 60);
        for (auto& w : car.w) w.surface = 2;
        // Dirt starts just under the limit of 0.8, and a step of 100 seconds carries it far over.
        // It must land on the limit exactly.
        car.dirt = from_host(0.7999f);
        car.dt = from_host(100.0f);
        tyre_effects(car, tables, 0);
        EXPECT_EQ(car.dirt.bits, effect_constants(car.emulation).tm.bits) << r;
    }
}

TEST(TyreEffects, PointCountsPastTheStoredPointsReadEight) {
    const EffectTables eight = [] {
        EffectTables t = kelv::test::FeelRandom(28320u).tables();
        // All eight stored points are put in use, so a larger count can only match this table if
        // it is read as eight.
        for (auto& b : t.entries) b.first_count = b.second_count = 8;
        return t;
    }();
    // The counts cover the first value past the end, both sides of the signed 16-bit boundary and
    // the largest value; reading 32768 or more as negative would show here.
    for (std::uint16_t count : {9, 100, 32767, 32768, 40000, 65535}) {
        EffectTables past = eight;
        for (auto& b : past.entries) b.first_count = b.second_count = count;
        // The seed is the same for every count, so each one is tested on the same 200 cars.
        kelv::test::FeelRandom random(28321u);
        for (int n = 0; n < 200; ++n) {
            Car a = random.car(Program::ntsc_u, 60);
            Car b = a;
            tyre_effects(a, eight, 3);
            tyre_effects(b, past, 3);
            ASSERT_EQ(first_difference(a, b), "") << count << " " << n;
        }
    }
}

// The bytes run from 1 to 241 and are never zero; 241 neighbouring bytes are all different, so a
// wrong offset is likely to show. Index 5 gives 1 + 265 % 241 = 25.
std::uint8_t effect_byte(std::uint32_t i) { return static_cast<std::uint8_t>(1 + (i * 53) % 241); }

TEST(TyreEffects, TablesFromProgramBytesActAsTheSameTablesFilledByHand) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    for (std::uint32_t i = 0; i < 528; ++i) pd.poke(ProgramData::Table::effect_block, i, effect_byte(i));
    const EffectTables built = effect_tables(pd);
    // The same points and values by hand, every stored point past a table's count garbage.
    EffectTables hand;
    for (int e = 0; e < 9; ++e) {
        const EffectEntry& from = built.entries[e];
        EffectEntry& to = hand.entries[e];
        // Counts must fit the eight stored points, because the loop below uses them to separate
        // real points from garbage.
        ASSERT_LE(from.first_count, 8);
        ASSERT_LE(from.second_count, 8);
        to.first_count = from.first_count;
        to.second_count = from.second_count;
        for (int j = 0; j < 8; ++j) {
            const bool first = j < from.first_count, second = j < from.second_count;
            // With a count of 5, points 5 to 7 get extreme values. Were one of them used in the
            // interpolation, the two tables could give different cars.
            to.first_x[j] = first ? from.first_x[j] : F{0x7F7FFFFFu};
            to.first_y[j] = first ? from.first_y[j] : F{0xFF000000u + static_cast<std::uint32_t>(j)};
            to.second_x[j] = second ? from.second_x[j] : F{0x80000001u};
            to.second_y[j] = second ? from.second_y[j] : F{0x7F800000u};
        }
        to.hundredths = from.hundredths;
        to.speed_share = from.speed_share;
        to.ratio = from.ratio;
        hand.kinds[e] = built.kinds[e];
        hand.flags[e] = built.flags[e];
    }
    hand.globals = built.globals;
    kelv::test::FeelRandom random(28322u);
    int smoked = 0;
    for (int n = 0; n < 400; ++n) {
        const Car base = random.car(static_cast<Program>(random.u(8)), random.u(2) == 0 ? 50 : 60);
        Car a = base, b = base, c = base;
        // Built against hand-filled tables shows that unused points have no effect; built against
        // the plain rules shows that the results themselves are right for such tables.
        tyre_effects(a, built, 1);
        tyre_effects(b, hand, 1);
        plain::tyre_effects(c, built, 1);
        ASSERT_EQ(first_difference(a, b), "") << n;
        ASSERT_EQ(first_difference(a, c), "") << n;
        for (const auto& w : a.w) smoked += !torv::ee::is_zero(w.smoke_emit);
    }
    // Of 1600 wheels, more than 100 must smoke; otherwise the comparisons above could pass on cars
    // with hardly any effects.
    EXPECT_GT(smoked, 100);
}

TEST(EngineSound, TurboLoadClutchAndHalving) {
    const std::array<F, 4> ones{from_host(1.0f), from_host(1.0f), from_host(1.0f), from_host(1.0f)};
    Car car{};
    car.turbo_load = from_host(0.375f);
    car.clutch = 1;
    engine_sound(car, ones);
    // g = 0.375 x 127 = 47.625 halved with the old 0; v = (1.125 + 1) x 32 = 68.
    EXPECT_EQ(car.x4e4, 47 / 2);
    // The new value 68 is averaged with the old byte, here 0, which leaves 34.
    EXPECT_EQ(car.x4e5, 68 / 2);
    Car open{};
    open.turbo_load = from_host(0.375f);
    open.clutch = 2;
    engine_sound(open, ones);
    // With clutch 2 the first value is halved before it is truncated: 47.625 / 2 gives 23, and
    // averaging with 0 leaves 11.
    EXPECT_EQ(open.x4e4, 23 / 2);

    Car over{}, full{};
    // A load of 1.7 must act exactly like 1.0, as the load is limited to one before use.
    over.turbo_load = from_host(1.7f);
    full.turbo_load = from_host(1.0f);
    over.x4e4 = full.x4e4 = 100;
    over.x4e5 = full.x4e5 = 100;
    over.clutch = full.clutch = 1;
    engine_sound(over, ones);
    engine_sound(full, ones);
    // The loads differ on purpose, so they are made equal before the whole cars are compared.
    over.turbo_load = full.turbo_load;
    EXPECT_EQ(first_difference(over, full), "");
    // (100 + min(trunc(0.625 + 0.375) x 127, 127)) / 2 and (min(128, 127) + 100) / 2.
    EXPECT_EQ(full.x4e4, (100 + 127) / 2);
    EXPECT_EQ(full.x4e5, (127 + 100) / 2);

    // A negative scale: the sum halves toward zero before it is stored as a byte.
    Car negative{};
    negative.turbo_load = from_host(0.375f);
    negative.clutch = 1;
    negative.x4e4 = 0;
    negative.x4e5 = 3;
    // 47.625 x -0.1 truncates to -4 and 68 x -0.1 to -6. Averaged with the old 0 and 3 they give
    // -2 and -1, stored as 254 and 255; rounding down would turn the second into -2.
    engine_sound(negative, {from_host(-0.1f), from_host(-0.1f), from_host(1.0f), from_host(1.0f)});
    EXPECT_EQ(negative.x4e4, static_cast<std::uint8_t>(-4 / 2));
    EXPECT_EQ(negative.x4e5, static_cast<std::uint8_t>((-6 + 3) / 2));

    Car spool{};
    spool.turbo_spool = 100;
    spool.blowoff = from_host(0.5f);
    // The third scale acts on the spool and the fourth on the blow-off. 100 x 1.5 = 150 is cut to
    // 127, and 0.5 x 0.5 = 0.25; neither is averaged with its old value.
    engine_sound(spool, {F{}, F{}, from_host(1.5f), from_host(0.5f)});
    EXPECT_EQ(spool.turbo_spool, 127);
    EXPECT_EQ(spool.blowoff.bits, from_host(0.25f).bits);
    // The spool was overwritten by the call above, so it is set to 100 again before the scale that
    // lowers it to 50.
    spool.turbo_spool = 100;
    engine_sound(spool, {F{}, F{}, from_host(0.5f), from_host(0.5f)});
    EXPECT_EQ(spool.turbo_spool, 50);
}

TEST(EffectsReset, ClearsAGhostOnly) {
    kelv::test::FeelRandom random(28323u);
    for (int n = 0; n < 50; ++n) {
        Car car = random.car(Program::ntsc_j, 60);
        car.ghost = 0;
        const Car before = car;
        // Both flags are set, yet a car that is no ghost must come back unchanged.
        effects_reset(car, 1, 1);
        ASSERT_EQ(first_difference(car, before), "");
        // Any nonzero byte marks a ghost, not just 1.
        car.ghost = static_cast<std::uint8_t>(1 + random.u(255));
        // The bytes start at 9 so that clearing them is certain to be visible.
        car.x4e4 = car.x4e5 = car.turbo_spool = 9;
        // The ghost is cleared even with both flags at zero.
        effects_reset(car, 0, 0);
        for (const auto& w : car.w) {
            EXPECT_EQ(w.smoke_emit.bits, 0u);
            EXPECT_EQ(w.slip_intensity.bits, 0u);
            // The pitch at rest is one, not zero, unlike the other wheel values.
            EXPECT_EQ(w.skid_pitch.bits, 0x3F800000u);
        }
        // The combined bits are zero only if all three bytes are.
        EXPECT_EQ(car.x4e4 | car.x4e5 | car.turbo_spool, 0);
    }
}

TEST(DrawMode, ByGhostFlagsRuleAndDriver) {
    struct Case {
        std::uint8_t ghost;
        unsigned first, second;
        Program rule;
        std::int8_t control;
        std::uint8_t driver_kind;
        int want;
    };
    // A car that is no ghost gives 3 whatever the flags. A ghost with both flags zero gives 1, and
    // under the NTSC-J rule a zero second flag is enough for that. The remaining ghosts give 0
    // when control or driver_kind is 1, and 2 otherwise. Ghost 200 and flags 5, 7 and 9 show that
    // any nonzero value counts.
    const Case cases[] = {
        {0, 0, 0, Program::ntsc_u, 1, 1, 3},     {0, 1, 1, Program::ntsc_j, 0, 0, 3},
        {0, 5, 0, Program::pal, 2, 0, 3},        {1, 0, 0, Program::ntsc_u, 1, 1, 1},
        {1, 1, 0, Program::ntsc_j, 1, 0, 1},     {1, 7, 0, Program::ntsc_j, 0, 2, 1},
        {1, 1, 0, Program::ntsc_u, 0, 0, 2},     {1, 1, 0, Program::ombrel_first, 1, 0, 0},
        {1, 1, 0, Program::ntsc_u, 0, 1, 0},     {1, 0, 1, Program::ntsc_j, 0, 0, 2},
        {1, 1, 1, Program::ntsc_j, 2, 2, 2},     {200, 0, 9, Program::pal, 1, 0, 0},
        {1, 1, 0, Program::ntsc_u, 2, 2, 2},     {1, 1, 0, Program::ombrel_third_asia, -1, 0, 2},
    };
    for (const Case& c : cases) {
        Car car{};
        car.emulation = torv::sim::own_behaviour(Program::ntsc_u);
        // The car is always NTSC-U and only the draw mode rule changes, so the rows test the rule
        // and not the release.
        car.emulation.overrides[static_cast<int>(Rule::car_draw_mode)] = static_cast<std::uint8_t>(c.rule);
        car.ghost = c.ghost;
        car.control = c.control;
        car.driver_kind = c.driver_kind;
        EXPECT_EQ(draw_mode(car, c.first, c.second), c.want)
            << int(c.ghost) << " " << c.first << " " << c.second << " " << int(c.rule) << " " << int(c.control);
    }
}

} // namespace
