// Any bytes as a licence demonstration on a small disc (served under "replay/license/x" over a
// disc made once by xorriso, with the program holding the demonstrations' cipher tables),
// through the race command's replays dump with the record and body dumps on. The output is
// discarded. Nothing crashes, throws or reads past the file, whatever its header claims.

#include "fuzz/support/served_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/recorded_race_disc.h"
#include "tool/cmd_race.h"
#include "tool/field_run.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

kelv::fuzz::ServedDisc& served() {
    static auto* s = [] {
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return new kelv::fuzz::ServedDisc("race_replay_dump", kelv::test::demonstration_program_file(), {});
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::ServedDisc& s = served();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    s.served->serve({{"replay/license/x", bytes, false}, {"replay/saved/saved", bytes, false}});
    (void)kelvtool::race_replays(*s.disc, {"replays", "x", "body", "8"});
    (void)kelvtool::race_replays(*s.disc, {"replays", "saved", "body", "2"});
    return 0;
}
