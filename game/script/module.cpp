/*
 * Holds the named members of modules and classes and looks them up, makes instances, and takes
 * everything apart again. A member read goes along the base chain, then to the builtins, and last
 * to a stub that is defined here so that the next read finds it. Calling a class runs the nearest
 * native constructor, or makes an instance and runs `__init__` on it. Teardown queues the owned
 * references and drains the queue last, so long ownership chains do not nest destructors.
 */
#include "game/script/module.h"

#include "game/script/vm.h"

#include <algorithm>

namespace kelv::script {

Module::Module(std::string n, std::weak_ptr<Module> p, bool cls)
    : Heap(kType), name(std::move(n)), parent(std::move(p)), is_class(cls ? 1 : 0) {}

Module::~Module() {
    for (auto& [key, variable] : members) detail::release_later(std::move(variable));
    for (auto& [key, reference] : imports) detail::release_later(std::move(reference));
    detail::release_later(std::move(base));
    members.clear();
    imports.clear();
    detail::drain();
}

std::shared_ptr<Variable> Module::define(const std::string& member_name, Value value) {
    auto& slot = members[member_name];
    if (!slot) slot = std::make_shared<Variable>();
    slot->value = std::move(value);
    return slot;
}

bool Module::find_entry(const std::string& member_name, std::shared_ptr<Variable>& out) const {
    for (const Module* m = this; m; m = m->base.get()) {
        if (auto it = m->members.find(member_name); it != m->members.end()) {
            // An entry with an empty variable also ends the search: the result is true with `out`
            // null, and a base's member of that name stays hidden.
            out = it->second;
            return true;
        }
    }
    out.reset();
    return false;
}

std::shared_ptr<Variable> Module::find(const std::string& member_name) const {
    std::shared_ptr<Variable> out;
    find_entry(member_name, out);
    return out;
}

std::string Module::path() const {
    // Built from the innermost outward without recursion: modules may nest very deep.
    std::vector<const Module*> chain;
    // `chain` holds raw pointers and parents are weak, so these locks keep the enclosing modules
    // alive until the text is built.
    std::vector<std::shared_ptr<Module>> keep;
    chain.push_back(this);
    for (auto up = parent.lock(); up; up = up->parent.lock()) {
        keep.push_back(up);
        chain.push_back(up.get());
    }
    // The root (the last of the chain) is named in no other module's path.
    const std::size_t used = chain.size() > 1 ? chain.size() - 1 : 1;
    std::string out;
    // For b in a in the root, `used` is 2: i = 1 adds "a::" and i = 0 adds "b".
    for (std::size_t i = used; i-- > 0;) {
        out += chain[i]->name;
        if (i) out += "::";
    }
    return out;
}

std::shared_ptr<Reference> Module::member(Vm& vm, const Value&, const std::string& member_name) {
    std::shared_ptr<Variable> variable;
    if (find_entry(member_name, variable) && variable) return variable;
    if (auto builtin = vm.builtin_member(as_value(), member_name)) return builtin;
    if (stub_missing || vm.stub_everything) {
        const Value stub = vm.make_stub(parent.expired() ? member_name : path() + "::" + member_name);
        return define(member_name, stub);
    }
    return nullptr;
}

Value Module::call(Vm& vm, std::span<const Value> args) {
    if (!is_class) throw ScriptError("not a class: " + path());
    for (const Module* m = this; m; m = m->base.get())
        if (m->constructor) return m->constructor(vm, args);
    Value object = make_object();
    std::shared_ptr<Variable> init;
    find_entry("__init__", init);
    if (init) {
        if (Function* f = heap_as<Function>(init->value)) {
            // The script may redefine `__init__` while it runs; this copy keeps the function alive
            // until invoke returns.
            const Value keep = init->value;
            vm.invoke(*f, object, args);
        }
    }
    return object;
}

std::string Module::describe() const { return (is_class ? "<class " : "<module ") + path() + ">"; }

void Module::clear() {
    // The members are taken out first, so the module is already empty while its variables are
    // cleared. Clearing them breaks cycles such as a member function that owns this module.
    auto taken = std::move(members);
    members.clear();
    for (auto& [key, reference] : imports) detail::release_later(std::move(reference));
    imports.clear();
    detail::release_later(std::move(base));
    constructor = nullptr;
    for (auto& [key, variable] : taken)
        if (variable) variable->clear();
    for (auto& [key, variable] : taken) detail::release_later(std::move(variable));
    detail::drain();
}

Value Module::make_object() {
    auto instance = std::make_shared<Instance>(shared());
    std::vector<const Module*> chain;
    for (const Module* m = this; m; m = m->base.get()) chain.push_back(m);
    // Bases come first, so a field declared again in a derived class replaces the base's variable.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& field : (*it)->field_names) instance->fields[field] = std::make_shared<Variable>();
    return Value::holding(Kind::object, std::move(instance));
}

bool Module::native_class() const {
    for (const Module* m = this; m; m = m->base.get())
        if (m->constructor) return true;
    return false;
}

bool base_loops(const Module& cls, const Module& base) {
    for (const Module* m = &base; m; m = m->base.get())
        if (m == &cls) return true;
    return false;
}

} // namespace kelv::script
