// Whole disc images of the game (ISO 9660 or CHD) opened from a memory file as the program
// opens a disc: file systems, SYSTEM.CNF, the volumes and their indexes, the edition and the
// save-folder code; then a few files read through the virtual volume and the program image
// decoded.

#include "engine/base/log.h"
#include "engine/base/region.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_file.h"
#include "game/disc/disc.h"
#include "game/disc/region_rule.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::MemoryPath input(data, size);
    return kelv::fuzz::guarded([&] {
        auto disc = kelv::Disc::open(input.path());
        // Every disc that opens names its save folders: by its serial, or without one by its
        // edition's own code.
        const kelv::DiscInfo& info = disc->disc_info;
        const std::string serial = torv::short_serial(info.serial);
        if (info.save_code != (serial.empty() ? kelv::default_save_code(info.game == kelv::Game::forelap)
                                              : kelv::save_code_of(info.serial)))
            std::abort();
        if (info.save_code.size() < 3 || info.save_code[0] != 'B') std::abort();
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
