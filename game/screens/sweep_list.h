#pragma once

// The texts of the race sweep: its list of races (a line "name<TAB>settings[<TAB>frames]",
// "#" starts a comment, frames ";"-separated), the names its "results.tsv" has finished, the
// last race its "progress.txt" started, and the picture file name of a race's frame. Pure
// functions of the text; any thread. A line's cost is linear in its length.

#include <string>
#include <string_view>
#include <vector>

namespace kelv {

struct SweepRace {
    std::string name;
    std::string settings;  // a KELV_RACE value
    std::vector<int> frames;  // ascending, each at least 1; 240 when none are given
};

std::vector<SweepRace> parse_sweep_list(std::string_view text);
// The text before the first tab of every line holding one.
std::vector<std::string> finished_races(std::string_view results);
// The trimmed rest of the last line beginning "start "; empty when none.
std::string last_started_race(std::string_view progress);
// The name with every byte but A-Z a-z 0-9 . _ - made "_", and no ".." left.
std::string picture_stem(std::string_view name);

} // namespace kelv
