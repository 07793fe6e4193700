#pragma once

#include "game/app/command_line.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::settings {

// How a run goes: scripted runs step a fixed time, may run without a window and ignore
// real input.
struct RunMode {
    bool fixed_step = false;
    bool windowless = false;
    bool unattended = false;
    bool record = false;
    double pace = 0;

    using Getenv = std::function<std::optional<std::string>(const char*)>;
    static RunMode of(const CommandLine& command_line, const Getenv& getenv);
    // args: the arguments after the program path.
    static RunMode of(const std::vector<std::string>& args, const Getenv& getenv);
};

// A KELV_ run variable counts as set when it exists, is not empty and is not exactly "0".
bool env_set(const std::optional<std::string>& value);

// The usage block printed for --help (without the version line before it).
extern const char* const kUsage;

} // namespace kelv::settings
