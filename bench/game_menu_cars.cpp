// The garage car records: a stock record of the spec fixtures' full car with its owned parts;
// the garage class's sort and the mod cars in the menus.

#include "game/menu_cars/car_object.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/mod_cars.h"
#include "game/menu_cars/program_sort.h"
#include "game/menu_cars/refresh_mod_cars.h"
#include "game/script/module.h"
#include "tests/support/spec_files.h"
#include "game/session/game_state.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"
#include "game/sim/record_build.h"
#include "game/sim/record/spec.h"
#include "tests/support/spec_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times set_car on a record that already holds the same car, so the loop covers repeated sets
// rather than the first one.
void BM_SetCarFullCar(benchmark::State& state) {
    kelv::test::PartDb parts;
    (void)kelv::test::full_stock_car(parts, "full");
    parts.db();
    kelv::menu::Database database;
    // The database is put together by hand, without a Runtime, and the empty ModBuilders leaves it
    // with no way to build mod cars. Since parts is declared first, it is destroyed after the
    // database opened over its tree.
    database.db = std::make_unique<kelv::db::SpecDb>(parts.tree().reader(), parts.tree().lister(), "american",
                                                     kelv::db::ModBuilders{});
    database.program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
    auto record = std::make_unique<kelv::menu::CarRecord>();
    // This call both checks the result and takes any first-use work out of the timing.
    // SkipWithError does not leave the function; it only makes the loop below run no rounds.
    if (kelv::menu::set_car(database, *record, "full", 0) != 1) state.SkipWithError("the car was not made");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::set_car(database, *record, "full", 0));
}
BENCHMARK(BM_SetCarFullCar)->Unit(benchmark::kMicrosecond);

// A menu runtime over the full car's database with a parts file of `entries` front tyres.
struct CarRuntime {
    // The members are destroyed in reverse order, so natives and the runtime go before the parts
    // tree that the runtime reads from.
    kelv::test::PartDb parts;
    std::unique_ptr<kelv::menu::Runtime> rt;
    std::shared_ptr<kelv::menu::GameNatives> natives;

    // All files must be in the tree and the libraries installed before the runtime is made. The
    // final get loads the database here, so that no timed loop pays for it.
    explicit CarRuntime(std::uint64_t entries) {
        (void)kelv::test::full_stock_car(parts, "full");
        parts.db();
        // The file is an 8-byte count followed by 16 bytes for each entry. Entry i starts at 8 +
        // 16 * i with an 8-byte id, and bytes that are not written below stay zero. The memcpy
        // calls write numbers in the byte order of the host.
        std::vector<std::uint8_t> file(8 + 16 * entries, 0);
        std::memcpy(file.data(), &entries, 8);
        for (std::uint64_t i = 0; i < entries; ++i) {
            // The upper 32 bits hold 25 and the lower 32 bits the entry's index; the shift binds
            // tighter than the or. Entry 7 thus starts at byte 120, with its id there and the
            // value 7 in byte 128. The byte repeats from entry 13 on, while the ids stay distinct.
            const std::int64_t id = std::int64_t{25} << 32 | static_cast<std::int64_t>(i);
            std::memcpy(file.data() + 8 + 16 * i, &id, 8);
            file[16 + 16 * i] = static_cast<std::uint8_t>(i % 13);
        }
        parts.tree().add(std::string(kelv::test::kPartDbFolder) + "CARS/0000000000000002", file);
        kelv::menu::RuntimeConfig config;
        config.list_folder = parts.tree().lister();
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<kelv::menu::Runtime>(parts.tree().reader(), std::move(config));
        kelv::menu::install_fallback_world(*rt);
        natives = kelv::menu::natives_of(*rt);
        natives->database->get(natives->config);
    }
    // Looks a method up by name on a car value. The benchmarks do this once before their loops, so
    // that the name lookup is not part of the timed call.
    kelv::script::Value member(const kelv::script::Value& car, const char* name) {
        return rt->vm().attribute(car, name);
    }
};

void BM_MakeCarValue(benchmark::State& state) {
    // One handle with nothing but its label set serves all rounds, so the loop times
    // make_car_value and not the making of a handle.
    CarRuntime c(1);
    auto handle = std::make_shared<kelv::menu::CarHandle>();
    handle->label = "full";
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::make_car_value(*c.natives, handle));
}
BENCHMARK(BM_MakeCarValue)->Unit(benchmark::kMicrosecond);

void BM_SetParts(benchmark::State& state) {
    // Thirteen entries give each byte value from 0 to 12 once, so the 7 passed below matches
    // exactly one entry. The 25 is the number in the upper half of the entries' ids.
    CarRuntime c(13);
    const kelv::script::Value car = kelv::menu::make_car_object(*c.rt, "full", 0);
    const kelv::script::Value fit = c.member(car, "setParts");
    const std::vector<kelv::script::Value> args{kelv::script::Value::of_int(25), kelv::script::Value::of_int(7)};
    // The first call fits the part outside the timing. The timed rounds then fit the same part
    // again to a car that has it.
    c.rt->vm().call(fit, args);
    for (auto _ : state) benchmark::DoNotOptimize(c.rt->vm().call(fit, args));
}
BENCHMARK(BM_SetParts)->Unit(benchmark::kMicrosecond);

void BM_LoadPartsInfo200(benchmark::State& state) {
    CarRuntime c(200);
    const kelv::script::Value car = kelv::menu::make_car_object(*c.rt, "full", 0);
    // The pointer is into the handle behind car, so it is good only while car is alive.
    kelv::menu::CarHandle* handle = kelv::menu::car_handle(car);
    const kelv::script::Value load = c.member(car, "loadPartsInfo");
    for (auto _ : state) {
        // A label other than the car's makes the parts kept from the last round count as another
        // car's, so that each round loads them anew. Without this the loop would time a call that
        // finds its work done.
        handle->parts_label = "-";
        c.rt->vm().call(load, {});
    }
    // Exactly 200 shows that the file was read and that rounds replace the cache instead of adding
    // to it. The check comes after the loop because only the loop fills the cache.
    if (handle->parts_cache.size() != 200) state.SkipWithError("the parts were not loaded");
}
BENCHMARK(BM_LoadPartsInfo200)->Unit(benchmark::kMicrosecond);


// The car object's settings and charts over the full car with a full program.
struct FullCarObject : CarRuntime {
    // As a member of the derived struct, the value is destroyed before the base's runtime that it
    // came from.
    kelv::script::Value car;
    // The base constructor has loaded the database by the time this body runs. The program goes in
    // before the car is made, so that the car is made with the program in place.
    FullCarObject() : CarRuntime(1) {
        natives->database->program = kelv::test::spec_program(kelv::test::full_car_program_bytes());
        car = kelv::menu::make_car_object(*rt, "full", 0);
    }
    kelv::script::Value call(const char* name, const std::vector<kelv::script::Value>& args = {}) {
        return rt->vm().call(member(car, name), args);
    }
};

void BM_GetGearRange(benchmark::State& state) {
    FullCarObject c;
    const kelv::script::Value fn = c.member(c.car, "getGearRange");
    for (auto _ : state) benchmark::DoNotOptimize(c.rt->vm().call(fn, {}));
}
BENCHMARK(BM_GetGearRange)->Unit(benchmark::kMicrosecond);

void BM_SettingGetterAndSetter(benchmark::State& state) {
    FullCarObject c;
    const kelv::script::Value get = c.member(c.car, "getSuspensionSetting");
    const kelv::script::Value set = c.member(c.car, "setSuspensionSetting");
    const std::vector<kelv::script::Value> index{kelv::script::Value::of_int(12)};
    const std::vector<kelv::script::Value> value{kelv::script::Value::of_int(12), kelv::script::Value::of_int(300)};
    // One round is a set and a get together, so the reported time is for the pair. Both calls name
    // setting 12, and from the second round on the setter writes the 300 that is already there.
    for (auto _ : state) {
        c.rt->vm().call(set, value);
        benchmark::DoNotOptimize(c.rt->vm().call(get, index));
    }
}
BENCHMARK(BM_SettingGetterAndSetter)->Unit(benchmark::kNanosecond);

void BM_BuildEngineCurveData(benchmark::State& state) {
    FullCarObject c;
    const kelv::script::Value fn = c.member(c.car, "buildEngineCurveData");
    // The curves are built once untimed to make sure that the method returns an array and not some
    // other kind that would be quick to return.
    if (c.rt->vm().call(fn, {}).kind != kelv::script::Kind::array) state.SkipWithError("no curves");
    for (auto _ : state) benchmark::DoNotOptimize(c.rt->vm().call(fn, {}));
}
BENCHMARK(BM_BuildEngineCurveData)->Unit(benchmark::kMicrosecond);

// The record build of the same car, for the curve data's limit.
void BM_BuildRecordOfTheCurveCar(benchmark::State& state) {
    FullCarObject c;
    kelv::menu::Database& d = *c.natives->database;
    kelv::sim::Showroom* showroom = d.showroom();
    // The return is needed besides the skip, because the code below uses the pointer before it
    // gets to the loop.
    if (!showroom) {
        state.SkipWithError("no showroom");
        return;
    }
    kelv::sim::Equipment e;
    const kelv::menu::CarRecord& r = *kelv::menu::car_handle(c.car)->record();
    // Takes the equipment from the car's active sheet, so the build below works on the same parts
    // as the curve benchmark. The destination must hold at least kSheetSize bytes.
    std::memcpy(e.bytes.data(), r.sheets[r.active()].data(), kelv::menu::CarRecord::kSheetSize);
    auto spec = std::make_unique<kelv::sim::Spec>();
    auto record = std::make_unique<kelv::sim::Record>();
    // Fills spec once; the loop reads it again in each round. The record written here is discarded
    // by the reset at the start of the first round.
    if (!showroom->record(e, *spec, *record, -1, nullptr)) state.SkipWithError("no record");
    kelv::sim::ConvertIn in;
    // Copies consecutive program bytes into the inputs, one for each element: car_globals[2] comes
    // from 0x6203CA. The count follows the size of the array.
    for (std::uint32_t i = 0; i < in.car_globals.size(); ++i) in.car_globals[i] = d.program.b(0x6203C8 + i);
    for (auto _ : state) {
        *record = kelv::sim::Record();
        // Each build starts from a fresh Record, so nothing is carried over from the round before.
        // That reset is part of the measured time.
        kelv::sim::build_record(*spec, d.program, showroom->tables(), in, *record, nullptr, nullptr);
        benchmark::DoNotOptimize(record->car.p.mass);
    }
}
BENCHMARK(BM_BuildRecordOfTheCurveCar)->Unit(benchmark::kMicrosecond);

// The garage class's sort: the console program's introsort against std::sort on the same
// 1,000 (key, element) pairs with the same comparison; keys of 40 values.
std::vector<std::pair<kelv::script::Value, kelv::script::Value>> sort_pairs() {
    std::vector<std::pair<kelv::script::Value, kelv::script::Value>> pairs;
    // The fixed seed gives the same pairs in every run and for both sorts, and the unsigned
    // arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The shift is done before the mask, so the key is one of 256 steps from 0 to 42.5. The
        // first seed becomes 3554416254, which gives 220 and a key of about 36.67. With 1,000
        // pairs there must be equal keys, and the element tells such pairs apart.
        pairs.emplace_back(kelv::menu::args::of_float(static_cast<float>(seed >> 16 & 0xFF) / 6.0f),
                           kelv::script::Value::of_int(i));
    }
    return pairs;
}

// Only the keys are compared, so pairs with equal keys have no order between them and the two
// sorts may leave them in different orders.
bool pair_less(const std::pair<kelv::script::Value, kelv::script::Value>& a,
               const std::pair<kelv::script::Value, kelv::script::Value>& b) {
    return kelv::menu::key_less(a.first, b.first);
}

void BM_ProgramSort1000(benchmark::State& state) {
    const auto pairs = sort_pairs();
    for (auto _ : state) {
        // Each round sorts a new copy, as the second round would otherwise get sorted input. The
        // copy is timed, and BM_StdSort1000 pays the same for it, so the two results can be
        // compared.
        auto items = pairs;
        kelv::menu::program_sort(items, pair_less);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_ProgramSort1000)->Unit(benchmark::kMicrosecond);

void BM_StdSort1000(benchmark::State& state) {
    const auto pairs = sort_pairs();
    for (auto _ : state) {
        auto items = pairs;
        std::sort(items.begin(), items.end(), pair_less);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_StdSort1000)->Unit(benchmark::kMicrosecond);

// A menu runtime whose mod listing names `count` mod cars of the disc maker 3 (and a mod
// maker), built in memory; `listed` chooses which the listing holds.
struct ModRuntime {
    kelv::test::FileTree tree;
    std::unique_ptr<kelv::menu::Runtime> rt;
    std::shared_ptr<kelv::menu::GameNatives> natives;
    std::size_t count;

    // count is set before the body runs, which matters because list and build both read it.
    explicit ModRuntime(std::size_t cars) : count(cars) {
        std::vector<kelv::test::DbRow> rows;
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        for (std::uint32_t i = 1; i <= 200; ++i) {
            kelv::test::DbBytes row(24, 0);
            // Byte 15 is the maker number of the row; 3 is the key given to mkA in the makers
            // table below.
            row[15] = 3;
            rows.push_back({i, row});
            labels.emplace_back("g" + std::to_string(i), i);
        }
        tree.add("specdb/DB/GENERIC_CAR.idi", kelv::test::label_list(labels));
        tree.add("specdb/DB/GENERIC_CAR.dbt", kelv::test::plain_table(24, rows));
        // The full listing has to be in the tree before the database is loaded at the end of this
        // constructor.
        list(true);
        kelv::menu::RuntimeConfig config;
        config.list_folder = tree.lister();
        kelv::menu::install_menu_libraries();
        rt = std::make_unique<kelv::menu::Runtime>(tree.reader(), std::move(config));
        kelv::menu::install_fallback_world(*rt);
        natives = kelv::menu::natives_of(*rt);
        kelv::menu::Database& database = *natives->database;
        database.mod_builders = builders();
        database.tables.makers = {{3, "mkA"}};
        // Clearing the flag makes get load with the builders and makers just put in, whatever was
        // loaded while the runtime was set up.
        database.loaded = false;
        database.get(natives->config);
    }
    // Rewrites the listing under the same path. With all false only the odd cars stay: for a count
    // of 50 that is c1, c3 and so on to c49, 25 lines.
    void list(bool all) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            if (all || i % 2) text += "m\tmods/m/cars/c" + std::to_string(i) + ".ini\n";
        tree.add("mods/.cars", text);
    }
    // Makes the set of cars that the listing names, leaving out those that current already has.
    // With the odd cars in current and a full listing, only the even ones are returned.
    kelv::db::ModCars build(std::string_view listing, const kelv::db::ModCars* current) const {
        kelv::db::ModCars set;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string label = "c" + std::to_string(i);
            const std::string path = "mods/m/cars/" + label + ".ini";
            // The path is matched up to its line end, so each line of the listing, the last
            // included, must end with a newline.
            if (listing.find(path + "\n") == std::string_view::npos || (current && current->def(label))) continue;
            // Ids start at 1000, clear of the disc cars' 1 to 200, and depend only on the index,
            // so a car that comes back gets the id it had before.
            const auto id = static_cast<std::uint32_t>(1000 + i);
            kelv::db::ModCarStatus status;
            status.path = path;
            status.label = label;
            set.statuses.push_back(status);
            set.defs[label].label = label;
            set.defs[label].path = path;
            set.defs[label].for_sale = 1;
            kelv::test::DbBytes row(24, 0);
            // Every fourth car belongs to the mod maker 40 and the others to the disc maker 3. Of
            // 20 cars, c0, c4, c8, c12 and c16 are the mod maker's. All of these have even
            // indexes, so the half listing has none of them.
            row[15] = i % 4 == 0 ? 40 : 3;
            set.added_rows["GENERIC_CAR"].emplace_back(id, row);
            set.added_labels["GENERIC_CAR"].emplace_back(label, id);
            // The same id and label as in the added rows are noted under the car that brought
            // them, and the two must agree.
            set.owned[label].rows["GENERIC_CAR"] = {id};
            set.owned[label].labels["GENERIC_CAR"] = {label};
        }
        return set;
    }
    // The first two builders hold a pointer to this object, so it must not be moved or copied
    // while the database can still call them.
    kelv::db::ModBuilders builders() {
        kelv::db::ModBuilders b;
        b.build = [this](kelv::db::SpecDb&, std::string_view l, const std::map<int, std::string>&) { return build(l, nullptr); };
        b.build_more = [this](kelv::db::SpecDb&, std::string_view l, const std::map<int, std::string>&,
                              const kelv::db::ModCars& current) { return build(l, &current); };
        // The arguments are ignored and one maker is always returned. Its number 40 is the one
        // that build writes into every fourth row.
        b.read_makers = [](std::string_view, const std::map<int, std::string>&, const std::map<int, std::string>&,
                           const std::map<int, std::string>&, const kelv::db::ModMakers*) {
            kelv::db::ModMakers set;
            kelv::db::ModMakerDef d;
            d.key = "mm";
            d.name = "Mod Motors";
            d.maker_number = 40;
            d.second_number = 41;
            set.defs.push_back(d);
            return set;
        };
        return b;
    }
    // A car-list script's module with a list of 30 disc cars for mkA in both car data.
    std::shared_ptr<kelv::script::Module> car_lists() {
        auto top = std::make_shared<kelv::script::Module>("carlist", rt->vm().root);
        for (const char* name : {"NewCarData", "CarData"}) {
            auto m = std::make_shared<kelv::script::Module>(name, top);
            top->define(name, m->as_value());
            std::vector<kelv::script::Value> labels;
            for (int i = 1; i <= 30; ++i) labels.push_back(kelv::script::Value::string("g" + std::to_string(i)));
            m->define("mkA_carlist", kelv::script::Value::array(labels));
            // The count is a separate value and has to stay equal to the number of labels above.
            m->define("mkA_carnum", kelv::script::Value::of_int(30));
        }
        return top;
    }
};

// Fresh lists every round: the first call's appends and new maker lists are what is timed.
void BM_AddModCarsToLists20(benchmark::State& state) {
    ModRuntime m(20);
    std::vector<std::shared_ptr<kelv::script::Module>> modules;
    // A module can be used for one round only, as the call changes its lists. Making 64 at a time
    // keeps the pauses of the timer rare, since pausing in every round would disturb such a short
    // measurement.
    for (int i = 0; i < 64; ++i) modules.push_back(m.car_lists());
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == modules.size()) {
            state.PauseTiming();
            for (auto& module : modules) module = m.car_lists();
            // The database's own lists are emptied along with the pool, so they do not grow from
            // one batch to the next.
            m.natives->database->car_lists.clear();
            next = 0;
            state.ResumeTiming();
        }
        kelv::menu::add_mod_cars_to_lists(*m.natives, modules[next++]);
    }
}
BENCHMARK(BM_AddModCarsToLists20)->Unit(benchmark::kMicrosecond);

// Every round takes half of the 50 mod cars out or brings them back, over 1,000 garage slots
// of which 50 hold mod cars.
void BM_RefreshModCars(benchmark::State& state) {
    ModRuntime m(50);
    // Gives the refresh one set of car lists to work on besides the garage.
    m.natives->database->car_lists.push_back(m.car_lists());
    auto& garage = m.rt->state().garage;
    garage.resize(1000);
    for (std::size_t i = 0; i < garage.size(); ++i) {
        garage[i].used = 1;
        // Slots 0, 20 and so on to 980 hold c0 to c49, each once. The other slots cycle through
        // the disc labels, so slot 201 holds g2.
        garage[i].label = i % 20 == 0 ? "c" + std::to_string(i / 20) : "g" + std::to_string(i % 200 + 1);
    }
    bool all = true;
    for (auto _ : state) {
        // The first round takes the even cars out and the second brings them back, so the result
        // is an average of both directions. Writing the new listing is timed too.
        all = !all;
        m.list(all);
        benchmark::DoNotOptimize(kelv::menu::refresh_mod_cars(*m.natives));
    }
}
BENCHMARK(BM_RefreshModCars)->Unit(benchmark::kMicrosecond);

} // namespace
