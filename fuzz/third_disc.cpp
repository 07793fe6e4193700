// Disc images of the third game opened from a memory file: file systems, SYSTEM.CNF, the
// volumes, the program's facts and its region.

#include "engine/base/log.h"
#include "engine/base/third_game_disc.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)torv::region_of_program(bytes);
    kelv::fuzz::guarded([&] { (void)torv::files_of_program(bytes); });
    kelv::fuzz::MemoryPath input(data, size);
    return kelv::fuzz::guarded([&] {
        auto disc = torv::Disc::open(input.path());
        (void)disc->find_file("SYSTEM.CNF");
        kelv::fuzz::guarded([&] { (void)disc->read_core_vx3(); });
        std::size_t read = 0;
        for (const auto& entry : disc->volume().entries()) {
            if (++read > 16 || entry.size > (1u << 20)) break;
            kelv::fuzz::guarded([&] { (void)disc->volume().read(entry); });
        }
        (void)torv::disc_key(disc->info());
    });
}
