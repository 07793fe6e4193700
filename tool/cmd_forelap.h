#pragma once

// The forelap command's pieces that tests and benchmarks reach: the program report over a
// decoded image with any routine records, the most-alike search, and the vector-movie dump.
// Reports go to standard output, errors to standard error; readers' FormatError passes out.

#include "tool/commands.h"

#include "engine/base/program_image.h"
#include "game/program/program_tables_forelap.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

// Where the search for an engine table that was not found begins.
inline constexpr std::uint32_t kAlikeStart = 0x4FC200;

// The program request over a decoded image, the build recognised by `routines`.
int forelap_program(const torv::CoreImage& image, std::span<const kelv::sim::ForelapProgram::Routine> routines,
                    bool issues);

struct Alike {
    std::uint32_t address = 0;
    std::size_t count = 0;
};
// The first word-aligned place from `start` (stepping 4 from it) at which the most non-zero
// bytes of `expected` equal the image's; only places where all of `expected` lies inside the
// image are tried. No match at all, or no place to try: the image's base and 0.
Alike most_alike(std::span<const std::uint8_t> image, std::uint32_t base, std::span<const std::uint8_t> expected,
                 std::uint32_t start = kAlikeStart);

// The vector-movie dump of a game-volume file: 0 after the whole dump, 1 for a missing file,
// one that is no race movie, or a texture picture that could not be written.
int strobe(kelv::Disc& disc, const std::string& path);

// The words of the movie's action bytes: runs of at least 3 printable bytes ended by another
// byte; a run still open at an action's end is dropped.
std::set<std::string> action_words(const std::vector<std::vector<std::uint8_t>>& actions);

// The longest picture path the dump writes; a longer one is refused with a message.
inline constexpr std::size_t kMaxDumpPath = 255;
// The longest headless run of the dump, seconds.
inline constexpr float kMaxStrobeRun = 600;

} // namespace kelvtool
