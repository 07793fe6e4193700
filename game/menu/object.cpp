/*
 * Gives scripts access to native state through a map from names to references: variables hold
 * their own value, accessors run a getter or setter on each use. The field helpers bind native
 * numbers and flags as such accessors. A watcher is an object built from these parts, and its
 * frame cycle has a fixed order: step_watcher reports it due, watcher_call hands out what to call,
 * and watcher_called lets it count again.
 */
#include "game/menu/object.h"

#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/script/vm.h"


namespace kelv::menu {

using script::Kind;
using script::Value;

Object::~Object() = default;

void Object::set(std::string name, Value value) {
    members.insert_or_assign(std::move(name), std::make_shared<script::Variable>(std::move(value)));
}

std::shared_ptr<script::Reference> Object::make_method(std::string_view name, script::NativeFunction function) const {
    auto f = std::make_shared<script::Function>();
    f->name.reserve(class_name.size() + 1 + name.size());
    f->name.append(class_name).append(1, '.').append(name);
    f->native = std::move(function);
    return std::make_shared<script::Variable>(Value::holding(Kind::function, std::move(f)));
}

std::shared_ptr<script::Reference> Object::make_property(Accessor::Getter getter, Accessor::Setter setter) {
    return std::make_shared<Accessor>(std::move(getter), std::move(setter));
}

void Object::method(std::string name, script::NativeFunction function) {
    auto member = make_method(name, std::move(function));
    members.insert_or_assign(std::move(name), std::move(member));
}

void Object::property(std::string name, Accessor::Getter getter, Accessor::Setter setter) {
    members.insert_or_assign(std::move(name), make_property(std::move(getter), std::move(setter)));
}

// Unlike member, this leaves the map alone, so native code can probe for a name without creating
// it. An accessor whose getter was cleared reads as nil.
Value Object::get(const std::string& name) const {
    const auto it = members.find(name);
    if (it == members.end() || !it->second) return {};
    if (auto* v = script::heap_as<script::Variable>(it->second.get())) return v->value;
    if (auto* a = dynamic_cast<Accessor*>(it->second.get())) return a->getter ? a->getter() : Value{};
    return {};
}

// The new entry stays in the map, so a script can assign to the returned reference and find the
// value under the same name later. A null entry already in the map is filled in the same way.
std::shared_ptr<script::Reference> Object::member(script::Vm& vm, const Value&, const std::string& name) {
    auto& entry = members[name];
    if (!entry) {
        entry = std::make_shared<script::Variable>(vm.stub_everything ? vm.make_stub(class_name + "." + name)
                                                                      : Value{});
    }
    return entry;
}

// The map is moved out before the members are cleared, because clearing one can release objects
// whose destruction comes back to this object; the loop then runs over a map that nobody else can
// change. Clearing also breaks reference cycles that run through the members.
void Object::clear() {
    auto moved = std::move(members);
    members.clear();
    for (auto& [name, member] : moved)
        if (member) member->clear();
}

Object* object_of(const Value& value) {
    return value.kind == Kind::object ? dynamic_cast<Object*>(value.heap.get()) : nullptr;
}

template <>
void number_field<float>(Object& object, const std::string& name, float* field, std::function<void()> changed) {
    // The accessor keeps the bare pointer, so the field has to live as long as the property can be
    // used. Usually it is part of the object that owns the property.
    object.property(
        name, [field] { return args::of_float(*field); },
        [field, changed = std::move(changed)](const Value& v) {
            if (const auto f = args::number_of(v)) *field = *f;
            if (changed) changed();
        });
}

template <>
void number_field<int>(Object& object, const std::string& name, int* field, std::function<void()> changed) {
    object.property(
        name, [field] { return args::of_float(static_cast<float>(*field)); },
        [field, changed = std::move(changed)](const Value& v) {
            if (const auto f = args::number_of(v)) *field = args::to_int(*f);
            if (changed) changed();
        });
}

void flag_field(Object& object, const std::string& name, bool* field, std::function<void()> changed) {
    object.property(
        name, [field] { return args::of_bool(*field); },
        [field, changed = std::move(changed)](const Value& v) {
            *field = v.truthy();
            if (changed) changed();
        });
}

namespace {

// Takes either (argument, function) or (argument, object, method name). In the second form the
// name is looked up now, so the watcher keeps the function found at this moment even if the
// object's attribute changes later.
Value make_watcher(Runtime& runtime, script::Vm& vm, std::span<const Value> args) {
    auto watcher = std::make_shared<Watcher>();
    watcher->argument = args.size() > 0 ? args[0] : Value{};
    if (args.size() > 2 && args[2].kind == Kind::text) watcher->function = vm.attribute(args[1], args[2].as_string());
    else if (args.size() > 1) watcher->function = args[1];
    // The watcher owns its members and they own these closures, so a shared pointer captured here
    // would keep the watcher alive through itself. The fields use a bare pointer; "append" needs
    // shared ownership to register the watcher and gets it from the weak one.
    Watcher* raw = watcher.get();
    number_field<int>(*watcher, "interval", &raw->interval);
    number_field<int>(*watcher, "count", &raw->count);
    std::weak_ptr<Watcher> weak = watcher;
    watcher->method("append", [&runtime, weak](script::Vm&, const Value&, std::span<const Value>) {
        if (auto w = weak.lock()) {
            // Restarting the counter makes an appended watcher wait a full interval before its
            // first call.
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

void install_watcher_class(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    module->define("MScriptWatcher",
                   runtime.vm().native("MScriptWatcher", [&runtime](script::Vm& vm, const Value&,
                                                                   std::span<const Value> args) {
                       return make_watcher(runtime, vm, args);
                   }));
}

// A due watcher stays pending and stops counting until watcher_called, so a delayed call is not
// queued twice. With interval 3 the steps answer false, false, true; an interval of 0 or less acts
// as 1.
bool step_watcher(Object& object) {
    auto* w = dynamic_cast<Watcher*>(&object);
    if (!w || w->pending) return false;
    if (++w->counter < std::max(w->interval, 1)) return false;
    w->counter = 0;
    w->pending = true;
    return true;
}

// Copies both values out, so the caller holds them even if the script changes or drops the watcher
// during the call. For another class the outputs are left untouched.
bool watcher_call(Object& object, Value& function, Value& argument) {
    auto* w = dynamic_cast<Watcher*>(&object);
    if (!w) return false;
    function = w->function;
    argument = w->argument;
    return true;
}

// The count goes up here and not when the watcher becomes due, so it counts calls reported as
// made.
void watcher_called(Object& object) {
    if (auto* w = dynamic_cast<Watcher*>(&object)) {
        w->pending = false;
        ++w->count;
    }
}

} // namespace kelv::menu
