#pragma once

// Runs the built kelvtool (its path is the KELVTOOL definition of the test programs) and keeps
// its status and both outputs.

#include "tests/support/temp_dir.h"

#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline ToolRun run_tool(const std::vector<std::string>& args) {
    TempDir dir;
    std::string line = KELVTOOL;
    for (const std::string& arg : args) line += " " + shell_quote(arg);
    line += " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    ToolRun run;
    run.status = run_command(line);
    run.out = read_file(dir / "out");
    run.err = read_file(dir / "err");
    return run;
}

// Standard error without the disc code's warnings.
inline std::string errors(const std::string& err) {
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("WARNING: ", 0) != 0) kept += line + "\n";
    return kept;
}

} // namespace kelv::test
