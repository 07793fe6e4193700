/*
 * Checks how the runtime's frame pump shares out work between queued events, script runs and
 * watchers, and how event objects reach their handlers. Many tests queue C++ functions wrapped as
 * script natives, which write into local variables, and call `update` to run one frame at a time.
 * A run that waits holds back the events unless it has entered an event loop, and a frame has a
 * limit on its passes, so leftover events stay for the next one. The dispatch tests use small
 * projects or event objects that report through `record`.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Runtime;
using script::Value;

// Wraps a body that needs just its arguments; the VM and the receiver are dropped. Tests that call
// `vm.wait` register through `vm().native` directly, because they need the VM.
Value native(Runtime& rt, const std::string& name, std::function<Value(std::span<const Value>)> body) {
    return rt.vm().native(name, [body = std::move(body)](script::Vm&, const Value&, std::span<const Value> args) {
        return body(args);
    });
}

Runtime::Event key_event(int key) {
    Runtime::Event e;
    e.kind = 0;
    // The key wraps to stay within 0 to 13, while `object` keeps the full number so that order can
    // be checked: 255 gives key 3 and object 255.
    e.key = static_cast<menu::Key>(key % 14);
    e.object = Value::of_int(key);
    return e;
}

TEST(MenuRuntimePump, MakesAtMost255PassesAFrameAndKeepsTheRestInOrder) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    for (int i = 0; i < 300; ++i) rt->queue_event(key_event(i));
    rt->update();
    // 300 events less the 255 passes leave 45, numbered 255 to 299.
    ASSERT_EQ(rt->events().size(), 45u);
    for (std::size_t i = 0; i < rt->events().size(); ++i) EXPECT_EQ(rt->events()[i].object.integer, 255 + static_cast<int>(i));
    rt->update();
    EXPECT_TRUE(rt->events().empty());
}

TEST(MenuRuntimePump, QueuedCallsRunInOrderAcrossFrames) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    std::vector<int> seen;
    for (int i = 0; i < 300; ++i)
        rt->queue_function(native(*rt, "n", [&seen, i](std::span<const Value>) {
                               seen.push_back(i);
                               return Value{};
                           }),
                           {}, "call " + std::to_string(i));
    rt->update();
    // The first frame is held to bounds only: some calls were made, but fewer than 256. The exact
    // order is checked after four more frames.
    EXPECT_LT(seen.size(), 256u);
    EXPECT_FALSE(seen.empty());
    for (int frame = 0; frame < 4; ++frame) rt->update();
    ASSERT_EQ(seen.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(rt->running().empty());
}

TEST(MenuRuntimePump, AWaitingRunOutsideAnEventLoopHoldsTheEvents) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    bool ready = false;
    int dispatched = 0;
    // `run` starts the function at once, so it is already waiting, and listed in `running`, before
    // the first `update`.
    rt->run(rt->vm().native("waits", [&](script::Vm& vm, const Value&, std::span<const Value>) {
                vm.wait([&] { return ready; });
                return Value{};
            }),
            {}, "waiter", {});
    ASSERT_EQ(rt->running().size(), 1u);
    rt->queue_function(native(*rt, "event", [&](std::span<const Value>) {
                           ++dispatched;
                           return Value{};
                       }),
                       {}, "event");
    rt->update();
    EXPECT_EQ(dispatched, 0);
    EXPECT_FALSE(rt->idle());
    // Once the condition holds, a single `update` both ends the waiter and dispatches the event
    // that was held back.
    ready = true;
    rt->update();
    EXPECT_EQ(dispatched, 1);
    EXPECT_TRUE(rt->running().empty());
}

TEST(MenuRuntimePump, ARunInAnEventLoopLetsEventsThroughUntilItIsLeft) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    std::vector<std::string> log;
    rt->run(rt->vm().native("loop", [&](script::Vm&, const Value&, std::span<const Value>) {
                // The function returns straight away, but having entered the event loop its run
                // stays open. `loop result` is kept, and the callback gets it after
                // `leave_event_loop`.
                rt->enter_event_loop();
                return Value::string("loop result");
            }),
            {}, "loop", [&](const Value& v) { log.push_back("done " + v.to_string()); });
    ASSERT_TRUE(rt->running().back().in_event_loop);
    rt->queue_function(native(*rt, "event", [&](std::span<const Value>) {
                           log.push_back("event");
                           return Value{};
                       }),
                       {}, "event");
    rt->update();
    EXPECT_EQ(log, std::vector<std::string>{"event"});
    // A run parked in an event loop, with the queue empty, leaves the runtime idle although the
    // run is still listed.
    EXPECT_TRUE(rt->idle());
    rt->queue_function(native(*rt, "leave", [&](std::span<const Value>) {
                           rt->leave_event_loop();
                           return Value{};
                       }),
                       {}, "leave");
    rt->update();
    EXPECT_EQ(log, (std::vector<std::string>{"event", "done loop result"}));
    EXPECT_TRUE(rt->running().empty());
}

TEST(MenuRuntimePump, ANestedPumpReturnsAtOnce) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    int inner = 0, outer = 0;
    rt->queue_function(native(*rt, "outer", [&](std::span<const Value>) {
                           ++outer;
                           // This call comes from within a running pump and returns without
                           // dispatching, so `inner` is not run from inside `outer`; the outer
                           // pump takes it later in the same frame.
                           rt->pump();
                           return Value{};
                       }),
                       {}, "outer");
    rt->queue_function(native(*rt, "inner", [&](std::span<const Value>) {
                           ++inner;
                           EXPECT_EQ(outer, 1);
                           return Value{};
                       }),
                       {}, "inner");
    rt->update();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(rt->pumping(), 0);
}

TEST(MenuRuntimePump, EventsQueuedWithoutEndStayWithinTheFrame) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    int calls = 0;
    // Declared before it is assigned, because the lambda refers to the variable to queue itself
    // again.
    Value again;
    again = native(*rt, "again", [&](std::span<const Value>) {
        ++calls;
        rt->queue_function(again, {}, "again");
        return Value{};
    });
    rt->queue_function(again, {}, "again");
    rt->update();
    const int first = calls;
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 255);
    rt->update();
    EXPECT_LE(calls - first, 255);
    // Each call takes one event and adds one, so the queue does not drain by itself; without the
    // pass limit `update` would not return.
    EXPECT_EQ(rt->events().size(), 1u);
    again = Value{}; // the native holds itself through the value
    rt->clear_events();
}

TEST(MenuRuntimePump, SettleRunsNoFrameForZeroAndStopsAtTheSecondQuietFrame) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    rt->queue_function(native(*rt, "n", [](std::span<const Value>) { return Value{}; }), {}, "n");
    // With no frames allowed, `settle` reports false and leaves the queued call alone.
    EXPECT_FALSE(rt->settle(0));
    EXPECT_FALSE(rt->settle(-1));
    EXPECT_EQ(rt->frame(), 0u);
    EXPECT_TRUE(rt->settle(10));
    // Two of the ten frames are used, so the one that runs the queued call already counts as
    // quiet. Once the project is marked finished, `settle` stops after one frame, going from 2 to
    // 3.
    EXPECT_EQ(rt->frame(), 2u);
    rt->set_finished(true);
    EXPECT_TRUE(rt->settle(10));
    EXPECT_EQ(rt->frame(), 3u);
}

TEST(MenuRuntimePump, AFailedRunIsNotedWithItsLabelAndItsDoneIsNotCalled) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    bool done = false;
    // The lambda needs `-> Value`, since a body that only throws would be deduced as returning
    // void. The error does not leave the runtime: it becomes a note that carries the label given
    // here.
    rt->run(native(*rt, "fails", [](std::span<const Value>) -> Value { throw script::ScriptError("broken on purpose"); }),
            {}, "Root::Page::onActivate", [&](const Value&) { done = true; });
    rt->update();
    EXPECT_FALSE(done);
    EXPECT_EQ(rt->notes().back(), "script error in Root::Page::onActivate: broken on purpose");
}

TEST(MenuRuntimePump, ACorruptScriptRequiredByAHandlerIsNotedAndTheFrameGoesOn) {
    RuntimeKit kit;
    // The file exists but cannot be read, so `REQUIRE` fails inside the handlers, and the project
    // itself still loads and opens its page.
    kit.files.add("broken.adc", "ADCH005 and then nothing that reads");
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"));
    kit.add_project("p", layout_root("Root", {page}), R"(
MODULE_DEFINE Root Page x
FUNCTION_DEFINE onLoad(c)
  STRING_CONST "broken"
  REQUIRE
end
FUNCTION_DEFINE onFinalize(c)
  STRING_CONST "broken"
  REQUIRE
end
SET_STATE 0
)");
    auto rt = kit.runtime();
    rt->start_project("p", "");
    EXPECT_NO_THROW(rt->update());
    ASSERT_EQ(rt->pages().size(), 1u);
    std::vector<std::string> errors;
    // `rfind(text, 0) == 0` tests for a prefix; the wording after the label is left open.
    for (const auto& n : rt->notes())
        if (n.rfind("script error in ", 0) == 0) errors.push_back(n);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("script error in Root::Page::onLoad: ", 0), 0u) << errors[0];
    EXPECT_NO_THROW(rt->close_page(rt->pages().back()));
    // The failed `onFinalize` is noted first and the page is closed all the same, so the error is
    // next to last.
    EXPECT_EQ(rt->notes()[rt->notes().size() - 2].rfind("script error in Root::Page::onFinalize: ", 0), 0u);
    EXPECT_EQ(rt->notes().back(), "page Page closed");
}

TEST(MenuRuntimePump, WatchersFireOncePerFrameAndARemovedOneIsNotCalled) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    std::vector<std::string> log;
    // Made first because the function of `first` removes it while the watchers are being stepped.
    // It is registered after `first`, and must not be called even in that frame.
    auto second = std::make_shared<menu::Watcher>();
    auto first = std::make_shared<menu::Watcher>();
    first->argument = Value::string("first");
    first->function = native(*rt, "f", [&](std::span<const Value> args) {
        log.push_back(args[0].to_string());
        rt->remove_watcher(second.get());
        return Value{};
    });
    second->argument = Value::string("second");
    second->function = native(*rt, "g", [&](std::span<const Value> args) {
        log.push_back(args[0].to_string());
        return Value{};
    });
    rt->add_watcher(first);
    rt->add_watcher(second);
    // Adding a watcher that is already registered has no effect, so two remain.
    rt->add_watcher(first);
    EXPECT_EQ(rt->watchers().size(), 2u);
    rt->update();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    rt->pump(); // a second pump in the same frame steps no watcher
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    rt->update();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(first->count, 2);
}

TEST(MenuRuntimePump, AWatcherThatQueuesAnEventEndsThePump) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    std::vector<std::string> log;
    auto w = std::make_shared<menu::Watcher>();
    // With interval 5 the watcher fires on the fifth update. Its event is not taken in that frame,
    // as firing with a new event ends the pump, so `event` is logged on the sixth.
    w->interval = 5;
    w->function = native(*rt, "w", [&](std::span<const Value>) {
        log.push_back("watcher");
        rt->queue_function(native(*rt, "e", [&](std::span<const Value>) {
                               log.push_back("event");
                               return Value{};
                           }),
                           {}, "e");
        return Value{};
    });
    rt->add_watcher(w);
    for (int i = 0; i < 5; ++i) rt->update();
    EXPECT_EQ(log, std::vector<std::string>{"watcher"});
    rt->update();
    EXPECT_EQ(log, (std::vector<std::string>{"watcher", "event"}));
}

TEST(MenuRuntimePump, ScriptWatchersRegisterOnceThroughTheirNatives) {
    RuntimeKit kit;
    // The script makes `w` from `tick` and `record`, sets its interval to 2 and appends it twice,
    // which registers it once. Four updates then give 4 / 2 = 2 calls.
    kit.add_main(R"(
VARIABLE_PUSH main w 0
VARIABLE_PUSH main MScriptWatcher 1
EVAL
STRING_CONST "tick"
VARIABLE_PUSH main record 2
EVAL
CALL 2
ASSIGN
POP
VARIABLE_PUSH main w 0
EVAL
ATTRIBUTE_PUSH interval
INT_CONST 2
ASSIGN
POP
VARIABLE_PUSH main w 0
EVAL
ATTRIBUTE_PUSH append
CALL 0
POP
VARIABLE_PUSH main w 0
EVAL
ATTRIBUTE_PUSH append
CALL 0
POP
)");
    auto rt = kit.runtime();
    std::vector<std::string> log;
    // `record` and the actor natives must exist before `boot`, which runs this main script.
    define_recorder(*rt, "record", log);
    menu::install_actor_natives(*rt, rt->vm().root);
    rt->boot();
    ASSERT_EQ(rt->watchers().size(), 1u);
    for (int i = 0; i < 4; ++i) rt->update();
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "tick"}));
    EXPECT_EQ(rt->watchers()[0]->get("count").to_string(), "2.000000");
    rt->vm().call(rt->vm().attribute(rt->vm().root->find("w")->value, "remove"));
    EXPECT_TRUE(rt->watchers().empty());
}

TEST(MenuRuntimePump, AutosaveWaitsForQuietFrames) {
    for (const bool console_flow : {false, true}) {
        RuntimeKit kit;
        auto config = kit.config();
        config.console_card_flow = console_flow;
        auto rt = kit.runtime(config);
        bool ready = false;
        rt->run(rt->vm().native("waits", [&](script::Vm& vm, const Value&, std::span<const Value>) {
                    vm.wait([&] { return ready; });
                    return Value{};
                }),
                {}, "waiter", {});
        // The wish stands while a run is waiting and is cleared in the update that lets the run
        // end, with either card flow.
        rt->set_autosave_wanted(true);
        rt->update();
        EXPECT_TRUE(rt->autosave_wanted());
        ready = true;
        rt->update();
        EXPECT_FALSE(rt->autosave_wanted());
    }
}

TEST(MenuRuntimeDispatch, ScriptEventObjectsCallTheirFunctionWithArguments) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    auto context = give_render_context(*rt);
    std::vector<std::string> log;
    define_recorder(*rt, "record", log);
    auto direct = std::make_shared<menu::Object>("MScriptEvent");
    direct->set("call", rt->vm().root->find("record")->value);
    direct->set("args", Value::array({Value::of_int(1), Value::string("two")}));
    rt->push_event(direct->as_value());
    // An `MCallEvent` puts the render context before its own arguments, giving `<MRenderContext>
    // 3`; the `MScriptEvent` above passes its `args` alone, giving `1 two`.
    auto named = std::make_shared<menu::Object>("MCallEvent");
    named->set("module", rt->vm().root->as_value());
    named->set("function", Value::string("record"));
    named->set("args", Value::array({Value::of_int(3)}));
    rt->push_event(named->as_value());
    rt->push_event(Value::of_int(5)); // not an object: dropped
    rt->update();
    EXPECT_EQ(log, (std::vector<std::string>{"1 two", "<MRenderContext> 3"}));
}

TEST(MenuRuntimeDispatch, ActivateEventsRunTheChainFromTheWidget) {
    RuntimeKit kit;
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).child(layout_button("Ok", 0, 0, 10, 10));
    kit.add_project("p", layout_root("Root", {page}), R"(
MODULE_DEFINE Root Page x
FUNCTION_DEFINE onActivate(c, e, w)
  VARIABLE_PUSH main record 3
  EVAL
  STRING_CONST "page"
  VARIABLE_PUSH w 2
  EVAL
  CALL 2
  POP
end
SET_STATE 0
)");
    auto rt = kit.runtime();
    std::vector<std::string> log;
    define_recorder(*rt, "record", log);
    rt->start_project("p", "");
    auto event = std::make_shared<menu::Object>("MActivateEvent");
    // The event names the button, which has no handler, so the chain climbs to the page. The third
    // argument is the widget whose handler runs, so `w` is the page and not the button.
    event->set("widget", rt->root()->child("Page")->child("Ok")->as_value());
    rt->push_event(event->as_value());
    rt->update();
    EXPECT_EQ(log, std::vector<std::string>{"page <RootWindow Root::Page>"});
}

TEST(MenuRuntimeDispatch, QueueCallTakesOnlyTheWidgetsOwnFunctions) {
    RuntimeKit kit;
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page"));
    kit.add_project("p", layout_root("Root", {page}), R"(
MODULE_DEFINE Root Page x
FUNCTION_DEFINE f(c)
  INT_CONST 1
  POP
end
STATIC_DEFINE value
SET_STATE 0
)");
    auto rt = kit.runtime();
    rt->start_project("p", "");
    // Whatever the start left in the queue is run or cleared, so that the counts below concern
    // `queue_call` alone.
    rt->update();
    rt->clear_events();
    auto page_widget = rt->root()->child("Page");
    // A static value and an unknown name are passed over without an event; the function `f` is
    // queued under its full module path.
    rt->queue_call(*page_widget, "value", {});
    rt->queue_call(*page_widget, "absent", {});
    EXPECT_TRUE(rt->events().empty());
    rt->queue_call(*page_widget, "f", {});
    ASSERT_EQ(rt->events().size(), 1u);
    EXPECT_EQ(rt->events()[0].name, "Root::Page::f");
}

TEST(MenuRuntimeDispatch, BubbleStopsAtTheFirstNonZeroNumber) {
    RuntimeKit kit;
    LayoutWidget inner("Window");
    inner.set("name", std::string("Inner")).child(layout_button("Ok", 0, 0, 10, 10));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("Page")).child(inner);
    kit.add_project("p", layout_root("Root", {page}), R"(
MODULE_DEFINE Root Page Inner Ok x
FUNCTION_DEFINE h(c)
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "ok"
  CALL 1
  POP
  STRING_CONST "text does not stop"
  POP
end
SET_STATE 0
MODULE_DEFINE Root Page Inner x
FUNCTION_DEFINE h(c)
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "inner"
  CALL 1
  POP
  FLOAT_CONST 0.5
  POP
end
SET_STATE 0
MODULE_DEFINE Root Page x
FUNCTION_DEFINE h(c)
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "page"
  CALL 1
  POP
end
SET_STATE 0
)");
    auto rt = kit.runtime();
    std::vector<std::string> log;
    define_recorder(*rt, "record", log);
    rt->start_project("p", "");
    auto ok = rt->root()->child("Page")->child("Inner")->child("Ok");
    // Runs at once, without `update`. The string from `ok` is not a number and lets the call go
    // on; 0.5 from `inner` stops it before `page`. Unlike the callback of `run_chain`, the result
    // is the handler's own value, printed with six decimals.
    const Value result = rt->bubble_now(*ok, "h", {Value{}});
    EXPECT_EQ(log, (std::vector<std::string>{"ok", "inner"}));
    EXPECT_EQ(result.to_string(), "0.500000");
}

TEST(MenuRuntimePump, RunsHaveTheirOwnStepLimitAndAnEndlessOneFails) {
    RuntimeKit kit;
    kit.add_script("endless", "FUNCTION_DEFINE spin\nloop:\n  JUMP loop\nend\n");
    auto rt = kit.runtime();
    std::uint64_t limit = 0;
    rt->run(rt->vm().native("limit", [&](script::Vm& vm, const Value&, std::span<const Value>) {
                limit = vm.step_limit;
                return Value{};
            }),
            {}, "limit", {});
    EXPECT_EQ(limit, 40'000'000u);
    rt->vm().require("endless");
    rt->queue_function(rt->vm().root->find("spin")->value, {}, "Root::spin");
    rt->update();
    EXPECT_EQ(rt->notes().back(), "script error in Root::spin: spin:3: the script does not end");
    EXPECT_TRUE(rt->running().empty());
}

} // namespace
} // namespace kelv::test
