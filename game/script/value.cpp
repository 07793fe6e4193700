/*
 * Converts, compares and prints script values, and implements the heap objects behind them.
 * Destructors and clear() share one scheme: they hand their references to release_later() and then
 * call drain(), and the outermost drain destroys the queued objects in a loop. Member reads return
 * references, so a caller can read or store through the same result. Stubs answer member reads and
 * calls with further stubs, which they remember.
 */
#include "game/script/value.h"

#include "engine/base/ee_float.h"
#include "game/script/c_locale.h"
#include "game/script/module.h"
#include "game/script/vm.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kelv::script {

namespace detail {

namespace {

// Objects whose last owner is gone, waiting to be destroyed by the outermost teardown. Once
// the thread's list is gone (values released at exit), objects go at once.
thread_local bool t_list_gone = false;
struct PendingList {
    std::vector<std::shared_ptr<Heap>> items;
    // The flag is a plain bool without a destructor, so it can still be read after the list has
    // been destroyed.
    ~PendingList() { t_list_gone = true; }
};
thread_local PendingList t_pending_list;
thread_local bool t_draining = false;

} // namespace

// Queues the object only when this is its last owner; a shared one just loses an owner. Callers
// must call drain() afterwards, or the queued object stays alive.
void release_later(std::shared_ptr<Heap>&& object) {
    if (!object) return;
    if (object.use_count() == 1 && !t_list_gone) t_pending_list.items.push_back(std::move(object));
    else object.reset();
}

// Takes the heap pointer but leaves `kind` as it was, so a value that lives on must be reset
// afterwards.
void release_later(Value& value) {
    if (value.heap) release_later(std::move(value.heap));
}

// Destroys what the teardowns handed over, one object at a time.
void drain() {
    // A destructor that runs inside the loop below gets here too and returns at once, leaving its
    // children to that loop. For arrays nested 100000 deep each step destroys one and queues the
    // next, so the stack does not grow.
    if (t_draining || t_list_gone) return;
    t_draining = true;
    auto& pending = t_pending_list.items;
    while (!pending.empty()) {
        // Taken off the list before it is destroyed, since its destructor may push to the same
        // vector.
        std::shared_ptr<Heap> next = std::move(pending.back());
        pending.pop_back();
        next.reset();
    }
    t_draining = false;
}

} // namespace detail

namespace {

std::atomic<std::int64_t> g_live_heap_objects{0};

} // namespace

std::int64_t live_heap_objects() { return g_live_heap_objects.load(std::memory_order_relaxed); }

Heap::Heap(HeapType type) : type_(type) { g_live_heap_objects.fetch_add(1, std::memory_order_relaxed); }

Heap::~Heap() { g_live_heap_objects.fetch_sub(1, std::memory_order_relaxed); }

namespace {

const std::string kEmpty;

// Array descriptions stop at this nesting and this length, so that arrays holding
// themselves, or chains built to grow without end, give a bounded text.
constexpr std::size_t kMaxDescribeDepth = 64;
constexpr std::size_t kMaxDescribeLength = 64 * 1024;
thread_local std::vector<const Array*> t_describing;

template <typename Map>
void release_map(Map& map) {
    for (auto& [name, held] : map) detail::release_later(std::move(held));
    map.clear();
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the leading decimal number of a text: " 2.5px" gives 2.5, and "abc" or "." gives 0.
// Scanning by hand keeps out the other forms strtod accepts, such as "inf" or hexadecimal; "0x10"
// gives 0.
std::uint32_t text_float(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && is_digit(text[i])) ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, digits = true;
    }
    if (!digits) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent without digits makes the whole text 0: "1e+" gives 0, though "1x" gives 1.
        if (i >= text.size() || !is_digit(text[i])) return 0;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    const std::string number = text.substr(start, i - start);
    return torv::ee::from_double(strtod_l(number.c_str(), nullptr, detail::c_locale()), torv::ee::Round::toward_zero);
}

std::int32_t text_int(const std::string& text) {
    // Out-of-range input is clamped to long and then cut to its low 32 bits; where long has 64
    // bits, "4294967297" gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(text.c_str(), nullptr, 10)));
}

} // namespace

Value Value::string(std::string text) { return holding(Kind::text, std::make_shared<Text>(std::move(text))); }

Value Value::array(std::vector<Value> items) { return holding(Kind::array, std::make_shared<Array>(std::move(items))); }

bool Value::truthy() const {
    switch (kind) {
    case Kind::integer: return integer != 0;
    // An exponent field of 127 stands for 1.0, so a float is true from a magnitude of 1 up: 0.5 is
    // false, -1.0 is true.
    case Kind::floating: return torv::ee::exponent_field(float_bits) >= 127;
    case Kind::text: return text_int(as_string()) != 0;
    // Among objects only stubs are true. Arrays, modules, functions and references are false, so a
    // reference has to be followed before it is tested.
    case Kind::object: return heap_as<Stub>(*this) != nullptr;
    default: return false;
    }
}

std::int32_t value_int(const Value& v) {
    switch (v.kind) {
    case Kind::integer: return v.integer;
    case Kind::floating: return torv::ee::to_int(v.float_bits);
    case Kind::text: return text_int(v.as_string());
    default: return 0;
    }
}

std::uint32_t value_float(const Value& v) {
    switch (v.kind) {
    case Kind::floating: return v.float_bits;
    case Kind::integer: return torv::ee::from_int(v.integer);
    case Kind::text: return text_float(v.as_string());
    default: return 0;
    }
}

std::string Value::to_string() const {
    switch (kind) {
    case Kind::nil: return "nil";
    case Kind::integer: return std::to_string(integer);
    case Kind::floating: {
        char buffer[96];
        // Keeps the decimal point a "." whatever locale the program has set.
        const detail::CLocaleScope c_numbers;
        std::snprintf(buffer, sizeof buffer, "%f", torv::ee::to_double(float_bits));
        return buffer;
    }
    default: return heap ? heap->describe() : "nil";
    }
}

// The result refers into the shared text, so the value must outlive its use; other kinds give a
// constant empty string.
const std::string& Value::as_string() const {
    if (const Text* t = heap_as<Text>(*this); t && kind == Kind::text) return t->text;
    return kEmpty;
}

std::vector<Value>* Value::items() const {
    if (Array* a = heap_as<Array>(*this); a && kind == Kind::array) return &a->items;
    return nullptr;
}

// Two integers compare exactly, but a mixed pair compares as 32-bit floats, so 16777217 equals
// 16777216.0. Text compares by content and the remaining kinds by identity: two arrays with the
// same items are not equal. Text never equals a number.
bool equal(const Value& a, const Value& b) {
    const bool a_number = a.kind == Kind::integer || a.kind == Kind::floating;
    const bool b_number = b.kind == Kind::integer || b.kind == Kind::floating;
    if (a_number && b_number) {
        if (a.kind == Kind::integer && b.kind == Kind::integer) return a.integer == b.integer;
        const auto as_float = [](const Value& v) {
            return v.kind == Kind::integer ? static_cast<float>(v.integer) : std::bit_cast<float>(v.float_bits);
        };
        return as_float(a) == as_float(b);
    }
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::nil) return true;
    if (a.kind == Kind::text) return a.as_string() == b.as_string();
    return a.heap == b.heap;
}

std::shared_ptr<Reference> Heap::member(Vm&, const Value&, const std::string&) { return nullptr; }

std::shared_ptr<Reference> Heap::element(Vm& vm, const Value& self, const std::string& name) {
    return member(vm, self, name);
}

std::shared_ptr<Reference> Heap::dotted(Vm& vm, const Value& self, const std::string& name) {
    return member(vm, self, name);
}

Value Heap::call(Vm&, std::span<const Value>) { throw ScriptError("not a function: " + describe()); }

Array::~Array() {
    for (auto& v : items) detail::release_later(v);
    items.clear();
    detail::drain();
}

std::string Array::describe() const {
    // The list holds the arrays now being described on this thread, so an array that holds 1 and
    // itself prints as "[1, [...]]".
    if (t_describing.size() >= kMaxDescribeDepth || std::find(t_describing.begin(), t_describing.end(), this) != t_describing.end())
        return "[...]";
    t_describing.push_back(this);
    // Takes the array off the list on every way out, exceptions included; a leftover entry would
    // make later descriptions print "[...]".
    struct Leave {
        ~Leave() { t_describing.pop_back(); }
    } leave;
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (out.size() > kMaxDescribeLength) {
            out += ", ...";
            break;
        }
        if (i) out += ", ";
        out += items[i].to_string();
    }
    out += ']';
    return out;
}

void Array::clear() {
    for (auto& v : items) detail::release_later(v);
    items.clear();
    detail::drain();
}

Variable::~Variable() {
    detail::release_later(value);
    detail::drain();
}

void Variable::clear() {
    detail::release_later(value);
    // Resets the kind as well, so the variable reads as nil and not as a kind without its object.
    value = Value{};
    detail::drain();
}

Instance::~Instance() {
    detail::release_later(std::move(module));
    release_map(fields);
    detail::drain();
}

std::shared_ptr<Reference> Instance::member(Vm&, const Value& self, const std::string& name) {
    if (auto it = fields.find(name); it != fields.end()) return it->second;
    if (!module) return nullptr;
    std::shared_ptr<Variable> variable;
    if (!module->find_entry(name, variable) || !variable) return nullptr;
    // A method is copied before self is bound, so the function shared by the class stays unbound,
    // and a store through the result changes only a temporary variable. Other members return the
    // class's own variable, where a store is seen by all its instances.
    if (const Function* f = heap_as<Function>(variable->value); f && f->is_method) {
        auto bound = std::make_shared<Function>(*f);
        bound->self = self;
        return std::make_shared<Variable>(Value::holding(Kind::function, std::move(bound)));
    }
    return variable;
}

std::string Instance::describe() const { return "<" + (module ? module->path() : std::string("?")) + " object>"; }

void Instance::clear() {
    release_map(fields);
    detail::drain();
}

// Builds the Heap base anew, so the live count goes up for the copy and balances the decrement in
// ~Heap.
Function::Function(const Function& other)
    : Heap(kType), name(other.name), code(other.code), module(other.module), is_method(other.is_method),
      native(other.native), self(other.self) {}

Function::~Function() {
    detail::release_later(std::move(module));
    detail::release_later(self);
    detail::drain();
}

Value Function::call(Vm& vm, std::span<const Value> args) {
    if (native) return native(vm, self, args);
    return vm.invoke(*this, self, args);
}

// Drops only the owners that can close a cycle, such as a module whose member is this function;
// name and code stay.
void Function::clear() {
    detail::release_later(std::move(module));
    detail::release_later(self);
    self = Value{};
    detail::drain();
}

namespace {

// Stubs named longer than this end a chain of member reads in nil.
constexpr std::size_t kMaxStubName = 160;

// Each key gets one variable, kept in the stub, so repeated reads return the same one and a stored
// value persists. `name` is the full path: member b of stub a is "a.b", and calling that gives
// "a.b()".
std::shared_ptr<Variable> stub_member(Vm& vm, Stub& stub, const std::string& key, const std::string& name) {
    if (auto it = stub.members.find(key); it != stub.members.end() && it->second) return it->second;
    Value v;
    // Past the length limit the value stays nil, which stops endless chains of reads from growing.
    if (stub.name.size() <= kMaxStubName) v = vm.make_stub(name);
    auto variable = std::make_shared<Variable>(std::move(v));
    stub.members[key] = variable;
    return variable;
}

} // namespace

Stub::~Stub() {
    release_map(members);
    detail::drain();
}

std::shared_ptr<Reference> Stub::member(Vm& vm, const Value&, const std::string& member_name) {
    return stub_member(vm, *this, member_name, name + "." + member_name);
}

Value Stub::call(Vm& vm, std::span<const Value>) {
    // Counts every call, while the result is made once and then reused.
    ++vm.stub_counts[name + "()"];
    return stub_member(vm, *this, "()", name + "()")->value;
}

void Stub::clear() {
    release_map(members);
    detail::drain();
}

Pointer::~Pointer() {
    detail::release_later(std::move(target));
    detail::drain();
}

Element::~Element() {
    detail::release_later(std::move(array));
    detail::drain();
}

// The bounds are checked at each read, because the array may have shrunk since the element was
// made.
Value Element::get(Vm&) {
    const std::size_t size = array ? array->items.size() : 0;
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw ScriptError("index " + std::to_string(index) + " outside an array of " + std::to_string(size));
    return array->items[static_cast<std::size_t>(index)];
}

void Element::set(Vm&, const Value& v) {
    if (index < 0 || !array) throw ScriptError("index " + std::to_string(index) + " outside an array");
    if (index >= kMaxArrayLength)
        throw ScriptError("index " + std::to_string(index) + " makes an array longer than " + std::to_string(kMaxArrayLength));
    auto& items = array->items;
    // Writing past the end grows the array: index 5 in an array of 2 makes it 6 long, with 2 to 4
    // nil. The check above keeps the new length within kMaxArrayLength.
    if (static_cast<std::size_t>(index) >= items.size()) items.resize(static_cast<std::size_t>(index) + 1);
    items[static_cast<std::size_t>(index)] = v;
}

} // namespace kelv::script
