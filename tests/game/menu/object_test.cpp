/*
 * Exercises menu objects as scripts see them: values whose members can be read, written, called or
 * bound to native variables, with the script VM running the calls and the member access. The
 * checks look at three sides of a write: the value a script reads back, the native variable behind
 * it, and the callbacks or captured references it touches. Watchers are stepped frame by frame,
 * and a separate step tells them that their call was made. The last test covers how script
 * arguments turn into native numbers, text and flags.
 */
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>

namespace kelv::test {
namespace {

using menu::Object;
using script::Value;

TEST(MenuObject, DescribesItselfAndNamesItsMethods) {
    script::Vm vm;
    auto o = std::make_shared<Object>("MFadeActor");
    EXPECT_EQ(o->describe(), "<MFadeActor>");
    // The function's own name joins the object's name and the member's, giving "MFadeActor.warp".
    o->method("warp", [](script::Vm&, const Value&, std::span<const Value>) { return Value::of_int(4); });
    const Value warp = o->get("warp");
    ASSERT_EQ(warp.kind, script::Kind::function);
    EXPECT_EQ(static_cast<script::Function&>(*warp.heap).name, "MFadeActor.warp");
    EXPECT_EQ(vm.call(warp).integer, 4);
    try {
        vm.call(o->as_value());
        FAIL() << "called";
    } catch (const script::ScriptError& e) {
        EXPECT_STREQ(e.what(), "not a function: <MFadeActor>");
    }
}

TEST(MenuObject, ScriptsReadUnknownMembersAsNilAndWriteThem) {
    script::Vm vm;
    auto o = std::make_shared<Object>("MGame");
    vm.root->define("g", o->as_value());
    // Starts as integer 1 so that the nil checked at the end can only come from the script's
    // assignment.
    vm.root->define("seen", Value::of_int(1));
    // The script first copies g.fresh into seen, then stores 5 in g.fresh. The read has to come
    // first, because after the write it would give 5 instead of nil.
    const std::string listing = R"(
VARIABLE_PUSH main seen 0
VARIABLE_PUSH main g 1
EVAL
ATTRIBUTE_PUSH fresh
EVAL
ASSIGN
POP
VARIABLE_PUSH main g 1
EVAL
ATTRIBUTE_PUSH fresh
INT_CONST 5
ASSIGN
POP
)";
    const std::string image = assemble_adch(listing);
    const auto script = script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    vm.run(script.code);
    EXPECT_EQ(vm.root->find("seen")->value.kind, script::Kind::nil);
    EXPECT_EQ(o->get("fresh").integer, 5);
}

TEST(MenuObject, SetReplacesAPropertyAndClearReleasesEverything) {
    script::Vm vm;
    auto o = std::make_shared<Object>("MThing");
    int written = 0;
    auto captured = std::make_shared<int>(7);
    o->property(
        "p", [captured] { return Value::of_int(*captured); }, [&](const Value& v) { written = v.integer; });
    EXPECT_EQ(o->get("p").integer, 7);
    o->member(vm, o->as_value(), "p")->set(vm, Value::of_int(3));
    EXPECT_EQ(written, 3);
    // Setting a value drops the accessors, so the write of 4 below lands in the member itself and
    // written keeps its 3.
    o->set("p", Value::of_int(9));
    o->member(vm, o->as_value(), "p")->set(vm, Value::of_int(4));
    EXPECT_EQ(written, 3);
    EXPECT_EQ(o->get("p").integer, 4);
    o->property("q", [captured] { return Value::of_int(*captured); });
    // One reference is the test's own and one belongs to q's getter. The getter of p also held a
    // copy, which went away when set replaced the property.
    EXPECT_EQ(captured.use_count(), 2);
    o->clear();
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(o->get("q").kind, script::Kind::nil);
    EXPECT_TRUE(o->members.empty());
}

// With an interval of 3 the watcher fires at frame 3 and then waits for its call to be reported.
// That happens at the end of frame 5, so counting starts again with frame 6 and the next firing is
// at frame 8, not 6.
TEST(MenuWatcher, FiresEveryIntervalAfterItsCallWasMade) {
    menu::Watcher w;
    w.interval = 3;
    std::vector<int> fired;
    for (int frame = 1; frame <= 9; ++frame) {
        if (menu::step_watcher(w)) {
            fired.push_back(frame);
            if (frame != 3) menu::watcher_called(w); // the first call is made late, at frame 5
        }
        if (frame == 5) menu::watcher_called(w);
    }
    EXPECT_EQ(fired, (std::vector<int>{3, 8}));
    EXPECT_EQ(w.count, 2);
    // A zero interval fires on the first step, but the second step stays quiet because
    // watcher_called has not been run in between.
    menu::Watcher every;
    every.interval = 0;
    EXPECT_TRUE(menu::step_watcher(every));
    EXPECT_FALSE(menu::step_watcher(every));
    // Plain objects may be passed to the watcher functions: both answer false instead of failing.
    Object other("MOther");
    EXPECT_FALSE(menu::step_watcher(other));
    Value f, a;
    EXPECT_FALSE(menu::watcher_call(other, f, a));
}

TEST(MenuObject, AGameObjectDescribesItselfInTheCallError) {
    script::Vm vm;
    auto o = std::make_shared<Object>("MGame");
    EXPECT_EQ(o->describe(), "<MGame>");
    EXPECT_FALSE(o->callable());
    try {
        vm.call(o->as_value());
        FAIL() << "called";
    } catch (const script::ScriptError& e) {
        EXPECT_STREQ(e.what(), "not a function: <MGame>");
    }
}

TEST(MenuObject, UnknownMembersBecomeCountedStubsWithTheStubSwitch) {
    script::Vm vm;
    vm.stub_everything = 1;
    auto o = std::make_shared<Object>("MGame");
    const Value read = vm.member(o->as_value(), "x")->get(vm);
    EXPECT_EQ(read.kind, script::Kind::object);
    EXPECT_EQ(read.to_string(), vm.make_stub("MGame.x").to_string());
    // One count comes from the read and the other from the make_stub call made for the comparison
    // just above.
    EXPECT_EQ(vm.stub_counts["MGame.x"], 2u);
    ASSERT_TRUE(o->members.contains("x"));
    // The member now exists: reading it again makes no second stub.
    vm.member(o->as_value(), "x")->get(vm);
    EXPECT_EQ(vm.stub_counts["MGame.x"], 2u);
    // Indexing with a name and the dotted form resolve alike.
    EXPECT_EQ(o->element(vm, o->as_value(), "x"), o->dotted(vm, o->as_value(), "x"));
}

// The getter, the setter, the stored value and the method each keep the other object alive. The
// weak pointer watches it without adding a reference, so it expires only when clear has dropped
// all four.
TEST(MenuObject, ClearReleasesWhatTheAccessorsCaptured) {
    auto o = std::make_shared<Object>("MThing");
    std::weak_ptr<Object> watched;
    {
        auto other = std::make_shared<Object>("MOther");
        watched = other;
        o->property("p", [other] { return other->as_value(); }, [other](const Value&) {});
        o->set("v", other->as_value());
        o->method("m", [other](script::Vm&, const Value&, std::span<const Value>) { return Value{}; });
    }
    EXPECT_FALSE(watched.expired());
    o->clear();
    EXPECT_TRUE(watched.expired());
    for (const char* name : {"p", "v", "m"}) EXPECT_EQ(o->get(name).kind, script::Kind::nil) << name;
}

TEST(MenuObject, ListedFilesAreKnownByTheirType) {
    auto file = std::make_shared<menu::ListedFile>("MMemoryCardFile");
    const Value v = file->as_value();
    EXPECT_NE(dynamic_cast<menu::ListedFile*>(menu::object_of(v)), nullptr);
    // Has the same name as the listed file but is a plain Object, which shows that the C++ type
    // decides and not the name.
    auto plain = std::make_shared<Object>("MMemoryCardFile");
    EXPECT_EQ(dynamic_cast<menu::ListedFile*>(menu::object_of(plain->as_value())), nullptr);
    EXPECT_EQ(file->describe(), "<MMemoryCardFile>");
}

// What a field holds after one script write, and whether its change function ran.
struct FieldCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    char field; // 'i' integer, 'f' float, 'b' flag
    // A function rather than a ready value, because the stub case needs the VM of the running test
    // to make its value.
    std::function<Value(script::Vm&)> written;
    // The native variable after the write. A double holds every int and float exactly, so one type
    // serves all three kinds of field.
    double held;
    // What a script gets back, which differs from held where an int has no exact float form.
    double read_back;
};

// Value::of_float takes the raw bits of a float, not the number, hence the bit cast.
Value float_of(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }

class MenuObjectField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(MenuObjectField, StoresReadsAndReports) {
    const FieldCase& c = GetParam();
    script::Vm vm;
    auto o = std::make_shared<Object>("MThing");
    // The cases that ignore a write expect these starting values, 7 and 7.5, to survive.
    int i = 7;
    float f = 7.5f;
    bool b = true;
    int changes = 0;
    const auto changed = [&] { ++changes; };
    if (c.field == 'i') menu::number_field<int>(*o, "n", &i, changed);
    else if (c.field == 'f') menu::number_field<float>(*o, "n", &f, changed);
    else menu::flag_field(*o, "n", &b, changed);
    vm.member(o->as_value(), "n")->set(vm, c.written(vm));
    // The change function runs even when the written value is ignored, as with text written to a
    // number field.
    EXPECT_EQ(changes, 1);
    const double held = c.field == 'i' ? static_cast<double>(i) : c.field == 'f' ? static_cast<double>(f) : b;
    EXPECT_EQ(held, c.held);
    const Value read = o->get("n");
    // Flags read back as integers, while both number fields read back as floats, even the one
    // backed by an int.
    if (c.field == 'b') {
        ASSERT_EQ(read.kind, script::Kind::integer);
        EXPECT_EQ(read.integer, c.read_back);
    } else {
        ASSERT_EQ(read.kind, script::Kind::floating);
        EXPECT_EQ(std::bit_cast<float>(read.float_bits), static_cast<float>(c.read_back));
    }
}

// In int_saturates, 1e20 is clamped to 2147483647 in the variable. Reading it back converts it to
// a float, whose nearest value is 2147483648, so the two expectations differ by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuObjectField,
    ::testing::Values(
        FieldCase{"int_from_float_truncates", 'i', [](script::Vm&) { return float_of(2.9f); }, 2, 2.0},
        FieldCase{"int_from_negative_float_truncates", 'i', [](script::Vm&) { return float_of(-2.9f); }, -2, -2.0},
        FieldCase{"int_from_integer", 'i', [](script::Vm&) { return Value::of_int(-5); }, -5, -5.0},
        FieldCase{"int_saturates", 'i', [](script::Vm&) { return float_of(1e20f); }, 2147483647, 2147483648.0},
        FieldCase{"int_keeps_for_text", 'i', [](script::Vm&) { return Value::string("3"); }, 7, 7.0},
        FieldCase{"float_from_integer", 'f', [](script::Vm&) { return Value::of_int(3); }, 3.0, 3.0},
        FieldCase{"float_from_float", 'f', [](script::Vm&) { return float_of(0.25f); }, 0.25, 0.25},
        FieldCase{"float_keeps_for_text", 'f', [](script::Vm&) { return Value::string("2"); }, 7.5, 7.5},
        FieldCase{"float_keeps_for_nil", 'f', [](script::Vm&) { return Value{}; }, 7.5, 7.5},
        FieldCase{"flag_text_zero_is_false", 'b', [](script::Vm&) { return Value::string("0"); }, 0, 0},
        FieldCase{"flag_text_one_is_true", 'b', [](script::Vm&) { return Value::string("1"); }, 1, 1},
        FieldCase{"flag_object_is_false", 'b',
                  [](script::Vm&) { return std::make_shared<Object>("MOther")->as_value(); }, 0, 0},
        FieldCase{"flag_stub_is_true", 'b', [](script::Vm& vm) { return vm.make_stub("s"); }, 1, 1},
        FieldCase{"flag_integer_zero_is_false", 'b', [](script::Vm&) { return Value::of_int(0); }, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuScriptArgs, MissingAndOtherKindsTakeTheDefault) {
    using namespace menu::args;
    // Indexes 0 to 3 hold an integer, a float, a text and nil. The higher indexes used below stand
    // for arguments the script did not pass.
    const std::vector<Value> a = {Value::of_int(3), float_of(-2.9f), Value::string("t"), Value{}};
    EXPECT_EQ(number(a, 0, 9), 3.0f);
    EXPECT_EQ(number(a, 1, 9), -2.9f);
    EXPECT_EQ(number(a, 2, 9), 9.0f);
    EXPECT_EQ(number(a, 7, 9), 9.0f);
    EXPECT_EQ(integer(a, 1, 9), -2);
    EXPECT_EQ(integer(a, 2, 9), 9);
    // These float bits form a NaN, yet integer gives the largest int here, whereas to_int turns
    // the quiet NaN below into 0.
    EXPECT_EQ(integer(std::vector<Value>{Value::of_float(0x7FFFFFFFu)}, 0, 9), 2147483647);
    EXPECT_EQ(text(a, 2, "d"), "t");
    EXPECT_EQ(text(a, 0, "d"), "d");
    // A nil that was passed counts as false. The default applies at index 9, where there is no
    // argument.
    EXPECT_FALSE(truth(a, 3, true));
    EXPECT_TRUE(truth(a, 9, true));
    EXPECT_EQ(to_int(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(to_int(-1e30f), INT32_MIN);
    EXPECT_EQ(of_bool(true).integer, 1);
}

} // namespace
} // namespace kelv::test
