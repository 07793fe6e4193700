// Speed of the menu script machine: instructions a second in a loop that reads a variable
// (stopped by the step limit), Script::parse of a 1 MiB image, Vm::call of a native and of
// a script function, copying and dropping a text value, an arithmetic loop with ints and
// with floats, and the built-ins format, sort and build.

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

// i = i + 1 while i < n, with ints (n = 0 .. 1) or floats: instructions a second.
void BM_ArithmeticLoop(benchmark::State& state) {
    const bool floats = state.range(0) != 0;
    const std::string one = floats ? "FLOAT_CONST 1.0\n" : "INT_CONST 1\n";
    const auto code = Script::parse(bytes_of(kelv::test::assemble_adch(
                                        "LOCAL_DEFINE i 0\nVARIABLE_PUSH i 0\n" + std::string(floats ? "FLOAT_CONST 0.0\n" : "INT_CONST 0\n") +
                                        "ASSIGN\nPOP\nloop:\nVARIABLE_PUSH i 0\nEVAL\n" +
                                        (floats ? "FLOAT_CONST 1e30\n" : "INT_CONST 2000000000\n") +
                                        "BINARY_OPERATOR <\nJUMP_ZERO done\nVARIABLE_PUSH i 0\nVARIABLE_PUSH i 0\nEVAL\n" + one +
                                        "BINARY_OPERATOR +\nASSIGN\nPOP\nJUMP loop\ndone:\n")))
                          .code;
    Vm vm;
    std::uint64_t steps = 0;
    for (auto _ : state) {
        vm.steps = 0;
        vm.step_limit = 10'000'000;
        try {
            vm.run(code);
        } catch (const ScriptError&) {
        }
        steps += vm.steps;
    }
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArithmeticLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Format(benchmark::State& state) {
    Vm vm;
    const Value format = vm.attribute(Value::string("Lap %d of %d: %5.2f s, %s"), "format");
    const Value args[] = {Value::of_int(3), Value::of_int(5), Value::of_float(0x42F6E979u), Value::string("best")};
    for (auto _ : state) benchmark::DoNotOptimize(vm.call(format, args));
}
BENCHMARK(BM_Format);

void BM_SortInts(benchmark::State& state) {
    Vm vm;
    std::vector<Value> items;
    std::uint32_t x = 1;
    for (int i = 0; i < 10'000; ++i) {
        x = x * 1664525u + 1013904223u;
        items.push_back(Value::of_int(static_cast<std::int32_t>(x >> 8)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        const Value array = Value::array(items);
        const Value sort = vm.attribute(array, "sort");
        state.ResumeTiming();
        vm.call(sort);
    }
}
BENCHMARK(BM_SortInts)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state) {
    Vm vm;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "{" + std::to_string(i) + "}" + std::string(47, static_cast<char>('a' + i));
    while (text.size() < 1024) text += '.';
    std::vector<Value> args;
    for (int i = 0; i < 20; ++i) args.push_back(Value::string("argument " + std::to_string(i)));
    const Value build = vm.attribute(Value::string(text), "build");
    for (auto _ : state) benchmark::DoNotOptimize(vm.call(build, args));
}
BENCHMARK(BM_Build);

} // namespace
