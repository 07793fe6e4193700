/*
 * Maps script values to the small numbers that records store; everything but integers and nil is
 * looked up by its text form.
 */
#include "game/menu_race/record_numbers.h"

namespace kelv::menu {

using script::Kind;

std::uint32_t result_number(const script::Value& value) {
    // The mask wraps rather than rejects: 16 becomes 0 and -1 becomes 15.
    if (value.kind == Kind::integer) return static_cast<std::uint32_t>(value.integer) & 15u;
    if (value.kind == Kind::nil) return kNoResult;
    return static_cast<std::uint32_t>(name_index(kResults, value.to_string()).value_or(kNoResult));
}

std::int32_t name_number(const script::Value& value) {
    if (value.kind == Kind::integer) return value.integer;
    if (value.kind == Kind::nil) return static_cast<std::int32_t>(kNoNote);
    return static_cast<std::int32_t>(name_index(kNotes, value.to_string()).value_or(kNoNote));
}

} // namespace kelv::menu
