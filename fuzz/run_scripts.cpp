// The run command's scripts: byte 0 gives the number of compiled scripts (1 to 3), byte 1
// the run: with bit 7 every script of the disc as "run" alone runs them, else one script by
// name as "run <name>" does (the name chosen by the byte, with or without ".adc" and leading
// slashes). Then each script is a little-endian u16 length (not for the last, which takes the
// rest of the input) and its bytes, served on a small disc made once as "a.adc", "menu/b.adc"
// and "menu/c/d.adc"; their modules load others through the disc by the names they ask for.
// The report goes to /dev/null. A run ends with 0 or stops with a script's, a reader's or a
// limit's error (a runtime error that says why); any other exception is a finding. Each
// script may take the command's whole step limit, some seconds under the sanitizers: fuzz
// with a longer timeout (-timeout=60).

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/served_disc.h"
#include "tool/commands.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// Scripts may make reference cycles (an array holding itself) that the machine leaves to
// its owner; the leak check would report each of them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kelv::fuzz::ServedDisc& d = *kelv::fuzz::quiet_tool_disc("run_scripts", {{"text/base.txt", "none"}});
    kelv::fuzz::FieldInput in{data, size};
    const std::size_t count = in.u8() % 3 + 1;
    const std::uint8_t pick = in.u8();
    static const char* const kPaths[] = {"a", "menu/b", "menu/c/d"};
    std::vector<kelv::test::GameFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = i + 1 < count ? in.un(2) : size;
        const std::vector<std::uint8_t> bytes = in.bytes(length);
        files.push_back({std::string(kPaths[i]) + ".adc", std::string(bytes.begin(), bytes.end())});
    }
    d.served->serve(files);
    static const char* const kNames[] = {"a", "a.adc", "/menu/b", "//menu/c/d.adc", "menu/none", "/", ""};
    const kelvtool::Args args = (pick & 0x80) ? kelvtool::Args{} : kelvtool::Args{kNames[pick % 7]};
    try {
        if (kelvtool::cmd_run(*d.disc, args) != 0) std::abort();
    } catch (const std::runtime_error& e) {
        if (e.what()[0] == '\0') std::abort();
    }
    return 0;
}
