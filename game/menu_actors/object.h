#pragma once

// Native script objects of the menus: a bag of named members that the native side fills
// (plain values, native methods and properties with a getter and a setter), the watcher
// class "MScriptWatcher" and the Runtime's frame helpers for watchers, page transitions and
// actors (the classes: actor.h, transition.h; packing: layout_packing.h). Reading an unknown
// member from a script makes it (nil, or a counted stub when the machine's stub switch is on).
// The transition and watcher functions accept any value or object and answer neutrally
// for one of another class.
//
// Threads: an object belongs to the thread of the machine whose natives made it.

#include "game/script/module.h"
#include "game/script/value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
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
    void set(const std::string& name, script::Value value);
    // A native method named "<class>.<name>".
    void method(const std::string& name, script::NativeFunction function);
    void property(const std::string& name, Accessor::Getter getter, Accessor::Setter setter = {});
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

// Registers the actor classes, the transition classes and "MScriptWatcher" in the module,
// in this order.
void install_actor_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);

// Watchers: counts a frame and answers whether the watcher became due.
bool step_watcher(Object& object);
bool watcher_call(Object& object, script::Value& function, script::Value& argument);
void watcher_called(Object& object);

// Page transitions (the value of the render context's "transition").
void step_transition(const script::Value& value);
float transition_cover(const script::Value& value);
std::int32_t transition_phase(const script::Value& value);
void transition_page_opened(const script::Value& value);

// What the viewer draws of a running transition; neutral values when none runs.
struct TransitionPicture {
    float cover = 0;                         // colour: the black cover, 0..1
    float page_alpha = 1;                    // cross: opacity of the new page
    float page_scale = 1;                    // cross: scale of the new page about the screen centre
    const std::vector<float>* cells = nullptr; // block: 24 rows of 32 countdowns, row by row
    bool cells_fresh = false;                // block: capture the old picture now
    bool magnify = false;                    // cross: draw the magnified previous picture
    bool with_black = false;                 // cross: with a faint black veil over it
    float magnify_alpha = 0;
    float magnify_inset = 0;
};
// Answers the block's capture request once.
TransitionPicture transition_picture(const script::Value& value);

// Steps an actor whose widget still holds it.
void step_actor(script::Heap& object);

class LiveWidget;
// Lays out and packs a page's widgets for drawing.
void pack_page(LiveWidget& page);

} // namespace kelv::menu
