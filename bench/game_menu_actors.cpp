// Speed of the native script objects: member resolution from a script machine and the
// native read of an existing member, on an object with 64 members (a game object's size).

#include "game/menu_actors/object.h"
#include "game/script/vm.h"

#include <benchmark/benchmark.h>

namespace {

using kelv::menu::Object;
using kelv::script::Value;

std::shared_ptr<Object> filled() {
    auto o = std::make_shared<Object>("MGame");
    for (int i = 0; i < 64; ++i) o->set("member_" + std::to_string(i), Value::of_int(i));
    return o;
}

void BM_ObjectMember(benchmark::State& state) {
    kelv::script::Vm vm;
    auto o = filled();
    const Value self = o->as_value();
    const std::string name = "member_42";
    for (auto _ : state) benchmark::DoNotOptimize(o->member(vm, self, name));
}
BENCHMARK(BM_ObjectMember);

void BM_ObjectGet(benchmark::State& state) {
    auto o = filled();
    const std::string name = "member_42";
    for (auto _ : state) benchmark::DoNotOptimize(o->get(name));
}
BENCHMARK(BM_ObjectGet);

} // namespace
