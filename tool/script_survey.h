#pragma once

// The operator survey of compiled menu scripts: the operator instructions counted by
// operation and operand, and the text constants that hold a printf-style float conversion,
// with the script files holding them. Walks nested function and method bodies; the depth is
// the parser's (at most 32 levels). Plain data, no state beyond the caller's maps.

#include "game/script/adch.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kelvtool {

struct ScriptSurvey {
    // "<operation> <operand>" to the number of such instructions.
    std::map<std::string, std::size_t> operators;
    // A text constant to the script paths holding it.
    std::map<std::string, std::set<std::string>> float_texts;
};

// A "%" followed by any of "-+ #0123456789." and then f, e, E, g or G; "%%" is no
// conversion and the scan goes on after it.
bool has_float_conversion(std::string_view text);

// The text with every line feed written as a backslash and "n".
std::string escaped_line_feeds(std::string_view text);

// Adds the code's instructions, and those of every body it carries, to the survey.
void survey_code(const kelv::script::Code& code, const std::string& path, ScriptSurvey& survey);

} // namespace kelvtool
