/*
 * Tests the script-facing object, whose members may be plain values, methods or getter and setter
 * pairs, and the watcher that counts frames between calls. Objects are used both directly from C++
 * and through a small assembled script run by the VM.
 */
#include "game/menu_actors/object.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"

#include <gtest/gtest.h>

#include <bit>

namespace kelv::test {
namespace {

using menu::Object;
using script::Value;

TEST(MenuObject, DescribesItselfAndNamesItsMethods) {
    script::Vm vm;
    auto o = std::make_shared<Object>("MFadeActor");
    EXPECT_EQ(o->describe(), "<MFadeActor>");
    o->method("warp", [](script::Vm&, const Value&, std::span<const Value>) { return Value::of_int(4); });
    const Value warp = o->get("warp");
    ASSERT_EQ(warp.kind, script::Kind::function);
    EXPECT_EQ(static_cast<script::Function&>(*warp.heap).name, "MFadeActor.warp");
    EXPECT_EQ(vm.call(warp).integer, 4);
    // An object is no function, so calling it must throw, and the message carries the text from
    // describe().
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
    vm.root->define("seen", Value::of_int(1));
    // The first half copies g.fresh, which nobody has written yet, into seen. Since seen starts as
    // 1, finding nil there proves that the read ran. The second half creates fresh by assigning 5.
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
    // The use count of this pointer shows how many getters are still alive.
    auto captured = std::make_shared<int>(7);
    o->property(
        "p", [captured] { return Value::of_int(*captured); }, [&](const Value& v) { written = v.integer; });
    EXPECT_EQ(o->get("p").integer, 7);
    o->member(vm, o->as_value(), "p")->set(vm, Value::of_int(3));
    EXPECT_EQ(written, 3);
    // A plain set drops the getter and setter, so the 4 written next is stored in the object and
    // written stays 3.
    o->set("p", Value::of_int(9));
    o->member(vm, o->as_value(), "p")->set(vm, Value::of_int(4));
    EXPECT_EQ(written, 3);
    EXPECT_EQ(o->get("p").integer, 4);
    o->property("q", [captured] { return Value::of_int(*captured); });
    // One owner is this test and the other the getter of q; the copy held by p went when p was
    // replaced.
    EXPECT_EQ(captured.use_count(), 2);
    o->clear();
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(o->get("q").kind, script::Kind::nil);
    EXPECT_TRUE(o->members.empty());
}

TEST(MenuWatcher, FiresEveryIntervalAfterItsCallWasMade) {
    menu::Watcher w;
    w.interval = 3;
    std::vector<int> fired;
    for (int frame = 1; frame <= 9; ++frame) {
        // It fires at frame 3 and then waits for its call. That comes at frame 5, counting
        // restarts, and frames 6, 7 and 8 make up the next interval.
        if (menu::step_watcher(w)) {
            fired.push_back(frame);
            if (frame != 3) menu::watcher_called(w); // the first call is made late, at frame 5
        }
        if (frame == 5) menu::watcher_called(w);
    }
    EXPECT_EQ(fired, (std::vector<int>{3, 8}));
    EXPECT_EQ(w.count, 2);
    // An interval of 0 fires at once, but the second step stays silent because the first call is
    // still outstanding.
    menu::Watcher every;
    every.interval = 0;
    EXPECT_TRUE(menu::step_watcher(every));
    EXPECT_FALSE(menu::step_watcher(every));
    Object other("MOther");
    EXPECT_FALSE(menu::step_watcher(other));
    Value f, a;
    EXPECT_FALSE(menu::watcher_call(other, f, a));
}

} // namespace
} // namespace kelv::test
