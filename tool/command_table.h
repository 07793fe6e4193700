#pragma once

// The tool's command table and its usage texts. Every command has one form a line, each
// read after "kelvtool <command> "; "<word>" is an argument that must be given, "[word]" one
// that may be, "..." repeats the word before it. A form that begins with a plain word after
// "<disc>" is a request of the command (`save <disc> show <card folder>`). Rows without a
// handler belong to a sub-program with a command line of its own (car, road, drive, gpb).
//
// Usage and errors go to standard error; the help asked for with --help to standard output.

#include "tool/commands.h"

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvtool {

using Handler = int (*)(kelv::Disc&, const Args&);

struct Command {
    const char* name;
    std::span<const char* const> forms;
    std::size_t min_args; // after the disc path
    Handler handler;
    const char* about;
};

std::span<const Command> commands();
// Null for a name that is not a command.
const Command* find_command(std::string_view name);

// The forms of the command that fit the arguments' first word (all forms when none is a
// request of that word).
std::vector<std::string_view> forms_for(const Command& command, const Args& args);
// The arguments name a request the command has (or none where it takes none) and give every
// word its form needs; words past the form are left to the command.
bool fits(std::string_view command, const Args& args);
// What is wrong with the arguments for the command: "missing <outdir>", "unknown request
// 'x'", "unexpected 'y'"; empty when they fit.
std::string argument_problem(const Command& command, const Args& args);

// Standard output flushed, then "kelvtool <command>: <problem>" (when there is one) and the
// fitting forms; returns 2.
// `args` are the words after the disc path (after the command for forms without a disc).
int usage_error(std::string_view command, const Args& args);
// The same with a problem of the caller's own.
int usage_error(std::string_view command, const Args& args, const std::string& problem);
// The first line, the command names and where to find more; returns 2.
int short_usage(std::FILE* out);
// Every command with all its forms; returns 0.
int full_help(std::FILE* out);
// One command's forms after "usage: ".
void print_forms(std::FILE* out, const Command& command, const std::vector<std::string_view>& forms);

// Lowers the log to warnings, opens the disc and runs the handler on it. A WordError ends in
// the command's usage (2); a disc that does not open, a missing menu project (said in a
// player's words) and any other standard exception end in fail (1).
int run_on_disc(std::string_view command, const char* disc_path, Handler handler, const Args& args);

} // namespace kelvtool
