/*
 * Drives the script class MScriptWatcher through a menu runtime and checks on which frames its
 * function runs. A WatchKit builds the runtime, defines a "record" function that writes to a log
 * and installs the actor natives. The tests build watchers through the VM, append them and step
 * frames with update(). What a frame did is read from the log entries it added, so the log ties
 * the script side to the expectations.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor_natives.h"
#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using script::Value;

struct WatchKit {
    RuntimeKit disc;
    // Built from disc in its initializer, so disc has to stay declared above it.
    std::unique_ptr<menu::Runtime> rt = disc.runtime();
    std::vector<std::string> log;

    WatchKit() {
        define_recorder(*rt, "record", log);
        menu::install_actor_natives(*rt, rt->vm().root);
    }
    Value watcher(std::vector<Value> args) { return rt->vm().call(rt->vm().root->find("MScriptWatcher")->value, args); }
    Value recorder() { return rt->vm().root->find("record")->value; }
    void call(const Value& w, const std::string& method) { rt->vm().call(rt->vm().attribute(w, method)); }
    // The looked-up member is dereferenced unchecked, so the name must be one the watcher has.
    void set(const Value& w, const std::string& name, Value v) { rt->vm().member(w, name)->set(rt->vm(), v); }
    // The frames (1-based) on which the recorder was called with `tag`.
    std::vector<int> fired(int frames, const std::string& tag) {
        // Frames count from 1 at each call, not from the start of the runtime. A tag logged twice
        // in one frame lists that frame twice, so an expected {1, 2} also rules out double calls.
        std::vector<int> out;
        for (int f = 1; f <= frames; ++f) {
            // The log is never cleared; its old size separates this frame's entries from earlier
            // ones.
            const std::size_t before = log.size();
            rt->update();
            for (std::size_t i = before; i < log.size(); ++i)
                if (log[i] == tag) out.push_back(f);
        }
        return out;
    }
};

TEST(MenuWatcher, IntervalsCountFramesAfterTheLastCall) {
    struct Case {
        Value interval;
        std::vector<int> frames;
    };
    // Interval 3 fires on frames 3 and 6 of six. Zero, a negative number and the text "3" all act
    // like 1 and fire on each frame.
    for (const Case& c : {Case{Value::of_int(0), {1, 2, 3, 4, 5, 6}}, Case{Value::of_int(1), {1, 2, 3, 4, 5, 6}},
                          Case{Value::of_int(3), {3, 6}}, Case{Value::of_int(-7), {1, 2, 3, 4, 5, 6}},
                          Case{Value::string("3"), {1, 2, 3, 4, 5, 6}}}) {
        WatchKit k;
        const Value w = k.watcher({Value::string("tick"), k.recorder()});
        k.set(w, "interval", c.interval);
        k.call(w, "append");
        EXPECT_EQ(k.fired(6, "tick"), c.frames) << c.interval.to_string();
        // The count reads back as a float: two firings give "2.000000".
        EXPECT_EQ(k.rt->vm().attribute(w, "count").to_string(), std::to_string(c.frames.size()) + ".000000");
    }
}

TEST(MenuWatcher, AppendTwiceRegistersOnceAndRemoveOfAStrangerDoesNothing) {
    WatchKit k;
    const Value a = k.watcher({Value::string("a"), k.recorder()});
    const Value b = k.watcher({Value::string("b"), k.recorder()});
    // Tried on an empty list here and again below while another watcher is registered.
    k.call(b, "remove");
    EXPECT_TRUE(k.rt->watchers().empty());
    k.call(a, "append");
    k.call(a, "append");
    k.call(b, "remove");
    ASSERT_EQ(k.rt->watchers().size(), 1u);
    EXPECT_EQ(k.fired(2, "a"), (std::vector<int>{1, 2}));
    k.call(a, "remove");
    EXPECT_TRUE(k.rt->watchers().empty());
    EXPECT_TRUE(k.fired(2, "a").empty());
}

TEST(MenuWatcher, AnOwnerAndANameFixTheFunctionAtConstruction) {
    WatchKit k;
    auto owner = std::make_shared<menu::Object>("MOwner");
    owner->set("poll", k.recorder());
    const Value w = k.watcher({Value::string("polled"), owner->as_value(), Value::string("poll")});
    // Replacing the member after construction must not matter: the watcher goes on calling the
    // recorder it found when it was made.
    owner->set("poll", Value::of_int(0));
    k.call(w, "append");
    EXPECT_EQ(k.fired(2, "polled"), (std::vector<int>{1, 2}));
    // Without a text third argument the second is the function itself.
    const Value plain = k.watcher({Value::string("x"), k.recorder(), Value::of_int(1)});
    k.call(plain, "append");
    EXPECT_EQ(k.fired(1, "x"), (std::vector<int>{1}));
}

TEST(MenuWatcher, AWatcherWithoutAFunctionStaysPendingAndNeverFires) {
    WatchKit k;
    const Value none = k.watcher({Value::string("n")});
    const Value number = k.watcher({Value::string("n"), Value::of_int(5)});
    k.call(none, "append");
    k.call(number, "append");
    for (int i = 0; i < 4; ++i) k.rt->update();
    for (const Value& w : {none, number}) {
        auto* watcher = dynamic_cast<menu::Watcher*>(w.heap.get());
        ASSERT_NE(watcher, nullptr);
        EXPECT_TRUE(watcher->pending);
        EXPECT_EQ(watcher->count, 0);
        EXPECT_EQ(watcher->counter, 0);
    }
    // Two appended watchers that have no function do not keep the runtime busy.
    EXPECT_TRUE(k.rt->idle());
}

TEST(MenuWatcher, ConstructorArgumentsOfEveryKind) {
    WatchKit k;
    const auto other = std::make_shared<menu::Object>("MOther");
    // Six kinds in three places make 216 watchers. None may throw, and each append must register,
    // even where the arguments make no usable function.
    const std::vector<Value> kinds{Value{}, Value::of_int(4), Value::string("poll"), Value::array({Value::of_int(1)}),
                                   other->as_value(), k.recorder()};
    for (const Value& a : kinds) {
        for (const Value& b : kinds) {
            for (const Value& c : kinds) {
                const Value w = k.watcher({a, b, c});
                ASSERT_NE(dynamic_cast<menu::Watcher*>(w.heap.get()), nullptr);
                k.call(w, "append");
            }
        }
    }
    for (int i = 0; i < 3; ++i) k.rt->update();
    EXPECT_EQ(k.rt->watchers().size(), kinds.size() * kinds.size() * kinds.size());
    EXPECT_FALSE(k.log.empty());
}

TEST(MenuWatcher, AWatcherKeepsFiringWhileTheScriptDropsIt) {
    WatchKit k;
    {
        // The test's one handle ends with this block, so the later firings show that registration
        // keeps the watcher alive.
        const Value w = k.watcher({Value::string("kept"), k.recorder()});
        k.call(w, "append");
    }
    EXPECT_EQ(k.fired(2, "kept"), (std::vector<int>{1, 2}));
}

} // namespace
} // namespace kelv::test
