// The scripts' garage class "MCarGarage" over a menu runtime whose disc holds the synthetic
// full car: the class call, the 13 sorts and their keys, and the console's sort checked
// against a python3 transcription of its algorithm.

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/program_sort.h"

#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/adch.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using menu::CarHandle;
using script::Kind;
using script::Value;

// Shared by the stock car, its CAR_VARIATION_american row and the label list, so that the label
// "full" leads to the row that links its paints.
constexpr std::uint32_t kCar = 2;

// The standard output of a python3 program.
std::string python(const std::string& program) {
    // The program goes through a file and not the command line because it spans many lines and
    // contains both kinds of quotes, which the shell would interpret.
    if (!require_program("python3")) return {};
    TempDir dir;
    const auto script = dir / "program.py";
    const auto out = dir / "out.txt";
    // The unnamed stream closes at the end of this statement, so the whole program is on disk
    // before python3 opens it.
    std::ofstream(script) << program;
    EXPECT_EQ(run_command("python3 '" + script.string() + "' > '" + out.string() + "'"), 0);
    return read_file(out);
}

// The console's sort as its algorithm reads, unguarded; an index outside the list raises
// Out. `a` is sorted in place by `less`.
constexpr const char* kPythonSort = R"(
class Out(Exception): pass
HEAP = [0]
def psort(a, less):
    def g(i):
        if i < 0 or i >= len(a): raise Out(i)
        return a[i]
    def s(i, v):
        if i < 0 or i >= len(a): raise Out(i)
        a[i] = v
    n = len(a)
    if n < 2: return
    def heap(first, ln):
        A = lambda k: g(first + k)
        def S(k, v): s(first + k, v)
        lp = (ln - 2) // 2
        for st in range(lp, -1, -1):
            x = st
            c = 2 * x + 1
            if c + 1 < ln and less(A(c), A(c + 1)): c += 1
            if less(A(c), A(x)): continue
            t = A(x)
            while True:
                S(x, A(c)); x = c
                if c > lp: break
                c = 2 * c + 1
                if c + 1 < ln and less(A(c), A(c + 1)): c += 1
                if less(A(c), t): break
            S(x, t)
        for k in range(ln, 1, -1):
            t = A(0); hole = 0
            while True:
                c = 2 * hole + 1
                if c + 1 < k and less(A(c), A(c + 1)): c += 1
                S(hole, A(c)); hole = c
                if hole > (k - 2) // 2: break
            if hole == k - 1:
                S(hole, t); continue
            S(hole, A(k - 1)); S(k - 1, t)
            par = lambda x: (x - 1) // 2
            if hole > 0 and less(A(par(hole)), A(hole)):
                v = A(hole)
                while True:
                    S(hole, A(par(hole))); hole = par(hole)
                    if not (hole > 0 and less(A(par(hole)), v)): break
                S(hole, v)
    def med(x, y, z):
        if less(x, y):
            if less(y, z): return y
            if less(x, z): return z
            return x
        if less(x, z): return x
        if less(y, z): return z
        return y
    def loop(first, last, depth):
        while last - first > 16:
            if depth == 0:
                HEAP[0] += 1
                heap(first, last - first); return
            depth -= 1
            p = med(g(first), g(first + (last - first) // 2), g(last - 1))
            i, j = first, last
            while True:
                while less(g(i), p): i += 1
                j -= 1
                while less(p, g(j)): j -= 1
                if not (i < j): cut = i; break
                a[i], a[j] = a[j], a[i]
                i += 1
            loop(cut, last, depth)
            last = cut
    loop(0, n, 2 * (n.bit_length() - 1))
    for i in range(1, min(n, 16)):
        v = g(i)
        if less(v, g(0)):
            for k in range(i, 0, -1): s(k, g(k - 1))
            s(0, v)
        else:
            k = i
            while less(v, g(k - 1)): s(k, g(k - 1)); k -= 1
            s(k, v)
    for i in range(16, n):
        v = g(i); k = i
        while less(v, g(k - 1)): s(k, g(k - 1)); k -= 1
        s(k, v)
)";

// A runtime over the full car "full" (with three paints when asked).
struct ClassKit {
    // Members are destroyed in reverse order: the natives pointer is released first, then the
    // runtime, and the disc it was made from goes after it.
    PartDb parts;
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;

    explicit ClassKit(std::size_t paints = 0) {
        test::full_stock_car(parts, "full", kCar);
        if (paints > 0) {
            // The car's row holds the key 300 and each added variation is filed under that key.
            // The loop starts at 1 because one paint is there without it: ClassKit(4) adds three
            // rows and the database then lists four paints.
            DbBytes link(8, 0);
            put64(link, 0, 300);
            parts.table_row("CAR_VARIATION_american", kCar, link);
            for (std::size_t i = 1; i < paints; ++i) parts.variation(300, DbBytes(52, 0));
            parts.tree().add(std::string(kPartDbFolder) + "CAR_VARIATION_american.idi", label_list({{"full", kCar}}, 0));
        }
        // The order matters: the part files are finished, copied to the disc, and then the runtime
        // is made from that disc. A file added to `parts` after the copy would not reach this
        // runtime.
        parts.db();
        for (const auto& [path, bytes] : parts.tree().files()) kit.files.add(path, bytes);
        rt = kit.runtime();
        menu::install_fallback_world(*rt);
        natives = menu::natives_of(*rt);
        natives->database->get(natives->config);
    }
    Value cls() { return rt->vm().lookup("menu::MCarGarage"); }
    Value make(std::vector<Value> args = {}) { return rt->vm().call(cls(), args); }
    // The sorts are read from the class value itself, so no car has to exist. The first argument
    // is the array, the optional second one the direction.
    Value sort(const std::string& name, std::vector<Value> args) {
        return rt->vm().call(rt->vm().attribute(cls(), name), args);
    }
    // A car of no slot with the given handle figures.
    Value car(std::int32_t power, std::int32_t weight = 0, const std::string& label = "full") {
        // Power is in hundredths of a PS, so 20000 stands for 200 PS. The handle points into the
        // runtime's state and must not be used after the kit is gone. The default label "full" has
        // database rows; another label lets a test leave them out.
        auto handle = std::make_shared<CarHandle>();
        handle->game = &rt->state();
        handle->label = label;
        handle->shown_power = power;
        handle->shown_weight = weight;
        return menu::make_car_value(*natives, handle);
    }
};

Value S(const std::string& t) { return Value::string(t); }
Value I(std::int32_t v) { return Value::of_int(v); }

// The array's elements as the positions they had in `before`.
std::vector<int> order(const Value& array, const std::vector<Value>& before) {
    // Elements are matched by heap pointer, kind and integer, not by content, so two objects with
    // equal names stay distinguishable. Where two entries of `before` match, the later position
    // wins, so plain numbers in a test should differ from each other.
    std::vector<int> out;
    for (const Value& v : *array.items()) {
        // Stays -1 for an element that was not in `before`, such as one appended during a sort.
        int at = -1;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i].heap == v.heap && before[i].kind == v.kind && before[i].integer == v.integer) at = int(i);
        out.push_back(at);
    }
    return out;
}

// The end is excluded: run(20, 40) gives 20 to 39, and equal bounds give an empty list.
std::vector<int> run(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST(CarClass, CallMakesCarsOfNoSlot) {
    // Three paints, so that paint 2 used below is the last valid one.
    ClassKit k(3);
    script::Vm& vm = k.rt->vm();

    const Value vacant = k.make();
    ASSERT_NE(menu::car_handle(vacant), nullptr);
    EXPECT_EQ(vm.call(vm.attribute(vacant, "isVacant")).integer, 1);
    EXPECT_EQ(menu::car_handle(vacant)->label, "");
    EXPECT_EQ(menu::car_handle(vacant)->index, -1);

    const Value painted = k.make({S("full"), I(2)});
    CarHandle& car = *menu::car_handle(painted);
    EXPECT_EQ(car.label, "full");
    EXPECT_EQ(car.kind, 0);
    EXPECT_EQ(car.record()->sheets[0][sim::place::paint], 2);
    EXPECT_EQ(vm.call(vm.attribute(painted, "isVacant")).integer, 0);
    // One argument: paint 0, the stock parts fitted.
    const Value plain = k.make({S("full")});
    EXPECT_EQ(menu::car_handle(plain)->record()->sheets[0][sim::place::paint], 0);
    // A default record is what a car without parts has, so any difference from it shows that the
    // stock parts were fitted.
    EXPECT_NE(*menu::car_handle(plain)->record(), menu::CarRecord());

    // An unknown label is kept on the handle, but nothing is fitted: the record stays at its
    // default and no error is raised.
    const Value unknown = k.make({S("nope"), I(1)});
    EXPECT_EQ(menu::car_handle(unknown)->label, "nope");
    EXPECT_EQ(*menu::car_handle(unknown)->record(), menu::CarRecord());
    // A first argument that is no text makes a vacant car.
    EXPECT_EQ(menu::car_handle(k.make({I(5)}))->label, "");
}

// With all keys equal, the result shows the moves of the algorithm alone. Up to 16 items go
// straight to insertion, which never moves an equal item, so their order stays. From 17 on a
// partition step comes first, and it swaps equal items from both ends inwards.
TEST(CarClass, EqualKeysComeOutInTheConsolesOrder) {
    ClassKit k;
    struct Case {
        int n;
        std::vector<int> want;
    };
    // For 17 equal keys the partition swaps 0 with 16, 1 with 15 and so on until both indices meet
    // at 8. The parts of 8 and 9 items are short enough to stop, which leaves the list reversed.
    std::vector<int> reversed17 = run(0, 17), reversed20 = run(0, 20);
    std::reverse(reversed17.begin(), reversed17.end());
    std::reverse(reversed20.begin(), reversed20.end());
    // For 40 the first pass reverses everything and cuts at 20. Each half still has more than 16
    // items and is reversed once more, so the upper half 20 to 39 ends up in front of 0 to 19,
    // each in its old order.
    std::vector<int> forty = run(20, 40);
    for (int i = 0; i < 20; ++i) forty.push_back(i);
    for (const Case& c : {Case{0, {}}, Case{1, {0}}, Case{2, {0, 1}}, Case{16, run(0, 16)}, Case{17, reversed17},
                          Case{20, reversed20}, Case{40, forty}}) {
        SCOPED_TRACE(c.n);
        std::vector<Value> cars;
        for (int i = 0; i < c.n; ++i) cars.push_back(k.car(0));
        const Value array = Value::array(cars);
        // The sort works on the array it is given and answers nil, so the result is read from
        // `array` itself.
        const Value answer = k.sort("sortByPower", {array});
        EXPECT_EQ(answer.kind, Kind::nil);
        EXPECT_EQ(order(array, cars), c.want);
    }
}

TEST(CarClass, TheSecondArgumentChoosesTheDirection) {
    ClassKit k;
    // The two cars of 300 check that a descending sort is not a reversed ascending one: reversing
    // {1, 0, 3, 2} would give {2, 3, 0, 1}, but the equal cars must stay in the order 0, 3.
    const std::vector<Value> cars{k.car(300), k.car(-5), k.car(20000), k.car(300)};
    struct Case {
        std::vector<Value> more;
        std::vector<int> want;
    };
    // A missing argument and 1 sort smallest first. Zero and an explicit nil sort largest first,
    // so passing nil is not the same as leaving the argument out.
    for (const Case& c : {Case{{}, {1, 0, 3, 2}}, Case{{I(1)}, {1, 0, 3, 2}}, Case{{I(0)}, {2, 0, 3, 1}},
                          Case{{Value()}, {2, 0, 3, 1}}}) {
        // A fresh array for each case, since the previous one was sorted in place.
        const Value array = Value::array(cars);
        std::vector<Value> args{array};
        args.insert(args.end(), c.more.begin(), c.more.end());
        k.sort("sortByPower", args);
        EXPECT_EQ(order(array, cars), c.want) << c.more.size();
    }
}

TEST(CarClass, KeysOfTheHandleFigures) {
    ClassKit k;
    struct Case {
        const char* sort;
        std::vector<Value> cars;
        std::vector<int> want;
    };
    const auto dated = [&](std::int32_t day, std::int32_t rides) {
        const Value car = k.car(0);
        // car_handle gives access to the handle inside the value, so figures set here are the ones
        // the sort reads.
        menu::car_handle(car)->obtained_day = day;
        menu::car_handle(car)->ride_order = rides;
        return car;
    };
    // No expected order is {0, 1, 2}, so a sort that did nothing would fail each case. The ride
    // order is signed, unlike the date: -2 comes before 3 and 9.
    const std::vector<Case> cases{
        {"sortByWeight", {k.car(1, 1200), k.car(1, 800), k.car(1, -3)}, {2, 1, 0}},
        // Power 0 gives 0.0; 1000 kg at 200 PS is 5.0, 600 kg at 100 PS 6.0.
        {"sortByPWR", {k.car(10000, 600), k.car(20000, 1000), k.car(0, 5000)}, {2, 1, 0}},
        // The date counts unsigned: -1 is the latest.
        {"sortByDate", {dated(-1, 0), dated(2453462, 0), dated(7, 0)}, {2, 1, 0}},
        {"sortByRideHistory", {dated(0, 9), dated(0, -2), dated(0, 3)}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        const Value array = Value::array(c.cars);
        k.sort(c.sort, {array});
        EXPECT_EQ(order(array, c.cars), c.want) << c.sort;
    }
}

// A native object answering `short_name` (and, when given, getAspiration).
Value named(const std::string& name) {
    auto object = std::make_shared<menu::Object>("Named");
    object->set("short_name", Value::string(name));
    return object->as_value();
}

TEST(CarClass, NamesCompareWithoutCaseAndPrefixesFirst) {
    ClassKit k;
    // These are no cars: the name key is read from the `short_name` member of any native object.
    // Ignoring case, items 0, 1 and 4 are equal, and "b" comes before them as their prefix.
    const std::vector<Value> items{named("Bcar"), named("bcar"), named("b"), named("A"), named("bCAR")};
    const Value array = Value::array(items);
    k.sort("sortByName", {array});
    EXPECT_EQ(order(array, items), (std::vector<int>{3, 2, 0, 1, 4}));
    // Starts from the result of the first sort, not from `items`, while positions are still
    // counted in `items`.
    k.sort("sortByName", {array, I(0)});
    // Largest first: the three equal names keep the order they had.
    EXPECT_EQ(order(array, items), (std::vector<int>{0, 1, 4, 2, 3}));
}

TEST(CarClass, ColourKeys) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> rgb;
        std::uint8_t byte39, byte43;
        float want;
    };
    // For a saturated colour the hue is turned by 120 degrees, wrapped at 360, raised by 152 and
    // divided by 512. Blue at 240 wraps to 0 and gives 152 / 512 = 0.296875; red at 0 gives 272 /
    // 512 = 0.53125. White has key 0, but black shares blue's key. Bit 0 of byte43 adds 1, unless
    // byte39 is 4 as in the "kept" case; a byte43 of 2 adds nothing.
    for (const Case& c : {Case{"blue", {0, 0, 255}, 0, 0, 0.296875f}, Case{"red", {255, 0, 0}, 0, 0, 0.53125f},
                          Case{"white", {255, 255, 255}, 0, 0, 0.0f}, Case{"black", {0, 0, 0}, 0, 0, 0.296875f},
                          Case{"green", {0, 255, 0}, 0, 0, (120.0f + 120.0f + 152.0f) / 512.0f},
                          // Magenta: hue -60 + 360.
                          Case{"magenta", {255, 0, 255}, 0, 0, (300.0f + 120.0f - 360.0f + 152.0f) / 512.0f},
                          // Saturation just under a quarter is grey: (1 - 1) * 152.
                          Case{"pale", {255, 255, 192}, 0, 0, 0.0f},
                          Case{"flagged red", {255, 0, 0}, 0, 1, 1.53125f},
                          Case{"flagged but kept", {255, 0, 0}, 4, 1, 0.53125f},
                          Case{"flag bit 0 only", {255, 0, 0}, 0, 2, 0.53125f}}) {
        // Exact comparison of floats holds here because each expected key is a whole number over
        // 512, which a float represents without rounding.
        EXPECT_EQ(menu::paint_key(c.rgb, c.byte39, c.byte43), c.want) << c.name;
    }
}

TEST(CarClass, SortByColourReadsThePaintInForce) {
    ClassKit k(4);
    // The sort reads its colours from this same list in the database, so writing through the
    // reference gives it known colours. That has to happen before the sort runs.
    auto& paints = const_cast<std::vector<menu::Database::Paint>&>(k.natives->database->spec("full").paints);
    ASSERT_EQ(paints.size(), 4u);
    paints[0].rgb = {255, 0, 0};   // 0.53125
    paints[0].extra = {};
    paints[1].rgb = {0, 0, 255};   // 0.296875
    paints[1].extra = {};
    paints[2].rgb = {0, 0, 255};   // flagged: 1.296875
    // The last extra byte raises the key by 1, which puts this blue behind the red of paint 0
    // although plain blue comes before it.
    paints[2].extra = {0, 0, 0, 0, 0, 0, 0, 1};
    paints[3].rgb = {255, 255, 255}; // 0
    paints[3].extra = {};
    const auto painted = [&](int paint) {
        const Value car = k.make({S("full"), I(paint)});
        menu::CarRecord& record = *menu::car_handle(car)->record();
        // The selector points at sheet 1 while sheet 0 is left at paint 0. A sort that read sheet
        // 0 regardless would see red on all the painted cars and fail the expected order.
        record.selector = 1;
        record.sheets[1][sim::place::paint] = static_cast<std::uint8_t>(paint);
        record.sheets[0][sim::place::paint] = 0;
        return car;
    };
    const Value outside = painted(0);
    menu::car_handle(outside)->record()->sheets[1][sim::place::paint] = 0xFF; // -1: key 0
    const std::vector<Value> cars{painted(2), painted(0), painted(1), painted(3), outside, k.make()};
    const Value array = Value::array(cars);
    k.sort("sortByColor", {array});
    // White, the car of paint -1 and the vacant car all have key 0 and keep their order.
    EXPECT_EQ(order(array, cars), (std::vector<int>{3, 4, 5, 2, 1, 0}));
}

// Covers no argument, a number, a text and a car passed in place of the array. Each call must
// answer nil without throwing.
TEST(CarClass, ArgumentsThatAreNoArraysChangeNothing) {
    ClassKit k;
    for (const char* name : {"sortByPower", "sortByName", "sortByColor", "sortByTuner"}) {
        EXPECT_EQ(k.sort(name, {}).kind, Kind::nil) << name;
        EXPECT_EQ(k.sort(name, {I(3)}).kind, Kind::nil) << name;
        EXPECT_EQ(k.sort(name, {S("text"), I(0)}).kind, Kind::nil) << name;
        EXPECT_EQ(k.sort(name, {k.car(1)}).kind, Kind::nil) << name;
    }
}

TEST(CarClass, ElementsThatAreNoCarsHaveKeyZero) {
    ClassKit k;
    // The integer 7 counts as 0 and not as 7: in the power sort it stays among the zeros, after
    // the car of -5 and before the car of 10.
    const std::vector<Value> items{k.car(10), I(7), S("x"), k.car(-5), named("n"), Value()};
    for (const char* name : {"sortByPower", "sortByPrice", "sortByYear", "sortByCountry", "sortByTuner"}) {
        const Value array = Value::array(items);
        k.sort(name, {array});
        if (std::string(name) == "sortByPower") {
            EXPECT_EQ(order(array, items), (std::vector<int>{3, 1, 2, 4, 5, 0})) << name;
        }
        // The row keys of a car are read: every other element keeps its place among the zeros.
        std::vector<int> zeros;
        // Positions 0 and 3 are the two cars, whose row keys may place them anywhere. They are
        // left out, and the other four must keep their order.
        for (int at : order(array, items))
            if (at != 0 && at != 3) zeros.push_back(at);
        EXPECT_EQ(zeros, (std::vector<int>{1, 2, 4, 5})) << name;
    }
}

TEST(CarClass, RowKeysOfACarWithoutARowAreZero) {
    ClassKit k;
    // "nope" has no GENERIC_CAR row; a car with key -1 would come first, one of 1 last.
    const Value unknown = k.car(0, 0, "nope");
    for (const char* name : {"sortByPrice", "sortByYear", "sortByCountry", "sortByTuner"}) {
        const std::vector<Value> items{named("a"), unknown, named("b")};
        const Value array = Value::array(items);
        k.sort(name, {array});
        EXPECT_EQ(order(array, items), (std::vector<int>{0, 1, 2})) << name;
    }
}

TEST(CarClass, AThrowingKeyLeavesTheArrayUnchanged) {
    ClassKit k;
    auto thrower = std::make_shared<menu::Object>("Thrower");
    thrower->method("getAspiration", [](script::Vm&, const Value&, std::span<const Value>) -> Value {
        throw script::ScriptError("no aspiration");
    });
    auto answers = std::make_shared<menu::Object>("Answers");
    answers->method("getAspiration", [](script::Vm&, const Value&, std::span<const Value>) { return I(1); });
    // The thrower sits in the middle, so one key has already been read when the error comes. The
    // error must reach the caller, and the array must not have been touched by then.
    const std::vector<Value> items{answers->as_value(), thrower->as_value(), k.car(0)};
    const Value array = Value::array(items);
    EXPECT_THROW(k.sort("sortByAspiration", {array}), script::ScriptError);
    EXPECT_EQ(order(array, items), (std::vector<int>{0, 1, 2}));
    // A member that answers an object counts 0; one that is no function is used as it is.
    auto plain = std::make_shared<menu::Object>("Plain");
    plain->set("getDTrainType", I(-4));
    auto object = std::make_shared<menu::Object>("Object");
    object->method("getDTrainType", [object](script::Vm&, const Value&, std::span<const Value>) {
        return object->as_value();
    });
    // The first object has no such member and the second answers an object, so both count 0 and
    // keep their order behind the plain member's -4.
    const std::vector<Value> more{answers->as_value(), object->as_value(), plain->as_value()};
    const Value second = Value::array(more);
    k.sort("sortByDriveTrain", {second});
    EXPECT_EQ(order(second, more), (std::vector<int>{2, 0, 1}));
    // The method holds a shared pointer to the object that owns it. Clearing the members breaks
    // that cycle, without which the object would never be freed.
    object->clear();
}

TEST(CarClass, ALargeArrayOfMixedKindsKeepsEveryElement) {
    ClassKit k;
    std::vector<Value> items;
    // Gives 20000 elements of each of five kinds. The small remainders make many keys equal, so
    // the sort meets long runs of ties as well as mixed kinds.
    for (int i = 0; i < 100000; ++i) {
        switch (i % 5) {
        case 0: items.push_back(I(i % 17)); break;
        case 1: items.push_back(S(std::to_string(i % 23))); break;
        case 2: items.push_back(menu::args::of_float(static_cast<float>(i % 11) / 3.0f)); break;
        case 3: items.push_back(named(std::to_string(i % 7))); break;
        default: items.push_back(k.car(i % 13)); break;
        }
    }
    const auto tally = [](const std::vector<Value>& values) {
        std::map<std::pair<const void*, std::string>, int> out;
        // Counting by heap pointer and text shows a lost or doubled element even if the size is
        // right. Numbers have no heap object and are told apart by their text. `items` keeps the
        // objects alive, so an address cannot be reused between the two tallies.
        for (const Value& v : values) ++out[{v.heap.get(), v.to_string()}];
        return out;
    };
    const auto before = tally(items);
    for (const char* name : {"sortByPower", "sortByName"}) {
        const Value array = Value::array(items);
        k.sort(name, {array, I(0)});
        // Stops the test on a wrong size before the costlier comparison of the two tallies.
        ASSERT_EQ(array.items()->size(), items.size()) << name;
        EXPECT_EQ(tally(*array.items()), before) << name;
    }
}

// A key member that changes the array: the sort orders the elements it started with and
// an appended tail stays behind them.
TEST(CarClass, AKeyMemberThatGrowsTheArrayKeepsItsTail) {
    ClassKit k;
    // Created empty because the growers must capture it before they can be put into it. The
    // captured copy shares its items with this value, so a push from a key member lands in the
    // array being sorted.
    const Value array = Value::array({});
    const auto grower = [&](int key) {
        auto object = std::make_shared<menu::Object>("Grower");
        object->method("getAspiration", [array, key](script::Vm&, const Value&, std::span<const Value>) {
            // An append can move the vector's storage, so the sort must not hold references or
            // iterators to elements while it calls a key member.
            array.items()->push_back(I(100 + key));
            return I(key);
        });
        return object->as_value();
    };
    const std::vector<Value> items{grower(3), grower(1), grower(2)};
    *array.items() = items;
    k.sort("sortByAspiration", {array});
    // Three elements plus three appended ones: each key member was called exactly once. A sort
    // that read keys again while comparing would make the array longer.
    ASSERT_EQ(array.items()->size(), 6u);
    EXPECT_EQ(order(array, items), (std::vector<int>{1, 2, 0, -1, -1, -1}));
    // The tail starts with 103 and ends with 102, the order of the growers 3, 1, 2, so keys are
    // read from front to back before anything is reordered.
    EXPECT_EQ((*array.items())[3].integer, 103);
    EXPECT_EQ((*array.items())[5].integer, 102);
    // The array holds the growers and their methods hold the array; clearing the members breaks
    // the cycle.
    for (const Value& v : items) menu::object_of(v)->clear();
}

TEST(CarClass, KeyOrder) {
    struct Case {
        Value x, y;
        bool want;
    };
    const Value f = menu::args::of_float(1.5f);
    // Two numbers compare by value, but as soon as one side is a text both compare as text: 10 is
    // less than "15", and "15" is less than 2 because '1' comes before '2'. Nil counts as 0, so it
    // is less than 1 but not less than -1. Bytes count unsigned: 0xC3 is 195 and comes after 'z'
    // at 122, where a signed char would put it first.
    for (const Case& c : {Case{I(2), I(10), true}, Case{I(10), S("15"), true}, Case{S("15"), I(2), true},
                          Case{I(2), S("15"), false}, Case{S("ab"), S("abc"), true}, Case{S("abc"), S("ab"), false},
                          Case{S("ab"), S("ab"), false}, Case{Value(), I(1), true}, Case{Value(), I(-1), false},
                          Case{I(1), f, true}, Case{f, I(2), true}, Case{S("\xC3"), S("z"), false}}) {
        EXPECT_EQ(menu::key_less(c.x, c.y), c.want) << c.x.to_string() << " < " << c.y.to_string();
    }
}

TEST(CarClass, AScriptSortsItsArray) {
    ClassKit k;
    const std::vector<Value> cars{k.car(5), k.car(9), k.car(7)};
    const Value array = Value::array(cars);
    // Both names must be defined on the root before the script runs, since it looks them up there.
    // The root's array shares its items with the local one, which is why the result can be read
    // below.
    k.rt->vm().root->define("cars", array);
    k.rt->vm().root->define("garage", k.cls());
    // Amounts to garage.sortByPower(cars, 0): CALL 2 takes the array and the 0, which asks for the
    // largest first, and POP drops the answer. Powers 5, 9, 7 therefore end as positions 1, 2, 0.
    const std::string image = assemble_adch(R"(
VARIABLE_PUSH main garage 0
EVAL
ATTRIBUTE_PUSH sortByPower
EVAL
VARIABLE_PUSH main cars 1
EVAL
INT_CONST 0
CALL 2
POP
)");
    const auto script =
        script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    ASSERT_NO_THROW(k.rt->vm().run(script.code));
    EXPECT_EQ(order(array, cars), (std::vector<int>{1, 2, 0}));
}

// Random arrays of (key, place) with few distinct keys, sorted here and by the transcription.
TEST(ProgramSort, OrdersAsTheConsolesAlgorithm) {
    // The fixed seed gives the same arrays on each run. The keys use a plain remainder because the
    // generator's numbers are set by the standard, while the results of the library's
    // distributions may differ between implementations.
    std::mt19937 random(100);
    std::vector<std::vector<int>> arrays;
    // The sizes sit around the points where the algorithm changes course: 16 and 17 for the first
    // partition, and 31 and 32 or 127 and 128, where the depth limit grows by 2. With four key
    // ranges and three repeats this makes 216 arrays.
    for (int n : {0, 1, 2, 15, 16, 17, 18, 31, 32, 33, 40, 64, 100, 127, 128, 200, 299, 300})
        for (int distinct : {1, 2, 3, 5})
            for (int repeat = 0; repeat < 3; ++repeat) {
                std::vector<int> keys;
                for (int i = 0; i < n; ++i) keys.push_back(static_cast<int>(random() % distinct));
                arrays.push_back(keys);
            }
    // One program sorts all the arrays and prints one line for each, so python3 starts once and
    // not 216 times.
    std::ostringstream program;
    program << kPythonSort << "arrays = [";
    for (const auto& keys : arrays) {
        program << "[";
        for (int key : keys) program << key << ",";
        program << "],";
    }
    program << "]\nfor keys in arrays:\n"
               "    a = [(k, i) for i, k in enumerate(keys)]\n"
               "    psort(a, lambda x, y: x[0] < y[0])\n"
               "    print(' '.join(str(i) for _, i in a))\n";
    std::istringstream lines(python(program.str()));
    // Lines are read in the order the arrays were written. An empty array prints an empty line,
    // which is still read and matches the empty text built below.
    for (const auto& keys : arrays) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<std::pair<int, int>> pairs;
        for (std::size_t i = 0; i < keys.size(); ++i) pairs.emplace_back(keys[i], static_cast<int>(i));
        // Compares the keys alone. The place in `second` has no influence on the sort, but it
        // shows in which order equal keys came out.
        menu::program_sort(pairs, [](const auto& a, const auto& b) { return a.first < b.first; });
        std::ostringstream got;
        for (std::size_t i = 0; i < pairs.size(); ++i) got << (i ? " " : "") << pairs[i].second;
        EXPECT_EQ(got.str(), line) << keys.size() << " keys";
    }
}

// The heap sort runs once the depth limit is spent: keys made by an adversary that freezes
// values as the sort compares them (after McIlroy), which defeats the median of three; then
// the same keys coarsened so equal keys meet in the heap.
TEST(ProgramSort, TheHeapSortOrdersAsTheConsole) {
    std::ostringstream program;
    // With 200 items the depth limit is 14. A value of n means not yet fixed; the adversary fixes
    // values in rising order as they are compared, so the pivots turn out small and the partitions
    // lopsided. Values still open after the sort are frozen before the keys are used, which makes
    // `val` a permutation of 0 to 199. The second round divides it by 3, giving groups of up to
    // three equal keys.
    program << kPythonSort << R"(
n = 200
val = [n] * n
solid = [0]
cand = [0]
def freeze(x):
    val[x] = solid[0]; solid[0] += 1
def adversary(x, y):
    if val[x] == n and val[y] == n:
        freeze(x if x == cand[0] else y)
    if val[x] == n: cand[0] = x
    elif val[y] == n: cand[0] = y
    return val[x] < val[y]
psort(list(range(n)), adversary)
for i in range(n):
    if val[i] == n: freeze(i)
for keys in (val, [v // 3 for v in val]):
    HEAP[0] = 0
    a = [(k, i) for i, k in enumerate(keys)]
    psort(a, lambda x, y: x[0] < y[0])
    print(' '.join(str(k) for k in keys))
    print(HEAP[0])
    print(' '.join(str(i) for _, i in a))
)";
    std::istringstream lines(python(program.str()));
    // Each round prints three lines: the keys, the number of heap sorts and the resulting order.
    for (int round = 0; round < 2; ++round) {
        std::string keys_line, heaps, want;
        ASSERT_TRUE(std::getline(lines, keys_line) && std::getline(lines, heaps) && std::getline(lines, want));
        // The adversary's keys are built to reach the heap sort, so a count of zero would mean the
        // round tested nothing new. The coarser keys may take another path; their count is just
        // reported in the message.
        if (round == 0) {
            EXPECT_NE(heaps, "0");
        }
        std::istringstream keys(keys_line);
        std::vector<std::pair<int, int>> pairs;
        for (int key; keys >> key;) pairs.emplace_back(key, static_cast<int>(pairs.size()));
        ASSERT_EQ(pairs.size(), 200u);
        menu::program_sort(pairs, [](const auto& a, const auto& b) { return a.first < b.first; });
        std::ostringstream got;
        for (std::size_t i = 0; i < pairs.size(); ++i) got << (i ? " " : "") << pairs[i].second;
        EXPECT_EQ(got.str(), want) << "round " << round << ", heap sorts " << heaps;
    }
}

// Keys 2, 10 and "15" order no strict weak order (2 < 10 < "15" < 2): this array makes the
// unguarded insertion read before the first item; here the sort stays inside and keeps every item.
TEST(ProgramSort, MixedKeysStayInBounds) {
    const std::vector<Value> keys{S("15"), S("15"), I(10), I(10), I(10), I(10), I(10), I(10), I(10), I(2),
                                  S("15"), I(2),    I(2),  I(10), S("15"), I(10), I(2), I(2),  I(10), I(10),
                                  I(10),   I(2),    I(2),  I(10), I(10),   I(2),  I(10), I(2), I(10)};
    // The count matters: the run into the area before the first item depends on this exact array,
    // and the final check expects places 0 to 28.
    ASSERT_EQ(keys.size(), 29u);
    std::ostringstream program;
    // The Python `less` repeats the rule of key_less for numbers and texts: if either side is a
    // text, both compare as bytes of their text, otherwise by value.
    program << kPythonSort
            << "def less(x, y):\n"
               "    if isinstance(x, str) or isinstance(y, str): return str(x).encode() < str(y).encode()\n"
               "    return x < y\n"
               "a = [";
    // Texts are written in quotes so that Python reads "15" as a string and not as the number 15.
    for (const Value& key : keys) program << (key.kind == Kind::text ? "'" + key.as_string() + "'" : key.to_string()) << ",";
    program << "]\ntry:\n    psort(a, less)\n    print('inside')\nexcept Out as e:\n    print(e.args[0])\n";
    // Shows that the array does what it was chosen for: the transcription stops at index -1, just
    // before the first item. If it printed "inside", the check below would prove nothing about the
    // bounds.
    EXPECT_EQ(python(program.str()), "-1\n");

    std::vector<std::pair<Value, int>> pairs;
    for (std::size_t i = 0; i < keys.size(); ++i) pairs.emplace_back(keys[i], static_cast<int>(i));
    menu::program_sort(pairs, [](const auto& a, const auto& b) { return menu::key_less(a.first, b.first); });
    std::vector<int> places;
    for (const auto& p : pairs) places.push_back(p.second);
    // The transcription gives no order to compare with, so just the set of places is checked:
    // after sorting them, 0 to 28 must each appear once, with none lost or doubled.
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, run(0, 29));
}

} // namespace
} // namespace kelv::test
