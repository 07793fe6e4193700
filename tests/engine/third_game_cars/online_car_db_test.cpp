// Online cars made from database, garage and arcade cars of a database built in code, their
// tyre choices, parts and settings, and the settings text.
#include "engine/third_game_cars/online_car.h"

#include "engine/third_game_exact/stock_settings.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_part_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;
using torv::game::OnlineCar;
using torv::game::OnlineCarKind;
using kelv::test::ThirdCarDatabaseBuilder;
using Types = std::vector<std::int32_t>;

// The ids are kept next to the database so that tests can compare a car's parts with the exact
// rows they should hold.
struct Disc {
    torv::data::CarDatabase db;
    torv::data::Parts road{};
    // front has nine entries, so grade g sits at front[g - 1]. rear has eight because grade 4 is
    // skipped: grades 1 to 3 sit at rear[g - 1], grades 5 to 9 at rear[g - 2]. Grade 5 is
    // therefore front[4] with rear[3].
    std::vector<std::uint64_t> front, rear; // grades 1..9 of the road car
    std::uint64_t racing_gear = 0;
};

// Returns the id the builder gave the new row, which is what a part slot stores.
std::uint64_t row(ThirdCarDatabaseBuilder& b, TableId table, const std::string& label, const std::string& car,
                  std::uint8_t grade) {
    return b.add(table, label, kelv::test::third_part_row(label, car, grade));
}

// Adds one grade 0 row per slot to that slot's own table, labelled by slot number, such as
// "road_s0". The loop stops one short of kPartSlots, so the last slot keeps id 0.
torv::data::Parts stock(ThirdCarDatabaseBuilder& b, const std::string& car) {
    torv::data::Parts parts{};
    for (std::size_t s = 0; s + 1 < torv::data::kPartSlots; ++s)
        parts[s] = row(b, torv::data::kCarPartTables[s], car + "_s" + std::to_string(s), car, 0);
    return parts;
}

// Sets just the variant's own label and the car it is based on; these are the two links the arcade
// lookups are tested with.
torv::data::CarVariant arcade_variant(const std::string& label, const std::string& car) {
    torv::data::CarVariant v;
    v.label = label;
    v.base_label = car;
    return v;
}

// "road": stock rows of grade 0 and tyre rows of grades 1..9 (grade 4 front only: no pair);
// "plain": stock rows, no tyre goods; "car_c": the arcade variants' car with tyre records of
// types a (0), d (3) and k (10), and a front record of type b (1) alone.
Disc disc() {
    ThirdCarDatabaseBuilder b;
    Disc d;
    d.road = stock(b, "road");
    for (std::uint8_t g = 1; g <= 9; ++g) {
        d.front.push_back(row(b, TableId::front_tire, "road_ft" + std::to_string(g), "road", g));
        // Leaving out the rear row of grade 4 gives the road car a front tyre without a partner,
        // so type 4 must be neither offered nor accepted.
        if (g != 4) d.rear.push_back(row(b, TableId::rear_tire, "road_rt" + std::to_string(g), "road", g));
    }
    // This row is in no slot of d.road. The gearbox test fits it by hand.
    d.racing_gear = row(b, TableId::gear, "road_gear_racing", "road", 1);
    // The three escaped bytes are one UTF-8 dash, which lets the tests see that names pass through
    // the filter.
    b.add_car("road", "Road \xE2\x80\x94 Car", d.road);
    // The empty name makes an online car of "plain" fall back to its label.
    b.add_car("plain", "", stock(b, "plain"));
    b.add_car("car_c", "Car C", stock(b, "car_c"));
    // The last letter of the label carries the type, counted from a, so k is type 10. The record
    // bytes can all stay zero since the lookup goes by label.
    for (const char* letter : {"a", "d", "k"}) {
        b.add(TableId::front_tire, std::string("ft_car_c_") + letter, std::vector<std::uint8_t>(32, 0));
        b.add(TableId::rear_tire, std::string("rt_car_c_") + letter, std::vector<std::uint8_t>(32, 0));
    }
    b.add(TableId::front_tire, "ft_car_c_b", std::vector<std::uint8_t>(32, 0));
    b.add_arcade_car(arcade_variant("_fast", "car_c"));
    // The order of the two "gone" entries matters: the one with the missing car must come first,
    // or the lookup would never have to pass over it.
    b.add_arcade_car(arcade_variant("gone", "no_such_car"));
    b.add_arcade_car(arcade_variant("gone", "car_c"));
    b.add_arcade_car(arcade_variant("slow", "car_c"));
    d.db = b.build();
    torv::data::ModCar mod;
    mod.label = "my_mod";
    mod.donor = "road";
    // The mod car has to follow the assignment from build(), which replaces the whole database.
    d.db.add_mod_car(mod);
    return d;
}

TEST(OnlineCarFromDatabase, DatabaseAndModCars) {
    const Disc d = disc();
    const OnlineCar road = torv::game::online_car_from_db(d.db, "road", 9);
    EXPECT_EQ(road.kind, OnlineCarKind::Database);
    EXPECT_EQ(road.label, "road");
    // One dash character of three bytes becomes a single "-", not three.
    EXPECT_EQ(road.name, "Road - Car");
    EXPECT_EQ(road.paint, 9);
    // -1 means the default tyres of the car's kind, not a missing value.
    EXPECT_EQ(road.tires, -1);
    EXPECT_EQ(road.settings, torv::game::kDefaultCarSettings);
    EXPECT_TRUE(road.mod_hash.empty());
    EXPECT_EQ(torv::game::online_car_from_db(d.db, "plain", 0).name, "plain");

    const OnlineCar mod = torv::game::online_car_from_db(d.db, "my_mod", 1);
    EXPECT_EQ(mod.kind, OnlineCarKind::ModCar);
    EXPECT_EQ(mod.donor, "road");
    // The donor's name is not borrowed: "road" has one, yet the mod car's stays empty.
    EXPECT_TRUE(mod.name.empty());
    EXPECT_TRUE(mod.mod_hash.empty());
}

TEST(OnlineCarFromDatabase, GarageCars) {
    const Disc d = disc();
    torv::game::GarageCar garage;
    garage.label = "road";
    // The paint is clamped to 0..255 rather than cut to a byte: 300 gives 255, where cutting would
    // give 44, and -4 below gives 0.
    garage.value = 300;
    garage.parts = d.road;
    // Changing one slot makes the garage parts differ from the stock ones, so the comparison below
    // shows that they come from the garage car and not from the database entry.
    garage.parts[0] = 42;
    garage.settings.final_drive = 4100;
    garage.cond_a = 1500.0f;
    garage.cond_b = -2.5f;
    garage.text3 = "rim_3";
    OnlineCar car = torv::game::online_car_from_garage(d.db, garage);
    EXPECT_EQ(car.kind, OnlineCarKind::Garage);
    EXPECT_EQ(car.name, "Road - Car");
    EXPECT_EQ(car.paint, 255);
    EXPECT_EQ(car.parts, garage.parts);
    EXPECT_EQ(car.settings, garage.settings);
    EXPECT_EQ(car.condition[0], 1500.0f);
    EXPECT_EQ(car.condition[1], -2.5f);
    EXPECT_EQ(car.wheel, "rim_3");
    garage.value = -4;
    EXPECT_EQ(torv::game::online_car_from_garage(d.db, garage).paint, 0);
}

TEST(OnlineCarFromDatabase, ArcadeCarsByTheirExactLabel) {
    const Disc d = disc();
    OnlineCar car = torv::game::online_car_from_arcade(d.db, "_fast", 4);
    EXPECT_EQ(car.kind, OnlineCarKind::Arcade);
    EXPECT_EQ(car.label, "car_c");
    EXPECT_EQ(car.arcade_label, "_fast");
    EXPECT_EQ(car.name, "Car C");
    EXPECT_EQ(car.paint, 4);
    // The lookup that tyres use takes the label without its underscore; construction does not.
    EXPECT_EQ(torv::game::online_car_from_arcade(d.db, "fast", 4), OnlineCar());
    ASSERT_NE(torv::game::online_arcade_variant(d.db, "fast"), nullptr);
    EXPECT_EQ(torv::game::online_arcade_variant(d.db, "fast")->label, "_fast");
    // Just the leading underscore may be left out. "ast" is also an ending of "_fast", but it must
    // not match.
    EXPECT_EQ(torv::game::online_arcade_variant(d.db, "ast"), nullptr);
    // The first "gone" names a missing car, so the second is taken.
    car = torv::game::online_car_from_arcade(d.db, "gone", 0);
    EXPECT_EQ(car.label, "car_c");
    EXPECT_EQ(car.arcade_label, "gone");

    // Here the sole variant of that label points to a missing car, so there is no later entry to
    // fall back on and the result is a default OnlineCar.
    ThirdCarDatabaseBuilder b;
    b.add_arcade_car(arcade_variant("lost", "missing"));
    const torv::data::CarDatabase empty = b.build();
    EXPECT_EQ(torv::game::online_car_from_arcade(empty, "lost", 3), OnlineCar());
}

TEST(OnlineCarTires, Choices) {
    const Disc d = disc();
    OnlineCar road = torv::game::online_car_from_db(d.db, "road", 0);
    // Type 4 has no rear part; type 0 is the car's own pair.
    EXPECT_EQ(torv::game::online_tire_choices(d.db, road), (Types{0, 1, 2, 3, 5, 6, 7, 8, 9}));
    EXPECT_EQ(torv::game::online_tire_choices(d.db, torv::game::online_car_from_db(d.db, "plain", 0)), (Types{0}));
    OnlineCar arcade = torv::game::online_car_from_arcade(d.db, "_fast", 0);
    // car_c has pairs for a, d and k, which are 0, 3 and 10. Its front record of type 1 has no
    // rear partner and is left out.
    EXPECT_EQ(torv::game::online_tire_choices(d.db, arcade), (Types{0, 3, 10}));
    // The choices of an arcade car depend on its arcade label too: label is still "car_c" here,
    // but the unknown variant leaves nothing to choose.
    arcade.arcade_label = "nothing";
    EXPECT_TRUE(torv::game::online_tire_choices(d.db, arcade).empty());
    OnlineCar unknown;
    unknown.label = "nowhere";
    EXPECT_TRUE(torv::game::online_tire_choices(d.db, unknown).empty());

    // Type 3 is grade 3, at index 2 in both lists because the gap in rear starts after it. Type 0
    // on the next line reads slots 22 and 23, the front and rear tyres, from the car itself.
    EXPECT_EQ(torv::game::fitted_tires(d.db, "road", 3), (std::pair{d.front[2], d.rear[2]}));
    EXPECT_EQ(torv::game::fitted_tires(d.db, "road", 0), (std::pair{d.road[22], d.road[23]}));
    EXPECT_FALSE(torv::game::fitted_tires(d.db, "road", 10));
    EXPECT_FALSE(torv::game::fitted_tires(d.db, "road", -1));
    // Type 10 is found through the letter k. Type 1 fails for want of a rear record, and type 12
    // has no record at all.
    EXPECT_TRUE(torv::game::tire_records(d.db, "car_c", 10));
    EXPECT_FALSE(torv::game::tire_records(d.db, "car_c", 1));
    EXPECT_FALSE(torv::game::tire_records(d.db, "car_c", 12));
}

TEST(OnlineCarTires, SettingTyres) {
    const Disc d = disc();
    // The default type of each kind stores -1.
    OnlineCar road = torv::game::online_car_from_db(d.db, "road", 0);
    EXPECT_TRUE(torv::game::set_online_car_tires(d.db, road, 3));
    EXPECT_EQ(road.tires, 3);
    EXPECT_EQ(torv::game::online_car_tires(d.db, road), 3);
    // Type 0 is the road car's default, so it is stored as -1, and reading the tyres back turns -1
    // into 0 again.
    EXPECT_TRUE(torv::game::set_online_car_tires(d.db, road, 0));
    EXPECT_EQ(road.tires, -1);
    EXPECT_EQ(torv::game::online_car_tires(d.db, road), 0);
    // A refused type, whether it lacks a pair (4) or is out of range (10), must leave the earlier
    // choice as it was.
    EXPECT_FALSE(torv::game::set_online_car_tires(d.db, road, 4));
    EXPECT_FALSE(torv::game::set_online_car_tires(d.db, road, 10));
    EXPECT_EQ(road.tires, -1);

    OnlineCar arcade = torv::game::online_car_from_arcade(d.db, "_fast", 0);
    // For an arcade car the default behind -1 is type 10, not 0. Setting 10 below therefore stores
    // -1, while 3 is stored as it is.
    EXPECT_EQ(torv::game::online_car_tires(d.db, arcade), 10);
    EXPECT_TRUE(torv::game::set_online_car_tires(d.db, arcade, 3));
    EXPECT_EQ(arcade.tires, 3);
    EXPECT_TRUE(torv::game::set_online_car_tires(d.db, arcade, 10));
    EXPECT_EQ(arcade.tires, -1);

    // A garage car's tyres are parts.
    OnlineCar garage = torv::game::online_car_from_db(d.db, "road", 0);
    // Switching the kind and filling the parts by hand is enough to make a garage car for these
    // calls.
    garage.kind = OnlineCarKind::Garage;
    garage.parts = d.road;
    EXPECT_EQ(torv::game::online_car_tires(d.db, garage), 0); // the stock row's byte 16
    // The choice is written into slots 22 and 23 as row ids, and tires stays -1. Reading it back
    // has to find the type from the fitted rows.
    EXPECT_TRUE(torv::game::set_online_car_tires(d.db, garage, 3));
    EXPECT_EQ(garage.tires, -1);
    EXPECT_EQ(garage.parts[22], d.front[2]);
    EXPECT_EQ(garage.parts[23], d.rear[2]);
    EXPECT_EQ(torv::game::online_car_tires(d.db, garage), 3);
    // With no row for the front id the type is unknown, although slot 23 still holds a good rear
    // tyre of type 3.
    garage.parts[22] = 12345;
    EXPECT_EQ(torv::game::online_car_tires(d.db, garage), -1);

    OnlineCar unknown;
    unknown.label = "nowhere";
    EXPECT_EQ(torv::game::online_car_tires(d.db, unknown), -1);
    // Even type 0 is refused when the car is not in the database, since there are no own tyres to
    // go back to.
    EXPECT_FALSE(torv::game::set_online_car_tires(d.db, unknown, 0));
}

TEST(OnlineCarParts, PartsAndSettings) {
    const Disc d = disc();
    OnlineCar road = torv::game::online_car_from_db(d.db, "road", 0);
    EXPECT_EQ(torv::game::online_car_parts(d.db, road), d.road);
    // Setting the field directly passes by the check in set_online_car_tires, which is how type 4
    // can be stored further down.
    road.tires = 5;
    torv::data::Parts fitted = d.road;
    fitted[22] = d.front[4];
    fitted[23] = d.rear[3];
    EXPECT_EQ(torv::game::online_car_parts(d.db, road), fitted);
    road.tires = 4; // no pair of that type: the car's own tyres
    EXPECT_EQ(torv::game::online_car_parts(d.db, road), d.road);
    road.tires = 5;

    // The expected settings are computed from the parts with the type 5 tyres on, not from the
    // stock parts, so tires has to be 5 again before this line.
    const torv::sim::CarSettings stock = torv::sim::stock_settings(d.db, "road", fitted);
    EXPECT_EQ(torv::game::online_car_settings(d.db, road), stock);
    EXPECT_TRUE(torv::game::online_car_tunable(d.db, road));

    // Settings equal to stock are never kept as custom; others are.
    torv::sim::CarSettings changed = stock;
    changed.wing.front += 3;
    torv::game::set_online_car_settings(d.db, road, changed);
    EXPECT_EQ(road.custom_settings, changed);
    EXPECT_EQ(torv::game::online_car_settings(d.db, road), changed);
    // Storing the stock settings clears the custom ones set just before; it does not keep a copy
    // equal to stock.
    torv::game::set_online_car_settings(d.db, road, stock);
    EXPECT_FALSE(road.custom_settings);

    OnlineCar arcade = torv::game::online_car_from_arcade(d.db, "_fast", 0);
    EXPECT_FALSE(torv::game::online_car_parts(d.db, arcade));
    EXPECT_FALSE(torv::game::online_car_settings(d.db, arcade));
    EXPECT_FALSE(torv::game::online_car_tunable(d.db, arcade));
    // An arcade car cannot be tuned, so the call changes nothing and custom_settings stays empty.
    torv::game::set_online_car_settings(d.db, arcade, changed);
    EXPECT_FALSE(arcade.custom_settings);

    // The copy still has tires set to 5. Its parts must come back unchanged all the same, because
    // a garage car's tyres are read from its slots.
    OnlineCar garage = road;
    garage.kind = OnlineCarKind::Garage;
    garage.parts[3] = 77;
    EXPECT_EQ(torv::game::online_car_parts(d.db, garage), garage.parts);
    // A garage car's settings are written to its own settings field.
    torv::game::set_online_car_settings(d.db, garage, changed);
    EXPECT_EQ(garage.settings, changed);
    EXPECT_EQ(torv::game::online_car_settings(d.db, garage), changed);

    OnlineCar unknown;
    unknown.label = "nowhere";
    EXPECT_FALSE(torv::game::online_car_parts(d.db, unknown));
    EXPECT_FALSE(torv::game::online_car_settings(d.db, unknown));
    EXPECT_FALSE(torv::game::online_car_tunable(d.db, unknown));
    // Custom settings are returned even though the car is unknown, so they do not depend on the
    // database lookup.
    unknown.custom_settings = changed;
    EXPECT_EQ(torv::game::online_car_settings(d.db, unknown), changed);
}

TEST(OnlineCarParts, RacingGearbox) {
    const Disc d = disc();
    OnlineCar garage = torv::game::online_car_from_db(d.db, "road", 0);
    garage.parts = d.road;
    EXPECT_FALSE(torv::game::online_car_racing_gearbox(d.db, garage)); // garage kind not set yet
    garage.kind = OnlineCarKind::Garage;
    EXPECT_FALSE(torv::game::online_car_racing_gearbox(d.db, garage)); // byte 16 is 0
    // Slot 18 is the gearbox. Its new row has grade 1 where the stock row has 0, and that turns
    // the answer to true.
    garage.parts[18] = d.racing_gear;
    EXPECT_TRUE(torv::game::online_car_racing_gearbox(d.db, garage));
    // The same parts count for nothing once the car is a database car again: the fitted gearbox is
    // looked at for garage cars.
    garage.kind = OnlineCarKind::Database;
    EXPECT_FALSE(torv::game::online_car_racing_gearbox(d.db, garage));
}

TEST(OnlineCarText, TyreNames) {
    // Both ends are covered: 11 is the last type with a name, and 12 and -1 give "?".
    const std::pair<std::int32_t, const char*> table[] = {
        {0, "Stock tires"},          {1, "Sports tires"},      {3, "Racing Slick tires"},
        {9, "Simulation tires"},     {10, "Arcade Racing tires"}, {11, "Arcade Drift tires"},
        {12, "?"},                   {-1, "?"},
    };
    for (const auto& [type, name] : table) EXPECT_EQ(torv::game::tire_type_name(type), name) << type;
}

// An empty piece still gets its comma, so {"1", "", "2"} gives "1,,2". The table of refused texts
// relies on this.
std::string numbers(const std::vector<std::string>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "," : "") + pieces[i];
    return out;
}

TEST(OnlineCarText, SettingsText) {
    torv::sim::CarSettings s = torv::game::kDefaultCarSettings;
    s.gear_ratios[0] = -3300;
    // The extreme values sit in the last entry and in final_drive, so the writer and the reader
    // both have to cover the full 32-bit range.
    s.stability_levels[3] = std::numeric_limits<std::int32_t>::min();
    s.final_drive = std::numeric_limits<std::int32_t>::max();
    const std::string text = torv::game::settings_text(s);
    // Eight gear ratios come before final_drive: "-3300", seven times ",0", then ",21474", the
    // first digits of 2147483647, make 25 characters.
    EXPECT_EQ(text.substr(0, 25), "-3300,0,0,0,0,0,0,0,21474");
    EXPECT_EQ(text.substr(text.size() - 12), ",-2147483648");
    EXPECT_EQ(torv::game::settings_from_text(text), s);

    std::vector<std::string> pieces(52, "0");
    struct TextCase {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Works on a copy of the 52 zeros, so each case changes one entry and the shared list stays
    // intact.
    auto with = [&](std::size_t at, const std::string& piece) {
        std::vector<std::string> p = pieces;
        p[at] = piece;
        return numbers(p);
    };
    // Leading blanks and a sign are allowed, but whatever follows the digits is refused. The NUL
    // case gives its string a length of 2, since a plain literal would end before the NUL and read
    // as a valid "1".
    const TextCase table[] = {
        {"52 zeros", numbers(pieces), true},
        {"empty", "", false},
        {"a trailing comma", numbers(pieces) + ",", false},
        {"51 pieces", numbers(std::vector<std::string>(51, "0")), false},
        {"53 pieces", numbers(std::vector<std::string>(53, "0")), false},
        {"leading blanks and a minus", with(5, "  -17"), true},
        {"a plus", with(5, "+17"), true},
        {"a trailing blank", with(5, "17 "), false},
        {"an empty piece", with(5, ""), false},
        {"blanks alone", with(5, "  "), false},
        {"letters", with(5, "1x"), false},
        {"hexadecimal", with(5, "0x10"), false},
        {"2147483647", with(5, "2147483647"), true},
        {"2147483648", with(5, "2147483648"), false},
        {"-2147483649", with(5, "-2147483649"), false},
        {"far out of range", with(5, "99999999999999999999999"), false},
        {"a NUL byte", with(5, std::string("1\0", 2)), false},
    };
    for (const TextCase& c : table) EXPECT_EQ(torv::game::settings_from_text(c.text).has_value(), c.accepted) << c.what;
    const auto parsed = torv::game::settings_from_text(with(5, "  -17"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at(5), -17);

    // The visitor sees the entries in their declared order.
    torv::sim::CarSettings seq{};
    std::int32_t next = 0;
    // The visitor gets each entry by reference and writes a running count into it, so an entry's
    // value is its position: brake_controller.rear is 12, and the last stability level is 51, the
    // 52nd entry.
    torv::game::each_setting(seq, [&](std::int32_t& v) { v = next++; });
    EXPECT_EQ(seq.gear_ratios[0], 0);
    EXPECT_EQ(seq.brake_controller.rear, 12);
    EXPECT_EQ(seq.stability_levels[3], 51);
}

TEST(OnlineCarText, NameFilter) {
    EXPECT_EQ(torv::game::filter_car_name("Plain ~name~"), "Plain ~name~");
    // The tab and byte 0x7F vanish, while a character of several bytes becomes one "-": two bytes
    // after c, four after d. The literal is split because a hex escape would take in the following
    // c or d as another digit.
    EXPECT_EQ(torv::game::filter_car_name("a\tb\x7F" "c\xC3\xA9" "d\xF0\x9F\x9A\x97"), "abc-d-");
    // The length of 3 keeps the NUL inside the string; without it the name would end after "x".
    EXPECT_EQ(torv::game::filter_car_name(std::string("x\0y", 3)), "xy");
}

} // namespace
