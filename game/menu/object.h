#pragma once

// Native script objects of the menus: a bag of named members that the native side fills
// (plain values, native methods and properties with a getter and a setter), and the watcher
// class "MScriptWatcher" with the Runtime's frame helpers for watchers. Reading an unknown
// member from a script makes it (nil, or a counted stub when the machine's stub switch is on).
// The watcher functions accept any object and answer neutrally for one of another class.
//
// Threads: an object belongs to the thread of the machine whose natives made it.

#include "game/script/module.h"
#include "game/script/value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class Runtime;

class Accessor final : public script::Reference {
public:
    using Getter = std::function<script::Value()>;
    using Setter = std::function<void(const script::Value&)>;
    Accessor(Getter g, Setter s) : getter(std::move(g)), setter(std::move(s)) {}
    script::Value get(script::Vm&) override { return getter ? getter() : script::Value{}; }
    void set(script::Vm&, const script::Value& value) override {
        if (setter) setter(value);
    }
    void clear() override {
        getter = nullptr;
        setter = nullptr;
    }

    Getter getter;
    Setter setter;
};

class Object : public script::Heap {
public:
    explicit Object(std::string class_name) : class_name(std::move(class_name)) {}
    ~Object() override;

    // Replaces any member of that name with a variable holding the value.
    void set(std::string name, script::Value value);
    // A native method named "<class>.<name>".
    void method(std::string name, script::NativeFunction function);
    void property(std::string name, Accessor::Getter getter, Accessor::Setter setter = {});
    // The member that `method` and `property` add, made without adding it.
    std::shared_ptr<script::Reference> make_method(std::string_view name, script::NativeFunction function) const;
    static std::shared_ptr<script::Reference> make_property(Accessor::Getter getter, Accessor::Setter setter);
    // A variable's value or the getter's result; nil when absent. Never makes a member.
    script::Value get(const std::string& name) const;

    std::shared_ptr<script::Reference> member(script::Vm& vm, const script::Value& self,
                                              const std::string& name) override;
    std::string describe() const override { return "<" + class_name + ">"; }
    void clear() override;

    script::Value as_value() { return script::Value::holding(script::Kind::object, shared_from_this()); }

    std::string class_name;
    std::map<std::string, std::shared_ptr<script::Reference>, std::less<>> members;
};

// The native object a value holds, or null.
Object* object_of(const script::Value& value);

// A file object of the card, replay and play-list natives ("MMemoryCardFile"), recognised
// by its type.
class ListedFile final : public Object {
public:
    using Object::Object;
};

// Binds a native number as a property. Reads give a float value; writes take integer and
// float values (an integer field truncates toward zero) and leave the number for any other
// kind. The change function runs after every write, also one that changed nothing.
template <typename T>
void number_field(Object& object, const std::string& name, T* field, std::function<void()> changed = {});
template <>
void number_field<float>(Object& object, const std::string& name, float* field, std::function<void()> changed);
template <>
void number_field<int>(Object& object, const std::string& name, int* field, std::function<void()> changed);

// Binds a native flag: reads give 0 or 1, writes store the value's truth.
void flag_field(Object& object, const std::string& name, bool* field, std::function<void()> changed = {});

// A script function that the Runtime calls with a fixed argument every `interval` frames
// once "append" registered it.
class Watcher final : public Object {
public:
    Watcher() : Object("MScriptWatcher") {}

    script::Value function;
    script::Value argument;
    std::int32_t interval = 1;
    std::int32_t counter = 0;
    std::int32_t count = 0;
    bool pending = false;
};

// Registers "MScriptWatcher" in the module.
void install_watcher_class(Runtime& runtime, const std::shared_ptr<script::Module>& module);

// Watchers: counts a frame and answers whether the watcher became due.
bool step_watcher(Object& object);
bool watcher_call(Object& object, script::Value& function, script::Value& argument);
void watcher_called(Object& object);

} // namespace kelv::menu
