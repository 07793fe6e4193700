/*
 * Checks how a car received from another player is resolved against the local database: whether it
 * can be raced here, which spec and parameter image it gets, and which paint it shows. ResolveDb
 * supplies two complete cars, arcade variants and mod cars, and small helpers build the sent car
 * of each kind. The expected specs and images are mostly made by calling the ordinary building
 * functions directly, so the online path has to end in the same numbers. Digest tests need a
 * ProgramData, while the other availability tests pass null and so leave the digest out. The paint
 * tests depend on a registry that must be set before the first paint call.
 */
#include "engine/third_game_saves/online_car_resolution.h"

#include "engine/base/vxdt_table.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_race/arcade_car.h"
#include "engine/third_game_race/exact_adapters.h"
#include "engine/third_game_race/exact_setup.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/third_game_saves/setup_problem.h"
#include "tests/support/byte_writers.h"
#include "tests/support/carcolor_files.h"
#include "tests/support/sha256sum.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace torv::game;
using torv::data::TableId;
using torv::sim::CarSettings;
using torv::sim::CarSpec;
using torv::sim::exact::ProgramData;
using kelv::test::ThirdCarDatabaseBuilder;

// Two full cars, "car5" with the model "car5_model" and "car6" without one; the arcade cars
// "_fast" and "slow" of car5, "orphan" of a missing car; car5's arcade tyre rows of type 11;
// the installed mod car "modx" over car5, and car6 registered as a mod car too.
struct ResolveDb {
    ThirdCarDatabaseBuilder b;
    kelv::test::ThirdCar car5, car6;
    ResolveDb() {
        car5 = kelv::test::add_full_third_car(b, 5);
        car6 = kelv::test::add_full_third_car(b, 6);
        // The row stores the hash of the model name. car6 gets no such entry, which is why it
        // later answers NoModel.
        kelv::test::put64(*b.bytes_of(TableId::racing_modify, car5.parts[5]), 24, torv::db::id_hash("car5_model"));
        b.add_variant_record(TableId::arcade_car, "_fast", car5.label, car5.parts);
        // The race's equipment of an arcade car comes from the car variant of its label.
        b.add_variant_record(TableId::car_variant, "_fast", car5.label, car5.parts);
        b.add_variant_record(TableId::arcade_car, "slow", car5.label, car5.parts);
        b.add_variant_record(TableId::arcade_car, "orphan", "no_such_car", car5.parts);
        const std::uint64_t car_id = torv::db::id_hash(car5.label);
        const std::uint64_t compounds[3] = {}, forces[3] = {};
        // The first letter of the row name picks the table, 'f' for front and 'r' for rear. These
        // rows are what makes tyre type 11 acceptable for the arcade car "fast".
        for (const char* row : {"ft_car5_l", "rt_car5_l"})
            b.add(row[0] == 'f' ? TableId::front_tire : TableId::rear_tire, row,
                  kelv::test::third_tyre_record(torv::db::id_hash(row), car_id, 0, 0, compounds, forces));
        b.add_car("modx", "Mod X", car5.parts);
    }
    torv::data::CarDatabase build() const {
        torv::data::CarDatabase db = b.build();
        // The hash in the row can be turned back into text only if the name is registered, and the
        // model test and the paint key both work on the text.
        db.names().add("car5_model");
        torv::data::ModCar modx;
        modx.label = "modx";
        modx.donor = car5.label;
        db.add_mod_car(modx);
        // Registering car6 as a mod car rules it out as a donor for packages, while it remains an
        // ordinary row that can be looked up.
        torv::data::ModCar mod6;
        mod6.label = "car6";
        db.add_mod_car(mod6);
        return db;
    }
};

// The error is taken by reference, so the text is current even if this argument is evaluated
// before the call that writes it. On failure an empty spec is returned, and the test goes on to
// report differences instead of reading an empty optional.
CarSpec must(std::optional<CarSpec> spec, const std::string& error) {
    EXPECT_TRUE(spec) << error;
    return spec.value_or(CarSpec{});
}

// The figures a race takes from a spec.
void expect_same_spec(const CarSpec& got, const CarSpec& want) {
    // Exact equality is intended, also for the floating-point figures: both sides should come from
    // the same arithmetic, and a tolerance would hide a different path.
    EXPECT_EQ(got.curve_speeds, want.curve_speeds);
    EXPECT_EQ(got.curve_torques, want.curve_torques);
    EXPECT_EQ(got.weight, want.weight);
    EXPECT_EQ(got.mass, want.mass);
    EXPECT_EQ(got.max_rpm, want.max_rpm);
    EXPECT_EQ(got.ratios, want.ratios);
    EXPECT_EQ(got.final_drive, want.final_drive);
    EXPECT_EQ(got.front_tire_radius, want.front_tire_radius);
    EXPECT_EQ(got.rear_tire_radius, want.rear_tire_radius);
}

OnlineCar db_car(const std::string& label, std::uint8_t paint = 0) {
    OnlineCar car;
    car.label = label;
    car.name = label;
    car.paint = paint;
    return car;
}

// The default label is the car the variant really belongs to. Tests overwrite it to imitate a
// sender whose disc assigns the variant to another car.
OnlineCar arcade_of(const std::string& arcade_label, const std::string& label = "car5") {
    OnlineCar car = db_car(label);
    car.kind = OnlineCarKind::Arcade;
    car.arcade_label = arcade_label;
    return car;
}

OnlineCar garage_of(const kelv::test::ThirdCar& car, const torv::data::CarDatabase& db) {
    OnlineCar g = db_car(car.label, 3);
    g.kind = OnlineCarKind::Garage;
    g.parts = car.parts;
    g.settings = torv::sim::stock_settings(db, car.label, car.parts);
    return g;
}

OnlineCar mod_car(const std::string& label, const std::string& donor) {
    OnlineCar m;
    m.kind = OnlineCarKind::ModCar;
    m.label = label;
    m.donor = donor;
    // The hash marks a car as coming from a mod, which matters for garage cars too. Here it has 64
    // characters, like a SHA-256 in hex.
    m.mod_hash = std::string(64, 'a');
    m.mod_size = 1000;
    return m;
}

TEST(CarHereText, EachValueHasItsWords) {
    const std::pair<CarHere, const char*> cases[] = {
        {CarHere::Here, ""},
        {CarHere::NeedsPackage, ""},
        {CarHere::NotOnDisc, "is not on this disc"},
        {CarHere::Different, "is different on this disc"},
        {CarHere::NoModel, "has no model on this disc"},
        {CarHere::IllegalSetup, "is not a legal setup"},
    };
    // The number of the enum value is printed on failure, since the two empty texts would
    // otherwise look alike.
    for (const auto& [here, text] : cases) EXPECT_EQ(car_here_text(here), text) << static_cast<int>(here);
}

TEST(OnlineDisc, KnownFullGamesShareOneKeyAndOthersShowTheirFiles) {
    torv::DiscInfo known;
    // The serial is shown in another form: "SLUS_204.06" becomes "SLUS-20406", with a hyphen for
    // the underscore and without the dot.
    known.serial = "SLUS_204.06";
    known.title = "Pistaro 3 (US)";
    known.known = true;
    known.files_digest = "d1g";
    torv::DiscInfo verified = known;
    // Clearing known shows that verified alone is enough for the shared key.
    verified.known = false;
    verified.verified = true;
    torv::DiscInfo modified = known;
    // known stays true in this copy, so the test shows that modified outranks it and the key falls
    // back to the files digest.
    modified.modified = true;
    torv::DiscInfo short_edition = known;
    short_edition.kind = torv::GameKind::Ombrel;
    torv::DiscInfo unknown = known;
    unknown.known = false;
    const struct {
        const torv::DiscInfo* info;
        torv::GameKind kind;
        const char* key;
        std::string sentence;
    } cases[] = {
        {&known, torv::GameKind::Full, "vx3", "a Pistaro 3 release"},
        {&verified, torv::GameKind::Full, "vx3", "a Pistaro 3 release"},
        {&modified, torv::GameKind::Full, "files:d1g", "a modified copy of Pistaro 3 (US) (SLUS-20406)"},
        {&short_edition, torv::GameKind::Full, "files:d1g",
         torv::game_name(torv::GameKind::Ombrel) + " (SLUS-20406)"},
        {&unknown, torv::GameKind::Full, "files:d1g", "an unrecognized disc (SLUS-20406)"},
        {nullptr, torv::GameKind::Full, "vx3", "a Pistaro 3 release"},
        {nullptr, torv::GameKind::Ombrel, "game:Pistaro Ombrel", "Pistaro Ombrel"},
    };
    // The two rows with a null info have no disc to describe, so key and sentence come from the
    // game kind alone.
    for (const auto& c : cases) {
        const auto [key, sentence] = online_disc(c.info, c.kind);
        EXPECT_EQ(key, c.key) << c.sentence;
        EXPECT_EQ(sentence, c.sentence);
    }
}

TEST(OnlineCarSpec, StockSettingsClearTheCustomOnesAndTakeTheStockPath) {
    ResolveDb r;
    const auto db = r.build();
    OnlineCar car = db_car("car5", 0);
    CarSettings changed = torv::sim::stock_settings(db, "car5", r.car5.parts);
    changed.at(0) += 1;
    // Custom settings are stored first so that the later stock call has something to clear.
    // Otherwise the check for an empty value would pass without any work done.
    set_online_car_settings(db, car, changed);
    ASSERT_TRUE(car.custom_settings);
    set_online_car_settings(db, car, torv::sim::stock_settings(db, "car5", r.car5.parts));
    EXPECT_FALSE(car.custom_settings);
    EXPECT_EQ(car.tires, -1);
    std::string error, stock_error;
    const CarSpec got = must(online_car_spec(db, car, &error, ""), error);
    expect_same_spec(got, must(torv::sim::build_car_spec(db, "car5", &stock_error), stock_error));
}

TEST(OnlineCarSpec, ChangedSettingsAndTyresBuildTheFittedSpec) {
    ResolveDb r;
    const auto db = r.build();
    OnlineCar car = db_car("car5", 0);
    CarSettings changed = torv::sim::stock_settings(db, "car5", r.car5.parts);
    changed.at(0) += 1;
    // Written straight into the field, so this test covers building the spec and does not depend
    // on set_online_car_settings.
    car.custom_settings = changed;
    std::string error, want_error;
    expect_same_spec(must(online_car_spec(db, car, &error, ""), error),
                     must(torv::sim::build_car_spec(db, "car5", r.car5.parts, changed, &want_error), want_error));
}

TEST(OnlineCarSpec, ArcadeCarsNamingAnotherCarNeedTheirDigest) {
    ResolveDb r;
    const auto db = r.build();
    OnlineCar car = arcade_of("fast");
    ASSERT_EQ(car.kind, OnlineCarKind::Arcade);
    ASSERT_EQ(car.label, "car5");
    std::string error;
    // Type 10 is what an arcade car runs on when no tyres are chosen, and tires is left at its
    // default in the sent car.
    const auto arcade = torv::race::arcade_car_on(db, "fast", 10, "", &error);
    ASSERT_TRUE(arcade) << error;
    expect_same_spec(must(online_car_spec(db, car, &error, ""), error), arcade->spec);

    // The sender's variant names car6: only a record with a digest is raced as this variant.
    car.label = "car6";
    error.clear();
    EXPECT_FALSE(online_car_spec(db, car, &error, ""));
    EXPECT_EQ(error, "arcade car fast is not a car6");
    // The presence of a digest lifts the name check. Its content plays no part here, because
    // online_car_spec is given no program data to compute one from.
    car.digest = std::array<std::uint8_t, 32>{};
    // Cleared because the failed call above left its message, and the check below wants to see
    // that a success writes none.
    error.clear();
    expect_same_spec(must(online_car_spec(db, car, &error, ""), error), arcade->spec);
    EXPECT_TRUE(error.empty());

    // A digest does not help when the variant itself is missing: there is nothing to build from.
    car.arcade_label = "gone";
    EXPECT_FALSE(online_car_spec(db, car, &error, ""));
    EXPECT_EQ(error, "not an arcade car: gone");
}

TEST(OnlineCarSpec, UnknownCarsHaveNoSpec) {
    ResolveDb r;
    const auto db = r.build();
    // Arcade is left out because it fails with a message of its own, "not an arcade car".
    for (OnlineCarKind kind : {OnlineCarKind::Database, OnlineCarKind::Garage, OnlineCarKind::ModCar}) {
        OnlineCar car;
        car.kind = kind;
        car.label = "nowhere";
        std::string error;
        EXPECT_FALSE(online_car_spec(db, car, &error, "")) << static_cast<int>(kind);
        EXPECT_EQ(error, "no car nowhere here");
        // The error pointer may be null, and the call still has to fail in the ordinary way.
        EXPECT_FALSE(online_car_spec(db, car, nullptr, ""));
    }
}

TEST(OnlineCarSpec, GarageTorqueFollowsTheConditionWithNonFiniteValuesAsZero) {
    ResolveDb r;
    const auto db = r.build();
    OnlineCar car = garage_of(r.car5, db);
    std::string error;
    const CarSpec plain = must(torv::sim::build_car_spec(db, "car5", car.parts, car.settings, &error), error);
    // With an empty curve the loop below would compare nothing and pass.
    ASSERT_FALSE(plain.curve_torques.empty());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float mileage, oil;
        // The values that should count after cleaning. Mileage and oil are treated separately:
        // infinite mileage with oil -50000 counts as 0 and -50000, so a bad value does not discard
        // the good one.
        float counted_mileage, counted_oil;
    } cases[] = {
        {0, 0, 0, 0},
        {inf, 0, 0, 0},
        {0, -inf, 0, 0},
        {nan, nan, 0, 0},
        {550000, -50000, 550000, -50000},
        {inf, -50000, 0, -50000},
        {550000, nan, 550000, 0},
    };
    for (const auto& c : cases) {
        car.condition = {c.mileage, c.oil};
        const CarSpec got = must(online_car_spec(db, car, &error, ""), error);
        const float factor = VxMode::engine_factor(c.counted_mileage, c.counted_oil);
        ASSERT_EQ(got.curve_torques.size(), plain.curve_torques.size());
        for (std::size_t i = 0; i < got.curve_torques.size(); ++i)
            EXPECT_EQ(got.curve_torques[i], plain.curve_torques[i] * factor) << c.mileage << " " << i;
        // Wear scales torque alone. The speeds at which the torque points lie stay as they were.
        EXPECT_EQ(got.curve_speeds, plain.curve_speeds);
    }
    // The worn case really scales.
    EXPECT_NE(VxMode::engine_factor(550000, -50000), VxMode::engine_factor(0, 0));
    // Each value has to matter by itself. If one had no effect, the mixed rows above could not
    // tell whether it was kept or replaced by zero.
    EXPECT_NE(VxMode::engine_factor(550000, 0), VxMode::engine_factor(0, 0));
    EXPECT_NE(VxMode::engine_factor(0, -50000), VxMode::engine_factor(0, 0));
}

TEST(OnlineCarHere, ModCarsNotInstalledComeAsPackagesOverADiscDonor) {
    ResolveDb r;
    const auto db = r.build();
    const struct {
        OnlineCar car;
        CarHere here;
        bool offered;
    } cases[] = {
        {mod_car("newmod", ""), CarHere::NeedsPackage, false},
        {mod_car("newmod", "car5"), CarHere::NeedsPackage, true},
        {mod_car("newmod", "nowhere"), CarHere::NotOnDisc, false},
        {mod_car("newmod", "car6"), CarHere::NotOnDisc, false}, // the donor is a mod car itself
        {mod_car("modx", "car5"), CarHere::Here, false},        // installed: not offered
    };
    for (const auto& c : cases) {
        // The model test accepts everything, so a missing model cannot hide the answer under test.
        EXPECT_EQ(online_car_here(db, nullptr, c.car, [](const std::string&) { return true; }, nullptr), c.here)
            << c.car.label << " over " << c.car.donor;
        // Needing a package and being offered one are separate answers: "newmod" without a donor
        // needs a package but gets no offer, and with donor car5 it gets both.
        EXPECT_EQ(mod_download_offered(db, c.car), c.offered) << c.car.label << " over " << c.car.donor;
    }
    // A garage car with a mod hash is a mod car too.
    OnlineCar garage = garage_of(r.car5, db);
    garage.label = "newmod";
    garage.mod_hash = std::string(64, 'b');
    garage.donor = "car5";
    // The empty model test shows the order: NeedsPackage is decided before models are looked at,
    // or the answer would be NoModel.
    EXPECT_EQ(online_car_here(db, nullptr, garage, {}, nullptr), CarHere::NeedsPackage);
    EXPECT_TRUE(mod_download_offered(db, garage));
    // Without the hash this is just a car the database lacks. The donor, still "car5", is not
    // enough to make it a mod car.
    garage.mod_hash.clear();
    EXPECT_EQ(online_car_here(db, nullptr, garage, {}, nullptr), CarHere::NotOnDisc);
    EXPECT_FALSE(mod_download_offered(db, garage));
}

TEST(OnlineCarHere, EachAnswerInItsOrder) {
    ResolveDb r;
    const auto db = r.build();
    const auto models = [](const std::string& model) { return model == "car5_model"; };
    OnlineCar here = db_car("car5", 0);
    OnlineCar no_model = db_car("car6", 0);
    OnlineCar unknown = db_car("nowhere", 0);
    OnlineCar arcade_changed = arcade_of("fast");
    arcade_changed.label = "car6";
    OnlineCar arcade_gone = arcade_changed;
    // The label still says car6, so this car is both mismatched and missing. Missing wins, giving
    // NotOnDisc and not Different.
    arcade_gone.arcade_label = "gone";
    OnlineCar bad_setup = garage_of(r.car5, db);
    // The car and its model exist here, so the setup is the one thing left to fail.
    bad_setup.parts[6] = r.car6.parts[6]; // another car's engine
    const struct {
        const char* name;
        OnlineCar car;
        CarHere here;
    } cases[] = {
        {"here", here, CarHere::Here},
        {"no model", no_model, CarHere::NoModel},
        {"unknown", unknown, CarHere::NotOnDisc},
        {"arcade of another car", arcade_changed, CarHere::Different},
        {"arcade car missing", arcade_gone, CarHere::NotOnDisc},
        {"illegal", bad_setup, CarHere::IllegalSetup},
        {"arcade", arcade_of("fast"), CarHere::Here},
        {"garage", garage_of(r.car5, db), CarHere::Here},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(online_car_here(db, nullptr, c.car, models, &problem), c.here) << c.name;
        // The problem text is filled for IllegalSetup and stays empty for the other answers, so a
        // caller can show it without checking the answer first.
        EXPECT_EQ(problem.empty(), c.here != CarHere::IllegalSetup) << c.name << ": " << problem;
    }
    EXPECT_EQ(online_car_here(db, nullptr, here, {}, nullptr), CarHere::NoModel) << "no model test given";
}

TEST(LobbySetupProblem, TyresAndSettingsTheCarCannotHave) {
    ResolveDb r;
    const auto db = r.build();
    OnlineCar arcade = arcade_of("fast");
    arcade.tires = 11;
    EXPECT_EQ(lobby_setup_problem(db, arcade), "");
    arcade.tires = 3;
    EXPECT_EQ(lobby_setup_problem(db, arcade), "tires the car does not have");
    // -1 means that no tyres were chosen, so there is nothing to refuse.
    arcade.tires = -1;
    EXPECT_EQ(lobby_setup_problem(db, arcade), "");

    OnlineCar plain = db_car("car5", 0);
    EXPECT_EQ(lobby_setup_problem(db, plain), "");
    plain.tires = 4; // no racing tyres are offered for car5
    EXPECT_EQ(lobby_setup_problem(db, plain), "a part VX Mode does not fit on this car (tires)");
    // Type 0 is the stock tyre, which needs no extra part to be offered for the car.
    plain.tires = 0;
    EXPECT_EQ(lobby_setup_problem(db, plain), "");
    CarSettings wild = torv::sim::stock_settings(db, "car5", r.car5.parts);
    for (std::size_t i = 0; i < CarSettings::kCount; ++i) wild.at(i) = 1000000;
    plain.custom_settings = wild;
    EXPECT_NE(lobby_setup_problem(db, plain), "");
    // Comparing the texts shows that a database car with custom settings is judged by the same
    // rule as a garage car with those parts.
    EXPECT_EQ(lobby_setup_problem(db, plain),
              garage_setup_problem(db, "car5", r.car5.parts, wild));

    OnlineCar garage = garage_of(r.car5, db);
    EXPECT_EQ(lobby_setup_problem(db, garage), "");
    // A garage car carries its settings in this field, while a database car uses the optional
    // custom_settings.
    garage.settings = wild;
    EXPECT_EQ(lobby_setup_problem(db, garage), garage_setup_problem(db, "car5", r.car5.parts, wild));
    OnlineCar unknown = db_car("nowhere", 0);
    unknown.tires = 4;
    // An unknown car gives no setup problem even with tyres chosen. Its absence is reported by
    // online_car_here as NotOnDisc.
    EXPECT_EQ(lobby_setup_problem(db, unknown), "");
}

ProgramData program() { return ProgramData::synthetic(torv::sim::Program::ntsc_u); }

TEST(OnlineCarParams, AResolvedCarRacesAsTheDiscCarDoes) {
    ResolveDb r;
    const auto db = r.build();
    const ProgramData pd = program();
    // The expected images are built from this derived program data, whereas online_car_params
    // receives the plain one, so equality requires it to make the same derivation itself.
    const auto online = torv::race::online_program_data(std::make_shared<const ProgramData>(pd));
    ASSERT_TRUE(online);
    torv::sim::exact::ConvertInputs inputs{};
    // These inputs must match what online_car_params uses internally: the address, and condition
    // words for a default engine condition. Another value here could change the expected image
    // without any change in the car.
    inputs.image_address = 16;
    inputs.condition_words = torv::race::exact_condition_words(torv::sim::EngineCondition{}, 0.0F);
    const auto disc_image = torv::sim::exact::race_params(
        db, *online, torv::sim::exact::stock_equipment(db, "car5", r.car5.parts), 0, true, true, inputs);
    // Guards the comparison below: two images that were never filled in would also be equal.
    ASSERT_NE(disc_image, torv::sim::exact::ParamImage{}) << "the disc car's parameters were built";

    const OnlineCar car = online_car_from_db(db, "car5", 0);
    const auto image = online_car_params(db, pd, car);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, disc_image);
    std::string error, want;
    expect_same_spec(must(online_car_spec(db, car, &error, ""), error),
                     must(torv::sim::build_car_spec(db, "car5", &want), want));

    // A garage car races as the built car of its parts and settings.
    const OnlineCar garage = garage_of(r.car5, db);
    const auto built_image = torv::sim::exact::race_params(
        db, *online, torv::sim::exact::make_equipment(db, "car5", garage.parts, garage.settings), 0, true, true, inputs);
    // The result is an optional compared with a plain image. An empty one equals no image, so a
    // failed build fails here as well.
    EXPECT_EQ(online_car_params(db, pd, garage), built_image);
}

TEST(OnlineCarParams, TheDigestIsTheImagesSha256) {
    ResolveDb r;
    const auto db = r.build();
    const ProgramData pd = program();
    const OnlineCar car = db_car("car5", 0);
    const auto image = online_car_params(db, pd, car);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), 3760u);
    const kelv::test::TempDir dir;
    // The image is written byte for byte, so that a separate SHA-256 calculation over the file can
    // confirm the digest.
    kelv::test::write_file(dir / "image.bin", std::string(image->begin(), image->end()));
    const auto digest = online_car_digest(db, pd, car);
    ASSERT_TRUE(digest);
    std::string hex;
    // High half first, then low half, in lower case: byte 0xA7 gives "a" and then "7". The comma
    // keeps both appends inside the loop body.
    for (std::uint8_t byte : *digest) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
    EXPECT_EQ(hex, kelv::test::sha256sum_of(dir / "image.bin"));
}

TEST(OnlineCarParams, DigestsDecideWhetherACarIsDifferentHere) {
    ResolveDb r;
    const auto db = r.build();
    const ProgramData pd = program();
    const auto models = [](const std::string&) { return true; };
    OnlineCar car = db_car("car5", 0);
    // The digest is computed from the same database and program, which stands for a sender whose
    // data agrees with ours.
    car.digest = online_car_digest(db, pd, car);
    ASSERT_TRUE(car.digest);
    EXPECT_EQ(online_car_here(db, &pd, car, models, nullptr), CarHere::Here);
    (*car.digest)[0] ^= 1;
    // One flipped bit in the first byte is enough, as the digests have to match completely.
    EXPECT_EQ(online_car_here(db, &pd, car, models, nullptr), CarHere::Different);
    EXPECT_EQ(online_car_here(db, nullptr, car, models, nullptr), CarHere::Here) << "no program, no digest test";

    // Another engine changes a garage car's parameters; the digest test comes before the setup's.
    OnlineCar garage = garage_of(r.car5, db);
    garage.digest = online_car_digest(db, pd, garage);
    ASSERT_TRUE(garage.digest);
    EXPECT_EQ(online_car_here(db, &pd, garage, models, nullptr), CarHere::Here);
    // The digest still belongs to the old parts. Without a digest the same engine swap gives
    // IllegalSetup, so Different shows which test runs first.
    garage.parts[6] = r.car6.parts[6];
    EXPECT_EQ(online_car_here(db, &pd, garage, models, nullptr), CarHere::Different);

    EXPECT_FALSE(online_car_params(db, pd, db_car("nowhere", 0)));
    OnlineCar gone = arcade_of("fast");
    gone.arcade_label = "gone";
    EXPECT_FALSE(online_car_params(db, pd, gone));
    // No parameters means no digest either, so a car that cannot be built never gets one to
    // compare.
    EXPECT_FALSE(online_car_digest(db, pd, gone));
    EXPECT_TRUE(online_car_params(db, pd, arcade_of("fast")));
}

TEST(OnlinePaint, BaseCarsAndPaintKeys) {
    ResolveDb r;
    const auto db = r.build();
    OnlineCar arcade = arcade_of("fast");
    arcade.label = "car6";
    EXPECT_EQ(online_car_base(db, arcade), "car5") << "the variant's car, not the sent label";
    arcade.arcade_label = "gone";
    // When the variant is missing, the sent label is the fallback, provided the database has that
    // car.
    EXPECT_EQ(online_car_base(db, arcade), "car6");
    EXPECT_EQ(online_car_base(db, db_car("car6", 0)), "car6");
    EXPECT_EQ(online_car_base(db, db_car("nowhere", 0)), "");
    EXPECT_EQ(online_paint_key(db, db_car("car5", 0)), "car5_model");
    EXPECT_EQ(online_paint_key(db, db_car("nowhere", 0)), "");
    // A mod car's key is made from its label and not from a model name, so paints for it stay
    // apart from those of its donor car5.
    EXPECT_EQ(online_paint_key(db, db_car("modx", 0)), "mod:modx");
}

// car5's model with four disc paints and the custom colour #112233 over paint 2 (index 4).
std::shared_ptr<const torv::race::CustomPaints> car5_paints() {
    auto registry = std::make_shared<torv::race::CustomPaints>();
    // The colour file lists cars by the hash of the model name, so the key must come from the same
    // name the fixture put in car5's row.
    const std::string key = std::to_string(torv::db::id_hash("car5_model"));
    EXPECT_TRUE(registry->colors.parse(kelv::test::write_carcolor(
        R"({"base": 100, "cars": [[)" + key + R"(, 4, 0]], "words": [[100, [1, 2, 3, 4]]], "table": 120,
            "colors": [[1, 255], [2, 65280], [3, 16711680], [4, 16777215]]})")));
    // The disc paints take indices 0 to 3, so this one becomes index 4. Its paint = 2 names the
    // disc paint to send along with the colour.
    auto paint = torv::race::parse_custom_paint("[livery]\nmodel = car5_model\ncolor = #112233\npaint = 2\n", nullptr);
    EXPECT_TRUE(paint && registry->add(*paint, nullptr, nullptr));
    return registry;
}

TEST(OnlinePaint, CustomPaintsTravelAsTheirDiscPaintAndColour) {
    ResolveDb r;
    const auto db = r.build();
    torv::race::set_custom_paints(car5_paints());
    OnlineCar car = db_car("car5", 0);
    // A leftover colour, set so that the next call has to clear it when a plain disc paint is
    // chosen.
    car.custom_color = 0x123456;
    set_online_car_paint(db, car, 1);
    EXPECT_EQ(car.paint, 1);
    EXPECT_FALSE(car.custom_color);
    set_online_car_paint(db, car, 4);
    EXPECT_EQ(car.paint, 2);
    // The sent colour has red in the lowest byte: #112233 is 0x11 + (0x22 << 8) + (0x33 << 16),
    // which is 0x332211.
    EXPECT_EQ(car.custom_color, 0x332211u);
    set_online_car_paint(db, car, 300);
    // Indices outside a byte are clamped, not wrapped: 300 becomes 255, where wrapping would give
    // 44, and -7 becomes 0.
    EXPECT_EQ(car.paint, 255);
    EXPECT_FALSE(car.custom_color);
    set_online_car_paint(db, car, -7);
    EXPECT_EQ(car.paint, 0);

    // A garage car keeps the index as it is.
    OnlineCar garage = garage_of(r.car5, db);
    set_online_car_paint(db, garage, 4);
    EXPECT_EQ(garage.paint, 4);
    EXPECT_FALSE(garage.custom_color);

    // Here the sender's colour is found again as index 4; a new one is added after it.
    OnlineCar sent = db_car("car5", 2);
    EXPECT_EQ(online_car_local_paint(db, sent, "ann"), 2);
    sent.custom_color = 0x332211;
    EXPECT_EQ(online_car_local_paint(db, sent, "ann"), 4);
    sent.custom_color = 0x010203;
    // Indices 0 to 3 are disc paints and 4 is the registered custom one, so an unseen colour is
    // added as 5.
    EXPECT_EQ(online_car_local_paint(db, sent, "bob"), 5);
    // A livery nobody here has falls back to the colour rules.
    sent.livery_hash = std::string(64, 'c');
    // Still 5 and not 6: the colour added a moment ago is found again instead of being added
    // twice.
    EXPECT_EQ(online_car_local_paint(db, sent, "bob"), 5);
    // A car without a paint key keeps its paint.
    OnlineCar unknown = db_car("nowhere", 7);
    unknown.custom_color = 0x010203;
    EXPECT_EQ(online_car_local_paint(db, unknown, "bob"), 7);
}

} // namespace
