#pragma once

// The command line of kelv, read once: the run mode, the shell's options and the disc
// argument all read this struct. Unknown options and options without their value are
// ignored, as is a value that does not parse.

#include <optional>
#include <string>
#include <vector>

namespace kelv::settings {

struct CommandLine {
    // The arguments parsed.
    std::vector<std::string> args;
    // The last argument that is neither an option nor an option's value.
    std::string disc;
    bool version = false; // --version
    bool help = false;    // --help, -h
    bool fast = false;    // --fast
    bool no_gpu = false;  // --no-gpu
    // --visible (false) or --headless (true), the last one given.
    std::optional<bool> headless;
    std::optional<std::string> shot, stats, sweep, record, pace;
    std::string sweep_out, browse, screen;
    int shot_frame = 30;
    int record_frames = 0;
    // The text of each --keys, in order.
    std::vector<std::string> keys;

    // args: the arguments after the program path.
    static CommandLine parse(const std::vector<std::string>& args);
};

// Whether a command-line option takes the argument after it as its value.
bool takes_value(std::string_view option);

} // namespace kelv::settings
