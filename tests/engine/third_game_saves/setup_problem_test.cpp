// The garage setup check over synthetic cars: complete cars whose gear generator is valid
// (tests/support/third_car_database.h) with part rows of their own added as upgrades, and, for
// the gear variants, 500 seeded cars of part rows checked on a fake generator against a plain
// form of the rules written here.
#include "engine/third_game_saves/setup_problem.h"

#include "engine/third_game_cars/fittable_parts.h"
#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_exact/stock_settings.h"
#include "tests/support/byte_writers.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_part_rows.h"
#include "tests/support/third_setting_cars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;
using torv::game::garage_setup_problem;
using torv::sim::CarSettings;
using kelv::test::ThirdCar;
using kelv::test::ThirdCarDatabaseBuilder;

// Slot numbers index both a car's parts and kCarPartTables, so each must keep matching the table
// at that position; the tests below also use bare slot numbers such as 8, 13, 22, 23 and 26.
constexpr std::size_t kNa = 11, kTurbo = 12, kLsd = 17, kGear = 18, kSuspension = 19, kTcs = 25;

// The ids come from the builder that produced db, so they only mean something together with this
// db.
struct Fitted {
    torv::data::CarDatabase db;
    ThirdCar car;
    std::uint64_t na1 = 0, turbo1 = 0, foreign_turbo = 0;
};

// A complete car with an NA tune and a turbo kit of grade 1 of its own, and another car's
// turbo kit; `edit` changes the car's records before the build.
template <class Edit>
Fitted fitted(std::uint32_t seed, Edit edit, bool generated = true) {
    // The order matters: the part rows go in first, then edit may rewrite any row still held by
    // the builder, and build comes last so that the database holds the edited bytes.
    ThirdCarDatabaseBuilder b;
    Fitted f;
    f.car = kelv::test::add_full_third_car(b, seed, generated);
    const auto row = [&](TableId table, const std::string& label, const std::string& car) {
        return b.add(table, label, kelv::test::third_part_row(label, car, 1));
    };
    f.na1 = row(TableId::na_tune, f.car.label + "_na1", f.car.label);
    f.turbo1 = row(TableId::turbine_kit, f.car.label + "_tk1", f.car.label);
    // The row belongs to the label "other", so it is a real turbo kit in the database that this
    // car may not fit.
    f.foreign_turbo = row(TableId::turbine_kit, "other_tk1", "other");
    // edit receives f.car itself, not a copy, so a change it makes to the part ids is also what
    // the tests see later.
    edit(b, f.car);
    f.db = b.build();
    return f;
}
Fitted fitted(std::uint32_t seed) {
    return fitted(seed, [](ThirdCarDatabaseBuilder&, ThirdCar&) {});
}

// Gives the builder's own bytes of the part in that slot, so writes change the row itself. The
// slot must hold an id that exists in its table, because the lookup result is dereferenced
// unchecked, and this only has a use before the build.
std::vector<std::uint8_t>& bytes(ThirdCarDatabaseBuilder& b, const ThirdCar& car, std::size_t slot) {
    return *b.bytes_of(torv::data::kCarPartTables[slot], car.parts[slot]);
}

// An empty string means the setup passes; otherwise the text names the problem.
std::string problem(const Fitted& f, const torv::data::Parts& parts, const CarSettings& settings) {
    return garage_setup_problem(f.db, f.car.label, parts, settings);
}
std::string problem(const Fitted& f, const CarSettings& settings) { return problem(f, f.car.parts, settings); }
// Stock settings depend on the fitted parts, so a test that changes parts passes the same parts
// here and to problem().
CarSettings stock(const Fitted& f, const torv::data::Parts& parts) {
    return torv::sim::stock_settings(f.db, f.car.label, parts);
}
CarSettings stock(const Fitted& f) { return stock(f, f.car.parts); }

// Parts and settings belong to a real car and would pass, so only the label can cause the message,
// whether it is empty or unknown.
TEST(SetupProblem, OnlyCarsOfTheDiscAreJudged) {
    const Fitted f = fitted(1);
    EXPECT_EQ(garage_setup_problem(f.db, "", f.car.parts, stock(f)), "the car is not on this disc");
    EXPECT_EQ(garage_setup_problem(f.db, "nope", f.car.parts, stock(f)), "the car is not on this disc");
}

TEST(SetupProblem, StockCarsPass) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const Fitted f = fitted(seed);
        // Without a generator, adjustable gears pass unchecked, so this makes sure the pass below
        // comes from the generated bands.
        ASSERT_TRUE(torv::sim::gear_generator(f.db, f.car.parts).has_value()) << seed;
        EXPECT_EQ(problem(f, stock(f)), "") << seed;
        torv::data::Parts no_wheel = f.car.parts;
        // The wheel slot may be empty: id 0 is accepted here, while the same 0 in the transmission
        // slot is refused in PartsMustBeFittable.
        no_wheel[26] = 0;
        EXPECT_EQ(problem(f, no_wheel, stock(f, no_wheel)), "") << seed;
    }
}

TEST(SetupProblem, FullyFittedCarsPassWithTheirStockSettings) {
    for (std::uint32_t seed = 11; seed <= 14; ++seed) {
        ThirdCarDatabaseBuilder b;
        const ThirdCar car = kelv::test::add_full_third_car(b, seed);
        const auto upgrades = kelv::test::add_setting_upgrades(b, car);
        const torv::data::CarDatabase db = b.build();
        torv::data::Parts parts = car.parts;
        for (const auto& [slot, ids] : upgrades) {
            // The extra one is the stock part, which stays fittable beside the upgrades.
            EXPECT_EQ(torv::game::fittable_parts(db, car.label, static_cast<std::int32_t>(slot)).size(), ids.size() + 1)
                << slot;
            // Takes the last upgrade of each slot. The turbo slot keeps its stock part, because a
            // changed kit beside a changed NA tune is refused whatever the settings are.
            if (slot != kTurbo) parts[slot] = ids.back();
        }
        ASSERT_TRUE(torv::sim::gear_generator(db, parts).has_value());
        EXPECT_EQ(garage_setup_problem(db, car.label, parts, torv::sim::stock_settings(db, car.label, parts)), "")
            << seed;
    }
}

TEST(SetupProblem, PartsMustBeFittable) {
    const Fitted f = fitted(2);
    struct Case {
        std::size_t slot;
        std::uint64_t id;
        const char* kind;
    };
    // The bad ids fail in different ways: a row of another car, an id with no row, an empty slot
    // that must be filled, and a row of this very car that sits in the wrong table, such as the NA
    // tune in the LSD slot or the front tire in the rear slot.
    const Case cases[] = {
        {kTurbo, f.foreign_turbo, "turbo kit"}, {kTurbo, 0xDEADBEEFull, "turbo kit"}, {0, 1, "brakes"},
        {kGear, 0, "transmission"},              {kLsd, f.na1, "LSD"},             {22, 7, "front tires"},
        {23, f.car.parts[22], "rear tires"},     {26, 99, "wheels"},               {kTcs, 5, "TCS"},
    };
    for (const Case& c : cases) {
        torv::data::Parts parts = f.car.parts;
        parts[c.slot] = c.id;
        // The settings stay those of the unchanged car, so the single swapped part is the only
        // thing wrong and the message has to name its kind.
        EXPECT_EQ(problem(f, parts, stock(f)), std::string("a part VX Mode does not fit on this car (") + c.kind + ")")
            << c.slot;
    }
}

TEST(SetupProblem, AnNaTuneAndATurboKitMayNotBothChange) {
    const Fitted f = fitted(3);
    // Each part is fittable by itself, and a complete car already has a part in both slots. The
    // rule is therefore about both differing from the car's own parts, not about both slots being
    // filled.
    torv::data::Parts turbo = f.car.parts, tune = f.car.parts, both = f.car.parts;
    turbo[kTurbo] = both[kTurbo] = f.turbo1;
    tune[kNa] = both[kNa] = f.na1;
    EXPECT_EQ(problem(f, turbo, stock(f, turbo)), "");
    EXPECT_EQ(problem(f, tune, stock(f, tune)), "");
    EXPECT_EQ(problem(f, both, stock(f, both)), "an NA tune and a turbo kit together");
}

TEST(SetupProblem, DampersPassThroughEitherSlider) {
    struct Case {
        int kind; // suspension byte 16
        bool front_ok;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{0, false}}) {
        const Fitted f = fitted(4, [&](ThirdCarDatabaseBuilder& b, ThirdCar& car) {
            auto& s = bytes(b, car, kSuspension);
            // Only the kind changes between the cases; the other two bytes stay at 10, so a
            // different result can only come from byte 16.
            s[16] = static_cast<std::uint8_t>(c.kind), s[43] = 10, s[50] = 10;
        });
        for (const std::size_t field : {31, 32, 33, 34}) {
            CarSettings settings = stock(f);
            // Picks 5, or 6 when the stock value is 5, so that the field really differs from
            // stock. An unchanged value would pass even for kind 0 and break the expected failure.
            settings.at(field) = settings.at(field) == 5 ? 6 : 5;
            EXPECT_EQ(problem(f, settings), c.front_ok ? "" : "front dampers out of range") << c.kind << " " << field;
        }
    }
}

TEST(SetupProblem, MotionRatiosNeverChange) {
    const Fitted f = fitted(5);
    CarSettings front = stock(f), rear = stock(f);
    // One step up at the front and one step down at the rear are enough to fail, so there is no
    // tolerance in either direction.
    front.lever_ratio.front += 1;
    rear.lever_ratio.rear -= 1;
    EXPECT_EQ(problem(f, front), "front motion ratio out of range");
    EXPECT_EQ(problem(f, rear), "rear motion ratio out of range");
    // The first failing field wins.
    front.spring_rate.front = std::numeric_limits<std::int32_t>::max();
    // The front ratio is still wrong here as well, so this message shows that the spring rate is
    // judged before the motion ratio.
    EXPECT_EQ(problem(f, front), "front spring rate out of range");
}

TEST(SetupProblem, SlidersAcceptTheirRangeOnly) {
    const auto spring = [](int low, int high) {
        return fitted(6, [=](ThirdCarDatabaseBuilder& b, ThirdCar& car) {
            auto& s = bytes(b, car, kSuspension);
            // Byte 33 is the low end of the front spring slider and byte 34 the high end.
            s[33] = static_cast<std::uint8_t>(low), s[34] = static_cast<std::uint8_t>(high);
            s[35] = 250; // the stock value, outside every case
            s[36] = 1, s[37] = 2;
        });
    };
    struct Case {
        int low, high, value;
        bool ok;
    };
    // Both ends belong to the range: with 5..20, 5 and 20 pass while 4 and 21 fail. The low end
    // must lie below the high end for there to be a range at all, so 5..5 refuses even 5, and 9..0
    // refuses 9; 5..6 is the narrowest that works.
    const Case cases[] = {{5, 20, 5, true},  {5, 20, 20, true},  {5, 20, 21, false}, {5, 20, 4, false},
                          {5, 5, 5, false},  {5, 6, 6, true},    {9, 0, 9, false}};
    for (const Case& c : cases) {
        const Fitted f = spring(c.low, c.high);
        CarSettings settings = stock(f);
        settings.spring_rate.front = c.value;
        EXPECT_EQ(problem(f, settings), c.ok ? "" : "front spring rate out of range") << c.low << ".." << c.high;
    }
}

TEST(SetupProblem, TheTcsComparesItsSlidersValue) {
    // Byte 18 is the top level of the slider, so with 5 the levels 1 to 5 are open.
    const Fitted f = fitted(7, [](ThirdCarDatabaseBuilder& b, ThirdCar& car) { bytes(b, car, kTcs)[18] = 5; });
    CarSettings settings = stock(f);
    for (const std::int32_t level : {1, 5}) {
        settings.traction_level = level;
        EXPECT_EQ(problem(f, settings), "") << level;
    }
    for (const std::int32_t level : {0, 6, std::numeric_limits<std::int32_t>::min()}) {
        settings.traction_level = level;
        // The stock level passes even when it lies outside the slider, and it depends on the
        // seeded car, so the expected text is worked out from it instead of being fixed.
        EXPECT_EQ(problem(f, settings), level == stock(f).traction_level ? "" : "TCS out of range") << level;
    }
}

TEST(SetupProblem, AFixedGearboxKeepsItsRatios) {
    const Fitted f = fitted(8, [](ThirdCarDatabaseBuilder& b, ThirdCar& car) {
        auto& g = bytes(b, car, kGear);
        // Five forward gears; index 0 of the ratios is reverse and 1 to 5 are the gears that get
        // judged.
        g[17] = 5;
        kelv::test::put16(g, 36, 2500); // no final range: the gears are not adjustable
    }, false);
    CarSettings settings = stock(f);
    // A single step away from stock fails, since gears that are not adjustable and have no
    // generator must equal their stock ratios.
    settings.gear_ratios[3] += 1;
    EXPECT_EQ(problem(f, settings), "gear 3 out of range");
    settings = stock(f);
    settings.gear_ratios[0] -= 1;
    EXPECT_EQ(problem(f, settings), "reverse gear out of range");
    settings = stock(f);
    settings.gear_ratios[6] += 1; // past the fifth gear
    EXPECT_EQ(problem(f, settings), "");

    // The same car with its final range left alone: now the gears count as adjustable, and with no
    // generator there is no band to hold them to.
    const Fitted open = fitted(8, [](ThirdCarDatabaseBuilder& b, ThirdCar& car) { bytes(b, car, kGear)[17] = 5; }, false);
    settings = stock(open);
    settings.gear_ratios[3] += 1000;
    EXPECT_EQ(problem(open, settings), ""); // adjustable gears without a generator pass
}

TEST(SetupProblem, GeneratedGearsStayInTheirBands) {
    const Fitted f = fitted(9);
    CarSettings settings = stock(f);
    // The untouched settings must pass first, so that the failures below come from the one changed
    // ratio.
    ASSERT_EQ(problem(f, settings), "");
    settings.gear_ratios[1] = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(problem(f, settings), "gear 1 out of range");
    settings = stock(f);
    settings.gear_ratios[0] = 0;
    EXPECT_EQ(problem(f, settings), "reverse gear out of range");
}

TEST(SetupProblem, ExtremeSettingsGiveAProblem) {
    const Fitted f = fitted(10);
    for (const std::int32_t extreme : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        for (std::size_t i = 0; i < CarSettings::kCount; ++i) {
            CarSettings settings = stock(f);
            // A field whose stock value is already the extreme would be no change and would
            // rightly pass, so it is left out.
            if (settings.at(i) == extreme) continue;
            settings.at(i) = extreme;
            const std::string text = problem(f, settings);
            // Which field is named is left open, because only the kind of message matters. A field
            // that was not judged at all would give an empty text and fail here.
            EXPECT_TRUE(text.ends_with(" out of range")) << i << ": " << text;
        }
    }
}

// ---- The gear variants on a fake generator, against a plain form of the rules.

struct SeededCar {
    std::string label;
    // The grade 0 part of each slot, which serves as the car's own part when upgrades are compared
    // with it.
    torv::data::Parts parts{};
};

// Part rows of grade 0 in every slot; seeded counts of engine balancing, NA tune, turbo kit,
// drivetrain and tyre upgrades; a gear row with seeded gear count, final range, stock final
// and auto setting range.
SeededCar seeded_car(ThirdCarDatabaseBuilder& b, std::uint32_t seed) {
    // The generator is drawn from directly with a remainder, as the standard fixes the output of
    // mt19937 but not that of its distributions. A seed thus gives the same car with every
    // standard library; adding or moving a draw changes the values that follow.
    std::mt19937 rng(seed);
    // Both ends are included: in(10, 20) takes a remainder by 11 and gives 10 to 20.
    const auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    SeededCar car;
    car.label = "seeded" + std::to_string(seed);
    for (std::size_t s = 0; s < torv::data::kPartSlots; ++s) {
        const TableId table = torv::data::kCarPartTables[s];
        const std::string label = car.label + "_s" + std::to_string(s);
        // The gear row needs the longer form because bytes up to 43 are written below.
        std::vector<std::uint8_t> row = kelv::test::third_part_row(label, car.label, 0, table == TableId::gear ? 48 : 32);
        if (table == TableId::gear) {
            // The count goes past the seven gears that are judged, so 8 and 9 exercise the cap,
            // and 0 leaves reverse as the only gear.
            row[17] = static_cast<std::uint8_t>(in(0, 9));
            kelv::test::put16(row, 34, static_cast<std::uint16_t>(in(3000, 5000)));
            const int low = in(2500, 3500);
            kelv::test::put16(row, 38, static_cast<std::uint16_t>(low));
            // About one car in three gets equal ends, which makes its gears fixed. Otherwise the
            // high end may even fall below the low one, such as 2400 against 3000; that still
            // counts as adjustable.
            kelv::test::put16(row, 36, static_cast<std::uint16_t>(in(0, 2) == 0 ? low : in(2000, 6000)));
            row[41] = static_cast<std::uint8_t>(in(15, 35));
            row[42] = static_cast<std::uint8_t>(in(10, 20));
            // The two ends of the auto setting can meet at 20, leaving no room to move the slider;
            // the test below checks for that before it draws a level.
            row[43] = static_cast<std::uint8_t>(in(20, 40));
        }
        car.parts[s] = b.add(table, label, row);
    }
    const auto upgrades = [&](TableId table, int most) {
        const int count = in(0, most);
        // Grades run from 1 without gaps, and a count of 0 leaves the slot with its grade 0 part
        // alone.
        for (int g = 1; g <= count; ++g) {
            const std::string label = car.label + "_" + torv::data::table_name(table) + std::to_string(g);
            b.add(table, label, kelv::test::third_part_row(label, car.label, static_cast<std::uint8_t>(g)));
        }
    };
    upgrades(TableId::engine_balance, 1);
    upgrades(TableId::na_tune, 3);
    upgrades(TableId::turbine_kit, 4);
    upgrades(TableId::drivetrain, 1);
    upgrades(TableId::front_tire, 9);
    upgrades(TableId::rear_tire, 9);
    b.add_car(car.label, car.label, car.parts);
    return car;
}

// Depends on nothing but its arguments, and unsigned overflow simply wraps. The same parts
// therefore give the same fake generator to the engine's check and to the plain one, which the
// comparison relies on.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) { return (a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2))); }

// Some variants do not build; the power comes from the tuning parts, the rest from drivetrain
// and tyres.
torv::game::GearFunctions fake_gears() {
    torv::game::GearFunctions f;
    f.make = [](const torv::data::Parts& p) -> std::optional<torv::sim::GearGenerator> {
        // Power draws on slots 8, 11 and 12 only, and drive on 13, 22 and 23 only. The plain check
        // varies the two groups separately, so they must not leak into each other.
        const std::uint64_t power = mix(mix(p[8], p[11]), p[12]);
        const std::uint64_t drive = mix(mix(p[13], p[22]), p[23]);
        // Roughly one power in 13 and one drive in 11 fails to build, so both checks have to cope
        // with missing variants and with fitted parts that have no generator.
        if (power % 13 == 0 || drive % 11 == 0) return std::nullopt;
        torv::sim::GearGenerator g;
        // Ranges from 0 to 8 regardless of the count in the gear row. When the row has more gears
        // than the generator, the ratios beyond stay at the zero the caller put there.
        g.gear_count = static_cast<std::int32_t>(drive % 9);
        // Stands for the power of the variant; the plain check collects this field and writes it
        // back as the lowest and highest power.
        g.rev_limit = 50 + static_cast<std::int32_t>(power % 50);
        g.rim = 13 + static_cast<std::int32_t>(drive % 7);
        g.width = static_cast<std::int32_t>(drive >> 8 & 15);
        g.drive_type = static_cast<std::int32_t>(p[13] % 5);
        return g;
    };
    f.generate = [](const torv::sim::GearGenerator& g, std::int32_t final_drive, std::int32_t level, short* out) {
        // For final 4000, rev limit 60, rim 15 and level 20 the base is 4000 + 1860 + 105 + 260 =
        // 6225. Reverse becomes -6225, and with width 2 gear 1 is 6225 * 8 / 3 + 34 = 16634 and
        // gear 2 is 14559. The remainders keep the values within a short.
        const std::int64_t base = std::int64_t{final_drive} + 31 * std::int64_t{g.rev_limit} + 7 * g.rim + level * 13;
        out[0] = static_cast<short>(-(base % 9000));
        // Writes at most index 7, so the caller must supply eight shorts.
        for (int k = 1; k <= std::min(g.gear_count, 7); ++k)
            out[k] = static_cast<short>((base * (9 - k) / 3 + 17 * g.width) % 30000);
    };
    return f;
}

// Step 5 as the rules read, one variant list at a time.
std::string plain_gear_check(const torv::data::CarDatabase& db, const std::string& label, const torv::data::Parts& parts,
                             const CarSettings& settings, const torv::game::GearFunctions& fake) {
    const torv::data::Car& car = *db.car(label);
    const auto record = db.record(TableId::gear, parts[18]);
    // Bytes past the end of the row, or of a row that does not exist, read as 0. A missing gear
    // row thus has equal range ends and counts as fixed.
    const auto byte = [&](std::size_t k) -> int { return record && k < record->size() ? (*record)[k] : 0; };
    // Low byte first: 0xC4 followed by 0x09 reads as 2500.
    const auto word = [&](std::size_t k) -> int { return record && k + 1 < record->size() ? byte(k) | byte(k + 1) << 8 : 0; };
    const int n = record && record->size() >= 18 ? std::min(byte(17), 7) : 0;
    const bool adjustable = word(36) != word(38);
    const CarSettings stock = torv::sim::stock_settings(db, label, parts);
    const auto message = [](int k) { return k == 0 ? std::string("reverse gear out of range") : "gear " + std::to_string(k) + " out of range"; };

    // Whether a generator exists is decided by the parts as fitted. If there is none, adjustable
    // gears pass whatever they are, and fixed ones must equal stock from reverse up to gear n.
    if (!fake.make(parts)) {
        if (adjustable) return "";
        for (int k = 0; k <= n; ++k)
            if (settings.gear_ratios[k] != stock.gear_ratios[k]) return message(k);
        return "";
    }
    const auto fit = [&](std::size_t slot) { return torv::game::fittable_parts(db, label, static_cast<std::int32_t>(slot)); };

    std::vector<std::int32_t> powers;
    // Every engine balancing is combined with each NA tune on the car's own turbo kit, then with
    // each turbo kit on the car's own NA tune. The two are not changed together, just as the setup
    // rule demands.
    for (const std::uint64_t e : fit(8)) {
        for (const std::uint64_t t : fit(11)) {
            torv::data::Parts p = parts;
            p[8] = e, p[11] = t, p[12] = car.parts[12];
            if (const auto g = fake.make(p)) powers.push_back(g->rev_limit);
        }
        for (const std::uint64_t k : fit(12)) {
            torv::data::Parts p = parts;
            p[8] = e, p[12] = k, p[11] = car.parts[11];
            if (const auto g = fake.make(p)) powers.push_back(g->rev_limit);
        }
    }
    // With no buildable variant the limits are left reversed; otherwise only the two extremes of
    // power matter from here on.
    const std::int32_t low_power = powers.empty() ? INT32_MAX : *std::min_element(powers.begin(), powers.end());
    const std::int32_t high_power = powers.empty() ? INT32_MIN : *std::max_element(powers.begin(), powers.end());

    std::vector<torv::sim::GearGenerator> variants;
    for (const std::uint64_t d : fit(13)) {
        std::vector<torv::data::Parts> tried;
        // One tyre varies at a time: each front tyre with the fitted rear one, then each rear tyre
        // with the fitted front one, for every drivetrain.
        for (const std::uint64_t t : fit(22)) {
            torv::data::Parts p = parts;
            p[13] = d, p[22] = t;
            tried.push_back(p);
        }
        for (const std::uint64_t t : fit(23)) {
            torv::data::Parts p = parts;
            p[13] = d, p[23] = t;
            tried.push_back(p);
        }
        for (const torv::data::Parts& p : tried) {
            if (auto g = fake.make(p)) {
                for (const std::int32_t power : {low_power, high_power}) {
                    // The power of the fitted tuning parts is replaced, so each drivetrain and
                    // tyre variant counts twice, once at the lowest and once at the highest power.
                    g->rev_limit = power;
                    variants.push_back(*g);
                }
            }
        }
    }

    const int stock_final = record && record->size() >= 36 ? word(34) : 0;
    const int stock_level = record && record->size() >= 42 ? byte(41) : 0;
    const int range_low = word(38);
    // The high end is exclusive and at least one above the low end. A range of 3000 to 5000 gives
    // finals 3000 to 4999, and a reversed 3000 to 2400 leaves just 3000.
    const int range_high = std::max(range_low + 1, word(36));
    // The stock final widens the range when it lies outside: with 3000 to 4500 and a stock final
    // of 5000, the finals tried are 3000 and 5000.
    const int final_low = std::min(range_low, stock_final);
    const int final_high = std::max(range_high - 1, stock_final);

    // One list per gear, with reverse at 0. Only its smallest and largest entries count in the
    // end, so the variants form a single band and gaps between them are allowed.
    std::vector<std::vector<std::int64_t>> allowed(8);
    for (const torv::sim::GearGenerator& g : variants) {
        short at_stock[8] = {};
        fake.generate(g, stock_final, stock_level, at_stock);
        // Reverse is taken at the stock final and stock level even when the gears are adjustable,
        // so the player's slider does not move its band.
        allowed[0].push_back(at_stock[0]);
        if (!adjustable) {
            for (int k = 1; k <= n; ++k) allowed[static_cast<std::size_t>(k)].push_back(at_stock[k]);
            continue;
        }
        for (const int final_drive : {final_low, final_high}) {
            short r[8] = {};
            fake.generate(g, final_drive, settings.gear_slider, r);
            for (int k = 1; k <= n; ++k) {
                // A gear may move a third of the way towards each neighbour, while the outer ends
                // use 9/8 and 7/8. For ratios 3000, 2100, 1500, gear 1 gets 2700 to 3375, gear 2
                // 1900 to 2400 and gear 3 1312 to 1700, with fractions cut off.
                const std::int64_t upper = k == 1 ? r[1] * 9 / 8 : (r[k - 1] + 2 * r[k]) / 3;
                // The last gear has to take its own branch: with seven gears, r[k + 1] would
                // otherwise read past the array.
                const std::int64_t lower = k == n ? r[n] * 7 / 8 : (2 * r[k] + r[k + 1]) / 3;
                allowed[static_cast<std::size_t>(k)].push_back(upper);
                allowed[static_cast<std::size_t>(k)].push_back(lower);
            }
        }
    }
    // Goes from reverse upwards and stops at the first failure, so the order decides which gear is
    // named. Both ends of a band pass, and a gear with no entries fails.
    for (int k = 0; k <= n; ++k) {
        const auto& a = allowed[static_cast<std::size_t>(k)];
        const std::int32_t v = settings.gear_ratios[static_cast<std::size_t>(k)];
        if (a.empty() || v < *std::min_element(a.begin(), a.end()) || v > *std::max_element(a.begin(), a.end()))
            return message(k);
    }
    return "";
}

TEST(SetupProblem, GearVariantsAgreeWithThePlainRules) {
    ThirdCarDatabaseBuilder b;
    std::vector<SeededCar> cars;
    for (std::uint32_t seed = 1; seed <= 500; ++seed) cars.push_back(seeded_car(b, seed));
    const torv::data::CarDatabase db = b.build();
    const torv::game::GearFunctions fake = fake_gears();
    // One generator runs through all the cars, so an extra draw for one car changes the setups of
    // those after it.
    std::mt19937 rng(77);
    int passed = 0, failed = 0, unbuilt = 0, fixed = 0;
    for (const SeededCar& car : cars) {
        torv::data::Parts parts = car.parts;
        for (const std::size_t slot : {8, 11, 12, 13, 22, 23}) {
            const auto fit = torv::game::fittable_parts(db, car.label, static_cast<std::int32_t>(slot));
            // Slot 11 comes before 12 in the list for this reason: the turbo kit is only drawn
            // while the NA tune is still the car's own. Otherwise the setup would be refused
            // before its gears were judged.
            if (slot != 12 || parts[11] == car.parts[11]) parts[slot] = fit[rng() % fit.size()];
        }
        CarSettings settings = torv::sim::stock_settings(db, car.label, parts);
        const auto record = db.record(TableId::gear, parts[18]);
        const bool adjustable = ((*record)[36] | (*record)[37] << 8) != ((*record)[38] | (*record)[39] << 8);
        fixed += !adjustable;
        // About half of the adjustable cars move the slider, always inside its range; 12..30 gives
        // one of 19 levels. The plain check knows only gear messages, so every other setting has
        // to stay acceptable.
        if (adjustable && rng() % 2 == 0 && (*record)[43] > (*record)[42] + 1)
            settings.gear_slider = (*record)[42] + static_cast<std::int32_t>(rng() % ((*record)[43] - (*record)[42] + 1u));
        // Stays all zero when the fitted parts have no generator.
        short near[8] = {};
        if (const auto g = fake.make(parts)) fake.generate(*g, settings.final_drive, settings.gear_slider, near);
        else ++unbuilt;
        for (std::size_t k = 0; k < 8; ++k) {
            // Each ratio is left at stock, put within 300 of the generated one, set exactly to it,
            // or drawn from -10000 to 29999. This gives passes, near misses and clear failures;
            // ratios past the last gear are changed too and must be ignored.
            const int how = static_cast<int>(rng() % 4);
            if (how == 1) settings.gear_ratios[k] = near[k] + static_cast<std::int32_t>(rng() % 601) - 300;
            else if (how == 2) settings.gear_ratios[k] = near[k];
            else if (how == 3) settings.gear_ratios[k] = static_cast<std::int32_t>(rng() % 40000) - 10000;
        }
        const std::string ours = garage_setup_problem(db, car.label, parts, settings, fake);
        // The whole text is compared, so both checks must also agree on which gear fails first.
        ASSERT_EQ(ours, plain_gear_check(db, car.label, parts, settings, fake)) << car.label;
        (ours.empty() ? passed : failed) += 1;
    }
    // These floors keep the comparison meaningful: if a change to the draws made nearly every
    // setup pass, fail, build or stay adjustable, the agreement above would prove little.
    EXPECT_GT(passed, 50);
    EXPECT_GT(failed, 50);
    EXPECT_GT(unbuilt, 10);
    EXPECT_GT(fixed, 50);
}

} // namespace
