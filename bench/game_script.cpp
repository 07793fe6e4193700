// Speed of the menu script machine: instructions a second in a loop that reads a variable
// (stopped by the step limit), Script::parse of a 1 MiB image, Vm::call of a native and of
// a script function, and copying and dropping a text value.

#include "bench/allocation_count.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"

#include <benchmark/benchmark.h>

namespace {

using kelv::script::Script;
using kelv::script::ScriptError;
using kelv::script::Value;
using kelv::script::Vm;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void BM_InstructionLoop(benchmark::State& state) {
    const auto code = Script::parse(bytes_of(kelv::test::assemble_adch(R"(
LOCAL_DEFINE x 0
loop:
VARIABLE_PUSH x 0
EVAL
INT_CONST 1
POP
POP
JUMP loop
)"))).code;
    Vm vm;
    std::uint64_t steps = 0;
    long long allocations = 0;
    for (auto _ : state) {
        vm.steps = 0;
        vm.step_limit = 10'000'000;
        const long long before = allocation_count();
        try {
            vm.run(code);
        } catch (const ScriptError&) {
        }
        allocations += allocation_count() - before;
        steps += vm.steps;
    }
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    // Setting up the run and raising the error allocate; the loop itself does not.
    state.counters["allocations_per_run"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InstructionLoop)->Unit(benchmark::kMillisecond);

// About 1 MiB of functions with names, constants and jumps.
std::string big_image() {
    std::string listing;
    int function = 0;
    while (listing.size() < 1'300'000) {
        listing += "FUNCTION_DEFINE handler_" + std::to_string(function++) + "(render_context, event)\n";
        for (int i = 0; i < 20; ++i) {
            listing += "VARIABLE_PUSH menu widget_" + std::to_string(i) + " " + std::to_string(i) + "\n";
            listing += "ATTRIBUTE_PUSH onKeyPress\nEVAL\nSTRING_CONST \"some text of a page\"\n";
            listing += "INT_CONST 12\nFLOAT_CONST 1.5\nCALL 3\nPOP\nJUMP_ZERO 3\n";
        }
        listing += "end\n";
    }
    return kelv::test::assemble_adch(listing);
}

void BM_Parse(benchmark::State& state) {
    const std::string image = big_image();
    for (auto _ : state) benchmark::DoNotOptimize(Script::parse(bytes_of(image)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
    state.counters["image_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_CallNative(benchmark::State& state) {
    Vm vm;
    const Value native = vm.native("n", [](Vm&, const Value&, std::span<const Value> args) { return args[0]; });
    const Value args[] = {Value::of_int(1)};
    for (auto _ : state) benchmark::DoNotOptimize(vm.call(native, args));
}
BENCHMARK(BM_CallNative);

void BM_CallScriptFunction(benchmark::State& state) {
    Vm vm;
    vm.run(Script::parse(bytes_of(kelv::test::assemble_adch("FUNCTION_DEFINE f(a)\nVARIABLE_PUSH a 0\nEVAL\nPOP\nend\n"))).code);
    const Value f = vm.lookup("f");
    const Value args[] = {Value::of_int(1)};
    for (auto _ : state) benchmark::DoNotOptimize(vm.call(f, args));
}
BENCHMARK(BM_CallScriptFunction);

// A call and return from script code: a loop of CALLs, less the same loop without them.
void BM_ScriptCallInstruction(benchmark::State& state) {
    Vm vm;
    vm.run(Script::parse(bytes_of(kelv::test::assemble_adch(R"(
FUNCTION_DEFINE f
end
FUNCTION_DEFINE loop(n)
again:
  VARIABLE_PUSH main f 1
  EVAL
  CALL 0
  POP
  JUMP again
end
)"))).code);
    const Value loop = vm.lookup("loop");
    std::uint64_t calls = 0;
    for (auto _ : state) {
        vm.steps = 0;
        vm.step_limit = 1'000'000;
        try {
            vm.call(loop);
        } catch (const ScriptError&) {
        }
        calls += vm.steps / 5;
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptCallInstruction)->Unit(benchmark::kMillisecond);

void BM_CopyText(benchmark::State& state) {
    const Value text = Value::string("a text of a menu page");
    for (auto _ : state) {
        Value copy = text;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyText);

} // namespace
