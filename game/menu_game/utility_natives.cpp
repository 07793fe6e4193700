// "MUtility", "MRandom", the memory-card flag and action statics, and the small objects of
// "MShell", "MGamePort", "MColorObject", "MProgress" and "MGpb".

#include "engine/base/ee_float.h"
#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_classes.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/native_helpers.h"
#include "game/script/vm.h"

#include <cmath>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;
namespace ee = torv::ee;

Value nothing(script::Vm&, const Value&, Args) { return Value(); }

// A number as a 64-bit integer, floats truncated toward zero and saturated; others 0.
std::int64_t wide_integer(const Value& v) { return args::integer64_of(v).value_or(0); }

// Any kind: integers widened, floats as they are, others 0.
float channel(const Value& v) { return args::number_of(v).value_or(0.0f); }

// A colour's member; values that hold no members (numbers, texts, nil) give nil rather
// than a script error.
Value member_of(script::Vm& vm, const Value& colour, const char* name) {
    if (colour.kind != script::Kind::object && colour.kind != script::Kind::module) return Value();
    return vm.attribute(colour, name);
}

// With two arguments the value comes from the shared generator and moves its sequence on. A third
// argument seeds a generator used for this one draw, so the same seed and bounds repeat the same
// value and the shared sequence is untouched. Fewer than two arguments give an empty value.
Value random_value(ProgramRandom& shared, Args a) {
    if (a.size() < 2) return Value();
    const std::int32_t low = args::integer(a, 0);
    const std::int32_t high = args::integer(a, 1);
    float r = 0;
    ee::F span;
    if (a.size() == 2) {
        r = shared.next01();
        // Subtracting as unsigned wraps instead of overflowing a signed integer. The seeded branch
        // subtracts after the conversion to float, so the two branches differ for bounds more than
        // 2,147,483,647 apart.
        const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low));
        span = ee::from_int(difference);
    } else {
        ProgramRandom once{static_cast<std::uint32_t>(args::integer(a, 2))};
        r = once.next01();
        span = ee::sub(ee::from_int(high), ee::from_int(low));
    }
    // The draw is scaled by the span and then moved up by the low bound: low 1, high 7 and a draw
    // of 0.5 give 0.5 * 6 + 1 = 4.
    const ee::F v = ee::add(ee::mul(ee::from_host(r), span), ee::from_int(low));
    return Value::of_int(ee::to_int(v));
}

} // namespace

void install_utility_natives(GameNatives& natives, script::Module& cls) {
    Runtime* rt = natives.runtime;
    script::Vm& vm = rt->vm();
    static_fn(vm, cls, "GetMoneyString", [](script::Vm&, const Value&, Args a) {
        // A missing argument is shown as an amount of 0, and so is a value that is not a number.
        return Value::string(money_text(a.empty() ? 0 : wide_integer(a[0])));
    });
    static_fn(vm, cls, "GetTimeString", [](script::Vm&, const Value&, Args a) {
        const auto t = a.empty() ? std::nullopt : args::integer_of(a[0]);
        // A missing argument, or one without an integer value, is shown as `kNoTime` rather than
        // as time zero.
        return Value::string(time_text(t ? static_cast<std::uint32_t>(*t) : kNoTime));
    });
    static_fn(vm, cls, "GetFormatString", [](script::Vm& v, const Value&, Args a) {
        if (a.empty()) return Value::string("");
        // The first argument is the format and the rest, copied in order, are the values it takes.
        return format_with(v, a[0], std::vector<Value>(a.begin() + 1, a.end()));
    });
    static_fn(vm, cls, "GetPriceMagnification", [rt](script::Vm&, const Value&, Args) {
        return Value::of_int(rt->config().region == "jp" ? 100 : 1);
    });
}

// Captures a pointer to the generator inside the natives, which must outlive the module. Objects
// from `make_random` draw from the same generator, so a draw through either one moves the sequence
// for both.
void install_random_natives(GameNatives& natives, script::Module& cls) {
    ProgramRandom* shared = &natives.random;
    static_fn(natives.runtime->vm(), cls, "GetValue",
              [shared](script::Vm&, const Value&, Args a) { return random_value(*shared, a); });
}

void install_card_flag_natives(GameNatives& natives, script::Module& cls) {
    Runtime* rt = natives.runtime;
    script::Vm& vm = rt->vm();
    static_fn(vm, cls, "setExistValidGameData", [rt](script::Vm&, const Value&, Args a) {
        // Called without an argument this sets the flag, the same as with a true value; only a
        // false value clears it.
        rt->state().loaded_flag = a.empty() || a[0].truthy() ? 1 : 0;
        return Value();
    });
    static_fn(vm, cls, "getExistValidGameData", [rt](script::Vm&, const Value&, Args) {
        return Value::of_int(rt->state().loaded_flag);
    });
}

void install_card_action_natives(GameNatives& natives, script::Module& cls) {
    Runtime* rt = natives.runtime;
    script::Vm& vm = rt->vm();
    static_fn(vm, cls, "setAction", [rt](script::Vm&, const Value&, Args a) {
        rt->state().action = args::integer(a, 0);
        return Value();
    });
    static_fn(vm, cls, "getAction", [rt](script::Vm&, const Value&, Args) { return Value::of_int(rt->state().action); });
}

// The third argument is the weight of the first colour: 1 gives the first colour, 0 the second.
// With r of 1.0 and 0.0 and a weight of 0.25, the result is 0.25. The weight is not limited to
// that range, and a member that is missing a number counts as 0.
void install_color_natives(GameNatives& natives, script::Module& cls) {
    static_fn(natives.runtime->vm(), cls, "interpolate", [](script::Vm& v, const Value&, Args a) {
        if (a.size() < 3) return Value();
        const float t = args::number_of(a[2]).value_or(0.0f);
        auto color = std::make_shared<Object>("MColorObject");
        for (const char* name : {"r", "g", "b", "a"}) {
            const float first = channel(member_of(v, a[0], name));
            const float second = channel(member_of(v, a[1], name));
            color->set(name, args::of_float(std::fmaf(first, t, (1.0f - t) * second)));
        }
        return color->as_value();
    });
}

// The methods exist so that scripts can call them; each ignores its arguments and returns an empty
// value.
script::Value make_shell(GameNatives&, std::span<const script::Value>) {
    auto shell = std::make_shared<Object>("MShell");
    for (const char* name : {"putMessage", "execute", "getCandidates"}) shell->method(name, nothing);
    shell->set("pipe", Value());
    return shell->as_value();
}

script::Value make_game_port(GameNatives&, std::span<const script::Value>) {
    auto port = std::make_shared<Object>("MGamePort");
    port->set("port_name", Value::string("PS2 slot1"));
    port->method("update", nothing);
    // The property belongs to the port, so an owning pointer inside it would form a cycle and the
    // port would never be freed.
    std::weak_ptr<Object> weak = port;
    port->property("data", [weak] {
        const auto self = weak.lock();
        const std::string name = self ? self->get("port_name").to_string() : std::string();
        auto data = std::make_shared<Object>("GamePortData");
        // The name is read at each access, so a script that changes `port_name` changes the
        // answer: empty or "PS2 slot1" gives a connected pad, any other name "DISCONNECT". Each
        // read builds a new object, so values set on an earlier one are not seen.
        data->set("name", Value::string(name.empty() || name == "PS2 slot1" ? "DUALSHOCK 2" : "DISCONNECT"));
        return data->as_value();
    });
    return port->as_value();
}

script::Value make_random(GameNatives& natives, std::span<const script::Value>) {
    auto random = std::make_shared<Object>("MRandom");
    ProgramRandom* shared = &natives.random;
    random->method("getValue", [shared](script::Vm&, const Value&, Args a) { return random_value(*shared, a); });
    return random->as_value();
}

script::Value make_color(GameNatives&, std::span<const script::Value> a) {
    auto color = std::make_shared<Object>("MColorObject");
    const char* names[] = {"r", "g", "b", "a"};
    // Missing channels become 1.0: a single argument of 0.5 gives 0.5, 1, 1, 1. Given values are
    // stored unconverted, and `interpolate` turns them into numbers when it reads them.
    for (std::size_t i = 0; i < 4; ++i) color->set(names[i], i < a.size() ? a[i] : args::of_float(1.0f));
    return color->as_value();
}

script::Value make_progress(GameNatives&, std::span<const script::Value>) {
    auto progress = std::make_shared<Object>("MProgress");
    progress->set("value", args::of_float(0.0f));
    return progress->as_value();
}

script::Value make_gpb(GameNatives&, std::span<const script::Value>) {
    auto gpb = std::make_shared<Object>("MGpb");
    for (const char* name : {"load", "unload", "get"}) gpb->method(name, nothing);
    return gpb->as_value();
}

} // namespace kelv::menu
