// The sound players check over a dump made of outside bytes: they stand at the dump's start
// (where their layer tables and voice records may point) and at both editions' player tables.

#include "tool/sound_compare.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kMost = 65536;
constexpr std::size_t kTables[] = {0x516278, 0x64FBF8};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report goes nowhere.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> dump(kTables[1] + kMost);
    size = std::min(size, kMost);
    std::fill(dump.begin(), dump.end(), std::uint8_t{0});
    for (std::size_t at : {std::size_t{0}, kTables[0], kTables[1]}) std::copy(data, data + size, dump.begin() + at);
    // The dump ends with the bytes at the second table.
    kelvtool::report_players("fuzz", std::span<const std::uint8_t>(dump.data(), kTables[1] + size));
    return 0;
}
