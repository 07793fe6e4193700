/*
 * Picks what the command line asks for and returns its exit status. Version and help come first,
 * then the three sub-programs get a chance to claim the arguments, and what remains is looked up
 * in the command table and run on a disc.
 */
#include "tool/command_table.h"
#include "tool/commands.h"

#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvtool %s\n", KELV_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return kelvtool::full_help(stdout);
    for (auto sub : {kelvtool::sim_main, kelvtool::sound_main, kelvtool::menudraw_main}) {
        // A negative status means the sub-program did not take the arguments; 0 or above is its
        // final exit status.
        const int status = sub(argc, argv);
        if (status >= 0) return status;
    }
    // Must stay ahead of the lookup, which reads argv[1].
    if (argc < 2) return kelvtool::short_usage(stderr);
    const kelvtool::Command* command = kelvtool::find_command(argv[1]);
    if (!command) {
        std::fprintf(stderr, "kelvtool: no command named '%s'\n", argv[1]);
        return kelvtool::short_usage(stderr);
    }
    if (argc >= 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) {
        kelvtool::print_forms(stdout, *command, kelvtool::forms_for(*command, {}));
        return 0;
    }
    // The sub-programs without a disc take their words right after the command.
    if (!std::string_view(command->forms.front()).starts_with("<disc>"))
        return kelvtool::usage_error(command->name, kelvtool::Args(argv + 2, argv + argc));
    if (argc < 3) return kelvtool::usage_error(command->name, {}, "missing <disc.iso|disc.chd>");
    // Skips the program, command and disc, so min_args counts the words after the disc.
    const kelvtool::Args args(argv + 3, argv + argc);
    if (!command->handler || args.size() < command->min_args) return kelvtool::usage_error(command->name, args);
    return kelvtool::run_on_disc(command->name, argv[2], command->handler, args);
}
