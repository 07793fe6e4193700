// Whole disc images of the game (ISO 9660 or CHD) opened from a memory file as the program
// opens a disc: file systems, SYSTEM.CNF, the volumes and their indexes, the edition; then
// a few files read through the virtual volume and the program image decoded.

#include "engine/base/log.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_file.h"
#include "game/disc/disc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::MemoryPath input(data, size);
    return kelv::fuzz::guarded([&] {
        auto disc = kelv::Disc::open(input.path());
        if (disc->archive) {
            std::vector<std::uint8_t> buffer(4096);
            const auto& files = disc->archive->files();
            const auto& starts = disc->archive->starts();
            for (std::size_t i = 0; i < files.size() && i < starts.size() && i < 16; ++i) {
                const std::size_t count = std::min<std::size_t>(files[i].size, buffer.size());
                kelv::fuzz::guarded([&] { disc->archive->read_at(starts[i], buffer.data(), count); });
            }
        }
        kelv::fuzz::guarded([&] { (void)disc->program_image(); });
    });
}
