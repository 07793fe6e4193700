// Speed of the game state: copying a game with 1,000 garage cars, and the options file's
// text written and read back for the full default map. Speed of the game natives: finding a
// Runtime's natives among eight, database codes and rows by label in a table of 5,000
// labels, the program's random draw, and the money and time texts. Speed of the car data
// statics called as natives, and of the garage's tuner list and adding a car by label. Speed
// of the card natives: building a card page's memory-card manager and asking its file whether
// the saved game is there; listing saved replays over 100 console replay folders of 1 MiB and
// 100 replay files, each console replay read and unscrambled whole (at most 1 s); loading a play
// list of 400 ids over 100 such folders (at most 1.5 s) and the object of a 1 MiB replay file
// (at most 20 ms). Speed of the
// card flow around the card pages: the print of a game with 1,000 stored cars, and the card
// dialogs' answer walking all 53 questions. Speed of the LAN battle over a host's lobby on
// loopback: a member reader of the network object called through the script machine (at most
// 1 us), the car the arcade pages hold (at most 20 us) and adapting the arcade pages (at most
// 50 us).

#include "bench/private_folder.h"
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/menu_game/card_storage.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/option_object.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_game/saved_replays.h"
#include "game/race/flow/replay_file.h"
#include "game/save/best_lap_save.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sound/music_index.h"
#include "engine/net/session.h"
#include "game/menu/live_widget.h"
#include "game/net/lobby.h"
#include "game/menu_online/lan_battle.h"
#include "game/menu_online/lan_pages.h"
#include "game/menu_online/network_object.h"
#include "tests/support/game_saves.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/lan_pages_kit.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/text_table_builder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using kelv::menu::GameState;

void BM_CopyFullGarage(benchmark::State& state) {
    GameState s;
    kelv::menu::GarageEntry car;
    car.has_record = 1;
    for (int i = 0; i < 1000; ++i) {
        car.label = "car_" + std::to_string(i);
        s.add_car(car);
    }
    for (auto _ : state) {
        // The copy is destroyed at the end of each iteration, so the time covers freeing it as
        // well as making it.
        GameState copy(s);
        benchmark::DoNotOptimize(copy.garage.data());
    }
    // This counts the entries themselves, size times sizeof, and not any memory they hold
    // elsewhere.
    state.counters["garage_bytes"] = static_cast<double>(s.garage.size() * sizeof(kelv::menu::GarageEntry));
}
BENCHMARK(BM_CopyFullGarage)->Unit(benchmark::kMicrosecond);

void BM_OptionsTextRoundTrip(benchmark::State& state) {
    GameState s;
    s.option_defaults("us");
    // The target is kept across iterations: the first reading fills a state without defaults, and
    // later ones read into options that are already there.
    GameState back;
    for (auto _ : state) {
        const std::string text = s.options_text();
        back.options_from_text(text);
        benchmark::DoNotOptimize(back.options.size());
    }
}
BENCHMARK(BM_OptionsTextRoundTrip)->Unit(benchmark::kMicrosecond);

using kelv::menu::Runtime;

// A Runtime over files in memory, its natives installed.
std::unique_ptr<Runtime> runtime_over(const std::map<std::string, std::vector<std::uint8_t>>& files,
                                      kelv::menu::RuntimeConfig config = {}) {
    // Both functions given to the Runtime hold a reference to the map, not a copy. The caller's
    // map must therefore outlive the Runtime, which is why callers declare it first and never pass
    // a temporary. A list_folder already in the config is replaced.
    config.list_folder = [&files](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files)
            if (name.starts_with(folder)) {
                // Only the first step below the folder is kept. For folder "specdb/" the file
                // "specdb/DB/GENERIC_CAR.idi" leaves "DB/GENERIC_CAR.idi" and gives the entry
                // "DB/", where the slash marks a subfolder. The folder name must end in a slash,
                // or the rest would begin with one.
                const std::string rest = name.substr(folder.size());
                const std::size_t slash = rest.find('/');
                const std::string entry = slash == std::string::npos ? rest : rest.substr(0, slash + 1);
                // The map is sorted, so files of one subfolder stand next to each other and
                // comparing with the last name is enough to list "DB/" once.
                if (names.empty() || names.back() != entry) names.push_back(entry);
            }
        return names;
    };
    // The libraries are registered before the Runtime is made, so that "menu" is known when it is
    // required below.
    kelv::menu::install_menu_libraries();
    auto rt = std::make_unique<Runtime>(
        [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            // A missing path gives no value at all, which keeps it apart from a file that exists
            // and is empty.
            if (it == files.end()) return std::nullopt;
            return it->second;
        },
        std::move(config));
    rt->vm().require("menu");
    return rt;
}

void BM_NativesOfAmongEight(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::unique_ptr<Runtime>> runtimes;
    for (int i = 0; i < 8; ++i) runtimes.push_back(runtime_over(files));
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask works because eight is a power of two: i runs through 0 to 7 and starts again,
        // so two lookups in a row never ask for the same Runtime.
        auto natives = kelv::menu::natives_of(*runtimes[i++ & 7]);
        benchmark::DoNotOptimize(natives.get());
    }
}
BENCHMARK(BM_NativesOfAmongEight);

// A GENERIC_CAR table and label list of 5,000 cars.
std::map<std::string, std::vector<std::uint8_t>> five_thousand_cars() {
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<kelv::test::DbRow> rows;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Labels count from 0 and codes from 1: car_0 has code 1 and car_4999 has code 5000. The
        // label list and the table rows must agree on that code, since it is what joins a label to
        // its row.
        labels.push_back({"car_" + std::to_string(i), i + 1});
        rows.push_back({i + 1, kelv::test::db_row(24, {{0, i}})});
    }
    return {{"specdb/DB/GENERIC_CAR.idi", kelv::test::label_list(labels)},
            {"specdb/DB/GENERIC_CAR.dbt", kelv::test::plain_table(24, rows)}};
}

void BM_DatabaseCodeByLabel(benchmark::State& state) {
    const auto files = five_thousand_cars();
    auto rt = runtime_over(files);
    // The pointer returned by natives_of is dropped at the end of this line. The reference stays
    // good because the Runtime keeps its natives alive, so rt must outlive it.
    kelv::menu::Database& database = *kelv::menu::natives_of(*rt)->database;
    std::vector<std::string> labels;
    // The labels are 77 apart, from car_0 to car_4851, so the lookups are spread over the table
    // and each one finds its car. They are built ahead of the loop to keep string building out of
    // the time.
    for (int i = 0; i < 64; ++i) labels.push_back("car_" + std::to_string(i * 77));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(database.code(0, labels[i++ & 63]));
}
BENCHMARK(BM_DatabaseCodeByLabel);

void BM_DatabaseRowByLabel(benchmark::State& state) {
    const auto files = five_thousand_cars();
    auto rt = runtime_over(files);
    kelv::menu::Database& database = *kelv::menu::natives_of(*rt)->database;
    std::vector<std::string> labels;
    for (int i = 0; i < 64; ++i) labels.push_back("car_" + std::to_string(i * 77));
    std::size_t i = 0;
    // The table is named by text here, where the code lookup above gives a number, and the answer
    // is the row itself instead of its code.
    for (auto _ : state) benchmark::DoNotOptimize(database.row("GENERIC_CAR", labels[i++ & 63]));
}
BENCHMARK(BM_DatabaseRowByLabel);

void BM_ProgramRandom(benchmark::State& state) {
    // One generator runs through the whole loop, so each draw continues from the state the last
    // one left.
    kelv::menu::ProgramRandom random;
    for (auto _ : state) benchmark::DoNotOptimize(random.next01());
}
BENCHMARK(BM_ProgramRandom);

void BM_MoneyText(benchmark::State& state) {
    std::int64_t amount = 123456789;
    // The amount grows by one per call, so no two calls in a row format the same number.
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::money_text(amount++));
}
BENCHMARK(BM_MoneyText);

void BM_TimeText(benchmark::State& state) {
    std::uint32_t t = 3723004;
    // The step moves the time on at each call. After about 542,000 calls the 32-bit value passes
    // its top and wraps to a small one, which is well defined for an unsigned type.
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::time_text(t += 7919));
}
BENCHMARK(BM_TimeText);

// A static of a class in the Runtime's root module.
kelv::script::Value static_of(Runtime& rt, const char* cls, const char* name) {
    // The class is itself a Module held in a root variable, and the static is a variable inside
    // it. Both names must exist, because neither lookup is tested before it is used.
    const auto* module = kelv::script::heap_as<kelv::script::Module>(rt.vm().root->find(cls)->value);
    return module->find(name)->value;
}

void BM_CarDataNative(benchmark::State& state, const char* name) {
    const auto files = five_thousand_cars();
    auto rt = runtime_over(files);
    kelv::menu::natives_of(*rt)->database->tables.makers = {{0, "maker"}};
    // The native is looked up once, outside the loop, so only the call through the machine is
    // timed.
    const kelv::script::Value fn = static_of(*rt, "MCarData", name);
    std::vector<kelv::script::Value> labels;
    for (int i = 0; i < 64; ++i) labels.push_back(kelv::script::Value::string("car_" + std::to_string(i * 77)));
    std::size_t i = 0;
    for (auto _ : state) {
        // The span shows the call a single argument in place, without building a list for each
        // call.
        const kelv::script::Value answer = rt->vm().call(fn, std::span(&labels[i++ & 63], 1));
        benchmark::DoNotOptimize(answer.heap.get());
    }
}
// The last argument is passed on as name, and the middle one becomes part of the reported
// benchmark name, as in BM_CarDataNative/GetMaker.
BENCHMARK_CAPTURE(BM_CarDataNative, GetMaker, "GetMaker");
BENCHMARK_CAPTURE(BM_CarDataNative, IsExist, "IsExist");

// A Runtime over 5,000 cars whose garage holds `count` of them, with the world's "menu".
std::unique_ptr<Runtime> garage_runtime(const std::map<std::string, std::vector<std::uint8_t>>& files, int count) {
    auto rt = runtime_over(files);
    kelv::menu::install_fallback_world(*rt);
    kelv::menu::natives_of(*rt)->database->tables.tuners = {{0, "tuner"}};
    for (int i = 0; i < count; ++i) {
        kelv::menu::GarageEntry car;
        car.used = 1;
        // Every fifth car of the table is taken. With 1,000 cars the last is car_4995, so count
        // may not exceed 1,000 if each label is to exist in the table.
        car.label = "car_" + std::to_string(i * 5);
        rt->state().garage.push_back(car);
    }
    return rt;
}

void BM_GaragePickupTuner(benchmark::State& state) {
    const auto files = five_thousand_cars();
    auto rt = garage_runtime(files, 1000);
    // The garage object is given a pointer to the Runtime's own state, so rt must stay alive as
    // long as the object is used.
    const auto garage = kelv::menu::natives_of(*rt)->make_garage(&rt->state());
    const kelv::script::Value fn = rt->vm().attribute(garage->as_value(), "pickupTuner");
    for (auto _ : state) benchmark::DoNotOptimize(rt->vm().call(fn).heap.get());
}
BENCHMARK(BM_GaragePickupTuner)->Unit(benchmark::kMillisecond);

void BM_GarageAddCarByLabel(benchmark::State& state) {
    const auto files = five_thousand_cars();
    // The garage starts at 999 cars, so each timed call adds the thousandth. car_4321 is not among
    // them, since the labels stored by garage_runtime end in multiples of five.
    auto rt = garage_runtime(files, 999);
    const auto garage = kelv::menu::natives_of(*rt)->make_garage(&rt->state());
    const kelv::script::Value fn = rt->vm().attribute(garage->as_value(), "addCar");
    const std::vector<kelv::script::Value> args{kelv::script::Value::string("car_4321")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt->vm().call(fn, args).integer);
        // Takes the added car off again, so each iteration starts from 999 cars and the garage
        // does not grow with the number of iterations. This relies on addCar having put the car at
        // the end, and its small cost is part of the time.
        rt->state().garage.pop_back();
    }
}
BENCHMARK(BM_GarageAddCarByLabel)->Unit(benchmark::kMicrosecond);

} // namespace

// The option object over the full default map, a working copy of it, the race settings
// from it, and "MRandom.GetValue" called as the script machine calls a native.
namespace {

std::unique_ptr<Runtime> runtime_with_defaults(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    auto rt = runtime_over(files);
    // The defaults go into the Runtime's state, which is where the benchmarks below take the
    // options from.
    rt->state().option_defaults("us");
    return rt;
}

void BM_BuildOption(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    auto rt = runtime_with_defaults(files);
    auto natives = kelv::menu::natives_of(*rt);
    for (auto _ : state) {
        auto object = kelv::menu::build_option(*natives, rt->state(), nullptr);
        benchmark::DoNotOptimize(object.get());
    }
    // Reports how many options the object was built over, so that times can be compared if the
    // default map changes size.
    state.counters["options"] = static_cast<double>(rt->state().options.size());
}
BENCHMARK(BM_BuildOption)->Unit(benchmark::kMicrosecond);

void BM_CopyOption(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    auto rt = runtime_with_defaults(files);
    auto natives = kelv::menu::natives_of(*rt);
    for (auto _ : state) {
        // The copy is asked for through the natives alone, without handing over a state as
        // build_option needs.
        auto copy = kelv::menu::copy_option(*natives);
        benchmark::DoNotOptimize(copy.heap.get());
    }
}
BENCHMARK(BM_CopyOption)->Unit(benchmark::kMicrosecond);

void BM_SettingsFrom(benchmark::State& state) {
    // No Runtime is needed here: the settings are worked out from the option map alone.
    GameState s;
    s.option_defaults("us");
    for (auto _ : state) {
        auto settings = kelv::menu::settings_from(s.options);
        benchmark::DoNotOptimize(settings.race_laps);
    }
}
BENCHMARK(BM_SettingsFrom)->Unit(benchmark::kMicrosecond);

void BM_GetValueNative(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    auto rt = runtime_over(files);
    const auto cls = rt->vm().root->find("MRandom");
    // The member is found and read once through the class value, so the loop holds just the call
    // with its two integer arguments.
    const kelv::script::Value get_value = cls->value.heap->member(rt->vm(), cls->value, "GetValue")->get(rt->vm());
    const kelv::script::Value args[] = {kelv::script::Value::of_int(0), kelv::script::Value::of_int(10)};
    for (auto _ : state) benchmark::DoNotOptimize(rt->vm().call(get_value, args));
}
BENCHMARK(BM_GetValueNative);

} // namespace

// Speed of the game object: an integer field read as the machine reads a member, the
// availability of a car among 1,000 available codes, the menu stack saved and loaded whole,
// and the race music list of a 200-record index.
namespace {

kelv::script::Value game_object(Runtime& rt) { return kelv::menu::natives_of(rt)->make_game(); }

void BM_GameIntegerField(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    auto rt = runtime_over(files);
    const kelv::script::Value game = game_object(*rt);
    rt->state().race_request.laps = 3;
    // The lookup by name is inside the loop because it is the thing measured. The method
    // benchmarks below do theirs once, beforehand.
    for (auto _ : state) benchmark::DoNotOptimize(rt->vm().attribute(game, "laps").integer);
}
BENCHMARK(BM_GameIntegerField);

void BM_IsCarAvailable(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    auto rt = runtime_over(files);
    const kelv::script::Value game = game_object(*rt);
    std::vector<kelv::script::Value> codes;
    for (int i = 0; i < 1000; ++i) {
        rt->state().available_cars.insert("car_" + std::to_string(i));
        // As 7 and 1000 share no factor, i * 7 % 1000 meets each number from 0 to 999 exactly
        // once, in the order 0, 7, 14 and so on, with 143 giving 1. Each question is therefore
        // about a car that is available, but not in the order of insertion.
        codes.push_back(kelv::script::Value::string("car_" + std::to_string(i * 7 % 1000)));
    }
    const kelv::script::Value method = rt->vm().attribute(game, "isCarAvailable");
    std::size_t i = 0;
    for (auto _ : state) {
        const kelv::script::Value answer = rt->vm().call(method, std::span(&codes[i++ % codes.size()], 1));
        benchmark::DoNotOptimize(answer.integer);
    }
}
BENCHMARK(BM_IsCarAvailable);

void BM_SaveAndLoadMenuStack(benchmark::State& state) {
    const std::map<std::string, std::vector<std::uint8_t>> files;
    auto rt = runtime_over(files);
    const kelv::script::Value game = game_object(*rt);
    // 23 entries of 10 bytes and one of 24: 254 bytes with their terminators.
    for (int i = 0; i < 23; ++i) rt->state().menu_stack.push_back("project_" + std::to_string(10 + i));
    rt->state().menu_stack.push_back(std::string(24, 'p'));
    const kelv::script::Value save = rt->vm().attribute(game, "saveMenuStack");
    const kelv::script::Value load = rt->vm().attribute(game, "loadMenuStack");
    for (auto _ : state) {
        // Saving and loading are timed as a pair. The load puts the stack back from what was just
        // saved, which leaves the next iteration something to save.
        rt->vm().call(save);
        benchmark::DoNotOptimize(rt->vm().call(load).integer);
    }
    // The counters are read after the loop, so they show the stack and saved length as the last
    // iteration left them.
    state.counters["entries"] = static_cast<double>(rt->state().menu_stack.size());
    state.counters["bytes"] = rt->state().saved_menu_stack_length;
}
BENCHMARK(BM_SaveAndLoadMenuStack);

// A stream index whose "racing" group holds 200 records.
std::vector<std::uint8_t> racing_index() {
    std::vector<kelv::test::StreamIndexRecord> racing;
    for (int i = 0; i < 200; ++i)
        racing.push_back({"r" + std::to_string(i), "r" + std::to_string(i) + ".ads", "Title " + std::to_string(i),
                          "Artist " + std::to_string(i), "note", static_cast<std::uint32_t>(i)});
    // The position in the list picks the group: the first two are left empty and the 200 records
    // go in as the third.
    return kelv::test::stream_index("MADS", 2, {{}, {}, racing});
}

void BM_AllMusicList(benchmark::State& state) {
    // The index has to lie under this exact path, because the map is the only source of files the
    // Runtime has.
    const std::map<std::string, std::vector<std::uint8_t>> files{{"bgm/us/ads.inf", racing_index()}};
    auto rt = runtime_over(files);
    const kelv::script::Value game = game_object(*rt);
    const kelv::script::Value list = rt->vm().attribute(game, "getAllMusicList");
    for (auto _ : state) benchmark::DoNotOptimize(rt->vm().call(list).heap.get());
}
BENCHMARK(BM_AllMusicList)->Unit(benchmark::kMicrosecond);

void BM_ParseStreamIndex(benchmark::State& state) {
    const auto bytes = racing_index();
    // The parser is called directly on the bytes, with no Runtime or script call in between, so
    // this is the cost of parsing alone.
    for (auto _ : state) benchmark::DoNotOptimize(kelv::sound::MusicIndex::parse(bytes).groups.data());
    // The total is the index size times the number of iterations, which the library turns into
    // bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseStreamIndex)->Unit(benchmark::kMicrosecond);

} // namespace

// The card natives over a saves folder that holds one saved game.
namespace {

std::unique_ptr<Runtime> card_runtime(const std::map<std::string, std::vector<std::uint8_t>>& files,
                                      const std::string& saves) {
    // The folder goes into the config before the Runtime is made, because the config is moved into
    // it. The card is then marked as present in the state, once the fallback world is installed.
    kelv::menu::RuntimeConfig config;
    config.card_code = "BAQXZV-20417";
    config.user_folder = saves;
    auto rt = runtime_over(files, std::move(config));
    kelv::menu::install_fallback_world(*rt);
    rt->state().card_present = true;
    return rt;
}

// The Runtime's natives once the game is saved on its card; null (the benchmark skipped) when
// the save failed.
std::shared_ptr<kelv::menu::GameNatives> saved_card(benchmark::State& state, Runtime& rt) {
    auto natives = kelv::menu::natives_of(rt);
    // SkipWithError marks the run as failed but does not leave the benchmark function, so a caller
    // has to test for null and return before it uses the natives.
    if (natives->write_game("Game Data") == kelv::save::Result::OK) return natives;
    state.SkipWithError("the game was not saved");
    return nullptr;
}

void BM_MakeCardManager(benchmark::State& state) {
    const auto files = five_thousand_cars();
    // Each card benchmark has its own folder below the private one, so what one saves is not seen
    // by another.
    auto rt = card_runtime(files, (kelv::bench::private_folder() / "manager").string());
    const auto natives = saved_card(state, *rt);
    if (!natives) return;
    const std::vector<kelv::script::Value> args{kelv::script::Value::string("MODE_SAVE_GAME"),
                                                kelv::script::Value::of_int(0)};
    const kelv::script::Value probe = natives->make_card_manager(args);
    const auto* object = kelv::menu::object_of(probe);
    // The object is tested for null first, then its class, and only then its free field. A manager
    // of another kind would otherwise be timed unnoticed.
    if (!object || object->class_name != "MMemoryCardManager" || object->get("free").integer != 7999) {
        state.SkipWithError("no main-road manager");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(natives->make_card_manager(args).heap.get());
}
BENCHMARK(BM_MakeCardManager)->Unit(benchmark::kMicrosecond);

void BM_CardFileIsExist(benchmark::State& state) {
    const auto files = five_thousand_cars();
    auto rt = card_runtime(files, (kelv::bench::private_folder() / "exist").string());
    const auto natives = saved_card(state, *rt);
    if (!natives) return;
    // The manager is made without arguments here, while the benchmark above names a mode.
    const kelv::script::Value manager = natives->make_card_manager({});
    const kelv::script::Value file = rt->vm().call(rt->vm().attribute(manager, "getFile"));
    const kelv::script::Value is_exist = rt->vm().attribute(file, "isExist");
    // Zero is the answer for a saved game that is there, so any other value ends the benchmark.
    if (rt->vm().call(is_exist).integer != 0) {
        state.SkipWithError("the saved game is not seen");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(rt->vm().call(is_exist).integer);
}
BENCHMARK(BM_CardFileIsExist)->Unit(benchmark::kMicrosecond);

void BM_ListSavedReplays(benchmark::State& state) {
    const std::filesystem::path saves = kelv::bench::private_folder() / "saved_replays";
    const std::vector<std::uint8_t> console = kelv::test::console_replay_file(1 << 20, 3);
    const std::vector<std::uint8_t> thumbnail(256, 0);
    const auto put = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before anything lists it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    };
    for (int i = 0; i < 100; ++i) {
        // Adding to 1,000,000 keeps the number at seven digits. The names are the same at each
        // run, so a repeated run writes over its files and the count stays right.
        const std::string name = "BASLUS-20001B" + std::to_string(1000000 + i);
        // A console replay is a folder holding a file of the same name. Odd numbers go to
        // memorycard and even ones to replays, 50 in each, so both places are searched.
        put(saves / (i % 2 ? "memorycard" : "replays") / name / name, console);
        put(saves / (i % 2 ? "memorycard" : "replays") / name / "thumbnail", thumbnail);
        // Three bytes are enough for these files to be listed, as the count of 200 below includes
        // all 100 of them.
        put(saves / "replays" / ("race-" + std::to_string(i) + ".kelvrep"), {1, 2, 3});
    }
    if (kelv::menu::saved_replays(saves.string()).size() != 200) return state.SkipWithError("not every replay listed");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::saved_replays(saves.string()));
}
BENCHMARK(BM_ListSavedReplays)->Unit(benchmark::kMillisecond);

// The card's play list of 400 ids over 100 console replay folders of 1 MiB (each replay four
// times), loaded into a play list: one listing and one read of each replay (at most 1.5 s).
void BM_LoadPlayList(benchmark::State& state) {
    const std::filesystem::path saves = kelv::bench::private_folder() / "play_list";
    const std::map<std::string, std::vector<std::uint8_t>> no_files; // the runtime keeps a reference
    auto rt = card_runtime(no_files, saves.string());
    const auto natives = kelv::menu::natives_of(*rt);
    const std::vector<std::uint8_t> console = kelv::test::console_replay_file(1 << 20, 3);
    kelv::save::ReplayParticulars p;
    p.name = "Bench";
    p.course = "c_dry";
    // The thumbnail carries the particulars in encoded form, so the name and course must be set
    // before this line.
    const std::vector<std::uint8_t> thumbnail = kelv::save::encode_particulars(p, 1);
    const auto put = [](const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    };
    for (int i = 0; i < 100; ++i) {
        // The names begin with the card code that card_runtime puts in the config.
        const std::string name = "BAQXZV-20417R" + std::to_string(1000000 + i);
        put(saves / "memorycard" / name / name, console);
        put(saves / "memorycard" / name / "thumbnail", thumbnail);
    }
    std::vector<std::uint64_t> ids;
    for (const std::string& path : kelv::menu::saved_replays(saves.string()))
        ids.push_back(kelv::menu::replay_entry(*rt, path));
    // Besides checking the listing, this protects the next loop, where an empty list of ids would
    // mean a remainder by zero.
    if (ids.size() != 100) return state.SkipWithError("not every replay listed");
    std::vector<std::uint64_t> saved;
    // The ids repeat after 100, so entries 0, 100, 200 and 300 are the same replay.
    for (int i = 0; i < 400; ++i) saved.push_back(ids[static_cast<std::size_t>(i) % ids.size()]);
    // The list is saved through the same Runtime that loads it below, so both work on one saves
    // folder.
    if (kelv::menu::replay_list_of(*rt).save(saved, "Bench") != kelv::save::Result::OK)
        return state.SkipWithError("the play list was not saved");
    const std::vector<kelv::script::Value> mode{kelv::script::Value::string("MODE_REPLAY_PLAYLIST")};
    const kelv::script::Value manager = natives->make_card_manager(mode);
    const kelv::script::Value file = rt->vm().attribute(manager, "autoloadPlayList");
    const auto* object = kelv::menu::object_of(file);
    // The pointer is borrowed from file, which has to stay alive while load is in use. The member
    // is also confirmed here, because at would throw if it were absent.
    if (!object || !object->members.contains("list")) return state.SkipWithError("no play-list file");
    const auto load = [&] {
        auto list = kelv::menu::make_play_list();
        // Assigning to this member is what does the loading: the play list handed over comes back
        // filled, as the check of its entries shows.
        object->members.at("list")->set(rt->vm(), list->as_value());
        return list;
    };
    const auto first = load();
    // The size is tested first, so that entries[399] exists. That entry has to be found and give
    // its title, which shows that the list was loaded to its end.
    if (first->entries.size() != 400 || first->entries[399]->missing ||
        rt->vm().attribute(first->entries[399]->as_value(), "title").to_string() != "Bench")
        return state.SkipWithError("the play list did not load");
    // Each iteration loads into a new play list, so entries from the one before are not reused.
    for (auto _ : state) benchmark::DoNotOptimize(load()->entries.size());
}
BENCHMARK(BM_LoadPlayList)->Unit(benchmark::kMillisecond);

// The object of a 1 MiB replay file (a section of bytes that do not compress) (at most 20 ms).
void BM_ReplayFileObject(benchmark::State& state) {
    const std::filesystem::path saves = kelv::bench::private_folder() / "replay_object";
    const std::map<std::string, std::vector<std::uint8_t>> no_files; // the runtime keeps a reference
    auto rt = card_runtime(no_files, saves.string());
    const auto natives = kelv::menu::natives_of(*rt);
    kelv::race::ReplayFile replay;
    replay.course = "c_dry";
    replay.title = "Bench";
    replay.entries.push_back({"car_a", 0});
    replay.picture.assign(64 * 64, 0xFF336699u);
    std::vector<std::uint8_t> noise(1 << 20);
    // This is a xorshift generator with a fixed start, so the bytes are the same at each run. The
    // start must not be zero, because shifting and combining zero gives zero for ever.
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    // The noise is filled before it is added to the replay, and encode comes after every field is
    // set, since it writes what the replay holds at that moment.
    replay.sections.push_back({kelv::race::replay_tag("NOIS"), noise});
    const std::vector<std::uint8_t> bytes = replay.encode();
    const std::filesystem::path path = saves / "replays" / "big.kelvrep";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
    const auto check = kelv::menu::replay_file_object(*natives, path.string(), nullptr);
    // The size shows that the noise was not squeezed below 1 MiB. The title and isInfoValid show
    // that the file can be read back, so the loop does not time a quick failure.
    if (bytes.size() < (1 << 20) || rt->vm().attribute(check->as_value(), "title").to_string() != "Bench" ||
        rt->vm().call(rt->vm().attribute(check->as_value(), "isInfoValid")).integer != 1)
        return state.SkipWithError("the replay did not read");
    for (auto _ : state)
        benchmark::DoNotOptimize(kelv::menu::replay_file_object(*natives, path.string(), nullptr).get());
}
BENCHMARK(BM_ReplayFileObject)->Unit(benchmark::kMillisecond);
// A garage of 1,000 cars of the 5,000-car table, each with its car record stored.
void BM_PrintOfFullGarage(benchmark::State& state) {
    const auto files = five_thousand_cars();
    auto rt = card_runtime(files, (kelv::bench::private_folder() / "print").string());
    const auto natives = kelv::menu::natives_of(*rt);
    GameState& s = rt->state();
    for (int i = 0; i < 1000; ++i) {
        kelv::menu::GarageEntry car;
        car.used = 1;
        car.has_record = 1;
        car.label = "car_" + std::to_string(i * 5);
        // The selector cycles through 0, 1 and 2, so neighbouring records are not all alike.
        car.record.selector = i % 3;
        s.garage.push_back(car);
    }
    const std::uint32_t first = kelv::menu::print_of(*natives);
    // One bit is flipped in the record of the last car. A print that stopped early or left out the
    // parts would stay the same and fail the check. The print must also be odd. The flipped bit
    // stays for the timed loop.
    s.garage[999].record.parts[0] ^= 1;
    if (kelv::menu::print_of(*natives) == first || (first & 1u) == 0) {
        state.SkipWithError("the print does not follow the stored cars");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::print_of(*natives));
}
BENCHMARK(BM_PrintOfFullGarage)->Unit(benchmark::kMillisecond);

// Every question of the disc in the project's texts, none matching the dialog: the answer
// walks all 53 rows.
void BM_CardAnswerAllRows(benchmark::State& state) {
    std::map<std::string, kelv::test::TextPage> pages;
    for (const kelv::menu::CardQuestion& q : kelv::menu::card_questions()) {
        // The first question of a page creates it, and later ones add to it. Setting the name
        // again changes nothing.
        pages[q.page].name = q.page;
        // The key stands in the middle of the text, which makes each row different after an
        // opening they all share.
        pages[q.page].entries.push_back({q.key, std::string("Slot %d holds %d KB of ") + q.key + " %s."});
    }
    std::vector<kelv::test::TextPage> table;
    for (const auto& [name, page] : pages) table.push_back(page);
    auto files = five_thousand_cars();
    // The project holds nothing but a root name. The benchmark needs it for the texts that are
    // loaded along with it.
    const std::string layout = "Project {\nname string { \"Root\" }\n}\n";
    files["projects/arcade/arcade.mproject"] = {layout.begin(), layout.end()};
    files["projects/arcade/US/rtext.rt2"] = kelv::test::text_table(table);
    auto rt = card_runtime(files, (kelv::bench::private_folder() / "answer").string());
    rt->set_project(rt->load_project_files("arcade", "US"));
    rt->set_project_name("arcade");
    // The dialog has the same opening as the rows and parts from them only where the key should
    // stand, so it looks like a question but matches none.
    const std::string dialog = "Slot 1 holds 94 KB of no such question.";
    // This dialog fits the row "Slot %d holds %d KB of broken_file_retry_confirm %s." with 1, 94
    // and "data". It proves that the rows can be matched at all.
    const auto answered = kelv::menu::card_answer(*rt, "Slot 1 holds 94 KB of broken_file_retry_confirm data.");
    // The unmatched dialog is tried before the notes are read. The last note must still be the one
    // for the matched question, so a dialog without an answer must leave no note of its own.
    if (kelv::menu::card_answer(*rt, dialog) || !answered || rt->notes().back() != "answered: broken_file_retry_confirm") {
        state.SkipWithError("the questions are not answered as the disc asks them");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelv::menu::card_answer(*rt, dialog));
}
BENCHMARK(BM_CardAnswerAllRows)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// Arcade pages started over a host's lobby, on the LAN battle.
struct LanBench {
    kelv::test::LanPages pages;
    kelv::test::LoopbackLan lan;
    // The reference is taken from lan, and members are initialised in the order they are declared,
    // so lan has to stay above this line.
    kelv::net::Lobby& host = lan.host();

    LanBench() {
        // The lobby is set before the pages start, so they come up with it already there, and the
        // game is chosen on the running pages.
        pages.rt->set_lobby(&host);
        pages.start_arcade();
        pages.set_game("LANBattle");
    }
};

void BM_NetworkMemberReader(benchmark::State& state) {
    LanBench b;
    // The style is set on the host's own member, which the script below reads back as member 0.
    b.host.change([](kelv::net::Member& m) { m.style = "battle"; });
    kelv::script::Vm& vm = b.pages.rt->vm();
    // The object is defined as a root variable because the script finds it by name, through "main
    // net".
    vm.root->define("net", kelv::menu::make_network(*b.pages.rt));
    // A script function that asks the object for member 0's style.
    const std::string image = kelv::test::assemble_adch("FUNCTION_DEFINE peek()\n  VARIABLE_PUSH main net 0\n  EVAL\n"
                                                        "  ATTRIBUTE_PUSH raceMenuPeekStyle\n  INT_CONST 0\n  CALL 1\n"
                                                        "  POP\nend\n",
                                                        "peek");
    // Running the parsed code defines the function, so this must come before the lookup of "peek"
    // below.
    vm.run(kelv::script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size())).code);
    const kelv::script::Value peek = vm.lookup("peek");
    for (auto _ : state) {
        const kelv::script::Value style = vm.call(peek);
        // The check is inside the loop, so its comparison is part of the time, and a wrong answer
        // ends the run with an exception instead of a skipped benchmark.
        if (style.as_string() != "battle") throw std::runtime_error("the reader missed the host's style");
        benchmark::DoNotOptimize(style.heap.get());
    }
}
BENCHMARK(BM_NetworkMemberReader)->Unit(benchmark::kNanosecond);

void BM_ChoiceOfPages(benchmark::State& state) {
    LanBench b;
    // The car and tires are written to the race request, which is where choice_of_pages must take
    // them from: the loop expects the same label and the same tire index back.
    b.pages.rt->state().race_request.car_code = "car_a";
    b.pages.rt->state().race_request.tire_idx = 3;
    for (auto _ : state) {
        const auto choice = kelv::menu::choice_of_pages(*b.pages.rt);
        if (!choice || choice->label != "car_a" || choice->tires != 3) throw std::runtime_error("no choice");
        benchmark::DoNotOptimize(choice->paint);
    }
}
BENCHMARK(BM_ChoiceOfPages)->Unit(benchmark::kMicrosecond);

void BM_AdaptLanPages(benchmark::State& state) {
    LanBench b;
    kelv::menu::Runtime& rt = *b.pages.rt;
    // The disc's functions, put back before every adaptation.
    const std::vector<std::pair<std::string, std::string>> functions = {
        {"GameRoot", "isSkipMethod"}, {"MethodRoot", "getCurrentCategory"}, {"MethodRoot", "getCurrentCarList"},
        {"MakerRoot", "onInitialize"}, {"MakerRoot", "onCancel"}, {"CarRoot::CarScroll::SelectBox", "onCancel"},
        {"SettingPopup::Pane::Button::OK", "onActivate"}};
    std::vector<std::pair<std::shared_ptr<kelv::script::Variable>, kelv::script::Value>> disc;
    // LanBench has already started the pages with a lobby. They are started again without one, so
    // that the functions collected below are the disc's own and not adapted ones.
    rt.set_lobby(nullptr);
    b.pages.start_arcade();
    for (const auto& [page, name] : functions) {
        auto* module = kelv::script::heap_as<kelv::script::Module>(kelv::menu::page_value(rt, page));
        if (!module) throw std::runtime_error("no page " + page);
        const auto variable = module->find(name);
        // The variable is kept along with its value, so the function can later be put back into
        // the same place in the page.
        disc.emplace_back(variable, variable->value);
    }
    // The lobby returns without another start of the pages, which would leave the collected
    // variables behind.
    rt.set_lobby(&b.host);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, each pass after the first would adapt pages that are already adapted. The
        // clock is stopped so that putting the functions back is not counted.
        for (auto& [variable, value] : disc) variable->value = value;
        state.ResumeTiming();
        kelv::menu::adapt_lan_pages(rt);
        // Only the last function of the list is looked at, onActivate of the OK button. It must
        // now be a native one in place of the value restored above.
        const auto* f = kelv::script::heap_as<kelv::script::Function>(disc.back().first->value);
        if (!f || !f->native) throw std::runtime_error("the pages were not adapted");
    }
}
BENCHMARK(BM_AdaptLanPages)->Unit(benchmark::kMicrosecond);

} // namespace
