#pragma once

// Script arguments and values as the menu natives read them. A missing argument or one of
// another kind takes the caller's default; numbers are integer or float values, integers
// widened to float where a float is needed and floats truncated toward zero (saturated,
// NaN-free) where an integer is needed. Truth values go back to scripts as 0 and 1.
//
// Threads: plain functions; any thread.

#include "game/script/value.h"
#include "game/session/float_int.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::script {
class Vm;
}

namespace kelv::menu::args {

// A number value as a host float; nothing for other kinds.
std::optional<float> number_of(const script::Value& value);
// A number value as an integer (console floats truncated); nothing for other kinds.
std::optional<std::int32_t> integer_of(const script::Value& value);
// The same truncated to 64 bits, saturated.
std::int64_t to_int64(float value);
std::optional<std::int64_t> integer64_of(const script::Value& value);

float number(std::span<const script::Value> args, std::size_t index, float fallback = 0);
std::int32_t integer(std::span<const script::Value> args, std::size_t index, std::int32_t fallback = 0);
std::string text(std::span<const script::Value> args, std::size_t index, const std::string& fallback = {});
// Any present argument by its truth; a missing one gives the fallback.
bool truth(std::span<const script::Value> args, std::size_t index, bool fallback = false);

script::Value of_float(float value);
script::Value of_bool(bool value);

} // namespace kelv::menu::args

namespace kelv::menu {

// Calls the value's member "format" with the arguments; script errors pass on.
script::Value format_with(script::Vm& vm, const script::Value& format, std::vector<script::Value> args);

} // namespace kelv::menu
