// The operators of the machine and its notes on mixed kinds and doubtful tests.

#include "game/script/vm.h"

#include "engine/base/ee_float.h"

#include <cmath>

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

// Whether the float has no fraction: true for 2.0, false for 2.5.
bool whole_float(std::uint32_t bits) {
    const double d = torv::ee::to_double(bits);
    return std::trunc(d) == d;
}

void note(const Code& code, std::size_t pc, const std::string& text) {
    const std::uint32_t line = pc < code.instructions.size() ? code.instructions[pc].line : 0;
    add_note(code.name + ":" + std::to_string(line) + " " + text);
}

} // namespace

Value Vm::binary(const std::string& op, const Value& l, const Value& r) { return binary(operator_of(op), op, l, r); }

Value Vm::binary(Operator, const std::string& op, const Value& l, const Value& r) {
    throw ScriptError("no operator " + op + " for " + l.to_string() + " and " + r.to_string());
}

Value Vm::unary(const std::string& op, const Value& v) { return unary(operator_of(op), op, v); }

Value Vm::unary(Operator, const std::string& op, const Value& v) {
    throw ScriptError("no operator " + op + " for " + v.to_string());
}

// Notes operators on doubtful pairs of kinds. With an integer on the left, a whole float is quiet:
// 1 + 2.0 gives no note, 1 + 2.5 does. With text on the left, "+" is noted only for a float, while
// other operators are noted for every kind but nil and text. Stubs and indexing are left out, and
// so are pairs with another kind on the left.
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

// A given `text` is noted whatever the value is. Otherwise nil, integers, stubs and whole floats
// count as ordinary tests and stay quiet.
void Vm::note_test(const Frame& frame, std::size_t pc, const Value& v, const char* text) {
    if (!mixed_notes) return;
    if (text) {
        note(*frame.code, pc, text);
        return;
    }
    if (v.kind == Kind::nil || v.kind == Kind::integer || is_stub(v)) return;
    if (v.kind == Kind::floating && whole_float(v.float_bits)) return;
    // note_kind() would call a reference "object" as well; the word is chosen here explicitly.
    note(*frame.code, pc, std::string("test of a ") + (v.kind == Kind::reference ? "object" : note_kind(v.kind)));
}

} // namespace kelv::script
