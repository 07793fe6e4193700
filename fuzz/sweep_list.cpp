// The race sweep's texts: a random list, "results.tsv" and "progress.txt", and the picture
// names of the races read from the list.

#include "game/screens/sweep_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>

// The same bytes go through all three parsers, so each one also meets text laid out for the
// others.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const kelv::SweepRace& race : kelv::parse_sweep_list(text)) {
        if (race.name.empty() || race.frames.empty()) std::abort();
        // Once the frames are known to be sorted, front() is the smallest, so one comparison shows
        // that none is below 1. The emptiness test has to come first, since front() needs an
        // element.
        if (!std::is_sorted(race.frames.begin(), race.frames.end()) || race.frames.front() < 1) std::abort();
        if (race.settings.find('#') != std::string::npos || race.name.find('\n') != std::string::npos) std::abort();
        const std::string stem = kelv::picture_stem(race.name);
        // An equal length means the stem may swap characters but not drop or add any.
        if (stem.size() != race.name.size() || stem.find("..") != std::string::npos ||
            stem.find('/') != std::string::npos)
            std::abort();
    }
    for (const std::string& name : kelv::finished_races(text))
        if (name.find('\t') != std::string::npos || name.find('\n') != std::string::npos) std::abort();
    const std::string started = kelv::last_started_race(text);
    if (started.find('\n') != std::string::npos) std::abort();
    return 0;
}
