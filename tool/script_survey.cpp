/*
 * Gathers operator counts and float-formatted text constants from compiled scripts into a
 * ScriptSurvey that the caller owns. survey_code adds to what the maps already hold, so calling it
 * once for each script with the same survey gives totals over all of them. has_float_conversion
 * decides which constants are recorded.
 */
#include "tool/script_survey.h"

#include <string>
#include <vector>

namespace kelvtool {

bool has_float_conversion(std::string_view text) {
    if (text.size() < 2) return false;
    std::size_t i = 0;
    while (i + 1 < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        // Steps over flags, width and precision together, in whatever order they come: in "%-5.2f"
        // j moves from the minus to the f.
        std::size_t j = i + 1;
        while (j < text.size() && std::string_view("-+ #0123456789.").find(text[j]) != std::string_view::npos) ++j;
        if (j < text.size() && std::string_view("feEgG").find(text[j]) != std::string_view::npos) return true;
        // Both characters of "%%" are passed at once. Otherwise the second one in "100%% full"
        // would be taken, with the blank as a flag, for the conversion "% f".
        i = j < text.size() && text[j] == '%' ? j + 1 : i + 1;
    }
    return false;
}

std::string escaped_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void survey_code(const kelv::script::Code& code, const std::string& path, ScriptSurvey& survey) {
    using kelv::script::Op;
    // Bodies are walked from a list of their own so that nesting never grows the host stack.
    std::vector<const kelv::script::Code*> pending{&code};
    // One key buffer: a known key is counted without an allocation.
    std::string key;
    // The body added last is walked first, which does not matter because counts and sets come out
    // the same in any order. The raw pointers stay valid as the code tree is only read here.
    while (!pending.empty()) {
        const kelv::script::Code* at = pending.back();
        pending.pop_back();
        for (const kelv::script::Instruction& instruction : at->instructions) {
            switch (instruction.op) {
            case Op::BINARY_ASSIGN_OPERATOR:
            case Op::BINARY_OPERATOR:
            case Op::UNARY_ASSIGN_OPERATOR:
            case Op::UNARY_OPERATOR:
            {
                key.assign(kelv::script::op_name(instruction.op));
                key += ' ';
                key += instruction.name;
                const auto found = survey.operators.find(key);
                if (found != survey.operators.end())
                    ++found->second;
                else
                    survey.operators.emplace(key, 1);
                break;
            }
            case Op::STRING_CONST:
                // The paths form a set, so a constant repeated within one script lists that script
                // once.
                if (has_float_conversion(instruction.name)) survey.float_texts[instruction.name].insert(path);
                break;
            default:
                break;
            }
            // Tested for every instruction, whatever its operation, so bodies are also found on
            // those the switch passes over.
            if (instruction.code) pending.push_back(instruction.code.get());
        }
    }
}

} // namespace kelvtool
