#pragma once

// The adc survey's count of one script: instructions and function bodies, depth first, and
// the instructions by name.

#include "game/script/adch.h"

#include <cstddef>
#include <map>
#include <string>

namespace kelvtool {

struct ScriptTally {
    std::size_t instructions = 0;
    std::size_t functions = 0;
    std::map<std::string, std::size_t> ops;

    void visit(const kelv::script::Code& code) {
        instructions += code.instructions.size();
        for (const kelv::script::Instruction& instruction : code.instructions) {
            ++ops[kelv::script::op_name(instruction.op)];
            if (instruction.code) {
                ++functions;
                visit(*instruction.code);
            }
        }
    }
};

} // namespace kelvtool
