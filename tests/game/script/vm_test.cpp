/*
 * Exercises the script machine: nesting limits, waiting tasks, calls chained from native
 * functions, argument passing, errors and teardown. Most tests define natives on the root module,
 * load a short listing with run_listing and then enter through call, start, resume or run_to_end.
 * Those entry points are the main contrast: call runs to the end and throws, while start and
 * resume leave a pause or an error in the Task. Natives report back through captured counters and
 * logs, whose order is what many tests check.
 */
#include "game/script/vm.h"
#include "tests/support/format_error.h"
#include "tests/support/script_listing.h"

#include <gtest/gtest.h>

namespace {

using kelv::script::Kind;
using kelv::script::Module;
using kelv::script::ScriptError;
using kelv::script::Task;
using kelv::script::Value;
using kelv::script::Vm;
using kelv::test::error_of;
using kelv::test::run_listing;

// Calls the global function `name` with no arguments and drops the result.
// Calls the global function `name` with no arguments; `slot` caches the name in the frame.
std::string call_global(const std::string& name, int slot) {
    // The last value popped becomes the function's result, so a function ending with this text
    // returns what the callee gave: h below returns the 9 of `after`. Different names in one
    // function need different slots, and parameters take the first ones.
    return "VARIABLE_PUSH main " + name + " " + std::to_string(slot) + "\nEVAL\nCALL 0\nPOP\n";
}

TEST(Machine, EndlessRecursionStopsAtTheFrameLimit) {
    Vm vm;
    int entered = 0;
    vm.root->define("count", vm.native("count", [&](Vm&, const Value&, std::span<const Value>) {
        // Counted before f calls itself again, so the total is the number of frames of f that
        // really ran: 200, with the next one refused.
        ++entered;
        return Value{};
    }));
    run_listing(vm, "FUNCTION_DEFINE f\n" + call_global("count", 0) + call_global("f", 1) + "end\n");
    EXPECT_EQ(error_of<ScriptError>([&] { vm.call(vm.lookup("f")); }), "calls nested too deep in f");
    EXPECT_EQ(entered, 200);
    // After the error has unwound 200 frames the machine must be back at rest, or later calls on
    // it would start with less depth left.
    EXPECT_EQ(vm.depth, 0);
    EXPECT_EQ(vm.current, nullptr);
}

// Here each level passes through C++ as well, so it uses host stack and has a tighter limit of its
// own. Only 64 frames of g exist when it stops, well below the 200 at which plain script recursion
// ends.
TEST(Machine, NativesAndScriptsCallingEachOtherStopAtTheRunLimit) {
    Vm vm;
    int runs = 0;
    vm.root->define("bounce", vm.native("bounce", [&](Vm& machine, const Value&, std::span<const Value>) {
        ++runs;
        // Starts a nested run on the same machine from inside a native. The error thrown at the
        // limit passes through all these native calls on its way out.
        return machine.call(machine.lookup("g"));
    }));
    run_listing(vm, "FUNCTION_DEFINE g\n" + call_global("bounce", 0) + "end\n");
    EXPECT_EQ(error_of<ScriptError>([&] { vm.call(vm.lookup("bounce")); }), "calls from the program nested too deep");
    EXPECT_EQ(runs, 65); // 64 runs of g, the 65th refused
    EXPECT_EQ(vm.depth, 0);
}

// Shared setup for the waiting tests: h calls `pause`, which asks to wait, and then `after`. The
// log shows how far the script came and whether the continuation, logged as "then", ran.
class Waiting : public testing::Test {
protected:
    void SetUp() override {
        vm.root->define("pause", vm.native("pause", [&](Vm& machine, const Value&, std::span<const Value>) {
            log.push_back("pause");
            // wait only registers the condition and the continuation; the native still returns,
            // and its 7 becomes the value of the call. The script stops after the native has
            // returned, not inside it.
            machine.wait([this] { return ready; }, [this](Vm&) { log.push_back("then"); });
            return Value::of_int(7);
        }));
        vm.root->define("after", vm.native("after", [&](Vm&, const Value&, std::span<const Value>) {
            log.push_back("after");
            return Value::of_int(9);
        }));
        run_listing(vm, "FUNCTION_DEFINE h\n" + call_global("pause", 0) + call_global("after", 1) + "end\n");
    }

    Vm vm;
    std::vector<std::string> log;
    bool ready = false;
};

// `ready` is false throughout, yet the script finishes: call has no later moment to resume at, so
// it ignores the condition and runs the continuation before `after`.
TEST_F(Waiting, UnderCallTheContinuationRunsAtOnce) {
    EXPECT_EQ(vm.call(vm.lookup("h")).integer, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "then", "after"}));
}

TEST_F(Waiting, AStartedTaskWaitsAndResumes) {
    const auto task = vm.start(vm.lookup("h"));
    EXPECT_EQ(task->state, Task::State::waiting);
    EXPECT_EQ(log, (std::vector<std::string>{"pause"}));
    ASSERT_TRUE(task->wait_until);
    // The machine does not poll. Whoever owns the task asks wait_until and calls resume when it
    // says true.
    EXPECT_FALSE(task->wait_until());
    ready = true;
    vm.resume(*task);
    EXPECT_EQ(task->state, Task::State::done);
    EXPECT_EQ(task->result.integer, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "then", "after"}));
    vm.resume(*task); // not waiting: nothing happens
    EXPECT_EQ(log.size(), 3u);
}

// Unlike call, run_to_end on a task that is already waiting throws the continuation away: "then"
// is missing from the log, though the script goes on to `after` and returns 9.
TEST_F(Waiting, RunToEndDropsTheWait) {
    const auto task = vm.start(vm.lookup("h"));
    EXPECT_EQ(vm.run_to_end(*task).integer, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "after"}));
    EXPECT_EQ(task->state, Task::State::done);
}

// The task runs a native directly, with no script function around it. Its return value, 7, is
// already stored while the task waits, and only the continuation is left to run.
TEST_F(Waiting, ANativeThatWaitsAtOnceLeavesItsTaskWaiting) {
    const auto task = vm.start(vm.lookup("pause"));
    EXPECT_EQ(task->state, Task::State::waiting);
    EXPECT_EQ(task->result.integer, 7);
    // resume does not test the condition itself: `ready` is still false here and the task finishes
    // all the same.
    vm.resume(*task);
    EXPECT_EQ(task->state, Task::State::done);
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "then"}));
}

TEST(Machine, ThenCallHandsTheScriptResultToTheContinuation) {
    Vm vm;
    std::vector<Value> seen;
    vm.root->define("ask", vm.native("ask", [&](Vm& machine, const Value&, std::span<const Value> args) {
        // Asks for args[0] to be called with 5 once the native has returned. The continuation
        // receives that call's result, and its own return value replaces the native's: echo gives
        // 5, so h ends with "from 5" and the 99 is lost.
        machine.then_call(args[0], {Value::of_int(5)}, [&](Vm&, const Value& v) {
            seen.push_back(v);
            return Value::string("from " + v.to_string());
        });
        return Value::of_int(99); // dropped
    }));
    // In h the parameter `what` holds slot 0, so the cached name `ask` takes slot 1.
    run_listing(vm, R"(
FUNCTION_DEFINE echo(x)
  VARIABLE_PUSH x 0
  EVAL
  POP
end
FUNCTION_DEFINE h(what)
  VARIABLE_PUSH main ask 1
  EVAL
  VARIABLE_PUSH what 0
  EVAL
  CALL 1
  POP
end
)");
    const Value echo[] = {vm.lookup("echo")};
    EXPECT_EQ(vm.call(vm.lookup("h"), echo).to_string(), "from 5");
    // Calling nil this way is no error; the continuation simply receives nil.
    const Value nil[] = {Value{}};
    EXPECT_EQ(vm.call(vm.lookup("h"), nil).to_string(), "from nil");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind, Kind::nil);
    // Without a running task the call happens at once.
    vm.then_call(vm.lookup("echo"), {Value::of_int(6)}, [&](Vm&, const Value& v) {
        seen.push_back(v);
        return Value{};
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].integer, 6);
}

// A missing argument leaves its parameter nil and surplus ones are ignored: with one argument b is
// nil, with three it is the second, 2.
TEST(Machine, ArgumentsFillParametersInOrder) {
    Vm vm;
    run_listing(vm, R"(
FUNCTION_DEFINE second(a, b)
  VARIABLE_PUSH b 1
  EVAL
  POP
end
)");
    const Value one[] = {Value::of_int(1)};
    EXPECT_EQ(vm.call(vm.lookup("second"), one).kind, Kind::nil);
    const Value three[] = {Value::of_int(1), Value::of_int(2), Value::of_int(3)};
    EXPECT_EQ(vm.call(vm.lookup("second"), three).integer, 2);
}

TEST(Machine, StartedTasksKeepEveryErrorInside) {
    // The loader knows one path and answers it with text the machine rejects; for other paths it
    // returns nothing. That gives two separate failures, a bad script and a missing one.
    Vm vm([](const std::string& path) -> std::optional<std::string> {
        if (path == "bad") return std::string("ADCH005");
        return std::nullopt;
    });
    run_listing(vm, R"(
FUNCTION_DEFINE h
  STRING_CONST "bad"
  REQUIRE
end
FUNCTION_DEFINE missing
  STRING_CONST "nowhere"
  REQUIRE
end
)");
    const auto bad = vm.start(vm.lookup("h"));
    EXPECT_EQ(bad->state, Task::State::failed);
    EXPECT_EQ(bad->error, "not an ADCH script");
    // A failed task drops its frames, so it keeps only the message and does not hold on to the
    // script's values.
    EXPECT_TRUE(bad->frames.empty());
    const auto missing = vm.start(vm.lookup("missing"));
    EXPECT_EQ(missing->state, Task::State::failed);
    EXPECT_EQ(missing->error, "nothing provides \"nowhere\"");
    const auto not_callable = vm.start(Value::of_int(3));
    EXPECT_EQ(not_callable->error, "not a function: 3");
    // The same function run through call lets the error out to the caller instead of storing it.
    EXPECT_EQ(error_of([&] { vm.call(vm.lookup("h")); }), "not an ADCH script");
}

TEST(Machine, ResumedTasksKeepTheirErrorsInside) {
    Vm vm;
    vm.root->define("pause", vm.native("pause", [](Vm& machine, const Value&, std::span<const Value>) {
        // A standard exception rather than a ScriptError, thrown from the continuation and not
        // from script code: resume has to catch this as well. The empty condition does not stop
        // resume from running it.
        machine.wait({}, [](Vm&) { throw std::out_of_range("outside the table"); });
        return Value{};
    }));
    run_listing(vm, "FUNCTION_DEFINE h\n" + call_global("pause", 0) + "end\n");
    const auto task = vm.start(vm.lookup("h"));
    ASSERT_EQ(task->state, Task::State::waiting);
    vm.resume(*task);
    EXPECT_EQ(task->state, Task::State::failed);
    EXPECT_EQ(task->error, "outside the table");
}

TEST(Machine, StartOfANativeThatEndsAtOnceIsDone) {
    Vm vm;
    const auto task = vm.start(vm.native("n", [](Vm&, const Value&, std::span<const Value>) { return Value::of_int(4); }));
    EXPECT_EQ(task->state, Task::State::done);
    EXPECT_EQ(task->result.integer, 4);
}

TEST(Machine, ADestroyedMachineLeavesNoLoopsBehind) {
    // Functions hold their modules, modules their functions, instances their classes and
    // classes instances; the sanitizer's leak check fails the test if any of it stays.
    auto vm = std::make_unique<Vm>();
    run_listing(*vm, R"(
MODULE_DEFINE a b
FUNCTION_DEFINE f
end
CLASS_DEFINE K
METHOD_DEFINE m
end
SET_STATE 0
SET_STATE 0
MODULE_DEFINE deep inner leaf
FUNCTION_DEFINE g
end
SET_STATE 0
)");
    auto k = vm->lookup("a::K");
    // A class reports the kind `module`. The cast to Module below depends on this, so the test
    // stops here if it fails.
    ASSERT_EQ(k.kind, Kind::module);
    const Value object = vm->call(k);
    // Closes a loop on purpose: the class now holds an instance which holds the class.
    static_cast<Module&>(*k.heap).define("instance", object);
    vm->root->define("alias", vm->lookup("a::f"));
    // `k` and `object` outlive the machine, so teardown must break the loops without invalidating
    // values still held outside; the kind can still be read afterwards.
    vm.reset();
    EXPECT_EQ(object.kind, Kind::object);
}

} // namespace
