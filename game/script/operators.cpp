// The operators of the machine and its notes on mixed kinds and doubtful tests.

#include "game/script/vm.h"

#include "engine/base/ee_float.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace kelv::script {

namespace {

const char* note_kind(Kind kind) {
    switch (kind) {
    case Kind::nil: return "nil";
    case Kind::integer: return "int";
    case Kind::floating: return "float";
    case Kind::text: return "text";
    case Kind::array: return "array";
    case Kind::module: return "module";
    case Kind::function: return "function";
    default: return "object";
    }
}

bool is_stub(const Value& v) { return v.kind == Kind::object && heap_as<Stub>(v); }

bool whole_float(std::uint32_t bits) {
    const double d = torv::ee::to_double(bits);
    return std::trunc(d) == d;
}

void note(const Code& code, std::size_t pc, const std::string& text) {
    const std::uint32_t line = pc < code.instructions.size() ? code.instructions[pc].line : 0;
    add_note(code.name + ":" + std::to_string(line) + " " + text);
}

} // namespace

namespace {

// The console's float remainder: truncated, with the sign of x; a remainder below the
// smallest normal number is a zero of x's sign.
std::uint32_t ee_fmod(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint32_t kSign = torv::ee::kSignBit;
    const std::uint32_t ex = (x >> 23) & 0xFFu, ey = (y >> 23) & 0xFFu;
    const std::uint32_t mag_x = ex == 0 ? 0u : x & ~kSign;
    if (ey != 0 && (y & ~kSign) > mag_x) return x;
    if (ey == 0) return x & kSign;
    const std::uint32_t fx = x & 0x7FFFFFu, fy = y & 0x7FFFFFu;
    const std::uint32_t my = fy | 0x800000u;
    std::uint32_t r = fx >= fy ? (fx | 0x800000u) - my : fx | 0x800000u;
    for (std::uint32_t i = ex - ey; i > 0; --i) {
        r <<= 1;
        if (r >= my) r -= my;
    }
    if (r == 0) return x & kSign;
    int e = static_cast<int>(ey);
    while (r < 0x800000u) {
        r <<= 1;
        --e;
    }
    if (e <= 0) return x & kSign;
    return (x & kSign) | static_cast<std::uint32_t>(e) << 23 | (r & 0x7FFFFFu);
}

[[noreturn]] void operator_error(const std::string& op, const Value& l, const Value& r) {
    throw ScriptError("no operator " + op + " for " + l.to_string() + " and " + r.to_string());
}

Value truth(bool b) { return Value::of_int(b ? 1 : 0); }

// The comparison operators over a three-way result; nullopt for any other operator.
std::optional<Value> compared(Operator oper, int c) {
    switch (oper) {
    case Operator::eq: return truth(c == 0);
    case Operator::ne: return truth(c != 0);
    case Operator::lt: return truth(c < 0);
    case Operator::gt: return truth(c > 0);
    case Operator::le: return truth(c <= 0);
    case Operator::ge: return truth(c >= 0);
    default: return std::nullopt;
    }
}

bool is_comparison(Operator oper) {
    return oper == Operator::eq || oper == Operator::ne || oper == Operator::lt || oper == Operator::gt ||
           oper == Operator::le || oper == Operator::ge;
}

std::uint32_t host_pow(std::uint32_t a, std::uint32_t b) {
    return std::bit_cast<std::uint32_t>(std::pow(std::bit_cast<float>(a), std::bit_cast<float>(b)));
}

Value int_binary(Operator oper, const std::string& op, const Value& l, const Value& r, std::int32_t b) {
    const std::int32_t a = l.integer;
    const auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    switch (oper) {
    case Operator::add: return Value::of_int(static_cast<std::int32_t>(ua + ub));
    case Operator::sub: return Value::of_int(static_cast<std::int32_t>(ua - ub));
    case Operator::mul: return Value::of_int(static_cast<std::int32_t>(ua * ub));
    case Operator::div:
    case Operator::mod:
        if (b == 0) throw ScriptError("division by zero");
        if (a == INT32_MIN && b == -1) return Value::of_int(oper == Operator::div ? INT32_MIN : 0);
        return Value::of_int(oper == Operator::div ? a / b : a % b);
    case Operator::pow: return Value::of_int(torv::ee::to_int(host_pow(value_float(l), torv::ee::from_int(b))));
    case Operator::bit_and: return Value::of_int(a & b);
    case Operator::bit_or: return Value::of_int(a | b);
    case Operator::bit_xor: return Value::of_int(a ^ b);
    case Operator::shl: return Value::of_int(static_cast<std::int32_t>(ua << (ub & 31)));
    case Operator::shr: return Value::of_int(a >> (ub & 31));
    default:
        if (auto c = compared(oper, a < b ? -1 : a > b ? 1 : 0)) return *c;
        operator_error(op, l, r);
    }
}

Value float_binary(Operator oper, const std::string& op, const Value& l, const Value& r) {
    const std::uint32_t a = l.float_bits, b = value_float(r);
    switch (oper) {
    case Operator::add: return Value::of_float(torv::ee::add(a, b));
    case Operator::sub: return Value::of_float(torv::ee::sub(a, b));
    case Operator::mul: return Value::of_float(torv::ee::mul(a, b));
    case Operator::div: return Value::of_float(torv::ee::div(a, b));
    case Operator::mod: return Value::of_float(ee_fmod(a, b));
    case Operator::pow: return Value::of_float(host_pow(a, b));
    default:
        if (auto c = compared(oper, torv::ee::compare(a, b))) return *c;
        operator_error(op, l, r);
    }
}

Value text_binary(Operator oper, const std::string& op, const Value& l, const Value& r) {
    const std::string& a = l.as_string();
    std::string converted;
    if (r.kind != Kind::text) converted = r.to_string();
    const std::string& b = r.kind == Kind::text ? r.as_string() : converted;
    switch (oper) {
    case Operator::add: {
        if (a.size() + b.size() > kMaxTextLength)
            throw ScriptError("a text longer than " + std::to_string(kMaxTextLength) + " bytes");
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a).append(b);
        return Value::string(std::move(out));
    }
    case Operator::sub: {
        const std::size_t at = a.find(b);
        if (at == std::string::npos || b.empty()) return l;
        std::string out = a;
        out.erase(at, b.size());
        return Value::string(std::move(out));
    }
    default: {
        const int c = a.compare(b);
        if (auto result = compared(oper, c < 0 ? -1 : c > 0 ? 1 : 0)) return *result;
        operator_error(op, l, r);
    }
    }
}

Value index_value(Vm& vm, const Value& l, const Value& r) {
    if (l.kind == Kind::array && r.kind == Kind::integer)
        return reference_value(std::make_shared<Element>(std::static_pointer_cast<Array>(l.heap), r.integer));
    if (l.kind == Kind::text && r.kind == Kind::integer) {
        const std::string& text = l.as_string();
        if (r.integer < 0 || static_cast<std::size_t>(r.integer) >= text.size()) throw ScriptError("index outside a string");
        return Value::string(std::string(1, text[static_cast<std::size_t>(r.integer)]));
    }
    if (l.heap && r.kind == Kind::text) {
        const auto found = l.kind == Kind::module ? l.heap->element(vm, l, r.as_string()) : vm.member(l, r.as_string());
        if (found) return reference_value(found);
    }
    if (is_stub(l))
        if (auto found = l.heap->member(vm, l, "[]")) return reference_value(found);
    throw ScriptError("no [" + r.to_string() + "] in " + l.to_string());
}

} // namespace

Value Vm::binary(const std::string& op, const Value& l, const Value& r) { return binary(operator_of(op), op, l, r); }

Value Vm::binary(Operator oper, const std::string& op, const Value& l, const Value& r) {
    if (l.kind == Kind::integer && r.kind == Kind::integer && oper != Operator::index) return int_binary(oper, op, l, r, r.integer);
    if (oper == Operator::index) return index_value(*this, l, r);
    const bool l_stub = is_stub(l);
    if (l_stub || is_stub(r)) {
        if (oper == Operator::eq || oper == Operator::ne) return truth((l.heap == r.heap) == (oper == Operator::eq));
        if (is_comparison(oper)) return Value::of_int(0);
        return l_stub ? l : r;
    }
    if (l.kind == Kind::nil || r.kind == Kind::nil) {
        if (oper == Operator::eq || oper == Operator::ne) return truth((l.kind == r.kind) == (oper == Operator::eq));
        throw ScriptError("no " + l.to_string() + " " + op + " " + r.to_string());
    }
    switch (l.kind) {
    case Kind::text: return text_binary(oper, op, l, r);
    case Kind::floating: return float_binary(oper, op, l, r);
    case Kind::integer: return int_binary(oper, op, l, r, value_int(r));
    default: break;
    }
    if (oper == Operator::eq || oper == Operator::ne) return truth(equal(l, r) == (oper == Operator::eq));
    if (oper == Operator::add && l.kind == Kind::array && r.kind == Kind::array) {
        const auto& a = *l.items();
        const auto& b = *r.items();
        if (a.size() + b.size() > static_cast<std::size_t>(kMaxArrayLength))
            throw ScriptError("an array longer than " + std::to_string(kMaxArrayLength) + " elements");
        std::vector<Value> items;
        items.reserve(a.size() + b.size());
        items.insert(items.end(), a.begin(), a.end());
        items.insert(items.end(), b.begin(), b.end());
        return Value::array(std::move(items));
    }
    operator_error(op, l, r);
}

Value Vm::unary(const std::string& op, const Value& v) { return unary(operator_of(op), op, v); }

Value Vm::unary(Operator oper, const std::string& op, const Value& v) {
    if (oper == Operator::logical_not) return truth(!v.truthy());
    if (is_stub(v)) return v;
    if (v.kind == Kind::integer) {
        const auto u = static_cast<std::uint32_t>(v.integer);
        if (oper == Operator::negate) return Value::of_int(static_cast<std::int32_t>(0u - u));
        if (oper == Operator::plus) return v;
        if (oper == Operator::complement) return Value::of_int(static_cast<std::int32_t>(~u));
    } else if (v.kind == Kind::floating) {
        if (oper == Operator::negate) return Value::of_float(v.float_bits ^ torv::ee::kSignBit);
        if (oper == Operator::plus) return v;
    }
    throw ScriptError("no operator " + op + " for " + v.to_string());
}

void Vm::note_mixed(const Frame& frame, std::size_t pc, const std::string& op, const Value& l, const Value& r) {
    if (!mixed_notes || is_stub(l) || is_stub(r) || op == "[]") return;
    bool noted = false;
    if (l.kind == Kind::integer) {
        noted = (r.kind == Kind::floating && !whole_float(r.float_bits)) || r.kind == Kind::text || r.kind == Kind::array ||
                r.kind == Kind::object || r.kind == Kind::module;
    } else if (l.kind == Kind::text) {
        noted = (r.kind == Kind::floating && op == "+") || (r.kind != Kind::nil && r.kind != Kind::text && op != "+");
    }
    if (noted) note(*frame.code, pc, std::string(note_kind(l.kind)) + " " + op + " " + note_kind(r.kind));
}

void Vm::note_test(const Frame& frame, std::size_t pc, const Value& v, const char* text) {
    if (!mixed_notes) return;
    if (text) {
        note(*frame.code, pc, text);
        return;
    }
    if (v.kind == Kind::nil || v.kind == Kind::integer || is_stub(v)) return;
    if (v.kind == Kind::floating && whole_float(v.float_bits)) return;
    note(*frame.code, pc, std::string("test of a ") + (v.kind == Kind::reference ? "object" : note_kind(v.kind)));
}

} // namespace kelv::script
