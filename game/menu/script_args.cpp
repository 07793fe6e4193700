/*
 * Reads script values as host numbers, texts and truth values, and wraps host results as values
 * again. The single-value readers give an empty optional for a kind they do not handle. The span
 * readers add the bounds check and turn both failures into the caller's fallback, so a native can
 * read its arguments by position without checking them first.
 */
#include "game/menu/script_args.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/script/vm.h"

namespace kelv::menu::args {

using script::Kind;
using script::Value;

std::optional<float> number_of(const Value& value) {
    if (value.kind == Kind::integer) return static_cast<float>(value.integer);
    if (value.kind == Kind::floating) return torv::ee::to_host(value.float_bits);
    return std::nullopt;
}

std::optional<std::int32_t> integer_of(const Value& value) {
    if (value.kind == Kind::integer) return value.integer;
    if (value.kind == Kind::floating) return torv::ee::to_int(torv::ee::F(value.float_bits));
    return std::nullopt;
}

std::int64_t to_int64(float value) { return torv::saturate_cast<std::int64_t>(value); }

std::optional<std::int64_t> integer64_of(const Value& value) {
    if (value.kind == Kind::integer) return value.integer;
    if (value.kind == Kind::floating) return to_int64(torv::ee::to_host(value.float_bits));
    return std::nullopt;
}

float number(std::span<const Value> args, std::size_t index, float fallback) {
    if (index >= args.size()) return fallback;
    return number_of(args[index]).value_or(fallback);
}

std::int32_t integer(std::span<const Value> args, std::size_t index, std::int32_t fallback) {
    if (index >= args.size()) return fallback;
    return integer_of(args[index]).value_or(fallback);
}

// Numbers are not turned into text here: an integer 5 at `index` gives the fallback, not "5".
std::string text(std::span<const Value> args, std::size_t index, const std::string& fallback) {
    if (index >= args.size() || args[index].kind != Kind::text) return fallback;
    return args[index].as_string();
}

// The kind is not checked: a present argument goes through truthy() even when it is nil, and only
// a short list gives the fallback.
bool truth(std::span<const Value> args, std::size_t index, bool fallback) {
    return index < args.size() ? args[index].truthy() : fallback;
}

Value of_float(float value) { return Value::of_float(torv::ee::from_host(value)); }
Value of_bool(bool value) { return Value::of_int(value ? 1 : 0); }

} // namespace kelv::menu::args

namespace kelv::menu {

// The member is looked up on the value itself.
script::Value format_with(script::Vm& vm, const script::Value& format, std::vector<script::Value> args) {
    return vm.call(vm.attribute(format, "format"), args);
}

} // namespace kelv::menu
