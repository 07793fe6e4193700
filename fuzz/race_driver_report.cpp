// Any bytes as a car file (or a bare driver model set) through the race command's driver report,
// its output discarded. Readers may refuse with a FormatError; nothing crashes, over-reads or
// allocates from a count the bytes cannot hold.
#include "tool/cmd_race.h"

#include "engine/base/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) return 0;
    try {
        kelvtool::race_driver_report(std::span<const std::uint8_t>(data, size), sink);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
