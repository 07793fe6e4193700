// Loads a fuzzed compiled script and runs it under the machine's limits, with stubs on or off
// (byte 7 of the image, which the reader does not examine), then starts and resumes every
// function it defined. Every script fault must end as a ScriptError, a FormatError or a
// failed task; the run is bounded by the step, frame and nesting limits.

#include "engine/base/error.h"
#include "game/script/vm.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

constexpr std::uint64_t kSteps = 200'000;

} // namespace

// Scripts may make reference cycles (an array holding itself) that the machine leaves to
// its owner; the leak check would report each of them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::script;
    std::shared_ptr<const Code> code;
    try {
        code = Script::parse(std::span(data, size)).code;
    } catch (const torv::FormatError&) {
        return 0;
    }
    const std::string image(reinterpret_cast<const char*>(data), size);
    // Every required or loaded path finds the script itself, so requires nest.
    Vm vm([&](const std::string& path) -> std::optional<std::string> {
        if (path.find("none") != std::string::npos) return std::nullopt;
        return image;
    });
    vm.stub_everything = data[7] & 1;
    vm.step_limit = kSteps;
    vm.root->define("pause", vm.native("pause", [](Vm& m, const Value&, std::span<const Value> args) {
        m.wait([] { return true; }, [](Vm&) {});
        return args.empty() ? Value{} : args[0];
    }));
    vm.root->define("later", vm.native("later", [](Vm& m, const Value&, std::span<const Value> args) {
        m.then_call(args.empty() ? Value{} : args[0], {Value::of_int(1)}, [](Vm&, const Value& v) { return v; });
        return Value{};
    }));
    try {
        vm.run(code);
    } catch (const ScriptError&) {
    } catch (const torv::FormatError&) {
    }
    std::vector<Value> functions;
    for (const auto& [name, variable] : vm.root->members)
        if (variable && variable->value.kind == Kind::function) functions.push_back(variable->value);
    for (const auto& f : functions) {
        vm.steps = 0;
        const Value args[] = {Value::of_int(3), Value::string("x")};
        auto task = vm.start(f, args);
        for (int i = 0; i < 4 && task->state == Task::State::waiting; ++i) {
            vm.steps = 0;
            vm.resume(*task);
        }
        (void)task->result.to_string();
    }
    return 0;
}
