// Name resolution, stubs and script loading of the machine.

#include "game/script/vm.h"

#include <algorithm>

namespace kelv::script {

namespace {

// A reference that leads back to itself (a variable holding a pointer to itself) would
// otherwise be followed for ever.
constexpr int kMaxReferenceHops = 1024;

const char* kind_word(Kind kind) {
    switch (kind) {
    case Kind::integer: return "int";
    case Kind::floating: return "float";
    case Kind::text: return "string";
    case Kind::array: return "array";
    case Kind::function: return "function";
    default: return "object";
    }
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Null for a value that holds no module, which callers use as the test for one.
std::shared_ptr<Module> module_of(const Value& v) {
    Module* m = heap_as<Module>(v);
    return m ? m->shared() : nullptr;
}

// The module the variable holds, or a new module named `name` in `parent`.
std::shared_ptr<Module> get_or_make(Vm& vm, const std::shared_ptr<Module>& parent, const std::string& name,
                                    const std::shared_ptr<Variable>& variable) {
    if (variable)
        if (auto m = module_of(variable->value)) return m;
    std::size_t depth = 0;
    // Counts the modules above `parent`, so the limit is checked before the new module is made and
    // defined.
    for (auto up = parent->parent.lock(); up; up = up->parent.lock()) ++depth;
    if (depth + 1 >= kMaxModuleNesting) throw ScriptError("modules nested too deep");
    return vm.make_module(parent, name);
}

std::string folder_of(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

} // namespace

Value deref_reference(Vm& vm, Value value) {
    // Follows variables, pointers and elements until a plain value is left; a reference without a
    // target reads as nil. Exactly 1024 hops are allowed, and a value that is still a reference
    // after them throws.
    for (int hops = 0; value.kind == Kind::reference; ++hops) {
        if (!value.heap) return Value{};
        if (hops == kMaxReferenceHops) throw ScriptError("a reference leads back to itself");
        if (const Variable* v = heap_as<Variable>(value)) value = v->value;
        else value = static_cast<Reference*>(value.heap.get())->get(vm);
    }
    return value;
}

// Turns a reference to a variable into a Pointer, so the result leads to the variable and not to
// its present value. Pointers pass unchanged, and a variable that already holds one yields that
// one, so pointers do not stack up. Other references, such as array elements, are read to their
// value.
Value keep_variable(Vm& vm, Value value) {
    if (value.kind != Kind::reference || !value.heap) return value;
    if (heap_as<Pointer>(value)) return value;
    if (Variable* v = heap_as<Variable>(value)) {
        if (v->value.kind == Kind::reference && heap_as<Pointer>(v->value)) return v->value;
        auto target = std::static_pointer_cast<Variable>(value.heap);
        return reference_value(std::make_shared<Pointer>(std::move(target)));
    }
    return deref(vm, std::move(value));
}

std::shared_ptr<Module> Vm::make_module(const std::shared_ptr<Module>& parent, const std::string& name) {
    auto made = std::make_shared<Module>(name, parent);
    // The parent's variable is what owns the module; `made_` has only a weak reference, so a
    // redefinition can let the module go.
    parent->define(name, made->as_value());
    // Forgotten modules are dropped from the list as it doubles, so it stays in proportion.
    if (made_.size() >= prune_at_) {
        std::erase_if(made_, [](const std::weak_ptr<Module>& m) { return m.expired(); });
        // With 100 modules left the next pruning comes at 200 entries, with 10 left at 64.
        prune_at_ = std::max<std::size_t>(64, 2 * made_.size());
    }
    made_.push_back(made);
    return made;
}

Value Vm::make_stub(const std::string& name) {
    ++stub_counts[name];
    return Value::holding(Kind::object, std::make_shared<Stub>(name));
}

// The value's own members win over the builtins. Only then may a stub answer, named after the
// kind, such as "(int).x"; it is stored nowhere, so each such read makes and counts a new one. Nil
// never gets one.
std::shared_ptr<Reference> Vm::member(const Value& value_in, const std::string& name) {
    const Value value = deref(*this, value_in);
    if (value.heap)
        if (auto found = value.heap->member(*this, value, name)) return found;
    if (auto found = builtin_member(value, name)) return found;
    if (stub_everything && value.kind != Kind::nil)
        return std::make_shared<Variable>(make_stub(std::string("(") + kind_word(value.kind) + ")." + name));
    return nullptr;
}

Value Vm::attribute(const Value& value, const std::string& name) {
    const auto found = member(value, name);
    return found ? deref(*this, found->get(*this)) : Value{};
}

// Walks a "a::b" path from the root and gives nil, not an error, when a part is missing. Empty
// parts are skipped, so "" gives the root itself and "a::" the same as "a".
Value Vm::lookup(const std::string& path) {
    Value current = root->as_value();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find("::", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 2;
        if (part.empty()) continue;
        // The root's name is accepted as a prefix only while the walk still stands at the root.
        if (part == root->name && current.heap == root) continue;
        if (!current.heap) return Value{};
        const auto found = current.heap->member(*this, current, part);
        if (!found) return Value{};
        current = deref(*this, found->get(*this));
    }
    return current;
}

// Innermost scope first, and for each scope its enclosing modules outward. Imports are not
// searched here, unlike in resolve().
std::shared_ptr<Variable> Vm::find_name(Frame& frame, const std::string& name) {
    for (auto scope = frame.scopes.rbegin(); scope != frame.scopes.rend(); ++scope) {
        for (std::shared_ptr<Module> m = *scope; m; m = m->parent.lock())
            if (auto found = m->find(name)) return found;
    }
    return nullptr;
}

// Finds the first name in a fixed order: self, the frame's imports, the scopes with their
// enclosing modules, the root's own name, the wholesale imports, and last a stub. The later names
// are then read as members. The last reference is returned unread, so a caller can store through
// it as well as read it.
std::shared_ptr<Reference> Vm::resolve(Frame& frame, const std::vector<std::string>& names) {
    if (names.empty()) throw ScriptError("no \"\" in reach");
    const std::string& first = names[0];
    std::shared_ptr<Reference> found;
    if (frame.self.heap) found = frame.self.heap->member(*this, frame.self, first);
    if (!found)
        if (auto it = frame.imports.find(first); it != frame.imports.end()) found = it->second;
    for (auto scope = frame.scopes.rbegin(); !found && scope != frame.scopes.rend(); ++scope) {
        for (std::shared_ptr<Module> m = *scope; m; m = m->parent.lock()) {
            std::shared_ptr<Variable> variable;
            // find_entry() is used because Module::member() could define a stub in an inner module
            // before the outer ones were searched. An entry with an empty variable falls through
            // to this module's imports.
            m->find_entry(first, variable);
            if (variable) {
                found = variable;
                break;
            }
            if (auto it = m->imports.find(first); it != m->imports.end() && it->second) {
                found = it->second;
                break;
            }
        }
    }
    // A fresh variable, so a store through the result does not replace the root.
    if (!found && first == root->name) found = std::make_shared<Variable>(root->as_value());
    for (std::size_t i = 0; !found && i < frame.import_all.size(); ++i) {
        const Value& v = frame.import_all[i];
        if (v.heap) found = v.heap->member(*this, v, first);
    }
    if (!found) {
        if (!stub_everything) throw ScriptError("no " + quoted(first) + " in reach");
        // The stub goes into the nearest module that require() marked with `stub_missing`; without
        // one it is defined in the root.
        for (auto scope = frame.scopes.rbegin(); !found && scope != frame.scopes.rend(); ++scope) {
            for (std::shared_ptr<Module> m = *scope; m; m = m->parent.lock()) {
                if (!m->stub_missing) continue;
                if ((found = m->member(*this, Value{}, first))) break;
            }
        }
        if (!found) found = root->define(first, make_stub(first));
    }
    for (std::size_t i = 1; i < names.size(); ++i) {
        // For a, b, c this reads a to find b, then reads b to find c.
        const Value current = deref(*this, found->get(*this));
        found = member(current, names[i]);
        if (!found) throw ScriptError("no " + quoted(names[i]) + " in " + current.to_string());
    }
    return found;
}

// For a class, finds or makes it in the innermost scope, so a second declaration adds to the same
// module. Otherwise it walks `path`, making missing modules on the way. The last name of a longer
// path is not looked up: {a, b, c} gives b in a, while {a} and {a, b} both give a.
std::shared_ptr<Module> Vm::module_at(Frame& frame, const std::vector<std::string>& path, bool is_class,
                                      const std::string& name, const std::vector<std::string>& bases) {
    const std::shared_ptr<Module> inner = frame.scopes.empty() ? root : frame.scopes.back();
    if (is_class) {
        auto cls = get_or_make(*this, inner, name, inner->find(name));
        cls->is_class = 1;
        if (!bases.empty()) {
            // A single base name is looked up inside a module of the same name: {A} becomes {A,
            // A}.
            const std::vector<std::string> base_path = bases.size() == 1 ? std::vector<std::string>{bases[0], bases[0]} : bases;
            const auto reference = resolve(frame, base_path);
            const Value base = deref(*this, reference->get(*this));
            // A base that already derives from the class would make the chain a loop.
            if (auto m = module_of(base); m && m != cls && !base_loops(*cls, *m)) cls->base = m;
        }
        return cls;
    }
    if (path.empty()) return inner;
    std::shared_ptr<Module> current;
    if (path[0] == root->name) {
        current = root;
    } else {
        const auto found = find_name(frame, path[0]);
        current = found ? module_of(found->value) : nullptr;
        if (!current) current = get_or_make(*this, inner, path[0], inner->find(path[0]));
    }
    for (std::size_t i = 1; i + 1 < path.size(); ++i) current = get_or_make(*this, current, path[i], current->find(path[i]));
    return current;
}

void Vm::run_loaded(const std::string& path, const std::string& bytes, const std::shared_ptr<Module>& into) {
    const Script script = Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    run(script.code, into);
    if (load_hook) load_hook(*this, path, into);
}

void Vm::require(const std::string& path, std::shared_ptr<Module> into) {
    if (!into) into = root;
    if (auto it = providers.find(path); it != providers.end()) {
        // A copy, because the provider may change `providers` while it runs.
        const Provider provider = it->second;
        provider(*this, into);
        return;
    }
    std::optional<std::string> bytes;
    std::string answered;
    if (loader) {
        // Relative paths are tried in the known folders, latest first, and then as given.
        // `answered` keeps the path tried last, which is the one that worked when there are bytes.
        if (!path.empty() && path[0] != '/') {
            for (auto folder = folders.rbegin(); folder != folders.rend() && !bytes; ++folder) {
                answered = *folder + path;
                bytes = loader(answered);
            }
        }
        if (!bytes) {
            answered = path;
            bytes = loader(path);
        }
    }
    if (!bytes) {
        if (!stub_everything) throw ScriptError("nothing provides " + quoted(path));
        ++stub_counts["require " + path];
        // A bare name marks the requiring module, so that names it lacks become stubs there and
        // not in the root.
        if (path.find('/') == std::string::npos) into->stub_missing = 1;
        return;
    }
    const std::string folder = folder_of(answered);
    // Moves the folder to the end without a duplicate, before the script runs, so its own relative
    // requires look beside it first: "ui/a" puts "ui/" last.
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
    folders.push_back(folder);
    run_loaded(path, *bytes, into);
}

// Unlike require(), asks no provider, records no folder and does not try a relative path as given;
// with no folders known, a relative path is not found.
void Vm::load_into(const std::shared_ptr<Module>& module, const std::string& path) {
    const std::shared_ptr<Module> into = module ? module : root;
    std::optional<std::string> bytes;
    if (loader) {
        if (!path.empty() && path[0] == '/') {
            bytes = loader(path);
        } else {
            for (auto folder = folders.rbegin(); folder != folders.rend() && !bytes; ++folder) bytes = loader(*folder + path);
        }
    }
    if (!bytes) {
        if (!stub_everything) throw ScriptError("no script " + quoted(path) + " to load");
        ++stub_counts["load " + path];
        return;
    }
    run_loaded(path, *bytes, into);
}

void Vm::run(std::shared_ptr<const Code> code, std::shared_ptr<Module> module) {
    if (!code) return;
    // Checked before the resize below allocates that many variables.
    if (code->variables > kMaxVariables) throw ScriptError("too many variables in " + code->name);
    Task task;
    // The task is a local of this call, so it has to finish here and may not wait for a later
    // step.
    task.can_suspend = 0;
    auto frame = std::make_unique<Frame>();
    frame->code = std::move(code);
    frame->variables.resize(frame->code->variables);
    frame->scopes.push_back(module ? std::move(module) : root);
    task.frames.push_back(std::move(frame));
    finish_unsuspended(task);
}

} // namespace kelv::script
