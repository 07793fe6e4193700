// The ai command's pieces over recorded driving: the licence demonstrations listed (demo),
// the first car of one fed back through the simulation (demo-run), and the B-Vex control of
// one car of a field run (bvex=).

#include "engine/base/bytes.h"
#include "tool/ai_words.h"
#include "tool/commands.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/course/course_file.h"
#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/demonstration.h"
#include "game/sim/ai/bvex_tables.h"
#include "game/sim/session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

namespace ai = kelv::sim::ai;
using torv::ee::F;

// The trailing slash is part of the prefix handed to the lister; only "demo all" uses it.
constexpr const char* kLicenceFolder = "replay/license/";
// A pad record has 32 bytes and its button bytes start at 16, so at most 16 can be printed.
constexpr std::size_t kMaxButtonBytes = 16;

// The car index of the first piece: negative numbers and ones past size_t count as very large.
std::size_t car_index(const std::string& piece) {
    // Text without a number reads as car 0, but a negative number must not: it becomes the largest
    // index, which fails the range check in the bvex_control hook, so no car is taken over.
    const char* s = piece.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s) return 0;
    return v < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(v);
}

// What the bvex= word asks for, as car, pace and three skills separated by commas. The defaults
// here stand for pieces left out; without skills the hook works them out from the car's class
// figure.
struct BVexSettings {
    std::size_t car = 0;
    int pace = 2;
    std::optional<std::array<F, 3>> skills;
    bool flag = false;
};

std::optional<BVexSettings> bvex_settings(const Args& words) {
    const std::string prefix = "bvex=";
    const std::string* text = nullptr;
    // The loop does not stop at a match, so the last bvex= word wins, unlike option, where the
    // first does.
    for (const std::string& w : words)
        if (w.rfind(prefix, 0) == 0) text = &w;
    if (!text || text->size() == prefix.size()) return std::nullopt;
    // split drops empty pieces, so the places close up: "1,,3" reads as car 1 with pace 3, and
    // commas alone count as no setting.
    const std::vector<std::string> pieces = split(text->substr(prefix.size()));
    if (pieces.empty()) return std::nullopt;
    BVexSettings s;
    s.car = car_index(pieces[0]);
    if (pieces.size() >= 2) s.pace = leading_int(pieces[1]);
    // Skills are taken only when all three are there: "2,3,0.5,0.6,0.7" gives car 2, pace 3 and
    // the skills, while "2,3,0.5" keeps the car and the pace and ignores the rest.
    if (pieces.size() >= 5) {
        std::array<F, 3> k{};
        for (std::size_t i = 0; i < 3; ++i)
            k[i] = torv::ee::from_host(static_cast<float>(std::atof(pieces[2 + i].c_str())));
        s.skills = k;
    }
    s.flag = flag(words, "flag");
    return s;
}

void print_pad(std::size_t index, const std::array<std::uint8_t, 32>& b) {
    const auto i16 = [&](std::size_t at) { return static_cast<int>(torv::ByteView(b).i16(at)); };
    // The shift byte is printed as signed, so 0xff shows as -1.
    std::printf("  %5zu flags %02x kind %u shift %d steer %d throttle %d brake %d axes %d %d b7 %u buttons", index,
                b[0], unsigned{b[1]}, static_cast<int>(static_cast<std::int8_t>(b[2])), i16(4), i16(8), i16(10), i16(12),
                i16(14), unsigned{b[7]});
    // The count comes from the record itself and may exceed the room for it; the cap keeps the
    // reads inside the 32 bytes.
    const std::size_t count = std::min<std::size_t>(b[3], kMaxButtonBytes);
    for (std::size_t k = 0; k < count; ++k) std::printf(" %02x", b[16 + k]);
    std::printf("\n");
}

// One demonstration's line (and its records with `frames`); false, said through fail, when it
// cannot be read.
bool list_demonstration(Disc& disc, db::SpecDb& db, const sim::Program& program, const std::string& name,
                        bool frames) {
    const auto bytes = disc_reader(disc)(replay::demonstration_path(name));
    if (!bytes) {
        fail(name + ": no demonstration " + replay::demonstration_path(name));
        return false;
    }
    std::string why;
    const auto demo = replay::Demonstration::parse(*bytes, program, &why);
    if (!demo) {
        fail(name + ": " + why);
        return false;
    }
    const replay::Demonstration& d = *demo;
    std::printf("%-12s %-12s mode %u time %d.%03d s (%d) codes %llx %llx entries %zu", name.c_str(), d.kind.c_str(),
                d.mode, d.run_ms / 1000, d.run_ms % 1000, d.best_lap_ms, static_cast<unsigned long long>(d.event_key),
                static_cast<unsigned long long>(d.course_key), d.entries.size());
    const db::Labels* cars = db.labels("GENERIC_CAR");
    for (const replay::DemoEntry& e : d.entries) {
        // The id is 64 bits wide and labels are looked up by 32, so its range is checked before
        // the cast; otherwise a large id could wrap onto another car's label. An id without a
        // label prints as "?".
        const std::int64_t id = e.equipment.part(0);
        const std::string* label =
            cars && id >= 0 && id <= 0xFFFFFFFF ? cars->label(static_cast<std::uint32_t>(id)) : nullptr;
        std::printf(" [%s grid %d pedal %u kind %u aids %u%u%u%u]", label ? label->c_str() : "?", e.grid,
                    unsigned{e.computer}, unsigned{e.kind_byte}, unsigned{e.tail_byte}, unsigned{e.aids[0]},
                    unsigned{e.aids[1]}, unsigned{e.aids[2]});
    }
    for (const replay::ControlStream& s : d.recorders) {
        std::printf(" stream %u frames", s.count);
        if (!s.pads.empty()) std::printf(" kind %u", unsigned{s.pads.back().button_b});
    }
    std::printf("\n");
    if (!frames) return true;
    for (const replay::ControlStream& s : d.recorders) {
        // A record equal to the one before it is skipped, so a gap in the printed indices means
        // the pad did not change. The memory starts empty for each stream, so a stream's first
        // record is always printed.
        std::optional<std::array<std::uint8_t, 32>> last;
        for (std::size_t i = 0; i < s.pads.size(); ++i) {
            const std::array<std::uint8_t, 32> b = replay::pad_bytes(s.pads[i]);
            if (last && *last == b) continue;
            print_pad(i, b);
            last = b;
        }
    }
    return true;
}

} // namespace

// Gives the hook that puts one car of a field under B-Vex control, or an empty one without a
// usable bvex= word. The hook sets the car up on its first call and after that only refreshes the
// shift scale.
ai::BeforeStep bvex_control(const Args& words, const sim::Program& program) {
    const std::optional<BVexSettings> settings = bvex_settings(words);
    if (!settings) return {};
    const ai::BVexTables tables = ai::BVexTables::load(program);
    // Shared, so that copies of the hook agree on whether the setup has run; the pointer also lets
    // the lambda change the flag without being mutable.
    const auto done = std::make_shared<bool>(false);
    return [s = *settings, tables, done](sim::Session& session, ai::Field& field) {
        const std::size_t car = s.car;
        // A car beyond the session is ignored at each step, without a message and without marking
        // the setup as done.
        if (car >= session.cars().size() || car >= session.extras.size()) return;
        if (!*done) {
            *done = true;
            field.set_bvex(car);
            const std::array<std::uint8_t, 64> record{};
            const F figure = sim::class_figure(session.extras[car]);
            field.set_bvex_record(car, record, ai::bvex_class(figure));
            // Skills given in the word win. Otherwise they are derived from the class figure and
            // printed; when bvex_skill has none to give, no skill is set here.
            if (s.skills) {
                field.set_bvex_skill(car, (*s.skills)[0], (*s.skills)[1], (*s.skills)[2]);
            } else if (const auto skill =
                           ai::bvex_skill(tables, ai::BVexRecord::from_bytes(record.data()), figure, s.flag)) {
                field.set_bvex_skill(car, (*skill)[0], (*skill)[1], (*skill)[2]);
                std::printf("bvex car %zu: skill %.4f %.4f %.4f\n", car, double(torv::ee::to_host((*skill)[0])),
                            double(torv::ee::to_host((*skill)[1])), double(torv::ee::to_host((*skill)[2])));
            }
            ai::Field::BVexCommand command;
            command.pace_level = s.pace;
            command.overtaking = -1;
            field.command(car, command);
        }
        // Outside the one-time setup, because the field's factor has to be copied into the session
        // again at every step.
        session.extras[car].drive.shift_scale = field.shift_factor(car);
    };
}

// "all" takes each name in the licence folder except those ending in a slash. One that cannot be
// read does not stop the others, but the command then returns 1.
int ai_demo(Disc& disc, const Args& words) {
    const sim::Program program = ai::load_run_program(disc);
    db::SpecDb db = ai::open_specdb(disc);
    std::vector<std::string> names;
    if (words[1] == "all") {
        for (const std::string& name : disc_lister(disc)(kLicenceFolder))
            if (!name.empty() && name.back() != '/') names.push_back(name);
    } else {
        names.push_back(words[1]);
    }
    const bool frames = words.size() > 2 && words[2] == "frames";
    bool failed = false;
    for (const std::string& name : names)
        if (!list_demonstration(disc, db, program, name, frames)) failed = true;
    return failed ? 1 : 0;
}

// Drives the demonstration's first car alone with its recorded input and reports when it comes to
// rest after braking. The course is taken from the event the demonstration belongs to.
int ai_demo_run(Disc& disc, const Args& all, const Args& words) {
    const std::string& name = words[1];
    // In steps; at the 60 steps a second used below, the default of 480 is 8 seconds.
    const int hold = clamp_int(option(all, "hold", 480), 480);
    const sim::Program program = ai::load_run_program(disc);
    std::string error;
    const auto run = ai::DemoRun::load(disc, program, name, &error);
    if (!run) return fail(name + ": " + error);
    db::SpecDb db = ai::open_specdb(disc);
    const db::RaceEvents events(db, disc_reader(disc));
    std::optional<db::RaceEvent> event = events.event(name);
    // The name is tried first, then the recorded key, cut to 32 bits, as the event's number.
    if (!event) event = events.event(static_cast<std::uint32_t>(run->demonstration().event_key));
    if (!event) return fail(name + ": the demonstration's event is not in the disc's car database");
    const std::string& course = event->course_label;
    const auto bytes = disc_reader(disc)("crs/" + course);
    if (!bytes) return fail("no course crs/" + course);
    const course::CourseFile file = course::CourseFile::parse(*bytes);
    std::optional<course::Runway> road = course::course_road(file, *bytes);
    if (!road) return fail("crs/" + course + " has no road");
    std::vector<sim::Entry> entries = run->entries();
    // The session gets exactly one car: a default entry is added when the demonstration has none,
    // so that cars()[0] below exists, and further ones are dropped.
    if (entries.empty()) entries.emplace_back();
    entries.resize(1);
    sim::Session session(db, program, std::make_shared<const course::Runway>(std::move(*road)), entries,
                         sim::course_row(db, course), nullptr);

    // Taken before the first step: the printed distance is the straight line over the ground from
    // here, not the length driven.
    const float x0 = session.cars()[0].position[0], z0 = session.cars()[0].position[2];
    const std::size_t records = run->pads().size();
    // A negative rate becomes 0 before the unsigned cast, and a rate of 0 switches the streams
    // off, which also avoids the division below.
    const auto rate = static_cast<std::size_t>(std::max(run->rate(), 0));
    const bool streams = !run->demonstration().recorders.empty() && rate > 0;
    // The records' length in steps, rounded up, plus 120 steps (2 s) for the car to settle: 101
    // records at rate 25 give 6060 / 25 = 242.4, so 243 + 120 = 363. Without streams only the 120
    // remain.
    const std::size_t steps = (streams ? (60 * records + rate - 1) / rate : 0) + 120;
    int rest = -1;
    bool braked = false;
    std::array<race::CarInput, 1> inputs{};
    for (std::size_t j = 0; j < steps; ++j) {
        inputs[0] = run->input(j);
        if (j < static_cast<std::size_t>(std::max(hold, 0))) session.hold_once(inputs);
        else session.step_once(inputs);
        const race::CarState& c = session.cars()[0];
        const double distance = std::hypot(double(c.position[0]) - x0, double(c.position[2]) - z0);
        if (run->record(j).brake > 0) braked = true;
        // Rest counts only once a brake has been recorded, since the car may also be standing at
        // the start, and only the first such step is kept. That step is printed even when it falls
        // between the lines for each second.
        const bool now_rest = braked && rest < 0 && std::fabs(c.speed) < 0.01f;
        if (now_rest) rest = static_cast<int>(std::min<std::size_t>(j, std::numeric_limits<int>::max()));
        if (j % 60 == 0 || now_rest)
            std::printf("  %5d  %8.3f m  %7.2f km/h  gear %d  throttle %.3f brake %.3f%s\n",
                        static_cast<int>(std::min<std::size_t>(j, std::numeric_limits<int>::max())), distance,
                        double(c.speed) * 3.6, c.gear, double(inputs[0].throttle), double(inputs[0].brake),
                        now_rest ? "  at rest" : "");
    }
    // Seconds from the end of the hold: rest at step 1080 with a hold of 480 gives 10. The
    // subtraction is done in long long so an extreme hold cannot overflow int. If the car never
    // came to rest, the line shows step -1 and 0.000 s.
    const double after = rest >= 0 ? static_cast<double>(static_cast<long long>(rest) - hold) / 60.0 : 0.0;
    std::printf("%s on %s: recorded %d ms; at rest after braking at step %d (%.3f s after the hold)\n", name.c_str(),
                course.c_str(), run->demonstration().run_ms, rest, after);
    return 0;
}

} // namespace kelvtool
