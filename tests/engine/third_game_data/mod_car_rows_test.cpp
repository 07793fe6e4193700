// Mod cars of the third game become database rows: donor cars copied and fitted, exported
// cars from their records files, the arcade settings and class, and the loaders of the mod
// folders.

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "engine/base/sha256.h"
#include "engine/base/vxdt_table.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_content.h"
#include "engine/third_game_exact/car_params.h"
#include "tests/support/ee_plain.h"
#include "tests/support/glb_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>

namespace {

using kelv::test::put16;
using kelv::test::put64;
using kelv::test::ThirdCarDatabaseBuilder;
using torv::data::CarDatabase;
using torv::data::ModCarDef;
using torv::data::TableId;
namespace slot = torv::data::slot;

// Records name each other by this hash of a label, so a test can work out the id of a record it
// expects, such as id("mini_engine"), without searching a table.
std::uint64_t id(const std::string& label) { return torv::db::id_hash(label); }

// A database ready to take mod cars, with the donor's ids. `car.parts[k]` is the donor's record id
// in slot k, which lets a test read the donor's bytes beside the new car's.
struct Donor {
    CarDatabase db;
    kelv::test::ThirdCar car;
};

using Edit = std::function<void(ThirdCarDatabaseBuilder&, const kelv::test::ThirdCar&)>;

// The donor car5, and a disc car of the maker "Acme Cars" (maker 42), loaded from the disc's
// files; `in_memory` keeps records at their own lengths instead.
Donor donor(const Edit& edit = {}, bool in_memory = false) {
    ThirdCarDatabaseBuilder b;
    Donor d;
    d.car = kelv::test::add_donor_third_car(b, 5);
    kelv::test::ThirdCarRecord acme;
    acme.label = "acme_one";
    acme.maker = 42;
    acme.extra_text = "Acme Cars";
    b.add_car_record(acme);
    // The edit runs after both cars are in the builder and before anything is built, so it can
    // change, shorten or remove records that the database will then see.
    if (edit) edit(b, d.car);
    if (in_memory) {
        d.db = b.build();
        // build() gives the raw contents, so the decode is called here. The other branch goes
        // through load(), as for disc files.
        d.db.decode();
    } else {
        EXPECT_TRUE(d.db.load(kelv::test::third_files_reader(b.files()), std::string("_us"))) << d.db.error();
    }
    return d;
}

// A parse failure is recorded as a test failure but does not stop the test, which goes on with an
// empty definition. Texts that are meant to be refused by the parser therefore do not belong here.
ModCarDef def_of(const std::string& text) {
    std::string error;
    auto def = torv::data::parse_mod_car(text, &error);
    EXPECT_TRUE(def.has_value()) << error;
    return def.value_or(ModCarDef());
}

// `more` lands directly after the [car] keys. Text such as "year = 2005" still belongs to [car],
// while text that starts with "[body]" opens a new section.
std::string basic(const std::string& label = "mini", const std::string& more = "") {
    return "[car]\nlabel = " + label + "\nname = Mini\ndonor = car5\n" + more;
}

// The new car's record of a slot, after decode.
std::vector<std::uint8_t> own(const CarDatabase& db, const std::string& label, std::size_t k) {
    // `k` is a slot number, not a table number: it picks the table in kCarPartTables and the id in
    // the car's parts. An unknown label or a missing record gives an empty vector. The bytes are
    // copied, so they can still be compared after later cars are added.
    const torv::data::Car* car = db.car(label);
    if (!car) return {};
    const auto r = db.record(torv::data::kCarPartTables[k], car->parts[k]);
    return r ? std::vector<std::uint8_t>(r->begin(), r->end()) : std::vector<std::uint8_t>();
}

// Reads a record by table and id, whether it came from the disc or was put there by a mod car. It
// does not go through the car list, so it finds a new record even before decode has run.
std::vector<std::uint8_t> disc(const CarDatabase& db, TableId table, std::uint64_t rid) {
    const auto r = db.record(table, rid);
    return r ? std::vector<std::uint8_t>(r->begin(), r->end()) : std::vector<std::uint8_t>();
}

std::uint16_t u16(const std::vector<std::uint8_t>& r, std::size_t at) { return torv::ByteView(r).u16(at); }
std::int16_t s16(const std::vector<std::uint8_t>& r, std::size_t at) { return torv::ByteView(r).i16(at); }

// Returns an empty string on success and the refusal text otherwise, so one EXPECT_EQ checks both
// outcome and message. Decode runs only after a success, which makes the new car visible to
// db.car().
std::string added(CarDatabase& db, const std::string& text) {
    std::string error;
    const bool ok = torv::data::add_mod_car(db, def_of(text), &error);
    if (ok) db.decode();
    return ok ? std::string() : error;
}

// Counted before and after an add. An equal count shows that a refused car left no records behind,
// or that a replaced car did not leave its old ones.
std::size_t total_records(const CarDatabase& db) {
    std::size_t n = 0;
    for (std::uint32_t t = 0; t < torv::data::kTableCount; ++t) n += db.records(TableId(t)).size();
    return n;
}

TEST(ModCarRows, DonorCarBecomesACarThatRaces) {
    Donor d = donor();
    ASSERT_EQ(added(d.db, basic()), "");
    const torv::data::Car* car = d.db.car("mini");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name, "Mini");
    EXPECT_EQ(car->year, 1999);
    EXPECT_EQ(car->price, 20000u);
    EXPECT_EQ(car->maker, 7);
    EXPECT_EQ(car->extra_text, "Donor Motors");
    // Copied parts are named after the new car's label plus a suffix, so ids of new records can be
    // computed from the label alone.
    EXPECT_EQ(d.db.names().name(car->parts[6]), "mini_engine");
    EXPECT_EQ(d.db.names().name(car->parts[0]), "mini_brake");
    // The steering table is never copied: the slot keeps the donor's record.
    EXPECT_EQ(car->parts[2], d.car.parts[2]);
    // Bytes 8 to 15 of these part records hold the id of the car that owns them. A copy must carry
    // the new car's id there and not the donor's.
    for (std::size_t k : {3, 5, 6, 13, 18, 22, 23}) EXPECT_EQ(torv::ByteView(own(d.db, "mini", k)).u64(8), id("mini")) << k;
    const torv::data::ModCar* mod = d.db.mod_car("mini");
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->donor, "car5");
    EXPECT_FALSE(mod->exported);

    using torv::sim::exact::ProgramData;
    // From here the new car goes through the conversion used for racing: stock equipment, then a
    // parameter image, then the simulation's car. The program data is synthetic, so the entries
    // this path needs are poked in first.
    ProgramData pd = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    const char letters[8] = {'N', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    for (std::uint32_t i = 0; i < 8; ++i) pd.poke(ProgramData::Table::lsd_types, i, std::uint8_t(letters[i]));
    for (const auto& [at, value] : {std::pair{8u, 20}, {11u, 2}, {3u, 60}, {4u, 15}, {7u, 80}, {143u, 90}})
        pd.poke(ProgramData::Table::static_block, at, std::uint8_t(value));
    // Nine rising values, 10, 30, 50 and so on up to 170, which all fit in a byte.
    for (std::uint32_t i = 0; i < 9; ++i) pd.poke(ProgramData::Table::static_block, 160 + i, std::uint8_t(10 + 20 * i));
    torv::sim::exact::ConvertInputs in;
    in.image_address = 0x00612340u;
    const auto equipment = torv::sim::exact::stock_equipment(d.db, "mini", car->parts);
    const auto image = torv::sim::exact::race_params(d.db, pd, equipment, 0, true, true, in);
    std::vector<std::uint8_t> record(torv::sim::exact::kImageSize, 0);
    // The image starts 16 bytes into the record and the bytes before it stay zero. The copy fits
    // only while the image is at least 16 bytes shorter than kImageSize.
    std::memcpy(record.data() + 16, image.data(), image.size());
    auto exact = std::make_unique<torv::sim::exact::Car>();
    torv::sim::exact::load_image(*exact, record);
    // Only signs are checked. A torque, mass or top speed of zero would mean that a copied part
    // did not reach the conversion.
    EXPECT_GT(exact->p.e.torque.n, 0);
    EXPECT_TRUE(kelv::test::plain::positive(exact->p.mass));
    EXPECT_TRUE(kelv::test::plain::positive(exact->p.top_speed));
}

TEST(ModCarRows, LabelsOfDiscCarsAreRefusedAndModCarsReplaced) {
    Donor d = donor();
    EXPECT_EQ(added(d.db, basic("car5")), "label 'car5' is already a disc car");
    ASSERT_EQ(added(d.db, basic()), "");
    const std::size_t after_first = total_records(d.db);
    // Adding the same label again replaces the earlier mod car. The year changes to 2005 while the
    // record count stays the same, so the first car's records are reused or removed.
    ASSERT_EQ(added(d.db, basic("mini", "year = 2005\n")), "");
    EXPECT_EQ(total_records(d.db), after_first);
    EXPECT_EQ(d.db.car("mini")->year, 2005);
    // db.car() returns one car even if the list held two with this label, so the list itself is
    // counted.
    std::size_t minis = 0;
    for (const torv::data::Car& c : d.db.cars()) minis += c.label == "mini";
    EXPECT_EQ(minis, 1u);
}

TEST(ModCarRows, DonorsMustBeDiscCars) {
    Donor d = donor();
    EXPECT_EQ(added(d.db, "[car]\nlabel = a\nname = A\ndonor = nothing\n"), "donor 'nothing' is not a car on this disc");
    ASSERT_EQ(added(d.db, basic()), "");
    // The car mini is in the database by now and would be found by label. It is still refused as a
    // donor, because a donor has to come from the disc.
    EXPECT_EQ(added(d.db, "[car]\nlabel = b\nname = B\ndonor = mini\n"), "donor 'mini' is a mod car; use a disc car");
    Donor lacking = donor([](ThirdCarDatabaseBuilder& b, const kelv::test::ThirdCar& car) {
        (void)b.bytes_of(TableId::gear, car.parts[18]);
        // The gearbox record goes; the car still names it.
        auto& tables = const_cast<torv::data::CarDatabase::Contents&>(b.contents()).tables;
        auto& gears = tables[std::size_t(TableId::gear)];
        // remove_if moves the records to keep to the front and returns the new end, and erase
        // drops the rest. The donor's part id stays as it was and now points at nothing.
        gears.erase(std::remove_if(gears.begin(), gears.end(), [&](const auto& r) { return r.id == car.parts[18]; }),
                    gears.end());
    });
    const std::size_t before = total_records(lacking.db);
    EXPECT_EQ(added(lacking.db, basic()), "donor 'car5' lacks a stock chassis/body/engine/drivetrain/gear record");
    // The refusal has to come before any record is put, or the count would have grown.
    EXPECT_EQ(total_records(lacking.db), before);
}

TEST(ModCarRows, ElectricCarsCopyNoEngineParts) {
    Donor d = donor();
    ASSERT_EQ(added(d.db, basic("volt", "[powertrain]\ntype = electric\ntorque_nm = 300\npower_kw = 150\nmax_rpm = 12000\n")),
              "");
    const torv::data::Car* car = d.db.car("volt");
    ASSERT_NE(car, nullptr);
    for (std::size_t k = 0; k < torv::data::kPartSlots; ++k) {
        const auto t = std::uint32_t(torv::data::kCarPartTables[k]);
        // The mask has one bit for each table number. Bits 7 to 12, 14 to 16, 19 and 20 are set,
        // so table 7 is excluded and table 13 is not. The test t <= 20 comes first because table
        // numbers above 31 would make the shift undefined.
        const bool excluded = t <= 20 && ((0x19DF80u >> t) & 1);
        // An excluded slot holds id 0, which means no part. The other slots must keep an id,
        // either the donor's or that of a copy.
        if (excluded) EXPECT_EQ(car->parts[k], 0u) << k;
        else EXPECT_NE(car->parts[k], 0u) << k;
    }
    for (std::uint32_t t = 0; t <= 20; ++t) {
        if (((0x19DF80u >> t) & 1) == 0) continue;
        // A zero slot alone would not show that nothing was copied. This also looks for leftover
        // records with the car's label in the excluded tables.
        for (const auto& r : d.db.records(TableId(t))) EXPECT_EQ(r.label.find("volt"), std::string::npos) << r.label;
    }
    EXPECT_EQ(d.db.mod_car("volt")->powertrain, torv::data::Powertrain::electric);
}

TEST(ModCarRows, RawEditsWriteTheirWidthAndRefuseOutsideTheRecord) {
    Donor d = donor();
    // The width after the colon decides how a value is stored. 300 does not fit a u8 and stops at
    // 255 instead of wrapping to 44, while -1 as a u16 is stored as 0xFFFF.
    ASSERT_EQ(added(d.db, basic("mini", "[raw.engine]\n30:u8 = 300\n40:u16 = -1\n[raw.suspension]\n100:f32 = 1.5\n")), "");
    const auto engine = own(d.db, "mini", 6);
    EXPECT_EQ(engine[30], 255);
    EXPECT_EQ(u16(engine, 40), 0xFFFF);
    float f;
    // The vector returned by own() lives until the end of this statement, so its data is still
    // there for memcpy. Copying the bytes also avoids reading a float through a pointer that may
    // not be aligned.
    std::memcpy(&f, own(d.db, "mini", 19).data() + 100, 4);
    EXPECT_EQ(f, 1.5F);

    const std::size_t before = total_records(d.db);
    EXPECT_EQ(added(d.db, basic("other", "[raw.car]\n20 = 1\n")), "[raw.car]: the car has no own record in that table");
    // The first 16 bytes hold the record's id and its owner's id. Raw edits may not touch them,
    // since a changed id would cut the record off from the car.
    EXPECT_EQ(added(d.db, basic("other", "[raw.engine]\n8 = 1\n")), "[raw.engine]: offset out of range");
    // The check counts the width as well as the offset: a u32 at 94 would take bytes 94 to 97.
    EXPECT_EQ(added(d.db, basic("other", "[raw.engine]\n94:u32 = 1\n")), "[raw.engine]: offset out of range");
    // A bad raw edit refuses the whole car. Neither the car nor any of its copied parts may
    // remain.
    EXPECT_EQ(d.db.mod_car("other"), nullptr);
    EXPECT_EQ(d.db.car("other"), nullptr);
    EXPECT_EQ(total_records(d.db), before);
}

TEST(ModCarRows, MakersMatchDiscCarsIgnoringCase) {
    Donor d = donor([](ThirdCarDatabaseBuilder& b, const kelv::test::ThirdCar&) {
        auto& tables = const_cast<torv::data::CarDatabase::Contents&>(b.contents()).tables;
        // With this table emptied, the test also shows that adding a mod car does not create
        // arcade rows by itself.
        tables[std::size_t(TableId::arcade_car)].clear();
    });
    ASSERT_EQ(added(d.db, basic("zen", "maker = Zenith\n")), "");
    // This refers to the record inside the database's own car, so it is read before the next add
    // changes the list.
    const auto& zen = d.db.car("zen")->record;
    // No disc car has the maker Zenith, so the donor's number 7 stays at 224 and 226. The name is
    // kept as text, through the string index at 260.
    EXPECT_EQ(u16(zen, 224), 7);
    EXPECT_EQ(u16(zen, 226), 7);
    EXPECT_EQ(d.db.unistrings().at(u16(zen, 260)), "Zenith");
    EXPECT_TRUE(d.db.arcade_cars().empty());
    ASSERT_EQ(added(d.db, basic("ac", "maker = ACME cars\n")), "");
    // "ACME cars" matches the disc's "Acme Cars" although the case differs, so the car gets that
    // maker's number, 42, instead of the donor's 7.
    EXPECT_EQ(u16(d.db.car("ac")->record, 224), 42);
}

// One row of the class table. A variant of -1 leaves the choice to the code, and an empty `want`
// means that the car gets no arcade class.
struct ClassCase {
    float weight, power;
    std::string cls;
    std::int32_t variant;
    std::string want;
    std::uint32_t want_variant;
};

TEST(ModCarRows, ArcadeClassFollowsWeightPerPower) {
    // The ratio is weight divided by power. 1200 / 400 is 3.0 and gives class A, while 1200 / 401
    // is about 2.993 and gives class S, so the edge itself belongs to A. Zero power gives class C
    // without dividing by it. With a named class the ratio still picks the variant: for b, 2.993
    // gives 0 and 6.0 gives 1. A variant set in the definition wins over that.
    const ClassCase cases[] = {
        {1200, 400, "auto", -1, "CLASS_A", 0}, {1200, 399, "auto", -1, "CLASS_A", 0},
        {1200, 401, "auto", -1, "CLASS_S", 1}, {1500, 0, "auto", -1, "CLASS_C", 1},
        {1200, 401, "b", -1, "CLASS_B", 0},    {1200, 200, "b", -1, "CLASS_B", 1},
        {1200, 401, "none", -1, "", 0},        {1200, 401, "dirt", -1, "CLASS_DIRT", 0},
        {1200, 401, "c", 1, "CLASS_C", 1},
    };
    for (const ClassCase& c : cases) {
        ModCarDef def;
        def.arcade_class = c.cls;
        def.race_variant = c.variant;
        // The level does not depend on weight or power and must come through unchanged in each
        // case.
        def.arcade_level = 4;
        torv::data::ModCar car;
        torv::data::detail::choose_arcade_class(def, c.weight, c.power, car);
        EXPECT_EQ(car.arcade_class, c.want) << c.weight << " " << c.power << " " << c.cls;
        EXPECT_EQ(car.race_variant, c.want_variant) << c.weight << " " << c.power << " " << c.cls;
        EXPECT_EQ(car.arcade_level, 4u);
    }
}

TEST(ModCarRows, ArcadeSettingsComeFromThePartsWithinTheirRecords) {
    std::vector<std::uint8_t> suspension(124, 9);
    suspension[46] = 0;
    suspension[43] = 5;
    std::vector<std::uint8_t> gear(50, 0);
    gear[41] = 50, gear[42] = 10, gear[43] = 30;
    // Only two slots have a record here, so the settings code must cope with missing parts. The
    // spans point into the vectors above, which have to outlive each call.
    const auto lookup = [&](std::size_t k) -> std::optional<std::span<const std::uint8_t>> {
        if (k == slot::suspension) return std::span<const std::uint8_t>(suspension);
        if (k == slot::gear) return std::span<const std::uint8_t>(gear);
        return std::nullopt;
    };
    // The filler 0xAA shows which bytes are written. Bytes 232 to 237 must be cleared, while 239
    // has to keep the filler.
    std::vector<std::uint8_t> record(272, 0xAA);
    torv::data::detail::stock_arcade_settings(record, lookup);
    for (std::size_t at = 232; at < 238; ++at) EXPECT_EQ(record[at], 0) << at;
    EXPECT_EQ(record[238], 30);
    EXPECT_EQ(record[239], 0xAA);
    EXPECT_EQ(record[240], 1);
    EXPECT_EQ(record[241], 5);

    // This record ends before offsets 240 and 241. Writes there must be left out and the vector
    // must not grow, while byte 238, which still fits, is set as before.
    std::vector<std::uint8_t> short_record(240, 0xAA);
    torv::data::detail::stock_arcade_settings(short_record, lookup);
    ASSERT_EQ(short_record.size(), 240u);
    EXPECT_EQ(short_record[238], 30);
    EXPECT_EQ(short_record[239], 0xAA);
}

TEST(ModCarRows, BodyDragAndWeightScaling) {
    Donor d = donor();
    ASSERT_EQ(added(d.db, basic("a", "[body]\ncd = 0.31\n")), "");
    // The drag value is stored in hundredths in one byte, so 0.31 becomes 31. In the next case 3.0
    // would be 300 and stops at 255.
    EXPECT_EQ(own(d.db, "a", 5)[57], 31);
    ASSERT_EQ(added(d.db, basic("b", "[body]\ncd = 3.0\n")), "");
    EXPECT_EQ(own(d.db, "b", 5)[57], 255);

    const auto chassis = disc(d.db, TableId::chassis, d.car.parts[3]);
    // The donor's own weight times two makes the expected factor exactly 2 on both axles, because
    // the front share is left alone. The text ends inside [body], so another [body] key can be
    // appended to it.
    const std::string doubled = "[body]\nweight_kg = " + std::to_string(2 * u16(chassis, 26)) + "\n";
    ASSERT_EQ(added(d.db, basic("heavy", doubled)), "");
    const auto susp0 = disc(d.db, TableId::suspension, d.car.parts[19]);
    const auto susp1 = own(d.db, "heavy", 19);
    // These offsets come from both the front and the rear groups of suspension bytes. A value
    // above 127 would leave the byte when doubled, so the expected result is capped at 255.
    for (std::size_t at : {33, 36, 44, 58, 72, 77}) EXPECT_EQ(susp1[at], std::min(255, 2 * susp0[at])) << at;
    const auto brake0 = disc(d.db, TableId::brake, d.car.parts[0]);
    const auto brake1 = own(d.db, "heavy", 0);
    for (std::size_t at = 17; at <= 19; ++at) EXPECT_EQ(brake1[at], std::min(255, 2 * brake0[at])) << at;
    ASSERT_EQ(added(d.db, basic("keep", doubled + "scale_brakes = no\n")), "");
    const auto kept = own(d.db, "keep", 0);
    // The first 16 bytes are left out of the comparison because the copy has its own id and owner.
    // All the rest must equal the donor's brake record.
    EXPECT_EQ(std::vector<std::uint8_t>(kept.begin() + 16, kept.end()), std::vector<std::uint8_t>(brake0.begin() + 16, brake0.end()));
}

TEST(ModCarRows, WeightlessDonorIsNotScaledButTakesTheRideHeight) {
    Donor d = donor([](ThirdCarDatabaseBuilder& b, const kelv::test::ThirdCar& car) {
        // A donor weight of 0 gives no ratio to scale by. Suspension and brake values must then
        // stay as they are, although the definition asks for 1500 kg.
        put16(*b.bytes_of(TableId::chassis, car.parts[3]), 26, 0);
        auto& s = *b.bytes_of(TableId::suspension, car.parts[19]);
        for (std::size_t at = 80; at <= 90; at += 2) put16(s, at, 100);
        // One height is much lower than the others, to show what the shift does near zero.
        put16(s, 82, 10);
    });
    ASSERT_EQ(added(d.db, basic("low", "[body]\nweight_kg = 1500\nride_height_mm = 80\n")), "");
    const auto susp0 = disc(d.db, TableId::suspension, d.car.parts[19]);
    const auto susp1 = own(d.db, "low", 19);
    for (std::size_t at = 33; at < 80; ++at) EXPECT_EQ(susp1[at], susp0[at]) << at;
    // The first height goes from 100 to the wanted 80, a shift of -20 that the others share. The
    // 100 at offset 84 becomes 80, and the 10 at offset 82 would become -10 and stops at 0 instead
    // of wrapping round to a large u16.
    EXPECT_EQ(u16(susp1, 80), 80);
    EXPECT_EQ(u16(susp1, 82), 0);
    EXPECT_EQ(u16(susp1, 84), 80);
    EXPECT_EQ(own(d.db, "low", 0)[17], disc(d.db, TableId::brake, d.car.parts[0])[17]);
}

TEST(ModCarRows, GripMakesCompoundsAndSizesAreMadeOnce) {
    Donor d = donor();
    const std::size_t compounds = d.db.records(TableId::tire_compound).size();
    // A grip this close to 100 percent counts as unchanged, so no compounds are copied for the
    // car.
    ASSERT_EQ(added(d.db, basic("same", "[tires]\ngrip_pct = 100.005\n")), "");
    EXPECT_EQ(d.db.records(TableId::tire_compound).size(), compounds);
    ASSERT_EQ(added(d.db, basic("grip", "[tires]\ngrip_pct = 110\nsize = 255/35R21\n")), "");
    // Three compounds are copied under the car's label, one for each compound id that a tyre
    // record holds. Changing the disc's own compounds would alter the grip of other cars.
    for (const char* c : {"normal", "arc_normal", "arc_d_normal"}) {
        const auto copy = disc(d.db, TableId::tire_compound, id(std::string("grip_") + c));
        ASSERT_FALSE(copy.empty()) << c;
        EXPECT_EQ(copy[8], 110) << c;
    }
    for (std::size_t k : {22, 23}) {
        const auto tyre = own(d.db, "grip", k);
        // The tyre names its compounds at 32, 40 and 48 and its size at 24. Each must point at the
        // new records, or the copies would have no effect.
        EXPECT_EQ(torv::ByteView(tyre).u64(32), id("grip_normal"));
        EXPECT_EQ(torv::ByteView(tyre).u64(40), id("grip_arc_normal"));
        EXPECT_EQ(torv::ByteView(tyre).u64(48), id("grip_arc_d_normal"));
        EXPECT_EQ(torv::ByteView(tyre).u64(24), id("szm255_35r21"));
    }
    const auto size = disc(d.db, TableId::tire_size, id("szm255_35r21"));
    ASSERT_GE(size.size(), 11u);
    // For 255/35R21 the rim is stored as it is, and the other two in steps of five: 35 / 5 is 7
    // and 255 / 5 is 51.
    EXPECT_EQ(size[8], 21);
    EXPECT_EQ(size[9], 7);
    EXPECT_EQ(size[10], 51);
    const std::size_t sizes = d.db.records(TableId::tire_size).size();
    // The id of a size is built from its numbers and not from the car's label, so a second car
    // with 255/35R21 finds the existing record and adds none.
    ASSERT_EQ(added(d.db, basic("again", "[tires]\nsize = 255/35R21\n")), "");
    EXPECT_EQ(d.db.records(TableId::tire_size).size(), sizes);
}

TEST(ModCarRows, CurvesKeepOnePointEachHundredRpm) {
    Donor d = donor();
    // Speeds are rounded to whole hundreds. 1000 and 1040 both give step 10, so the second is
    // dropped, and 3000 gives step 30. Two points remain.
    ASSERT_EQ(added(d.db, basic("c", "[powertrain]\ncurve = 1000:100 1040:120 3000:200\n")), "");
    const auto e = own(d.db, "c", 6);
    EXPECT_EQ(e[71], 10);
    EXPECT_EQ(e[72], 30);
    // Unused steps are filled with 255, and byte 87 holds the number of points in use.
    for (std::size_t at = 73; at <= 86; ++at) EXPECT_EQ(e[at], 255) << at;
    EXPECT_EQ(e[87], 2);
    EXPECT_EQ(u16(e, 24), 1020); // 100 Nm in 0.098 Nm
    // 200 / 0.098 is 2040.8, which is rounded to 2041 and not cut to 2040.
    EXPECT_EQ(u16(e, 26), 2041);
    // Byte 69 is the last point's speed in hundreds, and byte 70 is 5 steps below it.
    EXPECT_EQ(e[69], 30);
    EXPECT_EQ(e[70], 25);
    EXPECT_EQ(d.db.unistrings().at(u16(e, 64)), "3000rpm");
    const std::string refused = "[powertrain] curve needs at least two distinct points (100 rpm apart)";
    EXPECT_EQ(added(d.db, basic("one", "[powertrain]\ncurve = 1000:100\n")), refused);
    // Three points do not help when they share a step: 1000, 1020 and 1049 all round to 10, which
    // leaves one.
    EXPECT_EQ(added(d.db, basic("near", "[powertrain]\ncurve = 1000:100 1020:110 1049:90\n")), refused);
    EXPECT_EQ(d.db.mod_car("near"), nullptr);
}

TEST(ModCarRows, PowerScalesTheDonorCurve) {
    Donor d = donor();
    const auto donor_engine = d.db.engine(d.car.parts[6]);
    // The optional is tested before it is used, and the size check makes sure that the loop below
    // compares a real curve and does not pass on an empty one.
    ASSERT_TRUE(donor_engine && donor_engine->torque.size() >= 8);
    ASSERT_EQ(added(d.db, basic("p", "[powertrain]\npower_kw = 200\n")), "");
    const auto e = own(d.db, "p", 6);
    const float peak = donor_engine->curve_peak_ps();
    // The wanted power is turned into the unit of the donor's peak, and one factor then applies to
    // the whole curve, so its shape stays the same.
    const float scale = 200.0F * 1.35962F / peak;
    for (std::size_t i = 0; i < donor_engine->torque.size(); ++i) {
        const float kgfm = float(donor_engine->torque[i].torque) / 100.0F;
        const float nm = kgfm * 9.80665F * scale;
        // A donor torque is stored in hundredths of kgfm and written in units of 0.098 Nm. With a
        // scale of 1, a stored 1000 is 10 kgfm or 98.0665 Nm, which is 1000.7 units and is written
        // as 1001.
        EXPECT_EQ(u16(e, 24 + 2 * i), torv::saturate_round<std::uint16_t>(double(nm) / 0.098)) << i;
        // Only the torques are scaled. The speed steps remain the donor's.
        EXPECT_EQ(e[71 + i], donor_engine->torque[i].speed) << i;
    }
    EXPECT_EQ(u16(e, 58), torv::saturate_round<std::uint16_t>(200.0F * 1.35962F));
}

TEST(ModCarRows, DriveLayoutAndGearboxes) {
    // Sets the donor to known drive and gear values and adds an upgrade gearbox, so the expected
    // results do not depend on what the builder puts in by default.
    const auto rear_drive = [](ThirdCarDatabaseBuilder& b, const kelv::test::ThirdCar& car) {
        auto& dt = *b.bytes_of(TableId::drivetrain, car.parts[13]);
        dt[20] = 0, dt[21] = 254, dt[19] = 0, dt[17] = 11, dt[18] = 12;
        auto& g = *b.bytes_of(TableId::gear, car.parts[18]);
        put16(g, 34, 3500), put16(g, 36, 5000), put16(g, 38, 3000);
        put16(g, 18, std::uint16_t(-3200));
        auto up = g;
        put16(up, 34, 3500), put16(up, 36, 4500), put16(up, 38, 3000);
        // The copy still carries the stock gearbox's id in its first 8 bytes. It needs its own, or
        // two records would share one id.
        put64(up, 0, id("car5_gear_up"));
        b.add(TableId::gear, "car5_gear_up", up);
    };
    Donor d = donor(rear_drive);
    ASSERT_EQ(added(d.db, basic("awd", "[drivetrain]\ndrive = AWD\nfinal_drive = 5.0\n")), "");
    const auto dt = own(d.db, "awd", 13);
    // Bytes 20 and 21 change for AWD, while 17, 18 and 19 keep the donor's 11, 12 and 0.
    EXPECT_EQ(dt[20], 2);
    EXPECT_EQ(dt[21], 7);
    EXPECT_EQ(dt[17], 11);
    EXPECT_EQ(dt[18], 12);
    EXPECT_EQ(dt[19], 0);
    const auto stock = own(d.db, "awd", 18);
    // The final drive is stored in thousandths, so 5.0 is 5000. In the stock gearbox 34, 36 and 38
    // all become 5000, which leaves no range to adjust.
    EXPECT_EQ(u16(stock, 34), 5000);
    EXPECT_EQ(u16(stock, 36), 5000);
    EXPECT_EQ(u16(stock, 38), 5000);
    const auto up = disc(d.db, TableId::gear, id("awd_gear_up"));
    ASSERT_FALSE(up.empty());
    // The upgrade gearbox follows the new final drive but keeps a range. Offset 36 is raised from
    // 4500 to 5000 so that the new value is not above it, and offset 38 keeps its 3000.
    EXPECT_EQ(u16(up, 34), 5000);
    EXPECT_EQ(u16(up, 36), 5000);
    EXPECT_EQ(u16(up, 38), 3000);

    ASSERT_EQ(added(d.db, basic("ev", "[powertrain]\ntype = electric\ntorque_nm = 300\npower_kw = 150\nmax_rpm = 12000\n"
                                      "[drivetrain]\ndrive = AWD\ngears = 9.5\n[body]\nweight_kg = 1600\n")),
              "");
    const auto edt = own(d.db, "ev", 13);
    // Here 17, 18 and 19 are all 40 instead of the donor's 11, 12 and 0, so an electric AWD car
    // does not inherit these bytes.
    EXPECT_EQ(edt[17], 40);
    EXPECT_EQ(edt[18], 40);
    EXPECT_EQ(edt[19], 40);
    EXPECT_EQ(edt[21], 7);
    EXPECT_EQ(u16(edt, 22), 12);
    EXPECT_EQ(u16(edt, 32), 60);
    const auto eg = own(d.db, "ev", 18);
    // The single number 9.5 is stored at 34 as 9500, and the one gear is a plain 1000, or 1.0, so
    // the total reduction is 9.5 and is not applied twice. The donor's -3200 at 18 becomes -1000.
    EXPECT_EQ(s16(eg, 34), 9500);
    EXPECT_EQ(s16(eg, 20), 1000);
    EXPECT_EQ(eg[17], 1);
    EXPECT_EQ(s16(eg, 18), -1000);
    // Worked through: 1720 * 0.2 * 9.81 is about 3374.6 N. Divided by the reduction 9.5 and times
    // 0.33, this gives a regeneration torque of about 117.2 Nm.
    const float force = (1600.0F + 120.0F) * 0.2F * 9.81F;
    const float low = 9.5F * 1.0F;
    EXPECT_EQ(d.db.mod_car("ev")->regen_torque_nm, 0.33F * force / low);
    // The smaller of two limits applies. 3374.6 * 19.444445 / 1000 is about 65.6 kW, below 0.7 *
    // 150 = 105 kW, so the first one decides here.
    EXPECT_EQ(d.db.mod_car("ev")->regen_kw, std::min(force * 19.444445F / 1000.0F, 0.7F * 150.0F));
    const auto ee = own(d.db, "ev", 6);
    // The donor's engine texts describe a combustion engine, so each is replaced: layout, type and
    // speed get new strings and the remaining one becomes a dash.
    EXPECT_EQ(d.db.unistrings().at(u16(ee, 16)), "Electric");
    EXPECT_EQ(d.db.unistrings().at(u16(ee, 18)), "Motor");
    EXPECT_EQ(d.db.unistrings().at(u16(ee, 64)), "0rpm");
    EXPECT_EQ(d.db.strings().at(u16(ee, 56)), "-");
}

TEST(ModCarRows, ModCarKeepsItsFilesBesideTheModFolder) {
    Donor d = donor();
    auto def = def_of(basic("m", "[model]\nfile = x.glb\n[dealer]\npicture = /abs/y.png\nlogo = logo.png\n"
                                 "[paints]\nred = #FF0000\n"));
    // The definition lies in a folder named cars, so its files are looked up one level higher, in
    // m/acme. An absolute path, as for the picture, is kept as it stands.
    def.path = "m/acme/cars/x.ini";
    ASSERT_TRUE(torv::data::add_mod_car(d.db, def));
    const torv::data::ModCar* m = d.db.mod_car("m");
    EXPECT_EQ(m->menu_model, "m/acme/x.glb");
    // No night model was given, so the menu model is used for it too. The thumb has no such
    // fallback and stays empty.
    EXPECT_EQ(m->night_model, "m/acme/x.glb");
    EXPECT_EQ(m->picture, "/abs/y.png");
    EXPECT_EQ(m->logo, "m/acme/logo.png");
    EXPECT_EQ(m->thumb, "");
    ASSERT_EQ(m->paints.size(), 1u);
    EXPECT_EQ(m->paints[0].r, 1.0F);
    def.label = "n";
    // Outside a folder named cars, the definition's own folder is the base, so x.glb is now
    // expected in m/acme/extra.
    def.path = "m/acme/extra/x.ini";
    ASSERT_TRUE(torv::data::add_mod_car(d.db, def));
    EXPECT_EQ(d.db.mod_car("n")->menu_model, "m/acme/extra/x.glb");
}

// ---- the fitting against a plain form of its rules ----

struct PlainCurve {
    std::vector<std::uint8_t> steps;    // byte 71 + i
    std::vector<std::uint16_t> torques; // u16 at 24 + 2i
    float peak_kw = 0;
    // Starts below zero so that a point at step 0 is still accepted as the first one.
    float last_step = -1;
};

// A second, simple way to compute what the curve fitting should write, used as the expected value
// in the random test below. The points come in by value because they are sorted here.
PlainCurve plain_curve(std::vector<torv::data::CurvePoint> points) {
    // Sorting by speed and then by torque decides which point wins a shared step: the one with the
    // lowest speed, and at equal speeds the one with the lowest torque.
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        if (a.rpm != b.rpm) return a.rpm < b.rpm;
        return a.torque_nm < b.torque_nm;
    });
    PlainCurve c;
    for (const auto& p : points) {
        const float hundreds = p.rpm / 100.0F;
        const float k = std::round(hundreds);
        if (k <= c.last_step) continue;
        // A step has to fit in a byte, so points from 25550 rpm up are dropped. The record has
        // room for 16 points, and later ones are ignored by the next line.
        if (k > 255) continue;
        if (c.steps.size() > 15) continue;
        c.steps.push_back(static_cast<std::uint8_t>(k));
        const double units = double(p.torque_nm) / 0.098;
        // Negative torques cannot be stored in a u16 and end up as 0. They still count as points.
        c.torques.push_back(torv::saturate_round<std::uint16_t>(units));
        // Torque times angular speed in kW: 200 Nm at step 30 is 200 * 3000 * 2 * pi / 60 / 1000,
        // about 62.8 kW. Floats round after each operation, so a different order could change the
        // last bit.
        float power = p.torque_nm * k;
        power = power * 100.0F;
        power = power * 2.0F;
        power = power * std::numbers::pi_v<float>;
        power = power / 60.0F;
        power = power / 1000.0F;
        if (power > c.peak_kw) c.peak_kw = power;
        c.last_step = k;
    }
    return c;
}

TEST(ModCarRows, FittingAgreesWithAPlainFormOfItsRules) {
    Donor d = donor();
    const auto ch0 = disc(d.db, TableId::chassis, d.car.parts[3]);
    const auto body0 = disc(d.db, TableId::racing_modify, d.car.parts[5]);
    const auto susp0 = disc(d.db, TableId::suspension, d.car.parts[19]);
    // The donor's length, width, weight and front share, the base for each ratio below. The width
    // comes from the body record and the other three from the chassis.
    const double l0 = u16(ch0, 20), w0 = u16(body0, 54), m0 = u16(ch0, 26), p0 = ch0[16];
    // The fixed seed gives the same random numbers on each run. The plain modulo below avoids
    // uniform_int_distribution, whose results the standard leaves to the library.
    std::mt19937 rng(327);
    const auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    int refused = 0;
    for (int i = 0; i < 500; ++i) {
        ModCarDef def;
        def.label = "f" + std::to_string(i);
        def.name = "F";
        def.donor = "car5";
        // A field that is not set has to fall back to the donor's value, so each is left out in
        // part of the runs. The ranges include 0 and, for the front share, values above 100.
        if (rng() % 4) def.weight_kg = std::uint16_t(pick(0, 4000));
        if (rng() % 2) def.length_mm = std::uint16_t(pick(0, 6000));
        if (rng() % 2) def.width_mm = std::uint16_t(pick(0, 2500));
        if (rng() % 2) def.front_weight_pct = std::uint8_t(pick(0, 120));
        def.scale_suspension = rng() % 5 != 0;
        const int n = pick(1, 16);
        for (int k = 0; k < n; ++k)
            def.curve.push_back({float(pick(0, 27000)) + float(pick(0, 99)) / 100.0F, float(pick(-50, 900)) / 3.0F});
        std::string error;
        const PlainCurve plain = plain_curve(def.curve);
        // Both outcomes are checked against the plain curve: a refusal is right only with fewer
        // than two steps left, and an accepted car must have at least two. Decode is not needed,
        // because the records are read by id.
        if (!torv::data::add_mod_car(d.db, def, &error)) {
            ASSERT_LT(plain.steps.size(), 2u) << i << " " << error;
            ++refused;
            continue;
        }
        ASSERT_GE(plain.steps.size(), 2u) << i;
        const auto ch = disc(d.db, TableId::chassis, id(def.label + "_chassis"));
        const auto susp = disc(d.db, TableId::suspension, id(def.label + "_susp"));
        const auto engine = disc(d.db, TableId::engine, id(def.label + "_engine"));
        ASSERT_FALSE(ch.empty() || susp.empty() || engine.empty()) << i;

        const double m1 = def.weight_kg.value_or(std::uint16_t(m0));
        const double l1 = def.length_mm.value_or(std::uint16_t(l0));
        const double w1 = def.width_mm.value_or(std::uint16_t(w0));
        const double p1 = def.front_weight_pct.value_or(std::uint8_t(p0));
        // The lower bound of 1 keeps a donor value of 0 from causing a division by zero. The other
        // ratios have the same guard.
        const double mass = m1 / std::max(m0, 1.0);
        const double new_size = l1 * l1 + w1 * w1;
        const double old_size = std::max(l0 * l0 + w0 * w0, 1.0);
        // Yaw inertia grows with weight and with length squared plus width squared. At the same
        // size, half the donor's weight turns a stored 100 into 50.
        double yaw = double(ch0[28]) * mass;
        yaw = yaw * new_size;
        yaw = yaw / old_size;
        EXPECT_EQ(ch[28], torv::saturate_round<std::uint8_t>(yaw)) << i;

        // Each axle scales with its own load. From 1200 kg at 60 percent to 1500 kg at 50 percent,
        // the front factor is 75000 / 72000, about 1.04, and the rear is 75000 / 48000, about
        // 1.56. A stored 20 becomes 21 in front and 31 at the rear.
        const double front = (m1 * p1) / std::max(m0 * p0, 1.0);
        // A front share above 100 makes this factor negative, and the scaled bytes then stop at 0.
        const double rear = (m1 * (100 - p1)) / std::max(m0 * (100 - p0), 1.0);
        for (std::size_t at : {33, 34, 35, 44, 45, 47, 48, 51, 52, 54, 55, 72, 73}) {
            const std::uint8_t want = def.scale_suspension ? torv::saturate_round<std::uint8_t>(susp0[at] * front) : susp0[at];
            EXPECT_EQ(susp[at], want) << i << " front " << at;
        }
        for (std::size_t at : {36, 37, 38, 58, 59, 61, 62, 65, 66, 68, 69, 76, 77}) {
            const std::uint8_t want = def.scale_suspension ? torv::saturate_round<std::uint8_t>(susp0[at] * rear) : susp0[at];
            EXPECT_EQ(susp[at], want) << i << " rear " << at;
        }

        for (std::size_t k = 0; k < 16; ++k) {
            const bool used = k < plain.steps.size();
            EXPECT_EQ(engine[71 + k], used ? plain.steps[k] : 255) << i << " step " << k;
            EXPECT_EQ(u16(engine, 24 + 2 * k), used ? plain.torques[k] : 0) << i << " torque " << k;
        }
        EXPECT_EQ(engine[87], plain.steps.size()) << i;
        const std::uint8_t rev = torv::saturate_round<std::uint8_t>(plain.last_step * 100.0F / 100.0F);
        EXPECT_EQ(engine[69], rev) << i;
        // Taking the larger of the two values first keeps the result from going below zero: 30
        // gives 25, and 3 gives 0.
        EXPECT_EQ(engine[70], std::max<int>(rev, 5) - 5) << i;
        EXPECT_EQ(u16(engine, 58), torv::saturate_round<std::uint16_t>(plain.peak_kw * 1.35962F)) << i;
    }
    // The two bounds show that the random definitions reached both branches: some were refused,
    // but most cars were fitted and compared.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 100);
}

// Many options at once, with all resulting bytes reduced to one hash. The hash tells that
// something changed but not where, so the narrower tests are the place to look for the cause.
TEST(ModCarRows, PutRecordsArePinned) {
    Donor d = donor();
    const std::string text = basic("rich", "maker = Acme Cars\nyear = 2003\n"
                                           "[body]\nweight_kg = 1350\nlength_mm = 4400\nwidth_mm = 1850\n"
                                           "front_weight_pct = 53\nride_height_mm = 110\ncd = 0.29\n"
                                           "[powertrain]\ncurve = 1000:150 3000:320 5000:400 7000:380 8200:300\n"
                                           "max_rpm = 8500\nidle_rpm = 850\nlayout = V6\n"
                                           "[drivetrain]\ndrive = AWD\nfront_torque_pct = 35\n"
                                           "gears = 3.1 2.0 1.4 1.1 0.9 0.75\nfinal_drive = 4.3\n"
                                           "[tires]\nfront = 245/40R18\nrear = 275/35R18\ngrip_pct = 104\n"
                                           "[raw.brake]\n20 = 9\n");
    ASSERT_EQ(added(d.db, text), "");
    const torv::data::Car* car = d.db.car("rich");
    ASSERT_NE(car, nullptr);
    // These two checks run before the hash, so a definition that was only partly applied fails
    // with a clearer message.
    ASSERT_EQ(own(d.db, "rich", 6)[87], 5); // the curve went in
    ASSERT_EQ(u16(own(d.db, "rich", 3), 26), 1350);
    std::vector<std::uint8_t> all;
    for (std::uint32_t t = 0; t < torv::data::kTableCount; ++t)
        for (const auto& r : d.db.records(TableId(t)))
            if (d.db.names().name(r.id).find("rich") != std::string::npos || r.id == id("rich")) {
                // The table number goes in before the bytes, so a record that moved to another
                // table changes the hash even if its bytes are the same. The order of records
                // within a table counts as well.
                all.push_back(std::uint8_t(t));
                all.insert(all.end(), r.bytes.begin(), r.bytes.end());
            }
    // Guards against a filter that matches few records or none, which would leave the hash
    // covering almost nothing.
    ASSERT_GT(all.size(), 1500u);
    EXPECT_EQ(torv::sha256_hex(all), "f241a4ad49f9b367d81780c29a100b2c04779a6dd2aacf1ccbac7300ebf8b35e");
}

// ---- exported cars ----

struct Exported {
    // The folder must outlive the add, which reads exp.rec from it. The tests put that file at the
    // top and the definition under cars, so that "records = exp.rec" is found one level above the
    // definition.
    kelv::test::TempDir dir;
    std::string path; // the definition's path
};

void write_records(const Exported& e, const std::string& label, const std::string& chassis_hex,
                   const std::string& more = "") {
    // The last arguments are not quoted, so `more` may hold several words and the shell passes
    // them on separately. A failed ASSERT here leaves only this helper, and the calling test
    // continues.
    const std::string script = std::string(KELV_THIRD_DATA_TEST_DIR) + "/write_car_records.py";
    ASSERT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (e.dir / "exp.rec").string() + "' " +
                                      label + " " + chassis_hex + " " + more),
              0);
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Two hex digits and the closing zero that snprintf writes.
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string chassis_hex() {
    std::string hex;
    for (int i = 0; i < 26; ++i) hex += "00";
    // After 26 zero bytes the weight falls at offset 26, where the other tests read it. The bytes
    // b0 04 are little-endian for 0x04B0, which is 1200.
    return hex + "b004" + "64646464"; // 1200 kg
}

TEST(ModCarRows, ExportedCarComesFromItsRecordsFile) {
    Donor d = donor();
    Exported e;
    std::filesystem::create_directories(e.dir / "cars");
    // Counted before the add, so that the check below can tell exactly how many compounds the car
    // brought in.
    const std::size_t compounds = d.db.records(TableId::tire_compound).size();
    write_records(e, "exp", chassis_hex(), hex_of(disc(d.db, TableId::tire_compound, id("arc_normal"))));
    auto def = def_of("[car]\nlabel = exp\nname = Exported\nrecords = exp.rec\nmaker = Acme Cars\n");
    def.path = (e.dir / "cars" / "exp.ini").string();
    std::string error;
    ASSERT_TRUE(torv::data::add_mod_car(d.db, def, &error)) << error;
    // The second add meets the car's own records from the first one. It must replace them and not
    // refuse them as parts that are already taken.
    ASSERT_TRUE(torv::data::add_mod_car(d.db, def, &error)) << error;
    d.db.decode();
    const torv::data::Car* car = d.db.car("exp");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->record.size(), 264u);
    EXPECT_EQ(car->name, "Exported");
    // The definition gives no year, so this one comes from the records file. The name and the
    // maker were given and win over the file.
    EXPECT_EQ(car->year, 1987);
    EXPECT_EQ(car->maker, 42);
    const auto engine = d.db.engine(car->parts[6]);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->layout_text, "Flat-6");
    EXPECT_EQ(engine->displacement_text, "2994cc");
    // The compound differs from the disc's: it joins under the car's label.
    const auto relabelled = disc(d.db, TableId::tire_compound, id("normal_exp"));
    ASSERT_FALSE(relabelled.empty());
    EXPECT_EQ(relabelled[8], 120);
    // The disc's compound keeps its 100. Overwriting it with the car's 120 would change each car
    // that uses it.
    EXPECT_EQ(disc(d.db, TableId::tire_compound, id("normal"))[8], 100);
    // The compound equal to the disc's is dropped; the own tyre names the relabelled one.
    EXPECT_EQ(d.db.records(TableId::tire_compound).size(), compounds + 1);
    EXPECT_EQ(torv::ByteView(own(d.db, "exp", 22)).u64(32), id("normal_exp"));
    EXPECT_EQ(d.db.model_of(*car), "exp_model");
    EXPECT_FALSE(disc(d.db, TableId::tire_size, id("exp_size")).empty());
    EXPECT_EQ(d.db.names().name(id("exp_size")), "exp_size");
    const torv::data::ModCar* mod = d.db.mod_car("exp");
    ASSERT_NE(mod, nullptr);
    EXPECT_TRUE(mod->exported);
    EXPECT_EQ(mod->donor, "");

    // The same records file under another label. The car record inside has to match the label of
    // the definition.
    auto other = def;
    other.label = "exq";
    EXPECT_FALSE(torv::data::add_mod_car(d.db, other, &error));
    EXPECT_EQ(error, "exp.rec: its car record is not exq");
    // The file is written again with one more argument, and now even the matching label is
    // refused.
    write_records(e, "exp", chassis_hex(), hex_of(disc(d.db, TableId::tire_compound, id("arc_normal"))) + " second");
    EXPECT_FALSE(torv::data::add_mod_car(d.db, def, &error));
    EXPECT_EQ(error, "exp.rec: its car record is not exp");
    // The message gives the file name as written in the definition, not the full path that was
    // tried.
    other.records = "missing.rec";
    EXPECT_FALSE(torv::data::add_mod_car(d.db, other, &error));
    EXPECT_EQ(error, "cannot read its records file missing.rec");
}

TEST(ModCarRows, ExportedPartsOfAnotherDiscCarAreRefused) {
    // A disc record of another car under the exported engine's label.
    Donor d = donor([](ThirdCarDatabaseBuilder& b, const kelv::test::ThirdCar&) {
        std::vector<std::uint8_t> r(96, 1);
        put64(r, 0, id("exp_engine"));
        // The owner at byte 8 is car5, so this engine belongs to a disc car although its label
        // fits the exported one. Replacing it would change the part under that car.
        put64(r, 8, id("car5"));
        b.add(TableId::engine, "exp_engine", r);
    });
    Exported e;
    std::filesystem::create_directories(e.dir / "cars");
    write_records(e, "exp", chassis_hex());
    auto def = def_of("[car]\nlabel = exp\nname = Exported\nrecords = exp.rec\n");
    def.path = (e.dir / "cars" / "exp.ini").string();
    std::string error;
    EXPECT_FALSE(torv::data::add_mod_car(d.db, def, &error));
    EXPECT_EQ(error, "its part exp_engine is a record of another car on this disc");
    EXPECT_EQ(d.db.mod_car("exp"), nullptr);
}

// ---- loaders ----

TEST(ModCarLoaders, NoPathsChangeNothing) {
    Donor d = donor();
    std::vector<std::uint8_t> car = d.db.car("car5")->record;
    // A copy of the donor's record under a new id. It shows up as a car only after a decode, which
    // makes it a marker for whether the loader ran one.
    put64(car, 0, id("ghost"));
    d.db.put_record(TableId::car, car);
    torv::data::load_mod_car_files(d.db, {}, "acme", nullptr);
    EXPECT_EQ(d.db.car("ghost"), nullptr); // no decode ran
    EXPECT_TRUE(d.db.mod_car_errors().empty());
}

TEST(ModCarLoaders, BadFilesAreReportedAndGoodOnesAdded) {
    Donor d = donor();
    kelv::test::TempDir dir;
    std::filesystem::create_directories(dir / "acme" / "cars");
    const std::string missing = (dir / "acme" / "cars" / "missing.ini").string();
    const std::string bad = (dir / "acme" / "cars" / "bad.ini").string();
    const std::string good = (dir / "acme" / "cars" / "good.ini").string();
    kelv::test::write_file(bad, "[car]\nlabel = Bad\n");
    kelv::test::write_file(good, basic("good", "colour = red\n"));
    kelv::test::LogCapture log;
    // The bad files come first, so the good one shows that an error does not end the loop. Errors
    // are listed in the order of the paths.
    torv::data::load_mod_car_files(d.db, {missing, bad, good}, "acme", nullptr);
    ASSERT_EQ(d.db.mod_car_errors().size(), 2u);
    EXPECT_EQ(d.db.mod_car_errors()[0], missing + ": cannot read");
    EXPECT_EQ(d.db.mod_car_errors()[1], bad + ": [car] label must be 1-40 characters of a-z, 0-9 and _");
    EXPECT_NE(d.db.car("good"), nullptr); // decoded
    EXPECT_NE(d.db.mod_car("good"), nullptr);
    EXPECT_EQ(d.db.mod_car("good")->mod, "acme");
    // An unknown key is only written to the log. The car is still added, and the list of warnings
    // stays empty.
    EXPECT_TRUE(d.db.mod_car_warnings().empty());
    EXPECT_TRUE(log.contains("Mod car " + good + ": [car] unknown key 'colour'"));
    EXPECT_TRUE(log.contains("Mod car 'good' (Mini) from acme"));
}

TEST(ModCarLoaders, ModelImageWarningsAreLoggedAndListed) {
    Donor d = donor();
    kelv::test::TempDir dir;
    std::filesystem::create_directories(dir / "acme" / "cars");
    // The image is named by a uri instead of being stored in the file, which leads to a warning
    // and not to a refusal.
    const auto glb = kelv::test::write_glb(R"({"gltf":{"images":[{"uri":"a.png"}]}})");
    ASSERT_FALSE(glb.empty());
    kelv::test::write_file(dir / "acme" / "body.glb", std::string(glb.begin(), glb.end()));
    const std::string path = (dir / "acme" / "cars" / "car.ini").string();
    kelv::test::write_file(path, basic("glbcar", "[model]\nfile = body.glb\n"));
    kelv::test::LogCapture log;
    torv::data::load_mod_car_files(d.db, {path}, "acme", nullptr);
    const std::string warning = "texture 0: separate file, shows white (embed it)";
    ASSERT_EQ(d.db.mod_car_warnings().size(), 1u);
    // The list entry starts with the path of the definition. The log line below also names the
    // model file.
    EXPECT_EQ(d.db.mod_car_warnings()[0], path + ": " + warning);
    EXPECT_TRUE(log.contains("Mod car " + path + ": body.glb: " + warning));
}

// One maker file and its outcome. `key` is the label expected from the file name, in lower case.
struct MakerCase {
    std::string file;
    std::string text;
    std::string key;    // empty: refused
    std::string region;
};

TEST(ModCarLoaders, MakerFiles) {
    // The label comes from the file name and may not contain a hyphen. The region is matched
    // without regard to case, but "usa" is not one of the accepted codes. The section name must be
    // in lower case, and the name is required. All refusals give the same message.
    const MakerCase cases[] = {
        {"Acme.ini", "[maker]\nname = Acme\nregion = it\n", "acme", "it"},
        {"my-maker.ini", "[maker]\nname = Acme\nregion = it\n", "", ""},
        {"us.ini", "[maker]\nname = Big ; comment\nregion = US\n", "us", "us"},
        {"usa.ini", "[maker]\nname = Big\nregion = usa\n", "", ""},
        {"cap.ini", "[Maker]\nname = Big\nregion = us\n", "", ""},
        {"noname.ini", "[maker]\nregion = us\n", "", ""},
    };
    for (const MakerCase& c : cases) {
        // A fresh database for each case, so errors and makers do not carry over. It holds no
        // cars, which the maker loader does not need.
        CarDatabase db;
        kelv::test::TempDir dir;
        std::filesystem::create_directories(dir / "mod" / "makers");
        const std::string path = (dir / "mod" / "makers" / c.file).string();
        kelv::test::write_file(path, c.text);
        torv::data::load_mod_maker_file(db, path, "mod", nullptr);
        if (c.key.empty()) {
            ASSERT_EQ(db.mod_car_errors().size(), 1u) << c.file;
            EXPECT_EQ(db.mod_car_errors()[0],
                      path + ": [maker] needs a name and a region (jp, us, gr, fr, it, uk, bel or aus)");
            EXPECT_TRUE(db.mod_makers().empty());
        } else {
            ASSERT_EQ(db.mod_makers().size(), 1u) << c.file;
            EXPECT_EQ(db.mod_makers()[0].label, c.key);
            EXPECT_EQ(db.mod_makers()[0].region, c.region);
            EXPECT_TRUE(db.mod_car_errors().empty());
        }
    }
    CarDatabase db;
    kelv::test::TempDir dir;
    std::filesystem::create_directories(dir / "a" / "makers");
    std::filesystem::create_directories(dir / "b" / "makers");
    const std::string first = (dir / "a" / "makers" / "acme.ini").string();
    // Both file names give the label acme once in lower case, so the second file replaces the
    // first maker although it comes from another mod.
    const std::string second = (dir / "b" / "makers" / "ACME.ini").string();
    kelv::test::write_file(first, "[maker]\nname = One\nregion = jp\nicon = icon.png\n");
    kelv::test::write_file(second, "[maker]\nname = Two\nregion = uk\n");
    torv::data::load_mod_maker_file(db, first, "a", nullptr);
    // The icon is looked up beside the makers folder and not inside it.
    EXPECT_EQ(db.mod_makers()[0].icon, (dir / "a" / "icon.png").string());
    torv::data::load_mod_maker_file(db, second, "b", nullptr);
    ASSERT_EQ(db.mod_makers().size(), 1u);
    EXPECT_EQ(db.mod_makers()[0].name, "Two");
    torv::data::load_mod_maker_file(db, (dir / "none.ini").string(), "b", nullptr);
    EXPECT_EQ(db.mod_car_errors().back(), (dir / "none.ini").string() + ": cannot read");
}

TEST(ModCarRows, ShortDonorRecordsOnlyThrowReadPastEnd) {
    for (std::size_t cut : {8, 20, 40, 60}) {
        Donor d = donor([cut](ThirdCarDatabaseBuilder& b, const kelv::test::ThirdCar& car) {
            // The shortened tyre is kept only because the donor is built in memory, as the `true`
            // below asks. Each length cuts the record at a different point, and even 60 bytes,
            // enough for the compound ids up to byte 55, has to end in the error.
            b.bytes_of(TableId::front_tire, car.parts[22])->resize(cut);
        }, true);
        try {
            std::string error;
            const bool ok = torv::data::add_mod_car(d.db, def_of(basic("s", "[tires]\ngrip_pct = 90\n")), &error);
            EXPECT_TRUE(ok || !error.empty());
            // Reached only when nothing was thrown, which counts as a failure even if the add
            // returned a proper error text.
            ADD_FAILURE() << "a tyre of " << cut << " bytes passed";
        } catch (const torv::FormatError& e) {
            EXPECT_STREQ(e.what(), "read past end of buffer");
        }
        // The exception leaves add_mod_car part way through, and the car must not have been
        // registered by then.
        EXPECT_EQ(d.db.mod_car("s"), nullptr);
    }
}

} // namespace
