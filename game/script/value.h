#pragma once

// Values of the menu script machine and the heap objects they share. A Value holds an int
// or a console float directly, or shares ownership of a heap object (text, array, object,
// module, function or reference). Copies share the object; arrays, instances and modules
// are therefore changed in place for every holder.
//
// Scripts make reference cycles (a function holds its module, the module the function);
// `clear` cuts them when a machine or a module is torn down. Deep chains of objects are
// released without recursion, so a script cannot overflow the host's stack by nesting.
//
// Threads: main thread only (one machine, its values and objects per thread).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::script {

class Vm;
class Heap;
class Reference;
class Variable;
class Module;
struct Code;

// The machine's error. Once the instruction loop has located it, its text is the code's
// name, a colon, the line, ": " and the message; errors of values, operators and natives
// carry the bare message.
class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
    explicit ScriptError(const char* message) : std::runtime_error(message) {}
};

enum class Kind : std::uint8_t {
    nil = 0,
    integer = 1,
    floating = 2,
    text = 3,
    array = 4,
    object = 5,    // Instance, Stub or a native object of the menu side
    module = 6,    // Module (or a class, or a live widget)
    function = 7,  // Function
    reference = 8, // Reference
};

// The largest array a script may grow by indexing, the longest text it may join, and the
// most variable slots of a frame.
inline constexpr std::int64_t kMaxArrayLength = 16'777'216;
inline constexpr std::size_t kMaxTextLength = 16'777'216;
inline constexpr std::uint64_t kMaxVariables = 65'536;

struct Value {
    Kind kind = Kind::nil;
    std::int32_t integer = 0;
    std::uint32_t float_bits = 0; // console float pattern
    std::shared_ptr<Heap> heap;   // kinds text to reference

    static Value string(std::string text);
    static Value array(std::vector<Value> items);
    static Value of_int(std::int32_t v) { return Value{Kind::integer, v, 0, nullptr}; }
    static Value of_float(std::uint32_t bits) { return Value{Kind::floating, 0, bits, nullptr}; }
    static Value holding(Kind kind, std::shared_ptr<Heap> object) { return Value{kind, 0, 0, std::move(object)}; }

    bool truthy() const;
    std::string to_string() const;
    // The text of a text value; a shared empty string for every other kind.
    const std::string& as_string() const;
    // The element list of an array value; null for every other kind.
    std::vector<Value>* items() const;
};

std::int32_t value_int(const Value& v);
std::uint32_t value_float(const Value& v);
bool equal(const Value& a, const Value& b);

// The concrete classes, so that hot paths test a tag instead of casting dynamically.
enum class HeapType : std::uint8_t { other, text, array, module, instance, function, stub, variable, pointer, element };

// Heap objects alive in the process, for tests that prove a teardown frees everything.
std::int64_t live_heap_objects();

class Heap : public std::enable_shared_from_this<Heap> {
public:
    virtual ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // The member `name` of `self` (the value that holds this object), or null.
    virtual std::shared_ptr<Reference> member(Vm& vm, const Value& self, const std::string& name);
    // What "[]" with a text asks of a module; the same as member by default.
    virtual std::shared_ptr<Reference> element(Vm& vm, const Value& self, const std::string& name);
    // What a member written with a dot asks; the same as member by default.
    virtual std::shared_ptr<Reference> dotted(Vm& vm, const Value& self, const std::string& name);
    virtual bool callable() const { return false; }
    virtual Value call(Vm& vm, std::span<const Value> args);
    virtual std::string describe() const = 0;
    // Drops the references to other values, to cut cycles.
    virtual void clear() {}

    HeapType type() const { return type_; }

protected:
    explicit Heap(HeapType type = HeapType::other);

private:
    HeapType type_;
};

// The object of a value when it is of class T (by tag), else null.
template <typename T>
T* heap_as(const Heap* heap) {
    return heap && heap->type() == T::kType ? static_cast<T*>(const_cast<Heap*>(heap)) : nullptr;
}
template <typename T>
T* heap_as(const Value& v) {
    return heap_as<T>(v.heap.get());
}

// A place that holds a value. A value of kind reference always holds one.
class Reference : public Heap {
public:
    virtual Value get(Vm& vm) = 0;
    virtual void set(Vm& vm, const Value& value) = 0;
    std::string describe() const override { return "<reference>"; }

protected:
    explicit Reference(HeapType type = HeapType::other) : Heap(type) {}
};

class Text final : public Heap {
public:
    static constexpr HeapType kType = HeapType::text;
    explicit Text(std::string t) : Heap(kType), text(std::move(t)) {}
    std::string describe() const override { return text; }

    std::string text; // bytes, no encoding implied
};

class Array final : public Heap {
public:
    static constexpr HeapType kType = HeapType::array;
    explicit Array(std::vector<Value> v = {}) : Heap(kType), items(std::move(v)) {}
    ~Array() override;
    std::string describe() const override;
    void clear() override;

    std::vector<Value> items;
};

class Variable final : public Reference {
public:
    static constexpr HeapType kType = HeapType::variable;
    Variable() : Reference(kType) {}
    explicit Variable(Value v) : Reference(kType), value(std::move(v)) {}
    ~Variable() override;
    Value get(Vm&) override { return value; }
    void set(Vm&, const Value& v) override { value = v; }
    void clear() override;

    Value value;
};

class Instance final : public Heap {
public:
    static constexpr HeapType kType = HeapType::instance;
    explicit Instance(std::shared_ptr<Module> m) : Heap(kType), module(std::move(m)) {}
    ~Instance() override;
    std::shared_ptr<Reference> member(Vm& vm, const Value& self, const std::string& name) override;
    std::string describe() const override;
    void clear() override;

    std::shared_ptr<Module> module; // the class; may be empty
    std::map<std::string, std::shared_ptr<Variable>, std::less<>> fields;
};

using NativeFunction = std::function<Value(Vm& vm, const Value& self, std::span<const Value> args)>;

class Function final : public Heap {
public:
    static constexpr HeapType kType = HeapType::function;
    Function() : Heap(kType) {}
    Function(const Function& other);
    ~Function() override;
    bool callable() const override { return true; }
    Value call(Vm& vm, std::span<const Value> args) override;
    std::string describe() const override { return "<function " + name + ">"; }
    void clear() override;

    std::string name;
    std::shared_ptr<const Code> code; // empty for a native
    std::shared_ptr<Module> module;   // where it was defined; empty for natives
    std::uint8_t is_method = 0;
    NativeFunction native;            // empty for a script function
    Value self;                       // the bound receiver; nil when unbound
};

// The placeholder for whatever the scripts use that the program does not provide.
class Stub final : public Heap {
public:
    static constexpr HeapType kType = HeapType::stub;
    explicit Stub(std::string n) : Heap(kType), name(std::move(n)) {}
    ~Stub() override;
    std::shared_ptr<Reference> member(Vm& vm, const Value& self, const std::string& name) override;
    bool callable() const override { return true; }
    Value call(Vm& vm, std::span<const Value> args) override;
    std::string describe() const override { return "<stub " + name + ">"; }
    void clear() override;

    std::string name;
    std::map<std::string, std::shared_ptr<Variable>, std::less<>> members;
};

// What a script function receives for a variable argument: assignments reach the variable.
class Pointer final : public Reference {
public:
    static constexpr HeapType kType = HeapType::pointer;
    explicit Pointer(std::shared_ptr<Variable> t) : Reference(kType), target(std::move(t)) {}
    ~Pointer() override;
    Value get(Vm&) override { return target ? target->value : Value{}; }
    void set(Vm&, const Value& v) override {
        if (target) target->value = v;
    }

    std::shared_ptr<Variable> target;
};

// One element of an array; bounds are checked when it is read or written.
class Element final : public Reference {
public:
    static constexpr HeapType kType = HeapType::element;
    Element(std::shared_ptr<Array> a, std::int32_t i) : Reference(kType), array(std::move(a)), index(i) {}
    ~Element() override;
    Value get(Vm& vm) override;
    void set(Vm& vm, const Value& v) override;

    std::shared_ptr<Array> array;
    std::int32_t index = 0;
};

// A reference value to the given place.
inline Value reference_value(std::shared_ptr<Reference> r) {
    return Value::holding(Kind::reference, std::move(r));
}

namespace detail {
// Hands an owned object over for release once the current teardown unwinds, so that long
// chains of objects are destroyed in a loop rather than by recursion.
void release_later(std::shared_ptr<Heap>&& object);
void release_later(Value& value);
// Destroys what was handed over, unless an outer teardown is already doing so.
void drain();
} // namespace detail

} // namespace kelv::script
