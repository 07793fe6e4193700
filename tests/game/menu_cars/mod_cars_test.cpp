// The mod cars in the menus over a windowless menu runtime: a disc with three game cars of
// three makers, mod cars and mod makers from builders that read the mod listing, and the
// scripts' car data, maker and nation modules built as the disc's scripts hold them.

#include "game/menu_cars/mod_cars.h"
#include "game/menu_cars/refresh_mod_cars.h"

#include "game/menu/menu_services.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kelv::test {
namespace {

using script::Kind;
using script::Module;
using script::Value;

// What a listed label stands for in these tests. build() looks a car up here by the label cut from
// its file's path, so each label that goes into a listing needs an entry in ModKit::cars.
struct ModCar {
    // The row id in GENERIC_CAR. It is also the number a garage slot keeps in unknown_code while
    // its car is gone.
    std::uint32_t id;
    // Written into byte 15 of the car's row. 3 is mkA in the kit's makers table and 40 is the mod
    // maker mm; 99 belongs to no maker, which is how mod_x ends up without a list.
    std::uint8_t maker;
    bool for_sale;
    // Picture path as the mod's file would give it, either relative to the mod's folder or
    // absolute. Empty means the car names no logo.
    std::string logo;
};

// A GENERIC_CAR row of 24 bytes with the country (byte 14) and maker (byte 15).
DbBytes car_row(std::uint8_t country, std::uint8_t maker) {
    DbBytes row(24, 0);
    row[14] = country;
    row[15] = maker;
    return row;
}

// The builder callbacks capture this, so a ModKit has to stay where it was constructed: copying or
// moving it would leave the database calling into the old object.
struct ModKit {
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    // Cars of the listing's files by label; the folder of their files.
    std::map<std::string, ModCar> cars{{"mod_a", {100, 3, true, ""}},
                                       {"mod_b", {101, 40, true, ""}},
                                       {"mod_c", {102, 3, false, ""}},
                                       {"mod_x", {103, 99, true, ""}}};
    // read_makers copies this vector when the database loads, so a maker pushed later shows up
    // only after loaded is set to false and get() runs again.
    std::vector<db::ModMakerDef> makers;
    // Used twice, by listing() to write the paths and by build() to cut the label back out. Change
    // it before calling listing(), and don't load an older listing after the change, or the label
    // comes out wrong.
    std::string car_folder = "mods/m1/cars/";

    explicit ModKit(const std::string& mods_folder = {}) {
        kit.files.add("specdb/DB/GENERIC_CAR.idi", label_list({{"g1", 1}, {"g2", 2}, {"g3", 3}}));
        kit.files.add("specdb/DB/GENERIC_CAR.dbt",
                      plain_table(24, {{1, car_row(5, 3)}, {2, car_row(5, 4)}, {3, car_row(6, 7)}}));
        // The one mod maker that is there from the start. Its maker number 40 is the one mod_b
        // carries, and its country code IT is what the nation tests look up.
        db::ModMakerDef mm;
        mm.key = "mm";
        mm.name = "Mod Motors";
        mm.country = "IT";
        mm.maker_number = 40;
        mm.second_number = 41;
        makers.push_back(mm);
        menu::RuntimeConfig config = kit.config();
        config.mods_folder = mods_folder;
        rt = kit.runtime(config);
        rt->vm().require("menu");
        natives = menu::natives_of(*rt);
        // The listing and the builders both have to be in place before get() below, because that
        // load is what turns them into cars.
        listing({"mod_a", "mod_b", "mod_c", "mod_x"});
        menu::Database& database = *natives->database;
        database.mod_builders = builders();
        database.tables.makers = {{3, "mkA"}, {4, "mkB"}, {7, "mkC"}};
        // Creating the runtime may already have loaded the database without the builders. Dropping
        // the flag makes get() load again, this time with the mod cars and the makers table set
        // above.
        database.loaded = false;
        database.get(natives->config);
        // Notes from the setup are dropped, so a test that checks notes() sees just what its own
        // calls wrote.
        rt->clear_notes();
    }

    // Writes one line per label: the mod's name, a tab and the file's path, as in "m1", tab,
    // "mods/m1/cars/mod_a.ini". Calling it alone changes nothing in the menus; a database load or
    // refresh_mod_cars has to follow. An empty list gives an empty listing, which means no mod
    // cars.
    void listing(const std::vector<std::string>& labels) {
        std::string text;
        for (const std::string& label : labels) text += "m1\t" + car_folder + label + ".ini\n";
        kit.files.add("mods/.cars", text);
    }

    // Stands in for the real reader of car files. With current null it builds the whole listing;
    // otherwise it builds just the files whose path current does not have yet, so cars already
    // present are not added twice.
    db::ModCars build(std::string_view listing, const db::ModCars* current) {
        db::ModCars set;
        while (!listing.empty()) {
            const std::size_t end = listing.find('\n');
            const std::string line(listing.substr(0, end));
            // The last line may lack its newline. Then end is npos, the line is the whole rest,
            // and the view has to be emptied by hand, since npos + 1 wraps to 0 and would repeat
            // the same text forever.
            listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
            const std::string path = line.substr(line.find('\t') + 1);
            // The 4 is the length of ".ini". For "mods/m1/cars/mod_a.ini" the path has 22
            // characters and the folder 13, so 22 - 13 - 4 = 5 characters remain: "mod_a".
            const std::string label = path.substr(car_folder.size(), path.size() - car_folder.size() - 4);
            if (current && std::any_of(current->statuses.begin(), current->statuses.end(),
                                       [&](const db::ModCarStatus& s) { return s.path == path; }))
                continue;
            // at() throws for a label that cars does not hold, so a typo in a test's listing fails
            // loudly instead of giving an empty car.
            const ModCar& car = cars.at(label);
            db::ModCarStatus status;
            status.mod = "m1";
            status.path = path;
            status.label = label;
            set.statuses.push_back(status);
            db::ModCarDef& def = set.defs[label];
            def.label = label;
            def.path = path;
            def.donor = "g1";
            def.logo = car.logo;
            def.for_sale = car.for_sale ? 1 : 0;
            // Country 9 differs from the countries of the game's rows (5, 5 and 6), so a mod car's
            // row cannot be mistaken for one of a game maker's home rows.
            set.added_rows["GENERIC_CAR"].emplace_back(car.id, car_row(9, car.maker));
            set.added_labels["GENERIC_CAR"].emplace_back(label, car.id);
            // Names the rows and labels that came with this car, so that they can be told apart
            // from the game's own when the car is taken out again.
            set.owned[label].rows["GENERIC_CAR"] = {car.id};
            set.owned[label].labels["GENERIC_CAR"] = {label};
        }
        return set;
    }

    // The callbacks ignore the database and the text tables they are handed and answer from cars
    // and makers. Only the listing text decides which cars exist.
    db::ModBuilders builders() {
        db::ModBuilders b;
        b.build = [this](db::SpecDb&, std::string_view listing, const std::map<int, std::string>&) {
            return build(listing, nullptr);
        };
        b.build_more = [this](db::SpecDb&, std::string_view listing, const std::map<int, std::string>&,
                              const db::ModCars& current) { return build(listing, &current); };
        b.read_makers = [this](std::string_view, const std::map<int, std::string>&, const std::map<int, std::string>&,
                               const std::map<int, std::string>&, const db::ModMakers*) {
            db::ModMakers set;
            set.defs = makers;
            return set;
        };
        return b;
    }

    // Hands out the notes and clears them, so two calls in a row never return the same note. Tests
    // also call it just to throw away what came before.
    std::vector<std::string> notes() {
        std::vector<std::string> out(rt->notes().begin(), rt->notes().end());
        rt->clear_notes();
        return out;
    }
    // Sets both directions of the link: the module knows its parent, and the parent has a member
    // of that name holding it. The second is what lets code find it by name from the root or from
    // a script's module.
    std::shared_ptr<Module> module(const std::shared_ptr<Module>& parent, const std::string& name) {
        auto m = std::make_shared<Module>(name, parent);
        parent->define(name, m->as_value());
        return m;
    }
};

Value S(const std::string& t) { return Value::string(t); }
Value I(std::int32_t v) { return Value::of_int(v); }
Value texts(const std::vector<std::string>& items) {
    std::vector<Value> values;
    for (const auto& t : items) values.push_back(S(t));
    return Value::array(values);
}
// A missing or non-array member gives the single text "(no list)", so a test can tell a list that
// was removed from one that is merely empty.
std::vector<std::string> list_of(const Module& m, const std::string& name) {
    const auto var = m.find(name);
    std::vector<std::string> out;
    if (!var || var->value.kind != Kind::array) return {"(no list)"};
    for (const Value& v : *var->value.items()) out.push_back(v.to_string());
    return out;
}
// -99 stands for a missing member or one that is no integer. No count expected in these tests is
// negative, so it cannot pass for a real one.
std::int32_t count_of(const Module& m, const std::string& name) {
    const auto var = m.find(name);
    return var && var->value.kind == Kind::integer ? var->value.integer : -99;
}

// A car-list script's module: NewCarData and CarData, each with mkA's list of three.
struct CarLists {
    std::shared_ptr<Module> top, new_cars, all_cars;
    // Only mkA has lists here. The lists of mm must therefore be created by the code under test,
    // and mod_x has nowhere to go.
    explicit CarLists(ModKit& k) {
        top = std::make_shared<Module>("carlist", k.rt->vm().root);
        new_cars = k.module(top, "NewCarData");
        all_cars = k.module(top, "CarData");
        for (const auto& m : {new_cars, all_cars}) {
            m->define("mkA_carlist", texts({"g1", "old1", "old2"}));
            m->define("mkA_carnum", I(3));
        }
    }
};

// mod_a and mod_c have maker 3, so both belong to mkA. The lists of three become four in
// NewCarData, with mod_a alone, and five in CarData, with both; each count member has to move with
// its list.
TEST(ModCarLists, CarsJoinTheirMakersLists) {
    ModKit k;
    CarLists lists(k);
    menu::add_mod_cars_to_lists(*k.natives, lists.top);
    EXPECT_EQ(list_of(*lists.new_cars, "mkA_carlist"), (std::vector<std::string>{"g1", "old1", "old2", "mod_a"}));
    EXPECT_EQ(count_of(*lists.new_cars, "mkA_carnum"), 4);
    // mod_c is not for sale: only the general car data has it.
    EXPECT_EQ(list_of(*lists.all_cars, "mkA_carlist"),
              (std::vector<std::string>{"g1", "old1", "old2", "mod_a", "mod_c"}));
    EXPECT_EQ(count_of(*lists.all_cars, "mkA_carnum"), 5);
    // The mod maker gets a list of its own in both.
    for (const auto& m : {lists.new_cars, lists.all_cars}) {
        EXPECT_EQ(list_of(*m, "mm_carlist"), (std::vector<std::string>{"mod_b"}));
        EXPECT_EQ(count_of(*m, "mm_carnum"), 1);
    }
    EXPECT_EQ(k.notes(), (std::vector<std::string>{
                             "mod car mod_x: no list of its maker's cars in carlist::NewCarData",
                             "mod car mod_x: no list of its maker's cars in carlist::CarData"}));
    // The script's module is remembered here, which is how a later refresh can find the lists it
    // has to change.
    ASSERT_EQ(k.natives->database->car_lists.size(), 1u);

    // A second pass over the same module must add no car twice and must not remember the module
    // twice. The notes for mod_x do come again, since its search for a list is repeated.
    menu::add_mod_cars_to_lists(*k.natives, lists.top);
    EXPECT_EQ(count_of(*lists.new_cars, "mkA_carnum"), 4);
    EXPECT_EQ(list_of(*lists.all_cars, "mkA_carlist").size(), 5u);
    EXPECT_EQ(list_of(*lists.all_cars, "mm_carlist").size(), 1u);
    EXPECT_EQ(k.notes().size(), 2u);
    EXPECT_EQ(k.natives->database->car_lists.size(), 1u);
}

// Scripts may hold anything under these names. A NewCarData that is a number must not stop the
// work on CarData, and a list that is a plain text stays as it is together with its count of 1.
TEST(ModCarLists, MembersOfOtherKindsArePassedOver) {
    ModKit k;
    auto top = std::make_shared<Module>("carlist", k.rt->vm().root);
    top->define("NewCarData", I(4)); // no module
    auto all = k.module(top, "CarData");
    all->define("mkA_carlist", S("g1")); // no array
    all->define("mkA_carnum", I(1));
    menu::add_mod_cars_to_lists(*k.natives, top);
    EXPECT_EQ(all->find("mkA_carlist")->value.as_string(), "g1");
    EXPECT_EQ(count_of(*all, "mkA_carnum"), 1);
    // A count that is no integer stays; the list still grows.
    all->define("mkA_carlist", texts({}));
    all->define("mkA_carnum", S("0"));
    menu::add_mod_cars_to_lists(*k.natives, top);
    EXPECT_EQ(list_of(*all, "mkA_carlist"), (std::vector<std::string>{"mod_a", "mod_c"}));
    EXPECT_EQ(all->find("mkA_carnum")->value.as_string(), "0");
    // A null module has to be accepted without a crash; there is nothing to compare afterwards.
    menu::add_mod_cars_to_lists(*k.natives, nullptr);
}

// The required script only pushes nil and pops it, so the longer lists can come only from what the
// runtime does after a require. The lists are made beforehand in the module handed to require, as
// a real script would have left them.
TEST(ModCarLists, TheRequireHookAddsThemToCarListScripts) {
    ModKit k;
    k.kit.add_script("cars/maker_carlist", "NIL_CONST\nPOP\n");
    CarLists lists(k);
    k.rt->vm().require("cars/maker_carlist", lists.top);
    EXPECT_EQ(count_of(*lists.new_cars, "mkA_carnum"), 4);
    EXPECT_EQ(list_of(*lists.all_cars, "mm_carlist"), (std::vector<std::string>{"mod_b"}));
}

// The arcade and career maker modules of the disc's scripts.
struct MakerPages {
    std::shared_ptr<Module> arcade_makers, arcade_root, nations, dealers;
    // Builds the modules under the root by the names the code looks up there. They must exist
    // before add_mod_makers_to_menus or a require runs, or the makers find no page to join.
    explicit MakerPages(ModKit& k) {
        auto root = k.rt->vm().root;
        auto arcade = k.module(root, "ArcadeProject");
        arcade_makers = k.module(arcade, "MakerData");
        arcade_makers->define("Italy_makers", texts({"mkC"}));
        arcade_makers->define("Japan_makers", texts({"mkA", "mkB"}));
        arcade_makers->define("_makers", texts({}));
        arcade_root = k.module(arcade, "MakerRoot");
        arcade_root->define("europe_nation_list", texts({"Germany", "Italy", "Spain"}));
        // Runs parallel to the list of names above: index 0 is Germany with DE, 1 is Italy with
        // IT, 2 is Spain, also with IT. The doubled code is deliberate input for the case where
        // two nations match.
        arcade_root->define("europe_nation_list2", texts({"DE", "IT", "IT"}));
        auto career = k.module(root, "VXmodeProject");
        nations = k.module(career, "NationData");
        // The career side has its code in a member named after the nation plus "2", so IT leads
        // from Italy2 to Italy, and from there to Italy_dealers and Italy_hall.
        nations->define("Italy2", S("IT"));
        nations->define("Italy_dealers", texts({"mkC"}));
        nations->define("Italy_hall", I(7));
        nations->define("Germany2", S("DE"));
        dealers = k.module(career, "DealerData");
    }
};

// The maker number comes from the key's length: "nn" gets 202 and "ooo" 203. Two keys of equal
// length in one test would share a number, and second_number is 60 for all of them.
db::ModMakerDef maker(const std::string& key, const std::string& country, std::int32_t country_number) {
    db::ModMakerDef d;
    d.key = key;
    d.name = key + " name";
    d.country = country;
    d.country_number = country_number;
    d.maker_number = 200 + static_cast<std::int32_t>(key.size());
    d.second_number = 60;
    return d;
}

// Shows the two ways to an arcade list, by country code and by the country number of the game's
// cars, next to the career lists, which go by code alone. nn joins Japan_makers through number 5
// and is still noted, because no career nation has the code XX.
TEST(ModMakers, JoinTheirNations) {
    ModKit k;
    // nn shares country 5 with the cars of both Japan makers (mkA and mkB); oo has none.
    k.makers.push_back(maker("nn", "XX", 5));
    k.makers.push_back(maker("ooo", "XX", -1));
    k.natives->database->loaded = false;
    k.natives->database->get(k.natives->config);
    k.notes();
    MakerPages pages(k);
    menu::add_mod_makers_to_menus(*k.natives);
    // The last index holding "IT" wins: Spain, which has no makers list.
    EXPECT_EQ(list_of(*pages.arcade_makers, "Italy_makers"), (std::vector<std::string>{"mkC"}));
    EXPECT_EQ(list_of(*pages.arcade_makers, "Spain_makers"), (std::vector<std::string>{"(no list)"}));
    EXPECT_EQ(list_of(*pages.arcade_makers, "Japan_makers"), (std::vector<std::string>{"mkA", "mkB", "nn"}));
    // A maker whose nation cannot be found must not end up in the list whose nation name is empty.
    EXPECT_EQ(list_of(*pages.arcade_makers, "_makers"), (std::vector<std::string>{}));
    EXPECT_EQ(list_of(*pages.nations, "Italy_dealers"), (std::vector<std::string>{"mkC", "mm"}));
    // The maker's member in NationData takes the value of its nation's hall, here the 7 of
    // Italy_hall.
    EXPECT_EQ(pages.nations->find("mm")->value.integer, 7);
    // The member has to exist and hold nil. Checking the pointer first matters, since the next
    // line reads through it.
    ASSERT_NE(pages.dealers->find("mm_subtuner"), nullptr);
    EXPECT_EQ(pages.dealers->find("mm_subtuner")->value.kind, Kind::nil);
    EXPECT_EQ(k.notes(), (std::vector<std::string>{"mod maker nn: no country page of XX",
                                                   "mod maker ooo: no country page of XX"}));
    // Running again leaves the lists at their lengths, three and two, but repeats both notes.
    menu::add_mod_makers_to_menus(*k.natives);
    EXPECT_EQ(list_of(*pages.arcade_makers, "Japan_makers").size(), 3u);
    EXPECT_EQ(list_of(*pages.nations, "Italy_dealers").size(), 2u);
    EXPECT_EQ(k.notes().size(), 2u);
}

// The makers are added after each require, whichever script it was, so zz is noted once per
// script. mm is handled twice as well and still stands only once in Italy_dealers.
TEST(ModMakers, AMakerWithoutACountryPageIsNotedAfterEveryRequiredScript) {
    ModKit k;
    k.makers.push_back(maker("zz", "ZZ", -1));
    k.natives->database->loaded = false;
    k.natives->database->get(k.natives->config);
    MakerPages pages(k);
    k.kit.add_script("pages/one", "NIL_CONST\nPOP\n");
    k.kit.add_script("pages/two", "NIL_CONST\nPOP\n");
    k.notes();
    k.rt->vm().require("pages/one", std::make_shared<Module>("one", k.rt->vm().root));
    k.rt->vm().require("pages/two", std::make_shared<Module>("two", k.rt->vm().root));
    EXPECT_EQ(k.notes(), (std::vector<std::string>{"mod maker zz: no country page of ZZ",
                                                   "mod maker zz: no country page of ZZ"}));
    EXPECT_EQ(list_of(*pages.nations, "Italy_dealers"), (std::vector<std::string>{"mkC", "mm"}));
}

// With FR in Spain's place, IT matches index 1 alone, so mm joins Italy_makers. It also finds its
// career page through Italy2, which is why no note is written.
TEST(ModMakers, TheNationOfTheirCountryCode) {
    ModKit k;
    MakerPages pages(k);
    pages.arcade_root->define("europe_nation_list2", texts({"DE", "IT", "FR"}));
    menu::add_mod_makers_to_menus(*k.natives);
    EXPECT_EQ(list_of(*pages.arcade_makers, "Italy_makers"), (std::vector<std::string>{"mkC", "mm"}));
    EXPECT_EQ(list_of(*pages.arcade_makers, "Japan_makers"), (std::vector<std::string>{"mkA", "mkB"}));
    EXPECT_EQ(k.notes(), std::vector<std::string>{});
}

// The first number of a maker goes into the makers table and the second into the tuners table,
// both leading to its key: 40 and 41 give mm, 202 and 60 give nn. The game's own entries, such as
// 3 for mkA, stay. A maker without a description shows its name as its text.
TEST(ModMakers, TheirNumbersAndTexts) {
    ModKit k;
    k.makers[0].description = "From Italy";
    k.makers.push_back(maker("nn", "JP", 1));
    k.natives->database->loaded = false;
    k.natives->database->get(k.natives->config);
    const menu::Database& database = *k.natives->database;
    EXPECT_EQ(database.tables.makers.at(40), "mm");
    EXPECT_EQ(database.tables.tuners.at(41), "mm");
    EXPECT_EQ(database.tables.makers.at(202), "nn");
    EXPECT_EQ(database.tables.tuners.at(60), "nn");
    EXPECT_EQ(database.tables.makers.at(3), "mkA");
    EXPECT_EQ(k.rt->translate(Value(), "TunerName", "mm"), "Mod Motors");
    EXPECT_EQ(k.rt->translate(Value(), "TunerDoc", "mm"), "From Italy");
    EXPECT_EQ(k.rt->translate(Value(), "TunerDoc", "nn"), "nn name");
}

// A garage entry of mod_a with every packed field filled and console words whose kept bits
// are set.
menu::GarageEntry mod_entry() {
    menu::GarageEntry e;
    e.used = 1;
    e.label = "mod_a";
    e.paint = 5;
    e.shown_power = 12345;
    e.shown_weight = 1234;
    e.obtained_day = 2453500;
    e.ride_order = 7;
    e.has_record = 1;
    // All bits set, so that the test can see which bits packing overwrites and which it leaves
    // alone.
    e.raw_words = {0xFFFFFFFFu, 0xFFFFFFFFu};
    e.raw_day = -1;
    e.raw_word = -1;
    return e;
}

// Follows one slot through a car's removal and return. The lists are joined first so that the
// refresh has a remembered module to change, and the slot is the current car so that its index
// must move aside and come back.
TEST(RefreshModCars, ParksAndRestoresGarageSlots) {
    ModKit k;
    CarLists lists(k);
    menu::add_mod_cars_to_lists(*k.natives, lists.top);
    k.notes();
    menu::GameState& game = k.rt->state();
    game.garage = {mod_entry(), menu::GarageEntry{}};
    game.garage[1].used = 1;
    game.garage[1].label = "g1";
    game.current_car = 0;
    game.available_cars = {"mod_a", "g1"};

    // Leaves out mod_a and mod_b. mod_a empties the garage slot, while mod_b was the only car of
    // mm.
    k.listing({"mod_c", "mod_x"});
    EXPECT_EQ(menu::refresh_mod_cars(*k.rt), std::vector<std::string>{});
    const menu::GarageEntry& parked = game.garage[0];
    EXPECT_EQ(parked.label, "");
    EXPECT_EQ(parked.used, 0);
    // The slot keeps mod_a's row id in place of its label, which is what a later refresh uses to
    // look for the car.
    EXPECT_EQ(parked.unknown_code, 100);
    // Word 1: kept bits 27-31 and 45-63; used 1 with a record (3), paint 5, power 12345,
    // weight 1234; worked by hand.
    const std::uint64_t word1 = 0xFFFFE000'00000000ull | 0x1Full << 27 | 3 | 5ull << 2 | 12345ull << 9 | 1234ull << 32;
    EXPECT_EQ(parked.raw_words[0], static_cast<std::uint32_t>(word1));
    EXPECT_EQ(parked.raw_words[1], static_cast<std::uint32_t>(word1 >> 32));
    // The day 2453500 is packed as 38 in the low 24 bits; the top eight keep what they held.
    EXPECT_EQ(static_cast<std::uint32_t>(parked.raw_day), 0xFF000000u | 38u);
    // ride_order 7 takes the low ten bits and the rest stay set.
    EXPECT_EQ(parked.raw_word, static_cast<std::int64_t>(~0x3FFull | 7));
    EXPECT_EQ(parked.has_record, 1);
    // No slot is current while its car is missing. The index 0 waits in hidden_current_car so the
    // choice can be put back.
    EXPECT_EQ(game.current_car, -1);
    EXPECT_EQ(game.hidden_current_car, 0);
    EXPECT_EQ(game.garage[1].label, "g1");
    // A missing car also leaves the set of available cars, while the game's g1 is untouched.
    EXPECT_EQ(game.available_cars, (std::set<std::string, std::less<>>{"g1"}));
    EXPECT_EQ(k.notes(), std::vector<std::string>{"mod cars taken out: 2"});
    // mkA keeps its list without mod_a; mm's list went with its last car.
    EXPECT_EQ(list_of(*lists.new_cars, "mkA_carlist"), (std::vector<std::string>{"g1", "old1", "old2"}));
    EXPECT_EQ(count_of(*lists.new_cars, "mkA_carnum"), 3);
    EXPECT_EQ(list_of(*lists.all_cars, "mkA_carlist"), (std::vector<std::string>{"g1", "old1", "old2", "mod_c"}));
    EXPECT_EQ(count_of(*lists.all_cars, "mkA_carnum"), 4);
    for (const auto& m : {lists.new_cars, lists.all_cars}) {
        EXPECT_EQ(m->find("mm_carlist"), nullptr);
        EXPECT_EQ(m->find("mm_carnum"), nullptr);
    }
    EXPECT_EQ(k.natives->database->car("mod_a"), nullptr);
    EXPECT_NE(k.natives->database->car("mod_c"), nullptr);

    k.listing({"mod_c", "mod_x", "mod_a", "mod_b"});
    // Returns the labels that were not there before this refresh. mod_c and mod_x stayed in the
    // listing, so they are not named.
    EXPECT_EQ(menu::refresh_mod_cars(*k.rt), (std::vector<std::string>{"mod_a", "mod_b"}));
    const menu::GarageEntry& back = game.garage[0];
    // The expected slot is the entry as it was before parking, except that the raw words stay in
    // their packed form.
    menu::GarageEntry want = mod_entry();
    want.raw_words = parked.raw_words;
    want.raw_day = parked.raw_day;
    want.raw_word = parked.raw_word;
    EXPECT_EQ(back, want);
    EXPECT_EQ(game.current_car, 0);
    EXPECT_EQ(game.hidden_current_car, -1);
    EXPECT_NE(k.natives->database->car("mod_a"), nullptr);
    EXPECT_EQ(list_of(*lists.new_cars, "mkA_carlist"), (std::vector<std::string>{"g1", "old1", "old2", "mod_a"}));
    EXPECT_EQ(list_of(*lists.new_cars, "mm_carlist"), (std::vector<std::string>{"mod_b"}));
    EXPECT_EQ(count_of(*lists.all_cars, "mm_carnum"), 1);
    const std::vector<std::string> notes = k.notes();
    ASSERT_FALSE(notes.empty());
    // Looks at the last note only, since joining the lists again may write others before it.
    EXPECT_EQ(notes.back(), "mod cars added: 2");
}

// Unlike a mod maker's list, which is removed with its last car, a list that the scripts defined
// has to remain as an empty array with a count of 0. The count goes from 0 to 2 with mod_a and
// mod_c and back.
TEST(RefreshModCars, AGameMakersListLosingItsLastModCarStaysEmpty) {
    ModKit k;
    auto top = std::make_shared<Module>("carlist", k.rt->vm().root);
    auto cars = k.module(top, "CarData");
    cars->define("mkA_carlist", texts({}));
    cars->define("mkA_carnum", I(0));
    menu::add_mod_cars_to_lists(*k.natives, top);
    EXPECT_EQ(count_of(*cars, "mkA_carnum"), 2);
    k.listing({"mod_b", "mod_x"});
    menu::refresh_mod_cars(*k.rt);
    EXPECT_EQ(list_of(*cars, "mkA_carlist"), std::vector<std::string>{});
    EXPECT_EQ(count_of(*cars, "mkA_carnum"), 0);
}

// mod_b is the only car of mm, so dropping it from the listing takes the maker out as well,
// although read_makers still returns it. When the car returns, the maker is appended to the nation
// lists and gets a new car list.
TEST(RefreshModCars, AModMakerThatGoesLeavesItsMenusAndComesBackAsNew) {
    ModKit k;
    MakerPages pages(k);
    pages.arcade_root->define("europe_nation_list2", texts({"DE", "IT", "FR"}));
    CarLists lists(k);
    menu::add_mod_cars_to_lists(*k.natives, lists.top);
    menu::add_mod_makers_to_menus(*k.natives);
    ASSERT_EQ(list_of(*pages.arcade_makers, "Italy_makers"), (std::vector<std::string>{"mkC", "mm"}));
    k.listing({"mod_a", "mod_c"});
    menu::refresh_mod_cars(*k.rt);
    EXPECT_EQ(list_of(*pages.arcade_makers, "Italy_makers"), (std::vector<std::string>{"mkC"}));
    EXPECT_EQ(list_of(*pages.nations, "Italy_dealers"), (std::vector<std::string>{"mkC"}));
    EXPECT_EQ(pages.nations->find("mm"), nullptr);
    k.listing({"mod_a", "mod_c", "mod_b"});
    menu::refresh_mod_cars(*k.rt);
    EXPECT_EQ(list_of(*pages.arcade_makers, "Italy_makers"), (std::vector<std::string>{"mkC", "mm"}));
    EXPECT_EQ(list_of(*pages.nations, "Italy_dealers"), (std::vector<std::string>{"mkC", "mm"}));
    EXPECT_EQ(list_of(*lists.all_cars, "mm_carlist"), (std::vector<std::string>{"mod_b"}));
}

// A matching row id is not enough to fill a parked slot: mod_z takes id 100 but is a different car
// from mod_a, so the slot keeps its code and waits.
TEST(RefreshModCars, ASlotWaitsForTheCarItWasParkedWith) {
    ModKit k;
    menu::GameState& game = k.rt->state();
    game.garage = {mod_entry()};
    k.listing({"mod_b"});
    menu::refresh_mod_cars(*k.rt);
    ASSERT_EQ(game.garage[0].unknown_code, 100);
    // Another car takes id 100.
    k.cars["mod_z"] = {100, 3, true, ""};
    k.listing({"mod_b", "mod_z"});
    EXPECT_EQ(menu::refresh_mod_cars(*k.rt), std::vector<std::string>{"mod_z"});
    EXPECT_EQ(game.garage[0].label, "");
    EXPECT_EQ(game.garage[0].unknown_code, 100);
}

TEST(RefreshModCars, CodesOutsideTheRowIdsAreNeverRestored) {
    ModKit k;
    menu::GameState& game = k.rt->state();
    // Starts without mod cars, so that mod_a counts as newly added inside the loop.
    k.listing({});
    menu::refresh_mod_cars(*k.rt);
    // The first code is 4294967396, whose low 32 bits are exactly 100. Cutting it to 32 bits
    // before comparing would match mod_a by mistake. The second is negative, which no row id can
    // be.
    for (const std::int64_t code : {std::int64_t{100} + (std::int64_t{1} << 32), std::int64_t{-5}}) {
        menu::GarageEntry e;
        e.unknown_code = code;
        game.garage = {e};
        k.listing({"mod_a"});
        menu::refresh_mod_cars(*k.rt);
        EXPECT_EQ(game.garage[0].label, "") << code;
        EXPECT_EQ(game.garage[0].unknown_code, code);
        // Takes mod_a out again, or the next code would be tried by a refresh that adds nothing.
        k.listing({});
        menu::refresh_mod_cars(*k.rt);
    }
}

// The listing is the one the database was loaded with, so a refresh must neither name a car nor
// write a note.
TEST(RefreshModCars, NothingWithoutChanges) {
    ModKit k;
    EXPECT_EQ(menu::refresh_mod_cars(*k.rt), std::vector<std::string>{});
    EXPECT_EQ(k.notes(), std::vector<std::string>{});
}

// A PNG written by python3's zlib.
void write_png(const std::filesystem::path& path, int width, int height, bool corrupt = false) {
    ASSERT_TRUE(require_program("python3"));
    TempDir dir;
    const auto script = dir / "png.py";
    // The stream is a temporary, closed at the end of this statement, so the script is fully on
    // disk before python3 runs it.
    std::ofstream(script) << "import struct, sys, zlib\n"
                             "w, h, bad = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'\n"
                             "def chunk(t, d):\n"
                             "    c = struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
                             "    return struct.pack('>I', len(d)) + t + d + c\n"
                             "raw = b''.join(b'\\0' + bytes(3 * w) for _ in range(h))\n"
                             "data = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))"
                             " + chunk(b'IDAT', zlib.compress(raw)[:8] if bad else zlib.compress(raw)) + chunk(b'IEND', b'')\n"
                             "open(sys.argv[1], 'wb').write(data)\n";
    EXPECT_EQ(run_command("python3 '" + script.string() + "' '" + path.string() + "' " + std::to_string(width) + " " +
                          std::to_string(height) + (corrupt ? " 1" : " 0")),
              0);
}

// Only the first logo is a readable PNG of acceptable size inside the mods folder. The others fail
// in one way each: broken data, too wide, no such file, outside the folder, and a directory with a
// picture's name.
TEST(ModPictureSize, OfTheModsOwnPngs) {
    TempDir dir;
    const auto mods = dir / "mods";
    std::filesystem::create_directories(mods / "m1" / "cars");
    write_png(mods / "m1" / "logo.png", 256, 128);
    write_png(mods / "m1" / "bad.png", 16, 16, true);
    // Well-formed but 2049 pixels wide, so it is turned down for its size and not for its
    // contents.
    write_png(mods / "m1" / "wide.png", 2049, 1);
    write_png(dir / "outside.png", 8, 8);
    std::filesystem::create_directories(mods / "m1" / "folder.png");
    ModKit k(mods.string());
    // The car files need real paths now, because a relative logo is looked up from the mod's
    // folder on disk: "logo.png" means mods/m1/logo.png. Folder and cars are both replaced before
    // listing() and the reload, which use them.
    k.car_folder = (mods / "m1" / "cars").string() + "/";
    k.cars = {{"good", {100, 3, true, "logo.png"}},   {"bad", {101, 3, true, "bad.png"}},
              {"wide", {102, 3, true, "wide.png"}},   {"gone", {103, 3, true, "missing.png"}},
              {"out", {104, 3, true, (dir / "outside.png").string()}},
              {"dir", {105, 3, true, "folder.png"}}};
    k.listing({"good", "bad", "wide", "gone", "out", "dir"});
    k.natives->database->loaded = false;
    k.natives->database->get(k.natives->config);
    struct Case {
        const char* path;
        bool found;
    };
    for (const Case& c : {Case{"piece/car_logo/good.img", true}, Case{"piece/car_logo/bad.img", false},
                          Case{"piece/car_logo/wide.img", false}, Case{"piece/car_logo/gone.img", false},
                          Case{"piece/car_logo/out.img", false}, Case{"piece/car_logo/dir.img", false},
                          // The game's files hold a picture for the car's own pictures.
                          Case{"piece/car_pict/good.img", false}, Case{"piece/car_logo/none.img", false}}) {
        const menu::ModPictureSize size = menu::mod_picture_size(*k.rt, c.path);
        EXPECT_EQ(size.found, c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(size.width, 256.0f);
            EXPECT_EQ(size.height, 128.0f);
        }
    }
    // The widgets' entry through the menu services answers the same.
    EXPECT_TRUE(menu::menu_services().mod_picture_size(*k.rt, "piece/car_logo/good.img").found);
}

// The logo is the same good file as in the test above; only the configured mods folder is left
// empty. That alone has to make the answer "not found".
TEST(ModPictureSize, WithoutAModsFolderNothingIsRead) {
    TempDir dir;
    const auto mods = dir / "mods";
    std::filesystem::create_directories(mods / "m1" / "cars");
    write_png(mods / "m1" / "logo.png", 256, 128);
    ModKit k;
    k.car_folder = (mods / "m1" / "cars").string() + "/";
    k.cars = {{"good", {100, 3, true, "logo.png"}}};
    k.listing({"good"});
    k.natives->database->loaded = false;
    k.natives->database->get(k.natives->config);
    EXPECT_FALSE(menu::mod_picture_size(*k.rt, "piece/car_logo/good.img").found);
}

} // namespace
} // namespace kelv::test
