/*
 * Builds a small synthetic car database, turns cars as a player would send them into CarFacts, and
 * compares the result with the rows and bytes the fixture wrote. FactsDb edits table rows while
 * the builder still holds them, and its build() then patches the car records and registers the mod
 * car. Each test makes its own fixture and database, changes an OnlineCar step by step and asks
 * for the facts again. Expected power and weight come from a spec built separately from the same
 * database.
 */
#include "engine/third_game_saves/online_car_facts.h"

#include "engine/base/vxdt_table.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_cars/car_power.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_saves/online_car_resolution.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv::game;
using torv::data::TableId;
using kelv::test::ThirdCarDatabaseBuilder;

// The two types differ from each other and from 0 and -1, so swapped axles or a stock or missing
// answer cannot pass for a row's type.
constexpr std::uint8_t kFrontType = 2, kRearType = 3;

// "car5" with category byte 7, a turbo kit whose byte 17 is set, front tyres of type 2 and
// rear tyres of type 3; "car6" with category 0 and a kit whose byte 17 is 0; the arcade car
// "fast" of car5 on car6's drivetrain, "_under" of car5; the mod cars "modx" (installed over
// car5's parts, class tag "CLASS_B") and "newmod" (not installed).
struct FactsDb {
    ThirdCarDatabaseBuilder b;
    kelv::test::ThirdCar car5, car6;
    FactsDb() {
        car5 = kelv::test::add_full_third_car(b, 5);
        car6 = kelv::test::add_full_third_car(b, 6);
        (*b.bytes_of(TableId::turbine_kit, car5.parts[12]))[17] = 1;
        (*b.bytes_of(TableId::turbine_kit, car6.parts[12]))[17] = 0;
        (*b.bytes_of(TableId::front_tire, car5.parts[22]))[16] = kFrontType;
        (*b.bytes_of(TableId::rear_tire, car5.parts[23]))[16] = kRearType;
        (*b.bytes_of(TableId::drivetrain, car5.parts[13]))[20] = 0; // FR
        (*b.bytes_of(TableId::drivetrain, car6.parts[13]))[20] = 2; // 4WD
        // Slots left at zero keep the base car's part. With just slot 13 filled, "fast" gets
        // car6's drivetrain but still car5's turbo kit, which the arcade test relies on.
        torv::data::Parts overlay{};
        overlay[13] = car6.parts[13];
        b.add_variant_record(TableId::arcade_car, "fast", car5.label, overlay);
        b.add_variant_record(TableId::arcade_car, "_under", car5.label, overlay);
        b.add_car("modx", "Mod X", car5.parts);
    }
    torv::data::CarDatabase build() const {
        torv::data::CarDatabase db = b.build();
        // The car records' category byte.
        for (const auto& car : db.cars()) {
            // cars() gives read-only access, so the cast is what lets the category byte be written
            // into the records of this local database before it is returned.
            auto& record = const_cast<std::vector<std::uint8_t>&>(car.record);
            // Index 241 needs at least 242 bytes. A shorter record is grown first, and the added
            // bytes are zero.
            if (record.size() < 242) record.resize(264);
            record[241] = car.label == "car5" ? 7 : 0;
        }
        torv::data::ModCar modx;
        // The label ties this entry to the "modx" car the constructor added. Without that row the
        // car would have no parts to take facts from.
        modx.label = "modx";
        modx.donor = car5.label;
        modx.arcade_class = "CLASS_B";
        db.add_mod_car(modx);
        return db;
    }
};

OnlineCar db_car(const std::string& label) {
    OnlineCar car;
    car.label = label;
    return car;
}

OnlineCar garage_of(const torv::data::CarDatabase& db, const kelv::test::ThirdCar& car) {
    OnlineCar g = db_car(car.label);
    g.kind = OnlineCarKind::Garage;
    g.parts = car.parts;
    // Stock settings for these very parts, so custom_settings stays false until a test changes a
    // value.
    g.settings = torv::sim::stock_settings(db, car.label, car.parts);
    return g;
}

TEST(OnlineCarFacts, ADiscCarsFactsComeFromItsRowsAndSpec) {
    FactsDb f;
    const auto db = f.build();
    const CarFacts facts = online_car_facts(db, nullptr, db_car("car5"));
    EXPECT_TRUE(facts.known);
    EXPECT_EQ(facts.category, 7u);
    // The drive code is not the row's byte: byte 0 in car5's drivetrain gives 2, and byte 2 in
    // car6's gives 3.
    EXPECT_EQ(facts.drive, 2) << "FR";
    EXPECT_TRUE(facts.turbo);
    EXPECT_EQ(facts.front_tire, 0) << "a database car's own tyres are stock tyres";
    EXPECT_EQ(facts.rear_tire, -1);
    EXPECT_FALSE(facts.tuned);
    EXPECT_FALSE(facts.custom_settings);
    EXPECT_FALSE(facts.mod);
    EXPECT_EQ(facts.arcade_class, 0);
    EXPECT_EQ(facts.setup_problem, "");

    std::string error;
    const auto spec = torv::sim::build_car_spec(db, "car5", &error);
    ASSERT_TRUE(spec) << error;
    ASSERT_TRUE(facts.has_spec);
    const float power = spec_power_peak(*spec, 1.0F).power;
    // Keeps the division below meaningful. A zero peak would make the ratio infinite or NaN.
    ASSERT_GT(power, 1.0F);
    EXPECT_EQ(facts.power, power);
    // The spec's mass counts a 120 kg driver; the ratio is of the car alone.
    EXPECT_FLOAT_EQ(facts.weight_ratio, static_cast<float>(spec->weight) / power);
    const float r = facts.weight_ratio;
    // Lower bounds are inclusive: a ratio of 2.9 is class 4, 3.0 is class 3, 5.0 is class 2 and
    // 6.3 is class 1. Class 0 is left for cars without a spec.
    EXPECT_EQ(facts.weight_class, r < 3.0F ? 4 : r < 5.0F ? 3 : r < 6.3F ? 2 : 1);

    const CarFacts other = online_car_facts(db, nullptr, db_car("car6"));
    EXPECT_EQ(other.category, 0u);
    EXPECT_EQ(other.drive, 3) << "4WD";
    EXPECT_FALSE(other.turbo);
}

TEST(OnlineCarFacts, CarsThisDatabaseLacksAreKnownOnlyAsModCarsOrNot) {
    FactsDb f;
    const auto db = f.build();
    const struct {
        const char* name;
        OnlineCar car;
        bool mod;
        std::int32_t front_tire;
    } cases[] = {
        {"unknown", db_car("nowhere"), false, -1},
        {"mod car", [] {
             OnlineCar m = db_car("newmod");
             m.kind = OnlineCarKind::ModCar;
             return m;
         }(), true, -1},
        {"garage mod car", [] {
             OnlineCar g = db_car("newmod");
             g.kind = OnlineCarKind::Garage;
             g.mod_hash = std::string(64, 'e');
             return g;
         }(), true, -1},
        {"chosen tyres", [] {
             OnlineCar c = db_car("nowhere");
             // A tyre choice is not reported for a car the database lacks, so -1 is expected and
             // not 4.
             c.tires = 4;
             return c;
         }(), false, -1},
    };
    for (const auto& c : cases) {
        const CarFacts facts = online_car_facts(db, nullptr, c.car);
        EXPECT_FALSE(facts.known) << c.name;
        EXPECT_FALSE(facts.has_spec) << c.name;
        EXPECT_EQ(facts.mod, c.mod) << c.name;
        EXPECT_EQ(facts.front_tire, c.front_tire) << c.name;
        EXPECT_EQ(facts.power, 0.0F) << c.name;
        EXPECT_EQ(facts.weight_class, 0) << c.name;
    }
}

TEST(OnlineCarFacts, InstalledModCarsTakeTheirClassTag) {
    FactsDb f;
    const auto db = f.build();
    OnlineCar car = db_car("modx");
    car.kind = OnlineCarKind::ModCar;
    const CarFacts facts = online_car_facts(db, nullptr, car);
    EXPECT_TRUE(facts.known);
    EXPECT_TRUE(facts.mod);
    EXPECT_EQ(facts.arcade_class, 2);
    // Sent as a database car it is still a mod car here, but without its tag's class.
    const CarFacts plain = online_car_facts(db, nullptr, db_car("modx"));
    // Being a mod car follows from the database's registration, while the class also needs the
    // sent kind to be ModCar.
    EXPECT_TRUE(plain.mod);
    EXPECT_EQ(plain.arcade_class, 0);
}

TEST(OnlineCarFacts, GarageCarsBringTheirTyresTuningAndSettings) {
    FactsDb f;
    const auto db = f.build();
    OnlineCar car = garage_of(db, f.car5);
    CarFacts facts = online_car_facts(db, nullptr, car);
    EXPECT_EQ(facts.front_tire, kFrontType);
    EXPECT_EQ(facts.rear_tire, kRearType);
    // The expected value is asked of VxMode::tuned, so the test holds whichever way it judges the
    // synthetic parts.
    EXPECT_EQ(facts.tuned, VxMode::tuned(db, "car5", f.car5.parts));
    EXPECT_FALSE(facts.custom_settings);
    EXPECT_FALSE(facts.mod);

    // Other tyres alone never count as tuning.
    const bool stock_tuned = facts.tuned;
    car.parts[22] = f.car6.parts[22];
    car.parts[23] = f.car6.parts[23];
    facts = online_car_facts(db, nullptr, car);
    EXPECT_EQ(facts.tuned, stock_tuned);
    EXPECT_EQ(facts.front_tire, 0);
    EXPECT_EQ(facts.rear_tire, 0);
    // Another engine does, and gives the drive and turbo of the fitted parts.
    car = garage_of(db, f.car5);
    car.parts[6] = f.car6.parts[6];
    car.parts[12] = f.car6.parts[12];
    car.parts[13] = f.car6.parts[13];
    facts = online_car_facts(db, nullptr, car);
    EXPECT_TRUE(facts.tuned);
    EXPECT_FALSE(facts.turbo);
    EXPECT_EQ(facts.drive, 3);
    EXPECT_NE(facts.setup_problem, "") << "car6's parts do not fit car5";

    car = garage_of(db, f.car5);
    car.settings.at(0) += 1;
    EXPECT_TRUE(online_car_facts(db, nullptr, car).custom_settings);
    // A chosen tyre type wins over the fitted row: 5 is reported although the row in slot 22 says
    // 2.
    car.tires = 5;
    EXPECT_EQ(online_car_facts(db, nullptr, car).front_tire, 5);
    // A missing tyre row gives no type.
    car = garage_of(db, f.car5);
    car.parts[22] = car.parts[23] = 12345;
    facts = online_car_facts(db, nullptr, car);
    EXPECT_EQ(facts.front_tire, -1);
    EXPECT_EQ(facts.rear_tire, -1);
}

TEST(OnlineCarFacts, DatabaseCarsWithChangedSettingsSayso) {
    FactsDb f;
    const auto db = f.build();
    OnlineCar car = db_car("car5");
    auto settings = torv::sim::stock_settings(db, "car5", f.car5.parts);
    // Sending custom settings is not enough to count as custom. The values are compared with
    // stock, so an equal set gives false and a change of one step gives true.
    car.custom_settings = settings;
    EXPECT_FALSE(online_car_facts(db, nullptr, car).custom_settings) << "stock values sent as custom";
    settings.at(3) -= 1;
    car.custom_settings = settings;
    EXPECT_TRUE(online_car_facts(db, nullptr, car).custom_settings);
}

TEST(OnlineCarFacts, ArcadeCarsTakeTheirClassListAndTheirVariantsParts) {
    FactsDb f;
    const auto db = f.build();
    VxData data;
    // This list does not hold "fast" and must be passed over. The car stands in both CLASS_A and
    // CLASS_DIRT, and CLASS_A's 3 is the answer.
    data.arcade_cars["CLASS_S"].push_back({"other"});
    data.arcade_cars["CLASS_A"].push_back({"fast"});
    data.arcade_cars["CLASS_DIRT"].push_back({"fast"});
    OnlineCar car = db_car("car5");
    car.kind = OnlineCarKind::Arcade;
    car.arcade_label = "fast";
    CarFacts facts = online_car_facts(db, &data, car);
    EXPECT_TRUE(facts.known);
    EXPECT_EQ(facts.arcade_class, 3) << "the first list in class order";
    EXPECT_EQ(facts.drive, 3) << "the variant's drivetrain";
    EXPECT_TRUE(facts.turbo);
    EXPECT_EQ(facts.front_tire, 10);
    EXPECT_EQ(facts.rear_tire, -1);
    EXPECT_FALSE(facts.custom_settings);
    EXPECT_EQ(online_car_facts(db, nullptr, car).arcade_class, 0) << "no career data, no class list";

    car.tires = 11;
    // The choice is still reported when the setup is refused: this fixture has no arcade tyre rows
    // for car5, so 11 shows up both as front_tire and as a setup problem.
    EXPECT_EQ(online_car_facts(db, &data, car).front_tire, 11);
    EXPECT_EQ(online_car_facts(db, &data, car).setup_problem, "tires the car does not have");

    // "_under" is found as the variant of "under", but only exact labels lay their parts over.
    car.arcade_label = "under";
    car.tires = -1;
    facts = online_car_facts(db, &data, car);
    EXPECT_TRUE(facts.known);
    // The result is car5's own drive, although the "_under" record carries car6's drivetrain,
    // which would give 3.
    EXPECT_EQ(facts.drive, 2);
}

} // namespace
