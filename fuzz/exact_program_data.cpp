// The disc's program data for exact races: the input is the disc's program file
// ("disc/.core.vx3"), read on the spot, then once more (the cached decode), then through a
// prepared decode on its own thread. Each way gives the same data or the same reason; a
// refusal always has one, and the data handed out answers the race's questions about it.

#include "engine/base/log.h"
#include "engine/third_game_race/exact_setup.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "fuzz/support/fuzz_input.h"

#include <string>
#include <vector>

using kelv::fuzz::check;

namespace {

void ask(const torv::race::ProgramDataPtr& data) {
    if (!data) return;
    (void)torv::race::race_physics(*data);
    (void)torv::race::online_rules(*data);
    check(torv::race::online_program_data(data) != nullptr);
    check(torv::race::record_program_data(data, data->fingerprint()) == data);
}

} // namespace

// The prepared decode's detached thread frees its thread-local inflater only as it ends, which
// may be after an input's leak check: that one allocation (and its exit record) is no leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdeflate_alloc_decompressor\nleak:__cxa_thread_atexit_impl\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const std::vector<std::uint8_t> program(data, data + size);
    const kelv::test::MemoryVolume disc({});
    disc.volume->set_program_source([&program] { return program; });
    const torv::Vfs vfs(disc.volume.get());

    std::string error;
    const torv::race::ProgramDataPtr first = torv::race::exact_program_data(vfs, &error);
    check(first ? error.empty() : !error.empty());
    if (size == 0) check(error == "the disc's program (CORE.VX3) cannot be read");
    ask(first);

    std::string again_error;
    const torv::race::ProgramDataPtr again = torv::race::exact_program_data(vfs, &again_error);
    check(again == first && again_error == error);
    (void)torv::race::exact_program_data(vfs, nullptr);

    torv::race::prepare_program_data(vfs);
    std::string prepared_error;
    const torv::race::ProgramDataPtr prepared = torv::race::exact_program_data(vfs, &prepared_error);
    torv::race::forget_program_data();
    // The prepared decode is a decode of its own: the same verdict, and the same reason.
    check((prepared != nullptr) == (first != nullptr) && prepared_error == error);
    if (prepared && first) check(prepared->fingerprint() == first->fingerprint());
    ask(prepared);
    return 0;
}
