#pragma once

// The race command's shared pieces: the course reader, the request functions beside the
// dispatcher and the driver-set report. Every request prints fixed formats on standard output
// and lets the readers' FormatError pass out to the tool shell.

#include "tool/commands.h"

#include "game/race/movie/strobe_player.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kelv::race {
struct DemonstrationRun;
}

namespace kelvtool {


// "crs/" + label unless the label begins with "crs/". Throws FormatError "no file <path>" and
// "<path> is not a course".
std::vector<std::uint8_t> read_course(kelv::Disc& disc, const std::string& label);

// Words: course, [section = 1], [time = 1230]. 1 when a script stopped, else 0.
int race_script(kelv::Disc& disc, const Args& args);
// Word: event label prefix (empty: every event whose rules have a kind). 0.
int race_license_rules(kelv::Disc& disc, const Args& args);
// Every course's start data. 0.
int race_starts(kelv::Disc& disc, const Args& args);
// Words: name prefix, [trace period]. Runs and times every licence demonstration whose name
// begins with the prefix and names an event. 0.
int race_demos(kelv::Disc& disc, const Args& args);
// The demos request's line of one run: "%-12s error: %s" for a run that is not ok, else the
// kind, course, recorded time, our time ("%d ms", "FAIL %d" or "no end"), the last step and
// the difference ("EXACT", "<ours - recorded> ms" or nothing without our time).
std::string demos_line(const std::string& name, const kelv::race::DemonstrationRun& run);
// The demos request's counters: ok runs, those with a recorded time above 0, and those whose
// time is the recorded one.
struct DemosTally {
    int ran = 0;
    int timed = 0;
    int on_it = 0;
    void add(const kelv::race::DemonstrationRun& run);
};
// Words: name filter, [body dump], [pad records]. Dumps the disc's recordings. 0.
int race_replays(kelv::Disc& disc, const Args& args);
// Words: host file, [host file to write the recording to]. 1 when the file holds no
// recording, it cannot be loaded, written or run, or the stored places differ; else 0.
int race_recording(kelv::Disc& disc, const Args& args);

// The driver request's report of one file (a CAR4 car file or a driver model set itself),
// written to `out`. Throws the readers' FormatError; what was written stays written.
void race_driver_report(std::span<const std::uint8_t> file, std::FILE* out);

// The rail run's step count for its seconds word: floor(seconds x 60), 120 seconds when absent,
// clamped to 0 .. kMaxRailSeconds. A word that is not a number throws WordError.
inline constexpr double kMaxRailSeconds = 86400;
std::uint64_t rail_steps(const Args& args);

// Words: course, ["replay"]. Every camera motion clip's pose at t 0 and at its length. 0.
int race_motion(kelv::Disc& disc, const Args& args);
// Words: movie path, [seconds = 0], [clip:frame]. Throws FormatError "no file <path>". 0.
int race_strobe_tree(kelv::Disc& disc, const Args& args);

// One answer of KELV_STROBE_ANSWERS ("NAME=number,NAME=number"); the list ends at the first
// entry without '=', and a number that does not parse is 0. Null reads as no answers.
struct StrobeAnswer {
    std::string name;
    double number = 0;
};
std::vector<StrobeAnswer> strobe_answers(const char* text);
// The strobe-tree request's lines of a draw list; a fill index outside the movie's fills
// prints kind -1 and value 00000000.
void print_draw_list(const kelv::race::StrobeMovie& movie, const std::vector<kelv::race::StrobePlayer::Draw>& items,
                     std::FILE* out);

} // namespace kelvtool
