// The race command's requests over the game's recordings: the licence demonstrations run and
// timed (demos), the disc's recordings dumped (replays) and a host recording run again and
// compared with the places a replay file stored (recording).

#include "tool/cmd_race.h"
#include "tool/disc_access.h"
#include "tool/field_run.h"
#include "tool/number_words.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/race/demonstrations/demonstration_run.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/recorded_race.h"
#include "game/race/flow/replay_file.h"
#include "game/save/scrambler.h"
#include "game/sim/session.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kelvtool {

using namespace kelv;

namespace {

namespace ai = kelv::sim::ai;

// Ends in a slash because race_replays appends a name straight to it. The lister gives back names
// that race_demos passes on to the events unchanged.
constexpr const char* kLicenceFolder = "replay/license/";
constexpr std::size_t kBodyDumpFrom = 192;
// The last offset that may be dumped, itself included: with steps of 4 from 192, at most (2396 -
// 192) / 4 + 1 = 552 words are looked at.
constexpr std::size_t kBodyDumpTo = 2396;
constexpr std::size_t kFailedDumpBytes = 96;

// Shared by race_demos and the demonstration branch of race_recording, so both run under the same
// settings. The tables pointer can be null; race_recording tests for that before it builds a
// RecordedRace.
race::DemonstrationOptions run_options() {
    race::DemonstrationOptions options;
    options.extra_steps = 60;
    options.gadgets = true;
    options.tables = ai::run_tables();
    return options;
}

// Prints one line for the first car and a second line when there is another. sim_cars is indexed
// in step with cars, so it must hold at least as many entries as are read here.
void trace(std::uint64_t s, const sim::Session& session) {
    const auto& cars = session.cars();
    if (cars.empty()) return;
    const race::CarState& c0 = cars[0];
    const auto& p = session.sim_cars[0];
    // Speed is scaled by 3.6, so a stored 10 prints as 36.00 km/h. Values from sim_cars go through
    // to_host before they are printed, while those from cars are used as they are.
    std::printf("  %5zu  %7.2f km/h  at %.3f %.3f %.3f  dist %.2f%s\n", static_cast<std::size_t>(s),
                double(c0.speed) * 3.6, double(torv::ee::to_host(p.pos.x)), double(torv::ee::to_host(p.pos.y)),
                double(torv::ee::to_host(p.pos.z)), double(c0.distance), c0.computer_driven == 1 ? "  rolling" : "");
    if (cars.size() < 2) return;
    const race::CarState& c1 = cars[1];
    const auto& q = session.sim_cars[1];
    std::printf("         car 1 %7.2f km/h  dist %.2f  thr %.3f brk %.2f steer %.5f place %d scale %.4f\n",
                double(c1.speed) * 3.6, double(c1.distance), double(torv::ee::to_host(q.throttle_pedal)),
                double(torv::ee::to_host(q.brake_pedal)), double(torv::ee::to_host(q.steer_cmd)),
                static_cast<int>(q.rank), double(torv::ee::to_host(q.time_scale)));
}

// A time of zero or more wins over a failure code, so FAIL appears only when ours_ms is negative
// and fail is not 0. Negative with no code reads "no end".
std::string ours_text(const race::DemonstrationRun& r) {
    char text[32];
    if (r.ours_ms >= 0) std::snprintf(text, sizeof text, "%d ms", r.ours_ms);
    else if (r.fail != 0) std::snprintf(text, sizeof text, "FAIL %d", r.fail);
    else std::snprintf(text, sizeof text, "no end");
    return text;
}

std::string difference_text(const race::DemonstrationRun& r) {
    if (r.ours_ms < 0) return "";
    if (r.ours_ms == r.recorded_ms) return "EXACT";
    // Signed, ours less recorded: 61250 against 61300 gives "-50 ms". Widening to 64 bits first
    // keeps the subtraction from overflowing an int.
    return std::to_string(std::int64_t{r.ours_ms} - r.recorded_ms) + " ms";
}

// The volume's bytes at the path; nothing when it has none.
std::optional<std::vector<std::uint8_t>> volume_file(Disc& disc, const std::string& path) {
    return disc_reader(disc)(path);
}

void print_record(std::size_t index, const replay::PadRecord& record) {
    std::printf("  %zu:", index);
    for (std::uint8_t b : replay::pad_bytes(record)) std::printf(" %02x", b);
    std::printf("\n");
}

// `body` adds the deciphered body's words; a given `pads` ends the header line and, when at least
// 1, prints that many of the first recorder's pad records where they change.
void dump_replay(const sim::Program& program, const std::string& name, const std::vector<std::uint8_t>& file, bool body,
                 std::optional<double> pads) {
    // Works on a copy: when unscramble gives nothing, the bytes stay as read and are parsed as
    // they are. The original is kept for the dump on failure.
    std::vector<std::uint8_t> bytes = file;
    if (auto plain = save::unscramble(file, 0, save::kReplayFile)) bytes = std::move(*plain);
    std::string why;
    const auto demo = replay::Demonstration::parse(bytes, program, &why);
    if (!demo) {
        // Shows the bytes as they came from the disc, not the unscrambled ones, in rows of 16. A
        // file of 20 bytes gives one full row, then four bytes with the reason after them on the
        // same line.
        const std::size_t n = std::min(file.size(), kFailedDumpBytes);
        for (std::size_t i = 0; i < n; ++i) std::printf("%02x%s", file[i], (i + 1) % 16 == 0 ? "\n" : " ");
        std::printf("%s: %s\n", name.c_str(), why.c_str());
        return;
    }
    const replay::Demonstration& d = *demo;
    // The line is left open here so that the length of each stream can follow the count. The
    // newline comes later, from the pads part, the body part or the info line.
    std::printf("%s: %s mode %u event %llx course %llx time %d / %d, %zu entries, controls %u, %zu streams:",
                name.c_str(), d.kind.c_str(), d.mode, static_cast<unsigned long long>(d.event_key),
                static_cast<unsigned long long>(d.course_key), d.run_ms, d.best_lap_ms, d.entries.size(), d.controls,
                d.recorders.size());
    for (const replay::ControlStream& s : d.recorders) std::printf(" %zu", s.pads.size());

    if (pads && !d.recorders.empty()) {
        std::printf("\n");
        const std::vector<replay::PadRecord>& records = d.recorders.front().pads;
        if (!records.empty() && *pads >= 1) {
            // The smaller value is taken as a double before the cast, so a huge request can't fall
            // outside what size_t holds. A fraction is cut: 2.7 prints two records.
            const auto limit = static_cast<std::size_t>(std::min<double>(*pads, static_cast<double>(records.size())));
            print_record(0, records[0]);
            // The first record counts towards the limit, and last is the index of the latest one
            // printed. Records A A B B A with a limit of 3 print indices 0, 2 and 4.
            std::size_t printed = 1, last = 0;
            for (std::size_t i = 1; i < records.size() && printed < limit; ++i) {
                if (records[i] == records[last]) continue;
                print_record(i, records[i]);
                last = i;
                ++printed;
            }
        }
    }
    if (body) {
        // The landed container reader takes full-word sizes and refuses a range outside the file.
        const auto container = replay::serialize_body(bytes, nullptr, "");
        // Deciphering needs both the body and the check from the container. If either step gives
        // nothing, the dump simply goes on without body words.
        const auto plain =
            container ? replay::decipher_body(container->body, container->check, program) : std::nullopt;
        if (plain) {
            std::printf("\n");
            const torv::ByteView v(*plain);
            // The second test keeps a four-byte read inside a body shorter than the range. Zero
            // words are skipped, which is why each printed word carries its own offset in hex.
            for (std::size_t at = kBodyDumpFrom; at <= kBodyDumpTo && at + 4 <= plain->size(); at += 4)
                if (const std::uint32_t w = v.u32(at)) std::printf(" [%zx] %x", at, w);
        }
    }
    std::printf("\n   info");
    const torv::ByteView race(d.race);
    // Whole words only: the division drops up to three bytes left at the end.
    for (std::size_t k = 0; k < d.race.size() / 4; ++k) std::printf(" %x", race.u32(4 * k));
    std::printf("\n");
    for (const replay::DemoEntry& e : d.entries) {
        std::printf("   place %d kind %d pedals %d aids %d %d %d %d x198 %x var %llx cond", e.grid, e.kind_byte,
                    e.computer, e.tail_byte, e.aids[0], e.aids[1], e.aids[2], e.lead_word,
                    static_cast<unsigned long long>(e.equipment.part(16)));
        // A space goes before each group of four bytes, so the block reads as words in the order
        // the bytes are stored.
        for (std::size_t k = 0; k < e.block.size(); ++k) std::printf("%s%02x", k % 4 == 0 ? " " : "", e.block[k]);
        std::printf("\n");
    }
}

// The replay file's stored places against the run's, step by step.
struct Comparison {
    // Null when the input was a bare recording; after() then does nothing and compared stays 0.
    const race::ReplayFile* replay = nullptr;
    std::size_t compared = 0;
    // Set at the first difference and never cleared. It ends the comparing, and it alone makes
    // race_recording fail after a completed run.
    bool apart = false;

    // n is the number of steps done, counted from 1, because the stored state after step n is
    // steps[n - 1]; a call with 0 would index before the start. Steps beyond the stored ones are
    // ignored: with 100 stored, n = 101 returns at once.
    void after(std::size_t n, const sim::Session& session) {
        if (!replay || replay->steps.size() < n) return;
        // Counted before the test of apart, so the closing line tells how many steps had a stored
        // counterpart, even if the cars parted early.
        ++compared;
        if (apart) return;
        const std::vector<race::CarState>& stored = replay->steps[n - 1];
        const auto& cars = session.cars();
        for (std::size_t i = 0; i < stored.size() && i < cars.size(); ++i) {
            const auto& a = stored[i].position;
            const auto& b = cars[i].position;
            bool same = true;
            // Compares bit patterns and not float values, so 0.0 and -0.0 count as different and
            // two NaNs with the same bits count as equal.
            for (std::size_t k = 0; k < 3; ++k) same = same && std::bit_cast<std::uint32_t>(a[k]) == std::bit_cast<std::uint32_t>(b[k]);
            if (same) continue;
            apart = true;
            // The distance uses components 0 and 2 only. A car that differs in component 1 alone
            // is still apart, but is reported as 0.000000 m.
            std::printf("  car %zu is %.6f m from the run's at step %zu\n", i,
                        std::hypot(double(b[0]) - double(a[0]), double(b[2]) - double(a[2])), n);
            return;
        }
    }
};

// weakly_canonical also accepts a path whose last parts don't exist yet, which is usual for an
// output file. If either path can't be resolved, the two are compared as typed.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    if (ea || eb) return a == b;
    return ca == cb;
}

} // namespace

std::string demos_line(const std::string& name, const race::DemonstrationRun& r) {
    char line[512];
    // A run that failed gets a line with its message only, since its times and steps would mean
    // nothing.
    if (!r.ok) {
        std::snprintf(line, sizeof line, "%-12s error: %s\n", name.c_str(), r.message.c_str());
        return line;
    }
    const std::string note = r.message.empty() ? "" : "  " + r.message;
    // The step column is the index of the last step, counted from 0 as in trace: 3660 steps show
    // as 3659. No steps show as 0, so the subtraction never goes below zero.
    std::snprintf(line, sizeof line, "%-12s kind %d %-24s recorded %7d  ours %-10s step %5zu  %s%s\n", name.c_str(),
                  r.kind, r.course.c_str(), r.recorded_ms, ours_text(r).c_str(),
                  static_cast<std::size_t>(r.steps == 0 ? 0 : r.steps - 1), difference_text(r).c_str(), note.c_str());
    return line;
}

// Failed runs are left out altogether. The test for ours_ms >= 0 keeps a run with no end from
// matching a recorded time that is negative too.
void DemosTally::add(const race::DemonstrationRun& r) {
    if (!r.ok) return;
    ++ran;
    if (r.recorded_ms > 0) ++timed;
    if (r.ours_ms >= 0 && r.ours_ms == r.recorded_ms) ++on_it;
}

int race_demos(Disc& disc, const Args& args) {
    const std::string prefix = args.size() > 1 ? args[1] : "";
    const double period = number_word(args, 2, "trace every n steps", 0.0);
    // 0 stands for no tracing. The upper bound keeps the cast within 64 bits, and a fraction is
    // cut, so 2.9 traces every second step.
    const std::uint64_t every = period >= 1 && period < 1e18 ? static_cast<std::uint64_t>(period) : 0;
    db::SpecDb db = ai::open_specdb(disc);
    const db::RaceEvents events(db, disc_reader(disc));
    DemosTally tally;
    for (const std::string& name : disc_lister(disc)(kLicenceFolder)) {
        // rfind with position 0 matches at the beginning only, and an empty prefix matches any
        // name. Folders and recordings without a race event of the same name are passed over.
        if (name.empty() || name.back() == '/' || name.rfind(prefix, 0) != 0 || !events.event(name)) continue;
        race::DemonstrationOptions options = run_options();
        // Leaving the callback unset when every is 0 also avoids a remainder by zero. With 100,
        // steps 0, 100, 200 and so on are traced; every is captured by value, so the callback
        // needs nothing from this frame.
        if (every > 0)
            options.on_step = [every](std::uint64_t s, const sim::Session& session) {
                if (s % every == 0) trace(s, session);
            };
        // A run that fails doesn't end the loop: its error line is printed, the tally skips it and
        // the next recording follows.
        const race::DemonstrationRun r = race::run_demonstration(disc, db, name, options);
        tally.add(r);
        std::fputs(demos_line(name, r).c_str(), stdout);
        // Flushed after each run, so finished results show at once even when the output goes to a
        // pipe.
        std::fflush(stdout);
    }
    std::printf("demos: %d ran, %d with a recorded time, %d end on it\n", tally.ran, tally.timed, tally.on_it);
    return 0;
}

int race_replays(Disc& disc, const Args& args) {
    const std::string filter = args.size() > 1 ? args[1] : "";
    std::optional<double> pads;
    // Whether the word is there matters, not just its value: a given 0 still ends the header line.
    // As it is the fourth word, asking for pads also turns on the body dump, which needs only a
    // third.
    if (args.size() > 3) pads = number_word(args, 3, "pad records", 0.0);
    const sim::Program program = ai::load_run_program(disc);
    std::vector<std::pair<std::string, std::string>> list; // name, path
    const std::string licence = kLicenceFolder + filter;
    // A filter that names a licence recording exactly takes precedence and leaves a single entry.
    // That entry also passes the filter below, since its name is the filter itself.
    if (!filter.empty() && volume_file(disc, licence)) {
        list.emplace_back(filter, licence);
    } else {
        for (const std::string& listed : disc_lister(disc)("replay/")) {
            const std::string name = listed.substr(0, listed.find('/'));
            // A recording lies in a folder of its own name: a listed "abc/" becomes
            // "replay/abc/abc".
            if (!name.empty()) list.emplace_back(name, "replay/" + name + "/" + name);
        }
    }
    for (const auto& [name, path] : list) {
        if (!filter.empty() && name.find(filter) == std::string::npos) continue;
        const auto bytes = volume_file(disc, path);
        // A listed folder without a file of its own name is passed over silently.
        if (!bytes) continue;
        dump_replay(program, name, *bytes, args.size() > 2, pads);
    }
    return 0;
}

// Takes either a replay file or a bare recording. From a replay file the recording section is run
// and the stored steps serve for comparison; a bare recording can be judged by its time only.
int race_recording(Disc& disc, const Args& args) {
    const std::string& path = args[1];
    std::optional<std::vector<std::uint8_t>> read = torv::read_host_file(path);
    if (!read) return fail("cannot read " + path);
    std::vector<std::uint8_t> bytes = std::move(*read);
    std::optional<race::ReplayFile> replay;
    if (race::is_replay_file(bytes)) {
        try {
            replay = race::ReplayFile::decode(bytes);
        } catch (const torv::FormatError& e) {
            return fail(path + ": " + e.what());
        }
        const auto block = std::find_if(replay->sections.begin(), replay->sections.end(),
                                        [](const race::ReplayFile::Section& s) { return s.tag == race::ReplayFile::kRecording; });
        if (block == replay->sections.end()) return fail(path + " holds no recording");
        // From here on bytes is the recording alone, so writing and loading don't care which kind
        // of file came in. replay stays set for the comparison.
        bytes = block->bytes;
    }
    if (args.size() > 2) {
        const std::string& out = args[2];
        // What gets written is the extracted recording, so writing it over a replay file would
        // destroy the other sections.
        if (same_file(path, out)) return fail(out + " is the file read; not overwritten");
        torv::HostWriteError error;
        if (!torv::write_host_file(out, bytes, &error)) return fail("cannot write " + out + ": " + error.reason);
    }

    const sim::Program program = ai::load_run_program(disc);
    std::string error;
    const auto run = ai::DemoRun::load_replay(bytes, program, path, &error);
    if (!run) return fail(path + ": " + error);
    db::SpecDb db = ai::open_specdb(disc);
    const replay::Demonstration& d = run->demonstration();
    // The first recorder decides how long the run is. Without recorders the count is 0 and
    // demonstration_steps isn't asked about a stream that doesn't exist.
    const std::uint64_t steps = d.recorders.empty() ? 0 : race::demonstration_steps(*run, 0);
    std::printf("%s: %zu bytes, %s, mode %u, %zu entries, %zu steps, %d ms, best lap %d ms\n", path.c_str(),
                bytes.size(), d.kind.c_str(), d.mode, d.entries.size(), static_cast<std::size_t>(steps), d.run_ms,
                d.best_lap_ms);

    Comparison comparison;
    // Points into the local optional, which must not be reset or assigned while the run is going
    // on.
    if (replay) comparison.replay = &*replay;
    long long time = -1;
    bool verdict = false;
    // These two kinds are stepped here through RecordedRace; the others go through
    // run_demonstration, which reports its steps by callback. Both ways feed the same Comparison.
    if (d.kind == "RaceFreeRun" || d.kind == "RaceArcadeSingle") {
        const sim::TableSpec* tables = ai::run_tables();
        const auto made = tables ? std::make_unique<race::RecordedRace>(disc, db, *run, *tables)
                                 : std::make_unique<race::RecordedRace>(disc, db, *run);
        race::RecordedRace& recorded = *made;
        while (!d.recorders.empty() && recorded.step_count < steps) {
            recorded.step();
            // Read after step(), because after() wants the number of steps done and not the index
            // of the step.
            comparison.after(static_cast<std::size_t>(recorded.step_count), recorded.session());
        }
        time = recorded.total_ms();
        verdict = recorded.exact();
    } else {
        const db::Labels* labels = db.labels("RACE");
        // The label is looked up with the low 32 bits of the event key. If there is no table or no
        // label, an empty name is passed, and the recording itself is given through the options.
        const std::string* label = labels ? labels->label(static_cast<std::uint32_t>(d.event_key)) : nullptr;
        race::DemonstrationOptions options = run_options();
        options.demonstration = &*run;
        options.on_step = [&comparison](std::uint64_t s, const sim::Session& session) {
            // The callback counts from 0 and after() from 1, hence s + 1: the first step is
            // compared with steps[0].
            comparison.after(static_cast<std::size_t>(s + 1), session);
        };
        const race::DemonstrationRun r = race::run_demonstration(disc, db, label ? *label : "", options);
        if (!r.ok) return fail(r.message);
        time = r.ours_ms;
        verdict = r.ours_ms >= 0 && r.ours_ms == r.recorded_ms;
    }
    std::printf("  ran to %lld ms (%s)", time, verdict ? "the recorded time" : "not the recorded time");
    if (replay)
        std::printf("; %zu of %zu steps compared: %s", comparison.compared, replay->steps.size(),
                    comparison.apart ? "apart" : "every car's place equal in every bit");
    std::printf("\n");
    // Only a difference in place makes the command fail. A run that misses the recorded time but
    // keeps the places still returns 0, with the time noted in the line above.
    if (comparison.apart) return fail("a car's place in the run differs from the recording's");
    return 0;
}

} // namespace kelvtool
