#pragma once

// A licence demonstration played headless: its recording (car 0's pad records) through the
// session, the computer drivers' field when the course has their data, the race flow, the
// course gadgets and the licence judge, set up as a licence test starts; the time at which
// car 0 finished is compared by the caller with the recorded one. Only the tool links this.
//
// Data problems come back in the result (`ok` false, `message`): the loader's text for a
// missing or unreadable recording, "no event <name>", "no course <course>", "no road"; then
// `steps` is 0 and `ours_ms` -1. Exceptions of the parts it calls (course parser, session,
// drivers) pass through.
//
// The step limit is ceil(records x 60 / rate) + max(extra_steps, 0), so neither a hostile
// record count (already capped by the stream reader) nor a huge extra count runs unbounded
// beyond what the caller asked.
//
// Threads: everything on the calling thread; the disc and the database are used by one
// thread at a time.

#include "game/race/flow/license_rules.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kelv {
class Disc;
}
namespace kelv::db {
class SpecDb;
}
namespace kelv::sim {
class Session;
struct Program;
struct TableSpec;
}
namespace kelv::sim::ai {
class DemoRun;
}

namespace kelv::race {

struct DemonstrationOptions {
    std::int32_t extra_steps = 0; // negative counts as 0
    bool gadgets = false;
    std::function<void(std::uint64_t step, const sim::Session&)> on_step;
    // Played (copied) in place of the one the name loads; the caller keeps it.
    const sim::ai::DemoRun* demonstration = nullptr;
    // The program read with these tables in place of the shipped ones (tests); null: shipped.
    const sim::TableSpec* tables = nullptr;
};

struct DemonstrationRun {
    bool ok = false;
    std::string message;
    std::string course;
    std::int32_t kind = 0;
    std::int32_t recorded_ms = -1;
    std::int32_t ours_ms = -1;
    std::int32_t fail = 0;
    std::uint64_t steps = 0;
};

// The judge's off-course test of a surface byte: word (b & 31) of the table at
// kLicenceSurfaceWords is not zero. Always false for the Forelap edition's program.
OffSurface licence_surface_check(const sim::Program& program);

// The steps a recording runs: ceil(records x 60 / rate) (0 without a stream or rate) plus
// max(extra, 0).
std::uint64_t demonstration_steps(const sim::ai::DemoRun& run, std::int32_t extra);

DemonstrationRun run_demonstration(Disc& disc, db::SpecDb& db, const std::string& name,
                                   const DemonstrationOptions& options);

} // namespace kelv::race
