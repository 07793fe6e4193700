#pragma once

// Runs the built kelvtool (its path is the KELVTOOL definition of the test programs) and keeps
// its status and both outputs; or runs a command in this process with both outputs captured.

#include "tests/support/temp_dir.h"
#include "tool/number_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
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

// A call in this process: its status (-1 when it threw), both outputs and a thrown error's text.
struct CallRun {
    int status = -1;
    std::string out, err, thrown;
};

template <class Call> CallRun capture_call(Call call) {
    CallRun o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        o.status = call();
    } catch (const std::exception& e) {
        o.thrown = e.what();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Standard error without the log's lines: warnings, notes and what the disc and program
// tables say as they open.
inline std::string messages(const std::string& err) {
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("WARNING: ", 0) != 0 && line.rfind("INFO", 0) != 0 && line.find("Program tables") == std::string::npos &&
            line.find("volumes") == std::string::npos && line.find("VX4.VOL") == std::string::npos &&
            line.find("Opened ") == std::string::npos)
            kept += line + "\n";
    return kept;
}

// The WordError text a call throws (a word in the wrong form); empty when it throws none.
template <class Call> std::string word_refusal(Call call) {
    try {
        call();
    } catch (const kelvtool::WordError& e) {
        return e.what();
    }
    return {};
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
