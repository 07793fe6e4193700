/*
 * Keeps the named members of native objects as references, either variables or accessors, and runs
 * the cycle of script watchers. A watcher's "append" registers it with the Runtime; step_watcher
 * then counts frames until it is due, watcher_call hands out the function with its argument, and
 * watcher_called closes the round. The "pending" flag links these steps: it stops the counting
 * from the due frame until the call is reported done.
 */
#include "game/menu_actors/object.h"

#include "engine/base/saturate.h"
#include "game/menu/runtime.h"
#include "game/script/vm.h"

#include <bit>

namespace kelv::menu {

using script::Kind;
using script::Value;

Object::~Object() = default;

void Object::set(const std::string& name, Value value) {
    // The old reference is replaced, not written to, so holders of it do not see the new value.
    members[name] = std::make_shared<script::Variable>(std::move(value));
}

void Object::method(const std::string& name, script::NativeFunction function) {
    auto f = std::make_shared<script::Function>();
    f->name = class_name + "." + name;
    f->native = std::move(function);
    set(name, Value::holding(Kind::function, std::move(f)));
}

void Object::property(const std::string& name, Accessor::Getter getter, Accessor::Setter setter) {
    members[name] = std::make_shared<Accessor>(std::move(getter), std::move(setter));
}

// Accessors are asked anew at each read. A null entry, or a reference of another kind, gives nil.
Value Object::get(const std::string& name) const {
    const auto it = members.find(name);
    if (it == members.end() || !it->second) return {};
    if (auto* v = script::heap_as<script::Variable>(it->second.get())) return v->value;
    if (auto* a = dynamic_cast<Accessor*>(it->second.get())) return a->getter ? a->getter() : Value{};
    return {};
}

std::shared_ptr<script::Reference> Object::member(script::Vm& vm, const Value&, const std::string& name) {
    // The new variable stays in the map, so what a script assigns through the returned reference
    // is found by the next lookup.
    auto& entry = members[name];
    if (!entry) {
        entry = std::make_shared<script::Variable>(vm.stub_everything ? vm.make_stub(class_name + "." + name)
                                                                      : Value{});
    }
    return entry;
}

void Object::clear() {
    // Clearing a member can release values that lead back to this object, so the loop runs over a
    // local map while "members" is already empty.
    auto moved = std::move(members);
    members.clear();
    for (auto& [name, member] : moved)
        if (member) member->clear();
}

Object* object_of(const Value& value) {
    return value.kind == Kind::object ? dynamic_cast<Object*>(value.heap.get()) : nullptr;
}

namespace {

Value float_value(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }

// Integers and floats as a host float; nothing for other kinds.
bool number_of(const Value& v, float& out) {
    if (v.kind == Kind::integer) {
        out = static_cast<float>(v.integer);
        return true;
    }
    if (v.kind == Kind::floating) {
        out = std::bit_cast<float>(v.float_bits);
        return true;
    }
    return false;
}

// The property keeps the bare pointer, so the field must live as long as the property; a watcher's
// fields live in the object that owns both. Values beyond 32 bits stop at the limit.
void int_field(Object& object, const std::string& name, std::int32_t* field) {
    object.property(
        name, [field] { return float_value(static_cast<float>(*field)); },
        [field](const Value& v) {
            float f = 0;
            if (number_of(v, f)) *field = torv::saturate_cast<std::int32_t>(f);
        });
}

// Takes the argument first, then either a function, or an object and the name of its method. The
// method is looked up here, once, so replacing it on the object later does not change the watcher.
Value make_watcher(Runtime& runtime, script::Vm& vm, std::span<const Value> args) {
    auto watcher = std::make_shared<Watcher>();
    watcher->argument = args.size() > 0 ? args[0] : Value{};
    if (args.size() > 2 && args[2].kind == Kind::text) watcher->function = vm.attribute(args[1], args[2].as_string());
    else if (args.size() > 1) watcher->function = args[1];
    Watcher* raw = watcher.get();
    int_field(*watcher, "interval", &raw->interval);
    int_field(*watcher, "count", &raw->count);
    // "append" is a member of the watcher, so a strong pointer in it would make the watcher own
    // itself.
    std::weak_ptr<Watcher> weak = watcher;
    watcher->method("append", [&runtime, weak](script::Vm&, const Value&, std::span<const Value>) {
        if (auto w = weak.lock()) {
            // Counting starts afresh, so the first call comes a full interval after registration.
            w->counter = 0;
            runtime.add_watcher(w);
        }
        return Value{};
    });
    watcher->method("remove", [&runtime, raw](script::Vm&, const Value&, std::span<const Value>) {
        runtime.remove_watcher(raw);
        return Value{};
    });
    return watcher->as_value();
}

} // namespace

void install_actor_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    // The native keeps a reference to the runtime, which must outlive every use of this module
    // entry.
    module->define("MScriptWatcher",
                   runtime.vm->native("MScriptWatcher", [&runtime](script::Vm& vm, const Value&,
                                                                   std::span<const Value> args) {
                       return make_watcher(runtime, vm, args);
                   }));
}

bool step_watcher(Object& object) {
    auto* w = dynamic_cast<Watcher*>(&object);
    if (!w || w->pending) return false;
    // With an interval of 3 the third step is due; an interval of 0 or less counts as 1, due at
    // each step.
    if (++w->counter < std::max(w->interval, 1)) return false;
    w->counter = 0;
    w->pending = true;
    return true;
}

// For an object of another class it answers false and leaves both outputs untouched.
bool watcher_call(Object& object, Value& function, Value& argument) {
    auto* w = dynamic_cast<Watcher*>(&object);
    if (!w) return false;
    function = w->function;
    argument = w->argument;
    return true;
}

void watcher_called(Object& object) {
    if (auto* w = dynamic_cast<Watcher*>(&object)) {
        w->pending = false;
        // Counts calls reported done, so a watcher that is due but not yet called is not included.
        ++w->count;
    }
}

// No transition class exists yet: every value holds none.
void step_transition(const Value&) {}
float transition_cover(const Value&) { return 0; }
std::int32_t transition_phase(const Value&) { return -1; }
void transition_page_opened(const Value&) {}

void step_actor(script::Heap&) {}
void pack_page(LiveWidget&) {}

} // namespace kelv::menu
