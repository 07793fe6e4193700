#pragma once

// Modules and classes of the menu scripts. A module holds named members (each in a shared
// Variable, so every holder sees a redefinition); a class is a module that can be called to
// make instances, with an optional base class and a native constructor.
//
// Threads: main thread only.

#include "game/script/value.h"

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::script {

using Constructor = std::function<Value(Vm& vm, std::span<const Value> args)>;

class Module : public Heap {
public:
    static constexpr HeapType kType = HeapType::module;

    Module(std::string name, std::weak_ptr<Module> parent, bool is_class = false);
    ~Module() override;

    // Makes the member when missing and stores the value into its variable (an existing
    // variable is reused); returns the variable.
    std::shared_ptr<Variable> define(const std::string& name, Value value);
    // The member along this module and its base chain; enclosing modules are not searched.
    std::shared_ptr<Variable> find(const std::string& name) const;
    // The members entry of the name along the base chain: whether one exists, and its
    // variable (which may be empty).
    bool find_entry(const std::string& name, std::shared_ptr<Variable>& out) const;
    // "a::b" for b in a in the root; the root's name is part of no other module's path.
    std::string path() const;

    std::shared_ptr<Reference> member(Vm& vm, const Value& self, const std::string& name) override;
    bool callable() const override { return is_class != 0; }
    Value call(Vm& vm, std::span<const Value> args) override;
    std::string describe() const override;
    void clear() override;

    // A new instance with the declared fields of the class chain, each nil.
    Value make_object();
    // Whether this class or one of its bases has a native constructor.
    bool native_class() const;

    std::shared_ptr<Module> shared() { return std::static_pointer_cast<Module>(shared_from_this()); }
    Value as_value() { return Value::holding(Kind::module, shared_from_this()); }

    std::string name;
    std::weak_ptr<Module> parent;
    std::uint8_t is_class = 0;
    std::shared_ptr<Module> base;
    std::vector<std::string> field_names;
    std::map<std::string, std::shared_ptr<Variable>, std::less<>> members;
    std::map<std::string, std::shared_ptr<Reference>, std::less<>> imports;
    std::uint8_t stub_missing = 0;
    Constructor constructor;
};

// True when making `base` the base class of `cls` would close a loop of bases.
bool base_loops(const Module& cls, const Module& base);

} // namespace kelv::script
