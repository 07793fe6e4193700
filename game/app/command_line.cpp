/*
 * Turns the arguments into a CommandLine in two passes: one looks for version and help anywhere,
 * the other walks from left to right and fills the rest. takes_value() decides which options
 * swallow the argument after them, which also keeps those values from being taken for the disc. A
 * repeated option overwrites its earlier value, except --keys, which collects them.
 */
#include "game/app/command_line.h"

#include <cstdlib>
#include <string_view>

namespace kelv::settings {

// An option that takes a value must be listed here even if parse() does not use it: in "--env X
// game.iso", X is skipped and the disc is game.iso.
bool takes_value(std::string_view option) {
    static constexpr std::string_view kWithValue[] = {"--browse", "--screen", "--shot", "--shot-frame",
                                                      "--keys", "--record", "--record-frames", "--stats",
                                                      "--sweep", "--sweep-out", "--pace", "--env"};
    for (std::string_view o : kWithValue)
        if (o == option) return true;
    return false;
}

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    cl.args = args;
    // Asked for wherever they stand, also where an option would take them as its value.
    for (const std::string& a : args) {
        if (a == "--version") cl.version = true;
        if (a == "--help" || a == "-h") cl.help = true;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--fast") {
            cl.fast = true;
        } else if (a == "--no-gpu") {
            cl.no_gpu = true;
        } else if (a == "--visible") {
            cl.headless = false;
        } else if (a == "--headless") {
            cl.headless = true;
        } else if (takes_value(a)) {
            // An option at the very end takes no value.
            if (i + 1 >= args.size()) continue;
            // The next argument is the value whatever it looks like: "--shot --fast" stores
            // "--fast" as the shot and leaves `fast` false.
            const std::string& v = args[++i];
            if (a == "--shot")
                cl.shot = v;
            else if (a == "--stats")
                cl.stats = v;
            else if (a == "--sweep")
                cl.sweep = v;
            else if (a == "--record")
                cl.record = v;
            else if (a == "--pace")
                cl.pace = v;
            else if (a == "--record-frames")
                cl.record_frames = std::atoi(v.c_str());
            else if (a == "--shot-frame")
                cl.shot_frame = std::atoi(v.c_str());
            else if (a == "--browse")
                cl.browse = v;
            else if (a == "--screen")
                cl.screen = v;
            else if (a == "--sweep-out")
                cl.sweep_out = v;
            else if (a == "--keys")
                cl.keys.push_back(v);
            // --env is taken by args.txt.
        } else if (!a.empty() && a[0] != '-') {
            // A later plain argument replaces an earlier one, so "a.iso b.iso" gives b.iso. An
            // empty argument is passed over.
            cl.disc = a;
        }
    }
    return cl;
}

} // namespace kelv::settings
