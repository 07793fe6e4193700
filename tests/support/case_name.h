#pragma once

// Names for the cases of parameterised suites, so a failure reads as its case: the case's own
// words joined by '_', operators spelt out ("tie rounds to even" gives "tie_rounds_to_even",
// "-0 + -0" gives "minus_0_plus_minus_0"). Names must stay unique within a suite; GoogleTest
// refuses repeats.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace kelv::test {

inline std::string case_name(std::string_view text) {
    // Operators are words, so "0 + 0" and "0 * 0" stay apart.
    auto word = [](char c) -> const char* {
        switch (c) {
        case '+': return "plus";
        case '-': return "minus";
        case '*': return "times";
        case '/': return "over";
        case '=': return "is";
        case '<': return "below";
        case '>': return "above";
        case '^': return "pow";
        default: return nullptr;
        }
    };
    std::string out;
    auto add = [&out](std::string_view piece) {
        if (!out.empty() && out.back() != '_') out += '_';
        out += piece;
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        } else if (const char* w = word(c)) {
            add(w);
            out += '_';
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? std::string("unnamed") : out;
}

// A name generator for suites whose case struct holds its description in `note`.
struct NoteName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return case_name(info.param.note);
    }
};

} // namespace kelv::test
