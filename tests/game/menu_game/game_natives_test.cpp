#include "game/menu_game/game_natives.h"

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu/object.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/replay_natives.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

namespace kelv::test {
namespace {

using menu::GameNatives;
using menu::Runtime;
using script::Value;

// Calls a class value from the root module as a script would, which runs its constructor. A
// missing class throws with its name, so the test fails there instead of on a null pointer.
Value call_class(Runtime& rt, const std::string& name, std::vector<Value> args = {}) {
    const auto cls = rt.vm().root->find(name);
    if (!cls) throw std::runtime_error("no class " + name);
    return rt.vm().call(cls->value, args);
}

// A Runtime whose "menu" module holds the natives, defined in the root module.
std::unique_ptr<Runtime> installed(RuntimeKit& kit, menu::RuntimeConfig config) {
    auto rt = kit.runtime(std::move(config));
    rt->vm().require("menu");
    return rt;
}
std::unique_ptr<Runtime> installed(RuntimeKit& kit) { return installed(kit, kit.config()); }

TEST(GameNativesRegistry, LookupRegistersNothingAndStaleEntriesGo) {
    RuntimeKit kit;
    // This runtime has not required "menu", so it has no natives; the test uses it to trigger
    // lookups that must not add an entry.
    auto bare = kit.runtime();
    EXPECT_EQ(menu::natives_of(*bare), nullptr); // also sweeps what earlier tests left
    const std::size_t before = menu::registered_natives();
    EXPECT_EQ(menu::natives_of(*bare), nullptr);
    EXPECT_EQ(menu::registered_natives(), before);

    auto rt = installed(kit);
    auto natives = menu::natives_of(*rt);
    ASSERT_NE(natives, nullptr);
    EXPECT_EQ(natives->runtime, rt.get());
    EXPECT_EQ(natives->database->runtime, rt.get());
    EXPECT_EQ(menu::registered_natives(), before + 1);
    // The local pointer has to go before the runtime, or it would keep the natives alive itself.
    // The expired weak pointer then shows that the registry entry does not own them.
    std::weak_ptr<GameNatives> weak = natives;
    natives.reset();
    rt.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(menu::registered_natives(), before + 1); // not swept yet
    EXPECT_EQ(menu::natives_of(*bare), nullptr);       // any lookup sweeps
    EXPECT_EQ(menu::registered_natives(), before);
}

TEST(GameNativesRegistry, RegisteringTwiceKeepsTheLaterNatives) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const std::size_t count = menu::registered_natives();
    const auto first = menu::natives_of(*rt);
    auto second = std::make_shared<GameNatives>(*rt, rt->config(), std::make_shared<menu::Database>());
    // A second registration for the same runtime replaces its entry, so the count stays the same
    // while lookups return the later natives.
    menu::register_natives(*rt, second);
    EXPECT_EQ(menu::natives_of(*rt), second);
    EXPECT_EQ(menu::registered_natives(), count);
}

TEST(GameNativesInstaller, RequiringMenuAgainKeepsTheNatives) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const auto natives = menu::natives_of(*rt);
    const auto game = call_class(*rt, "MGame").heap;
    const std::size_t kept = rt->kept().size();
    auto other = std::make_shared<script::Module>("other", rt->vm().root);
    // Requires "menu" into another module. The names must appear there too, but without a second
    // install: same natives, no more kept objects, and the same cached game object.
    rt->vm().require("menu", other);
    EXPECT_EQ(menu::natives_of(*rt), natives);
    EXPECT_EQ(rt->kept().size(), kept);
    EXPECT_EQ(rt->vm().call(other->find("MGame")->value).heap, game);
}

TEST(GameNativesRegistry, FourThreadsLoseAndCrossNoEntry) {
    // Each thread installs its own Runtime's natives, then registers and looks up again and
    // again while the others do the same.
    std::vector<std::unique_ptr<RuntimeKit>> kits;
    // The vectors get their full size before any thread starts, so no slot moves and each thread
    // writes only its own index. The counters are int because a vector<bool> packs neighbours into
    // shared bytes.
    std::vector<std::unique_ptr<Runtime>> runtimes(4);
    for (int i = 0; i < 4; ++i) kits.push_back(std::make_unique<RuntimeKit>());
    std::vector<std::shared_ptr<GameNatives>> made(4);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // No options file: its read would leave a platform error buffer behind the thread.
            auto config = kits[t]->config();
            config.user_folder.clear();
            runtimes[t] = installed(*kits[t], config);
            Runtime& rt = *runtimes[t];
            // Comparing the back pointer catches an entry that was registered for another thread's
            // runtime, not just a missing one.
            if (!menu::natives_of(rt) || menu::natives_of(rt)->runtime != &rt) ++wrong[t];
            for (int round = 0; round < 200; ++round) {
                auto natives = std::make_shared<GameNatives>(rt, rt.config(), std::make_shared<menu::Database>());
                menu::register_natives(rt, natives);
                if (menu::natives_of(rt) != natives) ++wrong[t];
                // Keeps the last natives of the 200 rounds, so the main thread can compare them
                // with the registry after the join.
                made[t] = natives;
            }
        });
    // All results are read after the joins, so they need no lock.
    for (auto& t : threads) t.join();
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(wrong[t], 0);
        EXPECT_EQ(menu::natives_of(*runtimes[t]), made[t]);
    }
}

TEST(GameNativesBridge, FreshNativesStartEmpty) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const auto n = menu::natives_of(*rt);
    // The one value installed with them: the play list the photo print list starts from.
    ASSERT_NE(menu::play_list_of(n->print_list), nullptr);
    EXPECT_EQ(menu::play_list_of(n->print_list)->entries.size(), 0u);
    EXPECT_EQ(n->slot1_save, nullptr);
    EXPECT_EQ(n->slot2_save, nullptr);
    EXPECT_EQ(n->saved_print, 0u);
    EXPECT_EQ(n->random.state, 0x12345678u);
    // Stays null until a script first constructs MGame; the constructor test below shows it being
    // filled in.
    EXPECT_EQ(n->game, nullptr);
    EXPECT_EQ(n->config.language, "US");
}

TEST(NativeHelpers, MoneyAndTimeTexts) {
    const std::pair<std::int64_t, const char*> money[] = {
        {0, "--"}, {-5, "--"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
        {9223372036854775807, "9,223,372,036,854,775,807"}};
    // Amounts of zero or less have no figure and show "--". Commas are set every three digits from
    // the right, up to the largest 64-bit value.
    for (const auto& [amount, text] : money) EXPECT_EQ(menu::money_text(amount), text) << amount;
    const std::pair<std::uint32_t, const char*> times[] = {
        {0, "0'00.000"},          {83456, "1'23.456"},          {3599999, "59'59.999"},
        {3600000, "1:00'00.000"}, {3723004, "1:02'03.004"},     {359999998, "99:59'59.998"},
        {359999999, "--'--.---"}, {4294967295u, "--'--.---"}};
    // Times are in milliseconds. 83456 is one minute (60000) plus 23.456 seconds; 3723004 is 1
    // hour, 2 minutes, 3 seconds and 4 milliseconds. The hour part appears from 3600000 on, and
    // 359999999, which would be 99:59'59.999, already gives the dashes, as does anything larger
    // tested here.
    for (const auto& [t, text] : times) EXPECT_EQ(menu::time_text(t), text) << t;
}

TEST(NativeHelpers, DayNumbers) {
    EXPECT_EQ(menu::date_to_day(1, 1, 1), 1721425u);
    EXPECT_EQ(menu::date_to_day(2000, 1, 1), 2451544u);
    EXPECT_EQ(menu::date_to_day(2004, 2, 29), 2453064u);
    EXPECT_EQ(menu::date_to_day(2004, 3, 1), 2453065u);
    EXPECT_EQ(menu::date_to_day(2005, 4, 2), 2453462u);
    // Months outside 1 to 12 carry into the year: 13 is the next January, 0 the December before,
    // and -11 the January of the year before. Day 0 is the last day of the month before.
    EXPECT_EQ(menu::date_to_day(2005, 13, 1), menu::date_to_day(2006, 1, 1));
    EXPECT_EQ(menu::date_to_day(2005, 0, 1), menu::date_to_day(2004, 12, 1));
    EXPECT_EQ(menu::date_to_day(2005, -11, 1), menu::date_to_day(2004, 1, 1));
    EXPECT_EQ(menu::date_to_day(2005, 3, 0), menu::date_to_day(2005, 2, 28));
    // Years near the 32-bit limits wrap without overflow (the sanitizer would stop here).
    const std::uint32_t high = menu::date_to_day(2147483647, 2147483647, 2147483647);
    // The smallest 32-bit integer is written as a subtraction because the literal 2147483648 does
    // not fit in an int.
    const std::uint32_t low = menu::date_to_day(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1);
    EXPECT_EQ(high, menu::date_to_day(2147483647, 2147483647, 2147483647));
    EXPECT_EQ(low, menu::date_to_day(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1));
    std::int32_t y = 0, m = 0, d = 0;
    // The reverse direction, checked on a leap day and on the first day of year 1, the lowest date
    // used here.
    menu::day_to_date(2453064u, y, m, d);
    EXPECT_EQ((std::array{y, m, d}), (std::array{2004, 2, 29}));
    menu::day_to_date(1721425u, y, m, d);
    EXPECT_EQ((std::array{y, m, d}), (std::array{1, 1, 1}));
}

TEST(NativeHelpers, DaysAndMoneyAgreeWithPython) {
    if (!require_program("python3")) return;
    // Python counts 1 January of year 1 as day 1, so adding 1721424 gives the helpers' 1721425.
    // The fixed seed repeats the same years and amounts on each run. The random shift spreads
    // amounts from one digit to nineteen, and max(n, 1) keeps out zero, which has no comma form
    // here.
    TempDir dir;
    // Every day of some years and a sample between, as python3 counts them.
    const std::string script = R"(
import datetime, random
rng = random.Random(7)
years = [1, 4, 100, 1582, 1900, 2000, 2004, 2005, 2100, 9999] + [rng.randint(1, 9999) for _ in range(40)]
with open('days.txt', 'w') as f:
    for y in years:
        for o in range(datetime.date(y, 1, 1).toordinal(), datetime.date(y, 12, 31).toordinal() + 1):
            d = datetime.date.fromordinal(o)
            f.write(f"{d.year} {d.month} {d.day} {o + 1721424}\n")
with open('money.txt', 'w') as f:
    for _ in range(2000):
        n = rng.randint(1, 2**63 - 1) >> rng.randint(0, 62)
        f.write(f"{max(n, 1)} {max(n, 1):,}\n")
)";
    const std::string py = (dir.path() / "gen.py").string();
    {
        std::FILE* f = std::fopen(py.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script.c_str(), f);
        // Closing writes out the buffered text, which python3 must find complete when it starts
        // below.
        std::fclose(f);
    }
    // The script opens its output files by bare name, so it has to run inside the temporary
    // folder.
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && python3 gen.py").c_str()), 0);
    std::FILE* days = std::fopen((dir.path() / "days.txt").c_str(), "r");
    ASSERT_NE(days, nullptr);
    int year = 0, month = 0, day = 0;
    unsigned long number = 0;
    std::size_t checked = 0;
    // The loop ends at the first line that does not give four numbers, so a cut or empty file
    // would look like success without the count below.
    while (std::fscanf(days, "%d %d %d %lu", &year, &month, &day, &number) == 4) {
        ASSERT_EQ(menu::date_to_day(year, month, day), number) << year << "-" << month << "-" << day;
        std::int32_t y = 0, m = 0, d = 0;
        menu::day_to_date(static_cast<std::uint32_t>(number), y, m, d);
        ASSERT_EQ((std::array{y, m, d}), (std::array{year, month, day})) << number;
        ++checked;
    }
    std::fclose(days);
    // 50 years of at least 365 days give 18250 lines or more; a year drawn twice is written twice,
    // so the bound still holds.
    EXPECT_GT(checked, 18000u);
    std::FILE* money = std::fopen((dir.path() / "money.txt").c_str(), "r");
    ASSERT_NE(money, nullptr);
    long long amount = 0;
    // Room for the 63 characters that the read allows and the ending zero byte.
    char text[64];
    std::size_t amounts = 0;
    while (std::fscanf(money, "%lld %63s", &amount, text) == 2) {
        ASSERT_EQ(menu::money_text(amount), text);
        ++amounts;
    }
    std::fclose(money);
    EXPECT_EQ(amounts, 2000u);
}

// A "menu" module made by hand, with classes whose constructors the test chooses.
std::shared_ptr<script::Module> hand_menu(Runtime& rt, bool network_fails, int& calls) {
    auto menu = std::make_shared<script::Module>("menu", rt.vm().root);
    // The module is put into the root by hand, so these tests run without the real menu library
    // and its natives.
    rt.vm().root->define("menu", menu->as_value());
    for (const char* name : {"MSound", "MGame", "MNetwork", "MShell"}) {
        auto cls = menu::make_class(*menu, name);
        const std::string n = name;
        cls->constructor = [n, network_fails, &calls](script::Vm&, std::span<const Value>) -> Value {
            // Counted before the throw, so a failed construction shows in the number too. The
            // counter is held by reference and must outlive the calls.
            ++calls;
            if (n == "MNetwork" && network_fails) throw script::ScriptError("the network is down");
            return std::make_shared<menu::Object>(n)->as_value();
        };
    }
    return menu;
}

TEST(NativeHelpers, FallbackWorldKeepsWhatTheMainScriptMade) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    int calls = 0;
    hand_menu(*rt, false, calls);
    auto own_game = std::make_shared<menu::Object>("OwnGame");
    rt->vm().root->define("game", own_game->as_value());
    // "game" is already defined, so its class is not constructed: four names but three calls. The
    // second install further down finds all four and constructs nothing, which leaves the count at
    // 3.
    menu::install_fallback_world(*rt);
    EXPECT_EQ(menu::object_of(rt->vm().root->find("game")->value), own_game.get());
    for (const auto& [name, cls] : {std::pair{"sound", "MSound"}, {"network", "MNetwork"}, {"shell", "MShell"}}) {
        const auto v = rt->vm().root->find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(menu::object_of(v->value)->class_name, cls);
    }
    EXPECT_EQ(calls, 3);
    const auto shell = rt->vm().root->find("shell")->value.heap;
    menu::install_fallback_world(*rt);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(rt->vm().root->find("shell")->value.heap, shell);
}

TEST(NativeHelpers, AFailingClassLeavesOnlyItsName) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    int calls = 0;
    hand_menu(*rt, true, calls);
    // The ScriptError from MNetwork must not leave this call. Its global stays undefined while the
    // other three objects are still made.
    menu::install_fallback_world(*rt);
    EXPECT_EQ(rt->vm().root->find("network"), nullptr);
    for (const char* name : {"sound", "game", "shell"}) EXPECT_NE(rt->vm().root->find(name), nullptr) << name;
}

TEST(NativeHelpers, ClassesStaticsAndCarHandles) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    script::Module& root = *rt->vm().root;
    const auto first = menu::make_class(root, "MThing");
    // A second class of the same name is a new module and takes over the name in the root. The
    // first lives on through the pointer held here.
    const auto second = menu::make_class(root, "MThing");
    EXPECT_NE(first, second);
    EXPECT_EQ(script::heap_as<script::Module>(root.find("MThing")->value), second.get());
    EXPECT_TRUE(second->is_class);
    menu::static_fn(rt->vm(), *second, "twice", [](script::Vm&, const Value&, std::span<const Value> a) {
        return Value::of_int(2 * a[0].integer);
    });
    EXPECT_EQ(rt->vm().call(second->find("twice")->value, std::vector{Value::of_int(21)}).integer, 42);
    // The function's own name carries the class name in front, joined by "::".
    EXPECT_EQ(script::heap_as<script::Function>(second->find("twice")->value)->name, "MThing::twice");

    EXPECT_EQ(menu::car_handle(Value{}), nullptr);
    EXPECT_EQ(menu::car_handle(Value::of_int(3)), nullptr);
    // The class name alone is not enough: an object called "MCar" that was not made by
    // make_car_object has no handle.
    EXPECT_EQ(menu::car_handle(std::make_shared<menu::Object>("MCar")->as_value()), nullptr);
    EXPECT_EQ(menu::make_car_object(*rt, "car", 0).kind, script::Kind::nil); // no natives
    rt->vm().require("menu");
    const Value car = menu::make_car_object(*rt, "car", 2);
    menu::CarHandle* handle = menu::car_handle(car);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->label, "car");
    // A car made this way stands for no numbered slot, so its index is -1 even though 2 was passed
    // as the last argument.
    EXPECT_EQ(handle->index, -1);
    EXPECT_EQ(handle->game, &rt->state());
}

TEST(GameNativesInstaller, ConstructorsCacheOrMake) {
    RuntimeKit kit;
    auto rt = installed(kit);
    // Equal heap pointers mean one shared object for MGame, MSound and MOption. MShell, and
    // MColorObject further down, give a new object on each call.
    EXPECT_EQ(call_class(*rt, "MGame").heap, call_class(*rt, "MGame").heap);
    EXPECT_EQ(menu::object_of(call_class(*rt, "MGame"))->class_name, "MGame");
    EXPECT_EQ(call_class(*rt, "MSound").heap, call_class(*rt, "MSound").heap);
    EXPECT_EQ(call_class(*rt, "MOption").heap, call_class(*rt, "MOption").heap);
    EXPECT_NE(call_class(*rt, "MShell").heap, call_class(*rt, "MShell").heap);
    EXPECT_EQ(menu::object_of(call_class(*rt, "MNetwork"))->class_name, "MNetwork");
    EXPECT_EQ(menu::natives_of(*rt)->game.get(), menu::object_of(call_class(*rt, "MGame")));
    for (const char* name : {"MGame", "MSound", "MOption", "MShell", "MNetwork", "MGamePort", "MSystem", "MLocale",
                             "MUnit", "MUtility", "MRandom", "MMemoryCardManager", "MCarData", "MCourseData",
                             "MDatabase", "MColorObject", "MProgress", "MGpb"}) {
        const auto cls = rt->vm().root->find(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_TRUE(script::heap_as<script::Module>(cls->value)->is_class) << name;
    }
    EXPECT_NE(call_class(*rt, "MColorObject").heap, call_class(*rt, "MColorObject").heap);
    auto* cards = script::heap_as<script::Module>(rt->vm().root->find("MMemoryCardManager")->value);
    const auto print_list = cards->find("getPrintList");
    ASSERT_NE(print_list, nullptr);
    // Replacing the field after the install shows that the script function reads the natives at
    // call time rather than a value captured earlier.
    menu::natives_of(*rt)->print_list = Value::of_int(6);
    EXPECT_EQ(rt->vm().call(print_list->value).integer, 6);
    EXPECT_EQ(rt->vm().root->find("Version")->value.integer, 0);
    const Value array = rt->vm().call(rt->vm().root->find("Array")->value, std::vector{Value::of_int(3)});
    EXPECT_EQ(array.items()->size(), 3u);
    // Sizes are limited at both ends: -1 gives an empty array, and 2000000 is cut to 1048576,
    // which is 2 to the power of 20.
    EXPECT_EQ(rt->vm().call(rt->vm().root->find("Array")->value, std::vector{Value::of_int(-1)}).items()->size(), 0u);
    EXPECT_EQ(rt->vm().call(rt->vm().root->find("Array")->value, std::vector{Value::of_int(2000000)}).items()->size(),
              1048576u);
}

TEST(GameNativesInstaller, MemoryDebugGlobalsKeepEarlierValues) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    // Defined before "menu" is required, so the install must leave 77 in place. The other globals
    // are missing at that point and get the integer 0.
    rt->vm().root->define("MemoryDebug_size", Value::of_int(77));
    rt->vm().require("menu");
    EXPECT_EQ(rt->vm().root->find("MemoryDebug_size")->value.integer, 77);
    EXPECT_EQ(rt->vm().root->find("MemoryDebug_address")->value.kind, script::Kind::integer);
    EXPECT_EQ(rt->vm().root->find("MemoryDebug_address")->value.integer, 0);
    EXPECT_EQ(rt->vm().root->find("MemoryDebug_count")->value.integer, 0);
}

std::string config_script(Runtime& rt) {
    const auto game = rt.vm().root->find("MGame");
    // Found on the class itself, so no game object has to be constructed first.
    const auto fn = script::heap_as<script::Module>(game->value)->find("getConfigScriptFile");
    return rt.vm().call(fn->value).as_string();
}

TEST(GameNativesInstaller, ConfigScriptFileFollowsTheDisc) {
    {
        RuntimeKit kit;
        kit.files.add("config/config-main.adc", std::string("x"));
        kit.files.add("config/config-forelap.adc", std::string("x"));
        // With both files present config-main wins. The later cases show that config-forelap is
        // used when it stands alone, and that config-main is also the answer when neither exists.
        // The result has no folder or extension.
        EXPECT_EQ(config_script(*installed(kit)), "config-main");
    }
    {
        RuntimeKit kit;
        kit.files.add("config/config-forelap.adc", std::string("x"));
        EXPECT_EQ(config_script(*installed(kit)), "config-forelap");
    }
    RuntimeKit kit;
    EXPECT_EQ(config_script(*installed(kit)), "config-main");
}

TEST(GameNativesInstaller, ConfigScriptFileOverADisc) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const std::vector<GameFile> files = {{"config/config-forelap.adc", "cfg", false}};
    const auto iso = make_game_iso(dir / "game.iso", full_disc(files));
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    ASSERT_NE(disc, nullptr);
    // The Vfs gets a plain pointer to the disc's volume, and the runtime's callbacks refer to the
    // Vfs. Declaring disc, vfs and runtime in this order destroys them in reverse, so each goes
    // before what it points to.
    torv::Vfs vfs(disc->volume.get());
    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    // This runtime is not built by RuntimeKit, so the menu libraries are installed by hand before
    // "menu" is required.
    kelv::menu::install_menu_libraries();
    Runtime rt([&vfs](const std::string& path) { return vfs.read(path); }, std::move(config));
    rt.vm().require("menu");
    EXPECT_EQ(config_script(rt), "config-forelap");
}

// A database folder with one mod car whose pictures point where the test says.
db::ModBuilders mod_builders(std::map<std::string, std::string> pictures) {
    db::ModBuilders b;
    // The pictures are captured by value because the builder runs after this function has
    // returned. It ignores its arguments and gives the same set each time.
    b.build = [pictures](db::SpecDb&, std::string_view, const std::map<int, std::string>&) {
        db::ModCars set;
        for (const auto& [label, picture] : pictures) {
            db::ModCarDef& def = set.defs[label];
            def.label = label;
            // The mod's folder is taken from this path: for "mods/m1/cars/mine.ini" the picture
            // "pict.png" is read from "mods/m1/pict.png", not from the cars folder.
            def.path = "mods/m1/cars/" + label + ".ini";
            def.donor = "disc_car";
            def.picture = picture;
        }
        return set;
    };
    return b;
}

TEST(GameNativesInstaller, MissingPiecePicturesComeFromModCars) {
    RuntimeKit kit;
    kit.files.add("specdb/DB/GENERIC_CAR.idi", label_list({{"disc_car", 1}}));
    kit.files.add("mods/.cars", std::string("m1\tmods/m1/cars/mine.ini\n"));
    kit.files.add("mods/m1/pict.png", std::string("own picture"));
    kit.files.add("secret.png", std::string("outside"));
    kit.files.add("piece/car_pict/disc_car.img", std::string("disc picture"));
    auto rt = installed(kit);
    auto& database = *menu::natives_of(*rt)->database;
    database.mod_builders = mod_builders({{"mine", "pict.png"},
                                          {"up", "../../../secret.png"},
                                          {"abs", "/secret.png"},
                                          {"back", "..\\secret.png"}});
    // Makes the next get load the database again, so that the builders set just above take part.
    database.loaded = false;
    ASSERT_NE(database.get(rt->config()), nullptr);
    const auto text = [&](const std::string& path) {
        const auto bytes = rt->read_file()(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
    };
    // A piece file that exists is served as it is; the mod picture is looked for when the path has
    // no file.
    EXPECT_EQ(text("piece/car_pict/disc_car.img"), "disc picture");
    EXPECT_EQ(text("piece/car_pict/mine.img"), "own picture");
    EXPECT_EQ(text("piece/car_pict/up.img"), "(none)");
    EXPECT_EQ(text("piece/car_pict/abs.img"), "(none)");
    EXPECT_EQ(text("piece/car_pict/back.img"), "(none)");
    // Counting reads shows more than the missing bytes do: the file outside the mod's folder was
    // not even opened for the three pictures that point to it.
    EXPECT_EQ(kit.files.reads("secret.png"), 0);
    // Paths without "piece/" or shorter than 6 characters never reach the database.
    const int own_reads = kit.files.reads("mods/m1/pict.png");
    EXPECT_EQ(text("image/car_pict/mine.img"), "(none)");
    EXPECT_EQ(text("piece"), "(none)");
    // An unchanged count shows that the mod's picture was not opened for a path with another first
    // folder, although the label in it is a known mod car.
    EXPECT_EQ(kit.files.reads("mods/m1/pict.png"), own_reads);
}

TEST(GameNativesInstaller, LoadedScriptsGetModCarsThenMakers) {
    RuntimeKit kit;
    // The scripts push nil and pop it again, so whatever changes afterwards comes from the hook
    // that runs on loading.
    kit.add_script("cars/maker_carlist", "NIL_CONST\nPOP\n");
    kit.add_script("cars/other", "NIL_CONST\nPOP\n");
    auto rt = installed(kit);
    const auto natives = menu::natives_of(*rt);
    // Taken after the install, which may have run passes of its own; the checks below count from
    // here.
    const std::uint32_t passes = natives->mod_maker_passes;
    auto list_module = std::make_shared<script::Module>("carlist", rt->vm().root);
    rt->vm().require("cars/maker_carlist", list_module);
    ASSERT_EQ(natives->database->car_lists.size(), 1u);
    // The database keeps a weak pointer to the module, so list_module has to stay alive for this
    // check.
    EXPECT_EQ(natives->database->car_lists[0].lock(), list_module);
    EXPECT_EQ(natives->mod_maker_passes, passes + 1);
    rt->vm().require("cars/other", std::make_shared<script::Module>("other", rt->vm().root));
    EXPECT_EQ(natives->database->car_lists.size(), 1u);
    // Each loaded script runs the maker pass, but "cars/other" is not added to the car lists.
    EXPECT_EQ(natives->mod_maker_passes, passes + 2);
}

// One row of the release test. For releases other than Japan, option_after is not compared,
// because the test returns before that check.
struct ReleaseCase {
    const char* name;
    sim::Release release;
    std::string language;
    std::string option; // "language_for_unit" before, empty for none
    std::string unit_language;
    std::string option_after;
};

class UnitsByRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(UnitsByRelease, JapaneseReleaseFollowsTheLanguage) {
    const ReleaseCase& c = GetParam();
    RuntimeKit kit;
    auto config = kit.config();
    config.language = c.language;
    auto rt = installed(kit, config);
    auto& game = rt->state();
    // Erased rather than set to an empty text, so a case without an option starts with the key
    // missing.
    game.options.erase("language_for_unit");
    if (!c.option.empty()) game.options["language_for_unit"] = c.option;
    game.unit_language.clear();
    const auto before = game.options;
    menu::Database database;
    FakeProgram fake;
    fake.put32(0x100000, 1);
    database.program = test_program(fake.image(), {true, false, c.release});
    menu::units_for_release(*rt, database);
    EXPECT_EQ(game.unit_language, c.unit_language);
    if (c.release != sim::Release::japan) {
        // Outside Japan the whole option map must be unchanged, not just the unit language.
        EXPECT_EQ(game.options, before);
        return;
    }
    EXPECT_EQ(game.option_text("language_for_unit"), c.option_after);
    auto expected = before;
    expected["language_for_unit"] = c.option_after;
    menu::GameState reference;
    reference.options = expected;
    // A separate state applies the same language to a copy of the old options, so the full maps
    // can be compared without listing here which unit options a language sets.
    reference.units_by_language(c.option_after);
    EXPECT_EQ(game.options, reference.options);
}

// An unknown language such as "XX" falls back to "JP". An option already set to "GB" is kept,
// although the unit language still follows the configured "US".
INSTANTIATE_TEST_SUITE_P(
    Releases, UnitsByRelease,
    testing::Values(ReleaseCase{"japan_us", sim::Release::japan, "US", "", "US", "US"},
                    ReleaseCase{"japan_unknown", sim::Release::japan, "XX", "", "JP", "JP"},
                    ReleaseCase{"japan_kept_option", sim::Release::japan, "US", "GB", "US", "GB"},
                    ReleaseCase{"us_release", sim::Release::us, "US", "", "", ""},
                    ReleaseCase{"europe_release", sim::Release::europe, "GB", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameNativesInstaller, FieldBindersConvertWhatTheyStore) {
    menu::Object object("MGame");
    std::string text = "a";
    int number = 5;
    // The member is bound to the variable's address, so setting it through the object changes the
    // local, and reading it shows the local's value.
    menu::field(object, "name", &text);
    menu::field(object, "count", &number);
    RuntimeKit kit;
    auto rt = kit.runtime();
    // Sets through the member reference, the way a script assignment does, so the conversions are
    // exercised.
    const auto set = [&](const char* name, Value v) { object.member(rt->vm(), Value{}, name)->set(rt->vm(), v); };
    EXPECT_EQ(object.get("name").as_string(), "a");
    set("name", Value::of_int(12));
    // An integer stored in a text field becomes its digits, and nil becomes the empty text.
    EXPECT_EQ(text, "12");
    set("name", Value{});
    EXPECT_EQ(text, "");
    set("count", Value::of_float(std::bit_cast<std::uint32_t>(-2.75f)));
    // The float is cut toward zero, so -2.75 gives -2 and not -3.
    EXPECT_EQ(number, -2);
    set("count", Value::string("12"));  // a text's truth is its leading number
    // A text stored in a number field gives 1 or 0 rather than its value: "12" gives 1, and "yes",
    // which has no leading number, gives 0.
    EXPECT_EQ(number, 1);
    set("count", Value::string("yes"));
    EXPECT_EQ(number, 0);
    set("count", Value::of_int(3));
    set("count", Value{});
    // The field was set to 3 first, so the 0 here comes from storing nil and not from the text
    // before it.
    EXPECT_EQ(number, 0);
    set("count", Value::of_int(40));
    EXPECT_EQ(object.get("count").integer, 40);
}

} // namespace
} // namespace kelv::test
