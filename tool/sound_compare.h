#pragma once

// The sound sub-program's commands (sound_main in commands.h dispatches them): sound compare,
// which sets a rendered WAV file beside a recording of the console game, and sound players,
// which checks the engine layer player against console memory dumps.
//
// load reads a path ending in ".wav" (lower case) as a WAV file and decodes anything else with
// ffmpeg, started without a shell over an argument vector: the input goes as "file:" + path
// with only the file and pipe protocols allowed, so a name that looks like a URL is read as a
// local file. Its errors: "cannot read <path>", "cannot run ffmpeg" and read_wav's.
//
// Threads: the calling thread; ffmpeg runs as a child process read to its end and waited for.

#include "tool/audio_analysis.h"

#include <cstdint>
#include <span>
#include <string>

namespace kelvtool {

kelv::audio::Signal load(const std::string& path);

// argv[3] ours, argv[4] the reference, options from argv[5]; 0, 1 on an error, 2 for usage.
int sound_compare(int argc, char** argv);

// The dumps are argv[3] on; 0, or 1 when a dump is unreadable or none is given.
int sound_players(int argc, char** argv);
// One dump's report under its name: any bytes (reads past the end give 0).
void report_players(const std::string& name, std::span<const std::uint8_t> dump);

} // namespace kelvtool
