/*
 * Prints reports on a disc's computer-driver files and race database and returns each one's exit
 * status. The survey and the line report both start from ai::Field::read, but the survey carries
 * on past a file it cannot read, while the line report goes on to build the racing lines from the
 * file, a session's road ground and lap length, and the program's tables. The database reports
 * open the database, build the race events over it, load the program where the printer takes one,
 * and leave the printing to the shared print functions. Nothing is kept between calls; each report
 * opens what it needs from the disc it is given.
 */
#include "tool/ai_reports.h"

#include "tool/commands.h"

#include "engine/base/ee_float.h"
#include "game/course/ai_data.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/sim/ai/course_lines.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/tables.h"
#include "game/sim/session.h"
#include "tool/ai_words.h"
#include "tool/disc_access.h"
#include "tool/entrant_reports.h"
#include "tool/field_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvtool {

namespace {

namespace ai = kelv::sim::ai;
namespace course = kelv::course;
using torv::ee::to_host;

// The car whose session gives the lines report the course's road ground.
constexpr const char* kGroundCar = "ka_01";
// How far before a point its stretch's end is evaluated (metres).
constexpr float kBeforePoint = 0.01f;
// The set dump indexes this many entries without a size check, so a block must hold at least 48.
constexpr std::size_t kShownSetBytes = 48;

int present_sets(const course::AiData& data) {
    int n = 0;
    for (const auto& block : data.blocks) n += block.has_value();
    return n;
}

// The straight ground-plane distance from each point to the end of the stretch before it, the
// largest; 0 when no stretch end can be evaluated.
float largest_gap(const ai::CourseLines& lines, int line) {
    const std::vector<ai::LinePoint>& points = lines.lines[static_cast<std::size_t>(line)];
    float largest = 0;
    // Starts at 1 because the first point has no stretch before it; a line with no points or one
    // point gives 0.
    for (std::size_t j = 1; j < points.size(); ++j) {
        const float px = to_host(points[j].x), pz = to_host(points[j].z);
        float x = 0, z = 0, y = 0;
        // Evaluating just short of point j's own distance keeps the position on the stretch that
        // leads to it. At distance 250.00 the sample is taken at 249.99, so even a perfectly
        // joined line shows a gap of about 0.01 m, not 0.
        if (!lines.evaluate(line, static_cast<int>(j), to_host(points[j].distance) - kBeforePoint, x, z, y)) continue;
        largest = std::max(largest, std::hypot(x - px, z - pz));
    }
    return largest;
}

void print_points(const std::vector<ai::LinePoint>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ai::LinePoint& p = points[i];
        // The column headed y is the ground-plane z coordinate; the height is under h.
        std::printf("  %3zu kind %d b %4d v %4d  x %8.2f y %8.2f h %6.2f  surf %2d%s dist %7.1f  r %8.2f  head %6.3f  "
                    "slope %6.3f bank %6.3f  len %6.1f%s\n",
                    i, p.mode, p.brake_percent, p.speed_offset, to_host(p.x), to_host(p.z), to_host(p.ground_y),
                    static_cast<int>(p.surface), p.surface_bit ? " pit" : "    ", to_host(p.distance),
                    to_host(p.radius), to_host(p.heading), to_host(p.pitch), to_host(p.bank), to_host(p.length),
                    p.crest ? " crest" : "");
    }
}

std::unique_ptr<kelv::sim::Session> ground_session(kelv::Disc& disc, const std::string& label) {
    const std::vector<std::string> cars = {kGroundCar};
    return ai::open_run_session(disc, label, cars);
}

} // namespace

int line_number(const std::string& word) {
    const char* text = word.c_str();
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end == text ? 0 : clamp_int(v, 0);
}

int ai_survey(kelv::Disc& disc) {
    int files = 0, fixed = 0;
    std::array<int, course::kAiLines> with_line{};
    for (const std::string& name : disc_lister(disc)("crs/")) {
        // The length test drops a bare ".ad", which would leave an empty label; "abc.ad" becomes
        // "abc".
        if (name.size() <= 3 || !name.ends_with(".ad")) continue;
        const std::string label = name.substr(0, name.size() - 3);
        std::optional<course::AiData> data;
        // A runtime_error costs one line of the survey; an exception of another type still ends
        // it. Files that fail here or hold no driver data are left out of the closing counts.
        try {
            data = ai::Field::read(disc, label);
        } catch (const std::runtime_error& error) {
            std::printf("%-24s %s\n", label.c_str(), error.what());
            continue;
        }
        if (!data) {
            std::printf("%-24s not a driver file\n", label.c_str());
            continue;
        }
        ++files;
        fixed += data->layout != 0;
        std::printf("%-24s %s lines", label.c_str(), data->layout != 0 ? "fixed " : "ADLN  ");
        for (std::size_t k = 0; k < course::kAiLines; ++k) {
            std::printf(" %3zu", data->lines[k].size());
            // Adds 1 for a course whose line k has points, so the last row counts courses, not
            // points.
            with_line[k] += !data->lines[k].empty();
        }
        const auto& set0 = data->blocks[0];
        // A missing set 0 reads as zeros, so zeros in this row do not prove that the set holds
        // them.
        const auto at = [&set0](std::size_t i) { return set0 ? static_cast<int>((*set0)[i]) : 0; };
        std::printf("  sets %d  class 0: brake %d corner %d look %d..%d\n", present_sets(*data), at(0), at(1), at(7),
                    at(8));
    }
    std::printf("%d files (%d fixed point); courses with line k:", files, fixed);
    for (const int n : with_line) std::printf(" %d", n);
    std::printf("\n");
    return 0;
}

int ai_lines(kelv::Disc& disc, const std::string& label, int listed) {
    const std::optional<course::AiData> data = ai::Field::read(disc, label);
    if (!data) {
        return fail("no driver file crs/" + label + ".ad");
    }
    std::printf("%s: %s points\n", label.c_str(), data->layout == 0 ? "ADLN (0x40-byte)" : "fixed point (0x28-byte)");
    for (std::size_t s = 0; s < course::kAiBlocks; ++s) {
        std::printf("set %zu:", s);
        // The sets are printed before the session and program are opened, so an error there still
        // leaves them on the output.
        if (const auto& set = data->blocks[s]) {
            for (std::size_t i = 0; i < kShownSetBytes; ++i) std::printf(" %d", (*set)[i]);
        } else {
            std::printf(" none");
        }
        std::printf("\n");
    }

    const std::unique_ptr<kelv::sim::Session> session = ground_session(disc, label);
    const kelv::sim::Program program = ai::load_run_program(disc);
    const ai::Tables tables = ai::Tables::load(program);
    const ai::SessionCars view(*session);
    const ai::CourseLines lines(*data, view.ground(), view.lap_length(), tables);
    std::printf("lap %.1f m\n", lines.lap);

    // k also indexes the file's own lines, so kLines must not exceed kAiLines.
    for (int k = 0; k < ai::CourseLines::kLines; ++k) {
        const std::vector<ai::LinePoint>& points = lines.lines[static_cast<std::size_t>(k)];
        std::printf("line %d: %zu points (file %zu)", k, points.size(), data->lines[static_cast<std::size_t>(k)].size());
        // front() and back() need at least one point, so an empty line prints just its counts.
        if (!points.empty())
            std::printf(", distances %.1f .. %.1f, stretch ends within %.2f m", to_host(points.front().distance),
                        to_host(points.back().distance), largest_gap(lines, k));
        std::printf("\n");
        if (k == listed) print_points(points);
    }
    return 0;
}

int ai_events(kelv::Disc& disc) {
    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::db::RaceEvents events(db, disc_reader(disc));
    print_events(events, stdout);
    return 0;
}

int ai_equipment(kelv::Disc& disc, const std::string& label) {
    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::db::RaceEvents events(db, disc_reader(disc));
    const kelv::sim::Program program = ai::load_run_program(disc);
    // The printer returns true on success, which is turned into status 0; the entrant reports
    // below pass their printer's status through unchanged.
    return print_equipment(db, program, events, label, stdout, stderr) ? 0 : 1;
}

int ai_entrant(kelv::Disc& disc, const std::string& label) {
    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::db::RaceEvents events(db, disc_reader(disc));
    const kelv::sim::Program program = ai::load_run_program(disc);
    return print_entrant(db, program, events, label, stdout, stderr);
}

int ai_entrants(kelv::Disc& disc) {
    kelv::db::SpecDb db = ai::open_specdb(disc);
    const kelv::db::RaceEvents events(db, disc_reader(disc));
    const kelv::sim::Program program = ai::load_run_program(disc);
    return print_entrants(db, program, events, stdout, stderr);
}

} // namespace kelvtool
