/*
 * With an argument, prints the disassembly of that one script; without, walks the volume's .adc
 * entries and prints how many scripts, instructions and functions it read, then a count for each
 * op name. A failing script stops only the first mode: the walk prints the error and goes on to
 * the next entry.
 */
#include "game/disc/disc.h"
#include "game/script/adch.h"
#include "game/script/module.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/script_tally.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace kelvtool {

int cmd_adc(kelv::Disc& disc, const Args& args) {
    if (!args.empty()) {
        const kelv::script::Script script = kelv::script::Script::parse(read_disc_file(disc, args[0]));
        std::fputs(kelv::script::disassemble(*script.code, 0).c_str(), stdout);
        return 0;
    }
    ScriptTally tally;
    std::size_t read = 0;
    std::map<int, std::size_t> other_versions;
    for (const torv::Volume::Entry& entry : disc.volume->entries()) {
        if (!entry.path.ends_with(".adc")) continue;
        const std::vector<std::uint8_t> bytes = disc.volume->read(entry);
        const int version = kelv::script::Script::version_of(bytes);
        // Checked before parsing, so a script of another version is counted under its number and
        // not reported as an error.
        if (version != 5) {
            ++other_versions[version];
            continue;
        }
        // Tallied apart and merged only after both parse and visit succeed, so a script that
        // throws halfway adds nothing to the totals.
        ScriptTally one;
        try {
            const kelv::script::Script script = kelv::script::Script::parse(bytes);
            one.visit(*script.code);
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", entry.path.c_str(), error.what());
            continue;
        }
        ++read;
        tally.instructions += one.instructions;
        tally.functions += one.functions;
        for (const auto& [name, count] : one.ops) tally.ops[name] += count;
    }
    std::printf("%zu scripts read: %zu instructions, %zu functions\n", read, tally.instructions, tally.functions);
    for (const auto& [version, count] : other_versions) std::printf("  %zu of version %d (not read)\n", count, version);
    for (const auto& [name, count] : tally.ops) std::printf("  %-24s %zu\n", name.c_str(), count);
    return 0;
}

} // namespace kelvtool
